// The console driver: audio start and stop, the driver thread on the audio
// frames, DSP voices with their send-level layer, and the periodic servers.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include "console/ax.h"
#include "console/os.h"
#include "sound/mixer.h"
#include "sound/packet.h"
#include "sound/snd_internal.h"

namespace {

// One entry per library voice, DSP voices first. paxvpb is null while no hardware voice is held,
// sampleaddr is -1 when no address is known, and state is 1 from the start of a DSP sound until it
// is stopped or dropped. For main-processor voices mainly balances and pktchan matter.
struct SNDDRVVOICE {
  float balances[6];
  std::int32_t sampleaddr;
  std::int8_t pktchan;
  std::uint8_t freenextframe;
  std::uint8_t state;
  std::uint8_t freed;
  AXVPB* paxvpb;
};

// Send-level record gains: index 0 is the voice volume, then the sends.
enum Gain { kV, kL, kR, kS, kAL, kAR, kAS, kBL, kBR, kBS, kCL, kCR, kCS, kGains };

// Level changes are only marked by the setters; MixUpdate carries them out on the next serve. A
// marked send change starts ramps and sets kRampsStarted, and the serve after that takes the
// targets as the current levels. The volume pair works alike but steps without a ramp.
constexpr std::uint32_t kRampsStarted = 0x80000000u;
constexpr std::uint32_t kSendsChanged = 0x40000000u;
constexpr std::uint32_t kVolumeUpdated = 0x20000000u;
constexpr std::uint32_t kVolumeChanged = 0x10000000u;
constexpr std::uint32_t kMuted = 0x00000008u;

// One entry per hardware voice, found through the voice's index rather than the library voice
// number. now holds the levels in force and next the targets. A null axvpb makes MixUpdate pass
// over the entry.
struct SNDDRVMIXCHANNEL {
  AXVPB* axvpb;
  std::uint32_t mode;
  std::int32_t input;
  std::int32_t auxA;
  std::int32_t balances[6];
  std::int32_t fader;
  std::uint16_t now[kGains];
  std::uint16_t next[kGains];
};

struct SNDDRV {
  SNDDRVVOICE voice[80];
  float variabletimerincr;
  // The same silent buffer in three units: bytes, 16-bit words (half the byte address) and ADPCM
  // nibbles (twice the byte address).
  std::uint32_t silentmramaddr, silentmramaddr16, silentmramaddradpcm;
  void* punalignedzerobuf;
  void* pzerobuf;
  OSThread thread;
  OSThreadQueue threadqueue;
  alignas(32) std::uint8_t threadstack[32768];
  OSMutex mutex;
  std::int8_t mixeractive;
  // Counts the voices whose own freenextframe flag is set, so that iSNDserve can skip the search
  // when there are none.
  std::uint8_t freenextframe;
  void* punalignedmixbuf[6];
  std::int32_t* pmixbuf[6];
  std::int32_t outputchannels;
  // Installations made so far; each driver thread serves only its own.
  std::uintptr_t generation;
};

// Never destroyed: the parked driver thread still sleeps on its queue at exit.
SNDDRV& snddrv = *new SNDDRV{};

// What the audio callback and the driver thread hand each other, touched
// only with interrupts disabled: the mix the thread finished last and the
// DSP voices' aux-A input of the latest frame. On the console the thread
// always finishes before the next interrupt; on the host it may still be
// mixing, or the game may be freeing the mixer's buffers, when the next
// frame's callback runs, so neither side reaches into the other's buffers.
struct MixHandoff {
  std::int32_t mix[6][AX_FRAME_SAMPLES];
  float wet[AX_FRAME_SAMPLES];
};
MixHandoff gHandoff;
// Audio callbacks under way: one that has let the interrupt lock go may still
// wake the thread after the callback is unregistered.
std::atomic<int> gCallbacksRunning{0};
SNDDRVMIXCHANNEL gMix[AX_MAX_VOICES];
// Raised by the audio callback and reset by the driver thread, which runs the timers once it has
// reached three.
std::atomic<std::uint32_t> gFramesCounted{0};
// The tick is the rounded accumulator. Clients of the variable timer run only when it differs from
// the tick seen last.
std::uint32_t gVariableTimerTick = 0;
std::uint32_t gVariableTimerSeen = 0;
float gVariableTimerAccumulator = 0.0f;
std::int32_t gInjectedStartFailure = 0;

// Surround gains {front left, front right, surround left, surround right} by
// the azimuth's high byte: the rows every 32 steps are fixed points, the rows
// between them an equal-power blend of their neighbours at unit power.
std::uint16_t gSurround[256][4];
bool gSurroundBuilt = false;

void BuildSurroundTable() {
  if (gSurroundBuilt) return;
  constexpr std::uint16_t anchors[9][4] = {
      {23170, 23170, 0, 0}, {0, 32767, 0, 0},     {0, 23170, 11357, 20196}, {0, 0, 16061, 28561},
      {0, 0, 23170, 23170}, {0, 0, 28561, 16061}, {23170, 0, 20196, 11357}, {32768, 0, 0, 0},
      {23170, 23170, 0, 0}};
  for (int row = 0; row < 256; ++row) {
    // a runs from 0 to 7 and a + 1 reaches 8; the ninth anchor repeats the first so that the
    // circle closes.
    const int a = row / 32;
    const float t = static_cast<float>(row % 32) / 32.0f;
    if (row % 32 == 0) {
      std::memcpy(gSurround[row], anchors[a], sizeof gSurround[row]);
      continue;
    }
    // The blend runs along a quarter circle and is then scaled to a fixed length. For row 16 both
    // weights are about 0.7071, giving 16384 and 39553 for the front pair; after scaling these are
    // about 12539 and 30273, whose squares add up to 32767 squared.
    const float ca = SNDI_cos(t * 1.5707964f);
    const float sb = SNDI_sin(t * 1.5707964f);
    float g[4];
    float power = 0.0f;
    for (int k = 0; k < 4; ++k) {
      g[k] = ca * anchors[a][k] + sb * anchors[a + 1][k];
      power += g[k] * g[k];
    }
    const float length = std::sqrt(power);
    for (int k = 0; k < 4; ++k)
      gSurround[row][k] = static_cast<std::uint16_t>(length > 0.0f ? SNDI_ftoiround(g[k] / length * 32767.0f) : 0);
  }
  gSurround[255][0] = 23612;  // the row before front centre is a fixed point too
  gSurround[255][1] = 22719;
  gSurround[255][2] = gSurround[255][3] = 0;
  gSurroundBuilt = true;
}

// Holds interrupts off for a scope and puts back the level it found, so scopes can nest, as when
// iSNDserve calls MixUpdate.
struct Disabled {
  Disabled() : level(OSDisableInterrupts()) {}
  ~Disabled() { OSRestoreInterrupts(level); }
  BOOL level;
};

// Library voices are numbered with the DSP voices first and the main-processor voices after them.
// The mixer counts its own from 0: with 48 DSP voices, library voice 50 is mixer voice 2.
bool IsDsp(std::int32_t voice) { return voice >= 0 && voice < sndgs.sso.set.voicesdsp; }
bool IsMain(std::int32_t voice) { return voice >= sndgs.sso.set.voicesdsp && voice < sndgs.voicestotal; }
std::int32_t MixVoice(std::int32_t voice) { return voice - sndgs.sso.set.voicesdsp; }
CHANPUB& Chan(std::int32_t v) { return sndgs.chan[v]; }

std::uint32_t SendCtrl(const SNDDRVMIXCHANNEL& m, const std::int16_t* ramps) {
  static constexpr std::uint32_t bits[kGains] = {0,
                                                 AX_MIXER_CTRL_L,  AX_MIXER_CTRL_R,  AX_MIXER_CTRL_S,
                                                 AX_MIXER_CTRL_AL, AX_MIXER_CTRL_AR, AX_MIXER_CTRL_AS,
                                                 AX_MIXER_CTRL_BL, AX_MIXER_CTRL_BR, AX_MIXER_CTRL_BS,
                                                 AX_MIXER_CTRL_CL, AX_MIXER_CTRL_CR, AX_MIXER_CTRL_CS};
  std::uint32_t ctrl = 0;
  for (int k = kL; k < kGains; ++k) {
    // A send stays enabled while either end of its move is non-zero, so a fade to zero is still
    // heard and a fade from zero starts at once.
    if (m.now[k] != 0 || m.next[k] != 0) ctrl |= bits[k];
    if (ramps && ramps[k] != 0) ctrl |= bits[k] << AX_MIXER_CTRL_RAMP_SHIFT;
  }
  if (snddrv.outputchannels >= 4) ctrl |= AX_MIXER_CTRL_SURROUND;
  return ctrl;
}

// Writes the current send levels and their ramps to the hardware voice. Null ramps mean steady
// levels. A falling ramp is negative and is stored as its two's complement, so -5 is written as
// 65531.
void WriteSends(AXVPB* ax, const SNDDRVMIXCHANNEL& m, const std::int16_t* ramps) {
  AXPBMIX mix{};
  auto put = [&](std::uint16_t AXPBMIX::*v, std::uint16_t AXPBMIX::*d, int k) {
    mix.*v = m.now[k];
    mix.*d = static_cast<std::uint16_t>(ramps ? ramps[k] : 0);
  };
  put(&AXPBMIX::vL, &AXPBMIX::vDeltaL, kL);
  put(&AXPBMIX::vR, &AXPBMIX::vDeltaR, kR);
  put(&AXPBMIX::vS, &AXPBMIX::vDeltaS, kS);
  put(&AXPBMIX::vAuxAL, &AXPBMIX::vDeltaAuxAL, kAL);
  put(&AXPBMIX::vAuxAR, &AXPBMIX::vDeltaAuxAR, kAR);
  put(&AXPBMIX::vAuxAS, &AXPBMIX::vDeltaAuxAS, kAS);
  put(&AXPBMIX::vAuxBL, &AXPBMIX::vDeltaAuxBL, kBL);
  put(&AXPBMIX::vAuxBR, &AXPBMIX::vDeltaAuxBR, kBR);
  put(&AXPBMIX::vAuxBS, &AXPBMIX::vDeltaAuxBS, kBS);
  put(&AXPBMIX::vAuxCL, &AXPBMIX::vDeltaAuxCL, kCL);
  put(&AXPBMIX::vAuxCR, &AXPBMIX::vDeltaAuxCR, kCR);
  put(&AXPBMIX::vAuxCS, &AXPBMIX::vDeltaAuxCS, kCS);
  AXSetVoiceMix(ax, &mix);
  AXSetVoiceMixerCtrl(ax, SendCtrl(m, ramps));
}

// Sets new direct send targets from the azimuth with four outputs, or from the two gains
// otherwise. Nothing reaches the hardware here; the mark makes MixUpdate ramp to the targets.
void MixPan(SNDDRVMIXCHANNEL& m, std::int32_t azimuth, const float* gains, bool lfe) {
  if (snddrv.outputchannels >= 4) {
    const std::uint16_t* row = gSurround[(azimuth >> 8) & 0xFF];
    m.next[kL] = lfe ? 0 : row[0];
    m.next[kR] = lfe ? 0 : row[1];
    m.next[kS] = lfe ? 0 : row[2];
    // The fourth speaker, surround right, uses the aux C left slot; MixAuxA likewise uses aux C
    // right for that speaker's aux A send.
    m.next[kCL] = lfe ? 0 : row[3];
  } else {
    // Gain 0 is the right speaker and gain 1 the left, the order in which AudioCallback also
    // returns the software mix.
    m.next[kR] = static_cast<std::uint16_t>(32767.0f * gains[0]);
    m.next[kL] = static_cast<std::uint16_t>(32767.0f * gains[1]);
  }
  m.mode |= kSendsChanged;
}

// One level for the aux A sends of all speakers in use, clipped to 16 bits. The unclipped request
// is kept in auxA.
void MixAuxA(SNDDRVMIXCHANNEL& m, std::int32_t level) {
  const auto v = static_cast<std::uint16_t>(SNDI_clipint32(level, 0, 0xFFFF));
  m.auxA = level;
  m.next[kAL] = m.next[kAR] = v;
  if (snddrv.outputchannels >= 4) m.next[kAS] = m.next[kCR] = v;
  m.mode |= kSendsChanged;
}

void MixVolume(SNDDRVMIXCHANNEL& m, std::int32_t level) {
  m.input = SNDI_clipint32(level, 0, 0xFFFF);
  m.mode |= kVolumeChanged;
}

// Prepares the mix entry of a freshly acquired hardware voice. The targets are computed by the
// ordinary setters and then copied into now, so the voice starts at its levels instead of ramping
// up from zero. The change marks stay set, and the next MixUpdate writes the levels again.
void MixInit(AXVPB* ax, std::uint32_t mode, std::int32_t input, std::int32_t auxA, std::int32_t azimuth,
             const float* gains, bool lfe) {
  SNDDRVMIXCHANNEL& m = gMix[ax->index];
  m.axvpb = ax;
  m.mode = (mode & kMuted) | kSendsChanged | kVolumeChanged;
  m.input = input;
  // The voice may have been used before; sends that the calls below do not set must be zero. An
  // LFE channel gets no aux A send.
  std::memset(m.now, 0, sizeof m.now);
  std::memset(m.next, 0, sizeof m.next);
  if (!lfe) MixAuxA(m, auxA);
  MixPan(m, azimuth, gains, lfe);
  std::memcpy(m.now, m.next, sizeof m.now);
  m.now[kV] = (m.mode & kMuted) ? 0 : static_cast<std::uint16_t>(SNDI_clipint32(input, 0, 0xFFFF));
  m.next[kV] = m.now[kV];
  Disabled off;
  AXPBVE ve{m.now[kV], 0};
  AXSetVoiceVe(ax, &ve);
  WriteSends(ax, m, nullptr);
}

// Carries out the marked changes of one hardware voice, called for each entry on every serve. A
// move begun on the previous serve is settled first, so that new ramps start from the level it
// aimed for.
void MixUpdate(SNDDRVMIXCHANNEL& m) {
  if (!m.axvpb) return;
  bool volumeMoved = false;
  bool sendsMoved = false;
  if (m.mode & kVolumeUpdated) {
    m.now[kV] = m.next[kV];
    m.mode &= ~kVolumeUpdated;
  }
  if (m.mode & kVolumeChanged) {
    m.next[kV] = (m.mode & kMuted) ? 0 : static_cast<std::uint16_t>(m.input);
    m.mode &= ~kVolumeChanged;
    m.mode |= kVolumeUpdated;
    volumeMoved = true;
  }
  if (m.mode & kRampsStarted) {
    for (int k = kL; k < kGains; ++k) m.now[k] = m.next[k];
    m.mode &= ~kRampsStarted;
  }
  // Must come after the kRampsStarted step: the other way round, the mark set here would be
  // consumed in the same pass and the ramp would start from its own target.
  if (m.mode & kSendsChanged) {
    m.mode &= ~kSendsChanged;
    m.mode |= kRampsStarted;
    sendsMoved = true;
  }
  Disabled off;
  if (volumeMoved) {
    AXPBVE ve{m.next[kV], 0};
    AXSetVoiceVe(m.axvpb, &ve);
  }
  if (sendsMoved) {
    // Each step is the distance to the target divided by AX_RAMP_SAMPLES, truncated towards zero.
    std::int16_t ramps[kGains] = {};
    for (int k = kL; k < kGains; ++k)
      ramps[k] = static_cast<std::int16_t>((static_cast<std::int32_t>(m.next[k]) - m.now[k]) / static_cast<std::int32_t>(AX_RAMP_SAMPLES));
    WriteSends(m.axvpb, m, ramps);
  }
}

void FreeAxVoice(std::int32_t voice, int mode);

// Called by AX when it takes a hardware voice away. The library voice number was stored as user
// context when the voice was acquired. The whole sound ends: the taken voice is forgotten, and the
// other channels are stopped and left for iSNDserve to free.
void DropCallback(void* p) {
  auto* ax = static_cast<AXVPB*>(p);
  const auto dropped = static_cast<std::int32_t>(ax->userContext);
  if (!IsDsp(dropped) || !sndgs.chan) return;
  const std::int32_t master = Chan(dropped).masterchan >= 0 ? Chan(dropped).masterchan : dropped;
  // A copy, because freeing the voices below may change the channel entry while its voice list is
  // still being walked.
  const CHANPUB m = Chan(master);
  for (int i = 0; i < m.numchan && i < 6; ++i) {
    const std::int32_t v = m.voices[i];
    if (!IsDsp(v) || !snddrv.voice[v].paxvpb) continue;
    if (snddrv.voice[v].paxvpb == ax) {
      FreeAxVoice(v, 1);
    } else {
      // A sibling keeps its hardware voice, silent, until the next serve frees it.
      AXSetVoiceState(snddrv.voice[v].paxvpb, AX_PB_STATE_STOP);
      FreeAxVoice(v, 2);
    }
    // State 0 keeps iSNDserve from treating the voice as one that has just finished.
    snddrv.voice[v].state = 0;
  }
}

// Ends a DSP voice on the library's side and deals with its hardware voice by mode. Mode 0 gives
// it back now, mode 1 only forgets it because AX has already taken it, and mode 2 keeps it until
// the next serve.
void FreeAxVoice(std::int32_t voice, int mode) {
  SNDDRVVOICE& d = snddrv.voice[voice];
  // Detaching the mix entry stops MixUpdate from writing to a hardware voice that may soon belong
  // to another sound.
  if (d.paxvpb) gMix[d.paxvpb->index].axvpb = nullptr;
  d.sampleaddr = -1;
  if (sndgs.chan && Chan(voice).status != 0) SNDVOICEI_free(voice);
  if (mode == 0) {
    if (d.paxvpb) AXFreeVoice(d.paxvpb);
    // A pending deferred release is cancelled here, or the count of such voices would no longer
    // match the flags.
    if (d.freenextframe) {
      d.freenextframe = 0;
      --snddrv.freenextframe;
    }
    d.paxvpb = nullptr;
  } else if (mode == 1) {
    if (d.freenextframe) {
      d.freenextframe = 0;
      --snddrv.freenextframe;
    }
    // Marked at most once, and only if a hardware voice is still held, so the counter rises once
    // per voice.
    d.paxvpb = nullptr;
  } else if (!d.freed && d.paxvpb && !d.freenextframe) {
    d.freenextframe = 1;
    ++snddrv.freenextframe;
  }
  d.freed = 1;
}

// Acquires one hardware voice per channel; false (with everything taken so
// far given back) when the console has none.
bool AllocateAxVoice(std::int32_t voice) {
  CHANPUB& m = Chan(voice);
  const std::int32_t aux = static_cast<std::int32_t>(32767.0f * m.finalvol * m.pFxVolume[0].fxLevel);
  // With drylevel 127 and full volume this gives 258 * 127 = 32766, just below the top of the
  // signed 16-bit range.
  const std::int32_t dry = static_cast<std::int32_t>(258.0f * m.finalvol * static_cast<float>(m.drylevel));
  // Priorities from 101 up map to the highest hardware priority. The others are scaled by 0.3 and
  // kept within 1 to 31: 100 becomes 30 and 0 becomes 1.
  const std::uint32_t priority =
      m.priority >= 101 ? AX_PRIORITY_HIGHEST : static_cast<std::uint32_t>(SNDI_clipint32(SNDI_ftoiround(0.3f * m.priority), 1, 31));
  for (int i = 0; i < m.numchan && i < 6; ++i) {
    const std::int32_t v = m.voices[i];
    SNDDRVVOICE& d = snddrv.voice[v];
    AXVPB* ax = AXAcquireVoice(priority, DropCallback, static_cast<std::uint32_t>(v));
    if (!ax) {
      d.freed = 1;
      // A sound plays with all its channels or not at all, so the hardware voices taken for
      // earlier channels go back, and then every channel's library voice is freed.
      for (int k = i - 1; k >= 0; --k) {
        const std::int32_t w = m.voices[k];
        if (snddrv.voice[w].paxvpb) AXFreeVoice(snddrv.voice[w].paxvpb);
        snddrv.voice[w].paxvpb = nullptr;
        snddrv.voice[w].freed = 1;
      }
      for (int k = 0; k < m.numchan && k < 6; ++k)
        if (Chan(m.voices[k]).status != 0) SNDVOICEI_free(m.voices[k]);
      return false;
    }
    d.paxvpb = ax;
    d.freed = 0;
    CHANPUB& c = Chan(v);
    // The sixth channel of a sound is its LFE channel, which gets no aux send.
    c.isLfe = i >= 5 ? 1 : 0;
    SNDI_aztospkrvol(c.azimuth, d.balances);
    MixInit(ax, 0, dry, c.isLfe ? 0 : aux, c.azimuth, d.balances, c.isLfe != 0);
  }
  return true;
}

std::uint16_t ReadBE16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

void AudioCallback(void* data, void*) {
  // Counted before anything else and uncounted as the last step, so that SNDPLATFORM_restore can
  // wait until no callback can still wake the thread.
  gCallbacksRunning.fetch_add(1);
  auto** aux = static_cast<std::int32_t**>(data);
  {
    Disabled off;
    // The aux buffers are both input and output: aux[0] must be read into wet before the mix is
    // copied over it.
    if (snddrv.mixeractive) {
      // The DSP voices' aux-A sends feed the software effect buses.
      for (std::uint32_t i = 0; i < AX_FRAME_SAMPLES; ++i) gHandoff.wet[i] = static_cast<float>(aux[0][i]);
      // The mix of the previous frame returns through aux A at unity.
      const int n = snddrv.outputchannels;
      auto copy = [](std::int32_t* to, const std::int32_t* from) {
        std::memcpy(to, from, sizeof(std::int32_t) * AX_FRAME_SAMPLES);
      };
      // Mix output 0 is the right speaker and output 1 the left in stereo. With four outputs the
      // order is front right, surround right, surround left, front left, as SetPan fills its
      // gains.
      if (n < 4) {
        copy(aux[1], gHandoff.mix[0]);
        copy(aux[0], gHandoff.mix[1]);
      } else {
        copy(aux[1], gHandoff.mix[0]);
        copy(aux[2], gHandoff.mix[2]);
        copy(aux[0], gHandoff.mix[3]);
        copy(aux[3], gHandoff.mix[1]);
      }
    }
  }
  OSEnableInterrupts();
  // Counted before the wake: on the console the woken thread cannot run until
  // the interrupt returns, so it always sees this frame counted.
  gFramesCounted.fetch_add(1);
  OSWakeupThread(&snddrv.threadqueue);
  gCallbacksRunning.fetch_sub(1);
}

// One frame of the software mixer, from the effect input the callback left
// to the mix it will deliver next. Inside the library's lock.
void MixFrame() {
  // The input is copied out in a short section with interrupts off, so that the mixing itself runs
  // with them on.
  float wet[AX_FRAME_SAMPLES];
  {
    Disabled off;
    std::memcpy(wet, gHandoff.wet, sizeof wet);
  }
  // All active buses receive the same input, because the DSP voices share a single aux A send.
  for (std::int32_t b = 0; b < Snd::gMaxFxBuses; ++b) {
    float* buffer = MIX_busactive(b) ? MIX_getwetbuffer(b) : nullptr;
    if (buffer) std::memcpy(buffer, wet, sizeof wet);
  }
  void* outputs[6];
  for (int c = 0; c < 6; ++c) outputs[c] = snddrv.pmixbuf[c];
  MIXaudioslicefn(outputs, AX_FRAME_SAMPLES);
  SNDPKTPLAYI_flushcallbackdata();
  // Mono is still mixed as two channels, matching the channel count given to the mixer at start.
  const int channels = snddrv.outputchannels == 1 ? 2 : snddrv.outputchannels;
  // The finished mix is published in one piece; the callback sees either the whole old frame or
  // the whole new one.
  Disabled off;
  for (int c = 0; c < channels; ++c)
    std::memcpy(gHandoff.mix[c], snddrv.pmixbuf[c], sizeof gHandoff.mix[c]);
}

// Each pass mixes one frame and, on every third counted frame, runs the timers, all within the
// library's lock. The lock is released before sleeping so that game calls can get in between
// frames. The parameter is the installation number the thread belongs to.
void* DriverThread(void* param) {
  const auto generation = reinterpret_cast<std::uintptr_t>(param);
  for (;;) {
    Snd::gMutexLockFn();
    // A thread that was waiting for the lock when its installation was
    // restored does nothing more: it parks at its sleep.
    if (generation != snddrv.generation) {
      Snd::gMutexUnlockFn();
      OSSleepThread(&snddrv.threadqueue);
      continue;
    }
    if (sndgs.profileenter) sndgs.profileenter();
    if (snddrv.mixeractive) MixFrame();
    if (gFramesCounted.load() >= 3) {
      gFramesCounted.store(0);
      SNDSYSI_timerservice(111);
      // Adds 10 / period per service. With a period of 20 that is 0.5, so the rounded tick moves
      // on about every second service and the clients run at that pace. Taking off 30 keeps the
      // accumulator small.
      gVariableTimerAccumulator += snddrv.variabletimerincr;
      gVariableTimerTick = static_cast<std::uint32_t>(SNDI_ftoiround(gVariableTimerAccumulator));
      if (gVariableTimerAccumulator > 30.0f) gVariableTimerAccumulator -= 30.0f;
      SNDSYSI_variabletimerservice();
    }
    if (sndgs.profileleave) sndgs.profileleave();
    Snd::gMutexUnlockFn();
    OSSleepThread(&snddrv.threadqueue);
  }
  return nullptr;
}

}  // namespace

float gVariableTimerPeriod = 20.0f;
CListDStack gVariableTimerList;

// The code is returned by the next SNDPLATFORM_init, which clears it, so one call makes one start
// fail.
void SNDPLATFORM_injectstartfailure(std::int32_t code) { gInjectedStartFailure = code; }

// Null for main-processor voices and for DSP voices that hold no hardware voice.
AXVPB* SNDDRV_axvoice(std::int32_t voice) { return IsDsp(voice) ? snddrv.voice[voice].paxvpb : nullptr; }

// Reports what the platform can do and resets the settings to defaults, so it must run before the
// game changes any setting. Render mode 0x220 contains the bit that SNDPLATFORM_getvoicerange
// takes for DSP voices; 0x24 contains the bit that makes SNDPLATFORM_init start the software
// mixer.
std::int32_t SNDPLATFORM_outputcaps() {
  SNDSYSCAP& cap = sndgs.sso.cap;
  cap = SNDSYSCAP{};
  cap.outputratemin = cap.outputratemax = 32000;
  cap.outputchannelsmin = 1;
  cap.outputchannelsmax = 4;
  cap.voicesmaincpumax = 32;
  cap.voicesdspmax = 48;
  cap.numrendermodes = 2;
  cap.rendermode[0] = 0x220;
  cap.rendermode[1] = 0x24;
  SNDSYSSET& set = sndgs.sso.set;
  set.outputrate = 32000;
  set.voicesmaincpu = 8;
  set.voicesdsp = 48;
  set.maxstreams = 8;
  set.outputchannels = 2;
  set.outputspdifmode = 1;
  set.numrendermodes = 2;
  set.rendermode[0] = 0x220;
  set.rendermode[1] = 0x24;
  set.hwheap = nullptr;
  set.hwheapsize = 1280;
  return 0;
}

// Any other mode leaves the channel count as it was.
void SNDPLATFORM_ModeSetUp(SNDSYSOPTS* opts, Snd::OutputMode mode) {
  if (mode == Snd::OUTPUTMODE_MONO) opts->set.outputchannels = 1;
  else if (mode == Snd::OUTPUTMODE_STEREO) opts->set.outputchannels = 2;
  else if (mode == Snd::OUTPUTMODE_PROLOGIC2) opts->set.outputchannels = 4;
}

// Starts the audio system in an order that matters: state and settings first, then AX, the mixer
// and its buffers, the driver thread, and the audio callback last, when there is something for it
// to wake.
std::int32_t SNDPLATFORM_init(StartMode mode) {
  if (gInjectedStartFailure) {
    const std::int32_t code = gInjectedStartFailure;
    gInjectedStartFailure = 0;
    return code;
  }
  BuildSurroundTable();
  // Null hardware voices keep MixUpdate away from entries of an earlier run.
  for (SNDDRVMIXCHANNEL& m : gMix) m = SNDDRVMIXCHANNEL{nullptr, kSendsChanged | kVolumeChanged, 0, 0, {}, 0, {}, {}};
  SNDSYSSET& set = sndgs.sso.set;
  snddrv.outputchannels = set.outputchannels;
  // An update period of -1 asks for the default of 20; other values are limited to 10 to 100.
  float period = set.updateperiod == -1.0f ? 20.0f : set.updateperiod;
  if (period < 10.0f) period = 10.0f;
  if (period > 100.0f) period = 100.0f;
  gVariableTimerPeriod = period;
  snddrv.variabletimerincr = 10.0f / period;
  gVariableTimerAccumulator = 0.0f;
  gVariableTimerTick = gVariableTimerSeen = 0;
  if (mode == STARTMODE_COLD && set.hwheap && set.hwheapsize >= 1280) {
    snddrv.punalignedzerobuf = set.hwheap;
    // Rounding up to 32 bytes can cost up to 31 of the 1280: a heap address ending in 04 skips 28
    // bytes and leaves 1252.
    const auto aligned = (reinterpret_cast<std::uintptr_t>(set.hwheap) + 31) & ~std::uintptr_t{31};
    snddrv.pzerobuf = reinterpret_cast<void*>(aligned);
    const std::size_t usable = 1280 - (aligned - reinterpret_cast<std::uintptr_t>(set.hwheap));
    std::memset(snddrv.pzerobuf, 0, usable);
    // The DSP reads main memory and not the processor's cache, so the zeros must be written out.
    DCFlushRange(snddrv.pzerobuf, static_cast<std::uint32_t>(usable));
    snddrv.silentmramaddr = OSCachedToPhysical(snddrv.pzerobuf);
    snddrv.silentmramaddr16 = snddrv.silentmramaddr / 2;
    snddrv.silentmramaddradpcm = snddrv.silentmramaddr * 2;
  }
  AIInit(nullptr);
  AXInit();
  AXSetCompressor(AX_COMPRESSOR_OFF);
  // Three or more outputs become four, and the stored setting is changed as well, so that the rest
  // of the library sees the count really used.
  if (set.outputchannels >= 3) {
    AXSetMode(AX_MODE_SURROUND);
    set.outputchannels = 4;
    snddrv.outputchannels = 4;
  } else {
    AXSetMode(AX_MODE_STEREO);
  }
  for (int v = 0; v < 48; ++v) {
    SNDDRVVOICE& d = snddrv.voice[v];
    d = SNDDRVVOICE{};
    d.sampleaddr = -1;
    d.pktchan = -1;
    d.freed = 1;
  }
  bool needMixer = false;
  for (int i = 0; i < set.numrendermodes && i < 6; ++i)
    if (set.rendermode[i] & 0x0004) needMixer = true;
  if (needMixer && !snddrv.mixeractive) {
    SNDSYS_linkmaincpumixer();
    const MIXCONFIG config{set.outputrate, SNDDRV_mixvoicefree, set.voicesmaincpu,
                           static_cast<std::uint8_t>(snddrv.outputchannels == 1 ? 2 : snddrv.outputchannels), 0};
    bool ok = MIXinitfn(&config) >= 0;
    SNDSYS_entercritical();
    for (int c = 0; c < config.outputchannels; ++c) {
      // Rounding the address up to 32 bytes takes at most 31 of the 416 bytes. The unaligned
      // pointer is kept because that is the one to free.
      snddrv.punalignedmixbuf[c] = SNDMEMI_allocz(416);
      const auto aligned = (reinterpret_cast<std::uintptr_t>(snddrv.punalignedmixbuf[c]) + 31) & ~std::uintptr_t{31};
      snddrv.pmixbuf[c] = snddrv.punalignedmixbuf[c] ? reinterpret_cast<std::int32_t*>(aligned) : nullptr;
      // One failed allocation keeps ok false for the remaining channels, and the mixer is then
      // shut down again below.
      ok = ok && snddrv.pmixbuf[c];
    }
    SNDSYS_leavecritical();
    if (ok) {
      snddrv.mixeractive = 1;
    } else {
      // Without its buffers the route stays off; main-processor voices stay silent.
      MIXrestorefn();
      SNDSYS_entercritical();
      for (int c = 0; c < 6; ++c) {
        SNDMEMI_free(snddrv.punalignedmixbuf[c]);
        snddrv.punalignedmixbuf[c] = nullptr;
        snddrv.pmixbuf[c] = nullptr;
      }
      SNDSYS_leavecritical();
    }
  }
  snddrv.freenextframe = 0;
  gFramesCounted = 0;
  {
    Disabled off;
    gHandoff = MixHandoff{};  // no mix of an earlier installation is delivered
  }
  SNDSYS_entercritical();
  // Raised within the lock, where driver threads compare it, so a thread left from an earlier
  // installation sees that it is out of date.
  const std::uintptr_t generation = ++snddrv.generation;
  SNDSYS_leavecritical();
  // The stack grows downwards, so its high end is passed. The thread is created suspended and runs
  // only after OSResumeThread.
  OSCreateThread(&snddrv.thread, DriverThread, reinterpret_cast<void*>(generation),
                 snddrv.threadstack + sizeof snddrv.threadstack,
                 sizeof snddrv.threadstack, 1, OS_THREAD_ATTR_DETACH);
  OSInitThreadQueue(&snddrv.threadqueue);
  // The first frame must find the thread asleep, or its wake-up is lost and
  // the frames are counted one off. (Parked threads of an earlier
  // installation may still sleep on the queue.)
  const s32 asleep = OSGetThreadQueueSleepers(&snddrv.threadqueue);
  OSResumeThread(&snddrv.thread);
  OSWaitForSleepers(&snddrv.threadqueue, asleep + 1);
  AXRegisterAuxACallback(AudioCallback, nullptr);
  // The software mix comes back through the aux A return, so that return has to be fully open.
  AXSetAuxAReturnVolume(0xFFFF);
  return 0;
}

// Takes the system down in the reverse direction: the callback first, then the mixer, the driver
// thread, the hardware voices and AX itself.
std::int32_t SNDPLATFORM_restore(StartMode) {
  AXRegisterAuxACallback(nullptr, nullptr);
  // A callback already under way finishes first: its wake-up must not reach
  // the thread of a later installation.
  while (gCallbacksRunning.load() != 0) OSYieldThread();
  if (snddrv.mixeractive) {
    // The driver thread and a callback still running see the route end
    // before its buffers go.
    SNDSYS_entercritical();
    {
      Disabled off;
      snddrv.mixeractive = 0;
    }
    for (int c = 0; c < 6; ++c) {
      SNDMEMI_free(snddrv.punalignedmixbuf[c]);
      snddrv.punalignedmixbuf[c] = nullptr;
      snddrv.pmixbuf[c] = nullptr;
    }
    SNDSYS_leavecritical();
    // Called only after the lock is released and mixeractive is cleared, so the driver thread no
    // longer enters MixFrame.
    MIXrestorefn();
  }
  // A shutdown from inside the critical section must not leave the lock held.
  while (sndgs.incritical > 0) SNDSYS_leavecritical();
  // On the host the driver thread runs beside this one: a pass under way
  // ends before the thread is cancelled, and one about to begin finds its
  // installation gone.
  SNDSYS_entercritical();
  // A thread waiting for the lock finds a different number when it gets in and goes to sleep
  // without touching the mixer or the voices.
  ++snddrv.generation;
  OSCancelThread(&snddrv.thread);
  SNDSYS_leavecritical();
  // Stop every hardware voice the library still holds.
  for (SNDDRVVOICE& d : snddrv.voice) {
    if (d.paxvpb) AXFreeVoice(d.paxvpb);
    d.paxvpb = nullptr;
  }
  AXQuit();
  AIReset();
  return 0;
}

// max is one past the last voice: with 48 DSP voices and 56 in total, the ranges are 0 to 48 and
// 48 to 56.
void SNDPLATFORM_getvoicerange(std::int32_t rendermode, std::int32_t* min, std::int32_t* max) {
  if (rendermode & 0x0200) {
    *min = 0;
    *max = sndgs.sso.set.voicesdsp;
  } else {
    *min = sndgs.sso.set.voicesdsp;
    *max = sndgs.voicestotal;
  }
}

namespace {

// Bytes of the bank from `offset` to the end of its relocatable head
// (hdrsize + spusize, which holds every sample the library reads).
std::int32_t BankBytesFrom(const std::uint8_t* bank, std::int64_t offset) {
  auto be32 = [](const std::uint8_t* p) {
    return static_cast<std::int64_t>((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                     (std::uint32_t{p[2]} << 8) | p[3]);
  };
  // Computed in 64 bits so that two large header sizes cannot overflow. An offset past the end
  // gives 0: sizes of 1000 and 9000 with offset 4000 leave 6000 bytes.
  const std::int64_t left = be32(bank + 8) + be32(bank + 12) - offset;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 0, kUnpackUnbounded));
}

}  // namespace

// Starts a sampled sound on the master voice and its channels. Main-processor voices are handed to
// the software mixer; DSP voices get hardware voices whose addresses, pitch and decoding data are
// set here.
std::int32_t SNDPLATFORM_playtimbre(SNDIPATCHHEADER* hdr, void* sampledata, std::int32_t voice, std::int32_t timemult,
                                    std::int32_t lowpass, std::int32_t highpass) {
  CHANPUB& m = Chan(voice);
  m.samplerate = static_cast<std::uint16_t>(hdr->samplerate);
  m.frames = static_cast<std::uint32_t>(hdr->totalframes);
  m.numchan = static_cast<std::uint8_t>(hdr->numchan);
  auto* data = static_cast<std::uint8_t*>(sampledata);
  const SNDSYSSET& set = sndgs.sso.set;
  if (IsMain(voice)) {
    for (int i = 0; i < m.numchan; ++i) {
      const std::int32_t v = m.voices[i];
      // Loop offsets count from the first channel's sample data, not from that of the channel
      // itself.
      const std::int64_t loopAt = static_cast<std::int64_t>(hdr->sampleoffset[0]) + hdr->loopoffset[i];
      if (!snddrv.mixeractive ||
          MIX_playinit(MixVoice(v), hdr->samplerep, 1, data + hdr->sampleoffset[i], data + loopAt,
                       hdr->ptimestretchdata[i], hdr->timestretchsize[i], hdr->numchan, hdr->totalframes,
                       hdr->sustainstart, hdr->sustainend, hdr->platformver, i,
                       BankBytesFrom(data, hdr->sampleoffset[i]), BankBytesFrom(data, loopAt)) < 0) {
        // A sample the mixer cannot unpack: the sound ends at once.
        for (int k = 0; k < i; ++k) MIX_stop(MixVoice(m.voices[k]));
        // Copied because freeing the voices may change the channel entry during the loop.
        const CHANPUB master = m;
        for (int k = 0; k < master.numchan; ++k) SNDDRV_mixvoicefree(MixVoice(master.voices[k]));
        return 0;
      }
      Snd::Hal::SetPan(v);
    }
    SNDPLATFORM_setpitch(voice);
    SNDPLATFORM_timemult(voice, timemult);
    SNDPLATFORM_lowpass(voice, lowpass);
    SNDPLATFORM_highpass(voice, highpass);
    // Started in a loop of its own, after all channels have been set up, so that no channel plays
    // before another is ready.
    for (int i = 0; i < m.numchan; ++i) MIXplayfn(MixVoice(m.voices[i]));
    return 0;
  }
  const bool looping = hdr->sustainend >= 0;
  const bool adpcm = hdr->samplerep == 18;
  // Where a sound has no loop point, the loop address refers to the silent buffer, in the unit of
  // the sample format.
  const std::uint32_t loopAddress = adpcm ? snddrv.silentmramaddradpcm : snddrv.silentmramaddr16;
  std::int64_t endOffset = looping ? hdr->sustainend : static_cast<std::int64_t>(hdr->totalframes) - 1;
  std::int64_t loopOffset = hdr->sustainstart < 0 ? 0 : hdr->sustainstart;
  const std::uint32_t phys = OSCachedToPhysical(data + hdr->sampleoffset[0]);
  // The physical address is also stored in the patch header, most significant byte first.
  if (hdr->paudioramaddr) {
    hdr->paudioramaddr[0] = static_cast<std::uint8_t>(phys >> 24);
    hdr->paudioramaddr[1] = static_cast<std::uint8_t>(phys >> 16);
    hdr->paudioramaddr[2] = static_cast<std::uint8_t>(phys >> 8);
    hdr->paudioramaddr[3] = static_cast<std::uint8_t>(phys);
  }
  std::uint16_t format;
  std::uint16_t gain;
  std::uint32_t start;
  std::uint32_t stride;
  if (adpcm) {
    format = AX_PB_FORMAT_ADPCM;
    gain = 0;
    // ADPCM addresses count nibbles, two per byte. Each 16-nibble frame has 2 header nibbles and
    // 14 samples, so 100 samples need 8 frames and a stride of 128. Sample offsets are scaled by 8
    // / 7 for the same reason: 28 samples span 32 nibbles.
    start = phys * 2;
    stride = static_cast<std::uint32_t>((hdr->totalframes + 13) / 14) * 16;
    endOffset = endOffset * 8 / 7;
    if (hdr->sustainend > 0) loopOffset = loopOffset * 8 / 7;
  } else {
    format = AX_PB_FORMAT_PCM16;
    gain = 0x800;
    // PCM16 addresses count 16-bit words, one per sample, so the distance between channels is
    // simply the frame count.
    start = phys / 2;
    stride = static_cast<std::uint32_t>(hdr->totalframes);
  }
  snddrv.voice[voice].sampleaddr = static_cast<std::int32_t>(start);
  // Must come before the pan, volume and effect calls, which act on a DSP voice's mix entry only
  // once a hardware voice is held. On failure everything taken has already been given back.
  if (!AllocateAxVoice(voice)) return SNDERR_NOFREESLOT;
  for (int i = 0; i < m.numchan; ++i) {
    const std::int32_t v = m.voices[i];
    Snd::Hal::SetPan(v);
    Snd::Hal::SetVol(v);
    SNDPLATFORM_setfxlevel(v, 0);
  }
  // A 16.16 fixed-point ratio: 16000 Hz on a 32000 Hz output gives 32768. finalpitch is 4096 at
  // normal pitch, so 2048 halves that to 16384.
  std::uint32_t ratio = static_cast<std::uint32_t>(65536.0 * hdr->samplerate / set.outputrate);
  ratio = static_cast<std::uint32_t>(static_cast<double>(ratio) * m.finalpitch / 4096.0);
  // Interrupts stay off until all channels run, so they start in the same audio frame and stay
  // aligned.
  Disabled off;
  for (int i = 0; i < m.numchan; ++i) {
    const std::int32_t v = m.voices[i];
    SNDDRVVOICE& d = snddrv.voice[v];
    AXVPB* ax = d.paxvpb;
    AXPBADPCM coefficients{};
    coefficients.gain = gain;
    AXPBADPCMLOOP loop{};
    if (adpcm && hdr->pcodebookdata[i]) {
      // The table holds eight coefficient pairs: k = 5 fills a[2][1].
      for (int k = 0; k < 16; ++k) coefficients.a[k / 2][k % 2] = ReadBE16(hdr->pcodebookdata[i] + 2 * k);
      coefficients.pred_scale = hdr->pcodebookdata[i][32];
      if (looping && hdr->ploopstatedata[i]) {
        loop.loop_pred_scale = ReadBE16(hdr->ploopstatedata[i]);
        loop.loop_yn1 = ReadBE16(hdr->ploopstatedata[i] + 2);
        loop.loop_yn2 = ReadBE16(hdr->ploopstatedata[i] + 4);
      }
    }
    std::uint32_t current = start + stride * static_cast<std::uint32_t>(i);
    std::uint32_t loopAt = hdr->sustainend > 0 ? current + static_cast<std::uint32_t>(loopOffset) : loopAddress;
    std::uint32_t end = current + static_cast<std::uint32_t>(endOffset) - 2;
    if (adpcm) {
      current += 2;
      // Nibbles 0 and 1 of a frame are its header and hold no sample, so an address there moves to
      // nibble 2: 0x20 and 0x21 both become 0x22. The start address skips the first header in the
      // same way.
      auto offHeader = [](std::uint32_t a) { return (a & 15) == 0 ? a + 2 : (a & 15) == 1 ? a + 1 : a; };
      loopAt = offHeader(loopAt);
      end = offHeader(end);
    }
    d.sampleaddr = static_cast<std::int32_t>(start + stride * static_cast<std::uint32_t>(i));
    AXSetVoiceSrcType(ax, AX_SRC_TYPE_LINEAR);
    AXPBSRC src{static_cast<std::uint16_t>(ratio >> 16), static_cast<std::uint16_t>(ratio), 0, {}};
    AXSetVoiceSrc(ax, &src);
    AXSetVoiceAdpcm(ax, &coefficients);
    AXSetVoiceAdpcmLoop(ax, &loop);
    AXPBADDR addr{static_cast<std::uint16_t>(looping ? 1 : 0), format, loopAt, end, current};
    AXSetVoiceAddr(ax, &addr);
    AXSetVoiceState(ax, AX_PB_STATE_RUN);
    // From here on iSNDserve watches the voice and frees it when the hardware has stopped.
    d.state = 1;
  }
  return 0;
}

// Starts a sound fed by packets, which only the software mixer can play. If one channel cannot be
// set up, those already set up are stopped and the call reports that it is not supported.
std::int32_t SNDPLATFORM_packetplay(std::int32_t pktchan, std::int32_t voice, std::int32_t timemult,
                                    std::int32_t lowpass, std::int32_t highpass, const SNDSAMPLEFORMAT* format,
                                    const SNDSAMPLEATTR* attr) {
  if (!IsMain(voice) || !snddrv.mixeractive) return SNDERR_NOTSUPPORTED;
  CHANPUB& m = Chan(voice);
  for (int i = 0; i < m.numchan && i < 6; ++i) {
    const std::int32_t v = m.voices[i];
    // No sample address, length or loop is given: the packet unpacker fetches its data as it
    // plays.
    if (MIX_playinit(MixVoice(v), format->samplerep, 0, nullptr, nullptr, attr->ptsdata[i], attr->tsdatasize[i],
                     m.numchan, 0, -1, -1, attr->platformver, i, kUnpackUnbounded, kUnpackUnbounded) < 0) {
      for (int k = 0; k < i; ++k) MIX_stop(MixVoice(m.voices[k]));
      return SNDERR_NOTSUPPORTED;
    }
    snddrv.voice[v].pktchan = static_cast<std::int8_t>(pktchan);
    Snd::Hal::SetPan(v);
  }
  SNDPLATFORM_setpitch(voice);
  SNDPLATFORM_timemult(voice, timemult);
  SNDPLATFORM_lowpass(voice, lowpass);
  SNDPLATFORM_highpass(voice, highpass);
  for (int i = 0; i < m.numchan && i < 6; ++i) MIXplayfn(MixVoice(m.voices[i]));
  return 0;
}

// Stops all channels of a sound. Main-processor voices are stopped in the mixer and freed; DSP
// voices are stopped in hardware and then released with the interrupts off, so that AX cannot take
// one away halfway through.
std::int32_t SNDPLATFORM_stop(std::int32_t voice) {
  // A copy, since freeing a voice may change the list being walked.
  const CHANPUB m = Chan(voice);
  if (IsMain(voice)) {
    for (int i = 0; i < m.numchan && i < 6; ++i) {
      MIXstopfn(MixVoice(m.voices[i]));
      if (Chan(m.voices[i]).status != 0) SNDVOICEI_free(m.voices[i]);
    }
    return 0;
  }
  Disabled off;
  for (int i = 0; i < m.numchan && i < 6; ++i) {
    const std::int32_t v = m.voices[i];
    SNDDRVVOICE& d = snddrv.voice[v];
    // No hardware voice is left, for example after a drop, so only the library's voice may need
    // freeing.
    if (!d.paxvpb) {
      if (Chan(v).status != 0) SNDVOICEI_free(v);
      continue;
    }
    AXSetVoiceState(d.paxvpb, AX_PB_STATE_STOP);
    if (d.state) {
      FreeAxVoice(v, 0);
      d.state = 0;
    }
  }
  return 0;
}

std::int32_t SNDPLATFORM_setpitch(std::int32_t voice) {
  const CHANPUB& m = Chan(voice);
  const SNDSYSSET& set = sndgs.sso.set;
  if (IsMain(voice)) {
    for (int i = 0; i < m.numchan && i < 6; ++i) {
      // The mixer takes a 16.16 rate. At 16000 Hz on a 32000 Hz output with finalpitch 4096 the
      // inner quotient is 16384, and 4096 * 16384 >> 11 gives 32768, half speed. The product needs
      // 64 bits and is capped to fit a signed 32-bit value.
      const std::uint64_t rate = (static_cast<std::uint64_t>(m.finalpitch) *
                                  (static_cast<std::uint64_t>(m.samplerate) * 32768 / set.outputrate)) >> 11;
      MIXsetpitchfn(MixVoice(m.voices[i]), static_cast<std::int32_t>(std::min<std::uint64_t>(rate, 0x7FFFFFFF)));
    }
    return 0;
  }
  // The hardware takes a float instead: the same example gives 2048 / 4096 = 0.5.
  const float ratio = static_cast<float>(((static_cast<std::uint64_t>(m.samplerate) * 4096 / set.outputrate) * m.finalpitch) >> 12) / 4096.0f;
  for (int i = 0; i < m.numchan && i < 6; ++i) {
    SNDDRVVOICE& d = snddrv.voice[m.voices[i]];
    if (!d.paxvpb) return SNDERR_INVALIDHANDLE;
    AXSetVoiceSrcRatio(d.paxvpb, ratio);
  }
  return 0;
}

// Time stretching exists only in the software mixer; for other voices the call succeeds without
// effect.
std::int32_t SNDPLATFORM_timemult(std::int32_t voice, std::int32_t mult) {
  if (!IsMain(voice)) return 0;
  const CHANPUB& m = Chan(voice);
  for (int i = 0; i < m.numchan && i < 6; ++i) MIX_settimemult(MixVoice(m.voices[i]), mult);
  return 0;
}

// The mixer wants the cutoff as a fraction of half the output rate: 8000 Hz at a 32000 Hz output
// becomes 0.5. DSP voices are left unfiltered and the call still returns 0.
std::int32_t SNDPLATFORM_lowpass(std::int32_t voice, std::int32_t cutoff) {
  if (!IsMain(voice)) return 0;
  const CHANPUB& m = Chan(voice);
  for (int i = 0; i < m.numchan && i < 6; ++i)
    MIX_setlowpass(MixVoice(m.voices[i]), static_cast<float>(cutoff) / (sndgs.sso.set.outputrate / 2.0f));
  return 0;
}

// In contrast to the lowpass, the cutoff is passed on unscaled.
std::int32_t SNDPLATFORM_highpass(std::int32_t voice, std::int32_t cutoff) {
  if (!IsMain(voice)) return 0;
  const CHANPUB& m = Chan(voice);
  for (int i = 0; i < m.numchan && i < 6; ++i) MIX_sethighpass(MixVoice(m.voices[i]), cutoff);
  return 0;
}

// Adds the filter to each channel of the sound, with the channel's position so that the mixer can
// tell them apart. DSP voices are refused with an error here, not ignored.
std::int32_t SNDPLATFORM_filteradd(std::int32_t voice, SNDFILTERDEF* filter) {
  if (!IsMain(voice)) return SNDERR_WRONGKIND;
  const CHANPUB& m = Chan(voice);
  for (int i = 0; i < m.numchan && i < 6; ++i) MIX_filteradd(MixVoice(m.voices[i]), i, filter);
  return 0;
}

// Applies one bus level to a single voice, not to the whole sound. A DSP voice has just one aux A
// send for all buses, so the bus set last decides its level; the callers here pass bus 0 for such
// voices.
std::int32_t SNDPLATFORM_setfxlevel(std::int32_t voice, std::int32_t bus) {
  CHANPUB& c = Chan(voice);
  if (IsDsp(voice)) {
    AXVPB* ax = snddrv.voice[voice].paxvpb;
    // Without a hardware voice there is nothing to set; the level is computed again when one is
    // acquired.
    if (!ax) return 0;
    Disabled off;
    if (!c.isLfe) MixAuxA(gMix[ax->index], static_cast<std::int32_t>(c.finalvol * c.pFxVolume[bus].fxLevel * 32767.0f));
    return 0;
  }
  if (IsMain(voice)) {
    SNDMIX_setwetgain(MixVoice(voice), bus, c.finalvol * c.pFxVolume[bus].fxLevel);
    return 0;
  }
  return SNDERR_NOTSUPPORTED;
}

// Returns the playing position in frames, or -1 if the voice has none. For DSP voices it is the
// distance from the channel's start address. ADPCM distances count nibbles, so 128 becomes 112
// frames.
std::int32_t SNDPLATFORM_getcurframe(std::int32_t voice) {
  if (IsMain(voice)) return MIX_getframe(MixVoice(voice));
  if (!IsDsp(voice)) return -1;
  SNDDRVVOICE& d = snddrv.voice[voice];
  if (!d.paxvpb || d.sampleaddr < 0) return -1;
  Disabled off;
  // A stopped voice is reported at its end address.
  const std::uint32_t address = AXIsVoiceStopped(d.paxvpb) ? AXGetVoiceEndAddr(d.paxvpb) : AXGetVoiceCurrentAddr(d.paxvpb);
  const std::int64_t delta = static_cast<std::int64_t>(address) - d.sampleaddr;
  // An address before the start counts as frame 0.
  if (delta < 0) return 0;
  return static_cast<std::int32_t>(Chan(voice).samplerep == 18 ? delta * 7 / 8 : delta);
}

std::int32_t SNDPLATFORM_memlimits(std::int32_t, std::int32_t) { return SNDERR_NOTSUPPORTED; }
std::int32_t SNDPLATFORM_memlargestunused(std::int32_t*) { return SNDERR_NOTSUPPORTED; }
std::int32_t SNDPLATFORM_memdisplay(char*, std::int32_t) { return SNDERR_NOTSUPPORTED; }
std::int32_t SNDPLATFORM_outputlatency() { return SNDERR_NOTSUPPORTED; }

// Initialised once: a driver thread of an earlier installation may still be
// letting the lock go on its way to park.
void SNDI_mutexalloc() {
  static const bool initialised = [] {
    OSInitMutex(&snddrv.mutex);
    return true;
  }();
  (void)initialised;
}
void SNDI_mutexlock() { OSLockMutex(&snddrv.mutex); }
void SNDI_mutexunlock() { OSUnlockMutex(&snddrv.mutex); }
// The mutex stays initialised between installations, so there is nothing to undo.
void SNDI_mutexfree() {}

// Converts a mixer voice to the library's numbering and returns the first voice of its sound. A
// negative masterchan means that the voice is itself the master.
std::int32_t SNDDRV_getmastervoice(std::int32_t mixvoice) {
  const std::int32_t v = mixvoice + sndgs.sso.set.voicesdsp;
  return Chan(v).masterchan >= 0 ? Chan(v).masterchan : v;
}

// Finds the voice's place in its master's list, which the packet unpackers use as their channel
// number. A voice that is not listed counts as channel 0.
std::int32_t SNDDRV_getsamplechan(std::int32_t mixvoice) {
  const std::int32_t v = mixvoice + sndgs.sso.set.voicesdsp;
  const CHANPUB& m = Chan(SNDDRV_getmastervoice(mixvoice));
  for (int i = 0; i < m.numchan && i < 6; ++i)
    if (m.voices[i] == v) return i;
  return 0;
}

// Given to the mixer at start as its way to report a voice it has let go. The status test keeps a
// voice that is already free from being freed again.
void SNDDRV_mixvoicefree(std::int32_t mixvoice) {
  const std::int32_t v = mixvoice + sndgs.sso.set.voicesdsp;
  if (sndgs.chan && IsMain(v) && Chan(v).status != 0) SNDVOICEI_free(v);
}

namespace Snd::Hal {

// A DSP voice takes its volume as one hardware level, with aux A set separately. A main-processor
// voice has volume and panning combined into one gain per output, so the balances must be current
// when this runs.
void SetVol(std::int32_t voice) {
  CHANPUB& c = Chan(voice);
  if (IsDsp(voice)) {
    AXVPB* ax = snddrv.voice[voice].paxvpb;
    if (ax) {
      Disabled off;
      MixVolume(gMix[ax->index], static_cast<std::int32_t>(258.0f * c.finalvol * static_cast<float>(c.drylevel)));
    }
    SNDPLATFORM_setfxlevel(voice, 0);
    return;
  }
  if (!IsMain(voice)) return;
  const float gain = c.finalvol * static_cast<float>(c.drylevel) / 127.0f;
  const int outputs = snddrv.outputchannels == 1 ? 2 : snddrv.outputchannels;
  for (int o = 0; o < outputs; ++o) SNDMIX_setdrygain(MixVoice(voice), o, gain * snddrv.voice[voice].balances[o]);
  for (int b = 0; b < gMaxFxBuses; ++b) SNDPLATFORM_setfxlevel(voice, b);
}

void SetPan(std::int32_t voice) {
  CHANPUB& c = Chan(voice);
  float* g = snddrv.voice[voice].balances;
  // Cleared first, so that an LFE channel and outputs not set below end with gain 0.
  for (int i = 0; i < 6; ++i) g[i] = 0.0f;
  if (c.isLfe) {
    // no speaker gains
  } else if (gFoldDownTarget == FOLDDOWNTARGET_MONO) {
    // 0.7071 is the square root of one half, so the two speakers together keep the power of a
    // single one.
    g[0] = g[1] = 0.7071f;
  } else {
    SNDI_aztospkrvol(c.azimuth, g);
  }
  // With surround output the table replaces the gains computed above. The order is front right,
  // surround right, surround left, front left, which is what AudioCallback expects of the mix.
  if (IsMain(voice) && snddrv.outputchannels >= 3 && !c.isLfe) {
    const std::uint16_t* row = gSurround[(c.azimuth >> 8) & 0xFF];
    g[0] = row[1] / 32767.0f;
    g[1] = row[3] / 32767.0f;
    g[2] = row[2] / 32767.0f;
    g[3] = row[0] / 32767.0f;
    g[5] = 0.0f;
  }
  if (IsDsp(voice)) {
    AXVPB* ax = snddrv.voice[voice].paxvpb;
    if (ax) {
      Disabled off;
      MixPan(gMix[ax->index], c.azimuth, g, c.isLfe != 0);
    }
  } else if (IsMain(voice)) {
    // The mixer holds only combined gains, so new balances take effect through SetVol.
    SetVol(voice);
  }
}

void SetDry(std::int32_t voice) { SetVol(voice); }

}  // namespace Snd::Hal

// The regular upkeep of the DSP voices: sounds that have finished are freed, releases put off by
// DropCallback are done, and then marked level changes are sent to the hardware. Interrupts stay
// off throughout, so no voice is dropped between these steps.
void iSNDserve() {
  if (!sndgs.installed || !sndgs.chan) return;
  Disabled off;
  for (std::int32_t j = 0; j < sndgs.sso.set.voicesdsp; ++j) {
    SNDDRVVOICE& d = snddrv.voice[j];
    // A voice has finished when it was started here and the hardware has since stopped. The first
    // stopped channel found ends all channels of its sound.
    if (!d.paxvpb || d.state != 1 || d.sampleaddr < 0 || !AXIsVoiceStopped(d.paxvpb)) continue;
    const std::int32_t master = Chan(j).masterchan >= 0 ? Chan(j).masterchan : j;
    const CHANPUB m = Chan(master);
    for (int i = 0; i < m.numchan && i < 6; ++i) {
      const std::int32_t v = m.voices[i];
      if (!IsDsp(v)) continue;
      if (snddrv.voice[v].paxvpb) FreeAxVoice(v, 0);
      snddrv.voice[v].state = 0;
    }
    // Catches a voice that its master's list did not include.
    if (Chan(j).status != 0 && !snddrv.voice[j].paxvpb) SNDVOICEI_free(j);
  }
  if (snddrv.freenextframe) {
    for (std::int32_t j = 0; j < sndgs.sso.set.voicesdsp; ++j) {
      SNDDRVVOICE& d = snddrv.voice[j];
      if (!d.freenextframe) continue;
      d.freenextframe = 0;
      if (d.paxvpb) AXFreeVoice(d.paxvpb);
      d.paxvpb = nullptr;
    }
    snddrv.freenextframe = 0;
  }
  // Done last, so that voices freed above are already detached and get no more writes.
  for (SNDDRVMIXCHANNEL& m : gMix) MixUpdate(m);
}

// Turns calls arriving hz times a second into 100 server runs a second. At 111 Hz the first ten
// calls run the server once each; on the eleventh the target is still 9 while audiotick is already
// 10, so that call runs nothing.
void SNDSYSI_timerservice(std::int32_t hz) {
  if (!sndgs.installed || hz <= 0) return;
  // A new rate starts both counters afresh, since they are only comparable at one rate.
  if (hz != sndgs.currenttimerhz) {
    sndgs.currenttimerhz = static_cast<std::int16_t>(hz);
    sndgs.audiotick = 0;
    sndgs.servertick = 0;
  }
  sndgs.servertick += 1;
  const std::uint32_t target = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sndgs.servertick) * 100 / static_cast<std::uint32_t>(hz));
  while (sndgs.audiotick <= target) SNDSYSI_100hzserver();
}

void SNDSYSI_100hzserver() {
  // The loop in SNDSYSI_timerservice ends because this count rises. The hardware voices are served
  // before the clients, so the clients find finished sounds already freed.
  sndgs.audiotick += 1;
  iSNDserve();
  for (int i = 0; i < sndgs.numserverclients100hz; ++i) sndgs.serverclient100hz[i]();
  SNDVOICEI_update100hz();
}

void SNDSYSI_variabletimerservice() {
  // The driver thread calls this on every timer service, but the clients run only when the rounded
  // tick has moved.
  if (gVariableTimerTick == gVariableTimerSeen) return;
  gVariableTimerSeen = gVariableTimerTick;
  for (CListDNode* n = gVariableTimerList.phead; n;) {
    // Read before the call, so that a client may take itself off the list.
    CListDNode* next = n->pnext;
    // The cast relies on the list node being at the start of the client structure.
    auto* client = reinterpret_cast<VariableTimerClient*>(n);
    client->pClientFunc(client->pClientData);
    n = next;
  }
}
