/*
 * Packs 16-bit samples into DSP-ADPCM frames and unpacks them again. The encoder first derives a
 * predictor for each frame and clusters these into the channel's coefficient pairs, then codes the
 * frames in order by trial decoding. Each frame starts from the two decoded outputs that the
 * previous one left, so frames can't be coded independently or out of order. Encoder and decoder
 * share DecodeOne, which keeps the encoder's history equal to what playback produces. The filled
 * channel can then be written out as the codebook and loop state payloads.
 */
#include "dsp_adpcm_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace console::tools {

namespace {

// With residual 3, shift 4, c1 2048, c2 0 and yn1 100 the sum is 98304 + 204800 + 1024 = 304128,
// and >> 11 gives 148. The 1024 rounds to nearest. 64 bits are needed because the two history
// products can reach 2^30 each, and their sum would overflow 32.
std::int32_t DecodeOne(int residual, int shift, int c1, int c2, int yn1, int yn2) {
  const std::int64_t v = (static_cast<std::int64_t>(residual) * (std::int64_t{1} << shift)) * 2048 +
                         static_cast<std::int64_t>(c1) * yn1 + static_cast<std::int64_t>(c2) * yn2 + 1024;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v >> 11, -32768, 32767));
}

struct Pair {
  double a1, a2;
};

// Least-squares two-tap predictor of a frame from the source samples.
Pair FramePredictor(const std::vector<std::int16_t>& s, std::size_t start, std::size_t count) {
  // Sums for the normal equations r11*a1 + r12*a2 = p1 and r12*a1 + r22*a2 = p2, whose solution
  // minimises the squared prediction error.
  double r11 = 0, r12 = 0, r22 = 0, p1 = 0, p2 = 0;
  for (std::size_t n = start; n < start + count; ++n) {
    const double x = s[n];
    // The history reaches back into the previous frame; before the first sample it is 0, as in the
    // decoder.
    const double x1 = n >= 1 ? s[n - 1] : 0.0;
    const double x2 = n >= 2 ? s[n - 2] : 0.0;
    r11 += x1 * x1;
    r12 += x1 * x2;
    r22 += x2 * x2;
    p1 += x * x1;
    p2 += x * x2;
  }
  const double det = r11 * r22 - r12 * r12;
  // The equations have no unique solution here, for instance in silence or a frame with a single
  // nonzero history value. One tap is used if there is any energy, otherwise none; dividing by det
  // would blow up.
  if (std::fabs(det) < 1e-6) return {r11 > 1e-6 ? std::clamp(p1 / r11, -1.99, 1.99) : 0.0, 0.0};
  double a1 = (p1 * r22 - p2 * r12) / det;
  double a2 = (p2 * r11 - p1 * r12) / det;
  // Keeps the later scaling by 2048 within 16 bits: 15.99 * 2048 is about 32748.
  a1 = std::clamp(a1, -15.99, 15.99);
  a2 = std::clamp(a2, -15.99, 15.99);
  return {a1, a2};
}

}  // namespace

std::vector<std::uint8_t> AdpcmChannel::Codebook() const {
  std::vector<std::uint8_t> out;
  for (std::int16_t c : coefficients) {
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(c) >> 8));
    out.push_back(static_cast<std::uint8_t>(c));
  }
  // The 16 coefficients take 32 bytes; this header is the 33rd.
  out.push_back(initialHeader);
  return out;
}

std::vector<std::uint8_t> AdpcmChannel::LoopState() const {
  // The header byte widens to a word, so 0x23 is written as 00 23.
  const std::uint16_t words[3] = {loopHeader, static_cast<std::uint16_t>(loopYn1), static_cast<std::uint16_t>(loopYn2)};
  std::vector<std::uint8_t> out;
  for (std::uint16_t w : words) {
    out.push_back(static_cast<std::uint8_t>(w >> 8));
    out.push_back(static_cast<std::uint8_t>(w));
  }
  return out;
}

AdpcmChannel EncodeDspAdpcm(const std::vector<std::int16_t>& samples, int loopStart) {
  AdpcmChannel ch;
  const std::size_t n = samples.size();
  // Rounds up: 15 samples give 28 / 14 = 2 frames, and no samples give none.
  const std::size_t frames = (n + kAdpcmSamplesPerFrame - 1) / kAdpcmSamplesPerFrame;

  // Coefficients: pair 0 is silence-safe {0, 0}; seven from a k-means of the
  // frames' own predictors, started from evenly spaced frames.
  std::vector<Pair> perFrame;
  for (std::size_t f = 0; f < frames; ++f) {
    const std::size_t start = f * kAdpcmSamplesPerFrame;
    // The last frame may be short; the minimum stops the predictor from reading past the samples.
    perFrame.push_back(FramePredictor(samples, start, std::min<std::size_t>(kAdpcmSamplesPerFrame, n - start)));
  }
  Pair centre[8] = {};
  // Starts at 1 so that pair 0 stays {0, 0}. With 80 frames the seeds are frames 10, 20 up to 70;
  // with fewer than seven, some frames seed several centres.
  for (int k = 1; k < 8; ++k)
    centre[k] = perFrame.empty() ? Pair{0, 0} : perFrame[(perFrame.size() * static_cast<std::size_t>(k)) / 8];
  for (int round = 0; round < 8 && !perFrame.empty(); ++round) {
    double sum1[8] = {}, sum2[8] = {};
    int count[8] = {};
    for (const Pair& p : perFrame) {
      int best = 1;
      double bestD = 1e300;
      for (int k = 1; k < 8; ++k) {
        const double d = (p.a1 - centre[k].a1) * (p.a1 - centre[k].a1) + (p.a2 - centre[k].a2) * (p.a2 - centre[k].a2);
        if (d < bestD) bestD = d, best = k;
      }
      sum1[best] += p.a1;
      sum2[best] += p.a2;
      ++count[best];
    }
    // A centre that attracted no frame keeps its place, which also avoids dividing by zero.
    for (int k = 1; k < 8; ++k)
      if (count[k]) centre[k] = {sum1[k] / count[k], sum2[k] / count[k]};
  }
  for (int k = 0; k < 8; ++k) {
    ch.coefficients[2 * k] = static_cast<std::int16_t>(std::clamp(std::lround(centre[k].a1 * 2048.0), -32768L, 32767L));
    ch.coefficients[2 * k + 1] = static_cast<std::int16_t>(std::clamp(std::lround(centre[k].a2 * 2048.0), -32768L, 32767L));
  }

  // Frames: every pair and scale tried against the decoder.
  ch.data.assign(frames * kAdpcmBytesPerFrame, 0);
  // Decoded outputs, not source samples: predicting from the source would let the coding error
  // build up in playback.
  int yn1 = 0, yn2 = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    const std::size_t start = f * kAdpcmSamplesPerFrame;
    // Must be read before this frame is coded, while yn1 and yn2 are still the outputs just before
    // the loop. A loopStart that is no frame boundary never matches, and the loop fields stay 0.
    if (loopStart >= 0 && start == static_cast<std::size_t>(loopStart)) {
      ch.loopYn1 = static_cast<std::int16_t>(yn1);
      ch.loopYn2 = static_cast<std::int16_t>(yn2);
    }
    double bestError = 1e300;
    int bestPred = 0, bestShift = 0;
    int bestRes[kAdpcmSamplesPerFrame] = {};
    int bestY1 = 0, bestY2 = 0;
    for (int pred = 0; pred < 8; ++pred) {
      const int c1 = ch.coefficients[2 * pred], c2 = ch.coefficients[2 * pred + 1];
      for (int shift = 0; shift <= 12; ++shift) {
        int y1 = yn1, y2 = yn2;
        double error = 0;
        int res[kAdpcmSamplesPerFrame] = {};
        for (int i = 0; i < kAdpcmSamplesPerFrame; ++i) {
          const std::size_t at = start + static_cast<std::size_t>(i);
          // The tail of a short last frame is coded as if silence followed.
          const int x = at < n ? samples[at] : 0;
          const double predicted = (static_cast<double>(c1) * y1 + static_cast<double>(c2) * y2) / 2048.0;
          int r = static_cast<int>(std::lround((x - predicted) / static_cast<double>(1 << shift)));
          r = std::clamp(r, -8, 7);
          // The neighbour may round better through the decoder's clamp.
          std::int32_t v = DecodeOne(r, shift, c1, c2, y1, y2);
          // The list is built from r before the loop runs, so taking r - 1 doesn't change the
          // second candidate.
          for (int alt : {r - 1, r + 1}) {
            if (alt < -8 || alt > 7) continue;
            const std::int32_t va = DecodeOne(alt, shift, c1, c2, y1, y2);
            if (std::abs(va - x) < std::abs(v - x)) v = va, r = alt;
          }
          res[i] = r;
          error += static_cast<double>(v - x) * static_cast<double>(v - x);
          // The error can only grow, so the trial is already lost. It leaves res, y1 and y2 half
          // done, but the strict comparison below then fails and they are never kept.
          if (error >= bestError) break;
          y2 = y1;
          y1 = v;
        }
        if (error < bestError) {
          bestError = error;
          bestPred = pred;
          bestShift = shift;
          std::copy(res, res + kAdpcmSamplesPerFrame, bestRes);
          bestY1 = y1;
          bestY2 = y2;
        }
      }
    }
    std::uint8_t* frame = &ch.data[f * kAdpcmBytesPerFrame];
    frame[0] = static_cast<std::uint8_t>((bestPred << 4) | bestShift);
    for (int i = 0; i < kAdpcmSamplesPerFrame; ++i) {
      const auto nibble = static_cast<std::uint8_t>(bestRes[i] & 15);
      // Relies on data having been zeroed. A residual of -3 is stored as nibble 13; sample 0 goes
      // to the high half of byte 1, sample 13 to the low half of byte 7.
      frame[1 + i / 2] |= (i & 1) ? nibble : static_cast<std::uint8_t>(nibble << 4);
    }
    if (f == 0) ch.initialHeader = frame[0];
    if (loopStart >= 0 && start == static_cast<std::size_t>(loopStart)) ch.loopHeader = frame[0];
    yn1 = bestY1;
    yn2 = bestY2;
  }
  return ch;
}

std::vector<std::int16_t> DecodeDspAdpcm(const AdpcmChannel& channel, int count) {
  std::vector<std::int16_t> out;
  int yn1 = 0, yn2 = 0;
  for (int i = 0; i < count; ++i) {
    const std::size_t frame = static_cast<std::size_t>(i / kAdpcmSamplesPerFrame) * kAdpcmBytesPerFrame;
    // Stops early when count asks for more than the whole frames held, so the result can be
    // shorter than count.
    if (frame + kAdpcmBytesPerFrame > channel.data.size()) break;
    const int k = i % kAdpcmSamplesPerFrame;
    const std::uint8_t header = channel.data[frame];
    const std::uint8_t byte = channel.data[frame + 1 + static_cast<std::size_t>(k / 2)];
    int r = (k & 1) ? (byte & 15) : (byte >> 4);
    // Restores the sign of the 4-bit value: 13 becomes -3, and 7 stays 7.
    if (r >= 8) r -= 16;
    // The mask keeps the index within the eight pairs whatever the header's top bit holds.
    const int pred = (header >> 4) & 7;
    const std::int32_t v = DecodeOne(r, header & 15, channel.coefficients[2 * pred], channel.coefficients[2 * pred + 1], yn1, yn2);
    out.push_back(static_cast<std::int16_t>(v));
    yn2 = yn1;
    yn1 = v;
  }
  return out;
}

}  // namespace console::tools
