// The sound, stream and music facades start nothing and record what the game
// asked, in order; without an open system every facade refuses.
#include <gtest/gtest.h>

#include <string>

#include "audio/audio_recording.h"
#include "audio/audio_system.h"
#include "engine/core/vector.h"
#include "foundation/hash.h"
#include "music/music_manager.h"

namespace {

using namespace TULM::Audio;

class AudioRecordingTest : public ::testing::Test {
 protected:
  // The recorder is reached through static calls and its record outlives a test, so it is cleared
  // on both sides. Counts and indexes then start at 0 in each test.
  void SetUp() override { AudioRecording::Clear(); }
  void TearDown() override { AudioRecording::Clear(); }
};

TEST_F(AudioRecordingTest, PlaysStartNothingAndAreRecordedInOrder) {
  PlaybackOpts options;
  options.variation = 3;
  EXPECT_EQ(0u, SoundManager::Play("sx_glb_door_unlocked_01.emx", options));
  // Playing by hash records the given id as it is, while playing by name records the name's SDBM
  // hash and keeps the text too.
  EXPECT_EQ(0u, SoundManager::Play(0x1234u, PlaybackOpts()));
  EXPECT_EQ(0u, SoundManager::LoadBank(nullptr, 64, BankLoadOpts()));
  SoundManager::SetPosition(7, ZwV3d{1.0f, 2.0f, 3.0f});
  // Starts at 99 so that the later check shows the refused Play writing 0 to the handle, not
  // leaving it alone.
  std::uint32_t stream = 99;
  EXPECT_FALSE(StreamManager::Play(stream, "audiostreams/vo.snu", StreamOpts()));
  EXPECT_EQ(0u, stream);

  // An assert, because the lines below index the record: two plays, a bank load, a position and a
  // stream play.
  ASSERT_EQ(5u, AudioRecording::Count());
  const AudioCall& byName = AudioRecording::At(0);
  EXPECT_EQ(AudioOp::SoundPlay, byName.op);
  EXPECT_EQ(TULM::Common::HashString_SDBM("sx_glb_door_unlocked_01.emx"), byName.id);
  // What value holds depends on the operation: the variation for a sound play, the size for a bank
  // load and the priority for a stream play.
  EXPECT_EQ(3u, byName.value);
  EXPECT_EQ(std::string("sx_glb_door_unlocked_01.emx"), byName.text);
  EXPECT_EQ(0x1234u, AudioRecording::At(1).id);
  EXPECT_EQ(AudioOp::SoundLoadBank, AudioRecording::At(2).op);
  EXPECT_EQ(64u, AudioRecording::At(2).value);
  EXPECT_EQ(2.0f, AudioRecording::At(3).vector[1]);
  EXPECT_EQ(AudioOp::StreamPlay, AudioRecording::At(4).op);
  EXPECT_EQ(100u, AudioRecording::At(4).value) << "default stream priority";
}

TEST_F(AudioRecordingTest, MixerMusicAndMicrophoneRequests) {
  EXPECT_FALSE(Mixer::AddMixChannel("sfx_weapons", "sfx", "ui_sfx")) << "no mixer open";
  std::uint32_t group = 5;
  EXPECT_FALSE(Mixer::GetGroupName(TULM::Common::HashString_SDBM("sfx_weapons"), group));
  char map[] = "a.map";
  char names[] = "a.nam";
  EXPECT_FALSE(MusicManager::Prime(map, names, "music.snu", MusicOpts(), sizeof map));
  EXPECT_FALSE(MusicManager::Event("combat_start"));
  int index = -1;
  EXPECT_FALSE(MusicManager::GetEvent("combat_start", index));
  // Stopping succeeds even with no open system, unlike the other music requests here.
  EXPECT_TRUE(MusicManager::StopAll());

  // The two getters treat their output differently on refusal: the microphone id is reset from 12
  // to 0, while the position keeps what the caller had.
  std::uint32_t mic = 12;
  EXPECT_FALSE(MicrophoneManager::GetActiveMicrophone(mic));
  EXPECT_EQ(0u, mic);
  ZwV3d where{4.0f, 5.0f, 6.0f};
  EXPECT_FALSE(MicrophoneManager::GetPosition(0, where));
  EXPECT_EQ(4.0f, where.x) << "no microphone: the position is not written";

  EXPECT_EQ(1u, AudioRecording::CountOf(AudioOp::MixerAddMixChannel));
  // For a mix channel, value is the hash of the second name passed, here sfx.
  EXPECT_EQ(TULM::Common::HashString_SDBM("sfx"), AudioRecording::At(0).value);
  EXPECT_EQ(1u, AudioRecording::CountOf(AudioOp::MusicPrime));
  EXPECT_EQ(1u, AudioRecording::CountOf(AudioOp::MusicEvent));
  EXPECT_EQ(1u, AudioRecording::CountOf(AudioOp::MusicStopAll));
}

TEST_F(AudioRecordingTest, LongNamesAreCutAndAFullRecordOnlyCounts) {
  const std::string longName(200, 'n');
  SoundManager::Play(longName.c_str(), PlaybackOpts());
  EXPECT_EQ(AudioCall::kTextLength, std::string(AudioRecording::At(0).text).size());
  // One play is already recorded, so the loop adds kCapacity + 9 stops. That makes kCapacity + 10
  // calls, of which the last 10 are counted as dropped.
  for (std::size_t i = 1; i < AudioRecording::kCapacity + 10; ++i) SoundManager::Stop(0);
  EXPECT_EQ(AudioRecording::kCapacity, AudioRecording::Count());
  EXPECT_EQ(10u, AudioRecording::Dropped());
}

TEST(AudioOptions, DefaultsAndAllocatorReferences) {
  StreamOpts stream;
  EXPECT_EQ(100, stream.priority);
  EXPECT_EQ(1.0f, stream.volume);
  EXPECT_EQ(FADE_TYPE_LINEAR, stream.fadeInOpts.fadeType);
  EXPECT_EQ(100.0f, stream.attnOpts.maxDistance);
  MixOpts mix;
  EXPECT_EQ(-1.0f, mix.absolute);
  EXPECT_EQ(-1.0f, mix.defaultLevel);
  EXPECT_EQ(-1.0f, mix.fxSend);
  EXPECT_EQ(MIX_TYPE_REPLACE, mix.type);
  EXPECT_TRUE(mix.VerifyOpts());
  EXPECT_FALSE(mix.assetGuid.IsValid());

  // A stub that just counts references. It starts at 1 for the test's own hold, so 2 means the
  // options hold one as well.
  struct Counted : KZ::Allocator::IAllocator {
    void* Alloc(std::size_t, const KZ::TagValuePair&) override { return nullptr; }
    void Free(void*, std::size_t) override {}
    int AddRef() override { return ++refs; }
    int Release() override { return --refs; }
    int refs = 1;
  } a, b;
  {
    // The inner scope ends the options' life before the last check, which expects the destructor
    // to give back b's reference.
    SystemOpts options;
    EXPECT_EQ(81920u, options.m_heapSize);
    options.SetAllocator(&a);
    options.SetAllocator(&a);  // the same one again keeps exactly one reference
    EXPECT_EQ(2, a.refs);
    // Replacing the allocator releases the old one and takes a reference on the new one.
    options.SetAllocator(&b);
    EXPECT_EQ(1, a.refs);
    EXPECT_EQ(2, b.refs);
  }
  EXPECT_EQ(1, b.refs);
}

}  // namespace
