/*
 * Computes a square texture of a round, soft-edged blob and hands its pixels to ItxdRgbaTexture
 * under the caller's name.
 */
#include "writers/shadow_texture_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quillmoor::writers {

ItxdTextureDesc ShadowBlobTexture(const std::string& name) {
  constexpr int n = kShadowTextureSize;
  std::vector<std::uint32_t> rgba(static_cast<std::size_t>(n * n));
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const float dx = (static_cast<float>(x) + 0.5f) / (n / 2.0f) - 1.0f;
      const float dy = (static_cast<float>(y) + 0.5f) / (n / 2.0f) - 1.0f;
      const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
      // With t = 1 - r this is t * t * (3 - 2t), so r = 0.5 gives 0.5, stored as 128.
      const float a = (1.0f - r) * (1.0f - r) * (3.0f - 2.0f * (1.0f - r));  // smooth to the rim
      // Only the lowest byte, the alpha, is set; the colour bytes stay 0.
      rgba[static_cast<std::size_t>(y * n + x)] = static_cast<std::uint32_t>(std::lround(255.0f * a));
    }
  }
  return ItxdRgbaTexture(name, n, n, rgba);
}

}  // namespace quillmoor::writers
