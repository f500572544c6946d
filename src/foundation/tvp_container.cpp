/*
 * Keeps private copies of tag lists for code that allocates later. The constructors and the
 * assignment go through CopyTVP, which lays a list out as one array, and each container holds one
 * reference on the allocator that must free it. An empty list, or one whose allocation failed, is
 * kept as a null pointer.
 */
#include "foundation/tvp_container.h"

#include <cstddef>
#include <new>

#include "foundation/default_allocator.h"

namespace TULM {
namespace Common {

namespace {
KZ::Allocator::IAllocator* OrDefault(KZ::Allocator::IAllocator* allocator) {
  return allocator != nullptr ? allocator : DefaultIAllocator::GetSingletonPtr();
}
}  // namespace

TVPContainer::TVPContainer(const KZ::TagValuePair& tags, KZ::Allocator::IAllocator* allocator)
    : m_pTVP(nullptr), m_pAllocator(OrDefault(allocator)) {
  // Copied in the body because m_pTVP is initialised before m_pAllocator, and the copy needs the
  // allocator already resolved.
  m_pTVP = CopyTVP(tags, m_pAllocator);
  m_pAllocator->AddRef();
}

TVPContainer::TVPContainer(const TVPContainer& other)
    : m_pTVP(other.m_pTVP != nullptr ? CopyTVP(*other.m_pTVP, other.m_pAllocator) : nullptr),
      m_pAllocator(other.m_pAllocator) {
  m_pAllocator->AddRef();
}

TVPContainer& TVPContainer::operator=(const TVPContainer& other) {
  if (this == &other) return *this;
  // The new copy and reference are taken before the old ones go. The old list is freed before
  // Release, which may drop the allocator's last reference.
  KZ::TagValuePair* copy = other.m_pTVP != nullptr ? CopyTVP(*other.m_pTVP, other.m_pAllocator) : nullptr;
  other.m_pAllocator->AddRef();
  if (m_pTVP != nullptr) m_pAllocator->Free(m_pTVP, 0);
  m_pAllocator->Release();
  m_pTVP = copy;
  m_pAllocator = other.m_pAllocator;
  return *this;
}

TVPContainer::~TVPContainer() {
  if (m_pTVP != nullptr) m_pAllocator->Free(m_pTVP, 0);
  m_pTVP = nullptr;
  m_pAllocator->Release();
}

KZ::TagValuePair* TVPContainer::CopyTVP(const KZ::TagValuePair& tags, KZ::Allocator::IAllocator* allocator) {
  if (tags.mTag == KZ::kTagEnd && tags.mNext == nullptr) return nullptr;

  std::size_t count = 0;
  for (const KZ::TagValuePair* node = &tags; node != nullptr; node = node->mNext) ++count;

  allocator = OrDefault(allocator);
  void* memory = allocator->Alloc(count * sizeof(KZ::TagValuePair), s_nullTVP);
  if (memory == nullptr) return nullptr;

  KZ::TagValuePair* copy = static_cast<KZ::TagValuePair*>(memory);
  const KZ::TagValuePair* node = &tags;
  for (std::size_t i = 0; i < count; ++i, node = node->mNext) {
    KZ::TagValuePair* out = ::new (static_cast<void*>(copy + i)) KZ::TagValuePair;
    out->mTag = node->mTag;
    out->mValue = node->mValue;
    // Three entries become copy[0] to copy[1] to copy[2] to null, so one Free drops the whole
    // list.
    out->mNext = i + 1 < count ? copy + i + 1 : nullptr;
  }
  return copy;
}

}  // namespace Common
}  // namespace TULM
