#pragma once
// An animated entity's link to the physics bodies of its resource: copies of
// the resource's bodies, keyframed, each following a bone of the entity (the
// bone named by the body's bone-name property, the entity itself without
// one).
#include <cstdint>

#include "physics/collidable_info.h"
#include "physics/havok_resource.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Havok {

class HavokBinding {
 public:
  // The binding of the entity's bones to the resource's bodies; null when the
  // resource holds no body.
  static HavokBinding* CreateFromResourceHeader(TULM::Framework::Entity* entity,
                                                const HavokResourceHeader* header);

  HavokBinding(const HavokBinding&) = delete;
  HavokBinding& operator=(const HavokBinding&) = delete;
  // Removes the bodies from the world and releases them.
  ~HavokBinding();

  // Adds the bodies to the world and marks the binding initialised.
  void Init();
  // Moves the bound bodies to the entity's current bone transforms.
  void Update();
  // Add or remove every body (bodies already in or out are skipped).
  void AddToWorld();
  void RemoveFromWorld();

  bool IsInitialized() const { return m_isInitialized != 0; }
  int GetNumCollidables() const { return m_numCollidables; }
  CollidableInfo& GetCollidable(int i) { return m_collidables[i]; }
  std::uint32_t GetBone(int i) const { return m_bones[i]; }

  TULM::Framework::Entity* m_entity = nullptr;
  std::uint8_t m_isInitialized = 0;

 private:
  explicit HavokBinding(TULM::Framework::Entity* entity) : m_entity(entity) {}

  CollidableInfo* m_collidables = nullptr;
  std::uint32_t* m_bones = nullptr;  // bone references (Entity::BoneInfo words)
  int m_numCollidables = 0;
};

}  // namespace TULM::Havok
