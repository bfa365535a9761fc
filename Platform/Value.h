// TValue: a variant that is empty or holds one of text, 32-bit integer, 64-bit
// integer, double, currency or boolean, and converts its content on request.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <variant>

#include "Platform/SysTypes.h"

namespace zorb {

class TValue {
 public:
  enum class TKind { Empty, Text, Integer, Int64, Double, Currency, Boolean };

  TValue() = default;
  TValue(std::string aText) : fData(std::move(aText)) {}
  TValue(const char* aText) : fData(std::string(aText)) {}
  TValue(double aValue) : fData(aValue) {}
  TValue(Currency aValue) : fData(aValue) {}
  TValue(bool aValue) : fData(aValue) {}
  // Integers of up to 32 signed bits are held as Integer, wider ones as Int64.
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) TValue(T aValue) {
    if constexpr (std::is_signed_v<T> && sizeof(T) <= 4) {
      fData = static_cast<std::int32_t>(aValue);
    } else if constexpr (!std::is_signed_v<T> && sizeof(T) < 4) {
      fData = static_cast<std::int32_t>(aValue);
    } else {
      fData = static_cast<std::int64_t>(aValue);
    }
  }

  static TValue Empty() { return TValue(); }

  TKind Kind() const { return static_cast<TKind>(fData.index()); }
  bool IsEmpty() const { return fData.index() == 0; }

  // Every content converts to text (numbers with the regional settings); empty
  // gives the empty text.
  std::string AsString() const;
  // Integers in range and booleans (0 or 1); empty gives 0.
  std::int32_t AsInteger() const;
  std::int64_t AsInt64() const;
  // Integers, doubles and currency; empty gives 0.
  double AsDouble() const;
  // Integers, currency and doubles within range; empty gives 0.
  Currency AsCurrency() const;
  // Booleans and integers (0 is false); empty gives false.
  bool AsBoolean() const;
  // Every other conversion raises EInvalidCast.

  friend bool operator==(const TValue&, const TValue&) = default;

 private:
  std::variant<std::monostate, std::string, std::int32_t, std::int64_t, double, Currency, bool>
      fData;
};

}  // namespace zorb
