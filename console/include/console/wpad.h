#pragma once
// Remote library of the console: four remote channels, each a remote with an
// optional extension (nunchuk or classic controller).
//
// On the host a channel is fed by an input script (console/input_script.h)
// and by live input sources (console::host::RemoteInputSource, the seam for
// SDL). Samples are made at 200 Hz on the console clock, at every multiple of
// WPAD_SAMPLE_PERIOD of the time base, whenever a library call looks at the
// channel; KPADRead (console/kpad.h) hands out the last 10 of them.
//
// Signatures are this layer's own; the names and numeric codes are the ones
// the system uses.
#include "console/types.h"

inline constexpr s32 WPAD_MAX_CONTROLLERS = 4;
inline constexpr s32 WPAD_CHAN0 = 0;
inline constexpr s32 WPAD_CHAN1 = 1;
inline constexpr s32 WPAD_CHAN2 = 2;
inline constexpr s32 WPAD_CHAN3 = 3;

// Probe and call results.
inline constexpr s32 WPAD_ERR_NONE = 0;
inline constexpr s32 WPAD_ERR_NO_CONTROLLER = -1;
inline constexpr s32 WPAD_ERR_BUSY = -2;      // transient: try again
inline constexpr s32 WPAD_ERR_TRANSFER = -3;  // transient: a transfer failed
inline constexpr s32 WPAD_ERR_INVALID = -4;   // host: bad channel or argument

// Device types reported by WPADProbe.
inline constexpr u32 WPAD_DEV_CORE = 0;           // remote alone
inline constexpr u32 WPAD_DEV_NUNCHUK = 1;        // remote with nunchuk
inline constexpr u32 WPAD_DEV_CLASSIC = 2;        // remote with classic controller
inline constexpr u32 WPAD_DEV_UNSUPPORTED = 253;  // an extension the library does not know
inline constexpr u32 WPAD_DEV_NONE = 255;         // no controller, or an extension being identified

// Library status (WPADGetStatus).
inline constexpr s32 WPAD_STATE_DISABLED = 0;
inline constexpr s32 WPAD_STATE_ENABLING = 1;
inline constexpr s32 WPAD_STATE_ENABLED = 2;
inline constexpr s32 WPAD_STATE_SETUP = 3;
inline constexpr s32 WPAD_STATE_DISABLING = 4;

// Data formats (WPADSetDataFormat): what WPADRead fills.
inline constexpr u32 WPAD_FMT_CORE = 0;             // buttons
inline constexpr u32 WPAD_FMT_CORE_ACC = 1;         // + accelerations
inline constexpr u32 WPAD_FMT_CORE_ACC_DPD = 2;     // + pointer-camera points (WPADStatus)
inline constexpr u32 WPAD_FMT_NUNCHUK = 3;          // buttons, nunchuk stick
inline constexpr u32 WPAD_FMT_NUNCHUK_ACC = 4;      // + both accelerations
inline constexpr u32 WPAD_FMT_NUNCHUK_ACC_DPD = 5;  // + pointer-camera points (WPADFSStatus)

// Motor commands (WPADControlMotor).
inline constexpr u32 WPAD_MOTOR_STOP = 0;
inline constexpr u32 WPAD_MOTOR_RUMBLE = 1;

// Held-button bits of the remote and the nunchuk.
inline constexpr u16 WPAD_BUTTON_LEFT = 0x0001;
inline constexpr u16 WPAD_BUTTON_RIGHT = 0x0002;
inline constexpr u16 WPAD_BUTTON_DOWN = 0x0004;
inline constexpr u16 WPAD_BUTTON_UP = 0x0008;
inline constexpr u16 WPAD_BUTTON_PLUS = 0x0010;
inline constexpr u16 WPAD_BUTTON_2 = 0x0100;
inline constexpr u16 WPAD_BUTTON_1 = 0x0200;
inline constexpr u16 WPAD_BUTTON_B = 0x0400;
inline constexpr u16 WPAD_BUTTON_A = 0x0800;
inline constexpr u16 WPAD_BUTTON_MINUS = 0x1000;
inline constexpr u16 WPAD_BUTTON_Z = 0x2000;  // nunchuk
inline constexpr u16 WPAD_BUTTON_C = 0x4000;  // nunchuk
inline constexpr u16 WPAD_BUTTON_HOME = 0x8000;
inline constexpr u16 WPAD_BUTTON_NUNCHUK_MASK = WPAD_BUTTON_Z | WPAD_BUTTON_C;

// Held-button bits of the classic controller (KPADStatus::cl).
inline constexpr u16 WPAD_CL_BUTTON_UP = 0x0001;
inline constexpr u16 WPAD_CL_BUTTON_LEFT = 0x0002;
inline constexpr u16 WPAD_CL_TRIGGER_ZR = 0x0004;
inline constexpr u16 WPAD_CL_BUTTON_X = 0x0008;
inline constexpr u16 WPAD_CL_BUTTON_A = 0x0010;
inline constexpr u16 WPAD_CL_BUTTON_Y = 0x0020;
inline constexpr u16 WPAD_CL_BUTTON_B = 0x0040;
inline constexpr u16 WPAD_CL_TRIGGER_ZL = 0x0080;
inline constexpr u16 WPAD_CL_TRIGGER_R = 0x0200;
inline constexpr u16 WPAD_CL_BUTTON_PLUS = 0x0400;
inline constexpr u16 WPAD_CL_BUTTON_HOME = 0x0800;
inline constexpr u16 WPAD_CL_BUTTON_MINUS = 0x1000;
inline constexpr u16 WPAD_CL_TRIGGER_L = 0x2000;
inline constexpr u16 WPAD_CL_BUTTON_DOWN = 0x4000;
inline constexpr u16 WPAD_CL_BUTTON_RIGHT = 0x8000;

// ---------------------------------------------------------------------------
// Units. The gesture definitions are authored against these values.
//
// Accelerations (remote and nunchuk) are raw zero-centred counts,
// WPAD_ACC_COUNTS_PER_G per g, within +-WPAD_ACC_MAX. Axes of the remote held
// pointing at the screen, buttons up: x to the player's right, y forward
// (towards the screen), z up out of the button face. The sensor measures the
// reaction to gravity, so a remote lying still, buttons up, reads
// (0, 0, +WPAD_ACC_COUNTS_PER_G). The nunchuk uses the same axes and scale.
inline constexpr s32 WPAD_ACC_COUNTS_PER_G = 100;
inline constexpr s32 WPAD_ACC_MAX = 511;
// The nunchuk stick: KPAD gives -1..1 (x right, y up); the raw value is that
// times WPAD_STICK_RANGE, truncated.
inline constexpr s32 WPAD_STICK_RANGE = 72;
// The pointer camera sees up to 4 points in a frame of WPAD_DPD_WIDTH x
// WPAD_DPD_HEIGHT pixels. A pointer position p (KPAD's -1..1, x right, y
// down, (0, 0) the screen centre) is seen as the sensor bar's two points
// around (512 - 512 p.x, 384 + 384 p.y), WPAD_DPD_BAR_SEPARATION pixels
// apart (the bar seen from about 2 m), each of size WPAD_DPD_POINT_SIZE.
inline constexpr s32 WPAD_DPD_WIDTH = 1024;
inline constexpr s32 WPAD_DPD_HEIGHT = 768;
inline constexpr s32 WPAD_DPD_BAR_SEPARATION = 200;
inline constexpr s32 WPAD_DPD_POINT_SIZE = 6;
inline constexpr s32 WPAD_DPD_MAX_OBJECTS = 4;
// Battery level 0 (empty) .. 4 (full).
inline constexpr u8 WPAD_BATTERY_MAX = 4;

// Sampling: 200 Hz of the 60.75 MHz time base.
inline constexpr s64 WPAD_SAMPLE_PERIOD = 303750;
// The remote answers an information query this long after it was asked
// (2.5 ms), so the answer never comes within the frame that asked.
inline constexpr s64 WPAD_INFO_LATENCY = WPAD_SAMPLE_PERIOD / 2;

// ---------------------------------------------------------------------------
// Records.

// One pointer-camera point; size 0 means the slot sees nothing.
struct DPDObject {
  s16 x;
  s16 y;
  u16 size;
  u8 traceId;
};

// What WPADRead fills in formats 0 to 2.
struct WPADStatus {
  u16 button;
  s16 accX, accY, accZ;
  DPDObject obj[WPAD_DPD_MAX_OBJECTS];
  u8 dev;
  s8 err;
};

// What WPADRead fills in formats 3 to 5: the remote's record followed by the
// nunchuk's accelerations and stick.
struct WPADFSStatus {
  u16 button;
  s16 accX, accY, accZ;
  DPDObject obj[WPAD_DPD_MAX_OBJECTS];
  u8 dev;
  s8 err;
  s16 fsAccX, fsAccY, fsAccZ;
  s8 fsStickX, fsStickY;
};

// Answer of WPADGetInfoAsync.
struct WPADInfo {
  BOOL dpd;  // pointer camera on
  BOOL speaker;
  BOOL attach;  // an extension is plugged in
  BOOL lowBat;  // battery level below 2
  BOOL nearempty;
  u8 battery;  // 0..4
  u8 led;
};

using WPADCallback = void (*)(s32 chan, s32 result);
using WPADAlloc = void* (*)(u32 size);
using WPADFree = u8 (*)(void* block);

// Probes a channel: the result code, and the device type through `type` when
// it is not null (WPAD_DEV_NONE when nothing is connected).
s32 WPADProbe(s32 chan, u32* type);
s32 WPADGetStatus();
u32 WPADGetDataFormat(s32 chan);
// WPAD_ERR_NO_CONTROLLER when nothing is connected, WPAD_ERR_INVALID for an
// unknown format. The format returns to WPAD_FMT_CORE when a remote connects.
s32 WPADSetDataFormat(s32 chan, u32 format);
// Fills a WPADStatus (formats 0..2) or a WPADFSStatus (3..5) with the
// channel's state now. Fields outside the format are 0.
void WPADRead(s32 chan, void* status);
void WPADControlMotor(s32 chan, u32 command);
// Asks for the channel's information. WPAD_INFO_LATENCY later the answer is
// written into `info` and `callback` runs on the interrupt thread with result
// 0 (WPAD_ERR_NO_CONTROLLER, `info` untouched, when the remote has gone).
// Returns WPAD_ERR_NO_CONTROLLER (no callback) when nothing is connected,
// WPAD_ERR_BUSY while an earlier query of the channel is pending.
s32 WPADGetInfoAsync(s32 chan, WPADInfo* info, WPADCallback callback);
// Recorded; the host library allocates nothing through them.
void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free);
// Stops the motors; the status is WPAD_STATE_DISABLING for one sample period,
// then WPAD_STATE_DISABLED. KPADInit starts the library again.
void WPADShutdown();

// ---------------------------------------------------------------------------
// Host control of the remotes, for the shell, tests and the SDL front end.
namespace console::host {

// Everything one channel reports at one instant.
struct RemoteInput {
  bool connected = false;
  u32 device = WPAD_DEV_CORE;                    // while connected: 0, 1, 2, 253 or 255
  s32 probe = WPAD_ERR_NONE;                     // forced transient result while connected
  u16 buttons = 0;                               // WPAD_BUTTON_* held
  u16 classicButtons = 0;                        // WPAD_CL_* held (reported with a classic controller)
  f32 stickX = 0.0f, stickY = 0.0f;              // nunchuk stick, -1..1
  bool pointerValid = false;                     // the sensor bar is in view
  f32 pointerX = 0.0f, pointerY = 0.0f;          // -1..1, see the units above
  s16 acc[3] = {0, 0, WPAD_ACC_COUNTS_PER_G};    // remote
  s16 fsAcc[3] = {0, 0, WPAD_ACC_COUNTS_PER_G};  // nunchuk
  bool explicitDpd = false;                      // use `dpd` instead of points made from the pointer
  DPDObject dpd[WPAD_DPD_MAX_OBJECTS] = {};
  u8 battery = WPAD_BATTERY_MAX;
};

// A live source of remote input (the SDL front end). Sources are merged after
// the input script: for every sample and every probe each registered source,
// in registration order, may change what the script set. It runs with the
// library's lock held and must not call the remote library.
class RemoteInputSource {
 public:
  virtual ~RemoteInputSource() = default;
  virtual void Apply(s32 chan, s64 time, RemoteInput* input) = 0;
};
void AddRemoteInputSource(RemoteInputSource* source);
void RemoveRemoteInputSource(RemoteInputSource* source);

// Back to the start-up state: no script, nothing connected, library
// disabled, motors off, no samples, pending info queries cancelled.
void ResetRemotes();
// The channel's state now, after the script and the sources.
RemoteInput GetRemoteInput(s32 chan);
// Whether the remote's motor runs, and how many WPADControlMotor calls the
// channel received since the last reset.
bool GetRemoteMotor(s32 chan);
u32 GetRemoteMotorCalls(s32 chan);
// Waits until every WPADGetInfoAsync callback asked for so far has returned.
// On the virtual clock the answers come only as the clock passes their time.
// Not to be called with interrupts disabled.
void WaitForRemoteCallbacks();

}  // namespace console::host
