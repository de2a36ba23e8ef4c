// Drawing deferred across calls, so that a scene of many small batches (sprites, glyph quads)
// is drawn by every thread at once: a queue of clears and triangles in submission order, each
// triangle under a copy of the state it was queued with, binned once into the bands of
// kBandRows rows that it can cover. Drawn, each thread takes the next band not yet taken and
// draws all of that band's work in submission order, so every pixel meets the work in the
// order one thread would do it and the output (and the counts) is one thread's, byte for byte;
// a band's target and depth rows stay in the thread's cache through all the work on them. A
// triangle is set up once, by the band of its first row, which keeps the set-up for the bands
// after it.
//
// A queue reads and writes buffers it does not own (its targets, depth buffers, textures):
// whoever touches their pixels outside the rasteriser first calls RasterDrawQueuesUsing, and a
// buffer is never freed while a queue still refers to it without that call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "raster/raster.h"

namespace raster_internal {
struct BandSet;
class SpanRun;
}

class RasterQueue {
 public:
  RasterQueue();
  ~RasterQueue();  // draws what is queued
  RasterQueue(const RasterQueue&) = delete;
  RasterQueue& operator=(const RasterQueue&) = delete;

  // Queues count triangles as RasterTriangles would draw them now: the vertices they use are
  // copied, and the state is copied when it differs from the previous batch's.
  void AddTriangles(const RasterState& state, const RasterVertex* vertices, const uint32_t* indices,
                    size_t count);
  // Queues a ClearPixels or ClearDepth of the rectangle.
  void AddClearPixels(PixelBuffer* target, uint32_t argb, int x0, int y0, int x1, int y1);
  void AddClearDepth(PixelBuffer* depth, float z, int x0, int y0, int x1, int y1);

  // Draws what is queued, on RasterThreads() threads when there is enough of it, and empties
  // the queue. The counts go to the calling thread's.
  void Draw();

  // Forgets the queued clears when the queue holds nothing else and the triangles about to be
  // drawn next write over every pixel of each from values that do not depend on them: a clear
  // folded into the first draw that covers it. True when they were dropped.
  bool DropClearsDrawnOver(const RasterState& state, const RasterVertex* vertices,
                           const uint32_t* indices, size_t count);

 private:
  friend void RasterDrawQueuesUsing(const PixelBuffer* buffer);
  struct Command;
  struct Entry;
  bool Bin(uint32_t command, const uint32_t* v, int row0, int row1, double area);
  void AddClear(const Command& c);
  void DrawLocked();
  void Empty();
  void DrawBand(int band);
  void DrawQueuedTriangle(Entry& entry, const RasterState& s, const raster_internal::BandSet& band,
                          raster_internal::SpanRun& run);
  bool Uses(const PixelBuffer* buffer) const;
  void NoteBuffer(const PixelBuffer* buffer);

  // Under the queues' lock (raster_queue.cpp): every member below.
  std::vector<Command> commands_;  // the calls: a batch's state, or a clear
  std::vector<RasterState> states_;
  std::vector<RasterVertex> vertices_;
  std::vector<Entry> entries_;               // the triangles and clears, in order
  std::vector<std::vector<uint32_t>> bins_;  // per band, its entries in order
  std::vector<const PixelBuffer*> buffers_;  // every buffer the queued work reads or writes
  double area_ = 0;                          // pixels the queued work may cover, bounded
  // The set-ups that triangles crossing bands keep for their later bands while the queue is
  // drawn (raster_queue.cpp): room for all of them (kept from draw to draw), its bound for the
  // queued triangles, and the bytes taken so far by the drawing threads.
  std::unique_ptr<uint8_t[]> kept_;
  size_t kept_capacity_ = 0;
  size_t kept_bound_ = 0;
  std::atomic<size_t> kept_used_{0};
};

// Draws every queue that reads or writes the buffer (all of them for null), on the calling
// thread. Callable from any thread, and with no queue alive.
void RasterDrawQueuesUsing(const PixelBuffer* buffer);
