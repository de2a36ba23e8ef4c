// kova-test: kernels=general,avx2
// The LZSS codec: round trips, the two lossy ends of the format, the token layout of runs, the
// scrambling, both instances, and the bounds of both directions.
#include "engine/io/lzss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/lzss_ring_model.h"
#include "support/lzss_tree_model.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compress(const Bytes& data, bool instanceB = false) {
  Bytes out(LzssWorstCaseSize(static_cast<int32_t>(data.size())));
  int32_t n = instanceB ? CompressLzssB(data.data(), static_cast<int32_t>(data.size()), out.data(),
                                        static_cast<int32_t>(out.size()))
                        : CompressLzss(data.data(), static_cast<int32_t>(data.size()), out.data(),
                                       static_cast<int32_t>(out.size()));
  EXPECT_GE(n, 4);
  out.resize(n);
  return out;
}

// Decodes a copy of the container (the decoder descrambles in place) into an exact-size
// buffer, so that AddressSanitizer sees any write past the capacity.
Bytes Decompress(Bytes container, int32_t capacity, bool instanceB = false) {
  Bytes exact(container.begin(), container.end());
  std::vector<uint8_t> out(capacity);
  int32_t n = instanceB ? DecompressLzssBoundedB(exact.data(), static_cast<int32_t>(exact.size()),
                                                 out.data(), capacity)
                        : DecompressLzssBounded(exact.data(), static_cast<int32_t>(exact.size()),
                                                out.data(), capacity);
  EXPECT_GE(n, 0);
  EXPECT_LE(n, capacity);
  out.resize(n);
  return out;
}

Bytes RingDecode(const Bytes& c, size_t capacity) {
  return RingDecodeModel(c.data(), c.size(), capacity);
}

Bytes Descrambled(Bytes c) {
  ScrambleLzssWords(c.data() + 4, static_cast<int32_t>(c.size()) - 4);
  return c;
}

// The plain tree encoder, the model the fast encoder must equal byte for byte, since stored
// containers depend on every choice it makes. Returns the descrambled container with its size
// word left as zero (the caller compares payloads).
Bytes ReferenceCompress(const Bytes& data) {
  Bytes out(4 + LzssWorstCaseSize(static_cast<int32_t>(data.size())));
  out.resize(4 + TreeEncodeModel(data.data(), data.size(), false, out.data() + 4));
  return out;
}

// Shift-JIS-like text, a gradient picture and a tone: the kinds of data the packs hold.
Bytes MixedData(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes d;
  while (d.size() < size) {
    switch (rng() % 4) {
      case 0:
        for (int i = 0; i < 300; i++) {
          d.push_back(0x82 + rng() % 2);
          d.push_back(0x9F + rng() % 20);
        }
        break;
      case 1:
        for (int i = 0; i < 600; i++) d.push_back(static_cast<uint8_t>(i / 3 + (rng() % 3)));
        break;
      case 2:
        for (int i = 0; i < 400; i++) d.push_back(static_cast<uint8_t>(rng()));
        break;
      default:
        d.insert(d.end(), 200 + rng() % 300, static_cast<uint8_t>(rng()));
    }
  }
  d.resize(size);
  return d;
}

TEST(Lzss, RoundTripWithNineteenZeroBytesOfPadding) {
  for (size_t size : {2u, 3u, 19u, 100u, 4095u, 4096u, 4097u, 70000u}) {
    Bytes data = MixedData(size, static_cast<uint32_t>(size));
    Bytes padded = data;
    padded.insert(padded.end(), 19, 0);
    Bytes c = Compress(padded);
    EXPECT_EQ(GetLzssUnpackedSize(c.data()), static_cast<int32_t>(padded.size()));
    Bytes out = Decompress(c, static_cast<int32_t>(padded.size()));
    ASSERT_GE(out.size(), data.size()) << size;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin())) << size;
  }
}

TEST(Lzss, EmptyAndOneByteInputsGiveTheSizeWordAlone) {
  for (int32_t size : {0, 1}) {
    Bytes data(size, 'x');
    Bytes c = Compress(data);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(GetLzssUnpackedSize(c.data()), size);
    EXPECT_TRUE(Decompress(c, 16).empty());
  }
}

// The encoder never reads the last input byte and the decoder never decodes the container's last
// byte, which belongs to the final token: unpadded, the tail is lost.
TEST(Lzss, LastInputByteAndFinalTokenAreLost) {
  const Bytes data = {'k', 'o', 'v', 'a', '!'};
  Bytes c = Compress(data);
  // Four literals read ("kova"; '!' is never read) in one group: flag, 4 bytes.
  Bytes plain = Descrambled(c);
  ASSERT_EQ(plain.size(), 4u + 1u + 4u);
  EXPECT_EQ(plain[4], 0x0F);
  EXPECT_EQ(Decompress(c, 16), (Bytes{'k', 'o', 'v'}));
}

TEST(Lzss, RunOfOneByteIsALiteralThenOverlappingMatches) {
  Bytes data(1 + 18 * 3 + 19, 'Q');
  Bytes plain = Descrambled(Compress(data));
  // Flag byte: literal, then matches.
  EXPECT_EQ(plain[4] & 0x0F, 0x01);
  EXPECT_EQ(plain[5], 'Q');
  // The first match starts one byte behind the write position 4079: ring position 4078.
  EXPECT_EQ(plain[6], 4078 & 0xFF);
  EXPECT_EQ(plain[7], ((4078 >> 4) & 0xF0) | (18 - 3));
  // The next one starts one behind 4079 + 18.
  EXPECT_EQ(plain[8], (4078 + 18) & 0xFF);
  EXPECT_EQ(plain[9], (((4078 + 18) >> 4) & 0xF0) | (18 - 3));
}

TEST(Lzss, LeadingZerosMatchTheZeroFilledRingAtOnce) {
  Bytes data(40, 0);
  Bytes plain = Descrambled(Compress(data));
  EXPECT_EQ(plain[4] & 1, 0) << "the first token is a match";
  EXPECT_EQ(plain[6] & 0x0F, 18 - 3);
  Bytes out = Decompress(Compress(data), 40);
  EXPECT_EQ(out, Bytes(out.size(), 0));
}

TEST(Lzss, ScramblingCoversWholeWordsAndLeavesTheTailPlain) {
  // Random bytes compress to literals, so the container length runs through every remainder.
  std::mt19937 rng(7);
  for (int extra = 0; extra < 8; extra++) {
    Bytes data(40 + extra);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    Bytes c = Compress(data);
    Bytes plain = Descrambled(c);
    const size_t words = (c.size() - 4) / 4;
    for (size_t i = 4 + words * 4; i < c.size(); i++) EXPECT_EQ(c[i], plain[i]);
    EXPECT_NE(0, std::memcmp(c.data() + 4, plain.data() + 4, words * 4));
  }
  // Its own inverse, and a count below 4 touches nothing.
  Bytes w = {1, 2, 3, 4, 5, 6, 7};
  Bytes copy = w;
  ScrambleLzssWords(w.data(), 7);
  ScrambleLzssWords(w.data(), 7);
  EXPECT_EQ(w, copy);
  ScrambleLzssWords(w.data(), 3);
  EXPECT_EQ(w, copy);
}

TEST(Lzss, UnpackedSizeIsTheSameBeforeAndAfterDecompression) {
  Bytes data = MixedData(5000, 3);
  Bytes c = Compress(data);
  const int32_t before = GetLzssUnpackedSize(c.data());
  Bytes out(5000);
  DecompressLzss(c.data(), static_cast<int32_t>(c.size()), out.data());
  EXPECT_EQ(GetLzssUnpackedSize(c.data()), before);
  EXPECT_EQ(before, 5000);
}

TEST(Lzss, InstancesHaveTheirOwnConstants) {
  Bytes data = MixedData(3000, 11);
  data.insert(data.end(), 19, 0);
  Bytes a = Compress(data);
  Bytes b = Compress(data, true);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_NE(a, b);
  EXPECT_EQ(GetLzssUnpackedSizeB(b.data()), static_cast<int32_t>(data.size()));
  EXPECT_NE(GetLzssUnpackedSize(b.data()), static_cast<int32_t>(data.size()));
  Bytes out = Decompress(b, static_cast<int32_t>(data.size()), true);
  EXPECT_GE(out.size() + 19, data.size());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
}

// Equal inputs give equal containers whatever the codec compressed before.
TEST(Lzss, OutputDoesNotDependOnEarlierCalls) {
  const Bytes small = {'a', 'b', 'a', 'b', 'a', 'b', 'c', 'a', 'b'};
  Bytes first = Compress(small);
  Compress(MixedData(20000, 5));
  EXPECT_EQ(Compress(small), first);
}

// The container of a fixed input, bit for bit: stored files depend on this layout and on the
// instance's constants, so it must never change.
TEST(Lzss, FixedInputGivesTheStoredContainer) {
  const std::string text = "abcabcabcabcXabcabc";
  Bytes data(text.begin(), text.end());
  data.insert(data.end(), 19, 0);
  // Descrambled: flag 0x17; 'a' 'b' 'c'; match 4078 x 9; 'X'; match 4078 x 6; match 4060 x 18
  // (the ring's zeros) whose second byte, the last of the container, is never decoded.
  const Bytes expected = {0xE3, 0x91, 0x3A, 0x6D, 0x09, 0xD6, 0xE6, 0x4C,
                          0xF0, 0x41, 0xDC, 0xC1, 0xF3, 0xDC, 0xFF};
  Bytes c = Compress(data);
  EXPECT_EQ(c, expected) << "the container format or the constants changed";
  Bytes out = Decompress(c, static_cast<int32_t>(data.size()));
  EXPECT_EQ(std::string(out.begin(), out.end()), text);
}

TEST(Lzss, CompressRefusesToExceedTheCapacity) {
  Bytes data = MixedData(2000, 9);
  const int32_t full = static_cast<int32_t>(Compress(data).size());
  Bytes out(full);
  EXPECT_EQ(CompressLzss(data.data(), 2000, out.data(), full), full);
  EXPECT_EQ(CompressLzss(data.data(), 2000, out.data(), full - 1), 0);
  EXPECT_EQ(CompressLzss(data.data(), 2000, out.data(), 3), 0);
  EXPECT_EQ(CompressLzss(data.data(), -1, out.data(), full), 0);
  EXPECT_EQ(CompressLzss(nullptr, 10, out.data(), full), 0);
}

TEST(Lzss, DecodeStopsAtTheCapacity) {
  Bytes data = MixedData(10000, 13);
  data.insert(data.end(), 19, 0);
  Bytes c = Compress(data);
  for (int32_t capacity : {0, 1, 17, 18, 19, 200, 9999}) {
    Bytes out = Decompress(c, capacity);
    ASSERT_EQ(out.size(), static_cast<size_t>(capacity));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << capacity;
  }
  // The plain form bounds itself by the recorded size: a container that claims 10 bytes but
  // holds more writes 10.
  Bytes lying = c;
  uint32_t word;
  std::memcpy(&word, c.data(), 4);
  const uint32_t claimed = 10u ^ word ^ static_cast<uint32_t>(data.size());
  std::memcpy(lying.data(), &claimed, 4);
  ASSERT_EQ(GetLzssUnpackedSize(lying.data()), 10);
  Bytes exact(10);
  EXPECT_EQ(DecompressLzss(lying.data(), static_cast<int32_t>(lying.size()), exact.data()), 10);
  EXPECT_TRUE(std::equal(exact.begin(), exact.end(), data.begin()));
}

// A container is whole when its tokens end at its last byte and, with the final token and the
// last input byte, make up its recorded size. What the encoder writes is whole; a cut at any
// length, or a size word that claims a byte more or less, is not.
TEST(Lzss, OnlyAnUncutContainerOfItsClaimedSizeIsWhole) {
  std::mt19937 random(47);
  Bytes noise(300);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  Bytes padded = noise;
  padded.resize(noise.size() + 256, 0);  // as the model writer pads: long zero matches at the end
  const std::vector<std::pair<const char*, Bytes>> inputs = {
      {"empty", {}},
      {"one byte", {7}},
      {"two bytes (a flag and one literal)", {7, 9}},
      {"three bytes", {7, 9, 11}},
      {"a run", Bytes(100, 'A')},
      {"noise", noise},
      {"noise and zero padding", padded},
  };
  auto whole = [](Bytes c, int32_t capacity) {
    Bytes out(static_cast<size_t>(std::max(capacity, 1)));
    bool ok = true;
    DecompressLzssWhole(c.data(), static_cast<int32_t>(c.size()), out.data(), capacity, &ok);
    return ok;
  };
  for (const auto& [what, data] : inputs) {
    SCOPED_TRACE(what);
    const int32_t n = static_cast<int32_t>(data.size());
    const Bytes c = Compress(data);
    EXPECT_TRUE(whole(c, n));
    for (size_t cut = 4; cut < c.size(); cut++) EXPECT_FALSE(whole(Bytes(c.begin(), c.begin() + cut), n)) << cut;
    // A lone size word is whole for 0 or 1 byte alike: the encoder reads neither.
    for (const int32_t claim : {n - 1, n + 1}) {
      if (claim < 0 || (n <= 1 && claim <= 1)) continue;
      Bytes lying = c;
      uint32_t word;
      std::memcpy(&word, c.data(), 4);
      word ^= static_cast<uint32_t>(n) ^ static_cast<uint32_t>(claim);
      std::memcpy(lying.data(), &word, 4);
      EXPECT_FALSE(whole(lying, claim)) << "claims " << claim;
    }
  }
  bool ok = true;
  EXPECT_EQ(DecompressLzssWhole(nullptr, 10, nullptr, 0, &ok), 0);
  EXPECT_FALSE(ok);
}

TEST(Lzss, ShortOrNullContainersDecodeToNothing) {
  Bytes out(64, 0xAA);
  for (int32_t length : {-1, 0, 3, 4, 5, 6}) {
    Bytes c(std::max(length, 0) + 1, 0xFF);
    EXPECT_EQ(DecompressLzssBounded(c.data(), length, out.data(), 64), 0) << length;
  }
  EXPECT_EQ(DecompressLzssBounded(nullptr, 100, out.data(), 64), 0);
  EXPECT_EQ(Bytes(out.begin(), out.end()), Bytes(64, 0xAA));
}

// Any token stream, well-formed or not, decodes exactly as the ring decoder decodes it, for any
// capacity; matches that reach back before the output's start read the ring's zeros.
TEST(Lzss, ArbitraryStreamsDecodeLikeTheRingDecoder) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; round++) {
    const size_t length = 4 + rng() % 3000;
    Bytes plain(length);
    for (auto& b : plain) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0xFF : rng());
    const size_t capacity = rng() % 2 ? rng() % 40000 : 40000;
    Bytes expected = RingDecode(plain, capacity);
    Bytes scrambled = plain;
    ScrambleLzssWords(scrambled.data() + 4, static_cast<int32_t>(length) - 4);
    Bytes out = Decompress(scrambled, static_cast<int32_t>(capacity));
    ASSERT_EQ(out, expected) << "round " << round;
  }
}

// Decoding descrambles the container in place, the whole of it (its plain tail included) however
// early the capacity stops the decoding, and it decodes containers of any length as the ring
// decoder does: lengths from a few bytes to many thousands, around every multiple of 2048 that
// the payload's descrambling may proceed by, with every capacity from none to all.
TEST(Lzss, DecodingLeavesTheWholeContainerDescrambled) {
  std::mt19937 rng(31);
  std::vector<size_t> lengths = {5, 6, 7, 8, 9, 11, 12, 100, 101, 102, 103};
  for (size_t around : {2048u, 4096u, 6144u, 8192u, 16384u}) {
    for (size_t at = around - 110; at <= around + 14; at++) lengths.push_back(at);
  }
  for (size_t length : lengths) {
    Bytes plain(length);
    // Mostly matches, that the payload decodes to far more bytes than it holds.
    for (auto& b : plain) b = static_cast<uint8_t>(rng() % 8 == 0 ? 0 : rng());
    Bytes scrambled = plain;
    ScrambleLzssWords(scrambled.data() + 4, static_cast<int32_t>(length) - 4);
    const size_t full = RingDecode(plain, 1u << 20).size();
    for (size_t capacity : {size_t{0}, size_t{1}, full / 3, full}) {
      Bytes container = scrambled;
      Bytes out(std::max<size_t>(capacity, 1));
      const int32_t n =
          DecompressLzssBounded(container.data(), static_cast<int32_t>(length), out.data(),
                                static_cast<int32_t>(capacity));
      out.resize(static_cast<size_t>(std::max(n, 0)));
      ASSERT_EQ(container, plain) << "length " << length << " capacity " << capacity;
      ASSERT_EQ(out, RingDecode(plain, capacity)) << "length " << length << " capacity " << capacity;
    }
  }
}

// A descrambled token stream written token by token; matches are given by how far back they
// reach, from which their ring position follows.
struct TokenStream {
  Bytes bytes = Bytes(4, 0);
  size_t flag = 0;       // where the current group's flag byte is
  unsigned bit = 0x100;  // the next token's bit in it; 0x100: a new group starts
  size_t produced = 0;
  void Next(bool literal) {
    if (bit == 0x100) {
      flag = bytes.size();
      bytes.push_back(0);
      bit = 1;
    }
    if (literal) bytes[flag] = static_cast<uint8_t>(bytes[flag] | bit);
    bit <<= 1;
  }
  void Literal(uint8_t b) {
    Next(true);
    bytes.push_back(b);
    produced++;
  }
  void Match(uint32_t back, uint32_t length) {
    Next(false);
    const uint32_t pos = static_cast<uint32_t>(4078 + produced - back) & 0xFFF;
    bytes.push_back(static_cast<uint8_t>(pos));
    bytes.push_back(static_cast<uint8_t>(((pos >> 4) & 0xF0) | (length - 3)));
    produced += length;
  }
};

// Matches 1 to 15 bytes back repeat the bytes behind them for their whole length, however many
// bytes are behind them (as few as the distance), and a short match right after another
// overwrites what the first wrote past its end: every such distance and length, amid a stream
// long enough to be decoded a whole group at a time, decodes as the ring decoder does.
TEST(Lzss, ShortDistanceMatchesRepeatThePeriodBehindThem) {
  std::mt19937 rng(77);
  for (uint32_t back = 1; back < 16; back++) {
    for (uint32_t length = 3; length <= 18; length++) {
      for (uint32_t lead : {back, back + 7}) {
        TokenStream s;
        for (uint32_t i = 0; i < lead; i++) s.Literal(static_cast<uint8_t>(rng()));
        s.Match(back, length);
        s.Match(back % 15 + 1, 21 - length);
        s.Literal(static_cast<uint8_t>(rng()));
        s.Match(back, length);
        for (int i = 0; i < 200; i++) s.Literal(static_cast<uint8_t>(rng()));
        s.Literal(0);  // the final token, in the container's last byte, is never decoded
        const size_t decoded = s.produced - 1;
        const Bytes expected = RingDecode(s.bytes, decoded);
        ASSERT_EQ(expected.size(), decoded);
        for (uint32_t k = 0; k < length; k++) ASSERT_EQ(expected[lead + k], expected[lead + k - back]);
        Bytes scrambled = s.bytes;
        ScrambleLzssWords(scrambled.data() + 4, static_cast<int32_t>(scrambled.size()) - 4);
        ASSERT_EQ(Decompress(scrambled, static_cast<int32_t>(decoded)), expected)
            << "back " << back << " length " << length << " after " << lead;
      }
    }
  }
}

// Past the first 4096 bytes, where every match's source lies inside the output, a match 1 to 15
// bytes back repeats the bytes that the tokens just before it produced, whichever they were: a
// literal, a group of eight literals, a match further back of any length (as little as 16 bytes
// back, overlapping what it writes), or another short match; and what each of these leaves behind
// it is right for the token after. Every short distance and length after each kind of token
// decodes as the ring decoder does.
TEST(Lzss, ShortMatchesPastTheFirst4096BytesRepeatWhateverCameBefore) {
  struct Before {
    const char* kind;
    std::vector<std::pair<uint32_t, uint32_t>> tokens;  // (back, length); back 0: a literal
  };
  std::vector<Before> befores = {{"a literal", {{0, 1}}}, {"eight literals", {}}};
  for (uint32_t back : {16u, 17u, 18u, 40u, 4096u}) {
    Before b{"a match 16 or more bytes back", {}};
    for (uint32_t length = 3; length <= 18; length++) b.tokens.push_back({back, length});
    befores.push_back(b);
  }
  for (uint32_t length : {3u, 10u, 17u, 18u}) {
    Before b{"a short match", {}};
    for (uint32_t back = 1; back < 16; back++) b.tokens.push_back({back, length});
    befores.push_back(b);
  }
  std::mt19937 rng(4113);
  for (const Before& before : befores) {
    TokenStream s;
    for (int i = 0; i < 4200; i++) s.Literal(static_cast<uint8_t>(rng()));
    size_t variant = 0;
    for (uint32_t back = 1; back < 16; back++) {
      for (uint32_t length = 3; length <= 18; length++) {
        for (int i = 0; i < 3; i++) s.Literal(static_cast<uint8_t>(rng()));
        if (before.tokens.empty()) {
          while (s.bit != 0x100) s.Literal(static_cast<uint8_t>(rng()));
          for (int i = 0; i < 8; i++) s.Literal(static_cast<uint8_t>(rng()));
        } else {
          const auto [b, l] = before.tokens[variant++ % before.tokens.size()];
          if (b == 0) {
            s.Literal(static_cast<uint8_t>(rng()));
          } else {
            s.Match(b, l);
          }
        }
        s.Match(back, length);
        s.Match(16 + rng() % 100, 3 + rng() % 16);
      }
    }
    for (int i = 0; i < 200; i++) s.Literal(static_cast<uint8_t>(rng()));
    s.Literal(0);  // the final token, in the container's last byte, is never decoded
    const size_t decoded = s.produced - 1;
    const Bytes expected = RingDecode(s.bytes, decoded);
    ASSERT_EQ(expected.size(), decoded);
    Bytes scrambled = s.bytes;
    ScrambleLzssWords(scrambled.data() + 4, static_cast<int32_t>(scrambled.size()) - 4);
    const Bytes out = Decompress(scrambled, static_cast<int32_t>(decoded));
    ASSERT_EQ(out.size(), expected.size()) << "after " << before.kind;
    const size_t at = std::mismatch(out.begin(), out.end(), expected.begin()).first - out.begin();
    EXPECT_EQ(at, out.size()) << "after " << before.kind << ": first wrong byte " << at;
  }
}

// Matches 4096 bytes back just past the first 4096 bytes reach the output's very first bytes: the
// decoder reads nothing before the output's start for them (the output is an exact-size buffer,
// so the sanitizer build sees such a read), and they decode as the ring decoder does.
TEST(Lzss, MatchesToTheOutputsFirstBytesReadNothingBeforeIt) {
  std::mt19937 rng(4096);
  for (uint32_t lead : {4096u, 4104u, 4112u, 4120u}) {
    for (uint32_t length : {3u, 8u, 15u, 18u}) {
      TokenStream s;
      for (uint32_t i = 0; i < lead; i++) s.Literal(static_cast<uint8_t>(rng()));
      for (int i = 0; i < 16; i++) s.Match(4096, length);
      for (int i = 0; i < 200; i++) s.Literal(static_cast<uint8_t>(rng()));
      s.Literal(0);  // never decoded
      const size_t decoded = s.produced - 1;
      Bytes scrambled = s.bytes;
      ScrambleLzssWords(scrambled.data() + 4, static_cast<int32_t>(scrambled.size()) - 4);
      ASSERT_EQ(Decompress(scrambled, static_cast<int32_t>(decoded)), RingDecode(s.bytes, decoded))
          << "after " << lead << " bytes, length " << length;
    }
  }
}

TEST(Lzss, EncoderOutputDecodesLikeTheRingDecoder) {
  for (uint32_t seed = 1; seed < 6; seed++) {
    Bytes data = MixedData(30000 + seed * 977, seed);
    Bytes c = Compress(data);
    Bytes expected = RingDecode(Descrambled(c), data.size());
    EXPECT_EQ(Decompress(c, static_cast<int32_t>(data.size())), expected);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data.begin()));
    EXPECT_GE(expected.size() + 19, data.size());
  }
}

// The fast encoder makes every choice the plain one makes: the same container, byte for byte, for
// text, runs, noise, pictures with long near-equal keys, and the shortest inputs.
TEST(Lzss, EncoderEqualsThePlainTreeEncoder) {
  std::mt19937 rng(99);
  std::vector<std::pair<const char*, Bytes>> inputs;
  for (size_t size : {0u, 1u, 2u, 3u, 18u, 19u, 20u, 37u})
    inputs.push_back({"short", MixedData(size, 1)});
  inputs.push_back({"mixed", MixedData(90000, 21)});
  Bytes text;
  const std::string words[] = {"kova ", "mini ", "story ", "\r\n", "chapter ", "voice "};
  while (text.size() < 30000) {
    const std::string& w = words[rng() % 6];
    text.insert(text.end(), w.begin(), w.end());
  }
  inputs.push_back({"text", text});
  Bytes runs;
  while (runs.size() < 30000)
    runs.insert(runs.end(), 1 + rng() % 700, static_cast<uint8_t>(rng() % 3 ? 0 : rng()));
  inputs.push_back({"runs", runs});
  Bytes noise(20000);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  inputs.push_back({"noise", noise});
  // Rows of three-byte pixels whose first channel climbs slowly: keys equal in up to 17 bytes.
  Bytes picture;
  for (int y = 0; y < 40; y++) {
    for (int x = 0; x < 600; x++) {
      picture.push_back(static_cast<uint8_t>(x / 4 + (rng() % 4 == 0)));
      picture.push_back(static_cast<uint8_t>(y * 3));
      picture.push_back(static_cast<uint8_t>(255 - y));
    }
  }
  inputs.push_back({"picture", picture});
  for (const auto& [kind, data] : inputs) {
    Bytes expected = ReferenceCompress(data);
    for (bool instanceB : {false, true}) {
      Bytes c = Compress(data, instanceB);
      if (instanceB) {
        ScrambleLzssWordsB(c.data() + 4, static_cast<int32_t>(c.size()) - 4);
      } else {
        ScrambleLzssWords(c.data() + 4, static_cast<int32_t>(c.size()) - 4);
      }
      ASSERT_EQ(c.size(), expected.size()) << kind << " " << data.size();
      EXPECT_TRUE(std::equal(c.begin() + 4, c.end(), expected.begin() + 4))
          << kind << " " << data.size();
    }
  }
}

// The encoder walks two consecutive inserts side by side when their trees (their first bytes)
// differ and the oldest position, deleted between them, is not in the first one's tree; else one
// after the other. Each input makes one of the cases common: equal neighbours (runs), neighbours
// that differ while the oldest byte equals the first (two-byte periods, a block repeated at the
// ring's reach, whose oldest position would be the first insert's whole match), both free
// (noise, gradients), the ring wrapping many times, and inputs shorter than the lookahead or
// ending anywhere in the inserts made ahead of the coding. The containers must be the plain tree
// encoder's, which makes every insert in turn.
TEST(Lzss, SideBySideInsertsGiveThePlainEncodersContainer) {
  std::mt19937 rng(7);
  auto random = [&](size_t size) {
    Bytes d(size);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    return d;
  };
  std::vector<std::pair<std::string, Bytes>> inputs;
  Bytes runs;
  while (runs.size() < 20000) runs.insert(runs.end(), 1 + rng() % 40, static_cast<uint8_t>(rng() % 4));
  inputs.push_back({"runs", runs});
  Bytes period;
  for (int i = 0; i < 12000; i++) period.push_back(i % 2 ? 0x82 : static_cast<uint8_t>(0xA0 + i / 997 % 3));
  inputs.push_back({"two-byte period", period});
  // Random blocks repeated 4078 bytes on, the distance from each insert back to the oldest
  // position, and at one byte more and less.
  for (int reach : {4077, 4078, 4079}) {
    Bytes block = random(reach);
    Bytes repeated;
    for (int k = 0; k < 3; k++) repeated.insert(repeated.end(), block.begin(), block.end());
    inputs.push_back({"block repeated at " + std::to_string(reach), repeated});
  }
  inputs.push_back({"noise", random(15000)});
  Bytes gradient;
  for (int i = 0; i < 6000; i++) {
    gradient.push_back(static_cast<uint8_t>(i / 7 + (rng() % 5 == 0)));
    gradient.push_back(static_cast<uint8_t>(i / 50));
    gradient.push_back(0x40);
  }
  inputs.push_back({"gradient", gradient});
  for (size_t size = 0; size < 160; size++) inputs.push_back({"short", MixedData(size, 3 + size)});
  for (size_t size : {4095u, 4096u, 4097u, 4114u, 4115u})
    inputs.push_back({"around the ring", random(size)});
  for (const auto& [kind, data] : inputs) {
    const Bytes expected = ReferenceCompress(data);
    const Bytes c = Descrambled(Compress(data));
    ASSERT_EQ(c.size(), expected.size()) << kind << " " << data.size();
    EXPECT_TRUE(std::equal(c.begin() + 4, c.end(), expected.begin() + 4))
        << kind << " " << data.size();
  }
}

}  // namespace
