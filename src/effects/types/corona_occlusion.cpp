/*
 * Measures how much of a corona the depth buffer leaves visible and keeps the result in one small
 * texture. Corona_SampleOcclusion picks a region around the corona, has SSQuad write destination
 * alpha there twice, then has CopyEFB shrink the middle of it into the texture held by clues. That
 * texture is shared and each copy overwrites the last, so whatever multiplies by a sample must be
 * drawn before the next one is taken.
 */
#include "effects/types/corona_occlusion.h"

#include <algorithm>

#include "effects/gx/render_glue.h"

namespace TULM::Fulgor {

namespace {

std::uint32_t iflare = 0;

// Rounds down to even on both sides of zero: 7 gives 6, -3 gives -4.
int Even(int v) { return v >= 0 ? v & ~1 : -((-v + 1) & ~1); }

// (int) of a value kept to lo..hi first (NaN gives lo): positions and sizes
// come from file data.
int ClampToInt(float v, float lo, float hi) { return static_cast<int>(v >= lo ? (v <= hi ? v : hi) : lo); }

// Colour from the material register, one stage passing it, no blending.
void PlainColourState(GXColor colour) {
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanMatColor(GX_COLOR0A0, colour);
  GXSetNumTexGens(0);
  GXSetNumIndStages(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetTevDirect(GX_TEVSTAGE0);
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
}

}  // namespace

void SSQuad(GXColor colour, float x0, float y0, float x1, float y1, float z) {
  PlainColourState(colour);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT7, 4);
  GXPosition3f32(x0, y0, z);
  GXPosition3f32(x1, y0, z);
  GXPosition3f32(x0, y1, z);
  GXPosition3f32(x1, y1, z);
  GXEnd();
  clues.mode = 0;
}

void CopyEFB(int x, int y, int w, int h) {
  if (clues.pBuffer == nullptr) return;
  // Moves the start so that the 4 pixels sit in the middle: x 308 with w 24 gives 308 + 12 - 2 =
  // 318.
  if (w != 4) x = Even(x + w / 2 - 2);
  if (h != 4) y = Even(y + h / 2 - 2);
  GXSetTexCopySrc(static_cast<std::uint16_t>(std::max(x, 0)), static_cast<std::uint16_t>(std::max(y, 0)), 4, 4);
  GXSetTexCopyDst(2, 2, GX_CTF_A8, 1);
  GXCopyTex(clues.pBuffer, 0);
  GXInitTexObj(&clues.occl_tex, clues.pBuffer, 32, 32, GX_TF_I8, GX_CLAMP, GX_CLAMP, 0);
  GXInitTexObjLOD(&clues.occl_tex, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, 0, 0, GX_ANISO_1);
  // The buffer is reused from sample to sample, so texels cached from an earlier one must be
  // dropped.
  GXInvalidateTexAll();
}

void Corona_SampleOcclusion(float x, float y, float depth, float sx, float sy, bool fixedRegion, float viewportW,
                            float viewportH) {
  int hx = 12, hy = 10;
  if (!fixedRegion) {
    hx = ClampToInt(0.25f * sx, 2.0f, 16.0f);
    hy = ClampToInt(0.25f * sy, 2.0f, 16.0f);
  }
  // Beyond the viewport by more than a region the result is the same.
  const int cx = ClampToInt(x, -64.0f, viewportW + 64.0f), cy = ClampToInt(y, -64.0f, viewportH + 64.0f);
  const int x0 = std::max(Even(cx - hx), 0), y0 = std::max(Even(cy - hy), 0);
  const int x1 = std::min(Even(cx + hx), static_cast<int>(viewportW));
  const int y1 = std::min(Even(cy + hy), static_cast<int>(viewportH));
  const GXColor none{0, 0, 0, 0}, seen{0, 0, 0, 255};
  GXSetColorUpdate(0);
  GXSetAlphaUpdate(1);
  // An x of -500 is held to -64, so x1 is at most -48 while x0 is 0: the width is negative and
  // lands here.
  if (x1 - x0 < 4 || y1 - y0 < 4) {
    // Too little of it on screen: a sample of nothing, the corona hidden.
    GXSetZMode(0, GX_ALWAYS, 0);
    SSQuad(none, 0.0f, 0.0f, 4.0f, 4.0f, 0.0f);
    CopyEFB(0, 0, 4, 4);
  } else {
    const auto fx0 = static_cast<float>(x0), fy0 = static_cast<float>(y0);
    const auto fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
    GXSetZMode(0, GX_ALWAYS, 0);
    // Alpha is cleared with the depth test off, then 255 is written only where the second quad
    // passes the test. Swapping the two would wipe the result before the copy.
    SSQuad(none, fx0, fy0, fx1, fy1, 0.0f);
    GXSetZMode(1, GX_LEQUAL, 0);
    SSQuad(seen, fx0, fy0, fx1, fy1, 1.0f - depth);
    CopyEFB(x0, y0, x1 - x0, y1 - y0);
  }
  GXSetColorUpdate(1);
  GXSetZMode(0, GX_ALWAYS, 0);
  ++iflare;
}

std::uint32_t Flares_SampleCount() { return iflare; }
void Flares_Init() { iflare = 0; }

}  // namespace TULM::Fulgor
