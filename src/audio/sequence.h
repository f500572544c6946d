#pragma once
// The sequencer, the track layer's one performance generator: a pool of 256
// performances, each playing one variation of its track as a run of timed
// commands against the track's instrument; it decides per update whether an
// instance's performance starts or stops, limits an emitter's performances
// (polyMax) and the whole pool by stealing the least audible, and ticks and
// renders every live performance. Main thread only.
#include <cstdint>

#include "audio/track.h"

namespace TULM::Audio {

inline constexpr unsigned kNumPerformances = 256;
inline constexpr unsigned kNumTrackCommands = 10;
// An END runs at most once per performance and tick, so an END of
// delay 0 that loops onto itself cannot hold the tick for ever.
inline constexpr unsigned kMaxEndsPerTick = 1;

enum TrackCmdId : std::uint8_t {
  TRACK_CMD_NOOP = 0,
  TRACK_CMD_END = 1,
  TRACK_CMD_KEYON = 2,
  TRACK_CMD_KEYOFF = 3,
  TRACK_CMD_PITCHBEND = 4,
  TRACK_CMD_PITCHRAMP = 5,
  TRACK_CMD_STATUS = 6,
  TRACK_CMD_SETPLAYLIST = 7,
  TRACK_CMD_SETSTREAM = 8,
  TRACK_CMD_MODPITCH = 9,
};

struct USeqFlags {
  std::uint8_t freewheel : 1;
  std::uint8_t varOverride : 1;
  std::uint8_t pad : 6;
};

struct PerformanceSeq : Performance {
  float cmdTimer;
  std::uint16_t padSeq2;
  std::uint8_t padseq;
  USeqFlags seqFlags;
  float prevRandAttnFactor;
  float prevRandPitchFactor;
  TrackCmd* pvarBeg;
  TrackCmd* pvarEnd;
  TrackCmd* pcurCmd;
  // ENDs run in the current tick.
  std::uint8_t endsThisTick;
};

bool Sequence_InitModule();
void Sequence_ExitModule();
void Sequence_ExitSession();
void Sequence_Cycle(float seconds);
Performance* Sequence_AllocPerf(EmitterInstance* instance, Track* track, float distAttn, unsigned char);
void Sequence_FreePerf(Performance* perf);
bool Sequence_UpdatePerf(Performance* perf, PerformanceUpdate* update);
void Sequence_SetupVariation(Performance* perf, unsigned char variation);
void Sequence_Start(Performance* perf, unsigned char variation, TrackPlayMode mode);
void Sequence_Stop(Performance* perf, TrackStopMode mode);
bool Sequence_Tick(Performance* perf, float seconds);
// Load-time repair of a track's commands against its instrument (null or
// the none marker: the tone limit is skipped).
void Sequence_Check(Track* track, Instrument* instrument, TrackCmd* cmds);
void Sequence_StopAllPerfsFromSes(const Session* session);
void Sequence_FreeAllPerformancesFromSession(const Session* session);

// The performance record of a pool index, or null outside the pool.
Performance* Sequence_PerformanceOfId(int id);
// Live performances (for the layer's checks, reports and tests).
unsigned Sequence_NumLive();
// The most performances live at once since the module opened.
unsigned Sequence_PeakLive();

}  // namespace TULM::Audio
