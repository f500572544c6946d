#include "physics/havok_manager.h"

#include <gtest/gtest.h>

#include "physics/conversions.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"

namespace {

using namespace TULM::Havok;

hkRigidBody* AddFixedBox(hkWorld* world, const hkVector4& position) {
  hkBoxShape* shape = new hkBoxShape(hkVector4(1, 1, 1));
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_position = position;
  info.m_motionType = hkMotion::MOTION_FIXED;
  hkRigidBody* body = new hkRigidBody(info);
  shape->removeReference();
  world->addEntity(body);
  body->removeReference();  // the world's reference keeps it
  return body;
}

TEST(HavokManager, OpenMakesOneWorldAndCloseEndsIt) {
  ASSERT_EQ(nullptr, HavokManager::GetSingletonPtr());
  HavokManager* manager = HavokManager_Open(true);
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ(manager, HavokManager::GetSingletonPtr());
  EXPECT_EQ(manager, HavokManager_Open(false));
  ASSERT_NE(nullptr, manager->mp_World);
  EXPECT_EQ(manager->mp_CollisionFilter, manager->mp_World->getCollisionFilter());
  EXPECT_EQ(HavokManager::kFlagBlendFrameTime, manager->m_HavokManagerFlags);
  EXPECT_FLOAT_EQ(0.03f, manager->m_SimFrameTime);
  hkVector4 gravity;
  manager->mp_World->getGravity(gravity);
  EXPECT_FLOAT_EQ(-9.8f, gravity.m_y);
  manager->InitTick();
  HavokManager_Close();
  EXPECT_EQ(nullptr, HavokManager::GetSingletonPtr());
  HavokManager_Close();  // nothing to close
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

TEST(FilteredWorldRayCastInput, RayThroughTheManagersWorldHitsABox) {
  HavokManager* manager = HavokManager_Open(true);
  ASSERT_NE(nullptr, manager);
  hkRigidBody* box = AddFixedBox(manager->mp_World, hkVector4(0, 0, 0));
  auto* entity = reinterpret_cast<TULM::Framework::Entity*>(static_cast<std::uintptr_t>(0x1000));
  SetEntity(*box, entity);

  unsigned int excludes[] = {9};
  const FilteredWorldRayCastInput down(hkVector4(0, 10, 0, 1), hkVector4(0, -10, 0, 1), 0x2, 0x80000000u, excludes,
                                       1);
  EXPECT_TRUE(down.m_enableShapeCollectionFilter);
  EXPECT_EQ(kFilterFormDetailed, down.m_filterInfo & kFilterFormMask);
  const DetailedFilterInfo* record = CollisionFilter::QueryDetailedFilterInfo(down.m_filterInfo);
  ASSERT_EQ(static_cast<const DetailedFilterInfo*>(&down), record);
  EXPECT_EQ(0x3E0u, record->m_simpleFilterInfo);
  EXPECT_EQ(0x2u, record->m_layerMask);
  EXPECT_TRUE(record->IsEntityExcluded(9));

  hkClosestRayHitCollector collector;
  manager->mp_World->castRay(down, collector);
  ASSERT_TRUE(collector.hasHit());
  EXPECT_NEAR(0.45f, collector.getHit().m_hitFraction, 1e-3f);
  EXPECT_EQ(entity, GetEntity(collector.getHit().m_rootCollidable));

  const ZwV3d from{5, 10, 0}, to{5, -10, 0};
  const FilteredWorldRayCastInput beside(from, to, 0x2, 0x80000000u, nullptr, 0);
  EXPECT_FLOAT_EQ(0.0f, beside.m_from.m_w);
  collector.reset();
  manager->mp_World->castRay(beside, collector);
  EXPECT_FALSE(collector.hasHit());
  HavokManager_Close();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

TEST(WorldObjectProperties, EntityBindingAndItsAbsence) {
  hkRigidBodyCinfo info;
  hkRigidBody* body = new hkRigidBody(info);
  EXPECT_EQ(nullptr, GetEntity(*body));
  EXPECT_EQ(nullptr, GetEntity(static_cast<const hkCollidable*>(nullptr)));
  auto* first = reinterpret_cast<TULM::Framework::Entity*>(static_cast<std::uintptr_t>(0x10));
  auto* second = reinterpret_cast<TULM::Framework::Entity*>(static_cast<std::uintptr_t>(0x20));
  SetEntity(*body, first);
  EXPECT_EQ(first, GetEntity(body->getCollidable()));
  SetEntity(*body, second);
  EXPECT_EQ(second, GetEntity(*body));
  EXPECT_EQ(second, GetEntity(*body));
  body->removeReference();
}

TEST(Conversions, RotationFromScaledMatrixIsOrthonormal) {
  ZwMatrixTag m;
  m.right = {3, 0, 0};
  m.up = {0, 0, 2};
  m.at = {7, 7, 7};  // not read
  m.pos = {1, 2, 3};
  hkRotation r;
  ZwMatrix_hkRotation_Copy33_Normalize(m, r);
  EXPECT_FLOAT_EQ(1.0f, r(0, 0));
  EXPECT_FLOAT_EQ(1.0f, r(2, 1));
  // right x up = (1,0,0) x (0,0,1) = (0,-1,0)
  EXPECT_FLOAT_EQ(0.0f, r(0, 2));
  EXPECT_FLOAT_EQ(-1.0f, r(1, 2));
  EXPECT_FLOAT_EQ(0.0f, r(2, 2));

  hkTransform t(r, hkVector4(4, 5, 6));
  ZwMatrixTag out;
  hkTransform_ZwMatrix_Copy44(t, out);
  EXPECT_FLOAT_EQ(1.0f, out.right.x);
  EXPECT_FLOAT_EQ(1.0f, out.up.z);
  EXPECT_FLOAT_EQ(-1.0f, out.at.y);
  EXPECT_FLOAT_EQ(5.0f, out.pos.y);
}

}  // namespace
