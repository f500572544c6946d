#include "platform/allocator/heap_region.h"

#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace KZ {
namespace Allocator {
namespace HeapRegion {

namespace {

// Sizes tried for the reservation, largest first. Offsets are 32-bit, so the
// region never exceeds 4 GiB.
constexpr std::size_t kReserveSizes[] = {std::size_t{1} << 32, std::size_t{1} << 31, std::size_t{1} << 30,
                                         std::size_t{1} << 29, std::size_t{1} << 28};
// Ranges tracked at once; the region hands out core blocks, so a few are live.
constexpr std::uint32_t kMaxRanges = 8192;

struct Range {
  std::uint32_t page = 0;   // first page
  std::uint32_t pages = 0;  // length in pages
};

// Everything lives in constant-initialised statics: the region serves the
// heap behind operator new, so it must never allocate and never be torn down.
struct State {
  std::mutex lock;
  std::atomic<char*> base{nullptr};
  bool tried = false;
  std::size_t reserved = 0;
  Range freeRanges[kMaxRanges] = {};  // sorted by page, never adjacent
  std::uint32_t freeCount = 0;
  Range liveRanges[kMaxRanges] = {};  // sorted by page
  std::uint32_t liveCount = 0;
  std::size_t committed = 0;
  std::size_t peak = 0;
  std::size_t limit = 0;
};

union StateStorage {
  State state;
  constexpr StateStorage() : state() {}
  ~StateStorage() {}
};
constinit StateStorage g_storage;

State& S() { return g_storage.state; }

void ReserveLocked(State& s) {
  if (s.tried) return;
  s.tried = true;
  for (std::size_t size : kReserveSizes) {
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) continue;
    s.reserved = size;
    // Page 0 stays unused (offset 0 means null) and so does the last page, so
    // an offset one past any range still fits in 32 bits.
    s.freeRanges[0] = {1, static_cast<std::uint32_t>(size / kPageSize) - 2};
    s.freeCount = 1;
    s.base.store(static_cast<char*>(p), std::memory_order_release);
    return;
  }
}

std::uint32_t FindLive(const State& s, std::uint32_t page) {
  std::uint32_t lo = 0, hi = s.liveCount;
  while (lo < hi) {
    const std::uint32_t mid = (lo + hi) / 2;
    if (s.liveRanges[mid].page < page) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Returns a range to the free list, merging it with its neighbours.
void AddFree(State& s, Range r) {
  std::uint32_t i = 0;
  while (i < s.freeCount && s.freeRanges[i].page < r.page) ++i;
  const bool joinsPrev = i > 0 && s.freeRanges[i - 1].page + s.freeRanges[i - 1].pages == r.page;
  const bool joinsNext = i < s.freeCount && r.page + r.pages == s.freeRanges[i].page;
  if (joinsPrev && joinsNext) {
    s.freeRanges[i - 1].pages += r.pages + s.freeRanges[i].pages;
    std::memmove(&s.freeRanges[i], &s.freeRanges[i + 1], (s.freeCount - i - 1) * sizeof(Range));
    --s.freeCount;
  } else if (joinsPrev) {
    s.freeRanges[i - 1].pages += r.pages;
  } else if (joinsNext) {
    s.freeRanges[i].page = r.page;
    s.freeRanges[i].pages += r.pages;
  } else if (s.freeCount < kMaxRanges) {
    std::memmove(&s.freeRanges[i + 1], &s.freeRanges[i], (s.freeCount - i) * sizeof(Range));
    s.freeRanges[i] = r;
    ++s.freeCount;
  }
  // A full table loses the range's address space; its pages are already gone.
}

}  // namespace

char* Base() {
  State& s = S();
  char* base = s.base.load(std::memory_order_acquire);
  if (base != nullptr) return base;
  std::lock_guard guard(s.lock);
  ReserveLocked(s);
  return s.base.load(std::memory_order_relaxed);
}

std::size_t ReservedSize() {
  State& s = S();
  std::lock_guard guard(s.lock);
  return s.reserved;
}

bool Contains(const void* p, std::size_t size) {
  const State& s = S();
  const char* base = s.base.load(std::memory_order_acquire);
  if (base == nullptr) return false;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const auto lo = reinterpret_cast<std::uintptr_t>(base);
  return at >= lo && at - lo < s.reserved && size <= s.reserved - (at - lo);
}

void* Commit(std::size_t size) {
  if (size == 0) return nullptr;
  State& s = S();
  std::lock_guard guard(s.lock);
  ReserveLocked(s);
  char* base = s.base.load(std::memory_order_relaxed);
  if (base == nullptr || size > s.reserved) return nullptr;
  const std::size_t pages = (size + kPageSize - 1) / kPageSize;
  const std::size_t bytes = pages * kPageSize;
  if (s.limit != 0 && bytes > s.limit - (s.committed < s.limit ? s.committed : s.limit)) return nullptr;
  if (s.liveCount >= kMaxRanges) return nullptr;
  for (std::uint32_t i = 0; i < s.freeCount; ++i) {
    Range& r = s.freeRanges[i];
    if (r.pages < pages) continue;
    const Range got{r.page, static_cast<std::uint32_t>(pages)};
    char* p = base + std::size_t{got.page} * kPageSize;
    if (mprotect(p, bytes, PROT_READ | PROT_WRITE) != 0) return nullptr;
    r.page += got.pages;
    r.pages -= got.pages;
    if (r.pages == 0) {
      std::memmove(&s.freeRanges[i], &s.freeRanges[i + 1], (s.freeCount - i - 1) * sizeof(Range));
      --s.freeCount;
    }
    const std::uint32_t at = FindLive(s, got.page);
    std::memmove(&s.liveRanges[at + 1], &s.liveRanges[at], (s.liveCount - at) * sizeof(Range));
    s.liveRanges[at] = got;
    ++s.liveCount;
    s.committed += bytes;
    if (s.committed > s.peak) s.peak = s.committed;
    return p;
  }
  return nullptr;
}

bool Release(void* p) {
  State& s = S();
  std::lock_guard guard(s.lock);
  char* base = s.base.load(std::memory_order_relaxed);
  if (base == nullptr || p == nullptr) return false;
  const auto at = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(base);
  if (reinterpret_cast<std::uintptr_t>(p) < reinterpret_cast<std::uintptr_t>(base) || at >= s.reserved ||
      at % kPageSize != 0) {
    return false;
  }
  const auto page = static_cast<std::uint32_t>(at / kPageSize);
  const std::uint32_t i = FindLive(s, page);
  if (i >= s.liveCount || s.liveRanges[i].page != page) return false;
  const Range r = s.liveRanges[i];
  std::memmove(&s.liveRanges[i], &s.liveRanges[i + 1], (s.liveCount - i - 1) * sizeof(Range));
  --s.liveCount;
  // Mapping fresh inaccessible pages over the range drops its contents and
  // its backing in one step.
  mmap(p, std::size_t{r.pages} * kPageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED,
       -1, 0);
  s.committed -= std::size_t{r.pages} * kPageSize;
  AddFree(s, r);
  return true;
}

std::size_t CommittedSize(const void* p) {
  State& s = S();
  std::lock_guard guard(s.lock);
  const char* base = s.base.load(std::memory_order_relaxed);
  if (base == nullptr || p < base) return 0;
  const auto at = static_cast<std::size_t>(static_cast<const char*>(p) - base);
  if (at >= s.reserved || at % kPageSize != 0) return 0;
  const auto page = static_cast<std::uint32_t>(at / kPageSize);
  const std::uint32_t i = FindLive(s, page);
  if (i >= s.liveCount || s.liveRanges[i].page != page) return 0;
  return std::size_t{s.liveRanges[i].pages} * kPageSize;
}

std::size_t CommittedBytes() {
  State& s = S();
  std::lock_guard guard(s.lock);
  return s.committed;
}

std::size_t PeakCommittedBytes() {
  State& s = S();
  std::lock_guard guard(s.lock);
  return s.peak;
}

void SetCommitLimit(std::size_t bytes) {
  State& s = S();
  std::lock_guard guard(s.lock);
  s.limit = bytes;
}

}  // namespace HeapRegion
}  // namespace Allocator
}  // namespace KZ
