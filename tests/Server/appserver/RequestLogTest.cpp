// The request's log line: query values never reach the log.
#include <gtest/gtest.h>

#include "Server/appserver/RequestLog.h"

namespace zorb::server {
namespace {

// Checks how a request target is masked for the log and how the whole log line is put together.
// Pairs of raw and expected targets run through one parameterized test, and a plain test then
// covers the line with its duration and login.
struct TargetCase {
  const char* Name;
  std::string Target;
  std::string Logged;
};

// GoogleTest finds this by argument type and shows the case name in place of raw bytes.
void PrintTo(const TargetCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class LoggedTargetTest : public testing::TestWithParam<TargetCase> {};

TEST_P(LoggedTargetTest, KeepsThePathAndTheQueryNamesOnly) {
  EXPECT_EQ(LoggedTarget(GetParam().Target), GetParam().Logged);
}

// Masking counts bytes, not characters: the two bytes of the accented letter give two question
// marks.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoggedTargetTest,
    testing::Values(TargetCase{"plain", "/v1/health", "/v1/health"},
                    TargetCase{"key_in_path", "/v1/contacts/42", "/v1/contacts/42"},
                    TargetCase{"query_values", "/v1/contacts?limit=5&CONTACT_NAME=Smith",
                               "/v1/contacts?limit=&CONTACT_NAME="},
                    TargetCase{"name_without_value", "/v1/x?flag&a=b", "/v1/x?flag&a="},
                    TargetCase{"empty_query", "/v1/x?", "/v1/x?"},
                    TargetCase{"control_bytes", "/v1/\n\x01x?a\tb=c", "/v1/??x?a?b="},
                    TargetCase{"non_ascii", "/v1/caf\xc3\xa9", "/v1/caf??"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(RequestLogTest, OneLineOfMethodTargetStatusDurationAndLogin) {
  EXPECT_EQ(
      RequestLogLine("GET", "/v1/contacts?limit=5", 200, std::chrono::microseconds(1300), "admin"),
      "GET /v1/contacts?limit= 200 1.3 ms admin");
  EXPECT_EQ(RequestLogLine("GET", "/v1/health", 200, std::chrono::microseconds(300), ""),
            "GET /v1/health 200 0.3 ms -");
  // A space in a login is masked too, so the login stays one word.
  EXPECT_EQ(RequestLogLine("GET", "/", 404, std::chrono::microseconds(0), "ann lee\n"),
            "GET / 404 0.0 ms ann?lee?");
}

}  // namespace
}  // namespace zorb::server
