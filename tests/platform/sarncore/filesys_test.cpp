// sarncore file system: options and the block, ids, priority order, large
// reads in slices, callbacks, cancel, atomic sections, names and the search
// path, and what unknown ids and exhausted pools do.
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sarncore/file.h"
#include "platform/sarncore/filesys.h"
#include "platform/sarncore/synctask.h"
#include "sarn_file_fixture.h"

namespace {

using sarntest::FileBytes;
using sarntest::SarnFileTest;
using sarntest::WaitFor;

// Takes the pool's own mutex so the count is not read while another thread moves a record. Tests
// compare the result with numOps, or with a count taken earlier, to show that no operation record
// was lost.
int FreeOps() {
  gpFileSysInfo->FreeOpsMutex.Lock();
  const int n = static_cast<int>(gpFileSysInfo->FreeOps.nNodes);
  gpFileSysInfo->FreeOpsMutex.Unlock();
  return n;
}

// ---------------------------------------------------------------------------
// Options and the memory block.

TEST(SarnFileOptions, OverheadFollowsTheRecordSizes) {
  FILESYSOPTS saved;
  // The size must be set before the call: it tells FILE_getopts how much of the record it may
  // fill.
  saved.size = sizeof saved;
  FILE_getopts(&saved);
  FILESYSOPTS o = saved;
  const int base = FILE_overhead();
  // The three later cases start again from the saved options, so the change in overhead comes only
  // from the fields raised in that case.
  o.MaxFileOps = saved.MaxFileOps + 1;
  FILE_setopts(&o);
  EXPECT_EQ(FILE_overhead() - base, static_cast<int>(sizeof(FILEOPERATION)));
  o = saved;
  o.MaxOpenFiles = saved.MaxOpenFiles + 3;
  FILE_setopts(&o);
  EXPECT_EQ(FILE_overhead() - base, static_cast<int>(3 * sizeof(FILESYSHANDLE)));
  o = saved;
  o.MaxDevices = saved.MaxDevices + 1;
  FILE_setopts(&o);
  EXPECT_EQ(FILE_overhead() - base, static_cast<int>(sizeof(FILEDEVICE)));
  o = saved;
  o.nSearchPathLength = saved.nSearchPathLength + 100;
  o.nSearchLocs = saved.nSearchLocs + 2;
  FILE_setopts(&o);
  // The path text costs one byte per character and each location one pointer: with 8-byte
  // pointers, 100 characters and 2 locations add 100 + 2 * 8 = 116 bytes.
  EXPECT_EQ(FILE_overhead() - base, static_cast<int>(100 + 2 * sizeof(char*)));
  // The options are global and outlast the test, so the saved ones go back for the tests that
  // follow.
  FILE_setopts(&saved);
}

TEST(SarnFileOptions, DefaultsAndShortRecords) {
  FILESYSOPTS saved;
  saved.size = sizeof saved;
  FILE_getopts(&saved);
  EXPECT_EQ(saved.size, static_cast<int>(sizeof(FILESYSOPTS)));
  // These are the defaults only while earlier tests in the same process put back what they
  // changed.
  EXPECT_EQ(saved.MaxOpenFiles, 15);
  EXPECT_EQ(saved.MaxFileOps, 128);
  EXPECT_EQ(saved.nSearchLocs, 2);
  EXPECT_EQ(saved.nSearchPathLength, 1024);
  EXPECT_EQ(saved.MaxDevices, 3);
  EXPECT_EQ(saved.ThreadStackSize, 4096);
  EXPECT_EQ(saved.LargeReadSliceSize, 32768u);
  EXPECT_EQ(saved.AllocAlignBoundary, 128u);
  EXPECT_EQ(saved.mErrorRetryCount, 1);

  // A record shorter than the layout zeroes what it does not cover.
  FILESYSOPTS shortRec = saved;
  // The size stops right before MaxFileOps, so MaxOpenFiles is still taken. MaxFileOps holds 128
  // in shortRec, copied from saved, but lies outside the size and must read back as 0.
  shortRec.size = static_cast<int>(offsetof(FILESYSOPTS, MaxFileOps));
  shortRec.MaxOpenFiles = 7;
  FILE_setopts(&shortRec);
  FILESYSOPTS now;
  now.size = sizeof now;
  FILE_getopts(&now);
  EXPECT_EQ(now.MaxOpenFiles, 7);
  EXPECT_EQ(now.MaxFileOps, 0);
  EXPECT_EQ(now.LargeReadSliceSize, 0u);

  // A caller asking for part of the record gets just that part.
  FILESYSOPTS part{};
  part.size = static_cast<int>(offsetof(FILESYSOPTS, MaxFileOps));
  // 99 is a marker: the current value is 0, so finding 99 afterwards shows that FILE_getopts wrote
  // nothing past the given size.
  part.MaxFileOps = 99;
  FILE_getopts(&part);
  EXPECT_EQ(part.MaxOpenFiles, 7);
  EXPECT_EQ(part.MaxFileOps, 99);

  // Setting the full record ends the zeroed state from above, and the new boundary must also reach
  // FileAlignTvp, which is checked separately from the options.
  saved.AllocAlignBoundary = 256;
  FILE_setopts(&saved);
  EXPECT_EQ(FileAlignTvp.mValue.u, 256u);
  // 128 is the default checked above, so this leaves the options as the test found them.
  saved.AllocAlignBoundary = 128;
  FILE_setopts(&saved);
}

TEST(SarnFileOptions, InitUsesACallerBlockOrRefusesOneTooSmall) {
  sarntest::LockedAllocator alloc;
  FILESYSOPTS saved;
  saved.size = sizeof saved;
  FILE_getopts(&saved);
  FILESYSOPTS o = saved;
  o.allocator = &alloc;
  o.DiscType = 0;  // "hd:" is not registered: no device starts at init
  FILE_setopts(&o);
  // The block is sized only after FILE_setopts, since the overhead depends on the options. The 64
  // spare bytes leave room to start one byte in, at an odd address.
  std::vector<unsigned char> block(static_cast<std::size_t>(FILE_overhead()) + 64);
  // One byte less than the overhead is refused, and the refusal must leave the system
  // uninitialized so that the next init can succeed.
  EXPECT_FALSE(FILE_init(block.data() + 1, FILE_overhead() - 1));
  EXPECT_FALSE(bIsFileSysInitialized);
  ASSERT_TRUE(FILE_init(block.data() + 1, FILE_overhead()));  // any alignment
  EXPECT_TRUE(bIsFileSysInitialized);
  // With a caller's block the system takes no block of its own from the allocator.
  EXPECT_TRUE(alloc.Named("File System").empty());
  EXPECT_STREQ(SarnFile::GetSearchPath(0), "hd:");
  // The disc device is found for "DVD:x" as well, so device names match without regard to case.
  EXPECT_EQ(FILE_deviceindex(FILE_nametodevice("null:")), 0);
  EXPECT_EQ(FILE_deviceindex(FILE_nametodevice("DVD:x")), 1);
  FILE_restore();
  EXPECT_FALSE(bIsFileSysInitialized);

  // Without a caller's block the init has to allocate one. The allocator is set to fail at once,
  // so the init must report failure and stay uninitialized.
  alloc.FailAfter(0);
  EXPECT_FALSE(FILE_init(nullptr, 0));
  EXPECT_FALSE(bIsFileSysInitialized);
  // The options hold a pointer to the local allocator. They must be put back before alloc goes out
  // of scope, or the global options would keep a dangling pointer.
  FILE_setopts(&saved);
  EXPECT_EQ(alloc.LiveBlocks(), 0u);
}

// ---------------------------------------------------------------------------
// The running file system.

class SarnFileSystem : public SarnFileTest {
 protected:
  void PrepareDisc() override { WriteDiscFile("data/file.bin", 5000); }

  // Registers the content before opening, so the "mem:" driver can find the name. The check is an
  // EXPECT because a gtest ASSERT can't be used in a function that returns a value; callers get 0
  // if the open failed.
  int OpenMem(const char* name, std::size_t size) {
    m_mem.AddFile(name, FileBytes(size));
    const int h = FILESYS_opensync((std::string("mem:") + name).c_str(), 1, 100);
    EXPECT_NE(h, 0);
    return h;
  }
};

TEST_F(SarnFileSystem, IdsCarryTheDeviceAndWrapTheSequence) {
  const int h = OpenMem("a", 10);
  gpFileSysInfo->NextOpMutex.Lock();
  // Starts the sequence two steps before its 16-bit limit, so three requests use 0xFFFE, 0xFFFF
  // and then the first value after the wrap. The mutex guards the counter against requests from
  // other threads.
  gpFileSysInfo->NextOp = 0xFFFE;
  gpFileSysInfo->NextOpMutex.Unlock();
  std::vector<int> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(FILESYS_size(h, 100, nullptr));
  // An id is the sequence number shifted left by 8 with the device index in the low byte, so the
  // next sequence number is 256 higher.
  EXPECT_EQ(ids[0], static_cast<int>(0xFFFE << 8 | m_memIndex));
  EXPECT_EQ(ids[1], ids[0] + 256);
  // Sequence 0 is skipped because 0 is what a refused request returns: on device 0 it would give
  // exactly the id 0.
  EXPECT_EQ(ids[2], static_cast<int>(1 << 8 | m_memIndex));  // never 0
  for (int id : ids) {
    EXPECT_EQ(FILESYS_waitop(id), 1);
    EXPECT_EQ(FILESYS_completeop64(id), 10);
  }
  EXPECT_TRUE(FILESYS_closesync(h, 100));
}

TEST_F(SarnFileSystem, PendingOperationsRunByPriorityThenCreation) {
  const int h = OpenMem("a", 64);
  // A separate buffer for each read lets the driver's log tell the reads apart by their
  // destination address.
  std::vector<std::vector<unsigned char>> buffers(12, std::vector<unsigned char>(4));
  m_mem.CloseGate();
  const int blocker = FILESYS_read(h, 0, buffers[0].data(), 4, 100, nullptr);
  // The blocker must be inside the driver before the others are queued. Otherwise the read with
  // priority 49 could be picked first and the expected order would not hold.
  ASSERT_TRUE(m_mem.WaitEntered(1));
  std::vector<int> ids{blocker};
  for (int i = 1; i <= 10; ++i) ids.push_back(FILESYS_read(h, i, buffers[i].data(), 4, 100, nullptr));
  // A lower number is more urgent, so this last request must run before the ten that were queued
  // earlier.
  ids.push_back(FILESYS_read(h, 11, buffers[11].data(), 4, 49, nullptr));
  m_mem.OpenGate();
  for (int id : ids) {
    ASSERT_EQ(FILESYS_waitop(id), 1);
    EXPECT_EQ(FILESYS_completeop64(id), 4);
  }
  const auto reads = m_mem.Reads();
  ASSERT_EQ(reads.size(), 12u);
  EXPECT_EQ(reads[0].buffer, buffers[0].data());
  EXPECT_EQ(reads[1].buffer, buffers[11].data());  // priority 49 overtakes the ten of 100
  // The log index is shifted by one because the urgent read took position 1: the read made with i
  // = 1 is entry 2, and i = 10 is entry 11.
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(reads[i + 1].buffer, buffers[i].data()) << i;
  FILESYS_closesync(h, 100);
}

TEST_F(SarnFileSystem, LargeReadGoesInSlicesThatUrgentWorkOvertakes) {
  const int h = OpenMem("big", 100000);
  std::vector<unsigned char> big(100000), small(10);
  m_mem.CloseGate();
  const int large = FILESYS_readlarge(h, 0, big.data(), big.size(), 100, nullptr);
  // Waits until the first slice is in the driver, so the urgent read arrives in the middle of the
  // large one and not before it.
  ASSERT_TRUE(m_mem.WaitEntered(1));
  const int urgent = FILESYS_read(h, 500, small.data(), 10, 20, nullptr);
  m_mem.OpenGate();
  ASSERT_EQ(FILESYS_waitop(large), 1);
  ASSERT_EQ(FILESYS_waitop(urgent), 1);
  EXPECT_EQ(FILESYS_completeop64(large), 100000);
  EXPECT_EQ(FILESYS_completeop64(urgent), 10);
  const auto reads = m_mem.Reads();
  std::vector<unsigned> sizes;
  for (const auto& r : reads) sizes.push_back(r.bytes);
  // The slice size is 32768, and 100000 = 3 * 32768 + 1696. The 10-byte read enters after the
  // slice that was already running, and the large read then goes on with its remaining three
  // slices.
  EXPECT_EQ(sizes, (std::vector<unsigned>{32768, 10, 32768, 32768, 1696}));
  // The content check shows that the large read took up again at the right offset after it was
  // overtaken.
  EXPECT_EQ(big, FileBytes(100000));
  const std::vector<unsigned char> expect = FileBytes(510);
  EXPECT_EQ(std::vector<unsigned char>(expect.begin() + 500, expect.end()), small);
  FILESYS_closesync(h, 100);
}

TEST_F(SarnFileSystem, ReadsEndShortAtTheFileEndAndRefuseNegativeCounts) {
  const int h = OpenMem("a", 1000);
  std::vector<unsigned char> buf(100, 0xAA);
  // The file has 1000 bytes, so a read of 100 at offset 990 gets the last 10; the byte after them
  // must keep its fill value.
  EXPECT_EQ(FILESYS_readsync(h, 990, buf.data(), 100, 100), 10);
  EXPECT_EQ(buf[10], 0xAA);
  // A negative count is refused before an operation is made: the id is 0, the synchronous form
  // returns 0 bytes, and the pool stays full.
  EXPECT_EQ(FILESYS_read(h, 0, buf.data(), -1, 100, nullptr), 0);
  EXPECT_EQ(FILESYS_readsync(h, 0, buf.data(), -5, 100), 0);
  EXPECT_EQ(FreeOps(), gpFileSysInfo->numOps);
  // The driver's optimal size cuts a plain read into steps too.
  m_mem.SetOptimalReadSize(300);
  m_mem.ClearLog();
  EXPECT_EQ(FILESYS_readsync(h, 0, buf.data(), 100, 100), 100);
  // A read of no bytes into a null buffer still counts as an operation and completes with 0. A
  // refused request would have id 0 instead, for which FILESYS_completeop64 gives -3.
  const int id = FILESYS_read(h, 0, nullptr, 0, 100, nullptr);
  FILESYS_waitop(id);
  EXPECT_EQ(FILESYS_completeop64(id), 0);
  std::vector<unsigned char> all(1000);
  // With a step limit of 300, 1000 bytes don't fit in one step; the content comparison shows that
  // the steps join without a gap or an overlap.
  EXPECT_EQ(FILESYS_readsync(h, 0, all.data(), 1000, 100), 1000);
  EXPECT_EQ(all, FileBytes(1000));
  FILESYS_closesync(h, 100);
}

TEST_F(SarnFileSystem, CallbacksRunOnTheDeviceOrAtOnceWhenFinished) {
  const int h = OpenMem("a", 10);
  struct Seen {
    std::atomic<int> id{0}, status{99};
    std::atomic<void*> user{nullptr};
    std::atomic<bool> onCaller{false};
    std::thread::id caller;
  } seen;
  seen.caller = std::this_thread::get_id();
  // A lambda converted to a plain function pointer can't capture, so the callback reaches the
  // local record through this static pointer.
  static Seen* s;
  s = &seen;
  auto cb = +[](int id, int status, void* user) {
    s->id = id;
    s->status = status;
    s->user = user;
    s->onCaller = std::this_thread::get_id() == s->caller;
  };
  int marker = 0;
  const int id = FILESYS_size(h, 100, &marker, cb);
  ASSERT_TRUE(WaitFor([&] { return seen.id == id; }));
  EXPECT_EQ(seen.status, 1);
  EXPECT_EQ(seen.user, &marker);
  EXPECT_FALSE(seen.onCaller);

  // Clears the id left by the first call, so the check below can only pass if the callback runs
  // again.
  seen.id = 0;
  // The operation has finished but has not been collected, so its record still exists and the id
  // is still known.
  EXPECT_EQ(FILESYS_callbackop(id, cb), 1);  // finished: called at once, here
  EXPECT_EQ(seen.id, id);
  EXPECT_TRUE(seen.onCaller);
  EXPECT_EQ(FILESYS_completeop64(id), 10);

  // Replaced while still queued.
  m_mem.CloseGate();
  unsigned char b[4];
  const int blocker = FILESYS_read(h, 0, b, 4, 100, nullptr);
  // With the device thread held in the blocker, the size request below stays queued long enough
  // for a callback to be attached to it.
  ASSERT_TRUE(m_mem.WaitEntered(1));
  const int later = FILESYS_size(h, 100, &marker);
  EXPECT_EQ(FILESYS_callbackop(later, cb), 1);
  seen.id = 0;
  m_mem.OpenGate();
  ASSERT_TRUE(WaitFor([&] { return seen.id == later; }));
  FILESYS_waitop(blocker);
  FILESYS_completeop64(blocker);
  FILESYS_completeop64(later);
  FILESYS_closesync(h, 100);
}

TEST_F(SarnFileSystem, UnknownAndCollectedIdsChangeNothing) {
  const int h = OpenMem("a", 10);
  const int id = FILESYS_size(h, 100, nullptr);
  ASSERT_EQ(FILESYS_waitop(id), 1);
  // Collecting the result gives the record back. From here on the same id must be treated like one
  // that was never handed out.
  ASSERT_EQ(FILESYS_completeop64(id), 10);
  const int free = FreeOps();
  static std::atomic<int> calls;
  calls = 0;
  auto cb = +[](int, int, void*) { ++calls; };
  // The set holds the collected id, 0, a negative value, and two ids whose low bytes name the
  // device indices 0x55 and 0xFF.
  const int unknown[] = {id, 0, -1, 0x7FFF00 | 0x55, (5 << 8) | 0xFF};
  for (int u : unknown) {
    EXPECT_EQ(FILESYS_completeop64(u), -3) << u;
    EXPECT_EQ(FILESYS_opstatus(u), -3) << u;
    EXPECT_EQ(FILESYS_callbackop(u, cb), -3) << u;
    EXPECT_EQ(FILESYS_priorityop(u, 1), -3) << u;
    EXPECT_EQ(FILESYS_cancelop(u), -3) << u;
    EXPECT_EQ(FILESYS_waitop(u), -3) << u;
  }
  // An unknown id must not cause the callback to run, even though FILESYS_callbackop calls it at
  // once for a finished operation.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(FreeOps(), free);
  // Operations on handles that are not open are not made.
  unsigned char b[4];
  EXPECT_EQ(FILESYS_read(h + 1, 0, b, 4, 100, nullptr), 0);
  EXPECT_TRUE(FILESYS_closesync(h, 100));
  EXPECT_EQ(FILESYS_size(h, 100, nullptr), 0);  // closed: its generation is gone
  EXPECT_EQ(FILESYS_close(h, 100, nullptr), 0);
  // The refused requests took no operation record, and the close in between gave its own back.
  EXPECT_EQ(FreeOps(), free);
}

TEST_F(SarnFileSystem, CancelCompletesQueuedOperationsAtOnce) {
  const int h = OpenMem("a", 100000);
  std::vector<unsigned char> buf(100000);
  static std::atomic<int> cancelledStatus;
  cancelledStatus = 99;
  auto cb = +[](int, int status, void*) { cancelledStatus = status; };
  m_mem.CloseGate();
  const int running = FILESYS_readlarge(h, 0, buf.data(), buf.size(), 100, nullptr);
  // The first slice of the large read is now in the driver, so the read and the close that follow
  // can only be queued.
  ASSERT_TRUE(m_mem.WaitEntered(1));
  const int queued = FILESYS_read(h, 0, buf.data(), 10, 100, nullptr, cb);
  // Priority 200 puts the close behind the reads, so the handle remains open while they are being
  // cancelled.
  const int close = FILESYS_close(h, 200, nullptr);
  EXPECT_EQ(FILESYS_cancelop(queued), 1);
  EXPECT_EQ(cancelledStatus, -1);  // on this thread, before returning
  EXPECT_EQ(FILESYS_opstatus(queued), -1);
  // If a queued close could be dropped, the driver's handle would stay open; the close must still
  // run, which the open count of 0 at the end confirms.
  EXPECT_EQ(FILESYS_cancelop(close), 0);  // a close cannot be cancelled
  EXPECT_EQ(FILESYS_cancelop(running), 1);  // finishes its slice, then reports -1
  m_mem.OpenGate();
  EXPECT_EQ(FILESYS_waitop(running), -1);
  // The status says cancelled, but the result still tells how many bytes arrived: one slice of
  // 32768. The queued read never started and reports 0.
  EXPECT_EQ(FILESYS_completeop64(running), 32768);
  EXPECT_EQ(FILESYS_completeop64(queued), 0);
  EXPECT_EQ(FILESYS_waitop(close), 1);
  EXPECT_EQ(FILESYS_completeop64(close), 1);
  // Only the first slice reached the driver; the rest of the large read and the queued read did
  // not.
  EXPECT_EQ(m_mem.Reads().size(), 1u);
  EXPECT_EQ(m_mem.OpenCount(), 0);
}

TEST_F(SarnFileSystem, CancelRacingTheDeviceThreadLosesNothing) {
  const int h = OpenMem("a", 4096);
  constexpr int kOps = 100;
  std::vector<unsigned char> buf(64);
  std::vector<int> ids;
  std::thread canceller;
  ids.reserve(kOps);
  // The priorities cycle through 100, 101 and 102, so cancels hit different places in the queue.
  // The reads share one buffer because only their status and count matter here.
  for (int i = 0; i < kOps; ++i) ids.push_back(FILESYS_read(h, i, buf.data(), 16, 100 + i % 3, nullptr));
  canceller = std::thread([&] {
    // Takes the odd indices from 99 down to 1, which is 50 cancels. Their results are ignored,
    // since an operation may have run before its cancel arrives.
    for (int i = kOps - 1; i >= 0; i -= 2) FILESYS_cancelop(ids[static_cast<std::size_t>(i)]);
  });
  canceller.join();
  int done = 0, cancelled = 0;
  for (int id : ids) {
    const int st = FILESYS_waitop(id);
    // Whichever side wins the race, an operation must end as done or cancelled, and its record
    // must still be there to collect.
    EXPECT_TRUE(st == 1 || st == -1) << st;
    (st == 1 ? done : cancelled)++;
    EXPECT_GE(FILESYS_completeop64(id), 0);
  }
  EXPECT_EQ(done + cancelled, kOps);
  // The 50 operations with even indices were never cancelled, so at least that many must have
  // completed.
  EXPECT_GE(done, kOps / 2);
  EXPECT_EQ(FreeOps(), gpFileSysInfo->numOps);
  FILESYS_closesync(h, 100);
}

TEST_F(SarnFileSystem, PriorityOpRequeuesOnlyQueuedOperations) {
  const int h = OpenMem("a", 64);
  unsigned char a[4], b[4], c[4];
  m_mem.CloseGate();
  const int blocker = FILESYS_read(h, 0, a, 4, 100, nullptr);
  ASSERT_TRUE(m_mem.WaitEntered(1));
  const int first = FILESYS_read(h, 0, b, 4, 100, nullptr);
  const int second = FILESYS_read(h, 0, c, 4, 150, nullptr);
  // The second read moves from 150 to 10 and so passes the first one, which waits at 100.
  EXPECT_EQ(FILESYS_priorityop(second, 10), 1);
  // The blocker is already in the driver and no longer in the queue, so its priority can't be
  // changed and the call returns 0.
  EXPECT_EQ(FILESYS_priorityop(blocker, 10), 0);  // running
  m_mem.OpenGate();
  for (int id : {blocker, first, second}) {
    FILESYS_waitop(id);
    FILESYS_completeop64(id);
  }
  const auto reads = m_mem.Reads();
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[1].buffer, c);
  EXPECT_EQ(reads[2].buffer, b);
  FILESYS_closesync(h, 100);
}

TEST_F(SarnFileSystem, AtomicSectionHoldsBackLessUrgentWork) {
  const int h = OpenMem("a", 64);
  // Carries the inputs and observations through the void pointer, as the section function can't
  // capture. The section's low read may finish after the function returns, so its buffer must live
  // here and not on the function's stack.
  struct Section {
    int handle;
    sarntest::MemDriver* mem;
    int lowId = 0;
    int lowStatusInside = 99;
    std::size_t readsInside = 0;
    unsigned char lo[4] = {}, hi[4] = {};
  } sec{h, &m_mem};
  // Empties the log so that the count taken inside the section covers only the section's own
  // reads.
  m_mem.ClearLog();
  auto fn = +[](int priority, void* user) {
    auto* s = static_cast<Section*>(user);
    EXPECT_EQ(priority, 100);
    s->lowId = FILESYS_read(s->handle, 0, s->lo, 4, 150, nullptr);
    const int high = FILESYS_read(s->handle, 0, s->hi, 4, 99, nullptr);
    // This wait ends only if work more urgent than the section's priority still runs: 99 passes
    // while 150 is held back at a section priority of 100.
    EXPECT_EQ(FILESYS_waitop(high), 1);
    FILESYS_completeop64(high);
    // Looked at only after the high read has finished, when the device has had its chance to go on
    // to the low one; 0 means it is still pending.
    s->lowStatusInside = FILESYS_opstatus(s->lowId);
    s->readsInside = s->mem->Reads().size();
    return 7;
  };
  // The section function's return value is passed through to the caller.
  EXPECT_EQ(FILESYS_atomic(fn, MemDevice(), 100, &sec), 7);
  EXPECT_EQ(sec.lowStatusInside, 0);
  EXPECT_EQ(sec.readsInside, 1u);  // only the priority-99 read ran
  // Once the section is left, the held read runs without being requested again.
  EXPECT_EQ(FILESYS_waitop(sec.lowId), 1);
  EXPECT_EQ(FILESYS_completeop64(sec.lowId), 4);
  FILESYS_closesync(h, 100);
}

TEST_F(SarnFileSystem, MainThreadWaitKeepsSynchronousTasksRunning) {
  const int h = OpenMem("a", 64);
  static sarntest::MemDriver* mem;
  mem = &m_mem;
  static std::atomic<int> runs;
  runs = 0;
  auto task = +[](void*, int) {
    // The gate opens only in the third run of the task, so the read below can't finish unless
    // tasks run during the wait.
    if (++runs == 3) mem->OpenGate();
  };
  ASSERT_EQ(SYNCTASK_add(task, -1, 0, nullptr), 1);
  m_mem.CloseGate();
  unsigned char b[4];
  const int id = FILESYS_read(h, 0, b, 4, 100, nullptr);
  EXPECT_EQ(FILESYS_waitop(id), 1);  // the task opened the gate from this thread's wait
  EXPECT_GE(runs, 3);
  // The task uses a pointer to this fixture's driver, so it must be removed before the fixture
  // goes away.
  SYNCTASK_del(task);
  FILESYS_completeop64(id);
  FILESYS_closesync(h, 100);
}

TEST_F(SarnFileSystem, WaitOnAnotherThreadWakesEveryWaiter) {
  const int h = OpenMem("a", 64);
  m_mem.CloseGate();
  unsigned char a[4], b[4];
  const int first = FILESYS_read(h, 0, a, 4, 100, nullptr);
  const int second = FILESYS_read(h, 0, b, 4, 100, nullptr);
  std::atomic<int> r1{99}, r2{99};
  // A waiter may reach its wait before or after the gate opens; in both cases it must return with
  // status 1 and not sleep on.
  std::thread w1([&] { r1 = FILESYS_waitop(first); });
  std::thread w2([&] { r2 = FILESYS_waitop(second); });
  m_mem.OpenGate();
  w1.join();
  w2.join();
  EXPECT_EQ(r1, 1);
  EXPECT_EQ(r2, 1);
  FILESYS_completeop64(first);
  FILESYS_completeop64(second);
  FILESYS_closesync(h, 100);
}

// ---------------------------------------------------------------------------
// Names, devices and the search path.

TEST_F(SarnFileSystem, NamesResolveToTheirDevices) {
  // A name without a device or a leading separator goes to device 0, "null:", which looks it up
  // along the search path when it is opened.
  EXPECT_EQ(FILE_deviceindex(FILE_nametodevice("data/file.bin")), 0);
  EXPECT_EQ(FILE_deviceindex(FILE_nametodevice("dvd:/x")), 1);
  EXPECT_EQ(FILE_deviceindex(FILE_nametodevice("\\movies\\intro.mov")), 1);  // the first search path's
  EXPECT_EQ(FILE_deviceindex(FILE_nametodevice("/x")), 1);
  EXPECT_EQ(FILE_deviceindex(FILE_nametodevice("MEM:y")), static_cast<int>(m_memIndex));
  // "hd:" is not registered in this fixture, so it has no device and an open is refused with id 0.
  EXPECT_EQ(FILE_nametodevice("hd:x"), nullptr);
  EXPECT_EQ(FILE_nametodevice("abcdefghijklmnop:x"), nullptr);  // no device name that long
  EXPECT_EQ(FILESYS_open("hd:x", 1, 100, nullptr), 0);

  const int h = FILESYS_opensync("data/file.bin", 1, 100);
  ASSERT_NE(h, 0);
  EXPECT_EQ(FILESYS_sizesync(h, 100), 5000);
  EXPECT_TRUE(FILESYS_closesync(h, 100));
}

TEST_F(SarnFileSystem, SearchPathsAreSplitAndTheirSeparatorsDropped) {
  // The trailing separators are dropped because a separator is put back when a path is joined with
  // a name; kept, they would be doubled.
  ASSERT_TRUE(SarnFile::SetSearchPath("dvd:/;hd:\\"));
  EXPECT_STREQ(SarnFile::GetSearchPath(0), "dvd:");
  EXPECT_STREQ(SarnFile::GetSearchPath(1), "hd:");
  // More paths than the table holds, or text beyond its length: refused,
  // the old paths stay.
  EXPECT_FALSE(SarnFile::SetSearchPath("a:;b:;c:"));
  EXPECT_FALSE(SarnFile::SetSearchPath(std::string(2000, 'x').c_str()));
  EXPECT_STREQ(SarnFile::GetSearchPath(0), "dvd:");
  EXPECT_STREQ(SarnFile::GetSearchPath(1), "hd:");
}

TEST_F(SarnFileSystem, RelativeNamesGoThroughTheSearchPathWithinBounds) {
  // "hd:" has no device here, so the lookup must pass over it and go on to "mem:" instead of
  // failing at the first path.
  ASSERT_TRUE(SarnFile::SetSearchPath("hd:;mem:"));
  m_mem.AddFile("data/file.bin", FileBytes(10));
  const int h = FILESYS_opensync("data/file.bin", 1, 100);
  ASSERT_NE(h, 0);
  EXPECT_EQ(m_mem.Opened(), (std::vector<std::string>{"mem:/data/file.bin"}));
  EXPECT_EQ(FILESYS_sizesync(h, 100), 10);
  FILESYS_closesync(h, 100);

  // "mem:/" and a name: 255 characters fit the 256-byte buffer, 256 do not,
  // and a cut name is never opened instead.
  const std::string fits(250, 'f');
  const std::string tooLong(251, 'f');
  m_mem.AddFile(fits, FileBytes(1));
  // Both names exist in the driver, so a miss can only come from the length limit. A name cut to
  // 255 characters would match the shorter file and wrongly report that it exists.
  m_mem.AddFile(tooLong, FileBytes(1));
  EXPECT_TRUE(FILESYS_existssync(fits.c_str(), 100));
  m_mem.ClearLog();
  EXPECT_FALSE(FILESYS_existssync(tooLong.c_str(), 100));
  // The name is rejected before the driver is asked to open anything.
  EXPECT_TRUE(m_mem.Opened().empty());
  EXPECT_EQ(m_mem.OpenCount(), 0);
}

class SarnFileSmallPools : public SarnFileTest {
 protected:
  void Customize(FILESYSOPTS* o) override {
    o->MaxOpenFiles = 2;
    o->MaxFileOps = 4;
  }
};

TEST_F(SarnFileSmallPools, ExhaustedPoolsFailTheRequest) {
  m_mem.AddFile("a", FileBytes(4));
  const int h1 = FILESYS_opensync("mem:a", 1, 100);
  const int h2 = FILESYS_opensync("mem:a", 1, 100);
  ASSERT_NE(h1, 0);
  ASSERT_NE(h2, 0);
  EXPECT_NE(h1, h2);
  const int third = FILESYS_open("mem:a", 1, 100, nullptr);
  // An operation record was free, so the request itself is accepted; the lack of a handle record
  // shows only in the operation's final status.
  ASSERT_NE(third, 0);
  EXPECT_EQ(FILESYS_waitop(third), -2);  // the driver opened it, no handle record was free
  EXPECT_EQ(FILESYS_completeop64(third), 0);
  // The driver's third handle was closed again when no record was found for it, so only the first
  // two remain open.
  EXPECT_EQ(m_mem.OpenCount(), 2);

  m_mem.CloseGate();
  unsigned char b[4];
  std::vector<int> ids;
  // Four reads use up the four operation records: one is held in the driver and the others wait. A
  // fifth request fails at once instead of waiting for a record.
  for (int i = 0; i < 4; ++i) ids.push_back(FILESYS_read(h1, 0, b, 4, 100, nullptr));
  EXPECT_EQ(FILESYS_read(h1, 0, b, 4, 100, nullptr), 0);  // no operation record free
  m_mem.OpenGate();
  for (int id : ids) {
    ASSERT_NE(id, 0);
    FILESYS_waitop(id);
    // Records come back when results are collected, not when the operation finishes, and the
    // closes below need one each.
    FILESYS_completeop64(id);
  }
  FILESYS_closesync(h1, 100);
  FILESYS_closesync(h2, 100);
  // A closed handle's slot comes back with another generation.
  const int h3 = FILESYS_opensync("mem:a", 1, 100);
  EXPECT_NE(h3, 0);
  // The pool has two slots, so the new handle reuses one of them. It must differ from both old
  // values, or a stale handle would reach the new file.
  EXPECT_NE(h3, h1);
  EXPECT_NE(h3, h2);
  FILESYS_closesync(h3, 100);
}

TEST_F(SarnFileSystem, RemovingADeviceStopsItsThread) {
  const int h = OpenMem("a", 4);
  FILEDEVICE* dev = MemDevice();
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->running.load(), 1);
  FILESYS_closesync(h, 100);
  SarnFile::RemoveDevice(m_memIndex);
  // The device record can still be read after the removal, and the flag shows that its thread has
  // left.
  EXPECT_EQ(dev->running.load(), 0);
  EXPECT_EQ(FILE_nametodevice("mem:"), nullptr);
  EXPECT_EQ(FILESYS_open("mem:a", 1, 100, nullptr), 0);
  // The record is free for another device.
  EXPECT_EQ(SarnFile::AddDevice(&m_mem, 0), m_memIndex);
  EXPECT_NE(FILESYS_opensync("mem:a", 1, 100), 0);
}

TEST_F(SarnFileSystem, VirtualDevicesRunOnDeviceZero) {
  // The same driver is added again as a virtual device, so its first registration has to go.
  SarnFile::RemoveDevice(m_memIndex);
  const unsigned index = SarnFile::AddDevice(&m_mem, 1);
  m_mem.AddFile("v", FileBytes(100));
  const int h = FILESYS_opensync("mem:v", 1, 100);
  ASSERT_NE(h, 0);
  const int id = FILESYS_size(h, 100, nullptr);
  // Ids carry the virtual device's own index, although its operations run on another device's
  // thread.
  EXPECT_EQ(id & 0xFF, static_cast<int>(index));
  EXPECT_EQ(FILESYS_waitop(id), 1);
  EXPECT_EQ(FILESYS_completeop64(id), 100);
  EXPECT_EQ(FILE_nametodevice("mem:")->pThreadStack, nullptr);  // no thread of its own
  FILESYS_closesync(h, 100);
}

}  // namespace
