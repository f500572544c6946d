// Navigation graphs made by the graph writer: what the reader refuses, the
// records, properties, visibility bits and next-hop entries as read, node
// handles across an unload, neighbour and external links, and the graph
// manager's lookups.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>

#include "foundation/endian.h"
#include "foundation/hash.h"
#include "graph_fixture.h"

namespace navtest {
namespace {

using TULM::Common::guid128_t;
using TULM::Common::HashString_SDBM;
namespace GF = TULM::Framework::Navigation::GraphFormat;
using quillmoor::writers::BuildGraph;
using quillmoor::writers::GraphCrossDesc;
using quillmoor::writers::GraphPropertyValueDesc;
using quillmoor::writers::PackGraphVisibility;
using quillmoor::writers::ParseGraphDescription;

// Fills the optional arrays that the reading and damage tests below look at: a property instance
// with three value types, lights, visibility bits, next hops and an R-tree. The damage test writes
// at offsets inside these arrays, so dropping one here leaves its case nothing to corrupt.
GraphDesc Rich() {
  GraphDesc d = Grid(3, 2);
  SetGuid(d, 0xA0, 0x1234);
  d.nodes[1].propertyInstance = 0;
  d.nodes[2].lightSet = 0;
  // A value has four words and uses as many as its type needs: the integer sits in the first, the
  // float sits there as its bit pattern, and the GUID takes all four.
  GraphPropertyValueDesc count{HashString_SDBM("count"), GF::kTypeUInt32, {7, 0, 0, 0}};
  GraphPropertyValueDesc speed{HashString_SDBM("speed"), GF::kTypeReal, {std::bit_cast<std::uint32_t>(2.5f), 0, 0, 0}};
  GraphPropertyValueDesc owner{HashString_SDBM("owner"), GF::kTypeGuid, {1, 2, 3, 4}};
  d.propertyInstances = {{count, speed, owner}};
  d.lights = {{9, 8, 7, 6}, {5, 4, 3, 2}};
  // The set starts at light 0 and takes 2, which uses up both lights exactly. A start of 1 would
  // need a light 2 that does not exist, and the damage test depends on that.
  d.lightSets = {{0, 2}};
  d.visibility = true;
  d.nextHop = true;
  d.rtree = true;
  return d;
}

TEST(GraphImage, RecordsReadAsWritten) {
  LoadedGraph g(Rich());
  ASSERT_NE(g.Get(), nullptr);
  EXPECT_EQ(g->GetGuid(), guid128_t(0xA0, 0x11, 0x22, 0x33));
  EXPECT_EQ(g->GetIdentityHash(), 0x1234u);
  ASSERT_EQ(g->GetNodeCount(), 6u);
  // Grid numbers its nodes row by row as z * w + x, so node 4 of a grid 3 wide is x = 1, z = 1.
  EXPECT_EQ(g->GetNodePos(4).x, 1.0f);
  EXPECT_EQ(g->GetNodePos(4).z, 1.0f);
  // Node 1 of the 3 x 2 grid links to 0, 2 and 4.
  const Graph::Node& n1 = g->GetNode(1);
  ASSERT_EQ(n1.m_nConnection, 3);
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(g->GetNodeConnection(n1, i).m_iSourceNode, 1);
  const Graph::Connection* to4 = g->GetNodeConnectionFromDestination(n1, g->GetNode(4));
  ASSERT_NE(to4, nullptr);
  EXPECT_EQ(&g->GetConnectionDestination(*to4), &g->GetNode(4));
  // Link sets no length, so the 1.0 read here is the distance between the two nodes, one grid
  // step.
  EXPECT_FLOAT_EQ(to4->m_fLength, 1.0f);
  // Node 5 at x = 2, z = 1 is diagonal to node 1 at x = 1, z = 0. The grid links along x and z
  // only, so there is no direct connection and the lookup gives null.
  EXPECT_EQ(g->GetNodeConnectionFromDestination(n1, g->GetNode(5)), nullptr);
  EXPECT_EQ(g->GetNodeIndex(g->GetNode(5)), 5u);
  EXPECT_EQ(g->GetLightSet(0).nLight, 2);
  EXPECT_EQ(g->GetLight(1), guid128_t(5, 4, 3, 2));
}

TEST(GraphImage, PropertiesByTypeAndWrittenBackBigEndian) {
  LoadedGraph g(Rich());
  ASSERT_NE(g.Get(), nullptr);
  Graph::Property p;
  // The starting values 99 and -1 are markers. A getter of the wrong type must return false and
  // leave its output alone, and a marker that survives the call shows it did.
  unsigned u = 99;
  float f = -1.0f;
  guid128_t id;
  ASSERT_TRUE(g->GetPropertyByInstanceIndex(0, HashString_SDBM("count"), p));
  EXPECT_TRUE(p.GetUInt32(u));
  EXPECT_EQ(u, 7u);
  EXPECT_FALSE(p.GetReal(f));
  EXPECT_EQ(f, -1.0f);
  unsigned nine = 9;
  EXPECT_TRUE(p.SetUInt32(nine));
  // Reading the raw bytes behind the property shows that the setter stored 9 in the big-endian
  // order of the image, whatever the order of the host.
  EXPECT_EQ(KZ::Endian::big_get(p.m_pData, 4), 9u);

  ASSERT_TRUE(g->GetPropertyByInstanceIndex(0, HashString_SDBM("speed"), p));
  // u still holds the 7 read from the count property, so the marker is put back before the next
  // refusal is checked.
  u = 99;
  EXPECT_FALSE(p.GetUInt32(u));  // a float property
  EXPECT_EQ(u, 99u);
  EXPECT_FALSE(p.SetUInt32(nine));
  EXPECT_TRUE(p.GetReal(f));
  EXPECT_EQ(f, 2.5f);
  ASSERT_TRUE(g->GetPropertyByInstanceIndex(0, HashString_SDBM("owner"), p));
  EXPECT_TRUE(p.GetGuid(id));
  EXPECT_EQ(id, guid128_t(1, 2, 3, 4));

  EXPECT_FALSE(g->GetPropertyByInstanceIndex(0, HashString_SDBM("missing"), p));
  // A failed lookup also clears the property. p pointed at the owner value until now, and keeping
  // that pointer would let a caller who ignores the result read the wrong property.
  EXPECT_EQ(p.m_pData, nullptr);
  EXPECT_FALSE(g->GetPropertyByInstanceIndex(0xFFFF, HashString_SDBM("count"), p));
  // With p cleared, the getter returns false instead of reading through the null pointer.
  EXPECT_FALSE(p.GetUInt32(u));
}

TEST(GraphVisibility, RunLengthBytesAndSymmetricPairs) {
  // Eleven nodes, 55 pair bits; only pair (6, 9), bit 47, is visible.
  GraphDesc d;
  for (int i = 0; i < 11; ++i) d.nodes.push_back(At(static_cast<float>(i), 0, 0));
  d.visibility = true;
  d.visibilityRLE = true;
  d.visiblePairs = {{9, 6}};
  LoadedGraph g(d);
  ASSERT_NE(g.Get(), nullptr);
  // Pairs are numbered row by row, smaller node first. Rows 0 to 5 hold 10 + 9 + 8 + 7 + 6 + 5 =
  // 45 bits, and 9 is the third partner in row 6 after 7 and 8, so (6, 9) is bit 45 + 2 = 47. In
  // the same way (4, 10) is 34 + 5 = 39.
  EXPECT_EQ(g->GetVisibilityBitIndex(6, 9), 47u);
  EXPECT_EQ(g->GetVisibilityBitIndex(4, 10), 39u);
  ASSERT_GE(g->GetVisibilityBytes(), 3u);
  // Bit 47 is bit 7 of byte 5, counted from the low end, so the plain list is five zero bytes and
  // then 0x80. The coded list writes a run of zero bytes as 0x00 and a count, which gives 00 05
  // 80.
  const std::uint8_t* list = g.Bytes() + g->GetHeader().m_aVisibilityList;
  EXPECT_EQ(list[0], 0x00);
  EXPECT_EQ(list[1], 0x05);
  EXPECT_EQ(list[2], 0x80);
  EXPECT_TRUE(g->GetNodeVisibility(g->GetNode(6), g->GetNode(9)));
  EXPECT_TRUE(g->GetNodeVisibility(g->GetNode(9), g->GetNode(6)));
  EXPECT_FALSE(g->GetNodeVisibility(g->GetNode(4), g->GetNode(10)));
  // A node sees itself although no bit is stored for it, since the pairs cover two different nodes
  // only.
  EXPECT_TRUE(g->GetNodeVisibility(g->GetNode(3), g->GetNode(3)));
  // The 55 bits fill 7 bytes. A byte index far past them reads as 0, meaning not visible.
  EXPECT_EQ(g->GetVisibilityByteValue(1000), 0);

  // Plain and coded lists read the same bits.
  d.visibilityRLE = false;
  // These pairs are bits 0, 23, 47 and 54: the first and last bits of the list and the top bits of
  // bytes 2 and 5. Between them lie zero runs of one and two bytes, so literal bytes and runs
  // alternate in the coded list.
  d.visiblePairs = {{0, 1}, {2, 7}, {6, 9}, {9, 10}};
  LoadedGraph plain(d);
  d.visibilityRLE = true;
  LoadedGraph coded(d);
  for (unsigned i = 0; i < 11; ++i)
    for (unsigned j = 0; j < 11; ++j)
      EXPECT_EQ(plain->GetNodeVisibility(plain->GetNode(i), plain->GetNode(j)),
                coded->GetNodeVisibility(coded->GetNode(i), coded->GetNode(j)))
          << i << "," << j;
}

TEST(GraphVisibility, PackedRunsLongerThanAByte) {
  std::vector<bool> bits(8 * 600, false);
  // This bit lies beyond the 2415 pair bits of 70 nodes, so the pair bits themselves are all zero
  // and the coded list has to open with a run at the largest count a byte can hold.
  bits[8 * 599] = true;
  const auto coded = PackGraphVisibility(70, bits, true);  // 70 nodes: 2415 bits, 302 bytes
  GraphDesc d;
  for (int i = 0; i < 70; ++i) d.nodes.push_back(At(0, 0, static_cast<float>(i)));
  d.visibility = true;
  d.visibilityRLE = true;
  // Pair (68, 69) is the last bit, 2414, in byte 301. The 301 zero bytes before it do not fit one
  // count of 255, so the reader must carry on over more than one run to find it. Pair (67, 69),
  // checked below, is the bit just before and would show a slip of one.
  d.visiblePairs = {{68, 69}};
  LoadedGraph g(d);
  ASSERT_NE(g.Get(), nullptr);
  EXPECT_TRUE(g->GetNodeVisibility(g->GetNode(68), g->GetNode(69)));
  EXPECT_FALSE(g->GetNodeVisibility(g->GetNode(67), g->GetNode(69)));
  EXPECT_EQ(coded[0], 0);
  EXPECT_EQ(coded[1], 255);
}

TEST(GraphNextHop, EntriesNameConnections) {
  GraphDesc d = Grid(4, 1);  // 0 - 1 - 2 - 3
  d.nextHop = true;
  LoadedGraph g(d);
  ASSERT_NE(g.Get(), nullptr);
  ASSERT_TRUE(g->HasPrecomputedPaths());
  const Graph::Node& n0 = g->GetNode(0);
  // Entry 0 means there is no step to take. Other entries are the index of the connection to leave
  // by plus one, so connection 0 is stored as 1 and stays distinct from no step.
  EXPECT_EQ(g->GetPrecomputedEntry(0, 0), 0u);
  EXPECT_EQ(g->GetConnectionFromPrecomputedPath(n0, n0), nullptr);
  EXPECT_EQ(g->GetPrecomputedEntry(0, 3), 1u);
  EXPECT_EQ(g->GetConnectionFromPrecomputedPath(n0, g->GetNode(3)), &g->GetNodeConnection(n0, 0));
  // Node 1 leaves for 0 by its first connection and for 3 by its second.
  EXPECT_EQ(g->GetPrecomputedEntry(1, 0), 1u);
  // Grid links 0 - 1 before 1 - 2, so node 1 has its way back to 0 at index 0 and its way to 2 at
  // index 1. The path to 3 begins with the latter, hence 1 + 1 = 2.
  EXPECT_EQ(g->GetPrecomputedEntry(1, 3), 2u);
  GraphDesc none = Grid(4, 1);
  LoadedGraph bare(none);
  EXPECT_FALSE(bare->HasPrecomputedPaths());
  // Without a table the lookup gives null, the same answer as for a node to itself.
  // HasPrecomputedPaths tells the two apart.
  EXPECT_EQ(bare->GetConnectionFromPrecomputedPath(bare->GetNode(0), bare->GetNode(3)), nullptr);
}

TEST(GraphHandles, EmptyAfterUnload) {
  auto g = std::make_unique<LoadedGraph>(Grid(2, 2));
  // The first star opens the unique_ptr and the second gives the Graph inside the LoadedGraph.
  Graph::NodeHandle a(**g, (*g)->GetNode(1));
  Graph::NodeHandle copy(a);
  Graph::NodeHandle b;
  EXPECT_TRUE(static_cast<bool>(a));
  EXPECT_FALSE(static_cast<bool>(b));
  EXPECT_EQ(a, copy);
  EXPECT_NE(a, b);
  EXPECT_EQ(Graph::NodeHandle(), b);
  Graph::NodeHandle& same = a;
  a = same;  // self-assignment keeps it
  EXPECT_EQ(a, copy);
  ASSERT_NE(a.GetPosition(), nullptr);
  EXPECT_EQ(a.GetPosition()->x, 1.0f);
  // Only the graph is destroyed. The LoadedGraph and its image live on, so g->Bytes() below still
  // gives a valid address.
  g->Unload();
  EXPECT_FALSE(static_cast<bool>(a));
  EXPECT_FALSE(static_cast<bool>(copy));
  EXPECT_EQ(a.GetPosition(), nullptr);
  const Graph* gg = nullptr;
  // nn starts as a non-null address that is not read through. Dereference has to overwrite it with
  // null when it fails, so that a caller is not left with an old node.
  const Graph::Node* nn = reinterpret_cast<const Graph::Node*>(g->Bytes());
  EXPECT_FALSE(a.Dereference(gg, nn));
  EXPECT_EQ(gg, nullptr);
  EXPECT_EQ(nn, nullptr);
  EXPECT_EQ(a, b);  // both empty
}

// --- bad images ---

struct BadImage {
  const char* name;
  // Edits the image in place and may also shorten it.
  std::function<void(std::vector<std::uint8_t>&)> damage;
  // A fragment that the reader's error text must contain, so an image refused for some other
  // reason fails the test.
  const char* message;
};

// Writes the low two bytes of v in big-endian order. The caller must keep at + 2 within the image,
// as nothing here checks it.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { KZ::Endian::big_put(b.data() + at, v, 2); }
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { KZ::Endian::big_put(b.data() + at, v, 4); }
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) { return KZ::Endian::big_get(b.data() + at, 4); }

TEST(GraphImage, DamagedImagesAreRefused) {
  const std::vector<std::uint8_t> good = BuildGraph(Rich());
  // The header stores array offsets as big-endian 32-bit words. They are read from the intact
  // image and hold for the cases too, since each case starts from a copy of it.
  const std::size_t nodes = Get32(good, 32), conns = Get32(good, 36), tree = Get32(good, 72);
  const std::size_t instances = Get32(good, 96), nextHop = Get32(good, 64);
  // Each case makes one change, often the smallest that breaks the rule. Destination 6 is the
  // first index past nodes 0 to 5, and a light set starting at 1 with its count of 2 runs one past
  // the two lights. In the R-tree cycle case a link is pointed back at node 0, which the reader
  // then meets a second time.
  const BadImage cases[] = {
      {"version 14", [](auto& b) { Put32(b, 8, 14); }, "version 14"},
      {"short", [](auto& b) { b.resize(100); }, "shorter"},
      {"truncated arrays", [](auto& b) { b.resize(GF::kHeaderSize + 40); }, "outside the image"},
      {"node array misaligned", [](auto& b) { Put32(b, 32, Get32(b, 32) + 2); }, "aligned"},
      {"node connections beyond", [&](auto& b) { Put16(b, nodes + 16, 40); }, "node 0: connections"},
      {"destination out of range", [&](auto& b) { Put16(b, conns + 4, 6); }, "connection 0: node index"},
      {"negative length", [&](auto& b) { Put32(b, conns, std::bit_cast<std::uint32_t>(-1.0f)); }, "bad length"},
      {"position not finite", [&](auto& b) { Put32(b, nodes, 0x7FC00000); }, "not finite"},
      {"property instance of a node", [&](auto& b) { Put16(b, nodes + 18, 5); }, "property instance"},
      {"light set of a node", [&](auto& b) { Put16(b, nodes + 26, 3); }, "light set 3"},
      {"property value beyond data", [&](auto& b) { Put32(b, instances, 20); }, "beyond the"},
      {"light set beyond lights", [](auto& b) { Put16(b, Get32(b, 128), 1); }, "lights beyond"},
      {"R-tree cycle", [&](auto& b) { Put16(b, tree + 26, 0); }, "reached twice"},
      {"R-tree link out of range", [&](auto& b) { Put16(b, tree + 26, 500); }, "R-tree link"},
      {"R-tree sibling out of range", [&](auto& b) { Put16(b, tree + 36 + 28, 40000); }, "R-tree link"},
      {"R-tree node index", [](auto& b) { Put16(b, Get32(b, 68), 60); }, "R-tree node index"},
      {"next-hop entry names no connection", [&](auto& b) { b[nextHop] = 0xFF; }, "next-hop entry"},
      {"arrays overlap", [&](auto& b) { Put32(b, 36, static_cast<std::uint32_t>(nodes + 36)); }, "overlap"},
      {"external beyond slots", [](auto& b) { Put16(b, 144, 1); }, "external neighbours"},
  };
  for (const BadImage& c : cases) {
    // The damage is done in place, so each case needs its own copy or the changes would pile up.
    std::vector<std::uint8_t> bytes = good;
    c.damage(bytes);
    Image image(bytes);
    char error[160] = "";
    EXPECT_EQ(Graph::CreateGraph(image.Data(), image.Size(), error, sizeof error), nullptr) << c.name;
    EXPECT_NE(std::string(error).find(c.message), std::string::npos) << c.name << ": " << error;
  }
  // The bytes are intact here and only their address is off, 4 bytes past a 16-byte boundary. The
  // reader therefore needs the image itself aligned to more than 4 bytes, besides the offsets
  // inside it.
  Image shifted(good, 4);
  char error[160] = "";
  EXPECT_EQ(Graph::CreateGraph(shifted.Data(), shifted.Size(), error, sizeof error), nullptr);
  EXPECT_NE(std::string(error).find("aligned"), std::string::npos);
}

// --- the graph manager and links between graphs ---

using GraphManagerTest = GraphsFixture;

TEST_F(GraphManagerTest, FindsByGuidAndIdentityInLoadOrder) {
  GraphDesc a = Grid(2, 1), b = Grid(3, 1), zero = Grid(1, 1);
  SetGuid(a, 1, 0xAAAA);
  SetGuid(b, 1, 0xBBBB);
  // The reference stays good while later loads grow the list, because the fixture holds each
  // LoadedGraph through its own pointer.
  LoadedGraph& first = Load(a);
  LoadedGraph& second = Load(b);
  Load(zero);  // all-zero GUID
  // Both graphs carry this GUID, and the one loaded first wins. Their identities differ, so the
  // identity lookup below can still reach the second.
  EXPECT_EQ(manager_->FindGraphByID(guid128_t(1, 0x11, 0x22, 0x33)), first.Get());
  EXPECT_EQ(manager_->FindGraphByHashIdentity(0xBBBB), second.Get());
  EXPECT_EQ(manager_->FindGraphByID(guid128_t(TULM::Common::ForceClear{})), nullptr);
  EXPECT_EQ(manager_->FindGraphByHashIdentity(0xCCCC), nullptr);
  Unload(first);
  EXPECT_EQ(manager_->FindGraphByID(guid128_t(1, 0x11, 0x22, 0x33)), second.Get());
  Unload(second);
  EXPECT_EQ(manager_->FindGraphByID(guid128_t(1, 0x11, 0x22, 0x33)), nullptr);
}

TEST_F(GraphManagerTest, InternalNeighbourResolvedWhileLoaded) {
  GraphDesc a = Grid(2, 1), b = Grid(2, 1, 1.0f, 5.0f);
  SetGuid(a, 1);
  SetGuid(b, 2);
  a.neighbourGuids = {{2, 0x11, 0x22, 0x33}};
  a.internalSlots = {0};
  GraphCrossDesc c;
  c.from = 1;
  c.slot = 0;
  // The link names node 1 of the other graph outright, so once that graph is loaded no search by
  // position is needed.
  c.to = 1;
  c.length = 4.0f;
  a.crossConnections = {c};
  LoadedGraph& ga = Load(a);
  Graph::NeighborConnection& nc = ga->GetNodeNeighborConnection(ga->GetNode(1), 0);
  EXPECT_FALSE(static_cast<bool>(ga->GetNeighborConnectionDestination(nc)));  // not loaded: nothing cached
  LoadedGraph& gb = Load(b);
  // The same link that gave an empty handle before b was loaded now resolves, so a failed attempt
  // must not be remembered.
  Graph::NodeHandle h = ga->GetNeighborConnectionDestination(nc);
  ASSERT_TRUE(static_cast<bool>(h));
  EXPECT_EQ(h.GetGraph(), gb.Get());
  EXPECT_EQ(h.m_pNode, &gb->GetNode(1));
  EXPECT_EQ(ga->GetNodeNeighborConnectionFromDestination(ga->GetNode(1), h), &nc);
  Unload(gb);
  EXPECT_FALSE(static_cast<bool>(h));
  EXPECT_EQ(ga->GetNeighbor(0), nullptr);
}

TEST_F(GraphManagerTest, ExternalLinkResolvedOnceByNearestNode) {
  GraphDesc a = Grid(2, 1), b = Grid(3, 1, 1.0f, 2.5f), far = Grid(2, 1, 1.0f, 50.0f);
  SetGuid(a, 1, 0xA);
  SetGuid(b, 2, 0xB);
  SetGuid(far, 3, 0xF);
  // External graphs are named by identity hash, not GUID, and these links give neither a target
  // node nor a length. Both come from a search around the linking node when the link is first
  // resolved.
  a.externalIdentities = {0xB, 0xF};
  GraphCrossDesc toB, toFar;
  toB.from = 1;
  toB.slot = 0;
  toFar.from = 1;
  toFar.slot = 1;
  a.crossConnections = {toB, toFar};
  b.rtree = true;
  LoadedGraph& ga = Load(a);
  Graph::NeighborConnection& first = ga->GetNodeNeighborConnection(ga->GetNode(1), 0);
  Graph::NeighborConnection& second = ga->GetNodeNeighborConnection(ga->GetNode(1), 1);
  EXPECT_EQ(first.m_bmConnectionFlags & GF::kConnectionUnresolved, GF::kConnectionUnresolved);
  EXPECT_FALSE(static_cast<bool>(ga->GetNeighborConnectionDestination(first)));
  EXPECT_EQ(first.m_bmConnectionFlags & GF::kConnectionUnresolved, GF::kConnectionUnresolved);  // retried later
  LoadedGraph& gb = Load(b);
  Load(far);
  Graph::NodeHandle h = ga->GetNeighborConnectionDestination(first);
  ASSERT_TRUE(static_cast<bool>(h));
  EXPECT_EQ(h.m_pNode, &gb->GetNode(0));  // (2.5, 0, 0) is 1.5 from node 1
  EXPECT_FLOAT_EQ(first.m_fLength, 1.5f);
  // Success clears the unresolved mark, and the node and length found are kept in the link.
  EXPECT_EQ(first.m_bmConnectionFlags & (GF::kConnectionUnresolved | GF::kConnectionResolveFailed), 0);
  // Stored big-endian in the image.
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&first.m_fLength);
  EXPECT_EQ(KZ::Endian::big_get(raw, 4), std::bit_cast<std::uint32_t>(1.5f));
  // Nothing within 4 units of the far graph: failed for good.
  EXPECT_FALSE(static_cast<bool>(ga->GetNeighborConnectionDestination(second)));
  // This graph is loaded, but its nearest node is at x = 50, 49 units from node 1. That counts as
  // a lasting failure, unlike a graph that is not loaded yet, which leaves the link open for
  // another try.
  EXPECT_EQ(second.m_bmConnectionFlags & GF::kConnectionResolveFailed, GF::kConnectionResolveFailed);
  EXPECT_FALSE(static_cast<bool>(ga->GetNeighborConnectionDestination(second)));
}

// --- the text description ---

TEST(GraphDescription, ParsesAndRefuses) {
  GraphDesc d;
  std::string error;
  // Node 1 refers to property instance 0 several lines before the property is given, so a
  // reference may come ahead of what it names.
  ASSERT_TRUE(ParseGraphDescription(R"(
    guid 1 2 3 4
    identity "yard"
    node 0 0 0 radius 2
    node 4 0 0 props 0
    node 4 0 3
    link 0 1 both
    link 1 2 length 9
    external "street"
    cross 2 0
    property 0 "kind" uint 3
    visibility all rle
    hidden 0 2
    nexthop
    rtree 2
    graphflags 0x2
  )", &d, &error)) << error;
  EXPECT_EQ(d.identity, HashString_SDBM("yard"));
  EXPECT_EQ(d.nodes.size(), 3u);
  // The link marked both gives two connections and the plain one gives a single connection, 2 + 1
  // = 3.
  EXPECT_EQ(d.connections.size(), 3u);
  LoadedGraph g(d);
  ASSERT_NE(g.Get(), nullptr);
  // Nodes 1 and 2 are 3 apart, so 9 shows that a stated length replaces the distance.
  EXPECT_FLOAT_EQ(g->GetNodeConnectionFromDestination(g->GetNode(1), g->GetNode(2))->m_fLength, 9.0f);
  EXPECT_FALSE(g->GetNodeVisibility(g->GetNode(0), g->GetNode(2)));
  EXPECT_TRUE(g->GetNodeVisibility(g->GetNode(1), g->GetNode(2)));
  EXPECT_EQ(g->GetExternalCount(), 1u);
  EXPECT_EQ(g->GetHeader().m_bmGraphFlags.get(), 0x2u);
  // Each text is refused by itself. A link or cross needs its nodes to exist in the same text,
  // props 3 names an instance that is not given, and 0x10000 is one more than 16 bits can hold.
  const char* bad[] = {"graphflags 0x10000", "graphflags", "link 0 1", "node 0 0", "node 0 0 0 radius -1", "cross 0 0", "visibility some",
                       "node 0 0 0\nnode 1 0 0\nlink 0 5", "frobnicate", "node 0 0 0 props 3"};
  // d is reused as the output. The graph above was built into its own image, so overwriting d does
  // not disturb it.
  for (const char* text : bad) EXPECT_FALSE(ParseGraphDescription(text, &d, &error)) << text;
}

}  // namespace
}  // namespace navtest
