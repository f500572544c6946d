// Racket networks: transport nodes connected and ordered whatever the spawn
// order, reveals along front, warehouse and hub, discovery and takeover,
// links, the nearest node for a truck, contraband texts, full rackets and
// nodes that go while their racket holds them.
#include <algorithm>
#include <array>

#include "racket_test_support.h"

namespace rackettest {
namespace {

// Indices into the specs, into the array that Transport returns and, as its entries, into a spawn
// order.
constexpr std::uint32_t kA = 0, kB = 1, kW = 2, kH = 3;

class Rackets : public RacketFixture {
 protected:
  // Front A (venue 11), front B (12), warehouse W (13) and hub H (14) of one
  // liquor racket, spawned in the order given, each bound to a business.
  std::array<TransportRacketNode*, 4> Transport(std::uint32_t racketId, const std::array<std::uint32_t, 4>& order,
                                                FamilyType owner = FAMILY_TYPE_VANTORRE) {
    // The member keeps the racket made last; a test that calls Transport in a loop sees the
    // current one through it.
    racket = MakeTransportRacket(racketId);
    const NodeSpec specs[4] = {{TRANSPORT_RACKET_NODE_TYPE_FRONT, 11},
                               {TRANSPORT_RACKET_NODE_TYPE_FRONT, 12},
                               {TRANSPORT_RACKET_NODE_TYPE_WAREHOUSE, 13},
                               {TRANSPORT_RACKET_NODE_TYPE_HUB, 14}};
    std::array<TransportRacketNode*, 4> nodes{};
    // The stores are loaded once per test, so the owner given in the first call holds for later
    // calls too.
    if (!loaded) {
      EXPECT_TRUE(Load({Record(111, 11, owner, BUILDING_FLAG_RACKET), Record(112, 12, owner, BUILDING_FLAG_RACKET),
                        Record(113, 13, owner, BUILDING_FLAG_RACKET), Record(114, 14, owner, BUILDING_FLAG_RACKET)}));
      loaded = true;
    }
    for (std::uint32_t k : order) {
      // Node ids are the racket's id times ten plus the index, so racket 3 has its hub at 33 and
      // rackets made in one test do not share ids. PostSpawn runs after each node, not once at the
      // end, so a node has to connect to those already there and to those still to come.
      nodes[k] = MakeTransportNode(racketId * 10 + k, *racket, specs[k]);
      PostSpawn();
    }
    return nodes;
  }
  TransportRacket* racket = nullptr;
  bool loaded = false;
};

// Runs all 24 spawn orders, each on a fresh racket. The warehouse is the middle: both fronts and
// the hub connect to it and not to one another.
TEST_F(Rackets, ATransportRacketConnectsAndOrdersItsNodesWhateverTheSpawnOrder) {
  // next_permutation goes through all orders only when it starts from the sorted one.
  std::array<std::uint32_t, 4> order{kA, kB, kW, kH};
  std::uint32_t id = 1;
  do {
    auto n = Transport(id++, order);
    const std::string o = std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]) +
                          std::to_string(order[3]);
    TransportRacketNode* w = n[kW];
    EXPECT_EQ(w->GetNumConnections(), 3u) << o;
    for (std::uint32_t k : {kA, kB, kH}) EXPECT_TRUE(w->IsConnectedTo(*n[k])) << o << " " << k;
    for (std::uint32_t k : {kA, kB}) {
      EXPECT_EQ(n[k]->GetNumConnections(), 1u) << o;
      EXPECT_FALSE(n[k]->IsConnectedTo(*n[kH])) << o;
    }
    ASSERT_EQ(racket->GetNumNodes(), 4u) << o;
    // The hub comes first, then the warehouse, then the fronts. The order of the two fronts
    // between themselves is left open.
    EXPECT_EQ(racket->GetNode(0), n[kH]) << o;
    EXPECT_LT(racket->IndexOf(*w), racket->IndexOf(*n[kA])) << o;
    EXPECT_LT(racket->IndexOf(*w), racket->IndexOf(*n[kB])) << o;
    for (std::uint32_t k = 0; k < 4; ++k) EXPECT_TRUE(n[k]->IsBound()) << o << " " << k;
  } while (std::next_permutation(order.begin(), order.end()));
}

// A visit reveals the node and the next step of the chain: the other front, then the warehouse
// once both fronts are known, then the hub.
TEST_F(Rackets, VisitsRevealAlongFrontWarehouseAndHubAndASecondVisitScoresNothing) {
  auto n = Transport(1, {kH, kW, kA, kB});
  auto revealed = [&] {
    std::string s;
    // The digits follow the index order A, B, W, H and not the spawn order, so 1100 means both
    // fronts.
    for (auto* node : n) s += node->IsRevealed() ? '1' : '0';
    return s;
  };
  n[kA]->Reveal(false);
  EXPECT_EQ(revealed(), "1100");
  EXPECT_EQ(Issued(RacketNode::kDiscoveryScoreEvent), 1);
  n[kB]->Reveal(false);
  EXPECT_EQ(revealed(), "1110");
  n[kW]->Reveal(false);
  EXPECT_EQ(revealed(), "1111");
  // Three visits give three scores. The hub was revealed as well, but a node revealed through
  // another is not discovered and scores nothing.
  EXPECT_EQ(Issued(RacketNode::kDiscoveryScoreEvent), 3);
  n[kA]->Reveal(false);
  EXPECT_EQ(Issued(RacketNode::kDiscoveryScoreEvent), 3) << "discovered already";
  for (auto* node : {n[kA], n[kB], n[kW]}) EXPECT_NE(node->m_Flags & RacketNode::kFlagDiscovered, 0u);
  EXPECT_EQ(n[kH]->m_Flags & RacketNode::kFlagDiscovered, 0u);
}

// The same first visit as in the test before, which also revealed front B there; here the stores
// belong to another family and the chain does not go on.
TEST_F(Rackets, AVisitToAnotherFamilysNodeRevealsOnlyItself) {
  auto n = Transport(1, {kA, kB, kW, kH}, FAMILY_TYPE_MALDESSI);
  n[kA]->Reveal(false);
  EXPECT_TRUE(n[kA]->IsRevealed());
  EXPECT_FALSE(n[kB]->IsRevealed());
  EXPECT_FALSE(n[kW]->IsRevealed());
  EXPECT_EQ(n[kA]->GetControllingFamily(), FAMILY_TYPE_MALDESSI);
}

TEST_F(Rackets, AnUnboundNodeCannotBeRevealedAndIsNoTrucksChoice) {
  racket = MakeTransportRacket(1);
  // No store is loaded, so venue 77 finds no business and the node stays unbound.
  TransportRacketNode* lone = MakeTransportNode(1, *racket, {TRANSPORT_RACKET_NODE_TYPE_FRONT, 77});
  PostSpawn();
  EXPECT_FALSE(lone->IsBound());
  lone->Reveal(true);
  EXPECT_EQ(lone->m_Flags, 0u);
  // The flag that lets revealed nodes in makes no difference: without a business the node is no
  // candidate.
  EXPECT_EQ(rackets->GetNearestTransportNodeForTruck({0, 0, 0}, true), nullptr);
  EXPECT_EQ(rackets->HasRacketNode(TULM::Common::guid32_t(0)), nullptr);
}

TEST_F(Rackets, TheNearestNodeForATruckIsADistantFrontBeforeANearWarehouse) {
  ASSERT_TRUE(Load({Record(111, 11, 2, BUILDING_FLAG_RACKET), Record(112, 12, 2, BUILDING_FLAG_RACKET),
                    Record(113, 13, 2, BUILDING_FLAG_RACKET)}));
  racket = MakeTransportRacket(1);
  // The fronts are 500 and 300 from the origin and the warehouse is 1 away. If distance alone
  // decided, the warehouse would win each query below.
  auto* far = MakeTransportNode(1, *racket, {TRANSPORT_RACKET_NODE_TYPE_FRONT, 11, RACKET_TYPE_LIQUOR, {}, 500, 0});
  auto* nearer = MakeTransportNode(2, *racket, {TRANSPORT_RACKET_NODE_TYPE_FRONT, 12, RACKET_TYPE_LIQUOR, {}, 0, 300});
  auto* warehouse = MakeTransportNode(3, *racket, {TRANSPORT_RACKET_NODE_TYPE_WAREHOUSE, 13, RACKET_TYPE_LIQUOR, {}, 1, 0});
  PostSpawn();
  EXPECT_EQ(rackets->GetNearestTransportNodeForTruck({0, 50, 0}, false), nearer);
  nearer->m_Flags |= RacketNode::kFlagRevealed;
  EXPECT_EQ(rackets->GetNearestTransportNodeForTruck({0, 0, 0}, false), far) << "revealed nodes are left out";
  EXPECT_EQ(rackets->GetNearestTransportNodeForTruck({0, 0, 0}, true), nearer);
  far->m_Flags |= RacketNode::kFlagRevealed;
  // With both fronts revealed and left out, the warehouse is what remains.
  EXPECT_EQ(rackets->GetNearestTransportNodeForTruck({0, 0, 0}, false), warehouse);
}

TEST_F(Rackets, ContrabandTextsAndTruckListsFollowTheNodeAndItsRacket) {
  racket = MakeTransportRacket(1);
  auto* node = MakeTransportNode(1, *racket, {TRANSPORT_RACKET_NODE_TYPE_FRONT, 11, RACKET_TYPE_LIQUOR});
  // A transport node makes its text from its own contraband type; a network node takes the name of
  // its racket.
  EXPECT_EQ(node->GetLocalizedContrabandType(), TULM::Common::HashString_SDBM("transport_racket_contraband_3"));
  auto* plain = MakeNetworkNode(2, *racket, {});
  EXPECT_EQ(plain->GetLocalizedContrabandType(), 0x1234u + 1u) << "the racket's name";
  // Gives the id of a node where a racket's id belongs, so no racket is found and the text id is
  // 0.
  auto* orphan = MakeNetworkNode(3, *node, {});
  EXPECT_EQ(orphan->GetLocalizedContrabandType(), 0u) << "no racket";
  EXPECT_EQ(node->GetTruckDriverSpawnGuid(true, FAMILY_TYPE_NONE), nullptr) << "the racket has no list";
  // The packet gives neither number, so these are the values a node has by default.
  EXPECT_EQ(node->m_RacketTruckWorth, 600u);
  EXPECT_EQ(node->m_RacketTruckGuardAmount, 4u);
  // Without a reveal message the string is empty and not null, so callers can compare it directly.
  EXPECT_STREQ(node->GetRevealedStr(), "");
}

TEST_F(Rackets, NetworkLinksRevealTheirNeighboursAndTheRevealMessageActsOnce) {
  ASSERT_TRUE(Load({Record(121, 21, 1, BUILDING_FLAG_RACKET), Record(122, 22, 1, BUILDING_FLAG_RACKET),
                    Record(123, 23, 1, BUILDING_FLAG_RACKET)}));
  NetworkRacket* net = MakeNetworkRacket(2);
  auto* a = MakeNetworkNode(1, *net, {TRANSPORT_RACKET_NODE_TYPE_NONE, 21, {}, {}, 0, 0, "iMsgRevealRacketA"});
  auto* b = MakeNetworkNode(2, *net, {TRANSPORT_RACKET_NODE_TYPE_NONE, 22});
  auto* c = MakeNetworkNode(3, *net, {TRANSPORT_RACKET_NODE_TYPE_NONE, 23});
  MakeLink(1, *a, *b);
  MakeLink(2, *b, *c);
  // A second link between the same two nodes must not add a connection; b would have three
  // otherwise.
  MakeLink(3, *b, *c);  // twice: one connection
  PostSpawn();
  EXPECT_EQ(net->GetNumNodes(), 3u);
  EXPECT_EQ(b->GetNumConnections(), 2u);
  EXPECT_STREQ(a->GetRevealedStr(), "iMsgRevealRacketA");
  PXD::CEventId reveal;
  // Registering the same name gives the id that the node listens to.
  PXD::CEventHandler::RegisterMsg(reveal, "iMsgRevealRacketA");
  PXD::SendMsg(reveal);
  EXPECT_TRUE(a->IsRevealed());
  EXPECT_EQ(a->m_Flags & RacketNode::kFlagDiscovered, 0u) << "a reveal by message is no discovery";
  // The flags are cleared by hand, so that a second reveal would be seen if the node still
  // listened.
  a->m_Flags = 0;
  PXD::SendMsg(reveal);
  EXPECT_FALSE(a->IsRevealed()) << "the message unlinked itself";
  PXD::CEventHandler::UnRegisterMsg(reveal);
  b->Reveal(false);
  EXPECT_TRUE(a->IsRevealed());
  EXPECT_TRUE(c->IsRevealed());
}

// The visit to a Maldessi front stopped at that front, but a takeover passes the reveal on to the
// warehouse's neighbours.
TEST_F(Rackets, TheTakeoverRevealsSendsTheNodesMessageAndAnnouncesOnce) {
  auto n = Transport(1, {kA, kB, kW, kH}, FAMILY_TYPE_MALDESSI);
  Listener takeover("iMsgRacketNodeTakeOver"), revealed("iMsgRacketNodeRevealed");
  n[kW]->HandleNodeTakeover();
  EXPECT_TRUE(n[kW]->IsRevealed());
  EXPECT_TRUE(n[kA]->IsRevealed());
  EXPECT_TRUE(n[kH]->IsRevealed()) << "the hub, its only warehouse revealed";
  EXPECT_EQ(takeover.count, 1);
  // The takeover has to be announced before the reveals. In the other order the first reveal would
  // find no window open and would be counted here.
  EXPECT_EQ(revealed.count, 0) << "held back by the takeover's window";
}

// A racket holds 16 nodes and a node five connections. What comes after that is ignored, and the
// entries already there stay.
TEST_F(Rackets, ASixthConnectionAndASeventeenthNodeAreLeftOut) {
  NetworkRacket* net = MakeNetworkRacket(3);
  std::vector<NetworkRacketNode*> nodes;
  for (std::uint32_t i = 0; i < 17; ++i) nodes.push_back(MakeNetworkNode(100 + i, *net, {}));
  PostSpawn();
  EXPECT_EQ(net->GetNumNodes(), 16u);
  // Exactly one of the 17 is left out; the check does not say which.
  EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(), [&](const RacketNode* n) { return net->IndexOf(*n) < 0; }), 1);
  for (std::uint32_t i = 1; i <= 6; ++i) nodes[0]->AddConnection(*nodes[i]);
  EXPECT_EQ(nodes[0]->GetNumConnections(), 5u);
  EXPECT_FALSE(nodes[0]->IsConnectedTo(*nodes[6]));
  nodes[0]->AddConnection(*nodes[0]);
  EXPECT_EQ(nodes[0]->GetNumConnections(), 5u);
}

TEST_F(Rackets, ANodeThatGoesLeavesItsRacketAndItsNeighbours) {
  auto n = Transport(1, {kA, kB, kW, kH});
  // Deletes the node directly. The fixture tracks it through a SafePtr that is cleared by this, so
  // the teardown does not delete it again.
  delete n[kB];
  EXPECT_EQ(racket->GetNumNodes(), 3u);
  int live = 0;
  // Counts the connections that still lead to a node. The one to the deleted front reads as null,
  // so code that walks the connections must expect null among them.
  for (unsigned int i = 0; i < n[kW]->GetNumConnections(); ++i) live += n[kW]->GetConnection(i) != nullptr;
  EXPECT_EQ(live, 2) << "the weak link cleared";
  // With both fronts present, it took a second visit to reach the warehouse. Now no other front is
  // left, and the first visit reveals it.
  n[kA]->Reveal(false);
  EXPECT_TRUE(n[kW]->IsRevealed()) << "no other front: the warehouse";
  EXPECT_EQ(rackets->GetTotalNumRacketNodes(), 3u);
}

}  // namespace
}  // namespace rackettest
