/*
 * Drives the physics manager through its whole life, from opening the single instance and its
 * world to closing it, and checks the helpers that surround that world: ray cast inputs,
 * properties attached to bodies, and vector and matrix conversions. The frame tests send tick
 * messages as the game loop would: the running tick blends the step length and the post-tick steps
 * the world by it. Bodies are handed over to the world, so closing the manager must release them
 * before the live object count is read. The manager is a singleton, so a test has to close it
 * before the next one opens its own.
 */
#include "physics/havok_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "physics/conversions.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"

namespace {

using namespace TULM::Havok;

// The returned pointer is borrowed: it stays valid while the body is in the world, and the caller
// must not release it.
hkRigidBody* AddFixedBox(hkWorld* world, const hkVector4& position) {
  hkBoxShape* shape = new hkBoxShape(hkVector4(1, 1, 1));
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_position = position;
  info.m_motionType = hkMotion::MOTION_FIXED;
  hkRigidBody* body = new hkRigidBody(info);
  // The body took its own reference to the shape when it was constructed, so the creator's
  // reference has to go or the shape would outlive the world and show up in the live count.
  shape->removeReference();
  world->addEntity(body);
  body->removeReference();  // the world's reference keeps it
  return body;
}

TEST(HavokManager, OpenMakesOneWorldAndCloseEndsIt) {
  // Fails at once if an earlier test in this process left its manager open, since the later checks
  // assume a fresh one.
  ASSERT_EQ(nullptr, HavokManager::GetSingletonPtr());
  HavokManager* manager = HavokManager_Open(true);
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ(manager, HavokManager::GetSingletonPtr());
  // Opening while a manager exists returns the same one and ignores the argument: the blend flag
  // checked below is still set although this call passes false.
  EXPECT_EQ(manager, HavokManager_Open(false));
  ASSERT_NE(nullptr, manager->mp_World);
  EXPECT_EQ(manager->mp_CollisionFilter, manager->mp_World->getCollisionFilter());
  EXPECT_EQ(HavokManager::kFlagBlendFrameTime | HavokManager::kFlagMessagesLinked, manager->m_HavokManagerFlags);
  EXPECT_FLOAT_EQ(0.03f, manager->m_SimFrameTime);
  hkVector4 gravity;
  manager->mp_World->getGravity(gravity);
  EXPECT_FLOAT_EQ(-9.8f, gravity.m_y);
  ASSERT_NE(nullptr, manager->mp_StackBuffer);
  // The solver's scratch area is the whole reserved size.
  std::memset(manager->mp_StackBuffer, 0xA5, HavokManager::kStackBufferSize);
  // The messages were already linked by opening, as the flags above show, so this call must be
  // harmless.
  manager->InitTick();
  HavokManager_Close();
  EXPECT_EQ(nullptr, HavokManager::GetSingletonPtr());
  HavokManager_Close();  // nothing to close
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

// Refuses every request, so the first allocation after the hook is installed fails.
void* NoMemory(std::size_t, std::size_t) { return nullptr; }

TEST(HavokManagerDeathTest, ExhaustedKitMemoryIsAFatalReport) {
  // The threadsafe style runs the death test in a freshly started process, so the failing memory
  // hook is installed there and the tests after this one keep their normal allocator.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ASSERT_TRUE(physkit::SetSystemMemoryHooks(NoMemory, nullptr));
        HavokManager_Open(true);
      },
      "kit's memory is exhausted");
}

TEST(FilteredWorldRayCastInput, RayThroughTheManagersWorldHitsABox) {
  HavokManager* manager = HavokManager_Open(true);
  ASSERT_NE(nullptr, manager);
  hkRigidBody* box = AddFixedBox(manager->mp_World, hkVector4(0, 0, 0));
  // The address is made up and serves purely as an identity to compare; nothing here may
  // dereference it.
  auto* entity = reinterpret_cast<TULM::Framework::Entity*>(static_cast<std::uintptr_t>(0x1000));
  SetEntity(*box, entity);

  unsigned int excludes[] = {9};
  const FilteredWorldRayCastInput down(hkVector4(0, 10, 0, 1), hkVector4(0, -10, 0, 1), 0x2, 0x80000000u, excludes,
                                       1);
  EXPECT_TRUE(down.m_enableShapeCollectionFilter);
  EXPECT_EQ(kFilterFormDetailed, down.m_filterInfo & kFilterFormMask);
  // The filter word leads back to the record inside the input itself, so the input must stay alive
  // and in place for as long as the word is used in a cast.
  const DetailedFilterInfo* record = CollisionFilter::QueryDetailedFilterInfo(down.m_filterInfo);
  ASSERT_EQ(static_cast<const DetailedFilterInfo*>(&down), record);
  EXPECT_EQ(0x3E0u, record->m_simpleFilterInfo);
  EXPECT_EQ(0x2u, record->m_layerMask);
  EXPECT_TRUE(record->IsEntityExcluded(9));

  hkClosestRayHitCollector collector;
  manager->mp_World->castRay(down, collector);
  ASSERT_TRUE(collector.hasHit());
  // The ray runs 20 units from y = 10 to y = -10 and meets the box top at y = 1, so 9 / 20 = 0.45
  // of it is travelled at the hit.
  EXPECT_NEAR(0.45f, collector.getHit().m_hitFraction, 1e-3f);
  EXPECT_EQ(entity, GetEntity(collector.getHit().m_rootCollidable));

  // Same height range, but at x = 5 the ray passes well outside the box, which reaches x = 1.
  const ZwV3d from{5, 10, 0}, to{5, -10, 0};
  const FilteredWorldRayCastInput beside(from, to, 0x2, 0x80000000u, nullptr, 0);
  EXPECT_FLOAT_EQ(0.0f, beside.m_from.m_w);
  // The collector still holds the first hit; without the reset the miss below could not be told
  // from it.
  collector.reset();
  manager->mp_World->castRay(beside, collector);
  EXPECT_FALSE(collector.hasHit());
  HavokManager_Close();
  EXPECT_EQ(0, physkit::LiveObjectCount());
}

TEST(WorldObjectProperties, StreamBindingAndPartPropertiesAndTheirAbsence) {
  hkRigidBodyCinfo info;
  hkRigidBody* body = new hkRigidBody(info);
  // With no property set, the id getter answers with this marker value, and a null collidable gets
  // the same answer instead of a crash.
  EXPECT_EQ(0xBADBADBAu, GetStreamId(*body));
  EXPECT_EQ(0xBADBADBAu, GetStreamId(body->getCollidable()));
  EXPECT_EQ(0xBADBADBAu, GetStreamId(static_cast<const hkCollidable*>(nullptr)));
  EXPECT_EQ(nullptr, GetHavokBinding(*body));
  EXPECT_EQ(nullptr, GetHavokBinding(static_cast<const hkCollidable*>(nullptr)));
  EXPECT_EQ(nullptr, GetMetaModelInstancePart(*body));
  // A stream id of 0 is an id, not an absence.
  body->editProperty(kPropertyStreamId, hkPropertyValue(hkUint64{0}));
  EXPECT_EQ(0u, GetStreamId(*body));
  body->editProperty(kPropertyStreamId, hkPropertyValue(hkUint64{0x12345678}));
  EXPECT_EQ(0x12345678u, GetStreamId(body->getCollidable()));
  // The address needs more than 32 bits, so a property that kept just the low half would return
  // 0x1230 and fail the comparison.
  auto* binding = reinterpret_cast<HavokBinding*>(static_cast<std::uintptr_t>(0x7FFF00001230));
  body->editProperty(kPropertyBinding, hkPropertyValue(static_cast<void*>(binding)));
  EXPECT_EQ(binding, GetHavokBinding(body->getCollidable()));
  void* part = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7FFF00004560));
  body->editProperty(kPropertyMetaModelPart, hkPropertyValue(part));
  EXPECT_EQ(part, GetMetaModelInstancePart(*body));
  EXPECT_EQ(part, GetMetaModelInstancePart(body->getCollidable()));
  // This body never entered a world, so the creator's reference is the last one and releasing it
  // destroys the body.
  body->removeReference();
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
  // Binding again replaces the earlier entity. The two reads that follow show that looking it up
  // does not use it up.
  SetEntity(*body, second);
  EXPECT_EQ(second, GetEntity(*body));
  EXPECT_EQ(second, GetEntity(*body));
  body->removeReference();
}

TEST(Conversions, VectorCopiesAndQuaternions) {
  ZwV3d v{};
  // The target has three components, so the 9 in w is dropped.
  hkVector4_ZwV3d_Copy3(hkVector4(1, 2, 3, 9), v);
  EXPECT_EQ(1.0f, v.x);
  EXPECT_EQ(3.0f, v.z);
  const float four[4] = {4, 5, 6, 7};
  hkReal4_ZwV3d_Copy3(four, v);
  EXPECT_EQ(6.0f, v.z);
  hkVector4 h;
  ZwV3d_hkVector4_Copy3W1(v, h);
  EXPECT_EQ(4.0f, h.m_x);
  EXPECT_EQ(1.0f, h.m_w);
  float out[4] = {0, 0, 0, 0};
  // The source w is 0 and the output still gets 1: the W1 copies write a constant fourth component
  // rather than carrying the source's over.
  hkVector4_vec4flt_Copy3W1(hkVector4(7, 8, 9, 0), out);
  EXPECT_EQ(9.0f, out[2]);
  EXPECT_EQ(1.0f, out[3]);

  struct Case {
    hkVector4 axis;
    float angle;
  };
  // The last angle lies below the 0.001 limit used in the loop, which selects the identity branch.
  const Case cases[] = {{hkVector4(0, 1, 0), 1.5707964f}, {hkVector4(1, 2, -1), 2.5f}, {hkVector4(0, 0, 1), 0.0005f}};
  for (const Case& c : cases) {
    hkQuaternion q;
    q.setAxisAngle(c.axis, c.angle);
    // Filled with 9 so that a component the conversion fails to write is noticed.
    float engine[4] = {9, 9, 9, 9};
    hkQuaternion_Quat_Copy4(q, engine);
    // This case needs its own check: the source z is about sin(0.00025) = 0.00025, so comparing it
    // with the identity's 0 would exceed the 1e-4 tolerance used further down.
    if (c.angle <= 0.001f) {
      // Small angles give the identity.
      EXPECT_EQ(0.0f, engine[0]);
      EXPECT_EQ(0.0f, engine[1]);
      EXPECT_EQ(0.0f, engine[2]);
      EXPECT_EQ(1.0f, engine[3]);
      continue;
    }
    // A quaternion and its negation describe the same rotation, so the signs are aligned through w
    // before the components are compared.
    const float sign = engine[3] * q.m_vec.m_w < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(q.m_vec.m_x, sign * engine[0], 1e-4f) << c.angle;
    EXPECT_NEAR(q.m_vec.m_y, sign * engine[1], 1e-4f) << c.angle;
    EXPECT_NEAR(q.m_vec.m_z, sign * engine[2], 1e-4f) << c.angle;
    EXPECT_NEAR(q.m_vec.m_w, sign * engine[3], 1e-4f) << c.angle;
  }
}

TEST(Conversions, RotationFromScaledMatrixIsOrthonormal) {
  ZwMatrixTag m;
  m.right = {3, 0, 0};
  m.up = {0, 0, 2};
  m.at = {7, 7, 7};  // not read
  m.pos = {1, 2, 3};
  hkRotation r;
  // The lengths 3 and 2 are scaled away and the vectors become columns: up (0, 0, 2) turns into
  // (0, 0, 1), which is why row 2 of column 1 reads 1.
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

// The manager's frame work through the logic messages.
class HavokManagerFrames : public ::testing::Test {
 protected:
  // The event handler and the logic must be open before a test opens the manager, because opening
  // links it to their messages. The global frame time is saved since the tests overwrite it.
  void SetUp() override {
    PXD::CEventHandler::Open(256, 256);
    PXD::MainLoop::Logic::Open();
    savedFrameTime = TULM::Time::g_simFrameTimeInSec;
  }
  // The manager closes first, while the logic it is linked to still exists. Closing is harmless
  // when no manager is open, so this also cleans up after a test that stopped at a failed
  // assertion.
  void TearDown() override {
    HavokManager_Close();
    PXD::MainLoop::Logic::Close();
    TULM::Time::g_simFrameTimeInSec = savedFrameTime;
    EXPECT_EQ(0, physkit::LiveObjectCount());
  }
  // The order matters: the tick blends the new step length and the post-tick then steps by it.
  static void Frame() {
    PXD::SendMsg(PXD::iMsgRunningTick);
    PXD::SendMsg(PXD::iMsgRunningPostTick);
  }
  static hkRigidBody* AddBox(hkWorld* world, const hkVector4& position, hkMotion::MotionType type,
                             const hkVector4& half = hkVector4(0.5f, 0.5f, 0.5f)) {
    hkBoxShape* shape = new hkBoxShape(half);
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position = position;
    info.m_motionType = type;
    info.m_collisionFilterInfo = CalcFilterInfo(type == hkMotion::MOTION_FIXED ? LAYER_WORLD : LAYER_OBJECT, 0, 0);
    // Mass and inertia must be in the info before the body is built from it. Moving boxes get mass
    // 1, a figure the force checks rely on; fixed ones need none.
    if (type != hkMotion::MOTION_FIXED) hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, 1.0f, info);
    hkRigidBody* body = new hkRigidBody(info);
    shape->removeReference();
    world->addEntity(body);
    body->removeReference();
    return body;
  }
  float savedFrameTime = 0.0f;
};

TEST_F(HavokManagerFrames, LinksTheStepAheadOfThePostTickHandlers) {
  HavokManager* manager = HavokManager_Open(true);
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ(0xB000, manager->GetLinkedPriority(PXD::iMsgRunningTick));
  EXPECT_EQ(0xF000, manager->GetLinkedPriority(PXD::iMsgRunningPostTick));
  // One step per post-tick, of the blended length.
  hkRigidBody* box = AddBox(manager->mp_World, hkVector4(0, 10, 0), hkMotion::MOTION_BOX_INERTIA);
  TULM::Time::g_simFrameTimeInSec = 0.03f;
  // With no running tick sent there is no blending, so the step keeps its starting 0.03 and
  // gravity adds -9.8 * 0.03 = -0.294 to the speed.
  PXD::SendMsg(PXD::iMsgRunningPostTick);
  hkVector4 v;
  box->getLinearVelocity(v);
  EXPECT_NEAR(-9.8f * 0.03f, v.m_y, 1e-4f);
}

TEST_F(HavokManagerFrames, SteadyFramesPullTheStepGeometrically) {
  HavokManager* manager = HavokManager_Open(true);
  ASSERT_NE(nullptr, manager);
  TULM::Time::g_simFrameTimeInSec = 1.0f / 60;
  float expected = 0.03f;
  for (int frame = 0; frame < 40; ++frame) {
    Frame();
    // The first frame gives 0.85 * 0.03 + 0.15 * 0.016667 = 0.028. The gap to the target shrinks
    // by 0.85 a frame, so after 40 frames about 0.00002 of the initial 0.0133 is left.
    expected = 0.85f * expected + 0.15f * (1.0f / 60);
    EXPECT_FLOAT_EQ(expected, manager->m_SimFrameTime) << frame;
  }
  EXPECT_NEAR(1.0f / 60, manager->m_SimFrameTime, 1e-4f);
}

TEST_F(HavokManagerFrames, WithoutBlendingEveryStepIsThirtyMilliseconds) {
  HavokManager* manager = HavokManager_Open(false);
  ASSERT_NE(nullptr, manager);
  // -2 is the answer for a message that is not linked: without blending the manager has no work in
  // the running tick.
  EXPECT_EQ(-2, manager->GetLinkedPriority(PXD::iMsgRunningTick));
  EXPECT_EQ(0xF000, manager->GetLinkedPriority(PXD::iMsgRunningPostTick));
  hkRigidBody* box = AddBox(manager->mp_World, hkVector4(0, 10, 0), hkMotion::MOTION_BOX_INERTIA);
  // Far from 0.03 on purpose: five steps of 0.03 end at a speed of -1.47, while following this
  // frame time would give -4.9.
  TULM::Time::g_simFrameTimeInSec = 0.1f;
  for (int frame = 0; frame < 5; ++frame) Frame();
  EXPECT_FLOAT_EQ(0.03f, manager->m_SimFrameTime);
  hkVector4 v;
  box->getLinearVelocity(v);
  EXPECT_NEAR(-9.8f * 0.15f, v.m_y, 1e-3f);
}

TEST_F(HavokManagerFrames, DisabledPhysicsNeitherStepsNorBlends) {
  HavokManager* manager = HavokManager_Open(true);
  ASSERT_NE(nullptr, manager);
  hkRigidBody* box = AddBox(manager->mp_World, hkVector4(0, 10, 0), hkMotion::MOTION_BOX_INERTIA);
  TULM::Time::g_simFrameTimeInSec = 1.0f / 60;
  Frame();
  const float blended = manager->m_SimFrameTime;
  const float height = box->getPosition().m_y;
  manager->DisableAllPhysics();
  // Disabling twice must change nothing more. Afterwards the linked flag is gone, but the blend
  // flag stays so that enabling can restore the same mode.
  manager->DisableAllPhysics();
  EXPECT_EQ(HavokManager::kFlagBlendFrameTime, manager->m_HavokManagerFlags);
  Frame();
  EXPECT_FLOAT_EQ(blended, manager->m_SimFrameTime);
  EXPECT_FLOAT_EQ(height, box->getPosition().m_y);
  manager->EnableAllPhysics();
  manager->InitTick();  // already linked: nothing more
  // Linked once: one frame blends once and steps once.
  Frame();
  // From 0.028 one blend gives 0.0263. A handler linked twice would blend again and reach about
  // 0.0249.
  EXPECT_FLOAT_EQ(0.85f * blended + 0.15f * (1.0f / 60), manager->m_SimFrameTime);
  manager->DisableAllPhysics();
  EXPECT_FALSE(manager->IsLinked(PXD::iMsgRunningPostTick));
  EXPECT_FALSE(manager->IsLinked(PXD::iMsgRunningTick));
}

TEST_F(HavokManagerFrames, AntiGravityForceCancelsTheWorldsGravity) {
  HavokManager* manager = HavokManager_Open(false);
  ASSERT_NE(nullptr, manager);
  hkBoxShape* shape = new hkBoxShape(hkVector4(0.5f, 0.5f, 0.5f));
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_motionType = hkMotion::MOTION_BOX_INERTIA;
  hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, 3.0f, info);
  hkRigidBody* outside = new hkRigidBody(info);
  hkStepInfo step;
  step.m_deltaTime = 0.03f;
  step.m_invDeltaTime = 1.0f / 0.03f;
  // Starts with non-zero values to show that the call overwrites all four components, even for a
  // body outside any world, where there is no gravity to cancel.
  hkVector4 force(1, 2, 3, 4);
  manager->CalculateAntiGravityForce(force, outside, step);
  EXPECT_FLOAT_EQ(0.0f, force.m_x);
  EXPECT_FLOAT_EQ(0.0f, force.m_y);
  EXPECT_FLOAT_EQ(0.0f, force.m_z);
  EXPECT_FLOAT_EQ(0.0f, force.m_w);
  manager->mp_World->addEntity(outside);
  manager->CalculateAntiGravityForce(force, outside, step);
  EXPECT_FLOAT_EQ(0.0f, force.m_x);
  EXPECT_FLOAT_EQ(9.8f * 3.0f, force.m_y);
  EXPECT_FLOAT_EQ(0.0f, force.m_z);
  EXPECT_FLOAT_EQ(0.0f, force.m_w);
  // Applied each step, the body keeps its height.
  const float height = outside->getPosition().m_y;
  for (int i = 0; i < 30; ++i) {
    hkVector4 v;
    outside->getLinearVelocity(v);
    // Turns the force into a speed change: 29.4 / 3 * 0.03 = 0.294, exactly what gravity takes
    // away in the step that follows.
    v.m_y += force.m_y / 3.0f * step.m_deltaTime;
    outside->setLinearVelocity(v);
    manager->mp_World->stepDeltaTime(step.m_deltaTime);
  }
  EXPECT_NEAR(height, outside->getPosition().m_y, 1e-4f);
  // The test kept its own references to body and shape, so both must be dropped before the
  // teardown counts live objects.
  outside->removeReference();
  shape->removeReference();
}

TEST_F(HavokManagerFrames, AConstrainedBodyWithTheAntiGravityForceKeepsItsHeight) {
  HavokManager* manager = HavokManager_Open(false);
  ASSERT_NE(nullptr, manager);
  hkWorld* world = manager->mp_World;
  // The ground's top lies at y = 0, so boxes of half height 0.5 centred at y = 0.5 start out
  // touching it.
  AddBox(world, hkVector4(0, -0.5f, 0), hkMotion::MOTION_FIXED, hkVector4(10, 0.5f, 10));
  hkRigidBody* crate = AddBox(world, hkVector4(0, 0.5f, 0), hkMotion::MOTION_BOX_INERTIA);
  hkRigidBody* control = AddBox(world, hkVector4(4, 0.5f, 0), hkMotion::MOTION_BOX_INERTIA);
  // Lets contacts form, since the force calculation treats a body with constraints differently
  // from the free one in the test above.
  for (int i = 0; i < 30; ++i) world->stepDeltaTime(1.0f / 60);
  ASSERT_GT(crate->getNumContactConstraints(), 0) << "resting on the ground";
  hkStepInfo step;
  step.m_deltaTime = 1.0f / 60;
  step.m_invDeltaTime = 60.0f;
  // Both are thrown upwards; the force on the constrained crate cancels
  // gravity and the solver's velocity over the step.
  const float height = crate->getPosition().m_y;
  for (hkRigidBody* body : {crate, control}) {
    hkVector4 v;
    body->getLinearVelocity(v);
    v.m_y = 3.0f;
    body->setLinearVelocity(v);
  }
  hkVector4 force;
  manager->CalculateAntiGravityForce(force, crate, step);
  // Cancelling the upward speed of 3 within a 1/60 step takes -180, and holding against gravity
  // adds 9.8, which makes -170.2.
  EXPECT_NEAR(9.8f - 3.0f * 60.0f, force.m_y, 0.05f);  // mass 1
  hkVector4 v;
  crate->getLinearVelocity(v);
  // 3 - 170.2 / 60 leaves about 0.163, which gravity removes during the step, so the crate stays
  // where it is.
  v.m_y += force.m_y * step.m_deltaTime;
  crate->setLinearVelocity(v);
  world->stepDeltaTime(step.m_deltaTime);
  EXPECT_NEAR(height, crate->getPosition().m_y, 1e-3f);
  // The control gets no force: it keeps about 2.84 after gravity and rises by about 0.047 in the
  // step, which proves that the throw alone would have moved the crate.
  EXPECT_GT(control->getPosition().m_y, height + 0.03f);
}

TEST_F(HavokManagerFrames, RemovingABodyWakesWhatRestsOnIt) {
  HavokManager* manager = HavokManager_Open(false);
  ASSERT_NE(nullptr, manager);
  hkWorld* world = manager->mp_World;
  hkRigidBody* ground = AddBox(world, hkVector4(0, -0.5f, 0), hkMotion::MOTION_FIXED, hkVector4(10, 0.5f, 10));
  hkRigidBody* lower = AddBox(world, hkVector4(0, 0.5f, 0), hkMotion::MOTION_BOX_INERTIA);
  hkRigidBody* upper = AddBox(world, hkVector4(0, 1.5f, 0), hkMotion::MOTION_BOX_INERTIA);
  hkRigidBody* apart = AddBox(world, hkVector4(6, 0.5f, 0), hkMotion::MOTION_BOX_INERTIA);
  // Runs until all three boxes have fallen asleep; the limit of 400 frames stops the loop if they
  // never do, and the assertions below then report it.
  for (int frame = 0; frame < 400 && (lower->isActive() || upper->isActive() || apart->isActive()); ++frame)
    PXD::SendMsg(PXD::iMsgRunningPostTick);
  ASSERT_FALSE(lower->isActive());
  ASSERT_FALSE(upper->isActive());
  ASSERT_FALSE(apart->isActive());
  // Fixed geometry leaving wakes nothing (the boxes would simply fall later).
  ground->addReference();
  world->removeEntity(ground);
  EXPECT_FALSE(lower->isActive());
  EXPECT_FALSE(upper->isActive());
  world->addEntity(ground);
  ground->removeReference();
  // The lower crate leaving wakes the one on it, not the one apart.
  world->removeEntity(lower);
  // The upper crate's base at y = 1 rested on the top of the removed one, while the box at x = 6
  // touched neither.
  EXPECT_TRUE(upper->isActive());
  EXPECT_FALSE(apart->isActive());
}

// One run of the manager's world: crates dropped in a staggered stack onto
// the ground, stepped by the post-tick; the bytes of every crate's state.
std::vector<unsigned char> CrateRun(int steps) {
  HavokManager* manager = HavokManager_Open(false);
  // A fatal assertion cannot be used in a function that returns a value, so failure is recorded
  // here and an empty result is returned, which the caller checks for.
  EXPECT_NE(nullptr, manager);
  if (manager == nullptr) return {};
  hkWorld* world = manager->mp_World;
  auto add = [&](const hkVector4& half, const hkVector4& p, hkMotion::MotionType type, unsigned int word) {
    hkBoxShape* shape = new hkBoxShape(half);
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position = p;
    info.m_motionType = type;
    info.m_collisionFilterInfo = word;
    if (type != hkMotion::MOTION_FIXED) hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, 10.0f, info);
    hkRigidBody* body = new hkRigidBody(info);
    shape->removeReference();
    world->addEntity(body);
    body->removeReference();
    return body;
  };
  add(hkVector4(50, 0.5f, 50), hkVector4(0, -0.5f, 0), hkMotion::MOTION_FIXED, CalcFilterInfo(LAYER_WORLD, 0, 0));
  std::vector<hkRigidBody*> crates;
  for (int i = 0; i < 12; ++i) {
    // The offsets repeat every 3 crates in x and every 2 in z. Centres are 0.55 apart for crates
    // 0.5 high, so they start with gaps of 0.05 and must fall and collide.
    const float x = 0.13f * static_cast<float>(i % 3), z = 0.07f * static_cast<float>(i % 2);
    crates.push_back(add(hkVector4(0.25f, 0.25f, 0.25f), hkVector4(x, 0.3f + 0.55f * static_cast<float>(i), z),
                         hkMotion::MOTION_BOX_INERTIA, CalcFilterInfo(LAYER_OBJECT, 0, 0)));
  }
  // Blending is off, so the steps are all 0.03 long and both runs see the same timing; 500 of them
  // cover 15 seconds.
  for (int step = 0; step < steps; ++step) PXD::SendMsg(PXD::iMsgRunningPostTick);
  std::vector<unsigned char> state;
  for (hkRigidBody* crate : crates) {
    hkTransform t;
    hkVector4 v, w;
    crate->getTransform(t);
    crate->getLinearVelocity(v);
    crate->getAngularVelocity(w);
    const unsigned char active = crate->isActive() ? 1 : 0;
    // Whole objects are copied as raw bytes, so the comparison is exact down to the last bit and
    // no tolerance can hide a small drift.
    for (const void* p : {static_cast<const void*>(&t), static_cast<const void*>(&v), static_cast<const void*>(&w)}) {
      const auto* bytes = static_cast<const unsigned char*>(p);
      const std::size_t size = p == &t ? sizeof(t) : sizeof(v);
      state.insert(state.end(), bytes, bytes + size);
    }
    state.push_back(active);
  }
  // Ends the world together with the crates, whose state has already been copied, so the next run
  // starts from a fresh one.
  HavokManager_Close();
  return state;
}

TEST_F(HavokManagerFrames, TwoRunsOfFiveHundredStepsEndBitForBitAlike) {
  const std::vector<unsigned char> first = CrateRun(500);
  const std::vector<unsigned char> second = CrateRun(500);
  // Two failed runs would both be empty and compare equal, so that case is ruled out first.
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, second);
  // The crates did move: the stack is not its starting state.
  EXPECT_NE(first, CrateRun(0));
}

}  // namespace
