// Object glow: the owners' pixels are marked in destination alpha, then a
// half-size copy of the alpha is sampled at the centre and four diagonal
// taps and added (or blended) around them in the glow's colour.
#include "effects/gx/render_glue.h"
#include "effects/gx/screen_post.h"
#include "framework/core/graphics/shader_overrides.h"

namespace TULM::Fulgor {

namespace {

// The glow's taps lie on a grid of half-size texels: Init stores the size of one such texel in
// texture coordinates, and Render turns it into four offset matrices. Prep must run before the
// owners are drawn and Render after them, because Prep leaves colour writes off and the owner flag
// set until Render undoes both.
float sampleDeltaU = 0.0f, sampleDeltaV = 0.0f;
float glowMatrices[4][3][4] = {};

void Identity(float (&m)[3][4]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
}

// Sets the two inputs ShaderBegin relies on, so it has to run first. The width counts half-size
// texels: on a 640-wide screen the step is 1/320, so a width of 2 shifts the taps by 0.00625.
void ScreenGlow_UpdateParams(const float (&colour)[4], float width) {
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanMatColor(GX_COLOR0A0, ColorOf(color2rgba8(colour)));
  const float u = width * sampleDeltaU, v = width * sampleDeltaV;
  const float offsets[4][2] = {{-u, -v}, {u, -v}, {-u, v}, {u, v}};
  for (int i = 0; i < 4; ++i) {
    Identity(glowMatrices[i]);
    glowMatrices[i][0][3] = offsets[i][0];
    glowMatrices[i][1][3] = offsets[i][1];
  }
}

// Stages 0 to 4 each add sampled alpha times the raster alpha, which Render sets to 0.2. That is
// byte 51, so five fully marked taps sum to 255. Stage 5 then multiplies this coverage by the glow
// colour.
void ScreenGlow_ShaderBegin() {
  GXSetNumTexGens(5);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
  for (std::uint32_t i = 0; i < 4; ++i) {
    // Texture matrix ids are three apart, because each matrix takes three rows of the chip's
    // matrix memory.
    const std::uint32_t matrix = GX_TEXMTX0 + 3 * i;
    GXLoadTexMtxImm(glowMatrices[i], matrix, GX_MTX2x4);
    GXSetTexCoordGen(static_cast<GXTexCoordID>(i + 1), GX_TG_MTX2x4, GX_TG_TEX0, matrix);
  }
  GXSetNumTevStages(6);
  for (std::uint32_t i = 0; i < 5; ++i) {
    const auto stage = static_cast<GXTevStageID>(i);
    GXSetTevOrder(stage, static_cast<GXTexCoordID>(i), GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_TEXA, GX_CC_RASA, i == 0 ? GX_CC_ZERO : GX_CC_CPREV);
    GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
  }
  GXSetTevOrder(GX_TEVSTAGE5, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevColorIn(GX_TEVSTAGE5, GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASC, GX_CC_ZERO);
  GXSetTevColorOp(GX_TEVSTAGE5, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
  for (std::uint32_t i = 0; i < 6; ++i) {
    const auto stage = static_cast<GXTevStageID>(i);
    GXSetTevKAlphaSel(stage, GX_TEV_KASEL_8_8);
    GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
  }
}

}  // namespace

void ScreenGlow::Init() {
  // A screen less than two pixels across gets a step of 0, which avoids the division and puts the
  // taps on the centre.
  sampleDeltaU = clues.width >= 2 ? 1.0f / static_cast<float>(clues.width / 2) : 0.0f;
  sampleDeltaV = clues.height >= 2 ? 1.0f / static_cast<float>(clues.height / 2) : 0.0f;
  for (auto& m : glowMatrices) Identity(m);
}

void ScreenGlow::Prep(ZwCamera* camera) {
  GXSetColorUpdate(0);
  GXSetAlphaUpdate(1);
  BeginScreenSpace(camera);
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
  // Alpha has to be 0 over the whole frame before the owners draw, or old alpha would glow too.
  const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  EmitFullScreenRGBQuad(camera, clear);
  EndScreenSpace(camera);
  ShaderOverrides::flags |= ShaderOverrides::kGlowOwners;
  GXSetCullMode(GX_CULL_FRONT);
  // Owners are tested against the frame's depth but don't write it, so hidden parts leave no mark.
  GXSetZMode(1, GX_LEQUAL, 0);
}

void ScreenGlow::Render(ZwCamera* camera, const float (&colour)[4], float width, int blendtype, float, float,
                        int options) {
  // The flag and colour writes are restored ahead of the early return; otherwise an invisible glow
  // would leave later draws without colour.
  ShaderOverrides::flags &= ~ShaderOverrides::kGlowOwners;
  GXSetColorUpdate(1);
  if (colour[3] < 0.01f) return;
  BeginScreenSpace(camera);
  CaptureSceneAlphaTexture(false, true);
  SetSceneTexture(GX_TEXMAP0);
  // With option bit 2 the glow is scaled by one minus the frame's alpha, so it vanishes on the
  // owners' own pixels and shows around them.
  const GXBlendFactor source = (options & 2) != 0 ? GX_BL_INVDSTALPHA : GX_BL_ONE;
  switch (blendtype) {
    case 0: GXSetBlendMode(GX_BM_BLEND, source, GX_BL_ONE, GX_LO_CLEAR); break;
    case 2: GXSetBlendMode(GX_BM_SUBTRACT, source, GX_BL_ONE, GX_LO_CLEAR); break;
    case 3: GXSetBlendMode(GX_BM_BLEND, source, GX_BL_ZERO, GX_LO_CLEAR); break;
    default: GXSetBlendMode(GX_BM_BLEND, source, GX_BL_INVSRCALPHA, GX_LO_CLEAR); break;
  }
  float handed[4];
  // Type 3 overwrites the frame and takes the colour unscaled; the other types carry the opacity
  // inside the colour, since the alpha slot below holds the tap weight.
  for (int k = 0; k < 3; ++k) handed[k] = blendtype == 3 ? colour[k] : colour[k] * colour[3];
  handed[3] = 0.2f;
  ScreenGlow_UpdateParams(handed, width);
  ScreenGlow_ShaderBegin();
  EmitFullScreenQuad(camera);
  EndScreenSpace(camera);
  Flush_ZwDlStateCache();
}

}  // namespace TULM::Fulgor
