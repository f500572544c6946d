#pragma once
// An animated entity's link to the physics bodies of its resource: the
// bodies follow the entity's bones. Bindings are built from physics
// resources, which are not loaded yet, so none is ever made for now.
#include <cstdint>

#include "physics/havok_resource.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Havok {

class HavokBinding {
 public:
  // The binding of the entity's bones to the resource's bodies; null when
  // nothing could be attached (always, until resources load).
  static HavokBinding* CreateFromResourceHeader(TULM::Framework::Entity* entity,
                                                const HavokResourceHeader* header);

  HavokBinding(const HavokBinding&) = delete;
  HavokBinding& operator=(const HavokBinding&) = delete;
  // Removes the bodies from the world and releases them.
  ~HavokBinding();

  // Adds the bodies to the world and marks the binding initialised.
  void Init();
  // Moves the bound bodies to the entity's current transforms.
  void Update();
  // Add or remove every body (bodies already in or out are skipped).
  void AddToWorld();
  void RemoveFromWorld();

  bool IsInitialized() const { return m_isInitialized != 0; }

  TULM::Framework::Entity* m_entity = nullptr;
  std::uint8_t m_isInitialized = 0;

 private:
  explicit HavokBinding(TULM::Framework::Entity* entity) : m_entity(entity) {}
};

}  // namespace TULM::Havok
