/*
 * Wraps the memory described by a TextureDesc in objects that read pixels as r, g, b, a whatever
 * the storage format, and builds tinting, palette blending and format conversion on them. A read
 * by coordinates enters through GetNPixels, which clips it to the level, lets the subclass's
 * ReadPixels decode what is left, then applies the tint if one is on. The pixels and the palette
 * stay the caller's: RawTexture's destructor frees only the tinter. Objects from
 * CreateRawTextureFromDesc must go back through DestroyRawTexture with the same allocator.
 */
#include "facegen/texturefx/raw_texture.h"

#include <cmath>
#include <cstring>

#include "facegen/texturefx/clut_gen.h"
#include "facegen/texturefx/dxt.h"
#include "facegen/texturefx/tinter.h"

namespace KZ::TextureFX {

namespace {

const KZ::TagValuePair kAlign16(KZ::kTagAlignment, 16);

int Fold(char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : static_cast<unsigned char>(c); }

}  // namespace

// ---------------------------------------------------------------- sizes

std::uint32_t PaletteEntries(Format format) {
  if (format == FORMAT_P8) return 256;
  if (format == FORMAT_P4) return 16;
  return 0;
}

// DXT1 levels take whole 8 x 8 tiles of 32 bytes, DXT2 to DXT5 whole 4 x 4 blocks of 16. A 12 x 12
// level is thus 2 x 2 tiles or 128 bytes in DXT1, and 3 x 3 blocks or 144 bytes in DXT3. An
// unknown format counts as 0 bytes.
std::size_t LevelBytes(Format format, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return 0;
  const std::size_t w = width;
  const std::size_t h = height;
  switch (format) {
    case FORMAT_A8R8G8B8:
      return w * h * 4;
    case FORMAT_P8:
      return w * h;
    case FORMAT_P4:
      // An odd pixel count rounds up: 3 x 3 takes 5 bytes, the last holding one pixel.
      return (w * h + 1) / 2;
    case FORMAT_DXT1:
    case FORMAT_DXT1I4:
      return ((w + 7) / 8) * ((h + 7) / 8) * 32;
    case FORMAT_DXT2:
    case FORMAT_DXT3:
    case FORMAT_DXT4:
    case FORMAT_DXT5:
      return ((w + 3) / 4) * ((h + 3) / 4) * 16;
    default:
      return 0;
  }
}

std::size_t AlphaPlaneLevelBytes(std::uint32_t width, std::uint32_t height) {
  return (static_cast<std::size_t>(width) * height + 1) / 2;
}

std::size_t TextureBytes(Format format, std::uint32_t width, std::uint32_t height, std::uint32_t mips) {
  std::size_t total = 0;
  // Once a side has shifted down to 0 the level adds nothing; n < 32 keeps the shift of a 32-bit
  // value defined.
  for (std::uint32_t n = 0; n < mips && n < 32; ++n) total += LevelBytes(format, width >> n, height >> n);
  return total;
}

std::size_t AlphaPlaneBytes(std::uint32_t width, std::uint32_t height, std::uint32_t mips) {
  std::size_t total = 0;
  for (std::uint32_t n = 0; n < mips && n < 32; ++n) total += AlphaPlaneLevelBytes(width >> n, height >> n);
  return total;
}

// ---------------------------------------------------------------- helpers

void HashString::Set(const char* name, int n) {
  // The zero fill matters to IsEquals, which compares all kSize characters. A negative n copies up
  // to the terminator, a positive one copies that many bytes, capped at kSize. A name that fills
  // the array has no terminator, so readers must stop at kSize.
  std::memset(m_chars, 0, sizeof m_chars);
  if (name == nullptr) return;
  if (n < 0) {
    for (int i = 0; i < kSize && name[i] != '\0'; ++i) m_chars[i] = name[i];
  } else if (n > 0) {
    std::memcpy(m_chars, name, static_cast<std::size_t>(n < kSize ? n : kSize));
  }
}

bool HashString::IsEquals(const HashString& other) const {
  for (int i = 0; i < kSize; ++i)
    if (Fold(m_chars[i]) != Fold(other.m_chars[i])) return false;
  return true;
}

int HashString::Length() const {
  int n = 0;
  while (n < kSize && m_chars[n] != '\0') ++n;
  return n;
}

void HashString::ToString(char* buffer, int n) const {
  if (buffer == nullptr || n < 1) return;
  int len = Length();
  if (len > n - 1) len = n - 1;
  std::memcpy(buffer, m_chars, static_cast<std::size_t>(len));
  buffer[len] = '\0';
}

// ---------------------------------------------------------------- RawTexture

RawTexture::RawTexture(const char* name, std::uint32_t width, std::uint32_t height, std::uint32_t mips, void* data,
                       Format format, KZ::Allocator::IAllocator* allocator)
    : mWidth(static_cast<int>(width)),
      mHeight(static_cast<int>(height)),
      mNumMipmaps(mips == 0 ? 1 : static_cast<int>(mips)),
      mTextureData(static_cast<std::uint8_t*>(data)),
      meFormat(format),
      mpAllocator(allocator) {
  mTextureName.Set(name);
}

RawTexture::~RawTexture() { DestroyTinter(mTinter, mpAllocator); }

// Copies the nine parameters but keeps only a pointer to the mask, which must stay alive while
// tinting is on. The previous tinter is destroyed before its pointer is overwritten, so the mode
// can be changed by calling again.
void RawTexture::TurnOnTinting(RawTexture* mask, const float params[9], TXRTintRule_Mode mode) {
  mTintEnabled = true;
  mTintMask = mask;
  mTintMode = mode;
  for (int i = 0; i < 9; ++i) mTintParams[i] = params[i];
  DestroyTinter(mTinter, mpAllocator);
  mTinter = CreateTinter(mode, mpAllocator);
}

void RawTexture::ApplyTint(int x, int y, RawTexture_PixelValue* pixels, int n, int mip) {
  if (!mTintEnabled || mTinter == nullptr) return;
  mTinter->TintNPixels(x, y, n, pixels, mTintParams, mTintMask, mip);
}

void RawTexture::GetPixelValue(int x, int y, RawTexture_PixelValue* pixel, int mip) { GetNPixels(x, y, pixel, mip, 1); }

void RawTexture::GetNPixels(int x, int y, RawTexture_PixelValue* pixels, int mip, int n) {
  if (n <= 0) return;
  // A level past the last gets size 0, which sends every y to the early exit below.
  const int w = mip < mNumMipmaps ? LevelWidth(mip) : 0;
  const int h = mip < mNumMipmaps ? LevelHeight(mip) : 0;
  int done = 0;
  // Pixels outside the level read as transparent black.
  if (y < 0 || y >= h || mTextureData == nullptr) {
    std::memset(pixels, 0, sizeof(RawTexture_PixelValue) * static_cast<std::size_t>(n));
    return;
  }
  // Splits the request into runs inside the row, so ReadPixels gets no x outside it. With width 8,
  // x = -2 and n = 12, two transparent pixels come first, then one run of 8, then two more
  // transparent ones.
  while (done < n) {
    const int px = x + done;
    if (px < 0 || px >= w) {
      pixels[done] = RawTexture_PixelValue{0, 0, 0, 0};
      ++done;
      continue;
    }
    int run = w - px;
    if (run > n - done) run = n - done;
    ReadPixels(px, y, pixels + done, mip, run);
    done += run;
  }
  ApplyTint(x, y, pixels, n, mip);
}

void RawTexture::GetNPixels(int index, RawTexture_PixelValue* pixels, int n) {
  if (n <= 0) return;
  ReadLinear(index, pixels, n);
  if (mTintEnabled && mTinter != nullptr)
    mTinter->TintNPixels(index, n, pixels, mTintParams, mTintMask, mWidth, mHeight, mNumMipmaps);
}

void RawTexture::ReadLinear(int index, RawTexture_PixelValue* pixels, int n) {
  // Walks the levels to find (x, y) of each pixel.
  for (int k = 0; k < n; ++k) {
    // The search restarts for each pixel, so a request may cross the ends of rows and levels. With
    // 16 pixels in level 0, index 17 leaves i = 1 in level 1.
    int i = index + k;
    int mip = 0;
    bool found = false;
    while (mip < mNumMipmaps) {
      const int count = LevelWidth(mip) * LevelHeight(mip);
      if (i < count) {
        found = true;
        break;
      }
      i -= count;
      ++mip;
    }
    if (!found || i < 0 || mTextureData == nullptr) {
      pixels[k] = RawTexture_PixelValue{0, 0, 0, 0};
      continue;
    }
    const int w = LevelWidth(mip);
    ReadPixels(i % w, i / w, pixels + k, mip, 1);
  }
}

// Levels lie back to back without padding, so LevelBytes must agree with how ReadPixels addresses
// each format. With levels of 8 x 8, 4 x 4 and 2 x 2 in P8, level 2 starts at 64 + 16 = 80.
std::size_t RawTexture::LevelOffset(int mip) const {
  std::size_t offset = 0;
  for (int n = 0; n < mip; ++n) offset += LevelBytes(meFormat, static_cast<std::uint32_t>(LevelWidth(n)),
                                                      static_cast<std::uint32_t>(LevelHeight(n)));
  return offset;
}

std::uint8_t* RawTexture::GetRawTextureData(int mip) {
  if (mTextureData == nullptr || mip < 0 || mip >= mNumMipmaps) return nullptr;
  return mTextureData + LevelOffset(mip);
}

void* RawTexture::PrepareTextureForBlend(TXRBlendRule_Mode, float, int) { return nullptr; }
void RawTexture::RestoreTextureFromBlend(TXRBlendRule_Mode, float, void*) {}

// ---------------------------------------------------------------- Texture32b

Texture32b::Texture32b(const char* name, std::uint32_t width, std::uint32_t height, std::uint32_t mips, void* data,
                       bool swizzled, KZ::Allocator::IAllocator* allocator)
    : RawTexture(name, width, height, mips, data, FORMAT_A8R8G8B8, allocator), mSwizzled(swizzled) {}

// Swizzled levels interleave the bits of x and y, x first, for as many bits as the shorter side
// has; the longer side's remaining bits go on top. In an 8 x 4 level, x = 5 and y = 2 give binary
// 11001, or 25, where row order gives 21.
std::uint32_t Texture32b::PixelIndex(int x, int y, int w, int h) const {
  if (!mSwizzled) return static_cast<std::uint32_t>(x + y * w);
  int wb = 0;
  while ((1 << wb) < w) ++wb;
  int hb = 0;
  while ((1 << hb) < h) ++hb;
  const int both = wb < hb ? wb : hb;
  std::uint32_t out = 0;
  int bit = 0;
  for (int i = 0; i < both; ++i) {
    out |= static_cast<std::uint32_t>((x >> i) & 1) << bit++;
    out |= static_cast<std::uint32_t>((y >> i) & 1) << bit++;
  }
  for (int i = both; i < wb; ++i) out |= static_cast<std::uint32_t>((x >> i) & 1) << bit++;
  for (int i = both; i < hb; ++i) out |= static_cast<std::uint32_t>((y >> i) & 1) << bit++;
  return out;
}

void Texture32b::ReadPixels(int x, int y, RawTexture_PixelValue* pixels, int mip, int n) {
  const int w = LevelWidth(mip);
  const int h = LevelHeight(mip);
  const auto* level = reinterpret_cast<const RawTexture_PixelValue*>(mTextureData + LevelOffset(mip));
  const std::uint32_t count = static_cast<std::uint32_t>(w * h);
  if (!mSwizzled) {
    std::memcpy(pixels, level + (x + y * w), sizeof(RawTexture_PixelValue) * static_cast<std::size_t>(n));
    return;
  }
  for (int k = 0; k < n; ++k) {
    const std::uint32_t i = PixelIndex(x + k, y, w, h);
    // When a side is not a power of two the interleaved index can pass the end: in a 3 x 3 level,
    // (2, 2) maps to 12 although there are only 9 pixels, and reads as transparent black.
    pixels[k] = i < count ? level[i] : RawTexture_PixelValue{0, 0, 0, 0};
  }
}

// Rewrites the colours of every level in place, up to 16 pixels of a row at a time so that the
// work arrays have a fixed size; a row of 20 goes as 16 and 4. The tinter receives alpha, but its
// alpha result is not written back.
void Texture32b::TintTexture(Tinter* tinter, const float* params, RawTexture* mask) {
  if (tinter == nullptr || mTextureData == nullptr) return;
  constexpr int kGroup = 16;
  float in[kGroup * 4];
  float out[kGroup * 4];
  float maskValues[kGroup];
  RawTexture_PixelValue maskPixels[kGroup];
  for (int mip = 0; mip < mNumMipmaps; ++mip) {
    const int w = LevelWidth(mip);
    const int h = LevelHeight(mip);
    auto* level = reinterpret_cast<RawTexture_PixelValue*>(mTextureData + LevelOffset(mip));
    for (int y = 0; y < h; ++y) {
      for (int x0 = 0; x0 < w; x0 += kGroup) {
        const int n = w - x0 < kGroup ? w - x0 : kGroup;
        RawTexture_PixelValue* px[kGroup];
        for (int k = 0; k < n; ++k) px[k] = &level[PixelIndex(x0 + k, y, w, h)];
        // A texture that masks itself takes alpha from the pixels already located, which avoids a
        // second decode and any tint GetNPixels would apply.
        if (mask == this) {
          for (int k = 0; k < n; ++k) maskValues[k] = static_cast<float>(px[k]->a) / 255.0f;
        } else if (mask != nullptr) {
          // The mask is read at the same coordinates and level, so a smaller mask is not stretched
          // over the texture.
          mask->GetNPixels(x0, y, maskPixels, mip, n);
          for (int k = 0; k < n; ++k) maskValues[k] = static_cast<float>(maskPixels[k].a) / 255.0f;
        }
        for (int k = 0; k < n; ++k) {
          in[k * 4 + 0] = static_cast<float>(px[k]->r) / 255.0f;
          in[k * 4 + 1] = static_cast<float>(px[k]->g) / 255.0f;
          in[k * 4 + 2] = static_cast<float>(px[k]->b) / 255.0f;
          in[k * 4 + 3] = static_cast<float>(px[k]->a) / 255.0f;
        }
        tinter->Tint(n, in, out, params, mask != nullptr ? maskValues : nullptr);
        for (int k = 0; k < n; ++k) {
          px[k]->r = ClampByte(255.0f * out[k * 4 + 0]);
          px[k]->g = ClampByte(255.0f * out[k * 4 + 1]);
          px[k]->b = ClampByte(255.0f * out[k * 4 + 2]);
        }
      }
    }
  }
}

// ---------------------------------------------------------------- palettised

TexturePalettised::TexturePalettised(const char* name, std::uint32_t width, std::uint32_t height, std::uint32_t mips,
                                     void* data, void* clut, bool swizzledClut, Format format,
                                     KZ::Allocator::IAllocator* allocator)
    : RawTexture(name, width, height, mips, data, format, allocator),
      mClutData(static_cast<RawTexture_PixelValue*>(clut)),
      mSwizzledClut(swizzledClut),
      mClutEntries(static_cast<int>(PaletteEntries(format))) {}

TexturePalettised::~TexturePalettised() = default;

// Swaps positions 8 to 15 with 16 to 23 in each group of 32: entry 40 (40 % 32 = 8) lies at slot
// 48, and entry 48 at slot 40. Applying the mapping twice gives the index back. A 16-entry palette
// has no slot 16, so 8 stays where it is.
int TexturePalettised::ClutSlot(int index) const {
  if (!mSwizzledClut) return index;
  const int m = index % 32;
  int slot = index;
  if (m >= 8 && m <= 15) slot = index + 8;
  else if (m >= 16 && m <= 23) slot = index - 8;
  return slot < mClutEntries ? slot : index;
}

RawTexture_PixelValue TexturePalettised::GetClutValue(int index) const {
  if (mClutData == nullptr || index < 0 || index >= mClutEntries) return RawTexture_PixelValue{0, 0, 0, 0};
  return mClutData[ClutSlot(index)];
}

void TexturePalettised::SetClutValue(int index, RawTexture_PixelValue colour) {
  if (mClutData == nullptr || index < 0 || index >= mClutEntries) return;
  mClutData[index] = colour;
}

// Tinting the palette recolours the pixels through their unchanged indices, so the cost is 256 or
// 16 entries whatever the image size. The mask has no effect here, as one entry can serve pixels
// anywhere in the image.
void TexturePalettised::TintTexture(Tinter* tinter, const float* params, RawTexture*) {
  if (tinter == nullptr || mClutData == nullptr) return;
  for (int i = 0; i < mClutEntries; ++i) mClutData[i] = TintColourRounded(*tinter, mClutData[i], params);
}

// Swaps in a copy of the palette worked out in advance for the given mode and percent, and returns
// the original pointer. The caller must hand that pointer to RestoreTextureFromBlend before
// destroying the texture, because the destructor does not free the copy. A null result means the
// palette was not changed.
void* TexturePalettised::PrepareTextureForBlend(TXRBlendRule_Mode mode, float percent, int) {
  if (mClutData == nullptr) return nullptr;
  if (mode != TXRBLENDRULE_MODE_LERP && mode != TXRBLENDRULE_MODE_ADD && mode != TXRBLENDRULE_MODE_SOFTLIGHT)
    return nullptr;
  const std::size_t bytes = sizeof(RawTexture_PixelValue) * static_cast<std::size_t>(mClutEntries);
  auto* copy = static_cast<RawTexture_PixelValue*>(mpAllocator->Alloc(bytes, kAlign16));
  if (copy == nullptr) return nullptr;
  // Entry i is written to slot i, so a swizzled palette keeps its order and ClutSlot still applies
  // to the copy.
  for (int i = 0; i < mClutEntries; ++i) {
    const RawTexture_PixelValue c = mClutData[i];
    RawTexture_PixelValue& d = copy[i];
    if (mode == TXRBLENDRULE_MODE_LERP) {
      d.r = ClampByte(c.r * percent);
      d.g = ClampByte(c.g * percent);
      d.b = ClampByte(c.b * percent);
      d.a = ClampByte(c.a * percent);
    } else if (mode == TXRBLENDRULE_MODE_ADD) {
      // Alpha 128 counts as full weight: with percent 0.5 and alpha 64, o is 0.25 and a red of 200
      // becomes 50. Higher alpha can push o above 1, hence the ClampByte calls.
      const float o = percent * static_cast<float>(c.a) / 128.0f;
      d.r = ClampByte(c.r * o);
      d.g = ClampByte(c.g * o);
      d.b = ClampByte(c.b * o);
      d.a = c.a;
    } else {
      float o = 0.0f;
      // Only red is used, as a signed distance from the neutral 127. Red 191 with percent 0.5
      // gives o = 25.2 and then s = 32; red 0 with percent 1 gives s = -128.
      if (c.r != 127) {
        const float mag = percent * 100.0f * static_cast<float>(c.r > 127 ? c.r - 127 : 127 - c.r) / 127.0f;
        o = c.r < 127 ? -mag : mag;
      }
      int s = TruncToInt(o * 128.0f / 100.0f);
      // Red 255 with percent 1 comes to 129, more than a signed byte holds, so s is limited first.
      // The byte keeps the two's complement pattern, so whoever reads this palette must take r, g
      // and b as signed.
      s = s < -128 ? -128 : (s > 127 ? 127 : s);
      const auto b = static_cast<std::uint8_t>(static_cast<std::int8_t>(s));
      d = RawTexture_PixelValue{b, b, b, 0};
    }
  }
  RawTexture_PixelValue* saved = mClutData;
  mClutData = copy;
  mIsReadyForFastBlend = true;
  return saved;
}

// Takes the pointer PrepareTextureForBlend returned, and does nothing for null or for a mode that
// call does not prepare. At this point mClutData is the temporary copy, so it must be freed before
// the original pointer replaces it.
void TexturePalettised::RestoreTextureFromBlend(TXRBlendRule_Mode mode, float, void* data) {
  if (data == nullptr) return;
  if (mode != TXRBLENDRULE_MODE_LERP && mode != TXRBLENDRULE_MODE_ADD && mode != TXRBLENDRULE_MODE_SOFTLIGHT) return;
  mpAllocator->Free(mClutData, sizeof(RawTexture_PixelValue) * static_cast<std::size_t>(mClutEntries));
  mClutData = static_cast<RawTexture_PixelValue*>(data);
  mIsReadyForFastBlend = false;
}

Texture8P::Texture8P(const char* name, std::uint32_t width, std::uint32_t height, std::uint32_t mips, void* data,
                     void* clut, bool swizzledClut, KZ::Allocator::IAllocator* allocator)
    : TexturePalettised(name, width, height, mips, data, clut, swizzledClut, FORMAT_P8, allocator) {}

void Texture8P::ReadPixels(int x, int y, RawTexture_PixelValue* pixels, int mip, int n) {
  const std::uint8_t* level = mTextureData + LevelOffset(mip);
  const int w = LevelWidth(mip);
  for (int k = 0; k < n; ++k) pixels[k] = GetClutValue(level[x + k + y * w]);
}

Texture4P::Texture4P(const char* name, std::uint32_t width, std::uint32_t height, std::uint32_t mips, void* data,
                     void* clut, bool swizzledClut, KZ::Allocator::IAllocator* allocator)
    : TexturePalettised(name, width, height, mips, data, clut, swizzledClut, FORMAT_P4, allocator) {}

std::size_t Texture4P::LevelOffset(int mip) const { return RawTexture::LevelOffset(mip); }

void Texture4P::ReadPixels(int x, int y, RawTexture_PixelValue* pixels, int mip, int n) {
  const std::uint8_t* level = mTextureData + LevelOffset(mip);
  const int w = LevelWidth(mip);
  for (int k = 0; k < n; ++k) {
    // Pixels are counted through the whole level, so with an odd width a row can start in
    // mid-byte: at width 3, (0, 1) is pixel 3, the high half of byte 1. Even pixels use the low
    // half.
    const int i = x + k + y * w;
    const std::uint8_t byte = level[i / 2];
    pixels[k] = GetClutValue((i & 1) == 0 ? (byte & 0x0F) : (byte >> 4));
  }
}

// ---------------------------------------------------------------- factory

RawTexture* CreateRawTextureFromDesc(const char* name, const TextureDesc& d, KZ::Allocator::IAllocator* allocator) {
  if (allocator == nullptr || d.mWidth == 0 || d.mHeight == 0 || d.mWidth > 0x8000 || d.mHeight > 0x8000)
    return nullptr;
  // The one flag means pixel order for 32-bit textures and palette order for P8 and P4; the DXT
  // classes are not given it.
  const bool swizzled = (d.mFlags & kTextureDescSwizzled) != 0;
  switch (d.mFormat) {
    case FORMAT_A8R8G8B8:
      return AllocateObject<Texture32b>(allocator, name, d.mWidth, d.mHeight, d.mNumMips, d.pTextureData, swizzled,
                                        allocator);
    case FORMAT_P8:
      return AllocateObject<Texture8P>(allocator, name, d.mWidth, d.mHeight, d.mNumMips, d.pTextureData, d.pClutData,
                                       swizzled, allocator);
    case FORMAT_P4:
      return AllocateObject<Texture4P>(allocator, name, d.mWidth, d.mHeight, d.mNumMips, d.pTextureData, d.pClutData,
                                       swizzled, allocator);
    case FORMAT_DXT1:
    case FORMAT_DXT2:
    case FORMAT_DXT3:
    case FORMAT_DXT4:
    case FORMAT_DXT5:
      // The subtraction relies on TextureDXTnType listing DXT1 to DXT5 in the same order as
      // Format.
      return AllocateObject<TextureDXTn>(allocator, name, d.mWidth, d.mHeight, d.mNumMips, d.pTextureData,
                                         static_cast<TextureDXTnType>(d.mFormat - FORMAT_DXT1), allocator);
    case FORMAT_DXT1I4:
      return AllocateObject<TextureDXT1I4>(allocator, name, d.mWidth, d.mHeight, d.mNumMips, d.pTextureData,
                                           d.pClutData, allocator);
    default:
      return nullptr;
  }
}

void DestroyRawTexture(RawTexture* texture, KZ::Allocator::IAllocator* allocator) {
  if (texture == nullptr) return;
  texture->~RawTexture();
  allocator->Free(texture, 0);
}

// ---------------------------------------------------------------- Convert, TintTexture

bool Convert(const TextureDesc& source, TextureDesc& destination, std::uint32_t flags,
             KZ::Allocator::IAllocator* allocator) {
  // For P8 and P4 the caller supplies both the index and the palette buffer. For DXT1 and DXT3 a
  // newly allocated buffer replaces destination.pTextureData and is the caller's to free through
  // the same allocator.
  if (source.mFormat != FORMAT_A8R8G8B8 || allocator == nullptr) return false;
  if (destination.mFormat != FORMAT_P8 && destination.mFormat != FORMAT_P4 && destination.mFormat != FORMAT_DXT1 &&
      destination.mFormat != FORMAT_DXT3)
    return false;
  Texture32b src("NoName", source.mWidth, source.mHeight, source.mNumMips, source.pTextureData,
                 (source.mFlags & kTextureDescSwizzled) != 0, allocator);
  switch (destination.mFormat) {
    case FORMAT_P8: {
      if (destination.pTextureData == nullptr || destination.pClutData == nullptr) return false;
      Texture8P dst("NoName", destination.mWidth, destination.mHeight, destination.mNumMips,
                    destination.pTextureData, destination.pClutData, false, allocator);
      // Bit 0x4 is looked at only for P8, and when it is set bit 0x1 is ignored. The palette is
      // written in plain order, since dst is built with swizzledClut false.
      if ((flags & 0x4) != 0) return ClutGenFuPlus(allocator).GenerateClut(&src, &dst);
      return ClutGenOpaqFuPlus(allocator).GenerateClut(&src, &dst, (flags & 0x1) == 0);
    }
    case FORMAT_P4: {
      if (destination.pTextureData == nullptr || destination.pClutData == nullptr) return false;
      Texture4P dst("NoName", destination.mWidth, destination.mHeight, destination.mNumMips,
                    destination.pTextureData, destination.pClutData, false, allocator);
      return ClutGenOpaqFuPlus(allocator).GenerateClut(&src, &dst, (flags & 0x1) == 0);
    }
    default: {
      // Whole tiles (DXT1) or blocks (DXT3) per level.
      const std::size_t bytes =
          TextureBytes(destination.mFormat, destination.mWidth, destination.mHeight, destination.mNumMips);
      auto* data = static_cast<std::uint8_t*>(allocator->Alloc(bytes == 0 ? 1 : bytes, kAlign16));
      if (data == nullptr) return false;
      // Compress encodes only the levels both textures have, so clearing keeps leftover heap
      // contents out of the others. An 8 x 8 DXT1 destination with two levels takes 64 bytes; from
      // a one-level source, the last 32 stay zero.
      std::memset(data, 0, bytes);
      destination.pTextureData = data;
      TextureDXTn dst("NoName", destination.mWidth, destination.mHeight, destination.mNumMips, data,
                      destination.mFormat == FORMAT_DXT1 ? DXT1 : DXT3, allocator);
      DXTnGen::Compress(&src, &dst, (flags & 0x1) == 0, 50, allocator);
      return true;
    }
  }
}

bool TintTexture(const TextureDesc& description, TintType type, const float params[9],
                 KZ::Allocator::IAllocator* allocator, const TextureDesc* maskDescription) {
  // The mode is settled before anything is allocated, so an unknown type can return with nothing
  // to release.
  TXRTintRule_Mode mode;
  switch (type) {
    case TINT_ADD:
      mode = TXRTINTRULE_MODE_ADD;
      break;
    case TINT_SCREEN:
      mode = TXRTINTRULE_MODE_SCREEN;
      break;
    case TINT_MULTIPLY:
      mode = TXRTINTRULE_MODE_MULTIPLY;
      break;
    default:
      return false;
  }
  RawTexture* texture = CreateRawTextureFromDesc("NoName", description, allocator);
  RawTexture* mask = maskDescription != nullptr ? CreateRawTextureFromDesc("NoName", *maskDescription, allocator)
                                                : nullptr;
  Tinter* tinter = CreateTinter(mode, allocator);
  // The texture object only points at the described memory, so the tinted pixels, or the tinted
  // palette for P8 and P4, remain there after the object is destroyed.
  if (texture != nullptr && tinter != nullptr) texture->TintTexture(tinter, params, mask);
  DestroyTinter(tinter, allocator);
  DestroyRawTexture(mask, allocator);
  DestroyRawTexture(texture, allocator);
  return true;
}

}  // namespace KZ::TextureFX
