// qmtool txd: the texture list of a dictionary written by the dictionary
// writer, and clear failures on damaged files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/qmtool_run.h"
#include "writers/engine_chunk_writer.h"

namespace {

using qmtest::Qmtool;
using qmtest::QmtoolPath;
using qmtest::ToolRun;

// Each test writes its dictionaries into a directory named by process id, created in SetUp after
// the skip check and removed afterwards.
class QmtoolTxd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(QmtoolPath())) GTEST_SKIP() << "qmtool is not built";
    dir_ = std::filesystem::temp_directory_path() / ("quillmoor_qmtool_txd_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // A failed write is recorded without stopping the test, since a function that returns a value
  // cannot use ASSERT. The qmtool run that follows will then probably fail as well.
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    EXPECT_TRUE(writers::WriteFileBytes(path.c_str(), bytes));
    return path;
  }
  std::filesystem::path dir_;
};

// Describes one small texture whose fields have distinct values, so a listing that swaps two of
// them, such as width and height, is noticed.
writers::TextureDictionaryDesc Sample() {
  writers::TextureDictionaryDesc d;
  d.deviceId = 0;
  writers::NativeTextureDesc t;
  t.name = "brick";
  t.mask = "brickalpha";
  t.width = 2;
  t.height = 3;
  t.depth = 8;
  t.rasterFlags = 0x0904;
  t.gxFormat = 1;  // I8: one 8 x 4 tile
  t.filterAddressing = 0x3302;
  // Texels are stored in whole tiles: 2 x 3 at 8 bits still fills one 8 x 4 tile, 32 bytes and not
  // 6.
  t.pixels.assign(32, 1);
  d.textures.push_back(t);
  return d;
}

// Device 0 is listed as "any", and the heading uses the singular for one texture and the plural
// for two.
TEST_F(QmtoolTxd, ListsNamesMasksAndRasters) {
  const ToolRun run = Qmtool({"txd", "list", Write("ok.txd", writers::WriteTextureDictionary(Sample()))});
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("1 texture, device 0 (any)")) << run.output;
  EXPECT_NE(std::string::npos,
            run.output.find("\"brick\"  mask \"brickalpha\"  2 x 3, 8 bits, raster flags 0x0904, GX format 0x1, "
                            "1 level, filter/address 0x3302, 0 palette bytes, 32 texel bytes"))
      << run.output;

  // This sample verb takes a file path, not a directory. Its result is listed again to show that
  // qmtool reads what it writes.
  const ToolRun sample = Qmtool({"txd", "sample", (dir_ / "sample.txd").string()});
  EXPECT_EQ(0, sample.status) << sample.output;
  const ToolRun listed = Qmtool({"txd", "list", (dir_ / "sample.txd").string()});
  EXPECT_NE(std::string::npos, listed.output.find("2 textures, device 11")) << listed.output;
}

TEST_F(QmtoolTxd, DamagedDictionariesFailWithAMessage) {
  std::vector<std::uint8_t> bytes = writers::WriteTextureDictionary(Sample());
  // Dropping 20 bytes from the end leaves everything before them unchanged, so the dictionary
  // starts well but is incomplete.
  std::vector<std::uint8_t> truncated(bytes.begin(), bytes.end() - 20);
  const ToolRun cut = Qmtool({"txd", "list", Write("cut.txd", truncated)});
  EXPECT_EQ(1, cut.status);
  EXPECT_NE(std::string::npos, cut.output.find("no whole texture dictionary")) << cut.output;

  // The count claims two textures, the dictionary holds one.
  bytes[12 + 12] = 2;
  const ToolRun missing = Qmtool({"txd", "list", Write("count.txd", bytes)});
  EXPECT_EQ(1, missing.status);
  // Textures are numbered from 1 in the message.
  EXPECT_NE(std::string::npos, missing.output.find("texture 2 of 2 is missing")) << missing.output;
}

// The file given here exists and is valid, so the failures come from the arguments alone.
TEST_F(QmtoolTxd, VerbsAreRequired) {
  const std::string file = Write("ok.txd", writers::WriteTextureDictionary(Sample()));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"txd", file},
                                               {"txd", "--write-sample", file},
                                               {"txd", "dump", file},
                                               {"txd", "list"}}) {
    const ToolRun run = Qmtool(args);
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("usage: qmtool txd list FILE | qmtool txd sample FILE")) << run.output;
  }
  // An unknown command ends with status 2, not the 1 of a wrong verb.
  const ToolRun old = Qmtool({"texdict", file});
  EXPECT_EQ(2, old.status);
  EXPECT_NE(std::string::npos, old.output.find("unknown command 'texdict'")) << old.output;
}

}  // namespace
