// Main-processor patches played through the library: the route's frame of
// delay, KZXA and PCM16 patches of up to six channels on four outputs, time
// multipliers, and samples the mixer cannot unpack.
#include <algorithm>

#include "sound/mixer.h"
#include "sound/packet.h"
#include "sound_fixture.h"
#include "writers/fx_writer.h"
#include "writers/kzxa_encoder.h"

namespace {
using namespace sound_test;
namespace W = quillmoor::writers;

std::vector<s16> Recent(u32 frames, int channel) {
  std::vector<s16> all(frames * AX_FRAME_SAMPLES * 4);
  u32 got = 0;
  console::host::AudioRecentFrames(frames, all.data(), &got);
  std::vector<s16> out;
  for (u32 i = 0; i < got * AX_FRAME_SAMPLES; ++i) out.push_back(all[i * 4 + static_cast<u32>(channel)]);
  return out;
}

int Peak(const std::vector<s16>& s) {
  int p = 0;
  for (s16 v : s) p = std::max(p, std::abs(static_cast<int>(v)));
  return p;
}

int Crossings(const std::vector<s16>& s) {
  int n = 0;
  for (std::size_t i = 1; i < s.size(); ++i)
    if ((s[i - 1] < 0) != (s[i] < 0)) ++n;
  return n;
}

class MainVoices : public SoundFixture {
 protected:
  std::int32_t Play(const W::SoundTimbreDesc& t, std::uint16_t timemult = 4096) {
    W::SoundBankDesc desc;
    desc.patches.push_back({{t}});
    const std::int32_t bank = AddBank(desc);
    SNDPLAYOPTS opts;
    SNDplaysetdef(&opts);
    opts.timemult = timemult;
    SNDSYS_entercritical();
    const std::int32_t h = SNDBANK_play(bank, 0, &opts);
    SNDSYS_leavecritical();
    return h;
  }
  // Frames until the sound ends (at most `limit`).
  int FramesUntilOver(std::int32_t h, int limit) {
    for (int f = 1; f <= limit; ++f) {
      Frames(1);
      if (SNDover(h)) return f;
    }
    return limit + 1;
  }
};

W::SoundTimbreDesc MainTone(W::SoundTimbreDesc::Format format, double hz, std::size_t frames, int channels = 1) {
  W::SoundTimbreDesc t;
  t.format = format;
  t.rendermode = 0x0004;
  for (int c = 0; c < channels; ++c) t.channels.push_back(Tone(hz, frames, 0.5));
  return t;
}

TEST_F(MainVoices, TheRouteDeliversEachMixOneFrameLater) {
  Install();
  W::SoundTimbreDesc t = MainTone(W::SoundTimbreDesc::Format::Pcm16, 0, 960);
  t.channels[0].assign(960, 12000);
  const std::int32_t h = Play(t);
  ASSERT_GE(h, 0);
  Frames(1);  // mixed in this frame, heard in the next
  EXPECT_EQ(Peak(Recent(1, 0)), 0);
  Frames(1);
  const std::vector<s16> heard = Recent(1, 0);
  // Unity return: the front left gain of azimuth 0 on the PCM's level.
  for (s16 v : heard) EXPECT_NEAR(v, 12000 * 23170 / 32767, 2);
  // A stopped voice fades out its last sample over 16 samples of the next mix.
  SNDSYS_entercritical();
  SNDstop(h);
  SNDSYS_leavecritical();
  Frames(2);
  const std::vector<s16> fade = Recent(1, 0);
  EXPECT_NEAR(fade[0], 12000 * 23170 / 32767 * 16 / 17, 3);
  EXPECT_EQ(fade[16], 0);
}

TEST_F(MainVoices, SixChannelKzxaPlaysOnFourOutputs) {
  Install();
  W::SoundTimbreDesc t = MainTone(W::SoundTimbreDesc::Format::Kzxa, 500, 6400, 6);
  t.loopStart = 1000;
  t.loopEnd = 6399;
  const std::int32_t h = Play(t);
  ASSERT_GE(h, 0);
  Frames(60);
  for (int out = 0; out < 4; ++out) EXPECT_GT(Peak(Recent(20, out)), 1000) << out;
  EXPECT_FALSE(SNDover(h));  // looped: it plays on
  const std::int32_t master = SNDVOICEI_get(h);
  ASSERT_GE(master, 0);
  EXPECT_EQ(sndgs.chan[master].numchan, 6);
  EXPECT_EQ(sndgs.chan[sndgs.chan[master].voices[5]].isLfe, 1);
  SNDSYS_entercritical();
  SNDstop(h);
  SNDSYS_leavecritical();
}

TEST_F(MainVoices, TimeMultipliersStretchTheDurationAndKeepThePitch) {
  Install();
  struct Result {
    int frames, crossings;
  };
  auto run = [&](std::uint16_t mult) {
    W::SoundTimbreDesc t = MainTone(W::SoundTimbreDesc::Format::Kzxa, 400, 9600);
    t.stretchWindow = 160;
    const std::int32_t h = Play(t, mult);
    Frames(40);
    const int crossings = Crossings(Recent(30, 1));
    return Result{40 + FramesUntilOver(h, 200), crossings};
  };
  const Result normal = run(4096), shorter = run(3277), longer = run(5120);
  EXPECT_NEAR(normal.frames, 100, 2);  // 9600 frames of 96
  EXPECT_NEAR(shorter.frames, 80, 3);
  EXPECT_NEAR(longer.frames, 125, 3);
  // 400 Hz over 30 frames (90 ms): 72 crossings at every ratio.
  for (const Result& r : {normal, shorter, longer}) EXPECT_NEAR(r.crossings, 72, 3);
}

TEST_F(MainVoices, ASampleWithoutAnUnpackerEndsAtOnce) {
  Install();
  W::SoundTimbreDesc t = MainTone(W::SoundTimbreDesc::Format::Pcm16, 300, 960);
  t.extraTags = {{160, {16}}};  // representation 16: no codec plays it
  const std::int32_t h = Play(t);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(SNDover(h));
  Frames(3);
  EXPECT_EQ(Peak(Recent(2, 0)), 0);
  // The voice went back: every main-processor voice can be had again.
  std::vector<std::int32_t> handles;
  for (int i = 0; i < 8; ++i) handles.push_back(Play(MainTone(W::SoundTimbreDesc::Format::Pcm16, 300, 960)));
  for (std::int32_t handle : handles) EXPECT_GE(handle, 0);
}

TEST_F(MainVoices, DamagedMainProcessorSamplesAreRefused) {
  Install();
  // KZXA blocks that run past the bank: more frames than its data holds.
  W::SoundTimbreDesc t = MainTone(W::SoundTimbreDesc::Format::Kzxa, 300, 2800);
  W::SoundBankDesc desc;
  desc.patches.push_back({{t}});
  std::vector<std::uint8_t> bytes = W::WriteSoundBank(desc);
  char message[160] = {};
  EXPECT_TRUE(SNDBANK_validate(bytes.data(), static_cast<std::uint32_t>(bytes.size()), message, sizeof message)) << message;
  desc.patches[0].timbres[0].extraTags = {{133, {0x00, 0x00, 0x6D, 0x60}}};  // 28000 frames
  bytes = W::WriteSoundBank(desc);
  EXPECT_FALSE(SNDBANK_validate(bytes.data(), static_cast<std::uint32_t>(bytes.size()), message, sizeof message));
  EXPECT_NE(std::string(message).find("KZXA"), std::string::npos) << message;
  // PCM16 claiming more frames than the bank holds.
  W::SoundTimbreDesc p = MainTone(W::SoundTimbreDesc::Format::Pcm16, 300, 100);
  p.extraTags = {{133, {0x00, 0x10, 0x00, 0x00}}};
  desc.patches = {{{p}}};
  bytes = W::WriteSoundBank(desc);
  EXPECT_FALSE(SNDBANK_validate(bytes.data(), static_cast<std::uint32_t>(bytes.size()), message, sizeof message));
}

}  // namespace

namespace {
using namespace sound_test;
namespace W = quillmoor::writers;

TEST_F(MainVoices, TheReverbBusObjectRefusesBadFilesAndClampsItsLevel) {
  Install();
  Snd::GlobalFxProcessor* fx = nullptr;
  ASSERT_EQ(Snd::GlobalFxProcessor::CreateInstance(Snd::DEVICE_MAIN, 0, &fx), Snd::RESULT_OK);
  W::FxFileDesc good;
  good.structures[0].units = {{0, 0, 0, 0, 0}, {6, 1, 128, 0, 0}};
  good.structures[0].connections = {{0, 1, 1, 1}};
  const std::vector<std::uint8_t> file = W::WriteFxFile(good);
  ASSERT_EQ(fx->SetCustom(file.data(), static_cast<std::int32_t>(file.size())), Snd::RESULT_OK);
  EXPECT_TRUE(MIX_busactive(0));
  void* installed = fx->instanceHandle;
  // A file without a source fails and leaves the installed effect running.
  W::FxFileDesc bad = good;
  bad.structures[0].units[0].type = 6;
  const std::vector<std::uint8_t> broken = W::WriteFxFile(bad);
  EXPECT_NE(fx->SetCustom(broken.data(), static_cast<std::int32_t>(broken.size())), Snd::RESULT_OK);
  EXPECT_EQ(fx->instanceHandle, installed);
  // So does a file shorter than the size its header claims.
  const std::vector<std::uint8_t> cut(file.begin(), file.end() - 1);
  EXPECT_NE(fx->SetCustom(cut.data(), static_cast<std::int32_t>(cut.size())), Snd::RESULT_OK);
  EXPECT_EQ(fx->instanceHandle, installed);
  EXPECT_EQ(fx->isReset, 0);
  EXPECT_TRUE(MIX_busactive(0));
  EXPECT_EQ(fx->SetOutputLevel(2.0f), Snd::RESULT_OK);
  for (float level : fx->fxBusOutputLevel) EXPECT_EQ(level, 1.0f);
  fx->SetOutputLevel(-1.0f);
  for (float level : fx->fxBusOutputLevel) EXPECT_EQ(level, 0.0f);
  // Objects of another device have no levels to apply; a foreign tag is ignored.
  fx->device = Snd::DEVICE_IOP;
  EXPECT_EQ(Snd::Hal::SetFxOutputLevel(fx, Snd::CHANNEL_ALL), SNDERR_NOTSUPPORTED);
  fx->device = Snd::DEVICE_MAIN;
  Snd::GlobalFxProcessor stranger{};
  EXPECT_NE(stranger.SetCustom(file.data(), static_cast<std::int32_t>(file.size())), Snd::RESULT_OK);
  EXPECT_EQ(fx->Reset(), Snd::RESULT_OK);
  EXPECT_FALSE(MIX_busactive(0));
  fx->Release();
}

TEST_F(MainVoices, KzxaPacketsOfTheOlderRevisionCarryTheirHistory) {
  Install();
  const std::vector<std::int16_t> tone = Tone(250, 9600, 0.4);
  std::vector<std::vector<std::uint8_t>> packets = W::EncodeKzxaPackets(tone, 700, 2);
  std::vector<std::uint64_t> memory(static_cast<std::size_t>(SNDPKTPLAY_overhead(16)) / 8 + 1);
  const std::int32_t instance = SNDPKTPLAY_create(nullptr, nullptr, nullptr, memory.data(), SNDPKTPLAY_overhead(16));
  ASSERT_GE(instance, 0);
  SNDSAMPLEFORMAT f{32000, 1, 10};
  SNDSAMPLEATTR a{};
  a.vol = 127;
  a.rendermode = 0x0004;
  a.platformver = 2;
  SNDPLAYOPTS o;
  SNDplaysetdef(&o);
  SNDSYS_entercritical();
  ASSERT_GE(SNDPKTPLAY_start(instance, &f, &a, &o), 0);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    SNDPACKET p{};
    p.numframes = static_cast<std::uint32_t>(std::min<std::size_t>(700, tone.size() - 700 * i));
    p.sizeofsamples = static_cast<std::int32_t>(packets[i].size());
    p.psamples[0] = packets[i].data();
    ASSERT_GE(SNDPKTPLAY_submit(instance, &p), 0) << i;
  }
  SNDSYS_leavecritical();
  Frames(60);
  // The front left output follows the tone at 0.707 without a step at the
  // packet joins: next samples never differ by more than the tone can move.
  const std::vector<s16> heard = Recent(30, 0);
  int jump = 0;
  for (std::size_t i = 1; i < heard.size(); ++i) jump = std::max(jump, std::abs(heard[i] - heard[i - 1]));
  const double slope = 0.4 * 32767 * 0.7071 * 2 * 3.14159265 * 250 / 32000;  // the tone's largest step
  EXPECT_LT(jump, slope * 1.3);
  EXPECT_GT(Peak(heard), 8000);
  SNDSYS_entercritical();
  SNDPKTPLAY_stop(instance);
  SNDPKTPLAY_destroy(instance);
  SNDSYS_leavecritical();
}

}  // namespace
