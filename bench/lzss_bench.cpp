// LZSS decode and encode of 4 MB of mixed data (Shift-JIS text, a 24-bit picture, 16-bit
// sound), beside a textbook decoder that goes byte at a time through the 4096-byte ring, the
// textbook tree encoder (the test's model, reading every byte) and memcpy of the same bytes. Bytes
// per second are of the unpacked data. BM_LzssVsTextbook times each codec against its textbook
// peer, alternating, and prints how many times faster it is beside the goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench_timing.h"
#include "engine/io/lzss.h"

// The textbook tree encoder (the test's model, reading every byte), in lzss_tree_peer.cpp.
size_t TreeEncodePeer(const uint8_t* in, size_t size, uint8_t* out);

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
    benchmark::DoNotOptimize(TreeEncodePeer(d.data(), d.size(), out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(d.size()));
}
BENCHMARK(BM_LzssEncodeTextbookTree)->Unit(benchmark::kMillisecond);

// Decoder and encoder against their textbook peers, each pair alternating on this core, medians
// of ten (the decoder's of its own copy of the container, copied untimed): how many times faster
// the codec is, and the goal.
void BM_LzssVsTextbook(benchmark::State& state) {
  PinToThisCore();
  const auto& d = Data();
  const auto& c = Container();
  std::vector<uint8_t> plain = c;
  ScrambleLzssWords(plain.data() + 4, static_cast<int32_t>(plain.size()) - 4);
  std::vector<uint8_t> work(c.size()), out(d.size() + 32);
  std::vector<uint8_t> packed(LzssWorstCaseSize(static_cast<int32_t>(d.size())));
  std::vector<double> decode, ring, encode, tree;
  auto timed = [](auto&& fn) {
    const double t0 = WallMs();
    fn();
    return WallMs() - t0;
  };
  for (auto _ : state) {
    for (int run = 0; run < 10; ++run) {
      std::memcpy(work.data(), c.data(), c.size());
      decode.push_back(timed([&] {
        benchmark::DoNotOptimize(DecompressLzssBounded(work.data(),
                                                       static_cast<int32_t>(work.size()),
                                                       out.data(), static_cast<int32_t>(d.size())));
      }));
      ring.push_back(
          timed([&] { benchmark::DoNotOptimize(RingDecode(plain.data(), plain.size(), out.data())); }));
    }
    for (int run = 0; run < 4; ++run) {
      encode.push_back(timed([&] {
        benchmark::DoNotOptimize(CompressLzss(d.data(), static_cast<int32_t>(d.size()),
                                              packed.data(), static_cast<int32_t>(packed.size())));
      }));
      tree.push_back(timed(
          [&] { benchmark::DoNotOptimize(TreeEncodePeer(d.data(), d.size(), packed.data())); }));
    }
  }
  state.counters["decode_ms"] = MedianOf(decode);
  state.counters["ring_ms"] = MedianOf(ring);
  state.counters["decode_x_faster"] = MedianOf(ring) / MedianOf(decode);
  state.counters["decode_goal"] = 4;
  state.counters["encode_ms"] = MedianOf(encode);
  state.counters["tree_ms"] = MedianOf(tree);
  state.counters["encode_x_faster"] = MedianOf(tree) / MedianOf(encode);
  state.counters["encode_goal"] = 1.5;
  state.SetLabel(CpuModel());
}
BENCHMARK(BM_LzssVsTextbook)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
