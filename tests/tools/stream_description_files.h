// Stream descriptions parsed against description files that a test writes
// into a temporary folder of its own, removed after the test.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/endian.h"
#include "framework/core/world_stream_format.h"
#include "writers/stream_description.h"

namespace quillmoor::testing {

class StreamDescriptionFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("quillmoor_stream_files_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Writes TEXT to PATH below the folder, making its folders.
  void WriteFile(const std::string& path, const std::string& text) {
    const std::filesystem::path file = dir_ / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // Parses one stored section holding ASSET, with the folder as the base.
  bool Parse(const std::string& asset, writers::StreamDescription* out, std::string* error) {
    writers::StreamDescriptionOptions options;
    options.baseDir = dir_.string();
    options.defaultName = "maps\\yard";
    return writers::ParseStreamDescription("section stored\n  " + asset + "\nend\n", options, out, error);
  }

  // The section starts with one embedded-asset chunk whose payload ends with
  // exactly the bytes of IMAGE.
  static void ExpectAssetData(const std::vector<std::uint8_t>& section, const std::vector<std::uint8_t>& image) {
    ASSERT_GE(section.size(), 12u);
    EXPECT_EQ(TULM::Framework::WorldStreamFormat::kChunkEmbeddedAsset, KZ::Endian::little_get(section.data(), 4));
    const std::uint32_t size = KZ::Endian::little_get(section.data() + 4, 4);
    ASSERT_LE(12u + size, section.size());
    ASSERT_GE(size, image.size());
    const std::vector<std::uint8_t> data(section.begin() + 12 + (size - image.size()), section.begin() + 12 + size);
    EXPECT_EQ(image, data);
  }

  std::filesystem::path dir_;
};

}  // namespace quillmoor::testing
