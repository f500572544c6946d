// The drive's latency model on the virtual clock: completion times from the
// seek and the transfer rate, cancels and closes of commands taken up, two
// readers, synchronous readers moving the clock, callbacks that close their
// own file, and loader threads whose work holds the clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/dvd.h"
#include "console/host.h"
#include "console/os.h"
#include "console/wait_for.h"

namespace {

namespace fs = std::filesystem;

// Ticks the model gives a transfer: 100 ms of seek, 20.25 ticks a byte.
constexpr u64 kSeek = 6075000;
// The transfer lengths in these tests are multiples of four, so 20.25 ticks a byte gives whole
// numbers: 4096 * 20.25 = 82944.
constexpr u64 k4K = 82944;    // 4096 bytes
constexpr u64 k32K = 663552;  // 32768 bytes

// One callback as it was seen; the time is the virtual clock read inside the callback, which lets
// a test check the exact tick even after the clock has moved far beyond it.
struct Completion {
  DVDFileInfo* file;
  s32 result;
  OSTime at;
};

std::mutex g_mutex;
std::vector<Completion> g_done;

void Record(s32 result, DVDFileInfo* file) {
  // The clock is read before the lock is taken, so waiting for the mutex cannot change the
  // recorded time.
  const OSTime now = OSGetTime();
  std::lock_guard lock(g_mutex);
  g_done.push_back({file, result, now});
}

// Returns a copy, so a test can look through the list without holding the lock that Record needs.
std::vector<Completion> Done() {
  std::lock_guard lock(g_mutex);
  return g_done;
}

class DiscLatency : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's files.
    root_ = fs::temp_directory_path() / ("quillmoor_dvd_latency_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    Write("big.bin", 65536);
    Write("other.bin", 4096);
    console::host::SetDiscRoot(root_.string());
    DVDInit();
    console::host::SetDiscRoot(root_.string());
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    console::host::SetDiscLatency(true);
    // The list is global and outlives a fixture, so completions of an earlier test have to be
    // dropped here.
    std::lock_guard lock(g_mutex);
    g_done.clear();
  }
  void TearDown() override {
    console::host::SetDiscLatency(false);
    console::host::SetClockMode(console::host::ClockMode::Real);
    fs::remove_all(root_);
  }

  // Byte i holds (i * 7 + 1) modulo 256, so a byte shows which offset it was read from: offset 100
  // gives 701, stored as 189. Tests recompute this to check the data that arrived.
  void Write(const std::string& rel, int size) {
    std::ofstream out(root_ / rel, std::ios::binary);
    for (int i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 + 1));
  }
  static u64 Now() { return static_cast<u64>(OSGetTime()); }

  fs::path root_;
};

// The cases depend on their order, because each cost follows from where the previous read ended.
// The read of 64 bytes at 0 ends at 64, so the next one, at 64, pays for its transfer alone; that
// ends at 96, so offset 100 pays the seek again.
TEST_F(DiscLatency, ACompletionComesWhenTheClockPassesTheModelledTime) {
  DVDFileInfo file;
  ASSERT_TRUE(DVDOpen("big.bin", &file));
  alignas(32) static u8 buffer[32768];
  struct Case {
    s32 offset, length;
    u64 ticks;
    const char* what;
  } cases[] = {
      {0, 32768, kSeek + k32K, "the first read seeks"},
      {32768, 32768, k32K, "a read that continues the last does not"},
      {0, 64, kSeek + 1296, "back to the start"},
      {64, 32, 648, "continues again"},
      {100, 32, kSeek + 648, "a gap of four bytes seeks"},
      {65536 - 32, 64, kSeek + 1296, "a tail past the end costs its whole length"},
  };
  for (const Case& c : cases) {
    // 0xEE differs from the first byte each case expects, so an untouched buffer can be told from
    // a filled one.
    std::memset(buffer, 0xEE, sizeof buffer);
    const u64 start = Now();
    const size_t before = Done().size();
    ASSERT_TRUE(DVDReadAsyncPrio(&file, buffer, c.length, c.offset, Record, 2)) << c.what;
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_BUSY) << c.what;
    // Stops one tick short of the due time, where neither the callback nor the data may have
    // arrived.
    console::host::AdvanceClock(c.ticks - 1);
    EXPECT_EQ(Done().size(), before) << c.what << ": completed early";
    EXPECT_EQ(buffer[0], 0xEE) << c.what << ": data arrived before the completion";
    EXPECT_EQ(DVDGetFileInfoStatus(&file), DVD_STATE_BUSY) << c.what;
    // Far past the due time: the completion still comes at its own time.
    console::host::AdvanceClock(OS_TIMER_CLOCK);
    const std::vector<Completion> done = Done();
    ASSERT_EQ(done.size(), before + 1) << c.what;
    // The whole length is reported even for the last case, which asks for 64 bytes when 32 remain
    // in the file.
    EXPECT_EQ(done.back().result, c.length) << c.what;
    EXPECT_EQ(static_cast<u64>(done.back().at) - start, c.ticks) << c.what;
    EXPECT_EQ(buffer[0], static_cast<u8>(c.offset * 7 + 1)) << c.what;
    EXPECT_EQ(DVDGetFileInfoStatus(&file), DVD_STATE_END) << c.what;
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END) << c.what;
  }
  EXPECT_TRUE(DVDClose(&file));
}

TEST_F(DiscLatency, QueuedReadsRunOneAfterAnotherByPriority) {
  DVDFileInfo big, other, urgent;
  ASSERT_TRUE(DVDOpen("big.bin", &big));
  ASSERT_TRUE(DVDOpen("other.bin", &other));
  ASSERT_TRUE(DVDOpen("other.bin", &urgent));
  alignas(32) static u8 buffers[3][4096];
  const u64 start = Now();
  ASSERT_TRUE(DVDReadAsyncPrio(&big, buffers[0], 4096, 0, Record, 2));     // taken up at once
  ASSERT_TRUE(DVDReadAsyncPrio(&other, buffers[1], 4096, 0, Record, 2));   // waits
  ASSERT_TRUE(DVDReadAsyncPrio(&urgent, buffers[2], 4096, 0, Record, 0));  // overtakes it
  console::host::AdvanceClock(4 * OS_TIMER_CLOCK);
  const std::vector<Completion> done = Done();
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[0].file, &big);
  // One seek and 4096 bytes take 6075000 + 82944 = 6157944 ticks.
  EXPECT_EQ(static_cast<u64>(done[0].at) - start, kSeek + k4K);
  EXPECT_EQ(done[1].file, &urgent);
  EXPECT_EQ(static_cast<u64>(done[1].at) - start, 2 * (kSeek + k4K));
  // The same file at the same place: the head is already there.
  EXPECT_EQ(done[2].file, &other);
  // The urgent read left the position at 4096, so going back to offset 0 costs a further seek: 3 *
  // 6157944 = 18473832 ticks from the start.
  EXPECT_EQ(static_cast<u64>(done[2].at) - start, 2 * (kSeek + k4K) + kSeek + k4K);
}

// Two threads that ask at one virtual time (a loader and the sound's reader)
// get the drive in the same order whichever the host ran first, including
// when the first has already been taken up: a run in lockstep repeats.
TEST_F(DiscLatency, TwoThreadsAskingAtOneTimeRunInOneOrderWhicheverAskedFirst) {
  DVDFileInfo big, other;
  ASSERT_TRUE(DVDOpen("big.bin", &big));
  ASSERT_TRUE(DVDOpen("other.bin", &other));
  alignas(32) static u8 buffers[2][4096];
  // Two threads alive together (a finished thread's id may be given again).
  auto askFromTwoThreads = [](DVDFileInfo* first, u8* firstBuffer, DVDFileInfo* second, u8* secondBuffer) {
    // The flags fix the host order of the two requests while the virtual clock stands still. The
    // first thread stays alive until the second has asked, so their ids are sure to differ.
    std::atomic<bool> firstAsked{false}, secondAsked{false};
    std::thread a([&] {
      EXPECT_TRUE(DVDReadAsyncPrio(first, firstBuffer, 4096, 0, Record, 2));
      firstAsked = true;
      while (!secondAsked) std::this_thread::yield();
    });
    std::thread b([&] {
      while (!firstAsked) std::this_thread::yield();
      EXPECT_TRUE(DVDReadAsyncPrio(second, secondBuffer, 4096, 0, Record, 2));
      secondAsked = true;
    });
    a.join();
    b.join();
  };
  // One list for each host order. Times are kept relative to the round's start, since the second
  // round begins later on the same clock.
  std::vector<std::pair<DVDFileInfo*, u64>> orders[2];
  for (int otherFirst = 0; otherFirst < 2; ++otherFirst) {
    {
      std::lock_guard lock(g_mutex);
      g_done.clear();
    }
    const u64 start = Now();
    if (otherFirst) {
      askFromTwoThreads(&other, buffers[1], &big, buffers[0]);
    } else {
      askFromTwoThreads(&big, buffers[0], &other, buffers[1]);
    }
    console::host::AdvanceClock(4 * OS_TIMER_CLOCK);
    const std::vector<Completion> done = Done();
    ASSERT_EQ(done.size(), 2u);
    for (const Completion& c : done) orders[otherFirst].push_back({c.file, static_cast<u64>(c.at) - start});
  }
  // Same files in the same order at the same times, although the second round asked in the
  // opposite order.
  EXPECT_EQ(orders[0], orders[1]);
  EXPECT_EQ(orders[0][0].second, kSeek + k4K) << "the first taken up was not delayed by the swap";
  EXPECT_EQ(orders[0][1].second, 2 * (kSeek + k4K));
  EXPECT_TRUE(DVDClose(&big));
  EXPECT_TRUE(DVDClose(&other));
}

// Three ways to stop a read already taken up must look the same from outside: one cancelled
// completion, an untouched buffer, and a drive that is free at once for the waiting read.
TEST_F(DiscLatency, CancellingATakenUpReadMovesNoDataAndFreesTheDrive) {
  enum class How { Cancel, CancelAsync, Close };
  for (How how : {How::Cancel, How::CancelAsync, How::Close}) {
    SCOPED_TRACE(static_cast<int>(how));
    {
      std::lock_guard lock(g_mutex);
      g_done.clear();
    }
    DVDFileInfo first, second;
    ASSERT_TRUE(DVDOpen("big.bin", &first));
    ASSERT_TRUE(DVDOpen("other.bin", &second));
    alignas(32) static u8 buffers[2][4096];
    std::memset(buffers, 0xEE, sizeof buffers);
    ASSERT_TRUE(DVDReadAsyncPrio(&first, buffers[0], 4096, 0, Record, 2));
    ASSERT_TRUE(DVDReadAsyncPrio(&second, buffers[1], 4096, 0, Record, 2));
    // The first read needs 6157944 ticks, so after 1000000 it is still under way and the second is
    // still queued.
    console::host::AdvanceClock(1000000);
    const u64 cancelledAt = Now();
    bool asked = false;
    switch (how) {
      case How::Cancel:
        asked = DVDCancel(&first.cb) == 0;
        break;
      case How::CancelAsync:
        asked = DVDCancelAsync(&first.cb, nullptr) == TRUE;
        break;
      case How::Close:
        asked = DVDClose(&first) == TRUE;
        break;
    }
    EXPECT_TRUE(asked);
    // Read straight after the call with no clock movement or waiting, so the cancelled callback
    // has to have run before the call returns.
    std::vector<Completion> done = Done();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].file, &first);
    EXPECT_EQ(done[0].result, DVD_RESULT_CANCELED);
    EXPECT_EQ(DVDGetCommandBlockStatus(&first.cb), DVD_STATE_CANCELED);
    // Past the cancelled read's due time: nothing more arrives for it.
    console::host::AdvanceClock(4 * OS_TIMER_CLOCK);
    done = Done();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(buffers[0][0], 0xEE);
    EXPECT_EQ(done[1].file, &second);
    EXPECT_EQ(done[1].result, 4096);
    // Counted from the first request, the second read ends at 1000000 + 6157944 = 7157944 ticks,
    // not at the 12315888 it would need behind a finished read.
    EXPECT_EQ(static_cast<u64>(done[1].at) - cancelledAt, kSeek + k4K)
        << "the next read starts at the cancel";
    EXPECT_EQ(buffers[1][4095], static_cast<u8>(4095 * 7 + 1));
    DVDClose(&first);
    DVDClose(&second);
  }
}

// No one advances the clock here: the blocking calls move it themselves, and by exactly the
// modelled cost.
TEST_F(DiscLatency, ASynchronousReaderMovesTheClockToItsOwnCompletion) {
  DVDFileInfo file;
  ASSERT_TRUE(DVDOpen("big.bin", &file));
  alignas(32) static u8 buffer[4096];
  const u64 start = Now();
  EXPECT_EQ(DVDReadPrio(&file, buffer, 4096, 0, 2), 4096);
  EXPECT_EQ(Now() - start, kSeek + k4K);
  EXPECT_EQ(DVDSeekPrio(&file, 4096, 2), 0);
  EXPECT_EQ(Now() - start, kSeek + k4K) << "a seek to where the head is costs nothing";
  EXPECT_EQ(DVDSeekPrio(&file, 0, 2), 0);
  EXPECT_EQ(Now() - start, 2 * kSeek + k4K);
  // With interrupts disabled the reader lets the completion run.
  const BOOL level = OSDisableInterrupts();
  EXPECT_EQ(DVDReadPrio(&file, buffer, 4096, 0, 2), 4096);
  OSRestoreInterrupts(level);
  // The seek to 0 has already been paid for, so this read adds its transfer alone: 2 * 6075000 + 2
  // * 82944 = 12315888 ticks in total.
  EXPECT_EQ(Now() - start, 2 * kSeek + 2 * k4K);
}

// The host decides which reader goes first, so the test checks the sum alone. Both files are read
// from their start and each costs a seek, which gives 12315888 ticks in either order; a larger
// value would mean that one reader pushed the clock past a completion.
TEST_F(DiscLatency, TwoSynchronousReadersShareTheDriveWithoutOvershootingTheClock) {
  const u64 start = Now();
  s32 results[2] = {0, 0};
  auto reader = [&](int i, const char* path) {
    DVDFileInfo file;
    alignas(32) static u8 buffers[2][4096];
    if (!DVDOpen(path, &file)) return;
    results[i] = DVDReadPrio(&file, buffers[i], 4096, 0, 2);
    DVDClose(&file);
  };
  std::thread a(reader, 0, "big.bin");
  std::thread b(reader, 1, "other.bin");
  a.join();
  b.join();
  EXPECT_EQ(results[0], 4096);
  EXPECT_EQ(results[1], 4096);
  EXPECT_EQ(Now() - start, 2 * (kSeek + k4K));
}

// Global because the callback receives just the result and the file. The mutex guards the count
// and the result, which the test polls while the callback may be writing them.
struct SelfClose {
  DVDFileInfo file;
  std::mutex m;
  int calls = 0;
  s32 result = 0;
};
SelfClose g_selfClose;

void CloseOwnFile(s32 result, DVDFileInfo* file) {
  DVDClose(file);  // would wait for this very callback
  std::lock_guard lock(g_selfClose.m);
  // Counted after the close has returned, so a test that sees the count at 1 can also rely on the
  // file being closed.
  ++g_selfClose.calls;
  g_selfClose.result = result;
}

TEST_F(DiscLatency, ACallbackClosesItsOwnFileWithAndWithoutTheModel) {
  for (bool model : {true, false}) {
    SCOPED_TRACE(model);
    console::host::SetDiscLatency(model);
    {
      std::lock_guard lock(g_selfClose.m);
      g_selfClose.calls = 0;
    }
    ASSERT_TRUE(DVDOpen("other.bin", &g_selfClose.file));
    alignas(32) static u8 buffer[4096];
    ASSERT_TRUE(DVDReadAsyncPrio(&g_selfClose.file, buffer, 4096, 0, CloseOwnFile, 2));
    // With the model the completion needs the clock to move; without it the callback comes with no
    // advance, and the wait below serves both.
    if (model) console::host::AdvanceClock(OS_TIMER_CLOCK);
    ASSERT_TRUE(console_test::WaitFor([] {
      std::lock_guard lock(g_selfClose.m);
      return g_selfClose.calls == 1;
    }));
    std::lock_guard lock(g_selfClose.m);
    EXPECT_EQ(g_selfClose.result, 4096);
    // An entry number of -1 is the mark of a closed file.
    EXPECT_EQ(g_selfClose.file.entryNum, -1);
  }
}

TEST_F(DiscLatency, WithoutTheModelReadsNeedNoTime) {
  console::host::SetDiscLatency(false);
  DVDFileInfo file;
  ASSERT_TRUE(DVDOpen("big.bin", &file));
  alignas(32) static u8 buffer[4096];
  const u64 start = Now();
  ASSERT_TRUE(DVDReadAsyncPrio(&file, buffer, 4096, 0, Record, 2));
  // The clock is not advanced, so the completion can only be waited for in host time; the blocking
  // read after it must not move the clock either.
  ASSERT_TRUE(console_test::WaitFor([] { return Done().size() == 1; }));
  EXPECT_EQ(DVDReadPrio(&file, buffer, 4096, 0, 2), 4096);
  EXPECT_EQ(Now(), start);
}

// The alarm handler is a lambda without captures, so it passes its result and its file through
// globals.
s32 g_fromHandler = 0;
DVDFileInfo g_handlerFile;

TEST_F(DiscLatency, ASynchronousReadOnTheInterruptThreadIsRefused) {
  ASSERT_TRUE(DVDOpen("other.bin", &g_handlerFile));
  OSAlarm alarm;
  OSCreateAlarm(&alarm);
  g_fromHandler = 0;
  OSSetAlarm(&alarm, 100, [](OSAlarm*, OSContext*) {
    alignas(32) static u8 buffer[32];
    g_fromHandler = DVDReadPrio(&g_handlerFile, buffer, 32, 0, 2);
  });
  console::host::AdvanceClock(100);
  // Checked with no wait, so the handler must have run to its end inside the advance that reached
  // its 100 ticks.
  EXPECT_EQ(g_fromHandler, DVD_RESULT_FATAL_ERROR);
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END) << "nothing was left queued";
}

TEST_F(DiscLatency, ReadsWaitingBehindADriveErrorStartWhenItClears) {
  DVDFileInfo file;
  ASSERT_TRUE(DVDOpen("other.bin", &file));
  alignas(32) static u8 buffer[4096];
  // Set before the read is requested, so the read queues behind the error instead of being taken
  // up.
  console::host::SetDriveState(DVD_STATE_RETRY);
  ASSERT_TRUE(DVDReadAsyncPrio(&file, buffer, 4096, 0, Record, 2));
  // Far longer than the read would take on a working drive, yet nothing may complete.
  console::host::AdvanceClock(2 * OS_TIMER_CLOCK);
  EXPECT_TRUE(Done().empty());
  const u64 cleared = Now();
  console::host::SetDriveState(DVD_STATE_END);
  console::host::AdvanceClock(OS_TIMER_CLOCK);
  const std::vector<Completion> done = Done();
  ASSERT_EQ(done.size(), 1u);
  // The cost is counted in full from the moment the error clears; the time spent waiting earns no
  // credit.
  EXPECT_EQ(static_cast<u64>(done[0].at) - cleared, kSeek + k4K);
}

// A loader thread as the file system's worker is: its work is queued by the
// test thread (which takes the loader's clock hold), it runs a chain of
// synchronous reads under the hold, and it lets the hold go when idle. The
// host makes it slow before each read and before it hands the data over, as
// a loaded machine does; the virtual time at which the data arrives, and the
// frame that sees it, must not change. Without the model the reads take no
// virtual time: the data is there before the clock first moves.
TEST_F(DiscLatency, ALoadersDataArrivesAtTheSameVirtualTimeHoweverSlowItsThread) {
  constexpr u64 kFrame = 1013513;  // one field
  // Frames advances the clock in fixed steps, as a game loop would, and AwaitDisc polls and lets
  // the call move the clock.
  enum class Driver { Frames, AwaitDisc };
  struct Case {
    bool model;
    int slowMs;
    Driver driver;
  } cases[] = {{true, 0, Driver::Frames},     {true, 15, Driver::Frames},     {true, 60, Driver::Frames},
               {true, 0, Driver::AwaitDisc},  {true, 15, Driver::AwaitDisc},  {true, 60, Driver::AwaitDisc},
               {false, 0, Driver::Frames},    {false, 60, Driver::Frames},    {false, 60, Driver::AwaitDisc}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.model ? "model, " : "no model, ") << c.slowMs << " ms, "
                                    << (c.driver == Driver::Frames ? "frames" : "polls"));
    console::host::SetDiscLatency(c.model);
    // One seek and three contiguous transfers: 6075000 + 3 * 663552 = 8065656 ticks.
    const u64 kChain = c.model ? kSeek + 3 * k32K : 0;
    console::host::ClockHold hold;
    std::mutex m;
    std::condition_variable cv;
    bool queued = false;
    std::atomic<bool> delivered{false};
    std::atomic<u64> deliveredAt{0};
    s32 results[3] = {0, 0, 0};
    auto slow = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(c.slowMs)); };
    std::thread loader([&] {
      // Ties the hold to this thread. The reads below need the clock to move before they can
      // complete, although the hold was taken for the work they belong to.
      console::host::BindClockHold(&hold);
      {
        std::unique_lock lock(m);
        // The predicate also covers work queued before this thread first waits, when the
        // notification would be missed.
        cv.wait(lock, [&] { return queued; });
      }
      DVDFileInfo file;
      alignas(32) static u8 buffer[32768];
      if (DVDOpen("big.bin", &file)) {
        for (int i = 0; i < 3; ++i) {
          slow();
          // The third read starts at 65536, the very end of big.bin, and still returns and costs
          // its full length.
          results[i] = DVDReadPrio(&file, buffer, 32768, i * 32768, 2);
        }
        DVDClose(&file);
      }
      // A host delay after the last read, before the time is noted: the hold must keep the clock
      // still through it.
      slow();
      deliveredAt = Now();
      delivered = true;
      // Released last, so the clock cannot run on between noting the time and setting the flag
      // that the frame loop checks.
      console::host::ReleaseClockHold(&hold);  // idle
      console::host::BindClockHold(nullptr);
    });
    const u64 start = Now();
    // Taken here, before the work is visible to the loader. Were the loader to take it on waking,
    // the first frames could pass before a slow thread had started its reads.
    console::host::TakeClockHold(&hold);
    {
      std::lock_guard lock(m);
      queued = true;
    }
    cv.notify_all();
    int seenAtFrame = 0;
    if (c.driver == Driver::Frames) {
      // Twenty frames is a bound for the failing case; the chain needs eight.
      for (int frame = 1; frame <= 20 && seenAtFrame == 0; ++frame) {
        console::host::AdvanceClock(kFrame);
        if (delivered) seenAtFrame = frame;
      }
    } else {
      ASSERT_TRUE(console_test::WaitFor([&] {
        console::host::AwaitDisc();
        return delivered.load();
      }));
    }
    // The join has to come before the results are read, as they are plain values written by the
    // loader.
    loader.join();
    for (s32 r : results) EXPECT_EQ(r, 32768);
    EXPECT_EQ(deliveredAt - start, kChain) << "the chain continues: one seek";
    if (c.driver == Driver::Frames) {
      // The chain rounded up to whole frames: 8065656 / 1013513 is about 7.96, so frame 8 sees the
      // data. Without the model the quotient is 0, and the first frame is the earliest that can
      // look.
      EXPECT_EQ(seenAtFrame, std::max(1, static_cast<int>((kChain + kFrame - 1) / kFrame)));
    } else {
      EXPECT_EQ(Now() - start, kChain) << "the poller moved the clock to the completions and no further";
    }
  }
}

}  // namespace
