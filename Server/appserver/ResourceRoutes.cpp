/*
 * Picks the handler for a request by its path and turns a handler's refusal into a problem answer.
 * Route tries the families one after another through InFamily, which also cuts out the item that
 * some handlers receive. A path that no branch takes ends in the 404 at the bottom. Only
 * EApiRefusal is caught around all this, so other exceptions pass to the caller.
 */
#include "Server/appserver/ResourceRoutes.h"

#include <optional>
#include <string>
#include <string_view>

#include "Server/appserver/ApiExchange.h"
#include "Server/appserver/BackupRoutes.h"
#include "Server/appserver/ContactFieldRoutes.h"
#include "Server/appserver/ContactRoutes.h"
#include "Server/appserver/GuardedDeleteRoutes.h"
#include "Server/appserver/HttpProblem.h"
#include "Server/appserver/SettingRoutes.h"
#include "Server/appserver/StatisticsRoutes.h"
#include "Server/appserver/UserRoutes.h"
#include "Server/appserver/ViewRoutes.h"

namespace zorb::server {

namespace {

// Where a path lies in a family "/v1/<name>": the family itself (no item),
// one item ("/v1/<name>/<item>", the item not empty and without "/"), or
// outside it.
struct TFamilyPath {
  bool Inside = false;
  std::optional<std::string_view> Item;
};

// The prefix alone is not enough: "/v1/users/7" gives item "7", but "/v1/usersx", "/v1/users/" and
// "/v1/users/7/x" are all outside. Since a family must end at the path's end or at "/", at most
// one family matches and the order of the tests in Route does not matter. Item points into aPath's
// characters and must not outlive them.
TFamilyPath InFamily(std::string_view aPath, std::string_view aFamily) {
  if (aPath.substr(0, aFamily.size()) != aFamily)
    return {};
  const std::string_view rest = aPath.substr(aFamily.size());
  if (rest.empty())
    return {true, std::nullopt};
  if (rest.front() != '/' || rest.size() == 1 || rest.find('/', 1) != std::string_view::npos)
    return {};
  return {true, rest.substr(1)};
}

THttpResponse Route(const THttpRequest& aRequest, const TApiCaller& aCaller,
                    const TPasswordPolicy& aPasswordPolicy) {
  const std::string_view path = aRequest.Path();
  if (const TFamilyPath at = InFamily(path, "/v1/contacts"); at.Inside)
    return HandleContactRequest(aRequest, aCaller, at.Item);
  if (const TFamilyPath at = InFamily(path, "/v1/users"); at.Inside) {
    // Must come before the general user handler, which would otherwise get the DELETE of one user.
    if (at.Item && aRequest.Method == "DELETE")
      return DeleteUser(aRequest, aCaller);
    return HandleUserRequest(aRequest, aCaller, at.Item, aPasswordPolicy);
  }
  if (const TFamilyPath at = InFamily(path, "/v1/contact-fields"); at.Inside)
    return HandleContactFieldRequest(aRequest, aCaller, at.Item);
  if (const TFamilyPath at = InFamily(path, "/v1/settings"); at.Inside)
    return HandleSettingRequest(aRequest, aCaller, at.Item);
  // Without an item this falls through to the 404, as do views and statistics.
  if (const TFamilyPath at = InFamily(path, "/v1/priorities"); at.Inside && at.Item) {
    if (aRequest.Method == "DELETE")
      return DeletePriority(aRequest, aCaller);
    return MethodNotAllowed(aRequest, "DELETE");
  }
  if (const TFamilyPath at = InFamily(path, "/v1/views"); at.Inside && at.Item)
    return GetViewRows(aRequest, aCaller);
  if (const TFamilyPath at = InFamily(path, "/v1/statistics"); at.Inside && at.Item)
    return GetStatistics(aRequest, aCaller);
  if (path == "/v1/backups")
    return PostBackup(aRequest, aCaller);
  return ProblemResponse(404, "There is no resource " + std::string(path));
}

}  // namespace

THttpResponse HandleResourceRequest(const THttpRequest& aRequest, const TApiCaller& aCaller,
                                    const TPasswordPolicy& aPasswordPolicy) {
  try {
    return Route(aRequest, aCaller, aPasswordPolicy);
  } catch (const EApiRefusal& e) {
    return ProblemResponse(e.Status(), e.Message());
  }
}

}  // namespace zorb::server
