#include "gesture/gesture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace KZ::Tarvo;

// A platform over a host folder standing for the disc root.
class FolderPlatform : public EmptyPlatform {
 public:
  explicit FolderPlatform(std::string root) : m_root(std::move(root)) {}
  void PlatformAssert(bool condition, const char*) override { m_failedAsserts += condition ? 0 : 1; }
  int fopen(const char* path, OpenMode) override {
    ++m_opens;
    m_file = std::fopen((m_root + path).c_str(), "rb");
    return m_file != nullptr ? 1 : -1;
  }
  int fclose(int) override {
    if (m_file != nullptr) std::fclose(m_file);
    m_file = nullptr;
    return 0;
  }

  int m_opens = 0;
  int m_failedAsserts = 0;

 private:
  std::string m_root;
  std::FILE* m_file = nullptr;
};

class GestureTest : public ::testing::Test {
 protected:
  void TearDown() override { Initialize(nullptr); }
};

TEST_F(GestureTest, LoadFromFilesFailsWithoutTheDefinitionFile) {
  EXPECT_EQ(0, LoadFromFiles("/gsmachine.gsm"));  // the empty platform opens nothing

  const std::string root = ::testing::TempDir() + "gesture_disc";
  std::remove((root + "/gsmachine.gsm").c_str());
  FolderPlatform platform(root);
  ASSERT_EQ(1, Initialize(&platform));
  EXPECT_EQ(&platform, Platform());
  EXPECT_EQ(0, LoadFromFiles("/gsmachine.gsm"));
  EXPECT_EQ(1, platform.m_opens);
  EXPECT_EQ(0, LoadFromFiles(nullptr));
}

TEST_F(GestureTest, UpdateStampsSampleNumbersPerChannel) {
  Input input;
  std::memset(&input, 0, sizeof input);
  input.tick = 99;
  EXPECT_EQ(1, Update(0, input));
  EXPECT_EQ(0, input.tick);
  EXPECT_EQ(1, Update(0, input));
  EXPECT_EQ(1, input.tick);
  EXPECT_EQ(1, Update(16, input));
  EXPECT_EQ(0, input.tick);  // each channel counts its own samples
  for (int channel : {-1, 17}) {
    input.tick = 5;
    EXPECT_EQ(0, Update(channel, input));
    EXPECT_EQ(0, input.tick);
    EXPECT_EQ(0, SetActiveConfig(channel, "DEFAULT_MACHINE"));
  }
  EXPECT_EQ(1, SetActiveConfig(0, "DEFAULT_MACHINE"));
}

}  // namespace
