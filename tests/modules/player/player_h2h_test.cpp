// The hand-to-hand machine: when a fight may start, how inputs queue blows,
// the contact timing that lets attacks follow one another, the charged
// attack, attack speeds, the walk into striking distance, and the guard
// machine spawned on its own.
#include "modules/player/combat/player_h2h_sm.h"

#include <gtest/gtest.h>

#include "modules/npc/designer_controls/f2f_pressure_settings.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../../support/channel_reports.h"
#include "animation/chr_cntl.h"
#include "framework/core/animated_entity.h"
#include "engine/core/matrix.h"
#include "engine/core/random.h"
#include "foundation/hash.h"
#include "gesture/tarvo_setup.h"
#include "modules/gameplaytracking/violence_tracking.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/track_to_position_sm.h"
#include "modules/player/combat/player_block_sm.h"
#include "player_test_support.h"

namespace playertest {
namespace {

using TULM::Modules::Item;
using TULM::Modules::NPC;
using TULM::Modules::PlayerBlockSM;
using TULM::Modules::PlayerH2HSM;
using TULM::Modules::Sentient;
using TULM::Modules::TrackToPositionAndDirectionSM;
using TULM::StateMachineSys::Context;
using TULM::StateMachineSys::StateMachineManager;
using TULM::StateMachineSys::StateMachineTree;
using TULM::StateMachineSys::TransitionData;
using TULM::Common::HashString_SDBM;

// A hand-to-hand machine whose inputs and animation come from the test: the
// events and gestures held, and a clip that plays out after `clipFrames`
// updates.
class ScriptedH2H : public PlayerH2HSM {
 public:
  using PlayerH2HSM::PlayerH2HSM;
  bool HandleStateMessage(Context context, float dt, std::uint32_t actorFlags, std::uint32_t messageId,
                          const TULM::StateMachineSys::StateMessageData* data) override {
    // The messages that start a clip.
    if ((messageId >= kMsgQuickA && messageId <= kMsgPowerFinish) ||
        (messageId >= kMsgQuickBAlt && messageId <= kMsgQuickCAltSmashTrans) ||
        (messageId >= kMsgJabLeft && messageId <= kMsgStompTrans))
      clipAge = 0;
    return PlayerH2HSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
  bool CheckTransition(Context context, float dt, std::uint32_t id, const TransitionData* data) override {
    if (id == kTestAnimDone) return AnimationDone();
    return PlayerH2HSM::CheckTransition(context, dt, id, data);
  }
  std::set<int> events;
  std::set<std::uint32_t> gestures;
  int clipAge = 0;
  int clipFrames = 3;

 protected:
  bool EventHappening(int index) const override { return events.count(index) != 0; }
  bool GestureTriggered(std::uint32_t hash) const override { return gestures.count(hash) != 0; }
  bool AnimationDone() const override { return clipAge >= clipFrames; }
};

// State indices of the hand-to-hand table.
enum : std::uint32_t {
  kValid = 0,
  kJabLeft = 1,
  kCrossLeft = 3,
  kUppercutRight = 6,
  kJabLeftTrans = 11,
  kQuickA = 21,
  kQuickATrans = 22,
  kQuickB = 23,
  kQuickBTrans = 24,
  kQuickC = 27,
  kPistolWhip = 34,
  kChargeStart = 38,
  kChargeHold = 39,
  kPowerHold = 40,
  kPowerFinish = 42,
  kTerminate = 44,
};

std::uint32_t G(const char* name) { return HashString_SDBM(name); }

class H2H : public PlayerWorld {
 protected:
  // The jab and quick-attack variants are drawn from the engine's generator.
  void RegisterPlugins() override {
    PlayerWorld::RegisterPlugins();
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(TrackToPositionAndDirectionSM::BuildStateMachine());
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    Frame(*player);
    reports = std::make_unique<qmtest::ChannelReports>(TULM::Modules::PlayerReportChannel());
  }
  void TearDown() override {
    reports.reset();
    End();
    npc.reset();
    PlayerWorld::TearDown();
  }

  // A character 1 m ahead of the player (who faces +z), facing him.
  NPC* Opponent(std::int8_t posture = 0, float distance = 1.0f) {
    W::ChunkedPacketWriter w("NPC");
    w.Section("CSystemCommands");
    w.Floats(1, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, distance, 1});
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    npc = std::make_unique<NPC>(packet);
    npc->HandleAttributes(packet);
    npc->m_posture = posture;
    return npc.get();
  }

  // The machine as the lower body starts it: made, told its target, then
  // entered.
  ScriptedH2H& Start(TULM::Framework::Entity* target) {
    player->m_EOITarget = target;
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = player;
    sm = new ScriptedH2H(StateMachineManager::GetStateTableIDFromName(PlayerH2HSM::kTableName), &params);
    sm->AcquireTarget();
    sm->InitializeH2H();
    tree.Insert(Ctx(), kStepSeconds, sm, nullptr, false);
    return *sm;
  }
  Context Ctx() const { return reinterpret_cast<Context>(player); }
  // Removes (and so deletes) the machine.
  void End() {
    tree.Clear();
    sm = nullptr;
  }
  // One update of the machine with the inputs held; the clip ages a frame.
  std::uint32_t Step() {
    TULM::Time::g_simTimeElapsedMSec += kFrameMs;
    TULM::Time::g_simTimeElapsedInSec = static_cast<float>(TULM::Time::g_simTimeElapsedMSec) / 1000.0f;
    playertest::StepMachinesAndProxy(tree, *player, kStepSeconds);
    // A machine that terminated has been deleted by its tree.
    if (tree.FindStateMachine(PlayerH2HSM::kStateMachineID) == nullptr) {
      sm = nullptr;
      return kTerminate;
    }
    ++sm->clipAge;
    return sm->GetCurrentStateIndex();
  }
  // The last clip the machine played ("" when none since the last call).
  std::string TakeClip() {
    const std::size_t at = reports->text.rfind("h2h clip 0x");
    std::string clip = at == std::string::npos ? "" : reports->text.substr(at + 9, 10);
    reports->text.clear();
    return clip;
  }
  static std::string Hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
  }
  std::unique_ptr<Item> Drawn(std::uint8_t combatAnimType, std::uint8_t category) {
    auto item = std::make_unique<Item>(Bind(W::ChunkedPacketWriter("Item").Finish()));
    item->m_combatAnimType = combatAnimType;
    item->m_itemCategory = category;
    player->m_pActiveItem = item.get();
    player->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
    return item;
  }

  Player* player = nullptr;
  std::unique_ptr<NPC> npc;
  StateMachineTree tree;
  ScriptedH2H* sm = nullptr;
  std::unique_ptr<qmtest::ChannelReports> reports;
};

// Attack inputs come from the controller; every event the tests press
// here needs the whole pad at once.
TEST_F(H2H, EngagingNeedsAnAttackATargetAndHandsOrAGunButtThatMayStrike) {
  constexpr std::uint8_t kFirearm = Item::kCategoryFirearm;
  struct Case {
    const char* name;
    bool attack;
    bool target;
    std::int8_t posture;
    int item;  // -1 none, else the drawn item's category
    float whipTuner;
    float distance;
    bool expected;
  };
  const Case cases[] = {
      {"no attack input", false, true, 0, -1, 0.0f, 1.0f, false},
      {"no target", true, false, 0, -1, 0.0f, 1.0f, false},
      {"bare hands", true, true, 0, -1, 0.0f, 1.0f, true},
      {"a melee weapon", true, true, 0, 0, 0.0f, 1.0f, true},
      {"a gun against a standing target", true, true, 0, kFirearm, 0.0f, 1.0f, false},
      {"a gun against a crawling target", true, true, 2, kFirearm, 0.0f, 1.0f, true},
      {"a gun against a crawling target out of reach", true, true, 3, kFirearm, 0.0f, 5.0f, false},
      {"a gun with the whip tuner at 1", true, true, 0, kFirearm, 1.0f, 1.0f, true},
      {"a gun with the whip tuner just below 1", true, true, 0, kFirearm, 0.99f, 1.0f, false},
      {"an item of category 6", true, true, 0, 6, 1.0f, 1.0f, false},
  };
  player->m_trackMaxDistance = 2.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NPC* target = c.target ? Opponent(c.posture, c.distance) : nullptr;
    std::unique_ptr<Item> item = c.item >= 0 ? Drawn(1, static_cast<std::uint8_t>(c.item)) : nullptr;
    if (!item) player->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, false);
    player->m_playerSettings.m_pistolWhipTuner = c.whipTuner;
    Pad(0);
    if (c.attack) Pad(0xFFFF);
    EXPECT_EQ(c.expected, PlayerH2HSM::EngageH2HValid(*player, target));
    player->m_pActiveItem = nullptr;
  }
}

TEST_F(H2H, AHeldComboInputQueuesOneBlowAndAFreshPressTheNext) {
  ScriptedH2H& h = Start(Opponent(1));
  h.events = {6};
  EXPECT_EQ(kQuickA, Step());
  EXPECT_EQ(0, h.currentH2HState);
  // The combo input held from here: it queues B once, which follows only
  // when A has played out.
  h.events = {9};
  EXPECT_EQ(kQuickA, Step());
  EXPECT_EQ(kQuickA, Step());
  EXPECT_EQ(kQuickB, Step());
  EXPECT_TRUE(player->GetBehaviorFlag(PlayerH2HSM::kBehaviorCombo));
  // Still held: nothing more is queued, so B falls into its recovery.
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_EQ(3, h.currentH2HState);
  EXPECT_FALSE(h.H2HAnimQueue[PlayerH2HSM::kQuickAttackA]);
  // Released for a frame and pressed again while B recovers: C.
  h.events = {};
  EXPECT_EQ(kQuickBTrans, Step());
  h.events = {9};
  EXPECT_EQ(kQuickC, Step());
}

TEST_F(H2H, TheSpeedOfRepeatedBlowsFallsToTheMinimumExceptWithGunsAndGroupFive) {
  ScriptedH2H& h = Start(Opponent());
  player->m_playerSettings.m_attackAnimationTuner = 1.0f;
  player->m_minAttackSpeedPercent = 0.5f;
  struct Case {
    int counter;
    int combatType;
    float expected;
  };
  const Case cases[] = {{1, 0, 1.0f}, {3, 0, 0.8f}, {7, 0, 0.5f}, {3, 1, 0.8f}, {7, 3, 1.0f}, {7, 4, 1.0f}};
  player->m_attackRecoveryPeriod[1] = 1.0e6f;
  for (const Case& c : cases) {
    player->m_attackCounter[1] = c.counter;
    h.SetAttackSpeed(0, 1, c.combatType);
    EXPECT_FLOAT_EQ(c.expected, h.m_currentAttackSpeed) << c.counter << " " << c.combatType;
  }
  // A recovery period that has run out starts the group over.
  player->m_attackRecoveryPeriod[1] = 1.0f;
  player->m_attackCounter[1] = 7;
  h.SetAttackSpeed(2000, 1, 0);
  EXPECT_EQ(0, player->m_attackCounter[1]);
  EXPECT_FLOAT_EQ(1.0f, h.m_currentAttackSpeed);
  // The gesture attacks count groups 0 to 2 but ask for the speed of
  // group 5, which nothing counts: always the tuner.
  player->m_attackRecoveryPeriod[5] = 1.0e6f;
  h.gestures = {G("Jab_Left")};
  for (int i = 0; i < 4; ++i) {
    h.clipAge = 10;
    Step();
    h.gestures = h.gestures.empty() ? std::set<std::uint32_t>{G("Jab_Left")} : std::set<std::uint32_t>{};
  }
  EXPECT_EQ(0, player->m_attackCounter[5]);
  EXPECT_FLOAT_EQ(1.0f, h.m_currentAttackSpeed);
}

TEST_F(H2H, TheFirstDirectionBlowOfAFightPlaysAtTheTunedSpeed) {
  // The enter message starts the jab's clip before the speed message runs;
  // the speed message then sets the tuned speed on that clip.
  // A character with no clips, so that the player has a playback speed.
  static ChrCntl_ChrInfo_s character{};
  static const TULM::Framework::Animated::DataHooks hooks = {
      [](const TULM::Common::guid128_t*) -> ChrCntl_ChrInfo_s* { return &character; },
      [](ChrCntl_AnimViewInfo_s*) {},
      [](ChrCntl_AnimViewInfo_s*) {},
  };
  TULM::Framework::Animated::SetDataHooks(&hooks);
  ASSERT_TRUE(player->SetAnimationInfo(TULM::Common::guid128_t{1, 2, 3, 4}));
  struct Restore {
    Player* p;
    ~Restore() {
      p->RemoveAnimationInfo();
      TULM::Framework::Animated::SetDataHooks(nullptr);
    }
  } restore{player};
  ScriptedH2H& h = Start(Opponent());
  player->m_playerSettings.m_attackAnimationTuner = 1.25f;
  player->SetAnimSpeed(0.5f);
  ASSERT_FLOAT_EQ(0.5f, player->GetAnimSpeed());
  h.gestures = {G("Jab_Left")};
  EXPECT_EQ(kJabLeft, Step());
  EXPECT_NE(std::string::npos, reports->text.find("speed 0.00\nPlayer: h2h clip speed 1.25\n")) << reports->text;
  EXPECT_FLOAT_EQ(1.25f, h.m_currentAttackSpeed);
  EXPECT_FLOAT_EQ(1.25f, player->GetAnimSpeed());
  // A quick attack works its speed out before its clip: no second setting.
  reports->text.clear();
  h.gestures.clear();
  h.clipAge = 10;
  Step();
  EXPECT_EQ(std::string::npos, reports->text.find("clip speed")) << reports->text;
}

TEST_F(H2H, AJabLandsBeforeAnotherFamilyMayCutInAndItsOwnFamilyWaitsForContactToEnd) {
  ScriptedH2H& h = Start(Opponent());
  h.clipFrames = 20;
  h.gestures = {G("Jab_Left")};
  EXPECT_EQ(kJabLeft, Step());
  EXPECT_EQ(PlayerH2HSM::kJabLeft, h.currentH2HState);
  const std::string jab = TakeClip();
  EXPECT_TRUE(jab == Hex(0x9F0A8902) || jab == Hex(0x9F0A8903) || jab == Hex(0x9F0A8904)) << jab;
  // Its own family never waits for a hit; another one does.
  EXPECT_TRUE(h.HasContactTimeBegun(PlayerH2HSM::kTestJabLeft));
  EXPECT_TRUE(h.HasContactTimeBegun(PlayerH2HSM::kTestCrossLeft));
  PlayerH2HSM::setDamageDelt(true);
  EXPECT_FALSE(h.HasContactTimeBegun(PlayerH2HSM::kTestCrossLeft));
  PlayerH2HSM::setDamageDelt(false);

  // A cross waits for the jab to land.
  h.gestures = {G("Cross_Left")};
  EXPECT_EQ(kJabLeft, Step());
  EXPECT_EQ(kJabLeft, Step());
  PlayerH2HSM::setDamageDelt(true);
  EXPECT_EQ(kCrossLeft, Step());
  EXPECT_FALSE(PlayerH2HSM::HasDamageDelt());  // every message clears it
  // A second cross waits until the first has played out, landed or not.
  h.gestures = {};
  Step();
  h.gestures = {G("Cross_Left")};
  PlayerH2HSM::setDamageDelt(true);
  EXPECT_EQ(kCrossLeft, Step());
  h.clipAge = h.clipFrames;
  reports->text.clear();
  EXPECT_EQ(kCrossLeft, Step());
  EXPECT_NE("", TakeClip());  // started again
  EXPECT_EQ(1, h.clipAge);
}

TEST_F(H2H, AnUnarmedJabAgainstACrawlingTargetIsTakenButPlaysNothing) {
  ScriptedH2H& h = Start(Opponent(2));
  h.gestures = {G("Jab_Left")};
  EXPECT_EQ(kJabLeft, Step());
  EXPECT_EQ(-1, h.currentH2HState);
  EXPECT_EQ("", TakeClip());
}

TEST_F(H2H, APistolWhipStrikesWithRowZeroAndMarksTheTarget) {
  std::unique_ptr<Item> pistol = Drawn(1, Item::kCategoryFirearm);
  NPC* target = Opponent(0);
  ScriptedH2H& h = Start(target);
  h.gestures = {G("Pistol_Whip")};
  EXPECT_EQ(kPistolWhip, Step());
  EXPECT_EQ(Hex(0xD311A803), TakeClip());
  EXPECT_NE(0u, target->m_flags2 & PlayerH2HSM::kNPCFlagPistolWhip);
  EXPECT_EQ(TULM::Modules::TUTORIALMSGTYPE_MELEE_ATTACK_ANY, player->m_lastTutorialMsgType);
}

TEST_F(H2H, ATwoHandedWeaponsClavicleRightIsTheRightUppercut) {
  std::unique_ptr<Item> bat = Drawn(4, 0);
  ScriptedH2H& h = Start(Opponent(0));
  h.gestures = {G("Clavicle_Right")};
  EXPECT_EQ(kUppercutRight, Step());
  EXPECT_EQ(20, h.currentH2HState);
  EXPECT_EQ(Hex(PlayerH2HSM::AttackClip(20, 0, 2)), TakeClip());
  EXPECT_NE(0u, PlayerH2HSM::AttackClip(20, 0, 2));
}

TEST_F(H2H, AChangeOfTargetPostureStartsEveryAttackGroupOver) {
  NPC* target = Opponent(0);
  ScriptedH2H& h = Start(target);
  for (int& c : player->m_attackCounter) c = 4;
  h.HandleStateMessage(Ctx(), kStepSeconds, 0, PlayerH2HSM::kMsgKeepLastState, nullptr);
  EXPECT_EQ(4, player->m_attackCounter[2]);
  target->m_posture = 1;
  h.HandleStateMessage(Ctx(), kStepSeconds, 0, PlayerH2HSM::kMsgKeepLastState, nullptr);
  for (int c : player->m_attackCounter) EXPECT_EQ(0, c);
  EXPECT_EQ(1, h.m_lastFrameTargetPosture);
}

TEST_F(H2H, TheChargeTurnsIntoThePowerBlowOnTimeAndAnEarlyReleaseEndsTheFight) {
  player->m_playerSettings.m_punchChargeTimeNeededForSpecialAttack = 0.1f;
  ScriptedH2H& h = Start(Opponent(0));
  h.events = {10, 11};
  EXPECT_EQ(kChargeStart, Step());
  EXPECT_EQ(Hex(PlayerH2HSM::AttackClip(12, 0, 0)), TakeClip());
  h.clipAge = h.clipFrames;
  EXPECT_EQ(kChargeHold, Step());
  EXPECT_TRUE(player->TestPlayerFlag(13));
  // 0.033 s a frame: the fourth update of the hold passes 0.1 s.
  std::uint32_t state = kChargeHold;
  int frames = 0;
  while (state == kChargeHold && frames < 10) {
    state = Step();
    ++frames;
  }
  EXPECT_EQ(kPowerHold, state);
  EXPECT_EQ(4, frames);
  EXPECT_EQ(Hex(PlayerH2HSM::kClipPowerHold), TakeClip());
  h.events = {10, 11, 13};
  EXPECT_EQ(kPowerFinish, Step());
  EXPECT_EQ(Hex(PlayerH2HSM::kClipPowerFinish), TakeClip());
  EXPECT_FALSE(player->TestPlayerFlag(13));
  EXPECT_TRUE(player->GetBehaviorFlag(PlayerH2HSM::kBehaviorChargedAttack));
  EXPECT_EQ(1, player->m_attackCounter[4]);
  EXPECT_EQ(11, player->m_consequtiveAttackType);

  // Again, let go before the charge is full: the hold ends the fight.
  End();
  player->m_playerSettings.m_punchChargeTimeNeededForSpecialAttack = 10.0f;
  ScriptedH2H& again = Start(npc.get());
  again.events = {10, 11};
  Step();
  again.clipAge = again.clipFrames;
  EXPECT_EQ(kChargeHold, Step());
  again.events = {};
  EXPECT_EQ(kTerminate, Step());
  EXPECT_FALSE(player->TestPlayerFlag(13));
}

// Charging presses an NPC target by its face-to-face tuning: the fist's
// amount each update; a two-handed weapon's only while the first exclusion
// timer has run out, else nothing.
TEST_F(H2H, TheChargePressesAnNPCTargetByItsTuning) {
  player->m_playerSettings.m_punchChargeTimeNeededForSpecialAttack = 10.0f;
  NPC* target = Opponent(0);
  TULM::Modules::F2FPressureSettings settings(Bind(W::ChunkedPacketWriter("F2FPressureSettings").Finish()));
  settings.m_F2FPressureUnarmedAttackChargeOverTime = 0.25f;
  settings.m_F2FPressure2HMeleeAttackChargeOverTime = 0.5f;
  ScriptedH2H& h = Start(target);
  h.events = {10, 11};
  Step();
  h.clipAge = h.clipFrames;
  EXPECT_EQ(kChargeHold, Step());
  Step();
  EXPECT_TRUE(target->m_pressureChanges.empty()) << "no tuning, no pressure";
  target->m_pF2FPressureSettings = &settings;
  Step();
  Step();
  EXPECT_EQ((std::vector<float>{0.25f, 0.25f}), target->m_pressureChanges);
  End();

  target->m_pressureChanges.clear();
  std::unique_ptr<Item> pipe = Drawn(4, Item::kCategoryMelee);
  player->m_LogicalInfo.m_ExcludeTimer[0] = 1.0f;
  ScriptedH2H& armed = Start(target);
  armed.events = {10, 11};
  Step();
  armed.clipAge = armed.clipFrames;
  ASSERT_EQ(kChargeHold, Step());
  Step();
  player->m_LogicalInfo.m_ExcludeTimer[0] = 0.0f;
  Step();
  EXPECT_EQ((std::vector<float>{0.0f, 0.5f}), target->m_pressureChanges);
  End();
  player->m_pActiveItem = nullptr;
}

TEST_F(H2H, WithoutAnInputOrATargetTheFightEndsAtOnce) {
  Start(Opponent(0));
  EXPECT_EQ(kTerminate, Step());
  ScriptedH2H& alone = Start(nullptr);
  EXPECT_EQ(nullptr, alone.m_currentTarget.Get());
  alone.events = {6};
  EXPECT_EQ(kTerminate, Step());
}

TEST_F(H2H, LosingTheTargetEndsTheFightFromAnAttack) {
  ScriptedH2H& h = Start(Opponent(0));
  h.clipFrames = 20;
  h.gestures = {G("Jab_Left")};
  EXPECT_EQ(kJabLeft, Step());
  npc.reset();
  EXPECT_EQ(kTerminate, Step());
}

TEST_F(H2H, TheMachineTakesOverTheBodyAndGivesItBack) {
  player->m_UpperBodyInfo.m_EnabledBehaviors = 0x3FF;
  player->m_LogicalInfo.m_EnabledBehaviors = 0xFF;
  player->SetPlayerFlag(13, true);
  player->SetBehaviorFlag(PlayerH2HSM::kBehaviorQuickAttack, true);
  Start(Opponent(0));
  EXPECT_EQ(0x3E0u, player->m_UpperBodyInfo.m_EnabledBehaviors);
  EXPECT_EQ(0xFBu, player->m_LogicalInfo.m_EnabledBehaviors);
  EXPECT_FALSE(player->GetBehaviorFlag(PlayerH2HSM::kBehaviorQuickAttack));
  sm->events = {6};
  Step();
  EXPECT_TRUE(player->GetBehaviorFlag(PlayerH2HSM::kBehaviorQuickAttack));
  End();
  EXPECT_EQ(0x3FFu, player->m_UpperBodyInfo.m_EnabledBehaviors);
  EXPECT_EQ(0xFFu, player->m_LogicalInfo.m_EnabledBehaviors);
  EXPECT_FALSE(player->GetBehaviorFlag(PlayerH2HSM::kBehaviorQuickAttack));
  EXPECT_FALSE(player->TestPlayerFlag(13));
}

TEST_F(H2H, TheWalkIntoStrikingDistanceKeepsItsOffsetByWeaponAndPosture) {
  player->m_trackOffsetNear = 0.5f;
  player->m_trackOffsetMid = 1.0f;
  player->m_trackOffsetFar = 2.0f;
  struct Case {
    const char* name;
    bool armed;
    std::int8_t posture;
    ZwV3d destination;
    ZwV3d facing;
  };
  // The target at z = 1 faces the player (-z); its right vector is -x.
  const Case cases[] = {
      {"unarmed, standing", false, 0, {0.0f, 0.0f, 0.5f}, {0.0f, 0.0f, 1.0f}},
      {"unarmed, kneeling", false, 1, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
      {"armed, standing", true, 0, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
      {"armed, kneeling", true, 1, {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}},
      // Crawling: along the right vector, which does not face the player.
      {"unarmed, crawling", false, 2, {0.5f, 0.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Item> item = c.armed ? Drawn(3, 0) : nullptr;
    if (!c.armed) player->m_pActiveItem = nullptr;
    ScriptedH2H& h = Start(Opponent(c.posture));
    TrackToPositionAndDirectionSM track(0);
    h.InitializeChild(track);
    EXPECT_NEAR(c.destination.x, track.m_trackPos.x, 1e-5f);
    EXPECT_NEAR(c.destination.z, track.m_trackPos.z, 1e-5f);
    // Without an owner the heading is 0: the turn is the facing's heading.
    EXPECT_NEAR(std::atan2(c.facing.x, c.facing.z), track.m_rotTrackTotal, 1e-5f);
    EXPECT_EQ(12u, track.m_flags);
    End();
    player->m_pActiveItem = nullptr;
  }
}

// In range, ahead and on the same ground, an attack first walks the player
// to his striking distance; out of range he strikes from where he stands.
TEST_F(H2H, AnAttackInRangeWalksThePlayerToStrikingDistance) {
  player->m_trackMaxDistance = 2.0f;
  player->m_trackMaxAngle = 3.0f;
  player->m_trackOffsetNear = 0.5f;
  struct Case {
    float distance;
    float expectedZ;
  };
  for (const Case c : {Case{1.5f, 1.0f}, Case{3.0f, 0.0f}}) {
    player->SetPosition(ZwV3d{0.0f, 0.0f, 0.0f});
    ScriptedH2H& h = Start(Opponent(0, c.distance));
    h.clipFrames = 20;
    h.gestures = {G("Jab_Left")};
    EXPECT_EQ(kJabLeft, Step());
    Step();
    EXPECT_NEAR(c.expectedZ, player->GetPosition().z, 1e-4f) << c.distance;
    End();
  }
}

TEST_F(H2H, TheLowerBodyHandsItsHandToHandChildTheTarget) {
  NPC* target = Opponent(1);
  player->m_EOITarget = target;
  auto* lower = static_cast<TULM::Modules::PlayerLowerBodySM*>(
      player->m_smTree.FindStateMachine(TULM::Modules::PlayerLowerBodySM::kStateMachineID));
  ASSERT_NE(lower, nullptr);
  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = player;
  PlayerH2HSM child(StateMachineManager::GetStateTableIDFromName(PlayerH2HSM::kTableName), &params);
  lower->InitializeChild(child);
  EXPECT_EQ(target, child.m_currentTarget.Get());
  EXPECT_EQ(target, child.m_currentTargetBackup.Get());
  EXPECT_EQ(1, child.m_lastFrameTargetPosture);
  EXPECT_NE(0, child.m_h2hFlags & PlayerH2HSM::kFlagTargetIsSentient);
  for (bool keep : child.H2HKeepCheckingAttackEvents) EXPECT_TRUE(keep);
}

// The transitions of a few states of the table, in order: {target state,
// test}.
TEST_F(H2H, TheStatesOfferTheirTransitionsInTableOrder) {
  const TULM::StateMachineSys::StateTable* table =
      smManager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(PlayerH2HSM::kTableName));
  ASSERT_NE(table, nullptr);
  const auto transitions = [table](std::uint32_t state) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const TULM::StateMachineSys::Transition* const* t = table->m_pStateArr[state]->m_transArr; *t != nullptr; ++t)
      out.emplace_back((*t)->m_nextStateIdx, (*t)->m_transID);
    return out;
  };
  using V = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  // Overhand_Smash: neither the right uppercut nor itself.
  EXPECT_EQ((V{{44, 15}, {1, 38}, {2, 39}, {3, 40}, {4, 41}, {5, 42}, {8, 45}, {9, 46}, {10, 47}, {17, 7}, {17, 30}}),
            transitions(7));
  // Kick: neither the one-handed smash nor itself.
  EXPECT_EQ((V{{44, 15}, {1, 38}, {2, 39}, {3, 40}, {4, 41}, {5, 42}, {6, 43}, {7, 44}, {10, 47}, {19, 7}, {19, 30}}),
            transitions(9));
  // Overhand_Smash_Trans: no kick or stomp, then the charge and the ends.
  EXPECT_EQ((V{{44, 15}, {1, 38}, {2, 39}, {3, 40}, {4, 41}, {5, 42}, {6, 43}, {7, 44}, {8, 45}, {38, 24}, {44, 10},
               {44, 7}, {44, 30}}),
            transitions(17));
  EXPECT_EQ((V{{43, 29}, {23, 19}, {27, 18}, {23, 17}, {38, 24}, {22, 7}, {22, 30}}), transitions(21));
  EXPECT_EQ((V{{40, 28}, {41, 27}, {21, 16}, {23, 17}, {27, 18}, {44, 26}, {44, 30}, {44, 15}}), transitions(39));
  EXPECT_EQ((V{{34, 35}, {44, 4}}), transitions(33));
  // The unreachable states keep their places: BlockStun and Terminate last.
  EXPECT_EQ((V{{44, 4}}), transitions(43));
  EXPECT_TRUE(transitions(44).empty());
}

TEST_F(H2H, TheAttackTableKeepsItsShape) {
  // Row 0 and row 15 are the character set's; crawling rows 0 to 14 share
  // one clip; posture 4 repeats 1 and 3 repeats 2; gaps stay 0.
  EXPECT_EQ(0x70CCD1DCu, PlayerH2HSM::AttackClip(0, 0, 0));
  EXPECT_EQ(0u, PlayerH2HSM::AttackClip(0, 0, 1));
  EXPECT_EQ(0xF5FCA13Cu, PlayerH2HSM::AttackClip(0, 4, 4));
  EXPECT_EQ(0x00670180u, PlayerH2HSM::AttackClip(0, 3, 1));
  EXPECT_EQ(0u, PlayerH2HSM::AttackClip(15, 0, 0));
  EXPECT_EQ(0xDE42F8D4u, PlayerH2HSM::AttackClip(15, 1, 2));
  for (int row = 2; row <= 14; ++row) {
    EXPECT_NE(0u, PlayerH2HSM::AttackClip(row, 2, 3)) << row;
    EXPECT_EQ(PlayerH2HSM::AttackClip(row, 2, 0), PlayerH2HSM::AttackClip(row, 3, 4)) << row;
    EXPECT_EQ(0u, PlayerH2HSM::AttackClip(row, 0, 1)) << row;
  }
  for (int row : {23, 24, 33, 34}) {
    EXPECT_EQ(0u, PlayerH2HSM::AttackClip(row, 0, 0)) << row;
    EXPECT_NE(0u, PlayerH2HSM::AttackClip(row, 2, 2)) << row;
    EXPECT_NE(PlayerH2HSM::AttackClip(row, 2, 0), PlayerH2HSM::AttackClip(row, 2, 2)) << row;
  }
  for (int row : {16, 22, 26, 32}) {
    EXPECT_EQ(0u, PlayerH2HSM::AttackClip(row, 0, 0)) << row;
    EXPECT_NE(0u, PlayerH2HSM::AttackClip(row, 1, 2)) << row;
  }
  EXPECT_EQ(PlayerH2HSM::AttackClip(19, 1, 0), PlayerH2HSM::AttackClip(19, 4, 0));
  EXPECT_NE(PlayerH2HSM::AttackClip(19, 0, 0), PlayerH2HSM::AttackClip(19, 1, 0));
  EXPECT_EQ(0u, PlayerH2HSM::AttackClip(35, 0, 0));
  EXPECT_EQ(0u, PlayerH2HSM::AttackClip(0, 5, 0));
  EXPECT_FALSE(PlayerH2HSM::ComboValid(4, 0));
  EXPECT_TRUE(PlayerH2HSM::ComboValid(2, 4));
  EXPECT_FALSE(PlayerH2HSM::ComboValid(-1, 0));
}

// A guard whose controller events the test holds.
class ScriptedBlock : public PlayerBlockSM {
 public:
  using PlayerBlockSM::PlayerBlockSM;
  std::set<int> events;

 protected:
  bool EventHappening(int index) const override { return events.count(index) != 0; }
};

// The guard, spawned on its own (the lower body never asks for it).
class Guard : public H2H {
 protected:
  ScriptedBlock& StartGuard(std::set<int> events = {}) {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = player;
    block = new ScriptedBlock(StateMachineManager::GetStateTableIDFromName(PlayerBlockSM::kTableName), &params);
    block->events = std::move(events);
    guardTree.Insert(Ctx(), kStepSeconds, block, nullptr, false);
    return *block;
  }
  void TearDown() override {
    guardTree.Clear();
    block = nullptr;
    H2H::TearDown();
  }
  std::uint32_t GuardStep() {
    guardTree.Update(Ctx(), kStepSeconds, 0);
    if (guardTree.FindStateMachine(PlayerBlockSM::kStateMachineID) == nullptr) {
      block = nullptr;
      return 5;
    }
    return block->GetCurrentStateIndex();
  }
  StateMachineTree guardTree;
  ScriptedBlock* block = nullptr;
};

TEST_F(Guard, NothingEntersTheGuardInPlay) {
  EXPECT_FALSE(PlayerBlockSM::EngageBlockPressed(*player));
  const TULM::StateMachineSys::StateTable* table =
      smManager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(PlayerBlockSM::kTableName));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(PlayerBlockSM::kStateMachineID, table->m_smClassID);
}

TEST_F(Guard, DodgesAreTakenLeftRightBackAndReleasingReturnsToTheGuard) {
  constexpr int kIdle = PlayerBlockSM::kEventBlockIdle, kLeft = PlayerBlockSM::kEventDodgeLeft,
                kRight = PlayerBlockSM::kEventDodgeRight, kBack = PlayerBlockSM::kEventDodgeBack;
  enum : std::uint32_t { kBlockIdle = 1, kDodgeLeft = 2, kDodgeRight = 3, kDodgeBack = 4, kEnd = 5 };
  ScriptedBlock& b = StartGuard({kIdle});
  EXPECT_EQ(kBlockIdle, GuardStep());
  EXPECT_TRUE(player->GetBehaviorFlag(PlayerBlockSM::kBehaviorBlocking));
  struct Case {
    std::set<int> held;
    std::uint32_t state;
  };
  // A dodge tests the other two before its own release, so changing
  // dodges skips the guard between them.
  const Case steps[] = {{{kIdle, kLeft}, kDodgeLeft},   {{kIdle, kRight}, kDodgeRight}, {{kIdle, kBack}, kDodgeBack},
                        {{kIdle, kBack}, kDodgeBack},   {{kIdle}, kBlockIdle},          {{kIdle, kRight}, kDodgeRight},
                        {{kIdle}, kBlockIdle},          {{kIdle, kBack}, kDodgeBack},   {{kIdle, kLeft}, kDodgeLeft}};
  for (const Case& c : steps) {
    b.events = c.held;
    EXPECT_EQ(c.state, GuardStep());
  }
  // Behaviour flag 13 drops the guard with the button held.
  b.events = {kIdle, kLeft};
  EXPECT_EQ(kDodgeLeft, GuardStep());
  player->SetBehaviorFlag(PlayerBlockSM::kBehaviorBreakGuard, true);
  EXPECT_EQ(kEnd, GuardStep());
  EXPECT_FALSE(player->GetBehaviorFlag(PlayerBlockSM::kBehaviorBreakGuard));
  EXPECT_FALSE(player->GetBehaviorFlag(PlayerBlockSM::kBehaviorBlocking));
}

TEST_F(Guard, WithoutTheBlockButtonTheGuardDropsAndRestoresTheLogicalBit) {
  player->m_LogicalInfo.m_EnabledBehaviors = 0xFF;
  StartGuard();
  EXPECT_EQ(0xFBu, player->m_LogicalInfo.m_EnabledBehaviors);
  EXPECT_EQ(5u, GuardStep());  // BlockIdle is entered and left at once
  EXPECT_FALSE(player->GetBehaviorFlag(PlayerBlockSM::kBehaviorBlocking));
  EXPECT_EQ(0xFFu, player->m_LogicalInfo.m_EnabledBehaviors);
}

TEST_F(Guard, ABlockedPunchMarksASentientAttackerOnly) {
  ScriptedBlock& b = StartGuard();
  auto other = std::make_unique<Item>(Bind(W::ChunkedPacketWriter("Item").Finish()));
  struct Case {
    const char* name;
    TULM::Framework::Entity* inflictor;
    bool marked;
  };
  NPC* attacker = Opponent(0);
  const Case cases[] = {{"a character", attacker, true}, {"an object", other.get(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attacker->SetBehaviorFlag(PlayerBlockSM::kBehaviorPunchBlocked, false);
    player->m_lastTutorialMsgType = -1;
    player->m_lastDamageRecord.m_inflictor = c.inflictor;
    player->m_blockDamage.m_isHit = 1;
    b.HandleStateMessage(Ctx(), kStepSeconds, 0, PlayerBlockSM::kMsgBlockedHit, nullptr);
    EXPECT_EQ(0, player->m_blockDamage.m_isHit);
    EXPECT_EQ(c.marked, attacker->GetBehaviorFlag(PlayerBlockSM::kBehaviorPunchBlocked));
    EXPECT_EQ(c.marked ? TULM::Modules::TUTORIALMSGTYPE_BLOCKED_PUNCH : -1, player->m_lastTutorialMsgType);
  }
}

}  // namespace
}  // namespace playertest
