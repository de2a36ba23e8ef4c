#include "engine/render/exchange_order.h"

#include <algorithm>
#include <cmath>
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
  std::vector<int32_t> by_key;    // indices by key descending, index ascending
  std::vector<int32_t> inserted;  // per element of one key: where it entered the queue's list
  std::vector<int32_t> list;      // one key's queue as a list, its front at `head`
  CountTree larger;               // the positions of keys larger than the one replayed
  CountTree free_slots;           // the list slots not yet placed, placing in reverse
};
OrderScratch Scratch;

// Replays the queue of the elements positions[0..m) (one key, ascending positions) and writes
// them to out in the order they leave it. The queue is kept as a circular list with a head: a
// turn moves the head on; an element joins at the back, which is just before the head. Where
// each element was inserted is recorded, and the list is built at the end by placing them in
// reverse (each at the free slot its insertion index names), so a join costs a log, not a move.
void ReplayQueue(const int32_t* positions, int32_t m, int32_t count, int32_t* out) {
  OrderScratch& s = Scratch;
  int32_t head = 0;
  for (int32_t t = 0; t < m; ++t) {
    if (t > 0) {
      const int32_t turns = s.larger.Below(positions[t]) - s.larger.Below(positions[t - 1] + 1);
      head = (head + turns) % t;
    }
    s.inserted[t] = head;
    if (t > 0) ++head;
  }
  const int32_t turns = s.larger.Below(count) - s.larger.Below(positions[m - 1] + 1);
  head = (head + turns) % m;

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
  s.by_key.resize(count);
  std::iota(s.by_key.begin(), s.by_key.end(), 0);
  std::sort(s.by_key.begin(), s.by_key.end(), [keys](int32_t a, int32_t b) {
    return keys[a] > keys[b] || (keys[a] == keys[b] && a < b);
  });
  // Keys all different (the camera distances, as a rule): there is one descending order.
  bool all_different = true;
  for (int32_t i = 1; i < count && all_different; ++i)
    all_different = keys[s.by_key[i - 1]] != keys[s.by_key[i]];
  if (all_different) {
    std::copy(s.by_key.begin(), s.by_key.end(), order);
    return;
  }
  s.inserted.resize(count);
  s.list.resize(count);
  s.larger.Reset(count, 0);
  for (int32_t first = 0; first < count;) {
    int32_t end = first + 1;
    while (end < count && keys[s.by_key[end]] == keys[s.by_key[first]]) ++end;
    ReplayQueue(&s.by_key[first], end - first, count, order + first);
    for (int32_t k = first; k < end; ++k) s.larger.Add(s.by_key[k], 1);
    first = end;
  }
}
