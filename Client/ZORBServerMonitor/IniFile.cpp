/*
 * Keeps the file's lines in memory and answers reads from them without going back to the disk.
 * Find() locates a key for reads and writes alike, and the typed readers and writers all pass
 * through ReadString() and WriteString(). Each write changes the lines and then has Save() put the
 * whole file in place. When that fails, the lines are restored, so memory does not run ahead of
 * the file.
 */
#include "Client/ZORBServerMonitor/IniFile.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "Platform/AsciiText.h"
#include "Platform/Exceptions.h"

namespace zorb {

namespace {

std::string Trim(const std::string& aText) {
  const auto first = aText.find_first_not_of(" \t\r");
  if (first == std::string::npos) {
    return {};
  }
  const auto last = aText.find_last_not_of(" \t\r");
  return aText.substr(first, last - first + 1);
}

// The name of a "[section]" line, or false.
bool SectionName(const std::string& aLine, std::string& aName) {
  const std::string line = Trim(aLine);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') {
    return false;
  }
  aName = Trim(line.substr(1, line.size() - 2));
  return true;
}

// The key and value of a "key=value" line, or false.
bool KeyValue(const std::string& aLine, std::string& aKey, std::string& aValue) {
  // The key ends at the first "=", so a value may contain more of them.
  const auto equals = aLine.find('=');
  const std::string head = Trim(aLine);
  if (equals == std::string::npos || head.empty() || head.front() == ';' || head.front() == '#') {
    return false;
  }
  aKey = Trim(aLine.substr(0, equals));
  aValue = Trim(aLine.substr(equals + 1));
  return true;
}

}  // namespace

TIniFile::TIniFile(std::string aFileName) : fFileName(std::move(aFileName)) {
  std::ifstream in(fFileName);
  for (std::string line; std::getline(in, line);) {
    // Files with CRLF line ends are accepted, but the next Save() writes each line with a plain
    // newline.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    fLines.push_back(std::move(line));
  }
}

// The first matching key wins. aSectionEnd follows the last key seen and not the next header, so
// comments or blank lines that close a section stay below a newly added key. For a section without
// keys it is the line after the header.
int TIniFile::Find(const std::string& aSection, const std::string& aKey, int* aSectionEnd) const {
  bool inSection = false;
  int sectionEnd = -1;
  for (std::size_t i = 0; i < fLines.size(); ++i) {
    std::string name, key, value;
    if (SectionName(fLines[i], name)) {
      inSection = SameTextAscii(name, aSection);
      if (inSection) {
        sectionEnd = static_cast<int>(i) + 1;
      }
    } else if (inSection && KeyValue(fLines[i], key, value)) {
      sectionEnd = static_cast<int>(i) + 1;
      if (SameTextAscii(key, aKey)) {
        if (aSectionEnd != nullptr) {
          *aSectionEnd = sectionEnd;
        }
        return static_cast<int>(i);
      }
    }
  }
  if (aSectionEnd != nullptr) {
    *aSectionEnd = sectionEnd;
  }
  return -1;
}

bool TIniFile::ValueExists(const std::string& aSection, const std::string& aKey) const {
  return Find(aSection, aKey, nullptr) >= 0;
}

std::string TIniFile::ReadString(const std::string& aSection, const std::string& aKey,
                                 const std::string& aDefault) const {
  const int line = Find(aSection, aKey, nullptr);
  std::string key, value;
  // A key that is present with nothing after the "=" returns the empty string, not aDefault.
  if (line < 0 || !KeyValue(fLines[static_cast<std::size_t>(line)], key, value)) {
    return aDefault;
  }
  return value;
}

int TIniFile::ReadInteger(const std::string& aSection, const std::string& aKey,
                          int aDefault) const {
  const std::string text = ReadString(aSection, aKey, {});
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The whole value must be one number that fits an int. "-5" is read as -5, while "12x" stops at
  // the "x", "+5" does not parse and 99999999999 overflows, so those three give aDefault.
  if (text.empty() || error != std::errc() || stop != end) {
    return aDefault;
  }
  return value;
}

// Words such as "true" are not numbers and therefore give aDefault.
bool TIniFile::ReadBool(const std::string& aSection, const std::string& aKey, bool aDefault) const {
  return ReadInteger(aSection, aKey, aDefault ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& aSection, const std::string& aKey,
                           const std::string& aValue) {
  // Copied before any change so that the catch block can undo the edit if saving fails.
  std::vector<std::string> before = fLines;
  int sectionEnd = -1;
  const int line = Find(aSection, aKey, &sectionEnd);
  const std::string text = aKey + "=" + aValue;
  if (line >= 0) {
    // The key keeps the spelling it has in the file.
    std::string key, value;
    KeyValue(fLines[static_cast<std::size_t>(line)], key, value);
    // The line is rebuilt without blanks around the "=": writing 6 to "port" turns "Port = 5" into
    // "Port=6".
    fLines[static_cast<std::size_t>(line)] = key + "=" + aValue;
  } else if (sectionEnd >= 0) {
    fLines.insert(fLines.begin() + sectionEnd, text);
  } else {
    // Separates the new section from the text above, without doubling a blank line that is already
    // there.
    if (!fLines.empty() && !Trim(fLines.back()).empty()) {
      fLines.emplace_back();
    }
    fLines.push_back("[" + aSection + "]");
    fLines.push_back(text);
  }
  try {
    Save();
  } catch (...) {
    fLines = std::move(before);
    throw;
  }
}

void TIniFile::WriteInteger(const std::string& aSection, const std::string& aKey, int aValue) {
  WriteString(aSection, aKey, std::to_string(aValue));
}

void TIniFile::WriteBool(const std::string& aSection, const std::string& aKey, bool aValue) {
  WriteString(aSection, aKey, aValue ? "1" : "0");
}

void TIniFile::Save() const {
  // The temporary file lies beside the target because rename() replaces a file in one step only
  // within a single file system.
  const std::string temporary = fFileName + ".tmp";
  // Removes the partial file and always throws, so no statement after a call to it runs. The error
  // code comes in by value because std::remove() may change errno.
  auto fail = [&](int aError) {
    std::remove(temporary.c_str());
    throw Exception("Cannot write the file \"" + fFileName + "\": " + std::strerror(aError));
  };
  std::FILE* out = std::fopen(temporary.c_str(), "w");
  if (out == nullptr) {
    fail(errno);
  }
  for (const std::string& line : fLines) {
    if (std::fputs(line.c_str(), out) < 0 || std::fputc('\n', out) == EOF) {
      // Saved before fclose(), which can overwrite errno.
      const int error = errno;
      std::fclose(out);
      fail(error);
    }
  }
  // Buffered output may reach the disk only here, so a full disk can first show up as a failed
  // close. The old file is replaced only after this has succeeded.
  if (std::fclose(out) != 0) {
    fail(errno);
  }
  if (std::rename(temporary.c_str(), fFileName.c_str()) != 0) {
    fail(errno);
  }
}

}  // namespace zorb
