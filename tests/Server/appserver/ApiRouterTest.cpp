// The routes without a socket: health, the routes open without a session,
// and problem answers for the rest (the gate refuses them all here: no
// session is ever opened).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Server/appserver/ApiRouter.h"

namespace zorb::server {
namespace {

// Hands requests built in memory to the router's Handle and checks what it answers when nobody is
// logged in. One session store and one router serve all tests; no test opens a session, so
// whatever token a request carries is unknown. The handler given to the router for resources
// reports a failure if it is ever called, which guards every test at once. Health is compared in
// full, and the remaining answers come from a table of status, detail and header.
TApiSessions gSessions(std::chrono::minutes(5));
// Has to stay below gSessions: globals of one source file are initialized in the order they are
// defined, and the router is built from the store.
const TApiRouter kRouter({"1.2.3", 1, "SQLite 3.40.1"}, gSessions,
                         [](const THttpRequest&, const TApiCaller&) -> THttpResponse {
                           // ADD_FAILURE and not FAIL, because FAIL returns without a value and
                           // this lambda must return a THttpResponse.
                           ADD_FAILURE() << "a resource was reached without a session";
                           return {};
                         });

THttpRequest Request(const std::string& aMethod, const std::string& aTarget,
                     const std::string& aAuthorization = "") {
  THttpRequest request;
  request.Method = aMethod;
  request.Target = aTarget;
  // An empty argument sends no Authorization header at all, which is a different case from a
  // header with an empty value.
  if (!aAuthorization.empty())
    request.Headers.emplace_back("Authorization", aAuthorization);
  return request;
}

TEST(ApiRouterTest, HealthTellsStatusVersionSchemaAndEngine) {
  // The second target shows that a query string does not keep the path from matching.
  for (const char* target : {"/v1/health", "/v1/health?verbose=1"}) {
    const THttpResponse response = kRouter.Handle(Request("GET", target));
    EXPECT_EQ(response.Status, 200);
    EXPECT_EQ(response.ContentType, "application/json");
    // Comparing parsed JSON ignores the order of members, so the text is checked too: rfind with
    // position 0 matches only at the start, which makes status the first member.
    EXPECT_EQ(response.Body.rfind("{\"status\":\"ok\",", 0), 0u) << response.Body;
    EXPECT_EQ(nlohmann::json::parse(response.Body), nlohmann::json({{"status", "ok"},
                                                                    {"version", "1.2.3"},
                                                                    {"schema_version", 1},
                                                                    {"engine", "SQLite 3.40.1"}}));
  }
}

struct ProblemCase {
  const char* Name;
  const char* Method;
  std::string Target;
  int Status;
  std::string Detail;
  std::pair<std::string, std::string> Header;  // none when empty
  // The default lets rows without credentials leave this out.
  std::string Authorization = "";
};

void PrintTo(const ProblemCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class ApiRouterProblemTest : public testing::TestWithParam<ProblemCase> {};

TEST_P(ApiRouterProblemTest, AnswersProblemDetails) {
  const ProblemCase& c = GetParam();
  const THttpResponse response = kRouter.Handle(Request(c.Method, c.Target, c.Authorization));
  EXPECT_EQ(response.Status, c.Status);
  EXPECT_EQ(response.ContentType, "application/problem+json");
  const nlohmann::json problem = nlohmann::json::parse(response.Body);
  EXPECT_EQ(problem["status"], c.Status);
  EXPECT_EQ(problem["type"], "about:blank");
  EXPECT_EQ(problem["detail"], c.Detail);
  // A header may be present exactly when the row names one; an unexpected header fails here.
  EXPECT_EQ(response.Headers.empty(), c.Header.first.empty());
  if (!c.Header.first.empty()) {
    EXPECT_EQ(response.Headers[0], c.Header);
  }
  // No request here gets past the gate, so no user's login may be attached to the answer.
  EXPECT_EQ(response.Login, "");
}

const std::string kNeedsSession =
    "This needs a session: send Authorization: Bearer <token>, the token of POST /v1/sessions";
const std::string kInvalidSession =
    "The session is not valid (unknown, ended or expired); open one with POST /v1/sessions";
// The bare challenge answers a request without a bearer token; the one with invalid_token answers
// a token that was sent but not accepted.
const std::pair<std::string, std::string> kChallenge{"WWW-Authenticate", "Bearer"};
const std::pair<std::string, std::string> kInvalidToken{"WWW-Authenticate",
                                                        "Bearer error=\"invalid_token\""};

// Unknown paths get 401 and not 404, since the gate answers before the path is looked up.
// /V1/HEALTH is such a path, because paths are case-sensitive. Basic credentials count as no
// session, while a malformed token and an unknown one of 43 characters get the same answer. On the
// open paths a wrong method gets 405 with the permitted one in Allow. The login is refused with
// 415 because Request sets no Content-Type.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApiRouterProblemTest,
    testing::Values(
        ProblemCase{"unknown_path", "GET", "/v1/nothing?x=1", 401, kNeedsSession, kChallenge},
        ProblemCase{"root", "GET", "/", 401, kNeedsSession, kChallenge},
        ProblemCase{"health_in_other_case", "GET", "/V1/HEALTH", 401, kNeedsSession, kChallenge},
        ProblemCase{"invalid_utf8_path", "GET", "/v1/\xff\xfe", 401, kNeedsSession, kChallenge},
        ProblemCase{"logout_without_session", "DELETE", "/v1/sessions/current", 401, kNeedsSession,
                    kChallenge},
        ProblemCase{"basic_credentials", "GET", "/v1/contacts", 401, kNeedsSession, kChallenge,
                    "Basic YWRtaW46eA=="},
        ProblemCase{"malformed_token", "GET", "/v1/contacts", 401, kInvalidSession, kInvalidToken,
                    "Bearer not-a-token"},
        ProblemCase{"unknown_token", "GET", "/v1/sessions/current", 401, kInvalidSession,
                    kInvalidToken, "Bearer " + std::string(43, 'x')},
        ProblemCase{"openapi_needs_no_session",
                    "GET",
                    "/v1/openapi.json",
                    404,
                    "There is no resource /v1/openapi.json",
                    {}},
        ProblemCase{"health_posted",
                    "POST",
                    "/v1/health",
                    405,
                    "/v1/health answers GET only, not POST",
                    {"Allow", "GET"}},
        ProblemCase{"health_deleted",
                    "DELETE",
                    "/v1/health",
                    405,
                    "/v1/health answers GET only, not DELETE",
                    {"Allow", "GET"}},
        ProblemCase{"sessions_read",
                    "GET",
                    "/v1/sessions",
                    405,
                    "/v1/sessions answers POST only, not GET",
                    {"Allow", "POST"}},
        ProblemCase{"login_as_text",
                    "POST",
                    "/v1/sessions",
                    415,
                    "A login is sent as JSON (Content-Type: application/json)",
                    {}}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

}  // namespace
}  // namespace zorb::server
