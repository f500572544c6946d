#pragma once
// What the audio frame benchmarks share: the voices' test tones, a
// DSP-ADPCM voice started in the audio stand-in, and the float counterparts
// that mix decoded voices into four buses (a plain linear resampling loop
// and libsamplerate).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/ax.h"
#include "console/os.h"
#include "dsp_adpcm_encoder.h"

#if defined(QUILLMOOR_HAVE_SAMPLERATE)
#include <samplerate.h>
#endif

namespace bench_audio {

// Voice v's tone: a sine of 200 + 13 v Hz at 32 kHz, `frames` samples long.
inline std::vector<std::int16_t> Tone(int v, std::size_t frames) {
  std::vector<std::int16_t> s(frames);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * (200 + 13 * v) * static_cast<double>(i) / 32000.0));
  return s;
}

// Every voice's gains into the four buses.
inline constexpr float kBusGains[4] = {0.24f, 0.27f, 0.09f, 0.12f};

// Copies `ch` below the top of MEM2 and plays it looped in the audio
// stand-in at `ratio` into the four surround buses.
inline AXVPB* StartAdpcmVoice(const console::tools::AdpcmChannel& ch, float ratio) {
  auto hi = reinterpret_cast<std::uintptr_t>(OSGetMEM2ArenaHi());
  hi = (hi - ch.data.size()) & ~std::uintptr_t{31};
  OSSetMEM2ArenaHi(reinterpret_cast<void*>(hi));
  std::memcpy(reinterpret_cast<void*>(hi), ch.data.data(), ch.data.size());
  AXVPB* voice = AXAcquireVoice(10, nullptr, 0);
  const std::uint32_t start = OSCachedToPhysical(reinterpret_cast<void*>(hi)) * 2;
  AXPBADDR addr{1, AX_PB_FORMAT_ADPCM, start + 2, start + static_cast<std::uint32_t>(ch.data.size()) * 2 - 1, start + 2};
  AXSetVoiceAddr(voice, &addr);
  AXPBADPCM adpcm{};
  for (int k = 0; k < 16; ++k) adpcm.a[k / 2][k % 2] = static_cast<std::uint16_t>(ch.coefficients[k]);
  adpcm.pred_scale = ch.initialHeader;
  AXSetVoiceAdpcm(voice, &adpcm);
  AXPBADPCMLOOP loop{ch.loopHeader, static_cast<std::uint16_t>(ch.loopYn1), static_cast<std::uint16_t>(ch.loopYn2)};
  AXSetVoiceAdpcmLoop(voice, &loop);
  AXSetVoiceSrcRatio(voice, ratio);
  AXPBVE ve{20000, 0};
  AXSetVoiceVe(voice, &ve);
  AXPBMIX mix{};
  mix.vL = 8000, mix.vR = 9000, mix.vS = 3000, mix.vAuxCL = 4000;
  AXSetVoiceMix(voice, &mix);
  AXSetVoiceMixerCtrl(voice, AX_MIXER_CTRL_L | AX_MIXER_CTRL_R | AX_MIXER_CTRL_S | AX_MIXER_CTRL_CL | AX_MIXER_CTRL_SURROUND);
  AXSetVoiceState(voice, AX_PB_STATE_RUN);
  return voice;
}

using Buses = float[4][AX_FRAME_SAMPLES];

// One frame of the plain loop a user would write: each decoded voice
// resampled by linear interpolation at step(v), from where it stopped last
// frame, into the four buses with one gain each.
template <typename Step>
void PlainLinearFrame(const std::vector<std::vector<float>>& decoded, Step step, std::vector<double>& position,
                      Buses& buses) {
  std::memset(buses, 0, sizeof buses);
  for (std::size_t v = 0; v < position.size(); ++v) {
    const std::vector<float>& src = decoded[v];
    const double stepOf = step(static_cast<int>(v));
    double p = position[v];
    for (std::uint32_t i = 0; i < AX_FRAME_SAMPLES; ++i) {
      const auto k = static_cast<std::size_t>(p);
      const float f = static_cast<float>(p - static_cast<double>(k));
      const float x = src[k] + (src[k + 1] - src[k]) * f;
      for (int b = 0; b < 4; ++b) buses[b][i] += x * kBusGains[b];
      p += stepOf;
      if (p >= static_cast<double>(src.size() - 2)) p = 0;
    }
    position[v] = p;
  }
}

#if defined(QUILLMOOR_HAVE_SAMPLERATE)
// libsamplerate's counterpart: one converter of kind `converter` per voice,
// each frame taking 400 input samples and mixing what it makes.
struct SrcVoices {
  SrcVoices(int voices, int converter) : used(static_cast<std::size_t>(voices), 0) {
    for (int v = 0; v < voices; ++v) {
      int error = 0;
      converters.push_back(src_new(converter, 1, &error));
    }
  }
  ~SrcVoices() {
    for (SRC_STATE* c : converters) src_delete(c);
  }
  SrcVoices(const SrcVoices&) = delete;
  SrcVoices& operator=(const SrcVoices&) = delete;

  // Voice v plays at ratio(v), so libsamplerate's ratio is its inverse.
  template <typename Ratio>
  void Frame(const std::vector<std::vector<float>>& decoded, Ratio ratio, Buses& buses) {
    std::memset(buses, 0, sizeof buses);
    for (std::size_t v = 0; v < converters.size(); ++v) {
      const std::vector<float>& src = decoded[v];
      long& at = used[v];
      if (at + 400 >= static_cast<long>(src.size())) at = 0;
      SRC_DATA data{};
      data.data_in = src.data() + at;
      data.input_frames = 400;
      data.data_out = out;
      data.output_frames = AX_FRAME_SAMPLES;
      data.src_ratio = 1.0 / ratio(static_cast<int>(v));
      src_process(converters[v], &data);
      at += data.input_frames_used;
      for (long i = 0; i < data.output_frames_gen; ++i)
        for (int b = 0; b < 4; ++b) buses[b][i] += out[i] * kBusGains[b];
    }
  }

  std::vector<SRC_STATE*> converters;
  std::vector<long> used;
  float out[AX_FRAME_SAMPLES];
};
#endif

}  // namespace bench_audio
