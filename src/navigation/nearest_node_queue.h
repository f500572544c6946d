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
    for (int a = 0; a < 3; ++a) {
      if (p[a] < lo[a]) {
        d += (p[a] - lo[a]) * (p[a] - lo[a]);
      } else if (p[a] > hi[a]) {
        d += (p[a] - hi[a]) * (p[a] - hi[a]);
      }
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
  explicit NearestNodeQueue(std::uint32_t capacity) { Reserve(capacity); }
  ~NearestNodeQueue() { delete[] m_nodeArray; }
  NearestNodeQueue(const NearestNodeQueue&) = delete;
  NearestNodeQueue& operator=(const NearestNodeQueue&) = delete;

  void Enqueue(const NearestQueueEntry& entry) {
    if (m_size == m_capacity) Reserve(m_capacity != 0 ? m_capacity * 2 : 16);
    std::uint32_t i = m_size++;
    while (i > 0) {
      const std::uint32_t parent = (i - 1) / 2;
      if (!(entry < m_nodeArray[parent])) break;
      m_nodeArray[i] = m_nodeArray[parent];
      i = parent;
    }
    m_nodeArray[i] = entry;
  }

  // False when empty.
  bool Dequeue(NearestQueueEntry& out) {
    if (m_size == 0) return false;
    out = m_nodeArray[0];
    const NearestQueueEntry last = m_nodeArray[--m_size];
    std::uint32_t i = 0;
    for (;;) {
      const std::uint32_t left = 2 * i + 1;
      if (left >= m_size) break;
      std::uint32_t child = left;
      if (left + 1 < m_size && m_nodeArray[left + 1] < m_nodeArray[left]) child = left + 1;
      if (!(m_nodeArray[child] < last)) break;
      m_nodeArray[i] = m_nodeArray[child];
      i = child;
    }
    if (m_size > 0) m_nodeArray[i] = last;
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
    auto* grown = new NearestQueueEntry[capacity];
    for (std::uint32_t i = 0; i < m_size; ++i) grown[i] = m_nodeArray[i];
    delete[] m_nodeArray;
    m_nodeArray = grown;
    m_capacity = capacity;
  }

  NearestQueueEntry* m_nodeArray = nullptr;
  std::uint32_t m_size = 0;
  std::uint32_t m_capacity = 0;
};

}  // namespace TULM::Framework::Navigation
