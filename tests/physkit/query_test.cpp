// Overlap queries and all-hits collectors over a stepped world.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "physkit/world.h"

namespace {

// Refuses every pair whose other side carries the word 7.
struct RefuseSeven : hkCollisionFilter {
  // Either side carrying 7 is enough, so the answer does not depend on which collidable comes
  // first. The whole word is compared, not just its low bits.
  bool isCollisionEnabled(const hkCollidable& a, const hkCollidable& b) const override {
    return a.getCollisionFilterInfo() != 7 && b.getCollisionFilterInfo() != 7;
  }
};

// Records each pair's other collidable; can stop after some, or take the
// next body out of the world while it is told of one.
struct Recorder : hkCdBodyPairCollector {
  std::vector<const hkCollidable*> met;
  // The size is at least 1 when compared with this, so -1 never stops the query.
  int stopAfter = -1;
  hkWorld* world = nullptr;
  hkEntity* removeOnFirst = nullptr;
  // Pushes before acting, so the size is 1 during the first report. The removal runs while the
  // query is still handing out pairs, and setting m_earlyOut tells it to stop after this one.
  void addCdBodyPair(const hkCdBody& a, const hkCdBody& b) override {
    EXPECT_EQ(nullptr, a.getParent());
    met.push_back(b.getRootCollidable());
    if (removeOnFirst != nullptr && met.size() == 1) world->removeEntity(removeOnFirst);
    if (static_cast<int>(met.size()) == stopAfter) m_earlyOut = true;
  }
};

// Builds a small settled world afresh for each test. After SetUp the world holds the only
// references to the bodies and the phantom, so the raw pointers here are borrowed and go stale
// once their object leaves the world, unless a test takes a reference first.
class Queries : public ::testing::Test {
 protected:
  // The ground's top is at y = 0, so the crate dropped from y = 2 comes to rest with its centre
  // near 0.5 and its top near 1. The fixed box and the sphere phantom also reach up to 1.
  void SetUp() override {
    hkWorldCinfo info;
    world = new hkWorld(info);
    ground = Box(hkVector4(10, 0.5f, 10), hkVector4(0, -0.5f, 0), hkMotion::MOTION_FIXED, 1);
    crate = Box(hkVector4(0.5f, 0.5f, 0.5f), hkVector4(0, 2, 0), hkMotion::MOTION_DYNAMIC, 2);
    refused = Box(hkVector4(0.5f, 0.5f, 0.5f), hkVector4(3, 0.5f, 0), hkMotion::MOTION_FIXED, 7);
    hkSphereShape* sphere = new hkSphereShape(0.5f);
    hkTransform at = hkTransform::getIdentity();
    at.setTranslation(hkVector4(-3, 0.5f, 0));
    phantom = new hkSimpleShapePhantom(sphere, at, 4);
    sphere->removeReference();
    world->addPhantom(phantom);
    phantom->removeReference();
    // The crate falls and settles on the ground.
    for (int i = 0; i < 240; ++i) world->stepDeltaTime(1.0f / 60.0f);
  }
  void TearDown() override {
    world->removeReference();
    EXPECT_EQ(0, physkit::LiveObjectCount());
  }
  hkRigidBody* Box(const hkVector4& half, const hkVector4& at, hkMotion::MotionType type, hkUint32 word) {
    hkBoxShape* shape = new hkBoxShape(half);
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position = at;
    info.m_motionType = type;
    info.m_collisionFilterInfo = word;
    if (type != hkMotion::MOTION_FIXED) {
      EXPECT_EQ(HK_SUCCESS, hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, 1.0f, info));
    }
    hkRigidBody* body = new hkRigidBody(info);
    shape->removeReference();
    world->addEntity(body);
    body->removeReference();
    return body;
  }

  hkWorld* world = nullptr;
  hkRigidBody* ground = nullptr;
  hkRigidBody* crate = nullptr;
  hkRigidBody* refused = nullptr;
  hkSimpleShapePhantom* phantom = nullptr;
};

TEST_F(Queries, SpherePenetrationsFollowTheFilterPerPair) {
  RefuseSeven refuseSeven;
  // A copy, so the filter changes only for queries given this input and the world keeps its own.
  hkCollisionInput refusing = *world->getCollisionInput();
  refusing.m_filter = &refuseSeven;
  struct Case {
    const char* what;
    hkVector4 at;
    float radius;
    const hkCollisionInput* input;
    std::vector<const hkCollidable*> met;
  };
  // The first sphere has radius 0.6 and lies 0.5 above the ground and 0.4 from the crate's side at
  // z = 0.5, so it meets both. The one at 1.45 reaches down to 1.05 and misses the crate by about
  // 0.05. Over the phantom the centres are 0.7 apart, less than the radii's sum of 0.8.
  const std::vector<Case> cases = {
      {"on the settled crate and the ground", hkVector4(0, 0.5f, 0.9f), 0.6f, nullptr,
       {ground->getCollidable(), crate->getCollidable()}},
      {"above the crate: nothing", hkVector4(0, 2.5f, 0), 0.4f, nullptr, {}},
      {"just above the crate's top: not penetrating", hkVector4(0, 1.45f, 0), 0.4f, nullptr, {}},
      {"the box of word 7 with the world's filter", hkVector4(3, 1.2f, 0), 0.3f, nullptr,
       {refused->getCollidable()}},
      {"the box of word 7 refused per pair", hkVector4(3, 1.2f, 0), 0.3f, &refusing, {}},
      {"a phantom is met", hkVector4(-3, 1.2f, 0), 0.3f, nullptr, {phantom->getCollidable()}},
  };
  hkSphereShape* sphere = new hkSphereShape(1.0f);
  hkMotionState motion;
  // The query refers to the shape and the motion, so changing the radius and translation in the
  // loop is enough to reuse it.
  hkCollidable query(sphere, &motion, 0);
  for (const Case& c : cases) {
    sphere->setRadius(c.radius);
    motion.getTransform().setTranslation(c.at);
    Recorder recorder;
    world->getPenetrations(&query, c.input != nullptr ? *c.input : *world->getCollisionInput(), recorder);
    std::vector<const hkCollidable*> met = recorder.met;
    std::vector<const hkCollidable*> expected = c.met;
    std::sort(met.begin(), met.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, met) << c.what;
  }
  sphere->removeReference();
}

TEST_F(Queries, ABodysOwnCollidableMeetsOthersNotItself) {
  hkAllCdBodyPairCollector all;
  world->getPenetrations(crate->getCollidable(), *world->getCollisionInput(), all);
  ASSERT_EQ(1, all.getNumHits());
  EXPECT_EQ(crate->getCollidable(), all.getHit(0).m_rootCollidableA);
  EXPECT_EQ(ground->getCollidable(), all.getHit(0).m_rootCollidableB);
  EXPECT_EQ(HK_INVALID_SHAPE_KEY, all.getHit(0).m_shapeKeyB);
  all.reset();
  EXPECT_EQ(0, all.getNumHits());
}

TEST_F(Queries, EarlyOutAndABodyTakenOutWhileTold) {
  hkBoxShape* box = new hkBoxShape(hkVector4(5, 2, 1));
  hkMotionState motion;
  hkCollidable query(box, &motion, 0);
  Recorder first;
  first.stopAfter = 1;
  world->getPenetrations(&query, *world->getCollisionInput(), first);
  EXPECT_EQ(1u, first.met.size());

  // Whichever of the two bodies comes first, the other leaves the world
  // while the first is told: it is not reported, and nothing dangles.
  Recorder probe;
  // A first run records the order, which the later run must repeat for the removed body to come
  // after the first one reported.
  world->getPenetrations(&query, *world->getCollisionInput(), probe);
  ASSERT_GE(probe.met.size(), 3u);
  hkRigidBody* second = probe.met[0] == crate->getCollidable() ? ground : crate;
  // The world had the only reference, so without this one removeEntity would destroy the body and
  // the comparison below would read freed memory.
  second->addReference();
  Recorder remover;
  remover.world = world;
  remover.removeOnFirst = second;
  world->getPenetrations(&query, *world->getCollisionInput(), remover);
  EXPECT_EQ(probe.met.size() - 1, remover.met.size());
  for (const hkCollidable* c : remover.met) EXPECT_NE(second->getCollidable(), c);
  second->removeReference();
  box->removeReference();
}

TEST_F(Queries, AllHitsRayCollectorKeepsEveryHitNearestFirstAfterSorting) {
  // From the right, through the box of word 7 and the crate beyond it.
  hkWorldRayCastInput input;
  input.m_from.set(6, 0.5f, 0);
  // The ray is 7.5 long and ends short of the phantom. It enters the box at x = 3.5, a fraction of
  // 2.5 / 7.5 = 0.33, and the crate near x = 0.5, at about 0.73.
  input.m_to.set(-1.5f, 0.5f, 0);
  hkAllRayHitCollector all;
  world->castRay(input, all);
  all.sortHits();
  ASSERT_EQ(2, all.getNumHits());
  EXPECT_EQ(refused->getCollidable(), all.getHit(0).m_rootCollidable);
  EXPECT_EQ(crate->getCollidable(), all.getHit(1).m_rootCollidable);
  for (int i = 1; i < all.getNumHits(); ++i) EXPECT_LE(all.getHit(i - 1).m_hitFraction, all.getHit(i).m_hitFraction);
  all.reset();
  EXPECT_EQ(0, all.getNumHits());
}

}  // namespace
