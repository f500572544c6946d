// Placed logic from writer-made packets: and- and or-gates, relays, the
// multi manager with its response count and gone marker, the variable
// manager's watcher lists, dictionaries and saved values, and the variable
// behaviours.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "foundation/endian.h"
#include "foundation/hash.h"
#include "engine/core/random.h"
#include "framework/core/entity_data_manager.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/event_gate.h"
#include "framework/modules/logic/message_relay.h"
#include "framework/modules/logic/multi_manager.h"
#include "framework/modules/logic/trigger.h"
#include "framework/modules/logic/variable_logic.h"
#include "framework/modules/logic/variable_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "physkit/collector.h"
#include "physkit/phantom.h"
#include "physkit/world.h"
#include "writers/attribute_packet_writer.h"
#include "writers/placed_logic_writer.h"
#include "writers/variable_dictionary_writer.h"

#include "../../../engine/core/engine_fixture.h"

namespace {

using namespace TULM::Framework;
using namespace TULM::Framework::Modules;
using quillmoor::writers::ChunkedPacketWriter;

// The scheduler's clock in milliseconds. Tick and At move it together with g_simTimeElapsedMSec; a
// test that sets just the latter leaves the scheduler's time standing still.
std::uint32_t gNow = 0;
std::uint32_t Clock() { return gNow; }

// Counts the messages it listens to, with the object each payload names.
class Listener : public PXD::CEventHandler {
 public:
  explicit Listener(std::vector<std::string>* log) : m_log(log) {}
  // Each id is unlinked and unregistered until its counts reach zero, and freed after that.
  // Freeing it earlier would leave the event system linked to memory that is gone.
  ~Listener() override {
    for (auto& l : m_links) {
      while (IsLinked(*l.id)) UnLinkMsg(*l.id);
      while (l.id->m_registered_count > 0) UnRegisterMsg(*l.id);
      delete l.id;
    }
  }
  // The id is allocated on its own so that its address survives the growth of m_links. The
  // listener owns it from here until its destructor.
  void Listen(const std::string& name) {
    auto* id = new PXD::CEventId();
    RegisterMsg(*id, name.c_str());
    LinkMsg(*id);
    m_links.push_back({id, name});
  }
  // Records every listened message in order of arrival. The payload is read as a BasePtrMsgData
  // without a check, so listen here just for messages that carry such a payload or none.
  void HandleEvents(PXD::CMsg& msg) override {
    for (auto& l : m_links) {
      if (!msg.IsMsg(*l.id)) continue;
      m_log->push_back(l.name);
      // Kept for comparing addresses. The payload may be the sender's local variable or a
      // scheduler's copy, so it must not be read once the send is over; the object it names is
      // therefore fetched right here.
      lastPayload = msg.pData;
      lastNamed = msg.pData != nullptr ? static_cast<BasePtrMsgData*>(msg.pData)->GetBase() : nullptr;
    }
  }
  void* lastPayload = nullptr;
  Base* lastNamed = nullptr;

 private:
  // The raw pointer owns the id. Records may be copied around by the vector, and the delete
  // happens once, in the listener's destructor.
  struct LinkRec {
    PXD::CEventId* id;
    std::string name;
  };
  std::vector<std::string>* m_log;
  std::vector<LinkRec> m_links;
};

// A message id registered for the test.
struct Msg {
  // Registers the name for the lifetime of the test's variable, which gives Send a valid id
  // whether or not an object uses the same name yet.
  explicit Msg(const std::string& n) : name(n) { PXD::CEventHandler::RegisterMsg(id, name.c_str()); }
  ~Msg() {
    while (id.m_registered_count > 0) PXD::CEventHandler::UnRegisterMsg(id);
  }
  // The pointer is passed through as it is, so a receiver called within the send sees the very
  // address the test holds.
  void Send(void* data = nullptr) { PXD::SendMsg(id, data); }
  std::string name;
  PXD::CEventId id;
};

// Objects are made straight from packets, with no group or stream behind them. The fixture owns
// them, so an object that deletes itself turns inactive but stays readable until objects_ lets go
// of it. Many expectations below rely on that.
class PlacedLogicTest : public ::testing::Test {
 protected:
  // The event pools and the logic messages come first because everything after them registers or
  // links messages. Both clocks go back to 0, as they are globals that an earlier test has moved.
  void SetUp() override {
    PXD::CEventHandler::Open(2048, 512);
    PXD::MainLoop::Logic::Open();
    EventScheduler::SetSimClock(&Clock);
    gNow = 0;
    TULM::Time::g_simTimeElapsedMSec = 0;
    scheduler_ = std::make_unique<EventScheduler>(256, 1);
    // Placed objects take their instance ids from the simulation manager's records.
    sim_ = std::make_unique<SimManager>(64, 64, TULM::Common::DefaultIAllocator::GetSingletonPtr(), 2000, 4000);
    listener_ = std::make_unique<Listener>(&log_);
  }
  // The objects go first, while the event system, the simulation manager and the scheduler they
  // were made with still exist. The clock is taken away after the scheduler that reads it.
  void TearDown() override {
    objects_.clear();
    RunDeletions();
    listener_.reset();
    sim_.reset();
    scheduler_.reset();
    EventScheduler::SetSimClock(nullptr);
    PXD::MainLoop::Logic::Close();
  }
  // Creates an object of the class from the packet through its factory.
  template <typename T>
  T* Make(const std::vector<std::uint8_t>& image) {
    // Packet and image are kept until the fixture is destroyed, longer than the objects made from
    // them. The packet has its own allocation and the image's bytes don't move when images_ grows,
    // so earlier bindings stay good.
    packets_.push_back(std::make_unique<PXD::CAttributePacket>());
    images_.push_back(image);
    EXPECT_TRUE(packets_.back()->Bind(images_.back().data(), images_.back().size()));
    // The static cast relies on MakeNew of T creating a T. Ownership passes to objects_ below, and
    // the returned pointer is good until that list is cleared or RunDeletions drops the object.
    T* object = static_cast<T*>(T::MakeNew(*packets_.back()));
    object->HandleAttributes(*packets_.back());  // as the class factory does
    objects_.emplace_back(object);
    return object;
  }
  // Advances the simulation clock and sends the running tick.
  void Tick(std::uint32_t ms) {
    // Time moves before the tick, so that a send due exactly at the new time goes out in it: a
    // delay of 0.5 s is delivered by Tick(400) followed by Tick(100).
    gNow += ms;
    TULM::Time::g_simTimeElapsedMSec = gNow;
    PXD::SendMsg(PXD::iMsgRunningTick);
  }
  // Deferred deletions: destroys the queue as the logic toolkit does, and
  // forgets the owned pointers of the objects it destroyed.
  void RunDeletions() {
    // Resets the entries without erasing them, so null pointers remain in the list and loops over
    // it have to allow for them.
    for (auto& o : objects_)
      if (o != nullptr && !o->IsActive()) o.reset();
  }
  bool Deleted(const Base* b) const {
    for (const auto& o : objects_)
      if (o.get() == b) return !b->IsActive();
    return true;
  }
  // Puts the running test's name into the message name. U("in") in RelayQueryInterface would give
  // iMsgLogic_RelayQueryInterface_in, so tests that share short names don't hear each other's
  // messages.
  std::string U(const char* base) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("iMsgLogic_") + info->name() + "_" + base;
  }

  std::unique_ptr<EventScheduler> scheduler_;
  std::unique_ptr<SimManager> sim_;
  std::unique_ptr<Listener> listener_;
  std::vector<std::string> log_;
  std::vector<std::vector<std::uint8_t>> images_;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets_;
  std::vector<std::unique_ptr<Base>> objects_;
};

// ---- gates ----

TEST_F(PlacedLogicTest, AndGateFiresOnceAllConfiguredInputsArrived) {
  // Commands 0 to 3 name the inputs, 4 the output and 6 the reset. Inputs 0 and 2 are set here,
  // which gives the mask 0x1 + 0x4 = 0x5.
  Msg in1(U("in1")), in3(U("in3")), reset(U("reset"));
  auto* gate = Make<AndEventGate>(ChunkedPacketWriter("AndEventGate")
                                      .Section("AndEventGate")
                                      .Text(0, in1.name)
                                      .Text(2, in3.name)
                                      .Text(4, U("out"))
                                      .Text(6, reset.name)
                                      .Finish());
  listener_->Listen(U("out"));
  EXPECT_EQ(0x5u, gate->GetInputNeededToFire());
  // Sending the same input twice sets the same bit twice, so the gate still lacks 0x1. It counts
  // which inputs arrived, not how many messages.
  in3.Send();
  in3.Send();
  EXPECT_TRUE(log_.empty());
  in1.Send();
  ASSERT_EQ(1u, log_.size());
  EXPECT_EQ(gate, listener_->lastNamed);
  // Firing clears the collected bits. Without that, the next single input would complete the mask
  // again at once.
  EXPECT_EQ(0u, gate->GetInputEventsTriggered());
  // A reset between the inputs prevents the firing.
  in3.Send();
  // The reset drops the 0x4 just collected, so in1 alone leaves the gate at 0x1 of 0x5.
  reset.Send();
  in1.Send();
  EXPECT_EQ(1u, log_.size());
}

TEST_F(PlacedLogicTest, AndGateEdgeConfigurations) {
  // Three gates share these two messages. Each one has its own output name or none, so the log
  // shows which of them fired.
  Msg same(U("same")), reset(U("reset"));
  // No inputs: any message it handles (its reset) fires it.
  Make<AndEventGate>(
      ChunkedPacketWriter("AndEventGate").Section("AndEventGate").Text(4, U("none")).Text(6, reset.name).Finish());
  // The same name on inputs 1 and 2: only bit 0x1 is ever set.
  auto* twice = Make<AndEventGate>(ChunkedPacketWriter("AndEventGate")
                                       .Section("AndEventGate")
                                       .Text(0, same.name)
                                       .Text(1, same.name)
                                       .Text(4, U("twice"))
                                       .Finish());
  // An empty name clears the input's bit.
  auto* cleared = Make<AndEventGate>(ChunkedPacketWriter("AndEventGate")
                                         .Section("AndEventGate")
                                         .Text(0, same.name)
                                         .Text(0, "")
                                         .Finish());
  listener_->Listen(U("none"));
  listener_->Listen(U("twice"));
  // This gate needs nothing and has nothing, so the comparison of the two masks already holds
  // whenever it handles a message.
  reset.Send();
  EXPECT_EQ((std::vector<std::string>{U("none")}), log_);
  // Both names resolve to the same event, and the search stops at input 1. The gate needs 0x3,
  // stays at 0x1 and can't fire however often the message comes.
  for (int i = 0; i < 3; ++i) same.Send();
  EXPECT_EQ(1u, log_.size());
  EXPECT_EQ(0x3u, twice->GetInputNeededToFire());
  EXPECT_EQ(0x1u, twice->GetInputEventsTriggered());
  // The second, empty text for command 0 undoes the first. If the bit stayed set, the gate would
  // wait for an input that has no message.
  EXPECT_EQ(0u, cleared->GetInputNeededToFire());
  // The lookup takes the mask of a single input, so the combined mask 0x3 finds none.
  EXPECT_EQ(nullptr, twice->GetInputEvent(0x3));
  EXPECT_EQ(twice->GetInputEvent(0x1)->pEventId, twice->GetInputEvent(0x2)->pEventId);
}

TEST_F(PlacedLogicTest, DelayedGateOutputWaitsForRunningTicks) {
  Msg in(U("in"));
  Make<AndEventGate>(ChunkedPacketWriter("AndEventGate")
                         .Section("AndEventGate")
                         .Text(0, in.name)
                         .Text(4, U("out"))
                         .Float(5, 0.5f)
                         .Finish());
  listener_->Listen(U("out"));
  in.Send();
  EXPECT_TRUE(log_.empty());
  // The delay is 500 ms: 400 ms is too early, the paused tick delivers nothing, and another 100 ms
  // reaches it exactly.
  Tick(400);
  EXPECT_TRUE(log_.empty());
  PXD::SendMsg(PXD::iMsgPausedTick);
  EXPECT_TRUE(log_.empty());
  Tick(100);
  EXPECT_EQ(1u, log_.size());
}

TEST_F(PlacedLogicTest, OrGateIgnoresInputsForItsTimeAndResetReenables) {
  Msg in(U("in")), other(U("other")), reset(U("reset"));
  // The or-gate takes its inputs, output and reset from the and-gate's section, and the time it
  // ignores inputs from command 0 of its own section.
  auto* gate = Make<OrEventGate>(ChunkedPacketWriter("OrEventGate")
                                     .Section("AndEventGate")
                                     .Text(1, in.name)
                                     .Text(4, U("out"))
                                     .Text(6, reset.name)
                                     .Section("OrEventGate")
                                     .Float(0, 2.5f)
                                     .Finish());
  listener_->Listen(U("out"));
  EXPECT_FLOAT_EQ(2.5f, gate->GetTimeIgnoreInput());
  struct Step {
    std::uint32_t now;
    Msg* msg;
    std::size_t fired;
  };
  // Firing at 10000 closes the gate for 2500 ms: 12499 is refused and 12500 accepted, so the end
  // of the time is inclusive. At 12600 a message comes that is no input of the gate. The reset at
  // 12800 cuts the second wait short, and the firing at 12900 sets the next time to 15400.
  const Step steps[] = {{10000, &in, 1},    {10001, &in, 1}, {12499, &in, 1}, {12500, &in, 2},
                        {12600, &other, 2}, {12700, &in, 2}, {12800, &reset, 2}, {12900, &in, 3}};
  for (const Step& s : steps) {
    // The gate measures its time on g_simTimeElapsedMSec; the scheduler's clock stays at 0, as no
    // delayed output is involved.
    TULM::Time::g_simTimeElapsedMSec = s.now;
    s.msg->Send();
    EXPECT_EQ(s.fired, log_.size()) << s.now;
  }
  EXPECT_EQ(15400u, gate->GetReactivateTime());
}

// ---- relays ----

TEST_F(PlacedLogicTest, RelayRepliesToSenderNamedInPayload) {
  // With the reply flag, the relay takes the object named in the incoming payload as its target
  // and sends its output to that object alone.
  Msg in(U("in"));
  auto* relay = Make<MessageRelay>(ChunkedPacketWriter("MessageRelay")
                                       .Section("MessageRelayBase")
                                       .Word(0, 0x02000000)
                                       .Section("MessageRelay")
                                       .Text(0, in.name)
                                       .Text(1, U("out"))
                                       .Finish());
  EXPECT_EQ(MessageRelayBase::kFlagReplyToSender, relay->GetFlags());
  // The sender is a gate whose output is the relay's output name: it
  // receives that message when addressed alone.
  Msg dummy(U("dummy"));
  // The second input is there to keep the gate from firing. With "out" as its one input it would
  // fire and clear its bits at once; this way the received message stays visible as 0x1 of the
  // needed 0x3.
  auto* sender = Make<AndEventGate>(ChunkedPacketWriter("AndEventGate")
                                        .Section("AndEventGate")
                                        .Text(0, U("out"))
                                        .Text(1, dummy.name)
                                        .Text(4, U("senderGotIt"))
                                        .Finish());
  listener_->Listen(U("senderGotIt"));
  listener_->Listen(U("out"));
  BasePtrMsgData payload(sender);
  in.Send(&payload);
  EXPECT_EQ(sender, relay->GetOverrideTarget());
  // Only the sender got "out" (the listener, linked to it, did not).
  EXPECT_EQ(0x1u, sender->GetInputEventsTriggered());
  // The listener is linked to "out" as well, so an empty log proves that the relay addressed one
  // object and did not broadcast.
  EXPECT_TRUE(log_.empty());
  // A payload naming nothing keeps the override.
  BasePtrMsgData empty(nullptr);
  // An empty payload must not wipe the remembered sender. The relay goes on using the last object
  // that was named.
  in.Send(&empty);
  EXPECT_EQ(sender, relay->GetOverrideTarget());
}

TEST_F(PlacedLogicTest, RelayBroadcastsAndSendsNothingToMissingTarget) {
  Msg in(U("in"));
  Make<MessageRelay>(ChunkedPacketWriter("MessageRelay")
                         .Section("MessageRelay")
                         .Text(0, in.name)
                         .Text(1, U("out"))
                         .Finish());
  // The same input and output as the first relay, but with a target guid that belongs to no
  // object. A relay that fell back to a broadcast would bring the log to two entries.
  auto* targeted = Make<MessageRelay>(ChunkedPacketWriter("MessageRelay")
                                          .Section("MessageRelay")
                                          .Text(0, in.name)
                                          .Text(1, U("out"))
                                          .Guid(3, guid128_t{1, 2, 3, 4})
                                          .Finish());
  EXPECT_EQ((guid128_t{1, 2, 3, 4}), targeted->GetTargetGUID());
  listener_->Listen(U("out"));
  in.Send();
  // The broadcast relay reaches the listener; the targeted one finds no object.
  EXPECT_EQ(1u, log_.size());
  // The message was sent without a payload, and the relay hands that on instead of making up one
  // of its own.
  EXPECT_EQ(nullptr, listener_->lastPayload);
}

TEST_F(PlacedLogicTest, RelayQueryInterface) {
  auto* relay = Make<MessageRelay>(ChunkedPacketWriter("MessageRelay").Section("MessageRelay").Finish());
  void* out = nullptr;
  // The relay answers to its own class id and to its base relay's. A refused id also sets the out
  // pointer to null, so the result of the earlier call can't be mistaken for an answer.
  EXPECT_TRUE(relay->QueryInterface(MessageRelay::kClassId, out));
  EXPECT_EQ(relay, out);
  EXPECT_TRUE(relay->QueryInterface(MessageRelayBase::kClassId, out));
  EXPECT_FALSE(relay->QueryInterface(Base::kClassId, out));
  EXPECT_EQ(nullptr, out);
}

// ---- multi manager ----

TEST_F(PlacedLogicTest, SequentialMultiManagerAnswersItsCountThenDeletesItself) {
  Msg in(U("in"));
  // Command 1 is the number of responses and 2 the flags. The outputs take pairs from 3 on, the
  // name first and then the delay, so the names are at 3, 5, 7 and 9.
  auto* mm = Make<MultiManager>(ChunkedPacketWriter("MultiManager")
                                    .Section("MultiManager")
                                    .Text(0, in.name)
                                    .Word(1, 4)
                                    .Word(2, MultiManager::kFlagSequential)
                                    .Text(3, U("o1"))
                                    .Text(5, "")
                                    .Text(7, U("o2"))
                                    .Text(9, U("o3"))
                                    .Finish());
  for (const char* o : {"o1", "o2", "o3"}) listener_->Listen(U(o));
  // The empty name at command 5 is not counted, and the sequence passes over it.
  EXPECT_EQ(3, mm->GetOutputCount());
  // In sequence each input sends one output. Four inputs give o1, o2, o3 and, after wrapping
  // round, o1 again, which uses up the count of 4.
  for (int i = 0; i < 4; ++i) in.Send();
  EXPECT_EQ((std::vector<std::string>{U("o1"), U("o2"), U("o3"), U("o1")}), log_);
  EXPECT_EQ(0, mm->GetResponses());
  EXPECT_FALSE(mm->IsActive());
  // The manager has deleted itself but is still owned by objects_. A further input must not reach
  // its outputs or take the count below 0.
  in.Send();
  EXPECT_EQ(4u, log_.size());
}

TEST_F(PlacedLogicTest, MultiManagerDelaysEachOutputAndPassesPayload) {
  Msg in(U("in"));
  // The delays are in seconds and sit one command after their names: none for command 3, 1 s at 6
  // and 2 s at 8. All three run from the same input, so they arrive at 0, 1000 and 2000 ms.
  Make<MultiManager>(ChunkedPacketWriter("MultiManager")
                         .Section("MultiManager")
                         .Text(0, in.name)
                         .Text(3, U("now"))
                         .Text(5, U("later"))
                         .Float(6, 1.0f)
                         .Text(7, U("latest"))
                         .Float(8, 2.0f)
                         .Finish());
  for (const char* o : {"now", "later", "latest"}) listener_->Listen(U(o));
  // Any object will do here; the gate has no inputs or output and merely gives the payload
  // something to name.
  auto* named = Make<AndEventGate>(ChunkedPacketWriter("AndEventGate").Section("AndEventGate").Finish());
  BasePtrMsgData payload(named);
  in.Send(&payload);
  EXPECT_EQ((std::vector<std::string>{U("now")}), log_);
  // An output without delay is sent within the input's own send and passes on the caller's
  // payload, address and all.
  EXPECT_EQ(&payload, listener_->lastPayload);
  Tick(1000);
  EXPECT_EQ(2u, log_.size());
  // The delayed send carries a copy naming the same object.
  EXPECT_NE(&payload, listener_->lastPayload);
  // The copy is needed because a caller's payload may be gone by the time a delayed message is
  // sent. What has to survive is the object it names.
  EXPECT_EQ(named, listener_->lastNamed);
  Tick(1000);
  EXPECT_EQ((std::vector<std::string>{U("now"), U("later"), U("latest")}), log_);
}

TEST_F(PlacedLogicTest, PersistentMultiManagerKeepsCountAndGoneMarker) {
  // The manager under test finds this store by itself; nothing hands it over. It is declared first
  // so that it exists before the objects that store into it.
  EntityDataManager data(16, TULM::Common::DefaultIAllocator::GetSingletonPtr(), 0, 1);
  Msg in(U("in"));
  const guid128_t id{7, 7, 7, 7};
  auto packet = ChunkedPacketWriter("MultiManager")
                    .InstanceId(id)
                    .Section("MultiManager")
                    .Text(0, in.name)
                    .Word(1, 2)
                    .Word(2, MultiManager::kFlagPersistent)
                    .Text(3, U("out"))
                    .Finish();
  listener_->Listen(U("out"));
  // The first of the two answers. Destroying the object afterwards is what writes the remaining
  // count of 1 into the entity data.
  auto* first = Make<MultiManager>(packet);
  in.Send();
  objects_.clear();  // unloaded: its count is stored
  const EntityDataManager::Chunk* count = data.Get(id, MultiManager::kCountSubID);
  ASSERT_NE(nullptr, count);
  // The count is stored as four big-endian bytes, so it is read back in that order and not as a
  // native integer.
  EXPECT_EQ(1u, KZ::Endian::big_get(count->GetBuffer(), 4));
  (void)first;
  // The same packet says 2 again, but the stored count for this guid takes precedence. Without it
  // each reload would refill the count.
  auto* again = Make<MultiManager>(packet);
  EXPECT_EQ(1, again->GetResponses());
  in.Send();
  EXPECT_EQ(2u, log_.size());
  EXPECT_FALSE(again->IsActive());
  objects_.clear();
  // Once the manager is gone for good, the marker replaces the count. The marker is persistable,
  // so it also goes into a saved game.
  EXPECT_EQ(nullptr, data.Get(id, MultiManager::kCountSubID));
  const EntityDataManager::Chunk* gone = data.Get(id, EntityDataManager::kGoneMarkerSubID);
  ASSERT_NE(nullptr, gone);
  EXPECT_TRUE(gone->IsPersistable());
  EXPECT_FALSE(data.ShouldSpawn(true, id));
}

// ---- compact packets ----

// Every command of a class's compact section is written: what a description
// leaves alone keeps the class's initial value.
TEST_F(PlacedLogicTest, CompactPacketsGiveEachClassItsSettings) {
  namespace W = quillmoor::writers;
  W::GateDesc gate;
  // Empty names are written out too and leave their bits clear, which gives 0x1 + 0x4 = 0x5 from
  // four entries.
  gate.inputs = {U("a"), "", U("c"), ""};
  gate.output = U("out");
  gate.delay = 0.25f;
  gate.ignoreTime = 2.5f;
  auto* andGate = Make<AndEventGate>(W::AndEventGatePacket(gate));
  EXPECT_EQ(0x5u, andGate->GetInputNeededToFire());
  EXPECT_FLOAT_EQ(0.25f, andGate->GetDelayTime());
  // The same description serves both gates, so the or-gate has to pick up the shared settings as
  // well as its own ignore time.
  auto* orGate = Make<OrEventGate>(W::OrEventGatePacket(gate));
  EXPECT_FLOAT_EQ(2.5f, orGate->GetTimeIgnoreInput());
  EXPECT_EQ(0x5u, orGate->GetInputNeededToFire());

  W::MultiManagerDesc manager;
  manager.input = U("in");
  // The middle output has a delay but no name and does not count, so two of the three are left.
  manager.outputs = {{U("x"), 0.0f}, {"", 1.0f}, {U("z"), 2.0f}};
  auto* mm = Make<MultiManager>(W::MultiManagerPacket(manager));
  EXPECT_EQ(-1, mm->GetResponses());
  EXPECT_EQ(2, mm->GetOutputCount());
  manager.responses = 3;
  manager.flags = MultiManager::kFlagSequential;
  auto* counted = Make<MultiManager>(W::MultiManagerPacket(manager));
  EXPECT_EQ(3, counted->GetResponses());
  EXPECT_EQ(MultiManager::kFlagSequential, counted->GetFlags());

  W::MessageRelayDesc relay;
  relay.flags = 0x03;
  relay.input = U("in");
  relay.target = guid128_t{1, 2, 3, 4};
  auto* r = Make<MessageRelay>(W::MessageRelayPacket(relay));
  EXPECT_EQ(0x03, r->GetFlags());
  EXPECT_EQ((guid128_t{1, 2, 3, 4}), r->GetTargetGUID());
  // The description names no group, and all bits set is how the relay holds that. A group id of 0
  // would be a different value.
  EXPECT_EQ(0xFFFFFFFFu, r->GetGroupID());

  W::TriggerRandomDesc random;
  random.input = U("in");
  random.outputs = {{1.0f, U("p"), 0.0f}, {3.0f, U("q"), 0.0f}};
  // The total is the sum of the weights, 1 + 3 = 4, worked out while the packet is read.
  EXPECT_FLOAT_EQ(4.0f, Make<TriggerRandom>(W::TriggerRandomPacket(random))->GetTotalWeight());
  auto* automatic = Make<TriggerAuto>(W::TriggerAutoPacket({guid128_t{TULM::Common::kClear}, U("t"), 1.5f, 1}));
  EXPECT_FLOAT_EQ(1.5f, automatic->GetDelay());
  EXPECT_EQ(1u, automatic->GetOptions());
}

// ---- variables ----

class VariablesTest : public PlacedLogicTest {
 protected:
  // Eight variables and sixteen watcher entries: few enough for a test to fill the variable table.
  // The base comes first, since the variables' users need its event system.
  void SetUp() override {
    PlacedLogicTest::SetUp();
    vars_ = std::make_unique<VariableManager>(TULM::Common::DefaultIAllocator::GetSingletonPtr(), 8, 16, 1);
  }
  // The objects go before the variable manager, because armed watchers take themselves off its
  // lists when they are destroyed. The base's own clearing would come too late for that.
  void TearDown() override {
    objects_.clear();
    vars_.reset();
    PlacedLogicTest::TearDown();
  }
  // Creates the variable or returns the existing one's index, since variables are known by the
  // hash of their name. In a full table it gives -1.
  int Var(const char* name) { return vars_->CreateVariable(static_cast<std::int32_t>(TULM::Common::HashString_SDBM(name))); }
  // Command 4 is the variable's hash, 5 the condition, 6 the threshold and 7 the options. The
  // activating name is a parameter because loops need a fresh one per case, while "deactivate" and
  // "fired" are shared within a test.
  std::vector<std::uint8_t> Watcher(const char* var, std::uint32_t condition, std::int32_t threshold,
                                    const std::string& activate, std::uint32_t options = 0) {
    return ChunkedPacketWriter("VariableWatcher")
        .Section("VariableWatcher")
        .Text(0, activate)
        .Text(1, U("deactivate"))
        .Text(2, U("fired"))
        .Word(4, TULM::Common::HashString_SDBM(var))
        .Word(5, condition)
        .Word(6, static_cast<std::uint32_t>(threshold))
        .Word(7, options)
        .Finish();
  }
  std::unique_ptr<VariableManager> vars_;
};

TEST_F(VariablesTest, CreateFindAndFullTable) {
  // A hash of 0 is refused, so it can't take up a place in the table.
  EXPECT_EQ(-1, vars_->CreateVariable(0));
  const int a = Var("A");
  EXPECT_EQ(0, a);
  EXPECT_EQ(a, Var("A"));
  EXPECT_EQ(a, vars_->FindVariable(static_cast<std::int32_t>(TULM::Common::HashString_SDBM("A"))));
  // Index 0 is taken by "A", so seven more fill the table up to index 7. The next creation returns
  // -1 and leaves no trace that FindVariable could hit.
  for (int i = 1; i < 8; ++i) EXPECT_EQ(i, vars_->CreateVariable(1000 + i));
  EXPECT_EQ(-1, vars_->CreateVariable(5000));
  EXPECT_EQ(-1, vars_->FindVariable(5000));
  // Out-of-range indices are ignored.
  vars_->SetVariableValue(8, 3);
  vars_->SetVariableValue(-1, 3);
  // Clearing frees the names along with the values: afterwards 1001 is unknown, not merely zero.
  vars_->ClearAllVariables();
  EXPECT_EQ(0, vars_->GetUsedCount());
  EXPECT_EQ(-1, vars_->FindVariable(1001));
}

TEST_F(VariablesTest, WatcherFiresOnceOnConditionAndRearms) {
  Msg activate(U("activate"));
  const int v = Var("Counter");
  vars_->SetVariableValue(v, 1);
  auto* w = Make<VariableWatcher>(Watcher("Counter", VariableWatcher::kGreater, 2, activate.name));
  listener_->Listen(U("fired"));
  activate.Send();
  EXPECT_TRUE(w->IsArmed());
  // With "greater than 2" the value 2 does nothing and 3 fires. The watcher is off the list by
  // then, so 4 passes unnoticed and the log stays at one entry.
  for (int value : {2, 3, 4}) vars_->SetVariableValue(v, value);
  EXPECT_EQ(1u, log_.size());
  EXPECT_FALSE(w->IsArmed());
  EXPECT_EQ(0, vars_->CountWatchers(v));
  // Armed again while the value already exceeds the threshold: fires at once.
  activate.Send();
  EXPECT_EQ(2u, log_.size());
  EXPECT_FALSE(w->IsArmed());
}

TEST_F(VariablesTest, WatcherConditions) {
  struct Case {
    std::uint32_t condition;
    int value;
    bool fires;
  };
  // Threshold 5: 1 less, 2 equal, 4 greater, 3 at most, 6 at least, 5 not equal, 7 always.
  const Case cases[] = {{1, 4, true},  {1, 5, false}, {2, 5, true},  {2, 6, false}, {4, 6, true}, {4, 5, false},
                        {3, 5, true},  {3, 6, false}, {6, 5, true},  {6, 4, false}, {5, 4, true}, {5, 5, false},
                        {7, 5, true},  {0, 5, false}};
  // Numbers the activation names across both loops, so that each case activates its own watcher
  // and no other.
  int n = 0;
  listener_->Listen(U("fired"));
  const int v = Var("Cond");
  for (const Case& c : cases) {
    // The condition is a mask of 1 for less, 2 for equal and 4 for greater; "at most" is 1 + 2 =
    // 3. Case 7 accepts every value, so there is none to arm it on quietly, and it is left to the
    // second loop.
    Msg activate(U("act") + std::to_string(n++));
    // Through a change: armed on a value the condition rejects (4, 5 or 6:
    // the first whose bit - less, equal, greater - the condition lacks).
    if (c.condition == 7) continue;
    // Picks a value the mask rejects. Condition 1 lacks equal and starts at 5, condition 2 lacks
    // less and starts at 4, and condition 3 has both and starts at 6. Starting on an accepted
    // value would fire at arming and hide what the change does.
    const int start = (c.condition & 1) == 0 ? 4 : (c.condition & 2) == 0 ? 5 : 6;
    vars_->SetVariableValue(v, start);
    auto* w = Make<VariableWatcher>(Watcher("Cond", c.condition, 5, activate.name));
    log_.clear();
    activate.Send();
    EXPECT_TRUE(log_.empty()) << c.condition;
    EXPECT_TRUE(w->IsArmed());
    vars_->SetVariableValue(v, c.value);
    EXPECT_EQ(c.fires ? 1u : 0u, log_.size()) << "changed " << c.condition << " " << c.value;
    // A watcher that fired has left the list, and one that did not is still on it.
    EXPECT_EQ(c.fires ? 0 : 1, vars_->CountWatchers(v));
    // Destroying a watcher that is still armed has to take it off the list, or the variable would
    // later call an object that no longer exists.
    objects_.clear();
    EXPECT_EQ(0, vars_->CountWatchers(v));
  }
  for (const Case& c : cases) {
    // At arming: the immediate check sees the value already there.
    Msg activate(U("arm") + std::to_string(n++));
    // The value is set before the watcher exists, so no change happens while it is armed. A firing
    // can then come from nothing but the check at arming.
    vars_->SetVariableValue(v, c.value);
    auto* w = Make<VariableWatcher>(Watcher("Cond", c.condition, 5, activate.name));
    log_.clear();
    activate.Send();
    EXPECT_EQ(c.fires ? 1u : 0u, log_.size()) << "armed on " << c.condition << " " << c.value;
    EXPECT_EQ(c.fires ? 0 : 1, vars_->CountWatchers(v));
    objects_.clear();
    (void)w;
    EXPECT_EQ(0, vars_->CountWatchers(v));
  }
}

TEST_F(VariablesTest, WatcherDeactivationAndUnknownVariable) {
  Msg activate(U("activate")), deactivate(U("deactivate"));
  const int v = Var("D");
  auto* w = Make<VariableWatcher>(Watcher("D", VariableWatcher::kGreater, 0, activate.name));
  listener_->Listen(U("fired"));
  activate.Send();
  EXPECT_EQ(1, vars_->CountWatchers(v));
  // Deactivating removes the list entry as well as the armed state, so the following change from 0
  // to 5 reaches nobody.
  deactivate.Send();
  EXPECT_FALSE(w->IsArmed());
  EXPECT_EQ(0, vars_->CountWatchers(v));
  vars_->SetVariableValue(v, 5);
  EXPECT_TRUE(log_.empty());
  // A watcher does not create its variable. It looks the name up when activated and, finding none,
  // deletes itself.
  auto* lost = Make<VariableWatcher>(Watcher("NoSuchVariable", VariableWatcher::kGreater, 0, activate.name));
  activate.Send();  // the first watcher fires at once; the second deletes itself
  EXPECT_EQ(1u, log_.size());
  EXPECT_FALSE(lost->IsActive());
}

// A watcher that sets its own variable again from inside its update.
class Resetter : public IVariableWatcher {
 public:
  Resetter(VariableManager& vars, int& calls) : m_vars(vars), m_calls(calls) {}
  // Returning true tells the manager that this watcher is finished and can be dropped. Setting the
  // variable from here starts a second evaluation inside the first; it ends there, because the
  // value 2 does not set anything again.
  bool UpdateWatcher(int handle, int value) override {
    ++m_calls;
    if (value == 1) m_vars.SetVariableValue(handle, 2);
    return true;
  }
  VariableManager& m_vars;
  int& m_calls;
};

// A watcher that takes itself off its variable, then sets the variable again.
class SelfRemover : public IVariableWatcher {
 public:
  SelfRemover(VariableManager& vars, int& calls) : m_vars(vars), m_calls(calls) {}
  // Takes itself off before setting the variable, so the nested evaluation must pass it by. It
  // returns false, which leaves its removal resting on RemoveWatcher alone.
  bool UpdateWatcher(int handle, int value) override {
    ++m_calls;
    m_vars.RemoveWatcher(handle, this);
    if (value == 1) m_vars.SetVariableValue(handle, 2);
    return false;
  }
  VariableManager& m_vars;
  int& m_calls;
};

TEST_F(VariablesTest, NestedEvaluationSkipsRemovedAndSweepsAtOutermost) {
  const int v = Var("N");
  // The pool's free count before anything is added. Comparing against it at the end shows entries
  // that were marked but not handed back.
  const std::uint32_t freeBefore = vars_->GetFreeWatcherEntries();
  // Removed during the walk: only marked, so the nested evaluation (value 2)
  // passes it by; the entry goes back to the pool when the outer one ends.
  int removerCalls = 0, otherCalls = 0;
  SelfRemover remover(*vars_, removerCalls);
  Resetter other(*vars_, otherCalls);
  vars_->AddWatcher(v, &remover, false);
  vars_->AddWatcher(v, &remover, false);  // already listed
  EXPECT_EQ(1, vars_->CountWatchers(v));
  vars_->AddWatcher(v, &other, false);
  // The remover is called first with 1, marks itself and sets 2. The nested walk skips it and
  // calls the other watcher with 2, which finishes and is marked. Back in the outer walk nobody is
  // left to call, so both counts stand at 1.
  vars_->SetVariableValue(v, 1);
  EXPECT_EQ(1, removerCalls);
  // The second watcher is reached by the nested walk (value 2) and finishes
  // there; marked, the outer walk passes it by.
  EXPECT_EQ(1, otherCalls);
  EXPECT_EQ(2, vars_->GetVariableValue(v));
  // The marked entries are unlinked when the outermost evaluation ends, with the nesting depth
  // back at 0. Freeing them in the nested walk would pull the list from under the outer one.
  EXPECT_EQ(nullptr, vars_->GetEntry(v)->m_pWatcherEntry);
  EXPECT_EQ(0, vars_->GetEntry(v)->nEvaluate);
  EXPECT_EQ(freeBefore, vars_->GetFreeWatcherEntries());

  // A watcher that finishes (true) is marked only after its update returns:
  // a nested evaluation started inside the update still reaches it.
  int calls = 0;
  // On its own this watcher is called with 1 and, from inside that call, again with 2. That makes
  // two calls, although each of them returns true.
  Resetter r(*vars_, calls);
  vars_->AddWatcher(v, &r, false);
  vars_->SetVariableValue(v, 1);
  EXPECT_EQ(2, calls);
  EXPECT_EQ(nullptr, vars_->GetEntry(v)->m_pWatcherEntry);
  EXPECT_EQ(freeBefore, vars_->GetFreeWatcherEntries());
}

TEST_F(VariablesTest, ExhaustedWatcherPoolAddsNothing) {
  // Four variables but a single watcher entry. The pool is shared by all variables, so the first
  // watcher on one leaves nothing for another.
  VariableManager small(TULM::Common::DefaultIAllocator::GetSingletonPtr(), 4, 1, 1);
  const int a = small.CreateVariable(1);
  const int b = small.CreateVariable(2);
  int calls = 0;
  Resetter r1(small, calls), r2(small, calls);
  small.AddWatcher(a, &r1, false);
  small.AddWatcher(b, &r2, false);
  EXPECT_EQ(1, small.CountWatchers(a));
  // With the pool empty the request is dropped quietly: the list stays as it was and the caller
  // gets no watcher.
  EXPECT_EQ(0, small.CountWatchers(b));
}

TEST_F(VariablesTest, OperatorsChangeTheirVariable) {
  struct Case {
    std::int32_t op;
    std::int32_t operand;
    int before;
    int after;
  };
  // Operation 0 adds, 1 subtracts, 2 sets and 3 toggles between zero and one, so 0 becomes 1 and 5
  // becomes 0. An unknown operation such as 4 leaves the value alone.
  const Case cases[] = {{0, 1, 5, 6}, {1, 2, 5, 3}, {2, 9, 5, 9}, {3, 0, 0, 1}, {3, 0, 5, 0}, {4, 1, 5, 5}};
  int n = 0;
  for (const Case& c : cases) {
    Msg in(U("op") + std::to_string(n++));
    auto* op = Make<VariableOperator>(ChunkedPacketWriter("VariableOperator")
                                          .Section("VariableOperator")
                                          .Text(0, in.name)
                                          .Word(1, TULM::Common::HashString_SDBM("Op"))
                                          .Word(2, static_cast<std::uint32_t>(c.op))
                                          .Word(3, static_cast<std::uint32_t>(c.operand))
                                          .Finish());
    // The variable "Op" is not created by the test: the operator provides it and holds its index.
    // All cases work on that same variable, hence the reset to the starting value.
    vars_->SetVariableValue(op->GetVariableHandle(), c.before);
    in.Send();
    EXPECT_EQ(c.after, vars_->GetVariableValue(op->GetVariableHandle())) << c.op;
    objects_.clear();
  }
  // An operator without a variable deletes itself.
  auto* none = Make<VariableOperator>(ChunkedPacketWriter("VariableOperator").Section("VariableOperator").Finish());
  EXPECT_FALSE(none->IsActive());
}

TEST_F(VariablesTest, SwitchSendsMatchingCasesOrDefault) {
  Msg in(U("in"));
  const int v = Var("S");
  // Each output takes a case value and, one command later, its name: 5 and 6 for the first, 8 and
  // 9, then 11 and 12. Cases that are left out keep their initial value, as the first one keeps 1.
  Make<VariableSwitch>(ChunkedPacketWriter("VariableSwitch")
                           .Section("VariableSwitch")
                           .Text(0, in.name)
                           .Word(1, TULM::Common::HashString_SDBM("S"))
                           .Text(3, U("default"))
                           .Text(6, U("one"))           // case 1 (initial value)
                           .Word(8, 7)                  // case of output 1 = 7
                           .Text(9, U("seven"))
                           .Word(11, 7)                 // output 2 also 7
                           .Text(12, U("seven2"))
                           .Finish());
  for (const char* o : {"default", "one", "seven", "seven2"}) listener_->Listen(U(o));
  // All outputs whose case matches are sent in order, so 7 gives two messages. The default goes
  // out when none matched, as for 2, and not in addition to a match.
  const std::pair<int, std::vector<std::string>> cases[] = {
      {1, {U("one")}}, {7, {U("seven"), U("seven2")}}, {2, {U("default")}}};
  for (const auto& [value, expected] : cases) {
    log_.clear();
    vars_->SetVariableValue(v, value);
    in.Send();
    EXPECT_EQ(expected, log_) << value;
  }
}

TEST_F(VariablesTest, CombinerAllWaitsForEveryVariable) {
  Msg in(U("in"));
  const int a = Var("CA");
  const int b = Var("CB");
  vars_->SetVariableValue(a, 1);
  // Command 3 chooses the mode, 0 for all and 1 for any, and the variables' hashes follow from
  // command 4. A variable counts as met once it is no longer zero.
  Make<VariableCombiner>(ChunkedPacketWriter("VariableCombiner")
                             .Section("VariableCombiner")
                             .Text(0, in.name)
                             .Text(1, U("out"))
                             .Word(3, 0)
                             .Word(4, TULM::Common::HashString_SDBM("CA"))
                             .Word(5, TULM::Common::HashString_SDBM("CB"))
                             .Finish());
  listener_->Listen(U("out"));
  // One of two variables is set, so the combiner starts to watch both and waits, including the one
  // that is already met.
  in.Send();
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(1, vars_->CountWatchers(a));
  EXPECT_EQ(1, vars_->CountWatchers(b));
  // The second variable completes the set inside this call. The output goes out, both watchers are
  // removed and the input is unlinked: the combiner works once.
  vars_->SetVariableValue(b, 1);
  EXPECT_EQ(1u, log_.size());
  EXPECT_EQ(0, vars_->CountWatchers(a));
  EXPECT_EQ(0, vars_->CountWatchers(b));
  vars_->SetVariableValue(a, 2);
  in.Send();  // input unlinked: ignored
  EXPECT_EQ(1u, log_.size());
}

TEST_F(VariablesTest, CombinerAnyFiresAtOnce) {
  Msg in(U("in"));
  const int a = Var("AA");
  Var("AB");
  vars_->SetVariableValue(a, 3);
  // In the any mode, one variable that is not zero is enough. AA is 3 when the input arrives, so
  // nothing needs watching. Command 5 is left out, which shows that gaps between the variables do
  // no harm.
  Make<VariableCombiner>(ChunkedPacketWriter("VariableCombiner")
                             .Section("VariableCombiner")
                             .Text(0, in.name)
                             .Text(1, U("out"))
                             .Word(3, 1)
                             .Word(4, TULM::Common::HashString_SDBM("AA"))
                             .Word(6, TULM::Common::HashString_SDBM("AB"))
                             .Finish());
  listener_->Listen(U("out"));
  in.Send();
  EXPECT_EQ(1u, log_.size());
  EXPECT_EQ(0, vars_->CountWatchers(a));
}

TEST_F(VariablesTest, DictionariesFirstLoadedWins) {
  using quillmoor::writers::VariableDictionaryWriter;
  // Gold is in both dictionaries. The second must neither replace the value 5 with 99 nor clear
  // the persistent flag, yet its new entry "Lives" is added.
  auto first = VariableDictionaryWriter().Add("Gold", 0x10001, 5).Add("Keys", 0, -2).Finish();
  auto second = VariableDictionaryWriter().Add("Gold", 0, 99).Add("Lives", 1, 3).Finish();
  EXPECT_TRUE(vars_->LoadDictionary(first.data(), static_cast<std::uint32_t>(first.size())));
  EXPECT_TRUE(vars_->LoadDictionary(second.data(), static_cast<std::uint32_t>(second.size())));
  const int gold = vars_->FindVariable(static_cast<std::int32_t>(TULM::Common::HashString_SDBM("Gold")));
  ASSERT_GE(gold, 0);
  EXPECT_EQ(5, vars_->GetVariableValue(gold));
  // Of the flag word 0x10001 just the persistent flag is kept.
  EXPECT_EQ(VariableManager::kFlagPersistent, vars_->GetEntry(gold)->flags);
  // Gold, Keys and Lives: the repeated name did not take a second place.
  EXPECT_EQ(3, vars_->GetUsedCount());
}

TEST_F(VariablesTest, BadDictionariesAreRefused) {
  using quillmoor::writers::VariableDictionaryWriter;
  auto good = VariableDictionaryWriter().Add("X", 0, 1).Finish();
  auto wrongVersion = VariableDictionaryWriter().Version(2).Add("X", 0, 1).Finish();
  auto empty = VariableDictionaryWriter().Finish();
  // Cut by one byte into its only record (12-byte header, 16-byte records).
  auto truncated = good;
  truncated.resize(12 + 16 - 1);
  auto hugeCount = good;
  // The record count stands at offset 4. At 16 bytes a record, 0x40000000 records make 2 to the
  // power of 34, which is 0 in 32 bits; a size check done in 32 bits would let this image through.
  KZ::Endian::big_put(hugeCount.data() + 4, 0x40000000, 4);
  for (const auto* image : {&wrongVersion, &empty, &truncated, &hugeCount}) {
    EXPECT_FALSE(vars_->LoadDictionary(image->data(), static_cast<std::uint32_t>(image->size())));
  }
  // Eight bytes don't even hold the 12-byte header, so the count must not be trusted before the
  // size has been checked.
  EXPECT_FALSE(vars_->LoadDictionary(good.data(), 8));
  // A refused dictionary leaves nothing behind, not even the records that came before the fault.
  EXPECT_EQ(0, vars_->GetUsedCount());
  // The name table after the records is never read: a resource that ends
  // with the last record still loads.
  EXPECT_TRUE(vars_->LoadDictionary(good.data(), 12 + 16));
  EXPECT_EQ(1, vars_->GetUsedCount());
}

TEST_F(VariablesTest, SavedValuesRoundTripAndRunWatchers) {
  // Both of these are created in code and are not persistent. The dictionary entry with flag 1 is
  // the one that gets saved.
  const int gold = Var("SGold");
  const int temp = Var("STemp");
  auto dict = quillmoor::writers::VariableDictionaryWriter().Add("SKeys", 1, 0).Finish();
  ASSERT_TRUE(vars_->LoadDictionary(dict.data(), static_cast<std::uint32_t>(dict.size())));
  const int keys = vars_->FindVariable(static_cast<std::int32_t>(TULM::Common::HashString_SDBM("SKeys")));
  vars_->SetVariableValue(keys, 4);
  vars_->SetVariableValue(temp, 9);
  (void)gold;
  const std::uint32_t size = vars_->PersistableGetSize(VariableManager::kPersistableKey);
  // Four bytes of count and eight for one record, a hash and a value. Saving all three variables
  // would give 28.
  ASSERT_EQ(12u, size);
  std::vector<std::uint8_t> block(size);
  vars_->PersistableStore(VariableManager::kPersistableKey, block.data(), size);
  EXPECT_EQ(1u, KZ::Endian::big_get(block.data(), 4));
  // A second record for a variable that no longer exists.
  std::vector<std::uint8_t> two(20);
  // Two records make 4 + 2 * 8 = 20 bytes. The unknown variable is put first, so the restore has
  // to step over it and still reach the real record copied in behind it.
  KZ::Endian::big_put(two.data(), 2, 4);
  KZ::Endian::big_put(two.data() + 4, 0x12345, 4);
  KZ::Endian::big_put(two.data() + 8, 1, 4);
  std::copy(block.begin() + 4, block.end(), two.begin() + 12);
  vars_->SetVariableValue(keys, 0);
  int calls = 0;
  Resetter r(*vars_, calls);
  // Restoring goes through the watchers as an ordinary change would. The value 4 does not make
  // this one set the variable again, so exactly one call is expected.
  vars_->AddWatcher(keys, &r, false);
  PXD::CEventId done;
  EXPECT_TRUE(vars_->PersistableRestore(VariableManager::kPersistableKey, two.data(), 20, done));
  EXPECT_EQ(4, vars_->GetVariableValue(keys));
  EXPECT_EQ(1, calls);
  // Sizes that do not match the count change nothing.
  vars_->SetVariableValue(keys, 0);
  // The count of 2 calls for exactly 20 bytes. Shorter and longer blocks are both ignored; the
  // call still returns true, so the result does not tell a caller whether values were taken over.
  for (std::uint32_t bad : {0u, 3u, 19u, 21u})
    EXPECT_TRUE(vars_->PersistableRestore(VariableManager::kPersistableKey, two.data(), bad, done));
  EXPECT_EQ(0, vars_->GetVariableValue(keys));
}

TEST_F(VariablesTest, MultiRemoveTargetWritesGoneMarkerForUnloadedObject) {
  EntityDataManager data(16, TULM::Common::DefaultIAllocator::GetSingletonPtr(), 0, 1);
  Msg in(U("in"));
  // No object has this guid, so there is nothing to delete. The recording option then writes the
  // marker straight into the entity data, which keeps the object from spawning later.
  const guid128_t unloaded{9, 8, 7, 6};
  Make<MultiRemoveTarget>(ChunkedPacketWriter("MultiRemoveTarget")
                              .Section("MultiRemoveTarget")
                              .Text(0, in.name)
                              .Guid(1, unloaded)
                              .Guid(2, guid128_t{TULM::Common::kClear})
                              .Word(9, MultiRemoveTarget::kOptionRecordRemoval)
                              .Finish());
  in.Send();
  const EntityDataManager::Chunk* gone = data.Get(unloaded, EntityDataManager::kGoneMarkerSubID);
  ASSERT_NE(nullptr, gone);
  EXPECT_TRUE(gone->IsPersistable());
  // The cleared second target is an unused slot. One chunk in all shows that it did not get a
  // marker of its own.
  EXPECT_EQ(1u, data.GetChunkCount());
  EXPECT_FALSE(data.ShouldSpawn(true, unloaded));
}

// ---- triggers ----

static_assert(TriggerBase::kClassId == TULM::Common::HashString_SDBM("TriggerBase"));

// An entity that moves with a set velocity.
class Mover : public Entity {
 public:
  explicit Mover(const PXD::CAttributePacket& packet) : Entity(packet, Entity::kDefaultLinkPriority) {}
  // Overrides the entity's velocity, so the speed and direction checks see what the test sets
  // without a physics body being moved.
  void GetVelocity(ZwV3d& out) const override { out = velocity; }
  ZwV3d velocity{0.0f, 0.0f, 0.0f};
};

class TriggerTest : public PlacedLogicTest {
 protected:
  // The engine has to run before the base fixture and before any entity is made. The clock is set
  // after the base's SetUp, which puts it back to 0.
  void SetUp() override {
    // Entities need the engine's frames.
    enginetest::ShutDownEngine();
    enginetest::ResetMemory();
    enginetest::InstallTestDevice();
    memory_ = enginetest::CountingMemoryFunctions();
    ASSERT_EQ(1, ZwEngineInit(&memory_, 0, 0));
    ASSERT_EQ(1, ZpRandomPluginAttach());
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    PlacedLogicTest::SetUp();
    data_ = std::make_unique<EntityDataManager>(16, TULM::Common::DefaultIAllocator::GetSingletonPtr(), 0, 1);
    // Both outputs are listened to from the start, so a trigger test also notices a message on the
    // one it did not expect.
    listener_->Listen(U("target"));
    listener_->Listen(U("reverse"));
    moverImage_ = ChunkedPacketWriter("Entity").Finish();
    ASSERT_TRUE(moverPacket_.Bind(moverImage_.data(), moverImage_.size()));
    gNow = 1000;
    TULM::Time::g_simTimeElapsedMSec = gNow;
  }
  // Triggers go before the movers that touched them, and both before the entity data. After the
  // engine has shut down no allocation may be left, so a leak in a trigger fails the test that
  // caused it.
  void TearDown() override {
    objects_.clear();
    movers_.clear();
    data_.reset();
    PlacedLogicTest::TearDown();
    enginetest::ShutDownEngine();
    EXPECT_TRUE(enginetest::Memory().live.empty());
    enginetest::RemoveTestDevice();
  }
  Mover* NewMover(ZwV3d velocity = {0.0f, 0.0f, 0.0f}) {
    movers_.push_back(std::make_unique<Mover>(moverPacket_));
    movers_.back()->velocity = velocity;
    return movers_.back().get();
  }
  // A trigger's packet: its own section from `commands`, a placement matrix
  // when `scale` is given.
  ChunkedPacketWriter Packet(const guid128_t& id = {1, 2, 3, 4}) {
    // Tests that make several triggers pass their own ids, because stored counts and gone markers
    // are kept by guid and would otherwise carry over from one trigger to the next.
    ChunkedPacketWriter w("TriggerBase");
    w.InstanceId(id);
    return w;
  }
  // Writes a placement matrix with the scale on the diagonal and the position in the last row. It
  // opens another section, so Section(w) has to be called before the trigger's own commands are
  // added.
  static void Matrix(ChunkedPacketWriter& w, ZwV3d scale, ZwV3d pos) {
    w.Section("CSystemCommands")
        .Floats(1, {scale.x, 0, 0, 0, 0, scale.y, 0, 0, 0, 0, scale.z, 0, pos.x, pos.y, pos.z, 1});
  }
  static void Section(ChunkedPacketWriter& w) { w.Section("TriggerBase"); }
  TriggerBase* Trigger(const std::vector<std::uint8_t>& image) { return Make<TriggerBase>(image); }
  // Moves the time without sending a tick, for tests about the moment of a touch. Delayed sends
  // and exit checks need Tick instead.
  void At(std::uint32_t ms) {
    gNow = ms;
    TULM::Time::g_simTimeElapsedMSec = ms;
  }
  ZwMemoryFunctions memory_{};
  int display_ = 0;
  std::unique_ptr<EntityDataManager> data_;
  std::vector<std::uint8_t> moverImage_;
  PXD::CAttributePacket moverPacket_;
  std::vector<std::unique_ptr<Mover>> movers_;
};

TEST_F(TriggerTest, CountsDownDeletesItselfAndLeavesGoneMarker) {
  struct Case {
    std::int32_t count;
    std::uint32_t options;
    int touches;
    std::size_t fired;
    bool deleted;
    bool gone;
  };
  // A count of 1 or 2 runs out and deletes the trigger, while -1 has no limit. The gone marker
  // needs both the persistent option and a used-up count, as the first three cases show.
  const Case cases[] = {
      {1, TriggerBase::kOptionPersistent, 3, 1, true, true},
      {1, 0, 3, 1, true, false},
      {-1, TriggerBase::kOptionPersistent, 3, 3, false, false},
      {2, 0, 3, 2, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const guid128_t id{9, 9, 9, static_cast<std::uint32_t>(n++)};
    auto w = Packet(id);
    Section(w);
    w.Text(4, U("target")).Word(6, static_cast<std::uint32_t>(c.count)).Word(8, c.options);
    TriggerBase* t = Trigger(w.Finish());
    log_.clear();
    Mover* m = NewMover();
    for (int i = 0; i < c.touches; ++i) {
      // The touches are a second apart, so that the wait between touches does not swallow any of
      // them.
      At(1000 + 1000 * static_cast<std::uint32_t>(i));
      // A trigger that has deleted itself is still in memory here but is no longer touched, just
      // as it would be gone from the world.
      if (t->IsActive()) {
        EXPECT_EQ(1, t->Touch(m, 0, nullptr));
      }
    }
    EXPECT_EQ(c.fired, log_.size()) << c.count;
    EXPECT_EQ(m, listener_->lastNamed);
    EXPECT_EQ(c.deleted, !t->IsActive()) << c.count;
    objects_.clear();
    EXPECT_EQ(c.gone, !data_->ShouldSpawn(true, id)) << c.count;
  }
}

// A character's proxy or a vehicle reports its touch through the entity's
// own form, which the trigger takes as its touch.
TEST_F(TriggerTest, ThePhysicsLayersTouchFiresTheTrigger) {
  auto w = Packet();
  Section(w);
  w.Text(4, U("target")).Word(6, static_cast<std::uint32_t>(-1)).Word(8, 0);
  TriggerBase* t = Trigger(w.Finish());
  Mover* m = NewMover();
  // The call goes through the base class on purpose: this form takes a contact point and a trigger
  // has to override it, or touches from the physics layer would end in Entity.
  TULM::Framework::Entity* asEntity = t;
  hkRootCdPoint point{};
  EXPECT_TRUE(asEntity->Touch(m, 2, point)) << "the volume is no obstacle";
  EXPECT_EQ(1u, log_.size());
  EXPECT_EQ(m, listener_->lastNamed);
}

TEST_F(TriggerTest, PersistentCountSurvivesUnload) {
  const guid128_t id{4, 4, 4, 4};
  auto w = Packet(id);
  Section(w);
  w.Text(4, U("target")).Word(6, 3).Word(8, TriggerBase::kOptionPersistent | TriggerBase::kOptionActive);
  const auto image = w.Finish();
  TriggerBase* t = Trigger(image);
  // The count goes from 3 to 2, and destroying the trigger stores it under its guid. Being
  // persistable, it goes into a saved game as well as surviving the unload.
  t->Touch(NewMover(), 0, nullptr);
  objects_.clear();
  const EntityDataManager::Chunk* chunk = data_->Get(id, TriggerBase::kPersistSubID);
  ASSERT_NE(nullptr, chunk);
  EXPECT_TRUE(chunk->IsPersistable());
  EXPECT_EQ(2u, KZ::Endian::big_get(chunk->GetBuffer(), 4));
  TriggerBase* again = Trigger(image);
  // The packet still says 3; the stored 2 is taken instead.
  EXPECT_EQ(2, again->GetCount());
  EXPECT_EQ(TriggerBase::kOptionPersistent | TriggerBase::kOptionActive, again->GetOptions());
}

TEST_F(TriggerTest, WaitHoldsBackTheSameEntityNotOthersInTheSameMillisecond) {
  auto w = Packet();
  Section(w);
  // Command 10 is the wait in seconds. After the touches at 1000 ms the next one counts from 6000
  // ms on.
  w.Text(4, U("target")).Float(10, 5.0f);
  TriggerBase* t = Trigger(w.Finish());
  Mover* a = NewMover();
  Mover* b = NewMover();
  At(1000);
  t->Touch(a, 0, nullptr);
  // Two entities that enter in the same frame must both be seen, so the wait lets a different
  // entity through at the same time. Its repeated touch is held back like any other.
  t->Touch(b, 0, nullptr);  // same millisecond, another entity
  t->Touch(b, 0, nullptr);  // the same entity again
  EXPECT_EQ(2u, log_.size());
  At(2000);
  t->Touch(a, 0, nullptr);
  EXPECT_EQ(2u, log_.size());
  At(6000);
  t->Touch(a, 0, nullptr);
  EXPECT_EQ(3u, log_.size());
}

TEST_F(TriggerTest, SpeedAndDirectionChecks) {
  struct Case {
    std::uint32_t options;
    bool reverse;
    ZwV3d velocity;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {TriggerBase::kOptionSpeed, false, {0, 0, 4.5f}, {"target"}},
      {TriggerBase::kOptionSpeed, false, {0, 0, 4.4f}, {}},
      {TriggerBase::kOptionDirection, true, {0, 0, 1}, {"target"}},
      {TriggerBase::kOptionDirection, true, {0, 0, -1}, {"reverse"}},
      {TriggerBase::kOptionDirection, false, {0, 0, -1}, {}},
      {TriggerBase::kOptionDirection, true, {1, 0, 0}, {"reverse"}},  // across: not along the at axis
      {TriggerBase::kOptionDirection | TriggerBase::kOptionSpeed, true, {0, 0, -1}, {}},  // too slow first
  };
  int n = 0;
  for (const Case& c : cases) {
    auto w = Packet(guid128_t{5, 5, 5, static_cast<std::uint32_t>(n++)});
    Matrix(w, {1, 1, 1}, {0, 0, 0});
    Section(w);
    // Command 11 is the speed. The 10 given here becomes a threshold of about 4.47, held as its
    // square 19.995: 4.5 squared is 20.25 and passes, 4.4 squared is 19.36 and does not.
    w.Text(4, U("target")).Word(8, c.options).Float(11, 10.0f);
    // Without a reverse name, a touch from the wrong side sends nothing at all.
    if (c.reverse) w.Text(7, U("reverse"));
    TriggerBase* t = Trigger(w.Finish());
    EXPECT_NEAR(19.995f, t->GetSpeedSquared(), 0.001f);
    log_.clear();
    // The matrix has no rotation, so the at axis is +z. Moving along it sends the target, moving
    // against it or across it the reverse. With both options the speed is checked first, and a
    // slow mover gets neither.
    t->Touch(NewMover(c.velocity), 0, nullptr);
    std::vector<std::string> expected;
    for (const auto& e : c.expected) expected.push_back(U(e.c_str()));
    EXPECT_EQ(expected, log_) << n;
    objects_.clear();
  }
}

TEST_F(TriggerTest, FireOnExitFiresOnceAfterLeavingAndNoStaleExit) {
  auto w = Packet();
  Section(w);
  w.Text(4, U("target")).Word(9, 1);
  TriggerBase* t = Trigger(w.Finish());
  // The record of who is inside exists just for triggers that fire on exit.
  ASSERT_NE(nullptr, t->GetTouchRecord());
  Mover* a = NewMover();
  Mover* b = NewMover();
  // Each tick looks for a touch since the tick before. Three frames with a touch keep the entity
  // inside; the first tick without one counts as leaving.
  for (int frame = 0; frame < 3; ++frame) {
    t->Touch(a, 0, nullptr);
    Tick(16);
  }
  EXPECT_TRUE(log_.empty());  // stays inside
  Tick(16);                   // a stopped touching
  EXPECT_EQ(1u, log_.size());
  EXPECT_EQ(a, listener_->lastNamed);
  Tick(16);  // nobody left: the tick is unlinked
  // With nobody inside there is nothing to compare, so the trigger drops the tick until the next
  // touch links it again.
  EXPECT_FALSE(t->IsLinked(PXD::iMsgRunningTick));
  // After a long gap another entity enters. If the record still held the first one, its exit would
  // be sent a second time here.
  At(gNow + 10000);
  t->Touch(b, 0, nullptr);
  Tick(16);
  EXPECT_EQ(1u, log_.size());  // b is inside; a's exit is not fired again
  Tick(16);
  EXPECT_EQ(2u, log_.size());
  EXPECT_EQ(b, listener_->lastNamed);
  // Any other value of the command: no record, touches fire at once.
  auto off = Packet(guid128_t{6, 6, 6, 6});
  Section(off);
  // The later value for the same command has to undo the earlier one completely, both the record
  // and the option bit.
  off.Text(4, U("target")).Word(9, 1).Word(9, 2);
  TriggerBase* plain = Trigger(off.Finish());
  EXPECT_EQ(nullptr, plain->GetTouchRecord());
  EXPECT_EQ(0u, plain->GetOptions() & TriggerBase::kOptionFireOnExit);
}

TEST_F(TriggerTest, DelayedFiringWaitsForRunningTicks) {
  auto w = Packet();
  Section(w);
  w.Text(4, U("target")).Float(5, 0.5f);
  TriggerBase* t = Trigger(w.Finish());
  Mover* m = NewMover();
  t->Touch(m, 0, nullptr);
  EXPECT_TRUE(log_.empty());
  Tick(400);
  EXPECT_TRUE(log_.empty());
  // The total is now 600 ms, past the delay of 500 ms. The message still names the entity that
  // touched, carried along since the touch.
  Tick(200);
  ASSERT_EQ(1u, log_.size());
  EXPECT_EQ(m, listener_->lastNamed);
}

TEST_F(TriggerTest, PhantomFollowsTheVolumeAndTheActiveInputs) {
  // Opened before the first trigger is made, because the volume is built in the physics world
  // while the packet is read. All triggers have to be gone again before it is closed.
  TULM::Havok::HavokManager* physics = TULM::Havok::HavokManager_Open(true);
  ASSERT_NE(nullptr, physics);
  Msg toggle(U("toggle")), on(U("on")), off(U("off"));
  {
    auto w = Packet();
    // Scale is the full size of the volume, so 2, 4 and 6 give half extents of 1, 2 and 3. The
    // position becomes the phantom's translation.
    Matrix(w, {2, 4, 6}, {1, 2, 3});
    Section(w);
    w.Text(0, toggle.name).Text(1, on.name).Text(2, off.name).Text(4, U("target"));
    TriggerBase* box = Trigger(w.Finish());
    hkShapePhantom* phantom = box->GetPhantom();
    ASSERT_NE(nullptr, phantom);
    // The phantom exists from the start but enters the world with the active option, so an
    // inactive trigger can't be touched.
    EXPECT_EQ(nullptr, phantom->getWorld());  // created inactive
    EXPECT_EQ(box, TULM::Havok::GetEntity(*phantom));
    const auto* shape = static_cast<const hkBoxShape*>(phantom->getCollidable()->getShape());
    ASSERT_EQ(HK_SHAPE_BOX, shape->getType());
    EXPECT_FLOAT_EQ(1.0f, shape->getHalfExtents().m_x);
    EXPECT_FLOAT_EQ(2.0f, shape->getHalfExtents().m_y);
    EXPECT_FLOAT_EQ(3.0f, shape->getHalfExtents().m_z);
    EXPECT_FLOAT_EQ(TriggerBase::kBoxConvexRadius, shape->getRadius());
    EXPECT_FLOAT_EQ(3.0f, phantom->getTransform().getTranslation().m_z);
    EXPECT_EQ(TULM::Havok::CalcFilterInfo(3, 31, 0), phantom->getCollidable()->getCollisionFilterInfo());
    struct Step {
      Msg* msg;
      bool inWorld;
    };
    // On and off set a state, and repeating them changes nothing; toggle swaps it. The option bit
    // and the phantom's place in the world must change together at each step.
    const Step steps[] = {{&on, true}, {&on, true}, {&toggle, false}, {&toggle, true}, {&off, false}, {&off, false}};
    for (const Step& s : steps) {
      s.msg->Send();
      EXPECT_EQ(s.inWorld, phantom->getWorld() != nullptr) << s.msg->name;
      EXPECT_EQ(s.inWorld, (box->GetOptions() & TriggerBase::kOptionActive) != 0);
    }
    auto sw = Packet(guid128_t{8, 8, 8, 8});
    // The sphere's radius is half the x scale, 3 / 2 = 1.5.
    Matrix(sw, {3, 1, 1}, {0, 0, 0});
    Section(sw);
    sw.Word(3, TriggerBase::kSphere).Word(8, TriggerBase::kOptionActive);
    TriggerBase* sphere = Trigger(sw.Finish());
    ASSERT_NE(nullptr, sphere->GetPhantom());
    EXPECT_EQ(physics->mp_World, sphere->GetPhantom()->getWorld());
    const auto* ball = static_cast<const hkSphereShape*>(sphere->GetPhantom()->getCollidable()->getShape());
    ASSERT_EQ(HK_SHAPE_SPHERE, ball->getType());
    EXPECT_FLOAT_EQ(1.5f, ball->getRadius());
    // A primitive that is neither: stored as given, no volume built.
    auto ow = Packet(guid128_t{6, 6, 6, 6});
    Matrix(ow, {2, 2, 2}, {0, 0, 0});
    Section(ow);
    ow.Word(3, 7).Word(8, TriggerBase::kOptionActive);
    TriggerBase* odd = Trigger(ow.Finish());
    EXPECT_EQ(7u, static_cast<std::uint32_t>(odd->GetPrimitive()));
    EXPECT_EQ(nullptr, odd->GetPhantom());
    // Destroying the triggers has to take their phantoms out of the world. A count other than 0
    // would mean a phantom outlived its trigger.
    objects_.clear();
    EXPECT_EQ(0, physics->mp_World->getNumPhantoms());
  }
  // Without a matrix: no phantom, never touched by the physics layer.
  auto bare = Packet(guid128_t{7, 7, 7, 7});
  Section(bare);
  bare.Word(8, TriggerBase::kOptionActive);
  EXPECT_EQ(nullptr, Trigger(bare.Finish())->GetPhantom());
  objects_.clear();
  TULM::Havok::HavokManager_Close();
}

TEST_F(TriggerTest, CompactPacketKeepsTheUnsetSettingsInitial) {
  namespace W = quillmoor::writers;
  W::TriggerDesc trigger;
  // Leaves out the placement matrix, so no volume is built even though the primitive keeps its
  // initial value, a box.
  trigger.placed = false;
  trigger.target = U("out");
  trigger.speed = 10.0f;
  trigger.fireOnExit = true;
  auto* t = Make<TriggerBase>(W::TriggerPacket(trigger));
  EXPECT_EQ(-1, t->GetCount());
  EXPECT_NEAR(19.995f, t->GetSpeedSquared(), 0.001f);
  EXPECT_NE(nullptr, t->GetTouchRecord());
  EXPECT_EQ(nullptr, t->GetPhantom());
  EXPECT_EQ(TriggerBase::kBox, t->GetPrimitive());
}

TEST_F(TriggerTest, TriggerAutoFiresAtPostSpawnAndIsGone) {
  // The real post-spawn message name, without U(), since that is the one the class listens to.
  Msg postSpawn("iMsgPostSpawnInitialize");
  const guid128_t id{3, 3, 3, 3};
  auto* t = Make<TriggerAuto>(ChunkedPacketWriter("TriggerAuto")
                                  .InstanceId(id)
                                  .Section("TriggerAuto")
                                  .Text(0, U("target"))
                                  .Word(2, TriggerAuto::kOptionPersistent)
                                  .Finish());
  postSpawn.Send();
  ASSERT_EQ(1u, log_.size());
  EXPECT_EQ(t, listener_->lastNamed);
  EXPECT_FALSE(t->IsActive());
  // The trigger is inactive by now, and a second post-spawn must not make it fire again.
  postSpawn.Send();
  EXPECT_EQ(1u, log_.size());
  EXPECT_FALSE(data_->ShouldSpawn(true, id));
  // Delayed and not persistent.
  const guid128_t other{3, 3, 3, 4};
  Make<TriggerAuto>(ChunkedPacketWriter("TriggerAuto")
                        .InstanceId(other)
                        .Section("TriggerAuto")
                        .Text(0, U("target"))
                        .Float(1, 1.0f)
                        .Finish());
  postSpawn.Send();
  EXPECT_EQ(1u, log_.size());
  // Destroys both triggers while the second one's message is still waiting in the scheduler. The
  // message has to be delivered all the same, with a payload that no longer points at the freed
  // object.
  RunDeletions();
  Tick(1000);
  EXPECT_EQ(2u, log_.size());
  // The trigger was deleted before its delayed message arrived: the message names nobody.
  EXPECT_EQ(nullptr, listener_->lastNamed);
  // Without the persistent option the trigger leaves no marker, so it would spawn and fire again
  // on the next load.
  EXPECT_TRUE(data_->ShouldSpawn(true, other));
}

TEST_F(TriggerTest, TriggerRandomPicksByWeight) {
  Msg in(U("in"));
  // Each output takes its weight and, one command later, its name, in steps of three from command
  // 1. The weights are 1, 0, 3 and 4.
  auto* t = Make<TriggerRandom>(ChunkedPacketWriter("TriggerRandom")
                                    .Section("TriggerRandom")
                                    .Text(0, in.name)
                                    .Float(1, 1.0f)
                                    .Text(2, U("first"))
                                    .Float(4, 0.0f)
                                    .Text(5, U("second"))
                                    .Float(7, 3.0f)
                                    .Text(8, U("third"))
                                    .Float(10, 4.0f)  // a weight without target: its share sends nothing
                                    .Finish());
  EXPECT_FLOAT_EQ(8.0f, t->GetTotalWeight());
  // A draw runs from 0 to 0x7FFFFFFF and is scaled to the total weight of 8, so one eighth of the
  // range stands for a weight of 1.
  const std::uint32_t eighth = 0x80000000u / 8;
  const std::pair<std::uint32_t, int> draws[] = {
      {0, 0}, {eighth / 2, 0}, {eighth, 2}, {3 * eighth, 2}, {4 * eighth, -1}, {0x7FFFFFFF, -1}};
  // Draws below one eighth pick output 0. Exactly one eighth is already past it and skips output
  // 1, whose weight is 0, so it lands on output 2, which lasts until four eighths. From there on
  // the weight without a target gives -1.
  for (const auto& [r, expected] : draws) EXPECT_EQ(expected, t->Pick(r)) << r;
  listener_->Listen(U("first"));
  listener_->Listen(U("third"));
  // Half of the weight sends nothing, so 200 draws should give some messages but not 200. The
  // bounds are kept wide because the draws are random.
  for (int i = 0; i < 200; ++i) in.Send();
  std::size_t sent = log_.size();
  EXPECT_GT(sent, 0u);
  EXPECT_LT(sent, 200u);
  for (const auto& e : log_) EXPECT_TRUE(e == U("first") || e == U("third"));
  // No weights: never fires.
  Msg none(U("none"));
  auto* zero = Make<TriggerRandom>(
      ChunkedPacketWriter("TriggerRandom").Section("TriggerRandom").Text(0, none.name).Text(2, U("first")).Finish());
  // With a total of 0 there is no share to hit, and each draw, the lowest and the highest
  // included, has to give -1.
  for (std::uint32_t r : {0u, eighth, 0x7FFFFFFFu}) EXPECT_EQ(-1, zero->Pick(r));
  log_.clear();
  none.Send();
  EXPECT_TRUE(log_.empty());
}

}  // namespace
