// A disc error silences the sound provider's output from the moment the
// drive reports it until the disc is back, and the voice is heard again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/sound_provider.h"
#include "console/ax.h"
#include "disc_fixture.h"
#include "main/rvl/dvd_status.h"
#include "main/rvl/exit.h"
#include "sound/sound_fixture.h"
#include "writers/disc_system_files_writer.h"
#include "writers/sound_bank_writer.h"

namespace {

namespace W = quillmoor::writers;

class Heap : public KZ::Allocator::IAllocator {
 public:
  // std::aligned_alloc needs a size that is a multiple of the alignment, so sizes are rounded up
  // to 32: 33 becomes 64.
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override { return std::aligned_alloc(32, (size + 31) & ~std::size_t{31}); }
  void Free(void* p, std::size_t) override { std::free(p); }
  // The heap lives on the test's stack, so the counts are constant and a Release never destroys
  // it.
  int AddRef() override { return 1; }
  int Release() override { return 1; }
};

// The loudest sample of the WAV's frames [first, last).
int Peak(const std::vector<std::int16_t>& samples, std::uint64_t first, std::uint64_t last) {
  int peak = 0;
  // Samples are interleaved stereo: frame f is samples 2f and 2f+1. A range beyond the end of the
  // file is cut short, and an empty range gives 0.
  for (std::uint64_t f = first; f < last && 2 * f + 1 < samples.size(); ++f)
    for (int c = 0; c < 2; ++c) peak = std::max(peak, std::abs(static_cast<int>(samples[2 * f + c])));
  return peak;
}

TEST(DiscErrorSound, TheOutputIsSilentFromTheErrorToItsRecovery) {
  main_test::DiscFolder disc("disc_error_sound");
  std::string error;
  ASSERT_TRUE(W::WriteDiscSystemFiles(disc.Path(), &error)) << error;
  main_test::StartVirtualConsole(disc.Path());
  KZ::DVD_Status::ResetForTest();
  RVL::Exit::ClearForTest();
  const std::string wav = disc.Path() + "/out.wav";
  ASSERT_TRUE(console::host::SetAudioSink(("wav:" + wav).c_str()));

  Heap heap;
  TULM::Audio::SystemOpts options;
  auto* provider = new TULM::Audio::SoundProviderSND9();
  ASSERT_TRUE(provider->Init(&heap, options));
  W::SoundTimbreDesc t;
  t.channels = {sound_test::Tone(440, 3200, 0.8)};
  // The loop spans samples 0 to 3199, so the voice goes on sounding by itself for the whole test.
  t.loopStart = 0;
  t.loopEnd = 3199;
  t.rendermode = 0x0004;
  W::SoundBankDesc desc;
  desc.patches = {{{t}}};
  const std::vector<std::uint8_t> bytes = W::WriteSoundBank(desc);
  TULM::Audio::SoundBank bank;
  ASSERT_TRUE(provider->LoadBank(sound_test::ArenaCopy(bytes), static_cast<std::uint32_t>(bytes.size()), 0, 0, bank,
                                 TULM::Audio::BankLoadOpts{}));
  ASSERT_TRUE(provider->Play(0, &bank, 0, 4096, 0.0f, 127, 0));
  // Gives the tone 100 audio frames before the error; the first window below reaches back 50
  // frames from errorStart.
  console::host::AdvanceClock(100 * AX_FRAME_TICKS);
  const std::uint64_t errorStart = console::host::AudioFrameCount();

  console::host::SetDriveState(DVD_STATE_NO_DISK);
  std::string scriptError;
  // ValidateDriveStatus blocks until the disc is back, so the recovery has to be scripted before
  // the call.
  ASSERT_TRUE(console::host::LoadInputScriptText("input-script 1\n@3 disc ready\n", &scriptError)) << scriptError;
  EXPECT_TRUE(KZ::DVD_Status::ValidateDriveStatus(true));
  const std::uint64_t errorEnd = console::host::AudioFrameCount();
  EXPECT_FALSE(provider->IsFinished(0));  // the voice played on, unheard
  console::host::AdvanceClock(100 * AX_FRAME_TICKS);
  const std::uint64_t end = console::host::AudioFrameCount();
  provider->UnloadBank(bank);
  provider->Shutdown();
  delete provider;
  main_test::StopVirtualConsole();
  KZ::DVD_Status::ResetForTest();
  // The sink is switched away from the WAV before the file is read.
  console::host::SetAudioSink("none");

  std::ifstream in(wav, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The header takes 44 bytes; without this check a shorter file would make the unsigned
  // subtraction below wrap round.
  ASSERT_GT(file.size(), 44u);
  std::vector<std::int16_t> samples((file.size() - 44) / 2);
  std::memcpy(samples.data(), file.data() + 44, samples.size() * 2);
  // Also keeps the silent window from being empty: with more than 300 frames of error, errorStart
  // + 5 to errorEnd - 1 holds at least 295.
  ASSERT_GT(errorEnd, errorStart + 300);  // the error lasted over a second
  const std::uint64_t frame = AX_FRAME_SAMPLES;
  // A frame of mixing latency either side; the first and last 5 frames of the
  // error are left to the change-over.
  EXPECT_GT(Peak(samples, (errorStart - 50) * frame, (errorStart - 2) * frame), 1000);
  // Exactly 0, not merely quiet. The loud window after it shows that the file really reaches past
  // the error, as Peak would also give 0 for missing samples.
  EXPECT_EQ(Peak(samples, (errorStart + 5) * frame, (errorEnd - 1) * frame), 0);
  EXPECT_GT(Peak(samples, (errorEnd + 5) * frame, (end - 2) * frame), 1000);
}

}  // namespace
