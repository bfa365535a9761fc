// Reading the one text parameter of a pragma command: its pieces and integer
// keys (field names are checked with IsSqlIdentifier, Platform/SqlIdentifier).
// Nothing here touches a database.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorb {

// The pieces of aText between every aSeparator; empty pieces count, so "a..b"
// gives three pieces and "" gives one empty piece.
std::vector<std::string> SplitPieces(std::string_view aText, char aSeparator);

// The decimal text of an integer: an optional sign and digits, nothing else
// (no blanks, no hexadecimal), within 64 bits. False for anything else.
bool TryDecimalToInt64(std::string_view aText, std::int64_t& aValue);
// The same; raises EConvertError "'<text>' is not a valid integer value".
std::int64_t DecimalToInt64(std::string_view aText);

}  // namespace zorb
