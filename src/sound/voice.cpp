// The voice pool: allocation with priority stealing, handles, groups of
// timbres, the control functions and the per-voice 100 Hz work.
#include <cstdint>
#include <climits>

#include "sound/snd_internal.h"

namespace {

// Hands out voices and runs what changes in them over time. SNDVOICEI_alloc picks up to six voices
// for one sound and returns a handle through its pointer; the control functions check that handle
// with SNDVOICEI_get and use iSNDpatchkey to reach other sounds sharing its patchkey. Volume and
// pitch changes are stored in sndgs.chan, recomputed and passed to the platform.
// SNDVOICEI_update100hz advances LFOs, fades and envelopes by one step a call. gSequence must be a
// multiple of 256, which leaves the low byte of a handle for the voice number.
std::int32_t gSequence = 0;  // the handle's high part (sequence x 256)

// 256 x (2^(i/256)) - 256, in whole units.
constexpr std::uint8_t kSndCents[256] = {
#include "sound/cents_table.inc"
};

CHANPUB& Chan(std::int32_t v) { return sndgs.chan[v]; }

bool InRange(std::int32_t v) { return v >= 0 && v < sndgs.voicestotal; }

}  // namespace

void SNDVOICEI_setsequence(std::int32_t sequence) { gSequence = sequence; }

// Returns the master's voice number and writes the handle, or returns SNDERR_NOFREESLOT and leaves
// the handle untouched. maxvoicerange itself is excluded. Nothing is stopped until enough voices
// have been found, so a failed request disturbs no sound.
std::int32_t SNDVOICEI_alloc(std::int32_t voicesneeded, std::int32_t priority, std::int32_t* phandle,
                             std::int32_t minvoicerange, std::int32_t maxvoicerange) {
  std::int16_t chosen[6];
  std::int32_t found = 0;
  // Handles restart at 0 before they would turn negative.
  gSequence = gSequence > INT32_MAX - 256 ? 0 : gSequence + 256;
  if (voicesneeded < 1 || voicesneeded > 6) return SNDERR_NOFREESLOT;
  if (minvoicerange < 0) minvoicerange = 0;
  if (maxvoicerange > sndgs.voicestotal) maxvoicerange = sndgs.voicestotal;
  auto taken = [&](std::int32_t v) {
    for (std::int32_t k = 0; k < found; ++k)
      if (chosen[k] == v) return true;
    return false;
  };
  // Free voices, oldest first.
  while (found < voicesneeded) {
    std::int32_t best = -1;
    for (std::int32_t v = minvoicerange; v < maxvoicerange; ++v) {
      if (Chan(v).status != 0 || taken(v)) continue;
      if (best < 0 || Chan(v).timestamp < Chan(best).timestamp) best = v;
    }
    if (best < 0) break;
    chosen[found++] = static_cast<std::int16_t>(best);
  }
  // Stealing.
  const std::int32_t threshold = sndgs.sso.set.stealequalpriorityvoices ? priority : priority - 1;
  while (found < voicesneeded) {
    std::int32_t best = -1;
    for (std::int32_t v = minvoicerange; v < maxvoicerange; ++v) {
      const CHANPUB& c = Chan(v);
      // Priority 101 and above is never stolen. For a request at 50 the threshold is 50 when equal
      // priorities may be taken and 49 when not; the lowest priority goes first and, among equals,
      // the oldest.
      if (taken(v) || c.priority >= 101 || c.priority > threshold) continue;
      if (best < 0 || c.priority < Chan(best).priority ||
          (c.priority == Chan(best).priority && c.timestamp < Chan(best).timestamp))
        best = v;
    }
    if (best < 0) break;
    chosen[found++] = static_cast<std::int16_t>(best);
  }
  if (found < voicesneeded) return SNDERR_NOFREESLOT;
  for (std::int32_t i = 1; i < found; ++i)
    for (std::int32_t k = i; k > 0 && chosen[k - 1] > chosen[k]; --k) {
      const std::int16_t t = chosen[k];
      chosen[k] = chosen[k - 1];
      chosen[k - 1] = t;
    }
  const std::int32_t master = chosen[0];
  // With gSequence 768 and master 5 the handle is 773. Later allocations use another sequence, so
  // an old handle to voice 5 no longer matches.
  const std::int32_t handle = gSequence | master;
  *phandle = handle;
  for (std::int32_t i = 0; i < found; ++i) {
    CHANPUB& c = Chan(chosen[i]);
    // A stolen voice may belong to a larger sound, which is stopped through its master's handle.
    // Status is tested for each voice in turn, because one stop can end several.
    if (c.status != 0) SNDstop(c.handle >= 0 ? c.handle : Chan(c.masterchan).handle);
  }
  for (std::int32_t i = 0; i < found; ++i) {
    CHANPUB& c = Chan(chosen[i]);
    // The pointer leads to the voice's share of the block laid out by SNDSYSI_init, and clearing
    // the record would lose it.
    FXVOLUME* fx = c.pFxVolume;
    c = CHANPUB{};
    c.pFxVolume = fx;
    c.status = 1;
    c.timestamp = sndgs.audiotick;
    c.priority = static_cast<std::uint8_t>(priority < 0 ? 0 : priority > 255 ? 255 : priority);
    // No release segment is known yet, so SNDrelease would stop the sound at once.
    c.releaseenvelope = -1;
  }
  CHANPUB& m = Chan(master);
  m.handle = handle;
  m.voices[0] = static_cast<std::int16_t>(master);
  // -1 marks a master. The other voices get handle -1 and the master's number instead, so they
  // can't be addressed directly.
  m.masterchan = -1;
  for (std::int32_t i = 1; i < found; ++i) {
    m.voices[i] = chosen[i];
    Chan(chosen[i]).handle = -1;
    Chan(chosen[i]).masterchan = static_cast<std::int16_t>(master);
  }
  m.numchan = static_cast<std::uint8_t>(found);
  return master;
}

namespace {
void FreeOne(std::int32_t voice) {
  CHANPUB& c = Chan(voice);
  c.status = 0;
  c.patchkey = 0;
  c.ismaster = 0;
  // Stamping the time of release makes SNDVOICEI_alloc reuse the voice that has been free longest.
  c.timestamp = sndgs.audiotick;
}
}  // namespace

// In a group sharing a patchkey, a master that ends first waits in status 2 and keeps its handle
// and key, so the others can still be reached through it. With master 3 and one other member 7,
// freeing 3 sets it to 2, and freeing 7 then frees both.
void SNDVOICEI_free(std::int32_t voice) {
  if (!InRange(voice)) return;
  CHANPUB& c = Chan(voice);
  if (c.patchkey == 0) {
    FreeOne(voice);
    return;
  }
  std::int32_t members = 0;
  std::int32_t master = -1;
  for (std::int32_t v = 0; v < sndgs.voicestotal; ++v) {
    const CHANPUB& o = Chan(v);
    if (o.patchkey != c.patchkey || o.handle < 0 || o.status == 0) continue;
    ++members;
    if (o.ismaster) master = v;
  }
  if (members > 1 && master >= 0) {
    if (Chan(master).status == 2 && voice != master && members == 2) {
      FreeOne(voice);
      FreeOne(master);
      return;
    }
    if (voice == master && Chan(master).status == 1) {
      Chan(master).status = 2;
      return;
    }
  }
  FreeOne(voice);
}

// The low byte picks the voice and the full handle must match, so 0x305 fails once voice 5 has
// been allocated again. Status 2 passes, as a waiting master still stands for its group.
std::int32_t SNDVOICEI_get(std::int32_t handle) {
  if (handle < 0 || !sndgs.chan) return SNDERR_INVALIDHANDLE;
  const std::int32_t v = handle & 0xFF;
  if (!InRange(v)) return SNDERR_INVALIDHANDLE;
  if (Chan(v).status == 0 || Chan(v).handle != handle) return SNDERR_INVALIDHANDLE;
  return v;
}

// Steps through the playing masters of a group: start with it at -1 and call until the result is
// negative. A voice without a patchkey is returned once.
std::int32_t iSNDpatchkey(std::int32_t voice, std::int32_t* it) {
  const CHANPUB& c = Chan(voice);
  if (c.patchkey == 0) {
    if (*it >= 0) return -1;
    *it = voice;
    return voice;
  }
  for (std::int32_t v = *it + 1; v < sndgs.voicestotal; ++v) {
    const CHANPUB& o = Chan(v);
    if (o.patchkey == c.patchkey && o.status == 1 && o.handle >= 0) {
      *it = v;
      return v;
    }
  }
  *it = sndgs.voicestotal;
  return -1;
}

// envvol keeps its whole part in the upper 16 bits. With builtinvol 127, programmedVol 0.5 and
// envvol 127 x 65536 the product is 0.5, and pvoltable would be read at entry 64. The master
// volume is applied after the table, so it doesn't shift the position on that curve.
void iSNDcalcvol(std::int32_t voice) {
  CHANPUB& c = Chan(voice);
  float v = (static_cast<float>(c.builtinvol) / 127.0f) * c.programmedVol *
            (static_cast<float>(c.envvol >> 16) / 127.0f);
  if (c.pvollfo) v *= static_cast<float>(c.pvollfo->xlate[c.curvollfoentry & 127]) / 127.0f;
  if (c.pvoltable) v = static_cast<float>(c.pvoltable->xlate[SNDI_clipint32(SNDI_ftoiround(127.0f * v), 0, 127)]) / 127.0f;
  c.finalvol = v * Snd::gMasterVol;
}

// Turns cents into a ratio where 4096 is unchanged pitch: 1200 gives 8192 and -1200 gives 2048.
// Octaves are done by doubling or halving, the rest by table.
std::uint16_t iSNDdetunetolinear(std::int32_t cents) {
  std::int32_t value = 4096;
  while (cents >= 1200) {
    // Past the top of the range every further octave is the same answer.
    if (value > 0xFFFF) return 0xFFFF;
    value *= 2;
    cents -= 1200;
  }
  while (cents <= -1200) {
    value /= 2;
    cents += 1200;
  }
  // 13981/65536 is close to 256/1200, which converts cents to table steps. The shift rounds down,
  // so 600 becomes 127 and -600 becomes -128.
  std::int32_t step = (cents * 13981) >> 16;
  // At -1199 the shift gives -256; the limit keeps the table index at 1 or more.
  if (step < -255) step = -255;
  std::int64_t result;
  // Negative steps read the table one octave up, and shifting by 9 instead of 8 halves the result:
  // -128 reads entry 128, a factor near 1.414, and ends near 0.707.
  if (step >= 0) result = (static_cast<std::int64_t>(value) * (kSndCents[step] + 256)) >> 8;
  else result = (static_cast<std::int64_t>(value) * (kSndCents[256 + step] + 256)) >> 9;
  if (result > 0xFFFF) result = 0xFFFF;
  return static_cast<std::uint16_t>(result);
}

void iSNDcalcpitch(std::int32_t voice) {
  CHANPUB& c = Chan(voice);
  // detunepitch is a cached value and 0 means out of date, which is why a computed 0 is stored as
  // 1.
  if (c.detunepitch == 0) {
    std::int32_t cents = c.initialdetune;
    if (c.bendrange != 0) {
      const std::int32_t bend = c.pbendtable ? c.pbendtable->xlate[c.pitchbend & 127] : c.pitchbend;
      // 64 is the centre: a bendrange of 200 gives -200 cents at bend 0 and 196 at 127.
      cents += (c.bendrange * (bend - 64)) >> 6;
    }
    if (c.ppitchlfo) cents += (c.pitchlfodepth * (c.ppitchlfo->xlate[c.curpitchlfoentry & 127] - 64)) >> 6;
    c.detunepitch = iSNDdetunetolinear(cents);
    if (c.detunepitch == 0) c.detunepitch = 1;
  }
  // Unsigned, because 65535 x 65535 would overflow a signed 32-bit value.
  const std::uint32_t pitch = (static_cast<std::uint32_t>(c.detunepitch) * c.progpitch) >> 12;
  c.finalpitch = static_cast<std::uint16_t>(pitch > 0xFFFF ? 0xFFFF : pitch);
}

namespace {

// Calls fn(master) for every master of the handle's group; -8 when invalid.
template <class Fn>
std::int32_t ForGroup(std::int32_t handle, Fn fn) {
  const std::int32_t v = SNDVOICEI_get(handle);
  if (v < 0) return v;
  std::int32_t it = -1;
  for (std::int32_t m = iSNDpatchkey(v, &it); m >= 0; m = iSNDpatchkey(v, &it)) fn(m);
  // The handle's voice number is returned even if the walk met no playing master.
  return v;
}

void ApplyVolume(std::int32_t master) {
  const CHANPUB& m = Chan(master);
  for (int i = 0; i < m.numchan && i < 6; ++i) {
    iSNDcalcvol(m.voices[i]);
    Snd::Hal::SetVol(m.voices[i]);
  }
}

}  // namespace

std::int32_t SNDstop(std::int32_t handle) {
  return ForGroup(handle, [](std::int32_t m) { SNDPLATFORM_stop(m); });
}

std::int32_t SNDrelease(std::int32_t handle) {
  return ForGroup(handle, [](std::int32_t m) {
    const CHANPUB master = Chan(m);
    for (int i = 0; i < master.numchan && i < 6; ++i) {
      CHANPUB& c = Chan(master.voices[i]);
      // One voice without a release segment is enough to stop the whole sound.
      if (c.releaseenvelope < 0) {
        if (master.handle >= 0 && Chan(m).status != 0) SNDPLATFORM_stop(m);
        return;
      }
      // Moves forward only, so a second release doesn't restart the segment.
      if (c.curenvelope < c.releaseenvelope && c.paenvelope) {
        c.curenvelope = c.releaseenvelope;
        const ENVELOPE e = SNDI_envelope(c.paenvelope, c.releaseenvelope);
        // A negative duration holds the segment practically without end, and 0 is raised to 1 to
        // avoid dividing by zero. From envvol 127 x 65536 to target 0 in 100 ticks the step is
        // -83230.
        c.envduration = e.duration < 0 ? INT_MAX : e.duration;
        if (c.envduration == 0) c.envduration = 1;
        c.envpertick = static_cast<std::int32_t>(((static_cast<std::int64_t>(e.targetvol) << 16) - c.envvol) / c.envduration);
      }
    }
  });
}

std::int32_t SNDvol(std::int32_t handle, std::int32_t vol) {
  return ForGroup(handle, [vol](std::int32_t m) {
    const float v = static_cast<float>(vol) / 127.0f;
    CHANPUB& master = Chan(m);
    bool changed = false;
    for (int i = 0; i < master.numchan && i < 6; ++i) {
      CHANPUB& c = Chan(master.voices[i]);
      // A running fade would overwrite the new volume at the next tick.
      c.fadePer100Hz = 0.0f;
      if (c.programmedVol != v) changed = true;
      c.programmedVol = v;
    }
    if (changed) ApplyVolume(m);
  });
}

// Sets up a linear fade for SNDVOICEI_update100hz: from 1.0 to 0 in 50 ticks is -0.02 a tick. A
// negative vol stops the sound when the fade passes below zero, whereas a fade to 0 doesn't.
std::int32_t SNDautovol(std::int32_t handle, std::int32_t ticks, std::int32_t vol) {
  if (ticks <= 0) ticks = 1;
  return ForGroup(handle, [ticks, vol](std::int32_t m) {
    CHANPUB& master = Chan(m);
    for (int i = 0; i < master.numchan && i < 6; ++i) {
      CHANPUB& c = Chan(master.voices[i]);
      c.fadeTargetVol = static_cast<float>(vol) / 127.0f;
      c.fadePer100Hz = (c.fadeTargetVol - c.programmedVol) / static_cast<float>(ticks);
    }
  });
}

std::int32_t SNDmastervol(std::int32_t vol) {
  SNDSYS_entercritical();
  Snd::gMasterVol = static_cast<float>(vol) / 127.0f;
  // finalvol includes the master volume, so playing voices are recomputed at once. Without a voice
  // table just the level is stored.
  for (std::int32_t v = 0; sndgs.chan && v < sndgs.voicestotal; ++v) {
    if (Chan(v).status != 1) continue;
    iSNDcalcvol(v);
    Snd::Hal::SetVol(v);
  }
  SNDSYS_leavecritical();
  return 0;
}

std::int32_t SNDpitchmult(std::int32_t handle, std::int32_t pitch) {
  const std::int32_t v = SNDVOICEI_get(handle);
  if (v < 0) return v;
  std::int32_t it = -1;
  for (std::int32_t m = iSNDpatchkey(v, &it); m >= 0; m = iSNDpatchkey(v, &it)) {
    CHANPUB& c = Chan(m);
    if (c.progpitch == static_cast<std::uint16_t>(pitch)) return 0;
    c.progpitch = static_cast<std::uint16_t>(pitch);
    // The cached detunepitch is reused here, since progpitch is applied after it.
    iSNDcalcpitch(m);
    SNDPLATFORM_setpitch(m);
  }
  return v;
}

std::int32_t SNDCTRL_timemult(std::int32_t handle, std::int32_t mult) {
  // Limits the factor to between half and double, 4096 being neutral.
  mult = SNDI_clipint32(mult, 2048, 8192);
  if (SNDVOICEI_get(handle) < 0) return 0;
  ForGroup(handle, [mult](std::int32_t m) {
    Chan(m).timemult = static_cast<std::uint16_t>(mult);
    SNDPLATFORM_timemult(m, mult);
  });
  return 0;
}

std::int32_t SNDfxlevel(std::int32_t handle, std::int32_t bus, std::int32_t level) {
  // Each voice owns gMaxFxBuses levels, so a larger bus number would reach into the next voice's.
  if (bus < 0 || bus >= Snd::gMaxFxBuses) return SNDERR_INVALIDHANDLE;
  return ForGroup(handle, [bus, level](std::int32_t m) {
    const CHANPUB master = Chan(m);
    for (int i = 0; i < master.numchan && i < 6; ++i) {
      Chan(master.voices[i]).pFxVolume[bus].fxLevel = static_cast<float>(level) / 127.0f;
      SNDPLATFORM_setfxlevel(master.voices[i], bus);
    }
  });
}

std::int32_t SNDCTRL_drylevel(std::int32_t handle, std::int32_t level) {
  return ForGroup(handle, [level](std::int32_t m) {
    const CHANPUB master = Chan(m);
    for (int i = 0; i < master.numchan && i < 6; ++i) {
      Chan(master.voices[i]).drylevel = static_cast<std::int8_t>(SNDI_clipint32(level, 0, 127));
      Snd::Hal::SetDry(master.voices[i]);
    }
  });
}

std::int32_t SNDCTRL_filteradd(std::int32_t handle, SNDFILTERDEF* filter) {
  std::int32_t result = 0;
  const std::int32_t v = ForGroup(handle, [&](std::int32_t m) {
    const std::int32_t r = SNDPLATFORM_filteradd(m, filter);
    // A failing member doesn't end the walk; the last error is what the caller gets.
    if (r < 0) result = r;
  });
  return v < 0 ? v : result < 0 ? result : v;
}

std::int32_t SND3dpos(std::int32_t handle, std::int32_t azimuth, std::int32_t elevation) {
  return ForGroup(handle, [azimuth, elevation](std::int32_t m) {
    CHANPUB& c = Chan(m);
    if (c.numchan != 1) return;
    // The azimuth wraps at 65536: 0xC000 plus a built-in 0x8000 gives 0x4000.
    c.azimuth = static_cast<std::uint16_t>(((azimuth + c.builtinazimuth) & 0xFFFF) + c.azimuthOffsets[0]);
    c.elevation = static_cast<std::int16_t>(SNDI_clipint32(elevation, -0x4000, 0x3FFF));
    if (Snd::gFoldDownTarget == FOLDDOWNTARGET_MONO) c.azimuth = 0;
    Snd::Hal::SetPan(m);
  });
}

std::int32_t SNDover(std::int32_t handle) { return SNDVOICEI_get(handle) < 0 ? 1 : 0; }

// Milliseconds played by the first member that reports a position: frame 22050 at rate 44100 gives
// 500.
std::int32_t SNDCTRL_getcurtime(std::int32_t handle) {
  const std::int32_t v = SNDVOICEI_get(handle);
  if (v < 0) return v;
  std::int32_t it = -1;
  for (std::int32_t m = iSNDpatchkey(v, &it); m >= 0; m = iSNDpatchkey(v, &it)) {
    const std::int32_t frame = SNDPLATFORM_getcurframe(m);
    if (frame < 0) continue;
    if (Chan(m).samplerate == 0) return SNDERR_WRONGKIND;
    return SNDI_ftoiround(1000.0f * static_cast<float>(frame) / static_cast<float>(Chan(m).samplerate));
  }
  return SNDERR_INVALIDHANDLE;
}

std::int32_t SNDCTRL_getprogvol(std::int32_t handle) {
  const std::int32_t v = SNDVOICEI_get(handle);
  if (v < 0) return v;
  return SNDI_ftoiround(127.0f * Chan(v).programmedVol);
}

// Longest time left in the group, in hundredths of a second, leaving out looped members. With
// 44100 frames left at that rate the base is 100; finalpitch 8192 halves it to 50, and timemult
// 8192 halves that to 25.
std::int32_t SNDtimeremaining(std::int32_t handle) {
  const std::int32_t v = SNDVOICEI_get(handle);
  if (v < 0) return SNDERR_WRONGKIND;
  std::int32_t best = SNDERR_WRONGKIND;
  bool zeroRate = false;
  std::int32_t it = -1;
  for (std::int32_t m = iSNDpatchkey(v, &it); m >= 0; m = iSNDpatchkey(v, &it)) {
    const CHANPUB& c = Chan(m);
    if (c.sustainend > 0) continue;
    const std::int32_t position = SNDPLATFORM_getcurframe(m);
    if (position < 0) continue;
    if (c.samplerate == 0 || c.timemult == 0) {
      zeroRate = true;
      continue;
    }
    std::int32_t left;
    if (c.finalpitch <= 16) {
      left = INT_MAX;
    } else {
      std::int64_t t = (static_cast<std::int64_t>(c.frames) - position) * 100 / c.samplerate;
      t = t * 4096 / c.finalpitch;
      t = t * 4096 / c.timemult;
      left = static_cast<std::int32_t>(t > INT_MAX ? INT_MAX : t);
    }
    if (left > best) best = left;
  }
  if (best < 0 && zeroRate) return SNDERR_WRONGKIND;
  return best;
}

void SNDVOICEI_update100hz() {
  for (std::int32_t v = 0; v < sndgs.voicestotal; ++v) {
    CHANPUB& c = Chan(v);
    if (c.status != 1) continue;
    bool recompute = false;
    // Pitch is updated through the master alone. Zeroing detunepitch makes iSNDcalcpitch take in
    // the new LFO entry.
    if (c.masterchan < 0 && c.ppitchlfo && c.pitchlfolength) {
      if (++c.curpitchlfoentry >= c.pitchlfolength) c.curpitchlfoentry = 0;
      c.detunepitch = 0;
      iSNDcalcpitch(v);
      SNDPLATFORM_setpitch(v);
    }
    if (c.pvollfo && c.vollfolength) {
      if (++c.curvollfoentry >= c.vollfolength) c.curvollfoentry = 0;
      recompute = true;
    }
    if (c.fadePer100Hz != 0.0f) {
      c.programmedVol += c.fadePer100Hz;
      if ((c.fadePer100Hz > 0.0f && c.programmedVol >= c.fadeTargetVol) ||
          (c.fadePer100Hz < 0.0f && c.programmedVol <= c.fadeTargetVol)) {
        c.programmedVol = c.fadeTargetVol;
        c.fadePer100Hz = 0.0f;
      }
      recompute = true;
      // Reached when a fade aims below zero. The voice is left alone after the stop, as its record
      // may already be free.
      if (c.programmedVol < 0.0f) {
        const std::int32_t h = c.handle >= 0 ? c.handle : Chan(c.masterchan).handle;
        SNDstop(h);
        continue;
      }
    }
    c.envduration -= 1;
    if (c.envpertick != 0) {
      c.envvol += c.envpertick;
      recompute = true;
    }
    if (c.envduration <= 0) {
      c.curenvelope += 1;
      // Past the last segment, or with no envelope, the sound has ended.
      if (c.curenvelope >= c.numenvelopes || !c.paenvelope) {
        const std::int32_t h = c.handle >= 0 ? c.handle : Chan(c.masterchan).handle;
        SNDstop(h);
        continue;
      }
      const ENVELOPE e = SNDI_envelope(c.paenvelope, c.curenvelope);
      c.envduration = e.duration < 0 ? INT_MAX : e.duration;
      if (c.envduration == 0) c.envduration = 1;
      // Starting from the volume actually reached keeps rounding in the previous segment from
      // adding up.
      c.envpertick = static_cast<std::int32_t>(((static_cast<std::int64_t>(e.targetvol) << 16) - c.envvol) / c.envduration);
    }
    // One update covers the LFO, fade and envelope changes of this tick.
    if (recompute) {
      iSNDcalcvol(v);
      Snd::Hal::SetVol(v);
    }
  }
}
