// Flee nodes: their section, availability and uses, the animation cycle,
// and both searches: the node within 1 m, away from the player and from
// the fear target, the chance of being offered, the band around a threat
// and the release of the node the NPC held.
#include "modules/cover/flee_hint_node.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/core/math_helpers.h"
#include "modules/npc/npc.h"
#include "../player/player_test_support.h"

namespace {

using namespace TULM::Modules;
namespace W = quillmoor::writers;

// Fixture that owns the manager, the flee nodes and the NPCs. A test only borrows the raw pointers
// returned by Node and Npc.
class FleeNodes : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    // The start capacity of 2 is deliberately small, so a test with three nodes also makes the
    // list grow.
    manager = std::make_unique<FleeHintNodeManager>(2u, &alloc);
    // A fixed seed makes the random choice of whether a node is offered repeat from run to run.
    PXD::RuntimeSrand(1);
  }
  void TearDown() override {
    // The nodes go first because they leave the manager's list as they are destroyed, so the
    // manager must still exist. The NPCs go last, as nodes may still refer to them.
    nodes.clear();
    EXPECT_EQ(manager->GetNumNodes(), 0u) << "nodes leave the list when they go";
    manager.reset();
    npcs.clear();
    PlayerWorld::TearDown();
  }
  template <typename More>
  FleeHintNode* Node(float x, float y, float z, More more) {
    W::ChunkedPacketWriter w("FleeHintNode");
    w.Section("CSystemCommands");
    // The matrix is an identity with the position in its last four floats.
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1});
    w.Section("FleeHintNode");
    more(w);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    nodes.push_back(std::make_unique<FleeHintNode>(packet));
    // The attributes are read before the post-spawn message is sent, so the node handles that
    // message with its section already applied.
    nodes.back()->HandleAttributes(packet);
    PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, nodes.back().get(), nullptr);
    return nodes.back().get();
  }
  FleeHintNode* Node(float x, float z) {
    return Node(x, 0.0f, z, [](W::ChunkedPacketWriter& w) { w.Float(3, 10.0f); });
  }
  NPC* Npc(const ZwV3d& at) {
    npcs.push_back(std::make_unique<NPC>(Bind(W::ChunkedPacketWriter("NPC").Finish())));
    npcs.back()->SetPosition(at);
    return npcs.back().get();
  }

  std::unique_ptr<FleeHintNodeManager> manager;
  std::vector<std::unique_ptr<NPC>> npcs;
  std::vector<std::unique_ptr<FleeHintNode>> nodes;
};

TEST_F(FleeNodes, SectionDefaultsUsesAndTheAnimationCycle) {
  FleeHintNode* plain = Node(1.0f, 0.0f, 2.0f, [](W::ChunkedPacketWriter&) {});
  EXPECT_FLOAT_EQ(plain->m_useDistanceSquared, 20.25f);
  EXPECT_FLOAT_EQ(plain->m_useProbability, 1.0f);
  EXPECT_EQ(plain->m_numAllowedUses, 1);
  EXPECT_FLOAT_EQ(plain->m_pos.z, 2.0f);
  FleeHintNode* n = Node(0.0f, 0.0f, 0.0f, [](W::ChunkedPacketWriter& w) {
    // Field 3 is a distance that is stored squared, 3 giving 9, and field 4 is a percentage, 25
    // giving 0.25. Fields 8 and 10 are the run counts of the two animations.
    w.Word(0, 7).Float(3, 3.0f).Float(4, 25.0f).Word(5, 0x102).Text(7, "hide_a").Word(8, 2).Text(9, "").Word(10, 1);
  });
  EXPECT_EQ(n->m_nodeAction, 7u);
  EXPECT_FLOAT_EQ(n->m_useDistanceSquared, 9.0f);
  EXPECT_FLOAT_EQ(n->m_useProbability, 0.25f);
  EXPECT_EQ(n->m_numAllowedUses, 2) << "the low byte";
  EXPECT_EQ(n->m_pAnimationString1, static_cast<std::int32_t>(TULM::Common::HashString_SDBM("hide_a")));
  EXPECT_EQ(n->m_pAnimationString2, 0) << "an empty name leaves it";
  n->m_pAnimationString2 = 22;
  // With two runs of the first animation and one of the second the cycle is 3 long: uses 0 and 1
  // play the first, use 2 the second, and use 3 starts over.
  const int expected[] = {n->m_pAnimationString1, n->m_pAnimationString1, 22, n->m_pAnimationString1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(n->GetAnimationName(i), expected[i]) << i;
  // With both counts zero the cycle has no length, so there is nothing to take a remainder by, and
  // the second name is returned.
  n->m_numAnimRuns1 = n->m_numAnimRuns2 = 0;
  EXPECT_EQ(n->GetAnimationName(3), 22) << "no cycle: the second";

  NPC* a = Npc({0.0f, 0.0f, 0.0f});
  NPC* b = Npc({1.0f, 0.0f, 0.0f});
  EXPECT_TRUE(n->IsAvailable(a));
  n->m_pNPC = a;
  EXPECT_TRUE(n->IsAvailable(a));
  EXPECT_FALSE(n->IsAvailable(b));
  n->m_numAllowedUses = 0;
  EXPECT_FALSE(n->IsAvailable(a)) << "no uses left, even for its holder";
  EXPECT_EQ(manager->GetNumNodes(), 2u);
}

TEST_F(FleeNodes, TheBandAroundAThreatTheChanceAndTheRelease) {
  NPC* npc = Npc({0.0f, 0.0f, 0.0f});
  const ZwV3d threat{0.0f, 0.0f, 10.0f};
  FleeHintNode* toward = Node(0.0f, 3.0f);
  FleeHintNode* away = Node(0.0f, -2.5f);
  FleeHintNode* farAway = Node(0.0f, -3.0f);
  // The node toward the threat is refused, and away at 2.5 beats farAway at 3.
  EXPECT_EQ(manager->GetNearestAvailableFleeNodeOutsideOfRangeSqred(npc, false, threat, 0.0f, 1000.0f), away);
  (void)toward;
  away->m_useProbability = 0.0f;
  EXPECT_EQ(manager->GetNearestAvailableFleeNodeOutsideOfRangeSqred(npc, false, threat, 0.0f, 1000.0f), farAway)
      << "percent 0 is never offered";
  away->m_useProbability = 1.0f;
  away->m_pNPC = npc;
  away->m_numAllowedUses = 2;
  // Passing true lets go of the node the NPC holds, which clears its holder and spends one use, 2
  // to 1. It is skipped in this same search, so the NPC is sent on to another node.
  EXPECT_EQ(manager->GetNearestAvailableFleeNodeOutsideOfRangeSqred(npc, true, threat, 0.0f, 1000.0f), farAway)
      << "the held node is let go and skipped";
  EXPECT_EQ(away->m_pNPC.Get(), nullptr);
  EXPECT_EQ(away->m_numAllowedUses, 1);
  // The nodes behind the NPC are at squared distances of 156.25 and 169 from the threat, both
  // under the minimum of 200.
  EXPECT_EQ(manager->GetNearestAvailableFleeNodeOutsideOfRangeSqred(npc, false, threat, 200.0f, 1000.0f), nullptr)
      << "outside the band";
  EXPECT_EQ(manager->GetNearestAvailableFleeNodeOutsideOfRangeSqred(nullptr, false, threat, 0.0f, 1e6f), nullptr);
  manager->UnRegisterNode(nullptr);
  manager->UnRegisterNode(toward);
  // Removing null or a node that is no longer listed changes nothing, so three nodes become two
  // and not one.
  manager->UnRegisterNode(toward);
  EXPECT_EQ(manager->GetNumNodes(), 2u) << "past its start capacity of 2, then one fewer";
}

TEST_F(FleeNodes, AwayFromThePlayerUnlessWithinAMetre) {
  const float at[3] = {0.0f, 0.0f, 10.0f};
  Player* player = MakePlayer(at, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  NPC* npc = Npc({0.0f, 0.0f, 0.0f});
  npc->m_decisionMaking.m_EOITarget.m_pentity = player;
  FleeHintNode* toward = Node(0.0f, 3.0f);
  FleeHintNode* away = Node(0.0f, -3.0f);
  // This node is nearer over the ground, 2 against 3, but 5 higher up, which makes its squared
  // distance 29 against 9.
  FleeHintNode* high = Node(0.0f, 5.0f, -2.0f, [](W::ChunkedPacketWriter& w) { w.Float(3, 10.0f); });
  (void)toward;
  (void)high;
  EXPECT_EQ(manager->GetNearestAvailableFleeNode(npc, false), away);
  // The use distance of 0.1 is far below the 0.9 to the NPC, so only the rule for nodes within 1 m
  // can let this one be chosen.
  FleeHintNode* close = Node(0.0f, 0.0f, 0.9f, [](W::ChunkedPacketWriter& w) { w.Float(3, 0.1f); });
  EXPECT_EQ(manager->GetNearestAvailableFleeNode(npc, false), close)
      << "within 1 m: toward the player and beyond its use distance";
  EXPECT_EQ(manager->GetNearestAvailableFleeNode(nullptr, false), nullptr);
}

}  // namespace
