// Voices allocated through the voice layer and played through the sound
// provider into a WAV file: two one-shot tones on their own channels, the
// sound manager's updates returning them when they end.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/sound_manager.h"
#include "audio/stream_manager.h"
#include "music/music_manager.h"
#include "audio/sequence.h"
#include "audio/audio_system_fixture.h"
#include "audio/voice.h"
#include "console/ax.h"
#include "sound/sound_fixture.h"
#include "writers/sound_bank_writer.h"

namespace {

using namespace TULM::Audio;
namespace W = quillmoor::writers;

// Written under the test's temporary folder, never into the folder the test runs in.
const std::string& WavPath() {
  // Built on first use and kept for the whole run, so the returned reference stays valid.
  static const std::string path = ::testing::TempDir() + "audio_voices.wav";
  return path;
}

// The end procedure is a bare function pointer without a data argument, so the count has to be
// static, and the test resets it before use.
struct Ended {
  static inline int count = 0;
  static void Proc(Voice*, VoiceEndReason reason) { count += reason == VOICE_END_REASON_NATURAL ? 1 : 0; }
};

class VoiceWavTest : public audio_test::AudioSystemTest {
 protected:
  // The sink is chosen in the constructor because SetUp runs afterwards. sink_ only points into
  // sinkName_, so the string must be a member that lives as long as the fixture.
  VoiceWavTest() : sinkName_("wav:" + WavPath()) { sink_ = sinkName_.c_str(); }

 private:
  std::string sinkName_;
};

TEST_F(VoiceWavTest, TwoVoicesRenderIntoTheWav) {
  W::SoundTimbreDesc low, high;
  low.channels = {sound_test::Tone(330, 4000)};
  high.channels = {sound_test::Tone(660, 4000)};
  low.rendermode = high.rendermode = 0x0004;
  W::SoundBankDesc desc;
  // One patch for each timbre. They become elements 0 and 1 of the bank, the numbers the two tones
  // refer to below.
  desc.patches = {{{low}}, {{high}}};
  const std::vector<std::uint8_t> bytes = W::WriteSoundBank(desc);
  void* image = sound_test::ArenaCopy(bytes);
  SoundBank bank;
  ISoundProvider* provider = ISoundProvider::GetSingletonPtr();
  ASSERT_TRUE(provider->LoadBank(image, static_cast<std::uint32_t>(bytes.size()), 0, 0, bank, BankLoadOpts()));

  Tone tones[2] = {};
  tones[0].bankElementID = 0;
  tones[1].bankElementID = 1;
  VoiceModulation mod{};
  mod.vols.abs = 100.0f;
  Voice* voices[2] = {};
  Ended::count = 0;
  for (int i = 0; i < 2; ++i) {
    VoiceAllocationInfo info;
    info.userData = i + 1;
    info.priority = 50;
    info.endProc = &Ended::Proc;
    voices[i] = Voice_Alloc(info);
    ASSERT_NE(nullptr, voices[i]);
    voices[i]->pSoundBank = &bank;
    Voice_Start(voices[i], &tones[i], &mod, 1.0f, 100, static_cast<unsigned char>(i * 10));
  }
  EXPECT_NE(voices[0]->chandle, voices[1]->chandle);
  ASoundManager* sounds = ASoundManager::GetSingletonPtr();
  // One game frame: render every live voice once, then the sound manager's update.
  for (int frame = 0; frame < 30; ++frame) {
    for (Voice*& v : voices) {
      // An ended voice goes back to the pool during Update and its record reads as free, so it
      // must not be rendered again.
      if (v != nullptr && v->state != VOICE_STATE_FREE) {
        EXPECT_TRUE(Voice_Render(v, &mod));
      }
    }
    // Six audio frames pass in each turn, 180 over the 30 turns, and both tones have to end within
    // that time.
    console::host::AdvanceClock(std::uint64_t{6} * AX_FRAME_TICKS);
    sounds->Update(0.016f);
  }
  EXPECT_EQ(2, Ended::count) << "both one-shots ended and went back";
  EXPECT_EQ(kNumVoices, Voice_Core().voicePool.nfree);
  provider->UnloadBank(bank);
  // The system is shut down before the file is opened for reading, so the output is finished by
  // then.
  System::Shutdown();
  std::ifstream wav(WavPath(), std::ios::binary);
  ASSERT_TRUE(wav.good());
  const std::vector<char> data((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
  // 44 bytes is the size of a plain PCM WAV header; the samples start after it.
  ASSERT_GT(data.size(), 44u);
  int loud = 0;
  for (std::size_t i = 44; i + 1 < data.size(); i += 2) {
    // WAV samples are stored low byte first: the bytes 0xE8, 0x03 give 0x03E8, or 1000, which is
    // just not loud enough to count.
    const auto s = static_cast<std::int16_t>((static_cast<unsigned char>(data[i + 1]) << 8) |
                                             static_cast<unsigned char>(data[i]));
    loud += (s > 1000 || s < -1000) ? 1 : 0;
  }
  EXPECT_GT(loud, 1000) << "the tones reached the output";
  // Switching the sink first keeps the new Init from opening the WAV again.
  console::host::SetAudioSink("none");
  ASSERT_TRUE(System::Init(&allocator_, SystemOpts(), false)) << "reopened for the fixture's shutdown";
}

}  // namespace
