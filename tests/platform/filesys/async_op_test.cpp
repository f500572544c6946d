// Asynchronous operations on the device workers: opens through every path
// form and the search path, reads, priorities, slicing, cancel, waits,
// failures, virtual devices and files served out of a parent file.
#include "filesys_test_env.h"
#include "platform/thread/thread_time.h"

namespace {

using namespace fstest;
using KZ::Thread::kTimeoutNone;

// Two steps in one division: a quarter of the bus clock is the tick rate, and a thousandth of that
// is one millisecond. A 4,000,000 Hz bus would give 1,000 ticks.
constexpr std::uint64_t kTicksPerMs = OS_BUS_CLOCK / 4000;

// What a callback saw.
struct Seen {
  std::atomic<int> calls{0};
  // 99 marks a callback that has not run; the tests compare it with real OPSTATUS values, so it
  // must stay different from them.
  std::atomic<int> status{99};
  // Not atomic, unlike its neighbours: read it only after the operation's status or done shows
  // that the callback has finished.
  std::thread::id thread;
  std::atomic<bool> done{false};
};

// mContext must point to a Seen that outlives the operation. The thread is written before the
// atomic stores and done is set last, so a reader that sees done also sees the other fields filled
// in.
void Record(kfs::AsyncOp* op) {
  auto* seen = static_cast<Seen*>(op->mContext);
  seen->thread = std::this_thread::get_id();
  seen->status.store(op->mStatus.load());
  seen->calls.fetch_add(1);
  seen->done.store(true);
}

// As Record, taking its time before it reports itself done.
void SlowRecord(kfs::AsyncOp* op) {
  auto* seen = static_cast<Seen*>(op->mContext);
  seen->calls.fetch_add(1);
  // The yields stretch the time between the start of the callback and done, so a status published
  // too early would be caught by the polling loop that uses this.
  for (int i = 0; i < 50; ++i) std::this_thread::yield();
  seen->done.store(true);
}

// Read order on the gate device.
std::vector<std::string> ReadNames(GateDriver* gate) {
  std::vector<std::string> names;
  // Each read becomes "name@position", for example "large@4104", so one comparison checks both the
  // order of the files and where each slice began.
  for (const auto& r : gate->Reads()) names.push_back(r.name + "@" + std::to_string(r.position));
  return names;
}

using AsyncOps = DiscTest;

TEST_F(AsyncOps, EveryPathFormOpensTheSameDiscFile) {
  const std::string expected = Pattern(1000, 1);
  for (const char* path : {"DVD:/dir/file.bin", "DVD:\\dir\\file.bin", "/dir/file.bin", "dir/file.bin",
                           "DVD:/DIR/FILE.BIN", "Dir\\File.bin"}) {
    int status = 0;
    kfs::Handle* handle = OpenWait(path, &status);
    ASSERT_EQ(status, kfs::OPSTATUS_COMPLETE) << path;
    ASSERT_NE(handle, nullptr) << path;
    EXPECT_EQ(kfs::GetSize(handle), 1000u) << path;
    EXPECT_EQ(handle->mDevice, DiscDevice()) << path;
    EXPECT_EQ(handle->mDriver, kfs::libdevice) << path;
    // A file opened directly is its own parent; a member of a pack file has a different handle
    // here.
    EXPECT_EQ(handle->mpParentFile, handle) << path;
    EXPECT_EQ(ReadWait(handle, 0, 1000), expected) << path;
    CloseWait(handle);
  }
  for (const char* path : {"DVD:/dir/missing.bin", "DVD:/dir", "dir/sub", "missing.bin", "/missing.bin",
                           "DVD:/../outside.bin"}) {
    // A directory, a missing file and a path that climbs out of the root all have to end alike: no
    // handle and a failed status.
    int status = 0;
    EXPECT_EQ(OpenWait(path, &status), nullptr) << path;
    EXPECT_EQ(status, kfs::OPSTATUS_FAILED) << path;
  }
}

TEST_F(AsyncOps, UnknownDevicePrefixFailsAtOnceOnTheCallersThread) {
  Env& env = TheEnv();
  // Counted before the open, so the comparison further down shows whether the failed open kept any
  // block.
  const std::size_t before = env.allocator->LiveBlocks();
  Seen seen;
  kfs::AsyncOp op;
  op.Open("nope:/dir/file.bin", 0, Record, &seen, 0);
  // A time limit of 0 polls without waiting, so the failure must already be recorded when Open
  // returns. That fits the callback having run on this thread.
  EXPECT_EQ(op.GetStatus(0), kfs::OPSTATUS_FAILED);
  EXPECT_EQ(seen.calls.load(), 1);
  EXPECT_EQ(seen.status.load(), kfs::OPSTATUS_FAILED);
  EXPECT_EQ(seen.thread, std::this_thread::get_id());
  EXPECT_EQ(op.GetResultHandle(), nullptr);
  // An unlimited wait on an operation that never reached a device queue has to return too, rather
  // than wait for a worker that will not come.
  EXPECT_EQ(op.GetStatusWithDeviceCheck(kTimeoutNone), kfs::OPSTATUS_FAILED);
  EXPECT_EQ(env.allocator->LiveBlocks(), before) << "the path copy is freed";

  // Operations on no file fail the same way.
  kfs::AsyncOp read;
  char buffer[8];
  // A null handle names no device to queue on, so the operation must end as failed inside the
  // call, and polling with 0 sees it at once.
  read.Read(nullptr, buffer, 0, 8, nullptr, nullptr, 0);
  EXPECT_EQ(read.GetStatus(0), kfs::OPSTATUS_FAILED);
  kfs::AsyncOp close;
  close.Close(nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(close.GetStatus(0), kfs::OPSTATUS_FAILED);
}

TEST_F(AsyncOps, SearchPathLooksOnEachDeviceInOrder) {
  Env& env = TheEnv();
  env.big->Put("both.txt", "from big");
  env.big->Put("dir/only_big.bin", "big only");
  // Order matters: both.txt exists on both devices, and the copy on "big:" must win because it is
  // listed first. only_disc.txt misses there and is found on "DVD:".
  ASSERT_TRUE(env.manager->SetSearchPath("big:;DVD:"));

  const struct {
    const char* path;
    const char* contents;  // null: the open fails
    kfs::Device* device;
  } cases[] = {
      {"both.txt", "from big", env.bigDevice},
      {"only_disc.txt", "disc only", DiscDevice()},
      {"dir/only_big.bin", "big only", env.bigDevice},
      {"/both.txt", "from big", env.bigDevice},
      {"/only_disc.txt", nullptr, nullptr},  // absolute: the first location only
      {"nowhere.txt", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // Each case starts from the same contents on the big device, whatever the previous one left
    // recorded there.
    env.big->Clear();
    env.big->Put("both.txt", "from big");
    env.big->Put("dir/only_big.bin", "big only");
    int status = 0;
    kfs::Handle* handle = OpenWait(c.path, &status);
    if (c.contents == nullptr) {
      EXPECT_EQ(handle, nullptr) << c.path;
      EXPECT_EQ(status, kfs::OPSTATUS_FAILED) << c.path;
      // A failed open gives no handle, so there is nothing to read or close.
      continue;
    }
    ASSERT_NE(handle, nullptr) << c.path;
    EXPECT_EQ(handle->mDevice, c.device) << c.path;
    EXPECT_EQ(ReadWait(handle, 0, 100), c.contents) << c.path;
    CloseWait(handle);
  }

  // The archive device is asked first, with the composed path; relative
  // opens run on the null device's worker.
  env.big->Clear();
  kfs::Handle* handle = OpenWait("only_disc.txt");
  ASSERT_NE(handle, nullptr);
  // The Clear above also dropped the opens recorded by the loop, so the list holds just this
  // attempt. It shows the miss on "big:" that came before the disc served the file.
  EXPECT_EQ(env.big->Opened(), std::vector<std::string>{"big:/only_disc.txt"});
  EXPECT_NE(env.big->LastOpenThread(), std::this_thread::get_id());
  CloseWait(handle);
}

TEST_F(AsyncOps, ComposedPathLongerThanItsBufferFailsTheOpen) {
  // dir(100)/dir(100)/name(50): 252 characters, so "DVD:/" + path needs 257.
  const std::string a(100, 'a');
  const std::string b(100, 'b');
  // 46 letters and the four of ".bin" make 50, which brings the relative path to 100 + 1 + 100 + 1
  // + 50 = 252.
  const std::string name = std::string(46, 'n') + ".bin";
  const std::string rel = a + "/" + b + "/" + name;
  ASSERT_EQ(rel.size(), 252u);
  Write(rel, "the long one");
  // What a cut at 255 characters would open instead.
  Write(a + "/" + b + "/" + name.substr(0, 48), "a decoy");
  Rescan();

  int status = 0;
  // A path cut to fit would succeed with the wrong file: 5 characters of prefix, 202 of
  // directories and 48 of the name make 255, which is exactly the decoy. Too long must therefore
  // mean failed, not shortened.
  EXPECT_EQ(OpenWait(rel.c_str(), &status), nullptr);
  EXPECT_EQ(status, kfs::OPSTATUS_FAILED);
  EXPECT_EQ(OpenWait(("DVD:/" + rel).c_str(), &status), nullptr) << "257 characters do not fit the disc path";
  EXPECT_EQ(status, kfs::OPSTATUS_FAILED);
  // 253 characters fit: the absolute form reaches the file itself.
  kfs::Handle* handle = OpenWait(("/" + rel).c_str(), &status);
  ASSERT_NE(handle, nullptr);
  // The contents tell the real file from the decoy, which a valid handle alone would not.
  EXPECT_EQ(ReadWait(handle, 0, 64), "the long one");
  CloseWait(handle);
}

TEST_F(AsyncOps, ReadsEndAtTheEndOfTheFile) {
  const std::string file = Pattern(1000, 1);
  kfs::Handle* handle = OpenWait("DVD:/dir/file.bin");
  ASSERT_NE(handle, nullptr);
  const struct {
    std::uint64_t position;
    std::uint64_t size;
    std::uint64_t expected;
  } cases[] = {
      {0, 1000, 1000}, {960, 100, 40}, {3, 997, 997}, {999, 1, 1},  {1000, 10, 0},
      {1001, 10, 0},  // past the end: nothing, rather than bytes from the old position
      {0, 0, 0},       {0, 5000, 1000}, {123, 77, 77},
  };
  for (const auto& c : cases) {
    int status = 0;
    const std::string got = ReadWait(handle, c.position, c.size, &status);
    // Reading at or past the end is no error: the status is complete and only the size tells how
    // much came. For 960+100 in a file of 1000 bytes that is 40, for 1000+10 it is 0.
    EXPECT_EQ(status, kfs::OPSTATUS_COMPLETE) << c.position << "+" << c.size;
    ASSERT_EQ(got.size(), c.expected) << c.position << "+" << c.size;
    // substr throws when its start lies beyond the string, so position 1001 is brought back to
    // 1000, where the expected text is empty.
    EXPECT_EQ(got, file.substr(std::min<std::uint64_t>(c.position, 1000), c.expected)) << c.position;
  }
  CloseWait(handle);
}

TEST_F(AsyncOps, HigherPrioritiesRunFirstAndEqualOnesInIssueOrder) {
  Env& env = TheEnv();
  kfs::Handle* hold = OpenWait("gate:/hold");
  kfs::Handle* files[4] = {OpenWait("gate:/p0"), OpenWait("gate:/p5"), OpenWait("gate:/p5b"), OpenWait("gate:/p0b")};
  ASSERT_NE(hold, nullptr);
  env.gate->CloseGate();
  char buffer[5][16];
  kfs::AsyncOp holdOp;
  // This read keeps the worker busy at the closed gate, so that the four reads after it pile up in
  // the queue and their order can be chosen by priority.
  holdOp.Read(hold, buffer[4], 0, 16, nullptr, nullptr, 0);
  // The worker must hold this read before the others are issued; otherwise one of priority 5 could
  // overtake it and the expected order would not hold.
  ASSERT_TRUE(WaitFor([&] { return env.gate->ReadsStarted() == 1; }));

  kfs::AsyncOp ops[4];
  const int priorities[4] = {0, 5, 5, 0};
  for (int i = 0; i < 4; ++i) ops[i].Read(files[i], buffer[i], 0, 16, nullptr, nullptr, priorities[i]);
  for (auto& op : ops) EXPECT_EQ(op.GetStatus(0), kfs::OPSTATUS_PENDING);
  // The read held at the gate has left the queue, so four are counted, not five.
  EXPECT_EQ(env.gateDevice->GetQueuedCount(), 4);

  env.gate->OpenGate();
  for (auto& op : ops) EXPECT_EQ(op.GetStatus(kTimeoutNone), kfs::OPSTATUS_COMPLETE);
  EXPECT_EQ(holdOp.GetStatus(kTimeoutNone), kfs::OPSTATUS_COMPLETE);
  // Priorities 0, 5, 5, 0 were issued as p0, p5, p5b, p0b. The two fives go first, and inside each
  // priority the earlier issue wins.
  EXPECT_EQ(ReadNames(env.gate), (std::vector<std::string>{"hold@0", "p5@0", "p5b@0", "p0@0", "p0b@0"}));
  for (kfs::Handle* h : files) CloseWait(h);
  CloseWait(hold);
}

TEST_F(AsyncOps, CallbacksRunOnTheWorkerBeforeWaitersSeeTheStatus) {
  Env& env = TheEnv();
  kfs::Handle* handle = OpenWait("gate:/cb");
  ASSERT_NE(handle, nullptr);
  // The order of callback and wake-up is a race between two threads, so one good round proves
  // little and the check is repeated.
  for (int round = 0; round < 20; ++round) {
    Seen seen;
    char buffer[32];
    kfs::AsyncOp op;
    op.Read(handle, buffer, 0, 32, Record, &seen, 0);
    ASSERT_EQ(op.GetStatus(kTimeoutNone), kfs::OPSTATUS_COMPLETE);
    EXPECT_TRUE(seen.done.load()) << "the callback ran before the waiter saw the status";
    EXPECT_EQ(seen.status.load(), kfs::OPSTATUS_COMPLETE) << "the status is set when the callback runs";
    EXPECT_EQ(seen.thread, env.gate->ReadThread());
    EXPECT_NE(seen.thread, std::this_thread::get_id());
    EXPECT_EQ(op.GetResultSize(), 32u);
  }
  // A caller polling without waiting may free the record as soon as it sees
  // the status, so it must not see it while the callback still runs.
  for (int round = 0; round < 200; ++round) {
    // The record, the buffer and the operation all end with the round. If the status showed before
    // the callback was finished, SlowRecord would still be writing to a dead object.
    Seen seen;
    char buffer[32];
    kfs::AsyncOp op;
    op.Read(handle, buffer, 0, 32, SlowRecord, &seen, 0);
    while (op.GetStatus(0) == kfs::OPSTATUS_PENDING) std::this_thread::yield();
    // done is the last thing SlowRecord sets, so finding it true here means the whole callback was
    // over when the status became visible.
    ASSERT_TRUE(seen.done.load()) << "round " << round;
  }
  CloseWait(handle);
}

TEST_F(AsyncOps, CancelTakesQueuedOperationsOutAndWakesTheirWaiters) {
  Env& env = TheEnv();
  kfs::Handle* hold = OpenWait("gate:/hold");
  kfs::Handle* victim = OpenWait("gate:/victim");
  ASSERT_NE(hold, nullptr);
  ASSERT_NE(victim, nullptr);
  env.gate->CloseGate();
  char buffer[2][16];
  Seen holdSeen;
  kfs::AsyncOp holdOp;
  holdOp.Read(hold, buffer[0], 0, 16, Record, &holdSeen, 0);
  // Once the worker is inside this read, whatever is issued next stays queued, which is the state
  // that Cancel can act on.
  ASSERT_TRUE(WaitFor([&] { return env.gate->ReadsStarted() == 1; }));

  // Taken after the held read was issued, so LiveSince below looks only at blocks asked for by the
  // two operations that get cancelled.
  const std::size_t requestsBefore = env.allocator->RequestCount();
  Seen seen;
  kfs::AsyncOp op;
  op.Read(victim, buffer[1], 0, 16, Record, &seen, 0);
  kfs::AsyncOp queuedOpen;
  // This open waits behind the held read and owns a copy of its path, which only the cancel can
  // give back because the worker never reaches it.
  queuedOpen.Open("gate:/never", 0, nullptr, nullptr, 0);

  // A waiter that blocks on the queued read.
  std::atomic<int> woke{99};
  std::thread waiter([&] { woke.store(op.GetStatus(kTimeoutNone)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it block (not needed for the result)

  // Cancel finishes a queued operation on the spot: the status, the flag and the single callback
  // can all be checked right after it, with the gate still closed.
  op.Cancel();
  EXPECT_EQ(op.GetStatus(0), kfs::OPSTATUS_CANCELLED);
  EXPECT_TRUE(op.mCancelled.load());
  EXPECT_EQ(seen.calls.load(), 1);
  EXPECT_EQ(seen.status.load(), kfs::OPSTATUS_CANCELLED);
  EXPECT_EQ(seen.thread, std::this_thread::get_id()) << "a cancel calls back on the cancelling thread";
  // The waiter wakes although the worker is still held (if it does not,
  // the gate opens so that the next completion frees it).
  const bool wokeAlone = WaitFor([&] { return woke.load() != 99; });
  // Without this a waiter that stayed asleep would make join hang; opening the gate lets the test
  // report the failure instead.
  if (!wokeAlone) env.gate->OpenGate();
  EXPECT_TRUE(wokeAlone);
  EXPECT_EQ(woke.load(), kfs::OPSTATUS_CANCELLED);
  waiter.join();

  // A cancelled open gives back its path copy.
  queuedOpen.Cancel();
  EXPECT_EQ(queuedOpen.GetStatus(0), kfs::OPSTATUS_CANCELLED);
  EXPECT_EQ(queuedOpen.GetResultHandle(), nullptr);
  EXPECT_TRUE(env.allocator->LiveSince(requestsBefore).empty());

  // The operation the worker holds runs to its end; a finished one ignores Cancel.
  holdOp.Cancel();
  // Cancelling a read the worker already holds changes nothing: it is still pending here, and
  // completes once the gate opens.
  EXPECT_EQ(holdOp.GetStatus(0), kfs::OPSTATUS_PENDING);
  env.gate->OpenGate();
  EXPECT_EQ(holdOp.GetStatus(kTimeoutNone), kfs::OPSTATUS_COMPLETE);
  holdOp.Cancel();
  EXPECT_EQ(holdOp.GetStatus(0), kfs::OPSTATUS_COMPLETE);
  // One call in total, although Cancel was used twice on this operation, once while it ran and
  // once after it had finished.
  EXPECT_EQ(holdSeen.calls.load(), 1);
  EXPECT_EQ(ReadNames(env.gate), std::vector<std::string>{"hold@0"}) << "the cancelled read never ran";
  CloseWait(hold);
  CloseWait(victim);
}

TEST_F(AsyncOps, AWaitWithADeadlineReturnsPendingWhenItPasses) {
  Env& env = TheEnv();
  kfs::Handle* handle = OpenWait("gate:/slow");
  ASSERT_NE(handle, nullptr);
  console::host::SetClockMode(console::host::ClockMode::Virtual);
  env.gate->CloseGate();
  char buffer[16];
  kfs::AsyncOp op;
  op.Read(handle, buffer, 0, 16, nullptr, nullptr, 0);
  ASSERT_TRUE(WaitFor([&] { return env.gate->ReadsStarted() == 1; }));

  // Taken after the clock became virtual, so the deadline lies on the same clock that AdvanceClock
  // moves.
  const KZ::Thread::ThreadTime deadline = KZ::Thread::GetThreadTime() + 50;
  std::atomic<int> result{99};
  std::thread waiter([&] { result.store(op.GetStatus(deadline)); });
  // The first step reaches 20 ms, short of the 50 ms limit, and the second brings the total to 60
  // ms. If the thread starts only after both steps, the deadline has already passed and the result
  // is the same.
  console::host::AdvanceClock(20 * kTicksPerMs);
  console::host::AdvanceClock(40 * kTicksPerMs);
  EXPECT_TRUE(WaitFor([&] { return result.load() != 99; }));
  // The gate is still closed, so the operation cannot have ended: pending here means the wait ran
  // out, not that anything happened to the read.
  EXPECT_EQ(result.load(), kfs::OPSTATUS_PENDING);
  waiter.join();
  // A deadline already passed does not wait.
  EXPECT_EQ(op.GetStatus(deadline), kfs::OPSTATUS_PENDING);

  env.gate->OpenGate();
  // A wait that timed out leaves the operation alone, so a second wait can still collect its
  // normal end. It must do so before buffer and op go out of scope.
  EXPECT_EQ(op.GetStatus(kTimeoutNone), kfs::OPSTATUS_COMPLETE);
  CloseWait(handle);
}

TEST_F(AsyncOps, NegativeDriverReadFailsWithTheCountsUnchanged) {
  kfs::Handle* handle = OpenWait("gate:/fail");
  ASSERT_NE(handle, nullptr);
  char buffer[100];
  kfs::AsyncOp op;
  op.Read(handle, buffer, 10, 100, nullptr, nullptr, 0);
  EXPECT_EQ(op.GetStatus(kTimeoutNone), kfs::OPSTATUS_FAILED);
  EXPECT_EQ(op.GetResultSize(), 0u);
  // The failed read still holds its request, 100 bytes at position 10 with the same buffer, while
  // the result size stays 0.
  EXPECT_EQ(op.mAmount, 100u);
  EXPECT_EQ(op.mValue, 10u);
  EXPECT_EQ(op.mData, buffer);
  CloseWait(handle);
}

TEST_F(AsyncOps, SlicedReadsLetHigherPrioritiesRunBetweenSlices) {
  Env& env = TheEnv();
  // Reads longer than 4096 bytes are now split. The 16384 bytes below take four slices, and after
  // each one the worker can pick another operation.
  env.manager->SetReadQuantumSize(4096);
  kfs::Handle* large = OpenWait("gate:/large");
  kfs::Handle* urgent = OpenWait("gate:/urgent");
  kfs::Handle* shortFile = OpenWait("gate:/short");
  ASSERT_NE(large, nullptr);
  env.gate->CloseGate();
  std::vector<std::uint8_t> big(16384);
  char small[100];
  kfs::AsyncOp bulk;
  // Starting at 8 rather than 0 shows that slice positions count from the requested position, not
  // from the start of the file.
  bulk.Read(large, big.data(), 8, big.size(), nullptr, nullptr, 0);
  ASSERT_TRUE(WaitFor([&] { return env.gate->ReadsStarted() == 1; }));
  kfs::AsyncOp quick;
  // Issued while the first slice is held at the gate, so it cannot stop that slice but must run
  // before the second.
  quick.Read(urgent, small, 0, sizeof small, nullptr, nullptr, 5);
  env.gate->OpenGate();

  EXPECT_EQ(bulk.GetStatus(kTimeoutNone), kfs::OPSTATUS_COMPLETE);
  EXPECT_EQ(quick.GetStatus(kTimeoutNone), kfs::OPSTATUS_COMPLETE);
  EXPECT_EQ(bulk.GetResultSize(), 16384u);
  // The slices begin at 8, 8 + 4096 = 4104, 8200 and 12296. The urgent read slips in after the
  // first, and the bulk read then goes on where it stopped.
  EXPECT_EQ(ReadNames(env.gate),
            (std::vector<std::string>{"large@8", "urgent@0", "large@4104", "large@8200", "large@12296"}));
  // Each byte carries the low eight bits of its file position: index 0 holds 8, and index 248, at
  // position 256, holds 0.
  for (std::size_t i = 0; i < big.size(); ++i) ASSERT_EQ(big[i], static_cast<std::uint8_t>((i + 8) & 0xFF)) << i;
  EXPECT_EQ(large->mOffset, 8u + 16384u);

  // A short read completes with what it got.
  std::vector<std::uint8_t> half(1000);
  kfs::AsyncOp partial;
  // 1000 bytes are under the slice size, so this is a single request. The driver delivers 500, and
  // the caller learns that from the result size, not from the status.
  partial.Read(shortFile, half.data(), 0, half.size(), nullptr, nullptr, 0);
  EXPECT_EQ(partial.GetStatus(kTimeoutNone), kfs::OPSTATUS_COMPLETE);
  EXPECT_EQ(partial.GetResultSize(), 500u);
  CloseWait(large);
  CloseWait(urgent);
  CloseWait(shortFile);
}

TEST_F(AsyncOps, SortedPolicyKeepsTheMediumMovingOneWay) {
  Env& env = TheEnv();
  env.manager->SetReadSchedulePolicy(kfs::READ_SCHEDULE_POLICY_SORTED);
  kfs::Handle* files[4] = {OpenWait("gate:/loc300"), OpenWait("gate:/loc100"), OpenWait("gate:/loc400"),
                           OpenWait("gate:/loc200")};
  env.gate->CloseGate();
  char buffer[4][8];
  kfs::AsyncOp ops[4];
  // This read has to be at the gate before the rest are queued: it sets the position, 300, from
  // which the sorted order continues.
  ops[0].Read(files[0], buffer[0], 0, 8, nullptr, nullptr, 0);
  ASSERT_TRUE(WaitFor([&] { return env.gate->ReadsStarted() == 1; }));
  // Issued as 100, 400, 200, so the policies can be told apart. Issue order would run 100, 400,
  // 200 and plain ascending order 100, 200, 400, while a sweep upwards from 300 gives 400, 100,
  // 200.
  for (int i = 1; i < 4; ++i) ops[i].Read(files[i], buffer[i], 0, 8, nullptr, nullptr, 0);
  env.gate->OpenGate();
  for (auto& op : ops) EXPECT_EQ(op.GetStatus(kTimeoutNone), kfs::OPSTATUS_COMPLETE);
  // Queued by location (100, 200, 400); after 300 the drive goes on up to
  // 400, then starts again from the lowest.
  EXPECT_EQ(ReadNames(env.gate), (std::vector<std::string>{"loc300@0", "loc400@0", "loc100@0", "loc200@0"}));
  for (kfs::Handle* h : files) CloseWait(h);
}

TEST_F(AsyncOps, WritesMoveTheCountsAndNegativeWritesFail) {
  Env& env = TheEnv();
  kfs::Handle* handle = OpenWait("gate:/w");
  kfs::Handle* failing = OpenWait("gate:/fail");
  ASSERT_NE(handle, nullptr);
  // One record serves three writes in turn, which works because each is waited for before the next
  // begins.
  kfs::AsyncOp op;
  op.Write(handle, "hello", 7, 5, nullptr, nullptr, 0);
  EXPECT_EQ(op.GetStatus(kTimeoutNone), kfs::OPSTATUS_COMPLETE);
  EXPECT_EQ(op.GetResultSize(), 5u);
  // The handle's offset ends behind the last byte written: position 7 plus 5 bytes.
  EXPECT_EQ(handle->mOffset, 12u);
  EXPECT_EQ(env.gate->Writes(), std::vector<std::string>{"7:hello"});
  op.Write(failing, "x", 0, 1, nullptr, nullptr, 0);
  EXPECT_EQ(op.GetStatus(kTimeoutNone), kfs::OPSTATUS_FAILED);
  // The size must be 0 again, not the 5 left over from the previous write with the same record.
  EXPECT_EQ(op.GetResultSize(), 0u);
  // The disc is read-only: a write moves nothing.
  kfs::Handle* disc = OpenWait("DVD:/dir/file.bin");
  op.Write(disc, "x", 0, 1, nullptr, nullptr, 0);
  EXPECT_EQ(op.GetStatus(kTimeoutNone), kfs::OPSTATUS_COMPLETE);
  // A write to the disc reports complete with 0 bytes, so the status alone does not show that data
  // was stored.
  EXPECT_EQ(op.GetResultSize(), 0u);
  CloseWait(disc);
  CloseWait(handle);
  CloseWait(failing);
}

TEST_F(AsyncOps, VirtualDevicesRunOnTheNullDevicesWorker) {
  Env& env = TheEnv();
  env.virt->Put("v.txt", "virtual");
  Seen relative;
  kfs::AsyncOp open;
  open.Open("only_disc.txt", 0, Record, &relative, 0);
  // No GetStatus comes first: GetResultHandle itself has to wait for the open to end before it can
  // return the handle.
  kfs::Handle* disc = open.GetResultHandle();
  ASSERT_NE(disc, nullptr);

  Seen seen;
  open.Open("virt:/v.txt", 0, Record, &seen, 0);
  kfs::Handle* handle = open.GetResultHandle();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->mDevice, env.virtDevice);
  // A relative open runs on the null device's worker, so its callback thread serves as the
  // reference for the virtual device's open and for the gate read further down.
  EXPECT_EQ(seen.thread, relative.thread) << "the null device's worker ran both";
  EXPECT_TRUE(env.virtDevice->IsRunning());
  EXPECT_EQ(ReadWait(handle, 0, 64), "virtual");

  // Cancel and waits find a virtual device's operations on the null
  // device's queue.
  kfs::Handle* hold = OpenWait("vgate:/hold");
  kfs::Handle* victim = OpenWait("vgate:/victim");
  ASSERT_NE(hold, nullptr);
  EXPECT_EQ(hold->mDevice, env.gate2Device);
  env.gate2->CloseGate();
  char buffer[2][8];
  kfs::AsyncOp holdOp;
  holdOp.Read(hold, buffer[0], 0, 8, nullptr, nullptr, 0);
  ASSERT_TRUE(WaitFor([&] { return env.gate2->ReadsStarted() == 1; }));
  EXPECT_EQ(env.gate2->ReadThread(), relative.thread);
  kfs::AsyncOp queued;
  queued.Read(victim, buffer[1], 0, 8, nullptr, nullptr, 0);
  // The queued read counts on the null device and not on the device its handle names. Code that
  // looks for an operation in the handle's own device queue would miss it.
  EXPECT_EQ(env.manager->GetNullDevice()->GetQueuedCount(), 1);
  EXPECT_EQ(env.gate2Device->GetQueuedCount(), 0);
  std::atomic<int> woke{99};
  std::thread waiter([&] { woke.store(queued.GetStatus(kTimeoutNone)); });
  queued.Cancel();
  const bool wokeAlone = WaitFor([&] { return woke.load() != 99; });
  // As in the cancel test above, the gate opens on failure so that join cannot hang.
  if (!wokeAlone) env.gate2->OpenGate();
  EXPECT_TRUE(wokeAlone);
  EXPECT_EQ(woke.load(), kfs::OPSTATUS_CANCELLED);
  waiter.join();
  // The held read must finish before its buffer and record leave scope and before its handle is
  // closed.
  env.gate2->OpenGate();
  EXPECT_EQ(holdOp.GetStatus(kTimeoutNone), kfs::OPSTATUS_COMPLETE);
  EXPECT_EQ(env.gate2->Inits(), 1) << "the driver was initialised when its device started";
  CloseWait(hold);
  CloseWait(victim);
  CloseWait(handle);
  CloseWait(disc);
}

TEST_F(AsyncOps, FilesServedOutOfAParentFileRunOnTheParentsDevice) {
  Env& env = TheEnv();
  const std::string pack = Pattern(300, 3);
  // Taken before the member is opened, so the last check covers both handles, the member's and its
  // parent's.
  const std::size_t live = env.allocator->LiveBlocks();
  Seen opened;
  kfs::AsyncOp op;
  op.Open("pack:/b", 0, Record, &opened, 0);
  kfs::Handle* member = op.GetResultHandle();
  ASSERT_NE(member, nullptr);
  ASSERT_NE(member->mpParentFile, member);
  EXPECT_EQ(member->mDriver, env.pack);
  EXPECT_EQ(member->mDevice, DiscDevice()) << "operations queue on the parent's device";
  EXPECT_EQ(member->mpParentFile->mDevice, DiscDevice());
  EXPECT_EQ(kfs::GetSize(member), 200u);

  Seen discRead;
  std::string bytes(50, '\0');
  op.Read(member, bytes.data(), 20, 50, Record, &discRead, 0);
  ASSERT_EQ(op.GetStatus(kTimeoutNone), kfs::OPSTATUS_COMPLETE);
  // Member b starts 100 bytes into the pack, so its position 20 is byte 120 of the parent file.
  EXPECT_EQ(bytes, pack.substr(120, 50));
  EXPECT_EQ(env.pack->lastParentDriver.load(), kfs::libdevice);
  EXPECT_EQ(env.pack->lastParentFile.load(), member->mpParentFile->mDevFileHandle);
  // The offset counts inside the member: 20 + 50 = 70, not 170 as it would be from the start of
  // the pack.
  EXPECT_EQ(member->mpParentFile->mOffset, 70u) << "the position is kept in the parent handle";
  EXPECT_NE(discRead.thread, opened.thread) << "the open ran on the pack worker, the read on the disc's";

  Seen plain;
  kfs::Handle* disc = OpenWait("DVD:/pack.bin");
  // A read of an ordinary disc file identifies the disc's worker, to compare with the thread that
  // served the member read.
  op.Read(disc, bytes.data(), 0, 10, Record, &plain, 0);
  ASSERT_EQ(op.GetStatus(kTimeoutNone), kfs::OPSTATUS_COMPLETE);
  EXPECT_EQ(discRead.thread, plain.thread);
  CloseWait(disc);

  // The member is 200 bytes long, so reading 500 from position 150 yields the last 50, which are
  // bytes 250 to 299 of the pack.
  EXPECT_EQ(ReadWait(member, 150, 500), pack.substr(250, 50)) << "a member read ends at the member's end";
  CloseWait(member);
  EXPECT_EQ(env.allocator->LiveBlocks(), live) << "closing the member closed its parent";
}

TEST_F(AsyncOps, EveryRecordIsGivenBack) {
  Env& env = TheEnv();
  const std::size_t live = env.allocator->LiveBlocks();
  // Marks the point from which a failing check lists the blocks that are still live.
  const std::size_t from = env.allocator->RequestCount();
  kfs::Handle* handle = OpenWait("dir/file.bin");
  ASSERT_NE(handle, nullptr);
  // The 32-byte alignment, position 0 and a length of 256, a multiple of 32, allow this read to go
  // straight into the caller's memory. The read at 3 for 101 bytes meets none of these conditions
  // for position and length.
  alignas(32) char buffer[256];
  int status = 0;
  ReadWait(handle, 3, 101, &status);  // staged through the bounce buffer
  EXPECT_EQ(status, kfs::OPSTATUS_COMPLETE);
  kfs::AsyncOp direct;
  direct.Read(handle, buffer, 0, 256, nullptr, nullptr, 0);
  EXPECT_EQ(direct.GetStatus(kTimeoutNone), kfs::OPSTATUS_COMPLETE);
  CloseWait(handle);
  EXPECT_EQ(OpenWait("missing.bin"), nullptr);
  EXPECT_TRUE(kfs::Exists("DVD:/dir/file.bin"));
  EXPECT_EQ(env.allocator->LiveBlocks(), live) << ::testing::PrintToString(env.allocator->LiveSince(from));
  EXPECT_EQ(env.allocator->ForeignFrees(), 0);

  // The records asked for, by name and flags.
  std::map<std::string, unsigned> seen;
  // A later request under the same name overwrites the flags of an earlier one, so the map shows
  // the last flags used for each name.
  for (const auto& r : env.allocator->Requests()) seen[r.name] = r.flags;
  // at throws when the name was never requested, so these two lines also check that both blocks
  // were asked for at all.
  EXPECT_EQ(seen.at("FileSys::Handle"), 0u);
  EXPECT_EQ(seen.at("FileSys::DeviceFileHandle"), 0u);
  EXPECT_EQ(seen.count("FileSys::Open Path"), 1u);
  EXPECT_EQ(seen.count("FileSys::Bounce Buffer"), 1u);

  // Without memory an open fails, and nothing is left behind.
  env.allocator->SetFailing(true);
  kfs::AsyncOp op;
  op.Open("DVD:/dir/file.bin", 0, nullptr, nullptr, 0);
  EXPECT_EQ(op.GetStatus(kTimeoutNone), kfs::OPSTATUS_FAILED);
  // With no memory to work with, Exists answers false even for a file that is there, so false does
  // not prove that a file is missing.
  EXPECT_FALSE(kfs::Exists("DVD:/dir/file.bin"));
  env.allocator->SetFailing(false);
  EXPECT_EQ(env.allocator->LiveBlocks(), live);
}

TEST_F(AsyncOps, ExistsAsksTheDeviceThePathNames) {
  Env& env = TheEnv();
  env.big->Put("dir/in_big.bin", "x");
  const struct {
    const char* path;
    bool exists;
  } cases[] = {
      {"DVD:/dir/file.bin", true}, {"dir/file.bin", true},      {"/dir/file.bin", true},
      {"DVD:/dir", false},         {"nope:/dir/file.bin", false}, {"big:/dir/in_big.bin", true},
      {"dir/in_big.bin", false},  // the search path is "DVD:" only
  };
  // Besides missing files, a directory and an unknown device give false. "dir/in_big.bin" shows
  // that a relative path is tried only on the devices in the search path, even if another one has
  // the file.
  for (const auto& c : cases) EXPECT_EQ(kfs::Exists(c.path), c.exists) << c.path;
}

}  // namespace
