/*
 * Maps requests on contacts to the generic object handlers, after checking the one security flag
 * that the operation needs. The path decides first between the collection and a single contact,
 * then the method picks the flag and the handler. A missing right ends the request before the
 * handler runs, so the caller does not learn whether the contact exists.
 */
#include "Server/appserver/ContactRoutes.h"

#include "Server/appserver/ApiExchange.h"
#include "Server/appserver/ApiRights.h"
#include "Server/appserver/ObjectRoutes.h"
#include "Server/zorbdb/models/u_omDBContact.h"

namespace zorb::server {

namespace {

// Built once, on the first call, and then shared by all requests; the handlers get the table's
// class, path and wording from it.
const TObjectCollection& Contacts() {
  static const TObjectCollection contacts = [] {
    TObjectCollection collection;
    collection.Class = TomDBContact::ClassInfo();
    collection.Path = "/v1/contacts";
    collection.Singular = "contact";
    collection.Json.Noun = "contacts";
    return collection;
  }();
  return contacts;
}

}  // namespace

THttpResponse HandleContactRequest(const THttpRequest& aRequest, const TApiCaller& aCaller,
                                   std::optional<std::string_view> aItem) {
  const std::string& method = aRequest.Method;
  if (!aItem) {
    if (method == "GET") {
      if (!aCaller.Has(TUserSecurityFlag::SEC_TAB_CONTACTS))
        return MissingRight(TUserSecurityFlag::SEC_TAB_CONTACTS);
      return ListObjects(Contacts(), aRequest);
    }
    if (method == "POST") {
      if (!aCaller.Has(TUserSecurityFlag::SEC_ADD_CONTACT))
        return MissingRight(TUserSecurityFlag::SEC_ADD_CONTACT);
      return CreateObject(Contacts(), aRequest);
    }
    // Reached without a rights check: an unsupported method is 405 for every caller. A new method
    // needs its branch above and its name in this list.
    return MethodNotAllowed(aRequest, "GET, POST");
  }
  if (method == "GET") {
    if (!aCaller.Has(TUserSecurityFlag::SEC_TAB_CONTACTS))
      return MissingRight(TUserSecurityFlag::SEC_TAB_CONTACTS);
    return ReadObject(Contacts(), *aItem);
  }
  if (method == "PATCH") {
    if (!aCaller.Has(TUserSecurityFlag::SEC_EDIT_CONTACT))
      return MissingRight(TUserSecurityFlag::SEC_EDIT_CONTACT);
    return ChangeObject(Contacts(), *aItem, aRequest);
  }
  if (method == "DELETE") {
    if (!aCaller.Has(TUserSecurityFlag::SEC_DEL_CONTACT))
      return MissingRight(TUserSecurityFlag::SEC_DEL_CONTACT);
    return DeleteObject(Contacts(), *aItem);
  }
  return MethodNotAllowed(aRequest, "GET, PATCH, DELETE");
}

}  // namespace zorb::server
