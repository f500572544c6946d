/*
 * Puts the GX chip into a state for drawing 2-D primitives in pixel coordinates. One pass sets the
 * vertex layout, a single TEV stage, the viewport, an orthographic projection and the position
 * matrix, and mirrors these settings in _zw2DRenderState. The bound texture and the render mode
 * come from the device driver and the camera from the engine instance, so both must exist before
 * the call. The camera's frame-buffer raster is reached through a query installed from outside.
 */
#include "engine/core/gx_texture_input.h"

#include "console/vi.h"
#include "engine/core/engine.h"

Zw2DRenderState _zw2DRenderState{};
float _zwDlProjectionMatrix[7] = {};

namespace {

// In GXSetProjectionv order: the type (1 is orthographic), then scale and offset for x, y and z.
// Only the x and y scales, entries 1 and 3, are rewritten by the set-up. The offsets -1 and 1 put
// x = 0 on the left edge and y = 0 on the top.
float projVector[7] = {1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f};
// The third row negates z, which the projection turns into z - 1: depth 0 becomes -1, the near
// plane in GX clip space, and depth 1 becomes 0, the far plane.
float posMatrix[3][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f, 0.0f}};

Zw2DFrameBufferOf frameBufferOf = nullptr;

}  // namespace

void _zw2DSetFrameBufferQuery(Zw2DFrameBufferOf query) { frameBufferOf = query; }

void _zw2DRenderPrimitiveInit() {
  Zw2DRenderState& s = _zw2DRenderState;
  const ZwDeviceDriver* driver = ZwGetDeviceDriver();

  // 1. Vertex description.
  s.posDesc = GX_DIRECT;
  s.clr0Desc = GX_DIRECT;
  s.tex0Desc = GX_NONE;
  // Descriptors persist on the chip between draws. Without the clear, a texture coordinate enabled
  // earlier would stay in the vertex layout of the untextured case, which does not touch
  // GX_VA_TEX0.
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, s.posDesc);
  GXSetVtxDesc(GX_VA_CLR0, s.clr0Desc);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);

  // 2. One stage, one unlit colour channel.
  s.numTevStages = 1;
  s.numChans = 1;
  s.chan0MatSrc = GX_SRC_VTX;
  s.chan0AmbSrc = GX_SRC_REG;
  s.chan0Lighting = false;
  s.chan1MatSrc = GX_SRC_REG;
  s.chan1AmbSrc = GX_SRC_REG;
  s.chan1Lighting = false;
  GXSetNumTevStages(static_cast<std::uint8_t>(s.numTevStages));
  GXSetNumChans(static_cast<std::uint8_t>(s.numChans));
  GXSetChanCtrl(GX_COLOR0A0, FALSE, s.chan0AmbSrc, s.chan0MatSrc, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanCtrl(GX_COLOR1A1, FALSE, s.chan1AmbSrc, s.chan1MatSrc, 0, GX_DF_NONE, GX_AF_NONE);

  // 3. The bound texture modulates the colour; without one the colour passes.
  const auto* current = static_cast<const std::uint32_t*>(driver->currentTexture);
  s.textureFlushed = false;
  s.tevChannel = GX_COLOR0A0;
  if (current != nullptr && *current != 0) {
    s.tex0Desc = GX_DIRECT;
    s.tevMode = GX_MODULATE;
    s.numTexGens = 1;
    s.tevTexCoord = GX_TEXCOORD0;
    s.tevTexMap = GX_TEXMAP0;
    GXSetVtxDesc(GX_VA_TEX0, s.tex0Desc);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetTevOp(GX_TEVSTAGE0, s.tevMode);
    GXSetNumTexGens(static_cast<std::uint8_t>(s.numTexGens));
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, s.tevTexCoord, s.tevTexMap, s.tevChannel);
    driver->textureRasterFlush();
    s.textureFlushed = true;
  } else {
    s.numTexGens = 0;
    s.tevTexCoord = GX_TEXCOORD_NULL;
    s.tevTexMap = GX_TEXMAP_NULL;
    s.tevMode = GX_PASSCLR;
    GXSetNumTexGens(0);
    GXSetTevOrder(GX_TEVSTAGE0, s.tevTexCoord, s.tevTexMap, s.tevChannel);
    GXSetTevOp(GX_TEVSTAGE0, s.tevMode);
  }

  // 4. Viewport over the render mode's frame buffer.
  const GXRenderModeObj* mode = *driver->renderMode;
  const float width = mode != nullptr ? mode->fbWidth : 640.0f;
  const float height = mode != nullptr ? mode->xfbHeight : 480.0f;
  s.viewport[0] = 0.0f;
  s.viewport[1] = 0.0f;
  s.viewport[2] = width;
  s.viewport[3] = height;
  s.viewport[4] = 0.0f;
  s.viewport[5] = 1.0f;
  s.fieldJitter = mode != nullptr && mode->field_rendering != 0;
  if (s.fieldJitter) {
    GXSetViewportJitter(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3], s.viewport[4], s.viewport[5],
                        VIGetNextField() ^ 1u);
  } else {
    GXSetViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3], s.viewport[4], s.viewport[5]);
  }

  // 5. The chip's projection is kept for whoever restores it.
  GXGetProjectionv(_zwDlProjectionMatrix);
  // Same width and height as the viewport, so one unit is one pixel: for 640 the x scale is
  // 0.003125, and x = 640 gives 2 - 1 = 1, the right edge.
  projVector[1] = 2.0f / width;
  projVector[3] = -2.0f / height;
  for (int i = 0; i < 7; ++i) s.projection[i] = projVector[i];
  // Has to come after the read into _zwDlProjectionMatrix, or the saved copy would be this 2-D
  // projection.
  GXSetProjectionv(s.projection);

  // 6. Pixel centres, offset by the camera's frame-buffer raster.
  float tx = 0.5f, ty = 0.5f;
  void* camera = ZwEngineInstance->currentCamera;
  const ZwRaster* frameBuffer = (camera != nullptr && frameBufferOf != nullptr) ? frameBufferOf(camera) : nullptr;
  if (frameBuffer != nullptr) {
    tx += frameBuffer->nOffsetX;
    ty += frameBuffer->nOffsetY;
  }
  posMatrix[0][3] = tx;
  posMatrix[1][3] = ty;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) s.posMatrix[r][c] = posMatrix[r][c];
  }
  s.currentMatrix = GX_PNMTX0;
  GXLoadPosMtxImm(s.posMatrix, s.currentMatrix);
  GXSetCurrentMtx(s.currentMatrix);
}
