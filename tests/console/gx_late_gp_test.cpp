// The late GP: flushed commands run at the next retrace, so memory the CPU
// changes or frees before a draw's token comes back shows in the picture.
#include <cstring>
#include <vector>

#include "console/clock.h"
#include "console/host.h"
#include "console/vi.h"
#include "gx_fixture.h"

namespace {

using gxtest::GxTest;

class GxLateGp : public GxTest {
 protected:
  void SetUp() override {
    GxTest::SetUp();
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    VIInit();
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    console::host::GXSetLateGp(true);
  }
  void TearDown() override {
    console::host::GXSetLateGp(false);
    console::host::SetClockMode(console::host::ClockMode::Real);
    GxTest::TearDown();
  }

  // A quad over the whole target whose colour is element 0 of `colours`
  // (RGBA8), then a draw-sync token.
  static void DrawFrom(const std::uint8_t* colours, std::uint16_t token) {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_INDEX8);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetArray(GX_VA_CLR0, colours, 4);
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    const float xs[4] = {0, 64, 64, 0}, ys[4] = {0, 0, 64, 64};
    for (int i = 0; i < 4; ++i) {
      GXPosition3f32(xs[i], ys[i], 0.5f);
      GXColor1x8(0);
    }
    GXSetDrawSync(token);
  }

  // Polls the token as the driver does, a field at a time.
  static void WaitToken(std::uint16_t token) {
    for (int field = 0; field < 4 && GXReadDrawSync() != token; ++field) console::host::AdvanceFields(1);
  }
};

TEST_F(GxLateGp, TokensComeBackAtTheNextRetrace) {
  GXSetDrawSync(7);
  alignas(32) std::uint8_t white[4] = {255, 255, 255, 255};
  DrawFrom(white, 8);
  EXPECT_NE(GXReadDrawSync(), 8);  // flushed, not yet run
  console::host::AdvanceFields(1);
  EXPECT_EQ(GXReadDrawSync(), 8);
  EXPECT_EQ(Pixel(10, 10).r, 255);
}

// Each row frees or rewrites the memory a draw reads, before or after
// waiting for its token; only after the wait does the picture hold what the
// draw was given.
TEST_F(GxLateGp, MemoryChangedBeforeTheTokenShowsInThePicture) {
  struct Case {
    const char* name;
    bool waitFirst;
    bool poison;  // freed (poisoned) rather than rewritten in blue
    GXColor expected;
  };
  const Case cases[] = {
      {"rewritten before the wait", false, false, {0, 0, 255, 255}},
      {"freed before the wait", false, true, {0xDB, 0xDB, 0xDB, 255}},
      {"rewritten after the wait", true, false, {255, 0, 0, 255}},
      {"freed after the wait", true, true, {255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear(GXColor{0, 0, 0, 255});
    std::vector<std::uint8_t> colours = {255, 0, 0, 255};
    DrawFrom(colours.data(), 20);
    if (c.waitFirst) WaitToken(20);
    if (c.poison) console::host::GXPoisonFreed(colours.data(), colours.size());
    else colours = {0, 0, 255, 255};
    WaitToken(20);
    const GXColor p = Pixel(10, 10);
    EXPECT_EQ(p.r, c.expected.r);
    EXPECT_EQ(p.g, c.expected.g);
    EXPECT_EQ(p.b, c.expected.b);
    GXSetDrawSync(0);
    GXDrawDone();
  }
}

// A display list freed before its token draws nothing; waiting for what
// stands for the GP finishing (GXDrawDone) runs it at once.
TEST_F(GxLateGp, FreedDisplayListDrawsNothingAndDrawDoneRunsEverything) {
  alignas(32) std::uint8_t colours[4] = {0, 255, 0, 255};
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
  GXSetVtxDesc(GX_VA_CLR0, GX_INDEX8);
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XY, GX_U8, 0);
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  alignas(32) std::uint8_t positions[8] = {0, 0, 64, 0, 64, 64, 0, 64};
  GXSetArray(GX_VA_POS, positions, 2);
  GXSetArray(GX_VA_CLR0, colours, 4);
  alignas(32) std::uint8_t list[32] = {0x80 | GX_VTXFMT1, 0, 4, 0, 0, 1, 0, 2, 0, 3, 0};
  for (bool freed : {true, false}) {
    SCOPED_TRACE(freed ? "freed" : "kept");
    Clear(GXColor{0, 0, 0, 255});
    GXDrawDone();
    GXCallDisplayList(list, sizeof list);
    GXFlush();
    if (freed) {
      std::vector<std::uint8_t> copy(list, list + sizeof list);
      console::host::GXPoisonFreed(list, sizeof list);
      console::host::AdvanceFields(1);
      EXPECT_EQ(Pixel(10, 10).g, 0);
      std::memcpy(list, copy.data(), copy.size());
    } else {
      GXDrawDone();
      EXPECT_EQ(Pixel(10, 10).g, 255);
    }
  }
}

}  // namespace
