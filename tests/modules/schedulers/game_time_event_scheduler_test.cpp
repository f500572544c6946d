// The game-time scheduler on a placed game clock: the delta queue's order,
// removal keeping later due times, at-once sends, one pass over a jump, the
// full queue, the year wrap, a receiver that goes away, a receiver that
// schedules again, forced sends, the message registrations events hold, and
// a long random mix checked against a plain delta list walked from the front.
#include "modules/schedulers/game_time_event_scheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "../timeofday/tod_test_support.h"

namespace {

using namespace TULM::Modules;

int gPayloadsDeleted = 0;

struct Payload : PXD::IMsgData {
  explicit Payload(int v) : value(v) {}
  ~Payload() override { ++gPayloadsDeleted; }
  int value;
};

// Records the payload value of every delivery of its message.
class Receiver : public PXD::CEventHandler {
 public:
  Receiver() { RegisterMsg(id, "iMsgGameTimeTestDue"); }
  ~Receiver() override { UnRegisterMsg(id); }
  void HandleEvents(PXD::CMsg& msg) override {
    if (!msg.IsMsg(id)) return;
    got.push_back(msg.pData != nullptr ? static_cast<Payload*>(msg.pData)->value : -1);
    if (onDelivery) onDelivery();
  }
  PXD::CEventId id;
  std::vector<int> got;
  std::function<void()> onDelivery;
};

class GameTimeSchedulerTest : public todtest::TodFixture {
 protected:
  void SetUp() override {
    TodFixture::SetUp();
    gPayloadsDeleted = 0;
    clock = Make<TimeOfDayManager>("TimeOfDayManager", "timeofdaymanager");
    scheduler = std::make_unique<GameTimeEventScheduler>(128);
    clock->SetGameTime(1950, 10, 8, 0, 0);
    receiver = std::make_unique<Receiver>();
  }
  void TearDown() override {
    scheduler.reset();
    receiver.reset();
    TodFixture::TearDown();
  }
  // Sets the clock and sends its update.
  void At(int day, int hour, int minute) {
    clock->SetGameTime(1950, day, hour, minute, 0);
    PXD::SendMsg(iMsgGameTimeUpdated);
  }
  bool Schedule(int minutes, int value) {
    return scheduler->ScheduleEvent(minutes, receiver->id, receiver.get(), new Payload(value));
  }
  struct Minutes : GameTimeEventExaminer {
    bool Examine(const GameTimeEvent& e, std::int32_t) override {
      deltas.push_back(e.m_MinutesAfterPriorEvent);
      return true;
    }
    std::vector<int> deltas;
  };
  // A random mix of schedules, removals and clock moves, checked step by
  // step against a plain delta list (below).
  void RunRandomMix(std::uint32_t seed, const std::function<int(std::mt19937&)>& delay, int clockStep,
                    std::size_t leastDelivered);
  std::vector<int> Deltas() {
    Minutes m;
    scheduler->ExamineEvents(nullptr, nullptr, &m);
    return m.deltas;
  }

  TimeOfDayManager* clock = nullptr;
  std::unique_ptr<GameTimeEventScheduler> scheduler;
  std::unique_ptr<Receiver> receiver;
};

TEST_F(GameTimeSchedulerTest, EventsQueueAsDeltasAndArriveInOrderOfDueMinute) {
  At(10, 8, 0);
  ASSERT_TRUE(Schedule(30, 30));
  ASSERT_TRUE(Schedule(10, 10));
  ASSERT_TRUE(Schedule(20, 20));
  EXPECT_EQ(Deltas(), (std::vector<int>{10, 10, 10}));
  At(10, 8, 0);  // the first reading after scheduling
  At(10, 8, 9);
  EXPECT_TRUE(receiver->got.empty());
  At(10, 8, 10);
  EXPECT_EQ(receiver->got, std::vector<int>{10});
  At(10, 8, 30);
  EXPECT_EQ(receiver->got, (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(gPayloadsDeleted, 3);
  EXPECT_EQ(scheduler->NumEvents(), 0u);
}

TEST_F(GameTimeSchedulerTest, RemovingAnEventKeepsTheLaterDueTimes) {
  At(10, 8, 0);
  ASSERT_TRUE(Schedule(10, 10));
  ASSERT_TRUE(Schedule(20, 20));
  ASSERT_TRUE(Schedule(30, 30));
  struct Middle : GameTimeEventRemover {
    bool Remove(std::int32_t minutes, const PXD::CEventId&, PXD::CEventHandler*, PXD::IMsgData*) override {
      return minutes == 20;
    }
  } middle;
  EXPECT_EQ(scheduler->RemoveEvents(receiver.get(), nullptr, &middle), 1u);
  EXPECT_EQ(gPayloadsDeleted, 1);
  EXPECT_EQ(Deltas(), (std::vector<int>{10, 20}));
  At(10, 8, 0);
  At(10, 8, 29);
  EXPECT_EQ(receiver->got, std::vector<int>{10});
  At(10, 8, 30);
  EXPECT_EQ(receiver->got, (std::vector<int>{10, 30}));
}

TEST_F(GameTimeSchedulerTest, AZeroOrNegativeDelaySendsDuringTheCall) {
  ASSERT_TRUE(Schedule(0, 1));
  ASSERT_TRUE(Schedule(-5, 2));
  EXPECT_EQ(receiver->got, (std::vector<int>{1, 2}));
  EXPECT_EQ(gPayloadsDeleted, 2);
  EXPECT_EQ(scheduler->NumEvents(), 0u);
}

TEST_F(GameTimeSchedulerTest, AJumpSendsEverythingDueInOnePassAndTheYearWrapCounts) {
  At(10, 8, 0);
  for (int m : {15, 45, 90, 91}) ASSERT_TRUE(Schedule(m, m));
  At(10, 8, 0);
  At(10, 9, 30);
  EXPECT_EQ(receiver->got, (std::vector<int>{15, 45, 90}));
  // 23:59 on the last day to 00:01 on day 0 is two minutes, not minus a year.
  At(364, 23, 59);
  EXPECT_EQ(receiver->got, (std::vector<int>{15, 45, 90, 91}));
  ASSERT_TRUE(Schedule(2, 7));
  At(0, 0, 0);
  EXPECT_EQ(receiver->got.size(), 4u);
  At(0, 0, 1);
  EXPECT_EQ(receiver->got.back(), 7);
}

TEST_F(GameTimeSchedulerTest, TheQueueHoldsOneEventLessThanItsNodesAndSaysWhenFull) {
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler full("full", &log);
  full.Link(scheduler->iMsgGameTimeEventSchedulerFull);
  At(10, 8, 0);
  for (int i = 0; i < 127; ++i) ASSERT_TRUE(Schedule(60 + i, i)) << i;
  Payload* refused = new Payload(999);
  EXPECT_FALSE(scheduler->ScheduleEvent(500, receiver->id, receiver.get(), refused));
  EXPECT_EQ(todtest::CountOf(log, scheduler->iMsgGameTimeEventSchedulerFull), 1);
  EXPECT_EQ(gPayloadsDeleted, 0) << "the caller keeps a refused payload";
  delete refused;
  EXPECT_EQ(scheduler->NumEvents(), 127u);
}

TEST_F(GameTimeSchedulerTest, ClockChangesWhileEmptyNeverCountTowardsLaterEvents) {
  At(10, 8, 0);
  At(10, 12, 0);  // nothing queued: only resets
  ASSERT_TRUE(Schedule(30, 1));
  At(10, 12, 0);
  At(10, 12, 29);
  EXPECT_TRUE(receiver->got.empty());
  At(10, 12, 30);
  EXPECT_EQ(receiver->got, std::vector<int>{1});
}

TEST_F(GameTimeSchedulerTest, AReceiverMayScheduleAgainAndADeletedReceiverLosesItsEvents) {
  At(10, 8, 0);
  receiver->onDelivery = [this] {
    if (receiver->got.size() == 1) {
      EXPECT_TRUE(Schedule(5, 2));
    }
  };
  ASSERT_TRUE(Schedule(10, 1));
  At(10, 8, 0);
  At(10, 8, 10);
  At(10, 8, 15);
  EXPECT_EQ(receiver->got, (std::vector<int>{1, 2}));
  // Events of a handler that is deleted go with it, payloads too.
  ASSERT_TRUE(Schedule(10, 3));
  ASSERT_TRUE(scheduler->ScheduleEvent(20, receiver->id, nullptr, new Payload(4)));
  const int before = gPayloadsDeleted;
  receiver.reset();
  EXPECT_EQ(gPayloadsDeleted, before + 1);
  EXPECT_EQ(scheduler->NumEvents(), 1u);
  receiver = std::make_unique<Receiver>();
}

TEST_F(GameTimeSchedulerTest, ForcedSendsDeliverMatchesNowAndRefuseSchedulingMeanwhile) {
  At(10, 8, 0);
  ASSERT_TRUE(Schedule(10, 10));
  ASSERT_TRUE(Schedule(20, 20));
  ASSERT_TRUE(Schedule(30, 30));
  struct Later : GameTimeEventExaminer {
    bool Examine(const GameTimeEvent&, std::int32_t minutes) override { return minutes >= 20; }
  } later;
  receiver->onDelivery = [this] {
    Payload refused(99);
    EXPECT_FALSE(scheduler->ScheduleEvent(5, receiver->id, receiver.get(), &refused));
  };
  EXPECT_EQ(scheduler->ForceSendEvents(receiver.get(), nullptr, &later, -1), 2u);
  EXPECT_EQ(receiver->got, (std::vector<int>{20, 30}));
  receiver->onDelivery = nullptr;
  EXPECT_EQ(Deltas(), std::vector<int>{10});
  EXPECT_EQ(scheduler->ExamineEvents(receiver.get(), &receiver->id, nullptr), 1u);
}

TEST_F(GameTimeSchedulerTest, EveryWayOutOfTheQueueGivesBackTheIdRegistrationItTook) {
  // Each queued event holds one registration of its message; delivery,
  // forced sends and removal each give exactly that one back, during the
  // send as afterwards.
  const std::int16_t registered = receiver->id.pEventId->iCountRegistered;
  std::vector<std::int16_t> duringSends;
  receiver->onDelivery = [&] { duringSends.push_back(receiver->id.pEventId->iCountRegistered); };
  At(10, 8, 0);
  for (int m : {10, 20, 30, 40}) ASSERT_TRUE(Schedule(m, m));
  EXPECT_EQ(receiver->id.pEventId->iCountRegistered, registered + 4);
  At(10, 8, 0);
  At(10, 8, 20);  // 10 and 20 arrive
  EXPECT_EQ(receiver->id.pEventId->iCountRegistered, registered + 2);
  struct Thirty : GameTimeEventExaminer {
    bool Examine(const GameTimeEvent& e, std::int32_t) override {
      return static_cast<Payload*>(e.m_MsgData)->value == 30;
    }
  } thirty;
  EXPECT_EQ(scheduler->ForceSendEvents(nullptr, nullptr, &thirty, -1), 1u);
  EXPECT_EQ(receiver->id.pEventId->iCountRegistered, registered + 1);
  EXPECT_EQ(scheduler->RemoveAllEvents(), 1u);
  EXPECT_EQ(receiver->id.pEventId->iCountRegistered, registered);
  EXPECT_EQ(receiver->got, (std::vector<int>{10, 20, 30}));
  // Sent events counted until each was deleted after its send.
  EXPECT_EQ(duringSends, (std::vector<std::int16_t>{static_cast<std::int16_t>(registered + 4),
                                                    static_cast<std::int16_t>(registered + 3),
                                                    static_cast<std::int16_t>(registered + 2)}));
}

// The queue as a plain delta list walked from the front on every insertion:
// what the scheduler's order and minutes must match, ties included.
struct DeltaList {
  struct Entry {
    int delta;
    int value;
  };
  std::vector<Entry> entries;
  void Insert(int due, int value) {
    std::size_t i = 0;
    for (; i < entries.size(); ++i) {
      if (entries[i].delta >= due) {
        entries[i].delta -= due;
        break;
      }
      due -= entries[i].delta;
    }
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(i), Entry{due, value});
  }
  void Erase(std::size_t i) {
    if (i + 1 < entries.size()) entries[i + 1].delta += entries[i].delta;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
  }
  std::vector<int> Deltas() const {
    std::vector<int> out;
    for (const Entry& e : entries) out.push_back(e.delta);
    return out;
  }
};

void GameTimeSchedulerTest::RunRandomMix(std::uint32_t seed, const std::function<int(std::mt19937&)>& delay,
                                         int clockStep, std::size_t leastDelivered) {
  std::mt19937 random(seed);
  At(10, 8, 0);
  DeltaList model;
  std::vector<int> delivered;
  int elapsed = 0;       // minutes since the reference point
  int lastReading = -1;  // the clock minute of the last update counted, -1 for none
  int minute = 8 * 60;
  int nextValue = 0;
  for (int step = 0; step < 4000; ++step) {
    const unsigned action = random() % 10;
    if (action < 6 && scheduler->NumEvents() < 127) {
      const int minutes = delay(random);
      ASSERT_TRUE(Schedule(minutes, nextValue));
      model.Insert(minutes + elapsed, nextValue++);
    } else if (action < 8 && !model.entries.empty()) {
      // Remove one event, picked by its place in the queue.
      const std::size_t pick = random() % model.entries.size();
      struct ByValue : GameTimeEventRemover {
        int value = 0;
        bool Remove(std::int32_t, const PXD::CEventId&, PXD::CEventHandler*, PXD::IMsgData* data) override {
          return static_cast<Payload*>(data)->value == value;
        }
      } remover;
      remover.value = model.entries[pick].value;
      ASSERT_EQ(scheduler->RemoveEvents(nullptr, nullptr, &remover), 1u);
      model.Erase(pick);
    } else {
      // The clock moves on and delivers what fell due.
      minute += static_cast<int>(random() % static_cast<unsigned>(clockStep + 1));
      At(10 + minute / 1440, (minute / 60) % 24, minute % 60);
      if (model.entries.empty()) {
        elapsed = 0;
        lastReading = -1;
      } else {
        elapsed += lastReading < 0 ? 0 : minute - lastReading;
        lastReading = minute;
        while (!model.entries.empty() && elapsed >= model.entries[0].delta) {
          elapsed -= model.entries[0].delta;
          delivered.push_back(model.entries[0].value);
          model.entries.erase(model.entries.begin());
        }
      }
    }
    ASSERT_EQ(Deltas(), model.Deltas()) << "step " << step;
    ASSERT_EQ(receiver->got, delivered) << "step " << step;
  }
  EXPECT_GT(delivered.size(), leastDelivered);
}

TEST_F(GameTimeSchedulerTest, ARandomMixKeepsTheOrderAndMinutesOfAPlainDeltaList) {
  // Few distinct delays, so that many events fall due the same minute; the
  // clock moves up to five minutes at a time.
  RunRandomMix(
      7, [](std::mt19937& random) { return 1 + static_cast<int>(random() % 40); }, 5, 500);
}

TEST_F(GameTimeSchedulerTest, ARandomMixOfNearAndFarDelaysKeepsTheOrderOfAPlainDeltaList) {
  // Delays either short or about 4096 minutes, the reach of the minute
  // buckets, so that events queued beyond it come within it as the clock
  // runs, and share their minute with events queued later within it.
  RunRandomMix(
      11,
      [](std::mt19937& random) {
        return random() % 2 == 0 ? 1 + static_cast<int>(random() % 40) : 4080 + static_cast<int>(random() % 40);
      },
      30, 300);
}

}  // namespace
