#pragma once
// The effects library's shape manager: room for the shape resources and the
// built-in shapes, which arrive with their own issue; until then it records
// only whether the built-ins are registered.
#include "foundation/singleton.h"

namespace TULM::Fulgor {

class ShapeManager : public Singleton<ShapeManager> {
 public:
  explicit ShapeManager(int capacity) : m_capacity(capacity) {}
  ~ShapeManager() override = default;
  void Update() {}
  void RegisterBuiltInShapes() { m_builtIns = true; }
  void RemoveBuiltInShapes() { m_builtIns = false; }
  bool HasBuiltInShapes() const { return m_builtIns; }
  int GetCapacity() const { return m_capacity; }

 private:
  int m_capacity;
  bool m_builtIns = false;
};

}  // namespace TULM::Fulgor
