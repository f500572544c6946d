// Sound streams: stream channels that parse the chunks a streamer delivers
// (header and data chunks of stream files, laid out in stream_format.h)
// and play them back to back through packet players.
#include <cmath>
#include <cstring>
#include <new>

#include "sound/packet.h"
#include "sound/stream_channel.h"
#include "sound/stream_format.h"

namespace {

namespace S = snd_stream;

// A stream's handle is its slot number, and request handles keep it in their low byte, so this
// must not exceed 256.
constexpr int kMaxStreams = 32;
// Upper limit, in bytes, on the streamer's buffered amount before it is converted to milliseconds.
// The product with 1000 can reach 4,000,000,000, hence the 64-bit arithmetic at both places that
// use it.
constexpr std::int32_t kBufferedCap = 4000000;
constexpr int kFrameWalkLimit = 200;
// Chunks handled per service pass while no sound is playing; a playing sound limits the pass by
// its free packet slots instead.
constexpr std::int32_t kParseBudget = 8;

// Indexed by stream handle; null marks a free slot. The records live in memory that the caller of
// create supplies.
SNDSTREAMCHANNEL* sndss[kMaxStreams] = {};
// The change from 0 to 1 registers Service and the restore hook, and the change back to 0 removes
// them.
int gActiveStreams = 0;

// Source channel of each voice index, and its inverse, by channel count.
constexpr std::int8_t gVoiceIndexToChannelLut[6][6] = {
    {Snd::CHANNEL_CENTER, -128, -128, -128, -128, -128},
    {Snd::CHANNEL_LEFT, Snd::CHANNEL_RIGHT, -128, -128, -128, -128},
    {-128, -128, -128, -128, -128, -128},
    {Snd::CHANNEL_LEFT, Snd::CHANNEL_RIGHT, Snd::CHANNEL_LEFTSURROUND, Snd::CHANNEL_RIGHTSURROUND, -128, -128},
    {-128, -128, -128, -128, -128, -128},
    {Snd::CHANNEL_LEFT, Snd::CHANNEL_CENTER, Snd::CHANNEL_RIGHT, Snd::CHANNEL_LEFTSURROUND, Snd::CHANNEL_RIGHTSURROUND,
     Snd::CHANNEL_LFE},
};
// -128 means that the layout has no such channel. The rows for three and five channels are empty,
// so a lookup there finds nothing and users need a test for a negative result.
constexpr std::int8_t gChannelToVoiceIndexLut[6][6] = {
    {0, -128, -128, -128, -128, -128}, {-128, 0, 1, -128, -128, -128}, {-128, -128, -128, -128, -128, -128},
    {-128, 0, 1, 2, 3, -128},          {-128, -128, -128, -128, -128, -128}, {1, 0, 2, 3, 4, 5},
};

std::uint32_t BE32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Counts outside 1 to 6 fall back to the mono row, which keeps table lookups in bounds before a
// format is known.
int ChannelRow(int channels) { return channels >= 1 && channels <= 6 ? channels - 1 : 0; }

SNDSTREAMCHANNEL* Stream(std::int32_t handle) {
  // Both limits apply: the table has 32 slots, but the installed options may allow fewer streams.
  // A free slot also yields null, so callers need just one test.
  if (handle < 0 || handle >= kMaxStreams || handle >= sndgs.sso.set.maxstreams) return nullptr;
  return sndss[handle];
}

SNDSTREAMREQUEST* First(SNDSTREAMCHANNEL* c) { return reinterpret_cast<SNDSTREAMREQUEST*>(c->allocatedrequests.phead); }
SNDSTREAMREQUEST* Next(SNDSTREAMREQUEST* r) { return reinterpret_cast<SNDSTREAMREQUEST*>(r->node.pnext); }

// The low byte of a request handle names the stream. *channel is set even when the request is no
// longer listed, which lets SNDSTRM_requeststatus tell a finished request from a bad handle.
SNDSTREAMREQUEST* FindRequest(std::int32_t requesthandle, SNDSTREAMCHANNEL** channel) {
  SNDSTREAMCHANNEL* c = Stream(requesthandle & 0xFF);
  if (!c) return nullptr;
  if (channel) *channel = c;
  for (SNDSTREAMREQUEST* r = First(c); r; r = Next(r))
    if (r->sndrequesthandle == requesthandle) return r;
  return nullptr;
}

void FreeRequest(SNDSTREAMCHANNEL* c, SNDSTREAMREQUEST* r) {
  SNDLINKI_remove(&c->allocatedrequests, &r->node);
  SNDLINKI_push(&c->freerequests, &r->node);
  // Clearing this keeps the parser from following a recycled record. The next header then goes to
  // the new head of the allocated list.
  if (c->parsingrequest == r) c->parsingrequest = nullptr;
}

// Rounds halves away from zero: 24 frames at 48000 Hz are 0.5 ms and give 1. The rate must not be
// 0, which the callers test.
std::int32_t MsRound(double frames, double rate) {
  const double ms = frames * 1000.0 / rate;
  return static_cast<std::int32_t>(ms < 0 ? ms - 0.5 : ms + 0.5);
}

// ParseData stores chunk positions as offsets from this address and ReleaseCallback adds it back,
// so both must use the same base.
std::uint8_t* BufferBase(SNDSTREAMCHANNEL* c) { return c->streamhandle->stream->actualbufferstart; }

// The master voice record of the playing sound, or null.
CHANPUB* PlayingMaster(SNDSTREAMCHANNEL* c) {
  // The stored sound handle can be -1, before a start or after a purge, and the voice lookup can
  // fail too. Both come out as null, so callers update the stored settings alone.
  if (c->shandle < 0 || !sndgs.chan) return nullptr;
  const std::int32_t v = SNDVOICEI_get(c->shandle);
  return v < 0 ? nullptr : &sndgs.chan[v];
}

// The record has to be complete before SetVol, which receives nothing but the voice index.
void ApplyVolume(std::int32_t voice, float vol) {
  CHANPUB& ch = sndgs.chan[voice];
  ch.programmedVol = vol;
  ch.finalvol = vol * Snd::gMasterVol;
  Snd::Hal::SetVol(voice);
}

std::uint16_t DirectionOf(const StreamSourceChannelState& st, int voiceIndex, int channels) {
  // With no angle set, the voice takes the default place for the current speaker layout.
  if (st.azimuth == kDefaultAzimuth)
    return static_cast<std::uint16_t>(gAzimuthFoldDownLut[Snd::gFoldDownTarget][ChannelRow(channels)][voiceIndex] * 256);
  // 182.04445 is 65536 / 360, so 90 degrees become 16384.
  auto angle = static_cast<std::uint16_t>(SNDI_ftoiround(st.azimuth * 182.04445f));
  // An angle given for the whole stream turns the quad layout instead of putting all voices in one
  // spot. For stereo turned by 90 degrees, the left voice goes from 57344 (315 degrees) to 73728,
  // which wraps to 8192 (45 degrees).
  if (!st.isDirect)
    angle = static_cast<std::uint16_t>(angle + gAzimuthFoldDownLut[FOLDDOWNTARGET_QUAD][ChannelRow(channels)][voiceIndex] * 256);
  return angle;
}

// Starts a sound from cursf, cursa and po, then puts the stream's stored settings on its new
// voices. Volumes, effect levels, directions and filters set earlier, or on the sound before this
// one, carry over this way.
void StartStream(SNDSTREAMCHANNEL* c) {
  c->shandle = SNDPKTPLAY_start(c->packetinstancehandle, &c->cursf, &c->cursa, &c->po);
  c->state = 1;
  CHANPUB* m = PlayingMaster(c);
  if (!m) return;
  const int channels = c->cursf.channels;
  for (int i = 0; i < m->numchan && i < 6; ++i) {
    const std::int32_t v = m->voices[i];
    CHANPUB& ch = sndgs.chan[v];
    for (int b = 0; b < Snd::gMaxFxBuses && ch.pFxVolume; ++b) {
      ch.pFxVolume[b].fxLevel = c->pFxVolume[b].level;
      SNDPLATFORM_setfxlevel(v, b);
    }
    const int source = gVoiceIndexToChannelLut[ChannelRow(channels)][i];
    // Layouts without a channel mapping use the settings of source channel 0 for their voices.
    const StreamSourceChannelState& st = c->sourceChannelState[source >= 0 ? source : 0];
    ApplyVolume(v, st.vol);
    // Until SNDSTRM_setazimuth has been called, the directions that the voices got at their start
    // are left alone.
    if (!c->useOldAzimuthBehaviour) {
      ch.azimuth = DirectionOf(st, i, channels);
      Snd::Hal::SetPan(v);
    }
  }
  if (c->filter[0].id != 0) SNDCTRL_filteradd(c->shandle, c->filter);
}

// Passes each user data block of a header to the registered clients, then clears the entry.
// ParseHeader compares newsa with cursa byte for byte afterwards, and leftover pointers would make
// equal headers look different.
void ReportUserData(SNDSTREAMCHANNEL* c, std::int32_t requesthandle) {
  for (int u = 0; u < 4; ++u) {
    if (!c->newsa.puserdata[u]) continue;
    SNDUSERDATACBINFO info{3, c->newsa.puserdata[u], c->newsa.userdatasize[u], -1, requesthandle};
    for (int k = 0; k < sndgs.numuserdataclients; ++k) sndgs.userdataclient[k](&info);
    c->newsa.puserdata[u] = nullptr;
    c->newsa.userdatasize[u] = 0;
  }
}

// newsa owns these heap copies until they are handed to cursa. At the handover ParseHeader and
// Service zero the pointers in newsa, so that this function does not free blocks the playing sound
// now uses.
void FreeStretchCopies(SNDSAMPLEATTR* a) {
  for (int i = 0; i < 6; ++i) {
    SNDMEMI_free(a->ptsdata[i]);
    a->ptsdata[i] = nullptr;
    a->tsdatasize[i] = 0;
  }
}

// Returns true when a header was parsed (the service stops there).
bool ParseHeader(SNDSTREAMCHANNEL* c, STREAMCHUNKHDR* chunk) {
  // Headers and requests pair up in order: a header belongs to the request after the one being
  // parsed, or to the head of the list when none is.
  SNDSTREAMREQUEST* r = c->parsingrequest ? Next(c->parsingrequest) : First(c);
  auto* bytes = reinterpret_cast<std::uint8_t*>(chunk);
  if (!r) {
    STREAM_release(c->streamhandle, chunk);
    return true;
  }
  c->parsingrequest = r;
  SNDSAMPLEDESC desc;
  unsigned char generic = 0;
  // The parse below overwrites these pointers, so the blocks of the previous header have to go
  // first.
  FreeStretchCopies(&c->newsa);
  SNDI_patchtohdr(bytes, bytes + S::kPatchOffset, &c->newsf, &c->newsa, &desc, &generic);
  r->isgeneric = generic;
  r->totalframes = desc.totalframes;
  // The first packet of a request is submitted with continuation 0; ParseData sets it to 1 after
  // that.
  r->continuation = 0;
  // User data goes out before the release, because its pointers come from parsing this chunk and
  // the streamer may reuse the memory afterwards.
  ReportUserData(c, r->sndrequesthandle);
  STREAM_release(c->streamhandle, chunk);
  r->avgdatarate = SNDSTRMI_calcdatarate(&c->newsf);
  const bool stretch = c->newsa.ptsdata[0] || c->newsa.ptsdata[1];
  // When format and attributes match, the sound keeps running and the new request's packets simply
  // follow on. Time-stretch data forces a restart even if the rest is equal.
  if (std::memcmp(&c->newsf, &c->cursf, sizeof c->newsf) != 0 ||
      std::memcmp(&c->newsa, &c->cursa, sizeof c->newsa) != 0 || stretch) {
    // The old sound still has packets to play. State 2 stops the parsing until they have drained,
    // and cursf keeps describing what is heard until Service makes the switch.
    if (c->cursf.samplerate != 0 && c->state != 0) {
      c->state = 2;
      return true;
    }
    c->cursf = c->newsf;
    c->cursa = c->newsa;
    std::memset(c->newsa.ptsdata, 0, sizeof c->newsa.ptsdata);
  }
  if (c->state != 1) StartStream(c);
  return true;
}

void ParseData(SNDSTREAMCHANNEL* c, STREAMCHUNKHDR* chunk) {
  SNDSTREAMREQUEST* r = c->parsingrequest;
  auto* bytes = reinterpret_cast<std::uint8_t*>(chunk);
  const std::int32_t channels = c->newsf.channels;
  // Data is dropped when its header was missing or refused, when the codec has no known data rate,
  // or when the chunk fails its check. The check also runs in Service; it is repeated here before
  // offsets from the chunk are used.
  if (!r || r->refused || r->avgdatarate == 0 ||
      SNDSTRMI_checkchunk(bytes, chunk->size, &c->newsf) != StreamChunkKind::Data ||
      BE32(bytes + S::kFramesOffset) == 0) {
    STREAM_release(c->streamhandle, chunk);
    return;
  }
  SNDPACKET packet{};
  packet.ssf = c->newsf;
  const std::uint32_t frames = BE32(bytes + S::kFramesOffset);
  packet.numframes = frames & 0x7FFFFFFFu;
  packet.continuation = r->continuation;
  // The offsets in the chunk count from the end of its head, whose size depends on the number of
  // channels.
  for (int i = 0; i < channels; ++i)
    packet.psamples[i] = bytes + S::DataStart(channels) + BE32(bytes + S::kChannelOffsetsOffset + 4 * i);
  // Every channel's data lies from channel 0's to the chunk's end.
  packet.sizeofsamples =
      static_cast<std::int32_t>(chunk->size - (static_cast<std::uint8_t*>(packet.psamples[0]) - bytes));
  // The word before channel 0's samples keeps the chunk's place in the
  // streamer's buffer; the first word the request handle.
  const auto place = static_cast<std::uint32_t>(bytes - BufferBase(c));
  // These two writes destroy words of the chunk head, so they have to come after the frame count
  // and offsets have been read. SNDSTRMI_checkchunk makes sure that no channel's data starts
  // before channel 0's, so the stored word cannot land in samples.
  std::memcpy(static_cast<std::uint8_t*>(packet.psamples[0]) - 4, &place, 4);
  std::memcpy(bytes, &r->sndrequesthandle, 4);
  // A packet that was accepted keeps its chunk until ReleaseCallback runs; one that was refused
  // has to be given back here.
  if (SNDPKTPLAY_submit(c->packetinstancehandle, &packet) < 0) {
    STREAM_release(c->streamhandle, chunk);
    return;
  }
  // Frames submitted but not yet played. FramesCallback moves them over to currentframe.
  r->outstandingframes += static_cast<std::int32_t>(packet.numframes);
  r->continuation = 1;
}

// Gives a chunk back once the player is done with its packet. The word in front of the samples,
// written by ParseData, tells where the chunk starts. kPacketNoSamples is a marker and has no such
// word in front of it.
void ReleaseCallback(void* samples, void* clientdata) {
  auto* c = static_cast<SNDSTREAMCHANNEL*>(clientdata);
  if (!c || !samples || samples == kPacketNoSamples) return;
  std::uint32_t place = 0;
  std::memcpy(&place, static_cast<std::uint8_t*>(samples) - 4, 4);
  STREAM_release(c->streamhandle, reinterpret_cast<STREAMCHUNKHDR*>(BufferBase(c) + place));
}

// Spreads the frames just played over the requests, oldest first. With 300 and 500 frames
// outstanding, a report of 400 takes 300 from the first request and 100 from the second.
void FramesCallback(std::int32_t, std::int32_t frames, void* clientdata) {
  auto* c = static_cast<SNDSTREAMCHANNEL*>(clientdata);
  if (!c) return;
  SNDSTREAMREQUEST* r = First(c);
  for (int steps = 0; r && frames > 0; ++steps) {
    // Bounds the time spent in one callback; past the limit the head request is dropped and the
    // remaining frames are not counted.
    if (steps >= kFrameWalkLimit) {
      FreeRequest(c, First(c));
      return;
    }
    const std::int32_t k = frames < r->outstandingframes ? frames : r->outstandingframes;
    r->currentframe += k;
    r->outstandingframes -= k;
    frames -= k;
    // Read before the request can be freed, because FreeRequest relinks the node into the other
    // list.
    SNDSTREAMREQUEST* next = Next(r);
    // A refused request has totalframes 0, so it is freed once the walk reaches it.
    if (r->currentframe >= r->totalframes) FreeRequest(c, r);
    r = next;
  }
}

// Tells whether parsing should wait for more data. It looks at the request whose header has been
// parsed, so the header is read first and the hold delays the data after it.
bool Held(SNDSTREAMCHANNEL* c) {
  SNDSTREAMREQUEST* r = c->parsingrequest;
  if (!r || r->avgdatarate == 0) return false;
  const std::int32_t rate = r->avgdatarate;
  // A negative time holds until SNDSTRM_modifyhold changes it; zero means no hold.
  if (r->holdtime < 0) return true;
  if (r->holdtime == 0) return false;
  std::int32_t bytes = STREAM_gettable(c->streamhandle);
  if (bytes > kBufferedCap) bytes = kBufferedCap;
  // Buffered time in milliseconds: 96000 bytes at 192000 bytes a second are 500, so a hold time of
  // 750 keeps waiting.
  const std::int64_t buffered = static_cast<std::int64_t>(bytes) * 1000 / rate;
  const int state = STREAM_state(c->streamhandle);
  // The wait also ends when no more data can be expected: the streamer has stopped, or it is idle
  // and there is no free request left to queue.
  if (buffered < r->holdtime && state != STREAM_STOPPED && (c->freerequests.items > 0 || state != STREAM_IDLE))
    return true;
  // Once lifted, a hold stays off, so a later dip in the buffer does not pause the request again.
  r->holdtime = 0;
  return false;
}

// The periodic work of all streams: finish a pending format change, respect a hold, then move
// chunks from the streamer to the packet player. A channel's state is 0 with no sound, 1 with one
// running and 2 while the old sound drains before a change.
void Service() {
  SNDSYS_entercritical();
  for (int h = 0; h < kMaxStreams; ++h) {
    SNDSTREAMCHANNEL* c = sndss[h];
    if (!c || c->allocatedrequests.items == 0) continue;
    if (c->state == 2) {
      if (SNDPKTPLAY_framesoutstanding(c->packetinstancehandle) > 0) continue;
      // The new format has waited in newsf and newsa since ParseHeader. Clearing the stretch
      // pointers afterwards leaves cursa as their one holder.
      c->cursf = c->newsf;
      c->cursa = c->newsa;
      std::memset(c->newsa.ptsdata, 0, sizeof c->newsa.ptsdata);
      SNDPKTPLAY_stop(c->packetinstancehandle);
      StartStream(c);
    }
    if (Held(c)) continue;
    std::int32_t budget = kParseBudget;
    // A data chunk makes at most one packet, so taking no more chunks than there are free slots
    // keeps submissions from being refused.
    if (c->state == 1) budget = SNDPKTPLAY_submitspace(c->packetinstancehandle);
    while (budget-- > 0) {
      STREAMCHUNKHDR* chunk = STREAM_get(c->streamhandle);
      if (!chunk) break;
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk);
      const StreamChunkKind kind = SNDSTRMI_checkchunk(bytes, chunk->size, &c->newsf);
      if (kind == StreamChunkKind::Header) {
        // Stop after a header: it may have started a sound or begun a drain, so the budget is out
        // of date, and the new request may have a hold time of its own.
        if (ParseHeader(c, chunk)) break;
      } else if (kind == StreamChunkKind::Data) {
        ParseData(c, chunk);
      } else {
        // End chunks, other ids and damaged chunks go back unread. A
        // damaged header leaves its request without a format.
        if (BE32(bytes) == S::kHeaderId) {
          // A damaged header still uses up its request. Otherwise the next good header would be
          // paired with the wrong one and all later requests would be off by one. The refused mark
          // makes ParseData drop the data that follows.
          SNDSTREAMREQUEST* r = c->parsingrequest ? Next(c->parsingrequest) : First(c);
          if (r) {
            c->parsingrequest = r;
            r->avgdatarate = 0;
            r->totalframes = 0;
            r->continuation = 0;
            r->refused = 1;
          }
        }
        STREAM_release(c->streamhandle, chunk);
      }
    }
  }
  SNDSYS_leavecritical();
}

std::int32_t RestoreAll() {
  for (int h = 0; h < kMaxStreams; ++h)
    if (sndss[h]) SNDSTRM_destroy(h);
  return 0;
}

// Bytes before the packet player in a stream's memory: the channel record,
// the effect levels and the requests, each region on a 16-byte boundary.
std::size_t Align16(std::size_t n) { return (n + 15) & ~std::size_t{15}; }
// Must agree with the way Create lays out the block, since the size check and the overhead
// functions both depend on it. The rounding turns 33 bytes into 48, for example.
std::size_t RecordBytes(std::int32_t maxrequests) {
  return Align16(sizeof(SNDSTREAMCHANNEL)) +
         Align16(sizeof(SNDSTREAMFXVOLUME) * static_cast<std::size_t>(Snd::gMaxFxBuses)) +
         Align16(sizeof(SNDSTREAMREQUEST) * static_cast<std::size_t>(maxrequests > 0 ? maxrequests : 0));
}

// Builds a stream in the caller's memory, in this order: channel record, effect levels, requests,
// packet player and, unless it is a tap, a streamer in what remains. Returns the slot as the
// handle, or a negative error, in which case no slot is taken.
std::int32_t Create(const SNDPLAYOPTS* opts, std::int32_t maxrequests, std::int32_t maxchunks, void* memory,
                    std::int32_t size, STREAMHANDLE streamer, bool fromtap) {
  if (!sndgs.installed || !memory || maxrequests < 1) return SNDERR_NOFREESLOT;
  SNDSYS_entercritical();
  int slot = -1;
  for (int i = 0; i < kMaxStreams && i < sndgs.sso.set.maxstreams; ++i)
    if (!sndss[i]) {
      slot = i;
      break;
    }
  const std::size_t fixed = RecordBytes(maxrequests);
  const std::int32_t packetBytes = SNDPKTPLAY_overhead(maxchunks);
  if (slot < 0 || reinterpret_cast<std::uintptr_t>(memory) % 16 != 0 ||
      static_cast<std::size_t>(size) < fixed + static_cast<std::size_t>(packetBytes)) {
    SNDSYS_leavecritical();
    return SNDERR_NOFREESLOT;
  }
  auto* at = static_cast<std::uint8_t*>(memory);
  std::memset(at, 0, fixed);
  auto* c = new (at) SNDSTREAMCHANNEL();
  at += Align16(sizeof(SNDSTREAMCHANNEL));
  c->pFxVolume = reinterpret_cast<SNDSTREAMFXVOLUME*>(at);
  at += Align16(sizeof(SNDSTREAMFXVOLUME) * static_cast<std::size_t>(Snd::gMaxFxBuses));
  std::uint8_t* requests = at;
  SNDLINKI_init(&c->allocatedrequests);
  SNDLINKI_init(&c->freerequests);
  // All requests start out in the free list; Queue moves them to the allocated list and
  // FreeRequest moves them back.
  for (std::int32_t i = 0; i < maxrequests; ++i) {
    auto* r = new (at) SNDSTREAMREQUEST();
    SNDLINKI_push(&c->freerequests, &r->node);
    at += sizeof(SNDSTREAMREQUEST);
  }
  at = requests + Align16(sizeof(SNDSTREAMREQUEST) * static_cast<std::size_t>(maxrequests));
  c->packetinstancehandle = SNDPKTPLAY_create(ReleaseCallback, FramesCallback, c, at, packetBytes);
  if (c->packetinstancehandle < 0) {
    SNDSYS_leavecritical();
    return c->packetinstancehandle;
  }
  at += packetBytes;
  // A tap uses a streamer that belongs to the caller. The fromtap mark keeps purge from killing it
  // and destroy from destroying it.
  if (fromtap) {
    c->streamhandle = streamer;
    c->fromtap = 1;
  } else {
    const std::int32_t rest = size - static_cast<std::int32_t>(at - static_cast<std::uint8_t*>(memory));
    // The counts passed here are the ones SNDSTRM_overhead uses for its size, so change them
    // together.
    c->streamhandle = STREAM_create(maxrequests + 2, 1, 1, at, rest);
    if (!c->streamhandle) {
      // The packet player already exists at this point and has to be undone before giving up.
      SNDPKTPLAY_destroy(c->packetinstancehandle);
      SNDSYS_leavecritical();
      return SNDERR_NOFREESLOT;
    }
  }
  c->lastsndrequesthandle = 0;
  c->shandle = -1;
  c->po = *opts;
  // Levels and volumes arrive as 0 to 127 and are kept as fractions, so 127 becomes 1.0.
  for (int b = 0; b < Snd::gMaxFxBuses; ++b) c->pFxVolume[b].level = static_cast<float>(opts->fxlevel0) / 127.0f;
  for (int i = 0; i < 6; ++i) {
    StreamSourceChannelState& st = c->sourceChannelState[i];
    st.vol = static_cast<float>(opts->vol) / 127.0f;
    st.sourceChannel = static_cast<std::uint8_t>(i);
    st.isDirect = 0;
    st.azimuth = kDefaultAzimuth;
  }
  c->useOldAzimuthBehaviour = 1;
  if (gActiveStreams++ == 0) {
    SNDSYS_addserviceclient(Service);
    sndgs.streamrestore = RestoreAll;
  }
  sndss[slot] = c;
  if (!fromtap) STREAM_setgreedylevel(c->streamhandle, STREAM_buffersize(c->streamhandle) / 3);
  SNDSYS_leavecritical();
  // Puts the record in the same empty state as a later purge. The slot must be filled in first,
  // because the purge finds the stream through its handle.
  SNDSTRM_purge(slot);
  return slot;
}

// Shared path of the three queue calls. Type 0 queues a file at offset p2, type 1 memory at p1 +
// p2, and type 2 takes p2 as the id of a request already made with the streamer.
std::int32_t Queue(std::int32_t handle, std::int32_t holdtime, const void* p1, std::int32_t p2, int type) {
  const bool lockAll = Snd::System::IsLockedAroundCallsToSTREAM_Queuefile();
  // A system setting decides whether the critical section covers the streamer call as well, or
  // just the list work further down.
  if (lockAll) SNDSYS_entercritical();
  SNDSTREAMCHANNEL* c = Stream(handle);
  std::int32_t result = 0;
  if (!c) {
    result = SNDERR_INVALIDHANDLE;
  } else if (c->freerequests.items == 0) {
    result = -13;
  } else {
    std::int32_t id = 0;
    if (type == 0) id = STREAM_queuefile(c->streamhandle, static_cast<const char*>(p1), p2, S::kEndIdLittle);
    else if (type == 1) id = STREAM_queuemem(c->streamhandle, static_cast<const std::uint8_t*>(p1) + p2, 0, S::kEndIdLittle);
    else id = p2;
    if (id == 0) {
      result = -1;
    } else {
      if (!lockAll) SNDSYS_entercritical();
      auto* r = reinterpret_cast<SNDSTREAMREQUEST*>(SNDLINKI_pop(&c->freerequests));
      // The record still holds values from its last use. It is wiped between the pop and the push,
      // while its links belong to neither list.
      std::memset(r, 0, sizeof *r);
      SNDLINKI_pushtail(&c->allocatedrequests, &r->node);
      r->streamrequestid = id;
      // The counter steps by 256, which leaves the low byte free for the stream handle. Stream 3
      // gives its first requests the handles 259 and 515.
      c->lastsndrequesthandle += 256;
      if (c->lastsndrequesthandle < 0) c->lastsndrequesthandle = 0;
      r->sndrequesthandle = handle | c->lastsndrequesthandle;
      r->holdtime = static_cast<std::int16_t>(holdtime);
      result = r->sndrequesthandle;
      if (!lockAll) SNDSYS_leavecritical();
    }
  }
  if (lockAll) SNDSYS_leavecritical();
  return result;
}

}  // namespace

// Average bytes per second, used to turn buffered bytes into time. The factors are bytes per
// sample in 256ths: 512 is two bytes, so stereo at 48000 Hz gives 192000. Representations 16 and
// 23 get a fixed figure that ignores the sample rate, and an unknown one gives 0, which makes
// ParseData drop the data.
std::int32_t SNDSTRMI_calcdatarate(const SNDSAMPLEFORMAT* f) {
  const std::int32_t ch = f->channels;
  switch (f->samplerep) {
    case 4: return f->samplerate * ch * 51 / 256;
    case 7: return f->samplerate * ch * 512 / 256;
    case 10: return f->samplerate * ch * 136 / 256;
    case 22: return f->samplerate * ch * 102 / 256;
    case 16:
    case 23: return ch * 8;
    default: return 0;
  }
}

// Classifies a chunk and checks that its contents stay inside size, so that the parsers can follow
// its lengths and offsets. format matters just for data chunks, whose layout depends on the
// channel count.
StreamChunkKind SNDSTRMI_checkchunk(const std::uint8_t* chunk, std::uint32_t size, const SNDSAMPLEFORMAT* format) {
  if (!chunk || size < S::kChunkHeadBytes) return StreamChunkKind::Bad;
  const std::uint32_t id = BE32(chunk);
  if (id == S::kEndId) return StreamChunkKind::End;
  if (id == S::kHeaderId) {
    // The patch's tags must end inside the chunk; the format they give
    // needs 1 to 6 channels and a sample rate.
    const std::uint8_t* p = chunk + S::kPatchOffset;
    const std::uint8_t* end = chunk + size;
    if (end - p < 4) return StreamChunkKind::Bad;
    const bool generic = std::memcmp(p, "GSTR", 4) == 0;
    p += generic ? 8 : 4;
    // The defaults hold when the tags give no rate or channel count of their own.
    std::uint32_t rate = generic ? 48000 : 24000;
    std::int32_t chans = 1;
    for (;;) {
      if (p >= end) return StreamChunkKind::Bad;
      const std::uint8_t tag = *p++;
      if (tag == 0xFF || (generic && tag == 0xFE)) break;
      // These tags stand alone: no length byte or payload follows them.
      if (tag == 0xFC || tag == 0xFD || tag == 0xFE) continue;
      if (p >= end) return StreamChunkKind::Bad;
      std::uint64_t n = *p++;
      // A length byte of 0xFF announces a four-byte length in its place.
      if (n == 0xFF) {
        if (end - p < 4) return StreamChunkKind::Bad;
        n = BE32(p);
        p += 4;
      }
      // Compares against the bytes left instead of adding n to p, which a huge length could carry
      // past the end of the address range.
      if (static_cast<std::uint64_t>(end - p) < n) return StreamChunkKind::Bad;
      // The reader takes the hardware address word whole.
      if (tag == 138 && n < 4) return StreamChunkKind::Bad;
      // As the patch reader takes them: payloads of 0 or more than 4 bytes
      // give the value 0.
      std::uint32_t v = 0;
      if (n <= 4)
        for (std::uint64_t i = 0; i < n; ++i) v = (v << 8) | p[i];
      // The low 16 bits are the sample rate: payload bytes BB 80 give 48000.
      if (tag == 132) rate = v & 0xFFFF;
      if (tag == 130) chans = static_cast<std::int32_t>(static_cast<std::int8_t>(v & 0xFF));
      p += n;
    }
    if (rate == 0 || chans < 1 || chans > S::kMaxChannels) return StreamChunkKind::Bad;
    return StreamChunkKind::Header;
  }
  if (id != S::kDataId) return StreamChunkKind::Other;
  const std::int32_t channels = format ? format->channels : 0;
  if (channels < 1 || channels > S::kMaxChannels) return StreamChunkKind::Bad;
  const std::uint32_t start = S::DataStart(channels);
  if (size < start) return StreamChunkKind::Bad;
  const std::uint32_t frames = BE32(chunk + S::kFramesOffset);
  if (frames > 0x7FFFFFFFu) return StreamChunkKind::Bad;
  if (frames == 0) return StreamChunkKind::Data;  // released at once
  // The least each channel's data needs: PCM16 and KZXA (coded blocks) by
  // their sizes, the frame codecs at least the packet's first byte.
  std::uint64_t need = 1;
  // PCM16 takes two bytes a frame. KZXA takes 15 bytes for each block of 28 frames, with a started
  // block counted whole: 100 frames make 4 blocks, or 60 bytes.
  if (format->samplerep == S::kRepPcm16) need = 2ull * frames;
  else if (format->samplerep == S::kRepKzxa) need = (frames + 27ull) / 28 * 15;
  const std::uint32_t first = BE32(chunk + S::kChannelOffsetsOffset);
  for (int i = 0; i < channels; ++i) {
    // Held in 64 bits so that the sum below cannot wrap with a large offset and pass the test.
    const std::uint64_t off = BE32(chunk + S::kChannelOffsetsOffset + 4 * i);
    // Channel 0's data comes first: the word in front of it is rewritten.
    if (off < first || start + off + need > size) return StreamChunkKind::Bad;
  }
  return StreamChunkKind::Data;
}

// Memory for a stream with its own streamer: the tap size plus the streamer's share. Pass the same
// counts here as to SNDSTRM_create.
std::int32_t SNDSTRM_overhead(std::int32_t maxrequests, std::int32_t maxchunks) {
  return SNDSTRM_overheadtap(maxrequests, maxchunks) + STREAM_overhead(maxrequests + 2, 1, 1);
}

std::int32_t SNDSTRM_overheadtap(std::int32_t maxrequests, std::int32_t maxchunks) {
  return static_cast<std::int32_t>(RecordBytes(maxrequests)) + SNDPKTPLAY_overhead(maxchunks);
}

std::int32_t SNDSTRM_create(const SNDPLAYOPTS* options, std::int32_t maxrequests, std::int32_t maxchunks, void* memory,
                            std::int32_t size) {
  return Create(options, maxrequests, maxchunks, memory, size, nullptr, false);
}

std::int32_t SNDSTRM_createtap(STREAMHANDLE tap, const SNDPLAYOPTS* options, std::int32_t maxrequests,
                               std::int32_t maxchunks, void* memory, std::int32_t size) {
  if (!tap) return SNDERR_NOFREESLOT;
  return Create(options, maxrequests, maxchunks, memory, size, tap, true);
}

std::int32_t SNDSTRM_queuefile(std::int32_t handle, std::int32_t holdtime, const char* name, std::int32_t offset) {
  SNDSTREAMCHANNEL* c = Stream(handle);
  // A tap's streamer is run by the caller, who queues there and passes the resulting id to
  // SNDSTRM_queuerequestid.
  if (c && c->fromtap) return SNDERR_INVALIDHANDLE;
  return Queue(handle, holdtime, name, offset, 0);
}

std::int32_t SNDSTRM_queuemem(std::int32_t handle, std::int32_t holdtime, const void* data, std::int32_t offset) {
  SNDSTREAMCHANNEL* c = Stream(handle);
  if (c && c->fromtap) return SNDERR_INVALIDHANDLE;
  return Queue(handle, holdtime, data, offset, 1);
}

std::int32_t SNDSTRM_queuerequestid(std::int32_t handle, std::int32_t holdtime, std::int32_t requestId) {
  return Queue(handle, holdtime, nullptr, requestId, 2);
}

// Stops the sound and drops all requests, but keeps the stream and its volume, direction and
// effect settings for the next request. The request counter is left running, so handles from
// before the purge do not come straight back.
std::int32_t SNDSTRM_purge(std::int32_t handle) {
  SNDSYS_entercritical();
  SNDSTREAMCHANNEL* c = Stream(handle);
  if (!c) {
    SNDSYS_leavecritical();
    return SNDERR_INVALIDHANDLE;
  }
  if (c->shandle >= 0) SNDPKTPLAY_stop(c->packetinstancehandle);
  c->shandle = -1;
  if (!c->fromtap) STREAM_kill(c->streamhandle);
  FreeStretchCopies(&c->newsa);
  while (SNDSTREAMREQUEST* r = First(c)) FreeRequest(c, r);
  c->parsingrequest = nullptr;
  c->state = 0;
  // A zero sample rate marks that nothing is loaded: the next header starts a sound at once, and
  // the status and duration calls report that there is no format yet.
  std::memset(&c->cursf, 0, sizeof c->cursf);
  std::memset(&c->newsf, 0, sizeof c->newsf);
  std::memset(&c->cursa, 0, sizeof c->cursa);
  std::memset(&c->newsa, 0, sizeof c->newsa);
  SNDSYS_leavecritical();
  return 0;
}

std::int32_t SNDSTRM_destroy(std::int32_t handle) {
  SNDSYS_entercritical();
  SNDSTREAMCHANNEL* c = Stream(handle);
  if (!c) {
    SNDSYS_leavecritical();
    return SNDERR_INVALIDHANDLE;
  }
  // This enters the critical section again while it is already held, so that section has to allow
  // nesting.
  SNDSTRM_purge(handle);
  // Source-channel faders have no timer entries of their own yet.
  if (--gActiveStreams == 0) {
    SNDSYS_removeserviceclient(Service);
    sndgs.streamrestore = nullptr;
  }
  SNDPKTPLAY_destroy(c->packetinstancehandle);
  // The slot is cleared while the lock is still held, so Service cannot pick up a half-destroyed
  // stream. The streamer is destroyed after the lock has been left.
  sndss[handle] = nullptr;
  const STREAMHANDLE streamer = c->fromtap ? nullptr : c->streamhandle;
  SNDSYS_leavecritical();
  if (streamer) STREAM_destroy(streamer);
  return 0;
}

// Changes the hold of a queued request. Setting 0 lets go a request that was queued with a
// negative time.
std::int32_t SNDSTRM_modifyhold(std::int32_t request, std::int32_t holdtime) {
  SNDSYS_entercritical();
  SNDSTREAMREQUEST* r = FindRequest(request, nullptr);
  if (r) r->holdtime = static_cast<std::int16_t>(holdtime);
  SNDSYS_leavecritical();
  return r ? 0 : SNDERR_INVALIDHANDLE;
}

std::int32_t SNDSTRM_setgreedylevel(std::int32_t handle, std::int32_t level) {
  SNDSTREAMCHANNEL* c = Stream(handle);
  if (!c) return SNDERR_INVALIDHANDLE;
  STREAM_setgreedylevel(c->streamhandle, level);
  return 0;
}

// Stores the volume for sounds started later, then applies it to the voices now playing. Voices
// that already have this volume are not sent to the hardware again.
std::int32_t SNDSTRM_setvol(std::int32_t handle, Snd::Channel channel, float vol) {
  SNDSYS_entercritical();
  SNDSTREAMCHANNEL* c = Stream(handle);
  if (!c || channel < Snd::CHANNEL_ALL || channel >= Snd::CHANNEL_MAX) {
    SNDSYS_leavecritical();
    return SNDERR_INVALIDHANDLE;
  }
  for (int i = 0; i < 6; ++i)
    if (channel == Snd::CHANNEL_ALL || i == channel) c->sourceChannelState[i].vol = vol;
  if (CHANPUB* m = PlayingMaster(c)) {
    if (channel == Snd::CHANNEL_ALL) {
      for (int i = 0; i < m->numchan && i < 6; ++i)
        if (sndgs.chan[m->voices[i]].programmedVol != vol) ApplyVolume(m->voices[i], vol);
    } else {
      const int index = gChannelToVoiceIndexLut[ChannelRow(c->cursf.channels)][channel];
      if (index >= 0 && index < m->numchan) {
        CHANPUB& ch = sndgs.chan[m->voices[index]];
        // Clears the step of a running fade, so that it does not move the volume away from the
        // value set here.
        ch.fadePer100Hz = 0.0f;
        if (ch.programmedVol != vol) ApplyVolume(m->voices[index], vol);
      }
    }
  }
  SNDSYS_leavecritical();
  return 0;
}

std::int32_t SNDSTRM_setazimuth(std::int32_t handle, Snd::Channel channel, float degrees) {
  SNDSYS_entercritical();
  SNDSTREAMCHANNEL* c = Stream(handle);
  if (!c || channel < Snd::CHANNEL_ALL || channel >= Snd::CHANNEL_MAX) {
    SNDSYS_leavecritical();
    return SNDERR_INVALIDHANDLE;
  }
  const auto angle = static_cast<std::uint16_t>(SNDI_ftoiround(degrees * 182.04445f));
  // From now on StartStream sets directions too. A purge does not undo this.
  c->useOldAzimuthBehaviour = 0;
  for (int i = 0; i < 6; ++i) {
    StreamSourceChannelState& st = c->sourceChannelState[i];
    if (channel == Snd::CHANNEL_ALL) {
      st.azimuth = degrees;
      st.isDirect = 0;
    } else if (i == channel) {
      // An angle for one channel is taken as it is, while one for all channels turns the layout.
      // The default value puts the channel back in its place.
      st.azimuth = degrees == kDefaultAzimuth ? kDefaultAzimuth : degrees;
      st.isDirect = degrees == kDefaultAzimuth ? 0 : 1;
    }
  }
  if (CHANPUB* m = PlayingMaster(c)) {
    const int channels = c->cursf.channels;
    for (int i = 0; i < m->numchan && i < 6; ++i) {
      const int source = gVoiceIndexToChannelLut[ChannelRow(channels)][i];
      if (channel != Snd::CHANNEL_ALL && source != channel) continue;
      CHANPUB& ch = sndgs.chan[m->voices[i]];
      const std::uint16_t layout =
          static_cast<std::uint16_t>(gAzimuthFoldDownLut[Snd::gFoldDownTarget][ChannelRow(channels)][i] * 256);
      // The three cases mirror DirectionOf, so a voice playing now and one started later end up in
      // the same direction.
      if (degrees == kDefaultAzimuth) ch.azimuth = layout;
      else if (channel == Snd::CHANNEL_ALL)
        ch.azimuth = static_cast<std::uint16_t>(angle + gAzimuthFoldDownLut[FOLDDOWNTARGET_QUAD][ChannelRow(channels)][i] * 256);
      else ch.azimuth = angle;
      Snd::Hal::SetPan(m->voices[i]);
    }
  }
  SNDSYS_leavecritical();
  return 0;
}

std::int32_t SNDSTRM_fxlevel(std::int32_t handle, std::int32_t bus, std::int32_t level) {
  SNDSTREAMCHANNEL* c = Stream(handle);
  if (!c || bus < 0 || bus >= Snd::gMaxFxBuses) return SNDERR_INVALIDHANDLE;
  // Kept as a fraction for later starts, 64 becoming about 0.504, while a playing sound gets the
  // original level.
  c->pFxVolume[bus].level = static_cast<float>(level) / 127.0f;
  if (c->shandle >= 0) SNDfxlevel(c->shandle, bus, level);
  return 0;
}

std::int32_t SNDSTRM_drylevel(std::int32_t handle, std::int32_t level) {
  SNDSTREAMCHANNEL* c = Stream(handle);
  if (!c) return SNDERR_INVALIDHANDLE;
  c->po.drylevel = static_cast<std::int8_t>(level);
  if (c->shandle >= 0) SNDCTRL_drylevel(c->shandle, level);
  return 0;
}

std::int32_t SNDSTRM_pitchmult(std::int32_t handle, std::int32_t mult) {
  SNDSTREAMCHANNEL* c = Stream(handle);
  if (!c) return SNDERR_INVALIDHANDLE;
  // 0x4000 is the highest multiplier accepted; larger ones are cut to it, not refused.
  if (mult > 0x4000) mult = 0x4000;
  c->po.pitchmult = static_cast<std::uint16_t>(mult);
  if (c->shandle >= 0) SNDpitchmult(c->shandle, mult);
  return 0;
}

std::int32_t SNDSTRM_timemult(std::int32_t handle, std::int32_t mult) {
  SNDSTREAMCHANNEL* c = Stream(handle);
  if (!c) return SNDERR_INVALIDHANDLE;
  // Out-of-range values are clipped, so 1000 is stored and applied as 2048.
  mult = SNDI_clipint32(mult, 2048, 8192);
  c->po.timemult = static_cast<std::uint16_t>(mult);
  if (c->shandle >= 0) SNDCTRL_timemult(c->shandle, mult);
  return 0;
}

std::int32_t SNDSTRM_getprogvol(std::int32_t handle) {
  SNDSTREAMCHANNEL* c = Stream(handle);
  if (!c) return SNDERR_INVALIDHANDLE;
  if (c->shandle >= 0 && PlayingMaster(c)) return SNDCTRL_getprogvol(c->shandle);
  // With no playing voice, the stored volume of source channel 0 stands for the stream: 0.25 gives
  // 31.75, reported as 32.
  return SNDI_ftoiround(127.0f * c->sourceChannelState[0].vol);
}

std::int32_t SNDSTRM_status(std::int32_t handle, SNDSTREAMSTATUS* status) {
  SNDSTREAMCHANNEL* c = Stream(handle);
  if (!c || !status) return SNDERR_INVALIDHANDLE;
  SNDSYS_entercritical();
  status->outstandingrequests = c->allocatedrequests.items;
  status->currentrequest = First(c) ? First(c)->sndrequesthandle : 0;
  const std::int32_t rate = c->cursf.samplerate;
  const std::int32_t frames = SNDPKTPLAY_framesoutstanding(c->packetinstancehandle);
  // -1 means that no format is known yet. Otherwise this is the time held by the packet player.
  status->timebuffered = rate == 0 ? -1 : MsRound(frames > 0 ? frames : 0, rate);
  // Nothing is waiting in the player, so the bytes still in the streamer serve as an estimate,
  // using the head request's data rate.
  if (status->timebuffered == 0 && First(c) && First(c)->avgdatarate > 0) {
    std::int32_t bytes = STREAM_gettable(c->streamhandle);
    if (bytes > kBufferedCap) bytes = kBufferedCap;
    status->timebuffered = static_cast<std::int32_t>(static_cast<std::int64_t>(bytes) * 1000 / First(c)->avgdatarate);
  }
  SNDSYS_leavecritical();
  return 0;
}

// States are 0 for a request with nothing submitted, 1 for one that waits behind another, 2 for
// the head of the list and 3 for one no longer listed, because it finished or was purged.
std::int32_t SNDSTRM_requeststatus(std::int32_t request, SNDREQUESTSTATUS* status) {
  if (!status) return SNDERR_INVALIDHANDLE;
  SNDSYS_entercritical();
  SNDSTREAMCHANNEL* c = nullptr;
  SNDSTREAMREQUEST* r = FindRequest(request, &c);
  std::int32_t result = 0;
  std::memset(status, 0, sizeof *status);
  if (!c) {
    result = SNDERR_INVALIDHANDLE;
  } else if (!r) {
    status->state = 3;
  } else if (r->refused) {
    result = SNDERR_WRONGKIND;
  } else if (!r->continuation && r->currentframe == 0 && r->outstandingframes == 0) {
    status->state = 0;
  } else {
    const bool first = r == First(c);
    status->state = first ? 2 : 1;
    // The head request is timed by the format of the current sound, the ones behind it by the
    // newest header's. At 48000 Hz, 12000 of 48000 frames played give 250 ms done and 750 ms to
    // go.
    const std::int32_t rate = first ? c->cursf.samplerate : c->newsf.samplerate;
    if (rate == 0) {
      result = SNDERR_WRONGKIND;
    } else {
      status->currenttime = MsRound(r->currentframe, rate);
      status->timetoend = MsRound(r->totalframes - r->currentframe, rate);
      status->timebuffered = MsRound(r->outstandingframes, rate);
    }
  }
  SNDSYS_leavecritical();
  return result;
}

// Length of the head request, 96000 frames at 48000 Hz giving 2000 ms. The product is formed in 64
// bits, because 32 bits would overflow beyond 4,294,967 frames, about 89 seconds at that rate.
// With a null ms the call still reports whether a length is known.
std::int32_t SNDSTRM_duration(std::int32_t handle, std::uint32_t* ms) {
  SNDSYS_entercritical();
  SNDSTREAMCHANNEL* c = Stream(handle);
  SNDSTREAMREQUEST* r = c ? First(c) : nullptr;
  std::int32_t result = 0;
  if (!c) {
    result = SNDERR_INVALIDHANDLE;
  } else if (!r) {
    result = -16;
  } else if (r->refused) {
    result = SNDERR_WRONGKIND;  // its header was refused: no rate
  } else if (c->cursf.samplerate == 0) {
    result = -16;
  } else if (ms) {
    *ms = static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(r->totalframes)) * 1000u /
                                     c->cursf.samplerate);
  }
  SNDSYS_leavecritical();
  return result;
}
