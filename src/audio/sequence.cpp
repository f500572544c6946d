/*
 * Runs the track layer's command-driven performances, from a request to start through to freeing
 * the pool slot. Sequence_UpdatePerf decides on starts and stops, Sequence_AllocPerf takes a slot
 * and links it into the live list, and Sequence_Start picks the window of commands to play.
 * Sequence_Cycle then drives each live performance through Sequence_Tick, which sends due commands
 * through the handler table, and renders it. A finished performance is marked stopped first and
 * freed by a later cycle. Pool, list and table are module-wide state, so Sequence_InitModule must
 * run before the rest.
 */
#include "audio/sequence.h"

#include <cmath>

#include "audio/mixer.h"
#include "audio/sound_manager.h"
#include "foundation/rand_float.h"

namespace TULM::Audio {

namespace {
TPool_S s_perfPool{};
// Holds the allocated performances. New ones are pushed at the head, and both stealing walks
// depend on the direction they take through it.
TListDbl s_perfList{};
unsigned s_peakLive = 0;

using CmdHandler = void (*)(TrackCmd* cmd, PerformanceSeq* perf);
// Indexed by command id. Sequence_InitModule fills all ten entries, so Sequence_Tick needs only a
// range check before it calls through the table.
CmdHandler s_seqDisp[kNumTrackCommands] = {};

PerformanceSeq* Seq(Performance* perf) { return static_cast<PerformanceSeq*>(perf); }
// The cast works only while link is the first member of Performance.
Performance* AsPerf(TListDblLink_S* link) { return reinterpret_cast<Performance*>(link); }
std::uint32_t Flags(const Performance* perf) { return perf->pres->flags.get(); }

void SeqPerfInitCB(TPool_S*, unsigned index, void* slot, unsigned) {
  auto* perf = static_cast<PerformanceSeq*>(slot);
  *perf = PerformanceSeq{};
  // The id equals the slot index, which is what lets Sequence_PerformanceOfId turn an id back into
  // a record. The 256 slots use the byte's whole range, 0 to 255. Code that resets a record must
  // carry the id over.
  perf->perfId = static_cast<std::uint8_t>(index);
  perf->state = PERFORMANCE_STATE_FREE;
}

void OnNoOp(TrackCmd*, PerformanceSeq*) {}

// Ends the performance, or for looped and loop-report tracks moves pcurCmd to where playing goes
// on.
void OnEnd(TrackCmd* cmd, PerformanceSeq* perf) {
  const std::uint32_t flags = Flags(perf);
  ++perf->endsThisTick;
  if ((flags & (TrackFlags::kLooped | TrackFlags::kLoopReport)) == 0) {
    perf->state = PERFORMANCE_STATE_STOPPING;
    return;
  }
  if (perf->state == PERFORMANCE_STATE_STOPPING) return;
  if (perf->pres->varsel != 0) Sequence_SetupVariation(perf, 0xFF);
  // Read as unsigned, so the jump only goes forward. In a freshly set up variation of four
  // commands, 2 lands on the third command, while 9 is cut to 4 and lands on pvarEnd, which ends
  // the tick's loop.
  const std::uint8_t skip = static_cast<std::uint8_t>(cmd->arg8);
  // The jump stays inside the variation.
  const std::ptrdiff_t room = perf->pvarEnd - perf->pcurCmd;
  perf->pcurCmd += skip < room ? skip : room;
  // Tells Sequence_Tick to stay on the jump target; without it the tick would step past that
  // command.
  perf->flags.bits.looped = 1;
  if ((flags & TrackFlags::kLoopReport) != 0 && perf->pemit != nullptr) {
    if (ASoundManager* sounds = ASoundManager::GetSingletonPtr()) sounds->TrackCallback(perf->pemit, TRACK_CB_LOOP);
  }
}

// Turns one key-on into sounding voices: finds the tone, works out a base level for voice
// allocation, then a velocity and a playback rate. The level uses distance and mix, whereas the
// velocity uses only the command and the track's own attenuation.
void OnKeyOn(TrackCmd* cmd, PerformanceSeq* perf) {
  Tone* tone = Instrument_GetTone(perf->pins, static_cast<std::uint8_t>(cmd->arg8));
  if (tone == nullptr) return;
  const Track& track = *perf->pres;
  const bool looped = (Flags(perf) & TrackFlags::kLooped) != 0;
  float gain = 1.0f;
  EmitterInstance* instance = perf->pemit;
  if (instance != nullptr && instance->pres != nullptr) {
    float level = 1.0f;
    float pitch = 1.0f;
    const AMixer* mixer = AMixer::GetSingletonPtr();
    if (mixer != nullptr && mixer->GetMixLevels(instance->pres->mixCategory.get(), instance->location, level, pitch))
      gain = level;
  }
  const std::int32_t arg32 = cmd->arg32.get();
  // Widened to 64 bits so that a large argument cannot overflow the product. An argument of 127 at
  // distAttn 0.5 and gain 0.8 gives 16256 * 0.4 = 6502; 300 at full gain gives 38400, which the
  // next line limits to 32767.
  const float raw = std::trunc(static_cast<float>(std::int64_t{arg32} * 128) * (perf->distAttn * gain));
  const auto base = static_cast<std::int16_t>(raw > 32767.0f ? 32767 : (raw < -32768.0f ? -32768 : raw));
  // A one-shot that would be silent takes no voices. A looped track still asks for them at level
  // zero.
  if (base <= 0 && !looped) return;
  Voice** group = Track_RndrAllocVoices(perf, base, looped);
  if (group == nullptr) return;
  const float volAttn = track.volAttn.get();
  auto clampVelocity = [](float value) {
    // The value is cut to its low byte before the limit applies: 100 stays 100, 200 becomes 127
    // and 256 becomes 0.
    const auto v = static_cast<std::uint8_t>(static_cast<std::int32_t>(value) & 0xFF);
    return v > 127 ? static_cast<std::uint8_t>(127) : v;
  };
  std::uint8_t velocity = clampVelocity(std::trunc(static_cast<float>(arg32 & 0xFF) * volAttn));
  float rate = 1.0f;
  const float pitchRange = track.pitchRange.get();
  // A rate set by a MODPITCH command wins over the track's random pitch.
  if (perf->voiceMod.flags.rate) {
    rate = perf->voiceMod.rateFac;
  } else if (pitchRange > 0.0f) {
    float r;
    // With the hold flag the first draw is reused by later key-ons. Zero means nothing has been
    // drawn yet, which is how Sequence_AllocPerf leaves it.
    if ((Flags(perf) & TrackFlags::kHoldPitch) != 0 && perf->prevRandPitchFactor != 0.0f) {
      r = perf->prevRandPitchFactor;
    } else {
      r = RandFloat();
      perf->prevRandPitchFactor = r;
    }
    // Centred on 1.0: with a pitchRange of 0.1, r = 0.5 gives 1.0 and r = 0.25 gives 0.95.
    rate = (1.0f - pitchRange) + 2.0f * pitchRange * r;
  }
  const float attnRange = track.attnRange.get();
  if (attnRange > 0.0f) {
    float f;
    if ((Flags(perf) & TrackFlags::kHoldAttn) != 0 && perf->prevRandAttnFactor != 0.0f) {
      f = perf->prevRandAttnFactor;
    } else {
      f = 1.0f - attnRange * RandFloat();
      const float prev = perf->prevRandAttnFactor;
      // Keeps successive draws at least 0.1 apart so that repeats differ audibly. With a previous
      // factor of 0.9, a draw of 0.85 is moved to 0.8.
      if (std::fabs(f - prev) < 0.1f) f = f > prev ? prev + 0.1f : prev - 0.1f;
      perf->prevRandAttnFactor = f;
    }
    velocity = clampVelocity(std::trunc(static_cast<float>(arg32) * f * volAttn));
  }
  Track_RndrStartTone(perf, group, tone, velocity, rate);
  // The pitch modifier serves one started tone. A key-on that returned earlier leaves it set for
  // the next one.
  perf->voiceMod.flags = VoiceModulationFlags{};
}

void OnKeyOff(TrackCmd* cmd, PerformanceSeq* perf) {
  Tone* tone = Instrument_GetTone(perf->pins, static_cast<std::uint8_t>(cmd->arg8));
  if (tone != nullptr) Track_RndrReleaseTone(perf, tone);
}

void OnPitchBend(TrackCmd* cmd, PerformanceSeq* perf) {
  // The argument is 16.16 fixed point: 65536 is 1.0 and 98304 is 1.5.
  perf->pitch = static_cast<float>(cmd->arg32.get()) / 65536.0f;
}

void OnPitchRamp(TrackCmd* cmd, PerformanceSeq* perf) { perf->deltaPitch = static_cast<float>(cmd->arg32.get()); }

void OnModPitch(TrackCmd* cmd, PerformanceSeq* perf) {
  perf->voiceMod.rateFac = static_cast<float>(cmd->arg32.get()) / 65536.0f;
  perf->voiceMod.flags.rate = 1;
}

// Applies the emitter's polyMax across live performances whose emitters share its templateID.
// Returns true when the new performance must be refused; otherwise it may have soft-stopped one to
// make way.
bool SeqPolyMaxReached(EmitterInstance* instance, float newAttn) {
  Emitter* emitter = instance->pres;
  if (emitter == nullptr) return false;
  emitter->polyCur = 1;
  const std::uint32_t id = emitter->templateID.get();
  unsigned count = 0;
  for (TListDblLink_S* l = s_perfList.phead; l != nullptr; l = l->pnext) {
    Performance* p = AsPerf(l);
    if (p->pemit == nullptr || p->pemit->pres == nullptr || p->pemit->pres->templateID.get() != id) continue;
    ++count;
    emitter->polyCur = static_cast<std::uint8_t>(count > 255 ? 255 : count);
    if (count < emitter->polyMax) continue;
    const bool looped = p->pres != nullptr && (Flags(p) & TrackFlags::kLooped) != 0;
    // A looped performance gives way only to a clearly louder newcomer, which keeps two near-equal
    // loops from displacing each other. Against one at 0.50, a one-shot yields to 0.50 but a loop
    // needs more than 0.52.
    const bool steal = looped ? newAttn > p->distAttn + 0.02f : newAttn >= p->distAttn;
    if (!steal) return true;
    Sequence_Stop(p, TRACK_STOP_SOFT);
    return false;
  }
  return false;
}

// Makes room in a full pool by freeing the first performance from the tail that is no louder than
// the newcomer. Those merely allocated are spared, as they have not started yet. Returns false
// when nothing qualifies.
bool SeqSmoothSteal(float newAttn) {
  for (TListDblLink_S* l = s_perfList.ptail; l != nullptr; l = l->pprev) {
    Performance* p = AsPerf(l);
    if (p->state != PERFORMANCE_STATE_ALLOCATED && p->distAttn <= newAttn) {
      Sequence_FreePerf(p);
      return true;
    }
  }
  return false;
}
}  // namespace

// The record returned may be a free slot, so callers need to look at its state.
Performance* Sequence_PerformanceOfId(int id) {
  if (id < 0 || s_perfPool.slotBuff == nullptr || static_cast<unsigned>(id) >= s_perfPool.nslots) return nullptr;
  return reinterpret_cast<PerformanceSeq*>(s_perfPool.slotBuff + static_cast<std::size_t>(id) * s_perfPool.slotSize);
}

unsigned Sequence_NumLive() { return s_perfList.nitems; }
unsigned Sequence_PeakLive() { return s_peakLive; }

bool Sequence_InitModule() {
  static const ITrackGen gen = {&Sequence_AllocPerf, &Sequence_FreePerf, &Sequence_UpdatePerf,
                                &Sequence_Start,     &Sequence_Stop,     &Sequence_Tick};
  Track_RegGenInterface(0, &gen);
  if (s_perfPool.slotBuff != nullptr) UPool_Exit(&s_perfPool);
  if (!UPool_Init(&s_perfPool, kNumPerformances, sizeof(PerformanceSeq), nullptr, &SeqPerfInitCB, 0)) return false;
  UList_Reset(&s_perfList, kNumPerformances);
  s_peakLive = 0;
  s_seqDisp[TRACK_CMD_NOOP] = &OnNoOp;
  s_seqDisp[TRACK_CMD_END] = &OnEnd;
  s_seqDisp[TRACK_CMD_KEYON] = &OnKeyOn;
  s_seqDisp[TRACK_CMD_KEYOFF] = &OnKeyOff;
  s_seqDisp[TRACK_CMD_PITCHBEND] = &OnPitchBend;
  s_seqDisp[TRACK_CMD_PITCHRAMP] = &OnPitchRamp;
  s_seqDisp[TRACK_CMD_STATUS] = &OnNoOp;
  s_seqDisp[TRACK_CMD_SETPLAYLIST] = &OnNoOp;
  s_seqDisp[TRACK_CMD_SETSTREAM] = &OnNoOp;
  s_seqDisp[TRACK_CMD_MODPITCH] = &OnModPitch;
  return true;
}

void Sequence_ExitModule() {
  Sequence_ExitSession();
  if (s_perfPool.slotBuff != nullptr) UPool_Exit(&s_perfPool);
  // Clearing the pool makes Sequence_PerformanceOfId return null from here on.
  s_perfPool = TPool_S{};
  UList_Reset(&s_perfList, 0);
}

void Sequence_ExitSession() {
  for (TListDblLink_S* l = s_perfList.phead; l != nullptr;) {
    // Read before the free, because Sequence_FreePerf clears the link.
    TListDblLink_S* next = l->pnext;
    Sequence_FreePerf(AsPerf(l));
    l = next;
  }
}

void Sequence_Cycle(float seconds) {
  // A tick's callbacks may stop and free other performances, so the walk
  // goes over the list as it stood and skips what has been freed since.
  Performance* live[kNumPerformances];
  unsigned n = 0;
  for (TListDblLink_S* l = s_perfList.phead; l != nullptr && n < kNumPerformances; l = l->pnext) live[n++] = AsPerf(l);
  for (unsigned i = 0; i < n; ++i) {
    Performance* perf = live[i];
    if (perf->pres == nullptr || perf->state == PERFORMANCE_STATE_FREE) continue;
    // A stopping performance runs no more commands, since its tick returns at once, but it is
    // still rendered.
    if (perf->state >= PERFORMANCE_STATE_STOPPING) {
      Sequence_Tick(perf, seconds);
      // The tick may have freed this performance through a callback, which leaves pres null.
      if (perf->pres != nullptr) Track_Render(perf);
    } else if (perf->state == PERFORMANCE_STATE_STOPPED) {
      Sequence_FreePerf(perf);
    } else if (perf->state == PERFORMANCE_STATE_ALLOCATED) {
      // An allocated performance gets one cycle of grace to be started: the first cycle marks it,
      // the second frees it.
      if (perf->flags.bits.mildewed) {
        Sequence_FreePerf(perf);
      } else {
        perf->flags.bits.mildewed = 1;
      }
    }
  }
}

Performance* Sequence_AllocPerf(EmitterInstance* instance, Track* track, float distAttn, unsigned char) {
  if (instance == nullptr || track == nullptr) return nullptr;
  // The emitter's own limit comes before the pool's, so an emitter at its limit cannot push out
  // another emitter's sound only to be refused.
  if (SeqPolyMaxReached(instance, distAttn)) return nullptr;
  if (s_perfPool.nfree == 0 && !SeqSmoothSteal(distAttn)) return nullptr;
  auto* perf = reinterpret_cast<PerformanceSeq*>(UPool_Alloc(&s_perfPool));
  if (perf == nullptr) return nullptr;
  // Saved across the reset, because the id belongs to the slot and not to the sound playing in it.
  const std::uint8_t id = perf->perfId;
  *perf = PerformanceSeq{};
  perf->perfId = id;
  UList_PushHead(&s_perfList, &perf->link);
  if (s_perfList.nitems > s_peakLive) s_peakLive = s_perfList.nitems;
  Track_IniPerformance(perf, instance, track, distAttn);
  perf->cmdTimer = 0.0f;
  perf->pvarBeg = perf->pvarEnd = perf->pcurCmd = nullptr;
  perf->seqFlags = USeqFlags{};
  perf->prevRandAttnFactor = 0.0f;
  perf->prevRandPitchFactor = 0.0f;
  const Emitter* emitter = instance->pres;
  Track_SetRenderer(perf, emitter != nullptr ? (emitter->flags & EmitterFlags::kPositional) : 0);
  return perf;
}

void Sequence_FreePerf(Performance* perf) {
  // Makes a null pointer or a second free harmless.
  if (perf == nullptr || perf->state == PERFORMANCE_STATE_FREE) return;
  if (perf->pres != nullptr) Sequence_Stop(perf, TRACK_STOP_HARD);
  // Free first, then detach: a bound instance stopped by the detach finds
  // its performance gone and does not free it twice.
  perf->state = PERFORMANCE_STATE_FREE;
  UList_DeleteAt(&s_perfList, &perf->link);
  perf->link = TListDblLink_S{nullptr, nullptr};
  Track_ExiPerformance(perf);
  const std::uint8_t id = perf->perfId;
  *Seq(perf) = PerformanceSeq{};
  perf->perfId = id;
  UPool_Free(&s_perfPool, reinterpret_cast<TListSglLink_S*>(perf));
}

// Compares what the update asks for with what the performance is doing, then stops, starts or
// both. Bound tracks follow manual requests while audible; unbound tracks follow audibility alone,
// so one whose distAttn falls to 0 is stopped and may start again once it rises.
bool Sequence_UpdatePerf(Performance* perf, PerformanceUpdate* update) {
  if (update == nullptr) return false;
  // Stopping does not count as active, so a performance that is dying away can be started again.
  const bool active = perf != nullptr && perf->state > PERFORMANCE_STATE_STOPPING;
  const bool audible = update->distAttn > 0.0f;
  const bool start = update->flags.manstart != 0;
  const bool stop = update->flags.manstop != 0;
  const bool status = update->flags.manstatus != 0;
  const auto mode = static_cast<TrackPlayMode>(update->flags.playMode);
  Track* track = update->pTrack;
  if (track == nullptr) return false;
  const std::uint32_t flags = track->flags.get();
  const bool bound = (flags & TrackFlags::kBound) != 0;
  const bool statusStart = (flags & TrackFlags::kStatusStart) != 0;
  if (active && start && mode == TRACK_PLAYMODE_IGNORED) return false;
  if (!start && perf != nullptr && perf->state == PERFORMANCE_STATE_STOPPED) return true;
  bool doStart;
  bool doStop;
  if (bound && statusStart) {
    doStart = audible && !active && status;
    doStop = (active && !audible) || stop;
  } else if (bound) {
    doStart = audible && start;
    // Including doStart makes a manual start on an active performance a retrigger: hard stop
    // first, then start.
    doStop = active && (!audible || stop || doStart);
  } else {
    doStart = !active && audible;
    doStop = active && !audible;
  }
  EmitterInstance* instance = update->pemit;
  ASoundManager* sounds = ASoundManager::GetSingletonPtr();
  bool stopped = false;
  if (doStop && perf != nullptr) {
    Sequence_Stop(perf, TRACK_STOP_HARD);
    stopped = true;
  }
  // Taken before allocation. A performance created below already received distAttn from
  // Sequence_AllocPerf.
  const bool existed = perf != nullptr;
  if (doStart) {
    if (perf == nullptr) perf = Sequence_AllocPerf(instance, track, update->distAttn, 0);
    if (perf == nullptr) {
      if (bound && sounds != nullptr) {
        sounds->StopInstance(instance, TRACK_STOP_HARD);
        return false;
      }
      return true;
    }
    // Must be set before Sequence_Start, whose variation setup copies it into the performance's
    // flags.
    Seq(perf)->seqFlags.varOverride = update->flags.varOverride;
    Sequence_Start(perf, update->varID, mode);
  } else if (start && !statusStart) {
    if (bound) {
      if (sounds != nullptr) sounds->StopInstance(instance, TRACK_STOP_HARD);
      return true;
    }
    if (perf != nullptr) {
      Sequence_Stop(perf, TRACK_STOP_HARD);
      stopped = true;
    }
  }
  if (!existed) return true;
  if (perf != nullptr && !stopped) perf->distAttn = update->distAttn;
  return true;
}

// Points the command window at the chosen variation. Variations lie one after another in the
// command array, ncmds apart: with ncmds 6, variation 2 covers commands 12 to 17 and pvarEnd
// points at 18.
void Sequence_SetupVariation(Performance* perf, unsigned char v) {
  PerformanceSeq* seq = Seq(perf);
  perf->flags.bits.varOverride = seq->seqFlags.varOverride;
  Track_SetupVariation(perf, v);
  const Track& track = *perf->pres;
  if (perf->cmds == nullptr || track.ncmds == 0 || perf->curVarID >= track.nvarsPerRange) {
    // No commands to run: the variation is empty.
    seq->pvarBeg = seq->pvarEnd = seq->pcurCmd = nullptr;
    return;
  }
  seq->pvarBeg = perf->cmds + std::size_t{perf->curVarID} * track.ncmds;
  seq->pcurCmd = seq->pvarBeg;
  seq->pvarEnd = seq->pvarBeg + track.ncmds;
}

void Sequence_Start(Performance* perf, unsigned char v, TrackPlayMode mode) {
  if (!Track_Start(perf, v, mode)) return;
  PerformanceSeq* seq = Seq(perf);
  Sequence_SetupVariation(perf, v);
  const float offsetRange = perf->pres->offsetRange.get();
  // A negative timer delays the first command. An offsetRange of 200 and a draw of 0.5 give -0.1,
  // so the performance begins a tenth of a second late.
  seq->cmdTimer = offsetRange > kTrackEpsilon ? -(0.001f * RandFloat() * offsetRange) : 0.0f;
  perf->state = PERFORMANCE_STATE_PLAYING;
  seq->seqFlags = USeqFlags{};
  // Survives the reset because a looping END sets up its next variation from this flag.
  seq->seqFlags.varOverride = perf->flags.bits.varOverride;
}

void Sequence_Stop(Performance* perf, TrackStopMode mode) {
  if (perf == nullptr || perf->pres == nullptr) return;
  Track_Stop(perf, mode);
  // Leaves no command to run, even if the performance is still dying away.
  Seq(perf)->pcurCmd = Seq(perf)->pvarEnd;
}

// Runs every command that is due, then settles what follows the variation. Returns false once the
// performance has stopped or been freed.
bool Sequence_Tick(Performance* perf, float seconds) {
  if (perf->state == PERFORMANCE_STATE_STOPPING) return true;
  if (perf->state == PERFORMANCE_STATE_STOPPED) return false;
  PerformanceSeq* seq = Seq(perf);
  Track_Tick(perf, seconds);
  seq->endsThisTick = 0;
  while (seq->pcurCmd != nullptr && seq->pcurCmd < seq->pvarEnd) {
    TrackCmd* cmd = seq->pcurCmd;
    // Delays are in milliseconds and count from the previous command. The test comes before the
    // time is added, so at 0.033 s per tick a delay of 100 runs on the fifth tick, while commands
    // of delay 0 follow in the same tick.
    if (seq->cmdTimer < 0.001f * static_cast<float>(cmd->deltime.get())) {
      seq->cmdTimer += seconds;
      return true;
    }
    // A second END in one tick waits for the next tick.
    if (cmd->id == TRACK_CMD_END && seq->endsThisTick >= kMaxEndsPerTick) return true;
    // Ids without a handler are skipped.
    if (cmd->id < kNumTrackCommands) s_seqDisp[cmd->id](cmd, seq);
    seq->cmdTimer = 0.0f;
    // A handler's callback may have stopped or freed the performance, so its command pointer must
    // not be advanced.
    if (perf->state == PERFORMANCE_STATE_STOPPED || perf->state == PERFORMANCE_STATE_FREE) return false;
    if (perf->flags.bits.looped) {
      perf->flags.bits.looped = 0;
    } else {
      ++seq->pcurCmd;
    }
  }
  // 0xFF means that no variation is queued. The performance then ends, passing through STOPPING
  // while voicePoly is above zero.
  if (perf->nxtVarID == 0xFF) {
    if (perf->state != PERFORMANCE_STATE_STOPPED)
      perf->state = perf->flags.bits.voicePoly > 0 ? PERFORMANCE_STATE_STOPPING : PERFORMANCE_STATE_STOPPED;
  } else {
    const std::uint8_t next = perf->nxtVarID;
    Sequence_Start(perf, next, TRACK_PLAYMODE_INTERRUPT);
    perf->nxtVarID = 0xFF;
  }
  return perf->state != PERFORMANCE_STATE_STOPPED;
}

void Sequence_Check(Track* track, Instrument* instrument, TrackCmd* cmds) {
  if (track == nullptr || cmds == nullptr) return;
  const bool looped = (track->flags.get() & TrackFlags::kLooped) != 0;
  const bool hasInstrument = instrument != nullptr && instrument != NoInstrument();
  const int ntones = hasInstrument ? instrument->ntones.get() : 0;
  // Covers the commands of all variations, the same range Sequence_SetupVariation indexes.
  const unsigned count = unsigned{track->nvarsPerRange} * track->ncmds;
  auto limitTone = [&](TrackCmd& c) {
    if (!hasInstrument) return;
    // Moves an index past the last tone onto it: with 4 tones, 9 becomes 3. The limit of 127 is
    // what the signed byte can hold.
    if (c.arg8 >= ntones) c.arg8 = static_cast<std::int8_t>(ntones > 0 ? (ntones - 1 > 127 ? 127 : ntones - 1) : 0);
  };
  for (unsigned i = 0; i < count; ++i) {
    TrackCmd& c = cmds[i];
    switch (c.id) {
      case TRACK_CMD_END:
        // Gives a looping END without a delay one second, so that it does not come due again on
        // every tick.
        if (looped && c.deltime.get() == 0) c.deltime = static_cast<std::uint16_t>(1000);
        break;
      case TRACK_CMD_KEYON:
        limitTone(c);
        if (c.arg32.get() > 127) c.arg32 = 127;
        break;
      case TRACK_CMD_KEYOFF:
        limitTone(c);
        break;
      case TRACK_CMD_PITCHBEND:
        if (c.arg32.get() < 0) c.arg32 = 0;
        break;
      default:
        break;
    }
  }
}

// Only stops the session's performances; they stay in the list until something frees them.
void Sequence_StopAllPerfsFromSes(const Session* session) {
  for (TListDblLink_S* l = s_perfList.phead; l != nullptr;) {
    TListDblLink_S* next = l->pnext;
    Performance* perf = AsPerf(l);
    if (perf->state > PERFORMANCE_STATE_STOPPED && perf->pSession == session) Sequence_Stop(perf, TRACK_STOP_HARD);
    l = next;
  }
}

// Frees at once and in any listed state, so that no live performance is left pointing at the
// session.
void Sequence_FreeAllPerformancesFromSession(const Session* session) {
  for (TListDblLink_S* l = s_perfList.phead; l != nullptr;) {
    TListDblLink_S* next = l->pnext;
    if (AsPerf(l)->pSession == session) Sequence_FreePerf(AsPerf(l));
    l = next;
  }
}

}  // namespace TULM::Audio
