/*
 * Fills an object's properties from the current row of a result. The first load walks the object's
 * properties once and records each one's kind and column position; later rows reuse that plan by
 * index, so property order must stay the same between objects. Conversion then switches on the
 * recorded kind, with a fallback for dates that the field's own conversion rejects.
 */
#include "Server/zorbdb/ObjectRowLoader.h"

#include <charconv>

#include "Platform/AsciiText.h"
#include "Platform/DateUtils.h"
#include "Platform/Exceptions.h"
#include "Platform/TextConversions.h"

namespace zorb {

namespace {

// The date of a text "yyyy-mm-dd" (month and day may have one digit).
TDateTime TextToDate(const std::string& aText) {
  int parts[3] = {0, 0, 0};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    // For "2024-3-7" the parts start at offsets 0, 5 and 7. After a trailing dash the range is
    // empty, which from_chars reports as an error.
    const char* first = aText.data() + pos;
    const auto [end, error] = std::from_chars(first, aText.data() + aText.size(), parts[i]);
    // The last part must end the text, so "2024-3-7 10:00" is refused. Reading *end at the end of
    // the text is defined, since a std::string is followed by a null character.
    const bool separatorOk = i == 2 ? end == aText.data() + aText.size() : *end == '-';
    if (error != std::errc() || end == first || !separatorOk) {
      throw EConvertError("'" + aText + "' is not a valid date");
    }
    pos = static_cast<std::size_t>(end - aText.data()) + 1;
  }
  // The loop checks only the form; a text such as "2024-13-1" gets this far.
  if (!IsValidDate(parts[0], parts[1], parts[2])) {
    throw EConvertError("'" + aText + "' is not a valid date");
  }
  return EncodeDate(parts[0], parts[1], parts[2]);
}

// Tries the field's own conversion first and reads the text as a plain date only when that raises
// EConvertError. If both fail, the error of TextToDate reaches the caller.
TDateTime FieldToDateTime(const TDBField& aField) {
  try {
    return aField.AsDateTime();
  } catch (const EConvertError&) {
    return TextToDate(aField.AsString());
  }
}

}  // namespace

// Clears first because a failed plan leaves fPlanned false, and the next load then starts over.
void TObjectRowLoader::Plan(const TOmObject* aObject) {
  fColumns.clear();
  fColumns.reserve(static_cast<std::size_t>(aObject->PropertiesCount()));
  for (const TOmProperty* property : *aObject) {
    if (property->IsTransient()) {
      // Transient properties get an entry too, so that the index in fColumns keeps step with the
      // property order.
      fColumns.push_back({property->Kind(), -1});
      continue;
    }
    const int field = fRow.FindField(property->FieldName());
    if (field < 0) {
      fRow.FieldByName(property->FieldName());  // raises the layer's error
    }
    fColumns.push_back({property->Kind(), field});
  }
  fPlanned = true;
}

void TObjectRowLoader::LoadObjectFromRow(TOmObject* aObject) {
  if (!fPlanned)
    Plan(aObject);
  // The casts below trust the kinds of the first object, so another class must not get through;
  // only the property counts are compared.
  Assert(static_cast<int>(fColumns.size()) == aObject->PropertiesCount(),
         "Internal Error (rows loaded into objects of different classes).");
  int index = 0;
  for (TOmProperty* property : *aObject) {
    const TColumn& column = fColumns[static_cast<std::size_t>(index++)];
    if (column.Field < 0)
      continue;  // transient
    const TDBField field(fRow, column.Field);
    // A NULL column for a property that is not nullable goes on to the switch and takes what the
    // accessor returns.
    if (property->IsNullable() && field.IsNull()) {
      property->Clear();
    } else {
      // The kinds were found once per result; every object here has the same ones.
      switch (column.Kind) {
        case TomPropertyKind::Integer:
          static_cast<TomIntegerProperty*>(property)->SetValue(field.AsInteger());
          break;
        case TomPropertyKind::Double:
          static_cast<TomDoubleProperty*>(property)->SetValue(field.AsFloat());
          break;
        case TomPropertyKind::Int64:
          static_cast<TomInt64Property*>(property)->SetValue(field.AsLargeInt());
          break;
        case TomPropertyKind::Currency:
          static_cast<TomCurrencyProperty*>(property)->SetValue(field.AsCurrency());
          break;
        case TomPropertyKind::Boolean:
          static_cast<TomBooleanProperty*>(property)->SetValue(field.AsBoolean());
          break;
        case TomPropertyKind::DateTime:
        case TomPropertyKind::Date:
          static_cast<TomDateTimeProperty*>(property)->SetValue(FieldToDateTime(field));
          break;
        case TomPropertyKind::String:
          field.ReadString(fText);
          static_cast<TomStringProperty*>(property)->SetValue(fText);
          break;
        case TomPropertyKind::Guid:
          field.ReadString(fText);
          static_cast<TomGuidProperty*>(property)->SetValue(StringToGUID(fText));
          break;
        case TomPropertyKind::Other:
          break;
      }
      // A value equal to the stored zero leaves a null property null; the
      // column held a value, so the property must not read as null.
      if (column.Kind != TomPropertyKind::Other && property->IsNull())
        property->SetIsNull(false);
    }
    property->SetIsDirty(false);
  }
}

}  // namespace zorb
