// The DSP voice mixer: decoding, loops, rate conversion, ramps, stealing,
// the aux-A callback and the buses of surround mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/ax.h"
#include "console/host.h"
#include "console/os.h"
#include "dsp_adpcm_encoder.h"

namespace {

// Takes a block from the top of the arena by lowering its upper bound, rounded down to 32 bytes.
// With a bound of 0x1000 and a size of 100, 0xF9C is rounded to 0xF80. Blocks are not freed one by
// one; TearDown puts the old bound back.
void* Arena(std::size_t size) {
  auto hi = reinterpret_cast<std::uintptr_t>(OSGetMEM2ArenaHi());
  hi = (hi - size) & ~std::uintptr_t{31};
  OSSetMEM2ArenaHi(reinterpret_cast<void*>(hi));
  return reinterpret_cast<void*>(hi);
}

std::vector<s16> Sine(double hz, std::size_t n, double amp = 0.5) {
  std::vector<s16> s(n);
  // The samples are computed for a rate of 32000 per second, and the default amplitude peaks near
  // 16384, half of full scale.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<s16>(std::lround(amp * 32767 * std::sin(2 * M_PI * hz * i / 32000.0)));
  return s;
}

class Ax : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the virtual clock, time moves on when Frames advances it, so the number of mixed frames
    // does not depend on how fast the test runs.
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    console::host::SetAudioSink("none");
    AXInit();
    // Saved before a test takes its first block, so restoring it gives back all of them at once.
    arenaHi_ = OSGetMEM2ArenaHi();
  }
  // The samples' blocks go back to the arena, whose bounds later tests expect.
  void TearDown() override {
    // The mixer is shut down before the arena bound is restored, while the blocks its voices read
    // from are still reserved.
    AXQuit();
    OSSetMEM2ArenaHi(arenaHi_);
  }
  void* arenaHi_ = nullptr;

  static void Frames(u64 n) { console::host::AdvanceClock(n * AX_FRAME_TICKS); }
  // Left output of the last `n` frames.
  static std::vector<s16> Channel(u32 n, int channel = 0) {
    // The host gives four interleaved 16-bit values per sample, and the channel picks one of them.
    std::vector<s16> all(n * AX_FRAME_SAMPLES * 4);
    u32 got = 0;
    console::host::AudioRecentFrames(n, all.data(), &got);
    std::vector<s16> out;
    // Fewer frames than asked for may be available, so the result's length follows got and not n.
    for (u32 i = 0; i < got * AX_FRAME_SAMPLES; ++i) out.push_back(all[i * 4 + static_cast<u32>(channel)]);
    return out;
  }

  // A PCM16 voice over big-endian samples in the arena at unity volume on the left.
  AXVPB* Pcm(const std::vector<s16>& samples, bool loop = false, u32 loopStart = 0, u32 ratio = 0x10000) {
    auto* data = static_cast<u8*>(Arena(samples.size() * 2));
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // The cast to u16 comes before the shift so that a negative sample splits by its bits: -2 is
      // 0xFFFE and is stored as FF FE.
      data[2 * i] = static_cast<u8>(static_cast<u16>(samples[i]) >> 8);
      data[2 * i + 1] = static_cast<u8>(samples[i]);
    }
    AXVPB* v = AXAcquireVoice(10, nullptr, 0);
    // PCM16 addresses count 16-bit samples, hence half the physical byte address.
    const u32 start = OSCachedToPhysical(data) / 2;
    // The end address names the last sample itself, not the one after it: 960 samples from S end
    // at S + 959.
    AXPBADDR addr{static_cast<u16>(loop), AX_PB_FORMAT_PCM16, start + loopStart, start + static_cast<u32>(samples.size()) - 1, start};
    AXSetVoiceAddr(v, &addr);
    AXPBADPCM gain{};
    // 0x800 is a gain of one for PCM16. The surround test depends on it, since it expects 10000 in
    // to come out as 10000.
    gain.gain = 0x800;
    AXSetVoiceAdpcm(v, &gain);
    // The ratio is 16.16 fixed point, split into its two halves: 0x8000 becomes 0 and 0x8000, half
    // a source sample per output sample.
    AXPBSRC src{static_cast<u16>(ratio >> 16), static_cast<u16>(ratio), 0, {}};
    AXSetVoiceSrc(v, &src);
    AXPBVE ve{32767, 0};
    AXSetVoiceVe(v, &ve);
    AXPBMIX mix{};
    mix.vL = 32767;
    AXSetVoiceMix(v, &mix);
    AXSetVoiceMixerCtrl(v, AX_MIXER_CTRL_L);
    return v;
  }
};

TEST_F(Ax, AdpcmDecodesTheEncodersOutputCloseToTheSource) {
  // An ADPCM frame holds 14 samples, so this length fills exactly 200 frames.
  const std::vector<s16> source = Sine(440, 14 * 200);
  const console::tools::AdpcmChannel ch = console::tools::EncodeDspAdpcm(source);
  const std::vector<s16> decoded = console::tools::DecodeDspAdpcm(ch, static_cast<int>(source.size()));
  double error = 0, power = 0;
  for (std::size_t i = 0; i < source.size(); ++i) {
    error += std::pow(decoded[i] - source[i], 2);
    power += std::pow(source[i], 2);
  }
  EXPECT_GT(10 * std::log10(power / error), 30.0) << "signal to noise in dB";

  // The mixer plays the same samples the encoder's decoder gives.
  auto* data = static_cast<u8*>(Arena(ch.data.size()));
  std::memcpy(data, ch.data.data(), ch.data.size());
  AXVPB* v = AXAcquireVoice(10, nullptr, 0);
  // ADPCM addresses count nibbles, two for each byte.
  const u32 start = OSCachedToPhysical(data) * 2;
  const u32 frames = static_cast<u32>(source.size() / 14);
  // A frame has 16 nibbles, the first two being its header. The end is therefore start + 3199 for
  // 200 frames, and playback starts at start + 2, on the first sample.
  AXPBADDR addr{0, AX_PB_FORMAT_ADPCM, 0, start + frames * 16 - 1, start + 2};
  AXSetVoiceAddr(v, &addr);
  AXPBADPCM adpcm{};
  for (int k = 0; k < 16; ++k) adpcm.a[k / 2][k % 2] = static_cast<u16>(ch.coefficients[k]);
  // As playback starts behind the first header, the voice has to be given that header's value
  // here.
  adpcm.pred_scale = ch.initialHeader;
  AXSetVoiceAdpcm(v, &adpcm);
  AXSetVoiceSrcRatio(v, 1.0f);
  AXPBVE ve{32767, 0};
  AXSetVoiceVe(v, &ve);
  AXPBMIX mix{};
  mix.vL = 32767;
  AXSetVoiceMix(v, &mix);
  AXSetVoiceMixerCtrl(v, AX_MIXER_CTRL_L);
  AXSetVoiceState(v, AX_PB_STATE_RUN);
  Frames(4);
  const std::vector<s16> out = Channel(4);
  // Four frames of 96 samples, so the first 384 samples are compared, within one step.
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], decoded[i], 1) << i;
  // The 2800 samples last a little over 29 frames, and 34 have now been played.
  Frames(30);
  EXPECT_TRUE(AXIsVoiceStopped(v)) << "no loop: the voice stops at its end";
  EXPECT_EQ(v->priority, 10u) << "and stays held";
  AXFreeVoice(v);
}

TEST_F(Ax, ALoopPlaysTwiceAlike) {
  const std::vector<s16> tone = Sine(1000, 96 * 3);
  AXVPB* v = Pcm(tone, true);
  AXSetVoiceState(v, AX_PB_STATE_RUN);
  Frames(6);
  const std::vector<s16> out = Channel(6);
  // The tone fills exactly three frames, so the second round starts at output sample 288. A sample
  // dropped or repeated at the loop point would shift it and fail the comparison.
  for (std::size_t i = 0; i < 96 * 3; ++i) EXPECT_EQ(out[i], out[i + 96 * 3]) << i;
  EXPECT_FALSE(AXIsVoiceStopped(v));
  AXFreeVoice(v);
}

TEST_F(Ax, RatesHalfAndDoubleChangeTheLength) {
  const struct {
    u32 ratio;
    u32 frames;  // frames of output before the voice stops
  } cases[] = {{0x8000, 20}, {0x10000, 10}, {0x20000, 5}};
  // The source has 960 samples. At 0x8000 it lasts 1920 output samples, or 20 frames; at 0x20000
  // it lasts 480, or 5.
  for (const auto& c : cases) {
    AXVPB* v = Pcm(std::vector<s16>(960, 1000), false, 0, c.ratio);
    AXSetVoiceState(v, AX_PB_STATE_RUN);
    Frames(c.frames - 1);
    EXPECT_FALSE(AXIsVoiceStopped(v)) << c.ratio;
    // One frame before the expected end the voice must still run, and one frame after it must have
    // stopped: for half rate, that is after 19 and 21 frames.
    Frames(2);
    EXPECT_TRUE(AXIsVoiceStopped(v)) << c.ratio;
    AXFreeVoice(v);
  }
  AXVPB* held = Pcm(std::vector<s16>(960, 1000), false, 0, 0);
  AXSetVoiceState(held, AX_PB_STATE_RUN);
  Frames(30);
  EXPECT_FALSE(AXIsVoiceStopped(held)) << "a ratio of 0 holds the voice";
  AXFreeVoice(held);
}

TEST_F(Ax, SendRampStepsPerSampleOverOneFrame) {
  AXVPB* v = Pcm(std::vector<s16>(96 * 8, 16384), true);
  AXPBMIX mix{};
  mix.vL = 0;
  mix.vDeltaL = 100;  // 96 steps reach 9600
  AXSetVoiceMix(v, &mix);
  // The same bit is set twice, once to enable the left send and once, shifted, to let its delta
  // apply.
  AXSetVoiceMixerCtrl(v, AX_MIXER_CTRL_L | (AX_MIXER_CTRL_L << AX_MIXER_CTRL_RAMP_SHIFT));
  AXSetVoiceState(v, AX_PB_STATE_RUN);
  Frames(1);
  const std::vector<s16> out = Channel(1);
  // The first sample is still at volume 0 because the step comes after it. The last, i = 95, has
  // volume 9500 and is expected near 16384 * 9500 / 32767, about 4750.
  for (std::size_t i = 0; i < out.size(); ++i)
    EXPECT_NEAR(out[i], 16384.0 * (100.0 * static_cast<double>(i) / 32767.0), 1.0) << i;
  AXFreeVoice(v);
}

TEST_F(Ax, StealingTakesTheLeastUrgentAndCallsItsOwnerFirst) {
  // Static because the callback is a plain function pointer and cannot capture; cleared because a
  // static keeps its contents if the test is repeated in one process.
  static std::vector<u32> dropped;
  dropped.clear();
  auto drop = [](void* p) { dropped.push_back(static_cast<AXVPB*>(p)->userContext); };
  std::vector<AXVPB*> held;
  // All voices are taken: number 20 at priority 2, number 7 at 3 and the rest at 9. The user
  // context holds the index, so the callback can tell whose voice was dropped.
  for (u32 i = 0; i < AX_MAX_VOICES; ++i) held.push_back(AXAcquireVoice(i == 7 ? 3 : i == 20 ? 2 : 9, drop, i));
  // Only a voice below the requested priority can be taken, and an equal one does not count, so no
  // owner is called.
  EXPECT_EQ(AXAcquireVoice(2, drop, 100), nullptr) << "nothing below priority 2";
  EXPECT_TRUE(dropped.empty());
  // The three requests take priority 2, then 3, then one of the 9s, for which the first acquired
  // is chosen. A stolen voice now has priority 10, so the next request passes it by.
  AXVPB* a = AXAcquireVoice(10, drop, 101);
  AXVPB* b = AXAcquireVoice(10, drop, 102);
  AXVPB* c = AXAcquireVoice(10, drop, 103);
  EXPECT_EQ(a, held[20]);
  EXPECT_EQ(b, held[7]);
  EXPECT_EQ(c, held[0]);
  // The callback still reads the old owner's context, so it has to run before the voice takes the
  // new one.
  EXPECT_EQ(dropped, (std::vector<u32>{20, 7, 0}));
  console::host::SetAudioVoicesBusy(true);
  EXPECT_EQ(AXAcquireVoice(31, drop, 104), nullptr);
  console::host::SetAudioVoicesBusy(false);
  // The stolen voices are the same pointers as before, so freeing held covers a, b and c as well.
  for (AXVPB* v : held) AXFreeVoice(v);
}

TEST_F(Ax, AuxCallbackRunsOncePerFrameAndReturnsAtUnity) {
  static int calls = 0;
  calls = 0;
  AXRegisterAuxACallback(
      [](void* data, void*) {
        auto** bus = static_cast<s32**>(data);
        for (u32 i = 0; i < AX_FRAME_SAMPLES; ++i) {
          // Overwrites the bus with a ramp from -12000 to 95 * 300 - 12000 = 16500, within 16
          // bits, so nothing is clipped and the output can be compared exactly.
          bus[0][i] = static_cast<s32>(i * 300) - 12000;
          bus[1][i] = -static_cast<s32>(i * 7);
          bus[2][i] = 0;
          bus[3][i] = 5;
        }
        ++calls;
      },
      nullptr);
  AXSetAuxAReturnVolume(0xFFFF);
  const u64 before = console::host::AudioFrameCount();
  Frames(10);
  // No voice is running here: the callback is due for every frame, not only for those with sound.
  EXPECT_EQ(calls, 10);
  EXPECT_EQ(console::host::AudioFrameCount() - before, 10u);
  // The fourth bus is checked on channel 3 after the switch to surround mode, so one more frame
  // has to be mixed before the channels are read.
  AXSetMode(AX_MODE_SURROUND);
  Frames(1);
  const std::vector<s16> left = Channel(1, 0), right = Channel(1, 1), sr = Channel(1, 3);
  for (u32 i = 0; i < AX_FRAME_SAMPLES; ++i) {
    EXPECT_EQ(left[i], static_cast<s32>(i * 300) - 12000);
    EXPECT_EQ(right[i], -static_cast<s32>(i * 7));
    EXPECT_EQ(sr[i], 5);
  }
  AXRegisterAuxACallback(nullptr, nullptr);
}

// The ring a device thread drains: each mixed frame folded to stereo, in
// order; an empty ring and an injected underrun give silence and take nothing.
TEST_F(Ax, TheRingSinkGivesTheMixedFramesToItsPullerInOrder) {
  // SetUp has already opened the "none" sink, so the mixer is shut down and started again around
  // the change of sink.
  AXQuit();
  console::host::SetAudioSink("ring");
  AXInit();
  std::vector<s16> tone = Sine(700, 3200);
  AXVPB* v = Pcm(tone, true);
  AXSetVoiceState(v, AX_PB_STATE_RUN);
  Frames(2);
  const std::vector<s16> mixed = Channel(2, 0);
  // Filled with 77 so that the zeros checked later must have been written by the pull.
  std::vector<s16> pulled(AX_FRAME_SAMPLES * 3 * 2, 77);
  // Three frames are asked for and two are in the ring. The result counts sample pairs, 192 here,
  // and the rest of the buffer is silence.
  EXPECT_EQ(console::host::PullAudio(pulled.data(), AX_FRAME_SAMPLES * 3), 2 * AX_FRAME_SAMPLES);
  for (u32 i = 0; i < 2 * AX_FRAME_SAMPLES; ++i) {
    ASSERT_EQ(pulled[i * 2], mixed[i]) << i;
    // The voice is sent to the left only, so the right half of every pair is 0.
    ASSERT_EQ(pulled[i * 2 + 1], 0) << i;
  }
  for (u32 i = 2 * AX_FRAME_SAMPLES * 2; i < pulled.size(); ++i) ASSERT_EQ(pulled[i], 0) << "an empty ring is silent";
  Frames(1);
  console::host::InjectAudioUnderrun(1);
  // The buffer still holds the tone from the first pull, so its zeros show that silence is written
  // even when the result is 0.
  EXPECT_EQ(console::host::PullAudio(pulled.data(), AX_FRAME_SAMPLES), 0u);
  for (u32 i = 0; i < AX_FRAME_SAMPLES * 2; ++i) ASSERT_EQ(pulled[i], 0) << "the underrun plays silence";
  EXPECT_EQ(console::host::PullAudio(pulled.data(), AX_FRAME_SAMPLES), AX_FRAME_SAMPLES) << "and leaves the frame";
  EXPECT_EQ(pulled[2 * 10], Channel(1, 0)[10]);
  AXQuit();
  EXPECT_EQ(console::host::PullAudio(pulled.data(), AX_FRAME_SAMPLES), 0u) << "no ring once the sink is closed";
  console::host::SetAudioSink("none");
  // Leaves the mixer initialized with the fixture's sink, to match the AXQuit in TearDown.
  AXInit();
}

TEST_F(Ax, SurroundModeRoutesEachBusField) {
  AXSetMode(AX_MODE_SURROUND);
  // Capture what reaches aux A; return nothing.
  static s32 aux[4];
  AXRegisterAuxACallback(
      [](void* data, void*) {
        auto** bus = static_cast<s32**>(data);
        for (int b = 0; b < 4; ++b) {
          aux[b] = bus[b][50];
          // Emptied after the capture, so nothing returns from aux A to the main channels that the
          // other cases measure.
          for (u32 i = 0; i < AX_FRAME_SAMPLES; ++i) bus[b][i] = 0;
        }
      },
      nullptr);
  AXSetAuxAReturnVolume(0xFFFF);
  const struct {
    // A pointer to member lets one loop set a different volume field in each case while the others
    // stay 0.
    u16 AXPBMIX::*field;
    u32 enable;
    bool main;
    int channel;
  } cases[] = {{&AXPBMIX::vL, AX_MIXER_CTRL_L, true, 0},     {&AXPBMIX::vR, AX_MIXER_CTRL_R, true, 1},
               {&AXPBMIX::vS, AX_MIXER_CTRL_S, true, 2},     {&AXPBMIX::vAuxCL, AX_MIXER_CTRL_CL, true, 3},
               {&AXPBMIX::vAuxAL, AX_MIXER_CTRL_AL, false, 0}, {&AXPBMIX::vAuxAR, AX_MIXER_CTRL_AR, false, 1},
               {&AXPBMIX::vAuxAS, AX_MIXER_CTRL_AS, false, 2}, {&AXPBMIX::vAuxCR, AX_MIXER_CTRL_CR, false, 3}};
  for (const auto& c : cases) {
    AXVPB* v = Pcm(std::vector<s16>(96 * 4, 10000), true);
    AXPBMIX mix{};
    mix.*(c.field) = 32767;
    AXSetVoiceMix(v, &mix);
    AXSetVoiceMixerCtrl(v, c.enable | AX_MIXER_CTRL_SURROUND);
    AXSetVoiceState(v, AX_PB_STATE_RUN);
    Frames(1);
    for (int ch = 0; ch < 4; ++ch) {
      // The source is constant, so one sample from the middle of the frame is enough. All four
      // channels are checked, which also catches a field that leaks into a second bus.
      const s32 heard = c.main ? Channel(1, ch)[50] : aux[ch];
      EXPECT_EQ(heard, ch == c.channel ? 10000 : 0) << "field " << c.channel << (c.main ? " main" : " aux") << ", channel " << ch;
    }
    // Freed before the next case, whose channels would otherwise contain this looping voice as
    // well.
    AXFreeVoice(v);
  }
  AXRegisterAuxACallback(nullptr, nullptr);
}

// A program that ends through exit() (the power path) without AXQuit still
// leaves a finished WAV: its header counts the samples written.
TEST(AxSinkAtExit, AWavEndedByExitHasItsSizesWritten) {
  // In this style the child runs the test program anew instead of going on from a fork, so threads
  // in the parent do not disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = ::testing::TempDir() + "ax_exit.wav";
  // Removes a file from an earlier run, which could otherwise pass the checks below.
  std::remove(path.c_str());
  EXPECT_EXIT(
      {
        console::host::SetClockMode(console::host::ClockMode::Virtual);
        console::host::SetAudioSink(("wav:" + path).c_str());
        AXInit();
        console::host::AdvanceClock(10 * AX_FRAME_TICKS);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::vector<unsigned char> bytes;
  for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
  std::fclose(file);
  // 44 bytes is the header of a plain PCM WAV, so more than that means samples were written.
  ASSERT_GT(bytes.size(), 44u);
  const auto le32 = [&](std::size_t at) {
    return static_cast<std::size_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
  };
  // Each stored size leaves out what comes before its own contents: 8 bytes for the RIFF chunk and
  // the full 44 for the data chunk.
  EXPECT_EQ(le32(4), bytes.size() - 8);    // the RIFF chunk
  EXPECT_EQ(le32(40), bytes.size() - 44);  // the data chunk
  std::remove(path.c_str());
}

}  // namespace
