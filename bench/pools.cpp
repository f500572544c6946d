// Small blocks through the global heap's fixed-size block pools and through
// fast pools, beside glibc malloc and std::pmr::unsynchronized_pool_resource
// in the same run:
// - pool hits: sizes drawn from the start-up pool table, freed LIFO, FIFO and
//   in random order, by operator delete (the pool found by the 16 KiB offset
//   lookup) and by a free with the size (found from the size class upward);
// - one size (8 and 64 bytes): the same, plus the 8-byte pool full (requests
//   spill to the general heap), the global heap with its pools disabled, a
//   bare fast pool and a fast pool group.
// glibc is the process's malloc here (this program does not link mimalloc).
// The pmr resource takes its chunks from malloc, so none of its figures
// include this system's heap.
#include <cstdint>
#include <cstdlib>
#include <memory_resource>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/core/memory/fast_pool.h"
#include "framework/core/memory/global_heap_allocator.h"

namespace {

using TULM::Allocator::GlobalHeapAllocator;
using TULM::Framework::FastPool;
using TULM::Framework::FastPoolGroup;

constexpr int kBlocks = 1024;
constexpr std::size_t kAlign = alignof(std::max_align_t);

void EnsurePools() {
  if (GlobalHeapAllocator::GetFixedPoolCount() == 0) {
    GlobalHeapAllocator::CreateFixedPools(TULM::Allocator::kFixedPoolDefinitions,
                                          TULM::Allocator::kFixedPoolDefinitionCount);
  }
}

// ---------------------------------------------------------------------------
// The allocators under test: Alloc(size), Free(p, size).

// operator new and delete, as game code allocates.
struct HeapDelete {
  static constexpr const char* kName = "global heap: new/delete";
  HeapDelete() { EnsurePools(); }
  void* Alloc(std::size_t n) { return ::operator new(n); }
  void Free(void* p, std::size_t) { ::operator delete(p); }
};

// operator new, freed with the size as a search hint.
struct HeapSizedFree {
  static constexpr const char* kName = "global heap: free with size";
  HeapSizedFree() { EnsurePools(); }
  GlobalHeapAllocator* heap = GlobalHeapAllocator::GetSingleton_Safe();
  void* Alloc(std::size_t n) { return ::operator new(n); }
  void Free(void* p, std::size_t n) { heap->Free(p, n); }
};

// The general heap behind the pools (the disabler is pushed while it lives).
struct HeapNoPools {
  static constexpr const char* kName = "global heap: pools disabled";
  HeapNoPools() {
    EnsurePools();
    GlobalHeapAllocator::FixedPoolDisabler::PushDisableFixedPools();
  }
  ~HeapNoPools() { GlobalHeapAllocator::FixedPoolDisabler::PopDisableFixedPools(); }
  void* Alloc(std::size_t n) { return ::operator new(n); }
  void Free(void* p, std::size_t) { ::operator delete(p); }
};

// The 8-byte pool taken whole first, so that 8-byte requests spill.
struct HeapPoolFull {
  static constexpr const char* kName = "global heap: 8-byte pool full";
  HeapPoolFull() {
    EnsurePools();
    const FastPool* pool = GlobalHeapAllocator::GetFixedPool(8);
    while (pool != nullptr && pool->GetNumFree() != 0) fill.push_back(::operator new(8));
  }
  ~HeapPoolFull() {
    for (void* p : fill) ::operator delete(p);
  }
  void* Alloc(std::size_t n) { return ::operator new(n); }
  void Free(void* p, std::size_t) { ::operator delete(p); }
  std::vector<void*> fill;
};

struct Glibc {
  static constexpr const char* kName = "glibc malloc";
  void* Alloc(std::size_t n) { return std::malloc(n); }
  void Free(void* p, std::size_t) { std::free(p); }
};

// Upstream of the pmr pool: malloc, not this system's operator new.
class MallocResource : public std::pmr::memory_resource {
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    void* p = nullptr;
    return posix_memalign(&p, alignment < kAlign ? kAlign : alignment, bytes) == 0 ? p : nullptr;
  }
  void do_deallocate(void* p, std::size_t, std::size_t) override { std::free(p); }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

struct Pmr {
  static constexpr const char* kName = "std::pmr::unsynchronized_pool_resource";
  MallocResource upstream;
  std::pmr::unsynchronized_pool_resource pool{&upstream};
  void* Alloc(std::size_t n) { return pool.allocate(n, kAlign); }
  void Free(void* p, std::size_t n) { pool.deallocate(p, n, kAlign); }
};

// A bare fast pool of 64-byte entries (no lock); serves the 64-byte case only.
struct FastPool64 {
  static constexpr const char* kName = "fast pool (64)";
  std::vector<unsigned char> block = std::vector<unsigned char>(FastPool::GetRequiredMemorySize(64, 16, kBlocks));
  FastPool pool{block.data(), static_cast<std::uint32_t>(block.size()), 64, 16};
  void* Alloc(std::size_t) { return pool.Alloc(); }
  void Free(void* p, std::size_t) { pool.Free(p); }
};

// A fast pool group of 8, 16, 32, 64 and 128 bytes, room for every block of one run.
struct FastGroup {
  static constexpr const char* kName = "fast pool group (8..128)";
  static constexpr FastPoolGroup::PoolSpec kDescs[] = {
      {8, 8, kBlocks}, {16, 16, kBlocks}, {32, 16, kBlocks}, {64, 16, kBlocks}, {128, 16, kBlocks}};
  std::vector<unsigned char> block = std::vector<unsigned char>(FastPoolGroup::GetRequiredMemorySize(kDescs, 5) + 64);
  FastPoolGroup group{block.data(), static_cast<std::uint32_t>(block.size()), kDescs, 5};
  void* Alloc(std::size_t n) { return group.Alloc(n); }
  void Free(void* p, std::size_t) { group.Free(p); }
};

// ---------------------------------------------------------------------------
// Workloads

// Sizes that every one has a pool: up to 7 bytes below a pool's block size.
std::vector<std::size_t> PooledSizes(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::size_t> sizes(kBlocks);
  for (auto& s : sizes) {
    const auto& d = TULM::Allocator::kFixedPoolDefinitions[rng() % TULM::Allocator::kFixedPoolDefinitionCount];
    s = d.size - rng() % 8;
  }
  return sizes;
}

enum Order { kLifo, kFifo };

template <typename A, Order order>
void Run(benchmark::State& state, const std::vector<std::size_t>& sizes) {
  A a;
  std::vector<void*> blocks(sizes.size());
  const int n = static_cast<int>(sizes.size());
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) blocks[i] = a.Alloc(sizes[i]);
    if (order == kLifo) {
      for (int i = n - 1; i >= 0; --i) a.Free(blocks[i], sizes[i]);
    } else {
      for (int i = 0; i < n; ++i) a.Free(blocks[i], sizes[i]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel(A::kName);
}

template <typename A>
void BM_PoolHitLifo(benchmark::State& state) {
  Run<A, kLifo>(state, PooledSizes(4));
}

template <typename A>
void BM_PoolHitFifo(benchmark::State& state) {
  Run<A, kFifo>(state, PooledSizes(7));
}

// A set of slots: each step frees the block in a random slot or fills it.
template <typename A>
void BM_PoolHitRandom(benchmark::State& state) {
  A a;
  const auto sizes = PooledSizes(5);
  std::mt19937 rng(6);
  std::vector<std::uint32_t> order(kBlocks);
  for (auto& o : order) o = rng() % kBlocks;
  std::vector<void*> slots(kBlocks, nullptr);
  std::vector<std::size_t> slotSizes(kBlocks, 0);
  for (auto _ : state) {
    for (int i = 0; i < kBlocks; ++i) {
      const std::uint32_t s = order[i];
      if (slots[s] != nullptr) {
        a.Free(slots[s], slotSizes[s]);
        slots[s] = nullptr;
      } else {
        slots[s] = a.Alloc(sizes[i]);
        slotSizes[s] = sizes[i];
      }
    }
    benchmark::ClobberMemory();
  }
  for (int s = 0; s < kBlocks; ++s) {
    if (slots[s] != nullptr) a.Free(slots[s], slotSizes[s]);
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
  state.SetLabel(A::kName);
}

// One block size (the argument), LIFO.
template <typename A>
void BM_OneSize(benchmark::State& state) {
  Run<A, kLifo>(state, std::vector<std::size_t>(kBlocks, static_cast<std::size_t>(state.range(0))));
}

#define POOL_BENCH_COMPARED(bench, ...)                  \
  BENCHMARK_TEMPLATE(bench, HeapDelete) __VA_ARGS__;    \
  BENCHMARK_TEMPLATE(bench, HeapSizedFree) __VA_ARGS__; \
  BENCHMARK_TEMPLATE(bench, HeapNoPools) __VA_ARGS__;   \
  BENCHMARK_TEMPLATE(bench, Glibc) __VA_ARGS__;         \
  BENCHMARK_TEMPLATE(bench, Pmr) __VA_ARGS__

POOL_BENCH_COMPARED(BM_PoolHitLifo, );
POOL_BENCH_COMPARED(BM_PoolHitFifo, );
POOL_BENCH_COMPARED(BM_PoolHitRandom, );
POOL_BENCH_COMPARED(BM_OneSize, ->Arg(8)->Arg(64));
BENCHMARK_TEMPLATE(BM_OneSize, HeapPoolFull)->Arg(8);
BENCHMARK_TEMPLATE(BM_OneSize, FastPool64)->Arg(64);
BENCHMARK_TEMPLATE(BM_OneSize, FastGroup)->Arg(8)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
