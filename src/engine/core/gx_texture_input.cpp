#include "engine/core/gx_texture_input.h"

#include "engine/core/engine.h"

Zw2DRenderState _zw2DRenderState{};
float _zwDlProjectionMatrix[7] = {};

namespace {

float projVector[7] = {1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f};
float posMatrix[3][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f, 0.0f}};

Zw2DFrameBufferOf frameBufferOf = nullptr;

}  // namespace

void _zw2DSetFrameBufferQuery(Zw2DFrameBufferOf query) { frameBufferOf = query; }

void _zw2DRenderPrimitiveInit() {
  Zw2DRenderState& s = _zw2DRenderState;
  const ZwDeviceDriver* driver = ZwGetDeviceDriver();

  s.posDesc = GX_DIRECT;
  s.clr0Desc = GX_DIRECT;
  s.tex0Desc = GX_NONE;

  s.numTevStages = 1;
  s.numChans = 1;
  s.chan0MatSrc = GX_SRC_VTX;
  s.chan0AmbSrc = GX_SRC_REG;
  s.chan0Lighting = false;
  s.chan1MatSrc = GX_SRC_REG;
  s.chan1AmbSrc = GX_SRC_REG;
  s.chan1Lighting = false;

  const auto* current = static_cast<const std::uint32_t*>(driver->currentTexture);
  s.textureFlushed = false;
  s.tevChannel = GX_COLOR0A0;
  if (current != nullptr && *current != 0) {
    s.tex0Desc = GX_DIRECT;
    s.tevMode = GX_MODULATE;
    s.numTexGens = 1;
    s.tevTexCoord = GX_TEXCOORD0;
    s.tevTexMap = GX_TEXMAP0;
    driver->textureRasterFlush();
    s.textureFlushed = true;
  } else {
    s.numTexGens = 0;
    s.tevTexCoord = GX_TEXCOORD_NULL;
    s.tevTexMap = GX_TEXMAP_NULL;
    s.tevMode = GX_PASSCLR;
  }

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

  for (int i = 0; i < 7; ++i) _zwDlProjectionMatrix[i] = s.projection[i];
  projVector[1] = 2.0f / width;
  projVector[3] = -2.0f / height;
  for (int i = 0; i < 7; ++i) s.projection[i] = projVector[i];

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
}
