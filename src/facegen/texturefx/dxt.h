#pragma once
// The DXT1 encoder (the console's tiled layout: 8 x 8 tiles of four 8-byte
// blocks, big-endian RGB565 end points) and the cache of decoded 4 x 4
// blocks of compressed textures.
#include <cstdint>

#include "facegen/texturefx/raw_texture.h"

namespace KZ::TextureFX {

struct DXTnPixelCacheEntry {
  std::int32_t blockNum = -1;
  std::int32_t mipmap = 0;
  RawTexture_PixelValue pixels[16] = {};
  std::uint32_t lastAccess = 0;
};

class DXTnPixelCache {
 public:
  DXTnPixelCache(int height, int width, KZ::Allocator::IAllocator* allocator);
  ~DXTnPixelCache();
  DXTnPixelCache(const DXTnPixelCache&) = delete;
  DXTnPixelCache& operator=(const DXTnPixelCache&) = delete;

  void ResetCache();
  // Hits return true with the pixel (or the block's row y mod 4).
  bool GetPixelValue(int x, int y, int mip, RawTexture_PixelValue* pixel) const;
  bool GetPixelRow(int x, int y, int mip, RawTexture_PixelValue* pixels) const;
  void AddPixelBlock(int x, int y, int mip, const RawTexture_PixelValue* pixels);
  int NumEntries() const { return mNumEntries; }
  int TextureHeight() const { return mTextureHeight; }

 private:
  const DXTnPixelCacheEntry* Lookup(int x, int y, int mip) const;
  int BlockNum(int x, int y, int mip) const { return (x / 4) + (y / 4) * (mTextureWidth >> mip); }

  int mNumEntries;
  int mTextureHeight;
  int mTextureWidth;
  DXTnPixelCacheEntry* mEntries;
  KZ::Allocator::IAllocator* mpAllocator;
};

// One encoded 8-byte DXT1 block (big-endian end points, index rows).
struct DxtBlock {
  std::uint8_t bytes[8];
};

// Encodes up to 4 x 4 pixels (row by row, `columns` x `rows` present) into a
// block; alpha: pixels with alpha below 96 become transparent.
DxtBlock DxtEncodeBlock(const RawTexture_PixelValue* pixels, int columns, int rows, bool alpha, int quality);

// Encodes one level of 32-bit pixels (row order) into the tiled layout;
// false for a type other than DXT1 (nothing is written).
bool DxtEncodeData(std::uint8_t* destination, const RawTexture_PixelValue* source, int width, int height,
                   TextureDXTnType type, bool alpha, int quality);

class DXTnGen {
 public:
  // Encodes every level present in both textures.
  static bool Compress(Texture32b* source, TextureDXTn* destination, bool alpha, int quality,
                       KZ::Allocator::IAllocator* allocator);
};

// Decoding of single blocks, shared by the compressed textures.
void DecodeColourBlock(const std::uint8_t* block, RawTexture_PixelValue out[16], bool threeColourAllowed);
std::uint16_t PackRGB565(std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace KZ::TextureFX
