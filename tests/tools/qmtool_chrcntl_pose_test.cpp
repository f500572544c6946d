// qmtool chrcntl build and pose over the sample disc's yard man: the record
// and bank built from his description are those the built disc's yard
// stream holds, pose prints each motion's decoded frame (the encoding, the
// filter, every bone), and bad arguments are refused with the reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/qmtool_run.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSample = fs::path(QUILLMOOR_SOURCE_DIR) / "data" / "sample";
const fs::path kYardman = kSample / "streams" / "testmap" / "yard" / "yardman.anim";

std::vector<char> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class QmtoolChrcntlPose : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(qmtest::QmtoolPath())) GTEST_SKIP() << "qmtool is not built";
    dir_ = fs::temp_directory_path() / ("quillmoor_chrcntl_pose_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    record_ = (dir_ / "yardman.rcb").string();
    bank_ = (dir_ / "yardman.bnk").string();
    const qmtest::ToolRun run = qmtest::Qmtool({"chrcntl", "build", kYardman.string(), record_, bank_});
    ASSERT_EQ(0, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("character record, 3204 bytes, 30 bones")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("motion bank, 33804 bytes, 4 motions")) << run.output;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path dir_;
  std::string record_;
  std::string bank_;
};

TEST_F(QmtoolChrcntlPose, TheDiscsYardStreamHoldsTheBuiltRecordAndBank) {
  const fs::path disc = dir_ / "disc";
  const qmtest::ToolRun run = qmtest::Qmtool({"disc", "build", kSample.string(), disc.string()});
  ASSERT_EQ(0, run.status) << run.output;
  const std::vector<char> stream = ReadAll(disc / "testmap" / "yard.str");
  for (const std::string& blob : {record_, bank_}) {
    SCOPED_TRACE(blob);
    const std::vector<char> bytes = ReadAll(blob);
    ASSERT_FALSE(bytes.empty());
    EXPECT_NE(stream.end(), std::search(stream.begin(), stream.end(), bytes.begin(), bytes.end()));
  }
}

TEST_F(QmtoolChrcntlPose, PrintsEachMotionsFrameInItsEncoding) {
  const struct {
    const char* motion;
    const char* frame;
    std::vector<std::string> lines;
  } cases[] = {
      // Breathing holds the rest offsets; the pelvis stands 0.95 m up.
      {"idle",
       "15",
       {"motion 0x46F5C7B4 (uncompressed) frame 15 of 30, filter 0, 30 bones\n",
        "  bone 1 rotation (0.0000, 0.0000, 0.0000, 1.0000) translation (0.0000, 0.9500, 0.0000)\n"}},
      // Walking: the root has moved 8/31 of 1.2 m at frame 8 (in SKA's steps of
      // 1/1024 m); 8.9 decodes frame 8.
      {"walk",
       "8.9",
       {"motion 0xD0DB03A9 (SKA) frame 8.9 of 32, filter 0, 30 bones\n",
        "translation (0.0000, 0.0000, 0.3096)\n"}},
      // Running, by id: 2.4 m over 19 frames, half-way at 9.5 -> frame 9.
      {"0x389804AB",
       "9.5",
       {"motion 0x389804AB (SKA) frame 9.5 of 20, filter 0, 30 bones\n",
        "translation (0.0000, 0.0000, 1.1367)\n"}},
      // Waving moves the upper body only; frames past the end hold the last.
      {"wave",
       "55",
       {"motion 0xD0E50619 (Tricky) frame 55 of 40, filter 1, 30 bones\n",
        "  bone 0 (not in the filter) rotation (0.0000, 0.0000, 0.0000, 1.0000)",
        "  bone 20 (not in the filter) ", "  bone 15 rotation "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.motion);
    const qmtest::ToolRun run = qmtest::Qmtool({"chrcntl", "pose", record_, bank_, c.motion, c.frame});
    EXPECT_EQ(0, run.status) << run.output;
    for (const std::string& line : c.lines)
      EXPECT_NE(std::string::npos, run.output.find(line)) << line << run.output;
  }
}

TEST_F(QmtoolChrcntlPose, RefusesWhatItCannotPose) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{record_, bank_, "dance", "1"}, "no motion \"dance\""},
      {{record_, bank_, "walk", "1x"}, "\"1x\" is not a frame number"},
      {{bank_, record_, "walk", "1"}, "not a character record"},
      {{record_, record_, "walk", "1"}, "not a motion bank"},
      {{record_, (dir_ / "none.bnk").string(), "walk", "1"}, "none.bnk"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"chrcntl", "pose"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const qmtest::ToolRun run = qmtest::Qmtool(args);
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(c.message)) << c.message << "\n" << run.output;
  }
}

}  // namespace
