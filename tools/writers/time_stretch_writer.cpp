/*
 * Computes time-stretch side data by picking, for each full window of samples, the shift at which
 * the following waveform best matches the window, and storing it as one byte after a short header.
 */
#include "writers/time_stretch_writer.h"

#include <algorithm>
#include <cmath>

namespace quillmoor::writers {

std::vector<std::uint8_t> WriteTimeStretchData(const std::vector<std::int16_t>& x, std::int32_t window) {
  // Clearing the low bit comes before the clamp: 1 becomes 0, then 2. The limit of 510 keeps w / 2
  // within one byte.
  const std::int32_t w = std::clamp(window & ~1, 2, 510);
  const auto total = static_cast<std::uint32_t>(x.size());
  std::vector<std::uint8_t> out = {0, static_cast<std::uint8_t>(w / 2), static_cast<std::uint8_t>(total >> 24),
                                   static_cast<std::uint8_t>(total >> 16), static_cast<std::uint8_t>(total >> 8),
                                   static_cast<std::uint8_t>(total)};
  auto at = [&](std::size_t i) { return i < x.size() ? static_cast<double>(x[i]) : 0.0; };
  // A shorter tail gets no byte: 1000 samples with a window of 300 give three.
  for (std::size_t p = 0; p + static_cast<std::size_t>(w) <= x.size(); p += static_cast<std::size_t>(w)) {
    // The shift whose continuation looks most like the window itself: a
    // splice there joins the waveform in phase.
    std::int32_t bestD = w;
    double best = -2.0;
    for (std::int32_t d = w / 2; d <= w; ++d) {
      double xy = 0.0, xx = 0.0, yy = 0.0;
      for (std::int32_t k = 0; k < w; ++k) {
        const double a = at(p + static_cast<std::size_t>(k));
        const double b = at(p + static_cast<std::size_t>(k + d));
        xy += a * b;
        xx += a * a;
        yy += b * b;
      }
      const double score = xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
      // The margin keeps the smaller shift on a tie, so a silent window, scoring 0 throughout,
      // stores 0.
      if (score > best + 1e-12) {
        best = score;
        bestD = d;
      }
    }
    out.push_back(static_cast<std::uint8_t>(bestD - w / 2));
  }
  return out;
}

}  // namespace quillmoor::writers
