/*
 * Reads, tints and encodes textures stored as compressed 4x4 blocks. A pixel read asks the cache
 * for its block and, on a miss, decodes the block and stores it. Tinting rewrites the two
 * end-point colours of each block in place and then empties the cache. Another texture kind pairs
 * such a colour image with a separate 4-bit alpha plane. The encoder collects the distinct colours
 * of a block, tries pairs of them as end points and keeps the pair with the least error. In DXT1
 * the order of the end points selects the block's mode, so tinting and encoding must control that
 * order.
 */
#include "facegen/texturefx/dxt.h"

#include <climits>
#include <cstring>

#include "facegen/texturefx/tinter.h"

namespace KZ::TextureFX {

namespace {

const KZ::TagValuePair kAlign16(KZ::kTagAlignment, 16);

// End points are stored high byte first, whatever the byte order of the machine.
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
std::uint32_t Get32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The top bits are repeated in the low bits so that the full range is reached: a 5-bit 31 becomes
// 255 rather than 248, and 16 becomes 132.
RawTexture_PixelValue Expand565(std::uint16_t c) {
  const int r = (c >> 11) & 31;
  const int g = (c >> 5) & 63;
  const int b = c & 31;
  return RawTexture_PixelValue{static_cast<std::uint8_t>(r << 3 | r >> 2), static_cast<std::uint8_t>(g << 2 | g >> 4),
                               static_cast<std::uint8_t>(b << 3 | b >> 2), 255};
}

// Byte offset of the block holding block coordinates (bx, by) in a level.
std::size_t BlockOffset(TextureDXTnType type, int bx, int by, int width) {
  // DXT1 blocks are grouped in 8x8-pixel tiles of four, ordered left to right and then down.
  // Partial tiles occupy full space, hence the rounding up. For width 16, block (3, 2) lies in
  // tile 3 as its second block, at 3 * 32 + 8 = 104.
  if (type == DXT1) {
    const int tilesPerRow = (width + 7) / 8;
    return (static_cast<std::size_t>(by / 2) * tilesPerRow + static_cast<std::size_t>(bx / 2)) * 32 +
           static_cast<std::size_t>((by & 1) * 2 + (bx & 1)) * 8;
  }
  // The other types store 16-byte blocks in plain row order.
  const int blocksPerRow = (width + 3) / 4;
  return (static_cast<std::size_t>(by) * blocksPerRow + static_cast<std::size_t>(bx)) * 16;
}

void DecodeAlpha(TextureDXTnType type, const std::uint8_t* a, RawTexture_PixelValue out[16]) {
  // Explicit alpha has four bits per pixel, the even pixel in the low half. Multiplying by 0x11
  // spreads 0 to 15 evenly over 0 to 255.
  if (type == DXT2 || type == DXT3) {
    for (int i = 0; i < 16; ++i) {
      const std::uint8_t byte = a[i / 2];
      const int nibble = (i & 1) == 0 ? (byte & 0x0F) : (byte >> 4);
      out[i].a = static_cast<std::uint8_t>(nibble * 0x11);
    }
    return;
  }
  const int a0 = a[0];
  const int a1 = a[1];
  int values[8] = {a0, a1, 0, 0, 0, 0, 0, 0};
  // The order of the two alphas selects the table. With a1 >= a0 there are four blends plus fixed
  // 0 and 255; otherwise all six remaining values are blends. For a0 = 200 and a1 = 100 the first
  // blend is (1200 + 100 + 3) / 7 = 186.
  if (a1 >= a0) {
    values[2] = (4 * a0 + a1 + 2) / 5;
    values[3] = (3 * a0 + 2 * a1 + 2) / 5;
    values[4] = (2 * a0 + 3 * a1 + 2) / 5;
    values[5] = (a0 + 4 * a1 + 2) / 5;
    values[6] = 0;
    values[7] = 255;
  } else {
    for (int k = 0; k < 6; ++k) values[2 + k] = ((6 - k) * a0 + (1 + k) * a1 + 3) / 7;
  }
  // Two big-endian words from bytes 2 and 5, eight 3-bit codes each from the
  // lowest bits up.
  const std::uint32_t words[2] = {Get32(a + 2), Get32(a + 5) };
  for (int i = 0; i < 16; ++i) {
    const int code = static_cast<int>((words[i / 8] >> (3 * (i % 8))) & 7);
    out[i].a = static_cast<std::uint8_t>(values[code]);
  }
}

}  // namespace

// Low bits are cut off, not rounded, so different 8-bit colours can pack to the same value.
std::uint16_t PackRGB565(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

void DecodeColourBlock(const std::uint8_t* block, RawTexture_PixelValue out[16], bool threeColourAllowed) {
  const std::uint16_t c0 = Get16(block);
  const std::uint16_t c1 = Get16(block + 2);
  RawTexture_PixelValue colours[4];
  colours[0] = Expand565(c0);
  colours[1] = Expand565(c1);
  const RawTexture_PixelValue& a = colours[0];
  const RawTexture_PixelValue& b = colours[1];
  // A first end point greater than the second means four opaque colours. Types with separate alpha
  // pass false for threeColourAllowed and get this mode in either order. The blends weigh 5/8 and
  // 3/8: reds of 255 and 0 give 159 and 95.
  if (c1 < c0 || !threeColourAllowed) {
    colours[2] = RawTexture_PixelValue{static_cast<std::uint8_t>((5 * a.r + 3 * b.r) >> 3),
                                       static_cast<std::uint8_t>((5 * a.g + 3 * b.g) >> 3),
                                       static_cast<std::uint8_t>((5 * a.b + 3 * b.b) >> 3), 255};
    colours[3] = RawTexture_PixelValue{static_cast<std::uint8_t>((3 * a.r + 5 * b.r) >> 3),
                                       static_cast<std::uint8_t>((3 * a.g + 5 * b.g) >> 3),
                                       static_cast<std::uint8_t>((3 * a.b + 5 * b.b) >> 3), 255};
  } else {
    colours[2] = RawTexture_PixelValue{static_cast<std::uint8_t>((a.r + b.r) >> 1),
                                       static_cast<std::uint8_t>((a.g + b.g) >> 1),
                                       static_cast<std::uint8_t>((a.b + b.b) >> 1), 255};
    // Index 3 is the transparent pixel of the three-colour mode; it is the one colour here with
    // alpha 0.
    colours[3] = RawTexture_PixelValue{0, 0, 0, 0};
  }
  for (int row = 0; row < 4; ++row) {
    // One byte per row, with the leftmost pixel in the top two bits.
    const std::uint8_t bits = block[4 + row];
    for (int col = 0; col < 4; ++col) out[row * 4 + col] = colours[(bits >> (6 - 2 * col)) & 3];
  }
}

// ---------------------------------------------------------------- pixel cache

DXTnPixelCache::DXTnPixelCache(int height, int width, KZ::Allocator::IAllocator* allocator)
    : mNumEntries(width / 4 > 0 ? width / 4 : 1),
      mTextureHeight(height),
      mTextureWidth(width),
      mEntries(nullptr),
      mpAllocator(allocator) {
  // There is one entry per block across the full-size width, so a row-by-row read can find the
  // blocks of the row above still stored. If the allocation fails the entry count becomes 0, and
  // lookups and additions then do nothing.
  void* p = mpAllocator->Alloc(sizeof(DXTnPixelCacheEntry) * static_cast<std::size_t>(mNumEntries), kAlign16);
  if (p == nullptr) {
    mNumEntries = 0;
    return;
  }
  mEntries = static_cast<DXTnPixelCacheEntry*>(p);
  for (int i = 0; i < mNumEntries; ++i) new (&mEntries[i]) DXTnPixelCacheEntry();
}

DXTnPixelCache::~DXTnPixelCache() {
  // The size is computed from mNumEntries again, so the count must not change once the entries
  // exist.
  if (mEntries != nullptr) mpAllocator->Free(mEntries, sizeof(DXTnPixelCacheEntry) * static_cast<std::size_t>(mNumEntries));
}

void DXTnPixelCache::ResetCache() {
  // A block number of -1 marks the entry as empty.
  for (int i = 0; i < mNumEntries; ++i) mEntries[i].blockNum = -1;
}

const DXTnPixelCacheEntry* DXTnPixelCache::Lookup(int x, int y, int mip) const {
  if (mNumEntries == 0 || x < 0 || y < 0) return nullptr;
  const int number = BlockNum(x, y, mip);
  // Each block has one possible slot, and blocks whose numbers differ by a multiple of mNumEntries
  // share it. Both number and level must match before the entry counts as a hit. The returned
  // pointer refers to the slot itself, so a later AddPixelBlock can change what it shows.
  const DXTnPixelCacheEntry& e = mEntries[number % mNumEntries];
  return (e.blockNum == number && e.mipmap == mip) ? &e : nullptr;
}

bool DXTnPixelCache::GetPixelValue(int x, int y, int mip, RawTexture_PixelValue* pixel) const {
  const DXTnPixelCacheEntry* e = Lookup(x, y, mip);
  if (e == nullptr) return false;
  *pixel = e->pixels[(y % 4) * 4 + (x % 4)];
  return true;
}

// Copies the whole block row from its left edge regardless of x % 4, so x must be a multiple of 4
// for the pixels to line up; ReadPixels checks this.
bool DXTnPixelCache::GetPixelRow(int x, int y, int mip, RawTexture_PixelValue* pixels) const {
  const DXTnPixelCacheEntry* e = Lookup(x, y, mip);
  if (e == nullptr) return false;
  std::memcpy(pixels, &e->pixels[(y % 4) * 4], sizeof(RawTexture_PixelValue) * 4);
  return true;
}

// Overwrites whatever block held the slot. pixels must hold all 16 pixels of the block, not just
// the one at x and y.
void DXTnPixelCache::AddPixelBlock(int x, int y, int mip, const RawTexture_PixelValue* pixels) {
  if (mNumEntries == 0 || x < 0 || y < 0) return;
  const int number = BlockNum(x, y, mip);
  DXTnPixelCacheEntry& e = mEntries[number % mNumEntries];
  e.blockNum = number;
  e.mipmap = mip;
  std::memcpy(e.pixels, pixels, sizeof e.pixels);
}

// ---------------------------------------------------------------- TextureDXTn

TextureDXTn::TextureDXTn(const char* name, std::uint32_t width, std::uint32_t height, std::uint32_t mips, void* data,
                         TextureDXTnType type, KZ::Allocator::IAllocator* allocator)
    : RawTexture(name, width, height, mips, data, static_cast<Format>(static_cast<std::uint32_t>(FORMAT_DXT1) + static_cast<std::uint32_t>(type)), allocator),
      mType(type),
      mPixelCache(AllocateObject<DXTnPixelCache>(allocator, static_cast<int>(height), static_cast<int>(width),
                                                 allocator)),
      mHasAlpha(false) {
  // DXT1 has no alpha bytes to scan; its transparency comes from the colour block.
  if (type == DXT1 || mTextureData == nullptr) return;
  // Alpha is decoded only when some block carries any.
  const std::size_t bytes = TextureBytes(meFormat, width, height, static_cast<std::uint32_t>(mNumMipmaps));
  for (std::size_t off = 0; off + 16 <= bytes && !mHasAlpha; off += 16) {
    const std::uint8_t* a = mTextureData + off;
    if (type == DXT2 || type == DXT3) {
      for (int i = 0; i < 8; ++i)
        if (a[i] != 0xFF) mHasAlpha = true;
    } else if (a[0] != 0xFF || a[1] != 0xFF) {
      // For the interpolated types only the two end points are tested, not the codes. While
      // mHasAlpha stays false, pixels keep the 255 that the colour decoder gives them.
      mHasAlpha = true;
    }
  }
}

TextureDXTn::~TextureDXTn() {
  if (mPixelCache != nullptr) {
    // The memory comes from the allocator, so the destructor is run by hand before the memory is
    // given back.
    mPixelCache->~DXTnPixelCache();
    mpAllocator->Free(mPixelCache, sizeof(DXTnPixelCache));
  }
}

std::size_t TextureDXTn::LevelOffset(int mip) const { return RawTexture::LevelOffset(mip); }

const std::uint8_t* TextureDXTn::BlockAt(int x, int y, int mip) const {
  if (mTextureData == nullptr || mip < 0 || mip >= mNumMipmaps) return nullptr;
  const int w = LevelWidth(mip);
  const int h = LevelHeight(mip);
  // Coordinates outside the level give null, which DecodeBlock turns into 16 zero pixels.
  if (x < 0 || y < 0 || x >= w || y >= h) return nullptr;
  return mTextureData + LevelOffset(mip) + BlockOffset(mType, x / 4, y / 4, w);
}

void TextureDXTn::DecodeBlock(int x, int y, int mip, RawTexture_PixelValue out[16]) const {
  const std::uint8_t* block = BlockAt(x, y, mip);
  if (block == nullptr) {
    std::memset(out, 0, sizeof(RawTexture_PixelValue) * 16);
    return;
  }
  if (mType == DXT1) {
    DecodeColourBlock(block, out, true);
    return;
  }
  // The alpha half comes first, so the colours start at byte 8. Alpha must be decoded second,
  // because the colour decoder writes whole pixels and would overwrite it.
  DecodeColourBlock(block + 8, out, false);
  if (mHasAlpha) DecodeAlpha(mType, block, out);
}

// Takes four pixels at once when they start on a block edge and the block is cached; otherwise it
// goes pixel by pixel. A miss stores the decoded block, so the following pixels of that block are
// normally served from the cache. Without a cache each pixel decodes its block again. x and y must
// not be negative, since the remainders index into the block.
void TextureDXTn::ReadPixels(int x, int y, RawTexture_PixelValue* pixels, int mip, int n) {
  RawTexture_PixelValue block[16];
  int k = 0;
  while (k < n) {
    const int px = x + k;
    if ((px % 4) == 0 && n - k >= 4 && mPixelCache != nullptr && mPixelCache->GetPixelRow(px, y, mip, pixels + k)) {
      k += 4;
      continue;
    }
    if (mPixelCache == nullptr || !mPixelCache->GetPixelValue(px, y, mip, &pixels[k])) {
      DecodeBlock(px, y, mip, block);
      if (mPixelCache != nullptr) mPixelCache->AddPixelBlock(px, y, mip, block);
      pixels[k] = block[(y % 4) * 4 + (px % 4)];
    }
    ++k;
  }
}

void TextureDXTn::ReadLinear(int, RawTexture_PixelValue*, int) {
  // The linear read of a compressed texture decodes nothing: the caller's
  // pixels only receive the tint.
}

void TextureDXTn::TintTexture(Tinter* tinter, const float* params, RawTexture*) {
  if (tinter == nullptr || mTextureData == nullptr) return;
  for (int mip = 0; mip < mNumMipmaps; ++mip) {
    const int w = LevelWidth(mip);
    const int h = LevelHeight(mip);
    // Rounding up includes blocks that only partly lie inside the level.
    for (int by = 0; by < (h + 3) / 4; ++by) {
      for (int bx = 0; bx < (w + 3) / 4; ++bx) {
        std::uint8_t* block = mTextureData + LevelOffset(mip) + BlockOffset(mType, bx, by, w);
        std::uint8_t* colour = mType == DXT1 ? block : block + 8;
        const std::uint16_t old0 = Get16(colour);
        const std::uint16_t old1 = Get16(colour + 2);
        std::uint16_t tinted[2];
        for (int e = 0; e < 2; ++e) {
          const std::uint16_t c = e == 0 ? old0 : old1;
          // The channels are shifted without repeating their top bits, so a full 5-bit channel
          // reaches the tinter as 248, not 255.
          const RawTexture_PixelValue shifted{static_cast<std::uint8_t>(((c >> 11) & 31) << 3),
                                              static_cast<std::uint8_t>(((c >> 5) & 63) << 2),
                                              static_cast<std::uint8_t>((c & 31) << 3), 255};
          const RawTexture_PixelValue t = TintColourRounded(*tinter, shifted, params);
          tinted[e] = PackRGB565(t.r, t.g, t.b);
        }
        Put16(colour, tinted[0]);
        Put16(colour + 2, tinted[1]);
        // The other types decode with four colours in either order, so their end points need no
        // swap.
        if (mType != DXT1) continue;
        // A DXT1 block keeps its mode and every pixel its colour: when the
        // tint changes the order of the end points they are swapped and the
        // indices remapped.
        const bool fourColour = old0 > old1;
        if (fourColour && tinted[0] <= tinted[1]) {
          // Equal end points would decode in three-colour mode, where index 3 is transparent.
          // Setting all indices to 0 keeps the block opaque.
          if (tinted[0] == tinted[1]) {
            // One colour left: every pixel takes end point 0.
            for (int row = 0; row < 4; ++row) colour[4 + row] = 0;
          } else {
            Put16(colour, tinted[1]);
            Put16(colour + 2, tinted[0]);
            // Flipping the low bit of each index exchanges 0 with 1 and 2 with 3, since both the
            // end points and the blends trade places. Indices 0, 1, 2, 3 change from 0x1B to 0x4E.
            for (int row = 0; row < 4; ++row) colour[4 + row] = static_cast<std::uint8_t>(colour[4 + row] ^ 0x55);
          }
        } else if (!fourColour && tinted[0] > tinted[1]) {
          Put16(colour, tinted[1]);
          Put16(colour + 2, tinted[0]);
          for (int row = 0; row < 4; ++row) {
            std::uint8_t bits = colour[4 + row];
            std::uint8_t out = 0;
            for (int col = 0; col < 4; ++col) {
              int idx = (bits >> (6 - 2 * col)) & 3;
              // Here only 0 and 1 trade places: 2 is the midpoint, the same in either order, and 3
              // must stay transparent. Indices 0, 1, 2, 3 change from 0x1B to 0x4B.
              if (idx < 2) idx ^= 1;
              out = static_cast<std::uint8_t>(out | (idx << (6 - 2 * col)));
            }
            colour[4 + row] = out;
          }
        }
      }
    }
  }
  // Cached blocks still hold the colours from before the tint.
  if (mPixelCache != nullptr) mPixelCache->ResetCache();
}

// ---------------------------------------------------------------- TextureDXT1I4

TextureDXT1I4::TextureDXT1I4(const char* name, std::uint32_t width, std::uint32_t height, std::uint32_t mips,
                             void* colour, void* alpha, KZ::Allocator::IAllocator* allocator)
    : RawTexture(name, width, height, mips, alpha, FORMAT_DXT1I4, allocator),
      mDXT1Data(AllocateObject<TextureDXTn>(allocator, name, width, height, mips, colour, DXT1, allocator)) {}

// The inner texture is created by the constructor and belongs to this object.
TextureDXT1I4::~TextureDXT1I4() { DestroyRawTexture(mDXT1Data, mpAllocator); }

std::size_t TextureDXT1I4::LevelOffset(int mip) const {
  std::size_t offset = 0;
  for (int n = 0; n < mip; ++n)
    offset += AlphaPlaneLevelBytes(static_cast<std::uint32_t>(LevelWidth(n)), static_cast<std::uint32_t>(LevelHeight(n)));
  return offset;
}

// Colour is read first because that read also sets alpha, which the plane then replaces. The plane
// is indexed as one run of pixels, and here the even pixel is in the high half, unlike
// DecodeAlpha. A value of 8 becomes 128 and 14 becomes 224, while 15 is raised to 255 to be fully
// opaque.
void TextureDXT1I4::ReadPixels(int x, int y, RawTexture_PixelValue* pixels, int mip, int n) {
  if (mDXT1Data != nullptr) mDXT1Data->GetNPixels(x, y, pixels, mip, n);
  const std::uint8_t* plane = mTextureData + LevelOffset(mip);
  const int w = LevelWidth(mip);
  for (int k = 0; k < n; ++k) {
    const int i = x + k + y * w;
    const std::uint8_t byte = plane[i / 2];
    const int nibble = (i & 1) == 0 ? (byte >> 4) : (byte & 0x0F);
    pixels[k].a = static_cast<std::uint8_t>(nibble == 0xF ? 255 : nibble * 16);
  }
}

void TextureDXT1I4::ReadLinear(int, RawTexture_PixelValue*, int) {}

void TextureDXT1I4::TintTexture(Tinter* tinter, const float* params, RawTexture* mask) {
  // Only the colours are tinted; the alpha plane keeps its values.
  if (mDXT1Data != nullptr) mDXT1Data->TintTexture(tinter, params, mask);
}

// ---------------------------------------------------------------- encoder

namespace {

struct Colour25 {
  std::uint8_t r, g, b;
  bool transparent;
};

struct PaletteEntry {
  Colour25 colour;
  std::uint8_t refCount;
};

// The cheap distance used to choose an index for each colour; Sq then measures the error of that
// choice when pairs are compared.
int Sad(const Colour25& a, const Colour25& b) {
  auto d = [](int x, int y) { return x > y ? x - y : y - x; };
  return d(a.r, b.r) + d(a.g, b.g) + d(a.b, b.b);
}
std::uint32_t Sq(const Colour25& a, const Colour25& b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
}
std::uint16_t To565(const Colour25& c) { return PackRGB565(c.r, c.g, c.b); }
// Green is compared in 5 bits although To565 keeps 6, so colours that differ only in the sixth
// green bit merge, and the first one seen represents them.
bool Same5(const Colour25& a, const Colour25& b) {
  return (a.r >> 3) == (b.r >> 3) && (a.g >> 3) == (b.g >> 3) && (a.b >> 3) == (b.b >> 3);
}

}  // namespace

DxtBlock DxtEncodeBlock(const RawTexture_PixelValue* pixels, int columns, int rows, bool alpha, int quality) {
  // Limits for ending the search early. Higher quality makes all three harder to meet: at 0 the
  // entry limit is 8 and the error limit 20000, at 100 they are 16 and 0, so the search runs in
  // full. quality must not exceed 100, or t3 would wrap to a huge value.
  const std::uint32_t t1 = static_cast<std::uint32_t>(quality) * 104857u;
  const int t2 = static_cast<int>(0.08 * quality) + 8;
  const std::uint32_t t3 = static_cast<std::uint32_t>(20000 - 200 * quality);

  PaletteEntry palette[16];
  int entries = 0;
  int pixelEntry[16];
  int transparentEntry = -1;
  for (int i = 0; i < 16; ++i) pixelEntry[i] = -1;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      const RawTexture_PixelValue& p = pixels[y * 4 + x];
      Colour25 c{static_cast<std::uint8_t>(p.r | p.r >> 5), static_cast<std::uint8_t>(p.g | p.g >> 6),
                 static_cast<std::uint8_t>(p.b | p.b >> 5), alpha && p.a < 96};
      int e = -1;
      // All transparent pixels share one entry whatever their colour, since index 3 stores none.
      // This happens only when alpha is set and the pixel's alpha is below 96.
      if (c.transparent) {
        if (transparentEntry < 0) {
          transparentEntry = entries;
          palette[entries++] = PaletteEntry{c, 0};
        }
        e = transparentEntry;
      } else {
        for (int k = 0; k < entries; ++k)
          if (!palette[k].colour.transparent && Same5(palette[k].colour, c)) {
            e = k;
            break;
          }
        if (e < 0) {
          e = entries;
          palette[entries++] = PaletteEntry{c, 0};
        }
      }
      // Counts the pixels behind each entry, which later weigh its error.
      ++palette[e].refCount;
      pixelEntry[y * 4 + x] = e;
    }
  }

  Colour25 c0{0, 0, 0, false};
  Colour25 c1{0, 0, 0, false};
  int entryIndex[16] = {};
  const int opaque = entries - (transparentEntry >= 0 ? 1 : 0);
  if (entries == 0 || (entries == 1 && transparentEntry >= 0)) {
    // A colour of 1, 1, 1 packs to 0 just like c0, so the end points are equal and the block
    // decodes in three-colour mode, where index 3 is transparent.
    c1 = Colour25{1, 1, 1, false};
    for (int k = 0; k < entries; ++k) entryIndex[k] = 3;
  } else if (entries == 1) {
    c0 = palette[0].colour;
    entryIndex[0] = 0;
  } else if (entries == 2 && transparentEntry >= 0) {
    // c0 stays black, so it cannot exceed c1 and the block is in three-colour mode, as the
    // transparent entry requires.
    const int o = transparentEntry == 0 ? 1 : 0;
    c1 = palette[o].colour;
    entryIndex[o] = 1;
    entryIndex[transparentEntry] = 3;
  } else if (entries == 2) {
    c0 = palette[0].colour;
    c1 = palette[1].colour;
    // Puts the larger packed value first to select four-colour mode. The two entries differ in
    // their top five bits, so the packed values cannot be equal.
    if (To565(c1) >= To565(c0)) std::swap(c0, c1);
    entryIndex[0] = Same5(palette[0].colour, c0) ? 0 : 1;
    entryIndex[1] = Same5(palette[1].colour, c0) ? 0 : 1;
  } else {
    (void)opaque;
    std::uint32_t variation = 0;
    for (int k = 0; k < entries; ++k) {
      const Colour25& c = palette[k].colour;
      const std::uint32_t r = c.r;
      variation = variation + (r > variation ? r - variation : variation - r) + c.g + c.b;
    }
    std::uint32_t best = UINT_MAX;
    int indices[16];
    for (int k = 0; k < entries; ++k) {
      if (palette[k].colour.transparent) continue;
      for (int l = k + 1; l < entries; ++l) {
        if (palette[l].colour.transparent) continue;
        Colour25 a = palette[k].colour;
        Colour25 b = palette[l].colour;
        // Orders the pair for four-colour mode; with a transparent entry present the pair is
        // swapped again below.
        if (To565(a) <= To565(b)) std::swap(a, b);
        std::uint32_t noise = 0;
        if (transparentEntry >= 0) {
          const Colour25 mid{static_cast<std::uint8_t>((a.r + b.r) >> 1), static_cast<std::uint8_t>((a.g + b.g) >> 1),
                             static_cast<std::uint8_t>((a.b + b.b) >> 1), false};
          std::swap(a, b);  // three-colour mode: colour0 <= colour1
          for (int e = 0; e < entries; ++e) {
            if (e == transparentEntry) {
              indices[e] = 3;
              continue;
            }
            const Colour25& c = palette[e].colour;
            const int da = Sad(c, a), db = Sad(c, b), dm = Sad(c, mid);
            int idx = 0;
            const Colour25* chosen = &a;
            // Strict comparisons let the first end point win ties.
            if (dm < da && dm < db) {
              idx = 2;
              chosen = &mid;
            } else if (db < da) {
              idx = 1;
              chosen = &b;
            }
            indices[e] = idx;
            noise += palette[e].refCount * Sq(c, *chosen);
          }
        } else {
          // Fixed-point (2x + y) / 3 with rounding: 255 and 0 give 170. The error is therefore
          // measured at thirds, not at the 5/8 and 3/8 weights of DecodeColourBlock.
          auto third = [](int x, int y) { return static_cast<std::uint8_t>((87380 * x + 43690 * y + 21845) >> 17); };
          const Colour25 p{third(a.r, b.r), third(a.g, b.g), third(a.b, b.b), false};
          const Colour25 q{third(b.r, a.r), third(b.g, a.g), third(b.b, a.b), false};
          for (int e = 0; e < entries; ++e) {
            const Colour25& c = palette[e].colour;
            const int da = Sad(c, a), dp = Sad(c, p), dq = Sad(c, q), db = Sad(c, b);
            int idx;
            const Colour25* chosen;
            // The candidates lie in the order a, p, q, b, and the test moves on only while the
            // next one is closer. The index numbers follow the block format, where 2 is the blend
            // nearer to a and 3 the one nearer to b.
            if (da <= dp) {
              idx = 0;
              chosen = &a;
            } else if (dp < dq) {
              idx = 2;
              chosen = &p;
            } else if (dq < db) {
              idx = 3;
              chosen = &q;
            } else {
              idx = 1;
              chosen = &b;
            }
            indices[e] = idx;
            noise += palette[e].refCount * Sq(c, *chosen);
          }
        }
        if (noise < best) {
          best = noise;
          // a and b are already in the order the mode needs, so end points and indices must be
          // saved together.
          c0 = a;
          c1 = b;
          for (int e = 0; e < entries; ++e) entryIndex[e] = indices[e];
        }
        // Leaves only the inner loop. best never rises, so once the test holds, each later k tries
        // a single partner before stopping again.
        if (variation > t1 && entries > t2 && best < t3) break;
      }
    }
  }

  DxtBlock out{};
  Put16(out.bytes, To565(c0));
  Put16(out.bytes + 2, To565(c1));
  for (int y = 0; y < rows; ++y) {
    std::uint8_t bits = 0;
    for (int x = 0; x < 4; ++x) {
      // Columns outside the image take index 0, and rows outside it keep the zero bytes of out.
      const int e = x < columns ? pixelEntry[y * 4 + x] : -1;
      const int idx = e >= 0 ? entryIndex[e] : 0;
      bits = static_cast<std::uint8_t>(bits | (idx << (6 - 2 * x)));
    }
    out.bytes[4 + y] = bits;
  }
  return out;
}

// Splits the image into 8x8 tiles and encodes their four blocks in turn. source is tightly packed
// with width pixels per row. destination must have room for whole tiles, since BlockOffset rounds
// up: a 12x8 image needs two tiles, or 64 bytes. Blocks entirely outside the image are skipped and
// their bytes left unwritten.
bool DxtEncodeData(std::uint8_t* destination, const RawTexture_PixelValue* source, int width, int height,
                   TextureDXTnType type, bool alpha, int quality) {
  if (type != DXT1) return false;
  RawTexture_PixelValue block[16];
  for (int ty = 0; ty < height; ty += 8) {
    for (int tx = 0; tx < width; tx += 8) {
      for (int b = 0; b < 4; ++b) {
        const int bx = tx + (b & 1) * 4;
        const int by = ty + (b >> 1) * 4;
        if (bx >= width || by >= height) continue;
        // Edge blocks pass their real size, so the zero padding does not enter the encoder's
        // palette.
        const int columns = width - bx < 4 ? width - bx : 4;
        const int rows = height - by < 4 ? height - by : 4;
        std::memset(block, 0, sizeof block);
        for (int y = 0; y < rows; ++y)
          for (int x = 0; x < columns; ++x) block[y * 4 + x] = source[(by + y) * width + bx + x];
        const DxtBlock encoded = DxtEncodeBlock(block, columns, rows, alpha, quality);
        std::memcpy(destination + BlockOffset(DXT1, bx / 4, by / 4, width), encoded.bytes, 8);
      }
    }
  }
  return true;
}

// Copies each level into a packed buffer of the destination's size and encodes it from there. Only
// levels present in both textures are handled. If a buffer cannot be allocated the result is
// false, but levels done before that stay written.
bool DXTnGen::Compress(Texture32b* source, TextureDXTn* destination, bool alpha, int quality,
                       KZ::Allocator::IAllocator* allocator) {
  if (source == nullptr || destination == nullptr) return false;
  const int levels = source->NumMipmaps() < destination->NumMipmaps() ? source->NumMipmaps()
                                                                        : destination->NumMipmaps();
  for (int mip = 0; mip < levels; ++mip) {
    const int w = destination->LevelWidth(mip);
    const int h = destination->LevelHeight(mip);
    if (w <= 0 || h <= 0) break;
    const std::size_t bytes = sizeof(RawTexture_PixelValue) * static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    auto* rows = static_cast<RawTexture_PixelValue*>(allocator->Alloc(bytes, kAlign16));
    if (rows == nullptr) return false;
    for (int y = 0; y < h; ++y) source->GetNPixels(0, y, rows + static_cast<std::size_t>(y) * w, mip, w);
    DxtEncodeData(destination->GetRawTextureData(mip), rows, w, h, destination->Type(), alpha, quality);
    allocator->Free(rows, bytes);
  }
  return true;
}

}  // namespace KZ::TextureFX
