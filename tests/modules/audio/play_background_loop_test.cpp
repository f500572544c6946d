// Background loops: the placed pair of looping sounds read from its packet,
// started at its last target volume or faded in from 0.0 to the drawn
// volume, drifting in pitch and volume between targets, faded out and
// stopped, staying silent when neither sound plays, and never starting
// drift after drift in one frame when its cycle is negative.
#include "modules/audio/play_background_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/audio_recording.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "writers/attribute_packet_writer.h"

namespace {

using TULM::Audio::AudioOp;
using TULM::Audio::AudioRecording;
using TULM::Audio::AudioStandIn;
using TULM::Modules::PlayBackgroundLoop;
using Writer = quillmoor::writers::ChunkedPacketWriter;
using Bytes = std::vector<std::uint8_t>;

constexpr TULM::Common::guid128_t kLeft{0xB1, 0, 0, 1};
constexpr TULM::Common::guid128_t kRight{0xB1, 0, 0, 2};

// Equal bounds for cycle and volume leave one possible draw, 10 s and 0.5, so volumes can be
// checked at exact times. Pitch keeps a range and is checked against its bounds. A fade of 0 means
// that the loop starts or stops without one.
struct Settings {
  float fadeIn = 0.0f, fadeOut = 0.0f;
  float minCycle = 10.0f, maxCycle = 10.0f;
  float minVolume = 0.5f, maxVolume = 0.5f;
  float minPitch = 0.8f, maxPitch = 1.2f;
};

class BackgroundLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    msgtest::OpenRegistry();
    // Closed before it is opened, so the test begins with fresh logic even if something left it
    // open.
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    AudioStandIn::Reset();
    AudioStandIn::Get().soundsPlay = true;
    AudioRecording::Clear();
    // Elapsed time is a global that Run moves on. At 100 a start time left at 0 would lie 100 s
    // back and show up as a drift long since over.
    TULM::Time::g_elapsedTimeInSec = 100.0f;
  }
  // The loop goes while the logic it runs in is still open.
  void TearDown() override {
    loop.reset();
    AudioStandIn::Reset();
    AudioRecording::Clear();
    PXD::MainLoop::Logic::Close();
    TULM::Time::g_elapsedTimeInSec = 0.0f;
  }
  // Builds the one loop of a test from its packet. The packet bytes and the bound view are members
  // because the view refers to the bytes and both must outlast this call.
  PlayBackgroundLoop& Make(const Settings& s) {
    Writer w("PlayBackgroundLoop");
    w.InstanceId({0xB1, 0, 0, 9});
    w.Section("PlayBackgroundLoop")
        .Text(PlayBackgroundLoop::kPlayMessage, play.name().c_str())
        .Text(PlayBackgroundLoop::kStopMessage, stop.name().c_str())
        .Float(PlayBackgroundLoop::kMinCycle, s.minCycle)
        .Float(PlayBackgroundLoop::kMaxCycle, s.maxCycle)
        .Float(PlayBackgroundLoop::kMinPitch, s.minPitch)
        .Float(PlayBackgroundLoop::kMaxPitch, s.maxPitch)
        .Float(PlayBackgroundLoop::kMinVolume, s.minVolume)
        .Float(PlayBackgroundLoop::kMaxVolume, s.maxVolume)
        .Float(PlayBackgroundLoop::kFadeInSeconds, s.fadeIn)
        .Float(PlayBackgroundLoop::kFadeOutSeconds, s.fadeOut)
        .Guid(PlayBackgroundLoop::kLeftSound, kLeft)
        .Guid(PlayBackgroundLoop::kRightSound, kRight)
        .Word(PlayBackgroundLoop::kEmitterLocation, 3);
    packet = w.Finish();
    packet[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
    bound = std::make_unique<PXD::CAttributePacket>();
    EXPECT_TRUE(bound->Bind(packet.data(), packet.size()));
    loop.reset(static_cast<PlayBackgroundLoop*>(PlayBackgroundLoop::MakeNew(*bound)));
    loop->HandleAttributes(*bound);
    return *loop;
  }
  // Frames of elapsed time.
  static void Run(float seconds, float step = 0.5f) {
    // The small margin keeps a rounding error in t from adding a frame: Run(2.5f) is five frames
    // of 0.5 s. Time moves before the tick, so a frame sees its own time.
    for (float t = 0.0f; t < seconds - 1e-4f; t += step) {
      TULM::Time::g_elapsedTimeInSec += step;
      PXD::SendMsg(PXD::iMsgRunningTick);
    }
  }
  // The last volume set on a handle, or -1.
  static float LastVolume() {
    float v = -1.0f;
    for (std::size_t i = 0; i < AudioRecording::Count(); ++i)
      if (AudioRecording::At(i).op == AudioOp::SoundSetVolume) v = AudioRecording::At(i).vector[0];
    return v;
  }

  msgtest::ScopedMsg play{"loop_play"}, stop{"loop_stop"};
  Bytes packet;
  std::unique_ptr<PXD::CAttributePacket> bound;
  std::unique_ptr<PlayBackgroundLoop> loop;
};

// The drift takes 10 s from the last target 1.0 to the drawn 0.5, so after 5 s the volume is 1.0 -
// 0.5 * 0.5 = 0.75. At 11 s a second drift has begun, and as it draws 0.5 again the volume stays
// there.
TEST_F(BackgroundLoop, WithoutAFadeItStartsAtItsLastTargetAndDrifts) {
  PlayBackgroundLoop& l = Make({});
  PXD::SendMsg(play.id());
  EXPECT_EQ(l.m_active, 1);
  EXPECT_EQ(AudioRecording::CountOf(AudioOp::SoundPlay), 2u);
  EXPECT_EQ(AudioRecording::CountOf(AudioOp::SoundSetEmitterLocation), 2u);
  EXPECT_EQ(LastVolume(), -1.0f) << "the start is the last target, volume 1.0";
  Run(5.0f);
  EXPECT_NEAR(LastVolume(), 0.75f, 0.03f) << "half way from 1.0 to 0.5";
  EXPECT_GT(AudioRecording::CountOf(AudioOp::SoundSetPitch), 0u);
  Run(6.0f);
  EXPECT_EQ(AudioRecording::CountOf(AudioOp::SoundPlay), 2u) << "a new drift keeps the sounds";
  EXPECT_NEAR(LastVolume(), 0.5f, 0.03f);
  EXPECT_GE(l.m_current.m_pitch, 0.8f);
  EXPECT_LE(l.m_current.m_pitch, 1.2f);
}

// The fade in rises from 0 to 0.5 in 2 s and passes 0.25 after 1 s. The fade out falls from 0.5 in
// 4 s and is at 0.25 after 2 s. The sounds are stopped at its end and not when the stop message
// comes.
TEST_F(BackgroundLoop, AFadeInStartsFromSilenceAndAFadeOutEndsInIt) {
  Settings s;
  s.fadeIn = 2.0f;
  s.fadeOut = 4.0f;
  PlayBackgroundLoop& l = Make(s);
  PXD::SendMsg(play.id());
  EXPECT_EQ(LastVolume(), 0.0f);
  Run(1.0f);
  EXPECT_NEAR(LastVolume(), 0.25f, 0.01f);
  Run(1.0f);
  EXPECT_NEAR(LastVolume(), 0.5f, 0.01f) << "the drawn volume at the end of the fade";
  PXD::SendMsg(stop.id());
  EXPECT_EQ(l.m_fadingOut, 1);
  Run(2.0f);
  EXPECT_NEAR(LastVolume(), 0.25f, 0.02f);
  EXPECT_EQ(AudioRecording::CountOf(AudioOp::SoundStop), 0u);
  // This brings the fade out to 4.5 s, past its 4 s, so both sounds have been stopped and the loop
  // is inactive.
  Run(2.5f);
  EXPECT_EQ(AudioRecording::CountOf(AudioOp::SoundStop), 2u);
  EXPECT_EQ(l.m_active, 0);
  // Cleared here so that the count covers nothing but the frames after the stop.
  AudioRecording::Clear();
  Run(1.0f);
  EXPECT_EQ(AudioRecording::Count(), 0u) << "silent: no more frames";
}

// When neither sound starts, the play message must not leave the loop active, or it would go on
// drifting handles that do not play.
TEST_F(BackgroundLoop, ALoopWhoseSoundsDoNotPlayStaysSilent) {
  AudioStandIn::Get().soundsPlay = false;
  PlayBackgroundLoop& l = Make({});
  PXD::SendMsg(play.id());
  EXPECT_EQ(l.m_active, 0);
  AudioRecording::Clear();
  Run(2.0f);
  EXPECT_EQ(AudioRecording::Count(), 0u);
}

// With a cycle of -5 to -1 s a target would lie in the past as soon as it is drawn. If a finished
// drift led straight to the next one within a frame, the loop would not end and Run would not
// return.
TEST_F(BackgroundLoop, ANegativeCycleEndsItsDriftAtOnceWithoutLooping) {
  Settings s;
  s.minCycle = -5.0f;
  s.maxCycle = -1.0f;
  PlayBackgroundLoop& l = Make(s);
  PXD::SendMsg(play.id());
  Run(2.0f);
  EXPECT_EQ(l.m_active, 1);
  // The next target is at most one 0.5 s frame behind the present time, although the cycle would
  // put it 1 to 5 s back.
  EXPECT_GE(l.m_next.m_time, TULM::Time::g_elapsedTimeInSec - 0.5f);
  PXD::SendMsg(stop.id());
  // The fade out is 0 here, so the stop message ends the sounds itself and no further frame is
  // needed.
  EXPECT_EQ(l.m_active, 0);
  EXPECT_EQ(AudioRecording::CountOf(AudioOp::SoundStop), 2u);
}

}  // namespace
