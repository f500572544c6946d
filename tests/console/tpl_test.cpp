// Texture palette files: a written file bound and its image drawn through a
// texture object, and damaged files refused before anything reads them.
#include "console/tpl.h"

#include <cstring>

#include "gx_fixture.h"
#include "writers/tpl_writer.h"

namespace {

using gxtest::GxTest;
using quillmoor::writers::TileRgba8;
using quillmoor::writers::TplDesc;
using quillmoor::writers::TplImageDesc;
using quillmoor::writers::WriteTpl;

// An 8 x 8 RGBA8 image, red on the left half and half-clear blue on the right.
TplImageDesc Halves() {
  std::vector<std::uint8_t> rgba(8 * 8 * 4);
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) {
      std::uint8_t* p = &rgba[(y * 8 + x) * 4];
      if (x < 4) {
        p[0] = 200, p[1] = 10, p[2] = 20, p[3] = 255;
      } else {
        p[0] = 5, p[1] = 15, p[2] = 180, p[3] = 128;
      }
    }
  }
  TplImageDesc image;
  image.width = image.height = 8;
  image.texels = TileRgba8(rgba.data(), 8, 8);
  image.minFilter = image.magFilter = GX_NEAR;
  return image;
}

class Tpl : public GxTest {
 protected:
  // The file in a 32-byte aligned buffer of its own.
  TPLPalette* Bind(const std::vector<std::uint8_t>& bytes, std::size_t size) {
    store_.assign(size + 32, 0);
    auto* at = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(store_.data()) + 31) & ~std::uintptr_t{31});
    std::memcpy(at, bytes.data(), std::min(size, bytes.size()));
    return TPLBind(at, static_cast<u32>(size));
  }
  TPLPalette* Bind(const std::vector<std::uint8_t>& bytes) { return Bind(bytes, bytes.size()); }
  std::vector<std::uint8_t> store_;
};

TEST_F(Tpl, AWrittenFileBindsAndItsImagesDraw) {
  TplDesc desc;
  desc.images.push_back(Halves());
  TplImageDesc second = Halves();
  second.width = second.height = 4;
  second.texels.resize(64);
  second.wrapS = GX_REPEAT;
  second.minFilter = GX_LINEAR;
  desc.images.push_back(second);
  TPLPalette* palette = Bind(WriteTpl(desc));
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(TPLGetNumImages(palette), 2u);

  GXTexObj obj;
  ASSERT_TRUE(TPLGetGXTexObjFromPalette(palette, &obj, 1));
  EXPECT_EQ(GXGetTexObjWidth(&obj), 4);
  EXPECT_EQ(GXGetTexObjWrapS(&obj), GX_REPEAT);
  EXPECT_EQ(GXGetTexObjMinFilt(&obj), GX_LINEAR);
  EXPECT_FALSE(TPLGetGXTexObjFromPalette(palette, &obj, 2));

  ASSERT_TRUE(TPLGetGXTexObjFromPalette(palette, &obj, 0));
  EXPECT_EQ(GXGetTexObjFmt(&obj), GX_TF_RGBA8);
  EXPECT_EQ(GXGetTexObjHeight(&obj), 8);
  GXLoadTexObj(&obj, GX_TEXMAP0);
  GXSetNumTexGens(1);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
  TexturedQuad(0, 0, 16, 16, 0, 0, 1, 1);
  const GXColor left = Pixel(3, 8), right = Pixel(12, 8);
  EXPECT_EQ(left.r, 200);
  EXPECT_EQ(left.g, 10);
  EXPECT_EQ(left.b, 20);
  EXPECT_EQ(right.r, 5);
  EXPECT_EQ(right.b, 180);
  EXPECT_EQ(console::host::GXDecodeTexel(&obj, 6, 2).a, 128);
}

TEST_F(Tpl, DamagedFilesAreRefused) {
  TplDesc good;
  good.images.push_back(Halves());
  const std::vector<std::uint8_t> bytes = WriteTpl(good);
  ASSERT_NE(Bind(bytes), nullptr);
  // Every shorter file: the header, the table, the image header or the
  // texels run past its end.
  for (std::size_t size = 0; size < bytes.size(); size += (size < 96 ? 1 : 32))
    EXPECT_EQ(Bind(bytes, size), nullptr) << size;
  EXPECT_EQ(Bind(bytes, bytes.size() - 1), nullptr);

  struct Case {
    const char* what;
    void (*damage)(TplDesc&);
  };
  const Case cases[] = {
      {"another magic", [](TplDesc& d) { d.magic = 0x0020AF31; }},
      {"no images", [](TplDesc& d) { d.countOverride = 0; }},
      {"more images than the table holds", [](TplDesc& d) { d.countOverride = 40; }},
      {"a huge image count", [](TplDesc& d) { d.countOverride = 0xFFFFFFFF; }},
      {"a palette texture", [](TplDesc& d) { d.images[0].format = GX_TF_C8; }},
      {"a palette header", [](TplDesc& d) { d.images[0].paletteHeader = 12; }},
      {"an unknown format", [](TplDesc& d) { d.images[0].format = 7; }},
      {"an empty size", [](TplDesc& d) { d.images[0].width = 0; }},
      {"an unknown wrap mode", [](TplDesc& d) { d.images[0].wrapT = 3; }},
      {"an unknown filter", [](TplDesc& d) { d.images[0].magFilter = GX_NEAR_MIP_NEAR; }},
      {"a minimum LOD above the maximum", [](TplDesc& d) { d.images[0].minLod = 1; }},
      {"levels the file does not hold", [](TplDesc& d) { d.images[0].maxLod = 3; }},
  };
  for (const Case& c : cases) {
    TplDesc desc = good;
    c.damage(desc);
    EXPECT_EQ(Bind(WriteTpl(desc)), nullptr) << c.what;
  }
  EXPECT_EQ(TPLBind(nullptr, 64), nullptr);
  EXPECT_EQ(TPLGetNumImages(nullptr), 0u);
  GXTexObj obj;
  EXPECT_FALSE(TPLGetGXTexObjFromPalette(nullptr, &obj, 0));
}

}  // namespace
