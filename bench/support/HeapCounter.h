// Live heap bytes and blocks held through operator new, counted by the
// replacements of the global operator new and delete in HeapCounter.cpp.
#pragma once

namespace zorb::bench {

struct THeapCount {
  long long Bytes;   // usable bytes of the live blocks
  long long Blocks;  // live blocks
};

THeapCount HeapCount();

}  // namespace zorb::bench
