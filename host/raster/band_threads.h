// The rasteriser's threads: a batch of triangles is drawn by up to RasterThreads() threads at
// once, each owning the target rows of its bands (band b of kBandRows rows belongs to thread
// b % threads). Every thread walks the whole batch in submission order and draws only its own
// rows, so each pixel meets the triangles in the order one thread would draw them and the
// output is one thread's, byte for byte. The calling thread draws band set 0 itself; the
// others are kept waiting between batches.
#pragma once

#include <algorithm>
#include <functional>
#include <limits>

#include "raster/raster.h"

namespace raster_internal {

constexpr int kBandRows = 16;
constexpr int kMaxRasterThreads = 64;

// Which rows a drawing thread owns: all of them when threads is 1, and of those only the rows
// in [row_begin, row_end) (one band, for work drawn band by band).
struct BandSet {
  int threads = 1;
  int index = 0;
  int row_begin = std::numeric_limits<int>::min(), row_end = std::numeric_limits<int>::max();
  bool Owns(int y) const {
    return y >= row_begin && y < row_end &&
           (threads == 1 || (y / kBandRows) % threads == index);
  }
  // The first row at or after y that this set owns; past every row when there is none.
  int NextOwned(int y) const {
    y = std::max(y, row_begin);
    if (threads > 1) {
      const int band = y / kBandRows;
      const int ahead = ((index - band % threads) % threads + threads) % threads;
      if (ahead != 0) y = (band + ahead) * kBandRows;
    }
    return y < row_end ? y : std::numeric_limits<int>::max();
  }
  // The last row of the owned rows that run on from an owned row y.
  int LastOwnedFrom(int y) const {
    const int last = threads > 1 ? (y / kBandRows + 1) * kBandRows - 1 : row_end - 1;
    return std::min(last, row_end - 1);
  }
};

// Runs draw(set) for the band sets 0 .. threads - 1 at once (set 0 on this thread) and returns
// when all are done; the rasteriser's counters of the helpers are added into this thread's.
void RunBandSets(int threads, const std::function<void(const BandSet&)>& draw);

}  // namespace raster_internal
