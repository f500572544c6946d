/*
 * Runs a general heap over one block that the object obtains itself, with new[] or, in
 * system-malloc builds, as a committed heap-region core. m_regionCore remembers which, so the
 * destructor gives the block back the matching way. This class takes no lock of its own and leaves
 * the heap's thread-safety option at its default.
 */
#include "framework/core/memory/vfx_allocator.h"

#include <new>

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

}  // namespace

VFXAllocator::VFXAllocator(std::size_t coreSize, std::uint32_t defaultAlignment)
    : m_coreSize(static_cast<std::uint32_t>(coreSize)), m_defaultAlignment(defaultAlignment) {
  if (kSystemMalloc) {
    // System blocks lie outside the heap region, where a general heap cannot live.
    m_pCore = static_cast<unsigned char*>(KZ::Allocator::HeapRegion::Commit(coreSize));
    m_regionCore = true;
  } else {
    m_pCore = new (std::nothrow) unsigned char[coreSize];
  }
  m_pAllocator = new (std::nothrow) GeneralAllocator();
  if (m_pAllocator == nullptr) return;
  if (m_pCore != nullptr) m_pAllocator->AddCore(m_pCore, coreSize, false, false, nullptr, nullptr);
  // The heap stays inside its block: a full block gives null.
  m_pAllocator->SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 0);
  m_pAllocator->SetMallocFailureFunction(NoRetry, this);
}

VFXAllocator::~VFXAllocator() {
  // The heap lives in the core, so it goes before the core does.
  delete m_pAllocator;
  m_pAllocator = nullptr;
  if (m_regionCore) {
    // A failed commit leaves null, which is tested here; delete[] below accepts null by itself.
    if (m_pCore != nullptr) KZ::Allocator::HeapRegion::Release(m_pCore);
  } else {
    delete[] m_pCore;
  }
  m_pCore = nullptr;
}

void* VFXAllocator::Alloc(std::size_t size, const KZ::TagValuePair& tags) {
  std::size_t alignment = m_defaultAlignment;
  // If tag 2 occurs twice the last one wins. The value is not raised to a minimum here: a tag of 4
  // reaches the heap as 4.
  for (const KZ::TagValuePair* node = &tags; node != nullptr && node->mTag != KZ::kTagEnd; node = node->mNext) {
    if (node->mTag == KZ::kTagAlignment) alignment = node->mValue.u;
  }
  if (m_pAllocator == nullptr) return nullptr;
  return m_pAllocator->MallocAligned(size, alignment, 0, 0);
}

void VFXAllocator::Free(void* p, std::size_t) {
  if (p != nullptr && m_pAllocator != nullptr) m_pAllocator->Free(p);
}

int VFXAllocator::Release() {
  // The local copy is needed because m_refCount must not be read after the delete.
  const int count = --m_refCount;
  if (count == 0) delete this;
  return count;
}

}  // namespace Allocator
}  // namespace TULM
