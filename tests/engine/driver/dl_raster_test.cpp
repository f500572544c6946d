// Rasters of the display device: formats, sizes, the tiled texel layout
// behind locks, palettes, sub-rasters and clears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver_fixture.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_convert.h"
#include "engine/driver/dl_im2d.h"
#include "engine/driver/dl_raster.h"

namespace drivertest {
namespace {

// Each test body starts with the engine opened and started, because rasters are created, locked
// and cleared through the running engine.
class RasterTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart();
  }
};

// Packs the creation flags: the type in the low bits and the pixel format byte from bit 8 up, so
// format 0x41 adds 0x4100. The shift binds tighter than the or, and callers may or further flags
// such as zwRASTERDONTALLOCATE onto the result.
std::int32_t Flags(std::int32_t type, std::int32_t format) { return type | format << 8; }

// Each row asks for an 8 x 8 raster and states what the driver must settle on. A depth of 0 leaves
// the choice to the format and type, and format 0x00 leaves it to the depth and type.
TEST_F(RasterTest, FormatIsDecidedByTypePixelFormatAndDepth) {
  struct Case {
    std::int32_t type, format, depth;
    // The outputs: depth, chip texel format, chip palette format (255 in the rows without a
    // palette), alpha, and the format byte the raster keeps. That byte can differ from the
    // request: 0x40 at depth 0 comes back as 0x41 with depth 4, the palette flag kept and the
    // default pixel format filled in.
    std::int32_t depthOut;
    std::uint32_t gx, tlut, alpha;
    std::uint8_t formatOut;
  };
  const Case cases[] = {
      {zwDlRASTERTYPETEXTURE, 0x05, 0, 32, 6, 255, 1, 0x05},   // 8888
      {zwDlRASTERTYPETEXTURE, 0x06, 0, 32, 6, 255, 0, 0x06},   // 888
      {zwDlRASTERTYPETEXTURE, 0x02, 0, 16, 4, 255, 0, 0x02},   // 565
      {zwDlRASTERTYPETEXTURE, 0x41, 0, 4, 8, 2, 1, 0x41},      // 1555, 4-bit palette
      {zwDlRASTERTYPETEXTURE, 0x22, 0, 8, 9, 1, 0, 0x22},      // 565, 8-bit palette
      {zwDlRASTERTYPETEXTURE, 0x00, 32, 32, 6, 255, 1, 0x05},  // by depth
      {zwDlRASTERTYPETEXTURE, 0x00, 8, 8, 1, 255, 0, 0x00},    // I8
      {zwDlRASTERTYPETEXTURE, 0x00, 0, 16, 5, 255, 1, 0x01},   // default: RGB5A3 without a palette
      {zwDlRASTERTYPETEXTURE, 0x40, 0, 4, 8, 2, 1, 0x41},      // default with a 4-bit palette
      {zwDlRASTERTYPETEXTURE, 0x20, 0, 8, 9, 2, 1, 0x21},      // default with an 8-bit palette
      {zwDlRASTERTYPENORMAL, 0x0E, 4, 4, 0, 255, 1, 0x0E},     // intensity with alpha
      {zwDlRASTERTYPECAMERATEXTURE, 0x00, 0, 16, 4, 255, 0, 0x02},
      {zwDlRASTERTYPECAMERA, 0x00, 0, 32, 6, 255, 0, 0x06},
      {zwDlRASTERTYPEZBUFFER, 0x00, 0, 32, 6, 255, 0, 0x06},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " format " << c.format << " depth " << c.depth);
    ZwRaster* r = ZwRasterCreate(8, 8, c.depth, Flags(c.type, c.format));
    ASSERT_NE(nullptr, r);
    const ZwDlRasterExt* ext = _zwDlRasterGetExtension(r);
    EXPECT_EQ(c.depthOut, r->depth);
    EXPECT_EQ(c.gx, ext->gxFormat);
    EXPECT_EQ(c.tlut, ext->tlutFormat);
    EXPECT_EQ(c.alpha, ext->hasAlpha);
    EXPECT_EQ(c.formatOut, r->cFormat);
    ZwRasterDestroy(r);
  }
}

// A refused creation returns null and leaves a code that tells the kinds of refusal apart: a
// combination the driver rejects, a format it does not know for that type, or a depth it does not
// know.
TEST_F(RasterTest, RefusedFormatsRecordTheirErrors) {
  struct Case {
    std::int32_t flags, depth;
    std::uint32_t code;
  };
  const Case cases[] = {
      {Flags(zwDlRASTERTYPECAMERATEXTURE, 0x41), 0, E_ZW_DL_MESSAGE},  // a camera texture with a palette
      {Flags(zwDlRASTERTYPETEXTURE, 0x45), 0, E_ZW_DL_MESSAGE},        // 8888 with a palette
      {Flags(zwDlRASTERTYPETEXTURE, 0x07), 0, E_ZW_DL_MESSAGE},
      {Flags(zwDlRASTERTYPETEXTURE, 0x0B), 0, E_ZW_DL_BADFORMAT},
      {Flags(zwDlRASTERTYPETEXTURE, 0x00), 24, E_ZW_DL_BADDEPTH},
      {Flags(3, 0x00), 0, E_ZW_DL_BADFORMAT},
      {Flags(zwDlRASTERTYPECAMERA, 0x05), 0, E_ZW_DL_BADFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags << " depth " << std::dec << c.depth);
    // Cleared for each case, so that the code checked below comes from this creation and not from
    // the one before.
    ClearError();
    EXPECT_EQ(nullptr, ZwRasterCreate(8, 8, c.depth, c.flags));
    EXPECT_EQ(c.code, CurrentError().code);
  }
}

// Only the null result is checked here, not an error code. The size rows go one texel past the
// limit of 1024; the palette rows name a depth that contradicts the palette flag, where a depth of
// 0 would have let the flag decide.
TEST_F(RasterTest, TexturesTheChipCannotHoldAreRefused) {
  struct Case {
    const char* what;
    std::int32_t width, height, depth, format;
  };
  const Case cases[] = {
      {"wider than 1024", 1025, 8, 16, 0x02},
      {"higher than 1024", 8, 1025, 32, 0x85},
      {"a 4-bit palette flag on depth 32", 8, 8, 32, 0x40},
      {"an 8-bit palette flag on depth 16", 8, 8, 16, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(nullptr, ZwRasterCreate(c.width, c.height, c.depth, Flags(zwDlRASTERTYPETEXTURE, c.format)));
  }
  // The limit itself is accepted in both directions. Without the 0x80 format bit there is one
  // level, so the size is 1024 * 1024 texels of 4 bytes, 4194304 bytes.
  ZwRaster* largest = ZwRasterCreate(1024, 1024, 32, Flags(zwDlRASTERTYPETEXTURE, 0x05));
  ASSERT_NE(nullptr, largest);
  EXPECT_EQ(1024u * 1024u * 4u, _zwDlRasterGetSize(largest));
  ZwRasterDestroy(largest);
}

TEST_F(RasterTest, SizesCoverAllLevelsInWholeTiles) {
  struct Case {
    std::int32_t width, height, depth, format;
    std::uint32_t size;
    std::int32_t levels;
  };
  // In the 16 x 16 row the levels take 512, 128 and 32 bytes, then 2 x 2 and 1 x 1 need only 8 and
  // 2 bytes but still occupy a whole 32-byte tile each, 736 in total. The 0x80 bit asks for the
  // smaller levels, which is why 0x02 has one level and 0x82 has five; a 1 x 1 raster has one
  // level even with the bit.
  const Case cases[] = {
      {1, 1, 32, 0x85, 64, 1},                       // one tile of 64 bytes
      {8, 8, 4, 0x41, 32, 1},                        // 4-bit, one tile
      {8, 8, 16, 0x02, 128, 1},                      // four 4 x 4 tiles
      {16, 16, 16, 0x82, 512 + 128 + 32 + 32 + 32, 5},  // every level rounded up to 32 bytes
      {5, 3, 8, 0x00, 32, 1},                        // one 8 x 4 tile
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth);
    ZwRaster* r = ZwRasterCreate(c.width, c.height, c.depth, Flags(zwDlRASTERTYPETEXTURE, c.format));
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(c.size, _zwDlRasterGetSize(r));
    EXPECT_EQ(c.levels, ZwRasterGetNumLevels(r));
    ZwRasterDestroy(r);
  }
}

TEST_F(RasterTest, PalettisedRasterKeepsItsPaletteAfterTheTexels) {
  ZwRaster* r = ZwRasterCreate(8, 8, 0, Flags(zwDlRASTERTYPETEXTURE, 0x41));
  ASSERT_NE(nullptr, r);
  const ZwDlRasterExt* ext = _zwDlRasterGetExtension(r);
  // The texels must start on a 32-byte boundary. The 8 x 8 four-bit level fills exactly 32 bytes,
  // which puts the palette on the next boundary.
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(ext->texels) % 32);
  EXPECT_EQ(ext->texels + 32, ext->palette);
  std::uint8_t* palette = ZwRasterLockPalette(r, zwDlLOCKWRITE);
  // The palette lock hands out the stored palette itself, not a copy, so writes through it need no
  // copying back at unlock.
  ASSERT_EQ(ext->palette, palette);
  for (int i = 0; i < 32; ++i) palette[i] = static_cast<std::uint8_t>(i);  // 16 entries of 2 bytes
  ZwRasterUnlockPalette(r);
  // Unlocking clears only the raster's public pointer; the extension keeps its own, and the last
  // byte written is found through it.
  EXPECT_EQ(nullptr, r->palette);
  EXPECT_EQ(31, ext->palette[31]);
  ZwRasterDestroy(r);
}

// A raster made without memory takes texels and a palette held in a data
// image, as the stored extension places them, after checking them against
// its own format; its destruction leaves them where they are.
TEST_F(RasterTest, StoredExtensionsGiveRastersTheirImageTexels) {
  ZwRaster* source = ZwRasterCreate(8, 8, 0, Flags(zwDlRASTERTYPETEXTURE, 0x41));
  ASSERT_NE(nullptr, source);
  const ZwDlRasterExt* from = _zwDlRasterGetExtension(source);
  ASSERT_EQ(32u, _zwDlRasterGetSize(source));  // 8 x 8 four-bit texels, one tile
  // Runs on from the 32 texel bytes into the 32 palette bytes, which follow them directly. Byte i
  // holds i + 1, so the first palette byte is 33.
  for (int i = 0; i < 64; ++i) from->texels[i] = static_cast<std::uint8_t>(i + 1);  // texels, then the palette
  ZwDlRasterExtImage stored;
  // The last two arguments are the offsets of the texels and the palette within the data image.
  // They are stored in place of pointers, as the checks on 64 and 96 show.
  _zwDlRasterExtStore(source, &stored, 64, 96);
  EXPECT_EQ(GX_TF_C4, stored.gxFormat.get());
  EXPECT_EQ(GX_TL_RGB5A3, stored.tlutFormat.get());
  EXPECT_EQ(1u, stored.hasAlpha.get());
  EXPECT_EQ(64u, stored.texels.get());
  EXPECT_EQ(96u, stored.palette.get());
  EXPECT_EQ(0, stored.mipLevelsMinusOne);
  EXPECT_EQ(255, stored.lockedLevel);
  // The alignment matters: offsets 64 and 96 are multiples of 32, so they give aligned addresses
  // only if the block itself starts on such a boundary. The texels land at bytes 64 to 95 and the
  // palette at 96 to 127.
  alignas(32) static std::uint8_t block[128];
  std::memcpy(block + 64, from->texels, 64);
  // Makes a raster of the source's format without memory and offers it the image. A null reason
  // means the texels were taken, otherwise it says why not; the caller destroys the raster in both
  // cases.
  const auto take = [&](const ZwDlRasterExtImage& ext, std::uint32_t bytes, const char** why) {
    ZwRaster* r = ZwRasterCreate(8, 8, 0, Flags(zwDlRASTERTYPETEXTURE, 0x41) | zwRASTERDONTALLOCATE);
    if (r != nullptr) *why = _zwDlRasterUseImageTexels(r, ext, block, bytes);
    return r;
  };
  // Starts non-null, so that the null expected below can only come from the call itself.
  const char* why = "not asked";
  ZwRaster* r = take(stored, sizeof block, &why);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(nullptr, why) << why;
  const ZwDlRasterExt* ext = _zwDlRasterGetExtension(r);
  EXPECT_EQ(block + 64, ext->texels);
  EXPECT_EQ(block + 96, ext->palette);
  // With no allocation recorded, the raster owns none of this memory, and destroying it leaves the
  // block alone.
  EXPECT_EQ(nullptr, ext->allocation);
  GXTlutObj expected;
  GXInitTlutObj(&expected, block + 96, GX_TL_RGB5A3, 16);
  EXPECT_EQ(0, std::memcmp(&expected, &ext->tlut, sizeof expected));
  EXPECT_EQ(1, ZwRasterDestroy(r));
  // Byte 96 is the first palette byte, copied from source byte 32, whose value was 32 + 1.
  EXPECT_EQ(33, block[96]) << "the image's texels stay";
  struct Case {
    const char* what;
    void (*damage)(ZwDlRasterExtImage&);
    std::uint32_t bytes;
  };
  // Each row breaks one rule of the stored extension and keeps the rest. The texels end at 96, so
  // a palette at 128 leaves a gap; 48 is no multiple of 32; and a palette at 96 needs 32 bytes, up
  // to 128, which a data size of 100 does not reach.
  const Case cases[] = {
      {"palette after a gap", [](ZwDlRasterExtImage& e) { e.palette = 128; }, sizeof block},
      {"texels off 32 bytes", [](ZwDlRasterExtImage& e) { e.texels = 48; }, sizeof block},
      {"palette past the data", [](ZwDlRasterExtImage&) {}, 100},
      {"another palette format", [](ZwDlRasterExtImage& e) { e.tlutFormat = GX_TL_IA8; }, sizeof block},
      {"two levels", [](ZwDlRasterExtImage& e) { e.mipLevelsMinusOne = 1; }, sizeof block},
      {"a lock buffer", [](ZwDlRasterExtImage& e) { e.lockBuffer = 64; }, sizeof block},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZwDlRasterExtImage damaged = stored;
    c.damage(damaged);
    why = nullptr;
    ZwRaster* refused = take(damaged, c.bytes, &why);
    ASSERT_NE(nullptr, refused);
    EXPECT_NE(nullptr, why);
    // A refusal must leave the raster without texels, not half set up.
    EXPECT_EQ(nullptr, _zwDlRasterGetExtension(refused)->texels);
    ZwRasterDestroy(refused);
  }
  // A raster with memory of its own takes no image texels.
  EXPECT_NE(nullptr, _zwDlRasterUseImageTexels(source, stored, block, sizeof block));
  ZwRasterDestroy(source);
}

// The palette's descriptor is made with the texels: the chip's palette format
// and 2^depth entries over the palette after the last level.
TEST_F(RasterTest, PalettisedRasterHasItsPaletteDescriptorFromCreation) {
  struct Case {
    std::int32_t format;
    GXTlutFmt tlut;
    std::uint16_t entries;
  };
  for (const Case c : {Case{0x41, GX_TL_RGB5A3, 16}, Case{0x22, GX_TL_RGB565, 256}, Case{0x2F, GX_TL_IA8, 256}}) {
    SCOPED_TRACE(c.format);
    // The requested depth is 8 in all three cases, yet 0x41 expects a palette of 16 entries: the
    // palette flag decides the count, not the depth passed in.
    ZwRaster* r = ZwRasterCreate(8, 8, 8, Flags(zwDlRASTERTYPETEXTURE, c.format));
    ASSERT_NE(nullptr, r);
    ZwDlRasterExt* ext = _zwDlRasterGetExtension(r);
    GXTlutObj expected;
    GXInitTlutObj(&expected, ext->palette, c.tlut, c.entries);
    EXPECT_EQ(0, std::memcmp(&expected, &ext->tlut, sizeof expected));
    ZwRasterDestroy(r);
  }
}

// Writing level 0 of a raster with automatic mipmaps builds the levels below
// it at unlock; writing level 1, or reading level 0, does not.
TEST_F(RasterTest, AutomaticMipmapsFollowWritesOfLevelZeroOnly) {
  // Static because the callback below is a plain function pointer and its lambda can capture
  // nothing. It is emptied first because a static outlives one run of the test.
  static std::vector<ZwRaster*> generated;
  generated.clear();
  // The callback only records the raster and builds no levels, so the test counts requests and not
  // mipmap contents.
  ASSERT_EQ(1, ZwTextureSetMipmapGenerationCallBack(+[](ZwRaster* raster, ZwImage*) {
    generated.push_back(raster);
    return raster;
  }));
  // The format byte is 0x95: 32-bit texels with levels that are generated automatically. From 8 x
  // 8 down to 1 x 1 that makes four levels.
  ZwRaster* r = ZwRasterCreate(8, 8, 32, Flags(zwDlRASTERTYPETEXTURE, 0x05 | 0x80 | 0x10));
  ASSERT_NE(nullptr, r);
  ASSERT_EQ(4, ZwRasterGetNumLevels(r));
  struct Step {
    std::uint8_t level;
    std::int32_t mode;
    std::size_t calls;
  };
  // The counts are running totals. The write of level 0 brings the total to 1, the level 1 write
  // and the level 0 read leave it there, and the raw write of level 0 brings it to 2, so a raw
  // lock triggers generation too.
  for (const Step step : {Step{0, zwDlLOCKWRITE, 1}, Step{1, zwDlLOCKWRITE, 1}, Step{0, zwDlLOCKREAD, 1},
                          Step{0, zwDlLOCKWRITE | zwDlLOCKRAW, 2}}) {
    SCOPED_TRACE(testing::Message() << "level " << int{step.level} << " mode " << step.mode);
    ASSERT_NE(nullptr, ZwRasterLock(r, step.level, step.mode));
    ZwRasterUnlock(r);
    EXPECT_EQ(step.calls, generated.size());
    EXPECT_EQ(r, generated.back());
    EXPECT_EQ(8, r->width) << "the level-0 size is back before the levels are built";
  }
  // Taken out again so that later tests do not call into this one's list.
  ZwTextureSetMipmapGenerationCallBack(nullptr);
  ZwRasterDestroy(r);
}

// Linear pixels written through a lock come back through a read lock, and
// lie in the chip's tiles in between.
TEST_F(RasterTest, LocksUntileAndTileTheLevel) {
  struct Case {
    std::int32_t depth, format;
  };
  for (const Case c : {Case{4, 0x00}, Case{8, 0x00}, Case{16, 0x02}, Case{32, 0x05}}) {
    SCOPED_TRACE(c.depth);
    // Neither size fits the tiles evenly: 6 rows are one and a half 4-row tiles, and 12 columns
    // are one and a half 8-column tiles. Partly filled tiles are therefore covered as well.
    ZwRaster* r = ZwRasterCreate(12, 6, c.depth, Flags(zwDlRASTERTYPETEXTURE, c.format));
    ASSERT_NE(nullptr, r);
    std::uint8_t* pixels = ZwRasterLock(r, 0, zwDlLOCKWRITE);
    ASSERT_NE(nullptr, pixels);
    // Read while the lock is held, since the stride belongs to the locked level. It may include
    // padding columns, which are written and compared too.
    const std::int32_t stride = r->stride;
    std::vector<std::uint8_t> written(static_cast<std::size_t>(stride) * 6);
    // Since 7 is odd, the values repeat only after 256 bytes, so a byte put in the wrong place
    // nearby shows up as a difference.
    for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<std::uint8_t>(i * 7 + 1);
    std::copy(written.begin(), written.end(), pixels);
    ZwRasterUnlock(r);
    EXPECT_EQ(nullptr, r->cpPixels);
    EXPECT_EQ(12, r->width);

    // The stored tiles are looked at directly for the 16-bit and 32-bit cases; the 4-bit and 8-bit
    // cases rely on the round trip below.
    const std::uint8_t* tiled = _zwDlRasterGetExtension(r)->texels;
    if (c.depth == 32) {
      // Texel (1, 0): its alpha-red half at bytes 2-3, green-blue 32 bytes on.
      EXPECT_EQ(written[4], tiled[2]);
      EXPECT_EQ(written[5], tiled[3]);
      EXPECT_EQ(written[6], tiled[34]);
      EXPECT_EQ(written[7], tiled[35]);
      // Row 1 of the first tile starts 4 texels (8 bytes) into each half.
      EXPECT_EQ(written[static_cast<std::size_t>(stride)], tiled[8]);
    } else if (c.depth == 16) {
      // Row 1 of the first 4 x 4 tile follows its row 0 (8 bytes a row); the
      // second tile along begins 32 bytes in.
      EXPECT_EQ(written[static_cast<std::size_t>(stride)], tiled[8]);
      // Linear byte 8 is texel (4, 0), the first one past the 4-texel width of the first tile.
      EXPECT_EQ(written[8], tiled[32]);
    }

    pixels = ZwRasterLock(r, 0, zwDlLOCKREAD);
    ASSERT_NE(nullptr, pixels);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), pixels));
    ZwRasterUnlock(r);
    ZwRasterDestroy(r);
  }
}

// A write-only lock hands out a cleared buffer, so the padding columns past
// the width tile the same every time, whatever the heap held before.
TEST_F(RasterTest, WriteOnlyLockClearsItsBuffer) {
  // Six texels need two tiles of 4, so two columns of each row are padding that no caller is
  // expected to fill.
  ZwRaster* r = ZwRasterCreate(6, 4, 16, Flags(zwDlRASTERTYPETEXTURE, 0x02));
  ASSERT_NE(nullptr, r);
  // A lambda, because the stride has to be read while a lock is held.
  const auto size = [&] { return static_cast<std::size_t>(r->stride) * 4; };
  std::uint8_t* pixels = ZwRasterLock(r, 0, zwDlLOCKWRITE);
  ASSERT_NE(nullptr, pixels);
  std::fill(pixels, pixels + size(), std::uint8_t{0xAB});  // the freed block keeps these
  ZwRasterUnlock(r);
  pixels = ZwRasterLock(r, 0, zwDlLOCKWRITE);
  ASSERT_NE(nullptr, pixels);
  EXPECT_TRUE(std::all_of(pixels, pixels + size(), [](std::uint8_t b) { return b == 0; }));
  ZwRasterUnlock(r);
  ZwRasterDestroy(r);
}

// Covers locks refused outright, then the state shared between a sub-raster and its parent: a lock
// taken through one blocks the other until it is released.
TEST_F(RasterTest, LockRefusals) {
  ZwRaster* camera = ZwRasterCreate(16, 16, 0, zwDlRASTERTYPECAMERA);
  ZwRaster* texture = ZwRasterCreate(16, 16, 16, Flags(zwDlRASTERTYPETEXTURE, 0x02));
  ZwRaster* sub = ZwRasterCreate(0, 0, 0, Flags(zwDlRASTERTYPETEXTURE, 0x02) | zwRASTERDONTALLOCATE);
  ASSERT_NE(nullptr, camera);
  ASSERT_NE(nullptr, texture);
  ASSERT_NE(nullptr, sub);
  // Offset (4, 8) and size 4 x 4. The offset is what the pointer check further down works out in
  // bytes.
  const ZwRect rect = {4, 8, 4, 4};
  ASSERT_EQ(sub, ZwRasterSubRaster(sub, texture, &rect));

  struct Case {
    const char* what;
    ZwRaster* raster;
    std::uint8_t level;
    std::int32_t mode;
  };
  const Case cases[] = {
      {"camera raster", camera, 0, zwDlLOCKREAD},
      {"level it does not have", texture, 1, zwDlLOCKREAD},
      {"raw lock of a sub-raster", sub, 0, zwDlLOCKREAD | zwDlLOCKRAW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearError();
    EXPECT_EQ(nullptr, ZwRasterLock(c.raster, c.level, c.mode));
    EXPECT_EQ(E_ZW_DL_NOTLOCKABLE, CurrentError().code);
  }

  // A sub-raster's normal lock points into the level's buffer at its offset;
  // a second lock while one is held is refused.
  std::uint8_t* parentPixels = ZwRasterLock(sub, 0, zwDlLOCKREAD);
  ASSERT_NE(nullptr, parentPixels);
  const ZwDlRasterExt* ext = _zwDlRasterGetExtension(sub);
  // A row of the 16-texel parent takes 32 bytes, so row 8, column 4 lies 8 * 32 + 4 * 2 = 264
  // bytes into the buffer.
  EXPECT_EQ(ext->lockBuffer + 8 * 32 + 4 * 2, parentPixels);
  ClearError();
  // The parent is refused although the lock was taken through the sub-raster.
  EXPECT_EQ(nullptr, ZwRasterLock(texture, 0, zwDlLOCKREAD));
  EXPECT_EQ(E_ZW_DL_NOTLOCKABLE, CurrentError().code);
  ZwRasterUnlock(sub);
  ClearError();
  ZwRasterUnlock(texture);  // nothing held: refused
  EXPECT_EQ(E_ZW_DL_NOTUNLOCKABLE, CurrentError().code);

  // The sub-raster goes before the parent whose texels it refers to.
  ZwRasterDestroy(sub);
  ZwRasterDestroy(texture);
  ZwRasterDestroy(camera);
}

// Reads one 16-bit texel of a linear row with the high byte first, the console's byte order,
// whatever the host's: bytes 0x12 0x34 give 0x1234.
std::uint16_t Pixel16(const std::uint8_t* row, std::int32_t x) {
  return static_cast<std::uint16_t>(row[x * 2] << 8 | row[x * 2 + 1]);
}

TEST_F(RasterTest, ClearingATextureRasterFillsItsPixels) {
  ZwRaster* r = ZwRasterCreate(8, 4, 16, Flags(zwDlRASTERTYPETEXTURE, 0x02));
  ASSERT_NE(nullptr, r);
  ZwStandardFunc* standard = ZwEngineInstance->standardFunctions;
  // The clears below name no raster; they act on the one made current here.
  ASSERT_EQ(1, standard[zwSTANDARDSETRASTERCONTEXT](nullptr, r, 0));
  ASSERT_EQ(1, standard[zwSTANDARDRASTERCLEAR](nullptr, nullptr, 0x1234));
  // Covers x 2 to 4 and y 1 to 2; the far edges are exclusive.
  ZwRect rect = {2, 1, 3, 2};
  ASSERT_EQ(1, standard[zwSTANDARDRASTERCLEARRECT](nullptr, &rect, 0xABCD));
  // Clipped to the 8 x 4 raster, this leaves just the texels (6, 3) and (7, 3).
  ZwRect outside = {6, 3, 100, 100};  // only its part on the raster is filled
  ASSERT_EQ(1, standard[zwSTANDARDRASTERCLEARRECT](nullptr, &outside, 0x0F0F));
  const std::uint8_t* pixels = ZwRasterLock(r, 0, zwDlLOCKREAD);
  ASSERT_NE(nullptr, pixels);
  for (std::int32_t y = 0; y < 4; ++y) {
    for (std::int32_t x = 0; x < 8; ++x) {
      // The two rectangles do not overlap, so the order of these checks does not matter.
      std::uint16_t expected = 0x1234;
      if (x >= 2 && x < 5 && y >= 1 && y < 3) expected = 0xABCD;
      if (x >= 6 && y >= 3) expected = 0x0F0F;
      EXPECT_EQ(expected, Pixel16(pixels + y * r->stride, x)) << x << "," << y;
    }
  }
  ZwRasterUnlock(r);
  // A whole clear to 0 fills the texels at once.
  ASSERT_EQ(1, standard[zwSTANDARDRASTERCLEAR](nullptr, nullptr, 0));
  // Reads the stored texels without a lock; tiling does not matter when each byte is 0.
  const ZwDlRasterExt* ext = _zwDlRasterGetExtension(r);
  for (std::uint32_t i = 0; i < _zwDlRasterGetSize(r); ++i) EXPECT_EQ(0, ext->texels[i]) << i;
  ZwRasterDestroy(r);
}

// The same texture and rectangle are drawn twice and only the current target differs: a camera
// raster accepts the drawing, a texture raster refuses it with an error. The return values are
// checked, not the pixels.
TEST_F(RasterTest, RasterDrawingOnlyOntoACamera) {
  ZwRaster* camera = ZwRasterCreate(64, 64, 0, zwDlRASTERTYPECAMERA);
  ZwRaster* texture = ZwRasterCreate(8, 8, 16, Flags(zwDlRASTERTYPETEXTURE, 0x02));
  ASSERT_NE(nullptr, camera);
  ASSERT_NE(nullptr, texture);
  ZwRect rect = {0, 0, 8, 8};
  _zwDlSetRasterContext(nullptr, camera, 0);
  EXPECT_EQ(1, _zwDlRasterRender(texture, &rect, 0));
  _zwDlSetRasterContext(nullptr, texture, 0);
  ClearError();
  EXPECT_EQ(0, _zwDlRasterRender(texture, &rect, 0));
  EXPECT_EQ(E_ZW_DL_MESSAGE, CurrentError().code);
  ZwRasterDestroy(texture);
  ZwRasterDestroy(camera);
}

}  // namespace
}  // namespace drivertest
