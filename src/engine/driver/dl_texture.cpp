// Textures on the graphics chip: the texture extension with its lazily built
// texture object, binding to the texture-map stages, the native texture
// chunk, and loose DDS (DXT1) files converted into the chip's CMPR tiles.
#include "engine/driver/dl_texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "console/gx.h"
#include "console/os.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/string_functions.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_frame.h"
#include "engine/driver/dl_raster.h"

// Keeps a chip texture object next to each engine texture and moves textures between streams, DDS
// files and the texture-map stages. The object is built late: creating a texture or changing its
// raster only marks its state word, and binding it to a stage builds or refreshes the object
// before loading it. The native reader and the DDS reader both create a raster without texels, set
// its chip format, allocate and fill the texels, and wrap the raster in a texture. The plug-in
// must be attached first, since the extension is found through the offset that this registers.
ZwTexture* _ZwDlTextureCache[8] = {};
std::int32_t _ZwGameCubeTextureExtOffset = -1;

// Indexed by an addressing nibble of filterAddressing, taken modulo 5 so that an odd value still
// lands inside the table.
const std::uint32_t _ZwDlAddressConvTable[5] = {GX_CLAMP, GX_REPEAT, GX_MIRROR, GX_CLAMP, GX_CLAMP};
// Indexed by the engine filter mode; the first column is the minifying filter, the second the
// magnifying one, which has no mip variants.
const std::uint32_t _ZwDlFilterModeConvTable[7][2] = {
    {GX_NEAR, GX_NEAR},         {GX_NEAR, GX_NEAR},          {GX_LINEAR, GX_LINEAR},        {GX_NEAR_MIP_NEAR, GX_NEAR},
    {GX_LIN_MIP_NEAR, GX_LINEAR}, {GX_NEAR_MIP_LIN, GX_NEAR}, {GX_LIN_MIP_LIN, GX_LINEAR},
};

namespace {

// Lies above the low 16 bits of the state word, which hold the filter and addressing bits the
// object was last built with.
constexpr std::uint32_t kRebuild = 1u << 24;
constexpr std::uint32_t kStructChunk = 1;
constexpr std::uint32_t kNativeVersion = 0x37002;
constexpr std::uint32_t kNativeBuild = 45;
constexpr std::uint32_t kPlatform = 6;
// Six 4-byte words (platform, filter and addressing, anisotropy, bias clamp, edge LOD, LOD bias)
// and two 32-byte names: 24 + 64 = 88.
constexpr std::uint32_t kTextureHeaderBytes = 88;
// Format word, two 16-bit sides, four single bytes (depth, levels, chip format, palette format)
// and the alpha word.
constexpr std::uint32_t kRasterHeaderBytes = 16;
// Tested against the stream's format word, where the raster's cFormat byte sits 8 bits up;
// Palettised() tests the unshifted byte.
constexpr std::uint32_t kPaletteFlags = 0x2000 | 0x4000;
constexpr std::uint32_t kDxtHint = 0x30006;

// Null until the plug-in has been attached, as the offset starts at -1. The texture itself must
// not be null; _zwDlTextureGetExtension checks that for outside callers.
ZwDlTextureExt* Ext(const ZwTexture* texture) {
  if (_ZwGameCubeTextureExtOffset < 0) return nullptr;
  return reinterpret_cast<ZwDlTextureExt*>(reinterpret_cast<std::uint8_t*>(const_cast<ZwTexture*>(texture)) +
                                           _ZwGameCubeTextureExtOffset);
}

void* Constructor(void* object, std::int32_t offset, std::int32_t) {
  auto* ext = reinterpret_cast<ZwDlTextureExt*>(static_cast<std::uint8_t*>(object) + offset);
  std::memset(&ext->texObj, 0, sizeof ext->texObj);
  // Forces the first bind to build the object, which is all zeros until then.
  ext->state = kRebuild;
  return object;
}

void* Destructor(void* object, std::int32_t, std::int32_t) {
  // The same texture can sit in several stages, so the loop clears every matching slot instead of
  // stopping at the first. Otherwise the cache would keep a pointer to a destroyed texture.
  for (ZwTexture*& slot : _ZwDlTextureCache) {
    if (slot == object) slot = nullptr;
  }
  return object;
}

void* Copier(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  // The state word travels with the object, so the copy counts as built exactly when its source
  // did.
  std::memcpy(static_cast<std::uint8_t*>(dst) + offset, static_cast<const std::uint8_t*>(src) + offset,
              sizeof(ZwDlTextureExt));
  return dst;
}

bool Palettised(const ZwRaster* raster) {
  return (raster->cFormat & (zwDlFORMATPAL4 | zwDlFORMATPAL8)) != 0;
}

// Goes up one level only, and needs a raster that is not null.
const ZwRaster* ParentOf(const ZwRaster* raster) { return raster->parent != nullptr ? raster->parent : raster; }

void Refuse(const char* what) {
  std::fprintf(stderr, "texture: %s\n", what);
  _zwErrorRecord(1, _zwerror(E_ZW_DL_MESSAGE, what));
}

// Bits per texel of a chip format; 0 for a format the chip does not have.
std::int32_t FormatDepth(std::uint32_t format) {
  switch (format) {
    case GX_TF_I4:
    case GX_TF_C4:
    // A compressed block packs 16 texels into 8 bytes, which is 4 bits each.
    case GX_TF_CMPR: return 4;
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_C8: return 8;
    case GX_TF_IA8:
    case GX_TF_RGB565:
    case GX_TF_RGB5A3: return 16;
    case GX_TF_RGBA8: return 32;
    default: return 0;
  }
}

// Fields of the native texture header are big-endian, so they are assembled byte by byte and do
// not depend on the processor's order or on alignment.
std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
void PutBe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void PutBe16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

}  // namespace

std::int32_t _zwDlTexturePluginAttach() {
  _ZwGameCubeTextureExtOffset = ZwTextureRegisterPlugin(static_cast<std::int32_t>(sizeof(ZwDlTextureExt)),
                                                        zwDlTEXTUREPLUGINID, &Constructor, &Destructor, &Copier);
  return _ZwGameCubeTextureExtOffset >= 0 ? 1 : 0;
}

ZwDlTextureExt* _zwDlTextureGetExtension(const ZwTexture* texture) {
  return texture != nullptr ? Ext(texture) : nullptr;
}

void _zwDlTextureCacheInit() { std::memset(_ZwDlTextureCache, 0, sizeof _ZwDlTextureCache); }

// Rebuilds the whole texture object from the parent raster, the texture's filter and addressing
// bits and the given LOD settings. Does nothing when the extension, the raster or the raster's
// extension is absent. `tlutName` matters only for palettised rasters.
void _zwGameCubeTextureSetLOD(ZwTexture* texture, std::int32_t biasClamp, std::int32_t edgeLOD,
                              std::uint32_t maxAniso, std::uint32_t tlutName, float lodBias) {
  ZwDlTextureExt* ext = Ext(texture);
  if (ext == nullptr || texture->raster == nullptr) return;
  const ZwRaster* raster = ParentOf(texture->raster);
  const ZwDlRasterExt* rext = _zwDlRasterGetExtension(raster);
  if (rext == nullptr) return;
  const std::uint32_t fa = texture->filterAddressing;
  const BOOL mipmapped = (raster->cFormat & zwDlFORMATMIPMAP) != 0 ? TRUE : FALSE;
  // Bits 8-11 hold the S mode and bits 12-15 the T mode. For example 0x2106 gives S index 1
  // (repeat), T index 2 (mirror) and filter 6 (linear between mips).
  const auto wrapS = static_cast<GXTexWrapMode>(_ZwDlAddressConvTable[((fa >> 8) & 0xF) % 5]);
  const auto wrapT = static_cast<GXTexWrapMode>(_ZwDlAddressConvTable[((fa >> 12) & 0xF) % 5]);
  std::uint32_t filter = (fa & 0xFF) % 7;
  const auto width = static_cast<std::uint16_t>(raster->width), height = static_cast<std::uint16_t>(raster->height);
  const auto format = static_cast<GXTexFmt>(rext->gxFormat);
  if (Palettised(raster)) {
    GXInitTexObjCI(&ext->texObj, rext->texels, width, height, format, wrapS, wrapT, mipmapped, tlutName);
    // Colour-indexed textures never interpolate between mip levels.
    if (filter == 5 || filter == 6) filter = 4;
  } else {
    GXInitTexObj(&ext->texObj, rext->texels, width, height, format, wrapS, wrapT, mipmapped);
  }
  // A bias of exactly zero cannot be had on a mipmapped raster: it is replaced here, and later
  // refreshes read the replaced value back from the object.
  if (lodBias == 0.0f && mipmapped != 0) lodBias = FORCED_LOD_BIAS;
  // Levels count from zero, so a raster with 4 levels is limited to LOD 3.
  const float maxLod = static_cast<float>(ZwRasterGetNumLevels(const_cast<ZwRaster*>(raster)) - 1);
  GXInitTexObjLOD(&ext->texObj, static_cast<GXTexFilter>(_ZwDlFilterModeConvTable[filter][0]),
                  static_cast<GXTexFilter>(_ZwDlFilterModeConvTable[filter][1]), 0.0f, maxLod, lodBias,
                  biasClamp != 0 ? TRUE : FALSE, edgeLOD != 0 ? TRUE : FALSE, maxAniso);
  // Clears the rebuild mark and records the bits just used, so that the next bind can tell whether
  // filterAddressing has changed since.
  ext->state = (ext->state & 0xFFFF0000u & ~kRebuild) | (fa & 0xFFFF);
}

void ZwGameCubeTextureSetLOD(ZwTexture* texture, std::int32_t biasClamp, std::int32_t edgeLOD,
                             std::uint32_t maxAniso, float lodBias) {
  // Palette name 0 is only provisional: binding a palettised texture to another stage notices the
  // mismatch and refreshes the object with that stage's name.
  _zwGameCubeTextureSetLOD(texture, biasClamp, edgeLOD, maxAniso, 0, lodBias);
}

// Binds a texture to one of the eight stages, refreshing its object only where needed. A null
// texture binds the driver's own texture with the white raster instead; a stage out of range is
// ignored.
void _zwDlTextureSet(ZwTexture* texture, std::int32_t stage) {
  if (stage < 0 || stage >= 8) return;
  if (texture == nullptr) {
    if (_ZwDlTexture == nullptr) return;
    texture = _ZwDlTexture;
    if (texture->raster != _ZwDlRasterWhite) _zwDlTextureSetRaster(texture, _ZwDlRasterWhite, 0);
  }
  // Recorded before the checks below, so the slot names the texture even when it has no texels and
  // nothing is loaded.
  _ZwDlTextureCache[stage] = texture;
  ZwDlTextureExt* ext = Ext(texture);
  if (ext == nullptr || texture->raster == nullptr) return;
  ZwDlRasterExt* rext = _zwDlRasterGetExtension(texture->raster);
  if (rext == nullptr || rext->texels == nullptr) return;
  // The raster is in use by the frame being built.
  rext->lastToken = _ZwDlTokenCurrent;
  const bool rebuild = (ext->state & kRebuild) != 0;
  const bool faChanged = (ext->state & 0xFFFF) != (texture->filterAddressing & 0xFFFF);
  // Refreshes the object with its own LOD settings. The getters run as arguments, before the call
  // overwrites the object they read from.
  const auto keep = [&](std::uint32_t tlut) {
    _zwGameCubeTextureSetLOD(texture, GXGetTexObjBiasClamp(&ext->texObj), GXGetTexObjEdgeLOD(&ext->texObj),
                             GXGetTexObjMaxAniso(&ext->texObj), tlut, GXGetTexObjLODBias(&ext->texObj));
  };
  // The stage number doubles as the palette name, so palettised textures on different stages do
  // not overwrite each other's palettes.
  const auto name = static_cast<std::uint32_t>(stage);
  if (Palettised(ParentOf(texture->raster))) {
    // A marked object may be blank or describe the previous raster, so its settings are not read
    // back; it starts from the defaults. Custom LOD settings are therefore lost when the raster is
    // changed.
    if (rebuild) _zwGameCubeTextureSetLOD(texture, 1, 1, 0, name, 0.0f);
    else if (faChanged || GXGetTexObjTlut(&ext->texObj) != name) keep(name);
    // Loaded on every bind, since another texture may have used this palette name in the meantime.
    GXLoadTlut(&rext->tlut, name);
  } else {
    if (rebuild) _zwGameCubeTextureSetLOD(texture, 1, 1, 0, 0, 0.0f);
    else if (faChanged) keep(0);
  }
  GXLoadTexObj(&ext->texObj, static_cast<GXTexMapID>(stage));
}

// Only swaps the pointer and marks the object for rebuilding; the previous raster is not destroyed
// here.
std::int32_t _zwDlTextureSetRaster(void* t, void* raster, std::int32_t) {
  auto* texture = static_cast<ZwTexture*>(t);
  texture->raster = static_cast<ZwRaster*>(raster);
  if (ZwDlTextureExt* ext = Ext(texture)) ext->state = kRebuild;
  // The driver's own texture also keeps a global flag that says whether it has a raster.
  if (texture == _ZwDlTexture) _ZwDlTextureBound = raster != nullptr ? 1 : 0;
  return 1;
}

// ---- The native texture chunk ----

std::int32_t _zwDlNativeTextureGetSize(void* size, void* t, std::int32_t) {
  const auto* texture = static_cast<const ZwTexture*>(t);
  // The 12 bytes are the header of the inner struct chunk, which the writer takes off again when
  // it gives the chunk its length.
  std::uint32_t bytes = 12 + kTextureHeaderBytes;
  if (texture->raster != nullptr) {
    const ZwRaster* raster = ParentOf(texture->raster);
    // A palette has 2^depth entries of 2 bytes: 32 bytes at depth 4, 512 at depth 8. The last 4
    // bytes are the texel count word.
    bytes += kRasterHeaderBytes + (Palettised(raster) ? 2u << raster->depth : 0u) + _zwDlRasterGetSize(raster) + 4;
  }
  *static_cast<std::uint32_t*>(size) = bytes;
  return 1;
}

// Writes the chunk in the order the reader expects: both headers, the palette if there is one, the
// texel byte count, then the texels. Returns 0 before writing anything if the raster, its texels
// or the extension is absent; a failing stream can leave the chunk half written.
std::int32_t _zwDlNativeTextureWrite(void* s, void* t, std::int32_t) {
  auto* stream = static_cast<ZwStream*>(s);
  auto* texture = static_cast<ZwTexture*>(t);
  if (texture->raster == nullptr) return 0;
  ZwRaster* raster = const_cast<ZwRaster*>(ParentOf(texture->raster));
  const ZwDlRasterExt* rext = _zwDlRasterGetExtension(raster);
  const ZwDlTextureExt* ext = Ext(texture);
  if (rext == nullptr || rext->texels == nullptr || ext == nullptr) return 0;
  std::uint32_t size = 0;
  _zwDlNativeTextureGetSize(&size, texture, 0);
  if (_zwStreamWriteVersionedChunkHeader(stream, kStructChunk, size - 12, kNativeVersion, kNativeBuild) == nullptr) {
    return 0;
  }
  std::uint8_t header[kTextureHeaderBytes + kRasterHeaderBytes] = {};
  PutBe32(header, kPlatform);
  PutBe32(header + 4, texture->filterAddressing & 0xFFFF);
  // An object still marked for rebuilding has no settings worth saving, so the defaults that the
  // first bind would use are written instead: anisotropy 0, both switches on, bias 0.
  const bool built = (ext->state & kRebuild) == 0;
  PutBe32(header + 8, built ? static_cast<std::uint32_t>(GXGetTexObjMaxAniso(&ext->texObj)) : 0u);
  PutBe32(header + 12, built ? static_cast<std::uint32_t>(GXGetTexObjBiasClamp(&ext->texObj)) : 1);
  PutBe32(header + 16, built ? static_cast<std::uint32_t>(GXGetTexObjEdgeLOD(&ext->texObj)) : 1);
  const float bias = built ? GXGetTexObjLODBias(&ext->texObj) : 0.0f;
  std::uint32_t biasWord;
  // The float's bits are copied into an integer so that they can be stored big-endian like the
  // other fields.
  std::memcpy(&biasWord, &bias, 4);
  PutBe32(header + 20, biasWord);
  std::memcpy(header + 24, texture->name, 32);
  std::memcpy(header + 56, texture->mask, 32);
  std::uint8_t* r = header + kTextureHeaderBytes;
  // The same layout that ZwRasterCreate takes, so the reader can hand the word back: cFormat 0x20
  // with cType 4 is written as 0x2004.
  PutBe32(r, (std::uint32_t{raster->cFormat} << 8) | raster->cType);
  PutBe16(r + 4, static_cast<std::uint32_t>(raster->width));
  PutBe16(r + 6, static_cast<std::uint32_t>(raster->height));
  r[8] = static_cast<std::uint8_t>(raster->depth);
  r[9] = static_cast<std::uint8_t>(ZwRasterGetNumLevels(raster));
  r[10] = static_cast<std::uint8_t>(rext->gxFormat);
  r[11] = static_cast<std::uint8_t>(rext->tlutFormat);
  PutBe32(r + 12, rext->hasAlpha != 0 ? 1 : 0);
  if (ZwStreamWrite(stream, header, sizeof header) == nullptr) return 0;
  if (Palettised(raster) && ZwStreamWrite(stream, rext->palette, 2u << raster->depth) == nullptr) return 0;
  std::uint8_t count[4];
  const std::uint32_t texelBytes = _zwDlRasterGetSize(raster);
  PutBe32(count, texelBytes);
  if (ZwStreamWrite(stream, count, 4) == nullptr) return 0;
  return ZwStreamWrite(stream, rext->texels, texelBytes) != nullptr ? 1 : 0;
}

// Checks the whole header before creating a raster, and stores into `out` only on success. Refused
// data leaves the stream part-way through the chunk.
std::int32_t _zwDlNativeTextureRead(void* s, void* out, std::int32_t) {
  auto* stream = static_cast<ZwStream*>(s);
  auto** result = static_cast<ZwTexture**>(out);
  std::uint32_t length = 0, version = 0;
  if (!ZwStreamFindChunk(stream, kStructChunk, &length, &version)) return 0;
  std::uint8_t header[kTextureHeaderBytes + kRasterHeaderBytes];
  if (length < sizeof header || ZwStreamRead(stream, header, kTextureHeaderBytes) != kTextureHeaderBytes) {
    Refuse("native texture header is short");
    return 0;
  }
  if (Be32(header) != kPlatform) {
    Refuse("native texture is not for this platform");
    return 0;
  }
  std::uint8_t* r = header + kTextureHeaderBytes;
  if (ZwStreamRead(stream, r, kRasterHeaderBytes) != kRasterHeaderBytes) {
    Refuse("native texture raster header is short");
    return 0;
  }
  const std::uint32_t formatFlags = Be32(r);
  const std::int32_t width = Be16(r + 4), height = Be16(r + 6), depth = r[8], levels = r[9];
  const std::uint32_t gxFormat = r[10], tlutFormat = r[11];
  const bool palettised = (formatFlags & kPaletteFlags) != 0;
  // The chip reads what the format says: it must agree with the raster's depth.
  const bool paletteFits = palettised ? ((gxFormat == GX_TF_C4 && depth == 4) || (gxFormat == GX_TF_C8 && depth == 8)) &&
                                            tlutFormat <= GX_TL_RGB5A3
                                      : gxFormat != GX_TF_C4 && gxFormat != GX_TF_C8;
  if (FormatDepth(gxFormat) == 0 || FormatDepth(gxFormat) != depth || !paletteFits || width == 0 || height == 0) {
    Refuse("native texture format does not fit its raster");
    return 0;
  }
  // Only the texture types own texels: a camera or Z-buffer raster would never give them back.
  const std::uint32_t type = formatFlags & 0x7;
  if (type != zwDlRASTERTYPENORMAL && type != zwDlRASTERTYPETEXTURE && type != zwDlRASTERTYPECAMERATEXTURE) {
    Refuse("native texture raster is not of a texture type");
    return 0;
  }
  const std::int32_t larger = width > height ? width : height;
  // Without the mipmap flag only one level is allowed. With it, a longer side of 64 has its
  // highest bit at 6 and allows 7 levels, from 64 down to 1.
  const std::int32_t maxLevels = (formatFlags & (std::uint32_t{zwDlFORMATMIPMAP} << 8)) != 0 ? _zwDlFindMSB(static_cast<std::uint32_t>(larger)) + 1 : 1;
  if (levels < 1 || levels > maxLevels) {
    Refuse("native texture mip level count does not fit its size");
    return 0;
  }
  // Created without texels, because the chip format must be set in the extension before
  // _zwDlTextureRasterCreate allocates them.
  ZwRaster* raster = ZwRasterCreate(width, height, depth, static_cast<std::int32_t>(formatFlags) | zwRASTERDONTALLOCATE);
  if (raster == nullptr) return 0;
  // From here on a failure must go through this, or the raster would leak.
  const auto fail = [raster](const char* what) {
    Refuse(what);
    ZwRasterDestroy(raster);
    return 0;
  };
  ZwDlRasterExt* rext = _zwDlRasterGetExtension(raster);
  rext->gxFormat = gxFormat;
  rext->tlutFormat = palettised ? tlutFormat : zwDlFORMATUNDECIDED;
  rext->hasAlpha = Be32(r + 12) != 0 ? 1 : 0;
  if (!_zwDlTextureRasterCreate(raster, levels)) return fail("no memory for native texture texels");
  raster->cFlags = static_cast<std::uint8_t>(raster->cFlags & ~zwRASTERDONTALLOCATE);
  const std::uint32_t paletteBytes = palettised ? 2u << depth : 0u;
  const std::uint32_t texelBytes = _zwDlRasterGetSize(raster);
  // The chunk must match exactly, not merely be long enough. An 8-bit raster with 4096 texel bytes
  // needs 104 + 512 + 4 + 4096 = 4716.
  if (length != sizeof header + paletteBytes + 4 + texelBytes) return fail("native texture size does not fit its data");
  if (palettised && ZwStreamRead(stream, rext->palette, paletteBytes) != paletteBytes) {
    return fail("native texture palette is short");
  }
  // The chip reads main memory and does not see the processor's data cache, so what was just read
  // must be flushed out to it.
  if (palettised) DCFlushRange(rext->palette, paletteBytes);
  // The auto-mipmap bit is off while the texels are read, and is put back on the failing path as
  // well as the good one.
  const std::uint8_t autoMipmap = raster->cFormat & zwDlFORMATAUTOMIPMAP;
  raster->cFormat = static_cast<std::uint8_t>(raster->cFormat & ~zwDlFORMATAUTOMIPMAP);
  std::uint8_t count[4];
  if (ZwStreamRead(stream, count, 4) != 4 || Be32(count) != texelBytes ||
      ZwStreamRead(stream, rext->texels, texelBytes) != texelBytes) {
    raster->cFormat |= autoMipmap;
    return fail("native texture texels do not fit its data");
  }
  DCFlushRange(rext->texels, texelBytes);
  // The chip's texture cache may still hold older texels from the same addresses.
  GXInvalidateTexAll();
  raster->cFormat |= autoMipmap;
  ZwTexture* texture = ZwTextureCreate(raster);
  if (texture == nullptr) return fail("native texture could not be created");
  const std::uint32_t fa = Be32(header + 4);
  // Must come before the LOD call below, which builds the object from these bits and records them
  // as current.
  texture->filterAddressing = (texture->filterAddressing & ~0xFFFFu) | (fa & 0xFFFF);
  // One byte more than the stored field, so that a name filling all 32 bytes still ends in a zero.
  char name[33] = {}, mask[33] = {};
  std::memcpy(name, header + 24, 32);
  std::memcpy(mask, header + 56, 32);
  ZwTextureSetName(texture, name);
  ZwTextureSetMaskName(texture, mask);
  float bias;
  const std::uint32_t biasWord = Be32(header + 20);
  std::memcpy(&bias, &biasWord, 4);
  // Builds the object at once, so the saved settings outlive the first bind, which would otherwise
  // rebuild with defaults. The mask holds anisotropy to 0-3.
  ZwGameCubeTextureSetLOD(texture, static_cast<std::int32_t>(Be32(header + 12)),
                          static_cast<std::int32_t>(Be32(header + 16)), Be32(header + 8) & 3, bias);
  *result = texture;
  return 1;
}

// ---- DDS files ----

std::int32_t _zwDlDXT1HasAlpha(const std::uint8_t* blocks, std::int32_t width, std::int32_t height) {
  // Block counts round down, so a side of 4 or more must already be a whole number of blocks; a
  // smaller side counts as one block of which only the real texels are examined.
  const std::int32_t across = width / 4 > 1 ? width / 4 : 1, down = height / 4 > 1 ? height / 4 : 1;
  const std::int32_t rows = height < 4 ? height : 4, columns = width < 4 ? width : 4;
  for (std::int32_t b = 0; b < across * down; ++b) {
    const std::uint8_t* block = blocks + 8 * b;
    const std::uint32_t c0 = block[0] | (block[1] << 8), c1 = block[2] | (block[3] << 8);
    // With the first colour greater than the second, a block has four opaque colours; otherwise
    // code 3 means transparent. The colours are read little-endian, so this needs blocks in file
    // order, not converted tiles.
    if (c0 > c1) continue;
    for (std::int32_t y = 0; y < rows; ++y) {
      for (std::int32_t x = 0; x < columns; ++x) {
        if (((block[4 + y] >> (2 * x)) & 3) == 3) return 1;
      }
    }
  }
  return 0;
}

namespace {

// DXT1 blocks of one level rearranged into CMPR tiles of 2 x 2 blocks.
void DxtToCmpr(std::uint8_t* tiles, const std::uint8_t* blocks, std::int32_t w, std::int32_t h) {
  // A tile covers 8 x 8 texels in 32 bytes: two blocks for the upper half, two for the lower. In a
  // level 16 wide, the second tile takes blocks 2 and 3 from the first row and 6 and 7 from the
  // next. Only whole blocks are moved; bytes within them keep the file's order.
  const std::int32_t blocksAcross = w / 4;
  const std::int32_t tilesAcross = w / 8 > 1 ? w / 8 : 1, tileRows = h / 8 > 1 ? h / 8 : 1;
  const std::int32_t blockRows = h / 4;
  for (std::int32_t ty = 0; ty < tileRows; ++ty) {
    for (std::int32_t tx = 0; tx < tilesAcross; ++tx) {
      std::uint8_t* tile = tiles + 32 * (ty * tilesAcross + tx);
      // Copying 16 bytes here would take two blocks from a row that has one. The right half of the
      // tile keeps what the caller put there, which is zeros.
      if (w == 4) {
        // One block a row: the tile takes its upper block and the next below it.
        const std::int32_t upper = 2 * ty;
        std::memcpy(tile, blocks + 8 * upper, 8);
        if (upper + 1 < blockRows) std::memcpy(tile + 16, blocks + 8 * (upper + 1), 8);
        continue;
      }
      for (std::int32_t half = 0; half < 2; ++half) {
        const std::int32_t row = 2 * ty + half;
        if (row >= blockRows) break;  // only 4 texels high: the lower half stays unwritten
        std::memcpy(tile + 16 * half, blocks + 8 * (row * blocksAcross + 2 * tx), 16);
      }
    }
  }
}

std::int32_t ReadWord(ZwStream* stream, std::uint32_t* value) {
  std::int32_t v = 0;
  // Read through a signed temporary; the cast keeps all 32 bits. On failure `value` is left
  // untouched.
  if (ZwStreamReadInt32(stream, &v, 4) == nullptr) return 0;
  *value = static_cast<std::uint32_t>(v);
  return 1;
}

}  // namespace

ZwTexture* _zwDlDXTTextureRead(const char* textureName, const char* fileName) {
  ZwStream* stream = ZwStreamOpen(zwSTREAMFILENAME, zwSTREAMREAD, fileName);
  if (stream == nullptr) return nullptr;
  ZwTexture* texture = _zwDlDXTTextureReadStream(textureName, stream);
  ZwStreamClose(stream, nullptr);
  return texture;
}

// Reads from the stream's current position and leaves closing it to the caller. Returns null on
// any failure, after destroying a raster already made.
ZwTexture* _zwDlDXTTextureReadStream(const char* textureName, ZwStream* stream) {
  ZwRaster* raster = nullptr;
  const auto fail = [&](const char* what) -> ZwTexture* {
    if (what != nullptr) Refuse(what);
    if (raster != nullptr) ZwRasterDestroy(raster);
    return nullptr;
  };
  std::uint8_t magic[4];
  if (ZwStreamRead(stream, magic, 4) != 4 || std::memcmp(magic, "DDS ", 4) != 0) return fail("not a DDS file");
  // The 124 header bytes that follow the magic.
  std::uint32_t header[31];
  for (std::uint32_t& word : header) {
    if (!ReadWord(stream, &word)) return fail("DDS header is short");
  }
  // Words: size, flags, height, width, pitch, depth, mip count, 11 reserved,
  // then the pixel format: size, flags, FourCC, ...
  const std::uint32_t flags = header[1], height = header[2], width = header[3], mipCount = header[6];
  const std::uint32_t pfFlags = header[19], fourCC = header[20];
  // Any one of the four header flags is enough, but the pixel format flags must say FourCC and
  // nothing else.
  const bool known = (flags & (0x1 | 0x2 | 0x4 | 0x1000)) != 0 && pfFlags == 4 &&
                     (fourCC == 0x31545844u /* "DXT1" */ || fourCC == 12);
  if (!known) return fail("DDS file is not DXT1");
  const bool mipmapped = (flags & 0x20000) != 0;
  // The chip's textures are at most 1024 texels a side.
  if (width == 0 || height == 0 || width > 1024 || height > 1024) return fail("DDS size does not fit the chip");
  const std::int32_t larger = static_cast<std::int32_t>(width > height ? width : height);
  // A file flagged as mipmapped with a count of zero is read as a single level.
  const std::uint32_t levels = mipmapped && mipCount != 0 ? mipCount : 1;
  if (levels > static_cast<std::uint32_t>(_zwDlFindMSB(static_cast<std::uint32_t>(larger)) + 1)) {
    return fail("DDS mip count does not fit its size");
  }
  // A level of 4 texels or more must be whole blocks too (20 wide gives 5 at level 2).
  for (std::uint32_t level = 1; level < levels; ++level) {
    const std::uint32_t w = width >> level, h = height >> level;
    if ((w > 4 && w % 4 != 0) || (h > 4 && h % 4 != 0)) return fail("DDS mip level is not whole blocks");
  }
  raster = ZwRasterCreate(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), 4,
                          0x84 | (mipmapped ? 0x8000 : 0));
  if (raster == nullptr) return fail(nullptr);
  ZwDlRasterExt* rext = _zwDlRasterGetExtension(raster);
  // Set before the allocation below, so that the raster is laid out for compressed tiles rather
  // than left to a format of its own.
  rext->gxFormat = GX_TF_CMPR;
  if (!_zwDlTextureRasterCreate(raster, static_cast<std::int32_t>(levels))) return fail("no memory for DDS texels");
  raster->cFlags = static_cast<std::uint8_t>(raster->cFlags & ~zwRASTERDONTALLOCATE);
  for (std::uint32_t level = 0; level < levels; ++level) {
    // A level's blocks cover it whole: a side that is not a multiple of 4
    // (1 x 1 and 2 x 2 levels, or odd sizes) ends in a partial block.
    const std::int32_t levelW = std::max(1, static_cast<std::int32_t>(width >> level));
    const std::int32_t levelH = std::max(1, static_cast<std::int32_t>(height >> level));
    // Rounded up to whole blocks: a 2 x 2 level becomes 4 x 4, which is one block of 8 bytes.
    const std::int32_t w = (levelW + 3) / 4 * 4, h = (levelH + 3) / 4 * 4;
    const std::uint32_t bytes = static_cast<std::uint32_t>(w * h / 2);
    // The file's block order differs from the chip's tile order, so a level passes through a
    // temporary buffer, which each way out below must free.
    auto* blocks = static_cast<std::uint8_t*>(ZwEngineInstance->memoryFunctions.zwmalloc(bytes, kDxtHint));
    if (blocks == nullptr) return fail("no memory for DDS blocks");
    if (ZwStreamRead(stream, blocks, bytes) != bytes) {
      ZwEngineInstance->memoryFunctions.zwfree(blocks);
      return fail("DDS level is short");
    }
    std::uint8_t* tiles = ZwRasterLock(raster, static_cast<std::uint8_t>(level), zwDlLOCKWRITE | zwDlLOCKRAW);
    if (tiles == nullptr) {
      ZwEngineInstance->memoryFunctions.zwfree(blocks);
      return fail("DDS level cannot be locked");
    }
    // Blocks in the level once both sides are at least one tile: a 4 x 4 level still fills 8 * 8 /
    // 16 = 4 blocks, or 32 bytes.
    const std::uint32_t padded = static_cast<std::uint32_t>((w > 8 ? w : 8) * (h > 8 ? h : 8) / 16);
    // Blocks of a tile that the level does not reach stay zero, and the byte swaps below leave
    // zeros as they are.
    std::memset(tiles, 0, padded * 8);
    DxtToCmpr(tiles, blocks, w, h);
    // Texels of a partial block outside the level carry no alpha.
    if (rext->hasAlpha == 0) {
      rext->hasAlpha =
          static_cast<std::uint32_t>(_zwDlDXT1HasAlpha(blocks, levelW < 4 ? levelW : w, levelH < 4 ? levelH : h));
    }
    ZwEngineInstance->memoryFunctions.zwfree(blocks);
    for (std::uint32_t b = 0; b < padded; ++b) {
      std::uint8_t* block = tiles + 8 * b;
      // The two 16-bit colours are little-endian in the file and big-endian on the chip.
      std::swap(block[0], block[1]);
      std::swap(block[2], block[3]);
      // DXT1 keeps the first texel in the low bits, the chip in the high bits.
      for (int i = 4; i < 8; ++i) {
        const std::uint8_t v = block[i];
        // Reverses the order of the four 2-bit codes in a row; 0x1B (0, 1, 2, 3 from the top)
        // becomes 0xE4 (3, 2, 1, 0).
        block[i] = static_cast<std::uint8_t>(((v & 3) << 6) | ((v & 0xC) << 2) | ((v & 0x30) >> 2) | (v >> 6));
      }
    }
    // Ends this level's lock before the next pass locks another level of the same raster.
    ZwRasterUnlock(raster);
  }
  ZwTexture* texture = ZwTextureCreate(raster);
  if (texture == nullptr) {
    ZwRasterDestroy(raster);
    return nullptr;
  }
  ZwTextureSetName(texture, textureName);
  return texture;
}

// Finds the file by name, adding ".dds". An absolute name, or any name when no image path is set,
// is opened as it stands; otherwise the folders of the path are tried in turn. The second argument
// is ignored.
ZwTexture* ZwGameCubeDDSTextureRead(const char* name, const char*) {
  if (name == nullptr) return nullptr;
  char file[512];
  const char* path = ZwImageGetPath();
  if (_zwpathisabsolute(name) != 0 || path == nullptr || path[0] == '\0') {
    // snprintf returns the length it needed, so a result of 512 or more means the path was cut
    // off, and it is not opened.
    if (std::snprintf(file, sizeof file, "%s.dds", name) >= static_cast<int>(sizeof file)) return nullptr;
    const char* slash = std::strrchr(name, '\\');
    // The texture is named after the last backslash, so "art\wall" loads "art\wall.dds" but is
    // called "wall".
    return _zwDlDXTTextureRead(slash != nullptr ? slash + 1 : name, file);
  }
  const char* folder = path;
  while (*folder != '\0') {
    const char* end = std::strchr(folder, ';');
    const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - folder) : std::strlen(folder);
    // Folder and name are joined without a separator, so each entry must bring its own:
    // "tex\;alt\" with "wall" tries "tex\wall.dds", then "alt\wall.dds". An entry that makes the
    // path too long is passed over.
    if (std::snprintf(file, sizeof file, "%.*s%s.dds", static_cast<int>(n), folder, name) < static_cast<int>(sizeof file)) {
      // The first file that loads wins; one that is absent or refused just moves the search to the
      // next folder.
      if (ZwTexture* texture = _zwDlDXTTextureRead(name, file)) return texture;
    }
    if (end == nullptr) break;
    folder = end + 1;
  }
  return nullptr;
}
