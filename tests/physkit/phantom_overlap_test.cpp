// A phantom walked through a field of bodies in small and large steps: its
// overlap list and the events that build it, against a fresh phantom placed
// at each stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "physkit/world.h"

namespace {

hkRigidBody* MakeBox(const hkVector4& half, const hkVector4& pos, hkMotion::MotionType type) {
  hkBoxShape* shape = new hkBoxShape(half);
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_position = pos;
  info.m_motionType = type;
  if (type != hkMotion::MOTION_FIXED) {
    EXPECT_EQ(HK_SUCCESS, hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, 1.0f, info));
  }
  hkRigidBody* body = new hkRigidBody(info);
  shape->removeReference();
  return body;
}

struct Event {
  bool added;
  const hkCollidable* collidable;
};

// Records every event; refuses `m_refuseOnce` the first time it is offered.
struct EventLog : hkPhantomOverlapListener {
  std::vector<Event> events;
  const hkCollidable* m_refuseOnce = nullptr;
  void collidableAddedCallback(const hkCollidableAddedEvent& event) override {
    events.push_back({true, event.m_collidable});
    if (event.m_collidable == m_refuseOnce) {
      event.m_collidableAccept = HK_COLLIDABLE_REJECT;
      m_refuseOnce = nullptr;
    }
  }
  void collidableRemovedCallback(const hkCollidableRemovedEvent& event) override {
    events.push_back({false, event.m_collidable});
  }
};

std::vector<const hkCollidable*> ListOf(const hkPhantom& phantom) {
  std::vector<const hkCollidable*> list;
  for (int i = 0; i < phantom.getNumOverlappingCollidables(); ++i) list.push_back(phantom.getOverlappingCollidable(i));
  return list;
}

enum class Kind { Box, BoxListingPhantoms, Sphere };

struct Walker {
  Kind kind;
  const char* name;
};

constexpr float kHalf = 1.5f;  // the walker's half size (box) or radius (sphere)

hkPhantom* MakeWalker(Kind kind, const hkVector4& at, hkUint32 filterInfo) {
  if (kind == Kind::Sphere) {
    hkSphereShape* sphere = new hkSphereShape(kHalf);
    hkTransform t;
    t.setIdentity();
    t.setTranslation(at);
    hkPhantom* phantom = new hkSimpleShapePhantom(sphere, t, filterInfo);
    sphere->removeReference();
    return phantom;
  }
  hkAabb box;
  box.m_min.set(at.m_x - kHalf, at.m_y - kHalf, at.m_z - kHalf);
  box.m_max.set(at.m_x + kHalf, at.m_y + kHalf, at.m_z + kHalf);
  auto* phantom = new hkAabbPhantom(box, filterInfo);
  phantom->setListsPhantoms(kind == Kind::BoxListingPhantoms);
  return phantom;
}

void MoveWalker(Kind kind, hkPhantom* phantom, const hkVector4& at) {
  if (kind == Kind::Sphere) {
    static_cast<hkShapePhantom*>(phantom)->setPosition(at);
    return;
  }
  hkAabb box;
  box.m_min.set(at.m_x - kHalf, at.m_y - kHalf, at.m_z - kHalf);
  box.m_max.set(at.m_x + kHalf, at.m_y + kHalf, at.m_z + kHalf);
  static_cast<hkAabbPhantom*>(phantom)->setAabb(box);
}

class PhantomWalk : public ::testing::TestWithParam<Walker> {};

// After every move: the events, replayed onto the list as it was, give the
// list as it is (removed items leave, added ones go to the end); the list
// holds what a phantom placed there afresh finds; the overlaps new in one
// move came in the order their bodies entered the world; a move that finds
// what the phantom met already sends nothing. A refused body is offered
// again at the next update, even one that does not move the phantom.
TEST_P(PhantomWalk, KeepsItsListAndEventsAsAFreshPhantomFindsThem) {
  const Kind kind = GetParam().kind;
  constexpr hkUint32 kFilter = 3 | (31 << 5);
  hkWorldCinfo cinfo;
  cinfo.m_gravity.setZero4();
  hkWorld* world = new hkWorld(cinfo);

  // A row of bodies along x, one every 2 m, entering the world in an order
  // that is not the order of their places; every third one fixed. A
  // character's shape phantom stands among them.
  constexpr int kCount = 15;
  std::vector<hkRigidBody*> bodies;
  std::vector<const hkCollidable*> entered;
  for (int n = 0; n < kCount; ++n) {
    const int slot = (n * 7) % kCount;
    const hkMotion::MotionType type = n % 3 == 0 ? hkMotion::MOTION_FIXED : hkMotion::MOTION_KEYFRAMED;
    const float z = slot % 2 == 0 ? 0.0f : 1.2f;
    hkRigidBody* body = MakeBox(hkVector4(0.4f, 0.4f, 0.4f), hkVector4(2.0f * static_cast<float>(slot), 0, z), type);
    world->addEntity(body);
    bodies.push_back(body);
    entered.push_back(body->getCollidable());
  }
  hkSphereShape* characterShape = new hkSphereShape(0.4f);
  hkTransform characterAt;
  characterAt.setIdentity();
  characterAt.setTranslation(hkVector4(9.0f, 0, -0.6f));
  hkSimpleShapePhantom* character = new hkSimpleShapePhantom(characterShape, characterAt, 4);
  characterShape->removeReference();
  world->addPhantom(character);
  entered.push_back(character->getCollidable());
  world->stepDeltaTime(1.0f / 60);

  hkPhantom* walker = MakeWalker(kind, hkVector4(-20, 0, 0), kFilter);
  EventLog log;
  walker->addPhantomOverlapListener(&log);
  world->addPhantom(walker);
  ASSERT_EQ(0, walker->getNumOverlappingCollidables());

  const auto rank = [&](const hkCollidable* c) {
    return std::find(entered.begin(), entered.end(), c) - entered.begin();
  };
  std::vector<const hkCollidable*> before = ListOf(*walker);
  const auto check = [&](const char* what, float x) {
    SCOPED_TRACE(testing::Message() << what << " at x " << x);
    std::vector<const hkCollidable*> replayed = before;
    long lastAdded = -1;
    for (const Event& e : log.events) {
      if (!e.added) {
        const auto at = std::find(replayed.begin(), replayed.end(), e.collidable);
        ASSERT_NE(replayed.end(), at) << "removed what was not listed";
        replayed.erase(at);
        continue;
      }
      EXPECT_EQ(replayed.end(), std::find(replayed.begin(), replayed.end(), e.collidable)) << "added twice";
      EXPECT_GT(rank(e.collidable), lastAdded) << "new overlaps out of the world's order";
      lastAdded = rank(e.collidable);
      replayed.push_back(e.collidable);
    }
    // A refused one was offered but is not listed.
    std::vector<const hkCollidable*> now = ListOf(*walker);
    std::vector<const hkCollidable*> accepted;
    for (const hkCollidable* c : replayed)
      if (std::find(now.begin(), now.end(), c) != now.end()) accepted.push_back(c);
    EXPECT_EQ(accepted, now);

    hkPhantom* fresh = MakeWalker(kind, hkVector4(x, 0, 0), kFilter);
    world->addPhantom(fresh);
    std::vector<const hkCollidable*> expected = ListOf(*fresh);
    world->removePhantom(fresh);
    fresh->removeReference();
    std::vector<const hkCollidable*> sortedNow = now;
    std::sort(sortedNow.begin(), sortedNow.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, sortedNow);
    if (expected == sortedNow) {
      std::vector<const hkCollidable*> sortedBefore = before;
      std::sort(sortedBefore.begin(), sortedBefore.end());
      if (sortedBefore == sortedNow) {
        EXPECT_TRUE(log.events.empty()) << "events for an unchanged list";
      }
    }
    log.events.clear();
    before = now;
  };

  // Small steps across the row and back, a jump off it and back into its
  // middle, a jump along it.
  std::vector<float> stops;
  for (float x = -3.0f; x <= 30.0f; x += 0.35f) stops.push_back(x);
  for (float x = 30.0f; x >= 10.0f; x -= 0.7f) stops.push_back(x);
  for (float x : {200.0f, 14.1f, 14.2f, 1.0f, 27.0f, 27.05f, -50.0f}) stops.push_back(x);
  for (float x : stops) {
    MoveWalker(kind, walker, hkVector4(x, 0, 0));
    check("moved", x);
  }

  // One body refused once: offered again when the world steps with nothing
  // moved, then listed.
  MoveWalker(kind, walker, hkVector4(8.0f, 0, 0));
  check("moved", 8.0f);
  const hkCollidable* refused = bodies[2]->getCollidable();  // slot 14: far from x 8
  bodies[2]->setPosition(hkVector4(8.5f, 0, 0));
  log.m_refuseOnce = refused;
  world->stepDeltaTime(1.0f / 60);
  ASSERT_FALSE(log.events.empty());
  EXPECT_TRUE(log.events.back().added);
  EXPECT_EQ(refused, log.events.back().collidable);
  std::vector<const hkCollidable*> list = ListOf(*walker);
  EXPECT_EQ(list.end(), std::find(list.begin(), list.end(), refused));
  log.events.clear();
  before = list;
  world->stepDeltaTime(1.0f / 60);
  ASSERT_EQ(1u, log.events.size());
  EXPECT_TRUE(log.events[0].added);
  EXPECT_EQ(refused, log.events[0].collidable);
  list = ListOf(*walker);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(refused, list.back());
  log.events.clear();
  before = list;

  // A listed body that leaves the world is dropped with its event at once.
  const hkCollidable* leaving = list.front();
  for (hkRigidBody* body : bodies)
    if (body->getCollidable() == leaving) world->removeEntity(body);
  ASSERT_EQ(1u, log.events.size());
  EXPECT_FALSE(log.events[0].added);
  EXPECT_EQ(leaving, log.events[0].collidable);
  log.events.clear();
  before = ListOf(*walker);
  MoveWalker(kind, walker, hkVector4(8.1f, 0, 0));
  check("moved after a body left", 8.1f);

  world->removePhantom(walker);
  walker->removeReference();
  world->removePhantom(character);
  character->removeReference();
  for (hkRigidBody* body : bodies) {
    if (body->getWorld() == world) world->removeEntity(body);
    body->removeReference();
  }
  world->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

INSTANTIATE_TEST_SUITE_P(Phantoms, PhantomWalk,
                         ::testing::Values(Walker{Kind::Box, "Box"}, Walker{Kind::BoxListingPhantoms, "BoxListingPhantoms"},
                                           Walker{Kind::Sphere, "Sphere"}),
                         [](const ::testing::TestParamInfo<Walker>& info) { return info.param.name; });

}  // namespace
