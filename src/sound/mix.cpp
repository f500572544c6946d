// The least software mixer: it follows each main-processor voice's position
// at its rate, ends the voices that run out, and writes silence (the mixer's
// own resampling and buses come with the software mixer).
#include <cstring>

#include "sound/snd_internal.h"

namespace {

struct MixVoiceState {
  bool playing;
  std::int64_t position;  // 16.16 frames
  std::uint32_t rate;     // 16.16 frames per output sample
  std::int32_t frames;
  std::int32_t sustainstart;
  std::int32_t sustainend;
};

constexpr int kMaxMixVoices = 32;
MIXCONFIG gConfig;
MixVoiceState gVoices[kMaxMixVoices];

bool Valid(std::int32_t v) { return v >= 0 && v < kMaxMixVoices && v < gConfig.inputchannels; }

}  // namespace

std::int32_t MIX_init(const MIXCONFIG* config) {
  gConfig = *config;
  std::memset(gVoices, 0, sizeof gVoices);
  return 0;
}

void MIX_restore() { std::memset(gVoices, 0, sizeof gVoices); }

std::int32_t MIX_playinit(std::int32_t v, std::int32_t, std::int32_t, const void*, const void*, const void*,
                          std::int32_t, std::int32_t frames, std::int32_t sustainstart, std::int32_t sustainend, void*,
                          void*, std::int32_t, std::int32_t) {
  if (!Valid(v)) return SNDERR_INVALIDHANDLE;
  gVoices[v] = {false, 0, 0x10000, frames, sustainstart, sustainend};
  return 0;
}

void MIX_play(std::int32_t v) {
  if (Valid(v)) gVoices[v].playing = true;
}

void MIX_stop(std::int32_t v) {
  if (Valid(v)) gVoices[v].playing = false;
}

void MIXsetpitchfn(std::int32_t v, std::uint32_t rate) {
  if (Valid(v)) gVoices[v].rate = rate;
}

void MIX_settimemult(std::int32_t, std::int32_t) {}
void MIX_setlowpass(std::int32_t, float) {}
void MIX_sethighpass(std::int32_t, std::int32_t) {}
std::int32_t MIX_filteradd(std::int32_t, SNDFILTERDEF*, std::int32_t) { return 0; }
void SNDMIX_setdrygain(std::int32_t, std::int32_t, float) {}
void SNDMIX_setwetgain(std::int32_t, std::int32_t, float) {}

std::int32_t MIX_getframe(std::int32_t v) {
  if (!Valid(v) || !gVoices[v].playing) return -1;
  return static_cast<std::int32_t>(gVoices[v].position >> 16);
}

void MIXaudioslicefn(float** buffers, std::int32_t frames) {
  const int outputs = gConfig.outputchannels;
  for (int o = 0; o < outputs; ++o)
    if (buffers[o]) std::memset(buffers[o], 0, sizeof(float) * static_cast<std::size_t>(frames));
  for (int v = 0; v < kMaxMixVoices && v < gConfig.inputchannels; ++v) {
    MixVoiceState& s = gVoices[v];
    if (!s.playing) continue;
    s.position += static_cast<std::int64_t>(s.rate) * frames;
    const std::int64_t end = static_cast<std::int64_t>(s.frames) << 16;
    if (s.position < end) continue;
    if (s.sustainend >= 0 && s.sustainend > s.sustainstart) {
      const std::int64_t loopStart = static_cast<std::int64_t>(s.sustainstart) << 16;
      const std::int64_t loopLength = static_cast<std::int64_t>(s.sustainend - s.sustainstart) << 16;
      s.position = loopStart + (s.position - loopStart) % loopLength;
      continue;
    }
    s.playing = false;
    if (gConfig.chanovercallback) gConfig.chanovercallback(v);
  }
}
