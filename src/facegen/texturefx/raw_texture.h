#pragma once
// CPU-side textures in the texture-effects formats. Blending, tinting and
// conversion read every format through these as 32-bit pixels.
#include <cstddef>
#include <cstdint>

#include "facegen/texturefx/texture_desc.h"
#include "platform/allocator/allocator.h"

namespace KZ::TextureFX {

class Tinter;
class DXTnPixelCache;

struct RawTexture_PixelValue {
  std::uint8_t r;
  std::uint8_t g;
  std::uint8_t b;
  std::uint8_t a;
};
static_assert(sizeof(RawTexture_PixelValue) == 4);

enum TXRTintRule_Mode : std::int32_t {
  TXRTINTRULE_MODE_SCREEN = 0,
  TXRTINTRULE_MODE_ADD = 1,
  TXRTINTRULE_MODE_MULTIPLY = 2,
};

enum TXRBlendRule_Mode : std::int32_t {
  TXRBLENDRULE_MODE_LERP = 0,
  TXRBLENDRULE_MODE_ADD = 1,
  TXRBLENDRULE_MODE_MULTIPLY = 2,
  TXRBLENDRULE_MODE_OVERLAY = 3,
  TXRBLENDRULE_MODE_SOFTLIGHT = 4,
};

// Tint types of TintTexture.
enum TintType : std::int32_t { TINT_ADD = 1, TINT_SCREEN = 2, TINT_MULTIPLY = 3 };

// A fixed 16-byte name, compared with A..Z folded to lower case.
class HashString {
 public:
  static constexpr int kSize = 16;
  // n < 0: up to 16 characters of a terminated text; n > 0: min(n, 16) bytes.
  void Set(const char* name, int n = -1);
  bool IsEquals(const HashString& other) const;
  int Length() const;
  // min(length, n - 1) characters and a terminator (nothing for n < 1).
  void ToString(char* buffer, int n) const;

 private:
  char m_chars[kSize] = {};
};

// Float to integer conversions with NaN and range handled: NaN gives 0,
// values beyond the int range the nearest representable end. Branch-free,
// so the blenders' loops vectorise.
inline int TruncToInt(float v) {
  v = v == v ? v : 0.0f;
  v = v < -2147483648.0f ? -2147483648.0f : v;
  v = v > 2147483520.0f ? 2147483520.0f : v;  // the largest float below 2^31
  return static_cast<int>(v);
}
// int(v) clamped into 0..255 (NaN gives 0).
inline std::uint8_t ClampByte(float v) {
  v = v == v ? v : 0.0f;
  v = v < 0.0f ? 0.0f : v;
  v = v > 255.0f ? 255.0f : v;
  return static_cast<std::uint8_t>(v);
}

class RawTexture {
 public:
  RawTexture(const char* name, std::uint32_t width, std::uint32_t height, std::uint32_t mips, void* data,
             Format format, KZ::Allocator::IAllocator* allocator);
  virtual ~RawTexture();
  RawTexture(const RawTexture&) = delete;
  RawTexture& operator=(const RawTexture&) = delete;

  // Pixel reads, passed through the tinter while tinting is on. Reads outside
  // the level give transparent black.
  void GetPixelValue(int x, int y, RawTexture_PixelValue* pixel, int mip);
  void GetNPixels(int x, int y, RawTexture_PixelValue* pixels, int mip, int n);
  // The linear read: n pixels of the storage from index on (over all levels).
  void GetNPixels(int index, RawTexture_PixelValue* pixels, int n);

  virtual void TintTexture(Tinter* tinter, const float* params, RawTexture* mask) = 0;
  std::uint8_t* GetRawTextureData(int mip);
  // Palettised textures swap in a palette prepared for the blend mode and
  // return the one they replaced; the others do nothing and return null.
  virtual void* PrepareTextureForBlend(TXRBlendRule_Mode mode, float percent, int index);
  virtual void RestoreTextureFromBlend(TXRBlendRule_Mode mode, float percent, void* data);

  // Tints every later read with the tinter of `mode` (none for an unknown mode).
  void TurnOnTinting(RawTexture* mask, const float params[9], TXRTintRule_Mode mode);
  void TurnOffTinting() { mTintEnabled = false; }
  // Switches a tint stored earlier back on (a mask read untinted).
  void TurnOnTintingAgain() { mTintEnabled = true; }
  bool IsTinting() const { return mTintEnabled; }

  const HashString& Name() const { return mTextureName; }
  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  int NumMipmaps() const { return mNumMipmaps; }
  Format GetFormat() const { return meFormat; }
  bool IsReadyForFastBlend() const { return mIsReadyForFastBlend; }
  int LevelWidth(int mip) const { return mip < 0 || mip > 30 ? 0 : mWidth >> mip; }
  int LevelHeight(int mip) const { return mip < 0 || mip > 30 ? 0 : mHeight >> mip; }

 protected:
  // Untinted reads of n pixels from (x, y) of one level; the caller has
  // clipped the run to the level's row.
  virtual void ReadPixels(int x, int y, RawTexture_PixelValue* pixels, int mip, int n) = 0;
  // Untinted linear reads.
  virtual void ReadLinear(int index, RawTexture_PixelValue* pixels, int n);
  // Byte offset of a level inside the data.
  virtual std::size_t LevelOffset(int mip) const;

  void ApplyTint(int x, int y, RawTexture_PixelValue* pixels, int n, int mip);

  HashString mTextureName;
  int mWidth;
  int mHeight;
  int mNumMipmaps;
  std::uint8_t* mTextureData;
  bool mIsReadyForFastBlend = false;
  bool mTintEnabled = false;
  float mTintParams[9] = {};
  RawTexture* mTintMask = nullptr;
  TXRTintRule_Mode mTintMode = TXRTINTRULE_MODE_SCREEN;
  Tinter* mTinter = nullptr;
  Format meFormat;
  KZ::Allocator::IAllocator* mpAllocator;
};

class Texture32b : public RawTexture {
 public:
  Texture32b(const char* name, std::uint32_t width, std::uint32_t height, std::uint32_t mips, void* data,
             bool swizzled, KZ::Allocator::IAllocator* allocator);
  void TintTexture(Tinter* tinter, const float* params, RawTexture* mask) override;
  bool IsSwizzled() const { return mSwizzled; }
  // Pixel index inside a level of w x h: linear, or bit-interleaved when swizzled.
  std::uint32_t PixelIndex(int x, int y, int w, int h) const;
  // Direct access to one level's pixels (for writers of the workspace).
  RawTexture_PixelValue* LevelPixels(int mip) {
    return reinterpret_cast<RawTexture_PixelValue*>(GetRawTextureData(mip));
  }

 protected:
  void ReadPixels(int x, int y, RawTexture_PixelValue* pixels, int mip, int n) override;

 private:
  bool mSwizzled;
};

// Shared by the two palettised classes: 4-byte palette entries r, g, b, a.
class TexturePalettised : public RawTexture {
 public:
  TexturePalettised(const char* name, std::uint32_t width, std::uint32_t height, std::uint32_t mips, void* data,
                    void* clut, bool swizzledClut, Format format, KZ::Allocator::IAllocator* allocator);
  ~TexturePalettised() override;
  void TintTexture(Tinter* tinter, const float* params, RawTexture* mask) override;
  void* PrepareTextureForBlend(TXRBlendRule_Mode mode, float percent, int index) override;
  void RestoreTextureFromBlend(TXRBlendRule_Mode mode, float percent, void* data) override;
  // Palette writes of the palette generators.
  void SetClutValue(int index, RawTexture_PixelValue colour);
  RawTexture_PixelValue GetClutValue(int index) const;
  int ClutEntries() const { return mClutEntries; }
  RawTexture_PixelValue* ClutData() { return mClutData; }

 protected:
  // The palette entry that index i reads (the swizzle remap applied).
  int ClutSlot(int index) const;
  RawTexture_PixelValue* mClutData;
  bool mSwizzledClut;
  int mClutEntries;
};

class Texture8P : public TexturePalettised {
 public:
  Texture8P(const char* name, std::uint32_t width, std::uint32_t height, std::uint32_t mips, void* data, void* clut,
            bool swizzledClut, KZ::Allocator::IAllocator* allocator);

 protected:
  void ReadPixels(int x, int y, RawTexture_PixelValue* pixels, int mip, int n) override;
};

class Texture4P : public TexturePalettised {
 public:
  Texture4P(const char* name, std::uint32_t width, std::uint32_t height, std::uint32_t mips, void* data, void* clut,
            bool swizzledClut, KZ::Allocator::IAllocator* allocator);

 protected:
  void ReadPixels(int x, int y, RawTexture_PixelValue* pixels, int mip, int n) override;
  std::size_t LevelOffset(int mip) const override;
};

enum TextureDXTnType : std::int32_t { DXT1 = 0, DXT2 = 1, DXT3 = 2, DXT4 = 3, DXT5 = 4 };

class TextureDXTn : public RawTexture {
 public:
  TextureDXTn(const char* name, std::uint32_t width, std::uint32_t height, std::uint32_t mips, void* data,
              TextureDXTnType type, KZ::Allocator::IAllocator* allocator);
  ~TextureDXTn() override;
  void TintTexture(Tinter* tinter, const float* params, RawTexture* mask) override;
  TextureDXTnType Type() const { return mType; }
  // Decodes the 4 x 4 block holding (x, y) of a level, row by row.
  void DecodeBlock(int x, int y, int mip, RawTexture_PixelValue out[16]) const;
  const DXTnPixelCache* Cache() const { return mPixelCache; }
  // Bytes of the block holding (x, y) of a level (null outside).
  const std::uint8_t* BlockAt(int x, int y, int mip) const;

 protected:
  void ReadPixels(int x, int y, RawTexture_PixelValue* pixels, int mip, int n) override;
  void ReadLinear(int index, RawTexture_PixelValue* pixels, int n) override;
  std::size_t LevelOffset(int mip) const override;

 private:
  TextureDXTnType mType;
  DXTnPixelCache* mPixelCache;
  bool mHasAlpha;
};

class TextureDXT1I4 : public RawTexture {
 public:
  TextureDXT1I4(const char* name, std::uint32_t width, std::uint32_t height, std::uint32_t mips, void* colour,
                void* alpha, KZ::Allocator::IAllocator* allocator);
  ~TextureDXT1I4() override;
  void TintTexture(Tinter* tinter, const float* params, RawTexture* mask) override;

 protected:
  void ReadPixels(int x, int y, RawTexture_PixelValue* pixels, int mip, int n) override;
  void ReadLinear(int index, RawTexture_PixelValue* pixels, int n) override;
  std::size_t LevelOffset(int mip) const override;

 private:
  TextureDXTn* mDXT1Data;
};

// The raw texture for a description, allocated from `allocator` (none for an
// unknown format or an empty size).
RawTexture* CreateRawTextureFromDesc(const char* name, const TextureDesc& description,
                                     KZ::Allocator::IAllocator* allocator);
void DestroyRawTexture(RawTexture* texture, KZ::Allocator::IAllocator* allocator);

// Turns 32-bit data into P8 (flags bit 2: the alpha-aware palette generator,
// otherwise the opaque one keeping a transparent entry when bit 0 is clear),
// P4, DXT1 or DXT3 (compressed data allocated from `allocator` into
// destination.pTextureData). False for another source or destination format.
bool Convert(const TextureDesc& source, TextureDesc& destination, std::uint32_t flags,
             KZ::Allocator::IAllocator* allocator);

// Tints a texture in place by tint type, with an optional mask texture.
bool TintTexture(const TextureDesc& description, TintType type, const float params[9],
                 KZ::Allocator::IAllocator* allocator, const TextureDesc* mask);

// Placement-allocates T from an allocator (null when it has no memory).
template <typename T, typename... Args>
T* AllocateObject(KZ::Allocator::IAllocator* allocator, Args&&... args);

}  // namespace KZ::TextureFX

#include <new>
#include <utility>

template <typename T, typename... Args>
T* KZ::TextureFX::AllocateObject(KZ::Allocator::IAllocator* allocator, Args&&... args) {
  void* p = allocator->Alloc(sizeof(T), KZ::TagValuePair(KZ::kTagAlignment, 16));
  if (p == nullptr) return nullptr;
  return new (p) T(std::forward<Args>(args)...);
}
