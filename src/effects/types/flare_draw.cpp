/*
 * Builds and draws flare rings, stars and sprites as triangle strips through GX. FlareStrip
 * computes the vertices on the CPU and DrawFlareStrip sends them, while AddQuad computes and sends
 * a single turned rectangle. Both drawing functions first call Begin, which sets up colour,
 * texture stages, blending and the vertex layout. The vertices sent afterwards must match that
 * layout exactly, so the textured and sampled flags have to agree in both places.
 */
#include "effects/types/flare_draw.h"

#include <algorithm>
#include <cmath>

#include "effects/gx/render_glue.h"
#include "engine/driver/dl_texture.h"

namespace TULM::Fulgor {

namespace {

constexpr float kTwoPi = 6.28318531f;

GXColor Scaled(std::uint32_t rgba, float alpha) {
  const float a = static_cast<float>(rgba & 0xFF) * std::clamp(alpha, 0.0f, 1.0f);
  return GXColor{static_cast<std::uint8_t>(rgba >> 24), static_cast<std::uint8_t>(rgba >> 16),
                 static_cast<std::uint8_t>(rgba >> 8), static_cast<std::uint8_t>(a)};
}

// Vertex colours (or the material colour), the texture and the occlusion
// sample multiplied in, additive (or alpha) blending without depth.
void Begin(bool vertexColour, GXColor material, bool textured, bool sampled, bool additive = true) {
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, vertexColour ? GX_SRC_VTX : GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanMatColor(GX_COLOR0A0, material);
  const int sets = (textured ? 1 : 0) + (sampled ? 1 : 0);
  GXSetNumTexGens(static_cast<std::uint8_t>(sets));
  for (int i = 0; i < sets; ++i)
    GXSetTexCoordGen(static_cast<GXTexCoordID>(i), GX_TG_MTX2x4, static_cast<GXTexGenSrc>(GX_TG_TEX0 + i),
                     GX_IDENTITY);
  GXSetNumIndStages(0);
  GXSetNumTevStages(static_cast<std::uint8_t>(sampled ? 2 : 1));
  if (textured) {
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
  } else {
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  }
  GXSetTevDirect(GX_TEVSTAGE0);
  if (sampled) {
    GXLoadTexObj(&clues.occl_tex, GX_TEXMAP1);
    // Coordinate sets are numbered without gaps, so the occlusion sample uses set 0 when there is
    // no sprite texture and set 1 otherwise.
    const auto coord = static_cast<GXTexCoordID>(textured ? 1 : 0);
    GXSetTevOrder(GX_TEVSTAGE1, coord, GX_TEXMAP1, GX_COLOR_NULL);
    GXSetTevDirect(GX_TEVSTAGE1);
    // With these inputs the stage yields previous colour times texture, and the alpha setup below
    // does the same. Blending multiplies by source alpha again, so in additive mode a sample of
    // 0.5 leaves 0.5 * 0.5 = a quarter of the light.
    GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_CPREV, GX_CC_TEXC, GX_CC_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_APREV, GX_CA_TEXA, GX_CA_ZERO);
    GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
  }
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, additive ? GX_BL_ONE : GX_BL_INVSRCALPHA, GX_LO_CLEAR);
  GXSetZMode(0, GX_ALWAYS, 0);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  if (vertexColour) {
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  }
  for (int i = 0; i < sets; ++i) {
    const auto attr = static_cast<GXAttr>(GX_VA_TEX0 + i);
    GXSetVtxDesc(attr, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT7, attr, GX_TEX_ST, GX_F32, 0);
  }
}

}  // namespace

int FlareSegments(std::uint8_t type, std::uint8_t resolution) {
  int n = std::clamp(static_cast<int>(resolution), 3, 32);
  // Star points alternate between two radii, so an odd count would close on the wrong one; 5
  // becomes 6. The largest odd value, 31, becomes 32 and stays within the limit.
  if (type == 2 && (n & 1) != 0) ++n;
  return n;
}

// Offset 0 is the corona, 1 the screen centre, and 2 the mirrored point beyond it: x 100 with dx
// 220 gives 100, 320 and 540.
void FlareCentre(const TSampleInfo& info, float flareOffset, float& x, float& y) {
  x = info.x + flareOffset * info.dx;
  y = info.y + flareOffset * info.dy;
}

std::vector<FlareVertex> FlareStrip(const FlareElement& e, float x, float y, float sx, float sy, float alpha) {
  const int n = FlareSegments(e.type, e.resolution);
  const GXColor c0 = Scaled(e.rgba0, alpha), c1 = Scaled(e.rgba1, alpha);
  std::vector<FlareVertex> out;
  out.reserve(static_cast<std::size_t>(2 * (n + 1)));
  // Runs to n inclusive, because the last pair repeats the first angle to close the shape.
  for (int i = 0; i <= n; ++i) {
    const float a = e.angle + kTwoPi * static_cast<float>(i) / static_cast<float>(n);
    const float c = std::cos(a), s = std::sin(a);
    if (e.type == 2) {
      const float r = (i & 1) == 0 ? e.radius0 : e.radius1;
      // Repeating the centre in each pair makes the strip act as a fan: every other triangle has
      // no area, and the rest span the centre and two neighbouring points.
      out.push_back({x, y, c0});
      out.push_back({x + c * r * sx, y + s * r * sy, c1});
    } else {
      out.push_back({x + c * e.radius0 * sx, y + s * e.radius0 * sy, c0});
      out.push_back({x + c * e.radius1 * sx, y + s * e.radius1 * sy, c1});
    }
  }
  return out;
}

void DrawFlareStrip(const std::vector<FlareVertex>& strip, bool sampled) {
  if (strip.empty()) return;
  // The white material colour has no effect here, since the channel takes its colour from the
  // vertices.
  Begin(true, GXColor{255, 255, 255, 255}, false, sampled);
  GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT7, static_cast<std::uint16_t>(strip.size()));
  for (const FlareVertex& v : strip) {
    GXPosition3f32(v.x, v.y, 0.0f);
    GXColor4u8(v.colour.r, v.colour.g, v.colour.b, v.colour.a);
    // In a texture 32 texels wide, 1/32 is the corner shared by the first 2 x 2 texels, so linear
    // filtering averages all four equally.
    if (sampled) GXTexCoord2f32(1.0f / 32.0f, 1.0f / 32.0f);
  }
  GXEnd();
  clues.mode = 0;
}

void AddQuad(GXColor colour, ZwTexture* texture, float x, float y, float hx, float hy, float angle, bool sampled,
             bool additive) {
  const bool textured = texture != nullptr;
  if (textured) _zwDlTextureSet(texture, 0);
  Begin(false, colour, textured, sampled, additive);
  const float c = std::cos(angle), s = std::sin(angle);
  const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT7, 4);
  for (const auto& k : corners) {
    const float px = k[0] * hx, py = k[1] * hy;
    // Half sizes are applied before the turn, so the sprite keeps its proportions. With hx 10, hy
    // 5 and a quarter turn, corner (1, -1) lands at (x + 5, y + 10).
    GXPosition3f32(x + px * c - py * s, y + px * s + py * c, 0.0f);
    if (textured) GXTexCoord2f32(0.5f * (k[0] + 1.0f), 0.5f * (k[1] + 1.0f));
    if (sampled) GXTexCoord2f32(1.0f / 32.0f, 1.0f / 32.0f);
  }
  GXEnd();
  clues.mode = 0;
}

}  // namespace TULM::Fulgor
