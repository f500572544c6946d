#pragma once
// The sample disc's yard descriptions (data/sample/streams/testmap/yard/),
// which the physics tests build with the project's writers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace sampleyard {

inline std::string Text(const char* file) {
  std::ifstream in(std::string(QUILLMOOR_SAMPLE_DIR) + "/streams/testmap/yard/" + file, std::ios::binary);
  EXPECT_TRUE(in.good()) << file;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace sampleyard
