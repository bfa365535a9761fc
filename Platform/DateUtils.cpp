/*
 * Converts date-times held as doubles, whole days counted from 1899-12-30 with the time of day as
 * the fraction, to and from calendar parts, ISO text and milliseconds. Encoding validates the
 * parts, counts days through std::chrono and shifts them by kDelphiEpoch; decoding checks the
 * range and reverses those steps. Writing text goes through DecodeDateTime, while reading text and
 * taking the current time both end in EncodeDateTime. Parts or values out of range raise
 * EConvertError, except in the text reader, which checks everything first and answers false.
 */
#include "Platform/DateUtils.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "Platform/Exceptions.h"

namespace zorb {

namespace {

constexpr double kMSecsPerDay = 86400000.0;

// Days from 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(int aYear, int aMonth, int aDay) {
  using namespace std::chrono;
  const year_month_day date{year{aYear}, month{static_cast<unsigned>(aMonth)},
                            day{static_cast<unsigned>(aDay)}};
  // Negative before 1970: 1899-12-30 gives -25569, the value kDelphiEpoch takes.
  return sys_days{date}.time_since_epoch().count();
}

void CivilFromDays(long long aDays, int& aYear, int& aMonth, int& aDay) {
  using namespace std::chrono;
  const year_month_day date{sys_days{days{aDays}}};
  aYear = static_cast<int>(date.year());
  aMonth = static_cast<int>(static_cast<unsigned>(date.month()));
  aDay = static_cast<int>(static_cast<unsigned>(date.day()));
}

// 1899-12-30 counted from 1970-01-01.
const long long kDelphiEpoch = DaysFromCivil(1899, 12, 30);

// Reads exactly aDigits decimal digits, with no sign or blanks allowed. On a non-digit aValue is
// left partly built, so callers use it only after true.
bool ReadNumber(std::string_view aText, std::size_t aPos, std::size_t aDigits, int& aValue) {
  if (aPos + aDigits > aText.size())
    return false;
  aValue = 0;
  for (std::size_t i = aPos; i < aPos + aDigits; ++i) {
    if (aText[i] < '0' || aText[i] > '9')
      return false;
    aValue = aValue * 10 + (aText[i] - '0');
  }
  return true;
}

// aValue (never negative here) zero-padded to aWidth digits, as "%0*d" writes
// it; lists of dates are written often enough for printf to show.
void AppendPadded(std::string& aText, int aValue, std::size_t aWidth) {
  // Room for any 32-bit int with its sign, so to_chars cannot run out of space.
  char digits[12];
  const char* end = std::to_chars(digits, digits + sizeof digits, aValue).ptr;
  const auto count = static_cast<std::size_t>(end - digits);
  if (count < aWidth)
    aText.append(aWidth - count, '0');
  aText.append(digits, count);
}

}  // namespace

// NaN fails both comparisons and so counts as out of range, which keeps it from the integer casts
// in DecodeDateTime. The lower bound lies a whole day under kMinDateTime because EncodeDateTime
// subtracts the time of day on days before the epoch.
bool IsDateTimeInRange(TDateTime aValue) {
  // The last day's time of day can reach, but not pass, midnight.
  return aValue > kMinDateTime - 1.0 && aValue < kMaxDateTime + 1e-8;
}

bool IsValidDate(int aYear, int aMonth, int aDay) {
  if (aYear < 1 || aYear > 9999 || aMonth < 1 || aMonth > 12 || aDay < 1 || aDay > 31)
    return false;
  // The range test above comes first because chrono's month and day hold only small numbers
  // reliably. ok() then settles month lengths and leap years: 2024-02-29 passes, 2023-02-29 does
  // not.
  return std::chrono::year_month_day{std::chrono::year{aYear},
                                     std::chrono::month{static_cast<unsigned>(aMonth)},
                                     std::chrono::day{static_cast<unsigned>(aDay)}}
      .ok();
}

TDateTime EncodeDate(int aYear, int aMonth, int aDay) {
  if (!IsValidDate(aYear, aMonth, aDay)) {
    throw EConvertError("Invalid argument to date encode");
  }
  // 1970-01-01 gives 0 - (-25569) = 25569.
  return static_cast<double>(DaysFromCivil(aYear, aMonth, aDay) - kDelphiEpoch);
}

TDateTime EncodeTime(int aHour, int aMinute, int aSecond, int aMilliSecond) {
  if (aHour < 0 || aHour > 23 || aMinute < 0 || aMinute > 59 || aSecond < 0 || aSecond > 59 ||
      aMilliSecond < 0 || aMilliSecond > 999) {
    throw EConvertError("Invalid argument to time encode");
  }
  // At most 86399999 / 86400000, so below 1, and adding it to a date never reaches the next day.
  // 18:00 gives 64800000 / 86400000 = 0.75.
  return (((aHour * 60.0 + aMinute) * 60.0 + aSecond) * 1000.0 + aMilliSecond) / kMSecsPerDay;
}

TDateTime EncodeDateTime(const TDateParts& aParts) {
  const TDateTime date = EncodeDate(aParts.Year, aParts.Month, aParts.Day);
  const TDateTime time = EncodeTime(aParts.Hour, aParts.Minute, aParts.Second, aParts.MilliSecond);
  // Before the epoch the time of day still counts forward from midnight.
  return date < 0 ? date - time : date + time;
}

TDateParts DecodeDateTime(TDateTime aValue) {
  if (!IsDateTimeInRange(aValue)) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", aValue);
    throw EConvertError(std::string("Invalid date-time value ") + text +
                        " (outside 0001-01-01 to 9999-12-31)");
  }
  // Work in whole milliseconds so that 23:59:59.9996 rolls over to the next day.
  double days = std::trunc(aValue);
  // The fraction's size is the time of day on both sides of the epoch: -1.25 is day -1 at 06:00,
  // matching how EncodeDateTime builds it.
  long long msecs = std::llround(std::fabs(aValue - days) * kMSecsPerDay);
  if (msecs >= static_cast<long long>(kMSecsPerDay)) {
    msecs -= static_cast<long long>(kMSecsPerDay);
    days += aValue < 0 ? -1 : 1;
  }
  TDateParts parts;
  // 45000.75 gives 45000 - 25569 = 19431 days from 1970, which is 2023-03-15, and 64800000 ms,
  // which is 18:00.
  CivilFromDays(static_cast<long long>(days) + kDelphiEpoch, parts.Year, parts.Month, parts.Day);
  parts.MilliSecond = static_cast<int>(msecs % 1000);
  parts.Second = static_cast<int>(msecs / 1000 % 60);
  parts.Minute = static_cast<int>(msecs / 60000 % 60);
  parts.Hour = static_cast<int>(msecs / 3600000);
  return parts;
}

long long DateTimeToMilliseconds(TDateTime aValue) {
  const double msecs = aValue * kMSecsPerDay;
  const double nearest = std::nearbyint(msecs);
  // A time built from whole milliseconds by division lies within a few units
  // in the last place of the boundary it names, on either side.
  const double magnitude = std::fabs(aValue);
  // Four units in the last place of aValue, expressed in milliseconds; near 45000 days that is
  // about 0.0025 ms. A product this close to a whole millisecond is taken as that one, where floor
  // alone could drop to the one before. The nextafter target is above magnitude even when that is
  // 0.
  const double slack =
      4.0 * (std::nextafter(magnitude, 2.0 * magnitude + 1.0) - magnitude) * kMSecsPerDay;
  return static_cast<long long>(std::fabs(msecs - nearest) <= slack ? nearest : std::floor(msecs));
}

TDateTime Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  TDateParts parts{local.tm_year + 1900,
                   local.tm_mon + 1,
                   local.tm_mday,
                   local.tm_hour,
                   local.tm_min,
                   local.tm_sec,
                   static_cast<int>(now.tv_nsec / 1000000)};
  // EncodeTime raises for second 60.
  parts.Second = parts.Second > 59 ? 59 : parts.Second;  // leap second
  return EncodeDateTime(parts);
}

std::string DateTimeToISOText(TDateTime aValue) {
  const TDateParts p = DecodeDateTime(aValue);
  std::string text;
  text.reserve(24);
  AppendPadded(text, p.Year, 4);
  text += '-';
  AppendPadded(text, p.Month, 2);
  text += '-';
  AppendPadded(text, p.Day, 2);
  text += ' ';
  AppendPadded(text, p.Hour, 2);
  text += ':';
  AppendPadded(text, p.Minute, 2);
  text += ':';
  AppendPadded(text, p.Second, 2);
  text += '.';
  AppendPadded(text, p.MilliSecond, 3);
  return text;
}

bool TryISOTextToDateTime(std::string_view aText, TDateTime& aValue) {
  TDateParts p;
  // The length test must precede the reads of aText[4] and aText[7].
  if (!ReadNumber(aText, 0, 4, p.Year) || aText.size() < 10 || aText[4] != '-' ||
      !ReadNumber(aText, 5, 2, p.Month) || aText[7] != '-' || !ReadNumber(aText, 8, 2, p.Day) ||
      !IsValidDate(p.Year, p.Month, p.Day)) {
    return false;
  }
  // Just past the date. Time parts missing from the text keep the values TDateParts starts with.
  std::size_t pos = 10;
  if (pos < aText.size()) {
    if ((aText[pos] != ' ' && aText[pos] != 'T') || !ReadNumber(aText, pos + 1, 2, p.Hour) ||
        pos + 3 >= aText.size() || aText[pos + 3] != ':' ||
        !ReadNumber(aText, pos + 4, 2, p.Minute)) {
      return false;
    }
    pos += 6;
    if (pos < aText.size()) {
      if (aText[pos] != ':' || !ReadNumber(aText, pos + 1, 2, p.Second))
        return false;
      pos += 3;
      if (pos < aText.size()) {
        if (aText[pos] != '.')
          return false;
        // Any number of fraction digits; milliseconds are kept.
        std::size_t digits = 0;
        double fraction = 0.0, scale = 0.1;
        // Each digit weighs a tenth of the one before: ".25" sums to 0.25, giving 250 ms.
        for (++pos; pos < aText.size() && aText[pos] >= '0' && aText[pos] <= '9'; ++pos) {
          fraction += (aText[pos] - '0') * scale;
          scale /= 10.0;
          ++digits;
        }
        if (digits == 0 || pos != aText.size())
          return false;
        p.MilliSecond = static_cast<int>(std::lround(fraction * 1000.0));
        // ".9996" rounds to 1000, which EncodeTime would refuse; it is held at 999 instead of
        // carrying into the seconds.
        if (p.MilliSecond > 999)
          p.MilliSecond = 999;
      }
    }
    // Checked here so that EncodeDateTime cannot raise on bad text; aValue is written only on
    // success.
    if (p.Hour > 23 || p.Minute > 59 || p.Second > 59)
      return false;
  }
  aValue = EncodeDateTime(p);
  return true;
}

}  // namespace zorb
