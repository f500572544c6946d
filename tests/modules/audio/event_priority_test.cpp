// Audio event priorities: placed pairs read from their packets and handed to
// the manager while active; of the pairs that are on only the top passes its
// "on" message and the one that loses the top its "off" message, equal
// priorities keep the earlier pair, turning off a pair that is not the top
// sends nothing, and outputs that feed back into inputs stop after nine
// nested changes.
#include "modules/audio/event_priority_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/core/simulation_manager.h"
#include "writers/attribute_packet_writer.h"

namespace {

using TULM::Audio::EventPriorityManager;
using TULM::Audio::PrioritizeEvents;
using Writer = quillmoor::writers::ChunkedPacketWriter;
using Bytes = std::vector<std::uint8_t>;

// Records the names of the messages it hears, in order.
class Listener : public PXD::CEventHandler {
 public:
  // An id is linked by reference and has to be the same object when it is unlinked. The separate
  // allocation keeps its address while the vector grows.
  void Listen(const std::string& name) {
    ids_.push_back(std::make_unique<PXD::CEventId>());
    names_.push_back(name);
    RegisterMsg(*ids_.back(), name.c_str());
    LinkMsg(*ids_.back());
  }
  // Undoes Listen in reverse order: the link goes while the id is still registered.
  ~Listener() override {
    for (auto& id : ids_) {
      UnLinkMsg(*id);
      UnRegisterMsg(*id);
    }
  }
  // ids_ and names_ run in parallel, so the place of the matching id gives the name to record.
  void HandleEvents(PXD::CMsg& msg) override {
    for (std::size_t i = 0; i < ids_.size(); ++i)
      if (msg.IsMsg(*ids_[i])) heard.push_back(names_[i]);
  }
  std::vector<std::string> heard;

 private:
  std::vector<std::unique_ptr<PXD::CEventId>> ids_;
  std::vector<std::string> names_;
};

// One prioritized pair as Place writes it. An empty string is left out of the packet entirely, so
// it stands for a missing attribute and not for an empty text.
struct Pair {
  std::string on, off, sendOn, sendOff;
  std::uint32_t priority;
};

class EventPriorities : public ::testing::Test {
 protected:
  void SetUp() override {
    msgtest::OpenRegistry();
    manager = std::make_unique<EventPriorityManager>();
  }
  // Entities go before the manager, since they take their pairs back from it when they are
  // deleted.
  void TearDown() override {
    entities.clear();
    listener.reset();
    manager.reset();
  }
  // Places one entity with its pairs. The instance id comes from the number of entities so far,
  // which keeps the ids of a test apart, and the reference stays good until entities is cleared.
  // The deactivate message is the same for all of them.
  PrioritizeEvents& Place(const std::vector<Pair>& pairs, const char* activate = "prio_activate") {
    Writer w("PrioritizeEvents");
    w.InstanceId({0xE7, 0, 0, static_cast<std::uint32_t>(entities.size())});
    auto& s = w.Section("PrioritizeEvents");
    s.Text(PrioritizeEvents::kActivateMessage, activate).Text(PrioritizeEvents::kDeactivateMessage, "prio_deactivate");
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      // A pair takes five keys in the order on, off, sendOn, sendOff, priority, so the third pair
      // starts at kFirstEvent + 10.
      const auto base = PrioritizeEvents::kFirstEvent + 5 * static_cast<std::uint32_t>(k);
      if (!pairs[k].on.empty()) s.Text(base, pairs[k].on);
      if (!pairs[k].off.empty()) s.Text(base + 1, pairs[k].off);
      if (!pairs[k].sendOn.empty()) s.Text(base + 2, pairs[k].sendOn);
      if (!pairs[k].sendOff.empty()) s.Text(base + 3, pairs[k].sendOff);
      s.Word(base + 4, pairs[k].priority);
    }
    s.Word(60, 1);  // past the eighth pair
    packets.push_back(std::make_unique<Bytes>(w.Finish()));
    (*packets.back())[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
    bound.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(bound.back()->Bind(packets.back()->data(), packets.back()->size()));
    entities.emplace_back(static_cast<PrioritizeEvents*>(PrioritizeEvents::MakeNew(*bound.back())));
    entities.back()->HandleAttributes(*bound.back());
    return *entities.back();
  }
  // Sends a message by name.
  static void Send(const char* name) {
    // A temporary id registered under the name is enough to reach the handlers that registered the
    // same name. They have run when this returns, so tests can check the results on the next line.
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    PXD::SendMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
  // Empties the record as it reads it, so a check sees just the messages since the previous one.
  // ListenTo must have been called before.
  std::vector<std::string> Heard() {
    std::vector<std::string> h = listener->heard;
    listener->heard.clear();
    return h;
  }
  void ListenTo(std::initializer_list<const char*> names) {
    listener = std::make_unique<Listener>();
    for (const char* n : names) listener->Listen(n);
  }

  std::unique_ptr<EventPriorityManager> manager;
  std::unique_ptr<Listener> listener;
  std::vector<std::unique_ptr<Bytes>> packets;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound;
  std::vector<std::unique_ptr<PrioritizeEvents>> entities;
};

using Strings = std::vector<std::string>;

TEST_F(EventPriorities, TheTopPassesItsOnMessageAndTheLoserItsOff) {
  ListenTo({"a_go", "a_stop", "b_go", "b_stop", "c_go", "c_stop"});
  PrioritizeEvents& e = Place({{"a_on", "a_off", "a_go", "a_stop", 100},
                               {"b_on", "b_off", "b_go", "b_stop", 100},
                               {"c_on", "c_off", "c_go", "c_stop", 200},
                               {"", "d_off", "d_go", "", 300},        // no "on" name: ignored
                               {"e_on", "e_off", "e_go", "", 0}});   // priority 0: ignored
  // Reading the packet alone hands nothing to the manager; the activate message does. Of the five
  // pairs three arrive, as one has no "on" name and one has priority 0.
  EXPECT_TRUE(manager->m_events.empty()) << "inactive";
  Send("prio_activate");
  EXPECT_EQ(e.m_active, 1);
  ASSERT_EQ(manager->m_events.size(), 3u);
  Send("a_on");
  EXPECT_EQ(Heard(), (Strings{"a_go"}));
  // Both have priority 100 and b stays on behind a. It would need a higher priority to take over.
  Send("b_on");
  EXPECT_EQ(Heard(), Strings{}) << "an equal priority keeps the earlier pair";
  // 200 beats 100: the loser's off message goes out before the winner's on message, so the two
  // outputs are not on together.
  Send("c_on");
  EXPECT_EQ(Heard(), (Strings{"a_stop", "c_go"}));
  Send("b_off");
  EXPECT_EQ(Heard(), Strings{}) << "a pair that is not the top";
  Send("e_on");
  Send("d_off");
  EXPECT_EQ(Heard(), Strings{});
  // a was never turned off, it had just lost the top. When c goes, a is the highest pair still on
  // and sends its on message a second time.
  Send("c_off");
  EXPECT_EQ(Heard(), (Strings{"c_stop", "a_go"}));
  Send("a_off");
  EXPECT_EQ(Heard(), (Strings{"a_stop"}));
  EXPECT_EQ(manager->Top(), nullptr);
}

TEST_F(EventPriorities, DeactivatingTakesThePairsBackAndTheTopWithThem) {
  ListenTo({"a_go", "a_stop", "z_go", "z_stop"});
  Place({{"a_on", "a_off", "a_go", "a_stop", 100}});
  // Its own activate name lets the test bring the second entity in separately.
  PrioritizeEvents& high = Place({{"z_on", "z_off", "z_go", "z_stop", 500}}, "prio_activate_z");
  Send("prio_activate");
  Send("prio_activate_z");
  ASSERT_EQ(manager->m_events.size(), 2u);
  Send("a_on");
  Send("z_on");
  EXPECT_EQ(Heard(), (Strings{"a_go", "a_stop", "z_go"}));
  // Calls the entity directly because the deactivate message is shared and would take the first
  // entity out as well. z_stop is not sent, as the pair is already gone when the new top is found.
  high.Deactivate();
  EXPECT_EQ(manager->m_events.size(), 1u);
  EXPECT_EQ(Heard(), (Strings{"a_go"})) << "the removed top leaves no off message; the next top starts";
  ASSERT_NE(manager->Top(), nullptr);
  EXPECT_EQ(manager->Top()->m_receiveOnStr, String("a_on"));
  // Deletes both entities, also the one that is already inactive. The reference high must not be
  // used after this.
  entities.clear();
  EXPECT_TRUE(manager->m_events.empty()) << "deleted entities take their pairs back";
  Send("a_on");
  EXPECT_EQ(Heard(), Strings{});
}

// y_on makes Y the top and sends x_on; X wins with 200 and sends x_off; X turns off, Y is the top
// again and sends x_on, and so on, each change inside the one before. Without a limit this would
// end in a stack overflow.
TEST_F(EventPriorities, OutputsThatFeedBackStopAfterNineNestedChanges) {
  // X's "on" output turns X off; Y's "on" output turns X on again.
  ListenTo({"x_off"});
  Place({{"x_on", "x_off", "x_off", "", 200}, {"y_on", "y_off", "x_on", "", 100}});
  Send("prio_activate");
  Send("y_on");
  // The nesting count has to be back at 0 once the outermost change returns, or later, unrelated
  // changes would start with part of the nine used up.
  EXPECT_EQ(manager->m_swapCount, 0u);
  // An x_off heard is one round of the loop. A round takes more than one change, so the number is
  // given as a range.
  const std::size_t bounces = Heard().size();
  EXPECT_GE(bounces, 1u);
  EXPECT_LE(bounces, 9u);
}

}  // namespace
