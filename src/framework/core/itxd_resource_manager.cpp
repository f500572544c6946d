#include "framework/core/itxd_resource_manager.h"

#include <cstring>

#include "console/gx.h"
#include "engine/core/device.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_raster.h"
#include "framework/core/itxd_resource_format.h"
#include "platform/debug/debug_channel.h"

namespace TULM {

namespace F = ITXDFormat;
using Framework::TextureDictionaryRecord;

namespace {

constexpr std::int32_t kLockWrite = zwDlLOCKWRITE | zwDlLOCKRAW;  // texels as the chip lays them out
constexpr std::uint32_t kMaxRasterSide = 1024;

std::uint32_t Rd32(const std::uint8_t* b) {
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}
std::uint16_t Rd16(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] << 8 | b[1]); }

// One texture of the image, checked.
struct ImageTexture {
  std::uint32_t offset;
  char name[F::kNameSize + 1];
  char mask[F::kNameSize + 1];
  std::uint32_t filterAddressing;
  std::uint32_t leafHash;
  std::uint32_t fqHash;
  std::int32_t width, height, depth;
  std::uint8_t format;
  const std::uint8_t* texels;
  std::uint32_t texelSize;
  const std::uint8_t* palette;
  std::uint32_t paletteSize;
};

bool Inside(std::size_t size, std::uint32_t offset, std::uint32_t bytes) {
  return offset <= size && bytes <= size - offset;
}

void Report(const char* what, std::uint32_t at) {
  PXD::CResourceHandler::ReportChannel().Print("ITXD: image rejected: %s (offset 0x%X)\n", what, at);
}

bool ReadTexture(const std::uint8_t* img, std::size_t size, std::uint32_t t, ImageTexture& out) {
  if ((t & 3) != 0 || !Inside(size, t, F::kTextureAndRasterSize)) return Report("texture outside the image", t), false;
  const std::uint8_t* tex = img + t;
  if (Rd32(tex + F::kTexRaster) != t + F::kTextureSize) return Report("raster not behind its texture", t), false;
  const std::uint8_t* ras = tex + F::kTextureSize;
  out.offset = t;
  std::memcpy(out.name, tex + F::kTexName, F::kNameSize);
  out.name[F::kNameSize] = '\0';
  std::memcpy(out.mask, tex + F::kTexMask, F::kNameSize);
  out.mask[F::kNameSize] = '\0';
  out.filterAddressing = Rd32(tex + F::kTexFilterAddressing);
  out.leafHash = Rd32(tex + F::kTexLeafHash);
  out.fqHash = Rd32(tex + F::kTexFqHash);
  out.width = static_cast<std::int32_t>(Rd32(ras + F::kRasWidth));
  out.height = static_cast<std::int32_t>(Rd32(ras + F::kRasHeight));
  out.depth = static_cast<std::int32_t>(Rd32(ras + F::kRasDepth));
  out.format = ras[F::kRasFormat];
  if (out.width <= 0 || out.height <= 0 || out.width > static_cast<std::int32_t>(kMaxRasterSide) ||
      out.height > static_cast<std::int32_t>(kMaxRasterSide)) {
    return Report("raster size out of range", t), false;
  }
  const std::uint32_t texel = Rd32(ras + F::kRasTexel0);
  out.texelSize = Rd32(ras + F::kRasTexelSize);
  if (texel == 0 || !Inside(size, texel, out.texelSize)) return Report("texels outside the image", t), false;
  out.texels = img + texel;
  const std::uint32_t texel1 = Rd32(ras + F::kRasTexel1);
  if (texel1 != 0 && !Inside(size, texel1, 0)) return Report("second texel word outside the image", t), false;
  const std::uint32_t pal = Rd32(ras + F::kRasPaletteWord);
  out.palette = nullptr;
  out.paletteSize = 0;
  // The raster made from the image sizes its palette by the format byte's
  // palette flag: the stored palette must be the one that flag names.
  const std::uint8_t paletteFlags = out.format & (zwDlFORMATPAL4 | zwDlFORMATPAL8);
  if (pal == 0 && paletteFlags != 0) return Report("palettised format without a palette", t), false;
  if (pal != 0) {
    const std::uint32_t paletteDepth = Rd32(ras + F::kRasFormatWord) & 0x3F;
    // Only 4- and 8-bit palettes exist; a larger depth would overflow 2^depth.
    if (paletteDepth != 4 && paletteDepth != 8) return Report("palette depth other than 4 or 8", t), false;
    if (paletteFlags != (paletteDepth == 4 ? zwDlFORMATPAL4 : zwDlFORMATPAL8)) {
      return Report("palette depth does not match the format's palette flag", t), false;
    }
    // ... and the raster's own depth, by which the raster sizes its palette.
    if (out.depth != static_cast<std::int32_t>(paletteDepth)) {
      return Report("palette depth does not match the raster's depth", t), false;
    }
    out.paletteSize = (1u << paletteDepth) * 2u;
    if (!Inside(size, pal, out.paletteSize)) return Report("palette outside the image", t), false;
    out.palette = img + pal;
  }
  return true;
}

// Walks the dictionary's circular list, checking every link; calls fn for
// each texture. The walk ends at the list head, and may visit no more
// textures than the image can hold.
template <typename Fn>
bool WalkImage(const std::uint8_t* img, std::size_t size, Fn&& fn) {
  if (size < F::kHeaderSize) return Report("shorter than its header", 0), false;
  const std::uint32_t plugins = std::uint32_t{Rd16(img + 4)} + Rd16(img + 6);
  const std::uint32_t dict = F::kHeaderSize + plugins * F::kPluginRecordSize;
  if (!Inside(size, dict, F::kDictSize)) return Report("dictionary outside the image", dict), false;
  const std::uint32_t head = dict + F::kDictListHead;
  std::uint32_t link = Rd32(img + head);
  const std::size_t maxTextures = size / F::kTextureAndRasterSize;
  std::size_t visited = 0;
  while (link != head) {
    if (link < F::kTexLink || ++visited > maxTextures) return Report("texture list does not close", link), false;
    ImageTexture t;
    if (!ReadTexture(img, size, link - F::kTexLink, t)) return false;
    if (!fn(t)) return false;
    link = Rd32(img + link);
  }
  return true;
}

// The bytes of a raster's lock buffer under a device other than the display
// driver (tests): only the locked rows are known.
std::uint32_t LockedRowBytes(const ZwRaster* raster) {
  if (raster->stride <= 0 || raster->height <= 0) return 0;
  return static_cast<std::uint32_t>(raster->stride) * static_cast<std::uint32_t>(raster->height);
}

ZwTexture* MakeTexture(const ImageTexture& t) {
  const std::int32_t flags = zwDlRASTERTYPETEXTURE | (std::int32_t{t.format} << 8);
  ZwRaster* raster = ZwRasterCreate(t.width, t.height, t.depth, flags);
  if (raster == nullptr) return nullptr;
  // The display driver knows the size of its tiled formats, all levels from
  // level 0 on; measured before the lock, as a locked raster measures every
  // level as the locked one.
  const bool tiled = ZwGetDeviceDriver()->rasterExtOffset == &_ZwGameCubeRasterExtOffset;
  const std::uint32_t tiledSize = tiled ? _zwDlRasterGetSize(raster) : 0;
  if (std::uint8_t* pixels = ZwRasterLock(raster, 0, kLockWrite)) {
    const std::uint32_t room = tiled ? tiledSize : LockedRowBytes(raster);
    std::memcpy(pixels, t.texels, t.texelSize < room ? t.texelSize : room);
    ZwRasterUnlock(raster);
  }
  if (t.palette != nullptr) {
    if (std::uint8_t* palette = ZwRasterLockPalette(raster, kLockWrite)) {
      std::memcpy(palette, t.palette, t.paletteSize);
      ZwRasterUnlockPalette(raster);
    }
  }
  ZwTexture* texture = ZwTextureCreate(raster);
  if (texture == nullptr) {
    ZwRasterDestroy(raster);
    return nullptr;
  }
  ZwTextureSetName(texture, t.name);
  ZwTextureSetMaskName(texture, t.mask);
  if (t.filterAddressing != 0) texture->filterAddressing = t.filterAddressing;
  return texture;
}

}  // namespace

ITXDResourceManager::ITXDResourceManager(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  AddHandledResourceType("TULM_ITXD", 0, 2);
  AddHandledResourceType("TULM_RES_ITXD", 0, 2);
}

ITXDResourceManager::~ITXDResourceManager() {
  RemoveHandledResourceType("TULM_ITXD");
  RemoveHandledResourceType("TULM_RES_ITXD");
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void* ITXDResourceManager::LoadResource(CResourceLoadInfo& info) {
  const bool inPlace = (info.m_flags & CResourceLoadInfo::kFlagResident) != 0;
  void* data = info.BindResourceData(m_pAllocator, KZ::TagValuePair{KZ::kTagAlignment, 128}, 0);
  if (data == nullptr) return nullptr;
  const std::uint32_t id = info.m_pGUID != nullptr ? info.m_pGUID->m_data[0] : 0;
  TextureDictionaryRecord* record = LoadITXD(id, data, info.m_dataSize, inPlace);
  // The textures hold their own copies of the texels.
  info.ReleaseResourceData();
  return record;
}

void ITXDResourceManager::UnloadResource(CResourceUnloadInfo& info) {
  GXInvalidateTexAll();
  UnLoadITXD(static_cast<TextureDictionaryRecord*>(info.m_pData));
}

TextureDictionaryRecord* ITXDResourceManager::LoadITXD(std::uint32_t id, const void* image, std::size_t size,
                                                       bool inPlace) {
  const auto* img = static_cast<const std::uint8_t*>(image);
  if (img == nullptr || !WalkImage(img, size, [](const ImageTexture&) { return true; })) return nullptr;
  TextureDictionaryRecord* record =
      Framework::NewTextureDictionaryRecord(id, inPlace ? &DestroyInplaceTexture : &DestroyCopiedTexture);
  WalkImage(img, size, [&](const ImageTexture& t) {
    if (!inPlace) {
      if (ZwTexture* existing = Framework::LookupTextureFromFQNameHash_NoWarn(t.fqHash)) {
        Framework::AddTextureRefToDictionary(existing, record);
        return true;
      }
    }
    ZwTexture* texture = MakeTexture(t);
    if (texture == nullptr) {
      ReportChannel().Print("ITXD: no texture for \"%s\"\n", t.name);
      return true;
    }
    Framework::RegisterTexture(texture, t.leafHash, t.fqHash, inPlace);
    Framework::AddTextureRefToDictionary(texture, record);
    // The record holds the texture's reference from here on.
    --texture->refCount;
    return true;
  });
  return record;
}

void ITXDResourceManager::UnLoadITXD(TextureDictionaryRecord* record) { Framework::DestroyTextureDictionaryRecord(record); }

void ITXDResourceManager::DestroyCopiedTexture(ZwTexture* texture) {
  texture->refCount = 0;
  ZwTextureDestroy(texture);
}

// The host object is the framework's own even when its image stays loaded.
void ITXDResourceManager::DestroyInplaceTexture(ZwTexture* texture) { DestroyCopiedTexture(texture); }

}  // namespace TULM
