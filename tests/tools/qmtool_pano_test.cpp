// qmtool and the panorama table: a stream description with a "PanoResource"
// asset in its pano form builds on the disc with the table inside; `pano
// build` and `dump` over a text description; a table whose description is
// wrong, of another asset type, or damaged, refused with the reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/qmtool_run.h"

namespace {

namespace fs = std::filesystem;
using qmtest::Qmtool;
using qmtest::QmtoolPath;
using qmtest::ToolRun;

// Two records, one of them naming the other as its parent, and one entry in each of the add and
// remove lists. The first leaves out its parent and the second its night id; the dump shows such
// fields as zero.
constexpr const char* kTable = R"(# the far view
pano 0x7A100000 day 0x7A100001 night 0x7A100002
pano 0x7A200000 day 0x7A200001 parent 0x7A100000
add 0x7A100000
remove 0x7A200000
)";

// Lays out a small source tree under src_ for the disc build, with out_ as its target. Both are
// below dir_, so removing dir_ clears everything a test made.
class QmtoolPano : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(QmtoolPath())) GTEST_SKIP() << "qmtool is not built";
    dir_ = fs::temp_directory_path() / ("quillmoor_qmtool_pano_" + std::to_string(::getpid()));
    src_ = dir_ / "src";
    out_ = dir_ / "out";
    Write("streams/map/sky/far.pano", kTable);
    // The quoted path is relative to the directory of the stream description: "sky/far.pano" here
    // means streams/map/sky/far.pano.
    Write("streams/map/sky.stream", "section stored\n  asset \"PanoResource\" \"far\" pano \"sky/far.pano\"\nend\n");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Takes a path relative to src_, makes the missing directories and replaces a file that is
  // already there, as one test does with sky.stream. The temporary stream closes at the end of the
  // statement, so the text is on disk before the tool starts.
  void Write(const std::string& relative, const std::string& text) {
    const fs::path path = src_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path dir_, src_, out_;
};

TEST_F(QmtoolPano, DiscBuildPutsTheTableInTheStream) {
  const ToolRun run = Qmtool({"disc", "build", src_.string(), out_.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  // The build drops the leading "streams" directory and turns sky.stream into sky.str.
  const ToolRun dump = Qmtool({"stream", "dump", (out_ / "map" / "sky.str").string()});
  ASSERT_EQ(dump.status, 0) << dump.output;
  // Two records of four words take 32 bytes and the two list entries 8, which leaves 16 for the
  // version and the counts. The same 56 bytes are expected from pano build.
  EXPECT_NE(dump.output.find("asset of type \"PanoResource\", 56 bytes"), std::string::npos) << dump.output;
}

TEST_F(QmtoolPano, BuildAndDump) {
  const std::string table = (dir_ / "far.pano.bin").string();
  const ToolRun build = Qmtool({"pano", "build", (src_ / "streams/map/sky/far.pano").string(), table});
  ASSERT_EQ(build.status, 0) << build.output;
  EXPECT_NE(build.output.find("2 panoramas, 56 bytes"), std::string::npos) << build.output;
  const ToolRun dump = Qmtool({"pano", "dump", table});
  ASSERT_EQ(dump.status, 0) << dump.output;
  // The dump is checked by fragments, so their order and the text around them are free to change.
  for (const char* line : {"version 0xA4DC64A8", "nPanoResource 2", "nPanoRequestResourceAdd 1",
                           "pano 0: guid 0x7A100000 day 0x7A100001 night 0x7A100002 parent 0x00000000",
                           "pano 1: guid 0x7A200000 day 0x7A200001 night 0x00000000 parent 0x7A100000",
                           "add 0x7A100000", "remove 0x7A200000"}) {
    EXPECT_NE(dump.output.find(line), std::string::npos) << "missing \"" << line << "\"\n" << dump.output;
  }
}

TEST_F(QmtoolPano, BadTablesAndDescriptionsAreRefused) {
  // "dusk" is no field of a pano line, and the message has to say on which line it stands.
  Write("bad.pano", "pano 1 dusk 2\n");
  const ToolRun bad = Qmtool({"pano", "build", (src_ / "bad.pano").string(), (dir_ / "x").string()});
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.output.find("line 1"), std::string::npos) << bad.output;
  // The table file itself stays valid; only the asset type differs from the one a pano description
  // can make, so the type check alone must stop the build.
  Write("streams/map/sky.stream", "section stored\n  asset \"WGI\" \"far\" pano \"sky/far.pano\"\nend\n");
  const ToolRun wrongType = Qmtool({"disc", "build", src_.string(), out_.string()});
  EXPECT_NE(wrongType.status, 0);
  EXPECT_NE(wrongType.output.find("describes a \"PanoResource\" resource, not \"WGI\""), std::string::npos)
      << wrongType.output;
  // Counts beyond the size: the header claims three records.
  const std::string table = (dir_ / "far.pano.bin").string();
  // Starts from a table that built correctly, so the one byte changed below is the only damage.
  ASSERT_EQ(Qmtool({"pano", "build", (src_ / "streams/map/sky/far.pano").string(), table}).status, 0);
  {
    // Opening for both reading and writing keeps the existing content, where writing alone would
    // empty the file. The inner scope closes the stream, and so flushes the byte, before the dump
    // reads it.
    std::fstream f(table, std::ios::in | std::ios::out | std::ios::binary);
    // The record count is the big-endian word at bytes 4 to 7, so byte 7 is its low byte and
    // changes 2 into 3. A third record would need 16 bytes more than the 56 present.
    f.seekp(7);
    f.put(3);
  }
  const ToolRun damaged = Qmtool({"pano", "dump", table});
  EXPECT_NE(damaged.status, 0);
  EXPECT_NE(damaged.output.find("counts beyond the table's size"), std::string::npos) << damaged.output;
}

}  // namespace
