#include "engine/io/lzss.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "host/kernels.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kRingSize = 4096;                // positions masked with 0xFFF
constexpr int kMaxMatch = 18;                  // lookahead
constexpr int kThreshold = 2;                  // a match of 2 or fewer bytes goes out as literals
constexpr int kStart = kRingSize - kMaxMatch;  // 4078, the first write position
constexpr int kNone = kRingSize;               // "no node" in the trees

// The constant pairs of the two instances. Every container ever written depends on these four
// values: never change them.
constexpr uint32_t kSizeConstantA = 0x6D3A91C5u;
constexpr uint32_t kPayloadConstantA = 0x2F84B71Eu;
constexpr uint32_t kSizeConstantB = 0x91E3C54Au;
constexpr uint32_t kPayloadConstantB = 0x5AD2037Fu;

// A tree link is the byte offset of a node in the node array (its ring position times 8), so that
// following one is a single load at base + link. The walk is bound by the latency of each link's
// load: an int index needed a sign extension and a scaled address on top, a third of the time of
// every step; 16-bit links, though the trees would halve, made the walk slower still.
using Link = uint32_t;
constexpr Link kNoLink = static_cast<Link>(kNone) * 8;

// The two children of a node: keys compared greater or equal go right, smaller ones left.
struct TreeNode {
  Link right;
  Link left;
};
constexpr uint32_t kRightSide = 0;
constexpr uint32_t kLeftSide = sizeof(Link);

// One instance's process-wide state. The trees: the nodes and parents have one spare entry
// (kNone) that the insert and delete steps write through harmlessly; the nodes 4097..4352 are the
// roots of the 256 trees, one per first byte of a key, of which only the right child is used.
struct LzssCodec {
  uint32_t sizeConstant;
  uint32_t payloadConstant;
  // The ring and the mirror of its positions 0..16, so that an 18-byte key never wraps.
  uint8_t ring[kRingSize + kMaxMatch - 1];
  TreeNode nodes[kRingSize + 257];
  Link dad[kRingSize + 1];  // by ring position; the parent's link
  // Each position's insertion result, by ring position: match position | length << 16, the
  // length cut to the lookahead the position had.
  uint32_t found[kRingSize];
  const uint8_t* input;
  int32_t inputSize;
  int32_t readPosition;
  uint8_t* output;
  int32_t outputCapacity;
  int32_t writePosition;
};

LzssCodec g_codecA = {
    kSizeConstantA, kPayloadConstantA, {}, {}, {}, {}, nullptr, 0, 0, nullptr, 0, 0};
LzssCodec g_codecB = {
    kSizeConstantB, kPayloadConstantB, {}, {}, {}, {}, nullptr, 0, 0, nullptr, 0, 0};

// The link field at a byte offset from the node array's start (a link plus kRightSide or
// kLeftSide).
inline Link& LinkAt(LzssCodec& c, uint32_t offset) {
  return *reinterpret_cast<Link*>(reinterpret_cast<uint8_t*>(c.nodes) + offset);
}
inline Link& Right(LzssCodec& c, Link node) { return LinkAt(c, node + kRightSide); }
inline Link& Left(LzssCodec& c, Link node) { return LinkAt(c, node + kLeftSide); }
inline Link& Parent(LzssCodec& c, Link node) { return c.dad[node / 8]; }

uint32_t LoadWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreWord(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Eight bytes as a little-endian word (byte k of memory in bits 8k..8k+7) on any host.
inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline void Store64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof(v));
}

// Eight bytes as a big-endian word (byte 0 of memory in the top bits), so that comparing two
// such words orders them as their bytes compare one by one.
inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

void Scramble(uint32_t constant, void* words, int32_t byteCount) {
  if (words == nullptr || byteCount < 4) return;
  uint8_t* p = static_cast<uint8_t*>(words);
  // Two little-endian words at a time are one 64-bit word XORed with the constant twice.
  const uint64_t pair = static_cast<uint64_t>(constant) << 32 | constant;
  int32_t i = 0;
#if defined(__x86_64__)
  // Four at a time: the stores bound the loop, and one of 16 bytes costs about what one of 8 does.
  const __m128i quad = _mm_set1_epi32(static_cast<int>(constant));
  for (; i + 16 <= byteCount; i += 16) {
    __m128i* const at = reinterpret_cast<__m128i*>(p + i);
    _mm_storeu_si128(at, _mm_xor_si128(_mm_loadu_si128(at), quad));
  }
#endif
  for (; i + 8 <= byteCount; i += 8) Store64(p + i, Load64(p + i) ^ pair);
  for (; i + 4 <= byteCount; i += 4) StoreWord(p + i, LoadWord(p + i) ^ constant);
}

// One insertion under way: the walk down the tree of r's key from its root to where r hangs,
// keeping the longest match met so far. Of equally long candidates the first met on the path wins
// (stored containers depend on this choice).
struct Walk {
  const uint8_t* key;  // ring[r .. r + 17]
  uint64_t keyHead;    // key bytes 1..8 and 9..16 as big-endian words
  uint64_t keyMiddle;
  Link node;           // r's own link
  Link at;             // the node reached
  Link next;           // its child on the side of r's key
  bool right;          // which side that is
  uint8_t tree;        // key[0], which picks the tree
  int matchPosition;
  int matchLength;
  uint64_t closer;     // the XOR of key bytes 1..8 below which a node beats the best match
};

// The child of node on the given side. The side is taken by a branch, never by arithmetic or a
// conditional move: a walk mostly keeps its direction for long runs, which the predictor learns,
// so the load starts as soon as node is known, with the side in its address's displacement;
// computed, the side would put the key comparison into the chain of link loads the walk waits
// on, and double the time of each step.
inline Link Child(LzssCodec& c, Link node, bool right) {
  Link link;
  if (__builtin_expect_with_probability(right, true, 0.99)) {
    link = Right(c, node);
    asm("" : "+r"(link));
  } else {
    link = Left(c, node);
    asm("" : "+r"(link));
  }
  return link;
}

inline void StartWalk(LzssCodec& c, Walk& w, int r) {
  w.key = &c.ring[r];
  w.keyHead = LoadBigEndian64(w.key + 1);
  w.keyMiddle = LoadBigEndian64(w.key + 9);
  w.node = static_cast<Link>(r) * 8;
  w.tree = w.key[0];
  w.at = static_cast<Link>(kRingSize + 1 + w.tree) * 8;
  w.right = true;  // the walk starts to the right of the root
  w.next = Right(c, w.at);
  w.matchPosition = 0;  // only read once a match of 1 byte or more is found
  w.matchLength = 0;
  w.closer = ~uint64_t{0};
  Right(c, w.node) = kNoLink;
  Left(c, w.node) = kNoLink;
}

// r takes p's place in the tree: p's whole key equals r's.
[[gnu::noinline]] void ReplaceNode(LzssCodec& c, Link r, Link p) {
  const Link up = Parent(c, p);
  Parent(c, r) = up;
  Left(c, r) = Left(c, p);
  Right(c, r) = Right(c, p);
  Parent(c, Left(c, p)) = r;
  Parent(c, Right(c, p)) = r;
  if (Right(c, up) == p) {
    Right(c, up) = r;
  } else {
    Left(c, up) = r;
  }
  Parent(c, p) = kNoLink;
}

// The walk has met p, whose key shares its first `length` bytes with r's, more than any before.
inline void Closer(Walk& w, Link p, int length) {
  w.matchPosition = static_cast<int>(p / 8);
  w.matchLength = length;
  w.closer = length >= 8 ? 0 : ~uint64_t{0} >> (8 * length);
}

// Key bytes 9..17 against another key whose bytes 1..8 equal them: how many leading bytes of
// the two keys are equal (9 to 18), times two, plus 1 when the key orders after the other.
// Out of line, as it is seldom needed, and it returns a value rather than writing the walk, which
// would keep a walk's state out of registers.
[[gnu::noinline]] int CompareTail(const uint8_t* key, uint64_t keyMiddle, const uint8_t* other) {
  if (const uint64_t otherMiddle = LoadBigEndian64(other + 9); keyMiddle != otherMiddle) {
    return (9 + std::countl_zero(keyMiddle ^ otherMiddle) / 8) * 2 + (keyMiddle > otherMiddle);
  }
  if (key[17] != other[17]) return 17 * 2 + (key[17] > other[17]);
  return kMaxMatch * 2;
}

// Takes the walk one node down; false once r is in the tree (hung below a leaf, or in place of a
// node whose whole key equals its own).
[[gnu::always_inline]] inline bool StepWalk(LzssCodec& c, Walk& w) {
  if (w.next == kNoLink) {
    (w.right ? Right(c, w.at) : Left(c, w.at)) = w.node;
    Parent(c, w.node) = w.at;
    return false;
  }
  const Link p = w.next;
  w.at = p;
  // Key bytes 1..8 against the node's at once: as big-endian words, the first unequal byte
  // decides the order of the words, and the count of equal leading bytes is the match, which
  // beats the best so far exactly when their XOR is at most w.closer.
  const uint64_t otherHead = LoadBigEndian64(&c.ring[p / 8] + 1);
  if (__builtin_expect(w.keyHead != otherHead, 1)) {
    const uint64_t differ = w.keyHead ^ otherHead;
    if (__builtin_expect(differ <= w.closer, 0)) Closer(w, p, 1 + std::countl_zero(differ) / 8);
    w.right = w.keyHead > otherHead;
  } else {
    const int tail = CompareTail(w.key, w.keyMiddle, &c.ring[p / 8]);
    const int length = tail / 2;
    w.right = tail & 1;
    if (length > w.matchLength) {
      Closer(w, p, length);
      if (length >= kMaxMatch) {
        ReplaceNode(c, w.node, p);
        return false;
      }
    }
  }
  w.next = Child(c, p, w.right);
  return true;
}

// Finds the longest earlier match for the key at ring[r] and puts r into its tree. Always inlined:
// a walk returned from a call lives in its caller's memory, and every link it follows would go
// through a store and a load.
[[gnu::always_inline]] inline Walk InsertNode(LzssCodec& c, int r) {
  Walk w;
  StartWalk(c, w, r);
  while (StepWalk(c, w)) {
  }
  return w;
}

void DeleteNode(LzssCodec& c, int position) {
  const Link p = static_cast<Link>(position) * 8;
  if (Parent(c, p) == kNoLink) return;
  Link q;
  if (Right(c, p) == kNoLink) {
    q = Left(c, p);
  } else if (Left(c, p) == kNoLink) {
    q = Right(c, p);
  } else {
    q = Left(c, p);
    if (Right(c, q) != kNoLink) {
      do {
        q = Right(c, q);
      } while (Right(c, q) != kNoLink);
      Right(c, Parent(c, q)) = Left(c, q);
      Parent(c, Left(c, q)) = Parent(c, q);
      Left(c, q) = Left(c, p);
      Parent(c, Left(c, p)) = q;
    }
    Right(c, q) = Right(c, p);
    Parent(c, Right(c, p)) = q;
  }
  const Link up = Parent(c, p);
  Parent(c, q) = up;
  if (Right(c, up) == p) {
    Right(c, up) = q;
  } else {
    Left(c, up) = q;
  }
  Parent(c, p) = kNoLink;
}

// The encoder's tree work, run ahead of its coding. The trees see the same steps whatever the
// matches are: for each byte coded, the delete of the oldest position in the ring, the next
// input byte written there, and the insert of the next position. The matches only choose what
// is written, so the inserts are made first and each one's match is kept by its position. (The
// serial form's very last step, a delete with no insert after it, changes nothing that is read:
// it is left out.)
//
// A walk waits on each link's load in turn, so two walks side by side, a step of each in turn,
// overlap their loads. Two consecutive inserts r and r + 1, with the delete of s and the write
// between them moved up before both, walk side by side when neither can see what the other or
// the delete does:
// - ring[r] and ring[r + 1] differ: a tree holds the keys of one first byte, so the walks are in
//   two trees, and an insert (hanging its node, or putting it in place of an equal one) changes
//   only its own;
// - s is in no tree, or not in r's: the delete changes only the tree of s, and the byte written
//   at s lies, mirror included, in the keys of s and of r + 1 to r + 17 only, and those are the
//   lookahead, in no tree yet.
// Every walk then meets the nodes, finds the matches and replaces the nodes it would one after
// the other; otherwise the inserts run one after the other. As measured, the pair's steps are
// bound by their count of instructions more than by the loads, and the longer walk of a pair
// goes on alone once the shorter ends: keeping two walks under way, the next insert starting as
// soon as one ends, was slower, as were walks of links by position (scaled addresses) and a walk
// that keeps its link's address in place of its node and side.
struct Inserter {
  LzssCodec& c;
  const uint8_t* in;
  const uint8_t* readEnd;
  int32_t readable;  // the bytes coded: all of the input but its last byte
  int s;             // the next position to delete
  int r;             // the last position inserted
  int32_t inserted;  // the positions whose match is kept, from the first coded

  // Deletes s, writes the next input byte there (none once the input is read: the lookahead
  // then shrinks) and moves on to the next insert.
  void Advance() {
    DeleteNode(c, s);
    if (in < readEnd) {
      const uint8_t ch = *in++;
      c.ring[s] = ch;
      if (s < kMaxMatch - 1) c.ring[s + kRingSize] = ch;
    }
    s = (s + 1) & (kRingSize - 1);
    r = (r + 1) & (kRingSize - 1);
  }

  // Keeps a walk's match for the coded byte `at`, cut to the lookahead left there.
  void Keep(const Walk& w, int32_t at) {
    const int length = std::min({w.matchLength, kMaxMatch, static_cast<int>(readable - at)});
    c.found[w.node / 8] =
        static_cast<uint32_t>(w.matchPosition) | static_cast<uint32_t>(length) << 16;
  }

  // Inserts positions until the first `target` coded bytes (at most readable) have their match.
  void RunTo(int32_t target) {
    while (inserted < target) {
      Advance();
      const int first = r;
      const int second = (r + 1) & (kRingSize - 1);
      const uint8_t tree = c.ring[first];
      if (inserted + 1 < target && c.ring[second] != tree &&
          (c.dad[s] == kNoLink || c.ring[s] != tree)) {
        Advance();
        Walk w0;
        Walk w1;
        StartWalk(c, w0, first);
        StartWalk(c, w1, second);
        bool more0;
        bool more1;
        do {
          more0 = StepWalk(c, w0);
          more1 = StepWalk(c, w1);
        } while (more0 && more1);
        while (more0) more0 = StepWalk(c, w0);
        while (more1) more1 = StepWalk(c, w1);
        Keep(w0, inserted);
        Keep(w1, inserted + 1);
        inserted += 2;
      } else {
        Keep(InsertNode(c, first), inserted);
        inserted += 1;
      }
    }
  }
};

// How far the inserts run ahead of the coding: any number of steps short of the ring's size
// keeps the ring bytes and the kept matches the coding reads.
constexpr int32_t kInsertAhead = 64;

// Placed among the hot functions, as the decoder is: as measured, the encoder's speed changed by
// a twentieth with where its loops fell among the lines of the code cache, which moved with the
// size of the code around it.
[[gnu::hot]] int32_t Compress(LzssCodec& c, const void* input, int32_t inputSize, void* output,
                              int32_t outputCapacity) {
  if (output == nullptr || inputSize < 0 || outputCapacity < 4) return 0;
  if (input == nullptr && inputSize > 0) return 0;
  c.input = static_cast<const uint8_t*>(input);
  c.inputSize = inputSize;
  c.readPosition = 0;
  c.output = static_cast<uint8_t*>(output);
  c.outputCapacity = outputCapacity;
  StoreWord(c.output, static_cast<uint32_t>(inputSize) ^ c.sizeConstant);
  c.writePosition = 4;

  for (int i = kRingSize + 1; i <= kRingSize + 256; i++) c.nodes[i].right = kNoLink;
  for (int i = 0; i < kRingSize; i++) c.dad[i] = kNoLink;
  // The whole ring, mirror included, starts zero on every call (not only positions 0..4077):
  // bytes left behind the lookahead by an earlier call would otherwise steer the tree walk near
  // the end of a short input, and equal inputs would not always give equal containers.
  std::memset(c.ring, 0, sizeof(c.ring));

  // The last input byte is never read (stored containers depend on this): bytes are read while
  // at least two unread ones remain.
  const uint8_t* in = c.input;
  const uint8_t* const readEnd = inputSize > 1 ? in + (inputSize - 1) : in;
  const int32_t readable = static_cast<int32_t>(readEnd - in);
  uint8_t* const out = c.output;
  int32_t written = c.writePosition;
  if (readable == 0) return written;

  for (int len = 0; len < kMaxMatch && in < readEnd; len++) c.ring[kStart + len] = *in++;
  for (int i = 1; i <= kMaxMatch; i++) InsertNode(c, kStart - i);
  Inserter inserter{c, in, readEnd, readable, 0, kStart, 0};
  inserter.Keep(InsertNode(c, kStart), 0);
  inserter.inserted = 1;

  uint8_t group[1 + 8 * 2];
  int groupLength = 1;
  unsigned mask = 1;
  group[0] = 0;
  int32_t coded = 0;
  int r = kStart;
  do {
    if (coded >= inserter.inserted) {
      inserter.RunTo(std::min(readable, coded + kInsertAhead));
    }
    const uint32_t found = c.found[r];
    const int matchPosition = static_cast<int>(found & 0xFFFF);
    int matchLength = static_cast<int>(found >> 16);
    if (matchLength <= kThreshold) {
      matchLength = 1;
      group[0] = static_cast<uint8_t>(group[0] | mask);
      group[groupLength++] = c.ring[r];
    } else {
      group[groupLength++] = static_cast<uint8_t>(matchPosition);
      group[groupLength++] = static_cast<uint8_t>(((matchPosition >> 4) & 0xF0) |
                                                  (matchLength - (kThreshold + 1)));
    }
    mask <<= 1;
    if (mask == 0x100) {
      if (outputCapacity - written < groupLength) return 0;
      std::memcpy(out + written, group, groupLength);
      written += groupLength;
      group[0] = 0;
      groupLength = 1;
      mask = 1;
    }
    coded += matchLength;
    r = (r + matchLength) & (kRingSize - 1);
  } while (coded < readable);
  if (groupLength > 1) {
    if (outputCapacity - written < groupLength) return 0;
    std::memcpy(out + written, group, groupLength);
    written += groupLength;
  }
  c.readPosition = static_cast<int32_t>(inserter.in - c.input);
  c.writePosition = written;
  Scramble(c.payloadConstant, out + 4, written - 4);
  return written;
}

// Copies one match byte by byte from distance back in the output; bytes before the output's start
// are the ring's initial zeros.
inline uint8_t* CopyMatchSlow(uint8_t* out, uint8_t* op, uint32_t distance, uint32_t length) {
  const size_t produced = static_cast<size_t>(op - out);
  for (uint32_t k = 0; k < length; k++) {
    const size_t at = produced + k;
    op[k] = at >= distance
                ? op[static_cast<std::ptrdiff_t>(k) - static_cast<std::ptrdiff_t>(distance)]
                : 0;
  }
  return op + length;
}

// Copies a match whose source lies 2 to 7 bytes back, so that it repeats those bytes: one word
// holds the period spread over eight bytes, and since it spans a whole number of periods
// (distance * (8 / distance) bytes on, at least five) it is stored again that far on, twice, which
// covers 18 bytes. Built in a register: reading back what was just stored would wait on the store.
// Needs eight bytes already produced before op; writes up to 24 bytes from op.
inline void CopyShortPeriod(uint8_t* op, uint32_t distance) {
  const uint64_t period = Load64(op - 8) >> (8 * (8 - distance));
  uint64_t word = period | period << (8 * distance);
  if (distance < 4) word |= word << (16 * distance);
  static constexpr uint8_t kStep[8] = {0, 0, 8, 6, 8, 5, 6, 7};
  const uint32_t step = kStep[distance];
  Store64(op, word);
  Store64(op + step, word);
  Store64(op + 2 * step, word);
}

// Copies a match whose source lies 8 to 15 bytes back: 24 bytes of the period, put together in
// registers from the two words behind op (a word read across the copy's own first store would wait
// on it). Needs distance bytes already produced before op.
inline void CopyMidPeriod(uint8_t* op, uint32_t distance) {
  const uint64_t first = Load64(op - distance);  // period bytes 0..7
  const uint64_t last = Load64(op - 8);          // period bytes distance-8 .. distance-1
  // Bytes 8..15 are the period's bytes 8.. (the top 16 - distance bytes of last's) and then its
  // first again; bytes 16..23 repeat those 16 - distance bytes on. Shifts by a whole word are
  // split in two.
  const uint32_t back = 4 * (16 - distance);
  const uint32_t up = 8 * (distance - 8);
  const uint64_t second = (last >> back >> back) | (first << up);
  const uint64_t third = (first >> back >> back) | (second << up);
  Store64(op, first);
  Store64(op + 8, second);
  Store64(op + 16, third);
}

// The payload's descrambling, done a stretch at a time a little ahead of the decoding, which
// reads each stretch while it is still in the nearest cache: a pass over the whole container
// before decoding would have it fetched from memory twice. Stretches are whole pairs of words
// from the payload's start, as Scramble takes them, so that they end on the words' boundaries.
struct Descrambler {
  uint32_t constant;
  uint8_t* clear;      // the payload is descrambled up to here
  uint8_t* const end;  // the container's end

  // Descrambles at least the `count` bytes from `from` on, all the rest when they reach the end.
  void Ahead(const uint8_t* from, std::ptrdiff_t count) {
    std::ptrdiff_t bytes = from - clear + count;
    if (bytes <= 0) return;
    bytes = std::min((bytes + 7) & ~std::ptrdiff_t{7}, end - clear);
    Scramble(constant, clear, static_cast<int32_t>(bytes));
    clear += bytes;
  }

  void All() { Ahead(end, 0); }
};

// How far ahead of the decoding the payload is descrambled, and how far ahead of that its bytes
// are fetched into the cache.
constexpr std::ptrdiff_t kDescrambleAhead = 2048;
constexpr uintptr_t kFetchAhead = 2 * kDescrambleAhead;

// Decodes without a ring: the ring position of output byte o is (4078 + o) & 0xFFF, so a match
// at ring position pos reaches back d = (r - pos) & 0xFFF bytes (a d of 0 is the byte written
// 4096 earlier). Bytes before the output's start are the ring's initial zeros.
//
// The fast loop decodes whole groups without bounds checks, on the payload descrambled so far (a
// stretch ahead of it). A group of eight literals is one 8-byte copy. Otherwise each literal and
// each match 16 or more bytes back is copied the same way: 16 bytes from its source (the literal's
// own byte in the container, or the match's bytes behind op), and for a match 2 more, with no
// branch on its length (the stores bound the loop: a second 16 bytes cost more than these 2). For
// a match 16 or more bytes back that is exact: the 2 are read after the 16 are written, and lie
// among them when the match overlaps its source.
// Matches less than 16 bytes back, or reaching before the output's start, take a branch of their
// own. Either way up to 32 bytes from the token's start are written. The loop runs only while at
// least 80 more container bytes follow the group, which decode to more than 31 further bytes, so
// every byte it over-writes is written again with its true value before decoding ends; and only
// while the capacity has room for the group and the spill. Nothing behind the returned count is
// touched.
//
// *declined (when given) tells where decoding stopped, for the caller's check that the container
// is whole: the length of the token it declined there, which in a whole container is the final
// token, ending at the last byte; 0 when the output's capacity stopped it, or when the container
// holds no token at all (4 bytes); kNotAtTheEnd when the container ends inside a token or right
// after a flag byte, as only a cut or damaged one does.
constexpr int32_t kNotAtTheEnd = -1;

#if defined(__x86_64__)
// For each distance d of 1 to 15, the 32 byte indices j % d: picking those bytes from the d
// bytes behind a match spreads its period over 32 bytes. Each half row is 16-byte aligned, as
// the shuffle's memory operand must be.
struct PeriodRows {
  alignas(16) uint8_t row[16][32];
  constexpr PeriodRows() : row{} {
    for (int d = 1; d < 16; d++) {
      for (int j = 0; j < 32; j++) row[d][j] = static_cast<uint8_t>(j % d);
    }
  }
};
constexpr PeriodRows kPeriodRows;

// Whether the byte shuffle may run: every processor of the AVX2 kernel set has it. Read while
// static objects are made, as the host reads the setting first.
const bool g_shuffles = CpuUsesKernels(KernelSet::kAvx2);

// Copies a match whose source lies 1 to 15 bytes back: the 16 bytes from its source, of which
// the first distance are the period, are shuffled by the distance's row into 32 bytes of it, one
// branch for every short period where the plain copies take one per class. The shuffle is
// written as an instruction, not an intrinsic, so that this loop is compiled once for every
// processor and the instruction runs only where g_shuffles says it exists. Needs distance bytes
// already produced before op; reads up to 15 bytes from op, writes 32.
inline void CopyPeriodShuffled(uint8_t* op, uint32_t distance) {
  const __m128i period = _mm_loadu_si128(reinterpret_cast<const __m128i*>(op - distance));
  const __m128i* const row = reinterpret_cast<const __m128i*>(kPeriodRows.row[distance]);
  __m128i low = period;
  __m128i high = period;
  asm("pshufb %1, %0" : "+x"(low) : "m"(row[0]));
  asm("pshufb %1, %0" : "+x"(high) : "m"(row[1]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(op), low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(op + 16), high);
}
#endif

inline void Copy16(uint8_t* to, const uint8_t* from) {
  uint8_t v[16];
  std::memcpy(v, from, 16);
  std::memcpy(to, v, 16);
}

inline void Copy2(uint8_t* to, const uint8_t* from) {
  uint16_t v;
  std::memcpy(&v, from, 2);
  std::memcpy(to, &v, 2);
}

#if defined(__x86_64__)
// The rows of the steady loop below, which keeps the 16 bytes behind op (its history) in a
// register, for the byte shuffle (0x80 picks a zero):
//   period[d]     for a match d = 1 to 15 bytes back, the 32 history indices 16 - d + j % d that
//                 spread its period over 32 bytes;
//   shift[n]      for a match n bytes long copied from further back, the history that follows
//                 it: the history's bytes n.. moved down, then the top n bytes of the 16 that end
//                 at the match's source end;
//   after[d][n]   for a match d bytes back and n long, the history indices of the history that
//                 follows it.
// Rows for lengths up to 31 keep each table's stride a power of two.
struct HistoryRows {
  alignas(16) uint8_t period[16][32];
  alignas(16) uint8_t shift[32][2][16];
  alignas(16) uint8_t after[16][32][16];
  constexpr HistoryRows() : period{}, shift{}, after{} {
    for (int d = 1; d < 16; d++) {
      for (int j = 0; j < 32; j++) period[d][j] = static_cast<uint8_t>(16 - d + j % d);
    }
    for (int n = 0; n <= kMaxMatch; n++) {
      for (int j = 0; j < 16; j++) {
        shift[n][0][j] = j + n < 16 ? static_cast<uint8_t>(j + n) : uint8_t{0x80};
        shift[n][1][j] = j >= 16 - n ? static_cast<uint8_t>(j) : uint8_t{0x80};
        // History byte j follows as output byte k = n - 16 + j from op: an old one before op,
        // the period's byte k % d from op on.
        const int k = n - 16 + j;
        for (int d = 1; d < 16; d++) {
          after[d][n][j] = static_cast<uint8_t>(k < 0 ? 16 + k : 16 - d + k % d);
        }
      }
    }
  }
};
constexpr HistoryRows kHistoryRows;

// The byte shuffle, written as an instruction for the reason CopyPeriodShuffled gives; row is
// 16-byte aligned.
inline __m128i Shuffled(__m128i v, const uint8_t* row) {
  asm("pshufb %1, %0" : "+x"(v) : "m"(*reinterpret_cast<const __m128i*>(row)));
  return v;
}

// The fast loop's groups once 4112 bytes are out, where the byte shuffle runs. A match less than
// 16 bytes back reads bytes that the tokens just before it have only stored, and a load that
// overlaps more than one pending store waits until they reach the cache: in a profile of the fast
// loop those loads held a third of the decoding's time. Here every token also updates the history
// in a register from the bytes it copied, without reading back what it stored (but for a match 16
// or 17 bytes back), and a match less than 16 bytes back spreads its period from the history. A
// literal writes 16 bytes from its own (a group of eight, 8 bytes at once) and a match 18, the 16
// and then 2 more as the fast loop's copies do; a match further back also reads the 16 bytes that
// end at its source's end, none of them before the output's start once 4112 bytes are out. Runs
// while the fast loop would, within its bounds.
[[gnu::always_inline]] inline void DecodeSteady(const uint8_t*& ipAt, uint8_t*& opAt,
                                                const uint8_t* clear, const uint8_t* end,
                                                uint32_t ringBase, std::ptrdiff_t groupInput,
                                                std::ptrdiff_t groupOutput) {
  const uint8_t* ip = ipAt;
  uint8_t* op = opAt;
  __m128i history = _mm_loadu_si128(reinterpret_cast<const __m128i*>(op - 16));
  do {
    __builtin_prefetch(
        reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(ip) + kFetchAhead));
    unsigned flags = *ip++;
    if (flags == 0xFF) {
      const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ip));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(op), eight);
      history = _mm_unpacklo_epi64(_mm_srli_si128(history, 8), eight);
      op += 8;
      ip += 8;
      continue;
    }
    const auto token = [&](bool literal) __attribute__((always_inline)) {
      if (literal) {
        const __m128i byte = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ip));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(op), byte);
        history = _mm_or_si128(_mm_srli_si128(history, 1), _mm_slli_si128(byte, 15));
        op += 1;
        ip += 1;
        return;
      }
      const uint32_t b0 = ip[0];
      const uint32_t b1 = ip[1];
      const uint32_t pos = b0 | ((b1 & 0xF0) << 4);
      const uint32_t ahead =
          (pos + ringBase - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(op))) &
          (kRingSize - 1);
      const uint32_t len = (b1 & 0x0F) + 3;
      if (ahead > kRingSize - 16) {
        const uint32_t distance = kRingSize - ahead;
        const uint8_t* const row = kHistoryRows.period[distance];
        const __m128i low = Shuffled(history, row);
        const uint16_t two = static_cast<uint16_t>(_mm_cvtsi128_si32(Shuffled(history, row + 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(op), low);
        std::memcpy(op + 16, &two, 2);
        history = Shuffled(history, kHistoryRows.after[distance][len]);
      } else {
        // The source's last 16 bytes are read after the copy has stored its own, which they
        // overlap for a match 16 or 17 bytes back.
        const uint8_t* const source = op - kRingSize + ahead;
        Copy16(op, source);
        Copy2(op + 16, source + 16);
        const __m128i ending = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + len - 16));
        const auto& shift = kHistoryRows.shift[len];
        history = _mm_or_si128(Shuffled(history, shift[0]), Shuffled(ending, shift[1]));
      }
      op += len;
      ip += 2;
    };
    if (flags == 0) {
#pragma GCC unroll 8
      for (int t = 0; t < 8; t++) token(false);
    } else {
#pragma GCC unroll 8
      for (int t = 0; t < 8; t++, flags >>= 1) token(flags & 1);
    }
  } while (clear - ip >= groupInput && end - op >= groupOutput);
  ipAt = ip;
  opAt = op;
}
#endif

[[gnu::hot]] int32_t Decode(const uint8_t* in, int32_t length, Descrambler& descrambler,
                            uint8_t* out, int32_t capacity, int32_t* declined) {
  int32_t ignored = 0;
  if (!declined) declined = &ignored;
  *declined = length == 4 || capacity <= 0 ? 0 : kNotAtTheEnd;
  if (length < 7 || capacity <= 0) {
    descrambler.All();
    // Too short for the loops below; a 6-byte one may still be a flag and one literal.
    if (length == 6 && capacity > 0 && (in[4] & 1)) *declined = 1;
    return 0;
  }
  const uint8_t* ip = in + 4;
  const uint8_t* const last = in + length - 1;  // never decoded
  uint8_t* op = out;
  uint8_t* const end = out + capacity;
  // A group reads at most its flag, 15 token bytes and 32 bytes from its last literal; it writes
  // at most seven 18-byte matches and 32 bytes from the last token.
  constexpr std::ptrdiff_t kGroupInput = 17 + 80;
  constexpr std::ptrdiff_t kGroupOutput = 8 * kMaxMatch + 24;
  static_assert(kGroupInput >= 1 + 15 + 32 && kGroupOutput >= 7 * kMaxMatch + 32);

  // The low 12 bits of (pos + ringBase - op) are those of (pos - r), r the ring position of op.
  const uint32_t ringBase = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out)) - kStart;
#if defined(__x86_64__)
  const bool shuffles = g_shuffles;
#else
  constexpr bool shuffles = false;
#endif
  // Where the fast loop hands over to the steady one (DecodeSteady) when the shuffle runs.
  constexpr std::ptrdiff_t kSteadyHistory = kRingSize + 16;
  for (;;) {
    descrambler.Ahead(ip, kDescrambleAhead);
    const uint8_t* const clear = std::min<const uint8_t*>(descrambler.clear, last);
    if (clear - ip < kGroupInput || end - op < kGroupOutput) break;
#if defined(__x86_64__)
    if (shuffles && op - out >= kSteadyHistory) {
      DecodeSteady(ip, op, clear, end, ringBase, kGroupInput, kGroupOutput);
      continue;
    }
#endif
    do {
      __builtin_prefetch(
          reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(ip) + kFetchAhead));
      unsigned flags = *ip++;
      if (flags == 0xFF) {
        std::memcpy(op, ip, 8);
        op += 8;
        ip += 8;
        continue;
      }
      // One token, a literal or a match. Once 4096 bytes are out (steady), no match reaches
      // before the output's start.
      const auto token = [&](bool literal, bool steady) __attribute__((always_inline)) {
        const uint32_t b0 = ip[0];
        const uint32_t b1 = ip[1];
        const uint32_t pos = b0 | ((b1 & 0xF0) << 4);
        // The match's source lies 4096 bytes back and then (pos - r) & 0xFFF on: d is 4096 less
        // that, (r - pos) & 0xFFF with 4096 in place of 0.
        const uint32_t ahead =
            (pos + ringBase - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(op))) &
            (kRingSize - 1);
        const uintptr_t source = reinterpret_cast<uintptr_t>(op) - kRingSize + ahead;
        const uint32_t len = (b1 & 0x0F) + 3;
        if (!literal &&
            (ahead > kRingSize - 16 || (!steady && source < reinterpret_cast<uintptr_t>(out)))) {
          const size_t produced = static_cast<size_t>(op - out);
          const uint32_t distance = kRingSize - ahead;
          ip += 2;
          if (distance > produced) {
            op = CopyMatchSlow(out, op, distance, len);
#if defined(__x86_64__)
          } else if (g_shuffles) {
            CopyPeriodShuffled(op, distance);
            op += len;
#endif
          } else if (distance >= 8) {
            CopyMidPeriod(op, distance);
            op += len;
          } else if (distance == 1) {
            std::memset(op, op[-1], 24);
            op += len;
          } else if (produced >= 8) {
            CopyShortPeriod(op, distance);
            op += len;
          } else {
            op = CopyMatchSlow(out, op, distance, len);
          }
          return;
        }
        const uint8_t* const src = literal ? ip : reinterpret_cast<const uint8_t*>(source);
        Copy16(op, src);
        if (!literal) Copy2(op + 16, src + 16);
        op += literal ? 1 : len;
        ip += literal ? 1 : 2;
      };
      // A group of eight matches, and the steady groups, take copies of their own of the tokens'
      // branches, which then learn their own patterns.
      const bool steady = op - out >= kRingSize;
      if (flags == 0 && steady) {
#pragma GCC unroll 8
        for (int t = 0; t < 8; t++) token(false, true);
      } else if (steady) {
#pragma GCC unroll 8
        for (int t = 0; t < 8; t++, flags >>= 1) token(flags & 1, true);
      } else {
#pragma GCC unroll 8
        for (int t = 0; t < 8; t++, flags >>= 1) token(flags & 1, false);
      }
    } while (clear - ip >= kGroupInput && end - op >= kGroupOutput &&
             !(shuffles && op - out >= kSteadyHistory));
  }
  descrambler.All();
  // The checked path, one token at a time, for the container's tail and the capacity's end.
  {
    unsigned flags = 0;
    for (;;) {
      flags >>= 1;
      if ((flags & 0x100) == 0) {
        if (ip >= last) return static_cast<int32_t>(op - out);  // no whole container ends so
        flags = *ip++ | 0xFF00u;
      }
      if (flags & 1) {
        if (op >= end) return *declined = 0, static_cast<int32_t>(op - out);
        if (ip >= last) {
          if (ip == last) *declined = 1;
          return static_cast<int32_t>(op - out);
        }
        *op++ = *ip++;
      } else {
        if (op >= end) return *declined = 0, static_cast<int32_t>(op - out);
        if (last - ip < 2) {
          if (last - ip == 1) *declined = (ip[1] & 0x0F) + 3;
          return static_cast<int32_t>(op - out);
        }
        const uint32_t b0 = ip[0];
        const uint32_t b1 = ip[1];
        ip += 2;
        const uint32_t pos = b0 | ((b1 & 0xF0) << 4);
        uint32_t len = (b1 & 0x0F) + 3;
        const uint32_t r = static_cast<uint32_t>(kStart + (op - out)) & (kRingSize - 1);
        uint32_t distance = (r - pos) & (kRingSize - 1);
        if (distance == 0) distance = kRingSize;
        if (end - op < static_cast<std::ptrdiff_t>(len)) len = static_cast<uint32_t>(end - op);
        op = CopyMatchSlow(out, op, distance, len);
      }
    }
  }
}

int32_t DecompressBounded(LzssCodec& c, void* container, int32_t containerLength, void* output,
                          int32_t outputCapacity, int32_t* declined = nullptr) {
  if (declined) *declined = kNotAtTheEnd;
  if (container == nullptr || output == nullptr || containerLength < 4) return 0;
  uint8_t* bytes = static_cast<uint8_t*>(container);
  Descrambler descrambler{c.payloadConstant, bytes + 4, bytes + containerLength};
  return Decode(bytes, containerLength, descrambler, static_cast<uint8_t*>(output), outputCapacity,
                declined);
}

int32_t UnpackedSize(const LzssCodec& c, const void* container) {
  if (container == nullptr) return 0;
  return static_cast<int32_t>(LoadWord(static_cast<const uint8_t*>(container)) ^ c.sizeConstant);
}

}  // namespace

int32_t LzssWorstCaseSize(int32_t inputSize) {
  if (inputSize < 0) return 0;
  const int64_t n = inputSize;
  const int64_t worst = 4 + n + (n + 7) / 8;
  return worst > INT32_MAX ? INT32_MAX : static_cast<int32_t>(worst);
}

int32_t CompressLzss(const void* input, int32_t inputSize, void* output, int32_t outputCapacity) {
  return Compress(g_codecA, input, inputSize, output, outputCapacity);
}

int32_t GetLzssUnpackedSize(const void* container) {
  return UnpackedSize(g_codecA, container);
}

int32_t DecompressLzssBounded(void* container, int32_t containerLength, void* output,
                              int32_t outputCapacity) {
  return DecompressBounded(g_codecA, container, containerLength, output, outputCapacity);
}

int32_t DecompressLzss(void* container, int32_t containerLength, void* output) {
  if (container == nullptr || containerLength < 4) return 0;
  return DecompressBounded(g_codecA, container, containerLength, output,
                           GetLzssUnpackedSize(container));
}

int32_t DecompressLzssWhole(void* container, int32_t containerLength, void* output,
                            int32_t outputCapacity, bool* whole) {
  *whole = false;
  if (container == nullptr || containerLength < 4) return 0;
  const int64_t recorded = GetLzssUnpackedSize(container);
  int32_t declined = kNotAtTheEnd;
  const int32_t produced =
      DecompressBounded(g_codecA, container, containerLength, output, outputCapacity, &declined);
  if (declined > 0) {
    // The final token and the last input byte, which the encoder never reads, make up the rest.
    *whole = produced + static_cast<int64_t>(declined) + 1 == recorded;
  } else if (declined == 0) {
    // No token at all (an input of 0 or 1 byte), or the output filled with all it claimed.
    *whole = containerLength == 4 ? recorded >= 0 && recorded <= 1 : produced >= recorded;
  }
  return produced;
}

void ScrambleLzssWords(void* words, int32_t byteCount) {
  Scramble(g_codecA.payloadConstant, words, byteCount);
}

int32_t CompressLzssB(const void* input, int32_t inputSize, void* output, int32_t outputCapacity) {
  return Compress(g_codecB, input, inputSize, output, outputCapacity);
}

int32_t GetLzssUnpackedSizeB(const void* container) {
  return UnpackedSize(g_codecB, container);
}

int32_t DecompressLzssBoundedB(void* container, int32_t containerLength, void* output,
                               int32_t outputCapacity) {
  return DecompressBounded(g_codecB, container, containerLength, output, outputCapacity);
}

int32_t DecompressLzssB(void* container, int32_t containerLength, void* output) {
  if (container == nullptr || containerLength < 4) return 0;
  return DecompressBounded(g_codecB, container, containerLength, output,
                           GetLzssUnpackedSizeB(container));
}

void ScrambleLzssWordsB(void* words, int32_t byteCount) {
  Scramble(g_codecB.payloadConstant, words, byteCount);
}

bool ContainerCanProduce(uint32_t containerSize, uint32_t length) {
  if (containerSize < 4) return false;
  const uint64_t most =
      (static_cast<uint64_t>(containerSize - 4) * 144 + 16) / 17 + kLzssLostTail;
  return length <= most;
}


