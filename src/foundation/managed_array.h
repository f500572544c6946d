#pragma once
// Growable array bound to an injected allocator and tag list: every block
// comes from that allocator with the array's copy of the tags (the empty list
// when it holds none) and goes back to it with Free(block, 0). Elements stay
// contiguous and in order; they are relocated by copy construction followed
// by destruction, never by a byte copy. Indices are the caller's duty.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <type_traits>

#include "foundation/element_ops.h"
#include "foundation/tvp_container.h"
#include "platform/allocator/allocator.h"

template <typename T>
class ManagedArray {
  static_assert(alignof(T) <= alignof(std::max_align_t),
                "ManagedArray blocks are only aligned to the allocator's default alignment");

 public:
  ManagedArray(KZ::Allocator::IAllocator* allocator, const KZ::TagValuePair& tags)
      : m_arr(nullptr), m_Size(0), m_Capacity(0), m_AllocatorParms(tags, allocator) {}

  // Takes a block for `capacity` elements at once (a zero-byte request for 0).
  ManagedArray(std::uint32_t capacity, KZ::Allocator::IAllocator* allocator, const KZ::TagValuePair& tags)
      : m_arr(nullptr), m_Size(0), m_Capacity(0), m_AllocatorParms(tags, allocator) {
    m_arr = AllocBlock(capacity);
    m_Capacity = m_arr != nullptr ? capacity : 0;
  }

  // Also when no block is held the allocator sees Free(null, 0), which every allocator ignores.
  ~ManagedArray() {
    DestroyRange(0, m_Size);
    FreeBlock(m_arr);
  }

  // The array holds a reference on its allocator and owns its block.
  ManagedArray(const ManagedArray&) = delete;
  ManagedArray& operator=(const ManagedArray&) = delete;

  // Grows the capacity to exactly n when n is larger; otherwise nothing.
  void Reserve(std::uint32_t n) {
    if (n <= m_Capacity) return;
    T* block = AllocBlock(n);
    if (block == nullptr) return;
    Relocate(block, n);
  }

  // Doubles the capacity, or makes it 1 from 0.
  void UpsizePwr2() { Reserve(NextCapacity()); }

  // Appends a copy of value. When the array must grow, the copy is built in
  // the new block before the old elements move, so value may be an element.
  void Add(const T& value) {
    if (m_Size < m_Capacity) {
      ::new (static_cast<void*>(m_arr + m_Size)) T(value);
      ++m_Size;
      return;
    }
    const std::uint32_t capacity = NextCapacity();
    T* block = AllocBlock(capacity);
    if (block == nullptr) return;
    ::new (static_cast<void*>(block + m_Size)) T(value);
    Relocate(block, capacity);
    ++m_Size;
  }

  // Appends a default-constructed element and returns it.
  T& Add() {
    if (m_Size == m_Capacity) UpsizePwr2();
    assert(m_Size < m_Capacity && "ManagedArray: the allocator gave no block");
    T* slot = ::new (static_cast<void*>(m_arr + m_Size)) T();
    ++m_Size;
    return *slot;
  }

  // Appends count copies of value, first reserving exactly size + count.
  void Append(const T& value, std::uint32_t count) {
    if (count == 0) return;
    if (m_Size + count > m_Capacity && Contains(&value)) {
      const T copy(value);  // value lives in the block that is about to move
      Append(copy, count);
      return;
    }
    Reserve(m_Size + count);
    if (m_Size + count > m_Capacity) return;
    for (std::uint32_t i = 0; i < count; ++i) ::new (static_cast<void*>(m_arr + m_Size + i)) T(value);
    m_Size += count;
  }

  // Opens a slot at index (<= size), moving the later elements up by one, and
  // returns it. Element types with constructors get a freshly default-
  // constructed element there; plain types keep the value moved up out of it,
  // and the caller assigns over it.
  T& Insert(std::uint32_t index) {
    assert(index <= m_Size && "ManagedArray::Insert past the size");
    if (index > m_Size) index = m_Size;
    if (m_Size == m_Capacity) UpsizePwr2();
    assert(m_Size < m_Capacity && "ManagedArray: the allocator gave no block");
    if (index == m_Size) {
      T* slot = ::new (static_cast<void*>(m_arr + m_Size)) T();
      ++m_Size;
      return *slot;
    }
    ::new (static_cast<void*>(m_arr + m_Size)) T(m_arr[m_Size - 1]);
    for (std::uint32_t j = m_Size - 1; j > index; --j) m_arr[j] = m_arr[j - 1];
    ++m_Size;
    if constexpr (!std::is_trivially_default_constructible_v<T>) {
      m_arr[index].~T();
      ::new (static_cast<void*>(m_arr + index)) T();
    }
    return m_arr[index];
  }

  // Removes the element at index, keeping order; the vacated last slot is destroyed.
  void Delete(std::uint32_t index) {
    assert(index < m_Size && "ManagedArray::Delete past the size");
    if (index >= m_Size) return;
    for (std::uint32_t j = index; j + 1 < m_Size; ++j) m_arr[j] = m_arr[j + 1];
    --m_Size;
    m_arr[m_Size].~T();
  }

  // Index of the first element equal to value, or -1.
  int Find(const T& value) const {
    for (std::uint32_t i = 0; i < m_Size; ++i) {
      if (m_arr[i] == value) return static_cast<int>(i);
    }
    return -1;
  }

  // Destroys the elements last first and returns the block: no block, size 0, capacity 0.
  void Clear() {
    DestroyRange(0, m_Size);
    if (m_arr != nullptr) FreeBlock(m_arr);
    m_arr = nullptr;
    m_Size = 0;
    m_Capacity = 0;
  }
  void clear() { Clear(); }

  // Sets the size. Growing reserves exactly n; the new elements of plain types
  // are not initialised (class types are default-constructed, so every element
  // below the size is a live object). Shrinking destroys from the last down to
  // index n and keeps the block.
  void Resize(std::uint32_t n) {
    if (n > m_Size) {
      Reserve(n);
      if (n > m_Capacity) return;
      for (std::uint32_t i = m_Size; i < n; ++i) ::new (static_cast<void*>(m_arr + i)) T;
      m_Size = n;
    } else if (n < m_Size) {
      DestroyRange(n, m_Size);
      m_Size = n;
    }
  }
  void resize(std::uint32_t n) { Resize(n); }

  T& operator[](std::uint32_t index) {
    assert(index < m_Size);
    return m_arr[index];
  }
  const T& operator[](std::uint32_t index) const {
    assert(index < m_Size);
    return m_arr[index];
  }
  std::uint32_t Size() const { return m_Size; }
  std::uint32_t Capacity() const { return m_Capacity; }
  std::uint32_t size() const { return m_Size; }
  bool empty() const { return m_Size == 0; }
  T* begin() { return m_arr; }
  T* end() { return m_arr + m_Size; }
  const T* begin() const { return m_arr; }
  const T* end() const { return m_arr + m_Size; }

  T* m_arr;
  std::uint32_t m_Size;
  std::uint32_t m_Capacity;
  TULM::Common::TVPContainer m_AllocatorParms;

 private:
  std::uint32_t NextCapacity() const { return m_Capacity == 0 ? 1 : m_Capacity * 2; }

  T* AllocBlock(std::uint32_t capacity) {
    return static_cast<T*>(m_AllocatorParms.GetAllocator()->Alloc(static_cast<std::size_t>(capacity) * sizeof(T),
                                                                 m_AllocatorParms.GetTVP()));
  }
  void FreeBlock(T* block) { m_AllocatorParms.GetAllocator()->Free(block, 0); }

  bool Contains(const T* p) const {
    return m_arr != nullptr && std::less_equal<const T*>()(m_arr, p) && std::less<const T*>()(p, m_arr + m_Size);
  }

  void DestroyRange(std::uint32_t from, std::uint32_t to) {
    TULM::Common::DestroyElements(m_arr, from, to);
  }

  // Copies the live elements into block, destroying each old one, and returns the old block.
  void Relocate(T* block, std::uint32_t capacity) {
    if (m_arr != nullptr) {
      TULM::Common::RelocateElements(m_arr, block, m_Size);
      FreeBlock(m_arr);
    }
    m_arr = block;
    m_Capacity = capacity;
  }
};
