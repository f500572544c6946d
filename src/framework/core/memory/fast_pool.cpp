/*
 * Serves equal-sized entries from a list threaded through the free entries themselves, so a pool
 * needs no memory beyond its block and its own object. A group carves one block into several pools
 * and their records, then picks a pool by size when allocating and by address when freeing.
 * Address ranges also tell a pool's entries from blocks that a failure handler supplied. Nothing
 * here locks, so threads that share a pool must serialise their calls.
 */
#include "framework/core/memory/fast_pool.h"

#include <cstring>
#include <new>

namespace TULM {
namespace Framework {

namespace {

void* ReadLink(const void* entry) {
  void* next;
  std::memcpy(&next, entry, sizeof next);
  return next;
}

void WriteLink(void* entry, void* next) { std::memcpy(entry, &next, sizeof next); }

bool InRange(const void* p, const void* start, std::uint32_t size) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  const auto s = reinterpret_cast<std::uintptr_t>(start);
  // Comparing the distance from the start avoids computing an end address that could wrap. The end
  // is exclusive: with start 0x1000 and size 0x100, 0x10FF is inside and 0x1100 is not.
  return start != nullptr && a >= s && a - s < size;
}

}  // namespace

// ---------------------------------------------------------------------------
// FastPool

std::uint32_t FastPool::CalcActualEntrySize(std::uint32_t size, std::uint32_t alignment) {
  const std::uint32_t step = alignment > 4 ? alignment : 4;
  // Dividing instead of masking also works for a step that is not a power of two. Size 20 with
  // alignment 16 gives 35 / 16 * 16 = 32.
  std::uint32_t actual = (size + step - 1) / step * step;
  if (actual < sizeof(void*)) actual = (sizeof(void*) + step - 1) / step * step;
  return actual;
}

std::uint32_t FastPool::GetRequiredMemorySize(std::uint32_t entrySize, std::uint32_t alignment, std::uint32_t count) {
  return count * CalcActualEntrySize(entrySize, alignment);
}

FastPool::FastPool(void* region, std::uint32_t memSize, std::uint32_t entrySize, std::uint32_t alignment)
    : m_pRegion(region), m_memSize(region != nullptr ? memSize : 0), m_clientEntrySize(entrySize),
      m_clientAlign(alignment) {
  const std::uint32_t actual = GetActualEntrySize();
  // Only whole entries count: 100 bytes with 32-byte entries give 3 and leave 4 unused. A null
  // region has size 0, so the loop below writes nothing. Entries sit at multiples of their size
  // from the region start, so the caller must supply a suitably aligned region.
  const std::uint32_t n = m_memSize / actual;
  // The list runs from the last entry down to the first, so a fresh pool hands
  // out entries from the highest address downwards.
  auto* base = static_cast<unsigned char*>(region);
  void* next = nullptr;
  for (std::uint32_t i = 0; i < n; ++i) {
    void* entry = base + std::size_t{i} * actual;
    WriteLink(entry, next);
    next = entry;
  }
  m_pFreeList = next;
  m_numFreeInPool = m_numFreeInPoolMin = n;
}

// The block belongs to the caller and is not released here.
FastPool::~FastPool() {
  m_pRegion = nullptr;
  m_memSize = 0;
}

std::uint32_t FastPool::GetNumEntries() const { return m_memSize / GetActualEntrySize(); }

void* FastPool::Alloc() {
  void* entry = m_pFreeList;
  if (entry == nullptr) {
    // The handler is told the size the client asked for at construction, not the rounded entry
    // size, and the pool's counts stay as they are.
    return m_pFailureHandler != nullptr ? m_pFailureHandler->OnFail(m_clientEntrySize, m_clientAlign) : nullptr;
  }
  // The link must be read before the entry is handed out, because the caller's data will overwrite
  // it.
  m_pFreeList = ReadLink(entry);
  --m_numFreeInPool;
  if (m_numFreeInPool < m_numFreeInPoolMin) m_numFreeInPoolMin = m_numFreeInPool;
  return entry;
}

void FastPool::Free(void* p) {
  if (p == nullptr || m_pRegion == nullptr) return;
  if (m_pFailureHandler != nullptr && !IsPointerInManagedRegion(p)) {
    m_pFailureHandler->Free(p);
    return;
  }
  // Overwrites the first bytes of the entry, so its contents are gone after this. The entry goes
  // to the head of the list and is the next one handed out.
  WriteLink(p, m_pFreeList);
  m_pFreeList = p;
  ++m_numFreeInPool;
}

bool FastPool::IsPointerInManagedRegion(const void* p) const { return InRange(p, m_pRegion, m_memSize); }

// ---------------------------------------------------------------------------
// SimplePoolFailureHandler

void* SimplePoolFailureHandler::OnFail(std::size_t size, std::size_t) {
  // The nothrow form reports exhaustion as null, which leaves both counts untouched.
  void* p = ::operator new[](size, std::nothrow);
  if (p == nullptr) return nullptr;
  ++m_numAllocs;
  if (m_numAllocs > m_highWatermark) m_highWatermark = m_numAllocs;
  return p;
}

void SimplePoolFailureHandler::Free(void* p) {
  if (p == nullptr) return;
  // The test keeps the unsigned count from wrapping below 0.
  if (m_numAllocs > 0) --m_numAllocs;
  ::operator delete[](p);
}

// ---------------------------------------------------------------------------
// FastPoolGroup

namespace {

// The most that rounding two addresses down can cost, once for the records and once for the
// pointer array; with both alignments at 8 it is 7 + 7 = 14 bytes.
constexpr std::uint32_t kRecordSlack = alignof(FastPool) - 1 + alignof(FastPool*) - 1;

}  // namespace

std::uint32_t FastPoolGroup::GetRequiredMemorySize(const PoolSpec* poolDescs, int numPools) {
  std::uint32_t total = 0;
  for (int i = 0; i < numPools; ++i) {
    total += FastPool::GetRequiredMemorySize(poolDescs[i].entrySize, poolDescs[i].entryAlign, poolDescs[i].numEntries);
  }
  if (numPools > 0) {
    total += static_cast<std::uint32_t>(numPools) * (sizeof(FastPool) + sizeof(FastPool*)) + kRecordSlack;
  }
  return total;
}

FastPoolGroup::FastPoolGroup(void* region, std::uint32_t memSize, const PoolSpec* poolDescs, int numPools)
    : m_pRegion(region), m_memSize(region != nullptr ? memSize : 0) {
  if (region == nullptr || numPools <= 0) return;
  const auto start = reinterpret_cast<std::uintptr_t>(region);
  const std::uintptr_t end = start + m_memSize;
  const std::size_t n = static_cast<std::size_t>(numPools);
  // The pointer array ends at the block end, the records lie just below it.
  const std::uintptr_t arrayAt = (end - n * sizeof(FastPool*)) & ~std::uintptr_t{alignof(FastPool*) - 1};
  const std::uintptr_t recordsAt = (arrayAt - n * sizeof(FastPool)) & ~std::uintptr_t{alignof(FastPool) - 1};
  // For a small block the unsigned subtractions above may have wrapped, which the size test
  // catches; the address test catches space lost to rounding. Nothing has been written to the
  // block yet.
  if (n * (sizeof(FastPool*) + sizeof(FastPool)) > m_memSize || recordsAt < start) return;

  auto** array = reinterpret_cast<FastPool**>(arrayAt);
  auto* records = reinterpret_cast<FastPool*>(recordsAt);
  // Entry memory: the last specified pool first. A pool whose share does not
  // fit below the records gets what is left (possibly nothing).
  std::uintptr_t at = start;
  // Only the entry memory runs backwards. Index i still names the same pool in the records and the
  // array, so the search order in Alloc follows the definitions.
  for (int i = numPools - 1; i >= 0; --i) {
    std::uintptr_t bytes = FastPool::GetRequiredMemorySize(poolDescs[i].entrySize, poolDescs[i].entryAlign, poolDescs[i].numEntries);
    // With 100 bytes left below the records, a pool that needs 200 gets 100 and the pools handled
    // after it get 0. Those have no entries, and Alloc passes over them.
    if (at + bytes > recordsAt) bytes = recordsAt > at ? recordsAt - at : 0;
    array[i] = new (&records[i]) FastPool(reinterpret_cast<void*>(at), static_cast<std::uint32_t>(bytes),
                                          poolDescs[i].entrySize, poolDescs[i].entryAlign);
    at += bytes;
  }
  m_poolArray = array;
  m_numPools = numPools;
}

FastPoolGroup::~FastPoolGroup() {
  // The records were built in place inside the caller's block, so their destructors are called by
  // hand and no memory is freed.
  for (int i = 0; i < m_numPools; ++i) m_poolArray[i]->~FastPool();
  m_numPools = 0;
  m_poolArray = nullptr;
  m_pRegion = nullptr;
  m_memSize = 0;
}

void* FastPoolGroup::Alloc(std::size_t size) {
  for (int i = 0; i < m_numPools; ++i) {
    FastPool* pool = m_poolArray[i];
    // First fit, so pools should be defined from small to large. With sizes 16, 32 and 64, a
    // request for 20 takes a 32-byte entry, or a 64-byte one once the 32s are all out.
    if (pool->GetClientEntrySize() >= size && pool->GetNumFree() != 0) return pool->Alloc();
  }
  return m_pFailureHandler != nullptr ? m_pFailureHandler->OnFail(size, 16) : nullptr;
}

void FastPoolGroup::Free(void* p) {
  if (p == nullptr || m_pRegion == nullptr) return;
  if (m_pFailureHandler != nullptr && !InRange(p, m_pRegion, m_memSize)) {
    m_pFailureHandler->Free(p);
    return;
  }
  // The size of the block is not known here, so its address alone identifies the pool it returns
  // to.
  for (int i = 0; i < m_numPools; ++i) {
    if (m_poolArray[i]->IsPointerInManagedRegion(p)) {
      m_poolArray[i]->Free(p);
      return;
    }
  }
  // Not an entry of any pool: ignored.
}

// ---------------------------------------------------------------------------
// Wrappers

FastPoolIAllocator::FastPoolIAllocator(void* region, std::uint32_t memSize, std::uint32_t entrySize,
                                       std::uint32_t alignment, MemFailureHandler* failureHandler)
    : m_pool(region, memSize, entrySize, alignment) {
  m_pool.SetFailureHandler(failureHandler);
}

// The requested size is dropped, so callers must stay within the pool's entry size.
void* FastPoolIAllocator::Alloc(std::size_t, const KZ::TagValuePair&) { return m_pool.Alloc(); }
void FastPoolIAllocator::Free(void* p, std::size_t) { m_pool.Free(p); }
int FastPoolIAllocator::AddRef() { return ++m_refs; }
int FastPoolIAllocator::Release() {
  // The count is copied first because the member no longer exists after the delete. The object
  // must therefore have been created with new.
  const int count = --m_refs;
  if (count <= 0) delete this;
  return count;
}

FastPoolGroupIAllocator::FastPoolGroupIAllocator(void* region, std::uint32_t memSize,
                                                 const FastPoolGroup::PoolSpec* poolDescs, int numPools,
                                                 MemFailureHandler* failureHandler)
    : m_pool(region, memSize, poolDescs, numPools) {
  // Set on the group alone; its member pools have no handler, so overflow is dealt with once,
  // after all of them have been tried.
  m_pool.SetFailureHandler(failureHandler);
}

void* FastPoolGroupIAllocator::Alloc(std::size_t size, const KZ::TagValuePair&) { return m_pool.Alloc(size); }
void FastPoolGroupIAllocator::Free(void* p, std::size_t) { m_pool.Free(p); }
int FastPoolGroupIAllocator::AddRef() { return ++m_refs; }
int FastPoolGroupIAllocator::Release() {
  const int count = --m_refs;
  if (count <= 0) delete this;
  return count;
}

}  // namespace Framework
}  // namespace TULM
