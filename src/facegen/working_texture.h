#pragma once
// A working texture stands for one texture of the face model: it owns the
// engine texture the model's material draws with and refills its raster from
// processor-side results (a replaced or tinted source texture, or a
// composite). Between operations only the engine raster holds the image.
#include <cstdint>

#include "facegen/facetech/murrin.h"
#include "facegen/texturefx/raw_texture.h"

struct ZpClump;
struct ZwRaster;
struct ZwTexture;

namespace KZ::TextureFX {
class TXRFile;
}

namespace TULM::Pelvan {

// Engine allocations go to the face feature's heap while it lives: the
// memory manager's redirection, in force for the scope.
class ZwHeapScope {
 public:
  ZwHeapScope();
  ~ZwHeapScope();
  ZwHeapScope(const ZwHeapScope&) = delete;
  ZwHeapScope& operator=(const ZwHeapScope&) = delete;
};

// Bit depths by format (32, 8, 4; 0 for the others), engine raster formats
// by depth (4 -> 0x4004, 8 -> 0x2004, 32 -> 0x0504, else 4), the depth of an
// engine raster format and the format of a depth.
int DepthOfFormat(KZ::TextureFX::Format format);
std::int32_t ZwRasterFormatOfDepth(int depth);
int DepthOfZwRasterFormat(std::int32_t format);
KZ::TextureFX::Format FormatOfDepth(int depth);
// The depth of a raster's own format.
int DepthOfRaster(const ZwRaster* raster);

class WorkingTexture {
 public:
  // A new engine texture without a raster, named like `modelTexture`, with
  // linear filtering.
  WorkingTexture(ZwTexture* modelTexture, KZ::Allocator::IAllocator* allocator, ZpClump* clump);
  // Destroys the engine texture and lets go of the maps it holds.
  ~WorkingTexture();
  WorkingTexture(const WorkingTexture&) = delete;
  WorkingTexture& operator=(const WorkingTexture&) = delete;

  // The keys of the controller's table: the SDBM hash of the texture's name.
  static std::uint32_t HashFunc(const WorkingTexture* texture);
  std::uint32_t GetHashKey() const;

  // Processor data of w x h in `format`: the engine raster is made on first
  // use (its maps looked up); pixel memory of w x h x depth / 8 bytes and a
  // palette of 2^depth entries (not for 32 bits) when asked. False without
  // memory or engine texture.
  bool AllocateWorkingData(int width, int height, KZ::TextureFX::Format format, bool allocatePixels,
                           bool allocatePalette);
  void DestroyWorkingData();

  // The source recoloured by a tint of the materials' tint table (additive
  // for type 2, screen otherwise) into the raster. False when an argument is
  // missing or the source cannot be read.
  bool Tint(const KZ::TextureFX::TextureDesc* source, const KZ::Murrin::SwappableMaterialTint* tint,
            const BE<std::uint32_t>* colours, std::uint32_t colourCount);
  // The source as it is into the raster.
  bool ReplaceTexture(const KZ::TextureFX::TextureDesc& source, const char* name);
  // The file composited into a 32-bit workspace as large as the largest of
  // the n sources, opaque, into the raster.
  bool RunTxrRule(KZ::TextureFX::TXRFile* file, KZ::TextureFX::RawTexture** textures, int n);

  // The current processor data into the raster: resized first for a baked
  // raster whose selection halves it (`free`: the current pixels came from
  // this texture's allocator), converted when the depths differ.
  bool UpdateZwRaster(bool free);
  bool SetFromTextureDesc(const KZ::TextureFX::TextureDesc& description, bool resized);
  // The "_s" and "_n" maps (and the bruise mask of the bare head) from the
  // texture dictionaries; each held by a reference, fallback textures not.
  void UpdateSpecAndNormalMapRasters();
  // Once: a raster of the baked size (halved by the selection's flags) in
  // place of the current one.
  void CreateBakedZwRaster(bool isTextureRule);
  // The processor data shrunk by boxes to the raster's size; false when it
  // is not smaller or the data has no box filter (4 bits).
  bool ReSizeTexture(bool free);

  ZwTexture* GetTexture() const { return m_pTexture; }
  ZwTexture* GetSpecMap() const { return m_pSpecMap; }
  ZwTexture* GetNormMap() const { return m_pNormMap; }
  ZwTexture* GetDamageMaskMap() const { return m_pDamageMaskMap; }
  bool HasBakedRaster() const { return m_bHasBakedRaster; }
  const KZ::Murrin::SwappableMaterialSelection* GetMaterialSwapSetSelection() const {
    return m_pMaterialSwapSetSelection;
  }
  void SetMaterialSwapSetSelection(const KZ::Murrin::SwappableMaterialSelection* selection) {
    m_pMaterialSwapSetSelection = selection;
  }
  const KZ::TextureFX::TextureDesc& Desc() const { return m_desc; }

 private:
  // Linear 32-bit working pixels read from any source (swizzled, compressed).
  bool ReadAs32(const KZ::TextureFX::TextureDesc& source);
  std::uint32_t SelectionFlags() const;

  KZ::TextureFX::TextureDesc m_desc;
  KZ::TextureFX::RawTexture* m_pRawTexture = nullptr;
  ZwTexture* m_pTexture = nullptr;
  ZwTexture* m_pSpecMap = nullptr;
  ZwTexture* m_pNormMap = nullptr;
  KZ::Allocator::IAllocator* m_pAllocator;
  bool m_bHasBakedRaster = false;
  const KZ::Murrin::SwappableMaterialSelection* m_pMaterialSwapSetSelection = nullptr;
  [[maybe_unused]] ZpClump* m_pClump;  // the head it was made for; nothing reads it yet
  ZwTexture* m_pDamageMaskMap = nullptr;
  // Pixel and palette memory this texture allocated (not borrowed).
  void* m_pOwnPixels = nullptr;
  void* m_pOwnPalette = nullptr;
};

// Selection flags: halve the baked width (0x40) and height (0x80).
inline constexpr std::uint32_t kSelectionHalveWidth = 0x40;
inline constexpr std::uint32_t kSelectionHalveHeight = 0x80;

// The baked raster's size: the width halved with 0x40, the height candidate
// halved with 0x80 and taken only when it equals the new width or half of
// it; halving never goes below 1.
void BakedRasterSize(int width, int height, std::uint32_t flags, int* outWidth, int* outHeight);

// 32-bit data: each new pixel is the per-channel sum over its box of
// (w / nw) x (h / nh) pixels divided by the box's size. False when the new
// size is not smaller or equal in both directions.
bool ResizePixels32(const KZ::TextureFX::RawTexture_PixelValue* source, int w, int h,
                    KZ::TextureFX::RawTexture_PixelValue* destination, int nw, int nh);

// 8-bit data over a 256-entry palette: the box's colours give a target (the
// first of the highest alpha when any alpha is above 0, else the average
// colour with alpha 0; transparent black when the box holds it) and the new
// index is the nearest palette entry of the target's alpha (0 when none).
bool ResizePixels8(const std::uint8_t* source, const KZ::TextureFX::RawTexture_PixelValue* palette, int w, int h,
                   std::uint8_t* destination, int nw, int nh);

}  // namespace TULM::Pelvan
