// Tile-parallel filling: the screen is cut into 32 x 32 tiles, and the tiles
// a primitive's triangles cover are filled by a pool of host threads. Each
// tile takes its triangles in the primitive's order, and the primitive is
// finished in every tile before the GP goes on (so before any copy, token or
// read of the EFB): every byte is the same whatever the number of threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "console/gx.h"
#include "console/os.h"
#include "gp.h"

namespace console::gx {
namespace {

constexpr s64 kTile = kTileSize;
// Rows of a band of whole-width work.
constexpr s64 kBandRows = 16;
// Rectangles of fewer pixels than this are filled on the calling thread.
constexpr s64 kParallelPixels = 4 * kTile * kTile;

// CONSOLE_GX_THREADS (1 to 64) when it is set, else the machine's cores, at
// most 8. Many programs run side by side (the test suite's program runs) set
// it to 1: the machine is already full, and idle fill threads only spin.
u32 DefaultThreads() {
  if (const char* env = std::getenv("CONSOLE_GX_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && n >= 1 && n <= 64) return static_cast<u32>(n);
  }
  const u32 cores = std::thread::hardware_concurrency();
  return std::clamp<u32>(cores, 1, 8);
}

// After a job a worker keeps looking for the next one this long before it
// sleeps, and the caller looks for the job's end this long before it waits:
// the GP hands out its copies, clears and primitives microseconds apart, and
// a sleeping thread takes tens of microseconds to wake.
constexpr auto kSpin = std::chrono::microseconds(50);

inline void Relax() { __builtin_ia32_pause(); }

// Set while a thread fills a job's cells: work it hands the pool from there
// runs on that thread.
thread_local bool tInJob = false;

class TilePool {
 public:
  ~TilePool() { Resize(1); }

  u32 Threads() const { return threads_.load(std::memory_order_relaxed); }

  // Sets the number of threads filling tiles, the caller's included.
  void Resize(u32 threads) {
    threads = std::clamp<u32>(threads, 1, 64);
    {
      std::lock_guard lock(guard_);
      stop_.store(true, std::memory_order_relaxed);
    }
    generation_.fetch_add(1, std::memory_order_seq_cst);
    generation_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    stop_.store(false, std::memory_order_relaxed);
    for (u32 i = 1; i < threads; ++i) workers_.emplace_back([this] { Work(); });
    threads_.store(threads, std::memory_order_relaxed);
  }

  // Runs fill over the cells of a grid of tw x th cells (aligned to
  // multiples of the cell size) that the rectangle covers.
  void Run(s64 x0, s64 x1, s64 y0, s64 y1, s64 tw, s64 th, TileFill fill, void* context) {
    const s64 tx0 = FloorDiv(x0, tw), ty0 = FloorDiv(y0, th);
    const s64 across = FloorDiv(x1, tw) - tx0 + 1, down = FloorDiv(y1, th) - ty0 + 1;
    const s64 tiles = across * down;
    if (tInJob || workers_.empty() || tiles < 2 || (x1 - x0 + 1) * (y1 - y0 + 1) < kParallelPixels) {
      fill(context, x0, x1, y0, y1);
      return;
    }
    {
      std::lock_guard lock(guard_);
      job_ = Job{x0, x1, y0, y1, tx0, ty0, tw, th, across, tiles, fill, context};
      next_.store(0, std::memory_order_relaxed);
      completed_.store(0, std::memory_order_relaxed);
      open_ = true;
    }
    // Seen by a worker before it sleeps, or its sleep seen here: no wake is lost.
    generation_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) generation_.notify_all();
    const Job job = job_;
    completed_.fetch_add(FillTiles(job), std::memory_order_seq_cst);
    // One order for every thread's counts, the last worker's test and the
    // caller's: either the caller sees the job finished or the worker signals it.
    const auto finished = [&] {
      return completed_.load(std::memory_order_seq_cst) == job.tiles && busy_.load(std::memory_order_seq_cst) == 0;
    };
    for (;;) {
      for (const auto until = std::chrono::steady_clock::now() + kSpin; !finished();) {
        Relax();
        if (std::chrono::steady_clock::now() > until) break;
      }
      for (;;) {
        const u32 ended = ended_.load(std::memory_order_seq_cst);
        if (finished()) break;
        ended_.wait(ended, std::memory_order_seq_cst);
      }
      std::lock_guard lock(guard_);  // with the lock held no worker can join the job
      if (finished()) {
        open_ = false;  // a worker waking late leaves this job alone
        return;
      }
    }
  }

 private:
  static s64 FloorDiv(s64 v, s64 size) { return v >= 0 ? v / size : -((-v + size - 1) / size); }

  struct Job {
    s64 x0, x1, y0, y1, tx0, ty0, tw, th, across, tiles;
    TileFill fill;
    void* context;
  };

  // Fills tiles until none is left; returns how many this thread filled.
  s64 FillTiles(const Job& job) {
    s64 filled = 0;
    tInJob = true;
    for (;;) {
      const s64 i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= job.tiles) break;
      const s64 tx = (job.tx0 + i % job.across) * job.tw, ty = (job.ty0 + i / job.across) * job.th;
      job.fill(job.context, std::max(job.x0, tx), std::min(job.x1, tx + job.tw - 1), std::max(job.y0, ty),
               std::min(job.y1, ty + job.th - 1));
      ++filled;
    }
    tInJob = false;
    return filled;
  }

  void Work() {
    u32 seen = 0;
    for (;;) {
      for (const auto until = std::chrono::steady_clock::now() + kSpin;
           generation_.load(std::memory_order_acquire) == seen && !stop_.load(std::memory_order_relaxed);) {
        Relax();
        if (std::chrono::steady_clock::now() > until) break;
      }
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      while (generation_.load(std::memory_order_seq_cst) == seen && !stop_.load(std::memory_order_relaxed))
        generation_.wait(seen, std::memory_order_seq_cst);
      sleepers_.fetch_sub(1, std::memory_order_relaxed);
      std::unique_lock lock(guard_);
      if (stop_.load(std::memory_order_relaxed)) return;
      seen = generation_.load(std::memory_order_relaxed);
      if (!open_) continue;
      const Job job = job_;
      busy_.fetch_add(1, std::memory_order_relaxed);
      lock.unlock();
      completed_.fetch_add(FillTiles(job), std::memory_order_seq_cst);
      if (busy_.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
          completed_.load(std::memory_order_seq_cst) == job.tiles) {
        ended_.fetch_add(1, std::memory_order_seq_cst);
        ended_.notify_all();
      }
    }
  }

  std::mutex guard_;
  std::vector<std::thread> workers_;
  std::atomic<u32> threads_{1};
  std::atomic<bool> stop_{false};
  bool open_ = false;  // the job's tiles may still be taken; under the lock
  // Waits and wakes go through the atomics themselves (futexes): a condition
  // variable's broadcast can block its caller until woken waiters have run,
  // which on a loaded machine cost the GP milliseconds a primitive.
  std::atomic<u32> sleepers_{0};    // workers waiting for a job
  std::atomic<u32> generation_{0};  // a new number for each job (and for a stop)
  std::atomic<u32> ended_{0};       // a new number when the last worker leaves a finished job
  Job job_{};
  std::atomic<s64> next_{0};
  std::atomic<s64> completed_{0};
  std::atomic<u32> busy_{0};  // workers inside the job
};

TilePool& Pool() {
  static TilePool* pool = [] {
    auto* p = new TilePool;  // workers stay for the process; the GP may run during static destruction
    p->Resize(DefaultThreads());
    return p;
  }();
  return *pool;
}

}  // namespace

void ForEachTile(s64 x0, s64 x1, s64 y0, s64 y1, TileFill fill, void* context) {
  Pool().Run(x0, x1, y0, y1, kTile, kTile, fill, context);
}

void ForEachBand(s64 x0, s64 x1, s64 y0, s64 y1, TileFill fill, void* context) {
  constexpr s64 kWholeRows = s64{1} << 40;  // one column of cells for any x0 at or above 0
  Pool().Run(x0, x1, y0, y1, kWholeRows, kBandRows, fill, context);
}

}  // namespace console::gx

namespace console::host {

void GXSetRasterThreads(u32 threads) {
  // Under the interrupt lock, with the GP caught up, so nothing is filling tiles.
  const BOOL level = OSDisableInterrupts();
  GXDrawDone();
  console::gx::Pool().Resize(threads == 0 ? console::gx::DefaultThreads() : threads);
  OSRestoreInterrupts(level);
}

u32 GXRasterThreads() { return console::gx::Pool().Threads(); }

}  // namespace console::host
