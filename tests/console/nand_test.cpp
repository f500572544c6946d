// The flash memory on a host folder: names that stay inside the home
// directory, files and safe writes, the listing, quotas and the shortage
// bits, injected codes, and power cuts at every durable step of a safe write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/nand.h"

namespace {

namespace fs = std::filesystem;
using console::host::NandFault;
using console::host::NandOp;

// Gives each test a flash memory of its own in a host folder. The process id and the test's name
// in the path keep tests apart that run at the same time.
class Nand : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("nand_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    // The root, the quotas and the faults are process-wide and have to be in place before
    // NANDInit, so that it works in this folder and meets nothing left over from another test.
    console::host::SetFlashRoot(root.string());
    console::host::SetNandQuota({});
    console::host::ClearNandFaults();
    ASSERT_EQ(NANDInit(), NAND_RESULT_OK);
  }
  void TearDown() override {
    console::host::ClearNandFaults();
    console::host::SetNandQuota({});
    console::host::SetFlashRoot("");
    fs::remove_all(root);
  }
  static std::string Content(const char* name) {
    NANDFileInfo f;
    if (NANDOpen(name, &f, NAND_ACCESS_READ) != NAND_RESULT_OK) return "<none>";
    u32 length = 0;
    NANDGetLength(&f, &length);
    std::string out(length, '\0');
    NANDRead(&f, out.data(), length);
    NANDClose(&f);
    return out;
  }
  // Creates the file if it is missing and then goes through a safe write. The safe write starts
  // from a copy of the old content, so a text shorter than the file leaves the old tail in place:
  // pass one at least as long when the whole content matters. A failed ASSERT here leaves this
  // helper, not the calling test.
  static void Write(const char* name, const std::string& text) {
    if (NANDGetStatus(name, nullptr) == NAND_RESULT_NOEXISTS) {
      ASSERT_EQ(NANDCreate(name, 0x30, 0), NAND_RESULT_OK);
    }
    NANDFileInfo f;
    ASSERT_EQ(NANDSafeOpen(name, &f, NAND_ACCESS_RW, nullptr, 0), NAND_RESULT_OK);
    ASSERT_EQ(NANDWrite(&f, text.data(), static_cast<u32>(text.size())), static_cast<s32>(text.size()));
    ASSERT_EQ(NANDSafeClose(&f), NAND_RESULT_OK);
  }
  // Takes two calls: without a buffer NANDReadDir answers the number of names, and with one it
  // fills in up to that many. Each name has a slot of 13 bytes, twelve characters and the
  // terminator.
  static std::vector<std::string> List() {
    u32 count = 0;
    EXPECT_EQ(NANDReadDir(nullptr, nullptr, &count), NAND_RESULT_OK);
    // The extra byte keeps data() from being null in an empty directory, where a null would turn
    // the second call into another count. The 'x' filling makes a missing terminator show up in
    // the name.
    std::vector<char> names(count * 13 + 1, 'x');
    EXPECT_EQ(NANDReadDir(nullptr, names.data(), &count), NAND_RESULT_OK);
    std::vector<std::string> out;
    for (u32 i = 0; i < count; ++i) out.emplace_back(&names[i * 13]);
    return out;
  }
  fs::path root;
};

TEST_F(Nand, NamesAreOneComponentOfAtMostTwelveCharacters) {
  struct Case {
    const char* name;
    s32 create;
  };
  // Twelve characters are the longest name accepted and thirteen are refused. Separators, the dot
  // names and the empty name are refused as well, so a name cannot lead out of the home directory.
  const Case cases[] = {
      {"abcdefghijkl", NAND_RESULT_OK},       {"abcdefghijklm", NAND_RESULT_INVALID}, {"../outside", NAND_RESULT_INVALID},
      {"..", NAND_RESULT_INVALID},           {".", NAND_RESULT_INVALID},             {"a/b", NAND_RESULT_INVALID},
      {"", NAND_RESULT_INVALID},             {"banner.bin", NAND_RESULT_OK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NANDCreate(c.name, 0x30, 0), c.create) << c.name;
    // A bad name is answered as INVALID here too and not as a missing file, so callers can tell
    // the two apart.
    EXPECT_EQ(NANDGetStatus(c.name, nullptr), c.create == NAND_RESULT_OK ? NAND_RESULT_OK : NAND_RESULT_INVALID)
        << c.name;
  }
  EXPECT_EQ(NANDCreate("abcdefghijkl", 0x30, 0), NAND_RESULT_EXISTS);
  // Looks at the host folder directly, because a file outside the home directory would not show
  // through the NAND calls.
  EXPECT_FALSE(fs::exists(root / "title/00010000/514d4f52/outside"));
  char home[NAND_MAX_PATH];
  ASSERT_EQ(NANDGetHomeDir(home), NAND_RESULT_OK);
  // Changing to the home directory works, while a directory above it is answered as if it did not
  // exist.
  EXPECT_EQ(NANDChangeDir(home), NAND_RESULT_OK);
  EXPECT_EQ(NANDChangeDir("/title/00010000"), NAND_RESULT_NOEXISTS);
}

TEST_F(Nand, FilesReadWriteSeekAndKeepTheirStatusInTheSidecar) {
  ASSERT_EQ(NANDCreate("file", 0x3C, 0x5), NAND_RESULT_OK);
  NANDStatus status;
  ASSERT_EQ(NANDGetStatus("file", &status), NAND_RESULT_OK);
  EXPECT_EQ(status.permission, 0x3C);
  EXPECT_EQ(status.attribute, 0x5);
  status.attribute = 0x7;
  // Setting the status and reading it back shows that the change was stored and not just accepted.
  EXPECT_EQ(NANDSetStatus("file", &status), NAND_RESULT_OK);
  ASSERT_EQ(NANDGetStatus("file", &status), NAND_RESULT_OK);
  EXPECT_EQ(status.attribute, 0x7);

  NANDFileInfo f;
  ASSERT_EQ(NANDOpen("file", &f, NAND_ACCESS_RW), NAND_RESULT_OK);
  EXPECT_EQ(NANDWrite(&f, "hello world", 11), 11);
  EXPECT_EQ(NANDSeek(&f, 6, NAND_SEEK_SET), 6);
  // The zeros behind the five bytes read serve as the terminator for the string comparison.
  char buffer[8] = {};
  EXPECT_EQ(NANDRead(&f, buffer, 5), 5);
  EXPECT_STREQ(buffer, "world");
  // The file has 11 bytes, so 5 back from the end is position 6. From there -7 would land at -1,
  // and 12 lies past the end; both are refused.
  EXPECT_EQ(NANDSeek(&f, -5, NAND_SEEK_END), 6);
  EXPECT_EQ(NANDSeek(&f, -7, NAND_SEEK_CUR), NAND_RESULT_INVALID);
  EXPECT_EQ(NANDSeek(&f, 12, NAND_SEEK_SET), NAND_RESULT_INVALID);
  u32 length = 0;
  EXPECT_EQ(NANDGetLength(&f, &length), NAND_RESULT_OK);
  EXPECT_EQ(length, 11u);
  EXPECT_EQ(NANDClose(&f), NAND_RESULT_OK);
  EXPECT_EQ(NANDRead(&f, buffer, 1), NAND_RESULT_INVALID);  // closed
  EXPECT_EQ(NANDOpen("missing", &f, NAND_ACCESS_READ), NAND_RESULT_NOEXISTS);
  EXPECT_EQ(NANDDelete("file"), NAND_RESULT_OK);
  EXPECT_EQ(NANDDelete("file"), NAND_RESULT_NOEXISTS);
}

// Follows one file through a safe write that is completed, one that is dropped and one opened for
// writing only, and reads it by name at each stage to see when the content changes.
TEST_F(Nand, SafeWritesReplaceAtCloseAndTemporariesAreNeverListedOrCounted) {
  Write("save", "old content");
  NANDFileInfo f;
  ASSERT_EQ(NANDSafeOpen("save", &f, NAND_ACCESS_RW, nullptr, 0), NAND_RESULT_OK);
  ASSERT_EQ(NANDWrite(&f, "NEW", 3), 3);
  EXPECT_EQ(Content("save"), "old content");  // not yet replaced
  EXPECT_EQ(List(), std::vector<std::string>{"save"});
  u32 answer = 0;
  ASSERT_EQ(NANDCheck(0, 0, &answer), NAND_RESULT_OK);
  u32 bytes = 0, inodes = 0;
  ASSERT_EQ(NANDFreeBlocks(&bytes, &inodes), NAND_RESULT_OK);
  const console::host::NandQuota q = console::host::GetNandQuota();
  // Eleven bytes take up one block and one file. The open safe write has a temporary as well,
  // which must not cost the program any quota, so exactly one of each is missing.
  EXPECT_EQ(bytes, (q.homeBlocks - 1) * NAND_FS_BLOCK_SIZE);
  EXPECT_EQ(inodes, q.homeFiles - 1);
  ASSERT_EQ(NANDSafeClose(&f), NAND_RESULT_OK);
  // Opened for read and write, the temporary begins as a copy of the old content: "NEW" goes over
  // the first three characters and " content" stays.
  EXPECT_EQ(Content("save"), "NEW content");
  EXPECT_EQ(List(), std::vector<std::string>{"save"});  // the backup is not listed

  // Dropped without a safe close: the file keeps its content.
  ASSERT_EQ(NANDSafeOpen("save", &f, NAND_ACCESS_RW, nullptr, 0), NAND_RESULT_OK);
  ASSERT_EQ(NANDWrite(&f, "XXX", 3), 3);
  ASSERT_EQ(NANDClose(&f), NAND_RESULT_OK);
  EXPECT_EQ(Content("save"), "NEW content");

  // Write only starts from nothing: the file becomes exactly what was written.
  ASSERT_EQ(NANDSafeOpen("save", &f, NAND_ACCESS_WRITE, nullptr, 0), NAND_RESULT_OK);
  // Starts at 1 so that the 0 expected below has to come from the call.
  u32 length = 1;
  ASSERT_EQ(NANDGetLength(&f, &length), NAND_RESULT_OK);
  EXPECT_EQ(length, 0u);
  ASSERT_EQ(NANDWrite(&f, "new", 3), 3);
  EXPECT_EQ(Content("save"), "NEW content");
  ASSERT_EQ(NANDSafeClose(&f), NAND_RESULT_OK);
  EXPECT_EQ(Content("save"), "new");
}

TEST_F(Nand, ReadDirCountsFirstThenNamesInOrder) {
  // Created out of order on purpose, so the sorted listing cannot be the order of creation.
  for (const char* name : {"zeta", "alpha", "banner.bin", "mid"}) ASSERT_EQ(NANDCreate(name, 0x30, 0), NAND_RESULT_OK);
  EXPECT_EQ(List(), (std::vector<std::string>{"alpha", "banner.bin", "mid", "zeta"}));
  // On input the count is the number of slots in the buffer. With four files and two slots, the
  // first two names in order come back and nothing is written past them.
  u32 two = 2;
  char names[2 * 13];
  std::memset(names, 'x', sizeof names);
  ASSERT_EQ(NANDReadDir(nullptr, names, &two), NAND_RESULT_OK);
  EXPECT_EQ(two, 2u);
  EXPECT_STREQ(names, "alpha");
  EXPECT_STREQ(names + 13, "banner.bin");
  // "alpha" ends at index 5. A zero in the last byte of its slot shows that the slot was cleared
  // to its end.
  EXPECT_EQ(names[12], 0);  // zero-filled
}

TEST_F(Nand, CheckNamesEachShortageAgainstTheQuotas) {
  // The limits are 10 blocks and 3 files for the home directory, then 8 blocks and 2 files for the
  // system.
  console::host::SetNandQuota({10, 3, 8, 2});
  Write("one", std::string(NAND_FS_BLOCK_SIZE + 1, 'a'));  // 2 blocks, 1 file
  struct Case {
    u32 blocks, inodes, answer;
  };
  // With 2 blocks and 1 file in use, asking for 6 and 1 gives 8 and 2, which just fits. Asking for
  // 7 blocks gives 9, over the system's 8; 9 give 11, over both limits. Two more files make 3,
  // over the system's 2, and three more make 4, over both.
  const Case cases[] = {
      {0, 0, 0},
      {6, 1, 0},
      {7, 1, NAND_CHECK_SYS_NO_SPACE},
      {9, 1, NAND_CHECK_HOME_NO_SPACE | NAND_CHECK_SYS_NO_SPACE},
      {1, 2, NAND_CHECK_SYS_NO_INODE},
      {1, 3, NAND_CHECK_HOME_NO_INODE | NAND_CHECK_SYS_NO_INODE},
  };
  for (const Case& c : cases) {
    // 99 is not an expected answer, so the first case also shows that a 0 is really written.
    u32 answer = 99;
    ASSERT_EQ(NANDCheck(c.blocks, c.inodes, &answer), NAND_RESULT_OK);
    EXPECT_EQ(answer, c.answer) << c.blocks << " blocks, " << c.inodes << " files";
  }
  ASSERT_EQ(NANDCreate("two", 0x30, 0), NAND_RESULT_OK);
  // Two files exist now. A third would still fit the home limit of 3, so it is the system limit of
  // 2 that refuses it.
  EXPECT_EQ(NANDCreate("three", 0x30, 0), NAND_RESULT_MAXFILES);
}

TEST_F(Nand, InjectedCodesAnswerTheirCallsWithoutEffect) {
  Write("save", "content");
  struct Case {
    NandOp op;
    s32 code;
  };
  for (const Case& c : {Case{NandOp::GetStatus, NAND_RESULT_CORRUPT}, Case{NandOp::GetStatus, NAND_RESULT_FATAL_ERROR},
                        Case{NandOp::Read, NAND_RESULT_AUTHENTICATION}, Case{NandOp::Read, NAND_RESULT_ECC_CRIT},
                        Case{NandOp::Delete, NAND_RESULT_CORRUPT}, Case{NandOp::Check, NAND_RESULT_CORRUPT}}) {
    // Cleared for each case, so a fault that was not used up cannot answer a call of the next one.
    console::host::ClearNandFaults();
    console::host::InjectNandFault(NandFault{c.op, c.code, "", 0, 1});
    NANDFileInfo f;
    char buffer[4];
    u32 answer = 0;
    s32 got = 0;
    switch (c.op) {
      case NandOp::GetStatus:
        got = NANDGetStatus("save", nullptr);
        break;
      case NandOp::Read:
        // The open must succeed first: the fault is bound to the read and may not strike earlier.
        ASSERT_EQ(NANDOpen("save", &f, NAND_ACCESS_READ), NAND_RESULT_OK);
        got = NANDRead(&f, buffer, 4);
        NANDClose(&f);
        break;
      case NandOp::Delete:
        got = NANDDelete("save");
        break;
      default:
        got = NANDCheck(1, 1, &answer);
        break;
    }
    EXPECT_EQ(got, c.code);
    EXPECT_EQ(Content("save"), "content");  // the fault was used up and changed nothing
  }
  // A fault bound to a name and skipping calls.
  console::host::InjectNandFault(NandFault{NandOp::GetStatus, NAND_RESULT_CORRUPT, "save", 1, 1});
  EXPECT_EQ(NANDGetStatus("save", nullptr), NAND_RESULT_OK);
  EXPECT_EQ(NANDGetStatus("other", nullptr), NAND_RESULT_NOEXISTS);
  EXPECT_EQ(NANDGetStatus("save", nullptr), NAND_RESULT_CORRUPT);
  EXPECT_EQ(NANDGetStatus("save", nullptr), NAND_RESULT_OK);
}

// A power cut after every durable step of a safe write over an existing
// file: after power comes back the file holds the old content or the new
// one, whole, and no temporary is left.
TEST_F(Nand, APowerCutAtAnyStepLeavesTheOldOrTheNewContent) {
  // The new text is shorter than the old one and ends 5 bytes into the third block, so a finished
  // write has a mix of both in that block. Different letters make any torn content visible.
  const std::string oldText(3 * NAND_FS_BLOCK_SIZE, 'o');
  const std::string newText(2 * NAND_FS_BLOCK_SIZE + 5, 'n');
  Write("save", oldText);
  // Stops without a word at the first call that fails, as calls do once the power is cut. The
  // checks are left to the loop below.
  const auto replace = [&] {
    NANDFileInfo f;
    if (NANDSafeOpen("save", &f, NAND_ACCESS_RW, nullptr, 0) != NAND_RESULT_OK) return;
    for (std::size_t at = 0; at < newText.size(); at += NAND_FS_BLOCK_SIZE) {
      const u32 n = static_cast<u32>(std::min<std::size_t>(NAND_FS_BLOCK_SIZE, newText.size() - at));
      if (NANDWrite(&f, newText.data() + at, n) < 0) return;
    }
    NANDSafeClose(&f);
  };
  // With 0 there is no cut, and this run serves to count the durable steps, so that the loop can
  // cut at each of them in turn.
  console::host::SetNandPowerCut(0);
  replace();
  const int points = console::host::NandCutPointsPassed();
  ASSERT_GE(points, 8);  // three writes, two flushes, the renames and the folder flushes
  // The safe write starts from a copy of the old file, so whatever lies beyond the new text is
  // still the old content.
  const std::string whole = newText + oldText.substr(newText.size());
  bool sawOld = false, sawNew = false;
  for (int cut = 1; cut <= points; ++cut) {
    // Puts the old content back before each cut. It is as long as the file, so nothing of the
    // previous round remains.
    Write("save", oldText);
    console::host::SetNandPowerCut(cut);
    replace();
    ASSERT_TRUE(console::host::NandPoweredOff()) << cut;
    EXPECT_EQ(NANDGetStatus("save", nullptr), NAND_RESULT_FATAL_ERROR);  // nothing answers while off
    // Power has to be back before the file can be looked at, since the calls answer an error while
    // it is off.
    console::host::NandPowerOn();
    const std::string now = Content("save");
    EXPECT_TRUE(now == oldText || now == whole) << "cut " << cut << ": " << now.size() << " bytes";
    // Each cut may end either way, but both ends must turn up over the whole run. Otherwise a safe
    // write that never took effect would pass.
    sawOld |= now == oldText;
    sawNew |= now == whole;
    EXPECT_EQ(List(), std::vector<std::string>{"save"}) << cut;
    // The listing hides temporaries, so the host folder that holds them is searched itself.
    for (const auto& e : fs::directory_iterator(root / "title/00010000/514d4f52/.safe"))
      EXPECT_EQ(e.path().extension().string().find("tmp"), std::string::npos) << e.path();
  }
  EXPECT_TRUE(sawOld);
  EXPECT_TRUE(sawNew);
}

TEST(NandBanner, InitFillsSignatureFlagAndCommentsCutAtThirtyTwoUnits) {
  static NANDBanner banner;
  // Fills the banner with a byte that is neither zero nor expected, so every field shows whether
  // the call wrote it, cleared it or left it.
  std::memset(&banner, 0xEE, sizeof banner);
  std::vector<u16> longComment(40, 'a');
  longComment.push_back(0);
  const u16 shortComment[] = {'h', 'i', 0};
  NANDInitBanner(&banner, 0x10, longComment.data(), shortComment);
  EXPECT_EQ(banner.signature[0], static_cast<u8>(NAND_BANNER_SIGNATURE >> 24));
  EXPECT_EQ(banner.flag[3], 0x10);
  EXPECT_EQ(banner.reserved[21], 0);
  // A comment has 64 bytes for 32 units, stored high byte first: byte 63 is the low half of the
  // last unit, and in the short comment 'h' sits at byte 1.
  EXPECT_EQ(banner.comment[0][63], 'a');  // 32 units, no room for a terminator
  EXPECT_EQ(banner.comment[1][1], 'h');
  EXPECT_EQ(banner.comment[1][4], 0);  // zero-filled behind the text
  EXPECT_EQ(banner.iconSpeed[0], 0xEE);  // left to the caller
  // The two sizes are 32256 bytes apart, or 4608 for each of the seven steps from 1 to 8.
  EXPECT_EQ(NANDBannerSize(1), 29344u);
  EXPECT_EQ(NANDBannerSize(8), 61600u);
}

}  // namespace
