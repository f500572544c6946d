// The NPC's side of the player's holds: the grab table's shape and bounds,
// a machine with no pair ending at once, a crawling NPC grabbed at the
// first state ending up kneeling, no table animation on a switch between
// hold kinds, the grab undone on both characters and reported once however
// the machine ends, the emotional animation after a hold, and death by fire
// at the end of a burning move.
#include "modules/npc/state_machines/npc_grapple_state_machine.h"

#include <gtest/gtest.h>

#include <memory>

#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "moving_machines_support.h"

namespace {

using TULM::Modules::NPC;
using TULM::Modules::Player;
using G = TULM::Modules::NPCGrappleStateMachine;
namespace W = quillmoor::writers;

constexpr int kBehaviorInPaired = 4;

class NPCGrappleWorld : public movetest::MovingMachines {
 protected:
  void SetUp() override {
    MovingMachines::SetUp();
    if (HasFatalFailure()) return;
    player = MakePlayer({0.0f, 0.0f, 1.0f}, [](W::ChunkedPacketWriter&) {});
    ASSERT_NE(player, nullptr);
    npc = MakeNPC({0.0f, 0.0f, 0.0f});
    npc->SetHealth(100.0f);
  }
  void TearDown() override {
    for (SafePtr<NPC>& n : npcs)
      if (n.Get() != nullptr) n->m_smTree.Clear();
    if (player != nullptr) Destroy(player);
    player = nullptr;
    MovingMachines::TearDown();
  }
  // The player holds the NPC at its state `state`.
  void Hold(int state) {
    npc->m_pPairedInfo.m_InPairedAnim = 1;
    npc->m_pPairedInfo.m_Type = 2;
    npc->m_pPairedInfo.m_MasterState = state;
    npc->m_pPairedInfo.m_pPairedAnimEntity = player;
  }

  Player* player = nullptr;
  NPC* npc = nullptr;
};

TEST(NPCGrappleTable, KeepsItsShapeAndGivesNothingOutsideIt) {
  struct Case {
    int posture, state, type;
    std::uint32_t anim;
  };
  const Case cases[] = {{0, 0, 0, 0xFC922916}, {0, 0, 1, 0x8B863453}, {0, 1, 0, 0x6E8FC816}, {0, 1, 1, 0x2FFE27D3},
                        {0, 2, 0, 0x06211765}, {0, 2, 1, 0xCEC30BA2}, {2, 0, 0, 0},          {4, 0, 0, 0},
                        {-1, 0, 0, 0},         {0, 92, 0, 0},         {0, -1, 0, 0},         {0, 0, 2, 0},
                        {0, 0, -1, 0},         {1, 74, 0, 0},         {0, 90, 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(G::GrabStateAnim(c.posture, c.state, c.type), c.anim) << c.posture << c.state;
  EXPECT_NE(G::GrabStateAnim(0, 89, 1), 0u);
  EXPECT_NE(G::GrabStateAnim(1, 73, 0), 0u);
  int set = 0;
  for (const auto& posture : G::GrabStateArray)
    for (const auto& state : posture)
      for (std::uint32_t anim : state) set += anim != 0 ? 1 : 0;
  EXPECT_EQ(set, 328);
}

TEST_F(NPCGrappleWorld, WithNoPairAndNoConversationItEndsAtOnce) {
  // Its first update leaves the start for the inactive state, which ends
  // once it has been in it for an update.
  ASSERT_NE(Run<G>(npc, G::kTableName), nullptr);
  Step(npc);
  Step(npc);
  EXPECT_FALSE(Running(npc));
}

TEST_F(NPCGrappleWorld, ACrawlingNPCGrabbedAtTheFirstStateEndsUpKneeling) {
  for (std::int8_t posture : {2, 3, 4}) {
    npc->m_posture = posture;
    Hold(0);
    G* g = Run<G>(npc, G::kTableName);
    ASSERT_NE(g, nullptr);
    Step(npc);
    EXPECT_EQ(npc->m_posture, 1) << int(posture);
    EXPECT_TRUE(npc->GetBehaviorFlag(kBehaviorInPaired));
    EXPECT_EQ(g->m_bWasInPaired, 1);
    npc->m_smTree.Clear();
    EXPECT_FALSE(npc->GetBehaviorFlag(kBehaviorInPaired)) << "undone as the machine goes";
    EXPECT_EQ(npc->m_pPairedInfo.m_pPairedAnimEntity.Get(), nullptr);
  }
}

TEST_F(NPCGrappleWorld, ASwitchBetweenHoldKindsTakesNoTableAnimation) {
  struct Case {
    std::uint8_t f2fNow;
    bool wasF2F;
    bool plays;
  };
  // The model has no clips, so a played animation shows as refused.
  const Case cases[] = {{0, false, true}, {1, true, true}, {1, false, false}, {0, true, false}};
  for (const Case& c : cases) {
    Hold(5);  // ending the last machine undid the pair
    G* g = Run<G>(npc, G::kTableName);
    ASSERT_NE(g, nullptr);
    g->m_bInPairedF2F = c.f2fNow;
    g->ProcessEnterPaired(c.wasF2F);
    EXPECT_EQ(g->AnimRefused(), c.plays) << int(c.f2fNow) << c.wasF2F;
    npc->m_smTree.Clear();
  }
}

// However the hold ends, the grab is undone on both characters and the grab
// stimulus reaches decision making once (each report its own entry here).
TEST_F(NPCGrappleWorld, TheGrabIsUndoneOnBothAndReportedOnceWhenThePairEndsOrTheMachineGoes) {
  namespace ND = TULM::Modules::NPCDecisionMaking;
  ND::NPCDM_DataManager data;
  W::ChunkedPacketWriter rows("NPCDM_StimulusInfo");
  rows.Section("NPCDM_StimulusInfo").Float(ND::STIMULUS__GRABBED * ND::NPCDM_StimulusInfo::kFieldsPerStimulus, 0.0f);
  const PXD::CAttributePacket& packet = Bind(rows.Finish());
  ND::NPCDM_StimulusInfo table(packet);
  table.HandleAttributes(packet);
  const auto grabReports = [&] {
    int n = 0;
    for (int i = 0; i < npc->m_decisionMaking.m_stimulusListSize; ++i)
      n += npc->m_decisionMaking.m_stimulusList[i].stimulusID == ND::STIMULUS__GRABBED ? 1 : 0;
    return n;
  };
  NPC* grabbed = MakeNPC({2.0f, 0.0f, 0.0f});
  for (bool destroyMidHold : {false, true}) {
    SCOPED_TRACE(destroyMidHold ? "destroyed mid-hold" : "the pair ends");
    npc->m_decisionMaking.m_stimulusListSize = 0;
    Hold(7);
    npc->m_pGrabInfo.m_pGrabbedSentient = grabbed;
    npc->m_pGrabInfo.m_grabType = 1;
    grabbed->m_pGrabInfo.m_pGrabbedSentient = npc;
    grabbed->m_pGrabInfo.m_grabType = 2;
    grabbed->SetBehaviorFlag(kBehaviorInPaired, true);
    G* g = Run<G>(npc, G::kTableName);
    ASSERT_NE(g, nullptr);
    Step(npc);
    ASSERT_TRUE(Running(npc));
    EXPECT_EQ(g->m_bWasInPaired, 1);
    EXPECT_EQ(grabReports(), 0) << "reported when the hold ends";
    if (destroyMidHold) {
      npc->m_smTree.Clear();
    } else {
      npc->m_pPairedInfo.m_InPairedAnim = 0;  // the pair ends
      Step(npc);
      Step(npc);
      EXPECT_FALSE(Running(npc));
    }
    EXPECT_EQ(grabReports(), 1);
    EXPECT_EQ(grabbed->m_pGrabInfo.m_grabType, 0);
    EXPECT_EQ(grabbed->m_pGrabInfo.m_pGrabbedSentient.Get(), nullptr);
    EXPECT_FALSE(grabbed->GetBehaviorFlag(kBehaviorInPaired));
    EXPECT_EQ(npc->m_pGrabInfo.m_grabType, 0);
    EXPECT_FALSE(npc->GetBehaviorFlag(kBehaviorInPaired));
  }
  npc->m_decisionMaking.m_stimulusListSize = 0;
}

// After a hold, a living standing NPC plays the emotional animation its
// dialog manager chooses; before any hold, dead or not standing, none.
TEST_F(NPCGrappleWorld, AfterAHoldALivingStandingNPCPlaysAnEmotionalAnimation) {
  struct Case {
    const char* what;
    std::uint8_t wasInPaired;
    float health;
    std::int8_t posture;
    bool plays;
  };
  // The model has no clips, so a played animation shows as refused.
  const Case cases[] = {{"after a hold", 1, 100.0f, 0, true},
                        {"no hold yet", 0, 100.0f, 0, false},
                        {"dead", 1, 0.0f, 0, false},
                        {"kneeling", 1, 100.0f, 1, false}};
  for (const Case& c : cases) {
    npc->SetHealth(c.health);
    npc->m_posture = c.posture;
    G* g = Run<G>(npc, G::kTableName);
    ASSERT_NE(g, nullptr);
    g->m_bWasInPaired = c.wasInPaired;
    EXPECT_TRUE(g->HandleStateMessage(Ctx(npc), 0.0f, 0, G::kMsgEmotionalAnim, nullptr));
    EXPECT_EQ(g->AnimRefused(), c.plays) << c.what;
    g->m_bWasInPaired = 0;
    npc->m_smTree.Clear();
  }
  npc->SetHealth(100.0f);
  npc->m_posture = 0;
}

TEST_F(NPCGrappleWorld, APartnerThatVanishedEndsTheHold) {
  NPC* partner = MakeNPC({2.0f, 0.0f, 0.0f});
  Hold(7);
  npc->m_pPairedInfo.m_pPairedAnimEntity = partner;
  ASSERT_NE(Run<G>(npc, G::kTableName), nullptr);
  Step(npc);
  ASSERT_TRUE(Running(npc));
  npcs.pop_back();
  delete partner;
  Step(npc);
  Step(npc);
  EXPECT_FALSE(Running(npc));
}

TEST_F(NPCGrappleWorld, ABurningMoveKillsTheNPCByFireOnceItsAnimationEnds) {
  Hold(7);
  npc->m_pPairedInfo.m_SlaveState = G::kOwnStateBurning;
  ASSERT_NE(Run<G>(npc, G::kTableName), nullptr);
  Step(npc);
  Step(npc);  // no clip: the move's animation counts as done
  EXPECT_TRUE(npc->IsDead());
  EXPECT_NE(npc->m_characterFlags.mFlags & 0x40u, 0u);
  EXPECT_FALSE(npc->GetBehaviorFlag(kBehaviorInPaired));
}

}  // namespace
