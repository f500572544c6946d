// The street map: the checks at load over damaged maps built by the writer,
// both name layouts, the tracking of the nearest segment along a walk, the
// street and cross street ahead, and forgetting an unloaded map.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/endian.h"
#include "foundation/hash.h"
#include "modules/hud/qmhud.h"
#include "modules/hud/street_map_handler.h"
#include "writers/street_map_writer.h"

#include "hud_test_support.h"

namespace {

using hudtest::Qmhud;
namespace W = quillmoor::writers;
namespace F = TULM::StreetMapFormat;
using TULM::StreetMapHandler;
using TULM::Common::HashString_SDBM;

// The position of a name is the street index used in links: 0 to 2 are the streets, 3 to 5 the
// avenues.
const std::vector<std::string> kNames = {"street_north", "street_middle", "street_south",
                                         "avenue_west",  "avenue_centre", "avenue_east"};

// Three streets along X (street k at z = 40k) and three avenues along Z
// (avenue i at x = 40i); node 3i + k stands at (40i, 0, 40k), half-width 8.
W::StreetMapDesc Grid(std::int32_t version) {
  W::StreetMapDesc d;
  d.version = version;
  // The fourth scale applies to w, so w = 16 gives the half-width 16 * 0.5 = 8.
  d.scale[3] = 0.5f;
  d.names = kNames;
  // X must be the outer loop, since a map is refused unless its nodes are sorted by X.
  for (std::int32_t i = 0; i < 3; ++i) {
    for (std::int32_t k = 0; k < 3; ++k) {
      F::NodeFields f;
      f.x = 40 * i;
      f.z = 40 * k;
      f.w = 16;
      const auto n = static_cast<std::uint32_t>(3 * i + k);
      int l = 0;
      const auto avenue = static_cast<std::uint32_t>(3 + i), street = static_cast<std::uint32_t>(k);
      // Links fill the slots from the front, the avenue before the street, and unused slots keep
      // their defaults. Node 4 gets {4, 3}, {4, 5}, {1, 1}, {1, 7}; corner node 0 gets {3, 1}, {0,
      // 3}. The order matters where tests expect the first of equal candidates.
      if (k > 0) f.links[l++] = {avenue, n - 1};
      if (k < 2) f.links[l++] = {avenue, n + 1};
      if (i > 0) f.links[l++] = {street, n - 3};
      if (i < 2) f.links[l++] = {street, n + 3};
      d.nodes.push_back(f);
    }
  }
  return d;
}

bool Valid(const std::vector<std::uint8_t>& bytes, std::string* error = nullptr) {
  char message[128] = "";
  const bool ok = F::Validate(bytes.data(), bytes.size(), message, sizeof message);
  if (error != nullptr) *error = message;
  return ok;
}

TEST(StreetMapFormat, NodeFieldsSurvivePackingAtTheirLimits) {
  F::NodeFields f;
  f.x = -131072;
  f.y = 2047;
  f.z = 131071;
  f.w = -128;
  // Street takes 8 bits and node 10, so 0xFF and 1023 are their limits. 0xA5, 0x2AA and 0x155 mix
  // ones and zeros, so that bits leaking into a neighbouring field show.
  f.links[0] = {0, 1023};
  f.links[1] = {254, 0};
  f.links[2] = {0xA5, 0x2AA};
  f.links[3] = {0xFF, 0x155};
  TULM::StreetMapNode node;
  F::Pack(f, &node);
  const F::NodeFields g = F::Unpack(node);
  EXPECT_EQ(f.x, g.x);
  EXPECT_EQ(f.y, g.y);
  EXPECT_EQ(f.z, g.z);
  EXPECT_EQ(f.w, g.w);
  for (int i = 0; i < F::kLinkCount; ++i) {
    EXPECT_EQ(f.links[i].StreetIndex, g.links[i].StreetIndex) << i;
    EXPECT_EQ(f.links[i].NextNodeIndex, g.links[i].NextNodeIndex) << i;
  }
  // The words as stored: X in a's top 18 bits, Z split over a's low 2 bits and b's top 16.
  EXPECT_EQ(0x80001FFDu, node.a.get());
  // The top 16 bits of b are the rest of Z, 0xFFFF, and the next 8 are w, where 0x80 is -128. In
  // a, the 12 bits between X and Z hold Y, 0x7FF.
  EXPECT_EQ(0xFFFF8000u, node.b.get());
}

TEST(StreetMapFormat, DamagedMapsAreRefusedWithTheirReason) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  std::vector<Case> cases;
  const auto grid = [](std::int32_t version) { return Grid(version); };
  {
    std::vector<std::uint8_t> b = W::BuildStreetMap(grid(2));
    b.resize(39);
    cases.push_back({"short header", b, "shorter than the 40-byte header"});
  }
  for (std::int32_t version : {1, 2}) {
    W::StreetMapDesc d = grid(version);
    d.nameCount = -1;
    cases.push_back({"negative names", W::BuildStreetMap(d), "name count -1 is negative"});
    d = grid(version);
    d.nodeCount = -3;
    cases.push_back({"negative nodes", W::BuildStreetMap(d), "node count -3 is negative"});
    d = grid(version);
    d.nodeCount = 10;
    cases.push_back({"nodes past the end", W::BuildStreetMap(d), "10 nodes at offset"});
    d = grid(version);
    // Adding the size of the nodes to this offset would overflow a signed 32-bit number, so the
    // check must not rely on such a sum.
    d.nodeOffset = 0x7FFFFFF0;
    cases.push_back({"node offset far out", W::BuildStreetMap(d), "do not fit"});
    d = grid(version);
    d.nameOffset = -4;
    cases.push_back({"negative name offset", W::BuildStreetMap(d), "do not fit"});
    d = grid(version);
    d.nameCount = 200;
    cases.push_back({"names past the end", W::BuildStreetMap(d), "do not fit"});
    d = grid(version);
    d.nodes[4].links[0].StreetIndex = 6;
    cases.push_back({"street past the names", W::BuildStreetMap(d), "node 4 link 0 names street 6 of 6"});
    d = grid(version);
    d.nodes[8].links[1].NextNodeIndex = 9;
    cases.push_back({"link past the nodes", W::BuildStreetMap(d), "node 8 link 1 names node 9 of 9"});
    d = grid(version);
    // The X values now run 80, 0, 0, 40, so node 1 is the first out of order. The links still name
    // existing nodes and streets, so the sorting is what gets refused.
    std::swap(d.nodes[0], d.nodes[8]);
    cases.push_back({"unsorted nodes", W::BuildStreetMap(d), "node 1 is not sorted by X (0 after 80)"});
    d = grid(version);
    d.names.resize(257, "extra");
    cases.push_back({"257 names", W::BuildStreetMap(d), "257 names are more than 256"});
    // Nodes read in place must lie on their records' alignment.
    W::StreetMapLayout layout;
    W::BuildStreetMap(grid(version), &layout);
    d = grid(version);
    // Two bytes earlier the nodes still fit in the map, so the range check passes and the
    // alignment is what fails.
    d.nodeOffset = static_cast<std::int32_t>(layout.nodes) - 2;
    cases.push_back({"misaligned nodes", W::BuildStreetMap(d), "are not 4-aligned"});
  }
  {
    W::StreetMapDesc d = grid(2);
    d.nameOffset = F::kHeaderSize + 1;
    cases.push_back({"misaligned name offsets", W::BuildStreetMap(d), "name offsets at offset 41 are not 2-aligned"});
  }
  {
    // Version 2: a negative offset points back into the table, an offset past the map outside it.
    W::StreetMapLayout layout;
    std::vector<std::uint8_t> b = W::BuildStreetMap(grid(2), &layout);
    // The table holds one signed 16-bit offset per name, so layout.names + 2 belongs to name 1.
    // 0xFFFE reads as -2.
    KZ::Endian::big_put(&b[layout.names + 2], 0xFFFEu, 2);
    cases.push_back({"negative name offset in the table", b, "name 1 starts at"});
    b = W::BuildStreetMap(grid(2), &layout);
    KZ::Endian::big_put(&b[layout.names + 4], 0x7FFFu, 2);
    cases.push_back({"name offset past the map", b, "name 2 starts at"});
    // The last name without its NUL at the very end of a map without nodes.
    W::StreetMapDesc d = grid(2);
    d.nodes.clear();
    d.names = {"a", "bcd"};
    d.nodeOffset = 40;
    b = W::BuildStreetMap(d, &layout);
    // Two offsets take 4 bytes and the text a, NUL, bcd takes 5, so the cut removes just the last
    // NUL. With no nodes the names lie at the very end, and node offset 40 still falls inside the
    // shortened map.
    b.resize(layout.names + 4 + 5);
    cases.push_back({"unterminated name", b, "name 1 has no terminating NUL"});
  }
  {
    W::StreetMapLayout layout;
    std::vector<std::uint8_t> b = W::BuildStreetMap(grid(1), &layout);
    // Record 1 is filled to its last byte. The NUL has to be found within a name's own record, so
    // one in the next record does not count.
    std::memset(&b[layout.names + F::kNameRecordSize], 'x', F::kNameRecordSize);
    cases.push_back({"record without NUL", b, "name 1 has no terminating NUL"});
  }
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Valid(c.bytes, &error)) << c.what;
    EXPECT_NE(std::string::npos, error.find(c.reason)) << c.what << ": " << error;
  }
  // The limits themselves are accepted.
  W::StreetMapDesc full = Grid(1);
  full.names.resize(256, "extra");
  EXPECT_TRUE(Valid(W::BuildStreetMap(full)));
  EXPECT_TRUE(Valid(W::BuildStreetMap(W::StreetMapDesc{})));
}

// The handler reads the bound map in place and knows it by its address, so bytes_ keeps the data
// for as long as the test uses it.
class StreetMapTest : public ::testing::Test {
 protected:
  void Bind(const W::StreetMapDesc& desc) {
    bytes_ = W::BuildStreetMap(desc);
    ASSERT_TRUE(streets_.BindMap(bytes_.data(), bytes_.size()));
  }
  // With init the whole graph is searched and a segment must be found. Without it the handler
  // tracks on from the segment it holds, and the result is ignored because false can simply mean
  // that the segment did not change.
  void At(float x, float z, bool init = false) {
    const ZwV3d p{x, 0.0f, z};
    if (init) {
      ASSERT_TRUE(streets_.Init(&p));
    } else {
      streets_.Update(&p);
    }
  }
  std::pair<std::uint32_t, std::uint32_t> Names(ZwV3d facing) {
    // Both start at 7, so a 0 in the result was written by Gets and stands for no street.
    std::uint32_t street = 7, cross = 7;
    streets_.Gets(street, cross, &facing);
    return {street, cross};
  }
  static std::uint32_t H(int street) { return HashString_SDBM(kNames[static_cast<std::size_t>(street)].c_str()); }

  StreetMapHandler streets_;
  std::vector<std::uint8_t> bytes_;
};

TEST_F(StreetMapTest, BothNameLayoutsGiveTheStreetAndTheCrossStreetAhead) {
  for (std::int32_t version : {1, 2}) {
    Bind(Grid(version));
    At(40.0f, 30.0f, true);
    EXPECT_EQ(4, streets_.m_NearestStreetN1Index) << version;
    EXPECT_EQ(3, streets_.m_NearestStreetN2Index) << version;
    // Facing the junction ahead: the street is the centre avenue, the cross
    // street the most nearly perpendicular link (the first of two equal ones).
    EXPECT_EQ(std::make_pair(H(4), H(1)), Names({0, 0, 1})) << version;
    // Facing away the node behind is ahead, exactly 30 units away: no cross street.
    EXPECT_EQ(std::make_pair(H(4), 0u), Names({0, 0, -1})) << version;
    // At z = 15 node 3 is close enough to give its cross street, street 0; from 30 away it was
    // not.
    At(40.0f, 15.0f);
    EXPECT_EQ(std::make_pair(H(4), H(0)), Names({0, 0, -1})) << version;
  }
}

TEST_F(StreetMapTest, APositionBeyondTheHalfWidthGivesNoStreet) {
  Bind(Grid(2));
  // The point is 10 from both the avenue at x = 40 and the street at z = 40, beyond the half-width
  // 8. At x = 47.5 the avenue is 7.5 away and answers.
  At(50.0f, 30.0f, true);
  // The nearest segment is searched over the whole graph; equal ones keep the first found.
  EXPECT_EQ(4, streets_.m_NearestStreetN1Index);
  EXPECT_EQ(3, streets_.m_NearestStreetN2Index);
  EXPECT_EQ(0u, Names({0, 0, 1}).first);
  At(47.5f, 30.0f);
  EXPECT_EQ(H(4), Names({0, 0, 1}).first);
}

TEST_F(StreetMapTest, TheTrackedSegmentSwitchesOnlyWhenNearerByTheMargin) {
  Bind(Grid(2));
  At(40.0f, 30.0f, true);
  struct Step {
    float x, z;
    bool moves;
    std::int32_t n1, n2;
  };
  // Near junction node 4: 1.44 from the avenue, 0.49 then 0.36 from the street east.
  const Step steps[] = {{41.2f, 39.3f, false, 4, 3}, {41.2f, 39.4f, true, 7, 4}, {41.2f, 39.4f, false, 7, 4},
                        {60.0f, 39.0f, false, 7, 4}, {80.0f, 20.0f, true, 6, 7}};
  // The steps run in order from the segment the last one left. At z = 39.3 the squared distances
  // differ by 0.95 and nothing moves; at 39.4 they differ by 1.08 and the segment changes.
  // Repeating that position changes nothing, so the margin prevents flicker between two segments.
  for (const Step& s : steps) {
    const ZwV3d p{s.x, 0.0f, s.z};
    EXPECT_EQ(s.moves, streets_.Update(&p)) << s.x << " " << s.z;
    EXPECT_EQ(s.n1, streets_.m_NearestStreetN1Index) << s.x << " " << s.z;
    EXPECT_EQ(s.n2, streets_.m_NearestStreetN2Index) << s.x << " " << s.z;
  }
  EXPECT_EQ(H(5), Names({0, 0, 1}).first);
}

TEST_F(StreetMapTest, WithoutAMapNothingIsAnsweredAndAnUnloadedMapIsForgotten) {
  const ZwV3d p{40.0f, 0.0f, 30.0f};
  EXPECT_FALSE(streets_.Init(&p));
  EXPECT_FALSE(streets_.Update(&p));
  EXPECT_EQ(std::make_pair(0u, 0u), Names({0, 0, 1}));
  EXPECT_FLOAT_EQ(30.0f, streets_.m_marker.z);

  Bind(Grid(2));
  At(40.0f, 30.0f, true);
  // Unloading another map's data leaves this one bound.
  std::vector<std::uint8_t> other = W::BuildStreetMap(Grid(1));
  // Unloading is matched by the data pointer: the other map's buffer is ignored, and this map's
  // own buffer drops the binding along with the names last answered.
  PXD::CResourceHandler::CResourceUnloadInfo info;
  info.m_pData = other.data();
  streets_.UnloadResource(info);
  EXPECT_EQ(H(4), Names({0, 0, 1}).first);
  info.m_pData = bytes_.data();
  streets_.UnloadResource(info);
  EXPECT_FALSE(streets_.HasMap());
  EXPECT_EQ(std::make_pair(0u, 0u), Names({0, 0, 1}));
  EXPECT_FALSE(streets_.Update(&p));
}

TEST_F(StreetMapTest, ASmallerMapBoundLaterStartsAfreshWithItsOwnNames) {
  Bind(Grid(2));
  At(80.0f, 70.0f, true);
  // Nodes 7 and 8 do not exist in the two-node map bound next, so BindMap must put the indices
  // back to 0.
  EXPECT_EQ(7, streets_.m_NearestStreetN1Index);
  EXPECT_EQ(8, streets_.m_NearestStreetN2Index);
  // Two nodes of one street named differently: the old indices and hashes must not survive.
  W::StreetMapDesc small;
  small.names = {"lane"};
  F::NodeFields a, b;
  a.w = b.w = 8;
  b.x = 20;
  a.links[0] = {0, 1};
  b.links[0] = {0, 0};
  small.nodes = {a, b};
  Bind(small);
  EXPECT_EQ(0, streets_.m_NearestStreetN1Index);
  const ZwV3d p{10.0f, 0.0f, 1.0f};
  ASSERT_TRUE(streets_.Init(&p));
  std::uint32_t street = 0, cross = 0;
  const ZwV3d facing{1, 0, 0};
  streets_.Gets(street, cross, &facing);
  EXPECT_EQ(HashString_SDBM("lane"), street);
  // Node b is 10 ahead, near enough for a cross street, but its one link leads back along the same
  // street.
  EXPECT_EQ(0u, cross);
}

TEST_F(StreetMapTest, OutOfRangeLinksReadAsEmpty) {
  Bind(Grid(2));
  // Validation refuses a map with such links, so the node is packed by hand. Nodes end at 8 and
  // names at 5, and one bad half is enough to empty a link.
  F::NodeFields f;
  f.links[0] = {2, 9};     // a node past the map
  f.links[1] = {6, 1};     // a street past the names
  f.links[2] = {1, 2};
  TULM::StreetMapNode node;
  F::Pack(f, &node);
  TULM::StreetMapNodeLink links[F::kLinkCount];
  streets_.getLinkData(links, &node);
  EXPECT_EQ(F::kEmptyStreet, links[0].StreetIndex);
  EXPECT_EQ(F::kEmptyStreet, links[1].StreetIndex);
  EXPECT_EQ(1u, links[2].StreetIndex);
  EXPECT_EQ(F::kEmptyStreet, links[3].StreetIndex);
}

TEST(StreetMapGeometry, DistanceToASegmentAndUnitVectors) {
  const ZwV3d a{0, 0, 0}, b{10, 0, 0};
  struct Case {
    ZwV3d p;
    float sq;
  };
  // Beyond an end the distance runs to that end point: (-3, 0, 4) gives 9 + 16 and (13, 4, 0)
  // gives 9 + 16 as well.
  const Case cases[] = {{{-3, 0, 4}, 25.0f}, {{5, 0, 2}, 4.0f}, {{13, 4, 0}, 25.0f}, {{10, 0, 0}, 0.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(c.sq, StreetMapHandler::SqDistPointToLine(&c.p, &a, &b)) << c.p.x;
  // A segment of one point is the point.
  const ZwV3d p{3, 0, 4};
  EXPECT_FLOAT_EQ(25.0f, StreetMapHandler::SqDistPointToLine(&p, &a, &a));
  ZwV3d u;
  StreetMapHandler::GetUnitVector(&u, &b, &a);
  EXPECT_FLOAT_EQ(1.0f, u.x);
  // Equal points have no direction, and the result is the zero vector. A NaN from dividing by zero
  // would fail the comparison.
  StreetMapHandler::GetUnitVector(&u, &a, &a);
  EXPECT_FLOAT_EQ(0.0f, u.x * u.x + u.y * u.y + u.z * u.z);
}

TEST(MinimapFloors, ElevationsGiveTheirFloors) {
  using namespace TULM::Modules::HUD;
  struct Case {
    float e;
    MinimapFloor floor;
  };
  // Some pairs sit on both sides of an edge: -9 belongs to a lower floor than -8.9, while 3 is
  // still the first floor and 3.1 the second.
  const Case cases[] = {{-9.0f, MINIMAPFLOOR_BASEMENT_THREE}, {-8.9f, MINIMAPFLOOR_BASEMENT_TWO},
                        {-1.0f, MINIMAPFLOOR_BASEMENT_ONE},   {0.0f, MINIMAPFLOOR_FIRST},
                        {3.0f, MINIMAPFLOOR_FIRST},           {3.1f, MINIMAPFLOOR_SECOND},
                        {5.0f, MINIMAPFLOOR_SECOND},          {11.0f, MINIMAPFLOOR_THIRD},
                        {12.0f, MINIMAPFLOOR_FOURTH},         {500.0f, MINIMAPFLOOR_FOURTH}};
  for (const Case& c : cases) EXPECT_EQ(c.floor, Qmhud::ConvertElevationToFloor(c.e)) << c.e;
}

class MinimapWithoutMap : public hudtest::HudWorld {};

TEST_F(MinimapWithoutMap, EveryMarkerOperationAnswersNothing) {
  Load();
  Qmhud& h = *hud;
  TULM::Modules::HUD::MarkerInfo type;
  const ZwV3d p{1, 2, 3};
  EXPECT_EQ(-1, h.AddMarker(&type, &p, 0, nullptr, nullptr));
  // The -1 from a failed AddMarker can be handed straight back and is refused.
  EXPECT_FALSE(h.RemoveMarker(-1));
  EXPECT_FALSE(h.SetMiniMapMarkerEntity(0, nullptr));
  EXPECT_EQ(nullptr, h.GetMarkerPosition(0));
  EXPECT_EQ(nullptr, h.GetMarkerTypeNameOfMarker(0));
  EXPECT_FALSE(h.IsMarkerVisible(0));
  h.SetPlayerSettableMarker(p);
  EXPECT_EQ(-1, h.m_playerSettableMarkerIndex);
  h.TurnOffPlayerSettableMarker();
  EXPECT_EQ(-1, h.m_playerSettableMarkerIndex);
  h.HideMiniMap();
  // Hiding sets the counter to 1 even with no map, and showing takes it back to 0.
  EXPECT_EQ(1, h.m_hideResponseCrewTimer);
  h.ShowMiniMap();
  EXPECT_EQ(0, h.m_hideResponseCrewTimer);
}

}  // namespace
