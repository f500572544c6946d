#pragma once
// Growable array. Owns its elements: they are built in the block by placement
// construction, relocated by copy construction followed by destruction (never
// by a byte copy, so self-registering elements stay consistent) and destroyed
// last first. Blocks come from the global array operators. Indices are the
// caller's duty; nothing is checked in release builds.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

#include "foundation/element_ops.h"

template <typename T>
class Array {
 public:
  Array() : m_arr(nullptr), m_Size(0), m_Capacity(0) {}

  // Allocates a block of `capacity` slots, also when it is 0.
  explicit Array(unsigned int capacity) : m_arr(AllocBlock(capacity)), m_Size(0), m_Capacity(capacity) {}

  Array(const Array& arr) : m_arr(nullptr), m_Size(arr.m_Size), m_Capacity(arr.m_Capacity) {
    if (arr.m_Capacity == 0) return;
    m_arr = AllocBlock(arr.m_Capacity);
    for (std::uint32_t i = 0; i < arr.m_Size; ++i) ::new (static_cast<void*>(m_arr + i)) T(arr.m_arr[i]);
  }

  ~Array() {
    DestroyRange(0, m_Size);
    FreeBlock(m_arr);
  }

  Array& operator=(const Array& arr) {
    if (this == &arr) return *this;
    DestroyRange(0, m_Size);
    m_Size = 0;
    if (m_Capacity < arr.m_Size) {
      FreeBlock(m_arr);
      m_Capacity = arr.m_Size;
      m_arr = AllocBlock(m_Capacity);
    }
    for (std::uint32_t i = 0; i < arr.m_Size; ++i) ::new (static_cast<void*>(m_arr + i)) T(arr.m_arr[i]);
    m_Size = arr.m_Size;
    return *this;
  }

  // Appends a copy of obj. When the array must grow, the copy is built in the
  // new block before the old elements are relocated, so obj may be an element
  // of this array.
  void Add(const T& obj) {
    if (m_Size == m_Capacity) {
      const std::uint32_t capacity = m_Capacity == 0 ? 1 : m_Capacity * 2;
      T* block = AllocBlock(capacity);
      ::new (static_cast<void*>(block + m_Size)) T(obj);
      Relocate(block, capacity);
    } else {
      ::new (static_cast<void*>(m_arr + m_Size)) T(obj);
    }
    ++m_Size;
  }

  // Appends a default-constructed element and returns it.
  T& Add() {
    if (m_Size == m_Capacity) UpsizePwr2();
    T* slot = ::new (static_cast<void*>(m_arr + m_Size)) T;
    ++m_Size;
    return *slot;
  }

  // Opens a slot at objIdx (<= size) and returns the default-constructed element there.
  T& Insert(unsigned int objIdx) {
    assert(objIdx <= m_Size);
    if (m_Size == m_Capacity) UpsizePwr2();
    if (objIdx == m_Size) {
      T* slot = ::new (static_cast<void*>(m_arr + m_Size)) T;
      ++m_Size;
      return *slot;
    }
    ::new (static_cast<void*>(m_arr + m_Size)) T(m_arr[m_Size - 1]);
    for (std::uint32_t i = m_Size - 1; i > objIdx; --i) m_arr[i] = m_arr[i - 1];
    ++m_Size;
    m_arr[objIdx].~T();
    return *::new (static_cast<void*>(m_arr + objIdx)) T;
  }

  // Removes the element at index, keeping the order of the others.
  void Delete(unsigned int index) {
    assert(index < m_Size);
    for (std::uint32_t j = index; j + 1 < m_Size; ++j) m_arr[j] = m_arr[j + 1];
    --m_Size;
    m_arr[m_Size].~T();
  }

  // Removes the element at index by moving the last element into its slot.
  void DeleteFast(unsigned int index) {
    assert(index < m_Size);
    if (index != m_Size - 1) m_arr[index] = m_arr[m_Size - 1];
    --m_Size;
    m_arr[m_Size].~T();
  }

  // Index of the first element equal to elem, or -1.
  int Find(const T& elem) const {
    for (std::uint32_t i = 0; i < m_Size; ++i) {
      if (m_arr[i] == elem) return static_cast<int>(i);
    }
    return -1;
  }

  // Makes room for `capacity` elements; never shrinks.
  void Reserve(unsigned int capacity) {
    if (m_Capacity >= capacity) return;
    Relocate(AllocBlock(capacity), capacity);
  }
  void reserve(unsigned int capacity) { Reserve(capacity); }

  // Doubles the capacity, or makes it 1 from 0.
  void UpsizePwr2() { Reserve(m_Capacity == 0 ? 1 : m_Capacity * 2); }

  // Sets the number of elements, constructing or destroying at the end.
  void Resize(unsigned int size) {
    if (size > m_Size) {
      Reserve(size);
      for (std::uint32_t i = m_Size; i < size; ++i) ::new (static_cast<void*>(m_arr + i)) T;
      m_Size = size;
    } else if (size < m_Size) {
      DestroyRange(size, m_Size);
      m_Size = size;
    }
  }
  void resize(unsigned long size) { Resize(static_cast<unsigned int>(size)); }

  // Destroys every element and returns the block.
  void Clear() {
    DestroyRange(0, m_Size);
    FreeBlock(m_arr);
    m_arr = nullptr;
    m_Size = 0;
    m_Capacity = 0;
  }
  void clear() { Clear(); }

  void erase(T* it) { Delete(static_cast<unsigned int>(it - m_arr)); }

  // Removes [itBegin, itEnd), keeping the order of the rest.
  void erase(T* itBegin, T* itEnd) {
    if (itBegin == nullptr || !(itBegin < itEnd)) return;
    const std::uint32_t first = static_cast<std::uint32_t>(itBegin - m_arr);
    const std::uint32_t count = static_cast<std::uint32_t>(itEnd - itBegin);
    assert(first + count <= m_Size);
    for (std::uint32_t j = first; j + count < m_Size; ++j) m_arr[j] = m_arr[j + count];
    const std::uint32_t size = m_Size - count;
    DestroyRange(size, m_Size);
    m_Size = size;
  }

  void pop_back() {
    assert(m_Size > 0);
    --m_Size;
    m_arr[m_Size].~T();
  }

  // Sorts with qsort, which moves elements as bytes: only for trivially copyable types.
  void QSort(int (*cmp)(const void*, const void*)) {
    static_assert(std::is_trivially_copyable_v<T>, "QSort moves elements as raw bytes");
    if (m_Size < 2) return;
    std::qsort(m_arr, m_Size, sizeof(T), cmp);
  }

  // Element access.
  T& operator[](unsigned int index) {
    assert(index < m_Size);
    return m_arr[index];
  }
  const T& operator[](unsigned int index) const {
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

 private:
  static T* AllocBlock(std::uint32_t capacity) {
    // Blocks come from operator new[], which guarantees the default new alignment.
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                  "Array element blocks are only aligned to the default new alignment");
    return static_cast<T*>(::operator new[](static_cast<std::size_t>(capacity) * sizeof(T)));
  }
  static void FreeBlock(T* block) { ::operator delete[](static_cast<void*>(block)); }

  // Destroys the elements in [from, to), highest index first.
  void DestroyRange(std::uint32_t from, std::uint32_t to) {
    TULM::Common::DestroyElements(m_arr, from, to);
  }

  // Moves the live elements into `block` (copy, then destroy the old one) and
  // makes it the array's block.
  void Relocate(T* block, std::uint32_t capacity) {
    if (m_arr != nullptr) {
      TULM::Common::RelocateElements(m_arr, block, m_Size);
      FreeBlock(m_arr);
    }
    m_arr = block;
    m_Capacity = capacity;
  }
};
