// Flare elements: the segments of rings and stars, the strip's vertices and
// colours, the place on the line through the screen centre, and rings drawn
// on the chip with and without a hiding occlusion sample.
#include "effects/types/flare_draw.h"

#include <cmath>

#include <gtest/gtest.h>

#include "console/host.h"
#include "effects/gx/render_glue.h"
#include "effects/types/corona_occlusion.h"
#include "writers/display_setup.h"

namespace {

using namespace TULM::Fulgor;

TEST(FlareDraw, SegmentsAreClampedAndEvenForStars) {
  struct Row {
    std::uint8_t type, resolution;
    int segments;
  };
  // Rings keep 3 to 32 segments and stars 4 to 32, rounded up to an even count so the two radii
  // still alternate where the strip closes: 5 becomes 6, 2 becomes 4, and 33 stops at 32.
  const Row rows[] = {{1, 2, 3}, {2, 5, 6}, {2, 2, 4}, {1, 5, 5}, {1, 40, 32}, {2, 33, 32}, {0, 0, 3}};
  for (const Row& r : rows) EXPECT_EQ(FlareSegments(r.type, r.resolution), r.segments) << int{r.type} << " " << int{r.resolution};
}

TEST(FlareDraw, AnOffsetOfOneSitsAtTheScreenCentre) {
  TSampleInfo info;
  info.x = 100.0f;
  info.y = 80.0f;
  // dx and dy run from the source to the centre of a 640 by 480 screen, and the offset scales
  // them: 100 + 0.5 * 220 = 210.
  info.dx = 320.0f - 100.0f;
  info.dy = 240.0f - 80.0f;
  float x, y;
  FlareCentre(info, 1.0f, x, y);
  EXPECT_FLOAT_EQ(x, 320.0f);
  EXPECT_FLOAT_EQ(y, 240.0f);
  FlareCentre(info, 0.0f, x, y);
  EXPECT_FLOAT_EQ(x, 100.0f);
  FlareCentre(info, 0.5f, x, y);
  EXPECT_FLOAT_EQ(x, 210.0f);
}

TEST(FlareDraw, StarsAlternateTheirRadiiAroundTheCentreAndColoursTakeTheAlpha) {
  FlareElement star;
  star.type = 2;
  star.resolution = 5;
  star.radius0 = 1.0f;
  star.radius1 = 3.0f;
  star.rgba0 = 0x10203080u;
  star.rgba1 = 0x405060FFu;
  // Six segments give seven centre and rim pairs, the last closing the star. Radii 1 and 3 double
  // to 2 and 6; alpha 0x80 halves to 0x40, and 0xFF to 127.5, cut to 0x7F.
  const std::vector<FlareVertex> v = FlareStrip(star, 50.0f, 60.0f, 2.0f, 2.0f, 0.5f);
  ASSERT_EQ(v.size(), 2u * (6 + 1));
  for (std::size_t i = 0; i < v.size(); i += 2) {
    EXPECT_FLOAT_EQ(v[i].x, 50.0f);
    EXPECT_FLOAT_EQ(v[i].y, 60.0f);
    const float r = std::hypot(v[i + 1].x - 50.0f, v[i + 1].y - 60.0f);
    EXPECT_NEAR(r, (i / 2) % 2 == 0 ? 2.0f : 6.0f, 1e-4f) << i;
    EXPECT_EQ(v[i].colour.a, 0x40);
    EXPECT_EQ(v[i + 1].colour.a, 0x7F);
    EXPECT_EQ(v[i + 1].colour.r, 0x40);
  }
  FlareElement ring;
  ring.type = 1;
  ring.resolution = 2;
  EXPECT_EQ(FlareStrip(ring, 0, 0, 1, 1, 1).size(), 2u * (3 + 1));
}

class FlareChipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillmoor::tools::DisplaySetup::Options options;
    options.camera = true;
    display = new quillmoor::tools::DisplaySetup(options);
    ASSERT_TRUE(display->Ok());
    Glue_InitModule();
  }
  void TearDown() override {
    Glue_CloseModule();
    delete display;
  }
  static void Black() {
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    GXSetDispCopySrc(0, 0, 640, 480);
    // The clear argument 1 resets the frame buffer to black and farthest depth as it copies; that
    // clear is the purpose here, not the copy.
    GXCopyDisp(nullptr, 1);
    GXDrawDone();
  }
  quillmoor::tools::DisplaySetup* display = nullptr;
};

// A ring has its hole; behind a hiding sample it draws nothing.
TEST_F(FlareChipTest, ARingIsDrawnAroundItsHoleAndHiddenByTheSample) {
  FlareElement ring;
  ring.type = 1;
  ring.resolution = 16;
  ring.radius0 = 10.0f;
  ring.radius1 = 20.0f;
  ring.rgba0 = ring.rgba1 = 0xFF8000FFu;
  // The open pass comes first and shows that the ring does draw, so black in the second is owed to
  // the sample.
  for (bool hidden : {false, true}) {
    Black();
    BeginScreenSpace(display->Camera());
    if (hidden) Corona_SampleOcclusion(1, 1, 0.5f, 4, 4, false, 640, 480);  // under 4 pixels: hidden
    DrawFlareStrip(FlareStrip(ring, 320.0f, 240.0f, 1.0f, 1.0f, 1.0f), hidden);
    EndScreenSpace(display->Camera());
    GXDrawDone();
    // The hole is read at the centre, inside radius 10, and the band 15 pixels out, midway between
    // the two radii.
    const GXColor hole = console::host::GXPeekEfbColor(320, 240), band = console::host::GXPeekEfbColor(335, 240);
    EXPECT_EQ(hole.r, 0) << hidden;
    EXPECT_EQ(band.r, hidden ? 0 : 255) << hidden;
  }
}

}  // namespace
