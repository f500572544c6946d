// The VORNE unpackers.
#include "sound/vorne_unpack.h"

#include <algorithm>
#include <cstring>

#include "sound/kzxa.h"
#include "sound/packet.h"
#include "sound/snd_internal.h"

namespace {

// Views a mixer node as one of the unpackers' state structs. The cast holds only because each of
// those structs has its SFILTERNODE as first member, so both share one address; keep sfn first.
template <typename State>
State* As(SFILTERNODE* n) {
  return reinterpret_cast<State*>(n);
}

void Zero(float* p, std::int32_t n) {
  if (n > 0) std::memset(p, 0, sizeof(float) * static_cast<std::size_t>(n));
}

// Returns the frames written, 0 without a decoder or room. Decode gets the address of a local
// copy, so a change it makes to the pointer doesn't reach the caller, which moves on by the count
// itself.
std::int32_t DecodeInto(Snd::CMTBLKDecf* d, float* out, std::int32_t n) {
  if (!d || n <= 0) return 0;
  float* p = out;
  return d->Decode(&p, n);
}

void SetWholeInit(Snd::CMTBLKDecf* d, std::int32_t wholeInit) {
  Snd::MTFSTATE st = d->GetState();
  st.doWholeInit = wholeInit;
  d->SetState(&st, 0);
}

// The feed size the unpackers pass: four bytes per sample, and never more
// than the data holds.
std::int32_t FeedBytes(std::int32_t frames, std::int32_t available) {
  // The product is taken in 64 bits, since 600,000,000 frames would overflow 32. For 1000 frames
  // with 3000 bytes available the result is 3000; a negative count on either side gives 0.
  const std::int64_t bytes = frames > 0 ? std::int64_t{frames} * 4 : 0;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(bytes, 0, available > 0 ? available : 0));
}

void DeleteDecoder(Snd::CMTBLKDecf*& d) {
  delete d;
  d = nullptr;
}

}  // namespace

// Being noexcept, a null return makes the new expression yield null without running the
// constructor. The init functions rely on this when they test pDecoder; it covers both an unset
// LUMETHNew and one that returns null.
void* Snd::CMTBLKDecf::operator new(std::size_t size) noexcept {
  return Snd::LUMETHNew ? Snd::LUMETHNew(static_cast<std::int32_t>(size)) : nullptr;
}

void Snd::CMTBLKDecf::operator delete(void* p) noexcept {
  if (p && Snd::LUMETHDelete) Snd::LUMETHDelete(p);
}

// ---------------------------------------------------------------------------
// One-shot.
std::int32_t SFILTER_unpackmtf(SFILTERNODE* n, std::int32_t frames, float*, float* pdst, std::int32_t) {
  UNPACKMTFSTATE* s = As<UNPACKMTFSTATE>(n);
  // Returns -1 once all frames have been played and 1 otherwise, a partly filled block included.
  // With 1000 frames in blocks of 256, the fourth call decodes 232, clears the other 24 and
  // returns 1; the fifth returns -1.
  if (s->curframe >= s->totalframes) return -1;
  const std::int32_t k = DecodeInto(s->pDecoder, pdst, frames);
  // A decoder that yields nothing (none could be made) ends the sample.
  s->curframe = k > 0 ? s->curframe + static_cast<std::uint32_t>(k) : s->totalframes;
  Zero(pdst + k, frames - k);
  return 1;
}

void SFILTER_unpackmtfrestore(SFILTERNODE* n) { DeleteDecoder(As<UNPACKMTFSTATE>(n)->pDecoder); }

std::int32_t SFILTER_unpackgetframemtf(SFILTERNODE* n) { return static_cast<std::int32_t>(As<UNPACKMTFSTATE>(n)->curframe); }

void SFILTER_unpackmtfinit(SFILTERNODE* n, UNPACKINITPARAMS* p) {
  UNPACKMTFSTATE* s = As<UNPACKMTFSTATE>(n);
  n->filterfn = SFILTER_unpackmtf;
  n->restorefn = SFILTER_unpackmtfrestore;
  s->totalframes = static_cast<std::uint32_t>(p->totalframes > 0 ? p->totalframes : 0);
  s->curframe = 0;
  s->platformver = p->platformver;
  s->pDecoder = new Snd::CMTBLKDecf();
  // State and codec version are set before the data goes in. Without a decoder a sample that has
  // frames still plays one silent block and then ends.
  if (s->pDecoder) {
    SetWholeInit(s->pDecoder, 1);
    s->pDecoder->SetCodecVersion(s->platformver > 2 ? 1 : 0);
    s->pDecoder->Feed(p->psample, FeedBytes(p->totalframes, p->samplebytes), p->totalframes);
  }
  p->unpackgetframe = SFILTER_unpackgetframemtf;
}

// ---------------------------------------------------------------------------
// Looped: the part before the loop, then the loop's own stream over and
// over, each pass from a fresh header and cleared memories.
std::int32_t SFILTER_unpackmtlf(SFILTERNODE* n, std::int32_t frames, float*, float* pdst, std::int32_t) {
  UNPACKMTLFSTATE* s = As<UNPACKMTLFSTATE>(n);
  const std::int32_t loopframes = s->loopend - s->loopstart + 1;
  std::int32_t done = 0;
  bool freshLoop = false;
  // A loop shorter than the block is fed several times in one call: with 100 loop frames and a
  // block of 256, starting at the loop's start, the passes give 100, 100 and 56.
  while (done < frames) {
    const std::int32_t k = DecodeInto(s->pDecoder, pdst + done, frames - done);
    done += k;
    s->curframe += k;
    if (done >= frames) break;
    // An empty loop ends the sample; a loop pass that yields nothing ends
    // this block (no spinning under the driver lock).
    if (loopframes <= 0 || !s->pDecoder || (freshLoop && k == 0)) {
      Zero(pdst + done, frames - done);
      return done > 0 ? 1 : -1;
    }
    s->curframe = s->loopstart;
    const Snd::MTFSTATE fresh{0, 0, 1};
    s->pDecoder->SetState(&fresh, 0);
    s->pDecoder->Feed(s->ploop, FeedBytes(loopframes, s->loopbytes), loopframes);
    freshLoop = true;
  }
  return 1;
}

void SFILTER_unpackmtlfrestore(SFILTERNODE* n) { DeleteDecoder(As<UNPACKMTLFSTATE>(n)->pDecoder); }

std::int32_t SFILTER_unpackgetframemtlf(SFILTERNODE* n) { return As<UNPACKMTLFSTATE>(n)->curframe; }

void SFILTER_unpackmtlfinit(SFILTERNODE* n, UNPACKINITPARAMS* p) {
  UNPACKMTLFSTATE* s = As<UNPACKMTLFSTATE>(n);
  n->filterfn = SFILTER_unpackmtlf;
  n->restorefn = SFILTER_unpackmtlfrestore;
  s->ploop = static_cast<const std::uint8_t*>(p->ploopstart);
  s->loopstart = p->sustainstart > 0 ? p->sustainstart : 0;
  s->loopend = p->sustainend;
  s->loopbytes = p->loopbytes;
  s->curframe = 0;
  s->pDecoder = new Snd::CMTBLKDecf();
  // The codec version is left at 1 whatever the data's revision.
  if (s->pDecoder) {
    SetWholeInit(s->pDecoder, 1);
    // With a loop from frame 0 there is no lead-in to feed; the filter feeds the loop stream
    // itself when Decode comes up short.
    if (s->loopstart > 0) s->pDecoder->Feed(p->psample, FeedBytes(s->loopstart, p->samplebytes), s->loopstart);
  }
  p->unpackgetframe = SFILTER_unpackgetframemtlf;
}

// ---------------------------------------------------------------------------
// Packet.
std::int32_t SFILTER_unpackmtpf(SFILTERNODE* n, std::int32_t frames, float*, float* pdst, std::int32_t) {
  UNPACKMTPFSTATE* s = As<UNPACKMTPFSTATE>(n);
  if (s->prevframesunpacked) {
    SNDPKTPLAYI_freeframes(s->packetinstancehandle, s->samplechan, static_cast<std::int32_t>(s->prevframesunpacked));
    s->prevframesunpacked = 0;
  }
  // Frames delivered so far, which is also the return value: 0 with pdst untouched when nothing
  // could be had, or a short count with the rest of the block cleared when packets ran out midway.
  std::int32_t answer = 0;
  while (answer < frames) {
    const std::int32_t k = DecodeInto(s->pDecoder, pdst + answer, frames - answer);
    s->curframe = static_cast<std::uint16_t>(s->curframe + k);
    // Adds up over all packets used in this call, unlike curframe, which restarts at 0 with each
    // packet.
    s->prevframesunpacked += static_cast<std::uint32_t>(k);
    answer += k;
    if (answer >= frames) break;
    std::int32_t count = 0, continuation = 0, bytes = 0;
    void* packet = SNDPKTPLAYI_get(s->packetinstancehandle, s->samplechan, &count, &continuation, &bytes);
    if (!packet) {
      if (answer > 0) Zero(pdst + answer, frames - answer);
      s->totalframes = 0;
      break;
    }
    s->psample = static_cast<const std::uint8_t*>(packet);
    s->totalframes = static_cast<std::uint32_t>(count > 0 ? count : 0);
    s->curframe = 0;
    if (!s->pDecoder) {
      // No decoder: the packet's frames are silence.
      const std::int32_t z = count < frames - answer ? count : frames - answer;
      Zero(pdst + answer, z);
      answer += z > 0 ? z : 0;
      // Silent frames count as unpacked too, so the next call frees them like decoded ones.
      s->prevframesunpacked += static_cast<std::uint32_t>(z > 0 ? z : 0);
      continue;
    }
    Snd::MTFSTATE st = s->pDecoder->GetState();
    // A continuation packet carries on from the decoder's present state; any other asks for a
    // whole init. Above platform version 2 such a packet also drops the buffered frames, and the
    // codec version is 1 instead of 0.
    if (s->platformver <= 2) {
      st.doWholeInit = continuation ? 0 : 1;
      s->pDecoder->SetCodecVersion(0);
    } else {
      if (!continuation) st.bufframes = 0;
      st.doWholeInit = continuation ? 0 : 1;
      s->pDecoder->SetCodecVersion(1);
    }
    s->pDecoder->SetState(&st, 0);
    // A packet without samples plays as silence; the first byte of every
    // packet is not part of the stream.
    if (packet != kPacketNoSamples) s->pDecoder->Feed(s->psample + 1, FeedBytes(count, bytes - 1), count);
  }
  return answer;
}

void SFILTER_unpackmtpfrestore(SFILTERNODE* n) { DeleteDecoder(As<UNPACKMTPFSTATE>(n)->pDecoder); }

void SFILTER_unpackmtpfinit(SFILTERNODE* n, UNPACKINITPARAMS* p) {
  UNPACKMTPFSTATE* s = As<UNPACKMTPFSTATE>(n);
  n->filterfn = SFILTER_unpackmtpf;
  n->restorefn = SFILTER_unpackmtpfrestore;
  s->packetinstancehandle = SNDPKTPLAYI_voicetopackethandle(SNDDRV_getmastervoice(p->voice));
  s->samplechan = static_cast<std::int8_t>(SNDDRV_getsamplechan(p->voice));
  s->psample = nullptr;
  s->curframe = 0;
  s->totalframes = static_cast<std::uint32_t>(p->totalframes > 0 ? p->totalframes : 0);
  s->platformver = p->platformver;
  // The data comes from packets, so nothing is fed here; the filter sets the init flag and codec
  // version for each packet.
  s->pDecoder = new Snd::CMTBLKDecf();
  s->prevframesunpacked = 0;
}
