#include "Platform/FormatSettings.h"

#include <langinfo.h>
#include <locale.h>

namespace zorb {

namespace {

// Letters with a meaning in our formats must be quoted when the locale writes them.
bool IsFormatLetter(char aChar) {
  switch (aChar | 0x20) {
    case 'a':
    case 'c':
    case 'd':
    case 'e':
    case 'h':
    case 'm':
    case 'n':
    case 'p':
    case 's':
    case 't':
    case 'y':
    case 'z':
      return true;
    default:
      return false;
  }
}

void AppendLiteral(std::string& aOut, char aChar) {
  if (aChar == '"' || aChar == '\'' || IsFormatLetter(aChar)) {
    aOut += aChar == '"' ? '\'' : '"';
    aOut += aChar;
    aOut += aChar == '"' ? '\'' : '"';
  } else {
    aOut += aChar;
  }
}

std::string LanginfoText(locale_t aLocale, nl_item aItem) {
  if (aLocale == static_cast<locale_t>(0)) {
    return nl_langinfo(aItem);
  }
  return nl_langinfo_l(aItem, aLocale);
}

}  // namespace

std::string FormatFromStrftime(const std::string& aPattern, bool aWidenYear) {
  std::string out;
  for (std::size_t i = 0; i < aPattern.size(); ++i) {
    if (aPattern[i] != '%' || i + 1 >= aPattern.size()) {
      AppendLiteral(out, aPattern[i]);
      continue;
    }
    char conversion = aPattern[++i];
    // Flags and the E/O modifiers change nothing for our purposes.
    while ((conversion == 'E' || conversion == 'O' || conversion == '-' || conversion == '_' ||
            conversion == '0' || conversion == '^' || conversion == '#') &&
           i + 1 < aPattern.size()) {
      conversion = aPattern[++i];
    }
    switch (conversion) {
      case 'd':
        out += "dd";
        break;
      case 'e':
        out += "d";
        break;
      case 'm':
        out += "mm";
        break;
      case 'y':
        out += aWidenYear ? "yyyy" : "yy";
        break;
      case 'Y':
      case 'G':
        out += "yyyy";
        break;
      case 'H':
        out += "hh";
        break;
      case 'k':
        out += "h";
        break;
      case 'I':
        out += "hh";
        break;
      case 'l':
        out += "h";
        break;
      case 'M':
        out += "nn";
        break;
      case 'S':
        out += "ss";
        break;
      case 'p':
      case 'P':
        out += "AM/PM";
        break;
      case 'D':
        out += aWidenYear ? "mm/dd/yyyy" : "mm/dd/yy";
        break;
      case 'F':
        out += "yyyy-mm-dd";
        break;
      case 'T':
        out += "hh:nn:ss";
        break;
      case 'R':
        out += "hh:nn";
        break;
      case 'r':
        out += "hh:nn:ss AM/PM";
        break;
      case 'n':
      case 't':
        out += ' ';
        break;
      case '%':
        out += '%';
        break;
      default:
        // Names of days and months, time zones and the like have no place in
        // a text that must parse back; they are left out.
        break;
    }
  }
  return out;
}

TFormatSettings LocaleFormatSettings(const std::string& aLocaleName) {
  TFormatSettings settings;
  locale_t locale =
      newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, aLocaleName.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) {
    locale = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, "C", static_cast<locale_t>(0));
  }
  const std::string radix = LanginfoText(locale, RADIXCHAR);
  std::string dateFormat = LanginfoText(locale, D_FMT);
  std::string timeFormat = LanginfoText(locale, T_FMT);
  if (timeFormat.empty()) {
    timeFormat = LanginfoText(locale, T_FMT_AMPM);
  }
  if (locale != static_cast<locale_t>(0)) {
    freelocale(locale);
  }
  if (!radix.empty()) {
    settings.DecimalSeparator = radix;
  }
  const std::string date = FormatFromStrftime(dateFormat, true);
  const std::string time = FormatFromStrftime(timeFormat, true);
  if (date.find('d') != std::string::npos && date.find('m') != std::string::npos &&
      date.find('y') != std::string::npos) {
    settings.ShortDateFormat = date;
  }
  if (time.find('h') != std::string::npos) {
    settings.LongTimeFormat = time;
  }
  return settings;
}

TFormatSettings& FormatSettings() {
  static TFormatSettings settings = LocaleFormatSettings("");
  return settings;
}

}  // namespace zorb
