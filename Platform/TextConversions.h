// Conversions between values and text. Numbers and date-times follow the
// process-wide regional settings unless other settings are passed; every text
// these functions write reads back to the same value through the parsers here.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/FormatSettings.h"
#include "Platform/SysTypes.h"

namespace zorb {

// Decimal with optional sign, or hexadecimal after "$" or "0x"; leading blanks
// allowed. Raise EConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(const std::string& aText);
std::int64_t StrToInt64(const std::string& aText);
bool TryStrToInt(const std::string& aText, std::int32_t& aValue);
bool TryStrToInt64(const std::string& aText, std::int64_t& aValue);

// General format, 15 significant digits, trailing zeros removed; fixed
// notation for decimal exponents -5 to 14, else mantissa, "E" and exponent.
std::string FloatToStr(double aValue, const TFormatSettings& aSettings = FormatSettings());
// Blanks around the number allowed; also NAN, INF and -INF. Raise EConvertError
// "'<text>' is not a valid floating point value".
double StrToFloat(const std::string& aText, const TFormatSettings& aSettings = FormatSettings());
bool TryStrToFloat(const std::string& aText, double& aValue,
                   const TFormatSettings& aSettings = FormatSettings());

// Up to four decimals, trailing zeros removed, no grouping and no symbol.
std::string CurrToStr(Currency aValue, const TFormatSettings& aSettings = FormatSettings());
// Exact decimal reading, rounded half to even at the fourth decimal; raise
// EConvertError "'<text>' is not a valid floating point value".
Currency StrToCurr(const std::string& aText, const TFormatSettings& aSettings = FormatSettings());
bool TryStrToCurr(const std::string& aText, Currency& aValue,
                  const TFormatSettings& aSettings = FormatSettings());

// "True" or "False".
std::string BoolToStr(bool aValue);
// "True"/"False" in any letter case, or a number (0 is false) as StrToFloat
// reads it (sign and blanks allowed); raise EConvertError "'<text>' is not a
// valid boolean value".
bool StrToBool(const std::string& aText, const TFormatSettings& aSettings = FormatSettings());
bool TryStrToBool(const std::string& aText, bool& aValue,
                  const TFormatSettings& aSettings = FormatSettings());

// aValue written with the format letters described in FormatSettings.h.
std::string FormatDateTime(const std::string& aFormat, TDateTime aValue);
// Short date, a blank and long time; the time is left out at exactly midnight.
std::string DateTimeToStr(TDateTime aValue, const TFormatSettings& aSettings = FormatSettings());
std::string DateToStr(TDateTime aValue, const TFormatSettings& aSettings = FormatSettings());
// A date in the short date format, optionally followed by blanks and a time in
// the long time format; raise EConvertError "'<text>' is not a valid date and time".
TDateTime StrToDateTime(const std::string& aText,
                        const TFormatSettings& aSettings = FormatSettings());
bool TryStrToDateTime(const std::string& aText, TDateTime& aValue,
                      const TFormatSettings& aSettings = FormatSettings());

}  // namespace zorb
