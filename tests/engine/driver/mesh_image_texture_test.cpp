// Textures smaller than one of the chip's tiles: the mesh image holds the
// same bytes whatever memory the raster's tiles and lock buffer were made
// from, and the loaded texture samples the texels that were written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"
#include "framework/core/graphics/mesh_image.h"
#include "framework/core/graphics/mesh_image_format.h"
#include "framework/core/graphics/mesh_image_loader.h"
#include "mesh_fixture.h"
#include "writers/model/mesh_image_model.h"

namespace drivertest {
namespace {

// A quad whose own checker texture is `size` texels a side.
std::string Quad(int size) {
  return "flags normals light modulate\n"
         "texture \"t\" " + std::to_string(size) + " 255 0 0 0 0 255\n"
         "material \"m\" 200 200 200 255 texture \"t\"\n"
         "vertex 0 0 0 uv 0 0\nvertex 1 0 0 uv 1 0\nvertex 0 1 0 uv 0 1\nvertex 1 1 0 uv 1 1\n"
         "mesh \"m\" 0 1 2\nmesh \"m\" 2 1 3\n";
}

// Copies the four bits into both halves of the byte, so 0 stays 0 and 15 becomes 255: 0xA gives
// 0xAA.
std::uint8_t E4(std::uint32_t v) { return static_cast<std::uint8_t>(v * 17); }
// Refills the low bits from the top ones, so the full range is reached: 31 gives 248 | 7 = 255, 11
// gives 88 | 2 = 90.
std::uint8_t E5(std::uint32_t v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
std::uint8_t E6(std::uint32_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

// An opaque RGB5A3 palette entry for index k and its colour.
std::uint16_t Entry(std::uint32_t k) { return static_cast<std::uint16_t>(0x8000 | (k & 31) << 10 | ((k >> 3) & 31) << 5 | ((k * 5) & 31)); }
// Entry sets the top bit, which marks five bits a channel and no stored alpha, hence the constant
// 255. Index 9 is entry 0xA42D, channels 9, 1 and 13, read as 74, 8, 107.
GXColor EntryColour(std::uint32_t k) {
  const std::uint32_t e = Entry(k);
  return {E5((e >> 10) & 31), E5((e >> 5) & 31), E5(e & 31), 255};
}

// One texture format under test. The name also becomes the texture's name and is compared after
// loading.
struct Format {
  const char* name;
  std::int32_t depth;
  // Shifted into the second byte of the raster's flags. IA8 and IA4 share a value here, as do I8
  // and I4; only the depth tells them apart.
  std::int32_t rasterFormat;
  std::uint32_t gxFormat;
};

// The order matters: Image appends the textures in this order and the test finds entry k at
// textures[k + 1], behind the model's checker.
constexpr Format kFormats[] = {
    {"RGBA8", 32, 0x05, GX_TF_RGBA8},
    {"RGB565", 16, 0x02, GX_TF_RGB565},
    {"RGB5A3", 16, 0x01, GX_TF_RGB5A3},
    {"IA8", 16, 0x0F, GX_TF_IA8},
    {"I8", 8, 0x04, GX_TF_I8},
    {"IA4", 8, 0x0F, GX_TF_IA4},
    {"I4", 4, 0x04, GX_TF_I4},
    {"C8", 8, 0x01 | zwDlFORMATPAL8, GX_TF_C8},
    {"C4", 4, 0x01 | zwDlFORMATPAL4, GX_TF_C4},
};

// The texel written at index i of a format (its bits in the driver's linear
// layout, most significant first) and the colour the chip reads for it.
std::uint32_t Raw(const Format& f, std::uint32_t i) {
  // 37 is odd, so no two texels of a 4 x 4 texture share a value, not even in the low four bits
  // that I4 and C4 keep. A swapped or misplaced texel therefore shows. Indices 0 and 1 give 11 and
  // 48.
  const std::uint32_t s = (i * 37 + 11) & 0xFF;
  switch (f.gxFormat) {
    // Each channel differs, so mixed-up channels are caught: s = 11 gives 0x0C0BF451, which Colour
    // reads as 11, 244, 81 with alpha 12.
    case GX_TF_RGBA8: return (s + 1) << 24 | s << 16 | (255 - s) << 8 | (s ^ 0x5A);  // A, R, G, B
    case GX_TF_RGB565: return (s & 31) << 11 | ((s * 3) & 63) << 5 | ((s >> 3) & 31);
    // The top bit is set for every texel, so only the opaque form of RGB5A3 is exercised.
    case GX_TF_RGB5A3: return 0x8000 | (s & 31) << 10 | ((s >> 2) & 31) << 5 | ((s * 7) & 31);
    case GX_TF_IA8: return s << 8 | (255 - s);
    case GX_TF_I4: case GX_TF_C4: return s & 15;
    default: return s;  // I8, IA4, C8
  }
}

// Works from the raw bits alone, without the driver, so a wrong conversion there cannot hide in
// the expected value.
GXColor Colour(const Format& f, std::uint32_t v) {
  const auto c = [](std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return GXColor{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b),
                   static_cast<std::uint8_t>(a)};
  };
  switch (f.gxFormat) {
    case GX_TF_RGBA8: return c(v >> 16 & 255, v >> 8 & 255, v & 255, v >> 24);
    case GX_TF_RGB565: return c(E5(v >> 11), E6((v >> 5) & 63), E5(v & 31), 255);
    case GX_TF_RGB5A3: return c(E5((v >> 10) & 31), E5((v >> 5) & 31), E5(v & 31), 255);
    case GX_TF_IA8: return c(v & 255, v & 255, v & 255, v >> 8);
    // An intensity format has no separate alpha; the intensity is returned in all four channels.
    case GX_TF_I8: return c(v, v, v, v);
    case GX_TF_IA4: return c(E4(v & 15), E4(v & 15), E4(v & 15), E4(v >> 4));
    case GX_TF_I4: return c(E4(v), E4(v), E4(v), E4(v));
    default: return EntryColour(v);  // C4, C8
  }
}

// Turns a byte position in the image into the record that holds it, for the failure text. Record
// offsets count from the end of the header, so the header's size is added before comparing. An
// image that cannot be read yields the reader's message instead.
std::string Where(const std::vector<std::uint8_t>& image, std::size_t at) {
  TULM::MeshImageLayout layout;
  std::string message;
  if (!TULM::ReadMeshImage(image.data(), image.size(), &layout, &message)) return message;
  for (const TULM::MeshImageRecord& r : layout.records) {
    const std::size_t from = TULM::MeshImage::kHeaderBytes + r.offset;
    if (at >= from && at < from + r.size) return " in a record of kind " + std::to_string(r.kind) + " at " + std::to_string(at - from);
  }
  return " outside the records";
}

class MeshImageSmallTextures : public MeshTest {
 protected:
  // A texture of a format, size x size, made from memory filled with `dirt`:
  // the raster's tiles before the lock and the whole lock buffer.
  ZwTexture* Dirty(const Format& f, int size, std::uint8_t dirt) {
    ZwRaster* raster = ZwRasterCreate(size, size, f.depth, zwDlRASTERTYPETEXTURE | (f.rasterFormat << 8));
    EXPECT_NE(nullptr, raster) << f.name;
    // EXPECT only records the failure, and ASSERT cannot be used in a function that returns a
    // value, so the null has to be handled here. Image then leaves the texture out.
    if (raster == nullptr) return nullptr;
    ZwDlRasterExt* ext = _zwDlRasterGetExtension(raster);
    EXPECT_EQ(f.gxFormat, ext->gxFormat) << f.name;
    std::memset(ext->texels, dirt, _zwDlRasterGetSize(raster));
    std::uint8_t* pixels = ZwRasterLock(raster, 0, zwDlLOCKWRITE);
    EXPECT_NE(nullptr, pixels) << f.name;
    const std::int32_t stride = _zwDlRasterGetStride(raster, 0);
    // Fills whole strides, so bytes past the last texel of a row hold dirt too.
    std::memset(pixels, dirt, static_cast<std::size_t>(stride) * static_cast<std::size_t>(size));
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const std::uint32_t v = Raw(f, static_cast<std::uint32_t>(y * size + x));
        std::uint8_t* row = pixels + y * stride;
        if (f.depth == 4) {
          std::uint8_t& b = row[x / 2];
          // Two texels share a byte, the even x in the high half, and the other half must survive.
          // With dirt 0xA5, the first texel 11 makes 0xB5 and the second, 0, makes 0xB0.
          b = static_cast<std::uint8_t>(x % 2 == 0 ? (b & 0x0F) | v << 4 : (b & 0xF0) | v);
        } else {
          // Stores the most significant byte first whatever the host's byte order: 0x5C21 becomes
          // 0x5C, 0x21.
          for (int k = 0; k < f.depth / 8; ++k)
            row[x * f.depth / 8 + k] = static_cast<std::uint8_t>(v >> (f.depth - 8 * (k + 1)));
        }
      }
    ZwRasterUnlock(raster);
    if (ext->palette != nullptr) {
      std::uint8_t* palette = ZwRasterLockPalette(raster, zwDlLOCKWRITE);
      EXPECT_NE(nullptr, palette);
      // Covers every index the depth can express, 256 for C8 and 16 for C4, each entry high byte
      // first.
      for (std::uint32_t k = 0; k < (1u << f.depth); ++k) {
        palette[2 * k] = static_cast<std::uint8_t>(Entry(k) >> 8);
        palette[2 * k + 1] = static_cast<std::uint8_t>(Entry(k));
      }
      ZwRasterUnlockPalette(raster);
    }
    ZwTexture* texture = ZwTextureCreate(raster);
    ZwTextureSetName(texture, f.name);
    return texture;
  }

  // The image of the quad of `size` with a texture of every format of that
  // size, all made from memory filled with `dirt`.
  std::vector<std::uint8_t> Image(int size, std::uint8_t dirt) {
    writers::ModelObjects& model = Build(Quad(size));
    for (const Format& f : kFormats) {
      ZwTexture* t = Dirty(f, size, dirt);
      if (t != nullptr) model.textures.push_back(t);  // destroyed with the model
    }
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_TRUE(writers::WriteModelMeshImage(model, &image, &error)) << error;
    return image;
  }
};

TEST_F(MeshImageSmallTextures, PaddingIsWrittenTheSameAndTexelsReadBack) {
  // At 2 every format leaves part of its tile unused. At 4 the 16 and 32 bit formats fill their 4
  // x 4 tile exactly, while the 8 and 4 bit ones, with tiles of 8 x 4 and 8 x 8, still have
  // padding.
  for (const int size : {2, 4}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::vector<std::uint8_t> clean = Image(size, 0xA5);
    // 0x5A is the bitwise complement of 0xA5, so any bit copied from the filled memory differs
    // between the two images.
    const std::vector<std::uint8_t> again = Image(size, 0x5A);
    // Must stop the test on a mismatch, because the loop indexes both images by the size of the
    // first.
    ASSERT_EQ(clean.size(), again.size());
    for (std::size_t i = 0; i < clean.size(); ++i)
      ASSERT_EQ(clean[i], again[i]) << "byte " << i << " depends on the memory the textures were made from" << Where(clean, i);

    TULM::MeshImageObjects out;
    std::string message;
    // The loader can use an image in place, so the bytes of the first image have to stay alive
    // until the unload below.
    ASSERT_TRUE(TULM::LoadMeshImage(clean.data(), clean.size(), nullptr, nullptr, &out, &message)) << message;
    ASSERT_EQ(1 + std::size(kFormats), out.textures.size());
    // The model's own checker, red and blue quarters.
    _zwDlTextureSet(out.textures[0], 0);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const GXColor got = console::host::GXDecodeTexel(&_zwDlTextureGetExtension(out.textures[0])->texObj,
                                                         static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        // Doubling before dividing gives the half a texel lies in: at size 4, x = 3 and y = 0 give
        // 1 and 0, which differ, so blue. Equal halves are red.
        const bool blue = ((x * 2 / size) ^ (y * 2 / size)) != 0;
        EXPECT_TRUE(got.r == (blue ? 0 : 255) && got.g == 0 && got.b == (blue ? 255 : 0) && got.a == 255)
            << "checker texel " << x << "," << y;
      }
    for (std::size_t k = 0; k < std::size(kFormats); ++k) {
      const Format& f = kFormats[k];
      ZwTexture* t = out.textures[k + 1];
      EXPECT_STREQ(f.name, t->name);
      _zwDlTextureSet(t, 0);
      const GXTexObj& obj = _zwDlTextureGetExtension(t)->texObj;
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
          // The index is the one Dirty wrote with, counted in texels without the stride, so the
          // expected value can be recomputed instead of stored.
          const GXColor want = Colour(f, Raw(f, static_cast<std::uint32_t>(y * size + x)));
          const GXColor got = console::host::GXDecodeTexel(&obj, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
          EXPECT_TRUE(want.r == got.r && want.g == got.g && want.b == got.b && want.a == got.a)
              << f.name << " texel " << x << "," << y << ": " << int{got.r} << " " << int{got.g} << " " << int{got.b}
              << " " << int{got.a} << " for " << int{want.r} << " " << int{want.g} << " " << int{want.b} << " "
              << int{want.a};
        }
    }
    TULM::UnloadMeshImage(&out);
  }
}

}  // namespace
}  // namespace drivertest
