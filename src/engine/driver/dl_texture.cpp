#include "engine/driver/dl_texture.h"

#include <cstring>

#include "console/gx.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_frame.h"
#include "engine/driver/dl_raster.h"

ZwDlStateCache _ZwDlStateCache = {};
ZwTexture* _ZwDlTexture = nullptr;
ZwRaster* _ZwDlRasterWhite = nullptr;
std::uint32_t _ZwDlTextureBound = 0;
ZwTexture* _ZwDlTextureCache[8] = {};

namespace {

constexpr std::uint32_t kCompareLessEqual = 3;
constexpr std::uint32_t kCompareAlways = 7;
constexpr std::uint32_t kAddressBorder = 4;
constexpr std::int32_t kWhiteSize = 4;
constexpr std::int32_t kWhiteFlags = zwDlRASTERTYPETEXTURE | 0x200;  // 565, 16 bits

std::uint32_t Integer(void* value) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value)); }

void SetDefaultRaster(ZwRaster* raster) {
  if (_ZwDlTexture == nullptr) return;
  _ZwDlTexture->raster = raster;
  _ZwDlTextureBound = raster != nullptr ? 1 : 0;
}

std::uint32_t& Addressing() { return _ZwDlTexture->filterAddressing; }

bool SetAddress(std::uint32_t value, bool u, bool v) {
  value &= 0xF;
  if (value == kAddressBorder || _ZwDlTexture == nullptr) return false;
  if (u) Addressing() = (Addressing() & ~0xF00u) | value << 8;
  if (v) Addressing() = (Addressing() & ~0xF000u) | value << 12;
  return true;
}

// The camera's distances for fog, or the cached ones without a camera.
void FogFromCamera(ZwDlStateCache& c, bool keepEnd) {
  const auto* camera = static_cast<const ZwCamera*>(ZwEngineInstance->currentCamera);
  if (camera == nullptr) return;
  if (!keepEnd) c.fogEnd = camera->farPlane;
  c.fogStart = camera->fogPlane;
  c.fogNear = camera->nearPlane;
  c.fogFar = camera->farPlane;
}

}  // namespace

std::int32_t _zwDlRenderStateOpen() {
  ZwDlStateCache& c = _ZwDlStateCache;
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
  c.alphaFunction0 = 4;
  c.alphaFunction1 = kCompareAlways;
  std::memset(_ZwDlTextureCache, 0, sizeof _ZwDlTextureCache);
  _ZwDlTexture = ZwTextureCreate(nullptr);
  if (_ZwDlTexture == nullptr) return 0;
  _ZwDlTexture->filterAddressing = zwFILTERLINEAR | zwTEXTUREADDRESSWRAP << 8 | zwTEXTUREADDRESSWRAP << 12;
  _ZwDlTextureBound = 0;
  _ZwDlRasterWhite = ZwRasterCreate(kWhiteSize, kWhiteSize, 16, kWhiteFlags);
  if (_ZwDlRasterWhite == nullptr) {
    ZwTextureDestroy(_ZwDlTexture);
    _ZwDlTexture = nullptr;
    return 0;
  }
  if (std::uint8_t* texels = ZwRasterLock(_ZwDlRasterWhite, 0, zwDlLOCKWRITE | zwDlLOCKRAW)) {
    std::memset(texels, 0xFF, _zwDlRasterGetSize(_ZwDlRasterWhite));
    ZwRasterUnlock(_ZwDlRasterWhite);
  }
  return 1;
}

std::int32_t _zwDlRenderStateClose() {
  if (_ZwDlRasterWhite != nullptr) ZwRasterDestroy(_ZwDlRasterWhite);
  _ZwDlRasterWhite = nullptr;
  if (_ZwDlTexture != nullptr) {
    SetDefaultRaster(nullptr);
    ZwTextureDestroy(_ZwDlTexture);
  }
  _ZwDlTexture = nullptr;
  std::memset(_ZwDlTextureCache, 0, sizeof _ZwDlTextureCache);
  return 1;
}

std::int32_t _zwDlSetRenderState(std::int32_t state, void* value) {
  ZwDlStateCache& c = _ZwDlStateCache;
  const std::uint32_t v = Integer(value);
  switch (state) {
    case zwDlRSTEXTURERASTER:
      if (_ZwDlTexture == nullptr) return 0;
      if (_ZwDlTexture->raster != value) SetDefaultRaster(static_cast<ZwRaster*>(value));
      return 1;
    case zwDlRSTEXTUREADDRESS:
      return SetAddress(v, true, true) ? 1 : 0;
    case zwDlRSTEXTUREADDRESSU:
      return SetAddress(v, true, false) ? 1 : 0;
    case zwDlRSTEXTUREADDRESSV:
      return SetAddress(v, false, true) ? 1 : 0;
    case zwDlRSTEXTUREPERSPECTIVE:
      return v != 0 ? 1 : 0;
    case zwDlRSZTESTENABLE:
      c.zTest = v != 0 ? 1 : 0;
      c.zCompare = c.zTest != 0 ? kCompareLessEqual : kCompareAlways;
      return 1;
    case zwDlRSSHADEMODE:
      return v == 2 ? 1 : 0;
    case zwDlRSZWRITEENABLE:
      c.zWrite = v != 0 ? 1 : 0;
      return 1;
    case zwDlRSTEXTUREFILTER:
      if (_ZwDlTexture == nullptr) return 0;
      _ZwDlTexture->filterAddressing = (_ZwDlTexture->filterAddressing & ~0xFFu) | (v & 0xFF);
      return 1;
    case zwDlRSSRCBLEND:
      if (!(v == 1 || v == 2 || (v >= 5 && v <= 10))) return 0;
      c.srcBlend = v;
      return 1;
    case zwDlRSDESTBLEND:
      if (v < 1 || v > 8) return 0;
      c.destBlend = v;
      return 1;
    case zwDlRSFOGENABLE:
      if (v != 0 && c.fogOn == 0) {
        FogFromCamera(c, c.farFogOverride != 0);
        c.fogOn = 1;
      } else if (v == 0) {
        c.fogOn = 0;
      }
      return 1;
    case zwDlRSFOGCOLOR:
      if (v != c.fogColourWord) {
        c.fogColourWord = v;
        c.fogColour[0] = static_cast<std::uint8_t>(v >> 16);
        c.fogColour[1] = static_cast<std::uint8_t>(v >> 8);
        c.fogColour[2] = static_cast<std::uint8_t>(v);
        c.fogColour[3] = static_cast<std::uint8_t>(v >> 24);
      }
      return 1;
    case zwDlRSFOGTYPE:
      if (v > 5) return 0;
      c.fogType = v;
      return 1;
    case zwDlRSCULLMODE:
      c.cullMode = v;
      return 1;
    case zwDlRSALPHATESTFUNCTION:
      if (v < 1 || v > 8) return 0;
      c.alphaFunction0 = v - 1;
      return 1;
    case zwDlRSALPHATESTFUNCTIONREF:
      c.alphaReference0 = static_cast<std::uint8_t>(v);
      return 1;
    default:
      return 0;
  }
}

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
      return put(c.alphaOperation == 0 && c.alphaFunction1 == kCompareAlways ? c.alphaFunction0 + 1 : 0);
    case zwDlRSALPHATESTFUNCTIONREF: return put(c.alphaReference0);
    default:
      return 0;
  }
}

void _zwDlRenderStateSetZCompLoc(std::uint32_t location) { _ZwDlStateCache.zCompLoc = location; }

namespace {

GXTexFilter FilterOf(std::uint32_t filter) {
  switch (filter) {
    case zwFILTERNEAREST: return GX_NEAR;
    case zwFILTERMIPNEAREST: return GX_NEAR_MIP_NEAR;
    case zwFILTERMIPLINEAR: return GX_NEAR_MIP_LIN;
    case zwFILTERLINEARMIPNEAREST: return GX_LIN_MIP_NEAR;
    case zwFILTERLINEARMIPLINEAR: return GX_LIN_MIP_LIN;
    default: return GX_LINEAR;
  }
}

GXTexWrapMode WrapOf(std::uint32_t address) {
  switch (address) {
    case zwTEXTUREADDRESSWRAP: return GX_REPEAT;
    case zwTEXTUREADDRESSMIRROR: return GX_MIRROR;
    default: return GX_CLAMP;  // clamp, and border (which the chip lacks)
  }
}

}  // namespace

void _zwDlTextureSet(ZwTexture* texture, std::int32_t stage) {
  if (stage < 0 || stage >= 8) return;
  if (texture == nullptr && _ZwDlTexture != nullptr) {
    texture = _ZwDlTexture;
    SetDefaultRaster(_ZwDlRasterWhite);
  }
  _ZwDlTextureCache[stage] = texture;
  if (texture == nullptr || texture->raster == nullptr) return;
  ZwRaster* raster = texture->raster;
  const ZwRaster* parent = raster->parent != nullptr ? raster->parent : raster;
  ZwDlRasterExt* ext = _zwDlRasterGetExtension(raster);
  if (ext == nullptr || ext->texels == nullptr) return;
  // The raster is in use by the frame being built.
  ext->lastToken = _ZwDlTokenCurrent;
  const std::uint32_t fa = texture->filterAddressing;
  const GXTexFilter filter = FilterOf(fa & 0xFF);
  const GXTexFilter magnify = (filter == GX_NEAR || filter == GX_NEAR_MIP_NEAR || filter == GX_NEAR_MIP_LIN)
                                  ? GX_NEAR
                                  : GX_LINEAR;
  const BOOL mipmap = (parent->cFormat & zwRASTERFORMATMIPMAP) != 0 ? TRUE : FALSE;
  const auto width = static_cast<std::uint16_t>(parent->width), height = static_cast<std::uint16_t>(parent->height);
  const auto format = static_cast<GXTexFmt>(ext->gxFormat);
  GXTexObj obj;
  if (ext->gxFormat == GX_TF_C4 || ext->gxFormat == GX_TF_C8) {
    GXInitTexObjCI(&obj, ext->texels, width, height, format, WrapOf((fa >> 8) & 0xF), WrapOf((fa >> 12) & 0xF),
                   mipmap, static_cast<std::uint32_t>(stage));
    GXTlutObj tlut;
    GXInitTlutObj(&tlut, ext->palette, static_cast<GXTlutFmt>(ext->tlutFormat),
                  ext->gxFormat == GX_TF_C4 ? 16 : 256);
    GXLoadTlut(&tlut, static_cast<std::uint32_t>(stage));
  } else {
    GXInitTexObj(&obj, ext->texels, width, height, format, WrapOf((fa >> 8) & 0xF), WrapOf((fa >> 12) & 0xF),
                 mipmap);
  }
  GXInitTexObjLOD(&obj, filter, magnify, 0.0f, 10.0f, 0.0f, TRUE, TRUE, 0);
  GXLoadTexObj(&obj, static_cast<GXTexMapID>(stage));
}

void _zwDlTextureRasterFlush() {
  if (_ZwDlTexture == nullptr || _ZwDlTexture->raster == nullptr) return;
  _zwDlTextureSet(_ZwDlTexture, 0);
  _zwDlRenderStateSetZCompLoc(_zwDlRasterGetExtension(_ZwDlTexture->raster)->hasAlpha != 0 ? 0 : 1);
}

std::int32_t _zwDlTextureSetRaster(void* texture, void* raster, std::int32_t) {
  static_cast<ZwTexture*>(texture)->raster = static_cast<ZwRaster*>(raster);
  if (texture == _ZwDlTexture) _ZwDlTextureBound = raster != nullptr ? 1 : 0;
  return 1;
}

ZwTexture* ZwGameCubeDDSTextureRead(const char*, const char*) { return nullptr; }
