#pragma once
// The effects library's intrusive doubly linked list with a sentinel: each
// element embeds its link, named by the template's second argument, and the
// link knows its element. Inserting before null appends, so a list that only
// appends runs oldest first.
namespace TULM::Fulgor {

struct DLLink {
  DLLink* prev = nullptr;
  DLLink* next = nullptr;
  void* owner = nullptr;  // the element that carries the link
  bool Linked() const { return next != nullptr; }
};

template <class T, DLLink T::*Link>
class DLListST {
 public:
  DLListST() { head.prev = head.next = &head; }
  DLListST(const DLListST&) = delete;
  DLListST& operator=(const DLListST&) = delete;

  bool Empty() const { return head.next == &head; }
  // Inserts before `at` (null: at the end).
  void Insert(T* item, T* at) {
    DLLink* before = at != nullptr ? &(at->*Link) : &head;
    DLLink& l = item->*Link;
    l.owner = item;
    l.prev = before->prev;
    l.next = before;
    before->prev->next = &l;
    before->prev = &l;
  }
  void Append(T* item) { Insert(item, nullptr); }
  static void Remove(T* item) {
    DLLink& l = item->*Link;
    if (!l.Linked()) return;
    l.prev->next = l.next;
    l.next->prev = l.prev;
    l.prev = l.next = nullptr;
  }
  T* First() const { return Of(head.next); }
  // The element after `item`, null at the end.
  T* Next(const T* item) const { return Of((item->*Link).next); }
  int Count() const {
    int n = 0;
    for (const DLLink* l = head.next; l != &head; l = l->next) ++n;
    return n;
  }

 private:
  T* Of(DLLink* l) const { return l == &head ? nullptr : static_cast<T*>(l->owner); }
  mutable DLLink head;
};

}  // namespace TULM::Fulgor
