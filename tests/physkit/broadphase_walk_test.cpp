// The kit's own walk of the broad phase's trees gives the objects Bullet's
// box test gives, in the same order: every query's candidates (and so the
// order of a phantom's overlaps and of the pairs a query reports) rest on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "../../physkit/src/world_impl.h"
#include "physkit/world.h"

namespace {

struct BulletOrder : btBroadphaseAabbCallback {
  std::vector<const btCollisionObject*> found;
  bool process(const btBroadphaseProxy* proxy) override {
    found.push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return true;
  }
};

// A reproducible spread in [-side/2, side/2).
float Spread(unsigned i, unsigned prime, float side) {
  return static_cast<float>((i * prime) % 997) / 997.0f * side - 0.5f * side;
}

class BroadphaseWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    hkWorldCinfo info;
    world = new hkWorld(info);
  }
  void TearDown() override {
    world->removeReference();
    EXPECT_EQ(0, physkit::LiveObjectCount());
  }
  hkRigidBody* Box(float x, float z, hkMotion::MotionType type, hkWorld* into = nullptr) {
    hkBoxShape* shape = new hkBoxShape(hkVector4(0.4f, 0.5f, 0.4f));
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position.set(x, 0.5f, z);
    info.m_motionType = type;
    hkRigidBody* body = new hkRigidBody(info);
    shape->removeReference();
    (into != nullptr ? into : world)->addEntity(body);
    body->removeReference();
    return body;
  }
  hkSimpleShapePhantom* Phantom(float x, float z) {
    hkSphereShape* sphere = new hkSphereShape(0.4f);
    hkTransform at = hkTransform::getIdentity();
    at.setTranslation(hkVector4(x, 0.9f, z));
    auto* phantom = new hkSimpleShapePhantom(sphere, at, 0);
    sphere->removeReference();
    world->addPhantom(phantom);
    phantom->removeReference();
    return phantom;
  }
  // Each box of the table and a sweep of boxes across the street: the walk
  // and Bullet's test agree object for object.
  void ExpectSameOrder(const char* when) {
    const btDbvtBroadphase& broadphase = *world->getImpl()->m_broadphase;
    std::vector<std::pair<btVector3, btVector3>> boxes = {
        {btVector3(-100, -100, -100), btVector3(100, 100, 100)},  // everything
        {btVector3(50, 0, 50), btVector3(60, 1, 60)},             // nothing
        {btVector3(0, 0.5f, 0), btVector3(0, 0.5f, 0)},           // a point
        {btVector3(-3, 0, -20), btVector3(3, 2, 20)},             // a strip
        {btVector3(3, 2, 20), btVector3(-3, 0, -20)},             // the strip inside out
    };
    for (unsigned q = 0; q < 60; ++q) {
      const btVector3 c(Spread(q, 311, 40.0f), 0.5f, Spread(q, 733, 40.0f));
      const btVector3 half(0.5f + 0.1f * static_cast<float>(q % 30), 1.0f, 0.5f + 0.07f * static_cast<float>(q % 40));
      boxes.emplace_back(c - half, c + half);
    }
    for (const auto& [lo, hi] : boxes) {
      BulletOrder bullet;
      const_cast<btDbvtBroadphase&>(broadphase).aabbTest(lo, hi, bullet);
      hkInplaceArray<btCollisionObject*, 32> walked;
      physkit::BoxCandidates(broadphase, lo, hi, walked);
      std::vector<const btCollisionObject*> got(walked.getSize());
      for (int i = 0; i < walked.getSize(); ++i) got[static_cast<std::size_t>(i)] = walked[i];
      EXPECT_EQ(bullet.found, got) << when << ": box (" << lo.x() << ", " << lo.z() << ") - (" << hi.x() << ", "
                                   << hi.z() << ")";
    }
  }
  hkWorld* world = nullptr;
};

TEST_F(BroadphaseWalk, GivesBulletsObjectsInBulletsOrderAsTheStreetMoves) {
  ExpectSameOrder("an empty world");
  std::vector<hkRigidBody*> movers;
  std::vector<hkSimpleShapePhantom*> phantoms;
  for (unsigned i = 0; i < 60; ++i) Box(Spread(i, 151, 40.0f), Spread(i, 347, 40.0f), hkMotion::MOTION_FIXED);
  ExpectSameOrder("fixed boxes only");
  for (unsigned i = 0; i < 300; ++i)
    movers.push_back(Box(Spread(i, 431, 40.0f), Spread(i, 613, 40.0f), hkMotion::MOTION_KEYFRAMED));
  for (unsigned i = 0; i < 30; ++i) phantoms.push_back(Phantom(Spread(i, 53, 40.0f), Spread(i, 71, 40.0f)));
  ExpectSameOrder("fixed and moving boxes, phantoms");
  // The moving ones and the phantoms go round, the trees updating as they do.
  for (int frame = 1; frame <= 20; ++frame) {
    for (std::size_t i = 0; i < movers.size(); ++i) {
      const float a = 0.3f * static_cast<float>(frame) + 0.9f * static_cast<float>(i);
      movers[i]->setPosition(hkVector4(Spread(static_cast<unsigned>(i), 431, 40.0f) + 3.0f * std::sin(a), 0.5f,
                                       Spread(static_cast<unsigned>(i), 613, 40.0f) + 3.0f * std::cos(a)));
    }
    for (std::size_t i = 0; i < phantoms.size(); ++i)
      phantoms[i]->setPosition(hkVector4(Spread(static_cast<unsigned>(i), 53, 40.0f) + 0.5f * static_cast<float>(frame),
                                         0.9f, Spread(static_cast<unsigned>(i), 71, 40.0f)));
    if (frame % 5 == 0) world->stepDeltaTime(1.0f / 30.0f);
  }
  ExpectSameOrder("after the street moved");
}

// An AABB phantom finds its overlaps among the neighbours the broad phase
// keeps near it: carried in small steps through a street whose boxes move,
// enter, leave and settle into the fixed tree as the world steps, it meets
// exactly what a walk of the trees meets, in the order of their entry.
TEST_F(BroadphaseWalk, AnAabbPhantomMeetsWhatTheWalkMeetsAsItAndTheStreetMove) {
  std::vector<hkRigidBody*> movers;
  for (unsigned i = 0; i < 40; ++i) Box(Spread(i, 151, 20.0f), Spread(i, 347, 20.0f), hkMotion::MOTION_FIXED);
  for (unsigned i = 0; i < 80; ++i)
    movers.push_back(Box(Spread(i, 431, 20.0f), Spread(i, 613, 20.0f), hkMotion::MOTION_KEYFRAMED));
  std::vector<hkAabbPhantom*> boxes;
  const auto boxAt = [](float x, float z) {
    hkAabb box;
    box.m_min = hkVector4(x - 0.5f, 0.0f, z - 0.5f);
    box.m_max = hkVector4(x + 0.5f, 2.0f, z + 2.5f);
    return box;
  };
  for (unsigned i = 0; i < 12; ++i) {
    auto* phantom = new hkAabbPhantom(boxAt(Spread(i, 53, 20.0f), Spread(i, 71, 20.0f)), 0);
    world->addPhantom(phantom);
    phantom->removeReference();
    boxes.push_back(phantom);
  }
  const btDbvtBroadphase& broadphase = *world->getImpl()->m_broadphase;
  int met = 0;
  const auto expectWalk = [&](int frame) {
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      const hkAabb& box = boxes[b]->getAabb();
      hkInplaceArray<btCollisionObject*, 32> walked;
      physkit::BoxCandidates(broadphase, physkit::ToBt(box.m_min), physkit::ToBt(box.m_max), walked);
      std::vector<const btCollisionObject*> want;
      for (int i = 0; i < walked.getSize(); ++i) want.push_back(walked[i]);
      std::sort(want.begin(), want.end(), [](const btCollisionObject* a, const btCollisionObject* b) {
        return a->getBroadphaseHandle()->m_uniqueId < b->getBroadphaseHandle()->m_uniqueId;
      });
      std::vector<const btCollisionObject*> got;
      for (int i = 0; i < boxes[b]->getNumOverlappingCollidables(); ++i)
        got.push_back(boxes[b]->getOverlappingCollidable(i)->getOwner()->getBulletObject());
      std::sort(got.begin(), got.end(), [](const btCollisionObject* a, const btCollisionObject* b) {
        return a->getBroadphaseHandle()->m_uniqueId < b->getBroadphaseHandle()->m_uniqueId;
      });
      EXPECT_EQ(want, got) << "frame " << frame << ", box " << b;
      met += static_cast<int>(got.size());
    }
  };
  expectWalk(0);
  for (int frame = 1; frame <= 60; ++frame) {
    for (std::size_t i = 0; i < movers.size(); ++i) {
      if (movers[i] == nullptr) continue;
      const float a = 0.1f * static_cast<float>(frame) + 0.9f * static_cast<float>(i);
      movers[i]->setPosition(hkVector4(Spread(static_cast<unsigned>(i), 431, 20.0f) + 2.0f * std::sin(a), 0.5f,
                                       Spread(static_cast<unsigned>(i), 613, 20.0f) + 2.0f * std::cos(a)));
    }
    // Some leave, some come, some stop so that the broad phase settles them.
    if (frame % 7 == 0) {
      hkRigidBody*& gone = movers[static_cast<std::size_t>(frame) % movers.size()];
      if (gone != nullptr) world->removeEntity(gone);
      gone = nullptr;
      const auto f = static_cast<unsigned>(frame);
      movers.push_back(Box(Spread(f, 97, 20.0f), Spread(f, 89, 20.0f), hkMotion::MOTION_KEYFRAMED));
    }
    if (frame % 10 == 0) movers[static_cast<std::size_t>(frame)] = nullptr;  // stands still from now on
    for (std::size_t b = 0; b < boxes.size(); ++b)
      boxes[b]->setAabb(boxAt(Spread(static_cast<unsigned>(b), 53, 20.0f) + 0.15f * static_cast<float>(frame),
                              Spread(static_cast<unsigned>(b), 71, 20.0f) - 0.1f * static_cast<float>(frame)));
    if (frame % 3 == 0) world->stepDeltaTime(1.0f / 30.0f);
    expectWalk(frame);
  }
  EXPECT_GT(met, 100);  // the boxes did meet the street
  // One taken out of the world and put back starts afresh.
  hkAabbPhantom* again = boxes[0];
  again->addReference();
  world->removePhantom(again);
  EXPECT_EQ(0, again->getNumOverlappingCollidables());
  again->setAabb(boxAt(0.0f, 0.0f));
  world->addPhantom(again);
  again->removeReference();
  expectWalk(61);
}

// A box taken from one world into another meets the new world's bodies
// only, however the old world's bodies move round where it stands.
TEST_F(BroadphaseWalk, AnAabbPhantomTakenIntoAnotherWorldMeetsOnlyThatWorldsBodies) {
  hkRigidBody* here = Box(0.0f, 0.0f, hkMotion::MOTION_KEYFRAMED);
  hkAabb box;
  box.m_min = hkVector4(-0.5f, 0.0f, -0.5f);
  box.m_max = hkVector4(0.5f, 2.0f, 0.5f);
  auto* phantom = new hkAabbPhantom(box, 0);
  world->addPhantom(phantom);
  ASSERT_EQ(1, phantom->getNumOverlappingCollidables());
  EXPECT_EQ(here->getCollidable(), phantom->getOverlappingCollidable(0));

  hkWorldCinfo info;
  hkWorld* other = new hkWorld(info);
  hkRigidBody* there = Box(0.2f, 0.0f, hkMotion::MOTION_KEYFRAMED, other);
  world->removePhantom(phantom);
  other->addPhantom(phantom);
  ASSERT_EQ(1, phantom->getNumOverlappingCollidables());
  EXPECT_EQ(there->getCollidable(), phantom->getOverlappingCollidable(0));
  // The old world's body goes and comes back; a new one enters where the
  // box stands; the box moves a little within what it keeps near it.
  here->setPosition(hkVector4(8.0f, 0.5f, 0.0f));
  here->setPosition(hkVector4(0.1f, 0.5f, 0.0f));
  Box(0.0f, 0.1f, hkMotion::MOTION_FIXED);
  world->stepDeltaTime(1.0f / 30.0f);
  box.m_min(0) += 0.05f;
  box.m_max(0) += 0.05f;
  phantom->setAabb(box);
  ASSERT_EQ(1, phantom->getNumOverlappingCollidables());
  EXPECT_EQ(there->getCollidable(), phantom->getOverlappingCollidable(0));
  // Back in the first world it meets both of that world's bodies again.
  other->removePhantom(phantom);
  world->addPhantom(phantom);
  EXPECT_EQ(2, phantom->getNumOverlappingCollidables());
  world->removePhantom(phantom);
  phantom->removeReference();
  other->removeReference();
}

}  // namespace
