// The text of zorbdb.conf as lines, so that a value can be changed and the
// file written back with its comments, blank lines, order and the keys nobody
// changed as they were.
//
// Lines are "[section]", "key = value", blank, or comments beginning with "#"
// or ";"; names compare exactly. A value runs to the end of its line, blanks
// around it removed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zorb {

class TConfigDocument {
 public:
  explicit TConfigDocument(const std::string& aText = {});

  // The value of aKey in aSection; none when the key is not there.
  std::optional<std::string> Value(const std::string& aSection, const std::string& aKey) const;
  // Changes the key's line (keeping how it is written up to the "="), or adds
  // "key = value" after the section's last key, or the section at the end.
  // Setting the value a key has changes nothing.
  void SetValue(const std::string& aSection, const std::string& aKey, const std::string& aValue);

  // The lines, each ended by a newline.
  std::string Text() const;

 private:
  // The index of the key's line, or -1; aInsertAt gets where a new key of the
  // section goes (-1 when the section is missing).
  int Find(const std::string& aSection, const std::string& aKey, int* aInsertAt) const;

  std::vector<std::string> fLines;
};

}  // namespace zorb
