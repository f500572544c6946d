// The light objects and per-vertex lighting of the colour channels.
#include <bit>
#include <cmath>
#include <cstring>

#include "gp.h"

namespace {

// The layer's layout of GXLightObj: the colour (RGBA in one word), then
// floats: position, direction, a0..a2 and k0..k2.
enum LightWord : unsigned { kColour = 0, kPos = 1, kDir = 4, kAngle = 7, kDistance = 10 };

// Stores the bit patterns unconverted, so LoadLight gets the same floats back with the reverse
// bit_cast. The null check here covers every setter that goes through this helper.
void SetFloats(GXLightObj* light, unsigned at, float x, float y, float z) {
  if (light == nullptr) return;
  light->words[at] = std::bit_cast<std::uint32_t>(x);
  light->words[at + 1] = std::bit_cast<std::uint32_t>(y);
  light->words[at + 2] = std::bit_cast<std::uint32_t>(z);
}

}  // namespace

void GXInitLightColor(GXLightObj* light, GXColor c) {
  if (light == nullptr) return;
  // Red sits in the top byte, the order LoadLight unpacks: {255, 128, 0, 255} becomes 0xFF8000FF.
  light->words[kColour] = (std::uint32_t{c.r} << 24) | (std::uint32_t{c.g} << 16) | (std::uint32_t{c.b} << 8) | c.a;
}
void GXInitLightPos(GXLightObj* light, float x, float y, float z) { SetFloats(light, kPos, x, y, z); }
void GXInitLightDir(GXLightObj* light, float nx, float ny, float nz) { SetFloats(light, kDir, nx, ny, nz); }
void GXInitLightAttn(GXLightObj* light, float a0, float a1, float a2, float k0, float k1, float k2) {
  SetFloats(light, kAngle, a0, a1, a2);
  SetFloats(light, kDistance, k0, k1, k2);
}
void GXInitLightAttnA(GXLightObj* light, float a0, float a1, float a2) { SetFloats(light, kAngle, a0, a1, a2); }
void GXInitLightAttnK(GXLightObj* light, float k0, float k1, float k2) { SetFloats(light, kDistance, k0, k1, k2); }

// Picks a0..a2 so that a0 + a1 c + a2 c^2, with c the cosine off the spot's axis, shapes the cone.
// A cutoff outside (0, 90] or GX_SP_OFF leaves 1, 0, 0, a factor of 1 at every angle.
void GXInitLightSpot(GXLightObj* light, float cutoff, GXSpotFn spot) {
  float a0 = 1, a1 = 0, a2 = 0;
  if (cutoff > 0.0f && cutoff <= 90.0f && spot != GX_SP_OFF) {
    const float r = static_cast<float>(std::cos(static_cast<double>(cutoff) * 3.14159265358979323846 / 180.0));
    const float d = (1.0f - r) * (1.0f - r);
    switch (spot) {
      case GX_SP_FLAT:
        // 1000 (c - r): negative outside the cone, where Factor makes it 0, and steep inside. It
        // far exceeds 1 there; Shade's clamp of the sum limits the result.
        a0 = -1000.0f * r;
        a1 = 1000.0f;
        break;
      case GX_SP_COS:
        // (c - r) / (1 - r): 0 at the cone's edge, 1 on the axis. A cutoff of 60 degrees gives r =
        // 0.5, so a0 = -1, a1 = 2 and c = 0.75 yields 0.5.
        a0 = -r / (1.0f - r);
        a1 = 1.0f / (1.0f - r);
        break;
      case GX_SP_COS2:
        a0 = 0.0f;
        a1 = -r / (1.0f - r);
        a2 = 1.0f / (1.0f - r);
        break;
      case GX_SP_SHARP:
        // Expands 1 - ((1 - c) / (1 - r))^2, which rises fast from the edge: r = 0.5 and c = 0.75
        // yield 0.75.
        a0 = r * (r - 2.0f) / d;
        a1 = 2.0f / d;
        a2 = -1.0f / d;
        break;
      case GX_SP_RING1:
        // Expands 4 (c - r)(1 - c) / d: 0 on the axis and at the edge, 1 halfway between them in
        // cosine.
        a0 = -4.0f * r / d;
        a1 = 4.0f * (1.0f + r) / d;
        a2 = -4.0f / d;
        break;
      case GX_SP_RING2:
        // Expands 1 - 2 (c - r)^2 / d: 1 at the cutoff angle, -1 on the axis, which Factor turns
        // into 0.
        a0 = 1.0f - 2.0f * r * r / d;
        a1 = 4.0f * r / d;
        a2 = -2.0f / d;
        break;
      default:
        break;
    }
  }
  SetFloats(light, kAngle, a0, a1, a2);
}

void GXInitLightDistAttn(GXLightObj* light, float refDistance, float refBrightness, GXDistAttnFn function) {
  float k0 = 1, k1 = 0, k2 = 0;
  if (refDistance >= 0.0f && refBrightness > 0.0f && refBrightness < 1.0f) {
    // The divisor must reach 1 / refBrightness at refDistance; k0 supplies 1 and this is the
    // remainder. Brightness 0.25 at distance 10 gives 3, so the gentle k1 is 0.3 and 1 + 0.3 * 10
    // = 4.
    const float fall = (1.0f - refBrightness) / refBrightness;
    switch (function) {
      case GX_DA_GENTLE:
        k1 = fall / refDistance;
        break;
      case GX_DA_MEDIUM:
        k1 = 0.5f * fall / refDistance;
        k2 = 0.5f * fall / (refDistance * refDistance);
        break;
      case GX_DA_STEEP:
        k2 = fall / (refDistance * refDistance);
        break;
      default:
        break;
    }
  }
  SetFloats(light, kDistance, k0, k1, k2);
}

namespace console::gx {

// Reads 13 words, so the whole light object must be present. The lit-vertex cache is not touched
// here: the caller has to call LightingChanged.
void LoadLight(GpState& gp, u32 slot, const u32* words) {
  if (slot >= 8) return;
  Light& l = gp.lights[slot];
  for (int k = 0; k < 4; ++k) l.colour[k] = static_cast<float>((words[kColour] >> (24 - 8 * k)) & 0xFF) / 255.0f;
  for (int i = 0; i < 3; ++i) {
    l.pos[i] = std::bit_cast<float>(words[kPos + i]);
    l.dir[i] = std::bit_cast<float>(words[kDir + i]);
    l.a[i] = std::bit_cast<float>(words[kAngle + i]);
    l.k[i] = std::bit_cast<float>(words[kDistance + i]);
  }
}

namespace {

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// What a light gives a vertex before its colour: the diffuse factor times the
// attenuation, under a channel's functions.
struct LightGeometry {
  float nl;    // n.l
  float dist;  // |L|
  float spot;  // -l.direction
  float spec;  // max(n.direction, 0)
};

LightGeometry Geometry(const Light& light, const float view[3], const float normal[3]) {
  LightGeometry g;
  float l[3] = {light.pos[0] - view[0], light.pos[1] - view[1], light.pos[2] - view[2]};
  g.dist = std::sqrt(Dot(l, l));
  // A light exactly at the vertex keeps a zero vector, so n.l and the spot cosine become 0 instead
  // of NaN.
  if (g.dist > 0.0f) {
    const float inv = 1.0f / g.dist;
    for (float& c : l) c *= inv;
  }
  g.nl = Dot(normal, l);
  g.spot = -Dot(l, light.dir);
  // Specular attenuation uses the light's direction field as the vector to compare with the
  // normal, not as a spot axis.
  const float nh = Dot(normal, light.dir);
  g.spec = nh > 0.0f ? nh : 0.0f;
  return g;
}

float Factor(const Channel& ch, const Light& light, const LightGeometry& g) {
  float diffuse = 1.0f;
  // The signed form may be negative, in which case the light subtracts from the channel's sum.
  if (ch.diffuse == GX_DF_SIGN) diffuse = g.nl;
  else if (ch.diffuse == GX_DF_CLAMP) diffuse = g.nl > 0.0f ? g.nl : 0.0f;
  if (ch.attenuation != GX_AF_SPOT && ch.attenuation != GX_AF_SPEC) return diffuse;
  float c, divisor;
  if (ch.attenuation == GX_AF_SPOT) {
    c = g.spot;
    divisor = light.k[0] + light.k[1] * g.dist + light.k[2] * g.dist * g.dist;
  } else {
    // A surface facing away from the light gets no highlight, whatever its n.direction. Here c
    // feeds both polynomials, so the k coefficients no longer act on distance.
    c = g.nl > 0.0f ? g.spec : 0.0f;
    divisor = light.k[0] + light.k[1] * c + light.k[2] * c * c;
  }
  // Written as a negation so that a NaN divisor also returns 0.
  if (!(divisor > 0.0f)) return 0.0f;
  float angle = light.a[0] + light.a[1] * c + light.a[2] * c * c;
  // Without this stop, a negative angle term times a negative signed diffuse would light the
  // vertex.
  if (angle < 0.0f) angle = 0.0f;
  return diffuse * angle / divisor;
}

}  // namespace

namespace {

// Lit results of recent vertices: a vertex that strips and lists of the same
// mesh send again (by the same values, matrix and lighting state) is lit
// once. Used by the GP's thread only.
struct LitEntry {
  u64 generation = 0;  // 0: empty
  float pos[3], normal[3];
  u8 colour[2][4];
  u32 matrix;
  float out[2][4];
};
// Must stay a power of two: Slot masks the hash with kLitEntries - 1.
constexpr u32 kLitEntries = 2048;
LitEntry gLit[kLitEntries];
u64 gLightingGeneration = 1;

bool Same(const LitEntry& e, const Vertex& v) {
  return std::memcmp(e.pos, v.pos, sizeof e.pos) == 0 && std::memcmp(e.normal, v.normal, sizeof e.normal) == 0 &&
         std::memcmp(e.colour, v.colour, sizeof e.colour) == 0 && e.matrix == v.matrix;
}

u32 Slot(const Vertex& v) {
  u32 words[11];
  std::memcpy(words, v.pos, 12);
  std::memcpy(words + 3, v.normal, 12);
  std::memcpy(words + 6, v.colour, 8);
  words[8] = v.matrix;
  u32 h = 2166136261u;
  for (int i = 0; i < 9; ++i) h = (h ^ words[i]) * 16777619u;
  return (h ^ (h >> 15)) & (kLitEntries - 1);
}

void Shade(const GpState& gp, const Vertex& v, const float view[3], const float normal[3], float out[2][4]);

}  // namespace

// Makes every kept entry stale at once without clearing the table. The counter starts at 1, so it
// never matches the 0 of an empty entry.
void LightingChanged() { ++gLightingGeneration; }

void LightVertex(const GpState& gp, const Vertex& v, const float view[3], const float normal[3], float out[2][4]) {
  LitEntry& e = gLit[Slot(v)];
  // view and normal are not part of the key: they must follow from the vertex's own values, its
  // matrix slot and the current matrices.
  if (e.generation != gLightingGeneration || !Same(e, v)) {
    Shade(gp, v, view, normal, e.out);
    e.generation = gLightingGeneration;
    std::memcpy(e.pos, v.pos, sizeof e.pos);
    std::memcpy(e.normal, v.normal, sizeof e.normal);
    std::memcpy(e.colour, v.colour, sizeof e.colour);
    e.matrix = v.matrix;
  }
  std::memcpy(out, e.out, sizeof e.out);
}

namespace {

void Shade(const GpState& gp, const Vertex& v, const float view[3], const float normal[3], float out[2][4]) {
  u32 mask = 0;
  for (u32 c = 0; c < 4; ++c)
    if (gp.channels[c].lighting) mask |= gp.channels[c].lightMask;
  // Computed once per light and shared by the channels. Entries outside the mask stay
  // uninitialised; the loop below reads only lights of lit channels, which the mask includes.
  LightGeometry geometry[8];
  for (u32 i = 0; i < 8; ++i)
    if (mask & (1u << i)) geometry[i] = Geometry(gp.lights[i], view, normal);
  for (u32 c = 0; c < 4; ++c) {
    // Channel c gives components 0-2 (colour) or 3 (alpha) of pair c & 1.
    const Channel& ch = gp.channels[c];
    const u32 pair = c & 1, first = c < 2 ? 0 : 3, last = c < 2 ? 3 : 4;
    if (!ch.lighting) {
      // Written even when the material comes from the register; the rasteriser then takes the
      // register value itself (FromRegister).
      for (u32 k = first; k < last; ++k) out[pair][k] = v.colour[pair][k];
      continue;
    }
    float sum[4];
    for (u32 k = first; k < last; ++k)
      sum[k] = (ch.ambientSource == GX_SRC_VTX ? v.colour[pair][k] : ch.ambient[k]) / 255.0f;
    for (u32 i = 0; i < 8; ++i) {
      if ((ch.lightMask & (1u << i)) == 0) continue;
      const float f = Factor(ch, gp.lights[i], geometry[i]);
      for (u32 k = first; k < last; ++k) sum[k] += gp.lights[i].colour[k] * f;
    }
    for (u32 k = first; k < last; ++k) {
      const float material = ch.materialSource == GX_SRC_VTX ? v.colour[pair][k] : ch.material[k];
      // Clamped only after all lights are summed, so a subtracting light can offset one that
      // overshoots 1.
      const float lit = sum[k] < 0.0f ? 0.0f : (sum[k] > 1.0f ? 1.0f : sum[k]);
      out[pair][k] = static_cast<float>(static_cast<s32>(material * lit + 0.5f));  // not negative: rounds
    }
  }
}

}  // namespace

}  // namespace console::gx
