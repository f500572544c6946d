// The NPCs' path sweep against fixed world boxes: a wall across the way
// blocks, a wall beside it or one on a layer not asked for does not, a
// walkable slope blocks only without the slope test, a steep one always, and
// a wall the sphere already overlaps where it starts blocks every way.
#include "modules/npc/state_machines/path_finding_cast.h"

#include <gtest/gtest.h>

#include "physics/havok_resource.h"
#include "../../../physics/prop_test_support.h"
#include "physics/collision_filter.h"

namespace {

using TULM::Modules::PathFindingCast;

constexpr unsigned int kPathLayers = 0x42102;
constexpr unsigned int kNPCMaterials = 0x00020001;

class PathSweep : public proptest::PropWorld {
 protected:
  // A fixed world box of half extents `half` at `at`, tilted about x.
  void Box(hkVector4 half, hkVector4 at, float tiltDegrees = 0.0f) {
    hkBoxShape* shape = new hkBoxShape(half);
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position = at;
    info.m_rotation.setAxisAngle(hkVector4(1, 0, 0), tiltDegrees * 3.14159265f / 180.0f);
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_collisionFilterInfo = TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_WORLD, 0, 0);
    hkRigidBody* body = new hkRigidBody(info);
    shape->removeReference();
    world->addEntity(body);
    body->removeReference();
  }
  bool Sweep(const ZwV3d& from, const ZwV3d& to) {
    return PathFindingCast(from, to, kPathLayers, kNPCMaterials, nullptr, 0, true);
  }
  bool Sweep(bool slopeTest, unsigned int layers = kPathLayers) {
    return PathFindingCast(ZwV3d{0, 0.1f, 0}, ZwV3d{0, 0.1f, 10}, layers, kNPCMaterials, nullptr, 0, slopeTest);
  }
};

TEST_F(PathSweep, NothingInTheWayIsClear) {
  EXPECT_FALSE(Sweep(true));
  EXPECT_FALSE(Sweep(false));
}

TEST_F(PathSweep, AWallAcrossTheWayBlocksOneBesideItDoesNot) {
  Box(hkVector4(0.2f, 2, 0.2f), hkVector4(0.8f, 1, 5));  // 0.6 m to the side: clear of the 0.39 m sphere
  EXPECT_FALSE(Sweep(true));
  Box(hkVector4(2, 2, 0.2f), hkVector4(0, 1, 5));
  EXPECT_TRUE(Sweep(true));
  EXPECT_TRUE(Sweep(false));
  EXPECT_FALSE(Sweep(true, 0u)) << "no layer asked for";
}

TEST_F(PathSweep, AWalkableSlopeBlocksOnlyWithoutTheSlopeTestASteepOneAlways) {
  // A ramp rising ahead at 20 degrees.
  Box(hkVector4(2, 0.1f, 3), hkVector4(0, 0, 6), -20.0f);
  EXPECT_FALSE(Sweep(true));
  EXPECT_TRUE(Sweep(false));
}

TEST_F(PathSweep, ASteepSlopeBlocksWithTheSlopeTest) {
  Box(hkVector4(2, 0.1f, 3), hkVector4(0, 0, 6), -70.0f);
  EXPECT_TRUE(Sweep(true));
}

// The sweep collects the start points with its hits: a probe that starts
// inside a wall (a kneeling NPC's 0.25 m proxy against it, under the probe's
// 0.39 m sphere) is blocked whichever way it goes, also straight away from
// the wall; 0.5 m from the wall it is free to go away and blocked towards it.
TEST_F(PathSweep, AWallTheProbeStartsInBlocksEveryWayOneNearByOnlyTowardsIt) {
  Box(hkVector4(2, 2, 0.2f), hkVector4(0, 1, -0.45f));  // face at z = -0.25
  struct Row {
    ZwV3d from, to;
    bool blocked;
    const char* what;
  };
  const Row rows[] = {
      {ZwV3d{0, 0.1f, 0}, ZwV3d{0, 0.1f, 3}, true, "away from a wall the sphere overlaps"},
      {ZwV3d{0, 0.1f, 0}, ZwV3d{3, 0.1f, 0}, true, "along it"},
      {ZwV3d{0, 0.1f, 0.25f}, ZwV3d{0, 0.1f, 3}, false, "away from it, clear of it"},
      {ZwV3d{0, 0.1f, 0.25f}, ZwV3d{0, 0.1f, -1}, true, "towards it, clear of it"},
  };
  for (const Row& r : rows) EXPECT_EQ(Sweep(r.from, r.to), r.blocked) << r.what;
}

}  // namespace
