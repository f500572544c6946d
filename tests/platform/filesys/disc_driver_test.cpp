// The disc driver used directly (as the gesture glue uses libdevice) and
// through the file system: path forms, seeks, reads of any alignment, drive
// errors and the device-error hook.
#include "filesys_test_env.h"
#include "platform/filesys/null_driver.h"

namespace {

using namespace fstest;
using KZ::Thread::kTimeoutNone;
using DiscFile = kfs::RvlFileDeviceDriver::DiscFile;

using DiscDriver = DiscTest;

// SetUp writes this file as Dir/File.bin with 1000 bytes, so these four paths also show that case
// and slash direction do not matter.
TEST_F(DiscDriver, OpensEveryAbsoluteFormAndNothingElse) {
  // A marker address that is only compared, never dereferenced: if Open wrote to its parent
  // output, the pointer would no longer equal 0x1.
  kfs::Handle* const untouched = reinterpret_cast<kfs::Handle*>(0x1);
  const std::size_t live = TheEnv().allocator->LiveBlocks();
  s32 entry = -1;
  for (const char* path : {"DVD:/dir/file.bin", "DVD:\\dir\\file.bin", "/dir/file.bin", "\\DIR\\file.BIN"}) {
    kfs::Handle* parent = untouched;
    void* file = kfs::libdevice->Open(path, 0, &parent);
    ASSERT_NE(file, nullptr) << path;
    EXPECT_EQ(parent, untouched) << "the parent output is not written";
    auto* disc = static_cast<DiscFile*>(file);
    // The first path sets the reference entry number, with -1 meaning none yet. The later paths
    // must give the same number, which proves they reach one disc entry and not just files of
    // equal size.
    if (entry < 0) entry = disc->mFileInfo.entryNum;
    EXPECT_EQ(disc->mFileInfo.entryNum, entry) << path;
    EXPECT_EQ(kfs::libdevice->GetSize(file), 1000u) << path;
    EXPECT_EQ(disc->mPosition, 0u);
    kfs::libdevice->Close(file);
  }
  // In turn: a missing file, a directory with the prefix, a directory without it in its on-disc
  // case, the bare device, and an empty path. A directory exists on the disc but does not open as
  // a file.
  for (const char* path : {"DVD:/dir/missing.bin", "DVD:/dir", "/Dir/Sub", "DVD:", ""}) {
    kfs::Handle* parent = nullptr;
    EXPECT_EQ(kfs::libdevice->Open(path, 0, &parent), nullptr) << path;
  }
  EXPECT_EQ(kfs::libdevice->Open(nullptr, 0, nullptr), nullptr);
  // The count was taken before the first Open, so equality means that each Close gave its record
  // back and that the failed opens kept nothing.
  EXPECT_EQ(TheEnv().allocator->LiveBlocks(), live);
}

TEST_F(DiscDriver, SeekEdgeCases) {
  void* file = kfs::libdevice->Open("DVD:/dir/file.bin", 0, nullptr);
  ASSERT_NE(file, nullptr);
  auto* disc = static_cast<DiscFile*>(file);
  // Offsets are unsigned, so a backward move is passed as a wrapped value: -5 becomes 2^64 - 5,
  // and adding it to 15 wraps round to 10.
  auto seek = [&](std::uint64_t p, int origin) { return kfs::libdevice->Seek(file, p, origin, nullptr, nullptr); };

  EXPECT_EQ(seek(0, kfs::kSeekEnd), 1000u) << "origin 2 with 0 moves to the end";
  EXPECT_EQ(disc->mPosition, 1000u);
  // The target is 1000 + 1 = 1001, past the size. The failure answer 0 is also what a successful
  // seek to the start returns, so the position has to be checked separately.
  EXPECT_EQ(seek(1, kfs::kSeekEnd), 0u) << "one byte further fails";
  EXPECT_EQ(disc->mPosition, 1000u) << "a failed seek leaves the position";

  // The current position with origin 0 issues no disc command.
  const u64 lastCommand = disc->mFileInfo.cb.request;
  // The failed seek above left the position at 1000, so this target is where the file already
  // stands.
  EXPECT_EQ(seek(1000, kfs::kSeekBegin), 1000u);
  EXPECT_EQ(disc->mFileInfo.cb.request, lastCommand);
  EXPECT_EQ(seek(10, kfs::kSeekBegin), 10u);
  EXPECT_NE(disc->mFileInfo.cb.request, lastCommand) << "another position asks the drive";

  // The rows share one open file and depend on their order, each starting where the row before
  // ended. From 10, +5 gives 15, then -5 gives 10, and -1000 from the end gives 0. The two rows
  // that are out of range start at 0, so the 0 expected afterwards is the position left alone.
  const struct {
    std::uint64_t position;
    int origin;
    std::uint64_t result;
    std::uint64_t after;
  } cases[] = {
      {5, kfs::kSeekCurrent, 15, 15},
      {static_cast<std::uint64_t>(-5), kfs::kSeekCurrent, 10, 10},  // backwards
      {static_cast<std::uint64_t>(-1000), kfs::kSeekEnd, 0, 0},
      {500, kfs::kSeekBegin, 500, 500},
      {123, 7, 0, 0},  // an unknown origin means position 0
      {1001, kfs::kSeekBegin, 0, 0},
      {0x80000000ull, kfs::kSeekBegin, 0, 0},
      {1000, kfs::kSeekBegin, 1000, 1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(seek(c.position, c.origin), c.result) << c.position << " origin " << c.origin;
    EXPECT_EQ(disc->mPosition, c.after) << c.position << " origin " << c.origin;
  }
  kfs::libdevice->Close(file);
}

TEST_F(DiscDriver, ReadsOfAnyAlignmentGiveTheFileBytesAndNothingMore) {
  const std::string large = Pattern(200000, 5);
  // SetUp scanned the disc before this file existed, so Open can find it only after the Rescan
  // that follows.
  Write("large.dat", large);
  Rescan();
  void* file = kfs::libdevice->Open("/large.dat", 0, nullptr);
  ASSERT_NE(file, nullptr);
  auto* disc = static_cast<DiscFile*>(file);
  constexpr std::size_t kGuard = 64;
  constexpr char kCanary = '\x5A';
  // The spare 64 bytes cover the alignment step: rounding up moves the base by at most 31 and the
  // misalignment adds at most 20, 51 in all.
  std::vector<char> memory(200000 + 2 * kGuard + 64);
  const std::uint64_t positions[] = {0, 1, 4, 31, 32, 33, 1000, 131071, 199990, 200000};
  const std::uint64_t sizes[] = {1, 31, 32, 33, 100, 4096, 70000, 150000};
  for (std::size_t misalign : {0, 1, 3, 20}) {
    char* base = memory.data() + kGuard;
    // Rounds up to a multiple of 32, then steps off it by the chosen amount. An address with
    // remainder 5 gains 27; the outer remainder makes an already aligned address gain 0 instead of
    // 32.
    base += (32 - reinterpret_cast<std::uintptr_t>(base) % 32) % 32 + misalign;
    for (std::uint64_t position : positions) {
      for (std::uint64_t size : sizes) {
        std::fill(memory.begin(), memory.end(), kCanary);
        ASSERT_EQ(kfs::libdevice->Seek(file, position, kfs::kSeekBegin, nullptr, nullptr), position);
        const std::int64_t got = kfs::libdevice->Read(file, base, size, nullptr, nullptr);
        // A read across the end is cut short: 100 bytes at 199990 give 10, and any size at 200000
        // gives 0. No position exceeds 200000, so the unsigned subtraction cannot wrap.
        const std::uint64_t expected = std::min<std::uint64_t>(size, 200000 - position);
        const std::string where = std::to_string(position) + "+" + std::to_string(size) + " misalign " +
                                  std::to_string(misalign);
        ASSERT_EQ(got, static_cast<std::int64_t>(expected)) << where;
        EXPECT_EQ(disc->mPosition, position + expected) << where;
        ASSERT_EQ(std::string(base, expected), large.substr(position, expected)) << where;
        // The upper guard starts after the bytes delivered, not after the bytes requested. When
        // 100 bytes at 199990 give 10, the bytes from base[10] on must still hold the canary
        // although the caller offered that room.
        for (std::size_t i = 0; i < kGuard; ++i) {
          ASSERT_EQ(base[-1 - static_cast<std::ptrdiff_t>(i)], kCanary) << "before the buffer, " << where;
          ASSERT_EQ(base[expected + i], kCanary) << "after the data, " << where;
        }
      }
    }
  }
  kfs::libdevice->Close(file);
}

TEST_F(DiscDriver, ADriveErrorFailsTheReadAndLeavesTheCounts) {
  kfs::Handle* handle = OpenWait("DVD:/dir/file.bin");
  ASSERT_NE(handle, nullptr);
  // A good read first shows that the handle works, so the failure below comes from the injected
  // error.
  EXPECT_EQ(ReadWait(handle, 0, 10), Pattern(1000, 1).substr(0, 10));
  // The medium stops answering: the drive reports an error.
  console::host::InjectReadErrors(1);
  std::vector<char> buffer(100);
  kfs::AsyncOp op;
  op.Read(handle, buffer.data(), 4, 100, nullptr, nullptr, 0);
  EXPECT_EQ(op.GetStatus(kTimeoutNone), kfs::OPSTATUS_FAILED);
  EXPECT_EQ(op.GetResultSize(), 0u);
  // The request fields keep what was asked for (amount, position and buffer); only the result size
  // tells that nothing arrived.
  EXPECT_EQ(op.mAmount, 100u);
  EXPECT_EQ(op.mValue, 4u);
  EXPECT_EQ(op.mData, buffer.data());
  CloseWait(handle);
}

std::atomic<int> gChecks{0};
std::atomic<bool> gAnswer{false};
// Counting the calls apart from the answer lets the test tell a false from the callback from a
// false given without asking it.
bool CountingCheck() {
  gChecks.fetch_add(1);
  return gAnswer.load();
}

TEST_F(DiscDriver, DeviceCheckAsksTheInstalledCallback) {
  // SetUp cleared the callback, so these are the answers with none installed.
  EXPECT_FALSE(kfs::libdevice->CheckForDeviceErrors());
  EXPECT_FALSE(kfs::DefaultCheckForDeviceErrors());
  kfs::gCheckForDeviceErrorsCallback = CountingCheck;
  gChecks = 0;
  gAnswer = true;
  EXPECT_TRUE(kfs::libdevice->CheckForDeviceErrors());
  gAnswer = false;
  EXPECT_FALSE(kfs::libdevice->CheckForDeviceErrors());
  EXPECT_EQ(gChecks.load(), 2);

  kfs::AsyncOp op;
  op.Open("DVD:/dir/file.bin", 0, nullptr, nullptr, 0);
  // The callback still answers false here, so the wait runs on to completion. It asks exactly
  // once, which takes the count from 2 to 3.
  EXPECT_EQ(op.GetStatusWithDeviceCheck(kTimeoutNone), kfs::OPSTATUS_COMPLETE);
  EXPECT_EQ(gChecks.load(), 3);
  kfs::Handle* handle = op.GetResultHandle();
  ASSERT_NE(handle, nullptr);
  // Other drivers keep the base answer.
  EXPECT_FALSE(kfs::NullFileDriverInst.CheckForDeviceErrors());
  EXPECT_EQ(gChecks.load(), 3);
  CloseWait(handle);
}

TEST_F(DiscDriver, UnsupportedSlotsKeepTheirAnswers) {
  void* file = kfs::libdevice->Open("DVD:/dir/file.bin", 0, nullptr);
  ASSERT_NE(file, nullptr);
  kfs::FindData data;
  // Write reports 0 bytes, not a negative error, so a caller has to compare the result with the
  // size it asked for.
  EXPECT_EQ(kfs::libdevice->Write(file, "x", 1, nullptr, nullptr), 0);
  EXPECT_FALSE(kfs::libdevice->Resize(file, 10));
  EXPECT_EQ(kfs::libdevice->QueryLocation(file), 0u);
  EXPECT_EQ(kfs::libdevice->GetMaxReadSize(), 0xFFFFFFFFu);
  EXPECT_FALSE(kfs::libdevice->Delete("DVD:/dir/file.bin"));
  EXPECT_FALSE(kfs::libdevice->Move("DVD:/dir/file.bin", "DVD:/x"));
  EXPECT_EQ(kfs::libdevice->FindBegin("DVD:/dir", &data), nullptr);
  EXPECT_FALSE(kfs::libdevice->DirectoryCreate("DVD:/new"));
  kfs::libdevice->Close(file);

  kfs::NullFileDriver& null = kfs::NullFileDriverInst;
  EXPECT_STREQ(null.GetDeviceName(), "null:");
  EXPECT_EQ(null.Open("dir/file.bin", 0, nullptr), nullptr);
  // The null driver's Open yields no file, so its other calls are made with a null file and must
  // answer without touching it.
  EXPECT_EQ(null.Read(nullptr, nullptr, 10, nullptr, nullptr), 0);
  EXPECT_EQ(null.Seek(nullptr, 10, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(null.GetSize(nullptr), 0u);
  EXPECT_TRUE(null.Init());
}

}  // namespace
