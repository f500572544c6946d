// The movie video driver on the software graphics chip: the picture's
// colours through the lookup tables and stages (BT.601), its placement and
// scale, the letterbox bars on 4:3 and none on 16:9, and a redraw of the
// kept frame.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/camera.h"
#include "engine/core/image.h"
#include "engine/driver/driver_fixture.h"
#include "console/sc.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_raster.h"
#include "framework/modules/mirl/mirl.h"
#include "framework/modules/mirl/video_driver.h"
#include "framework/modules/sarngraph/shape/shape.h"
#include "moviecodec/vp6.h"
#include "platform/allocator/allocator.h"
#include "writers/movie_writer.h"

namespace {

using drivertest::DriverTest;

// Draws pictures through the movie video driver and peeks the resulting pixels out of the software
// chip's frame buffer. TestFrame lays out a planar picture and hangs it on a shape as shared data;
// the MovieDriver fixture starts the engine at a chosen aspect ratio and owns the camera. A test
// calls Start, then Clear, creates and places a driver, draws, and compares pixels. Memory taken
// by the mirl code and by the shapes is counted in one heap that must be empty at TearDown, so a
// test has to delete its driver and let its frame go first.
class Heap : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    ++live;
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 33
    // becomes 64.
    return std::aligned_alloc(32, (size + 31) & ~std::size_t{31});
  }
  void Free(void* p, std::size_t) override {
    if (p != nullptr) --live;
    std::free(p);
  }
  // The heap is a global that outlives its users, so the reference counts are constants and
  // nothing is destroyed on release.
  int AddRef() override { return 2; }
  int Release() override { return 1; }
  int live = 0;
} g_heap;

// Adapts the heap to the plain function pointer mirl_sys takes; the name and the last three
// numbers are ignored.
void* Alloc(const char*, std::int32_t size, std::int32_t, std::int32_t, std::int32_t) {
  return g_heap.Alloc(static_cast<std::size_t>(size), KZ::TagValuePair());
}
void Free(void* p) { g_heap.Free(p, 0); }

// A frame of the decoder's bordered layout, w x h; the left half of the
// picture has luma yl, the right half yr; chroma u (Cb) and v (Cr).
struct TestFrame {
  TestFrame(int w, int h, std::uint8_t yl, std::uint8_t yr, std::uint8_t u, std::uint8_t v) {
    // The chroma stride is half the bordered luma stride, borders included.
    const int ys = w + 2 * VP6_LUMA_BORDER, cs = ys / 2;
    const int ySize = ys * (h + 2 * VP6_LUMA_BORDER), cSize = cs * (h / 2 + 2 * VP6_CHROMA_BORDER);
    block.assign(static_cast<std::size_t>(ySize + 2 * cSize), 0);
    // The border is filled along with the picture, so a sample taken just across the edge still
    // reads the luma of its own half.
    for (int r = 0; r < h + 2 * VP6_LUMA_BORDER; ++r)
      for (int x = 0; x < ys; ++x) block[static_cast<std::size_t>(r * ys + x)] = x < VP6_LUMA_BORDER + w / 2 ? yl : yr;
    // Cb comes before Cr after the luma plane; swapped, the blue and red terms would trade places.
    std::memset(block.data() + ySize, u, static_cast<std::size_t>(cSize));
    std::memset(block.data() + ySize + cSize, v, static_cast<std::size_t>(cSize));
    SarnShape::CreateStruct c;
    c.mShapeElements = SarnShape::kShapeTexture;
    c.mTextureType = SarnShape::GSH_YV12;
    c.mWidth = w;
    c.mHeight = h;
    // With shared data the shape holds no texels of its own and only points at the block, which
    // must stay alive as long as the shape is drawn.
    c.mTextureSharedData = SarnShape::FLAG_ENABLED;
    frame.m_FrameType = MIRL::FRAME_VP6;
    frame.m_Shp = SarnShape::Shape::Create(c, 0);
    frame.m_Shp->GetTexture()->SetData(block.data(), static_cast<std::int32_t>(block.size()));
  }
  // The destructor body runs before the members go, so the shape is destroyed while the block it
  // points at still exists.
  ~TestFrame() { SarnShape::ShapeElement::Destroy(frame.m_Shp); }
  std::vector<std::uint8_t> block;
  MIRL::FRAME frame;
};

class MovieDriver : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    MIRL::mirl_sys.AllocMemFunc = Alloc;
    MIRL::mirl_sys.FreeMemFunc = Free;
    SarnShape::GraphObject::SetAllocator(&g_heap);
  }
  void Start(std::uint8_t aspect) {
    console::host::ConsoleSettings settings;
    settings.aspectRatio = aspect;
    // The aspect ratio is set before the engine starts, so start-up code already sees the value
    // the test asked for.
    console::host::SetSettings(&settings);
    OpenAndStart(zwDlPIXELFMTRGB8Z24);
    camera_ = ZwCameraCreate();
    raster_ = ZwRasterCreate(640, 480, 0, zwDlRASTERTYPECAMERA);
    ZwCameraSetRaster(camera_, raster_);
  }
  void Clear() {
    ASSERT_NE(nullptr, ZwCameraBeginUpdate(camera_));
    // This blue differs from the black bars and from the pictures drawn over it, so an untouched
    // pixel can be told apart.
    ZwRGBA background{0, 0, 200, 255};
    ZwCameraClear(camera_, &background, zwCAMERACLEARIMAGE | zwCAMERACLEARZ);
    ZwCameraEndUpdate(camera_);
  }
  void TearDown() override {
    // The camera stays null when a test did not get through Start, and then there is nothing to
    // destroy.
    if (camera_ != nullptr) {
      ZwRasterDestroy(raster_);
      ZwCameraDestroy(camera_);
    }
    DriverTest::TearDown();
    EXPECT_EQ(g_heap.live, 0);
  }
  static GXColor At(std::uint32_t x, std::uint32_t y) {
    // Waits until the chip has worked off its commands; a peek before that could read the pixel
    // from before the draw.
    GXDrawDone();
    return console::host::GXPeekEfbColor(x, y);
  }
  // The movie player's placement: the picture covers (x, y, w, h).
  static void Place(MIRL::VIDEO_DRIVER* d, float x, float y, float w, float h, float pw, float ph) {
    d->SetScale(w / pw, h / ph);
    // The driver is handed the corner less half the drawn size: for a corner at 100, 50 and a size
    // of 64 x 96 that is 68, 2.
    d->SetPosition(x - 0.5f * w, y - 0.5f * h, 0);
  }
  ZwCamera* camera_ = nullptr;
  ZwRaster* raster_ = nullptr;
};

void ExpectNear(GXColor c, int r, int g, int b, const char* where) {
  // The tolerance of 3 leaves room for rounding in the 8-bit tables and in the blending; alpha is
  // not compared.
  EXPECT_NEAR(c.r, r, 3) << where;
  EXPECT_NEAR(c.g, g, 3) << where;
  EXPECT_NEAR(c.b, b, 3) << where;
}

TEST(MovieDriverTables, EntriesHoldTheColourTerms) {
  MIRL::tBigYUVSwizzler s;
  MIRL::FillYUVTables(&s);
  struct Case {
    int n;
    std::uint8_t y[2], cr[2], cb[2];
  } const cases[] = {
      {128, {255, 128}, {128, 85}, {42, 128}},
      {0, {255, 0}, {38, 131}, {64, 14}},
      {255, {255, 255}, {217, 39}, {20, 240}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.YClutData[2 * c.n], c.y[0]) << c.n;
    EXPECT_EQ(s.YClutData[2 * c.n + 1], c.y[1]) << c.n;
    EXPECT_EQ(s.CrClutData[2 * c.n], c.cr[0]) << c.n;
    EXPECT_EQ(s.CrClutData[2 * c.n + 1], c.cr[1]) << c.n;
    EXPECT_EQ(s.CbClutData[2 * c.n], c.cb[0]) << c.n;
    EXPECT_EQ(s.CbClutData[2 * c.n + 1], c.cb[1]) << c.n;
  }
}

TEST_F(MovieDriver, WideScreenPictureFillsItsRectangleInBt601Colours) {
  Start(SC_ASPECT_RATIO_16x9);
  Clear();
  // Left half a dark saturated red, right half the same chroma brighter.
  TestFrame f(64, 48, 81, 128, 90, 240);
  MIRL::VIDEO_DRIVER* d = MIRL::ZW_VD_create(nullptr, &f.frame, MIRL::VD_YUY2, camera_);
  ASSERT_NE(d, nullptr);
  Place(d, 0, 0, 640, 480, 64, 48);
  d->Draw(&f.frame);
  // R = Y + 1.402 (Cr - 128), G = Y - 0.34414 (Cb - 128) - 0.71414 (Cr - 128),
  // B = Y + 1.772 (Cb - 128), clamped. The chroma covers the whole picture;
  // the right half differs in luma only.
  ExpectNear(At(100, 2), 238, 14, 14, "left, top row: no bar on 16:9");
  ExpectNear(At(100, 240), 238, 14, 14, "left middle");
  // Red is 128 + 1.402 * 112 = 285 and clamps to 255; green and blue come to about 61.
  ExpectNear(At(540, 477), 255, 61, 61, "right, bottom row");
  MIRL::Delete(d);
}

TEST_F(MovieDriver, FourByThreeGetsBlackBarsAndRedrawsTheKeptFrame) {
  Start(SC_ASPECT_RATIO_4x3);
  Clear();
  // Chroma 128 is neutral, so red, green and blue all equal the luma and one grey value describes
  // a pixel.
  TestFrame f(640, 480, 200, 60, 128, 128);
  MIRL::VIDEO_DRIVER* d = MIRL::ZW_VD_create(nullptr, &f.frame, MIRL::VD_YUY2, camera_);
  ASSERT_NE(d, nullptr);
  Place(d, 0, 0, 640, 480, 640, 480);
  d->Draw(&f.frame);
  // A 16:9 band 640 wide is 360 lines high, which leaves bars of 60 lines: 59 is bar, 61 and 418
  // are picture, 421 is bar again.
  struct Probe {
    std::uint32_t x, y;
    int grey;  // -1: black bar
  } const probes[] = {
      {100, 0, -1}, {100, 59, -1}, {100, 61, 200}, {540, 240, 60}, {100, 418, 200}, {540, 421, -1}, {540, 479, -1},
  };
  auto check = [&](const char* pass) {
    for (const Probe& p : probes) {
      SCOPED_TRACE(testing::Message() << pass << " " << p.x << "," << p.y);
      const int v = p.grey < 0 ? 0 : p.grey;
      ExpectNear(At(p.x, p.y), v, v, v, "");
    }
  };
  check("draw");
  Clear();
  EXPECT_EQ(At(100, 240).b, 200);
  // ReDraw is given no frame, so what reappears on the cleared screen comes from what the driver
  // kept at Draw.
  d->ReDraw();
  check("redraw");
  MIRL::Delete(d);
}

TEST_F(MovieDriver, APictureInARectangleStaysInsideIt) {
  Start(SC_ASPECT_RATIO_16x9);
  Clear();
  TestFrame f(32, 32, 150, 150, 128, 128);
  MIRL::VIDEO_DRIVER* d = MIRL::ZW_VD_create(nullptr, &f.frame, MIRL::VD_YUY2, camera_);
  ASSERT_NE(d, nullptr);
  // The scales differ, 64 / 32 = 2 across and 96 / 32 = 3 down, so mixed-up axes would show. The
  // picture covers columns 100 to 163 and rows 50 to 145.
  Place(d, 100, 50, 64, 96, 32, 32);
  d->Draw(&f.frame);
  ExpectNear(At(101, 51), 150, 150, 150, "inside top-left");
  ExpectNear(At(162, 144), 150, 150, 150, "inside bottom-right");
  ExpectNear(At(99, 60), 0, 0, 200, "left of it");
  ExpectNear(At(120, 147), 0, 0, 200, "below it");
  ExpectNear(At(165, 60), 0, 0, 200, "right of it");
  MIRL::Delete(d);
  // A frame without a picture makes no driver.
  MIRL::FRAME empty;
  // The camera is valid here, so the missing shape alone must lead to null.
  EXPECT_EQ(MIRL::ZW_VD_create(nullptr, &empty, MIRL::VD_YUY2, camera_), nullptr);
}

}  // namespace

namespace {

// A frame decoded by the real decoder from the writer's flat key frame,
// drawn through the driver: every pixel shows the BT.601 colour of the
// decoded planes.
TEST_F(MovieDriver, ARealDecodedFrameShowsInItsColours) {
  Start(SC_ASPECT_RATIO_16x9);
  Clear();
  constexpr int w = 64, h = 48;
  VP6_PB_INSTANCE decoder = nullptr;
  ASSERT_EQ(VP6_StartDecoder(&decoder, w, h), 0);
  const std::vector<std::uint8_t> key = quillmoor::writers::MovieWriter::Vp6FlatKeyFrame(w, h, 63);
  ASSERT_EQ(VP6_DecodeFrameToYUV(decoder, key.data(), static_cast<std::uint32_t>(key.size())), 0);
  VP6_YUV_CONFIG c{};
  VP6_GetYUVConfig(decoder, &c);
  TestFrame f(w, h, 0, 0, 0, 0);
  // The shape now points into the decoder's own buffer, so the decoder may be stopped only after
  // the driver is deleted.
  f.frame.m_Shp->GetTexture()->SetData(c.Buffer, static_cast<std::int32_t>(c.BufferSize));
  MIRL::VIDEO_DRIVER* d = MIRL::ZW_VD_create(nullptr, &f.frame, MIRL::VD_YUY2, camera_);
  ASSERT_NE(d, nullptr);
  Place(d, 0, 0, 640, 480, w, h);
  d->Draw(&f.frame);
  // The frame is flat, so the first sample of each plane stands for the whole plane.
  const float y = c.YBuffer[0], cb = c.UBuffer[0] - 128.0f, cr = c.VBuffer[0] - 128.0f;
  auto clamp = [](float v) { return static_cast<int>(v < 0 ? 0 : v > 255 ? 255 : v); };
  const int r = clamp(y + 1.402f * cr), g = clamp(y - 0.34414f * cb - 0.71414f * cr), b = clamp(y + 1.772f * cb);
  // Nine points take in the corners, the edges and the centre, where a wrong border offset or
  // scale would show first.
  for (std::uint32_t py : {0u, 240u, 479u})
    for (std::uint32_t px : {0u, 320u, 639u}) ExpectNear(At(px, py), r, g, b, "decoded picture");
  MIRL::Delete(d);
  VP6_StopDecoder(&decoder);
}

}  // namespace
