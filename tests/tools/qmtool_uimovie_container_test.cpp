// qmtool and UI containers: the seeds of the container parser are written,
// `uimovie dump` prints a container's blocks, title, units and movie, and a
// damaged container is refused with the parser's reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/qmtool_run.h"

namespace {

namespace fs = std::filesystem;
using qmtest::Qmtool;
using qmtest::QmtoolPath;
using qmtest::ToolRun;

class QmtoolUiContainer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(QmtoolPath())) GTEST_SKIP() << "qmtool is not built";
    dir_ = fs::temp_directory_path() / ("quillmoor_qmtool_uix_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(QmtoolUiContainer, SeedsDumpAndADamagedContainerIsRefused) {
  ToolRun seeds = Qmtool({"uimovie", "container-seeds", dir_.string()});
  ASSERT_EQ(seeds.status, 0) << seeds.output;
  ToolRun dump = Qmtool({"uimovie", "dump", (dir_ / "shapes.uix").string()});
  ASSERT_EQ(dump.status, 0) << dump.output;
  for (const char* line : {"block 0: 'uixf' at 0 size 8\n", "block 1: 'titl' at 8 size 80\n",
                           "title: \"" "ttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttt" "\"\n",
                           "  character 1: unit 0\n", "  character 7: unit 1\n", "units: 2\n",
                           "group 1: size 58 style 1 rgba 255 255 255 255 texture 1 0 0 0 1 0 id 12\n",
                           "      quad (1/32): 0 0 64 32\n", "      strip 4 (1/16): 0 0 10 0 0 10 10 10\n",
                           "movie:\n"}) {
    EXPECT_NE(dump.output.find(line), std::string::npos) << line << "\n" << dump.output;
  }
  EXPECT_EQ(dump.output.find("  character 3: unit"), std::string::npos) << "an empty sub-block has no unit";

  // A 'rufi' sub-block size below 8.
  std::ifstream in(dir_ / "shapes.uix", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t rufi = text.find("rufi");
  ASSERT_NE(rufi, std::string::npos);
  bytes[rufi + 12] = bytes[rufi + 13] = bytes[rufi + 14] = 0;
  bytes[rufi + 15] = 4;
  const fs::path bad = dir_ / "bad.uix";
  std::ofstream(bad, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ToolRun refused = Qmtool({"uimovie", "dump", bad.string()});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find("has size 4"), std::string::npos) << refused.output;
}

}  // namespace
