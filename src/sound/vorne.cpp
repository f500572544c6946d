/*
 * Turns a fed bitstream into float samples, one 432-sample frame at a time. Feed points the bit
 * register at the data; Decode hands out what is left of the current frame and runs decodemut when
 * more is wanted. decodemut reads coefficients and excitation, builds the excitation in data from
 * the samples kept in history, then filters data in place. The coefficients, the last filter
 * outputs and the history carry over between frames, so frames must be decoded in stream order.
 * The bit readers rely on the register holding at least 8 bits between calls.
 */
#include "sound/vorne.h"

#include "sound/kzxa.h"

#include <cstddef>
#include <cstring>

namespace Snd {

namespace {

using namespace vorne;

// The code tables built from the code list: entries 0 and 1 are the escapes
// of states 0 and 1, 2 and 3 the zero runs, then every distinct value code.
struct CodeTables {
  std::uint8_t index[2][256];
  DECODETABLETYPE entries[29];
};

constexpr int CodeLength(const char* bits) {
  int n = 0;
  while (bits[n]) ++n;
  return n;
}

constexpr CodeTables MakeCodeTables() {
  CodeTables t{};
  int count = 4;
  for (int s = 0; s < 2; ++s) {
    for (int c = 0; c < kCodesPerState; ++c) {
      const ExcitationCode& code = kVoicedCodes[s][c];
      const int len = CodeLength(code.bits);
      int entry = 0;
      if (code.kind == CodeKind::Escape) {
        entry = s;
      } else if (code.kind == CodeKind::ZeroRun) {
        entry = 2 + s;
      } else {
        entry = -1;
        for (int e = 4; e < count; ++e)
          if (t.entries[e].state == code.next && t.entries[e].bits == len && t.entries[e].sample == code.value) entry = e;
        // Equal codes of both states share an entry. Of the 26 value codes just "00" occurs twice,
        // which leaves 25 entries after the four special ones.
        if (entry < 0) entry = count++;
      }
      t.entries[entry] = DECODETABLETYPE{code.next, static_cast<std::uint8_t>(len), code.value};
      // The first bit of the code is the lowest bit of the 8 looked at.
      unsigned pattern = 0;
      for (int b = 0; b < len; ++b)
        if (code.bits[b] == '1') pattern |= 1u << b;
      // The bits after a short code can be anything, so each combination gets the entry: "1100"
      // has pattern 3 and fills 0x03, 0x13 up to 0xF3. The codes of each state cover all 256
      // slots.
      for (unsigned rest = 0; rest < (1u << (8 - len)); ++rest)
        t.index[s][pattern | (rest << len)] = static_cast<std::uint8_t>(entry);
    }
  }
  return t;
}

constexpr CodeTables kCodeTables = MakeCodeTables();
static_assert(kCodeTables.entries[28].bits != 0, "29 distinct voiced codes");
// By state and the next 8 bits: the entry of decode_table.
constexpr auto& index_table = kCodeTables.index;
constexpr auto& decode_table = kCodeTables.entries;

inline void Refill(VORNESTATE_LUMETH* s) {
  // One byte is enough because a read takes at most 8 bits; afterwards the register holds 8 to 15.
  // Past the end bitcount still grows, with zero bits, while dataptr stays at dataend.
  if (s->bitcount < 8) {
    const std::uint32_t byte = s->dataptr < s->dataend ? *s->dataptr : 0u;
    if (s->dataptr < s->dataend) ++s->dataptr;
    s->shiftreg |= byte << s->bitcount;
    s->bitcount += 8;
  }
}

// Starts the register at p (its first byte loaded, 8 bits).
void StartReader(VORNESTATE_LUMETH* s, const std::uint8_t* p) {
  s->shiftreg = p < s->dataend ? *p : 0u;
  s->bitcount = 8;
  s->dataptr = p < s->dataend ? p + 1 : s->dataend;
}

// Samples leave through the sub-library's copy hook when it is set.
void Copy(void* dst, const void* src, std::size_t bytes) {
  if (bytes == 0) return;
  if (gpMemCpy) gpMemCpy(dst, src, static_cast<unsigned long>(bytes));
  else std::memcpy(dst, src, bytes);
}

std::int16_t BE16(const std::uint8_t* p) { return static_cast<std::int16_t>((p[0] << 8) | p[1]); }

}  // namespace

const std::uint8_t bitmask[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};

std::uint32_t getbits(VORNESTATE_LUMETH* s, std::int32_t n) {
  const std::uint32_t v = s->shiftreg & bitmask[n];
  s->shiftreg >>= n;
  s->bitcount -= n;
  Refill(s);
  return v;
}

void discardbits(VORNESTATE_LUMETH* s, std::int32_t n) {
  s->shiftreg >>= n;
  s->bitcount -= n;
  Refill(s);
}

// An unvoiced sample is coded as 0 for zero, 10 for -2 and 11 for 2. Voiced samples go through the
// code tables, starting from state 0 in each subframe.
void readsamples(VORNESTATE_LUMETH* s, std::int32_t voiced, float* sample, std::int32_t step, std::int32_t start) {
  std::int32_t pos = start;
  if (!voiced) {
    for (; pos < kSubframeSamples; pos += step, sample += step) {
      if ((s->shiftreg & 1u) == 0) {
        discardbits(s, 1);
        *sample = 0.0f;
      } else {
        *sample = (s->shiftreg & 2u) ? 2.0f : -2.0f;
        discardbits(s, 2);
      }
    }
    return;
  }
  int state = 0;
  // This ends even when the data runs out: the register then reads zeros, and "00" is the value 0
  // in both states.
  while (pos < kSubframeSamples) {
    const std::uint8_t entry = index_table[state][s->shiftreg & 0xFFu];
    const DECODETABLETYPE& e = decode_table[entry];
    // The code is dropped before its kind is handled, since the bits of an escape or zero run
    // follow it.
    discardbits(s, e.bits);
    state = e.state;
    if (entry <= 1) {
      // An escape counts one bits up from 7 to a closing zero, then takes a sign bit: 1, 1, 0, 1
      // gives +9.
      std::int32_t magnitude = kEscapeMin;
      // Bounded: past the data the register reads zeros, which end the run.
      while (getbits(s, 1) == 1u && magnitude < 0x7FFF) ++magnitude;
      const float value = static_cast<float>(getbits(s, 1) ? magnitude : -magnitude);
      *sample = value;
      sample += step;
      pos += step;
    } else if (entry <= 3) {
      std::int32_t run = static_cast<std::int32_t>(getbits(s, kZeroRunBits)) + kZeroRunMin;
      // A run can be longer than the room left, and the cut keeps writes inside the subframe: at
      // position 100 with step 1, a run of 20 becomes 8.
      if (pos + run * step > kSubframeSamples) run = (kSubframeSamples - pos) / step;
      for (std::int32_t i = 0; i < run; ++i, sample += step, pos += step) *sample = 0.0f;
    } else {
      *sample = static_cast<float>(e.sample);
      sample += step;
      pos += step;
    }
  }
}

void reflectiontodirect(const float* k, float* a) {
  float b[kOrder];
  float h[kOrder + 1];
  b[0] = 1.0f;
  for (int m = 0; m < kOrder - 1; ++m) b[m + 1] = k[m];
  for (int n = 1; n <= kOrder; ++n) {
    float f = -k[kOrder - 1] * b[kOrder - 1];
    // Runs downwards because each stage needs the old b[m], which the next stage overwrites.
    for (int m = kOrder - 2; m >= 0; --m) {
      f = f - k[m] * b[m];
      b[m + 1] = k[m] * f + b[m];
    }
    b[0] = f;
    h[n] = f;
  }
  for (int n = 1; n <= kOrder; ++n) {
    float sum = h[n];
    for (int j = 1; j < n; ++j) sum -= a[j - 1] * h[n - j];
    a[n - 1] = sum;
  }
}

void filter(VORNESTATE_LUMETH* s, std::int32_t index, std::int32_t count) {
  float a[kOrder];
  // Converted once per call, so a change to coeff takes effect at the next call.
  reflectiontodirect(s->coeff, a);
  float* x = s->data + index;
  for (std::int32_t block = 0; block < count; ++block, x += kOrder) {
    // y[t - j] for j = 1..12 lies in past[12 + t - j].
    float past[2 * kOrder];
    std::memcpy(past, s->output, sizeof s->output);
    for (int t = 0; t < kOrder; ++t) {
      float y = x[t];
      for (int j = 1; j <= kOrder; ++j) y += a[j - 1] * past[kOrder + t - j];
      past[kOrder + t] = y;
      x[t] = y;
    }
    // Kept oldest first, so the next block finds the latest output at past[kOrder - 1].
    std::memcpy(s->output, past + kOrder, sizeof s->output);
  }
}

void readheader(VORNESTATE_LUMETH* s) {
  const std::int32_t mode = static_cast<std::int32_t>(getbits(s, kModeBits));
  const std::int32_t threshold = static_cast<std::int32_t>(getbits(s, kThresholdBits));
  const std::uint32_t base = getbits(s, kStepBaseBits);
  const std::uint32_t growth = getbits(s, kGrowthBits);
  setheader(s, mode, threshold, base, growth);
}

void setheader(VORNESTATE_LUMETH* s, std::int32_t mode, std::int32_t thresholdCode, std::uint32_t base,
               std::uint32_t growth) {
  s->mode = mode;
  // Codes 0 to 15 give thresholds 32 down to 17.
  s->voicing_threshold = 32 - thresholdCode;
  const float factor = 1.04f + 0.001f * static_cast<float>(growth);
  s->stepval[0] = 8.0f * static_cast<float>(base + 1);
  // The steps grow geometrically: base 0 and growth 0 give 8, 8.32, 8.6528 and so on.
  for (int i = 1; i < 64; ++i) s->stepval[i] = s->stepval[i - 1] * factor;
}

void decodemut(VORNESTATE_LUMETH* s) {
  float delta[kOrder];
  const std::uint32_t k0 = getbits(s, kWideIndexBits);
  // The first coefficient index also decides the voicing, so it is kept before use.
  const std::int32_t voiced = static_cast<std::int32_t>(k0) < s->voicing_threshold;
  // Each delta is a quarter of the way to the new coefficient. From 0.2 to 0.6, the filter below
  // uses 0.3, 0.4 and 0.5 for 12 samples each, then 0.6 for the other 396.
  delta[0] = 0.25f * (kCoeffTable.v[k0] - s->coeff[0]);
  for (int i = 1; i < kWideCoefficients; ++i)
    delta[i] = 0.25f * (kCoeffTable.v[getbits(s, kWideIndexBits)] - s->coeff[i]);
  for (int i = kWideCoefficients; i < kOrder; ++i)
    delta[i] = 0.25f * (kCoeffTable.v[getbits(s, kNarrowIndexBits) + kNarrowTableOffset] - s->coeff[i]);

  float* buffer = s->history;  // history and data: 756 samples
  static_assert(offsetof(VORNESTATE_LUMETH, data) == offsetof(VORNESTATE_LUMETH, history) + sizeof(float) * kHistory);
  for (int sf = 0; sf < kSubframes; ++sf) {
    const std::int32_t lag = static_cast<std::int32_t>(getbits(s, kLagBits));
    const float ltgain = static_cast<float>(getbits(s, kGainBits)) / 15.0f;
    float gain = s->stepval[getbits(s, kStepBits)];
    // The five zeros on each side let the interpolation reach value[-5] and value[112] without
    // bounds checks.
    float local[5 + kSubframeSamples + 5] = {};
    float* value = local + 5;
    if (s->mode == 0) {
      readsamples(s, voiced, value, 1, 0);
    } else {
      const std::int32_t subwin = static_cast<std::int32_t>(getbits(s, 1));
      const std::int32_t imaging = static_cast<std::int32_t>(getbits(s, 1));
      readsamples(s, voiced, value + subwin, 2, subwin);
      if (!imaging) {
        // Fills the positions that were not coded. The offsets 1, 3 and 5 are odd, so it reads
        // coded positions or the margins, not its own results.
        for (int m = 1 - subwin; m < kSubframeSamples; m += 2)
          value[m] = kInterp1 * (value[m - 1] + value[m + 1]) - kInterp3 * (value[m - 3] + value[m + 3]) +
                     kInterp5 * (value[m - 5] + value[m + 5]);
        gain *= 0.5f;
      }
    }
    const int dst = kHistory + kSubframeSamples * sf;
    // The source lies 108 + lag samples behind dst, at least a whole subframe, so it does not
    // overlap what is being written. In the first subframe a lag of 255 gives src = -39.
    const int src = 2 * kSubframeSamples + kSubframeSamples * sf - lag;
    for (int i = 0; i < kSubframeSamples; ++i) {
      // A lag reaching before the kept history reads zeros.
      const float past = src + i >= 0 ? buffer[src + i] : 0.0f;
      buffer[dst + i] = ltgain * past + gain * value[i];
    }
  }
  // Must come before the filter calls: the predictor works on excitation, and filter overwrites
  // data with output.
  std::memcpy(s->history, s->data + kSubframeSamples, sizeof s->history);

  for (int step = 0; step < 3; ++step) {
    for (int i = 0; i < kOrder; ++i) s->coeff[i] += delta[i];
    filter(s, kOrder * step, 1);
  }
  for (int i = 0; i < kOrder; ++i) s->coeff[i] += delta[i];
  filter(s, 3 * kOrder, (kFrameSamples - 3 * kOrder) / kOrder);
}

CMTBLKDecf::CMTBLKDecf()
    : mutstate{}, mbufframes(0), mpSrc(nullptr), mpDst(nullptr), mRawframes(0), mOffset(0), mRemainingSamples(0),
      mSampleDataSize(0), mdoWholeInit(0), mHasPCMData(0), mCodecVersion(1) {}

// StartReader checks against dataend, so that must be set before this call. Without wholeInit no
// header is read, and the steps, coefficients and history continue from the previous data.
void CMTBLKDecf::initmut(const std::uint8_t* p, VORNESTATE_LUMETH* s, std::int32_t wholeInit) {
  StartReader(s, p);
  if (wholeInit) {
    readheader(s);
    std::memset(s->coeff, 0, sizeof s->coeff);
    std::memset(s->output, 0, sizeof s->output);
    std::memset(s->history, 0, sizeof s->history);
  }
}

std::int32_t CMTBLKDecf::Feed(const void* data, std::int32_t size, std::int32_t frames) {
  if (!data || mRemainingSamples != 0) return -1;
  mRemainingSamples = frames > 0 ? frames : 0;
  mSampleDataSize = size;
  mbufframes = 0;
  const auto* p = static_cast<const std::uint8_t*>(data);
  mpSrc = p;
  mutstate.dataend = p + (size > 0 ? size : 0);
  const std::uint8_t* start = p;
  if (mCodecVersion == 1) {
    // Remembered until the frame is decoded, because the patch lies behind the frame's bits.
    mHasPCMData = size > 0 && p[0] == kPatchMarker;
    start = p + 1;
  }
  initmut(start, &mutstate, mdoWholeInit);
  return 0;
}

void CMTBLKDecf::SetState(const MTFSTATE* state, std::int32_t) {
  mutstate.shiftreg = state->shiftreg;
  mbufframes = state->bufframes;
  // The constructor leaves this 0, so a stream that begins with a header needs SetState before
  // Feed.
  mdoWholeInit = state->doWholeInit;
}

void CMTBLKDecf::NextFrameVersion1() {
  VORNESTATE_LUMETH* s = &mutstate;
  const std::uint8_t* end = s->dataend;
  // While data remains, the last byte loaded is still wholly unread, and bits beyond those 8 are
  // padding of the byte before it: with 11 bits held, 3 are skipped.
  mpSrc = s->dataptr - 1;
  if (mHasPCMData) {
    mHasPCMData = 0;
    if (end - mpSrc >= kPatchHeadBytes) {
      mOffset = BE16(mpSrc);
      mRawframes = BE16(mpSrc + 2);
      mpSrc += kPatchHeadBytes;
      const std::int32_t count = mRawframes > 0 ? mRawframes : 0;
      const std::int32_t fit = static_cast<std::int32_t>((end - mpSrc) / 2);
      const std::int32_t n = count < fit ? count : fit;
      // Samples outside the frame are skipped.
      for (std::int32_t i = 0; i < n; ++i) {
        // The patch changes data after history and output were saved, so it does not affect later
        // frames. Offset 430 with 4 samples writes 430 and 431; the other two are still consumed.
        const std::int32_t at = mOffset + i;
        if (at >= 0 && at < kFrameSamples) s->data[at] = static_cast<float>(BE16(mpSrc + 2 * i));
      }
      mpSrc += 2 * n;
    } else {
      mpSrc = end;
    }
  }
  mHasPCMData = mpSrc < end && *mpSrc == kPatchMarker;
  StartReader(s, mpSrc < end ? mpSrc + 1 : end);
}

std::int32_t CMTBLKDecf::Decode(float** dst, std::int32_t n) {
  if (mRemainingSamples == 0) return 0;
  const std::int32_t count = n < mRemainingSamples ? (n > 0 ? n : 0) : mRemainingSamples;
  mpDst = *dst;
  std::int32_t wanted = count;
  while (wanted > 0) {
    const std::int32_t take = wanted < static_cast<std::int32_t>(mbufframes) ? wanted : static_cast<std::int32_t>(mbufframes);
    // Samples not yet handed out are the tail of data: with 100 left, copying starts at 332. Right
    // after Feed there are none, and the copy does nothing.
    Copy(mpDst, mutstate.data + (kFrameSamples - mbufframes), sizeof(float) * static_cast<std::size_t>(take));
    mpDst += take;
    mbufframes -= static_cast<std::uint32_t>(take);
    wanted -= take;
    // A frame is decoded when a sample of it is wanted, not ahead, and its patch is applied before
    // the next pass copies from it.
    if (wanted > 0) {
      decodemut(&mutstate);
      mbufframes = kFrameSamples;
      if (mCodecVersion == 1) NextFrameVersion1();
    }
  }
  mRemainingSamples -= count;
  return count;
}

}  // namespace Snd
