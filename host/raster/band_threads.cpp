#include "raster/band_threads.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "raster/pixel_formats.h"

namespace raster_internal {

namespace {

void AddCounters(RasterCounters* to, const RasterCounters& from) {
  to->triangles += from.triangles;
  to->pixels += from.pixels;
  to->color_skipped += from.color_skipped;
  to->row_cached += from.row_cached;
  to->sprite_spans += from.sprite_spans;
  to->general_spans += from.general_spans;
  to->general_batches += from.general_batches;
}

// The helper threads, started on first use and kept for the process (joined at exit). A batch
// is published under the lock with a new generation; each helper whose index is below the
// batch's thread count draws its set, adds its counters and reports done.
class BandPool {
 public:
  ~BandPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& t : helpers_) t.join();
  }

  void Run(int threads, const std::function<void(const BandSet&)>& draw) {
    while (static_cast<int>(helpers_.size()) < threads - 1) {
      const int index = static_cast<int>(helpers_.size()) + 1;
      helpers_.emplace_back([this, index] { Serve(index); });
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      draw_ = &draw;
      threads_ = threads;
      pending_ = threads - 1;
      ++generation_;
    }
    start_.notify_all();
    draw(BandSet{threads, 0});
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    AddCounters(&g_counters, helper_counters_);
    helper_counters_ = {};
    draw_ = nullptr;
  }

 private:
  void Serve(int index) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      if (index >= threads_) continue;
      const std::function<void(const BandSet&)>* draw = draw_;
      const int threads = threads_;
      lock.unlock();
      g_counters = {};
      (*draw)(BandSet{threads, index});
      lock.lock();
      AddCounters(&helper_counters_, g_counters);
      if (--pending_ == 0) done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable start_, done_;
  std::vector<std::thread> helpers_;  // helper i - 1 draws set i
  // Under mutex_: the batch being drawn.
  const std::function<void(const BandSet&)>* draw_ = nullptr;
  int threads_ = 1;
  int pending_ = 0;  // helpers of this batch not yet done
  uint64_t generation_ = 0;
  bool stopping_ = false;
  RasterCounters helper_counters_;
};

}  // namespace

void RunBandSets(int threads, const std::function<void(const BandSet&)>& draw) {
  if (threads <= 1) return draw(BandSet{});
  static BandPool pool;
  static std::mutex one_batch;  // devices on two threads share the helpers one batch at a time
  std::lock_guard<std::mutex> lock(one_batch);
  pool.Run(threads, draw);
}

}  // namespace raster_internal
