// AVX2 rows of the percentage mix (s f + d g) / 128, f + g = 128, for the kernel sets that have
// it; where the set in use lacks it each row does nothing and gives 0, and the caller's own rows
// take the pixels. Each row does as many pixels as whole vectors hold and gives that count; it
// reads and writes nothing past the row's last pixel.
#pragma once

#include <cstdint>

// 16-bit pixels, sixteen at a time: each channel (mask in every 16-bit lane, shift to bit 0)
// moved down to bit 0 of its lane, mixed with an unsigned saturating 16-bit sum, moved back and
// masked.
struct PercentLanes16 {
  uint16_t masks[3];
  int shifts[3];
};
int PercentRow16Avx2(uint16_t* d, const uint16_t* s, int n, const PercentLanes16& lanes, uint32_t f,
                     uint32_t g);
// The same with the mix written to out instead of d (out may be d; otherwise neither overlaps it).
int PercentRow16Avx2From(uint16_t* out, const uint16_t* d, const uint16_t* s, int n,
                         const PercentLanes16& lanes, uint32_t f, uint32_t g);

// Pixels of 3 or 4 bytes whose channels are whole bytes, every byte mixed on its own; the bytes
// outside keep (a 32-bit pixel's mask, 0xFFFFFFFF at 24 bits) come out 0.
int PercentBytesAvx2(uint8_t* d, const uint8_t* s, int n, int bytes, uint32_t keep, uint32_t f,
                     uint32_t g);
