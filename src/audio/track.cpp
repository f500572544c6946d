/*
 * Runs the voices of a playing track: picks a variation, finds voice slots, starts, releases and
 * stops tones, and at render time gives the voices their volume, pitch and yaw.
 * Track_IniPerformance fills the performance record, and Track_SetRenderer takes its render
 * function from a table that Track_InitModule must have filled first. Track_RndrAllocVoices hands
 * a group of slots to Track_RndrStartTone, and Track_VoiceEndCB empties a slot when its voice
 * ends. Track_StopPerf and Track_FreePerf go through the registered generator, while cycling,
 * checking and session calls are forwarded to the sequencer.
 */
#include "audio/track.h"

#include <cmath>

#include "audio/mixer.h"
#include "audio/sequence.h"
#include "audio/sound_manager.h"
#include "foundation/rand_float.h"
#include "platform/startup_hooks.h"

namespace TULM::Audio {

namespace {
// Both tables start out zeroed, so an unregistered generator has null functions and an
// unregistered renderer is a null pointer, which Track_Render tests for. Renderers are indexed by
// positional first, then stereo.
ITrackGen s_perfGenerators[2] = {};
TrackRenderer s_perfRenderers[2][2] = {};

constexpr float kHalfPi = 1.5707964f;

std::uint32_t Flags(const Performance* perf) { return perf->pres->flags.get(); }

unsigned VoicesPerTone(const Performance* perf) { return Track_RndrGetNbVoices(perf->pres); }

// Deletes the voice in one slot and keeps the voicePoly count in step. An out-of-range or empty
// slot is ignored, so a caller may pass the partner of a pair untested. The count is checked
// before the decrement because it is a 4-bit field and would wrap from 0 to 15.
void ClearSlot(Performance* perf, unsigned slot) {
  if (slot >= kPerformanceVoices || perf->voices[slot] == nullptr) return;
  Voice_Delete(perf->voices[slot]);
  perf->voices[slot] = nullptr;
  if (perf->flags.bits.voicePoly > 0) perf->flags.bits.voicePoly = perf->flags.bits.voicePoly - 1;
}

// Stores the choice both in the performance and in the track, which other performances may share.
// A varsel of 4 or more steps through in order; lower values draw at random, where 2 avoids this
// performance's own last choice and 3 avoids the last one made for the track.
void AutoSelectVariation(Performance* perf) {
  Track& track = *perf->pres;
  const unsigned n = track.nvarsPerRange;
  if (n <= 1) {
    perf->curVarID = 0;
    return;
  }
  std::uint8_t v;
  if (track.varsel >= 4) {
    // A fresh performance holds 0xFF here, and adding 1 wraps the byte to 0, so stepping begins at
    // variation 0.
    v = static_cast<std::uint8_t>(perf->curVarID + 1);
  } else {
    const float r = RandFloat();
    // Rounds to the nearest index: with 4 variations and r at 0.5, 0.5 + 0.5 * 3 is 2, giving
    // variation 2.
    v = static_cast<std::uint8_t>(std::trunc(0.5f + r * static_cast<float>(n - 1)));
    if (track.varsel == 3 && v == track.lastVar) ++v;
    if (track.varsel == 2 && v == perf->curVarID) ++v;
  }
  // The increments above can land on n itself, and this brings them back to the start: with 4
  // variations, 3 becomes 4 and then 0.
  if (v >= n) v = static_cast<std::uint8_t>(v - n);
  perf->curVarID = v;
  track.lastVar = v;
}

// The modulation each renderer starts from.
VoiceModulation RenderModulation(float rate) {
  VoiceModulation mod{};
  mod.rateFac = rate;
  mod.flags.vol = 1;
  mod.flags.rate = 1;
  return mod;
}

// One modulation record serves all slots: rate and reverb send stay the same for the whole
// performance, while volume and yaw are rewritten for each voice.
void RenderSlots(EmitterInstance* instance, Performance* perf, VoiceModulation& mod, float level, bool stereo,
                 float spread, float yaw) {
  const bool alternate = stereo && (Flags(perf) & TrackFlags::kStereoAlternate) != 0;
  mod.rvbSend = TrkCompRvbSendFromDistance(instance, 0.0f);
  for (unsigned slot = 0; slot < perf->maxVoicePolyphony && slot < kPerformanceVoices; ++slot) {
    Voice* voice = perf->voices[slot];
    if (voice == nullptr) continue;
    // Track_SetupVolume also zeroes the yaw, so the yaw has to be set after it. An initVel of 100
    // at level 0.5 gives volume 50.
    Track_SetupVolume(&mod.vols, static_cast<short>(std::trunc(static_cast<float>(voice->initVel) * level)));
    // Stereo pairs begin on even slots, so the two voices of a pair get opposite yaws.
    mod.vols.yaw = stereo ? ((slot & 1) == 0 ? -spread : spread) : yaw;
    if (alternate) {
      // One side of the pair starts a frame after its partner.
      const bool delayed = perf->flags.bits.multiflip ? (slot & 1) == 1 : (slot & 1) == 0;
      // Clearing fetched keeps the delay from being set again on the next render while the flag
      // stays clear.
      if (delayed && voice->flags.fetched) {
        voice->flags.fetched = 0;
        voice->timer = 1;
      }
    }
    voice->pSoundBank = instance->pSoundBank;
    Voice_Render(voice, &mod);
  }
}
}  // namespace

bool Track_InitModule() {
  Track_RegRdrInterface(0, 0, &TrackRenderMono);
  Track_RegRdrInterface(0, 1, &TrackRenderStereo);
  Track_RegRdrInterface(1, 0, &TrackRender3D);
  Track_RegRdrInterface(1, 1, &TrackRenderStereo3D);
  return true;
}

// Copies the function pointers, so the caller's structure need not outlive the call.
void Track_RegGenInterface(unsigned char kind, const ITrackGen* gen) {
  if (kind < 2 && gen != nullptr) s_perfGenerators[kind] = *gen;
}

void Track_RegRdrInterface(unsigned char positional, unsigned char stereo, TrackRenderer renderer) {
  if (positional < 2 && stereo < 2) s_perfRenderers[positional][stereo] = renderer;
}

// A null track is served by kind 0. Only fUpdate is tested, so a generator has to be registered
// with all its functions: callers use fStop and fFree without a check of their own.
const ITrackGen* Track_GetGenInterface(const Track* track) {
  const ITrackGen& gen = s_perfGenerators[track != nullptr && (track->flags.get() & TrackFlags::kGenKind1) ? 1 : 0];
  // An entry never registered has no functions: such a track plays nothing.
  return gen.fUpdate != nullptr ? &gen : nullptr;
}

void Track_StopPerf(Performance* perf, TrackStopMode mode) {
  if (perf == nullptr || perf->pres == nullptr) return;
  if (const ITrackGen* gen = Track_GetGenInterface(perf->pres)) gen->fStop(perf, mode);
}

void Track_FreePerf(Performance* perf) {
  if (perf == nullptr || perf->pres == nullptr) return;
  if (const ITrackGen* gen = Track_GetGenInterface(perf->pres)) gen->fFree(perf);
}

void Track_Cycle(float seconds) { Sequence_Cycle(seconds); }
void Track_ExitSession() { Sequence_ExitSession(); }
void Track_Check(Track* track, Instrument* instrument, TrackCmd* cmds) { Sequence_Check(track, instrument, cmds); }
void Track_StopAllPerfsFromSes(const Session* session) { Sequence_StopAllPerfsFromSes(session); }
void Track_FreeAllPerformancesFromSession(const Session* session) {
  Sequence_FreeAllPerformancesFromSession(session);
}

// Prepares the record without starting anything. It leaves pfRender, perfId and the list link
// alone, so Track_SetRenderer has to run before Track_Render can have an effect.
bool Track_IniPerformance(Performance* perf, EmitterInstance* instance, Track* track, float distAttn) {
  if (perf == nullptr || instance == nullptr || track == nullptr) return false;
  perf->pres = track;
  perf->tempo = TrackTempo(*track);
  perf->attn = instance->attn;
  perf->distAttn = distAttn;
  perf->pitch = instance->pitch;
  perf->deltaPitch = instance->pitchRate;
  perf->trkID = 0;
  perf->curVarID = 0xFF;
  perf->nxtVarID = 0xFF;
  perf->state = PERFORMANCE_STATE_ALLOCATED;
  perf->flags.all = 0;
  perf->voiceMod.flags = VoiceModulationFlags{};
  perf->curVoice = 0;
  // The limit is the size of the voices array: a track asking for 12 voices gets 8, one asking for
  // 3 keeps 3.
  perf->maxVoicePolyphony =
      static_cast<std::uint8_t>(track->voicePoly < kPerformanceVoices ? track->voicePoly : kPerformanceVoices);
  perf->pSession = instance->pSession;
  // A missing instrument is stored as null, which makes Track_Start refuse and Track_Render skip
  // the performance.
  perf->pins = instance->pInstrument == NoInstrument() ? nullptr : instance->pInstrument;
  perf->cmds = instance->pCmds;
  for (Voice*& v : perf->voices) v = nullptr;
  Track_AttachToEmitter(perf, instance);
  return true;
}

void Track_ExiPerformance(Performance* perf) {
  if (perf == nullptr) return;
  // Has to come before pres is cleared, because detaching reads the track's flags to see whether
  // the emitter instance must stop too.
  Track_DetachFromEmitter(perf);
  perf->pres = nullptr;
  perf->pins = nullptr;
  perf->pSession = nullptr;
  perf->pfRender = nullptr;
  perf->cmds = nullptr;
  perf->state = PERFORMANCE_STATE_FREE;
}

bool Track_Start(Performance* perf, unsigned char, TrackPlayMode) {
  if (perf == nullptr || perf->pres == nullptr || perf->pins == nullptr) return false;
  perf->voiceMod.flags = VoiceModulationFlags{};
  return true;
}

void Track_Stop(Performance* perf, TrackStopMode mode) {
  Track_RndrStopAllVoices(perf, mode);
  perf->nxtVarID = 0xFF;
}

// A requested variation counts only when varsel is 0, and even then 0xFF and 0xFE ask for an
// automatic choice. A number past the end becomes the last one: 9 out of 4 variations gives 3.
void Track_SetupVariation(Performance* perf, unsigned char v) {
  const Track& track = *perf->pres;
  if (track.varsel != 0 || v == 0xFF || v == 0xFE) {
    AutoSelectVariation(perf);
  } else {
    perf->curVarID = v < track.nvarsPerRange ? v : static_cast<std::uint8_t>(track.nvarsPerRange - 1);
  }
}

void Track_Tick(Performance* perf, float seconds) {
  if (!(std::fabs(perf->deltaPitch) > kTrackEpsilon)) return;
  // deltaPitch is the change per hundredth of a second: 0.01 over 0.02 seconds adds 0.02.
  float p = perf->pitch + perf->deltaPitch * 100.0f * seconds;
  if (p < 0.0f) p = 0.0f;
  if (p > 4.0f) p = 4.0f;
  perf->pitch = p;
  // Exact comparison works because the clamps above assign these very values. A ramp that reaches
  // either end stops the track softly.
  if (p == 0.0f || p == 4.0f) {
    Track_RndrStopAllVoices(perf, TRACK_STOP_SOFT);
    perf->nxtVarID = 0xFF;
  }
}

// The mixer's levels replace the factors of 1 only when it has an answer for the emitter's
// category. attn is applied here; distAttn is left to the positional renderers.
void Track_Render(Performance* perf) {
  EmitterInstance* instance = perf->pemit;
  if (instance == nullptr || perf->pins == nullptr || perf->pfRender == nullptr) return;
  float volume = 1.0f;
  float pitch = 1.0f;
  if (instance->pres != nullptr) {
    const AMixer* mixer = AMixer::GetSingletonPtr();
    float v = 1.0f;
    float p = 1.0f;
    if (mixer != nullptr && mixer->GetMixLevels(instance->pres->mixCategory.get(), instance->location, v, p)) {
      volume = v;
      pitch = p;
      // The HOME menu keeps the game's sounds at full level.
      if (KZ::StartupIsHBMActive()) volume = 1.0f;
    }
  }
  perf->pfRender(instance, perf, volume * perf->attn, pitch);
}

void Track_SetRenderer(Performance* perf, unsigned char positional) {
  perf->pfRender = s_perfRenderers[positional != 0 ? 1 : 0][TrackIsStereo(*perf->pres) ? 1 : 0];
}

void Track_AttachToEmitter(Performance* perf, EmitterInstance* instance) {
  if (instance == nullptr || instance->pres == nullptr) return;
  perf->pemit = instance;
  instance->pPerformance = perf;
  perf->emiTmplID = instance->pres->templateID.get();
}

void Track_DetachFromEmitter(Performance* perf) {
  EmitterInstance* instance = perf->pemit;
  if (instance == nullptr) return;
  // Both links are cut before StopInstance, so the sound manager receives an instance that no
  // longer points at this performance.
  instance->pPerformance = nullptr;
  perf->pemit = nullptr;
  if (perf->pres != nullptr && (Flags(perf) & TrackFlags::kBound) != 0) {
    if (ASoundManager* sounds = ASoundManager::GetSingletonPtr()) sounds->StopInstance(instance, TRACK_STOP_HARD);
  }
}

// Finds n neighbouring slots, 1 for mono and 2 for stereo, searching round from curVoice in steps
// of n: with 4 slots, stereo and curVoice 2, it tries slot 2 and then 0. Empty slots and voices in
// the released or free state can be taken; others are left playing, and null is returned if no
// group is found. The result points into perf->voices.
Voice** Track_RndrAllocVoices(Performance* perf, short volume, bool looper) {
  const unsigned n = VoicesPerTone(perf);
  const unsigned m = perf->maxVoicePolyphony;
  if (m == 0 || n > m) return nullptr;
  const bool stereo = n == 2;
  unsigned e = perf->curVoice;
  if (e >= m) e = 0;
  bool found = false;
  for (unsigned tried = 0; tried < m; tried += n) {
    Voice* v = perf->voices[e];
    if (v == nullptr) {
      if (stereo && e + 1 < kPerformanceVoices) ClearSlot(perf, e + 1);
      found = true;
      break;
    }
    if (v->state == VOICE_STATE_RELEASED || v->state == VOICE_STATE_FREE) {
      ClearSlot(perf, e);
      if (stereo && e + 1 < kPerformanceVoices) ClearSlot(perf, e + 1);
      found = true;
      break;
    }
    e += n;
    if (e >= m) e = 0;
  }
  if (!found) return nullptr;
  if (e + n > kPerformanceVoices) return nullptr;

  VoiceAllocationInfo info;
  // A looping voice starts locked, so the search above will not take its slot while it stays in
  // that state.
  info.initialState = looper ? VOICE_STATE_LOCKED : VOICE_STATE_RELEASED;
  info.flags.looping = looper ? 1 : 0;
  const Emitter* emitter = perf->pemit != nullptr ? perf->pemit->pres : nullptr;
  const bool noReverb = (emitter != nullptr && (emitter->flags & EmitterFlags::kNoReverb) != 0) ||
                        (Flags(perf) & TrackFlags::kNoReverb) != 0 || stereo;
  info.flags.noReverb = noReverb ? 1 : 0;
  info.priority = emitter != nullptr ? emitter->priority : 0;
  info.endProc = &Track_VoiceEndCB;
  // The id is stored plus one and Track_VoiceEndCB subtracts it again, so performance 0 is carried
  // as 1. userData2 below carries the slot.
  info.userData = perf->perfId + 1;
  Track_SetupVolume(&info.vols, volume);
  for (unsigned i = 0; i < n; ++i) {
    info.userData2 = static_cast<std::int32_t>(e + i);
    Voice* voice = Voice_Alloc(info);
    if (voice == nullptr) {
      // A pair is given whole or not at all: if the second voice fails, the first is deleted
      // again.
      for (unsigned k = 0; k < i; ++k) ClearSlot(perf, e + k);
      return nullptr;
    }
    perf->voices[e + i] = voice;
    perf->flags.bits.voicePoly = perf->flags.bits.voicePoly + 1;
  }
  perf->curVoice = static_cast<std::uint8_t>(e + n >= m ? 0 : e + n);
  // Flips which slot of a pair RenderSlots delays. After a reset, the first tone delays the odd
  // slot and the second the even one.
  if ((Flags(perf) & TrackFlags::kStereoAlternate) != 0) perf->flags.bits.multiflip = !perf->flags.bits.multiflip;
  return &perf->voices[e];
}

void Track_RndrStartTone(Performance* perf, Voice** group, Tone* tone, unsigned char velocity, float rate) {
  // A failed Track_RndrAllocVoices can be passed straight in; the tone is then not played.
  if (group == nullptr) return;
  const unsigned n = VoicesPerTone(perf);
  for (unsigned i = 0; i < n; ++i) {
    if (group[i] != nullptr) Voice_Start(group[i], tone, &perf->voiceMod, rate, velocity, 0);
  }
}

// Releases just one group playing the tone. The search begins at the group allocated last, then
// goes on from curVoice upwards.
void Track_RndrReleaseTone(Performance* perf, Tone* tone) {
  const int n = static_cast<int>(VoicesPerTone(perf));
  const int m = perf->maxVoicePolyphony;
  if (m == 0 || n > m) return;
  // Signed arithmetic lets this go below zero and wrap: with 4 mono slots and curVoice 0, -1
  // becomes slot 3.
  int b = perf->curVoice - n;
  if (b < 0) b += m;
  for (int g = 0; g < m / n; ++g) {
    Voice* first = perf->voices[b];
    if (first != nullptr && first->ptone == tone) {
      for (int i = 0; i < n && b + i < static_cast<int>(kPerformanceVoices); ++i)
        if (perf->voices[b + i] != nullptr) Voice_Release(perf->voices[b + i]);
      return;
    }
    b += n;
    if (b >= m) b = 0;
  }
}

// A hard stop deletes the voices and is finished on return. A soft stop only releases them and
// keeps the slots filled, so the state stays STOPPING until Track_VoiceEndCB has counted the last
// voice out; with no voices it is STOPPED at once.
void Track_RndrStopAllVoices(Performance* perf, TrackStopMode mode) {
  const unsigned m = perf->maxVoicePolyphony;
  if (mode == TRACK_STOP_HARD) {
    for (unsigned i = 0; i < m && i < kPerformanceVoices; ++i) {
      if (perf->voices[i] != nullptr) Voice_Delete(perf->voices[i]);
      perf->voices[i] = nullptr;
    }
    perf->state = PERFORMANCE_STATE_STOPPED;
    perf->flags.bits.voicePoly = 0;
    return;
  }
  bool released = false;
  for (unsigned i = 0; i < m && i < kPerformanceVoices; ++i) {
    if (perf->voices[i] == nullptr) continue;
    Voice_Release(perf->voices[i]);
    released = true;
  }
  perf->state = released ? PERFORMANCE_STATE_STOPPING : PERFORMANCE_STATE_STOPPED;
}

void Track_VoiceEndCB(Voice* voice, VoiceEndReason) {
  if (voice == nullptr) return;
  Performance* perf = Sequence_PerformanceOfId(voice->userData - 1);
  if (perf == nullptr) return;
  const std::int32_t slot = voice->userData2;
  // The slot is emptied only if it still holds this voice, so a newer voice placed there is kept.
  if (slot >= 0 && slot < static_cast<std::int32_t>(kPerformanceVoices) && perf->voices[slot] == voice)
    perf->voices[slot] = nullptr;
  if (perf->flags.bits.voicePoly > 0) perf->flags.bits.voicePoly = perf->flags.bits.voicePoly - 1;
  if (perf->flags.bits.voicePoly == 0 && perf->state == PERFORMANCE_STATE_STOPPING)
    perf->state = PERFORMANCE_STATE_STOPPED;
}

void Track_SetupVolume(Volumes* volumes, short value) {
  volumes->abs = static_cast<float>(value);
  volumes->yaw = 0.0f;
}

unsigned Track_RndrGetNbVoices(const Track* track) { return track != nullptr && TrackIsStereo(*track) ? 2 : 1; }

// Turns the mixer's send level into an integer from 0 to 127, rounding down: 0.5 gives 63. The
// distance argument is ignored, and a missing emitter or mixer level gives 0.
std::int16_t TrkCompRvbSendFromDistance(const EmitterInstance* instance, float) {
  if (instance == nullptr || instance->pres == nullptr) return 0;
  if ((instance->pres->flags & EmitterFlags::kNoReverb) != 0) return 0;
  float send = 0.0f;
  const AMixer* mixer = AMixer::GetSingletonPtr();
  if (mixer == nullptr || !mixer->GetSendLevel(instance->pres->mixCategory.get(), send)) send = 0.0f;
  const float scaled = std::trunc(send * 127.0f);
  if (scaled < 1.0f) return 0;
  if (scaled >= 127.0f) return 127;
  return static_cast<std::int16_t>(scaled);
}

bool TrackRenderMono(EmitterInstance* instance, Performance* perf, float volume, float pitch) {
  VoiceModulation mod = RenderModulation(perf->pitch * pitch);
  const float yaw = (Flags(perf) & TrackFlags::kAzimuthOverride) ? perf->pres->azimuthOffset.get() : 0.0f;
  RenderSlots(instance, perf, mod, volume, false, 0.0f, yaw);
  return true;
}

// Unlike the mono renderer, this one applies distance attenuation and the Doppler factor, and
// takes the yaw from the instance unless the track overrides it.
bool TrackRender3D(EmitterInstance* instance, Performance* perf, float volume, float pitch) {
  VoiceModulation mod = RenderModulation(pitch * (instance->dopplerPitchFactor * perf->pitch));
  const float yaw = (Flags(perf) & TrackFlags::kAzimuthOverride) ? perf->pres->azimuthOffset.get() : instance->yaw;
  RenderSlots(instance, perf, mod, perf->distAttn * volume, false, 0.0f, yaw);
  return true;
}

bool TrackRenderStereo(EmitterInstance* instance, Performance* perf, float volume, float pitch) {
  if (perf->maxVoicePolyphony == 0) return false;
  VoiceModulation mod = RenderModulation(perf->pitch * pitch);
  const float spread = (Flags(perf) & TrackFlags::kAzimuthOverride) ? perf->pres->azimuthOffset.get() : kHalfPi;
  RenderSlots(instance, perf, mod, volume, true, spread, 0.0f);
  return true;
}

bool TrackRenderStereo3D(EmitterInstance* instance, Performance* perf, float volume, float pitch) {
  VoiceModulation mod = RenderModulation(pitch * (instance->dopplerPitchFactor * perf->pitch));
  // The later assignments win: an azimuth override beats the fixed quarter turn of alternating
  // stereo, which beats the instance's yaw.
  float spread = instance->yaw;
  if (Flags(perf) & TrackFlags::kStereoAlternate) spread = kHalfPi;
  if (Flags(perf) & TrackFlags::kAzimuthOverride) spread = perf->pres->azimuthOffset.get();
  RenderSlots(instance, perf, mod, perf->distAttn * volume, true, spread, 0.0f);
  return true;
}

}  // namespace TULM::Audio
