// The general heap and the global heap with its fixed-size block pools against
// glibc malloc and mimalloc in the same run: small alloc/free pairs (LIFO,
// FIFO, random), a mixed trace up to 1 MiB, realloc growth, aligned requests,
// four threads on one heap, and the fragmentation of the trace (peak committed
// bytes over peak live bytes). The pools' own cases (pool hits, a full pool,
// frees with and without a size, fast pools) are in pools.cpp.
//
// The program links mimalloc's shared library, which takes over malloc for the
// whole process; glibc's allocator is therefore reached through the C
// library's own symbols (dlsym on libc.so.6).
#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/core/memory/global_heap_allocator.h"
#include "platform/allocator/general_heap.h"

#if defined(QUILLMOOR_HAVE_MIMALLOC)
#include <mimalloc.h>
#endif

namespace {

using KZ::Allocator::GeneralAllocator;

// ---------------------------------------------------------------------------
// The allocators under test, all with the same small interface.

struct GlibcFunctions {
  void* (*malloc)(std::size_t) = nullptr;
  void (*free)(void*) = nullptr;
  void* (*realloc)(void*, std::size_t) = nullptr;
  int (*posix_memalign)(void**, std::size_t, std::size_t) = nullptr;
  struct mallinfo2 (*mallinfo2)() = nullptr;
  int (*malloc_trim)(std::size_t) = nullptr;

  GlibcFunctions() {
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (libc == nullptr) libc = dlopen("libc.so.6", RTLD_NOW);
    if (libc == nullptr) return;
    malloc = reinterpret_cast<decltype(malloc)>(dlsym(libc, "malloc"));
    free = reinterpret_cast<decltype(free)>(dlsym(libc, "free"));
    realloc = reinterpret_cast<decltype(realloc)>(dlsym(libc, "realloc"));
    posix_memalign = reinterpret_cast<decltype(posix_memalign)>(dlsym(libc, "posix_memalign"));
    mallinfo2 = reinterpret_cast<decltype(mallinfo2)>(dlsym(libc, "mallinfo2"));
    malloc_trim = reinterpret_cast<decltype(malloc_trim)>(dlsym(libc, "malloc_trim"));
  }
};

const GlibcFunctions& Glibc() {
  static const GlibcFunctions functions;
  return functions;
}

struct Glibc_ {
  static constexpr const char* kName = "glibc";
  void* Alloc(std::size_t n) { return Glibc().malloc(n); }
  void Free(void* p) { Glibc().free(p); }
  void* Realloc(void* p, std::size_t n) { return Glibc().realloc(p, n); }
  void* Aligned(std::size_t n, std::size_t a) {
    void* p = nullptr;
    return Glibc().posix_memalign(&p, a, n) == 0 ? p : nullptr;
  }
  std::size_t Committed() {
    const struct mallinfo2 info = Glibc().mallinfo2();
    return info.arena + info.hblkhd;
  }
  void Settle() { Glibc().malloc_trim(0); }
};

#if defined(QUILLMOOR_HAVE_MIMALLOC)
struct Mimalloc {
  static constexpr const char* kName = "mimalloc";
  void* Alloc(std::size_t n) { return mi_malloc(n); }
  void Free(void* p) { mi_free(p); }
  void* Realloc(void* p, std::size_t n) { return mi_realloc(p, n); }
  void* Aligned(std::size_t n, std::size_t a) { return mi_malloc_aligned(n, a); }
  std::size_t Committed() {
    std::size_t elapsed, user, system, rss, peakRss, commit, peakCommit, faults;
    mi_process_info(&elapsed, &user, &system, &rss, &peakRss, &commit, &peakCommit, &faults);
    return commit;
  }
  void Settle() { mi_collect(true); }
};
#endif

// A fresh general heap that grows from the heap region as the program's heaps
// do; thread safety as asked.
template <bool kThreadSafe>
struct GeneralHeap {
  static constexpr const char* kName = kThreadSafe ? "general heap" : "general heap (no lock)";
  GeneralHeap() {
    if (!kThreadSafe) heap.SetOption(GeneralAllocator::kOptionEnableThreadSafety, 0);
  }
  void* Alloc(std::size_t n) { return heap.Malloc(n); }
  void Free(void* p) { heap.Free(p); }
  void* Realloc(void* p, std::size_t n) { return heap.Realloc(p, n); }
  void* Aligned(std::size_t n, std::size_t a) { return heap.MallocAligned(n, a); }
  std::size_t Committed() { return heap.GetCoreBytes(); }
  void Settle() {}
  GeneralAllocator heap;
};

// The global heap as operator new reaches it (16-byte alignment, locking),
// with the 45 fixed-size block pools of start-up in front of it.
struct GlobalHeap {
  static constexpr const char* kName = "global heap (pools)";
  GlobalHeap() {
    using TULM::Allocator::GlobalHeapAllocator;
    if (GlobalHeapAllocator::GetFixedPoolCount() == 0) {
      GlobalHeapAllocator::CreateFixedPools(TULM::Allocator::kFixedPoolDefinitions,
                                            TULM::Allocator::kFixedPoolDefinitionCount);
    }
  }
  TULM::Allocator::GlobalHeapAllocator* heap = TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe();
  void* Alloc(std::size_t n) { return heap->AllocDefault(n); }
  void Free(void* p) { heap->Free(p, 0); }
  void* Realloc(void* p, std::size_t n) { return heap->ReAlloc(p, n, 0); }
  void* Aligned(std::size_t n, std::size_t a) {
    return TULM::Allocator::GlobalHeapAllocator::GlobalHeapAllocatorMallocAligned(n, a);
  }
  std::size_t Committed() { return heap->GetGeneralAllocator()->GetCoreBytes(); }
};

template <typename A>
A& Instance() {
  static A* allocator = new A();  // never destroyed: benchmark threads may still run
  return *allocator;
}

// ---------------------------------------------------------------------------
// Small pairs

constexpr int kPairCount = 1024;

std::vector<std::size_t> SmallSizes(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::size_t> sizes(kPairCount);
  for (auto& s : sizes) s = 8 + rng() % 249;  // 8 to 256 bytes
  return sizes;
}

template <typename A>
void BM_PairsLifo(benchmark::State& state) {
  A& a = Instance<A>();
  const auto sizes = SmallSizes(1);
  std::vector<void*> blocks(kPairCount);
  for (auto _ : state) {
    for (int i = 0; i < kPairCount; ++i) blocks[i] = a.Alloc(sizes[i]);
    for (int i = kPairCount - 1; i >= 0; --i) a.Free(blocks[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPairCount);
  state.SetLabel(A::kName);
}

template <typename A>
void BM_PairsFifo(benchmark::State& state) {
  A& a = Instance<A>();
  const auto sizes = SmallSizes(2);
  std::vector<void*> blocks(kPairCount);
  for (auto _ : state) {
    for (int i = 0; i < kPairCount; ++i) blocks[i] = a.Alloc(sizes[i]);
    for (int i = 0; i < kPairCount; ++i) a.Free(blocks[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPairCount);
  state.SetLabel(A::kName);
}

// A pool of slots: each step frees the block in a random slot or fills it.
template <typename A>
void BM_PairsRandom(benchmark::State& state) {
  A& a = Instance<A>();
  constexpr int kSlots = 4096;
  constexpr int kSteps = 8192;
  std::mt19937 rng(3);
  std::vector<std::uint32_t> order(kSteps);
  std::vector<std::size_t> sizes(kSteps);
  for (int i = 0; i < kSteps; ++i) {
    order[i] = rng() % kSlots;
    sizes[i] = 8 + rng() % 249;
  }
  std::vector<void*> slots(kSlots, nullptr);
  for (int i = 0; i < kSlots; i += 2) slots[i] = a.Alloc(sizes[i]);
  for (auto _ : state) {
    for (int i = 0; i < kSteps; ++i) {
      void*& slot = slots[order[i]];
      if (slot != nullptr) {
        a.Free(slot);
        slot = nullptr;
      } else {
        slot = a.Alloc(sizes[i]);
      }
    }
    benchmark::ClobberMemory();
  }
  for (void* p : slots) {
    if (p != nullptr) a.Free(p);
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
  state.SetLabel(A::kName);
}

// ---------------------------------------------------------------------------
// A mixed trace: sizes from 8 bytes to 1 MiB (mostly small), a live set that
// rises and falls between about 1000 and 7000 blocks.

struct TraceOp {
  std::uint32_t slot;
  std::uint32_t size;  // 0: free the slot
};

struct Trace {
  std::vector<TraceOp> ops;
  std::uint32_t slots = 0;
};

const Trace& MixedTrace() {
  static const Trace trace = [] {
    Trace t;
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto logUniform = [&](double lo, double hi) {
      return static_cast<std::uint32_t>(std::exp(std::log(lo) + unit(rng) * (std::log(hi) - std::log(lo))));
    };
    std::vector<std::uint32_t> live, freeSlots;
    constexpr int kOps = 200000;
    for (int i = 0; i < kOps; ++i) {
      const double target = 4000 + 3000 * std::sin(i * 6.2831853 / 50000.0);
      const bool allocate = live.empty() || (unit(rng) < (live.size() < target ? 0.6 : 0.4));
      if (allocate) {
        const double band = unit(rng);
        const std::uint32_t size = band < 0.70   ? logUniform(8, 256)
                                   : band < 0.95 ? logUniform(256, 16384)
                                                 : logUniform(16384, 1 << 20);
        std::uint32_t slot;
        if (!freeSlots.empty()) {
          slot = freeSlots.back();
          freeSlots.pop_back();
        } else {
          slot = t.slots++;
        }
        live.push_back(slot);
        t.ops.push_back({slot, size});
      } else {
        const std::size_t pick = rng() % live.size();
        const std::uint32_t slot = live[pick];
        live[pick] = live.back();
        live.pop_back();
        freeSlots.push_back(slot);
        t.ops.push_back({slot, 0});
      }
    }
    for (std::uint32_t slot : live) t.ops.push_back({slot, 0});
    return t;
  }();
  return trace;
}

template <typename A>
void BM_MixedTrace(benchmark::State& state) {
  A& a = Instance<A>();
  const Trace& trace = MixedTrace();
  std::vector<void*> slots(trace.slots, nullptr);
  for (auto _ : state) {
    for (const TraceOp& op : trace.ops) {
      if (op.size != 0) {
        auto* p = static_cast<char*>(a.Alloc(op.size));
        p[0] = 1;  // touch the block as a user would
        slots[op.slot] = p;
      } else {
        a.Free(slots[op.slot]);
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(trace.ops.size()));
  state.SetLabel(A::kName);
}

// One pass of the trace on a fresh allocator, sampling committed bytes after
// every operation: peak committed over peak live (requested) bytes.
template <typename A>
void BM_Fragmentation(benchmark::State& state) {
  double ratio = 0;
  for (auto _ : state) {
    A a;
    a.Settle();
    const Trace& trace = MixedTrace();
    std::vector<void*> slots(trace.slots, nullptr);
    std::vector<std::uint32_t> sizes(trace.slots, 0);
    const std::size_t baseline = a.Committed();
    std::size_t live = 0, peakLive = 0, peakCommitted = 0;
    for (const TraceOp& op : trace.ops) {
      if (op.size != 0) {
        auto* p = static_cast<char*>(a.Alloc(op.size));
        std::memset(p, 1, std::min<std::size_t>(op.size, 64));
        slots[op.slot] = p;
        sizes[op.slot] = op.size;
        live += op.size;
        peakLive = std::max(peakLive, live);
      } else {
        a.Free(slots[op.slot]);
        live -= sizes[op.slot];
      }
      const std::size_t committed = a.Committed();
      peakCommitted = std::max(peakCommitted, committed > baseline ? committed - baseline : 0);
    }
    ratio = static_cast<double>(peakCommitted) / static_cast<double>(peakLive);
    state.counters["peak_live_MiB"] = static_cast<double>(peakLive) / (1 << 20);
    state.counters["peak_committed_MiB"] = static_cast<double>(peakCommitted) / (1 << 20);
  }
  state.counters["committed_over_live"] = ratio;
  state.SetLabel(A::kName);
}

// ---------------------------------------------------------------------------
// Realloc growth: 64 buffers grown in turns by 16 to 64 bytes up to 64 KiB.

template <typename A>
void BM_ReallocGrowth(benchmark::State& state) {
  A& a = Instance<A>();
  constexpr int kBuffers = 64;
  constexpr std::size_t kLimit = 64 * 1024;
  std::int64_t steps = 0;
  for (auto _ : state) {
    void* buffers[kBuffers] = {};
    std::size_t sizes[kBuffers] = {};
    std::mt19937 rng(5);
    bool growing = true;
    while (growing) {
      growing = false;
      for (int i = 0; i < kBuffers; ++i) {
        if (sizes[i] >= kLimit) continue;
        sizes[i] += 16 + rng() % 49;
        buffers[i] = a.Realloc(buffers[i], sizes[i]);
        static_cast<char*>(buffers[i])[sizes[i] - 1] = 1;
        ++steps;
        growing = true;
      }
    }
    for (void* p : buffers) a.Free(p);
  }
  state.SetItemsProcessed(steps);
  state.SetLabel(A::kName);
}

// Aligned requests of 64 to 512 bytes at the given alignment, freed LIFO.
template <typename A>
void BM_Aligned(benchmark::State& state) {
  A& a = Instance<A>();
  const auto alignment = static_cast<std::size_t>(state.range(0));
  std::mt19937 rng(6);
  std::vector<std::size_t> sizes(256);
  for (auto& s : sizes) s = 64 + rng() % 449;
  std::vector<void*> blocks(sizes.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < sizes.size(); ++i) blocks[i] = a.Aligned(sizes[i], alignment);
    for (std::size_t i = sizes.size(); i-- > 0;) a.Free(blocks[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sizes.size()));
  state.SetLabel(A::kName);
}

// Four threads on one allocator, each with its own random slot pool.
template <typename A>
void BM_Threads(benchmark::State& state) {
  A& a = Instance<A>();
  constexpr int kSlots = 512;
  constexpr int kSteps = 2048;
  std::mt19937 rng(7 + state.thread_index());
  std::vector<std::uint32_t> order(kSteps);
  std::vector<std::size_t> sizes(kSteps);
  for (int i = 0; i < kSteps; ++i) {
    order[i] = rng() % kSlots;
    sizes[i] = 8 + rng() % 249;
  }
  std::vector<void*> slots(kSlots, nullptr);
  for (auto _ : state) {
    for (int i = 0; i < kSteps; ++i) {
      void*& slot = slots[order[i]];
      if (slot != nullptr) {
        a.Free(slot);
        slot = nullptr;
      } else {
        slot = a.Alloc(sizes[i]);
      }
    }
  }
  for (void* p : slots) {
    if (p != nullptr) a.Free(p);
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
  state.SetLabel(A::kName);
}

#define HEAP_BENCH_ALL(bench, ...)                                     \
  BENCHMARK_TEMPLATE(bench, GeneralHeap<true>) __VA_ARGS__;            \
  BENCHMARK_TEMPLATE(bench, GeneralHeap<false>) __VA_ARGS__;           \
  BENCHMARK_TEMPLATE(bench, GlobalHeap) __VA_ARGS__;                   \
  BENCHMARK_TEMPLATE(bench, Glibc_) __VA_ARGS__;                       \
  HEAP_BENCH_MIMALLOC(bench, __VA_ARGS__)

#if defined(QUILLMOOR_HAVE_MIMALLOC)
#define HEAP_BENCH_MIMALLOC(bench, ...) BENCHMARK_TEMPLATE(bench, Mimalloc) __VA_ARGS__
#else
#define HEAP_BENCH_MIMALLOC(bench, ...) static_assert(true)
#endif

// Fragmentation first and once, while glibc's and mimalloc's process heaps are
// fresh (they keep what they took from the system).
BENCHMARK_TEMPLATE(BM_Fragmentation, GeneralHeap<false>)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Fragmentation, Glibc_)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
HEAP_BENCH_MIMALLOC(BM_Fragmentation, ->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond));

HEAP_BENCH_ALL(BM_PairsLifo, );
HEAP_BENCH_ALL(BM_PairsFifo, );
HEAP_BENCH_ALL(BM_PairsRandom, );
HEAP_BENCH_ALL(BM_ReallocGrowth, );
HEAP_BENCH_ALL(BM_Aligned, ->Arg(16)->Arg(32)->Arg(128));
// The heap without its lock is not for threads.
BENCHMARK_TEMPLATE(BM_Threads, GeneralHeap<true>)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Threads, GlobalHeap)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Threads, Glibc_)->Threads(4)->UseRealTime();
HEAP_BENCH_MIMALLOC(BM_Threads, ->Threads(4)->UseRealTime());

// Last: the trace's megabyte blocks change glibc's thresholds for the rest of
// the process.
HEAP_BENCH_ALL(BM_MixedTrace, ->Unit(benchmark::kMillisecond));

}  // namespace

BENCHMARK_MAIN();
