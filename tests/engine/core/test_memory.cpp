/*
 * Puts the C heap behind the engine's memory-function table and keeps its bookkeeping in one
 * shared record. Blocks enter the live map when handed out and leave it when freed, so a test
 * finds leaks by looking at what remains there. ResetMemory forgets the map without freeing the
 * blocks, so it belongs before an engine run, not during one.
 */
#include "test_memory.h"

#include <cstdlib>
#include <cstring>

namespace enginetest {
namespace {

// A failHint match is tested first and does not use up the count. With failAfter at 2, two
// allocations succeed, the third fails, and the counter drops to -1 so that later ones succeed
// again.
bool ShouldFail(unsigned hint) {
  MemoryStats& m = Memory();
  if (m.failHint != 0 && hint == m.failHint) return true;
  if (m.failAfter == 0) {
    m.failAfter = -1;
    return true;
  }
  if (m.failAfter > 0) --m.failAfter;
  return false;
}

void* Malloc(std::size_t size, unsigned hint) {
  if (ShouldFail(hint)) return nullptr;
  // malloc(0) may return null, which would look like a failure; one byte gives a distinct address
  // to use as the key.
  void* p = std::malloc(size == 0 ? 1 : size);
  Memory().live[p] = size;
  Memory().events.push_back({MemoryEvent::kMalloc, size, hint});
  return p;
}

void Free(void* p) {
  if (p == nullptr) return;
  Memory().live.erase(p);
  Memory().events.push_back({MemoryEvent::kFree, 0, 0});
  std::free(p);
}

void* Realloc(void* p, std::size_t size, unsigned hint) {
  if (ShouldFail(hint)) return nullptr;
  if (Memory().moveOnRealloc && p != nullptr) {
    // A fresh block, filled with the old contents, then the old one freed.
    void* q = std::malloc(size == 0 ? 1 : size);
    // The old size bounds the copy: growing from 8 to 16 bytes copies 8 and leaves 0xCD in the
    // rest, which exposes code that counts on the new part being zero.
    const std::size_t old = Memory().live.count(p) != 0 ? Memory().live[p] : 0;
    std::memset(q, 0xCD, size);
    std::memcpy(q, p, old < size ? old : size);
    Memory().live.erase(p);
    std::free(p);
    Memory().live[q] = size;
    Memory().events.push_back({MemoryEvent::kRealloc, size, hint});
    return q;
  }
  void* q = std::realloc(p, size);
  if (q == nullptr) return nullptr;
  Memory().live.erase(p);
  Memory().live[q] = size;
  Memory().events.push_back({MemoryEvent::kRealloc, size, hint});
  return q;
}

void* Calloc(std::size_t count, std::size_t size, unsigned hint) {
  void* p = Malloc(count * size, hint);
  if (p != nullptr) std::memset(p, 0, count * size);
  return p;
}

void* MallocAligned(std::size_t size, std::size_t alignment) {
  // aligned_alloc wants a multiple of the alignment: 20 bytes at 16 become 32, while the map keeps
  // the 20 asked for.
  void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  Memory().live[p] = size;
  return p;
}

void FreeAligned(void* p, std::size_t, std::size_t) { Free(p); }

}  // namespace

MemoryStats& Memory() {
  static MemoryStats stats;
  return stats;
}

void ResetMemory() { Memory() = MemoryStats(); }

ZwMemoryFunctions CountingMemoryFunctions() {
  ZwMemoryFunctions f{};
  f.zwmalloc = &Malloc;
  f.zwfree = &Free;
  f.zwrealloc = &Realloc;
  f.zwcalloc = &Calloc;
  f.zwmallocaligned = &MallocAligned;
  f.zwfreealigned = &FreeAligned;
  return f;
}

std::vector<std::size_t> SizesWithHint(unsigned hint) {
  std::vector<std::size_t> sizes;
  for (const MemoryEvent& e : Memory().events) {
    // Frees are logged with hint 0, so without the kind test they would match a query for hint 0.
    if (e.kind != MemoryEvent::kFree && e.hint == hint) sizes.push_back(e.size);
  }
  return sizes;
}

}  // namespace enginetest
