// Packet play: per instance a ring of submitted packets, frame counts, and the
// callbacks queued during the mix and delivered after it.
#include "sound/packet.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "sound/snd_internal.h"

namespace {

// One ring slot. It holds pointers to the client's samples and not the samples themselves, so
// those must stay valid until the release callback.
struct SNDPACKETENTRY {
  std::int32_t handle;
  std::uint32_t numframes : 31;
  std::uint32_t continuation : 1;
  void* psamples[6];
  std::int32_t sizeofsamples;  // host: the submitted bound
};

// Bytes channel `channel` of an entry may read from its own data.
std::int32_t ChannelBytes(const SNDPACKETENTRY& e, int channel) {
  // Counts what remains between the channel's pointer and the end of the block that starts at the
  // first channel. With 1000 bytes and a channel 400 bytes in, 600 remain; pointers before the
  // block or past its end give 0.
  const auto first = reinterpret_cast<std::uintptr_t>(e.psamples[0]);
  const auto at = reinterpret_cast<std::uintptr_t>(e.psamples[channel]);
  if (!e.psamples[0] || !e.psamples[channel] || e.sizeofsamples <= 0 || at < first) return 0;
  const std::uintptr_t into = at - first;
  return into >= static_cast<std::uintptr_t>(e.sizeofsamples) ? 0 : e.sizeofsamples - static_cast<std::int32_t>(into);
}

// Lives at the start of the client's memory with the ring behind it. Packets pass through three
// stages: submitted, taken by each channel at its own pace, and released once the channels have
// moved on. The counters track these stages, and the ring indices wrap at maxpackets.
struct SNDPACKETCHAN {
  std::int32_t shandle;
  std::int32_t lastpackethandle;
  std::uint32_t masterReleasePacket;
  std::uint32_t masterCurrentPacket;
  // Packets each channel has taken since the start; the two master counters are compared with
  // these.
  std::uint32_t numPacketsProcessed[6];
  std::int16_t playpacket[6];
  // Packets submitted but not yet taken, per channel.
  std::int16_t outstandingpackets[6];
  std::int16_t maxpackets;
  std::int8_t masterpacketchan;
  std::int16_t releasepacket;
  std::int16_t submitpacket;
  std::uint32_t totalframes;
  // Frames submitted that at least one channel has yet to take.
  std::uint32_t outstandingframes;
  // Frames that have been taken by the channels but not yet reported as played.
  std::uint32_t outstandingplatformframes;
  void* pplatformmem;
  SNDPKTRELEASEFN preleasefunc;
  SNDPKTFRAMESFN pframesfunc;
  void* pclientdata;
  SNDSAMPLEFORMAT sampleformat;
  void* ptsdata[6];
  std::int32_t tsdatasize[6];
  std::uint32_t submittedpackets;  // host: ring entries used = submitted - released
  SNDPACKETENTRY* pe;
};

// The type selects the valid union member: frames for 0, samples for 1.
struct SNDIPACKETCALLBACK {
  std::uint16_t type;  // 0 frames played, 1 release
  std::uint16_t chan;
  union {
    std::int32_t frames;
    void* samples;
  } u;
};

constexpr int kMaxInstances = 32;
constexpr int kCallbacks = 96;

struct SNDPACKETSTATE {
  std::int32_t callbackindex;
  SNDIPACKETCALLBACK spcb[kCallbacks];
  SNDPACKETCHAN* ppc[kMaxInstances];
} sndpps;

std::int32_t MaxInstances() {
  const std::int32_t n = sndgs.sso.set.maxstreams;
  return n < kMaxInstances ? n : kMaxInstances;
}

SNDPACKETCHAN* Instance(std::int32_t i) {
  if (i < 0 || i >= kMaxInstances) return nullptr;
  return sndpps.ppc[i];
}

int Channels(const SNDPACKETCHAN* c) {
  // Before the first start the format is zeroed, so the count is held to at least 1; the upper
  // limit matches the six-element arrays.
  const int n = c->sampleformat.channels;
  return n < 1 ? 1 : n > 6 ? 6 : n;
}

void Deliver() {
  // Callbacks may submit, stop or destroy (which queue or drop entries): the
  // queue is taken out first.
  const std::int32_t count = sndpps.callbackindex;
  SNDIPACKETCALLBACK taken[kCallbacks];
  std::memcpy(taken, sndpps.spcb, sizeof(SNDIPACKETCALLBACK) * static_cast<std::size_t>(count));
  sndpps.callbackindex = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const SNDIPACKETCALLBACK cb = taken[i];
    // Looked up again for each entry, because an earlier callback in this loop may have destroyed
    // the instance.
    SNDPACKETCHAN* c = Instance(cb.chan);
    if (!c) continue;
    if (cb.type == 1) {
      if (c->preleasefunc) c->preleasefunc(cb.u.samples, c->pclientdata);
    } else if (c->pframesfunc) {
      c->pframesfunc(cb.chan, cb.u.frames, c->pclientdata);
    }
  }
}

void Queue(const SNDIPACKETCALLBACK& cb) {
  // A full queue is delivered at once rather than losing a release.
  if (sndpps.callbackindex >= kCallbacks) Deliver();
  sndpps.spcb[sndpps.callbackindex++] = cb;
}

void FreeStretchData(SNDPACKETCHAN* c) {
  for (int i = 0; i < 6; ++i) {
    SNDMEMI_free(c->ptsdata[i]);
    // Cleared after freeing, so a later stop, start or destroy does not free the same block twice.
    c->ptsdata[i] = nullptr;
    c->tsdatasize[i] = 0;
  }
}

}  // namespace

std::int32_t SNDPKTPLAY_overhead(std::int32_t maxpackets) {
  // The counterpart of the ring calculation in SNDPKTPLAY_create: memory of this size yields a
  // ring of exactly maxpackets entries.
  return static_cast<std::int32_t>(sizeof(SNDPACKETCHAN) + sizeof(SNDPACKETENTRY) * static_cast<std::size_t>(maxpackets));
}

std::int32_t SNDPKTPLAY_create(SNDPKTRELEASEFN release, SNDPKTFRAMESFN frames, void* clientdata, void* memory,
                               std::int32_t size) {
  if (!memory || reinterpret_cast<std::uintptr_t>(memory) % alignof(SNDPACKETCHAN) != 0) return SNDERR_NOFREESLOT;
  const std::int64_t ring = (static_cast<std::int64_t>(size) - static_cast<std::int64_t>(sizeof(SNDPACKETCHAN))) /
                            static_cast<std::int64_t>(sizeof(SNDPACKETENTRY));
  // Submission leaves one slot of the ring untaken, so fewer than two entries could hold no
  // packet. The upper limit exists because ring positions are 16-bit.
  if (ring < 2 || ring > SHRT_MAX) return SNDERR_NOFREESLOT;
  SNDSYS_entercritical();
  std::int32_t slot = -1;
  for (std::int32_t i = 0; i < MaxInstances(); ++i)
    if (!sndpps.ppc[i]) {
      slot = i;
      break;
    }
  if (slot >= 0) {
    auto* c = static_cast<SNDPACKETCHAN*>(memory);
    std::memset(c, 0, sizeof *c);
    c->shandle = -1;
    c->maxpackets = static_cast<std::int16_t>(ring);
    // The ring follows directly behind the instance record in the same memory.
    c->pe = reinterpret_cast<SNDPACKETENTRY*>(c + 1);
    c->preleasefunc = release;
    c->pframesfunc = frames;
    c->pclientdata = clientdata;
    c->pplatformmem = memory;
    sndpps.ppc[slot] = c;
  }
  SNDSYS_leavecritical();
  return slot >= 0 ? slot : SNDERR_NOFREESLOT;
}

std::int32_t SNDPKTPLAY_destroy(std::int32_t instance) {
  SNDSYS_entercritical();
  SNDPACKETCHAN* c = Instance(instance);
  if (c) {
    // A sound still playing would read the client's packets after this.
    if (c->shandle >= 0) SNDstop(c->shandle);
    c->shandle = -1;
    // Queued callbacks of the instance are dropped with it.
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < sndpps.callbackindex; ++i)
      if (sndpps.spcb[i].chan != instance) sndpps.spcb[kept++] = sndpps.spcb[i];
    // The filtering keeps the order of other instances' callbacks and comes after the stop, so
    // anything queued during it is dropped too. The memory itself still belongs to the client.
    sndpps.callbackindex = kept;
    FreeStretchData(c);
    sndpps.ppc[instance] = nullptr;
  }
  SNDSYS_leavecritical();
  return c ? 0 : SNDERR_INVALIDHANDLE;
}

std::int32_t SNDPKTPLAY_start(std::int32_t instance, const SNDSAMPLEFORMAT* format, const SNDSAMPLEATTR* attr,
                              SNDPLAYOPTS* opts) {
  SNDPACKETCHAN* c = Instance(instance);
  if (!c || !format || !attr || !opts || format->channels < 1 || format->channels > 6) return SNDERR_NOFREESLOT;
  if (!sndgs.installed || !sndgs.chan) return SNDERR_NOTINSTALLED;
  SNDSYS_entercritical();
  // A sound still playing from an earlier start would read the reset ring.
  if (c->shandle >= 0) SNDstop(c->shandle);
  // The clamped value is written back into the caller's options.
  if (opts->timemult < 2048) opts->timemult = 2048;
  if (opts->timemult > 8192) opts->timemult = 8192;
  // The old stretch data is freed before the new pointers are stored further down, which would
  // otherwise lose the old ones.
  FreeStretchData(c);
  c->sampleformat = *format;
  c->lastpackethandle = 0;
  c->masterReleasePacket = c->masterCurrentPacket = 0;
  c->submittedpackets = 0;
  c->totalframes = c->outstandingframes = c->outstandingplatformframes = 0;
  c->releasepacket = c->submitpacket = 0;
  for (int i = 0; i < 6; ++i) {
    c->numPacketsProcessed[i] = 0;
    c->playpacket[i] = 0;
    c->outstandingpackets[i] = 0;
    c->ptsdata[i] = attr->ptsdata[i];
    c->tsdatasize[i] = attr->ptsdata[i] ? attr->tsdatasize[i] : 0;
  }
  const int nc = format->channels;
  SNDIPATCHHEADER modes{};
  modes.rendermode = attr->rendermode;
  std::int32_t index = 0;
  c->shandle = SNDERR_NOFREESLOT;
  // Tries the valid render modes in turn until one starts. A mode without a free voice or with a
  // failed platform start moves on to the next, and shandle keeps the last error if none works.
  for (;;) {
    const std::int32_t mode = SNDI_validrendermode(&index, &modes);
    if (mode == 0) break;
    std::int32_t lo = 0, hi = 0;
    SNDPLATFORM_getvoicerange(mode, &lo, &hi);
    std::int32_t handle = -1;
    const std::int32_t voice = SNDVOICEI_alloc(nc, 101, &handle, lo, hi);
    if (voice < 0) {
      c->shandle = SNDERR_NOFREESLOT;
      continue;
    }
    c->shandle = handle;
    CHANPUB& m = sndgs.chan[voice];
    // The channel with the highest voice number becomes the one whose played frames are counted:
    // voices 4, 9 and 7 select channel 1.
    std::int32_t highest = 0;
    for (int i = 1; i < nc; ++i)
      if (m.voices[i] > m.voices[highest]) highest = i;
    c->masterpacketchan = static_cast<std::int8_t>(highest);
    m.sustainend = -1;
    m.frames = 0;
    m.samplerate = format->samplerate;
    m.samplerep = format->samplerep;
    m.numchan = static_cast<std::uint8_t>(nc);
    m.rendermode = static_cast<std::uint16_t>(mode);
    if (nc == 1) m.azimuth = opts->azimuth;
    else Snd::Util::SetDefaultAzimuths(&m);
    m.builtinazimuth = 0;
    m.bhandle = -1;
    m.initialdetune = static_cast<std::int16_t>(SNDI_clipint32(attr->detune, -32768, 32767));
    m.progpitch = opts->pitchmult;
    m.pitchbend = opts->bend;
    m.progfxlevel = opts->fxlevel0;
    m.bendrange = static_cast<std::int16_t>(attr->bendrange * 100);
    m.patchkey = 0;
    m.pbendtable = nullptr;
    m.ppitchlfo = nullptr;
    m.pitchlfolength = 0;
    m.programmedVol = static_cast<float>(opts->vol) / 127.0f;
    m.timemult = opts->timemult;
    for (int i = 0; i < nc; ++i) {
      // The offset is the wanted angle minus the standard one, in 16-bit arithmetic that wraps
      // like an angle: 0x1000 - 0x2000 is 0xF000, and adding 0x2000 later returns 0x1000.
      m.azimuthOffsets[i] = static_cast<std::uint16_t>(attr->azimuth[i] - sndgs.srcchancfg3d[nc - 1][i]);
      CHANPUB& ch = sndgs.chan[m.voices[i]];
      ch.rendermode = static_cast<std::uint16_t>(mode);
      ch.drylevel = opts->drylevel;
      ch.builtinvol = static_cast<std::int8_t>(SNDI_clipint32(attr->vol, 0, 127));
      ch.programmedVol = m.programmedVol;
      ch.pvoltable = nullptr;
      ch.fadePer100Hz = 0.0f;
      ch.numenvelopes = 1;
      ch.releaseenvelope = 0;
      ch.curenvelope = 0;
      // A flat envelope at full level: the step is 0 and the duration is the largest integer, so
      // it does not change the volume.
      ch.envvol = 127 << 16;
      ch.envduration = INT_MAX;
      ch.envpertick = 0;
      ch.paenvelope = nullptr;
      ch.pvollfo = nullptr;
      ch.vollfolength = 0;
      ch.finalvol = ch.programmedVol * Snd::gMasterVol;
      ch.isLfe = i == 5 ? 1 : 0;
      ch.elevation = 0;
      ch.progfxlevel = opts->fxlevel0;
      for (int b = 0; b < Snd::gMaxFxBuses; ++b)
        ch.pFxVolume[b].fxLevel = b == 0 ? static_cast<float>(opts->fxlevel0) / 127.0f : ch.pFxVolume[b].fxLevel;
      iSNDcalcvol(m.voices[i]);
    }
    // Set after the loop above, which zeroes the elevation of the channel voices.
    if (nc == 1) m.elevation = opts->elevation;
    for (int i = 0; i < nc; ++i) {
      CHANPUB& ch = sndgs.chan[m.voices[i]];
      ch.azimuth = static_cast<std::uint16_t>((nc == 1 ? m.azimuth : ch.azimuth) + m.azimuthOffsets[i]);
    }
    m.detunepitch = 0;
    iSNDcalcpitch(voice);
    const std::int32_t started = SNDPLATFORM_packetplay(instance, voice, opts->timemult, opts->lowpasscutoff,
                                                        opts->highpasscutoff, format, attr);
    if (started >= 0) break;
    // Voices of the failed mode are returned before the next attempt; the status test skips any
    // that are already free.
    for (int i = 0; i < nc; ++i)
      if (sndgs.chan[m.voices[i]].status != 0) SNDVOICEI_free(m.voices[i]);
    c->shandle = started;
  }
  if (c->shandle < 0) {
    // The copies stay the caller's when nothing plays.
    for (int i = 0; i < 6; ++i) {
      c->ptsdata[i] = nullptr;
      c->tsdatasize[i] = 0;
    }
  }
  const std::int32_t result = c->shandle;
  SNDSYS_leavecritical();
  return result;
}

std::int32_t SNDPKTPLAY_submit(std::int32_t instance, const SNDPACKET* packet) {
  SNDPACKETCHAN* c = Instance(instance);
  if (!c || !packet) return SNDERR_INVALIDHANDLE;
  SNDSYS_entercritical();
  const int nc = Channels(c);
  // Entries not yet released stay in the ring until every channel is past them.
  bool full = c->submittedpackets - c->masterReleasePacket >= static_cast<std::uint32_t>(c->maxpackets);
  // A second limit besides ring space: a channel may have at most maxpackets - 1 packets waiting.
  for (int i = 0; i < nc; ++i)
    if (c->outstandingpackets[i] >= c->maxpackets - 1) full = true;
  if (full) {
    SNDSYS_leavecritical();
    return -13;
  }
  SNDPACKETENTRY& e = c->pe[c->submitpacket];
  e.handle = c->lastpackethandle;
  e.numframes = packet->numframes;
  e.continuation = packet->continuation;
  for (int i = 0; i < 6; ++i) e.psamples[i] = packet->psamples[i];
  e.sizeofsamples = packet->sizeofsamples;
  for (int i = 0; i < nc; ++i) c->outstandingpackets[i] += 1;
  c->submittedpackets += 1;
  c->totalframes += packet->numframes;
  c->outstandingframes += packet->numframes;
  const std::int32_t handle = c->lastpackethandle;
  // Handles restart at 0 after the largest integer, so they stay non-negative and cannot be
  // mistaken for an error.
  c->lastpackethandle = c->lastpackethandle == INT_MAX ? 0 : c->lastpackethandle + 1;
  c->submitpacket = static_cast<std::int16_t>((c->submitpacket + 1) % c->maxpackets);
  SNDSYS_leavecritical();
  return handle;
}

std::int32_t SNDPKTPLAY_submitspace(std::int32_t instance) {
  SNDPACKETCHAN* c = Instance(instance);
  if (!c) return SNDERR_INVALIDHANDLE;
  std::int32_t largest = 0;
  for (int i = 0; i < Channels(c); ++i)
    if (c->outstandingpackets[i] > largest) largest = c->outstandingpackets[i];
  const auto unreleased = static_cast<std::int32_t>(c->submittedpackets - c->masterReleasePacket);
  // Mirrors the two limits in SNDPKTPLAY_submit. With a ring of 8, 3 packets waiting on the
  // slowest channel and 5 unreleased, the limits allow 4 and 3, so the answer is 3.
  return std::max(std::min(c->maxpackets - largest - 1, c->maxpackets - unreleased), 0);
}

std::int32_t SNDPKTPLAY_framesoutstanding(std::int32_t instance) {
  SNDPACKETCHAN* c = Instance(instance);
  if (!c) return 0;
  // Both stages are added, so a packet still counts after the channels have taken it and until its
  // frames are reported played.
  return static_cast<std::int32_t>(c->outstandingframes + c->outstandingplatformframes);
}

std::int32_t SNDPKTPLAY_stop(std::int32_t instance) {
  SNDPACKETCHAN* c = Instance(instance);
  if (!c) return SNDERR_INVALIDHANDLE;
  SNDSYS_entercritical();
  if (c->shandle >= 0) SNDstop(c->shandle);
  // Delivers the whole queue, including callbacks that belong to other instances.
  Deliver();
  c->shandle = -1;
  FreeStretchData(c);
  SNDSYS_leavecritical();
  return 0;
}

std::int32_t SNDPKTPLAY_handle(std::int32_t instance) {
  SNDPACKETCHAN* c = Instance(instance);
  return c ? c->shandle : SNDERR_INVALIDHANDLE;
}

void* SNDPKTPLAYI_get(std::int32_t instance, std::int32_t channel, std::int32_t* frames, std::int32_t* continuation,
                      std::int32_t* bytes) {
  SNDPACKETCHAN* c = Instance(instance);
  if (!c || channel < 0 || channel >= Channels(c)) return nullptr;
  const int nc = Channels(c);
  // The oldest packet goes back once every channel is past it: the asking
  // channel has finished the packet it holds, the others must have taken
  // the next one.
  bool allPast = c->submittedpackets > c->masterReleasePacket;
  // With two channels on packet 0, channel 0 asking again releases nothing, since channel 1 has
  // taken just one. When channel 1 then asks, channel 0 has taken two and packet 0 is released.
  for (int i = 0; i < nc; ++i)
    if (c->numPacketsProcessed[i] <= c->masterReleasePacket + (i == channel ? 0u : 1u)) allPast = false;
  if (allPast) {
    if (c->preleasefunc) {
      SNDIPACKETCALLBACK cb{1, static_cast<std::uint16_t>(instance), {}};
      // The client recognises a released packet by its first channel's sample pointer.
      cb.u.samples = c->pe[c->releasepacket].psamples[0];
      Queue(cb);
    }
    // The ring moves on even without a release callback; otherwise it would fill up and refuse
    // submissions.
    c->releasepacket = static_cast<std::int16_t>((c->releasepacket + 1) % c->maxpackets);
    c->masterReleasePacket += 1;
  }
  // Tested after the release step, so a single-channel instance gets its last packet back even
  // when no further one is waiting.
  if (c->outstandingpackets[channel] <= 0) return nullptr;
  const SNDPACKETENTRY& e = c->pe[c->playpacket[channel]];
  *frames = static_cast<std::int32_t>(e.numframes);
  *continuation = e.continuation ? -1 : 0;
  *bytes = ChannelBytes(e, channel);
  c->playpacket[channel] = static_cast<std::int16_t>((c->playpacket[channel] + 1) % c->maxpackets);
  c->numPacketsProcessed[channel] += 1;
  // The frames change stage once per packet, when the slowest channel takes it. For a stereo
  // packet of 512 frames, the first channel moves nothing and the second moves all 512.
  bool allTaken = true;
  for (int i = 0; i < nc; ++i)
    if (c->numPacketsProcessed[i] <= c->masterCurrentPacket) allTaken = false;
  if (allTaken) {
    c->masterCurrentPacket += 1;
    c->outstandingframes -= e.numframes;
    c->outstandingplatformframes += e.numframes;
  }
  c->outstandingpackets[channel] -= 1;
  // Null means there is no packet, so a packet without samples for this channel returns a separate
  // marker.
  return e.psamples[channel] ? e.psamples[channel] : kPacketNoSamples;
}

void SNDPKTPLAYI_freeframes(std::int32_t instance, std::int32_t channel, std::int32_t frames) {
  SNDPACKETCHAN* c = Instance(instance);
  // Reports from the other channels are ignored, since they cover the same frames and would be
  // counted more than once.
  if (!c || channel != c->masterpacketchan) return;
  c->outstandingplatformframes -= static_cast<std::uint32_t>(frames);
  if (c->pframesfunc) {
    SNDIPACKETCALLBACK cb{0, static_cast<std::uint16_t>(instance), {}};
    cb.u.frames = frames;
    Queue(cb);
  }
}

void SNDPKTPLAYI_flushcallbackdata() { Deliver(); }

void SNDPKTPLAYI_restore() {
  // Forgets instances and queued callbacks without stopping sounds or calling the clients; their
  // memory is not touched.
  std::memset(&sndpps, 0, sizeof sndpps);
}

std::int32_t SNDPKTPLAYI_voicetopackethandle(std::int32_t voice) {
  for (std::int32_t i = 0; i < kMaxInstances; ++i) {
    const SNDPACKETCHAN* c = sndpps.ppc[i];
    // The low 8 bits of a sound handle are compared with the voice number, so handle 0x1205
    // matches voice 5. The result is the instance number.
    if (c && c->shandle >= 0 && (c->shandle & 0xFF) == voice) return i;
  }
  return -1;
}
