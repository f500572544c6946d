#pragma once
// An open game audio system over a counting allocator, on the virtual clock
// with no audio output; the test's managers are released when it ends.
#include <gtest/gtest.h>

#include "audio/audio_recording.h"
#include "audio/audio_system.h"
#include "audio/ulbo_fixture.h"
#include "console/ax.h"
#include "console/host.h"

namespace audio_test {

class AudioSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    console::host::SetAudioSink(sink_);
    TULM::Audio::AudioRecording::Clear();
    TULM::Audio::AudioStandIn::Reset();
    TULM::Audio::SystemOpts options;
    options.m_useBankSlotMechanism = slots_;
    ASSERT_TRUE(TULM::Audio::System::Init(&allocator_, options, false));
  }
  void TearDown() override {
    EXPECT_TRUE(TULM::Audio::System::Shutdown());
    EXPECT_EQ(allocator_.live, 0) << "everything the system allocated went back";
    EXPECT_EQ(allocator_.refs, 1);
  }

  bool slots_ = false;
  const char* sink_ = "none";
  ulbo_test::CountingAllocator allocator_;
};

}  // namespace audio_test
