#pragma once
// The remote library's reader: processed samples of the 200 Hz sampling
// (console/wpad.h) in the units games use.
#include "console/wpad.h"

inline constexpr s32 KPAD_MAX_READ_BUFS = 10;  // samples kept per channel

struct KPADVec2 {
  f32 x, y;
};

struct KPADVec3 {
  f32 x, y, z;
};

// The classic controller's buttons in a sample (0 without one).
struct KPADClStatus {
  u32 hold;     // WPAD_CL_* held
  u32 trig;     // pressed since the previous sample
  u32 release;  // released since the previous sample
};

// One processed sample.
struct KPADStatus {
  u32 hold;         // WPAD_BUTTON_* held in this sample
  u32 trig;         // pressed since the previous sample
  u32 release;      // released since the previous sample
  KPADVec3 acc;     // remote acceleration in g (raw counts / WPAD_ACC_COUNTS_PER_G)
  KPADVec2 pos;     // pointer, -1..1, (0, 0) the screen centre, x right, y down
  s8 dpd_valid_fg;  // > 0 when pos comes from this sample's camera points;
                    // 0 when the pointer is lost (pos keeps its last value)
  u8 dev_type;      // WPAD_DEV_*
  s8 wpad_err;      // WPAD_ERR_NONE or the transient probe result
  KPADVec2 stick;   // nunchuk stick, -1..1 (x right, y up); 0 without one
  KPADVec3 fsAcc;   // nunchuk acceleration in g; 0 without one
  KPADClStatus cl;  // classic controller buttons
};

// Starts the remote library (status WPAD_STATE_SETUP).
void KPADInit();
// Copies the samples made since the previous read of the channel, at most
// `count` and at most KPAD_MAX_READ_BUFS, into `samples`; index 0 is the
// NEWEST, so a reader that wants time order walks from the last index down to
// 0. Returns how many it copied (0 when there is nothing new or nothing is
// connected).
s32 KPADRead(s32 chan, KPADStatus* samples, u32 count);
// Restarts the sample processing of every channel: the next sample's trig and
// release are taken against no buttons. Samples already made stay readable,
// so a reset for one channel costs the others nothing.
void KPADReset();
