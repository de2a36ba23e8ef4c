// The plain LZSS decoder through the 4096-byte ring, byte at a time: the model that the fast
// decoder must match on every token stream, well-formed or not, for every capacity. Takes a
// descrambled container; nothing at or past its last byte is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> RingDecodeModel(const uint8_t* c, size_t size, size_t capacity) {
  std::vector<uint8_t> out;
  if (size < 7) return out;
  uint8_t ring[4096] = {};
  unsigned r = 4078;
  size_t ip = 4;
  const size_t last = size - 1;
  unsigned flags = 0;
  for (;;) {
    flags >>= 1;
    if ((flags & 0x100) == 0) {
      if (ip >= last) break;
      flags = c[ip++] | 0xFF00u;
    }
    if (flags & 1) {
      if (ip >= last || out.size() >= capacity) break;
      out.push_back(ring[r] = c[ip++]);
      r = (r + 1) & 0xFFF;
    } else {
      if (ip + 1 >= last || out.size() >= capacity) break;
      const unsigned pos = c[ip] | ((c[ip + 1] & 0xF0) << 4);
      const unsigned len = (c[ip + 1] & 0x0F) + 3;
      ip += 2;
      for (unsigned k = 0; k < len && out.size() < capacity; k++) {
        const uint8_t b = ring[(pos + k) & 0xFFF];
        out.push_back(ring[r] = b);
        r = (r + 1) & 0xFFF;
      }
    }
  }
  return out;
}
