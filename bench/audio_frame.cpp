// One 3 ms audio frame of 64 DSP-ADPCM voices at rates 0.5 to 2.0 into the
// four surround buses, against a plain linear resampling loop over the same
// decoded PCM and against libsamplerate's SRC_LINEAR with a float mix. The
// goal: the frame under 2% of a core (60 us). Counters give ns per output
// sample (96 a frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "console/ax.h"
#include "console/host.h"
#include "console/os.h"
#include "dsp_adpcm_encoder.h"

#if defined(QUILLMOOR_HAVE_SAMPLERATE)
#include <samplerate.h>
#endif

namespace {

constexpr int kVoices = 64;
constexpr std::size_t kSourceFrames = 14 * 2400;  // about a second at 32 kHz

double Ratio(int v) { return 0.5 + 1.5 * v / (kVoices - 1); }

std::vector<std::int16_t> Source(int v) {
  std::vector<std::int16_t> s(kSourceFrames);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * (200 + 13 * v) * static_cast<double>(i) / 32000.0));
  return s;
}

struct Material {
  std::vector<console::tools::AdpcmChannel> encoded;
  std::vector<std::vector<float>> decoded;
  Material() {
    for (int v = 0; v < kVoices; ++v) {
      encoded.push_back(console::tools::EncodeDspAdpcm(Source(v), 0));
      const auto pcm = console::tools::DecodeDspAdpcm(encoded.back(), static_cast<int>(kSourceFrames));
      decoded.emplace_back(pcm.begin(), pcm.end());
    }
  }
};

const Material& Get() {
  static Material* m = new Material;
  return *m;
}

void Counters(benchmark::State& state) {
  state.counters["ns_per_output_sample"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * AX_FRAME_SAMPLES,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AxFrame(benchmark::State& state) {
  const Material& m = Get();
  console::host::SetClockMode(console::host::ClockMode::Virtual);
  console::host::SetAudioSink("none");
  AXInit();
  AXSetMode(AX_MODE_SURROUND);
  std::vector<AXVPB*> voices;
  for (int v = 0; v < kVoices; ++v) {
    const auto& ch = m.encoded[static_cast<std::size_t>(v)];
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
    AXSetVoiceSrcRatio(voice, static_cast<float>(Ratio(v)));
    AXPBVE ve{20000, 0};
    AXSetVoiceVe(voice, &ve);
    AXPBMIX mix{};
    mix.vL = 8000, mix.vR = 9000, mix.vS = 3000, mix.vAuxCL = 4000;
    AXSetVoiceMix(voice, &mix);
    AXSetVoiceMixerCtrl(voice, AX_MIXER_CTRL_L | AX_MIXER_CTRL_R | AX_MIXER_CTRL_S | AX_MIXER_CTRL_CL | AX_MIXER_CTRL_SURROUND);
    AXSetVoiceState(voice, AX_PB_STATE_RUN);
    voices.push_back(voice);
  }
  for (auto _ : state) console::host::RunAudioFrame();
  Counters(state);
  for (AXVPB* v : voices) AXFreeVoice(v);
  AXQuit();
}
BENCHMARK(BM_AxFrame);

void BM_PlainLinear(benchmark::State& state) {
  const Material& m = Get();
  std::vector<double> position(kVoices, 0.0);
  float buses[4][AX_FRAME_SAMPLES];
  const float gains[4] = {0.24f, 0.27f, 0.09f, 0.12f};
  for (auto _ : state) {
    std::memset(buses, 0, sizeof buses);
    for (int v = 0; v < kVoices; ++v) {
      const std::vector<float>& src = m.decoded[static_cast<std::size_t>(v)];
      const double step = Ratio(v);
      double p = position[static_cast<std::size_t>(v)];
      for (std::uint32_t i = 0; i < AX_FRAME_SAMPLES; ++i) {
        const auto k = static_cast<std::size_t>(p);
        const float f = static_cast<float>(p - static_cast<double>(k));
        const float x = src[k] + (src[k + 1] - src[k]) * f;
        for (int b = 0; b < 4; ++b) buses[b][i] += x * gains[b];
        p += step;
        if (p >= static_cast<double>(src.size() - 2)) p = 0;
      }
      position[static_cast<std::size_t>(v)] = p;
    }
    benchmark::DoNotOptimize(buses);
  }
  Counters(state);
}
BENCHMARK(BM_PlainLinear);

#if defined(QUILLMOOR_HAVE_SAMPLERATE)
void BM_SrcLinear(benchmark::State& state) {
  const Material& m = Get();
  std::vector<SRC_STATE*> converters;
  std::vector<long> used(kVoices, 0);
  for (int v = 0; v < kVoices; ++v) {
    int error = 0;
    converters.push_back(src_new(SRC_LINEAR, 1, &error));
  }
  float out[AX_FRAME_SAMPLES];
  float buses[4][AX_FRAME_SAMPLES];
  const float gains[4] = {0.24f, 0.27f, 0.09f, 0.12f};
  for (auto _ : state) {
    std::memset(buses, 0, sizeof buses);
    for (int v = 0; v < kVoices; ++v) {
      const std::vector<float>& src = m.decoded[static_cast<std::size_t>(v)];
      long& at = used[static_cast<std::size_t>(v)];
      if (at + 400 >= static_cast<long>(src.size())) at = 0;
      SRC_DATA data{};
      data.data_in = src.data() + at;
      data.input_frames = 400;
      data.data_out = out;
      data.output_frames = AX_FRAME_SAMPLES;
      data.src_ratio = 1.0 / Ratio(v);
      src_process(converters[static_cast<std::size_t>(v)], &data);
      at += data.input_frames_used;
      for (long i = 0; i < data.output_frames_gen; ++i)
        for (int b = 0; b < 4; ++b) buses[b][i] += out[i] * gains[b];
    }
    benchmark::DoNotOptimize(buses);
  }
  Counters(state);
  for (SRC_STATE* c : converters) src_delete(c);
}
BENCHMARK(BM_SrcLinear);
#endif

}  // namespace

BENCHMARK_MAIN();
