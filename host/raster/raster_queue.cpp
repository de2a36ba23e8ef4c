#include "raster/raster_queue.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "raster/band_threads.h"
#include "raster/span_run.h"
#include "raster/triangle_setup.h"

using raster_internal::BandSet;
using raster_internal::kBandRows;

namespace {

// One lock for every queue and for the list of them: a queue is filled on its device's thread
// but may be drawn from another (one that locks a surface the queue draws into). Drawing holds
// it; the helper threads only read the queue while the holder waits for them.
std::mutex& QueuesLock() {
  static std::mutex* lock = new std::mutex;  // outlives every static device holder
  return *lock;
}
std::vector<RasterQueue*>& Queues() {
  static auto* queues = new std::vector<RasterQueue*>;
  return *queues;
}

// Work below this many pixels is drawn on the calling thread: waking the helpers costs more.
constexpr double kThreadsThreshold = 32768;
// A queue this long is drawn at once, so that a scene without an end point stays bounded.
constexpr size_t kMaxQueuedEntries = size_t{1} << 16;

}  // namespace

struct RasterQueue::Command {
  enum Kind : uint8_t { kTriangles, kClearPixels, kClearDepth };
  Kind kind = kTriangles;
  uint32_t state = 0;             // kTriangles: states_[state]
  PixelBuffer* buffer = nullptr;  // the clears' buffer, rectangle and value
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t argb = 0;
  float z = 0;
};

namespace {
// What the bands know of a queued triangle while the queue is drawn.
constexpr uint32_t kUnknown = 0, kDrawsNothing = 1, kKept = 2;
constexpr size_t kKeptAlign = 16;  // PackedSetupBytes rounds to it
}  // namespace

// A triangle of a batch (its vertices in vertices_) or a clear (v unused).
struct RasterQueue::Entry {
  uint32_t command;
  uint32_t v[3];
  // kUnknown, kDrawsNothing, or kKept + n: its set-up is kept at kept_ + kKeptAlign n. Read and
  // written through std::atomic_ref while the queue is drawn.
  uint32_t setup = kUnknown;
};

RasterQueue::RasterQueue() {
  std::lock_guard<std::mutex> lock(QueuesLock());
  Queues().push_back(this);
}

RasterQueue::~RasterQueue() {
  std::lock_guard<std::mutex> lock(QueuesLock());
  DrawLocked();
  std::vector<RasterQueue*>& queues = Queues();
  queues.erase(std::find(queues.begin(), queues.end(), this));
}

void RasterQueue::NoteBuffer(const PixelBuffer* buffer) {
  if (buffer && std::find(buffers_.begin(), buffers_.end(), buffer) == buffers_.end())
    buffers_.push_back(buffer);
}

bool RasterQueue::Uses(const PixelBuffer* buffer) const {
  return std::find(buffers_.begin(), buffers_.end(), buffer) != buffers_.end();
}

// Adds an entry that may touch rows row0 .. row1 (none when row1 < row0) to the bins of their
// bands; a triangle's rows are a bound wide enough for every rounding of its set-up. True when
// the entry went to more than one band.
bool RasterQueue::Bin(uint32_t command, const uint32_t* v, int row0, int row1, double area) {
  const uint32_t entry = static_cast<uint32_t>(entries_.size());
  entries_.push_back({command, {v[0], v[1], v[2]}});
  row0 = std::max(row0, 0);
  if (row1 < row0) return false;
  const size_t first = static_cast<size_t>(row0 / kBandRows);
  const size_t last = static_cast<size_t>(row1 / kBandRows);
  if (bins_.size() <= last) bins_.resize(last + 1);
  for (size_t b = first; b <= last; ++b) bins_[b].push_back(entry);
  area_ += area;
  return last > first;
}

void RasterQueue::AddTriangles(const RasterState& s, const RasterVertex* vertices,
                               const uint32_t* indices, size_t count) {
  if (count == 0 || !s.target) return;
  std::lock_guard<std::mutex> lock(QueuesLock());
  if (states_.empty() || !(states_.back() == s)) {
    states_.push_back(s);
    NoteBuffer(s.target);
    NoteBuffer(s.depth);
    for (const RasterStage& stage : s.stages) NoteBuffer(stage.texture);
  }
  // The vertices the triangles use, from the lowest number to the highest.
  const auto [low, high] = std::minmax_element(indices, indices + 3 * count);
  const uint32_t base = static_cast<uint32_t>(vertices_.size()) - *low;
  vertices_.insert(vertices_.end(), vertices + *low, vertices + *high + 1);

  // A triangle that crosses bands may keep its set-up: the room for it at most.
  int stage_count = 0;
  while (stage_count < kRasterStages && s.stages[stage_count].color_op != 1) ++stage_count;
  const size_t kept_bytes = raster_internal::PackedSetupBytes(stage_count);

  const uint32_t command = static_cast<uint32_t>(commands_.size());
  Command c;
  c.state = static_cast<uint32_t>(states_.size() - 1);
  commands_.push_back(c);
  for (size_t t = 0; t < count; ++t) {
    const uint32_t* i = indices + 3 * t;
    const RasterVertex& a = vertices[i[0]];
    const RasterVertex& b = vertices[i[1]];
    const RasterVertex& d = vertices[i[2]];
    const uint32_t v[3] = {base + i[0], base + i[1], base + i[2]};
    const float ymin = std::min({a.y, b.y, d.y}), ymax = std::max({a.y, b.y, d.y});
    // Outside the guard band or not finite, the rasteriser rejects it: no band gets it.
    int row0 = 0, row1 = -1;
    double area = 0;
    if (ymin >= -kRasterGuardBand && ymax <= kRasterGuardBand) {
      row0 = std::max(s.clip_y0, static_cast<int>(std::floor(ymin)) - 1);
      row1 = std::min(s.clip_y1 - 1, static_cast<int>(std::ceil(ymax)) + 1);
      const double w = std::min<double>(std::max({a.x, b.x, d.x}), s.clip_x1) -
                       std::max<double>(std::min({a.x, b.x, d.x}), s.clip_x0);
      if (w > 0 && row1 >= row0) area = w * (row1 - row0 + 1);
    }
    if (Bin(command, v, row0, row1, area)) kept_bound_ += kept_bytes;
  }
  if (entries_.size() >= kMaxQueuedEntries) DrawLocked();
}

void RasterQueue::AddClear(const Command& c) {
  std::lock_guard<std::mutex> lock(QueuesLock());
  commands_.push_back(c);
  NoteBuffer(c.buffer);
  const uint32_t none[3] = {};
  const int row1 = std::min(c.y1, c.buffer->height) - 1;
  Bin(static_cast<uint32_t>(commands_.size() - 1), none, c.y0, row1,
      std::max(0, c.x1 - c.x0) * static_cast<double>(std::max(0, row1 - c.y0 + 1)));
}

void RasterQueue::AddClearPixels(PixelBuffer* target, uint32_t argb, int x0, int y0, int x1,
                                 int y1) {
  Command c;
  c.kind = Command::kClearPixels;
  c.buffer = target, c.argb = argb;
  c.x0 = x0, c.y0 = y0, c.x1 = x1, c.y1 = y1;
  AddClear(c);
}

void RasterQueue::AddClearDepth(PixelBuffer* depth, float z, int x0, int y0, int x1, int y1) {
  Command c;
  c.kind = Command::kClearDepth;
  c.buffer = depth, c.z = z;
  c.x0 = x0, c.y0 = y0, c.x1 = x1, c.y1 = y1;
  AddClear(c);
}

// A triangle's rows in the band. The band of its first row sets it up and, when it goes on
// past the band, keeps the set-up for the later bands: drawn by one thread the bands come in
// order and find it; a thread that reaches a later band before it is kept sets the triangle up
// itself. Which set-up a band draws with changes nothing: each is the same.
void RasterQueue::DrawQueuedTriangle(Entry& entry, const RasterState& s, const BandSet& band,
                                     raster_internal::SpanRun& run) {
  using namespace raster_internal;
  std::atomic_ref<uint32_t> known(entry.setup);
  const uint32_t state = known.load(std::memory_order_acquire);
  if (state == kDrawsNothing) return;
  TriangleSetup t;
  if (state >= kKept) {
    UnpackSetup(kept_.get() + (state - kKept) * kKeptAlign, &t);
    DrawTriangleRows(t, band, run);
    return;
  }
  TriangleShape shape;
  if (!ShapeTriangle(s, vertices_[entry.v[0]], vertices_[entry.v[1]], vertices_[entry.v[2]],
                     &shape)) {
    known.store(kDrawsNothing, std::memory_order_relaxed);
    return;
  }
  if (band.NextOwned(shape.row0) > shape.row1) return;
  SetUpTriangle(s, shape, &t);
  if (band.Owns(shape.row0)) {
    ++g_counters.triangles;  // once, by the band of its first row
    if (shape.row1 >= band.row_end) {
      const size_t bytes = PackedSetupBytes(t.plan.stage_count);
      const size_t at = kept_used_.fetch_add(bytes, std::memory_order_relaxed);
      if (at + bytes <= kept_capacity_) {
        PackSetup(t, kept_.get() + at);
        known.store(kKept + static_cast<uint32_t>(at / kKeptAlign), std::memory_order_release);
      }
    }
  }
  DrawTriangleRows(t, band, run);
}

// The band's work in order. Its triangles' pieces are batched across them (a batch never
// leaves the band) and drawn before a clear and by the end of the band.
void RasterQueue::DrawBand(int band) {
  BandSet rows;
  rows.row_begin = band * kBandRows, rows.row_end = rows.row_begin + kBandRows;
  raster_internal::SpanRun run;
  for (uint32_t e : bins_[static_cast<size_t>(band)]) {
    Entry& entry = entries_[e];
    const Command& c = commands_[entry.command];
    const int y0 = std::max(c.y0, rows.row_begin), y1 = std::min(c.y1, rows.row_end);
    switch (c.kind) {
      case Command::kTriangles:
        DrawQueuedTriangle(entry, states_[c.state], rows, run);
        break;
      case Command::kClearPixels:
        run.Flush();
        ClearPixels(c.buffer, c.argb, c.x0, y0, c.x1, y1);
        break;
      case Command::kClearDepth:
        run.Flush();
        ClearDepth(c.buffer, c.z, c.x0, y0, c.x1, y1);
        break;
    }
  }
  run.Flush();
}

void RasterQueue::DrawLocked() {
  if (entries_.empty()) return;
  // The threads take the bands one at a time as they come free: a thread the machine holds
  // back (it is shared) leaves its bands to the others.
  const int bands = static_cast<int>(bins_.size());
  if (kept_capacity_ < kept_bound_) {
    kept_.reset(new uint8_t[kept_bound_]);
    kept_capacity_ = kept_bound_;
  }
  kept_used_.store(0, std::memory_order_relaxed);
  std::atomic<int> next_band{0};
  auto draw = [&](const BandSet&) {
    for (int b; (b = next_band.fetch_add(1, std::memory_order_relaxed)) < bands;) DrawBand(b);
  };
  const int threads = std::min(RasterThreads(), bands);
  if (threads > 1 && area_ >= kThreadsThreshold)
    raster_internal::RunBandSets(threads, draw);
  else
    draw(BandSet{});
  Empty();
}

void RasterQueue::Empty() {
  commands_.clear();
  states_.clear();
  vertices_.clear();
  entries_.clear();
  for (std::vector<uint32_t>& bin : bins_) bin.clear();
  buffers_.clear();
  area_ = 0;
  kept_bound_ = 0;
}

bool RasterQueue::DropClearsDrawnOver(const RasterState& s, const RasterVertex* vertices,
                                      const uint32_t* indices, size_t count) {
  std::lock_guard<std::mutex> lock(QueuesLock());
  if (entries_.empty()) return false;
  for (const Command& c : commands_)
    if (c.kind == Command::kTriangles) return false;
  raster_internal::Overwrite over;
  if (!raster_internal::BatchOverwrites(s, vertices, indices, count, &over)) return false;
  for (const Command& c : commands_) {
    const bool pixels = c.kind == Command::kClearPixels;
    if (pixels ? !(over.color && c.buffer == s.target) : !(over.depth && c.buffer == s.depth))
      return false;
    // The rectangle the clear fills, clipped as ClearPixels and ClearDepth clip it.
    const int x0 = std::max(c.x0, 0), y0 = std::max(c.y0, 0);
    const int x1 = std::min(c.x1, c.buffer->width), y1 = std::min(c.y1, c.buffer->height);
    if (x1 <= x0 || y1 <= y0) continue;
    if (x0 < over.x0 || y0 < over.y0 || x1 > over.x1 || y1 > over.y1) return false;
  }
  raster_internal::g_counters.clears_dropped += commands_.size();
  Empty();
  return true;
}

void RasterQueue::Draw() {
  std::lock_guard<std::mutex> lock(QueuesLock());
  DrawLocked();
}

void RasterDrawQueuesUsing(const PixelBuffer* buffer) {
  std::lock_guard<std::mutex> lock(QueuesLock());
  for (RasterQueue* q : Queues())
    if (!q->entries_.empty() && (!buffer || q->Uses(buffer))) q->DrawLocked();
}
