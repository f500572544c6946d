/*
 * Encodes 16-bit samples into a predictive bit stream by analysis through synthesis. For each
 * frame the encoder picks filter coefficients, then per subframe a lag, a gain, a step size and
 * excitation values, judging them by the output the decoder would produce. It then runs the real
 * decoder over the bits just written, and that decoder state is the starting point of the next
 * frame, so frames must be coded in order by one encoder. EncodeVorne groups frames into segments
 * and can add raw sample patches, and VorneStreamPackets wraps the segments for a sound stream.
 */
#include "writers/vorne_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/vorne.h"

namespace quillmoor::writers {

namespace {

using namespace vorne;
using Snd::VORNESTATE_LUMETH;

// Reflection coefficients of order 12 from the autocorrelation by the Schur
// recursion, in the decoder's sign (a1 = -k0).
void Schur(const double* r, float* k) {
  std::fill(k, k + kOrder, 0.0f);
  // Silence has no energy to predict from, so all coefficients stay zero.
  if (r[0] <= 0.0) return;
  double p[kOrder + 1], q[kOrder + 1];
  for (int i = 0; i <= kOrder; ++i) p[i] = q[i] = r[i];
  for (int n = 0; n < kOrder; ++n) {
    // Stops once the remaining energy no longer exceeds the next correlation; the later
    // coefficients keep the zeros set above.
    if (p[0] <= std::fabs(p[1])) break;
    double kn = -p[1] / p[0];
    // Holds the magnitude below 1, which the synthesis filter needs to be stable.
    kn = std::clamp(kn, -0.98, 0.98);
    k[n] = static_cast<float>(kn);
    // p[0] is the energy left after this order. With r[0] = 1 and r[1] = 0.9 the coefficient is
    // -0.9 and 0.19 remains.
    p[0] += p[1] * kn;
    for (int m = 1; m < kOrder - n; ++m) {
      // Both updates need the old p[m + 1] and the old q[m], so p[m] is written before q[m].
      const double pm1 = p[m + 1];
      p[m] = pm1 + q[m] * kn;
      q[m] = q[m] + pm1 * kn;
    }
  }
}

// Returns an index into the whole table, not one relative to first. Other ties keep the lower
// index.
int Nearest(float value, int first, int count) {
  int best = first;
  float bestError = 1e30f;
  for (int i = first; i < first + count; ++i) {
    const float e = std::fabs(kCoeffTable.v[i] - value);
    // Entry 0 and 32 are both 0: prefer 32, which stays unvoiced at high thresholds.
    if (e < bestError || (e == bestError && i == 32)) {
      bestError = e;
      best = i;
    }
  }
  return best;
}

// Takes the first step that reaches the wanted size, or the last entry when none does.
int StepIndex(const VORNESTATE_LUMETH& s, float wanted) {
  for (int i = 0; i < 64; ++i)
    if (s.stepval[i] >= wanted) return i;
  return 63;
}

// The choices for one subframe, held until the whole frame is analysed, since the bits are written
// afterwards.
struct Subframe {
  int lag = 0, gainCode = 0, stepIndex = 0, subwin = 0, imaging = 0;
  int value[kSubframeSamples] = {};
};

// Writes the values at start, start + step and so on. Unvoiced values must be -2, 0 or 2, as only
// zero and the sign are coded. Voiced codes depend on a state that each code updates, so the order
// of writing matters.
void PutExcitation(VorneBitWriter& w, bool voiced, const int* v, int start, int step) {
  if (!voiced) {
    for (int pos = start; pos < kSubframeSamples; pos += step) {
      const int x = v[pos];
      if (x == 0) w.PutCode("0");
      else w.PutCode(x < 0 ? "10" : "11");
    }
    return;
  }
  int state = 0;
  int pos = start;
  while (pos < kSubframeSamples) {
    const int x = v[pos];
    if (x == 0) {
      // Counts coded positions, not samples, so with a step of 2 the skipped positions in between
      // are not looked at.
      int zeros = 0;
      while (pos + zeros * step < kSubframeSamples && v[pos + zeros * step] == 0) ++zeros;
      if (zeros > kZeroRunMin) {
        // Only runs longer than kZeroRunMin get here, so c is 1 to 63. A longer run is split, and
        // the rest is handled by the next pass of the loop.
        const int c = std::min(zeros, kZeroRunMin + 63) - kZeroRunMin;
        int run = c + kZeroRunMin;
        if (pos + run * step > kSubframeSamples) run = (kSubframeSamples - pos) / step;
        if (run > 0) {
          w.PutCode(kVoicedCodes[state][14].bits);
          w.Put(static_cast<std::uint32_t>(c), kZeroRunBits);
          pos += run * step;
          // A zero run puts the code state back to 0, whatever it was before.
          state = 0;
          continue;
        }
      }
    }
    const int magnitude = x < 0 ? -x : x;
    if (magnitude >= kEscapeMin) {
      w.PutCode(kVoicedCodes[state][13].bits);
      // The excess over kEscapeMin is sent as that many 1 bits, closed by a 0, then a sign bit
      // that is 1 for positive. A value of -(kEscapeMin + 2) sends 1, 1, 0, 0 after the escape
      // code.
      for (int i = kEscapeMin; i < magnitude; ++i) w.Put(1, 1);
      w.Put(0, 1);
      w.Put(x > 0 ? 1u : 0u, 1);
      state = kVoicedCodes[state][13].next;
    } else {
      // Relies on the current state's table listing each value smaller in magnitude than
      // kEscapeMin.
      for (int c = 0; c < 13; ++c) {
        if (kVoicedCodes[state][c].value == x) {
          w.PutCode(kVoicedCodes[state][c].bits);
          state = kVoicedCodes[state][c].next;
          break;
        }
      }
    }
    pos += step;
  }
}

// Keeps a decoder state beside the options. Frame reads its filter memory, excitation history and
// step table from there and lets the decoder itself advance it.
class Encoder {
 public:
  explicit Encoder(const VorneEncodeOptions& o) : o_(o) {
    std::memset(&s_, 0, sizeof s_);
    // Gives the decoder state the same four settings that Frame writes as the stream header, so
    // the shadow decoder never has to read them from bits.
    Snd::setheader(&s_, o.mode, o.thresholdCode, static_cast<std::uint32_t>(o.stepBase),
                   static_cast<std::uint32_t>(o.growth));
  }

  // Codes one frame of 432 samples; `out` gets its bits (the stream header
  // first when `header`); `decoded` the shadow decoder's output.
  void Frame(const float* x, bool header, VorneBitWriter* out, float* decoded) {
    if (header) {
      out->Put(static_cast<std::uint32_t>(o_.mode), kModeBits);
      out->Put(static_cast<std::uint32_t>(o_.thresholdCode), kThresholdBits);
      out->Put(static_cast<std::uint32_t>(o_.stepBase), kStepBaseBits);
      out->Put(static_cast<std::uint32_t>(o_.growth), kGrowthBits);
    }
    // Coefficients from the frame under a Hann window.
    double r[kOrder + 1] = {};
    double w[kFrameSamples];
    for (int i = 0; i < kFrameSamples; ++i)
      w[i] = x[i] * (0.5 - 0.5 * std::cos(2.0 * 3.14159265358979 * (i + 0.5) / kFrameSamples));
    for (int lag = 0; lag <= kOrder; ++lag)
      for (int i = lag; i < kFrameSamples; ++i) r[lag] += w[i] * w[i - lag];
    // Adds a small noise floor, and the next line tapers the higher lags, down to about 0.993 at
    // lag 12. Together they soften sharp spectral peaks that would make the recursion
    // ill-conditioned.
    r[0] *= 1.0001;
    for (int lag = 1; lag <= kOrder; ++lag) r[lag] *= std::exp(-0.5 * std::pow(0.01 * lag, 2.0));
    float k[kOrder];
    Schur(r, k);
    int index[kOrder];
    float target[kOrder];
    for (int i = 0; i < kOrder; ++i) {
      // From here on the quantised table values are used, not the computed ones, because the
      // decoder sees only the indices.
      index[i] = i < kWideCoefficients ? Nearest(k[i], 0, 64) : Nearest(k[i], kNarrowTableOffset, 32);
      target[i] = kCoeffTable.v[index[i]];
    }
    // No voicing flag is sent; the choice follows from the first index, which is in the stream.
    const bool voiced = index[0] < s_.voicing_threshold;

    // The coefficients as the decoder steps them: blocks 0, 1, 2, then the rest.
    float a[4][kOrder];
    {
      float c[kOrder], delta[kOrder];
      for (int i = 0; i < kOrder; ++i) {
        c[i] = s_.coeff[i];
        // Four equal steps lead from the last frame's coefficients to the new target. From 0 to
        // 0.8 they are 0.2, 0.4, 0.6 and 0.8.
        delta[i] = 0.25f * (target[i] - c[i]);
      }
      for (int step = 0; step < 4; ++step) {
        for (int i = 0; i < kOrder; ++i) c[i] += delta[i];
        Snd::reflectiontodirect(c, a[step]);
      }
    }
    // Samples 0 to 11 use set 0, 12 to 23 set 1, 24 to 35 set 2, and the rest of the frame set 3.
    auto coefficientsAt = [&](int t) -> const float* { return a[std::min(t / kOrder, 3)]; };

    // Excitation buffer (history then this frame) and outputs (the last 12
    // outputs of the previous frame, then this frame).
    float exc[kHistory + kFrameSamples];
    std::memcpy(exc, s_.history, sizeof s_.history);
    float y[kOrder + kFrameSamples];
    std::memcpy(y, s_.output, sizeof s_.output);

    Subframe sub[kSubframes];
    for (int sf = 0; sf < kSubframes; ++sf) {
      Subframe& f = sub[sf];
      const int t0 = kSubframeSamples * sf;
      // The excitation the target needs, from the outputs so far and the
      // target itself inside the subframe.
      float ideal[kSubframeSamples];
      {
        float yy[kOrder + kSubframeSamples];
        std::memcpy(yy, y + t0, sizeof(float) * kOrder);
        for (int i = 0; i < kSubframeSamples; ++i) {
          const float* ak = coefficientsAt(t0 + i);
          float p = 0.0f;
          for (int j = 1; j <= kOrder; ++j) p += ak[j - 1] * yy[kOrder + i - j];
          ideal[i] = x[t0 + i] - p;
          // Feeds the true sample back instead of a decoded one, as this subframe has no decoded
          // output yet. The result guides only the lag, gain and step size.
          yy[kOrder + i] = x[t0 + i];
        }
      }
      // Long-term predictor: the lag with the best normalised correlation.
      const int dst = kHistory + t0;
      double bestScore = 0.0, bestGain = 0.0;
      int bestLag = 0;
      for (int lag = 0; lag < 256; ++lag) {
        const int src = dst - (kMinLag + lag);
        double c = 0.0, e = 0.0;
        for (int i = 0; i < kSubframeSamples; ++i) {
          // Positions before the start of the history count as silence.
          const double p = src + i >= 0 ? exc[src + i] : 0.0;
          c += ideal[i] * p;
          e += p * p;
        }
        // c * c / e is the energy that the best gain c / e would remove. Negative correlation is
        // skipped because the coded gain cannot be negative; if no lag qualifies, lag 0 with gain
        // 0 is sent.
        if (c > 0.0 && e > 0.0 && c * c / e > bestScore) {
          bestScore = c * c / e;
          bestGain = c / e;
          bestLag = lag;
        }
      }
      f.lag = bestLag;
      // The gain is sent in fifteenths: 0.5 becomes code 8, which stands for about 0.533. The next
      // line rebuilds it from the code so that the search works with the decoder's value.
      f.gainCode = static_cast<int>(std::lround(std::clamp(bestGain, 0.0, 1.0) * 15.0));
      const float ltgain = static_cast<float>(f.gainCode) / 15.0f;
      const int src = dst - (kMinLag + f.lag);
      auto past = [&](int i) { return src + i >= 0 ? exc[src + i] : 0.0f; };
      double energy = 0.0;
      for (int i = 0; i < kSubframeSamples; ++i) {
        const double d = ideal[i] - ltgain * past(i);
        energy += d * d;
      }
      const float rms = static_cast<float>(std::sqrt(energy / kSubframeSamples));

      if (s_.mode == 0) {
        f.stepIndex = StepIndex(s_, rms * (voiced ? o_.stepScale : o_.stepScale * 1.2f));
        const float gain = s_.stepval[f.stepIndex];
        // Sequential: each value from the outputs decoded so far.
        for (int i = 0; i < kSubframeSamples; ++i) {
          const int t = t0 + i;
          const float* ak = coefficientsAt(t);
          float p = 0.0f;
          // Predicts from decoded outputs, so the error of earlier values is corrected by later
          // ones instead of building up.
          for (int j = 1; j <= kOrder; ++j) p += ak[j - 1] * y[kOrder + t - j];
          const float want = x[t] - p - ltgain * past(i);
          int v = static_cast<int>(std::lround(want / gain));
          // The limit keeps the escape code's row of 1 bits to at most 40.
          if (voiced) v = std::clamp(v, -(kEscapeMin + 40), kEscapeMin + 40);
          else v = v >= 1 ? 2 : v <= -1 ? -2 : 0;
          f.value[i] = v;
          exc[dst + i] = ltgain * past(i) + gain * static_cast<float>(v);
          float out = exc[dst + i];
          for (int j = 1; j <= kOrder; ++j) out += ak[j - 1] * y[kOrder + t - j];
          y[kOrder + t] = out;
        }
      } else {
        // Every second position coded, the others interpolated at half the
        // step. The output is linear in the coded values: each is chosen in
        // turn against the response of the ones before it.
        f.subwin = 0;
        f.imaging = 0;
        f.stepIndex = StepIndex(s_, 2.0f * rms * o_.stepScale);
        // The step is chosen for twice the level and then halved, so a coded value v adds v times
        // half at its own position.
        const float half = 0.5f * s_.stepval[f.stepIndex];
        // Runs an excitation through the synthesis filter from the frame's
        // state at t0 (memory) or from rest.
        auto synthesise = [&](const float* e, bool memory, float* out) {
          float yy[kOrder + kSubframeSamples];
          if (memory) std::memcpy(yy, y + t0, sizeof(float) * kOrder);
          else std::fill(yy, yy + kOrder, 0.0f);
          for (int i = 0; i < kSubframeSamples; ++i) {
            const float* ak = coefficientsAt(t0 + i);
            float v = e[i];
            for (int j = 1; j <= kOrder; ++j) v += ak[j - 1] * yy[kOrder + i - j];
            yy[kOrder + i] = v;
            out[i] = v;
          }
        };
        float e0[kSubframeSamples], y0[kSubframeSamples], err[kSubframeSamples];
        // The baseline is the long-term prediction alone with the filter's memory. What it leaves
        // of the target is the error the coded pulses have to remove.
        for (int i = 0; i < kSubframeSamples; ++i) e0[i] = ltgain * past(i);
        synthesise(e0, true, y0);
        for (int i = 0; i < kSubframeSamples; ++i) err[i] = x[t0 + i] - y0[i];
        // Weights by distance from a coded position. The even distances are zero because those
        // positions carry coded values of their own.
        static constexpr float kTaps[6] = {1.0f, kInterp1, 0.0f, -kInterp3, 0.0f, kInterp5};
        for (int c = f.subwin; c < kSubframeSamples; c += 2) {
          float pulse[kSubframeSamples] = {}, h[kSubframeSamples];
          for (int d = -5; d <= 5; ++d) {
            const int m = c + d;
            if (m >= 0 && m < kSubframeSamples) pulse[m] = half * kTaps[d < 0 ? -d : d];
          }
          // Starts from rest, since the filter memory is already in the baseline and would
          // otherwise be counted again for each pulse.
          synthesise(pulse, false, h);
          double num = 0.0, den = 0.0;
          // The fit looks from the first sample the pulse can touch, c - 5, to c + 15, not over
          // the whole response.
          for (int i = std::max(0, c - 5); i < std::min(kSubframeSamples, c + 16); ++i) {
            num += err[i] * h[i];
            den += h[i] * h[i];
          }
          int v = den > 0.0 ? static_cast<int>(std::lround(num / den)) : 0;
          if (voiced) v = std::clamp(v, -(kEscapeMin + 40), kEscapeMin + 40);
          else v = v >= 1 ? 2 : v <= -1 ? -2 : 0;
          f.value[c] = v;
          // Subtracts the quantised contribution over the whole subframe, so the next value is
          // fitted to what is really left.
          for (int i = 0; i < kSubframeSamples; ++i) err[i] -= static_cast<float>(v) * h[i];
        }
        // Five zeros on either side let the interpolation read past the ends of the subframe,
        // which matches the pulses cut off there above.
        float local[5 + kSubframeSamples + 5] = {};
        float* value = local + 5;
        for (int i = f.subwin; i < kSubframeSamples; i += 2) value[i] = static_cast<float>(f.value[i]);
        for (int m = 1 - f.subwin; m < kSubframeSamples; m += 2)
          value[m] = kInterp1 * (value[m - 1] + value[m + 1]) - kInterp3 * (value[m - 3] + value[m + 3]) +
                     kInterp5 * (value[m - 5] + value[m + 5]);
        for (int i = 0; i < kSubframeSamples; ++i) {
          const int t = t0 + i;
          const float* ak = coefficientsAt(t);
          // Stored in the shared buffer so that later subframes can use it as their long-term
          // past.
          exc[dst + i] = ltgain * past(i) + half * value[i];
          float out = exc[dst + i];
          for (int j = 1; j <= kOrder; ++j) out += ak[j - 1] * y[kOrder + t - j];
          y[kOrder + t] = out;
        }
      }
    }

    // The frame's bits.
    VorneBitWriter frame;
    frame.Put(static_cast<std::uint32_t>(index[0]), kWideIndexBits);
    for (int i = 1; i < kWideCoefficients; ++i) frame.Put(static_cast<std::uint32_t>(index[i]), kWideIndexBits);
    // Nearest returned positions in the whole table, while the narrow field holds them relative to
    // the start of its part.
    for (int i = kWideCoefficients; i < kOrder; ++i)
      frame.Put(static_cast<std::uint32_t>(index[i] - kNarrowTableOffset), kNarrowIndexBits);
    for (const Subframe& f : sub) {
      frame.Put(static_cast<std::uint32_t>(f.lag), kLagBits);
      frame.Put(static_cast<std::uint32_t>(f.gainCode), kGainBits);
      frame.Put(static_cast<std::uint32_t>(f.stepIndex), kStepBits);
      if (s_.mode == 0) {
        PutExcitation(frame, voiced, f.value, 0, 1);
      } else {
        frame.Put(static_cast<std::uint32_t>(f.subwin), 1);
        frame.Put(static_cast<std::uint32_t>(f.imaging), 1);
        PutExcitation(frame, voiced, f.value, f.subwin, 2);
      }
    }
    // The decoder's own pass over those bits keeps the memories exact.
    std::vector<std::uint8_t> bytes = frame.Bytes();
    // The spare bytes give the decoder room to read ahead. The pointers are set only after this,
    // since growing the vector can move its storage.
    bytes.resize(bytes.size() + 4, 0);
    s_.dataend = bytes.data() + bytes.size();
    // Primes the bit reader with the first byte already loaded, so reading continues at the
    // second.
    s_.shiftreg = bytes[0];
    s_.bitcount = 8;
    s_.dataptr = bytes.data() + 1;
    Snd::decodemut(&s_);
    std::memcpy(decoded, s_.data, sizeof s_.data);
    // The byte buffer ends with this call, so the kept state must not go on pointing into it.
    s_.dataptr = s_.dataend = nullptr;
    out->Append(frame);
  }

 private:
  VorneEncodeOptions o_;
  VORNESTATE_LUMETH s_;
};

}  // namespace

void VorneBitWriter::Put(std::uint32_t value, int bits) {
  // Lowest bit first, filling each byte from its low end: Put(5, 3) into an empty writer gives
  // 0x05. Bits of value above the given count are ignored.
  for (int i = 0; i < bits; ++i) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(1u << (bits_ % 8));
    ++bits_;
  }
}

void VorneBitWriter::PutCode(const char* bits) {
  for (; *bits; ++bits) Put(*bits == '1' ? 1u : 0u, 1);
}

// Moves to the end of the last byte begun, whose unused bits are already zero. It does nothing on
// a byte boundary.
void VorneBitWriter::Align() { bits_ = bytes_.size() * 8; }

void VorneBitWriter::Append(const VorneBitWriter& other) {
  // Goes bit by bit because the two writers may stand at different bit positions; the other's
  // unused final bits are not copied.
  for (std::size_t i = 0; i < other.bits_; ++i) Put((other.bytes_[i / 8] >> (i % 8)) & 1u, 1);
}

// One encoder runs through all segments and only the first frame carries the header, so a later
// segment continues the state left by the ones before it.
VorneEncoded EncodeVorne(const std::vector<std::int16_t>& samples, const VorneEncodeOptions& options) {
  VorneEncoded result;
  Encoder encoder(options);
  // Rounds up: 1000 samples make three frames of 432, the last with 136 real samples and zeros
  // behind them.
  const std::size_t frames = (samples.size() + kFrameSamples - 1) / kFrameSamples;
  const std::size_t perSegment = options.framesPerSegment ? options.framesPerSegment : std::max<std::size_t>(frames, 1);
  VorneBitWriter segment;
  std::uint32_t segmentSamples = 0;
  auto finish = [&]() {
    segment.Align();
    // Two spare bytes: the reader loads ahead of the last frame.
    segment.Put(0, 16);
    // The count stored with a segment covers real samples only, not the zeros that fill up the
    // last frame.
    result.segments.push_back(segment.Bytes());
    result.frames.push_back(segmentSamples);
    segment = VorneBitWriter();
    segmentSamples = 0;
  };
  for (std::size_t f = 0; f < frames; ++f) {
    float x[kFrameSamples] = {};
    for (int i = 0; i < kFrameSamples; ++i) {
      const std::size_t at = f * kFrameSamples + static_cast<std::size_t>(i);
      if (at < samples.size()) x[i] = samples[at];
    }
    VorneBitWriter bits;
    float decoded[kFrameSamples];
    encoder.Frame(x, f == 0, &bits, decoded);
    // Limits the patch check to real samples, so the filling at the end cannot cause a patch.
    const int n = static_cast<int>(std::min<std::size_t>(kFrameSamples, samples.size() - f * kFrameSamples));
    // A patch over the samples that stray past the threshold.
    int first = -1, last = -1;
    if (options.codecVersion == 1 && options.pcmPatches) {
      for (int i = 0; i < n; ++i) {
        if (std::fabs(decoded[i] - x[i]) > static_cast<float>(options.patchThreshold)) {
          if (first < 0) first = i;
          // One range spans the first to the last stray sample, including good ones between:
          // strays at 10 and 20 give 11 samples.
          last = i;
        }
      }
    }
    // In version 1 a frame starts on a byte boundary behind a marker byte that says whether a
    // patch follows. In other versions the frames of a segment join without gaps.
    if (options.codecVersion == 1) {
      segment.Align();
      segment.Put(first >= 0 ? kPatchMarker : 0u, 8);
      segment.Append(bits);
      segment.Align();
      if (first >= 0) {
        const int count = last - first + 1;
        auto put16 = [&](int v) {
          // Patch numbers go high byte first, although the bits inside a byte are filled from the
          // low end.
          segment.Put((static_cast<std::uint32_t>(v) >> 8) & 0xFFu, 8);
          segment.Put(static_cast<std::uint32_t>(v) & 0xFFu, 8);
        };
        put16(first);
        put16(count);
        for (int i = first; i <= last; ++i) put16(static_cast<std::int16_t>(x[i]));
        ++result.patches;
      }
    } else {
      segment.Append(bits);
    }
    segmentSamples += static_cast<std::uint32_t>(n);
    if ((f + 1) % perSegment == 0 || f + 1 == frames) finish();
  }
  // Empty input still yields one segment, made of the two spare bytes and a count of zero.
  if (frames == 0) finish();
  return result;
}

// Makes one single-channel packet per segment, with a zero byte ahead of the coded data. The
// segment and count lists must run in parallel.
std::vector<SoundStreamPacket> VorneStreamPackets(const VorneEncoded& encoded) {
  std::vector<SoundStreamPacket> packets;
  for (std::size_t i = 0; i < encoded.segments.size(); ++i) {
    SoundStreamPacket packet;
    packet.frames = encoded.frames[i];
    std::vector<std::uint8_t> data{0};
    data.insert(data.end(), encoded.segments[i].begin(), encoded.segments[i].end());
    packet.channels.push_back(std::move(data));
    packets.push_back(std::move(packet));
  }
  return packets;
}

}  // namespace quillmoor::writers
