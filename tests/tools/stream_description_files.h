// Stream descriptions parsed against description files that a test writes
// into a temporary folder of its own, removed after the test.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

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

  std::filesystem::path dir_;
};

}  // namespace quillmoor::testing
