// One 3 ms frame of the sound library's 64 voices: 32 main-processor voices
// (PCM16 and KZXA at pitches 0.7 to 1.5, every one sending into one reverb
// bus) through the software mixer and 32 DSP-ADPCM voices through the audio
// stand-in, beside a plain resampling loop (linear interpolation and one gain
// per voice into float buffers) over the same samples and beside
// libsamplerate's SRC_LINEAR and SINC_FASTEST with a float mix. The goal: the
// frame under 2% of one core (60 us). Then the time stretch at 0.8 and 1.25
// beside SoundTouch on the same input, per output sample (goal: within 2x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench_audio_voices.h"
#include "console/ax.h"
#include "console/host.h"
#include "dsp_adpcm_encoder.h"
#include "sound/filter.h"
#include "sound/mixer.h"
#include "sound/snd_internal.h"
#include "writers/fx_writer.h"
#include "writers/kzxa_encoder.h"
#include "writers/time_stretch_writer.h"

#if defined(QUILLMOOR_HAVE_SOUNDTOUCH)
#include <soundtouch/SoundTouch.h>
#endif

namespace {

constexpr int kMainVoices = 32;
constexpr int kDspVoices = 32;
constexpr std::size_t kFrames = 32000;  // a second at 32 kHz

double Pitch(int v) { return 0.7 + 0.8 * v / (kMainVoices - 1); }

std::vector<std::int16_t> Source(int v) { return bench_audio::Tone(v, kFrames); }

struct Material {
  std::vector<std::vector<std::uint8_t>> pcm, kzxa;
  std::vector<std::vector<float>> decoded;
  std::vector<console::tools::AdpcmChannel> adpcm;
  std::vector<std::uint8_t> reverb;
  Material() {
    for (int v = 0; v < kMainVoices; ++v) {
      const std::vector<std::int16_t> s = Source(v);
      std::vector<std::uint8_t> be;
      for (std::int16_t x : s) be.insert(be.end(), {static_cast<std::uint8_t>(static_cast<std::uint16_t>(x) >> 8), static_cast<std::uint8_t>(x)});
      pcm.push_back(be);
      kzxa.push_back(quillmoor::writers::EncodeKzxa(s));
      decoded.emplace_back(s.begin(), s.end());
    }
    for (int v = 0; v < kDspVoices; ++v) adpcm.push_back(console::tools::EncodeDspAdpcm(Source(v + kMainVoices), 0));
    quillmoor::writers::FxFileDesc fx;
    std::string error;
    quillmoor::writers::ParseFxDescription(
        "structure 1\n source\n lowpassrc 5000 230\n echo 150 23\n echo 140 31\n echo 130 47\n echo 120 61\n"
        " amplifier 200 head 1\n connect 0 1\n connect 1 2\n connect 2 3\n connect 3 4\n connect 4 5\n connect 5 6\n",
        &fx, &error);
    reverb = quillmoor::writers::WriteFxFile(fx);
  }
};

const Material& Get() {
  static Material* m = new Material;
  return *m;
}

void PerSample(benchmark::State& state, double samplesPerIteration) {
  state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * samplesPerIteration,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The software mixer with its 32 voices and reverb bus, on its own heap.
struct Mixer {
  std::vector<std::uint8_t> heap = std::vector<std::uint8_t>(4 << 20);
  std::vector<std::int32_t> out[4];
  void* outputs[6] = {};
  explicit Mixer(bool reverb = true) {
    const Material& m = Get();
    SNDI_mutexalloc();
    SNDMEMI_init(heap.data(), static_cast<std::int32_t>(heap.size()));
    const MIXCONFIG config{32000, nullptr, kMainVoices, 4, 0};
    MIX_create(&config);
    if (reverb) MIX_initreverb(32000, 0, m.reverb.data(), static_cast<std::int32_t>(m.reverb.size()));
    for (int v = 0; v < kMainVoices; ++v) {
      const bool kzxa = v % 2 == 1;
      const std::uint8_t* data = kzxa ? m.kzxa[static_cast<std::size_t>(v)].data() : m.pcm[static_cast<std::size_t>(v)].data();
      const auto bytes = static_cast<std::int32_t>(kzxa ? m.kzxa[static_cast<std::size_t>(v)].size()
                                                        : m.pcm[static_cast<std::size_t>(v)].size());
      MIX_playinit(v, kzxa ? 10 : 7, 1, data, data, nullptr, 0, 1, static_cast<std::int32_t>(kFrames), 0,
                   static_cast<std::int32_t>(kFrames) - 1, 2, 0, bytes, bytes);
      MIX_setpitch(v, static_cast<std::int32_t>(Pitch(v) * 65536.0));
      for (int c = 0; c < 4; ++c) SNDMIX_setdrygain(v, c, bench_audio::kBusGains[c]);
      SNDMIX_setwetgain(v, 0, 0.2f);
      MIX_play(v);
    }
    for (int c = 0; c < 4; ++c) {
      out[c].assign(kMixBlockFrames, 0);
      outputs[c] = out[c].data();
    }
  }
  ~Mixer() {
    MIX_destroy();
    SNDMEMI_restore();
  }
  void Frame() { MIX_audioslice(outputs, kMixBlockFrames); }
};

// The audio stand-in with 32 DSP-ADPCM voices at rates 0.5 to 2.0.
struct Dsp {
  std::vector<AXVPB*> voices;
  Dsp() {
    const Material& m = Get();
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    console::host::SetAudioSink("none");
    AXInit();
    AXSetMode(AX_MODE_SURROUND);
    for (int v = 0; v < kDspVoices; ++v)
      voices.push_back(bench_audio::StartAdpcmVoice(m.adpcm[static_cast<std::size_t>(v)],
                                                    static_cast<float>(0.5 + 1.5 * v / (kDspVoices - 1))));
  }
  ~Dsp() {
    for (AXVPB* v : voices) AXFreeVoice(v);
    AXQuit();
  }
};

void BM_WholeFrame(benchmark::State& state) {
  Mixer mixer;
  Dsp dsp;
  for (auto _ : state) {
    mixer.Frame();
    console::host::RunAudioFrame();
  }
  PerSample(state, AX_FRAME_SAMPLES);
}
BENCHMARK(BM_WholeFrame);

void BM_SoftwareMixer32(benchmark::State& state) {
  Mixer mixer;
  for (auto _ : state) mixer.Frame();
  PerSample(state, AX_FRAME_SAMPLES);
}
BENCHMARK(BM_SoftwareMixer32);

// The same voices without the reverb bus: the bus's share of the frame.
void BM_SoftwareMixer32NoBus(benchmark::State& state) {
  Mixer mixer(false);
  for (auto _ : state) mixer.Frame();
  PerSample(state, AX_FRAME_SAMPLES);
}
BENCHMARK(BM_SoftwareMixer32NoBus);

void BM_AxDsp32(benchmark::State& state) {
  Dsp dsp;
  for (auto _ : state) console::host::RunAudioFrame();
  PerSample(state, AX_FRAME_SAMPLES);
}
BENCHMARK(BM_AxDsp32);

// The counterparts mix the 32 main-processor voices' decoded samples.
void BM_PlainLinear32(benchmark::State& state) {
  const Material& m = Get();
  std::vector<double> position(kMainVoices, 0.0);
  bench_audio::Buses buses;
  for (auto _ : state) {
    bench_audio::PlainLinearFrame(m.decoded, Pitch, position, buses);
    benchmark::DoNotOptimize(buses);
  }
  PerSample(state, AX_FRAME_SAMPLES);
}
BENCHMARK(BM_PlainLinear32);

#if defined(QUILLMOOR_HAVE_SAMPLERATE)
void SrcMix(benchmark::State& state, int converter) {
  const Material& m = Get();
  bench_audio::SrcVoices src(kMainVoices, converter);
  bench_audio::Buses buses;
  for (auto _ : state) {
    src.Frame(m.decoded, Pitch, buses);
    benchmark::DoNotOptimize(buses);
  }
  PerSample(state, AX_FRAME_SAMPLES);
}
void BM_SrcLinear32(benchmark::State& state) { SrcMix(state, SRC_LINEAR); }
void BM_SrcSincFastest32(benchmark::State& state) { SrcMix(state, SRC_SINC_FASTEST); }
BENCHMARK(BM_SrcLinear32);
BENCHMARK(BM_SrcSincFastest32);
#endif

// The time stretch over a tone with its side data (W 200), at 0.8 or 1.25.
struct StretchInput {
  std::vector<std::int16_t> tone = Source(3);
  std::vector<float> samples = std::vector<float>(tone.begin(), tone.end());
  std::vector<std::uint8_t> side = quillmoor::writers::WriteTimeStretchData(tone, 200);
};

const StretchInput& Stretch() {
  static StretchInput* s = new StretchInput;
  return *s;
}

struct LoopFeed {
  SFILTERNODE sfn{};
  const std::vector<float>* data = nullptr;
  std::size_t pos = 0;
  static std::int32_t Fn(SFILTERNODE* n, std::int32_t frames, float*, float* pdst, std::int32_t) {
    auto* f = reinterpret_cast<LoopFeed*>(n);
    for (std::int32_t i = 0; i < frames; ++i) {
      pdst[i] = (*f->data)[f->pos];
      f->pos = (f->pos + 1) % f->data->size();
    }
    return frames;
  }
};

void BM_TimeStretch(benchmark::State& state) {
  const StretchInput& in = Stretch();
  std::vector<std::uint8_t> heap(1 << 20);
  SNDI_mutexalloc();
  SNDMEMI_init(heap.data(), static_cast<std::int32_t>(heap.size()));
  LoopFeed feed;
  feed.sfn.filterfn = LoopFeed::Fn;
  feed.data = &in.samples;
  std::vector<std::uint8_t> memory(sizeof(TIMESTRETCHSTATE));
  auto* ts = reinterpret_cast<TIMESTRETCHSTATE*>(memory.data());
  std::vector<float> a(431), b(431);
  for (auto _ : state) {
    if (ts->framesleft == 0) {  // a fresh pass over the tone
      state.PauseTiming();
      SFILTER_timestretchrestore(&ts->sfn);
      std::memset(memory.data(), 0, memory.size());
      SFILTER_timestretchinit(&ts->sfn, in.side.data(), static_cast<std::int32_t>(in.side.size()), -1);
      SFILTER_timestretchsetratio(&ts->sfn, static_cast<std::int32_t>(state.range(0)));
      ts->sfn.pfnnext = &feed.sfn;
      feed.pos = 0;
      state.ResumeTiming();
    }
    ts->sfn.filterfn(&ts->sfn, 96, a.data() + 2, b.data() + 2, 0);
    benchmark::DoNotOptimize(b.data());
  }
  SFILTER_timestretchrestore(&ts->sfn);
  SNDMEMI_restore();
  PerSample(state, 96);
}
BENCHMARK(BM_TimeStretch)->Arg(3277)->Arg(5120);

#if defined(QUILLMOOR_HAVE_SOUNDTOUCH)
void BM_SoundTouch(benchmark::State& state) {
  const StretchInput& in = Stretch();
  soundtouch::SoundTouch st;
  st.setSampleRate(32000);
  st.setChannels(1);
  // Tempo is input speed: an output 0.8 times as long plays 1.25 times as fast.
  st.setTempo(4096.0 / static_cast<double>(state.range(0)));
  std::vector<soundtouch::SAMPLETYPE> out(4096);
  std::size_t at = 0;
  for (auto _ : state) {
    // Feed what makes about 96 samples of output, take what is ready.
    const auto feed = static_cast<std::size_t>(96.0 * 4096.0 / static_cast<double>(state.range(0)) + 0.5);
    if (at + feed >= in.samples.size()) at = 0;
    st.putSamples(in.samples.data() + at, static_cast<unsigned>(feed));
    at += feed;
    while (st.receiveSamples(out.data(), static_cast<unsigned>(out.size())) > 0) {
    }
    benchmark::DoNotOptimize(out.data());
  }
  PerSample(state, 96);
}
BENCHMARK(BM_SoundTouch)->Arg(3277)->Arg(5120);
#endif

}  // namespace

BENCHMARK_MAIN();
