// Logic states and tick messages: which announcements and tick triples each
// poll sends, pause locks and counts, the enable switch, the frame number and
// the deferred deletions after the ticks.
#include "framework/core/logic.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "framework/core/event_handler.h"
#include "framework/core/message_test_support.h"

namespace {

namespace Logic = PXD::MainLoop::Logic;
using msgtest::Call;
using msgtest::RecordingHandler;
using PXD::CEventHandler;
using PXD::CEventId;

// Pairs a logic message id with the short name the tests log for it. The id is held by address, so
// the table refers to the same global objects that Logic::Open fills in, and HandleEvents can
// compare entries with &PXD::iMsgRunningTick.
struct Named {
  CEventId* id;
  const char* name;
};
// The order matters: OpenRegistersTheNineNames matches this table by index with its own list of
// full names, so both must be reordered together.
const Named kLogicIds[] = {
    {&PXD::iMsgSetRunningMode, "SetRunning"}, {&PXD::iMsgSetPausedMode, "SetPaused"},
    {&PXD::iMsgSetFrozenMode, "SetFrozen"},   {&PXD::iMsgRunningPreTick, "RunPre"},
    {&PXD::iMsgRunningTick, "RunTick"},       {&PXD::iMsgRunningPostTick, "RunPost"},
    {&PXD::iMsgPausedPreTick, "PausePre"},    {&PXD::iMsgPausedTick, "PauseTick"},
    {&PXD::iMsgPausedPostTick, "PausePost"},
};

// Hears all nine logic messages and writes what it heard as "RunTick:3".
class LogicListener : public PXD::CEventHandler {
 public:
  // Links by id, so it has to be built after Logic::Open; the fixture's SetUp keeps that order.
  // The vector is borrowed and must outlive the listener.
  explicit LogicListener(std::vector<std::string>* heard) : m_heard(heard) {
    for (const Named& n : kLogicIds) LinkMsg(*n.id);
  }
  // Undoes every link made in the constructor, so the listener has to go while the ids are still
  // open.
  ~LogicListener() override {
    for (const Named& n : kLogicIds) UnLinkMsg(*n.id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    for (const Named& n : kLogicIds) {
      if (!msg.IsMsg(*n.id)) continue;
      std::string entry = n.name;
      // Only the two middle ticks carry a data word, the frame number. The announcements and the
      // pre- and post-ticks must arrive with null data, which the other branch checks for each of
      // them.
      if (n.id == &PXD::iMsgRunningTick || n.id == &PXD::iMsgPausedTick) {
        entry += ":" + std::to_string(msg.GetDataWord());
      } else {
        EXPECT_EQ(msg.pData, nullptr) << n.name;
      }
      m_heard->push_back(entry);
    }
    // Runs after the message has been recorded, so a hook that inspects the heard list already
    // finds the current message in it.
    if (onMsg) onMsg(msg);
  }
  std::function<void(PXD::CMsg&)> onMsg;

 private:
  std::vector<std::string>* m_heard;
};

class LogicTest : public ::testing::Test {
 protected:
  // Closing before opening drops the state an earlier test left behind, so each test starts with
  // no state requested, no pause locks or counts, and frame number 0.
  void SetUp() override {
    msgtest::OpenRegistry();
    Logic::Close();
    Logic::Open();
    listener = std::make_unique<LogicListener>(&heard);
  }
  void TearDown() override {
    // The listener unlinks itself in its destructor, so it is destroyed before Logic::Close.
    listener.reset();
    Logic::Close();
  }

  // Polls once and returns what was heard during it.
  std::vector<std::string> Poll() {
    // Clearing first limits the result to this one poll. Messages heard earlier are lost unless
    // the test kept the returned copy.
    heard.clear();
    Logic::Poll();
    return heard;
  }
  // Running and polled once, so later polls start from the running state.
  void StartRunning() {
    // This poll uses up the SetRunning announcement and RunTick:0. Tests that start here therefore
    // see RunTick:1 next and no further announcement while the state stays running.
    Logic::Running(1);
    Poll();
  }

  std::vector<std::string> heard;
  std::unique_ptr<LogicListener> listener;
};

using Heard = std::vector<std::string>;

TEST_F(LogicTest, OpenRegistersTheNineNames) {
  const char* names[] = {"iMsgSetRunningMode", "iMsgSetPausedMode", "iMsgSetFrozenMode",
                         "iMsgRunningPreTick", "iMsgRunningTick",   "iMsgRunningPostTick",
                         "iMsgPausedPreTick",  "iMsgPausedTick",    "iMsgPausedPostTick"};
  for (std::size_t i = 0; i < 9; ++i) {
    // Each id must hash to the SDBM hash of its full name, not of the short name used in the log.
    EXPECT_EQ(kLogicIds[i].id->GetHash(), TULM::Common::HashString_SDBM(names[i])) << names[i];
  }
}

// The frame number rises from 0 to 1 even though no state has been requested and no tick is sent.
TEST_F(LogicTest, BeforeAnyRequestAPollSendsNothingButCountsTheFrame) {
  EXPECT_EQ(Poll(), Heard{});
  EXPECT_EQ(Logic::GetRunningTickFrameNumber(), 1u);
  // The first tick after that carries the frame number reached so far.
  Logic::Running(1);
  EXPECT_EQ(Poll(), (Heard{"SetRunning", "RunPre", "RunTick:1", "RunPost"}));
}

// A tick carries the number from before the poll's increment, and running and paused ticks share
// one counter. Five polls give RunTick:0, RunTick:1, PauseTick:2, PauseTick:3 and RunTick:4, and
// after the second poll the counter reads 2. An announcement is sent only in the poll that changes
// the state.
TEST_F(LogicTest, FirstEnabledPollTicksWithFrameZeroAndFramesCountUp) {
  Logic::Running(1);
  EXPECT_EQ(Poll(), (Heard{"SetRunning", "RunPre", "RunTick:0", "RunPost"}));
  EXPECT_EQ(Poll(), (Heard{"RunPre", "RunTick:1", "RunPost"}));
  EXPECT_EQ(Logic::GetRunningTickFrameNumber(), 2u);
  Logic::Paused(1);
  EXPECT_EQ(Poll(), (Heard{"SetPaused", "PausePre", "PauseTick:2", "PausePost"}));
  EXPECT_TRUE(Logic::IsPaused());
  EXPECT_EQ(Poll(), (Heard{"PausePre", "PauseTick:3", "PausePost"}));
  Logic::Running(1);
  EXPECT_EQ(Poll(), (Heard{"SetRunning", "RunPre", "RunTick:4", "RunPost"}));
  EXPECT_FALSE(Logic::IsPaused());
}

// Requests made within one frame, from the running state: what the next poll announces.
struct FrameCase {
  // Becomes the suffix of the generated test name, so it must be unique within the suite and hold
  // only letters, digits and underscores.
  const char* label;
  std::function<void()> requests;
  Heard expected;
};

class LogicFrameTest : public LogicTest, public ::testing::WithParamInterface<FrameCase> {};

// The requests all run before the poll, so only the state they end in counts. If it equals the
// state already announced, nothing is announced.
TEST_P(LogicFrameTest, OneAnnouncementWithTheLastDesiredState) {
  StartRunning();
  GetParam().requests();
  EXPECT_EQ(Poll(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Logic, LogicFrameTest,
    ::testing::Values(FrameCase{"paused_then_running",
                                [] {
                                  // Lock 4 is set and released again before the poll. The end
                                  // state is running, as already announced, so PauseTick and
                                  // SetPaused never appear.
                                  Logic::Paused(4);
                                  Logic::Running(4);
                                },
                                {"RunPre", "RunTick:1", "RunPost"}},
                      FrameCase{"paused_twice",
                                [] {
                                  // Two different locks in one frame still give a single
                                  // SetPaused.
                                  Logic::Paused(1);
                                  Logic::Paused(2);
                                },
                                {"SetPaused", "PausePre", "PauseTick:1", "PausePost"}},
                      FrameCase{"running_keeps_other_lock",
                                [] {
                                  // Paused(3) sets lock bits 0x1 and 0x2, and Running(1) releases
                                  // only 0x1. Lock 0x2 remains, so logic pauses.
                                  Logic::Paused(3);
                                  Logic::Running(1);
                                },
                                {"SetPaused", "PausePre", "PauseTick:1", "PausePost"}},
                      FrameCase{"push_then_pop",
                                [] {
                                  // The count for bit 0 goes from 0 to 1 and back to 0 before the
                                  // poll, which leaves nothing to announce.
                                  Logic::PushPause(1);
                                  Logic::PopPause(1);
                                },
                                {"RunPre", "RunTick:1", "RunPost"}},
                      FrameCase{
                          "push_zero", [] { Logic::PushPause(0); }, {"RunPre", "RunTick:1", "RunPost"}}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.label); });

// Pause locks and counts: whether logic is paused after the request sequence.
struct PauseCase {
  const char* label;
  std::function<void()> requests;
  bool paused;
};

class LogicPauseTest : public LogicTest, public ::testing::WithParamInterface<PauseCase> {};

// Checks the state reached after one poll and leaves aside which messages were sent;
// LogicFrameTest covers those.
TEST_P(LogicPauseTest, PausedAfterRequests) {
  StartRunning();
  GetParam().requests();
  Poll();
  EXPECT_EQ(Logic::IsPaused(), GetParam().paused);
}

INSTANTIATE_TEST_SUITE_P(
    Logic, LogicPauseTest,
    ::testing::Values(PauseCase{"push_twice_pop_once",
                                [] {
                                  // The count for bit 0 goes 1, 2, 1, so one push is still
                                  // outstanding.
                                  Logic::PushPause(1);
                                  Logic::PushPause(1);
                                  Logic::PopPause(1);
                                },
                                true},
                      PauseCase{"push_twice_pop_twice",
                                [] {
                                  // The count goes 1, 2, 1, 0, and only the second pop lets logic
                                  // run again.
                                  Logic::PushPause(1);
                                  Logic::PushPause(1);
                                  Logic::PopPause(1);
                                  Logic::PopPause(1);
                                },
                                false},
                      PauseCase{"pop_waits_for_locks",
                                [] {
                                  // The pop brings the count back to 0, but lock 0x2 is still
                                  // held, so popping alone does not resume logic.
                                  Logic::Paused(2);
                                  Logic::PushPause(1);
                                  Logic::PopPause(1);
                                },
                                true},
                      // A pop on a zero count stays at zero: one push still needs only one pop.
                      PauseCase{"pop_on_zero_never_wraps",
                                [] {
                                  // If the pop went below zero, the push would only bring the
                                  // count back to 0 and logic would keep running. Paused proves
                                  // that the count went 0, 0, 1.
                                  Logic::PopPause(1);
                                  Logic::PushPause(1);
                                },
                                true},
                      PauseCase{"pop_on_zero_then_push_pop",
                                [] {
                                  Logic::PopPause(1);
                                  Logic::PushPause(1);
                                  Logic::PopPause(1);
                                },
                                false},
                      // Running looks at the locks only, not at the counts.
                      PauseCase{"running_clears_last_lock_despite_counts",
                                [] {
                                  // The count for bit 3 is still 1 when Running(2) releases the
                                  // only lock, yet logic runs.
                                  Logic::PushPause(8);
                                  Logic::Paused(2);
                                  Logic::Running(2);
                                },
                                false},
                      PauseCase{"counts_per_bit",
                                [] {
                                  // The argument is a mask with one count per bit: the push raises
                                  // bits 0 and 1, the pop lowers bit 0, and bit 1 still holds the
                                  // pause.
                                  Logic::PushPause(0x3);
                                  Logic::PopPause(0x1);
                                },
                                true},
                      PauseCase{"counts_per_bit_all_popped",
                                [] {
                                  // The two bits may be popped by separate calls; logic resumes
                                  // once both counts are 0.
                                  Logic::PushPause(0x3);
                                  Logic::PopPause(0x1);
                                  Logic::PopPause(0x2);
                                },
                                false},
                      PauseCase{"high_bit", [] { Logic::PushPause(0x80000000u); }, true}),
    [](const ::testing::TestParamInfo<PauseCase>& info) { return std::string(info.param.label); });

TEST_F(LogicTest, FrozenSendsNullIdsWhileTheFrameNumberAdvances) {
  StartRunning();
  // Frozen is entered through the debug request. It is announced once, then polls stay silent, and
  // it does not count as paused.
  Logic::DebugRequestState(Logic::LOGIC_STATE_FROZEN);
  EXPECT_EQ(Poll(), Heard{"SetFrozen"});
  EXPECT_EQ(Poll(), Heard{});
  EXPECT_FALSE(Logic::IsPaused());
  // Deferred deletions still run while frozen.
  int destroyed = 0;
  CEventHandler::Delete(new RecordingHandler("doomed", nullptr, &destroyed));
  EXPECT_EQ(Poll(), Heard{});
  EXPECT_EQ(destroyed, 1);
  // StartRunning made the first poll and the frozen state three more, so the counter stands at 4
  // and the next running tick carries 4.
  EXPECT_EQ(Logic::GetRunningTickFrameNumber(), 4u);
  Logic::Running(1);
  EXPECT_EQ(Poll(), (Heard{"SetRunning", "RunPre", "RunTick:4", "RunPost"}));
}

TEST_F(LogicTest, DisabledLogicAnnouncesChangesButSendsNoTicks) {
  StartRunning();
  // Disabling stops the ticks, the frame number and the deferred deletions, while state changes
  // are still applied and announced.
  Logic::SetEnabled(0);
  EXPECT_FALSE(Logic::IsEnabled());
  Logic::Paused(1);
  EXPECT_EQ(Poll(), Heard{"SetPaused"});
  EXPECT_TRUE(Logic::IsPaused());
  int destroyed = 0;
  CEventHandler::Delete(new RecordingHandler("doomed", nullptr, &destroyed));
  EXPECT_EQ(Poll(), Heard{});
  // The handler outlives this poll, because deletions wait until logic is enabled again.
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(Logic::GetRunningTickFrameNumber(), 1u);
  Logic::SetEnabled(1);
  // SetPaused was already sent while disabled, so only the ticks follow. They carry 1, the number
  // at which the counter stopped, and the waiting deletion runs in the same poll.
  EXPECT_EQ(Poll(), (Heard{"PausePre", "PauseTick:1", "PausePost"}));
  EXPECT_EQ(destroyed, 1);
}

TEST_F(LogicTest, DeferredDeletionRunsAfterThePostTick) {
  StartRunning();
  int destroyed = 0;
  std::vector<Call> calls;
  auto* doomed = new RecordingHandler("doomed", &calls, &destroyed);
  doomed->Link(PXD::iMsgRunningTick);
  doomed->Link(PXD::iMsgRunningPostTick);
  // Asks for its own deletion from its tick: it misses the post-tick and is
  // destroyed only after every handler of that post-tick ran.
  doomed->onMsg = [](RecordingHandler& self, PXD::CMsg& msg) {
    if (msg.IsMsg(PXD::iMsgRunningTick)) CEventHandler::Delete(&self);
  };
  // Starts at -1 so that a 0 afterwards proves both that the listener heard the post-tick and that
  // the handler was still alive then.
  int destroyedAtPostTick = -1;
  // The hook refers to locals of this test, so nothing may poll once the body has ended.
  listener->onMsg = [&](PXD::CMsg& msg) {
    if (msg.IsMsg(PXD::iMsgRunningPostTick)) destroyedAtPostTick = destroyed;
  };
  Poll();
  // The single call is the running tick; the post-tick no longer reaches a handler that is waiting
  // for deletion.
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(destroyedAtPostTick, 0);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(msgtest::LinkCount(PXD::iMsgRunningTick), 1);  // the listener only
}

}  // namespace
