#include "Platform/FormatSettings.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <vector>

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

// A strftime pattern taken apart: format letters for what our formats can
// write, the literal text between, and the conversions left out.
struct TPiece {
  enum Kind { Field, Literal, Dropped };
  Kind Type;
  std::string Text;  // the format letters of a field, the raw text of a literal
};

struct TTranslation {
  std::vector<TPiece> Pieces;
  bool HasDay = false;
  bool HasMonth = false;
  bool HasYear = false;
  bool HasHour = false;
  bool HasMinute = false;
  bool HasSecond = false;
};

bool IsFormatBlank(char aChar) {
  return aChar == ' ' || aChar == '\t';
}

// What joins a left-out field to its neighbour: blanks and punctuation.
bool IsSeparator(char aChar) {
  return IsFormatBlank(aChar) || std::strchr(",;.:-/", aChar) != nullptr;
}

void AddLiteral(TTranslation& aOut, const std::string& aText) {
  if (!aOut.Pieces.empty() && aOut.Pieces.back().Type == TPiece::Literal) {
    aOut.Pieces.back().Text += aText;
  } else {
    aOut.Pieces.push_back({TPiece::Literal, aText});
  }
}

void AddField(TTranslation& aOut, const std::string& aLetters) {
  aOut.Pieces.push_back({TPiece::Field, aLetters});
}

TTranslation Translate(const std::string& aPattern, bool aWidenYear) {
  TTranslation out;
  const std::string year = aWidenYear ? "yyyy" : "yy";
  for (std::size_t i = 0; i < aPattern.size(); ++i) {
    if (aPattern[i] != '%' || i + 1 >= aPattern.size()) {
      AddLiteral(out, std::string(1, aPattern[i]));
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
        AddField(out, "dd");
        out.HasDay = true;
        break;
      case 'e':
        AddField(out, "d");
        out.HasDay = true;
        break;
      case 'm':
        AddField(out, "mm");
        out.HasMonth = true;
        break;
      case 'y':
        AddField(out, year);
        out.HasYear = true;
        break;
      case 'Y':
      case 'G':
        AddField(out, "yyyy");
        out.HasYear = true;
        break;
      case 'H':
      case 'I':
        AddField(out, "hh");
        out.HasHour = true;
        break;
      case 'k':
      case 'l':
        AddField(out, "h");
        out.HasHour = true;
        break;
      case 'M':
        AddField(out, "nn");
        out.HasMinute = true;
        break;
      case 'S':
        AddField(out, "ss");
        out.HasSecond = true;
        break;
      case 'p':
      case 'P':
        AddField(out, "AM/PM");
        break;
      case 'D':
        AddField(out, "mm/dd/" + year);
        out.HasDay = out.HasMonth = out.HasYear = true;
        break;
      case 'F':
        AddField(out, "yyyy-mm-dd");
        out.HasDay = out.HasMonth = out.HasYear = true;
        break;
      case 'T':
        AddField(out, "hh:nn:ss");
        out.HasHour = out.HasMinute = out.HasSecond = true;
        break;
      case 'R':
        AddField(out, "hh:nn");
        out.HasHour = out.HasMinute = true;
        break;
      case 'r':
        AddField(out, "hh:nn:ss AM/PM");
        out.HasHour = out.HasMinute = out.HasSecond = true;
        break;
      case 'n':
      case 't':
        AddLiteral(out, " ");
        break;
      case '%':
        AddLiteral(out, "%");
        break;
      default:
        // Names of days and months, time zones and the like have no place in
        // a text that must parse back; they are left out.
        out.Pieces.push_back({TPiece::Dropped, {}});
        break;
    }
  }
  return out;
}

// Takes out the left-out fields together with the separator that tied each to
// the rest ("%d.%m.%Y %A", "%A, %d.%m.%Y", "%T %Z" lose ", " or " " with the
// field), so that no blank is left at either end or doubled in the middle:
// the reader takes a blank for any run of blanks and the text is trimmed
// before it is read, so such blanks would never read back.
std::vector<TPiece> WithoutDroppedFields(const std::vector<TPiece>& aPieces) {
  std::vector<TPiece> pieces;
  bool fieldBefore = false;
  bool stripLeading = false;  // a field was dropped before any field was written
  for (const TPiece& piece : aPieces) {
    switch (piece.Type) {
      case TPiece::Dropped:
        if (fieldBefore) {
          if (!pieces.empty() && pieces.back().Type == TPiece::Literal) {
            std::string& text = pieces.back().Text;
            while (!text.empty() && IsSeparator(text.back())) {
              text.pop_back();
            }
          }
        } else {
          stripLeading = true;
        }
        break;
      case TPiece::Literal: {
        std::string text = piece.Text;
        if (stripLeading) {
          std::size_t first = 0;
          while (first < text.size() && IsSeparator(text[first])) {
            ++first;
          }
          text.erase(0, first);
        }
        if (!pieces.empty() && pieces.back().Type == TPiece::Literal) {
          pieces.back().Text += text;
        } else {
          pieces.push_back({TPiece::Literal, text});
        }
        break;
      }
      case TPiece::Field:
        pieces.push_back(piece);
        fieldBefore = true;
        stripLeading = false;
        break;
    }
  }
  // One blank for every run of blanks, none at the ends.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].Type != TPiece::Literal) {
      continue;
    }
    std::string text;
    for (const char c : pieces[i].Text) {
      if (!IsFormatBlank(c)) {
        text += c;
      } else if (text.empty() ? i > 0 : !IsFormatBlank(text.back())) {
        text += ' ';
      }
    }
    if (i + 1 == pieces.size()) {
      while (!text.empty() && IsFormatBlank(text.back())) {
        text.pop_back();
      }
    }
    pieces[i].Text = text;
  }
  return pieces;
}

// Seconds right after the minutes, joined as the minutes are joined to the
// hours ("kl. %H.%M" gives "kl. hh.nn.ss"), for a time format without them.
std::vector<TPiece> WithSeconds(std::vector<TPiece> aPieces) {
  for (std::size_t i = aPieces.size(); i-- > 0;) {
    TPiece& piece = aPieces[i];
    if (piece.Type != TPiece::Field || piece.Text.size() < 2 ||
        piece.Text.compare(piece.Text.size() - 2, 2, "nn") != 0) {
      continue;
    }
    std::string separator = ":";
    if (piece.Text.size() > 2) {
      separator = piece.Text.substr(piece.Text.size() - 3, 1);  // "hh:nn"
    } else if (i > 0 && aPieces[i - 1].Type == TPiece::Literal &&
               (aPieces[i - 1].Text == "." || aPieces[i - 1].Text == ":")) {
      separator = aPieces[i - 1].Text;
    }
    piece.Text += separator + "ss";
    break;
  }
  return aPieces;
}

std::string Render(const std::vector<TPiece>& aPieces) {
  std::string out;
  for (const TPiece& piece : aPieces) {
    if (piece.Type == TPiece::Field) {
      out += piece.Text;
    } else {
      for (const char c : piece.Text) {
        AppendLiteral(out, c);
      }
    }
  }
  return out;
}

}  // namespace

std::string FormatFromStrftime(const std::string& aPattern, bool aWidenYear) {
  return Render(WithoutDroppedFields(Translate(aPattern, aWidenYear).Pieces));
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
  // A date format that names the month instead of numbering it (or lacks a
  // field) keeps the fixed form; so does a time format without hours and
  // minutes. One without seconds gets them, or they would not read back.
  const TTranslation date = Translate(dateFormat, true);
  if (date.HasDay && date.HasMonth && date.HasYear) {
    settings.ShortDateFormat = Render(WithoutDroppedFields(date.Pieces));
  }
  const TTranslation time = Translate(timeFormat, true);
  if (time.HasHour && time.HasMinute) {
    const std::vector<TPiece> pieces = WithoutDroppedFields(time.Pieces);
    settings.LongTimeFormat = Render(time.HasSecond ? pieces : WithSeconds(pieces));
  }
  return settings;
}

TFormatSettings& FormatSettings() {
  static TFormatSettings settings = LocaleFormatSettings("");
  return settings;
}

}  // namespace zorb
