// The KZLayer3 unpackers and their registration.
#include "sound/kzlayer3_unpack.h"

#include <cstring>

#include "sound/packet.h"
#include "sound/snd_internal.h"

namespace {

// The shared state a left voice's init made, for the right voice's init that
// follows it under the library lock.
KZLAYER3_DECODESTATE* gPendingOneShot = nullptr;
KZLAYER3L_DECODESTATE* gPendingLooped = nullptr;
KZLAYER3P_DECODESTATE* gPendingPacket = nullptr;

template <typename State>
State* As(SFILTERNODE* n) {
  return reinterpret_cast<State*>(n);
}

void Zero(float* p, std::int32_t n) {
  if (n > 0) std::memset(p, 0, sizeof(float) * static_cast<std::size_t>(n));
}

// The left voice of a pair or a mono voice: an existing state for the right
// voice of a pair, else a fresh state and decoder.
template <typename D>
D* TakeState(D*& pending, std::int32_t channel, std::int32_t numchan) {
  if (numchan == 2 && channel == 1) {
    D* d = pending;
    pending = nullptr;
    if (d) d->refCount = 2;
    return d;
  }
  D* d = static_cast<D*>(SNDMEMI_allocz(sizeof(D)));
  if (!d) return nullptr;
  std::memset(d, 0, sizeof(D));  // heap memory handed out again is not cleared
  d->decoder = new Snd::CKZLayer3DecF();
  d->refCount = 1;
  pending = numchan == 2 ? d : nullptr;
  return d;
}

template <typename D>
void ReleaseState(D*& state, D*& pending) {
  D* d = state;
  state = nullptr;
  if (!d || --d->refCount > 0) return;
  if (pending == d) pending = nullptr;
  delete d->decoder;
  SNDMEMI_free(d->pRightBuf);
  SNDMEMI_free(d);
}

// The decoding voice: n samples of the left channel (or the mono one) into
// `out`, the right channel into the pair's buffer; what the decoder cannot
// give is silence. The samples decoded.
template <typename D>
std::int32_t DecodeLeft(D* d, float* out, std::int32_t n, bool pair) {
  if (n <= 0) return 0;
  const std::int32_t base = pair ? d->requestdecoded[0] : 0;
  std::int32_t got = 0;
  if (d->decoder &&
      Snd::Util::ReallocBuf(reinterpret_cast<void**>(&d->pRightBuf), &d->rightBufSize, base + n, sizeof(float))) {
    float* dst[2] = {out, d->pRightBuf + base};
    got = d->decoder->Decode(dst, n);
    if (got < 0) got = 0;
    if (d->decoder->Channels() != 2) Zero(d->pRightBuf + base, got);
    Zero(d->pRightBuf + base + got, n - got);
  }
  Zero(out + got, n - got);
  if (pair) d->requestdecoded[0] = static_cast<std::uint16_t>(base + n);
  return got;
}

// The right voice of a pair: n samples from the pair's buffer.
template <typename D>
void CopyRight(D* d, float* out, std::int32_t n) {
  const std::int32_t from = d->requestdecoded[1];
  std::int32_t k = d->requestdecoded[0] - from;
  if (k > n) k = n;
  if (!d->pRightBuf || from + k > d->rightBufSize) k = 0;
  if (k < 0) k = 0;
  if (k > 0) std::memcpy(out, d->pRightBuf + from, sizeof(float) * static_cast<std::size_t>(k));
  Zero(out + k, n - k);
  d->requestdecoded[1] = static_cast<std::uint16_t>(from + n);
}

// After either voice's call: counters that meet start again at 0.
template <typename D>
void Settle(D* d) {
  if (d->requestdecoded[0] == d->requestdecoded[1]) d->requestdecoded[0] = d->requestdecoded[1] = 0;
}

// A fresh decoder fed `frames` samples of records from `data`, which holds
// `bytes`.
void Restart(Snd::CKZLayer3DecF* decoder, const void* data, std::int32_t bytes, std::int32_t frames) {
  if (!decoder) return;
  decoder->Reset();
  if (data) decoder->Feed(data, bytes, frames);
}

// ---------------------------------------------------------------------------
// One-shot.
std::int32_t Unpack(SFILTERNODE* n, std::int32_t frames, float*, float* pdst, std::int32_t) {
  KZLAYER3_DECODESTATE* d = As<UNPACKKZLAYER3STATE>(n)->pdecstate;
  // Without a decoder (the hooks gave no memory) the sample ends at once.
  if (!d || !d->decoder || d->curframe >= d->totalframes) return -1;
  std::int32_t k = static_cast<std::int32_t>(d->totalframes - d->curframe);
  if (k > frames) k = frames;
  // A left voice whose right voice has gone plays on alone.
  const bool pair = d->numchannels == 2 && d->refCount == 2;
  if (d->numchannels == 2 && n->requester == 1) {
    CopyRight(d, pdst, k);
    d->curframe += static_cast<std::uint32_t>(k);
  } else {
    DecodeLeft(d, pdst, k, pair);
    if (!pair) d->curframe += static_cast<std::uint32_t>(k);
  }
  Settle(d);
  Zero(pdst + k, frames - k);
  return 1;
}

void UnpackRestore(SFILTERNODE* n) { ReleaseState(As<UNPACKKZLAYER3STATE>(n)->pdecstate, gPendingOneShot); }

std::int32_t UnpackFrame(SFILTERNODE* n) {
  const KZLAYER3_DECODESTATE* d = As<UNPACKKZLAYER3STATE>(n)->pdecstate;
  return d ? static_cast<std::int32_t>(d->curframe) : 0;
}

// ---------------------------------------------------------------------------
// Looped: the part before the loop, then the loop body over and over, each
// pass from a fresh decoder.
std::int32_t UnpackLooped(SFILTERNODE* n, std::int32_t frames, float*, float* pdst, std::int32_t) {
  UNPACKKZLAYER3LSTATE* s = As<UNPACKKZLAYER3LSTATE>(n);
  KZLAYER3L_DECODESTATE* d = s->pdecstate;
  if (!d || !d->decoder) return -1;
  if (s->numchannels == 2 && n->requester == 1) {
    CopyRight(d, pdst, frames);
    Settle(d);
    return frames;
  }
  const bool pair = s->numchannels == 2 && d->refCount == 2;
  const std::int32_t loopframes = s->loopend - s->loopstart + 1;
  std::int32_t done = 0;
  bool fresh = false;
  while (done < frames) {
    // Decode into the block; DecodeLeft leaves the rest silent.
    const std::int32_t base = pair ? d->requestdecoded[0] : 0;
    const std::int32_t got = DecodeLeft(d, pdst + done, frames - done, pair);
    if (pair) d->requestdecoded[0] = static_cast<std::uint16_t>(base + got);
    done += got;
    s->curframe += got;
    if (done >= frames) break;
    // A loop no longer than the latency, or a pass that yields nothing, ends
    // this block in silence instead of spinning under the driver lock.
    if (loopframes <= kzlayer3::kLatency || (fresh && got == 0)) {
      if (pair) d->requestdecoded[0] = static_cast<std::uint16_t>(d->requestdecoded[0] + frames - done);
      done = frames;
      break;
    }
    s->curframe = s->loopstart;
    Restart(d->decoder, s->ploop, s->loopbytes, loopframes);
    fresh = true;
  }
  Settle(d);
  return done;
}

void UnpackLoopedRestore(SFILTERNODE* n) { ReleaseState(As<UNPACKKZLAYER3LSTATE>(n)->pdecstate, gPendingLooped); }

std::int32_t UnpackLoopedFrame(SFILTERNODE* n) { return As<UNPACKKZLAYER3LSTATE>(n)->curframe; }

// ---------------------------------------------------------------------------
// Packet: every voice takes its own channel's packets; the decoding voice
// feeds them to the decoder, the right voice of a pair copies.
std::int32_t UnpackPacket(SFILTERNODE* n, std::int32_t frames, float*, float* pdst, std::int32_t) {
  UNPACKKZLAYER3PSTATE* s = As<UNPACKKZLAYER3PSTATE>(n);
  KZLAYER3P_DECODESTATE* d = s->pdecstate;
  if (s->prevframesunpacked) {
    SNDPKTPLAYI_freeframes(s->packetinstancehandle, s->samplechan, static_cast<std::int32_t>(s->prevframesunpacked));
    s->prevframesunpacked = 0;
  }
  // Without a state (the heap was full) the packets play as silence.
  const bool right = d && s->numchannels == 2 && s->samplechan == 1;
  const bool pair = d && s->numchannels == 2 && d->refCount == 2;
  std::int32_t answer = 0;
  while (answer < frames) {
    std::int32_t k = static_cast<std::int32_t>(s->totalframes - s->curframe);
    if (k > frames - answer) k = frames - answer;
    if (k > 0) {
      if (right) {
        CopyRight(d, pdst + answer, k);
      } else if (!d || s->psample == kPacketNoSamples) {
        Zero(pdst + answer, k);
        if (pair) {
          Snd::Util::ReallocBuf(reinterpret_cast<void**>(&d->pRightBuf), &d->rightBufSize, d->requestdecoded[0] + k,
                                sizeof(float));
          if (d->rightBufSize >= d->requestdecoded[0] + k) Zero(d->pRightBuf + d->requestdecoded[0], k);
          d->requestdecoded[0] = static_cast<std::uint16_t>(d->requestdecoded[0] + k);
        }
      } else {
        DecodeLeft(d, pdst + answer, k, pair);
      }
      s->curframe += static_cast<std::uint32_t>(k);
      s->prevframesunpacked += static_cast<std::uint32_t>(k);
      answer += k;
      continue;
    }
    std::int32_t count = 0, continuation = 0, bytes = 0;
    void* packet = SNDPKTPLAYI_get(s->packetinstancehandle, s->samplechan, &count, &continuation, &bytes);
    if (!packet) {
      if (answer > 0) Zero(pdst + answer, frames - answer);
      break;
    }
    s->psample = static_cast<const std::uint8_t*>(packet);
    s->totalframes = static_cast<std::uint32_t>(count > 0 ? count : 0);
    s->curframe = 0;
    if (!d || right || packet == kPacketNoSamples || !d->decoder) continue;
    // A packet that does not continue the last one starts a fresh decoder;
    // so does one the decoder refuses (the last one ended early).
    if (!continuation) d->decoder->Reset();
    if (d->decoder->Feed(packet, bytes, count) != 0) Restart(d->decoder, packet, bytes, count);
  }
  if (d) Settle(d);
  return answer;
}

void UnpackPacketRestore(SFILTERNODE* n) { ReleaseState(As<UNPACKKZLAYER3PSTATE>(n)->pdecstate, gPendingPacket); }

}  // namespace

void SFILTER_unpackkzlayer3init(SFILTERNODE* n, UNPACKINITPARAMS* p) {
  UNPACKKZLAYER3STATE* s = As<UNPACKKZLAYER3STATE>(n);
  n->filterfn = Unpack;
  n->restorefn = UnpackRestore;
  p->unpackgetframe = UnpackFrame;
  s->pdecstate = TakeState(gPendingOneShot, n->requester, p->numchan);
  KZLAYER3_DECODESTATE* d = s->pdecstate;
  if (!d || d->refCount == 2) return;
  d->curframe = 0;
  d->totalframes = static_cast<std::uint32_t>(p->totalframes > 0 ? p->totalframes : 0);
  d->numchannels = static_cast<std::uint8_t>(p->numchan == 2 ? 2 : 1);
  Restart(d->decoder, p->psample, p->samplebytes, p->totalframes > 0 ? p->totalframes : 0);
}

void SFILTER_unpackkzlayer3linit(SFILTERNODE* n, UNPACKINITPARAMS* p) {
  UNPACKKZLAYER3LSTATE* s = As<UNPACKKZLAYER3LSTATE>(n);
  n->filterfn = UnpackLooped;
  n->restorefn = UnpackLoopedRestore;
  p->unpackgetframe = UnpackLoopedFrame;
  s->numchannels = p->numchan == 2 ? 2 : 1;
  s->loopstart = p->sustainstart > 0 ? p->sustainstart : 0;
  s->loopend = p->sustainend;
  s->ploop = static_cast<const std::uint8_t*>(p->ploopstart);
  s->loopbytes = p->loopbytes;
  s->curframe = 0;
  s->pdecstate = TakeState(gPendingLooped, n->requester, p->numchan);
  KZLAYER3L_DECODESTATE* d = s->pdecstate;
  if (d && d->refCount == 1) Restart(d->decoder, p->psample, p->samplebytes, s->loopstart);
}

void SFILTER_unpackkzlayer3pinit(SFILTERNODE* n, UNPACKINITPARAMS* p) {
  UNPACKKZLAYER3PSTATE* s = As<UNPACKKZLAYER3PSTATE>(n);
  n->filterfn = UnpackPacket;
  n->restorefn = UnpackPacketRestore;
  s->packetinstancehandle = SNDPKTPLAYI_voicetopackethandle(SNDDRV_getmastervoice(p->voice));
  s->samplechan = static_cast<std::uint8_t>(SNDDRV_getsamplechan(p->voice));
  s->numchannels = static_cast<std::uint8_t>(p->numchan == 2 ? 2 : 1);
  s->psample = nullptr;
  s->totalframes = s->curframe = s->prevframesunpacked = 0;
  s->pdecstate = TakeState(gPendingPacket, s->samplechan, p->numchan);
  if (s->pdecstate && s->pdecstate->decoder && s->pdecstate->refCount == 1) s->pdecstate->decoder->Reset();
}
