#pragma once
// Linked lists that allocate one node per element.
//   List  - doubly linked {head, tail, count}; nodes of exactly sizeof(ListNode<T>)
//           bytes from the injected allocator with the list's tag copy, returned
//           with Free(node, 0).
//   SList - singly linked {head, count}; nodes from the global operator new.
#include <cassert>
#include <cstdint>
#include <memory>
#include <new>

#include "foundation/tvp_container.h"
#include "platform/allocator/allocator.h"

template <typename T>
struct ListNode {
  explicit ListNode(const T& item) : m_item(item), m_pNext(nullptr), m_pPrev(nullptr) {}

  T m_item;
  ListNode* m_pNext;
  ListNode* m_pPrev;
};

template <typename T>
class List {
 public:
  using Node = ListNode<T>;

  class Iterator {
   public:
    explicit Iterator(Node* node = nullptr) : m_pNode(node) {}
    T& operator*() const { return m_pNode->m_item; }
    T* operator->() const { return &m_pNode->m_item; }
    Iterator& operator++() {
      if (m_pNode != nullptr) m_pNode = m_pNode->m_pNext;
      return *this;
    }
    Iterator& operator--() {
      if (m_pNode != nullptr) m_pNode = m_pNode->m_pPrev;
      return *this;
    }
    bool IsValid() const { return m_pNode != nullptr; }
    bool operator==(const Iterator& other) const { return m_pNode == other.m_pNode; }
    bool operator!=(const Iterator& other) const { return m_pNode != other.m_pNode; }

    Node* m_pNode;
  };

  List(KZ::Allocator::IAllocator* allocator, const KZ::TagValuePair& tags)
      : m_pHead(nullptr), m_pTail(nullptr), m_nItems(0), m_AllocatorParms(tags, allocator) {}

  // Own nodes from the same allocator (one more reference, a new tag copy), in the same order.
  List(const List& other) : m_pHead(nullptr), m_pTail(nullptr), m_nItems(0), m_AllocatorParms(other.m_AllocatorParms) {
    Construct(other);
  }
  List& operator=(const List&) = delete;

  ~List() { Clear(); }

  // Appends a copy of every element of other, head to tail.
  void Construct(const List& other) {
    for (const Node* n = other.m_pHead; n != nullptr; n = n->m_pNext) Append(n->m_item);
  }

  void Append(const T& item) {
    Node* node = NewNode(item);
    if (node == nullptr) return;
    if (m_pTail != nullptr) {
      m_pTail->m_pNext = node;
      node->m_pPrev = m_pTail;
      m_pTail = node;
    } else {
      m_pHead = m_pTail = node;
    }
    ++m_nItems;
  }
  void push_back(const T& item) { Append(item); }

  void Prepend(const T& item) {
    Node* node = NewNode(item);
    if (node == nullptr) return;
    if (m_pHead != nullptr) {
      m_pHead->m_pPrev = node;
      node->m_pNext = m_pHead;
      m_pHead = node;
    } else {
      m_pHead = m_pTail = node;
    }
    ++m_nItems;
  }
  void push_front(const T& item) { Prepend(item); }

  // Links a new node before the node at position and returns it. The position
  // must be on a node; at the end the element is appended.
  Iterator Insert(Iterator& position, const T& item) {
    Node* at = position.m_pNode;
    assert(at != nullptr && "List::Insert at the end: append instead");
    if (at == nullptr) {
      Append(item);
      return Iterator(m_pTail);
    }
    Node* node = NewNode(item);
    if (node == nullptr) return Iterator();
    node->m_pNext = at;
    node->m_pPrev = at->m_pPrev;
    if (at->m_pPrev != nullptr) {
      at->m_pPrev->m_pNext = node;
    } else {
      m_pHead = node;
    }
    at->m_pPrev = node;
    ++m_nItems;
    return Iterator(node);
  }

  // Moves position to the next node, then unlinks and frees the node it was on.
  Iterator Erase(Iterator& position) {
    Node* node = position.m_pNode;
    if (node == nullptr) return position;
    ++position;
    Unlink(node);
    return position;
  }

  // Erases every element equal to value. The value may be an element of this
  // list: its node goes last, so no comparison reads a freed element.
  void Remove(const T& value) {
    Node* self = nullptr;
    Node* n = m_pHead;
    while (n != nullptr) {
      Node* next = n->m_pNext;
      if (std::addressof(n->m_item) == std::addressof(value)) {
        self = n;
      } else if (n->m_item == value) {
        Unlink(n);
      }
      n = next;
    }
    if (self != nullptr) Unlink(self);
  }

  // Takes the first element into out; false (out untouched) when empty.
  bool RemoveFront(T& out) {
    if (m_pHead == nullptr) return false;
    out = m_pHead->m_item;
    Unlink(m_pHead);
    return true;
  }

  void pop_front() {
    if (m_pHead != nullptr) Unlink(m_pHead);
  }

  void Clear() {
    Node* n = m_pHead;
    while (n != nullptr) {
      Node* next = n->m_pNext;
      FreeNode(n);
      n = next;
    }
    m_pHead = m_pTail = nullptr;
    m_nItems = 0;
  }
  void clear() { Clear(); }

  Iterator Begin() const { return Iterator(m_pHead); }
  Iterator End() const { return Iterator(); }
  Iterator begin() const { return Begin(); }
  Iterator end() const { return End(); }
  std::int32_t Size() const { return m_nItems; }
  bool IsEmpty() const { return m_nItems == 0; }

  Node* m_pHead;
  Node* m_pTail;
  std::int32_t m_nItems;
  TULM::Common::TVPContainer m_AllocatorParms;

 private:
  Node* NewNode(const T& item) {
    void* memory = m_AllocatorParms.GetAllocator()->Alloc(sizeof(Node), m_AllocatorParms.GetTVP());
    if (memory == nullptr) return nullptr;
    return ::new (memory) Node(item);
  }
  void FreeNode(Node* node) {
    node->~Node();
    m_AllocatorParms.GetAllocator()->Free(node, 0);
  }

  void Unlink(Node* n) {
    if (n == m_pHead && n == m_pTail) {
      m_pHead = m_pTail = nullptr;
    } else if (n == m_pHead) {
      m_pHead = n->m_pNext;
      m_pHead->m_pPrev = nullptr;
    } else if (n == m_pTail) {
      m_pTail = n->m_pPrev;
      m_pTail->m_pNext = nullptr;
    } else {
      n->m_pPrev->m_pNext = n->m_pNext;
      n->m_pNext->m_pPrev = n->m_pPrev;
    }
    FreeNode(n);
    --m_nItems;
  }
};

template <typename T>
struct SListNode {
  explicit SListNode(const T& item) : m_item(item), m_pNext(nullptr) {}

  T m_item;
  SListNode* m_pNext;
};

template <typename T>
class SList {
 public:
  using Node = SListNode<T>;

  SList() : m_pHead(nullptr), m_nItems(0) {}
  ~SList() { Clear(); }

  SList(const SList&) = delete;
  SList& operator=(const SList&) = delete;

  Node* Prepend(const T& item) {
    Node* node = new Node(item);
    node->m_pNext = m_pHead;
    m_pHead = node;
    ++m_nItems;
    return node;
  }

  // Frees the head node; the list must not be empty.
  void erase_front() {
    assert(m_pHead != nullptr && "SList::erase_front on an empty list");
    if (m_pHead == nullptr) return;
    Node* node = m_pHead;
    m_pHead = node->m_pNext;
    delete node;
    --m_nItems;
  }

  void Clear() {
    while (m_pHead != nullptr) {
      Node* next = m_pHead->m_pNext;
      delete m_pHead;
      m_pHead = next;
    }
    m_nItems = 0;
  }

  std::int32_t Size() const { return m_nItems; }
  bool IsEmpty() const { return m_pHead == nullptr; }

  Node* m_pHead;
  std::int32_t m_nItems;
};
