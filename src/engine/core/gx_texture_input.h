#pragma once
// The GX device layer's texture-environment input queries over a raster's
// driver extension, and the state set-up that precedes every 2-D
// immediate-mode primitive.
#include <cstdint>
#include <cstring>

#include "console/gx.h"
#include "engine/core/device.h"
#include "engine/core/raster.h"

// The head of the driver's raster extension as the queries read it: the
// palette descriptor, the GX texture format, the palette format and the flag
// word whose bit 0 is "has alpha".
struct ZwGameCubeRasterExt {
  GXTlutObj tlut;
  std::uint32_t format;      // GX texture format
  std::uint32_t tlutFormat;  // GX palette format
  std::uint32_t flags;       // bit 0 tested by the queries
};

inline ZwGameCubeRasterExt _zwDlRasterGetExt(const ZwRaster* raster) {
  ZwGameCubeRasterExt ext;
  std::memcpy(&ext, reinterpret_cast<const std::uint8_t*>(raster) + _zwDeviceRasterExtOffset(), sizeof ext);
  return ext;
}

// Colour input: constant one for intensity textures flagged in bit 0, else
// the texture colour.
inline std::uint32_t _zwDlRasterGetColorTEX(const ZwRaster* raster) {
  const ZwGameCubeRasterExt ext = _zwDlRasterGetExt(raster);
  return ((ext.format == GX_TF_I4 || ext.format == GX_TF_I8) && (ext.flags & 1u) != 0) ? GX_CC_ONE : GX_CC_TEXC;
}

// Alpha input: register A2 for intensity textures without bit 0, else the
// texture alpha.
inline std::uint32_t _zwDlRasterGetAlphaTEX(const ZwRaster* raster) {
  const ZwGameCubeRasterExt ext = _zwDlRasterGetExt(raster);
  return ((ext.format == GX_TF_I4 || ext.format == GX_TF_I8) && (ext.flags & 1u) == 0) ? GX_CA_A2 : GX_CA_TEXA;
}

// The screen-space state the 2-D set-up establishes on the chip, in GX terms,
// as it was last set.
struct Zw2DRenderState {
  // Vertex description: position XYZ f32 and colour 0 RGBA8, direct; texture
  // coordinates 0 ST f32 when a texture is bound.
  GXAttrType posDesc, clr0Desc, tex0Desc;
  // Channels.
  std::uint32_t numTevStages, numChans, numTexGens;
  GXColorSrc chan0AmbSrc, chan0MatSrc, chan1AmbSrc, chan1MatSrc;
  bool chan0Lighting, chan1Lighting;
  // TEV stage 0.
  GXTevMode tevMode;
  GXTexCoordID tevTexCoord;
  GXTexMapID tevTexMap;
  GXChannelID tevChannel;
  bool textureFlushed;
  // Viewport and field jitter (the opposite of the next field when set).
  float viewport[6];  // x, y, w, h, near, far
  bool fieldJitter;
  float projection[7];
  float posMatrix[3][4];
  GXPosNrmMtx currentMatrix;
};

// The current state and the projection that was in force before the last set-up.
extern Zw2DRenderState _zw2DRenderState;
extern float _zwDlProjectionMatrix[7];

// The camera module hands over how to reach a camera's frame-buffer raster.
using Zw2DFrameBufferOf = ZwRaster* (*)(void* camera);
void _zw2DSetFrameBufferQuery(Zw2DFrameBufferOf query);

// Prepares GX for screen-space drawing for the current camera.
void _zw2DRenderPrimitiveInit();
