// /v1/contact-fields and /v1/contact-fields/<FIELD_NAME>: the custom fields of
// contacts, as their CONTACTFIELDS descriptions (TABLE_NAME like 'CONTACTS').
// Every operation needs a supervisor or a super user.
//
//   POST  {"FIELD_NAME", "FIELD_TYPE", "FIELD_SIZE" (TEXT only), "PROMPT"}: the
//         column and its description together (FIELD_TYPE a type word, TEXT,
//         DATE, NUMBER, DECIMAL, BOOLEAN, MEMO, or a description's name, such
//         as Character); 201 with the description.
//   PATCH {"FIELD_SIZE", "PROMPT"}: a text field's new size (alter_field)
//         and/or a new caption; 200 with the description.
//   DELETE: the column with its descriptions and pick lists (remove_field).
// A request the field commands cannot take is refused with 400, one the
// database refuses (the field exists, the engine answers no) with 409, both
// with the command's own message.
#pragma once

#include <optional>
#include <string_view>

#include "Server/appserver/ApiCaller.h"
#include "Server/appserver/HttpMessage.h"

namespace zorb::server {

// aItem: the path's segment after "/v1/contact-fields/", or nothing for the
// collection itself. Raises EApiRefusal for every refusal.
THttpResponse HandleContactFieldRequest(const THttpRequest& aRequest, const TApiCaller& aCaller,
                                        std::optional<std::string_view> aItem);

}  // namespace zorb::server
