#pragma once
// Hands the contacts of a thrown object's body to that object's Touch; a
// contact it answers true for is dropped by the physics kit.
#include "foundation/safe_ptr.h"
#include "physkit/rigid_body.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Havok {

class ProjectileListener : public hkCollisionListener {
 public:
  explicit ProjectileListener(Framework::Entity* entity);
  ~ProjectileListener() override = default;

  void contactPointAddedCallback(hkContactPointAddedEvent& event) override;

  // True while a contact is being handed on: the physics step is running,
  // and nothing may enter the world until it ends.
  static bool Reporting() { return s_reporting > 0; }

  SafePtr<Framework::Entity> m_entity;  // empty once the entity is gone

 private:
  static int s_reporting;
};

}  // namespace TULM::Havok
