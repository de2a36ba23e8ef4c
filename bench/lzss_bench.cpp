// LZSS decode and encode of 4 MB of mixed data (Shift-JIS text, a 24-bit picture, 16-bit
// sound), beside a textbook decoder that goes byte at a time through the 4096-byte ring, and
// memcpy of the same bytes. Bytes per second are of the unpacked data.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/io/lzss.h"

namespace {

std::vector<uint8_t> MixedData() {
  std::vector<uint8_t> d;
  std::mt19937 rng(42);
  // Text: Shift-JIS hiragana and kanji pairs in sentences with repeats, CR LF lines.
  const uint8_t pairs[][2] = {{0x82, 0xA0}, {0x82, 0xA2}, {0x82, 0xA4}, {0x82, 0xCC}, {0x82, 0xC9},
                              {0x8E, 0x84}, {0x90, 0x6C}, {0x93, 0xFA}, {0x81, 0x42}, {0x81, 0x41}};
  while (d.size() < 1'000'000) {
    const int words = 8 + rng() % 24;
    for (int w = 0; w < words; w++) {
      const auto& p = pairs[rng() % 10];
      d.push_back(p[0]);
      d.push_back(p[1]);
    }
    d.push_back('\r');
    d.push_back('\n');
  }
  // A 1024 x 768 24-bit picture: gradients with a soft shape and a little noise.
  for (int y = 0; y < 768; y++) {
    for (int x = 0; x < 1024; x++) {
      const bool inside = (x - 512) * (x - 512) + (y - 384) * (y - 384) < 200 * 200;
      d.push_back(static_cast<uint8_t>(x / 4 + (rng() % 4 == 0)));
      d.push_back(static_cast<uint8_t>(inside ? 200 : y / 3));
      d.push_back(static_cast<uint8_t>(inside ? 80 : 255 - y / 3));
    }
  }
  // Sound: 16-bit mono tones with silences, about 0.7 s at 22050 Hz.
  for (int i = 0; i < 700'000; i++) {
    const int16_t s = (i / 5000) % 3 == 0
                          ? 0
                          : static_cast<int16_t>(8000 * std::sin(i * 2 * 3.14159 * 440 / 22050));
    d.push_back(static_cast<uint8_t>(s));
    d.push_back(static_cast<uint8_t>(s >> 8));
  }
  d.insert(d.end(), 19, 0);
  return d;
}

const std::vector<uint8_t>& Data() {
  static const std::vector<uint8_t> data = MixedData();
  return data;
}

const std::vector<uint8_t>& Container() {
  static const std::vector<uint8_t> container = [] {
    const auto& d = Data();
    std::vector<uint8_t> c(LzssWorstCaseSize(static_cast<int32_t>(d.size())));
    c.resize(CompressLzss(d.data(), static_cast<int32_t>(d.size()), c.data(),
                          static_cast<int32_t>(c.size())));
    return c;
  }();
  return container;
}

// The textbook decoder: byte at a time through the ring, on a descrambled payload.
size_t RingDecode(const uint8_t* in, size_t length, uint8_t* out) {
  uint8_t ring[4096] = {};
  unsigned r = 4078;
  size_t ip = 4, op = 0;
  const size_t last = length - 1;
  unsigned flags = 0;
  for (;;) {
    flags >>= 1;
    if ((flags & 0x100) == 0) {
      if (ip >= last) break;
      flags = in[ip++] | 0xFF00u;
    }
    if (flags & 1) {
      if (ip >= last) break;
      out[op++] = ring[r] = in[ip++];
      r = (r + 1) & 0xFFF;
    } else {
      if (ip + 1 >= last) break;
      const unsigned pos = in[ip] | ((in[ip + 1] & 0xF0) << 4);
      const unsigned len = (in[ip + 1] & 0x0F) + 3;
      ip += 2;
      for (unsigned k = 0; k < len; k++) {
        out[op++] = ring[r] = ring[(pos + k) & 0xFFF];
        r = (r + 1) & 0xFFF;
      }
    }
  }
  return op;
}

// The textbook encoder: 256 binary search trees over the 4096-byte ring in fixed global arrays,
// one getc-like read per byte, output appended to a buffer. It reads every input byte (the
// engine's encoder leaves the last one), so its output differs slightly; it is the speed peer.
namespace textbook {
constexpr int N = 4096, F = 18, THRESHOLD = 2, NIL = N;
uint8_t text_buf[N + F - 1];
int match_position, match_length, lson[N + 1], rson[N + 257], dad[N + 1];
const uint8_t* in_ptr;
const uint8_t* in_end;
uint8_t* out_ptr;

int GetByte() {
  return in_ptr < in_end ? *in_ptr++ : -1;
}

void InitTree() {
  for (int i = N + 1; i <= N + 256; i++) rson[i] = NIL;
  for (int i = 0; i < N; i++) dad[i] = NIL;
}

void InsertNode(int r) {
  int cmp = 1;
  const uint8_t* key = &text_buf[r];
  int p = N + 1 + key[0];
  rson[r] = lson[r] = NIL;
  match_length = 0;
  for (;;) {
    if (cmp >= 0) {
      if (rson[p] != NIL) {
        p = rson[p];
      } else {
        rson[p] = r;
        dad[r] = p;
        return;
      }
    } else {
      if (lson[p] != NIL) {
        p = lson[p];
      } else {
        lson[p] = r;
        dad[r] = p;
        return;
      }
    }
    int i;
    for (i = 1; i < F; i++)
      if ((cmp = key[i] - text_buf[p + i]) != 0) break;
    if (i > match_length) {
      match_position = p;
      if ((match_length = i) >= F) break;
    }
  }
  dad[r] = dad[p];
  lson[r] = lson[p];
  rson[r] = rson[p];
  dad[lson[p]] = r;
  dad[rson[p]] = r;
  if (rson[dad[p]] == p)
    rson[dad[p]] = r;
  else
    lson[dad[p]] = r;
  dad[p] = NIL;
}

void DeleteNode(int p) {
  int q;
  if (dad[p] == NIL) return;
  if (rson[p] == NIL) {
    q = lson[p];
  } else if (lson[p] == NIL) {
    q = rson[p];
  } else {
    q = lson[p];
    if (rson[q] != NIL) {
      do {
        q = rson[q];
      } while (rson[q] != NIL);
      rson[dad[q]] = lson[q];
      dad[lson[q]] = dad[q];
      lson[q] = lson[p];
      dad[lson[p]] = q;
    }
    rson[q] = rson[p];
    dad[rson[p]] = q;
  }
  dad[q] = dad[p];
  if (rson[dad[p]] == p)
    rson[dad[p]] = q;
  else
    lson[dad[p]] = q;
  dad[p] = NIL;
}

size_t Encode(const uint8_t* in, size_t size, uint8_t* out) {
  in_ptr = in;
  in_end = in + size;
  out_ptr = out;
  uint8_t code_buf[17];
  InitTree();
  code_buf[0] = 0;
  int code_buf_ptr = 1, mask = 1, s = 0, r = N - F, len, c;
  for (int i = s; i < r; i++) text_buf[i] = 0;
  for (len = 0; len < F && (c = GetByte()) != -1; len++)
    text_buf[r + len] = static_cast<uint8_t>(c);
  if (len == 0) return 0;
  for (int i = 1; i <= F; i++) InsertNode(r - i);
  InsertNode(r);
  do {
    if (match_length > len) match_length = len;
    if (match_length <= THRESHOLD) {
      match_length = 1;
      code_buf[0] |= mask;
      code_buf[code_buf_ptr++] = text_buf[r];
    } else {
      code_buf[code_buf_ptr++] = static_cast<uint8_t>(match_position);
      code_buf[code_buf_ptr++] =
          static_cast<uint8_t>(((match_position >> 4) & 0xF0) | (match_length - (THRESHOLD + 1)));
    }
    if ((mask <<= 1) == 0x100) {
      for (int i = 0; i < code_buf_ptr; i++) *out_ptr++ = code_buf[i];
      code_buf[0] = 0;
      code_buf_ptr = mask = 1;
    }
    const int last_match_length = match_length;
    int i;
    for (i = 0; i < last_match_length && (c = GetByte()) != -1; i++) {
      DeleteNode(s);
      text_buf[s] = static_cast<uint8_t>(c);
      if (s < F - 1) text_buf[s + N] = static_cast<uint8_t>(c);
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      InsertNode(r);
    }
    while (i++ < last_match_length) {
      DeleteNode(s);
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      if (--len) InsertNode(r);
    }
  } while (len > 0);
  if (code_buf_ptr > 1)
    for (int i = 0; i < code_buf_ptr; i++) *out_ptr++ = code_buf[i];
  return static_cast<size_t>(out_ptr - out);
}
}  // namespace textbook

void BM_LzssDecode(benchmark::State& state) {
  const auto& c = Container();
  std::vector<uint8_t> work(c.size()), out(Data().size());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), c.data(), c.size());
    state.ResumeTiming();
    benchmark::DoNotOptimize(DecompressLzssBounded(work.data(), static_cast<int32_t>(work.size()),
                                                   out.data(), static_cast<int32_t>(out.size())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Data().size()));
  state.counters["ratio"] = static_cast<double>(c.size()) / Data().size();
}
BENCHMARK(BM_LzssDecode)->Unit(benchmark::kMillisecond);

void BM_LzssDecodeTextbookRing(benchmark::State& state) {
  std::vector<uint8_t> plain = Container();
  ScrambleLzssWords(plain.data() + 4, static_cast<int32_t>(plain.size()) - 4);
  std::vector<uint8_t> out(Data().size() + 32);
  for (auto _ : state) {
    benchmark::DoNotOptimize(RingDecode(plain.data(), plain.size(), out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Data().size()));
}
BENCHMARK(BM_LzssDecodeTextbookRing)->Unit(benchmark::kMillisecond);

void BM_LzssMemcpy(benchmark::State& state) {
  const auto& d = Data();
  std::vector<uint8_t> out(d.size());
  for (auto _ : state) {
    std::memcpy(out.data(), d.data(), d.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(d.size()));
}
BENCHMARK(BM_LzssMemcpy)->Unit(benchmark::kMillisecond);

void BM_LzssEncode(benchmark::State& state) {
  const auto& d = Data();
  std::vector<uint8_t> out(LzssWorstCaseSize(static_cast<int32_t>(d.size())));
  for (auto _ : state) {
    benchmark::DoNotOptimize(CompressLzss(d.data(), static_cast<int32_t>(d.size()), out.data(),
                                          static_cast<int32_t>(out.size())));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(d.size()));
}
BENCHMARK(BM_LzssEncode)->Unit(benchmark::kMillisecond);

void BM_LzssEncodeTextbookTree(benchmark::State& state) {
  const auto& d = Data();
  std::vector<uint8_t> out(LzssWorstCaseSize(static_cast<int32_t>(d.size())));
  for (auto _ : state) {
    benchmark::DoNotOptimize(textbook::Encode(d.data(), d.size(), out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(d.size()));
}
BENCHMARK(BM_LzssEncodeTextbookTree)->Unit(benchmark::kMillisecond);

}  // namespace
