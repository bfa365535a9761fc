// Calendar arithmetic on TDateTime (days since 1899-12-30, fraction = time of day)
// and the fixed ISO text form in which date-times are stored.
#pragma once

#include <string>
#include <string_view>

#include "Platform/SysTypes.h"

namespace zorb {

struct TDateParts {
  int Year = 1899;
  int Month = 12;
  int Day = 30;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int MilliSecond = 0;
};

// The calendar's span: a date-time outside it has no date.
constexpr TDateTime kMinDateTime = -693593.0;         // 0001-01-01 00:00
constexpr TDateTime kMaxDateTime = 2958465.99999999;  // 9999-12-31 23:59:59.999
// Finite and within the calendar's span (NaN, infinities and 1e20 are not).
bool IsDateTimeInRange(TDateTime aValue);

bool IsValidDate(int aYear, int aMonth, int aDay);
// Raise EConvertError for parts outside the calendar or the day.
TDateTime EncodeDate(int aYear, int aMonth, int aDay);
TDateTime EncodeTime(int aHour, int aMinute, int aSecond, int aMilliSecond);
TDateTime EncodeDateTime(const TDateParts& aParts);
// Splits a date-time, rounded to the millisecond. Raises EConvertError for a
// value outside the calendar's span.
TDateParts DecodeDateTime(TDateTime aValue);

// The millisecond aValue falls in, counted from 1899-12-30: values inside one
// millisecond give the same number. A value within a double's precision of a
// millisecond boundary counts as on it, so that a time made from whole
// milliseconds gives exactly those. Only for values in the calendar's span.
long long DateTimeToMilliseconds(TDateTime aValue);

// The current local date and time.
TDateTime Now();

// "yyyy-mm-dd hh:nn:ss.zzz": the stored form, sorting as text in time order.
std::string DateTimeToISOText(TDateTime aValue);
// Accepts "yyyy-mm-dd", optionally followed by " " or "T" and "hh:nn", ":ss", ".zzz".
bool TryISOTextToDateTime(std::string_view aText, TDateTime& aValue);

}  // namespace zorb
