// The voice's resampler (16.16 linear interpolation with a 4-sample
// look-ahead) and time stretch (windows copied, spliced shorter or spliced
// longer at the splice shifts of the sample's side data).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/filter.h"
#include "sound/packet.h"
#include "sound/snd_internal.h"

namespace {

template <typename State>
State* As(SFILTERNODE* n) {
  return reinterpret_cast<State*>(n);
}

// Calls the upstream to write `frames` into `out` (scratch is its source);
// without an upstream the block is silence.
std::int32_t PullInto(SFILTERNODE* n, std::int32_t frames, float* scratch, float* out) {
  SFILTERNODE* up = n->pfnnext;
  if (!up) {
    std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(frames));
    return frames;
  }
  return up->filterfn(up, frames, scratch, out, n->requester);
}

constexpr std::uint32_t kUnity = 0x10000;
// The usable floats of a 1724-byte block buffer after its 2 leading floats and
// 64-byte alignment.
constexpr std::int32_t kPingPongFloats = 414;

// Built byte by byte, so p needs no alignment and host byte order doesn't matter.
std::uint32_t ReadBE32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// ---------------------------------------------------------------------------
// Time stretch.
enum Action { kCopy, kShorten, kLengthen };

// d is the splice shift in samples, from half a window to a whole one, or 0 when no side byte was
// read.
struct Decision {
  Action action;
  std::int32_t d;
};

// One decision from the side data at *sb; moves *sb and *err. No decision (a
// copy) with fewer than 2W input samples left or with the action bytes used up.
Decision determineaction(const TIMESTRETCHSTATE* s, std::int32_t left, const std::uint8_t** sb, float* err) {
  const std::int32_t w = s->windowsize;
  if (left < 2 * w || *sb >= s->psidebandend) return {kCopy, 0};
  // With w = 100, a side byte of 30 gives d = 80; a byte of 70 is capped at 100, which keeps
  // crossfade inside its two windows.
  const std::int32_t d = std::min(static_cast<std::int32_t>(**sb) + w / 2, w);
  const float ratio = s->stretchratio;
  const float fw = static_cast<float>(w);
  // The error is the output made less the output the ratio asks for. e0 is its value after a copy,
  // e1 after a splice, and the smaller magnitude wins.
  const float e0 = *err + fw - ratio * fw;
  if (ratio < 1.0f) {
    // Shortening turns two windows into 2w - d samples and uses two side bytes, one per window.
    // With w = 100, d = 100, ratio 0.5 and no error, e0 is 50 and e1 is 0, so it is chosen.
    const float e1 = *err + static_cast<float>(2 * w - d) - 2.0f * ratio * fw;
    if (std::fabs(e0) < std::fabs(e1)) {
      *sb += 1;
      *err = e0;
      return {kCopy, d};
    }
    *sb += 2;
    *err = e1;
    return {kShorten, d};
  }
  // Lengthening turns one window into w + d samples. With w = 100, d = 80, ratio 1.5 and no error,
  // e0 is -50 and e1 is 30, so it is chosen and 30 carries over.
  const float e1 = *err + static_cast<float>(w + d) - ratio * fw;
  *sb += 1;
  if (std::fabs(e0) < std::fabs(e1)) {
    *err = e0;
    return {kCopy, d};
  }
  *err = e1;
  return {kLengthen, d};
}

// c = a followed by b; d > 0 fades from c[k + d] to a, d <= 0 from a to c[k - d].
void crossfade(const float* a, const float* b, float* out, std::int32_t w, std::int32_t d) {
  const std::int32_t shift = d < 0 ? -d : d;
  const float step = 1.0f / static_cast<float>(w);
  float f = d > 0 ? 1.0f : 0.0f;
  for (std::int32_t k = 0; k < w; ++k) {
    const std::int32_t j = k + shift;
    const float c = j < w ? a[j] : b[j - w];
    out[k] = f * c + (1.0f - f) * a[k];
    f += d > 0 ? -step : step;
  }
}

// Drains s->output, which holds what a window made beyond the end of the last block.
std::int32_t transferframes(TIMESTRETCHSTATE* s, float* out, std::int32_t wanted) {
  const std::int32_t n = std::min(wanted, s->outputsamples);
  std::memcpy(out, s->output + s->outputstart, sizeof(float) * static_cast<std::size_t>(n));
  s->outputstart += n;
  s->outputsamples -= n;
  return n;
}

// Dry run of stretch on copies of the side-data pointer and the error, so the state stays
// unchanged. Its decisions and lengths must match those in stretch, or the input pulled won't fit
// what stretch reads.
std::int32_t stretchframesneeded(const TIMESTRETCHSTATE* s, std::int32_t frames) {
  if (s->outputsamples >= frames) return 0;
  const std::int32_t w = s->windowsize;
  const std::uint8_t* sb = s->psideband;
  float err = s->sampleerror;
  std::int32_t wanted = frames - s->outputsamples;
  std::int32_t left = s->framesleft;
  std::int32_t need = 0;
  Action last = kCopy;
  while (wanted > 0 && left >= w) {
    const Decision dec = determineaction(s, left, &sb, &err);
    last = dec.action;
    const std::int32_t used = dec.action == kShorten ? 2 * w : w;
    const std::int32_t made = dec.action == kShorten ? 2 * w - dec.d : dec.action == kLengthen ? w + dec.d : w;
    wanted = std::max(wanted - made, 0);
    left -= used;
    need += used;
  }
  // A lengthening also reads the window after its own. Only the last one adds it here, since
  // otherwise the next round counts it.
  if (last == kLengthen) need += w;
  if (wanted > 0) need += std::min(wanted, left);
  // A window held over from an earlier lengthening needn't be pulled again.
  return std::max(need - s->inputsamples, 0);
}

// `in` must hold the count stretchframesneeded gave for the same state and frames. The result is
// below frames only when the counted input runs out.
std::int32_t stretch(TIMESTRETCHSTATE* s, std::int32_t frames, const float* in, float* out) {
  std::int32_t written = transferframes(s, out, frames);
  if (written == frames) return written;
  const std::int32_t w = s->windowsize;
  Action last = kCopy;
  while (written < frames && s->framesleft >= w) {
    const Decision dec = determineaction(s, s->framesleft, &s->psideband, &s->sampleerror);
    last = dec.action;
    const float* a = s->input;
    // A held-over window precedes `in`, so it is used first and `in` stays put.
    if (s->inputsamples == 0) {
      a = in;
      in += w;
    }
    switch (dec.action) {
      case kCopy:
        std::memcpy(s->output, a, sizeof(float) * static_cast<std::size_t>(w));
        s->outputsamples = w;
        s->framesleft -= w;
        break;
      case kShorten:
        // The fade starts on a and ends d samples ahead, at sample w - 1 + d of the pair; the copy
        // below goes on from w + d without a jump.
        crossfade(a, in, s->output, w, -dec.d);
        std::memcpy(s->output + w, in + dec.d, sizeof(float) * static_cast<std::size_t>(w - dec.d));
        s->outputsamples = 2 * w - dec.d;
        s->framesleft -= 2 * w;
        in += w;
        break;
      case kLengthen:
        std::memcpy(s->output, a, sizeof(float) * static_cast<std::size_t>(dec.d));
        // The fade starts at sample d, where the copy ended, and closes on the end of a, so the
        // next window follows on. That window is still unplayed, so `in` doesn't advance.
        crossfade(a, in, s->output + dec.d, w, dec.d);
        s->outputsamples = w + dec.d;
        s->framesleft -= w;
        break;
    }
    s->inputsamples = 0;
    s->outputstart = 0;
    written += transferframes(s, out + written, frames - written);
  }
  // The next call brings a new `in`, so the window read ahead is saved; framesleft still counts
  // it.
  if (last == kLengthen) {
    std::memcpy(s->input, in, sizeof(float) * static_cast<std::size_t>(w));
    s->inputsamples = w;
    in += w;
  }
  if (written < frames) {
    const std::int32_t n = std::min(frames - written, s->framesleft);
    std::memcpy(out + written, in, sizeof(float) * static_cast<std::size_t>(n));
    s->framesleft -= n;
    written += n;
  }
  return written;
}

}  // namespace

// ---------------------------------------------------------------------------
// Resampler.
void rsflc(std::int32_t frames, const float* x, float* out, std::int32_t* whole, std::uint32_t* fraction,
           std::uint32_t increment) {
  std::int32_t w = *whole;
  std::uint32_t f = *fraction;
  for (std::int32_t i = 0; i < frames; ++i) {
    // The constant is about 1/65536. x must reach one sample past the last whole position read.
    out[i] = x[w] + (static_cast<float>(f) * 0.000015258f) * (x[w + 1] - x[w]);
    // From fraction 0x8000, a step of 0x18000 gives 0x20000: two samples on, fraction 0.
    f += increment;
    w += static_cast<std::int32_t>(f >> 16);
    f &= 0xFFFF;
  }
  *whole = w;
  *fraction = f;
}

// The increment isn't set here; it comes from SFILTER_rsfsetpitch.
void SFILTER_rsfinit(SFILTERNODE* n, std::int32_t, std::int32_t) {
  RSFSTATE* s = As<RSFSTATE>(n);
  n->filterfn = SFILTER_rsf;
  n->restorefn = nullptr;
  s->acc16_16 = 0;
  s->firstdone = 0;
  s->centersample = 0;
  std::memset(s->history, 0, sizeof s->history);
  s->rsf = rsflc;
}

void SFILTER_rsfsetpitch(SFILTERNODE* n, std::uint32_t increment) { As<RSFSTATE>(n)->incr16_16 = increment; }

std::int32_t SFILTER_rsf(SFILTERNODE* n, std::int32_t frames, float* psrc, float* pdst, std::int32_t) {
  RSFSTATE* s = As<RSFSTATE>(n);
  const bool first = s->firstdone == 0;
  // After a failed pull the start counts as done with a silent history, so the next block begins
  // with four zeros instead of pulling four extra samples.
  auto failed = [s](std::int32_t r) {
    s->firstdone = 1;
    std::memset(s->history, 0, sizeof s->history);
    return r;
  };
  // Unity pitch skips interpolation and fills pdst directly, which needs room for frames + 4. The
  // look-ahead is held back as in the other path, so the pitch can change between blocks.
  if (s->incr16_16 == kUnity) {
    std::int32_t r;
    if (first) {
      r = PullInto(n, frames + 4, psrc, pdst);
    } else {
      std::memcpy(pdst, s->history, sizeof s->history);
      r = PullInto(n, frames, psrc, pdst + 4);
    }
    if (r <= 0) return failed(r);
    s->firstdone = 1;
    std::memcpy(s->history, pdst + frames, sizeof s->history);
    return frames;
  }
  // Source samples the block advances by, in 64 bits so the product can't overflow. For 256 frames
  // at 0x18000 from fraction 0 it is 384: the first block pulls 388, the next 384.
  const std::uint64_t needed = (static_cast<std::uint64_t>(s->acc16_16) +
                                static_cast<std::uint64_t>(s->incr16_16) * static_cast<std::uint64_t>(frames)) >> 16;
  const auto n16 = static_cast<std::int32_t>(needed);
  if (first) {
    const std::int32_t r = PullInto(n, n16 + 4, pdst, psrc);
    if (r <= 0) return failed(r);
  } else {
    std::memcpy(psrc, s->history, sizeof s->history);
    // At a low pitch a block may advance by no whole sample; the history alone then feeds it.
    if (n16 > 0) {
      const std::int32_t r = PullInto(n, n16, pdst, psrc + 4);
      if (r <= 0) return failed(r);
    }
  }
  s->firstdone = 1;
  std::int32_t w = 0;
  std::uint32_t f = s->acc16_16 & 0xFFFF;
  s->rsf(frames, psrc, pdst, &w, &f, s->incr16_16);
  // w now equals n16, so this saves the last four samples of psrc for the next block.
  std::memcpy(s->history, psrc + w, sizeof s->history);
  s->acc16_16 = f;
  return frames;
}

// ---------------------------------------------------------------------------
// Time stretch.
bool SFILTER_timestretchcheck(const std::uint8_t* sd, std::int32_t size) {
  if (!sd || size < 6) return false;
  const std::int32_t w = 2 * sd[1];
  // Zero must be refused, as w is the divisor below.
  if (w < 2) return false;
  const std::uint32_t total = ReadBE32(sd + 2);
  if (total > 0x7FFFFFFFu) return false;
  // One side byte per whole window: with sd[1] = 64 and 1000 frames, w is 128 and 7 bytes must
  // follow the header.
  return static_cast<std::uint32_t>(size - 6) >= total / static_cast<std::uint32_t>(w);
}

// Reads the header without checks, so sd must have passed SFILTER_timestretchcheck. Pointers into
// it are kept, so it must outlive the filter's use.
std::int32_t SFILTER_timestretchinit(SFILTERNODE* n, const std::uint8_t* sd, std::int32_t size, std::int32_t voice) {
  TIMESTRETCHSTATE* s = As<TIMESTRETCHSTATE>(n);
  n->filterfn = SFILTER_timestretch;
  n->restorefn = SFILTER_timestretchrestore;
  // A handle of -1 switches off the outstanding-frames test in SFILTER_timestretch.
  s->packetinstancehandle = voice < 0 ? -1 : SNDPKTPLAYI_voicetopackethandle(SNDDRV_getmastervoice(voice));
  s->psideband = sd + 6;
  s->psidebandend = sd + size;
  s->stretchratio = 1.0f;
  s->sampleerror = 0.0f;
  s->windowsize = 2 * sd[1];
  s->framesleft = static_cast<std::int32_t>(ReadBE32(sd + 2));
  s->inputsamples = s->outputsamples = s->outputstart = 0;
  s->plocalsrc = nullptr;
  s->srcBufSize = 0;
  s->staticPingPongBufSize = kStaticPingPongBufSize;
  return 0;
}

// The scale is 1/4096: 4096 leaves the length alone, 6144 makes it 1.5 times as long.
void SFILTER_timestretchsetratio(SFILTERNODE* n, std::int32_t ratio) {
  As<TIMESTRETCHSTATE>(n)->stretchratio = static_cast<float>(ratio) * 0.000244140625f;
}

std::int32_t SFILTER_timestretch(SFILTERNODE* n, std::int32_t frames, float* psrc, float* pdst, std::int32_t) {
  TIMESTRETCHSTATE* s = As<TIMESTRETCHSTATE>(n);
  if (s->framesleft == 0) {
    // The counted input is used up: what was stretched goes out first, then
    // the input passes through unstretched.
    const std::int32_t k = transferframes(s, pdst, frames);
    if (k == frames) return frames;
    // Scratch begins at pdst + k so the k samples already written survive.
    const std::int32_t r = PullInto(n, frames - k, pdst + k, psrc);
    if (r <= 0) {
      if (k == 0) return r;
      std::memset(pdst + k, 0, sizeof(float) * static_cast<std::size_t>(frames - k));
      return frames;
    }
    std::memcpy(pdst + k, psrc, sizeof(float) * static_cast<std::size_t>(frames - k));
    return frames;
  }
  const std::int32_t t = stretchframesneeded(s, frames);
  // Tested before anything is pulled or decided, so a packet voice short of data keeps its state
  // for a later try.
  if (s->packetinstancehandle >= 0 && SNDPKTPLAY_framesoutstanding(s->packetinstancehandle) < t) return 0;
  float* in = psrc;
  if (t > 0) {
    if (t > kPingPongFloats) {
      // A larger input buffer, 2 spare floats in front, in whole 64-sample steps.
      const std::int32_t needed = (t + 2 + 63) / 64 * 64;
      // For t = 500, needed is 512. The buffer stays with the state until
      // SFILTER_timestretchrestore.
      if (!Snd::Util::ReallocBuf(reinterpret_cast<void**>(&s->plocalsrc), &s->srcBufSize, needed,
                                 static_cast<std::int32_t>(sizeof(float))))
        return 0;  // no memory: silence for this block
      in = s->plocalsrc + 2;
    }
    const std::int32_t r = PullInto(n, t, pdst, in);
    if (r <= 0) return r;
  }
  const std::int32_t written = stretch(s, frames, in, pdst);
  // The counted input ended inside this block; later blocks take the pass-through path above.
  if (written < frames) std::memset(pdst + written, 0, sizeof(float) * static_cast<std::size_t>(frames - written));
  return frames;
}

// Pointer and size are cleared together, so a second call won't pass the same block to
// SNDMEMI_free.
void SFILTER_timestretchrestore(SFILTERNODE* n) {
  TIMESTRETCHSTATE* s = As<TIMESTRETCHSTATE>(n);
  SNDMEMI_free(s->plocalsrc);
  s->plocalsrc = nullptr;
  s->srcBufSize = 0;
}
