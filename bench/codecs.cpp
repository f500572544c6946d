// The sound codecs beside what a user would pick instead, in one run:
// VORNE decoding beside libgsm on the same 8 kHz speech-like sound, and
// KZLayer3 decoding of the writer's records beside the reference MP3
// decoders (libmpg123, libavcodec's mp3float) on the standard frames the
// writer rebuilds from them, as multiples of real time per stereo stream
// ("x_realtime").
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sound/kzlayer3.h"
#include "sound/kzxa.h"
#include "sound/vorne.h"
#include "writers/kzlayer3_writer.h"
#include "writers/vorne_encoder.h"

#if defined(QUILLMOOR_HAVE_GSM) && __has_include(<gsm.h>)
#include <gsm.h>
#define CODECS_BENCH_GSM 1
#endif
#if defined(QUILLMOOR_HAVE_MPG123) && __has_include(<mpg123.h>)
#include <mpg123.h>
#define CODECS_BENCH_MPG123 1
#endif
#if defined(QUILLMOOR_HAVE_AVCODEC)
extern "C" {
#include <libavcodec/avcodec.h>
}
// Depends on the build's switch alone, with no header check. libavcodec is a C library whose
// headers lack C++ guards, hence the extern "C" around the include.
#define CODECS_BENCH_AVCODEC 1
#endif

namespace {

namespace W = quillmoor::writers;
constexpr int kSpeechRate = 8000;
constexpr double kPi = 3.14159265358979;

// Two seconds of a voiced sound: a moving pitch through two resonances,
// with pauses.
std::vector<std::int16_t> Speech() {
  std::vector<std::int16_t> out(2 * kSpeechRate);
  double phase = 0, a1 = 0, a2 = 0, b1 = 0, b2 = 0;
  // A two-pole resonator at f with bandwidth bw; y1 and y2 are its last two outputs and belong to
  // the caller, so each filter needs its own pair. For bw = 90 at 8 kHz, r is about 0.965. It must
  // stay below 1 or the sound would grow without end.
  auto res = [](double in, double f, double bw, double& y1, double& y2) {
    const double r = std::exp(-kPi * bw / kSpeechRate);
    const double y = in + 2 * r * std::cos(2 * kPi * f / kSpeechRate) * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    return y;
  };
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kSpeechRate;
    // The phase counts pitch periods. The pitch swings between 90 and 150 Hz twice a second, and
    // at 120 Hz each sample adds 0.015, so a pulse comes about every 67 samples. Taking off 1 and
    // not resetting to 0 keeps the remainder, and with it the pitch.
    phase += (120 + 30 * std::sin(2 * kPi * 2 * t)) / kSpeechRate;
    double x = 0;
    if (phase >= 1) {
      phase -= 1;
      x = 1;
    }
    // In each 0.7 s the sound is full for 0.5 s, then drops to 5%. At t = 0.6 the gate is 0.05. It
    // scales the filters' output, so they ring on through the pauses.
    const double gate = std::fmod(t, 0.7) < 0.5 ? 1.0 : 0.05;
    // The pulse passes the 700 Hz filter and then the 1500 Hz one. The clamp comes before the cast
    // because converting a double outside the int16 range is undefined.
    out[i] = static_cast<std::int16_t>(std::fmax(-32000.0, std::fmin(32000.0, 300.0 * gate * res(res(x, 700, 90, a1, a2), 1500, 150, b1, b2))));
  }
  return out;
}

void BM_VorneDecode(benchmark::State& state) {
  const auto speech = Speech();
  W::VorneEncodeOptions o;
  o.mode = static_cast<int>(state.range(0));
  // Encoded once, outside the timed loop, in the mode taken from the benchmark's argument. The
  // loop decodes the first segment alone.
  const W::VorneEncoded e = W::EncodeVorne(speech, o);
  std::vector<float> out(speech.size());
  for (auto _ : state) {
    // A new decoder for each pass starts every decode from the same state, so its construction is
    // part of the time. State comes first, then the data, then Decode.
    Snd::CMTBLKDecf d;
    Snd::MTFSTATE st{0, 0, 1};
    d.SetState(&st, 0);
    d.Feed(e.segments[0].data(), static_cast<std::int32_t>(e.segments[0].size()), static_cast<std::int32_t>(speech.size()));
    float* p = out.data();
    benchmark::DoNotOptimize(d.Decode(&p, static_cast<std::int32_t>(speech.size())));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(speech.size()));
  // Each pass decodes two seconds of sound, so 1000 passes in half a second report 4000. The 2.0
  // must follow the length set in Speech.
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2.0, benchmark::Counter::kIsRate);
  state.counters["bytes_per_s_of_sound"] = static_cast<double>(e.segments[0].size()) / 2.0;
}
BENCHMARK(BM_VorneDecode)->Arg(0)->Arg(1);

#ifdef CODECS_BENCH_GSM
void BM_GsmDecode(benchmark::State& state) {
  const auto speech = Speech();
  gsm g = gsm_create();
  // A GSM frame covers 160 samples, 20 ms at 8 kHz, so the 16000 samples make exactly 100 frames
  // with none left over.
  std::vector<gsm_frame> frames(speech.size() / 160);
  std::vector<gsm_signal> block(160);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    // gsm_encode takes a non-const pointer, so each frame's 160 samples, 320 bytes, are copied out
    // of the const source first.
    std::memcpy(block.data(), speech.data() + f * 160, 320);
    gsm_encode(g, block.data(), frames[f]);
  }
  gsm_destroy(g);
  std::vector<gsm_signal> out(speech.size());
  for (auto _ : state) {
    // The codec carries history from frame to frame, so each pass needs a new handle to decode the
    // first frame as the stream's beginning.
    gsm d = gsm_create();
    for (std::size_t f = 0; f < frames.size(); ++f) gsm_decode(d, frames[f], out.data() + f * 160);
    gsm_destroy(d);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames.size() * 160));
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GsmDecode);
#endif

// Four seconds of stereo music at 44.1 kHz, 128 kbit/s: the KZLayer3 records
// and the standard frames rebuilt from them.
const W::KzLayer3Encoded& MusicRecords() {
  // Built on first use and kept. The benchmarks fetch it before their loops, so encoding is never
  // timed.
  static const W::KzLayer3Encoded e = [] {
    const int rate = 44100, n = 4 * rate;
    std::vector<std::vector<std::int16_t>> s(2, std::vector<std::int16_t>(n));
    for (int i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / rate;
      const double env = 0.5 + 0.5 * std::sin(2 * kPi * 2 * t);
      // The peaks are at most 8000 on the left and 6500 on the right, well inside int16, so no
      // clamp is needed. The right channel's upper tone glides from 2640 Hz to about 2851 Hz over
      // the four seconds.
      s[0][static_cast<std::size_t>(i)] = static_cast<std::int16_t>(6000 * env * std::sin(2 * kPi * 220 * t) + 2000 * std::sin(2 * kPi * 1760 * t));
      s[1][static_cast<std::size_t>(i)] = static_cast<std::int16_t>(5000 * std::sin(2 * kPi * 330 * t) + 1500 * std::sin(2 * kPi * 2640 * t * (1 + 0.01 * t)));
    }
    W::KzLayer3Encoded out;
    std::string error;
    W::EncodeKzLayer3(s, rate, 128, &out, &error);
    return out;
  }();
  return e;
}

#if defined(CODECS_BENCH_MPG123) || defined(CODECS_BENCH_AVCODEC)
const std::vector<std::uint8_t>& MusicMp3() {
  static const std::vector<std::uint8_t> mp3 = [] {
    std::vector<std::uint8_t> out;
    std::string error;
    // Repacks the very records BM_KzLayer3Decode reads, so the reference decoders work on the same
    // coded music and not on a second encoding.
    W::RepackKzLayer3ToMp3(MusicRecords().records, &out, &error);
    return out;
  }();
  return mp3;
}
#endif
// Must match the 4 * rate samples made in MusicRecords, or every x_realtime of the music rows
// would be off by the same factor.
constexpr double kMusicSeconds = 4.0;

void BM_KzLayer3Decode(benchmark::State& state) {
  const auto& records = MusicRecords().records;
  // The hooks are set before the first decoder exists. They form a pair: memory from calloc, which
  // arrives zeroed, goes back through free.
  Snd::LUMETHSetNew([](std::int32_t size) { return std::calloc(1, static_cast<std::size_t>(size)); });
  Snd::LUMETHSetDelete([](void* p) { std::free(p); });
  // 1152 samples per channel is one MPEG-1 Layer III frame. The loop asks for that many at a time
  // until Decode returns 0 or less.
  std::vector<float> left(1152), right(1152);
  float* dst[2] = {left.data(), right.data()};
  for (auto _ : state) {
    Snd::CKZLayer3DecF decoder;
    decoder.Feed(records.data(), static_cast<std::int32_t>(records.size()), -1);
    while (decoder.Decode(dst, 1152) > 0) benchmark::DoNotOptimize(left[0]);
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kMusicSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KzLayer3Decode);

#ifdef CODECS_BENCH_MPG123
void BM_Mpg123Decode(benchmark::State& state) {
  const auto& mp3 = MusicMp3();
  mpg123_init();
  std::vector<unsigned char> buf(1 << 16);
  for (auto _ : state) {
    int err = 0;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    // Turns off gapless trimming, so the decoder does not cut samples from the start or end of the
    // stream.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_open_feed(h);
    std::size_t done = 0;
    // The first call hands over the whole stream, and the later ones pass no input and only drain
    // output. The new-format notice does not end the loop; needing more input, an error or the end
    // does.
    int r = mpg123_decode(h, mp3.data(), mp3.size(), buf.data(), buf.size(), &done);
    while (r != MPG123_NEED_MORE && r != MPG123_ERR && r != MPG123_DONE) r = mpg123_decode(h, nullptr, 0, buf.data(), buf.size(), &done);
    mpg123_delete(h);
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kMusicSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mpg123Decode);
#endif

#ifdef CODECS_BENCH_AVCODEC
void BM_AvcodecMp3Float(benchmark::State& state) {
  const auto& mp3 = MusicMp3();
  const AVCodec* codec = avcodec_find_decoder_by_name("mp3float");
  // A libavcodec build may leave this decoder out, in which case the row is skipped with a
  // message.
  if (!codec) {
    state.SkipWithError("no mp3float decoder");
    return;
  }
  // libavcodec may read past the end of its input, so the stream is followed by zeroed padding.
  // The count in left below leaves the padding out.
  std::vector<std::uint8_t> padded(mp3.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(padded.data(), mp3.data(), mp3.size());
  for (auto _ : state) {
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MP3);
    const std::uint8_t* in = padded.data();
    int left = static_cast<int>(mp3.size());
    while (left > 0 || pkt->size > 0) {
      // The parser cuts the byte stream into frames. It returns the bytes it used and sets the
      // packet's size to 0 while a frame is still incomplete.
      const int used = av_parser_parse2(parser, ctx, &pkt->data, &pkt->size, in, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      in += used;
      left -= used;
      if (pkt->size > 0 && avcodec_send_packet(ctx, pkt) == 0)
        while (avcodec_receive_frame(ctx, frame) == 0) benchmark::DoNotOptimize(frame->data[0]);
      if (left == 0 && pkt->size == 0) break;
      if (left == 0) {  // the parser's last frame
        // Empty input tells the parser that the stream has ended, so it gives out the frame it was
        // holding back.
        const int tail = av_parser_parse2(parser, ctx, &pkt->data, &pkt->size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        (void)tail;
        if (pkt->size > 0 && avcodec_send_packet(ctx, pkt) == 0)
          while (avcodec_receive_frame(ctx, frame) == 0) benchmark::DoNotOptimize(frame->data[0]);
        break;
      }
    }
    av_parser_close(parser);
    av_frame_free(&frame);
    // The packet only borrowed its bytes from the input or the parser, which is closed by now, so
    // the pointer is cleared before the packet is freed.
    pkt->data = nullptr;
    pkt->size = 0;
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kMusicSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AvcodecMp3Float);
#endif

}  // namespace

BENCHMARK_MAIN();
