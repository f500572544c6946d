/*
 * Produces pixels for one engine texture and loads them into its raster. ReplaceTexture, Tint and
 * RunTxrRule each describe their pixels in m_desc through AllocateWorkingData, call UpdateZwRaster
 * to match the raster's depth and size, and drop the working data again. m_desc may point at the
 * caller's memory, at m_pOwnPixels and m_pOwnPalette, or at resized engine memory, and each kind
 * has its own rule for being freed. Once CreateBakedZwRaster has swapped in a smaller raster,
 * later updates shrink their pixels to fit it.
 */
#include "facegen/working_texture.h"

#include <cstdio>
#include <cstring>

#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "facegen/texturefx/texture_rules.h"
#include "framework/core/memory/pelvan_wii_memory_manager.h"
#include "framework/core/tex_dictionary_manager.h"

namespace TULM::Pelvan {

using KZ::TextureFX::Format;
using KZ::TextureFX::RawTexture_PixelValue;
using KZ::TextureFX::TextureDesc;

namespace {

const KZ::TagValuePair kAlign16(KZ::kTagAlignment, 16);
constexpr std::uint32_t kFilterLinear = 2;
constexpr unsigned kWorkingPixelsHint = 0x30018;

// Replaces the low byte only; the bits above it keep their values.
void SetFilter(ZwTexture* texture) {
  texture->filterAddressing = (texture->filterAddressing & ~0xFFu) | kFilterLinear;
}

// Memory from here goes back through EngineFree, never through m_pAllocator. ReSizeTexture puts
// its result here.
void* EngineAlloc(std::size_t bytes) { return ZwEngineInstance->memoryFunctions.zwmalloc(bytes, kWorkingPixelsHint); }
void EngineFree(void* p) {
  if (p != nullptr) ZwEngineInstance->memoryFunctions.zwfree(p);
}

// Rounds up to whole bytes: 3 x 3 pixels of 4 bits are 36 bits, so 5 bytes.
std::size_t PixelBytes(int w, int h, int depth) {
  return (static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(depth) + 7) / 8;
}
// 64 bytes for 4 bits and 1024 for 8. Zero means the depth has no palette, and callers test for
// that.
std::size_t PaletteBytes(int depth) { return depth == 4 || depth == 8 ? (std::size_t{1} << depth) * 4 : 0; }

// A found map, unless it is one of the two fallback textures; held by a
// reference of its own so that it outlives no one's raster.
ZwTexture* HoldMap(const char* name, const char* suffix) {
  char full[80];
  // Cuts a name that is too long at 79 characters instead of running past the buffer.
  std::snprintf(full, sizeof full, "%s%s", name, suffix);
  ZwTexture* found = TULM::Framework::LookupTextureHierarchical(TULM::Framework::GetTextureNameHash(full));
  if (found == nullptr || found == TULM::Framework::LookupSpecialTexture(TULM::Framework::SPECIAL_TEXTURE_0) ||
      found == TULM::Framework::LookupSpecialTexture(TULM::Framework::SPECIAL_TEXTURE_NOT_FOUND))
    return nullptr;
  // The WorkingTexture destructor gives this reference back through Release.
  ++found->refCount;
  return found;
}

void Release(ZwTexture*& texture) {
  if (texture != nullptr) ZwTextureDestroy(texture);
  texture = nullptr;
}

}  // namespace

// The overload lasts as long as the scope object, so every early return in a function that holds
// one still restores the allocations. Without a manager both ends do nothing.
ZwHeapScope::ZwHeapScope() {
  if (auto* manager = PelvanWiiMemoryManager::GetSingletonPtr()) manager->OverloadZWMemoryAllocationsForWii();
}

ZwHeapScope::~ZwHeapScope() {
  if (auto* manager = PelvanWiiMemoryManager::GetSingletonPtr()) manager->RestoreZWMemoryAllocationsForWii();
}

// Depth 0 stands for every format that is neither 32-bit nor palettised; ReadsInPlace and
// SetFromTextureDesc turn such data down.
int DepthOfFormat(Format format) {
  switch (format) {
    case KZ::TextureFX::FORMAT_A8R8G8B8: return 32;
    case KZ::TextureFX::FORMAT_P8: return 8;
    case KZ::TextureFX::FORMAT_P4: return 4;
    default: return 0;
  }
}

// DepthOfZwRasterFormat undoes this for 4, 8 and 32. The default value has none of the bits tested
// there and reads back as 0.
std::int32_t ZwRasterFormatOfDepth(int depth) {
  switch (depth) {
    case 4: return 0x4004;
    case 8: return 0x2004;
    case 32: return 0x0504;
    default: return 4;
  }
}

// The palette bits come first, so a code with both 0x2000 and 0x500 set counts as 8 bits deep, not
// 32.
int DepthOfZwRasterFormat(std::int32_t format) {
  if ((format & 0x4000) != 0) return 4;
  if ((format & 0x2000) != 0) return 8;
  if ((format & 0x500) == 0x500) return 32;
  return 0;
}

Format FormatOfDepth(int depth) {
  switch (depth) {
    case 4: return KZ::TextureFX::FORMAT_P4;
    case 8: return KZ::TextureFX::FORMAT_P8;
    case 32: return KZ::TextureFX::FORMAT_A8R8G8B8;
    default: return KZ::TextureFX::FORMAT_UNKNOWN;
  }
}

int DepthOfRaster(const ZwRaster* raster) {
  // cFormat holds the format's upper byte: 0x20 shifts to 0x2000 and gives 8.
  return raster != nullptr ? DepthOfZwRasterFormat(static_cast<std::int32_t>(raster->cFormat) << 8) : 0;
}

// ---------------------------------------------------------------- working texture

WorkingTexture::WorkingTexture(ZwTexture* modelTexture, KZ::Allocator::IAllocator* allocator, ZpClump* clump)
    : m_pAllocator(allocator), m_pClump(clump) {
  m_pTexture = ZwTextureCreate(nullptr);
  // If creation fails m_pTexture stays null, and the methods that use it check for that.
  if (m_pTexture == nullptr) return;
  SetFilter(m_pTexture);
  // The name matters beyond display: GetHashKey hashes it and the "_s" and "_n" maps are looked up
  // from it.
  if (modelTexture != nullptr) ZwTextureSetName(m_pTexture, modelTexture->name);
}

WorkingTexture::~WorkingTexture() {
  DestroyWorkingData();
  Release(m_pSpecMap);
  Release(m_pNormMap);
  Release(m_pDamageMaskMap);
  Release(m_pTexture);
}

std::uint32_t WorkingTexture::HashFunc(const WorkingTexture* texture) { return texture->GetHashKey(); }

std::uint32_t WorkingTexture::GetHashKey() const {
  return m_pTexture != nullptr ? TULM::Framework::GetTextureNameHash(m_pTexture->name) : 0;
}

std::uint32_t WorkingTexture::SelectionFlags() const {
  // Without a selection there are no halving flags, so a baked raster keeps the full size.
  return m_pMaterialSwapSetSelection != nullptr ? m_pMaterialSwapSetSelection->mFlags.get() : 0;
}

// Resets m_desc for a new image and allocates what the caller asks for. A caller that passes false
// for the pixels lends its own by setting m_desc.pTextureData afterwards. The raster is created
// only when there is none; an existing one keeps its size and depth even if `format` differs, and
// UpdateZwRaster settles the difference.
bool WorkingTexture::AllocateWorkingData(int width, int height, Format format, bool allocatePixels,
                                         bool allocatePalette) {
  if (m_pTexture == nullptr || width <= 0 || height <= 0) return false;
  DestroyWorkingData();
  const int depth = DepthOfFormat(format);
  ZwHeapScope heap;
  if (m_pTexture->raster == nullptr) {
    ZwRaster* raster = ZwRasterCreate(width, height, depth, ZwRasterFormatOfDepth(depth));
    if (raster == nullptr) return false;
    ZwTextureSetRaster(m_pTexture, raster);
    UpdateSpecAndNormalMapRasters();
  }
  m_desc = TextureDesc{};
  m_desc.mFormat = format;
  m_desc.mWidth = static_cast<std::uint32_t>(width);
  m_desc.mHeight = static_cast<std::uint32_t>(height);
  m_desc.mNumMips = 1;
  if (allocatePixels) {
    m_pOwnPixels = m_pAllocator->Alloc(PixelBytes(width, height, depth == 0 ? 32 : depth), kAlign16);
    if (m_pOwnPixels == nullptr) return false;
    m_desc.pTextureData = m_pOwnPixels;
  }
  if (allocatePalette && PaletteBytes(depth) != 0) {
    m_pOwnPalette = m_pAllocator->Alloc(PaletteBytes(depth), kAlign16);
    if (m_pOwnPalette == nullptr) {
      // The pixels may already be allocated here, so they are released before failing.
      DestroyWorkingData();
      return false;
    }
    std::memset(m_pOwnPalette, 0, PaletteBytes(depth));
    m_desc.pClutData = m_pOwnPalette;
  }
  // Lent pixels get no raw view, since they are not known yet at this point.
  if (m_desc.pTextureData != nullptr)
    m_pRawTexture = KZ::TextureFX::CreateRawTextureFromDesc(m_pTexture->name, m_desc, m_pAllocator);
  return true;
}

// The raw view goes first because it lies over the buffers freed next. Borrowed pointers in m_desc
// are only forgotten, not freed. Engine memory from ReSizeTexture is not handled here;
// UpdateZwRaster and SetFromTextureDesc have released it by then.
void WorkingTexture::DestroyWorkingData() {
  KZ::TextureFX::DestroyRawTexture(m_pRawTexture, m_pAllocator);
  m_pRawTexture = nullptr;
  if (m_pOwnPalette != nullptr) m_pAllocator->Free(m_pOwnPalette, 0);
  if (m_pOwnPixels != nullptr) m_pAllocator->Free(m_pOwnPixels, 0);
  m_pOwnPalette = m_pOwnPixels = nullptr;
  m_desc.pTextureData = m_desc.pClutData = nullptr;
}

// Decodes any source a raw texture can read into owned, linear 32-bit pixels. On success m_desc
// describes those pixels and the caller must end with DestroyWorkingData.
bool WorkingTexture::ReadAs32(const TextureDesc& source) {
  if (!AllocateWorkingData(static_cast<int>(source.mWidth), static_cast<int>(source.mHeight),
                           KZ::TextureFX::FORMAT_A8R8G8B8, true, false))
    return false;
  KZ::TextureFX::RawTexture* raw = KZ::TextureFX::CreateRawTextureFromDesc("source", source, m_pAllocator);
  if (raw == nullptr) {
    DestroyWorkingData();
    return false;
  }
  auto* out = static_cast<RawTexture_PixelValue*>(m_desc.pTextureData);
  // One call per row; row y starts y x width pixels into the output, with no padding between rows.
  for (std::uint32_t y = 0; y < source.mHeight; ++y)
    raw->GetNPixels(0, static_cast<int>(y), out + static_cast<std::size_t>(y) * source.mWidth, 0,
                    static_cast<int>(source.mWidth));
  KZ::TextureFX::DestroyRawTexture(raw, m_pAllocator);
  return true;
}

namespace {

// Sources the raster takes as they are: linear 32-bit data and palettes.
bool ReadsInPlace(const TextureDesc& source) {
  const int depth = DepthOfFormat(source.mFormat);
  return depth == 4 || depth == 8 || (depth == 32 && (source.mFlags & KZ::TextureFX::kTextureDescSwizzled) == 0);
}

}  // namespace

bool WorkingTexture::ReplaceTexture(const TextureDesc& source, const char*) {
  if (source.pTextureData == nullptr || source.mWidth == 0 || source.mHeight == 0) return false;
  bool ok;
  if (ReadsInPlace(source)) {
    if (!AllocateWorkingData(static_cast<int>(source.mWidth), static_cast<int>(source.mHeight), source.mFormat,
                             false, false))
      return false;
    // Both pointers stay the caller's and need to be valid only until this call returns.
    m_desc.pTextureData = source.pTextureData;
    m_desc.pClutData = source.pClutData;
    // False, because borrowed pixels must not be freed when the image is resized. The decoded path
    // passes true, since its pixels are owned.
    ok = UpdateZwRaster(false);
  } else {
    // Swizzled and compressed sources go through linear 32-bit pixels.
    if (!ReadAs32(source)) return false;
    ok = UpdateZwRaster(true);
  }
  UpdateSpecAndNormalMapRasters();
  m_desc.pTextureData = m_desc.pClutData = nullptr;
  DestroyWorkingData();
  return ok;
}

// Tints a copy and never the source. 32-bit and decoded images have their pixels tinted;
// palettised ones only their 16 or 256 palette entries, while the indices are used unchanged.
bool WorkingTexture::Tint(const TextureDesc* source, const KZ::Murrin::SwappableMaterialTint* tint,
                          const BE<std::uint32_t>* colours, std::uint32_t colourCount) {
  if (source == nullptr || tint == nullptr || colours == nullptr || source->pTextureData == nullptr) return false;
  float params[9];
  for (int c = 0; c < 3; ++c) {
    const std::uint32_t index = tint->mColors[c].get();
    // An index outside the colour table counts as colour 0 instead of reading past the table.
    const std::uint32_t colour = index < colourCount ? colours[index].get() : 0;
    // The lowest byte comes first: 0x00FF8000 gives 0, then 128 / 255 = 0.502, then 1.
    params[3 * c + 0] = static_cast<float>(colour & 0xFF) / 255.0f;
    params[3 * c + 1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    params[3 * c + 2] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
  }
  // Type 2 adds; every other value screens.
  const KZ::TextureFX::TintType type = tint->mType.get() == 2 ? KZ::TextureFX::TINT_ADD : KZ::TextureFX::TINT_SCREEN;
  const int depth = DepthOfFormat(source->mFormat);
  bool ok;
  if (!ReadsInPlace(*source) || depth == 32) {
    if (ReadsInPlace(*source)) {
      // Asking for a palette is harmless here, as PaletteBytes(32) is 0 and none is allocated.
      if (!AllocateWorkingData(static_cast<int>(source->mWidth), static_cast<int>(source->mHeight),
                               source->mFormat, true, true))
        return false;
      std::memcpy(m_desc.pTextureData, source->pTextureData, PixelBytes(static_cast<int>(source->mWidth),
                                                                        static_cast<int>(source->mHeight), 32));
    } else if (!ReadAs32(*source)) {
      return false;
    }
    KZ::TextureFX::TintTexture(m_desc, type, params, m_pAllocator, nullptr);
    ok = UpdateZwRaster(true);
  } else {
    if (source->pClutData == nullptr ||
        !AllocateWorkingData(static_cast<int>(source->mWidth), static_cast<int>(source->mHeight), source->mFormat,
                             false, true))
      return false;
    // The tinter recolours the palette; the source's indices are borrowed.
    m_desc.pTextureData = source->pTextureData;
    // The palette is copied because the tint is written in place.
    std::memcpy(m_desc.pClutData, source->pClutData, PaletteBytes(depth));
    KZ::TextureFX::TintTexture(m_desc, type, params, m_pAllocator, nullptr);
    ok = UpdateZwRaster(false);
    m_desc.pTextureData = nullptr;
  }
  DestroyWorkingData();
  return ok;
}

// Composites the textures by the file's rules into a 32-bit workspace and loads the result. Width
// and height are maximised separately, so 256 x 64 and 128 x 128 give a 256 x 128 workspace. Null
// entries are skipped for the size, and with no textures it is 1 x 1.
bool WorkingTexture::RunTxrRule(KZ::TextureFX::TXRFile* file, KZ::TextureFX::RawTexture** textures, int n) {
  if (file == nullptr) return false;
  int w = 1, h = 1;
  for (int i = 0; i < n; ++i) {
    if (textures[i] == nullptr) continue;
    if (textures[i]->Width() > w) w = textures[i]->Width();
    if (textures[i]->Height() > h) h = textures[i]->Height();
  }
  if (!AllocateWorkingData(w, h, KZ::TextureFX::FORMAT_A8R8G8B8, true, false) || m_pRawTexture == nullptr) {
    DestroyWorkingData();
    return false;
  }
  auto* pixels = static_cast<RawTexture_PixelValue*>(m_desc.pTextureData);
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  // Rules work on top of what the workspace holds and can name it as a source, so it must start
  // from known pixels.
  std::memset(pixels, 0, count * sizeof(RawTexture_PixelValue));
  // The cast relies on the A8R8G8B8 format requested above yielding a Texture32b.
  file->RunRule(textures, n, static_cast<KZ::TextureFX::Texture32b*>(m_pRawTexture));
  // Whatever alpha the rules left behind is dropped; the finished texture is opaque.
  for (std::size_t i = 0; i < count; ++i) pixels[i].a = 255;
  const bool ok = UpdateZwRaster(true);
  DestroyWorkingData();
  return ok;
}

// Brings m_desc to the raster's size and depth and loads it. `free` lets ReSizeTexture release
// owned pixels as soon as the smaller copy exists, before any conversion allocates more. Fails
// without a raster or pixels.
bool WorkingTexture::UpdateZwRaster(bool free) {
  ZwRaster* raster = m_pTexture != nullptr ? m_pTexture->raster : nullptr;
  if (raster == nullptr || m_desc.pTextureData == nullptr) return false;
  ZwHeapScope heap;
  const int c = DepthOfRaster(raster);
  bool resized = false;
  // Until a raster is baked, or when no halving was chosen, pixels go on at their own size.
  if (m_bHasBakedRaster && (SelectionFlags() & (kSelectionHalveWidth | kSelectionHalveHeight)) != 0)
    resized = ReSizeTexture(free);
  // A 32-bit raster also takes palettised data as it is.
  const int depth = DepthOfFormat(m_desc.mFormat);
  if (depth == c || (c == 32 && depth != 0)) return SetFromTextureDesc(m_desc, resized);
  // Must be read after ReSizeTexture, which may have changed the size in m_desc.
  const int w = static_cast<int>(m_desc.mWidth), h = static_cast<int>(m_desc.mHeight);
  TextureDesc converted;
  converted.mFormat = FormatOfDepth(c);
  converted.mWidth = m_desc.mWidth;
  converted.mHeight = m_desc.mHeight;
  converted.mNumMips = 1;
  void* pixels = m_pAllocator->Alloc(PixelBytes(w, h, c == 0 ? 32 : c), kAlign16);
  void* palette = PaletteBytes(c) != 0 ? m_pAllocator->Alloc(PaletteBytes(c), kAlign16) : nullptr;
  // A missing palette is a failure only when the raster's depth needs one.
  bool ok = pixels != nullptr && (PaletteBytes(c) == 0 || palette != nullptr);
  if (ok) {
    converted.pTextureData = pixels;
    converted.pClutData = palette;
    ok = KZ::TextureFX::Convert(m_desc, converted, 4, m_pAllocator) && SetFromTextureDesc(converted, resized);
  }
  if (palette != nullptr) m_pAllocator->Free(palette, 0);
  if (pixels != nullptr) m_pAllocator->Free(pixels, 0);
  // Needed when an allocation or Convert failed, because SetFromTextureDesc never ran to free the
  // resized pixels. If it did run, the pointer is already null and EngineFree does nothing.
  if (!ok && resized) {
    EngineFree(m_desc.pTextureData);
    m_desc.pTextureData = nullptr;
  }
  return ok;
}

// Wraps the pixels of `d` in a temporary image and sets the raster from it. `resized` says that
// m_desc, which need not be `d`, holds engine memory; it is freed here on success and on failure.
bool WorkingTexture::SetFromTextureDesc(const TextureDesc& d, bool resized) {
  ZwRaster* raster = m_pTexture != nullptr ? m_pTexture->raster : nullptr;
  const int depth = DepthOfFormat(d.mFormat);
  const int w = static_cast<int>(d.mWidth), h = static_cast<int>(d.mHeight);
  bool ok = false;
  if (raster != nullptr && depth != 0 && d.pTextureData != nullptr && (depth == 32 || d.pClutData != nullptr)) {
    ZwImage* image = ZwImageCreate(w, h, depth);
    if (image != nullptr) {
      if (depth == 4) {
        // One byte a pixel in the image, low nibble first in the data.
        if (ZwImageAllocatePixels(image) != nullptr) {
          const auto* in = static_cast<const std::uint8_t*>(d.pTextureData);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              // Nibbles run on across rows without padding. At width 3, pixel (0, 1) has i = 3 and
              // is the high nibble of byte 1.
              const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
              image->cpPixels[y * image->stride + x] = (i & 1) == 0 ? in[i / 2] & 0x0F : in[i / 2] >> 4;
            }
          // 16 entries of 4 bytes.
          std::memcpy(image->palette, d.pClutData, 64);
          ok = true;
        }
      } else {
        // Nothing is copied, so the pixels and palette of `d` must live until the raster has been
        // set.
        image->cpPixels = static_cast<std::uint8_t*>(d.pTextureData);
        image->stride = w * depth / 8;
        if (depth == 8) image->palette = static_cast<ZwRGBA*>(d.pClutData);
        ok = true;
      }
      if (ok) ok = ZwRasterSetFromImage(raster, image) != nullptr;
      ZwImageDestroy(image);
    }
  }
  // Has to come last: `d` may be m_desc itself, whose pixels the image was using.
  if (resized) {
    EngineFree(m_desc.pTextureData);
    m_desc.pTextureData = nullptr;
  }
  return ok;
}

void WorkingTexture::UpdateSpecAndNormalMapRasters() {
  if (m_pTexture == nullptr) return;
  // Once either map is held no further search is made; while neither is found, each call looks
  // again.
  if (m_pSpecMap == nullptr && m_pNormMap == nullptr) {
    m_pSpecMap = HoldMap(m_pTexture->name, "_s");
    m_pNormMap = HoldMap(m_pTexture->name, "_n");
  }
  // Only the texture of this exact name gets a damage mask.
  if (m_pDamageMaskMap == nullptr && std::strcmp(m_pTexture->name, "h_faceheadnk_x_01") == 0)
    m_pDamageMaskMap = HoldMap("h_facebruise", "");
}

void WorkingTexture::CreateBakedZwRaster(bool) {
  if (m_bHasBakedRaster || m_pTexture == nullptr || m_pTexture->raster == nullptr) return;
  // Set before the raster is created, so this runs once and a failed creation is not tried again.
  // In that case the old raster stays, and ReSizeTexture compares against its size.
  m_bHasBakedRaster = true;
  ZwRaster* old = m_pTexture->raster;
  int w = 0, h = 0;
  BakedRasterSize(old->width, old->height, SelectionFlags(), &w, &h);
  // The type and the shifted format byte form the full format code, so the new raster has the old
  // one's format. Its pixels are not carried over; a later update has to fill it.
  ZwRaster* baked = ZwRasterCreate(w, h, old->depth, old->cType | static_cast<std::int32_t>(old->cFormat) << 8);
  if (baked == nullptr) return;
  ZwTextureSetRaster(m_pTexture, baked);
  // Destroyed only after the texture points to the new raster, so it never refers to a freed one.
  ZwRasterDestroy(old);
  SetFilter(m_pTexture);
}

// Shrinks the pixels in m_desc to the raster's present size. True means m_desc now points at
// engine memory that the caller must release; false leaves m_desc as it was.
bool WorkingTexture::ReSizeTexture(bool free) {
  ZwRaster* raster = m_pTexture != nullptr ? m_pTexture->raster : nullptr;
  const int depth = DepthOfFormat(m_desc.mFormat);
  // 4-bit data is not resized and goes on at full size.
  if (raster == nullptr || m_desc.pTextureData == nullptr || (depth != 32 && depth != 8)) return false;
  const int w = static_cast<int>(m_desc.mWidth), h = static_cast<int>(m_desc.mHeight);
  const int nw = raster->width, nh = raster->height;
  // Shrinks only: a raster larger in either direction, or of equal size, leaves nothing to do.
  if (nw <= 0 || nh <= 0 || nw > w || nh > h || (nw == w && nh == h)) return false;
  void* pixels = EngineAlloc(PixelBytes(nw, nh, depth));
  if (pixels == nullptr) return false;
  const bool ok =
      depth == 32
          ? ResizePixels32(static_cast<const RawTexture_PixelValue*>(m_desc.pTextureData), w, h,
                           static_cast<RawTexture_PixelValue*>(pixels), nw, nh)
          : ResizePixels8(static_cast<const std::uint8_t*>(m_desc.pTextureData),
                          static_cast<const RawTexture_PixelValue*>(m_desc.pClutData), w, h,
                          static_cast<std::uint8_t*>(pixels), nw, nh);
  if (!ok) {
    EngineFree(pixels);
    return false;
  }
  // The comparison protects borrowed pixels even when `free` is true.
  if (free && m_desc.pTextureData == m_pOwnPixels) {
    m_pAllocator->Free(m_pOwnPixels, 0);
    m_pOwnPixels = nullptr;
  }
  // The raw view was over the old pixels.
  KZ::TextureFX::DestroyRawTexture(m_pRawTexture, m_pAllocator);
  m_pRawTexture = nullptr;
  m_desc.mWidth = static_cast<std::uint32_t>(nw);
  m_desc.mHeight = static_cast<std::uint32_t>(nh);
  m_desc.pTextureData = pixels;
  return true;
}

// Halves the sides the flags ask for, but takes the new height only if the result is square or
// twice as wide as high. Halving only the height turns 256 x 256 into 256 x 128; for 256 x 128 it
// would give 256 x 64, so the height stays 128.
void BakedRasterSize(int width, int height, std::uint32_t flags, int* outWidth, int* outHeight) {
  auto half = [](int v) {
    const int h = KZ::TextureFX::TruncToInt(static_cast<float>(v) / 2.0f);
    // Keeps a side of 1 from becoming 0.
    return h < 1 ? 1 : h;
  };
  const int w = (flags & kSelectionHalveWidth) != 0 ? half(width) : width;
  const int candidate = (flags & kSelectionHalveHeight) != 0 ? half(height) : height;
  *outWidth = w;
  *outHeight = (candidate == w || w == 2 * candidate) ? candidate : height;
}

// Averages each box of fx x fy source pixels, channel by channel and rounding down: 10, 10, 10, 11
// gives 41 / 4 = 10. Refusing to enlarge keeps fx and fy at 1 or more, so `box` is never 0. If the
// sizes do not divide evenly, the leftover columns and rows are ignored: from 5 to 2, fx is 2 and
// the fifth column is unread.
bool ResizePixels32(const RawTexture_PixelValue* src, int w, int h, RawTexture_PixelValue* dst, int nw, int nh) {
  if (src == nullptr || dst == nullptr || nw <= 0 || nh <= 0 || nw > w || nh > h) return false;
  const int fx = w / nw;
  const int fy = h / nh;
  const unsigned box = static_cast<unsigned>(fx * fy);
  for (int y = 0; y < nh; ++y)
    for (int x = 0; x < nw; ++x) {
      unsigned r = 0, g = 0, b = 0, a = 0;
      for (int j = 0; j < fy; ++j)
        for (int i = 0; i < fx; ++i) {
          const RawTexture_PixelValue& p = src[(y * fy + j) * w + x * fx + i];
          r += p.r;
          g += p.g;
          b += p.b;
          a += p.a;
        }
      dst[y * nw + x] = RawTexture_PixelValue{static_cast<std::uint8_t>(r / box), static_cast<std::uint8_t>(g / box),
                                              static_cast<std::uint8_t>(b / box), static_cast<std::uint8_t>(a / box)};
    }
  return true;
}

// Indices cannot be averaged, so each box first settles on a target colour and then takes the
// palette entry nearest to it. The palette itself is unchanged and must have 256 entries, as all
// of them are searched.
bool ResizePixels8(const std::uint8_t* src, const RawTexture_PixelValue* palette, int w, int h, std::uint8_t* dst,
                   int nw, int nh) {
  if (src == nullptr || palette == nullptr || dst == nullptr || nw <= 0 || nh <= 0 || nw > w || nh > h) return false;
  const int fx = w / nw;
  const int fy = h / nh;
  const unsigned box = static_cast<unsigned>(fx * fy);
  for (int y = 0; y < nh; ++y)
    for (int x = 0; x < nw; ++x) {
      RawTexture_PixelValue target{0, 0, 0, 0};
      bool found = false, transparentBlack = false;
      unsigned r = 0, g = 0, b = 0;
      for (int j = 0; j < fy; ++j)
        for (int i = 0; i < fx; ++i) {
          const RawTexture_PixelValue c = palette[src[(y * fy + j) * w + x * fx + i]];
          if (c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0) transparentBlack = true;
          // The most opaque colour wins; on equal alpha the first one met stays.
          if (c.a > 0 && (!found || c.a > target.a)) {
            target = c;
            found = true;
          }
          r += c.r;
          g += c.g;
          b += c.b;
        }
      // A single fully transparent black pixel makes the whole output pixel transparent, whatever
      // else the box holds.
      if (transparentBlack) {
        target = RawTexture_PixelValue{0, 0, 0, 0};
      } else if (!found) {
        // Reached when every pixel of the box has alpha 0 but none is black: the average colour,
        // still with alpha 0.
        target = RawTexture_PixelValue{static_cast<std::uint8_t>(r / box), static_cast<std::uint8_t>(g / box),
                                       static_cast<std::uint8_t>(b / box), 0};
      }
      int best = -1;
      int bestDistance = 0;
      for (int k = 0; k < 256; ++k) {
        const RawTexture_PixelValue& e = palette[k];
        // Alpha must match exactly and is never traded against colour. The target's alpha comes
        // from an entry in the box, so at least one entry passes.
        if (e.a != target.a) continue;
        const int dr = e.r - target.r, dg = e.g - target.g, db = e.b - target.b;
        const int d = dr * dr + dg * dg + db * db;
        // Squared distance: (10, 20, 30) against (12, 20, 29) gives 4 + 0 + 1 = 5. The strict
        // comparison keeps the lowest index among equal entries.
        if (best < 0 || d < bestDistance) {
          best = k;
          bestDistance = d;
        }
      }
      dst[y * nw + x] = static_cast<std::uint8_t>(best < 0 ? 0 : best);
    }
  return true;
}

}  // namespace TULM::Pelvan
