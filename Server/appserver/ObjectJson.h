// Objects of the object model as the API shows them: a JSON object keyed by
// the stored column names, each value typed by its property's kind, and the
// way back from a request's JSON (or a query's text) onto an object.
//
// Kinds: text as strings; integers, doubles and currency as numbers;
// booleans as booleans; date-times as "YYYY-MM-DDTHH:MM:SS.mmm" (the
// database's local time, no zone) and dates as "YYYY-MM-DD"; GUIDs as their
// stored braced text; a null property as null. Date-time input accepts
// "YYYY-MM-DD", "YYYY-MM-DDTHH:MM", ":SS" and ".mmm", with a space in place
// of the "T" too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Exceptions.h"

namespace zorb {
class TOmObject;
class TOmProperty;
}  // namespace zorb

namespace zorb::server {

// A value or a name of a request does not fit the object; the message is the
// sentence a 400 answer gives ("CONTACT_NAME takes a text, not a number").
class EObjectJsonError : public Exception {
 public:
  using Exception::Exception;
};

// What a class's objects show and take, beside their properties' flags.
struct TObjectJsonRules {
  // The class's objects in words, for messages: "contacts".
  std::string Noun;
  // Columns that are never shown, written, filtered or ordered by (stored
  // spelling); to a request they are no columns, except that writing one
  // says "<name> cannot be written".
  std::vector<std::string> HiddenColumns;

  bool IsHidden(std::string_view aName) const;
};

// Every stored property of aObject (transient and hidden ones left out), in
// property order.
nlohmann::ordered_json ObjectToJson(const TOmObject& aObject, const TObjectJsonRules& aRules);

// The stored, shown property aName names (ASCII letter case ignored).
// Raises EObjectJsonError "There is no column <aName> in <noun>" otherwise.
TOmProperty* FindColumn(const TOmObject& aObject, std::string_view aName,
                        const TObjectJsonRules& aRules);

// Writes each member of aBody (a JSON object) onto aObject's property of that
// name. Raises EObjectJsonError for a name that is no column, for the
// primary key, the record GUID, a read-only or a hidden column ("<name>
// cannot be written"), for a value of another type than the kind takes, one
// out of its range, and null for a column that is not nullable. aObject may
// be changed in part when it raises: callers drop it. Members named in
// aLeftOut (ASCII letter case ignored) are the caller's and are skipped.
void JsonToObject(const nlohmann::json& aBody, TOmObject& aObject, const TObjectJsonRules& aRules,
                  const std::vector<std::string_view>& aLeftOut = {});

// A JSON value's type in words, for refusals: "a text", "an array", "null";
// a number as it is written. Never the text of an array or object, however
// deeply nested.
std::string JsonValueWords(const nlohmann::json& aValue);

// aText, a query value, onto aProperty converted to its kind: text as it is;
// whole numbers in decimal; numbers with "." as decimal point; booleans as
// true/false or 1/0; date-times and GUIDs as in JSON. Raises
// EObjectJsonError ("CONTACT_INT takes a whole number, not \"abc\"").
void SetFromText(TOmProperty& aProperty, const std::string& aText);

}  // namespace zorb::server
