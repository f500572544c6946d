#pragma once
// The one process-wide allocator of String buffers. It can pool small buffers
// in power-of-two buckets (16 << index bytes) carved from fixed-size pools;
// start-up configures it without buckets, so every buffer is an exact
// allocation from the global heap. Not thread-safe: main thread only.
#include <cstddef>
#include <cstdint>

#include "platform/allocator/allocator.h"

class StringAllocator {
 public:
  struct CharDataPool;

  // A free pool entry; the owning pool is filled in only during collection.
  struct CharDataEntry {
    CharDataEntry* pNext;
    CharDataPool* pPool;
  };

  // A pool header, followed directly by m_poolSize bytes of entries.
  struct CharDataPool {
    CharDataPool* pNext;
    std::uint32_t gcCount;

    char* Entries() { return reinterpret_cast<char*>(this) + kPoolHeaderSize; }
  };

  struct CharDataBucket {
    std::uint32_t allocSize;       // entry size: 16 << bucket index
    std::uint32_t numPoolEntries;  // m_poolSize / allocSize
    CharDataPool* pPoolList;
    CharDataEntry* pFreeList;
  };

  // Called by _Shutdown; live strings are not reported.
  using LeakReportFN = void (*)(const char* message);
  static void DefaultLeakReportFN(const char* message);

  // Entries start this far into a pool block, kept 16-aligned.
  static constexpr std::size_t kPoolHeaderSize = (sizeof(CharDataPool) + 15) & ~std::size_t{15};

  // What Alloc configures when nothing initialised the allocator first.
  static constexpr std::uint32_t kLazyMaxPoolAllocSize = 128;
  static constexpr std::uint32_t kLazyPoolSize = 1024;

  constexpr StringAllocator() = default;
  ~StringAllocator();
  StringAllocator(const StringAllocator&) = delete;
  StringAllocator& operator=(const StringAllocator&) = delete;

  // Static entry points work on s_stringAllocator.
  static bool Initialize(KZ::Allocator::IAllocator* allocator, std::uint32_t maxPoolAllocSize,
                         std::uint32_t poolSize);
  // Start-up's configuration: no buckets, every buffer exact from `heap`.
  static bool InitializeUnpooled(KZ::Allocator::IAllocator* heap) { return Initialize(heap, 0, 1024); }
  // size: a character count on entry, the capacity (NUL included) on return.
  static void* Alloc(std::uint32_t& size);
  static void Free(void* buffer, std::uint32_t capacity);
  static void GarbageCollect();

  // Takes a reference on the allocator and sets up the buckets. Returns false
  // and changes nothing when buffers of an earlier configuration are still
  // live (they could not be returned to where they came from); otherwise an
  // earlier configuration is shut down first.
  bool _Initialize(KZ::Allocator::IAllocator* allocator, std::uint32_t maxPoolAllocSize,
                   std::uint32_t poolSize);
  void* _Alloc(std::uint32_t& size);
  void _Free(void* buffer, std::uint32_t capacity);
  // Returns every pool whose entries are all free.
  void _GarbageCollect();
  // Returns every pool and the bucket array, releases the allocator.
  void _Shutdown(LeakReportFN leakReport);

  KZ::Allocator::IAllocator* GetAllocator() const { return m_pAllocator; }
  std::uint32_t GetPoolSize() const { return m_poolSize; }
  std::uint32_t GetNumBuckets() const { return m_nBuckets; }
  std::uint32_t GetMaxPoolAllocSize() const { return m_maxPoolAllocSize; }
  const CharDataBucket* GetBucket(std::uint32_t index) const {
    return index < m_nBuckets ? &m_bucketArr[index] : nullptr;
  }
  // Buffers handed out and not yet returned.
  std::uint32_t GetLiveBuffers() const { return m_nLiveBuffers; }

  static StringAllocator s_stringAllocator;

 private:
  CharDataBucket* BucketFor(std::uint32_t bytes);
  std::size_t PoolBlockSize() const { return kPoolHeaderSize + m_poolSize; }

  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
  std::uint32_t m_poolSize = 0;
  std::uint32_t m_nBuckets = 0;
  std::uint32_t m_maxPoolAllocSize = 0;
  CharDataBucket* m_bucketArr = nullptr;
  std::uint32_t m_nLiveBuffers = 0;
};
