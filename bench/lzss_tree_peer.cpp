// The benchmark's textbook tree encoder, out of line in a file of its own, at a fixed place
// among the 64-byte lines of code. Inlined into the benchmark, its time moved by up to a third
// with where its loops fell among those lines, which moved with the size of any code before it;
// here its placement is fixed by its own code alone. Of its bodies starting 0, 16, 32 and 48
// bytes into a line, the one at 0 was the slowest and those at 16 and 48 the fastest: its body
// starts 32 bytes in, between them (the padding runs once a call).
#include <cstddef>
#include <cstdint>

#include "../tests/support/lzss_tree_model.h"

[[gnu::noinline, gnu::aligned(64)]] size_t TreeEncodePeer(const uint8_t* in, size_t size,
                                                          uint8_t* out) {
  asm volatile(".skip 32, 0x90");
  return TreeEncodeModel(in, size, true, out);
}
