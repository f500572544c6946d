// Working textures on the engine's rasters: sources replaced and tinted into
// the raster, composites converted to an 8-bit raster, baked rasters halved
// by their selection and refilled through the box filters; and the
// controller's working textures filled by the defaults and baked into an
// independent clone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../engine/driver/driver_fixture.h"
#include "engine/core/atomic.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "engine/core/image.h"
#include "engine/core/material.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_convert.h"
#include "engine/driver/dl_instance.h"
#include "facegen/counting_allocator.h"
#include "facegen/pelvan.h"
#include "facegen/pelvan_lifetime_manager.h"
#include "facegen/working_texture.h"
#include "framework/core/graphics/framework_plugins.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/graphics/reinstance.h"
#include "framework/core/graphics/shader.h"
#include "framework/core/graphics/tulm_material.h"
#include "framework/core/memory/pelvan_baking_allocator.h"
#include "framework/core/tex_dictionary_manager.h"
#include "writers/model/model_builder.h"
#include "writers/pntx_writer.h"
#include "writers/sample_face.h"

using namespace TULM::Pelvan;
using KZ::TextureFX::RawTexture_PixelValue;
using KZ::TextureFX::TextureDesc;

namespace {

// The allocator and the model texture are shared by the tests. Working textures made in a test
// body are locals, so they are gone before TearDown counts what is left in the allocator.
class WorkingRaster : public drivertest::DriverTest {
 protected:
  // 4u << 20 is 4194304 bytes, 4 MiB.
  std::uint32_t ArenaSize() const override { return 4u << 20; }
  void AttachPlugins() override { ASSERT_TRUE(PXD::StartUp::AttachFrameworkPlugins()); }
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart();
    // The model texture has a name but no raster of its own. Tests that need another name must set
    // it before they construct a working texture from it.
    model = ZwTextureCreate(nullptr);
    ZwTextureSetName(model, "h_faceskin");
  }
  void TearDown() override {
    ZwTextureDestroy(model);
    // The count comes after the model is destroyed and while the driver is still running. A
    // derived fixture must release what it allocated through this allocator before calling this
    // TearDown.
    EXPECT_TRUE(alloc.live.empty()) << alloc.live.size() << " blocks left";
    EXPECT_EQ(alloc.badFrees, 0);
    DriverTest::TearDown();
  }
  // The raster's pixels as 32-bit colours, row by row.
  static std::vector<ZwRGBA> ReadBack(ZwRaster* raster) {
    // A 32-bit image gives palettised and true-colour rasters the same four bytes a pixel, so one
    // comparison serves both. The allocation is checked with EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    ZwImage* image = ZwImageCreate(raster->width, raster->height, 32);
    EXPECT_NE(ZwImageAllocatePixels(image), nullptr);
    _zwDlImageGetFromRaster(image, raster, 0);
    std::vector<ZwRGBA> out;
    for (int y = 0; y < raster->height; ++y)
      for (int x = 0; x < raster->width; ++x) {
        // Rows are stepped by the stride, which may be wider than 4 * width, while the returned
        // vector is packed: pixel (x, y) is at y * width + x.
        const std::uint8_t* p = image->cpPixels + y * image->stride + 4 * x;
        out.push_back(ZwRGBA{p[0], p[1], p[2], p[3]});
      }
    ZwImageDestroy(image);
    return out;
  }
  // A w x h 32-bit source of distinct colours.
  TextureDesc Source32(int w, int h) {
    // The descriptor points into this fixture member and owns nothing. A second call overwrites
    // the pixels behind an earlier descriptor, and tests read the same vector as their expected
    // values. Red rises with x and green with y over the full range: at width 4 the reds are 0,
    // 85, 170 and 255, and at width 256 red equals x. The inner test on w and h avoids a division
    // by zero for a side of one pixel.
    pixels32.resize(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        pixels32[y * w + x] = RawTexture_PixelValue{static_cast<std::uint8_t>(x * 255 / (w > 1 ? w - 1 : 1)),
                                                    static_cast<std::uint8_t>(y * 255 / (h > 1 ? h - 1 : 1)), 64, 255};
    TextureDesc d;
    d.mFormat = KZ::TextureFX::FORMAT_A8R8G8B8;
    d.mWidth = static_cast<std::uint32_t>(w);
    d.mHeight = static_cast<std::uint32_t>(h);
    d.mNumMips = 1;
    d.pTextureData = pixels32.data();
    return d;
  }
  // A 4 x 4 P8 source: index i of the 16 pixels, palette entry i a grey.
  TextureDesc SourceP8() {
    indices.resize(16);
    // The palette has its full 256 entries although the indices use only the first 16. The rest
    // stay opaque black.
    palette.assign(256, RawTexture_PixelValue{0, 0, 0, 255});
    for (int i = 0; i < 16; ++i) {
      indices[i] = static_cast<std::uint8_t>(i);
      // Red and green rise as blue falls: entry 0 is (0, 0, 255) and entry 15 is (240, 240, 15).
      // Neighbouring entries differ by 16 a channel, twice the tolerance of 8 used for a direct
      // palette copy.
      palette[i] = RawTexture_PixelValue{static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(i * 16),
                                         static_cast<std::uint8_t>(255 - i * 16), 255};
    }
    TextureDesc d;
    d.mFormat = KZ::TextureFX::FORMAT_P8;
    d.mWidth = d.mHeight = 4;
    d.mNumMips = 1;
    d.pTextureData = indices.data();
    d.pClutData = palette.data();
    return d;
  }

  facetest::CountingAllocator alloc;
  ZwTexture* model = nullptr;
  // Storage behind the descriptors from Source32 and SourceP8; it must not be resized while a
  // descriptor is in use.
  std::vector<RawTexture_PixelValue> pixels32;
  std::vector<std::uint8_t> indices;
  std::vector<RawTexture_PixelValue> palette;
};

// Within the chip's 5-bit palette colours.
bool Near(const ZwRGBA& a, const RawTexture_PixelValue& b, int tolerance) {
  // The byte channels are promoted to int before subtracting, so a negative difference does not
  // wrap. The tolerance is inclusive and alpha is not compared.
  return std::abs(a.red - b.r) <= tolerance && std::abs(a.green - b.g) <= tolerance &&
         std::abs(a.blue - b.b) <= tolerance;
}

}  // namespace

TEST_F(WorkingRaster, ReplacedSourcesFillTheRasterAndAnEightBitRasterTakesThirtyTwoBits) {
  WorkingTexture working(model, &alloc, nullptr);
  ASSERT_NE(working.GetTexture(), nullptr);
  EXPECT_STREQ(working.GetTexture()->name, "h_faceskin");
  // Only the low byte is compared, so the other bits of the word may hold anything. The baking
  // test expects the same value after the raster has been exchanged.
  EXPECT_EQ(working.GetTexture()->filterAddressing & 0xFF, 2u);
  // Construction copies the model's name but makes no raster; that waits for the first source,
  // whose depth decides the raster's depth.
  EXPECT_EQ(working.GetTexture()->raster, nullptr);

  // The first source makes an 8-bit raster and fills it with its colours.
  ASSERT_TRUE(working.ReplaceTexture(SourceP8(), "src"));
  ZwRaster* raster = working.GetTexture()->raster;
  ASSERT_NE(raster, nullptr);
  EXPECT_EQ(DepthOfRaster(raster), 8);
  std::vector<ZwRGBA> got = ReadBack(raster);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(Near(got[i], palette[i], 8)) << i;

  // A 32-bit source reaches the 8-bit raster through a generated palette.
  ASSERT_TRUE(working.ReplaceTexture(Source32(4, 4), "src32"));
  // The second source is written into the raster the first one made. Its pointer and its 8-bit
  // depth stay, so anything drawing with this raster sees the new pixels.
  EXPECT_EQ(working.GetTexture()->raster, raster);
  EXPECT_EQ(DepthOfRaster(raster), 8);
  got = ReadBack(raster);
  // The tolerance is 24 instead of 8 because the colours now pass through a generated palette as
  // well as the chip's rounding.
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(Near(got[i], pixels32[i], 24)) << i;
  // Between operations no processor data is held.
  EXPECT_EQ(working.Desc().pTextureData, nullptr);
  EXPECT_EQ(working.Desc().pClutData, nullptr);
}

TEST_F(WorkingRaster, TintingAPaletteLeavesTheSourceAlone) {
  WorkingTexture working(model, &alloc, nullptr);
  TextureDesc source = SourceP8();
  // A copy of the palette, since the source descriptor points straight at the fixture's vector and
  // any write through it would show there.
  const std::vector<RawTexture_PixelValue> before = palette;
  KZ::Murrin::SwappableMaterialTint tint{};
  tint.mType = 0;  // screen
  // The slots hold 0, 1 and 2, all below the count of 3 given to Tint. The three colours are
  // equal, so the expected result does not depend on which one a pixel takes.
  for (int c = 0; c < 3; ++c) tint.mColors[c] = static_cast<std::uint16_t>(c);
  BE<std::uint32_t> colours[3];
  colours[0] = 0x000000FFu;  // red
  colours[1] = 0x000000FFu;
  colours[2] = 0x000000FFu;
  // A null source or a null tint is refused with false, before any raster has been filled.
  EXPECT_FALSE(working.Tint(nullptr, &tint, colours, 3));
  EXPECT_FALSE(working.Tint(&source, nullptr, colours, 3));
  ASSERT_TRUE(working.Tint(&source, &tint, colours, 3));
  EXPECT_EQ(std::memcmp(before.data(), palette.data(), palette.size() * 4), 0) << "the source's palette is copied";
  const std::vector<ZwRGBA> got = ReadBack(working.GetTexture()->raster);
  // Screen with red lifts the red of the darkest entry.
  EXPECT_GT(got[0].red, 200);
  // The untinted entry 0 is (0, 0, 255), so a red above 200 is far outside the tolerance. The
  // comparison relies on the palette having been left unchanged, as checked above.
  EXPECT_FALSE(Near(got[0], palette[0], 24));
}

TEST_F(WorkingRaster, BakingHalvesBySelectionAndRefillsThroughTheBoxes) {
  // Bit 0x40 halves the width and bit 0x80 the height, each on its own: 0xC0 turns 256 x 256 into
  // 128 x 128, and 0 keeps the full size.
  struct Row {
    std::uint32_t flags;
    int w, h;
  } rows[] = {{0xC0, 128, 128}, {0x80, 256, 128}, {0x40, 128, 256}, {0x00, 256, 256}};
  // One source serves all rows and is passed in twice for each. Its pixels must stay untouched,
  // because the expected averages are computed from them.
  const TextureDesc source = Source32(256, 256);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.flags);
    // A fresh working texture for each row, because an object bakes its raster once and then keeps
    // that size.
    WorkingTexture working(model, &alloc, nullptr);
    KZ::Murrin::SwappableMaterialSelection selection{};
    selection.mFlags = r.flags;
    // The selection has to be set before baking, as its flags are what the baked size is taken
    // from. Before the bake the raster still has the source's 256 pixels.
    working.SetMaterialSwapSetSelection(&selection);
    ASSERT_TRUE(working.ReplaceTexture(source, "src"));
    ASSERT_EQ(working.GetTexture()->raster->width, 256);
    working.CreateBakedZwRaster(false);
    ASSERT_TRUE(working.HasBakedRaster());
    ZwRaster* baked = working.GetTexture()->raster;
    EXPECT_EQ(baked->width, r.w);
    EXPECT_EQ(baked->height, r.h);
    // At 32 bits there is no palette rounding, so the averages below can be compared exactly.
    EXPECT_EQ(DepthOfRaster(baked), 32);
    EXPECT_EQ(working.GetTexture()->filterAddressing & 0xFF, 2u);
    working.CreateBakedZwRaster(false);  // once only
    EXPECT_EQ(working.GetTexture()->raster, baked);

    // The full-size source is boxed down into the baked raster.
    ASSERT_TRUE(working.ReplaceTexture(source, "src"));
    const std::vector<ZwRGBA> got = ReadBack(baked);
    // Source pixels per baked pixel along each axis, 1 or 2.
    const int fx = 256 / r.w, fy = 256 / r.h;
    // First, inner and last positions on each axis, so an error at the edges of the filter shows
    // as well as one in the middle.
    for (int y : {0, r.h / 2, r.h - 1})
      for (int x : {0, r.w / 3, r.w - 1}) {
        unsigned red = 0, green = 0;
        for (int j = 0; j < fy; ++j)
          for (int i = 0; i < fx; ++i) {
            // The box of fx * fy source pixels under the baked pixel (x, y). For 128 x 128 and x =
            // 1 it covers columns 2 and 3 over two rows: the reds add up to 2 + 3 + 2 + 3 = 10.
            red += pixels32[(y * fy + j) * 256 + x * fx + i].r;
            green += pixels32[(y * fy + j) * 256 + x * fx + i].g;
          }
        const ZwRGBA& p = got[y * r.w + x];
        // Integer division truncates, and the filter must do the same: 10 / 4 gives 2, not 3.
        EXPECT_EQ(p.red, red / (fx * fy)) << x << "," << y;
        EXPECT_EQ(p.green, green / (fx * fy)) << x << "," << y;
      }
  }
}

// No texture is registered here, so the lookups find nothing. Replacing the source still succeeds
// and the three getters return null.
TEST_F(WorkingRaster, WithoutMapsInTheDictionariesNoneIsHeld) {
  WorkingTexture working(model, &alloc, nullptr);
  ASSERT_TRUE(working.ReplaceTexture(SourceP8(), "src"));
  EXPECT_EQ(working.GetSpecMap(), nullptr);
  EXPECT_EQ(working.GetNormMap(), nullptr);
  EXPECT_EQ(working.GetDamageMaskMap(), nullptr);
}

TEST_F(WorkingRaster, MapsFoundInTheDictionariesAreHeldByAReferenceAndReleased) {
  ZwTexture* maps[3] = {};
  // The first two names are the model's name with "_s" and "_n" added, so they are found only for
  // a model of that name. The third is a name of its own.
  const char* const names[3] = {"h_faceheadnk_x_01_s", "h_faceheadnk_x_01_n", "h_facebruise"};
  for (int i = 0; i < 3; ++i) {
    maps[i] = ZwTextureCreate(nullptr);
    ZwTextureSetName(maps[i], names[i]);
    const std::uint32_t hash = TULM::Framework::GetTextureNameHash(names[i]);
    TULM::Framework::RegisterTexture(maps[i], hash, hash, false);
  }
  // The rename comes before the working texture is constructed, and the inner block ends its life
  // before the reference counts are read again.
  ZwTextureSetName(model, "h_faceheadnk_x_01");
  {
    WorkingTexture working(model, &alloc, nullptr);
    ASSERT_TRUE(working.ReplaceTexture(SourceP8(), "src"));
    EXPECT_EQ(working.GetSpecMap(), maps[0]);
    EXPECT_EQ(working.GetNormMap(), maps[1]);
    EXPECT_EQ(working.GetDamageMaskMap(), maps[2]) << "the bare head's bruise mask";
    // One reference from creation and one held by the working texture. Registering adds none, or
    // the count would be 3.
    for (ZwTexture* m : maps) EXPECT_EQ(m->refCount, 2);
    // Baking replaces the working texture's raster, never a map's.
    working.CreateBakedZwRaster(false);
    for (ZwTexture* m : maps) EXPECT_EQ(m->raster, nullptr);
  }
  // Released, not destroyed, with the working texture.
  for (ZwTexture* m : maps) {
    EXPECT_EQ(m->refCount, 1);
    // The count is back at 1, so this gives up the last reference.
    ZwTextureDestroy(m);
  }
}

TEST(WorkingTextureFormats, DepthsAndEngineRasterFormats) {
  EXPECT_EQ(DepthOfFormat(KZ::TextureFX::FORMAT_A8R8G8B8), 32);
  EXPECT_EQ(DepthOfFormat(KZ::TextureFX::FORMAT_P8), 8);
  EXPECT_EQ(DepthOfFormat(KZ::TextureFX::FORMAT_P4), 4);
  // A compressed format has no depth in this scheme and yields 0, as does an unrecognised raster
  // format below.
  EXPECT_EQ(DepthOfFormat(KZ::TextureFX::FORMAT_DXT1), 0);
  for (int depth : {4, 8, 32}) {
    // Both mappings must invert each other for the three supported depths.
    EXPECT_EQ(DepthOfZwRasterFormat(ZwRasterFormatOfDepth(depth)), depth);
    EXPECT_EQ(DepthOfFormat(FormatOfDepth(depth)), depth);
  }
  // The two mappings treat an unsupported depth differently: this one returns 4, while
  // FormatOfDepth returns FORMAT_UNKNOWN.
  EXPECT_EQ(ZwRasterFormatOfDepth(16), 4);
  EXPECT_EQ(DepthOfZwRasterFormat(0x100), 0);
  EXPECT_EQ(FormatOfDepth(16), KZ::TextureFX::FORMAT_UNKNOWN);
}

// ---------------------------------------------------------------- the controller

namespace {

// The sample head's three textures, each a material with a default shader,
// over a grid of 16 x 16 vertices (the chip's lists then take 16-bit
// indices, which the bake rebuilds): skin below, hair and brows above. Two
// morph targets move a few vertices.
std::string HeadModel() {
  std::string d = R"(flags normals light modulate
texture "h_faceskin" 8 226 182 150 210 166 134
texture "h_hair_a" 8 90 60 30 70 40 20
texture "h_brow_a" 8 60 40 20 50 30 10
material "skin" 255 255 255 255 texture "h_faceskin"
material "hair" 255 255 255 255 texture "h_hair_a"
material "brow" 255 255 255 255 texture "h_brow_a"
matdata "skin" 0 0 shader default
matdata "hair" 0 0 shader default
matdata "brow" 0 0 shader default
)";
  // Vertex r * 16 + c lies at -1 + c / 7.5 and -1 + r / 7.5, so positions run from -1 to 1 and the
  // texture coordinates, divided by 15, from 0 to 1. That makes 256 vertices, numbered 0 to 255.
  constexpr int kGrid = 16;
  for (int r = 0; r < kGrid; ++r)
    for (int c = 0; c < kGrid; ++c)
      d += "vertex " + std::to_string(-1.0 + c / 7.5) + " " + std::to_string(-1.0 + r / 7.5) + " 0 normal 0 0 -1 uv " +
           std::to_string(c / 15.0) + " " + std::to_string(r / 15.0) + "\n";
  const char* const materials[] = {"skin", "hair", "brow"};
  for (int band = 0; band < 3; ++band) {
    d += std::string("mesh \"") + materials[band] + "\"";
    // Each band takes five rows of cells: 0 to 4, 5 to 9 and 10 to 14. A cell also uses the vertex
    // row above it, so the last band ends exactly at vertex row 15.
    for (int r = band * 5; r < band * 5 + 5; ++r)
      for (int c = 0; c + 1 < kGrid; ++c) {
        const int v = r * kGrid + c;
        // Two triangles a cell with the same winding: cell 0 gives (0, 1, 16) and (1, 17, 16). The
        // last cell starts at v = 238 and its largest index is 238 + 17 = 255.
        for (int i : {v, v + 1, v + kGrid, v + 1, v + kGrid + 1, v + kGrid}) d += " " + std::to_string(i);
      }
    d += "\n";
  }
  // Vertices 17 and 18 are in row 1, in the skin band; vertex 200 is row 12, column 8, in the brow
  // band.
  d += "morph \"jaw_wide\" 1\ndelta 17 -0.1 0 0\ndelta 18 0.1 0 0\nmorph \"brow_up\" 1\ndelta 200 0 0.1 0\nmorphable\n";
  return d;
}

// An 8 x 8 file of one colour, four bytes a pixel. Only the second byte differs between files, so
// swapping one source for another changes the red alone.
std::vector<std::uint8_t> Source32File(std::uint8_t red) {
  writers::PntxDesc d;
  d.format = 1;
  d.width = 8;
  d.height = 8;
  for (int i = 0; i < 64; ++i)
    for (std::uint8_t b : {std::uint8_t{255}, red, std::uint8_t{128}, std::uint8_t{64}}) d.pixels.push_back(b);
  return writers::WritePntx(d);
}

// Adds a complete head to the raster fixture: clump, atomic and instanced geometry, a bound
// database and a filled texture cache. SetUp stops short of running the controller, so a test
// calls StepToReady first.
class ControllerRaster : public WorkingRaster {
 protected:
  void SetUp() override {
    WorkingRaster::SetUp();
    TULM::Mesh::InitRvlCompressedFormat();  // as the program does at start
    writers::ModelDesc desc;
    std::string error;
    ASSERT_TRUE(writers::ParseModelDescription(HeadModel(), &desc, &error)) << error;
    ASSERT_TRUE(writers::BuildModel(desc, &objects, &error)) << error;
    // The manager is made before the controller and outlives it, since tests still ask it for the
    // held character and the baking heap after the controller is gone.
    manager = std::make_unique<PelvanLifetimeManager>(&alloc, 2u);
    pelvan = std::make_unique<Pelvan>(&alloc, "wb_pelvan_final");  // brings the morph table
    clump = ZpClumpCreate();
    frame = ZwFrameCreate();
    ZpClumpSetFrame(clump, frame);
    // The default shaders draw with their materials' textures.
    for (ZpMaterial* m : objects.materials)
      static_cast<TULM::ShaderDefault*>(TULM::ZpTULMMaterialGetData(m)->opShader)->m_texture.texture = m->texture;
    atomic = ZpAtomicCreate();
    ZwFrame* af = ZwFrameCreate();
    // The atomic's frame hangs under the clump's frame, so the atomic moves with the clump.
    ZwFrameAddChild(frame, af);
    ZpAtomicSetFrame(atomic, af);
    ZpAtomicSetGeometry(atomic, objects.geometry, 0);
    _zpClumpAddAtomic(clump, atomic);
    // Instanced for the chip, its morph data in the table, as a loaded head is.
    ZpGeometry* g = objects.geometry;
    // The order matters: the controller must exist for the ReInstance singleton checked next, and
    // the geometry is instanced before the fixup that enters its morph data in the table.
    ASSERT_NE(_zwDlGeometryInstanceFast(g, g, &g->repEntry), nullptr);
    ASSERT_NE(TULM::Framework::ReInstance::GetSingletonPtr(), nullptr);
    TULM::Framework::AtomicMorphTargetFixup(atomic);
    ASSERT_NE(TULM::Framework::ReInstance::GetSingletonPtr()->getData(g), nullptr);
    bytes = writers::WritePndb(writers::SamplePndb({1, 2, 3, 4}));
    // The bytes are copied into 32-bit words so that the database starts on a word boundary. Size
    // / 4 + 1 leaves room for a partial last word: 10 bytes take 3 words. The true byte count is
    // still what is passed on.
    words.assign(bytes.size() / 4 + 1, 0);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    ASSERT_TRUE(pelvan->BindDatabase(words.data(), bytes.size()));
    pelvan->SetClump(clump);
    // Raised by 40 before each file, giving 50, 90, 130, 170 and 210. A sixth name would still fit
    // at 250, a seventh would wrap the byte.
    std::uint8_t red = 10;
    for (const char* name : {"h_faceears", "h_hair_a", "h_brow_a", "src_skin", "src_scar"}) {
      // The cache is given a pointer into the stored file. Growing the outer vector moves the
      // inner ones without moving their heap buffers, so pointers already handed out stay valid.
      sources.push_back(Source32File(red += 40));
      ASSERT_NE(Pelvan::GetTextureCache()->AddEntry(name, sources.back().data(),
                                                     static_cast<std::uint32_t>(sources.back().size())),
                nullptr);
    }
  }
  void TearDown() override {
    // The controller goes first, while the manager and the clump it was given still exist. The
    // base TearDown comes last because it checks that the allocator is empty. The reset does
    // nothing if a test has already destroyed the controller.
    pelvan.reset();
    manager.reset();
    ZpClumpDestroy(clump);
    objects.Destroy();
    WorkingRaster::TearDown();
  }
  void StepToReady() {
    pelvan->SetState(Pelvan::PreInitialize);
    // The states advance by one Process call at a time. The limit of 20 makes a controller that
    // never gets ready fail the test instead of looping forever.
    for (int i = 0; i < 20 && pelvan->GetState() != Pelvan::Ready; ++i) pelvan->Process();
    ASSERT_EQ(pelvan->GetState(), Pelvan::Ready);
  }
  // The texture the material draws with.
  static ZwTexture* Drawn(ZpMaterial* material) {
    // The cast holds because the head's description gives every material the default shader. That
    // shader keeps its own texture pointer, separate from the material's, and SetUp made the two
    // equal.
    auto* shader = static_cast<TULM::ShaderDefault*>(TULM::ZpTULMMaterialGetData(material)->opShader);
    return shader->m_texture.texture;
  }

  // Holds the geometry and materials; TearDown calls Destroy on it after the clump is gone.
  writers::ModelObjects objects;
  ZpClump* clump = nullptr;
  ZwFrame* frame = nullptr;
  ZpAtomic* atomic = nullptr;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> words;
  // Kept for the whole test, since the cache entries refer to these buffers and a test unloads one
  // by its address.
  std::vector<std::vector<std::uint8_t>> sources;
  std::unique_ptr<PelvanLifetimeManager> manager;
  std::unique_ptr<Pelvan> pelvan;
};

}  // namespace

TEST_F(ControllerRaster, TheDefaultsFillEveryWorkingTextureAndTintsRecolour) {
  StepToReady();
  ASSERT_EQ(pelvan->NumWorkingTextures(), 3u);
  ZpGeometry* g = objects.geometry;
  for (int m = 0; m < 3; ++m) {
    ZwTexture* drawn = Drawn(g->matList.materials[m]);
    SCOPED_TRACE(drawn->name);
    WorkingTexture* working = pelvan->GetWorkingTexture(drawn->name);
    ASSERT_NE(working, nullptr);
    EXPECT_EQ(working->GetTexture(), drawn) << "the material draws with the working texture";
    ASSERT_NE(drawn->raster, nullptr) << "filled by the defaults";
  }
  // The hair's tint recolours the hair and the brows that follow it.
  ZwRaster* hair = pelvan->GetWorkingTexture("h_hair_a")->GetTexture()->raster;
  // The upper-case name finds the texture the model calls "h_brow_a", so the lookup ignores case.
  ZwRaster* brow = pelvan->GetWorkingTexture("H_BROW_A")->GetTexture()->raster;
  const std::vector<ZwRGBA> hairBefore = ReadBack(hair), browBefore = ReadBack(brow);
  ASSERT_TRUE(pelvan->SetTint("Hair", 5));
  EXPECT_EQ(pelvan->GetTint("Brows"), 5);
  // Read through the raster pointers taken before the tint: the recolouring has to land in the
  // same rasters.
  const std::vector<ZwRGBA> hairAfter = ReadBack(hair), browAfter = ReadBack(brow);
  EXPECT_NE(std::memcmp(hairBefore.data(), hairAfter.data(), hairAfter.size() * 4), 0);
  EXPECT_NE(std::memcmp(browBefore.data(), browAfter.data(), browAfter.size() * 4), 0);
  // The scar's slider recomposites the skin.
  ZwRaster* skin = pelvan->GetWorkingTexture("h_faceskin")->GetTexture()->raster;
  const std::vector<ZwRGBA> skinBefore = ReadBack(skin);
  ASSERT_TRUE(pelvan->SetCompositeTextureSliderValue("h_faceskin", "blendfcscarleftchk", 1.0f, true));
  const std::vector<ZwRGBA> skinAfter = ReadBack(skin);
  EXPECT_NE(std::memcmp(skinBefore.data(), skinAfter.data(), skinAfter.size() * 4), 0);
  // "EMPTY" needs no source; a choice whose source is not cached is refused
  // and the old one kept.
  ASSERT_TRUE(pelvan->SetCompositeTextureSwapTexChoice("h_faceskin", "skin", 1, true));
  EXPECT_EQ(pelvan->GetCompositeTextureSwapTexChoice("h_faceskin", "skin"), 1);
  PXD::CResourceHandler::CResourceUnloadInfo unload;
  // The entry is named by its data pointer. Index 3 is the fourth name in SetUp's list.
  unload.m_pData = sources[3].data();  // "src_skin"
  Pelvan::GetTextureCache()->UnloadResource(unload);
  EXPECT_FALSE(pelvan->SetCompositeTextureSwapTexChoice("h_faceskin", "skin", 0, false));
  EXPECT_EQ(pelvan->GetCompositeTextureSwapTexChoice("h_faceskin", "skin"), 1);
}

TEST_F(ControllerRaster, TwoBakesGiveTwoIndependentClonesEachFreedByItsCharacter) {
  StepToReady();
  ZwTexture* skin = pelvan->GetWorkingTexture("h_faceskin")->GetTexture();
  // The baseline count before any bake, to which it must return once both characters are
  // destroyed.
  const std::int32_t references = skin->refCount;
  PelvanCharacter* first = pelvan->CreatePelvanCharacter(manager->GetAllocator());
  ASSERT_NE(first, nullptr);
  ZpClump* a = pelvan->BakePelvanCharacter(first);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(first->m_pClump, a);
  // The bake hands back a clone and leaves the clump given to the controller as it was set.
  EXPECT_NE(a, clump);
  PelvanCharacter* second = pelvan->CreatePelvanCharacter(manager->GetAllocator());
  ZpClump* b = pelvan->BakePelvanCharacter(second);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(ZpClumpGetNumAtomics(a), ZpClumpGetNumAtomics(b));
  // Each clone has a rebuilt geometry of its own, drawn with the working textures.
  for (ZpClump* c : {a, b}) {
    ZpGeometry* g = ZpAtomicGetGeometry(TULM::ZpClumpGetNthAtomic(c, 0));
    ASSERT_NE(g, objects.geometry);
    ASSERT_EQ(g->matList.numMaterials, 3);
    // In a clone, too, the material's pointer and the shader's pointer must name the same texture;
    // if only one were redirected, the model would draw with the wrong one.
    for (int m = 0; m < 3; ++m) EXPECT_EQ(g->matList.materials[m]->texture, Drawn(g->matList.materials[m]));
  }
  // The models' materials hold the working textures by references of their own.
  EXPECT_GT(skin->refCount, references);
  EXPECT_TRUE(pelvan->GetWorkingTexture("h_faceskin")->HasBakedRaster());
  pelvan->DestroyPelvanCharacter(first);
  pelvan->DestroyPelvanCharacter(second);
  EXPECT_EQ(skin->refCount, references);
  // By now both characters are destroyed, so only the working textures can still hold baked
  // rasters. The manager must stay alive for the count that follows.
  pelvan.reset();  // the baked rasters go with the working textures
  EXPECT_EQ(manager->GetBakingAllocator()->GetNumOutstandingAllocations(), 0) << "the baking heap is empty again";
}

TEST_F(ControllerRaster, TheHeldCharacterOutlivesTheController) {
  StepToReady();
  PelvanCharacter* character = pelvan->CreatePelvanCharacter(manager->GetAllocator());
  ASSERT_NE(pelvan->BakePelvanCharacter(character), nullptr);
  // The manager now holds the character, so the test does not destroy it through the controller,
  // which is about to go.
  manager->SetPelvanCharacter(character);
  pelvan.reset();  // the working textures go; the clone keeps its textures
  ZpClump* baked = manager->GetPelvanCharacter()->m_pClump;
  ASSERT_NE(baked, nullptr);
  ZpAtomic* first = TULM::ZpClumpGetNthAtomic(baked, 0);
  ASSERT_NE(first, nullptr);
  ZpGeometry* g = ZpAtomicGetGeometry(first);
  for (int m = 0; m < g->matList.numMaterials; ++m) {
    ZwTexture* t = g->matList.materials[m]->texture;
    ASSERT_NE(t, nullptr);
    // With the working textures gone, the clone's own references must be what keeps each texture
    // and its raster alive.
    EXPECT_GE(t->refCount, 1);
    EXPECT_NE(t->raster, nullptr);
  }
  // Clearing the slot is how the character is let go here, as there is no controller left to call
  // DestroyPelvanCharacter on. It happens before TearDown resets the manager and checks the
  // allocator.
  manager->SetPelvanCharacter(nullptr);
}
