// The textbook LZSS encoder: 256 binary search trees over the 4096-byte ring (18-byte matches,
// threshold 2), byte-wise key comparisons over int links, flag groups written as they fill.
// It is the model the engine's encoder must equal byte for byte (reading all but the last
// input byte, as the engine's does) and the speed peer of the benchmark (reading every byte).
// Writes the bare token stream, unscrambled and without a size word, to out, which must hold
// LzssWorstCaseSize(size) bytes; returns its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline size_t TreeEncodeModel(const uint8_t* in, size_t size, bool read_last_byte, uint8_t* out) {
  constexpr int N = 4096, F = 18, THRESHOLD = 2, NIL = N;
  static uint8_t ring[N + F - 1];
  static int lson[N + 1], rson[N + 257], dad[N + 1];
  int match_position = 0, match_length = 0;

  auto insert = [&](int r) {
    int cmp = 1, p = N + 1 + ring[r];
    rson[r] = lson[r] = NIL;
    match_length = 0;
    for (;;) {
      int& child = cmp >= 0 ? rson[p] : lson[p];
      if (child == NIL) {
        child = r;
        dad[r] = p;
        return;
      }
      p = child;
      int i = 1;
      for (; i < F; i++)
        if ((cmp = ring[r + i] - ring[p + i]) != 0) break;
      if (i > match_length) {
        match_position = p;
        if ((match_length = i) >= F) break;
      }
    }
    dad[r] = dad[p];
    lson[r] = lson[p];
    rson[r] = rson[p];
    dad[lson[p]] = dad[rson[p]] = r;
    (rson[dad[p]] == p ? rson[dad[p]] : lson[dad[p]]) = r;
    dad[p] = NIL;
  };
  auto remove = [&](int p) {
    if (dad[p] == NIL) return;
    int q;
    if (rson[p] == NIL) {
      q = lson[p];
    } else if (lson[p] == NIL) {
      q = rson[p];
    } else {
      q = lson[p];
      if (rson[q] != NIL) {
        while (rson[q] != NIL) q = rson[q];
        rson[dad[q]] = lson[q];
        dad[lson[q]] = dad[q];
        lson[q] = lson[p];
        dad[lson[p]] = q;
      }
      rson[q] = rson[p];
      dad[rson[p]] = q;
    }
    dad[q] = dad[p];
    (rson[dad[p]] == p ? rson[dad[p]] : lson[dad[p]]) = q;
    dad[p] = NIL;
  };

  const size_t readable = read_last_byte ? size : (size > 1 ? size - 1 : 0);
  size_t read = 0;
  uint8_t* op = out;
  for (int i = N + 1; i <= N + 256; i++) rson[i] = NIL;
  for (int i = 0; i < N; i++) dad[i] = NIL;
  std::memset(ring, 0, sizeof ring);
  int s = 0, r = N - F, len = 0;
  for (; len < F && read < readable; len++) ring[r + len] = in[read++];
  if (len == 0) return 0;
  for (int i = 1; i <= F; i++) insert(r - i);
  insert(r);
  uint8_t group[17] = {0};
  int group_length = 1, mask = 1;
  do {
    if (match_length > len) match_length = len;
    if (match_length <= THRESHOLD) {
      match_length = 1;
      group[0] |= mask;
      group[group_length++] = ring[r];
    } else {
      group[group_length++] = static_cast<uint8_t>(match_position);
      group[group_length++] =
          static_cast<uint8_t>(((match_position >> 4) & 0xF0) | (match_length - (THRESHOLD + 1)));
    }
    if ((mask <<= 1) == 0x100) {
      std::memcpy(op, group, group_length);
      op += group_length;
      group[0] = 0;
      group_length = mask = 1;
    }
    const int consumed = match_length;
    int i = 0;
    for (; i < consumed && read < readable; i++) {
      remove(s);
      ring[s] = in[read++];
      if (s < F - 1) ring[s + N] = ring[s];
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      insert(r);
    }
    for (; i < consumed; i++) {
      remove(s);
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      if (--len) insert(r);
    }
  } while (len > 0);
  if (group_length > 1) {
    std::memcpy(op, group, group_length);
    op += group_length;
  }
  return static_cast<size_t>(op - out);
}
