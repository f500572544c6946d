// The pip on a locked target's pressure points: snapping by radius and
// priority, a gravity well that re-anchors without moving the aim, the box
// around the bones, clipping and pointer conversion inside it, the aim
// point on the bone, and the built-in configurations.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "modules/weapons/pip_targeting_parameters.h"
#include "modules/weapons/targeting_manager.h"
#include "../player/player_test_support.h"

namespace {

namespace M = TULM::Modules;
using M::TargetingInfo;
using M::TargetingManager;

// A target whose named bones stand where the test puts them.
class PipBoneTarget : public TULM::Framework::Entity {
 public:
  explicit PipBoneTarget(const PXD::CAttributePacket& packet) : Entity(packet, 0) {}
  bool GetBoneInfo(const char* name, TULM::Framework::BoneInfo& out) const override {
    const auto it = index.find(name);
    if (it == index.end()) return false;
    out.m_word = it->second;
    return true;
  }
  bool GetWorldBonePos(ZwV3d& out, TULM::Framework::BoneInfo bone) const override {
    const auto it = bones.find(bone.m_word);
    if (it == bones.end()) return false;
    out = it->second;
    return true;
  }
  void Put(const char* name, ZwV3d at) {
    const std::uint32_t id = static_cast<std::uint32_t>(index.size()) + 1;
    index[name] = id;
    bones[id] = at;
  }
  std::map<std::string, std::uint32_t> index;
  std::map<std::uint32_t, ZwV3d> bones;
};

class WeaponsPipAiming : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    quillmoor::writers::ChunkedPacketWriter w("PipBoneTarget");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1});
    target = std::make_unique<PipBoneTarget>(Bind(w.Finish()));
    // A person 5 m ahead, seen down +z: right is +x, up +y.
    target->Put("JO_eye_L", ZwV3d{0.05f, 1.7f, 5.0f});
    target->Put("JO_shoulder_L", ZwV3d{0.2f, 1.45f, 5.0f});
    target->Put("JO_shoulder_R", ZwV3d{-0.2f, 1.45f, 5.0f});
    target->Put("JO_knee_L", ZwV3d{0.1f, 0.5f, 5.0f});
    target->Put("JO_knee_R", ZwV3d{-0.1f, 0.5f, 5.0f});
    target->Put("JO_lumbar", ZwV3d{0.0f, 1.0f, 5.0f});
    target->Put("JO_pelvis", ZwV3d{0.0f, 0.9f, 5.0f});
    record = std::make_unique<M::RegisteredTarget>(target.get());
    record->SetPipConfig(static_cast<const M::PipConfigParameters*>(nullptr), 1);
    info.m_pTarget = target.get();
    info.m_pTargetInfo = record.get();
    TargetingManager::InitPip(info);
  }
  void TearDown() override {
    info.m_pTarget = nullptr;
    info.m_pTargetInfo = nullptr;
    record.reset();
    target.reset();
    PlayerWorld::TearDown();
  }
  // Aims at `at` (the pip moving, free to snap) and runs one pip tick.
  void AimAt(ZwV3d at) {
    info.m_targetPosition = at;
    info.m_pipFlags |= TargetingInfo::kPipMoved;
    TargetingManager::UpdatePip(info);
  }

  std::unique_ptr<PipBoneTarget> target;
  std::unique_ptr<M::RegisteredTarget> record;
  TargetingInfo info;
};

TEST_F(WeaponsPipAiming, ThePipSnapsToTheHighestPriorityPointWithinReach) {
  EXPECT_EQ(info.m_pipIndex, TargetingInfo::kNoPip);
  // 0.1 m below the left eye: it alone is within 0.12.
  AimAt(ZwV3d{0.05f, 1.6f, 5.0f});
  EXPECT_EQ(info.m_pipIndex, 0u);
  EXPECT_NE(info.m_pipFlags & TargetingInfo::kPipSnapped, 0u);
  EXPECT_EQ(info.m_pipFlags & TargetingInfo::kPipMoved, 0u);
  EXPECT_EQ(info.m_pipOffsetHorizontal, 0.0f);
  EXPECT_EQ(info.m_pipOffsetVertical, 0.0f);

  // The left shoulder (90) and the eye (100) both within 0.12: the eye.
  target->bones[target->index["JO_shoulder_L"]] = ZwV3d{0.1f, 1.62f, 5.0f};
  TargetingManager::InitPip(info);
  AimAt(ZwV3d{0.08f, 1.65f, 5.0f});
  EXPECT_EQ(info.m_pipIndex, 0u);

  // Depth along the view does not count.
  TargetingManager::InitPip(info);
  AimAt(ZwV3d{-0.1f, 0.5f, 2.0f});
  EXPECT_EQ(info.m_pipIndex, 4u) << "the right knee, 3 m nearer the eye";

  // Without the moving flag nothing snaps.
  TargetingManager::InitPip(info);
  info.m_targetPosition = ZwV3d{0.05f, 1.7f, 5.0f};
  TargetingManager::UpdatePip(info);
  EXPECT_EQ(info.m_pipIndex, TargetingInfo::kNoPip);
}

// Within a well but no snap radius, the pip anchors on the point with the
// offset that keeps the aim where it was.
TEST_F(WeaponsPipAiming, AGravityWellReanchorsWithoutMovingTheAim) {
  const ZwV3d aim{0.0f, 1.2f, 5.0f};
  info.m_targetBracketPosition = aim;
  AimAt(aim);
  ASSERT_EQ(info.m_pipIndex, 5u) << "the lumbar, 0.2 m below";
  EXPECT_EQ(info.m_pipFlags & TargetingInfo::kPipSnapped, 0u);
  EXPECT_FLOAT_EQ(info.m_pipOffsetHorizontal, 0.0f);
  EXPECT_FLOAT_EQ(info.m_pipOffsetVertical, 0.2f);
  // The aim point rebuilt on the new bone is the old one.
  info.SetTargetPosition(*record);
  EXPECT_NEAR(info.m_targetPosition.x, aim.x, 1e-6f);
  EXPECT_NEAR(info.m_targetPosition.y, 1.0f + 0.2f, 1e-6f);
  EXPECT_NEAR(info.m_targetBracketPosition.y, 1.0f, 1e-6f) << "the bracket stays on the bone";

  // Wells off: the box is measured instead.
  TargetingManager::InitPip(info);
  info.m_pipFlags = TargetingInfo::kPipPulled;
  AimAt(aim);
  EXPECT_EQ(info.m_pipIndex, TargetingInfo::kNoPip);
  EXPECT_NE(info.m_pipFlags & TargetingInfo::kPipBoxValid, 0u);
}

TEST_F(WeaponsPipAiming, TheBoxSpansTheBonesAndMarginsAndHoldsThePip) {
  info.m_targetBracketPosition = ZwV3d{0.0f, 1.0f, 5.0f};
  info.m_pipFlags = 0;
  TargetingManager::UpdatePip(info);
  ASSERT_NE(info.m_pipFlags & TargetingInfo::kPipBoxValid, 0u);
  EXPECT_FLOAT_EQ(info.m_pipBoxXMin, -(0.4f + 0.2f));
  EXPECT_FLOAT_EQ(info.m_pipBoxXMax, 0.4f + 0.2f);
  EXPECT_FLOAT_EQ(info.m_pipBoxYMin, (0.5f - 1.0f) - 0.4f);
  EXPECT_FLOAT_EQ(info.m_pipBoxYMax, 0.4f + (1.7f - 1.0f));

  info.MoveAndClipPip(5.0f, -5.0f);
  EXPECT_FLOAT_EQ(info.m_pipOffsetHorizontal, info.m_pipBoxXMax);
  EXPECT_FLOAT_EQ(info.m_pipOffsetVertical, info.m_pipBoxYMin);
  info.MoveAndClipPip(-0.1f, 0.1f);
  EXPECT_FLOAT_EQ(info.m_pipOffsetHorizontalPrev, info.m_pipBoxXMax);
  float x = 0.0f, y = 0.0f;
  info.GetPipPosition(x, y);
  EXPECT_FLOAT_EQ(x, info.m_pipOffsetHorizontal);
  EXPECT_FLOAT_EQ(y, info.m_pipOffsetVertical);

  for (const auto& [nx, ny, ex, ey] : {std::tuple{-1.0f, -1.0f, info.m_pipBoxXMin, info.m_pipBoxYMin},
                                       {1.0f, 1.0f, info.m_pipBoxXMax, info.m_pipBoxYMax},
                                       {0.0f, 0.0f, 0.0f, 0.5f * (info.m_pipBoxYMin + info.m_pipBoxYMax)}}) {
    info.ConvertNormalizedToPipPosition(nx, ny, x, y);
    EXPECT_NEAR(x, ex, 1e-6f) << nx;
    EXPECT_NEAR(y, ey, 1e-6f) << ny;
  }

  // Without bones the box is the margins alone; a new target empties it.
  target->index.clear();
  TargetingManager::UpdatePip(info);
  EXPECT_FLOAT_EQ(info.m_pipBoxXMin, -0.4f);
  EXPECT_FLOAT_EQ(info.m_pipBoxYMax, 0.4f);
  TargetingManager::InitPip(info);
  EXPECT_EQ(info.m_pipFlags, 0u);
  info.MoveAndClipPip(1.0f, 1.0f);
  EXPECT_EQ(info.m_pipOffsetHorizontal, 0.0f) << "an empty box holds the pip on its anchor";
}

// The tuning getters read the point the pip is on, else the initial point.
TEST_F(WeaponsPipAiming, ConfigurationsAndTheirTuning) {
  const M::PipConfigParameters* people = &M::gTargetingPipConfigParameters[1];
  EXPECT_EQ(record->pPipConfigParameters, people);
  EXPECT_EQ(people->numPips, 7u);
  EXPECT_STREQ(people->pressurePoints[6].boneName, "JO_pelvis");
  EXPECT_EQ(people->pressurePoints[5].postSnapTimeout, 1u);
  const M::PipConfigParameters& cars = M::gTargetingPipConfigParameters[2];
  EXPECT_EQ(cars.numPips, 6u);
  EXPECT_STREQ(cars.pressurePoints[1].boneName, "JO_door_RR");
  EXPECT_FLOAT_EQ(cars.horizontalMargin, 0.5f);
  EXPECT_FLOAT_EQ(cars.pressurePoints[3].moveSpeed, 2.0f);
  EXPECT_EQ(M::gTargetingPipConfigParameters[0].numPips, 0u);

  record->SetPipConfig(static_cast<const M::PipConfigParameters*>(nullptr), 99);
  EXPECT_EQ(record->pPipConfigParameters, &M::gTargetingPipConfigParameters[0]) << "out of range: none";
  M::PipTargetingParameters placed;
  placed.m_params.initialPressurePoint.moveSpeed = 3.0f;
  placed.m_params.pressurePoints[0].moveSpeed = 7.0f;
  placed.m_params.pressurePoints[0].flags = 1;
  record->SetPipConfig(&placed, 1);
  EXPECT_EQ(record->pPipConfigParameters, &placed.m_params);
  EXPECT_FLOAT_EQ(info.GetPipSpeed(), 3.0f) << "on no point: the initial point";
  EXPECT_FALSE(info.IsPipMovementPositional());
  info.m_pipIndex = 0;
  EXPECT_FLOAT_EQ(info.GetPipSpeed(), 7.0f);
  EXPECT_TRUE(info.IsPipMovementPositional());
  info.m_pipIndex = TargetingInfo::kNoPip;
}

}  // namespace
