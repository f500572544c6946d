// World actions: run once per step before the bodies move, so an impulse
// given in the step acts in it; adds and removes inside a step wait for its
// end, also an action removing itself; the world's reference keeps an
// action alive while it is in the world.
#include <gtest/gtest.h>

#include <functional>

#include "physkit/action.h"

namespace {

class TestAction : public hkAction {
 public:
  explicit TestAction(std::function<void(TestAction&, const hkStepInfo&)> fn) : m_fn(std::move(fn)) {}
  ~TestAction() override { ++s_deleted; }
  void applyAction(const hkStepInfo& step) override {
    ++m_calls;
    m_fn(*this, step);
  }
  std::function<void(TestAction&, const hkStepInfo&)> m_fn;
  int m_calls = 0;
  static inline int s_deleted = 0;
};

hkRigidBody* MakeBall(hkReal y) {
  hkSphereShape* shape = new hkSphereShape(0.5f);
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_position.set(0.0f, y, 0.0f);
  hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, 2.0f, info);
  auto* body = new hkRigidBody(info);
  shape->removeReference();
  return body;
}

TEST(PhyskitAction, AnImpulseOfTheStepCancelsThatStepsGravity) {
  hkWorld* world = new hkWorld(hkWorldCinfo());
  hkRigidBody* ball = MakeBall(10.0f);
  world->addEntity(ball);
  auto* action = new TestAction([ball](TestAction&, const hkStepInfo& step) {
    // m g dt upwards: the ball floats.
    ball->applyLinearImpulse(hkVector4(0.0f, 2.0f * 9.8f * step.m_deltaTime, 0.0f));
  });
  EXPECT_EQ(action, world->addAction(action));
  EXPECT_EQ(nullptr, world->addAction(action)) << "one world, once";
  for (int i = 0; i < 60; ++i) world->stepDeltaTime(1.0f / 60.0f);
  EXPECT_EQ(60, action->m_calls);
  EXPECT_NEAR(10.0f, ball->getPosition().m_y, 1e-4f);
  EXPECT_TRUE(world->removeAction(action));
  EXPECT_FALSE(world->removeAction(action));
  action->removeReference();
  ball->removeReference();
  world->removeReference();
}

TEST(PhyskitAction, ChangesInsideAStepWaitForItsEnd) {
  TestAction::s_deleted = 0;
  hkWorld* world = new hkWorld(hkWorldCinfo());
  auto* added = new TestAction([](TestAction&, const hkStepInfo&) {});
  hkWorld* w = world;
  // Removes itself and adds another; the last reference is the world's.
  auto* self = new TestAction([w, added](TestAction& me, const hkStepInfo&) {
    EXPECT_TRUE(w->removeAction(&me));
    EXPECT_EQ(added, w->addAction(added));
    EXPECT_EQ(1, w->getNumActions()) << "not yet";
  });
  world->addAction(self);
  self->removeReference();
  world->stepDeltaTime(1.0f / 60.0f);
  EXPECT_EQ(1, TestAction::s_deleted) << "the removed action went with the world's reference";
  EXPECT_EQ(1, world->getNumActions());
  EXPECT_EQ(0, added->m_calls) << "added in the step: runs from the next one";
  world->stepDeltaTime(1.0f / 60.0f);
  EXPECT_EQ(1, added->m_calls);
  added->removeReference();
  // The world drops its reference on the actions it still holds.
  world->removeReference();
  EXPECT_EQ(2, TestAction::s_deleted);
}

}  // namespace
