#pragma once
// HOME button menu library. On the host it is a small overlay panel with the
// console's three choices - return to the game, reset, the system menu - that
// the remotes' pointer and A choose and HOME or B close. It draws over the
// finished frame (console::vi::SetFrameOverlay), so what HBMDraw asks for
// shows in the frame buffer committed by the next VIFlush.
//
// The layout, sound and message files the set-up record points at cannot be
// read here: HBMCreate only checks that they are present.
#include "console/kpad.h"
#include "console/types.h"

// The game's sound callback: event, sound number; answers 1 when it played.
using HBMSoundCallback = int (*)(int event, int number);

// Set-up record of the menu.
struct HBMDataInfo {
  void* layoutBuf = nullptr;   // layout archive of the region
  void* spkSeBuf = nullptr;    // remote speaker sounds
  void* msgBuf = nullptr;      // message table
  void* configBuf = nullptr;   // configuration text
  void* mem = nullptr;         // work memory
  HBMSoundCallback sound_callback = nullptr;
  s32 backFlag = 0;
  s32 region = 0;
  s32 cursor = 0;
  s32 messageFlag = 0;
  u32 memSize = 0;
  f32 frameDelta = 1.0f;
  KPADVec2 adjust = {1.0f, 1.0f};
  void* pAllocator = nullptr;
};

// One remote as the menu sees it: its latest reading (null when it has none
// this frame), a position and the device type it is used as (0 remote,
// 2 classic controller).
struct HBMKPadData {
  const KPADStatus* kpad = nullptr;
  KPADVec2 pos = {0.0f, 0.0f};
  u32 use_devtype = 0;
};

struct HBMControllerData {
  HBMKPadData wiiCon[4];
};

// The event of the sound callback that asks for a sound to be played.
inline constexpr int HBM_SOUND_EVENT_PLAY = 5;
// Sound numbers handed to the callback with HBM_SOUND_EVENT_PLAY.
inline constexpr int HBM_SOUND_FOCUS = 4;
inline constexpr int HBM_SOUND_SELECT = 5;
inline constexpr int HBM_SOUND_CANCEL = 6;

// HBMGetSelectBtnNum: the choice the menu ended with.
inline constexpr s32 HBM_SELECT_NULL = -1;     // none yet
inline constexpr s32 HBM_SELECT_HOMEBTN = 0;   // back to the game
inline constexpr s32 HBM_SELECT_BTN1 = 1;      // the system menu
inline constexpr s32 HBM_SELECT_BTN2 = 2;      // reset

// Fields of the black-out before a reset.
inline constexpr s32 HBM_BLACKOUT_FRAMES = 30;

// FALSE (and no menu) when the record or one of its buffers is missing.
BOOL HBMCreate(const HBMDataInfo* info);
void HBMDelete();
// Opens the panel with nothing focused and no choice made.
void HBMInit();
// Runs one frame of the menu with the four controller records: negative
// while the panel stays open, the choice (0 or more) once it has closed.
s32 HBMCalc(const HBMControllerData* controllers);
// Draws the panel over the next committed frame.
void HBMDraw();
s32 HBMGetSelectBtnNum();
// Fades the panel to black over HBM_BLACKOUT_FRAMES calls of HBMCalc, then
// ends with reset.
void HBMStartBlackOut();
// Narrows the panel for a 16:9 television (the frame buffer is stretched).
void HBMSetAdjustFlag(BOOL flag);

namespace console::hbm {

// Where the panel's buttons lie, in pointer units (-1..1, x right, y down).
struct Box {
  f32 x0, y0, x1, y1;
};
Box ButtonBox(s32 selectNumber);

}  // namespace console::hbm

namespace console::host {

bool HBMIsOpen();
// The focused choice, HBM_SELECT_NULL for none.
s32 HBMFocus();
// Fields of the black-out so far (0 when none runs).
s32 HBMBlackOutFrames();

}  // namespace console::host
