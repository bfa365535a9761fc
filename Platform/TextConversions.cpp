/*
 * Converts between text and integers, floating-point numbers, fixed-point currency, booleans and
 * date-times. Numeric text is read by small parsers; floating-point and currency input share one
 * splitter that breaks a decimal into digits, fraction length and exponent. Dates go through a
 * format string that is first cut into tokens, and the same tokens then drive both writing and
 * reading. The TryStrTo functions assign their output just on success, and the StrTo functions
 * wrap them and throw EConvertError instead of returning false. Separators and date formats come
 * from the settings passed in, so no state is kept between calls.
 */
#include "Platform/TextConversions.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "Platform/AsciiText.h"
#include "Platform/DateUtils.h"
#include "Platform/Exceptions.h"

namespace zorb {

namespace {

// Decides what counts as blank both in the text being read and in the literals of a date format.
bool IsBlank(char aChar) {
  return aChar == ' ' || aChar == '\t' || aChar == '\n' || aChar == '\r';
}

// Accepts ASCII digits alone, whatever the C locale, so the callers may subtract '0' to get the
// digit's value.
bool IsDigit(char aChar) {
  return aChar >= '0' && aChar <= '9';
}

// Text made up of blanks gives an empty string: the first loop stops at the end, and the second
// then has nothing left to remove.
std::string Trim(const std::string& aText) {
  std::size_t first = 0;
  std::size_t last = aText.size();
  while (first < last && IsBlank(aText[first])) {
    ++first;
  }
  while (last > first && IsBlank(aText[last - 1])) {
    --last;
  }
  return aText.substr(first, last - first);
}

// Reads an optional sign, an optional hexadecimal prefix ("$" or "0x") and then digits that must
// reach the end of the text. Leading blanks are skipped, but trailing ones make it fail. The sign
// comes before the prefix, so "-$10" is -16. The limits apply to the signed value in hexadecimal
// too: "$FFFFFFFF" is 4294967295 and does not fit a 32-bit range. aMin must be negative and aMax
// not negative for the range checks to hold.
bool ParseInteger(const std::string& aText, std::int64_t aMin, std::int64_t aMax,
                  std::int64_t& aValue) {
  std::size_t pos = 0;
  while (pos < aText.size() && IsBlank(aText[pos])) {
    ++pos;
  }
  bool negative = false;
  if (pos < aText.size() && (aText[pos] == '+' || aText[pos] == '-')) {
    negative = aText[pos] == '-';
    ++pos;
  }
  int base = 10;
  if (pos < aText.size() && aText[pos] == '$') {
    base = 16;
    ++pos;
  } else if (pos + 1 < aText.size() && aText[pos] == '0' && (aText[pos + 1] | 0x20) == 'x') {
    base = 16;
    pos += 2;
  }
  // Catches a text that ends after its blanks, sign or prefix, such as "", "-" or "$".
  if (pos >= aText.size()) {
    return false;
  }
  std::uint64_t magnitude = 0;
  // Parsing into an unsigned type makes from_chars refuse a further sign, so "--5" fails.
  // Comparing the end pointer rejects trailing characters, and the error code reports no digits or
  // more than 64 bits.
  const auto [end, error] =
      std::from_chars(aText.data() + pos, aText.data() + aText.size(), magnitude, base);
  if (error != std::errc() || end != aText.data() + aText.size()) {
    return false;
  }
  if (negative) {
    // The magnitude of aMin is computed without negating aMin itself, which would overflow for the
    // lowest 64-bit value. For a 32-bit minimum of -2147483648 this is 2147483647 + 1 =
    // 2147483648, so that magnitude is still accepted.
    if (magnitude > static_cast<std::uint64_t>(-(aMin + 1)) + 1) {
      return false;
    }
    // Negating magnitude - 1 and then subtracting 1 reaches the lowest 64-bit value without
    // overflow: 2^63 becomes -(2^63 - 1) - 1. Zero is handled apart because magnitude - 1 would
    // wrap around.
    aValue = magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
  } else {
    if (magnitude > static_cast<std::uint64_t>(aMax)) {
      return false;
    }
    aValue = static_cast<std::int64_t>(magnitude);
  }
  return true;
}

// The parts of a decimal number written with aSeparator: digits of the
// mantissa in order, how many of them come after the separator, and the
// exponent. Blanks around the number are allowed.
struct TDecimalText {
  bool Negative = false;
  // Integer and fraction digits run together, leading zeros included. The number's size is Digits
  // times ten to the power Exponent - FractionDigits: "12.5e3" gives "125", 1 and 3, that is 125 *
  // 10^2 = 12500.
  std::string Digits;
  int FractionDigits = 0;
  long Exponent = 0;
};

// Splits without computing a value, so that the floating-point and currency readers can each round
// in their own way. aOut must be freshly constructed, since digits are appended and counts added
// to what it holds. On failure it may be partly filled.
bool SplitDecimal(const std::string& aText, const std::string& aSeparator, TDecimalText& aOut) {
  const std::string text = Trim(aText);
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    aOut.Negative = text[pos] == '-';
    ++pos;
  }
  while (pos < text.size() && IsDigit(text[pos])) {
    aOut.Digits += text[pos++];
  }
  // With an empty separator no fraction is read. Digits may be missing on one side of the
  // separator, so ".5" and "5." both pass, while a lone "." is refused by the check for empty
  // digits below.
  if (!aSeparator.empty() && text.compare(pos, aSeparator.size(), aSeparator) == 0) {
    pos += aSeparator.size();
    while (pos < text.size() && IsDigit(text[pos])) {
      aOut.Digits += text[pos++];
      ++aOut.FractionDigits;
    }
  }
  if (aOut.Digits.empty()) {
    return false;
  }
  // Setting bit 0x20 folds 'E' onto 'e'. Once the letter is there, at least one exponent digit
  // must follow, so "5e" and "5e+" are refused.
  if (pos < text.size() && (text[pos] | 0x20) == 'e') {
    ++pos;
    bool negativeExponent = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      negativeExponent = text[pos] == '-';
      ++pos;
    }
    if (pos >= text.size() || !IsDigit(text[pos])) {
      return false;
    }
    long exponent = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
      // Far beyond any double; clamping keeps the arithmetic defined.
      exponent = std::min(exponent * 10 + (text[pos++] - '0'), 100000L);
    }
    aOut.Exponent = negativeExponent ? -exponent : exponent;
  }
  // Anything left over, such as a second separator or a blank inside the number, makes the text
  // invalid.
  return pos == text.size();
}

// FloatToStr of the largest double.
constexpr long double kLargestDoubleText = 1.79769313486232e308L;

// Handles the words for not-a-number and infinity first, because the decimal splitter refuses text
// without digits. Ordinary numbers are split, rebuilt in a fixed notation and handed to
// from_chars, which does the correctly rounded conversion.
bool ParseFloat(const std::string& aText, const std::string& aSeparator, double& aValue) {
  const std::string trimmed = Trim(aText);
  std::string word = trimmed;
  bool negative = false;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
    negative = word[0] == '-';
    word.erase(0, 1);
  }
  // A sign in front of this word is accepted and has no effect.
  if (SameTextAscii(word, "nan")) {
    aValue = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (SameTextAscii(word, "inf")) {
    aValue = negative ? -std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::infinity();
    return true;
  }
  TDecimalText parts;
  if (!SplitDecimal(trimmed, aSeparator, parts)) {
    return false;
  }
  // Rewritten in the C form so that the locale of the C library plays no part.
  const std::size_t integerDigits = parts.Digits.size() - parts.FractionDigits;
  // With "," as the separator, "1,5e3" is rebuilt as "1.5e3". The sign is left out here and
  // applied to the result at the end, which also keeps the sign of "-0".
  std::string plain = parts.Digits.substr(0, integerDigits);
  plain += '.';
  plain.append(parts.Digits, integerDigits);
  plain += 'e';
  plain += std::to_string(parts.Exponent);
  double value = 0.0;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (end != plain.data() + plain.size()) {
    return false;
  }
  if (error == std::errc::result_out_of_range) {
    long double wide = 0.0L;
    std::from_chars(plain.data(), plain.data() + plain.size(), wide);
    if (std::fabs(wide) < 1.0L) {
      value = 0.0;  // underflow reads as zero
    } else if (std::fabs(wide) <= kLargestDoubleText) {
      // The fifteen-digit text of the largest double rounds above it.
      value = std::numeric_limits<double>::max();
    } else {
      return false;
    }
  } else if (error != std::errc()) {
    return false;
  }
  aValue = parts.Negative ? -value : value;
  return true;
}

// 128-bit integers, a GCC extension, keep 30 digits of a currency text exactly.
__extension__ using TInt128 = __int128;

// Builds the raw value, a count of ten-thousandths, in integer arithmetic so that no binary
// fraction is involved. A result outside the 64-bit raw range is refused.
bool ParseCurrency(const std::string& aText, const std::string& aSeparator, Currency& aValue) {
  TDecimalText parts;
  if (!SplitDecimal(aText, aSeparator, parts)) {
    return false;
  }
  // Up to 30 significant digits are kept exactly; any further ones only
  // decide a tie in the rounding.
  TInt128 mantissa = 0;
  // Counting starts at the first nonzero digit, so leading zeros do not use up the 30 places.
  int significant = 0;
  // The power of ten that turns the digits into ten-thousandths. "12.345" has digits 12345 and
  // three of them in the fraction, so shift is 4 + 0 - 3 = 1 and the raw value is 123450.
  long shift = 4 + parts.Exponent - parts.FractionDigits;
  bool sticky = false;
  for (char digit : parts.Digits) {
    if (significant < 30) {
      mantissa = mantissa * 10 + (digit - '0');
      if (mantissa != 0) {
        ++significant;
      }
    } else {
      // A dropped digit leaves the mantissa ten times smaller than it would have been, which the
      // larger shift makes up for.
      ++shift;
      sticky = sticky || digit != '0';
    }
  }
  // This is 2^63, one more than the largest raw value. It is let through while scaling because its
  // negative is a valid raw value; the check after the sign is applied refuses the positive one.
  const TInt128 limit = static_cast<TInt128>(std::numeric_limits<std::int64_t>::max()) + 1;
  if (shift >= 0) {
    // Stopping at a zero mantissa keeps "0e99999" from looping for nothing. Returning as soon as
    // the limit is passed keeps the product well inside 128 bits.
    for (long i = 0; i < shift && mantissa != 0; ++i) {
      mantissa *= 10;
      if (mantissa > limit) {
        return false;
      }
    }
  } else {
    TInt128 divisor = 1;
    bool vanished = false;
    for (long i = 0; i < -shift; ++i) {
      if (divisor > limit * 1000) {
        vanished = true;
        break;
      }
      divisor *= 10;
    }
    if (vanished) {
      mantissa = 0;
    } else {
      const TInt128 quotient = mantissa / divisor;
      const TInt128 remainder = mantissa % divisor;
      const TInt128 twice = remainder * 2;
      // Rounds to nearest, with ties going to the even neighbour. "0.00015" gives 15 with divisor
      // 10: quotient 1, remainder 5, a tie on an odd quotient, so 2. "0.00005" gives quotient 0
      // and stays 0. A nonzero digit dropped earlier means the value lies above the tie, so it
      // rounds up.
      if (twice > divisor || (twice == divisor && (sticky || quotient % 2 != 0))) {
        mantissa = quotient + 1;
      } else {
        mantissa = quotient;
      }
    }
  }
  if (parts.Negative) {
    mantissa = -mantissa;
  }
  if (mantissa >= limit || mantissa < -limit) {
    return false;
  }
  aValue = Currency::FromRaw(static_cast<std::int64_t>(mantissa));
  return true;
}

// Shared by the floating-point and currency conversions, which therefore fail with the same
// message.
[[noreturn]] void RaiseInvalidFloat(const std::string& aText) {
  throw EConvertError("'" + aText + "' is not a valid floating point value");
}

// One element of a date or time format.
struct TFormatToken {
  enum Kind { Literal, Day, Month, Year, Hour, Minute, Second, MilliSecond, AmPm };
  Kind Type = Literal;
  // The number of letters in the run, which selects padding and the short or long year. For the
  // AM/PM marks it is 5 for "am/pm" and 3 for "a/p", and it is 0 for literals.
  int Width = 0;
  std::string Text;  // the literal, or the AM/PM pattern as written
};

// Cuts a format into runs of the same letter, ignoring case, and literal text. Characters without
// a meaning of their own, such as "/" and ":", become literals, so no format is ever rejected.
std::vector<TFormatToken> Tokenize(const std::string& aFormat) {
  std::vector<TFormatToken> tokens;
  bool afterHour = false;
  std::size_t i = 0;
  // Neighbouring literal pieces are merged into one token.
  auto addLiteral = [&tokens](const std::string& aText) {
    if (!tokens.empty() && tokens.back().Type == TFormatToken::Literal) {
      tokens.back().Text += aText;
    } else {
      tokens.push_back({TFormatToken::Literal, 0, aText});
    }
  };
  while (i < aFormat.size()) {
    const char c = aFormat[i];
    const char lower = LowerCaseAscii(c);
    if (c == '"' || c == '\'') {
      // Quoted text is taken literally up to the next quote of the same kind, so letters like "d"
      // can appear in the output. If the quote is never closed, the rest of the format is literal.
      const std::size_t close = aFormat.find(c, i + 1);
      const std::size_t end = close == std::string::npos ? aFormat.size() : close;
      addLiteral(aFormat.substr(i + 1, end - i - 1));
      i = close == std::string::npos ? end : end + 1;
      continue;
    }
    if (lower == 'a') {
      if (SameTextAscii(aFormat.substr(i, 5), "am/pm")) {
        tokens.push_back({TFormatToken::AmPm, 5, aFormat.substr(i, 5)});
        i += 5;
        continue;
      }
      if (SameTextAscii(aFormat.substr(i, 3), "a/p")) {
        tokens.push_back({TFormatToken::AmPm, 3, aFormat.substr(i, 3)});
        i += 3;
        continue;
      }
    }
    TFormatToken::Kind kind = TFormatToken::Literal;
    switch (lower) {
      case 'd':
        kind = TFormatToken::Day;
        break;
      case 'm':
        // An "m" run means minutes when the last field before it was the hour, otherwise the
        // month: in "mm/dd hh:mm" the first run is the month and the second the minutes. "n" is
        // minutes anywhere.
        kind = afterHour ? TFormatToken::Minute : TFormatToken::Month;
        break;
      case 'y':
        kind = TFormatToken::Year;
        break;
      case 'h':
        kind = TFormatToken::Hour;
        break;
      case 'n':
        kind = TFormatToken::Minute;
        break;
      case 's':
        kind = TFormatToken::Second;
        break;
      case 'z':
        kind = TFormatToken::MilliSecond;
        break;
      default:
        break;
    }
    if (kind == TFormatToken::Literal) {
      addLiteral(std::string(1, c));
      ++i;
      continue;
    }
    std::size_t run = 1;
    while (i + run < aFormat.size() && LowerCaseAscii(aFormat[i + run]) == lower) {
      ++run;
    }
    tokens.push_back({kind, static_cast<int>(run), {}});
    // Literals and AM/PM marks continue the loop before this point, so the ":" in "h:mm" does not
    // clear the flag.
    afterHour = kind == TFormatToken::Hour;
    i += run;
  }
  return tokens;
}

// Looks at the whole format, because a mark changes how the hour is written even when it comes
// after it.
bool HasAmPm(const std::vector<TFormatToken>& aTokens) {
  for (const auto& token : aTokens) {
    if (token.Type == TFormatToken::AmPm) {
      return true;
    }
  }
  return false;
}

// Pads with zeros on the left and never cuts, so a number longer than the minimum is written
// whole.
void AppendNumber(std::string& aOut, int aValue, int aMinDigits) {
  const std::string digits = std::to_string(aValue);
  if (static_cast<int>(digits.size()) < aMinDigits) {
    aOut.append(static_cast<std::size_t>(aMinDigits) - digits.size(), '0');
  }
  aOut += digits;
}

// Writes the fields in token order. Day and month runs longer than two letters give the same
// two-digit number, so names are not produced.
std::string FormatTokens(const std::vector<TFormatToken>& aTokens, const TDateParts& aParts) {
  const bool twelveHour = HasAmPm(aTokens);
  std::string out;
  for (const auto& token : aTokens) {
    switch (token.Type) {
      case TFormatToken::Literal:
        out += token.Text;
        break;
      case TFormatToken::Day:
        AppendNumber(out, aParts.Day, token.Width >= 2 ? 2 : 1);
        break;
      case TFormatToken::Month:
        AppendNumber(out, aParts.Month, token.Width >= 2 ? 2 : 1);
        break;
      case TFormatToken::Year:
        // One or two letters give the last two digits of the year, so 2005 becomes "05"; longer
        // runs give at least four digits.
        if (token.Width <= 2) {
          AppendNumber(out, aParts.Year % 100, 2);
        } else {
          AppendNumber(out, aParts.Year, 4);
        }
        break;
      case TFormatToken::Hour: {
        int hour = aParts.Hour;
        if (twelveHour) {
          // On the twelve-hour clock 0 and 12 are both written as 12, and 13 becomes 1.
          hour = hour % 12 == 0 ? 12 : hour % 12;
        }
        AppendNumber(out, hour, token.Width >= 2 ? 2 : 1);
        break;
      }
      case TFormatToken::Minute:
        AppendNumber(out, aParts.Minute, token.Width >= 2 ? 2 : 1);
        break;
      case TFormatToken::Second:
        AppendNumber(out, aParts.Second, token.Width >= 2 ? 2 : 1);
        break;
      case TFormatToken::MilliSecond:
        AppendNumber(out, aParts.MilliSecond, token.Width >= 3 ? 3 : 1);
        break;
      case TFormatToken::AmPm: {
        const bool pm = aParts.Hour >= 12;
        // The first letter of the pattern sets the case of the whole mark: "am/pm" gives "pm" and
        // "AM/PM" gives "PM".
        const bool lower = token.Text[0] == 'a';
        std::string mark = token.Width == 5 ? (pm ? "PM" : "AM") : (pm ? "P" : "A");
        if (lower) {
          for (char& c : mark) {
            c = LowerCaseAscii(c);
          }
        }
        out += mark;
        break;
      }
    }
  }
  return out;
}

// Stops after aMaxDigits even if more digits follow, which lets fields stand side by side:
// "20240315" read by "yyyymmdd" splits into 2024, 03 and 15. Without any digit it returns false
// with aValue set to 0.
bool ReadDigits(const std::string& aText, std::size_t& aPos, int aMaxDigits, int& aValue,
                int& aCount) {
  aValue = 0;
  aCount = 0;
  while (aPos < aText.size() && aCount < aMaxDigits && IsDigit(aText[aPos])) {
    aValue = aValue * 10 + (aText[aPos++] - '0');
    ++aCount;
  }
  return aCount > 0;
}

// Reads aText from aPos by aTokens into aParts; false when it does not fit.
bool ParseTokens(const std::vector<TFormatToken>& aTokens, const std::string& aText,
                 std::size_t& aPos, TDateParts& aParts) {
  // The mark is remembered and applied after the loop, since it may come before or after the hour
  // in the format.
  bool pm = false;
  bool sawAmPm = false;
  for (const auto& token : aTokens) {
    int value = 0;
    int count = 0;
    switch (token.Type) {
      case TFormatToken::Literal:
        for (char c : token.Text) {
          if (IsBlank(c)) {
            // A blank in the format stands for any run of blanks.
            if (aPos >= aText.size() || !IsBlank(aText[aPos])) {
              return false;
            }
            while (aPos < aText.size() && IsBlank(aText[aPos])) {
              ++aPos;
            }
          } else {
            // Characters other than blanks must match exactly, including their case.
            if (aPos >= aText.size() || aText[aPos] != c) {
              return false;
            }
            ++aPos;
          }
        }
        break;
      case TFormatToken::Day:
        if (!ReadDigits(aText, aPos, 2, aParts.Day, count)) {
          return false;
        }
        break;
      case TFormatToken::Month:
        if (!ReadDigits(aText, aPos, 2, aParts.Month, count)) {
          return false;
        }
        break;
      case TFormatToken::Year:
        if (!ReadDigits(aText, aPos, 4, value, count)) {
          return false;
        }
        // The digits found in the text decide this, not the width in the format, so "yyyy" also
        // accepts "24". Three or four digits are taken as the year itself.
        if (count <= 2) {
          // Two-digit years fall in the 100 years from 50 years ago.
          const int pivot = DecodeDateTime(Now()).Year - 50;
          // Places the value in the pivot's century and moves it up one if it falls before the
          // pivot. With 2024 as the current year the pivot is 1974: "74" gives 1974, while "73"
          // gives 1973 and then 2073.
          value += pivot / 100 * 100;
          if (value < pivot) {
            value += 100;
          }
        }
        aParts.Year = value;
        break;
      case TFormatToken::Hour:
        if (!ReadDigits(aText, aPos, 2, aParts.Hour, count)) {
          return false;
        }
        break;
      case TFormatToken::Minute:
        if (!ReadDigits(aText, aPos, 2, aParts.Minute, count)) {
          return false;
        }
        break;
      case TFormatToken::Second:
        if (!ReadDigits(aText, aPos, 2, aParts.Second, count)) {
          return false;
        }
        break;
      case TFormatToken::MilliSecond:
        if (!ReadDigits(aText, aPos, 3, aParts.MilliSecond, count)) {
          return false;
        }
        break;
      case TFormatToken::AmPm: {
        if (aPos >= aText.size()) {
          return false;
        }
        const char mark = LowerCaseAscii(aText[aPos]);
        if (mark != 'a' && mark != 'p') {
          return false;
        }
        ++aPos;
        // The "m" is optional whichever pattern the format uses, so "p" and "PM" are both read.
        if (aPos < aText.size() && LowerCaseAscii(aText[aPos]) == 'm') {
          ++aPos;
        }
        pm = mark == 'p';
        sawAmPm = true;
        break;
      }
    }
  }
  if (sawAmPm) {
    if (aParts.Hour < 1 || aParts.Hour > 12) {
      return false;
    }
    // Taking the hour modulo 12 first makes 12 AM hour 0 and 12 PM hour 12; 1 PM becomes 13. The
    // range check above refuses hours such as 0 or 13 beside a mark.
    aParts.Hour = aParts.Hour % 12 + (pm ? 12 : 0);
  }
  return true;
}

}  // namespace

// Reads with 32-bit limits into a 64-bit value, so the narrowing cast cannot lose anything.
bool TryStrToInt(const std::string& aText, std::int32_t& aValue) {
  std::int64_t value = 0;
  if (!ParseInteger(aText, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max(), value)) {
    return false;
  }
  aValue = static_cast<std::int32_t>(value);
  return true;
}

bool TryStrToInt64(const std::string& aText, std::int64_t& aValue) {
  return ParseInteger(aText, std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max(), aValue);
}

std::int32_t StrToInt(const std::string& aText) {
  std::int32_t value = 0;
  if (!TryStrToInt(aText, value)) {
    throw EConvertError("'" + aText + "' is not a valid integer value");
  }
  return value;
}

std::int64_t StrToInt64(const std::string& aText) {
  std::int64_t value = 0;
  if (!TryStrToInt64(aText, value)) {
    throw EConvertError("'" + aText + "' is not a valid integer value");
  }
  return value;
}

// Rounds to 15 significant digits, drops trailing zeros, then places the separator itself.
// Exponents from -5 to 14 give plain notation, others the form with "E": 1e14 is "100000000000000"
// and 1e15 is "1E15". Because of the rounding, reading the text back need not give the identical
// double.
std::string FloatToStr(double aValue, const TFormatSettings& aSettings) {
  if (std::isnan(aValue)) {
    return "NAN";
  }
  if (std::isinf(aValue)) {
    return aValue < 0 ? "-INF" : "INF";
  }
  // Covers negative zero too, which is therefore written without a sign.
  if (aValue == 0.0) {
    return "0";
  }
  // "-d.ddddddddddddddde-XXX": the 15 significant digits and the exponent.
  // to_chars, unlike printf, ignores the C library's locale.
  char buffer[40];
  // A precision of 14 counts the digits after the point; with the one before it that makes 15.
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, aValue, std::chars_format::scientific, 14);
  const std::string text(buffer, written.ptr);
  const bool negative = text[0] == '-';
  const std::size_t start = negative ? 1 : 0;
  std::string digits;
  digits += text[start];
  const std::size_t ePos = text.find('e');
  // Skips the first digit and the point, then takes everything up to the "e".
  digits += text.substr(start + 2, ePos - start - 2);
  const int exponent = std::stoi(text.substr(ePos + 1));
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
  }
  std::string out = negative ? "-" : "";
  if (exponent < -5 || exponent > 14) {
    out += digits[0];
    if (digits.size() > 1) {
      out += aSettings.DecimalSeparator;
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exponent);
  } else if (exponent >= 0) {
    // For 1234.5 the digits are "12345" and the exponent is 3, so four digits go before the
    // separator. If there are fewer digits than that, zeros fill up the integer part: 1200 has the
    // digits "12" and gets two zeros.
    const std::size_t integerDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integerDigits) {
      out += digits;
      out.append(integerDigits - digits.size(), '0');
    } else {
      out += digits.substr(0, integerDigits);
      out += aSettings.DecimalSeparator;
      out += digits.substr(integerDigits);
    }
  } else {
    out += '0';
    out += aSettings.DecimalSeparator;
    // An exponent of -1 needs no zero after the separator. For 0.00012 the exponent is -4, so
    // three zeros precede "12".
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

bool TryStrToFloat(const std::string& aText, double& aValue, const TFormatSettings& aSettings) {
  return ParseFloat(aText, aSettings.DecimalSeparator, aValue);
}

double StrToFloat(const std::string& aText, const TFormatSettings& aSettings) {
  double value = 0.0;
  if (!TryStrToFloat(aText, value, aSettings)) {
    RaiseInvalidFloat(aText);
  }
  return value;
}

// Works on the raw count of ten-thousandths, so the text is exact. A whole amount is written
// without a separator, and trailing zeros of the fraction are dropped.
std::string CurrToStr(Currency aValue, const TFormatSettings& aSettings) {
  const bool negative = aValue.fValue < 0;
  // Through unsigned so that the most negative value has a magnitude too.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(aValue.fValue)
                                           : static_cast<std::uint64_t>(aValue.fValue);
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude / 10000);
  std::uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    // Restores the leading zeros that to_string loses. Raw 120500 has the fraction 500, padded to
    // "0500" and then trimmed to "05", giving "12.05". The loop below ends because the fraction is
    // not zero.
    digits.insert(0, 4 - digits.size(), '0');
    while (digits.back() == '0') {
      digits.pop_back();
    }
    out += aSettings.DecimalSeparator;
    out += digits;
  }
  return out;
}

bool TryStrToCurr(const std::string& aText, Currency& aValue, const TFormatSettings& aSettings) {
  return ParseCurrency(aText, aSettings.DecimalSeparator, aValue);
}

Currency StrToCurr(const std::string& aText, const TFormatSettings& aSettings) {
  Currency value;
  if (!TryStrToCurr(aText, value, aSettings)) {
    RaiseInvalidFloat(aText);
  }
  return value;
}

std::string BoolToStr(bool aValue) {
  return aValue ? "True" : "False";
}

// Tries the two words, then a number, where anything other than zero is true, not-a-number
// included. Blanks around the text are accepted for the numeric form but not for the words.
bool TryStrToBool(const std::string& aText, bool& aValue, const TFormatSettings& aSettings) {
  if (SameTextAscii(aText, "true")) {
    aValue = true;
    return true;
  }
  if (SameTextAscii(aText, "false")) {
    aValue = false;
    return true;
  }
  double number = 0.0;
  if (ParseFloat(aText, aSettings.DecimalSeparator, number)) {
    aValue = number != 0.0;
    return true;
  }
  return false;
}

bool StrToBool(const std::string& aText, const TFormatSettings& aSettings) {
  bool value = false;
  if (!TryStrToBool(aText, value, aSettings)) {
    throw EConvertError("'" + aText + "' is not a valid boolean value");
  }
  return value;
}

std::string FormatDateTime(const std::string& aFormat, TDateTime aValue) {
  return FormatTokens(Tokenize(aFormat), DecodeDateTime(aValue));
}

std::string DateTimeToStr(TDateTime aValue, const TFormatSettings& aSettings) {
  const TDateParts parts = DecodeDateTime(aValue);
  std::string out = FormatTokens(Tokenize(aSettings.ShortDateFormat), parts);
  // The time is left out when the value has no fraction, that is at midnight; TryStrToDateTime
  // reads such a text back as midnight.
  if (aValue != std::trunc(aValue)) {
    out += ' ';
    out += FormatTokens(Tokenize(aSettings.LongTimeFormat), parts);
  }
  return out;
}

std::string DateToStr(TDateTime aValue, const TFormatSettings& aSettings) {
  return FormatTokens(Tokenize(aSettings.ShortDateFormat), DecodeDateTime(aValue));
}

// Reads a date by ShortDateFormat and, if text remains, a time by LongTimeFormat. Both passes fill
// the same parts and share the position, so the date has to come first.
bool TryStrToDateTime(const std::string& aText, TDateTime& aValue,
                      const TFormatSettings& aSettings) {
  const std::string text = Trim(aText);
  TDateParts parts;
  // A text without a time, or a time format without some of these fields, must leave them at zero.
  parts.Hour = parts.Minute = parts.Second = parts.MilliSecond = 0;
  std::size_t pos = 0;
  if (!ParseTokens(Tokenize(aSettings.ShortDateFormat), text, pos, parts)) {
    return false;
  }
  if (pos < text.size()) {
    // At least one blank has to separate date and time. This also catches surplus digits: in
    // "1/2/20245" a year at the end takes four digits and the "5" is refused here.
    if (!IsBlank(text[pos])) {
      return false;
    }
    while (pos < text.size() && IsBlank(text[pos])) {
      ++pos;
    }
    if (!ParseTokens(Tokenize(aSettings.LongTimeFormat), text, pos, parts) || pos != text.size()) {
      return false;
    }
  }
  // Token parsing checks digits but not ranges, so values such as month 13 or minute 75 are
  // stopped here, before encoding. Hour 24 is refused as well.
  if (!IsValidDate(parts.Year, parts.Month, parts.Day) || parts.Hour > 23 || parts.Minute > 59 ||
      parts.Second > 59 || parts.MilliSecond > 999) {
    return false;
  }
  aValue = EncodeDateTime(parts);
  return true;
}

TDateTime StrToDateTime(const std::string& aText, const TFormatSettings& aSettings) {
  TDateTime value = 0.0;
  if (!TryStrToDateTime(aText, value, aSettings)) {
    throw EConvertError("'" + aText + "' is not a valid date and time");
  }
  return value;
}

}  // namespace zorb
