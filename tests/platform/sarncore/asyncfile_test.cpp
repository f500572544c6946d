// Synchronous file calls and whole-file loads.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sarncore/asyncfile.h"
#include "platform/sarncore/file.h"
#include "platform/sarncore/filesys.h"
#include "sarn_file_fixture.h"

namespace {

using sarntest::FileBytes;
using sarntest::WaitFor;

class SarnSyncFile : public sarntest::SarnFileTest {
 protected:
  void PrepareDisc() override {
    WriteDiscFile("data/f70000.bin", 70000);
    WriteDiscFile("empty.bin", 0);
  }
};

// FILE_size gives 0 for an empty file, a missing file and an unknown device alike, so only
// FILE_exists can tell an empty file from a missing one.
TEST_F(SarnSyncFile, SizeAndExistenceOfFiles) {
  EXPECT_TRUE(FILE_exists("data/f70000.bin"));
  EXPECT_TRUE(FILE_exists("dvd:/DATA/F70000.BIN"));
  EXPECT_FALSE(FILE_exists("data/missing.bin"));
  EXPECT_FALSE(FILE_exists("hd:data/f70000.bin"));
  EXPECT_EQ(FILE_size("data/f70000.bin"), 70000);
  EXPECT_EQ(FILE_size("/data/f70000.bin"), 70000);
  EXPECT_EQ(FILE_size("empty.bin"), 0);
  EXPECT_EQ(FILE_size("data/missing.bin"), 0);
  EXPECT_EQ(FILE_size("nodevice:x"), 0);
  m_mem.AddFile("m", FileBytes(12));
  EXPECT_EQ(FILE_size("mem:m"), 12);
  EXPECT_EQ(m_mem.OpenCount(), 0);  // FILE_size closes what it opened
}

TEST_F(SarnSyncFile, SynchronousCallsReturnTheirResults) {
  const int h = FILESYS_opensync("data/f70000.bin", 1, 100);
  ASSERT_NE(h, 0);
  EXPECT_EQ(FILESYS_sizesync(h, 100), 70000);
  std::vector<unsigned char> buf(70000);
  EXPECT_EQ(FILESYS_readsync(h, 0, buf.data(), 70000, 100), 70000);
  EXPECT_EQ(buf, FileBytes(70000));
  // Only 70000 - 69990 = 10 bytes remain, and the call returns that count instead of failing.
  EXPECT_EQ(FILESYS_readsync(h, 69990, buf.data(), 100, 100), 10);
  EXPECT_TRUE(FILESYS_existssync("data/f70000.bin", 100));
  EXPECT_TRUE(FILESYS_closesync(h, 100));
  EXPECT_FALSE(FILESYS_closesync(h, 100));  // already closed
  EXPECT_EQ(FILESYS_opensync("data/missing.bin", 1, 100), 0);
  EXPECT_EQ(FILESYS_opensync("nodevice:x", 1, 100), 0);
  // An existence test through open gives 1, not a handle.
  EXPECT_EQ(FILESYS_opensync("data/f70000.bin", FILESYS_MODE_EXISTS | 1, 100), 1);
}

// ---------------------------------------------------------------------------

class SarnAsyncFile : public sarntest::SarnFileTest {
 protected:
  // The base set-up comes first because the request table is taken from the fixture's allocator,
  // where a later test finds it by name. TearDown goes the other way round and gives the table
  // back before the base is taken down.
  void SetUp() override {
    SarnFileTest::SetUp();
    ASYNCFILE_init(32, 0);
    m_mem.AddFile("f70000", FileBytes(70000));
    m_mem.AddFile("f65536", FileBytes(65536));
    m_mem.AddFile("f100000", FileBytes(100000));
    m_mem.AddFile("empty", {});
  }
  void TearDown() override {
    ASYNCFILE_restore();
    SarnFileTest::TearDown();
  }
  void PrepareDisc() override { WriteDiscFile("data/f70000.bin", 70000); }

  std::vector<unsigned> ReadSizes() {
    std::vector<unsigned> out;
    for (const auto& r : m_mem.Reads()) out.push_back(r.bytes);
    return out;
  }
};

// A load reads slices of 32768 bytes until one comes up short. 70000 is 2 * 32768 + 4464, so the
// third read ends it; 65536 fills two slices exactly, and only a further read shows the end.
TEST_F(SarnAsyncFile, WholeFilesLoadInSlices) {
  const struct {
    const char* name;
    int size;
    std::vector<unsigned> reads;
  } cases[] = {
      {"mem:f70000", 70000, {32768, 32768, 4464}},
      {"mem:f65536", 65536, {32768, 32768, 0}},  // an exact multiple ends with a read of 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the second case would also see the reads of the first.
    m_mem.ClearLog();
    const int id = ASYNCFILE_load(c.name, 0);
    ASSERT_NE(id, 0);
    void* data = nullptr;
    int size = -1;
    // Nothing waits before this call: release itself blocks until the load has ended, then hands
    // over the buffer and makes the id stale.
    ASSERT_EQ(ASYNCFILE_release(id, &data, &size), 1);
    EXPECT_EQ(size, c.size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size),
              FileBytes(static_cast<std::size_t>(c.size)));
    EXPECT_EQ(ReadSizes(), c.reads);
    EXPECT_TRUE(m_alloc.IsLive(data));  // now the caller's
    FILE_allocator()->Free(data, 0);
    EXPECT_EQ(m_mem.OpenCount(), 0);
  }
  // Both buffers have been freed by now, so Named also lists blocks that are no longer live.
  const auto buffers = m_alloc.Named("ASYNCFILE BUF");
  ASSERT_EQ(buffers.size(), 2u);
  EXPECT_EQ(buffers[0].size, 70000u);
}

// The maximum cuts the second slice to 40000 - 32768 = 7232 bytes. The buffer is larger than the
// maximum and filled with 0xCC, so buf[40000] would show a write one byte too far.
TEST_F(SarnAsyncFile, LoadAtStopsAtItsMaximum) {
  std::vector<unsigned char> buf(50000, 0xCC);
  const int id = ASYNCFILE_loadat("mem:f100000", buf.data(), 40000);
  ASSERT_NE(id, 0);
  void* data = nullptr;
  int size = 0;
  ASSERT_EQ(ASYNCFILE_release(id, &data, &size), 1);
  EXPECT_EQ(data, buf.data());
  EXPECT_EQ(size, 40000);
  EXPECT_EQ(ReadSizes(), (std::vector<unsigned>{32768, 7232}));
  const std::vector<unsigned char> expect = FileBytes(40000);
  EXPECT_TRUE(std::equal(expect.begin(), expect.end(), buf.begin()));
  EXPECT_EQ(buf[40000], 0xCC);
  // The data went straight into the caller's memory, with no buffer allocated on the way.
  EXPECT_TRUE(m_alloc.Named("ASYNCFILE BUF").empty());
}

// A missing file is not refused when the load starts: it gets an id, and release still returns 1.
// The caller learns of it from the size 0, and for ASYNCFILE_load from the null data.
TEST_F(SarnAsyncFile, MissingAndEmptyFilesEndWithNothing) {
  int size = -1;
  // The starting values 1 and -1 are ones release must overwrite, so the null and the 0 below are
  // known to be written by it.
  void* data = reinterpret_cast<void*>(1);
  int id = ASYNCFILE_load("mem:missing", 0);
  ASSERT_NE(id, 0);
  EXPECT_EQ(ASYNCFILE_release(id, &data, &size), 1);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);

  unsigned char buf[16];
  id = ASYNCFILE_loadat("mem:missing", buf, 16);
  EXPECT_EQ(ASYNCFILE_release(id, &data, &size), 1);
  // A load into caller memory hands back the caller's pointer even when nothing was read, so a
  // non-null pointer is no sign of success here.
  EXPECT_EQ(data, buf);
  EXPECT_EQ(size, 0);

  id = ASYNCFILE_load("mem:empty", 0);
  EXPECT_EQ(ASYNCFILE_release(id, &data, &size), 1);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);
  // Unlike a missing file, an unknown device is refused at once with id 0, and so is a null buffer
  // with room claimed. A null buffer with maximum 0 is accepted, which later tests use as a load
  // that needs no memory.
  EXPECT_EQ(ASYNCFILE_load("nodevice:x", 0), 0);
  EXPECT_EQ(ASYNCFILE_loadat("mem:f70000", nullptr, 10), 0);
  EXPECT_EQ(m_mem.OpenCount(), 0);
}

TEST_F(SarnAsyncFile, MemoryFlagsShapeTheBuffer) {
  const struct {
    int flags;
    std::size_t alignment;
    bool high;
  } cases[] = {{0, 0, false}, {0x400, 128, false}, {0x400 | 0x100, 128, true}, {0x100, 0, false}};
  // 0x400 asks for 128-byte alignment and 0x100 for high placement; the third row shows that they
  // combine independently.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    const int id = ASYNCFILE_load("mem:f70000", c.flags);
    void* data = nullptr;
    int size = 0;
    ASSERT_EQ(ASYNCFILE_release(id, &data, &size), 1);
    // Records of the earlier cases stay in the list, so the last one belongs to this load.
    const auto b = m_alloc.Named("ASYNCFILE BUF").back();
    EXPECT_EQ(b.alignment, c.alignment);
    EXPECT_EQ(b.high, c.high);
    if (c.alignment) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % c.alignment, 0u);
    }
    FILE_allocator()->Free(data, 0);
  }
}

TEST_F(SarnAsyncFile, StatusAndStaleIds) {
  m_mem.CloseGate();
  const int id = ASYNCFILE_load("mem:f70000", 0);
  // Waiting until the read has reached the closed gate makes the status 0 below certain instead of
  // a matter of timing.
  ASSERT_TRUE(m_mem.WaitEntered(1));
  EXPECT_EQ(ASYNCFILE_getstatus(id), 0);
  m_mem.OpenGate();
  EXPECT_TRUE(WaitFor([&] { return ASYNCFILE_getstatus(id) == 1; }));
  void* data = nullptr;
  ASSERT_EQ(ASYNCFILE_release(id, &data, nullptr), 1);
  FILE_allocator()->Free(data, 0);
  EXPECT_EQ(ASYNCFILE_getstatus(id), -1);
  EXPECT_EQ(ASYNCFILE_release(id, &data, nullptr), -1);
  // Requests are reused first in, first out: after every slot has been used
  // once more, the old id's slot holds a newer request.
  std::vector<int> ids;
  // None of these is released until all 32 exist, so together they occupy the whole table,
  // including the old id's slot.
  for (int i = 0; i < 32; ++i) ids.push_back(ASYNCFILE_loadat("mem:missing", nullptr, 0));
  // A reused slot gives out a different id, which is how a stale id is told from the request now
  // in its place.
  for (int i : ids) EXPECT_NE(i, id);
  EXPECT_EQ(ASYNCFILE_getstatus(id), -1);
  for (int i : ids) EXPECT_EQ(ASYNCFILE_release(i, nullptr, nullptr), 1);
  const int unknown[] = {0, 5, 255, -1, 0x7FFFFFFF};
  for (int u : unknown) EXPECT_EQ(ASYNCFILE_getstatus(u), -1) << u;
}

TEST_F(SarnAsyncFile, CallbacksAreCalledExactlyOnce) {
  static std::atomic<int> calls;
  static std::atomic<int> lastId;
  calls = 0;
  // The callback is a plain function pointer, so the lambda cannot capture; the counters are
  // static for that reason, and are reset by hand.
  auto cb = +[](int id) {
    ++calls;
    lastId = id;
  };
  // Adding 100 makes a call to the wrong callback show up in the total, apart from a second call
  // to the right one.
  auto other = +[](int) { calls += 100; };
  // Set while the load runs: called when it ends, on a device thread.
  m_mem.CloseGate();
  int id = ASYNCFILE_load("mem:f70000", 0);
  ASYNCFILE_setcallback(id, cb);
  ASYNCFILE_setcallback(id, other);  // a request keeps its first callback
  m_mem.OpenGate();
  EXPECT_TRUE(WaitFor([&] { return calls.load() > 0; }));
  void* data = nullptr;
  ASSERT_EQ(ASYNCFILE_release(id, &data, nullptr), 1);
  FILE_allocator()->Free(data, 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lastId, id);

  // Set after the load ended: called at once.
  calls = 0;
  id = ASYNCFILE_loadat("mem:missing", nullptr, 0);
  // The load must be over before the callback is set, or this would repeat the first half of the
  // test.
  ASSERT_TRUE(WaitFor([&] { return ASYNCFILE_getstatus(id) == 1; }));
  ASYNCFILE_setcallback(id, cb);
  // There is no wait here because the call is made inside ASYNCFILE_setcallback, on this thread.
  EXPECT_EQ(calls, 1);
  ASYNCFILE_release(id, nullptr, nullptr);
  ASYNCFILE_setcallback(id, cb);  // unknown now
  EXPECT_EQ(calls, 1);
}

// The load may end before, during or after the callback is set, and each order must give one call.
// Every thread releases its request before starting the next, so at most 4 of the 32 slots are in
// use.
TEST_F(SarnAsyncFile, LoadsRaceTheirCallbacksFromManyThreads) {
  static std::atomic<int> calls;
  calls = 0;
  auto cb = +[](int) { ++calls; };
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        const int id = ASYNCFILE_load("mem:f70000", 0);
        if (id == 0) {
          ++bad;
          continue;
        }
        ASYNCFILE_setcallback(id, cb);
        void* data = nullptr;
        int size = 0;
        if (ASYNCFILE_release(id, &data, &size) != 1 || size != 70000) ++bad;
        FILE_allocator()->Free(data, 0);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad, 0);
  // A callback may still be on its way when release returns, so the total of 4 * 10 = 40 is waited
  // for, not compared at once.
  EXPECT_TRUE(WaitFor([&] { return calls.load() == 40; }));
}

TEST_F(SarnAsyncFile, NoFreeRequestRefusesTheLoad) {
  // The fixture's table has to go first, since init leaves an existing table as it is.
  ASYNCFILE_restore();
  ASYNCFILE_init(2, 0);
  m_mem.CloseGate();
  const int a = ASYNCFILE_load("mem:f70000", 0);
  const int b = ASYNCFILE_load("mem:f70000", 0);
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);
  EXPECT_EQ(ASYNCFILE_load("mem:f70000", 0), 0);
  // Even a load with nothing to read needs a request slot.
  EXPECT_EQ(ASYNCFILE_loadat("mem:f70000", nullptr, 0), 0);
  // Release waits for its load, so with the gate still closed the loop below would never finish.
  m_mem.OpenGate();
  for (int id : {a, b}) {
    void* data = nullptr;
    EXPECT_EQ(ASYNCFILE_release(id, &data, nullptr), 1);
    FILE_allocator()->Free(data, 0);
  }
}

TEST_F(SarnAsyncFile, TheTableIsMadeOnceAndWithinItsLimit) {
  ASYNCFILE_restore();
  // 300 requests are over the limit, so no table is made and every load is refused with 0.
  ASYNCFILE_init(300, 0);
  EXPECT_EQ(ASYNCFILE_load("mem:f70000", 0), 0);  // no table
  ASYNCFILE_init(32, 0x400);
  ASYNCFILE_init(32, 0);
  const auto tables = m_alloc.Named("ASYNCFILE");
  ASSERT_EQ(tables.size(), 2u);  // the fixture's and this one
  EXPECT_EQ(tables[1].size, 32 * sizeof(REQUESTSTRUCTtag));
  // The 128 comes from the flag 0x400 of the first accepted init; the second call, without the
  // flag, neither replaced the table nor added one.
  EXPECT_EQ(tables[1].alignment, 128u);
}

TEST_F(SarnAsyncFile, DiscFilesLoadThroughTheSearchPath) {
  // The name has no device prefix, so it is found on the disc, unlike the memory files of the
  // other tests.
  const int id = ASYNCFILE_load("data/f70000.bin", 0);
  void* data = nullptr;
  int size = 0;
  ASSERT_EQ(ASYNCFILE_release(id, &data, &size), 1);
  ASSERT_EQ(size, 70000);
  EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size),
            FileBytes(70000));
  FILE_allocator()->Free(data, 0);
}

}  // namespace
