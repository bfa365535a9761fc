// An INI file that writes every value through to the file at once, keeping the
// order of its sections and keys: a changed key keeps its line, a new key goes
// to the end of its section, a new section to the end of the file. Section and
// key names compare without regard to ASCII case. Booleans are stored as 1 and
// 0, integers in decimal.
#pragma once

#include <string>
#include <vector>

namespace zorb {

class TIniFile {
 public:
  // Reads aFileName if it exists; a missing file is an empty one.
  explicit TIniFile(std::string aFileName);

  const std::string& FileName() const { return fFileName; }

  bool ValueExists(const std::string& aSection, const std::string& aKey) const;
  std::string ReadString(const std::string& aSection, const std::string& aKey,
                         const std::string& aDefault) const;
  // aDefault when the key is missing or not a decimal integer.
  int ReadInteger(const std::string& aSection, const std::string& aKey, int aDefault) const;
  // A number other than 0 is true.
  bool ReadBool(const std::string& aSection, const std::string& aKey, bool aDefault) const;

  // Each write rewrites the file (through a temporary file in the same folder,
  // so that a failed write leaves the old file whole) and raises Exception with
  // the file name and the system's reason when it cannot.
  void WriteString(const std::string& aSection, const std::string& aKey, const std::string& aValue);
  void WriteInteger(const std::string& aSection, const std::string& aKey, int aValue);
  void WriteBool(const std::string& aSection, const std::string& aKey, bool aValue);

 private:
  // The line index of aKey in aSection, or -1; aSectionEnd gets the index after
  // the section's last key (-1 when the section is missing).
  int Find(const std::string& aSection, const std::string& aKey, int* aSectionEnd) const;
  void Save() const;

  std::string fFileName;
  std::vector<std::string> fLines;
};

}  // namespace zorb
