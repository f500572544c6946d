// The player on foot through his machine tree: the stick's dead zone, the
// turn thresholds standing and crouched, the logarithmic ease over the
// transition time (and its guards), sprint fatigue and the ambient idle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "framework/core/math_helpers.h"
#include "modules/player/player_state_machines.h"
#include "player_test_support.h"
#include "support/channel_reports.h"

namespace playertest {
namespace {

using TULM::Modules::PlayerGroundMovement;
using TULM::Modules::PlayerGroundSM;

class PlayerGround : public PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    reports = std::make_unique<qmtest::ChannelReports>(TULM::Modules::PlayerReportChannel());
  }
  void TearDown() override {
    reports.reset();
    PlayerWorld::TearDown();
  }
  Player* Started() {
    Player* p = MakePlayer();
    p->m_MinRotDegPerSec = 90.0f;
    p->m_MaxRotDegPerSec = 360.0f;
    p->m_MinRotDegPerSecCrouch = 90.0f;
    p->m_MaxRotDegPerSecCrouch = 90.0f;
    p->m_RotSpeedMult = 1.0f;
    for (int i = 0; i < 3; ++i) Frame(*p);
    return p;
  }
  static PlayerGroundSM* Ground(Player& p) {
    return static_cast<PlayerGroundSM*>(p.m_smTree.FindStateMachine(PlayerGroundSM::kStateMachineID));
  }
  int Count(const char* text) const {
    int n = 0;
    for (std::size_t at = reports->text.find(text); at != std::string::npos; at = reports->text.find(text, at + 1)) ++n;
    return n;
  }
  // The stick (x, y) whose heading lies `degrees` from straight ahead,
  // found by asking the player how he reads it.
  void StickAt(Player& p, float degrees, float magnitude, std::uint16_t buttons = 0) {
    for (int step = 0; step < 360; ++step) {
      const float a = static_cast<float>(step) * 0.017453292f;
      Pad(buttons, magnitude * std::sin(a), magnitude * std::cos(a));
      const float heading = p.GetStickHeading(TULM::Modules::ControllerManager::STICK_LEFT, true) * 57.29578f;
      if (std::fabs(TULM::LimitAngleDeg(heading - degrees)) < 1.0f) return;
    }
    ADD_FAILURE() << "no stick position reads " << degrees;
  }

  std::unique_ptr<qmtest::ChannelReports> reports;
};

TEST_F(PlayerGround, InsideTheDeadZoneNothingMovesOrTurns) {
  Player* p = Started();
  ASSERT_NE(nullptr, Ground(*p));
  const float heading = p->GetPlayerHeading();
  Pad(0, 0.1f, 0.1f);
  Frame(*p);
  Frame(*p);
  EXPECT_FLOAT_EQ(0.0f, Ground(*p)->m_GroundMovement.m_SpeedFraction);
  EXPECT_FLOAT_EQ(0.0f, Ground(*p)->m_GroundMovement.m_TurnAmount);
  EXPECT_FLOAT_EQ(heading, p->GetPlayerHeading());
  EXPECT_EQ(1u, Ground(*p)->GetCurrentStateIndex());  // idle
}

TEST_F(PlayerGround, StandingTurnsOnTheSpotBeyondNinetyCrouchedBeyondTen) {
  Player* p = Started();
  const float heading = p->GetPlayerHeading();
  StickAt(*p, 120.0f, 1.0f);
  Frame(*p);
  Frame(*p);
  EXPECT_EQ(4u, Ground(*p)->GetCurrentStateIndex());  // turn
  EXPECT_NE(0u, Ground(*p)->m_GroundMovement.m_flags.mFlags & PlayerGroundMovement::kTurnOnTheSpot);
  EXPECT_FLOAT_EQ(heading, p->GetPlayerHeading());  // standing, the clip turns him
  EXPECT_FLOAT_EQ(1.0f, Ground(*p)->m_GroundMovement.m_TurnAmount);
  // Within 90 degrees the turn is made moving, limited per frame.
  StickAt(*p, 60.0f, 1.0f);
  Frame(*p);
  EXPECT_EQ(0u, Ground(*p)->m_GroundMovement.m_flags.mFlags & PlayerGroundMovement::kTurnOnTheSpot);
  const float turned = TULM::LimitAngleDeg(p->GetPlayerHeading() - heading);
  EXPECT_GT(turned, 0.0f);
  EXPECT_LE(turned, 90.0f * kStepSeconds + 0.01f);

  // Crouched, 20 degrees is past the limit: a turn on the spot that rotates.
  Player* q = Started();
  q->SetBehaviorFlag(1, true);
  const float start = q->GetPlayerHeading();
  StickAt(*q, 20.0f, 1.0f);
  Frame(*q);
  EXPECT_NE(0u, Ground(*q)->m_GroundMovement.m_flags.mFlags & PlayerGroundMovement::kTurnOnTheSpot);
  EXPECT_NEAR(90.0f * kStepSeconds, TULM::LimitAngleDeg(q->GetPlayerHeading() - start), 0.01f);
}

TEST_F(PlayerGround, TheSpeedEasesInLogarithmicallyOverTheTransitionTime) {
  Player* p = Started();
  p->m_TransitionTime = 330.0f;
  StickAt(*p, 0.0f, 1.0f);
  for (int frame = 1; frame <= 4; ++frame) {
    Frame(*p);
    EXPECT_EQ(frame * 33, Ground(*p)->m_CurrentTransitionTime) << frame;
    const float t = static_cast<float>(Ground(*p)->m_CurrentTransitionTime) / 330.0f;
    EXPECT_FLOAT_EQ(std::log10(1.0f + 9.0f * t), Ground(*p)->m_Average) << frame;
    EXPECT_FLOAT_EQ(Ground(*p)->m_Average, p->m_WQTVariables.m_WalkRunMoveStickSpeed);
  }
  for (int i = 0; i < 20; ++i) Frame(*p);
  EXPECT_EQ(330, Ground(*p)->m_CurrentTransitionTime);
  EXPECT_FLOAT_EQ(1.0f, Ground(*p)->m_Average);
  EXPECT_EQ(2u, Ground(*p)->GetCurrentStateIndex());  // walk_run
  // Let go: the slow-down brings it under 0.15 and back to idle.
  p->m_SlowdownPercentage = 1.0f;
  Pad(0);
  for (int i = 0; i < 12; ++i) Frame(*p);
  EXPECT_EQ(0, Ground(*p)->m_CurrentTransitionTime);
  EXPECT_EQ(1u, Ground(*p)->GetCurrentStateIndex());
}

TEST_F(PlayerGround, ZeroTransitionTimeAndNegativeSlowDownStayInRange) {
  Player* p = Started();
  p->m_TransitionTime = 0.0f;
  StickAt(*p, 0.0f, 1.0f);
  Frame(*p);
  EXPECT_FLOAT_EQ(1.0f, Ground(*p)->m_Average);
  EXPECT_FALSE(std::isnan(p->m_WQTVariables.m_WalkRunMoveStickSpeed));
  p->m_TransitionTime = 500.0f;
  for (int i = 0; i < 20; ++i) Frame(*p);
  ASSERT_EQ(500, Ground(*p)->m_CurrentTransitionTime);
  p->m_SlowdownPercentage = -3.0f;
  Pad(0);
  Frame(*p);
  EXPECT_EQ(500, Ground(*p)->m_CurrentTransitionTime);
  p->m_SlowdownPercentage = 3.0e9f;
  Frame(*p);
  EXPECT_EQ(0, Ground(*p)->m_CurrentTransitionTime);
}

TEST_F(PlayerGround, SprintingTiresTheBreathingGetsLouderAndFatigueEndsIt) {
  Player* p = Started();
  p->m_playerSettings.m_SprintTime = 0.3f;
  p->m_LogicalInfo.m_ExcludeTime[TULM::Modules::PlayerLogicalInfo::kExclusionFatigue] = 1.0f;
  StickAt(*p, 0.0f, 1.0f);
  for (int i = 0; i < 3; ++i) Frame(*p);
  ASSERT_EQ(2u, Ground(*p)->GetCurrentStateIndex());
  bool sprinted = false;
  for (int i = 0; i < 30 && !p->GetBehaviorFlag(45); ++i) {
    StickAt(*p, 0.0f, 1.0f, i % 4 == 0 ? W::kPadB : 0);  // a tap every few frames
    Frame(*p);
    sprinted = sprinted || Ground(*p)->GetCurrentStateIndex() == 3;
    if (Ground(*p)->GetCurrentStateIndex() == 3) {
      EXPECT_TRUE(p->GetBehaviorFlag(53));
    }
  }
  EXPECT_TRUE(sprinted);
  EXPECT_EQ(1, Count("fatigued"));
  EXPECT_EQ(1, Count("fatigue breathing starts"));
  EXPECT_GT(p->GetFatigueSoundVolume(), 0.2f);
  StickAt(*p, 0.0f, 1.0f, W::kPadB);
  Frame(*p);
  Frame(*p);
  EXPECT_NE(3u, Ground(*p)->GetCurrentStateIndex());
  EXPECT_FALSE(p->GetBehaviorFlag(53));
  EXPECT_FALSE(p->IsFatigueAudioPlaying());
  // While fatigued a tap does not sprint again.
  for (int i = 0; i < 5; ++i) {
    StickAt(*p, 0.0f, 1.0f, i % 2 == 0 ? W::kPadB : 0);
    Frame(*p);
    EXPECT_NE(3u, Ground(*p)->GetCurrentStateIndex());
  }
}

TEST_F(PlayerGround, TheAmbientIdleFollowsTheThresholdThenTheRepeat) {
  Player* p = Started();
  p->m_ambientIdleThreshold = 0.2f;
  p->m_ambientIdleRepeatThreshold = 5.0f;
  // Re-enter idle so that its threshold is read.
  StickAt(*p, 0.0f, 1.0f);
  Frame(*p);
  Pad(0);
  for (int i = 0; i < 5 && Ground(*p)->GetCurrentStateIndex() != 1; ++i) Frame(*p);
  ASSERT_EQ(1u, Ground(*p)->GetCurrentStateIndex());
  EXPECT_FLOAT_EQ(0.2f, Ground(*p)->m_idleThreshold);
  for (int i = 0; i < 12; ++i) Frame(*p);
  EXPECT_GE(Count("ambient idle"), 1);
  EXPECT_FLOAT_EQ(5.0f, Ground(*p)->m_idleThreshold);
}

}  // namespace
}  // namespace playertest
