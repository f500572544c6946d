// The file and device sinks of the mixer.
#include "sink.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "console/ax.h"

#if defined(CONSOLE_HAVE_WINDOW)
#include <SDL.h>
#endif

namespace console::ax {

namespace {

// Implements the outputs that mixed four-channel blocks can go to. OpenSink turns a setting into a
// WAV writer or a ring-backed sink, and returns null when there is to be no output. The WAV writer
// appends to its file and fixes the header when destroyed, while the ring sinks fold each frame to
// stereo for a consumer that pulls at its own pace. Injected underruns are one count shared by the
// rings, used up by whichever pull comes next.
std::atomic<u32> gUnderrun{0};

s16 Saturate(s32 v) { return static_cast<s16>(std::clamp(v, -32768, 32767)); }

// Writes the low byte first whatever the host's order, and drops anything above 16 bits: 0x1234
// becomes 34 12.
void PutLE16(std::vector<u8>& out, u32 v) {
  out.push_back(static_cast<u8>(v));
  out.push_back(static_cast<u8>(v >> 8));
}
void PutLE32(std::vector<u8>& out, u32 v) {
  PutLE16(out, v & 0xFFFF);
  PutLE16(out, v >> 16);
}

// A canonical 44-byte header PCM WAV at 32000 Hz; sizes are written at close.
class WavSink : public Sink {
 public:
  // Takes ownership of the open file. Writing a header right away reserves its space, so sample
  // data starts behind it.
  WavSink(std::FILE* file, u32 channels) : file_(file), channels_(channels) { WriteHeader(); }
  ~WavSink() override {
    // The data size is known only now, so the same header is written again over the first one.
    WriteHeader();
    std::fclose(file_);
  }
  void Write(const s16* samples, u32 frames) override {
    std::vector<u8> bytes;
    bytes.reserve(frames * channels_ * 2);
    for (u32 i = 0; i < frames; ++i) {
      s16 two[2];
      const s16* frame = samples + i * 4;
      // A two-channel file gets the folded pair; a four-channel file keeps the samples as mixed.
      if (channels_ == 2) {
        FoldToStereo(frame, two);
        frame = two;
      }
      for (u32 c = 0; c < channels_; ++c) PutLE16(bytes, static_cast<u16>(frame[c]));
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    dataBytes_ += static_cast<u32>(bytes.size());
  }

 private:
  void WriteHeader() {
    std::vector<u8> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after its own field: the 44-byte header less 8, plus the
    // data.
    PutLE32(h, 36 + dataBytes_);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE32(h, 16);
    PutLE16(h, 1);
    PutLE16(h, channels_);
    PutLE32(h, AX_SAMPLE_RATE);
    // Bytes per second: the sample rate times the channels times two bytes a sample.
    PutLE32(h, AX_SAMPLE_RATE * channels_ * 2);
    PutLE16(h, channels_ * 2);
    PutLE16(h, 16);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    PutLE32(h, dataBytes_);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), file_);
    // Back to the end, so that later writes append instead of overwriting the first samples.
    std::fseek(file_, 0, SEEK_END);
  }
  std::FILE* file_;
  u32 channels_;
  u32 dataBytes_ = 0;
};

// Stereo frames in a ring that a device thread drains while the frame alarm
// fills it, with no lock between the two: an empty ring, or an injected
// underrun, plays silence and takes nothing from the ring.
class Ring {
 public:
  void Push(const s16* samples, u32 frames) {
    for (u32 i = 0; i < frames; ++i) {
      // Each side loads its own counter relaxed, being the only one to store it, and the other
      // side's with acquire. This holds for one pushing and one pulling thread at a time.
      const u32 w = write_.load(std::memory_order_relaxed);
      // Both counters only move forward, so their difference is the number of frames waiting. When
      // the ring is full, the rest of this block is dropped and the older audio stays.
      if (w - read_.load(std::memory_order_acquire) >= kRing) return;  // full: the frame is dropped
      FoldToStereo(samples + i * 4, &ring_[(w % kRing) * 2]);
      // Published after the samples are in place, so a pull that sees the new count also sees the
      // data.
      write_.store(w + 1, std::memory_order_release);
    }
  }
  // Frames taken from the ring.
  u32 Pull(s16* out, u32 frames) {
    const u32 quiet = gUnderrun.load();
    // An injected underrun is counted in mixer frames, so the request is rounded up to those:
    // asking for one and a half uses up two. The whole pull is silent even if fewer were left.
    const u32 skip = std::min(quiet, (frames + AX_FRAME_SAMPLES - 1) / AX_FRAME_SAMPLES);
    if (skip) {
      gUnderrun.fetch_sub(skip);
      std::memset(out, 0, sizeof(s16) * 2 * frames);
      return 0;
    }
    u32 taken = 0;
    for (u32 i = 0; i < frames; ++i) {
      const u32 r = read_.load(std::memory_order_relaxed);
      if (r == write_.load(std::memory_order_acquire)) {
        out[i * 2] = out[i * 2 + 1] = 0;
        continue;
      }
      out[i * 2] = ring_[(r % kRing) * 2];
      out[i * 2 + 1] = ring_[(r % kRing) * 2 + 1];
      // Released after both samples have been copied out; earlier, a push could overwrite the slot
      // while it is being read.
      read_.store(r + 1, std::memory_order_release);
      ++taken;
    }
    return taken;
  }

 private:
  static constexpr u32 kRing = AX_FRAME_SAMPLES * 64;
  s16 ring_[kRing * 2] = {};
  std::atomic<u32> write_{0};
  std::atomic<u32> read_{0};
};

// "ring": the device is the host's own thread, which pulls through
// console::host::PullAudio. The open ring is registered under a guard that a
// pull holds, so the sink cannot close under a pull in progress.
std::mutex gPullGuard;
Ring* gPullRing = nullptr;

class RingSink : public Sink {
 public:
  RingSink() {
    std::lock_guard lock(gPullGuard);
    // The member ring is already constructed when this body runs, so a pull cannot reach an
    // unfinished one.
    gPullRing = &ring_;
  }
  ~RingSink() override {
    std::lock_guard lock(gPullGuard);
    // A newer sink may have registered its ring meanwhile, and that one must stay. The ring itself
    // is destroyed after this body, once no pull can find it.
    if (gPullRing == &ring_) gPullRing = nullptr;
  }
  void Write(const s16* samples, u32 frames) override { ring_.Push(samples, frames); }

 private:
  Ring ring_;
};

#if defined(CONSOLE_HAVE_WINDOW)
// The ring drained by the SDL audio device's callback.
class SdlSink : public Sink {
 public:
  static std::unique_ptr<Sink> Open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      std::fprintf(stderr, "console: no audio device (%s)\n", SDL_GetError());
      return nullptr;
    }
    auto sink = std::unique_ptr<SdlSink>(new SdlSink);
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(AX_SAMPLE_RATE);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = AX_FRAME_SAMPLES * 4;
    want.callback = &SdlSink::Pull;
    // The address stays valid after the return, since the unique_ptr passes on ownership without
    // moving the object.
    want.userdata = sink.get();
    sink->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (sink->device_ == 0) {
      std::fprintf(stderr, "console: cannot open the audio device (%s)\n", SDL_GetError());
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return nullptr;
    }
    // SDL opens devices paused; the callback starts pulling from here.
    SDL_PauseAudioDevice(sink->device_, 0);
    return sink;
  }
  ~SdlSink() override {
    // The device is closed before the ring member is destroyed, because its callback reads from
    // that ring.
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  void Write(const s16* samples, u32 frames) override { ring_.Push(samples, frames); }

 private:
  static void Pull(void* user, Uint8* stream, int len) {
    // SDL gives the length in bytes, and a stereo frame of 16-bit samples takes four.
    static_cast<SdlSink*>(user)->ring_.Pull(reinterpret_cast<s16*>(stream), static_cast<u32>(len) / 4);
  }
  SDL_AudioDeviceID device_ = 0;
  Ring ring_;
};
#endif

}  // namespace

// Adds each rear channel to its front side at about 0.707, then rounds half away from zero and
// saturates. Left 1000 with left rear 1000 gives 1707; two full-scale channels reach about 55937
// and are cut to 32767.
void FoldToStereo(const s16* four, s16* two) {
  constexpr float kRear = 0.70710677f;
  const float l = static_cast<float>(four[0]) + kRear * static_cast<float>(four[2]);
  const float r = static_cast<float>(four[1]) + kRear * static_cast<float>(four[3]);
  two[0] = Saturate(static_cast<s32>(l >= 0 ? l + 0.5f : l - 0.5f));
  two[1] = Saturate(static_cast<s32>(r >= 0 ? r + 0.5f : r - 0.5f));
}

// Checks the form only and opens nothing. The size tests demand at least one character of path
// after the prefix.
bool ValidSinkSetting(const std::string& setting) {
  return setting == "none" || setting == "sdl" || setting == "ring" || (setting.rfind("wav:", 0) == 0 && setting.size() > 4) ||
         (setting.rfind("wav4:", 0) == 0 && setting.size() > 5);
}

std::unique_ptr<Sink> OpenSink(const std::string& setting) {
  if (setting == "none") return nullptr;
  if (setting == "ring") return std::make_unique<RingSink>();
  if (setting == "sdl") {
#if defined(CONSOLE_HAVE_WINDOW)
    return SdlSink::Open();
#else
    std::fprintf(stderr, "console: this build has no SDL2 audio; sound goes nowhere\n");
    return nullptr;
#endif
  }
  // The two prefixes cannot be confused, as they differ in their fourth character. The flag then
  // sets both the prefix length to strip and the channel count.
  const bool four = setting.rfind("wav4:", 0) == 0;
  if (four || setting.rfind("wav:", 0) == 0) {
    const std::string path = setting.substr(four ? 5 : 4);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
      std::fprintf(stderr, "console: cannot write the audio file %s\n", path.c_str());
      return nullptr;
    }
    return std::make_unique<WavSink>(file, four ? 4u : 2u);
  }
  std::fprintf(stderr, "console: unknown audio sink \"%s\" (sdl, ring, wav:PATH, wav4:PATH or none)\n", setting.c_str());
  return nullptr;
}

// Requests add up until pulls have used them.
void InjectUnderrun(u32 frames) { gUnderrun.fetch_add(frames); }

u32 PullRing(s16* stereo, u32 frames) {
  // Held through the whole pull, so the ring sink's destructor waits until the copy is finished.
  std::lock_guard lock(gPullGuard);
  if (!gPullRing) {
    std::memset(stereo, 0, sizeof(s16) * 2 * frames);
    return 0;
  }
  return gPullRing->Pull(stereo, frames);
}

}  // namespace console::ax
