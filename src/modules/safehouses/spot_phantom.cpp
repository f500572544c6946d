/*
 * Wraps one physkit sphere phantom placed at an entity. Create builds it outside the physics
 * world, Activate and DeActivate add it to that world and take it out, and Move shifts it only
 * while it is there. No separate flag is kept: the phantom's own world pointer says whether it is
 * active, so a repeated Activate or DeActivate does nothing, as does either call before Create.
 */
#include "modules/safehouses/spot_phantom.h"

#include <cmath>

#include "physics/collision_filter.h"
#include "physics/world_object_properties.h"
#include "physics/havok_manager.h"
#include "physkit/phantom.h"
#include "physkit/world.h"

namespace TULM::Modules {

namespace {

constexpr unsigned int kSpotLayer = 10;
constexpr unsigned int kSpotSystemGroup = 31;

hkWorld* PhysicsWorld() {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

}  // namespace

SpotPhantom::~SpotPhantom() {
  DeActivate();
  if (m_pPhantom != nullptr) m_pPhantom->removeReference();
  m_pPhantom = nullptr;
}

void SpotPhantom::Create(Framework::Entity& owner) {
  if (m_pPhantom != nullptr) return;
  const ZwMatrix* m = owner.GetMatrix();
  const ZwV3d right = m != nullptr ? m->right : ZwV3d{1.0f, 0.0f, 0.0f};
  const ZwV3d at = owner.GetPosition();
  // The radius is half the length of the right axis: an axis of (0, 3, 4) has length 5 and gives
  // 2.5.
  auto* shape = new hkSphereShape(0.5f * std::sqrt(right.x * right.x + right.y * right.y + right.z * right.z));
  hkRotation rotation;
  rotation.setIdentity();
  const hkTransform transform(rotation, hkVector4(at.x, at.y, at.z));
  m_pPhantom = new hkSimpleShapePhantom(shape, transform, Havok::CalcFilterInfo(kSpotLayer, kSpotSystemGroup, owner.GetUID()));
  Havok::SetEntity(*m_pPhantom, &owner);
  // Gives up the reference held since new; the phantom keeps the shape alive from here on.
  shape->removeReference();
}

bool SpotPhantom::IsInWorld() const { return m_pPhantom != nullptr && m_pPhantom->getWorld() != nullptr; }

void SpotPhantom::Activate() {
  if (m_pPhantom == nullptr || m_pPhantom->getWorld() != nullptr) return;
  if (hkWorld* world = PhysicsWorld()) world->addPhantom(m_pPhantom);
}

void SpotPhantom::DeActivate() {
  if (IsInWorld()) m_pPhantom->getWorld()->removePhantom(m_pPhantom);
}

void SpotPhantom::Move(const ZwV3d& position) {
  if (IsInWorld()) m_pPhantom->setPosition(hkVector4(position.x, position.y, position.z));
}

}  // namespace TULM::Modules
