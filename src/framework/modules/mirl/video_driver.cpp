/*
 * Turns one decoded movie frame into a screen quad on the graphics chip. ZW_VD_create() builds a
 * driver sized for its first frame; Draw() takes over each new frame and gives the previous one
 * back to the decoder, then iDraw() tiles the planes, loads textures and lookup tables and sets up
 * the colour stages. The driver holds at most one frame, which ReDraw() can paint again. The
 * decoder has to outlive the driver, whose destructor still releases a frame through it.
 */
#include "framework/modules/mirl/video_driver.h"

#include <cstring>

#include "console/mtx.h"
#include "console/os.h"
#include "console/sc.h"
#include "engine/core/camera.h"
#include "engine/core/material_effects.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_texture.h"
#include "framework/modules/mirl/mirl.h"
#include "framework/modules/sarngraph/shape/shape.h"
#include "moviecodec/vp6.h"

namespace MIRL {

namespace {

constexpr std::uint32_t kTileW = 8;  // C8 tiles: 8 x 4 texels
constexpr std::uint32_t kTileH = 4;
constexpr auto kTexMapY = static_cast<GXTexMapID>(2);

std::uint32_t Up(std::uint32_t v, std::uint32_t a) { return (v + a - 1) / a * a; }

std::uint8_t Byte(float v) {
  if (v <= 0.0f) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

// Lays a line-ordered plane into the chip's C8 tiles.
void Tile(const std::uint8_t* src, std::uint32_t stride, std::uint32_t w, std::uint32_t h, std::uint8_t* dst) {
  const std::uint32_t tilesX = Up(w, kTileW) / kTileW;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = src + static_cast<std::size_t>(y) * stride;
    for (std::uint32_t x = 0; x < w; ++x) {
      // Tiles lie one after another, 32 bytes each, row by row. With w = 16 there are 2 tiles
      // across, so texel (10, 5) is in tile 1 * 2 + 1 = 3, at 3 * 32 + 1 * 8 + 2 = 106.
      const std::uint32_t tile = (y / kTileH) * tilesX + x / kTileW;
      dst[tile * kTileW * kTileH + (y % kTileH) * kTileW + x % kTileW] = row[x];
    }
  }
}

SarnShape::TextureElement* PictureOf(FRAME* frame) {
  if (frame == nullptr || frame->m_Shp == nullptr) return nullptr;
  return frame->m_Shp->GetTexture();
}

}  // namespace

// The chroma factors are half those of BT.601 (1.402 / 2 = 0.701), which keeps each term inside a
// byte; the colour stages double them again. The two green biases, 85.33 and 42.67, add up to 128,
// the bias red and blue carry alone, so one subtraction serves all three channels.
void FillYUVTables(tBigYUVSwizzler* s) {
  for (int n = 0; n < 256; ++n) {
    const float m = static_cast<float>(n - 128);
    s->YClutData[2 * n] = 255;
    s->YClutData[2 * n + 1] = static_cast<std::uint8_t>(n);
    s->CrClutData[2 * n] = Byte(0.701f * m + 128.0f);
    s->CrClutData[2 * n + 1] = Byte(-0.35705f * m + 85.333336f);
    s->CbClutData[2 * n] = Byte(-0.17205f * m + 42.666668f);
    s->CbClutData[2 * n + 1] = Byte(0.886f * m + 128.0f);
  }
}

ZW_VD_DRIVER_GC::ZW_VD_DRIVER_GC(DECODER* decoder, FRAME* frame, ZwCamera* camera) {
  m_pdecoder = decoder;
  m_camera = camera;
  m_RenderMode = _ZwDlRenderMode;
  isWidescreen = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9;
  SarnShape::TextureElement* t = PictureOf(frame);
  // Returning here leaves m_tiles null, so IsValid() fails and ZW_VD_create() reports no driver.
  if (t == nullptr || t->GetWidth() <= 0 || t->GetHeight() <= 0) return;
  m_CurrentFrame = frame;
  m_shpw = static_cast<float>(t->GetWidth());
  m_shph = static_cast<float>(t->GetHeight());
  const auto w = static_cast<std::uint32_t>(t->GetWidth());
  const auto h = static_cast<std::uint32_t>(t->GetHeight());
  m_cw = static_cast<std::uint16_t>(w / 2);
  m_ch = static_cast<std::uint16_t>(h / 2);
  // Edge tiles count in full even when the picture covers them partly. A 640 x 360 picture takes
  // 230400 bytes for Y and 320 x 180 = 57600 for each chroma plane.
  m_ySize = Up(w, kTileW) * Up(h, kTileH);
  m_cSize = Up(m_cw, kTileW) * Up(m_ch, kTileH);
  m_tiles = static_cast<std::uint8_t*>(mirl_sys.Alloc("vdtiles", static_cast<s32>(m_ySize + 2 * m_cSize), 32));
  m_pYUVSwizzler = static_cast<tBigYUVSwizzler*>(mirl_sys.Alloc("yuvswz", sizeof(tBigYUVSwizzler), 32));
  if (m_tiles == nullptr || m_pYUVSwizzler == nullptr) return;
  // Luma 0 with chroma 128 is black. Tile() writes just the picture's own texels, so the padding
  // in edge tiles keeps these values.
  std::memset(m_tiles, 0, m_ySize);
  std::memset(m_tiles + m_ySize, 128, 2 * m_cSize);
  FillYUVTables(m_pYUVSwizzler);
  // The chip reads main memory, not the processor's cache, so the tables have to be written out
  // before they are loaded.
  DCFlushRange(m_pYUVSwizzler, sizeof(tBigYUVSwizzler));
  GXInitTlutObj(&m_pYUVSwizzler->CbClut, m_pYUVSwizzler->CbClutData, GX_TL_IA8, 256);
  GXInitTlutObj(&m_pYUVSwizzler->CrClut, m_pYUVSwizzler->CrClutData, GX_TL_IA8, 256);
  GXInitTlutObj(&m_pYUVSwizzler->YClut, m_pYUVSwizzler->YClutData, GX_TL_IA8, 256);
  // The table slot named in each texture object must match the slot iDraw() loads that table into:
  // Cb 0, Cr 1, Y 2.
  GXInitTexObjCI(&YTexObj, m_tiles, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), GX_TF_C8, GX_CLAMP,
                 GX_CLAMP, FALSE, GX_TLUT0 + 2);
  GXInitTexObjCI(&CrTexObj, m_tiles + m_ySize, m_cw, m_ch, GX_TF_C8, GX_CLAMP, GX_CLAMP, FALSE, GX_TLUT0 + 1);
  GXInitTexObjCI(&CbTexObj, m_tiles + m_ySize + m_cSize, m_cw, m_ch, GX_TF_C8, GX_CLAMP, GX_CLAMP, FALSE, GX_TLUT0);
  for (GXTexObj* o : {&YTexObj, &CrTexObj, &CbTexObj})
    GXInitTexObjLOD(o, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, FALSE, FALSE, 0);
}

ZW_VD_DRIVER_GC::~ZW_VD_DRIVER_GC() {
  if (m_CurrentFrame != nullptr && m_pdecoder != nullptr) m_pdecoder->ReleaseFrame(m_CurrentFrame);
  m_CurrentFrame = nullptr;
  // The chip may still hold draws that read the tiles and colour tables.
  GXDrawDone();
  mirl_sys.Free(m_pYUVSwizzler);
  mirl_sys.Free(m_tiles);
}

// Adds half the scaled size to the given point to get the corner drawn from: x = -60 with a
// 640-wide picture at scale 0.5 gives -60 + 160 = 100. The given point is kept so that SetScale()
// can work out the corner again.
void ZW_VD_DRIVER_GC::SetPosition(float x, float y, float) {
  o_x = x;
  o_y = y;
  m_x = x + 0.5f * m_shpw * m_sx;
  m_y = y + 0.5f * m_shph * m_sy;
}

void ZW_VD_DRIVER_GC::SetScale(float sx, float sy) {
  m_sx = sx;
  m_sy = sy;
  SetPosition(o_x, o_y, 0.0f);
}

// Passing the frame already held releases nothing, so a frame shown several times goes back to the
// decoder once. A null frame gives the held one back and leaves nothing to draw.
void ZW_VD_DRIVER_GC::Draw(FRAME* frame) {
  if (frame != m_CurrentFrame) {
    if (m_CurrentFrame != nullptr && m_pdecoder != nullptr) m_pdecoder->ReleaseFrame(m_CurrentFrame);
    m_CurrentFrame = frame;
  }
  iDraw();
}

void ZW_VD_DRIVER_GC::TilePlanes(const std::uint8_t* block) {
  // m_tiles was sized from the constructor's frame, and these sizes come from there too, so each
  // later frame must have the same dimensions.
  const auto w = static_cast<std::uint32_t>(m_shpw);
  const auto h = static_cast<std::uint32_t>(m_shph);
  const std::uint32_t yStride = w + 2 * VP6_LUMA_BORDER;
  const std::uint32_t cStride = yStride / 2;
  const std::size_t ySize = static_cast<std::size_t>(yStride) * (h + 2 * VP6_LUMA_BORDER);
  const std::size_t cSize = static_cast<std::size_t>(cStride) * (m_ch + 2 * VP6_CHROMA_BORDER);
  const std::uint8_t* y = block + VP6_LUMA_BORDER * yStride + VP6_LUMA_BORDER;
  const std::uint8_t* u = block + ySize + VP6_CHROMA_BORDER * cStride + VP6_CHROMA_BORDER;
  const std::uint8_t* v = u + cSize;
  Tile(y, yStride, w, h, m_tiles);
  // The decoder's U plane is Cb, its V plane Cr.
  Tile(v, cStride, m_cw, m_ch, m_tiles + m_ySize);
  Tile(u, cStride, m_cw, m_ch, m_tiles + m_ySize + m_cSize);
  DCFlushRangeNoSync(m_tiles, m_ySize + 2 * m_cSize);
}

// The vertex layout set in iDraw() expects position, colour and texture coordinate for each
// corner, so the bars send a coordinate too. The colour's alpha of 255 becomes the pixel's alpha.
void ZW_VD_DRIVER_GC::Quad(float x0, float y0, float x1, float y1, bool textured) {
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  const float xs[4] = {x0, x1, x1, x0};
  const float ys[4] = {y0, y0, y1, y1};
  const float us[4] = {0, 1, 1, 0};
  const float vs[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    GXPosition3f32(xs[i], ys[i], 0.0f);
    GXColor4u8(255, 255, 255, 255);
    GXTexCoord2f32(textured ? us[i] : 0.0f, textured ? vs[i] : 0.0f);
  }
  GXEnd();
}

void ZW_VD_DRIVER_GC::iDraw() {
  if (!IsValid() || m_CurrentFrame == nullptr || m_CurrentFrame->m_FrameType != FRAME_VP6) return;
  SarnShape::TextureElement* t = PictureOf(m_CurrentFrame);
  const auto* block = t != nullptr ? static_cast<const std::uint8_t*>(t->GetData()) : nullptr;
  if (block == nullptr || m_RenderMode == nullptr || m_camera == nullptr) return;
  // The early returns all come no later than this call, so an update that has begun is closed by
  // ZwCameraEndUpdate() below.
  if (ZwCameraBeginUpdate(m_camera) == nullptr) return;

  TilePlanes(block);
  // Each frame's tiles lie at the same addresses, so the chip's texture cache could otherwise
  // serve texels of the last picture.
  GXInvalidateTexAll();
  tBigYUVSwizzler* s = m_pYUVSwizzler;
  GXLoadTlut(&s->CbClut, GX_TLUT0);
  GXLoadTlut(&s->CrClut, GX_TLUT0 + 1);
  GXLoadTlut(&s->YClut, GX_TLUT0 + 2);
  GXLoadTexObj(&CbTexObj, GX_TEXMAP0);
  GXLoadTexObj(&CrTexObj, GX_TEXMAP1);
  GXLoadTexObj(&YTexObj, kTexMapY);

  // One, zero blending; no depth test, no culling, alpha always passes.
  _zwDlSetRenderState(zwDlRSSRCBLEND, reinterpret_cast<void*>(std::uintptr_t{zwBLENDONE}));
  _zwDlSetRenderState(zwDlRSDESTBLEND, reinterpret_cast<void*>(std::uintptr_t{zwBLENDZERO}));
  _zwDlSetRenderState(zwDlRSZTESTENABLE, nullptr);
  _zwDlSetRenderState(zwDlRSCULLMODE, reinterpret_cast<void*>(std::uintptr_t{1}));
  _zwDlSetRenderState(zwDlRSALPHATESTFUNCTION, reinterpret_cast<void*>(std::uintptr_t{8}));

  // Cb and Cr terms gather per channel (konst colours pick the channel),
  // stage 3 doubles them less their bias, stage 4 adds Y:
  //   R = Y + 2 (Cr.a - 128), G = Y + 2 (Cr.i + Cb.a - 128), B = Y + 2 (Cb.i - 128).
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetNumTexGens(1);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
  GXSetTevKColor(GX_KCOLOR0, GXColor{0, 0, 255, 0});
  GXSetTevKColor(GX_KCOLOR1, GXColor{0, 255, 0, 0});
  GXSetTevKColor(GX_KCOLOR2, GXColor{255, 0, 0, 0});
  struct Stage {
    GXTexMapID map;
    GXTevColorArg term;
    GXTevKColorSel konst;
  };
  const Stage stages[4] = {
      {GX_TEXMAP0, GX_CC_TEXC, GX_TEV_KCSEL_K0},  // Cb intensity -> blue
      {GX_TEXMAP0, GX_CC_TEXA, GX_TEV_KCSEL_K1},  // Cb alpha -> green
      {GX_TEXMAP1, GX_CC_TEXC, GX_TEV_KCSEL_K1},  // Cr intensity -> green
      {GX_TEXMAP1, GX_CC_TEXA, GX_TEV_KCSEL_K2},  // Cr alpha -> red
  };
  GXSetNumTevStages(5);
  for (int i = 0; i < 4; ++i) {
    const auto id = static_cast<GXTevStageID>(i);
    GXSetTevOrder(id, GX_TEXCOORD0, stages[i].map, GX_COLOR_NULL);
    GXSetTevKColorSel(id, stages[i].konst);
    // The stage computes term * konst + previous. Stage 0 starts from zero because no earlier
    // stage has set the previous colour.
    GXSetTevColorIn(id, GX_CC_ZERO, stages[i].term, GX_CC_KONST, i == 0 ? GX_CC_ZERO : GX_CC_CPREV);
    // Clamping stays off because the sum may be negative until Y is added: Cr = 0 gives 2 * (38 -
    // 128) = -180 for red. With Cr = 200 the term is 178, stage 3 gives 100, and Y = 100 makes R =
    // 200.
    GXSetTevColorOp(id, GX_TEV_ADD, i == 3 ? GX_TB_SUBHALF : GX_TB_ZERO, i == 3 ? GX_CS_SCALE_2 : GX_CS_SCALE_1,
                    FALSE, GX_TEVPREV);
    GXSetTevAlphaIn(id, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
    GXSetTevAlphaOp(id, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  }
  GXSetTevOrder(GX_TEVSTAGE4, GX_TEXCOORD0, kTexMapY, GX_COLOR0A0);
  GXSetTevColorIn(GX_TEVSTAGE4, GX_CC_TEXC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
  GXSetTevColorOp(GX_TEVSTAGE4, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  GXSetTevAlphaIn(GX_TEVSTAGE4, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
  GXSetTevAlphaOp(GX_TEVSTAGE4, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);

  // Screen space over the render mode's frame buffer.
  const float fbw = m_RenderMode->fbWidth;
  const float fbh = m_RenderMode->efbHeight;
  // Maps x from 0 to fbWidth onto -1 to 1 and y from 0 to efbHeight onto 1 to -1, so the origin is
  // top left and y runs down. Depth is a constant -0.5, inside the chip's clip range.
  Mtx44 ortho = {{2.0f / fbw, 0, 0, -1.0f}, {0, -2.0f / fbh, 0, 1.0f}, {0, 0, 0, -0.5f}, {0, 0, 0, 1.0f}};
  GXSetProjection(ortho, GX_ORTHOGRAPHIC);
  Mtx identity;
  PSMTXIdentity(identity);
  GXLoadPosMtxImm(identity, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);

  const float e = LetterboxInset();
  const float x1 = m_x + m_shpw * m_sx;
  const float y1 = m_y + m_shph * m_sy;
  // The whole picture is squeezed between the bars, not cropped. At scale 1 a 480-high picture at
  // y = 0 has an inset of 60 and fills 60 to 420, the three quarters a 16:9 picture takes on a 4:3
  // screen.
  Quad(m_x, m_y + e, x1, y1 - e, true);
  if (e > 0.0f) {
    // Black bars: one stage giving zero colour.
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
    GXSetNumTexGens(0);
    Quad(m_x, m_y, x1, m_y + e, false);
    Quad(m_x, y1 - e, x1, y1, false);
  }
  // Drawing after this one uses the camera's own screen space and stage set-up.
  GXSetNumTevStages(1);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetNumTexGens(1);
  _zwDlCameraRestoreView();
  ZwCameraEndUpdate(m_camera);
}

// A driver that is returned takes over the frame and later releases it through the decoder. The
// format argument is not used.
VIDEO_DRIVER* ZW_VD_create(DECODER* decoder, FRAME* frame, VD_TEXTURE_FORMAT, ZwCamera* camera) {
  ZW_VD_DRIVER_GC* d = New<ZW_VD_DRIVER_GC>("vddriver", decoder, frame, camera);
  if (d != nullptr && !d->IsValid()) {
    // The frame stays the caller's when no driver results.
    d->m_CurrentFrame = nullptr;
    Delete(d);
    return nullptr;
  }
  return d;
}

}  // namespace MIRL
