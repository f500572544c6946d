#pragma once
// Fixtures that bring the engine up over the counting memory functions and
// the test device, and take it down again as far as it got, checking that
// every block the engine allocated came back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "test_device.h"
#include "test_memory.h"

namespace enginetest {

inline ZwErrorRecord CurrentError() {
  ZwErrorRecord e;
  ZwErrorGet(&e);
  return e;
}

// Brings the engine down from whatever state it is in.
inline void ShutDownEngine() {
  if (ZwEngineInstance->status == zwENGINESTATUSSTARTED) ZwEngineStop();
  if (ZwEngineInstance->status == zwENGINESTATUSOPENED) ZwEngineClose();
  if (ZwEngineInstance->status == zwENGINESTATUSINITED) ZwEngineTerm();
}

// The engine initialised (status 1) over the test device.
class EngineInitTest : public ::testing::Test {
 protected:
  virtual std::uint32_t InitFlags() const { return 0; }
  virtual std::uint32_t ArenaSize() const { return 0; }

  void SetUp() override {
    // Suites that share the process may have left the engine up.
    ShutDownEngine();
    ResetMemory();
    InstallTestDevice();
    memory_ = CountingMemoryFunctions();
    ASSERT_EQ(1, ZwEngineInit(&memory_, InitFlags(), ArenaSize()));
  }

  void TearDown() override {
    ShutDownEngine();
    EXPECT_EQ(zwENGINESTATUSIDLE, ZwEngineInstance->status);
    EXPECT_TRUE(Memory().live.empty()) << Memory().live.size() << " engine blocks not freed";
    RemoveTestDevice();
  }

  ZwMemoryFunctions memory_{};
};

// The engine opened and started (status 3).
class EngineStartedTest : public EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    ZwEngineOpenParams params{&displayId_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
  }

  int displayId_ = 0;
};

}  // namespace enginetest
