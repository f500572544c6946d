// Texture objects and binding, the native texture chunk (written by the
// driver and by the project's writer, read back by the driver) and DDS files
// made by the writer, decoded by the software chip.
#include "engine/driver/dl_texture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/gx.h"
#include "driver_fixture.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/core/texture_dictionary.h"
#include "engine/driver/dl_raster.h"
#include "host_files.h"
#include "writers/engine_chunk_writer.h"
#include "writers/gx_texture_writer.h"

namespace drivertest {
namespace {

// Every test here runs on an engine already opened and started. The helpers show two views of a
// texture: Obj() is the object kept in the texture's driver extension, and Loaded() is a copy of
// what the chip has bound to a stage. ReadNative() and WriteNative() pass native chunks through
// memory streams, so those tests need no files.
class TextureTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart();
  }

  // The format byte moves to bits 8 and up of the raster flags, above the type, so 0x82 becomes
  // 0x8200 | type. A refused raster is recorded as a failure and gives null.
  static ZwTexture* Make(std::int32_t w, std::int32_t h, std::int32_t depth, std::int32_t format) {
    ZwRaster* raster = ZwRasterCreate(w, h, depth, zwDlRASTERTYPETEXTURE | (format << 8));
    EXPECT_NE(nullptr, raster);
    return raster != nullptr ? ZwTextureCreate(raster) : nullptr;
  }
  // This is a reference into the extension, so a later look sees changes the driver makes in
  // place.
  static GXTexObj& Obj(ZwTexture* t) { return _zwDlTextureGetExtension(t)->texObj; }
  static GXTexObj Loaded(std::uint32_t stage) {
    GXTexObj obj{};
    EXPECT_TRUE(console::host::GXPeekTexMap(static_cast<GXTexMapID>(stage), &obj));
    return obj;
  }

  // Reads one native texture from bytes; null when refused.
  static ZwTexture* ReadNative(const std::vector<std::uint8_t>& bytes) {
    // The stream reads straight from the caller's bytes; the const_cast is there because ZwMemory
    // takes a plain pointer. The vector has to outlive the stream, which is closed before the
    // return.
    ZwMemory memory{const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size())};
    ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
    ZwTexture* texture = nullptr;
    // The reader's return value decides. On 0 the pointer is cleared, so callers can test for null
    // whatever the reader left in it.
    if (_zwDlNativeTextureRead(s, &texture, 0) == 0) texture = nullptr;
    ZwStreamClose(s, nullptr);
    return texture;
  }
  static std::vector<std::uint8_t> WriteNative(ZwTexture* texture) {
    // With no block supplied, the memory stream allocates its own and hands it over through the
    // second argument of ZwStreamClose. The bytes are copied out before the block goes back
    // through the engine's own free function, because the fixture counts the engine's blocks.
    ZwMemory out{nullptr, 0};
    ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, &out);
    EXPECT_EQ(1, _zwDlNativeTextureWrite(s, texture, 0));
    ZwStreamClose(s, &out);
    std::vector<std::uint8_t> bytes(out.start, out.start + out.length);
    ZwEngineInstance->memoryFunctions.zwfree(out.start);
    return bytes;
  }
};

TEST_F(TextureTest, LodBiasIsForcedOnlyForMipmapsWithoutOne) {
  struct Case {
    std::int32_t format;
    float bias, expected;
  };
  // Bit 0x80 of the format asks for mipmaps. With it, a bias of 0 becomes FORCED_LOD_BIAS, while
  // 0.5 is kept. Without it, 0 stays 0.
  const Case cases[] = {{0x82, 0.0f, FORCED_LOD_BIAS}, {0x82, 0.5f, 0.5f}, {0x02, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.bias);
    // A 16 x 16 raster with mipmaps has five levels (16, 8, 4, 2, 1), so the highest LOD expected
    // below is 4.
    ZwTexture* t = Make(16, 16, 16, c.format);
    ZwGameCubeTextureSetLOD(t, 0, 1, GX_ANISO_2, c.bias);
    EXPECT_EQ(c.expected, GXGetTexObjLODBias(&Obj(t)));
    EXPECT_EQ(FALSE, GXGetTexObjBiasClamp(&Obj(t)));
    EXPECT_EQ(TRUE, GXGetTexObjEdgeLOD(&Obj(t)));
    EXPECT_EQ(GX_ANISO_2, GXGetTexObjMaxAniso(&Obj(t)));
    // The highest level is the raster's level count less one.
    EXPECT_EQ((c.format & 0x80) != 0 ? 4.0f : 0.0f, GXGetTexObjMaxLOD(&Obj(t)));
    ZwTextureDestroy(t);
  }
}

TEST_F(TextureTest, FiltersAndWrapsComeFromTheTexturesWord) {
  struct Case {
    std::int32_t format, depth;
    std::uint32_t filterAddressing;
    GXTexFilter min, mag;
    GXTexWrapMode s, t;
  };
  // The low byte of the word is the filter, bits 8 to 11 are the S wrap and bits 12 to 15 the T
  // wrap. 0x2106 is therefore filter 6, S repeat and T mirror. Wrap values 3 and 4 both end as
  // clamp. Filter 6 gives GX_LIN_MIP_LIN on the 0x82 texture but only GX_LIN_MIP_NEAR on the
  // palette one.
  const Case cases[] = {
      {0x82, 16, 0x2106, GX_LIN_MIP_LIN, GX_LINEAR, GX_REPEAT, GX_MIRROR},
      {0x82, 16, 0x3303, GX_NEAR_MIP_NEAR, GX_NEAR, GX_CLAMP, GX_CLAMP},
      {0x02, 16, 0x4401, GX_NEAR, GX_NEAR, GX_CLAMP, GX_CLAMP},
      // Colour-indexed textures never interpolate between levels.
      {0xC1, 4, 0x1106, GX_LIN_MIP_NEAR, GX_LINEAR, GX_REPEAT, GX_REPEAT},
      {0xA2, 8, 0x1105, GX_LIN_MIP_NEAR, GX_LINEAR, GX_REPEAT, GX_REPEAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format << " " << c.filterAddressing);
    ZwTexture* t = Make(16, 16, c.depth, c.format);
    // The word has to be set before the bind, since binding is what carries it into the texture
    // object.
    t->filterAddressing = c.filterAddressing;
    // Stage 2 serves as texture map, palette name and cache slot at once, and a mix-up with stage
    // 0 would show in the checks below.
    _zwDlTextureSet(t, 2);
    const GXTexObj obj = Loaded(2);
    EXPECT_EQ(c.min, GXGetTexObjMinFilt(&obj));
    EXPECT_EQ(c.mag, GXGetTexObjMagFilt(&obj));
    EXPECT_EQ(c.s, GXGetTexObjWrapS(&obj));
    EXPECT_EQ(c.t, GXGetTexObjWrapT(&obj));
    // Bits 0x40 and 0x20 mark 4-bit and 8-bit palettes: 0xC1 & 0x60 is 0x40 and 0xA2 & 0x60 is
    // 0x20.
    if ((c.format & 0x60) != 0) {
      EXPECT_EQ(2u, GXGetTexObjTlut(&obj));  // palette under the stage's name
    }
    EXPECT_EQ(t, _ZwDlTextureCache[2]);
    ZwTextureDestroy(t);
    EXPECT_EQ(nullptr, _ZwDlTextureCache[2]);  // the dying texture leaves the cache
  }
}

TEST_F(TextureTest, BindingRebuildsOnlyWhatChanged) {
  ZwTexture* t = Make(16, 16, 16, 0x82);
  ZwDlTextureExt* ext = _zwDlTextureGetExtension(t);
  // Bit 24 of the state means the texture object still has to be built. The first bind clears it
  // and leaves the filter and wrap word it applied in the low 16 bits, and later binds can compare
  // against that.
  EXPECT_NE(0u, ext->state & (1u << 24));
  _zwDlTextureSet(t, 0);
  EXPECT_EQ(0u, ext->state & (1u << 24));
  EXPECT_EQ(t->filterAddressing & 0xFFFF, ext->state & 0xFFFF);
  // A bias of the engine's own stays when only the filter changes.
  ZwGameCubeTextureSetLOD(t, 1, 1, 0, 0.25f);
  // Only the filter byte is replaced, so the wraps stay the same. The word now differs from the
  // one kept in the state, and the next bind has to apply it without touching the 0.25 bias.
  t->filterAddressing = (t->filterAddressing & ~0xFFu) | zwFILTERNEAREST;
  _zwDlTextureSet(t, 0);
  EXPECT_EQ(GX_NEAR, GXGetTexObjMinFilt(&Obj(t)));
  EXPECT_EQ(0.25f, GXGetTexObjLODBias(&Obj(t)));
  // A new raster starts over with the defaults.
  ZwRaster* other = ZwRasterCreate(8, 8, 16, zwDlRASTERTYPETEXTURE | (0x82 << 8));
  // The old raster is kept because the test destroys it itself once the texture has let go of it.
  ZwRaster* old = t->raster;
  ZwTextureSetRaster(t, other);
  // The comparison is with the whole word: a raster change sets bit 24 and also drops the
  // remembered filter and wraps. The next bind then rebuilds everything, and the 0.25 bias gives
  // way to the forced one.
  EXPECT_EQ(1u << 24, ext->state);
  _zwDlTextureSet(t, 0);
  EXPECT_EQ(FORCED_LOD_BIAS, GXGetTexObjLODBias(&Obj(t)));
  // The width of 8 shows that stage 0 itself was loaded again, though the same texture was already
  // bound there.
  const GXTexObj loaded = Loaded(0);
  EXPECT_EQ(8, GXGetTexObjWidth(&loaded));
  ZwRasterDestroy(old);
  ZwTextureDestroy(t);
}

// Native textures the driver writes come back with the same texels, palette,
// formats, names and LOD values, for formats with and without palettes.
TEST_F(TextureTest, NativeTexturesRoundTrip) {
  struct Case {
    std::int32_t depth, format;
    std::uint32_t gxFormat;
  };
  const Case cases[] = {{4, 0x04, GX_TF_I4},     {8, 0x0F, GX_TF_IA4},    {16, 0x82, GX_TF_RGB565},
                        {32, 0x05, GX_TF_RGBA8}, {4, 0x41, GX_TF_C4},     {8, 0xA2, GX_TF_C8},
                        {16, 0x01, GX_TF_RGB5A3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gxFormat);
    ZwTexture* t = Make(12, 10, c.depth, c.format);  // partial tiles
    ZwTextureSetName(t, "bricks");
    ZwTextureSetMaskName(t, "bricksmask");
    t->filterAddressing = 0x2102;
    const ZwDlRasterExt* ext = _zwDlRasterGetExtension(t->raster);
    const std::uint32_t size = _zwDlRasterGetSize(t->raster);
    // Since 7 is odd, the pattern passes through all 256 byte values before it repeats, so texels
    // shifted by a few bytes or swapped between tiles fail the comparison.
    for (std::uint32_t i = 0; i < size; ++i) ext->texels[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // A palette has 2^depth entries of two bytes: 2 << 4 is 32 bytes for 16 entries, and 2 << 8 is
    // 512 bytes for 256.
    const std::uint32_t paletteBytes = (c.format & 0x60) != 0 ? 2u << c.depth : 0u;
    // The palette counts down where the texels count up, so one block copied in place of the other
    // is noticed. Past entry byte 255 the cast wraps and the pattern starts again.
    for (std::uint32_t i = 0; i < paletteBytes; ++i) ext->palette[i] = static_cast<std::uint8_t>(255 - i);
    // The bias is not 0, so the forced bias cannot replace it in the case with mipmaps.
    ZwGameCubeTextureSetLOD(t, 0, 1, GX_ANISO_4, 0.75f);
    const std::vector<std::uint8_t> bytes = WriteNative(t);
    std::uint32_t expected = 0;
    // The size announced beforehand must equal the bytes really written. Everything but palette
    // and texels comes to 120 bytes, so the C4 case needs 152 bytes plus its texels and the C8
    // case 632.
    _zwDlNativeTextureGetSize(&expected, t, 0);
    EXPECT_EQ(expected, bytes.size());
    EXPECT_EQ(116 + paletteBytes + size + 4, expected);
    ZwTexture* back = ReadNative(bytes);
    ASSERT_NE(nullptr, back);
    EXPECT_STREQ("bricks", back->name);
    EXPECT_STREQ("bricksmask", back->mask);
    EXPECT_EQ(0x2102u, back->filterAddressing & 0xFFFF);
    const ZwDlRasterExt* got = _zwDlRasterGetExtension(back->raster);
    EXPECT_EQ(c.gxFormat, got->gxFormat);
    EXPECT_EQ(ext->hasAlpha, got->hasAlpha);
    EXPECT_EQ(12, back->raster->width);
    EXPECT_EQ(ZwRasterGetNumLevels(t->raster), ZwRasterGetNumLevels(back->raster));
    // This one is an ASSERT because the memcmp below would run past the end of a smaller block.
    ASSERT_EQ(size, _zwDlRasterGetSize(back->raster));
    EXPECT_EQ(0, std::memcmp(ext->texels, got->texels, size));
    if (paletteBytes != 0) {
      EXPECT_EQ(0, std::memcmp(ext->palette, got->palette, paletteBytes));
    }
    // The texture read back has not been bound yet, so these values show that the reader itself
    // puts the LOD settings into the object.
    EXPECT_EQ(0.75f, GXGetTexObjLODBias(&Obj(back)));
    EXPECT_EQ(FALSE, GXGetTexObjBiasClamp(&Obj(back)));
    EXPECT_EQ(GX_ANISO_4, GXGetTexObjMaxAniso(&Obj(back)));
    ZwTextureDestroy(back);
    ZwTextureDestroy(t);
  }
}

// Describes a valid 8 x 8 palette texture with one level. Its tests change a field or cut the
// bytes, so a refusal can be put down to that one change.
writers::GxNativeTextureDesc PaletteTexture(std::uint8_t depth) {
  writers::GxNativeTextureDesc d;
  d.name = "pal";
  d.formatFlags = ((depth == 4 ? 0x41u : 0x22u) << 8) | zwDlRASTERTYPETEXTURE;
  d.width = 8;
  d.height = 8;
  d.depth = depth;
  d.gxFormat = depth == 4 ? GX_TF_C4 : GX_TF_C8;
  d.tlutFormat = GX_TL_RGB565;
  d.palette.assign(2u << depth, 0x5A);
  // One level of 8 x 8 texels takes 32 bytes as C4 and 64 as C8.
  d.texels.assign(writers::GxTextureLevelBytes(d.gxFormat, 8, 8), 0x11);
  return d;
}

TEST_F(TextureTest, NativeReaderTakesTheWritersChunks) {
  for (std::uint8_t depth : {4, 8}) {
    SCOPED_TRACE(static_cast<int>(depth));
    writers::GxNativeTextureDesc d = PaletteTexture(depth);
    d.version = 0x35000;  // the oldest version read
    ZwTexture* t = ReadNative(writers::GxNativeTextureChunk(d));
    ASSERT_NE(nullptr, t);
    const ZwDlRasterExt* ext = _zwDlRasterGetExtension(t->raster);
    EXPECT_EQ(GX_TL_RGB565, ext->tlutFormat);
    // This is the last byte of the palette, 31 or 511, and shows that it was read to its end.
    EXPECT_EQ(0x5A, ext->palette[(2u << depth) - 1]);
    EXPECT_EQ(0x11, ext->texels[0]);
    ZwTextureDestroy(t);
  }
}

// Dictionaries of the dictionary writer load on this device: its structure
// names device 11 (or 0, any device) and each texture carries the platform-6
// structure; another device's dictionary is refused before anything is made.
TEST_F(TextureTest, DictionariesOfTheWriterLoadOnThisDevice) {
  struct Case {
    std::uint16_t device;
    bool loads;
  };
  for (const Case c : {Case{11, true}, Case{0, true}, Case{5, false}}) {
    SCOPED_TRACE(c.device);
    writers::TextureDictionaryDesc d;
    d.deviceId = c.device;
    writers::NativeTextureDesc t;
    t.name = "brick";
    t.mask = "brickmask";
    t.width = 8;
    t.height = 8;
    t.depth = 16;
    // The shift binds tighter than the OR, so this is the type | 0x0200.
    t.rasterFlags = zwDlRASTERTYPETEXTURE | 0x02 << 8;  // 565
    t.gxFormat = GX_TF_RGB565;
    t.filterAddressing = 0x1102;
    t.pixels.assign(writers::GxTextureLevelBytes(GX_TF_RGB565, 8, 8), 0);
    // Texels are big-endian, so 0xF8 in each even byte and 0 in each odd one make 0xF800, full
    // red. Its five bits of 31 decode to 255.
    for (std::size_t i = 0; i < t.pixels.size(); i += 2) t.pixels[i] = 0xF8;  // red
    d.textures.push_back(t);
    const std::vector<std::uint8_t> bytes = writers::WriteTextureDictionary(d);
    ZwMemory memory{const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size())};
    ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
    ZwTexDictionary* dict = nullptr;
    std::uint32_t length = 0;
    // Finding the chunk leaves the stream just past its header, where the dictionary reader
    // starts. If either step refuses, dict stays null.
    if (ZwStreamFindChunk(s, zwID_TEXDICTIONARY, &length, nullptr)) dict = ZwTexDictionaryStreamRead(s);
    // The stream is closed before the result is looked at, so the refused case can go on to the
    // next one without leaking it.
    ZwStreamClose(s, nullptr);
    if (!c.loads) {
      EXPECT_EQ(nullptr, dict);
      continue;
    }
    ASSERT_NE(nullptr, dict);
    ZwTexture* texture = ZwTexDictionaryFindNamedTexture(dict, "brick");
    ASSERT_NE(nullptr, texture);
    EXPECT_STREQ("brickmask", texture->mask);
    EXPECT_EQ(8, texture->raster->width);
    _zwDlTextureSet(texture, 0);
    // Texel (3, 5) lies in the second row of 4 x 4 tiles, so the check goes beyond the first tile.
    const GXColor texel = console::host::GXDecodeTexel(&Obj(texture), 3, 5);
    EXPECT_EQ(255, texel.r);
    EXPECT_EQ(0, texel.g);
    ZwTexDictionaryDestroy(dict);
  }
}

// Chunks whose sizes, counts or formats do not fit their data are refused,
// leaving nothing behind (the fixture counts the engine's blocks).
TEST_F(TextureTest, NativeReaderRefusesWhatDoesNotFit) {
  struct Case {
    const char* what;
    void (*spoil)(writers::GxNativeTextureDesc&);
  };
  // The base is the 8-bit texture with 64 texel bytes and 512 palette bytes. "texels short" leaves
  // 63, "palette short" leaves 16, and "levels without mipmaps" asks for two levels while bit 0x80
  // of the format is clear. The last case swaps only the three low bits, the raster type.
  const Case cases[] = {
      {"newer version", [](writers::GxNativeTextureDesc& d) { d.version = 0x37003; }},
      {"texels short", [](writers::GxNativeTextureDesc& d) { d.texels.resize(d.texels.size() - 1); }},
      {"texels long", [](writers::GxNativeTextureDesc& d) { d.texels.resize(d.texels.size() + 32); }},
      {"palette short", [](writers::GxNativeTextureDesc& d) { d.palette.resize(16); }},
      {"unknown format", [](writers::GxNativeTextureDesc& d) { d.gxFormat = 7; }},
      {"format of another depth", [](writers::GxNativeTextureDesc& d) { d.gxFormat = GX_TF_RGBA8; }},
      {"palette format", [](writers::GxNativeTextureDesc& d) { d.tlutFormat = 3; }},
      {"levels without mipmaps", [](writers::GxNativeTextureDesc& d) { d.levels = 2; }},
      {"no levels", [](writers::GxNativeTextureDesc& d) { d.levels = 0; }},
      {"too large", [](writers::GxNativeTextureDesc& d) { d.width = 0xFFFF; }},
      {"a camera raster", [](writers::GxNativeTextureDesc& d) { d.formatFlags = (d.formatFlags & ~7u) | 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writers::GxNativeTextureDesc d = PaletteTexture(8);
    c.spoil(d);
    std::vector<std::uint8_t> bytes = writers::GxNativeTextureChunk(d);
    // Holds back what a refusal prints. The capture must be ended in the same round, because
    // googletest allows only one at a time.
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, ReadNative(bytes));
    testing::internal::GetCapturedStderr();
  }
  // A chunk cut anywhere is refused too.
  const std::vector<std::uint8_t> whole = writers::GxNativeTextureChunk(PaletteTexture(4));
  // Cuts start at 0, an empty stream, and stay below the full size, so each chunk is short. A step
  // of 7 lands on every offset within a 4-byte word: 0, 3, 2, 1 and round again.
  for (std::size_t cut = 0; cut < whole.size(); cut += 7) {
    SCOPED_TRACE(cut);
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, ReadNative(std::vector<std::uint8_t>(whole.begin(), whole.begin() + cut)));
    testing::internal::GetCapturedStderr();
  }
}

// Adds real files on the host. They are attached after the engine has started and released before
// it is torn down. If attaching fails, the ASSERT in SetUp keeps the test body from running.
class DdsTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    files_ = &HostFiles::Attach();
    ASSERT_TRUE(files_->Ok());
  }
  void TearDown() override {
    files_->Release();
    TextureTest::TearDown();
  }
  HostFiles* files_ = nullptr;

  // Returns the path without ".dds", because the DDS reader takes the bare name and adds the
  // extension itself. The process id in the folder name keeps parallel runs apart, and a repeated
  // name overwrites the file of the case before.
  std::string Write(const writers::DdsDesc& d, const char* name) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quillmoor_dds_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string base = (dir / name).string();
    EXPECT_TRUE(writers::WriteFileBytes((base + ".dds").c_str(), writers::DdsFile(d)));
    return base;
  }
};

// As block indices, sixteen zeros paint the whole block in its first colour.
const std::uint8_t kZeros[16] = {};

// A 4 x 4 file holds one 8-byte block, but a GX_TF_CMPR tile covers 8 x 8 texels with four blocks,
// so the raster still takes 32 bytes.
TEST_F(DdsTest, SmallestFileFillsTheFirstBlockOfOneTile) {
  writers::DdsDesc d;
  d.width = d.height = 4;
  const std::uint8_t indices[16] = {0, 1, 2, 3, 1, 1, 1, 1, 0, 0, 0, 0, 3, 2, 1, 0};
  // The first colour is the larger number, which selects the four-colour mode. Index 3 is then an
  // ordinary blend, and hasAlpha stays 0 although the indices use it.
  d.blocks = writers::Dxt1Block(0xF800, 0x001F, indices);  // red, blue
  ZwTexture* t = ZwGameCubeDDSTextureRead(Write(d, "tiny").c_str(), "");
  ASSERT_NE(nullptr, t);
  const ZwDlRasterExt* ext = _zwDlRasterGetExtension(t->raster);
  EXPECT_EQ(GX_TF_CMPR, ext->gxFormat);
  EXPECT_EQ(0u, ext->hasAlpha);
  EXPECT_EQ(32u, _zwDlRasterGetSize(t->raster));
  // Colours big-endian, the first texel of a row in the top bits.
  const std::uint8_t first[8] = {0xF8, 0x00, 0x00, 0x1F, 0x1B, 0x55, 0x00, 0xE4};
  EXPECT_EQ(0, std::memcmp(first, ext->texels, 8));
  _zwDlTextureSet(t, 0);
  const GXTexObj obj = Loaded(0);
  EXPECT_EQ(255, console::host::GXDecodeTexel(&obj, 0, 0).r);
  EXPECT_EQ(255, console::host::GXDecodeTexel(&obj, 1, 0).b);
  EXPECT_EQ(0, console::host::GXDecodeTexel(&obj, 1, 0).r);
  ZwTextureDestroy(t);
}

// The file lists blocks row by row across the level, while the chip stores 8 x 8 tiles of 2 x 2
// blocks. In this 16 x 8 level, file blocks 0, 1, 4 and 5 make the first tile and 2, 3, 6 and 7
// the second.
TEST_F(DdsTest, BlocksLandInTheirQuadrantsOfEachLevel) {
  writers::DdsDesc d;
  d.width = 16;
  d.height = 8;
  d.mipCount = 2;
  const std::uint16_t colours[8] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0xF81F, 0x07FF, 0xFFFF, 0x8410};
  for (std::uint16_t c : colours) {
    const std::vector<std::uint8_t> b = writers::Dxt1Block(c, 0, kZeros);
    d.blocks.insert(d.blocks.end(), b.begin(), b.end());
  }
  // Level 1 (8 x 4): two blocks.
  for (std::uint16_t c : {std::uint16_t{0x0010}, std::uint16_t{0x8000}}) {
    const std::vector<std::uint8_t> b = writers::Dxt1Block(c, 0, kZeros);
    d.blocks.insert(d.blocks.end(), b.begin(), b.end());
  }
  ZwTexture* t = ZwGameCubeDDSTextureRead(Write(d, "levels").c_str(), "");
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(2, ZwRasterGetNumLevels(t->raster));
  _zwDlTextureSet(t, 0);
  const GXTexObj obj = Loaded(0);
  for (int b = 0; b < 8; ++b) {
    SCOPED_TRACE(b);
    // Picks one texel inside block b. Block 6 is column 2 of row 1, so the texel is (9, 6).
    const GXColor got = console::host::GXDecodeTexel(&obj, static_cast<std::uint32_t>((b % 4) * 4 + 1),
                                                     static_cast<std::uint32_t>((b / 4) * 4 + 2));
    // Five bits widen to eight by repeating their top bits below. For 0x8410 red is 16, which
    // gives 128 | 4 = 132.
    const std::uint32_t r5 = colours[b] >> 11, b5 = colours[b] & 0x1F;
    EXPECT_EQ((r5 << 3) | (r5 >> 2), got.r);
    EXPECT_EQ((b5 << 3) | (b5 >> 2), got.b);
  }
  const ZwDlRasterExt* ext = _zwDlRasterGetExtension(t->raster);
  // Level 1 is 8 x 4, so its two blocks are the upper half of one tile and lie 8 bytes apart.
  // Their first colours, 0x0010 and 0x8000, are stored high byte first.
  const std::uint8_t* level1 = ext->texels + DlRasterGetMipLevelOffset(t->raster, 1);
  EXPECT_EQ(0x00, level1[0]);
  EXPECT_EQ(0x10, level1[1]);
  EXPECT_EQ(0x80, level1[8]);
  ZwTextureDestroy(t);
}

TEST_F(DdsTest, ThreeColourBlockWithIndexThreeHasAlpha) {
  struct Case {
    const char* what;
    std::uint16_t c0, c1;
    std::uint8_t index;
    std::uint32_t alpha;
  };
  // DXT1 takes the mode from the order of the two colours: first above second gives four colours,
  // otherwise three, with index 3 transparent. Only that mode together with that index may set
  // hasAlpha.
  const Case cases[] = {{"four colours", 0xFFFF, 0x0000, 3, 0},
                        {"three colours, index 2", 0x0000, 0xFFFF, 2, 0},
                        {"three colours, index 3", 0x0000, 0xFFFF, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writers::DdsDesc d;
    d.width = d.height = 8;
    for (int b = 0; b < 4; ++b) {
      std::uint8_t indices[16] = {};
      // The index sits in the last texel of the last block, so a scan for alpha that stops early
      // misses it.
      if (b == 3) indices[15] = c.index;
      const std::vector<std::uint8_t> block = writers::Dxt1Block(b == 3 ? c.c0 : 0xFFFF, b == 3 ? c.c1 : 0, indices);
      d.blocks.insert(d.blocks.end(), block.begin(), block.end());
    }
    ZwTexture* t = ZwGameCubeDDSTextureRead(Write(d, "alpha").c_str(), "");
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(c.alpha, _zwDlRasterGetExtension(t->raster)->hasAlpha);
    ZwTextureDestroy(t);
  }
}

// Levels smaller than a block, or whose sides are not multiples of 4, end in
// a partial block: the file holds the whole block, and only the texels inside
// the level count for alpha.
TEST_F(DdsTest, PartialBlocksLoadAsTheFormatAllows) {
  struct Case {
    const char* what;
    std::uint32_t width, height, mipCount;
    std::uint32_t blocks;  // in the file, all levels
    int alphaTexel;        // index 3 in a three-colour block at this texel of each block
    std::uint32_t alpha;
  };
  // Texel 5 is column 1 of row 1: outside a 1 x 1 level but inside a 2 x 2 one. Texel 15 is column
  // 3 of row 3, outside 2 x 2 but inside the first block of 6 x 6. A 6 x 6 level rounds up to 2 x
  // 2 blocks, and the levels 4, 2 and 1 take one block each.
  const Case cases[] = {
      {"1 x 1", 1, 1, 0, 1, 0, 1},
      {"1 x 1, index 3 outside", 1, 1, 0, 1, 5, 0},
      {"2 x 2, index 3 inside", 2, 2, 0, 1, 5, 1},
      {"2 x 2, index 3 outside", 2, 2, 0, 1, 15, 0},
      {"6 x 6", 6, 6, 0, 4, 15, 1},
      {"4 x 4 down to 1 x 1", 4, 4, 3, 3, 15, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writers::DdsDesc d;
    d.width = c.width;
    d.height = c.height;
    d.mipCount = c.mipCount;
    for (std::uint32_t b = 0; b < c.blocks; ++b) {
      std::uint8_t indices[16] = {};
      indices[c.alphaTexel] = 3;
      // The first colour, 0x0000, is below 0xF800, so each block is in three-colour mode. It is
      // also black, which is why red must read 0 at texel 0.
      const std::vector<std::uint8_t> block = writers::Dxt1Block(0x0000, 0xF800, indices);
      d.blocks.insert(d.blocks.end(), block.begin(), block.end());
    }
    ZwTexture* t = ZwGameCubeDDSTextureRead(Write(d, "partial").c_str(), "");
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(static_cast<std::int32_t>(c.width), t->raster->width);
    // A mip count of 0 in the file still means one level.
    EXPECT_EQ(c.mipCount == 0 ? 1 : static_cast<std::int32_t>(c.mipCount), ZwRasterGetNumLevels(t->raster));
    EXPECT_EQ(c.alpha, _zwDlRasterGetExtension(t->raster)->hasAlpha);
    _zwDlTextureSet(t, 0);
    const GXTexObj obj = Loaded(0);
    EXPECT_EQ(0, console::host::GXDecodeTexel(&obj, 0, 0).r) << "texel 0 takes colour 0";
    ZwTextureDestroy(t);
  }
}

// A name relative to the image path is tried in each folder in turn and keeps
// its name; an absolute one is read as it stands and is named after its last
// backslash.
TEST_F(DdsTest, ImagePathFoldersAndBackslashNames) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("quillmoor_dds_path_" + std::to_string(::getpid()));
  // Clears what an earlier run with the same process id may have left.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "first");
  std::filesystem::create_directories(root / "second");
  writers::DdsDesc d;
  d.width = d.height = 4;
  d.blocks = writers::Dxt1Block(0xF800, 0, kZeros);
  ASSERT_TRUE(writers::WriteFileBytes((root / "second" / "stone.dds").string().c_str(), writers::DdsFile(d)));
  // On this host a backslash is an ordinary character, so the whole of "C:\art\moss.dds" is the
  // name of one file inside "second".
  ASSERT_TRUE(writers::WriteFileBytes((root / "second" / "C:\\art\\moss.dds").string().c_str(), writers::DdsFile(d)));

  ZwImageGlobals* images = _zwImageGetGlobals();
  ASSERT_NE(nullptr, images);
  // Folders are separated by semicolons, and each ends in a slash ahead of the name. "none" does
  // not exist and "first" is empty, so the search has to get past both kinds of miss to reach
  // "second".
  const std::string path =
      (root / "none").string() + "/;" + (root / "first").string() + "/;" + (root / "second").string() + "/";
  // The size includes the closing zero. A longer path would be cut off by snprintf, and the last
  // folder, the one that matters, would be lost.
  ASSERT_LT(path.size(), static_cast<std::size_t>(images->searchPathSize));
  std::snprintf(images->searchPath, static_cast<std::size_t>(images->searchPathSize), "%s", path.c_str());

  ZwTexture* found = ZwGameCubeDDSTextureRead("stone", "");
  ASSERT_NE(nullptr, found);
  EXPECT_STREQ("stone", found->name);
  ZwTextureDestroy(found);
  EXPECT_EQ(nullptr, ZwGameCubeDDSTextureRead("missing", ""));

  // "C:" makes the name absolute: the path is not searched, so it is read
  // from the working folder.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(root / "second");
  ZwTexture* absolute = ZwGameCubeDDSTextureRead("C:\\art\\moss", "");
  // The working folder is put back before the ASSERT, which would otherwise leave the test with
  // the process still in the temporary folder.
  std::filesystem::current_path(cwd);
  ASSERT_NE(nullptr, absolute);
  EXPECT_STREQ("moss", absolute->name);
  ZwTextureDestroy(absolute);
  // The path is emptied because the folders it names are deleted on the next line.
  images->searchPath[0] = '\0';
  std::filesystem::remove_all(root);
}

TEST_F(DdsTest, FilesThatDoNotFitAreRefused) {
  struct Case {
    const char* what;
    void (*spoil)(writers::DdsDesc&);
  };
  // The base is a valid 8 x 8 file of four blocks, 32 bytes. The first case names DXT5 instead of
  // DXT1. "level missing" would need a fifth block for its 4 x 4 level, and "too many levels" asks
  // for five where 8, 4, 2, 1 allow four.
  const Case cases[] = {
      {"not DXT1", [](writers::DdsDesc& d) { d.fourCC = 0x35545844; }},
      {"not FourCC only", [](writers::DdsDesc& d) { d.pixelFormatFlags = 0x41; }},
      {"no size flags", [](writers::DdsDesc& d) { d.flags = 0; }},
      {"blocks short", [](writers::DdsDesc& d) { d.blocks.resize(d.blocks.size() - 1); }},
      {"level missing", [](writers::DdsDesc& d) { d.mipCount = 2; }},
      {"too many levels", [](writers::DdsDesc& d) { d.mipCount = 5; }},
      {"too wide", [](writers::DdsDesc& d) { d.width = 0x40000; }},
      {"a level not whole blocks",
       [](writers::DdsDesc& d) {
         d.width = 12;  // level 1 is 6 wide
         d.mipCount = 2;
         // The two levels need 6 + 2 blocks, 64 bytes. With 256 there is no shortage of data,
         // which leaves the 6-wide level as the reason for the refusal.
         d.blocks.resize(256);
       }},
      {"no texels", [](writers::DdsDesc& d) { d.height = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writers::DdsDesc d;
    d.width = d.height = 8;
    for (int b = 0; b < 4; ++b) {
      const std::vector<std::uint8_t> block = writers::Dxt1Block(0xFFFF, 0, kZeros);
      d.blocks.insert(d.blocks.end(), block.begin(), block.end());
    }
    c.spoil(d);
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, ZwGameCubeDDSTextureRead(Write(d, "bad").c_str(), ""));
    testing::internal::GetCapturedStderr();
  }
  // Here the file cannot be opened at all, so the null comes from a missing file and not from its
  // contents.
  EXPECT_EQ(nullptr, ZwGameCubeDDSTextureRead("/nonexistent/folder/none", ""));
}

}  // namespace
}  // namespace drivertest
