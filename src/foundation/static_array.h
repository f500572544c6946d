#pragma once
// Array of bounded size that lives inside its owner. All N slots are live
// objects for the array's whole life; operations move values between slots by
// assignment only. Owners read m_arr and m_size directly.
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <type_traits>

template <typename T, unsigned int N>
class StaticArray {
  static_assert(N > 0, "StaticArray needs at least one slot");

 public:
  StaticArray() : m_size(0) {}
  ~StaticArray() = default;

  // Assigns elem to the next slot; false when full.
  bool Add(const T& elem) {
    if (m_size >= N) return false;
    m_arr[m_size] = elem;
    ++m_size;
    return true;
  }

  // Counts in the next slot (which keeps its old value) and returns it. The
  // caller keeps the array below N; when it is full the write is refused: the
  // count stays and the caller gets a scratch object outside the array.
  T& Add() {
    assert(m_size < N && "StaticArray::Add() on a full array");
    if (m_size >= N) return OverflowSlot();
    return m_arr[m_size++];
  }

  // Inserts elem at pos (<= size); false when full or pos is past the count.
  bool Insert(const T& elem, unsigned int pos) {
    if (m_size >= N) return false;
    assert(pos <= m_size && "StaticArray::Insert past the count");
    if (pos > m_size) return false;
    if (pos == m_size) {
      m_arr[pos] = elem;
      ++m_size;
      return true;
    }
    // elem may be one of the slots that move up by one.
    const T* src = &elem;
    if (std::less_equal<const T*>()(&m_arr[pos], src) && std::less<const T*>()(src, &m_arr[m_size])) ++src;
    m_arr[m_size] = m_arr[m_size - 1];
    for (std::uint32_t i = m_size - 1; i > pos; --i) m_arr[i] = m_arr[i - 1];
    ++m_size;
    m_arr[pos] = *src;
    return true;
  }

  // Removes the element at index, keeping order; the vacated last slot keeps
  // a copy of the last element. Ignored when index >= size.
  void Delete(unsigned int index) {
    if (index >= m_size) return;
    const std::uint32_t size = m_size <= N ? m_size : N;  // the count never exceeds N; tells the optimiser so
    for (std::uint32_t j = index + 1; j < size; ++j) m_arr[j - 1] = m_arr[j];
    --m_size;
  }

  // Index of the first slot below the count equal to elem, or -1.
  int Find(const T& elem) const {
    for (std::uint32_t i = 0; i < m_size; ++i) {
      if (m_arr[i] == elem) return static_cast<int>(i);
    }
    return -1;
  }

  // Sorts with qsort, which moves elements as bytes: only for trivially copyable types.
  void QSort(int (*cmp)(const void*, const void*)) {
    static_assert(std::is_trivially_copyable_v<T>, "QSort moves elements as raw bytes");
    if (m_size < 2) return;
    std::qsort(m_arr, m_size, sizeof(T), cmp);
  }

  T m_arr[N];
  std::uint32_t m_size;

 private:
  static T& OverflowSlot() {
    static T s_overflow;
    return s_overflow;
  }
};
