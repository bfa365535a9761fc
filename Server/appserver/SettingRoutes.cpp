/*
 * Answers requests for global settings by picking one of the shared object operations, from the
 * method and from whether the path names an item. The method is checked first and the caller's
 * rights second, so an unsupported method is reported as such to anyone, and no setting is read or
 * changed before the rights check.
 */
#include "Server/appserver/SettingRoutes.h"

#include "Server/appserver/ApiExchange.h"
#include "Server/appserver/ApiRights.h"
#include "Server/appserver/ObjectRoutes.h"
#include "Server/zorbdb/models/u_omdbGlobalSetting.h"

namespace zorb::server {

namespace {

const TObjectCollection& Settings() {
  // Built on the first call and shared by later ones; C++ makes that initialisation happen once
  // even when threads race.
  static const TObjectCollection settings = [] {
    TObjectCollection collection;
    collection.Class = TomdbGlobalSetting::ClassInfo();
    collection.Path = "/v1/settings";
    collection.Singular = "setting";
    collection.Json.Noun = "settings";
    return collection;
  }();
  return settings;
}

}  // namespace

THttpResponse HandleSettingRequest(const THttpRequest& aRequest, const TApiCaller& aCaller,
                                   std::optional<std::string_view> aItem) {
  const std::string& method = aRequest.Method;
  const bool known = aItem ? (method == "GET" || method == "PATCH" || method == "DELETE")
                           : (method == "GET" || method == "POST");
  if (!known)
    return MethodNotAllowed(aRequest, aItem ? "GET, PATCH, DELETE" : "GET, POST");
  if (!aCaller.IsAdministrator())
    return NotAdministrator();
  if (!aItem)
    return method == "GET" ? ListObjects(Settings(), aRequest) : CreateObject(Settings(), aRequest);
  if (method == "GET")
    return ReadObject(Settings(), *aItem);
  if (method == "PATCH")
    return ChangeObject(Settings(), *aItem, aRequest);
  // Only DELETE can get here, because the check of known has turned other methods away.
  return DeleteObject(Settings(), *aItem);
}

}  // namespace zorb::server
