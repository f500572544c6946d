// Delayed messages: due times on the simulation clock, per-context lists,
// payload ownership, receivers that die, and a pool that runs out.
#include "framework/core/event_scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/logic.h"
#include "message_test_support.h"

namespace {

using TULM::Framework::EventExaminer;
using TULM::Framework::EventScheduler;
using TULM::Framework::IMsgData;

// A hand-driven clock in milliseconds. It moves forward only when a test adds to gNowMs, so
// whether a message is due never depends on how fast the test runs.
std::uint32_t gNowMs = 0;
std::uint32_t TestClock() { return gNowMs; }

// A payload that counts its deletions.
struct CountedData : IMsgData {
  // The counter behind deleted must outlive the payload, because the destructor writes through it.
  // The fixture's own counter qualifies: TearDown destroys the scheduler, and with it any pending
  // payload, while the fixture still stands.
  explicit CountedData(int* deleted, int tag = 0) : deleted(deleted), tag(tag) {}
  ~CountedData() override { ++*deleted; }
  int* deleted;
  int tag;
};

class EventSchedulerTest : public ::testing::Test {
 protected:
  // The clock is set back to 1000 and handed over before any scheduler exists, so each test's due
  // times count from the same start: a delay of 0.2 s falls due at 1200.
  void SetUp() override {
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Open();
    gNowMs = 1000;
    EventScheduler::SetSimClock(&TestClock);
  }
  void TearDown() override {
    // The scheduler goes first. Its destructor deletes pending payloads and gives back message
    // registrations, which needs the message system still open.
    scheduler.reset();
    EventScheduler::SetSimClock(nullptr);
    PXD::MainLoop::Logic::Close();
  }
  // The first argument caps how many records can be pending: after Make(2, 1) the third delayed
  // send is refused. The second is the number of context lists, so Make(8, 2) allows one Push.
  void Make(unsigned events, unsigned short contexts) { scheduler = std::make_unique<EventScheduler>(events, contexts); }
  // Due records go out on this message. Moving gNowMs alone delivers nothing, so tests change the
  // clock first and then tick.
  static void RunningTick() { PXD::SendMsg(PXD::iMsgRunningTick); }
  // Tags of the payloads delivered to `receiver`.
  void Listen(msgtest::RecordingHandler& receiver, PXD::CEventId& id) {
    // Linking makes the receiver hear broadcasts as well as messages addressed to it.
    receiver.Link(id);
    receiver.onMsg = [this](msgtest::RecordingHandler&, PXD::CMsg& msg) {
      // The cast is unchecked, so a test that uses Listen may send this receiver only CountedData
      // payloads or null. Null is recorded as -1. The tag is copied out here because an owned
      // payload is deleted after delivery.
      tags.push_back(msg.pData != nullptr ? static_cast<CountedData*>(msg.pData)->tag : -1);
    };
  }

  std::unique_ptr<EventScheduler> scheduler;
  std::vector<int> tags;
  int deleted = 0;
};

TEST_F(EventSchedulerTest, ZeroDelaySendsInsideTheCallAndDeletesTheOwnedPayload) {
  Make(8, 1);
  msgtest::ScopedMsg id;
  msgtest::RecordingHandler receiver("r", nullptr);
  Listen(receiver, id);
  // No tick follows: delivery, the delete and the return all happen inside this call, and no
  // record is left pending.
  EXPECT_TRUE(scheduler->SendDelayedMsgToEventHandler(id, &receiver, 0.0f, new CountedData(&deleted, 7), 0));
  EXPECT_EQ(tags, std::vector<int>{7});
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(scheduler->GetEventCount(), 0u);
}

TEST_F(EventSchedulerTest, DueTimesInOrderEqualTimesFirstInFirstOutAndTinyDelaysWaitForTheNextTick) {
  Make(16, 1);
  msgtest::ScopedMsg id;
  msgtest::RecordingHandler receiver("r", nullptr);
  Listen(receiver, id);
  // Scheduled out of order on purpose. The due times are 1500 for tag 3 and 1200 for tags 1 and 2,
  // so the tags spell the expected delivery order and not the order of the calls.
  scheduler->SendDelayedMsgToEventHandler(id, &receiver, 0.5f, new CountedData(&deleted, 3), 0);
  scheduler->SendDelayedMsgToEventHandler(id, &receiver, 0.2f, new CountedData(&deleted, 1), 0);
  scheduler->SendDelayedMsgToEventHandler(id, &receiver, 0.2f, new CountedData(&deleted, 2), 0);
  // 0.4 ms truncates to 0 ms: due now, yet it waits for the next running tick.
  scheduler->SendDelayedMsgToEventHandler(id, &receiver, 0.0004f, new CountedData(&deleted, 0), 0);
  EXPECT_TRUE(tags.empty());
  RunningTick();
  EXPECT_EQ(tags, std::vector<int>{0});
  // The clock reads 1199, one millisecond short of the two records due at 1200, so this tick must
  // deliver nothing.
  gNowMs += 199;
  RunningTick();
  EXPECT_EQ(tags.size(), 1u);
  // At exactly 1200 a record counts as due. Both go out in one tick, in the order they were
  // scheduled.
  gNowMs += 1;
  RunningTick();
  EXPECT_EQ(tags, (std::vector<int>{0, 1, 2}));
  gNowMs += 1000;  // paused meanwhile: overdue messages go out together
  RunningTick();
  EXPECT_EQ(tags, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(deleted, 4);
}

TEST_F(EventSchedulerTest, NullReceiverBroadcastsAndAMessageDueNowScheduledDuringDispatchGoesOutAtOnce) {
  Make(8, 1);
  msgtest::ScopedMsg first("first"), second("second");
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler a("a", &log), b("b", &log);
  a.Link(first);
  b.Link(first);
  b.Link(second);
  b.onMsg = [&](msgtest::RecordingHandler&, PXD::CMsg& msg) {
    // The check on first matters: b also receives second, and without it each delivery would
    // schedule another one due at once.
    if (msg.IsMsg(first)) scheduler->SendDelayedMsgToEventHandler(second, &b, 0.0004f, nullptr, 0);
  };
  // With no receiver named, both linked handlers get the message. One tick then logs three calls:
  // first at a, first at b, and second at b, which was scheduled while that tick was still
  // dispatching.
  scheduler->SendDelayedMsgToEventHandler(first, nullptr, 0.01f, nullptr, 0);
  gNowMs += 10;
  RunningTick();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].who, "b");
  EXPECT_EQ(log[2].msg, second.id().pEventId);
}

TEST_F(EventSchedulerTest, DeletedReceiversLoseTheirMessagesInEveryContext) {
  Make(8, 2);
  msgtest::ScopedMsg id;
  // Held by pointer so that the test picks the moment of its death, while records for it are
  // pending in both contexts.
  auto doomed = std::make_unique<msgtest::RecordingHandler>("doomed", nullptr);
  msgtest::RecordingHandler listener("all", nullptr);
  Listen(listener, id);
  scheduler->SendDelayedMsgToEventHandler(id, doomed.get(), 1.0f, new CountedData(&deleted), 0);
  scheduler->Push();
  scheduler->SendDelayedMsgToEventHandler(id, doomed.get(), 1.0f, new CountedData(&deleted), 0);
  // This record names no receiver, so the death of doomed must not touch it. It is the one left
  // over, and it still reaches listener.
  scheduler->SendDelayedMsgToEventHandler(id, nullptr, 1.0f, new CountedData(&deleted, 5), 0);
  // The current context is 1 here, yet the record in context 0 has to go too. Otherwise returning
  // to that context would later dispatch to a dead handler.
  doomed.reset();  // announces iMsgOnDeleteEntity
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(scheduler->GetEventCount(), 1u);
  gNowMs += 1000;
  RunningTick();
  EXPECT_EQ(tags, std::vector<int>{5});
}

TEST_F(EventSchedulerTest, OnlyTheCurrentContextDispatchesAndPopDiscardsEvenSurvivingRecords) {
  Make(8, 2);
  msgtest::ScopedMsg id;
  msgtest::RecordingHandler receiver("r", nullptr);
  Listen(receiver, id);
  // This goes into context 0 and waits there untouched while context 1 is current.
  scheduler->SendDelayedMsgToEventHandler(id, &receiver, 0.1f, new CountedData(&deleted, 1), 0);
  ASSERT_TRUE(scheduler->Push());
  EXPECT_FALSE(scheduler->Push());  // bounded: there are two contexts
  scheduler->SendDelayedMsgToEventHandler(id, &receiver, 0.1f, new CountedData(&deleted, 2),
                                          EventScheduler::kFlagSurviveClear);
  scheduler->SendDelayedMsgToEventHandler(id, &receiver, 0.1f, new CountedData(&deleted, 3), 0);
  // Clears the current context but keeps the record flagged to survive. Only tag 3 is deleted; tag
  // 2 stays by its flag, and tag 1 stays because it belongs to context 0.
  scheduler->RemoveAllEvents(false);
  EXPECT_EQ(scheduler->GetEventCount(1), 1u);
  EXPECT_EQ(deleted, 1);
  // Popping ignores the survive flag, so tag 2 is deleted undelivered.
  EXPECT_TRUE(scheduler->Pop());
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(scheduler->GetEventCount(1), 0u);
  // The clock reaches 1100, when tag 1 falls due. Context 0 is current again, so it is delivered
  // now.
  gNowMs += 100;
  RunningTick();
  EXPECT_EQ(tags, std::vector<int>{1});
  EXPECT_FALSE(scheduler->Pop());  // bounded below: stays on the first context
  EXPECT_EQ(scheduler->GetCurrentContext(), 0);
}

TEST_F(EventSchedulerTest, CallerOwnedPayloadIsNeverDeleted) {
  Make(8, 2);
  msgtest::ScopedMsg id;
  msgtest::RecordingHandler receiver("r", nullptr);
  Listen(receiver, id);
  // Lives on the stack, so a delete by the scheduler would be fatal and not just a wrong count.
  // Its own destructor raises the counter only after the last check has read 0.
  CountedData owned(&deleted, 9);
  const unsigned kOwned = EventScheduler::kFlagCallerOwnsData;
  scheduler->SendDelayedMsgToEventHandler(id, &receiver, 0.0f, &owned, kOwned);                    // at once
  scheduler->SendDelayedMsgToEventHandler(id, &receiver, 0.1f, &owned, kOwned);                    // delivered
  scheduler->SendDelayedMsgToEventHandler(id, &receiver, 5.0f, &owned, kOwned);                    // removed
  scheduler->Push();
  scheduler->SendDelayedMsgToEventHandler(id, &receiver, 5.0f, &owned, kOwned);                    // popped
  scheduler->Pop();
  gNowMs += 100;
  RunningTick();
  // Of the two records due in 5 s, the one in context 1 went with the Pop, so a single one is left
  // to remove.
  EXPECT_EQ(scheduler->RemoveEvents(&receiver, &id.id(), nullptr), 1);
  EXPECT_EQ(tags, (std::vector<int>{9, 9}));
  EXPECT_EQ(deleted, 0);
}

TEST_F(EventSchedulerTest, RemoveAndForceSendHonourIdAndExaminer) {
  Make(16, 1);
  msgtest::ScopedMsg a("a"), b("b");
  msgtest::RecordingHandler receiver("r", nullptr);
  Listen(receiver, a);
  receiver.Link(b);
  struct EvenTags : EventExaminer {
    // Picks records by payload, and has to allow for null since a message may carry none.
    bool ExamineEvent(const PXD::CEventHandler*, const PXD::CEventId&, const IMsgData* data, std::uint32_t) override {
      return data != nullptr && static_cast<const CountedData*>(data)->tag % 2 == 0;
    }
  } even;
  // Tags 1 to 4 are due after 1 to 4 seconds, but the clock stands still in this test, so any
  // delivery comes from ForceSendEvents.
  for (int tag = 1; tag <= 4; ++tag)
    scheduler->SendDelayedMsgToEventHandler(a, &receiver, 1.0f * tag, new CountedData(&deleted, tag), 0);
  scheduler->SendDelayedMsgToEventHandler(b, &receiver, 1.0f, new CountedData(&deleted, 10), 0);
  // Without a receiver nothing is removed, even though five records are pending: null does not
  // mean every receiver here.
  EXPECT_EQ(scheduler->RemoveEvents(nullptr, nullptr, nullptr), 0);
  // A limit of -1 means no limit. The examiner lets tags 2 and 4 through; tag 10 is even too, but
  // its id is b.
  EXPECT_EQ(scheduler->ForceSendEvents(receiver, &a.id(), &even, -1), 2);
  EXPECT_EQ(tags, (std::vector<int>{2, 4}));
  // The limit of 1 stops after the earliest match, tag 1, and leaves tag 3 pending.
  EXPECT_EQ(scheduler->ForceSendEvents(receiver, &a.id(), nullptr, 1), 1);
  EXPECT_EQ(tags, (std::vector<int>{2, 4, 1}));
  EXPECT_EQ(scheduler->RemoveEvents(&receiver, &b.id(), nullptr), 1);
  EXPECT_EQ(scheduler->GetEventCount(), 1u);
  // Tags 2, 4 and 1 were deleted after delivery and tag 10 on removal. Tag 3 still waits in the
  // scheduler.
  EXPECT_EQ(deleted, 4);
}

TEST_F(EventSchedulerTest, ExhaustedPoolRefusesReportsAndDeletesOnlyOwnedPayloads) {
  Make(2, 1);
  msgtest::ScopedMsg id;
  msgtest::RecordingHandler receiver("r", nullptr);
  CountedData owned(&deleted);
  EXPECT_TRUE(scheduler->SendDelayedMsgToEventHandler(id, &receiver, 1.0f, nullptr, 0));
  EXPECT_TRUE(scheduler->SendDelayedMsgToEventHandler(id, &receiver, 1.0f, nullptr, 0));
  // Ownership passes even when the send is refused: the payload is deleted before the call
  // returns, so a caller must not use or delete it after a false result.
  EXPECT_FALSE(scheduler->SendDelayedMsgToEventHandler(id, &receiver, 1.0f, new CountedData(&deleted), 0));
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(scheduler->SendDelayedMsgToEventHandler(id, &receiver, 1.0f, &owned,
                                                       EventScheduler::kFlagCallerOwnsData));
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(scheduler->GetEventCount(), 2u);
  // Room comes back as records go out.
  EXPECT_EQ(scheduler->RemoveEvents(&receiver, nullptr, nullptr), 2);
  EXPECT_TRUE(scheduler->SendDelayedMsgToEventHandler(id, &receiver, 1.0f, nullptr, 0));
}

// A record's copy of the id holds one registration of the message, given back
// however the record ends, and a send at once takes none that it keeps: over
// more sends than a 16-bit count holds, the count stays what the owners hold,
// so one owner's unregister leaves the record to the other.
TEST_F(EventSchedulerTest, RecordsGiveBackTheirRegistrationHoweverTheyEnd) {
  Make(512, 2);
  msgtest::ScopedMsg first("shared");
  PXD::CEventId second;
  // Registering the same name again yields the same registry record and raises its count to 2, one
  // for each owner.
  PXD::CEventHandler::RegisterMsg(second, first.name().c_str());
  PXD::CRegisteredMsgs* record = first.id().pEventId;
  ASSERT_EQ(second.pEventId, record);
  ASSERT_EQ(record->iCountRegistered, 2);
  msgtest::RecordingHandler receiver("r", nullptr);  // not linked: reached directly
  int received = 0;
  receiver.onMsg = [&](msgtest::RecordingHandler&, PXD::CMsg&) { ++received; };

  constexpr int kRounds = 80;
  // Each round sends 500 messages at once and 500 delayed, 40000 of each kind over 80 rounds and
  // 80000 together, more than 65535. The 500 pending in a round fit the 512 records made above.
  constexpr int kPerRound = 500;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kPerRound; ++i) scheduler->SendDelayedMsgToEventHandler(second, &receiver, 0.0f, nullptr, 0);
    for (int i = 0; i < kPerRound; ++i) scheduler->SendDelayedMsgToEventHandler(second, &receiver, 0.01f, nullptr, 0);
    // 10 ms covers the delay of 0.01 s, so the tick empties the pool before the next round fills
    // it.
    gNowMs += 10;
    RunningTick();
  }
  // Also proves that no send was refused; a refused one would leave the count of registrations
  // untested.
  EXPECT_EQ(received, 2 * kRounds * kPerRound);
  EXPECT_EQ(record->iCountRegistered, 2) << "delivered and immediate sends";

  // Forced sends, removals, a popped context and the scheduler's end.
  for (int i = 0; i < 4; ++i) scheduler->SendDelayedMsgToEventHandler(second, &receiver, 1.0f, nullptr, 0);
  EXPECT_EQ(scheduler->ForceSendEvents(receiver, &second, nullptr, 2), 2);
  EXPECT_EQ(scheduler->RemoveEvents(&receiver, &second, nullptr), 2);
  ASSERT_TRUE(scheduler->Push());
  // The survive flag must not keep the registration alive either: the Pop ends this record like
  // any other.
  scheduler->SendDelayedMsgToEventHandler(second, &receiver, 1.0f, nullptr, EventScheduler::kFlagSurviveClear);
  scheduler->Pop();
  scheduler->SendDelayedMsgToEventHandler(second, &receiver, 1.0f, nullptr, 0);
  EXPECT_EQ(record->iCountRegistered, 3) << "one record pending";
  scheduler.reset();
  EXPECT_EQ(record->iCountRegistered, 2);

  PXD::CEventHandler::UnRegisterMsg(second);
  ASSERT_EQ(first.id().pEventId, record);
  EXPECT_EQ(record->iCountRegistered, 1) << "the other owner's registration keeps the record";
}

TEST_F(EventSchedulerTest, BasePtrPayloadNamesNothingOnceTheObjectIsGone) {
  auto* base = new TULM::Framework::Base(nullptr, 0);
  TULM::Framework::BasePtrMsgData data(base);
  TULM::Framework::BasePtrMsgData copy(data);
  EXPECT_EQ(copy.GetBase(), base);
  // The payload and its copy must each notice the deletion; a plain stored pointer would still
  // hold the old address.
  delete base;
  EXPECT_EQ(data.GetBase(), nullptr);
  EXPECT_EQ(copy.GetBase(), nullptr);
  EXPECT_EQ(TULM::Framework::BasePtrMsgData(nullptr).GetBase(), nullptr);
}

TEST_F(EventSchedulerTest, DestructionDeletesPendingPayloadsAndUnlinks) {
  Make(8, 2);
  msgtest::ScopedMsg id;
  msgtest::RecordingHandler receiver("r", nullptr);
  scheduler->SendDelayedMsgToEventHandler(id, &receiver, 1.0f, new CountedData(&deleted), 0);
  scheduler->Push();
  scheduler->SendDelayedMsgToEventHandler(id, &receiver, 1.0f, new CountedData(&deleted), 0);
  scheduler.reset();
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(EventScheduler::GetSingletonPtr(), nullptr);
  // If the destroyed scheduler were still linked to the running tick, this broadcast would call
  // into freed memory.
  RunningTick();
}

}  // namespace
