#include "Server/appserver/GuardedDeleteRoutes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/DataAccess.h"
#include "Server/appserver/ApiRights.h"
#include "Server/appserver/EngineHost.h"
#include "Server/appserver/HttpProblem.h"
#include "Server/zorbdb/PragmaParameters.h"
#include "Server/zorbdb/models/u_omStringItem.h"
#include "Server/zorbdb/models/u_omdbUser.h"
#include "Shared/core/omDBEngine.h"

namespace zorb::server {

namespace {

// Without a slash, rfind gives npos and npos + 1 is 0, so the whole text is returned. The result
// is a view into aPath.
std::string_view LastSegment(std::string_view aPath) {
  return aPath.substr(aPath.rfind('/') + 1);
}

// The key of the path's last segment: a whole number above 0 in decimal.
std::optional<std::int64_t> PathKey(const THttpRequest& aRequest) {
  std::int64_t key = 0;
  // A path ending in /42 gives 42; /abc, /0 and /-3 give nothing, which the handlers answer with
  // 404, as for a row that does not exist.
  if (!TryDecimalToInt64(LastSegment(aRequest.Path()), key) || key <= 0)
    return std::nullopt;
  return key;
}

THttpResponse NoRow(std::string_view aWhat, const THttpRequest& aRequest) {
  return ProblemResponse(
      404, "There is no " + std::string(aWhat) + " " + std::string(LastSegment(aRequest.Path())));
}

// Runs a guarded delete; the engine's refusal message, or nothing when it
// allowed the delete.
std::optional<std::string> Refusal(const char* aPragma, std::int64_t aKey) {
  TomObjectSet messages(TomStringItem::ClassInfo());
  if (DBEngine->Pragma(aPragma, std::to_string(aKey), &messages))
    return std::nullopt;
  // Keeps the 409 from having no explanation when the engine says no but leaves no message.
  if (messages.Count() == 0)
    return std::string("The engine refused ") + aPragma + " without a reason";
  return static_cast<const TomStringItem*>(messages.GetObject(0))->Item()->Value();
}

THttpResponse NoContent() {
  THttpResponse response;
  response.Status = 204;
  return response;
}

}  // namespace

THttpResponse DeleteUser(const THttpRequest& aRequest, const TApiCaller& aCaller) {
  if (!aCaller.IsAdministrator())
    return NotAdministrator();
  const std::optional<std::int64_t> key = PathKey(aRequest);
  if (!key)
    return NoRow("user", aRequest);
  // Compared before the database is asked, so this holds whatever the engine's guard would allow.
  if (*key == aCaller.UserInt)
    return ProblemResponse(409, "A user cannot delete themselves");
  TomDBUser user;
  const auto criteria = std::make_shared<TomSimpleCriteria>("USER_INT = " + std::to_string(*key));
  // Asked before the guard, so an unknown user is a 404 and not a refusal.
  if (DBEngine->Count(&user, criteria) == 0)
    return NoRow("user", aRequest);
  if (const std::optional<std::string> refusal = Refusal("delete_user", *key))
    return ProblemResponse(409, *refusal);
  // The object was never loaded; the key is the only value set on it before the delete.
  user.UserInt()->SetValue(static_cast<int>(*key));
  DBEngine->Delete(&user);
  return NoContent();
}

THttpResponse DeletePriority(const THttpRequest& aRequest, const TApiCaller& aCaller) {
  if (!aCaller.IsAdministrator())
    return NotAdministrator();
  const std::optional<std::int64_t> key = PathKey(aRequest);
  if (!key)
    return NoRow("priority", aRequest);
  const auto query = NewEngineQuery();
  query->ParamByName("PRIORITY_INT").SetLargeInt(*key);
  OpenEngineQuery(*query, "select count(*) from PRIORITIES where PRIORITY_INT = :PRIORITY_INT");
  // count(*) returns one row even when nothing matches, so the field can be read without a check
  // for an empty result.
  if (query->Fields(0).AsLargeInt() == 0)
    return NoRow("priority", aRequest);
  if (const std::optional<std::string> refusal = Refusal("delete_priority", *key))
    return ProblemResponse(409, *refusal);
  return NoContent();
}

}  // namespace zorb::server
