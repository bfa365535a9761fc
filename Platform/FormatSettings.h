// The process-wide regional settings that every locale-dependent conversion
// reads: decimal separator, short date format and long time format.
#pragma once

#include <string>

namespace zorb {

// Date and time formats use the letters d, m, y (date), h, n (or m right after
// h), s, z (time) and AM/PM or A/P (12-hour clock); runs of a letter choose the
// width (d: no padding, dd: two digits, yy: two-digit year, yyyy: four digits,
// z: milliseconds unpadded, zzz: three digits). Other characters are literals;
// text in single or double quotes is literal too.
struct TFormatSettings {
  std::string DecimalSeparator = ".";
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string LongTimeFormat = "hh:nn:ss";

  friend bool operator==(const TFormatSettings&, const TFormatSettings&) = default;
};

// The one settings record, read from LC_NUMERIC and LC_TIME on first use.
// Callers (and tests) may overwrite it; it is not guarded by a lock.
TFormatSettings& FormatSettings();

// The settings of the named locale ("" for the environment's; the C locale's
// when it cannot be opened), from its decimal point and its date and time
// formats, such that a date-time written with them reads back unchanged (to
// the second): two-digit years are widened to four; a date format without
// numeric day, month and year (one that names the month) keeps the fixed
// "yyyy-mm-dd", a time format without hours and minutes the fixed "hh:nn:ss";
// one without seconds gets them after the minutes.
TFormatSettings LocaleFormatSettings(const std::string& aLocaleName);

// Turns a strftime pattern into the settings' format letters. Names of days
// and months, time zones and other fields that would not read back are left
// out together with the blanks or punctuation that joined them to the rest;
// a run of blanks becomes one, and none is left at either end.
std::string FormatFromStrftime(const std::string& aPattern, bool aWidenYear);

}  // namespace zorb
