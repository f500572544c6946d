// The player's crew lists: hiring into the first free slot, removing,
// suspending and restoring the whole crew with the crew messages, deleting
// it, and who the primary crew member is.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "modules/npc/npc.h"
#include "player_test_support.h"

namespace playertest {
namespace {

using TULM::Modules::CombatNPC;

class Crew : public PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
  }
  void TearDown() override {
    npcs.clear();
    PlayerWorld::TearDown();
  }
  CombatNPC* Member() {
    npcs.push_back(std::make_unique<CombatNPC>(Bind(W::ChunkedPacketWriter("CombatNPC").Finish())));
    return npcs.back().get();
  }
  // Sends one of the player's crew messages by name, as a level would.
  static void Send(const char* name) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    PXD::SendMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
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
  player->SetHiredCrew(five[0]);
  EXPECT_EQ(4, player->m_numHiredCrew);
}

TEST_F(Crew, RemovingSomeoneNotInTheListAnswersFalse) {
  CombatNPC* outsider = Member();
  EXPECT_FALSE(player->RemoveHiredCrew(outsider));
  EXPECT_FALSE(player->RemoveHiredCrew(nullptr));
  EXPECT_FALSE(player->RemoveSuspendedCrew(outsider));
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
  npcs.erase(npcs.begin());  // a is gone
  CombatNPC* c = Member();
  c->HireCrew(false, false);
  EXPECT_EQ(0, Slot(c));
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
  EXPECT_FALSE(a->IsActive());  // deletion is deferred
  EXPECT_FALSE(b->IsActive());
}

TEST_F(Crew, ThePrimaryMemberIsTheFirstHiredOneOutsideTheResponseTeam) {
  CombatNPC* team = Member();
  CombatNPC* hired = Member();
  team->m_combatNPCFlags |= CombatNPC::kFlagResponseTeamCrew;
  team->HireCrew(false, false);
  hired->HireCrew(false, false);
  EXPECT_TRUE(player->TestPlayerFlag(PF::HasPrimaryCrew)) << "the hire outside the team sets the flag";
  EXPECT_EQ(hired, player->GetPrimaryHiredCrew());
  hired->DismissCrew();
  EXPECT_EQ(nullptr, player->GetPrimaryHiredCrew());
  EXPECT_EQ(1, player->m_numHiredCrew);
}

}  // namespace
}  // namespace playertest
