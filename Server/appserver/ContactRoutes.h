// /v1/contacts and /v1/contacts/<CONTACT_INT>: the contacts with their custom
// columns (one member per CONTACTFIELDS description, as the engine's contact
// carries them). Rights: list and read SEC_TAB_CONTACTS, create
// SEC_ADD_CONTACT, change SEC_EDIT_CONTACT, delete SEC_DEL_CONTACT.
#pragma once

#include <optional>
#include <string_view>

#include "Server/appserver/ApiCaller.h"
#include "Server/appserver/HttpMessage.h"

namespace zorb::server {

// aItem: the path's segment after "/v1/contacts/", or nothing for the
// collection itself. Raises EApiRefusal for every refusal.
THttpResponse HandleContactRequest(const THttpRequest& aRequest, const TApiCaller& aCaller,
                                   std::optional<std::string_view> aItem);

}  // namespace zorb::server
