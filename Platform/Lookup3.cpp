/*
 * Turns a run of bytes into a 32-bit hash, keeping no state between calls. hashlittle seeds three
 * words from the length and the initial value, adds 12 bytes per round and stirs them with Mix,
 * then adds the last 1 to 12 bytes and lets Final spread them into c, the result. A changed
 * rotation or step order gives other hashes for the same bytes.
 */
#include "Platform/Lookup3.h"

namespace zorb {

namespace {

// aK must stay within 1 to 31: at 0 the right shift would be by 32, which is undefined for a
// 32-bit value.
constexpr std::uint32_t Rot(std::uint32_t aX, int aK) {
  return (aX << aK) | (aX >> (32 - aK));
}

inline void Mix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
  a -= c;
  a ^= Rot(c, 4);
  c += b;
  b -= a;
  b ^= Rot(a, 6);
  a += c;
  c -= b;
  c ^= Rot(b, 8);
  b += a;
  a -= c;
  a ^= Rot(c, 16);
  c += b;
  b -= a;
  b ^= Rot(a, 19);
  a += c;
  c -= b;
  c ^= Rot(b, 4);
  b += a;
}

inline void Final(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
  c ^= b;
  c -= Rot(b, 14);
  a ^= c;
  a -= Rot(c, 11);
  b ^= a;
  b -= Rot(a, 25);
  c ^= b;
  c -= Rot(b, 16);
  a ^= c;
  a -= Rot(c, 4);
  b ^= a;
  b -= Rot(a, 14);
  c ^= b;
  c -= Rot(b, 24);
}

// Byte-wise assembly gives the little-endian result on every host and
// compiles to one load where unaligned reads are allowed.
inline std::uint32_t Word(const std::uint8_t* aBytes) {
  return static_cast<std::uint32_t>(aBytes[0]) | static_cast<std::uint32_t>(aBytes[1]) << 8 |
         static_cast<std::uint32_t>(aBytes[2]) << 16 | static_cast<std::uint32_t>(aBytes[3]) << 24;
}

}  // namespace

std::uint32_t hashlittle(const void* aKey, std::size_t aLength, std::uint32_t aInitVal) {
  std::uint32_t a, b, c;
  a = b = c = 0xdeadbeefu + static_cast<std::uint32_t>(aLength) + aInitVal;
  const auto* k = static_cast<const std::uint8_t*>(aKey);
  // The test is > and not >=, so a last full block of 12 bytes goes through the switch and Final.
  // A 24-byte key takes one round here and leaves 12.
  while (aLength > 12) {
    a += Word(k);
    b += Word(k + 4);
    c += Word(k + 8);
    Mix(a, b, c);
    aLength -= 12;
    k += 12;
  }
  // Each case adds its highest byte and falls to the next: with 6 bytes left, k[5] and k[4] go
  // into b, then k[3] to k[0] into a.
  switch (aLength) {
    case 12:
      c += static_cast<std::uint32_t>(k[11]) << 24;
      [[fallthrough]];
    case 11:
      c += static_cast<std::uint32_t>(k[10]) << 16;
      [[fallthrough]];
    case 10:
      c += static_cast<std::uint32_t>(k[9]) << 8;
      [[fallthrough]];
    case 9:
      c += k[8];
      [[fallthrough]];
    case 8:
      b += static_cast<std::uint32_t>(k[7]) << 24;
      [[fallthrough]];
    case 7:
      b += static_cast<std::uint32_t>(k[6]) << 16;
      [[fallthrough]];
    case 6:
      b += static_cast<std::uint32_t>(k[5]) << 8;
      [[fallthrough]];
    case 5:
      b += k[4];
      [[fallthrough]];
    case 4:
      a += static_cast<std::uint32_t>(k[3]) << 24;
      [[fallthrough]];
    case 3:
      a += static_cast<std::uint32_t>(k[2]) << 16;
      [[fallthrough]];
    case 2:
      a += static_cast<std::uint32_t>(k[1]) << 8;
      [[fallthrough]];
    case 1:
      a += k[0];
      break;
    // Reached only when the key was empty, since the loop leaves at least one byte of a longer
    // one; aKey is not read then.
    case 0:
      // Zero remaining bytes need no final mixing.
      return c;
  }
  Final(a, b, c);
  return c;
}

}  // namespace zorb
