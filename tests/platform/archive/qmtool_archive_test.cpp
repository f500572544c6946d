// Runs the qmtool program (built beside the test programs) for its archive
// subcommand: create in every form, list and extract, and its refusals.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "archive_test_support.h"
#include "foundation/endian.h"
#include "platform/archive/big.h"
#include "support/qmtool_run.h"

namespace {

namespace fs = std::filesystem;
using archive_test::Bytes;
namespace W = quillmoor::writers;

using qmtest::QmtoolPath;
using qmtest::ToolRun;

// Runs `qmtool archive` with the arguments.
ToolRun Qmtool(std::vector<std::string> args) {
  // The vector was passed by value, so putting the subcommand in front does not change the
  // caller's list. Callers give only what follows "archive".
  args.insert(args.begin(), "archive");
  return qmtest::Qmtool(args);
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, not
// an error, so a missing archive shows up in the checks that follow.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Missing parent folders are made first, so a test can set up a nested file in one call.
void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Relative path -> content of every file below a folder.
std::map<std::string, std::string> Tree(const fs::path& root) {
  // Folders themselves are not recorded, so two trees that differ only in empty folders compare
  // equal. Files without content do appear, with an empty string.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files[e.path().lexically_relative(root).string()] = ReadFile(e.path());
  }
  return files;
}

// Gives each test a scratch folder that is emptied before and removed after it. Tests should build
// their paths with At or root_, so that nothing they create outlives them.
class QmtoolArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing program skips the test instead of failing it. The skip leaves SetUp at once,
    // before any folder is made.
    if (!fs::exists(QmtoolPath())) GTEST_SKIP() << "qmtool is not built";
    // The process id keeps test programs that run at the same time out of each other's folders.
    // Ids are reused, so a folder left by an earlier run is removed before this one is created.
    root_ = fs::temp_directory_path() / ("quillmoor_qmtool_archive_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string At(const std::string& rel) const { return (root_ / rel).string(); }
  // Goes straight to the writer and not through the tool, so a test can store names that the tool
  // would never take from a folder on disk.
  void WriteArchive(const std::string& rel, const std::vector<W::ArchiveMember>& members) {
    WriteFile(root_ / rel, archive_test::AsString(archive_test::Build(members)));
  }

  fs::path root_;
};

TEST_F(QmtoolArchive, CreatesListsAndExtractsEveryForm) {
  WriteFile(root_ / "src/Dir/File.bin", "0123456789");
  WriteFile(root_ / "src/Dir/Sub/empty", "");
  WriteFile(root_ / "src/top.txt", "top");
  // Taken once, before any archive is made, as the reference that each extracted folder is
  // compared with.
  const auto tree = Tree(root_ / "src");
  for (const archive_test::Form& form : archive_test::AllForms()) {
    SCOPED_TRACE(form.label);
    std::vector<std::string> args = {"create"};
    if (form.compact) {
      args.push_back("--compact");
    } else {
      // The width is a single character, and this turns it into a one-character string for the
      // command line. It is passed only for the full form, because the tool refuses --width
      // together with --compact.
      args.insert(args.end(), {"--width", std::string(1, form.width)});
    }
    if (form.trailer) args.push_back("--trailer");
    const std::string out = At(std::string(form.label) + ".big");
    args.insert(args.end(), {At("src"), out});
    const ToolRun created = Qmtool(args);
    ASSERT_EQ(created.status, 0) << created.output;
    EXPECT_NE(created.output.find("3 members"), std::string::npos) << created.output;

    // The system's reader agrees with the form asked for.
    const std::string bytes = ReadFile(out);
    const KZ::Core::Big big(bytes.data(), bytes.size(), bytes.size());
    // An ASSERT, because the lookups and the extraction below mean little if the directory did not
    // read to its end.
    ASSERT_TRUE(big.IsDirectoryIntact());
    EXPECT_EQ(big.GetHeaderType(), form.compact ? KZ::Core::BigFormat::kHeaderCompact
                                                : KZ::Core::BigFormat::kHeaderFull);
    int version = 0;
    EXPECT_EQ(big.GetDebugInfo(version), form.trailer ? 8 : 0);
    // The file was Dir/Sub/empty on disk. Finding it this way shows that the tool stored
    // backslashes as separators and that case does not matter in a lookup.
    EXPECT_NE(big.LocateEntry("dir\\sub\\EMPTY", 0, nullptr, nullptr, nullptr, nullptr), nullptr);

    const ToolRun listed = Qmtool({"list", out});
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find("Dir\\File.bin"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("members      3"), std::string::npos) << listed.output;
    // Comparing two booleans checks both directions: the trailer line must be listed when one was
    // asked for and must be absent otherwise.
    EXPECT_EQ(listed.output.find("trailer      'L' version 123") != std::string::npos, form.trailer);

    const std::string dest = At(std::string("out_") + form.label);
    const ToolRun extracted = Qmtool({"extract", out, dest});
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    // Equal trees mean that names, folders and contents came back unchanged, including the file of
    // 0 bytes.
    EXPECT_EQ(Tree(dest), tree);
  }

  // An earlier archive inside the folder is not packed into the next one.
  ASSERT_EQ(Qmtool({"create", At("src"), At("src/self.big")}).status, 0);
  // self.big now lies in the folder being packed, so counting it would give 4 members instead of
  // 3.
  const ToolRun again = Qmtool({"create", At("src"), At("src/self.big")});
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("3 members"), std::string::npos) << again.output;
}

TEST_F(QmtoolArchive, ExtractRefusesNamesThatLeaveTheFolder) {
  // The names cover climbing out at the start and from within a path, absolute paths with either
  // separator, and a drive letter.
  const char* names[] = {"..\\evil.txt", "/tmp/evil.txt", "dir\\..\\..\\evil.txt", "\\evil.txt", "C:\\evil.txt"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    fs::remove_all(root_ / "dest");
    // The harmless member comes first, so a tool that checked names while extracting would already
    // have written it when it met the bad one. The names have to be checked before the first
    // write.
    WriteArchive("bad.big", {{"fine.txt", {'o', 'k'}}, {name, {'x'}}});
    // The destination lies two levels below the scratch folder, so a name that climbs one or two
    // levels still lands inside it, where the checks below look: dest/evil.txt or evil.txt.
    const ToolRun run = Qmtool({"extract", At("bad.big"), At("dest/inner")});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("nothing extracted"), std::string::npos) << run.output;
    // Nothing is written, not even the harmless member.
    EXPECT_FALSE(fs::exists(root_ / "dest/inner/fine.txt"));
    EXPECT_FALSE(fs::exists(root_ / "dest/evil.txt"));
    EXPECT_FALSE(fs::exists(root_ / "evil.txt"));
  }

  // A symbolic link inside the folder does not carry a member outside it.
  WriteArchive("link.big", {{"out\\evil.txt", {'x'}}});
  fs::create_directories(root_ / "dest2");
  fs::create_directories(root_ / "elsewhere");
  // The member's name is harmless in itself, but out is a link, so writing out/evil.txt would
  // create the file in elsewhere. Checking names alone cannot catch this; the folders on disk have
  // to be checked too.
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "dest2/out");
  const ToolRun run = Qmtool({"extract", At("link.big"), At("dest2")});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.output.find("symbolic link"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(root_ / "elsewhere/evil.txt"));
}

TEST_F(QmtoolArchive, BadInputGivesAClearErrorAndAFailingExit) {
  WriteFile(root_ / "text.big", "this is not an archive");
  Bytes corrupt = archive_test::Build({{"one.bin", {1, 2, 3}}, {"two.bin", {4, 5}}});
  // 16 fixed bytes, 16 for one.bin's entry and 4 for two.bin's offset lead to its size field.
  // 0x10000 is 65536 bytes, far beyond an archive of this size.
  KZ::Endian::big_put(corrupt.data() + 16 + 16 + 4, 0x10000, 4);  // two.bin past the end
  WriteFile(root_ / "corrupt.big", archive_test::AsString(corrupt));
  // These two names differ only in case, so the file system must tell them apart for the case
  // below to have two files. An archive cannot, since its lookups ignore case.
  WriteFile(root_ / "src/A.txt", "a");
  WriteFile(root_ / "src/a.txt", "b");
  // 300 bytes is more than the 255 that a 1-byte field can hold.
  WriteFile(root_ / "one/x.bin", std::string(300, 'x'));

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // corrupt.big still has one good member, which the reader alone would serve. The tool is
  // stricter: it reports the directory as corrupt and extracts nothing.
  const Case cases[] = {
      {{"list", At("text.big")}, "is not an archive"},
      {{"list", At("missing.big")}, "cannot open"},
      {{"list", At("corrupt.big")}, "the directory is corrupt"},
      {{"extract", At("corrupt.big"), At("dest")}, "nothing extracted"},
      {{"create", "--width", "7", At("one"), At("o.big")}, "bad width"},
      {{"create", "--compact", "--width", "2", At("one"), At("o.big")}, "--width belongs to the full form"},
      {{"create", "--width", "1", At("one"), At("o.big")}, "does not fit 1-byte fields"},
      {{"create", At("src"), At("o.big")}, "equal ignoring case"},
      {{"create", At("nothing"), At("o.big")}, "no folder"},
      {{"create", At("one")}, "usage"},
      {{"frobnicate"}, "usage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.message);
    const ToolRun run = Qmtool(c.args);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  // The corrupt archive's message says what is wrong with it.
  EXPECT_NE(Qmtool({"list", At("corrupt.big")}).output.find("\"two.bin\""), std::string::npos);
  // A refused create must leave neither the archive nor its .part file behind, and a refused
  // extract must not even make the destination folder. These checks stand after the loop and so
  // cover all of its cases.
  EXPECT_FALSE(fs::exists(root_ / "o.big"));
  EXPECT_FALSE(fs::exists(root_ / "o.big.part"));
  EXPECT_FALSE(fs::exists(root_ / "dest"));
}

}  // namespace
