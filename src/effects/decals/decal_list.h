#pragma once
// The decal manager's intrusive doubly linked list with a sentinel: each
// element embeds its link, which knows its element; insertion appends before
// the sentinel, so a list runs oldest first.
namespace TULM::Fulgor {

struct DLElem {
  DLElem* prev = nullptr;
  DLElem* next = nullptr;
  void* owner = nullptr;  // the element this link is embedded in
  bool Linked() const { return next != nullptr; }
};

template <class T>
class DLListST {
 public:
  DLListST() { sentinel.prev = sentinel.next = &sentinel; }
  DLListST(const DLListST&) = delete;
  DLListST& operator=(const DLListST&) = delete;

  bool IsEmpty() const { return sentinel.next == &sentinel; }
  T* First() const { return IsEmpty() ? nullptr : static_cast<T*>(sentinel.next->owner); }
  // The element after the one of link `e`, null at the end.
  T* Next(const DLElem& e) const { return e.next == &sentinel ? nullptr : static_cast<T*>(e.next->owner); }
  void Append(DLElem& e) {
    e.prev = sentinel.prev;
    e.next = &sentinel;
    sentinel.prev->next = &e;
    sentinel.prev = &e;
  }
  static void Unlink(DLElem& e) {
    if (!e.Linked()) return;
    e.prev->next = e.next;
    e.next->prev = e.prev;
    e.prev = e.next = nullptr;
  }
  int Count() const {
    int n = 0;
    for (const DLElem* e = sentinel.next; e != &sentinel; e = e->next) ++n;
    return n;
  }

 private:
  DLElem sentinel;
};

}  // namespace TULM::Fulgor
