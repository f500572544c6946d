// Sound banks: the bank table, the tagged patch reader and its size-aware
// validator, playing a patch's timbres on voices, and the public description
// of a patch.
#include <climits>
#include <cstdio>
#include <cstring>

#include "sound/bank_format.h"
#include "sound/kzxa.h"
#include "sound/snd_internal.h"

namespace B = snd_bank;

namespace {

// Hold at full level for ever.
const std::uint8_t snddefaultenvelope[B::kEnvelopeBytes] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 127};

// The last key handed out for linking the layers of a patch. It is kept between calls so that the
// search goes on from there; 0 stands for a voice without a link and is never handed out.
std::uint8_t gPatchKey = 0;

// Works byte by byte, so p needs no alignment and the host's byte order does not matter: 00 00 01
// 02 gives 258.
std::uint32_t BE32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}
std::uint16_t BE16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// An offset in the patch table counts from its own table entry, not from the start of the bank:
// 0x100 in entry 2 leads to kPatchTableOffset + 8 + 0x100. An offset of 0 marks an empty entry and
// gives null. The patch number is not compared with the bank's count here; callers do that.
std::uint8_t* PatchAddress(void* bank, std::int32_t patnum) {
  auto* b = static_cast<std::uint8_t*>(bank);
  std::uint8_t* entry = b + B::kPatchTableOffset + 4 * static_cast<std::uint32_t>(patnum);
  const std::uint32_t offset = BE32(entry);
  return offset == 0 ? nullptr : entry + offset;
}

// The payload is a signed distance from its own first byte, so a target may lie before the tag,
// and the reference still holds after the bank is moved as a whole.
const std::uint8_t* Reference(const SNDTAGINFO& tag) {
  return tag.tagptr + static_cast<std::int32_t>(BE32(tag.tagptr));
}

// Tests from the outside in, since the table may be read only once it exists and the index is in
// range. Returns 0 for a usable bank and SNDERR_INUSE while SNDbankadd is still reporting it; the
// callers here turn either error into SNDERR_INVALIDHANDLE.
std::int32_t ValidHandle(std::int32_t handle) {
  if (!sndgs.installed || !sndgs.banklist || handle < 0 || handle >= sndgs.sso.set.maxbanks) return SNDERR_INVALIDHANDLE;
  if (!sndgs.banklist[handle].phdr) return SNDERR_INVALIDHANDLE;
  if (sndgs.banklist[handle].locked) return SNDERR_INUSE;
  return 0;
}

// The values a timbre has where its tags say nothing: the full velocity and key ranges, no release
// segment, no loop and one envelope segment. The reader and the validator both start each timbre
// from here, so no setting carries over from the timbre before and both see the same defaults.
void DefaultHeader(SNDIPATCHHEADER* h) {
  std::memset(h, 0, sizeof *h);
  h->velmax = 127;
  h->keymax = 127;
  h->basekey = 60;
  h->releaseenvelope = -1;
  h->numenvelopes = 1;
  h->pan = 64;
  h->vol = 127;
  // ValidatePatch compares with this very pointer to tell whether the timbre brought its own
  // envelope.
  h->penvelope = snddefaultenvelope;
  h->initialenvvol = 127;
  h->panmult = 1;
  h->platformver = 2;
  h->numchan = 1;
  h->samplerate = 24000;
  h->sustainstart = -1;
  h->sustainend = -1;
  h->rendermode = B::kRenderDsp;
  h->samplerep = B::kRepPcm16;
}

// Reports every user-data block of every timbre of a patch.
void ReportUserData(std::uint8_t* patch, std::int32_t type, std::int32_t voicehandle) {
  // Each parse moves p on to the next timbre. The last one returns 0 but still fills the header,
  // so its blocks are reported before the loop is left.
  const std::uint8_t* p = patch + B::kPatchTagsOffset;
  for (;;) {
    SNDIPATCHHEADER h;
    const std::int32_t more = SNDI_parsetimbre(&p, &h);
    for (int u = 0; u < h.numuserdata; ++u) {
      // The type is 0 when a bank is added and 2 when it is removed; PlayPatch sends 1 itself,
      // with the handle of the voice it started.
      SNDUSERDATACBINFO info{type, h.puserdata[u], h.userdatasize[u], voicehandle, -1};
      for (int c = 0; c < sndgs.numuserdataclients; ++c) sndgs.userdataclient[c](&info);
    }
    if (!more) break;
  }
}

void ReportBank(void* bank, std::int32_t type) {
  const std::uint32_t count = BE16(static_cast<std::uint8_t*>(bank) + 6);
  // Empty entries are skipped, and the count in the bank is capped at kMaxPatches.
  for (std::uint32_t i = 0; i < count && i < B::kMaxPatches; ++i)
    if (std::uint8_t* patch = PatchAddress(bank, static_cast<std::int32_t>(i))) ReportUserData(patch, type, -1);
}

// Steps the 8-bit key onwards, from 255 round to 1, until no active voice carries it. The 256
// tries cover all 255 keys; if each one is taken, the last one tried is returned and so shared.
std::uint8_t FindFreeKey() {
  for (int tries = 0; tries < 256; ++tries) {
    if (++gPatchKey == 0) gPatchKey = 1;
    bool used = false;
    for (std::int32_t v = 0; v < sndgs.voicestotal; ++v)
      if (sndgs.chan[v].status != 0 && sndgs.chan[v].patchkey == gPatchKey) used = true;
    if (!used) return gPatchKey;
  }
  return gPatchKey;
}

// Starts one timbre and returns its voice handle. Each turn of the loop takes the next render mode
// that suits the timbre, allocates voices in that mode's range, fills their channel records and
// asks the platform to play. When voices cannot be had or the platform refuses, the next mode is
// tried; an SNDERR code comes back once no mode is left.
std::int32_t PlayTimbre(std::int32_t bhandle, std::int32_t patnum, void* sampledata, const SNDPLAYOPTS* opts,
                        SNDIPATCHHEADER* hdr, std::int32_t key, std::int32_t velocity, std::int32_t masterdetune) {
  // The channel count picks a row in the layout tables below, so it must be checked before
  // anything is allocated.
  if (hdr->numchan < 1 || hdr->numchan > B::kMaxChannels || hdr->samplerate <= 0) return SNDERR_INVALIDHANDLE;
  std::int32_t index = 0;
  std::int32_t result = SNDERR_NOFREESLOT;
  for (;;) {
    // Moves index forward on each call, which is what ends this loop.
    const std::int32_t mode = SNDI_validrendermode(&index, hdr);
    if (mode == 0) return result;
    std::int32_t lo = 0, hi = 0;
    SNDPLATFORM_getvoicerange(mode, &lo, &hi);
    std::int32_t handle = -1;
    const std::int32_t voice = SNDVOICEI_alloc(hdr->numchan, hdr->priority, &handle, lo, hi);
    if (voice < 0) continue;
    // This record holds the values of the whole sound, such as pitch and envelope start; m.voices
    // lists the records of its channels, which get their own copies further down.
    CHANPUB& m = sndgs.chan[voice];
    std::int32_t pan = hdr->pan;
    if (hdr->randpan) pan = SNDI_clipint32(pan + randrange(hdr->randpan), 0, 127);
    m.builtinazimuth = static_cast<std::uint16_t>(SNDI_pantoazimuth(pan));
    // Bank values are taken as they come: the sums are made wide and clipped.
    std::int64_t detune = std::int64_t{hdr->detune} - (std::int64_t{hdr->basekey} - key) * 100 + masterdetune;
    if (hdr->randdetune) detune += randrange(hdr->randdetune);
    // One key is worth 100 units. Key 62 on a base key of 60 gives -(60 - 62) x 100 = 200, so
    // higher keys raise the sum. The field has 16 bits, hence the clip.
    m.initialdetune = static_cast<std::int16_t>(detune < -32768 ? -32768 : detune > 32767 ? 32767 : detune);
    m.pbendtable = hdr->pbendtable;
    std::int32_t vol = hdr->vol;
    if (hdr->randvol) vol = SNDI_clipint32(vol + randrange(hdr->randvol), 0, 127);
    vol = SNDI_clipint32(vol, 0, 127);
    // Velocity scales the volume and the fraction is dropped: volume 100 at velocity 64 gives 6400
    // / 127 = 50.
    const auto builtinvol = static_cast<std::int8_t>(vol * velocity / 127);
    m.builtinvol = builtinvol;
    // Clipping at 327 keeps the product within 16 bits: 327 x 100 = 32700.
    m.bendrange = static_cast<std::int16_t>(SNDI_clipint32(hdr->bendrange, -327, 327) * 100);
    m.pitchbend = opts->bend;
    m.paenvelope = hdr->penvelope;
    // The envelope level carries 16 fraction bits, so that slow ramps can move by less than one
    // volume step per tick.
    m.envvol = SNDI_clipint32(hdr->initialenvvol, 0, 127) << 16;
    const ENVELOPE first = SNDI_envelope(hdr->penvelope, 0);
    // A negative duration means hold, so it becomes the longest count there is. A duration of 0
    // becomes 1 because the next line divides by it.
    m.envduration = first.duration < 0 ? INT_MAX : first.duration == 0 ? 1 : first.duration;
    // From level 0 to 127 in 100 ticks the step is (127 << 16) / 100 = 83230. The difference is
    // taken in 64 bits, since the target comes from the bank and may be any 32-bit number.
    m.envpertick = static_cast<std::int32_t>(((static_cast<std::int64_t>(first.targetvol) << 16) - m.envvol) / m.envduration);
    m.ppitchlfo = hdr->plfopitch;
    m.pitchlfolength = static_cast<std::uint8_t>(hdr->lfopitchlength);
    m.pitchlfodepth = static_cast<std::int16_t>(hdr->lfopitchdepth);
    // lfopitchrand only switches the random start on; the entry is drawn from the whole table
    // length. A length of 0 is tested first, as the remainder would divide by it.
    m.curpitchlfoentry = static_cast<std::uint8_t>(
        hdr->lfopitchrand && hdr->lfopitchlength ? iSNDrandom() % static_cast<std::uint32_t>(hdr->lfopitchlength) : 0);
    const auto vollfoentry = static_cast<std::uint8_t>(
        hdr->lfovolrand ? iSNDrandom() % static_cast<std::uint32_t>(hdr->lfovolrand) : 0);
    m.timemult = opts->timemult;
    m.progpitch = opts->pitchmult;
    m.detunepitch = 0;
    iSNDcalcpitch(voice);
    m.bhandle = static_cast<std::int16_t>(bhandle);
    m.patnum = static_cast<std::uint16_t>(patnum);
    m.sustainend = hdr->sustainend;
    m.frames = static_cast<std::uint32_t>(hdr->totalframes);
    m.samplerate = static_cast<std::uint16_t>(hdr->samplerate);
    m.samplerep = static_cast<std::uint8_t>(hdr->samplerep);
    m.numchan = static_cast<std::uint8_t>(hdr->numchan);
    const std::int32_t nc = hdr->numchan;
    for (int i = 0; i < nc; ++i) {
      m.azimuthOffsets[i] = static_cast<std::uint16_t>(hdr->azimuth[i] - sndgs.srcchancfg3d[nc - 1][i]);
      CHANPUB& c = sndgs.chan[m.voices[i]];
      c.rendermode = static_cast<std::uint16_t>(mode);
      c.builtinvol = builtinvol;
      c.drylevel = opts->drylevel;
      c.programmedVol = static_cast<float>(opts->vol) / 127.0f;
      c.pvoltable = hdr->pvoltable;
      c.fadePer100Hz = 0.0f;
      c.numenvelopes = static_cast<std::int8_t>(hdr->numenvelopes);
      c.releaseenvelope = static_cast<std::int8_t>(hdr->releaseenvelope);
      c.curenvelope = 0;
      c.paenvelope = m.paenvelope;
      c.envvol = m.envvol;
      c.envduration = m.envduration;
      c.envpertick = m.envpertick;
      c.vollfolength = static_cast<std::uint8_t>(hdr->lfovollength);
      c.curvollfoentry = vollfoentry;
      c.pvollfo = hdr->plfovol;
      c.isLfe = i == 5 ? 1 : 0;
      iSNDcalcvol(m.voices[i]);
    }
    // A single channel is placed by the caller's azimuth and elevation, added to what the bank
    // gives, with the azimuth wrapping at 65536. Several channels take their directions from the
    // fold-down table and the bank, and the caller's two angles are not used for them.
    if (nc == 1) {
      m.azimuth = static_cast<std::uint16_t>(m.azimuthOffsets[0] + ((m.builtinazimuth + opts->azimuth) & 0xFFFF));
      m.elevation = opts->elevation;
    } else {
      for (int i = 0; i < nc; ++i) {
        CHANPUB& c = sndgs.chan[m.voices[i]];
        c.azimuth = static_cast<std::uint16_t>(gAzimuthFoldDownLut[Snd::gFoldDownTarget][nc - 1][i] * 256 +
                                               m.azimuthOffsets[i]);
        c.elevation = 0;
      }
    }
    for (int i = 0; i < nc; ++i) {
      CHANPUB& c = sndgs.chan[m.voices[i]];
      c.progfxlevel = opts->fxlevel0;
      for (int b = 0; b < Snd::gMaxFxBuses; ++b) c.pFxVolume[b].fxLevel = static_cast<float>(opts->fxlevel0) / 127.0f;
    }
    if (SNDPLATFORM_playtimbre(hdr, sampledata, voice, opts->timemult, opts->lowpasscutoff, opts->highpasscutoff) >= 0)
      return handle;
    // The platform did not start the sound, so its voices are given back before another render
    // mode is tried.
    for (int i = 0; i < nc; ++i)
      if (sndgs.chan[m.voices[i]].status != 0) SNDVOICEI_free(m.voices[i]);
    result = SNDERR_NOFREESLOT;
  }
}

// Plays every timbre whose velocity and key ranges take the note, and returns one handle that
// stands for them all. Layers that sound together share a patch key, and the last of them is the
// master whose handle is returned. The result is an SNDERR code when the patch is null, no timbre
// takes the note, or a layer cannot be started.
std::int32_t PlayPatch(void* sampledata, std::uint8_t* patch, std::int32_t bhandle, std::int32_t patnum,
                       SNDPLAYOPTS* opts) {
  if (!patch) return SNDERR_INVALIDHANDLE;
  FindFreeKey();
  const std::uint8_t key = gPatchKey;
  const std::uint8_t* p = patch + B::kPatchTagsOffset;
  std::int32_t started[16];
  std::int32_t count = 0;
  std::int32_t last = SNDERR_INVALIDHANDLE;
  std::int32_t masterdetune = 0;
  bool firstTimbre = true;
  for (;;) {
    SNDIPATCHHEADER h;
    const std::int32_t more = SNDI_parsetimbre(&p, &h);
    // Drawn once, from the first timbre, and passed to every layer, so the layers shift together.
    // Each layer's own randdetune comes on top in PlayTimbre.
    if (firstTimbre && h.masterranddetune) masterdetune = randrange(h.masterranddetune);
    firstTimbre = false;
    if (h.velmin <= opts->velocity && opts->velocity <= h.velmax && h.keymin <= opts->keynum && opts->keynum <= h.keymax) {
      last = PlayTimbre(bhandle, patnum, sampledata, opts, &h, opts->keynum, opts->velocity, masterdetune);
      // A patch sounds whole or not at all: when one layer fails, those already started are
      // stopped.
      if (last < 0) {
        for (std::int32_t i = 0; i < count; ++i) SNDstop(started[i]);
        return last;
      }
      if (count < 16) started[count++] = last;
      for (int u = 0; u < h.numuserdata; ++u) {
        SNDUSERDATACBINFO info{1, h.puserdata[u], h.userdatasize[u], last, -1};
        for (int c = 0; c < sndgs.numuserdataclients; ++c) sndgs.userdataclient[c](&info);
      }
    }
    if (!more) break;
  }
  std::int32_t alive[16];
  std::int32_t living = 0;
  // A layer can be over before the last one has started, so only those still running are linked.
  for (std::int32_t i = 0; i < count; ++i)
    if (!SNDover(started[i])) alive[living++] = started[i];
  // Nothing is running: last is then the handle of a sound already over, or the initial error when
  // no timbre took the note.
  if (living == 0) return last;
  if (living == 1) {
    CHANPUB& m = sndgs.chan[SNDVOICEI_get(alive[0])];
    // A lone layer needs no link, so its key goes back to 0.
    m.patchkey = 0;
    m.ismaster = 0;
    return alive[0];
  }
  for (std::int32_t i = 0; i < living; ++i) {
    CHANPUB& m = sndgs.chan[SNDVOICEI_get(alive[i])];
    for (int k = 0; k < m.numchan && k < 6; ++k) {
      // The key goes to every channel of the layer, not only to its first voice.
      sndgs.chan[m.voices[k]].patchkey = key;
      sndgs.chan[m.voices[k]].ismaster = 0;
    }
  }
  // Set after the loop has cleared the mark on all layers, so exactly one layer of the patch
  // carries it.
  sndgs.chan[SNDVOICEI_get(alive[living - 1])].ismaster = 1;
  return alive[living - 1];
}

// Bounds-checked walk of a tag stream for the validator.
struct Walk {
  // base and size bound what the validator may read. SNDBANK_validate first covers the block it
  // was given, then narrows size to the bank's head before it walks the patches.
  const std::uint8_t* base;
  std::uint32_t size;
  char* message;
  std::uint32_t messageSize;
  // Returns false so that a check can report and leave in one statement. Without a message buffer
  // only the result is given.
  bool fail(const char* fmt, unsigned a = 0, unsigned b = 0) {
    if (message && messageSize) std::snprintf(message, messageSize, fmt, a, b);
    return false;
  }
  // The sum is made in 64 bits, so a large n cannot wrap it. With n = 0 a pointer exactly at the
  // end still passes; with n = 1 it does not.
  bool inside(const std::uint8_t* p, std::uint64_t n) const {
    return p >= base && static_cast<std::uint64_t>(p - base) + n <= size;
  }
};

// The generic form's description reads tags from offset 8 up to the first
// timbre's end: every tag there must lie inside the bank.
bool ValidateGenericTags(Walk& w, std::uint32_t patnum, const std::uint8_t* patch) {
  if (!w.inside(patch, B::kGenericTagsOffset)) return w.fail("patch %u lies outside the bank", patnum);
  const std::uint8_t* p = patch + B::kGenericTagsOffset;
  for (;;) {
    if (!w.inside(p, 1)) return w.fail("patch %u runs past the end of the bank", patnum);
    const std::uint8_t b = *p++;
    // Either end tag finishes the walk, as SNDI_patchtohdr stops at the same two for this form.
    if (b == B::kTagEndPatch || b == B::kTagEndTimbre) return true;
    if (b == B::kTagPad || b == B::kTagMarker) continue;
    if (!w.inside(p, 1)) return w.fail("patch %u: tag %u has no size", patnum, b);
    std::uint64_t size = *p++;
    // A size is normally one byte; the escape value says that the real size follows in four bytes,
    // big-endian.
    if (size == B::kSizeEscape) {
      if (!w.inside(p, 4)) return w.fail("patch %u: tag %u's size runs past the bank", patnum, b);
      size = BE32(p);
      p += 4;
    }
    if (!w.inside(p, size)) return w.fail("patch %u: tag %u runs past the end of the bank", patnum, b);
    p += size;
  }
}

// KZXA blocks holding `frames` samples from p lie inside the bank.
bool KzxaInside(const Walk& w, const std::uint8_t* p, std::int64_t frames) {
  // Blocks come in two lengths, told apart by their first byte, so each block has to be looked at
  // to find the next. The last block must lie inside the bank whole, even when only some of its
  // samples are used. No frames means no blocks, and the answer is true.
  for (std::int64_t done = 0; done < frames; done += kzxa::kBlockSamples) {
    if (!w.inside(p, 1)) return false;
    const std::uint32_t bytes = *p == kzxa::kRawMarker ? kzxa::kRawBlockBytes : kzxa::kCodedBlockBytes;
    if (!w.inside(p, bytes)) return false;
    p += bytes;
  }
  return true;
}

// The sample data the mixer's unpackers read for a main-processor timbre.
// Every channel's data, and its loop data, starts inside the bank; PCM16 and
// KZXA are bounded here by their frames, the frame codecs by the bytes from
// their start to the bank's end, which their unpackers are given.
bool ValidateMainSamples(Walk& w, std::uint32_t patnum, const SNDIPATCHHEADER& h) {
  const std::int64_t frames = h.totalframes;
  for (int c = 0; c < h.numchan; ++c) {
    if (h.sampleoffset[c] < 0) return w.fail("patch %u has a negative sample offset", patnum);
    const std::uint8_t* at = w.base + h.sampleoffset[c];
    // Only the start is tested here, with a length of 0; how far the data may reach depends on the
    // representation below.
    if (!w.inside(at, 0))
      return w.fail("patch %u channel %u's samples start outside the bank", patnum, static_cast<unsigned>(c));
    // Loop offsets count from channel 0's samples for every channel. The sum is made in 64 bits,
    // since both parts come from the bank.
    const std::int64_t loopAt = static_cast<std::int64_t>(h.sampleoffset[0]) + h.loopoffset[c];
    if (h.sustainend >= 0 && (loopAt < 0 || loopAt > w.size))
      return w.fail("patch %u channel %u's loop data starts outside the bank", patnum, static_cast<unsigned>(c));
    // PCM16 takes two bytes per frame, so 1000 frames need 2000 bytes for each channel.
    if (h.samplerep == B::kRepPcm16 && !w.inside(at, static_cast<std::uint64_t>(frames) * 2))
      return w.fail("patch %u channel %u's samples lie outside the bank", patnum, static_cast<unsigned>(c));
    if (h.samplerep != B::kRepKzxa) continue;
    if (!KzxaInside(w, at, frames))
      return w.fail("patch %u channel %u's KZXA blocks lie outside the bank", patnum, static_cast<unsigned>(c));
    if (h.sustainend < 0) continue;
    // A loop without a start mark begins at frame 0.
    const std::int64_t start = h.sustainstart < 0 ? 0 : h.sustainstart;
    if (h.platformver <= 2) {
      // The loop restarts at its block, sought as if every block before it were coded.
      const std::int64_t b = start - start % kzxa::kBlockSamples;
      // b is the start rounded down to a whole block, so the walk takes in the samples between b
      // and the loop start too. The + 1 is there because sustainend is itself part of the loop.
      if (!KzxaInside(w, at + b / kzxa::kBlockSamples * kzxa::kCodedBlockBytes, h.sustainend - b + 1))
        return w.fail("patch %u channel %u's loop blocks lie outside the bank", patnum, static_cast<unsigned>(c));
    } else {
      // Later platform versions keep the loop as data of its own, beginning at the loop start, so
      // no block has to be sought in the main samples.
      const std::int64_t loop = static_cast<std::int64_t>(h.sampleoffset[0]) + h.loopoffset[c];
      if (loop < 0 || !KzxaInside(w, w.base + loop, h.sustainend - start + 1))
        return w.fail("patch %u channel %u's loop data lies outside the bank", patnum, static_cast<unsigned>(c));
    }
  }
  return true;
}

// Follows a patch's tags as SNDI_parsetimbre does, but checks the bounds before each read, gathers
// the fields the player depends on and judges them at the end of each timbre. SNDI_parsetimbre and
// SNDI_gettag are given no length and rely on the stream being well formed, which is what this
// walk establishes. The first failed check ends it.
bool ValidatePatch(Walk& w, std::uint32_t patnum, const std::uint8_t* patch) {
  if (!w.inside(patch, B::kPatchTagsOffset)) return w.fail("patch %u lies outside the bank", patnum);
  // A generic patch is read from two places, by SNDI_patchtohdr from kGenericTagsOffset and by the
  // player from kPatchTagsOffset, so both walks have to stay inside.
  if (std::memcmp(patch, "GSTR", 4) == 0 && !ValidateGenericTags(w, patnum, patch)) return false;
  const std::uint8_t* p = patch + B::kPatchTagsOffset;
  SNDIPATCHHEADER h;
  DefaultHeader(&h);
  int userData = 0;
  for (;;) {
    if (!w.inside(p, 1)) return w.fail("patch %u runs past the end of the bank", patnum);
    const std::uint8_t b = *p++;
    // Pads and markers are single bytes with no size after them, so they must be passed before a
    // size is read.
    if (b == B::kTagPad || b == B::kTagMarker) continue;
    // Both end tags close a timbre, but only kTagEndPatch ends the walk. The checks wait until
    // here because tags may come in any order.
    if (b == B::kTagEndTimbre || b == B::kTagEndPatch) {
      // Check the finished timbre.
      if (h.numchan < 1 || h.numchan > B::kMaxChannels)
        return w.fail("patch %u has a timbre of %u channels", patnum, static_cast<unsigned>(h.numchan));
      if (h.samplerate <= 0) return w.fail("patch %u has a timbre with sample rate 0", patnum);
      // PlayTimbre keeps the count in a signed byte, which holds no more than 127.
      if (h.numenvelopes < 1 || h.numenvelopes > 127)
        return w.fail("patch %u has %u envelope segments", patnum, static_cast<unsigned>(h.numenvelopes));
      // The default of -1, no release segment, passes this test.
      if (h.releaseenvelope >= h.numenvelopes) return w.fail("patch %u releases into a missing segment", patnum);
      // The default envelope has a single segment, so a higher count without an envelope of its
      // own would read past that table.
      if (h.penvelope == snddefaultenvelope && h.numenvelopes != 1)
        return w.fail("patch %u has %u envelope segments and no envelope", patnum, static_cast<unsigned>(h.numenvelopes));
      if (h.penvelope != snddefaultenvelope &&
          !w.inside(h.penvelope, static_cast<std::uint64_t>(h.numenvelopes) * B::kEnvelopeBytes))
        return w.fail("patch %u's envelope lies outside the bank", patnum);
      // sustainend is the last frame of the loop: with 1000 frames, 999 passes and 1000 does not.
      // A negative value means no loop, and the start is then not looked at.
      if (h.totalframes < 0 || h.sustainend >= h.totalframes || (h.sustainend >= 0 && h.sustainstart > h.sustainend))
        return w.fail("patch %u has loop points outside its %u frames", patnum, static_cast<unsigned>(h.totalframes));
      if (h.lfovollength > 128 || h.lfopitchlength > 128) return w.fail("patch %u has an LFO over 128 entries", patnum);
      if ((h.plfovol && h.lfovollength == 0) || (h.plfopitch && h.lfopitchlength == 0))
        return w.fail("patch %u has an empty LFO", patnum);
      // The bits of 0x070C name the devices a timbre may play on. With none of them set,
      // SNDI_validrendermode accepts any device, so such a timbre has to pass both this DSP check
      // and the main-processor check below.
      const bool dsp = (h.rendermode & 0x070C) == 0 || (h.rendermode & 0x0200);
      const std::uint64_t frames = static_cast<std::uint64_t>(h.totalframes);
      if (dsp) {
        if (h.samplerep != B::kRepPcm16 && h.samplerep != B::kRepDspAdpcm)
          return w.fail("patch %u plays representation %u on DSP voices", patnum, static_cast<unsigned>(h.samplerep));
        if (h.sampleoffset[0] < 0) return w.fail("patch %u has a negative sample offset", patnum);
        // ADPCM packs 14 frames into 8 bytes and rounds up: 100 frames take (100 + 13) / 14 = 8
        // blocks, 64 bytes, against 200 bytes as PCM16. The channels are counted one after another
        // from channel 0's offset.
        const std::uint64_t stride = h.samplerep == B::kRepDspAdpcm ? (frames + 13) / 14 * 8 : frames * 2;
        if (!w.inside(w.base + h.sampleoffset[0], stride * static_cast<std::uint64_t>(h.numchan)))
          return w.fail("patch %u's samples lie outside the bank", patnum);
        if (h.samplerep == B::kRepDspAdpcm)
          for (int c = 0; c < h.numchan; ++c) {
            // Each channel is decoded with a codebook of its own, and needs a stored decoder state
            // only if it loops.
            if (!h.pcodebookdata[c]) return w.fail("patch %u channel %u has no codebook", patnum, static_cast<unsigned>(c));
            if (h.sustainend >= 0 && !h.ploopstatedata[c])
              return w.fail("patch %u channel %u loops without a loop state", patnum, static_cast<unsigned>(c));
          }
      }
      const bool main = (h.rendermode & 0x0004) != 0 || (h.rendermode & 0x070C) == 0;
      if (main && !ValidateMainSamples(w, patnum, h)) return false;
      if (b == B::kTagEndPatch) return true;
      // The next timbre starts from the defaults, as it does in SNDI_parsetimbre, and its
      // user-data blocks are counted afresh.
      DefaultHeader(&h);
      userData = 0;
      continue;
    }
    if (!w.inside(p, 1)) return w.fail("patch %u: tag %u has no size", patnum, b);
    std::uint64_t size = *p++;
    if (size == B::kSizeEscape) {
      if (!w.inside(p, 4)) return w.fail("patch %u: tag %u's size runs past the bank", patnum, b);
      size = BE32(p);
      p += 4;
    }
    if (!w.inside(p, size)) return w.fail("patch %u: tag %u runs past the end of the bank", patnum, b);
    SNDTAGINFO tag{p - 1, b, 0, p, static_cast<std::int32_t>(size)};
    // Other sizes leave the value at 0, as in SNDI_gettag.
    if (size >= 1 && size <= 4) tag.tagval = SNDI_getb(p, static_cast<std::int32_t>(size));
    // Checks a tag that points elsewhere. Its payload must be exactly the four bytes that
    // Reference reads, and the target must lie in the bank for the given number of bytes.
    auto reference = [&](std::uint64_t bytes, const std::uint8_t** out) -> bool {
      if (size != 4) return w.fail("patch %u: reference tag %u is not 4 bytes", patnum, b);
      const std::uint8_t* target = Reference(tag);
      if (!w.inside(target, bytes)) return w.fail("patch %u: tag %u refers outside the bank", patnum, b);
      *out = target;
      return true;
    };
    const std::uint8_t* target = nullptr;
    switch (b) {
      case B::kVolTable: case B::kBendTable: case B::kLfoVol: case B::kLfoPitch:
        if (!reference(B::kTableBytes, &target)) return false;
        // The two LFO tables are remembered because their lengths come in separate tags and are
        // compared at the end of the timbre; the volume and bend tables need only the bounds
        // check.
        if (b == B::kLfoVol) h.plfovol = reinterpret_cast<const SCALINGTABLE*>(target);
        if (b == B::kLfoPitch) h.plfopitch = reinterpret_cast<const SCALINGTABLE*>(target);
        break;
      case B::kEnvelope:
        // Covers one segment only. The segment count may come later in the stream, so the full
        // length is checked when the timbre ends.
        if (!reference(B::kEnvelopeBytes, &target)) return false;
        h.penvelope = target;
        break;
      case B::kUserData:
        // SNDI_parsetimbre would drop a block beyond kMaxUserData without a word; here it makes
        // the bank invalid.
        if (++userData > B::kMaxUserData) return w.fail("patch %u has a fifth user-data block", patnum);
        break;
      case B::kAudioRamAddr:
        // SNDI_patchtohdr reads four bytes from this payload.
        if (size < 4) return w.fail("patch %u: the hardware address word is %u bytes", patnum, static_cast<unsigned>(size));
        break;
      case B::kNumChan: h.numchan = tag.tagval; break;
      case B::kSampleRate: h.samplerate = tag.tagval & 0xFFFF; break;
      case B::kTotalFrames: h.totalframes = tag.tagval; break;
      case B::kSustainStart: h.sustainstart = tag.tagval; break;
      case B::kSustainEnd: h.sustainend = tag.tagval; break;
      case B::kNumEnvelopes: h.numenvelopes = tag.tagval; break;
      case B::kReleaseEnvelope: h.releaseenvelope = tag.tagval; break;
      case B::kRenderMode: h.rendermode = tag.tagval; break;
      case B::kSampleRep: h.samplerep = tag.tagval; break;
      case B::kLfoVolLength: h.lfovollength = tag.tagval; break;
      case B::kLfoPitchLength: h.lfopitchlength = tag.tagval; break;
      case B::kPlatformVer: h.platformver = tag.tagval; break;
      default: break;
    }
    for (int c = 0; c < 6; ++c) {
      if (b == B::kSampleOffsetTags[c]) h.sampleoffset[c] = tag.tagval;
      if (b == B::kLoopOffsetTags[c]) h.loopoffset[c] = tag.tagval;
      if (b == B::kCodebookTags[c]) {
        // Only a pointer to the payload is kept and its size is lost, so the length has to be
        // checked now.
        if (size < B::kCodebookBytes) return w.fail("patch %u: codebook of channel %u is short", patnum, static_cast<unsigned>(c));
        h.pcodebookdata[c] = p;
      }
      if (b == B::kLoopStateTags[c]) {
        if (size < B::kLoopStateBytes) return w.fail("patch %u: loop state of channel %u is short", patnum, static_cast<unsigned>(c));
        h.ploopstatedata[c] = p;
      }
    }
    // The stored size moves the walk on whatever the tag is, so tags unknown to the switch are
    // stepped over.
    p += size;
  }
}

}  // namespace

// A segment is a duration followed by a target volume, four bytes each. The default envelope reads
// as duration -1 and target 127. The index is not checked; it must be below the timbre's segment
// count.
ENVELOPE SNDI_envelope(const std::uint8_t* segments, std::int32_t i) {
  const std::uint8_t* s = segments + static_cast<std::size_t>(i) * B::kEnvelopeBytes;
  return {static_cast<std::int32_t>(BE32(s)), static_cast<std::int32_t>(BE32(s + 4))};
}

// Joins the bytes big-endian and extends the sign from the first byte: FF gives -1, 01 00 gives
// 256, and 00 C8 is needed for 200, as a lone C8 gives -56. Four bytes fill the result already,
// and a shift by 32 would be undefined, so they are left out of the extension. Size 0 gives 0.
std::int32_t SNDI_getb(const std::uint8_t* p, std::int32_t size) {
  std::uint32_t v = 0;
  for (std::int32_t i = 0; i < size; ++i) v = (v << 8) | p[i];
  if (size > 0 && size < 4 && (p[0] & 0x80)) v |= ~0u << (8 * size);
  return static_cast<std::int32_t>(v);
}

// Reads the next tag and moves *pp behind its payload, skipping pads in front of it. End and
// marker tags have no size byte, so for them tagptr stays null and the size 0. There is no end
// bound here: the stream has to close with an end tag, as SNDBANK_validate checks.
void SNDI_gettag(const std::uint8_t** pp, SNDTAGINFO* tag) {
  const std::uint8_t* p = *pp;
  while (*p == B::kTagPad) ++p;
  tag->ptag = p;
  tag->tagtype = *p++;
  tag->tagptr = nullptr;
  tag->tagsize = 0;
  tag->tagval = 0;  // payloads of 0 or more than 4 bytes carry no value
  if (tag->tagtype != B::kTagEndPatch && tag->tagtype != B::kTagEndTimbre && tag->tagtype != B::kTagMarker) {
    std::uint32_t size = *p++;
    // The escape value means that the size itself follows in four bytes.
    if (size == B::kSizeEscape) {
      size = BE32(p);
      p += 4;
    }
    tag->tagptr = p;
    tag->tagsize = static_cast<std::int32_t>(size);
    if (size >= 1 && size <= 4) tag->tagval = SNDI_getb(p, static_cast<std::int32_t>(size));
    p += size;
  }
  *pp = p;
}

// Fills h from one timbre and leaves *pp behind its end tag, so the next call goes on with the
// next timbre. Returns 1 when another timbre follows and 0 after the patch's last; h is filled
// either way, so callers use it before they look at the result.
std::int32_t SNDI_parsetimbre(const std::uint8_t** pp, SNDIPATCHHEADER* h) {
  DefaultHeader(h);
  h->ptimbre = *pp;
  for (;;) {
    SNDTAGINFO tag;
    SNDI_gettag(pp, &tag);
    const std::int32_t t = tag.tagtype;
    const std::int32_t v = tag.tagval;
    if (t == B::kTagEndPatch) break;
    if (t == B::kTagEndTimbre) return 1;
    if (t == B::kTagMarker) continue;
    switch (t) {
      case B::kVelMin: h->velmin = v; break;
      case B::kVelMax: h->velmax = v; break;
      case B::kKeyMin: h->keymin = v; break;
      case B::kKeyMax: h->keymax = v; break;
      case B::kPriority: h->priority = v; break;
      case B::kBaseKey: h->basekey = v; break;
      case B::kReleaseEnvelope: h->releaseenvelope = v; break;
      case B::kNumEnvelopes: h->numenvelopes = v; break;
      case B::kBendRange: h->bendrange = v; break;
      case B::kPan: h->pan = v; break;
      case B::kRandPan: h->randpan = v; break;
      case B::kVol: h->vol = v; break;
      case B::kRandVol: h->randvol = v; break;
      case B::kDetune: h->detune = v; break;
      case B::kRandDetune: h->randdetune = v; break;
      // Tables and envelopes are pointers into the bank, and PlayTimbre passes them on to the
      // voices. The bank's bytes therefore have to stay in place while its sounds play.
      case B::kVolTable: h->pvoltable = reinterpret_cast<const SCALINGTABLE*>(Reference(tag)); break;
      case B::kFxLevel0: h->fxlevel0 = v; break;
      case B::kUserData:
        // Blocks beyond the arrays' room are dropped, and the first ones are kept.
        if (h->numuserdata < B::kMaxUserData) {
          h->puserdata[h->numuserdata] = const_cast<std::uint8_t*>(tag.tagptr);
          h->userdatasize[h->numuserdata] = tag.tagsize;
          ++h->numuserdata;
        }
        break;
      case B::kBendTable: h->pbendtable = reinterpret_cast<const SCALINGTABLE*>(Reference(tag)); break;
      case B::kEnvelope: h->penvelope = Reference(tag); break;
      case B::kInitialEnvVol: h->initialenvvol = v; break;
      case B::kLfoVol: h->plfovol = reinterpret_cast<const SCALINGTABLE*>(Reference(tag)); break;
      case B::kLfoVolLength: h->lfovollength = v; break;
      case B::kLfoVolRand: h->lfovolrand = v; break;
      case B::kLfoPitch: h->plfopitch = reinterpret_cast<const SCALINGTABLE*>(Reference(tag)); break;
      case B::kLfoPitchLength: h->lfopitchlength = v; break;
      case B::kLfoPitchDepth: h->lfopitchdepth = v; break;
      case B::kLfoPitchRand: h->lfopitchrand = v; break;
      case B::kMasterRandDetune: h->masterranddetune = v; break;
      case B::kPanMult: h->panmult = v; break;
      case B::kPlatformVer: h->platformver = v; break;
      case B::kNumChan: h->numchan = v; break;
      // Undoes the sign extension of SNDI_getb: 48000 stored in two bytes is BB 80, which reads as
      // -17536, and the mask gives 48000 back.
      case B::kSampleRate: h->samplerate = v & 0xFFFF; break;
      case B::kTotalFrames: h->totalframes = v; break;
      case B::kSustainStart: h->sustainstart = v; break;
      case B::kSustainEnd: h->sustainend = v; break;
      case B::kAudioRamAddr: h->paudioramaddr = const_cast<std::uint8_t*>(tag.tagptr); break;
      case B::kRenderMode: h->rendermode = v; break;
      case B::kSampleRep: h->samplerep = v; break;
      default: break;
    }
    for (int c = 0; c < 6; ++c) {
      if (t == B::kLoopOffsetTags[c]) h->loopoffset[c] = v;
      if (t == B::kSampleOffsetTags[c]) h->sampleoffset[c] = v;
      if (t == B::kAzimuthTags[c]) h->azimuth[c] = static_cast<std::uint16_t>(v);
      // From the third channel on, a codebook or loop state counts only if the channel count read
      // so far includes it, so kNumChan has to come earlier in the stream than these tags.
      if (t == B::kCodebookTags[c] && (c < 2 || h->numchan > c)) h->pcodebookdata[c] = tag.tagptr;
      if (t == B::kLoopStateTags[c] && (c < 2 || h->numchan > c)) h->ploopstatedata[c] = tag.tagptr;
      if (t == B::kTimeStretchTags[c]) {
        h->ptimestretchdata[c] = tag.tagptr;
        h->timestretchsize[c] = tag.tagsize & 0xFFFF;
      }
    }
  }
  // Channel azimuths on the default layout (a stereo pair keeps it as it is
  // when the output is stereo). A bad channel count leaves them unset.
  if (h->numchan >= 1 && h->numchan <= B::kMaxChannels) {
    // For a stereo pair on stereo output the stored azimuths count as 0, so the two channels get
    // just the layout's directions.
    const bool stereoPair = Snd::gFoldDownTarget == FOLDDOWNTARGET_STEREO && h->numchan == 2;
    for (int c = 0; c < h->numchan; ++c)
      h->azimuth[c] = static_cast<std::uint16_t>((stereoPair ? 0 : h->azimuth[c]) + sndgs.srcchancfg3d[h->numchan - 1][c]);
  }
  return 0;
}

// Finds the next of the system's render modes that suits the timbre, or returns 0 when the list is
// used up. The device bits (0x070C) and variant bits (0x0060) are matched apart: a group the
// timbre leaves empty accepts what the system has, otherwise the two must share a bit. A timbre of
// 0x0200 skips a system mode of 0x0004 and takes 0x0220 whole.
std::int32_t SNDI_validrendermode(std::int32_t* index, const SNDIPATCHHEADER* hdr) {
  const SNDSYSSET& set = sndgs.sso.set;
  while (*index < set.numrendermodes && *index < 6) {
    // Steps the caller's index before any test, so a rejected mode is not met again and a later
    // call goes on behind the accepted one.
    const std::int32_t system = set.rendermode[(*index)++];
    std::int32_t device = system & 0x070C;
    if (hdr->rendermode & 0x070C) {
      device &= hdr->rendermode;
      if (device == 0) continue;
    }
    std::int32_t variant = system & 0x0060;
    if (hdr->rendermode & 0x0060) {
      variant &= hdr->rendermode;
      if (variant == 0) continue;
    }
    return device | variant;
  }
  return 0;
}

// Checks a bank's header and then each patch in its table, stopping at the first thing wrong, with
// the reason in message. SNDbankadd does not call it, so it is up to the caller to run it on a
// bank before adding it.
bool SNDBANK_validate(const void* bank, std::uint32_t size, char* message, std::uint32_t messageSize) {
  Walk w{static_cast<const std::uint8_t*>(bank), size, message, messageSize};
  if (!bank || size < B::kHeaderBytes) return w.fail("the bank is %u bytes, under the %u of its header", size, B::kHeaderBytes);
  const std::uint32_t count = BE16(w.base + 6);
  if (count > B::kMaxPatches) return w.fail("the bank claims %u patches", count);
  // Added in 64 bits, because two large 32-bit sizes could wrap to a small sum and pass.
  const std::uint64_t head = static_cast<std::uint64_t>(BE32(w.base + 8)) + BE32(w.base + 12);
  if (head > size || BE32(w.base + 8) < B::kHeaderBytes) return w.fail("the bank's head of %u bytes does not fit its %u", static_cast<unsigned>(head), size);
  // The head is what its owners keep (moved with SNDbankheadercopy): every
  // patch and everything it refers to must lie inside it.
  w.size = static_cast<std::uint32_t>(head);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = w.base + B::kPatchTableOffset + 4 * i;
    const std::uint32_t offset = BE32(entry);
    if (offset == 0) continue;
    // A first rough bound only: the offset counts from the table entry, so ValidatePatch still
    // tests where the patch really lies.
    if (offset >= w.size) return w.fail("patch %u's offset %u leaves the bank", i, offset);
    if (!ValidatePatch(w, i, entry + offset)) return false;
  }
  return true;
}

// Puts the bank into the first free table entry and gives that index as its handle. The table
// keeps the caller's pointer, not a copy, so the memory must stay until the bank is removed or its
// head is moved by SNDbankheadercopy. An error code is both returned and stored in *handle; on
// success the return value is 8, not the handle.
std::int32_t SNDbankadd(std::int32_t* handle, void* bank) {
  sndgs.bankremove = SNDbankremove;
  if (!sndgs.installed || !sndgs.banklist) {
    *handle = SNDERR_NOTINSTALLED;
    return SNDERR_NOTINSTALLED;
  }
  std::int32_t slot = -1;
  for (std::int32_t i = 0; i < sndgs.sso.set.maxbanks; ++i)
    if (!sndgs.banklist[i].phdr) {
      slot = i;
      break;
    }
  if (slot < 0) {
    *handle = SNDERR_NOFREESLOT;
    return SNDERR_NOFREESLOT;
  }
  *handle = slot;
  sndgs.banklist[slot].phdr = bank;
  // While the clients are told of the new bank, a callback that tries to play or remove it gets an
  // error from ValidHandle.
  sndgs.banklist[slot].locked = 1;
  if (sndgs.numuserdataclients > 0) ReportBank(bank, 0);
  sndgs.banklist[slot].locked = 0;
  return 8;
}

// A bank already in memory is added at once, so the query below has nothing to wait for and always
// answers 1.
std::int32_t SNDBANK_asyncloadmem(std::int32_t* handle, void* bank) { return SNDbankadd(handle, bank); }
std::int32_t SNDBANK_asyncloadmemdone() { return 1; }

// Removes one bank, or with -1 every bank in the table. The -1 form ignores the single results and
// returns 0, even without a table.
std::int32_t SNDbankremove(std::int32_t handle) {
  if (handle == -1) {
    if (!sndgs.banklist) return 0;
    for (std::int32_t i = 0; i < sndgs.sso.set.maxbanks; ++i)
      if (sndgs.banklist[i].phdr) SNDbankremove(i);
    return 0;
  }
  if (ValidHandle(handle) != 0) return SNDERR_INVALIDHANDLE;
  SNDSYS_entercritical();
  for (std::int32_t v = 0; v < sndgs.voicestotal; ++v) {
    const CHANPUB& c = sndgs.chan[v];
    // Voices hold pointers into the bank, so those playing from it are stopped before the bank is
    // let go.
    if (c.status != 0 && c.handle >= 0 && c.bhandle == handle) SNDstop(c.handle);
  }
  // The clients are told while the bank is still in the table and its user data can still be read.
  ReportBank(sndgs.banklist[handle].phdr, 2);
  sndgs.banklist[handle].phdr = nullptr;
  SNDSYS_leavecritical();
  return 0;
}

// The sum of the two sizes at bytes 8 and 12, the same head that SNDBANK_validate keeps all
// patches within. A negative result is an error code.
std::int32_t SNDbankheadersize(std::int32_t handle) {
  if (ValidHandle(handle) != 0) return SNDERR_INVALIDHANDLE;
  const auto* b = static_cast<const std::uint8_t*>(sndgs.banklist[handle].phdr);
  return static_cast<std::int32_t>(BE32(b + 8) + BE32(b + 12));
}

// Moves a bank's head to new memory and points the table at it. Patch offsets and references count
// from their own place, so they still hold after the move. The destination needs room for
// SNDbankheadersize bytes and may overlap the old place, as memmove allows.
std::int32_t SNDbankheadercopy(void* destination, std::int32_t handle) {
  const std::int32_t size = SNDbankheadersize(handle);
  if (size < 0) return size;
  std::memmove(destination, sndgs.banklist[handle].phdr, static_cast<std::size_t>(size));
  sndgs.banklist[handle].phdr = destination;
  return 0;
}

std::int32_t SNDBANK_play(std::int32_t handle, std::int32_t patch, SNDPLAYOPTS* opts) {
  // Limits the time factor to between half and double the default of 4096. The caller's options
  // are changed, even when the call then fails.
  opts->timemult = static_cast<std::uint16_t>(SNDI_clipint32(opts->timemult, 2048, 8192));
  if (ValidHandle(handle) != 0) return SNDERR_INVALIDHANDLE;
  void* bank = sndgs.banklist[handle].phdr;
  const std::uint32_t count = BE16(static_cast<std::uint8_t*>(bank) + 6);
  // An empty table entry passes this test; PlayPatch then turns its null address into the same
  // error.
  if (patch < 0 || static_cast<std::uint32_t>(patch) >= count) return SNDERR_INVALIDHANDLE;
  return PlayPatch(bank, PatchAddress(bank, patch), handle, patch, opts);
}

// Key 60 matches the default base key, so a timbre without detune plays at its own pitch: (60 -
// 60) x 100 = 0. The three multipliers stand at 4096.
void SNDplaysetdef(SNDPLAYOPTS* options) {
  options->vol = 127;
  options->bend = 64;
  options->keynum = 60;
  options->velocity = 127;
  options->drylevel = 127;
  options->fxlevel0 = 0;
  options->azimuth = 0;
  options->elevation = 0;
  options->pitchmult = 4096;
  options->timemult = 4096;
  options->tempomult = 4096;
  options->lowpasscutoff = 0xFFFF;
  options->highpasscutoff = 0;
}

// Describes a patch without playing it. A generic patch is read up to its first end tag, any other
// through all its timbres, so a tag repeated in a later timbre overrides the earlier one. The
// sample pointers lead into the given bank or to the address the patch stores, while the ptsdata
// blocks are allocated here and are the caller's to free.
std::int32_t SNDI_patchtohdr(void* bank, void* patchp, SNDSAMPLEFORMAT* format, SNDSAMPLEATTR* attr,
                             SNDSAMPLEDESC* desc, unsigned char* isgeneric) {
  std::memset(format, 0, sizeof *format);
  std::memset(attr, 0, sizeof *attr);
  std::memset(desc, 0, sizeof *desc);
  auto* patch = static_cast<std::uint8_t*>(patchp);
  int users = 0;
  auto addUser = [&](const SNDTAGINFO& tag) {
    if (users < B::kMaxUserData) {
      attr->puserdata[users] = const_cast<std::uint8_t*>(tag.tagptr);
      attr->userdatasize[users] = tag.tagsize;
      ++users;
    }
  };
  // Turns a channel count into a row of the layout table; a count outside 1 to 6 gets row 0
  // instead of an index beyond the table.
  auto channelRow = [](int channels) { return channels >= 1 && channels <= 6 ? channels - 1 : 0; };
  if (std::memcmp(patch, "GSTR", 4) == 0) {
    *isgeneric = 1;
    attr->vol = 127;
    attr->pan = 64;
    format->channels = 1;
    format->samplerate = 48000;
    format->samplerep = 10;
    const std::uint8_t* p = patch + B::kGenericTagsOffset;
    for (;;) {
      SNDTAGINFO tag;
      SNDI_gettag(&p, &tag);
      // Only the first timbre is described in this form.
      if (tag.tagtype == B::kTagEndPatch || tag.tagtype == B::kTagEndTimbre) break;
      if (tag.tagtype == B::kNumChan) format->channels = static_cast<std::uint8_t>(tag.tagval);
      if (tag.tagtype == B::kSampleRate) format->samplerate = static_cast<std::uint16_t>(tag.tagval);
      if (tag.tagtype == B::kTotalFrames) desc->totalframes = tag.tagval;
      if (tag.tagtype == B::kSampleRep) format->samplerep = static_cast<std::uint8_t>(tag.tagval);
      if (tag.tagtype == B::kUserData) addUser(tag);
    }
    attr->rendermode = 0x0004;
    attr->platformver = 3;
    for (int i = 0; i < format->channels && i < 6; ++i)
      attr->azimuth[i] = sndgs.srcchancfg3d[channelRow(format->channels)][i];
    return 0;
  }
  *isgeneric = 0;
  attr->vol = 127;
  attr->pan = 64;
  attr->platformver = 2;
  attr->rendermode = 0x0200;
  format->samplerate = 24000;
  format->channels = 1;
  format->samplerep = 7;
  std::int32_t offsets[6] = {};
  const std::uint8_t* word138 = nullptr;
  std::int32_t rendermode = 0x0200;
  const std::uint8_t* p = patch + B::kPatchTagsOffset;
  for (;;) {
    SNDTAGINFO tag;
    SNDI_gettag(&p, &tag);
    const std::int32_t t = tag.tagtype;
    if (t == B::kTagEndPatch) break;
    // Reading goes on across timbre ends without going back to the defaults.
    if (t == B::kTagEndTimbre || t == B::kTagMarker) continue;
    switch (t) {
      case B::kSampleRep: format->samplerep = static_cast<std::uint8_t>(tag.tagval); break;
      case B::kPlatformVer: attr->platformver = tag.tagval; break;
      case B::kNumChan: format->channels = static_cast<std::uint8_t>(tag.tagval); break;
      case B::kSampleRate: format->samplerate = static_cast<std::uint16_t>(tag.tagval); break;
      case B::kTotalFrames: desc->totalframes = tag.tagval; break;
      case B::kAudioRamAddr: word138 = tag.tagptr; break;
      case B::kFxLevel0: attr->fxlevel0 = tag.tagval; break;
      case B::kBendRange: attr->bendrange = tag.tagval; break;
      case B::kPriority: attr->priority = tag.tagval; break;
      case B::kRenderMode: rendermode = tag.tagval; break;
      case B::kUserData: addUser(tag); break;
      default: break;
    }
    for (int c = 0; c < 6; ++c) {
      if (t == B::kAzimuthTags[c]) attr->azimuth[c] = static_cast<std::uint16_t>(tag.tagval);
      if (t == B::kSampleOffsetTags[c]) offsets[c] = tag.tagval;
      if (t == B::kTimeStretchTags[c]) {
        SNDSYS_entercritical();
        // A later timbre may bring data for the same channel, so the earlier block is freed first;
        // until then the pointer is null from the memset above.
        SNDMEMI_free(attr->ptsdata[c]);
        attr->ptsdata[c] = SNDMEMI_allocz(tag.tagsize);
        SNDSYS_leavecritical();
        if (attr->ptsdata[c]) std::memcpy(attr->ptsdata[c], tag.tagptr, static_cast<std::size_t>(tag.tagsize));
        // A failed allocation is not reported as an error; it shows as a null pointer with size 0.
        attr->tsdatasize[c] = attr->ptsdata[c] ? tag.tagsize : 0;
      }
    }
  }
  attr->rendermode = rendermode;
  // Falls back to 1 for the loop and the table row below, while format->channels keeps the number
  // the patch stored.
  const int channels = format->channels >= 1 && format->channels <= 6 ? format->channels : 1;
  auto* b = static_cast<std::uint8_t*>(bank);
  for (int i = channels - 1; i >= 0; --i) {
    if (Snd::gFoldDownTarget == FOLDDOWNTARGET_STEREO && channels == 2) attr->azimuth[i] = 0;
    attr->azimuth[i] = static_cast<std::uint16_t>(attr->azimuth[i] + sndgs.srcchancfg3d[channels - 1][i]);
    // For these modes the samples lie in the bank itself, at offsets from its start.
    if ((rendermode & 0x0004) || rendermode == 0) desc->psamples[i] = b + offsets[i];
    if ((rendermode & 0x0308) && word138) {
      // The stored word is the address of channel 0's samples. The other channels lie as far from
      // it as their offsets lie from channel 0's: offsets 0x100 and 0x500 put channel 1 at word +
      // 0x400.
      const std::uintptr_t word = BE32(word138);
      desc->psamples[0] = reinterpret_cast<void*>(word);
      desc->psamples[i] = reinterpret_cast<void*>(word + static_cast<std::uintptr_t>(offsets[i] - offsets[0]));
    }
  }
  return 0;
}

// Checks the handle and the patch number, then lets SNDI_patchtohdr fill the three structures.
// Whether the patch was of the generic form is not passed on.
std::int32_t SNDBANK_patchinfo(std::int32_t handle, std::int32_t patch, SNDSAMPLEFORMAT* format, SNDSAMPLEATTR* attr,
                               SNDSAMPLEDESC* desc) {
  if (ValidHandle(handle) != 0) return SNDERR_INVALIDHANDLE;
  void* bank = sndgs.banklist[handle].phdr;
  const std::uint32_t count = BE16(static_cast<std::uint8_t*>(bank) + 6);
  if (patch < 0 || static_cast<std::uint32_t>(patch) >= count) return SNDERR_INVALIDHANDLE;
  std::uint8_t* p = PatchAddress(bank, patch);
  if (!p) return SNDERR_INVALIDHANDLE;
  unsigned char generic = 0;
  // SNDI_patchtohdr enters the critical section again for time-stretch data, so the section has to
  // nest.
  SNDSYS_entercritical();
  SNDI_patchtohdr(bank, p, format, attr, desc, &generic);
  for (int c = 0; c < 6; ++c) {
    // The time-stretch copies are freed here, so the caller gets nothing to own. The pointers are
    // cleared, while tsdatasize still tells how large the data is.
    SNDMEMI_free(attr->ptsdata[c]);
    attr->ptsdata[c] = nullptr;
  }
  SNDSYS_leavecritical();
  return 0;
}
