// The NPC entity built from writer-made packets in a player's world: the
// NPC section and the overrideable attributes (a pedestrian proxy's packet
// among them), post-spawn (services, designer records, tether), fade-in, the
// first frame (target, look-ahead phantom), suspension by viewport 0's
// camera and the return through the people's manager, refused and
// cancelled reloads, deletion below the level, hiding near the camera, and
// a destruction that leaves services, messages, groups and physics as they
// were.
#include "modules/npc/npc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "framework/core/attribute_packet_format.h"
#include "framework/core/camera_manager.h"
#include "modules/npc/name_generator.h"
#include "modules/npc/perception.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/custom_camera.h"
#include "framework/toolkits/group_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/npc/npc_events.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/weapons/pip_targeting_parameters.h"
#include "modules/weapons/targeting_manager.h"
#include "physkit/phantom.h"
#include "physkit/world.h"
#include "../player/player_test_support.h"
#include "../npc_manager/model_streams_fake.h"

#include "../hud/hud_test_support.h"
#include "framework/modules/malloc_allocator.h"

namespace {

using namespace TULM::Modules;
using TULM::Framework::SimManager;
using Q = QuillmoorBaseServices;
namespace W = quillmoor::writers;
using guid128_t = TULM::Common::guid128_t;

// One simulated frame, handed to NPCTick by Frame. Fifteen frames make 0.25 s, which is why the
// fade test expects an alpha of 0.5 after fifteen of them.
constexpr float kDt = 1.0f / 60.0f;

// A perception that senses nothing, to be found through the NPC.
class RecordingPerception : public TULM::Modules::IPerception {
 public:
  void HandleEvents(PXD::CMsg&) override {}
  bool CanReach(const ZwV3d&) override { return false; }
  bool CanReach(TULM::Framework::Entity*) override { return false; }
  bool CanSee(const ZwV3d&, bool, const ZwV3d*) override { return false; }
  bool CanSee(TULM::Framework::Entity*, bool, const ZwV3d*) override { return false; }
  bool CanObserve(TULM::Framework::Entity*, bool, const ZwV3d*, Zone&) override { return false; }
  bool ProximityCheck(const ZwV3d&) override { return false; }
  float GetPerceptionTimeSecs() override { return 0.0f; }
};

// Fixture for every test here: it adds the simulation, group, targeting, camera and people's
// managers to PlayerWorld. A test builds an NPC with Make, may change its fields, sends PostSpawn,
// then steps it with Frame while Look moves the camera. Each step relies on the one before: an NPC
// that has only been through Make is in no service list.
class NPCEntity : public playertest::PlayerWorld {
 protected:
  // The order matters. Logic is closed and reopened first so that each test starts with fresh
  // logic, and the group manager must exist before the default groups are registered. The camera
  // comes last, because Look updates the camera manager and the final assertion needs the result.
  void SetUp() override {
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    PlayerWorld::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so without this check
    // the rest would run on a half-built world.
    if (HasFatalFailure()) return;
    RegisterNPCEvents();
    sim = std::make_unique<SimManager>(256, 256, &alloc, 2000, 4000);
    groups = std::make_unique<TULM::Framework::GroupManager>(64, 4);
    TULM::Framework::Group::RegisterDefaultGroups();
    targeting = std::make_unique<TargetingManager>();
    cameras = std::make_unique<TULM::Framework::CameraManager>();
    NPCManager::Open(&disc);
    // The camera info holds the addresses of the fixture's eye, rot and fov. Moving the camera
    // therefore means writing eye and updating; no new info has to be pushed.
    info.m_pvPos = &eye;
    info.m_pvRot = &rot;
    info.m_pfFOV = &fov;
    cameras->PushCameraInfo(0, &info, 0.0f, TULM::Framework::CAMERA_INTERP_NONE, false);
    Look(ZwV3d{0.0f, 0.0f, 0.0f});
    // The distance tests depend on viewport 0 having a valid camera, so a missing one stops the
    // test here instead of showing up as an NPC that fails to suspend.
    ASSERT_TRUE(cameras->IsActiveCameraValid(0));
  }
  // The NPCs go first, while the services, groups, targeting and physics they leave on destruction
  // still exist. The designer records follow, then the managers in roughly the reverse order of
  // SetUp.
  void TearDown() override {
    // A test may already have deleted an NPC. Its SafePtr then reads null, and deleting null does
    // nothing, so there is no double deletion.
    for (SafePtr<NPC>& n : npcs) delete n.Get();
    npcs.clear();
    records.clear();
    NPCManager::Close();
    cameras.reset();
    targeting.reset();
    TULM::Framework::Group::DeRegisterDefaultGroups();
    groups.reset();
    sim.reset();
    PlayerWorld::TearDown();
    PXD::MainLoop::Logic::Close();
  }

  // Writing eye alone has no effect on what the NPC sees: the new position counts once the camera
  // manager has updated. The NPC reacts on its next pass.
  void Look(ZwV3d at) {
    eye = at;
    cameras->Update();
  }

  // An NPC placed at `at` from its packet; `fill` writes the NPC section.
  NPC* Make(ZwV3d at, const std::function<void(W::ChunkedPacketWriter&)>& fill = {}, const char* kind = "NPC",
            guid128_t id = guid128_t(0x5151, 0, 0, 7)) {
    // `kind` sets the class name in the packet and nothing else. The object is built by
    // NPC::MakeNew whatever the kind, so "Gangster" still gives a plain NPC.
    W::ChunkedPacketWriter w(kind);
    w.InstanceId(id);
    w.Section("CSystemCommands");
    // Sixteen floats, four to a row: three unit axes and then the position. The NPC stands
    // unrotated with its at axis along +z, which the look-ahead box test relies on.
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1});
    w.Section("NPC");
    // Called after the NPC section is opened, so the rows a test writes land in that section and
    // not in CSystemCommands.
    if (fill) fill(w);
    std::vector<std::uint8_t> bytes = w.Finish();
    // The flag is OR-ed into the finished bytes, so flags the writer has already set are kept.
    // Record does the same for its packets.
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& packet = Bind(bytes);
    NPC* npc = static_cast<NPC*>(NPC::MakeNew(packet));
    // Construction and reading the attributes are separate steps. Post-spawn is left to the test,
    // so that it can set fields such as m_modelGuid, or check the state, in between.
    npc->HandleAttributes(packet);
    npcs.emplace_back(npc);
    return npc;
  }
  // Delivered straight to this NPC and handled before the call returns, so a test can check
  // services and records on the next line.
  void PostSpawn(NPC* npc) { PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, npc, nullptr); }
  // A placed designer record of the class, found by its id.
  template <typename T>
  void Record(const char* className, guid128_t id) {
    // The class name serves as both packet kind and section name, and must match T, since
    // T::MakeNew does the building. Records are appended in call order, so a test finds its first
    // one at records[0].
    W::ChunkedPacketWriter w(className);
    w.InstanceId(id);
    w.Section(className);
    std::vector<std::uint8_t> bytes = w.Finish();
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& packet = Bind(bytes);
    records.emplace_back(static_cast<TULM::Framework::Base*>(T::MakeNew(packet)));
    records.back()->HandleAttributes(packet);
  }
  // The service lists that hold the NPC.
  std::vector<unsigned int> ServicesOf(const NPC* npc) {
    // Categories are walked in ascending order, so the result can be compared with a literal list
    // in that order. An NPC held twice by one service would appear twice. Members are compared by
    // address and not read, which lets a test pass the address of a deleted NPC.
    std::vector<unsigned int> in;
    for (unsigned int c = 0; c < Q::kCategoryCount; ++c) {
      BaseService* list = services->GetService(c);
      for (std::uint32_t i = 0; i < list->GetSize(); ++i)
        if (list->GetMember(i) == npc) in.push_back(c);
    }
    return in;
  }
  // One frame of the NPC passes: pre-tick, tick, post-tick.
  void Frame(NPC* npc) {
    // Mirrors what a suspended NPC still receives: the pre-tick and post-tick run, the tick does
    // not. The suspension state is read after the pre-tick, so an NPC that suspends there skips
    // its tick in the same frame.
    if (!npc) return;
    // Either pass might destroy the NPC, so the pointer is looked up again before each use instead
    // of trusting the raw argument.
    SafePtr<NPC> alive(npc);
    npc->NPCPreTick();
    if (alive.Get() != nullptr && !alive.Get()->IsSuspended()) alive.Get()->NPCTick(kDt);
    if (alive.Get() != nullptr) alive.Get()->NPCPostTick();
  }
  // Deletion is deferred, so a queued NPC is still a live object that can be read, merely
  // inactive. Null gives false: an NPC already gone is not counted as queued.
  static bool DeletionQueued(const NPC* npc) { return npc != nullptr && !npc->IsActive(); }

  // Stands in for the model streams. OnDisc makes a model available, and its load stays pending
  // until the test calls Complete, so the state in between can be checked.
  npcmanagertest::ModelStreams disc;
  std::unique_ptr<SimManager> sim;
  std::unique_ptr<TULM::Framework::GroupManager> groups;
  std::unique_ptr<TargetingManager> targeting;
  std::unique_ptr<TULM::Framework::CameraManager> cameras;
  // The camera's position, read through the pointer in `info`. Change it with Look, so that the
  // update is not forgotten.
  ZwV3d eye{0.0f, 0.0f, 0.0f};
  ZwV3d rot{0.0f, 0.0f, 0.0f};
  float fov = 1.0f;
  CustomCameraInfo info;
  // Weak references: TearDown deletes what is left by hand. They also show a test whether an NPC
  // has gone, since Get returns null after its destruction.
  std::vector<SafePtr<NPC>> npcs;
  // Owned here and kept until the NPCs are deleted, because NPCs point at these records after
  // post-spawn.
  std::vector<std::unique_ptr<TULM::Framework::Base>> records;
};

TEST_F(NPCEntity, TheNPCSectionAndTheOverrideableAttributesSetTheDataModel) {
  const guid128_t table(0xD7, 1, 2, 3);
  NPC* npc = Make(ZwV3d{0, 0, 0}, [&](W::ChunkedPacketWriter& w) {
    // Several values are stored in another form than they are written: the tether distance 12 is
    // kept as its square, 144, and the category 5 becomes the bit 0x10. The others checked below
    // are kept as they are.
    w.Float(4, 20.0f).Float(5, 70.0f).Word(6, 5).Word(7, 30).Float(15, 12.0f).Float(16, 0.25f);
    w.Word(28, 0x1234).Float(30, 0.5f).Word(31, 10).Word(32, 40);
    // Consecutive command ids fill one array: 45 to 49 carry 1 to 5, so the modifier at index 4
    // must be 5.
    for (std::uint32_t k = 0; k < 5; ++k) w.Float(45 + k, 1.0f + static_cast<float>(k));
    // Two arrays are filled in one loop with their rows interleaved. Commands 55 to 59 carry 0,
    // 10, 20, 30 and 40, so motive 3 is 30, while 60 to 64 give each weight 2.
    for (std::uint32_t k = 0; k < 5; ++k) w.Float(55 + k, 10.0f * static_cast<float>(k)).Float(60 + k, 2.0f);
    // Command 14 carries 7 and its flag is still expected, so a value other than 1 counts as set.
    // The two bits of command 12 combine to 0x410.
    w.Word(0, 3).Float(9, 6.0f).Word(11, 250).Word(12, 0x400 | 0x10).Word(13, 1).Word(14, 7).Word(74, 2);
    w.Guid(54, table).Word(75, 2).Word(53, 1);
  });
  EXPECT_FLOAT_EQ(npc->m_submissionThresholdMin, 20.0f);
  EXPECT_FLOAT_EQ(npc->m_submissionThresholdMax, 70.0f);
  EXPECT_EQ(npc->m_properties[0], 0x10u) << "category 5 is bit 4";
  EXPECT_EQ(npc->m_reputationChatterProbability, 30u);
  EXPECT_FLOAT_EQ(npc->m_tetherDistanceSqred, 144.0f);
  EXPECT_FLOAT_EQ(npc->m_avoidProbability, 0.25f);
  EXPECT_EQ(npc->m_hudStringID, 0x1234u);
  EXPECT_FLOAT_EQ(npc->m_cashDropProbability, 0.5f);
  EXPECT_EQ(npc->m_cashMaxDropAmount, 40u);
  EXPECT_FLOAT_EQ(npc->m_damageModifiers[4], 5.0f);
  EXPECT_FLOAT_EQ(npc->m_decisionMaking.m_motives[3], 30.0f);
  EXPECT_FLOAT_EQ(npc->m_decisionMaking.m_motiveWeights[0], 2.0f);
  EXPECT_EQ(npc->m_createPriority, kPriorityCritical);
  EXPECT_FLOAT_EQ(npc->m_fDialogBroadcastRadius, 6.0f);
  EXPECT_EQ(npc->m_bribeAmountNeeded, 250u);
  EXPECT_EQ(npc->m_PXDflags.mFlags, 0x410u);
  // Masked to the three bits under test, so other bits of m_flags2 may change without breaking
  // this check.
  EXPECT_EQ(npc->m_flags2 & (NPC::kFlags2CannotBeExecuted | NPC::kFlags2MaySpawnAlert | NPC::kFlags2HostileOption2),
            NPC::kFlags2CannotBeExecuted | NPC::kFlags2MaySpawnAlert | NPC::kFlags2HostileOption2);
  EXPECT_EQ(npc->m_flags2 & NPC::kFlags2HostileOption1, 0u);
  EXPECT_EQ(npc->m_hudIndicatorType, 2u);
  EXPECT_EQ(npc->m_decisionTableGUID, table);
  EXPECT_NE(npc->m_flags & NPC::kFlagDesignerSwitch, 0u);
  EXPECT_FLOAT_EQ(npc->GetAlpha(), 0.0f) << "it fades in on its ticks";
  EXPECT_EQ(npc->m_inventory.GetCapacity(), 3);
  ASSERT_NE(npc->m_pDialogManager, nullptr) << "it owns its dialog manager";
}

// Command 50: seek and avoid follow the target entity, every other value
// (5 among them) wanders; command 53: 1 sets, 0 clears, 2 leaves bit 0x40.
// The interfaces an NPC answers, and that it answers no other.
TEST_F(NPCEntity, ItAnswersItsTenInterfacesAndNoOther) {
  NPC* npc = Make(ZwV3d{0.0f, 0.0f, 5.0f});
  ASSERT_NE(npc, nullptr);
  RecordingPerception senses;
  // A null `expected` stands for an interface that must be refused: QueryInterface returns false
  // and writes null.
  struct Case {
    std::uint32_t id;
    const void* expected;
  };
  // The entries compare exact addresses. An interface that is a base class needs its cast, since a
  // base's address can differ from the NPC's own; the graph client, inventory and character proxy
  // are members and answer with their own address.
  const Case cases[] = {
      {0x18645CD9, &npc->m_GraphClient},
      {0x369AC561, npc},
      {0x38523FC3, npc},
      {0x3A8FDA85, static_cast<TULM::Modules::IScriptedSequenceTarget*>(npc)},
      {0x55859EFA, npc},
      {0x9A37DA3C, &npc->m_inventory},
      {0xAE986323, npc},
      {0xC476E9C5, &npc->m_characterProxy},
      {0xAD29009E, nullptr},  // no knowledge
      {0x246A9B4E, nullptr},  // no perception yet
      {TULM::Framework::Base::kClassId, nullptr},
      {0x12345678, nullptr},
  };
  for (const Case& c : cases) {
    // Starts as a non-null junk value, so a refusal that left the output untouched would fail the
    // comparison with null.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(npc->QueryInterface(c.id, out), c.expected != nullptr) << std::hex << c.id;
    EXPECT_EQ(out, c.expected) << std::hex << c.id;
  }
  // The same id was refused in the table above while the pointer was null. The answer follows the
  // field at the time of the call.
  npc->m_pPerception = &senses;
  void* out = nullptr;
  EXPECT_TRUE(npc->QueryInterface(0x246A9B4E, out));
  EXPECT_EQ(out, static_cast<TULM::Modules::IPerception*>(&senses));
  // `senses` is a local that ends with the test, while the NPC lives until TearDown. Clearing the
  // pointer keeps the NPC's destruction from meeting a dead object.
  npc->m_pPerception = nullptr;
}

// The HUD's name: the NPC's own text when it names one, else a name drawn
// for its family and gender; made once, so the lists move on only once.
TEST_F(NPCEntity, TheHudNameIsItsTextOrAGeneratedNameMadeOnce) {
  using TULM::Common::HashString_SDBM;
  using TULM::Modules::NameGenerator;
  qmtest::MallocAllocator textAlloc;
  std::vector<std::uint8_t> table;
  auto locale = hudtest::MakeLocale(&textAlloc,
                                    {{HashString_SDBM("lw_irish_firstname_f_3"), {"Siobhan"}, {}},
                                     {HashString_SDBM("lw_irish_lastname_mf_8"), {"Byrne"}, {}},
                                     {0x1234, {"Big Sal"}, {}}},
                                    table);
  NameGenerator names;
  // The counters start at zero and the text keys at one: a counter of 2 draws firstname_f_3 and
  // then stands at 3, and 7 draws lastname_mf_8. The locale holds just these two names, so a wrong
  // step finds no text.
  names.m_auIndices[NameGenerator::IRISH_FEMALE] = 2;
  names.m_auIndices[NameGenerator::IRISH_LAST] = 7;
  NPC* officer = Make(ZwV3d{0, 0, 0}, [](W::ChunkedPacketWriter& w) { w.Word(12, NPC::kPXDFemale); }, "NPC",
                      guid128_t(0x5151, 0, 0, 8));
  // Must be set before the first request for the name, because the name is kept once made and a
  // later change of family would not show.
  officer->m_familyType = TULM::Modules::FAMILY_TYPE_LAW;
  EXPECT_STREQ(officer->GetHudDisplayName().c_str(), "Siobhan Byrne");
  // Asked again on purpose: a second draw would move the counter to 4 and look for a first name
  // the locale does not have.
  EXPECT_STREQ(officer->GetHudDisplayName().c_str(), "Siobhan Byrne");
  EXPECT_EQ(names.m_auIndices[NameGenerator::IRISH_FEMALE], 3) << "drawn once";
  NPC* named = Make(ZwV3d{0, 0, 0}, [](W::ChunkedPacketWriter& w) { w.Word(28, 0x1234); }, "NPC",
                    guid128_t(0x5151, 0, 0, 9));
  EXPECT_STREQ(named->GetHudDisplayName().c_str(), "Big Sal");
}

TEST_F(NPCEntity, GraphTargetTypesAndTheDesignerSwitch) {
  using GC = TULM::Framework::Navigation::GraphClient;
  // Types 1 and 2 share a target type and differ in the flee flag alone, so both are checked. The
  // values 0, 5 and -1 cover the fallback, with -1 reaching the packet as 0xFFFFFFFF.
  const struct {
    int type;
    GC::TargetType expected;
    bool avoid;
  } types[] = {{1, GC::TARGET_TYPE__ENTITY, false}, {2, GC::TARGET_TYPE__ENTITY, true}, {0, GC::TARGET_TYPE__RANDOM, false},
               {5, GC::TARGET_TYPE__RANDOM, false}, {-1, GC::TARGET_TYPE__RANDOM, false}};
  for (const auto& c : types) {
    NPC* npc = Make(ZwV3d{0, 0, 0}, [&](W::ChunkedPacketWriter& w) { w.Word(50, static_cast<std::uint32_t>(c.type)); });
    EXPECT_EQ(npc->m_GraphClient.m_TargetType, c.expected) << c.type;
    EXPECT_EQ((npc->m_GraphClient.m_Flags & GC::kFlagFlee) != 0, c.avoid) << c.type;
  }
  // Each list becomes repeated rows of command 53 in one packet, applied in order. {1, 0} ends
  // clear, {1, 2} stays set because 2 changes nothing, and {2} alone keeps the initial clear
  // state.
  const struct {
    std::vector<std::uint32_t> values;
    bool set;
  } switches[] = {{{1}, true}, {{1, 0}, false}, {{1, 2}, true}, {{2}, false}};
  for (const auto& c : switches) {
    NPC* npc = Make(ZwV3d{0, 0, 0}, [&](W::ChunkedPacketWriter& w) {
      for (std::uint32_t v : c.values) w.Word(53, v);
    });
    EXPECT_EQ((npc->m_flags & NPC::kFlagDesignerSwitch) != 0, c.set) << c.values.size();
  }
}

TEST_F(NPCEntity, APedestrianProxysPacketChangesOnlyTheGraphTheGroupAndTheDecisionTable) {
  // Sets a bribe and a group beforehand, so that a value wrongly taken from the proxy's packet
  // shows up as a change.
  NPC* npc = Make(ZwV3d{0, 0, 0}, [](W::ChunkedPacketWriter& w) { w.Word(11, 100).Text(20, "corner"); });
  const std::uint32_t corner = npc->m_groupID;
  ASSERT_NE(corner, TULM::Framework::GroupManager::kNoGroupID);
  const guid128_t graph(0x6A, 0, 0, 1), table(0x7B, 0, 0, 2);
  W::ChunkedPacketWriter w("PedestrianProxy");
  // Mixes rows a pedestrian proxy may pass on (2, 20 and 54) with rows it may not (11 and 12). The
  // class name in the packet decides which table applies.
  w.Section("NPC").Guid(2, graph).Word(11, 999).Text(20, "").Guid(54, table).Word(12, 0x400);
  npc->HandleAttributesFromProxy(Bind(w.Finish()));
  EXPECT_EQ(npc->m_GraphID, graph);
  EXPECT_EQ(npc->m_decisionTableGUID, table);
  EXPECT_EQ(npc->m_bribeAmountNeeded, 100u) << "not from a pedestrian proxy";
  EXPECT_EQ(npc->m_PXDflags.mFlags, 0u);
  EXPECT_EQ(npc->m_groupID, corner) << "an empty group name keeps the group";
  EXPECT_NE(npc->m_flags & NPC::kFlagNoGraphNode, 0u) << "a new graph resets the pedestrian graph, hard";
  // Another proxy's packet applies every row of the table.
  W::ChunkedPacketWriter other("BuildingGangsterProxy");
  // The same command 11 with the same value as before, now accepted, which shows that the refusal
  // came from the kind of proxy and not from the row.
  other.Section("NPC").Word(11, 999).Text(20, "bar");
  npc->HandleAttributesFromProxy(Bind(other.Finish()));
  EXPECT_EQ(npc->m_bribeAmountNeeded, 999u);
  EXPECT_NE(npc->m_groupID, corner);
  const int bar = groups->FindGroupHandleFromGroupID(npc->m_groupID);
  // The lookup may find no group at all, since its one known member has left. A negative handle is
  // therefore accepted below as having left the group.
  const int old = groups->FindGroupHandleFromGroupID(corner);
  EXPECT_TRUE(groups->IsGroupMember(*npc, bar));
  EXPECT_TRUE(old < 0 || !groups->IsGroupMember(*npc, old)) << "it left the old group";
}

TEST_F(NPCEntity, PostSpawnJoinsItsServicesResolvesItsRecordsAndSetsItsTether) {
  const guid128_t behavior(0xB0, 0, 0, 1), pressure(0xB0, 0, 0, 2), sell(0xB0, 0, 0, 3), table(0xB0, 0, 0, 4);
  // The order of these four calls fixes the indices used below: behavior 0, pressure 1, sell 2 and
  // table 3.
  Record<CombatBehavior>("CombatBehavior", behavior);
  Record<F2FPressureSettings>("F2FPressureSettings", pressure);
  Record<SellItem>("SellItem", sell);
  Record<NPCDecisionMaking::NPCDM_DecisionInfo>("NPCDM_DecisionInfo", table);
  NPC* npc = Make(ZwV3d{3, 0, 4}, [&](W::ChunkedPacketWriter& w) {
    w.Guid(19, behavior).Guid(21, pressure).Guid(10, sell).Guid(54, table);
  });
  EXPECT_TRUE(ServicesOf(npc).empty()) << "nothing before post-spawn";
  PostSpawn(npc);
  EXPECT_EQ(ServicesOf(npc), (std::vector<unsigned int>{Q::kNPCPreTick, Q::kNPCEntityTick, Q::kNPCAnimation,
                                                         Q::kNPCCharacter, Q::kNPCTick, Q::kPedestrianStateMachines,
                                                         Q::kCharacterPostTick, Q::kNPCPostTick}));
  EXPECT_EQ(npc->m_pCombatBehavior.Get(), records[0].get());
  EXPECT_EQ(npc->GetF2FPressureSettings(), records[1].get());
  EXPECT_EQ(npc->m_pSellableItem.Get(), records[2].get());
  EXPECT_EQ(npc->m_decisionMaking.m_pDecisionInfo.Get(), records[3].get());
  // The tether point is the place where the NPC stands at post-spawn, here x 3 and z 4.
  EXPECT_FLOAT_EQ(npc->m_tetherPoint.x, 3.0f);
  EXPECT_FLOAT_EQ(npc->m_tetherPoint.z, 4.0f);
  EXPECT_EQ(npc->m_flags & NPC::kFlagInterior, 0u) << "no world graph: an exterior";

  // Ids naming nothing or a record of the wrong class leave null pointers.
  NPC* other = Make(ZwV3d{0, 0, 0}, [&](W::ChunkedPacketWriter& w) {
    // Three ids name existing records of the wrong class and one names nothing. A lookup by id
    // alone would hand out a CombatBehavior as a decision table, so the class has to be checked
    // too.
    w.Guid(19, pressure).Guid(21, guid128_t(0xEE, 0, 0, 9)).Guid(10, table).Guid(54, behavior);
  }, "NPC", guid128_t(0x5151, 0, 0, 8));
  PostSpawn(other);
  EXPECT_EQ(other->m_pCombatBehavior.Get(), nullptr);
  EXPECT_EQ(other->GetF2FPressureSettings(), nullptr);
  EXPECT_EQ(other->m_pSellableItem.Get(), nullptr);
  EXPECT_EQ(other->m_decisionMaking.m_pDecisionInfo.Get(), nullptr);
}

TEST_F(NPCEntity, KindsJoinTheirOwnMachineService) {
  NPC* gangster = static_cast<NPC*>(Make(ZwV3d{0, 0, 0}, {}, "Gangster"));
  (void)gangster;
  W::ChunkedPacketWriter w("Gangster");
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  // Built through their own MakeNew, unlike the NPC above, so the virtual GetStateMachineService
  // is that of the real class. Their attributes are not read, as the service does not depend on
  // them here.
  auto* combat = static_cast<NPC*>(CombatNPC::MakeNew(packet));
  auto* officer = static_cast<NPC*>(LawOfficer::MakeNew(packet));
  npcs.emplace_back(combat);
  npcs.emplace_back(officer);
  EXPECT_EQ(combat->GetStateMachineService(), Q::kGangsterStateMachines);
  EXPECT_EQ(officer->GetStateMachineService(), Q::kLawOfficerStateMachines);
  // Joins the tick services directly, without the rest of post-spawn.
  officer->LinkTick();
  const std::vector<unsigned int> in = ServicesOf(officer);
  EXPECT_NE(std::find(in.begin(), in.end(), Q::kLawOfficerStateMachines), in.end());
  EXPECT_EQ(std::find(in.begin(), in.end(), Q::kPedestrianStateMachines), in.end());
  // Deleted while linked (a level's close), no service keeps it: the
  // officer's own machine service included.
  const NPC* gone = officer;
  // The fixture's SafePtr for the officer becomes null here, so TearDown does not delete it again.
  // `gone` keeps the address for comparison only.
  delete officer;
  EXPECT_TRUE(ServicesOf(gone).empty());
}

TEST_F(NPCEntity, ItFadesInOverHalfASecondAndRegistersOnItsFirstFrame) {
  NPC* npc = Make(ZwV3d{0, 0, 10});
  PostSpawn(npc);
  EXPECT_FALSE(npc->IsRegisteredAsTarget());
  // An explicit request is ignored as well: registration waits for the first-frame flag, which the
  // loop below brings about.
  npc->RegisterNPCAsTarget();
  EXPECT_FALSE(npc->IsRegisteredAsTarget()) << "nothing before the first frame";
  // 15 frames of 1/60 s are 0.25 s, half of the 0.5 s fade.
  for (int f = 0; f < 15; ++f) Frame(npc);
  EXPECT_NEAR(npc->GetAlpha(), 0.5f, 1e-4f);
  EXPECT_NE(npc->m_flags & NPC::kFlagFirstFrameDone, 0u);
  EXPECT_TRUE(npc->IsRegisteredAsTarget());
  EXPECT_NE(npc->m_characterProxy.m_flags & NPC::kProxyRaycastCharacter, 0u);
  // The look-ahead box: 0.1 to 6.1 m ahead along the at axis, in the world.
  ASSERT_NE(npc->m_pLookaheadPhantom, nullptr);
  EXPECT_NE(npc->m_pLookaheadPhantom->getWorld(), nullptr);
  const hkAabb& box = npc->m_pLookaheadPhantom->getAabb();
  // The NPC stands at z 10 and faces +z, so the box runs from 10 + 0.1 to 10 + 6.1. Its width
  // across x is 0.3048 m.
  EXPECT_NEAR(box.m_min(2), 10.1f, 1e-4f);
  EXPECT_NEAR(box.m_max(2), 16.1f, 1e-4f);
  EXPECT_NEAR(box.m_max(0) - box.m_min(0), 0.3048f, 1e-4f);
  for (int f = 0; f < 15; ++f) Frame(npc);
  EXPECT_FLOAT_EQ(npc->GetAlpha(), 1.0f);
  // Fade time is now past 0.5 s. Without a clamp alpha would come to about 1.03.
  Frame(npc);
  EXPECT_FLOAT_EQ(npc->GetAlpha(), 1.0f) << "never beyond 1";
}

// The NPC's placed pip parameters are the points its target record offers
// the pip; an NPC without them gets the built-in body configuration, and
// so does one whose parameters go (their stream unloaded) while it stays.
TEST_F(NPCEntity, ItsPlacedPipParametersReachItsTargetRecordUntilTheyGo) {
  const guid128_t pipId(0x5151, 0, 0, 0x22);
  W::ChunkedPacketWriter w("PipTargetingParameters");
  w.InstanceId(pipId);
  w.Section("PipTargetingParameters").Float(0, 0.25f).Text(PipTargetingParameters::kCmdFirstPoint, "JO_eye_L");
  std::vector<std::uint8_t> bytes = w.Finish();
  bytes[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
  const PXD::CAttributePacket& packet = Bind(bytes);
  // Held by the test and not by the fixture, because it has to go halfway through while the NPC
  // stays.
  std::unique_ptr<PipTargetingParameters> pip(static_cast<PipTargetingParameters*>(PipTargetingParameters::MakeNew(packet)));
  pip->HandleAttributes(packet);

  NPC* aimed = Make(ZwV3d{0, 0, 10}, [&](W::ChunkedPacketWriter& n) { n.Guid(NPC::kCmdPipTargetingParameters, pipId); });
  NPC* plain = Make(ZwV3d{2, 0, 10}, {}, "NPC", guid128_t(0x5151, 0, 0, 8));
  for (NPC* npc : {aimed, plain}) {
    PostSpawn(npc);
    Frame(npc);
    ASSERT_TRUE(npc->IsRegisteredAsTarget());
  }
  EXPECT_EQ(aimed->GetPipTargetingParameters(), pip.get());
  ASSERT_NE(aimed->m_pTargetRecord.Get(), nullptr);
  // The record points into the parameters object itself and holds no copy. That is why the pointer
  // has to be replaced once the object goes.
  EXPECT_EQ(aimed->m_pTargetRecord.Get()->pPipConfigParameters, &pip->m_params);
  EXPECT_FLOAT_EQ(aimed->m_pTargetRecord.Get()->pPipConfigParameters->horizontalMargin, 0.25f);
  EXPECT_EQ(plain->GetPipTargetingParameters(), nullptr);
  EXPECT_EQ(plain->m_pTargetRecord.Get()->pPipConfigParameters, &gTargetingPipConfigParameters[1]);

  // The record is brought up to date by the NPC's next frame, so the frame must run before the
  // record is read again.
  pip.reset();
  Frame(aimed);
  ASSERT_NE(aimed->m_pTargetRecord.Get(), nullptr);
  EXPECT_EQ(aimed->m_pTargetRecord.Get()->pPipConfigParameters, &gTargetingPipConfigParameters[1]);
}

// The camera along the street: exterior NPCs suspend beyond 80 m and return
// within 60 m; interior ones at 40 m and 30 m; flag 0x400 never suspends.
TEST_F(NPCEntity, SuspensionAndReturnFollowTheCameraDistance) {
  // Each distance lies half a metre to one side of a threshold. Exteriors stay at 79.5 and suspend
  // at 80.5, return at 59.5 but not at 60.5. The gap between leaving and returning keeps an NPC
  // from flickering when the camera hovers near one limit.
  const struct {
    const char* name;
    bool interior;
    std::uint32_t designer;
    float suspendAt, stayAt, returnAt, noReturnAt;
    bool suspends;
  } cases[] = {
      {"exterior", false, 0, 80.5f, 79.5f, 59.5f, 60.5f, true},
      {"interior", true, 0, 40.5f, 39.5f, 29.5f, 30.5f, true},
      {"hired crew (0x400)", false, 0x400, 500.0f, 79.5f, 0.0f, 0.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Look(ZwV3d{0, 0, 0});
    NPC* npc = Make(ZwV3d{0, 0, 0}, [&](W::ChunkedPacketWriter& w) { w.Word(12, c.designer); });
    // Each case gets its own model number, 0x3D0 plus its index, so completing one stream cannot
    // answer another case's request.
    const std::uint32_t model = 0x3D0 + static_cast<std::uint32_t>(&c - cases);
    disc.OnDisc(model);
    // The first word of the guid is the number given to the disc, which is how the request and the
    // stream meet. It has to be set before the return asks for the model.
    npc->m_modelGuid = guid128_t(model, 0, 0, 1);
    PostSpawn(npc);
    // Set by hand after post-spawn, which without a world graph makes the NPC an exterior one.
    if (c.interior) npc->m_flags |= NPC::kFlagInterior;
    Frame(npc);
    Look(ZwV3d{c.stayAt, 0, 0});
    Frame(npc);
    EXPECT_FALSE(npc->IsSuspended());
    Look(ZwV3d{c.suspendAt, 0, 0});
    Frame(npc);
    EXPECT_EQ(npc->IsSuspended(), c.suspends);
    // The NPC that does not suspend has nothing to return from, so its return distances are left
    // at 0.
    if (!c.suspends) continue;
    EXPECT_FALSE(npc->IsRegisteredAsTarget());
    EXPECT_EQ(npc->m_characterProxy.m_collisionState, TULM::Havok::CharacterProxy::CS_TRIGGERS_ONLY);
    std::vector<unsigned int> in = ServicesOf(npc);
    EXPECT_EQ(in, (std::vector<unsigned int>{Q::kNPCPreTick, Q::kCharacterPostTick, Q::kNPCPostTick}))
        << "only the pre-tick and post-tick stay";
    // At 60.5 m an exterior NPC is already inside the 80 m limit, yet it must not ask for its
    // model.
    Look(ZwV3d{c.noReturnAt, 0, 0});
    Frame(npc);
    EXPECT_EQ(npc->m_flags & NPC::kFlagUnsuspending, 0u);
    Look(ZwV3d{c.returnAt, 0, 0});
    // The pre-tick alone, so that the request can be seen while it waits for the stream.
    npc->NPCPreTick();
    EXPECT_NE(npc->m_flags & NPC::kFlagUnsuspending, 0u);
    NPCManager* people = NPCManager::GetManager(NPC::kInterfaceId);
    ASSERT_NE(people, nullptr);
    EXPECT_EQ(people->GetPendingInstanceCount(), 1);
    npc->UnSuspend();
    npc->NPCPreTick();
    EXPECT_EQ(people->GetPendingInstanceCount(), 1) << "a second UnSuspend while loading does nothing";
    // The model's stream arrives: back with its ticks, fading in again.
    disc.Complete(model);
    EXPECT_EQ(people->GetPendingInstanceCount(), 0);
    EXPECT_FALSE(npc->IsSuspended());
    EXPECT_EQ(npc->m_flags & NPC::kFlagUnsuspending, 0u);
    EXPECT_TRUE(npc->IsRegisteredAsTarget());
    EXPECT_FLOAT_EQ(npc->GetAlpha(), 0.0f);
    in = ServicesOf(npc);
    // The same number of services as after post-spawn: the five left on suspension are joined
    // again, and none is held twice.
    EXPECT_EQ(in.size(), 8u);
    Frame(npc);
    EXPECT_GT(npc->GetAlpha(), 0.0f);
  }
}

// Refused or cancelled reloads delete the NPC (deferred), suspended whole.
TEST_F(NPCEntity, ARefusedOrCancelledReloadDeletesTheNPC) {
  // Three ways for a return to fail: the request is refused for a clear id, refused because there
  // is no manager, or accepted and cancelled because the model was not put on the disc.
  const struct {
    const char* name;
    guid128_t model;
    bool open;
  } cases[] = {{"a clear model id is refused", guid128_t(0, 0, 0, 0), true},
               {"no people's manager refuses", guid128_t(0x3D, 0, 0, 2), false},
               {"a model that is not loaded is cancelled", guid128_t(0x3D, 0, 0, 3), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.open) NPCManager::Open(&disc);
    else NPCManager::Close();
    Look(ZwV3d{0, 0, 0});
    NPC* npc = Make(ZwV3d{0, 0, 0});
    npc->m_modelGuid = c.model;
    PostSpawn(npc);
    Frame(npc);
    // 100 m is beyond the exterior limit of 80 m, and the 10 m below is well within the 60 m for a
    // return, so each case reaches the reload.
    Look(ZwV3d{100, 0, 0});
    Frame(npc);
    ASSERT_TRUE(npc->IsSuspended());
    Look(ZwV3d{10, 0, 0});
    Frame(npc);
    // The deletion is queued and not yet carried out, so the NPC can still be examined on the next
    // lines.
    EXPECT_TRUE(DeletionQueued(npc));
    EXPECT_TRUE(npc->IsSuspended()) << "never half back";
    EXPECT_EQ(npc->GetMetaModelInstance(), nullptr);
  }
  NPCManager::Open(&disc);
}

TEST_F(NPCEntity, TheDeadTheBodyKeeperAndThePassengerAreNotSuspended) {
  // `removal` tells what replaces suspension. A dead NPC is marked as due for removal, unless
  // designer flag 0x8 keeps its body; a living passenger is simply left alone.
  const struct {
    const char* name;
    bool dead;
    std::uint32_t designer;
    bool inVehicle;
    bool removal;
  } cases[] = {{"dead", true, 0, false, true},
               {"dead keeping its body (0x8)", true, 0x8, false, false},
               {"in a vehicle", false, 0, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Look(ZwV3d{0, 0, 0});
    NPC* npc = Make(ZwV3d{0, 0, 0}, [&](W::ChunkedPacketWriter& w) { w.Word(12, c.designer); });
    PostSpawn(npc);
    Frame(npc);
    // Changed after the first frame, so the NPC was alive and outside a vehicle when it entered
    // the world.
    if (c.dead) npc->SetHealth(0.0f);
    if (c.inVehicle) npc->SetBehaviorFlag(Sentient::kBehaviorInVehicle, true);
    // Far beyond 80 m, where an ordinary exterior NPC would suspend, so staying active can only
    // come from the state of the case.
    Look(ZwV3d{200, 0, 0});
    Frame(npc);
    EXPECT_FALSE(npc->IsSuspended());
    EXPECT_EQ((npc->m_flags2 & NPC::kFlags2DueForRemoval) != 0, c.removal);
  }
}

TEST_F(NPCEntity, BelowTheLevelItIsDeletedOnItsNextTick) {
  // The limit is strict: at -200.5 the NPC is deleted, at exactly -200.0 it stays.
  NPC* low = Make(ZwV3d{0, -200.5f, 0});
  NPC* edge = Make(ZwV3d{0, -200.0f, 0}, {}, "NPC", guid128_t(0x5151, 0, 0, 9));
  PostSpawn(low);
  PostSpawn(edge);
  Frame(low);
  Frame(edge);
  EXPECT_TRUE(DeletionQueued(low));
  EXPECT_FALSE(DeletionQueued(edge));
  // The deferred deletion runs after the tick.
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  // `low` no longer points to a live object, so the check goes through the fixture's weak
  // reference.
  EXPECT_EQ(npcs[0].Get(), nullptr);
  EXPECT_EQ(npcs[1].Get(), edge);
}

TEST_F(NPCEntity, TheCameraWithinAMetreHidesItExceptInAConversation) {
  NPC* npc = Make(ZwV3d{0, 0, 0});
  PostSpawn(npc);
  Frame(npc);
  // The eye is 1.1 m up and 0.9 m away. Measured from the NPC's origin that would be about 1.42 m,
  // so hiding it here shows that the camera's height does not add to the distance in that way.
  Look(ZwV3d{0.0f, 1.1f, 0.9f});
  Frame(npc);
  EXPECT_NE(npc->m_flags2 & NPC::kFlags2HiddenByCamera, 0u);
  EXPECT_GT(npc->GetHideCount(), 0);
  Look(ZwV3d{0.0f, 1.1f, 1.1f});
  Frame(npc);
  EXPECT_EQ(npc->m_flags2 & NPC::kFlags2HiddenByCamera, 0u);
  // The hide made by the camera is given back exactly once. A count left above 0 would keep the
  // NPC invisible, and one too low would undo a hide made by someone else.
  EXPECT_EQ(npc->GetHideCount(), 0);
  // Tried at 0.5 m, closer than the distance that hid it before, so the behaviour flag must be
  // what keeps it visible.
  npc->SetBehaviorFlag(NPC::kBehaviorKeepVisible, true);
  Look(ZwV3d{0.0f, 1.1f, 0.5f});
  Frame(npc);
  EXPECT_EQ(npc->m_flags2 & NPC::kFlags2HiddenByCamera, 0u);
}

TEST_F(NPCEntity, DestructionLeavesServicesMessagesGroupsAndPhysicsAsTheyWere) {
  // A first NPC registers the ids kept for the program's life (the
  // manager's answers, post-spawn).
  delete Make(ZwV3d{0, 0, 0}, {}, "NPC", guid128_t(0x5151, 0, 0, 99));
  const TULM::Framework::GroupManager::MemberList& npcGroup = groups->FindGroupMembers(2);
  // Baselines taken after the first NPC has come and gone, so its lasting registrations are not
  // mistaken for a leak by the NPC under test.
  const int membersBefore = groups->FindMemberCount(2);
  const std::uint32_t linksBefore = PXD::GetLinkPoolStats().used;
  const std::uint32_t recordsBefore = PXD::GetRecordPoolStats().used;
  const int phantomsBefore = manager->mp_World->getNumPhantoms();
  (void)npcGroup;
  NPC* npc = Make(ZwV3d{0, 0, 0}, [](W::ChunkedPacketWriter& w) {
    // Text rows for a group and three messages, so that this NPC holds group membership and
    // message links that its destruction must release.
    w.Text(20, "corner").Text(39, "won").Text(3, "submit").Text(37, "gives_up");
  });
  PostSpawn(npc);
  // Counted between post-spawn and the first frame. Whatever post-spawn adds is already included,
  // so the one extra phantom afterwards is the look-ahead box.
  const int withProxy = manager->mp_World->getNumPhantoms();
  Frame(npc);
  EXPECT_EQ(groups->FindMemberCount(2), membersBefore + 1);
  EXPECT_EQ(manager->mp_World->getNumPhantoms(), withProxy + 1) << "the look-ahead box";
  delete npc;
  // Services can hold back removals, so they are flushed before the lists are read. After that no
  // null entry may be left in any category.
  for (unsigned int c = 0; c < Q::kCategoryCount; ++c) services->GetService(c)->FlushPendingRemoves();
  for (unsigned int c = 0; c < Q::kCategoryCount; ++c)
    for (std::uint32_t i = 0; i < services->GetService(c)->GetSize(); ++i)
      EXPECT_NE(services->GetService(c)->GetMember(i), nullptr);
  EXPECT_EQ(groups->FindMemberCount(2), membersBefore);
  EXPECT_EQ(manager->mp_World->getNumPhantoms(), phantomsBefore);
  // Both pools must return to the exact earlier count: a higher one means that a message link or
  // record outlived the NPC.
  EXPECT_EQ(PXD::GetLinkPoolStats().used, linksBefore);
  EXPECT_EQ(PXD::GetRecordPoolStats().used, recordsBefore);
}

TEST_F(NPCEntity, TheMessagesAreRegisteredOnceUnderTheirNames) {
  // Names are hashed exactly as registered. This one is a plain message name, while the two below
  // are type names whose asterisk belongs to the string, so dropping it would give a different id.
  EXPECT_EQ(NPC::iMsgHearDamageEvent.GetHash(), TULM::Common::HashString_SDBM("iMsgHearDamage"));
  EXPECT_EQ(NPC::iMsgAvoidStreetEvent.GetHash(), TULM::Common::HashString_SDBM("AvoidStreetEventData*"));
  EXPECT_EQ(NPC::iMsgSendStimulusHearPressure.GetHash(),
            TULM::Common::HashString_SDBM("Stimulus_HearPressure_MsgData*"));
  // SetUp has already registered the events. Calling again must leave the count unchanged, since
  // each test's SetUp calls the function anew.
  const std::int16_t count = NPC::iMsgSeeDeathEvent.pEventId->iCountRegistered;
  RegisterNPCEvents();
  EXPECT_EQ(NPC::iMsgSeeDeathEvent.pEventId->iCountRegistered, count);
  EXPECT_TRUE(NPC::iMsgAttractEvent.IsNull()) << "built but never registered";
}

TEST_F(NPCEntity, TetherAndFaceToFaceCategoryRules) {
  NPC* npc = Make(ZwV3d{0, 0, 0}, [](W::ChunkedPacketWriter& w) { w.Float(15, 5.0f); });
  PostSpawn(npc);
  // With the tethered flag clear the region has no limit, so even a point 100 m away from a 5 m
  // tether counts as inside.
  EXPECT_TRUE(npc->WithInTetherRegion(ZwV3d{100, 0, 0})) << "not tethered";
  npc->m_PXDflags.mFlags |= NPC::kPXDTethered;
  // Compared as squares: 4.9 gives 24.01, below 25, and 5.0 gives 25, which is not below it.
  EXPECT_TRUE(npc->WithInTetherRegion(ZwV3d{4.9f, 0, 0}));
  EXPECT_FALSE(npc->WithInTetherRegion(ZwV3d{5.0f, 0, 0})) << "strictly inside";
  const struct {
    // Category n maps to bit n - 1, so 1 gives 0x1, 5 gives 0x10 and 32 gives the top bit. Zero
    // and values above 32 have no bit and give 0 instead of shifting out of range.
    std::uint32_t category, bit;
  } cats[] = {{0, 0}, {1, 0x1}, {5, 0x10}, {32, 0x80000000u}, {33, 0}, {0xFFFFFFFFu, 0}};
  for (const auto& c : cats) EXPECT_EQ(NPC::ConvertF2FCatToBit(c.category), c.bit) << c.category;
}

}  // namespace

namespace {

// Without bones the three visibility points sample the body's left and right
// at 0.3 m (0.75 m in cover shortly after a move into it) and its centre,
// each at 1.9 m; the valid point is raised 1.4 m.
TEST_F(NPCEntity, TheTargetPointsSampleTheBodyInTurn) {
  NPC* npc = Make(ZwV3d{10, 2, 0});
  ZwV3d p{0, 0, 0};
  // The fourth call is there to show that the counter wraps: after both sides and the centre it
  // returns to 9.7. The height is the NPC's 2 plus 1.9.
  const float xs[] = {9.7f, 10.3f, 10.0f, 9.7f};
  for (float x : xs) {
    TM_ModifyTargetVisPointCallbackFn_NPC(npc, p);
    EXPECT_NEAR(p.x, x, 1e-5f);
    EXPECT_NEAR(p.y, 3.9f, 1e-5f);
  }
  npc->SetBehaviorFlag(NPC::kBehaviorInCover, true);
  TULM::Time::g_simTimeElapsedMSec = 10000;
  // Two seconds before the simulated time of 10000 ms, recent enough for the wider sample.
  npc->m_lastCoverTime = 8000;
  // The counter is set by hand so that both cover checks take the same sample, the one at +x. Its
  // offset of 0.75 or 0.3 is then the only difference.
  npc->m_visibilityPointCounter = 1;
  TM_ModifyTargetVisPointCallbackFn_NPC(npc, p);
  EXPECT_NEAR(p.x, 10.75f, 1e-5f) << "expanded in cover";
  // 10000 - 6400 is 3600 ms, just over the 3.5 s limit, so the offset drops back to 0.3 although
  // the cover flag is still set.
  npc->m_lastCoverTime = 6400;
  npc->m_visibilityPointCounter = 1;
  TM_ModifyTargetVisPointCallbackFn_NPC(npc, p);
  EXPECT_NEAR(p.x, 10.3f, 1e-5f) << "3.5 s after the move into cover";
  // Starts away from the NPC to tell the two callbacks apart. The valid point raises the point it
  // is given, 1 to 2.4, while the aim point replaces x with the NPC's own 10.
  ZwV3d v{1, 1, 1};
  TM_ModifyTargetValidPointCallbackFn_NPC(npc, v);
  EXPECT_FLOAT_EQ(v.y, 2.4f);
  TM_ModifyTargetAimPointCallbackFn_NPC(npc, v);
  EXPECT_FLOAT_EQ(v.x, 10.0f);
}

}  // namespace

namespace {

// Flag 0x400000 (attribute 14): spawned within the player's disturbance
// range and time, it hears a gunshot when its table has a row for one.
TEST_F(NPCEntity, ItSpawnsAlertNearARecentDisturbance) {
  Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  NPCDecisionMaking::NPCDM_DataManager data;
  W::ChunkedPacketWriter st("NPCDM_StimulusInfo");
  st.Section("NPCDM_StimulusInfo").Float(0, 5.0f);
  const PXD::CAttributePacket& stimuli = Bind(st.Finish());
  NPCDecisionMaking::NPCDM_StimulusInfo table(stimuli);
  table.HandleAttributes(stimuli);
  // The manager is given the address of a local, so it is cleared again before the test ends.
  data.RegisterStimulusInfo(&table);
  const guid128_t decisions(0xDD, 0, 0, 1);
  W::ChunkedPacketWriter dw("NPCDM_DecisionInfo");
  dw.InstanceId(decisions);
  dw.Section("NPCDM_DecisionInfo").Word(19, 4);  // HEAR_GUNSHOT row 0: COMBAT
  // Written out here and not through Record, because the decision table needs a row of its own and
  // Record makes an empty section.
  std::vector<std::uint8_t> bytes = dw.Finish();
  bytes[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
  const PXD::CAttributePacket& dp = Bind(bytes);
  records.emplace_back(static_cast<TULM::Framework::Base*>(NPCDecisionMaking::NPCDM_DecisionInfo::MakeNew(dp)));
  records.back()->HandleAttributes(dp);
  player->m_LastNearbyDisturbanceLocation = ZwV3d{0, 0, 0};
  player->m_LastNearbyDisturbanceTime = 1.0f;
  // The disturbance happened at 1 s and it is now 3 s, so it is 2 s old for every case. The cases
  // differ in distance and flag alone.
  TULM::Time::g_simTimeElapsedInSec = 3.0f;
  // Each failing case changes one condition of the first: the flag is cleared, or the distance
  // grows from 10 to 25 m.
  const struct {
    const char* name;
    float x;
    std::uint32_t alert;
    bool hears;
  } cases[] = {{"near and flagged", 10.0f, 1, true}, {"not flagged", 10.0f, 0, false}, {"too far", 25.0f, 1, false}};
  std::uint32_t n = 20;
  for (const auto& c : cases) {
    // The flag and the decision table come with the packet, and the disturbance is judged at
    // post-spawn, so the stimulus list can be checked without running a frame.
    NPC* npc = Make(ZwV3d{c.x, 0, 0}, [&](W::ChunkedPacketWriter& w) { w.Word(14, c.alert).Guid(54, decisions); },
                    "NPC", guid128_t(0x5151, 0, 0, n++));
    PostSpawn(npc);
    EXPECT_EQ(npc->m_decisionMaking.m_stimulusListSize == 1, c.hears) << c.name;
  }
  // The clock is global and would carry into later tests, so it is put back to 0. The stimulus
  // table is taken out while its object still exists.
  TULM::Time::g_simTimeElapsedInSec = 0.0f;
  data.RegisterStimulusInfo(nullptr);
  Destroy(player);
}

}  // namespace

namespace {

// An NPC destroyed while its reload waits: the manager's answer finds
// nobody and drops the request.
TEST_F(NPCEntity, AReloadOfAnNPCThatIsGoneIsDropped) {
  NPC* npc = Make(ZwV3d{0, 0, 0});
  // Available but not completed, so the request stays open long enough for the NPC to be deleted
  // under it.
  disc.OnDisc(0x3D);
  npc->m_modelGuid = guid128_t(0x3D, 0, 0, 4);
  PostSpawn(npc);
  Frame(npc);
  Look(ZwV3d{100, 0, 0});
  Frame(npc);
  ASSERT_TRUE(npc->IsSuspended());
  Look(ZwV3d{0, 0, 0});
  // The pre-tick alone sends the request. The assertion that one is pending makes sure the
  // deletion below really happens during a reload.
  npc->NPCPreTick();
  NPCManager* people = NPCManager::GetManager(NPC::kInterfaceId);
  ASSERT_EQ(people->GetPendingInstanceCount(), 1);
  delete npc;
  // The answer arrives after its NPC has gone. The request must still leave the pending list, or
  // it would stay there with no one to claim it.
  disc.Complete(0x3D);
  EXPECT_EQ(people->GetPendingInstanceCount(), 0);
  EXPECT_EQ(npcs[0].Get(), nullptr);
}

}  // namespace
