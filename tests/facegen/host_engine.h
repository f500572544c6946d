#pragma once
// The host file system of the stream tests (streamtest::InstallHostFileSystem)
// starts an engine of its own when none runs and leaves it running. Face
// tests that use it end that engine again, so that the next test of the
// same process can start an engine over the memory functions it chooses;
// tests with an engine of their own bring the file system up first, so that
// its lasting blocks do not come from their engine's memory.
#include <gtest/gtest.h>

#include "../framework/core/stream_test_support.h"
#include "engine/core/engine.h"

namespace facetest {

inline bool EngineIdle() { return ZwEngineInstance == nullptr || ZwEngineInstance->status == zwENGINESTATUSIDLE; }

// Remembers whether the host file system's engine is this test's to end.
class HostEngine {
 public:
  void Begin() { m_ours = EngineIdle(); }
  void End() {
    if (m_ours && ZwEngineInstance != nullptr && ZwEngineInstance->status == zwENGINESTATUSINITED) {
      EXPECT_EQ(ZwEngineTerm(), 1);
    }
    m_ours = false;
  }

 private:
  bool m_ours = false;
};

// Brings the host file system up outside any engine a test starts later.
inline void PrepareHostFileSystem() {
  if (!EngineIdle()) return;
  HostEngine engine;
  engine.Begin();
  ASSERT_NE(streamtest::InstallHostFileSystem(), nullptr);
  engine.End();
}

}  // namespace facetest
