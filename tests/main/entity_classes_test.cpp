/*
 * Checks the table of entity classes from its rows to living objects. The table is registered with
 * the class factory, which finds a class by the SDBM hash of its name; the tests compare the
 * factory's entries with the rows and with the classes themselves, and make sure that a refused
 * allocation yields no object. The last test loads a group of packets into a SimManager, spawns
 * camera infos from it by GUID and unloads it again. The factory, the entity allocator and the
 * stream query are global state shared by the tests, so the allocator and the query are put back
 * after use.
 */
#include "main/entity_classes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "console/host.h"
#include "foundation/hash.h"
#include "modules/npc/decision_making/npcdm_interesting_object_advertisement_filter.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/designer_controls/npc_combat_constants.h"
#include "modules/npc/designer_controls/npc_combat_initializer.h"
#include "modules/npc/melee_pattern.h"
#include "modules/door/door.h"
#include "modules/broadcast/text_message.h"
#include "savedata/save_game.h"
#include "foundation/safe_ptr.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/class_factory.h"
#include "framework/core/event_handler.h"
#include "framework/core/animated_entity.h"
#include "framework/core/camera_info.h"
#include "modules/camera/game_cameras.h"
#include "modules/player/player_camera_infos.h"
#include "framework/core/entity.h"
#include "framework/core/graphics/zone_mesh.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/event_gate.h"
#include "framework/modules/logic/message_relay.h"
#include "framework/modules/logic/multi_manager.h"
#include "framework/modules/logic/trigger.h"
#include "framework/modules/logic/variable_logic.h"
#include "framework/modules/vfx/vfx_behaviours.h"
#include "physics/dynamic_object_behavior.h"
#include "modules/missions/checkpoint.h"
#include "modules/missions/hit_mission_generation_system.h"
#include "modules/missions/mission_manager.h"
#include "modules/triggers/trigger_filter.h"
#include "modules/triggers/trigger_hurt.h"
#include "modules/worldgraph/world_graph_manager.h"
#include "writers/attribute_packet_writer.h"
#include "writers/world_stream_writer.h"

namespace {

using PXD::CAttributeHandler;
using PXD::CAttributePacket;
using PXD::CClassFactory;
using quillmoor::writers::ChunkedPacketWriter;
using quillmoor::writers::CompactAttribute;
using quillmoor::writers::CompactPacketWriter;
using TULM::EntityMemory;
using TULM::Common::guid128_t;
using TULM::Common::guid32_t;
using TULM::Common::HashString_SDBM;
using TULM::Framework::Base;
using TULM::Framework::SimManager;
using Bytes = std::vector<std::uint8_t>;
namespace M = TULM::Framework::Modules;

constexpr std::uint32_t kStreamA = 11;  // handles
constexpr std::uint32_t kStreamB = 12;
constexpr std::uint32_t kIdA = 0xA1A1;  // their stream ids
constexpr std::uint32_t kIdB = 0xB2B2;

// Global because the lambdas of kStreams capture nothing; PlacedClassTest clears it before each
// test.
std::set<std::uint32_t> g_dispatched;

// The stream layer as the simulation manager sees it here. The first two functions turn a handle
// into a stream id and back: 11 gives 0xA1A1 and 0xA1A1 gives 11. An unknown handle gives
// kNoStreamId, an unknown id gives handle 0. The third tells whether a handle is in g_dispatched,
// and the last two do nothing.
const TULM::Framework::SimStreamQuery kStreams = {
    [](std::uint32_t h) {
      return h == kStreamA ? kIdA : h == kStreamB ? kIdB : SimManager::kNoStreamId;
    },
    [](std::uint32_t id) { return id == kIdA ? kStreamA : id == kIdB ? kStreamB : 0u; },
    [](std::uint32_t h) { return g_dispatched.count(h) != 0; },
    [] {},
    [] {},
};

// The entity allocator of the test: remembers the blocks it handed out, and
// can refuse.
class RecordingAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    if (refuse) return nullptr;
    // malloc(0) may return null, which would look like a refusal, so an empty request still takes
    // one byte.
    void* p = std::malloc(size == 0 ? 1 : size);
    blocks.insert(p);
    return p;
  }
  void Free(void* p, std::size_t) override {
    if (p == nullptr) return;
    // erase gives 0 for a pointer that was never handed out or was already freed, so either one
    // fails the test.
    EXPECT_EQ(blocks.erase(p), 1u) << "a block of this allocator";
    std::free(p);
  }
  // The count starts at 0 and covers only the references others take, which is why TearDown
  // expects 0 again. Reaching 0 destroys nothing, as the allocator belongs to the test.
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }

  bool Holds(const void* p) const { return blocks.count(const_cast<void*>(p)) != 0; }

  std::set<void*> blocks;
  bool refuse = false;
  int refs = 0;
};

// The first word holds the stream's id and the second the object's number. The last two words are
// fixed, so ids within one stream differ only in n.
guid128_t Id(std::uint32_t streamId, std::uint32_t n) { return guid128_t(streamId, n, 0x0C1A, 0x55E5); }

// The smallest packet the tests need: the class's name hash names both the packet's class and its
// single block. The value 42 is filler that no test here reads back.
Bytes Compact(const char* className, const guid128_t& id) {
  CompactPacketWriter w(HashString_SDBM(className));
  w.InstanceId(id);
  w.Block(HashString_SDBM(className), {CompactAttribute::Word(42)});
  return w.Finish();
}

std::uint32_t CountOf(EntityMemory memory) {
  std::uint32_t n = 0;
  for (const TULM::EntityClass& entry : TULM::GetEntityClasses()) n += entry.memory == memory ? 1 : 0;
  return n;
}

// --- the table and the factory ---

TEST(EntityClassTable, ListsEveryClassOnceInItsOrderWithDistinctIds) {
  const auto table = TULM::GetEntityClasses();
  // The size is exact on purpose: adding or dropping a class means changing this number and,
  // depending on its memory kind, one of the counts below.
  ASSERT_EQ(table.size(), 213u);
  const char* first[] = {"Base", "Entity", "Animated", "CameraInfo"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(table[i].name, first[i]);
  std::set<std::string> names;
  std::set<std::uint32_t> ids;
  for (const TULM::EntityClass& entry : table) {
    names.insert(entry.name);
    ids.insert(HashString_SDBM(entry.name));
  }
  // A set drops duplicates. A name listed twice makes names smaller than the table; two different
  // names with the same hash leave names whole but make ids smaller.
  EXPECT_EQ(names.size(), table.size());
  EXPECT_EQ(ids.size(), table.size()) << "two names with one id: the factory would keep only the first";
  // Together these are 34 of the 213 rows, which leaves 179 for other memory kinds.
  EXPECT_EQ(CountOf(EntityMemory::kHeapAligned16), 30u);
  EXPECT_EQ(CountOf(EntityMemory::kHeap), 4u);
}

TEST(EntityClassTable, RegistersEveryClassAsItself) {
  TULM::RegisterEntityClasses();
  // Compares the factory with the table row by row. This alone would not notice a row that carries
  // another class's function or size, because both sides would agree; the list below covers that.
  for (const TULM::EntityClass& entry : TULM::GetEntityClasses()) {
    const CClassFactory::SClassInfo* info = CClassFactory::GetClassInfo(HashString_SDBM(entry.name));
    ASSERT_NE(info, nullptr) << entry.name;
    EXPECT_STREQ(info->pClassName, entry.name);
    EXPECT_EQ(info->makeNewFunc, entry.makeNew) << entry.name;
    EXPECT_EQ(info->size, entry.size) << entry.name;
  }

  struct Case {
    const char* name;
    CClassFactory::MakeNewFunc makeNew;
    std::uint32_t size;
  };
  // Functions and sizes are taken from the classes themselves, not from the table, so a row with
  // the wrong MakeNew or sizeof shows up here. ZoneMeshEntity is made by a free function instead
  // of a static member.
  const Case cases[] = {
      {"Base", &Base::MakeNew, sizeof(Base)},
      {"DebugHUDAttrs", &TULM::Modules::DebugHUDAttrs::MakeNew, sizeof(TULM::Modules::DebugHUDAttrs)},
      {"Entity", &TULM::Framework::Entity::MakeNew, sizeof(TULM::Framework::Entity)},
      {"Animated", &TULM::Framework::Animated::MakeNew, sizeof(TULM::Framework::Animated)},
      {"CameraInfo", &TULM::Framework::CameraInfo::MakeNew, sizeof(TULM::Framework::CameraInfo)},
      {"AndEventGate", &M::AndEventGate::MakeNew, sizeof(M::AndEventGate)},
      {"OrEventGate", &M::OrEventGate::MakeNew, sizeof(M::OrEventGate)},
      {"MessageRelay", &M::MessageRelay::MakeNew, sizeof(M::MessageRelay)},
      {"MultiManager", &M::MultiManager::MakeNew, sizeof(M::MultiManager)},
      {"VariableOperator", &M::VariableOperator::MakeNew, sizeof(M::VariableOperator)},
      {"VariableWatcher", &M::VariableWatcher::MakeNew, sizeof(M::VariableWatcher)},
      {"VariableSwitch", &M::VariableSwitch::MakeNew, sizeof(M::VariableSwitch)},
      {"VariableCombiner", &M::VariableCombiner::MakeNew, sizeof(M::VariableCombiner)},
      {"MultiRemoveTarget", &M::MultiRemoveTarget::MakeNew, sizeof(M::MultiRemoveTarget)},
      {"TriggerAuto", &M::TriggerAuto::MakeNew, sizeof(M::TriggerAuto)},
      {"TriggerRandom", &M::TriggerRandom::MakeNew, sizeof(M::TriggerRandom)},
      {"ExecuteVFX", &TULM::Modules::VFX::ExecuteVFX::MakeNew, sizeof(TULM::Modules::VFX::ExecuteVFX)},
      {"Fogger", &TULM::Modules::VFX::Fogger::MakeNew, sizeof(TULM::Modules::VFX::Fogger)},
      {"FXObject", &TULM::Modules::VFX::FXObject::MakeNew, sizeof(TULM::Modules::VFX::FXObject)},
      {"ZoneMeshEntity", &TULM::Modules::ZoneMeshEntity_CustomMakeNew, sizeof(TULM::Modules::ZoneMeshEntity)},
      {"TextMessage", &TULM::Modules::TextMessage::MakeNew, sizeof(TULM::Modules::TextMessage)},
      {"ChaseCameraInfo", &TULM::Modules::ChaseCameraInfo::MakeNew, sizeof(TULM::Modules::ChaseCameraInfo)},
      {"WallCoverCameraInfo", &TULM::Modules::WallCoverCameraInfo::MakeNew,
       sizeof(TULM::Modules::WallCoverCameraInfo)},
      {"TriggerBox", &TULM::Modules::TriggerBox::MakeNew, sizeof(TULM::Modules::TriggerBox)},
      {"CheckpointMission", &TULM::Modules::CheckpointMission::MakeNew, sizeof(TULM::Modules::CheckpointMission)},
      {"Checkpoint", &TULM::Modules::Checkpoint::MakeNew, sizeof(TULM::Modules::Checkpoint)},
      {"TriggerHurt", &TULM::Modules::TriggerHurt::MakeNew, sizeof(TULM::Modules::TriggerHurt)},
      {"HitMission", &TULM::Modules::HitMission::MakeNew, sizeof(TULM::Modules::HitMission)},
      {"Door", &TULM::Modules::Door::MakeNew, sizeof(TULM::Modules::Door)},
      {"SaveGame", &TULM::Modules::SaveGame::MakeNew, sizeof(TULM::Modules::SaveGame)},
      {"DynamicObjectBehavior", &TULM::Havok::DynamicObjectBehavior::MakeNew,
       sizeof(TULM::Havok::DynamicObjectBehavior)},
      {"MeleePattern", &TULM::Modules::MeleePattern::MakeNew, sizeof(TULM::Modules::MeleePattern)},
      {"NPCCombatInitializer", &TULM::Modules::NPCCombatInitializer::MakeNew,
       sizeof(TULM::Modules::NPCCombatInitializer)},
      {"NPCCombatConstants", &TULM::Modules::NPCCombatConstants::MakeNew, sizeof(TULM::Modules::NPCCombatConstants)},
      {"NPCDM_DecisionInfo", &TULM::Modules::NPCDecisionMaking::NPCDM_DecisionInfo::MakeNew,
       sizeof(TULM::Modules::NPCDecisionMaking::NPCDM_DecisionInfo)},
      {"NPCDM_InterestingObjectAdvertisementFilter",
       &TULM::Modules::NPCDecisionMaking::NPCDM_InterestingObjectAdvertisementFilter::MakeNew,
       sizeof(TULM::Modules::NPCDecisionMaking::NPCDM_InterestingObjectAdvertisementFilter)},
  };
  for (const Case& c : cases) {
    const CClassFactory::SClassInfo* info = CClassFactory::GetClassInfo(HashString_SDBM(c.name));
    ASSERT_NE(info, nullptr) << c.name;
    EXPECT_EQ(info->makeNewFunc, c.makeNew) << c.name;
    EXPECT_EQ(info->size, c.size) << c.name;
  }
  // Looks Base up by its own constant instead of the hash of its name; both keys must lead to the
  // same maker.
  EXPECT_EQ(CClassFactory::GetClassInfo(Base::kClassId)->makeNewFunc, &Base::MakeNew);
}

TEST(EntityClassTable, RegisteringTwiceAddsNoEntries) {
  TULM::RegisterEntityClasses();
  const std::uint32_t count = CClassFactory::GetNumClasses();
  // Copied by value: a pointer into the factory would show any change made by the second
  // registration on both sides of the comparison.
  const CClassFactory::SClassInfo before = *CClassFactory::GetClassInfo(HashString_SDBM("SaveGame"));
  TULM::RegisterEntityClasses();
  EXPECT_EQ(CClassFactory::GetNumClasses(), count);
  const CClassFactory::SClassInfo* after = CClassFactory::GetClassInfo(HashString_SDBM("SaveGame"));
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->makeNewFunc, before.makeNewFunc);
  // Compares the addresses of the names, not their letters, so the entry must still point to the
  // same string.
  EXPECT_EQ(after->pClassName, before.pClassName);
}

TEST(EntityClassTable, AFailedAllocationConstructsNothing) {
  PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
  TULM::RegisterEntityClasses();
  RecordingAllocator refusing;
  refusing.refuse = true;
  // Makes every entity allocation return null from here on, while the packets stay valid, so a
  // null result below comes from the allocator alone.
  TULM::Framework::BaseAllocationPolicy::SetEntityAllocator(&refusing);
  for (const char* name : {"SaveGame", "DebugHUDAttrs", "Base", "ZoneMeshEntity"}) {
    const Bytes image = Compact(name, Id(kIdA, 1));
    CAttributePacket packet;
    ASSERT_TRUE(packet.Bind(image.data(), image.size()));
    // Each maker has to pass the null on; running a constructor on it would write to a null
    // address.
    EXPECT_EQ(CClassFactory::MakeNew(HashString_SDBM(name), packet), nullptr) << name;
  }
  // The policy holds a pointer to a local object, so it is cleared before that object goes out of
  // scope.
  TULM::Framework::BaseAllocationPolicy::SetEntityAllocator(nullptr);
  EXPECT_TRUE(refusing.blocks.empty());
}

// --- placed classes in the simulation manager ---

class PlacedClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    console::host::SetClockMode(console::host::ClockMode::Virtual, 0);
    g_dispatched.clear();
    // The stream query and the class table are in place before the manager is built and any group
    // is loaded, since the packets of a group are matched to their makers through the factory. The
    // virtual clock starts at 0, which keeps the run independent of real time.
    SimManager::SetStreamQuery(&kStreams);
    SimManager::ResetSpawnTimeRegistry();
    TULM::RegisterEntityClasses();
    sim = std::make_unique<SimManager>(7168, 7168, &alloc, 2000, 4000);
  }
  void TearDown() override {
    // The manager goes first, as the checks below count what it leaves behind: a block still held
    // or a reference not released fails the test that caused it. The stream query is taken away
    // only once no manager is left to use it.
    sim.reset();
    EXPECT_TRUE(alloc.blocks.empty()) << "every block of the entity allocator went back";
    EXPECT_EQ(alloc.refs, 0);
    SimManager::SetStreamQuery(nullptr);
    console::host::SetClockMode(console::host::ClockMode::Real);
  }

  void CreateAll() {
    // Runs time slices with the largest possible argument until the manager reports 0, meaning no
    // work is left. The limit of 100 lets a manager that never finishes fail the test instead of
    // hanging it. Unloading is also driven through here.
    for (int i = 0; i < 100 && sim->ProcessTimeSlice(0xFFFFFFFF) != 0; ++i) {
    }
  }

  // Declared before sim, so it is destroyed after it and outlives whatever the manager still has
  // to free.
  RecordingAllocator alloc;
  std::unique_ptr<SimManager> sim;
};

// Placed camera infos named on the player are spawned by their reference as
// themselves; a reference to another kind, to an object of another class,
// to an unknown id or to none gives nothing, and the player's machines then
// make the default info.
TEST_F(PlacedClassTest, PlacedCameraInfosSpawnByReferenceAsThemselves) {
  using TULM::Modules::ChaseCameraInfo;
  using TULM::Modules::SpawnCameraInfoByReference;
  using TULM::Modules::WallCoverCameraInfo;
  // Three objects in stream A: two camera infos of different kinds and one object that is no
  // camera info. Numbers 1 to 3 are taken, so number 9 below is unknown.
  quillmoor::writers::SimGroupDesc group;
  group.guid = 0x5151;
  group.packets.push_back(Compact("ChaseCameraInfo", Id(kIdA, 1)));
  group.packets.push_back(Compact("WallCoverCameraInfo", Id(kIdA, 2)));
  group.packets.push_back(Compact("MessageRelay", Id(kIdA, 3)));
  const Bytes image = quillmoor::writers::BuildSimGroup(group);
  ASSERT_TRUE(sim->LoadSimGroup(image.data(), static_cast<std::uint32_t>(image.size()), kStreamA, false));
  // The load has to be worked off before anything in the group can be spawned by reference.
  CreateAll();
  ChaseCameraInfo* chase = SpawnCameraInfoByReference<ChaseCameraInfo>(Id(kIdA, 1), "chase");
  ASSERT_NE(chase, nullptr);
  EXPECT_EQ(chase->m_freeOnPop, 0) << "a placed info is not freed on pop unless told";
  WallCoverCameraInfo* cover = SpawnCameraInfoByReference<WallCoverCameraInfo>(Id(kIdA, 2), "cover");
  ASSERT_NE(cover, nullptr);
  EXPECT_FLOAT_EQ(cover->m_settings.m_wallNormal.z, 0.0f);
  // Number 1 was spawned just above, so the lookup itself works and it is the requested type that
  // is refused. Returning the object anyway would hand the caller a ChaseCameraInfo to use as a
  // WallCoverCameraInfo.
  EXPECT_EQ(SpawnCameraInfoByReference<WallCoverCameraInfo>(Id(kIdA, 1), "cover"), nullptr) << "another kind";
  EXPECT_EQ(SpawnCameraInfoByReference<ChaseCameraInfo>(Id(kIdA, 3), "chase"), nullptr) << "not a camera info";
  EXPECT_EQ(SpawnCameraInfoByReference<ChaseCameraInfo>(Id(kIdA, 9), "chase"), nullptr) << "unknown";
  EXPECT_EQ(SpawnCameraInfoByReference<ChaseCameraInfo>(guid128_t(0, 0, 0, 0), "chase"), nullptr) << "none";
  // This only schedules the unload; the slices run by CreateAll carry it out. The spawned infos go
  // with their group, so chase and cover must not be used after it.
  sim->ScheduleSimGroupUnload(guid32_t(group.guid));
  CreateAll();
  EXPECT_EQ(sim->GetNumEntities(), 0u);
}

}  // namespace
