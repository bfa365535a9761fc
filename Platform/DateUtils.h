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

bool IsValidDate(int aYear, int aMonth, int aDay);
// Raise EConvertError for parts outside the calendar or the day.
TDateTime EncodeDate(int aYear, int aMonth, int aDay);
TDateTime EncodeTime(int aHour, int aMinute, int aSecond, int aMilliSecond);
TDateTime EncodeDateTime(const TDateParts& aParts);
// Splits a date-time, rounded to the millisecond.
TDateParts DecodeDateTime(TDateTime aValue);

// The current local date and time.
TDateTime Now();

// "yyyy-mm-dd hh:nn:ss.zzz": the stored form, sorting as text in time order.
std::string DateTimeToISOText(TDateTime aValue);
// Accepts "yyyy-mm-dd", optionally followed by " " or "T" and "hh:nn", ":ss", ".zzz".
bool TryISOTextToDateTime(std::string_view aText, TDateTime& aValue);

}  // namespace zorb
