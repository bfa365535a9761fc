/*
 * Turns property comparisons into SQL condition texts. The constructors do all the work, so
 * GetExpression only hands back the finished text. TomPropertyIsValue writes its values into the
 * SQL as literals, while TomPropertiesEqual writes parameter names and records which property
 * supplies each value.
 */
#include "Shared/core/omCriteria.h"

#include <cmath>

#include "Platform/SqlIdentifier.h"
#include "Platform/TextConversions.h"

namespace zorb {

// ---- Criteria ----

std::string QuotedSQLText(const std::string& aText) {
  std::string quoted = "'";
  for (char c : aText) {
    quoted += c;
    // O'Brien becomes 'O''Brien', so the quote inside does not end the literal.
    if (c == '\'') {
      quoted += '\'';
    }
  }
  quoted += '\'';
  return quoted;
}

namespace {

std::string IsoDate(TDateTime aValue) {
  return FormatDateTime("yyyy-mm-dd", aValue);
}

// The column a criteria compares, as SQL names it.
std::string Column(const TOmProperty* aProperty) {
  return SqlName(aProperty->FieldName());
}

}  // namespace

TomPropertyIsValue::TomPropertyIsValue(const TOmProperty* aProperty, std::int64_t aValue)
    : fWhereClause(Column(aProperty) + "=" + std::to_string(aValue)) {}

// Only quotes are escaped: a % or _ in aValue still works as a wildcard.
TomPropertyIsValue::TomPropertyIsValue(const TOmProperty* aProperty, const std::string& aValue)
    : fWhereClause(Column(aProperty) + " like " + QuotedSQLText(aValue)) {}

TomPropertyIsValue::TomPropertyIsValue(const TOmProperty* aProperty, const TGUID& aValue)
    : fWhereClause(Column(aProperty) + "=" + QuotedSQLText(GuidToText(aValue))) {}

TomPropertyIsValue::TomPropertyIsValue(const TOmProperty* aProperty, bool aValue)
    : fWhereClause(aValue ? Column(aProperty) : "not " + Column(aProperty)) {}

TomPropertyIsValue::TomPropertyIsValue(const TOmProperty* aProperty,
                                       const std::vector<std::int32_t>& aValues) {
  fWhereClause = Column(aProperty) + " in (";
  for (std::size_t i = 0; i < aValues.size(); ++i) {
    if (i > 0) {
      fWhereClause += ',';
    }
    fWhereClause += std::to_string(aValues[i]);
  }
  fWhereClause += ')';
}

TomPropertyIsValue::TomPropertyIsValue(const TOmProperty* aProperty,
                                       const TOmProperty* aValueProperty) {
  // The value is read now; changing aValueProperty later does not alter the condition.
  const std::string text = aValueProperty->ToString();
  fWhereClause = Column(aProperty) + "=" +
                 (Supports<IomDbQuoteValue>(aValueProperty) ? QuotedSQLText(text) : text);
}

TomPropertyIsValue::TomPropertyIsValue(const TOmProperty* aProperty, TDateTime aValue,
                                       bool aDateOnly) {
  const TDateTime day = std::trunc(aValue);
  const std::string field = Column(aProperty);
  if (aDateOnly || aValue == day) {
    // For 2024-01-31 the bounds are '2024-01-31' and '2024-02-01': 23:59 on the day matches, the
    // next midnight does not.
    fWhereClause = "(" + field + " >= " + QuotedSQLText(IsoDate(day)) + " and " + field + " < " +
                   QuotedSQLText(IsoDate(day + 1)) + ")";
  } else {
    fWhereClause = field + "=" + QuotedSQLText(DateTimeToStr(aValue));
  }
}

TomPropertiesEqual::TomPropertiesEqual(std::shared_ptr<const TOmObject> aValues,
                                       const std::vector<const TOmProperty*>& aProperties,
                                       const std::string& aAlso)
    : fValues(std::move(aValues)) {
  if (!aAlso.empty()) {
    // The parentheses keep an "or" inside aAlso from combining with the "and" terms that follow.
    fWhereClause = "(" + aAlso + ")";
  }
  for (const TOmProperty* property : aProperties) {
    if (!fWhereClause.empty()) {
      fWhereClause += " and ";
    }
    // In SQL "= NULL" is never true, so a null value needs its own test and binds no parameter.
    if (property->IsNullable() && property->IsNull()) {
      fWhereClause += Column(property) + " is null";
      continue;
    }
    // Numbered by values bound so far, not by position: with B null, A, B, C give "A = :w0 and B
    // is null and C = :w1".
    std::string name = "w" + std::to_string(fBoundValues.size());
    fWhereClause += Column(property) + " = :" + name;
    fBoundValues.emplace_back(std::move(name), property);
  }
  if (fWhereClause.empty()) {
    // Keeps the text valid after WHERE while matching every row.
    fWhereClause = "1 = 1";
  }
}

}  // namespace zorb
