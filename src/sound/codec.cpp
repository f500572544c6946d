// The PCM16 and KZXA sample codecs: the KZXA block decoder, the decoder
// sub-library's memory hooks, and the one-shot, looped and packet unpackers
// of both codecs.
#include <algorithm>
#include <cstring>
#include <new>

#include "sound/packet.h"
#include "sound/snd_internal.h"
#include "sound/unpack.h"

namespace Snd {

// The decoder class takes and returns its memory through these two hooks. While LUMETHNew is null
// no decoder can be created, and the KZXA unpackers then write silence instead of samples.
LUMETHNEWFN LUMETHNew = nullptr;
LUMETHDELETEFN LUMETHDelete = nullptr;
void (*gpMemCpy)(void* dst, const void* src, unsigned long count) = nullptr;

void LUMETHSetNew(LUMETHNEWFN fn) { LUMETHNew = fn; }
void LUMETHSetDelete(LUMETHDELETEFN fn) { LUMETHDelete = fn; }

namespace Lumeth::System {
std::int32_t SetMemCpy(void (*fn)(void* dst, const void* src, unsigned long count)) {
  gpMemCpy = fn;
  return RESULT_OK;
}
}  // namespace Lumeth::System

}  // namespace Snd

namespace {

// The cast to 16 bits restores the sign: bytes FF FE give -2.
std::int16_t BE16(const std::uint8_t* p) { return static_cast<std::int16_t>((p[0] << 8) | p[1]); }

// Decodes one block at p into out and returns the position after it, so calls can be chained. y1
// and y2 carry the last and second-last output sample from block to block. They are also refreshed
// after a raw block, because a coded block that follows predicts from them.
float* DecodeBlock(const std::uint8_t* p, float* out, float* y1, float* y2) {
  if (p[0] == kzxa::kRawMarker) {
    for (int i = 0; i < kzxa::kBlockSamples; ++i) out[i] = static_cast<float>(BE16(p + 5 + 2 * i));
  } else {
    const int f = p[0] >> 4;
    const int s = p[0] & 15;
    // A filter index past the table predicts nothing, so the samples are just the scaled codes.
    const float c1 = f < kzxa::kFilters ? kzxa::kFilterCoef[f][0] : 0.0f;
    const float c2 = f < kzxa::kFilters ? kzxa::kFilterCoef[f][1] : 0.0f;
    // A shift of 12 gives scale 1 and a shift of 0 gives 4096. Larger shifts would make the shift
    // count negative, so they get scale 0 and only the prediction remains.
    const float scale = s <= 12 ? static_cast<float>(1 << (12 - s)) : 0.0f;
    float a = *y1, b = *y2;
    for (int i = 0; i < kzxa::kBlockSamples; ++i) {
      const std::uint8_t byte = p[1 + i / 2];
      // The high nibble comes first and is a signed 4-bit value: byte F3 yields -1, then 3.
      const int nibble = (i & 1) ? (byte & 15) : (byte >> 4);
      const int code = nibble >= 8 ? nibble - 16 : nibble;
      const float y = static_cast<float>(code) * scale + c1 * a + c2 * b;
      out[i] = y;
      // The older sample must take a before a is overwritten, or both taps would hold the same
      // value.
      b = a;
      a = y;
    }
  }
  *y1 = out[kzxa::kBlockSamples - 1];
  *y2 = out[kzxa::kBlockSamples - 2];
  return out + kzxa::kBlockSamples;
}

// Bytes of the `frames` samples of KZXA data at p (coded and raw blocks),
// walking no further than the `available` bytes there.
std::int32_t DataBytes(const std::uint8_t* p, std::int32_t frames, std::int32_t available) {
  std::int32_t bytes = 0;
  // The marker byte is read only while bytes is below available. The last block may still
  // overshoot, hence the cap on return: with 15-byte coded blocks and 20 bytes available, the walk
  // reaches 30 and returns 20.
  for (std::int32_t done = 0; done < frames && bytes < available; done += kzxa::kBlockSamples)
    bytes += p[bytes] == kzxa::kRawMarker ? kzxa::kRawBlockBytes : kzxa::kCodedBlockBytes;
  return std::min(bytes, std::max(available, 0));
}

// The class's operator new is noexcept, so when it returns null the constructor is skipped and the
// result is null. Callers have to cope with a missing decoder.
Snd::CKZXABLKDecf* NewDecoder() { return new Snd::CKZXABLKDecf(); }

// Clearing the caller's pointer makes a second restore of the same node harmless.
void DeleteDecoder(Snd::CKZXABLKDecf*& d) {
  delete d;
  d = nullptr;
}

// The state is a view of the node's own memory, so the init, filter, restore and frame functions
// of one unpacker must all name the same State.
template <typename State>
State* As(SFILTERNODE* n) {
  return reinterpret_cast<State*>(n);
}

// A count of zero or less does nothing, which lets callers pass differences such as frames - k
// unchecked. A negative count would otherwise become a huge size.
void Zero(float* p, std::int32_t n) {
  if (n > 0) std::memset(p, 0, sizeof(float) * static_cast<std::size_t>(n));
}

void Decode16(const std::uint8_t* src, float* dst, std::int32_t frames) {
  if (src == kPacketNoSamples) Zero(dst, frames);
  else sndmix.decode16(src, dst, frames);
}

// ---------------------------------------------------------------------------
// PCM16.
std::int32_t unpackf(SFILTERNODE* n, std::int32_t frames, float*, float* pdst, std::int32_t) {
  // One-shot playback: returns 1 while there is sound and -1 once the position has reached the
  // end. The position moves by the full request even when data runs short. With 100 frames and
  // requests of 48, the third call decodes 4, zeroes 44 and leaves curframe at 144, so the fourth
  // returns -1.
  UNPACKFSTATE* s = As<UNPACKFSTATE>(n);
  if (static_cast<std::uint32_t>(s->curframe) >= s->totalframes) return -1;
  const auto left = static_cast<std::int32_t>(s->totalframes - static_cast<std::uint32_t>(s->curframe));
  const std::int32_t k = std::min(frames, left);
  Decode16(s->psample + 2 * static_cast<std::size_t>(s->curframe), pdst, k);
  Zero(pdst + k, frames - k);
  s->curframe += frames;
  return 1;
}

std::int32_t unpacklf(SFILTERNODE* n, std::int32_t frames, float*, float* pdst, std::int32_t) {
  UNPACKLFSTATE* s = As<UNPACKLFSTATE>(n);
  const auto end = static_cast<std::int32_t>(s->sustainend);
  std::int32_t done = 0;
  while (done < frames) {
    // sustainend is the last frame played, hence the + 1. With a loop from 10 to 19 and curframe
    // at 18, at most 2 frames are copied; curframe becomes 20 and goes back to 10.
    const std::int32_t k = std::min(frames - done, end - s->curframe + 1);
    if (k <= 0) {
      Zero(pdst + done, frames - done);  // an empty loop plays silence
      break;
    }
    Decode16(s->psample + 2 * static_cast<std::size_t>(s->curframe), pdst + done, k);
    done += k;
    s->curframe += k;
    if (s->curframe > end) s->curframe = s->sustainstart;
  }
  return 1;
}

std::int32_t unpackpf(SFILTERNODE* n, std::int32_t frames, float*, float* pdst, std::int32_t) {
  UNPACKPFSTATE* s = As<UNPACKPFSTATE>(n);
  // The frames handed out by the previous call are given back here, at the start of the next one.
  // Clearing the count ensures they are returned once.
  if (s->prevframesunpacked) {
    SNDPKTPLAYI_freeframes(s->packetinstancehandle, s->samplechan, s->prevframesunpacked);
    s->prevframesunpacked = 0;
  }
  std::int32_t taken = 0;
  while (taken < frames) {
    // The init sets totalframes to -1 and curframe to 0, so the first call fetches a packet at
    // once. The continue below repeats this test, so a packet of zero frames leads straight to the
    // next fetch.
    if (s->curframe >= s->totalframes) {
      std::int32_t count = 0, continuation = 0;
      std::int32_t bytes = 0;
      void* p = SNDPKTPLAYI_get(s->packetinstancehandle, s->samplechan, &count, &continuation, &bytes);
      if (!p) break;
      s->psample = static_cast<const std::uint8_t*>(p);
      s->curframe = 0;
      s->totalframes = count;
      s->samplebytes = bytes;
      continue;
    }
    const std::int32_t k = std::min(frames - taken, s->totalframes - s->curframe);
    // Frames past the packet's data play as silence.
    const std::int32_t held = s->psample == kPacketNoSamples ? 0 : std::clamp(s->samplebytes / 2 - s->curframe, 0, k);
    // samplebytes / 2 is the number of samples really present. For a packet of 120 frames with 200
    // bytes, at curframe 90 and k 30, held is 10 and the other 20 frames are zeroed.
    if (held > 0) Decode16(s->psample + 2 * static_cast<std::size_t>(s->curframe), pdst + taken, held);
    Zero(pdst + taken + held, k - held);
    taken += k;
    s->curframe += k;
  }
  // With no packet at all, pdst is left untouched and 0 is returned. A partly filled request is
  // padded with zeros, but only the frames taken are reported and later freed.
  if (taken == 0) return 0;
  Zero(pdst + taken, frames - taken);
  s->prevframesunpacked = taken;
  return taken;
}

std::int32_t getframef(SFILTERNODE* n) { return As<UNPACKFSTATE>(n)->curframe; }
std::int32_t getframelf(SFILTERNODE* n) { return As<UNPACKLFSTATE>(n)->curframe; }

// ---------------------------------------------------------------------------
// KZXA.
std::int32_t DecodeInto(Snd::CKZXABLKDecf* d, float* out, std::int32_t n) {
  // A missing decoder counts as zero frames decoded. Decode advances the pointer it is given, so
  // it gets a local copy.
  if (!d) return 0;
  float* p = out;
  return d->Decode(&p, n);
}

// Feeds `frames` samples of the data at `data`, of which `available` bytes
// may be read; blocks past them decode as silence.
void Feed(Snd::CKZXABLKDecf* d, const std::uint8_t* data, std::int32_t frames, std::int32_t available) {
  // The size is cut to the bytes present while the frame count stays whole; decodexac fills the
  // difference with zeros.
  if (d && data && data != kPacketNoSamples) d->Feed(data, DataBytes(data, frames, available), frames);
}

std::int32_t unpackxaf(SFILTERNODE* n, std::int32_t frames, float*, float* pdst, std::int32_t) {
  UNPACKXAFSTATE* s = As<UNPACKXAFSTATE>(n);
  if (s->curframe >= s->totalframes) return -1;
  // The decoder was fed the whole sound by the init and hands out no more than the frames left, so
  // the last request comes back short and is padded.
  const std::int32_t k = DecodeInto(s->pDecoder, pdst, frames);
  Zero(pdst + k, frames - k);
  s->curframe += frames;
  return frames;
}

void xarestore(SFILTERNODE* n) { DeleteDecoder(As<UNPACKXAFSTATE>(n)->pDecoder); }
void xalrestore(SFILTERNODE* n) { DeleteDecoder(As<UNPACKXALFSTATE>(n)->pDecoder); }
void xaprestore(SFILTERNODE* n) { DeleteDecoder(As<UNPACKXAPFSTATE>(n)->pDecoder); }

std::int32_t getframexaf(SFILTERNODE* n) { return As<UNPACKXAFSTATE>(n)->curframe; }
std::int32_t getframexalf(SFILTERNODE* n) { return As<UNPACKXALFSTATE>(n)->curframe; }

// Revision 2 or lower: one data stream holding the loop; the loop restarts at
// the block holding sustainstart (the byte offset assumes 15-byte blocks
// before it) with the history kept when that block was first reached.
void RestartOldLoop(UNPACKXALFSTATE* s) {
  // Round down to the first sample of the block, since decoding can only begin at a block
  // boundary.
  const std::int32_t b = s->sustainstart - s->sustainstart % kzxa::kBlockSamples;
  s->curframe = b;
  const std::int64_t into = std::int64_t{b / kzxa::kBlockSamples} * kzxa::kCodedBlockBytes;
  // The offset is capped at the data's size so that the pointer stays within it. In that case the
  // byte count passed below is 0 and the fed frames decode as silence.
  const std::uint8_t* at = s->psample + std::min<std::int64_t>(into, std::max(s->samplebytes, 0));
  Feed(s->pDecoder, at, s->sustainend - b + 1, static_cast<std::int32_t>(std::max<std::int64_t>(s->samplebytes - into, 0)));
  // On the first arrival the decoder has just finished the blocks before this one, so its state is
  // the history to keep. The samples between the block start and sustainstart have not been heard
  // yet, so they are not skipped this time.
  if (!s->startblockmet) {
    const Snd::XAFSTATE h = s->pDecoder->GetState();
    s->sustainstarts1 = h.sample1;
    s->sustainstarts2 = h.sample2;
    s->startblockmet = 1;
    return;
  }
  const Snd::XAFSTATE h{s->sustainstarts1, s->sustainstarts2};
  s->pDecoder->SetState(&h);
  // On later passes the samples ahead of sustainstart are decoded only to bring the history up to
  // date, then thrown away. A sustainstart 5 samples into its block discards 5. The count is below
  // one block, so scratch is large enough.
  float scratch[kzxa::kBlockSamples];
  const std::int32_t skip = s->sustainstart % kzxa::kBlockSamples;
  const std::int32_t k = DecodeInto(s->pDecoder, scratch, skip);
  s->curframe += k;
}

// Decodes until the decoder runs dry, then feeds it the loop and goes on, as often as the request
// needs. Newer revisions feed separate loop data and let the predictor history run on; older ones
// go through RestartOldLoop.
std::int32_t unpackxalf(SFILTERNODE* n, std::int32_t frames, float*, float* pdst, std::int32_t) {
  UNPACKXALFSTATE* s = As<UNPACKXALFSTATE>(n);
  if (!s->pDecoder) {
    Zero(pdst, frames);
    return frames;
  }
  const bool old = s->platformver <= 2;
  if (old && !s->feddatabeforess) {
    // Only whole blocks before sustainstart are fed, so the decoder runs dry exactly where
    // RestartOldLoop takes its history.
    Feed(s->pDecoder, s->psample, s->sustainstart / kzxa::kBlockSamples * kzxa::kBlockSamples, s->samplebytes);
    s->feddatabeforess = 1;
  }
  std::int32_t done = 0;
  int emptyPasses = 0;
  while (done < frames) {
    const std::int32_t k = DecodeInto(s->pDecoder, pdst + done, frames - done);
    done += k;
    s->curframe += k;
    if (done == frames) break;
    // One empty pass is normal, when the decoder ran dry at the end of the previous request. A
    // second in a row means that the refill produced nothing, and looping on would never end.
    emptyPasses = k == 0 ? emptyPasses + 1 : 0;
    if (emptyPasses > 1) {
      Zero(pdst + done, frames - done);  // the loop yields nothing
      break;
    }
    if (old) {
      RestartOldLoop(s);
    } else {
      s->curframe = s->loopstart;
      Feed(s->pDecoder, s->ploop, s->loopend - s->loopstart + 1, s->loopbytes);
    }
  }
  return done;
}

// Follows unpackpf's packet handling, with a decoder between the packet and the output. A fresh
// packet is fed only after all frames of the last one are accounted for.
std::int32_t unpackxapf(SFILTERNODE* n, std::int32_t frames, float*, float* pdst, std::int32_t) {
  UNPACKXAPFSTATE* s = As<UNPACKXAPFSTATE>(n);
  if (s->prevframesunpacked) {
    SNDPKTPLAYI_freeframes(s->packetinstancehandle, s->samplechan, s->prevframesunpacked);
    s->prevframesunpacked = 0;
  }
  std::int32_t taken = 0;
  while (taken < frames) {
    if (s->curframe >= s->totalframes) {
      std::int32_t count = 0, continuation = 0;
      std::int32_t bytes = 0;
      void* p = SNDPKTPLAYI_get(s->packetinstancehandle, s->samplechan, &count, &continuation, &bytes);
      if (!p) break;
      s->psample = static_cast<const std::uint8_t*>(p);
      s->curframe = 0;
      s->totalframes = count;
      if (p != kPacketNoSamples && s->pDecoder) {
        const std::uint8_t* data = s->psample;
        // These packets begin with two big-endian samples, the last and second-last before the
        // packet. They seed the predictor and are taken off the byte count before the blocks are
        // fed.
        if (s->platformver <= 2) {
          // A packet too short for its history plays as silence.
          const bool history = bytes >= kzxa::kPacketHistoryBytes;
          const Snd::XAFSTATE h{history ? static_cast<float>(BE16(data)) : 0.0f,
                                history ? static_cast<float>(BE16(data + 2)) : 0.0f};
          s->pDecoder->SetState(&h);
          data += history ? kzxa::kPacketHistoryBytes : 0;
          bytes = history ? bytes - kzxa::kPacketHistoryBytes : 0;
        }
        Feed(s->pDecoder, data, count, bytes);
      }
      continue;
    }
    const std::int32_t want = std::min(frames - taken, s->totalframes - s->curframe);
    std::int32_t k = s->psample == kPacketNoSamples ? 0 : DecodeInto(s->pDecoder, pdst + taken, want);
    if (k < want) {
      Zero(pdst + taken + k, want - k);  // data that ends early plays as silence
      k = want;
    }
    taken += k;
    // k has been raised to want, so curframe keeps pace with the packet's stated frame count even
    // when its data was short, and the next packet is fetched on time.
    s->curframe += k;
  }
  if (taken == 0) return 0;
  Zero(pdst + taken, frames - taken);
  s->prevframesunpacked = taken;
  return taken;
}

}  // namespace

// ---------------------------------------------------------------------------
// The KZXA decoder.
void* Snd::CKZXABLKDecf::operator new(std::size_t size) noexcept {
  return Snd::LUMETHNew ? Snd::LUMETHNew(static_cast<std::int32_t>(size)) : nullptr;
}

void Snd::CKZXABLKDecf::operator delete(void* p) noexcept {
  if (p && Snd::LUMETHDelete) Snd::LUMETHDelete(p);
}

void Snd::decodexac(MXAPACKETF* xap, std::int32_t blocks, const std::uint8_t* end) {
  // The history lives in locals during the run and is written back at the end, so that the next
  // call continues the prediction.
  float y1 = xap->sample1, y2 = xap->sample2;
  for (std::int32_t b = 0; b < blocks; ++b) {
    const std::uint8_t* p = xap->psrc;
    // p is compared with end before its marker byte is read. A block only partly present is
    // treated as absent.
    const std::int32_t bytes = p < end && p[0] == kzxa::kRawMarker ? kzxa::kRawBlockBytes : kzxa::kCodedBlockBytes;
    if (p >= end || end - p < bytes) {
      // The fed data ends: the rest is silence.
      Zero(xap->pdst, (blocks - b) * kzxa::kBlockSamples);
      xap->pdst += (blocks - b) * kzxa::kBlockSamples;
      // Leaving psrc at the end makes further calls silent too, until new data is fed. The history
      // is zeroed to match that silence.
      xap->psrc = end;
      y1 = y2 = 0.0f;
      break;
    }
    xap->pdst = DecodeBlock(p, xap->pdst, &y1, &y2);
    xap->psrc = p + bytes;
  }
  xap->sample1 = y1;
  xap->sample2 = y2;
}

std::int32_t Snd::CKZXABLKDecf::Feed(const void* data, std::int32_t size, std::int32_t frames) {
  // New data is refused with -1 until the frames of the previous feed have been decoded. The
  // predictor history is not touched, so successive feeds join smoothly.
  if (!data || xav.numsamples > 0) return -1;
  xap.psrc = static_cast<const std::uint8_t*>(data);
  pend_ = xap.psrc + std::max(size, 0);
  xav.sampledatasize = size;
  xav.numsamples = std::max(frames, 0);
  xav.residual = 0;
  return 0;
}

// Output comes in three steps: samples left from the last split block, whole blocks decoded
// straight into the caller's buffer, then one block decoded aside for the remainder. The caller's
// pointer is moved past what was written, and the count may be less than n.
std::int32_t Snd::CKZXABLKDecf::Decode(float** pdst, std::int32_t n) {
  n = std::min(n, xav.numsamples);
  if (n <= 0) return 0;
  float* out = *pdst;
  std::int32_t written = 0;
  if (xav.residual > 0) {
    const std::int32_t k = std::min(xav.residual, n);
    std::memcpy(out, xav.presidue, sizeof(float) * static_cast<std::size_t>(k));
    xav.presidue += k;
    xav.residual -= k;
    written += k;
  }
  const std::int32_t whole = (n - written) / kzxa::kBlockSamples;
  if (whole > 0) {
    xap.pdst = out + written;
    decodexac(&xap, whole, pend_);
    written += whole * kzxa::kBlockSamples;
  }
  const std::int32_t r = n - written;
  if (r > 0) {
    // The two slots before the samples hold the history, oldest first, which is why the sample
    // positions below are offset by 2.
    xav.xablock[0] = xap.sample2;
    xav.xablock[1] = xap.sample1;
    xap.pdst = xav.xablock + 2;
    decodexac(&xap, 1, pend_);
    std::memcpy(out + written, xav.xablock + 2, sizeof(float) * static_cast<std::size_t>(r));
    xav.presidue = xav.xablock + 2 + r;
    xav.residual = kzxa::kBlockSamples - r;
    written += r;
  }
  xav.numsamples -= written;
  // Once all fed frames are out, what remains of the last block lies past the sound's end and must
  // not be played.
  if (xav.numsamples == 0) xav.residual = 0;
  *pdst = out + written;
  return written;
}

// ---------------------------------------------------------------------------
// Unpacker inits.
void SFILTER_unpackfinit(SFILTERNODE* n, UNPACKINITPARAMS* p) {
  UNPACKFSTATE* s = As<UNPACKFSTATE>(n);
  n->filterfn = unpackf;
  s->psample = static_cast<const std::uint8_t*>(p->psample);
  s->curframe = 0;
  // A negative length becomes 0, so the first unpackf call ends the sound.
  s->totalframes = static_cast<std::uint32_t>(std::max(p->totalframes, 0));
  s->bits16 = p->bits16;
  p->unpackgetframe = getframef;
}

void SFILTER_unpacklfinit(SFILTERNODE* n, UNPACKINITPARAMS* p) {
  UNPACKLFSTATE* s = As<UNPACKLFSTATE>(n);
  n->filterfn = unpacklf;
  s->psample = static_cast<const std::uint8_t*>(p->psample);
  s->curframe = 0;
  s->sustainstart = std::max(p->sustainstart, 0);
  // A negative end survives the cast there and back in unpacklf, which then sees an empty range
  // and writes silence.
  s->sustainend = static_cast<std::uint32_t>(p->sustainend);
  s->bits16 = p->bits16;
  p->unpackgetframe = getframelf;
}

void SFILTER_unpackpfinit(SFILTERNODE* n, UNPACKINITPARAMS* p) {
  UNPACKPFSTATE* s = As<UNPACKPFSTATE>(n);
  n->filterfn = unpackpf;
  s->psample = nullptr;
  s->totalframes = -1;
  s->curframe = 0;
  // The voice in the parameters is a mixer voice; packets are looked up by the library's master
  // voice, and samplechan picks this channel within them.
  s->packetinstancehandle = SNDPKTPLAYI_voicetopackethandle(SNDDRV_getmastervoice(p->voice));
  s->samplechan = static_cast<std::int8_t>(SNDDRV_getsamplechan(p->voice));
  s->prevframesunpacked = 0;
  s->bits16 = static_cast<std::int8_t>(p->bits16);
}

void SFILTER_unpackxafinit(SFILTERNODE* n, UNPACKINITPARAMS* p) {
  UNPACKXAFSTATE* s = As<UNPACKXAFSTATE>(n);
  n->filterfn = unpackxaf;
  n->restorefn = xarestore;
  s->pDecoder = NewDecoder();
  s->psample = static_cast<const std::uint8_t*>(p->psample);
  s->totalframes = p->totalframes;
  s->curframe = 0;
  s->samplebytes = p->samplebytes;
  // All the data is fed up front, so unpackxaf only has to decode.
  Feed(s->pDecoder, s->psample, s->totalframes, s->samplebytes);
  p->unpackgetframe = getframexaf;
}

void SFILTER_unpackxalfinit(SFILTERNODE* n, UNPACKINITPARAMS* p) {
  UNPACKXALFSTATE* s = As<UNPACKXALFSTATE>(n);
  n->filterfn = unpackxalf;
  n->restorefn = xalrestore;
  s->pDecoder = NewDecoder();
  s->psample = static_cast<const std::uint8_t*>(p->psample);
  s->ploop = static_cast<const std::uint8_t*>(p->ploopstart);
  s->totalframes = p->totalframes;
  s->platformver = p->platformver;
  s->sustainstart = std::max(p->sustainstart, 0);
  s->sustainend = p->sustainend;
  s->loopstart = s->sustainstart;
  s->loopend = s->sustainend;
  s->samplebytes = p->samplebytes;
  s->loopbytes = p->loopbytes;
  s->curframe = 0;
  // Newer revisions get the frames before the loop here. Older ones are fed on the first
  // unpackxalf call, cut to whole blocks.
  if (s->platformver > 2) {
    Feed(s->pDecoder, s->psample, s->sustainstart, s->samplebytes);
    s->feddatabeforess = 1;
  }
  p->unpackgetframe = getframexalf;
}

void SFILTER_unpackxapfinit(SFILTERNODE* n, UNPACKINITPARAMS* p) {
  UNPACKXAPFSTATE* s = As<UNPACKXAPFSTATE>(n);
  n->filterfn = unpackxapf;
  n->restorefn = xaprestore;
  s->pDecoder = NewDecoder();
  s->psample = nullptr;
  // As with PCM packets, this forces a fetch on the first call. No frame counter is offered
  // through unpackgetframe.
  s->totalframes = -1;
  s->curframe = 0;
  s->platformver = p->platformver;
  s->packetinstancehandle = SNDPKTPLAYI_voicetopackethandle(SNDDRV_getmastervoice(p->voice));
  s->samplechan = static_cast<std::int8_t>(SNDDRV_getsamplechan(p->voice));
  s->prevframesunpacked = 0;
}
