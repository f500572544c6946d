// The track machine walks and turns its owner over its time by the proxy's
// velocity and small turns; the approach machine aims behind its target, or
// beside it when the target faces the character.
#include "modules/npc/state_machines/track_to_position_sm.h"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/core/math_helpers.h"
#include "gunfight_support.h"

namespace {

using namespace TULM::Modules;
using TULM::kPi;

// Checks how a goal position and direction become movement. The set-up call turns the offset and
// the signed angle into a speed and a turn rate over the given time, and each Step applies a share
// of both until the position part and the turning part are done, each on its own. Tests that step
// run the machine in the NPC's tree through Tracker(), while those that only check the set-up's
// arithmetic build it on the stack, with or without an owner.
class Track : public gunfighttest::GunfightWorld {
 protected:
  void SetUp() override {
    GunfightWorld::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ApproachTargetStateMachine::BuildApproachTargetStateTable());
  }
  TrackToPositionAndDirectionSM* Tracker() {
    return Start<TrackToPositionAndDirectionSM>(TrackToPositionAndDirectionSM::kTableName);
  }
  ZwV3d Velocity() { return npc->GetCharacterProxy().m_vLinearVelocity; }
  // Zero along +z and +pi/2 along +x, the same sense as the sign of m_rotTrackTotal.
  float Heading() {
    const ZwMatrix* m = npc->GetMatrix();
    return std::atan2(m->at.x, m->at.z);
  }
};

TEST_F(Track, ATimeOfZeroPlacesAndTurnsWithinOneUpdate) {
  TrackToPositionAndDirectionSM* t = Tracker();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->m_pSentient, npc);
  t->SetupTrackToPositionAndDirection(ZwV3d{2.0f, 0.0f, 1.0f}, ZwV3d{1.0f, 0.0f, 0.0f}, 0, 0.0f, false, true);
  // A time of 0 gives no rate to divide by, so both speeds stay 0 and the first update covers
  // everything.
  EXPECT_EQ(t->m_trackSpeed, 0.0f);
  EXPECT_EQ(t->m_rotTrackSpeed, 0.0f);
  Step(0.1f);
  EXPECT_TRUE(t->m_trackDone);
  // The whole offset in one step of 0.1 s (delta / dt).
  EXPECT_NEAR(Velocity().x, 20.0f, 1e-3f);
  // An offset of 2 and 1 over 0.1 s gives velocities of 20 and 10.
  EXPECT_NEAR(Velocity().z, 10.0f, 1e-3f);
  EXPECT_NEAR(Heading(), kPi / 2.0f, 1e-4f) << "turned at once";
}

TEST_F(Track, AnOwnerAlreadyThereOnlyTurnsAndThenEnds) {
  TrackToPositionAndDirectionSM* t = Tracker();
  ASSERT_NE(t, nullptr);
  t->SetupTrackToPositionAndDirection(npc->GetPosition(), ZwV3d{-1.0f, 0.0f, 0.0f}, 0, 0.4f, false, true);
  EXPECT_NEAR(t->m_rotTrackTotal, -kPi / 2.0f, 1e-5f);
  // A quarter turn to the negative side spread over 0.4 s, so each step of 0.1 s turns pi/8.
  EXPECT_NEAR(t->m_rotTrackSpeed, -kPi / 2.0f / 0.4f, 1e-4f);
  Step(0.1f);
  EXPECT_TRUE(t->m_trackDone) << "the position part ends on the first update";
  EXPECT_FALSE(t->m_rotTrackDone);
  EXPECT_NEAR(Heading(), -kPi / 8.0f, 1e-4f) << "a quarter of the turn";
  // Three more steps cover the rest of the turn; the machine leaves the tree once both parts are
  // done.
  for (int i = 0; i < 10 && Root() != nullptr; ++i) Step(0.1f);
  EXPECT_EQ(Root(), nullptr) << "ended once facing";
  EXPECT_NEAR(Heading(), -kPi / 2.0f, 1e-4f) << "never past the total";
}

TEST_F(Track, ATimeRunOutJumpsTheRestInTheLastStep) {
  TrackToPositionAndDirectionSM* t = Tracker();
  ASSERT_NE(t, nullptr);
  t->SetupTrackToPositionAndDirection(ZwV3d{0.0f, 0.0f, 4.0f}, ZwV3d{0.0f, 0.0f, 1.0f}, 0, 0.2f, false, true);
  // 4 m in 0.2 s.
  EXPECT_NEAR(t->m_trackSpeed, 20.0f, 1e-4f);
  // Held where it is (as if blocked), the time runs out.
  const ZwV3d start = npc->GetPosition();
  // Putting the NPC back after each step keeps the remaining offset at 4 while the time goes on
  // running.
  auto held = [&] {
    Step(0.12f);
    npc->SetPosition(start);
  };
  held();
  EXPECT_FALSE(t->m_trackDone);
  EXPECT_NEAR(Velocity().z, 20.0f, 1e-3f);
  held();
  held();
  EXPECT_FALSE(t->m_trackDone) << "up to 0.1 s over time it still walks";
  // Three steps of 0.12 s out of 0.2 s leave -0.16. The third step began at -0.04, still within
  // the 0.1 s allowance, so it walked normally; the fourth begins at -0.16 and is the last.
  EXPECT_NEAR(t->m_trackTimeLeft, -0.16f, 1e-4f);
  held();
  EXPECT_TRUE(t->m_trackDone);
  // The full 4 m is still left, so the velocity is 4 / 0.12, about 33.3, instead of the planned
  // 20.
  EXPECT_NEAR(Velocity().z, 4.0f / 0.12f, 1e-2f) << "the rest in one step";
}

TEST_F(Track, TheTurningSenseFollowsTheForceFlags) {
  // 0x10 forces a sense and 0x20 picks the positive one, so 0x20 matters only together with 0x10.
  // Forcing adds or takes a full turn when the sign is wrong: -90 + 360 = 270 degrees, which is
  // 1.5 pi.
  const struct {
    const char* name;
    ZwV3d dir;
    unsigned int flags;
    float total;
  } cases[] = {
      {"180 degrees as the normalising leaves it", {0, 0, -1}, 0, kPi},
      {"180 forced negative", {0, 0, -1}, 0x10, -kPi},
      {"180 forced positive", {0, 0, -1}, 0x30, kPi},
      {"-90 forced positive goes the long way", {-1, 0, 0}, 0x30, 1.5f * kPi},
      {"+90 forced negative goes the long way", {1, 0, 0}, 0x10, -1.5f * kPi},
      {"0x20 alone forces nothing", {-1, 0, 0}, 0x20, -0.5f * kPi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without an owner the turn is measured from +z.
    TrackToPositionAndDirectionSM t(0, nullptr);
    t.SetupTrackToPositionAndDirection(ZwV3d{0, 0, 0}, c.dir, c.flags, 1.0f, false, false);
    EXPECT_NEAR(t.m_rotTrackTotal, c.total, 1e-4f);
    // The time is 1 s, so the rate equals the total.
    EXPECT_NEAR(t.m_rotTrackSpeed, c.total, 1e-4f);
  }
  TrackToPositionAndDirectionSM t(0, nullptr);
  t.SetupTrackToPositionAndDirection(ZwV3d{0, 0, 0}, ZwV3d{1, 0, 0}, 0, 0.5f, false, false);
  t.ForceUndershoot(0.05f);
  EXPECT_NEAR(t.m_rotTrackTotal, kPi / 2.0f - 0.05f, 1e-5f);
  // The rate is worked out again from the shortened turn, so it still takes the same 0.5 s.
  EXPECT_NEAR(t.m_rotTrackSpeed, (kPi / 2.0f - 0.05f) / 0.5f, 1e-4f);
  t.ForceUndershoot(10.0f);
  // An undershoot larger than the turn stops at 0 and does not reverse it.
  EXPECT_EQ(t.m_rotTrackTotal, 0.0f);
}

TEST_F(Track, AHeightCorrectedGoalAboveIsMirroredAndUsesTheProxy) {
  npc->SetPosition(ZwV3d{0.0f, 1.0f, 0.0f});
  TrackToPositionAndDirectionSM t(0, nullptr);
  t.SetupTrackToHeightCorrectedPositionAndDirection(ZwV3d{0, 3, 0}, ZwV3d{0, 0, 1}, 0, 0.5f, false);
  EXPECT_EQ(t.m_trackPos.y, 3.0f) << "no owner: nothing to mirror about";
  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = npc;
  TrackToPositionAndDirectionSM owned(0, &params);
  owned.SetupTrackToHeightCorrectedPositionAndDirection(ZwV3d{0, 3, 0}, ZwV3d{0, 0, 1}, 0, 0.5f, false);
  // Mirrored about the owner's height: the goal is 2 above 1, so it becomes 1 - 2 = -1.
  EXPECT_FLOAT_EQ(owned.m_trackPos.y, -1.0f);
  // The caller passed no flags; the height-corrected set-up raises this bit itself.
  EXPECT_EQ(owned.m_TrackToPosAndDirFlags & TrackToPositionAndDirectionSM::kUseProxyVelocity, 1u);
}

TEST_F(Track, TheApproachGoesStraightBehindOrThroughTheSidePoint) {
  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = npc;
  ApproachTargetStateMachine a(0, &params);
  const ZwV3d target{0.0f, 0.0f, 10.0f};
  // Facing away from the character (along +z), within 22.5 degrees.
  a.UpdateApproachPos(target, ZwV3d{0.0f, 0.0f, 1.0f});
  // The NPC is at the origin and the target looks the same way as the NPC would walk, so the
  // approach point is the target's own position.
  EXPECT_NEAR(a.m_vApproachPos.z, 10.0f, 1e-5f);
  EXPECT_NEAR(a.m_vApproachPos.x, 0.0f, 1e-5f);
  // Facing the character: a point 12 m to its side.
  a.UpdateApproachPos(target, ZwV3d{0.0f, 0.0f, -1.0f});
  // Only the size is checked, since a target looking exactly at the character prefers neither
  // side.
  EXPECT_NEAR(std::fabs(a.m_vApproachPos.x), 12.0f, 1e-4f);
  EXPECT_NEAR(a.m_vApproachPos.z, 10.0f, 1e-4f);
  // Facing a little to one side: the point it faces away from.
  a.UpdateApproachPos(target, ZwV3d{0.6f, 0.0f, -0.8f});
  // The target leans towards +x, so the side point lies at -x, behind its view.
  EXPECT_NEAR(a.m_vApproachPos.x, -12.0f, 1e-4f);
  EXPECT_FALSE(a.CheckTransition(0, 0.0f, ApproachTargetStateMachine::kTestDone, nullptr)) << "never ends itself";
}

}  // namespace
