// A character's proxy over the yard's terrain (written by the physics
// writers from the yard's description): walking, kerb and ramps, the wall,
// the ledge and falling, crouching, collision states, ray-cast mode, the
// timers, the moves tested without moving and a crowd starting in one spot.
#include "physics/character_proxy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/toolkits/time/time_toolkit.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/havok_resource.h"
#include "physics/physics_system.h"
#include "physics/world_object_properties.h"
#include "sample_yard.h"
#include "writers/physics_description.h"
#include "writers/physics_resource_writer.h"

namespace {

namespace W = quillmoor::writers;
using namespace TULM::Havok;

constexpr float kDt = 1.0f / 60.0f;
// A character's word: the NPC layer, meeting the world, objects and
// triggers, and every surface material.
DetailedFilterInfo g_characterFilter(LAYER_NPC, 0x55, 1u << LAYER_WORLD | 1u << LAYER_OBJECT | 1u << LAYER_TRIGGERS,
                                     0xFFFFFFFFu, nullptr, 0);
const unsigned int kCharacterWord = AsFilterInfo(&g_characterFilter);

ZwMatrixTag Matrix(float x, float y, float z, float scale = 1.0f) {
  ZwMatrixTag m;
  m.right = {scale, 0, 0};
  m.up = {0, scale, 0};
  m.at = {0, 0, scale};
  m.pos = {x, y, z};
  return m;
}

class ProxyOnTheYard : public ::testing::Test {
 protected:
  void SetUp() override {
    KZPhysicsSystem::RegisterTypes();
    manager = HavokManager_Open(false);
    ASSERT_NE(nullptr, manager);
    W::PhysicsResourceDesc desc;
    std::string error;
    ASSERT_TRUE(W::ParsePhysicsDescription(sampleyard::Text("terrain.physics"), &desc, &error)) << error;
    bytes = W::WritePhysicsResource(desc);
    header.reset(HavokResource::CheckAndReadHavokData(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    ASSERT_NE(nullptr, header);
    KZPhysicsSystem* system = header->GetPhysicsSystem();
    for (int i = 0; i < system->GetNumRigidBodies(); ++i) {
      hkRigidBody* body = system->GetRigidBody(i);
      body->getCollidableRw()->setCollisionFilterInfo(CalcFilterInfo(LAYER_WORLD, 0, 0));
      manager->mp_World->addEntity(body);
      bodies.push_back(body);
    }
    TULM::Time::g_simTimeElapsedMSec = 1000;
  }
  void TearDown() override {
    proxy.reset();
    for (hkRigidBody* body : bodies) manager->mp_World->removeEntity(body);
    header.reset();
    HavokManager_Close();
    EXPECT_EQ(0, physkit::LiveObjectCount());
  }
  CharacterProxy& Make(float x, float y, float z, float scale = 1.0f) {
    proxy = std::make_unique<CharacterProxy>();
    ZwMatrixTag m = Matrix(x, y, z, scale);
    EXPECT_TRUE(proxy->Init(nullptr, 1.8f, 1.0f, 0.35f, 0.35f, m, kCharacterWord));
    return *proxy;
  }
  void Run(const ZwV3d& velocity, int frames) {
    for (int i = 0; i < frames; ++i) {
      proxy->m_vLinearVelocity = velocity;
      proxy->Update(kDt);
      TULM::Time::g_simTimeElapsedMSec += 17;
    }
  }
  hkVector4 At() const { return proxy->m_pCharacterProxy->getPosition(); }

  HavokManager* manager = nullptr;
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<HavokResourceHeader> header;
  std::vector<hkRigidBody*> bodies;
  std::unique_ptr<CharacterProxy> proxy;
};

TEST_F(ProxyOnTheYard, InitRefusesBadShapesAndMatrices) {
  struct Case {
    const char* name;
    float height, radius;
    float posX;
  };
  const Case cases[] = {
      {"zero radius", 1.8f, 0.0f, 0.0f},
      {"negative radius", 1.8f, -0.1f, 0.0f},
      {"negative height", -1.0f, 0.35f, 0.0f},
      {"non-finite matrix", 1.8f, 0.35f, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CharacterProxy p;
    ZwMatrixTag m = Matrix(c.posX, 0.1f, 0);
    EXPECT_FALSE(p.Init(nullptr, c.height, 1.0f, c.radius, 0.35f, m, kCharacterWord));
    EXPECT_EQ(nullptr, p.m_pCharacterProxy);
    EXPECT_EQ(nullptr, p.m_pPhantomShapeActive);
    EXPECT_EQ(CharacterProxy::CS_TRIGGERS_ONLY, p.m_collisionState);
    EXPECT_FALSE(p.IsStuck(0));
    EXPECT_FALSE(p.IsNotSupported(0.0f));
  }
  CharacterProxy p;
  ZwMatrixTag m = Matrix(0, 0.1f, 0);
  EXPECT_TRUE(p.Init(nullptr, 1.8f, 1.0f, 0.35f, 0.35f, m, kCharacterWord));
  EXPECT_EQ(CharacterProxy::CS_ENABLED, p.m_collisionState);
  // A second Init replaces the phantoms and keeps one kit proxy.
  KZ_hkCharacterProxy* kit = p.m_pCharacterProxy;
  EXPECT_TRUE(p.Init(nullptr, 1.8f, 1.0f, 0.3f, 0.3f, m, kCharacterWord));
  EXPECT_EQ(kit, p.m_pCharacterProxy);
  EXPECT_EQ(1, manager->mp_World->getNumPhantoms());
}

TEST_F(ProxyOnTheYard, CapsulesRunFromTheBottomSphereToTheTop) {
  CharacterProxy& p = Make(0, 0.1f, 0);
  struct Case {
    float height, radius, scale;
    float wantBottom, wantTop;
  };
  const Case cases[] = {
      {1.8f, 0.35f, 1.0f, 0.375f, 1.45f},
      {0.35f, 0.35f, 1.0f, 0.375f, 0.385f},  // height equal to radius: centres 0.01 apart
      {1.8f, 0.35f, 2.0f, 0.725f, 2.9f},
  };
  for (const Case& c : cases) {
    p.m_vProxyScale = ZwV3d{c.scale, c.scale, c.scale};
    CharacterPhantom* phantom = p.CreatePhantomShape(nullptr, c.height, c.radius, kCharacterWord);
    const auto* capsule = static_cast<const hkCapsuleShape*>(phantom->getCollidable()->getShape());
    EXPECT_NEAR(c.wantTop, capsule->getVertex(0).m_y, 1e-5f) << c.height;
    EXPECT_NEAR(c.wantBottom, capsule->getVertex(1).m_y, 1e-5f) << c.height;
    p.DestroyPhantomShape(phantom);
  }
}

TEST_F(ProxyOnTheYard, WalksTheGroundOverTheKerbAndUpTheRamp) {
  Make(0, 0.02f, 5);
  Run(ZwV3d{0, 0, 0}, 10);
  EXPECT_TRUE(proxy->m_siSupportingSurfaceInfo.m_isSupported);
  EXPECT_NEAR(0.0f, At().m_y, 0.05f);
  // Concrete lies east of x = 0, asphalt west.
  proxy->SetPosition(ZwV3d{5, At().m_y, 5});
  Run(ZwV3d{0, 0, 0}, 5);
  EXPECT_EQ(2, proxy->m_supportingKZMaterialType);
  proxy->SetPosition(ZwV3d{-5, At().m_y, 5});
  Run(ZwV3d{0, 0, 0}, 5);
  EXPECT_EQ(1, proxy->m_supportingKZMaterialType);

  // North over the 0.3 m kerb at z = 10 (its near face at 9.85).
  proxy->SetPosition(ZwV3d{-5, 0.02f, 8});
  Run(ZwV3d{0, 0, 3}, 120);
  EXPECT_GT(At().m_z, 10.2f);
  EXPECT_NEAR(0.0f, At().m_y, 0.1f);

  // East up the 35 degree ramp (x 20 to 24.3, z -12 to -8): it climbs.
  proxy->SetPosition(ZwV3d{17, 0.02f, -10});
  proxy->SetPosition(ZwV3d{19, 0.02f, -10});
  Run(ZwV3d{3, 0, 0}, 80);
  EXPECT_GT(At().m_x, 21.0f);
  // The capsule's bottom sphere rests on the slope a little above its foot.
  EXPECT_NEAR(std::tan(35.0f * 3.14159265f / 180.0f) * (At().m_x - 20.0f), At().m_y, 0.15f);
  EXPECT_NEAR(0.819f, proxy->m_siSupportingSurfaceInfo.m_surfaceNormal.m_y, 0.01f);
  EXPECT_GT(At().m_y, 0.5f);

  // The 45 degree ramp (x 20 to 23, z 8 to 12) has no slope limit either.
  proxy->SetPosition(ZwV3d{18, 0.02f, 10});
  Run(ZwV3d{3, 0, 0}, 60);
  const float partWay = At().m_x;
  EXPECT_GT(partWay, 20.3f);
  Run(ZwV3d{3, 0, 0}, 30);
  EXPECT_GT(At().m_x, partWay + 0.5f);  // still climbing
  EXPECT_NEAR(At().m_x - 20.0f, At().m_y, 0.2f);
  EXPECT_NEAR(0.707f, proxy->m_siSupportingSurfaceInfo.m_surfaceNormal.m_y, 0.01f);
}

TEST_F(ProxyOnTheYard, StopsAtTheWallAndCountsAsStuck) {
  Make(0, 0.02f, -15);
  Run(ZwV3d{0, 0, -4}, 120);
  // The wall's face is at z = -19.75; the capsule stops its radius away.
  EXPECT_NEAR(-19.75f + 0.35f, At().m_z, 0.06f);
  EXPECT_GE(At().m_z, -19.75f + 0.35f - 0.01f);
  EXPECT_TRUE(proxy->IsStuck(0));
  EXPECT_TRUE(proxy->IsStuck(500));
  EXPECT_FALSE(proxy->IsNotSupported(0.0f));
  // Walking away ends it.
  Run(ZwV3d{0, 0, 4}, 2);
  EXPECT_FALSE(proxy->IsStuck(0));
  EXPECT_EQ(0u, proxy->m_stuckStartTime);
}

TEST_F(ProxyOnTheYard, FallsOffTheLedgeWithGravityCapped) {
  // On top of the ledge (x -25 to -15, top at 2), walking east off it.
  Make(-17, 2.02f, 0);
  proxy->EnableLedgeDetection(1, 0.5f, 1);
  Run(ZwV3d{0, 0, 0}, 5);
  EXPECT_TRUE(proxy->m_siSupportingSurfaceInfo.m_isSupported);
  Run(ZwV3d{3, 0, 0}, 120);
  EXPECT_GT(At().m_x, -12.0f);
  EXPECT_NEAR(0.0f, At().m_y, 0.1f);  // landed on the ground

  // In the air for a long time: gravity is capped at 98 x scale y.
  proxy->SetPosition(ZwV3d{50, 5000, 50});
  // The first frame still stands on the manifold it brought along.
  Run(ZwV3d{0, 0, 0}, 2);
  EXPECT_TRUE(proxy->IsFalling());
  EXPECT_TRUE(proxy->IsNotSupported(0.0f) || proxy->m_notSupportedStartTime != 0);
  Run(ZwV3d{0, 0, 0}, 600);
  EXPECT_NEAR(-98.0f, proxy->m_vGravity.m_y, 1e-3f);
  EXPECT_TRUE(proxy->IsNotSupported(5.0f));
}

TEST_F(ProxyOnTheYard, OneUnsupportedFrameGoingUpFallsFromOne) {
  Make(50, 100, 50);
  proxy->m_pCharacterProxy->setLinearVelocity(hkVector4(0, 5, 0));
  proxy->m_siSupportingSurfaceInfo.m_isSupported = false;
  // The frame's own support check finds nothing below, so UpdateGravity runs
  // unsupported with the kit velocity going up.
  Run(ZwV3d{0, 0, 0}, 1);
  EXPECT_NEAR(-1.0f - 9.8f * kDt, proxy->m_vGravity.m_y, 1e-4f);
}

TEST_F(ProxyOnTheYard, CrouchSwapsTheCapsuleUnlessUserDefined) {
  CharacterProxy& p = Make(0, 0.02f, 5);
  p.SetCrouch(1);
  EXPECT_EQ(p.m_pPhantomShapeCrouching, p.m_pPhantomShapeActive);
  EXPECT_NE(nullptr, p.m_pPhantomShapeCrouching->getWorld());
  EXPECT_EQ(nullptr, p.m_pPhantomShapeStanding->getWorld());
  ZwV3d lo, hi;
  p.GetAABBMinsMaxsRelative(lo, hi);
  EXPECT_LT(hi.y - lo.y, 1.3f);
  EXPECT_NEAR(0.35f, p.m_pCharacterProxy->m_characterRadius, 0.01f);
  p.SetCrouch(0);
  EXPECT_EQ(p.m_pPhantomShapeStanding, p.m_pPhantomShapeActive);
  CharacterPhantom* prone = p.CreatePhantomShapeProne(nullptr, 1.8f, 0.3f, kCharacterWord);
  p.SetPhantomShape(prone);
  EXPECT_TRUE(p.IsActivePhantomUserDefined());
  p.SetCrouch(1);
  EXPECT_EQ(prone, p.m_pPhantomShapeActive);
  p.SetPhantomShapeToStanding();
  p.DestroyPhantomShape(prone);
  Run(ZwV3d{0, 0, 1}, 5);
  EXPECT_NEAR(0.0f, At().m_y, 0.05f);
}

TEST_F(ProxyOnTheYard, TerrainDisabledAndTriggersOnlyPassThroughTheWall) {
  for (CharacterProxy::CollisionState state : {CharacterProxy::CS_TERRAIN_DISABLED, CharacterProxy::CS_TRIGGERS_ONLY,
                                               CharacterProxy::CS_ALL_DISABLED}) {
    SCOPED_TRACE(state);
    Make(0, 0.02f, -18);
    proxy->SetCollisionState(state);
    Run(ZwV3d{0, 0, -3}, 60);  // 3 m in a second, once per frame
    EXPECT_NEAR(-21.0f, At().m_z, 0.05f);
    EXPECT_NEAR(0.02f, At().m_y, 0.01f);
  }
  // Back to enabled: the wall holds again.
  proxy->SetCollisionState(CharacterProxy::CS_ENABLED);
  proxy->SetPosition(ZwV3d{0, 0.02f, -15});
  Run(ZwV3d{0, 0, -4}, 120);
  EXPECT_GT(At().m_z, -19.5f);
}

TEST_F(ProxyOnTheYard, RaycastModeFollowsTheGroundAndTheKerb) {
  Make(-5, 0.02f, 5);
  Run(ZwV3d{0, 0, 0}, 5);
  proxy->SetUseRaycastCharacter(true, nullptr, false);
  EXPECT_NE(0u, proxy->m_flags & CharacterProxy::kFlagRaycast);
  Run(ZwV3d{0, 0, 2}, 30);
  EXPECT_NEAR(6.0f, At().m_z, 0.1f);
  EXPECT_TRUE(proxy->m_siSupportingSurfaceInfo.m_isSupported);
  EXPECT_EQ(0u, proxy->m_flags & CharacterProxy::kFlagModeSwitched);
  proxy->SetUseRaycastCharacter(false, nullptr, false);
  EXPECT_EQ(0u, proxy->m_flags & CharacterProxy::kFlagRaycast);
}

// In ray-cast mode the support ray reads the tree mesh's triangles near it
// in the body's own space: the triangle's material, the height of a raised
// and turned platform, and a steep one's normal turned into the world.
TEST_F(ProxyOnTheYard, TheSupportRayReadsTreeTrianglesInTheirBodysSpace) {
  Make(5, 0.02f, 5);
  proxy->SetUseRaycastCharacter(true, nullptr, false);
  Run(ZwV3d{0, 0, 0}, 3);
  EXPECT_EQ(2, proxy->m_supportingKZMaterialType) << "concrete east of x = 0";
  proxy->SetPosition(ZwV3d{-5, At().m_y, 5});
  Run(ZwV3d{0, 0, 0}, 3);
  EXPECT_EQ(1, proxy->m_supportingKZMaterialType) << "asphalt west";

  // A 4 m square of two triangles under a tree, placed by its body.
  const auto platform = [&](const hkVector4& at, const hkVector4& axis, float angle) {
    const hkVector4 v[4] = {{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}};
    const hkSimpleMeshShape::Triangle t[2] = {{0, 2, 1}, {0, 3, 2}};
    auto* mesh = new hkSimpleMeshShape(v, 4, t, 2);
    auto* tree = new hkMoppBvTreeShape(mesh);
    mesh->removeReference();
    hkRigidBodyCinfo info;
    info.m_shape = tree;
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_position = at;
    info.m_rotation.setAxisAngle(axis, angle);
    auto* body = new hkRigidBody(info);
    tree->removeReference();
    body->getCollidableRw()->setCollisionFilterInfo(CalcFilterInfo(LAYER_WORLD, 0, 0));
    manager->mp_World->addEntity(body);
    body->removeReference();
    bodies.push_back(body);
  };
  platform(hkVector4(-40, 0.5f, -40), hkVector4(0, 1, 0), 0.7f);
  proxy->SetPosition(ZwV3d{-40.5f, 0.52f, -40.5f});
  Run(ZwV3d{0, 0, 0}, 3);
  EXPECT_NEAR(0.5f, At().m_y, 0.05f) << "on the raised platform";
  EXPECT_TRUE(proxy->m_siSupportingSurfaceInfo.m_isSupported);

  // Tilted 70 degrees about x: its normal in the world is too steep to walk.
  platform(hkVector4(40, 0.6f, 40), hkVector4(1, 0, 0), 1.2217305f);
  proxy->SetPosition(ZwV3d{40, 0.62f, 40});
  const hkVector4 before = At();
  Run(ZwV3d{1, 0, 0}, 3);
  EXPECT_NEAR(before.m_x, At().m_x, 1e-4f) << "too steep: the character does not move";
}

TEST_F(ProxyOnTheYard, MovesTestedWithoutMoving) {
  // Held just clear of the ground's shell (its mesh radius 0.05 plus the
  // keep distance), so that no penetration pushes it up during the test.
  Make(0, 0.04f, -15);
  const hkVector4 before = At();
  ZwV3d reached{};
  struct Case {
    const char* name;
    ZwV3d target;
    CharacterProxy::TryMoveResult want;
  };
  const Case cases[] = {
      {"in place", ZwV3d{before.m_x, before.m_y, before.m_z}, CharacterProxy::TRYMOVE_RESULT_SUCCESS},
      {"open ground", ZwV3d{before.m_x + 1, before.m_y, before.m_z + 1}, CharacterProxy::TRYMOVE_RESULT_SUCCESS},
      {"into the wall", ZwV3d{before.m_x, before.m_y, -25}, CharacterProxy::TRYMOVE_RESULT_STUCK},
      {"along and into the wall", ZwV3d{before.m_x + 8, before.m_y, -22},
       CharacterProxy::TRYMOVE_RESULT_PARTIALLY_BLOCKED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZwV3d target = c.target;
    EXPECT_EQ(c.want, proxy->TryMove(&target, &reached, -1.0f));
    EXPECT_FLOAT_EQ(before.m_x, At().m_x);
    EXPECT_FLOAT_EQ(before.m_z, At().m_z);
    EXPECT_GE(reached.z, -19.75f);
  }
  EXPECT_TRUE(proxy->CanReach(ZwV3d{5, 0, -10}));
  EXPECT_FALSE(proxy->CanReach(ZwV3d{0, 0, -25}));
  EXPECT_TRUE(proxy->CanReach(ZwV3d{0, 0, -25}, 0u));  // no layer meets it
  // From inside the wall.
  EXPECT_FALSE(proxy->ProxyCast(ZwV3d{0, 1, -20}, ZwV3d{0, 1, -20.1f}));
  EXPECT_FLOAT_EQ(before.m_z, At().m_z);
}

TEST_F(ProxyOnTheYard, ASlopeWithNoGroundBelowTheRayIsALedge) {
  // A 30 degree slab high above the yard.
  hkBoxShape* shape = new hkBoxShape(hkVector4(3, 0.5f, 3));
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_position.set(60, 50, 60);
  info.m_rotation.setAxisAngle(hkVector4(0, 0, 1), 30.0f * 3.14159265f / 180.0f);
  info.m_motionType = hkMotion::MOTION_FIXED;
  info.m_collisionFilterInfo = CalcFilterInfo(LAYER_WORLD, 0, 0);
  hkRigidBody* slab = new hkRigidBody(info);
  shape->removeReference();
  manager->mp_World->addEntity(slab);
  struct Case {
    float rayLength;
    bool ledge;
  };
  // The foot of the capsule stands a few centimetres above the slope: a
  // ray of 1 cm finds nothing, one of 50 cm finds the slope.
  for (const Case& c : {Case{0.01f, true}, Case{0.5f, false}}) {
    SCOPED_TRACE(c.rayLength);
    Make(60, 50.6f, 60);
    proxy->EnableLedgeDetection(1, c.rayLength, 1);
    Run(ZwV3d{0, 0, 0}, 30);
    ASSERT_TRUE(proxy->m_siSupportingSurfaceInfo.m_isSupported);
    EXPECT_NEAR(std::cos(30.0f * 3.14159265f / 180.0f), proxy->m_siSupportingSurfaceInfo.m_surfaceNormal.m_y, 0.01f);
    EXPECT_EQ(c.ledge, (proxy->m_flags & CharacterProxy::kFlagOverLedge) != 0);
    if (c.ledge) {
      EXPECT_NEAR(-4.0f, proxy->m_vGravity.m_y, 1e-4f);
    }
  }
  proxy.reset();
  manager->mp_World->removeEntity(slab);
  slab->removeReference();
}

// With automatic switching, a ray-cast character goes to full mode while a
// body that can move overlaps it and back when the last one has gone; fixed
// bodies, a character that chose full mode, or switching off change nothing.
TEST_F(ProxyOnTheYard, AutomaticModeSwitchingFollowsMovingBodies) {
  auto box = [&](float x, hkMotion::MotionType motion) {
    hkBoxShape* shape = new hkBoxShape(hkVector4(0.2f, 0.2f, 0.2f));
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position.set(x, 1.0f, 5.0f);
    info.m_motionType = motion;
    DetailedFilterInfo objectFilter(LAYER_OBJECT, 0x66, 1u << LAYER_WORLD | 1u << LAYER_NPC | 1u << LAYER_OBJECT,
                                    0xFFFFFFFFu, nullptr, 0);
    info.m_collisionFilterInfo = AsFilterInfo(&objectFilter);
    if (motion != hkMotion::MOTION_FIXED) {
      EXPECT_EQ(HK_SUCCESS, hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, 5.0f, info));
    }
    hkRigidBody* body = new hkRigidBody(info);
    shape->removeReference();
    return body;
  };
  struct Case {
    const char* name;
    bool autoSwitch;
    bool startRaycast;
    hkMotion::MotionType motion;
    bool fullWhileClose;
    bool raycastAfter;
  };
  const Case cases[] = {
      {"moving body", true, true, hkMotion::MOTION_DYNAMIC, true, true},
      {"keyframed body", true, true, hkMotion::MOTION_KEYFRAMED, true, true},
      {"fixed body", true, true, hkMotion::MOTION_FIXED, false, true},
      {"switching off", false, true, hkMotion::MOTION_DYNAMIC, false, true},
      {"full mode chosen", true, false, hkMotion::MOTION_DYNAMIC, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CharacterProxy& p = Make(0, 0.04f, 5);
    if (c.autoSwitch) p.m_flags |= CharacterProxy::kFlagAutoRaycast;
    p.SetUseRaycastCharacter(c.startRaycast, nullptr, false);
    hkRigidBody* near = box(0.0f, c.motion);
    hkRigidBody* second = box(0.1f, c.motion);
    manager->mp_World->addEntity(near);
    manager->mp_World->addEntity(second);
    manager->mp_World->stepDeltaTime(kDt);
    EXPECT_EQ(c.fullWhileClose, (p.m_flags & CharacterProxy::kFlagRaycast) == 0);
    // One of two leaving keeps full mode; the last one leaving ends it.
    manager->mp_World->removeEntity(near);
    EXPECT_EQ(c.fullWhileClose, (p.m_flags & CharacterProxy::kFlagRaycast) == 0);
    manager->mp_World->removeEntity(second);
    EXPECT_EQ(c.raycastAfter, (p.m_flags & CharacterProxy::kFlagRaycast) != 0);
    near->removeReference();
    second->removeReference();
    proxy.reset();
  }
}

TEST_F(ProxyOnTheYard, PushesAThrownItemButNotACrate) {
  for (int thrown = 0; thrown < 2; ++thrown) {
    SCOPED_TRACE(thrown);
    hkBoxShape* shape = new hkBoxShape(hkVector4(0.25f, 0.25f, 0.25f));
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position.set(2.0f, 0.3f, 5.0f);
    info.m_motionType = hkMotion::MOTION_DYNAMIC;
    // Objects meet the ground's triangles through their material mask.
    DetailedFilterInfo objectFilter(LAYER_OBJECT, 0x66, 1u << LAYER_WORLD | 1u << LAYER_NPC | 1u << LAYER_OBJECT,
                                    0xFFFFFFFFu, nullptr, 0);
    info.m_collisionFilterInfo = AsFilterInfo(&objectFilter);
    ASSERT_EQ(HK_SUCCESS, hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, 5.0f, info));
    hkRigidBody* item = new hkRigidBody(info);
    shape->removeReference();
    if (thrown == 1) item->addProperty(kPropertyThrownItem, hkPropertyValue(hkUint64(1)));
    manager->mp_World->addEntity(item);
    for (int i = 0; i < 60; ++i) manager->mp_World->stepDeltaTime(kDt);  // it settles
    const float start = item->getPosition().m_x;
    Make(0, 0.04f, 5);
    ASSERT_NEAR(0.25f + 0.05f, item->getPosition().m_y, 0.05f);
    for (int i = 0; i < 90; ++i) {
      Run(ZwV3d{2, 0, 0}, 1);
      manager->mp_World->stepDeltaTime(kDt);
    }
    if (thrown == 1) {
      EXPECT_GT(item->getPosition().m_x, start + 0.2f);
      EXPECT_GT(At().m_x, 1.5f);
    } else {
      EXPECT_NEAR(start, item->getPosition().m_x, 0.02f);
      EXPECT_LT(At().m_x, start - 0.25f);  // held back by it
    }
    proxy.reset();
    manager->mp_World->removeEntity(item);
    item->removeReference();
  }
}

}  // namespace

// Characters of one crowd, each walking with its own velocity; their word
// meets the NPC layer, as the characters' does.
class CrowdOnTheYard : public ProxyOnTheYard {
 protected:
  void TearDown() override {
    crowd.clear();
    ProxyOnTheYard::TearDown();
  }
  void Add(float x, float z) {
    crowd.push_back(std::make_unique<CharacterProxy>());
    ZwMatrixTag m = Matrix(x, 0.02f, z);
    EXPECT_TRUE(crowd.back()->Init(nullptr, 1.8f, 1.0f, 0.35f, 0.35f, m, AsFilterInfo(&crowdFilter)));
  }
  // A character whose word names a group of its own, as each sentient's
  // names its id: characters of one group pass through one another.
  void AddOwnGroup(float x, float z) {
    crowd.push_back(std::make_unique<CharacterProxy>());
    filters.push_back(std::make_unique<DetailedFilterInfo>(LAYER_NPC, 0x100 + static_cast<unsigned>(filters.size()),
                                                           1u << LAYER_WORLD | 1u << LAYER_OBJECT | 1u << LAYER_NPC,
                                                           0xFFFFFFFFu, nullptr, 0));
    ZwMatrixTag m = Matrix(x, 0.02f, z);
    EXPECT_TRUE(crowd.back()->Init(nullptr, 1.8f, 1.0f, 0.35f, 0.35f, m, AsFilterInfo(filters.back().get())));
  }
  template <class Velocity>
  void Walk(int frames, Velocity velocity) {
    for (int f = 0; f < frames; ++f) {
      for (std::size_t i = 0; i < crowd.size(); ++i) {
        crowd[i]->m_vLinearVelocity = velocity(i);
        crowd[i]->Update(kDt);
      }
      TULM::Time::g_simTimeElapsedMSec += 17;
    }
  }
  hkVector4 At(std::size_t i) const { return crowd[i]->m_pCharacterProxy->getPosition(); }

  DetailedFilterInfo crowdFilter{LAYER_NPC, 0x56, 1u << LAYER_WORLD | 1u << LAYER_OBJECT | 1u << LAYER_NPC,
                                 0xFFFFFFFFu, nullptr, 0};
  std::vector<std::unique_ptr<DetailedFilterInfo>> filters;
  std::vector<std::unique_ptr<CharacterProxy>> crowd;
};

// A crowd of 48 starting at one spot, their phantoms inside one another
// (the worst case for the proxies' contacts), walking off each its own
// way: every step ends, and each stands on the ground at a position that
// is a number, well on its way along its own direction.
TEST_F(CrowdOnTheYard, ACrowdStartingInOneSpotWalksApart) {
  constexpr int kCrowd = 48;
  constexpr int kFrames = 120;
  for (int i = 0; i < kCrowd; ++i) Add(0.0f, 5.0f);
  const auto outwards = [](std::size_t i) {
    const float a = 6.2831853f * static_cast<float>(i) / kCrowd;
    return ZwV3d{1.5f * std::cos(a), 0, 1.5f * std::sin(a)};
  };
  Walk(kFrames, outwards);
  for (std::size_t i = 0; i < crowd.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(std::isfinite(At(i).m_x) && std::isfinite(At(i).m_y) && std::isfinite(At(i).m_z));
    EXPECT_NEAR(0.0f, At(i).m_y, 0.1f);
    EXPECT_TRUE(crowd[i]->m_siSupportingSurfaceInfo.m_isSupported);
    // Alone it would go 3 m.
    const ZwV3d v = outwards(i);
    const float along = (v.x * At(i).m_x + v.z * (At(i).m_z - 5.0f)) / 1.5f;
    EXPECT_GT(along, 1.0f);
  }
}

// Two characters walking at each other through a doorway a metre wide
// (two walls with a gap): their phantoms meet in the door and push each
// other. Every step ends; each stays a number on the ground, out of the
// walls, on its own side of the other and apart from it.
TEST_F(CrowdOnTheYard, TwoCharactersPushingEachOtherInADoorway) {
  hkBoxShape* wall = new hkBoxShape(hkVector4(2.25f, 1.0f, 0.2f));
  std::vector<hkRigidBody*> walls;
  for (float x : {-2.75f, 2.75f}) {
    hkRigidBodyCinfo info;
    info.m_shape = wall;
    info.m_position.set(x, 1.0f, 5.0f);
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_collisionFilterInfo = CalcFilterInfo(LAYER_WORLD, 0, 0);
    walls.push_back(new hkRigidBody(info));
    manager->mp_World->addEntity(walls.back());
  }
  wall->removeReference();
  AddOwnGroup(0.05f, 3.0f);
  AddOwnGroup(-0.05f, 7.0f);
  Walk(180, [](std::size_t i) { return ZwV3d{0, 0, i == 0 ? 1.5f : -1.5f}; });
  for (std::size_t i = 0; i < crowd.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(std::isfinite(At(i).m_x) && std::isfinite(At(i).m_y) && std::isfinite(At(i).m_z));
    EXPECT_NEAR(0.0f, At(i).m_y, 0.1f);
    // Level with a wall, a character is within the gap.
    if (std::fabs(At(i).m_z - 5.0f) < 0.2f + 0.35f) {
      EXPECT_LT(std::fabs(At(i).m_x), 0.5f - 0.35f + 0.05f);
    }
  }
  EXPECT_LT(At(0).m_z, At(1).m_z) << "neither walked through the other";
  const float dx = At(0).m_x - At(1).m_x, dz = At(0).m_z - At(1).m_z;
  EXPECT_GT(std::sqrt(dx * dx + dz * dz), 2.0f * 0.35f - 0.05f) << "their capsules do not sink into each other";
  crowd.clear();
  for (hkRigidBody* w : walls) {
    manager->mp_World->removeEntity(w);
    w->removeReference();
  }
}

// Characters set down in the air, alone or two 0.4 m apart (their
// capsules inside each other): each falls to the ground, whether it stands
// still or walks, and the pair ends apart.
TEST_F(CrowdOnTheYard, CharactersSetDownInTheAirFallToTheGround) {
  struct Case {
    const char* name;
    std::vector<float> zs;
    ZwV3d velocity;
  };
  const Case cases[] = {
      {"one alone", {5.0f}, ZwV3d{0, 0, 0}},
      {"two overlapping, standing", {5.0f, 5.4f}, ZwV3d{0, 0, 0}},
      {"two overlapping, walking along the contact", {5.0f, 5.4f}, ZwV3d{1.0f, 0, 0}},
      {"two overlapping, walking into each other", {5.0f, 5.4f}, ZwV3d{0, 0, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    crowd.clear();
    filters.clear();
    for (float z : c.zs) {
      AddOwnGroup(0.0f, z);
      crowd.back()->SetPosition(ZwV3d{0.0f, 2.3f, z});
    }
    std::vector<float> heights(crowd.size(), 0.0f);
    Walk(1, [&](std::size_t i) { return i == 0 ? c.velocity : ZwV3d{0, 0, 0}; });
    for (std::size_t i = 0; i < crowd.size(); ++i) heights[i] = At(i).m_y;
    Walk(10, [&](std::size_t i) { return i == 0 ? c.velocity : ZwV3d{0, 0, 0}; });
    for (std::size_t i = 0; i < crowd.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_LT(At(i).m_y, heights[i] - 0.05f) << "falling after ten frames";
    }
    Walk(110, [&](std::size_t i) { return i == 0 ? c.velocity : ZwV3d{0, 0, 0}; });
    for (std::size_t i = 0; i < crowd.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(std::isfinite(At(i).m_x) && std::isfinite(At(i).m_y) && std::isfinite(At(i).m_z));
      EXPECT_NEAR(0.0f, At(i).m_y, 0.1f);
      EXPECT_TRUE(crowd[i]->m_siSupportingSurfaceInfo.m_isSupported);
    }
    if (crowd.size() == 2) {
      const float dx = At(0).m_x - At(1).m_x, dz = At(0).m_z - At(1).m_z;
      EXPECT_GT(std::sqrt(dx * dx + dz * dz), 0.4f) << "no closer than they were set down";
    }
  }
}

// A character standing still on the roof of a car that drives off: the
// roof's velocity comes to the proxy through its support, so it rides
// along on the roof instead of being left behind or falling through.
TEST_F(ProxyOnTheYard, ACharacterStandingOnAMovingCarRidesAlong) {
  hkBoxShape* shape = new hkBoxShape(hkVector4(2.0f, 0.7f, 1.0f));
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_position.set(0.0f, 0.7f, 5.0f);
  info.m_motionType = hkMotion::MOTION_KEYFRAMED;
  DetailedFilterInfo carFilter(LAYER_VEHICLE_BODY, 0x67, 1u << LAYER_WORLD | 1u << LAYER_NPC, 0xFFFFFFFFu, nullptr, 0);
  info.m_collisionFilterInfo = AsFilterInfo(&carFilter);
  hkRigidBody* car = new hkRigidBody(info);
  shape->removeReference();
  manager->mp_World->addEntity(car);
  // The characters' word meets cars.
  DetailedFilterInfo riderFilter(LAYER_NPC, 0x55, 1u << LAYER_WORLD | 1u << LAYER_VEHICLE_BODY, 0xFFFFFFFFu, nullptr, 0);
  proxy = std::make_unique<CharacterProxy>();
  ZwMatrixTag m = Matrix(0.0f, 1.42f, 5.0f);
  EXPECT_TRUE(proxy->Init(nullptr, 1.8f, 1.0f, 0.35f, 0.35f, m, AsFilterInfo(&riderFilter)));
  Run(ZwV3d{0, 0, 0}, 10);
  EXPECT_TRUE(proxy->m_siSupportingSurfaceInfo.m_isSupported);
  EXPECT_NEAR(1.4f, At().m_y, 0.05f);
  // Driven as the game drives a keyframed body: 1.5 m/s along x.
  for (int i = 0; i < 60; ++i) {
    hkVector4 next = car->getPosition();
    next.m_x += 1.5f * kDt;
    hkQuaternion turn;
    car->getRotation(turn);
    hkKeyFrameUtility::applyHardKeyFrame(next, turn, 1.0f / kDt, car);
    manager->mp_World->stepDeltaTime(kDt);
    Run(ZwV3d{0, 0, 0}, 1);
  }
  const hkVector4& roof = car->getPosition();
  EXPECT_NEAR(1.5f, roof.m_x, 0.05f);
  EXPECT_NEAR(roof.m_x, At().m_x, 0.1f) << "carried with the roof";
  EXPECT_NEAR(1.4f, At().m_y, 0.05f);
  EXPECT_TRUE(proxy->m_siSupportingSurfaceInfo.m_isSupported);
  proxy.reset();
  manager->mp_World->removeEntity(car);
  car->removeReference();
}
