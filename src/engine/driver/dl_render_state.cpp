// The render-state cache: the engine's generic render states translated to
// the graphics chip, each sent only when it changes.
#include <cstring>
#include <initializer_list>

#include "console/gx.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"

// Shadows the chip's depth, blend, fog, cull and alpha-test state in one cache. Most setters
// compare a value with the cache, call GX on a difference and then store it, so the cache must
// match the chip for a skipped call to be harmless. Raster, filter and addressing go into the
// driver's own texture instead and reach the chip when _zwDlTextureRasterFlush hands that texture
// on. That flush also picks whether depth is compared before or after texturing, which decides if
// the cached alpha test is in force. _zwDlRenderStateOpen must run first: it sets cache and chip
// to the same start state and creates the texture.
ZwDlStateCache _ZwDlStateCache = {};
ZwTexture* _ZwDlTexture = nullptr;
ZwRaster* _ZwDlRasterWhite = nullptr;
std::uint32_t _ZwDlTextureBound = 0;

// Indexed by the engine's fog type, 0 to 5; callers reduce or check the type first, since the
// lookup itself has no bound.
const std::uint32_t _ZwDlFogConvTable[6] = {GX_FOG_NONE, GX_FOG_LIN,    GX_FOG_EXP,
                                            GX_FOG_EXP2, GX_FOG_REVEXP, GX_FOG_REVEXP2};
// Indexed by the engine's blend factor. Valid factors start at 1; entries 0 and 11 only fill the
// table so that a factor taken modulo 12 always finds an entry.
const std::uint32_t _ZwDlBlendConvTable[12] = {
    GX_BL_ZERO,        GX_BL_ZERO,     GX_BL_ONE,         GX_BL_SRCCLR, GX_BL_INVSRCCLR, GX_BL_SRCALPHA,
    GX_BL_INVSRCALPHA, GX_BL_DSTALPHA, GX_BL_INVDSTALPHA, GX_BL_DSTCLR, GX_BL_INVDSTCLR, GX_BL_ZERO,
};

namespace {

constexpr std::uint32_t kCompareLessEqual = GX_LEQUAL;
constexpr std::uint32_t kCompareAlways = GX_ALWAYS;
constexpr std::uint32_t kAddressBorder = 4;
// 4 by 4 texels of 16 bits are 32 bytes, exactly one tile of the chip's texture layout.
constexpr std::int32_t kWhiteSize = 4;
constexpr std::int32_t kWhiteFlags = zwDlRASTERTYPETEXTURE | 0x200;  // 565, 16 bits
constexpr std::uint32_t kFogTypes = 6;

// Render-state values travel inside the pointer argument; only the low 32 bits count on a 64-bit
// host.
std::uint32_t Integer(void* value) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value)); }

GXColor FogColour(const ZwDlStateCache& c) {
  return GXColor{c.fogColour[0], c.fogColour[1], c.fogColour[2], c.fogColour[3]};
}

// The chip takes both comparisons, both references and the operation in one call, so changing one
// of them resends all from the cache.
void SendAlphaCompare(const ZwDlStateCache& c) {
  GXSetAlphaCompare(static_cast<GXCompare>(c.alphaFunction0 & 7), c.alphaReference0,
                    static_cast<GXAlphaOp>(c.alphaOperation & 3), static_cast<GXCompare>(c.alphaFunction1 & 7),
                    c.alphaReference1);
}

void SendBlend(std::uint32_t source, std::uint32_t destination) {
  GXSetBlendMode(GX_BM_BLEND, static_cast<GXBlendFactor>(_ZwDlBlendConvTable[source % 12]),
                 static_cast<GXBlendFactor>(_ZwDlBlendConvTable[destination % 12]), GX_LO_CLEAR);
}

const ZwCamera* CurrentCamera() {
  return ZwEngineInstance != nullptr ? static_cast<const ZwCamera*>(ZwEngineInstance->currentCamera) : nullptr;
}

// Fog sent with the camera's distances (the cached ones without a camera),
// ignoring the far-plane override.
void SendFogFromCamera(const ZwDlStateCache& c, std::uint32_t type, GXColor colour) {
  // With a camera the fog ends at its far plane and the cached distances stay untouched; SetFogOn,
  // by contrast, copies the camera's distances into the cache.
  const ZwCamera* camera = CurrentCamera();
  if (camera != nullptr) {
    GXSetFog(static_cast<GXFogType>(_ZwDlFogConvTable[type]), camera->fogPlane, camera->farPlane, camera->nearPlane,
             camera->farPlane, colour);
  } else {
    GXSetFog(static_cast<GXFogType>(_ZwDlFogConvTable[type]), c.fogStart, c.fogEnd, c.fogNear, c.fogFar, colour);
  }
}

// Filter and addressing share one word: filter in bits 0-7, U in 8-11, V in 12-15. Setting 3 for
// both turns 0x1102 into 0x3302. Border addressing is refused, and so is any call before the
// texture exists.
bool SetAddress(std::uint32_t value, bool u, bool v) {
  value &= 0xF;
  if (value == kAddressBorder || _ZwDlTexture == nullptr) return false;
  std::uint32_t& fa = _ZwDlTexture->filterAddressing;
  if (u) fa = (fa & ~0xF00u) | value << 8;
  if (v) fa = (fa & ~0xF000u) | value << 12;
  return true;
}

std::int32_t SetZWrite(std::uint32_t on) {
  ZwDlStateCache& c = _ZwDlStateCache;
  on = on != 0 ? 1 : 0;
  if (on == c.zWrite) return 1;
  // Depth test, compare function and write switch go to the chip together, so the cached compare
  // is sent again unchanged.
  GXSetZMode(TRUE, static_cast<GXCompare>(c.zCompare & 7), on != 0 ? TRUE : FALSE);
  c.zWrite = on;
  return 1;
}

std::int32_t SetZTest(std::uint32_t on) {
  ZwDlStateCache& c = _ZwDlStateCache;
  on = on != 0 ? 1 : 0;
  if (on == c.zTest) return 1;
  // A test that is off is a test that always passes: the chip keeps testing.
  c.zCompare = on != 0 ? kCompareLessEqual : kCompareAlways;
  // The first argument stays TRUE because the chip writes no depth while its compare is disabled;
  // with the test off and writes on, every pixel still updates the depth buffer.
  GXSetZMode(TRUE, static_cast<GXCompare>(c.zCompare), c.zWrite != 0 ? TRUE : FALSE);
  c.zTest = on;
  return 1;
}

std::int32_t SetFogOn(std::uint32_t on) {
  ZwDlStateCache& c = _ZwDlStateCache;
  if (on != 0 && c.fogOn == 0) {
    if (const ZwCamera* camera = CurrentCamera()) {
      // A far fog plane set through _zwGameCubeRenderStateSetFarFogPlane already sits in fogEnd
      // and must survive; the other three distances always follow the camera.
      if (c.farFogOverride == 0) c.fogEnd = camera->farPlane;
      c.fogStart = camera->fogPlane;
      c.fogNear = camera->nearPlane;
      c.fogFar = camera->farPlane;
    }
    GXSetFog(static_cast<GXFogType>(_ZwDlFogConvTable[c.fogType % kFogTypes]), c.fogStart, c.fogEnd, c.fogNear,
             c.fogFar, FogColour(c));
    c.fogOn = 1;
  } else if (on == 0 && c.fogOn != 0) {
    // Only the chip gets these placeholder distances; the cached ones stay as they were.
    GXSetFog(GX_FOG_NONE, 5.0f, 10.0f, 0.05f, 10.0f, FogColour(c));
    c.fogOn = 0;
  }
  return 1;
}

std::int32_t SetFogColour(std::uint32_t word) {
  ZwDlStateCache& c = _ZwDlStateCache;
  if (word == c.fogColourWord) return 1;
  c.fogColourWord = word;
  // The word is alpha, red, green, blue from the top byte down, while the cache holds red, green,
  // blue, alpha: 0x80FF4020 becomes 255, 64, 32, 128.
  c.fogColour[0] = static_cast<std::uint8_t>(word >> 16);
  c.fogColour[1] = static_cast<std::uint8_t>(word >> 8);
  c.fogColour[2] = static_cast<std::uint8_t>(word);
  c.fogColour[3] = static_cast<std::uint8_t>(word >> 24);
  SendFogFromCamera(c, c.fogType % kFogTypes, FogColour(c));
  return 1;
}

std::int32_t SetFogType(std::uint32_t type) {
  ZwDlStateCache& c = _ZwDlStateCache;
  // Out-of-range types fail here, before the table lookup in SendFogFromCamera.
  if (type >= kFogTypes) return 0;
  if (type == c.fogType) return 1;
  SendFogFromCamera(c, type, FogColour(c));
  c.fogType = type;
  return 1;
}

std::int32_t SetAlphaFunction(std::uint32_t function) {
  ZwDlStateCache& c = _ZwDlStateCache;
  if (function < 1 || function > 8) return 0;
  if (function - 1 == c.alphaFunction0) return 1;
  // The engine counts compare functions from 1, GX from 0: 5 is stored as 4, GX_GREATER.
  // _zwDlGetRenderState adds the 1 back.
  c.alphaFunction0 = function - 1;
  // Before texturing the chip's alpha test stays off (see the Z compare location).
  if (c.zCompLoc == 0) SendAlphaCompare(c);
  return 1;
}

std::int32_t SetAlphaReference(std::uint32_t reference) {
  ZwDlStateCache& c = _ZwDlStateCache;
  // Only the low byte counts, so 0x1FF is the same reference as 0xFF.
  const auto ref = static_cast<std::uint8_t>(reference);
  if (ref == c.alphaReference0) return 1;
  c.alphaReference0 = ref;
  if (c.zCompLoc == 0) SendAlphaCompare(c);
  return 1;
}

}  // namespace

std::int32_t _zwDlRenderStateOpen() {
  ZwDlStateCache& c = _ZwDlStateCache;
  // Everything not set below starts at zero, including fog off and no far-plane override. The GX
  // calls that follow are unconditional, because the chip may hold other values than the fresh
  // cache.
  c = {};
  c.zWrite = 1;
  c.zTest = 1;
  c.zCompare = kCompareLessEqual;
  c.cullMode = 2;
  c.fogType = 1;
  c.fogStart = 5.0f;
  c.fogEnd = 10.0f;
  c.fogNear = 0.05f;
  c.fogFar = 10.0f;
  c.srcBlend = 5;
  c.destBlend = 6;
  c.zCompLoc = 1;
  // The cache asks for "greater than 0", yet the chip is sent a test that always passes, because
  // zCompLoc starts at 1. The cached test is first sent when _zwDlRenderStateSetZCompLoc moves
  // depth behind texturing.
  c.alphaFunction0 = GX_GREATER;
  c.alphaFunction1 = kCompareAlways;
  c.alphaOperation = GX_AOP_AND;
  GXSetZMode(TRUE, GX_LEQUAL, TRUE);
  GXSetZCompLoc(TRUE);
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
  GXSetCullMode(static_cast<GXCullMode>(c.cullMode - 1));
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
  // The chip keeps its state across an engine restart: fog left on by the
  // last engine would stay on while the cache says it is off.
  GXSetFog(GX_FOG_NONE, c.fogStart, c.fogEnd, c.fogNear, c.fogFar, FogColour(c));
  // Lighting is off on both channels, so colour comes straight from the material registers, set to
  // white below.
  for (GXChannelID channel : {GX_COLOR0, GX_COLOR1, GX_ALPHA0, GX_ALPHA1}) {
    GXSetChanCtrl(channel, FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  }
  const GXColor white{255, 255, 255, 255};
  GXSetChanMatColor(GX_COLOR0A0, white);
  GXSetChanMatColor(GX_COLOR1A1, white);
  GXSetColorUpdate(TRUE);
  GXSetAlphaUpdate(TRUE);
  GXSetCopyClear(white, 0xFFFFFF);
  GXSetCurrentMtx(GX_PNMTX0);

  _zwDlTextureCacheInit();
  _ZwDlTexture = ZwTextureCreate(nullptr);
  if (_ZwDlTexture == nullptr) return 0;
  _ZwDlTexture->filterAddressing = zwFILTERLINEAR | zwTEXTUREADDRESSWRAP << 8 | zwTEXTUREADDRESSWRAP << 12;
  _ZwDlTextureBound = 0;
  _ZwDlRasterWhite = ZwRasterCreate(kWhiteSize, kWhiteSize, 16, kWhiteFlags);
  if (_ZwDlRasterWhite == nullptr) {
    // A failed open leaves no texture behind, so the setters that need one keep returning 0.
    ZwTextureDestroy(_ZwDlTexture);
    _ZwDlTexture = nullptr;
    return 0;
  }
  // The raw lock gives the tiled texels themselves. Tiling needs no care here, since 0xFF in every
  // byte is white in 565 wherever a texel lies.
  if (std::uint8_t* texels = ZwRasterLock(_ZwDlRasterWhite, 0, zwDlLOCKWRITE | zwDlLOCKRAW)) {
    std::memset(texels, 0xFF, _zwDlRasterGetSize(_ZwDlRasterWhite));
    ZwRasterUnlock(_ZwDlRasterWhite);
  }
  return 1;
}

std::int32_t _zwDlRenderStateClose() {
  if (_ZwDlRasterWhite != nullptr) {
    // The white raster may still be set into the default texture.
    if (_ZwDlTexture != nullptr && _ZwDlTexture->raster == _ZwDlRasterWhite) _ZwDlTexture->raster = nullptr;
    ZwRasterDestroy(_ZwDlRasterWhite);
  }
  _ZwDlRasterWhite = nullptr;
  if (_ZwDlTexture != nullptr) {
    // Detaches whatever raster a caller last set before the texture is destroyed.
    _zwDlTextureSetRaster(_ZwDlTexture, nullptr, 0);
    ZwTextureDestroy(_ZwDlTexture);
  }
  _ZwDlTexture = nullptr;
  _ZwDlTextureBound = 0;
  _zwDlTextureCacheInit();
  return 1;
}

std::int32_t _zwDlSetRenderState(std::int32_t state, void* value) {
  ZwDlStateCache& c = _ZwDlStateCache;
  const std::uint32_t v = Integer(value);
  switch (state) {
    case zwDlRSTEXTURERASTER:
      if (_ZwDlTexture == nullptr) return 0;
      // Only records the raster in the texture; binding waits for the flush.
      if (_ZwDlTexture->raster != value) _zwDlTextureSetRaster(_ZwDlTexture, value, 0);
      return 1;
    case zwDlRSTEXTUREADDRESS:
      return SetAddress(v, true, true) ? 1 : 0;
    case zwDlRSTEXTUREADDRESSU:
      return SetAddress(v, true, false) ? 1 : 0;
    case zwDlRSTEXTUREADDRESSV:
      return SetAddress(v, false, true) ? 1 : 0;
    case zwDlRSTEXTUREPERSPECTIVE:
      // Perspective correction and, below, shade mode 2 are fixed: asking for them succeeds,
      // asking for anything else fails, and nothing is sent.
      return v != 0 ? 1 : 0;
    case zwDlRSZTESTENABLE:
      return SetZTest(v);
    case zwDlRSSHADEMODE:
      return v == 2 ? 1 : 0;
    case zwDlRSZWRITEENABLE:
      return SetZWrite(v);
    case zwDlRSTEXTUREFILTER:
      if (_ZwDlTexture == nullptr) return 0;
      _ZwDlTexture->filterAddressing = (_ZwDlTexture->filterAddressing & ~0xFFu) | (v & 0xFF);
      return 1;
    case zwDlRSSRCBLEND:
      // The chip's source factor cannot be the source colour, so 3 and 4 are refused; likewise the
      // destination factor cannot be the destination colour, which rules out 9 and 10 below.
      if (!(v == 1 || v == 2 || (v >= 5 && v <= 10))) return 0;
      if (v != c.srcBlend) {
        SendBlend(v, c.destBlend);
        c.srcBlend = v;
      }
      return 1;
    case zwDlRSDESTBLEND:
      if (v < 1 || v > 8) return 0;
      if (v != c.destBlend) {
        SendBlend(c.srcBlend, v);
        c.destBlend = v;
      }
      return 1;
    case zwDlRSFOGENABLE:
      return SetFogOn(v);
    case zwDlRSFOGCOLOR:
      return SetFogColour(v);
    case zwDlRSFOGTYPE:
      return SetFogType(v);
    case zwDlRSCULLMODE:
      if (v != c.cullMode) {
        // The engine's modes are one above GX's: 1 culls nothing, 2 front faces, 3 back faces. The
        // mask keeps the result within GX's four modes, so 0 wraps to 3, which culls everything.
        GXSetCullMode(static_cast<GXCullMode>((v - 1) & 3));
        c.cullMode = v;
      }
      return 1;
    case zwDlRSALPHATESTFUNCTION:
      return SetAlphaFunction(v);
    case zwDlRSALPHATESTFUNCTIONREF:
      return SetAlphaReference(v);
    default:
      return 0;
  }
}

// Writes a 32-bit word to value, except for the texture raster, where a whole pointer is written
// and the caller must provide room for it. A return of 0 leaves value untouched.
std::int32_t _zwDlGetRenderState(std::int32_t state, void* value) {
  const ZwDlStateCache& c = _ZwDlStateCache;
  auto put = [value](std::uint32_t v) {
    *static_cast<std::uint32_t*>(value) = v;
    return 1;
  };
  const std::uint32_t fa = _ZwDlTexture != nullptr ? _ZwDlTexture->filterAddressing : 0;
  switch (state) {
    case zwDlRSTEXTURERASTER:
      *static_cast<ZwRaster**>(value) = _ZwDlTexture != nullptr ? _ZwDlTexture->raster : nullptr;
      return 1;
    case zwDlRSTEXTUREADDRESS:
      // One answer cannot describe two different modes, so this fails when U and V differ.
      if (((fa >> 8) & 0xF) != ((fa >> 12) & 0xF)) return 0;
      return put((fa >> 8) & 0xF);
    case zwDlRSTEXTUREADDRESSU: return put((fa >> 8) & 0xF);
    case zwDlRSTEXTUREADDRESSV: return put((fa >> 12) & 0xF);
    case zwDlRSTEXTUREPERSPECTIVE: return put(1);
    case zwDlRSZTESTENABLE: return put(c.zTest);
    case zwDlRSSHADEMODE: return put(2);
    case zwDlRSZWRITEENABLE: return put(c.zWrite);
    case zwDlRSTEXTUREFILTER: return put(fa & 0xFF);
    case zwDlRSSRCBLEND: return put(c.srcBlend);
    case zwDlRSDESTBLEND: return put(c.destBlend);
    case zwDlRSFOGENABLE: return put(c.fogOn);
    case zwDlRSFOGCOLOR: return put(c.fogColourWord);
    case zwDlRSFOGTYPE: return put(c.fogType);
    case zwDlRSCULLMODE: return put(c.cullMode);
    case zwDlRSALPHATESTFUNCTION:
      // A single function describes the test only while the second comparison has no effect,
      // always passing and joined by AND. Otherwise the result is 0, which is not a valid function
      // number.
      return put(c.alphaOperation == GX_AOP_AND && c.alphaFunction1 == kCompareAlways ? c.alphaFunction0 + 1 : 0);
    case zwDlRSALPHATESTFUNCTIONREF: return put(c.alphaReference0);
    default:
      return 0;
  }
}

void _zwDlRenderStateSetZCompLoc(std::uint32_t location) {
  ZwDlStateCache& c = _ZwDlStateCache;
  location = location != 0 ? 1 : 0;
  if (location == c.zCompLoc) return;
  // An alpha test cannot discard a pixel whose depth was written before
  // texturing: the test is off while depth comes first.
  if (location != 0) GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  else SendAlphaCompare(c);
  GXSetZCompLoc(location != 0 ? TRUE : FALSE);
  c.zCompLoc = location;
}

// Bypasses the cache: _zwDlGetRenderState still reports the factors set before, and setting those
// same factors again sends nothing.
void _zwDlSetRenderStateSrcDestBlend(std::uint32_t source, std::uint32_t destination) {
  SendBlend(source, destination);
}

// -1 withdraws the override but leaves fogEnd alone until fog is next switched on with a camera.
// Nothing is sent from here, so a new distance also waits for a later fog call.
void _zwGameCubeRenderStateSetFarFogPlane(float distance) {
  ZwDlStateCache& c = _ZwDlStateCache;
  if (distance == -1.0f) {
    c.farFogOverride = 0;
    return;
  }
  c.fogEnd = distance;
  c.farFogOverride = 1;
}

void _zwDlTextureRasterFlush() {
  if (_ZwDlTexture == nullptr || _ZwDlTexture->raster == nullptr) return;
  _zwDlTextureSet(_ZwDlTexture, 0);
  const ZwDlRasterExt* ext = _zwDlRasterGetExtension(_ZwDlTexture->raster);
  // Rasters with alpha move the depth compare behind texturing, so the alpha test can discard
  // pixels before their depth is written; others compare first, with the test off.
  _zwDlRenderStateSetZCompLoc(ext != nullptr && ext->hasAlpha != 0 ? 0 : 1);
}
