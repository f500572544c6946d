#pragma once
// The track layer between the sound manager and the sequencer: the
// performance record (the running state of one emitter instance's track),
// the registry of performance generators (kind 0, the sequencer) and of the
// four renderers (mono, stereo, positional, positional stereo), variation
// choice, pitch ramps and the allocation, start, release and stop of a
// performance's voices. Main thread only.
#include <cstdint>

#include "audio/audio_containers.h"
#include "audio/audio_options.h"
#include "audio/session_format.h"
#include "audio/voice.h"

namespace TULM::Audio {

struct EmitterInstance;
class Session;

namespace TrackFlags {
inline constexpr std::uint32_t kLooped = 0x0001;
inline constexpr std::uint32_t kBound = 0x0002;
inline constexpr std::uint32_t kGenKind1 = 0x0004;
inline constexpr std::uint32_t kStereoAlternate = 0x0008;
inline constexpr std::uint32_t kStereo = 0x0010;
inline constexpr std::uint32_t kNoReverb = 0x0020;
inline constexpr std::uint32_t kLoopReport = 0x0080;
inline constexpr std::uint32_t kStatusStart = 0x0200;
inline constexpr std::uint32_t kShape1 = 0x0400;
inline constexpr std::uint32_t kShape3 = 0x0800;
inline constexpr std::uint32_t kShape2 = 0x1000;
inline constexpr std::uint32_t kAzimuthOverride = 0x2000;
inline constexpr std::uint32_t kHoldPitch = 0x4000;
inline constexpr std::uint32_t kHoldAttn = 0x8000;
}  // namespace TrackFlags

namespace EmitterFlags {
inline constexpr std::uint8_t kPositional = 0x01;
inline constexpr std::uint8_t kDoppler = 0x02;
inline constexpr std::uint8_t kNoReverb = 0x04;
inline constexpr std::uint8_t kShape1 = 0x08;
inline constexpr std::uint8_t kShape3 = 0x10;
inline constexpr std::uint8_t kShape2 = 0x20;
}  // namespace EmitterFlags

inline constexpr unsigned kPerformanceVoices = 8;
inline constexpr float kTrackEpsilon = 1.1920929e-07f;

enum PerformanceState : std::int32_t {
  PERFORMANCE_STATE_FREE = 0,
  PERFORMANCE_STATE_ALLOCATED = 1,
  PERFORMANCE_STATE_STOPPED = 2,
  PERFORMANCE_STATE_STOPPING = 3,
  PERFORMANCE_STATE_PRIMING = 4,
  PERFORMANCE_STATE_PRIMED = 5,
  PERFORMANCE_STATE_PLAYING = 6,
  PERFORMANCE_STATE_NB = 7,
};

enum TrackStopMode : std::int32_t { TRACK_STOP_SOFT = 0, TRACK_STOP_HARD = 1 };

union PerformanceFlags {
  struct {
    std::uint16_t looped : 1;
    std::uint16_t global : 1;
    std::uint16_t mildewed : 1;
    std::uint16_t multiflip : 1;
    std::uint16_t voicePoly : 4;
    std::uint16_t varOverride : 1;
    std::uint16_t unused : 7;
  } bits;
  std::uint16_t all;
};

struct Performance;
using TrackRenderer = bool (*)(EmitterInstance* instance, Performance* perf, float volume, float pitch);

struct Performance {
  TListDblLink_S link;  // pprev, pnext in the sequencer's list
  Track* pres;
  Voice* voices[kPerformanceVoices];
  EmitterInstance* pemit;
  Instrument* pins;
  TrackRenderer pfRender;
  VoiceModulation voiceMod;
  float tempo;
  float attn;
  float distAttn;
  float pitch;
  float deltaPitch;
  std::uint32_t emiTmplID;
  Session* pSession;
  std::uint8_t perfId;
  std::uint8_t trkID;
  std::uint8_t curVarID;
  std::uint8_t nxtVarID;
  PerformanceState state;
  PerformanceFlags flags;
  std::uint8_t curVoice;
  std::uint8_t maxVoicePolyphony;
  std::uint8_t pad, pad2;
  // Host side: the commands of the track's variation 0, resolved when the
  // bank was processed (the stored word is an offset).
  TrackCmd* cmds;
};

// What the sound manager hands the generator each update.
struct PerformanceUpdateFlags {
  std::uint8_t manstart : 1;
  std::uint8_t manstop : 1;
  std::uint8_t manstatus : 1;
  std::uint8_t varOverride : 1;
  std::uint8_t playMode : 2;
  std::uint8_t pad : 2;
};

struct PerformanceUpdate {
  EmitterInstance* pemit;
  Track* pTrack;
  float distAttn;
  std::uint32_t pgmChanges;
  std::uint8_t varID;
  PerformanceUpdateFlags flags;
};

struct ITrackGen {
  Performance* (*fAlloc)(EmitterInstance*, Track*, float distAttn, unsigned char);
  void (*fFree)(Performance*);
  bool (*fUpdate)(Performance*, PerformanceUpdate*);
  void (*fStart)(Performance*, unsigned char variation, TrackPlayMode);
  void (*fStop)(Performance*, TrackStopMode);
  bool (*fTick)(Performance*, float seconds);
};

// Track 0 of an emitter, stored right after it.
inline Track* EmitterTrack(Emitter* emitter) {
  return emitter != nullptr
             ? reinterpret_cast<Track*>(reinterpret_cast<std::uint8_t*>(emitter) + SessionFormat::kEmitterSize)
             : nullptr;
}
inline float TrackTempo(const Track& track) {
  const std::uint32_t bits = track.tempo.get();
  float f;
  static_assert(sizeof f == sizeof bits);
  __builtin_memcpy(&f, &bits, sizeof f);
  return f;
}
inline bool TrackIsStereo(const Track& track) {
  return (track.flags.get() & (TrackFlags::kStereoAlternate | TrackFlags::kStereo)) != 0;
}

bool Track_InitModule();
void Track_RegGenInterface(unsigned char kind, const ITrackGen* gen);
void Track_RegRdrInterface(unsigned char positional, unsigned char stereo, TrackRenderer renderer);
// The generator of a track; null for a track of the kind no generator serves
// (flag 0x0004), which then plays nothing.
const ITrackGen* Track_GetGenInterface(const Track* track);
void Track_StopPerf(Performance* perf, TrackStopMode mode);
void Track_FreePerf(Performance* perf);
void Track_Cycle(float seconds);
void Track_ExitSession();
void Track_Check(Track* track, Instrument* instrument, TrackCmd* cmds);
void Track_StopAllPerfsFromSes(const Session* session);
void Track_FreeAllPerformancesFromSession(const Session* session);

bool Track_IniPerformance(Performance* perf, EmitterInstance* instance, Track* track, float distAttn);
void Track_ExiPerformance(Performance* perf);
bool Track_Start(Performance* perf, unsigned char variation, TrackPlayMode mode);
void Track_Stop(Performance* perf, TrackStopMode mode);
void Track_SetupVariation(Performance* perf, unsigned char variation);
void Track_Tick(Performance* perf, float seconds);
void Track_Render(Performance* perf);
void Track_SetRenderer(Performance* perf, unsigned char positional);
void Track_AttachToEmitter(Performance* perf, EmitterInstance* instance);
void Track_DetachFromEmitter(Performance* perf);
Voice** Track_RndrAllocVoices(Performance* perf, short volume, bool looper);
void Track_RndrStartTone(Performance* perf, Voice** group, Tone* tone, unsigned char velocity, float rate);
void Track_RndrReleaseTone(Performance* perf, Tone* tone);
void Track_RndrStopAllVoices(Performance* perf, TrackStopMode mode);
void Track_VoiceEndCB(Voice* voice, VoiceEndReason reason);
void Track_SetupVolume(Volumes* volumes, short value);
unsigned Track_RndrGetNbVoices(const Track* track);
std::int16_t TrkCompRvbSendFromDistance(const EmitterInstance* instance, float distance);

bool TrackRenderMono(EmitterInstance* instance, Performance* perf, float volume, float pitch);
bool TrackRenderStereo(EmitterInstance* instance, Performance* perf, float volume, float pitch);
bool TrackRender3D(EmitterInstance* instance, Performance* perf, float volume, float pitch);
bool TrackRenderStereo3D(EmitterInstance* instance, Performance* perf, float volume, float pitch);

}  // namespace TULM::Audio
