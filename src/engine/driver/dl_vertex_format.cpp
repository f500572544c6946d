/*
 * Keeps reference-counted vertex formats on geometries and worlds, and turns them and an object's
 * flags into GX state. A format reaches an object through a plug-in slot whose offset stays
 * negative until the attach functions register it, and the setters and getters return null until
 * then. At draw time one function declares the vertex arrays, while another programs the colour
 * channel and TEV stages and returns the function that loads colours for a material. That returned
 * function relies on registers and sources the set-up has already chosen, so the two belong
 * together.
 */
#include "engine/driver/dl_vertex_format.h"

#include <cmath>

#include "console/gx.h"
#include "engine/core/class_registration.h"
#include "engine/core/engine.h"
#include "engine/core/geometry.h"
#include "engine/core/world.h"
#include "engine/driver/dl_light.h"
#include "engine/driver/dl_vertex_buffer.h"

// Static storage, yet it is counted like any other format. Its initial count of 1 stands for the
// module, so attaching and detaching it goes 1, 2, 1 and never reaches the zwfree in
// ZpGameCubeVtxFmtDestroy. Extra releases would break that.
ZpGameCubeVtxFmt _ZpDlVtxFmtDefault = {};
ZwModuleInfo _ZpVtxFmtModule = {-1, 0};
std::int32_t _zpDlGeomVtxFmtOffset = -1;
std::int32_t _zpDlWorldVtxFmtOffset = -1;

namespace {

constexpr GXColor kOpaqueWhite = {255, 255, 255, 255};
constexpr GXColor kOpaqueBlack = {0, 0, 0, 255};

// Geometry flags the set-up reads.
constexpr std::uint32_t kTextured = zpGEOMETRYTEXTURED | zpGEOMETRYTEXTURED2;

void* VtxFmtOpen(void* instance, std::int32_t offset, std::int32_t) {
  // Only the first open instance fills in the default; a later one must not, as that would reset a
  // count that attached objects have raised.
  if (_ZpVtxFmtModule.numInstances++ == 0) ZpGameCubeVtxFmtInit(&_ZpDlVtxFmtDefault);
  _ZpVtxFmtModule.globalsOffset = offset;
  return instance;
}

void* VtxFmtClose(void* instance, std::int32_t, std::int32_t) {
  if (_ZpVtxFmtModule.numInstances > 0) --_ZpVtxFmtModule.numInstances;
  return instance;
}

// Serves both geometries and worlds, since the slot's offset is passed in. A null slot means no
// format of its own.
void* _zxDlVertexFmtConst(void* object, std::int32_t offset, std::int32_t) {
  *_zwPluginData<ZpGameCubeVtxFmt*>(object, offset) = nullptr;
  return object;
}

// Drops the object's reference, then clears the slot so that it holds no pointer to a format that
// may just have been freed.
void* _zxDlVertexFmtDest(void* object, std::int32_t offset, std::int32_t) {
  ZpGameCubeVtxFmt*& slot = *_zwPluginData<ZpGameCubeVtxFmt*>(object, offset);
  if (slot != nullptr) ZpGameCubeVtxFmtDestroy(slot);
  slot = nullptr;
  return object;
}

// Setting the format already held changes no count. Otherwise the new reference is taken before
// the old one is dropped, and the caller keeps its own reference, which it still has to release.
void Attach(ZpGameCubeVtxFmt*& slot, ZpGameCubeVtxFmt* fmt) {
  if (slot == fmt) return;
  ++fmt->refCnt;
  if (slot != nullptr) ZpGameCubeVtxFmtDestroy(slot);
  slot = fmt;
}

GXColor Colour(const ZwRGBA& c) { return GXColor{c.red, c.green, c.blue, c.alpha}; }

// Truncated to 32 bits, then to the low byte; NaN gives 0 and values past
// the 32-bit range stop at its ends.
std::uint8_t Byte(float value) {
  // Only NaN compares unequal to itself.
  if (!(value == value)) return 0;
  // 2147483520 is the largest float below 2^31. The clamp is needed because converting an
  // out-of-range float to an integer is undefined in C++.
  const float v = std::fmin(std::fmax(value, -2147483648.0f), 2147483520.0f);
  // The low byte wraps rather than saturates: 255.0 x 2.0 = 510 becomes 254, so a product above
  // 255 gives a darker colour, not full white.
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(v));
}

// (255 x x x amb) per colour channel, alpha 0.
GXColor AmbientTimes255(const float* amb, float x) {
  // For example, x 1 and an ambient of 0.5 give 127.5, stored as 127. The zero alpha matters in
  // TEV register 1, where the untextured and two-stage set-ups add it to the alpha result.
  return GXColor{Byte(255.0f * x * amb[0]), Byte(255.0f * x * amb[1]), Byte(255.0f * x * amb[2]), 0};
}

}  // namespace

ZpGameCubeVtxFmt* ZpGameCubeVtxFmtInit(ZpGameCubeVtxFmt* fmt) {
  fmt->pos = GX_F32;
  fmt->norm = GX_F32;
  for (std::uint8_t& t : fmt->texCoord) t = GX_F32;
  fmt->preLight = GX_RGBA8;
  fmt->format = 1;
  fmt->posFrac = 0;
  fmt->nbt = 0;
  for (std::uint8_t& f : fmt->texCoordFrac) f = 0;
  // This first reference belongs to whoever initialised the format.
  fmt->refCnt = 1;
  return fmt;
}

// The fraction bits scale fixed-point types: with 8 of them, a stored 384 is read as 1.5. Both
// values are cut to a byte.
ZpGameCubeVtxFmt* ZpGameCubeVtxFmtSetPosition(ZpGameCubeVtxFmt* fmt, std::uint32_t type, std::uint32_t fracBits) {
  fmt->pos = static_cast<std::uint8_t>(type);
  fmt->posFrac = static_cast<std::uint8_t>(fracBits);
  return fmt;
}

ZpGameCubeVtxFmt* ZpGameCubeVtxFmtSetNormal(ZpGameCubeVtxFmt* fmt, std::uint32_t type, bool nbt) {
  fmt->norm = static_cast<std::uint8_t>(type);
  fmt->nbt = nbt ? 1 : 0;
  return fmt;
}

ZpGameCubeVtxFmt* ZpGameCubeVtxFmtSetTexCoord(ZpGameCubeVtxFmt* fmt, std::uint32_t set, std::uint32_t type,
                                              std::uint32_t fracBits) {
  // Sets count from 1, so set 1 is index 0 and goes to GX_VA_TEX0. Set 0 or 9 leaves the format
  // unchanged, with no error reported.
  if (set < 1 || set > 8) return fmt;
  fmt->texCoord[set - 1] = static_cast<std::uint8_t>(type);
  fmt->texCoordFrac[set - 1] = static_cast<std::uint8_t>(fracBits);
  return fmt;
}

ZpGameCubeVtxFmt* ZpGameCubeVtxFmtSetPreLight(ZpGameCubeVtxFmt* fmt, std::uint32_t colourFormat) {
  fmt->preLight = static_cast<std::uint8_t>(colourFormat);
  return fmt;
}

// Releases one reference and frees the memory only when it is the last. The pointer must not be
// used afterwards unless the caller holds another reference.
void ZpGameCubeVtxFmtDestroy(ZpGameCubeVtxFmt* fmt) {
  if (fmt->refCnt == 1) {
    ZwEngineInstance->memoryFunctions.zwfree(fmt);
    return;
  }
  --fmt->refCnt;
}

ZpGeometry* ZpGameCubeGeometrySetVtxFmt(ZpGeometry* geometry, ZpGameCubeVtxFmt* fmt) {
  if (geometry == nullptr || fmt == nullptr || _zpDlGeomVtxFmtOffset < 0) return nullptr;
  Attach(*_zwPluginData<ZpGameCubeVtxFmt*>(geometry, _zpDlGeomVtxFmtOffset), fmt);
  return geometry;
}

ZpWorld* _zpDlWorldSetVtxFmt(ZpWorld* world, ZpGameCubeVtxFmt* fmt) {
  if (world == nullptr || fmt == nullptr || _zpDlWorldVtxFmtOffset < 0) return nullptr;
  Attach(*_zwPluginData<ZpGameCubeVtxFmt*>(world, _zpDlWorldVtxFmtOffset), fmt);
  return world;
}

const ZpGameCubeVtxFmt* _zpGameCubeVtxFmtGetDefault() { return &_ZpDlVtxFmtDefault; }

ZpGameCubeVtxFmt* _zpDlGeometryGetVtxFmt(const ZpGeometry* geometry) {
  if (geometry == nullptr || _zpDlGeomVtxFmtOffset < 0) return nullptr;
  return *_zwPluginData<ZpGameCubeVtxFmt*>(geometry, _zpDlGeomVtxFmtOffset);
}

ZpGameCubeVtxFmt* _zpDlWorldGetVtxFmt(const ZpWorld* world) {
  if (world == nullptr || _zpDlWorldVtxFmtOffset < 0) return nullptr;
  return *_zwPluginData<ZpGameCubeVtxFmt*>(world, _zpDlWorldVtxFmtOffset);
}

void _zwDlVtxFmtSetup(const ZpGameCubeVtxFmt* fmt, const ZxGameCubePipeData* pipeData) {
  if (fmt == nullptr) fmt = &_ZpDlVtxFmtDefault;
  const auto* vb = _zxGCResEntryVertexBuffer(pipeData->resEntry);
  const ZxGameCubeVertexAttr* arrays = ZxGameCubeVertexBufferAttrs(vb);
  const auto flags = static_cast<std::uint32_t>(pipeData->flags);
  const std::uint32_t n = vb->numAttrArrays;
  // Index of the next attribute entry. Entries carry no check against the flags, so instancing
  // must have stored them in the order declared here: position, normal, pre-lit colour, texture
  // coordinates. With all of those flags set and n = 4 they take entries 0, 1, 2 and 3.
  std::uint32_t k = 0;
  auto declare = [&](GXAttr attr, GXCompCnt count, std::uint8_t type, std::uint8_t frac) {
    const ZxGameCubeVertexAttr& a = arrays[k++];
    GXSetVtxDesc(attr, static_cast<GXAttrType>(a.indexType));
    GXSetVtxAttrFmt(GX_VTXFMT0, attr, count, static_cast<GXCompType>(type), frac);
    GXSetArray(attr, a.array, a.stride);
  };
  GXClearVtxDesc();
  // The descriptors are already cleared, so an empty buffer leaves no attribute enabled from the
  // previous object.
  if (n == 0) return;
  declare(GX_VA_POS, GX_POS_XYZ, fmt->pos, fmt->posFrac);
  if ((flags & zpGEOMETRYNORMALS) != 0 && k < n) {
    if (fmt->nbt != 0) declare(GX_VA_NBT, GX_NRM_NBT, fmt->norm, 0);
    else declare(GX_VA_NRM, GX_NRM_XYZ, fmt->norm, 0);
  }
  // In GX's numbering the formats above GX_RGBX8 are the ones with alpha, so they need the RGBA
  // component count.
  if ((flags & zpGEOMETRYPRELIT) != 0 && k < n)
    declare(GX_VA_CLR0, fmt->preLight > GX_RGBX8 ? GX_CLR_RGBA : GX_CLR_RGB, fmt->preLight, 0);
  if ((flags & kTextured) != 0) {
    // Every remaining array is taken as a texture coordinate set, up to the chip's eight; the
    // flags do not say how many there are.
    for (std::uint32_t j = 0; k < n && j < 8; ++j)
      declare(static_cast<GXAttr>(GX_VA_TEX0 + j), GX_TEX_ST, fmt->texCoord[j], fmt->texCoordFrac[j]);
  }
}

// Loads the material colour as the factor for the rasterised colour, and material x ambient as the
// term added to it. Red 200 with ambient 0.5 and x 1 adds 100.
void MatFunc1(const float* amb, const ZwRGBA* colour, const ZpMaterial*, float x) {
  GXSetTevColor(GX_TEVREG0, Colour(*colour));
  GXSetTevColor(GX_TEVREG1, GXColor{Byte(colour->red * amb[0] * x), Byte(colour->green * amb[1] * x),
                                    Byte(colour->blue * amb[2] * x), 0});
}

// Register 0 is not touched, because the set-up has already made it white for this case.
void MatFunc2(const float* amb, const ZwRGBA*, const ZpMaterial*, float x) {
  GXSetTevColor(GX_TEVREG1, AmbientTimes255(amb, x));
}

void MatFunc3(const float* amb, const ZwRGBA*, const ZpMaterial*, float x) {
  GXSetChanAmbColor(GX_COLOR0, AmbientTimes255(amb, x));
}

void MatFunc4(const float* amb, const ZwRGBA* colour, const ZpMaterial*, float x) {
  GXSetChanMatColor(GX_COLOR0A0, Colour(*colour));
  GXSetChanAmbColor(GX_COLOR0, AmbientTimes255(amb, x));
}

// Ignores the ambient light: it is returned where the vertex colours are the channel's ambient
// source.
void MatFunc5(const float*, const ZwRGBA* colour, const ZpMaterial*, float) {
  GXSetChanMatColor(GX_COLOR0A0, Colour(*colour));
}

// Writes colour only, so the opaque alpha the set-up put in the material register survives. The
// lit channel is off here, and the material register passes straight through as the ambient light.
void MatFunc6(const float* amb, const ZwRGBA*, const ZpMaterial*, float x) {
  GXSetChanMatColor(GX_COLOR0, AmbientTimes255(amb, x));
}

// T, P, M, L, A and V stand for textured, pre-lit, material colour used, lights present, ambient
// light present and vertex alpha. An enabled channel gives material x (ambient + lights); a
// disabled one gives the material source alone. The result is null when nothing has to be loaded
// per material, which callers must allow for.
ZxGameCubeMatFunc _zwDlObjectRenderSetup(std::uint32_t flags, std::uint32_t lightMask, std::int32_t ambientLight,
                                         std::int32_t vertexAlpha) {
  const bool T = (flags & kTextured) != 0;
  const bool P = (flags & zpGEOMETRYPRELIT) != 0;
  const bool M = (flags & 0x40) != 0;
  const bool L = lightMask != 0;
  const bool A = ambientLight == 1;
  const bool V = vertexAlpha == 1;
  bool colourEnable = true;
  GXColorSrc colourAmbient = P ? GX_SRC_VTX : GX_SRC_REG;
  GXColorSrc colourMaterial = GX_SRC_REG;
  bool alphaEnable = V;
  GXColorSrc alphaMaterial = GX_SRC_REG;
  ZxGameCubeMatFunc function = nullptr;
  // Register 0 white and MatFunc2, or MatFunc1 with the material colour.
  auto registerFunction = [&]() {
    if (!M) {
      GXSetTevColor(GX_TEVREG0, kOpaqueWhite);
      function = &MatFunc2;
    } else {
      function = &MatFunc1;
    }
  };
  // Alpha material from the vertex when it has alpha, else black.
  auto vertexOrBlackAlpha = [&]() {
    if (V) {
      alphaMaterial = GX_SRC_VTX;
    } else {
      // Only the alpha of 255 counts here, as the call addresses the alpha channel.
      GXSetChanMatColor(GX_ALPHA0, kOpaqueBlack);
      alphaMaterial = GX_SRC_REG;
    }
  };
  std::uint32_t stages = 1;
  if (!T) {
    if (L) {
      GXSetChanMatColor(GX_COLOR0A0, kOpaqueWhite);
      if (!P) {
        GXSetChanAmbColor(GX_COLOR0A0, kOpaqueBlack);
        alphaEnable = false;
      }
    } else {
      if (!P) {
        // Without lights or vertex colours the rasterised colour is zero, so the ambient term in
        // TEV register 1 supplies the whole colour.
        GXSetChanMatColor(GX_COLOR0A0, kOpaqueBlack);
        colourMaterial = alphaMaterial = GX_SRC_REG;
      } else {
        colourMaterial = GX_SRC_VTX;
        vertexOrBlackAlpha();
      }
      alphaEnable = false;
      colourEnable = false;
    }
    registerFunction();
    // A TEV stage computes d + (1 - c) x a + c x b, so this is register 1 + rasterised x register
    // 0.
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_C0, GX_CC_RASC, GX_CC_C1);
    // Register 1 has alpha 0, which leaves rasterised alpha x register 0 alpha.
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_A0, GX_CA_RASA, GX_CA_A1);
  } else if (!P || !A) {
    if (L) {
      if (!M) {
        GXSetChanMatColor(GX_COLOR0A0, kOpaqueWhite);
        alphaEnable = V && P;
        // With pre-lit colours the vertices are the ambient source and the material is white, so
        // no per-material colour remains to be loaded.
        function = P ? nullptr : &MatFunc3;
      } else if (!P) {
        GXSetChanAmbColor(GX_ALPHA0, kOpaqueBlack);
        alphaEnable = false;
        colourAmbient = GX_SRC_REG;
        function = &MatFunc4;
      } else {
        if (!V) GXSetChanAmbColor(GX_ALPHA0, kOpaqueBlack);
        colourAmbient = GX_SRC_VTX;
        function = &MatFunc5;
      }
    } else {
      colourAmbient = GX_SRC_REG;
      if (!M) {
        if (!P) {
          GXSetChanMatColor(GX_ALPHA0, kOpaqueBlack);
          colourMaterial = alphaMaterial = GX_SRC_REG;
          function = &MatFunc6;
        } else {
          colourMaterial = GX_SRC_VTX;
          vertexOrBlackAlpha();
        }
        alphaEnable = false;
        colourEnable = false;
      } else if (!P) {
        GXSetChanAmbColor(GX_ALPHA0, kOpaqueBlack);
        alphaEnable = false;
        function = &MatFunc4;
      } else {
        if (!V) GXSetChanAmbColor(GX_ALPHA0, kOpaqueBlack);
        colourAmbient = GX_SRC_VTX;
        function = &MatFunc5;
      }
    }
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
  } else {
    // Textured, pre-lit and ambient together need two stages. The vertex colour already occupies a
    // channel source, so the ambient light has to be added through TEV register 1, and the texture
    // must multiply the sum afterwards.
    registerFunction();
    if (L) {
      GXSetChanMatColor(GX_COLOR0A0, kOpaqueWhite);
      if (!V) GXSetChanAmbColor(GX_ALPHA0, kOpaqueBlack);
      colourEnable = true;
      colourAmbient = GX_SRC_VTX;
      colourMaterial = GX_SRC_REG;
    } else {
      vertexOrBlackAlpha();
      alphaEnable = false;
      colourEnable = false;
      colourMaterial = GX_SRC_VTX;
    }
    stages = 2;
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_C0, GX_CC_RASC, GX_CC_C1);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_A0, GX_CA_RASA, GX_CA_A1);
    GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_ZERO);
    GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_TEXA, GX_CA_APREV, GX_CA_ZERO);
  }

  for (std::uint32_t s = 0; s < stages; ++s) {
    const auto stage = static_cast<GXTevStageID>(s);
    GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  }
  GXSetNumTevStages(static_cast<std::uint8_t>(stages));
  if (stages == 2) {
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  } else if (T) {
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  } else {
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  }
  if (T) {
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
  } else {
    GXSetNumTexGens(0);
  }
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0, colourEnable ? TRUE : FALSE, colourAmbient, colourMaterial, lightMask, GX_DF_CLAMP,
                GX_AF_SPOT);
  // When enabled, alpha is material alpha x vertex alpha with no lights in the mask. When
  // disabled, it is the alpha material source unchanged.
  GXSetChanCtrl(GX_ALPHA0, alphaEnable ? TRUE : FALSE, alphaEnable ? GX_SRC_VTX : GX_SRC_REG, alphaMaterial, 0,
                GX_DF_NONE, GX_AF_NONE);
  GXSetChanCtrl(GX_COLOR1A1, FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  return function;
}

// Stops at the first failed registration and returns 0. The offsets stay usable as a test for
// registration because a failure leaves them negative.
std::int32_t _zpDlVtxFmtPluginAttach() {
  if (ZwEngineRegisterPlugin(0, zpID_GAMECUBEVTXFMT, &VtxFmtOpen, &VtxFmtClose) < 0) return 0;
  _zpDlGeomVtxFmtOffset =
      ZpGeometryRegisterPlugin(static_cast<std::int32_t>(sizeof(ZpGameCubeVtxFmt*)), zpID_GAMECUBEVTXFMT,
                               &_zxDlVertexFmtConst, &_zxDlVertexFmtDest, nullptr);
  _zwEngineResetOffsetAtTerm(&_zpDlGeomVtxFmtOffset);
  if (_zpDlGeomVtxFmtOffset < 0) return 0;
  _zpDlWorldVtxFmtOffset =
      ZpWorldRegisterPlugin(static_cast<std::int32_t>(sizeof(ZpGameCubeVtxFmt*)), zpID_GAMECUBEVTXFMT,
                            &_zxDlVertexFmtConst, &_zxDlVertexFmtDest, nullptr);
  _zwEngineResetOffsetAtTerm(&_zpDlWorldVtxFmtOffset);
  return _zpDlWorldVtxFmtOffset >= 0 ? 1 : 0;
}

std::int32_t _zxWorldDevicePluginAttach() {
  // The light plug-in is not attached when the vertex format one fails.
  return _zpDlVtxFmtPluginAttach() != 0 && _zpDlLightPluginAttach() != 0 ? 1 : 0;
}
