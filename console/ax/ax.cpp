// AI and AX: 64 DSP voices mixed in software once per audio frame.
#include "console/ax.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "console/host.h"
#include "sink.h"

namespace {

// Mixes the acquired, running voices into blocks of samples from a periodic alarm handler.
// RunFrame hands each such voice to MixVoice, which pulls rate-converted samples from NextOutput,
// which decodes source samples through FetchSample; the main buses and the aux A return are then
// rounded into one four-channel block for the sink and for a ring of recent frames. The voice
// setters work with interrupts disabled, because the alarm handler reads and advances the same
// voices. AXInit must run before a voice can be acquired, and AXQuit cancels the alarm before it
// gives up the sink.
constexpr u32 kRecentFrames = 32;
constexpr u32 kBuses = 4;  // L, R, SL, SR

struct Ax {
  bool inited = false;
  u32 mode = AX_MODE_STEREO;
  AXVPB voices[AX_MAX_VOICES];
  AXAuxCallback auxA = nullptr;
  void* auxAContext = nullptr;
  u16 auxAReturn = 0;
  OSAlarm frame;
  // Atomic because AudioFrameCount reads it without disabling interrupts.
  std::atomic<u64> frames{0};
  std::unique_ptr<console::ax::Sink> sink;
  // Ring of finished blocks: frame n lies in slot n % kRecentFrames, so frame 33 overwrites frame
  // 1.
  s16 recent[kRecentFrames][AX_FRAME_SAMPLES * kBuses] = {};
  // While set, AXAcquireVoice returns null even if voices are free.
  std::atomic<bool> busy{false};
  // Held while the sink is written, replaced or moved out, so that a block being written cannot
  // lose its sink halfway.
  std::mutex sinkGuard;
  std::string sinkSpec;  // chosen by the host; empty for the options and environment
};

Ax& A() {
  static Ax* ax = new Ax;  // the interrupt thread may still read it at exit
  return *ax;
}

// Interrupt lock for the duration of a scope.
struct Disabled {
  Disabled() : level(OSDisableInterrupts()) {}
  ~Disabled() { OSRestoreInterrupts(level); }
  // The state before this scope; restoring it, rather than enabling outright, lets these scopes
  // nest.
  BOOL level;
};

void ResetVoice(AXVPB* v, u32 index) {
  *v = AXVPB{};
  // The clear above wipes the index too. Callers pass voice->index itself, which works because the
  // parameter is a copy taken before the clear.
  v->index = index;
}

// One source sample; false past the end of a voice without a loop (or when
// the address leaves the arenas).
bool FetchSample(AXVPB* v, s32* out) {
  if (v->ended) return false;
  AXPBADDR& a = v->addr;
  const u32 at = a.currentAddress;
  if (a.format == AX_PB_FORMAT_ADPCM) {
    // ADPCM addresses count nibbles, 16 to an 8-byte frame, so address 0x25 is nibble 5 of frame
    // 2, whose bytes start at 16. The translated pointer is kept until the frame number changes.
    if (v->frameIndex != (at >> 4)) {
      v->frameIndex = at >> 4;
      v->frameBytes = static_cast<const u8*>(OSPhysicalToCached((at >> 4) * 8));
    }
    const u8* frame = v->frameBytes;
    // Nibbles 0 and 1 of a frame are its header byte, so an address pointing there holds no sample
    // and ends the voice.
    if (!frame || (at & 15) < 2) {
      v->ended = true;
      return false;
    }
    const u8 byte = frame[(at & 15) >> 1];
    // Even addresses take the high half of the byte, odd ones the low half; the next line
    // sign-extends, so 0xF becomes -1.
    s32 nibble = (at & 1) ? (byte & 15) : (byte >> 4);
    if (nibble >= 8) nibble -= 16;
    // The low four bits are the scale's shift and the next three choose one of eight coefficient
    // pairs. With 0x12, nibble 3 and zero coefficients, the sum is 3 * 4 * 2048 + 1024 = 25600,
    // and shifting right by 11 gives 12.
    const u32 ps = v->adpcm.pred_scale;
    const u32 index = (ps >> 4) & 7;
    const s32 c1 = static_cast<s16>(v->adpcm.a[index][0]);
    const s32 c2 = static_cast<s16>(v->adpcm.a[index][1]);
    const s32 yn1 = static_cast<s16>(v->adpcm.yn1);
    const s32 yn2 = static_cast<s16>(v->adpcm.yn2);
    // 64-bit: the largest scale and coefficients overflow 32 bits.
    const s64 sum = (static_cast<s64>(nibble) * (s64{1} << (ps & 15))) * 2048 + static_cast<s64>(c1) * yn1 +
                    static_cast<s64>(c2) * yn2 + 1024;
    const s32 value = static_cast<s32>(std::clamp<s64>(sum >> 11, -32768, 32767));
    // The history shifts before the new sample enters it. Both values are kept unsigned and go
    // back through s16 when read, which restores the sign.
    v->adpcm.yn2 = static_cast<u16>(yn1);
    v->adpcm.yn1 = static_cast<u16>(value);
    *out = value;
  } else if (a.format == AX_PB_FORMAT_PCM16) {
    // PCM16 addresses count 16-bit words, so the byte address is twice as large. The samples are
    // big-endian and are put together byte by byte, whatever the host's order.
    const auto* p = static_cast<const u8*>(OSPhysicalToCached(at * 2));
    if (!p) {
      v->ended = true;
      return false;
    }
    const s32 raw = static_cast<s16>(static_cast<u16>((p[0] << 8) | p[1]));
    *out = (raw * static_cast<s32>(v->adpcm.gain)) >> 11;
  } else if (a.format == AX_PB_FORMAT_PCM8) {
    // PCM8 addresses count bytes. The sample is widened by 256 to the 16-bit range before the
    // gain, where 2048 means unity: 64 comes out as 16384.
    const auto* p = static_cast<const u8*>(OSPhysicalToCached(at));
    if (!p) {
      v->ended = true;
      return false;
    }
    *out = (static_cast<s32>(static_cast<s8>(p[0])) * 256 * static_cast<s32>(v->adpcm.gain)) >> 11;
  } else {
    v->ended = true;
    return false;
  }
  // Advance.
  if (at == a.endAddress) {
    if (a.loopFlag) {
      a.currentAddress = a.loopAddress;
      if (a.format == AX_PB_FORMAT_ADPCM) {
        // The decoder's state at the loop point differs from its state at the end, so the scale
        // and both history samples are reloaded; a jump back alone would decode against the wrong
        // history.
        v->adpcm.pred_scale = v->adpcmLoop.loop_pred_scale;
        v->adpcm.yn1 = v->adpcmLoop.loop_yn1;
        v->adpcm.yn2 = v->adpcmLoop.loop_yn2;
      }
    } else {
      v->ended = true;  // this was the last sample
    }
    return true;
  }
  u32 next = at + 1;
  // Crossing into a new ADPCM frame reads its header and skips the header's two nibbles: after
  // 0x1F comes 0x22. If the frame cannot be translated, the null pointer stays cached and the next
  // fetch ends the voice.
  if (a.format == AX_PB_FORMAT_ADPCM && (next & 15) == 0) {
    v->frameIndex = next >> 4;
    v->frameBytes = static_cast<const u8*>(OSPhysicalToCached((next >> 4) * 8));
    if (v->frameBytes) v->adpcm.pred_scale = v->frameBytes[0];
    next += 2;
  }
  a.currentAddress = next;
  return true;
}

// Next output sample of the rate converter; false once the voice has run out.
bool NextOutput(AXVPB* v, s32* out) {
  // The first call after a new address fills both ends of the interpolation window. A voice with
  // no first sample fails at once, while one with a single sample fades towards zero.
  if (!v->primed) {
    v->primed = true;
    v->frac = 0;
    if (!FetchSample(v, &v->hist0)) return false;
    if (!FetchSample(v, &v->hist1)) v->hist1 = 0;
  }
  *out = v->hist0 + static_cast<s32>((static_cast<s64>(v->hist1 - v->hist0) * v->frac) >> 16);
  // The position is 16.16 fixed point. A ratio of 0x18000 moves 1.5 source samples per output, so
  // the loop below fetches one and two samples in turn, and a ratio below 0x10000 reuses the
  // window for several outputs.
  v->frac += v->srcSelect == AX_SRC_TYPE_NONE ? 0x10000u : v->ratio;
  while (v->frac >= 0x10000) {
    v->frac -= 0x10000;
    v->hist0 = v->hist1;
    s32 s = 0;
    if (!FetchSample(v, &s)) {
      // The window has reached past the last sample: the voice is done.
      if (v->ended) {
        v->state = AX_PB_STATE_STOP;
        // The output computed above is still valid, so it is returned and mixed; the stopped state
        // ends the voice on the caller's next pass.
        return true;
      }
    }
    v->hist1 = s;
  }
  return true;
}

// One row of the routing table: member pointers to a gain and its per-sample step, the control bit
// that enables the send, and the bus it feeds. Surround-only sends are skipped in stereo mode.
struct Send {
  u16 AXPBMIX::*value;
  u16 AXPBMIX::*delta;
  u32 enable;
  int bus;      // 0..3 of the main bus, 4..7 of aux A
  bool surroundOnly;
};

constexpr Send kSends[] = {
    {&AXPBMIX::vL, &AXPBMIX::vDeltaL, AX_MIXER_CTRL_L, 0, false},
    {&AXPBMIX::vR, &AXPBMIX::vDeltaR, AX_MIXER_CTRL_R, 1, false},
    {&AXPBMIX::vS, &AXPBMIX::vDeltaS, AX_MIXER_CTRL_S, 2, true},
    {&AXPBMIX::vAuxCL, &AXPBMIX::vDeltaAuxCL, AX_MIXER_CTRL_CL, 3, true},
    {&AXPBMIX::vAuxAL, &AXPBMIX::vDeltaAuxAL, AX_MIXER_CTRL_AL, 4, false},
    {&AXPBMIX::vAuxAR, &AXPBMIX::vDeltaAuxAR, AX_MIXER_CTRL_AR, 5, false},
    {&AXPBMIX::vAuxAS, &AXPBMIX::vDeltaAuxAS, AX_MIXER_CTRL_AS, 6, true},
    {&AXPBMIX::vAuxCR, &AXPBMIX::vDeltaAuxCR, AX_MIXER_CTRL_CR, 7, true},
};

// Adds one frame of a voice to the buses, which the caller has zeroed. A voice with no active
// sends is still advanced, so a muted voice keeps its place in time and stops when its data ends.
void MixVoice(AXVPB* v, bool surround, float (*buses)[AX_FRAME_SAMPLES]) {
  // Sends of this voice that reach a bus in this mode.
  int active[8];
  int count = 0;
  for (int k = 0; k < 8; ++k) {
    if ((v->mixerCtrl & kSends[k].enable) && (surround || !kSends[k].surroundOnly)) active[count++] = k;
  }
  // Without a mix ramp or volume slope the gains cannot change within the frame, so they can be
  // computed once. Otherwise the loop further down updates them sample by sample.
  if (v->rampLeft == 0 && v->ve.currentDelta == 0) {
    // Steady gains: worked out once for the frame.
    float gain[8];
    float* bus[8];
    const float volume = static_cast<float>(v->ve.currentVolume) / 32767.0f;
    for (int n = 0; n < count; ++n) {
      // For volume and sends alike 32767 is unity: a volume of 32767 with a send of 16384 gives
      // about 0.5, and values above 32767 amplify.
      gain[n] = volume * (static_cast<float>(v->mix.*(kSends[active[n]].value)) / 32767.0f);
      bus[n] = buses[kSends[active[n]].bus];
    }
    for (u32 i = 0; i < AX_FRAME_SAMPLES; ++i) {
      s32 sample = 0;
      if (v->state != AX_PB_STATE_RUN || !NextOutput(v, &sample)) {
        v->state = AX_PB_STATE_STOP;
        break;
      }
      const float x = static_cast<float>(sample);
      for (int n = 0; n < count; ++n) bus[n][i] += x * gain[n];
    }
    return;
  }
  for (u32 i = 0; i < AX_FRAME_SAMPLES; ++i) {
    s32 sample = 0;
    if (v->state != AX_PB_STATE_RUN || !NextOutput(v, &sample)) {
      v->state = AX_PB_STATE_STOP;
      break;
    }
    const float x = static_cast<float>(sample) * (static_cast<float>(v->ve.currentVolume) / 32767.0f);
    // The sample above uses the volume from before this step, so the first sample of a slope plays
    // at the starting volume.
    s32 volume = static_cast<s32>(v->ve.currentVolume) + v->ve.currentDelta;
    v->ve.currentVolume = static_cast<u16>(std::clamp(volume, 0, 0xFFFF));
    const bool ramp = v->rampLeft > 0;
    for (int n = 0; n < count; ++n) {
      const Send& s = kSends[active[n]];
      u16& value = v->mix.*(s.value);
      buses[s.bus][i] += x * (static_cast<float>(value) / 32767.0f);
      // Only sends with their own ramp bit move; the others hold their gain while the ramp counter
      // runs. The step is signed, so 0xFFFF lowers the gain by one per sample, and the clamp keeps
      // it from wrapping.
      if (ramp && (v->mixerCtrl & (s.enable << AX_MIXER_CTRL_RAMP_SHIFT))) {
        const s32 next = static_cast<s32>(value) + static_cast<s16>(v->mix.*(s.delta));
        value = static_cast<u16>(std::clamp(next, 0, 0xFFFF));
      }
    }
    if (ramp) --v->rampLeft;
  }
}

// Rounds half away from zero, so 1.5 becomes 2 and -1.5 becomes -2. The limits are tested before
// the cast because converting an out-of-range float to an integer is undefined.
s16 Clamp16(float x) {
  const float r = x >= 0.0f ? x + 0.5f : x - 0.5f;
  if (r >= 32767.0f) return 32767;
  if (r <= -32768.0f) return -32768;
  return static_cast<s16>(r);
}

// Expects interrupts to be disabled on entry, as RunAudioFrame arranges. After AXQuit it returns
// without producing or counting a frame.
void RunFrame(OSAlarm*, OSContext*) {
  Ax& ax = A();
  if (!ax.inited) return;
  const bool surround = ax.mode == AX_MODE_SURROUND;
  float buses[8][AX_FRAME_SAMPLES] = {};
  for (AXVPB& v : ax.voices) {
    if (v.priority != 0 && v.state == AX_PB_STATE_RUN) MixVoice(&v, surround, buses);
    v.sync = 0;
  }
  s32 aux[kBuses][AX_FRAME_SAMPLES];
  for (u32 b = 0; b < kBuses; ++b)
    for (u32 i = 0; i < AX_FRAME_SAMPLES; ++i) aux[b][i] = Clamp16(buses[4 + b][i]);
  // Copied before the call, since the callback may enable interrupts and let other code change
  // these settings while the frame is being built.
  const AXAuxCallback callback = ax.auxA;
  const u16 returnVolume = ax.auxAReturn;
  if (callback) {
    // The callback receives the aux buses as integer samples and works in place: whatever it
    // leaves in these arrays is mixed back below.
    void* data[kBuses] = {aux[0], aux[1], aux[2], aux[3]};
    callback(data, ax.auxAContext);
    // On the virtual clock the frame lasts until the threads the callback
    // woke have done their work for it.
    if (console::host::GetClockMode() == console::host::ClockMode::Virtual) {
      OSEnableInterrupts();
      OSWaitWokenThreadsAsleep();
    }
    OSDisableInterrupts();  // the callback may have let the lock go
  }
  s16 out[AX_FRAME_SAMPLES * kBuses];
  for (u32 i = 0; i < AX_FRAME_SAMPLES; ++i) {
    for (u32 b = 0; b < kBuses; ++b) {
      float value = (b < 2 || surround) ? buses[b][i] : 0.0f;
      if (callback) {
        // Full volume is a case of its own because the shift would lose a step: 1000 * 65535 >> 16
        // is 999, not 1000.
        const s32 back = returnVolume == 0xFFFF ? aux[b][i]
                                                : static_cast<s32>((static_cast<s64>(aux[b][i]) * returnVolume) >> 16);
        value += static_cast<float>(back);
      }
      out[i * kBuses + b] = Clamp16(value);
    }
  }
  const u64 n = ax.frames.load();
  std::memcpy(ax.recent[n % kRecentFrames], out, sizeof out);
  {
    std::lock_guard lock(ax.sinkGuard);
    if (ax.sink) ax.sink->Write(out, AX_FRAME_SAMPLES);
  }
  // Counted last, so whoever sees the new count can rely on the block already being in the ring
  // and handed to the sink.
  ax.frames.store(n + 1);
}

// The host's own choice wins over the options, and those win over the environment variable; with
// none of them set there is no output.
std::string ChosenSink() {
  Ax& ax = A();
  if (!ax.sinkSpec.empty()) return ax.sinkSpec;
  if (!console::host::GetOptions().audio.empty()) return console::host::GetOptions().audio;
  if (const char* env = std::getenv("CONSOLE_AUDIO")) return env;
  return "none";
}

// A program that ends through exit() (the power path) without AXQuit still
// gets a finished file: the sink is closed at exit.
void CloseSinkAtExit() {
  // Declared outside the locked block, so the sink is destroyed, and its file finished, after the
  // guard has been released.
  std::unique_ptr<console::ax::Sink> sink;
  {
    std::lock_guard lock(A().sinkGuard);
    sink = std::move(A().sink);
  }
}

}  // namespace

void AIInit(u8*) {}
void AIReset() {}

void AXInit() {
  Ax& ax = A();
  {
    Disabled off;
    // Leaves the whole function, so a second call neither opens another sink nor restarts the
    // alarm. After AXQuit the full setup runs again.
    if (ax.inited) return;
    for (u32 i = 0; i < AX_MAX_VOICES; ++i) ResetVoice(&ax.voices[i], i);
    ax.mode = AX_MODE_STEREO;
    ax.auxA = nullptr;
    ax.auxAContext = nullptr;
    ax.auxAReturn = 0;
    ax.frames = 0;
    ax.inited = true;
  }
  {
    std::lock_guard lock(ax.sinkGuard);
    // Opened before the alarm is set, so the first frame already reaches the sink.
    ax.sink = console::ax::OpenSink(ChosenSink());
  }
  // A function-local static registers the exit handler once per process, however often the mixer
  // is started and stopped.
  static const bool closedAtExit = std::atexit(CloseSinkAtExit) == 0;
  (void)closedAtExit;
  OSCreateAlarm(&ax.frame);
  OSSetPeriodicAlarm(&ax.frame, OSGetTime(), AX_FRAME_TICKS, RunFrame);
}

void AXQuit() {
  Ax& ax = A();
  OSCancelAlarm(&ax.frame);
  {
    Disabled off;
    // Makes RunFrame return early and AXAcquireVoice fail from here on.
    ax.inited = false;
    ax.auxA = nullptr;
  }
  std::unique_ptr<console::ax::Sink> sink;
  {
    std::lock_guard lock(ax.sinkGuard);
    sink = std::move(ax.sink);
  }
  sink.reset();  // finishes the file
}

void AXSetMode(u32 mode) {
  Disabled off;
  A().mode = mode == AX_MODE_SURROUND ? AX_MODE_SURROUND : AX_MODE_STEREO;
  if (A().sink) A().sink->SetSurround(A().mode == AX_MODE_SURROUND);
}

u32 AXGetMode() {
  Disabled off;
  return A().mode;
}

void AXSetCompressor(u32) {}

// Takes the first free voice, or else takes over the one with the lowest priority strictly below
// the request. With every voice at 3 or 5, a request at 4 gets the first voice at 3, and a request
// at 3 gets null. A displaced owner's callback runs with interrupts disabled and still sees the
// voice's old settings.
AXVPB* AXAcquireVoice(u32 priority, AXVoiceCallback callback, u32 userContext) {
  Ax& ax = A();
  priority = std::clamp<u32>(priority, AX_PRIORITY_LOWEST, AX_PRIORITY_HIGHEST);
  Disabled off;
  if (!ax.inited || ax.busy) return nullptr;
  AXVPB* chosen = nullptr;
  for (AXVPB& v : ax.voices) {
    if (v.priority == 0) {
      chosen = &v;
      break;
    }
  }
  if (!chosen) {
    for (AXVPB& v : ax.voices) {
      if (v.priority < priority && (!chosen || v.priority < chosen->priority)) chosen = &v;
    }
    if (!chosen) return nullptr;
    // The old owner hears of it before the voice changes hands.
    if (chosen->callback) chosen->callback(chosen);
  }
  ResetVoice(chosen, chosen->index);
  chosen->priority = priority;
  chosen->callback = callback;
  chosen->userContext = userContext;
  return chosen;
}

// Returns the voice to its initial state without calling its callback, unlike a takeover in
// AXAcquireVoice. Null is ignored.
void AXFreeVoice(AXVPB* voice) {
  if (!voice) return;
  Disabled off;
  ResetVoice(voice, voice->index);
}

void AXSetVoiceState(AXVPB* voice, u16 state) {
  Disabled off;
  voice->state = state == AX_PB_STATE_RUN ? AX_PB_STATE_RUN : AX_PB_STATE_STOP;
  voice->sync |= AX_SYNC_STATE;
}

// Clearing the priming flag makes NextOutput refill its window from the new address, and the
// impossible frame number forces a fresh pointer lookup. The run state is untouched, so a stopped
// voice also needs AXSetVoiceState.
void AXSetVoiceAddr(AXVPB* voice, const AXPBADDR* addr) {
  Disabled off;
  voice->addr = *addr;
  voice->primed = false;
  voice->frameIndex = 0xFFFFFFFF;
  voice->ended = false;
  voice->sync |= AX_SYNC_ADDR;
}

void AXSetVoiceAdpcm(AXVPB* voice, const AXPBADPCM* adpcm) {
  Disabled off;
  // The scale must match the frame the voice starts in, as FetchSample reads a header only when it
  // crosses into a frame. PCM voices take their gain from this block as well.
  voice->adpcm = *adpcm;
  voice->sync |= AX_SYNC_ADPCM;
}

void AXSetVoiceAdpcmLoop(AXVPB* voice, const AXPBADPCMLOOP* loop) {
  Disabled off;
  voice->adpcmLoop = *loop;
  voice->sync |= AX_SYNC_ADPCMLOOP;
}

void AXSetVoiceSrcType(AXVPB* voice, u32 type) {
  Disabled off;
  voice->srcSelect = type == AX_SRC_TYPE_NONE ? AX_SRC_TYPE_NONE : AX_SRC_TYPE_LINEAR;
  voice->sync |= AX_SYNC_SRC;
}

void AXSetVoiceSrc(AXVPB* voice, const AXPBSRC* src) {
  Disabled off;
  voice->src = *src;
  // Integer and fraction halves join into 16.16: high 1 with low 0x8000 is 0x18000, or 1.5 source
  // samples per output.
  voice->ratio = (static_cast<u32>(src->ratioHi) << 16) | src->ratioLo;
  voice->frac = src->currentAddressFrac;
  voice->sync |= AX_SYNC_SRC;
}

void AXSetVoiceSrcRatio(AXVPB* voice, f32 ratio) {
  Disabled off;
  const double scaled = static_cast<double>(ratio) * 65536.0;
  // Converting a negative or too large double would be undefined, so both ends are clamped. A
  // ratio of 1.5 gives 98304, and zero holds the voice at its current position.
  voice->ratio = scaled <= 0.0 ? 0u : scaled >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<u32>(scaled);
  voice->src.ratioHi = static_cast<u16>(voice->ratio >> 16);
  voice->src.ratioLo = static_cast<u16>(voice->ratio);
  voice->sync |= AX_SYNC_SRC;
}

void AXSetVoiceVe(AXVPB* voice, const AXPBVE* ve) {
  Disabled off;
  voice->ve = *ve;
  voice->sync |= AX_SYNC_VE;
}

void AXSetVoiceMix(AXVPB* voice, const AXPBMIX* mix) {
  Disabled off;
  voice->mix = *mix;
  // Restarts the ramp, which sends MixVoice down its per-sample path until the counter runs out.
  voice->rampLeft = AX_RAMP_SAMPLES;
  voice->sync |= AX_SYNC_MIX;
}

void AXSetVoiceMixerCtrl(AXVPB* voice, u32 mixerCtrl) {
  Disabled off;
  voice->mixerCtrl = mixerCtrl;
  voice->sync |= AX_SYNC_MIXERCTRL;
}

u32 AXGetVoiceCurrentAddr(AXVPB* voice) {
  Disabled off;
  return voice->addr.currentAddress;
}

u32 AXGetVoiceEndAddr(AXVPB* voice) {
  Disabled off;
  return voice->addr.endAddress;
}

BOOL AXIsVoiceStopped(AXVPB* voice) {
  Disabled off;
  return voice->state == AX_PB_STATE_STOP ? TRUE : FALSE;
}

// Callback and context change under one lock, so a frame cannot pair one with the other's
// predecessor. With a null callback nothing from the aux buses reaches the output.
void AXRegisterAuxACallback(AXAuxCallback callback, void* context) {
  Disabled off;
  A().auxA = callback;
  A().auxAContext = context;
}

void AXSetAuxAReturnVolume(u16 volume) {
  Disabled off;
  A().auxAReturn = volume;
}

namespace console::host {

u64 AudioFrameCount() { return A().frames.load(); }

// Copies the newest frames, oldest first, four channels interleaved. With 40 frames mixed and 3
// requested, it reads slots 5, 6 and 7. Fewer are returned when fewer exist, so callers should
// check the count.
void AudioRecentFrames(u32 frames, s16* out, u32* got) {
  Ax& ax = A();
  Disabled off;
  const u64 total = ax.frames.load();
  const u32 n = static_cast<u32>(std::min<u64>({frames, total, kRecentFrames}));
  for (u32 k = 0; k < n; ++k)
    std::memcpy(out + k * AX_FRAME_SAMPLES * kBuses, ax.recent[(total - n + k) % kRecentFrames],
                sizeof ax.recent[0]);
  if (got) *got = n;
}

void RunAudioFrame() {
  const BOOL level = OSDisableInterrupts();
  RunFrame(nullptr, nullptr);
  OSRestoreInterrupts(level);
}

// Lets the host make voice acquisition fail on demand; voices already acquired keep playing.
void SetAudioVoicesBusy(bool busy) { A().busy = busy; }

void InjectAudioUnderrun(u32 frames) { console::ax::InjectUnderrun(frames); }

u32 PullAudio(s16* stereo, u32 frames) { return console::ax::PullRing(stereo, frames); }

// Stores the choice for the next AXInit; a sink that is already open stays in use. An invalid
// setting leaves the earlier choice in place.
bool SetAudioSink(const char* sink) {
  if (!console::ax::ValidSinkSetting(sink)) return false;
  A().sinkSpec = sink;
  return true;
}

}  // namespace console::host
