// libFuzzer target: each input is one API request, handed to the router as
// the transport would hand it, over a real helpdesk database in a temporary
// folder. The input is written like an HTTP request with LF line ends:
//
//   METHOD TARGET
//   Name: value
//   ...
//   (empty line)
//   body
//
// An input without an Authorization header is sent with the token of a
// session the target opened as the first administrator, so that the routes
// behind the login are reached (and opened again when a request ended it);
// one with its own header is sent as it is.
//
// A crash is: an exception out of the router, a 500 answer (bad input never
// gets one), a status outside 200..599, an error answer that is not problem
// details, or a JSON answer that does not parse; and whatever ASan and UBSan
// find on the way.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "Platform/ProjectVersion.h"
#include "Server/appserver/ApiRouter.h"
#include "Server/appserver/EngineHost.h"
#include "Server/appserver/HttpProblem.h"

// The router is built as zorbdb builds it, with the sessions and the resource
// routes where this tree has them.
#if __has_include("Server/appserver/ApiSessions.h")
#include "Server/appserver/ApiSessions.h"
#define ZORB_FUZZ_SESSIONS 1
#else
#define ZORB_FUZZ_SESSIONS 0
#endif
#if __has_include("Server/appserver/ResourceRoutes.h")
#include "Server/appserver/ResourceRoutes.h"
#define ZORB_FUZZ_RESOURCES 1
#else
#define ZORB_FUZZ_RESOURCES 0
#endif

namespace {

using namespace zorb::server;

constexpr std::string_view kAdminPassword = "fuzzing-admin-password";
// The target's own super user, made by the first administrator: a login no
// seed names, so that fuzzed failed logins (held back per login after five)
// and changes of "admin" leave the target's session alone.
constexpr std::string_view kOwnLogin = "fuzz-target-7c3e91";
constexpr std::string_view kOwnPassword = "the fuzz target's own password";

// The database, its folder and the router for the whole run; the folder
// goes when the process ends normally.
class TFuzzWorld {
 public:
  TFuzzWorld() : fFolder(MakeFolder()) {
    const std::string passwordFile = (fFolder / "admin-password").string();
    std::ofstream(passwordFile) << kAdminPassword << '\n';
    fEngine = std::make_unique<TEngineHost>(TEngineOptions{
        (fFolder / "helpdesk.db3").string(), (fFolder / "backups").string(), "", passwordFile});
    fRouter = MakeRouter({std::string(zorb::kProjectVersion), fEngine->Facts().SchemaVersion,
                          fEngine->Facts().Engine});
    fLogin = "admin";
    fPassword = kAdminPassword;
    fToken = LogIn();
    if (MakeOwnUser()) {
      fLogin = kOwnLogin;
      fPassword = kOwnPassword;
      fToken = LogIn();
    }
    SeedContacts();
  }
  ~TFuzzWorld() {
    fRouter.reset();
#if ZORB_FUZZ_SESSIONS
    fSessions.reset();
#endif
    fEngine.reset();
    std::error_code ignored;
    std::filesystem::remove_all(fFolder, ignored);
  }

  const TApiRouter& Router() const {
    return *fRouter;
  }
  const std::string& Token() const {
    return fToken;
  }
  // After a 401 for the target's own token (a request logged it out).
  void RenewToken() {
    fToken = LogIn();
  }

 private:
  static std::filesystem::path MakeFolder() {
    const char* shm = "/dev/shm";
    std::string pattern =
        (std::filesystem::is_directory(shm) ? std::filesystem::path(shm)
                                            : std::filesystem::temp_directory_path()) /
        "zorb-api-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    return pattern;
  }

  std::unique_ptr<TApiRouter> MakeRouter(TServerFacts aFacts) {
#if ZORB_FUZZ_SESSIONS
    fSessions = std::make_unique<TApiSessions>(std::chrono::minutes(480));
#if ZORB_FUZZ_RESOURCES
    const TResourceHandler resources = [](const THttpRequest& aRequest, const TApiCaller& aCaller) {
      return HandleResourceRequest(aRequest, aCaller);
    };
#else
    const TResourceHandler resources = [](const THttpRequest& aRequest, const TApiCaller&) {
      return ProblemResponse(404, "There is no resource " + std::string(aRequest.Path()));
    };
#endif
    return std::make_unique<TApiRouter>(std::move(aFacts), *fSessions, resources);
#else
    return std::make_unique<TApiRouter>(std::move(aFacts));
#endif
  }

  THttpRequest JsonRequest(const std::string& aMethod, const std::string& aTarget,
                           const nlohmann::json& aBody) const {
    THttpRequest request;
    request.Method = aMethod;
    request.Target = aTarget;
    request.Headers = {{"Content-Type", "application/json"}};
    if (!fToken.empty())
      request.Headers.emplace_back("Authorization", "Bearer " + fToken);
    request.Body = aBody.dump();
    // Not the fuzzed requests' peer, whose failed logins are throttled.
    request.Peer = "unix uid 0";
    return request;
  }

  // The session's token, or empty when the server opens none.
  std::string LogIn() const {
    const THttpResponse answer = fRouter->Handle(
        JsonRequest("POST", "/v1/sessions",
                    {{"login", std::string(fLogin)}, {"password", std::string(fPassword)}}));
    if (answer.Status != 201)
      return {};
    return nlohmann::json::parse(answer.Body).value("token", "");
  }

  // Whether the server took the target's own super user.
  bool MakeOwnUser() const {
    const THttpResponse answer =
        fRouter->Handle(JsonRequest("POST", "/v1/users",
                                    {{"OPERID", std::string(kOwnLogin)},
                                     {"password", std::string(kOwnPassword)},
                                     {"SUPERVISOR", true},
                                     {"SUPER_USER", true},
                                     {"USERACTIVE", true}}));
    return answer.Status == 201;
  }

  // A few contacts, so that reads, changes and deletes by key find rows.
  void SeedContacts() const {
    for (int i = 1; i <= 20; ++i) {
      fRouter->Handle(JsonRequest("POST", "/v1/contacts",
                                  {{"CONTACT_NAME", "Contact " + std::to_string(i)},
                                   {"COMPANY_NAME", i % 2 ? "Acme" : "Globex"},
                                   {"CITY", "Springfield"}}));
    }
  }

  std::filesystem::path fFolder;
  std::unique_ptr<TEngineHost> fEngine;
#if ZORB_FUZZ_SESSIONS
  std::unique_ptr<TApiSessions> fSessions;
#endif
  std::unique_ptr<TApiRouter> fRouter;
  std::string_view fLogin;
  std::string_view fPassword;
  std::string fToken;
};

TFuzzWorld* gWorld = nullptr;

// The next line of aText from aPos (without its LF); aPos moves past it.
std::string_view NextLine(std::string_view aText, std::size_t& aPos) {
  const std::size_t end = aText.find('\n', aPos);
  const std::string_view line =
      aText.substr(aPos, end == std::string_view::npos ? std::string_view::npos : end - aPos);
  aPos = end == std::string_view::npos ? aText.size() : end + 1;
  return line;
}

// The request the input writes; aOwnToken tells whether the target's token
// was added.
THttpRequest ReadRequest(std::string_view aInput, bool& aOwnToken) {
  THttpRequest request;
  request.Peer = "unix uid 1000";
  std::size_t pos = 0;
  const std::string_view first = NextLine(aInput, pos);
  const std::size_t space = first.find(' ');
  request.Method = std::string(first.substr(0, space));
  if (space != std::string_view::npos)
    request.Target = std::string(first.substr(space + 1));
  bool authorized = false;
  while (pos < aInput.size()) {
    const std::string_view line = NextLine(aInput, pos);
    if (line.empty())
      break;
    const std::size_t colon = line.find(':');
    std::string_view value =
        colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ')
      value.remove_prefix(1);
    const std::string name(line.substr(0, colon));
    authorized = authorized || name == "Authorization";
    request.Headers.emplace_back(name, std::string(value));
  }
  request.Body = std::string(aInput.substr(pos));
  aOwnToken = !authorized && !gWorld->Token().empty();
  if (aOwnToken)
    request.Headers.emplace_back("Authorization", "Bearer " + gWorld->Token());
  return request;
}

[[noreturn]] void Fail(const char* aWhat, const THttpRequest& aRequest,
                       const THttpResponse& aAnswer) {
  std::fprintf(stderr, "%s: %s %s -> %d %s\n%s\n", aWhat, aRequest.Method.c_str(),
               aRequest.Target.c_str(), aAnswer.Status, aAnswer.ContentType.c_str(),
               aAnswer.Body.c_str());
  std::abort();
}

void CheckAnswer(const THttpRequest& aRequest, const THttpResponse& aAnswer) {
  if (aAnswer.Status < 200 || aAnswer.Status > 599)
    Fail("A status outside 200..599", aRequest, aAnswer);
  if (aAnswer.Status >= 500)
    Fail("A server error for a request", aRequest, aAnswer);
  if (aAnswer.Status >= 400 && aAnswer.ContentType != "application/problem+json")
    Fail("An error that is not problem details", aRequest, aAnswer);
  const bool json = aAnswer.ContentType == "application/json" ||
                    aAnswer.ContentType == "application/problem+json";
  if (json && !nlohmann::json::accept(aAnswer.Body))
    Fail("A JSON answer that does not parse", aRequest, aAnswer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static TFuzzWorld world;
  gWorld = &world;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  bool ownToken = false;
  const THttpRequest request =
      ReadRequest(std::string_view(reinterpret_cast<const char*>(aData), aSize), ownToken);
  const THttpResponse answer = gWorld->Router().Handle(request);
  CheckAnswer(request, answer);
  if (ownToken && answer.Status == 401)
    gWorld->RenewToken();
  return 0;
}
