// The player hurt and killed: his filters and scaling before the sentient's
// rules, the reactions after them, the death penalty and the arrest fine,
// the reputation marks, falling out of the world, the pain, recover and
// death machines through the lower body, and the respawn at the spawn point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/toolkits/interruptable_state_machine.h"
#include "modules/dialog/cooperative_chatter.h"
#include "modules/hud/qmhud.h"
#include "modules/missions/mission_manager.h"
#include "modules/npc/npc.h"
#include "modules/player/player_state_machines.h"
#include "modules/proxies/street_gangster_proxy_manager.h"
#include "modules/scoring/money_ledger.h"
#include "modules/spawners/player_spawn.h"
#include "player_test_support.h"
#include "modules/families/family_manager.h"
#include "support/channel_reports.h"
#include "support/score_document_image.h"
#include "../../support/checkpoint_mission_double.h"

namespace playertest {
namespace {

using TULM::Modules::PlayerDeathSM;
using TULM::Modules::PlayerLowerBodySM;
using TULM::Modules::PlayerPainStateMachine;
using TULM::Modules::Sentient;
using TULM::StateMachineSys::StateMachine;
using TULM::WeaponUtils::DamageData;
namespace WU = TULM::WeaponUtils;
namespace Framework = TULM::Framework;

// The lower body's states by index.
enum LowerState : std::uint32_t {
  kGroundMovement = 0,
  kPain = 9,
  kRecoverOrDeath = 10,
  kRecover = 11,
  kDeadOrArrested = 12,
  kDeadIdle = 13,
};

// A character who hurts the player: hired crew or not.
class Hitter : public Sentient {
 public:
  Hitter(const PXD::CAttributePacket& packet, bool crew) : Sentient(packet, 0, 4), crew_(crew) {}
  bool IsHiredCrew() const override { return crew_; }

 private:
  bool crew_;
};

class PlayerDamage : public PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    ledger = std::make_unique<TULM::Modules::MoneyLedger>(0u);
    reports = std::make_unique<qmtest::ChannelReports>(TULM::Modules::PlayerReportChannel());
    LoadScores(qmtest::CountingEvents({kDeathEvent, kStunEvent, kShotEvent, kHitEvent, kLawStunEvent, kArrestEvent}));
  }
  void TearDown() override {
    reports.reset();
    hitters.clear();
    officers.clear();
    ledger.reset();
    PlayerWorld::TearDown();
  }
  Player* Started() {
    Player* player = MakePlayer({1.0f, 0.0f, 2.0f}, [](W::ChunkedPacketWriter&) {});
    Frame(*player);
    return player;
  }
  // The hospital the respawns go to, where the player was placed.
  std::unique_ptr<TULM::Modules::PlayerSpawn> Hospital() {
    W::ChunkedPacketWriter w("PlayerSpawn");
    w.InstanceId(TULM::Common::guid128_t(0x5D0, 0, 0, 1));
    w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 2, 1});
    w.Section("PlayerSpawn").Word(0, TULM::Modules::PLAYER_SPAWN_HOSPITAL);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    auto hospital = std::make_unique<TULM::Modules::PlayerSpawn>(packet);
    hospital->HandleAttributes(packet);
    return hospital;
  }
  Sentient& MakeHitter(bool crew = false) {
    W::ChunkedPacketWriter w("Hitter");
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    hitters.push_back(std::make_unique<Hitter>(packet, crew));
    return *hitters.back();
  }
  TULM::Modules::LawOfficer& MakeOfficer() {
    W::ChunkedPacketWriter w("LawOfficer");
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    officers.push_back(std::make_unique<TULM::Modules::LawOfficer>(packet));
    return *officers.back();
  }
  static DamageData Hit(float amount, WU::DamageType type, Framework::Entity* by = nullptr) {
    DamageData d;
    d.m_amount = amount;
    d.m_type = type;
    d.m_level = WU::DAMAGE_LEVEL_MEDIUM;
    if (by != nullptr) d.m_inflictor = by;
    return d;
  }
  static PlayerLowerBodySM* Lower(Player& p) {
    return static_cast<PlayerLowerBodySM*>(p.m_smTree.FindStateMachine(PlayerLowerBodySM::kStateMachineID));
  }
  static std::uint32_t LowerState(Player& p) {
    const PlayerLowerBodySM* lower = Lower(p);
    return lower != nullptr ? lower->GetCurrentStateIndex() : 0xFFFFFFFFu;
  }
  // The death machine that the lower body's "deadOrArrested" runs once the
  // pain machine's death is over (this player has no death clip: at once),
  // after its first frame.
  PlayerDeathSM* StartDeath(Player& p) {
    for (int i = 0; i < 10 && LowerState(p) != kDeadOrArrested; ++i) Frame(p);
    if (LowerState(p) != kDeadOrArrested) return nullptr;
    Frame(p);
    return static_cast<PlayerDeathSM*>(p.m_smTree.FindStateMachine(PlayerDeathSM::kStateMachineID));
  }
  // A pain machine on the player, outside the tree.
  PlayerPainStateMachine* MakePain(Player& p) {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = &p;
    return static_cast<PlayerPainStateMachine*>(smManager->CreateStateMachine(
        PlayerPainStateMachine::kStateMachineID,
        TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName("PlayerPainStateTable"),
        &params));
  }
  static std::uint32_t PainState(Player& p) {
    const StateMachine* pain = p.m_smTree.FindStateMachine(PlayerPainStateMachine::kStateMachineID);
    return pain != nullptr ? pain->GetCurrentStateIndex() : 0xFFFFFFFFu;
  }
  // Frames until the respawn's teleport has given control back.
  void RespawnOut(Player& p) {
    for (int i = 0; i < 400 && Count("teleport done") == 0; ++i) Frame(p);
    ASSERT_EQ(1, Count("teleport done"));
  }
  // The player's score events; the fixture's document counts each.
  static constexpr std::uint32_t kDeathEvent = 0x00E02F16u, kStunEvent = 0x77206E78u, kShotEvent = 0x32E56A0Eu,
                                 kHitEvent = 0xF2696411u, kLawStunEvent = 0x3856101Bu, kArrestEvent = 0xA6593D03u;
  // The score events run, in order.
  std::vector<std::uint32_t> Issued() const { return run.Events(); }
  int TimesRun(std::uint32_t event) const { return qmtest::TimesRun(*scores, event); }
  int Count(const char* text) const { return reports->Count(text); }

  std::unique_ptr<TULM::Modules::MoneyLedger> ledger;
  std::unique_ptr<qmtest::ChannelReports> reports;
  std::vector<std::unique_ptr<Hitter>> hitters;
  std::vector<std::unique_ptr<TULM::Modules::LawOfficer>> officers;
  qmtest::EventsRun run;
};

TEST_F(PlayerDamage, CrewFireSelfExplosionsAndElectricityAreScaled) {
  Player* p = Started();
  Sentient& crew = MakeHitter(true);
  p->m_lastDamagedTimer = 7.0f;
  DamageData bullet = Hit(30.0f, WU::DAMAGE_TYPE_GUN, &crew);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, bullet);
  EXPECT_FLOAT_EQ(100.0f, p->GetHealth());
  EXPECT_FLOAT_EQ(7.0f, p->m_lastDamagedTimer);  // the timers keep running

  DamageData own = Hit(40.0f, WU::DAMAGE_TYPE_EXPLOSION, p);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, own);
  EXPECT_FLOAT_EQ(90.0f, p->GetHealth());
  EXPECT_FLOAT_EQ(0.0f, p->m_lastDamagedTimer);

  // Electrocution hurts a quarter; a second shock 0.5 s later reacts no more.
  DamageData shock = Hit(8.0f, WU::DAMAGE_TYPE_ELECTROCUTION);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, shock);
  EXPECT_FLOAT_EQ(88.0f, p->GetHealth());
  EXPECT_TRUE(p->TestPlayerFlag(PF::ReactedToDamage));
  p->ClearPlayerFlag(PF::ReactedToDamage);
  TULM::Time::g_simTimeElapsedInSec += 0.5f;
  DamageData again = Hit(8.0f, WU::DAMAGE_TYPE_ELECTROCUTION);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, again);
  EXPECT_FLOAT_EQ(86.0f, p->GetHealth());
  EXPECT_FALSE(p->TestPlayerFlag(PF::ReactedToDamage));
  TULM::Time::g_simTimeElapsedInSec += 0.2f;
  DamageData third = Hit(8.0f, WU::DAMAGE_TYPE_ELECTROCUTION);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, third);
  EXPECT_TRUE(p->TestPlayerFlag(PF::ReactedToDamage));
  EXPECT_FLOAT_EQ(16.0f, p->GetDamageOverTime(1000));  // the explosion's 10 and three shocks
}

TEST_F(PlayerDamage, AnInvulnerablePlayerIsHurtOnlyByForce) {
  Player* p = Started();
  p->m_GameplayFlags |= TULM::Modules::SENTIENT_FLAG_ISINVULNERABLE;
  EXPECT_FALSE(p->IsDamageable());
  DamageData d = Hit(30.0f, WU::DAMAGE_TYPE_GUN);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, d);
  EXPECT_FLOAT_EQ(100.0f, p->GetHealth());
  p->ForceKill(WU::DAMAGE_TYPE_GUN, nullptr);
  EXPECT_FLOAT_EQ(0.0f, p->GetHealth());
  EXPECT_TRUE(p->TestPlayerFlag(PF::Dead));
  EXPECT_FALSE(p->GetBehaviorFlag(59));
}

TEST_F(PlayerDamage, TheDeathPenaltyTakesTheSmallerOfHalfAndFiveHundred) {
  Player* p = Started();
  struct Case {
    int money, removed;
  };
  for (const Case& c : {Case{1000, 500}, Case{600, 300}, Case{5, 5}, Case{0, 0}, Case{2147483645, 500}}) {
    ledger->SetMoney(c.money);
    p->TriggerDeathTarget();
    EXPECT_EQ(c.money - c.removed, ledger->GetMoney()) << c.money;
  }
}

// Death, stun and guns score through the score keeper: death and stun with
// a damage context of the player's (kind 3: player-caused, by the
// inflictor's family), the gun events for the owner; a zero event issues
// nothing.
TEST_F(PlayerDamage, ItsScoreEventsGoToTheScoreKeeper) {
  Player* p = Started();
  TULM::Modules::LawOfficer& officer = MakeOfficer();
  p->TriggerDeathTarget();
  p->TriggerStunTarget();
  p->PlayerShotWithGun();
  p->PlayerHitWithGun();
  p->m_lastDamageRecord.m_inflictor = &officer;
  p->TriggerStunTarget();
  p->m_lawStunScoreEvent = 0;
  p->TriggerStunTarget();
  EXPECT_EQ((std::vector<std::uint32_t>{kDeathEvent, kStunEvent, kShotEvent, kHitEvent, kLawStunEvent}), Issued());
  // Each ran for a context of the player's deeds, which the counts take.
  for (const std::uint32_t event : {kDeathEvent, kStunEvent, kShotEvent, kHitEvent, kLawStunEvent})
    EXPECT_EQ(1, TimesRun(event)) << std::hex << event;
}

// The death and stun contexts name the inflictor's family: a stun by a
// rival raises his family's vendetta, not the player's.
TEST_F(PlayerDamage, AStunByARivalScoresAgainstTheRivalsFamily) {
  TULM::Modules::FamilyManager families(1u);
  Player* p = Started();
  ASSERT_NE(0u, p->m_gangsterStunScoreEvent);
  char event[16];
  std::snprintf(event, sizeof event, "0x%08X", static_cast<unsigned>(p->m_gangsterStunScoreEvent));
  document.Release();
  LoadScores(std::string("event ") + event + "\n  add_constant vendetta 40\nend\n");
  p->m_familyType = TULM::Modules::FAMILY_TYPE_VANTORRE;
  Sentient& rival = MakeHitter();
  rival.m_familyType = TULM::Modules::FAMILY_TYPE_OSTARRO;
  p->m_lastDamageRecord.m_inflictor = &rival;
  p->TriggerStunTarget();
  EXPECT_FLOAT_EQ(40.0f, families.GetRawVendettaLevel(TULM::Modules::FAMILY_TYPE_OSTARRO));
  EXPECT_FLOAT_EQ(0.0f, families.GetRawVendettaLevel(TULM::Modules::FAMILY_TYPE_VANTORRE));
}

TEST_F(PlayerDamage, TheArrestFineIsHalfUpToTheCap) {
  struct Case {
    int money, fine;
  };
  for (const Case& c : {Case{1000, 500}, Case{999, 499}, Case{5, 5}, Case{4, 2}, Case{-40, 0}, Case{2147483647, 500}})
    EXPECT_EQ(c.fine, PlayerDeathSM::ArrestFine(c.money)) << c.money;
}

// The rate and the cap come from the score document: a negative rate or cap
// fines nothing rather than paying the player.
TEST_F(PlayerDamage, ABadFineRateOrCapFinesNothing) {
  document.Release();
  LoadScores("score 0x16E63FC1 0.5\nend\nscore 0x004C223F 500\nend\n");
  struct Case {
    float rate, cap;
    int money, fine;
  };
  for (const Case& c : {Case{0.25f, 100.0f, 200, 50}, Case{0.5f, 100.0f, 999, 100}, Case{-1.0f, 500.0f, 400, 0},
                        Case{0.5f, -100.0f, 400, 0}, Case{-1.0f, -100.0f, 50, 0}, Case{0.5f, 3.0e9f, 2147483647, 1073741824}}) {
    ASSERT_TRUE(scores->SetScoreValue(0x16E63FC1u, c.rate, true));
    ASSERT_TRUE(scores->SetScoreValue(0x004C223Fu, c.cap, true));
    EXPECT_EQ(c.fine, PlayerDeathSM::ArrestFine(c.money)) << c.rate << " of " << c.money << ", cap " << c.cap;
  }
}

TEST_F(PlayerDamage, HealthAndBruisesMarkTheirReputationEvents) {
  Player* p = Started();
  p->SetHealth(10.0f);
  EXPECT_TRUE(p->m_reputationTracker.EventOccuredDuringTimeout(TULM::Modules::PlayerReputationTracker::HEALTH_BELOW_10_PERCENT));
  p->SetHealth(10.5f);
  EXPECT_FALSE(p->m_reputationTracker.EventOccuredDuringTimeout(TULM::Modules::PlayerReputationTracker::HEALTH_BELOW_10_PERCENT));
  p->SetBruise(1.5f);
  EXPECT_FLOAT_EQ(1.0f, p->GetBruiseAmount());
  EXPECT_TRUE(p->m_reputationTracker.EventOccuredDuringTimeout(TULM::Modules::PlayerReputationTracker::EXCESSIVE_PLAYER_BRUISING));
  p->SetBruise(0.5f);
  EXPECT_FALSE(p->m_reputationTracker.EventOccuredDuringTimeout(TULM::Modules::PlayerReputationTracker::EXCESSIVE_PLAYER_BRUISING));
}

TEST_F(PlayerDamage, FallingOutOfTheWorldKillsOnce) {
  Player* p = Started();
  p->SetPosition(ZwV3d{0.0f, -100.5f, 0.0f});
  Frame(*p);
  EXPECT_TRUE(p->IsDead());
  EXPECT_TRUE(p->TestPlayerFlag(PF::Dead));
  Frame(*p);
  Frame(*p);
  EXPECT_EQ(1, Count("fell out of the world"));
}

TEST_F(PlayerDamage, GunHitsScoreOncePerFrameAndRecoveryIgnoresBadTypes) {
  Player* p = Started();
  const auto hits = [&] { return TimesRun(kHitEvent); };
  for (int i = 0; i < 3; ++i) p->PlayerHitWithGun();
  EXPECT_EQ(1, hits());
  Frame(*p);
  p->PlayerHitWithGun();
  EXPECT_EQ(2, hits());
  p->m_attackRecoveryTimeLength = 2.0f;
  p->StartAttackRecoveryPeriod(6);
  p->StartAttackRecoveryPeriod(100);
  for (float end : p->m_attackRecoveryPeriod) EXPECT_FLOAT_EQ(0.0f, end);
  p->StartAttackRecoveryPeriod(5);
  EXPECT_FLOAT_EQ(TULM::Time::g_simTimeElapsedInSec + 2.0f, p->m_attackRecoveryPeriod[5]);
}

TEST_F(PlayerDamage, OutOfCombatRegenerationWaitsAndStopsAtTheCap) {
  Player* p = Started();
  p->m_playerSettings.m_oocTimeDefinitionTuner = 0.1f;
  p->m_playerSettings.m_oocHealthCapTuner = 0.5f;
  p->m_playerSettings.m_oocRegenPerSecTuner = 30.0f;
  p->SetHealth(40.0f);
  p->m_lastDamagedTimer = 0.0f;
  p->RegenerateOutOfCombat(0.05f);
  EXPECT_FLOAT_EQ(40.0f, p->GetHealth());
  p->RegenerateOutOfCombat(0.1f);
  EXPECT_FLOAT_EQ(43.0f, p->GetHealth());
  for (int i = 0; i < 100; ++i) p->RegenerateOutOfCombat(0.1f);
  EXPECT_GE(p->GetHealth(), 50.0f);
  EXPECT_LT(p->GetHealth(), 53.1f);
}

TEST_F(PlayerDamage, TheRegenerationMeterShowsForItsFirstSecondAndAHitRestartsIt) {
  TULM::Modules::Qmhud hud;
  Player* p = Started();
  p->m_playerSettings.m_oocTimeDefinitionTuner = 0.1f;
  p->m_playerSettings.m_oocHealthCapTuner = 0.9f;
  p->m_playerSettings.m_oocRegenPerSecTuner = 1.0f;
  p->SetHealth(10.0f);
  p->m_lastDamagedTimer = p->m_regenTimer = 0.0f;
  constexpr std::uint32_t kMeter = 1u << 28;
  p->RegenerateOutOfCombat(0.2f);
  EXPECT_NE(0u, hud.m_flags & kMeter);
  for (int i = 0; i < 5; ++i) p->RegenerateOutOfCombat(0.2f);
  EXPECT_EQ(0u, hud.m_flags & kMeter);  // a second of regeneration has passed
  Sentient& hitter = MakeHitter();
  DamageData d = Hit(1.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, &hitter);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, d);
  EXPECT_FLOAT_EQ(0.0f, p->m_regenTimer);
  p->RegenerateOutOfCombat(0.05f);
  EXPECT_EQ(0u, hud.m_flags & kMeter);  // not yet out of combat
  p->RegenerateOutOfCombat(0.1f);
  EXPECT_NE(0u, hud.m_flags & kMeter);
  // Without a positive initial health nothing heals.
  p->m_initialHealth = 0.0f;
  const float before = p->GetHealth();
  p->RegenerateOutOfCombat(0.5f);
  EXPECT_FLOAT_EQ(before, p->GetHealth());
  EXPECT_EQ(0u, hud.m_flags & kMeter);
}

TEST_F(PlayerDamage, AnExplosionInterruptsIntoAKnockDown) {
  Player* p = Started();
  Frame(*p);
  ASSERT_EQ(kGroundMovement, LowerState(*p));
  Sentient& hitter = MakeHitter();
  DamageData d = Hit(20.0f, WU::DAMAGE_TYPE_EXPLOSION, &hitter);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, d);
  Frame(*p);
  EXPECT_EQ(1, Count("knocked down"));
  // A gun's hit is no knock-down.
  DamageData again = Hit(5.0f, WU::DAMAGE_TYPE_GUN, &hitter);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, again);
  Frame(*p);
  EXPECT_EQ(1, Count("knocked down"));
  // Up again (this player has no knock-down clip), another explosion
  // knocks him down again.
  for (int i = 0; i < 10 && LowerState(*p) != kGroundMovement; ++i) Frame(*p);
  ASSERT_EQ(kGroundMovement, LowerState(*p));
  DamageData blast = Hit(20.0f, WU::DAMAGE_TYPE_EXPLOSION, &hitter);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, blast);
  Frame(*p);
  EXPECT_EQ(2, Count("knocked down"));
}

TEST_F(PlayerDamage, APunchIsAStandingHitAndANewHitStartsItAgain) {
  Player* p = Started();
  Frame(*p);
  p->m_sentientSettings.m_stunThreshold = 1000.0f;
  Sentient& hitter = MakeHitter();
  hitter.SetPosition(ZwV3d{1.0f, 0.0f, 5.0f});
  DamageData d = Hit(10.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, &hitter);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, d);
  EXPECT_TRUE(p->TestPlayerFlag(PF::ReactedToDamage));  // a hit reaction, no interrupt
  EXPECT_EQ(1, Count("back bend"));
  Frame(*p);
  EXPECT_EQ(kGroundMovement, LowerState(*p));
  // A countering NPC interrupts instead; another countering character
  // does not.
  hitter.SetBehaviorFlag(Sentient::kBehaviorCountering, true);
  TULM::Modules::LawOfficer& officer = MakeOfficer();
  officer.SetBehaviorFlag(Sentient::kBehaviorCountering, true);
  DamageData e = Hit(10.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, &officer);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, e);
  Frame(*p);
  EXPECT_EQ(1, Count("Player: pain, clip"));
  DamageData f = Hit(10.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, &officer);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, f);
  Frame(*p);
  EXPECT_EQ(2, Count("Player: pain, clip"));  // the reaction again
}

TEST_F(PlayerDamage, ACounteringNPCsBlowIsPainThenRecoveryBackToGroundMovement) {
  Player* p = Started();
  Frame(*p);
  p->m_sentientSettings.m_stunThreshold = 1000.0f;
  const std::uint32_t upper = p->m_UpperBodyInfo.m_EnabledBehaviors;
  TULM::Modules::LawOfficer& officer = MakeOfficer();
  officer.SetPosition(ZwV3d{1.0f, 0.0f, 5.0f});
  officer.SetBehaviorFlag(Sentient::kBehaviorCountering, true);
  DamageData d = Hit(10.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, &officer);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, d);
  EXPECT_FALSE(p->TestPlayerFlag(PF::ReactedToDamage));
  EXPECT_EQ(0, Count("back bend"));
  EXPECT_EQ(1, Count("interrupted by the hit"));
  // This player has no hit clip: the standing hit is over at once; the
  // standing player recovers at once and walks again with his upper body
  // back.
  Frame(*p);
  EXPECT_EQ(1, Count("Player: pain, clip"));
  bool recovered = false;
  for (int i = 0; i < 200 && LowerState(*p) != kGroundMovement; ++i) {
    Frame(*p);
    recovered = recovered || Count("recovering (posture 0)") > 0;
  }
  EXPECT_EQ(kGroundMovement, LowerState(*p));
  EXPECT_TRUE(recovered);
  EXPECT_EQ(1, Count("Player: pain, clip"));
  EXPECT_EQ(nullptr, p->m_smTree.FindStateMachine(PlayerPainStateMachine::kStateMachineID));
  EXPECT_EQ(nullptr, p->m_smTree.FindStateMachine(TULM::Modules::PlayerRecoverStateMachine::kStateMachineID));
  EXPECT_FALSE(p->GetBehaviorFlag(14));
  EXPECT_FALSE(p->GetBehaviorFlag(15));
  EXPECT_FALSE(p->GetBehaviorFlag(Sentient::kBehaviorHitReactLight));
  EXPECT_EQ(upper, p->m_UpperBodyInfo.m_EnabledBehaviors);
  // The counter over, the officer's next blow is a hit reaction again.
  officer.SetBehaviorFlag(Sentient::kBehaviorCountering, false);
  DamageData e = Hit(10.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, &officer);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, e);
  EXPECT_TRUE(p->TestPlayerFlag(PF::ReactedToDamage));
  Frame(*p);
  EXPECT_EQ(kGroundMovement, LowerState(*p));
}

// A blow past the stun threshold stuns the standing player: his recovery
// runs once, ends the stun and gives him back his ground movement, where
// he stays (the stun bit left set would send him back to recovering every
// frame and never let him move again).
TEST_F(PlayerDamage, AStunRecoversOnceAndGivesTheGroundMovementBack) {
  Player* p = Started();
  Frame(*p);
  p->m_sentientSettings.m_stunThreshold = 5.0f;
  Sentient& hitter = MakeHitter();
  hitter.SetPosition(ZwV3d{1.0f, 0.0f, 5.0f});
  DamageData d = Hit(10.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, &hitter);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, d);
  ASSERT_EQ(1, Count("Player: stunned"));
  ASSERT_NE(0u, p->m_characterFlags.mFlags & 0x2u);
  for (int i = 0; i < 200 && Count("recovering (posture 0)") == 0; ++i) Frame(*p);
  ASSERT_EQ(1, Count("recovering (posture 0)"));
  for (int i = 0; i < 60; ++i) Frame(*p);
  EXPECT_EQ(0u, p->m_characterFlags.mFlags & 0x2u);
  EXPECT_EQ(kGroundMovement, LowerState(*p));
  EXPECT_EQ(1, Count("recovering (posture 0)"));
}

// This player has none of the pain machine's clips: a reaction whose clip
// cannot play is over as if it had played, so he is not left in pain.
TEST_F(PlayerDamage, AReactionWhoseClipCannotPlayIsOverAtOnce) {
  struct Case {
    const char* what;
    float amount;
    WU::DamageType type;
    const char* reaction;  // what the pain machine reports of it
    std::uint32_t after;   // the lower body's state once pain is over
  };
  const Case cases[] = {
      {"a countering blow", 10.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, "Player: pain, clip", kGroundMovement},
      {"an explosion", 20.0f, WU::DAMAGE_TYPE_EXPLOSION, "knocked down", kGroundMovement},
      {"a fatal shot", 200.0f, WU::DAMAGE_TYPE_GUN, "death clip", kDeadOrArrested},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player* p = Started();
    p->m_sentientSettings.m_stunThreshold = 1000.0f;
    TULM::Modules::LawOfficer& officer = MakeOfficer();
    officer.SetPosition(ZwV3d{1.0f, 0.0f, 5.0f});
    officer.SetBehaviorFlag(Sentient::kBehaviorCountering, true);
    const int before = Count(c.reaction);
    DamageData d = Hit(c.amount, c.type, &officer);
    p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, d);
    Frame(*p);
    EXPECT_EQ(before + 1, Count(c.reaction));
    for (int i = 0; i < 10 && LowerState(*p) != c.after; ++i) Frame(*p);
    EXPECT_EQ(c.after, LowerState(*p));
    EXPECT_EQ(nullptr, p->m_smTree.FindStateMachine(PlayerPainStateMachine::kStateMachineID));
    EXPECT_FALSE(p->GetBehaviorFlag(14));
    if (c.after == kDeadOrArrested) {
      EXPECT_NE(nullptr, p->m_smTree.FindStateMachine(PlayerDeathSM::kStateMachineID));
    }
    Destroy(p);
    officers.clear();
  }
}

TEST_F(PlayerDamage, DeathIsTestedBeforeTheExplosionAndEndsInARespawn) {
  const auto hospital = Hospital();
  Player* p = Started();
  p->SetPosition(ZwV3d{5.0f, 0.0f, 5.0f});
  ledger->SetMoney(1000);
  p->SetBruise(0.7f);
  DamageData d = Hit(150.0f, WU::DAMAGE_TYPE_EXPLOSION);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, d);
  ASSERT_TRUE(p->TestPlayerFlag(PF::Dead));
  Frame(*p);
  EXPECT_EQ(0, Count("knocked down"));
  EXPECT_EQ(1, Count("death clip 81cfd529"));
  ASSERT_NE(nullptr, StartDeath(*p));
  EXPECT_EQ(500, ledger->GetMoney());
  // A second later the player is revived and teleported to the hospital,
  // which gives him his health back.
  RespawnOut(*p);
  EXPECT_EQ(1, Count("respawn at the hospital"));
  EXPECT_EQ(1, Count("teleported to (1.00, 0.00, 2.00)"));
  EXPECT_FALSE(p->TestPlayerFlag(PF::Dead));
  EXPECT_FLOAT_EQ(100.0f, p->GetHealth());
  EXPECT_FLOAT_EQ(0.0f, p->GetBruiseAmount());
  EXPECT_FLOAT_EQ(1.0f, p->GetPosition().x);
  EXPECT_EQ(kGroundMovement, LowerState(*p));
  EXPECT_EQ(500, ledger->GetMoney());
}

TEST_F(PlayerDamage, ALawOfficersFatalPunchIsAnArrest) {
  Player* p = Started();
  ledger->SetMoney(995);
  TULM::Modules::LawOfficer& officer = MakeOfficer();
  DamageData d = Hit(200.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, &officer);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, d);
  Frame(*p);
  ASSERT_NE(nullptr, StartDeath(*p));
  ASSERT_TRUE(p->TestPlayerFlag(PF::BeingArrested));
  EXPECT_EQ(500, ledger->GetMoney());  // fined 497 (495 taken), no death penalty
  EXPECT_EQ(1, Count("arrested, fined 497 of 995"));
  // The officer's blow stunned him first; the arrest scores, the death does not.
  EXPECT_EQ((std::vector<std::uint32_t>{kLawStunEvent, kArrestEvent}), Issued());
  EXPECT_EQ(1, TimesRun(kArrestEvent));
  RespawnOut(*p);
  EXPECT_EQ(1, Count("respawn at the jail"));
  EXPECT_FALSE(p->TestPlayerFlag(PF::BeingArrested));
  EXPECT_EQ(0, p->GetPlayerDisableCount());
}

TEST_F(PlayerDamage, AFatalGunshotFromAnOfficerOrAPunchFromNobodyIsADeath) {
  for (bool gun : {true, false}) {
    Player* p = Started();
    ledger->SetMoney(100);
    TULM::Modules::LawOfficer& officer = MakeOfficer();
    DamageData d = Hit(200.0f, gun ? WU::DAMAGE_TYPE_GUN : WU::DAMAGE_TYPE_HAND_TO_HAND, gun ? &officer : nullptr);
    p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, d);
    Frame(*p);
    ASSERT_NE(nullptr, StartDeath(*p)) << gun;
    EXPECT_FALSE(p->TestPlayerFlag(PF::BeingArrested)) << gun;
    EXPECT_EQ(50, ledger->GetMoney()) << gun;
    // The player goes while his death machine waits: it revives him first.
    const int revived = Count("revived");
    Destroy(p);
    EXPECT_EQ(revived + 1, Count("revived")) << gun;
  }
}

TEST_F(PlayerDamage, RemovingTheDeathMachineStillRevives) {
  Player* p = Started();
  TULM::Modules::LawOfficer& officer = MakeOfficer();
  p->SetBruise(0.6f);
  DamageData d = Hit(200.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, &officer);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, d);
  Frame(*p);
  ASSERT_NE(nullptr, StartDeath(*p));
  ASSERT_TRUE(p->TestPlayerFlag(PF::BeingArrested));
  EXPECT_EQ(0u, p->m_UpperBodyInfo.m_EnabledBehaviors);
  p->m_smTree.Clear();
  EXPECT_FALSE(p->TestPlayerFlag(PF::BeingArrested));
  EXPECT_EQ(1, Count("revived"));
  EXPECT_FLOAT_EQ(0.0f, p->GetBruiseAmount());
}

TEST_F(PlayerDamage, AnOfficerGoneBeforeTheDeathMachineAsksMakesItADeath) {
  Player* p = Started();
  ledger->SetMoney(100);
  TULM::Modules::LawOfficer& officer = MakeOfficer();
  DamageData d = Hit(200.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, &officer);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, d);
  officers.clear();  // the officer's stream unloads before the death machine runs
  Frame(*p);
  ASSERT_NE(nullptr, StartDeath(*p));
  EXPECT_FALSE(p->TestPlayerFlag(PF::BeingArrested));
  EXPECT_EQ(0, Count("arrested"));
  EXPECT_EQ(50, ledger->GetMoney());  // the death penalty, not the fine
}

TEST_F(PlayerDamage, APlayerGoneInPainOrDuringHisRespawnLeavesNothingBehind) {
  for (int stage : {0, 1}) {
    Player* p = Started();
    Sentient& hitter = MakeHitter();
    DamageData d = Hit(stage == 0 ? 10.0f : 150.0f, stage == 0 ? WU::DAMAGE_TYPE_EXPLOSION : WU::DAMAGE_TYPE_GUN,
                       &hitter);
    p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, d);
    Frame(*p);
    if (stage == 1) {
      ASSERT_NE(nullptr, StartDeath(*p));
      // Gone after the move, while NPC thinking waits for the streams.
      for (int i = 0; i < 120 && Count("teleported to") == 0; ++i) Frame(*p);
      ASSERT_TRUE(p->TestPlayerFlag(PF::TeleportPending));
      EXPECT_FALSE(TULM::Modules::NPC::s_bThink);
    } else {
      // Gone while a reaction runs.
      PlayerPainStateMachine* pain = MakePain(*p);
      ASSERT_NE(nullptr, pain);
      p->m_smTree.Insert(reinterpret_cast<TULM::StateMachineSys::Context>(p), kStepSeconds, pain, Lower(*p),
                         false);
    }
    Destroy(p);
    EXPECT_TRUE(TULM::Modules::NPC::s_bThink) << stage;
  }
}

TEST_F(PlayerDamage, ATeleportAskedForDuringTheRespawnRunsAfterIt) {
  const auto hospital = Hospital();
  Player* p = Started();
  p->SetPosition(ZwV3d{5.0f, 0.0f, 5.0f});
  DamageData d = Hit(150.0f, WU::DAMAGE_TYPE_GUN);
  p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, d);
  Frame(*p);
  ASSERT_NE(nullptr, StartDeath(*p));
  for (int i = 0; i < 60 && Count("respawn at") == 0; ++i) Frame(*p);
  ASSERT_EQ(1, Count("respawn at the hospital"));
  // The respawn's teleport is fading out; a scripted jump joins the queue.
  ZwMatrix elsewhere = *p->GetMatrix();
  elsewhere.pos = ZwV3d{-3.0f, 0.0f, 7.0f};
  p->Teleport(elsewhere, TULM::Modules::TeleportOptions::kNoFade, nullptr);
  EXPECT_EQ(2, p->m_playerTeleport.GetNumRequests());
  for (int i = 0; i < 400 && p->TestPlayerFlag(PF::TeleportPending); ++i) Frame(*p);
  EXPECT_EQ(2, Count("teleport done"));
  const std::size_t first = reports->text.find("teleported to (1.00, 0.00, 2.00)");
  const std::size_t second = reports->text.find("teleported to (-3.00, 0.00, 7.00)");
  ASSERT_NE(std::string::npos, first);
  ASSERT_NE(std::string::npos, second);
  EXPECT_LT(first, second);
  EXPECT_FLOAT_EQ(-3.0f, p->GetPosition().x);
  EXPECT_FLOAT_EQ(100.0f, p->GetHealth());
  EXPECT_EQ(0, p->GetPlayerDisableCount());
  EXPECT_FALSE(p->TestPlayerFlag(PF::TeleportInProgress));
}

TEST_F(PlayerDamage, ACheckpointMissionTakesTheRespawnOver) {
  TULM::Modules::MissionManager missions(0u, &alloc, 0u);
  TULM::Modules::StreetGangsterProxyManager proxies;
  struct Case {
    bool returns;
    bool allowQuit;
    std::uint32_t fail;
    int backToCheckpoint;
    int teleports;
  };
  const Case cases[] = {
      {true, true, 0xFE4B319E, 0, 0},
      {true, false, 0, 1, 0},
      {false, true, 0, 0, 1},
  };
  for (const Case& c : cases) {
    Player* p = Started();
    qmtest::CheckpointMissionDouble mission;
    mission.m_bReturnOnFailure = c.returns;
    missions.SetActiveCheckpointMission(&mission);
    proxies.m_NumProxiesAwaitingRespawn = 3;
    p->Respawn(TULM::Modules::PLAYER_SPAWN_HOSPITAL, c.allowQuit);
    EXPECT_EQ(c.fail, mission.m_failRequest) << c.returns << c.allowQuit;
    EXPECT_EQ(c.fail != 0, mission.IsFailPending());
    EXPECT_EQ(c.backToCheckpoint, mission.m_returnsToLastCheckpoint);
    EXPECT_EQ(c.teleports, p->m_playerTeleport.GetNumRequests());
    EXPECT_EQ(0u, proxies.m_NumProxiesAwaitingRespawn) << "the street respawns are purged";
    missions.SetActiveCheckpointMission(nullptr);
    Destroy(p);
  }
}

TEST_F(PlayerDamage, AnNPCWhoHurtsTheLivingPlayerLosesItsFlag) {
  struct Case {
    WU::DamageType type;
    float amount;
    bool cleared;
  };
  const Case cases[] = {
      {WU::DAMAGE_TYPE_HAND_TO_HAND, 10.0f, true},
      {WU::DAMAGE_TYPE_GUN, 10.0f, true},
      {WU::DAMAGE_TYPE_AUTOMOBILE, 10.0f, false},
      {WU::DAMAGE_TYPE_HAND_TO_HAND, 500.0f, false},  // the player is dead
      {WU::DAMAGE_TYPE_HAND_TO_HAND, 0.0f, false},
  };
  for (const Case& c : cases) {
    Player* p = Started();
    TULM::Modules::LawOfficer& officer = MakeOfficer();
    officer.m_flags2 = 0xFFFFFFFFu;
    DamageData d = Hit(c.amount, c.type, &officer);
    p->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, d);
    EXPECT_EQ(c.cleared ? ~TULM::Modules::NPC::kFlags2HurtPlayerClears : 0xFFFFFFFFu, officer.m_flags2)
        << c.type << " " << c.amount;
    Destroy(p);
  }
}

TEST_F(PlayerDamage, ThePlayersPunchLineIsForThePassivePressureMetersCharacterOnly) {
  Player* p = Started();
  auto* actionable = static_cast<TULM::Modules::PlayerActionableTargetSM*>(
      p->m_smTree.FindStateMachine(TULM::Modules::PlayerActionableTargetSM::kStateMachineID));
  ASSERT_NE(nullptr, actionable);
  TULM::Modules::LawOfficer& watched = MakeOfficer();
  TULM::Modules::LawOfficer& other = MakeOfficer();
  actionable->SetTemporaryPassivePressureMeter(&watched, 5.0f);
  // The lines the characters try, as they report them.
  qmtest::ChannelReports lines(Sentient::ReportChannel());
  for (TULM::Modules::LawOfficer* npc : {&watched, &other}) {
    lines.text.clear();
    DamageData d = Hit(5.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, p);
    npc->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, d);
    EXPECT_EQ(npc == &watched, lines.text.find(": chatter 2, ") != std::string::npos) << (npc == &watched);
  }
}

TEST_F(PlayerDamage, EndingAGrabRemembersTheGrabbeeOrKeepsThePreviousOne) {
  Player* p = Started();
  Sentient& held = MakeHitter();
  p->m_pGrabInfo.m_pGrabbedSentient = &held;
  p->m_pGrabInfo.m_grabType = 1;
  held.m_pGrabInfo.m_pGrabbedSentient = p;
  held.m_pGrabInfo.m_grabType = 2;
  ASSERT_TRUE(p->GrabBegin(3, 0.0f, -1));
  Frame(*p);
  p->GrabEnd(3);
  EXPECT_EQ(&held, p->m_mostRecentGrabbee.Get());
  EXPECT_EQ(TULM::Time::g_simTimeElapsedMSec, p->m_mostRecentGrabEndTime);
  EXPECT_FALSE(held.IsInGrab());
  // Without a grabbee the previous one stays; the time moves on.
  Frame(*p);
  p->GrabEndMasterOnly(0);
  EXPECT_EQ(&held, p->m_mostRecentGrabbee.Get());
  EXPECT_EQ(TULM::Time::g_simTimeElapsedMSec, p->m_mostRecentGrabEndTime);
}

// --- the hit clips ---

class PainClips : public PlayerDamage {
 protected:
  // Body location n is bound to bone n + 1.
  static void BindLocations(Player& p) {
    for (int l = 0; l < Sentient::kNumBodyLocations; ++l) p.m_collisionBoundBone[l].m_word = static_cast<std::uint32_t>(l + 1);
  }
};

TEST_F(PainClips, ByPostureLocationAndFacing) {
  Player* p = Started();
  BindLocations(*p);
  PlayerPainStateMachine* pain = MakePain(*p);
  ASSERT_NE(nullptr, pain);
  // The attacker stands in front (+z) or behind.
  Sentient& front = MakeHitter();
  front.SetPosition(ZwV3d{1.0f, 0.0f, 4.0f});
  Sentient& behind = MakeHitter();
  behind.SetPosition(ZwV3d{1.0f, 0.0f, -3.0f});
  p->m_MaxH2HFacingAngle = 1.0f;
  struct Case {
    int posture;
    int location;
    bool facing;
    std::uint32_t clip;
  };
  const Case cases[] = {
      {0, 8, true, 0x1162E8C9},  {0, 8, false, 0x27CFF3B5},  {1, 8, true, 0x9F397FD8}, {1, 8, false, 0x9F397FD8},
      {1, 7, true, 0x8914C80E},  {1, 17, false, 0x8914C80E}, {1, 7, false, 0xD642C575}, {0, 11, false, 0x76AB6C71},
      {0, 21, true, 0x8DE4CA5D}, {2, 5, true, 0x0CC610FA},   {3, 9, true, 0x4EB13E2D}, {4, 19, true, 0xD642C575},
  };
  for (const Case& c : cases) {
    p->m_posture = static_cast<std::int8_t>(c.posture);
    p->m_lastDamageRecord.m_type = WU::DAMAGE_TYPE_HAND_TO_HAND;
    p->m_lastDamageRecord.m_inflictor = c.facing ? &front : &behind;
    p->m_lastDamageRecord.m_boneHit = static_cast<std::uint32_t>(c.location + 1);
    EXPECT_EQ(c.clip, pain->ChooseHitAnim()) << c.posture << " " << c.location << " " << c.facing;
  }
  // An attacker that is gone: the facing test uses where he stood.
  p->m_posture = 0;
  p->m_lastDamageRecord.m_inflictor = nullptr;
  p->m_lastDamageRecord.m_inflictorLocation = ZwV3d{1.0f, 0.0f, -5.0f};
  p->m_lastDamageRecord.m_boneHit = 9;
  EXPECT_EQ(0x27CFF3B5u, pain->ChooseHitAnim());
  p->m_lastDamageRecord.m_inflictorLocation = ZwV3d{1.0f, 0.0f, 9.0f};
  EXPECT_EQ(0x1162E8C9u, pain->ChooseHitAnim());
  delete pain;
}

TEST_F(PainClips, FireOutsideTheListedLocationsStandsAKneelingPlayerUp) {
  Player* p = Started();
  BindLocations(*p);
  PlayerPainStateMachine* pain = MakePain(*p);
  ASSERT_NE(nullptr, pain);
  p->SetBehaviorFlag(1, true);
  p->SetPosture(4);
  p->m_lastDamageRecord.m_type = WU::DAMAGE_TYPE_FIRE;
  p->m_lastDamageRecord.m_boneHit = 3;
  EXPECT_EQ(0x8DE4CA5Du, pain->ChooseHitAnim());
  EXPECT_EQ(0, p->m_posture);
  EXPECT_FALSE(p->GetBehaviorFlag(1));
  // Death clips by type: a car turns the player to where it came from.
  p->m_lastDamageRecord.m_type = WU::DAMAGE_TYPE_ELECTROCUTION;
  EXPECT_EQ(0x576992F2u, pain->ChooseDeathAnim());
  p->m_lastDamageRecord.m_type = WU::DAMAGE_TYPE_DROWN;
  EXPECT_EQ(0u, pain->ChooseDeathAnim());
  p->m_posture = 1;
  p->m_lastDamageRecord.m_type = WU::DAMAGE_TYPE_GUN;
  p->m_lastDamageRecord.m_inflictorLocation = ZwV3d{1.0f, 0.0f, -9.0f};
  EXPECT_EQ(0x5BF4D367u, pain->ChooseDeathAnim());
  EXPECT_EQ(0, p->m_corpsePose);
  delete pain;
}

// While a pain machine runs the player has no upper body and cannot
// crouch; a reaction ends on a new reaction request of the hit's weight
// (not while fallen to the knees) or at the end of its clip, which a clip
// that cannot play has reached at once.
TEST_F(PainClips, ThePainMachineHoldsTheBodyUntilANewRequestOrTheEndOfItsClip) {
  Player* p = Started();
  const std::uint32_t upper = p->m_UpperBodyInfo.m_EnabledBehaviors;
  PlayerPainStateMachine* pain = MakePain(*p);
  ASSERT_NE(nullptr, pain);
  EXPECT_EQ(0u, p->m_LogicalInfo.m_EnabledBehaviors & TULM::Modules::PlayerLogicalInfo::kBehaviorCrouch);
  const TULM::StateMachineSys::StateMessageData none{};
  pain->HandleStateMessage(0, kStepSeconds, 0, 44, &none);  // the reaction starts
  EXPECT_TRUE(p->GetBehaviorFlag(14));
  EXPECT_EQ(0u, p->m_UpperBodyInfo.m_EnabledBehaviors);
  struct Case {
    WU::DamageLevel level;
    bool light, heavy, kneeling;
    bool ends;
  };
  const Case cases[] = {
      {WU::DAMAGE_LEVEL_LIGHT, true, false, false, true},
      {WU::DAMAGE_LEVEL_MEDIUM, true, false, false, true},
      {WU::DAMAGE_LEVEL_HEAVY, true, false, false, false},
      {WU::DAMAGE_LEVEL_HEAVY, false, true, false, true},
      {WU::DAMAGE_LEVEL_LIGHT, false, true, false, false},
      {WU::DAMAGE_LEVEL_LIGHT, true, false, true, false},
      {WU::DAMAGE_LEVEL_MEDIUM, false, false, false, false},
  };
  for (const Case& c : cases) {
    p->m_lastDamageRecord.m_level = c.level;
    p->SetBehaviorFlag(Sentient::kBehaviorHitReactLight, c.light);
    p->SetBehaviorFlag(Sentient::kBehaviorHitReactHeavy, c.heavy);
    if (c.kneeling)
      p->m_characterFlags.mFlags |= 0x10u;
    else
      p->m_characterFlags.mFlags &= ~0x10u;
    EXPECT_EQ(c.ends, pain->CheckTransition(0, kStepSeconds, 15, nullptr))
        << c.level << " " << c.light << c.heavy << c.kneeling;
  }
  // This player has no clips.
  p->m_lastDamageRecord.m_type = WU::DAMAGE_TYPE_HAND_TO_HAND;
  pain->PlayHitAnim();
  EXPECT_TRUE(pain->CheckTransition(0, kStepSeconds, 7, nullptr));
  pain->PlayDeathAnim();
  EXPECT_TRUE(pain->CheckTransition(0, kStepSeconds, 7, nullptr));
  pain->HandleStateMessage(0, kStepSeconds, 0, 45, &none);  // the reaction ends
  EXPECT_FALSE(p->GetBehaviorFlag(14));
  EXPECT_EQ(upper, p->m_UpperBodyInfo.m_EnabledBehaviors);
  // Taken away, the machine gives back crouching and its flags.
  p->SetBehaviorFlag(14, true);
  p->m_characterFlags.mFlags |= 0x10 | 0x4;
  delete pain;
  EXPECT_FALSE(p->GetBehaviorFlag(14));
  EXPECT_EQ(0u, p->m_characterFlags.mFlags & 0x14u);
  EXPECT_NE(0u, p->m_LogicalInfo.m_EnabledBehaviors & TULM::Modules::PlayerLogicalInfo::kBehaviorCrouch);
}

TEST_F(PlayerDamage, AStandingPlayerLeavesRecoverAtOnce) {
  Player* p = Started();
  p->m_characterFlags.mFlags |= 0x2 | 0x8;  // stunned: the lower body recovers
  Frame(*p);
  // The recover machine started and, standing, ended in its first frame
  // (the stun, still set, starts it again until its reaction is over).
  EXPECT_GE(Count("recovering (posture 0)"), 1);
  EXPECT_EQ(0u, p->m_characterFlags.mFlags & 0xCu);
  p->m_characterFlags.mFlags &= ~0x2u;
  Frame(*p);
  EXPECT_EQ(kGroundMovement, LowerState(*p));
  EXPECT_EQ(nullptr, p->m_smTree.FindStateMachine(TULM::Modules::PlayerRecoverStateMachine::kStateMachineID));
  EXPECT_FALSE(p->GetBehaviorFlag(15));
}

}  // namespace
}  // namespace playertest
