// Standard Base64 (RFC 4648 alphabet with "=" padding), in the line form of
// MIME: a CR LF after the 76 characters of every complete run of 57 input bytes.
#pragma once

#include <string>

namespace zorb {

std::string Base64Encode(const std::string& aBytes);
// Characters outside the alphabet (line breaks among them) are skipped.
std::string Base64Decode(const std::string& aText);

}  // namespace zorb
