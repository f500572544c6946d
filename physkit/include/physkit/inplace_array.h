// A small array that keeps its first N items in place and grows into kit
// memory beyond them (trivially copyable items only).
#pragma once

#include <cstring>
#include <type_traits>

#include "physkit/base.h"

template <typename T, int N>
class hkInplaceArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  hkInplaceArray() = default;
  hkInplaceArray(const hkInplaceArray&) = delete;
  hkInplaceArray& operator=(const hkInplaceArray&) = delete;
  ~hkInplaceArray() {
    if (m_data != m_inPlace) hkSystemFree(m_data);
  }

  // False (nothing added) when memory runs out.
  bool pushBack(const T& item) {
    if (m_size == m_capacity) {
      auto* grown = static_cast<T*>(hkSystemMalloc(sizeof(T) * static_cast<std::size_t>(m_capacity) * 2, 16));
      if (grown == nullptr) return false;
      std::memcpy(static_cast<void*>(grown), m_data, sizeof(T) * static_cast<std::size_t>(m_size));
      if (m_data != m_inPlace) hkSystemFree(m_data);
      m_data = grown;
      m_capacity *= 2;
    }
    m_data[m_size++] = item;
    return true;
  }
  void clear() { m_size = 0; }
  int getSize() const { return m_size; }
  int getCapacity() const { return m_capacity; }
  bool isInPlace() const { return m_data == m_inPlace; }
  T& operator[](int i) { return m_data[i]; }
  const T& operator[](int i) const { return m_data[i]; }

 private:
  T m_inPlace[N];
  T* m_data = m_inPlace;
  int m_size = 0;
  int m_capacity = N;
};
