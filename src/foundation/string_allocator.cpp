#include "foundation/string_allocator.h"

#include <functional>

#include "foundation/default_allocator.h"

namespace {
const KZ::TagValuePair kNoTags{};

// True when p lies in [begin, begin + size).
bool Contains(const char* begin, std::size_t size, const void* p) {
  const std::less_equal<const void*> le;
  const std::less<const void*> lt;
  return le(begin, p) && lt(p, begin + size);
}
}  // namespace

static_assert(sizeof(StringAllocator::CharDataEntry) <= 16, "a free entry must fit the smallest bucket");

constinit StringAllocator StringAllocator::s_stringAllocator;

void StringAllocator::DefaultLeakReportFN(const char*) {}

StringAllocator::~StringAllocator() { _Shutdown(DefaultLeakReportFN); }

bool StringAllocator::Initialize(KZ::Allocator::IAllocator* allocator, std::uint32_t maxPoolAllocSize,
                                 std::uint32_t poolSize) {
  return s_stringAllocator._Initialize(allocator, maxPoolAllocSize, poolSize);
}

void* StringAllocator::Alloc(std::uint32_t& size) {
  if (s_stringAllocator.m_pAllocator == nullptr) {
    s_stringAllocator._Initialize(TULM::Common::DefaultIAllocator::GetSingletonPtr(), kLazyMaxPoolAllocSize,
                                  kLazyPoolSize);
  }
  return s_stringAllocator._Alloc(size);
}

void StringAllocator::Free(void* buffer, std::uint32_t capacity) { s_stringAllocator._Free(buffer, capacity); }

void StringAllocator::GarbageCollect() { s_stringAllocator._GarbageCollect(); }

bool StringAllocator::_Initialize(KZ::Allocator::IAllocator* allocator, std::uint32_t maxPoolAllocSize,
                                  std::uint32_t poolSize) {
  if (allocator == nullptr) return false;
  if (m_pAllocator != nullptr) {
    // Buffers of the old configuration would be freed into the new one.
    if (m_nLiveBuffers != 0) return false;
    _Shutdown(DefaultLeakReportFN);
  }

  allocator->AddRef();
  m_pAllocator = allocator;
  m_poolSize = poolSize;

  // One bucket per halving of the maximum while it is above 15: 128 gives
  // 16, 32, 64 and 128. Buckets whose entries would not fit one pool are
  // left out, and the maximum is the largest bucket, so every pooled request
  // finds a bucket that can serve it.
  std::uint32_t buckets = 0;
  for (std::uint32_t v = maxPoolAllocSize; v > 15; v >>= 1) ++buckets;
  while (buckets > 0 && (std::uint32_t{16} << (buckets - 1)) > poolSize) --buckets;

  m_bucketArr = nullptr;
  if (buckets > 0) {
    m_bucketArr = static_cast<CharDataBucket*>(m_pAllocator->Alloc(sizeof(CharDataBucket) * buckets, kNoTags));
    if (m_bucketArr == nullptr) buckets = 0;
  }
  m_nBuckets = buckets;
  m_maxPoolAllocSize = buckets > 0 ? std::uint32_t{16} << (buckets - 1) : 0;
  for (std::uint32_t i = 0; i < buckets; ++i) {
    CharDataBucket& bucket = m_bucketArr[i];
    bucket.allocSize = std::uint32_t{16} << i;
    bucket.numPoolEntries = poolSize / bucket.allocSize;
    bucket.pPoolList = nullptr;
    bucket.pFreeList = nullptr;
  }
  return true;
}

StringAllocator::CharDataBucket* StringAllocator::BucketFor(std::uint32_t bytes) {
  for (std::uint32_t i = 0; i < m_nBuckets; ++i) {
    if (m_bucketArr[i].allocSize >= bytes) return &m_bucketArr[i];
  }
  return nullptr;
}

void* StringAllocator::_Alloc(std::uint32_t& size) {
  if (m_pAllocator == nullptr) return nullptr;
  const std::uint32_t n = size + 1;
  CharDataBucket* bucket = n > m_maxPoolAllocSize ? nullptr : BucketFor(n);
  if (bucket == nullptr) {
    void* block = m_pAllocator->Alloc(n, kNoTags);
    if (block == nullptr) return nullptr;
    size = n;
    ++m_nLiveBuffers;
    return block;
  }

  if (bucket->pFreeList == nullptr) {
    auto* pool = static_cast<CharDataPool*>(m_pAllocator->Alloc(PoolBlockSize(), kNoTags));
    if (pool == nullptr) return nullptr;
    pool->pNext = bucket->pPoolList;
    pool->gcCount = 0;
    bucket->pPoolList = pool;
    // Chain the entries in address order.
    char* entries = pool->Entries();
    CharDataEntry* next = nullptr;
    for (std::uint32_t i = bucket->numPoolEntries; i-- > 0;) {
      auto* entry = reinterpret_cast<CharDataEntry*>(entries + std::size_t{i} * bucket->allocSize);
      entry->pNext = next;
      entry->pPool = nullptr;
      next = entry;
    }
    bucket->pFreeList = next;
  }

  CharDataEntry* entry = bucket->pFreeList;
  bucket->pFreeList = entry->pNext;
  size = bucket->allocSize;
  ++m_nLiveBuffers;
  return entry;
}

void StringAllocator::_Free(void* buffer, std::uint32_t capacity) {
  // Strings that outlive the allocator (static teardown) keep their buffers.
  if (buffer == nullptr || m_pAllocator == nullptr) return;
  if (m_nLiveBuffers > 0) --m_nLiveBuffers;
  CharDataBucket* bucket = capacity > m_maxPoolAllocSize ? nullptr : BucketFor(capacity);
  if (bucket == nullptr) {
    m_pAllocator->Free(buffer, capacity);
    return;
  }
  auto* entry = static_cast<CharDataEntry*>(buffer);
  entry->pNext = bucket->pFreeList;
  entry->pPool = nullptr;
  bucket->pFreeList = entry;
}

void StringAllocator::_GarbageCollect() {
  for (std::uint32_t b = 0; b < m_nBuckets; ++b) {
    CharDataBucket& bucket = m_bucketArr[b];
    if (bucket.pPoolList == nullptr) continue;

    for (CharDataPool* pool = bucket.pPoolList; pool != nullptr; pool = pool->pNext) pool->gcCount = 0;

    // Find each free entry's pool by its entry area and count it there.
    for (CharDataEntry* entry = bucket.pFreeList; entry != nullptr; entry = entry->pNext) {
      entry->pPool = nullptr;
      for (CharDataPool* pool = bucket.pPoolList; pool != nullptr; pool = pool->pNext) {
        if (Contains(pool->Entries(), m_poolSize, entry)) {
          entry->pPool = pool;
          ++pool->gcCount;
          break;
        }
      }
    }

    // Unlink the entries of fully free pools.
    CharDataEntry** link = &bucket.pFreeList;
    while (*link != nullptr) {
      CharDataEntry* entry = *link;
      if (entry->pPool != nullptr && entry->pPool->gcCount == bucket.numPoolEntries) {
        *link = entry->pNext;
      } else {
        link = &entry->pNext;
      }
    }

    // Then return those pools.
    CharDataPool** poolLink = &bucket.pPoolList;
    while (*poolLink != nullptr) {
      CharDataPool* pool = *poolLink;
      if (pool->gcCount == bucket.numPoolEntries) {
        *poolLink = pool->pNext;
        m_pAllocator->Free(pool, PoolBlockSize());
      } else {
        poolLink = &pool->pNext;
      }
    }
  }
}

void StringAllocator::_Shutdown(LeakReportFN) {
  if (m_pAllocator == nullptr) return;
  for (std::uint32_t b = 0; b < m_nBuckets; ++b) {
    CharDataPool* pool = m_bucketArr[b].pPoolList;
    while (pool != nullptr) {
      CharDataPool* next = pool->pNext;
      m_pAllocator->Free(pool, PoolBlockSize());
      pool = next;
    }
  }
  if (m_bucketArr != nullptr) m_pAllocator->Free(m_bucketArr, sizeof(CharDataBucket) * m_nBuckets);
  m_pAllocator->Release();
  m_pAllocator = nullptr;
  m_poolSize = 0;
  m_nBuckets = 0;
  m_maxPoolAllocSize = 0;
  m_bucketArr = nullptr;
  m_nLiveBuffers = 0;
}
