// The combat knowledge of a fighting NPC: enemy records from the level's
// pools (refused, not handed out broken, when they run out), the record
// rules of sight, loss and weapons, learning from damage and events, the
// sight sweep through the combat perception, and the assessment that
// chooses the target.
#include "modules/npc/combat_knowledge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "framework/core/math_helpers.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/cover/cover_hint_node.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/designer_controls/npc_combat_initializer.h"
#include "modules/npc/npc_events.h"
#include "modules/npc/npc_scheduler.h"
#include "modules/rackets/racket.h"
#include "modules/chasemanager/ai_racket_truck_behavior.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/weapons/combat_danger.h"
#include "modules/weapons/damage_data.h"
#include "platform/debug/debug_channel.h"
#include "combat_tuning_snapshot.h"
#include "npc_world_support.h"
#include "support/channel_reports.h"

namespace {

namespace W = quillmoor::writers;
using namespace TULM::Modules;
using TULM::Framework::Entity;
using TULM::WeaponUtils::DamageData;

// A fighting kind that owns a perception and a knowledge and is told whom it
// finds hostile or friendly.
class FightingNPC : public CombatNPC {
 public:
  explicit FightingNPC(const PXD::CAttributePacket& packet)
      : CombatNPC(packet), perception(GetCombatPerception()), knowledge(GetCombatKnowledge()) {}
  float IsHostile(const Entity& e) const override { return hostile.count(&e) != 0 ? 1.0f : 0.0f; }
  float IsFriend(const Entity& e) const override { return friends.count(&e) != 0 ? 1.0f : 0.0f; }

  std::set<const Entity*> hostile;
  std::set<const Entity*> friends;
  CombatPerception& perception;
  CombatKnowledge& knowledge;
};

class CombatKnowledgeTest : public npctest::NPCWorld {
 protected:
  void SetUp() override {
    NPCWorld::SetUp();
    if (HasFatalFailure()) return;
    AICombatEvent_Open();
    CombatKnowledge::StartupModule();
    PXD::RuntimeSrand(1);
    TULM::Time::g_simTimeElapsedInSec = 100.0f;
    TULM::Time::g_simTimeElapsedMSec = 100000;
  }
  void TearDown() override {
    for (SafePtr<NPC>& n : npcs) delete n.Get();
    npcs.clear();
    CombatKnowledge::ShutdownModule();
    NPCWorld::TearDown();
  }
  FightingNPC* Fighter(ZwV3d at) {
    W::ChunkedPacketWriter w("CombatNPC");
    w.InstanceId(TULM::Common::guid128_t(0x5152, 0, 0, 100 + static_cast<std::uint32_t>(npcs.size())));
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1});
    w.Section("NPC");
    std::vector<std::uint8_t> bytes = w.Finish();
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& packet = Bind(bytes);
    auto* npc = new FightingNPC(packet);
    npc->HandleAttributes(packet);
    npc->SetHealth(100.0f);
    npcs.emplace_back(npc);
    return npc;
  }
  // A racket truck 10 m behind the origin, made from its packet.
  std::unique_ptr<TULM::Vehicles::AIRacketTruckBehavior> RacketTruck() {
    using Truck = TULM::Vehicles::AIRacketTruckBehavior;
    W::ChunkedPacketWriter w("AIRacketTruckBehavior");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -10, 1});
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    std::unique_ptr<Truck> truck(static_cast<Truck*>(Truck::MakeNew(packet)));
    truck->HandleAttributes(packet);
    return truck;
  }
  static void At(float seconds) {
    TULM::Time::g_simTimeElapsedInSec = seconds;
    TULM::Time::g_simTimeElapsedMSec = static_cast<std::uint32_t>(seconds * 1000.0f);
  }
  combattest::CombatTuningSnapshot tuning_;
};

TEST_F(CombatKnowledgeTest, ThePoolsHold468RecordsAndAFullPoolRefusesTheEnemyWithOneReport) {
  FightingNPC* a = Fighter(ZwV3d{0, 0, 0});
  FightingNPC* b = Fighter(ZwV3d{5, 0, 0});
  EXPECT_EQ(CombatKnowledge::NumFreeEnemyRecords(), 468u);
  qmtest::ChannelReports reports(Sentient::ReportChannel());
  int made = 0;
  for (int i = 0; i < 300; ++i) made += a->knowledge.MakeEmptyEnemy() != nullptr ? 1 : 0;
  for (int i = 0; i < 300; ++i) made += b->knowledge.MakeEmptyEnemy() != nullptr ? 1 : 0;
  EXPECT_EQ(made, 468) << "one level-wide pool";
  EXPECT_EQ(a->knowledge.NumEnemyRecords() + b->knowledge.NumEnemyRecords(), 468);
  EXPECT_EQ(reports.Count("enemy records in use"), 1) << "reported once";
  // Every caller refuses: damage from a new attacker makes no record.
  FightingNPC* attacker = Fighter(ZwV3d{0, 0, 8});
  a->hostile.insert(attacker);
  DamageData d;
  d.m_inflictor = attacker;
  d.m_type = TULM::WeaponUtils::DAMAGE_TYPE_GUN;
  d.m_amount = 10.0f;
  a->knowledge.CreateEnemyFromDamage(100.0f, d);
  EXPECT_EQ(a->knowledge.InEnemyList(attacker), nullptr);
  EXPECT_EQ(a->knowledge.MakeAndObserveEnemy(attacker, 100.0f), nullptr);
  // A record given back serves the next enemy.
  auto it = b->knowledge.m_enemyList.Begin();
  b->knowledge.FreeEnemy(it);
  a->knowledge.CreateEnemyFromDamage(100.0f, d);
  ASSERT_NE(a->knowledge.InEnemyList(attacker), nullptr);
  EXPECT_FLOAT_EQ(a->knowledge.InEnemyList(attacker)->m_totalDamage, 10.0f);
  // Destruction gives every record back.
  a->knowledge.ResetEnemyHistory();
  EXPECT_EQ(CombatKnowledge::NumFreeEnemyRecords(), 468u - static_cast<unsigned>(b->knowledge.NumEnemyRecords()));
}

// A racket truck that hurts the owner is itself the enemy while it carries a
// racket of another family and has not yet let its thugs out; the truck then
// forgets itself as the enemy of the owner once its guards come out.
TEST_F(CombatKnowledgeTest, ARacketTruckOfAnotherFamilyIsAnEnemyUntilItsThugsAreOut) {
  FightingNPC* owner = Fighter(ZwV3d{0, 0, 0});
  owner->m_familyType = FAMILY_TYPE_PELIZZO;
  W::ChunkedPacketWriter nw("TransportRacketNode");
  nw.Section("TransportRacketNode");
  const PXD::CAttributePacket& nodePacket = Bind(nw.Finish());
  std::unique_ptr<TransportRacketNode> node(
      static_cast<TransportRacketNode*>(TransportRacketNode::MakeNew(nodePacket)));
  node->HandleAttributes(nodePacket);
  std::unique_ptr<TULM::Vehicles::AIRacketTruckBehavior> truck = RacketTruck();
  owner->hostile = {truck.get()};
  struct Case {
    const char* what;
    bool withNode;
    FamilyType controller;
    bool thugsOut;
    bool enemy;
  };
  const Case cases[] = {
      {"another family's racket", true, FAMILY_TYPE_MALDESSI, false, true},
      {"the owner's own family's racket", true, FAMILY_TYPE_PELIZZO, false, false},
      {"its thugs already out", true, FAMILY_TYPE_MALDESSI, true, false},
      {"no racket node", false, FAMILY_TYPE_MALDESSI, false, false},
  };
  for (const TULM::WeaponUtils::DamageType type :
       {TULM::WeaponUtils::DAMAGE_TYPE_AUTOMOBILE, TULM::WeaponUtils::DAMAGE_TYPE_GUN}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", damage type " << static_cast<int>(type));
      truck->m_TransportRacketNode = c.withNode ? node.get() : nullptr;
      node->m_ControllingFamily = c.controller;
      truck->m_TruckFlags = c.thugsOut ? TULM::Vehicles::AIRacketTruckBehavior::TRUCK_FLAG_THUGS_SPAWNED : 0u;
      DamageData d;
      d.m_inflictor = truck.get();
      d.m_type = type;
      d.m_amount = 25.0f;
      owner->knowledge.CreateEnemyFromDamage(100.0f, d);
      Enemy* rec = owner->knowledge.InEnemyList(truck.get());
      ASSERT_EQ(rec != nullptr, c.enemy);
      EXPECT_EQ(owner->knowledge.NumEnemyRecords(), c.enemy ? 1 : 0);
      if (rec == nullptr) continue;
      EXPECT_FLOAT_EQ(rec->m_totalDamage, 25.0f);
      EXPECT_FLOAT_EQ(rec->m_lastDamageTime, 100.0f);
      EXPECT_NE(rec->m_flags & Enemy::kThreateningNow, 0u);
      // More damage adds to the record, whatever the truck has done since.
      truck->m_TruckFlags = TULM::Vehicles::AIRacketTruckBehavior::TRUCK_FLAG_THUGS_SPAWNED;
      owner->knowledge.CreateEnemyFromDamage(101.0f, d);
      EXPECT_FLOAT_EQ(rec->m_totalDamage, 50.0f);
      // As the target it is cleared first, then forgotten.
      owner->knowledge.SetTargetEnemy(rec, nullptr);
      owner->knowledge.RemoveThisTruckAsEnemy(truck.get());
      EXPECT_EQ(owner->knowledge.m_pTargetEnemy, nullptr);
      EXPECT_EQ(owner->knowledge.NumEnemyRecords(), 0);
    }
  }
}

TEST_F(CombatKnowledgeTest, SightLossAndTheCheapLineOfSightFollowTheRecordsTimes) {
  FightingNPC* owner = Fighter(ZwV3d{0, 0, 0});
  FightingNPC* other = Fighter(ZwV3d{0, 0, 10});
  Enemy* rec = owner->knowledge.MakeAndObserveEnemy(other, 100.0f);
  ASSERT_NE(rec, nullptr);
  EXPECT_TRUE(rec->HasSeen());
  EXPECT_TRUE(rec->CanSee(100.0f));
  EXPECT_FALSE(rec->CanSee(100.1f));
  EXPECT_FALSE(rec->HasWeaponChangedRecently()) << "no change of kind yet";
  // Another NPC may reuse this record as its own line of sight while young.
  At(100.49f);
  EXPECT_TRUE(owner->knowledge.CanUseRecordAsCheapLOS(other));
  At(100.5f);
  EXPECT_FALSE(owner->knowledge.CanUseRecordAsCheapLOS(other));
  EXPECT_FALSE(owner->knowledge.CanUseRecordAsCheapLOS(owner));
  // Out of cover: lost after 2 s plus a fresh draw each time.
  At(101.9f);
  EXPECT_FALSE(rec->IsLost(false));
  At(102.5f);
  int lost = 0;
  for (int i = 0; i < 50; ++i) lost += rec->IsLost(false) ? 1 : 0;
  EXPECT_GT(lost, 0);
  EXPECT_LT(lost, 50) << "between 2 and 3 s the answer varies";
  At(103.01f);
  EXPECT_TRUE(rec->IsLost(false));
  // In cover: 5 s and 10 m away from where it was seen, or 15 s.
  At(106.0f);
  EXPECT_FALSE(rec->IsLost(true)) << "still where it was";
  other->SetPosition(ZwV3d{0, 0, 21});
  EXPECT_TRUE(rec->IsLost(true));
  other->SetPosition(ZwV3d{0, 0, 10});
  At(115.1f);
  EXPECT_TRUE(rec->IsLost(true));
  // A record whose entity is deleted answers null or false until freed.
  rec->m_pEnemy = nullptr;
  EXPECT_FALSE(rec->NearLastObserved(100.0f));
  EXPECT_FALSE(rec->IsInPain());
}

TEST_F(CombatKnowledgeTest, ADrawnWeaponIsNoticedByChanceWithinTheDelayAndSurelyAfterIt) {
  FightingNPC* owner = Fighter(ZwV3d{0, 0, 0});
  Enemy rec;
  rec.m_lastObservedBehavior[0] = 1u << 9;  // item drawn
  rec.UpdateWeaponInformation(*owner, 10.0f, 1.0f, false);
  EXPECT_FLOAT_EQ(rec.m_weaponExistTime, 10.0f) << "noticing starts";
  EXPECT_FLOAT_EQ(rec.m_weaponSeenTime, -1.0f);
  int noticedEarly = 0;
  for (int i = 0; i < 200; ++i) {
    Enemy r = rec;
    r.UpdateWeaponInformation(*owner, 10.5f, 1.0f, false);
    noticedEarly += r.m_weaponSeenTime == 10.5f ? 1 : 0;
  }
  EXPECT_GT(noticedEarly, 40);
  EXPECT_LT(noticedEarly, 160) << "about half at half the delay";
  Enemy sure = rec;
  sure.UpdateWeaponInformation(*owner, 11.0f, 1.0f, false);
  EXPECT_FLOAT_EQ(sure.m_weaponSeenTime, 11.0f) << "certain after the delay";
  // A gunshot reveals a drawn weapon at once.
  Enemy shot;
  shot.m_lastObservedBehavior[0] = 1u << 9;
  shot.UpdateWeaponInformation(*owner, 20.0f, 1.0f, true);
  EXPECT_FLOAT_EQ(shot.m_weaponSeenTime, 20.0f);
  // Nothing drawn: nothing noticed.
  Enemy bare;
  bare.UpdateWeaponInformation(*owner, 20.0f, 1.0f, true);
  EXPECT_FLOAT_EQ(bare.m_weaponSeenTime, -1.0f);
}

// Whoever hurt the car the owner sits in since its last update becomes its
// enemy; older damage, or none, makes nothing.
TEST_F(CombatKnowledgeTest, WhoeverHurtTheOwnersCarSinceTheLastUpdateBecomesAnEnemy) {
  FightingNPC* owner = Fighter(ZwV3d{0, 0, 0});
  FightingNPC* shooter = Fighter(ZwV3d{0, 0, -20});
  owner->hostile = {shooter};
  W::ChunkedPacketWriter w("WhiteboxCar");
  w.Section("CSystemCommands");
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  TULM::Vehicles::WhiteboxCar car(Bind(w.Finish()), 0x4000);
  owner->knowledge.ProcessVehicle(101.0f);
  EXPECT_EQ(owner->knowledge.NumEnemyRecords(), 0) << "not in a car";
  owner->SetVehicle(&car);
  owner->knowledge.m_prevUpdateTime = 100.0f;
  car.m_lastDamageRecord.m_inflictor = shooter;
  car.m_lastDamageRecord.m_amount = 20.0f;
  car.m_lastDamageRecord.m_time = 99000;  // before the last update
  owner->knowledge.ProcessVehicle(101.0f);
  EXPECT_EQ(owner->knowledge.InEnemyList(shooter), nullptr);
  car.m_lastDamageRecord.m_time = 100500;
  owner->knowledge.ProcessVehicle(101.0f);
  EXPECT_NE(owner->knowledge.InEnemyList(shooter), nullptr);
  owner->SetVehicle(nullptr);
}

// Damage from a car is the doing of the first person in it, whichever seats
// are taken; an empty car stays the inflictor, and being no character it
// makes no record.
TEST_F(CombatKnowledgeTest, ACarsDamageIsTheFirstOccupantsDoing) {
  FightingNPC* owner = Fighter(ZwV3d{0, 0, 0});
  W::ChunkedPacketWriter w("WhiteboxCar");
  w.Section("CSystemCommands");
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -10, 1});
  const PXD::CAttributePacket& carPacket = Bind(w.Finish());
  TULM::Vehicles::WhiteboxCar car(carPacket, 0x4000);
  car.HandleAttributes(carPacket);
  ASSERT_EQ(car.GetTotalNumSeatLocators(), 4u);
  struct Case {
    unsigned firstSeat, secondSeat;
  };
  const Case cases[] = {{0, 1}, {2, 3}, {1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seats " << c.firstSeat << " and " << c.secondSeat);
    FightingNPC* first = Fighter(ZwV3d{0, 0, -10});
    FightingNPC* second = Fighter(ZwV3d{1, 0, -10});
    owner->hostile = {first, second, &car};
    TULM::Vehicles::BaseVehicle::VehicleLocator seat;
    ASSERT_TRUE(car.ConvertSeatIndexToSeatLocator(c.firstSeat, seat));
    ASSERT_TRUE(car.AssignSeatLocator(first, seat));
    ASSERT_TRUE(car.ConvertSeatIndexToSeatLocator(c.secondSeat, seat));
    ASSERT_TRUE(car.AssignSeatLocator(second, seat));
    DamageData d;
    d.m_inflictor = &car;
    d.m_type = TULM::WeaponUtils::DAMAGE_TYPE_AUTOMOBILE;
    d.m_amount = 30.0f;
    owner->knowledge.CreateEnemyFromDamage(100.0f, d);
    Enemy* rec = owner->knowledge.InEnemyList(first);
    ASSERT_NE(rec, nullptr) << "the first of the two";
    EXPECT_FLOAT_EQ(rec->m_totalDamage, 30.0f);
    EXPECT_EQ(owner->knowledge.InEnemyList(second), nullptr);
    EXPECT_EQ(owner->knowledge.InEnemyList(&car), nullptr);
    // Another kind of damage from the car is the car's own.
    d.m_type = TULM::WeaponUtils::DAMAGE_TYPE_GUN;
    owner->knowledge.CreateEnemyFromDamage(100.0f, d);
    EXPECT_EQ(owner->knowledge.NumEnemyRecords(), 1);
    ASSERT_TRUE(car.ConvertSeatIndexToSeatLocator(c.firstSeat, seat));
    car.AssignSeatLocator(nullptr, seat);
    ASSERT_TRUE(car.ConvertSeatIndexToSeatLocator(c.secondSeat, seat));
    car.AssignSeatLocator(nullptr, seat);
    owner->knowledge.ResetEnemyHistory();
  }
  // Nobody in it: the car is the attacker, and no character.
  DamageData d;
  d.m_inflictor = &car;
  d.m_type = TULM::WeaponUtils::DAMAGE_TYPE_AUTOMOBILE;
  d.m_amount = 30.0f;
  owner->knowledge.CreateEnemyFromDamage(100.0f, d);
  EXPECT_EQ(owner->knowledge.NumEnemyRecords(), 0);
}

// A response team's crew member shows the hired crew's indicator while the
// character its combat control guards is on foot.
TEST_F(CombatKnowledgeTest, AResponseTeamMemberGuardingSomeoneOnFootShowsTheCrewIndicator) {
  FightingNPC* crew = Fighter(ZwV3d{0, 0, 0});
  FightingNPC* guarded = Fighter(ZwV3d{0, 0, 3});
  crew->m_combatNPCFlags |= CombatNPC::kFlagHiredCrew;
  crew->m_combatNPCFlags |= CombatNPC::kFlagResponseTeamCrew;
  EXPECT_EQ(crew->GetHudIndicatorEffectName(5), nullptr) << "guarding nobody";
  crew->knowledge.GetCombatControl().SetGuardObject(guarded);
  EXPECT_STREQ(crew->GetHudIndicatorEffectName(5), "hud_targeting_crew_hired");
  guarded->SetBehaviorFlag(64, true);
  EXPECT_EQ(crew->GetHudIndicatorEffectName(5), nullptr);
  guarded->SetBehaviorFlag(64, false);
  crew->m_combatNPCFlags &= ~CombatNPC::kFlagResponseTeamCrew;
  EXPECT_EQ(crew->GetHudIndicatorEffectName(5), nullptr) << "hired, but no response team";
}

TEST_F(CombatKnowledgeTest, DamageMakesAThreateningRecordGuessedOrObservedByItsType) {
  FightingNPC* owner = Fighter(ZwV3d{0, 0, 0});
  FightingNPC* shooter = Fighter(ZwV3d{0, 0, -20});
  FightingNPC* bomber = Fighter(ZwV3d{5, 0, -20});
  FightingNPC* stranger = Fighter(ZwV3d{9, 0, -20});
  owner->hostile = {shooter, bomber};
  DamageData d;
  d.m_amount = 15.0f;
  d.m_type = TULM::WeaponUtils::DAMAGE_TYPE_GUN;
  d.m_inflictor = shooter;
  At(100.0f);
  owner->knowledge.ProcessPain(100.0f, d);
  Enemy* rec = owner->knowledge.InEnemyList(shooter);
  ASSERT_NE(rec, nullptr);
  EXPECT_FLOAT_EQ(rec->m_totalDamage, 15.0f);
  EXPECT_FLOAT_EQ(rec->m_lastDamageTime, 100.0f);
  EXPECT_NE(rec->m_flags & Enemy::kThreateningNow, 0);
  EXPECT_FLOAT_EQ(owner->knowledge.m_fearLevel, 0.4f) << "the pain jump";
  // The record was made observed at t; a second hit adds up.
  owner->knowledge.CreateEnemyFromDamage(101.0f, d);
  EXPECT_FLOAT_EQ(rec->m_totalDamage, 30.0f);
  // An explosion observes its unseen source where it stands now.
  d.m_inflictor = bomber;
  d.m_type = TULM::WeaponUtils::DAMAGE_TYPE_EXPLOSION;
  At(102.0f);
  owner->knowledge.CreateEnemyFromDamage(102.0f, d);
  Enemy* blast = owner->knowledge.InEnemyList(bomber);
  ASSERT_NE(blast, nullptr);
  EXPECT_FLOAT_EQ(blast->m_lastObservedTime, 102.0f);
  EXPECT_FLOAT_EQ(blast->m_lastObservedPosition.x, 5.0f);
  // Not hostile, or nobody at all: nothing.
  d.m_inflictor = stranger;
  owner->knowledge.CreateEnemyFromDamage(102.0f, d);
  EXPECT_EQ(owner->knowledge.InEnemyList(stranger), nullptr);
  d.m_inflictor = nullptr;
  owner->knowledge.CreateEnemyFromDamage(102.0f, d);
  EXPECT_EQ(owner->knowledge.NumEnemyRecords(), 2);
}

TEST_F(CombatKnowledgeTest, AFriendsAttackOnAStrangerMakesTheStrangerAThreateningEnemy) {
  FightingNPC* owner = Fighter(ZwV3d{0, 0, 0});
  FightingNPC* pal = Fighter(ZwV3d{3, 0, 0});
  FightingNPC* stranger = Fighter(ZwV3d{6, 0, 0});
  owner->friends.insert(pal);
  AICombatEventData ev;
  ev.m_attacker = pal;
  ev.m_victim = stranger;
  ev.m_soundType = AISOUNDTYPE_FIGHTING;
  owner->knowledge.ProcessCombatEvent(100.0f, &ev);
  EXPECT_EQ(owner->knowledge.InEnemyList(stranger), nullptr) << "not hostile to the owner: nothing";
  owner->hostile.insert(stranger);
  owner->knowledge.ProcessCombatEvent(100.0f, &ev);
  Enemy* rec = owner->knowledge.InEnemyList(stranger);
  ASSERT_NE(rec, nullptr);
  EXPECT_FLOAT_EQ(rec->m_threatTime, 100.0f);
  EXPECT_FLOAT_EQ(rec->m_lastDamageTime, 100.0f);
  EXPECT_FLOAT_EQ(rec->m_lastInfoTime, 100.0f);
  // Events between people the owner has nothing to do with, or missing a
  // party, are ignored.
  AICombatEventData none;
  owner->knowledge.ProcessCombatEvent(100.0f, &none);
  owner->knowledge.ProcessCombatEvent(100.0f, nullptr);
  EXPECT_EQ(owner->knowledge.NumEnemyRecords(), 1);
}

TEST_F(CombatKnowledgeTest, SettingTheSameTargetTwiceCountsAsNewOnceAndThePlayersFamilyIsRefused) {
  FightingNPC* owner = Fighter(ZwV3d{0, 0, 0});
  FightingNPC* other = Fighter(ZwV3d{0, 0, 5});
  Enemy* rec = owner->knowledge.MakeAndObserveEnemy(other, 100.0f);
  owner->knowledge.SetTargetEnemy(rec, other);
  EXPECT_TRUE(owner->knowledge.TestSituationFlag(SIT_NEWENEMY));
  EXPECT_FLOAT_EQ(owner->knowledge.m_fearLevel, 0.2f);
  EXPECT_EQ(owner->knowledge.GetTargetEntity(), other);
  EXPECT_EQ(owner->m_EOITarget, other);
  owner->knowledge.ClearSituationFlag(SIT_NEWENEMY);
  owner->knowledge.SetTargetEnemy(rec, other);
  EXPECT_FALSE(owner->knowledge.TestSituationFlag(SIT_NEWENEMY));
  EXPECT_FLOAT_EQ(owner->knowledge.m_fearLevel, 0.2f);
  // Both of the player's family: nothing changes.
  owner->knowledge.SetTargetEnemy(nullptr, nullptr);
  owner->m_familyType = FAMILY_TYPE_VANTORRE;
  other->m_familyType = FAMILY_TYPE_VANTORRE;
  owner->knowledge.SetTargetEnemy(rec, other);
  EXPECT_EQ(owner->knowledge.GetTargetEntity(), nullptr);
}

// The assessment's target choice over records placed by hand.
TEST_F(CombatKnowledgeTest, TheAssessmentChoosesByPriorityThenScoreAndForgetsAt80m) {
  FightingNPC* owner = Fighter(ZwV3d{0, 0, 0});
  NPCCombatInitializer init;
  FightingNPC* near = Fighter(ZwV3d{0, 0, 10});
  FightingNPC* far = Fighter(ZwV3d{0, 0, 20});
  FightingNPC* hidden = Fighter(ZwV3d{30, 0, 0});
  owner->hostile = {near, far, hidden};
  // Without an initializer only SIT_UNITIALIZED is kept.
  owner->knowledge.Observe(100.0f);
  owner->knowledge.ProcessSituation();
  EXPECT_TRUE(owner->knowledge.TestSituationFlag(SIT_UNITIALIZED));
  EXPECT_EQ(owner->knowledge.m_combatKnowledgeFlags, 0u);
  owner->knowledge.GetCombatControl().SetInitializer(&init);
  owner->knowledge.RestoreCombat();
  owner->knowledge.ResetEnemyHistory();
  At(101.0f);
  owner->knowledge.m_lastUpdateTime = 101.0f;
  Enemy* rn = owner->knowledge.MakeAndObserveEnemy(near, 101.0f);
  Enemy* rf = owner->knowledge.MakeAndObserveEnemy(far, 101.0f);
  owner->knowledge.ProcessSituationEnemies();
  EXPECT_EQ(owner->knowledge.GetTargetEntity(), near) << "both seen, neither a threat: the nearer";
  // A threat the owner cannot see beats a visible non-threat.
  Enemy* rh = owner->knowledge.MakeAndObserveEnemy(hidden, -1.0f);
  rh->m_lastDamageTime = 101.0f;
  owner->knowledge.ProcessSituationEnemies();
  EXPECT_EQ(owner->knowledge.GetTargetEntity(), hidden);
  // Beyond 80 m a record is forgotten at once, the target with it.
  hidden->SetPosition(ZwV3d{81, 0, 0});
  owner->knowledge.ProcessSituationEnemies();
  EXPECT_EQ(owner->knowledge.InEnemyList(hidden), nullptr);
  EXPECT_EQ(owner->knowledge.GetTargetEntity(), near) << "another chosen in the same pass";
  (void)rn;
  (void)rf;
  // A dead enemy's record goes too.
  near->SetHealth(0.0f);
  owner->knowledge.ProcessSituationEnemies();
  EXPECT_EQ(owner->knowledge.InEnemyList(near), nullptr);
  EXPECT_EQ(owner->knowledge.GetTargetEntity(), far);
}

// The same enemy a floor up, indoors while the owner is outdoors, scores 1.5
// times worse: a nearer one upstairs loses to one farther away in the street
// (108.25 x 1.5 against 144), and wins once both are on one side.
TEST_F(CombatKnowledgeTest, AnEnemyOnAnotherSideOfTheWallsScoresHalfAgainWorse) {
  FightingNPC* owner = Fighter(ZwV3d{0, 0, 0});
  NPCCombatInitializer init;
  owner->knowledge.GetCombatControl().SetInitializer(&init);
  FightingNPC* upstairs = Fighter(ZwV3d{0, 3, 9.5f});
  FightingNPC* street = Fighter(ZwV3d{0, 0, 12});
  owner->hostile = {upstairs, street};
  ASSERT_NE(upstairs->GetCharacterProxy().m_pCharacterProxy, nullptr);
  constexpr std::int32_t kInside = 0x800;  // the supporting material's indoor flag
  auto setInside = [&](FightingNPC* npc, bool inside) {
    npc->m_characterProxy.m_supportingKZMaterialFlags = inside ? kInside : 0;
    ASSERT_EQ(npc->IsInside(), inside);
  };
  struct Case {
    bool ownerInside, upstairsInside, streetInside;
    const FightingNPC* chosen;
  };
  const Case cases[] = {
      {false, true, false, street},
      {false, false, false, upstairs},
      {true, true, false, upstairs},
      {true, true, true, upstairs},
      {true, false, true, street},
  };
  At(100.0f);
  owner->knowledge.m_lastUpdateTime = 100.0f;
  owner->knowledge.MakeAndObserveEnemy(upstairs, 100.0f);
  owner->knowledge.MakeAndObserveEnemy(street, 100.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ownerInside << c.upstairsInside << c.streetInside);
    setInside(owner, c.ownerInside);
    setInside(upstairs, c.upstairsInside);
    setInside(street, c.streetInside);
    owner->knowledge.ClearForceTarget();
    owner->knowledge.ProcessSituationEnemies();
    EXPECT_EQ(owner->knowledge.GetTargetEntity(), c.chosen);
  }
  for (FightingNPC* npc : {owner, upstairs, street}) npc->m_characterProxy.m_supportingKZMaterialFlags = 0;
}

TEST_F(CombatKnowledgeTest, FriendsCloseByCountAndPushAway) {
  FightingNPC* owner = Fighter(ZwV3d{0, 0, 0});
  FightingNPC* close = Fighter(ZwV3d{0.5f, 0, 0});
  FightingNPC* edge = Fighter(ZwV3d{10, 0, 0});
  owner->friends = {close, edge};
  ZwV3d push;
  EXPECT_EQ(owner->knowledge.FindFriendsInRange(2.5f, &push), 1u);
  EXPECT_LT(push.x, 0.0f) << "away from the friend";
  const float len = std::sqrt(push.x * push.x + push.y * push.y + push.z * push.z);
  EXPECT_GT(len, 4.0f);
  EXPECT_LE(len, 5.0f + 1e-4f);
  close->SetPosition(ZwV3d{2, 0, 0});
  EXPECT_EQ(owner->knowledge.FindFriendsInRange(2.5f, &push), 1u) << "2 m counts";
  close->SetPosition(ZwV3d{10, 0, 1});
  EXPECT_EQ(owner->knowledge.FindFriendsInRange(2.5f, &push), 0u);
}

// In cover the eye is the node's expose position, cached per millisecond;
// a node open to both sides looks out of either, and out of cover (or
// without a node) the eye is the character's own again.
TEST_F(CombatKnowledgeTest, InCoverTheEyeIsTheNodesExposePosition) {
  FightingNPC* owner = Fighter(ZwV3d{0, 0, 0});
  CombatPerception& p = owner->perception;
  ZwV3d own, dir;
  p.GetEyePosition(own, dir);
  CoverHintNode node;
  node.m_vExposePosition = ZwV3d{-0.5f, 1.6f, 0.4f};
  node.m_vRightExposePosition = ZwV3d{0.5f, 1.6f, 0.4f};
  owner->knowledge.m_pCoverNode = &node;
  ZwV3d eye;
  At(101.0f);
  p.GetEyePosition(eye, dir);
  EXPECT_FLOAT_EQ(eye.y, own.y) << "a node without being in cover leaves the eye";
  owner->SetBehaviorFlag(35, true);
  p.GetEyePosition(eye, dir);
  EXPECT_FLOAT_EQ(eye.y, own.y) << "the same millisecond: the cached eye";
  At(101.002f);
  node.m_eCoverType = CoverHintNode::COVER_TYPE_LEFT_STANDING;
  p.GetEyePosition(eye, dir);
  EXPECT_FLOAT_EQ(eye.x, -0.5f);
  EXPECT_FLOAT_EQ(eye.y, 1.6f);
  EXPECT_FLOAT_EQ(dir.z, 1.0f) << "looking the way the owner faces";
  node.m_eCoverType = CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING;
  int left = 0, right = 0;
  for (int i = 0; i < 40; ++i) {
    At(102.0f + 0.01f * static_cast<float>(i));
    p.GetEyePosition(eye, dir);
    ASSERT_FLOAT_EQ(std::fabs(eye.x), 0.5f);
    (eye.x < 0.0f ? left : right) += 1;
  }
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
  owner->knowledge.m_pCoverNode = nullptr;
  At(103.0f);
  p.GetEyePosition(eye, dir);
  EXPECT_FLOAT_EQ(eye.y, own.y) << "no node: the character's eye";
}

// Reaching is a sweep of the owner's own proxy: an owner without one (taken
// away here) reaches nothing, and a null entity is never reached.
TEST_F(CombatKnowledgeTest, AnOwnerWithoutAProxyCannotReach) {
  FightingNPC* owner = Fighter(ZwV3d{0, 0, 0});
  FightingNPC* other = Fighter(ZwV3d{0, 0, 3});
  TULM::Havok::CharacterProxy& proxy = owner->GetCharacterProxy();
  ASSERT_NE(proxy.m_pCharacterProxy, nullptr);
  EXPECT_TRUE(owner->perception.CanReach(ZwV3d{0, 0, 3})) << "open ground";
  EXPECT_TRUE(owner->perception.CanReach(other));
  EXPECT_FALSE(owner->perception.CanReach(static_cast<Entity*>(nullptr)));
  auto* kept = proxy.m_pCharacterProxy;
  proxy.m_pCharacterProxy = nullptr;
  EXPECT_FALSE(owner->perception.CanReach(ZwV3d{0, 0, 3}));
  EXPECT_FALSE(owner->perception.CanReach(other));
  proxy.m_pCharacterProxy = kept;
}

TEST_F(CombatKnowledgeTest, ThePerceptionsZonesAndHearing) {
  FightingNPC* owner = Fighter(ZwV3d{0, 0, 0});
  CombatPerception& p = owner->perception;
  ZwV3d eye, dir;
  p.GetEyePosition(eye, dir);
  const ZwV3d ahead{eye.x, eye.y, eye.z + 10.0f};
  const ZwV3d behind{eye.x, eye.y, eye.z - 10.0f};
  EXPECT_EQ(p.IsInFOV(ahead, false), IPerception::VISION);
  EXPECT_EQ(p.IsInFOV(behind, false), IPerception::PERIPHERAL);
  EXPECT_EQ(p.IsInFOV(ZwV3d{eye.x, eye.y, eye.z + 31.0f}, false), IPerception::NONE);
  EXPECT_EQ(p.IsInFOV(ZwV3d{eye.x, eye.y, eye.z + 31.0f}, true), IPerception::VISION);
  p.SetFunctionalBlind(true);
  EXPECT_EQ(p.IsInFOV(ZwV3d{eye.x, eye.y, eye.z - 1.4f}, false), IPerception::AUTODETECT);
  EXPECT_EQ(p.IsInFOV(behind, false), IPerception::NONE);
  p.SetFunctionalBlind(false);
  // A gunshot at half volume is heard within 25 m.
  AISoundData s;
  s.m_type = AISOUNDTYPE_GUNSHOT;
  s.m_volume = 50;
  s.m_origin = ZwV3d{0, 0, 24.9f};
  EXPECT_TRUE(p.CanPerceiveSound(&s));
  s.m_origin = ZwV3d{0, 0, 25.1f};
  EXPECT_FALSE(p.CanPerceiveSound(&s));
  p.SetDeaf(true);
  s.m_origin = ZwV3d{0, 0, 1};
  EXPECT_FALSE(p.CanPerceiveSound(&s));
  EXPECT_FLOAT_EQ(p.m_lastHeardSoundTime, -1.0f);
  p.SetDeaf(false);
  EXPECT_TRUE(p.CanPerceiveSound(&s));
}

TEST_F(CombatKnowledgeTest, ACalmNPCNoticesWithinHalfTheReactionDelayAnAlertOneAtOnce) {
  FightingNPC* owner = Fighter(ZwV3d{0, 0, 0});
  FightingNPC* seen = Fighter(ZwV3d{0, 0, 10});
  CombatPerception& p = owner->perception;
  int immediate = 0;
  for (int i = 0; i < 20; ++i) {
    for (auto& r : p.m_visRecords) r = CombatPerception::VisionRecord{};
    At(100.0f);
    immediate += p.CanSeePeripheral(seen, IPerception::VISION) ? 1 : 0;
    At(100.51f);
    EXPECT_TRUE(p.CanSeePeripheral(seen, IPerception::VISION)) << "within half the delay";
  }
  EXPECT_EQ(immediate, 0) << "never at the look that starts the timer";
  owner->knowledge.m_alertState = ALERTSTATE_COMBAT;
  for (auto& r : p.m_visRecords) r = CombatPerception::VisionRecord{};
  At(200.0f);
  EXPECT_FALSE(p.CanSeePeripheral(seen, IPerception::VISION)) << "the look that starts the timer";
  At(200.01f);
  EXPECT_TRUE(p.CanSeePeripheral(seen, IPerception::VISION)) << "alert: the next look";
  // Only the periphery: after 5 s; within 1.5 m behind: after 1.25 s.
  for (auto& r : p.m_visRecords) r = CombatPerception::VisionRecord{};
  At(300.0f);
  EXPECT_FALSE(p.CanSeePeripheral(seen, IPerception::PERIPHERAL));
  At(304.9f);
  EXPECT_FALSE(p.CanSeePeripheral(seen, IPerception::PERIPHERAL));
  At(305.1f);
  EXPECT_TRUE(p.CanSeePeripheral(seen, IPerception::PERIPHERAL));
  EXPECT_FALSE(p.CanSeePeripheral(seen, IPerception::NONE));
  EXPECT_FALSE(p.CanSeePeripheral(nullptr, IPerception::VISION));
}

TEST_F(CombatKnowledgeTest, ATeammateBehindTheShooterNeverBlocksOneBesideTheLineDoes) {
  FightingNPC* owner = Fighter(ZwV3d{0, 0, 0});
  FightingNPC* mate = Fighter(ZwV3d{0, 0, -3});
  CombatPerception& p = owner->perception;
  const ZwV3d from{0, 1.5f, 0};
  const ZwV3d to{0, 1.5f, 20};
  ZwV3d dir{0, 0, -1};
  EXPECT_TRUE(p.ClearLOFForTimeIndividual(from, to, 0.5f, mate, dir)) << "behind the shooter";
  mate->SetPosition(ZwV3d{0.1f, 0, 10});
  EXPECT_FALSE(p.ClearLOFForTimeIndividual(from, to, 0.5f, mate, dir)) << "on the line";
  mate->SetPosition(ZwV3d{0, 0, 25});
  EXPECT_TRUE(p.ClearLOFForTimeIndividual(from, to, 0.5f, mate, dir)) << "behind the target";
  EXPECT_TRUE(p.ClearLOFForTimeIndividual(from, to, 0.5f, owner, dir)) << "the owner itself";
}

}  // namespace

namespace {

// A small street on the real scheduler, clock and physics: the player and
// three fighting NPCs, one of them watching the player 10 m ahead.
class CombatKnowledgeScene : public CombatKnowledgeTest {
 protected:
  void SetUp() override {
    CombatKnowledgeTest::SetUp();
    if (HasFatalFailure()) return;
    scheduler = std::make_unique<NPCScheduler>(10);
  }
  void TearDown() override {
    // The simulation manager recorded the players: they go before it does.
    for (TULM::Modules::Player* p : std::vector<TULM::Modules::Player*>(made)) Destroy(p);
    for (SafePtr<NPC>& n : npcs) delete n.Get();
    npcs.clear();
    scheduler.reset();
    CombatKnowledgeTest::TearDown();
  }
  // Runs ticks of 1/30 s until the watcher's slot has come up `updates` times.
  void Run(FightingNPC* watcher, int updates) {
    int seen = 0;
    while (seen < updates) {
      const bool mine = scheduler->m_knowledgeUpdateIndex == watcher->knowledge.m_updateSlotIndex;
      At(TULM::Time::g_simTimeElapsedInSec + 1.0f / 30.0f);
      PXD::CEventHandler::SendMsgToEventHandler(PXD::iMsgRunningTick, scheduler.get(), nullptr);
      if (mine) ++seen;
    }
  }
  std::unique_ptr<NPCScheduler> scheduler;
  NPCCombatInitializer init;
};

TEST_F(CombatKnowledgeScene, ThePlayerSeenAt10mBecomesTheTargetAndIsForgottenOutOfSight) {
  FightingNPC* watcher = Fighter(ZwV3d{0, 0, 0});
  FightingNPC* second = Fighter(ZwV3d{4, 0, 0});
  FightingNPC* third = Fighter(ZwV3d{-4, 0, 0});
  EXPECT_EQ(watcher->knowledge.m_updateSlotIndex, 0u);
  EXPECT_EQ(second->knowledge.m_updateSlotIndex, 1u);
  EXPECT_EQ(third->knowledge.m_updateSlotIndex, 2u);
  TULM::Modules::Player* player = MakePlayer({0.0f, 0.0f, 10.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  ASSERT_EQ(GetFirstPlayer(), player);
  watcher->hostile.insert(player);
  watcher->knowledge.GetCombatControl().SetInitializer(&init);
  // Two updates: the first notices after the calm delay, the second sees.
  Run(watcher, 2);
  Enemy* rec = watcher->knowledge.InEnemyList(player);
  ASSERT_NE(rec, nullptr) << "the sight sweep records the player";
  Run(watcher, 1);
  EXPECT_TRUE(rec->CanSee(watcher->knowledge.m_lastUpdateTime));
  EXPECT_TRUE(watcher->knowledge.TestSituationFlag(SIT_CANSEEENEMY));
  EXPECT_TRUE(watcher->knowledge.TestSituationFlag(SIT_HASENEMY));
  EXPECT_EQ(watcher->knowledge.GetTargetEntity(), player);
  EXPECT_EQ(watcher->knowledge.m_pPlayerEnemy, rec);
  EXPECT_EQ(second->knowledge.NumEnemyRecords(), 0) << "the others find the player no enemy";
  // The player steps out of sight (behind the vision range): after 2 s the
  // stretch of sight ends.
  const float seenStretch = rec->m_curObservedTime;
  EXPECT_GE(seenStretch, 0.0f);
  player->SetPosition(ZwV3d{0, 0, 45});
  Run(watcher, 1);
  EXPECT_FLOAT_EQ(rec->m_curObservedTime, seenStretch) << "a short break keeps it";
  Run(watcher, 6);
  EXPECT_FLOAT_EQ(rec->m_curObservedTime, -1.0f) << "2 s out of sight";
  EXPECT_FALSE(watcher->knowledge.TestSituationFlag(SIT_CANSEEENEMY));
}

TEST_F(CombatKnowledgeScene, SuspendedAndDeadNPCsAreSkippedAndAForgottenPlayerBeyond80m) {
  FightingNPC* watcher = Fighter(ZwV3d{0, 0, 0});
  TULM::Modules::Player* player = MakePlayer({0.0f, 0.0f, 10.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  watcher->hostile.insert(player);
  watcher->knowledge.GetCombatControl().SetInitializer(&init);
  watcher->m_flags |= NPC::kFlagSuspended;
  Run(watcher, 3);
  EXPECT_EQ(watcher->knowledge.NumEnemyRecords(), 0) << "suspended";
  watcher->m_flags &= ~NPC::kFlagSuspended;
  Run(watcher, 3);
  ASSERT_NE(watcher->knowledge.InEnemyList(player), nullptr);
  player->SetPosition(ZwV3d{0, 0, 85});
  Run(watcher, 1);
  EXPECT_EQ(watcher->knowledge.InEnemyList(player), nullptr) << "forgotten beyond 80 m";
  EXPECT_EQ(watcher->knowledge.GetTargetEntity(), nullptr);
}

// While the player stands on no firm ground nobody new is noticed by sight,
// whoever it is; a record made before keeps being observed. Unsupported
// for 0.3 s or less still counts as standing.
TEST_F(CombatKnowledgeScene, WhileThePlayerFallsNoNewEnemyIsNoticedBySight) {
  TULM::Modules::Player* player = MakePlayer({0.0f, 0.0f, 10.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  FightingNPC* rival = Fighter(ZwV3d{4, 0, 10});
  TULM::Havok::CharacterProxy& proxy = player->GetCharacterProxy();
  // Three looks a third of a second apart, the player unsupported for
  // `fallMs` at each (0: standing), on a surface of material flags `material`.
  auto look = [&](FightingNPC* npc, std::uint32_t fallMs, std::int32_t material = 0) {
    for (int i = 0; i < 3; ++i) {
      At(TULM::Time::g_simTimeElapsedInSec + 1.0f / 3.0f);
      proxy.m_notSupportedStartTime = fallMs == 0 ? 0 : TULM::Time::g_simTimeElapsedMSec - fallMs;
      proxy.m_supportingKZMaterialFlags = material;
      npc->knowledge.Observe(TULM::Time::g_simTimeElapsedInSec);
    }
  };
  struct Case {
    std::uint32_t fallMs;
    std::int32_t material;
    bool noticed;
  };
  // A supporting material counts as firm ground however long the proxy
  // has reported no support.
  const Case cases[] = {{1000, 0, false}, {400, 0, false}, {200, 0, true}, {1000, 0x4, true}, {0, 0, true}};
  float x = -3.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fallMs << " ms, material " << c.material);
    FightingNPC* watcher = Fighter(ZwV3d{x, 0, 0});
    x += 2.0f;
    watcher->hostile = {player, rival};
    watcher->knowledge.GetCombatControl().SetInitializer(&init);
    look(watcher, c.fallMs, c.material);
    EXPECT_EQ(watcher->knowledge.InEnemyList(player) != nullptr, c.noticed) << "the player";
    EXPECT_EQ(watcher->knowledge.InEnemyList(rival) != nullptr, c.noticed) << "another fighter";
  }
  // The last watcher saw both standing; falling now, his records are still
  // observed.
  FightingNPC* watcher = static_cast<FightingNPC*>(npcs.back().Get());
  Enemy* rec = watcher->knowledge.InEnemyList(rival);
  ASSERT_NE(rec, nullptr);
  look(watcher, 1000);
  EXPECT_EQ(watcher->knowledge.InEnemyList(rival), rec);
  EXPECT_FLOAT_EQ(rec->m_lastObservedTime, TULM::Time::g_simTimeElapsedInSec);
  proxy.m_notSupportedStartTime = 0;
  proxy.m_supportingKZMaterialFlags = 0;
}

}  // namespace

namespace {

// Someone the owner is indifferent to is reported to its own sighting rules
// when the sweep finds it in view, on the owner's side of the walls (an
// owner indoors does not see the player in the street) and at
// most 2 m above or below; a hostile one goes to the records instead, and is
// reported by the assessment once its record is seen. The player's first
// sighting marks the owner.
TEST_F(CombatKnowledgeScene, TheSweepReportsNeutralCharactersInViewOnTheOwnersFloor) {
  TULM::Modules::Player* player = MakePlayer({0.0f, 0.0f, 10.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  constexpr std::int32_t kInside = 0x800;
  struct Case {
    const char* name;
    ZwV3d at;
    bool watcherInside, blind, hostile, reported;
  };
  const Case cases[] = {
      {"2.0 m up", {0, 2.0f, 10}, false, false, false, true},
      {"2.1 m up", {0, 2.1f, 10}, false, false, false, false},
      {"2.0 m down", {0, -2.0f, 10}, false, false, false, true},
      {"2.1 m down", {0, -2.1f, 10}, false, false, false, false},
      {"behind, in the periphery", {0, 0, -10}, false, false, false, true},
      {"beyond the vision range", {0, 0, 31}, false, false, false, false},
      {"indoors", {0, 0, 10}, true, false, false, false},
      {"blind", {0, 0, 10}, false, true, false, false},
      {"hostile", {0, 0, 10}, false, false, true, false},
  };
  float x = -20.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FightingNPC* watcher = Fighter(ZwV3d{x, 0, 0});
    player->SetPosition(ZwV3d{x + c.at.x, c.at.y, c.at.z});
    x += 5.0f;
    watcher->m_characterProxy.m_supportingKZMaterialFlags = c.watcherInside ? kInside : 0;
    ASSERT_EQ(watcher->IsInside(), c.watcherInside);
    watcher->perception.SetBlind(c.blind);
    if (c.hostile) watcher->hostile.insert(player);
    At(TULM::Time::g_simTimeElapsedInSec + 0.5f);
    watcher->knowledge.Observe(TULM::Time::g_simTimeElapsedInSec);
    EXPECT_EQ((watcher->m_flags & NPC::kFlagSeenPlayer) != 0, c.reported);
    watcher->perception.SetBlind(false);
  }
  // The hostile watcher's record of the player, seen at its last update: the
  // assessment reports the sighting.
  FightingNPC* watcher = static_cast<FightingNPC*>(npcs.back().Get());
  watcher->knowledge.GetCombatControl().SetInitializer(&init);
  Enemy* rec = watcher->knowledge.InEnemyList(player);
  if (rec == nullptr) rec = watcher->knowledge.MakeAndObserveEnemy(player, watcher->knowledge.m_lastUpdateTime);
  ASSERT_NE(rec, nullptr);
  rec->Observe(watcher, player, watcher->knowledge.m_lastUpdateTime);
  watcher->knowledge.ProcessSituationEnemies();
  EXPECT_NE(watcher->m_flags & NPC::kFlagSeenPlayer, 0u);
}

TEST_F(CombatKnowledgeScene, AShot20mAwayGivesAGuessedRecordOfTheShooter) {
  FightingNPC* listener = Fighter(ZwV3d{0, 0, 0});
  FightingNPC* shooter = Fighter(ZwV3d{0, 0, -20});
  FightingNPC* pal = Fighter(ZwV3d{3, 0, -2});
  listener->hostile.insert(shooter);
  listener->friends.insert(pal);
  listener->knowledge.GetCombatControl().SetInitializer(&init);
  shooter->m_behaviorFlags[0] |= 1u << 9;  // a drawn weapon
  const ZwV3d at = shooter->GetPosition();
  TULM::AISound::SendAISound(shooter, &at, AISOUNDTYPE_GUNSHOT, 100, 0);
  Enemy* rec = listener->knowledge.InEnemyList(shooter);
  ASSERT_NE(rec, nullptr) << "heard within 30 m at full volume";
  EXPECT_FALSE(rec->HasSeen()) << "only located";
  EXPECT_FLOAT_EQ(rec->m_lastObservedTime, -1.0f);
  EXPECT_FLOAT_EQ(rec->m_lastObservedPosition.z, -20.0f);
  EXPECT_FLOAT_EQ(rec->m_weaponSeenTime, TULM::Time::g_simTimeElapsedInSec) << "a shot reveals the drawn weapon";
  EXPECT_NEAR(listener->knowledge.m_fearLevel, 0.09f, 1e-6f);
  EXPECT_FLOAT_EQ(listener->perception.m_lastHeardSoundTime, TULM::Time::g_simTimeElapsedInSec);
  // A friend's shot at another friend is ignored completely.
  pal->m_EOITarget = pal;
  const float before = listener->perception.m_lastHeardSoundTime;
  At(TULM::Time::g_simTimeElapsedInSec + 1.0f);
  const ZwV3d palAt = pal->GetPosition();
  TULM::AISound::SendAISound(pal, &palAt, AISOUNDTYPE_GUNSHOT, 100, 0);
  EXPECT_FLOAT_EQ(listener->perception.m_lastHeardSoundTime, before);
  // Out of range: not heard.
  shooter->SetPosition(ZwV3d{0, 0, -31});
  const ZwV3d farAt = shooter->GetPosition();
  TULM::AISound::SendAISound(shooter, &farAt, AISOUNDTYPE_GUNSHOT, 100, 0);
  EXPECT_FLOAT_EQ(listener->perception.m_lastHeardSoundTime, before);
  // Deaf: nothing reaches it.
  listener->perception.SetDeaf(true);
  shooter->SetPosition(ZwV3d{0, 0, -5});
  TULM::AISound::SendAISound(shooter, &farAt, AISOUNDTYPE_GUNSHOT, 100, 0);
  EXPECT_FLOAT_EQ(listener->perception.m_lastHeardSoundTime, -1.0f);
}

TEST_F(CombatKnowledgeTest, TheTargetStepDescribesHeightPostureAndHandToHand) {
  FightingNPC* owner = Fighter(ZwV3d{0, 0, 0});
  FightingNPC* enemy = Fighter(ZwV3d{0.5f, 3.7f, 6});
  NPCCombatInitializer init;
  owner->knowledge.GetCombatControl().SetInitializer(&init);
  owner->hostile.insert(enemy);
  owner->knowledge.m_lastUpdateTime = 100.0f;
  Enemy* rec = owner->knowledge.MakeAndObserveEnemy(enemy, 100.0f);
  owner->knowledge.SetTargetEnemy(rec, enemy);
  auto assess = [&] {
    owner->knowledge.ResetSituationFlags();
    owner->knowledge.ProcessSituationEnemy();
  };
  assess();
  EXPECT_TRUE(owner->knowledge.TestSituationFlag(SIT_HASENEMY));
  EXPECT_TRUE(owner->knowledge.TestSituationFlag(SIT_CANSEEENEMY));
  EXPECT_TRUE(owner->knowledge.TestSituationFlag(SIT_ENEMYABOVE)) << "3.7 m up, nearly level";
  EXPECT_FALSE(owner->knowledge.TestSituationFlag(SIT_ENEMYBELOW));
  EXPECT_TRUE(owner->knowledge.TestSituationFlag(SIT_SENTIENTENEMY));
  EXPECT_TRUE(owner->knowledge.TestSituationFlag(SIT_ENEMYUNARMED));
  EXPECT_FALSE(owner->knowledge.TestSituationFlag(SIT_FARAWAYENEMY));
  // Melee cover level 3: hand to hand only when it targets the owner, within
  // 2 m and reachable; always with the control's flag.
  init.m_meleeCoverLevel = 3;
  enemy->SetPosition(ZwV3d{0, 0, 1.5f});
  assess();
  EXPECT_FALSE(owner->knowledge.IsHandToHandable(rec, 100.0f));
  const bool reachable = owner->knowledge.TestSituationFlag(SIT_ENEMYREACHABLE);
  enemy->m_EOITarget = owner;
  assess();
  EXPECT_TRUE(owner->knowledge.TestSituationFlag(SIT_ENEMYTARGETING));
  EXPECT_EQ(owner->knowledge.TestSituationFlag(SIT_CANH2HENEMY), reachable);
  enemy->m_EOITarget = nullptr;
  owner->knowledge.GetCombatControl().SetFlag(CombatControl::kAlwaysHandToHand, true);
  assess();
  EXPECT_TRUE(owner->knowledge.TestSituationFlag(SIT_CANH2HENEMY));
  // A target knocked down: its stun time is now.
  enemy->m_posture = 1;
  At(101.0f);
  assess();
  EXPECT_FLOAT_EQ(rec->m_lastStunTime, 101.0f);
  // No target: only the no-target flags.
  owner->knowledge.ClearForceTarget();
  assess();
  EXPECT_FALSE(owner->knowledge.TestSituationFlag(SIT_HASENEMY));
  EXPECT_FALSE(owner->knowledge.TestSituationFlag(SIT_CANSEEENEMY));
}

TEST_F(CombatKnowledgeTest, APlayerInPainIsAttackableByADrawHeldFor2point5s) {
  FightingNPC* owner = Fighter(ZwV3d{0, 0, 0});
  TULM::Modules::Player* player = MakePlayer({0.0f, 0.0f, 5.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  NPCCombatInitializer init;
  init.m_painFireProbability = 0.5f;
  owner->knowledge.GetCombatControl().SetInitializer(&init);
  Enemy* rec = owner->knowledge.MakeAndObserveEnemy(player, 100.0f);
  owner->knowledge.m_pPlayerEnemy = rec;
  EXPECT_TRUE(owner->knowledge.IsAttackable(rec)) << "not in pain";
  player->m_behaviorFlags[0] |= 1u << 14;  // in pain
  At(100.0f);
  const bool first = owner->knowledge.IsAttackable(rec);
  for (int i = 1; i < 25; ++i) {
    At(100.0f + 0.1f * static_cast<float>(i));
    EXPECT_EQ(owner->knowledge.IsAttackable(rec), first) << "held for 2.5 s";
  }
  int yes = 0;
  for (int i = 0; i < 60; ++i) {
    At(103.0f + 2.6f * static_cast<float>(i));
    yes += owner->knowledge.IsAttackable(rec) ? 1 : 0;
  }
  EXPECT_GT(yes, 10);
  EXPECT_LT(yes, 50);
  EXPECT_FALSE(owner->knowledge.IsAttackable(nullptr));
  owner->knowledge.ResetEnemyHistory();
  Destroy(player);
}

TEST_F(CombatKnowledgeTest, ThePoolsOutliveALevelCloseWhileAKnowledgeStillHoldsRecords) {
  FightingNPC* owner = Fighter(ZwV3d{0, 0, 0});
  FightingNPC* other = Fighter(ZwV3d{0, 0, 5});
  ASSERT_NE(owner->knowledge.MakeAndObserveEnemy(other, 100.0f), nullptr);
  qmtest::ChannelReports reports(Sentient::ReportChannel());
  CombatKnowledge::ShutdownModule();
  EXPECT_EQ(reports.Count("still in use, pools kept"), 1);
  EXPECT_EQ(owner->knowledge.MakeEmptyEnemy(), nullptr) << "no pool: refused";
  owner->knowledge.ResetEnemyHistory();  // must not touch freed memory
  EXPECT_EQ(owner->knowledge.NumEnemyRecords(), 0);
  CombatKnowledge::StartupModule();

  // A record still held when the next level's pools are made goes back to
  // the pool it came from, never into the new one.
  ASSERT_NE(owner->knowledge.MakeAndObserveEnemy(other, 100.0f), nullptr);
  CombatKnowledge::ShutdownModule();
  CombatKnowledge::StartupModule();
  const unsigned int freshFree = CombatKnowledge::NumFreeEnemyRecords();
  owner->knowledge.ResetEnemyHistory();
  EXPECT_EQ(CombatKnowledge::NumFreeEnemyRecords(), freshFree);
}

}  // namespace

namespace {

TEST_F(CombatKnowledgeScene, AnAlertAboutAHostileRaisesFearAndDangersWithoutAThrowerAreIgnored) {
  FightingNPC* caller = Fighter(ZwV3d{0, 0, 0});
  FightingNPC* listener = Fighter(ZwV3d{5, 0, 0});
  FightingNPC* enemy = Fighter(ZwV3d{0, 0, 15});
  listener->hostile.insert(enemy);
  caller->knowledge.BroadcastEnemy(enemy);
  EXPECT_NEAR(listener->knowledge.m_fearLevel, CombatKnowledge::ATTACK_FAMILY_FEAR_JUMP, 1e-6f);
  EXPECT_FLOAT_EQ(caller->knowledge.m_fearLevel, 0.0f) << "not hostile to the caller: ignored";
  // An alert about someone the listener does not find hostile is ignored.
  const float fear = listener->knowledge.m_fearLevel;
  caller->knowledge.BroadcastEnemy(caller);
  EXPECT_FLOAT_EQ(listener->knowledge.m_fearLevel, fear);
  // A danger whose source is no thrown item, or none at all, makes nothing.
  CombatDanger_MsgData danger;
  danger.m_source = enemy;
  danger.m_fTimeInSec = 5.0f;
  listener->knowledge.HandleCombatDanger(&danger);
  danger.m_source = nullptr;
  listener->knowledge.HandleCombatDanger(&danger);
  listener->knowledge.HandleCombatDanger(nullptr);
  EXPECT_EQ(listener->knowledge.NumEnemyRecords(), 0);
}

}  // namespace

namespace {

// The owner's team: a combatant group made for the test.
class CombatTeamTest : public CombatKnowledgeTest {
 protected:
  void SetUp() override {
    CombatKnowledgeTest::SetUp();
    if (HasFatalFailure()) return;
    saved_ = CombatNPC::m_combatantHandles[FAMILY_TYPE_NONE];
    team_ = groups->RegisterGroup("CombatTestTeam", true);
    ASSERT_GE(team_, 0);
    CombatNPC::m_combatantHandles[FAMILY_TYPE_NONE] = team_;
  }
  void TearDown() override {
    for (SafePtr<NPC>& n : npcs) delete n.Get();
    npcs.clear();
    CombatNPC::m_combatantHandles[FAMILY_TYPE_NONE] = saved_;
    CombatKnowledgeTest::TearDown();
  }
  FightingNPC* Member(ZwV3d at) {
    FightingNPC* npc = Fighter(at);
    npc->SetTeam(static_cast<std::uint32_t>(team_));
    return npc;
  }
  int team_ = -1;
  int saved_ = -1;
};

TEST_F(CombatTeamTest, SteppingIntoAFiringTeammatesLineOrBehindOneInOwnLineIsRefused) {
  FightingNPC* owner = Member(ZwV3d{0, 0, 0});
  FightingNPC* target = Fighter(ZwV3d{0, 0, 20});
  Enemy* rec = owner->knowledge.MakeAndObserveEnemy(target, 100.0f);
  owner->knowledge.SetTargetEnemy(rec, target);
  FightingNPC* mate = Member(ZwV3d{0, 0, 10});
  const ZwV3d step{0, 0, 0};
  EXPECT_TRUE(owner->perception.ClearLOFFromPos(step)) << "a teammate that does not fire blocks nothing";
  mate->m_behaviorFlags[0] |= 1u;  // firing
  EXPECT_FALSE(owner->perception.ClearLOFFromPos(step)) << "the teammate stands in the owner's own line";
  mate->SetPosition(ZwV3d{6, 0, 10});
  EXPECT_TRUE(owner->perception.ClearLOFFromPos(step));
  // A firing teammate behind the spot, shooting through it.
  mate->SetPosition(ZwV3d{0, 0, -10});
  Enemy* mateRec = mate->knowledge.MakeAndObserveEnemy(target, 100.0f);
  mate->knowledge.SetTargetEnemy(mateRec, target);
  owner->knowledge.ClearTarget();
  EXPECT_FALSE(owner->perception.ClearLOFFromPos(step)) << "into the teammate's fire";
  EXPECT_TRUE(owner->perception.ClearLOFFromPos(ZwV3d{5, 0, 0}));
  // The line of fire over time: a teammate beside the line is clear, one
  // walking into it within the time is not.
  EXPECT_TRUE(owner->perception.ClearLOFForTime(ZwV3d{0, 1.5f, 0}, ZwV3d{0, 1.5f, 20}, 0.5f, target));
  mate->SetPosition(ZwV3d{0.2f, 0, 8});
  EXPECT_FALSE(owner->perception.ClearLOFForTime(ZwV3d{0, 1.5f, 0}, ZwV3d{0, 1.5f, 20}, 0.5f, target));
  EXPECT_EQ(owner->knowledge.NumFriendsUnAlerted(), 2u);
  mate->knowledge.m_alertState = ALERTSTATE_COMBAT;
  EXPECT_EQ(owner->knowledge.NumFriendsUnAlerted(), 1u);
}

}  // namespace

namespace {

TEST_F(CombatKnowledgeTest, HiredCrewFarOutOfRangeAskToBeBroughtNearThePlayer) {
  TULM::Modules::Player* player = MakePlayer({0.0f, 0.0f, 0.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  FightingNPC* crew = Fighter(ZwV3d{0, 0, 120});
  crew->m_combatNPCFlags |= CombatNPC::kFlagHiredCrew;
  CombatControl& control = crew->knowledge.GetCombatControl();
  control.SetGuardObject(player);
  control.SetFlag(CombatControl::kGuardPointActive, true);
  ASSERT_FALSE(control.IsInGuardRange(crew->GetPosition()));
  const float limit = player->m_fCrewMaxOutOfRangeTimeLimit;
  struct Case {
    ZwV3d at;
    float outFor;
    bool request;
  };
  // 120 m: even on camera; 50 m: only off camera (behind the camera at the
  // origin, which looks along +z); never before the time limit.
  const Case cases[] = {
      {{0, 0, 120}, limit + 1.0f, true},
      {{0, 0, 120}, limit - 1.0f, false},
      {{0, 0, 50}, limit + 1.0f, false},
      {{0, 0, -50}, limit + 1.0f, true},
  };
  for (const Case& k : cases) {
    crew->SetPosition(k.at);
    crew->knowledge.ReInitCrewGuardOutOfRange();
    crew->knowledge.m_prevUpdateTime = 100.0f - k.outFor;
    crew->knowledge.ProcessCrewProximity(100.0f);
    EXPECT_EQ((crew->m_combatNPCFlags & CombatNPC::kCombatFlagCrewTeleport) != 0, k.request) << k.at.z << " " << k.outFor;
  }
  // Back within range: the timer and the request are cleared.
  crew->SetPosition(ZwV3d{0, 0, 5});
  crew->knowledge.ProcessCrewProximity(100.0f);
  EXPECT_EQ(crew->m_combatNPCFlags & CombatNPC::kCombatFlagCrewTeleport, 0u);
  EXPECT_FLOAT_EQ(crew->knowledge.m_fCrewGuardOutOfRangeTimer, 0.0f);
  // While fighting the crew roam three times the area.
  const float range = control.GetGuardRangeSquared();
  FightingNPC* enemy = Fighter(ZwV3d{0, 0, 10});
  crew->knowledge.MakeAndObserveEnemy(enemy, 100.0f);
  crew->knowledge.ProcessCrewProximity(100.0f);
  EXPECT_FLOAT_EQ(control.GetGuardRangeSquared(), 3.0f * range);
  crew->knowledge.ResetEnemyHistory();
  crew->knowledge.ProcessCrewProximity(100.0f);
  EXPECT_FLOAT_EQ(control.GetGuardRangeSquared(), range);
  control.SetGuardObject(nullptr);
  Destroy(player);
}

}  // namespace

namespace {

// One line per update of the watcher's slot: the time, its records, the
// flags of the target and the target.
std::string Line(const FightingNPC& watcher, const Entity* player) {
  const CombatKnowledge& k = watcher.knowledge;
  char buffer[160];
  const Entity* target = k.GetTargetEntity();
  std::snprintf(buffer, sizeof buffer, "%.2f records=%d see=%d has=%d lost=%d target=%s\n",
                static_cast<double>(k.m_lastUpdateTime), k.NumEnemyRecords(), k.TestSituationFlag(SIT_CANSEEENEMY),
                k.TestSituationFlag(SIT_HASENEMY), k.TestSituationFlag(SIT_ENEMYLOST),
                target == nullptr ? "none" : (target == player ? "player" : "other"));
  return buffer;
}

TEST_F(CombatKnowledgeScene, TheStreetsLogOfRecordsFlagsAndTargetsPerSlot) {
  FightingNPC* watcher = Fighter(ZwV3d{0, 0, 0});
  Fighter(ZwV3d{4, 0, 0});
  Fighter(ZwV3d{-4, 0, 0});
  TULM::Modules::Player* player = MakePlayer({0.0f, 0.0f, 10.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  watcher->hostile.insert(player);
  watcher->knowledge.GetCombatControl().SetInitializer(&init);
  At(100.0f);
  std::string log;
  for (int update = 0; update < 12; ++update) {
    if (update == 4) player->SetPosition(ZwV3d{0, 0, 45});  // out of the vision range
    Run(watcher, 1);
    log += Line(*watcher, player);
  }
  // Noticed at the second look (the calm delay), seen while in view; out of
  // view the target stays, unseen, and is lost once 2 s and a draw of up to
  // 1 s have passed since it was last seen (101.03), and stays lost.
  EXPECT_EQ(log,
            "100.03 records=0 see=0 has=0 lost=0 target=none\n"
            "100.37 records=1 see=1 has=1 lost=0 target=player\n"
            "100.70 records=1 see=1 has=1 lost=0 target=player\n"
            "101.03 records=1 see=1 has=1 lost=0 target=player\n"
            "101.37 records=1 see=0 has=1 lost=0 target=player\n"
            "101.70 records=1 see=0 has=1 lost=0 target=player\n"
            "102.03 records=1 see=0 has=1 lost=0 target=player\n"
            "102.37 records=1 see=0 has=1 lost=0 target=player\n"
            "102.70 records=1 see=0 has=1 lost=0 target=player\n"
            "103.03 records=1 see=0 has=1 lost=0 target=player\n"
            "103.37 records=1 see=0 has=1 lost=0 target=player\n"
            "103.70 records=1 see=0 has=1 lost=1 target=player\n");
}

// A thug the truck lets out: the player's crew forget the truck and are
// forced onto the thug, and the thug is forced onto the player, hears, and
// fights hand to hand.
TEST_F(CombatKnowledgeScene, ATrucksThugTurnsThePlayersCrewFromTheTruckToHim) {
  TULM::Modules::Player* player = MakePlayer({0.0f, 0.0f, 10.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  FightingNPC* crew = Fighter(ZwV3d{2, 0, 10});
  FightingNPC* thug = Fighter(ZwV3d{40, 0, 40});
  std::unique_ptr<TULM::Vehicles::AIRacketTruckBehavior> truck = RacketTruck();
  truck->m_NumberOfGuards = truck->m_GuardsInTruck = 3;
  crew->hostile = {truck.get(), thug};
  ASSERT_NE(crew->knowledge.MakeAndObserveEnemy(truck.get(), 100.0f), nullptr);
  player->m_pHiredCrew[0] = crew;
  player->m_numHiredCrew = 1;
  thug->GetCombatPerception().StopHearing();

  truck->HandleSpawnedNPC(thug, false);
  EXPECT_EQ(crew->knowledge.InEnemyList(truck.get()), nullptr) << "the truck is forgotten";
  ASSERT_NE(crew->knowledge.m_pTargetEnemy, nullptr);
  EXPECT_EQ(crew->knowledge.m_pTargetEnemy->m_pEnemy.Get(), thug) << "forced onto the thug";
  ASSERT_NE(thug->knowledge.m_pTargetEnemy, nullptr);
  EXPECT_EQ(thug->knowledge.m_pTargetEnemy->m_pEnemy.Get(), player) << "the thug is forced onto the player";
  EXPECT_NE(thug->knowledge.m_pTargetEnemy->m_flags & Enemy::kForcedTarget, 0u);
  EXPECT_TRUE(thug->knowledge.m_CombatControl.TestFlag(CombatControl::kAlwaysHandToHand));
  EXPECT_TRUE(thug->perception.IsLinked(iMsgAICombatEvent)) << "the thug hears";

  // A second thug the crew already know is not forced on them again.
  FightingNPC* second = Fighter(ZwV3d{41, 0, 40});
  crew->hostile.insert(second);
  ASSERT_NE(crew->knowledge.MakeAndObserveEnemy(second, 100.0f), nullptr);
  truck->HandleSpawnedNPC(second, false);
  EXPECT_EQ(crew->knowledge.m_pTargetEnemy->m_pEnemy.Get(), thug);
  player->m_pHiredCrew[0] = nullptr;
  player->m_numHiredCrew = 0;
}

}  // namespace
