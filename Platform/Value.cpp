/*
 * Implements the conversions of TValue by visiting its variant with one lambda for each type it
 * can hold. A kind that a conversion does not accept ends in RaiseInvalidCast, while an empty
 * value gives an empty or zero result instead of raising. The conversions leave the stored value
 * unchanged.
 */
#include "Platform/Value.h"

#include <limits>

#include "Platform/Exceptions.h"
#include "Platform/TextConversions.h"

namespace zorb {

namespace {

// Merges several lambdas into one visitor. Overload resolution prefers the exact parameter type,
// so a bool reaches the bool lambda and not an integer one.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang 14).
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

[[noreturn]] void RaiseInvalidCast() {
  throw EInvalidCast();
}

}  // namespace

std::string TValue::AsString() const {
  return std::visit(Overloaded{[](std::monostate) { return std::string(); },
                               [](const std::string& aText) { return aText; },
                               [](std::int32_t aValue) { return std::to_string(aValue); },
                               [](std::int64_t aValue) { return std::to_string(aValue); },
                               [](double aValue) { return FloatToStr(aValue); },
                               [](Currency aValue) { return CurrToStr(aValue); },
                               [](bool aValue) { return BoolToStr(aValue); }},
                    fData);
}

// Goes through AsInt64, so both accept the same kinds, and adds only the range check: 2147483648
// raises instead of wrapping.
std::int32_t TValue::AsInteger() const {
  const std::int64_t value = AsInt64();
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    RaiseInvalidCast();
  }
  return static_cast<std::int32_t>(value);
}

std::int64_t TValue::AsInt64() const {
  // std::visit needs one result type from all lambdas. Those that only raise would deduce void, so
  // the type is spelled out.
  return std::visit(Overloaded{[](std::monostate) -> std::int64_t { return 0; },
                               [](const std::string&) -> std::int64_t { RaiseInvalidCast(); },
                               [](std::int32_t aValue) -> std::int64_t { return aValue; },
                               [](std::int64_t aValue) -> std::int64_t { return aValue; },
                               [](double) -> std::int64_t { RaiseInvalidCast(); },
                               [](Currency) -> std::int64_t { RaiseInvalidCast(); },
                               [](bool aValue) -> std::int64_t { return aValue ? 1 : 0; }},
                    fData);
}

// An Int64 beyond 2^53 in magnitude may be rounded here, as a double has 53 significant bits:
// 9007199254740993 becomes 9007199254740992.
double TValue::AsDouble() const {
  return std::visit(Overloaded{[](std::monostate) { return 0.0; },
                               [](const std::string&) -> double { RaiseInvalidCast(); },
                               [](std::int32_t aValue) { return static_cast<double>(aValue); },
                               [](std::int64_t aValue) { return static_cast<double>(aValue); },
                               [](double aValue) { return aValue; },
                               [](Currency aValue) { return aValue.ToDouble(); },
                               [](bool) -> double { RaiseInvalidCast(); }},
                    fData);
}

Currency TValue::AsCurrency() const {
  // Raw currency counts ten-thousandths, so 3 is stored as 30000. The largest whole amount whose
  // raw form fits 64 bits is 922337203685477.
  constexpr std::int64_t kMaxUnits = std::numeric_limits<std::int64_t>::max() / 10000;
  return std::visit(
      Overloaded{[](std::monostate) { return Currency{}; },
                 [](const std::string&) -> Currency { RaiseInvalidCast(); },
                 [](std::int32_t aValue) { return Currency::FromRaw(aValue * 10000LL); },
                 [](std::int64_t aValue) -> Currency {
                   // Must come before the multiplication, since signed overflow is undefined
                   // behaviour.
                   if (aValue > kMaxUnits || aValue < -kMaxUnits) {
                     RaiseInvalidCast();
                   }
                   return Currency::FromRaw(aValue * 10000);
                 },
                 [](double aValue) -> Currency {
                   // An EConvertError from FromDouble is replaced by EInvalidCast, so callers
                   // handle the same exception as for other refused conversions.
                   try {
                     return Currency::FromDouble(aValue);
                   } catch (const EConvertError&) {
                     RaiseInvalidCast();
                   }
                 },
                 [](Currency aValue) { return aValue; },
                 [](bool) -> Currency { RaiseInvalidCast(); }},
      fData);
}

// Text is not parsed, so even the text "True" raises, and so does a double or currency of zero.
bool TValue::AsBoolean() const {
  return std::visit(
      Overloaded{[](std::monostate) { return false; },
                 [](const std::string&) -> bool { RaiseInvalidCast(); },
                 [](std::int32_t aValue) { return aValue != 0; },
                 [](std::int64_t aValue) { return aValue != 0; },
                 [](double) -> bool { RaiseInvalidCast(); },
                 [](Currency) -> bool { RaiseInvalidCast(); }, [](bool aValue) { return aValue; }},
      fData);
}

}  // namespace zorb
