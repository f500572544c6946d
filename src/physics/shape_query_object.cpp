/*
 * Asks the physics world what overlaps a shape, using a collidable of its own. A caller gives it a
 * shape, places it by position or from an entity's bone, then calls GetInterpenetrations with a
 * collector; AllEntityCdBodyPairCollector turns the reported pairs into a list of entities without
 * repeats.
 */
#include "physics/shape_query_object.h"

#include <algorithm>

#include "physics/conversions.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"

namespace TULM::Havok {

ShapeQueryObject::ShapeQueryObject() : m_Collidable(nullptr, &m_MotionState, 0) {
  m_MotionState.getTransform().setIdentity();
}

ShapeQueryObject::~ShapeQueryObject() { SetShape(nullptr); }

void ShapeQueryObject::DebugDisplay(const hkAllCdBodyPairCollector*, int, int, int) {}

void ShapeQueryObject::SetShape(hkShape* shape) {
  const hkShape* old = m_Collidable.getShape();
  // This early return also protects the order below: releasing a shape and then taking it again
  // could destroy it if ours was the last reference.
  if (old == shape) return;
  if (old != nullptr) old->removeReference();
  m_Collidable.setShape(shape);
  if (shape != nullptr) shape->addReference();
}

void ShapeQueryObject::SetPosition(const ZwV3d& p) {
  m_MotionState.getTransform().setTranslation(hkVector4(p.x, p.y, p.z, 1.0f));
}

void ShapeQueryObject::UpdatePosFromBone() {
  ZwV3d p;
  mp_Entity->GetWorldBonePos(p, m_BoneInfo);
  SetPosition(p);
}

void ShapeQueryObject::UpdatePosAndRotFromBone() {
  ZwMatrix m;
  mp_Entity->GetWorldToBoneMatrix(m_BoneInfo, m);
  hkTransform& t = m_MotionState.getTransform();
  t.setTranslation(hkVector4(m.pos.x, m.pos.y, m.pos.z, 1.0f));
  ZwMatrix_hkRotation_Copy33_Normalize(m, t.getRotation());
}

void ShapeQueryObject::GetInterpenetrations(hkCdBodyPairCollector& collector, hkCollisionInput* input) {
  collector.m_earlyOut = false;
  HavokManager* manager = HavokManager::GetSingletonPtr();
  if (manager == nullptr || manager->mp_World == nullptr) return;
  const hkWorld& world = *manager->mp_World;
  world.getPenetrations(&m_Collidable, input != nullptr ? *input : *world.getCollisionInput(), collector);
}

SphereQueryObject::SphereQueryObject(hkSphereShape& sphere) { SetShape(&sphere); }

void SphereQueryObject::SetRadius(float r) {
  const hkShape* shape = m_Collidable.getShape();
  if (shape == nullptr || shape->getType() != HK_SHAPE_SPHERE) return;
  // The sphere is changed in place, so others that share it get the new radius too.
  static_cast<hkSphereShape*>(const_cast<hkShape*>(shape))->setRadius(r);
}

AllEntityCdBodyPairCollector::~AllEntityCdBodyPairCollector() {
  if (m_entityHits != m_inPlaceHits) delete[] m_entityHits;
}

void AllEntityCdBodyPairCollector::addCdBodyPair(const hkCdBody&, const hkCdBody& b) {
  TULM::Framework::Entity* entity = GetEntity(b.getRootCollidable());
  if (entity == nullptr) return;
  TULM::Framework::Entity** end = m_entityHits + m_numEntityHits;
  // The search is linear over the hits so far. When the list is full its room doubles, 16 to 32 to
  // 64, and the old array is freed only after the copy, because `end` points into it.
  if (std::find(m_entityHits, end, entity) != end) return;
  if (m_numEntityHits == m_entityHitCapacity) {
    const int capacity = m_entityHitCapacity * 2;
    auto** grown = new TULM::Framework::Entity*[capacity];
    std::copy(m_entityHits, end, grown);
    if (m_entityHits != m_inPlaceHits) delete[] m_entityHits;
    m_entityHits = grown;
    m_entityHitCapacity = capacity;
  }
  m_entityHits[m_numEntityHits++] = entity;
}

}  // namespace TULM::Havok
