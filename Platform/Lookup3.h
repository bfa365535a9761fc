// Bob Jenkins' lookup3 hash (hashlittle), the hash of stored property values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorb {

// Hashes aLength bytes at aKey, read as little-endian 32-bit words.
std::uint32_t hashlittle(const void* aKey, std::size_t aLength, std::uint32_t aInitVal);

}  // namespace zorb
