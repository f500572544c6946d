#pragma once
// Fixed-capacity ring queue and bounded stack. Each takes its slot array once,
// in the constructor, from the global array operator and never grows. Every
// slot is a live object for the container's whole life; values move in and
// out by assignment, and removing an element leaves its slot as it is.
//
// Room and content are the owner's duty. A write into a full container or a
// take from an empty one asserts in debug builds and is refused in all builds
// (nothing is written, the counts stay), so a caller's mistake never reaches
// memory outside the slots.
#include <cassert>

template <typename T>
class Queue {
 public:
  explicit Queue(int maxsize)
      : m_arr(maxsize > 0 ? new T[maxsize] : nullptr), m_maxsize(maxsize > 0 ? maxsize : 0), m_start(0), m_size(0) {}
  ~Queue() { delete[] m_arr; }

  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Assigns elem to the slot after the tail.
  void Enqueue(const T& elem) {
    assert(m_size < m_maxsize && "Queue::Enqueue on a full queue");
    if (m_size >= m_maxsize) return;
    m_arr[Slot(m_size)] = elem;
    ++m_size;
  }

  // Moves the head one slot back (slot 0 wraps to the last slot) and assigns elem there.
  void InsertAtFront(const T& elem) {
    assert(m_size < m_maxsize && "Queue::InsertAtFront on a full queue");
    if (m_size >= m_maxsize) return;
    m_start = m_start == 0 ? m_maxsize - 1 : m_start - 1;
    m_arr[m_start] = elem;
    ++m_size;
  }

  // Assigns the head to out and moves the head one slot on. An empty queue
  // leaves out unchanged.
  void Dequeue(T& out) {
    assert(m_size > 0 && "Queue::Dequeue on an empty queue");
    if (m_size <= 0) return;
    out = m_arr[m_start];
    m_start = m_start + 1 == m_maxsize ? 0 : m_start + 1;
    --m_size;
  }

  // The element at logical position target (0 = head); target < size.
  T& Peek(int target) const {
    assert(target >= 0 && target < m_size && "Queue::Peek past the queued elements");
    if (target < 0 || target >= m_maxsize) return Scratch();
    return m_arr[Slot(target)];
  }

  // The newest element; the queue must not be empty.
  T& PeekTail() const { return Peek(m_size - 1); }

  // Drops the newest element; false when empty.
  bool RemoveTail() {
    if (m_size == 0) return false;
    --m_size;
    return true;
  }

  // True when an element equal to elem is queued.
  bool IsQueued(const T& elem) const {
    int slot = m_start;
    for (int i = 0; i < m_size; ++i) {
      if (m_arr[slot] == elem) return true;
      slot = slot + 1 == m_maxsize ? 0 : slot + 1;
    }
    return false;
  }

  // Removes the newest element equal to elem; the others keep their order.
  // False when none is queued.
  bool Remove(const T& elem) {
    if (m_size == 0) return false;
    int slot = Slot(m_size - 1);
    while (!(m_arr[slot] == elem)) {
      if (slot == m_start) return false;
      slot = Back(slot);
    }
    // Close the gap from the head side: the older elements move one slot on.
    while (slot != m_start) {
      const int prev = Back(slot);
      m_arr[slot] = m_arr[prev];
      slot = prev;
    }
    m_start = m_start + 1 == m_maxsize ? 0 : m_start + 1;
    --m_size;
    return true;
  }

  int Size() const { return m_size; }
  int MaxSize() const { return m_maxsize; }
  bool IsEmpty() const { return m_size == 0; }
  bool IsFull() const { return m_size >= m_maxsize; }

  T* m_arr;
  int m_maxsize;
  int m_start;
  int m_size;

 private:
  // Slot of logical position p (p < m_maxsize): one subtraction wraps it.
  int Slot(int p) const {
    const int slot = m_start + p;
    return slot >= m_maxsize ? slot - m_maxsize : slot;
  }
  int Back(int slot) const { return slot == 0 ? m_maxsize - 1 : slot - 1; }

  // What a refused Peek hands out instead of memory outside the slots.
  static T& Scratch() {
    static T s_scratch;
    return s_scratch;
  }
};

template <typename T>
class Stack {
 public:
  explicit Stack(int maxsize) : m_arr(maxsize > 0 ? new T[maxsize] : nullptr), m_maxElems(maxsize > 0 ? maxsize : 0), m_nElems(0) {}
  virtual ~Stack() { delete[] m_arr; }

  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  // Assigns elem to the slot above the top.
  void Push(const T& elem) {
    assert(m_nElems < m_maxElems && "Stack::Push on a full stack");
    if (m_nElems >= m_maxElems) return;
    m_arr[m_nElems] = elem;
    ++m_nElems;
  }

  // Takes the top into out; false (out untouched) when empty.
  bool Pop(T& out) {
    if (m_nElems == 0) return false;
    --m_nElems;
    out = m_arr[m_nElems];
    return true;
  }

  int Size() const { return m_nElems; }
  bool IsEmpty() const { return m_nElems == 0; }

  T* m_arr;
  int m_maxElems;
  int m_nElems;
};
