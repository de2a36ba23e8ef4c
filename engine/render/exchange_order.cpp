#include "engine/render/exchange_order.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

namespace {

// A Fenwick tree of counts over positions 0..size-1.
class CountTree {
 public:
  void Reset(int32_t size, int32_t fill) {
    size_ = size;
    tree_.assign(static_cast<size_t>(size) + 1, 0);
    if (fill == 0) return;
    for (int32_t i = 1; i <= size; ++i) {
      tree_[i] += fill;
      const int32_t parent = i + (i & -i);
      if (parent <= size) tree_[parent] += tree_[i];
    }
  }
  void Add(int32_t position, int32_t delta) {
    for (int32_t i = position + 1; i <= size_; i += i & -i) tree_[i] += delta;
  }
  // The count at positions below `end`.
  int32_t Below(int32_t end) const {
    int32_t sum = 0;
    for (int32_t i = end; i > 0; i -= i & -i) sum += tree_[i];
    return sum;
  }
  // The position of the (k+1)-th counted position (k from 0); the counts are 0 or 1.
  int32_t Nth(int32_t k) const {
    int32_t at = 0;
    int32_t step = 1;
    while (step * 2 <= size_) step *= 2;
    for (; step > 0; step /= 2) {
      if (at + step <= size_ && tree_[at + step] <= k) {
        at += step;
        k -= tree_[at];
      }
    }
    return at;
  }

 private:
  int32_t size_ = 0;
  std::vector<int32_t> tree_;
};

// Kept between sorts so that a frame allocates nothing once the queues have reached their size.
struct OrderScratch {
  std::vector<int32_t> by_key;     // indices by key descending, index ascending
  std::vector<int32_t> rank;       // per index: its key's place among the distinct keys, 0 largest
  std::vector<int32_t> turns;      // per index: larger keys met since the previous equal one
  std::vector<int32_t> seen;       // per rank: larger keys met before its latest element
  std::vector<int32_t> inserted;   // per element of one key: where it entered the queue's list
  std::vector<int32_t> list;       // one key's queue as a list, its front at `head`
  std::vector<int32_t> queue;      // one key's queue replayed turn by turn, its front at `front`
  std::vector<uint64_t> codes[2];  // the radix sort's codes, as it moves them
  std::vector<int32_t> order[2];   // the radix sort's indices, moved with their codes
  CountTree larger_ranks;          // the ranks met so far in a scan of the positions
  CountTree free_slots;            // the list slots not yet placed, placing in reverse
};
OrderScratch Scratch;

// A key as an unsigned number that orders the other way: a larger key, a smaller code; equal
// keys (-0 and +0 among them) the same code. Keys here are numbers, never NaN.
uint64_t DescendingCode(double key) {
  if (key == 0) key = 0;  // -0 compares equal to +0: it must share its code
  uint64_t bits;
  std::memcpy(&bits, &key, sizeof bits);
  const uint64_t ascending = bits >> 63 ? ~bits : bits | (uint64_t{1} << 63);
  return ~ascending;
}

// by_key = the indices by key descending, index ascending. Short queues by comparison; longer
// ones by a stable radix sort of the codes, least significant digit first, from the indices in
// order (so equal keys stay by index). Only the bits in which the codes differ are sorted on, 11
// at a time: float keys leave the low half of their codes alike, texture numbers all but a dozen
// bits.
void SortByKey(const double* keys, int32_t count) {
  OrderScratch& s = Scratch;
  s.by_key.resize(count);
  std::iota(s.by_key.begin(), s.by_key.end(), 0);
  if (count < 256) {
    std::sort(s.by_key.begin(), s.by_key.end(), [keys](int32_t a, int32_t b) {
      return keys[a] > keys[b] || (keys[a] == keys[b] && a < b);
    });
    return;
  }
  for (int b = 0; b < 2; ++b) {
    s.codes[b].resize(count);
    s.order[b].resize(count);
  }
  uint64_t all_ones = ~uint64_t{0}, any_ones = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint64_t code = DescendingCode(keys[i]);
    s.codes[0][i] = code;
    s.order[0][i] = i;
    all_ones &= code;
    any_ones |= code;
  }
  const uint64_t differing = all_ones ^ any_ones;
  if (differing == 0) return;  // all keys equal: the indices in order
  constexpr int kDigitBits = 11;
  constexpr uint32_t kDigits = 1u << kDigitBits;
  const int lowest = std::countr_zero(differing);
  const int highest = 63 - std::countl_zero(differing);
  int from = 0;
  for (int shift = lowest; shift <= highest; shift += kDigitBits) {
    uint32_t starts[kDigits] = {};
    const uint64_t* codes = s.codes[from].data();
    for (int32_t i = 0; i < count; ++i) ++starts[(codes[i] >> shift) & (kDigits - 1)];
    uint32_t sum = 0;
    for (uint32_t v = 0; v < kDigits; ++v) {
      const uint32_t n = starts[v];
      starts[v] = sum;
      sum += n;
    }
    const int32_t* order = s.order[from].data();
    uint64_t* codes_to = s.codes[1 - from].data();
    int32_t* order_to = s.order[1 - from].data();
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t at = starts[(codes[i] >> shift) & (kDigits - 1)]++;
      codes_to[at] = codes[i];
      order_to[at] = order[i];
    }
    from = 1 - from;
  }
  std::copy(s.order[from].begin(), s.order[from].end(), s.by_key.begin());
}

// The queue of the elements positions[0..m) (one key, ascending positions), written to out in
// the order they leave it. Element t > 0 finds the queue turned turns[positions[t]] times since
// the previous one joined; `last` more turns follow the last one.
//
// Replayed turn by turn when that is cheap (a turn appends the front again at the back; the
// turns before a join count modulo the queue's length): few keys, as texture groups are, make
// few turns. Otherwise kept as a circular list with a head: a turn moves the head on; an element
// joins at the back, just before the head. Where each element was inserted is recorded, and the
// list is built at the end by placing them in reverse (each at the free slot its insertion index
// names), so a join costs a log, not a move.
// a mod b for a >= 0, b > 0, without a division in the common case of a < b.
int32_t Modulo(int32_t a, int32_t b) {
  return a < b ? a : a % b;
}

void ReplayQueue(const int32_t* positions, int32_t m, int32_t last, int32_t* out) {
  OrderScratch& s = Scratch;
  int64_t turning = last % m;
  for (int32_t t = 1; t < m; ++t) turning += Modulo(s.turns[positions[t]], t);
  const int64_t log_m = std::bit_width(static_cast<uint32_t>(m));
  if (turning <= 4 * m * log_m) {
    s.queue.resize(static_cast<size_t>(m + turning));
    int32_t* queue = s.queue.data();
    int64_t front = 0, back = 0;
    for (int32_t t = 0; t < m; ++t) {
      for (int32_t k = t > 0 ? Modulo(s.turns[positions[t]], t) : 0; k > 0; --k)
        queue[back++] = queue[front++];
      queue[back++] = positions[t];
    }
    for (int32_t k = last % m; k > 0; --k) queue[back++] = queue[front++];
    std::copy(queue + front, queue + back, out);
    return;
  }
  int32_t head = 0;
  for (int32_t t = 0; t < m; ++t) {
    if (t > 0) head = (head + s.turns[positions[t]]) % t;
    s.inserted[t] = head;
    if (t > 0) ++head;
  }
  head = (head + last) % m;

  s.free_slots.Reset(m, 1);
  for (int32_t t = m - 1; t >= 0; --t) {
    const int32_t slot = s.free_slots.Nth(s.inserted[t]);
    s.list[slot] = positions[t];
    s.free_slots.Add(slot, -1);
  }
  for (int32_t k = 0; k < m; ++k) out[k] = s.list[(head + k) % m];
}

}  // namespace

void ExchangeSortIndices(const double* keys, int32_t count, int32_t* order) {
  std::iota(order, order + count, 0);
  for (int32_t i = 0; i < count - 1; ++i)
    for (int32_t j = i + 1; j < count; ++j)
      if (keys[order[i]] < keys[order[j]]) std::swap(order[i], order[j]);
}

void ExchangeSortOrder(const double* keys, int32_t count, int32_t* order) {
  if (count <= 0) return;
  if (std::any_of(keys, keys + count, [](double k) { return std::isnan(k); }))
    return ExchangeSortIndices(keys, count, order);
  // Keys that never rise (all equal, or descending already): the exchange sort swaps nothing.
  // The translucent queue's priority pass, where every mesh has the same, is one.
  bool never_rises = true;
  for (int32_t i = 1; i < count && never_rises; ++i) never_rises = !(keys[i - 1] < keys[i]);
  if (never_rises) {
    std::iota(order, order + count, 0);
    return;
  }
  OrderScratch& s = Scratch;
  SortByKey(keys, count);
  // Keys all different (the camera distances, as a rule): there is one descending order.
  bool all_different = true;
  for (int32_t i = 1; i < count && all_different; ++i)
    all_different = keys[s.by_key[i - 1]] != keys[s.by_key[i]];
  if (all_different) {
    std::copy(s.by_key.begin(), s.by_key.end(), order);
    return;
  }
  // Each key's rank among the distinct keys (0 the largest); then one scan of the positions
  // counts, for every element, the larger keys met since the previous element of its key.
  s.rank.resize(count);
  int32_t ranks = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0 && keys[s.by_key[i]] != keys[s.by_key[i - 1]]) ++ranks;
    s.rank[s.by_key[i]] = ranks;
  }
  ++ranks;
  s.turns.resize(count);
  s.seen.assign(ranks, 0);
  s.larger_ranks.Reset(ranks, 0);
  for (int32_t p = 0; p < count; ++p) {
    const int32_t r = s.rank[p];
    const int32_t larger = s.larger_ranks.Below(r);
    s.turns[p] = larger - s.seen[r];
    s.seen[r] = larger;
    s.larger_ranks.Add(r, 1);
  }
  s.inserted.resize(count);
  s.list.resize(count);
  for (int32_t first = 0; first < count;) {
    int32_t end = first + 1;
    while (end < count && keys[s.by_key[end]] == keys[s.by_key[first]]) ++end;
    // The larger keys are those sorted before this key: the ones past its last element turn its
    // queue once more each.
    const int32_t last = first - s.seen[s.rank[s.by_key[first]]];
    ReplayQueue(&s.by_key[first], end - first, last, order + first);
    first = end;
  }
}
