// The audio system: managers opened in order and released, the frame clock
// (repeated and wrapped values), level close and the allocation helpers.
#include "audio/audio_system.h"

#include <gtest/gtest.h>

#include "audio/sound_manager.h"
#include "audio/stream_manager.h"
#include "music/music_manager.h"
#include "audio/sequence.h"
#include "audio/audio_system_fixture.h"
#include "audio/microphone_manager.h"
#include "audio/mixer.h"
#include "audio/session_manager.h"
#include "audio/sound_provider.h"
#include "engine/core/vector.h"
#include "foundation/hash.h"

namespace {

using namespace TULM::Audio;
using audio_test::AudioSystemTest;

// Checks the static audio calls and the manager singletons behind them, first with no system open
// and then with one. The first test uses no fixture, so nothing has run Init; the others derive
// from AudioSystemTest, which opens the system before the body and shuts it down after. That
// shutdown must succeed and leave no live allocation, so a test has to free the blocks it takes
// itself. Within a test the static calls and the singletons work on the same channels and
// microphones.
TEST(AudioSystemInit, NullAllocatorCreatesNoManager) {
  SystemOpts options;
  EXPECT_FALSE(System::Init(nullptr, options, false));
  EXPECT_EQ(nullptr, ASystem::GetSingletonPtr());
  EXPECT_EQ(nullptr, AMixer::GetSingletonPtr());
  EXPECT_EQ(nullptr, ISoundProvider::GetSingletonPtr());
  EXPECT_FALSE(System::Shutdown()) << "nothing open";
  EXPECT_FALSE(System::Update(10));
  EXPECT_EQ(nullptr, System::Allocate(16, 4, "x"));
  // The facades answer as a closed layer.
  EXPECT_FALSE(SoundManager::AddUserDataCB([](void*) {}));
  float last = 0.0f, volume = 0.0f, azimuth = 0.0f, pitch = 0.0f, send = 0.0f;
  EXPECT_FALSE(SoundManager::CalculatePlaybackAttributes(ZwV3d{0, 0, 0}, AttnOpts(), last, volume, azimuth, pitch,
                                                         send));
  struct Control : Ovrs::IPlaybackControl {
    void CalculatePlaybackAttributes() override {}
  } control;
  EXPECT_FALSE(Ovrs::RegisterPlaybackControl(&control));
}

TEST_F(AudioSystemTest, OpensEveryManager) {
  EXPECT_NE(nullptr, ISoundProvider::GetSingletonPtr());
  EXPECT_NE(nullptr, ASoundManager::GetSingletonPtr());
  EXPECT_NE(nullptr, AStreamManager::GetSingletonPtr());
  EXPECT_NE(nullptr, AMusicManager::GetSingletonPtr());
  EXPECT_NE(nullptr, AMixer::GetSingletonPtr());
  EXPECT_NE(nullptr, AMicrophoneManager::GetSingletonPtr());
  EXPECT_NE(nullptr, ASessionManager::GetSingletonPtr());
  // The refused Init must leave the first system open, because TearDown still expects Shutdown to
  // return true.
  EXPECT_FALSE(System::Init(&allocator_, SystemOpts(), false)) << "a second system is refused";
}

TEST_F(AudioSystemTest, FreeAndAllocate) {
  EXPECT_FALSE(System::Free(nullptr));
  EXPECT_EQ(nullptr, System::Allocate(0, 4, "empty"));
  void* p = System::Allocate(100, 32, "block");
  ASSERT_NE(nullptr, p);
  // The requested alignment of 32 must hold for the returned address itself, not just for the
  // block behind it.
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % 32);
  // Without this call the block would still be live when TearDown compares the allocator's count
  // with 0.
  EXPECT_TRUE(System::Free(p));
}

// The elapsed time reaches the mixer: a combine mix fading from 1 to 0 over
// 4 s shows how many seconds each update measured.
TEST_F(AudioSystemTest, UpdateMeasuresTheClockWithWrapAround) {
  ASSERT_TRUE(Mixer::AddMixChannel("SFX", "", ""));
  const std::uint32_t sfx = TULM::Common::HashString_SDBM("SFX");
  MixOpts replace;
  replace.absolute = 1.0f;
  // The default level is raised to 1 so that the snapshot contributes exactly 1 and the level read
  // below is the fade value alone.
  replace.defaultLevel = 1.0f;
  ASSERT_TRUE(Mixer::AddChannelOpts(sfx, replace));
  // This update comes before the fading mix is added, so whatever time it measures cannot advance
  // the fade.
  ASSERT_TRUE(System::Update(0xFFFFFFFFu - 1000u));  // 2^32 - 1001: the snapshot settles
  MixOpts duck;
  duck.type = MIX_TYPE_COMBINE;
  duck.multiplier = 0.0f;
  duck.attackSeconds = 4.0f;
  duck.assetGuid = TULM::Common::guid128_t{1, 2, 3, 4};
  ASSERT_TRUE(Mixer::AddChannelOpts(sfx, duck));
  float volume = -1.0f;
  // Unsigned subtraction gives 999 - (2^32 - 1001) = 2000 modulo 2^32. Two of the four seconds
  // from 1 to 0 leave 0.5.
  ASSERT_TRUE(System::Update(999u));  // wrapped: 2000 ms later
  ASSERT_TRUE(Mixer::GetMixLevel(sfx, 0, volume));
  EXPECT_NEAR(0.5f, volume, 1e-4f);
  // A repeated value must not count as a full wrap: 2^32 ms would finish the fade and the level
  // would read 0 instead of 0.5.
  ASSERT_TRUE(System::Update(999u));  // the same clock: 0 s
  ASSERT_TRUE(Mixer::GetMixLevel(sfx, 0, volume));
  EXPECT_NEAR(0.5f, volume, 1e-4f);
  EXPECT_EQ(999u, System::GetTimeMilliseconds());
}

TEST_F(AudioSystemTest, LevelCloseDropsChannelsAndListenersButKeepsUIAttenuation) {
  // The attenuation is set before a MUSIC channel exists, so it has to be stored apart from the
  // channels. That is also why it can outlive them.
  ASSERT_TRUE(Mixer::AddUIAttenuation("MUSIC", 0.25f));
  ASSERT_TRUE(Mixer::AddMixChannel("MUSIC", "", "MUSIC"));
  std::uint32_t mic = 0;
  ASSERT_TRUE(MicrophoneManager::GetActiveMicrophone(mic));
  EXPECT_TRUE(System::LevelClose());
  std::uint32_t group = 0;
  EXPECT_FALSE(Mixer::GetGroupName(TULM::Common::HashString_SDBM("MUSIC"), group));
  EXPECT_FALSE(AMicrophoneManager::GetSingletonPtr()->GetIsActive(mic));
  // The channel is gone after the level close, so this add creates a new one, and its 0.25 can
  // come only from the stored option.
  ASSERT_TRUE(Mixer::AddMixChannel("MUSIC", "", "MUSIC"));
  EXPECT_FLOAT_EQ(0.25f, AMixer::GetSingletonPtr()->GetMixChannel(TULM::Common::HashString_SDBM("MUSIC"))->m_UIAttenuation)
      << "the player's option reaches a channel of the next level";
}

}  // namespace
