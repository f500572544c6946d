// The traffic manager's rules on a writer-made street: its section and the
// corrections made after it, the maximum (the 64 slots, night, rain,
// population control, opposition levels), spawn intervals, templates from
// spawn lists (parity, per-node memory, fallbacks), the ring round the
// camera, the candidate search and its placement along roads, blockers, the
// spawning and removal round the camera, answers of the NPC budgets, and the
// relay that retargets a manager.
#include <algorithm>
#include <bit>
#include <set>

#include "traffic_test_support.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc_manager/npc_manager.h"
#include "physics/collision_filter.h"
#include "physkit/rigid_body.h"
#include "physkit/shape.h"
#include "physkit/world.h"
#include "../../support/channel_reports.h"

namespace traffictest {
namespace {

using TM = M::TrafficManager;
using leveltest::Player;
constexpr std::uint32_t kSpawnFlags = TM::kNodeSpawnFlags;

// The number sits in the last word of the id, so a test can read back which template it was given.
// The template walk below does this through m_data[3].
guid128_t Template(std::uint32_t n) { return guid128_t(0x7D5, 0, 0, n); }
const guid128_t kList(0x7D6, 0, 0, 1);

// Distance in the ground plane. Height is left out, so a spawn point lifted off or dropped onto
// the road still measures as its offset along it.
float Flat(const ZwV3d& a, const ZwV3d& b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z)); }

// Adds two builders to the shared traffic world: the section fields of a standard ring, and a
// street of nodes on the z axis. The cases reckon with a camera at the origin that looks along +z,
// so a negative z is out of sight.
class TrafficManagers : public TrafficWorld {
 protected:
  // A ring of min 20, max 60 round the camera, on-screen spawns from 55 on.
  static void Ring(W::ChunkedPacketWriter& w) {
    // Field 6 is the minimum and field 9 the maximum. Field 8, the on-screen minimum, is written
    // as 70, above the maximum on purpose: reading the section holds it at 60, and
    // CalculateSpawnDistances then works with 55.
    w.Float(6, 20.0f).Float(8, 70.0f).Float(9, 60.0f);
    w.Guid(1, kGraphId);
  }
  // Nodes along the z axis at the given distances (negative: behind the camera).
  Graph* Street(std::initializer_list<float> zs, std::vector<std::uint32_t> spawnFlags = {}) {
    // Each node gets a property instance of its own at the same index, so one counter numbers
    // both. Pushing one without the other would shift the flags onto the wrong nodes.
    W::GraphDesc d;
    int i = 0;
    for (float z : zs) {
      // A flag list shorter than the street is fine: the nodes past its end get 0, which is a
      // plain spawn point.
      const std::uint32_t f = i < static_cast<int>(spawnFlags.size()) ? spawnFlags[static_cast<std::size_t>(i)] : 0;
      d.propertyInstances.push_back({U32(kSpawnFlags, f)});
      d.nodes.push_back(NodeAt(0, z, static_cast<std::uint16_t>(i)));
      ++i;
    }
    return Load(d);
  }
};

TEST_F(TrafficManagers, TheSectionIsCorrectedAfterItIsRead) {
  TM* tm = Manager([](W::ChunkedPacketWriter& w) {
    // Besides the ring, the section asks for a sibling distance of 3 (kept squared, 9), a removal
    // distance of 10 (below the spawn maximum of 60, so it becomes 60 + 5), a damage chance of 25
    // percent (kept as 0.25) and a minimum count of 9 over a maximum of 4.
    Ring(w);
    w.Float(10, 3.0f).Float(12, 10.0f).Float(13, 2.5f).Float(24, 25.0f).Word(15, 9).Word(16, 4).Float(5, -3.0f);
  });
  EXPECT_FLOAT_EQ(tm->m_MinOnscreenSpawnDistance, 60.0f) << "held at the maximum";
  EXPECT_FLOAT_EQ(tm->m_MinDespawnDistance, 65.0f) << "raised to the maximum + 5";
  EXPECT_FLOAT_EQ(tm->m_MinSpawnDistanceFromSiblingSquared, 9.0f);
  EXPECT_FLOAT_EQ(tm->m_SpawnTimer, 2.5f);
  EXPECT_FLOAT_EQ(tm->m_CarDamageProbability, 0.25f);
  EXPECT_EQ(tm->m_MinActive, 4) << "never above the maximum";
  EXPECT_EQ(tm->m_SiblingGroupHandle, 0xFFFFFFFFu);

  TM* flipped = Manager([](W::ChunkedPacketWriter& w) {
    // The minimum of 50 lies above the maximum of 40, so the maximum moves to 50 + 5 = 55. The
    // on-screen minimum of 10 is raised to the near edge, 50. Field 11 names a sibling group,
    // which makes the manager reserve a slot handle.
    w.Float(6, 50.0f).Float(9, 40.0f).Float(8, 10.0f).Float(7, 30.0f).Text(11, "trafficSiblings");
  });
  EXPECT_FLOAT_EQ(flipped->m_MaxSpawnDistance, 55.0f);
  EXPECT_FLOAT_EQ(flipped->m_MinOnscreenSpawnDistance, 50.0f);
  // Distances that are not finite or too large to keep apart count as 0.
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e30f}) {
    // A NaN compares false with everything, so a plain ordering check would let it through. At
    // 1e30 a float can't hold the extra 5, so minimum and maximum would come out equal; the strict
    // comparison below catches both.
    TM* odd = Manager([bad](W::ChunkedPacketWriter& w) { w.Float(6, bad).Float(9, bad); });
    EXPECT_LT(odd->m_MinSpawnDistance, odd->m_MaxSpawnDistance) << bad;
    Destroy(odd);
  }
  // Counts too large for the population arithmetic are held within range.
  TM* crowded = Manager([](W::ChunkedPacketWriter& w) { w.Word(15, 0x40000000).Word(16, 0x7FFFFFFF); });
  EXPECT_EQ(crowded->m_MaxActive, TM::kLargestActiveCount);
  EXPECT_LE(crowded->GetCurrentMaxActive(), TM::kMaxSpawned);
  Destroy(crowded);
  TM* unscaled = Manager([](W::ChunkedPacketWriter& w) {
    w.Word(16, 8).Float(23, std::numeric_limits<float>::quiet_NaN());
  });
  EXPECT_LE(unscaled->GetCurrentMaxActive(), 8) << "a velocity scale that is no number takes nothing off";
  Destroy(unscaled);
  EXPECT_FLOAT_EQ(flipped->m_MinDespawnDistance, 30.0f) << "the off-screen maximum is the floor";
  EXPECT_NE(flipped->m_SiblingGroupHandle, 0xFFFFFFFFu);
  EXPECT_EQ(groups->GetSlotReservations(static_cast<int>(flipped->m_SiblingGroupHandle)), 1u);
  // The handle is copied out before Destroy, because the manager can't be asked for it afterwards,
  // and the group table is then checked for the released reservation.
  const int handle = static_cast<int>(flipped->m_SiblingGroupHandle);
  Destroy(flipped);
  EXPECT_EQ(groups->GetSlotReservations(handle), 0u) << "given back";
}

TEST_F(TrafficManagers, TheRingFollowsTheOnScreenMinimumAndTheOffScreenFloor) {
  TM* tm = Manager(&Ring);
  float mn, mx, on, off;
  ZwV3d cam, centre;
  // The four distances come back squared, to be compared with squared lengths: 20 gives 400 and 60
  // gives 3600. With no off-screen maximum in the section, the general maximum serves for it.
  EXPECT_FLOAT_EQ(tm->CalculateSpawnDistances(mn, mx, on, off, cam, &centre), 0.0f) << "nobody moves";
  EXPECT_FLOAT_EQ(mn, 400.0f);
  EXPECT_FLOAT_EQ(mx, 3600.0f);
  EXPECT_FLOAT_EQ(on, 55.0f * 55.0f) << "60 becomes 55 here";
  EXPECT_FLOAT_EQ(off, 3600.0f);
  EXPECT_FLOAT_EQ(centre.z, 7.5f) << "7.5 ahead of the camera";
  EXPECT_FLOAT_EQ(centre.x, 0.0f);

  // An off-screen maximum of 30 inside a minimum of 40 would leave no room behind the camera. In
  // squares, 900 is raised to 40 x 40 + 25 = 1625, which keeps it just outside the inner edge.
  TM* near = Manager([](W::ChunkedPacketWriter& w) { w.Float(6, 40.0f).Float(9, 60.0f).Float(7, 30.0f); });
  near->CalculateSpawnDistances(mn, mx, on, off, cam, nullptr);
  EXPECT_FLOAT_EQ(off, 1625.0f) << "900 raised to 1600 + 25";
}

TEST_F(TrafficManagers, TheMaximumIsHeldAtTheSixtyFourSlotsAndReportedOnce) {
  qmtest::ChannelReports reports(TM::ReportChannel());
  TM* tm = Manager([](W::ChunkedPacketWriter& w) { w.Word(16, 100).Word(17, 80); });
  EXPECT_EQ(tm->GetCurrentMaxActive(), 64);
  EXPECT_EQ(reports.Count("held at 64"), 1);
  // Reading the same section a second time meets the same excess, so this shows that the report is
  // tied to the manager and not to each read.
  tm->HandleAttributes(*bound.back());
  EXPECT_EQ(reports.Count("held at 64"), 1) << "once";
  std::vector<Entity*> made;
  for (int i = 0; i < 65; ++i) {
    W::ChunkedPacketWriter w("Entity");
    w.InstanceId(Template(1000 + static_cast<std::uint32_t>(i)));
    auto* e = Place<Entity>(w.Finish());
    made.push_back(e);
    // Eviction is off, so the first 64 children take the slots and the one at i = 64 is turned
    // away without changing the count.
    EXPECT_EQ(tm->AddChild(e, false), i < 64) << i;
  }
  EXPECT_EQ(tm->m_NumActive, 64);
}

TEST_F(TrafficManagers, NightHoursAndTheMaximaOfLevelsAndIntervals) {
  TM* tm = Manager([](W::ChunkedPacketWriter&) {});
  // The clock's hours are read through IsItNighttime, tested by its rule:
  // with no clock it is day.
  EXPECT_FALSE(tm->IsItNighttime());

  struct Level {
    int level, threshold, lo, hi, expected;
  };
  // Between threshold and level 4 the result is lo + (hi - lo) x (level - threshold) / (4 -
  // threshold): the first row gives 3 + 6 x 1 / 3 = 5. Below the threshold it is 0, at the
  // threshold lo, and a level above 4 counts as 4. Where lo exceeds hi, as with 9 and 3, lo wins.
  for (const Level& c : {Level{2, 1, 3, 9, 5}, Level{0, 1, 3, 9, 0}, Level{1, 1, 3, 9, 3}, Level{4, 1, 3, 9, 9},
                         Level{7, 0, 3, 9, 9}, Level{2, 0, 9, 3, 9}, Level{3, 4, 1, 8, 0}}) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << ", threshold " << c.threshold);
    EXPECT_EQ(tm->CalculateMaxActive(c.level, c.threshold, c.lo, c.hi), c.expected);
  }

  // Crime watch drives the level and the interval.
  auto hoods = std::make_unique<M::NeighborhoodManager>(11u);
  // The neighbourhood manager has to exist and hold its level before the traffic manager is asked,
  // since level, maximum and interval are worked out from it on every call.
  hoods->SetCrimeWatchOppositionLevel(static_cast<M::NeighborhoodType>(0), 2, true, false);
  ASSERT_EQ(hoods->GetCrimeWatchOppositionLevel(static_cast<M::NeighborhoodType>(0)), 2);
  TM* watch = Manager([](W::ChunkedPacketWriter& w) {
    // Control 1 follows crime watch, with a threshold of 0, counts from 2 to 10 and intervals from
    // 2 to 6 seconds. The growing interval at level 2 is 2 + 4 x 2 / 4 = 4.
    w.Word(25, 1).Word(15, 2).Word(16, 10).Word(26, 0).Float(13, 2.0f).Float(14, 6.0f).Word(28, TM::kFlagIntervalGrows);
  });
  EXPECT_EQ(watch->GetOppLevel(), 2);
  EXPECT_EQ(watch->GetCurrentMaxActive(), 2 + (8 * 2) / 4);
  EXPECT_FLOAT_EQ(watch->GetSpawnFrequency(), 4.0f);
  // With both flags set, shrinking decides and mirrors the value within its range. Level 2 is the
  // midpoint, where both directions give 4, so it can't tell them apart; level 4 below does, as
  // growing would give 6 and shrinking gives 2.
  watch->m_Flags |= TM::kFlagIntervalShrinks;
  EXPECT_FLOAT_EQ(watch->GetSpawnFrequency(), 4.0f) << "6 + 2 - 4";
  hoods->SetCrimeWatchOppositionLevel(static_cast<M::NeighborhoodType>(0), 4, true, false);
  EXPECT_FLOAT_EQ(watch->GetSpawnFrequency(), 2.0f) << "at level 4, 6 becomes 2";
  EXPECT_EQ(watch->GetCurrentMaxActive(), 10) << "level 4 keeps the maximum";
  // The negative control turns the scale round: the crime watch level is still 4, yet the manager
  // sees 0.
  watch->m_PopulationControl = M::POPULATION_CONTROL__NegativeCrimewatch;
  EXPECT_EQ(watch->GetOppLevel(), 0);
  EXPECT_EQ(watch->GetCurrentMaxActive(), 2) << "the level at the threshold gives the minimum";
  // The neighbourhoods were made with a count of 11, so index 11 is one past the last. The answer
  // -1 must not go through the level formula, where a level under the threshold gives 0; the plain
  // maximum applies instead.
  watch->m_NeighborhoodIdx = 11;
  EXPECT_EQ(watch->GetOppLevel(), -1) << "no such neighbourhood";
  EXPECT_EQ(watch->GetCurrentMaxActive(), 10);
  // The index is put back to a valid one first, otherwise the unknown neighbourhood would decide
  // the result and not the bribe.
  watch->m_PopulationControl = M::POPULATION_CONTROL__Bribe;
  watch->m_NeighborhoodIdx = 0;
  EXPECT_EQ(watch->GetCurrentMaxActive(), 2) << "not bribed: the minimum";
  watch->m_PopulationControl = M::POPULATION_CONTROL__NegativeBribe;
  EXPECT_EQ(watch->GetCurrentMaxActive(), 10);
  // Population control 30 without the people's budget counts nobody: the
  // maximum.
  watch->m_PopulationControl = M::POPULATION_CONTROL__NPCInstanceCount;
  EXPECT_EQ(watch->GetCurrentMaxActive(), 10);
}

// Population control 30: U is the people's budget's instance count less
// this manager's own awake NPCs; with none in the budget and five held, U is
// -5 and the maximum rises past B.
TEST_F(TrafficManagers, TheInstanceCountRuleReadsThePeoplesBudget) {
  M::NPCManager::Open();
  // The rule is min + (40 - U) x (max - min) / 40. With U = 0 that is 2 + 40 x 8 / 40 = 10. The
  // five NPCs added below bring U to -5 and the result to 2 + 45 x 8 / 40 = 11, one above the
  // configured maximum.
  TM* tm = Manager([](W::ChunkedPacketWriter& w) { w.Word(25, 30).Word(15, 2).Word(16, 10); });
  EXPECT_EQ(tm->GetCurrentMaxActive(), 10) << "U = 0";
  for (std::uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(tm->AddChild(MakeNPC(Template(900 + i), 0, -30), false));
  EXPECT_EQ(tm->GetNPCInstanceCount(), 5);
  EXPECT_EQ(tm->GetCurrentMaxActive(), 2 + (45 * 8) / 40);
  tm->m_PopulationControl = M::POPULATION_CONTROL__VehicleInstanceCount;
  EXPECT_EQ(tm->GetCarInstanceCount(), 0);
  EXPECT_EQ(tm->GetCurrentMaxActive(), 10) << "no cars: (23 x 8) / 23 above the minimum";
  M::NPCManager::Close();
}

TEST_F(TrafficManagers, TemplatesWalkTheListByParityAndRememberWhatEachNodeHadUsed) {
  Templates({Template(1), Template(2), Template(3), Template(4), Template(5), Template(9)});
  MakeList<M::NPCList>(kList, {Template(1), Template(2), Template(3), Template(4), Template(5)});
  // The list holds templates 1 to 5, and the spawn target is template 9, which is not in the list,
  // so a fallback can be told from a pick.
  TM* tm = Manager([](W::ChunkedPacketWriter& w) { w.Guid(29, kList).Guid(0, Template(9)); });
  auto pick = [&](TM::SpawnRestriction r, const Graph::Node* node = nullptr) {
    const guid128_t* g = tm->GetSpawnGuid(node, r);
    // Template n stands at index n - 1 of the list, so the helper returns list indices. For the
    // spawn target, template 9, it returns 8.
    return static_cast<int>(g->m_data[3]) - 1;
  };
  // The stored index is the last one given, and the search begins after it. Males take odd indices
  // by default: 0 leads to 1, then 3, and from there past 4 and round the end to 1 again.
  tm->m_NextSpawnIndex = 0;
  EXPECT_EQ(pick(TM::SPAWN_GUID_MALE), 1);
  EXPECT_EQ(pick(TM::SPAWN_GUID_MALE), 3);
  EXPECT_EQ(pick(TM::SPAWN_GUID_MALE), 1) << "wraps to the first odd index";
  tm->m_Flags |= TM::kFlagMalesEven;
  // Starting after 4, the walk wraps at once and, with males now even, gives 0, 2 and 4. The
  // female pick goes on from 4, passes over 0 and stops at 1; the unrestricted pick then simply
  // takes the next, 2.
  tm->m_NextSpawnIndex = 4;
  EXPECT_EQ(pick(TM::SPAWN_GUID_MALE), 0);
  EXPECT_EQ(pick(TM::SPAWN_GUID_MALE), 2);
  EXPECT_EQ(pick(TM::SPAWN_GUID_MALE), 4);
  EXPECT_EQ(pick(TM::SPAWN_GUID_FEMALE), 1);
  EXPECT_EQ(pick(TM::SPAWN_GUID_ANY), 2);

  // A list of one ignores the restriction; no list falls back to the target.
  const guid128_t single(0x7D6, 0, 0, 2);
  MakeList<M::VehicleList>(single, {Template(4)});
  tm->m_EntityListID = single;
  EXPECT_EQ(pick(TM::SPAWN_GUID_FEMALE), 3);
  tm->m_EntityListID = guid128_t(0x7D6, 0, 0, 99);
  EXPECT_EQ(pick(TM::SPAWN_GUID_ANY), 8) << "the spawn target";
  const guid128_t unknown(0x7D6, 0, 0, 3);
  MakeList<M::VehicleList>(unknown, {Template(77)});
  tm->m_EntityListID = unknown;
  EXPECT_EQ(pick(TM::SPAWN_GUID_ANY), 8) << "a template nobody stores";

  // The node's memory: used indices are skipped until all have been used.
  Graph* g = Street({-30.0f});
  tm->m_SpawnGraphID = kGraphId;
  tm->m_EntityListID = kList;
  const Graph::Node* node = &g->GetNode(0);
  // With -1 the walk begins at index 0. Every pick for this node also sets that index's bit in the
  // node's user data, so five picks from five entries leave 0x1F.
  tm->m_NextSpawnIndex = -1;
  std::set<int> seen;
  for (int i = 0; i < 5; ++i) seen.insert(pick(TM::SPAWN_GUID_ANY, node));
  EXPECT_EQ(seen.size(), 5u) << "each index once before any repeats";
  EXPECT_EQ(g->GetNodeUserData(*node), 0x1F);
  tm->SetIndexUsed(node, 20);
  EXPECT_EQ(g->GetNodeUserData(*node), 0x1F) << "only 16 indices are remembered";
  // All five bits are set, so no index is free. The memory is wiped and the new pick marked, which
  // leaves exactly one bit; without the wipe the node could never be served again.
  tm->GetSpawnGuid(node, TM::SPAWN_GUID_ANY);
  EXPECT_EQ(std::popcount(g->GetNodeUserData(*node)), 1) << "cleared when full, then one used";
}

TEST_F(TrafficManagers, CandidatesAndPlacementAlongRoads) {
  // Node 0 behind at 30 (never a spawn point), node 1 behind at 55 (not a
  // candidate); the road between them is 25 long, and spawns keep 5 clear
  // of node 0 at both of its ends.
  W::GraphDesc d;
  // Node 0 may not be used itself but can still start a search along its road, whereas node 1
  // can't start one. Spawns therefore always lie on the road as seen from node 0.
  d.propertyInstances.push_back({U32(kSpawnFlags, TM::kSpawnNever)});
  d.propertyInstances.push_back({U32(kSpawnFlags, TM::kSpawnNotCandidate)});
  d.nodes.push_back(NodeAt(0, -30, 0));
  d.nodes.push_back(NodeAt(0, -55, 1));
  d.connections.push_back({0, 1, {}, 0, 0xFFFF});
  d.connections.push_back({1, 0, {}, 0, 0xFFFF});
  Graph* g = Load(d);
  TM* tm = Manager([](W::ChunkedPacketWriter& w) {
    Ring(w);
    w.Word(28, TM::kFlagNoBlockerTest);
  });
  ZwV3d pos;
  const Graph::Node* node = nullptr;
  EXPECT_FALSE(tm->FindValidSpawnPosition(pos, node)) << "no candidate at nodes";
  tm->m_Flags |= TM::kFlagAlongConnections;
  std::set<int> offsets;
  // One call returns one position, so repeated calls gather the distinct ones. Of the 25 m road, 5
  // m are taken off at either end; the remaining 15 m hold steps at 0 and 10, which are offsets 5
  // and 15 from node 0.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(tm->FindValidSpawnPosition(pos, node));
    EXPECT_EQ(node, &g->GetNode(0));
    offsets.insert(static_cast<int>(std::lround(Flat(pos, g->GetNodePos(0)))));
  }
  EXPECT_EQ(offsets, (std::set<int>{5, 15})) << "5 m clear of the no-spawn node at both ends, 10 m apart";

  // A closed road (node controllers' property) gives nothing.
  W::GraphDesc closed = d;
  closed.propertyInstances.push_back({U32(TM::kConnectionNoSpawn, 1)});
  // Instance 2 is the one just pushed, after the two node instances. Closing this direction is
  // enough: the way back starts at node 1, which is no candidate.
  closed.connections[0].propertyInstance = 2;
  Unload(loaded[0]);
  loaded.clear();
  Load(closed);
  EXPECT_FALSE(tm->FindValidSpawnPosition(pos, node));
}

TEST_F(TrafficManagers, RoadsOfNineAndTwentyFiveMetresGiveOneAndThreePositions) {
  for (float length : {9.0f, 25.0f}) {
    SCOPED_TRACE(length);
    W::GraphDesc d;
    d.propertyInstances.push_back({U32(kSpawnFlags, 0)});
    // The far node is kept out as a starting point, so offsets are measured from node 0 alone.
    // Steps of 10 m from 0 fit once into 9 m and three times into 25 m, with no clearance taken
    // off since neither node forbids spawning.
    d.propertyInstances.push_back({U32(kSpawnFlags, TM::kSpawnNotCandidate)});
    d.nodes.push_back(NodeAt(0, -25, 0));
    d.nodes.push_back(NodeAt(0, -25 - length, 1));
    d.connections.push_back({0, 1, {}, 0, 0xFFFF});
    Graph* g = Load(d);
    TM* tm = Manager([](W::ChunkedPacketWriter& w) {
      Ring(w);
      w.Word(28, TM::kFlagNoBlockerTest | TM::kFlagAlongConnections);
    });
    std::set<int> offsets;
    for (int i = 0; i < 40; ++i) {
      ZwV3d pos;
      const Graph::Node* node = nullptr;
      ASSERT_TRUE(tm->FindValidSpawnPosition(pos, node));
      offsets.insert(static_cast<int>(std::lround(Flat(pos, g->GetNodePos(0)))));
    }
    EXPECT_EQ(offsets, (length < 10.0f ? std::set<int>{0} : std::set<int>{0, 10, 20}));
    // The graph is unloaded and the list emptied, so that loaded[0] is the new graph in the next
    // round.
    Unload(loaded[0]);
    loaded.clear();
  }
}

TEST_F(TrafficManagers, ScoringKeepsToTheRingAndTheOutOfSightRules) {
  Graph* g = Street({-30.0f, -10.0f, 30.0f, 58.0f, -70.0f}, {TM::kSpawnPreferred, 0, 0, 0, 0});
  TM* tm = Manager(&Ring);
  float mn, mx, on, off;
  ZwV3d cam;
  tm->CalculateSpawnDistances(mn, mx, on, off, cam, nullptr);
  // Scores a node at its own position against the squared limits worked out above. Node 2, for
  // instance, is 30 ahead: 900 lies between 400 and 3600 but falls short of the on-screen 3025.
  auto score = [&](unsigned i) {
    return tm->CheckSpawnNode(g, g->GetNode(i), g->GetNodePos(i), cam, mn, mx, on, off);
  };
  EXPECT_EQ(score(0), M::NODE_SCORE__PREFERRED);
  EXPECT_EQ(score(1), M::NODE_SCORE__INVALID) << "too near";
  EXPECT_EQ(score(2), M::NODE_SCORE__INVALID) << "in sight and nearer than 55";
  EXPECT_EQ(score(3), M::NODE_SCORE__VALID) << "in sight beyond 55";
  EXPECT_EQ(score(4), M::NODE_SCORE__INVALID) << "beyond the maximum";
  tm->m_Flags |= TM::kFlagPreferredNodesOnly;
  EXPECT_EQ(score(3), M::NODE_SCORE__INVALID);
  EXPECT_EQ(score(0), M::NODE_SCORE__PREFERRED);

  // Flag 0x4 with an off-screen maximum of 40: ahead at 50 is refused, at 30 taken.
  TM* blind = Manager([](W::ChunkedPacketWriter& w) {
    w.Float(6, 20.0f).Float(9, 60.0f).Float(7, 40.0f).Word(28, TM::kFlagIgnoreCamera);
  });
  blind->CalculateSpawnDistances(mn, mx, on, off, cam, nullptr);
  const Graph::Node& any = g->GetNode(1);
  // The position passed in is what gets scored, not that of the node. At 50 ahead 2500 exceeds the
  // off-screen 1600 and is refused; at 30 ahead 900 is taken, although it would be too close for a
  // manager that minds the camera.
  EXPECT_EQ(blind->CheckSpawnNode(nullptr, any, ZwV3d{0, 1, 50}, cam, mn, mx, on, off), M::NODE_SCORE__INVALID);
  EXPECT_EQ(blind->CheckSpawnNode(nullptr, any, ZwV3d{0, 1, 30}, cam, mn, mx, on, off), M::NODE_SCORE__VALID);
}

TEST_F(TrafficManagers, AParkedCarAndAnEntityNearbyBlockTheSpawnPoint) {
  // A parked car's box: 1 m half-size, 1.5 from the point.
  auto* shape = new hkBoxShape(hkVector4(1, 1, 1));
  hkRigidBodyCinfo body;
  body.m_shape = shape;
  // The box spans x from 0.5 to 2.5, so its near face is half a metre from the tested point.
  body.m_position = hkVector4(1.5f, 0, -30);
  body.m_motionType = hkMotion::MOTION_FIXED;
  body.m_collisionFilterInfo = TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_VEHICLE_BODY, 0, 0);
  auto* car = new hkRigidBody(body);
  // The body holds its own reference to the shape, so the one from creation is given up here. The
  // car's is given up at the end, after it has left the world.
  shape->removeReference();
  world->addEntity(car);
  TM* tm = Manager([](W::ChunkedPacketWriter& w) { w.Float(10, 4.0f); });
  EXPECT_TRUE(tm->CheckSpawnCollisions(ZwV3d{0, 0, -30})) << "a 2.0 box reaches it";
  EXPECT_FALSE(tm->CheckSpawnCollisions(ZwV3d{0, 0, -40})) << "the same phantom, moved";
  tm->m_SpawnCollisionBoxSize = -2.0f;
  EXPECT_TRUE(tm->CheckSpawnCollisions(ZwV3d{0, 0, -30})) << "a negative size counts by its size";

  W::ChunkedPacketWriter w("Entity");
  w.InstanceId(Template(500));
  w.Section("CSystemCommands").Floats(1, At(0, 0, -50));
  ASSERT_TRUE(tm->AddChild(Place<Entity>(w.Finish()), false) == false) << "a maximum of 0 takes nothing";
  tm->m_MaxActive = 1;
  Entity* near = Place<Entity>(W::ChunkedPacketWriter("Entity").InstanceId(Template(501)).Finish());
  near->SetPosition(ZwV3d{0, 0, -50});
  ASSERT_TRUE(tm->AddChild(near, false));
  // The sibling distance is 4, compared as 16: 3.9 squared is 15.21 and counts as near, 4.1
  // squared is 16.81 and does not.
  EXPECT_TRUE(tm->CheckForNearbyChildren(ZwV3d{3.9f, 0, -50}));
  EXPECT_FALSE(tm->CheckForNearbyChildren(ZwV3d{4.1f, 0, -50}));
  // The parked car is 20 m away from this point, so the only thing that can block it is the child.
  EXPECT_TRUE(tm->CheckSpawnPointForBlockers(ZwV3d{1, 0, -50})) << "crowded";
  world->removeEntity(car);
  car->removeReference();
}

TEST_F(TrafficManagers, TheStreetFillsOutOfSightAndEmptiesBehindThePlayer) {
  qmtest::ChannelReports reports(TM::ReportChannel());
  Templates({Template(1), Template(2)});
  MakeList<M::NPCList>(kList, {Template(1), Template(2)});
  // Just three nodes qualify: -10 is too near, -70 too far, and 30 and 50 are in sight closer than
  // 55. With a sibling distance of 5 no node can be used twice, so a maximum of 3 must fill all
  // three.
  Street({-10.0f, -25.0f, -40.0f, -55.0f, -70.0f, 30.0f, 50.0f});
  TM* tm = Manager([](W::ChunkedPacketWriter& w) {
    Ring(w);
    w.Guid(29, kList).Word(16, 3).Float(13, 1.0f).Float(10, 5.0f).Word(28, TM::kFlagNoBlockerTest);
  });
  for (int i = 0; i < 12; ++i) tm->Simulate(0.5f);
  const std::vector<Entity*> held = Held(*tm);
  ASSERT_EQ(held.size(), 3u);
  std::set<float> at;
  for (Entity* e : held) {
    const ZwV3d p = e->GetPosition();
    at.insert(p.z);
    EXPECT_TRUE(p.z == -25.0f || p.z == -40.0f || p.z == -55.0f) << "out of sight in the ring: " << p.z;
  }
  EXPECT_EQ(at.size(), 3u) << "kept apart";
  EXPECT_EQ(reports.Count("spawned"), 3);

  // The player walks on: after the pass (8 s, then every 1 to 3 s) what fell
  // behind and out of range goes.
  MoveCamera(0.0f, 200.0f);
  // One step of 8 seconds covers the whole first wait, whatever has already run off. Every entity
  // is now at least 225 from the camera, far past the removal distance of 65. Flush then carries
  // out the deletions.
  tm->Simulate(8.0f);
  Flush();
  EXPECT_TRUE(Held(*tm).empty());
  EXPECT_EQ(reports.Count("removed"), 3);
  EXPECT_GE(tm->m_DespawnTimer, 1.0f);
  EXPECT_LE(tm->m_DespawnTimer, 3.0f);
  // The dead slots are cleared by the next spawns and the street fills again.
  MoveCamera(0.0f, 0.0f);
  for (int i = 0; i < 8; ++i) tm->Simulate(0.5f);
  EXPECT_EQ(Held(*tm).size(), 3u);
  EXPECT_EQ(tm->m_NumActive, 3);
}

TEST_F(TrafficManagers, ThePlayersOwnCarStaysAndAllOthersGo) {
  Player* player = MakePlayerAt(0, 0, 0);
  ASSERT_NE(player, nullptr);
  TULM::Vehicles::WhiteboxCar* mine = MakeCar(Template(600), 0, -30);
  TULM::Vehicles::WhiteboxCar* other = MakeCar(Template(601), 0, -40);
  TM* tm = Manager([](W::ChunkedPacketWriter& w) { w.Word(16, 4); });
  ASSERT_TRUE(tm->AddChild(mine, false));
  ASSERT_TRUE(tm->AddChild(other, false));
  // Both cars stand behind the camera, so position does not explain why one survives; being the
  // player's vehicle does.
  player->SetVehicle(mine);
  // A SafePtr empties when its entity is deleted, so it can be asked after Flush, when a raw
  // pointer to the other car would dangle.
  SafePtr<Entity> gone(other);
  tm->DespawnAll(false, false);
  Flush();
  EXPECT_EQ(gone.Get(), nullptr);
  ASSERT_EQ(Held(*tm).size(), 1u);
  EXPECT_EQ(Held(*tm)[0], mine);
  tm->AttemptExcessEntityDeSpawn(4, false, false, true);
  Flush();
  EXPECT_EQ(Held(*tm).size(), 1u) << "nor by the pass";
  player->SetVehicle(nullptr);
}

TEST_F(TrafficManagers, CreationsThatCannotBeTakenAreDeletedAndAnswersUndoThePendingCount) {
  Street({-30.0f});
  TM* tm = Manager([](W::ChunkedPacketWriter& w) {
    Ring(w);
    w.Word(16, 2).Float(13, 3.0f).Word(28, TM::kFlagNoBlockerTest);
  });
  Entity* made = Place<Entity>(W::ChunkedPacketWriter("Entity").InstanceId(Template(700)).Finish());
  SafePtr<Entity> watch(made);
  // Stands for a request under way. The answer has to lower the count even when the manager can't
  // keep the entity, or the lost place would count against the maximum for good.
  tm->m_NumPending = 1;
  tm->m_Flags |= TM::kFlagSpawningDisabled;
  TULM::Framework::BasePtrMsgData payload(made);
  PXD::CEventHandler::SendMsgToEventHandler(M::NPCManager::iMsgManagedEntityCreated(), tm, &payload);
  EXPECT_EQ(tm->m_NumPending, 0);
  Flush();
  EXPECT_EQ(watch.Get(), nullptr) << "deleted, never leaked";

  tm->m_Flags &= ~TM::kFlagSpawningDisabled;
  Listener spawned(leveltest::Unique("trafficSpawned"));
  M::TrafficManager* announcer = Manager([&](W::ChunkedPacketWriter& w) {
    Ring(w);
    w.Word(16, 2).Float(13, 3.0f).Word(28, TM::kFlagNoBlockerTest).Text(31, spawned.name());
  });
  Entity* second = Place<Entity>(W::ChunkedPacketWriter("Entity").InstanceId(Template(701)).Finish());
  announcer->m_NumPending = 1;
  TULM::Framework::BasePtrMsgData secondPayload(second);
  PXD::CEventHandler::SendMsgToEventHandler(M::NPCManager::iMsgManagedEntityCreated(), announcer, &secondPayload);
  EXPECT_EQ(announcer->m_NumActive, 1);
  EXPECT_EQ(spawned.count, 1);
  EXPECT_EQ(spawned.last, second);
  EXPECT_FLOAT_EQ(second->GetPosition().z, -30.0f) << "placed where the search found room";

  // One active and one pending of two: the cancellation leaves 1 + 0, so there is room and the
  // next try may come at once. With two pending it leaves 1 + 1, the maximum, and the timer goes
  // back to the full 3 seconds.
  announcer->m_NumPending = 1;
  announcer->m_SpawnTimer = 0.0f;
  PXD::CEventHandler::SendMsgToEventHandler(M::NPCManager::iMsgManagedEntityCancelled(), announcer);
  EXPECT_EQ(announcer->m_NumPending, 0);
  EXPECT_FLOAT_EQ(announcer->m_SpawnTimer, 0.0f) << "room left: the timer is not restarted";
  announcer->m_NumPending = 2;
  PXD::CEventHandler::SendMsgToEventHandler(M::NPCManager::iMsgManagedEntityCancelled(), announcer);
  EXPECT_FLOAT_EQ(announcer->m_SpawnTimer, 3.0f) << "full with the pending one";
}

// A template of the people's budget is requested, not made; a request the
// budget refuses (here: a character without a model) is undone at once.
TEST_F(TrafficManagers, ARefusedCreationRequestUndoesThePendingCount) {
  M::NPCManager::Open();
  W::ChunkedPacketWriter ped("Pedestrian");
  ped.InstanceId(Template(950));
  ped.Section("CSystemCommands").Floats(1, At(0, 0, 0));
  Store({ped.Finish()});
  Street({-30.0f});
  TM* tm = Manager([](W::ChunkedPacketWriter& w) {
    Ring(w);
    w.Guid(0, Template(950)).Word(16, 2).Word(28, TM::kFlagNoBlockerTest);
  });
  // Makes sure the template belongs to the people's budget; otherwise the manager would take the
  // direct path and the refusal would go untested.
  ASSERT_NE(M::NPCManager::GetManager(Template(950)), nullptr);
  // Several ticks matter: if refusals left their count behind, two of them would already fill the
  // maximum of 2 and stop all further tries.
  for (int i = 0; i < 3; ++i) tm->Simulate(0.5f);
  EXPECT_EQ(tm->m_NumPending, 0);
  EXPECT_TRUE(tm->m_pendingSpawnGUID.IsClear());
  EXPECT_EQ(tm->m_NumActive, 0);
  EXPECT_FLOAT_EQ(tm->m_SpawnTimer, 0.0f) << "tried again next tick";
  M::NPCManager::Close();
}

// A car hands its delivered occupants over with eviction: a full list first
// loses what is being deleted anyway, and a list with nothing to give
// refuses.
TEST_F(TrafficManagers, AnOccupantHandedOverEvictsWhatIsGoingAnywayOrIsRefused) {
  TM* tm = Manager([](W::ChunkedPacketWriter& w) {
    Ring(w);
    w.Word(16, 2);
  });
  auto make = [&](std::uint32_t n) {
    Entity* e = Place<Entity>(W::ChunkedPacketWriter("Entity").InstanceId(Template(800 + n)).Finish());
    e->SetPosition(ZwV3d{0, 1, 20.0f + static_cast<float>(n)});  // ahead, in sight and near
    return e;
  };
  Entity* first = make(0);
  Entity* second = make(1);
  ASSERT_TRUE(tm->AddChild(first, false));
  ASSERT_TRUE(tm->AddChild(second, false));
  Entity* occupant = make(2);
  EXPECT_FALSE(tm->AddChild(occupant, false)) << "full";
  EXPECT_FALSE(tm->AddChild(occupant, true)) << "nothing in sight may go";
  // The deletion is only queued until Flush, so the entity still occupies its slot here. Eviction
  // picks it out, and the occupant moves in with the count unchanged at 2.
  PXD::CEventHandler::Delete(first);
  EXPECT_TRUE(tm->AddChild(occupant, true));
  EXPECT_EQ(tm->m_NumActive, 2);
  std::vector<Entity*> held = Held(*tm);
  EXPECT_EQ(std::count(held.begin(), held.end(), first), 0);
  EXPECT_EQ(std::count(held.begin(), held.end(), occupant), 1);
  Flush();
}

TEST_F(TrafficManagers, TheMessagerRetargetsAManagerThatExists) {
  TM* tm = Manager([](W::ChunkedPacketWriter&) {});
  // Neither id belongs to a stored object, as the relay just writes them into the manager.
  const guid128_t list(0x7D6, 0, 0, 40), graph(0x7D6, 0, 0, 41);
  W::ChunkedPacketWriter w("TrafficManagerMessager");
  w.InstanceId(guid128_t(0x7E2, 0, 0, 1));
  w.Section("TrafficManagerMessager")
      .Guid(0, tm->GetInstanceId())
      .Guid(1, list)
      .Text(2, "iMsgTrafficTestList")
      .Guid(3, graph)
      .Text(4, "iMsgTrafficTestGraph");
  auto* relay = Place<M::TrafficManagerMessager>(w.Finish());
  // The test registers the same names as the relay to get their ids, and gives them back at the
  // end.
  PXD::CEventId setList, setGraph;
  PXD::CEventHandler::RegisterMsg(setList, "iMsgTrafficTestList");
  PXD::CEventHandler::RegisterMsg(setGraph, "iMsgTrafficTestGraph");
  PXD::SendMsg(setList);
  EXPECT_EQ(tm->m_EntityListID, list);
  EXPECT_NE(tm->m_SpawnGraphID, graph);
  PXD::SendMsg(setGraph);
  EXPECT_EQ(tm->m_SpawnGraphID, graph);
  relay->m_trafficManagerGUID = guid128_t(0x7E0, 0, 0, 999);
  // The field already holds the list id from before, so it is cleared first; otherwise an ignored
  // message would look the same as one that was applied.
  tm->m_EntityListID.Clear();
  PXD::SendMsg(setList);
  EXPECT_TRUE(tm->m_EntityListID.IsClear()) << "no such manager: ignored";
  Destroy(relay);
  // Sent once more after the relay is gone, to show that it has left no handler behind that would
  // run on a destroyed object.
  PXD::SendMsg(setList);
  PXD::CEventHandler::UnRegisterMsg(setList);
  PXD::CEventHandler::UnRegisterMsg(setGraph);
}

}  // namespace
}  // namespace traffictest
