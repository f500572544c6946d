#include "modules/sentient/one_hit_per_collidable_collector.h"

#include <gtest/gtest.h>

#include "physkit/world.h"

namespace {

using TULM::Modules::OneHitPerCollidableCollector;

// Two boxes on a line; a sphere's closest points are gathered from several
// places into one collector, as a cast gathers them along its path: each
// box keeps the nearest point it was given, its distance and normal.
TEST(OneHitPerCollidableCollector, KeepsTheNearestPointOfEachCollidable) {
  hkWorldCinfo info;
  info.m_gravity.setZero4();
  info.m_collisionTolerance = 1.0f;
  hkWorld* world = new hkWorld(info);
  hkRigidBody* boxes[2];
  for (int i = 0; i < 2; ++i) {
    hkBoxShape* shape = new hkBoxShape(hkVector4(0.5f, 0.5f, 0.5f));
    hkRigidBodyCinfo body;
    body.m_shape = shape;
    body.m_position.set(static_cast<float>(3 * i), 0, 0);
    body.m_motionType = hkMotion::MOTION_FIXED;
    boxes[i] = new hkRigidBody(body);
    shape->removeReference();
    world->addEntity(boxes[i]);
    boxes[i]->removeReference();
  }
  world->stepDeltaTime(1.0f / 60.0f);

  hkSphereShape* sphere = new hkSphereShape(0.25f);
  hkMotionState motion;
  hkCollidable query(sphere, &motion, 0);
  OneHitPerCollidableCollector one;
  hkAllCdPointCollector all;
  // Above the first box at 0.75, then 0.25, then 0.5 (past the second box's
  // reach at first); the last place is 0.5 from the second box.
  const float heights[] = {1.5f, 1.0f, 1.25f};
  for (float y : heights) {
    motion.getTransform().setTranslation(hkVector4(0.2f, y, 0));
    world->getClosestPoints(&query, *world->getCollisionInput(), one);
    world->getClosestPoints(&query, *world->getCollisionInput(), all);
  }
  motion.getTransform().setTranslation(hkVector4(2.0f, 0, 0));
  world->getClosestPoints(&query, *world->getCollisionInput(), one);
  world->getClosestPoints(&query, *world->getCollisionInput(), all);

  EXPECT_GT(all.getNumHits(), one.getNumHits());
  ASSERT_EQ(2, one.getNumHits());
  one.sortHits();
  const hkRootCdPoint& first = one.getHits()[0];
  EXPECT_EQ(boxes[0]->getCollidable(), first.m_rootCollidableB);
  EXPECT_EQ(&query, first.m_rootCollidableA);
  EXPECT_NEAR(0.25f, first.m_contact.m_distance, 1e-3f);
  EXPECT_NEAR(1.0f, first.m_contact.m_separatingNormal.m_y, 1e-3f);  // from the box towards the sphere
  EXPECT_NEAR(0.5f, first.m_contact.m_position.m_y, 1e-3f);          // on the box's top
  const hkRootCdPoint& second = one.getHits()[1];
  EXPECT_EQ(boxes[1]->getCollidable(), second.m_rootCollidableB);
  EXPECT_NEAR(0.25f, second.m_contact.m_distance, 1e-3f);
  EXPECT_NEAR(-1.0f, second.m_contact.m_separatingNormal.m_x, 1e-3f);

  // Only points nearer than the early-out distance are given; beyond the
  // tolerance nothing is met.
  OneHitPerCollidableCollector cut;
  cut.m_earlyOutDistance = 0.3f;
  motion.getTransform().setTranslation(hkVector4(0.2f, 1.25f, 0));
  world->getClosestPoints(&query, *world->getCollisionInput(), cut);
  EXPECT_EQ(0, cut.getNumHits());
  motion.getTransform().setTranslation(hkVector4(0.2f, 5, 0));
  world->getClosestPoints(&query, *world->getCollisionInput(), cut);
  EXPECT_EQ(0, cut.getNumHits());

  sphere->removeReference();
  world->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

}  // namespace
