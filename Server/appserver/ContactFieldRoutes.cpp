/*
 * Serves the custom fields of contacts over HTTP: the entry point checks method and rights, then
 * lists, shows, adds, changes or removes a field. Writes first turn the body into checked values,
 * then run a field command on the engine, and RequireDone turns its outcome into an answer or a
 * refusal. Refusals travel as EApiRefusal exceptions, so a helper that returns has succeeded.
 * Adding and changing finish by reading the description back from the database, so the answer
 * shows what was stored.
 */
#include "Server/appserver/ContactFieldRoutes.h"

#include <cstdint>
#include <limits>
#include <string>

#include "Platform/AsciiText.h"
#include "Platform/SqlIdentifier.h"
#include "Server/appserver/ApiExchange.h"
#include "Server/appserver/ApiRights.h"
#include "Server/appserver/ObjectRoutes.h"
#include "Server/zorbdb/ContactFieldCommands.h"
#include "Server/zorbdb/dmDBOServer.h"
#include "Server/zorbdb/models/u_omDBContactField.h"
#include "Shared/core/omCore.h"

namespace zorb::server {

namespace {

// Built once, on the first call, and shared by later requests; the condition keeps descriptions of
// other tables out of the list.
const TObjectCollection& ContactFields() {
  static const TObjectCollection fields = [] {
    TObjectCollection collection;
    collection.Class = TomDBContactField::ClassInfo();
    collection.Path = "/v1/contact-fields";
    collection.Singular = "contact field";
    collection.Json.Noun = "contact fields";
    collection.Condition = "TABLE_NAME like 'CONTACTS'";
    return collection;
  }();
  return fields;
}

// The engine the server runs; the field commands use its locked connection.
TDBOServer& Engine() {
  if (!DBEngine)
    throw Exception("The engine is not running");
  return TDBOServer::GetSingleton();
}

// The descriptions of the field aName, first stored first; none for a name
// that is no identifier (no field can have it).
std::unique_ptr<TomObjectSet> Descriptions(std::string_view aName) {
  auto descriptions = std::make_unique<TomObjectSet>(TomDBContactField::ClassInfo());
  // The name becomes part of the condition, so anything but an identifier is kept out of it; the
  // set then stays empty, which the callers answer with 404.
  if (IsSqlIdentifier(aName)) {
    const TOmProperty* key = TomDBContactField::GetTypedTemplate()->ContactFieldInt();
    Engine().Query(descriptions.get(),
                   std::make_shared<TomSimpleCriteria>(ContactFieldCondition(std::string(aName))),
                   std::vector<TomSortColumn>{{key, false}}, -1, 0);
  }
  return descriptions;
}

// The field's first description; 404 when it has none.
THttpResponse DescriptionAnswer(int aStatus, std::string_view aName) {
  const std::unique_ptr<TomObjectSet> descriptions = Descriptions(aName);
  if (descriptions->Count() == 0)
    throw EApiRefusal(404, "There is no contact field " + std::string(aName));
  return JsonResponse(aStatus, ShowObject(ContactFields(), *descriptions->GetObject(0)));
}

void RequireDescribed(std::string_view aName) {
  if (Descriptions(aName)->Count() == 0)
    throw EApiRefusal(404, "There is no contact field " + std::string(aName));
}

// Returns only when the command was done. Invalid means the request itself cannot be taken (400),
// Refused that the database's state or engine is against it (409).
void RequireDone(const TFieldCommandResult& aResult) {
  switch (aResult.Outcome) {
    case TFieldCommandOutcome::Done:
      return;
    case TFieldCommandOutcome::Invalid:
      throw EApiRefusal(400, aResult.Message);
    case TFieldCommandOutcome::Refused:
      throw EApiRefusal(409, aResult.Message);
  }
}

// The members a request may carry, found by name in any letter case.
struct TMembers {
  const nlohmann::json* FieldName = nullptr;
  const nlohmann::json* FieldType = nullptr;
  const nlohmann::json* FieldSize = nullptr;
  const nlohmann::json* Prompt = nullptr;
};

// The result points into aBody, which must outlive it. One unknown member refuses the whole
// request, and this runs before anything is written. With aNew false, FIELD_NAME and FIELD_TYPE
// count as unknown, so a change cannot rename or retype a field. If a name occurs in two letter
// cases, the one iterated last wins.
TMembers ReadMembers(const nlohmann::json& aBody, bool aNew) {
  TMembers members;
  for (const auto& [name, value] : aBody.items()) {
    if (SameTextAscii(name, "FIELD_SIZE")) {
      members.FieldSize = &value;
    } else if (SameTextAscii(name, "PROMPT")) {
      members.Prompt = &value;
    } else if (aNew && SameTextAscii(name, "FIELD_NAME")) {
      members.FieldName = &value;
    } else if (aNew && SameTextAscii(name, "FIELD_TYPE")) {
      members.FieldType = &value;
    } else {
      throw EApiRefusal(400, name + (aNew ? " cannot be written; a new contact field takes "
                                            "FIELD_NAME, FIELD_TYPE, FIELD_SIZE and PROMPT"
                                          : " cannot be written; a contact field changes its "
                                            "FIELD_SIZE and PROMPT"));
    }
  }
  return members;
}

std::string RequireText(const nlohmann::json* aValue, const char* aName) {
  if (!aValue)
    throw EApiRefusal(400, std::string(aName) + " is missing");
  // A JSON null ends here too, as a wrong type and not as a missing member. An empty text passes.
  if (!aValue->is_string())
    throw EApiRefusal(400, std::string(aName) + " takes a text");
  return aValue->get<std::string>();
}

std::int64_t RequireSize(const nlohmann::json& aValue) {
  const bool whole = aValue.is_number_integer() || aValue.is_number_unsigned();
  // A JSON number above the signed range is held as unsigned: 9223372036854775808 would turn
  // negative in the conversion below, so it is refused. 20.0 is a floating-point number and is
  // refused as well. Negative sizes pass; this checks the form, not whether the size suits the
  // field.
  if (!whole || (aValue.is_number_unsigned() &&
                 aValue.get<std::uint64_t>() >
                     static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
    throw EApiRefusal(400, "FIELD_SIZE takes a whole number, not " + JsonValueWords(aValue));
  }
  return aValue.get<std::int64_t>();
}

THttpResponse AddField(const THttpRequest& aRequest) {
  const nlohmann::json body = ReadJsonObject(aRequest);
  const TMembers members = ReadMembers(body, true);
  const std::string name = RequireText(members.FieldName, "FIELD_NAME");
  const std::string typeName = RequireText(members.FieldType, "FIELD_TYPE");
  const std::string prompt = RequireText(members.Prompt, "PROMPT");
  const TContactFieldType* type = FindContactFieldType(typeName);
  if (!type) {
    throw EApiRefusal(400, "There is no field type " + typeName +
                               " (TEXT, DATE, NUMBER, DECIMAL, BOOLEAN or MEMO)");
  }
  std::optional<std::int64_t> size;
  // A null size counts as no size when adding, so a client can send the member for types that take
  // none. ChangeField has no such exception: there null is refused.
  if (members.FieldSize && !members.FieldSize->is_null())
    size = RequireSize(*members.FieldSize);
  // Every check of the body comes before this call, so a malformed request leaves the database
  // untouched.
  RequireDone(AddContactField(Engine(), name, *type, size, prompt));
  THttpResponse response = DescriptionAnswer(201, name);
  response.Headers.emplace_back("Location", ContactFields().Path + "/" + name);
  return response;
}

THttpResponse ChangeField(const THttpRequest& aRequest, std::string_view aName) {
  const nlohmann::json body = ReadJsonObject(aRequest);
  const TMembers members = ReadMembers(body, false);
  std::optional<std::string> prompt;
  if (members.Prompt) {
    prompt = ContactFieldCaption(RequireText(members.Prompt, "PROMPT"));
    // Tested after ContactFieldCaption has worked on the text, since it is its result that gets
    // stored.
    if (prompt->empty())
      throw EApiRefusal(400, "The caption (prompt) is empty");
  }
  std::optional<std::int64_t> size;
  if (members.FieldSize)
    size = RequireSize(*members.FieldSize);
  // The 404 comes before any change. The size goes first, and a refusal of it throws, so the
  // caption is then left as it was. A body with neither member changes nothing and answers 200
  // with the present description.
  RequireDescribed(aName);
  if (size)
    RequireDone(AlterContactField(Engine(), std::string(aName), *size));
  if (prompt) {
    const std::unique_ptr<TomObjectSet> descriptions = Descriptions(aName);
    // A field may have several descriptions; all get the new caption, though the answer shows only
    // the first.
    for (TOmObject* object : *descriptions)
      static_cast<TomDBContactField*>(object)->Prompt()->SetValue(*prompt);
    Engine().Update(descriptions.get());
  }
  return DescriptionAnswer(200, aName);
}

THttpResponse RemoveField(std::string_view aName) {
  // Checked first so that an unknown field is answered with 404 and not with the command's own
  // refusal.
  RequireDescribed(aName);
  RequireDone(RemoveContactField(Engine(), std::string(aName)));
  return NoContent();
}

}  // namespace

THttpResponse HandleContactFieldRequest(const THttpRequest& aRequest, const TApiCaller& aCaller,
                                        std::optional<std::string_view> aItem) {
  const std::string& method = aRequest.Method;
  const bool known = aItem ? (method == "GET" || method == "PATCH" || method == "DELETE")
                           : (method == "GET" || method == "POST");
  // The method is judged before the rights, so a wrong one gets 405 from any caller. It also
  // leaves DELETE as the only method that can reach the last line.
  if (!known)
    return MethodNotAllowed(aRequest, aItem ? "GET, PATCH, DELETE" : "GET, POST");
  if (!aCaller.IsAdministrator())
    return NotAdministrator();
  if (!aItem)
    return method == "GET" ? ListObjects(ContactFields(), aRequest) : AddField(aRequest);
  if (method == "GET")
    return DescriptionAnswer(200, *aItem);
  if (method == "PATCH")
    return ChangeField(aRequest, *aItem);
  return RemoveField(*aItem);
}

}  // namespace zorb::server
