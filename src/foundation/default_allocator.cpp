/*
 * Keeps the default allocator pointer and adapts an allocator to the core interface.
 * GetSingletonPtr picks the built-in instance lazily, so it works before anything is installed and
 * again after null is installed. The adaptor turns size and alignment into tags, passes the
 * request on, and holds its reference from constructor to destructor.
 */
#include "foundation/default_allocator.h"

#include <new>

namespace TULM {
namespace Common {

namespace {
// Storage that is constant-initialised and whose destructor does nothing, so
// the built-in allocator outlives every other static object.
union BuiltInStorage {
  DefaultIAllocator allocator;
  constexpr BuiltInStorage() : allocator() {}
  ~BuiltInStorage() {}
};
constinit BuiltInStorage s_builtIn;
}  // namespace

KZ::Allocator::IAllocator* DefaultIAllocator::s_allocator = nullptr;
DefaultIAllocator& DefaultIAllocator::s_tulmCommonDefaultIAllocator = s_builtIn.allocator;

void* DefaultIAllocator::Alloc(std::size_t size, const KZ::TagValuePair& /*tags*/) {
  // Failure throws std::bad_alloc rather than returning null.
  return ::operator new[](size);
}

void DefaultIAllocator::Free(void* p, std::size_t /*size*/) { ::operator delete[](p); }

int DefaultIAllocator::AddRef() { return ++m_refCount; }

int DefaultIAllocator::Release() {
  // The count stops at 0, and reaching 0 destroys nothing.
  if (m_refCount > 0) --m_refCount;
  return m_refCount;
}

KZ::Allocator::IAllocator* DefaultIAllocator::GetSingletonPtr() {
  if (s_allocator == nullptr) s_allocator = &s_tulmCommonDefaultIAllocator;
  return s_allocator;
}

void SetDefaultIAllocator(KZ::Allocator::IAllocator* allocator) {
  // Only the pointer changes; no reference is taken or dropped here.
  DefaultIAllocator::s_allocator = allocator;
}

DefaultICoreAllocator::DefaultICoreAllocator(KZ::Allocator::IAllocator* allocator,
                                             std::uint32_t highAllocThreshold)
    : m_pIAllocator(allocator), m_highAllocThreshold(highAllocThreshold) {
  if (m_pIAllocator != nullptr) m_pIAllocator->AddRef();
}

DefaultICoreAllocator::~DefaultICoreAllocator() {
  if (m_pIAllocator != nullptr) m_pIAllocator->Release();
}

void* DefaultICoreAllocator::Alloc(std::size_t size, const char* /*name*/, unsigned /*flags*/) {
  if (m_pIAllocator == nullptr) return nullptr;
  const KZ::TagValuePair high(KZ::kTagHighMemory, std::uintptr_t{1});
  const KZ::TagValuePair empty;
  // With a threshold of 4096, a request for 4096 bytes gets the high tag and one for 4095 the
  // empty tag.
  return m_pIAllocator->Alloc(size, WantsHigh(size) ? high : empty);
}

void* DefaultICoreAllocator::Alloc(std::size_t size, const char* /*name*/, unsigned /*flags*/,
                                   unsigned alignment, unsigned /*alignmentOffset*/) {
  if (m_pIAllocator == nullptr) return nullptr;
  const KZ::TagValuePair align(KZ::kTagAlignment, std::uintptr_t{alignment});
  KZ::TagValuePair high(KZ::kTagHighMemory, std::uintptr_t{1});
  // The chain lives on the stack for this call: a large request carries both tags, a small one the
  // alignment alone.
  high.mNext = &align;
  return m_pIAllocator->Alloc(size, WantsHigh(size) ? high : align);
}

void DefaultICoreAllocator::Free(void* p, std::size_t /*size*/) {
  // The size is passed on as 0 whatever the caller gave.
  if (m_pIAllocator != nullptr) m_pIAllocator->Free(p, 0);
}

}  // namespace Common
}  // namespace TULM
