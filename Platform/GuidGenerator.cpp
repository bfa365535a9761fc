#include "Platform/GuidGenerator.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "Platform/Exceptions.h"

namespace zorb {

namespace {

// Every object construction asks for a GUID, so bytes come from the kernel's
// generator in blocks rather than one system call per GUID.
constexpr std::size_t kGuidsPerBlock = 256;

// A forked child must not hand out the GUIDs its parent's pool still holds.
std::atomic<unsigned> gForkGeneration{0};

void OnFork() {
  ++gForkGeneration;
}

struct TRandomPool {
  unsigned char Bytes[kGuidsPerBlock * 16];
  std::size_t Next = kGuidsPerBlock;
  unsigned Generation = 0;

  const unsigned char* Take() {
    const unsigned generation = gForkGeneration.load(std::memory_order_relaxed);
    if (Next == kGuidsPerBlock || Generation != generation) {
      Fill();
      Next = 0;
      Generation = generation;
    }
    return Bytes + 16 * Next++;
  }

  void Fill() {
    static const bool registered = pthread_atfork(nullptr, nullptr, &OnFork) == 0;
    (void)registered;
    std::size_t filled = 0;
    while (filled < sizeof Bytes) {
      const ssize_t got = getrandom(Bytes + filled, sizeof Bytes - filled, 0);
      if (got < 0) {
        if (errno == EINTR)
          continue;
        RaiseLastOSError(errno, "getrandom");
      }
      filled += static_cast<std::size_t>(got);
    }
  }
};

}  // namespace

TGUID CreateGUID() {
  thread_local TRandomPool pool;
  unsigned char bytes[16];
  std::memcpy(bytes, pool.Take(), sizeof bytes);
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // The bytes are in RFC 4122 big-endian order; the first three fields become
  // numbers so the text form shows the same digits.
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
