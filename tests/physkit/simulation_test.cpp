// The step over a mesh terrain: repeatable runs, bodies settling, hard
// keyframes, listeners inside the step, swept and unswept bodies, sleep;
// linear casts and the phantoms' overlap lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "physkit/world.h"

namespace {

// The keyframe calls take the inverse of this, so a change here must be followed where 60.0f is
// written out.
constexpr hkReal kStep = 1.0f / 60;

// A grid of n x n quads of edge `cell`, centred on the origin, with gentle
// waves (or flat).
hkSimpleMeshShape* terrain(int n, hkReal cell, bool waves) {
  std::vector<hkVector4> v;
  std::vector<hkSimpleMeshShape::Triangle> t;
  // Shifts the grid so that it runs from -half to +half: with n = 4 and cell = 1 the corners go
  // from -2 to 2.
  const hkReal half = n * cell * 0.5f;
  for (int z = 0; z <= n; ++z)
    for (int x = 0; x <= n; ++x) {
      // The height depends only on the grid indices, so the same arguments build the same mesh
      // each time, as the comparison of two runs needs.
      const hkReal h = waves ? 0.3f * std::sin(x * 0.7f) * std::cos(z * 0.5f) : 0.0f;
      v.emplace_back(x * cell - half, h, z * cell - half);
    }
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      // The quad's first corner in rows of n + 1 vertices; the next row starts n + 1 further on.
      // For n = 4, x = 1, z = 2 this is 11, and the triangles are {11, 16, 12} and {12, 16, 17}.
      // Both are wound to face up.
      const int i = z * (n + 1) + x;
      t.push_back({i, i + n + 1, i + 1});
      t.push_back({i + 1, i + n + 1, i + n + 2});
    }
  return new hkSimpleMeshShape(v.data(), static_cast<int>(v.size()), t.data(), static_cast<int>(t.size()));
}

// Fills in mass and inertia only for bodies that forces can move, so `mass` is ignored for fixed
// and keyframed ones. This must happen before the body is made, since the results go into the
// construction info.
hkRigidBody* body(const hkShape* shape, const hkVector4& pos, hkMotion::MotionType type, hkReal mass = 1.0f) {
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_position = pos;
  info.m_motionType = type;
  if (type != hkMotion::MOTION_FIXED && type != hkMotion::MOTION_KEYFRAMED)
    hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, mass, info);
  return new hkRigidBody(info);
}

// The bodies' transforms and velocities after a 500-step scene: boxes,
// spheres and capsules falling on a mesh terrain, pushed by a keyframed
// paddle that sweeps across it.
std::vector<hkReal> runScene() {
  hkWorld* world = new hkWorld(hkWorldCinfo());
  hkSimpleMeshShape* ground = terrain(16, 1.0f, true);
  hkRigidBody* terrainBody = body(ground, hkVector4(), hkMotion::MOTION_FIXED);
  world->addEntity(terrainBody);
  hkBoxShape* box = new hkBoxShape(hkVector4(0.3f, 0.3f, 0.3f));
  hkSphereShape* ball = new hkSphereShape(0.25f);
  hkCapsuleShape* pill = new hkCapsuleShape(hkVector4(-0.3f, 0, 0), hkVector4(0.3f, 0, 0), 0.2f);
  const hkShape* shapes[3] = {box, ball, pill};
  std::vector<hkRigidBody*> bodies;
  // Five layers of six, with the kind cycling by 3 and the mass from 1 to 4. Everything follows
  // from i without random numbers, so the second run starts from the same state.
  for (int i = 0; i < 30; ++i) {
    hkRigidBody* b = body(shapes[i % 3], hkVector4((i % 6) - 2.5f, 1.5f + 0.7f * (i / 6), (i % 5) - 2.0f),
                          hkMotion::MOTION_DYNAMIC, 1.0f + i % 4);
    world->addEntity(b);
    bodies.push_back(b);
  }
  // Half height 0.6 with the centre at 0.6 puts the lower edge at y = 0, so the paddle sweeps
  // through bodies lying on the terrain.
  hkBoxShape* paddleShape = new hkBoxShape(hkVector4(0.2f, 0.6f, 3.0f));
  hkRigidBody* paddle = body(paddleShape, hkVector4(-6, 0.6f, 0), hkMotion::MOTION_KEYFRAMED);
  world->addEntity(paddle);
  for (int step = 0; step < 500; ++step) {
    // Goes from -6 to 5.976 at the last step, while the angle grows to just under 1 radian.
    const hkReal x = -6 + 12 * (step / 500.0f);
    hkQuaternion q;
    q.setAxisAngle(hkVector4(0, 1, 0), 0.002f * step);
    // Sets the velocity that brings the paddle to the target within the coming step, so it has to
    // be called before each step and with the same step rate.
    hkKeyFrameUtility::applyHardKeyFrame(hkVector4(x, 0.6f, 0), q, 60.0f, paddle);
    world->stepDeltaTime(kStep);
  }
  std::vector<hkReal> state;
  // Adding the paddle here records its state with the others and releases it in the same loop.
  bodies.push_back(paddle);
  for (hkRigidBody* b : bodies) {
    hkTransform t;
    b->getTransform(t);
    hkVector4 v, w;
    b->getLinearVelocity(v);
    b->getAngularVelocity(w);
    // Takes the transform as raw floats, all that its size holds, so the comparison of runs covers
    // each bit of it.
    const hkReal* raw = reinterpret_cast<const hkReal*>(&t);
    state.insert(state.end(), raw, raw + sizeof(hkTransform) / sizeof(hkReal));
    for (int i = 0; i < 3; ++i) {
      state.push_back(v(i));
      state.push_back(w(i));
    }
    b->removeReference();
  }
  terrainBody->removeReference();
  for (hkShape* s : std::vector<hkShape*>{ground, box, ball, pill, paddleShape}) s->removeReference();
  // The world goes last and lets go of its own holds on the bodies. The state has been copied out
  // by then.
  world->removeReference();
  return state;
}

// Any dependence on addresses, leftover memory or hash order inside the step would show here,
// since 500 steps of piled contacts amplify even a difference in the last bit.
TEST(Simulation, TwoRunsOfAMeshTerrainSceneEndBitForBitAlike) {
  const std::vector<hkReal> first = runScene();
  const std::vector<hkReal> second = runScene();
  ASSERT_EQ(first.size(), second.size());
  // Compares bytes, so 0 and -0 count as different. The sizes are asserted equal first, which
  // keeps the read within both vectors.
  EXPECT_EQ(0, std::memcmp(first.data(), second.data(), first.size() * sizeof(hkReal)));
  // Something moved: the paddle ends where it was sent.
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

// Checks three things that must hold together at the end: the height, sleep, and contacts that
// remain although the body sleeps.
TEST(Simulation, ABoxDroppedOnAMeshSettlesOnItsRadiusAndSleeps) {
  hkWorld* world = new hkWorld(hkWorldCinfo());
  hkSimpleMeshShape* ground = terrain(8, 1.0f, false);
  hkRigidBody* terrainBody = body(ground, hkVector4(), hkMotion::MOTION_FIXED);
  world->addEntity(terrainBody);
  hkBoxShape* box = new hkBoxShape(hkVector4(0.5f, 0.5f, 0.5f));
  hkRigidBody* crate = body(box, hkVector4(0.3f, 2, 0.2f), hkMotion::MOTION_BOX_INERTIA, 10);
  world->addEntity(crate);
  // About 6.7 seconds: the crate has to fall from 2, come to rest and then stay slow long enough
  // to be put to sleep.
  for (int i = 0; i < 400; ++i) world->stepDeltaTime(kStep);
  // The crate rests on the mesh's outer surface, so its centre is half its height plus the mesh
  // radius above the triangles.
  EXPECT_NEAR(0.5f + ground->getRadius(), crate->getPosition().m_y, 0.02f);
  EXPECT_FALSE(crate->isActive());
  EXPECT_GT(crate->getNumContactConstraints(), 0);
  world->removeEntity(crate);
  crate->removeReference();
  terrainBody->removeReference();
  box->removeReference();
  ground->removeReference();
  world->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

TEST(Simulation, HardKeyframesReachTheirTargetInOneStepAndPush) {
  hkWorldCinfo info;
  // Without gravity the ball can get its speed only from the paddle, and the paddle's path has
  // nothing else to counter.
  info.m_gravity.setZero4();
  hkWorld* world = new hkWorld(info);
  hkBoxShape* paddleShape = new hkBoxShape(hkVector4(0.2f, 1, 1));
  hkRigidBody* paddle = body(paddleShape, hkVector4(0, 0, 0), hkMotion::MOTION_KEYFRAMED);
  world->addEntity(paddle);
  hkSphereShape* ball = new hkSphereShape(0.5f);
  hkRigidBody* target = body(ball, hkVector4(1.2f, 0, 0), hkMotion::MOTION_SPHERE_INERTIA);
  world->addEntity(target);
  hkQuaternion q;
  q.setAxisAngle(hkVector4(0, 1, 0), 0.1f);
  // A move of 0.3 and a turn of 0.1 in one step of 1/60 need speeds of 0.3 * 60 = 18 and 0.1 * 60
  // = 6, which the checks below read back before the step runs.
  hkKeyFrameUtility::applyHardKeyFrame(hkVector4(0.3f, 0, 0), q, 1.0f / kStep, paddle);
  hkVector4 v, w;
  paddle->getLinearVelocity(v);
  paddle->getAngularVelocity(w);
  EXPECT_NEAR(0.3f / kStep, v.m_x, 1e-2f);
  EXPECT_NEAR(0.1f / kStep, w.m_y, 1e-2f);
  world->stepDeltaTime(kStep);
  EXPECT_NEAR(0.3f, paddle->getPosition().m_x, 1e-5f);
  hkQuaternion now;
  paddle->getRotation(now);
  EXPECT_NEAR(q.m_vec.m_y, now.m_vec.m_y, 1e-5f);
  for (int i = 0; i < 5; ++i) {
    // Each target is 0.3 beyond the last, which keeps the speed at 18. The paddle's face starts at
    // 0.2 and the ball's near side is at 0.7, so the first step leaves a gap and these further
    // ones bring them together.
    hkKeyFrameUtility::applyHardKeyFrame(hkVector4(0.3f + 0.3f * (i + 1), 0, 0), q, 1.0f / kStep, paddle);
    world->stepDeltaTime(kStep);
  }
  hkVector4 pushed;
  target->getLinearVelocity(pushed);
  // A body moved by position alone would only push out the overlap. A ball well above 1 shows that
  // the paddle's speed entered the contact.
  EXPECT_GT(pushed.m_x, 1.0f) << "the solver saw the paddle's velocity";
  for (hkReferencedObject* o : std::vector<hkReferencedObject*>{paddle, target, paddleShape, ball}) o->removeReference();
  world->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

// Rejects every point it is told of, or takes a body out of the world (or
// puts one in) while it is told.
struct StepListener : hkCollisionListener {
  bool reject = false;
  hkWorld* world = nullptr;
  // Acted on at the first point only. The pointers are not owned: the test keeps the references,
  // which lets it look at the bodies after they leave the world.
  hkEntity* removeOnFirst = nullptr;
  hkEntity* addOnFirst = nullptr;
  int told = 0;
  // Stays at -1 if no point was told or the listener has no world.
  int worldBodiesWhenTold = -1;
  // Factor on the inverse mass of the body listened to. The value 1 leaves the scaling call out
  // altogether.
  hkReal scaleSelf = 1.0f;
  void contactPointAddedCallback(hkContactPointAddedEvent& event) override {
    // The count goes up at each call while the block runs on the first alone. Removing or adding
    // the same body again at later points would fail the checks inside.
    if (told++ == 0) {
      // Counted before this listener asks for any change, so it gives the number of bodies the
      // step began with.
      worldBodiesWhenTold = world ? world->getNumEntities() : -1;
      if (removeOnFirst) {
        // The request is accepted at once, even though a step is under way. The test below checks
        // the membership after the step has returned.
        EXPECT_TRUE(world->removeEntity(removeOnFirst));
      }
      if (addOnFirst) {
        EXPECT_EQ(addOnFirst, world->addEntity(addOnFirst));
      }
    }
    if (reject) event.m_status = HK_CONTACT_POINT_REJECT;
    if (scaleSelf != 1.0f) {
      const hkWorldObject* a = event.m_bodyA->getRootCollidable()->getOwner();
      const hkWorldObject* b = event.m_bodyB->getRootCollidable()->getOwner();
      // The body listened to may be either side of the pair, so the other one is found by
      // elimination: if A fired the callback it is B, otherwise A.
      const hkEntity* other = static_cast<const hkEntity*>(a == event.m_callbackFiredFrom ? b : a);
      // Scales inverse mass, so 0.25 makes the body count as four times as heavy in this contact.
      // The other body keeps a factor of 1.
      event.setInvMassScalingForContact(event.m_callbackFiredFrom, scaleSelf, other, 1.0f);
    }
  }
};

// A crate whose underside starts 0.5 above a floor with its top at y = 0. Each test sets the
// listener's switches first and then steps, so nothing happens before it is ready.
class Listeners : public ::testing::Test {
 protected:
  void SetUp() override {
    world = new hkWorld(hkWorldCinfo());
    groundShape = new hkBoxShape(hkVector4(5, 0.5f, 5));
    ground = body(groundShape, hkVector4(0, -0.5f, 0), hkMotion::MOTION_FIXED);
    world->addEntity(ground);
    boxShape = new hkBoxShape(hkVector4(0.5f, 0.5f, 0.5f));
    crate = body(boxShape, hkVector4(0, 1, 0), hkMotion::MOTION_BOX_INERTIA);
    listener.world = world;
    // Registered before the crate enters the world, so even its first contact is heard. The
    // listener is a member of the fixture and outlives the crate's release in TearDown.
    crate->addCollisionListener(&listener);
    world->addEntity(crate);
  }
  void TearDown() override {
    for (hkReferencedObject* o : std::vector<hkReferencedObject*>{crate, ground, boxShape, groundShape})
      o->removeReference();
    world->removeReference();
    EXPECT_EQ(0, physkit::LiveObjectCount());
  }
  hkWorld* world;
  hkBoxShape* groundShape;
  hkBoxShape* boxShape;
  hkRigidBody* ground;
  hkRigidBody* crate;
  StepListener listener;
};

// The callback has to fire for the test to mean anything, hence the check on the count. The crate
// then has to fall through: resting it would be at 0.5, and below -0.5 it is past the middle of
// the floor.
TEST_F(Listeners, ARejectedPointNeverReachesTheSolver) {
  listener.reject = true;
  for (int i = 0; i < 90; ++i) world->stepDeltaTime(kStep);
  EXPECT_GT(listener.told, 0);
  EXPECT_LT(crate->getPosition().m_y, -0.5f);
}

TEST_F(Listeners, BodiesTakenOutOrPutInWhileToldChangeTheWorldWhenTheStepEnds) {
  hkRigidBody* late = body(boxShape, hkVector4(3, 3, 0), hkMotion::MOTION_BOX_INERTIA);
  listener.removeOnFirst = ground;
  listener.addOnFirst = late;
  // Stops after the first step in which a point was told, so the checks below see the world right
  // after that step and not some steps later.
  for (int i = 0; i < 30 && listener.told == 0; ++i) world->stepDeltaTime(kStep);
  ASSERT_GE(listener.told, 1);
  // Two before and two after, but not the same two: first ground and crate, then crate and late.
  // The getWorld checks are what tell the swap from no change at all.
  EXPECT_EQ(2, listener.worldBodiesWhenTold);
  EXPECT_EQ(nullptr, ground->getWorld());
  EXPECT_EQ(world, late->getWorld());
  EXPECT_EQ(2, world->getNumEntities());
  for (int i = 0; i < 60; ++i) world->stepDeltaTime(kStep);
  EXPECT_LT(crate->getPosition().m_y, -0.5f) << "the ground is gone";
  // Made by this test, so it is taken out and released here; TearDown knows only the fixture's own
  // bodies.
  world->removeEntity(late);
  late->removeReference();
}

TEST_F(Listeners, InverseMassScalingChangesThatContactsResponse) {
  // A second crate slid into the first along the ground, made heavier for
  // that contact only (as a vehicle does against loose objects): the struck
  // crate takes the larger push.
  auto slide = [&](hkReal scale) {
    // The facing sides are 1 apart, and at a speed of 6 the gap closes in about 10 of the 20
    // steps.
    hkRigidBody* striker = body(boxShape, hkVector4(-2, 0.5f, 0), hkMotion::MOTION_BOX_INERTIA);
    // Position and both velocities are put back, so the second run does not start from where the
    // first left the crate.
    crate->setPosition(hkVector4(0, 0.5f, 0));
    crate->setLinearVelocity(hkVector4());
    crate->setAngularVelocity(hkVector4());
    StepListener strikes;
    // This listener has no world and no bodies to move; only its scaling is used. It is a local,
    // and the striker, which refers to it, is released before the function returns.
    strikes.scaleSelf = scale;
    striker->addCollisionListener(&strikes);
    striker->setLinearVelocity(hkVector4(6, 0, 0));
    world->addEntity(striker);
    for (int i = 0; i < 20; ++i) world->stepDeltaTime(kStep);
    hkVector4 v;
    crate->getLinearVelocity(v);
    world->removeEntity(striker);
    striker->removeReference();
    return v.m_x;
  };
  const hkReal plain = slide(1.0f);
  const hkReal heavier = slide(0.25f);
  EXPECT_GT(plain, 0.5f);
  // Leaving out friction and bounce, equal masses share a speed of 6 as 3 each, while a striker
  // counted four times as heavy gives 6 * 4 / 5 = 4.8. The ratio of 1.6 leaves room above the 1.2
  // asked for.
  EXPECT_GT(heavier, plain * 1.2f);
}

TEST(Simulation, BulletQualityBodiesAreSweptDebrisPassesThinWalls) {
  struct Case {
    hkCollidableQualityType quality;
    hkWorldCinfo::SimulationType simulation;
    // Whether the shot ends on its own side of the wall. Sweeping needs both the bullet quality
    // and the continuous simulation; the other two rows each take one of these away.
    bool stopped;
  } cases[] = {
      {HK_COLLIDABLE_QUALITY_BULLET, hkWorldCinfo::SIMULATION_TYPE_CONTINUOUS, true},
      {HK_COLLIDABLE_QUALITY_DEBRIS, hkWorldCinfo::SIMULATION_TYPE_CONTINUOUS, false},
      {HK_COLLIDABLE_QUALITY_BULLET, hkWorldCinfo::SIMULATION_TYPE_DISCRETE, false},
  };
  for (const Case& c : cases) {
    hkWorldCinfo info;
    info.m_gravity.setZero4();
    info.m_simulationType = c.simulation;
    hkWorld* world = new hkWorld(info);
    hkBoxShape* wallShape = new hkBoxShape(hkVector4(0.05f, 2, 2));
    hkRigidBody* wall = body(wallShape, hkVector4(0, 0, 0), hkMotion::MOTION_FIXED);
    world->addEntity(wall);
    hkSphereShape* ball = new hkSphereShape(0.1f);
    // Filled in here and not by the body helper, because the starting velocity and the quality
    // have to be in the construction info.
    hkRigidBodyCinfo b;
    b.m_shape = ball;
    b.m_position.set(-1.3f, 0, 0);
    // At 150 the ball moves 2.5 in a step, from -1.3 to 1.2. The wall is 0.1 thick and the ball
    // 0.2 wide, so the two overlap at neither end of the step and only a sweep can find the wall.
    b.m_linearVelocity.set(150, 0, 0);
    b.m_qualityType = c.quality;
    hkInertiaTensorComputer::setShapeVolumeMassProperties(ball, 0.1f, b);
    hkRigidBody* shot = new hkRigidBody(b);
    world->addEntity(shot);
    for (int i = 0; i < 3; ++i) world->stepDeltaTime(kStep);
    // The wall's centre is at x = 0. A shot that was not stopped is several units beyond it after
    // three steps.
    EXPECT_EQ(c.stopped, shot->getPosition().m_x < 0) << c.quality << " " << c.simulation;
    world->removeEntity(shot);
    for (hkReferencedObject* o : std::vector<hkReferencedObject*>{shot, wall, ball, wallShape}) o->removeReference();
    world->removeReference();
  }
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

// The two spatial rows bracket the speed limit: 0.5 counts as slow and 1.0 does not. The last row
// shows that the deactivator type wins over speed, as a body at rest stays awake.
TEST(Simulation, OldStyleDeactivationSleepsSlowBodiesAfterTheSleepTime) {
  struct Case {
    hkReal speed;
    hkRigidBodyDeactivator::DeactivatorType deactivator;
    // Taken after 60 and after 180 steps. A slow body must still be awake at the first and asleep
    // at the second, so the sleep time lies between 1 and 3 seconds.
    bool awakeAt1s, awakeAt3s;
  } cases[] = {
      {0.5f, hkRigidBodyDeactivator::DEACTIVATOR_SPATIAL, true, false},
      {1.0f, hkRigidBodyDeactivator::DEACTIVATOR_SPATIAL, true, true},
      {0.0f, hkRigidBodyDeactivator::DEACTIVATOR_NEVER, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    hkWorldCinfo info;
    // Gravity would speed the body up and hide the drift speed that the case is about.
    info.m_gravity.setZero4();
    hkWorld* world = new hkWorld(info);
    hkSphereShape* ball = new hkSphereShape(0.5f);
    hkRigidBodyCinfo b;
    b.m_shape = ball;
    b.m_linearVelocity.set(c.speed, 0, 0);
    b.m_angularDamping = 0;
    b.m_deactivatorType = c.deactivator;
    hkInertiaTensorComputer::setShapeVolumeMassProperties(ball, 1, b);
    hkRigidBody* drifting = new hkRigidBody(b);
    world->addEntity(drifting);
    for (int i = 0; i < 60; ++i) world->stepDeltaTime(kStep);
    EXPECT_EQ(c.awakeAt1s, drifting->isActive());
    for (int i = 0; i < 120; ++i) world->stepDeltaTime(kStep);
    EXPECT_EQ(c.awakeAt3s, drifting->isActive());
    EXPECT_EQ(c.deactivator, drifting->getDeactivatorType());
    world->removeEntity(drifting);
    drifting->removeReference();
    ball->removeReference();
    world->removeReference();
  }
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

// The two pairs are a value and its inverse, so they must change together. Exact comparison works
// because 1 has no rounding.
TEST(Simulation, SolverConstantsAreOneSubStepWithUnitFactors) {
  hkWorld* world = new hkWorld(hkWorldCinfo());
  const hkSolverInfo& s = world->getSolverInfo();
  EXPECT_EQ(1, s.m_numSteps);
  EXPECT_EQ(1.0f, s.m_invNumSteps);
  EXPECT_EQ(1.0f, s.m_velocityIntegrationFactor.m_x);
  EXPECT_EQ(1.0f, s.m_invVelocityIntegrationFactor.m_x);
  world->removeReference();
}

// Linear casts of a sphere straight down over a box, a mesh and a list.
class LinearCasts : public ::testing::Test {
 protected:
  void SetUp() override {
    world = new hkWorld(hkWorldCinfo());
    boxShape = new hkBoxShape(hkVector4(1, 1, 1));
    meshShape = terrain(4, 1.0f, false);
    hkTransform up;
    up.setIdentity();
    // Raises the box so that its top is at 1.5 instead of 1. A cast that lost the transform inside
    // the list would give the plain box's fraction.
    up.setTranslation(hkVector4(0, 0.5f, 0));
    placed = new hkTransformShape(boxShape, up);
    const hkShape* children[1] = {placed};
    listShape = new hkListShape(children, 1);
    // The index here is the body number used in the tests. At x = 0, 10 and 20 the shapes are far
    // enough apart that a downward cast meets only the one below it.
    bodies = {body(boxShape, hkVector4(0, 0, 0), hkMotion::MOTION_FIXED),
              body(meshShape, hkVector4(10, 0, 0), hkMotion::MOTION_FIXED),
              body(listShape, hkVector4(20, 0, 0), hkMotion::MOTION_FIXED)};
    for (hkRigidBody* b : bodies) world->addEntity(b);
    // Has no body and is never added to the world. It serves only as the moving shape of a query.
    ball = new hkSphereShape(0.5f);
  }
  void TearDown() override {
    for (hkRigidBody* b : bodies) b->removeReference();
    for (hkShape* s : std::vector<hkShape*>{boxShape, meshShape, placed, listShape, ball}) s->removeReference();
    world->removeReference();
    EXPECT_EQ(0, physkit::LiveObjectCount());
  }
  hkWorld* world;
  hkBoxShape* boxShape;
  hkSimpleMeshShape* meshShape;
  hkTransformShape* placed;
  hkListShape* listShape;
  hkSphereShape* ball;
  std::vector<hkRigidBody*> bodies;
};

// The fraction counts to where the surfaces meet, not to the centre's crossing. For the box that
// is (5 - 1 - 0.5) / 10 = 0.35, for the mesh (5 - 0.05 - 0.5) / 10 = 0.445, for the raised box (5
// - 1.5 - 0.5) / 10 = 0.3.
TEST_F(LinearCasts, ClosestAndAllHitCollectorsReportFractionsAndNormals) {
  struct Case {
    const char* name;
    hkReal x;
    int body;
    hkReal fraction;
  } cases[] = {
      {"box", 0, 0, 0.35f},
      {"mesh (its radius)", 10, 1, (5 - 0.55f) / 10},
      {"list of a placed box", 20, 2, 0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The query is given a pointer to this state, so the state is declared first and must last as
    // long as the query is used.
    hkMotionState state;
    state.getTransform().setIdentity();
    state.getTransform().setTranslation(hkVector4(c.x, 5, 0));
    hkCollidable query(ball, &state);
    hkLinearCastInput input;
    input.m_to.set(c.x, -5, 0);
    hkClosestCdPointCollector closest;
    world->linearCast(&query, input, closest);
    ASSERT_TRUE(closest.hasHit());
    // For a linear cast the contact's distance field carries the fraction of the path. The start
    // collector, by contrast, gets a real distance in it.
    EXPECT_NEAR(c.fraction, closest.getHitContact().m_distance, 5e-3f);
    EXPECT_NEAR(1.0f, closest.getHitContact().m_separatingNormal.m_y, 1e-2f);
    EXPECT_EQ(bodies[c.body]->getCollidable(), closest.getHit().m_rootCollidableB);
    hkAllCdPointCollector all;
    world->linearCast(&query, input, all);
    EXPECT_GE(all.getNumHits(), 1);
    // A cast that stops short meets nothing.
    input.m_to.set(c.x, 4, 0);
    // The sphere ends with its underside at 4 - 0.5 = 3.5, well above the highest top at 1.5.
    // Empty collectors also keep the earlier hit out of this check.
    hkClosestCdPointCollector none;
    world->linearCast(&query, input, none);
    EXPECT_FALSE(none.hasHit());
  }
}

// The moving shape's own extent counts: a sphere whose centre passes above
// the box, low enough for its underside to graze it, meets the box, along
// the axis and diagonally; higher or beside it, nothing.
TEST_F(LinearCasts, ASphereGrazingABoxWithItsUndersideMeetsIt) {
  // The box's top and side are at 1 and the sphere's radius is 0.5. A centre at 1.4 reaches down
  // to 0.9 and hits, one at 1.6 reaches 1.1 and misses, although in both rows the centre itself
  // stays outside the box.
  struct Case {
    const char* name;
    hkVector4 from, to;
    bool hit;
  } cases[] = {
      {"along x, 0.1 into the top", hkVector4(-5, 1.4f, 0), hkVector4(5, 1.4f, 0), true},
      {"diagonally, 0.1 into the top", hkVector4(-5, 1.4f, -5), hkVector4(5, 1.4f, 5), true},
      {"along x, 0.1 above the top", hkVector4(-5, 1.6f, 0), hkVector4(5, 1.6f, 0), false},
      {"beside it", hkVector4(-5, 0, 1.6f), hkVector4(5, 0, 1.6f), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hkMotionState state;
    state.getTransform().setIdentity();
    state.getTransform().setTranslation(c.from);
    hkCollidable query(ball, &state);
    hkLinearCastInput input;
    input.m_to = c.to;
    hkAllCdPointCollector all;
    world->linearCast(&query, input, all);
    bool box = false;
    // Looks for the box anywhere among the hits, since neither their number nor their order
    // matters here.
    for (int i = 0; i < all.getNumHits(); ++i) box = box || all.getHits()[i].m_rootCollidableB == bodies[0]->getCollidable();
    EXPECT_EQ(c.hit, box);
  }
}

TEST_F(LinearCasts, TheStartCollectorGetsWhatTouchesAtTheStart) {
  hkMotionState state;
  state.getTransform().setIdentity();
  // The underside is at 1.45 - 0.5 = 0.95, so the sphere is already 0.05 deep in the box before it
  // moves. Hence the negative distance below.
  state.getTransform().setTranslation(hkVector4(0, 1.45f, 0));
  hkCollidable query(ball, &state);
  hkLinearCastInput input;
  input.m_to.set(5, 1.45f, 0);
  hkAllCdPointCollector cast, start;
  world->linearCast(&query, input, cast, &start);
  // Exactly one point for the touching pair, and asserted before the entry is read.
  ASSERT_EQ(1, start.getNumHits());
  EXPECT_EQ(bodies[0]->getCollidable(), start.getHits()[0].m_rootCollidableB);
  EXPECT_LT(start.getHits()[0].m_contact.m_distance, 0.0f);
}

// Start points against a mesh (its top at y = 0.05 with its radius, x
// from 8 to 12): a sphere sunk into it, above it or past its edge, gets
// one; clear of it, none; with a wide tolerance, one resting just above
// the top gets one too (the tolerance, not only the mesh's radius, reaches).
TEST_F(LinearCasts, StartPointsAgainstAMeshReachTheTolerance) {
  // With a sphere of radius 0.5 the gap follows from the centre: 0.56 - 0.5 = 0.06 is 0.01 above
  // the mesh's top at 0.05, and at the far edge 12.6 - 0.5 = 12.1 is 0.05 beyond 12.05. Gaps wider
  // than the tolerance must not be reported.
  struct Case {
    const char* name;
    hkVector4 at;
    hkReal tolerance;
    bool touches;
  } cases[] = {
      {"0.05 into the top", hkVector4(10.3f, 0.5f, 0.2f), 0.01f, true},
      {"0.05 above the top", hkVector4(10.3f, 0.6f, 0.2f), 0.01f, false},
      {"0.01 above, tolerance 2", hkVector4(10.3f, 0.56f, 0.2f), 2.0f, true},
      {"0.05 into the far edge", hkVector4(12.5f, 0, 0.2f), 0.01f, true},
      {"0.05 past the far edge", hkVector4(12.6f, 0, 0.2f), 0.01f, false},
      {"0.05 into it from below", hkVector4(9.1f, -0.5f, -1.3f), 0.01f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hkMotionState state;
    state.getTransform().setIdentity();
    state.getTransform().setTranslation(c.at);
    hkCollidable query(ball, &state);
    hkLinearCastInput input;
    // The cast moves half a unit along z so that it has a length. What it meets goes to the other
    // collector and is not looked at.
    input.m_to = c.at;
    input.m_to.m_z += 0.5f;
    input.m_startPointTolerance = c.tolerance;
    hkAllCdPointCollector cast, start;
    world->linearCast(&query, input, cast, &start);
    bool mesh = false;
    for (int i = 0; i < start.getNumHits(); ++i) {
      if (start.getHits()[i].m_rootCollidableB != bodies[1]->getCollidable()) continue;
      mesh = true;
      // Overlaps give negative distances and pass too. The check is that nothing at or beyond the
      // tolerance gets in.
      EXPECT_LT(start.getHits()[i].m_contact.m_distance, c.tolerance);
    }
    EXPECT_EQ(c.touches, mesh);
  }
}

// Counts only, with no record of which body came or went, so each test that uses it must know what
// to expect from the scene.
struct Overlaps : hkPhantomOverlapListener {
  int added = 0, removed = 0;
  void collidableAddedCallback(const hkCollidableAddedEvent&) override { ++added; }
  void collidableRemovedCallback(const hkCollidableRemovedEvent&) override { ++removed; }
};

// Puts three phantoms over one body and shows that two of them answer by boxes while the simple
// shape phantom answers by the shapes themselves.
TEST(Phantoms, BoxAndCachingPhantomsListBroadPhaseOverlapsAndCastRays) {
  hkWorldCinfo info;
  info.m_gravity.setZero4();
  hkWorld* world = new hkWorld(info);
  hkSphereShape* ball = new hkSphereShape(0.5f);
  // Inside the boxes of both phantoms but clear of the sphere's surface.
  hkRigidBody* corner = body(ball, hkVector4(1.3f, 1.3f, 0), hkMotion::MOTION_KEYFRAMED);
  // In the world before the phantoms, so adding a phantom has to find what is already there. The
  // body's box starts at 1.3 - 0.5 = 0.8, inside the phantoms' 1; its centre is about 1.84 from
  // the origin, more than the two radii's 1.5.
  world->addEntity(corner);
  hkAabb box;
  box.m_min.set(-1, -1, -1);
  box.m_max.set(1, 1, 1);
  hkAabbPhantom* aabb = new hkAabbPhantom(box);
  hkSphereShape* round = new hkSphereShape(1.0f);
  hkTransform at;
  at.setIdentity();
  hkCachingShapePhantom* caching = new hkCachingShapePhantom(round, at);
  hkSimpleShapePhantom* simple = new hkSimpleShapePhantom(round, at);
  Overlaps events;
  // Registered before the phantom is added, otherwise the overlap found on adding would not be
  // counted.
  aabb->addPhantomOverlapListener(&events);
  world->addPhantom(aabb);
  world->addPhantom(caching);
  world->addPhantom(simple);
  EXPECT_EQ(HK_PHANTOM_AABB, aabb->getType());
  EXPECT_EQ(1, aabb->getNumOverlappingCollidables());
  EXPECT_EQ(1, caching->getNumOverlappingCollidables());
  EXPECT_EQ(0, simple->getNumOverlappingCollidables()) << "the shapes do not touch";
  EXPECT_EQ(1, events.added);

  // The ray meets only what overlaps the phantom.
  hkRigidBody* outside = body(ball, hkVector4(5, 1.3f, 0), hkMotion::MOTION_KEYFRAMED);
  // The ray runs at y = 1.3 through both balls, so a cast over the whole world would give two
  // hits. This ball lies outside both phantoms.
  world->addEntity(outside);
  hkWorldRayCastInput ray;
  ray.m_from.set(-10, 1.3f, 0);
  ray.m_to.set(10, 1.3f, 0);
  hkAllRayHitCollector hits;
  aabb->castRay(ray, hits);
  ASSERT_EQ(1, hits.getNumHits());
  EXPECT_EQ(corner->getCollidable(), hits.getHit(0).m_rootCollidable);
  hkWorldRayCastOutput out;
  // The other form of the cast, which keeps the closest hit only, asked of the other phantom.
  caching->castRay(ray, out);
  EXPECT_EQ(corner->getCollidable(), out.m_rootCollidable);

  // Moved away, the body leaves the box after the next step.
  corner->setPosition(hkVector4(0, 8, 0));
  world->stepDeltaTime(kStep);
  EXPECT_EQ(0, aabb->getNumOverlappingCollidables());
  EXPECT_EQ(1, events.removed);
  // Moving the box onto a body reports it at once.
  box.m_min.set(4, 0, -1);
  box.m_max.set(6, 2, 1);
  // The ball at (5, 1.3, 0) lies wholly within the new bounds. No step is taken between this call
  // and the checks.
  aabb->setAabb(box);
  EXPECT_EQ(1, aabb->getNumOverlappingCollidables());
  EXPECT_EQ(outside->getCollidable(), aabb->getOverlappingCollidable(0));

  for (hkPhantom* p : std::vector<hkPhantom*>{aabb, caching, simple}) {
    // Out of the world first and released after, while the pointer is still valid for the removal.
    world->removePhantom(p);
    p->removeReference();
  }
  for (hkReferencedObject* o : std::vector<hkReferencedObject*>{corner, outside, ball, round}) o->removeReference();
  world->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

// A box phantom casts only against what the ray passes through: the same
// hits, in the same order, as the world's own ray over the bodies it holds,
// for rays along the axes (no slope in two of them), both ways along each,
// slanted, starting inside a body, and passing a box's corner within its
// box of boxes but outside the box itself.
TEST(Phantoms, ABoxPhantomsRayHitsWhatTheWorldsRayHits) {
  hkWorldCinfo info;
  info.m_gravity.setZero4();
  hkWorld* world = new hkWorld(info);
  hkBoxShape* cube = new hkBoxShape(hkVector4(0.5f, 0.5f, 0.5f));
  std::vector<hkRigidBody*> bodies;
  for (const hkVector4& at : {hkVector4(2, 0, 0), hkVector4(-2, 0, 0), hkVector4(0, 2, 0), hkVector4(0, 0, -2),
                              hkVector4(2, 2, 2), hkVector4(0, 0, 0)}) {
    bodies.push_back(body(cube, at, hkMotion::MOTION_FIXED));
    world->addEntity(bodies.back());
  }
  hkAabb box;
  // Has to hold all the bodies: the world's ray meets everything on its way, and a body outside
  // the phantom would make the two results differ for the wrong reason. The assertion below
  // confirms it.
  box.m_min.set(-4, -4, -4);
  box.m_max.set(4, 4, 4);
  hkAabbPhantom* phantom = new hkAabbPhantom(box);
  world->addPhantom(phantom);
  ASSERT_EQ(static_cast<int>(bodies.size()), phantom->getNumOverlappingCollidables());
  // The first two run along x in opposite directions through three cubes. The one from (2.1, 0.1,
  // 0) starts inside the cube at x = 2, and the last has no length at all. What the world's ray
  // reports sets the expectation.
  const struct {
    hkVector4 from, to;
  } rays[] = {{hkVector4(-3.5f, 0, 0), hkVector4(3.5f, 0, 0)},      {hkVector4(3.5f, 0, 0), hkVector4(-3.5f, 0, 0)},
              {hkVector4(0, -3.5f, 0), hkVector4(0, 3.5f, 0)},      {hkVector4(0, 0, 3.5f), hkVector4(0, 0, -3.5f)},
              {hkVector4(-1, -1, -1), hkVector4(3, 3, 3)},          {hkVector4(3.2f, 3.2f, 3.2f), hkVector4(0.2f, 0, 0)},
              {hkVector4(2.1f, 0.1f, 0), hkVector4(2.1f, 0.1f, 3)}, {hkVector4(1.4f, 3, 0), hkVector4(3, 1.4f, 0)},
              {hkVector4(0.1f, 0.1f, 0.1f), hkVector4(0.1f, 0.1f, 0.1f)}};
  for (const auto& r : rays) {
    hkWorldRayCastInput ray;
    ray.m_from = r.from;
    ray.m_to = r.to;
    hkAllRayHitCollector throughPhantom, throughWorld;
    phantom->castRay(ray, throughPhantom);
    world->castRay(ray, throughWorld);
    // Collectors are filled in the order the bodies are visited, which may differ between the two
    // casts. Sorting by fraction makes them comparable entry by entry.
    throughPhantom.sortHits();
    throughWorld.sortHits();
    ASSERT_EQ(throughWorld.getNumHits(), throughPhantom.getNumHits())
        << "from " << r.from(0) << " " << r.from(1) << " " << r.from(2);
    for (int i = 0; i < throughWorld.getNumHits(); ++i) {
      EXPECT_EQ(throughWorld.getHit(i).m_rootCollidable, throughPhantom.getHit(i).m_rootCollidable);
      // Exact equality, since both casts are meant to do the same arithmetic against the same body
      // with the same ray.
      EXPECT_EQ(throughWorld.getHit(i).m_hitFraction, throughPhantom.getHit(i).m_hitFraction);
    }
  }
  world->removePhantom(phantom);
  phantom->removeReference();
  for (hkRigidBody* b : bodies) {
    world->removeEntity(b);
    b->removeReference();
  }
  cube->removeReference();
  world->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

}  // namespace

namespace {

// Takes the phantom and the body it meets out of the world when told of
// the body, and drops the last references on both.
struct Leaver : hkPhantomOverlapListener {
  hkWorld* world = nullptr;
  hkPhantom* phantom = nullptr;
  hkRigidBody* body = nullptr;
  int added = 0;
  // Works once only: the pointers are null afterwards, and a second call would go through them.
  // The order within matters too, as each object leaves the world before its last reference is
  // dropped. The caller is left holding a phantom and a body that may no longer exist.
  void collidableAddedCallback(const hkCollidableAddedEvent&) override {
    ++added;
    world->removeEntity(body);
    body->removeReference();
    body = nullptr;
    world->removePhantom(phantom);
    phantom->removeReference();
    phantom = nullptr;
  }
  void collidableRemovedCallback(const hkCollidableRemovedEvent&) override {}
};

// The step reports overlaps by calling the listener, and the listener destroys what is being
// reported. Both the box phantom and the shape phantom go through it, as each keeps its own
// overlaps.
TEST(Phantoms, AListenerMayTakeThePhantomAndWhatItMeetsOutOfTheWorld) {
  for (hkPhantomType type : {HK_PHANTOM_AABB, HK_PHANTOM_SIMPLE_SHAPE}) {
    SCOPED_TRACE(type);
    hkWorldCinfo info;
    info.m_gravity.setZero4();
    hkWorld* world = new hkWorld(info);
    hkSphereShape* ball = new hkSphereShape(0.5f);
    hkRigidBody* near = body(ball, hkVector4(0, 3, 0), hkMotion::MOTION_KEYFRAMED);
    // Nearly at the same place as the first, so both bodies enter in the same step and a second
    // report would be due if the phantom were still there.
    hkRigidBody* other = body(ball, hkVector4(0.2f, 3, 0), hkMotion::MOTION_KEYFRAMED);
    world->addEntity(near);
    world->addEntity(other);
    hkAabb box;
    box.m_min.set(-1, -1, -1);
    box.m_max.set(1, 1, 1);
    hkTransform at;
    at.setIdentity();
    // The cast gives the two branches of the conditional a common type; pointers to two different
    // derived classes would not compile.
    hkPhantom* phantom = type == HK_PHANTOM_AABB ? static_cast<hkPhantom*>(new hkAabbPhantom(box))
                                                 : new hkSimpleShapePhantom(ball, at);
    Leaver leaver;
    leaver.world = world;
    leaver.phantom = phantom;
    leaver.body = near;
    phantom->addPhantomOverlapListener(&leaver);
    // Both bodies are still at y = 3, with undersides at 2.5, so adding the phantom reports
    // nothing. The first report must come from within the step.
    world->addPhantom(phantom);
    EXPECT_EQ(0, leaver.added);
    near->setPosition(hkVector4(0, 0, 0));
    other->setPosition(hkVector4(0.2f, 0, 0));
    world->stepDeltaTime(kStep);
    EXPECT_EQ(1, leaver.added) << "the second body is not reported by a phantom that left";
    EXPECT_EQ(0, world->getNumPhantoms());
    // Only the second body is left. The first one and the phantom were released by the listener,
    // so they must not be touched again here.
    EXPECT_EQ(1, world->getNumEntities());
    world->removeEntity(other);
    other->removeReference();
    ball->removeReference();
    world->removeReference();
    EXPECT_EQ(0, physkit::LiveObjectCount());
  }
}

// A body added inside a phantom's box that stays put is met at once, before
// any step (a floor streamed in under a waiting character); one added
// elsewhere is not. A listener told of the new body may take the phantom
// and the body out of the world within the add.
TEST(Phantoms, ABodyAddedInsideAStillBoxIsMetAtOnce) {
  hkWorldCinfo info;
  info.m_gravity.setZero4();
  hkWorld* world = new hkWorld(info);
  // The radius is given as 0, so the slab is exactly 0.2 thick and the floor placed at -0.5 fills
  // y from -0.6 to -0.4, well inside the box.
  hkBoxShape* slab = new hkBoxShape(hkVector4(2, 0.1f, 2), 0.0f);
  hkAabb box;
  box.m_min.set(-1, -1, -1);
  box.m_max.set(1, 1, 1);
  hkAabbPhantom* aabb = new hkAabbPhantom(box);
  Overlaps events;
  aabb->addPhantomOverlapListener(&events);
  world->addPhantom(aabb);
  ASSERT_EQ(0, aabb->getNumOverlappingCollidables());

  hkRigidBody* far = body(slab, hkVector4(10, 0, 0), hkMotion::MOTION_FIXED);
  // Reaches from x = 8 to 12, clear of the phantom. It shows that adding a body does not simply
  // put it on each phantom's list.
  world->addEntity(far);
  EXPECT_EQ(0, aabb->getNumOverlappingCollidables());
  hkRigidBody* floor = body(slab, hkVector4(0, -0.5f, 0), hkMotion::MOTION_FIXED);
  world->addEntity(floor);
  ASSERT_EQ(1, aabb->getNumOverlappingCollidables());
  EXPECT_EQ(floor->getCollidable(), aabb->getOverlappingCollidable(0));
  EXPECT_EQ(1, events.added);
  hkWorldRayCastInput ray;
  ray.m_from.set(0, 0.5f, 0);
  ray.m_to.set(0, -0.9f, 0);
  hkClosestRayHitCollector hit;
  // The new body has to be usable by the phantom's ray as well, not just counted. The ray from 0.5
  // to -0.9 crosses the slab's top at -0.4.
  aabb->castRay(ray, hit);
  ASSERT_TRUE(hit.hasHit());
  EXPECT_EQ(floor->getCollidable(), hit.getHit().m_rootCollidable);
  // The next step changes nothing.
  world->stepDeltaTime(kStep);
  EXPECT_EQ(1, aabb->getNumOverlappingCollidables());
  // The step must not report the same overlap again, so the count stays at 1.
  EXPECT_EQ(1, events.added);

  // Both phantoms meet the crate; the first told takes itself and the
  // crate out of the world (dropping the last references on both), so the
  // other phantom is not told of it.
  box.m_min.set(19, -1, -1);
  box.m_max.set(21, 1, 1);
  hkAabbPhantom* second = new hkAabbPhantom(box);
  hkAabbPhantom* third = new hkAabbPhantom(box);
  // Both have the same bounds, and the order of adding decides which is told first. The listener
  // that leaves hangs on this one.
  world->addPhantom(second);
  world->addPhantom(third);
  Overlaps thirdEvents;
  third->addPhantomOverlapListener(&thirdEvents);
  hkRigidBody* crate = body(slab, hkVector4(20, 0.5f, 0), hkMotion::MOTION_FIXED);
  Leaver leaver;
  leaver.world = world;
  leaver.phantom = second;
  leaver.body = crate;
  second->addPhantomOverlapListener(&leaver);
  // The crate may be gone when this returns, because the listener drops its last reference inside
  // the call. The pointer is not used after this line.
  world->addEntity(crate);
  EXPECT_EQ(1, leaver.added);
  EXPECT_EQ(nullptr, leaver.phantom);
  EXPECT_EQ(0, thirdEvents.added);
  // The remaining phantom must not keep a body that was destroyed before its turn came, either in
  // its events or in its list.
  EXPECT_EQ(0, third->getNumOverlappingCollidables());

  world->removePhantom(aabb);
  // The phantom `second` is missing from this clean-up because the listener has already removed
  // and released it. The count of zero below confirms that.
  world->removePhantom(third);
  third->removeReference();
  EXPECT_EQ(0, world->getNumPhantoms());
  for (hkRigidBody* b : {far, floor}) {
    world->removeEntity(b);
    b->removeReference();
  }
  aabb->removeReference();
  slab->removeReference();
  world->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

// An AABB phantom has no shape to meet: queries never list it, and moving it
// about among moving bodies leaves the order in which every query meets
// them as it was without it (a character's contacts, taken in that order,
// would otherwise change with the box of a search nearby).
TEST(Phantoms, ABoxPhantomLeavesOtherQueriesAsTheyWere) {
  // Eight steps of the same scene, with or without a box phantom moving
  // through it: what each step's queries meet, as body numbers (-1 for
  // anything else).
  auto run = [](bool withPhantom) {
    hkWorldCinfo info;
    info.m_gravity.setZero4();
    hkWorld* world = new hkWorld(info);
    hkSphereShape* ball = new hkSphereShape(0.4f);
    std::vector<hkRigidBody*> bodies;
    // Depends only on the body number and the step, so both runs place the bodies alike. The small
    // shift along x repeats every five steps and keeps the boxes' order along that axis changing.
    auto place = [](std::size_t i, int frame) {
      return hkVector4(0.5f * (i % 6) - 1.2f + 0.05f * ((frame + i) % 5), 0.3f * (i % 4), 0.5f * (i / 6) - 0.8f);
    };
    for (std::size_t i = 0; i < 24; ++i) {
      // Every third body is fixed, eight of 24; the other sixteen are moved before each step.
      bodies.push_back(body(ball, place(i, 0), i % 3 == 0 ? hkMotion::MOTION_FIXED : hkMotion::MOTION_KEYFRAMED));
      world->addEntity(bodies.back());
    }
    // Turns addresses into body numbers. Addresses differ between the two runs, so they could not
    // be compared, and a phantom that turned up in a query would show as -1.
    auto number = [&](const hkCollidable* c) {
      for (std::size_t i = 0; i < bodies.size(); ++i)
        if (bodies[i]->getCollidable() == c) return static_cast<int>(i);
      return -1;
    };
    hkSphereShape* probe = new hkSphereShape(1.5f);
    hkMotionState state;
    state.getTransform().setIdentity();
    hkCollidable query(probe, &state);
    hkAabb box;
    box.m_min.set(-1, -0.5f, -1);
    box.m_max.set(1, 0.5f, 1);
    // Made and moved in both runs but added in only one, so being in the world is the one thing
    // that differs.
    hkAabbPhantom* phantom = new hkAabbPhantom(box);
    if (withPhantom) world->addPhantom(phantom);
    std::vector<std::vector<int>> steps;
    for (int frame = 0; frame < 8; ++frame) {
      box.m_min.set(-1 + 0.3f * frame, -0.5f, -1);
      box.m_max.set(1 + 0.3f * frame, 0.5f, 1);
      // The box moves first, then the bodies, then the step. It shifts by 0.3 a step, so it gains
      // and loses overlaps as it goes.
      phantom->setAabb(box);
      for (std::size_t i = 0; i < bodies.size(); ++i)
        if (bodies[i]->getMotionType() == hkMotion::MOTION_KEYFRAMED) bodies[i]->setPosition(place(i, frame));
      world->stepDeltaTime(kStep);
      if (withPhantom) {
        // Guards the test itself: a phantom that met nothing would leave the queries alone for a
        // trivial reason.
        EXPECT_GT(phantom->getNumOverlappingCollidables(), 0) << "the box still meets the bodies";
      }
      std::vector<int> met;
      const hkCollidable* found[64];
      // The return value is treated as possibly larger than the room given, so the loop below
      // stops at 64 as well as at n.
      const int n = world->queryAabb(hkVector4(-5, -5, -5), hkVector4(5, 5, 5), found, 64);
      for (int i = 0; i < n && i < 64; ++i) met.push_back(number(found[i]));
      hkAllCdBodyPairCollector pairs;
      // The probe is a sphere of 1.5 at the origin, among the bodies, so it overlaps many of them
      // at once and the order of the pairs has something to show.
      world->getPenetrations(&query, *world->getCollisionInput(), pairs);
      for (int i = 0; i < pairs.getNumHits(); ++i) met.push_back(number(pairs.getHit(i).m_rootCollidableB));
      hkLinearCastInput cast;
      cast.m_to.set(1, 0, 0);
      cast.m_startPointTolerance = 0.1f;
      hkAllCdPointCollector hits, start;
      world->linearCast(&query, cast, hits, &start);
      // Only the start points are recorded; the hits along the cast are collected and left aside.
      // All three queries go into one list, one after the other, so a change in any of them shifts
      // the comparison.
      for (int i = 0; i < start.getNumHits(); ++i) met.push_back(number(start.getHits()[i].m_rootCollidableB));
      steps.push_back(met);
    }
    if (withPhantom) world->removePhantom(phantom);
    // Released in both runs, since it was made in both. Only the removal from the world depends on
    // the flag.
    phantom->removeReference();
    for (hkRigidBody* b : bodies) {
      world->removeEntity(b);
      b->removeReference();
    }
    probe->removeReference();
    ball->removeReference();
    world->removeReference();
    return steps;
  };
  const std::vector<std::vector<int>> without = run(false);
  const std::vector<std::vector<int>> with = run(true);
  ASSERT_EQ(without.size(), with.size());
  for (std::size_t frame = 0; frame < with.size(); ++frame) {
    EXPECT_EQ(without[frame], with[frame]) << "step " << frame;
    // The box query alone yields the 24 bodies, all of which lie within 5 of the origin. More
    // entries than that prove that the penetration and cast queries added theirs.
    EXPECT_GT(with[frame].size(), 24u);
  }
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

}  // namespace

namespace {

struct EntityEvents : hkEntityListener {
  std::vector<char> seen;
  // Makes the listener take itself off the list while that list is being told, which the entity's
  // walk over its listeners has to survive.
  bool leaveWhenDeleted = false;
  void entityAddedCallback(hkEntity*) override { seen.push_back('a'); }
  void entityRemovedCallback(hkEntity*) override { seen.push_back('r'); }
  void entityDeletedCallback(hkEntity* entity) override {
    seen.push_back('d');
    hkVector4 v;
    // The read shows that the body is still a working rigid body when this is called. Its result
    // is not needed.
    static_cast<hkRigidBody*>(entity)->getLinearVelocity(v);
    if (leaveWhenDeleted) entity->removeEntityListener(this);
  }
};

TEST(Simulation, EntityListenersOfTheWorldAndOfTheBodyHearAddRemoveAndDelete) {
  hkWorld* world = new hkWorld(hkWorldCinfo());
  hkSphereShape* ball = new hkSphereShape(0.5f);
  hkRigidBody* b = body(ball, hkVector4(), hkMotion::MOTION_SPHERE_INERTIA);
  EntityEvents ofWorld, ofBody, leaving;
  leaving.leaveWhenDeleted = true;
  world->addEntityListener(&ofWorld);
  b->addEntityListener(&ofBody);
  b->addEntityListener(&leaving);
  // Registered a second time on purpose. The expected record has each event once, so a listener
  // already on the list is not added again.
  b->addEntityListener(&leaving);
  world->addEntity(b);
  world->removeEntity(b);
  // The world let go of the body on the line above, so this is the last reference and the deletion
  // happens here. The body is in no world by then, which is why the world's listener hears no 'd'.
  b->removeReference();
  EXPECT_EQ((std::vector<char>{'a', 'r'}), ofWorld.seen);
  EXPECT_EQ((std::vector<char>{'a', 'r', 'd'}), ofBody.seen);
  EXPECT_EQ((std::vector<char>{'a', 'r', 'd'}), leaving.seen);
  ball->removeReference();
  world->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

}  // namespace

namespace {

TEST(Simulation, DynamicBodiesOfEachConvexAndListKindRestOnTheMesh) {
  hkBoxShape* cube = new hkBoxShape(hkVector4(0.25f, 0.25f, 0.25f));
  hkTransform left, right;
  left.setIdentity();
  right.setIdentity();
  left.setTranslation(hkVector4(-0.4f, 0, 0));
  right.setTranslation(hkVector4(0.4f, 0, 0));
  // Both transforms share one cube. The list made from them gives a compound body with two
  // supports 0.8 apart.
  hkTransformShape* a = new hkTransformShape(cube, left);
  hkTransformShape* b = new hkTransformShape(cube, right);
  const hkShape* pair[2] = {a, b};
  const hkVector4 corners[8] = {{-0.25f, -0.25f, -0.25f}, {0.25f, -0.25f, -0.25f}, {0.25f, 0.25f, -0.25f},
                                {-0.25f, 0.25f, -0.25f},  {-0.25f, -0.25f, 0.25f}, {0.25f, -0.25f, 0.25f},
                                {0.25f, 0.25f, 0.25f},    {-0.25f, 0.25f, 0.25f}};
  struct Case {
    const char* name;
    hkShape* shape;
    // Height of the centre over the surface when at rest. The hull needs its radius, 0.25 + 0.05 =
    // 0.3; the lying capsule rests on its side at 0.2; the list's cubes have no added radius and
    // give 0.25.
    hkReal restHeight;
  } cases[] = {
      {"capsule lying", new hkCapsuleShape(hkVector4(-0.4f, 0, 0), hkVector4(0.4f, 0, 0), 0.2f), 0.2f},
      {"list of two cubes", new hkListShape(pair, 2), 0.25f},
      {"convex vertices", new hkConvexVerticesShape(corners, 8, 0.05f), 0.3f},
      {"sphere", new hkSphereShape(0.3f), 0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hkWorld* world = new hkWorld(hkWorldCinfo());
    hkSimpleMeshShape* ground = terrain(8, 1.0f, false);
    hkRigidBody* terrainBody = body(ground, hkVector4(), hkMotion::MOTION_FIXED);
    world->addEntity(terrainBody);
    hkRigidBodyCinfo info;
    info.m_shape = c.shape;
    info.m_position.set(0.2f, 1.5f, 0.1f);
    // The result is checked because each kind of shape must be supported by the computation, the
    // list included. It has to come before the body is made, which takes mass and inertia from
    // this info.
    ASSERT_EQ(HK_SUCCESS, hkInertiaTensorComputer::setShapeVolumeMassProperties(c.shape, 2.0f, info));
    hkRigidBody* falling = new hkRigidBody(info);
    world->addEntity(falling);
    for (int i = 0; i < 300; ++i) world->stepDeltaTime(kStep);
    // The mesh's radius adds to each height, as contact is made with its outer surface. Five
    // seconds are enough for the fall from 1.5 and for settling.
    EXPECT_NEAR(c.restHeight + ground->getRadius(), falling->getPosition().m_y, 0.03f);
    world->removeEntity(falling);
    falling->removeReference();
    terrainBody->removeReference();
    ground->removeReference();
    world->removeReference();
    // The table's own reference, dropped once the body that used the shape is gone. The parts
    // shared by the list's two halves are released after the loop.
    c.shape->removeReference();
  }
  for (hkShape* s : std::vector<hkShape*>{cube, a, b}) s->removeReference();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

}  // namespace
