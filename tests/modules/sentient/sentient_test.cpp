// Sentients made from writer-built packets: construction and destruction
// with every registration undone, the Sentient section, the passes and their
// order, the animation events, held items and chatter.
#include "modules/sentient/sentient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "animation/chr_cntl_event_params.h"
#include "character_test_support.h"
#include "cinematics/quorl.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/core/scene_manager.h"
#include "framework/modules/metamodel/collision_part.h"
#include "framework/modules/metamodel/entity_model_client.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/core/statemachine/state_machine_test_support.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/interruptable_state_machine.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/dialog/chatter_playback_manager.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/cooperative_chatter.h"
#include "engine/core/random.h"
#include "../dialog/chatter_test_support.h"
#include "modules/hud/target_panel.h"
#include "modules/npc/npc.h"
#include "modules/sentient/mru_manager.h"
#include "writers/player_save_records_writer.h"
#include "modules/npc/state_machines/track_to_position_sm.h"
#include "modules/player/player.h"
#include "physics/collision_filter.h"
#include "physkit/shape.h"
#include "support/channel_reports.h"
#include "engine/core/geometry.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "../item/counting_items.h"

namespace {

using TULM::Common::guid128_t;
using TULM::Modules::CombatNPC;
using TULM::Modules::CooperativeChatter;
using TULM::Modules::Gun;
using TULM::Modules::Item;
using TULM::Modules::NPC;
using TULM::Modules::Player;
using TULM::Modules::QuillmoorBaseServices;
using TULM::Modules::Sentient;
namespace W = quillmoor::writers;

// Checks the sentient base class on characters built from written packets, without a physics world
// or loaded models. The fixture starts the engine, groups, services, state machines and chatter in
// the order the characters need them, and TearDown undoes that after the characters are gone.
// Tests drive a character through its attribute section, the named animation events, the update
// passes or direct calls, then read its fields or the lines it wrote to the report channel. Later
// parts cover the track-to-position child machine, range and shadow checks, attack shapes, and the
// recently-met lists with their saved record. Several tests change static state and must put it
// back.
constexpr std::uint32_t kOn = 0x01000000;  // a switch: the command's first byte
constexpr guid128_t kChatterA(0xC4A7, 0, 0, 1);
constexpr guid128_t kChatterB(0xC4A7, 0, 0, 2);

// The category hash of event ce.
std::uint32_t Hash(std::uint32_t ce) { return TULM::Modules::ChatterEvent_GetChatterHash(ce); }

// A sentient of its own class, counting what the base asks of it.
class TestSentient : public Sentient {
 public:
  // Registers nothing of its own, so what the tests see comes from the Sentient base.
  explicit TestSentient(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
  // Counts and builds nothing, so the tree keeps no root and the base asks again on its next pass.
  void InitStateMachine() override { ++initStateMachineCalls; }
  void HandleFootstep(bool right, const char* name) override {
    footsteps.push_back(std::string(right ? "right " : "left ") + (name != nullptr ? name : ""));
  }
  // Hostile (by `towardsEnemy`) towards one entity only.
  float IsHostile(const TULM::Framework::Entity& other) const override {
    // Compared by address only. The answer is this object's feeling towards the other, so a test
    // sets `enemy` on the one who is hostile, not on its target.
    return &other == enemy ? towardsEnemy : 0.0f;
  }
  int initStateMachineCalls = 0;
  std::vector<std::string> footsteps;
  const TULM::Framework::Entity* enemy = nullptr;
  float towardsEnemy = 1.0f;
};

// The player manager's entry that answers the player interface.
class PlayerEntry : public TULM::Framework::BasePlayer {
 public:
  // Does not own the player; the fixture clears or replaces the pointer along with the player it
  // holds.
  explicit PlayerEntry(Player* p) : BasePlayer(nullptr, 0), player(p) {}
  // Answers one interface id with the player and leaves the rest to the base, so code that asks
  // the player manager's entry for a Player finds the test's.
  bool QueryInterface(std::uint32_t id, void*& out) override {
    if (id == Player::kInterfaceId) {
      out = player;
      return true;
    }
    return BasePlayer::QueryInterface(id, out);
  }
  Player* player;
};

// One animation event's parameter block: numbers and texts, laid out in one
// record as a loaded bank holds them (its references are 32-bit offsets).
class EventBlock {
 public:
  // `text` chooses which of the other two members is read: `string` when it is true, `value` when
  // it is false.
  struct Param {
    bool text;
    std::uint32_t value;
    const char* string;
  };
  static constexpr std::size_t kMaxParams = 8;
  explicit EventBlock(const std::vector<Param>& params) {
    // The expectation does not stop the constructor, so the count is cut to the array size as well
    // before the loop writes.
    EXPECT_LE(params.size(), kMaxParams);
    const std::size_t n = std::min(params.size(), kMaxParams);
    for (std::size_t i = 0; i < n; ++i) {
      ChrCntl_EventParam& p = m_params[i];
      if (params[i].text) {
        // The text is copied into the block's own storage, cut to 31 characters and a terminator,
        // so the stored reference points inside this object and not at the caller's string.
        std::snprintf(m_texts[i], sizeof m_texts[i], "%s", params[i].string);
        p.type = CHRCNTL_EVENT_PARAM_STRING;
        p.paramVal.Set(m_texts[i]);
      } else {
        p.type = CHRCNTL_EVENT_PARAM_INT;
        // A number takes the same word that holds a text's reference, so it is stored raw and not
        // converted from a pointer.
        p.paramVal.SetStoredOffset(params[i].value);
      }
    }
    m_block.numParams = static_cast<std::uint8_t>(n);
    // An event without parameters carries a null array as well as a zero count.
    m_block.params.Set(n == 0 ? nullptr : m_params);
  }
  // The parameters refer to arrays inside this very object, so it stays where it was built.
  // Deleting the copy operations rules out implicit moves too.
  EventBlock(const EventBlock&) = delete;
  EventBlock& operator=(const EventBlock&) = delete;
  void* data() { return &m_block; }

 private:
  ChrCntl_EventParamBlock m_block{};
  ChrCntl_EventParam m_params[kMaxParams]{};
  char m_texts[kMaxParams][32]{};
};

// N makes a number parameter and T a text one, so that an event reads as a short list such as
// {T("toe"), N(1)}.
EventBlock::Param N(std::uint32_t v) { return {false, v, nullptr}; }
EventBlock::Param T(const char* s) { return {true, 0, s}; }

// Owns the engine parts and every character made through Make. Tests that build other characters
// keep them in locals, which die at the end of the test body, before TearDown takes the services
// and groups away.
class SentientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine.Start([] { return ZpRandomPluginAttach() == 1; }));
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Open();
    groups = std::make_unique<TULM::Framework::GroupManager>(64, 2);
    for (const char* name : {"G0", "G1", "G2", "GroupSentient"}) groups->ReserveGroup(name);
    // Handles are given out in order of reservation: G0 to G2 take 0 to 2, so GroupSentient
    // becomes 3. The sentient code uses a constant handle for this group, so a different order
    // here would put characters in the wrong one.
    ASSERT_EQ(3, groups->FindGroupHandleFromGroupID(TULM::Framework::GroupManager::GetGroupID("GroupSentient")));
    for (int f = 0; f < Sentient::kNumFamilies; ++f)
      Sentient::m_familyHandles[f] = groups->ReserveGroup(("Family" + std::to_string(f)).c_str());
    services = std::make_unique<QuillmoorBaseServices>();
    machines = std::make_unique<TULM::StateMachineSys::StateMachineManager>(&alloc);
    lines = std::make_unique<chattertest::ChatterLines>(&alloc);
    // The chatter table is static, so filter times left by an earlier test would otherwise refuse
    // lines in this one.
    TULM::Modules::ChatterEvent_ResetTable();
    reports = std::make_unique<qmtest::ChannelReports>(Sentient::ReportChannel());
  }
  void TearDown() override {
    // Only tests that called RegisterPlayer have a player manager; the entry is taken out of it
    // before the manager goes.
    if (players != nullptr) players->UnRegisterPlayer(&playerEntry);
    players.reset();
    // Characters leave their groups and services as they are destroyed, so they must go while
    // `groups` and `services` still exist.
    made.clear();
    player.reset();
    lines.reset();
    machines.reset();
    services.reset();
    // The handles are static and belong to the group manager destroyed next; -1 marks them as
    // unassigned for the next test.
    for (int& h : Sentient::m_familyHandles) h = -1;
    groups.reset();
    PXD::MainLoop::Logic::Close();
    // Static as well: a test that stops early between setting and clearing it must not silence
    // chatter in the tests after it.
    TULM::Quorl::Quorl::smbIsIGCRunningWithAudio = false;
    reports.reset();
    engine.Stop();
  }

  // A test sentient with the Sentient commands `more` writes.
  template <typename More>
  TestSentient& Make(More more, const char* cls = "TestSentient") {
    // The section is opened before `more` runs, so the callback writes bare commands. The returned
    // reference stays good while further characters are made, since the vector holds pointers, and
    // dies when `made` is cleared.
    made.push_back(engine.Make<TestSentient>(cls, [&](W::ChunkedPacketWriter& w) {
      w.Section("Sentient");
      more(w);
    }));
    return *made.back();
  }
  TestSentient& Make() {
    return Make([](W::ChunkedPacketWriter&) {});
  }
  // Registers the message by name, sends it to this character alone and unregisters it again, so
  // the helper leaves no registration of its own behind.
  void PostSpawn(Sentient& s) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, "iMsgPostSpawnInitialize");
    PXD::CEventHandler::SendMsgToEventHandler(id, &s, nullptr);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
  // Sends the named animation event with its parameters to the character.
  static void Event(Sentient& s, const char* name, std::vector<EventBlock::Param> params) {
    // The message carries a bare pointer to the block, which therefore has to live until the send
    // has returned.
    EventBlock block(params);
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    PXD::CMsg msg(id, block.data());
    PXD::CEventHandler::SendMsgToEventHandler(msg, &s);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
  static bool HoldEffectOn(const Item& item) { return (item.m_itemFlags & Item::kFlagHoldEffect) != 0; }
  // A counting item whose hold effect has an id (so that it runs).
  std::unique_ptr<itemtest::CountingItem> MakeItem(std::uint8_t type = 1, std::uint8_t category = 0,
                                                   std::uint8_t combat = 0) {
    auto item = std::make_unique<itemtest::CountingItem>(engine.Bind(W::ChunkedPacketWriter("Item").Finish()));
    // The hold effect needs an id to start; without this, a revealed and a concealed item would
    // look alike to HoldEffectOn.
    item->m_idleHoldItemVFXguid = guid128_t(0x401D, 0, 0, 1);
    item->m_itemType = type;
    item->m_itemCategory = category;
    item->m_combatAnimType = combat;
    return item;
  }
  // Makes the player and enters him as number 0 through the fixture's PlayerEntry. Until a test
  // calls this, there is no player manager.
  Player& RegisterPlayer() {
    player = engine.Make<Player>("Player");
    players = std::make_unique<TULM::Framework::PlayerManager>(2);
    playerEntry.player = player.get();
    players->RegisterPlayer(&playerEntry, 0);
    return *player;
  }
  // The reported lines holding `containing`, each with its newline.
  std::vector<std::string> Lines(const char* containing) const {
    std::vector<std::string> out;
    const std::string& text = reports->text;
    // Walks the text line by line. For "a\nb" the first pass takes "a\n" and moves on to 2; the
    // second finds no newline, takes "b" and stops.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
      if (line.find(containing) != std::string::npos) out.push_back(line);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return out;
  }

  // Declared first, so it is destroyed last, after the members that were built on it.
  chartest::EngineUp engine;
  sm_test::CountingAllocator alloc;
  std::unique_ptr<TULM::Framework::GroupManager> groups;
  std::unique_ptr<QuillmoorBaseServices> services;
  std::unique_ptr<TULM::StateMachineSys::StateMachineManager> machines;
  std::unique_ptr<TULM::Framework::PlayerManager> players;
  std::unique_ptr<Player> player;
  // A member and not a local, because the player manager keeps its address until TearDown
  // unregisters it.
  PlayerEntry playerEntry{nullptr};
  std::vector<std::unique_ptr<TestSentient>> made;
  std::unique_ptr<qmtest::ChannelReports> reports;
  std::unique_ptr<chattertest::ChatterLines> lines;
};

// An asset with one category for each of the events.
std::vector<std::uint32_t> Hashes(std::uint32_t first, std::uint32_t last) {
  // Both ends are included: Hashes(98, 104) gives seven categories and Hashes(78, 78) one.
  std::vector<std::uint32_t> out;
  for (std::uint32_t ce = first; ce <= last; ++ce) out.push_back(Hash(ce));
  return out;
}

// ---------------------------------------------------------------------------
// Lifecycle

TEST_F(SentientTest, BuildingAndDestroyingLeavesRegistryGroupAndPostTickAsTheyWere) {
  // The post-spawn message's id, kept for the program's life, is there first.
  TULM::Modules::BaseService* postTick = services->GetManager().GetService(QuillmoorBaseServices::kCharacterPostTick);
  // A throwaway character goes through the whole cycle first, so that registrations made once and
  // then kept are already in the baseline counts.
  PostSpawn(Make());
  made.clear();
  // Removal from a service is deferred, so the list has to be flushed before it is counted, here
  // and at the end.
  postTick->FlushPendingRemoves();
  const PXD::MsgPoolStats recordsBefore = PXD::GetRecordPoolStats();
  const PXD::MsgPoolStats linksBefore = PXD::GetLinkPoolStats();
  {
    TestSentient& s = Make([](W::ChunkedPacketWriter& w) {
      // Each named message is a registration that the destructor has to undo, and family 2 adds a
      // group membership. Together they make a leak show up in the counts below.
      w.Text(51, "iMsgTestSentientDied");
      w.Text(57, "iMsgTestStopHeadtracking");
      w.Word(3, 2);
    });
    EXPECT_EQ(100.0f, s.GetHealth());
    EXPECT_TRUE(groups->IsGroupMember(s, Sentient::kSentientGroupHandle));
    EXPECT_TRUE(groups->IsGroupMember(s, Sentient::m_familyHandles[2]));
    for (std::int8_t index : s.m_collisionBindingIndex) EXPECT_EQ(-1, index);
    PostSpawn(s);
    // Only the post-spawn puts the character on the post-tick list; building it is not enough.
    EXPECT_EQ(1u, postTick->GetSize());
    EXPECT_FALSE(Sentient::iMsgPairedAnimChange.IsNull());
    EXPECT_TRUE(s.IsLinked(Sentient::iMsgBroadcastTemporaryInterestPoint));
    EXPECT_TRUE(s.IsLinked(s.m_stopHeadtrackingMsg));
    // The reference `s` is dead from here on.
    made.clear();
  }
  postTick->FlushPendingRemoves();
  EXPECT_EQ(0u, postTick->GetSize());
  EXPECT_EQ(0, groups->FindMemberCount(Sentient::kSentientGroupHandle));
  EXPECT_EQ(0, groups->FindMemberCount(Sentient::m_familyHandles[2]));
  // The pools' used counts must come back exactly: a higher one means a link or message name was
  // left registered.
  EXPECT_EQ(recordsBefore.used, PXD::GetRecordPoolStats().used);
  EXPECT_EQ(linksBefore.used, PXD::GetLinkPoolStats().used);
}

TEST_F(SentientTest, QueryInterfaceAnswersTheSentientItsProxyClientAndInventory) {
  TestSentient& s = Make();
  struct Case {
    // The first three names give the same address, so a result can be cast from a void pointer to
    // each of these classes. The others give members of the character, not the character itself.
    const char* name;
    void* expected;
  } cases[] = {{"Sentient", &s},
               {"Animated", &s},
               {"Entity", &s},
               {"CharacterProxy", &s.m_characterProxy},
               {"GraphClient", &s.m_GraphClient},
               {"inventory", &s.m_inventory}};
  for (const Case& c : cases) {
    void* out = nullptr;
    EXPECT_TRUE(s.QueryInterface(TULM::Common::HashString_SDBM(c.name), out)) << c.name;
    EXPECT_EQ(c.expected, out) << c.name;
  }
  // Starts out non-null, so the check below shows that a refused query clears the result.
  void* out = &s;
  EXPECT_FALSE(s.QueryInterface(TULM::Common::HashString_SDBM("Door"), out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(&s, TULM::Framework::_QueryInterface<Sentient>(&s, Sentient::kInterfaceId));
}

TEST_F(SentientTest, TheCollisionPartIsALazyCharacterBodyWhateverTheEntityFlags) {
  TestSentient& s = Make();
  // Tried without any flag and with the one asking for character collision, to show that the
  // answer does not depend on it.
  for (const std::uint16_t flags : {std::uint16_t{0}, TULM::Framework::Entity::kCharCollisionRequired}) {
    s.m_flags = flags;
    std::int32_t type = 0, layer = 0;
    // Called through the base class, the way general code reaches it, so that the override is what
    // answers.
    const TULM::Framework::Animated& animated = s;
    EXPECT_TRUE(animated.GetCollisionPartCInfo(type, layer)) << flags;
    EXPECT_EQ(TULM::Framework::CREATE_LAZYSHAPE, type) << flags;
    EXPECT_EQ(TULM::Havok::LAYER_CHAR_BODY, layer) << flags;
    // The model instance's view of the character answers the same.
    TULM::Framework::EntityModelClient client(s);
    TULM::Framework::CollisionPartCInfo info;
    client.GetCollisionPartCInfo(info);
    EXPECT_EQ(TULM::Framework::CREATE_LAZYSHAPE, info.m_creationType) << flags;
    EXPECT_EQ(TULM::Havok::LAYER_CHAR_BODY, info.m_layer) << flags;
  }
}

TEST_F(SentientTest, TheFirstPassInitialisesAndARootlessTreeIsOnlyAskedToBuild) {
  TestSentient& s = Make();
  // The first pass does two things: it initialises the character once and, as the tree has no
  // root, calls InitStateMachine. The second pass repeats only the latter.
  Sentient::SentientUpdateStateMachine(s);
  EXPECT_NE(0u, s.m_characterFlags.mFlags & Sentient::kCharInitialised);
  EXPECT_EQ(1, s.initStateMachineCalls);
  EXPECT_EQ(1u, Lines("initialised").size());
  Sentient::SentientUpdateStateMachine(s);
  EXPECT_EQ(1u, Lines("initialised").size()) << "initialised once";
  EXPECT_EQ(2, s.initStateMachineCalls);
}

TEST_F(SentientTest, AWaitingMachineReplacesTheRootAndSkipsThatFramesUpdate) {
  auto owned = engine.Make<CombatNPC>("CombatNPC");
  Sentient::SentientUpdateStateMachine(*owned);  // builds the idle tree
  TULM::StateMachineSys::StateMachine* idle = owned->m_smTree.GetRoot();
  ASSERT_NE(nullptr, idle);
  TULM::StateMachineSys::StateMachineParams params{TULM::Framework::InterruptableStateMachine::kStateMachineID};
  TULM::StateMachineSys::StateMachine* next = machines->CreateStateMachine(
      TULM::Framework::InterruptableStateMachine::kStateMachineID,
      TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName(NPC::kIdleTableName), &params);
  ASSERT_NE(nullptr, next);
  // Used as a marker: a tree update clears this bit. Finding it still set after a pass proves that
  // the tree was not run in that pass.
  owned->m_scriptedSequenceTargetFlags.mFlags = Sentient::kSequenceStartedThisFrame;
  // Placed directly in the waiting slot; the next pass swaps it in as root and empties the slot.
  owned->m_pStateMachineInit = next;
  Sentient::SentientUpdateStateMachine(*owned);
  EXPECT_EQ(next, owned->m_smTree.GetRoot());
  EXPECT_EQ(nullptr, owned->m_pStateMachineInit);
  EXPECT_NE(0u, owned->m_scriptedSequenceTargetFlags.mFlags & Sentient::kSequenceStartedThisFrame)
      << "no tree update that frame";
  // With nothing waiting, this pass runs the new tree and the marker goes.
  Sentient::SentientUpdateStateMachine(*owned);
  EXPECT_EQ(0u, owned->m_scriptedSequenceTargetFlags.mFlags & Sentient::kSequenceStartedThisFrame);
  EXPECT_EQ(next, owned->GetRootStateMachine());
  // A second machine handed over replaces (and frees) the one waiting; a
  // machine still waiting when the character goes is freed with it.
  const auto idle2 = [&] {
    return machines->CreateStateMachine(
        TULM::Framework::InterruptableStateMachine::kStateMachineID,
        TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName(NPC::kIdleTableName), &params);
  };
  owned->SetInitStateMachine(idle2());
  // The first machine is waiting when this one arrives. The pointer is kept to tell the survivor
  // from the one that was replaced.
  TULM::StateMachineSys::StateMachine* last = idle2();
  owned->SetInitStateMachine(last);
  EXPECT_EQ(last, owned->m_pStateMachineInit);
  // Handing over the machine that already waits must not free it, or the slot would hold a dead
  // pointer.
  owned->SetInitStateMachine(last);
  EXPECT_EQ(last, owned->m_pStateMachineInit) << "the same machine again is kept";
  // Installs the waiting machine at once, without needing an update pass.
  EXPECT_TRUE(owned->ClearAndInitStateMachine());
  EXPECT_EQ(last, owned->GetRootStateMachine());
  EXPECT_EQ(nullptr, owned->m_pStateMachineInit);
  // Leaves one waiting on purpose, so that destroying the owner also covers the full slot.
  owned->SetInitStateMachine(idle2());
  owned.reset();
}

TEST_F(SentientTest, TheRegistryRunsAnNPCsPassesInTheirFixedOrder) {
  auto npc = engine.Make<CombatNPC>("CombatNPC");
  PostSpawn(*npc);
  // Drops what building and post-spawn reported, so that only the two ticks are left to compare.
  reports->text.clear();
  PXD::SendMsg(PXD::iMsgRunningTick);
  PXD::SendMsg(PXD::iMsgRunningPostTick);
  std::vector<std::string> passes;
  for (const std::string& line : Lines("Sentient ")) {
    // Keeps what follows the first ": " of a report, so the part that names the character does not
    // matter and only the pass and its newline are compared.
    const std::size_t colon = line.find(": ");
    std::string pass = line.substr(colon + 2);
    // The NPC's first-frame report (its target and phantom) comes from its own tick.
    if (pass.rfind("first frame: ", 0) == 0) pass = "first frame\n";
    passes.push_back(pass);
  }
  // "initialised" follows "state machines" because the first state machine pass does the
  // initialising. The order depends on the registrations, since both ticks are sent as plain
  // broadcasts.
  const std::vector<std::string> expected = {"state machines\n", "initialised\n", "character proxy\n", "update\n",
                                             "first frame\n", "post-tick\n"};
  EXPECT_EQ(expected, passes);
}

TEST_F(SentientTest, WithoutABindingEveryLocationStaysUnboundAndNoBoxBonesMeansNoCompensation) {
  TestSentient& s = Make();
  PostSpawn(s);
  // -1 is the unbound mark; code that turns locations into collision bits skips it.
  for (std::int8_t index : s.m_collisionBindingIndex) EXPECT_EQ(-1, index);
  EXPECT_EQ(0u, s.m_characterFlags.mFlags & Sentient::kCharBoxBones) << "no skeleton, no box bones";
  EXPECT_EQ(1u, Lines("post-spawned, binding none").size());
}

TEST_F(SentientTest, InAVehicleTheBlockerIsNotWanted) {
  TestSentient& s = Make();
  EXPECT_TRUE(s.ShouldActivateDynamicBlocker());
  EXPECT_EQ(0.44f, s.GetDynamicBlockerRadius());
  s.SetBehaviorFlag(Sentient::kBehaviorInVehicle, true);
  EXPECT_FALSE(s.ShouldActivateDynamicBlocker());
  // The pass that would create the blocker runs here, and still none may exist afterwards.
  Sentient::SentientUpdateCharacterProxy(s);
  EXPECT_EQ(nullptr, s.m_pDynamicBlocker.Get());
}

// ---------------------------------------------------------------------------
// Attributes

TEST_F(SentientTest, TheSectionSetsEachFieldAndSkipsCommandsOutsideIt) {
  // Each command gets a value of its own, so a value landing in the wrong field is noticed. Angles
  // are written in degrees and kept in radians.
  TestSentient& s = Make([](W::ChunkedPacketWriter& w) {
    w.Word(1, 0x11);
    w.Word(2, 0x22);
    w.Word(4, 0);  // not targetable
    w.Float(8, 0.9f);
    w.Float(9, 0.5f);  // below the lowest: the pitch is exactly the lowest
    w.Float(18, 0.3f);
    w.Float(20, 90.0f);
    w.Float(22, 180.0f);
    w.Float(24, 3.0f);
    w.Float(25, 4.0f);
    // One command sets three fields: health, its maximum and the level it regenerates to.
    w.Float(31, 250.0f);
    // Without a separate command for the clean threshold, that one takes the same 12.
    w.Float(33, 12.0f);
    w.Float(42, 0.25f);
    w.Float(48, 30.0f);
    w.Word(63, 0xABC);
    w.Float(66, 2.5f);
    w.Word(75, TULM::Modules::SENTIENT_FLAG_SPAWN_VISIBLE);
    w.Float(99, 7.0f);  // not a command of the section
  });
  EXPECT_EQ(0x11u, s.m_properties[0]);
  EXPECT_EQ(0x22u, s.m_properties[1]);
  EXPECT_NE(0u, s.m_characterFlags.mFlags & Sentient::kCharNotTargetable);
  // Command 8 gives the lowest pitch, 0.9, and command 9 gives 0.5. The range is upside down, so
  // there is nothing to draw from and the lowest is used.
  EXPECT_EQ(0.9f, s.m_chatterPitch);
  EXPECT_EQ(0.3f, s.m_WeaponRadius);
  // 90 degrees is 90 × π / 180 = 1.5707963.
  EXPECT_FLOAT_EQ(1.5707963f, s.GetMaxH2HFacingAngle());
  EXPECT_FLOAT_EQ(3.1415926f, s.GetMaxGrabFacingAngle());
  EXPECT_EQ(3.0f, s.GetGrabEscapeTime());
  EXPECT_EQ(4.0f, s.m_sentientSettings.m_StrangleBreakThresholdClean);
  EXPECT_EQ(250.0f, s.GetHealth());
  EXPECT_EQ(250.0f, s.GetMaxHealth());
  EXPECT_EQ(250.0f, s.m_regenHealth);
  EXPECT_EQ(12.0f, s.m_sentientSettings.m_stunThreshold);
  EXPECT_EQ(12.0f, s.m_sentientSettings.m_stunThresholdClean);
  EXPECT_EQ(0.25f, s.m_blockDamage.m_punchBlockDamage[2]);
  // The neighbouring entry keeps its default, which shows that command 42 writes entry 2 alone.
  EXPECT_EQ(0.5f, s.m_blockDamage.m_punchBlockDamage[1]);
  EXPECT_FLOAT_EQ(0.5235988f, s.m_BackBendAngle);
  EXPECT_EQ(0xABCu, s.m_deathScoreEvent);
  EXPECT_EQ(2.5f, s.m_burnProximity);
  // Still the default, as no command for it was written.
  EXPECT_EQ(-1.0f, s.m_FireLiteProximity);
  EXPECT_EQ(TULM::Modules::SENTIENT_FLAG_SPAWN_VISIBLE, s.m_GameplayFlags);
  EXPECT_EQ(0, s.m_bPerformPostSpawnProxyInit) << "no proxy size given";
  EXPECT_EQ(1.88f, s.m_ProxyDimensions[0][0]);
}

TEST_F(SentientTest, EachProxySizeCommandAsksForARebuildAtPostSpawn) {
  // The eight commands fill a table of four rows with two sizes each: command 13 gives row (13 -
  // 10) / 2 = 1 and column 3 % 2 = 1.
  for (std::uint32_t cmd = 10; cmd <= 17; ++cmd) {
    TestSentient& s = Make([&](W::ChunkedPacketWriter& w) { w.Float(cmd, 0.7f); });
    // Each size on its own is enough to raise the flag, including the ones that come second in
    // their row.
    EXPECT_EQ(1, s.m_bPerformPostSpawnProxyInit) << cmd;
    EXPECT_EQ(0.7f, s.m_ProxyDimensions[(cmd - 10) / 2][(cmd - 10) % 2]) << cmd;
  }
}

TEST_F(SentientTest, AFamilyAlreadyInEffectKeepsItsGroupsAndAChangeMovesThem) {
  TestSentient& s = Make([](W::ChunkedPacketWriter& w) { w.Word(3, 4); });
  const int four = Sentient::m_familyHandles[4];
  const int seven = Sentient::m_familyHandles[7];
  EXPECT_EQ(static_cast<std::uint32_t>(four), s.m_familyHandle);
  EXPECT_EQ(1, groups->FindMemberCount(four));
  // FAMILY_TYPE_PELIZZO is the family 4 already in effect, so the group must still count the
  // character once, not twice or zero times.
  s.SetFamily(TULM::Modules::FAMILY_TYPE_PELIZZO);
  EXPECT_EQ(1, groups->FindMemberCount(four));
  s.SetFamily(TULM::Modules::FAMILY_TYPE_CRIMINAL);
  EXPECT_EQ(0, groups->FindMemberCount(four));
  EXPECT_EQ(1, groups->FindMemberCount(seven));
  // Property 2 holds the family number as well, and SetFamily has to keep it in step with the
  // group handle.
  EXPECT_EQ(7u, s.m_properties[2]);
  // A family outside 0 to 10 takes family 0's group.
  s.SetFamily(static_cast<TULM::Modules::FamilyType>(40));
  // 40 would index past the handle table, so family 0's handle is used instead; the old group is
  // still left.
  EXPECT_EQ(static_cast<std::uint32_t>(Sentient::m_familyHandles[0]), s.m_familyHandle);
  EXPECT_EQ(0, groups->FindMemberCount(seven));
}

TEST_F(SentientTest, ACharacterTakingOverAPedestrianProxyKeepsItsOverrideables) {
  TestSentient& s = Make([](W::ChunkedPacketWriter& w) {
    w.Word(4, 0);  // not targetable
    w.Word(63, 0x63);
  });
  // Builds the same section under either class name, so the class alone decides whether the values
  // are taken.
  const auto proxyPacket = [&](const char* cls) -> const PXD::CAttributePacket& {
    W::ChunkedPacketWriter w(cls);
    w.Section("Sentient");
    w.Word(4, kOn);
    w.Word(63, 0x99);
    return engine.Bind(w.Finish());
  };
  // The proxy packet asks for targetable and 0x99, and neither may replace what the character has.
  s.HandleAttributesFromProxy(proxyPacket("PedestrianProxy"));
  EXPECT_NE(0u, s.m_characterFlags.mFlags & Sentient::kCharNotTargetable);
  EXPECT_EQ(0x63u, s.m_deathScoreEvent);
  // Same commands from a class that is not a pedestrian's: now both values are taken over.
  s.HandleAttributesFromProxy(proxyPacket("BuildingGangsterProxy"));
  EXPECT_EQ(0u, s.m_characterFlags.mFlags & Sentient::kCharNotTargetable);
  EXPECT_EQ(0x99u, s.m_deathScoreEvent);
}

TEST_F(SentientTest, ATruncatedSectionIsRefusedByThePacketReader) {
  W::ChunkedPacketWriter w("TestSentient");
  w.Section("Sentient");
  w.Float(31, 50.0f);
  // Written without the end marker, then shortened by two bytes, so the last float is cut in half.
  std::vector<std::uint8_t> bytes = w.FinishUnterminated();
  bytes.resize(bytes.size() - 2);
  PXD::CAttributePacket packet;
  // Either step may do the refusing. Validate is asked only when Bind succeeded, so it never runs
  // on an unbound packet.
  EXPECT_FALSE(packet.Bind(bytes.data(), bytes.size()) && packet.Validate());
}

// ---------------------------------------------------------------------------
// Messages

TEST_F(SentientTest, AnimationEventsAct) {
  TestSentient& s = Make();
  const auto on = [&](int v) { return s.IsWeaponCollisionEnabled(static_cast<signed char>(v)); };
  // Attack volumes: level P1 + 1, exclusion bit P2 - 1 (0 outside 1..32);
  // the exclusions of a blow add up until a volume goes off.
  Event(s, "collision on", {N(2), N(0), N(1)});
  EXPECT_TRUE(on(2));
  // P1 is 0 here, so the level is 0 + 1, the light one.
  EXPECT_EQ(TULM::WeaponUtils::DAMAGE_LEVEL_LIGHT, s.m_DamageLevel);
  // P2 is 1, which gives bit 1 - 1 = 0.
  EXPECT_EQ(0x1u, s.m_CollisionExclusionFlags.mFlags);
  Event(s, "collision off", {N(2)});
  // Outside 1 to 32 there is no bit to set, and a shift by such an amount would be undefined. The
  // volume still switches on, with no exclusion.
  for (std::uint32_t p2 : {0u, 33u, 0xFFFFFFFFu}) {
    Event(s, "collision on", {N(3), N(1), N(p2)});
    EXPECT_EQ(0u, s.m_CollisionExclusionFlags.mFlags) << p2;
  }
  Event(s, "collision on", {N(4), N(2), N(32)});
  // 32 is the last valid value: bit 31.
  EXPECT_EQ(0x80000000u, s.m_CollisionExclusionFlags.mFlags);
  Event(s, "collision on", {N(2), N(0), N(1)});
  Event(s, "collision off", {N(2)});
  EXPECT_FALSE(on(2));
  // Bits 0 and 31 were both set by now. Switching off one volume clears all exclusions and the
  // level, although volumes 3 and 4 are still on.
  EXPECT_EQ(0u, s.m_CollisionExclusionFlags.mFlags);
  EXPECT_EQ(TULM::WeaponUtils::DAMAGE_LEVEL_UNDEF, s.m_DamageLevel);
  Event(s, "breakable collision on", {N(5), N(2)});
  // A breakable blow sets bits 1 and 3 as a fixed pair; it has no parameter for the exclusion.
  EXPECT_EQ(10u, s.m_CollisionExclusionFlags.mFlags);
  EXPECT_EQ(TULM::WeaponUtils::DAMAGE_LEVEL_HEAVY, s.m_DamageLevel);
  Event(s, "breakable collision off", {N(5)});
  EXPECT_FALSE(on(5));
  // Refused: volumes outside 0..9 (P0 is a signed byte) and missing parameters.
  for (std::uint32_t p0 : {10u, 0xFFu, 0x1FFu}) Event(s, "collision on", {N(p0), N(0), N(1)});
  Event(s, "collision on", {N(6), N(0)});
  Event(s, "collision on", {});
  Event(s, "change posture", {});
  for (int v = 6; v < 10; ++v) EXPECT_FALSE(on(v)) << v;
  // Three bad volumes, two events with too few parameters and a posture change without its number
  // make six.
  EXPECT_EQ(6u, Lines("ignored").size());
  // Flags.
  Event(s, "deathspray on", {});
  EXPECT_NE(0u, s.m_characterFlags.mFlags & Sentient::kCharDeathSpray);
  Event(s, "deathspray off", {});
  EXPECT_EQ(0u, s.m_characterFlags.mFlags & Sentient::kCharDeathSpray);
  for (const auto& [name, flag] : std::vector<std::pair<const char*, int>>{
           {"hit react light", 25}, {"hit react heavy", 26}, {"take damage point", 40}}) {
    Event(s, name, {});
    EXPECT_TRUE(s.GetBehaviorFlag(flag)) << name;
  }
  Event(s, "change posture", {N(4)});
  EXPECT_EQ(4, s.m_posture);
  // Footsteps: one parameter is the left foot; a non-zero second the right.
  Event(s, "footstep", {T("heel")});
  Event(s, "footstep", {T("toe"), N(1)});
  Event(s, "footstep", {T("toe"), N(0)});
  // The third event has a second parameter of zero and so counts as left: the value decides, not
  // its presence.
  EXPECT_EQ((std::vector<std::string>{"left heel", "right toe", "left toe"}), s.footsteps);
  // Ambient events speak chatter 98 to 104.
  s.m_chatter1.m_chatGUID = kChatterA;
  ASSERT_NE(nullptr, lines->LoadCategories(kChatterA, Hashes(98, 104)));
  std::uint32_t ce = 98;
  for (const char* name : {"ambient_stretch", "ambient_check_time", "ambient_smoke", "ambient_cough",
                           "ambient_brush_shoulders", "ambient_ogle_lady", "ambient_brandish_fist"}) {
    // Emptied in each round, so the count below covers one event only.
    reports->text.clear();
    Event(s, name, {});
    EXPECT_EQ(1u, Lines((": chatter " + std::to_string(ce) + ", 600, 0x80000: said").c_str()).size()) << name;
    EXPECT_TRUE(s.m_chatter1.IsSayingChatter());
    // Ends the line before the next event, which is ordinary chatter too and should not have to
    // compete with it.
    s.StopChatter();
    ++ce;
  }
}

TEST_F(SentientTest, ItemEventsUseRevealConcealAndThrowTheActiveItem) {
  TestSentient& s = Make();
  auto item = MakeItem();
  // Set directly, not through EquipItem, so that the attach event is the first thing to reveal the
  // item.
  s.m_pActiveItem = item.get();
  Event(s, "item attach", {});
  EXPECT_TRUE(HoldEffectOn(*item));
  EXPECT_EQ(&s, item->GetBindParent());
  Event(s, "item detach", {});
  EXPECT_FALSE(HoldEffectOn(*item));
  Event(s, "item use", {});
  Event(s, "item throw", {});
  // Use and throw both end in a use of the active item, hence two.
  EXPECT_EQ(2, item->m_uses);
}

TEST_F(SentientTest, PairedAndFallingInterruptsReachTheRootUnlessThisIsTheMaster) {
  auto npc = engine.Make<CombatNPC>("CombatNPC");
  Sentient::SentientUpdateStateMachine(*npc);
  auto* root = dynamic_cast<TULM::Framework::InterruptableStateMachine*>(npc->m_smTree.GetRoot());
  ASSERT_NE(nullptr, root);
  // The root accepts all interrupts, so one that does not arrive was held back by the character.
  root->InitInterruptsHandled(0xFFFFFFFF);
  // Type 1 is the master of the pair, who gets no interrupt; type 2, the other side, gets bit 0x4.
  npc->m_pPairedInfo.m_Type = 1;
  PXD::CEventHandler::SendMsgToEventHandler(Sentient::iMsgPairedAnimChange, npc.get());
  EXPECT_EQ(0u, root->GetInterruptFlags() & 0x4u);
  npc->m_pPairedInfo.m_Type = 2;
  PXD::CEventHandler::SendMsgToEventHandler(Sentient::iMsgPairedAnimChange, npc.get());
  EXPECT_NE(0u, root->GetInterruptFlags() & 0x4u);
  PXD::CEventHandler::SendMsgToEventHandler(Sentient::iMsgFallingInterrupt, npc.get());
  EXPECT_NE(0u, root->GetInterruptFlags() & 0x400u);
  // Set by hand, because the message only clears the flag and does not need a real fall.
  npc->m_characterFlags.mFlags |= Sentient::kCharLongCastFalling;
  PXD::CEventHandler::SendMsgToEventHandler(Sentient::iMsgClearFallingFlag, npc.get());
  EXPECT_EQ(0u, npc->m_characterFlags.mFlags & Sentient::kCharLongCastFalling);
}

TEST_F(SentientTest, HeadTrackingMessagesNamedByAttributesAreObeyedAndUnlocksWaitForPairedEnds) {
  TestSentient& s = Make([](W::ChunkedPacketWriter& w) {
    w.Text(57, "iMsgTestHtStop");
    w.Text(58, "iMsgTestHtStart");
    w.Text(59, "iMsgTestHtLockHead");
    w.Text(60, "iMsgTestHtLockTorso");
    w.Text(61, "iMsgTestHtUnlockHead");
    w.Text(62, "iMsgTestHtUnlockTorso");
  });
  // A reference, so each check reads the flags as they are after the latest message.
  std::uint32_t& flags = s.m_pBoneMods.m_htInfo.m_flags;
  // Broadcast by name: the character reacts because its attributes linked it to that name, unlike
  // Event, which addresses it directly.
  const auto send = [&](const char* name) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    PXD::SendMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  };
  send("iMsgTestHtStop");
  EXPECT_EQ(0x100u, flags);
  // Starting clears the 0x100 that stopping set. The two locks then add 0x40 for the head and 0x20
  // for the torso, together 0x60.
  send("iMsgTestHtStart");
  send("iMsgTestHtLockHead");
  send("iMsgTestHtLockTorso");
  EXPECT_EQ(0x60u, flags);
  // In a paired animation locks stay as they are. The unlocks sent meanwhile are not remembered,
  // so they are sent again afterwards.
  s.m_pPairedInfo.m_Type = 2;
  send("iMsgTestHtUnlockHead");
  send("iMsgTestHtUnlockTorso");
  EXPECT_EQ(0x60u, flags) << "no unlock during a paired animation";
  s.m_pPairedInfo.m_Type = 0;
  send("iMsgTestHtUnlockHead");
  // Only the head's 0x40 goes, so the two locks are independent.
  EXPECT_EQ(0x20u, flags);
  send("iMsgTestHtUnlockTorso");
  EXPECT_EQ(0u, flags);

  // A level naming a fixed animation event for a head-tracking message gets
  // the fixed action.
  TestSentient& t = Make([](W::ChunkedPacketWriter& w) {
    w.Text(57, "deathspray on");
    w.Text(59, "hit react light");
  });
  Event(t, "deathspray on", {});
  Event(t, "hit react light", {});
  EXPECT_NE(0u, t.m_characterFlags.mFlags & Sentient::kCharDeathSpray);
  EXPECT_TRUE(t.GetBehaviorFlag(25));
  // Neither the stop nor the head lock ran, so the fixed meaning of a name is tried before the
  // level's.
  EXPECT_EQ(0u, t.m_pBoneMods.m_htInfo.m_flags);
}

// ---------------------------------------------------------------------------
// Items

TEST_F(SentientTest, EquipRevealConcealDropAndRemove) {
  TestSentient& s = Make();
  auto pipe = MakeItem(17);
  std::unique_ptr<Item> gun = engine.Make<Gun>("Gun");
  gun->m_itemType = 22;
  ASSERT_TRUE(s.m_inventory.AddItem(pipe.get()));
  ASSERT_TRUE(s.m_inventory.AddItem(gun.get()));
  // The inventory does not set the owner here, so the test does; the drop below is seen to clear
  // it.
  pipe->SetOwner(&s);
  gun->SetOwner(&s);
  s.EquipItem(pipe.get());
  EXPECT_TRUE(HoldEffectOn(*pipe));
  EXPECT_EQ(&s, pipe->GetBindParent());
  // Equipping also sets the drawn flag, which the type queries below depend on.
  EXPECT_TRUE(s.GetBehaviorFlag(Sentient::kBehaviorItemDrawn));
  EXPECT_EQ(17, s.GetActiveItemType());
  // Equipping the active item only re-reveals it.
  pipe->EndHoldItemEffect();
  s.EquipItem(pipe.get());
  EXPECT_TRUE(HoldEffectOn(*pipe));
  // Another item conceals the first.
  s.EquipItem(gun.get());
  EXPECT_FALSE(HoldEffectOn(*pipe));
  EXPECT_EQ(gun.get(), s.GetActiveGun());
  // A holstered gun is still the active gun, but has no gun animation.
  s.SetBehaviorFlag(Sentient::kBehaviorItemDrawn, false);
  EXPECT_EQ(gun.get(), s.GetActiveGun());
  EXPECT_EQ(0, s.GetActiveGunAnimType());
  // 0xFF means no type. It is returned for an item that is active but not drawn, so callers need
  // not test the drawn flag first.
  EXPECT_EQ(0xFF, s.GetActiveItemType());
  s.SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
  // Equipping null conceals and leaves the hand empty; flag 9 stays.
  s.EquipItem(nullptr);
  EXPECT_FALSE(HoldEffectOn(*gun));
  EXPECT_EQ(nullptr, s.m_pActiveItem.Get());
  // The drawn flag can therefore be set while the hand is empty; testing it alone does not prove
  // that there is an active item.
  EXPECT_TRUE(s.GetBehaviorFlag(Sentient::kBehaviorItemDrawn));
  // Dropping: out of the inventory, not active, flag unchanged.
  s.EquipItem(pipe.get());
  s.DropActiveItem();
  EXPECT_FALSE(s.m_inventory.Contains(pipe.get()));
  EXPECT_EQ(nullptr, pipe->GetOwner()) << "dropped";
  // The drop clears the owner and marks the item itself, so the item's own state tells that it
  // lies free.
  EXPECT_NE(0, pipe->m_itemFlags & Item::kFlagDropped);
  EXPECT_EQ(nullptr, s.m_pActiveItem.Get());
  EXPECT_TRUE(s.GetBehaviorFlag(Sentient::kBehaviorItemDrawn));
  EXPECT_EQ(0xFF, s.GetActiveItemType());
  // An item that refuses to drop stays.
  s.EquipItem(gun.get());
  // The cast is needed because the inverted mask is widened to int before the result goes back
  // into 16 bits.
  gun->m_itemFlags = static_cast<std::uint16_t>(gun->m_itemFlags & ~Item::kFlagCanDrop);
  s.DropActiveItem();
  EXPECT_EQ(gun.get(), s.m_pActiveItem.Get());
  // Removing the active item clears it and flag 9.
  s.RemoveItem(gun.get());
  EXPECT_FALSE(s.m_inventory.Contains(gun.get()));
  EXPECT_EQ(nullptr, s.m_pActiveItem.Get());
  EXPECT_FALSE(s.GetBehaviorFlag(Sentient::kBehaviorItemDrawn));
  // An item destroyed elsewhere leaves the hand empty.
  s.EquipItem(pipe.get());
  pipe.reset();
  // The hand keeps a reference that empties itself when the item dies, not a bare pointer.
  EXPECT_EQ(nullptr, s.m_pActiveItem.Get());
  // With an empty hand these two calls have to return without touching an item.
  s.UseActiveItem();
  s.RevealActiveItem();
  EXPECT_EQ(0xFF, s.GetActiveItemType());
}

TEST_F(SentientTest, AStranglerIsDrawnHidden) {
  TestSentient& s = Make();
  // Both strangler types are tried. The item is active and counts as equipped, but its hold effect
  // is never started.
  for (std::uint8_t type : {5, 6}) {
    auto garrotte = MakeItem(type);
    s.EquipItem(garrotte.get());
    EXPECT_FALSE(HoldEffectOn(*garrotte)) << int{type};
    EXPECT_EQ(0, garrotte->GetHideCount()) << "not shown, not hidden";
    EXPECT_TRUE(s.IsStranglerEquipped());
    // The hand is emptied while the item still exists, as it is destroyed at the end of each
    // round.
    s.EquipItem(nullptr);
  }
  EXPECT_FALSE(s.IsStranglerEquipped());
}

TEST_F(SentientTest, PairedCombatTypeByCombatAnimationType) {
  TestSentient& s = Make();
  auto item = MakeItem();
  s.EquipItem(item.get());
  // Up to 3 counts as unarmed, 4 is a type of its own, and 5 and above share the last: the edges
  // on each side are tested.
  const int expected[][2] = {{0, 0}, {3, 0}, {4, 1}, {5, 2}, {255, 2}};
  for (const auto& c : expected) {
    // Changed on the item after equipping, so the type must be looked up on each call and not
    // remembered.
    item->m_combatAnimType = static_cast<std::uint8_t>(c[0]);
    EXPECT_EQ(c[1], s.GetActivePairedCombatType()) << c[0];
  }
  s.SetBehaviorFlag(Sentient::kBehaviorItemDrawn, false);
  // The item still carries 255, which would give 2 if it were drawn.
  EXPECT_EQ(0, s.GetActivePairedCombatType()) << "not drawn: unarmed";
}

TEST_F(SentientTest, BulletExcludesKeepOrderRemoveTheFirstMatchAndRefuseAFifth) {
  TestSentient& s = Make();
  // Duplicates are accepted and take a slot each, so 7, 8, 7, 9 fills all four and the next id is
  // refused.
  for (std::uint32_t id : {7u, 8u, 7u, 9u}) EXPECT_TRUE(s.AddBulletExclude(id));
  EXPECT_FALSE(s.AddBulletExclude(10));
  EXPECT_EQ(4u, s.m_numBulletExcludes);
  s.RemoveBulletExclude(7);
  // Only the first 7 goes and the rest move up in order, leaving 8, 7, 9. An id added twice has to
  // be removed twice.
  EXPECT_EQ(3u, s.m_numBulletExcludes);
  EXPECT_EQ((std::vector<std::uint32_t>{8, 7, 9}),
            std::vector<std::uint32_t>(s.m_bulletExcludes, s.m_bulletExcludes + s.m_numBulletExcludes));
  s.RemoveBulletExclude(42);
  EXPECT_EQ(3u, s.m_numBulletExcludes);
}

TEST_F(SentientTest, ALivingWorldPropIsReplacedAndDetached) {
  auto npc = engine.Make<CombatNPC>("CombatNPC");
  // No prop id: nothing is spawned.
  Event(*npc, "living world prop attach", {N(1)});
  EXPECT_EQ(nullptr, npc->m_pSpawnedProp.Get());
  Event(*npc, "living world prop detach", {});
  EXPECT_EQ(nullptr, npc->m_pSpawnedProp.Get());
}

// ---------------------------------------------------------------------------
// Chatter

TEST_F(SentientTest, ChatterPrioritiesAndVoiceFlags) {
  TestSentient& s = Make([](W::ChunkedPacketWriter& w) { w.Guid(6, kChatterA); });
  // 17 is ordinary chatter, 30 combat chatter.
  ASSERT_NE(nullptr, lines->LoadCategories(kChatterA, {Hash(17), Hash(30)}));
  // Priorities rise from ordinary (600) through combat (1400) and flag 0x4 (2200) to forced 0x2
  // (2400). With both flags, 0x6, the priority is that of 0x4 while the voice flags are those of a
  // forced line.
  const struct {
    std::uint32_t ce, flags, priority, voice;
  } cases[] = {
      {17, 0, 600, 0x80004},   {30, 0, 1400, 0x400024}, {30, 0x4, 2200, 0x440024}, {30, 0x2, 2400, 0x4005C},
      {17, 0x6, 2200, 0x4005C}, {17, 0x40, 600, 0x80044}, {17, 0x1, 600, 0x80004},
  };
  // One line plays at a time here, so it is always found in the first playback slot.
  const TULM::Modules::VoiceoverPlaybackInstance& line = lines->voice->m_PlaybackInstance[0];
  for (const auto& c : cases) {
    // Events 17 and 30 come several times in the table; without clearing the times, the repeat
    // filter would refuse the later ones.
    TULM::Modules::ChatterEvent_InitFilterTime();
    EXPECT_TRUE(s.PlayChatterEvent(c.ce, c.flags, {})) << c.ce << " " << c.flags;
    EXPECT_TRUE(s.m_chatter1.IsSayingChatter());
    EXPECT_EQ(c.priority, line.m_priority) << c.ce << " " << c.flags;
    // The expected words leave out the lip-sync bit, which is added while playing: 0x80004 becomes
    // 0x8000C. Forced lines already contain it, so the OR changes nothing for them.
    EXPECT_EQ(c.voice | 0x8u, line.m_flags) << c.ce << " " << c.flags << ": lip sync added";
    // Flag 0x1 does not reach the priority or the voice flags; it only marks the channel as not to
    // be interrupted.
    EXPECT_EQ((c.flags & 1) != 0, s.IsNonInteruptChatter());
    s.StopChatter();
    EXPECT_FALSE(s.IsSayingChatter());
  }
  // The report shows the flags before the voice system adds its own: 0x440020 here against
  // 0x440024 in the table.
  EXPECT_EQ(1u, Lines("chatter 30, 2200, 0x440020: said").size());
}

// Damage lines: who says what when a blow lands, and the silence of a
// character held in a strangle.
TEST_F(SentientTest, BlowLinesAndWeakSpotsAndTheSilenceOfAStrangledCharacter) {
  Player& player = RegisterPlayer();
  using TULM::WeaponUtils::DamageData;
  namespace WU = TULM::WeaponUtils;
  // Held as the grabbee of a strangle by the player.
  const auto strangle = [&](Sentient& s) {
    // The state is written straight into the fields, so no grab has to be played. All of them are
    // needed together: the grab type, a running paired animation, the partner and his state.
    s.m_pGrabInfo.m_grabType = 2;
    s.m_pPairedInfo.m_Type = 2;
    s.m_pPairedInfo.m_InPairedAnim = 1;
    s.m_pPairedInfo.m_pPairedAnimEntity = &player;
    s.m_pPairedInfo.m_MasterState = 30;
  };
  // The lines tried since the reports were last emptied.
  const auto said = [this](std::uint32_t ce) {
    // The comma after the number keeps chatter 2 from matching 20 or 25. Lines that were tried and
    // refused count as well.
    return static_cast<long>(Lines((": chatter " + std::to_string(ce) + ", ").c_str()).size());
  };
  const auto blow = [](Sentient& victim, Sentient& by, float amount) {
    DamageData d;
    // Only what the chatter decision needs is filled in; the rest of the damage record keeps its
    // defaults.
    d.m_amount = amount;
    d.m_type = WU::DAMAGE_TYPE_HAND_TO_HAND;
    d.m_level = WU::DAMAGE_LEVEL_MEDIUM;
    d.m_inflictor = &by;
    victim.ProcessDamage(1000, d);
  };
  // The three counts are how often events 2, 176 and 107 must have been tried.
  struct Case {
    bool strangled;
    std::uint32_t category;  // the face-to-face category word
    float amount;
    long punchLine, pressureLine, deathCry;
  };
  // 10 points leave the victim alive and 500 kill it, which is what brings the death cry. In the
  // strangled rows all three counts are 0, even for a killing blow.
  const Case cases[] = {
      // Categories 0x00010000 and 0x20000000 are shielded from everyone but
      // the player: no blow lands, so no punch line.
      {false, 0x00010000, 10.0f, 0, 1, 0}, {false, 0x20000000, 10.0f, 0, 1, 0}, {false, 0x00000E00, 10.0f, 1, 0, 0},
      {true, 0x00010000, 10.0f, 0, 0, 0},  {false, 0, 500.0f, 1, 0, 1},          {true, 0, 500.0f, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // An NPC hit by another character: the attacker's punch line.
    auto npc = engine.Make<CombatNPC>("CombatNPC");
    npc->m_properties[0] = c.category;
    // Before the blow, since the lines are chosen while the damage is processed.
    if (c.strangled) strangle(*npc);
    TestSentient& attacker = Make();
    // Behaviour flag 44 keeps the NPC's friendly-fire filter out of it.
    attacker.SetBehaviorFlag(44, true);
    reports->text.clear();
    blow(*npc, attacker, c.amount);
    EXPECT_EQ(c.punchLine, said(2)) << c.strangled << " " << c.amount;
    EXPECT_EQ(c.deathCry, said(107)) << c.strangled << " " << c.amount;
    // The same NPC hit by the player: the fist's weak spot and, from a
    // category that speaks it, the pressure line.
    auto other = engine.Make<CombatNPC>("CombatNPC");
    other->m_properties[0] = c.category;
    if (c.strangled) strangle(*other);
    reports->text.clear();
    blow(*other, player, c.amount);
    // Exactly one weak-spot test, of the hand-to-hand kind, in all the cases: being strangled
    // silences the victim but does not skip the test.
    EXPECT_EQ(std::vector<int>{TULM::Modules::WEAK_SPOT_USE_H2H}, other->m_weakSpotTests);
    EXPECT_EQ(c.pressureLine, said(176)) << c.strangled << " " << std::hex << c.category;
    EXPECT_EQ(0, said(2)) << "no passive pressure meter: the player says nothing";
    EXPECT_EQ(c.deathCry, said(107)) << c.strangled << " " << c.amount;
  }
}

TEST_F(SentientTest, WhoMaySpeak) {
  TestSentient& s = Make([](W::ChunkedPacketWriter& w) {
    w.Guid(6, kChatterA);
    w.Guid(7, kChatterB);
  });
  // The first asset covers events 0 to 119; the second shares only 10 with it and adds 150, so the
  // channel that speaks tells which asset was chosen.
  ASSERT_NE(nullptr, lines->LoadCategories(kChatterA, Hashes(0, 119)));
  ASSERT_NE(nullptr, lines->LoadCategories(kChatterB, {Hash(10), Hash(150)}));
  // The first channel wins when both carry the category.
  EXPECT_TRUE(s.PlayChatterEvent(10, 0, {}));
  EXPECT_TRUE(s.m_chatter1.IsSayingChatter());
  EXPECT_FALSE(s.m_chatter2.IsSayingChatter());
  s.StopChatter();
  // A category only the second channel has.
  EXPECT_TRUE(s.PlayChatterEvent(150, 0, {}));
  EXPECT_TRUE(s.m_chatter2.IsSayingChatter());
  s.StopChatter();
  EXPECT_FALSE(s.PlayChatterEvent(151, 0, {})) << "no channel has it";
  const TULM::Modules::VoiceoverPlaybackInstance& line = lines->voice->m_PlaybackInstance[0];
  // Face to face: only forced lines.
  TULM::Modules::ChatterEvent_InitFilterTime();
  // The flag is set without a real meeting. It refuses ordinary lines and lets a forced one (0x2)
  // through.
  s.SetBehaviorFlag(Sentient::kBehaviorInF2F, true);
  EXPECT_FALSE(s.PlayChatterEvent(10, 0, {}));
  EXPECT_TRUE(s.PlayChatterEvent(10, 0x2, {}));
  // This is 0x4005C, the same word that forced lines carry in the priority test.
  EXPECT_EQ(0x4001Cu | 0x40u, line.m_flags);
  s.StopChatter();
  s.SetBehaviorFlag(Sentient::kBehaviorInF2F, false);
  // A non-interruptible line blocks all but forced lines.
  TULM::Modules::ChatterEvent_InitFilterTime();
  // Set by hand, as if the line now playing had been started with flag 0x1.
  s.m_chatter1.m_bNonInterupt = 1;
  EXPECT_FALSE(s.PlayChatterEvent(10, 0, {}));
  EXPECT_TRUE(s.PlayChatterEvent(10, 0x2, {}));
  s.StopChatter();
  EXPECT_FALSE(s.IsNonInteruptChatter()) << "cleared as the line ends";
  // The event's repeat filter, unless forced; the forced line interrupts
  // the first.
  TULM::Modules::ChatterEvent_InitFilterTime();
  EXPECT_TRUE(s.PlayChatterEvent(10, 0, {}));
  EXPECT_FALSE(s.PlayChatterEvent(10, 0, {}));
  EXPECT_TRUE(s.PlayChatterEvent(10, 0x2, {}));
  // 2400 proves that the forced line took the slot over from the 600 one, and not that the old
  // line is still there.
  EXPECT_EQ(2400u, line.m_priority);
  s.StopChatter();
  TULM::Modules::ChatterEvent_InitFilterTime();
  // Forced lines do not pass a running cinematic or the disabled switch.
  TULM::Quorl::Quorl::smbIsIGCRunningWithAudio = true;
  EXPECT_FALSE(s.PlayChatterEvent(10, 0x2, {}));
  TULM::Quorl::Quorl::smbIsIGCRunningWithAudio = false;
  // Chatter limited to cinematics refuses forced lines as well; the setting is put back right
  // after the check.
  lines->playback->m_chatterenable = TULM::Modules::CHATTERENABLE_EXCLUSIVE_IGC;
  EXPECT_FALSE(s.PlayChatterEvent(10, 0x2, {}));
  lines->playback->m_chatterenable = TULM::Modules::CHATTERENABLE_ALL;
  // The dying cry only the death events.
  s.SetHealth(0.0f);
  // The whole range has lines in the asset and every request is forced, so a refusal can only come
  // from the speaker being dead.
  for (std::uint32_t ce = 0; ce < 120; ++ce) {
    const bool cry = ce == 20 || ce == 25 || ce == 94 || ce == 107 || ce == 108;
    EXPECT_EQ(cry, s.PlayChatterEvent(ce, 0x2, {})) << ce;
    s.StopChatter();
  }
  // Back to life, so that the next refusal is due to the player's death and not his own.
  s.SetHealth(100.0f);
  // A dead player silences everyone but event 4.
  Player& p = RegisterPlayer();
  p.SetHealth(0.0f);
  // Event 20 is one of the dying cries, but a dead player holds back even that one from others.
  EXPECT_FALSE(s.PlayChatterEvent(20, 0, {}));
  EXPECT_TRUE(s.PlayChatterEvent(4, 0, {}));
  // Only channels 0 and 1 take an asset.
  s.SetChatterAsset(2, &kChatterB);
  s.SetChatterAsset(0, nullptr);
  // Channel 2 does not exist and a null asset is ignored, so both channels keep what the
  // attributes gave them.
  EXPECT_EQ(kChatterA, s.m_chatter1.m_chatGUID);
  EXPECT_EQ(kChatterB, s.m_chatter2.m_chatGUID);
}

// The combat gate holds ordinary chatter back while the speaker fights,
// unless the line is allowed in combat; an NPC then has the last word, told
// whether the line counts as combat chatter, except for the cries that
// always pass.
TEST_F(SentientTest, TheCombatGateAndTheNPCsOwnSayOnChatterEvents) {
  using namespace TULM::Modules;
  TestSentient& s = Make();
  s.SetBehaviorFlag(Sentient::kBehaviorInCombat, true);
  // Asks the gate directly, so no voice lines need to be loaded.
  EXPECT_FALSE(ChatterEvent_CanPlay(eCHATTER_MESSAGE_ACT_THREATENING, &s, 0));
  EXPECT_TRUE(ChatterEvent_CanPlay(eCHATTER_MESSAGE_ACT_THREATENING, &s, kChatterEventAllowedInCombat));
  EXPECT_TRUE(ChatterEvent_CanPlay(eCHATTER_MESSAGE_TAUNT, &s, 0)) << "combat chatter";

  // Records the three flags it is asked with and returns a fixed answer, which shows both what the
  // gate passes on and whether it obeys.
  struct Asked : CombatNPC {
    using CombatNPC::CombatNPC;
    bool AbleToChatterNow(Player*, bool combat, bool a, bool b) override {
      asks.push_back({combat, a, b});
      return answer;
    }
    std::vector<std::array<bool, 3>> asks;
    bool answer = true;
  };
  auto npc = engine.Make<Asked>("CombatNPC");
  // Flag 0x08 makes an ordinary line count as combat chatter, while 0x10 and 0x80 become the last
  // two arguments. The taunt counts as combat chatter without 0x08.
  const struct {
    std::uint32_t ce, flags;
    std::array<bool, 3> ask;
  } cases[] = {
      {eCHATTER_MESSAGE_ACT_THREATENING, 0, {false, false, false}},
      {eCHATTER_MESSAGE_ACT_THREATENING, 0x08 | 0x10 | 0x80, {true, true, true}},
      {eCHATTER_MESSAGE_TAUNT, 0x10, {true, true, false}},
  };
  for (const auto& c : cases) {
    npc->asks.clear();
    // Asked once with yes and once with no: the result must follow the NPC's answer both times.
    for (bool answer : {true, false}) {
      npc->answer = answer;
      EXPECT_EQ(answer, ChatterEvent_CanPlay(c.ce, npc.get(), c.flags)) << c.ce << " " << c.flags;
    }
    // Two entries, one per call, so the NPC is asked once for each decision.
    EXPECT_EQ((std::vector<std::array<bool, 3>>{c.ask, c.ask}), npc->asks) << c.ce << " " << c.flags;
  }
  npc->asks.clear();
  // He would refuse everything now, and yet the three cries pass. The empty list below shows that
  // he was not even asked.
  npc->answer = false;
  for (std::uint32_t ce : {eCHATTER_MESSAGE_THROWN_OFF_LEDGE, eCHATTER_MESSAGE_IM_ON_FIRE,
                           eCHATTER_MESSAGE_IVE_BEEN_HIT_BY_DESTRUCTIBLE})
    EXPECT_TRUE(ChatterEvent_CanPlay(ce, npc.get(), 0)) << ce;
  EXPECT_TRUE(npc->asks.empty());
}

TEST_F(SentientTest, AStopFirstRequestStopsTheLineEvenWhenTheNewOneFails) {
  TestSentient& s = Make([](W::ChunkedPacketWriter& w) { w.Guid(6, kChatterA); });
  ASSERT_NE(nullptr, lines->LoadCategories(kChatterA, {Hash(17)}));
  ASSERT_TRUE(s.PlayChatterEvent(17, 0, {}));
  ASSERT_TRUE(s.IsSayingChatter());
  // Flag 0x1 stops the current line before the new one is looked up, so a failure leaves the
  // speaker silent and does not bring the old line back.
  EXPECT_FALSE(s.PlayChatterEvent(12, 0x1, {})) << "no category";
  EXPECT_FALSE(s.IsSayingChatter());
  EXPECT_EQ(1u, Lines("chatter 12, 1400, 0x400020: not said").size());
  EXPECT_FLOAT_EQ(0.0f, TULM::Modules::chattereventinfo[12].fNextTime) << "a refused line starts no filter";
}

}  // namespace

namespace {

using TULM::Modules::TrackToPositionAndDirectionSM;

// The track-to-position child walks its owner onto the point by the proxy's
// velocity over the track time, turns it to the facing a little each update,
// and ends once both are reached, so its parent sees it arrive.
TEST_F(SentientTest, TheTrackToPositionChildWalksAndTurnsItsOwnerThenEnds) {
  ASSERT_TRUE(TrackToPositionAndDirectionSM::BuildStateMachine());
  // Building twice must not register the table twice; the second call finds the first one's
  // result.
  ASSERT_TRUE(TrackToPositionAndDirectionSM::BuildStateMachine()) << "built once, found after";
  auto npc = engine.Make<CombatNPC>("CombatNPC");
  Sentient::SentientUpdateStateMachine(*npc);  // the idle root
  TULM::StateMachineSys::StateMachine* root = npc->m_smTree.GetRoot();
  ASSERT_NE(nullptr, root);
  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = npc.get();
  auto* track = static_cast<TrackToPositionAndDirectionSM*>(machines->CreateStateMachine(
      TrackToPositionAndDirectionSM::kStateMachineID,
      TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName(TrackToPositionAndDirectionSM::kTableName),
      &params));
  ASSERT_NE(nullptr, track);
  // The owner reaches the machine through the animate parameters, so `m_pAnimated` must be set
  // before the machine is created.
  ASSERT_EQ(static_cast<Sentient*>(npc.get()), track->m_pSentient);
  // 3.6 m in 0.5 s, a quarter turn to +x; 0x4 zeroes the velocity first.
  track->SetupTrackToPositionAndDirection(ZwV3d{3.0f, 0.0f, -2.0f}, ZwV3d{1.0f, 0.0f, 0.0f}, 0x4, 0.5f, false, true);
  // The way is √(3² + 2²) = √13, about 3.61 m; in half a second that is about 7.21 m/s.
  EXPECT_NEAR(std::sqrt(13.0f) / 0.5f, track->m_trackSpeed, 1e-4f);
  // The owner starts out facing +z, so turning to +x is a positive quarter turn, done at π radians
  // a second.
  EXPECT_NEAR(1.5707964f, track->m_rotTrackTotal, 1e-5f);
  EXPECT_NEAR(1.5707964f / 0.5f, track->m_rotTrackSpeed, 1e-4f);
  const auto context = reinterpret_cast<TULM::StateMachineSys::Context>(npc.get());
  // The tree runs it as a child of the idle root and from here on decides when it goes.
  npc->m_smTree.Insert(context, 0.0f, track, root, true);
  ASSERT_EQ(track, root->GetFirstChild());
  const float dt = TULM::Framework::Entity::GetFrameTime();
  ASSERT_GT(dt, 0.0f);
  Sentient::SentientUpdateStateMachine(*npc);
  // Part of the way after one update, at the track speed, turning.
  const ZwV3d v = npc->GetCharacterProxy().m_vLinearVelocity;
  // Measured in the ground plane, since the loop below ignores height.
  EXPECT_NEAR(std::sqrt(13.0f) / 0.5f, std::sqrt(v.x * v.x + v.z * v.z), 1e-3f);
  EXPECT_GT(npc->GetMatrix()->at.x, 0.0f);
  EXPECT_GT(npc->GetMatrix()->at.z, 0.0f) << "not yet round";
  // Starts at 1 for the update already made above.
  int updates = 1;
  // The bound keeps a child that never arrives from hanging the test; the null check afterwards
  // then fails.
  for (; updates < 100 && root->GetFirstChild() != nullptr; ++updates) {
    if (npc->GetCharacterProxy().m_pCharacterProxy != nullptr) {
      const ZwV3d step = npc->GetCharacterProxy().m_vLinearVelocity;
      // The loop carries the owner along by the velocity the child asked for, one frame at a time
      // and before the next update, so the child sees its progress.
      npc->Translate(ZwV3d{step.x * dt, 0.0f, step.z * dt});
    }
    Sentient::SentientUpdateStateMachine(*npc);
  }
  EXPECT_EQ(nullptr, root->GetFirstChild()) << "the child is gone once arrived";
  // At a frame time of 1/30 s, for example, half a second takes at least 15 updates.
  EXPECT_GE(updates, static_cast<int>(0.5f / dt)) << "it took about the track time";
  const ZwV3d at = npc->GetPosition();
  EXPECT_NEAR(3.0f, at.x, 1e-3f);
  EXPECT_NEAR(-2.0f, at.z, 1e-3f);
  EXPECT_NEAR(1.0f, npc->GetMatrix()->at.x, 1e-4f) << "facing +x";
  EXPECT_NEAR(0.0f, npc->GetMatrix()->at.z, 1e-4f);
}

// The turn's sense and size at setup: within half a turn, forced either
// way, cut by an undershoot, at once when asked; a point above the owner is
// mirrored below it.
TEST_F(SentientTest, TheTrackChildsTurnIsSetUpBySenseUndershootAndHeight) {
  ASSERT_TRUE(TrackToPositionAndDirectionSM::BuildStateMachine());
  auto npc = engine.Make<CombatNPC>("CombatNPC");
  // A height other than zero, so that mirroring about the owner differs from mirroring about the
  // ground.
  npc->SetPosition(ZwV3d{0.0f, 1.0f, 0.0f});
  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = npc.get();
  // Used on its own and never put in a tree: only the numbers computed by the setup matter here.
  TrackToPositionAndDirectionSM track(
      TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName(TrackToPositionAndDirectionSM::kTableName),
      &params);
  const float pi = 3.14159265f;
  struct Case {
    const char* name;
    ZwV3d dir;
    unsigned int flags;
    bool atOnce;
    float total;
  };
  // Flag 0x10 forces the sense of the turn and 0x20 makes it positive. A turn that already has the
  // forced sense stays; otherwise a full turn is added or taken: -π/2 + 2π = 3π/2, and π/2 - 2π =
  // -3π/2.
  const Case cases[] = {
      {"a quarter to the left", {-1, 0, 0}, 0, false, -pi / 2},
      {"forced positive", {-1, 0, 0}, 0x30, false, 3 * pi / 2},
      {"forced negative", {1, 0, 0}, 0x10, false, -3 * pi / 2},
      {"forced positive, already positive", {1, 0, 0}, 0x30, false, pi / 2},
      {"at once", {1, 0, 0}, 0, true, pi / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    track.SetupTrackToPositionAndDirection(ZwV3d{0.0f, 1.0f, 2.0f}, c.dir, c.flags, 0.4f, c.atOnce, false);
    EXPECT_NEAR(c.total, track.m_rotTrackTotal, 1e-4f);
    // A turn made at once keeps its total but has no speed left, as nothing remains to be spread
    // over the track time.
    EXPECT_NEAR(c.atOnce ? 0.0f : c.total / 0.4f, track.m_rotTrackSpeed, 1e-3f);
    // The last argument decides this flag, and it was false.
    EXPECT_EQ(0u, track.m_TrackToPosAndDirFlags & TrackToPositionAndDirectionSM::kUseProxyVelocity);
  }
  track.SetupTrackToPositionAndDirection(ZwV3d{0.0f, 1.0f, 2.0f}, ZwV3d{1, 0, 0}, 0, 0.4f, false, true);
  track.ForceUndershoot(0.05f);
  // The undershoot comes off the total, and the speed is worked out again for the same time:
  // (1.5708 - 0.05) / 0.4 is about 3.80.
  EXPECT_NEAR(pi / 2 - 0.05f, track.m_rotTrackTotal, 1e-5f);
  EXPECT_NEAR((pi / 2 - 0.05f) / 0.4f, track.m_rotTrackSpeed, 1e-4f);
  track.ForceUndershoot(10.0f);
  EXPECT_FLOAT_EQ(0.0f, track.m_rotTrackTotal) << "never past zero";
  track.SetupTrackToHeightCorrectedPositionAndDirection(ZwV3d{0.0f, 1.5f, 2.0f}, ZwV3d{0, 0, 1}, 0, 0.0f, false);
  // The point lies 0.5 above the owner's height of 1, so it ends up 0.5 below: 2 × 1 - 1.5 = 0.5.
  EXPECT_FLOAT_EQ(0.5f, track.m_trackPos.y) << "mirrored about the owner's height";
  // A track time of zero would mean dividing by zero, so the speed is set to zero instead.
  EXPECT_FLOAT_EQ(0.0f, track.m_trackSpeed) << "no time: placed at once";
  EXPECT_NE(0u, track.m_TrackToPosAndDirFlags & TrackToPositionAndDirectionSM::kUseProxyVelocity);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Movement support without a physics world

TEST_F(SentientTest, SentientsInRangeSkipTheAskerTheDeadAndTheFarAndFilterByHostilityTowardsTheAsker) {
  // Places a sentient on the x axis, so its x is its distance from the asker at the origin.
  const auto at = [&](float x, float health) -> TestSentient& {
    TestSentient& s = Make();
    s.Animated::SetPosition(ZwV3d{x, 0.0f, 0.0f});
    s.m_health = health;
    return s;
  };
  TestSentient& asker = at(0.0f, 50.0f);
  at(1.0f, 50.0f).enemy = &asker;      // hostile towards the asker
  TestSentient& wary = at(2.5f, 50.0f);
  wary.enemy = &asker;                 // negative hostility counts as not hostile
  wary.towardsEnemy = -1.0f;
  TestSentient& elsewhere = at(2.0f, 50.0f);
  at(1.5f, 0.0f).enemy = &asker;       // dead
  // Health is compared with a small margin, not with exact zero.
  at(1.2f, 1.0e-8f).enemy = &asker;    // dead too
  TestSentient& far = at(4.0f, 50.0f); // beyond the range
  far.enemy = &asker;
  // Hostility is asked of the other character towards the asker, so being hostile to a third one
  // does not count.
  elsewhere.enemy = &far;              // hostile, but towards someone else
  struct Case {
    float range;
    int hostile;
    std::uint32_t want;
  };
  // The filter is -1 for anyone, 0 for those not hostile and 1 for hostile ones. Within 3.0 stand
  // 1.0, 2.0 and 2.5: three in all, two not hostile and one hostile. The range itself is excluded:
  // at 1.0 nobody is found, at 1.01 one is.
  const Case cases[] = {{3.0f, -1, 3}, {3.0f, 0, 2}, {3.0f, 1, 1}, {1.0f, -1, 0},
                        {1.01f, -1, 1}, {1.01f, 0, 0}, {10.0f, -1, 4}, {10.0f, 1, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(asker.NumSentientsInRange(c.range, nullptr, c.hostile), c.want) << c.range << " " << c.hostile;
  const ZwV3d farPos{4.0f, 0.0f, 0.0f};
  // With a position given, distance is measured from there; the asker himself is still left out of
  // the count.
  EXPECT_EQ(asker.NumSentientsInRange(0.5f, &farPos, -1), 1u);
}

TEST_F(SentientTest, PressureFamiliesAndMissingGroundWithoutAWorld) {
  TestSentient& s = Make();
  const std::pair<TULM::Modules::FamilyType, bool> families[] = {
      {TULM::Modules::FAMILY_TYPE_INNOCENT, true}, {TULM::Modules::FAMILY_TYPE_LAW, true},
      {TULM::Modules::FAMILY_TYPE_WORKER, true},   {TULM::Modules::FAMILY_TYPE_CRIMINAL, false},
      {TULM::Modules::FAMILY_TYPE_PELIZZO, false}};
  for (const auto& [family, full] : families) {
    // Written directly, because the answer depends on the type alone and not on the group.
    s.m_familyType = family;
    EXPECT_EQ(s.SentientAppliesFullInViewPressure(), full) << family;
  }
  // No world: no ground found, the proxy holds the character; found again,
  // it lets go.
  EXPECT_FALSE(s.CheckForSupportGeometry());
  bool found = false;
  s.ReactToStateOfSupportGeometry(found);
  // Without ground the proxy carries the flag that keeps the character from falling through a
  // place not loaded yet.
  EXPECT_NE(s.m_characterProxy.m_flags & Sentient::kProxyGroundMissing, 0u);
  // Stands for a failed check at an earlier time, from which the recovery below starts.
  s.m_timeAtWhichSupportGeoCheckFailed = 1000;
  found = true;
  s.ReactToStateOfSupportGeometry(found);
  EXPECT_EQ(s.m_characterProxy.m_flags & Sentient::kProxyGroundMissing, 0u);
  // A stream change of the ground makes the next support ray long.
  s.m_currentZoneGuid = 0x11;
  s.m_characterProxy.m_supportingStreamGuid = 0x22;
  // Cleared first, so that finding it set afterwards is the work of the call.
  s.m_characterFlags.mFlags &= ~Sentient::kCharLongSupportCast;
  s.ShouldCheckForMissingSupportGeometry(false);
  // The character takes the stream of the ground as its new zone, so the same ground does not
  // count as a change next time.
  EXPECT_EQ(s.m_currentZoneGuid, 0x22u);
  EXPECT_NE(s.m_characterFlags.mFlags & Sentient::kCharLongSupportCast, 0u);
  // Ground of no stream: every stream's ground supports.
  s.m_characterProxy.m_supportingStreamGuid = 0;
  s.ShouldCheckForMissingSupportGeometry(false);
  EXPECT_NE(s.m_characterFlags.mFlags & Sentient::kCharAnyStreamSupports, 0u);
  // Zero names no stream and therefore does not replace the zone the character last stood in.
  EXPECT_EQ(s.m_currentZoneGuid, 0x22u);
}

TEST_F(SentientTest, TheShadowFollowsTheFlagAndTheScenesRangeAndTheItemFollowsIt) {
  TestSentient& s = Make();
  auto item = MakeItem();
  s.m_pActiveItem = item.get();
  // The item's model: one atomic whose geometry carries the mesh data (at
  // the extension's offset, registered here for the test).
  struct {
    ZpGeometry geometry;
    TULM::Framework::MeshPluginGeometryData record;
  } block{};
  ZpAtomic atomic{};
  atomic.geometry = &block.geometry;
  // The offset is a global shared by all geometry, so the old value is kept and written back at
  // the end.
  const std::int32_t registered = TULM::Framework::giMeshPluginGeometryDataOffset;
  TULM::Framework::giMeshPluginGeometryDataOffset =
      static_cast<std::int32_t>(reinterpret_cast<std::uint8_t*>(&block.record) - reinterpret_cast<std::uint8_t*>(&block));
  item->m_pAtomic = &atomic;
  // Reads the flag from the record that the item's switch writes to, through the offset set above.
  const auto shadowed = [&block] { return (block.record.uiFlags & TULM::Framework::MESHGEOM_CHARACTER_SHADOW) != 0; };
  struct Case {
    bool scene;
    float y;
    bool noShadow;
    bool want;
  };
  // The scene's shadow range is its default one (heights -1000 to 1000).
  const Case cases[] = {{false, 5000.0f, false, true}, {false, 0.0f, true, false}, {true, 0.0f, false, true},
                        {true, 5000.0f, false, false}, {true, -5000.0f, false, false}, {true, 0.0f, true, false}};
  for (const Case& c : cases) {
    // Lives for one round only, so the cases without a scene really have none.
    std::unique_ptr<TULM::SceneManager> scene = c.scene ? std::make_unique<TULM::SceneManager>() : nullptr;
    s.Animated::SetPosition(ZwV3d{0.0f, c.y, 0.0f});
    if (c.noShadow)
      s.m_characterFlags.mFlags |= Sentient::kCharNoShadow;
    else
      s.m_characterFlags.mFlags &= ~Sentient::kCharNoShadow;
    // Starts from the opposite of the wanted state, so UpdateLighting has to switch it for the
    // case to pass.
    item->EnableCharShadowRender(!c.want);
    s.UpdateLighting();
    EXPECT_EQ(shadowed(), c.want) << c.scene << " " << c.y << " " << c.noShadow;
  }
  // Without an active item nothing else is switched.
  s.m_pActiveItem = nullptr;
  item->EnableCharShadowRender(1);
  s.m_characterFlags.mFlags |= Sentient::kCharNoShadow;
  s.UpdateLighting();
  // The character's shadow is now off, but the item is no longer in hand and keeps its own.
  EXPECT_TRUE(shadowed());
  // The atomic and geometry live on this stack, so the item must let go of them before either is
  // destroyed.
  item->m_pAtomic = nullptr;
  atomic.geometry = nullptr;
  TULM::Framework::giMeshPluginGeometryDataOffset = registered;
}

TEST_F(SentientTest, WithoutAModelTheSphereIsTheEntitysOwnAndItsRadiusIsKept) {
  TestSentient& s = Make();
  s.Animated::SetPosition(ZwV3d{1.0f, 2.0f, 3.0f});
  s.m_boundingSphereRadius = 0.7f;  // stale: no model to centre it on
  ZwSphere sphere{};
  s.CalcWorldBoundingSphere(sphere);
  EXPECT_EQ(sphere.center.x, 1.0f);
  EXPECT_EQ(sphere.center.y, 2.0f);
  EXPECT_EQ(sphere.center.z, 3.0f);
  EXPECT_EQ(sphere.radius, 0.0f);
  // The stored radius is overwritten with the new one, so the old 0.7 cannot be used later.
  EXPECT_EQ(s.m_boundingSphereRadius, 0.0f);
  // Without a proxy the nearest node is the cached one (none).
  EXPECT_FALSE(s.GetNearestPathingNode());
}

TEST_F(SentientTest, AttackShapesFollowTheirBoneBySphereOrCapsule) {
  TestSentient& s = Make();
  // Turned a quarter about y, at (1, 2, 3).
  ZwMatrix m{};
  // The axes are chosen so that turned and unturned differ: right points to -z and at to +x.
  m.right = ZwV3d{0.0f, 0.0f, -1.0f};
  m.up = ZwV3d{0.0f, 1.0f, 0.0f};
  m.at = ZwV3d{1.0f, 0.0f, 0.0f};
  m.pos = ZwV3d{1.0f, 2.0f, 3.0f};
  s.Animated::SetMatrix(m);
  auto* sphere = new hkSphereShape(0.25f);
  auto* capsule = new hkCapsuleShape(hkVector4(0, 0, 0), hkVector4(0, 0, 0.7f), 0.2f);
  auto* box = new hkBoxShape(hkVector4(0.1f, 0.1f, 0.1f), 0.0f);
  TULM::Modules::CollisionShapes& shapes = s.m_pCollisionShapes;
  struct Case {
    hkShape* shape;
    bool owned;
    bool moves, turns;
  };
  // A sphere looks the same from all sides, so only its position follows; a capsule needs the
  // rotation as well. A box, a shape without an owner and an empty volume stay where they were.
  const Case cases[] = {{sphere, true, true, false}, {capsule, true, true, true}, {box, true, false, false},
                        {sphere, false, false, false}, {nullptr, true, false, false}};
  constexpr int kCases = sizeof cases / sizeof cases[0];
  for (int i = 0; i < kCases; ++i) {
    TULM::Havok::ShapeQueryObject& q = shapes.m_collQueryObjects[i];
    q.SetShape(cases[i].shape);
    q.mp_Entity = cases[i].owned ? &s : nullptr;
    q.m_BoneInfo = TULM::Framework::BoneInfo{Sentient::kNoBone};  // the frame
  }
  // Drops the reference each shape was created with; the query objects hold their own, so the
  // shapes are still there for the update.
  for (hkShape* shape : std::initializer_list<hkShape*>{sphere, capsule, box}) shape->removeReference();
  // Runs one step past each end on purpose: -1 and the number of volumes must be ignored, as must
  // volumes that were never set up.
  for (int index = -1; index <= TULM::Modules::CollisionShapes::kNumVolumes; ++index)
    shapes.UpdateCollisionShapePos(static_cast<std::int8_t>(index));
  for (int i = 0; i < kCases; ++i) {
    const hkTransform& t = shapes.m_collQueryObjects[i].m_MotionState.getTransform();
    EXPECT_EQ(t.getTranslation()(0), cases[i].moves ? 1.0f : 0.0f) << i;
    EXPECT_EQ(t.getTranslation()(2), cases[i].moves ? 3.0f : 0.0f) << i;
    // Element (2, 0) is the z part of the right axis, -1 after the quarter turn and 0 for an
    // unturned shape.
    EXPECT_NEAR(t.getRotation()(2, 0), cases[i].turns ? -1.0f : 0.0f, 1e-6f) << i;
  }
}

TEST(SentientBinding, LocationMasksBecomeBindingIndexMasks) {
  std::int8_t indices[Sentient::kNumBodyLocations];
  // Reversed on purpose, so that a bit copied straight from location to binding would be wrong:
  // location 0 maps to binding 22 and location 1 to 21.
  for (int i = 0; i < Sentient::kNumBodyLocations; ++i) indices[i] = static_cast<std::int8_t>(22 - i);
  indices[3] = -1;   // unbound
  indices[4] = 40;   // beyond the mask's bits
  struct Case {
    unsigned int mask;
    std::uint32_t want;
  };
  // With all 23 locations asked for, the two without a usable binding leave gaps at 22 - 3 = 19
  // and 22 - 4 = 18. Mask bits above 22 name no location and give nothing.
  const Case cases[] = {
      {0x1, 1u << 22}, {0x3, (1u << 22) | (1u << 21)}, {0x8, 0}, {0x10, 0}, {0x0, 0},
      {0x7FFFFF, 0x7FFFFF & ~(1u << 19) & ~(1u << 18)}, {0xFF800000, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Sentient::ConvertCollMaskToBindingIndices(indices, c.mask), c.want) << std::hex << c.mask;
}

// ---------------------------------------------------------------------------
// Recently-met lists

// Four characters a list, most recent first: a fifth pushes the oldest out,
// adding one again moves it to the front, removing closes the gap; the
// lists are separate, and a character kept by pointer is found only as
// itself while others are found by their instance id.
TEST_F(SentientTest, RecentlyMetListsKeepTheLastFourOfEachKind) {
  using namespace TULM::Modules;
  MRUManager mru(1u);
  std::vector<std::unique_ptr<CombatNPC>> npcs;
  // Ids as the simulation manager's records give them.
  for (std::uint32_t i = 0; i < 6; ++i) {
    npcs.push_back(engine.Make<CombatNPC>("CombatNPC"));
    npcs.back()->m_InstanceId = guid128_t(0x4E, 0, 0, i + 1);
  }
  // Turns a list into indices of `npcs`, front first, with -1 for a slot that matches none. A slot
  // that holds a pointer is compared by pointer and only otherwise by id.
  const auto order = [&](MRUListType type) {
    std::vector<int> out;
    for (unsigned k = 0; k < MRUList::kNumSlots; ++k) {
      const MRUList::SentientEntry& e = mru.GetList(type)->Entry(k);
      int found = -1;
      for (std::size_t n = 0; n < npcs.size(); ++n)
        if (e.sentientPTR.Get() == npcs[n].get() || (e.sentientPTR.Get() == nullptr && e.sentientGUID == npcs[n]->GetInstanceId()))
          found = static_cast<int>(n);
      out.push_back(found);
    }
    return out;
  };
  for (int n : {0, 1, 2, 3, 4}) mru.AddNPCToList(npcs[n].get(), MRULIST_WorkedWithPlayer);
  EXPECT_EQ((std::vector<int>{4, 3, 2, 1}), order(MRULIST_WorkedWithPlayer)) << "the oldest dropped out";
  EXPECT_FALSE(mru.IsNPCInList(npcs[0].get(), MRULIST_WorkedWithPlayer));
  // The free function reaches the same manager without being given it.
  EXPECT_TRUE(IsNPCInMRUList(npcs[2].get(), MRULIST_WorkedWithPlayer));
  EXPECT_FALSE(IsNPCInMRUList(npcs[2].get(), MRULIST_RecentlyF2FByPlayer)) << "another list";
  mru.AddNPCToList(npcs[2].get(), MRULIST_WorkedWithPlayer);
  EXPECT_EQ((std::vector<int>{2, 4, 3, 1}), order(MRULIST_WorkedWithPlayer)) << "moved to the front, not twice";
  mru.RemoveNPCFromList(npcs[4].get(), MRULIST_WorkedWithPlayer);
  EXPECT_EQ((std::vector<int>{2, 3, 1, -1}), order(MRULIST_WorkedWithPlayer));
  EXPECT_TRUE(mru.GetList(MRULIST_WorkedWithPlayer)->HasValidGUID(0));
  EXPECT_FALSE(mru.GetList(MRULIST_WorkedWithPlayer)->HasValidGUID(3)) << "an empty slot is clear";
  // Slot 4 is one past the last; the query answers false, and GetGUID below null.
  EXPECT_FALSE(mru.GetList(MRULIST_WorkedWithPlayer)->HasValidGUID(4));
  EXPECT_EQ(nullptr, mru.GetList(MRULIST_WorkedWithPlayer)->GetGUID(4));

  // Kept by pointer: found as itself only, stored without an id.
  npcs[5]->m_PXDflags.mFlags |= MRUList::kPXDFlagKeptByPointer;
  mru.AddNPCToList(npcs[5].get(), MRULIST_RecentlyF2FByPlayer);
  mru.AddNPCToList(npcs[1].get(), MRULIST_RecentlyF2FByPlayer);
  EXPECT_TRUE(IsNPCInMRUList(npcs[5].get(), MRULIST_RecentlyF2FByPlayer));
  // The second character took the front, so slot 1 now holds the one kept by pointer, and it has
  // no id.
  EXPECT_FALSE(mru.GetList(MRULIST_RecentlyF2FByPlayer)->HasValidGUID(1));
  // A character without an id of its own is never taken for an empty slot.
  auto anonymous = engine.Make<CombatNPC>("CombatNPC");
  ASSERT_TRUE(anonymous->GetInstanceId().IsClear());
  // An empty slot also has a clear id, so a plain comparison would find this character in an empty
  // list.
  EXPECT_FALSE(mru.IsNPCInList(anonymous.get(), MRULIST_DefeatedByPlayer));
  mru.AddNPCToList(anonymous.get(), MRULIST_DefeatedByPlayer);
  EXPECT_EQ((std::vector<int>{-1, -1, -1, -1}), order(MRULIST_DefeatedByPlayer));

  mru.AddNPCToList(npcs[1].get(), MRULIST_DefeatedByPlayer);
  // This one is in three lists by now, kept by id in each, and must be gone from all of them.
  mru.RemoveNPCFromAllLists(npcs[1].get());
  for (int t = 0; t < MRULIST_Count; ++t) EXPECT_FALSE(mru.IsNPCInList(npcs[1].get(), static_cast<MRUListType>(t))) << t;
  EXPECT_TRUE(mru.IsNPCInList(npcs[2].get(), MRULIST_WorkedWithPlayer));
  mru.ClearAllLists();
  EXPECT_FALSE(mru.IsNPCInList(npcs[2].get(), MRULIST_WorkedWithPlayer));
  EXPECT_FALSE(mru.IsNPCInList(npcs[5].get(), MRULIST_RecentlyF2FByPlayer));
  EXPECT_FALSE(mru.IsNPCInList(nullptr, MRULIST_WorkedWithPlayer));
  // There are seven lists, 0 to 6, so 7 is the first bad number; asking gives false and adding
  // does nothing.
  EXPECT_FALSE(mru.IsNPCInList(npcs[2].get(), static_cast<MRUListType>(7)));
  mru.AddNPCToList(npcs[2].get(), static_cast<MRUListType>(7));  // ignored
}

// The reputation pick keeps to the deeds the speaker has a line for, and a
// character speaks the line picked.
TEST_F(SentientTest, ReputationChatterKeepsToTheSpeakersLines) {
  using namespace TULM::Modules;
  PlayerReputationTracker tracker(1u);
  // Both deeds are on record, so the tracker alone could pick either one; what the speaker has a
  // line for decides.
  tracker.SetLastReputationEventTime(PlayerReputationTracker::KILL_WOMAN);  // chatter 77
  tracker.SetLastReputationEventTime(PlayerReputationTracker::KILL_COP);    // chatter 78
  auto npc = engine.Make<CombatNPC>("CombatNPC");
  npc->m_chatter1.m_chatGUID = kChatterA;
  ASSERT_NE(nullptr, lines->LoadCategories(kChatterA, Hashes(78, 78)));
  // The pick is random, so one right answer would prove little; it is repeated twenty times.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(PlayerReputationTracker::KILL_COP, tracker.GetRandomReputationChatterEvent(npc.get()));
  TestSentient& mute = Make();
  // MAX_EVENTS is the answer for "nothing to say", here because the speaker has no chatter asset.
  EXPECT_EQ(PlayerReputationTracker::MAX_EVENTS, tracker.GetRandomReputationChatterEvent(&mute));
  EXPECT_FALSE(tracker.PlayReputationChatter(nullptr, VoiceoverStatusCallbackFunctor(), false));

  TULM::Time::g_simTimeElapsedMSec = 4321;
  reports->text.clear();
  EXPECT_TRUE(tracker.PlayReputationChatter(npc.get(), VoiceoverStatusCallbackFunctor(), false));
  // The time is stored on the speaker, not in the tracker, so it is kept for each character
  // separately.
  EXPECT_EQ(4321u, npc->m_lastReputationChatterTime);
  EXPECT_EQ(1u, Lines(": chatter 78,").size()) << reports->text;
  // A deed it has no line for is not spoken.
  npc->StopChatter();
  EXPECT_FALSE(tracker.PlayReputationChatterEvent(PlayerReputationTracker::KILL_WOMAN, npc.get()));
  // The clock is global, so it goes back to zero for the tests that follow.
  TULM::Time::g_simTimeElapsedMSec = 0;
}

// Face-to-face histories: the first matching category bit picks the
// history; a character is recorded once, never when kept by pointer or
// without an id, and two whose id words 2 to 4 sum alike count as one.
TEST_F(SentientTest, FaceToFaceHistoriesRememberEachCategorysCharactersOnce) {
  using namespace TULM::Modules;
  MRUManager mru(1u);
  // The category goes into property 0 and decides the history; the id decides whether two
  // characters count as the same.
  const auto make = [&](std::uint32_t category, guid128_t id) {
    auto npc = engine.Make<CombatNPC>("CombatNPC");
    npc->m_InstanceId = id;
    npc->m_properties[0] = category;
    return npc;
  };
  // Carries two category bits. The order of the histories counts, not the size of the bit: 0x40000
  // is looked at before 0x400.
  auto both = make(0x400 | 0x40000, guid128_t(9, 1, 2, 3));
  mru.SetNPCF2Fed(both.get());
  mru.SetNPCF2Fed(both.get());
  EXPECT_TRUE(mru.HasNPCBeenF2Fed(both.get()));
  ASSERT_EQ(1u, mru.GetF2FHistory(MRUManager::F2F_Payable).Size()) << "recorded once, in the first category";
  // The stored number is the sum of id words 2 to 4: 1 + 2 + 3 = 6. The first word, 9, is left
  // out.
  EXPECT_EQ(6u, mru.GetF2FHistory(MRUManager::F2F_Payable)[0].m_ID);
  EXPECT_EQ(0u, mru.GetF2FHistory(MRUManager::F2F_FBI).Size());
  // Words 2 to 4 summing to 6 too: already met (kept as the game has it).
  auto twin = make(0x40000, guid128_t(77, 3, 3, 0));
  EXPECT_TRUE(mru.HasNPCBeenF2Fed(twin.get()));
  auto chief = make(0x80000, guid128_t(1, 0, 0, 5));
  EXPECT_FALSE(mru.HasNPCBeenF2Fed(chief.get()));
  mru.SetNPCF2Fed(chief.get());
  EXPECT_TRUE(mru.HasNPCBeenF2Fed(chief.get()));
  // The same number, 5, in a different category: each history is searched on its own.
  EXPECT_FALSE(mru.HasNPCBeenF2Fed(make(0x400, guid128_t(1, 0, 0, 5)).get())) << "another category's history";
  // Never recorded: no category, no id, a zero id, kept by pointer; nor null.
  auto none = make(0x1, guid128_t(1, 0, 0, 8));
  auto anonymous = make(0x400000, guid128_t(0, 0, 0, 0));
  // Only the first word is set, so its sum is 0, which is never recorded.
  auto zero = make(0x400000, guid128_t(5, 0, 0, 0));
  auto pointer = make(0x400000, guid128_t(1, 0, 0, 9));
  pointer->m_PXDflags.mFlags |= MRUList::kPXDFlagKeptByPointer;
  for (CombatNPC* npc : {none.get(), anonymous.get(), zero.get(), pointer.get()}) {
    mru.SetNPCF2Fed(npc);
    EXPECT_FALSE(mru.HasNPCBeenF2Fed(npc));
  }
  mru.SetNPCF2Fed(nullptr);
  EXPECT_FALSE(mru.HasNPCBeenF2Fed(nullptr));
  EXPECT_EQ(0u, mru.GetF2FHistory(MRUManager::F2F_Quack).Size());
  // Emptying the lists keeps the histories.
  mru.ClearAllLists();
  EXPECT_TRUE(mru.HasNPCBeenF2Fed(chief.get()));
}

// The saved record: histories, then the slot mask and the GUIDs of the
// slots kept by id; a load puts each GUID back in its slot, leaves the
// pointer slots empty and keeps the histories' order.
TEST_F(SentientTest, RecentlyMetRecordStoresAndRestoresListsAndHistories) {
  using namespace TULM::Modules;
  TULM::Framework::PersistableRegistry registry(&alloc, 8);
  std::vector<std::unique_ptr<CombatNPC>> npcs;
  for (std::uint32_t i = 0; i < 4; ++i) {
    npcs.push_back(engine.Make<CombatNPC>("CombatNPC"));
    // Words 2 to 4 add up to i + 1, so the four characters have the history numbers 1 to 4.
    npcs.back()->m_InstanceId = guid128_t(0x4E, 0, i, 1);
    npcs.back()->m_properties[0] = 0x400;
  }
  npcs[1]->m_PXDflags.mFlags |= MRUList::kPXDFlagKeptByPointer;
  std::vector<std::uint8_t> record;
  PXD::CEventId done;
  {
    MRUManager mru(1u);
    std::uint32_t mask = 0;
    EXPECT_EQ(&mru, registry.FindPersistable(MRUManager::kPersistableId, mask));
    // The mask is the value given to the manager's constructor.
    EXPECT_EQ(1u, mask);
    for (int n : {0, 2, 3}) mru.SetNPCF2Fed(npcs[n].get());
    // The last one added is in front: character 0 in slot 0, the one kept by pointer in slot 1,
    // character 3 in slot 2.
    for (int n : {3, 1, 0}) mru.AddNPCToList(npcs[n].get(), MRULIST_BrokenByPlayer);  // 0, pointer, 3
    mru.AddNPCToList(npcs[2].get(), MRULIST_AcceptedFavorFromPlayer);
    // 16 of counts, 12 of ids, the mask and three GUIDs.
    const std::uint32_t size = mru.PersistableGetSize(MRUManager::kPersistableId);
    // Four counts of 4 bytes, three ids of 4, the mask of 4 and three GUIDs of 16: 80 bytes. The
    // character kept by pointer adds nothing.
    ASSERT_EQ(16u + 12u + 4u + 48u, size);
    // Filled with a pattern, so a byte the store leaves out would not match the expected record.
    record.assign(size, 0xEE);
    mru.PersistableStore(MRUManager::kPersistableId, record.data(), size);
  }
  std::uint32_t mask = 0;
  EXPECT_EQ(nullptr, registry.FindPersistable(MRUManager::kPersistableId, mask)) << "unregistered when gone";
  W::RecentlyMetRecordDesc expected;
  expected.histories[1] = {1, 3, 4};
  // Each list has four bits, and a slot's bit is list × 4 + slot. List 3 has slots 0 and 2, bits
  // 12 and 14; list 6 has slot 0, bit 24. The GUIDs follow in the order of the bits.
  expected.slotMask = (1u << 12) | (1u << 14) | (1u << 24);
  expected.guids = {{0x4E, 0, 0, 1}, {0x4E, 0, 3, 1}, {0x4E, 0, 2, 1}};
  EXPECT_EQ(W::WriteRecentlyMetRecord(expected), record);

  MRUManager loaded(1u);
  EXPECT_TRUE(loaded.PersistableRestore(MRUManager::kPersistableId, record.data(),
                                        static_cast<std::uint32_t>(record.size()), done));
  const MRUList& broken = *loaded.GetList(MRULIST_BrokenByPlayer);
  EXPECT_TRUE(broken.HasValidGUID(0));
  EXPECT_FALSE(broken.HasValidGUID(1)) << "the pointer slot comes back empty";
  EXPECT_TRUE(broken.HasValidGUID(2)) << "later slots keep their places";
  EXPECT_TRUE(loaded.IsNPCInList(npcs[3].get(), MRULIST_BrokenByPlayer));
  EXPECT_FALSE(loaded.IsNPCInList(npcs[1].get(), MRULIST_BrokenByPlayer));
  EXPECT_TRUE(loaded.IsNPCInList(npcs[2].get(), MRULIST_AcceptedFavorFromPlayer));
  const Array<NpcId>& fbi = loaded.GetF2FHistory(MRUManager::F2F_FBI);
  ASSERT_EQ(3u, fbi.Size());
  // The history numbers keep their order, which the comparison of the two records below relies on.
  EXPECT_EQ(1u, fbi[0].m_ID);
  EXPECT_EQ(3u, fbi[1].m_ID);
  EXPECT_EQ(4u, fbi[2].m_ID);
  std::vector<std::uint8_t> again(record.size());
  loaded.PersistableStore(MRUManager::kPersistableId, again.data(), static_cast<std::uint32_t>(again.size()));
  EXPECT_EQ(record, again) << "what was loaded saves the same";
}

// Partial records and buffers: histories only leave the lists alone,
// histories and mask empty them; a buffer too small for the slot part gets
// the histories, one too small for those nothing. Records whose counts,
// mask or GUIDs run past their size are refused whole.
TEST_F(SentientTest, RecentlyMetRecordsThatDoNotFitChangeNothing) {
  using namespace TULM::Modules;
  MRUManager mru(1u);
  auto kept = engine.Make<CombatNPC>("CombatNPC");
  kept->m_InstanceId = guid128_t(1, 2, 3, 4);
  kept->m_properties[0] = 0x400000;
  PXD::CEventId done;
  // Puts the manager into a known state. The record empties the lists and leaves only 9 in the
  // last history; the character is then added to a list. Its id words 2 + 3 + 4 also make 9, so
  // marking it as met adds no second entry.
  const auto reset = [&] {
    W::RecentlyMetRecordDesc d;
    d.histories[3] = {9};
    const std::vector<std::uint8_t> r = W::WriteRecentlyMetRecord(d);
    mru.PersistableRestore(0, r.data(), static_cast<std::uint32_t>(r.size()), done);
    mru.AddNPCToList(kept.get(), MRULIST_DefeatedPlayer);
    mru.SetNPCF2Fed(kept.get());
  };
  const auto restore = [&](const std::vector<std::uint8_t>& r, std::uint32_t size) {
    // Restoring answers true even for a record it refuses, so the cases below have to look at the
    // lists and histories.
    EXPECT_TRUE(mru.PersistableRestore(0, r.data(), size, done));
  };
  W::RecentlyMetRecordDesc full;
  full.histories[0] = {5, 6};
  // Bit 27 is 6 × 4 + 3: the last slot of the last list.
  full.slotMask = 1u << 27;
  full.guids = {{7, 7, 7, 7}};
  const std::vector<std::uint8_t> record = W::WriteRecentlyMetRecord(full);
  // Four counts and the two ids of the first history; the mask starts right after, and the whole
  // record has 24 + 4 + 16 = 44 bytes.
  const std::uint32_t historyBytes = 16 + 8;

  reset();
  // The size ends exactly where the mask would begin, which counts as a valid record of histories
  // alone.
  restore(record, historyBytes);
  EXPECT_EQ(2u, mru.GetF2FHistory(MRUManager::F2F_Payable).Size());
  EXPECT_EQ(0u, mru.GetF2FHistory(MRUManager::F2F_Quack).Size()) << "histories replaced";
  EXPECT_TRUE(mru.IsNPCInList(kept.get(), MRULIST_DefeatedPlayer)) << "histories only: lists untouched";
  reset();
  // The mask is there but its GUID is not, and this size is accepted: the lists are emptied and
  // the slot stays empty.
  restore(record, historyBytes + 4);
  EXPECT_FALSE(mru.IsNPCInList(kept.get(), MRULIST_DefeatedPlayer)) << "histories and mask: lists emptied";
  EXPECT_FALSE(mru.GetList(MRULIST_AcceptedFavorFromPlayer)->HasValidGUID(3)) << "its GUID was not read";

  struct Bad {
    const char* what;
    std::vector<std::uint8_t> bytes;
    long long size;  // -1: all the bytes
  };
  W::RecentlyMetRecordDesc hugeCount = full;
  // Four bytes for each id make 2 to the 32nd, which wraps to 0 in 32 bits, so a size check that
  // multiplies in 32 bits would let it pass.
  hugeCount.countOverride[0] = 0x40000000;
  W::RecentlyMetRecordDesc overCount = full;
  // Each count is followed by its ids. This one sits at byte 16, so four ids reach from 20 to 36,
  // over the last count, the mask and half the GUID. The next count is then read from a GUID word,
  // 7, and asks for 28 bytes where 4 are left.
  overCount.countOverride[2] = 4;
  W::RecentlyMetRecordDesc pastSlots = full;
  pastSlots.slotMask = 1u << 28;
  W::RecentlyMetRecordDesc tooManyBits = full;
  // Two slots are named but only one GUID follows.
  tooManyBits.slotMask = 0x3;
  const Bad bad[] = {
      {"a count past the size", W::WriteRecentlyMetRecord(hugeCount), -1},
      {"a later count running into the GUIDs", W::WriteRecentlyMetRecord(overCount), -1},
      {"a mask naming an eighth list", W::WriteRecentlyMetRecord(pastSlots), -1},
      {"more mask bits than GUIDs", W::WriteRecentlyMetRecord(tooManyBits), -1},
      {"the last GUID cut short", record, static_cast<long long>(record.size()) - 1},
      {"the second count cut short", record, 14},
      {"no bytes", record, 0},
  };
  for (const Bad& b : bad) {
    // Set up again for each record, so one that did change something cannot affect the next.
    reset();
    restore(b.bytes, static_cast<std::uint32_t>(b.size < 0 ? static_cast<long long>(b.bytes.size()) : b.size));
    EXPECT_TRUE(mru.IsNPCInList(kept.get(), MRULIST_DefeatedPlayer)) << b.what;
    EXPECT_TRUE(mru.HasNPCBeenF2Fed(kept.get())) << b.what;
    // The histories come first in the record and some of these have a good first one, holding 5
    // and 6. None of it may be kept when a later part is refused.
    EXPECT_EQ(0u, mru.GetF2FHistory(MRUManager::F2F_Payable).Size()) << b.what;
  }
  // A size is given but no data, so the pointer has to be checked before the size is used.
  EXPECT_TRUE(mru.PersistableRestore(0, nullptr, 40, done));
  EXPECT_TRUE(mru.IsNPCInList(kept.get(), MRULIST_DefeatedPlayer)) << "no data";

  // Stores into buffers too small.
  reset();
  const std::uint32_t size = mru.PersistableGetSize(0);
  ASSERT_EQ(16u + 4u + 4u + 16u, size);  // one Quack id, one GUID
  std::vector<std::uint8_t> buffer(size, 0xEE);
  // One byte short: the slot part no longer fits, so only the 16 + 4 bytes of histories are
  // written.
  mru.PersistableStore(0, buffer.data(), size - 1);
  W::RecentlyMetRecordDesc historiesOnly;
  historiesOnly.histories[3] = {9};
  std::vector<std::uint8_t> expected = W::WriteRecentlyMetRecord(historiesOnly);
  // Cut to the histories and filled up with the pattern, so the comparison also proves that
  // nothing was written after byte 20.
  expected.resize(20);
  expected.resize(size, 0xEE);
  EXPECT_EQ(expected, buffer) << "the histories only";
  // One byte less than the histories need; a partly written history would be seen in the pattern.
  std::vector<std::uint8_t> tiny(19, 0xEE);
  mru.PersistableStore(0, tiny.data(), 19);
  EXPECT_EQ(std::vector<std::uint8_t>(19, 0xEE), tiny) << "too small for the histories: nothing";
}

}  // namespace
