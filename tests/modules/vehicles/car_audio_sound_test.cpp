// The car's sounds through the game audio's sound manager, with a bank of
// looping scripts for the six simple-audio ids and the horn: the engine
// loop and start come with the running engine and go with it, a skid sounds
// the triangle its intensity falls in, the tyre hum waits for its speed,
// and a horn asked for while one plays restarts it.
#include <gtest/gtest.h>

#include <vector>

#include "audio/audio_system_fixture.h"
#include "audio/session_manager.h"
#include "audio/sound_manager.h"
#include "foundation/hash.h"
#include "modules/vehicles/car_audio.h"
#include "sound/sound_fixture.h"
#include "writers/sound_bank_asset_writer.h"
#include "writers/sound_bank_writer.h"

namespace {

using TULM::Vehicles::CarAudio;
using TULM::Vehicles::SimpleCarAudio;
namespace A = TULM::Audio;
namespace W = quillmoor::writers;

constexpr const char* kNames[] = {"engine", "start", "skidlow", "skidmed", "skidhigh", "hum", "horn"};

// The id the sound manager finds a script by (its key is twice the name hash).
TULM::Common::guid128_t Id(const char* name) {
  const std::uint32_t h = TULM::Common::HashString_SDBM(name);
  return TULM::Common::guid128_t(h, h, 0, 0);
}

class CarSounds : public audio_test::AudioSystemTest {
 protected:
  void SetUp() override {
    AudioSystemTest::SetUp();
    if (HasFatalFailure()) return;
    W::SoundBankDesc bank;
    W::SoundTimbreDesc t;
    t.channels = {std::vector<std::int16_t>(800, 1000)};
    t.rendermode = 0x0004;
    bank.patches.push_back(W::SoundPatchDesc{{t}});
    W::SoundBankAssetDesc d;
    W::SessionInstrumentDesc ins;
    ins.id = 0x100;
    ins.tones.push_back({0, 1.0f});
    d.banks = {{{ins}}};
    for (const char* name : kNames) {
      W::SessionEmitterDesc e;
      e.name = name;
      e.instrument = 0x100;
      e.variations = {{W::SessionCommandDesc{1000, 1, 0, 0}}};  // holds for a long time
      e.polyMax = 8;
      e.voicePoly = 2;
      d.emitters.push_back(e);
    }
    d.bankImage = W::WriteSoundBank(bank);
    const std::vector<std::uint8_t> asset = W::WriteSoundBankAsset(d);
    A::BankLoadOpts opts;
    bankHandle = M().LoadBank(sound_test::ArenaCopy(asset), static_cast<std::uint32_t>(asset.size()), opts);
    ASSERT_NE(bankHandle, 0u);
  }
  void TearDown() override {
    if (bankHandle != 0) M().UnloadBank(bankHandle);
    AudioSystemTest::TearDown();
  }
  static A::ASoundManager& M() { return *A::ASoundManager::GetSingletonPtr(); }
  // Whether a handle still names a playing sound.
  static bool Plays(std::int32_t handle) {
    return handle != 0 && M().SetVolume(static_cast<std::uint32_t>(handle), 1.0f);
  }

  std::uint32_t bankHandle = 0;
};

TEST_F(CarSounds, EngineSkidsAndHumFollowTheCar) {
  SimpleCarAudio a;
  a.SetInUse(true);
  const int sfx[] = {SimpleCarAudio::SFX_ENGINE_LOOP,    SimpleCarAudio::SFX_ENGINE_START,
                     SimpleCarAudio::SFX_TIRE_SKID_LOW,  SimpleCarAudio::SFX_TIRE_SKID_MED,
                     SimpleCarAudio::SFX_TIRE_SKID_HIGH, SimpleCarAudio::SFX_TIRE_HUM};
  for (int i = 0; i < 6; ++i) a.SetGuid(sfx[i], Id(kNames[i]));
  a.m_fMinTireHumSpeed = 5.0f;
  a.RepairRanges();
  a.m_bRunning = 1;
  a.m_iRpm = 4000;
  a.m_fLoad = 0.5f;
  a.CommitMemberData();
  const std::int32_t loop = a.m_sfxHandle[SimpleCarAudio::SFX_ENGINE_LOOP];
  EXPECT_TRUE(Plays(loop)) << "the engine loop";
  EXPECT_TRUE(Plays(a.m_sfxHandle[SimpleCarAudio::SFX_ENGINE_START])) << "and its start";
  EXPECT_EQ(a.m_sfxHandle[SimpleCarAudio::SFX_TIRE_HUM], 0) << "below the hum's speed";
  for (int s = SimpleCarAudio::SFX_TIRE_SKID_LOW; s <= SimpleCarAudio::SFX_TIRE_SKID_HIGH; ++s)
    EXPECT_EQ(a.m_sfxHandle[s], 0) << "no skid";

  // A medium skid at speed: only the middle triangle, and the hum.
  a.m_fSkid = 0.66f;
  a.m_fSpeed = 30.0f;
  a.CommitMemberData();
  EXPECT_EQ(a.m_sfxHandle[SimpleCarAudio::SFX_ENGINE_LOOP], loop) << "the loop keeps playing";
  EXPECT_EQ(a.m_sfxHandle[SimpleCarAudio::SFX_TIRE_SKID_LOW], 0);
  EXPECT_TRUE(Plays(a.m_sfxHandle[SimpleCarAudio::SFX_TIRE_SKID_MED]));
  EXPECT_EQ(a.m_sfxHandle[SimpleCarAudio::SFX_TIRE_SKID_HIGH], 0);
  EXPECT_TRUE(Plays(a.m_sfxHandle[SimpleCarAudio::SFX_TIRE_HUM]));
  // Between the low and medium centres both sound.
  a.m_fSkid = 0.5f;
  a.CommitMemberData();
  EXPECT_TRUE(Plays(a.m_sfxHandle[SimpleCarAudio::SFX_TIRE_SKID_LOW]));
  EXPECT_TRUE(Plays(a.m_sfxHandle[SimpleCarAudio::SFX_TIRE_SKID_MED]));

  // The engine off stops loop and start; the skid still sounds.
  a.m_bRunning = 0;
  a.CommitMemberData();
  EXPECT_FALSE(Plays(loop));
  EXPECT_EQ(a.m_sfxHandle[SimpleCarAudio::SFX_ENGINE_LOOP], 0);
  EXPECT_TRUE(Plays(a.m_sfxHandle[SimpleCarAudio::SFX_TIRE_SKID_MED]));
  // Out of use: everything stops.
  const std::int32_t hum = a.m_sfxHandle[SimpleCarAudio::SFX_TIRE_HUM];
  a.SetInUse(false);
  EXPECT_FALSE(Plays(hum));
  for (std::int32_t h : a.m_sfxHandle) EXPECT_EQ(h, 0);
}

TEST_F(CarSounds, AHornRestartsItselfAndItsEndIsHeard) {
  CarAudio audio;
  EXPECT_FALSE(audio.HonkHorn()) << "no horn id";
  audio.m_AIHonkAudioScriptGuid = Id("horn");
  ASSERT_TRUE(audio.HonkHorn());
  const std::uint32_t first = audio.m_HonkHandle;
  ASSERT_TRUE(audio.HonkHorn());
  EXPECT_NE(audio.m_HonkHandle, first);
  EXPECT_FALSE(Plays(static_cast<std::int32_t>(first))) << "the first horn was stopped";
  EXPECT_TRUE(Plays(static_cast<std::int32_t>(audio.m_HonkHandle)));
  CarAudio::AudioStatusCallback(first, A::TRACK_CB_END, &audio);
  EXPECT_NE(audio.m_HonkHandle, 0u) << "another horn's end";
  // The horn playing now ends for real: its end is heard.
  M().Stop(audio.m_HonkHandle);
  EXPECT_EQ(audio.m_HonkHandle, 0u);
}

}  // namespace
