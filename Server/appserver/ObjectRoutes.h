// The five operations of a collection of stored objects of one class, as the
// resource families (contacts, users, settings, contact fields) share them:
// a list page, one object by its primary integer, create, change and delete,
// all through the engine (DBEngine). Rights are the family's business and are
// checked before these run.
//
// Every value of a request reaches SQL as a bound parameter; every name is
// checked against the class's columns (ObjectJson's FindColumn) first.
// Answers are complete JSON texts when returned; no engine lock is held then.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Server/appserver/HttpMessage.h"
#include "Server/appserver/ObjectJson.h"
#include "Shared/core/omObject.h"

namespace zorb::server {

struct TObjectCollection {
  TomObjectClass Class = nullptr;
  std::string Path;      // "/v1/contacts", for the Location of a created object
  std::string Singular;  // "contact": "There is no contact 17"
  TObjectJsonRules Json;
  // A ready condition every list and read of the collection keeps to (the
  // contact fields of CONTACTS); empty for none.
  std::string Condition;
  // Adds members of the class's own beside its columns (a user's rights);
  // may be empty.
  std::function<void(const TOmObject& aObject, nlohmann::ordered_json& aShown)> Show;
  // Writes a request's body onto an object (new for a POST); empty for
  // JsonToObject with Json. Raises EObjectJsonError or EApiRefusal.
  std::function<void(const nlohmann::json& aBody, TOmObject& aObject, bool aNew)> Write;
};

// The primary integer that aKey (a path segment) names, or nothing when it
// is none: digits only, 1 or more, within 64 bits.
std::optional<std::int64_t> ObjectKey(std::string_view aKey);

// GET <path>?limit&offset&order&<FIELD>=<value>: 200 with a JSON array, in
// the asked order and then by primary integer (by primary integer alone
// without order). Raises EApiRefusal 400 for a bad parameter, a name that is
// no column and a value that does not convert.
THttpResponse ListObjects(const TObjectCollection& aCollection, const THttpRequest& aRequest);
// GET <path>/<key>: 200 with the object; EApiRefusal 404 when there is none.
THttpResponse ReadObject(const TObjectCollection& aCollection, std::string_view aKey);
// POST <path>: stores a new object made from the body; 201 with the object as
// stored (its key and record GUID filled) and its Location. Nothing stored
// on a refusal; a constraint of the database refuses with 409 and its message.
THttpResponse CreateObject(const TObjectCollection& aCollection, const THttpRequest& aRequest);
// PATCH <path>/<key>: the body's members written onto the stored object,
// the others kept; 200 with the object. 404 when there is none.
THttpResponse ChangeObject(const TObjectCollection& aCollection, std::string_view aKey,
                           const THttpRequest& aRequest);
// DELETE <path>/<key>: 204, or 404 when there is none.
THttpResponse DeleteObject(const TObjectCollection& aCollection, std::string_view aKey);

// The stored object of the collection aKey names, loaded; EApiRefusal 404
// when there is none.
std::unique_ptr<TOmObject> LoadObject(const TObjectCollection& aCollection, std::string_view aKey);
// The object as the collection shows it.
nlohmann::ordered_json ShowObject(const TObjectCollection& aCollection, const TOmObject& aObject);

}  // namespace zorb::server
