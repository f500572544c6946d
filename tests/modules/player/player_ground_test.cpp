// The player on foot through his machine tree: the stick's dead zone, the
// turn thresholds standing and crouched, the logarithmic ease over the
// transition time (and its guards), sprint fatigue and the ambient idle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../../animation/hooked_figure.h"
#include "animation/chr_cntl.h"
#include "framework/core/animated_entity.h"
#include "framework/core/math_helpers.h"
#include "modules/player/player_state_machines.h"
#include "player_test_support.h"
#include "support/channel_reports.h"

namespace playertest {
namespace {

using TULM::Modules::PlayerGroundMovement;
using TULM::Modules::PlayerGroundSM;
using TULM::StateMachineSys::StateMessageData;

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
  int Count(const char* text) const { return reports->Count(text); }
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
  EXPECT_LE(turned, 90.0f * TULM::Modules::Sentient::GetFrameTime() + 0.01f);

  // Crouched, 20 degrees is past the limit: a turn on the spot that rotates.
  Destroy(p);
  Player* q = Started();
  ASSERT_NE(nullptr, q);
  q->SetBehaviorFlag(1, true);
  const float start = q->GetPlayerHeading();
  StickAt(*q, 20.0f, 1.0f);
  Frame(*q);
  EXPECT_NE(0u, Ground(*q)->m_GroundMovement.m_flags.mFlags & PlayerGroundMovement::kTurnOnTheSpot);
  EXPECT_NEAR(90.0f * TULM::Modules::Sentient::GetFrameTime(), TULM::LimitAngleDeg(q->GetPlayerHeading() - start), 0.01f);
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
  // The ease stops once it is within 0.1 of the stick: at 264 ms of the
  // 330, log10(8.2).
  for (int i = 0; i < 20; ++i) Frame(*p);
  EXPECT_EQ(264, Ground(*p)->m_CurrentTransitionTime);
  EXPECT_FLOAT_EQ(std::log10(8.2f), Ground(*p)->m_Average);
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
  const int eased = Ground(*p)->m_CurrentTransitionTime;
  ASSERT_GT(eased, 0);
  ASSERT_LE(eased, 500);
  p->m_SlowdownPercentage = -3.0f;
  Pad(0);
  Frame(*p);
  EXPECT_EQ(eased, Ground(*p)->m_CurrentTransitionTime);
  p->m_SlowdownPercentage = 3.0e9f;
  Frame(*p);
  EXPECT_EQ(0, Ground(*p)->m_CurrentTransitionTime);
}

TEST_F(PlayerGround, TheSprintLastsWhileItsButtonIsHeldOrJustTappedNotWhileTheEnterEventHappens) {
  // The event that enters a sprint held on a button of its own.
  W::CecContents contents = W::PlayerControllerEventsWith(&W::SharedEventPattern);
  contents.events[3].sequence = {W::CecPattern{33, 33, 33, 33, 0, -1, W::kPadTwo, 0}};
  controls.reset();
  controls = std::make_unique<ControllerManager>(&alloc, ControllerManager::ControllerTuneVars{}, 128);
  Image image(W::WriteControllerEventConfig(contents));
  auto* held = TULM::Modules::ControllerEventConfig::Bind(image.Data(), image.size, nullptr);
  ASSERT_NE(held, nullptr);
  ASSERT_TRUE(controls->AddConfigResource(held));
  ASSERT_TRUE(controls->PushConfiguration(LockedPort(), "player", false));
  Player* p = Started();
  PlayerGroundSM& g = *Ground(*p);
  // A character with no clip: the current clip counts as done.
  static ChrCntl_ChrInfo_s character{};
  static const TULM::Framework::Animated::DataHooks hooks = {
      [](const TULM::Common::guid128_t*) -> ChrCntl_ChrInfo_s* { return &character; },
      [](ChrCntl_AnimViewInfo_s*) {},
      [](ChrCntl_AnimViewInfo_s*) {},
  };
  TULM::Framework::Animated::SetDataHooks(&hooks);
  ASSERT_TRUE(p->SetAnimationInfo(TULM::Common::guid128_t{1, 2, 3, 4}));
  ASSERT_TRUE(g.AnimDone());
  g.m_GroundMovement.m_SprintTapTime = 0.0f;
  TULM::Time::g_simTimeElapsedInSec = 30.0f;
  Pad(W::kPadTwo, 0.0f, 1.0f);
  ASSERT_TRUE(p->IsEventHappening(p->GetEventHash(3)));
  ASSERT_TRUE(g.IsStickRun());
  EXPECT_TRUE(g.ShouldExitSprint());
  // A tap of "sprint" keeps it for its window.
  Pad(W::kPadB, 0.0f, 1.0f);
  ASSERT_TRUE(p->IsEventJustTriggered(p->GetEventHash(2)));
  EXPECT_FALSE(g.ShouldExitSprint());
  p->RemoveAnimationInfo();
  TULM::Framework::Animated::SetDataHooks(nullptr);
  Destroy(p);
  controls.reset();  // before the configuration's image goes
}

TEST_F(PlayerGround, SprintingTiresTheBreathingGetsLouderAndFatigueBlocksIt) {
  Player* p = Started();
  PlayerGroundSM& g = *Ground(*p);
  p->m_playerSettings.m_SprintTime = 10.0f;
  p->m_LogicalInfo.m_ExcludeTime[TULM::Modules::PlayerLogicalInfo::kExclusionFatigue] = 4.0f;
  TULM::Time::g_simFrameTimeInSec = 1.0f;  // a second of sprint per step
  g.ProcessSprint();
  g.ProcessSprint();
  EXPECT_FALSE(p->IsFatigueAudioPlaying());  // 8 s remain: not yet
  g.ProcessSprint();
  EXPECT_TRUE(p->IsFatigueAudioPlaying());
  EXPECT_FLOAT_EQ(0.3f, p->GetFatigueSoundVolume());
  for (int i = 0; i < 7; ++i) g.ProcessSprint();
  EXPECT_FLOAT_EQ(1.0f, p->GetFatigueSoundVolume());  // 0 s remain
  EXPECT_EQ(0, Count("fatigued"));
  g.ProcessSprint();  // 11 s: past the sprint time
  g.ProcessSprint();
  EXPECT_EQ(1, Count("fatigued"));
  EXPECT_FLOAT_EQ(0.0f, p->m_LogicalInfo.m_FatigueSprintTime);
  EXPECT_FLOAT_EQ(4.0f, p->m_LogicalInfo.m_ExcludeTimer[TULM::Modules::PlayerLogicalInfo::kExclusionFatigue]);
  TULM::Time::g_simFrameTimeInSec = kStepSeconds;
  // The logical machine keeps the fatigue flag while the timer runs; it
  // blocks the sprint, and ends one.
  Frame(*p);
  EXPECT_TRUE(p->GetBehaviorFlag(45));
  Pad(W::kPadB);
  EXPECT_FALSE(g.CanEnterSprint());
  EXPECT_TRUE(g.ShouldExitSprint() || !g.AnimDone());
  // Leaving the sprint state stops the breathing and gives crouching back.
  const StateMessageData none{};
  g.HandleStateMessage(0, kStepSeconds, 0, 51, &none);
  EXPECT_TRUE(p->GetBehaviorFlag(53));
  EXPECT_EQ(0u, p->m_LogicalInfo.m_EnabledBehaviors & TULM::Modules::PlayerLogicalInfo::kBehaviorCrouch);
  g.HandleStateMessage(0, kStepSeconds, 0, 52, &none);
  EXPECT_FALSE(p->GetBehaviorFlag(53));
  EXPECT_FALSE(p->IsFatigueAudioPlaying());
  EXPECT_NE(0u, p->m_LogicalInfo.m_EnabledBehaviors & TULM::Modules::PlayerLogicalInfo::kBehaviorCrouch);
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
  for (int i = 0; i < 40; ++i) Frame(*p);
  EXPECT_GE(Count("ambient idle"), 1);
  EXPECT_FLOAT_EQ(5.0f, Ground(*p)->m_idleThreshold);
}

// With the street's figure the ambient idle is a clip that ends: once it
// has played, the idle time starts again from 0 and the plain idle comes
// back, until the repeat threshold brings the stretch round again.
class PlayerGroundWithTheFigure : public PlayerGround {
 protected:
  void SetUp() override {
    PlayerGround::SetUp();
    if (HasFatalFailure()) return;
    std::ifstream in(std::string(QUILLMOOR_SOURCE_DIR) + "/data/sample/streams/city/street/characters.anim");
    std::stringstream text;
    text << in.rdbuf();
    figure.Load(text.str(), 8);
  }
  void TearDown() override {
    for (Player* p : made) p->RemoveAnimationInfo();
    figure.Unload();
    PlayerGround::TearDown();
  }
  anim_test::HookedFigure figure;
};

TEST_F(PlayerGroundWithTheFigure, TheAmbientIdleEndsAndThePlainIdleComesBack) {
  Player* p = Started();
  ASSERT_TRUE(p->SetAnimationInfo(figure.desc.character.nameID));
  p->m_ambientIdleThreshold = 0.5f;
  p->m_ambientIdleRepeatThreshold = 0.4f;
  StickAt(*p, 0.0f, 1.0f);
  Frame(*p);
  Pad(0);
  for (int i = 0; i < 5 && Ground(*p)->GetCurrentStateIndex() != 1; ++i) Frame(*p);
  ASSERT_EQ(1u, Ground(*p)->GetCurrentStateIndex());
  // One update of the clip per frame; the stretch's 60 frames take 30. The
  // reports of each stretch of frames are counted on their own.
  const auto playFor = [&](int frames) {
    reports->text.clear();
    for (int i = 0; i < frames; ++i) {
      p->UpdateAnim(kStepSeconds, true);
      Frame(*p);
    }
  };
  playFor(40);  // the plain idle for its threshold, then the stretch
  EXPECT_EQ(1, Count("Player: ambient idle"));
  playFor(15);  // the stretch plays on
  EXPECT_EQ(0, Count("Player: idle\n"));
  playFor(15);  // it has ended: the plain idle, its time from 0
  EXPECT_EQ(1, Count("Player: idle\n"));
  EXPECT_EQ(0, Count("Player: ambient idle"));
  EXPECT_LT(Ground(*p)->m_idleTime, 0.4f);
  playFor(40);  // after the repeat threshold the stretch comes again
  EXPECT_EQ(1, Count("Player: ambient idle"));
}

}  // namespace
}  // namespace playertest
