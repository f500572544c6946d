#pragma once
// The listeners of one kit object, in the kit's memory: each is kept once and
// they are called in the order they were added.
#include <cstring>

#include "physkit/base.h"

namespace physkit {

template <typename T>
class ListenerList {
 public:
  ListenerList() = default;
  ListenerList(const ListenerList&) = delete;
  ListenerList& operator=(const ListenerList&) = delete;
  ~ListenerList() {
    if (m_items) hkSystemFree(m_items);
  }

  // Adding one that is there already, or when memory runs out, does nothing.
  void Add(T* listener) {
    if (!listener) return;
    for (int i = 0; i < m_count; ++i)
      if (m_items[i] == listener) return;
    if (m_count == m_capacity) {
      const int capacity = m_capacity ? m_capacity * 2 : 2;
      auto** grown = static_cast<T**>(hkSystemMalloc(sizeof(T*) * capacity, 16));
      if (!grown) return;
      if (m_items) {
        std::memcpy(grown, m_items, sizeof(T*) * m_count);
        hkSystemFree(m_items);
      }
      m_items = grown;
      m_capacity = capacity;
    }
    m_items[m_count++] = listener;
  }

  // Removing one that is not there does nothing; the others keep their order.
  void Remove(T* listener) {
    for (int i = 0; i < m_count; ++i) {
      if (m_items[i] != listener) continue;
      for (int j = i + 1; j < m_count; ++j) m_items[j - 1] = m_items[j];
      --m_count;
      return;
    }
  }

  int Size() const { return m_count; }
  T* operator[](int i) const { return m_items[i]; }

 private:
  T** m_items = nullptr;
  int m_count = 0;
  int m_capacity = 0;
};

}  // namespace physkit
