#pragma once
// Intrusive linked lists: elements carry their own links through a node
// mix-in base (any base of the element, not necessarily the first), so linking
// and unlinking never allocate. The lists own nothing and hold only the ends.
// An element is on at most one list of a given form at a time.
//
//   DoubleInternalLinkedList   - DoubleLinkedListNodeMixin {mpNext, mpPrev}; head and tail
//   DoubleInternalLinkedList2  - DoubleLinkedListNodeMixin2 {m_pPrevNext, m_pNext}; head only,
//                                and an element can leave its list without knowing it
//   SingleInternalLinkedList   - SingleLinkedListNodeMixin {mpNext}; head and tail
#include <cstdint>

template <typename T>
class DoubleLinkedListNodeMixin {
 public:
  DoubleLinkedListNodeMixin() : mpNext(nullptr), mpPrev(nullptr) {}
  DoubleLinkedListNodeMixin(const DoubleLinkedListNodeMixin& other) : mpNext(other.mpNext), mpPrev(other.mpPrev) {}
  DoubleLinkedListNodeMixin& operator=(const DoubleLinkedListNodeMixin& other) {
    if (this != &other) {
      mpNext = other.mpNext;
      mpPrev = other.mpPrev;
    }
    return *this;
  }

  T* mpNext;
  T* mpPrev;
};

template <typename T>
class DoubleInternalLinkedList {
  using Node = DoubleLinkedListNodeMixin<T>;
  // The mix-in may sit at any offset inside T, so links are reached through a cast.
  static Node* N(T* elem) { return static_cast<Node*>(elem); }
  static const Node* N(const T* elem) { return static_cast<const Node*>(elem); }

 public:
  DoubleInternalLinkedList() : mpHead(nullptr), mpTail(nullptr) {}

  void InsertAtFront(T* elem) {
    N(elem)->mpNext = mpHead;
    N(elem)->mpPrev = nullptr;
    if (mpHead != nullptr) {
      N(mpHead)->mpPrev = elem;
    } else {
      mpTail = elem;
    }
    mpHead = elem;
  }

  void InsertAtBack(T* elem) {
    N(elem)->mpNext = nullptr;
    N(elem)->mpPrev = mpTail;
    if (mpTail != nullptr) {
      N(mpTail)->mpNext = elem;
    } else {
      mpHead = elem;
    }
    mpTail = elem;
  }

  // Links elem in front of existing, a member of this list.
  void InsertBefore(T* elem, T* existing) {
    T* prev = N(existing)->mpPrev;
    N(elem)->mpPrev = prev;
    N(elem)->mpNext = existing;
    N(existing)->mpPrev = elem;
    if (prev != nullptr) {
      N(prev)->mpNext = elem;
    } else {
      mpHead = elem;
    }
  }

  // Links elem behind existing, a member of this list.
  void InsertAfter(T* elem, T* existing) {
    T* next = N(existing)->mpNext;
    N(elem)->mpNext = next;
    N(elem)->mpPrev = existing;
    N(existing)->mpNext = elem;
    if (next != nullptr) {
      N(next)->mpPrev = elem;
    } else {
      mpTail = elem;
    }
  }

  // Unlinks elem, which must be a member of this list (not checked).
  void Remove(T* elem) {
    T* prev = N(elem)->mpPrev;
    T* next = N(elem)->mpNext;
    if (prev != nullptr) {
      N(prev)->mpNext = next;
    } else {
      mpHead = next;
      if (mpHead != nullptr) N(mpHead)->mpPrev = nullptr;
    }
    if (next != nullptr) {
      N(next)->mpPrev = prev;
    } else {
      mpTail = prev;
      if (mpTail != nullptr) N(mpTail)->mpNext = nullptr;
    }
    N(elem)->mpNext = nullptr;
    N(elem)->mpPrev = nullptr;
  }

  // Unlinks and returns the head, or null when empty.
  T* RemoveFront() {
    T* elem = mpHead;
    if (elem == nullptr) return nullptr;
    mpHead = N(elem)->mpNext;
    if (mpHead != nullptr) {
      N(mpHead)->mpPrev = nullptr;
    } else {
      mpTail = nullptr;
    }
    N(elem)->mpNext = nullptr;
    return elem;
  }

  // Position of elem counted from the head, or -1.
  int Find(const T* elem) const {
    int index = 0;
    for (const T* cur = mpHead; cur != nullptr; cur = N(cur)->mpNext, ++index) {
      if (cur == elem) return index;
    }
    return -1;
  }

  std::uint32_t ComputeSize() const {
    std::uint32_t count = 0;
    for (const T* cur = mpHead; cur != nullptr; cur = N(cur)->mpNext) ++count;
    return count;
  }

  bool IsEmpty() const { return mpHead == nullptr; }
  static T* Next(const T* elem) { return N(elem)->mpNext; }
  static T* Prev(const T* elem) { return N(elem)->mpPrev; }

  T* mpHead;
  T* mpTail;
};

// Links of the second form: m_pPrevNext is the address of the pointer that
// points at this element (the list head or the previous element's m_pNext).
template <typename T>
class DoubleLinkedListNodeMixin2 {
 public:
  DoubleLinkedListNodeMixin2() : m_pPrevNext(nullptr), m_pNext(nullptr) {}

  // An element's links belong to the list it is on: a copy starts unlinked.
  DoubleLinkedListNodeMixin2(const DoubleLinkedListNodeMixin2&) : m_pPrevNext(nullptr), m_pNext(nullptr) {}
  DoubleLinkedListNodeMixin2& operator=(const DoubleLinkedListNodeMixin2&) { return *this; }

  // Leaves whatever list this element is on; an unlinked element is left unchanged.
  void RemoveFromUnknownList() {
    if (m_pPrevNext != nullptr) *m_pPrevNext = m_pNext;
    if (m_pNext != nullptr) static_cast<DoubleLinkedListNodeMixin2*>(m_pNext)->m_pPrevNext = m_pPrevNext;
    m_pPrevNext = nullptr;
    m_pNext = nullptr;
  }

  bool IsLinked() const { return m_pPrevNext != nullptr; }

  T** m_pPrevNext;
  T* m_pNext;
};

template <typename T>
class DoubleInternalLinkedList2 {
  using Node = DoubleLinkedListNodeMixin2<T>;
  static Node* N(T* elem) { return static_cast<Node*>(elem); }
  static const Node* N(const T* elem) { return static_cast<const Node*>(elem); }

 public:
  DoubleInternalLinkedList2() : m_pHead(nullptr) {}
  // The first element points back at m_pHead, so the list cannot move.
  DoubleInternalLinkedList2(const DoubleInternalLinkedList2&) = delete;
  DoubleInternalLinkedList2& operator=(const DoubleInternalLinkedList2&) = delete;

  void InsertAtFront(T* elem) {
    N(elem)->m_pNext = m_pHead;
    N(elem)->m_pPrevNext = &m_pHead;
    if (m_pHead != nullptr) N(m_pHead)->m_pPrevNext = &N(elem)->m_pNext;
    m_pHead = elem;
  }

  // Unlinks elem from whatever list it is on; unlinked elements are left unchanged.
  void Remove(T* elem) { N(elem)->RemoveFromUnknownList(); }

  T* RemoveFront() {
    T* elem = m_pHead;
    if (elem == nullptr) return nullptr;
    m_pHead = N(elem)->m_pNext;
    if (m_pHead != nullptr) N(m_pHead)->m_pPrevNext = &m_pHead;
    N(elem)->m_pPrevNext = nullptr;
    N(elem)->m_pNext = nullptr;
    return elem;
  }

  int Find(const T* elem) const {
    int index = 0;
    for (const T* cur = m_pHead; cur != nullptr; cur = N(cur)->m_pNext, ++index) {
      if (cur == elem) return index;
    }
    return -1;
  }

  bool IsEmpty() const { return m_pHead == nullptr; }
  static T* Next(const T* elem) { return N(elem)->m_pNext; }

  T* m_pHead;
};

template <typename T>
class SingleLinkedListNodeMixin {
 public:
  SingleLinkedListNodeMixin() : mpNext(nullptr) {}
  T* mpNext;
};

template <typename T>
class SingleInternalLinkedList {
  using Node = SingleLinkedListNodeMixin<T>;
  static Node* N(T* elem) { return static_cast<Node*>(elem); }
  static const Node* N(const T* elem) { return static_cast<const Node*>(elem); }

 public:
  SingleInternalLinkedList() : mpHead(nullptr), mpTail(nullptr) {}

  void InsertAtBack(T* elem) {
    N(elem)->mpNext = nullptr;
    if (mpTail != nullptr) {
      N(mpTail)->mpNext = elem;
    } else {
      mpHead = elem;
    }
    mpTail = elem;
  }

  bool IsEmpty() const { return mpHead == nullptr; }
  static T* Next(const T* elem) { return N(elem)->mpNext; }

  T* mpHead;
  T* mpTail;
};
