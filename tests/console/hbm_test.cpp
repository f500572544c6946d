// HOME menu overlay: input sequences and the results of HBMCalc and
// HBMGetSelectBtnNum, the sounds it asks for, the black-out, and what the
// overlay paints into the next committed frame.
#include "console/hbm.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/vi.h"
#include "console/wpad.h"

namespace {

// The menu's sound callback is a plain function and so writes to this global. It lists the sound
// numbers in the order played and is cleared before each table case as well as in SetUp.
std::vector<int> gSounds;
// Only play events are recorded and answered with 1. Any other event returns 0 and leaves the list
// alone, so the expected lists hold nothing but played sounds.
int Sound(int event, int number) {
  if (event != HBM_SOUND_EVENT_PLAY) return 0;
  gSounds.push_back(number);
  return 1;
}

// Static storage keeps the pointers that Info hands out valid after it returns, for as long as the
// menu holds them.
char gBuffers[5][32];

HBMDataInfo Info() {
  HBMDataInfo info;
  info.layoutBuf = gBuffers[0];
  info.spkSeBuf = gBuffers[1];
  info.msgBuf = gBuffers[2];
  info.configBuf = gBuffers[3];
  info.mem = gBuffers[4];
  info.memSize = sizeof gBuffers[4];
  info.sound_callback = Sound;
  return info;
}

// One frame of input on channel 0: held buttons and the pointer (or none).
struct Frame {
  // This is the held state, not a press. A press is a button that is down now and was up in the
  // frame before, so a sequence needs a released frame first.
  u32 hold;
  bool pointer;
  f32 x, y;
};

// The midpoint is taken from the overlay's own box, so the pointer positions follow the layout if
// the buttons move.
KPADVec2 Centre(s32 button) {
  const console::hbm::Box b = console::hbm::ButtonBox(button);
  return {(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2};
}

// Feeds the frames one by one and stops at the first result of 0 or more, leaving later frames
// unused. lastCalc must not be null. With an empty list it receives -1.
s32 RunFrames(const std::vector<Frame>& frames, s32* lastCalc) {
  KPADStatus k{};
  HBMControllerData data;
  // The controller data points at k, so changing k in the loop is enough to give the next HBMCalc
  // call new input.
  data.wiiCon[0].kpad = &k;
  s32 result = -1;
  for (const Frame& f : frames) {
    k.hold = f.hold;
    k.dpd_valid_fg = f.pointer ? 1 : 0;
    k.pos = {f.x, f.y};
    result = HBMCalc(&data);
    if (result >= 0) break;
  }
  *lastCalc = result;
  return HBMGetSelectBtnNum();
}

class HomeMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    gSounds.clear();
    const HBMDataInfo info = Info();
    ASSERT_TRUE(HBMCreate(&info));
    HBMSetAdjustFlag(FALSE);
    HBMInit();
  }
  void TearDown() override { HBMDelete(); }
};

TEST_F(HomeMenu, InputSequencesAndTheChoicesTheyEndWith) {
  const KPADVec2 ret = Centre(HBM_SELECT_HOMEBTN), reset = Centre(HBM_SELECT_BTN2), menu = Centre(HBM_SELECT_BTN1);
  struct Case {
    const char* what;
    std::vector<Frame> frames;
    s32 calc;    // last HBMCalc result
    s32 select;  // HBMGetSelectBtnNum afterwards
    std::vector<int> sounds;
  };
  // Sounds follow changes: the pointer rests on reset for both frames of "A on reset", yet one
  // focus sound is expected, then the select sound. In the last case A is already down when the
  // pointer arrives, so focus changes but nothing is chosen.
  const Case cases[] = {
      {"HOME held from the press that opened the menu does nothing",
       {{WPAD_BUTTON_HOME, false, 0, 0}, {WPAD_BUTTON_HOME, false, 0, 0}}, -1, HBM_SELECT_NULL, {}},
      {"HOME again closes back to the game",
       {{WPAD_BUTTON_HOME, false, 0, 0}, {0, false, 0, 0}, {WPAD_BUTTON_HOME, false, 0, 0}},
       HBM_SELECT_HOMEBTN, HBM_SELECT_HOMEBTN, {HBM_SOUND_CANCEL}},
      {"B closes back to the game", {{0, false, 0, 0}, {WPAD_BUTTON_B, false, 0, 0}}, 0, 0, {HBM_SOUND_CANCEL}},
      {"A on reset", {{0, true, reset.x, reset.y}, {WPAD_BUTTON_A, true, reset.x, reset.y}}, 2, 2,
       {HBM_SOUND_FOCUS, HBM_SOUND_SELECT}},
      {"A on the system menu", {{0, true, menu.x, menu.y}, {WPAD_BUTTON_A, true, menu.x, menu.y}}, 1, 1,
       {HBM_SOUND_FOCUS, HBM_SOUND_SELECT}},
      {"A on return", {{0, true, ret.x, ret.y}, {WPAD_BUTTON_A, true, ret.x, ret.y}}, 0, 0,
       {HBM_SOUND_FOCUS, HBM_SOUND_SELECT}},
      {"A with nothing under the pointer", {{0, true, 0.0f, 0.9f}, {WPAD_BUTTON_A, true, 0.0f, 0.9f}}, -1,
       HBM_SELECT_NULL, {}},
      {"A without a pointer", {{WPAD_BUTTON_A, false, reset.x, reset.y}}, -1, HBM_SELECT_NULL, {}},
      {"focus moves from reset to menu, then A",
       {{0, true, reset.x, reset.y}, {0, true, menu.x, menu.y}, {WPAD_BUTTON_A, true, menu.x, menu.y}}, 1, 1,
       {HBM_SOUND_FOCUS, HBM_SOUND_FOCUS, HBM_SOUND_SELECT}},
      {"A held into the reset button does not choose it",
       {{WPAD_BUTTON_A, true, 0.0f, 0.9f}, {WPAD_BUTTON_A, true, reset.x, reset.y}}, -1, HBM_SELECT_NULL,
       {HBM_SOUND_FOCUS}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gSounds.clear();
    // Opens the menu afresh, since the case before may have closed it and left its choice behind.
    HBMInit();
    s32 calc = 0;
    EXPECT_EQ(RunFrames(c.frames, &calc), c.select);
    EXPECT_EQ(calc, c.calc);
    EXPECT_EQ(gSounds, c.sounds);
    // A negative result means that the menu is still running, so it must be open exactly in the
    // cases that end with -1.
    EXPECT_EQ(console::host::HBMIsOpen(), c.calc < 0);
  }
}

TEST_F(HomeMenu, BlackOutEndsWithResetAfterItsFramesAndIgnoresInput) {
  HBMStartBlackOut();
  KPADStatus k{};
  k.hold = WPAD_BUTTON_B;
  HBMControllerData data;
  data.wiiCon[0].kpad = &k;
  // These are calls 1 to HBM_BLACKOUT_FRAMES - 1, and the call after the loop is the one that must
  // finish. The streamed frame number shows where an early end happened.
  for (s32 frame = 1; frame < HBM_BLACKOUT_FRAMES; ++frame) ASSERT_LT(HBMCalc(&data), 0) << frame;
  EXPECT_EQ(HBMCalc(&data), HBM_SELECT_BTN2);
  EXPECT_EQ(HBMGetSelectBtnNum(), HBM_SELECT_BTN2);
  EXPECT_FALSE(console::host::HBMIsOpen());
}

TEST_F(HomeMenu, MissingBuffersMakeNoMenu) {
  HBMDataInfo info = Info();
  info.msgBuf = nullptr;
  EXPECT_FALSE(HBMCreate(&info));
  // SetUp had already made a valid menu. The failed create must leave none to open, not even that
  // earlier one.
  HBMInit();
  EXPECT_FALSE(console::host::HBMIsOpen());
  EXPECT_FALSE(HBMCreate(nullptr));
}

// The overlay draws at the flush that commits a new frame buffer.
class HomeMenuOverlay : public HomeMenu {
 protected:
  void SetUp() override {
    HomeMenu::SetUp();
    VIInit();
    GXRenderModeObj mode{};
    // The pixel positions in the tests, such as (160, 150), assume this 320 by 240 picture.
    mode.fbWidth = 320;
    mode.efbHeight = 240;
    mode.xfbHeight = 240;
    VIConfigure(&mode);
  }
  void TearDown() override {
    // The pixels are looked up by the address of frameBuffer, so they are released while that
    // member still exists.
    console::vi::ReleaseFramePixels(&frameBuffer);
    console::host::StopVideo();
    HomeMenu::TearDown();
  }
  // Repaints the whole picture before committing it, so dimming from an earlier flush cannot add
  // up. Alpha is left as it was, which the alpha test relies on. The returned view shows the
  // pixels after the overlay has painted.
  console::vi::FramePixels Flush(const u8 (&rgb)[3] = {200, 100, 50}) {
    console::vi::FramePixels p = console::vi::GetFramePixels(&frameBuffer);
    for (u32 i = 0; i < p.width * p.height; ++i)
      for (int c = 0; c < 3; ++c) p.rgba[i * 4 + c] = rgb[c];
    VISetNextFrameBuffer(&frameBuffer);
    VIFlush();
    return p;
  }
  // Four bytes per pixel, row by row: (160, 150) at width 320 is pixel 48160, byte 192640.
  static const u8* At(const console::vi::FramePixels& p, u32 x, u32 y) { return p.rgba + (y * p.width + x) * 4; }
  // Only the address matters, as the frame buffer's identity; the value is not read.
  int frameBuffer = 0;
};

TEST_F(HomeMenuOverlay, PanelIsPaintedOnlyWhenDrawnWhileOpen) {
  console::vi::FramePixels p = Flush();
  EXPECT_EQ(At(p, 0, 0)[0], 200);  // not drawn: the frame stays
  HBMDraw();
  p = Flush();
  EXPECT_EQ(At(p, 0, 0)[0], 100);  // the game dimmed behind the panel
  EXPECT_EQ(At(p, 0, 0)[2], 25);
  const u8* panel = At(p, 160, 150);  // below the buttons, inside the panel
  EXPECT_EQ(panel[0], 40);
  EXPECT_EQ(panel[2], 48);
  p = Flush();
  EXPECT_EQ(At(p, 0, 0)[0], 200);  // one draw, one frame
}

// Odd bytes show whether halving one colour leaks a bit into its neighbour.
TEST_F(HomeMenuOverlay, DimmingHalvesEachColourAndKeepsAlpha) {
  console::vi::FramePixels p = console::vi::GetFramePixels(&frameBuffer);
  for (u32 i = 0; i < p.width * p.height; ++i) p.rgba[i * 4 + 3] = 77;
  HBMDraw();
  // Halves round down: 201 gives 100, 255 gives 127 and 51 gives 25. If a whole little-endian
  // pixel were shifted without a mask, the low bit of 255 would add 128 to red and make it 228.
  p = Flush({201, 255, 51});
  const u8* corner = At(p, 0, 0);
  EXPECT_EQ(corner[0], 100);
  EXPECT_EQ(corner[1], 127);
  EXPECT_EQ(corner[2], 25);
  EXPECT_EQ(corner[3], 77);
  EXPECT_EQ(At(p, 160, 150)[1], 40);  // the opaque panel over it
}

}  // namespace
