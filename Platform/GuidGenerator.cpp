#include "Platform/GuidGenerator.h"

#include <uuid/uuid.h>

namespace zorb {

TGUID CreateGUID() {
  uuid_t bytes;
  uuid_generate_random(bytes);
  // libuuid gives the RFC 4122 big-endian byte order; the first three fields
  // become numbers so the text form shows the same digits.
  TGUID guid;
  guid.D1 = static_cast<std::uint32_t>(bytes[0]) << 24 |
            static_cast<std::uint32_t>(bytes[1]) << 16 | static_cast<std::uint32_t>(bytes[2]) << 8 |
            bytes[3];
  guid.D2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  guid.D3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) {
    guid.D4[i] = bytes[8 + i];
  }
  return guid;
}

}  // namespace zorb
