// The filter units of the software mixer: chain and graph links, amplifier,
// RC and FIR filters, resonator, echo, mixer unit, splitter, source and the
// output stage.
#include "sound/filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/snd_internal.h"

namespace {

constexpr float kPi = 3.14159265f;

// Works only because the unit states begin with their SFILTERNODE, so the node's address is also
// the state's address. A state with another first member would break it.
template <typename State>
State* As(SFILTERNODE* n) {
  return reinterpret_cast<State*>(n);
}

// Leaves priority, requester and the unit's own state untouched. It nulls restorefn, so a create
// function that owns a buffer must set its restore hook after this call.
void Clear(SFILTERNODE* n, SFILTERFN fn) {
  n->filterfn = fn;
  n->restorefn = nullptr;
  n->pfnnext = n->pfnnext2 = n->pfnprev1 = n->pfnprev2 = nullptr;
  n->clean = 0;
}

// Grows a unit's float buffer to `frames`; false (buffer kept) when the heap
// is short.
bool Grow(float** buffer, std::int32_t* size, std::int32_t frames) {
  if (*size >= frames && *buffer) return true;
  // The new block is allocated before the old one is freed, which is what lets a failure keep the
  // old buffer. Old samples are not carried over; the fresh buffer is all zeros.
  auto* fresh = static_cast<float*>(SNDMEMI_allocz(frames * static_cast<std::int32_t>(sizeof(float))));
  if (!fresh) return false;
  std::memset(fresh, 0, sizeof(float) * static_cast<std::size_t>(frames));
  SNDMEMI_free(*buffer);
  *buffer = fresh;
  *size = frames;
  return true;
}

// The pattern for units with one input: SFILTER_pull runs first, its result of zero or less is
// handed straight back, and only then is psrc read as input and pdst written.
std::int32_t amplf(SFILTERNODE* n, std::int32_t frames, float* psrc, float* pdst, std::int32_t) {
  const std::int32_t r = SFILTER_pull(n, frames, psrc, pdst);
  if (r <= 0) return r;
  const float g = As<AMPLFSTATE>(n)->gain;
  for (std::int32_t i = 0; i < frames; ++i) pdst[i] = g * psrc[i];
  return frames;
}

std::int32_t lpfRC(SFILTERNODE* n, std::int32_t frames, float* psrc, float* pdst, std::int32_t) {
  const std::int32_t r = SFILTER_pull(n, frames, psrc, pdst);
  if (r <= 0) return r;
  LPFRC& f = As<LPFRCSTATE>(n)->lpf;
  float acc = f.accumulator;
  for (std::int32_t i = 0; i < frames; ++i) {
    // One-pole smoothing. With leakage and inverse both 0.5, a steady input of 1 gives 0.5, 0.75,
    // 0.875 and so on towards 1.
    acc = f.leakage * acc + f.inverse * psrc[i];
    pdst[i] = acc;
  }
  // Carrying the accumulator into the next block keeps the output continuous; restarting from zero
  // would click at block edges.
  f.accumulator = acc;
  return frames;
}

std::int32_t lpfFIR8(SFILTERNODE* n, std::int32_t frames, float* psrc, float* pdst, std::int32_t) {
  const std::int32_t r = SFILTER_pull(n, frames, psrc, pdst);
  if (r <= 0) return r;
  SNDI_fir8(&As<LPFSTATE>(n)->fir, psrc, pdst, frames);
  return frames;
}

// The high-pass and band-pass run on what their upstream produced.
std::int32_t hpfFIR8(SFILTERNODE* n, std::int32_t frames, float* psrc, float* pdst, std::int32_t) {
  const std::int32_t r = SFILTER_pull(n, frames, psrc, pdst);
  if (r <= 0) return r;
  SNDI_fir8(&As<HPFSTATE>(n)->fir, psrc, pdst, r);
  return r;
}

std::int32_t bpfFIR8(SFILTERNODE* n, std::int32_t frames, float* psrc, float* pdst, std::int32_t) {
  const std::int32_t r = SFILTER_pull(n, frames, psrc, pdst);
  if (r <= 0) return r;
  SNDI_fir8(&As<BPFSTATE>(n)->fir, psrc, pdst, r);
  return r;
}

std::int32_t reson(SFILTERNODE* n, std::int32_t frames, float* psrc, float* pdst, std::int32_t) {
  const std::int32_t r = SFILTER_pull(n, frames, psrc, pdst);
  if (r <= 0) return r;
  RESONSTATE* s = As<RESONSTATE>(n);
  // The bandwidth limit keeps r = 1 - pi * bw / samplerate above -1. The frequency must lie
  // strictly between zero and half the sample rate. Outside these limits the input is copied
  // through and the stored outputs stay as they were.
  const bool active = s->bw < 2.0f * static_cast<float>(s->samplerate) / kPi && s->resonfreq > 0.0f &&
                      s->resonfreq < static_cast<float>(s->samplerate / 2);
  if (!active) {
    std::memmove(pdst, psrc, sizeof(float) * static_cast<std::size_t>(r));
    return r;
  }
  const float b1 = 2.0f * s->r * s->costheta;
  const float b2 = s->r * s->r;
  float y1 = s->ynminus1, y2 = s->ynminus2;
  for (std::int32_t i = 0; i < r; ++i) {
    // Two-pole recurrence on the last two outputs, which are written back after the loop so that
    // the ringing continues across blocks.
    const float y = s->a0 * (psrc[i] + 1e-20f) + b1 * y1 - b2 * y2;
    y2 = y1;
    y1 = y;
    pdst[i] = y;
  }
  s->ynminus1 = y1;
  s->ynminus2 = y2;
  s->xn = psrc[r - 1];
  return r;
}

std::int32_t echo(SFILTERNODE* n, std::int32_t frames, float* psrc, float* pdst, std::int32_t) {
  const std::int32_t r = SFILTER_pull(n, frames, psrc, pdst);
  if (r <= 0) return r;
  ECHOSTATE* s = As<ECHOSTATE>(n);
  if (!s->pdelaybuf || s->bufsamples <= 0) {
    std::memmove(pdst, psrc, sizeof(float) * static_cast<std::size_t>(frames));
    return frames;
  }
  float* line = s->pdelaybuf;
  std::int32_t index = s->sampleindex;
  std::int32_t done = 0;
  // Runs stop at the wrap point; the line is a multiple of 16 samples long.
  while (done < frames) {
    // With bufsamples 48, index 40 and 20 frames, the first run is 8 samples, the index wraps to
    // 0, and the second run is 12, leaving the index at 12.
    const std::int32_t run = std::min(frames - done, s->bufsamples - index);
    for (std::int32_t i = 0; i < run; ++i) {
      const float d = line[index + i];
      // The delayed sample is fed back into the line, and the negated level then feeds the new
      // value forward, which makes an all-pass. With fblevels 0.5, a single 1 gives -0.5 at once,
      // 0.75 one line length later, then 0.375. The 1e-20 is inaudible and keeps a decaying line
      // away from slow denormal floats.
      const float v = psrc[done + i] + d * s->fblevels + 1e-20f;
      pdst[done + i] = d + s->fbneglevels * v;
      line[index + i] = v;
    }
    done += run;
    index += run;
    if (index >= s->bufsamples) index = 0;
  }
  s->sampleindex = index;
  return frames;
}

// Both inputs must be connected, otherwise nothing is produced. The first input renders into pdst
// and the second into ptempbuf, since rendering both into pdst would overwrite the first. The two
// share psrc as working space.
std::int32_t mixer(SFILTERNODE* n, std::int32_t frames, float* psrc, float* pdst, std::int32_t) {
  MIXERSTATE* s = As<MIXERSTATE>(n);
  if (!n->pfnnext || !n->pfnnext2) return 0;
  if (frames > s->tempbufframes && !Grow(&s->ptempbuf, &s->tempbufframes, frames)) return 0;
  std::int32_t r = n->pfnnext->filterfn(n->pfnnext, frames, psrc, pdst, 1);
  if (r <= 0) return r;
  r = n->pfnnext2->filterfn(n->pfnnext2, frames, psrc, s->ptempbuf, 2);
  if (r <= 0) return r;
  for (std::int32_t i = 0; i < frames; ++i) pdst[i] += s->ptempbuf[i];
  return frames;
}

// Feeds two consumers from one upstream pull. The first call of a block pulls and caches, the
// second replays the cache and sets mustempty, and the third starts the next block. Both outputs
// must therefore be pulled once per block, the second asking for no more frames than the first,
// because Grow discards cached samples.
std::int32_t splitter(SFILTERNODE* n, std::int32_t frames, float* psrc, float* pdst, std::int32_t) {
  SPLITSTATE* s = As<SPLITSTATE>(n);
  if (s->mustempty) {
    s->mustempty = 0;
    s->isempty = 1;
  }
  if (s->sizebuf < frames && !Grow(&s->pdatabuf, &s->sizebuf, frames)) return 0;
  if (s->isempty) {
    const std::int32_t r = SFILTER_pull(n, frames, psrc, pdst);
    // A failed pull leaves isempty set, so the next call pulls again instead of replaying stale
    // data.
    if (r <= 0) return r;
    std::memmove(pdst, psrc, sizeof(float) * static_cast<std::size_t>(frames));
    std::memcpy(s->pdatabuf, psrc, sizeof(float) * static_cast<std::size_t>(frames));
    s->isempty = 0;
  } else {
    std::memcpy(pdst, s->pdatabuf, sizeof(float) * static_cast<std::size_t>(frames));
    s->mustempty = 1;
  }
  return frames;
}

// End of a pull chain: it asks nobody for input. pdata must still have at least this many samples
// left, and it moves on so that the next call continues from there.
std::int32_t src(SFILTERNODE* n, std::int32_t frames, float*, float* pdst, std::int32_t) {
  SRCSTATE* s = As<SRCSTATE>(n);
  std::memcpy(pdst, s->pdata, sizeof(float) * static_cast<std::size_t>(frames));
  s->pdata += frames;
  return frames;
}

// Does not pull; psrc must already hold the finished samples. Output is 32-bit integers written
// into pdst's storage, limited to plus or minus 32767 and cut towards zero, so 40000.0 becomes
// 32767 and -0.9 becomes 0.
std::int32_t ft24_32(SFILTERNODE*, std::int32_t frames, float* psrc, float* pdst, std::int32_t) {
  auto* out = reinterpret_cast<std::int32_t*>(pdst);
  for (std::int32_t i = 0; i < frames; ++i) {
    const float x = psrc[i];
    // A unit that went unstable (NaN) gives silence rather than an undefined cast.
    out[i] = x >= 32767.0f ? 32767 : x <= -32767.0f ? -32767 : x == x ? static_cast<std::int32_t>(x) : 0;
  }
  return frames;
}

void echorestore(SFILTERNODE* n) {
  ECHOSTATE* s = As<ECHOSTATE>(n);
  // The pointer from the allocator must be the one freed; pdelaybuf may lie up to 15 bytes past
  // it. The zero bufsamples then makes echo copy its input through.
  SNDMEMI_free(s->punaligneddelaybuf);
  s->punaligneddelaybuf = nullptr;
  s->pdelaybuf = nullptr;
  s->bufsamples = 0;
}

void mixerrestore(SFILTERNODE* n) {
  MIXERSTATE* s = As<MIXERSTATE>(n);
  SNDMEMI_free(s->ptempbuf);
  s->ptempbuf = nullptr;
  // A zero size makes the next mixer call allocate again.
  s->tempbufframes = 0;
}

void splitrestore(SFILTERNODE* n) {
  SPLITSTATE* s = As<SPLITSTATE>(n);
  SNDMEMI_free(s->pdatabuf);
  s->pdatabuf = nullptr;
  s->sizebuf = 0;
}

}  // namespace

// Keeps the list in ascending priority. The strict comparison puts a new unit ahead of those with
// equal priority: adding a 20 to 10, 20 places it between them.
void SFILTER_add(SFILTERNODE** head, SFILTERNODE* unit) {
  SFILTERNODE* prev = nullptr;
  SFILTERNODE* at = *head;
  while (at && at->priority < unit->priority) {
    prev = at;
    at = at->pfnnext;
  }
  unit->pfnnext = at;
  unit->pfnprev1 = prev;
  if (at) at->pfnprev1 = unit;
  if (prev) prev->pfnnext = unit;
  else *head = unit;
}

// A unit that is not in the list leaves it unchanged. restorefn is not called, so the unit still
// owns its buffers afterwards.
void SFILTER_remove(SFILTERNODE** head, SFILTERNODE* unit) {
  SFILTERNODE* prev = nullptr;
  for (SFILTERNODE* at = *head; at; prev = at, at = at->pfnnext) {
    if (at != unit) continue;
    if (prev) prev->pfnnext = unit->pfnnext;
    else *head = unit->pfnnext;
    if (unit->pfnnext) unit->pfnnext->pfnprev1 = prev;
    unit->pfnnext = unit->pfnprev1 = nullptr;
    return;
  }
}

// Links run against the signal: d's pfnnext or pfnnext2 points at the unit it pulls from, while
// s's pfnprev1 or pfnprev2 points at its consumer. Returns -1 for a number other than 1 or 2, or
// when the input is already taken.
std::int32_t SFILTER_connect(SFILTERNODE* s, SFILTERNODE* d, std::int32_t srcoutput, std::int32_t dstinput) {
  if (srcoutput < 1 || srcoutput > 2 || dstinput < 1 || dstinput > 2) return -1;
  SFILTERNODE*& input = dstinput == 1 ? d->pfnnext : d->pfnnext2;
  if (input) return -1;
  input = s;
  (srcoutput == 1 ? s->pfnprev1 : s->pfnprev2) = d;
  d->requester = static_cast<std::uint8_t>(srcoutput);
  return 0;
}

std::int32_t SFILTER_createAMPLF(SFILTERNODE* n) {
  Clear(n, amplf);
  // Silent until SFILTER_modifyAMPLF sets a gain.
  As<AMPLFSTATE>(n)->gain = 0.0f;
  return 0;
}

// The gain is given × 256, so 256 is unity and 128 is half.
void SFILTER_modifyAMPLF(SFILTERNODE* n, const std::int32_t* p) { As<AMPLFSTATE>(n)->gain = static_cast<float>(p[0]) / 256.0f; }

std::int32_t SFILTER_createLPFRC(SFILTERNODE* n) {
  Clear(n, lpfRC);
  As<LPFRCSTATE>(n)->lpf.accumulator = 0.0f;
  return 0;
}

void SFILTER_modifyLPFRC(SFILTERNODE* n, const std::int32_t* p) {
  LPFRC& f = As<LPFRCSTATE>(n)->lpf;
  // For p = 11025, 44100, 256, c is 0.5 and g is 1, so inverse and leakage are both 0.5. A zero
  // p[1] gives c = 1 and no leakage, leaving a plain gain.
  const float c = p[1] != 0 ? 2.0f * static_cast<float>(p[0]) / static_cast<float>(p[1]) : 1.0f;
  const float g = static_cast<float>(p[2]) / 256.0f;
  f.inverse = c * g;
  f.leakage = (1.0f - c) * g;
}

std::int32_t SFILTER_createLPFFIR8(SFILTERNODE* n) {
  Clear(n, lpfFIR8);
  // Only the history is reset; the coefficients come from the modify call, which must run before
  // the unit filters anything.
  std::memset(As<LPFSTATE>(n)->fir.history, 0, sizeof(float) * 8);
  return 0;
}

std::int32_t SFILTER_createHPFFIR8(SFILTERNODE* n) {
  Clear(n, hpfFIR8);
  std::memset(As<HPFSTATE>(n)->fir.history, 0, sizeof(float) * 8);
  return 0;
}

std::int32_t SFILTER_createBPFFIR8(SFILTERNODE* n) {
  Clear(n, bpfFIR8);
  std::memset(As<BPFSTATE>(n)->fir.history, 0, sizeof(float) * 8);
  return 0;
}

// Rates are given × 256; a rate below 256 designs nothing sensible, so it is
// taken as 1 Hz rather than dividing by zero.
namespace {
float Rate(std::int32_t word) { return static_cast<float>(std::max(word >> 8, 1)); }
}  // namespace

void SFILTER_modifyLPFFIR8(SFILTERNODE* n, const std::int32_t* p) {
  SNDFIRSTATE& f = As<LPFSTATE>(n)->fir;
  // Cutoffs are fractions of half the sample rate: 11025 Hz at 44100 Hz gives 0.5.
  f.cutHigh = 2.0f * static_cast<float>(p[0] >> 8) / Rate(p[1]);
  calcFIRCoeffs(&f, 2);
}

void SFILTER_modifyHPFFIR8(SFILTERNODE* n, const std::int32_t* p) {
  SNDFIRSTATE& f = As<HPFSTATE>(n)->fir;
  // Shifting by 7 instead of 8 includes the doubling and keeps half hertz steps: 1000.5 Hz arrives
  // as 256128 and gives 2001, not 2000.
  f.cutLow = static_cast<float>(p[0] >> 7) / Rate(p[1]);
  calcFIRCoeffs(&f, 3);
}

void SFILTER_modifyBPFFIR8(SFILTERNODE* n, const std::int32_t* p) {
  SNDFIRSTATE& f = As<BPFSTATE>(n)->fir;
  f.cutLow = static_cast<float>(p[0] >> 7) / Rate(p[2]);
  f.cutHigh = static_cast<float>(p[1] >> 7) / Rate(p[2]);
  calcFIRCoeffs(&f, 4);
}

// Nine symmetric taps from five coefficients, delaying the signal by four samples. h[0] is the
// newest past sample and h[7] the oldest. Each input is read before its output is written, so in
// and out may be the same buffer.
void SNDI_fir8(SNDFIRSTATE* fir, const float* in, float* out, std::int32_t frames) {
  float* h = fir->history;
  const float* c = fir->coef;
  for (std::int32_t i = 0; i < frames; ++i) {
    const float x = in[i];
    out[i] = c[0] * (x + h[7]) + c[1] * (h[0] + h[6]) + c[2] * (h[1] + h[5]) + c[3] * (h[2] + h[4]) + c[4] * h[3];
    for (int k = 7; k > 0; --k) h[k] = h[k - 1];
    h[0] = x;
  }
}

// Designs a windowed-sinc filter: type 2 is low-pass, 3 high-pass, 4 band-pass. coef[4] is the
// centre tap and coef[0] the outermost.
void calcFIRCoeffs(SNDFIRSTATE* fir, std::int32_t type) {
  if (type == 3 || type == 4) fir->cutLow = std::min(fir->cutLow, 0.8f);
  float* coef = fir->coef;
  if (type == 4) {
    const float width = fir->cutHigh - fir->cutLow;
    const float centre = fir->cutHigh + fir->cutLow;
    coef[4] = width;
    for (int k = 1; k <= 4; ++k) {
      const float pk = kPi * static_cast<float>(k);
      // Equals the sinc of cutHigh minus the sinc of cutLow, written as a product. centre is the
      // sum of the two cuts, hence the halving.
      coef[4 - k] = 2.0f * SNDI_sin(pk * width / 2.0f) * SNDI_cos(pk * centre / 2.0f) / pk;
    }
  } else {
    const float cut = type == 2 ? fir->cutHigh : fir->cutLow;
    coef[4] = cut;
    for (int k = 1; k <= 4; ++k) {
      const float pk = kPi * static_cast<float>(k);
      coef[4 - k] = SNDI_sin(pk * cut) / pk;
    }
  }
  float sum = 0.0f;
  for (int k = 0; k <= 4; ++k) {
    // Hamming window, rising from 0.08 at the outer tap through 0.54 at k = 2 to 1 at the centre.
    const float w = 0.54f - 0.46f * SNDI_cos(static_cast<float>(k) * kPi / 4.0f);
    if (type == 3) {
      // The high-pass is the negated low-pass with 1 added to the centre tap below. The
      // alternating signs make sum measure the gain at half the sample rate, where a high-pass
      // should pass fully.
      coef[k] = -coef[k] * w;
      sum += (k % 2 == 0 ? 1.0f : -1.0f) * coef[k];
    } else {
      coef[k] = coef[k] * w;
      sum += coef[k];
    }
  }
  if (type == 3) {
    sum += 1.0f;
    coef[4] += 1.0f;
  }
  // The outer coefficients are each used twice and the centre once, so this is the gain of all
  // nine taps. It is zero when, say, a low-pass cut is 0; the coefficients are then left as they
  // are.
  const float norm = std::fabs(2.0f * sum - coef[4]);
  if (norm > 0.0f)
    for (int k = 0; k <= 4; ++k) coef[k] /= norm;
}

std::int32_t SFILTER_createRESON(SFILTERNODE* n) {
  Clear(n, reson);
  RESONSTATE* s = As<RESONSTATE>(n);
  s->xn = s->ynminus1 = s->ynminus2 = 0.0f;
  return 0;
}

void SFILTER_modifyRESON(SFILTERNODE* n, const std::int32_t* p) {
  RESONSTATE* s = As<RESONSTATE>(n);
  s->resonfreq = static_cast<float>(p[0] >> 8);
  s->samplerate = p[1] >> 8;
  s->bw = static_cast<float>(p[2] >> 8);
  const float gain = static_cast<float>(p[3]) / 256.0f;
  if (s->samplerate <= 0) {
    s->r = s->costheta = s->a0 = 0.0f;  // never active
    return;
  }
  const float rate = static_cast<float>(s->samplerate);
  // A narrower band brings r closer to 1 and rings longer: 441 Hz at 44100 Hz gives about 0.969.
  // The stored outputs are not reset, so a sounding unit can be retuned.
  s->r = 1.0f - kPi * s->bw / rate;
  // The factor before the cosine shifts the pole angle so that the response peaks at resonfreq
  // itself.
  s->costheta = (2.0f * s->r / (1.0f + s->r * s->r)) * SNDI_cos(2.0f * kPi * s->resonfreq / rate);
  s->a0 = (1.0f - s->r * s->r) * gain * SNDI_rootof1plusx(-s->costheta * s->costheta);
}

std::int32_t SFILTER_createECHO(SFILTERNODE* n) {
  Clear(n, echo);
  ECHOSTATE* s = As<ECHOSTATE>(n);
  // Must run before SFILTER_modifyECHO, which begins by freeing whatever punaligneddelaybuf holds.
  s->pdelaybuf = nullptr;
  s->punaligneddelaybuf = nullptr;
  s->bufsamples = 0;
  s->sampleindex = 0;
  n->restorefn = echorestore;
  return 0;
}

void SFILTER_modifyECHO(SFILTERNODE* n, const std::int32_t* p) {
  ECHOSTATE* s = As<ECHOSTATE>(n);
  // Each change drops the old line along with its echo tail, even when only the level differs.
  echorestore(n);
  s->fblevels = static_cast<float>(p[0] >> 1) / 127.0f;
  s->fbneglevels = -s->fblevels;
  const std::int32_t rate = p[1] >> 8;
  const std::int32_t delay = p[2] >> 8;
  const std::int32_t samples = SNDI_findmult16(rate, delay);
  s->punaligneddelaybuf = SNDMEMI_allocz(samples * static_cast<std::int32_t>(sizeof(float)) + 16);
  if (!s->punaligneddelaybuf) return;  // the unit then passes its input through
  // Rounds up to a 16-byte boundary, for example 0x1008 to 0x1010; the 16 extra bytes requested
  // above leave room for the shift.
  const auto aligned = (reinterpret_cast<std::uintptr_t>(s->punaligneddelaybuf) + 15) & ~std::uintptr_t{15};
  s->pdelaybuf = reinterpret_cast<float*>(aligned);
  std::memset(s->pdelaybuf, 0, sizeof(float) * static_cast<std::size_t>(samples));
  s->bufsamples = samples;
  s->sampleindex = 0;
}

std::int32_t SFILTER_createMIX(SFILTERNODE* n) {
  Clear(n, mixer);
  MIXERSTATE* s = As<MIXERSTATE>(n);
  s->ptempbuf = nullptr;
  s->tempbufframes = 0;
  n->restorefn = mixerrestore;
  return 0;
}

std::int32_t SFILTER_createSPLIT(SFILTERNODE* n) {
  Clear(n, splitter);
  SPLITSTATE* s = As<SPLITSTATE>(n);
  s->pdatabuf = nullptr;
  s->sizebuf = 0;
  s->mustempty = 0;
  // Starting empty makes the first call pull from upstream rather than replay a cache that does
  // not exist.
  s->isempty = 1;
  n->restorefn = splitrestore;
  return 0;
}

std::int32_t SFILTER_createSOURCE(SFILTERNODE* n) {
  // There is no filter function until SFILTER_initSOURCE, so the unit must not be pulled before
  // that.
  Clear(n, nullptr);
  As<SRCSTATE>(n)->pdata = nullptr;
  return 0;
}

// Skips Clear so that links already made survive. The samples are not copied; data must outlive
// the reads made through it.
void SFILTER_initSOURCE(SFILTERNODE* n, const float* data) {
  n->filterfn = src;
  n->restorefn = nullptr;
  As<SRCSTATE>(n)->pdata = data;
}

std::int32_t SFILTER_ft24_32init(SFILTERNODE* n) {
  Clear(n, ft24_32);
  return 0;
}
