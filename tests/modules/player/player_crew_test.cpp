// The player's crew lists: hiring into the first free slot, removing,
// suspending and restoring the whole crew with the crew messages, deleting
// it, and who the primary crew member is; the response team's charge,
// price, summon, spawn and dismissal, and placing a crew member near the
// player.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "../../framework/core/message_test_support.h"
#include "framework/core/attribute_packet_format.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/player/player_state_machines.h"
#include "modules/scoring/money_ledger.h"
#include "modules/traffic/entity_list.h"
#include "player_test_support.h"

namespace playertest {
namespace {

using TULM::Common::guid128_t;
using TULM::Modules::CombatNPC;

// Members are hired without naming a player, and the tests then read the result from `player`'s
// slots. The fixture owns the NPCs through `npcs`, while the slots merely refer to them, so a test
// can delete a hired NPC and watch its slot read as null.
class Crew : public PlayerWorld {
 protected:
  // A fatal assertion in the base set-up returns from that function alone, so the failure is
  // tested here before the player is made.
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
  }
  // The NPCs go while the world still stands. Left to the fixture's destructor, they would be
  // destroyed after PlayerWorld::TearDown.
  void TearDown() override {
    npcs.clear();
    PlayerWorld::TearDown();
  }
  // Builds an NPC from a packet with no attributes. The returned pointer survives further calls,
  // because growing the vector moves the unique_ptrs and not the NPCs; it dangles once its entry
  // is erased.
  CombatNPC* Member() {
    npcs.push_back(std::make_unique<CombatNPC>(Bind(W::ChunkedPacketWriter("CombatNPC").Finish())));
    return npcs.back().get();
  }
  // Sends one of the player's crew messages by name, as a level would.
  static void Send(const char* name) {
    // The id is registered for the length of the send, and matches the player's own by name.
    // Callers read the effects as soon as this returns.
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    PXD::SendMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
  // Gives the index of the first slot that holds `npc`, or -1. A null `npc` would match the first
  // empty slot, so pass a real member.
  int Slot(const CombatNPC* npc) const {
    for (int i = 0; i < Player::kMaxCrew; ++i)
      if (player->GetHiredCrew()[i].Get() == npc) return i;
    return -1;
  }

  Player* player = nullptr;
  std::vector<std::unique_ptr<CombatNPC>> npcs;
};

TEST_F(Crew, AHireTakesTheFirstFreeSlotAndASixthIsRefused) {
  std::vector<CombatNPC*> five;
  for (int i = 0; i < 5; ++i) {
    five.push_back(Member());
    five.back()->HireCrew(false, false);
  }
  EXPECT_EQ(5, player->m_numHiredCrew);
  // Empties slot 2 in the middle of a full list. The next hire must land there, which tells a
  // search for the first hole from an append at the end.
  EXPECT_TRUE(player->RemoveHiredCrew(five[2]));
  EXPECT_EQ(4, player->m_numHiredCrew);
  CombatNPC* next = Member();
  next->HireCrew(false, false);
  EXPECT_EQ(2, Slot(next));
  EXPECT_EQ(5, player->m_numHiredCrew);
  CombatNPC* sixth = Member();
  sixth->HireCrew(false, false);
  EXPECT_EQ(-1, Slot(sixth));
  EXPECT_EQ(5, player->m_numHiredCrew);
  // Hiring one already in the list does not take a second slot.
  EXPECT_TRUE(player->RemoveHiredCrew(next));
  // Slot 2 is free again at this point, so a hire that did not look for duplicates would put
  // five[0] there and raise the count to 5.
  player->SetHiredCrew(five[0]);
  EXPECT_EQ(4, player->m_numHiredCrew);
}

TEST_F(Crew, RemovingSomeoneNotInTheListAnswersFalse) {
  CombatNPC* outsider = Member();
  EXPECT_FALSE(player->RemoveHiredCrew(outsider));
  // The slots are all empty here and read as null, so a plain comparison would wrongly find
  // nullptr in slot 0.
  EXPECT_FALSE(player->RemoveHiredCrew(nullptr));
  EXPECT_FALSE(player->RemoveSuspendedCrew(outsider));
  // Repeats the search with one slot occupied, so that the refusal does not rest on an empty list.
  Member()->HireCrew(false, false);
  EXPECT_FALSE(player->RemoveHiredCrew(outsider));
  EXPECT_EQ(1, player->m_numHiredCrew);
}

// A member deleted while hired leaves an empty slot: the count follows the
// slots, and the slot takes the next hire.
TEST_F(Crew, ADeletedMemberFreesItsSlot) {
  CombatNPC* a = Member();
  CombatNPC* b = Member();
  a->HireCrew(false, false);
  b->HireCrew(false, false);
  // Destroys the NPC without dismissing it; `a` dangles from here on. Slot 0 now reads as null
  // although nobody called RemoveHiredCrew.
  npcs.erase(npcs.begin());  // a is gone
  CombatNPC* c = Member();
  c->HireCrew(false, false);
  EXPECT_EQ(0, Slot(c));
  // The members b and c. A count that was only raised on hiring would say 3 after three hires.
  EXPECT_EQ(2, player->m_numHiredCrew);
  EXPECT_FALSE(player->IsAHiredCrewMember(nullptr));
  EXPECT_TRUE(player->IsAHiredCrewMember(b));
}

TEST_F(Crew, DisablingSuspendsTheCrewAndEnablingBringsItBack) {
  CombatNPC* a = Member();
  CombatNPC* b = Member();
  a->HireCrew(false, false);
  b->HireCrew(false, false);
  Send("iMsgDisableCrew");
  EXPECT_FALSE(player->TestPlayerFlag(PF::CrewEnabled));
  EXPECT_EQ(0, player->m_numHiredCrew);
  EXPECT_EQ(2, player->m_numSuspendedCrew);
  // Suspension also changes the member's own state, not just the list he is in, and restoring has
  // to set both back.
  EXPECT_FALSE(a->IsHiredCrew());
  EXPECT_FALSE(player->IsAHiredCrewMember(a));
  EXPECT_EQ(a, player->GetPrimarySuspendedHiredCrew());
  Send("iMsgEnableCrew");
  EXPECT_TRUE(player->TestPlayerFlag(PF::CrewEnabled));
  EXPECT_EQ(2, player->m_numHiredCrew);
  EXPECT_EQ(0, player->m_numSuspendedCrew);
  EXPECT_EQ(nullptr, player->GetPrimarySuspendedHiredCrew());
  EXPECT_TRUE(a->IsHiredCrew());
  EXPECT_TRUE(player->IsAHiredCrewMember(b));
  // The counter covers the hire, the suspension and the return together, so the hire with these
  // arguments adds nothing and the return adds one.
  EXPECT_EQ(1, a->m_crewTeleports);
  EXPECT_EQ(1, b->m_crewTeleports);
}

TEST_F(Crew, DespawningDeletesTheHiredCrew) {
  CombatNPC* a = Member();
  CombatNPC* b = Member();
  a->HireCrew(false, false);
  b->HireCrew(false, false);
  Send("iMsgDespawnCrew");
  EXPECT_EQ(0, player->m_numHiredCrew);
  // The objects still exist after the message, which is why the test may read them through its
  // pointers.
  EXPECT_FALSE(a->IsActive());  // deletion is deferred
  EXPECT_FALSE(b->IsActive());
}

TEST_F(Crew, ThePrimaryMemberIsTheFirstHiredOneOutsideTheResponseTeam) {
  CombatNPC* team = Member();
  CombatNPC* hired = Member();
  // The flag is set before the hire, so he already counts as one of the team when HireCrew runs.
  // He takes the earlier slot and must still be passed over as primary.
  team->m_combatNPCFlags |= CombatNPC::kFlagResponseTeamCrew;
  team->HireCrew(false, false);
  hired->HireCrew(false, false);
  EXPECT_TRUE(player->TestPlayerFlag(PF::HasPrimaryCrew)) << "the hire outside the team sets the flag";
  EXPECT_EQ(hired, player->GetPrimaryHiredCrew());
  hired->DismissCrew();
  // The team's member is still hired, but he does not move up to primary: the answer is null while
  // the count is 1.
  EXPECT_EQ(nullptr, player->GetPrimaryHiredCrew());
  EXPECT_EQ(1, player->m_numHiredCrew);
}

// The response team: a player of some rank with money, a charge threshold
// and a default price, and a spawn list under an id the simulation finds.
class ResponseTeam : public Crew {
 protected:
  // Sets the numbers that the tests below reckon with: the charge grows by 0.5 a second to a
  // threshold of 1, so it is full after 2 seconds, and the default price is 100. Property 1 is the
  // rank that the charge and the price look at.
  void SetUp() override {
    Crew::SetUp();
    if (HasFatalFailure()) return;
    sim = std::make_unique<TULM::Framework::SimManager>(1024, 1024, &alloc, 64, 64);
    ledger = std::make_unique<TULM::Modules::MoneyLedger>(0u);
    player->m_properties[1] = 1;
    player->m_ResponseTeamCrewThresholdTimer = 1.0f;
    player->m_ResponseTeamCrewThresholdPrice = 100.0f;
    player->m_playerSettings.m_backupChargeTuner = 0.5f;
    listener = std::make_unique<msgtest::RecordingHandler>("listener", &log);
    for (const char* name : {"iMsgHitSquadHired", "iMsgHitSquadDismissed"}) {
      // The ids live in a deque because emplace_back leaves its earlier elements in place; a
      // vector could move an id that is already registered and linked. Their order here gives the
      // indices that Heard takes.
      messages.emplace_back();
      PXD::CEventHandler::RegisterMsg(messages.back(), name);
      listener->Link(messages.back());
    }
  }
  // The listener goes before the ids it is linked to are unregistered, and the spawn lists and
  // NPCs go before the simulation manager. Crew::TearDown then finds `npcs` already empty.
  void TearDown() override {
    listener.reset();
    for (PXD::CEventId& id : messages) PXD::CEventHandler::UnRegisterMsg(id);
    messages.clear();
    lists.clear();
    ledger.reset();
    npcs.clear();
    sim.reset();
    Crew::TearDown();
  }
  // Frames of the team's charge, of `dt` seconds each.
  void Charge(int frames, float dt = 0.25f) {
    // With the fixture's tuner a default frame adds 0.25 x 0.5 = 0.125 to the charge.
    for (int i = 0; i < frames; ++i) player->UpdateResponseTeamCrew(0, dt);
  }
  CombatNPC* TeamMember() {
    CombatNPC* npc = Member();
    // This marks and hires the member but leaves the player's ResponseCrewHired flag alone; tests
    // that need a hired team set it themselves.
    npc->m_combatNPCFlags |= CombatNPC::kFlagResponseTeamCrew;
    npc->HireCrew(false, false);
    return npc;
  }
  // A spawn list of n templates under `id`.
  void SpawnList(const guid128_t& id, int n) {
    W::ChunkedPacketWriter w("NPCList");
    w.InstanceId(id);
    w.Section("NPCList");
    // Template i gets an id ending in 1 + i, so a list of four runs from 1 to 4 and a test can
    // tell which entry was requested.
    for (int i = 0; i < n; ++i) w.Guid(static_cast<std::uint32_t>(i), guid128_t(0x7E0, 0, 0, 1 + static_cast<std::uint32_t>(i)));
    // The bytes and the packet bound to them are kept for the rest of the test, since the list is
    // built from them.
    kept.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    (*kept.back())[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
    bound.push_back(std::make_unique<PXD::CAttributePacket>());
    ASSERT_TRUE(bound.back()->Bind(kept.back()->data(), kept.back()->size()));
    lists.push_back(std::make_unique<TULM::Modules::NPCList>(*bound.back()));
    lists.back()->HandleAttributes(*bound.back());
  }
  // Spawn requests made by a summon that spawns at once.
  int Spawned() {
    // The counter is static and keeps running, so the difference is taken to leave out requests
    // made earlier.
    const int before = TULM::Modules::NPCManager::s_numCreateRequests;
    player->SpawnResponseTeamNPCs();
    return TULM::Modules::NPCManager::s_numCreateRequests - before;
  }
  // How often the team's message (0 hired, 1 dismissed) was heard.
  int Heard(std::size_t which) {
    // Counts over the whole log, which is not cleared during a test, so the result is the total
    // since SetUp.
    int n = 0;
    for (const msgtest::Call& c : log) n += c.msg == messages[which].pEventId ? 1 : 0;
    return n;
  }

  std::unique_ptr<TULM::Framework::SimManager> sim;
  std::unique_ptr<TULM::Modules::MoneyLedger> ledger;
  std::deque<PXD::CEventId> messages;
  std::vector<msgtest::Call> log;
  std::unique_ptr<msgtest::RecordingHandler> listener;
  // Members are destroyed in reverse order, so the lists go before the packets, and the packets
  // before these bytes. Keep the three declarations in this order.
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> kept;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound;
  std::vector<std::unique_ptr<TULM::Modules::NPCList>> lists;
};

TEST_F(ResponseTeam, TheChargeRisesToTheThresholdAndIsReadyOnlyWhenAffordable) {
  Charge(7);  // 7 x 0.25 x 0.5 = 0.875
  EXPECT_FLOAT_EQ(0.875f, player->m_responseCrewTimer);
  // Two more frames would make 0.875 + 0.25 = 1.125, past the threshold.
  Charge(2);
  EXPECT_FLOAT_EQ(1.0f, player->m_responseCrewTimer) << "clamped at the threshold";
  EXPECT_FALSE(player->TestPlayerFlag(PF::ResponseCrewReady)) << "no money for the price";
  EXPECT_FALSE(player->CanSummonResponseTeamCrew());
  EXPECT_FALSE(player->TestPlayerFlag(PF::ResponseCrewSummonable));
  // Exactly the price, so having just enough counts as affordable. The ready flag follows with the
  // next frame's update.
  ledger->AddMoney(100);
  Charge(1);
  EXPECT_TRUE(player->TestPlayerFlag(PF::ResponseCrewReady));
  EXPECT_TRUE(player->CanSummonResponseTeamCrew());
  EXPECT_TRUE(player->TestPlayerFlag(PF::ResponseCrewSummonable));
  EXPECT_FLOAT_EQ(1.0f, player->m_responseCrewTimer);
  // The charge and the money are unchanged, so the refusal comes from this flag alone.
  player->ClearPlayerFlag(PF::CrewEnabled);
  EXPECT_FALSE(player->CanSummonResponseTeamCrew()) << "crew disabled";
}

TEST_F(ResponseTeam, NoChargeAtRankZeroOrWhileTheTeamIsHired) {
  player->m_properties[1] = 0;
  Charge(4);
  EXPECT_EQ(0.0f, player->m_responseCrewTimer);
  player->m_properties[1] = 2;
  player->SetPlayerFlag(PF::ResponseCrewHired);
  // The flag alone would not do: an update that finds no team member in the slots clears it, as
  // the test of the last member shows.
  TeamMember();
  Charge(4);
  EXPECT_EQ(0.0f, player->m_responseCrewTimer);
  // 4 x 0.25 = 1 second; the hire's time is not scaled by the charge tuner.
  EXPECT_FLOAT_EQ(1.0f, player->m_fResponseCrewHireTimeTotal) << "the hire's time runs instead";
}

TEST_F(ResponseTeam, ASummonPaysTheRanksPriceAndStartsTheHire) {
  ledger->AddMoney(500);
  // Rank 1 costs 150.5, cut to 150, and 500 - 150 = 350. Rank 0's row would leave 420 and the
  // default price 400.
  LoadScores("table 0xF1039CE2\n  0 80\n  1 150.5\nend\n");  // the crew's price by rank
  player->m_responseCrewTimer = 1.0f;
  player->SetPlayerFlag(PF::ResponseCrewReady);
  player->SetPlayerFlag(PF::ResponseCrewSummonRequested);
  player->SummonResponseTeamCrew(false);
  EXPECT_EQ(350, ledger->GetMoney()) << "rank 1's price, truncated";
  EXPECT_EQ(0.0f, player->m_responseCrewTimer);
  EXPECT_FALSE(player->TestPlayerFlag(PF::ResponseCrewReady));
  EXPECT_FALSE(player->TestPlayerFlag(PF::ResponseCrewSummonRequested));
  EXPECT_TRUE(player->TestPlayerFlag(PF::ResponseCrewHired));
  EXPECT_EQ(1, Heard(0));
}

TEST_F(ResponseTeam, ASummonSpawnsTheMembersStillMissingFromTheList) {
  const guid128_t listId(0x7E1, 0, 0, 1);
  SpawnList(listId, 4);
  player->m_ResponseTeamNPCListGUID = listId;
  EXPECT_EQ(4, Spawned());
  EXPECT_EQ(player, TULM::Modules::NPCManager::s_lastCreateRequest.requester);
  EXPECT_EQ(TULM::Modules::kPriorityHigh, TULM::Modules::NPCManager::s_lastCreateRequest.priority);
  for (int i = 0; i < 3; ++i) TeamMember();
  EXPECT_EQ(1, Spawned()) << "4 - 3";
  // The request starts from the top of the list, whoever is already hired: the number hired
  // decides how many are asked for, not which templates.
  EXPECT_EQ(guid128_t(0x7E0, 0, 0, 1), TULM::Modules::NPCManager::s_lastCreateRequest.id);
  // An empty list or an unknown id spawns nobody.
  const guid128_t emptyId(0x7E1, 0, 0, 2);
  SpawnList(emptyId, 0);
  player->m_ResponseTeamNPCListGUID = emptyId;
  EXPECT_EQ(0, Spawned());
  player->m_ResponseTeamNPCListGUID = guid128_t(0x7E1, 0, 0, 99);
  EXPECT_EQ(0, Spawned());
}

TEST_F(ResponseTeam, WhenTheLastMemberGoesTheCountKeepsTheOtherCrew) {
  CombatNPC* hired = Member();
  hired->HireCrew(false, false);
  CombatNPC* a = TeamMember();
  CombatNPC* b = TeamMember();
  // Set by hand because these members did not come from a summon. The next update uses it to
  // notice that the team has gone.
  player->SetPlayerFlag(PF::ResponseCrewHired);
  EXPECT_EQ(3, player->m_numHiredCrew);
  player->DismissResponseTeamCrew();
  EXPECT_FALSE(a->IsHiredCrew());
  EXPECT_FALSE(b->IsHiredCrew());
  EXPECT_TRUE(hired->IsHiredCrew()) << "only the team is dismissed";
  EXPECT_EQ(1, Heard(1));
  Charge(1);
  EXPECT_FALSE(player->TestPlayerFlag(PF::ResponseCrewHired));
  // The ordinary hire remains, so ending the team's hire must recount the slots and not reset the
  // number to zero.
  EXPECT_EQ(1, player->m_numHiredCrew) << "the slots still occupied";
  int occupied = 0;
  for (const auto& slot : player->GetHiredCrew()) occupied += slot.Get() != nullptr ? 1 : 0;
  EXPECT_EQ(occupied, player->m_numHiredCrew);
}

TEST_F(ResponseTeam, ASpawnedMemberIsHiredAndOneForADeadPlayerIsDeleted) {
  CombatNPC* npc = Member();
  // The message carries the new NPC as its data and goes straight to the player, standing in for
  // the manager's answer to a spawn request.
  TULM::Framework::BasePtrMsgData data(npc);
  PXD::CEventHandler::SendMsgToEventHandler(TULM::Modules::NPCManager::iMsgManagedEntityCreated(), player, &data);
  EXPECT_TRUE(npc->IsHiredCrew());
  EXPECT_EQ(0, Slot(npc));
  // Missing data changes nothing.
  PXD::CEventHandler::SendMsgToEventHandler(TULM::Modules::NPCManager::iMsgManagedEntityCreated(), player, nullptr);
  EXPECT_EQ(1, player->m_numHiredCrew);
  CombatNPC* late = Member();
  // The player dies between the request and the arrival, so the late member must be neither hired
  // nor left active.
  player->SetHealth(0.0f);
  TULM::Framework::BasePtrMsgData lateData(late);
  PXD::CEventHandler::SendMsgToEventHandler(TULM::Modules::NPCManager::iMsgManagedEntityCreated(), player, &lateData);
  EXPECT_FALSE(late->IsHiredCrew());
  EXPECT_FALSE(late->IsActive()) << "deleted after the tick";
}

// The lower body's summon state is entered only with the request flag and a
// team that can be summoned; its exit summons at once, paying the price.
TEST_F(ResponseTeam, TheLowerBodySummonsOnlyWhenAskedAndAble) {
  Frame(*player);
  auto* lower = static_cast<TULM::Modules::PlayerLowerBodySM*>(
      player->m_smTree.FindStateMachine(TULM::Modules::PlayerLowerBodySM::kStateMachineID));
  ASSERT_NE(lower, nullptr);
  // The ids of the transition test and of the exit message, passed straight to the machine so that
  // both can be tried without walking through its states.
  constexpr std::uint32_t kTestSummonCrew = 44, kMsgSummonCrew = 61;
  player->m_responseCrewTimer = 1.0f;
  player->SetPlayerFlag(PF::ResponseCrewReady);
  struct Case {
    const char* name;
    bool asked;
    int money;
    bool summons;
  };
  // The price is 100, so the rows stand on both sides of it: 100 is enough and 99 is one short.
  const Case cases[] = {{"asked, affordable", true, 100, true},
                        {"not asked", false, 100, false},
                        {"asked, too poor", true, 99, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player->SetPlayerFlag(PF::ResponseCrewSummonRequested, c.asked);
    ledger->SetMoney(c.money);
    EXPECT_EQ(c.summons, lower->CheckTransition(0, kStepSeconds, kTestSummonCrew, nullptr));
  }
  const guid128_t listId(0x7E1, 0, 0, 4);
  SpawnList(listId, 2);
  player->m_ResponseTeamNPCListGUID = listId;
  // The last case left the request flag set but only 99 in the ledger, so the money is restored
  // before the summon.
  ledger->SetMoney(100);
  const int before = TULM::Modules::NPCManager::s_numCreateRequests;
  lower->HandleStateMessage(0, kStepSeconds, 0, kMsgSummonCrew, nullptr);
  EXPECT_EQ(2, TULM::Modules::NPCManager::s_numCreateRequests - before);
  // This test loads no price table, so the default price of 100 is paid and takes everything.
  EXPECT_EQ(0, ledger->GetMoney());
  EXPECT_TRUE(player->TestPlayerFlag(PF::ResponseCrewHired));
  EXPECT_FALSE(player->TestPlayerFlag(PF::ResponseCrewSummonRequested));
}

TEST_F(Crew, ACatchingUpMemberGoesToTheFreePlaceNearestToHim) {
  CombatNPC* npc = Member();
  npc->SetPosition(ZwV3d{30.0f, 0.0f, 2.0f});
  // Set by hand so that the last check can show that a successful teleport clears this bit.
  npc->m_characterFlags.mFlags |= 1u << 24;
  // Without a camera every place is in view: none passes the camera check.
  EXPECT_FALSE(player->TeleportCrewNearPlayer(true, npc));
  EXPECT_FLOAT_EQ(30.0f, npc->GetPosition().x) << "stays where he is";
  EXPECT_FALSE(player->TeleportCrewNearPlayer(false, nullptr));
  // With false as the first argument the camera check is skipped, so a place can be found without
  // a camera.
  ASSERT_TRUE(player->TeleportCrewNearPlayer(false, npc));
  const ZwV3d at = npc->GetPosition();
  // The player stands at the origin, so the length of x and z is the distance from him; height is
  // left out.
  EXPECT_NEAR(player->m_fCrewTeleportDistFromPlayer, std::sqrt(at.x * at.x + at.z * at.z), 1e-4f);
  // The member came from x = 30. A place on the far side of the player would have a negative x.
  EXPECT_GT(at.x, 7.0f) << "the place on his side of the player";
  EXPECT_EQ(0u, npc->m_characterFlags.mFlags & (1u << 24));
}

}  // namespace
}  // namespace playertest
