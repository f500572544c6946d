// The cover grid: cells of positions (including NaN and huge ones), the
// search order, registering and toggling, cover tables loaded and unloaded
// (damaged ones refused), lookups by id across tables that share a stream
// word, the geometric cover test, the free-node searches and the blocking
// query.
#include "modules/cover/cover_hint_node_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "foundation/hash.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"
#include "physics/havok_manager.h"
#include "writers/cover_node_table_writer.h"
#include "../player/player_test_support.h"

namespace {

using namespace TULM::Modules;
using TULM::Common::guid128_t;
namespace W = quillmoor::writers;
using M = CoverHintNodeManager;

// The grid index is row * 32 + column, so the remainder by kGridSize drops the row and leaves the
// column, which x alone decides.
int Column(float x) { return M::GetCoverNodeIndex(x, 0.0f) % M::kGridSize; }

TEST(CoverGrid, CellsOfPositions) {
  // The expected columns fit x being cut to a whole number first and then floored into cells 8
  // wide, wrapped at 32. So -0.5 becomes 0 and stays in column 0, -1 to -8 share column 31, -9
  // falls into column 30, and 256 is cell 32, which wraps to 0.
  struct Case {
    float x;
    int column;
  } cases[] = {{-0.5f, 0}, {-1.0f, 31}, {7.9f, 0}, {8.0f, 1}, {256.0f, 0}, {255.9f, 31}, {-8.0f, 31}, {-9.0f, 30}};
  for (const Case& c : cases) EXPECT_EQ(Column(c.x), c.column) << c.x;
  EXPECT_EQ(M::GetCoverNodeIndex(9.0f, 17.0f), 2 * 32 + 1) << "row from z";
  // NaN and huge values are clamped, never converted undefined.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(M::GetCoverNodeIndex(nan, nan), 0);
  // Only the bounds are checked here, because callers need an index that is valid for the cell
  // array; which cell an infinite or huge position lands in is left open.
  for (float v : {inf, -inf, 1e30f, -1e30f}) {
    const int i = M::GetCoverNodeIndex(v, v);
    EXPECT_GE(i, 0);
    EXPECT_LT(i, M::kCells);
  }
  // A step of (-1, -1) from cell 0 goes to row 31, column 31, which is index 1023. The grid is a
  // torus, so a search near an edge reads the opposite edge instead of leaving the array.
  EXPECT_EQ(M::GetNeighbourIndex(M::GetCoverNodeIndex(0.0f, 0.0f), -1, -1), 31 * 32 + 31) << "wraps";
}

TEST(CoverGrid, SearchOrderHoldsTheTwentyNineOffsetsNearestFirst) {
  const CoverNodeIndexSequence& s = M::GetSearchOrder();
  std::set<std::pair<int, int>> seen;
  int last = -1;
  for (int i = 0; i < CoverNodeIndexSequence::kCount; ++i) {
    const int r = s.dx[i] * s.dx[i] + s.dz[i] * s.dz[i];
    EXPECT_LE(r, 9);
    EXPECT_GE(r, last);
    last = r;
    // Exactly 29 whole-number offsets have a squared length of at most 9. Being distinct and
    // within that bound therefore makes the sequence the complete disc of radius 3, with no cell
    // missed or visited twice.
    EXPECT_TRUE(seen.insert({s.dx[i], s.dz[i]}).second) << i;
  }
  // Offsets of equal length are ordered by dx and then dz, as in (-1, 0), (0, -1), (0, 1), (1, 0).
  // The order of ties matters because a search may stop at the first good enough node, so changing
  // it changes which node is picked.
  const int head[][2] = {{0, 0}, {-1, 0}, {0, -1}, {0, 1}, {1, 0}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}, {-2, 0}};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(s.dx[i], head[i][0]) << i;
    EXPECT_EQ(s.dz[i], head[i][1]) << i;
  }
  const int tail[][2] = {{-3, 0}, {0, -3}, {0, 3}, {3, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.dx[25 + i], tail[i][0]);
    EXPECT_EQ(s.dz[25 + i], tail[i][1]);
  }
}

TEST(CoverNodeGeometry, RangeConeWallAndExposePoints) {
  CoverHintNode node;
  EXPECT_FALSE(node.IsValidCoverFrom(node.m_pos, false, false, 1.0f)) << "0 is not above the minimum";
  EXPECT_TRUE(node.IsValidCoverFrom(ZwV3d{0.0f, 0.0f, 10.0f}, false, false, 1.0f));
  EXPECT_FALSE(node.IsValidCoverFrom(ZwV3d{0.0f, 0.0f, 30.0f}, false, false, 1.0f));
  EXPECT_TRUE(node.IsValidCoverFrom(ZwV3d{0.0f, 0.0f, 30.0f}, true, false, 1.0f)) << "beyond the maximum allowed";
  EXPECT_FALSE(node.IsValidCoverFrom(ZwV3d{0.0f, 0.0f, 20.0f}, false, false, 2.0f)) << "the scale meets the maximum";
  // The node faces +z, so (10, 0, 10) is 45 degrees off to the side. The next threat, 5 up over 10
  // forward, is about 27 degrees off in height, which has its own limit.
  EXPECT_FALSE(node.IsValidCoverFrom(ZwV3d{10.0f, 0.0f, 10.0f}, false, false, 1.0f)) << "45 degrees off";
  EXPECT_FALSE(node.IsValidCoverFrom(ZwV3d{0.0f, 5.0f, 10.0f}, false, false, 1.0f)) << "too high";
  // A threat 1 to the side over 10 forward is under 6 degrees off, well inside the cone, so from
  // here on only the side of the wall decides the result.
  node.m_eCoverType = CoverHintNode::COVER_TYPE_RIGHT_STANDING;
  EXPECT_TRUE(node.IsValidCoverFrom(ZwV3d{-1.0f, 0.0f, 10.0f}, false, false, 1.0f)) << "on its left";
  EXPECT_FALSE(node.IsValidCoverFrom(ZwV3d{1.0f, 0.0f, 10.0f}, false, false, 1.0f)) << "on its right";
  EXPECT_TRUE(node.IsValidCoverFrom(ZwV3d{1.0f, 0.0f, 10.0f}, false, true, 1.0f)) << "wall side ignored";

  node.m_pos = ZwV3d{4.0f, 0.0f, 4.0f};
  node.m_eCoverType = CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING;
  // With the node at x 4 the two points are 4 + 2.25 = 6.25 and 4 - 2.25 = 1.75. The node stands
  // at y 0, so the expected y values are the bare eye heights.
  node.SetExposePosition(2.25f);
  EXPECT_FLOAT_EQ(node.m_vExposePosition.x, 6.25f);
  EXPECT_FLOAT_EQ(node.m_vRightExposePosition.x, 1.75f);
  EXPECT_FLOAT_EQ(node.m_vExposePosition.y, 1.8f);
  EXPECT_FLOAT_EQ(node.m_vRightExposePosition.y, 1.8f);
  node.m_eCoverType = CoverHintNode::COVER_TYPE_CROUCH;
  // The expose points are stored by this call, so it has to be repeated after the cover type
  // changes. GetCoverHeight follows the type directly and needs no such step.
  node.SetExposePosition(2.25f);
  EXPECT_FLOAT_EQ(node.m_vExposePosition.y, 1.3f);
  EXPECT_FLOAT_EQ(node.GetCoverHeight(), 1.1f);
  node.m_eCoverType = CoverHintNode::COVER_TYPE_CROUCH_FLIPPABLE_TABLE;
  EXPECT_FLOAT_EQ(node.GetCoverHeight(), 1.8288f);
}

// Fixture that owns the manager, the table images and the rigid bodies. Nodes that a test puts on
// its own stack are not tracked here, so the test must unregister them before they go out of
// scope.
class CoverManager : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here before setup goes on.
    if (HasFatalFailure()) return;
    manager = std::make_unique<CoverHintNodeManager>();
  }
  void TearDown() override {
    for (CoverNodeTable* t : tables) manager->UnloadTable(t);
    tables.clear();
    // Tables are unloaded first, so a count other than zero means that a test left one of its own
    // nodes registered or that unloading missed some.
    EXPECT_EQ(manager->GetNumRegistered(), 0u);
    manager.reset();
    // Each body still carries the reference from its creation. It is taken out of the world first
    // and that reference dropped afterwards, all before the base class tears the world down.
    for (hkRigidBody* b : bodies) {
      if (b->getWorld() != nullptr) b->getWorld()->removeEntity(b);
      b->removeReference();
    }
    bodies.clear();
    PlayerWorld::TearDown();
  }
  CoverNodeTable* Load(const W::CoverNodeTableDesc& desc, const guid128_t& id) {
    // The image is kept in the fixture so that its bytes outlast the loaded table. When images
    // grows, the inner vectors are moved and keep their buffers, so pointers handed out for
    // earlier tables stay valid.
    images.push_back(W::WriteCoverNodeTable(desc));
    CoverNodeTable* t = manager->LoadTable(images.back().data(), images.back().size(), id);
    if (t != nullptr) tables.push_back(t);
    return t;
  }
  // The default status 0x0A differs from the 0x02 used for an inactive node by the bit 0x08, which
  // is the active bit.
  static W::CoverNodeDesc Node(const guid128_t& id, float x, float z, std::uint8_t status = 0x0A) {
    W::CoverNodeDesc n;
    n.guid = id;
    n.pos[0] = x;
    n.pos[2] = z;
    n.status = status;
    return n;
  }
  std::unique_ptr<NPC> MakeNpc(ZwV3d at) {
    auto n = std::make_unique<NPC>(Bind(W::ChunkedPacketWriter("NPC").Finish()));
    n->SetPosition(at);
    return n;
  }
  // Adds a fixed box to the world; half holds half extents, so 0.2 gives a box 0.4 wide.
  void Box(const ZwV3d& at, const ZwV3d& half, unsigned layer) {
    auto* shape = new hkBoxShape(hkVector4(half.x, half.y, half.z, 0.0f));
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position = hkVector4(at.x, at.y, at.z, 0.0f);
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_collisionFilterInfo = TULM::Havok::CalcFilterInfo(layer, 0, 0);
    auto* body = new hkRigidBody(info);
    // The body holds its own reference to the shape, so the one from creation is dropped here and
    // the shape goes away with the body.
    shape->removeReference();
    world->addEntity(body);
    bodies.push_back(body);
  }

  std::unique_ptr<CoverHintNodeManager> manager;
  std::vector<std::vector<std::uint8_t>> images;
  std::vector<CoverNodeTable*> tables;
  std::vector<hkRigidBody*> bodies;
};

TEST_F(CoverManager, RegisteringTwiceOrUnregisteringAFreeNodeChangesNothing) {
  CoverHintNode a, b;
  a.m_pos = ZwV3d{1.0f, 0.0f, 1.0f};
  b.m_pos = ZwV3d{2.0f, 0.0f, 2.0f};
  // The count is unsigned, so unregistering a node that was never registered must not lower it, or
  // it would wrap to a huge number.
  manager->UnRegisterNode(&a);
  EXPECT_EQ(manager->GetNumRegistered(), 0u);
  manager->RegisterNode(&a);
  manager->RegisterNode(&a);
  manager->RegisterNode(&b);
  EXPECT_EQ(manager->GetNumRegistered(), 2u);
  EXPECT_EQ(manager->GetCell(0).head, &b) << "newest first";
  EXPECT_EQ(manager->GetCell(0).tail, &a);
  // Both nodes share cell 0, and b is returned although a is nearer (squared distance 3 against
  // 9). The search takes the newest free node of the cell and does not compare distances inside
  // it.
  EXPECT_EQ(manager->GetApproximateNearestUnusedCoverNode(ZwV3d{0.0f, 1.0f, 0.0f}), &b);
  b.SetInUse(true, nullptr);
  EXPECT_EQ(manager->GetApproximateNearestUnusedCoverNode(ZwV3d{0.0f, 1.0f, 0.0f}), &a);
  EXPECT_EQ(manager->GetApproximateNearestUnusedCoverNode(ZwV3d{0.0f, 2.5f, 0.0f}), nullptr) << "height";
  manager->UnRegisterNode(&b);
  manager->UnRegisterNode(&a);
  manager->UnRegisterNode(&a);
  EXPECT_EQ(manager->GetNumRegistered(), 0u);
  EXPECT_EQ(manager->GetCell(0).head, nullptr);
}

TEST_F(CoverManager, TablesLoadPerStreamToggleByNameAndFindByIdAcrossTables) {
  // Both table ids and all the node ids start with the word 0x1234. That word alone cannot tell
  // the tables apart, so a lookup must go on to the second table when the first does not hold the
  // id.
  const guid128_t res1(0x1234, 1, 2, 3), res2(0x1234, 9, 9, 9);
  W::CoverNodeTableDesc t1;
  t1.batches.push_back({W::CoverBatchDesc{TULM::Common::HashString_SDBM("iMsgAlleyCover"), {}}});
  t1.batches[0].nodes = {Node(guid128_t(0x1234, 0, 0, 1), 1.0f, 1.0f), Node(guid128_t(0x1234, 0, 0, 2), 9.0f, 1.0f, 0x02)};
  t1.batches.push_back(W::CoverBatchDesc{0, {Node(guid128_t(0x1234, 0, 0, 3), 30.0f, 30.0f)}});
  W::CoverNodeTableDesc t2;
  t2.batches.push_back(W::CoverBatchDesc{0, {Node(guid128_t(0x1234, 0, 0, 4), 50.0f, 1.0f)}});
  ASSERT_NE(Load(t1, res1), nullptr);
  ASSERT_NE(Load(t2, res2), nullptr);
  EXPECT_EQ(manager->GetNumRegistered(), 4u);
  CoverHintNode* n1 = manager->FindCoverNodeByGUID(guid128_t(0x1234, 0, 0, 1));
  CoverHintNode* n2 = manager->FindCoverNodeByGUID(guid128_t(0x1234, 0, 0, 2));
  ASSERT_NE(n1, nullptr);
  ASSERT_NE(n2, nullptr);
  EXPECT_NE(manager->FindCoverNodeByGUID(guid128_t(0x1234, 0, 0, 4)), nullptr) << "the other table, same stream";
  EXPECT_EQ(manager->FindCoverNodeByGUID(guid128_t(0x9999, 0, 0, 1)), nullptr);
  EXPECT_FLOAT_EQ(n1->m_pos.x, 1.0f);
  EXPECT_TRUE(n1->IsActive());
  EXPECT_FALSE(n2->IsActive()) << "stored without the active bit";

  // The batch's message toggles it: out, then back in and active.
  PXD::CEventId toggle;
  PXD::CEventHandler::RegisterMsg(toggle, "iMsgAlleyCover");
  PXD::SendMsg(toggle);
  EXPECT_FALSE(n1->IsRegistered());
  EXPECT_FALSE(n1->IsActive());
  EXPECT_FALSE(n2->IsRegistered()) << "stored nodes are registered whatever their active bit";
  EXPECT_EQ(manager->GetNumRegistered(), 2u) << "the other batch stays";
  // The second message makes n2 active too, although it was stored inactive: toggling sets the
  // whole batch and does not restore each node's stored state.
  PXD::SendMsg(toggle);
  for (CoverHintNode* n : {n1, n2}) {
    EXPECT_TRUE(n->IsRegistered());
    EXPECT_TRUE(n->IsActive()) << "toggling twice leaves the batch active";
  }
  PXD::CEventHandler::UnRegisterMsg(toggle);

  // This table held three of the four nodes, so one remains. It is erased from the list so that
  // TearDown does not unload it a second time.
  manager->UnloadTable(tables.front());
  tables.erase(tables.begin());
  EXPECT_EQ(manager->GetNumRegistered(), 1u);
  EXPECT_EQ(manager->FindCoverNodeByGUID(guid128_t(0x1234, 0, 0, 1)), nullptr);
  EXPECT_NE(manager->FindCoverNodeByGUID(guid128_t(0x1234, 0, 0, 4)), nullptr);
}

TEST_F(CoverManager, DamagedTablesAreRefusedAndOtherVersionsAddNothing) {
  W::CoverNodeTableDesc desc;
  desc.batches.push_back(W::CoverBatchDesc{0, {Node(guid128_t(7, 0, 0, 1), 1.0f, 1.0f), Node(guid128_t(7, 0, 0, 2), 2.0f, 1.0f)}});
  const std::vector<std::uint8_t> good = W::WriteCoverNodeTable(desc);
  // The image is a 12 byte header, 28 bytes for the batch and 136 for each node, 312 in all. The
  // cuts below end one byte short of the header, of the batch record and of the last node, plus an
  // empty image.
  ASSERT_EQ(good.size(), 12u + 28u + 2u * 136u);
  for (std::size_t cut : {std::size_t{0}, std::size_t{11}, std::size_t{12 + 27}, good.size() - 1}) {
    EXPECT_EQ(manager->LoadTable(good.data(), cut, guid128_t(7, 0, 0, 0)), nullptr) << cut;
  }
  std::vector<std::uint8_t> many = good;
  // At 28 bytes or more a batch, 200 batches would need at least 5600 bytes, so the count must be
  // checked against the image size before any batch is read.
  many[8 + 3] = 200;  // batches the bytes do not hold
  EXPECT_EQ(manager->LoadTable(many.data(), many.size(), guid128_t(7, 0, 0, 0)), nullptr);
  std::vector<std::uint8_t> huge = good;
  huge[12 + 8] = 0xFF;  // a node count past the image
  EXPECT_EQ(manager->LoadTable(huge.data(), huge.size(), guid128_t(7, 0, 0, 0)), nullptr);
  EXPECT_EQ(manager->GetNumRegistered(), 0u);

  desc.version = 3;
  CoverNodeTable* other = Load(desc, guid128_t(7, 0, 0, 0));
  ASSERT_NE(other, nullptr) << "bound";
  EXPECT_EQ(manager->GetNumRegistered(), 0u) << "but adds no nodes";
}

TEST_F(CoverManager, FreeNodeAwayFromTheThreat) {
  auto npc = MakeNpc({0.0f, 0.0f, 0.0f});
  CoverHintNode toward, away, farAway;
  toward.m_pos = ZwV3d{0.0f, 0.0f, 3.0f};
  away.m_pos = ZwV3d{0.0f, 0.0f, -5.0f};
  farAway.m_pos = ZwV3d{0.0f, 0.0f, -9.0f};
  for (CoverHintNode* n : {&toward, &away, &farAway}) manager->RegisterNode(n);
  const ZwV3d threat{0.0f, 0.0f, 10.0f};
  // The node at z 3 is nearest to the NPC but lies toward the threat at z 10, so it is passed
  // over. Of the other two, the one 5 away beats the one 9 away.
  EXPECT_EQ(manager->GetApproximateNearestUnusedCoverNodeOutsideOfRangeSqred(npc.get(), threat, 0.0f, 1000.0f), &away);
  // The squared distances from the threat are 15 * 15 = 225 for away and 19 * 19 = 361 for
  // farAway, so a minimum of 300 leaves only the second.
  EXPECT_EQ(manager->GetApproximateNearestUnusedCoverNodeOutsideOfRangeSqred(npc.get(), threat, 300.0f, 1000.0f),
            &farAway)
      << "the threat's distance must lie within the range";
  EXPECT_EQ(manager->GetApproximateNearestUnusedCoverNodeOutsideOfRangeSqred(nullptr, threat, 0.0f, 1000.0f), nullptr);
  for (CoverHintNode* n : {&toward, &away, &farAway}) manager->UnRegisterNode(n);
}

TEST_F(CoverManager, ABodyInTheNodesSpaceBlocksIt) {
  CoverHintNode node;
  node.m_pos = ZwV3d{5.0f, 0.0f, 5.0f};
  EXPECT_FALSE(manager->IsCoverBlocked(&node, nullptr, 0));
  Box(ZwV3d{5.0f, 1.0f, 5.3f}, ZwV3d{0.2f, 0.2f, 0.2f}, TULM::Havok::LAYER_OBJECT);
  EXPECT_TRUE(manager->IsCoverBlocked(&node, nullptr, 0));
  // The box reaches z 5.2 and the node is moved to z 6, which leaves a gap of 0.8. The first box
  // stays in the world but is now 15 away.
  Box(ZwV3d{20.0f, 1.0f, 5.0f}, ZwV3d{0.2f, 0.2f, 0.2f}, TULM::Havok::LAYER_OBJECT);
  node.m_pos = ZwV3d{20.0f, 0.0f, 6.0f};
  EXPECT_FALSE(manager->IsCoverBlocked(&node, nullptr, 0)) << "a metre off";
}

TEST_F(CoverManager, AScoreBelow128EndsTheSearchAndAFarHolderLosesTheNode) {
  auto* user = new Gangster(Bind(W::ChunkedPacketWriter("Gangster").Finish()));
  std::unique_ptr<NPC> owned(user);
  user->SetPosition(ZwV3d{0.0f, 0.0f, 0.0f});
  CombatKnowledge& knowledge = user->GetCombatKnowledge();
  struct Case {
    ZwV3d first;
    bool firstWins;
  } cases[] = {{{8.0f, 0.0f, 7.99375f}, true}, {{8.0f, 0.0f, 8.0f}, false}};
  // In the first case the node lies in cell (1, 0) and its score of 127.9 stops the search before
  // the better node is seen. In the second, 128 is not below the limit, so the search goes on and
  // finds the 81. The limit is therefore strict.
  for (const Case& c : cases) {
    CoverHintNode first, later;
    first.m_pos = c.first;   // score 127.9 or 128, visited 5th or 9th
    later.m_pos = ZwV3d{-9.0f, 0.0f, 0.0f};  // score 81, visited 10th
    manager->RegisterNode(&first);
    manager->RegisterNode(&later);
    CoverHintNode* best = manager->GetNearestValidCoverNode(user, &knowledge, 400.0f, 0.0f, nullptr,
                                                            CoverHintNode::COVER_TYPE_ALLCROUCHING);
    EXPECT_EQ(best, c.firstWins ? &first : &later) << c.first.z;
    EXPECT_EQ(manager->GetNearestValidCoverNode(user, &knowledge, 400.0f, 0.0f, nullptr,
                                                CoverHintNode::COVER_TYPE_LEFT_STANDING),
              nullptr)
        << "no node of that kind";
    manager->UnRegisterNode(&first);
    manager->UnRegisterNode(&later);
  }

  // The knowledge's nearby node is tried before the grid; its failed node
  // scores 256 worse.
  {
    CoverHintNode nearby, grid;
    nearby.m_pos = ZwV3d{-9.0f, 0.0f, 0.5f};
    grid.m_pos = ZwV3d{-9.0f, 0.0f, 0.0f};
    manager->RegisterNode(&grid);
    knowledge.m_pNearbyCoverNode = &nearby;
    // The nearby node scores 81.25 against 81 for the one in the grid, and it is not even
    // registered. It wins only because it is tried first and is already below 128.
    EXPECT_EQ(manager->GetNearestValidCoverNode(user, &knowledge, 400.0f, 0.0f, nullptr,
                                                CoverHintNode::COVER_TYPE_ALLCROUCHING),
              &nearby)
        << "the nearby node is below 128 and ends the search";
    knowledge.m_pNearbyCoverNode = nullptr;
    knowledge.m_pFailedCoverNode = &grid;
    // The failed node scores 81 + 256 = 337. That penalty makes it a last resort and does not
    // exclude it, so it is still returned when nothing else fits.
    EXPECT_EQ(manager->GetNearestValidCoverNode(user, &knowledge, 400.0f, 0.0f, nullptr,
                                                CoverHintNode::COVER_TYPE_ALLCROUCHING),
              &grid)
        << "still the only node, but no longer below 128";
    // The knowledge outlives this block while the two nodes do not, so both of its pointers are
    // cleared before the nodes go.
    knowledge.m_pFailedCoverNode = nullptr;
    manager->UnRegisterNode(&grid);
  }

  // A newcomer 5 away takes a node whose holder is 30 away (25 < 14^2), not
  // one whose holder is 20 away (25 > 4^2).
  CoverHintNode node;
  auto newcomer = MakeNpc({5.0f, 0.0f, 0.0f});
  // At 16 away the holder's margin is zero, and a newcomer cannot be nearer than that. The holder
  // stands on the opposite side of the node, as only distances count.
  for (const auto& [holderAt, takes] : {std::pair{30.0f, true}, std::pair{20.0f, false}, std::pair{16.0f, false}}) {
    auto holder = MakeNpc({-holderAt, 0.0f, 0.0f});
    node.SetInUse(true, holder.get());
    EXPECT_EQ(node.CanUse(newcomer.get()), takes) << holderAt;
    // The holder is destroyed at the end of each pass, so the node is released first and the next
    // pass starts with a free one.
    node.SetInUse(false, nullptr);
  }
}

}  // namespace
