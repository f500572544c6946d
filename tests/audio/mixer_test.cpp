// Mix channels: the replace snapshot, combine mixes fading in and out, the
// location condition, the player's UI attenuation and refused options.
#include "audio/mixer.h"

#include <gtest/gtest.h>

#include "audio/audio_system_fixture.h"
#include "audio/microphone_manager.h"
#include "engine/core/vector.h"
#include "foundation/hash.h"

namespace {

using namespace TULM::Audio;
using TULM::Common::guid128_t;

// Drives the mixer singleton of an open audio system, mostly through one channel, SFX. Tests add a
// replace snapshot and combine mixes, advance time by calling the mixer's own Update with chosen
// seconds, and then read the level back. The expected level is the snapshot's absolute value times
// its default level, times the player's attenuation, times the combine mixes in force. Combine
// mixes are told apart by their guid, which a removal must repeat.
constexpr std::uint32_t Hash(const char* s) { return TULM::Common::HashString_SDBM(s); }

class MixerTest : public audio_test::AudioSystemTest {
 protected:
  AMixer& M() { return *AMixer::GetSingletonPtr(); }
  void SetUp() override {
    // The base SetUp has to come first, because it opens the system that creates the singleton M()
    // dereferences.
    AudioSystemTest::SetUp();
    ASSERT_TRUE(M().AddMixChannel("SFX", "WEAPONS", "SFX"));
  }
  float Level(std::uint32_t location = 0) {
    float v = -1.0f;
    EXPECT_TRUE(M().GetMixLevel(Hash("SFX"), location, v));
    return v;
  }
  float Pitch() {
    float v = -1.0f, p = -1.0f;
    EXPECT_TRUE(M().GetMixLevels(Hash("SFX"), 0, v, p));
    return p;
  }
  // The type is left at its default, which acts as a replace; the last test reads MIX_TYPE_REPLACE
  // from a snapshot added this way.
  static MixOpts Replace(float absolute) {
    MixOpts o;
    o.absolute = absolute;
    return o;
  }
  // The id becomes the first word of the guid. Adding the same id again addresses the existing
  // mix, while a new id needs a free slot.
  static MixOpts Combine(float multiplier, float attack, std::uint32_t id) {
    MixOpts o;
    o.type = MIX_TYPE_COMBINE;
    o.multiplier = multiplier;
    o.attackSeconds = attack;
    o.assetGuid = guid128_t{id, 0, 0, 0};
    return o;
  }
  // Splits the time into equal updates, so a fade is accumulated over several frames: Run(1.0f,
  // 10) makes ten updates of 0.1 s.
  void Run(float seconds, int steps) {
    for (int i = 0; i < steps; ++i) M().Update(seconds / static_cast<float>(steps));
  }
};

TEST_F(MixerTest, ChannelWithoutSnapshotIsHeardAtOnePercent) {
  M().Update(0.1f);
  EXPECT_FLOAT_EQ(0.01f, Level());
}

TEST_F(MixerTest, ReplaceSnapshotScalesByDefaultLevelAndUIAttenuation) {
  ASSERT_TRUE(M().AddChannelOpts(Hash("SFX"), Replace(0.5f)));
  M().Update(0.0f);
  // 0.5 absolute times the default level 0.8 times an attenuation of 1 gives 0.4.
  EXPECT_FLOAT_EQ(0.5f * 0.8f * 1.0f, Level());
  ASSERT_TRUE(Mixer::AddUIAttenuation("SFX", 0.5f));
  M().Update(0.0f);
  EXPECT_FLOAT_EQ(0.2f, Level()) << "the player's SFX option halves it";
  MixOpts fx = Replace(1.0f);
  fx.fxSend = 0.3f;
  fx.defaultLevel = 1.0f;
  ASSERT_TRUE(M().AddChannelOpts(Hash("SFX"), fx));
  float send = -1.0f;
  // The send level is read with no Update in between, so it follows the new snapshot at once.
  EXPECT_TRUE(M().GetSendLevel(Hash("SFX"), send));
  EXPECT_FLOAT_EQ(0.3f, send);
}

TEST_F(MixerTest, CombineFadesInAndReleasesBackToUnity) {
  ASSERT_TRUE(M().AddChannelOpts(Hash("SFX"), Replace(1.0f)));
  ASSERT_TRUE(M().AddChannelOpts(Hash("SFX"), Combine(0.5f, 2.0f, 7)));
  Run(1.0f, 10);
  // One of two seconds from 1 to 0.5 gives 0.75, and 0.8 * 0.75 = 0.6.
  EXPECT_NEAR(0.8f * 0.75f, Level(), 1e-4f) << "half way";
  Run(1.0f, 10);
  EXPECT_NEAR(0.8f * 0.5f, Level(), 1e-4f);
  MixOpts release = Combine(0.5f, 0.0f, 7);
  // The release time is taken from the options given to the removal, not from those the mix was
  // added with. Half of this second brings 0.5 back to 0.75.
  release.releaseSeconds = 1.0f;
  ASSERT_TRUE(M().RemoveChannelOpts(Hash("SFX"), release));
  Run(0.5f, 5);
  EXPECT_NEAR(0.8f * 0.75f, Level(), 1e-4f);
  // Together with the 0.5 s above this makes 1.1 s, past the 1 s release; one more update follows
  // before the slots are read.
  Run(0.6f, 6);
  Run(0.1f, 1);
  EXPECT_FLOAT_EQ(0.8f, Level());
  for (const MixAutomation& slot : M().GetMixChannel(Hash("SFX"))->m_arrMix)
    EXPECT_EQ(MIX_TYPE_INVALID, slot.m_type) << "the slot is free again";
  EXPECT_FALSE(M().RemoveChannelOpts(Hash("SFX"), release)) << "nothing left to remove";
}

TEST_F(MixerTest, ReAddingAReleasingCombineCancelsTheRelease) {
  ASSERT_TRUE(M().AddChannelOpts(Hash("SFX"), Combine(0.5f, 0.0f, 9)));
  Run(0.1f, 1);
  MixOpts release = Combine(0.5f, 0.0f, 9);
  release.releaseSeconds = 1.0f;
  ASSERT_TRUE(M().RemoveChannelOpts(Hash("SFX"), release));
  ASSERT_TRUE(M().AddChannelOpts(Hash("SFX"), Combine(0.25f, 0.0f, 9)));
  // Two seconds outlast the 1 s release, so a mix whose release was not cancelled would have lost
  // its slot by now.
  Run(2.0f, 20);
  const MixChannel& c = *M().GetMixChannel(Hash("SFX"));
  EXPECT_EQ(MIX_TYPE_COMBINE, c.m_arrMix[0].m_type) << "kept";
  EXPECT_FLOAT_EQ(0.25f, c.m_arrMix[0].m_level) << "the new target applies when the fade ends";
}

TEST_F(MixerTest, SixthCombineIsIgnoredAndPitchZeroPauses) {
  // Five mixes with multiplier 1 fill the slots without changing the level, so a change heard
  // below could come only from the sixth.
  for (std::uint32_t id = 1; id <= 5; ++id) ASSERT_TRUE(M().AddChannelOpts(Hash("SFX"), Combine(1.0f, 0.0f, id)));
  // The call returns true although the mix is dropped, so the result does not tell a caller that
  // the slots are full.
  ASSERT_TRUE(M().AddChannelOpts(Hash("SFX"), Combine(0.0f, 0.0f, 6)));
  ASSERT_TRUE(M().AddChannelOpts(Hash("SFX"), Replace(1.0f)));
  Run(0.1f, 1);
  EXPECT_FLOAT_EQ(0.8f, Level()) << "the sixth (silencing) mix was ignored";
  for (const MixAutomation& slot : M().GetMixChannel(Hash("SFX"))->m_arrMix)
    EXPECT_FALSE(slot.m_guid == (guid128_t{6, 0, 0, 0}));

  // SFX has no free slot left, so the pause is tried on a new channel.
  ASSERT_TRUE(M().AddMixChannel("VO", "", ""));
  MixOpts pause = Combine(1.0f, 0.5f, 1);
  pause.pitch = 0.0f;
  ASSERT_TRUE(M().AddChannelOpts(Hash("VO"), pause));
  float v = 0, p = 0;
  M().Update(0.25f);
  ASSERT_TRUE(M().GetMixLevels(Hash("VO"), 0, v, p));
  EXPECT_GT(p, 0.0f) << "not paused while fading";
  // 0.25 + 0.3 = 0.55 s passes the 0.5 s attack. Pitch reaches 0 only then, so a fading sound is
  // not paused early.
  M().Update(0.3f);
  ASSERT_TRUE(M().GetMixLevels(Hash("VO"), 0, v, p));
  EXPECT_FLOAT_EQ(0.0f, p) << "paused once complete";
}

TEST_F(MixerTest, LocationConditionalMixAffectsTheOtherLocation) {
  std::uint32_t mic = 0;
  ASSERT_TRUE(MicrophoneManager::GetActiveMicrophone(mic));
  ASSERT_TRUE(MicrophoneManager::SetEmitterLocation(mic, kLocationOutdoors));
  ASSERT_TRUE(M().AddChannelOpts(Hash("SFX"), Replace(1.0f)));
  MixOpts muffle = Combine(0.5f, 0.0f, 3);
  // The mix applies to emitters whose location differs from the microphone's. With the microphone
  // outdoors, indoor sounds get 0.8 * 0.5 = 0.4, while outdoor sounds and those without a location
  // stay at 0.8.
  muffle.micLocationConditional = true;
  ASSERT_TRUE(M().AddChannelOpts(Hash("SFX"), muffle));
  Run(0.1f, 1);
  EXPECT_FLOAT_EQ(0.4f, Level(kLocationIndoors));
  EXPECT_FLOAT_EQ(0.8f, Level(kLocationOutdoors));
  EXPECT_FLOAT_EQ(0.8f, Level(kLocationNone));
}

TEST_F(MixerTest, ChannelsGroupsAndRefusedOptions) {
  EXPECT_FALSE(M().AddMixChannel("SFX", "OTHER", "")) << "one channel per name";
  std::uint32_t group = 0;
  ASSERT_TRUE(Mixer::GetGroupName(Hash("SFX"), group));
  EXPECT_EQ(Hash("WEAPONS"), group) << "the first channel was kept";
  float untouched = 0.7f;
  EXPECT_FALSE(Mixer::GetMixLevel(Hash("NOPE"), 0, untouched));
  EXPECT_FLOAT_EQ(0.7f, untouched);
  EXPECT_FALSE(M().AddChannelOpts(Hash("NOPE"), Replace(1.0f)));

  struct Case {
    const char* what;
    MixOpts opts;
  };
  MixOpts attack;
  attack.attackSeconds = -1.0f;
  MixOpts loud;
  loud.absolute = 1.5f;
  MixOpts negative;
  negative.multiplier = -0.5f;
  // Each case spoils one field and leaves the others at their defaults, so the refusal can be
  // traced to that field.
  for (const Case& c : {Case{"attack -1", attack}, Case{"absolute 1.5", loud}, Case{"multiplier < 0", negative}}) {
    EXPECT_FALSE(c.opts.VerifyOpts()) << c.what;
    MixOpts combine = c.opts;
    combine.type = MIX_TYPE_COMBINE;
    // Refused options still return true when the channel exists; the empty slots are what shows
    // the refusal.
    ASSERT_TRUE(M().AddChannelOpts(Hash("SFX"), combine));
    for (const MixAutomation& slot : M().GetMixChannel(Hash("SFX"))->m_arrMix)
      EXPECT_EQ(MIX_TYPE_INVALID, slot.m_type) << c.what << ": a refused combine takes no slot";
  }
  // The same bad attack sent as a replace also returns true, but the snapshot ends up with default
  // values and not with the ones passed in.
  ASSERT_TRUE(M().AddChannelOpts(Hash("SFX"), attack));
  const MixAutomation& snapshot = M().GetMixChannel(Hash("SFX"))->m_currentMix;
  EXPECT_FLOAT_EQ(1.0f, snapshot.m_targetLevelAttn) << "defaults kept";
  EXPECT_EQ(MIX_TYPE_REPLACE, snapshot.m_type);
  EXPECT_TRUE(M().LevelClose());
  EXPECT_EQ(0u, M().NumChannels());
}

}  // namespace
