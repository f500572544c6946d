#pragma once
// The queue of nearest-node searches over R-trees: a binary min-heap of graph
// nodes (exact squared distance) and R-tree boxes (lower bound of the squared
// distance of everything inside). One queue is shared by every search and
// emptied at the end of each, so searches do not nest.
#include <cfloat>
#include <cstdint>

#include "engine/core/vector.h"
#include "navigation/graph.h"

namespace TULM::Framework::Navigation {

struct NearestQueueEntry {
  // Squared distance from vPos to the box (0 inside it).
  static float ComputeOptimisticNearestDistanceSq(const ZwV3d& vPos, const ZwV3d& vMin, const ZwV3d& vMax) {
    float d = 0.0f;
    const float p[3] = {vPos.x, vPos.y, vPos.z};
    const float lo[3] = {vMin.x, vMin.y, vMin.z};
    const float hi[3] = {vMax.x, vMax.y, vMax.z};
    // Each axis's gap, 0 inside the slab, chosen without branching (the
    // sign of a difference does not change its square).
    for (int a = 0; a < 3; ++a) {
      const float gap = p[a] < lo[a] ? lo[a] - p[a] : p[a] > hi[a] ? p[a] - hi[a] : 0.0f;
      d += gap * gap;
    }
    return d;
  }
  bool operator<(const NearestQueueEntry& other) const { return m_fDistanceSq < other.m_fDistanceSq; }

  float m_fDistanceSq = FLT_MAX;
  const Graph* m_pGraph = nullptr;
  const Graph::Node* m_pGraphNode = nullptr;       // null for an R-tree entry
  const Graph::RTreeNode* m_pRTreeNode = nullptr;  // null for a node entry
};

class NearestNodeQueue {
 public:
  // What the heap holds: the distance, the graph and the record's index,
  // its top bit set for an R-tree box. Sixteen bytes, so that a search's
  // many pushes and pops move little.
  struct Slot {
    float m_fDistanceSq;
    std::uint32_t m_ref;
    const Graph* m_pGraph;
  };
  static constexpr std::uint32_t kBoxRef = 0x80000000u;
  static constexpr std::uint32_t kNoRecord = 0x7FFFFFFFu;  // an entry of neither

  explicit NearestNodeQueue(std::uint32_t capacity) { Reserve(capacity); }
  ~NearestNodeQueue() { delete[] m_nodeArray; }
  NearestNodeQueue(const NearestNodeQueue&) = delete;
  NearestNodeQueue& operator=(const NearestNodeQueue&) = delete;

  // An entry is a graph's node or one of its R-tree boxes.
  void Enqueue(const NearestQueueEntry& entry) {
    const Graph* g = entry.m_pGraph;
    std::uint32_t ref = kNoRecord;
    if (g != nullptr && entry.m_pGraphNode != nullptr) {
      ref = g->GetNodeIndex(*entry.m_pGraphNode);
    } else if (g != nullptr && entry.m_pRTreeNode != nullptr) {
      ref = kBoxRef | static_cast<std::uint32_t>(entry.m_pRTreeNode - &g->GetRTreeNode(0));
    }
    Push(entry.m_fDistanceSq, g, ref);
  }

  // False when empty.
  bool Dequeue(NearestQueueEntry& out) {
    Slot slot;
    if (!Pop(slot)) return false;
    out.m_fDistanceSq = slot.m_fDistanceSq;
    out.m_pGraph = slot.m_pGraph;
    if (slot.m_ref == kNoRecord) {
      out.m_pGraphNode = nullptr;
      out.m_pRTreeNode = nullptr;
    } else if ((slot.m_ref & kBoxRef) != 0) {
      out.m_pGraphNode = nullptr;
      out.m_pRTreeNode = &slot.m_pGraph->GetRTreeNode(slot.m_ref & ~kBoxRef);
    } else {
      out.m_pGraphNode = &slot.m_pGraph->GetNode(slot.m_ref);
      out.m_pRTreeNode = nullptr;
    }
    return true;
  }

  // The heap itself: a node (its index) or a box (kBoxRef | its index).
  void Push(float distanceSq, const Graph* graph, std::uint32_t ref) {
    if (m_size == m_capacity) Reserve(m_capacity != 0 ? m_capacity * 2 : 16);
    std::uint32_t i = m_size++;
    while (i > 0) {
      const std::uint32_t parent = (i - 1) / 2;
      if (!(distanceSq < m_nodeArray[parent].m_fDistanceSq)) break;
      m_nodeArray[i] = m_nodeArray[parent];
      i = parent;
    }
    m_nodeArray[i] = Slot{distanceSq, ref, graph};
  }

  // The nearest entry out; false when empty. The hole left at the top
  // goes down the nearer child of each pair (the left one of two at one
  // distance) to the bottom, and the last entry rises from there above
  // nothing nearer than itself: the same heap as sinking the last entry
  // from the top until no child is nearer, with one predictable walk.
  bool Pop(Slot& out) {
    if (m_size == 0) return false;
    out = m_nodeArray[0];
    const Slot last = m_nodeArray[--m_size];
    if (m_size == 0) return true;
    Slot* const a = m_nodeArray;
    std::uint32_t i = 0;
    for (;;) {
      const std::uint32_t left = 2 * i + 1;
      if (left >= m_size) break;
      const bool right = left + 1 < m_size && a[left + 1].m_fDistanceSq < a[left].m_fDistanceSq;
      const std::uint32_t child = left + (right ? 1u : 0u);
      a[i] = a[child];
      i = child;
    }
    while (i > 0) {
      const std::uint32_t parent = (i - 1) / 2;
      if (a[parent].m_fDistanceSq < last.m_fDistanceSq) break;
      a[i] = a[parent];
      i = parent;
    }
    a[i] = last;
    return true;
  }

  bool IsEmpty() const { return m_size == 0; }
  std::uint32_t Size() const { return m_size; }
  std::uint32_t Capacity() const { return m_capacity; }
  // Empties the queue, keeping its storage.
  void Clear() { m_size = 0; }

 private:
  void Reserve(std::uint32_t capacity) {
    if (capacity <= m_capacity) return;
    auto* grown = new Slot[capacity];
    for (std::uint32_t i = 0; i < m_size; ++i) grown[i] = m_nodeArray[i];
    delete[] m_nodeArray;
    m_nodeArray = grown;
    m_capacity = capacity;
  }

  Slot* m_nodeArray = nullptr;
  std::uint32_t m_size = 0;
  std::uint32_t m_capacity = 0;
};

}  // namespace TULM::Framework::Navigation
