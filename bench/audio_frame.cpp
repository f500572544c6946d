// One 3 ms audio frame of 64 DSP-ADPCM voices at rates 0.5 to 2.0 into the
// four surround buses, against a plain linear resampling loop over the same
// decoded PCM and against libsamplerate's SRC_LINEAR with a float mix. The
// goal: the frame under 2% of a core (60 us). Counters give ns per output
// sample (96 a frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench_audio_voices.h"
#include "console/ax.h"
#include "console/host.h"
#include "dsp_adpcm_encoder.h"

namespace {

constexpr int kVoices = 64;
constexpr std::size_t kSourceFrames = 14 * 2400;  // about a second at 32 kHz

double Ratio(int v) { return 0.5 + 1.5 * v / (kVoices - 1); }

struct Material {
  std::vector<console::tools::AdpcmChannel> encoded;
  std::vector<std::vector<float>> decoded;
  Material() {
    for (int v = 0; v < kVoices; ++v) {
      encoded.push_back(console::tools::EncodeDspAdpcm(bench_audio::Tone(v, kSourceFrames), 0));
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
  for (int v = 0; v < kVoices; ++v)
    voices.push_back(bench_audio::StartAdpcmVoice(m.encoded[static_cast<std::size_t>(v)], static_cast<float>(Ratio(v))));
  for (auto _ : state) console::host::RunAudioFrame();
  Counters(state);
  for (AXVPB* v : voices) AXFreeVoice(v);
  AXQuit();
}
BENCHMARK(BM_AxFrame);

void BM_PlainLinear(benchmark::State& state) {
  const Material& m = Get();
  std::vector<double> position(kVoices, 0.0);
  bench_audio::Buses buses;
  for (auto _ : state) {
    bench_audio::PlainLinearFrame(m.decoded, Ratio, position, buses);
    benchmark::DoNotOptimize(buses);
  }
  Counters(state);
}
BENCHMARK(BM_PlainLinear);

#if defined(QUILLMOOR_HAVE_SAMPLERATE)
void BM_SrcLinear(benchmark::State& state) {
  const Material& m = Get();
  bench_audio::SrcVoices src(kVoices, SRC_LINEAR);
  bench_audio::Buses buses;
  for (auto _ : state) {
    src.Frame(m.decoded, Ratio, buses);
    benchmark::DoNotOptimize(buses);
  }
  Counters(state);
}
BENCHMARK(BM_SrcLinear);
#endif

}  // namespace

BENCHMARK_MAIN();
