// Contact events after the step: every added point is confirmed (unless a
// listener rejected it) and removed once, in step order, with a slot whose
// record the world hands to its destroy hook when no listener took it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "physkit/world.h"

namespace {

constexpr hkReal kStep = 1.0f / 30;

hkRigidBody* box(const hkShape* shape, const hkVector4& pos, const hkVector4& velocity, hkMotion::MotionType type) {
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_position = pos;
  info.m_motionType = type;
  info.m_linearVelocity = velocity;
  info.m_restitution = 0.8f;
  if (type != hkMotion::MOTION_FIXED) hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, 1200.0f, info);
  return new hkRigidBody(info);
}

int g_destroyed = 0;
void CountDestroyed(void* data) {
  ++g_destroyed;
  delete static_cast<int*>(data);
}

// Logs what it is told; optionally rejects, keeps a record in the slot, or
// changes the world while it is told of a confirmed point.
struct Recorder : hkCollisionListener {
  std::string name;
  hkWorld* world = nullptr;
  std::vector<std::string>* log = nullptr;
  bool reject = false;
  bool keepRecord = false;
  bool releaseOnRemove = true;
  hkEntity* removeOnConfirm = nullptr;
  int entitiesAfterRemove = -1;

  std::vector<hkContactPointId> added, confirmed, removed;
  bool toldLocked = false;

  void say(const char* what, hkContactPointId id) { log->push_back(name + " " + what + " " + std::to_string(id)); }
  void contactPointAddedCallback(hkContactPointAddedEvent& event) override {
    added.push_back(event.m_contactPointId);
    say("added", event.m_contactPointId);
    ASSERT_NE(nullptr, event.m_contactPointProperties);
    EXPECT_EQ(event.m_contactPointId, event.m_contactPointProperties->m_id);
    if (keepRecord && event.m_contactPointProperties->m_userData == nullptr)
      event.m_contactPointProperties->setUserData(new int(7), &CountDestroyed);
    if (reject) event.m_status = HK_CONTACT_POINT_REJECT;
  }
  void contactPointConfirmedCallback(hkContactPointConfirmedEvent& event) override {
    confirmed.push_back(event.m_contactPointId);
    say("confirmed", event.m_contactPointId);
    EXPECT_NE(nullptr, event.m_bodyA->getRootCollidable());
    EXPECT_NE(nullptr, event.m_bodyB->getRootCollidable());
    if (removeOnConfirm != nullptr) {
      EXPECT_TRUE(world->removeEntity(removeOnConfirm));
      entitiesAfterRemove = world->getNumEntities();
      removeOnConfirm = nullptr;
    }
  }
  void contactPointRemovedCallback(hkContactPointRemovedEvent& event) override {
    removed.push_back(event.m_contactPointId);
    say("removed", event.m_contactPointId);
    EXPECT_TRUE(event.m_callbackFiredFrom == event.m_entityA || event.m_callbackFiredFrom == event.m_entityB);
    hkContactPointProperties* slot = event.m_contactPointProperties;
    if (releaseOnRemove && slot->m_userData != nullptr) {
      delete static_cast<int*>(slot->m_userData);
      slot->clearUserData();
    }
  }
};

// Two heavy boxes driven head on into each other over a fixed floor (no
// gravity: only they meet), each with a recorder.
class ContactEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    g_destroyed = 0;
    hkWorldCinfo info;
    info.m_gravity = hkVector4(0, 0, 0);
    world = new hkWorld(info);
    shape = new hkBoxShape(hkVector4(0.9f, 0.7f, 2.2f));
    a = box(shape, hkVector4(0, 1, -4), hkVector4(0, 0, 9), hkMotion::MOTION_BOX_INERTIA);
    b = box(shape, hkVector4(0.4f, 1, 4), hkVector4(0, 0, -9), hkMotion::MOTION_BOX_INERTIA);
    for (Recorder* r : {&ra, &rb}) {
      r->world = world;
      r->log = &log;
    }
    ra.name = "a";
    rb.name = "b";
    a->addCollisionListener(&ra);
    b->addCollisionListener(&rb);
    world->addEntity(a);
    world->addEntity(b);
  }
  void TearDown() override {
    if (world != nullptr) world->removeReference();
    for (hkReferencedObject* o : std::vector<hkReferencedObject*>{a, b, shape}) o->removeReference();
    EXPECT_EQ(0, physkit::LiveObjectCount());
  }
  void Run(int steps) {
    for (int i = 0; i < steps; ++i) {
      log.push_back("step " + std::to_string(i));
      world->stepDeltaTime(kStep);
    }
  }
  hkWorld* world;
  hkBoxShape* shape;
  hkRigidBody* a;
  hkRigidBody* b;
  Recorder ra, rb;
  std::vector<std::string> log;
};

// Each recorder's own order: added, then confirmed, then removed, once each.
void ExpectEachPointOnce(const Recorder& r, bool rejected) {
  ASSERT_FALSE(r.added.empty()) << r.name;
  EXPECT_EQ(r.added.size(), r.removed.size()) << r.name << ": every added point is removed";
  if (rejected)
    EXPECT_TRUE(r.confirmed.empty()) << r.name;
  else
    EXPECT_EQ(r.added, r.confirmed) << r.name << ": confirmed in the order added";
  for (hkContactPointId id : r.removed)
    EXPECT_EQ(1, std::count(r.removed.begin(), r.removed.end(), id)) << r.name << " point " << id;
}

TEST_F(ContactEvents, ACollisionIsAddedInsideTheStepThenConfirmedAndRemovedAfterItAlikeInTwoRuns) {
  Run(60);
  ExpectEachPointOnce(ra, false);
  ExpectEachPointOnce(rb, false);
  EXPECT_EQ(ra.added, rb.added) << "both bodies are told of the same points";
  // Within each step the added points come first, their confirmations after.
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].find("confirmed") == std::string::npos) continue;
    const std::string id = log[i].substr(log[i].rfind(' '));
    bool addedBefore = false, removedBefore = false;
    for (std::size_t j = 0; j < i; ++j) {
      if (log[j].find("added") != std::string::npos && log[j].substr(log[j].rfind(' ')) == id) addedBefore = true;
      if (log[j].find("removed") != std::string::npos && log[j].substr(log[j].rfind(' ')) == id) removedBefore = true;
    }
    EXPECT_TRUE(addedBefore) << log[i];
    EXPECT_FALSE(removedBefore) << log[i];
  }
  hkVector4 va;
  a->getLinearVelocity(va);
  EXPECT_LT(va.m_z, 0.0f) << "the boxes bounced apart, so their points are gone";

  // A second world, the same script: the same log.
  const std::vector<std::string> first = log;
  TearDown();
  log.clear();
  ra = Recorder();
  rb = Recorder();
  SetUp();
  Run(60);
  EXPECT_EQ(first, log);
}

TEST_F(ContactEvents, ARejectedPointIsRemovedWithoutBeingConfirmed) {
  ra.reject = true;
  Run(12);
  ExpectEachPointOnce(ra, true);
  EXPECT_TRUE(rb.confirmed.empty()) << "a point rejected by either side is kept by neither";
  std::vector<hkContactPointId> removed = rb.removed;
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(ra.added, removed);
}

TEST_F(ContactEvents, AListenerChangingTheWorldWhileToldIsServedAtOnce) {
  ra.removeOnConfirm = b;
  Run(30);
  ASSERT_FALSE(ra.confirmed.empty());
  EXPECT_EQ(1, ra.entitiesAfterRemove) << "not deferred: the step is over";
  EXPECT_EQ(nullptr, b->getWorld());
  ExpectEachPointOnce(ra, false);
  ExpectEachPointOnce(rb, false);
  // The points of the body taken out join the queue being told: all are
  // told before the step call returns.
  const auto confirmedAt = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.find("a confirmed") == 0; });
  const auto nextStep = std::find_if(confirmedAt, log.end(), [](const std::string& l) { return l.find("step") == 0; });
  EXPECT_EQ(static_cast<long>(rb.added.size()),
            std::count_if(confirmedAt, nextStep, [](const std::string& l) { return l.find("b removed") == 0; }));
}

TEST_F(ContactEvents, RecordsLeftInTheSlotGoToTheirDestroyHook) {
  // Kept by a, never released by it: every point's record reaches the hook
  // once, whether a body leaves outside a step or the world goes.
  ra.keepRecord = true;
  ra.releaseOnRemove = false;
  rb.releaseOnRemove = false;
  Run(60);
  ASSERT_FALSE(ra.added.empty());
  EXPECT_EQ(static_cast<int>(ra.added.size()), g_destroyed);

  // Released by a listener: the hook is not called.
  g_destroyed = 0;
  rb.releaseOnRemove = true;
  ra = Recorder();
  ra.name = "a";
  ra.world = world;
  ra.log = &log;
  ra.keepRecord = true;
  a->setPosition(hkVector4(0, 1, -4));
  b->setPosition(hkVector4(0.4f, 1, 4));
  a->setLinearVelocity(hkVector4(0, 0, 9));
  b->setLinearVelocity(hkVector4(0, 0, -9));
  Run(60);
  ASSERT_FALSE(ra.added.empty());
  EXPECT_EQ(0, g_destroyed);

  // Touching when a body is taken out between steps: told at once; and
  // when the listener went first, the hook takes the records.
  a->setPosition(hkVector4(0, 1, -1.2f));
  b->setPosition(hkVector4(0, 1, 1.2f));
  a->setLinearVelocity(hkVector4(0, 0, 1));
  b->setLinearVelocity(hkVector4(0, 0, -1));
  ra = Recorder();
  ra.name = "a";
  ra.world = world;
  ra.log = &log;
  ra.keepRecord = true;
  ra.releaseOnRemove = false;
  rb.releaseOnRemove = false;
  rb.removed.clear();
  rb.added.clear();
  g_destroyed = 0;
  Run(3);
  ASSERT_FALSE(rb.added.empty());
  const std::size_t told = rb.removed.size();
  a->removeCollisionListener(&ra);
  ASSERT_TRUE(world->removeEntity(a));
  EXPECT_GT(rb.removed.size(), told) << "removed before removeEntity returned";
  EXPECT_EQ(rb.added.size(), rb.removed.size());
  EXPECT_EQ(static_cast<int>(ra.added.size()), g_destroyed);
}

TEST_F(ContactEvents, AWorldDestroyedWhileBodiesTouchReleasesEveryRecord) {
  a->setPosition(hkVector4(0, 1, -1.2f));
  b->setPosition(hkVector4(0, 1, 1.2f));
  ra.keepRecord = true;
  ra.releaseOnRemove = false;
  rb.releaseOnRemove = false;
  Run(2);
  ASSERT_FALSE(ra.added.empty());
  world->removeReference();
  world = nullptr;
  EXPECT_EQ(static_cast<int>(ra.added.size()), g_destroyed);
}

}  // namespace
