// Conversion between UTF-8 text and UTF-16 code units, for the algorithms that
// are defined on UTF-16 (text hash, code-unit ordering).
#pragma once

#include <string>
#include <string_view>

namespace zorb {

// Malformed UTF-8 sequences become U+FFFD, one per offending byte.
std::u16string Utf8ToUtf16(std::string_view aText);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view aText);

}  // namespace zorb
