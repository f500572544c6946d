// qmtool uie: the sample tables dump record by record with their trailing
// bytes named, and text subtitle-seeds writes the page fuzzer's inputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/qmtool_run.h"
#include "writers/subtitle_seed_writer.h"
#include "writers/uie_writer.h"

namespace {

namespace W = quillmoor::writers;
using qmtest::Qmtool;
using qmtest::ToolRun;

// The directory is shared by the steps of a test: qmtool writes its samples there and later runs
// read them back.
class QmtoolUie : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(qmtest::QmtoolPath())) GTEST_SKIP() << "qmtool is not built";
    dir_ = std::filesystem::temp_directory_path() / ("quillmoor_qmtool_uie_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

TEST_F(QmtoolUie, SampleTablesDumpRecordByRecord) {
  const ToolRun sample = Qmtool({"uie", "sample", dir_.string()});
  ASSERT_EQ(0, sample.status) << sample.output;
  // A record takes 20 bytes, a 4-byte name hash and a 16-byte instance id, so 40 bytes are 2
  // records. In the last case 27 = 20 + 7: the whole record is listed, the rest is reported, and
  // the status is still 0.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"player_model.uie",
       {"40 bytes, 2 records", "0: name hash 36DED86B instance 504C4159 45520001 00000000 00000001"}},
      {"repeated_name.uie", {"3 records", "2: name hash 00000000 instance FFFFFFFF 00000000 FFFFFFFF 00000000"}},
      {"empty.uie", {"0 bytes, 0 records"}},
      {"trailing_bytes.uie", {"27 bytes, 1 records", "7 trailing bytes ignored"}},
  };
  for (const auto& [file, expected] : cases) {
    const ToolRun dump = Qmtool({"uie", "dump", (dir_ / file).string()});
    EXPECT_EQ(0, dump.status) << file << "\n" << dump.output;
    for (const std::string& line : expected) EXPECT_NE(dump.output.find(line), std::string::npos) << file << ": " << line << "\n" << dump.output;
  }
  // A missing file and a missing verb must both give a nonzero status; the exact value and the
  // message are left open.
  const ToolRun missing = Qmtool({"uie", "dump", (dir_ / "missing.uie").string()});
  EXPECT_NE(0, missing.status);
  EXPECT_NE(0, Qmtool({"uie"}).status);
}

// Compares the files qmtool wrote with the samples the linked writer makes in this process, name
// by name and byte by byte. A file beyond those samples would not be noticed.
TEST_F(QmtoolUie, SubtitleSeedsAreTheWritersInputs) {
  const ToolRun seeds = Qmtool({"text", "subtitle-seeds", dir_.string()});
  ASSERT_EQ(0, seeds.status) << seeds.output;
  for (const auto& [name, bytes] : W::SubtitlePagesSamples()) {
    std::ifstream in(dir_ / name, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<char> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The sample is copied to char so both sides have one type. A file that is missing reads as
    // empty and fails against a sample that has bytes.
    EXPECT_EQ(std::vector<char>(bytes.begin(), bytes.end()), written) << name;
  }
  // A sign character is placed before the start time, and 0 in its place means none. The duration
  // appears in the first mark and is left out of the second, which gives none.
  EXPECT_EQ(W::TimingMarkText('+', 2000, true, 0, 1500), "[s=+2000 d=1500]");
  EXPECT_EQ(W::TimingMarkText(0, 7), "[s=7]");
}

}  // namespace
