// qmtool and the world index: a level description that embeds an index and
// lists its streams in its table of contents builds on the disc with every
// zone and folder stream; `wgi build`, `dump` and `score` over an index, and
// a damaged index refused with the reader's reason.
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

// Runs qmtool over a small city of one folder stream and three zones and checks its exit status
// and printed text. The fixture writes this index and a level description below a temporary source
// folder. The disc test builds that folder whole; the other two compile the index with `wgi build`
// first and pass the result to later commands. Zones count from 0 in the order of their lines, so
// north is 0, south 1 and hall 2, and the ring makes south's next sibling 2 and hall's 1.
constexpr const char* kIndex = R"(root "city"
folder "shared" size 65536
zone "north" sphere 0 0 100 60 size 131072 dep "shared"
zone "south" sphere 0 0 -100 60 size 262144 kind 3 bias 30 dep "shared"
zone "hall" sphere 0 0 -140 20 size 4096 kind 3
ring "south" "hall"
)";

class QmtoolWgi : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves dir_ empty and keeps the test body from running, but TearDown still runs;
    // removing an empty path finds nothing to delete.
    if (!fs::exists(QmtoolPath())) GTEST_SKIP() << "qmtool is not built";
    // The process id keeps test processes that run side by side out of each other's folder.
    dir_ = fs::temp_directory_path() / ("quillmoor_qmtool_wgi_" + std::to_string(::getpid()));
    src_ = dir_ / "src";
    out_ = dir_ / "out";
    Write("streams/city/city.worldindex", kIndex);
    Write("streams/city/level.stream",
          "section stored\n"
          "  toc \"toc\" root \"city\"\n    worldindex \"city.worldindex\"\n  end\n"
          "  asset \"WGI\" \"city\" worldindex \"city.worldindex\"\n"
          "end\n");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Write(const std::string& relative, const std::string& text) {
    const fs::path path = src_ / relative;
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before
    // qmtool opens it.
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path dir_, src_, out_;
};

TEST_F(QmtoolWgi, DiscBuildMakesTheLevelAndEveryZoneAndFolderStream) {
  const ToolRun run = Qmtool({"disc", "build", src_.string(), out_.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("disc: world index city.worldindex: 1 folder and 3 zone streams in city/"),
            std::string::npos)
      << run.output;
  for (const char* name : {"shared", "north", "south", "hall", "level"}) {
    EXPECT_TRUE(fs::exists(out_ / "city" / (std::string(name) + ".str"))) << name;
  }
  const ToolRun dump = Qmtool({"stream", "dump", (out_ / "city" / "level.str").string()});
  ASSERT_EQ(dump.status, 0) << dump.output;
  EXPECT_NE(dump.output.find("asset of type \"WGI\""), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("\"south\""), std::string::npos) << dump.output;
  // A zone stream asks for its content size of section memory.
  const ToolRun zone = Qmtool({"stream", "dump", (out_ / "city" / "south.str").string()});
  ASSERT_EQ(zone.status, 0) << zone.output;
  // 262144 is south's size in the index and belongs to no other stream there, so finding it shows
  // that the size was carried through.
  EXPECT_NE(zone.output.find("262144"), std::string::npos) << zone.output;
}

TEST_F(QmtoolWgi, BuildDumpAndScore) {
  const std::string index = (dir_ / "city.wgi").string();
  ASSERT_EQ(Qmtool({"wgi", "build", (src_ / "streams/city/city.worldindex").string(), index}).status, 0);
  const ToolRun dump = Qmtool({"wgi", "dump", index});
  ASSERT_EQ(dump.status, 0) << dump.output;
  for (const char* line : {"magicNumber 0x3B004EB9", "nFolderStreams 1", "nZoneStreams 3", "nFolderStreamPtrs 2",
                           "bSphere (0 0 -100) r 60 loadType 3 flags 0x00 radiusBias 30 nDepStreams 1 deps 0 "
                           "nextSibling 2",
                           "bSphere (0 0 -140) r 20 loadType 3 flags 0x00 radiusBias 0 nDepStreams 0 deps "
                           "nextSibling 1"}) {
    EXPECT_NE(dump.output.find(line), std::string::npos) << "missing \"" << line << "\"\n" << dump.output;
  }
  // The point is north's centre, hence distance 0. The spheres reach from -60 to 60 in x and from
  // -160 to 160 in z, so cells of 128 give one column and, as 320 / 128 = 2.5 rounds up, three
  // rows.
  const ToolRun score = Qmtool({"wgi", "score", index, "0", "0", "100"});
  ASSERT_EQ(score.status, 0) << score.output;
  for (const char* line : {"zone 0 ", "distance 0 distScore 1 radiusScore 1 totalFitness 100",
                           "radiusScore 1.1 ", "grid: 1 x 3 cells of 128 units", "cell (0 2): 3 candidates"}) {
    EXPECT_NE(score.output.find(line), std::string::npos) << "missing \"" << line << "\"\n" << score.output;
  }
  const ToolRun outside = Qmtool({"wgi", "score", index, "5000", "0", "0"});
  EXPECT_NE(outside.output.find("outside the grid, no candidates"), std::string::npos) << outside.output;
}

TEST_F(QmtoolWgi, DamagedIndexIsRefusedWithTheReadersReason) {
  const std::string index = (dir_ / "city.wgi").string();
  ASSERT_EQ(Qmtool({"wgi", "build", (src_ / "streams/city/city.worldindex").string(), index}).status, 0);
  std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
  // Overwriting the one byte at offset 7 turns version 2 into 3; the open mode has no trunc, so
  // the rest of the index stays as built.
  file.seekp(7);
  file.put(3);  // version 3
  // Closing flushes the byte to the file before the tool reads it.
  file.close();
  const ToolRun dump = Qmtool({"wgi", "dump", index});
  EXPECT_EQ(dump.status, 1);
  EXPECT_NE(dump.output.find("not a usable world index: version 3 is not 2"), std::string::npos) << dump.output;
  EXPECT_EQ(Qmtool({"wgi", "score", index, "x", "0", "0"}).status, 1);
  EXPECT_EQ(Qmtool({"wgi", "sideways"}).status, 1);
}

}  // namespace
