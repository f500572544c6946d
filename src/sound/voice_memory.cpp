// The voice memory: blocks of the second arena and a first-fit heap over them.
#include "sound/voice_memory.h"

#include <map>
#include <mutex>
#include <vector>

#include "console/os.h"

namespace Snd::VoiceMemory {
namespace {

// The heap takes arena blocks of at least this size, so small requests share
// one block.
constexpr std::uint64_t kChunk = 1024 * 1024;
constexpr std::uintptr_t kAlign = 64;

struct Chunk {
  std::uintptr_t base;
  std::uint64_t size;
};

// guard covers the other three fields. Blocks in live do not overlap, and inUse is the sum of
// their sizes as requested, without alignment gaps.
struct Heap {
  std::mutex guard;
  std::vector<Chunk> chunks;
  std::map<std::uintptr_t, std::uint64_t> live;  // start -> bytes
  std::uint64_t inUse = 0;
};

Heap& TheHeap() {
  // Allocated and not deleted, so the heap and its mutex stay usable for calls made while static
  // objects are being destroyed.
  static Heap* heap = new Heap;
  return *heap;
}

std::mutex& ArenaGuard() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// First fit inside one chunk: the gaps between the live blocks that lie in it.
std::uintptr_t FitIn(const Heap& heap, const Chunk& c, std::uint64_t size, std::uintptr_t alignment) {
  std::uintptr_t at = c.base;
  const std::uintptr_t end = c.base + c.size;
  for (auto it = heap.live.lower_bound(c.base); it != heap.live.end() && it->first < end; ++it) {
    const std::uintptr_t start = (at + alignment - 1) & ~(alignment - 1);
    // Rounding up can carry start past the next block, so the order is tested first to keep the
    // unsigned difference from wrapping. After a 100-byte block at 0x1000, alignment 64 moves the
    // candidate from 0x1064 to 0x1080.
    if (start <= it->first && it->first - start >= size) return start;
    at = it->first + it->second;
  }
  const std::uintptr_t start = (at + alignment - 1) & ~(alignment - 1);
  if (start <= end && end - start >= size) return start;
  return 0;
}

}  // namespace

void* TakeBlock(std::uint64_t size) {
  if (size == 0) return nullptr;
  std::lock_guard lock(ArenaGuard());
  const auto lo = reinterpret_cast<std::uintptr_t>(OSGetMEM2ArenaLo());
  const auto hi = reinterpret_cast<std::uintptr_t>(OSGetMEM2ArenaHi());
  // The extra kAlign covers the up to 63 bytes lost when the start is rounded down: hi 0x1030 and
  // size 0x100 give 0xF30, then 0xF00.
  if (hi < lo || hi - lo < size + kAlign) {
    OSReport("sound: no room in the second arena for %llu bytes of voice memory\n",
             static_cast<unsigned long long>(size));
    return nullptr;
  }
  const std::uintptr_t block = (hi - size) & ~(kAlign - 1);
  OSSetMEM2ArenaHi(reinterpret_cast<void*>(block));
  return reinterpret_cast<void*>(block);
}

void* Alloc(std::uint32_t size, std::uint32_t alignment) {
  if (size == 0) return nullptr;
  std::uintptr_t a = alignment < 16 ? 16 : alignment;
  // The masks in FitIn need a power of two, so 48 becomes 64.
  if (a > kAlign || (a & (a - 1)) != 0) a = kAlign;
  Heap& heap = TheHeap();
  std::lock_guard lock(heap.guard);
  std::uintptr_t at = 0;
  for (const Chunk& c : heap.chunks)
    if ((at = FitIn(heap, c, size, a)) != 0) break;
  if (at == 0) {
    // A request above kChunk gets a chunk of its own, rounded up to 64: 1048577 bytes take
    // 1048640.
    const std::uint64_t bytes = size > kChunk ? (std::uint64_t{size} + kAlign - 1) & ~std::uint64_t{kAlign - 1} : kChunk;
    // This takes the arena lock while heap.guard is held; code under the arena lock must not call
    // into the heap.
    void* block = TakeBlock(bytes);
    if (block == nullptr) return nullptr;
    heap.chunks.push_back(Chunk{reinterpret_cast<std::uintptr_t>(block), bytes});
    at = FitIn(heap, heap.chunks.back(), size, a);
    if (at == 0) return nullptr;
  }
  heap.live.emplace(at, size);
  heap.inUse += size;
  return reinterpret_cast<void*>(at);
}

bool Free(void* p) {
  if (p == nullptr) return false;
  Heap& heap = TheHeap();
  std::lock_guard lock(heap.guard);
  // Matches the exact start of a block, not a pointer into its middle.
  const auto it = heap.live.find(reinterpret_cast<std::uintptr_t>(p));
  if (it == heap.live.end()) return false;
  heap.inUse -= it->second;
  heap.live.erase(it);
  return true;
}

bool Owns(const void* p) {
  Heap& heap = TheHeap();
  std::lock_guard lock(heap.guard);
  return heap.live.count(reinterpret_cast<std::uintptr_t>(p)) != 0;
}

std::uint64_t BytesInUse() {
  Heap& heap = TheHeap();
  std::lock_guard lock(heap.guard);
  return heap.inUse;
}

}  // namespace Snd::VoiceMemory
