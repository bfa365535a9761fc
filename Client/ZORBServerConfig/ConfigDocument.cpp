/*
 * Holds the configuration text as a list of raw lines and works out what a line means only while
 * searching. Find() is the shared walk: it tracks the current section, and both Value() and
 * SetValue() start from the index it returns. Changes replace one line or add new ones in memory.
 * Text() joins the lines again, and writing them to disk is left to the caller.
 */
#include "Client/ZORBServerConfig/ConfigDocument.h"

#include <sstream>

namespace zorb {

namespace {

std::string Trim(const std::string& aText) {
  const auto first = aText.find_first_not_of(" \t\r");
  if (first == std::string::npos) {
    return {};
  }
  return aText.substr(first, aText.find_last_not_of(" \t\r") - first + 1);
}

bool IsComment(const std::string& aTrimmed) {
  return aTrimmed.empty() || aTrimmed.front() == '#' || aTrimmed.front() == ';';
}

// The section a "[name]" line opens.
bool SectionOf(const std::string& aLine, std::string& aName) {
  const std::string line = Trim(aLine);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') {
    return false;
  }
  aName = Trim(line.substr(1, line.size() - 2));
  return true;
}

// The split is at the first "=", so "a = b=c" gives the key "a" and the value "b=c".
bool KeyOf(const std::string& aLine, std::string& aKey, std::string& aValue) {
  const std::string line = Trim(aLine);
  const auto equals = aLine.find('=');
  if (IsComment(line) || equals == std::string::npos) {
    return false;
  }
  aKey = Trim(aLine.substr(0, equals));
  aValue = Trim(aLine.substr(equals + 1));
  return true;
}

}  // namespace

// getline drops the line ends, so a last line that had none gains one in Text().
TConfigDocument::TConfigDocument(const std::string& aText) {
  std::istringstream text(aText);
  for (std::string line; std::getline(text, line);) {
    fLines.push_back(line);
  }
}

// The first match wins. aInsertAt is written only when the search fails: with the section's header
// at index 0 and its keys at 1 and 2, a missing key gives 3. If the section occurs twice, the
// later one sets the place.
int TConfigDocument::Find(const std::string& aSection, const std::string& aKey,
                          int* aInsertAt) const {
  std::string current;
  int insertAt = -1;
  for (std::size_t i = 0; i < fLines.size(); ++i) {
    std::string name, key, value;
    if (SectionOf(fLines[i], name)) {
      current = name;
      if (current == aSection) {
        insertAt = static_cast<int>(i) + 1;
      }
    } else if (current == aSection && KeyOf(fLines[i], key, value)) {
      insertAt = static_cast<int>(i) + 1;
      if (key == aKey) {
        return static_cast<int>(i);
      }
    }
  }
  if (aInsertAt != nullptr) {
    *aInsertAt = insertAt;
  }
  return -1;
}

std::optional<std::string> TConfigDocument::Value(const std::string& aSection,
                                                  const std::string& aKey) const {
  const int line = Find(aSection, aKey, nullptr);
  if (line < 0) {
    return std::nullopt;
  }
  std::string key, value;
  KeyOf(fLines[static_cast<std::size_t>(line)], key, value);
  return value;
}

void TConfigDocument::SetValue(const std::string& aSection, const std::string& aKey,
                               const std::string& aValue) {
  int insertAt = -1;
  const int line = Find(aSection, aKey, &insertAt);
  if (line >= 0) {
    std::string& text = fLines[static_cast<std::size_t>(line)];
    if (Value(aSection, aKey) != aValue) {
      // Everything up to and including the "=" is kept and the rest replaced: "keep=7" set to 9
      // becomes "keep= 9".
      const std::string head = text.substr(0, text.find('=') + 1);
      text = aValue.empty() ? head : head + " " + aValue;
    }
    return;
  }
  const std::string added = aKey + " = " + aValue;
  if (insertAt < 0) {
    // A blank line sets the new section apart, unless the document is empty or already ends in a
    // blank line.
    if (!fLines.empty() && !Trim(fLines.back()).empty()) {
      fLines.emplace_back();
    }
    fLines.push_back("[" + aSection + "]");
    fLines.push_back(added);
    return;
  }
  fLines.insert(fLines.begin() + insertAt, added);
}

std::string TConfigDocument::Text() const {
  std::string text;
  for (const std::string& line : fLines) {
    text += line + '\n';
  }
  return text;
}

}  // namespace zorb
