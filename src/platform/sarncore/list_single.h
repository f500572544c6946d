#pragma once
// Singly linked intrusive list: elements begin with (derive from) ListNodeS.

namespace SarnStd {

struct ListNodeS {
  ListNodeS* next = nullptr;
};

template <class T>
class ListSingle {
 public:
  ListSingle() = default;
  ListSingle(const ListSingle&) = delete;
  ListSingle& operator=(const ListSingle&) = delete;
  ~ListSingle() { Clear(); }

  static T* Next(const T* node) { return static_cast<T*>(static_cast<const ListNodeS*>(node)->next); }

  // Adds at the head.
  void Push(T* node) {
    Link(node)->next = head;
    head = node;
    if (!tail) tail = node;
    ++nNodes;
  }

  void PushTail(T* node) {
    Link(node)->next = nullptr;
    if (tail) Link(tail)->next = node;
    else head = node;
    tail = node;
    ++nNodes;
  }

  // Removes and returns the head; null when empty.
  T* Pop() {
    T* node = head;
    if (!node) return nullptr;
    head = Next(node);
    if (!head) tail = nullptr;
    Link(node)->next = nullptr;
    --nNodes;
    return node;
  }

  // Unlinks `node`, searching from `hint` (which must precede it; the head
  // when null). Returns whether it was found.
  bool Remove(T* node, T* hint = nullptr) {
    if (!node || !head) return false;
    if (head == node) {
      Pop();
      return true;
    }
    T* prev = hint ? hint : head;
    while (prev && Next(prev) != node) prev = Next(prev);
    if (!prev) return false;
    Link(prev)->next = Link(node)->next;
    if (tail == node) tail = prev;
    Link(node)->next = nullptr;
    --nNodes;
    return true;
  }

  // Links `node` behind `after`; at the head when `after` is null.
  void InsertAfter(T* after, T* node) {
    if (!after) {
      Push(node);
      return;
    }
    Link(node)->next = Link(after)->next;
    Link(after)->next = node;
    if (tail == after) tail = node;
    ++nNodes;
  }

  // Unlinks every element, clearing their links.
  void Clear() {
    while (Pop()) {
    }
  }

  T* head = nullptr;
  T* tail = nullptr;
  unsigned nNodes = 0;

 private:
  static ListNodeS* Link(T* node) { return static_cast<ListNodeS*>(node); }
};

}  // namespace SarnStd
