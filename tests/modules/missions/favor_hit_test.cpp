// Favours and contract hits over a player and a target: the favour's
// rewards and messages, the hit's judging of the kill style, its kill
// reports, rewards, vendetta and retry.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/hash.h"
#include "framework/core/class_factory.h"
#include "modules/item/inventory_manager.h"
#include "modules/item/item.h"
#include "modules/item/item_manager.h"
#include "modules/families/family_manager.h"
#include "modules/missions/favor_mission_manager.h"
#include "modules/missions/hit_mission_generation_system.h"
#include "modules/missions/mission_manager.h"
#include "modules/npc/npc.h"
#include "modules/scoring/money_ledger.h"
#include "system/ui/ui_game_data.h"
#include "writers/attribute_packet_writer.h"
#include "writers/mission_writer.h"
#include "../../support/message_counter.h"
#include "../npc/npc_world_support.h"

namespace {

namespace M = TULM::Modules;
namespace W = quillmoor::writers;
using TULM::Common::guid128_t;
using Counter = qmtest::MessageCounter;
using playertest::Player;

// The name is registered just for the send and unregistered again, so each call leaves the
// registration balanced. The tests check results straight after it without stepping a frame, so
// they count on the handlers having run by the time it returns.
void Send(const char* name) {
  PXD::CEventId id;
  PXD::CEventHandler::RegisterMsg(id, name);
  PXD::SendMsg(id);
  PXD::CEventHandler::UnRegisterMsg(id);
}

// Fixture that stands up a player and the managers the jobs report to, and owns the jobs placed
// through it. The managers exist before a test places its first job and outlive the last one.
class Jobs : public npctest::NPCWorld {
 protected:
  void SetUp() override {
    NPCWorld::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the setup would go on over a half-built world.
    if (HasFatalFailure()) return;
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    missions = std::make_unique<M::MissionManager>(128u, nullptr, 1u);
    hitSystem = std::make_unique<M::HitMissionGenerationSystem>(nullptr);
    favorManager = std::make_unique<M::FavorMissionManager>();
    ledger = std::make_unique<M::MoneyLedger>(3u);
    families = std::make_unique<M::FamilyManager>(1u);
    // The jobs' score events are the player's deeds: each counts in a document score.
    LoadScores(qmtest::CountingEvents({M::FavorMission::kFavorScoreEvent, M::HitMission::kOptimalScoreEvent,
                                       M::HitMission::kVendettaScoreEvent, M::HitMission::kHitScoreEvent}));
    scores->SetOwner(player);
  }
  void TearDown() override {
    // Jobs go first, while the managers they work with still stand; the managers then go in the
    // reverse of the order SetUp made them.
    jobs.clear();
    families.reset();
    ledger.reset();
    favorManager.reset();
    hitSystem.reset();
    missions.reset();
    // The player goes before the simulation manager that records it.
    if (player != nullptr) Destroy(player);
    NPCWorld::TearDown();
  }
  // Makes a job of class T from a packet image, in two steps on the same packet: the constructor,
  // then HandleAttributes. T must derive from Mission, as the jobs list stores it. The image comes
  // by value because a flag byte in it is changed before it is bound. The pointer returned is
  // borrowed and stays good until TearDown clears the list.
  template <typename T>
  T* Place(std::vector<std::uint8_t> image) {
    // Owned by the test, not by the simulation manager's table.
    image[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& packet = Bind(std::move(image));
    auto* job = new T(packet);
    // Ownership is taken before the attributes are handled, so the job is already in the list
    // whatever that step does.
    jobs.emplace_back(job);
    job->HandleAttributes(packet);
    return job;
  }
  // Counts runs in the score document loaded by SetUp, so an event has to be in the list given
  // there to be counted.
  int Issued(std::uint32_t event) const { return qmtest::TimesRun(*scores, event); }
  // The shared contract, which tests copy and adjust. Its amounts are chosen apart so that a total
  // tells which path paid: 500 is the plain reward, 750 the reward with the bonus; a vendetta of
  // 20 is the normal one and 40 the bonus one.
  static W::HitMissionDesc Contract() {
    W::HitMissionDesc d;
    d.id = guid128_t(0x417, 0, 0, 1);
    d.mission.missionType = 1;
    d.mission.succeedEvent = "iMsgHit_Succeeded";
    d.target = guid128_t(0x5151, 0, 0, 100);
    d.targetFamily = M::FAMILY_TYPE_MALDESSI;
    d.killStyle = 4;
    d.begin = "iMsgHit_Begin";
    d.initd = "iMsgHit_Spawned";
    d.completion = "iMsgHit_Done";
    d.optimalCompletion = "iMsgHit_OptimalDone";
    d.killConfirmed = "iMsgHit_Confirmed";
    d.retryHit = "iMsgHit_Retry";
    d.abortHit = "iMsgHit_Abort";
    d.rewardCash = 500;
    d.bonusCash = 250;
    d.rewardRespect = 10;
    d.bonusRespect = 5;
    d.normalVendetta = 20;
    d.bonusVendetta = 40;
    return d;
  }

  Player* player = nullptr;
  std::unique_ptr<M::MissionManager> missions;
  std::unique_ptr<M::HitMissionGenerationSystem> hitSystem;
  std::unique_ptr<M::FavorMissionManager> favorManager;
  std::unique_ptr<M::MoneyLedger> ledger;
  std::unique_ptr<M::FamilyManager> families;
  std::vector<std::unique_ptr<M::Mission>> jobs;
};

TEST_F(Jobs, AFavourPaysConfirmsAndSendsItsSucceedMessageTwice) {
  W::FavorMissionDesc d;
  d.id = guid128_t(0xFA, 0, 0, 1);
  d.mission.missionType = 2;
  d.mission.succeedEvent = "iMsgFavor_Succeeded";
  d.rewardCash = 300;
  d.begin = "iMsgFavor_Begin";
  d.completed = "iMsgFavor_Done";
  d.completeAccepted = "iMsgFavor_Paid";
  M::FavorMission* favor = Place<M::FavorMission>(W::FavorMissionPacket(d));
  EXPECT_STREQ(favorManager->GetTitle().c_str(), "") << "no favour: empty texts";
  // Counters have to stand before the messages they count are sent.
  Counter given("mus_hit_acquired"), succeeded("iMsgFavor_Succeeded"), paid("iMsgFavor_Paid");
  Send("iMsgFavor_Begin");
  EXPECT_EQ(favorManager->GetActiveMission(), favor);
  EXPECT_EQ(given.count, 1);
  // Zeroed after the favour begins, so the 300 checked below can come from its completion alone.
  ledger->SetMoney(0);
  Send("iMsgFavor_Done");
  EXPECT_EQ(ledger->GetMoney(), 300);
  EXPECT_EQ(Issued(M::FavorMission::kFavorScoreEvent), 1);
  EXPECT_TRUE(favor->IsComplete());
  EXPECT_EQ(succeeded.count, 2) << "from the completion and from the deactivation";
  EXPECT_EQ(paid.count, 1);
  EXPECT_FALSE(favorManager->IsAnyMissionActive());
}

// Calls the judging directly on a hit that was never begun: the fields it reads are written by
// hand, so no kill has to be played out.
TEST_F(Jobs, KillStylesAreJudgedFromTheTargetsLastHurtAndTheHitsRecords) {
  M::HitMission* hit = Place<M::HitMission>(W::HitMissionPacket(Contract()));
  M::NPC* target = MakeNPC(ZwV3d{2.0f, 0.0f, 0.0f});
  hit->m_spawnedTarget = target;
  // One row of inputs: the style asked for, the target's last damage type, the target's two
  // execution flag words, and the hit's own record flags.
  struct Case {
    std::uint32_t style;
    std::uint32_t damage;
    std::uint32_t first, second;
    std::uint32_t flags;
    bool optimal;
  };
  // Some styles go by damage type, others by bits. Style 6 needs 0x400, 0x200 and 0x100 together,
  // so 0x700 passes and 0x300 fails. Style 7 takes 0x100, but an added 0x400 (0x500) spoils it.
  // Style 2 accepts a bit from either execution word. Style 14 fails even with every flag bit set.
  const Case cases[] = {
      {0, 3, 0, 0, 0, false},      {1, 1, 0, 0, 0, true},        {2, 0, 0x800, 0, 0, true},
      {2, 0, 0, 0x200, 0, true},   {2, 0, 0, 0x400, 0, false},   {3, 6, 0, 0, 0, true},
      {3, 8, 0, 0, 0, false},      {4, 3, 0, 0, 0, true},        {5, 0, 0, 0, 0x800, true},
      {6, 0, 0, 0, 0x700, true},   {6, 0, 0, 0, 0x300, false},   {7, 0, 0, 0, 0x100, true},
      {7, 0, 0, 0, 0x500, false},  {8, 0, 0, 0x80000, 0, true},  {9, 0, 0, 0, 0x1000, true},
      {10, 0, 0x08000000, 0, 0, true}, {11, 9, 0, 0, 0, true},   {12, 10, 0, 0, 0, true},
      {13, 4, 0, 0, 0, true},      {13, 5, 0, 0, 0, false},      {14, 4, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, false},
  };
  // Each row overwrites all five inputs, so nothing carries over from the row before.
  for (const Case& c : cases) {
    hit->m_killStyle = c.style;
    target->m_lastDamageRecord.m_type = static_cast<TULM::WeaponUtils::DamageType>(c.damage);
    target->m_executionFlags[0] = c.first;
    target->m_executionFlags[1] = c.second;
    hit->m_flags = c.flags;
    EXPECT_EQ(hit->WasOptimalKill(), c.optimal) << "style " << c.style << " damage " << c.damage;
  }
  // The same style and damage type earn the bonus in the optimal kill test, so the missing target
  // is what turns the answer to false here.
  hit->m_killStyle = 4;
  target->m_lastDamageRecord.m_type = TULM::WeaponUtils::DAMAGE_TYPE_AUTOMOBILE;
  hit->m_spawnedTarget = nullptr;
  EXPECT_FALSE(hit->WasOptimalKill()) << "no target found: no judging";
}

TEST_F(Jobs, PressurePointReportsCountOnlyForTheTarget) {
  M::HitMission* hit = Place<M::HitMission>(W::HitMissionPacket(Contract()));
  M::NPC* target = MakeNPC(ZwV3d{2.0f, 0.0f, 0.0f});
  M::NPC* bystander = MakeNPC(ZwV3d{4.0f, 0.0f, 0.0f});
  // The report functions are static and take only the NPC, so the hit has to be the active one for
  // a report to reach it.
  Send("iMsgHit_Begin");
  ASSERT_EQ(hitSystem->GetActiveHitMission(), hit);
  // The target's placement names no stream table here: joined by hand.
  hit->m_spawnedTarget = target;
  // Indexed by damage location: 0, 1 and 2 each set their own bit, and 3 sets none.
  const std::uint32_t expect[] = {0x400, 0x200, 0x100, 0};
  for (int location = 0; location < 4; ++location) {
    hit->m_flags = 0;
    target->m_currentDamageLocation = location;
    M::HitMissionGenerationSystem::ReportNPCPressurePointDamage(target);
    // Location 0 would add 0x400 if the bystander counted: at location 1 the flags would read
    // 0x600 instead of 0x200.
    bystander->m_currentDamageLocation = 0;
    M::HitMissionGenerationSystem::ReportNPCPressurePointDamage(bystander);
    EXPECT_EQ(hit->m_flags, expect[location]) << location;
  }
  M::HitMissionGenerationSystem::ReportNPCBareHandedStrangleDeath(target);
  M::HitMissionGenerationSystem::ReportNPCCrewDriveByKill(target);
  // Both bits must be present, so the second report adds to the flags and does not replace them.
  EXPECT_EQ(hit->m_flags & 0x1800u, 0x1800u);
  Send("iMsgHit_Abort");
  EXPECT_FALSE(hitSystem->IsMissionActive());
  // Aborting clears the records too, so none are left on the hit for a later begin.
  EXPECT_EQ(hit->m_flags, 0u);
}

TEST_F(Jobs, AnOptimalKillPaysTheBonusAtOnceWithTheBonusVendetta) {
  TULM::UI::UIPersistableGameData gameData;
  M::HitMission* hit = Place<M::HitMission>(W::HitMissionPacket(Contract()));
  M::NPC* target = MakeNPC(ZwV3d{2.0f, 0.0f, 0.0f});
  Counter confirmed("iMsgHit_Confirmed"), succeeded("iMsgHit_Succeeded");
  ledger->SetMoney(0);
  Send("iMsgHit_Begin");
  // Set after the begin message and before the tick, since the judging needs a target to look at.
  hit->m_spawnedTarget = target;
  target->m_lastDamageRecord.m_type = TULM::WeaponUtils::DAMAGE_TYPE_AUTOMOBILE;
  // Zero health alone pays nothing here; the running tick that follows is what notices the death.
  target->SetHealth(0.0f);
  Send("iMsgRunningTick");
  // 500 reward plus 250 bonus, with no accept or retry asked first.
  EXPECT_EQ(ledger->GetMoney(), 750);
  EXPECT_EQ(Issued(M::HitMission::kOptimalScoreEvent), 1);
  EXPECT_EQ(Issued(M::HitMission::kVendettaScoreEvent), 1);
  EXPECT_EQ(Issued(M::HitMission::kHitScoreEvent), 1);
  // The bonus vendetta replaces the normal one: 40, not 20 + 40 = 60.
  EXPECT_FLOAT_EQ(families->GetRawVendettaLevel(M::FAMILY_TYPE_MALDESSI), 40.0f);
  EXPECT_EQ(confirmed.count, 1);
  EXPECT_EQ(succeeded.count, 2) << "the completion and the deactivation";
  EXPECT_TRUE(hit->IsComplete());
  EXPECT_FALSE(hitSystem->IsMissionActive());
  EXPECT_EQ(gameData.GetNumClothingItems(), 0u) << "a hit without a clothing reward unlocks none";
  Send("iMsgRunningTick");
  EXPECT_EQ(ledger->GetMoney(), 750) << "judged once";
}

TEST_F(Jobs, APlainKillOffersAcceptOrRetryAndARetryIsJudgedAfresh) {
  TULM::UI::UIPersistableGameData gameData;
  W::HitMissionDesc d = Contract();
  // An innocent family, so the vendetta event can be checked to stay at zero even though the hit
  // is paid.
  d.targetFamily = M::FAMILY_TYPE_INNOCENT;
  d.rewardClothing = "pinstripe_suit";
  M::HitMission* hit = Place<M::HitMission>(W::HitMissionPacket(d));
  Counter retried("iMsgHit_Retry");
  ledger->SetMoney(0);
  Send("iMsgHit_Begin");
  // A record is planted so that its clearing by the retry can be seen.
  hit->m_flags = M::HitMission::kFlagStrangled;
  // The screen's answer is given by calling its callback directly: false retries, true accepts. No
  // kill or target is needed for either.
  M::HitMission::AccomplishmentScreenCB(hit, false);
  EXPECT_EQ(retried.count, 1);
  EXPECT_EQ(hit->m_flags, 0u) << "the records start again";
  EXPECT_FALSE(hit->IsComplete());
  EXPECT_EQ(gameData.GetClothingItemStatus("pinstripe_suit"), TULM::UI::kCIS_Unknown) << "not before the hit is paid";
  // The retry left the hit incomplete, so the same hit can still be accepted; 500 is paid without
  // the 250 bonus.
  M::HitMission::AccomplishmentScreenCB(hit, true);
  EXPECT_EQ(ledger->GetMoney(), 500) << "the normal reward";
  EXPECT_EQ(gameData.GetClothingItemStatus("pinstripe_suit"), TULM::UI::kCIS_Unlocked);
  EXPECT_EQ(Issued(M::HitMission::kVendettaScoreEvent), 0) << "an innocent target moves no vendetta";
}

// The bonus on top of the reward never wraps round to a small payment.
TEST_F(Jobs, AnOptimalKillsRewardSumSaturates) {
  W::HitMissionDesc d = Contract();
  // In 32 bits 0xFFFFFF00 + 0x200 wraps to 0x100, a payment of 256, which the check on two billion
  // below would catch.
  d.rewardCash = 0xFFFFFF00u;
  d.bonusCash = 0x200u;
  M::HitMission* hit = Place<M::HitMission>(W::HitMissionPacket(d));
  ledger->SetMoney(0);
  Send("iMsgHit_Begin");
  // The optimal completion message finishes the hit by itself, with no target joined or killed.
  Send("iMsgHit_OptimalDone");
  EXPECT_TRUE(hit->IsComplete());
  EXPECT_GT(ledger->GetMoney(), 2000000000) << "the sum saturates before it is paid";
}

// A hit that names a start weapon hands the player a gun of that packet
// when it begins: picked up into its slot, not left lying about.
TEST_F(Jobs, AHitsStartWeaponIsPickedUpIntoThePlayersInventory) {
  // The weapon's packet names its class, so the class factory has to know Gun before the hit
  // begins.
  PXD::CClassFactory::RegisterClass(M::Gun::kClassId, "Gun", &M::Gun::MakeNew, sizeof(M::Gun));
  M::ItemManager items;
  const guid128_t weapon(0x417, 0x6, 0, 1);
  W::ChunkedPacketWriter w("Gun");
  // The same id goes into the contract's initialWeapon; it is the link from the hit to this
  // packet.
  w.InstanceId(weapon);
  // An identity matrix: no rotation, placed at the origin.
  w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  const std::uint8_t pistol[4] = {27, 0, 0, 0};  // the plain pistol: the pistols' slot
  w.Section("Item").Bytes(3, pistol, 4);
  // The simulation manager keeps the packet until the world goes.
  static const std::vector<std::uint8_t> bytes = w.Finish();
  static PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
  // Handed over before the begin message, which is when the hit looks for its weapon.
  sim->AddPacketToSpawnAttrs(packet, 5);
  W::HitMissionDesc d = Contract();
  d.initialWeapon = weapon;
  Place<M::HitMission>(W::HitMissionPacket(d));
  // The slot starts empty, so the gun found there afterwards came from the hit.
  ASSERT_EQ(player->GetInventoryManager().GetItemInSlot(1), nullptr);
  Send("iMsgHit_Begin");
  M::Item* gun = player->GetInventoryManager().GetItemInSlot(1);
  ASSERT_NE(gun, nullptr);
  EXPECT_EQ(gun->GetOwner(), player);
  EXPECT_EQ(gun->m_ListItemFlags & M::Item::kListForceIntoInventory, 0u) << "the forcing mark cleared again";
  // The gun is not in the fixture's jobs list, so it is deleted here, while the local item manager
  // and the player still exist.
  PXD::CEventHandler::Delete(gun);
}

}  // namespace
