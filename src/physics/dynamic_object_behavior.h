#pragma once
// The behaviour through which an entity owns a dynamic rigid body: answered
// by the entity's QueryInterface for kInterfaceId; holds the body that
// pushes act on (one reference).
#include <cstdint>

#include "foundation/hash.h"
#include "physkit/world.h"

namespace TULM::Havok {

class DynamicObjectBehavior {
 public:
  static constexpr std::uint32_t kInterfaceId = Common::HashString_SDBM("DynamicObjectBehavior");

  explicit DynamicObjectBehavior(hkRigidBody* body = nullptr) { SetRigidBody(body); }
  ~DynamicObjectBehavior() { SetRigidBody(nullptr); }
  DynamicObjectBehavior(const DynamicObjectBehavior&) = delete;
  DynamicObjectBehavior& operator=(const DynamicObjectBehavior&) = delete;

  hkRigidBody* GetRigidBody() const { return m_pRigidBody; }
  void SetRigidBody(hkRigidBody* body) {
    if (body == m_pRigidBody) return;
    if (body != nullptr) body->addReference();
    if (m_pRigidBody != nullptr) m_pRigidBody->removeReference();
    m_pRigidBody = body;
  }

 private:
  hkRigidBody* m_pRigidBody = nullptr;
};

}  // namespace TULM::Havok
