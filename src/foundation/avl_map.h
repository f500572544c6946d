#pragma once
// Ordered map stored as a height-balanced (AVL) binary search tree. Nodes come
// one block each from the allocator given at construction, with the map's
// copy of the tag list, and go back with Free(node, 0). Nodes never move:
// rotations only relink them, so an iterator stays valid until its node is
// removed or the map is cleared. Heights: a leaf is 0, an absent child -1.
//
// Rotation names follow the child they rotate with: SingleRotateLeft lifts the
// left child, SingleRotateRight the right child.
#include <cstdint>
#include <new>

#include "foundation/tvp_container.h"
#include "platform/allocator/allocator.h"

template <typename K, typename V>
struct AvlNode {
  AvlNode(const K& k, const V& v) : iHeight(0), pParent(nullptr), pLeft(nullptr), pRight(nullptr), key(k), value(v) {}

  static int Height(const AvlNode* node) { return node != nullptr ? node->iHeight : -1; }
  void CalculateHeight() {
    const int l = Height(pLeft);
    const int r = Height(pRight);
    iHeight = 1 + (l > r ? l : r);
  }

  int iHeight;
  AvlNode* pParent;
  AvlNode* pLeft;
  AvlNode* pRight;
  K key;
  V value;
};

template <typename K, typename V>
class AvlMap {
 public:
  using Node = AvlNode<K, V>;

  class ConstIterator {
   public:
    explicit ConstIterator(const Node* node = nullptr) : m_pEntry(const_cast<Node*>(node)) {}
    const Node* operator->() const { return m_pEntry; }
    const Node& operator*() const { return *m_pEntry; }
    bool IsValid() const { return m_pEntry != nullptr; }
    bool operator==(const ConstIterator& other) const { return m_pEntry == other.m_pEntry; }
    bool operator!=(const ConstIterator& other) const { return m_pEntry != other.m_pEntry; }

    Node* m_pEntry;
  };
  class Iterator : public ConstIterator {
   public:
    explicit Iterator(Node* node = nullptr) : ConstIterator(node) {}
    Node* operator->() const { return this->m_pEntry; }
    Node& operator*() const { return *this->m_pEntry; }
  };

  AvlMap(KZ::Allocator::IAllocator* pAllocator, const KZ::TagValuePair& tags)
      : m_pHead(nullptr), m_nNode(0), m_AllocatorParms(tags, pAllocator) {}
  ~AvlMap() { Clear(); }

  AvlMap(const AvlMap&) = delete;
  AvlMap& operator=(const AvlMap&) = delete;

  // Adds the pair, or overwrites the value of the node that has this key.
  // The end iterator when a new node cannot be allocated.
  Iterator Insert(const K& key, const V& value) { return Iterator(InsertNode(m_pHead, key, value)); }

  ConstIterator Find(const K& key) const {
    Node* node = m_pHead;
    while (node != nullptr) {
      if (key < node->key) {
        node = node->pLeft;
      } else if (node->key < key) {
        node = node->pRight;
      } else {
        break;
      }
    }
    return ConstIterator(node);
  }
  ConstIterator End() const { return ConstIterator(); }

  bool Remove(const K& key) {
    Node* d = Find(key).m_pEntry;
    if (d == nullptr) return false;

    Node* parent = d->pParent;
    Node* start;
    if (d->pRight == nullptr) {
      // The left child (possibly none) takes d's place.
      Node* child = d->pLeft;
      ReplaceChild(parent, d, child);
      if (child != nullptr) child->pParent = parent;
      start = child != nullptr ? child : parent;
    } else if (d->pRight->pLeft == nullptr) {
      // The right child takes d's place and adopts d's left subtree.
      Node* r = d->pRight;
      ReplaceChild(parent, d, r);
      r->pParent = parent;
      r->pLeft = d->pLeft;
      if (r->pLeft != nullptr) r->pLeft->pParent = r;
      start = r;
    } else {
      // The in-order successor s (leftmost of the right subtree) takes d's place.
      Node* s = d->pRight->pLeft;
      while (s->pLeft != nullptr) s = s->pLeft;
      Node* sParent = s->pParent;
      start = sParent;
      sParent->pLeft = s->pRight;
      if (s->pRight != nullptr) s->pRight->pParent = sParent;
      ReplaceChild(parent, d, s);
      s->pParent = parent;
      s->pLeft = d->pLeft;
      s->pRight = d->pRight;
      s->pRight->pParent = s;
      if (s->pLeft != nullptr) s->pLeft->pParent = s;
    }

    Rebalance(start);

    d->~Node();
    m_AllocatorParms.GetAllocator()->Free(d, 0);
    --m_nNode;
    return true;
  }

  // Frees every node.
  void Clear() {
    if (m_pHead != nullptr) ClearNode(m_pHead);
    m_pHead = nullptr;
  }

  std::uint32_t Size() const { return m_nNode; }
  bool IsEmpty() const { return m_nNode == 0; }

  Node* m_pHead;
  std::uint32_t m_nNode;
  TULM::Common::TVPContainer m_AllocatorParms;

 private:
  static int H(const Node* node) { return Node::Height(node); }

  // Recursive insertion below the link pNode; returns the inserted or updated node.
  Node* InsertNode(Node*& pNode, const K& key, const V& value) {
    if (pNode == nullptr) {
      void* memory = m_AllocatorParms.GetAllocator()->Alloc(sizeof(Node), m_AllocatorParms.GetTVP());
      if (memory == nullptr) return nullptr;
      pNode = ::new (memory) Node(key, value);
      ++m_nNode;
      return pNode;
    }
    Node* n = pNode;
    if (key < n->key) {
      Node* inserted = InsertNode(n->pLeft, key, value);
      if (inserted != nullptr && inserted->pParent == nullptr) inserted->pParent = n;
      if (H(n->pLeft) - H(n->pRight) == 2) {
        if (key < n->pLeft->key) {
          SingleRotateLeft(pNode);
        } else {
          DoubleRotateLeft(pNode);
        }
      } else {
        n->CalculateHeight();
      }
      return inserted;
    }
    if (n->key < key) {
      Node* inserted = InsertNode(n->pRight, key, value);
      if (inserted != nullptr && inserted->pParent == nullptr) inserted->pParent = n;
      if (H(n->pRight) - H(n->pLeft) == 2) {
        if (n->pRight->key < key) {
          SingleRotateRight(pNode);
        } else {
          DoubleRotateRight(pNode);
        }
      } else {
        n->CalculateHeight();
      }
      return inserted;
    }
    n->value = value;
    return n;
  }

  // Points the parent's link to oldChild (or the root, without a parent) at newChild.
  void ReplaceChild(Node* parent, const Node* oldChild, Node* newChild) {
    if (parent == nullptr) {
      m_pHead = newChild;
    } else if (parent->pLeft == oldChild) {
      parent->pLeft = newChild;
    } else {
      parent->pRight = newChild;
    }
  }

  // From p up to the root: rotate where the subtrees differ by two, then
  // recompute the height of the node now at that place.
  void Rebalance(Node* p) {
    while (p != nullptr) {
      Node* link = p;
      const int balance = H(p->pLeft) - H(p->pRight);
      if (balance == 2) {
        if (H(p->pLeft->pLeft) - H(p->pLeft->pRight) < 0) {
          DoubleRotateLeft(link);
        } else {
          SingleRotateLeft(link);
        }
      } else if (balance == -2) {
        if (H(p->pRight->pRight) - H(p->pRight->pLeft) < 0) {
          DoubleRotateRight(link);
        } else {
          SingleRotateRight(link);
        }
      }
      link->CalculateHeight();
      p = link->pParent;
    }
  }

  // k1 = k2's left child becomes the subtree root.
  void SingleRotateLeft(Node*& link) {
    Node* k2 = link;
    Node* k1 = k2->pLeft;
    Node* parent = k2->pParent;
    k2->pLeft = k1->pRight;
    if (k2->pLeft != nullptr) k2->pLeft->pParent = k2;
    k1->pRight = k2;
    k2->pParent = k1;
    k2->CalculateHeight();
    k1->CalculateHeight();
    k1->pParent = parent;
    ReplaceChild(parent, k2, k1);
    link = k1;
  }

  // k2 = k1's right child becomes the subtree root.
  void SingleRotateRight(Node*& link) {
    Node* k1 = link;
    Node* k2 = k1->pRight;
    Node* parent = k1->pParent;
    k1->pRight = k2->pLeft;
    if (k1->pRight != nullptr) k1->pRight->pParent = k1;
    k2->pLeft = k1;
    k1->pParent = k2;
    k1->CalculateHeight();
    k2->CalculateHeight();
    k2->pParent = parent;
    ReplaceChild(parent, k1, k2);
    link = k2;
  }

  void DoubleRotateLeft(Node*& link) {
    SingleRotateRight(link->pLeft);
    SingleRotateLeft(link);
  }

  void DoubleRotateRight(Node*& link) {
    SingleRotateLeft(link->pRight);
    SingleRotateRight(link);
  }

  // Frees the subtree: left, right, then the node itself.
  void ClearNode(Node* p) {
    if (p->pLeft != nullptr) ClearNode(p->pLeft);
    if (p->pRight != nullptr) ClearNode(p->pRight);
    p->~Node();
    m_AllocatorParms.GetAllocator()->Free(p, 0);
    --m_nNode;
  }
};
