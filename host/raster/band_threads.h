// The rasteriser's threads: a batch of triangles is drawn by up to RasterThreads() threads at
// once, each owning the target rows of its bands (band b of kBandRows rows belongs to thread
// b % threads). Every thread walks the whole batch in submission order and draws only its own
// rows, so each pixel meets the triangles in the order one thread would draw them and the
// output is one thread's, byte for byte. The calling thread draws band set 0 itself; the
// others are kept waiting between batches.
#pragma once

#include <functional>

namespace raster_internal {

constexpr int kBandRows = 16;
constexpr int kMaxRasterThreads = 64;

// Which rows a drawing thread owns: all of them when threads is 1.
struct BandSet {
  int threads = 1;
  int index = 0;
  bool Owns(int y) const { return threads == 1 || (y / kBandRows) % threads == index; }
  // The first row at or after y that this set owns.
  int NextOwned(int y) const {
    if (threads == 1) return y;
    const int band = y / kBandRows;
    const int ahead = ((index - band % threads) % threads + threads) % threads;
    return ahead == 0 ? y : (band + ahead) * kBandRows;
  }
};

// Runs draw(set) for the band sets 0 .. threads - 1 at once (set 0 on this thread) and returns
// when all are done; the rasteriser's counters of the helpers are added into this thread's.
void RunBandSets(int threads, const std::function<void(const BandSet&)>& draw);

}  // namespace raster_internal
