#pragma once
// Allocator argument with which standard containers take their memory from an
// injected IAllocator and tag list. Every copy of the adapter, including the
// rebound copies a container makes for its node type, holds its own reference
// on the allocator and its own copy of the tag list, so the allocator lives at
// least as long as any container that uses it.
#include <cstddef>
#include <new>
#include <type_traits>

#include "foundation/tvp_container.h"
#include "platform/allocator/allocator.h"

namespace TULM {
namespace Common {

template <typename T>
class STLIAllocatorAdapter {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  template <typename U>
  struct rebind {
    using other = STLIAllocatorAdapter<U>;
  };

  // tags may be null or the empty list: the adapter then keeps no copy.
  STLIAllocatorAdapter(KZ::Allocator::IAllocator* allocator, const KZ::TagValuePair* tags = nullptr) {
    ConstructHelper(allocator, tags);
  }
  STLIAllocatorAdapter(KZ::Allocator::IAllocator* allocator, const KZ::TagValuePair& tags) {
    ConstructHelper(allocator, &tags);
  }
  STLIAllocatorAdapter(const STLIAllocatorAdapter& other) { ConstructHelper(other.m_pAllocator, other.m_pTVP); }
  template <typename U>
  STLIAllocatorAdapter(const STLIAllocatorAdapter<U>& other) {  // NOLINT: containers rebind implicitly
    ConstructHelper(other.m_pAllocator, other.m_pTVP);
  }
  STLIAllocatorAdapter& operator=(const STLIAllocatorAdapter& other) {
    if (this == &other) return *this;
    KZ::Allocator::IAllocator* allocator = other.m_pAllocator;
    const KZ::TagValuePair* tags = other.m_pTVP;
    allocator->AddRef();  // other may hold the last reference besides ours
    DestructHelper();
    ConstructHelper(allocator, tags);
    allocator->Release();
    return *this;
  }
  ~STLIAllocatorAdapter() { DestructHelper(); }

  T* allocate(std::size_t n) {
    static constexpr KZ::TagValuePair kEmpty{};
    void* p = m_pAllocator->Alloc(n * sizeof(T), m_pTVP != nullptr ? *m_pTVP : kEmpty);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) { m_pAllocator->Free(p, n * sizeof(T)); }

  template <typename U>
  bool operator==(const STLIAllocatorAdapter<U>& other) const {
    return m_pAllocator == other.m_pAllocator;
  }
  template <typename U>
  bool operator!=(const STLIAllocatorAdapter<U>& other) const {
    return m_pAllocator != other.m_pAllocator;
  }

  // Stores and add-references the allocator and keeps a copy of a non-empty tag list.
  void ConstructHelper(KZ::Allocator::IAllocator* allocator, const KZ::TagValuePair* tags) {
    m_pAllocator = allocator;
    m_pAllocator->AddRef();
    m_pTVP = tags != nullptr ? TVPContainer::CopyTVP(*tags, allocator) : nullptr;
  }
  // Returns the tag copy and drops the reference.
  void DestructHelper() {
    if (m_pTVP != nullptr) {
      m_pAllocator->Free(m_pTVP, 0);
      m_pTVP = nullptr;
    }
    m_pAllocator->Release();
  }

  KZ::Allocator::IAllocator* m_pAllocator;
  KZ::TagValuePair* m_pTVP;
};

}  // namespace Common
}  // namespace TULM
