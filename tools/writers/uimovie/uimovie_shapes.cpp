/*
 * Turns flat shapes into fill records and packs those records into bytes. TessellateUiShape comes
 * first: it checks each fill and makes one record description, with coordinates still in pixels.
 * WriteUiFillRecords then turns the descriptions into bytes, high byte first, with 16-bit
 * coordinates. AddUiShapeTextures works from the same fills on its own and puts the bitmaps of the
 * textured ones into a dictionary; the texture id ties a record to its bitmap.
 */
#include "uimovie/uimovie_shapes.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "uiplayer/game/render_fill_records.h"

namespace quillmoor::writers {

namespace FR = TULM::Vyx::FillRecord;

namespace {

// Overwrites four bytes that must already exist, high byte first: 0x01020304 is stored as 01 02 03
// 04.
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void PutFloat(std::vector<std::uint8_t>& out, std::size_t at, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  Put32(out, at, bits);
}
void Push16(std::vector<std::uint8_t>& out, std::int32_t v) {
  const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
  out.push_back(static_cast<std::uint8_t>(u >> 8));
  out.push_back(static_cast<std::uint8_t>(u));
}
// Clamps after rounding so that the 16-bit cast in Push16 does not wrap: 2000 pixels at 32 steps
// is 64000 and becomes 32767.
std::int32_t Fixed(float v, float steps) {
  const long r = std::lround(v * steps);
  return static_cast<std::int32_t>(r < -32768 ? -32768 : (r > 32767 ? 32767 : r));
}

// The finer step when every coordinate fits in 16 bits at 1/32 pixel.
bool NeedsSixteenths(const std::vector<float>& coords) {
  // 1100 pixels at 32 steps is 35200, too large for 16 bits; at 16 steps it is 17600 and fits.
  for (float v : coords)
    if (std::fabs(v) * FR::kScalePositive > 32767.0f) return true;
  return false;
}
bool FitsSixteenths(const std::vector<float>& coords) {
  // The negated test also turns down NaN, for which the comparison is false.
  for (float v : coords)
    if (!(std::fabs(v) * FR::kScaleNegative <= 32767.0f)) return false;
  return true;
}

UiFillRecordDesc Head(const UiShapeFill& fill) {
  UiFillRecordDesc r;
  std::memcpy(r.rgba, fill.rgba, 4);
  return r;
}

}  // namespace

std::vector<std::uint8_t> WriteUiFillRecords(const std::vector<UiFillRecordDesc>& records) {
  std::vector<std::uint8_t> out;
  for (const UiFillRecordDesc& r : records) {
    const std::size_t start = out.size();
    out.resize(start + FR::kHeadSize, 0);
    Put32(out, start + FR::kStyle, r.textureId != 0 ? FR::kStyleTexture : FR::kStyleSolid);
    for (int i = 0; i < 4; ++i) out[start + FR::kRed + static_cast<std::size_t>(i)] = r.rgba[i];
    PutFloat(out, start + FR::kTextureA, r.a);
    PutFloat(out, start + FR::kTextureB, r.b);
    PutFloat(out, start + FR::kTextureTx, r.tx);
    PutFloat(out, start + FR::kTextureC, r.c);
    PutFloat(out, start + FR::kTextureD, r.d);
    PutFloat(out, start + FR::kTextureTy, r.ty);
    Put32(out, start + FR::kTextureId, r.textureId);
    for (const UiFillCommand& c : r.commands) {
      const int n = c.quad ? FR::kQuadCount : static_cast<int>(c.coords.size() / 2);
      // The sign of the count word carries the step, so a strip of five points in sixteenths is
      // written as -5.
      Push16(out, c.sixteenths ? -n : n);
      const float steps = c.sixteenths ? FR::kScaleNegative : FR::kScalePositive;
      for (float v : c.coords) Push16(out, Fixed(v, steps));
    }
    Push16(out, 0);
    // The length is known only now; it covers the head, the commands and the closing 0 word.
    Put32(out, start + FR::kLength, static_cast<std::uint32_t>(out.size() - start));
  }
  return out;
}

bool TessellateUiShape(const std::vector<UiShapeFill>& fills, std::vector<UiFillRecordDesc>* out, std::string* error) {
  // A failure further down leaves the records of the earlier fills in out.
  out->clear();
  for (std::size_t f = 0; f < fills.size(); ++f) {
    const UiShapeFill& fill = fills[f];
    auto fail = [&](const char* why) {
      if (error != nullptr) *error = "fill " + std::to_string(f) + ": " + why;
      return false;
    };
    if (!FitsSixteenths(fill.points)) return fail("coordinates beyond the 16-bit range");
    UiFillRecordDesc r = Head(fill);
    if (fill.kind == UiShapeFill::Rect || fill.kind == UiShapeFill::TexturedRect) {
      if (fill.points.size() != 4) return fail("a rectangle takes L T R B");
      UiFillCommand quad;
      quad.quad = true;
      quad.coords = fill.points;
      quad.sixteenths = NeedsSixteenths(quad.coords);
      if (fill.kind == UiShapeFill::TexturedRect) {
        if (fill.textureId == 0 || fill.textureWidth <= 0 || fill.textureHeight <= 0 ||
            fill.texels.size() != static_cast<std::size_t>(fill.textureWidth) * fill.textureHeight * 4)
          return fail("a textured rectangle needs a texture id and width x height RGBA texels");
        const float w = fill.points[2] - fill.points[0], h = fill.points[3] - fill.points[1];
        if (w == 0.0f || h == 0.0f) return fail("a textured rectangle needs an area");
        // Stage pixels onto the bitmap's texels, the whole bitmap across the rectangle.
        r.textureId = fill.textureId;
        // With L = 10, R = 74 and a bitmap 128 wide, a is 2 and tx is -20, so x = 10 gives u = 0
        // and x = 74 gives u = 128.
        r.a = static_cast<float>(fill.textureWidth) / w;
        r.d = static_cast<float>(fill.textureHeight) / h;
        r.b = r.c = 0.0f;
        r.tx = 0.0f - fill.points[0] * r.a;  // never -0
        r.ty = 0.0f - fill.points[1] * r.d;
      }
      r.commands.push_back(quad);
    } else {
      const std::size_t n = fill.points.size() / 2;
      if (n < 3 || fill.points.size() % 2 != 0) return fail("a polygon takes at least three x y points");
      // Convex polygon as a zig-zag strip: p0, p1, p(n-1), p2, p(n-2), ...
      std::vector<float> strip;
      // Five points come out as p0, p1, p4, p2, p3: odd steps take from the low end, later even
      // steps from the high end.
      for (std::size_t lo = 0, hi = n - 1, i = 0; strip.size() < 2 * n; ++i) {
        const std::size_t k = i == 0 ? lo++ : (i % 2 == 1 ? lo++ : hi--);
        strip.push_back(fill.points[2 * k]);
        strip.push_back(fill.points[2 * k + 1]);
      }
      // One step is chosen for the entire strip, so the two vertices shared by neighbouring pieces
      // round alike in both.
      const bool sixteenths = NeedsSixteenths(strip);
      // Pieces of at most the renderer's buffer, overlapping by two vertices
      // from even starts (every triangle kept, windings unchanged).
      constexpr std::size_t kMax = FR::kMaxStripVertices;
      for (std::size_t start = 0;;) {
        const std::size_t count = n - start < kMax ? n - start : kMax;
        UiFillCommand piece;
        piece.sixteenths = sixteenths;
        piece.coords.assign(strip.begin() + static_cast<std::ptrdiff_t>(2 * start),
                            strip.begin() + static_cast<std::ptrdiff_t>(2 * (start + count)));
        r.commands.push_back(piece);
        if (start + count >= n) break;
        // With 300 points and pieces of 256, the second piece starts at 254 and holds 46.
        start += count - 2;
      }
    }
    out->push_back(r);
  }
  return true;
}

void AddUiShapeTextures(const std::vector<UiShapeFill>& fills, const std::string& title, ItxdDesc* dictionary) {
  for (const UiShapeFill& fill : fills) {
    if (fill.kind != UiShapeFill::TexturedRect || fill.textureId == 0) continue;
    char name[128];
    // snprintf cuts a long title, so the name has at most 127 characters.
    std::snprintf(name, sizeof name, "%d_%s", static_cast<int>(fill.textureId), title.c_str());
    std::vector<std::uint32_t> rgba(fill.texels.size() / 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      const std::uint8_t* p = &fill.texels[4 * i];
      // Red goes into the high byte and alpha into the low one.
      rgba[i] = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    }
    ItxdTextureDesc texture = ItxdRgbaTexture(name, fill.textureWidth, fill.textureHeight, rgba);
    texture.filterAddressing = 0x1102;  // linear, clamped
    dictionary->textures.push_back(std::move(texture));
  }
}

}  // namespace quillmoor::writers
