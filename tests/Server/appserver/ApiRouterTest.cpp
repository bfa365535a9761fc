// The routes without a socket: health, and problem answers for the rest.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Server/appserver/ApiRouter.h"

namespace zorb::server {
namespace {

const TApiRouter kRouter({"1.2.3", 1, "SQLite 3.40.1"});

THttpRequest Request(const std::string& aMethod, const std::string& aTarget) {
  THttpRequest request;
  request.Method = aMethod;
  request.Target = aTarget;
  return request;
}

TEST(ApiRouterTest, HealthTellsStatusVersionSchemaAndEngine) {
  for (const char* target : {"/v1/health", "/v1/health?verbose=1"}) {
    const THttpResponse response = kRouter.Handle(Request("GET", target));
    EXPECT_EQ(response.Status, 200);
    EXPECT_EQ(response.ContentType, "application/json");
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
  const char* Allow;
};

void PrintTo(const ProblemCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class ApiRouterProblemTest : public testing::TestWithParam<ProblemCase> {};

TEST_P(ApiRouterProblemTest, AnswersProblemDetails) {
  const ProblemCase& c = GetParam();
  const THttpResponse response = kRouter.Handle(Request(c.Method, c.Target));
  EXPECT_EQ(response.Status, c.Status);
  EXPECT_EQ(response.ContentType, "application/problem+json");
  const nlohmann::json problem = nlohmann::json::parse(response.Body);
  EXPECT_EQ(problem["status"], c.Status);
  EXPECT_EQ(problem["type"], "about:blank");
  EXPECT_EQ(problem["detail"], c.Detail);
  const std::string allow = c.Allow;
  EXPECT_EQ(response.Headers.empty(), allow.empty());
  if (!allow.empty()) {
    EXPECT_EQ(response.Headers[0], std::make_pair(std::string("Allow"), allow));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApiRouterProblemTest,
    testing::Values(ProblemCase{"unknown_path", "GET", "/v1/nothing?x=1", 404,
                                "There is no resource /v1/nothing", ""},
                    ProblemCase{"root", "GET", "/", 404, "There is no resource /", ""},
                    ProblemCase{"health_in_other_case", "GET", "/V1/HEALTH", 404,
                                "There is no resource /V1/HEALTH", ""},
                    ProblemCase{"invalid_utf8_path", "GET", "/v1/\xff\xfe", 404,
                                "There is no resource /v1/\xef\xbf\xbd\xef\xbf\xbd", ""},
                    ProblemCase{"health_posted", "POST", "/v1/health", 405,
                                "/v1/health answers GET only, not POST", "GET"},
                    ProblemCase{"health_deleted", "DELETE", "/v1/health", 405,
                                "/v1/health answers GET only, not DELETE", "GET"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

}  // namespace
}  // namespace zorb::server
