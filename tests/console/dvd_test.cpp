/*
 * Checks the DVD calls against a small real folder that stands in for the disc: path lookup,
 * transfer alignment, zero fill past the end of a file, and queue order. The fixture writes files
 * with a computable byte pattern and has the host scan them, so tests can predict what a read
 * returns. The queue test holds reads back through the drive state and collects completions from a
 * callback in a mutex-guarded list.
 */
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/dvd.h"
#include "console/host.h"

namespace {

namespace fs = std::filesystem;

// A disc folder with a few files, made fresh for each test.
class Disc : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("quillmoor_dvd_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "Dir" / "Sub");
    Write("Dir/File.BIN", 100);
    Write("Dir/Sub/deep.dat", 4096);
    Write("top.txt", 33);
    // Exists beside the root so that a lookup of "../quillmoor_dvd_outside" returning -1 shows the
    // path was refused, not merely absent.
    fs::create_directories(root_.parent_path() / "quillmoor_dvd_outside");
    console::host::SetDiscRoot(root_.string());
    DVDInit();
    console::host::SetDiscRoot(root_.string());  // rescan for this test's files
  }
  void TearDown() override {
    // A test that stops early in the retry state would otherwise leave the drive holding reads for
    // the next one.
    console::host::SetDriveState(DVD_STATE_END);
    fs::remove_all(root_);
  }

  void Write(const std::string& rel, int size) {
    // Byte i is (i * 7 + 1) mod 256, so byte 37 is 260 - 256 = 4.
    std::ofstream out(root_ / rel, std::ios::binary);
    for (int i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 + 1));
  }

  fs::path root_;
};

TEST_F(Disc, LooksUpPathsInAnyCaseWithEitherSeparator) {
  const s32 file = DVDConvertPathToEntrynum("dir/file.bin");
  ASSERT_GE(file, 0);
  struct Case {
    const char* path;
    bool same;
  } cases[] = {
      {"/dir/file.bin", true},  {"DIR\\FILE.bin", true}, {"\\Dir/File.BIN", true},
      {"dir//file.bin", true},  {"dir/./file.bin", true}, {"dir/file.bi", false},
      {"../quillmoor_dvd_outside", false}, {"dir/../../etc/passwd", false},
  };
  for (const Case& c : cases) {
    const s32 entry = DVDConvertPathToEntrynum(c.path);
    if (c.same) {
      EXPECT_EQ(entry, file) << c.path;
    } else {
      EXPECT_EQ(entry, -1) << c.path;
    }
  }
  const s32 dir = DVDConvertPathToEntrynum("/DIR/sub");
  ASSERT_GE(dir, 0);
  EXPECT_TRUE(DVDEntrynumIsDir(dir));
  DVDFileInfo info;
  EXPECT_FALSE(DVDFastOpen(dir, &info)) << "a directory does not open";
  ASSERT_TRUE(DVDFastOpen(file, &info));
  EXPECT_EQ(DVDGetLength(&info), 100u);
}

TEST_F(Disc, RefusesTransfersThatBreakTheAlignmentRules) {
  DVDFileInfo info;
  ASSERT_TRUE(DVDOpen("top.txt", &info));
  alignas(32) static u8 buffer[128];
  // Each refused call breaks one rule only: 40 is a multiple of 4 but not of 32.
  EXPECT_FALSE(DVDReadAsyncPrio(&info, buffer + 4, 32, 0, nullptr, 2)) << "unaligned memory";
  EXPECT_FALSE(DVDReadAsyncPrio(&info, buffer, 40, 0, nullptr, 2)) << "length not a multiple of 32";
  EXPECT_FALSE(DVDReadAsyncPrio(&info, buffer, 32, 2, nullptr, 2)) << "offset not a multiple of 4";
  // 64 is 33 rounded up to a multiple of 32, and the result is the length asked for, not the bytes
  // in the file.
  EXPECT_EQ(DVDReadPrio(&info, buffer, 64, 0, 2), 64);
}

TEST_F(Disc, FillsTheTailPastTheEndOfTheFileWithZeros) {
  DVDFileInfo info;
  ASSERT_TRUE(DVDOpen("top.txt", &info));
  alignas(32) u8 buffer[64];
  // The filler is not zero, so zeros found in the tail must have been written by the read.
  std::memset(buffer, 0xEE, sizeof buffer);
  ASSERT_EQ(DVDReadPrio(&info, buffer, 64, 0, 2), 64);
  for (int i = 0; i < 33; ++i) ASSERT_EQ(buffer[i], static_cast<u8>(i * 7 + 1)) << i;
  for (int i = 33; i < 64; ++i) ASSERT_EQ(buffer[i], 0) << i;
}

std::mutex g_orderMutex;
std::vector<std::pair<DVDFileInfo*, s32>> g_order;
void Record(s32 result, DVDFileInfo* info) {
  std::lock_guard lock(g_orderMutex);
  g_order.emplace_back(info, result);
}

TEST_F(Disc, RunsQueuedReadsByPriorityThenArrivalAndCancelsWaitingOnes) {
  {
    std::lock_guard lock(g_orderMutex);
    g_order.clear();
  }
  // The drive error holds every read in the queue until the drive is ready.
  console::host::SetDriveState(DVD_STATE_RETRY);
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_RETRY);
  // Static storage outlives an early return from a failed ASSERT, when queued reads may still
  // write here.
  alignas(32) static u8 buffers[5][4096];
  static DVDFileInfo files[5];
  const s32 prios[5] = {3, 1, 3, 0, 1};
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(DVDOpen("dir/sub/deep.dat", &files[i]));
    ASSERT_TRUE(DVDReadAsyncPrio(&files[i], buffers[i], 4096, 0, Record, prios[i]));
  }
  EXPECT_EQ(DVDGetCommandBlockStatus(&files[0].cb), DVD_STATE_RETRY) << "a waiting read reports the error";
  EXPECT_EQ(DVDCancel(&files[2].cb), 0);
  EXPECT_EQ(DVDGetCommandBlockStatus(&files[2].cb), DVD_STATE_CANCELED);
  console::host::SetDriveState(DVD_STATE_END);
  while (true) {
    // The lock is released on every pass, which lets Record add its entry.
    std::lock_guard lock(g_orderMutex);
    if (g_order.size() >= 5) break;
  }
  std::lock_guard lock(g_orderMutex);
  // The cancelled read reports first while the others are held; then priority 0, the two of
  // priority 1 in arrival order, and 3.
  const std::pair<DVDFileInfo*, s32> expected[] = {
      {&files[2], DVD_RESULT_CANCELED}, {&files[3], 4096}, {&files[1], 4096}, {&files[4], 4096}, {&files[0], 4096}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(g_order[i].first, expected[i].first) << i;
    EXPECT_EQ(g_order[i].second, expected[i].second) << i;
  }
  for (int i : {0, 1, 3, 4}) EXPECT_EQ(buffers[i][4095], static_cast<u8>(4095 * 7 + 1));
}

}  // namespace
