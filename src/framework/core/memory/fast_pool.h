#pragma once
// Fast pools: equal-sized entries from a caller-supplied block, handed out in
// constant time from an intrusive free list; pool groups: several fast pools
// of different entry sizes in one block. Exhaustion goes to a failure handler,
// which may serve the request elsewhere. Two wrappers offer a pool or a group
// as an IAllocator.
//
// On the host an entry is at least pointer-sized (it holds the free-list link,
// written with memcpy since entries need not be pointer-aligned).
#include <cstddef>
#include <cstdint>

#include "platform/allocator/allocator.h"

namespace TULM {
namespace Framework {

namespace Address {
// Rounds up to a multiple of a power of two.
constexpr std::size_t AlignSizeOrOffset(std::size_t value, std::size_t alignment) {
  return alignment == 0 ? value : (value + alignment - 1) & ~(alignment - 1);
}
inline void* AlignAddressDown(void* p, std::size_t alignment) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  return reinterpret_cast<void*>(alignment == 0 ? a : a & ~(std::uintptr_t{alignment} - 1));
}
}  // namespace Address

class MemFailureHandler {
 public:
  virtual ~MemFailureHandler() = default;
  // Serves a request the pool cannot; null when it cannot either.
  virtual void* OnFail(std::size_t size, std::size_t alignment) = 0;
  // Takes back a block that OnFail gave out.
  virtual void Free(void* p) = 0;
};

class FastPool {
 public:
  // Entry size rounded up to a multiple of max(alignment, 4), at least a pointer.
  static std::uint32_t CalcActualEntrySize(std::uint32_t size, std::uint32_t alignment);
  static std::uint32_t GetRequiredMemorySize(std::uint32_t entrySize, std::uint32_t alignment, std::uint32_t count);

  FastPool(void* region, std::uint32_t memSize, std::uint32_t entrySize, std::uint32_t alignment);
  ~FastPool();
  FastPool(const FastPool&) = delete;
  FastPool& operator=(const FastPool&) = delete;

  // An entry, or what the failure handler gives, or null.
  void* Alloc();
  void Free(void* p);
  void SetFailureHandler(MemFailureHandler* handler) { m_pFailureHandler = handler; }
  MemFailureHandler* GetFailureHandler() const { return m_pFailureHandler; }
  bool IsPointerInManagedRegion(const void* p) const;

  std::uint32_t GetClientEntrySize() const { return m_clientEntrySize; }
  std::uint32_t GetClientAlign() const { return m_clientAlign; }
  std::uint32_t GetActualEntrySize() const { return CalcActualEntrySize(m_clientEntrySize, m_clientAlign); }
  std::uint32_t GetNumEntries() const;
  std::uint32_t GetNumFree() const { return m_numFreeInPool; }
  std::uint32_t GetNumFreeMin() const { return m_numFreeInPoolMin; }
  void* GetRegion() const { return m_pRegion; }
  std::uint32_t GetMemSize() const { return m_memSize; }

 private:
  void* m_pRegion;
  std::uint32_t m_memSize;
  void* m_pFreeList = nullptr;
  std::uint32_t m_clientEntrySize;
  std::uint32_t m_clientAlign;
  std::uint32_t m_numFreeInPool = 0;
  std::uint32_t m_numFreeInPoolMin = 0;
  MemFailureHandler* m_pFailureHandler = nullptr;
};

// Overflow blocks from the global array operator, counted.
class SimplePoolFailureHandler : public MemFailureHandler {
 public:
  explicit SimplePoolFailureHandler(const char* name) : m_pPoolName(name) {}
  void* OnFail(std::size_t size, std::size_t alignment) override;
  void Free(void* p) override;

  const char* GetName() const { return m_pPoolName; }
  std::uint32_t GetNumAllocs() const { return m_numAllocs; }
  std::uint32_t GetHighWatermark() const { return m_highWatermark; }

 private:
  const char* m_pPoolName;
  std::uint32_t m_numAllocs = 0;
  std::uint32_t m_highWatermark = 0;

 public:
  FastPool* m_pPool = nullptr;  // not used by the handler itself
};

class FastPoolGroup {
 public:
  struct PoolSpec {
    std::uint32_t entrySize;
    std::uint32_t entryAlign;
    std::uint32_t numEntries;
  };

  // Entry memory of every pool, the pool records and the pointer array, with
  // room to align the records on the host.
  static std::uint32_t GetRequiredMemorySize(const PoolSpec* poolDescs, int numPools);

  // Entry memory from the block start (last specified pool first), then the
  // pool records in definition order, then the array of pointers to them,
  // which ends at the block end. A block too small for the records and the
  // array leaves the group without pools.
  FastPoolGroup(void* region, std::uint32_t memSize, const PoolSpec* poolDescs, int numPools);
  ~FastPoolGroup();
  FastPoolGroup(const FastPoolGroup&) = delete;
  FastPoolGroup& operator=(const FastPoolGroup&) = delete;

  // From the first pool in definition order that is large enough and not empty.
  void* Alloc(std::size_t size);
  void Free(void* p);
  void SetFailureHandler(MemFailureHandler* handler) { m_pFailureHandler = handler; }

  int GetNumPools() const { return m_numPools; }
  FastPool* GetPool(int index) const {
    return index >= 0 && index < m_numPools ? m_poolArray[index] : nullptr;
  }

 private:
  void* m_pRegion;
  std::uint32_t m_memSize;
  int m_numPools = 0;
  FastPool** m_poolArray = nullptr;
  MemFailureHandler* m_pFailureHandler = nullptr;
};

// One pool as an IAllocator: every block is one entry, whatever the size.
class FastPoolIAllocator : public KZ::Allocator::IAllocator {
 public:
  FastPoolIAllocator(void* region, std::uint32_t memSize, std::uint32_t entrySize, std::uint32_t alignment,
                     MemFailureHandler* failureHandler);
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override;
  void Free(void* p, std::size_t size) override;
  int AddRef() override;
  int Release() override;
  ~FastPoolIAllocator() override = default;

  FastPool& GetPool() { return m_pool; }

 private:
  FastPool m_pool;
  int m_refs = 1;
};

class FastPoolGroupIAllocator : public KZ::Allocator::IAllocator {
 public:
  FastPoolGroupIAllocator(void* region, std::uint32_t memSize, const FastPoolGroup::PoolSpec* poolDescs, int numPools,
                          MemFailureHandler* failureHandler);
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override;
  void Free(void* p, std::size_t size) override;
  int AddRef() override;
  int Release() override;
  ~FastPoolGroupIAllocator() override = default;

  FastPoolGroup& GetGroup() { return m_pool; }

 private:
  FastPoolGroup m_pool;
  int m_refs = 1;
};

}  // namespace Framework
}  // namespace TULM
