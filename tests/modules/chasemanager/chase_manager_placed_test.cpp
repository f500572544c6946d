// The placed chase manager: its section's events, the chaser manager found
// after post-spawn, the configurations' start and end (and the other kind
// ignored), witnessed crimes, the player's reset, its tick in the chase
// service and a manager destroyed while the player still points at it; the
// pedestrian graph under the player that officers get out onto.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "../player/player_test_support.h"
#include "foundation/default_allocator.h"
#include "framework/core/simulation_manager.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/chasemanager/chase_config.h"
#include "modules/chasemanager/chase_manager.h"
#include "modules/chasemanager/chase_node_visitor.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "navigation/graph_manager.h"
#include "writers/attribute_packet_writer.h"
#include "writers/graph_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace M = TULM::Modules;
using TULM::Framework::SimManager;

// The traffic manager's packet carries this as its instance id and the chase manager's section
// names it in field 1. The two must match, or post-spawn finds no chaser manager and no chase can
// start.
constexpr TULM::Common::guid128_t kChaserManagerId(0x51, 0x52, 0x53, 0x54);

// Counts the completion messages the manager sends.
class ChasePlacedListener : public PXD::CEventHandler {
 public:
  // The first name is the one MakeManager writes into text field 6, so numDone counts the message
  // the section asks for, while numComplete counts the global one sent beside it.
  ChasePlacedListener() {
    RegisterMsg(done, "iMsgChasePlacedTest_Done");
    LinkMsg(done);
    RegisterMsg(complete, "iMsgSetChaseComplete");
    LinkMsg(complete);
  }
  // Undoes the constructor for both ids, unlinking before unregistering, so that no message is
  // delivered to a destroyed listener.
  ~ChasePlacedListener() override {
    for (PXD::CEventId* id : {&done, &complete}) {
      UnLinkMsg(*id);
      UnRegisterMsg(*id);
    }
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(done)) ++numDone;
    if (msg.IsMsg(complete)) ++numComplete;
  }
  PXD::CEventId done, complete;
  int numDone = 0;
  int numComplete = 0;
};

// Holds a player, a chaser spawner with its spawning disabled and a listener. The chase manager is
// left to the test, which calls MakeManager once the spawner is in the state it wants, because the
// lookup happens there.
class ChasePlacedManager : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // A fatal assertion only leaves the function it fails in, so the base's failure has to be
    // checked here before its world is used.
    if (HasFatalFailure()) return;
    // If a simulation manager already exists, sim stays null and TearDown destroys nothing that
    // this fixture did not create.
    if (SimManager::GetSingletonPtr() == nullptr)
      sim = std::make_unique<SimManager>(64, 64, TULM::Common::DefaultIAllocator::GetSingletonPtr(), 2000, 4000);
    listener = std::make_unique<ChasePlacedListener>();
    player = MakePlayer();
    ASSERT_NE(player, nullptr);

    W::ChunkedPacketWriter t("TrafficManager");
    t.InstanceId(kChaserManagerId);
    t.Section("TrafficManager");
    // Fields 15 and 16 are the minimum and maximum of active entities. The chase manager saves
    // this 1 and 3 and puts them back when a scripted chase ends.
    t.Word(15, 1).Word(16, 3);
    std::vector<std::uint8_t> bytes = t.Finish();
    // The flag is ORed into the finished bytes, so the flags the writer has set stay as they are.
    // It must be there before the packet is bound and handed to the constructor.
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& tp = Bind(bytes);
    chasers.reset(new M::TrafficManager(tp));
    chasers->HandleAttributes(tp);
    // Spawning starts disabled, so a test can see that the start of a chase is what enables it.
    chasers->m_Flags |= M::TrafficManager::kFlagSpawningDisabled;
  }
  void TearDown() override {
    // The chase manager goes first, while the player and the chasers still exist, because
    // destroying it during a chase also clears the player's pointer to it.
    chases.reset();
    configs.clear();
    chasers.reset();
    // The pointer is null when SetUp stopped early or when a test has destroyed the player itself;
    // the check prevents a second destruction.
    if (player != nullptr) Destroy(player);
    listener.reset();
    sim.reset();
    PlayerWorld::TearDown();
  }
  // A police (kind 0) or mobster manager of the chasers above, given post-spawn.
  void MakeManager(std::uint32_t kind) {
    W::ChunkedPacketWriter w("ChaseManager");
    w.Section("ChaseManager");
    // Field 2 is the time increment in seconds: a crime at level 0 runs the chase for 30 s, and
    // one at level 2 for 90 s.
    w.Word(0, kind).Guid(1, kChaserManagerId).Float(2, 30.0f).Float(3, 1000.0f);
    w.Text(4, "iMsgChasePlacedTest_On").Text(5, "iMsgChasePlacedTest_Off").Text(6, "iMsgChasePlacedTest_Done");
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    chases.reset(static_cast<M::ChaseManager*>(M::ChaseManager::MakeNew(packet)));
    chases->HandleAttributes(packet);
    // Post-spawn goes straight to this manager, after its attributes, since the id read from them
    // is what it looks up. A chaser manager reset before this point is not found.
    PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, chases.get(), nullptr);
  }
  // Type 0 is police, as in MakeManager. Action 0 starts a chase and actions 1 and 2 end it. A
  // count of -1 is written as 0xFFFFFFFF, and the tests pass it with the end actions, which need
  // no count.
  M::ChaseConfig* MakeConfig(std::uint32_t type, std::uint32_t action, float timer, std::int32_t count,
                             float spawnInterval = -1.0f) {
    W::ChunkedPacketWriter w("ChaseConfig");
    w.Section("ChaseConfig");
    w.Word(0, type).Word(1, action).Float(2, timer).Word(3, static_cast<std::uint32_t>(count));
    w.Float(6, spawnInterval);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    // The vector owns the configuration until TearDown. The returned pointer stays valid when the
    // vector grows, because only the unique_ptr moves, not the object.
    configs.emplace_back(static_cast<M::ChaseConfig*>(M::ChaseConfig::MakeNew(packet)));
    configs.back()->HandleAttributes(packet);
    return configs.back().get();
  }
  // Messages are matched by name, so an id registered only for the length of the send reaches the
  // handlers linked under the same name. The unregistering balances the registering.
  static void Send(const char* name) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    PXD::SendMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  }

  std::unique_ptr<SimManager> sim;
  std::unique_ptr<ChasePlacedListener> listener;
  std::unique_ptr<M::TrafficManager> chasers;
  std::unique_ptr<M::ChaseManager> chases;
  std::vector<std::unique_ptr<M::ChaseConfig>> configs;
  M::Player* player = nullptr;
};

TEST_F(ChasePlacedManager, PostSpawnFindsTheChaserManagerAndAConfigurationStartsAndEndsItsChase) {
  MakeManager(0);
  ASSERT_EQ(chases->m_pTrafficManager.Get(), chasers.get());
  EXPECT_EQ(chases->m_origMinEntities, 1);
  EXPECT_EQ(chases->m_origMaxEntities, 3);
  void* out = nullptr;
  EXPECT_TRUE(chases->QueryInterface(M::ChaseManager::kClassId, out));
  EXPECT_FALSE(chases->QueryInterface(TULM::Framework::Base::kClassId, out)) << "only its own id";

  // The other kind of chase is not this manager's.
  MakeConfig(1, 0, 20.0f, 2)->TriggerChase();
  // The manager has kind 0 and the configuration type 1, so the trigger must leave the player
  // without a chase.
  EXPECT_EQ(player->GetChaseManager(), nullptr);

  // A scripted police chase: level 0 with the 20 s override; a count above
  // the spawned list's size is held at it.
  MakeConfig(0, 0, 20.0f, 500)->TriggerChase();
  ASSERT_EQ(player->GetChaseManager(), chases.get());
  EXPECT_FLOAT_EQ(chases->m_ChaseTime, 20.0f);
  EXPECT_TRUE(chases->IsScriptedChase());
  EXPECT_EQ(chasers->m_MaxActive, M::TrafficManager::kMaxSpawned);
  // Minimum and maximum take the same count, so the spawner is held at a fixed number of chasers:
  // 500 asked for becomes kMaxSpawned in both.
  EXPECT_EQ(chasers->m_MinActive, M::TrafficManager::kMaxSpawned);
  // SetUp had set this flag, so a zero here comes from the chase's start.
  EXPECT_EQ(chasers->m_Flags & M::TrafficManager::kFlagSpawningDisabled, 0u);

  // The end action: at once, counts back, completion sent by both names.
  MakeConfig(0, 2, 0.0f, -1)->TriggerChase();
  EXPECT_EQ(player->GetChaseManager(), nullptr);
  EXPECT_FLOAT_EQ(chases->m_ChaseTime, 0.0f);
  // These are the 3 and 1 saved in m_origMaxEntities and m_origMinEntities at post-spawn, not
  // values from the ending configuration.
  EXPECT_EQ(chasers->m_MaxActive, 3);
  EXPECT_EQ(chasers->m_MinActive, 1);
  EXPECT_EQ(listener->numDone, 1);
  EXPECT_EQ(listener->numComplete, 1);
}

TEST_F(ChasePlacedManager, TheNamedEventsDisableAndEnableAndCrimesAndResetsStartAndEndChases) {
  MakeManager(0);
  Send("iMsgChasePlacedTest_Off");
  EXPECT_NE(chases->m_Flags & M::ChaseManager::kFlagDisabled, 0u);
  // The global names act only when the section names them.
  Send("iMsgSetChaseEnable");
  EXPECT_NE(chases->m_Flags & M::ChaseManager::kFlagDisabled, 0u);
  Send("iMsgChasePlacedTest_On");
  EXPECT_EQ(chases->m_Flags & M::ChaseManager::kFlagDisabled, 0u);

  // A crime seen by the police: level 0 outside any neighbourhood, 30 s.
  Send("iMsgCrimeWitnessedEventSentByPolice");
  // Besides checking the start, this shows that the manager works again after the disable and
  // enable above.
  ASSERT_EQ(player->GetChaseManager(), chases.get());
  EXPECT_FLOAT_EQ(chases->m_ChaseTime, 30.0f);
  EXPECT_FALSE(chases->IsScriptedChase());
  Send("iMsgWitnessedEventSentByMob");
  EXPECT_FLOAT_EQ(chases->m_ChaseTime, 30.0f) << "one chase at a time, and this one is police";
  Send("iMsgPlayerReset");
  EXPECT_EQ(player->GetChaseManager(), nullptr);
  // Both kind flags are tested together, so a leftover of either would fail.
  EXPECT_EQ(chases->m_Flags & (M::ChaseManager::kFlagPoliceChase | M::ChaseManager::kFlagMobsterChase), 0u);

  // Disabled: the frame does nothing, even a running timer stands.
  ASSERT_TRUE(chases->StartChase(M::CHASETYPE_POLICE, true));
  Send("iMsgChasePlacedTest_Off");
  EXPECT_EQ(player->GetChaseManager(), nullptr) << "disabling ends the chase";
  // Disabling has already ended the chase, so the timer is set by hand. It must still read 5 after
  // a step of one second, which shows that a disabled manager leaves before it touches its time.
  chases->m_ChaseTime = 5.0f;
  chases->Simulate(0, 1.0f);
  EXPECT_FLOAT_EQ(chases->m_ChaseTime, 5.0f);
}

// A crime the police see inside a neighbourhood starts the chase at that
// neighbourhood's crime-watch level: one increment of 30 s per level and
// one more; outside it the level is 0.
TEST_F(ChasePlacedManager, ACrimeInsideANeighbourhoodRunsOneIncrementPerLevelAndOneMore) {
  // The neighbourhood manager is a local, so it is gone before TearDown destroys the chase manager
  // and the player.
  M::NeighborhoodManager hoods(11u);
  const ZwV3d at = player->GetPosition();
  W::ChunkedPacketWriter w("NeighborhoodVolume");
  w.InstanceId({0x4E42, 1, 1, 1}).Section("CSystemCommands");
  // The diagonal 20, 10, 20 gives the volume its size and the last row centres it on the player.
  // The step of 50 along x used below therefore leaves it.
  w.Floats(M::NeighborhoodVolume::kPlacementMatrix, {20, 0, 0, 0, 0, 10, 0, 0, 0, 0, 20, 0, at.x, at.y, at.z, 1});
  w.Section("NeighborhoodVolume").Word(M::NeighborhoodVolume::kNeighborhoodIndex, M::NEIGHBORHOOD_BROOKLYN);
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  std::unique_ptr<M::NeighborhoodVolume> volume(
      static_cast<M::NeighborhoodVolume*>(M::NeighborhoodVolume::MakeNew(packet)));
  volume->HandleAttributes(packet);
  PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, volume.get(), nullptr);
  // Checked before any chase: if the volume were not found, the cases inside would run at level 0
  // and fail for a reason that has nothing to do with chases.
  ASSERT_EQ(hoods.FindNeighborhood(at), M::NEIGHBORHOOD_BROOKLYN);
  MakeManager(0);
  struct Case {
    int level;
    bool inside;
    float seconds;
  };
  // With 30 s per increment, level 2 gives 30 * (2 + 1) = 90 and level 4 gives 150. The last case
  // sets level 3 but stands outside, so it gets 30 * (0 + 1) = 30; if the position were ignored it
  // would be 120.
  const Case cases[] = {{2, true, 90.0f}, {4, true, 150.0f}, {1, true, 60.0f}, {3, false, 30.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << (c.inside ? " inside" : " outside"));
    hoods.SetCrimeWatchOppositionLevel(M::NEIGHBORHOOD_BROOKLYN, c.level, true, false);
    player->SetPosition(c.inside ? at : ZwV3d{at.x + 50.0f, at.y, at.z});
    Send("iMsgCrimeWitnessedEventSentByPolice");
    ASSERT_EQ(player->GetChaseManager(), chases.get());
    EXPECT_FLOAT_EQ(chases->m_ChaseTime, c.seconds);
    // The chase has to end before the next case, since a crime witnessed during a chase does not
    // start another.
    Send("iMsgPlayerReset");
    ASSERT_EQ(player->GetChaseManager(), nullptr);
  }
  player->SetPosition(at);
  volume.reset();
}

TEST_F(ChasePlacedManager, TheChaseServiceTicksItAndADestroyedManagerLeavesThePlayerFree) {
  MakeManager(0);
  ASSERT_TRUE(chases->StartChase(M::CHASETYPE_POLICE, true));
  // The tick takes only the manager, so its time step comes from this global: 30 - 1 leaves 29.
  TULM::Time::g_simFrameTimeInSec = 1.0f;
  M::ChaseManager::ChaseManagerTick(*chases);
  EXPECT_FLOAT_EQ(chases->m_ChaseTime, 29.0f);
  // Roadblocks: none asked for with the suppression flag or at level 0.
  EXPECT_FALSE(chases->DoesChaseGenerateRoadblocks());
  // The chase is still running here, so the destructor itself has to clear the player's pointer
  // and his in-chase flag.
  chases.reset();
  EXPECT_EQ(player->GetChaseManager(), nullptr);
  EXPECT_EQ(player->m_PlayerFlags[0] & M::ChaseManager::kPlayerFlagInChase, 0u);
}

TEST_F(ChasePlacedManager, TrafficManagersFollowThePlayersChase) {
  MakeManager(0);
  chasers->m_Flags |= M::TrafficManager::kFlagChaseSpawner;
  // This is the spawner's own interval. It holds without a chase, gives way to the configuration's
  // 2.5 during one and must be back afterwards.
  chasers->m_SpawnFrequency = 4.0f;
  // Street traffic that keeps away from chases, and a manager of the other
  // kind that only the chase's own spawner may stand for.
  W::ChunkedPacketWriter t("TrafficManager");
  t.InstanceId(TULM::Common::guid128_t(0x61, 0x62, 0x63, 0x64));
  t.Section("TrafficManager");
  t.Word(15, 1).Word(16, 6);
  std::vector<std::uint8_t> bytes = t.Finish();
  bytes[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
  const PXD::CAttributePacket& tp = Bind(bytes);
  M::TrafficManager street(tp);
  street.HandleAttributes(tp);
  // Two separate chase rules are set on the street manager: this flag holds its spawning back, and
  // the population control below lowers its maximum.
  street.m_Flags |= M::TrafficManager::kFlagSpawningDisabled | M::TrafficManager::kFlagNotDuringChase;
  street.m_PopulationControl = M::POPULATION_CONTROL__NegativeChase;

  ZwV3d pos, heading;
  // Starts as true so that the test sees FindPosition write false even when it finds no place.
  bool frontal = true;
  const TULM::Framework::Navigation::Graph::Node* node = nullptr;
  EXPECT_FALSE(chasers->FindPosition(pos, heading, frontal, node)) << "no chase, no place for a chaser";
  EXPECT_FALSE(frontal);
  EXPECT_FLOAT_EQ(chasers->GetSpawnFrequency(), 4.0f);
  EXPECT_FALSE(street.SpawningHeldBackByChase());
  EXPECT_EQ(street.GetCurrentMaxActive(), 6);

  // A scripted chase of two chasers, one every 2.5 s.
  MakeConfig(0, 0, 20.0f, 2, 2.5f)->TriggerChase();
  ASSERT_EQ(player->GetChaseManager(), chases.get());
  EXPECT_FLOAT_EQ(chasers->GetSpawnFrequency(), 2.5f);
  EXPECT_EQ(chasers->CalculateMaxActive(0, 3, 1, 5), 5) << "a configured chase takes its spawner's maximum";
  EXPECT_EQ(street.CalculateMaxActive(0, 3, 1, 5), 0) << "any other manager keeps the level's rule";
  EXPECT_TRUE(street.SpawningHeldBackByChase());
  // The minimum is the 1 in field 15; without a chase the maximum is the 6 in field 16.
  EXPECT_EQ(street.GetCurrentMaxActive(), 1) << "the negative-chase rule gives the minimum";
  EXPECT_FALSE(chasers->FindPosition(pos, heading, frontal, node)) << "no road under the player: no chasers";

  // The chase over, everything is as before.
  MakeConfig(0, 1, 0.0f, -1)->TriggerChase();
  EXPECT_EQ(player->GetChaseManager(), nullptr);
  EXPECT_FALSE(street.SpawningHeldBackByChase());
  EXPECT_EQ(street.GetCurrentMaxActive(), 6);
  EXPECT_FLOAT_EQ(chasers->GetSpawnFrequency(), 4.0f);
}

TEST_F(ChasePlacedManager, WithoutAChaserManagerNoChaseStartsAndAConfigurationStillEndsNothing) {
  // Removed before MakeManager, so the post-spawn lookup has nothing to find. The manager and the
  // configurations below are both of kind 1, so only the missing spawner can keep the chase from
  // starting.
  chasers.reset();
  MakeManager(1);
  EXPECT_EQ(chases->m_pTrafficManager.Get(), nullptr);
  MakeConfig(1, 0, 20.0f, 2)->TriggerChase();
  EXPECT_EQ(player->GetChaseManager(), nullptr);
  MakeConfig(1, 1, 0.0f, -1)->TriggerChase();
  EXPECT_EQ(listener->numComplete, 0) << "nothing to end";
}

// A street north from the origin, 40 long, loaded and known to the graph
// manager; `road` flags it a road graph.
class ChaseOccupantGraph : public ChasePlacedManager {
 protected:
  // The graph is mapped from the image, so the image must outlive it. The struct frees nothing
  // itself: moving it copies the raw pointer, and TearDown alone deletes the bytes.
  struct Loaded {
    std::uint8_t* image = nullptr;
    std::unique_ptr<TULM::Framework::Navigation::Graph> graph;
  };
  void SetUp() override {
    ChasePlacedManager::SetUp();
    if (HasFatalFailure()) return;
    if (TULM::Framework::Navigation::GraphManager::GetSingletonPtr() == nullptr)
      graphs = std::make_unique<TULM::Framework::Navigation::GraphManager>(nullptr, 100);
  }
  void TearDown() override {
    for (Loaded& l : loaded) {
      // The order matters: the graph manager forgets the graph, then the graph is destroyed, and
      // only then are its bytes freed.
      TULM::Framework::Navigation::GraphManager::GetSingletonPtr()->RemoveGraph(l.graph.get());
      l.graph.reset();
      ::operator delete(l.image, std::align_val_t{16});
    }
    loaded.clear();
    graphs.reset();
    ChasePlacedManager::TearDown();
  }
  TULM::Framework::Navigation::Graph* Street(std::uint32_t id, float x, bool road) {
    W::GraphDesc d;
    d.guid[0] = id;
    for (float z : {0.0f, 20.0f, 40.0f}) {
      W::GraphNodeDesc n;
      n.pos[0] = x;
      n.pos[2] = z;
      d.nodes.push_back(n);
    }
    // A connection runs one way, so a stretch open in both directions needs two entries.
    d.connections = {{0, 1, {}, 0, 0xFFFF}, {1, 0, {}, 0, 0xFFFF}, {1, 2, {}, 0, 0xFFFF}, {2, 1, {}, 0, 0xFFFF}};
    d.graphFlags = road ? M::ChaseNodeVisitor::kRoadGraphFlag : 0;
    d.rtree = true;
    const std::vector<std::uint8_t> bytes = W::BuildGraph(d);
    EXPECT_FALSE(bytes.empty());
    Loaded l;
    l.image = static_cast<std::uint8_t*>(::operator new(bytes.size(), std::align_val_t{16}));
    std::copy(bytes.begin(), bytes.end(), l.image);
    l.graph.reset(TULM::Framework::Navigation::Graph::CreateGraph(l.image, bytes.size()));
    EXPECT_NE(l.graph, nullptr);
    // The graph manager is given a plain pointer; ownership stays with the loaded list, which is
    // why TearDown has to remove the graph again.
    TULM::Framework::Navigation::GraphManager::GetSingletonPtr()->AddGraph(l.graph.get());
    loaded.push_back(std::move(l));
    return loaded.back().graph.get();
  }
  std::unique_ptr<TULM::Framework::Navigation::GraphManager> graphs;
  std::vector<Loaded> loaded;
};

TEST_F(ChaseOccupantGraph, OfficersGetThePedestrianGraphUnderThePlayerNeverTheRoad) {
  MakeManager(0);
  // The road right under him, the pavement a step to the side.
  Street(0xC4A60, 0.0f, true);
  TULM::Framework::Navigation::Graph* pavement = Street(0xC4A61, 3.0f, false);
  // The road is 0.5 away and the pavement 2.5, so distance alone would choose the road. The road
  // flag is what rules it out.
  player->SetPosition(ZwV3d{0.5f, 0.0f, 10.0f});
  EXPECT_EQ(chases->GetOccupantGraph(), pavement);

  // 250 from every node: beyond the search, nothing.
  player->SetPosition(ZwV3d{253.0f, 0.0f, 20.0f});
  EXPECT_EQ(chases->GetOccupantGraph(), nullptr);

  // No player, no graph.
  Destroy(player);
  // Cleared so that TearDown does not destroy the player again.
  player = nullptr;
  EXPECT_EQ(chases->GetOccupantGraph(), nullptr);
}

TEST_F(ChaseOccupantGraph, WithOnlyARoadUnderThePlayerOfficersKeepTheirOwnGraph) {
  MakeManager(0);
  Street(0xC4A62, 0.0f, true);
  player->SetPosition(ZwV3d{0.5f, 0.0f, 10.0f});
  // The road is the only graph in reach, and it is refused rather than used as a last resort.
  EXPECT_EQ(chases->GetOccupantGraph(), nullptr);
}

}  // namespace
