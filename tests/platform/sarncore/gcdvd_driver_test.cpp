// The "dvd:" driver: opening by path, and reads of any length at any offset
// into any address through the disc library's 32-byte aligned transfers.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/dvd.h"
#include "console/host.h"
#include "console/os.h"
#include "platform/sarncore/file.h"
#include "platform/sarncore/gcdvd_driver.h"
#include "sarn_file_fixture.h"

namespace {

using SarnFile::GcDvdFileDeviceDriver;
using SarnFile::GcDvdTransfer;
using SarnFile::gcdvddrv;
using sarntest::FileByte;
using sarntest::WaitFor;

// Large enough to need more than one slice when read through the file system.
constexpr std::size_t kBigFile = 200000;

class SarnGcDvd : public sarntest::SarnFileTest {
 protected:
  void PrepareDisc() override {
    WriteDiscFile("data/big.bin", kBigFile);
    WriteDiscFile("movies/intro.mov", 777);
    // 100010 = 3125 * 32 + 10, so a read of the whole file ends with 10 bytes that don't fill a
    // 32-byte unit.
    WriteDiscFile("data/f100010.bin", 100010);
  }

  // A destination whose address is `misalign` past a 32-byte boundary,
  // with guard bytes around it.
  struct Dest {
    explicit Dest(std::size_t n, unsigned misalign) : size(n) {
      storage.assign(n + 128, 0xEE);
      auto base = reinterpret_cast<std::uintptr_t>(storage.data());
      // Rounds to a 32-byte boundary between 32 and 63 bytes past the start of the storage, so
      // there are at least 32 guard bytes in front. With a base ending in 0x08, adding 63 gives
      // 0x47, which is cut to 0x40, or 56 bytes in.
      const std::uintptr_t aligned = (base + 63) & ~std::uintptr_t{31};
      data = reinterpret_cast<unsigned char*>(aligned + misalign);
    }
    // Finds writes outside the requested range, as would happen if a whole 32-byte transfer went
    // straight to the destination when only part of it was asked for.
    bool GuardsIntact() const {
      for (const unsigned char* p = storage.data(); p < data; ++p)
        if (*p != 0xEE) return false;
      for (const unsigned char* p = data + size; p < storage.data() + storage.size(); ++p)
        if (*p != 0xEE) return false;
      return true;
    }
    std::vector<unsigned char> storage;
    unsigned char* data;
    std::size_t size;
  };

  // The expected byte depends on the file offset, so data taken from the wrong position shows up
  // as well as damaged data.
  static bool Matches(const unsigned char* p, std::size_t fileOffset, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      if (p[i] != FileByte(fileOffset + i)) return false;
    return true;
  }

  std::vector<GcDvdTransfer> Transfers() {
    const int n = GcDvdFileDeviceDriver::TransferCount();
    // At most 64 entries are copied, even if the count is higher, so the copy stays within that
    // many log entries.
    return std::vector<GcDvdTransfer>(GcDvdFileDeviceDriver::Transfers(),
                                      GcDvdFileDeviceDriver::Transfers() + (n < 64 ? n : 64));
  }
};

// The last three members run in parallel, with one entry for each expected transfer. A bounce
// transfer goes through an intermediate buffer instead of straight to the destination.
struct ReadCase {
  const char* what;
  const char* file;
  unsigned offset;
  unsigned bytes;
  unsigned misalign;
  std::vector<SarnFile::FileReadStateEnum> states;
  std::vector<unsigned> lengths;
  std::vector<bool> bounce;
};

TEST_F(SarnGcDvd, ReadsSplitIntoTheDiscsAlignedTransfers) {
  using namespace SarnFile;
  const std::vector<FileReadStateEnum> seven(7, NONALIGN_READ);
  // With offset 7 and an address ending in 7, the first 25 bytes bring both to a 32-byte boundary.
  // Of the other 975, 960 go straight to the destination and the last 15 come from one more
  // 32-byte transfer. With an aligned address the same 25 bytes leave the destination off the
  // boundary, so the remaining 75 are rounded up to a bounced 96.
  const ReadCase cases[] = {
      {"10 bytes at offset 5", "dvd:/data/big.bin", 5, 10, 3, {SMALL_FILE}, {32}, {true}},
      {"a small read across a line", "dvd:/data/big.bin", 27, 20, 0, {SMALL_FILE}, {64}, {true}},
      {"100010 bytes into an aligned buffer", "dvd:/data/f100010.bin", 0, 100010, 0,
       {ALIGN_READ, NONALIGN_READ}, {100000, 32}, {false, true}},
      {"100000 bytes into an address ending in 4", "dvd:/data/big.bin", 0, 100000, 4, seven,
       {16384, 16384, 16384, 16384, 16384, 16384, 1696}, {true, true, true, true, true, true, true}},
      {"offset 7 into an address ending in 7", "dvd:/data/big.bin", 7, 1000, 7,
       {ALIGN_THE_START, ALIGN_READ, NONALIGN_READ}, {32, 960, 32}, {true, false, true}},
      {"offset 7 into an aligned address", "dvd:/data/big.bin", 7, 100, 0,
       {ALIGN_THE_START, NONALIGN_READ}, {32, 96}, {true, true}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    int parent = -1;
    const int h = gcdvddrv.Open(c.file, 1, &parent);
    ASSERT_GT(h, 0);
    EXPECT_EQ(parent, -1);
    gcdvddrv.Seek(h, c.offset, 0, nullptr, -1);
    Dest dest(c.bytes, c.misalign);
    // Cleared right before the read, so the log holds the transfers of this case alone.
    GcDvdFileDeviceDriver::ClearTransfers();
    EXPECT_EQ(gcdvddrv.Read(h, dest.data, c.bytes, nullptr, -1), c.bytes);
    EXPECT_TRUE(Matches(dest.data, c.offset, c.bytes));
    EXPECT_TRUE(dest.GuardsIntact());
    const auto t = Transfers();
    // Must be an ASSERT: the loop below indexes the expected lists by the logged transfers and
    // would run past them if the counts differed.
    ASSERT_EQ(t.size(), c.states.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
      EXPECT_EQ(t[i].state, c.states[i]) << i;
      EXPECT_EQ(t[i].length, c.lengths[i]) << i;
      EXPECT_EQ(t[i].bounce, c.bounce[i]) << i;
      EXPECT_EQ(t[i].fileOffset % 32, 0u) << i;
    }
    // The position moved on by what was read.
    const bool atEnd = c.offset + c.bytes == gcdvddrv.Getsize(h);
    EXPECT_EQ(gcdvddrv.Read(h, dest.data, 1, nullptr, -1), atEnd ? 0u : 1u);
    if (!atEnd) {
      EXPECT_EQ(dest.data[0], FileByte(c.offset + c.bytes));
    }
    gcdvddrv.Close(h);
  }
}

TEST_F(SarnGcDvd, ReadsStopAtTheFileEnd) {
  const int h = gcdvddrv.Open("dvd:/movies/intro.mov", 1, nullptr);
  ASSERT_GT(h, 0);
  EXPECT_EQ(gcdvddrv.Getsize(h), 777u);
  Dest dest(100, 1);
  // Mode 2 counts back from the end: 777 - 50 = 727, the offset the content is compared with
  // below.
  gcdvddrv.Seek(h, 50, 2, nullptr, -1);  // 50 before the end
  EXPECT_EQ(gcdvddrv.Read(h, dest.data, 100, nullptr, -1), 50u);
  EXPECT_TRUE(Matches(dest.data, 727, 50));
  GcDvdFileDeviceDriver::ClearTransfers();
  EXPECT_EQ(gcdvddrv.Read(h, dest.data, 100, nullptr, -1), 0u);  // offset = size
  // A read at the end returns 0 without starting a transfer.
  EXPECT_EQ(GcDvdFileDeviceDriver::TransferCount(), 0);
  // Seeking beyond the end is accepted, and the read from there returns 0.
  gcdvddrv.Seek(h, 1000, 0, nullptr, -1);
  EXPECT_EQ(gcdvddrv.Read(h, dest.data, 100, nullptr, -1), 0u);
  EXPECT_TRUE(dest.GuardsIntact());
  gcdvddrv.Close(h);
}

TEST_F(SarnGcDvd, PathFormsNameTheSameDiscFile) {
  const char* names[] = {"dvd:\\movies\\intro.mov", "/movies/intro.mov", "dvd:/MOVIES/Intro.MOV",
                         "\\movies\\intro.mov"};
  for (const char* name : names) {
    const int h = gcdvddrv.Open(name, 1, nullptr);
    EXPECT_GT(h, 0) << name;
    EXPECT_EQ(gcdvddrv.Getsize(h), 777u) << name;
    gcdvddrv.Close(h);
    // And through the file system, which picks the disc device for both forms.
    const int fh = FILESYS_opensync(name, 1, 100);
    EXPECT_NE(fh, 0) << name;
    EXPECT_EQ(FILESYS_sizesync(fh, 100), 777) << name;
    FILESYS_closesync(fh, 100);
  }
  // A missing file, a folder, a path leading out of the root and an overlong name all fail with
  // -1.
  EXPECT_EQ(gcdvddrv.Open("dvd:/movies/missing.mov", 1, nullptr), -1);
  EXPECT_EQ(gcdvddrv.Open("dvd:/movies", 1, nullptr), -1);  // a folder
  EXPECT_EQ(gcdvddrv.Open("dvd:/../outside", 1, nullptr), -1);
  EXPECT_EQ(gcdvddrv.Open(("dvd:/" + std::string(260, 'a')).c_str(), 1, nullptr), -1);
}

TEST_F(SarnGcDvd, ClosedAndUnknownHandlesReadNothing) {
  const int h = gcdvddrv.Open("dvd:/movies/intro.mov", 1, nullptr);
  ASSERT_GT(h, 0);
  gcdvddrv.Close(h);
  unsigned char b[16];
  EXPECT_EQ(gcdvddrv.Read(h, b, 16, nullptr, -1), 0u);
  EXPECT_EQ(gcdvddrv.Getsize(h), 0u);
  // This value was not returned by an open, and the driver must turn it away just like the closed
  // handle.
  EXPECT_EQ(gcdvddrv.Read(12345, b, 16, nullptr, -1), 0u);
  gcdvddrv.Close(h);  // twice: nothing happens
  const int again = gcdvddrv.Open("dvd:/movies/intro.mov", 1, nullptr);
  EXPECT_GT(again, 0);
  EXPECT_NE(again, h);  // the slot's generation moved on
  gcdvddrv.Close(again);
}

class SarnGcDvdSmallPool : public SarnGcDvd {
 protected:
  void Customize(FILESYSOPTS* o) override { o->MaxOpenFiles = 2; }
};

TEST_F(SarnGcDvdSmallPool, AnExhaustedHandlePoolFailsTheOpen) {
  const int a = gcdvddrv.Open("dvd:/movies/intro.mov", 1, nullptr);
  const int b = gcdvddrv.Open("dvd:/data/big.bin", 1, nullptr);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(gcdvddrv.Open("dvd:/data/big.bin", 1, nullptr), -1);
  // A single close has to make room for the next open; with both slots still taken it would fail
  // again.
  gcdvddrv.Close(a);
  const int c = gcdvddrv.Open("dvd:/data/big.bin", 1, nullptr);
  EXPECT_GT(c, 0);
  gcdvddrv.Close(b);
  gcdvddrv.Close(c);
  const auto pools = m_alloc.Named("DVD File Handles");
  // The pool is one allocation sized by MaxOpenFiles, here 2 records, and opens don't allocate
  // more.
  ASSERT_EQ(pools.size(), 1u);
  EXPECT_TRUE(pools[0].high);
  EXPECT_EQ(pools[0].size, 2 * sizeof(SarnFile::DvdFileHandle));
}

TEST_F(SarnGcDvd, OpensAndClosesFromManyThreadsShareThePool) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    // Each thread closes its handle before opening the next, so at most four are open at once. A
    // failure would mean that the threads upset each other's slots, not that the pool was too
    // small.
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const int h = gcdvddrv.Open("dvd:/movies/intro.mov", 1, nullptr);
        if (h <= 0 || gcdvddrv.Getsize(h) != 777u) ++failures;
        gcdvddrv.Close(h);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
}

TEST_F(SarnGcDvd, ADriveErrorStallsTheReadUntilTheDriveIsBack) {
  // Virtual time moves only when it is advanced, so the test decides when the driver's next poll
  // comes due.
  console::host::SetClockMode(console::host::ClockMode::Virtual);
  const int h = gcdvddrv.Open("dvd:/movies/intro.mov", 1, nullptr);
  ASSERT_GT(h, 0);
  gcdvddrv.Seek(h, 0, 2, nullptr, -1);  // at the end: no transfer, only the drive check
  console::host::SetDriveState(DVD_STATE_COVER_OPEN);
  std::atomic<bool> done{false};
  // The read blocks while the cover is open, so it needs a thread of its own to let the test go on
  // and change the drive state.
  std::thread reader([&] {
    unsigned char b[8];
    gcdvddrv.Read(h, b, 8, nullptr, -1);
    done = true;
  });
  // While the cover is open every 100 ms poll finds it open.
  for (int i = 0; i < 5; ++i) console::host::AdvanceClock(OSMillisecondsToTicks(100));
  EXPECT_FALSE(done);
  console::host::SetDriveState(DVD_STATE_END);
  // Keeps advancing the clock until the read returns, because the reader may begin another 100 ms
  // wait after an advance has already passed.
  EXPECT_TRUE(WaitFor([&] {
    console::host::AdvanceClock(OSMillisecondsToTicks(100));
    return done.load();
  }));
  reader.join();
  gcdvddrv.Close(h);
}

TEST_F(SarnGcDvd, FileSystemReadsGoThroughTheDriver) {
  const int h = FILESYS_opensync("data/big.bin", 1, 100);
  ASSERT_NE(h, 0);
  // Reads 199997 bytes from offset 3 to the end of the file. Offset and address are 3 and 5 past a
  // boundary, so they never reach a 32-byte boundary together, and the pieces must still join
  // correctly.
  Dest dest(kBigFile - 3, 5);
  EXPECT_EQ(FILESYS_readsync(h, 3, dest.data, static_cast<int>(dest.size), 100), static_cast<int>(dest.size));
  EXPECT_TRUE(Matches(dest.data, 3, dest.size));
  EXPECT_TRUE(dest.GuardsIntact());
  EXPECT_TRUE(FILESYS_closesync(h, 100));
}

// On the virtual clock with the drive's latency model, the main thread's
// wait for a file operation moves the clock to the drive's completions
// itself: its frames are what move the clock, so a wait for the clock alone
// (as a program closing a movie's stream in the middle of a read does) would
// never end. A watchdog moves the clock after 20 s of host time only to free
// a wait that stands still, and fails the test.
TEST_F(SarnGcDvd, AMainThreadWaitMovesTheVirtualClockToTheDrivesCompletion) {
  console::host::SetClockMode(console::host::ClockMode::Virtual);
  console::host::SetDiscLatency(true);
  // Taken after the switch to the virtual clock, so that both readings used for the elapsed time
  // come from the same clock.
  const OSTime start = OSGetTime();
  std::atomic<bool> done{false};
  std::atomic<bool> rescued{false};
  std::thread watchdog([&] {
    // Measured on the host's clock, since the virtual one may be the very thing that stands still.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (!done) {
      rescued = true;
      console::host::AdvanceClock(OSMillisecondsToTicks(100));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const int h = FILESYS_opensync("data/big.bin", 1, 100);
  Dest dest(kBigFile, 0);
  // A failed open gives -1 here instead of leaving the test early: returning with the watchdog
  // thread still joinable would terminate the program.
  const int got = h != 0 ? FILESYS_readsync(h, 0, dest.data, static_cast<int>(dest.size), 100) : -1;
  const bool closed = h != 0 && FILESYS_closesync(h, 100);
  const OSTime took = OSGetTime() - start;
  // Set before the join, as the watchdog runs until it sees this flag.
  done = true;
  watchdog.join();
  // The latency setting is global, so it is switched off for the tests that follow.
  console::host::SetDiscLatency(false);
  EXPECT_FALSE(rescued) << "the wait stood still on the virtual clock";
  EXPECT_EQ(got, static_cast<int>(kBigFile));
  EXPECT_TRUE(Matches(dest.data, 0, dest.size));
  EXPECT_TRUE(closed);
  // At least the seek and the transfer of the whole file passed.
  EXPECT_GE(static_cast<std::uint64_t>(took),
            DVD_SEEK_TICKS + std::uint64_t{kBigFile} * OS_TIMER_CLOCK / DVD_READ_BYTES_PER_SECOND);
}

}  // namespace
