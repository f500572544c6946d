/*
 * The links sit inside the items, so adding, moving and taking allocate nothing and a list never
 * owns what it holds. An unlinked item points at itself, so Remove() may be called on it again.
 */
#pragma once
// Intrusive doubly linked lists: a sentinel head linked to itself when empty.

namespace TOVL {

class DLNode {
 public:
  DLNode* Next = this;
  DLNode* Prev = this;

  bool IsLinked() const { return Next != this; }
  void Remove() {
    Prev->Next = Next;
    Next->Prev = Prev;
    Next = Prev = this;
  }
  void AddAfter(DLNode* at) {
    Remove();
    Prev = at;
    Next = at->Next;
    at->Next->Prev = this;
    at->Next = this;
  }
  void AddBefore(DLNode* at) { AddAfter(at->Prev); }
};

class DLList {
 public:
  DLNode HeadNode;

  bool IsEmpty() const { return HeadNode.Next == &HeadNode; }
};

template <typename T>
class TDLNode : public DLNode {};

template <typename T>
class TDLList : public DLList {
 public:
  // The sentinel is a bare DLNode and no T, so the empty test has to come before the casts.
  T* First() const { return IsEmpty() ? nullptr : static_cast<T*>(static_cast<TDLNode<T>*>(HeadNode.Next)); }
  void AddTail(T* item) { static_cast<TDLNode<T>*>(item)->AddBefore(&HeadNode); }
  T* PopFirst() {
    T* f = First();
    if (f != nullptr) static_cast<TDLNode<T>*>(f)->Remove();
    return f;
  }
};

}  // namespace TOVL
