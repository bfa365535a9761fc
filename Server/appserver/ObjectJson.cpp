/*
 * Converts between an object's typed properties and JSON or query text, choosing the conversion by
 * each property's kind. On the way in, JsonToObject resolves a member's name with FindColumn and
 * passes its value to SetFromJson, while SetFromText takes a property its caller has already
 * resolved. Both share the date, GUID and currency setters, and leave a property that received a
 * value not null. On the way out, ObjectToJson collects the result of ValueJson for each shown
 * column. The static casts rely on Kind() agreeing with the property's real class.
 */
#include "Server/appserver/ObjectJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "Platform/AsciiText.h"
#include "Platform/DateUtils.h"
#include "Platform/SysTypes.h"
#include "Server/appserver/ApiExchange.h"
#include "Shared/core/omObject.h"
#include "Shared/core/omProperties.h"

namespace zorb::server {

namespace {

using nlohmann::json;

// The largest amount a currency holds, in whole units (64 bits of
// ten-thousandths).
constexpr double kMaxCurrency = 922337203685477.0;

// What a kind takes, in words: "CONTACT_INT takes a whole number".
std::string KindWords(TomPropertyKind aKind) {
  // There is no default case, so a compiler that checks switches over enums can report a kind
  // added later. Other leaves the switch and gets the last phrase.
  switch (aKind) {
    case TomPropertyKind::String:
      return "a text";
    case TomPropertyKind::Integer:
    case TomPropertyKind::Int64:
      return "a whole number";
    case TomPropertyKind::Double:
    case TomPropertyKind::Currency:
      return "a number";
    case TomPropertyKind::Boolean:
      return "true or false";
    case TomPropertyKind::DateTime:
      return "a date-time text (YYYY-MM-DDTHH:MM:SS.mmm)";
    case TomPropertyKind::Date:
      return "a date text (YYYY-MM-DD)";
    case TomPropertyKind::Guid:
      return "a GUID text ({XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX})";
    case TomPropertyKind::Other:
      break;
  }
  return "no value the API can write";
}

// Callers rely on this not returning: right after the call they dereference an optional or read
// the JSON value as the type just tested.
[[noreturn]] void RefuseType(const TOmProperty& aProperty, const std::string& aWhatItIs) {
  throw EObjectJsonError(aProperty.FieldName() + " takes " + KindWords(aProperty.Kind()) +
                         ", not " + aWhatItIs);
}

// For an Integer column AGE and the value 3000000000 the message reads: AGE takes a whole number
// from -2147483648 to 2147483647, not 3000000000.
[[noreturn]] void RefuseRange(const TOmProperty& aProperty, const std::string& aRange,
                              const std::string& aValue) {
  throw EObjectJsonError(aProperty.FieldName() + " takes " + KindWords(aProperty.Kind()) + " " +
                         aRange + ", not " + aValue);
}

std::string Quoted(const std::string& aText) {
  return "\"" + aText + "\"";
}

// The whole of aText as an integer, or nothing.
template <class T>
std::optional<T> ParseWhole(const std::string& aText) {
  // from_chars skips no spaces, takes no plus sign and stops at the first character that does not
  // fit, so last must have reached the end: 12x stops after 12 and gives nothing. A number too
  // large for T is reported as an error, so 3000000000 gives nothing for a 32-bit T.
  T value{};
  const char* end = aText.data() + aText.size();
  const auto [last, error] = std::from_chars(aText.data(), end, value);
  if (aText.empty() || error != std::errc() || last != end)
    return std::nullopt;
  return value;
}

// An exponent is accepted (1e3 gives 1000), and from_chars ignores the locale, so a comma is no
// decimal point. It also reads inf and nan as numbers, which is why the result has to pass
// isfinite.
std::optional<double> ParseNumber(const std::string& aText) {
  double value = 0;
  const char* end = aText.data() + aText.size();
  const auto [last, error] = std::from_chars(aText.data(), end, value);
  if (aText.empty() || error != std::errc() || last != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Gives nothing both for text that does not parse and for a parsed value out of range; SetDateTime
// answers the two with the same refusal.
std::optional<TDateTime> ParseDateTime(const std::string& aText) {
  TDateTime value = 0;
  if (!TryISOTextToDateTime(aText, value) || !IsDateTimeInRange(value))
    return std::nullopt;
  return value;
}

// aValue as a whole number of the range [aMin, aMax]; refuses otherwise.
std::int64_t WholeNumber(const TOmProperty& aProperty, const json& aValue, std::int64_t aMin,
                         std::int64_t aMax) {
  const std::string range = "from " + std::to_string(aMin) + " to " + std::to_string(aMax);
  // The unsigned case has to come first, because is_number_integer is true for unsigned values as
  // well. Read as a signed number, 18446744073709551615 would turn into -1 and pass the range
  // check of an Int64. The cast of aMax needs it to be zero or more, as it is in both calls.
  if (aValue.is_number_unsigned()) {
    const auto value = aValue.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(aMax))
      RefuseRange(aProperty, range, aValue.dump());
    return static_cast<std::int64_t>(value);
  }
  if (aValue.is_number_integer()) {
    const auto value = aValue.get<std::int64_t>();
    if (value < aMin || value > aMax)
      RefuseRange(aProperty, range, aValue.dump());
    return value;
  }
  if (aValue.is_number_float()) {
    const double value = aValue.get<double>();
    // 2.0 is a whole number; 2.5 and 1e300 are none this kind holds. 2^63
    // is checked apart: it is what INT64_MAX becomes as a double.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    // For Int64, aMax as a double rounds up to 2^63, so the last comparison alone would let 2^63
    // through and the cast below would overflow. The lower bound needs no such care, since -2^63
    // is exact as a double. For a 32-bit column, 2147483648.0 is caught by the last comparison.
    if (std::trunc(value) != value || value >= kTwoTo63 || value < static_cast<double>(aMin) ||
        value > static_cast<double>(aMax))
      RefuseRange(aProperty, range, aValue.dump());
    return static_cast<std::int64_t>(value);
  }
  RefuseType(aProperty, JsonTypeInWords(aValue.type()));
}

// Whole numbers are taken too: a JSON 3 arrives as 3.0. JSON has no notation for infinity or NaN,
// and the parser refuses a number too large for a double, so a parsed body gives a finite result.
double FiniteNumber(const TOmProperty& aProperty, const json& aValue) {
  if (!aValue.is_number())
    RefuseType(aProperty, JsonTypeInWords(aValue.type()));
  return aValue.get<double>();
}

// aValue must not be NaN, which would pass the comparison; ParseNumber has dropped it from query
// text. The limit is checked before FromDouble because the amount times 10000 has to fit in 64
// bits: 922337203685478 would not. aShown is the number as the request wrote it, for the message.
void SetCurrency(TOmProperty& aProperty, double aValue, const std::string& aShown) {
  if (std::fabs(aValue) > kMaxCurrency) {
    RefuseRange(aProperty, "from -922337203685477 to 922337203685477", aShown);
  }
  static_cast<TomCurrencyProperty&>(aProperty).SetValue(Currency::FromDouble(aValue));
}

// Serves the DateTime and Date kinds alike, as both are held in a TomDateTimeProperty; RefuseType
// still words the message by the kind.
void SetDateTime(TOmProperty& aProperty, const std::string& aText) {
  const std::optional<TDateTime> value = ParseDateTime(aText);
  if (!value)
    RefuseType(aProperty, Quoted(aText));
  static_cast<TomDateTimeProperty&>(aProperty).SetValue(*value);
}

void SetGuid(TOmProperty& aProperty, const std::string& aText) {
  TGUID guid;
  if (!TryStringToGUID(aText, guid))
    RefuseType(aProperty, Quoted(aText));
  static_cast<TomGuidProperty&>(aProperty).SetValue(guid);
}

// A value equal to the stored one leaves a null property null: it is
// written all the same.
void MarkNotNull(TOmProperty& aProperty) {
  if (aProperty.IsNull())
    aProperty.SetIsNull(false);
}

// Each type is tested before get is called, because get on a value of another type throws the JSON
// library's own exception instead of EObjectJsonError. A JSON null is dealt with earlier, in
// SetFromJson; here it would be refused as a wrong type.
void WriteJsonValue(TOmProperty& aProperty, const json& aValue) {
  switch (aProperty.Kind()) {
    case TomPropertyKind::String:
      if (!aValue.is_string())
        RefuseType(aProperty, JsonTypeInWords(aValue.type()));
      static_cast<TomStringProperty&>(aProperty).SetValue(aValue.get<std::string>());
      return;
    case TomPropertyKind::Integer:
      // The narrowing cast loses nothing, since WholeNumber has already held the value to the
      // 32-bit range.
      static_cast<TomIntegerProperty&>(aProperty).SetValue(static_cast<std::int32_t>(
          WholeNumber(aProperty, aValue, std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max())));
      return;
    case TomPropertyKind::Int64:
      static_cast<TomInt64Property&>(aProperty).SetValue(
          WholeNumber(aProperty, aValue, std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max()));
      return;
    case TomPropertyKind::Double:
      static_cast<TomDoubleProperty&>(aProperty).SetValue(FiniteNumber(aProperty, aValue));
      return;
    case TomPropertyKind::Currency:
      // FiniteNumber runs first, so a text or a boolean is refused by type before the amount is
      // checked against the currency range.
      SetCurrency(aProperty, FiniteNumber(aProperty, aValue), aValue.dump());
      return;
    case TomPropertyKind::Boolean:
      if (!aValue.is_boolean())
        RefuseType(aProperty, JsonTypeInWords(aValue.type()));
      static_cast<TomBooleanProperty&>(aProperty).SetValue(aValue.get<bool>());
      return;
    case TomPropertyKind::DateTime:
    case TomPropertyKind::Date:
      if (!aValue.is_string())
        RefuseType(aProperty, JsonTypeInWords(aValue.type()));
      SetDateTime(aProperty, aValue.get<std::string>());
      return;
    case TomPropertyKind::Guid:
      if (!aValue.is_string())
        RefuseType(aProperty, JsonTypeInWords(aValue.type()));
      SetGuid(aProperty, aValue.get<std::string>());
      return;
    case TomPropertyKind::Other:
      break;
  }
  throw EObjectJsonError(aProperty.FieldName() + " cannot be written");
}

// The null branch returns before MarkNotNull, which would undo the Clear. For other values the
// order matters too: a refused value raises in WriteJsonValue, so the null flag stays as it was.
void SetFromJson(TOmProperty& aProperty, const json& aValue) {
  if (aValue.is_null()) {
    if (!aProperty.IsNullable())
      throw EObjectJsonError(aProperty.FieldName() + " cannot be null");
    aProperty.Clear();
    return;
  }
  WriteJsonValue(aProperty, aValue);
  MarkNotNull(aProperty);
}

// Answers are ordered_json: values built as such are moved in, not converted.
using shown_json = nlohmann::ordered_json;

// Positions count on text that starts with a ten-character date and a separator: 2024-03-05
// 14:30:00.000 is cut to 2024-03-05 for a date, or has its character at index 10 replaced by T for
// a date-time. The range check comes first, so a value without a calendar date is not formatted.
shown_json DateTimeJson(TDateTime aValue, bool aDateOnly) {
  if (!IsDateTimeInRange(aValue))
    return nullptr;  // no calendar date: nothing a client could read
  std::string text = DateTimeToISOText(aValue);
  if (aDateOnly)
    text.resize(10);
  else
    text[10] = 'T';
  return text;
}

// Null is shown only for a nullable property; one that is not nullable shows its value whatever
// its null flag says.
shown_json ValueJson(const TOmProperty& aProperty) {
  if (aProperty.IsNullable() && aProperty.IsNull())
    return nullptr;
  switch (aProperty.Kind()) {
    case TomPropertyKind::String:
      return static_cast<const TomStringProperty&>(aProperty).Value();
    case TomPropertyKind::Integer:
      return static_cast<const TomIntegerProperty&>(aProperty).Value();
    case TomPropertyKind::Int64:
      return static_cast<const TomInt64Property&>(aProperty).Value();
    case TomPropertyKind::Double: {
      const double value = static_cast<const TomDoubleProperty&>(aProperty).Value();
      // JSON cannot express infinity or NaN, so a stored one is shown as null. Both arms are built
      // as shown_json to give the conditional a single type.
      return std::isfinite(value) ? shown_json(value) : shown_json(nullptr);
    }
    case TomPropertyKind::Currency:
      return static_cast<const TomCurrencyProperty&>(aProperty).Value().ToDouble();
    case TomPropertyKind::Boolean:
      return static_cast<const TomBooleanProperty&>(aProperty).Value();
    case TomPropertyKind::DateTime:
      return DateTimeJson(static_cast<const TomDateTimeProperty&>(aProperty).Value(), false);
    case TomPropertyKind::Date:
      return DateTimeJson(static_cast<const TomDateTimeProperty&>(aProperty).Value(), true);
    case TomPropertyKind::Guid:
      return GuidToText(static_cast<const TomGuidProperty&>(aProperty).Value());
    // A kind without a JSON form is still shown, as its text, although WriteJsonValue refuses to
    // write it.
    case TomPropertyKind::Other:
      break;
  }
  return aProperty.ToString();
}

}  // namespace

std::string JsonValueWords(const nlohmann::json& aValue) {
  return aValue.is_number() ? aValue.dump() : JsonTypeInWords(aValue.type());
}

// Case is folded because JsonToObject passes the name as the request spelled it; an exact
// comparison would miss a hidden column written in other letters.
bool TObjectJsonRules::IsHidden(std::string_view aName) const {
  for (const std::string& hidden : HiddenColumns) {
    if (SameTextAscii(hidden, aName))
      return true;
  }
  return false;
}

nlohmann::ordered_json ObjectToJson(const TOmObject& aObject, const TObjectJsonRules& aRules) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  // Appended, not inserted: field names of one object are distinct, and
  // insertion would look for each one among those before it.
  auto& members = object.get_ref<nlohmann::ordered_json::object_t&>();
  // The count includes transient and hidden properties, so it is an upper bound and the vector
  // behind the object does not grow during the loop.
  members.reserve(static_cast<std::size_t>(aObject.PropertiesCount()));
  for (const TOmProperty* property : aObject) {
    if (property->IsTransient() || aRules.IsHidden(property->FieldName()))
      continue;
    members.emplace_back(property->FieldName(), ValueJson(*property));
  }
  return object;
}

// The returned property is writable although aObject is const: JsonToObject and ListObjects set
// values through it.
TOmProperty* FindColumn(const TOmObject& aObject, std::string_view aName,
                        const TObjectJsonRules& aRules) {
  // A name with a dot is refused without a lookup, so a filter or an order cannot reach beyond the
  // object's own columns.
  TOmProperty* property = aName.find('.') == std::string_view::npos
                              ? aObject.FindProperty(aName)
                              : nullptr;  // no path into a property's parts
  // The hidden test uses the property's stored name, not the request's text. Unknown, transient
  // and hidden names share one message, so a filter on a hidden column is answered as if the
  // column did not exist.
  if (!property || property->IsTransient() || aRules.IsHidden(property->FieldName())) {
    throw EObjectJsonError("There is no column " + std::string(aName) + " in " + aRules.Noun);
  }
  return property;
}

void JsonToObject(const nlohmann::json& aBody, TOmObject& aObject, const TObjectJsonRules& aRules,
                  const std::vector<std::string_view>& aLeftOut) {
  if (!aBody.is_object())
    throw EObjectJsonError("A JSON object was expected");
  // A json object keeps its members sorted by name, so they are written in that order and not in
  // the request's. With {"ZIP": [], "AGE": []} on two number columns, the refusal is about AGE.
  for (const auto& [name, value] : aBody.items()) {
    // Skipping comes before the other checks, so a caller may reserve names that are no columns at
    // all.
    if (std::any_of(aLeftOut.begin(), aLeftOut.end(),
                    // Named anew: clang 14 cannot capture a structured binding.
                    [&column = name](std::string_view aSkipped) {
                      return SameTextAscii(aSkipped, column);
                    }))
      continue;
    // Tested ahead of FindColumn, which would otherwise answer that there is no such column.
    if (aRules.IsHidden(name))
      throw EObjectJsonError(name + " cannot be written");
    TOmProperty* property = FindColumn(aObject, name, aRules);
    // The key and the record GUID are refused even when the request repeats their present values,
    // since no value is compared here.
    if (property->IsPrimaryKey() || property->IsRecordGuid() || property->IsReadOnly())
      throw EObjectJsonError(property->FieldName() + " cannot be written");
    SetFromJson(*property, value);
  }
}

namespace {

// The counterpart of WriteJsonValue for text, where there is no JSON type to test: the conversion
// itself decides whether the text fits. A String column takes any text, the empty one included,
// while the number kinds refuse an empty text.
void WriteTextValue(TOmProperty& aProperty, const std::string& aText) {
  switch (aProperty.Kind()) {
    case TomPropertyKind::String:
      static_cast<TomStringProperty&>(aProperty).SetValue(aText);
      return;
    case TomPropertyKind::Integer: {
      // Text beyond 32 bits also ends up here as no value, so it is refused by type and not with
      // the range that a JSON number gets.
      const auto value = ParseWhole<std::int32_t>(aText);
      if (!value)
        RefuseType(aProperty, Quoted(aText));
      static_cast<TomIntegerProperty&>(aProperty).SetValue(*value);
      return;
    }
    case TomPropertyKind::Int64: {
      const auto value = ParseWhole<std::int64_t>(aText);
      if (!value)
        RefuseType(aProperty, Quoted(aText));
      static_cast<TomInt64Property&>(aProperty).SetValue(*value);
      return;
    }
    case TomPropertyKind::Double: {
      const auto value = ParseNumber(aText);
      if (!value)
        RefuseType(aProperty, Quoted(aText));
      static_cast<TomDoubleProperty&>(aProperty).SetValue(*value);
      return;
    }
    case TomPropertyKind::Currency: {
      const auto value = ParseNumber(aText);
      if (!value)
        RefuseType(aProperty, Quoted(aText));
      // The original text goes along, so a refusal quotes the amount as the client typed it and
      // not as a double prints it.
      SetCurrency(aProperty, *value, aText);
      return;
    }
    case TomPropertyKind::Boolean: {
      // Only these four spellings count, in lower case: TRUE or yes is refused and not read as
      // false.
      const bool yes = aText == "true" || aText == "1";
      if (!yes && aText != "false" && aText != "0")
        RefuseType(aProperty, Quoted(aText));
      static_cast<TomBooleanProperty&>(aProperty).SetValue(yes);
      return;
    }
    case TomPropertyKind::DateTime:
    case TomPropertyKind::Date:
      SetDateTime(aProperty, aText);
      return;
    case TomPropertyKind::Guid:
      SetGuid(aProperty, aText);
      return;
    case TomPropertyKind::Other:
      break;
  }
  throw EObjectJsonError("There is no filter on " + aProperty.FieldName());
}

}  // namespace

// No text stands for null, so after a successful call the property holds a value; the text null on
// a String column is just those four letters.
void SetFromText(TOmProperty& aProperty, const std::string& aText) {
  WriteTextValue(aProperty, aText);
  MarkNotNull(aProperty);
}

}  // namespace zorb::server
