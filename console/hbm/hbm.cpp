// The HOME button menu overlay: a panel of three buttons chosen with the
// pointer and A, closed with HOME or B, drawn over the frame at the next
// VIFlush.
#include "console/hbm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "console/vi.h"
#include "console/wpad.h"

namespace {

// One instance serves the game's HBM calls and the painter that VI calls, so each of them takes
// guard before touching any other member.
struct MenuState {
  std::mutex guard;
  bool created = false;
  bool open = false;
  // Set by HBMDraw and cleared by the painter, so each drawn frame needs its own HBMDraw call.
  bool drawPending = false;
  bool adjust = false;
  s32 focus = HBM_SELECT_NULL;
  // Stays HBM_SELECT_NULL while the menu is open and holds the outcome once Close has run.
  s32 select = HBM_SELECT_NULL;
  s32 blackOut = 0;  // fields of the running black-out, 0 for none
  HBMSoundCallback sound = nullptr;
  // Buttons each channel held when HBMCalc last looked at it; new presses are found against these.
  u32 previousHold[4] = {};
};

MenuState& State() {
  static MenuState* state = new MenuState;  // the overlay may run during static destruction
  return *state;
}

// Listed left to right as ButtonBox places them; kLabels is matched by index, so both arrays must
// keep the same order.
constexpr s32 kButtons[3] = {HBM_SELECT_HOMEBTN, HBM_SELECT_BTN2, HBM_SELECT_BTN1};
constexpr const char* kLabels[3] = {"RETURN", "RESET", "WII MENU"};

// 5 x 7 glyphs of the letters the panel writes, rows top first, bit 4 left.
struct Glyph {
  char c;
  u8 rows[7];
};
// Only letters found in the title and kLabels are here; a new label needs its missing letters
// added, or Text leaves gaps for them.
constexpr Glyph kGlyphs[] = {
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
};
constexpr int kGlyphScale = 2;
// Five columns plus one blank column, so letters start 12 pixels apart at scale 2.
constexpr int kGlyphAdvance = 6 * kGlyphScale;

// Runs the callback with guard held. The mutex is not recursive, so the callback must not call
// back into the HBM functions that lock it.
void PlaySound(MenuState& s, int number) {
  if (s.sound) s.sound(HBM_SOUND_EVENT_PLAY, number);
}

u8 Blend(u8 dst, u8 src, u32 alpha) { return static_cast<u8>((src * alpha + dst * (255 - alpha) + 127) / 255); }

struct Painter {
  console::vi::FramePixels p;

  // Maps the pointer's -1..1 range onto 0..width: x = -0.95 on a 640-pixel picture lands on column
  // 16. PixelY does the same downwards, with -1 at the top row.
  int PixelX(f32 x) const { return static_cast<int>(std::lround((x + 1.0f) * 0.5f * static_cast<f32>(p.width))); }
  int PixelY(f32 y) const { return static_cast<int>(std::lround((y + 1.0f) * 0.5f * static_cast<f32>(p.height))); }

  // Covers x0..x1 and y0..y1 with the far edges excluded and clips to the picture, so callers may
  // pass boxes that reach outside it. An empty or reversed box draws nothing, and the alpha byte
  // is left alone.
  void Fill(int x0, int y0, int x1, int y1, u8 r, u8 g, u8 b, u32 a) {
    if (a == 0) return;
    const int left = std::max(x0, 0), right = std::min(x1, static_cast<int>(p.width));
    for (int y = std::max(y0, 0); y < std::min(y1, static_cast<int>(p.height)); ++y) {
      u8* px = p.rgba + (static_cast<size_t>(y) * p.width + static_cast<size_t>(left)) * 4;
      for (int x = left; x < right; ++x, px += 4) {
        if (a == 255) {  // blending at full alpha gives the source
          px[0] = r;
          px[1] = g;
          px[2] = b;
          continue;
        }
        px[0] = Blend(px[0], r, a);
        px[1] = Blend(px[1], g, a);
        px[2] = Blend(px[2], b, a);
      }
    }
  }

  void Text(const char* text, int centreX, int centreY) {
    // The last letter's trailing gap is not counted: "RESET" is 5 * 12 - 2 = 58 pixels wide and
    // starts 29 left of the centre.
    const int width = static_cast<int>(std::strlen(text)) * kGlyphAdvance - kGlyphScale;
    int x = centreX - width / 2;
    const int y = centreY - 7 * kGlyphScale / 2;
    for (const char* c = text; *c; ++c, x += kGlyphAdvance) {
      for (const Glyph& g : kGlyphs) {
        // A character without a glyph, such as the space in "HOME MENU", draws nothing but still
        // advances x.
        if (g.c != *c) continue;
        for (int row = 0; row < 7; ++row)
          for (int col = 0; col < 5; ++col)
            if (g.rows[row] & (0x10 >> col))
              Fill(x + col * kGlyphScale, y + row * kGlyphScale, x + (col + 1) * kGlyphScale,
                   y + (row + 1) * kGlyphScale, 255, 255, 255, 255);
      }
    }
  }

  void Panel(const MenuState& s) {
    // The game shows dimmed behind the panel.
    // Each colour byte halved, a word at a time; alpha (byte 3) kept.
    for (size_t i = 0; i < static_cast<size_t>(p.width) * p.height; ++i) {
      // The shift moves each byte's lowest bit into the top of the byte below; the 0x7F masks drop
      // it, so 200 becomes 100 whatever its neighbour holds. The masks take alpha as the word's
      // top byte, which means a little-endian host.
      u32 w;
      std::memcpy(&w, p.rgba + i * 4, 4);
      w = ((w >> 1) & 0x007F7F7Fu) | (w & 0xFF000000u);
      std::memcpy(p.rgba + i * 4, &w, 4);
    }
    // Scaling around x = 0 keeps the narrowed panel centred. HBMCalc applies the same 0.75 to its
    // hit boxes, so the two must change together.
    const f32 sx = s.adjust ? 0.75f : 1.0f;
    Fill(PixelX(-0.95f * sx), PixelY(-0.5f), PixelX(0.95f * sx), PixelY(0.4f), 40, 40, 48, 255);
    Text("HOME MENU", PixelX(0.0f), PixelY(-0.33f));
    for (int i = 0; i < 3; ++i) {
      const console::hbm::Box b = console::hbm::ButtonBox(kButtons[i]);
      const int x0 = PixelX(b.x0 * sx), x1 = PixelX(b.x1 * sx), y0 = PixelY(b.y0), y1 = PixelY(b.y1);
      // The coloured fill that follows is inset by two pixels, which leaves this white as the
      // button's border.
      Fill(x0, y0, x1, y1, 255, 255, 255, 255);
      const bool focused = s.focus == kButtons[i];
      Fill(x0 + 2, y0 + 2, x1 - 2, y1 - 2, focused ? 90 : 70, focused ? 140 : 70, focused ? 220 : 90, 255);
      Text(kLabels[i], (x0 + x1) / 2, (y0 + y1) / 2);
    }
    if (s.blackOut > 0) {
      // Grows to 255 as the count reaches HBM_BLACKOUT_FRAMES; the min keeps it within what Blend
      // accepts. Painted last so that it covers the panel too.
      const u32 a = static_cast<u32>(std::min(s.blackOut, HBM_BLACKOUT_FRAMES) * 255 / HBM_BLACKOUT_FRAMES);
      Fill(0, 0, static_cast<int>(p.width), static_cast<int>(p.height), 0, 0, 0, a);
    }
  }
};

void PaintOverlay(console::vi::FramePixels picture, void*) {
  MenuState& s = State();
  std::lock_guard lock(s.guard);
  // Leaves drawPending set, so the request carries over to the next picture that has pixels.
  if (picture.rgba == nullptr) return;
  Painter painter{picture};
  if (s.drawPending && s.open) painter.Panel(s);
  s.drawPending = false;
}

void InstallOverlay() {
  // The static initialiser runs once, so creating the menu again does not register again. The
  // overlay stays registered after HBMDelete and then paints nothing, because open is false.
  static const bool installed = [] {
    console::vi::SetFrameOverlay(PaintOverlay, nullptr);
    return true;
  }();
  (void)installed;
}

// The far edges are excluded, so the all-zero box ButtonBox gives for an unknown number contains
// no point.
bool Inside(const console::hbm::Box& b, const KPADVec2& pos) {
  return pos.x >= b.x0 && pos.x < b.x1 && pos.y >= b.y0 && pos.y < b.y1;
}

void Close(MenuState& s, s32 choice) {
  s.select = choice;
  s.open = false;
  s.blackOut = 0;
}

}  // namespace

BOOL HBMCreate(const HBMDataInfo* info) {
  MenuState& s = State();
  std::lock_guard lock(s.guard);
  // A refused call also ends an earlier menu: created, open and sound are all reset. Only the
  // callback is kept from info.
  s.created = info != nullptr && info->layoutBuf != nullptr && info->spkSeBuf != nullptr &&
              info->msgBuf != nullptr && info->configBuf != nullptr && info->mem != nullptr && info->memSize > 0;
  s.sound = s.created ? info->sound_callback : nullptr;
  s.open = false;
  s.select = HBM_SELECT_NULL;
  if (s.created) InstallOverlay();
  return s.created ? TRUE : FALSE;
}

// Select is not reset, so HBMGetSelectBtnNum still answers with the last choice afterwards.
void HBMDelete() {
  MenuState& s = State();
  std::lock_guard lock(s.guard);
  s.created = s.open = s.drawPending = false;
  s.sound = nullptr;
}

void HBMInit() {
  MenuState& s = State();
  std::lock_guard lock(s.guard);
  if (!s.created) return;
  s.open = true;
  s.focus = HBM_SELECT_NULL;
  s.select = HBM_SELECT_NULL;
  s.blackOut = 0;
  // The press that opened the menu is not a press inside it.
  for (u32& hold : s.previousHold) hold = WPAD_BUTTON_HOME | WPAD_BUTTON_A | WPAD_BUTTON_B;
}

// Gives -1 while the menu stays open and the chosen button from the call that closes it onwards.
s32 HBMCalc(const HBMControllerData* controllers) {
  MenuState& s = State();
  std::lock_guard lock(s.guard);
  if (!s.open) return s.select;
  if (s.blackOut > 0) {
    // HBMStartBlackOut sets 1 and each call adds one, so the menu closes on call number
    // HBM_BLACKOUT_FRAMES. Input is ignored meanwhile and the outcome is fixed.
    if (++s.blackOut > HBM_BLACKOUT_FRAMES) Close(s, HBM_SELECT_BTN2);
    return s.open ? -1 : s.select;
  }
  if (controllers == nullptr) return -1;
  for (int c = 0; c < 4; ++c) {
    const KPADStatus* k = controllers->wiiCon[c].kpad;
    if (k == nullptr) continue;
    // Newly pressed against what this channel held at the last look, so a
    // button held since the menu opened does not count.
    const u32 pressed = k->hold & ~s.previousHold[c];
    // With A held since HBMInit, pressed is 0; the release stores 0 here, and the next A then
    // counts as new.
    s.previousHold[c] = k->hold;
    s32 focus = HBM_SELECT_NULL;
    if (k->dpd_valid_fg > 0) {
      for (s32 b : kButtons) {
        console::hbm::Box box = console::hbm::ButtonBox(b);
        if (s.adjust) {
          box.x0 *= 0.75f;
          box.x1 *= 0.75f;
        }
        if (Inside(box, k->pos)) focus = b;
      }
      // The focus is shared by the four channels: the last one with a valid pointer decides it.
      // The sound plays only on a change to a button, not while resting on one.
      if (focus != s.focus) {
        s.focus = focus;
        if (focus != HBM_SELECT_NULL) PlaySound(s, HBM_SOUND_FOCUS);
      }
    }
    // Tested before A, so pressing A and B together cancels.
    if (pressed & (WPAD_BUTTON_HOME | WPAD_BUTTON_B)) {
      PlaySound(s, HBM_SOUND_CANCEL);
      Close(s, HBM_SELECT_HOMEBTN);
      return s.select;
    }
    if ((pressed & WPAD_BUTTON_A) && s.focus != HBM_SELECT_NULL) {
      PlaySound(s, HBM_SOUND_SELECT);
      Close(s, s.focus);
      return s.select;
    }
  }
  return -1;
}

void HBMDraw() {
  MenuState& s = State();
  std::lock_guard lock(s.guard);
  if (s.open) s.drawPending = true;
}

s32 HBMGetSelectBtnNum() {
  MenuState& s = State();
  std::lock_guard lock(s.guard);
  return s.select;
}

void HBMStartBlackOut() {
  MenuState& s = State();
  std::lock_guard lock(s.guard);
  // A call during a running black-out does not restart the count.
  if (s.open && s.blackOut == 0) s.blackOut = 1;
}

void HBMSetAdjustFlag(BOOL flag) {
  MenuState& s = State();
  std::lock_guard lock(s.guard);
  s.adjust = flag != FALSE;
}

namespace console::hbm {

// Boxes use the pointer's own coordinates, so painting and hit testing share them. The adjust
// scaling is left to the callers.
Box ButtonBox(s32 selectNumber) {
  constexpr f32 kTop = -0.15f, kBottom = 0.15f;
  switch (selectNumber) {
    case HBM_SELECT_HOMEBTN:
      return {-0.85f, kTop, -0.31f, kBottom};
    case HBM_SELECT_BTN2:
      return {-0.27f, kTop, 0.27f, kBottom};
    case HBM_SELECT_BTN1:
      return {0.31f, kTop, 0.85f, kBottom};
    default:
      return {0.0f, 0.0f, 0.0f, 0.0f};
  }
}

}  // namespace console::hbm

namespace console::host {

bool HBMIsOpen() {
  MenuState& s = State();
  std::lock_guard lock(s.guard);
  return s.open;
}

s32 HBMFocus() {
  MenuState& s = State();
  std::lock_guard lock(s.guard);
  return s.focus;
}

s32 HBMBlackOutFrames() {
  MenuState& s = State();
  std::lock_guard lock(s.guard);
  return s.blackOut;
}

}  // namespace console::host
