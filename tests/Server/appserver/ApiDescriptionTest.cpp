// GET /v1/openapi.json: the document the repository keeps, served as it is,
// by the route and by the real zorbdb without a login.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/AsciiText.h"
#include "Server/appserver/ApiDescription.h"
#include "Server/appserver/ZorbdbProcess.h"
#include "support/HttpTestClient.h"
#include "support/TestSupport.h"

namespace zorb::server {
namespace {

THttpRequest Request(const std::string& aMethod, const std::string& aTarget) {
  THttpRequest request;
  request.Method = aMethod;
  request.Target = aTarget;
  return request;
}

// Binary mode keeps the bytes as they are for the comparison with the response body. A file that
// cannot be opened gives an empty string, not an error.
std::string RepositoryDocument() {
  std::ifstream file(std::string(ZORB_SOURCE_DIR) + "/docs/openapi.json", std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A body that is not valid JSON makes parse throw, which fails the calling test.
nlohmann::json ServedDocument() {
  return nlohmann::json::parse(ApiDescriptionResponse(Request("GET", "/v1/openapi.json")).Body);
}

// aPath with every key placeholder ({CONTACT_ID}: capitals and underscores in
// braces) replaced by aKey.
std::string WithKeys(std::string_view aPath, std::string_view aKey) {
  std::string target;
  for (std::size_t at = 0; at < aPath.size();) {
    // Finds the first character after the brace that cannot belong to a key name. In
    // "/v1/x/{CONTACT_ID}" that is the closing brace, so with the key 7 the result is "/v1/x/7".
    const std::size_t close = aPath[at] == '{'
                                  ? aPath.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_", at + 1)
                                  : std::string_view::npos;
    // All three conditions are needed: npos means the text ended inside the name, close at at + 1
    // means the name is empty or starts with another character, as in "{id}", and anything but a
    // closing brace means it is no placeholder. In those cases the brace is copied like any other
    // character.
    if (close != std::string_view::npos && close > at + 1 && aPath[close] == '}') {
      target += aKey;
      at = close + 1;
    } else {
      target += aPath[at++];
    }
  }
  return target;
}

// aText without its leading and trailing spaces.
std::string WithoutOuterSpaces(std::string_view aText) {
  const std::size_t first = aText.find_first_not_of(' ');
  // Empty text or nothing but spaces; without this, first could not serve as a start position.
  if (first == std::string_view::npos)
    return {};
  // For " GET " first is 1 and the last letter is at 3, so the length is 3 + 1 - 1 = 3.
  return std::string(aText.substr(first, aText.find_last_not_of(' ') + 1 - first));
}

TEST(ApiDescriptionTest, ServesTheRepositoryDocument) {
  const std::string expected = RepositoryDocument();
  // Without this stop, an unreadable file and an empty body would compare as equal.
  ASSERT_FALSE(expected.empty());
  const THttpResponse response = ApiDescriptionResponse(Request("GET", "/v1/openapi.json"));
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.ContentType, "application/json");
  EXPECT_EQ(response.Body, expected);
}

TEST(ApiDescriptionTest, IsOpenApi3WithEveryPathUnderV1) {
  const nlohmann::json document = ServedDocument();
  EXPECT_EQ(document["openapi"], "3.0.3");
  ASSERT_TRUE(document["paths"].is_object());
  EXPECT_FALSE(document["paths"].empty());
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix.
  for (const auto& [path, item] : document["paths"].items())
    EXPECT_EQ(path.rfind("/v1/", 0), 0u) << path;
}

// Only health, the document and the login go without a bearer token; every
// other operation names the right it needs or says it needs a login only.
TEST(ApiDescriptionTest, EveryOperationSaysWhoMayCallIt) {
  const nlohmann::json document = ServedDocument();
  for (const auto& [path, item] : document["paths"].items()) {
    for (const auto& [method, operation] : item.items()) {
      // A path may carry a description beside its methods; that entry is text, not an operation.
      if (method == "description")
        continue;
      // In OpenAPI an empty security list lifts the requirement set for the whole document, while
      // a missing one inherits it. So only the empty list makes an operation open.
      const bool open = operation.contains("security") && operation["security"].empty();
      // Compares in both directions: an operation that is open but not listed here fails, and so
      // does a listed one that asks for a token. An operation meant to be open must be added here
      // too.
      EXPECT_EQ(open, path == "/v1/health" || path == "/v1/openapi.json" ||
                          (path == "/v1/sessions" && method == "post"))
          << method << ' ' << path;
      if (open)
        continue;
      EXPECT_TRUE(operation["responses"].contains("401")) << method << ' ' << path;
      // An operation that names a right can be refused for lack of it, so it must document 403;
      // one without must say in words that a login is enough.
      if (operation.contains("x-required-right"))
        EXPECT_TRUE(operation["responses"].contains("403")) << method << ' ' << path;
      else
        EXPECT_NE(operation["description"].get<std::string>().find("Needs a login only"),
                  std::string::npos)
            << method << ' ' << path;
    }
  }
}

TEST(ApiDescriptionTest, AnswersGetOnly) {
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH"}) {
    const THttpResponse response = ApiDescriptionResponse(Request(method, "/v1/openapi.json"));
    EXPECT_EQ(response.Status, 405) << method;
    EXPECT_EQ(response.ContentType, "application/problem+json");
    ASSERT_EQ(response.Headers.size(), 1u);
    // Allow must accompany a 405 and name what would have worked.
    EXPECT_EQ(response.Headers[0], std::make_pair(std::string("Allow"), std::string("GET")));
  }
}

// The real server on a socket of its own, asked without Authorization.
TEST(ApiDescriptionTest, ZorbdbServesItWithoutLogin) {
  // Declared before the server, so it is destroyed after it and the process does not lose its
  // folder while running.
  test::TempDir folder;
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // server starts.
  std::ofstream(folder.File("zorbdb.conf")) << "[backup]\ntime =\n";
  test::TZorbdbStart start;
  start.Args = {"-database:" + folder.File("helpdesk.db3"),
                "-config:" + folder.File("zorbdb.conf")};
  start.RuntimeFolder = folder.Path() / "run";
  start.WorkingFolder = folder.Path();
  test::TZorbdbProcess server(start);
  // The socket is used only after this; on failure the server's own error output explains why.
  ASSERT_TRUE(server.WaitReady()) << server.StdErr();
  const test::THttpAnswer answer =
      test::THttpTestClient::Unix(server.ApiSocket()).Request("GET", "/v1/openapi.json");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Header("Content-Type"), "application/json");
  EXPECT_EQ(answer.Body, RepositoryDocument());
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

// The document and the routes agree: every documented path answers each of
// its methods (a refusal maybe, but never "There is no resource") and every
// other method with 405 and an Allow of exactly the documented ones.
TEST(ApiDescriptionTest, EveryDocumentedRouteIsServed) {
  test::TempDir folder;
  // Must match the password that logIn sends, apart from the line end.
  std::ofstream(folder.File("admin-password")) << "documented routes\n";
  std::ofstream(folder.File("zorbdb.conf"))
      << "[database]\nadmin_password_file = " << folder.File("admin-password")
      << "\n[backup]\ntime =\n";
  test::TZorbdbStart start;
  start.Args = {"-database:" + folder.File("helpdesk.db3"),
                "-config:" + folder.File("zorbdb.conf")};
  start.RuntimeFolder = folder.Path() / "run";
  start.WorkingFolder = folder.Path();
  test::TZorbdbProcess server(start);
  ASSERT_TRUE(server.WaitReady()) << server.StdErr();
  test::THttpTestClient client = test::THttpTestClient::Unix(server.ApiSocket());
  std::vector<std::pair<std::string, std::string>> headers;
  // Again after DELETE /v1/sessions/current, which ends the session.
  const auto logIn = [&] {
    const test::THttpAnswer login = client.Request(
        "POST", "/v1/sessions", R"({"login": "admin", "password": "documented routes"})",
        {{"Content-Type", "application/json"}});
    ASSERT_EQ(login.Status, 201) << login.Body;
    headers = {{"Authorization",
                "Bearer " + nlohmann::json::parse(login.Body)["token"].get<std::string>()},
               {"Content-Type", "application/json"}};
  };
  logIn();

  const nlohmann::json document = ServedDocument();
  for (const auto& [path, item] : document["paths"].items()) {
    // A key that names nothing: the answer is the resource's own 404.
    const std::string target = WithKeys(path, "999999");
    // A set, so that the order in the document and in the Allow header does not matter.
    std::set<std::string> documented;
    for (const auto& [method, operation] : item.items()) {
      if (method != "description")
        documented.insert(UpperCaseAscii(method));
    }
    // The elements are copied into std::string so that the comparisons below compare text, not
    // pointers.
    for (const std::string method : {"GET", "POST", "PATCH", "DELETE", "PUT"}) {
      // POST, PATCH and PUT get an empty JSON object, so that the request is well-formed whatever
      // the route then says about its content.
      const test::THttpAnswer answer = client.Request(
          method, target, method == "GET" || method == "DELETE" ? "" : "{}", headers);
      // The DELETE has just ended the session, and PUT on the same path and all paths after it
      // still need a token.
      if (answer.Status == 204 && target == "/v1/sessions/current")
        logIn();
      if (documented.count(method) == 0) {
        EXPECT_EQ(answer.Status, 405) << method << ' ' << target << ": " << answer.Body;
        std::set<std::string> allowed;
        const std::string allow = answer.Header("Allow");
        // Splits Allow at the commas. For "GET, POST" the first round takes "GET" and goes on at
        // 4, the second takes " POST", whose space is trimmed. After the last comma find returns
        // npos, which min turns into the length of the text.
        for (std::size_t at = 0; at < allow.size();) {
          const std::size_t end = std::min(allow.find(',', at), allow.size());
          allowed.insert(WithoutOuterSpaces(std::string_view(allow).substr(at, end - at)));
          at = end + 1;
        }
        // Equality catches both a method served but not documented and one documented but not
        // allowed.
        EXPECT_EQ(allowed, documented) << method << ' ' << target << ": Allow " << allow;
        continue;
      }
      // Other refusals are fine here, since the key names nothing and the body is empty; a 405
      // would mean that the route does not know the method.
      EXPECT_NE(answer.Status, 405) << method << ' ' << target;
      if (answer.Status == 404) {
        // Two kinds of 404 are told apart by how the detail begins: a missing record is accepted,
        // an unknown route is not. npos means the detail does not start with that phrase.
        EXPECT_EQ(nlohmann::json::parse(answer.Body)["detail"].get<std::string>().rfind(
                      "There is no resource", 0),
                  std::string::npos)
            << method << ' ' << target << ": " << answer.Body;
      }
    }
  }
  // The server must still end normally after all these requests, refused ones included.
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace zorb::server
