// An NPC hurt by the player and by others: the body location a bullet's
// collision key names, the filters that spare it, disarms and their score,
// the execution flags a kill leaves and the score rows read back in table
// order, drops, the corpse or deletion, and the melee answers (escapes,
// counters, execution) with their guards.
#include "modules/npc/npc_damage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/core/random.h"
#include "framework/core/event_scheduler.h"
#include "foundation/hash.h"
#include "modules/corpses/corpse_manager.h"
#include "modules/families/family_manager.h"
#include "modules/gameplaytracking/violence_tracking.h"
#include "foundation/default_allocator.h"
#include "framework/core/simulation_manager.h"
#include "modules/item/item.h"
#include "modules/hud/target_panel.h"
#include "modules/item/item_manager.h"
#include "modules/buildings/building_manager.h"
#include "modules/missions/hit_mission_generation_system.h"
#include "modules/proxies/street_gangster_proxy_manager.h"
#include "modules/rackets/racket_globals.h"
#include "modules/scoring/score_keeper.h"
#include "modules/weapons/damage_data.h"
#include "platform/debug/debug_channel.h"
#include "writers/mission_writer.h"
#include "writers/score_document_writer.h"
#include "support/score_document_image.h"
#include "../player/player_test_support.h"
#include "bribed_streets.h"
#include "../../physics/parked_car_support.h"
#include "../item/counting_items.h"

namespace {

using namespace TULM::Modules;
using TULM::WeaponUtils::DamageData;
namespace WU = TULM::WeaponUtils;
namespace W = quillmoor::writers;
using guid128_t = TULM::Common::guid128_t;

constexpr std::uint32_t kHitSide = 0x400;
constexpr std::uint32_t kKneeFlags = 0x88;

// The collision key of body location `bone` in these tests' tables.
std::uint32_t Key(int bone) { return 0x40u + static_cast<std::uint32_t>(bone); }

using vehicletest::ParkedCar;

class NPCDamage : public playertest::PlayerWorld {
 protected:
  void RegisterPlugins() override {
    PlayerWorld::RegisterPlugins();
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(GetFirstPlayer(), player);
    npc = MakeNpc();
    LoadScores(qmtest::CountingEvents(DamageEvents()));
  }
  void TearDown() override {
    for (auto& n : npcs) n->m_smTree.Clear();
    npcs.clear();
    npc = nullptr;
    items.clear();
    PlayerWorld::TearDown();
  }

  // An NPC at full health (100) whose collision table gives location i the
  // key Key(i), with the top two bits of each entry set.
  NPC* MakeNpc() {
    npcs.push_back(std::make_unique<NPC>(Bind(W::ChunkedPacketWriter("NPC").Finish())));
    NPC* n = npcs.back().get();
    n->SetHealth(100.0f);
    for (int i = 0; i < Sentient::kNumBodyLocations; ++i) n->m_collisionBoundBone[i].m_word = 0xC0000000u | Key(i);
    return n;
  }
  Gun* MakeGun() {
    items.push_back(std::make_unique<itemtest::CountingGun>(Bind(W::ChunkedPacketWriter("Gun").Finish())));
    return static_cast<Gun*>(items.back().get());
  }
  // The player holds a drawn gun.
  void ArmPlayer() {
    Gun* gun = MakeGun();
    gun->SetOwner(player);
    player->m_pActiveItem = gun;
    player->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
  }
  // The NPC holds a gun and follows a default combat profile.
  void ArmNpc(NPC& n) {
    Gun* gun = MakeGun();
    gun->SetOwner(&n);
    n.m_pActiveItem = gun;
    n.m_pCombatBehavior = &behavior;
  }
  static DamageData Hit(TULM::Framework::Entity* by, WU::DamageType type, float amount, int bone = -1) {
    DamageData d;
    d.m_inflictor = by;
    d.m_type = type;
    d.m_amount = amount;
    d.m_level = WU::DAMAGE_LEVEL_MEDIUM;
    d.m_boneHit = bone >= 0 ? Key(bone) : 0x7777u;
    return d;
  }
  void Damage(NPC& n, DamageData d) { n.ProcessDamage(0, d); }
  // The pressure-point records (0x100, 0x200, 0x400) that an active hit on
  // `n` keeps of what `hurt` does to it.
  template <typename Hurt>
  std::uint32_t PressurePointRecords(NPC& n, Hurt hurt) {
    HitMissionGenerationSystem hits(nullptr);
    W::HitMissionDesc d;
    d.id = guid128_t(0x417, 0, 0, 2);
    d.mission.missionType = 1;
    const PXD::CAttributePacket& packet = Bind(W::HitMissionPacket(d));
    HitMission hit(packet);
    hit.HandleAttributes(packet);
    hit.m_spawnedTarget = &n;
    hits.SetActiveMission(&hit);
    hurt();
    return hit.m_flags & (HitMission::kFlagPressurePoint0 | HitMission::kFlagPressurePoint1 |
                          HitMission::kFlagPressurePoint2);
  }
  // Every score event the damage code issues and these tests name: the
  // fixture's document has each, so that each one issued runs.
  static std::vector<std::uint32_t> DamageEvents() {
    std::vector<std::uint32_t> events = {
        0x780D7889u, 0xEEA482AFu, 0xFE825136u, 0x25D50973u, 0x6ACE47AFu, 0x3E42C6A3u, 0x52470D60u, 0xBDEE6638u,
        0x1234ABCDu, 0x0BADCAFEu, 0x5157u,     0x77u,       0xF1F1u,     0x40A16EE3u, 0x523FEF8Fu, 0xAB2CF25Au,
        0xB603C6DCu};
    for (std::uint8_t rank = 1; rank <= 5; ++rank) events.push_back(GetRankDefeatedScoreEvent(rank));
    for (int f = FAMILY_TYPE_NONE; f <= FAMILY_TYPE_ALL; ++f)
      events.push_back(GetFamilyMemberDefeatedScoreEvent(static_cast<FamilyType>(f)));
    for (const ExecutionScoreRow& row : kExecutionScoreRows)
      events.insert(events.end(), {row.gangsterEvent, row.innocentEvent, row.lawEvent});
    events.insert(events.end(), {kGunKillScoreRow.gangsterEvent, kGunKillScoreRow.innocentEvent,
                                 kGunKillScoreRow.lawEvent});
    std::sort(events.begin(), events.end());
    events.erase(std::unique(events.begin(), events.end()), events.end());
    events.erase(std::remove(events.begin(), events.end(), 0u), events.end());
    return events;
  }
  // The score events run since the first `from`.
  std::vector<std::uint32_t> IssuedSince(std::size_t from) const { return run.Since(from); }
  std::size_t Issued() const { return run.Count(); }

  qmtest::EventsRun run;

  Player* player = nullptr;
  NPC* npc = nullptr;
  CombatBehavior behavior;
  std::vector<std::unique_ptr<NPC>> npcs;
  std::vector<std::unique_ptr<Item>> items;
};

// Each collision-bound bone gives its location, multiplier, side bit and
// knee flags; keys are compared without their top two bits, and a key that
// is in no entry counts as location 0.
TEST_F(NPCDamage, GunHitsFindTheirBodyLocationByCollisionKey) {
  struct Case {
    int bone;  // -1: a key outside the table
    float health;
    std::int32_t location;
    float amount;
    bool side;
    bool knee;
    bool pressureReport;
  };
  const Case cases[] = {
      {11, 100, 2, 40, false, false, true}, {4, 100, 3, 50, false, false, true}, {22, 100, 4, 60, false, false, true},
      {6, 100, 1, 30, true, false, true},   {2, 100, 0, 20, true, true, true},   {14, 100, 0, 20, false, true, true},
      {0, 100, 0, 10, true, false, false},  {13, 100, 0, 10, false, false, false}, {1, 40, 0, 10, true, true, false},
      {15, 40, 0, 10, false, true, false},  {9, 100, -1, 10, false, false, false}, {-1, 100, 0, 10, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bone " << c.bone << " at health " << c.health);
    NPC* n = MakeNpc();
    n->SetHealth(c.health);
    const float modifiers[5] = {2, 3, 4, 5, 6};
    for (int k = 0; k < 5; ++k) n->m_damageModifiers[k] = modifiers[k];
    // Start from the other side so that both a set and a clear are seen.
    if (!c.side) n->m_flags |= kHitSide;
    DamageData d = Hit(player, WU::DAMAGE_TYPE_GUN, 10.0f, c.bone);
    const std::uint32_t records = PressurePointRecords(*n, [&] { n->SetNPCDamageLocation(d); });
    EXPECT_EQ(n->m_currentDamageLocation, c.location);
    EXPECT_FLOAT_EQ(d.m_amount, c.amount);
    if (c.location == 0 || c.bone == 6) {
      EXPECT_EQ((n->m_flags & kHitSide) != 0, c.side);
    }
    EXPECT_EQ(n->m_characterFlags.mFlags & kKneeFlags, c.knee ? kKneeFlags : 0u);
    // A located hit is reported to the hit on this character: locations 0
    // to 2 are its records 0x400, 0x200 and 0x100.
    const std::uint32_t expected = !c.pressureReport || c.location > 2 ? 0u : 0x400u >> c.location;
    EXPECT_EQ(records, expected);
  }
  // Anything but a bullet has no location.
  DamageData punch = Hit(player, WU::DAMAGE_TYPE_HAND_TO_HAND, 10.0f, 11);
  npc->m_currentDamageLocation = 2;
  npc->SetNPCDamageLocation(punch);
  EXPECT_EQ(npc->m_currentDamageLocation, -1);
  EXPECT_FLOAT_EQ(punch.m_amount, 10.0f);
}

// A shot to the gun hand (bone 16) disarms: location 1, modifier 1, the gun
// dropped, the disarm scored once per NPC. A reward item or a seat in a car
// keeps the gun, but the hit still counts as a pressure point.
TEST_F(NPCDamage, AShotToTheGunHandDisarmsOnceScoredAndNotWithARewardOrInACar) {
  npc->m_familyType = FAMILY_TYPE_MALDESSI;
  npc->m_damageModifiers[1] = 0.5f;
  ArmNpc(*npc);
  Gun* gun = static_cast<Gun*>(npc->m_pActiveItem.Get());
  gun->m_AmmoClipSize = 10;
  behavior.m_firearmMinimumAmmoPercentageOnDisarm = behavior.m_firearmMaximumAmmoPercentageOnDisarm = 0.35f;
  const std::size_t from = Issued();
  Damage(*npc, Hit(player, WU::DAMAGE_TYPE_GUN, 20.0f, 16));
  EXPECT_NE(npc->m_flags & NPC::kFlagDisarmed, 0u);
  EXPECT_EQ(npc->m_pActiveItem.Get(), nullptr);
  EXPECT_EQ(gun->GetOwner(), nullptr) << "dropped";
  EXPECT_NE(gun->m_itemFlags & Item::kFlagDropped, 0u);
  EXPECT_EQ(gun->m_weaponStatArr[0].ammoStart, 3u) << "35 percent of a clip of 10";
  EXPECT_EQ(npc->m_currentDamageLocation, 1);
  EXPECT_EQ(npc->m_flags & kHitSide, 0u);
  EXPECT_FLOAT_EQ(npc->GetHealth(), 90.0f) << "the hand's modifier halves the shot";
  EXPECT_NE(npc->m_executionFlags[0] & 0x1u, 0u);
  std::vector<std::uint32_t> issued = IssuedSince(from);
  EXPECT_EQ(std::count(issued.begin(), issued.end(), 0x6ACE47AFu), 1);

  // Armed and disarmed again: the score is not issued a second time. A
  // nearly empty share still leaves one round.
  behavior.m_firearmMinimumAmmoPercentageOnDisarm = behavior.m_firearmMaximumAmmoPercentageOnDisarm = 0.01f;
  Gun* second = MakeGun();
  second->m_AmmoClipSize = 10;
  second->SetOwner(npc);
  npc->m_pActiveItem = second;
  const std::size_t again = Issued();
  Damage(*npc, Hit(player, WU::DAMAGE_TYPE_GUN, 20.0f, 16));
  EXPECT_EQ(npc->m_pActiveItem.Get(), nullptr) << "disarmed again";
  EXPECT_EQ(second->m_weaponStatArr[0].ammoStart, 1u);
  issued = IssuedSince(again);
  EXPECT_EQ(std::count(issued.begin(), issued.end(), 0x6ACE47AFu), 0);

  // The reward item's carrier and the passenger keep their guns.
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind == 0 ? "reward item" : "in a vehicle");
    NPC* n = MakeNpc();
    ArmNpc(*n);
    if (kind == 0) n->m_rewardItemGUID = guid128_t(0xEE, 1, 2, 3);
    if (kind == 1) n->SetBehaviorFlag(Sentient::kBehaviorInVehicle, true);
    // The hand names no location of its own: the report carries the one a
    // hit before it left.
    n->m_currentDamageLocation = 0;
    const std::uint32_t records =
        PressurePointRecords(*n, [&] { Damage(*n, Hit(player, WU::DAMAGE_TYPE_GUN, 20.0f, 16)); });
    EXPECT_NE(n->m_pActiveItem.Get(), nullptr);
    EXPECT_EQ(n->m_flags & NPC::kFlagDisarmed, 0u);
    EXPECT_EQ(records, 0x400u) << "reported to the hit on him";
  }
}

// The player's own family takes no damage from him, yet the hit's location
// and chatter bookkeeping still run; a drowner (behaviour flag 60) only
// records its drowning and takes nothing else either.
TEST_F(NPCDamage, ThePlayersFamilyAndTheDrownerAreSpared) {
  npc->m_PXDflags.mFlags |= 0x20;
  DamageData d = Hit(player, WU::DAMAGE_TYPE_GUN, 30.0f, 11);
  npc->m_damageModifiers[2] = 1.0f;
  npc->ProcessDamage(0, d);
  EXPECT_FLOAT_EQ(npc->GetHealth(), 100.0f);
  EXPECT_EQ(d.m_level, WU::DAMAGE_LEVEL_LIGHT);
  EXPECT_EQ(npc->m_currentDamageLocation, 2);
  EXPECT_NE(npc->m_flags2 & 0x8u, 0u) << "the first-shot line was spoken";

  NPC* drowner = MakeNpc();
  drowner->SetBehaviorFlag(60, true);
  Damage(*drowner, Hit(nullptr, WU::DAMAGE_TYPE_GUN, 30.0f, 11));
  EXPECT_EQ(drowner->m_executionFlags[1], 0u);
  Damage(*drowner, Hit(nullptr, WU::DAMAGE_TYPE_DROWN, 500.0f));
  EXPECT_EQ(drowner->m_executionFlags[1], 0x00800000u);
  EXPECT_EQ(drowner->m_executionFlags[0], 0u);
  Damage(*drowner, Hit(player, WU::DAMAGE_TYPE_HAND_TO_HAND, 30.0f));
  EXPECT_FLOAT_EQ(drowner->GetHealth(), 100.0f);
}

// Whether or not the bribed line plays at once, a bribed officer shot by the
// player still runs the take-hit chatter: first the first-time line, then
// the again line.
TEST_F(NPCDamage, ABribedCopShotByThePlayerStillRunsTheTakeHitChatter) {
  npctest::BribedStreets streets;
  for (int round = 0; round < 6; ++round) {
    streets.Set(true);
    NPC* cop = MakeNpc();
    cop->m_familyType = FAMILY_TYPE_LAW;
    Damage(*cop, Hit(player, WU::DAMAGE_TYPE_GUN, 5.0f, 9));
    EXPECT_EQ(cop->m_flags2 & (0x8u | 0x20u), 0x8u);
    Damage(*cop, Hit(player, WU::DAMAGE_TYPE_GUN, 5.0f, 9));
    EXPECT_EQ(cop->m_flags2 & (0x8u | 0x20u), 0x8u | 0x20u);
  }
}

// A one-shot kill by the player's gun at location 2 without a grab partner
// sets both the one-shot and the gun-kill bits; the death walk stops at row
// 43 and issues the gun kill beside it, then the death event and the
// family's.
TEST_F(NPCDamage, AOneShotGunKillScoresRow43AndTheGunKill) {
  ArmPlayer();
  npc->m_familyType = FAMILY_TYPE_MALDESSI;
  npc->m_damageModifiers[2] = 1.0f;
  npc->m_deathScoreEvent = 0x1234ABCDu;
  Damage(*npc, Hit(player, WU::DAMAGE_TYPE_GUN, 150.0f, 11));
  ASSERT_LE(npc->GetHealth(), 0.0f);
  EXPECT_EQ(npc->m_executionFlags[0] & (0x1000u | 0x00200000u), 0x1000u | 0x00200000u);
  const std::size_t from = Issued();
  npc->TriggerDeathTarget();
  EXPECT_EQ(IssuedSince(from), (std::vector<std::uint32_t>{0x40A16EE3u, 0x523FEF8Fu, 0x1234ABCDu, 0x246FF0D9u}));

  // Not at full health it is no one-shot: only the gun kill.
  NPC* second = MakeNpc();
  second->SetHealth(60.0f);
  second->m_damageModifiers[2] = 1.0f;
  Damage(*second, Hit(player, WU::DAMAGE_TYPE_GUN, 150.0f, 11));
  EXPECT_EQ(second->m_executionFlags[0] & (0x1000u | 0x00200000u), 0x00200000u);
}

// The walk tests rows in table order, not bit order; the rows that credit
// the player do so whoever dealt the blow; a death event of 0 issues nothing.
TEST_F(NPCDamage, DeathScoresReadTheRowsInTableOrder) {
  struct Case {
    const char* what;
    FamilyType family;
    std::uint32_t word0, word1;
    bool byPlayer;
    std::vector<std::uint32_t> expected;
  };
  constexpr std::uint32_t kDeath = 0x0BADCAFEu;
  const auto& rows = kExecutionScoreRows;
  const Case cases[] = {
      {"burned after a slam scores the slam", FAMILY_TYPE_INNOCENT, 0x10 | 0x200, 0, true,
       {rows[5].innocentEvent, kDeath}},
      {"row 33 scores as row 31", FAMILY_TYPE_LAW, 0, 0x10000, true, {rows[30].lawEvent, kDeath}},
      {"row 34 scores as row 32", FAMILY_TYPE_WORKER, 0, 0x20000, true, {rows[31].innocentEvent, kDeath}},
      {"no credit, no death event", FAMILY_TYPE_INNOCENT, 0x10, 0, false, {rows[5].innocentEvent}},
      {"an oven kill credits the player", FAMILY_TYPE_LAW, 0x4, 0, false, {0xAB2CF25Au, kDeath}},
      {"the gun kill alone", FAMILY_TYPE_LAW, 0x00200000, 0, true, {0xB603C6DCu, kDeath}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NPC* n = MakeNpc();
    n->m_familyType = c.family;
    n->m_executionFlags[0] = c.word0;
    n->m_executionFlags[1] = c.word1;
    n->m_deathScoreEvent = kDeath;
    if (c.byPlayer) n->m_lastDamageRecord.m_inflictor = player;
    const std::size_t from = Issued();
    n->TriggerDeathTarget();
    EXPECT_EQ(IssuedSince(from), c.expected);
  }
  EXPECT_EQ(rows[32].gangsterEvent, rows[30].gangsterEvent);
  EXPECT_EQ(rows[33].lawEvent, rows[31].lawEvent);
  EXPECT_NE(rows[30].innocentEvent, rows[31].innocentEvent);

  NPC* silent = MakeNpc();
  silent->m_familyType = FAMILY_TYPE_OSTARRO;
  silent->m_executionFlags[0] = 0x10 | 0x00200000;
  silent->m_lastDamageRecord.m_inflictor = player;
  const std::size_t from = Issued();
  silent->TriggerDeathTarget();
  EXPECT_EQ(Issued(), from) << "a death event of 0 issues no execution event either";
}

// Gangsters' rank and family events; 0 outside the tables.
TEST_F(NPCDamage, RankAndFamilyDefeatTables) {
  EXPECT_EQ(GetRankDefeatedScoreEvent(1), 0xD376F9F3u);
  EXPECT_EQ(GetRankDefeatedScoreEvent(5), 0xD33E610Eu);
  EXPECT_EQ(GetRankDefeatedScoreEvent(0), 0u);
  EXPECT_EQ(GetRankDefeatedScoreEvent(6), 0u);
  EXPECT_EQ(GetFamilyMemberDefeatedScoreEvent(FAMILY_TYPE_RUBECCA), 0x8ABB6F6Du);
  EXPECT_EQ(GetFamilyMemberDefeatedScoreEvent(FAMILY_TYPE_ZUZUZAV), 0u);
}

// The stun target issues the stun score with the NPC's damage context.
TEST_F(NPCDamage, AStunIssuesItsScoreEvent) {
  npc->m_stunScoreEvent = 0x5157u;
  const std::size_t from = Issued();
  npc->TriggerStunTarget();
  EXPECT_EQ(IssuedSince(from), (std::vector<std::uint32_t>{0x5157u}));
  NPC* plain = MakeNpc();
  const std::size_t again = Issued();
  plain->TriggerStunTarget();
  EXPECT_EQ(Issued(), again);
}

// Countering needs a profile, an attack type of 0 to 21 and more identical
// attacks than the limit of its kind; then it is a draw.
TEST_F(NPCDamage, CounteringNeedsMoreIdenticalAttacksThanTheLimit) {
  behavior.m_quickPatternRecognitionLimit = 3;
  behavior.m_chargedPatternRecognitionLimit = 1;
  behavior.m_counterProbability = 1.0f;
  struct Case {
    bool profile;
    int type, count;
    bool counters;
  };
  const Case cases[] = {
      {true, 2, 3, false}, {true, 2, 4, true},   {true, 12, 1, false}, {true, 12, 2, true},
      {false, 2, 9, false}, {true, 22, 9, false}, {true, -1, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " count " << c.count);
    npc->m_pCombatBehavior = c.profile ? &behavior : nullptr;
    npc->m_lastConsecutiveIdenticalAttackType = c.type;
    npc->m_numConsecutiveIdenticalAttacks = c.count;
    EXPECT_EQ(npc->ShouldICounter(), c.counters);
  }
  npc->m_pCombatBehavior = &behavior;
  behavior.m_counterProbability = -1.0f;
  npc->m_lastConsecutiveIdenticalAttackType = 2;
  npc->m_numConsecutiveIdenticalAttacks = 10;
  EXPECT_FALSE(npc->ShouldICounter()) << "past the limit the draw decides";
}

// Grab escapes by health band with the player's tuner added; none for the
// player's family or inside the resistant period; a maximum health at or
// below the float epsilon counts as ratio 0, not as a division by it.
TEST_F(NPCDamage, GrabEscapeTimesByHealthAndTheirGuards) {
  npc->m_sentientSettings.m_GrabBreakThreshold = 7.5f;
  EXPECT_FLOAT_EQ(npc->GetGrabEscapeTime(), 7.5f) << "without a profile, the settings' threshold";
  npc->m_pCombatBehavior = &behavior;
  for (int r = CombatBehavior::GRAB_ESCAPE_HIGH_HEALTH; r <= CombatBehavior::STRANGLE_ESCAPE; ++r)
    behavior.m_meleeTimeRangeLow[r] = behavior.m_meleeTimeRangeHigh[r] = static_cast<float>(r);
  player->m_playerSettings.m_grabHoldTuner = 1.0f;
  struct Case {
    float health, max;
    float expected;
  };
  const Case cases[] = {{100, 100, 2}, {50, 100, 3}, {20, 100, 4}, {50, 0, 4}, {50, 1e-8f, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.health << " of " << c.max);
    npc->SetHealth(c.health);
    npc->m_initialHealth = c.max;
    EXPECT_FLOAT_EQ(npc->GetGrabEscapeTime(), c.expected);
  }
  npc->m_initialHealth = 100.0f;
  npc->SetHealth(100.0f);
  npc->m_familyType = FAMILY_TYPE_VANTORRE;
  EXPECT_FLOAT_EQ(npc->GetGrabEscapeTime(), 0.0f);
  EXPECT_FLOAT_EQ(npc->GetStrangleEscapeTime(), 0.0f);
  npc->m_familyType = FAMILY_TYPE_OSTARRO;
  EXPECT_FLOAT_EQ(npc->GetStrangleEscapeTime(), 5.0f);
  npc->m_grabResistantPeriod = TULM::Time::g_simTimeElapsedInSec + 10.0f;
  EXPECT_FLOAT_EQ(npc->GetGrabEscapeTime(), 0.0f);
  EXPECT_FLOAT_EQ(npc->GetStrangleEscapeTime(), 0.0f);
  npc->m_grabResistantPeriod = 0.0f;
  player->SetPlayerFlag(31, true);  // a player no character may chase
  EXPECT_FLOAT_EQ(npc->GetGrabEscapeTime(), 0.0f);
  player->SetPlayerFlag(31, false);
}

// Timings from the profile or the sentient's constants.
TEST_F(NPCDamage, MeleeTimingsFallBackToTheSentientConstants) {
  EXPECT_FLOAT_EQ(npc->GetStunTime(), Sentient::STUN_TIME);
  EXPECT_FLOAT_EQ(npc->GetKneelTime(), Sentient::KNEEL_TIME);
  EXPECT_FLOAT_EQ(npc->GetKOTime(), Sentient::KNOCKDOWN_TIME);
  EXPECT_FLOAT_EQ(npc->GetKneesShotOffTime(), 0.0f);
  npc->m_pCombatBehavior = &behavior;
  behavior.m_meleeTimeRangeLow[CombatBehavior::KO_TIME] = 6.0f;
  behavior.m_meleeTimeRangeHigh[CombatBehavior::KO_TIME] = 5.0f;
  EXPECT_FLOAT_EQ(npc->GetKOTime(), 5.0f) << "low above high gives high";
  behavior.m_meleeTimeRangeLow[CombatBehavior::STUN_TIME] = 1.0f;
  behavior.m_meleeTimeRangeHigh[CombatBehavior::STUN_TIME] = 3.0f;
  for (int i = 0; i < 20; ++i) {
    const float t = npc->GetStunTime();
    EXPECT_GE(t, 1.0f);
    EXPECT_LE(t, 3.0f);
  }
  npc->CombatStun();
  EXPECT_NE(npc->m_flags & 0x00020000u, 0u);
}

// What bars an execution before the player is asked at all; a neck snap
// needs nothing more.
TEST_F(NPCDamage, ExecutionBarsAndTheNeckSnap) {
  EXPECT_FALSE(npc->CanBeExecuted(true)) << "no profile";
  npc->m_pCombatBehavior = &behavior;
  EXPECT_TRUE(npc->CanBeExecuted(true));
  struct Bar {
    const char* what;
    void (*set)(NPC&);
  };
  const Bar bars[] = {
      {"cannot be executed", [](NPC& n) { n.m_flags2 |= NPC::kFlags2CannotBeExecuted; }},
      {"dead", [](NPC& n) { n.SetHealth(0.0f); }},
      {"behaviour flag 44", [](NPC& n) { n.SetBehaviorFlag(44, true); }},
      {"in a vehicle", [](NPC& n) { n.SetBehaviorFlag(Sentient::kBehaviorInVehicle, true); }},
      {"the player's family", [](NPC& n) { n.m_familyType = FAMILY_TYPE_VANTORRE; }},
  };
  for (const Bar& b : bars) {
    SCOPED_TRACE(b.what);
    NPC* n = MakeNpc();
    n->m_pCombatBehavior = &behavior;
    b.set(*n);
    EXPECT_FALSE(n->CanBeExecuted(true));
    EXPECT_FALSE(n->CanBeExecuted(false));
  }
  // Above the health bound the player cannot execute it.
  npc->SetHealth(100.0f);
  EXPECT_FALSE(npc->CanBeExecuted(false));
}

// Death drops: the reward item alone, else the random health and cash
// drops in that order; a clear id drops nothing.
TEST_F(NPCDamage, DeathDropsTheRewardOrTheRandomDrops) {
  ItemManager spawner;
  const guid128_t reward(0xA1, 0, 0, 1), cash(0xA1, 0, 0, 2), health(0xA1, 0, 0, 3);
  std::unique_ptr<TULM::Framework::SimManager> ownSim;
  if (TULM::Framework::SimManager::GetSingletonPtr() == nullptr)
    ownSim = std::make_unique<TULM::Framework::SimManager>(64, 64, TULM::Common::DefaultIAllocator::GetSingletonPtr(),
                                                           2000, 4000);
  TULM::Framework::SimManager* sim = TULM::Framework::SimManager::GetSingletonPtr();
  ASSERT_NE(sim, nullptr);
  for (const guid128_t& id : {reward, cash, health}) {
    W::ChunkedPacketWriter w("Item");
    w.InstanceId(id);
    sim->AddPacketToSpawnAttrs(Bind(w.Finish()), 0);
  }
  // The items made, in the order they were dropped (oldest first).
  const auto dropped = [] {
    std::vector<guid128_t> ids;
    const ItemManager::ItemQueue& q = ItemManager::iQueue;
    for (int i = 0; i < q.count; ++i)
      if (const Item* item = q.buffer[(q.head + i) % ItemManager::ItemQueue::kNumSlots])
        ids.push_back(item->m_originalGuid);
    return ids;
  };
  const auto clear = [&dropped] {
    std::vector<Item*> made;
    for (Item* item : ItemManager::iQueue.buffer)
      if (item != nullptr) made.push_back(item);
    ItemManager::iQueue.FreeItemQueue();
    for (Item* item : made) delete item;
    return dropped().empty();
  };
  ASSERT_TRUE(clear());
  npc->m_rewardItemGUID = reward;
  npc->m_cashItemGUID = cash;
  npc->m_cashDropProbability = 1.0f;
  npc->DiscardInventoryForDeath();
  EXPECT_EQ(dropped(), (std::vector<guid128_t>{reward}));

  ASSERT_TRUE(clear());
  // The same NPC without a reward (one made now would belong to the
  // simulation manager made for this test).
  NPC* n = npc;
  n->m_rewardItemGUID = guid128_t(0, 0, 0, 0);
  n->m_cashItemGUID = cash;
  n->m_cashDropProbability = 1.0f;
  n->m_healthItemGUID = health;
  n->m_healthDropProbability = 1.0f;
  n->DiscardInventoryForDeath();
  EXPECT_EQ(dropped(), (std::vector<guid128_t>{health, cash}));

  ASSERT_TRUE(clear());
  n->m_healthDropProbability = -1.0f;
  n->RandomDrop(guid128_t(0, 0, 0, 0), 1.0f, 1, 5);
  n->RandomDrop(health, n->m_healthDropProbability, 1, 5);
  EXPECT_TRUE(dropped().empty());
  EXPECT_TRUE(clear());
}

// A profile's death drop throws the gun away; a drawn item is concealed.
TEST_F(NPCDamage, DeathDiscardsTheGunByTheProfile) {
  ArmNpc(*npc);
  Item* gun = npc->m_pActiveItem.Get();
  npc->DiscardInventoryForDeath();
  EXPECT_EQ(npc->m_pActiveItem.Get(), nullptr);
  EXPECT_EQ(gun->GetOwner(), nullptr) << "dropped";
  EXPECT_NE(gun->m_itemFlags & Item::kFlagDropped, 0u);
  NPC* n = MakeNpc();
  ArmNpc(*n);
  behavior.m_firearmDropOnDeathProbability = -1.0f;
  n->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
  n->m_pActiveItem.Get()->m_idleHoldItemVFXguid = guid128_t(0x401D, 0, 0, 1);
  n->m_pActiveItem.Get()->PlayHoldItemEffect();
  ASSERT_NE(n->m_pActiveItem.Get()->m_itemFlags & Item::kFlagHoldEffect, 0u);
  n->DiscardInventoryForDeath();
  ASSERT_NE(n->m_pActiveItem.Get(), nullptr) << "kept";
  EXPECT_EQ(n->m_pActiveItem.Get()->m_itemFlags & Item::kFlagHoldEffect, 0u) << "concealed";
}

// The corpse: a corpse made leaves the NPC inactive; none made deletes it;
// one killed in a car is deleted outright; a designer-kept body stays.
TEST_F(NPCDamage, TheCorpseOrDeletion) {
  NPC* inCar = MakeNpc();
  inCar->m_flags |= 0x01000000u;
  inCar->SpawnCorpseAndInActive();
  EXPECT_FALSE(inCar->IsActive());

  NPC* kept = MakeNpc();
  kept->m_PXDflags.mFlags |= NPC::kPXDKeepBody;
  kept->SpawnCorpseAndInActive();
  EXPECT_TRUE(kept->IsActive());

  CorpseManager_Open(4, &alloc);
  CorpseManager* corpses = CorpseManager::GetSingletonPtr();
  ASSERT_NE(corpses, nullptr);
  NPC* quick = MakeNpc();
  quick->m_characterFlags.mFlags |= 0x10000000u;
  quick->SpawnCorpseAndInActive();
  EXPECT_EQ(corpses->m_numRequests, 1);
  EXPECT_EQ(corpses->m_lastFade, CORPSE_FADE_QUICK);
  EXPECT_FALSE(quick->IsActive()) << "the manager made no corpse: deleted instead";
  NPC* normal = MakeNpc();
  normal->SpawnCorpseAndInActive();
  EXPECT_EQ(corpses->m_lastFade, CORPSE_FADE_NORMAL);
  CorpseManager_Close();
}

// A knock to the knees by the player's set-up blow, unless the designer
// forbids it; the flag of that blow is spent either way, and the hit raises
// the pain interrupt of the NPC's root.
TEST_F(NPCDamage, TheNextHandToHandHitKnocksToTheKnees) {
  for (bool forbidden : {false, true}) {
    SCOPED_TRACE(forbidden ? "never to the knees" : "to the knees");
    NPC* n = MakeNpc();
    n->InitStateMachine();
    auto* root = dynamic_cast<TULM::Framework::InterruptableStateMachine*>(n->GetRootStateMachine());
    ASSERT_NE(root, nullptr);
    root->SetInterruptsHandled(0x1u);
    n->m_characterFlags.mFlags |= 0x2u;
    n->m_flags2 |= 0x00080000u;
    if (forbidden) n->m_PXDflags.mFlags |= 0x00400000u;
    Damage(*n, Hit(player, WU::DAMAGE_TYPE_HAND_TO_HAND, 5.0f));
    EXPECT_EQ(n->m_characterFlags.mFlags & 0x1Au, forbidden ? 0x2u : 0x18u);
    EXPECT_EQ(n->m_flags2 & 0x00080000u, 0u);
    EXPECT_NE(root->GetInterruptFlags() & 0x1u, 0u);
  }
}

// The player's identical attacks are counted; another type restarts.
TEST_F(NPCDamage, ThePlayersIdenticalAttacksAreCounted) {
  npc->InitStateMachine();
  ASSERT_NE(npc->GetRootStateMachine(), nullptr);
  player->m_consequtiveAttackType = 3;
  for (int i = 0; i < 3; ++i) Damage(*npc, Hit(player, WU::DAMAGE_TYPE_HAND_TO_HAND, 1.0f));
  EXPECT_EQ(npc->m_numConsecutiveIdenticalAttacks, 2);
  EXPECT_EQ(npc->m_lastConsecutiveIdenticalAttackType, 3);
  player->m_consequtiveAttackType = 5;
  Damage(*npc, Hit(player, WU::DAMAGE_TYPE_HAND_TO_HAND, 1.0f));
  EXPECT_EQ(npc->m_numConsecutiveIdenticalAttacks, 0);
}

// Damage without a source (none given, or one deleted before it lands)
// and without a player applies and reports nothing that needs them.
TEST_F(NPCDamage, AMissingSourceOrPlayerStillHurts) {
  const std::size_t from = Issued();
  npc->m_firstTimeDamagedScoreEvent = 0x77u;
  npc->m_damageModifiers[2] = 1.0f;
  Damage(*npc, Hit(nullptr, WU::DAMAGE_TYPE_GUN, 30.0f, 11));
  EXPECT_FLOAT_EQ(npc->GetHealth(), 70.0f);
  EXPECT_EQ(npc->m_firstTimeDamagedScoreEvent, 0x77u) << "only the player's hit issues it";

  NPC* gone = MakeNpc();
  DamageData d = Hit(gone, WU::DAMAGE_TYPE_HAND_TO_HAND, 10.0f);
  npcs.pop_back();
  ASSERT_EQ(d.m_inflictor.Get(), nullptr);
  const float before = npc->GetHealth();
  npc->ProcessDamage(0, d);
  EXPECT_FLOAT_EQ(npc->GetHealth(), before - 10.0f);

  Destroy(player);
  player = nullptr;
  ASSERT_EQ(GetFirstPlayer(), nullptr);
  npc->m_pCombatBehavior = &behavior;
  Damage(*npc, Hit(nullptr, WU::DAMAGE_TYPE_GUN, 5.0f, 4));
  EXPECT_FLOAT_EQ(npc->GetGrabEscapeTime(), 0.0f);
  EXPECT_FALSE(npc->CanBeExecuted(false));
  EXPECT_EQ(Issued(), from);
}

// Fire and oven damage are heard as danger a second later, through the
// event scheduler; other damage schedules nothing.
TEST_F(NPCDamage, FireIsHeardAsDangerASecondLater) {
  TULM::Framework::EventScheduler scheduler(8, 1);
  Damage(*npc, Hit(nullptr, WU::DAMAGE_TYPE_GUN, 1.0f, 9));
  EXPECT_EQ(scheduler.GetEventCount(), 0u);
  Damage(*npc, Hit(nullptr, WU::DAMAGE_TYPE_FIRE, 1.0f));
  Damage(*npc, Hit(nullptr, WU::DAMAGE_TYPE_OVEN, 1.0f));
  EXPECT_EQ(scheduler.GetEventCount(), 2u);
}

// The deaths the world is told of: the house owner, the racket truck's
// thug once.
TEST_F(NPCDamage, DeathsAreReportedToTheirOwners) {
  const int owners = BuildingManager::s_numOwnerDeaths, notes = BuildingManager::s_numDyingNPCNotes;
  const int chases = RacketGlobals::s_numTruckChases;
  NPC* house = MakeNpc();
  house->m_PXDflags.mFlags |= NPC::kPXDHouseNPC;
  house->m_flags2 |= 0x200u;
  house->TriggerDeathTarget();
  EXPECT_EQ(BuildingManager::s_numOwnerDeaths - owners, 1);
  EXPECT_EQ(BuildingManager::s_numDyingNPCNotes - notes, 1);
  NPC* thug = MakeNpc();
  thug->m_flags |= 0x08000000u;
  thug->m_familyType = FAMILY_TYPE_PELIZZO;
  thug->TriggerDeathTarget();
  thug->TriggerDeathTarget();
  EXPECT_EQ(RacketGlobals::s_numTruckChases - chases, 1);
  EXPECT_EQ(RacketGlobals::s_lastTruckChaseFamily, FAMILY_TYPE_PELIZZO);
  NPC* paidOff = MakeNpc();
  paidOff->m_flags |= 0x08000000u;
  paidOff->m_flags2 |= 0x00010000u;
  paidOff->TriggerDeathTarget();
  EXPECT_EQ(RacketGlobals::s_numTruckChases - chases, 1) << "no chase once the pay-off is gone";
}

// A street gangster carries his proxy's id. His death arms the proxy and his
// removal queues its respawn: after the proxy's delay once he died, after
// 5 s (forced) when his budget manager removed him; a living one whose zone
// unloads queues nothing.
TEST_F(NPCDamage, AStreetGangstersDeathAndRemovalQueueHisProxysRespawn) {
  struct DueTimes : TULM::Framework::EventExaminer {
    bool ExamineEvent(const PXD::CEventHandler*, const PXD::CEventId&, const TULM::Framework::IMsgData*,
                      std::uint32_t dispatchTime) override {
      due.push_back(dispatchTime);
      return true;
    }
    std::vector<std::uint32_t> due;
  };
  struct Case {
    const char* what;
    bool killed, removedForTheLimit;
    std::vector<std::uint32_t> due;
    bool forced;
  };
  const Case cases[] = {
      {"killed", true, false, {60000}, false},
      {"zone unloaded while alive", false, false, {}, false},
      {"removed for the limit", false, true, {5000}, true},
  };
  TULM::Framework::EventScheduler scheduler(8, 1);
  StreetGangsterProxyManager proxies;
  std::uint32_t n = 0;
  for (const Case& c : cases) {
    const guid128_t id(0x57E0, ++n, 0, 1);
    const PXD::CAttributePacket& placed =
        Bind(W::ChunkedPacketWriter("StreetGangsterProxy").InstanceId(id).Section("StreetGangsterProxy").Float(0, 60.0f).Finish());
    auto proxy = std::make_unique<StreetGangsterProxy>(placed);
    proxy->HandleAttributes(placed);
    // His gangster is out: the proxy is no longer armed.
    proxy->m_Flags &= ~(StreetGangsterProxy::kFlagArmed | StreetGangsterProxy::kFlagFreshEntry);
    auto gangster = std::make_unique<NPC>(Bind(W::ChunkedPacketWriter("NPC").InstanceId(id).Finish()));
    gangster->m_flags |= NPC::kFlagProxySpawned;
    if (c.removedForTheLimit) gangster->m_flags2 |= NPC::kFlags2QuickRespawn;
    if (c.killed) gangster->TriggerDeathTarget();
    EXPECT_EQ(c.killed, (proxy->m_Flags & StreetGangsterProxy::kFlagArmed) != 0) << c.what;
    gangster.reset();
    EXPECT_EQ(c.due.size(), proxies.m_NumProxiesAwaitingRespawn) << c.what;
    EXPECT_EQ(c.forced, (proxy->m_Flags & StreetGangsterProxy::kFlagForcedRespawn) != 0) << c.what;
    DueTimes queued;
    scheduler.RemoveEvents(&proxies, &proxies.m_respawnMsg, &queued);
    std::vector<std::uint32_t> delays;
    for (std::uint32_t t : queued.due) delays.push_back(t - TULM::Framework::EventScheduler::GetSimTimeMSec());
    EXPECT_EQ(c.due, delays) << c.what;
    proxies.m_NumProxiesAwaitingRespawn = 0;
  }
}

// The designer's react targets by the kind of the player's hit, the
// first-damage score once, and the reputation of a kill by family.
TEST_F(NPCDamage, ThePlayersHitsSendTheirReactTargetsAndMarkReputation) {
  class Listener : public PXD::CEventHandler {
   public:
    void HandleEvents(PXD::CMsg& msg) override {
      for (std::size_t i = 0; i < ids.size(); ++i)
        if (msg.IsMsg(*ids[i])) heard.push_back(static_cast<int>(i));
    }
    std::vector<PXD::CEventId*> ids;
    std::vector<int> heard;
  } listener;
  PXD::CEventHandler::RegisterMsg(npc->m_damageAnyReactTarget, "qmTestDamageAny");
  PXD::CEventHandler::RegisterMsg(npc->m_damageGunReactTarget, "qmTestDamageGun");
  PXD::CEventHandler::RegisterMsg(npc->m_damageNonGunReactTarget, "qmTestDamageNonGun");
  listener.ids = {&npc->m_damageAnyReactTarget, &npc->m_damageGunReactTarget, &npc->m_damageNonGunReactTarget};
  for (PXD::CEventId* id : listener.ids) listener.LinkMsg(*id);
  npc->m_firstTimeDamagedScoreEvent = 0xF1F1u;
  const std::size_t from = Issued();
  Damage(*npc, Hit(player, WU::DAMAGE_TYPE_GUN, 1.0f, 9));
  EXPECT_EQ(listener.heard, (std::vector<int>{1, 0}));
  EXPECT_EQ(IssuedSince(from), (std::vector<std::uint32_t>{0xF1F1u}));
  EXPECT_EQ(npc->m_firstTimeDamagedScoreEvent, 0u);
  listener.heard.clear();
  Damage(*npc, Hit(player, WU::DAMAGE_TYPE_HAND_TO_HAND, 1.0f));
  EXPECT_EQ(listener.heard, (std::vector<int>{2, 0}));
  listener.heard.clear();
  Damage(*npc, Hit(nullptr, WU::DAMAGE_TYPE_HAND_TO_HAND, 1.0f));
  EXPECT_TRUE(listener.heard.empty()) << "no source, no reports";
  for (PXD::CEventId* id : listener.ids) listener.UnLinkMsg(*id);

  struct Case {
    FamilyType family;
    PlayerReputationTracker::ReputationType marked;
  };
  const Case cases[] = {{FAMILY_TYPE_OSTARRO, PlayerReputationTracker::KILL_A_THUG},
                        {FAMILY_TYPE_VANTORRE, PlayerReputationTracker::KILL_A_THUG},
                        {FAMILY_TYPE_LAW, PlayerReputationTracker::KILL_COP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    PlayerReputationTracker& tracker = player->m_reputationTracker;
    for (auto type : {PlayerReputationTracker::KILL_A_THUG, PlayerReputationTracker::KILL_COP})
      tracker.ClearLastReputationEventTime(type);
    NPC* n = MakeNpc();
    n->m_familyType = c.family;
    n->PlayerKilledNPCReputation(player);
    EXPECT_NE(tracker.m_lastEventTime[c.marked], PlayerReputationTracker::kNever);
    const auto other = c.marked == PlayerReputationTracker::KILL_COP ? PlayerReputationTracker::KILL_A_THUG
                                                                      : PlayerReputationTracker::KILL_COP;
    EXPECT_EQ(tracker.m_lastEventTime[other], PlayerReputationTracker::kNever);
  }
  npc->PlayerKilledNPCReputation(nullptr);
}

// The player may execute a weakened NPC within his grab reach: empty-handed
// at once; with a drawn item only one fit for it; not past the health
// bound, out of reach or while his flag 4 is clear.
TEST_F(NPCDamage, ThePlayerExecutesAWeakenedNPCWithinReach) {
  npc->m_pCombatBehavior = &behavior;  // execution bound 0.5 of the maximum
  npc->SetPosition(ZwV3d{0.0f, 0.0f, 0.8f});
  npc->SetHealth(40.0f);
  player->m_MaxGrabDist = 1.5f;
  player->m_MaxGrabAngle = 4.0f;  // any facing
  player->m_playerSettings.m_executionThresholdTuner = 1.0f;
  EXPECT_FALSE(npc->CanBeExecuted(false)) << "player flag 4 clear";
  player->SetPlayerFlag(4);
  EXPECT_TRUE(npc->CanBeExecuted(false));
  npc->SetHealth(60.0f);
  EXPECT_FALSE(npc->CanBeExecuted(false)) << "above half health";
  // A maximum at or below the float epsilon is ratio 0, within the bound.
  for (float max : {0.0f, 1e-8f}) {
    npc->m_initialHealth = max;
    EXPECT_TRUE(npc->CanBeExecuted(false)) << max;
  }
  npc->m_initialHealth = 100.0f;
  npc->SetHealth(40.0f);
  npc->SetPosition(ZwV3d{0.0f, 0.0f, 3.0f});
  EXPECT_FALSE(npc->CanBeExecuted(false)) << "out of reach";
  npc->SetPosition(ZwV3d{0.0f, 0.0f, 0.8f});
  player->SetBehaviorFlag(28, true);
  EXPECT_FALSE(npc->CanBeExecuted(false));
  player->SetBehaviorFlag(28, false);

  // Drawn items.
  player->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
  Gun* gun = MakeGun();
  player->m_pActiveItem = gun;
  EXPECT_FALSE(npc->CanBeExecuted(false)) << "an empty gun";
  player->m_pActiveItem = static_cast<Item*>(nullptr);
  EXPECT_TRUE(npc->CanBeExecuted(false));
  gun->m_itemCategory = 2;
  player->m_pActiveItem = gun;
  EXPECT_TRUE(npc->CanBeExecuted(false)) << "a melee item";
  gun->m_itemFlags |= 0x4;
  EXPECT_FALSE(npc->CanBeExecuted(false));
  gun->m_itemFlags = 0;
  gun->m_itemCategory = 6;
  EXPECT_FALSE(npc->CanBeExecuted(false));
}

// The damage message reaches the NPC's rules; one without its record is
// ignored.
TEST_F(NPCDamage, TheDamageMessageWithoutItsRecordIsIgnored) {
  ASSERT_FALSE(TULM::WeaponUtils::iMsgDamage.IsNull());
  PXD::CEventHandler::SendMsgToEventHandler(TULM::WeaponUtils::iMsgDamage, npc, nullptr);
  EXPECT_FLOAT_EQ(npc->GetHealth(), 100.0f);
  npc->m_PXDflags.mFlags |= 0x20;  // the player's family: the NPC's rule, not the sentient's
  DamageData d = Hit(player, WU::DAMAGE_TYPE_HAND_TO_HAND, 30.0f);
  PXD::CEventHandler::SendMsgToEventHandler(TULM::WeaponUtils::iMsgDamage, npc, static_cast<PXD::IMsgData*>(&d));
  EXPECT_FLOAT_EQ(npc->GetHealth(), 100.0f);
  EXPECT_FLOAT_EQ(d.m_amount, 0.0f) << "the record is changed in place";
  npc->m_PXDflags.mFlags &= ~0x20u;
  d = Hit(player, WU::DAMAGE_TYPE_HAND_TO_HAND, 30.0f);
  PXD::CEventHandler::SendMsgToEventHandler(TULM::WeaponUtils::iMsgDamage, npc, static_cast<PXD::IMsgData*>(&d));
  EXPECT_FLOAT_EQ(npc->GetHealth(), 70.0f);
}

// A death is broadcast once, with the dead NPC as its payload.
TEST_F(NPCDamage, ADeathIsBroadcastWithTheDeadNPC) {
  const bool registered = NPC::iMsgSeeDeathEvent.IsNull();
  if (registered) PXD::CEventHandler::RegisterMsg(NPC::iMsgSeeDeathEvent, "iMsgSeeDeath");
  class Witness : public PXD::CEventHandler {
   public:
    void HandleEvents(PXD::CMsg& msg) override {
      if (!msg.IsMsg(NPC::iMsgSeeDeathEvent) || msg.pData == nullptr) return;
      dead.push_back(static_cast<SeeDeathEventData*>(static_cast<PXD::IMsgData*>(msg.pData))->m_deadNPC.Get());
    }
    std::vector<NPC*> dead;
  } witness;
  witness.LinkMsg(NPC::iMsgSeeDeathEvent);
  Damage(*npc, Hit(nullptr, WU::DAMAGE_TYPE_EXPLOSION, 60.0f));
  EXPECT_TRUE(witness.dead.empty());
  Damage(*npc, Hit(nullptr, WU::DAMAGE_TYPE_EXPLOSION, 60.0f));
  Damage(*npc, Hit(nullptr, WU::DAMAGE_TYPE_EXPLOSION, 60.0f));
  EXPECT_EQ(witness.dead, (std::vector<NPC*>{npc}));
  EXPECT_NE(npc->m_executionFlags[0] & 0x400u, 0u) << "killed by an explosion";
  witness.UnLinkMsg(NPC::iMsgSeeDeathEvent);
  if (registered) PXD::CEventHandler::UnRegisterMsg(NPC::iMsgSeeDeathEvent);
}

// Cars: the player's own family run down by his car keeps the blow's level
// but takes nothing; his car's kill is row 1; another car's kill counts
// only after a scored knee shot or with behaviour flag 44.
TEST_F(NPCDamage, CarsAndTheirKills) {
  ParkedCar mine(Bind(W::ChunkedPacketWriter("BaseVehicle").Finish()));
  ParkedCar other(Bind(W::ChunkedPacketWriter("BaseVehicle").Finish()));
  player->SetVehicle(&mine);
  npc->m_PXDflags.mFlags |= 0x20;
  DamageData d = Hit(&mine, WU::DAMAGE_TYPE_AUTOMOBILE, 500.0f);
  d.m_level = WU::DAMAGE_LEVEL_HEAVY;
  npc->ProcessDamage(0, d);
  EXPECT_FLOAT_EQ(npc->GetHealth(), 100.0f);
  EXPECT_EQ(d.m_level, WU::DAMAGE_LEVEL_HEAVY);

  struct Case {
    const char* what;
    bool players;
    bool kneeScored;
    bool flag44;
    std::uint32_t word0;
  };
  const Case cases[] = {
      {"the player's car", true, false, false, 0x100},
      {"another car", false, false, false, 0},
      {"another car after the knee shot", false, true, false, 0x2 | 0x8},
      {"another car, flag 44", false, false, true, 0x8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NPC* n = MakeNpc();
    if (c.kneeScored) n->m_executionFlags[0] |= 0x2;
    if (c.flag44) n->SetBehaviorFlag(44, true);
    Damage(*n, Hit(c.players ? &mine : &other, WU::DAMAGE_TYPE_AUTOMOBILE, 500.0f));
    ASSERT_LE(n->GetHealth(), 0.0f);
    EXPECT_EQ(n->m_executionFlags[0], c.word0);
  }
  player->SetVehicle(nullptr);
}

// The pain interrupt of the NPC's root by the kind of hit and its flags.
TEST_F(NPCDamage, PainByTheKindOfHit) {
  struct Case {
    const char* what;
    WU::DamageType type;
    float amount;
    int behaviour;            // set on the NPC, -1 none
    std::uint32_t charFlags;  // set on the NPC
    bool attackerDrawn;
    std::uint32_t damageFlags;
    bool pain;
  };
  const Case cases[] = {
      {"a punch", WU::DAMAGE_TYPE_HAND_TO_HAND, 1, -1, 0, false, 0, true},
      {"a punch, no hand-to-hand pain", WU::DAMAGE_TYPE_HAND_TO_HAND, 1, -1, 0x2000, false, 0, false},
      {"a guarded punch, bare hands", WU::DAMAGE_TYPE_HAND_TO_HAND, 1, 34, 0, false, 0, false},
      {"a guarded punch, a drawn item", WU::DAMAGE_TYPE_HAND_TO_HAND, 1, 34, 0, true, 0, true},
      {"flag 4, a shot", WU::DAMAGE_TYPE_GUN, 1, 4, 0, false, 0, false},
      {"flag 4, fire", WU::DAMAGE_TYPE_FIRE, 1, 4, 0, false, 0, true},
      {"a shot without reaction", WU::DAMAGE_TYPE_GUN, 1, -1, 0, false, 0x2, false},
      {"a lethal shot without reaction", WU::DAMAGE_TYPE_GUN, 500, -1, 0, false, 0x2, true},
      {"a burn", WU::DAMAGE_TYPE_BURN, 1, -1, 0, false, 0, false},
      {"a shot", WU::DAMAGE_TYPE_GUN, 1, -1, 0, false, 0, true},
  };
  TULM::Framework::EventScheduler scheduler(8, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NPC* n = MakeNpc();
    n->InitStateMachine();
    auto* root = dynamic_cast<TULM::Framework::InterruptableStateMachine*>(n->GetRootStateMachine());
    ASSERT_NE(root, nullptr);
    root->SetInterruptsHandled(0x1u);
    if (c.behaviour >= 0) n->SetBehaviorFlag(c.behaviour, true);
    n->m_characterFlags.mFlags |= c.charFlags;
    player->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, c.attackerDrawn);
    DamageData d = Hit(player, c.type, c.amount, 9);
    d.m_damageFlags.mFlags |= c.damageFlags;
    n->ProcessDamage(0, d);
    EXPECT_EQ((root->GetInterruptFlags() & 0x1u) != 0, c.pain);
  }
  player->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, false);
}

// The player's punch may knock a drawn weapon out of the NPC's hand by the
// melee-disarm tuner, unless it carries a reward item or was disarmed for
// score already.
TEST_F(NPCDamage, APunchMayDisarm) {
  player->m_playerSettings.m_meleeDisarmTuner = 1.0f;
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    NPC* n = MakeNpc();
    n->InitStateMachine();
    ArmNpc(*n);
    n->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
    if (kind == 1) n->m_rewardItemGUID = guid128_t(0xEE, 0, 0, 9);
    if (kind == 2) n->m_executionFlags[0] |= 0x1;
    Damage(*n, Hit(player, WU::DAMAGE_TYPE_HAND_TO_HAND, 1.0f));
    EXPECT_EQ(n->m_pActiveItem.Get() == nullptr, kind == 0);
  }
  player->m_playerSettings.m_meleeDisarmTuner = 0.0f;
  NPC* n = MakeNpc();
  n->InitStateMachine();
  ArmNpc(*n);
  n->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
  Damage(*n, Hit(player, WU::DAMAGE_TYPE_HAND_TO_HAND, 1.0f));
  EXPECT_NE(n->m_pActiveItem.Get(), nullptr) << "a tuner of 0 never disarms";
}

// A destructible object's hit tests the property weak spot and adds the
// settings' pressure; without settings, or without damage, nothing.
TEST_F(NPCDamage, ADestructiblesHitAddsItsPressure) {
  F2FPressureSettings settings;
  settings.m_F2FPressureHitByDestructible = 7.0f;
  struct Case {
    bool withSettings;
    float amount;
    bool pressured;
  };
  for (const Case& c : {Case{true, 5.0f, true}, Case{false, 5.0f, false}, Case{true, 0.0f, false}}) {
    SCOPED_TRACE(testing::Message() << c.withSettings << " " << c.amount);
    NPC* n = MakeNpc();
    if (c.withSettings) n->m_pF2FPressureSettings = &settings;
    n->m_flags2 |= 0x2000u;
    Damage(*n, Hit(nullptr, WU::DAMAGE_TYPE_GUN, c.amount, 9));
    EXPECT_EQ(n->m_pressureChanges, c.pressured ? std::vector<float>{7.0f} : std::vector<float>{});
    EXPECT_EQ(n->m_weakSpotTests, c.pressured ? std::vector<int>{WEAK_SPOT_PROPERTY} : std::vector<int>{});
  }
}

// Health falling through half sends the designer's message once.
TEST_F(NPCDamage, FallingBelowHalfHealthIsToldOnce) {
  class Listener : public PXD::CEventHandler {
   public:
    void HandleEvents(PXD::CMsg&) override { ++heard; }
    int heard = 0;
  } listener;
  PXD::CEventHandler::RegisterMsg(npc->m_healthBelowFiftyPercent, "qmTestBelowHalf");
  listener.LinkMsg(npc->m_healthBelowFiftyPercent);
  Damage(*npc, Hit(nullptr, WU::DAMAGE_TYPE_GUN, 30.0f, 9));
  EXPECT_EQ(listener.heard, 0);
  Damage(*npc, Hit(nullptr, WU::DAMAGE_TYPE_GUN, 20.0f, 9));
  EXPECT_EQ(listener.heard, 1) << "exactly half";
  Damage(*npc, Hit(nullptr, WU::DAMAGE_TYPE_GUN, 10.0f, 9));
  EXPECT_EQ(listener.heard, 1);
  listener.UnLinkMsg(npc->m_healthBelowFiftyPercent);
}

// Hired crew's blows are scaled by the player's crew tuner.
TEST_F(NPCDamage, HiredCrewsBlowsAreTuned) {
  auto crew = std::make_unique<CombatNPC>(Bind(W::ChunkedPacketWriter("CombatNPC").Finish()));
  player->m_playerSettings.m_crewDamageTuner = 0.5f;
  Damage(*npc, Hit(crew.get(), WU::DAMAGE_TYPE_GUN, 20.0f, 9));
  EXPECT_FLOAT_EQ(npc->GetHealth(), 80.0f) << "not hired";
  crew->m_combatNPCFlags |= CombatNPC::kFlagHiredCrew;
  Damage(*npc, Hit(crew.get(), WU::DAMAGE_TYPE_GUN, 20.0f, 9));
  EXPECT_FLOAT_EQ(npc->GetHealth(), 70.0f);
  crew->m_smTree.Clear();
}

// A knee shot by the player's drawn gun scores once, by the victim's
// family, and marks word 0 bit 0x2.
TEST_F(NPCDamage, AKneeShotScoresOnce) {
  ArmPlayer();
  struct Case {
    FamilyType family;
    std::uint32_t event;
  };
  for (const Case& c : {Case{FAMILY_TYPE_LAW, 0x25D50973u}, Case{FAMILY_TYPE_RUBECCA, 0xEEA482AFu},
                        Case{FAMILY_TYPE_WORKER, 0xFE825136u}}) {
    SCOPED_TRACE(c.family);
    NPC* n = MakeNpc();
    n->m_familyType = c.family;
    n->m_damageModifiers[0] = 0.1f;
    const std::size_t from = Issued();
    Damage(*n, Hit(player, WU::DAMAGE_TYPE_GUN, 10.0f, 2));
    Damage(*n, Hit(player, WU::DAMAGE_TYPE_GUN, 10.0f, 14));
    const std::vector<std::uint32_t> issued = IssuedSince(from);
    EXPECT_EQ(std::count(issued.begin(), issued.end(), c.event), 1);
    EXPECT_NE(n->m_executionFlags[0] & 0x2u, 0u);
  }
}

// The player's gun kill marks its item's type group.
TEST_F(NPCDamage, GunKillsMarkTheGunsTypeGroup) {
  ArmPlayer();
  Item* gun = player->m_pActiveItem.Get();
  struct Case {
    int type;
    std::uint32_t bit;
  };
  const Case cases[] = {{22, 0x400000}, {26, 0x400000}, {27, 0x800000}, {34, 0x1000000}, {50, 0x1000000},
                        {35, 0x2000000}, {51, 0x2000000}, {41, 0x4000000}, {42, 0}, {49, 0}, {21, 0}};
  constexpr std::uint32_t kGroups = 0x400000 | 0x800000 | 0x1000000 | 0x2000000 | 0x4000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    gun->m_itemType = static_cast<std::uint8_t>(c.type);
    NPC* n = MakeNpc();
    Damage(*n, Hit(player, WU::DAMAGE_TYPE_GUN, 500.0f, 9));
    EXPECT_EQ(n->m_executionFlags[0] & kGroups, c.bit);
  }
}

// A punch kill with the player's melee-kill item is its own kind, not a
// plain hand-to-hand kill.
TEST_F(NPCDamage, AMeleeItemKillIsItsOwnKind) {
  Gun* club = MakeGun();
  club->m_itemCategory = 2;
  player->m_pActiveItem = club;
  player->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
  for (bool meleeKill : {true, false}) {
    SCOPED_TRACE(meleeKill);
    club->m_itemFlags = meleeKill ? 0x8 : 0;
    NPC* n = MakeNpc();
    Damage(*n, Hit(player, WU::DAMAGE_TYPE_HAND_TO_HAND, 500.0f));
    EXPECT_EQ(n->m_executionFlags[0] & (0x800u | 0x2000u), meleeKill ? 0x800u : 0x2000u);
  }
  EXPECT_EQ(static_cast<itemtest::CountingGun*>(club)->m_meleeKills, 1);
}

// The player's deeds against a rival reach his family through the score
// document: the first hit and the death issue the NPC's own events, whose
// operations raise the vendetta of the victim's family; the kill that takes
// it to the war level starts the war, the next rival killed wins it, and a
// rival hurt or killed by someone else scores nothing.
TEST_F(NPCDamage, ARivalsHitAndDeathRaiseHisFamilysVendettaUntilItsWar) {
  FamilyManager families(1u);
  document.Release();
  LoadScores(
      "event rival_hit\n  add_constant vendetta 100\nend\n"
      "event rival_killed\n  add_constant mobwar_points -1\n  add_constant vendetta 150\nend\n"
      "event start_mobwar\n  set_constant mobwar_points 1\nend\n"
      "event mobwar_success\n  set_constant vendetta 0\nend\n");
  ArmPlayer();
  const auto rival = [&](float health) {
    NPC* n = MakeNpc();
    n->SetHealth(health);
    n->m_familyType = FAMILY_TYPE_PELIZZO;
    n->m_firstTimeDamagedScoreEvent = TULM::Common::HashString_SDBM("rival_hit");
    n->m_deathScoreEvent = TULM::Common::HashString_SDBM("rival_killed");
    return n;
  };
  const auto kill = [&](NPC& n, TULM::Framework::Entity* by) {
    Damage(n, Hit(by, WU::DAMAGE_TYPE_GUN, 500.0f, 9));
    ASSERT_LE(n.GetHealth(), 0.0f);
    n.TriggerDeathTarget();
  };
  const auto vendetta = [&] { return families.GetRawVendettaLevel(FAMILY_TYPE_PELIZZO); };

  // Hurt and killed by another NPC: no vendetta.
  NPC* shooter = MakeNpc();
  NPC* other = rival(100.0f);
  Damage(*other, Hit(shooter, WU::DAMAGE_TYPE_GUN, 10.0f, 9));
  kill(*other, shooter);
  EXPECT_FLOAT_EQ(vendetta(), 0.0f);

  qmtest::ChannelReports log(ScoreChannel());
  NPC* first = rival(100.0f);
  Damage(*first, Hit(player, WU::DAMAGE_TYPE_GUN, 10.0f, 9));
  EXPECT_FLOAT_EQ(vendetta(), 100.0f) << "the first hit";
  Damage(*first, Hit(player, WU::DAMAGE_TYPE_GUN, 10.0f, 9));
  EXPECT_FLOAT_EQ(vendetta(), 100.0f) << "only the first hit scores";
  EXPECT_FALSE(families.IsInMobWar(FAMILY_TYPE_PELIZZO));
  kill(*first, player);
  EXPECT_FLOAT_EQ(vendetta(), 250.0f);
  ASSERT_TRUE(families.IsInMobWar(FAMILY_TYPE_PELIZZO)) << "the kill reached the war level";
  EXPECT_FLOAT_EQ(families.GetMobWarPoints(FAMILY_TYPE_PELIZZO), 1.0f);
  EXPECT_FLOAT_EQ(families.GetMobWarTimeRemainingInSeconds(FAMILY_TYPE_PELIZZO), 2400.0f);
  EXPECT_FALSE(families.IsInMobWar(FAMILY_TYPE_MALDESSI)) << "only the victim's family";

  // The next rival killed takes the war's last point: won, the vendetta
  // cleared and then raised by this kill, below the war level again.
  NPC* second = rival(100.0f);
  kill(*second, player);
  EXPECT_FALSE(families.IsInMobWar(FAMILY_TYPE_PELIZZO));
  EXPECT_FLOAT_EQ(families.GetMobWarTimeRemainingInSeconds(FAMILY_TYPE_PELIZZO), 0.0f);
  EXPECT_FLOAT_EQ(vendetta(), 150.0f) << "cleared by the war won, then 150 from the kill";
  EXPECT_EQ(log.text,
            "ScoreKeeper: event \"rival_hit\"\n"
            "ScoreKeeper:   add_constant \"vendetta\" 100.00\n"
            "Families: vendetta of family 4 from 0.00 to 100.00, level 0\n"
            "ScoreKeeper: event \"rival_killed\"\n"
            "ScoreKeeper:   add_constant \"mobwar_points\" -1.00\n"
            "ScoreKeeper:   add_constant \"vendetta\" 150.00\n"
            "Families: vendetta of family 4 from 100.00 to 250.00, level 1\n"
            "ScoreKeeper: event \"start_mobwar\"\n"
            "ScoreKeeper:   set_constant \"mobwar_points\" 1.00\n"
            "Families: family 4 declares war: 1.00 points, 2400 s\n"
            "ScoreKeeper: event \"rival_hit\"\n"
            "ScoreKeeper:   add_constant \"vendetta\" 100.00\n"
            "Families: vendetta of family 4 from 250.00 to 350.00, level 1\n"
            "ScoreKeeper: event \"rival_killed\"\n"
            "ScoreKeeper:   add_constant \"mobwar_points\" -1.00\n"
            "Families: the war with family 4 ends in success, 2400 s left\n"
            "ScoreKeeper: event \"mobwar_success\"\n"
            "ScoreKeeper:   set_constant \"vendetta\" 0.00\n"
            "Families: vendetta of family 4 from 350.00 to 0.00, level 0\n"
            "ScoreKeeper:   add_constant \"vendetta\" 150.00\n"
            "Families: vendetta of family 4 from 0.00 to 150.00, level 0\n");
}

}  // namespace

// A grey-glove hit moves the pressure of the NPC involved by its settings'
// share of the blow: up when the player hits it, down when it hits the
// player, up for an electrocuted NPC the player holds; nothing without
// settings.
TEST_F(NPCDamage, GreyGloveHitsMoveThePressureOfTheNPCInvolved) {
  F2FPressureSettings settings;
  settings.m_F2FPressureGreyGloveAttackHit = 0.5f;
  NPC* pressured = MakeNpc();
  pressured->m_pF2FPressureSettings = &settings;
  NPC* plain = MakeNpc();

  Damage(*pressured, Hit(player, WU::DAMAGE_TYPE_HAND_TO_HAND, 10.0f, 9));
  EXPECT_EQ(pressured->m_pressureChanges, std::vector<float>{5.0f});
  EXPECT_EQ(pressured->m_weakSpotTests, std::vector<int>{WEAK_SPOT_USE_H2H});
  Damage(*plain, Hit(player, WU::DAMAGE_TYPE_HAND_TO_HAND, 10.0f, 9));
  EXPECT_EQ(plain->m_pressureChanges, std::vector<float>{0.0f});
  DamageData noF2F = Hit(player, WU::DAMAGE_TYPE_HAND_TO_HAND, 10.0f, 9);
  noF2F.m_damageFlags.mFlags |= DamageData::kFlagNoFaceToFace;
  Damage(*pressured, noF2F);
  EXPECT_EQ(pressured->m_pressureChanges.size(), 1u) << "a hit marked as no face to face";

  pressured->m_pressureChanges.clear();
  DamageData atPlayer = Hit(pressured, WU::DAMAGE_TYPE_HAND_TO_HAND, 8.0f);
  player->ProcessDamage(0, atPlayer);
  EXPECT_EQ(pressured->m_pressureChanges, std::vector<float>{-4.0f});

  pressured->m_pressureChanges.clear();
  pressured->SetBehaviorFlag(74, true);
  pressured->m_pGrabInfo.m_grabType = 2;
  pressured->m_pGrabInfo.m_pGrabbedSentient = player;
  Damage(*pressured, Hit(plain, WU::DAMAGE_TYPE_HAND_TO_HAND, 6.0f, 9));
  EXPECT_EQ(pressured->m_pressureChanges, std::vector<float>{3.0f});
  pressured->m_pGrabInfo.m_pGrabbedSentient = plain;
  Damage(*pressured, Hit(plain, WU::DAMAGE_TYPE_HAND_TO_HAND, 6.0f, 9));
  EXPECT_EQ(pressured->m_pressureChanges.size(), 1u) << "held by another NPC";
  pressured->m_pGrabInfo.m_grabType = 0;
  pressured->m_pGrabInfo.m_pGrabbedSentient = nullptr;
}

// The player's hits tell the neighbourhood what it saw: a kill in view at
// death, a beating in view once at half health; another's hits tell nothing.
TEST_F(NPCDamage, ThePlayersBlowsAreSeenAsKillsAndBeatingsInView) {
  class Witness : public PXD::CEventHandler {
   public:
    void HandleEvents(PXD::CMsg& msg) override {
      if (!msg.IsMsg(NPC::iMsgApplyPlayerInViewPressure) || msg.pData == nullptr) return;
      seen.push_back(static_cast<ApplyPlayerInViewPressureData*>(static_cast<PXD::IMsgData*>(msg.pData))->m_pressureType);
    }
    std::vector<std::uint32_t> seen;
  } witness;
  const bool registered = NPC::iMsgApplyPlayerInViewPressure.IsNull();
  if (registered) PXD::CEventHandler::RegisterMsg(NPC::iMsgApplyPlayerInViewPressure, "iMsgApplyPlayerInViewPressure");
  witness.LinkMsg(NPC::iMsgApplyPlayerInViewPressure);
  NPC* other = MakeNpc();
  Damage(*npc, Hit(other, WU::DAMAGE_TYPE_GUN, 60.0f, 9));
  EXPECT_TRUE(witness.seen.empty());
  NPC* victim = MakeNpc();
  Damage(*victim, Hit(player, WU::DAMAGE_TYPE_GUN, 30.0f, 9));
  EXPECT_TRUE(witness.seen.empty()) << "above half";
  Damage(*victim, Hit(player, WU::DAMAGE_TYPE_GUN, 20.0f, 9));
  Damage(*victim, Hit(player, WU::DAMAGE_TYPE_GUN, 10.0f, 9));
  EXPECT_EQ(witness.seen, std::vector<std::uint32_t>{BEATEN_IN_VIEW}) << "once";
  Damage(*victim, Hit(player, WU::DAMAGE_TYPE_GUN, 60.0f, 9));
  EXPECT_EQ(witness.seen, (std::vector<std::uint32_t>{BEATEN_IN_VIEW, KILL_IN_VIEW}));
  witness.UnLinkMsg(NPC::iMsgApplyPlayerInViewPressure);
  if (registered) PXD::CEventHandler::UnRegisterMsg(NPC::iMsgApplyPlayerInViewPressure);
}

// Shots and blows between the player and the street count as violence: the
// player's shots as his, an NPC's at him as its family's; none at innocents.
TEST_F(NPCDamage, HitsBetweenThePlayerAndTheStreetAreCountedAsViolence) {
  ViolenceTracking tracking;
  player->m_familyType = FAMILY_TYPE_VANTORRE;
  NPC* gangster = MakeNpc();
  gangster->m_familyType = static_cast<FamilyType>(3);
  NPC* innocent = MakeNpc();
  innocent->m_familyType = FAMILY_TYPE_INNOCENT;
  Damage(*gangster, Hit(player, WU::DAMAGE_TYPE_GUN, 5.0f, 9));
  Damage(*innocent, Hit(player, WU::DAMAGE_TYPE_GUN, 5.0f, 9));
  Damage(*innocent, Hit(gangster, WU::DAMAGE_TYPE_GUN, 5.0f, 9));
  EXPECT_EQ(tracking.m_GunshotsPlayer.m_nCount, 1u);
  EXPECT_EQ(tracking.m_ViolenceCounters[3][ViolenceTracking::kShots].m_nCount, 0u);
  DamageData atPlayer = Hit(gangster, WU::DAMAGE_TYPE_GUN, 5.0f);
  player->ProcessDamage(0, atPlayer);
  EXPECT_EQ(tracking.m_ViolenceCounters[3][ViolenceTracking::kShots].m_nCount, 1u);
  Damage(*gangster, Hit(player, WU::DAMAGE_TYPE_HAND_TO_HAND, 5.0f, 9));
  EXPECT_EQ(tracking.m_ViolenceCounters[FAMILY_TYPE_VANTORRE][ViolenceTracking::kHandToHand].m_nCount, 1u);
}
