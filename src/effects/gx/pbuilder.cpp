/*
 * Draws batches of coloured, optionally textured vertices directly through GX. The builder gathers
 * a mode word, a colour and vertices; End turns the mode into blend, depth, alpha-test and
 * texture-stage state and then sends the vertices. That state is programmed only when the mode
 * differs from the one kept in the shared clues, whereas textures and the matrix are loaded as
 * soon as they are set. SetMatrix reads the view matrix from clues, so that must be filled in
 * first.
 */
#include "effects/gx/pbuilder.h"

#include "console/gx.h"
#include "effects/glue/game_glue.h"
#include "effects/gx/render_glue.h"
#include "engine/driver/dl_texture.h"

namespace TULM::IM {

using TULM::Fulgor::clues;

std::uint32_t PBuilderPCT::s_statePrograms = 0;

// The builders set GX state directly, so the driver's state cache is flushed when the context
// ends.
BContext::~BContext() { TULM::Fulgor::Flush_ZwDlStateCache(); }

// Each texture is loaded into its map at once, and only the mode bits wait for End. Null clears
// the bit, and End then sends no coordinate for that texture.
void PBuilder::SetTexture(ZwTexture* tex, ZwTexture* tex2) {
  if (tex != nullptr) {
    TULM::Fulgor::SetTextureAddress(tex, 3, 3);
    _zwDlTextureSet(tex, 0);
    texC = GX_CC_TEXC;
    texA = GX_CA_TEXA;
    mode |= kTex;
  } else {
    mode &= ~kTex;
  }
  if (tex2 != nullptr) {
    TULM::Fulgor::SetTextureAddress(tex2, 3, 3);
    _zwDlTextureSet(tex2, 1);
    texC2 = GX_CC_TEXC;
    texA2 = GX_CA_TEXA;
    mode |= kTex2;
  } else {
    mode &= ~kTex2;
  }
}

PBuilderPCT::PBuilderPCT(BContext&, std::uint32_t) {
  // The remembered mode is dropped because the set-up below clears the vertex descriptors that
  // went with it.
  clues.mode = 0;
  GXClearVtxDesc();
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_TEX1, GX_TEX_ST, GX_F32, 0);
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanCtrl(GX_COLOR1A1, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetCurrentMtx(GX_PNMTX0);
  GXSetCullMode(GX_CULL_NONE);
}

void PBuilderPCT::SetMatrix(const float (&m)[4][4]) {
  float mv[4][4];
  TULM::Fulgor::Mat44Mul(mv, m, clues.matView);
  // Row vectors here; the chip takes column vectors in a 3 x 4. The chip's
  // eye space has x and z turned the other way round from the camera's
  // view, as the driver's transform set-up loads them.
  Mtx chip;
  for (int r = 0; r < 3; ++r) {
    const float sign = r == 1 ? 1.0f : -1.0f;
    // This also transposes: the translation in row 3 of mv lands in column 3, so an eye offset of
    // (2, 3, 4) is loaded as (-2, 3, -4).
    for (int c = 0; c < 4; ++c) chip[r][c] = sign * mv[c][r];
  }
  GXLoadPosMtxImm(chip, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
}

void PBuilderPCT::SetColor(const float (&c)[4]) {
  for (int i = 0; i < 4; ++i) color[i] = c[i] < 0.0f ? 0.0f : c[i] > 1.0f ? 1.0f : c[i];
}

namespace {

// The negated test also sends NaN to 0. The factor 255.9 lets values just under 1 reach 255
// without overflowing the byte; 0.5 gives 127.
std::uint8_t Channel(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(v * 255.9f);
}

void Program(std::uint32_t mode) {
  const bool tex = (mode & PBuilder::kTex) != 0;
  const bool tex2 = (mode & PBuilder::kTex2) != 0;
  const std::uint32_t blend = mode >> PBuilder::kBlendShift;
  if ((mode & PBuilder::kATest) != 0) {
    // With the alpha test on, depth is compared after texturing; otherwise rejected pixels would
    // already have written their depth.
    GXSetZCompLoc(0);
    GXSetAlphaCompare(GX_GREATER, static_cast<std::uint8_t>((mode >> PBuilder::kATestValShift) & 0xFF), GX_AOP_AND,
                      GX_ALWAYS, 0);
  } else {
    GXSetZCompLoc(1);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  }
  // Comparison stays enabled even without a depth test, using GX_ALWAYS, because GX writes no
  // depth when it is disabled.
  GXSetZMode(1, (mode & PBuilder::kZTest) != 0 ? GX_LEQUAL : GX_ALWAYS, (mode & PBuilder::kZWrite) != 0 ? 1 : 0);
  switch (blend) {
    case PBuilder::kAdditive:
      GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_ONE, GX_LO_CLEAR);
      break;
    case PBuilder::kAlphaBlend:
      GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
      break;
    case PBuilder::kSubtractive:
      GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_SRCALPHA, GX_BL_ONE, GX_LO_CLEAR);
      break;
    default:
      GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
      break;
  }
  // These descriptors must match what End sends for each vertex, in the same order, or the chip
  // misreads the stream.
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  if (tex) GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  if (tex2) GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);
  std::uint8_t stages;
  if (tex2) {
    GXSetNumTexGens(2);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, static_cast<GXTexGenSrc>(GX_TG_TEX0 + 1), GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR_NULL);
    // Multiplies the first stage's result by the second texture.
    GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_CPREV, GX_CC_TEXC, GX_CC_ZERO);
    GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_APREV, GX_CA_TEXA, GX_CA_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    stages = 2;
  } else if (tex) {
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    stages = 1;
  } else {
    GXSetNumTexGens(0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    stages = 1;
  }
  if (blend == PBuilder::kSubtractive) {
    // The stage count so far is also the index of the next free stage: two textures use stages 0
    // and 1, so this is stage 2 and the total becomes 3.
    const auto s = static_cast<GXTevStageID>(stages);
    GXSetTevOrder(s, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    // Subtract blending ignores the blend factors, so the colour is multiplied by its alpha here:
    // colour 0.8 at alpha 0.5 takes 0.4 off the frame.
    GXSetTevColorIn(s, GX_CC_ZERO, GX_CC_CPREV, GX_CC_APREV, GX_CC_ZERO);
    GXSetTevAlphaIn(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    GXSetTevColorOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    GXSetTevAlphaOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    ++stages;
  }
  GXSetNumTevStages(stages);
}

}  // namespace

void PBuilderPCT::End() {
  if (mode != clues.mode) {
    Program(mode);
    clues.mode = mode;
    ++s_statePrograms;
  }
  // An empty batch still leaves its mode programmed, but GXBegin is not opened.
  if (n <= 0) return;
  const bool tex = (mode & kTex) != 0;
  const bool tex2 = (mode & kTex2) != 0;
  GXBegin(static_cast<GXPrimitive>(t), GX_VTXFMT7, static_cast<std::uint16_t>(n));
  const std::uint8_t r = Channel(color[0]);
  const std::uint8_t g = Channel(color[1]);
  const std::uint8_t b = Channel(color[2]);
  for (int i = 0; i < n; ++i) {
    const Vertex& v = vb[i];
    GXPosition3f32(v.x, v.y, v.z);
    // Alpha varies by vertex while red, green and blue are shared by the batch: 0.5 times a colour
    // alpha of 0.5 is 0.25, sent as 63.
    float a = v.alpha * color[3];
    a = a < 0.0f ? 0.0f : a > 1.0f ? 1.0f : a;
    GXColor4u8(r, g, b, Channel(a));
    if (tex) GXTexCoord2f32(v.u, v.v);
    if (tex2) GXTexCoord2f32(v.u2, v.v2);
  }
  GXEnd();
}

}  // namespace TULM::IM
