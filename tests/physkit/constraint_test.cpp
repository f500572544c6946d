// The generic constraint to the world: angular limits about x and z hold a
// spinning body within them while y turns freely; parameters changed in a
// world take effect (y within a quarter turn of basis A, as Bullet measures
// it); a body leaving the world takes its constraint out.
#include <gtest/gtest.h>

#include <cmath>

#include "physkit/constraint.h"
#include "physkit/world.h"

namespace {

constexpr hkReal kStep = 1.0f / 30;
constexpr hkReal kLimit = 1.3089969f;  // 75 degrees

// Gravity is zero, so a chassis moves only by the velocities a test sets and by the constraint.
// SetUp builds the instance but leaves it out of the world, and a test that needs it adds it.
class Constraint : public ::testing::Test {
 protected:
  void SetUp() override {
    hkWorldCinfo info;
    info.m_gravity = hkVector4(0, 0, 0);
    world = new hkWorld(info);
    shape = new hkBoxShape(hkVector4(0.9f, 0.7f, 2.2f));
    hkRigidBodyCinfo body;
    body.m_shape = shape;
    body.m_position = hkVector4(0, 1, 0);
    body.m_motionType = hkMotion::MOTION_BOX_INERTIA;
    hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, 1200.0f, body);
    chassis = new hkRigidBody(body);
    world->addEntity(chassis);
    data = new hkGenericConstraintData();
    hkMatrix3 identity;
    identity.setIdentity();
    hkConstraintConstructionKit kit;
    kit.begin(data);
    // The kit hands out indices in call order: basis A takes 0 to 2, basis B 3 to 5, and the two
    // limits 6 and 7.
    basisA = kit.setAngularBasisA(identity);
    kit.setAngularBasisB(identity);
    pitch = kit.setAngularLimit(0, -kLimit, kLimit);
    roll = kit.setAngularLimit(2, -kLimit, kLimit);
    kit.end();
    instance = new hkConstraintInstance(world->getFixedRigidBody(), chassis, data);
  }
  // The fixture gives up just its own references. The limits test ends with the instance still in
  // the world, and the zero count shows that the world let go as well.
  void TearDown() override {
    instance->removeReference();
    data->removeReference();
    world->removeReference();
    chassis->removeReference();
    shape->removeReference();
    EXPECT_EQ(0, physkit::LiveObjectCount());
  }
  hkVector4 Axis(int i) {
    hkTransform t;
    chassis->getTransform(t);
    return t.getRotation().getColumn(i);
  }
  hkWorld* world;
  hkBoxShape* shape;
  hkRigidBody* chassis;
  hkGenericConstraintData* data;
  hkConstraintInstance* instance;
  int basisA = -1, pitch = -1, roll = -1;
};

TEST_F(Constraint, TheKitNumbersItsParametersAndRefusesWhatDoesNotFit) {
  EXPECT_EQ(0, basisA);
  EXPECT_EQ(6, pitch) << "two bases of three vectors before it";
  EXPECT_EQ(7, roll);
  EXPECT_FLOAT_EQ(data->getParameters(roll)->m_y, kLimit);
  EXPECT_EQ(nullptr, data->getParameters(8));
  const hkVector4 v(0, 0, 0);
  // Two vectors from index 7 would reach 8, past the end. v holds a single vector, so the refusal
  // has to come before a second is read.
  EXPECT_FALSE(data->setParameters(7, 2, &v));
  hkConstraintConstructionKit kit;
  kit.begin(data);
  EXPECT_EQ(-1, kit.setAngularLimit(3, 0, 1)) << "no fourth axis";
  kit.end();
}

TEST_F(Constraint, LimitsHoldARollingBodyWhileItsHeadingTurnsFreely) {
  ASSERT_EQ(instance, world->addConstraint(instance));
  EXPECT_EQ(nullptr, world->addConstraint(instance)) << "in a world already";
  EXPECT_EQ(1, world->getNumConstraints());
  // At 4 rad/s the roll would reach 1.309 rad in about 0.33 s, ten steps, so the limit is met
  // early. The heading at 0.6 rad/s turns about 1.2 rad in the 2 s, under a quarter turn.
  chassis->setAngularVelocity(hkVector4(0, 0.6f, 4.0f));
  float lowest = 1.0f;
  for (int i = 0; i < 60; ++i) {
    world->stepDeltaTime(kStep);
    const hkVector4 x = Axis(0);
    // The roll is x's rise out of the level plane.
    lowest = std::fmin(lowest, std::sqrt(x.m_x * x.m_x + x.m_z * x.m_z));
  }
  // A unit axis tilted by t has a level part of cos t, so the smallest value marks the greatest
  // tilt.
  EXPECT_GT(lowest, std::cos(kLimit + 0.09f)) << "never more than about 80 degrees over";
  EXPECT_LT(Axis(2).m_z, std::cos(0.5f)) << "the heading turned more than 30 degrees";

  // Narrowed in the world: the body is brought back within 10 degrees.
  const hkVector4 narrow[2] = {hkVector4(-0.17f, 0.17f, 0), hkVector4(-0.17f, 0.17f, 0)};
  // Starting at pitch with a count of two overwrites both limits, which works because roll
  // directly follows pitch.
  ASSERT_TRUE(data->setParameters(pitch, 2, narrow));
  // With the spin cleared, the constraint alone has to bring the body back.
  chassis->setAngularVelocity(hkVector4(0, 0, 0));
  for (int i = 0; i < 120; ++i) world->stepDeltaTime(kStep);
  // The height of the unit x axis is the sine of its rise, here at most sin 0.27, about 0.27.
  EXPECT_LT(std::fabs(Axis(0).m_y), std::sin(0.17f + 0.1f));
}

TEST_F(Constraint, ABodyLeavingTheWorldTakesItsConstraintOut) {
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_motionType = hkMotion::MOTION_BOX_INERTIA;
  hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, 10.0f, info);
  hkRigidBody* stranger = new hkRigidBody(info);
  hkConstraintInstance* elsewhere = new hkConstraintInstance(world->getFixedRigidBody(), stranger, data);
  EXPECT_EQ(nullptr, world->addConstraint(elsewhere)) << "its body is not in this world";
  elsewhere->removeReference();
  stranger->removeReference();

  ASSERT_EQ(instance, world->addConstraint(instance));
  world->stepDeltaTime(kStep);
  ASSERT_TRUE(world->removeEntity(chassis));
  EXPECT_EQ(0, world->getNumConstraints());
  EXPECT_EQ(nullptr, instance->getWorld());
  world->stepDeltaTime(kStep);
  EXPECT_FALSE(world->removeConstraint(instance));
}

}  // namespace
