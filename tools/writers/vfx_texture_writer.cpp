/*
 * Draws five small textures from formulas and hands them to the dictionary writer as one image.
 * Shapes are carried mainly by alpha, which falls with distance from the centre, and the colour
 * packer's clamp turns values below zero into full transparency.
 */
#include "vfx_texture_writer.h"

#include <cmath>

#include "itxd_writer.h"

namespace quillmoor::writers {
namespace {

std::uint32_t Rgba(float r, float g, float b, float a) {
  // Clamps first, then truncates: 0.5 gives 127. The shape formulas rely on this, as they run
  // below 0 and above 1.
  auto byte = [](float v) { return static_cast<std::uint32_t>(v <= 0.0f ? 0 : v >= 1.0f ? 255 : v * 255.0f); };
  return (byte(r) << 24) | (byte(g) << 16) | (byte(b) << 8) | byte(a);
}

}  // namespace

// A soft white disc; a flame strip of four frames across (each narrower and
// yellower than the last); a vertical streak; a small drop; a warm colour
// look-up ramp of 32 entries (four rows alike).
std::vector<std::uint8_t> WriteEffectTextures(const std::string& name) {
  ItxdDesc d;
  d.name = name;
  d.nDictPlugins = 1;
  d.nTexPlugins = 2;
  std::vector<std::uint32_t> spot(16 * 16), flame(64 * 16), streak(16 * 16), drop(8 * 8);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The centre lies between pixels 7 and 8, which keeps the shapes symmetric; dx and dy run
      // from -0.9375 to 0.9375.
      const float dx = (static_cast<float>(x) - 7.5f) / 8.0f, dy = (static_cast<float>(y) - 7.5f) / 8.0f;
      const float r = std::sqrt(dx * dx + dy * dy);
      spot[y * 16 + x] = Rgba(1, 1, 1, 1.0f - r);
      // Alpha reaches zero at a sideways distance of 0.625, so only columns 3 to 12 show.
      streak[y * 16 + x] = Rgba(1, 1, 1, (1.0f - std::fabs(dx) * 1.6f) * (1.0f - std::fabs(dy)));
      for (int f = 0; f < 4; ++f) {
        // The frame widths are 1, 0.85, 0.7 and 0.55.
        const float w = 1.0f - 0.15f * static_cast<float>(f);
        const float ex = dx / w, ey = dy;
        const float e = std::sqrt(ex * ex + ey * ey * 0.6f);
        // Frames lie side by side in 64-pixel rows, so frame 2 starts at column 32.
        flame[y * 64 + f * 16 + x] = Rgba(1.0f, 0.35f + 0.15f * static_cast<float>(f) + 0.4f * (1.0f - e), 0.1f, 1.0f - e);
      }
    }
  }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const float dx = (static_cast<float>(x) - 3.5f) / 4.0f, dy = (static_cast<float>(y) - 3.5f) / 4.0f;
      drop[y * 8 + x] = Rgba(0.7f, 0.8f, 1.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
    }
  std::vector<std::uint32_t> lut(32 * 4);
  for (int x = 0; x < 32; ++x) {
    const float v = static_cast<float>(x) / 31.0f;
    // Entry 0 packs to 15, 5, 0 and entry 31 to 255, 239, 204, where red has been clamped from
    // 1.06.
    for (int y = 0; y < 4; ++y) lut[y * 32 + x] = Rgba(0.06f + 1.0f * v, 0.02f + 0.92f * v, 0.8f * v, 1.0f);
  }
  d.textures = {ItxdRgbaTexture("spot", 16, 16, spot), ItxdRgbaTexture("flame", 64, 16, flame),
                ItxdRgbaTexture("streak", 16, 16, streak), ItxdRgbaTexture("drop", 8, 8, drop),
                ItxdRgbaTexture("lut_warm", 32, 4, lut)};
  return WriteItxd(d);
}


}  // namespace quillmoor::writers
