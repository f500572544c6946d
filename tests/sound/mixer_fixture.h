#pragma once
// The software mixer on its own: a library heap, the library lock, and a
// mixer of 8 voices on 2 (or 4) outputs at 32000 Hz; test units that feed
// known samples into chains and graphs.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sound/filter.h"
#include "sound/kzxa.h"
#include "sound/mixer.h"
#include "sound/snd_internal.h"

namespace mixer_test {

// An upstream unit handing out `data` in order (zeros past its end), or a
// fixed answer, counting its pulls.
struct Feed {
  SFILTERNODE sfn{};
  std::vector<float> data;
  std::size_t pos = 0;
  int pulls = 0;
  static constexpr std::int32_t kAsked = INT32_MIN;
  std::int32_t answer = kAsked;  // what a pull answers: the frames asked for, or this (nothing written when <= 0)
  std::int32_t lastAsked = 0;

  static std::int32_t Fn(SFILTERNODE* n, std::int32_t frames, float*, float* pdst, std::int32_t) {
    Feed* f = reinterpret_cast<Feed*>(n);
    ++f->pulls;
    f->lastAsked = frames;
    if (f->answer != kAsked && f->answer <= 0) return f->answer;
    for (std::int32_t i = 0; i < frames; ++i) pdst[i] = f->pos < f->data.size() ? f->data[f->pos++] : (++f->pos, 0.0f);
    return f->answer != kAsked ? f->answer : frames;
  }
  Feed() { sfn.filterfn = Fn; }
  explicit Feed(std::vector<float> d) : data(std::move(d)) { sfn.filterfn = Fn; }
};

// A unit that answers nothing this time.
inline std::int32_t Nothing(SFILTERNODE*, std::int32_t, float*, float*, std::int32_t) { return 0; }

inline std::vector<float> Ramp(std::size_t n, float start = 1.0f) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = start + static_cast<float>(i);
  return v;
}

inline std::vector<float> Sine(double hz, std::size_t n, double amp = 10000.0, double rate = 32000.0) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(amp * std::sin(2 * 3.14159265358979 * hz * i / rate));
  return v;
}

// Pulls `frames` through `unit` into a buffer with spare room.
inline std::vector<float> Pull(SFILTERNODE* unit, std::int32_t frames, std::int32_t* result = nullptr) {
  std::vector<float> a(1024 + 8, 0.0f), b(1024 + 8, 0.0f);
  const std::int32_t r = unit->filterfn(unit, frames, a.data() + 4, b.data() + 4, 0);
  if (result) *result = r;
  return std::vector<float>(b.begin() + 4, b.begin() + 4 + frames);
}

class HeapFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SNDI_mutexalloc();
    // Memory handed out again is not cleared by the heap: start dirty, so
    // nothing here relies on fresh zeros.
    heap_.assign(1 << 20, 0xA5);
    SNDMEMI_init(heap_.data(), static_cast<std::int32_t>(heap_.size()));
  }
  void TearDown() override { SNDMEMI_restore(); }
  std::vector<std::uint8_t> heap_;
};

class MixerFixture : public HeapFixture {
 protected:
  static inline std::vector<std::int32_t> ended;
  static void Over(std::int32_t v) { ended.push_back(v); }

  void Create(int outputs = 2, int voices = 8) {
    ended.clear();
    const MIXCONFIG config{32000, Over, static_cast<std::uint8_t>(voices), static_cast<std::uint8_t>(outputs), 0};
    ASSERT_EQ(MIX_create(&config), 0);
    outputs_ = outputs;
    for (auto& o : out_) o.assign(kMixBlockFrames, 0);
  }
  void TearDown() override {
    MIX_destroy();
    HeapFixture::TearDown();
  }
  // One mixer frame of 96 frames; the outputs land in out_.
  void Slice() {
    void* p[6] = {};
    for (int c = 0; c < outputs_; ++c) p[c] = out_[c].data();
    MIX_audioslice(p, kMixBlockFrames);
  }
  // A playing voice whose chain head is a caller-defined unit handing out
  // `feed` (it ignores the PCM16 unpacker behind it); gains set before play.
  struct FeedUnit {
    SFILTERNODE sfn;
    Feed* feed;
  };
  static inline Feed* feeds[16];
  static void FeedInit(SFILTERNODE* s, std::int32_t id, std::int32_t) { reinterpret_cast<FeedUnit*>(s)->feed = feeds[id]; }
  static std::int32_t FeedFn(SFILTERNODE* s, std::int32_t frames, float* psrc, float* pdst, std::int32_t r) {
    Feed* f = reinterpret_cast<FeedUnit*>(s)->feed;
    return Feed::Fn(&f->sfn, frames, psrc, pdst, r);
  }
  void PlayFeed(std::int32_t voice, Feed* feed, float left = 1.0f, float right = 1.0f, float wet = 0.0f) {
    static const std::uint8_t silence[4] = {};
    ASSERT_EQ(MIX_playinit(voice, 7, 1, silence, silence, nullptr, 0, 1, 2, -1, -1, 2, 0, 4, 4), 0);
    feeds[voice] = feed;
    SNDFILTERDEF def{voice, static_cast<std::int32_t>(sizeof(FeedUnit)), 0, FeedInit, FeedFn, nullptr};
    ASSERT_EQ(MIX_filteradd(voice, 0, &def), 0);
    SNDMIX_setdrygain(voice, 0, left);
    SNDMIX_setdrygain(voice, 1, right);
    SNDMIX_setwetgain(voice, 0, wet);
    MIX_play(voice);
  }
  int outputs_ = 2;
  std::vector<std::int32_t> out_[6];
};

// Decoders allocate through the library's hooks: on the C heap for a test.
class DecoderHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    oldNew_ = Snd::LUMETHNew;
    oldDelete_ = Snd::LUMETHDelete;
    Snd::LUMETHSetNew([](std::int32_t size) { return std::calloc(1, static_cast<std::size_t>(size)); });
    Snd::LUMETHSetDelete([](void* p) { std::free(p); });
  }
  void TearDown() override {
    Snd::LUMETHSetNew(oldNew_);
    Snd::LUMETHSetDelete(oldDelete_);
  }
  Snd::LUMETHNEWFN oldNew_;
  Snd::LUMETHDELETEFN oldDelete_;
};

}  // namespace mixer_test
