// The off-path flee: a civilian taking a flee node (its use and release),
// the turn to the node's facing on arrival, a cover node without flee nodes, the dive's destructible and rise, the
// cower animation cycle, the reset waits, the compromised-node line said
// once, the hand-over to the pedestrian graph, a combat flee's graph node
// and the scatter point on a free and on a blocked ray.
#include "modules/npc/state_machines/off_path_flee_state_machine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/toolkits/time/time_toolkit.h"
#include "modules/cover/cover_hint_node_manager.h"
#include "modules/cover/flee_hint_node.h"
#include "modules/destructible/destructible.h"
#include "modules/npc/state_machines/turn_seek_state_machine.h"
#include "moving_machines_support.h"

namespace {

using TULM::Modules::CoverHintNode;
using TULM::Modules::CoverHintNodeManager;
using TULM::Modules::FleeHintNode;
using TULM::Modules::FleeHintNodeManager;
using TULM::Modules::NPC;
using TULM::Modules::Player;
using O = TULM::Modules::OffPathFleeStateMachine;
namespace W = quillmoor::writers;

// The fixture owns the managers, nodes and player and lends raw pointers to the tests. A running
// machine keeps hold of the node it took, so the nodes have to outlive the machines.
class OffPathFleeWorld : public movetest::MovingMachines {
 protected:
  void SetUp() override {
    MovingMachines::SetUp();
    // An ASSERT that fails in the base SetUp returns from that function alone, so without this
    // check the set-up would go on with a half-built world.
    if (HasFatalFailure()) return;
    fleeNodes = std::make_unique<FleeHintNodeManager>(4u, &alloc);
    coverNodes = std::make_unique<CoverHintNodeManager>();
    player = MakePlayer({0.0f, 0.0f, -10.0f}, [](W::ChunkedPacketWriter&) {});
    ASSERT_NE(player, nullptr);
    npc = MakeNPC({0.0f, 0.0f, 0.0f});
    npc->m_decisionMaking.m_EOITarget.SetTarget(player);
    // A reset time of 0 reads as "no request", so the clock starts well away from 0.
    TULM::Time::g_simTimeElapsedMSec = 100000;
  }
  // The order matters. Ending a machine releases its flee or cover node, so the trees are cleared
  // while the nodes and managers still exist; the nodes go next and the managers after them.
  void TearDown() override {
    for (SafePtr<NPC>& n : npcs)
      if (n.Get() != nullptr) n->m_smTree.Clear();
    // The manager was given raw pointers, so each cover node is taken out before its owner in
    // covers is cleared.
    for (auto& c : covers) coverNodes->UnRegisterNode(c.get());
    covers.clear();
    nodes.clear();
    // The player is still null when SetUp stopped early.
    if (player != nullptr) Destroy(player);
    player = nullptr;
    coverNodes.reset();
    fleeNodes.reset();
    MovingMachines::TearDown();
  }
  // A flee node at (x, 0, z) with `action`, offered within `offered` m,
  // facing +z or, when `facingX`, +x.
  FleeHintNode* Node(float x, float z, std::uint32_t action, bool facingX = false, float offered = 10.0f) {
    W::ChunkedPacketWriter w("FleeHintNode");
    w.Section("CSystemCommands");
    // The sixteen floats are a matrix by rows: right, up, forward, position. The third row decides
    // the facing: (1, 0, 0) here, (0, 0, 1) in the other branch.
    if (facingX)
      w.Floats(1, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, x, 0.0f, z, 1});
    else
      w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0.0f, z, 1});
    w.Section("FleeHintNode");
    w.Word(0, action).Float(3, offered);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    nodes.push_back(std::make_unique<FleeHintNode>(packet));
    // The node reads its packet first and gets the post-spawn message second, so its action, range
    // and matrix are in place by then.
    nodes.back()->HandleAttributes(packet);
    PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, nodes.back().get(), nullptr);
    // The pointer stays valid when nodes grows, because the vector moves the unique_ptrs and not
    // the nodes. It dangles after nodes.clear().
    return nodes.back().get();
  }
  // Built without a packet: position and type are written straight into the node before it is
  // registered, so the manager never holds a half-filled one.
  CoverHintNode* Cover(float x, float z, CoverHintNode::CoverType type) {
    covers.push_back(std::make_unique<CoverHintNode>());
    covers.back()->m_pos = ZwV3d{x, 0.0f, z};
    covers.back()->m_eCoverType = type;
    coverNodes->RegisterNode(covers.back().get());
    return covers.back().get();
  }
  // The combat flag goes in through the callback, not on the returned pointer: the first search
  // runs during the start and must already see it. The tree owns the machine, so the pointer is
  // dead once m_smTree is cleared.
  O* Start(bool combat = false) {
    return Run<O>(npc, O::kTableName, [&](O& o) {
      if (combat) o.m_flags |= O::kFlagCombatFlee;
    });
  }

  std::unique_ptr<FleeHintNodeManager> fleeNodes;
  std::unique_ptr<CoverHintNodeManager> coverNodes;
  std::vector<std::unique_ptr<FleeHintNode>> nodes;
  std::vector<std::unique_ptr<CoverHintNode>> covers;
  Player* player = nullptr;
  NPC* npc = nullptr;
};

TEST_F(OffPathFleeWorld, TheTableIsRegisteredUnderItsIds) {
  // 12.5 m squared, for comparison with squared distances.
  EXPECT_EQ(O::COMBAT_FLEE_FROM_POINT_RANGE_SQ, 156.25f);
  auto* table = smManager->GetStateTableFromID(movetest::StateMachineManager::GetStateTableIDFromName("offPathFleeSM"));
  EXPECT_NE(table, nullptr) << "built with the pedestrian table";
  O* o = Start();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->GetStateMachineID(), 0x996586B0u);
  // The whole word is compared, so this also shows that a civilian start leaves the combat flag
  // unset.
  EXPECT_EQ(o->m_flags, O::kFlagAction) << "made with a node action pending";
}

TEST_F(OffPathFleeWorld, ACivilianWithNothingToRunToEndsAtOnce) {
  Start();
  Step(npc);
  Step(npc);
  EXPECT_FALSE(Running(npc));
}

TEST_F(OffPathFleeWorld, TakingAFleeNodeCostsAUseAndReleaseNeverWraps) {
  FleeHintNode* node = Node(0.0f, 3.0f, 1);
  // Set before Start so that the search at the start takes the first use. The count then runs 3,
  // 2, 1, 0, one use for each successful search, even when it returns the node already held.
  node->m_numAllowedUses = 3;
  O* o = Start();  // the first search runs as the machine starts
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->m_pFleeNode.Get(), node);
  EXPECT_EQ(node->m_numAllowedUses, 2);
  ASSERT_TRUE(o->FindFleeNode(false));
  EXPECT_EQ(node->m_pNPC.Get(), npc);
  EXPECT_EQ(node->m_numAllowedUses, 1);
  // Held and still available: kept, and taken again.
  ASSERT_TRUE(o->FindFleeNode(false));
  EXPECT_EQ(node->m_numAllowedUses, 0);
  EXPECT_FALSE(o->FindFleeNode(false)) << "used up";
  EXPECT_EQ(o->m_pFleeNode.Get(), nullptr) << "the failed search's answer replaces it";
  // The failed search emptied the handle, so the node is put back by hand; otherwise ending the
  // machine would have nothing to release.
  o->m_pFleeNode = node;
  npc->m_smTree.Clear();
  EXPECT_EQ(node->m_pNPC.Get(), nullptr);
  // The release frees the node's NPC but must leave the count at 0. Taking one more off could wrap
  // it to a huge number and offer the node again.
  EXPECT_EQ(node->m_numAllowedUses, 0) << "a used-up node stays used up";
  EXPECT_FALSE(node->IsAvailable(npc));
}

TEST_F(OffPathFleeWorld, AtTheFleeNodeTheNPCTurnsToTheNodesFacingNotToTheNode) {
  // The node lies straight ahead of the NPC and faces a quarter turn right.
  FleeHintNode* node = Node(0.0f, 0.3f, 1, true);
  ASSERT_NEAR(node->m_fwd.x, 1.0f, 1e-5f);
  O* o = Start();
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->m_pFleeNode.Get(), node);
  // These are positions in the machine's state table, written out as numbers, so they must be
  // changed along with the order of the states.
  constexpr std::uint32_t kTurnTowards = 3, kCower = 10;
  bool turnSeen = false;
  // The cap of 120 steps turns a machine that never reaches the cower into a failed test instead
  // of an endless loop.
  for (int i = 0; i < 120 && Running(npc) && o->GetCurrentStateIndex() != kCower; ++i) {
    Step(npc);
    if (o->GetCurrentStateIndex() != kTurnTowards || turnSeen) continue;
    turnSeen = true;
    // The cast itself checks nothing; the ID compared below confirms the child's type before its
    // target is read.
    auto* turn = static_cast<TULM::Modules::TurnSeekStateMachine*>(o->GetFirstChild());
    ASSERT_NE(turn, nullptr);
    ASSERT_EQ(turn->GetStateMachineID(), TULM::Modules::TurnSeekStateMachine::kStateMachineID);
    // The node is at (0, 0, 0.3) and faces +x, so the turn aims at (1, 0, 0.3). Aiming at the node
    // itself would give x = 0.
    EXPECT_NEAR(turn->m_targetPos.x, node->m_pos.x + 1.0f, 1e-4f);
    EXPECT_NEAR(turn->m_targetPos.z, node->m_pos.z, 1e-4f);
  }
  EXPECT_TRUE(turnSeen);
  ASSERT_EQ(o->GetCurrentStateIndex(), kCower) << "a cower node: the turn leads on to the cower";
  const ZwV3d ahead{node->m_pos.x + 1.0f, node->m_pos.y, node->m_pos.z};
  EXPECT_GT(npc->GetCosAngleToPosition(ahead), 0.99f) << "facing a metre beyond the node along its facing";
  // The NPC starts out looking along +z, where its forward x is about 0, so this fails if no turn
  // took place.
  EXPECT_GT(npc->GetMatrix()->at.x, 0.9f) << "not facing the node straight ahead";
}

TEST_F(OffPathFleeWorld, WithoutFleeNodesAFreeCoverNodeIsTakenAndAFailedSearchKeepsIt) {
  CoverHintNode* taken = Cover(1.0f, 2.0f, CoverHintNode::COVER_TYPE_CROUCH);
  O* o = Start();
  ASSERT_NE(o, nullptr);
  o->Initialize(TULM::Time::g_simTimeElapsedMSec);
  EXPECT_EQ(o->m_pFleeNode.Get(), nullptr);
  ASSERT_EQ(o->m_pCoverNode.Get(), taken);
  EXPECT_TRUE(taken->InUseBy(npc));
  // Unlike a failed flee search, which empties m_pFleeNode, a failed cover search leaves both the
  // handle and the claim on the node alone.
  EXPECT_FALSE(o->FindCoverNode()) << "nothing new";
  EXPECT_EQ(o->m_pCoverNode.Get(), taken);
  EXPECT_TRUE(taken->InUseBy(npc));
  // A flee node found later lets the cover go.
  Node(0.0f, 3.0f, 1);
  EXPECT_TRUE(o->FindNode(false));
  EXPECT_EQ(o->m_pCoverNode.Get(), nullptr);
  // If the claim stayed behind after the switch, the cover would count as taken with nobody using
  // it.
  EXPECT_FALSE(taken->InUseBy(npc));
}

TEST_F(OffPathFleeWorld, ACoverNodeIsReleasedWhenTheMachineEnds) {
  CoverHintNode* taken = Cover(1.0f, 2.0f, CoverHintNode::COVER_TYPE_LEFT_STANDING);
  O* o = Start();
  ASSERT_NE(o, nullptr);
  o->Initialize(TULM::Time::g_simTimeElapsedMSec);
  ASSERT_TRUE(taken->InUseBy(npc));
  npc->m_smTree.Clear();
  EXPECT_FALSE(taken->InUseBy(npc));
}

TEST_F(OffPathFleeWorld, ADiveDestroysTheNodesPropAndRaisesTheNPCFor749Ms) {
  FleeHintNode* node = Node(0.0f, 0.3f, 2);
  W::ChunkedPacketWriter w("Destructible");
  auto prop = std::make_unique<TULM::Modules::Destructible>(Bind(w.Finish()));
  const float health = prop->GetHealth();
  // Guards the later check: a prop that began with no health would pass "health is at most 0"
  // without any damage.
  ASSERT_GT(health, 0.0f);
  node->m_pDestructible = prop.get();
  O* o = Start();
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->m_pFleeNode.Get(), node);
  const std::uint32_t t0 = 200000;
  o->PrepareForAction(t0);
  EXPECT_EQ(o->m_actionStartTime, t0);
  EXPECT_LE(prop->GetHealth(), 0.0f) << "its whole health";
  const float y0 = npc->GetPosition().y;
  struct Case {
    std::uint32_t at;
    float rise;
  };
  // 0 and exactly 750 ms change nothing; 1 to 749 ms rise 0.02 each.
  const Case cases[] = {{0, 0.0f}, {1, 0.02f}, {749, 0.02f}, {750, 0.0f}};
  // The rise is per update, not per elapsed millisecond: the four calls lead to y0, y0 + 0.02, y0
  // + 0.04 and y0 + 0.04.
  float expected = y0;
  for (const Case& c : cases) {
    o->UpdateAction(t0 + c.at);
    expected += c.rise;
    EXPECT_NEAR(npc->GetPosition().y, expected, 1e-4f) << c.at;
    EXPECT_NE(o->m_flags & O::kFlagAction, 0u) << c.at;
  }
  o->UpdateAction(t0 + 751);
  EXPECT_EQ(o->m_flags & O::kFlagAction, 0u) << "the action ends after 750 ms";
  npc->m_smTree.Clear();
  // The prop is a local and dies with this test, while the node lives on until TearDown, so the
  // raw pointer is cut here.
  node->m_pDestructible = nullptr;
}

TEST_F(OffPathFleeWorld, ArrivalAndTheDiveAndGraphTestsFollowTheNodeAction) {
  // A node farther than 0.5 m never dives: 4 and 5 still flee on the graph.
  struct Case {
    std::uint32_t action;
    float z;
    bool dive;
    bool graph;
  };
  // Within 0.5 m, actions 2, 3 and 4 dive. The graph test ignores the distance: action 5 at 0.6 m
  // does not dive but still uses the graph. The unknown action 9 does neither.
  const Case cases[] = {{0, 0.3f, false, true}, {1, 0.3f, false, false}, {2, 0.3f, true, false},
                        {3, 0.3f, true, false}, {4, 0.3f, true, true},   {5, 0.6f, false, true},
                        {2, 0.6f, false, false}, {9, 0.3f, false, false}};
  for (const Case& c : cases) {
    O* o = Start();
    ASSERT_NE(o, nullptr);
    // Assigned by hand after the start, so the case tests this node whatever the search at the
    // start picked up.
    o->m_pFleeNode = Node(0.0f, c.z, c.action);
    EXPECT_EQ(o->CheckTransition(Ctx(npc), 0.0f, O::kTestDive, nullptr), c.dive) << c.action << " " << c.z;
    EXPECT_EQ(o->CheckTransition(Ctx(npc), 0.0f, O::kTestUseGraph, nullptr), c.graph) << c.action;
    npc->m_smTree.Clear();
  }
}

TEST_F(OffPathFleeWorld, CowerAnimationsOfCountsTwoAndOnePlayFirstFirstSecond) {
  FleeHintNode* node = Node(0.0f, 0.2f, 1);
  node->m_pAnimationString1 = static_cast<std::int32_t>(O::kAnimCrouchIdle);  // crouched
  node->m_pAnimationString2 = 0x1234;                                           // standing
  node->m_numAnimRuns1 = 2;
  node->m_numAnimRuns2 = 1;
  O* o = Start();
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->m_pFleeNode.Get(), node);
  ASSERT_TRUE(o->HandleStateMessage(Ctx(npc), 0.0f, 0, O::kMsgStartCower, nullptr));
  // The first entry is the posture right after the start message, which already plays run one of
  // the first animation. The updates then give its second run (4), the standing one (0) and the
  // first again (4).
  std::vector<int> postures{npc->m_posture};
  // The model has no clips: each counts as played at once.
  for (int i = 0; i < 3; ++i) {
    o->HandleStateMessage(Ctx(npc), 0.0f, 0, O::kMsgCowerUpdate, nullptr);
    postures.push_back(npc->m_posture);
  }
  EXPECT_EQ(postures, (std::vector<int>{4, 4, 0, 4}));
  EXPECT_EQ(o->m_numAnimLoops, 3);
  o->HandleStateMessage(Ctx(npc), 0.0f, 0, O::kMsgStopCower, nullptr);
  EXPECT_EQ(npc->m_posture, 0) << "leaving the cower stands up";
  npc->m_smTree.Clear();
}

TEST_F(OffPathFleeWorld, ResetWaitsAreOneAndAHalfThenFiveSeconds) {
  O* o = Start();
  ASSERT_NE(o, nullptr);
  // The first request waits 1500 ms and the limit is strict: 11500 is too early, 11501 is enough.
  o->m_requestedResetTime = 10000;
  EXPECT_FALSE(o->CanReset(10000)) << "not before the request";
  EXPECT_FALSE(o->CanReset(11500));
  EXPECT_TRUE(o->CanReset(11501));
  // Initialize takes up the pending request: it clears the request time and stamps the accepted
  // one. The next request, at 20000, then has to wait until 25001 instead of 21501.
  o->Initialize(11501);
  EXPECT_EQ(o->m_requestedResetTime, 0u);
  EXPECT_EQ(o->m_acceptedResetTime, 11501u);
  EXPECT_FALSE(o->CanReset(20000)) << "no request";
  o->m_requestedResetTime = 20000;
  EXPECT_FALSE(o->CanReset(25000));
  EXPECT_TRUE(o->CanReset(25001));
  npc->m_smTree.Clear();
}

TEST_F(OffPathFleeWorld, ACowererTargetedByThePlayerAsksForASearchAndSaysTheLineOnce) {
  FleeHintNode* node = Node(0.0f, 0.2f, 1);
  O* o = Start();
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->m_pFleeNode.Get(), node);
  o->HandleStateMessage(Ctx(npc), 0.0f, 0, O::kMsgStartCower, nullptr);
  player->m_EOITarget = npc;
  TULM::Time::g_simTimeElapsedMSec = 300000;
  o->HandleStateMessage(Ctx(npc), 0.0f, 0, O::kMsgCowerUpdate, nullptr);
  EXPECT_EQ(o->m_requestedResetTime, 300000u);
  EXPECT_EQ(npc->m_flags2 & 0x40u, 0u) << "the player is 10 m away";
  // Now 1 m away instead of 10 m, with the player still targeting the NPC: distance is the one
  // thing that changed between the two updates.
  player->SetPosition(ZwV3d{0.0f, 0.0f, 1.0f});
  o->HandleStateMessage(Ctx(npc), 0.0f, 0, O::kMsgCowerUpdate, nullptr);
  // The bit sits on the NPC and not on the machine, so it outlasts this flee.
  EXPECT_NE(npc->m_flags2 & 0x40u, 0u) << "once in the NPC's life";
  player->m_EOITarget = nullptr;
  npc->m_smTree.Clear();
}

TEST_F(OffPathFleeWorld, CoweringWithoutAFleeNodeSearchesAgainAfterFiveSeconds) {
  Cover(1.0f, 0.0f, CoverHintNode::COVER_TYPE_CROUCH);
  O* o = Start();
  ASSERT_NE(o, nullptr);
  o->Initialize(TULM::Time::g_simTimeElapsedMSec);
  o->HandleStateMessage(Ctx(npc), 0.0f, 0, O::kMsgStartCower, nullptr);
  EXPECT_EQ(npc->m_posture, 4) << "crouch cover";
  TULM::Time::g_simTimeElapsedMSec = 400000;
  o->HandleStateMessage(Ctx(npc), 0.0f, 0, O::kMsgCowerUpdate, nullptr);
  // The request is stamped 5000 ms ahead of the clock, and the 1500 ms reset wait comes on top:
  // 400000 + 5000 + 1500, passed at 406501.
  EXPECT_EQ(o->m_requestedResetTime, 405000u);
  EXPECT_FALSE(o->CanReset(406500));
  EXPECT_TRUE(o->CanReset(406501)) << "6.5 s after the cower began";
  npc->m_smTree.Clear();
}

TEST_F(OffPathFleeWorld, TheHandOverSetsTheNodesGraphAndAsksThePedestrianMachineToFlee) {
  FleeHintNode* node = Node(0.0f, 0.2f, 0);
  node->m_pedGraph = TULM::Common::guid128_t(1, 2, 3, 4);
  // Bit 0x10 is set beforehand so that the check under mask 0x30 proves two things: the hand-over
  // clears it and sets 0x20.
  npc->m_flags |= 0x10;
  O* o = Start();
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->m_pFleeNode.Get(), node);
  o->SetupForPedSMFlee();
  EXPECT_TRUE(npc->m_GraphID == TULM::Common::guid128_t(1, 2, 3, 4));
  EXPECT_EQ(npc->m_flags & 0x30u, 0x20u);
  npc->m_smTree.Clear();
}

TEST_F(OffPathFleeWorld, ACombatFleeTakesTheAcceptedGraphNodeNearestTheNPC) {
  // The threat at the origin; the NPC at (0, 0, 20). Nodes inside 12.5 m of
  // the threat are refused.
  npc->SetPosition(ZwV3d{0.0f, 0.0f, 20.0f});
  npc->m_EOITarget = player;
  player->SetPosition(ZwV3d{0.0f, 0.0f, 0.0f});
  W::GraphDesc desc;
  navtest::SetGuid(desc, 0xF1EE);
  // From the threat, z = 5 is too close (25 against 156.25). Of the rest, z = 14 is 6 m from the
  // NPC, z = 30 is 10 m and (10, 0, 18) about 10.2 m, so 14 wins.
  desc.nodes = {navtest::At(0, 0, 5), navtest::At(0, 0, 30), navtest::At(0, 0, 14), navtest::At(10, 0, 18)};
  navtest::Link(desc, 0, 1);
  navtest::Link(desc, 1, 2);
  navtest::Link(desc, 2, 3);
  Load(desc);
  O* o = Start(true);
  ASSERT_NE(o, nullptr);
  o->FindGraphNode();
  const ZwV3d* p = o->m_graphNodeHandle.GetPosition();
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->z, 14.0f);
  npc->m_EOITarget = nullptr;
  npc->m_smTree.Clear();
}

// A combat flee takes only flee nodes between 12.5 and 78 m from the threat
// (here the player at the origin; the NPC 5 m from him): the nearest node
// inside that shell, however near one outside it lies.
TEST_F(OffPathFleeWorld, ACombatFleeTakesOnlyFleeNodesBetweenTwelveAndAHalfAndSeventyEightMetresFromTheThreat) {
  npc->SetPosition(ZwV3d{0.0f, 0.0f, 5.0f});
  npc->m_EOITarget = player;
  player->SetPosition(ZwV3d{0.0f, 0.0f, 0.0f});
  struct Spot {
    float x, z;
  };
  struct Case {
    const char* name;
    std::vector<Spot> spots;
    int taken;  // index into spots, -1: none
  };
  const Case cases[] = {
      {"10 m from the threat", {{0.0f, 10.0f}}, -1},
      {"13 m from the threat", {{0.0f, 13.0f}}, 0},
      {"77 m from the threat", {{0.0f, 77.0f}}, 0},
      {"79 m from the threat", {{0.0f, 79.0f}}, -1},
      {"a nearer node inside 12.5 m is passed over", {{0.0f, 10.0f}, {0.0f, 40.0f}}, 1},
      {"the nearer of two in the shell", {{0.0f, 60.0f}, {0.0f, 30.0f}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The machine of the previous case may still hold a node, so it ends before the nodes are
    // destroyed.
    npc->m_smTree.Clear();
    nodes.clear();
    std::vector<FleeHintNode*> made;
    // Offered within 100 m, so the node's own range never decides: the farthest spot, at z = 79,
    // is 74 m from the NPC.
    for (const Spot& spot : c.spots) made.push_back(Node(spot.x, spot.z, 1, false, 100.0f));
    O* o = Start(true);  // the first search runs as the machine starts
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->m_pFleeNode.Get(), c.taken < 0 ? nullptr : made[static_cast<std::size_t>(c.taken)]);
  }
  npc->m_EOITarget = nullptr;
  npc->m_smTree.Clear();
}

TEST_F(OffPathFleeWorld, ScatterPointsLieOnAFreeRayOrShortOfTheWall) {
  O* o = Start(true);
  ASSERT_NE(o, nullptr);
  ZwV3d out;
  const ZwV3d from{0.0f, 0.0f, 0.0f};
  o->ScatterStartPoint(from, out, 12.5f);
  EXPECT_NEAR(std::sqrt(out.x * out.x + out.z * out.z), 12.5f, 1e-3f) << "a free ray gives its end";
  EXPECT_GE(out.z, 0.0f) << "the first try lies on positive z";
  // Walls all round at 5 m: every ray is blocked, the point stays 1.6 m
  // short of the wall.
  Box(hkVector4(0.5f, 3.0f, 8.0f), hkVector4(5.5f, 1.0f, 0.0f));
  // Each wall is 0.5 thick on either side of its centre at 5.5, which puts the inner face at 5 m.
  // The half length of 8 makes the walls overlap at the corners, leaving no gap for a ray.
  Box(hkVector4(0.5f, 3.0f, 8.0f), hkVector4(-5.5f, 1.0f, 0.0f));
  Box(hkVector4(8.0f, 3.0f, 0.5f), hkVector4(0.0f, 1.0f, 5.5f));
  Box(hkVector4(8.0f, 3.0f, 0.5f), hkVector4(0.0f, 1.0f, -5.5f));
  o->ScatterStartPoint(from, out, 12.5f);
  const float r = std::sqrt(out.x * out.x + out.z * out.z);
  // A ray straight at a wall ends at 5 - 1.6 = 3.4 m. The lower bound rules out a point that
  // simply fell back to the start.
  EXPECT_GT(r, 0.5f);
  EXPECT_LT(r, 5.0f) << "inside the walls";
  npc->m_smTree.Clear();
}

}  // namespace
