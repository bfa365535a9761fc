// Value types of the run time: GUIDs in the 16-byte Windows layout, currency as
// a count of ten-thousandths, date-times as days since 1899-12-30.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>

namespace zorb {

struct TGUID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::array<std::uint8_t, 8> D4{};

  friend bool operator==(const TGUID&, const TGUID&) = default;
  bool IsEmpty() const { return *this == TGUID{}; }
};

// The braced, upper-case 38-character form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string GUIDToString(const TGUID& aGuid);
// Parses the braced 38-character form in either case; raises EConvertError otherwise.
TGUID StringToGUID(const std::string& aText);
bool TryStringToGUID(const std::string& aText, TGUID& aGuid);

// Fixed-point money: a 64-bit count of ten-thousandths.
struct Currency {
  std::int64_t fValue = 0;

  static Currency FromRaw(std::int64_t aRaw) { return Currency{aRaw}; }
  // Rounds to the nearest ten-thousandth, ties to even, as the FPU does.
  static Currency FromDouble(double aValue);
  double ToDouble() const { return static_cast<double>(fValue) / 10000.0; }

  friend auto operator<=>(const Currency&, const Currency&) = default;
};

// Whole days since 1899-12-30 plus the fraction of the day.
using TDateTime = double;

}  // namespace zorb
