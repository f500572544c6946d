/*
 * Takes one block from a global heap, or from the heap region in system-malloc builds, and runs a
 * private general heap inside it. The constructor records in m_flags where the block came from,
 * and the destructor reads those bits to give it back to the same place. Allocating, freeing and
 * reference counting lock the same m_mutex. The object starts with one reference and deletes
 * itself when Release brings the count to 0.
 */
#include "framework/core/memory/thread_safe_allocator.h"

#include <new>

#include "framework/core/memory/global_heap_allocator.h"
#include "platform/allocator/heap_region.h"

namespace TULM {
namespace Allocator {

namespace {

using KZ::Allocator::GeneralAllocator;

#if defined(QUILLMOOR_SYSTEM_MALLOC) && QUILLMOOR_SYSTEM_MALLOC
constexpr bool kSystemMalloc = true;
#else
constexpr bool kSystemMalloc = false;
#endif

bool NoRetry(GeneralAllocator*, std::size_t, std::size_t, void*) { return false; }

// Holds the mutex for a scope, so every way out unlocks it. In a return statement the unlock comes
// after the returned value has been computed.
class Locked {
 public:
  explicit Locked(KZ::Thread::Mutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
  ~Locked() { m_mutex.Unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  KZ::Thread::Mutex& m_mutex;
};

}  // namespace

ThreadSafeAllocator::ThreadSafeAllocator(std::size_t size, const KZ::TagValuePair& tags, bool mem1)
    : m_size(static_cast<std::uint32_t>(size)) {
  if (kSystemMalloc) {
    // The system allocator's blocks lie outside the heap region, where a
    // general heap cannot live: take a core of the region instead.
    m_buffer = static_cast<unsigned char*>(KZ::Allocator::HeapRegion::Commit(size));
    m_flags |= kFlagRegionCore;
  } else if (mem1) {
    m_buffer = static_cast<unsigned char*>(GlobalHeapAllocator1::GetSingleton_Safe()->Alloc(size, tags));
  } else {
    m_buffer = static_cast<unsigned char*>(GlobalHeapAllocator::GetSingleton_Safe()->Alloc(size, tags));
  }
  // With system malloc and mem1 together both bits are set (0x80000001), which is why the
  // destructor tests kFlagRegionCore before kFlagMem1.
  if (mem1) m_flags |= kFlagMem1;
  m_pAllocator = new (std::nothrow) GeneralAllocator();
  // The block stays in m_buffer for the destructor to return; Alloc gives null from then on.
  if (m_pAllocator == nullptr) return;
  // The allocator's own mutex serialises every call, so the heap needs none.
  m_pAllocator->SetOption(GeneralAllocator::kOptionEnableThreadSafety, 0);
  m_pAllocator->SetOption(GeneralAllocator::kOptionMinAlignment, 16);
  m_pAllocator->SetOption(GeneralAllocator::kOptionEnableHighAllocation, 1);
  if (m_buffer != nullptr) m_pAllocator->AddCore(m_buffer, size, false, false, nullptr, nullptr);
  m_pAllocator->SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 0);
  m_pAllocator->SetOption(GeneralAllocator::kOptionLargeBlockThreshold, 0x7FFFFFFF);
  m_pAllocator->SetOption(GeneralAllocator::kOptionLargeBlockCountLimit, 0);
  m_pAllocator->SetMallocFailureFunction(NoRetry, this);
}

ThreadSafeAllocator::~ThreadSafeAllocator() {
  // The heap works inside m_buffer, so it is destroyed before the block is handed back.
  delete m_pAllocator;
  m_pAllocator = nullptr;
  if (m_buffer == nullptr) return;
  if ((m_flags & kFlagRegionCore) != 0) {
    KZ::Allocator::HeapRegion::Release(m_buffer);
  } else if ((m_flags & kFlagMem1) != 0) {
    GlobalHeapAllocator1::GetSingleton_Safe()->Free(m_buffer, 0);
  } else {
    GlobalHeapAllocator::GetSingleton_Safe()->Free(m_buffer, 0);
  }
  m_buffer = nullptr;
}

void* ThreadSafeAllocator::Alloc(std::size_t size, const KZ::TagValuePair& tags) {
  std::size_t alignment = 16;
  std::size_t offset = 0;
  bool high = false;
  for (const KZ::TagValuePair* node = &tags; node != nullptr && node->mTag != KZ::kTagEnd; node = node->mNext) {
    if (node->mTag == KZ::kTagAlignment) alignment = node->mValue.u;
    if (node->mTag == KZ::kTagAlignmentOffset) offset = node->mValue.u;
    if (node->mTag == KZ::kTagHighMemory) high = true;
  }
  // The heap aligns offsets in steps of 8.
  if (offset % 8 != 0) {
    size += offset % 8;
    offset = (offset + 7) & ~std::size_t{7};
  }
  // m_pAllocator is set in the constructor and cleared only in the destructor, so it can be tested
  // before the lock is taken.
  if (m_pAllocator == nullptr) return nullptr;
  Locked lock(m_mutex);
  // Alignments below 16 are raised: a tag asking for 4 gets 16, while one asking for 128 is passed
  // on as it is.
  return m_pAllocator->MallocAligned(size, alignment < 16 ? 16 : alignment, offset,
                                     high ? GeneralAllocator::kAllocFlagHigh : 0);
}

void ThreadSafeAllocator::Free(void* p, std::size_t) {
  if (p == nullptr || m_pAllocator == nullptr) return;
  Locked lock(m_mutex);
  m_pAllocator->Free(p);
}

int ThreadSafeAllocator::AddRef() {
  Locked lock(m_mutex);
  return ++m_refCount;
}

// The count is lowered under the lock, but the delete waits until the inner scope has closed: it
// destroys m_mutex, which Locked must still be able to unlock. The local count is returned because
// m_refCount may be gone by then.
int ThreadSafeAllocator::Release() {
  int count;
  {
    Locked lock(m_mutex);
    count = --m_refCount;
  }
  if (count == 0) delete this;
  return count;
}

void* ThreadSafeAllocator::Alloc(std::size_t size, const char*, unsigned flags) {
  return KZ::Allocator::AllocByTags(*this, size, flags != 0, 16);
}

void* ThreadSafeAllocator::Alloc(std::size_t size, const char*, unsigned flags, unsigned alignment,
                                 unsigned alignmentOffset) {
  return KZ::Allocator::AllocByTags(*this, size, flags != 0, alignment, alignmentOffset);
}

// A non-null result does not prove that there is memory behind it, as the constructor cannot
// report a failure; GetBuffer and GetGeneralAllocator return null in that case.
ThreadSafeAllocator* NewThreadSafeAllocator(std::uint32_t, std::size_t size, const KZ::TagValuePair& tags) {
  return new (std::nothrow) ThreadSafeAllocator(size, tags, false);
}

ThreadSafeAllocator* NewThreadSafeAllocatorMem1(std::uint32_t, std::size_t size, const KZ::TagValuePair& tags) {
  return new (std::nothrow) ThreadSafeAllocator(size, tags, true);
}

}  // namespace Allocator
}  // namespace TULM
