// The single-byte ANSI code page: Windows-1252, with its five unassigned bytes
// mapped to U+0081, U+008D, U+008F, U+0090 and U+009D so that every byte value
// survives the round trip through text.
#pragma once

#include <string>

namespace zorb {

// UTF-8 text to one byte per UTF-16 code unit; a code unit the code page
// lacks becomes "?" (so two for a character outside the Basic Multilingual Plane).
std::string Utf8ToAnsi(const std::string& aText);
// One character per byte, as UTF-8.
std::string AnsiToUtf8(const std::string& aBytes);

}  // namespace zorb
