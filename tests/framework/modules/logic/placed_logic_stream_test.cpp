// A simulation group of placed logic built from compact packets: a trigger
// volume -> and-gate -> multi manager with delays -> variable operator ->
// watcher -> relay to a group. It fires in order on running ticks, waits
// while logic is paused, and keeps its counts and gone markers through a
// save point and a reload of the group.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/random.h"
#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "framework/core/class_factory.h"
#include "framework/core/entity.h"
#include "framework/core/entity_data_manager.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/event_gate.h"
#include "framework/modules/logic/message_relay.h"
#include "framework/modules/logic/multi_manager.h"
#include "framework/modules/logic/trigger.h"
#include "framework/modules/logic/variable_logic.h"
#include "framework/modules/logic/variable_manager.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "writers/attribute_packet_writer.h"
#include "writers/placed_logic_writer.h"
#include "writers/variable_dictionary_writer.h"
#include "writers/world_stream_writer.h"

#include "../../../engine/core/engine_fixture.h"

namespace {

using namespace TULM::Framework;
using namespace TULM::Framework::Modules;
namespace W = quillmoor::writers;
using TULM::Common::guid128_t;
using TULM::Common::guid32_t;

// The stream goes by two numbers: handle 21, which the loader is given, and id 0x10C1C, which Id()
// puts in the first word of an object's guid. kStreams translates between the two, so a handle or
// id changed in one place alone would stop Find from locating what Load spawned.
constexpr std::uint32_t kStream = 21;
constexpr std::uint32_t kStreamId = 0x10C1C;
constexpr std::uint32_t kGroup = 0x10C1;

// Milliseconds read by the event scheduler through Clock(). Frame moves it together with
// g_simTimeElapsedMSec; the two have to agree, or delayed sends and the logic's own timing would
// drift apart.
std::uint32_t gNow = 0;
std::uint32_t Clock() { return gNow; }

// Answers for a world that holds a single stream: handle 21 and id 0x10C1C map to each other,
// another handle gives kNoStreamId and another id gives 0. The last two callbacks have nothing to
// do here. The table is static because SimManager is handed its address, which TearDown takes back
// with a null query.
const SimStreamQuery kStreams = {
    [](std::uint32_t h) { return h == kStream ? kStreamId : SimManager::kNoStreamId; },
    [](std::uint32_t id) { return id == kStreamId ? kStream : 0u; },
    [](std::uint32_t h) { return h == kStream; },
    [] {},
    [] {},
};

// Builds the guid of the group's object number n from stream id, group and number, for example
// {0x10C1C, 0x10C1, 4, 0} for the multi manager. Group() writes these ids into the packets and
// Find looks them up again.
guid128_t Id(std::uint32_t n) { return guid128_t(kStreamId, kGroup, n, 0); }

// An entity that logs the messages it listens to.
class Witness : public Entity {
 public:
  Witness(const PXD::CAttributePacket& packet, std::vector<std::string>* log, std::string name)
      : Entity(packet, kDefaultLinkPriority), m_log(log), m_name(std::move(name)) {}
  // Unlinks and unregisters until nothing is left for each id, because the ids are members and are
  // freed right after this body. A link left behind would outlast the id it was made with.
  ~Witness() override {
    for (auto& l : m_links) {
      while (IsLinked(*l.first)) UnLinkMsg(*l.first);
      while (l.first->m_registered_count > 0) UnRegisterMsg(*l.first);
    }
  }
  // Each id sits in its own allocation, so its address stays the same when m_links grows.
  // HandleEvents and the destructor find the link again through that same id.
  void Listen(const char* message) {
    m_links.push_back({std::make_unique<PXD::CEventId>(), message});
    RegisterMsg(*m_links.back().first, message);
    LinkMsg(*m_links.back().first);
  }
  // Logs the first match as "name:message", such as "a:iMsgLevelReward", and stops there. What
  // this class did not ask for goes on to Entity, which has messages of its own to handle.
  void HandleEvents(PXD::CMsg& msg) override {
    for (auto& l : m_links) {
      if (msg.IsMsg(*l.first)) {
        m_log->push_back(m_name + ":" + l.second);
        return;
      }
    }
    Entity::HandleEvents(msg);
  }

 private:
  std::vector<std::string>* m_log;
  std::string m_name;
  std::vector<std::pair<std::unique_ptr<PXD::CEventId>, std::string>> m_links;
};

class PlacedLogicStreamTest : public ::testing::Test {
 protected:
  // Builds from the bottom up: engine and memory functions, event pools and logic messages, the
  // clocks, then the scheduler and the managers, and last the class registrations. The stream
  // query is set before the simulation manager exists, and the classes are registered before Load
  // asks for them by name.
  void SetUp() override {
    enginetest::ShutDownEngine();
    enginetest::ResetMemory();
    enginetest::InstallTestDevice();
    memory_ = enginetest::CountingMemoryFunctions();
    ASSERT_EQ(1, ZwEngineInit(&memory_, 0, 0));
    ASSERT_EQ(1, ZpRandomPluginAttach());
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    PXD::MainLoop::Logic::Open();
    EventScheduler::SetSimClock(&Clock);
    // Both clocks start at the same value, and before the scheduler is created.
    gNow = 1000;
    TULM::Time::g_simTimeElapsedMSec = gNow;
    auto* heap = TULM::Common::DefaultIAllocator::GetSingletonPtr();
    scheduler_ = std::make_unique<EventScheduler>(256, 1);
    groups_ = std::make_unique<GroupManager>(512, 5);
    Group::RegisterDefaultGroups();
    SimManager::SetStreamQuery(&kStreams);
    sim_ = std::make_unique<SimManager>(64, 64, heap, 2000, 4000);
    data_ = std::make_unique<EntityDataManager>(64, heap, 0, 1);
    vars_ = std::make_unique<VariableManager>(heap, 320, 576, 1);
    Register<TriggerBase>("TriggerBase");
    Register<TriggerAuto>("TriggerAuto");
    Register<AndEventGate>("AndEventGate");
    Register<MultiManager>("MultiManager");
    Register<VariableOperator>("VariableOperator");
    Register<VariableWatcher>("VariableWatcher");
    Register<MessageRelay>("MessageRelay");
    witnessImage_ = W::ChunkedPacketWriter("Entity").Finish();
    ASSERT_TRUE(witnessPacket_.Bind(witnessImage_.data(), witnessImage_.size()));
  }
  // Takes things down while what they depend on still stands. The witnesses unlink first, the
  // remaining entities are deleted and their deferred deletion is run, and only then do the
  // managers, the stream query, the groups, the scheduler and the event system go.
  void TearDown() override {
    witnesses_.clear();
    sim_->DeleteAllEntities();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    vars_.reset();
    data_.reset();
    sim_.reset();
    SimManager::SetStreamQuery(nullptr);
    Group::DeRegisterDefaultGroups();
    groups_.reset();
    scheduler_.reset();
    EventScheduler::SetSimClock(nullptr);
    PXD::MainLoop::Logic::Close();
    enginetest::ShutDownEngine();
    enginetest::RemoveTestDevice();
  }
  // Registers a class under the SDBM hash of its name, with its factory and its size. The name has
  // to be spelled as in the packets, or the loader would not find a class for them.
  template <typename T>
  static void Register(const char* name) {
    PXD::CClassFactory::RegisterClass(TULM::Common::HashString_SDBM(name), name, &T::MakeNew, sizeof(T));
  }
  // The level's logic group.
  static W::StreamBytes Group() {
    // The chain is tied together by message names alone: each object's output repeats as the next
    // one's input. Renaming one end breaks the chain without any load error, and shows up as a
    // missing entry in the log.
    W::SimGroupDesc g;
    g.guid = kGroup;
    W::TriggerDesc volume;
    volume.id = Id(1);
    volume.scale[0] = volume.scale[1] = volume.scale[2] = 4.0f;
    volume.target = "iMsgLevelEnter";
    // One touch uses the trigger up. Together with the persistent option this leaves a gone
    // marker, which keeps it from spawning on a reload.
    volume.count = 1;
    volume.options = TriggerBase::kOptionActive | TriggerBase::kOptionPersistent;
    g.packets.push_back(W::TriggerPacket(volume));
    // Supplies the gate's second input at post-spawn with no delay, so that afterwards the
    // volume's touch is all the gate still waits for. Its options are 0, so it leaves no gone
    // marker and spawns again on each load.
    g.packets.push_back(W::TriggerAutoPacket({Id(2), "iMsgLevelArmed", 0.0f, 0}));
    W::GateDesc gate;
    gate.id = Id(3);
    gate.inputs = {"iMsgLevelEnter", "iMsgLevelArmed", "", ""};
    gate.output = "iMsgLevelGate";
    g.packets.push_back(W::AndEventGatePacket(gate));
    W::MultiManagerDesc manager;
    manager.id = Id(4);
    manager.input = "iMsgLevelGate";
    // Two responses are enough to follow the count through one answer, an unload, a reload and the
    // last answer. One response sends both outputs, the first after 0.5 s and the second after 1
    // s.
    manager.responses = 2;
    manager.flags = MultiManager::kFlagPersistent;
    manager.outputs = {{"iMsgLevelAddGold", 0.5f}, {"iMsgLevelBell", 1.0f}};
    g.packets.push_back(W::MultiManagerPacket(manager));
    // Operation 0 adds its operand, so each gold message raises Gold by 5, which is just the
    // watcher's threshold.
    g.packets.push_back(W::VariableOperatorPacket({Id(5), "iMsgLevelAddGold", "Gold", 0, 5}));
    W::VariableWatcherDesc watcher;
    watcher.id = Id(6);
    watcher.target = "iMsgLevelRich";
    watcher.variable = "Gold";
    watcher.condition = 6;  // at least
    watcher.threshold = 5;
    watcher.options = 1;  // armed at post-spawn
    g.packets.push_back(W::VariableWatcherPacket(watcher));
    W::MessageRelayDesc relay;
    relay.id = Id(7);
    relay.input = "iMsgLevelRich";
    relay.output = "iMsgLevelReward";
    relay.group = "GroupLevelReward";
    g.packets.push_back(W::MessageRelayPacket(relay));
    return W::BuildSimGroup(g);
  }
  // Runs a whole load: queue the group, work through the time slices, post-spawn, then the
  // deferred deletions. Post-spawn has to wait until all objects exist, since the automatic
  // trigger fires there and the gate must already be linked to hear it. The final deletion pass
  // removes that trigger.
  void Load() {
    image_ = Group();
    ASSERT_TRUE(sim_->LoadSimGroup(image_.data(), static_cast<std::uint32_t>(image_.size()), kStream, false));
    // Slices are processed until none is pending. The limit of 100 turns a load that does not
    // finish into failed expectations instead of a hang.
    for (int i = 0; i < 100 && sim_->ProcessTimeSlice(0xFFFFFFFF) != 0; ++i) {
    }
    sim_->PostSpawnInitEntsInStream(kStream, false);
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  }
  // The unload is scheduled and carried out by the time slices as well. The deletion pass
  // afterwards destroys the objects, so that Find returns null and their stored state is in place
  // before the next Load.
  void Unload() {
    sim_->ScheduleSimGroupUnload(guid32_t(kGroup));
    for (int i = 0; i < 100 && sim_->ProcessTimeSlice(0xFFFFFFFF) != 0; ++i) {
    }
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  }
  // Creates a witness that listens for the reward, and puts it into the relay's group if asked.
  // The number of earlier witnesses becomes the last word of its guid, which keeps the guids
  // apart.
  Witness* NewWitness(const char* name, bool rewarded) {
    const auto image =
        W::ChunkedPacketWriter("Entity").InstanceId(guid128_t(0xE, 0xE, 0xE, static_cast<std::uint32_t>(witnesses_.size()))).Finish();
    // The image is stored before it is bound. When witnessImages_ grows, the inner vectors are
    // moved without their bytes changing address, so the pointers handed to Bind earlier still
    // point at them.
    witnessImages_.push_back(image);
    witnessPackets_.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(witnessPackets_.back()->Bind(witnessImages_.back().data(), witnessImages_.back().size()));
    witnesses_.push_back(std::make_unique<Witness>(*witnessPackets_.back(), &log_, name));
    Witness* w = witnesses_.back().get();
    if (rewarded) groups_->AddToGroupByName(*w, "GroupLevelReward");
    w->Listen("iMsgLevelReward");
    return w;
  }
  // One frame: running ticks advance the simulation clock, paused ones do not.
  void Frame(bool running, std::uint32_t ms = 100) {
    // The clocks are moved before the tick goes out, so a send that falls due at the new time is
    // delivered in the same frame. A paused frame leaves both clocks where they are.
    if (running) {
      gNow += ms;
      TULM::Time::g_simTimeElapsedMSec = gNow;
      PXD::SendMsg(PXD::iMsgRunningTick);
    } else {
      PXD::SendMsg(PXD::iMsgPausedTick);
    }
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  }
  // The cast is unchecked: T has to be the class of packet n in Group(), or Base when the test
  // just asks whether the object exists. A missing object gives null.
  template <typename T>
  T* Find(std::uint32_t n) {
    return static_cast<T*>(sim_->FindBase(Id(n)));
  }

  ZwMemoryFunctions memory_{};
  int display_ = 0;
  std::unique_ptr<EventScheduler> scheduler_;
  std::unique_ptr<GroupManager> groups_;
  std::unique_ptr<SimManager> sim_;
  std::unique_ptr<EntityDataManager> data_;
  std::unique_ptr<VariableManager> vars_;
  W::StreamBytes image_;
  std::vector<std::uint8_t> witnessImage_;
  PXD::CAttributePacket witnessPacket_;
  std::vector<std::vector<std::uint8_t>> witnessImages_;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> witnessPackets_;
  std::vector<std::unique_ptr<Witness>> witnesses_;
  std::vector<std::string> log_;
};

TEST_F(PlacedLogicStreamTest, FiresInOrderOnRunningTicksAndKeepsItsStateThroughASavePoint) {
  // Loaded before the group, since a watcher whose variable does not exist deletes itself. The
  // persistent flag is what gets Gold into the saved block later on.
  const auto dictionary = W::VariableDictionaryWriter().Add("Gold", VariableManager::kFlagPersistent, 0).Finish();
  ASSERT_TRUE(vars_->LoadDictionary(dictionary.data(), static_cast<std::uint32_t>(dictionary.size())));
  Witness* a = NewWitness("a", true);
  NewWitness("b", true);
  // The outsider listens for the reward like the others but is not in the group. A relay that
  // broadcast instead of addressing its group would therefore show up in the log.
  Witness* outsider = NewWitness("outsider", false);
  outsider->Listen("iMsgLevelBell");
  outsider->Listen("iMsgLevelGate");
  Load();
  ASSERT_NE(nullptr, Find<TriggerBase>(1));
  EXPECT_EQ(nullptr, Find<Base>(2)) << "the automatic trigger fired at post-spawn and is gone";
  const int gold = vars_->FindVariable(static_cast<std::int32_t>(TULM::Common::HashString_SDBM("Gold")));
  ASSERT_NE(nullptr, Find<VariableWatcher>(6));
  EXPECT_EQ(1, vars_->CountWatchers(gold)) << "armed at post-spawn";

  // Someone walks into the volume: the gate has both inputs and fires at once.
  Find<TriggerBase>(1)->Touch(a, 0, nullptr);
  // The message arrives inside the Touch call itself, as the automatic trigger already supplied
  // the other input during Load. The manager has its input by now too, but both of its outputs are
  // delayed.
  EXPECT_EQ((std::vector<std::string>{"outsider:iMsgLevelGate"}), log_);
  // A used-up trigger is queued for deletion, not destroyed inside its own touch, so it can be
  // looked up until this pass has run.
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  EXPECT_EQ(nullptr, Find<TriggerBase>(1)) << "a count of 1 is used up";
  EXPECT_FALSE(data_->ShouldSpawn(true, Id(1)));

  // Paused: the delayed outputs wait.
  for (int i = 0; i < 20; ++i) Frame(false);
  EXPECT_EQ(1u, log_.size());
  EXPECT_EQ(0, vars_->GetVariableValue(gold));
  // Running: at 0.5 s the gold arrives, the watcher sees it and the relay
  // rewards the group's members (not the outsider); at 1 s the bell.
  for (int i = 0; i < 4; ++i) Frame(true);
  // Four frames make 400 ms, short of the 500 ms delay. The fifth frame reaches it exactly, and
  // add, watcher and relay then all run within that one tick.
  EXPECT_EQ(1u, log_.size());
  Frame(true);
  EXPECT_EQ(5, vars_->GetVariableValue(gold));
  EXPECT_EQ((std::vector<std::string>{"outsider:iMsgLevelGate", "a:iMsgLevelReward", "b:iMsgLevelReward"}), log_);
  for (int i = 0; i < 5; ++i) Frame(true);
  EXPECT_EQ("outsider:iMsgLevelBell", log_.back());
  EXPECT_EQ(4u, log_.size());
  // The count goes down per input answered, not per output sent: two outputs have gone out and one
  // of the two responses is left.
  EXPECT_EQ(1, Find<MultiManager>(4)->GetResponses());

  // A save point: objects store their state, then the entity data and the
  // persistent variables are written out.
  PXD::SendMsg(EntityDataManager::iMsgStoreEntity);
  // The size is asked for after the store message, because the objects add their state to the
  // entity data while handling it. Gold stands at 5 here, which is the value the last part expects
  // back.
  std::vector<std::uint8_t> saved(data_->PersistableGetSize(EntityDataManager::kPersistableKey));
  data_->PersistableStore(EntityDataManager::kPersistableKey, saved.data(), static_cast<std::uint32_t>(saved.size()));
  std::vector<std::uint8_t> savedVars(vars_->PersistableGetSize(VariableManager::kPersistableKey));
  vars_->PersistableStore(VariableManager::kPersistableKey, savedVars.data(),
                          static_cast<std::uint32_t>(savedVars.size()));

  // The group unloads and loads again in the same game: the used-up trigger
  // is not spawned, the manager keeps its one response left, and the
  // watcher, armed again at post-spawn on a value already reached, rewards
  // at once.
  Unload();
  EXPECT_EQ(nullptr, Find<MultiManager>(4));
  log_.clear();
  Load();
  EXPECT_EQ(nullptr, Find<TriggerBase>(1));
  ASSERT_NE(nullptr, Find<MultiManager>(4));
  EXPECT_EQ(1, Find<MultiManager>(4)->GetResponses());
  // Gold is still 5 from before the unload, so the watcher's check at arming succeeds during
  // Load's post-spawn and the rewards are in the log before a single frame has run.
  EXPECT_EQ((std::vector<std::string>{"a:iMsgLevelReward", "b:iMsgLevelReward"}), log_);
  // Its last answer: the manager deletes itself and is gone for good.
  PXD::CEventId gateOutput;
  // The gate's output is sent by hand under a local id, because the gate can't fire again: the
  // trigger behind its first input is gone.
  PXD::CEventHandler::RegisterMsg(gateOutput, "iMsgLevelGate");
  PXD::SendMsg(gateOutput);
  PXD::CEventHandler::UnRegisterMsg(gateOutput);
  // Ten frames cover the full second of delay. Gold rises from 5 to 10, which shows that the
  // delayed sends still go out after the manager has used up its count and deleted itself.
  for (int i = 0; i < 10; ++i) Frame(true);
  EXPECT_EQ(10, vars_->GetVariableValue(gold));
  EXPECT_EQ(nullptr, Find<MultiManager>(4));
  EXPECT_FALSE(data_->ShouldSpawn(true, Id(4)));

  // The saved game restored into a new game: the trigger's gone marker was
  // saved, the manager's count was not (it is kept for the session only),
  // and the gold comes back.
  Unload();
  // Gold is cleared from 10, so the 5 checked below can come from nowhere but the restored block.
  vars_->SetVariableValue(gold, 0);
  // The old manager is destroyed first. Assigning straight away would construct the new one while
  // the old one still existed.
  data_.reset();
  data_ = std::make_unique<EntityDataManager>(64, TULM::Common::DefaultIAllocator::GetSingletonPtr(), 0, 1);
  PXD::CEventId done;
  EXPECT_TRUE(data_->PersistableRestore(EntityDataManager::kPersistableKey, saved.data(),
                                        static_cast<std::uint32_t>(saved.size()), done));
  EXPECT_TRUE(vars_->PersistableRestore(VariableManager::kPersistableKey, savedVars.data(),
                                        static_cast<std::uint32_t>(savedVars.size()), done));
  EXPECT_EQ(5, vars_->GetVariableValue(gold));
  Load();
  EXPECT_EQ(nullptr, Find<TriggerBase>(1));
  ASSERT_NE(nullptr, Find<MultiManager>(4));
  // The packet's own count applies again, since the session's stored count of 1 went away with the
  // old entity data manager.
  EXPECT_EQ(2, Find<MultiManager>(4)->GetResponses());
}

}  // namespace
