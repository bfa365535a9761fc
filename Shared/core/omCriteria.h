// Criteria: the condition texts the engine places after WHERE.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/SysTypes.h"
#include "Shared/core/omProperties.h"

namespace zorb {

// ---- Criteria ----

// The condition text the engine places after WHERE.
class IOmDBCriteria {
 public:
  static constexpr TGUID IID{
      0x654302C3, 0x6DAB, 0x497E, {0xA7, 0x42, 0x0E, 0xF9, 0x3C, 0xA8, 0xDA, 0x05}};
  virtual ~IOmDBCriteria() = default;
  virtual std::string GetExpression() const = 0;
};

// A ready condition text.
class TomSimpleCriteria final : public IOmDBCriteria {
 public:
  explicit TomSimpleCriteria(std::string WhereClause) : fWhereClause(std::move(WhereClause)) {}
  std::string GetExpression() const override { return fWhereClause; }

 private:
  std::string fWhereClause;
};

// A comparison of a column with a value. Only aProperty's field name is used,
// so a template property serves; it is written by SqlName (as it is, or in
// double quotes when it is an SQL keyword or no identifier).
class TomPropertyIsValue final : public IOmDBCriteria {
 public:
  // F=value
  TomPropertyIsValue(const TOmProperty* aProperty, std::int64_t aValue);
  template <std::integral T>
  requires(!std::same_as<T, bool>) TomPropertyIsValue(const TOmProperty* aProperty, T aValue)
      : TomPropertyIsValue(aProperty, static_cast<std::int64_t>(aValue)) {}
  // F like 'pattern'
  TomPropertyIsValue(const TOmProperty* aProperty, const std::string& aValue);
  TomPropertyIsValue(const TOmProperty* aProperty, const char* aValue)
      : TomPropertyIsValue(aProperty, std::string(aValue)) {}
  // F='{GUID}'
  TomPropertyIsValue(const TOmProperty* aProperty, const TGUID& aValue);
  // F, or not F
  TomPropertyIsValue(const TOmProperty* aProperty, bool aValue);
  // F in (1,2,3)
  TomPropertyIsValue(const TOmProperty* aProperty, const std::vector<std::int32_t>& aValues);
  // F=<text of aValueProperty>, quoted when that property answers IomDbQuoteValue
  TomPropertyIsValue(const TOmProperty* aProperty, const TOmProperty* aValueProperty);
  // The whole day as a half-open range when aDateOnly or without time part,
  // else equality with the regional text.
  TomPropertyIsValue(const TOmProperty* aProperty, TDateTime aValue, bool aDateOnly);

  std::string GetExpression() const override { return fWhereClause; }

 private:
  std::string fWhereClause;
};

// A criteria whose expression names parameters (":<name>") instead of
// holding values as text: the engine binds each value by its property's
// kind, as it binds the values it writes, before it runs the statement.
class IomDBCriteriaValues {
 public:
  // A parameter's name (without the ':') and the property holding its value.
  using TBoundValue = std::pair<std::string, const TOmProperty*>;
  virtual const std::vector<TBoundValue>& BoundValues() const = 0;

 protected:
  ~IomDBCriteriaValues() = default;
};

// Equality of columns with values held by an object of their class, bound as
// parameters: "A = :w0 and B = :w1" for the given properties of aValues, in
// the given order; a nullable property that is null gives "A is null". The
// criteria shares the ownership of aValues, so the properties (and their
// definitions) live as long as it does. aAlso, a ready condition of the
// caller's, comes first when given: "(<aAlso>) and A = :w0". Without both,
// the expression is "1 = 1".
class TomPropertiesEqual final : public IOmDBCriteria, public IomDBCriteriaValues {
 public:
  TomPropertiesEqual(std::shared_ptr<const TOmObject> aValues,
                     const std::vector<const TOmProperty*>& aProperties,
                     const std::string& aAlso = {});

  std::string GetExpression() const override { return fWhereClause; }
  const std::vector<TBoundValue>& BoundValues() const override { return fBoundValues; }

 private:
  std::shared_ptr<const TOmObject> fValues;
  std::string fWhereClause;
  std::vector<TBoundValue> fBoundValues;
};

// Encloses aText in single quotes, doubling the quotes inside it.
std::string QuotedSQLText(const std::string& aText);

}  // namespace zorb
