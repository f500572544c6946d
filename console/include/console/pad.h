#pragma once
// The older pad library of the console (four controller ports) and its serial
// interface sampling rate.
//
// On the host no controller is ever plugged into these ports: PADRead reports
// PAD_ERR_NO_CONTROLLER on all four. Motor commands are accepted and
// recorded, because the system stops and starts rumble through them. The
// sampling callback runs on the interrupt thread once per video field.
#include <vector>

#include "console/types.h"

inline constexpr s32 PAD_MAX_CONTROLLERS = 4;

inline constexpr s8 PAD_ERR_NONE = 0;
inline constexpr s8 PAD_ERR_NO_CONTROLLER = -1;
inline constexpr s8 PAD_ERR_NOT_READY = -2;
inline constexpr s8 PAD_ERR_TRANSFER = -3;

inline constexpr u32 PAD_MOTOR_STOP = 0;
inline constexpr u32 PAD_MOTOR_RUMBLE = 1;
inline constexpr u32 PAD_MOTOR_STOP_HARD = 2;

// Port bits of the channel masks (PADReset).
inline constexpr u32 PAD_CHAN0_BIT = 0x80000000u;
inline constexpr u32 PAD_CHAN1_BIT = 0x40000000u;
inline constexpr u32 PAD_CHAN2_BIT = 0x20000000u;
inline constexpr u32 PAD_CHAN3_BIT = 0x10000000u;

// Analog modes (PADSetAnalogMode); recorded.
inline constexpr u32 PAD_MODE_0 = 0;
inline constexpr u32 PAD_MODE_3 = 3;

// Field length of the sampling callback (59.94 Hz).
inline constexpr s64 PAD_SAMPLE_PERIOD = 1013513;

struct PADStatus {
  u16 button;
  s8 stickX, stickY;
  s8 substickX, substickY;
  u8 triggerL, triggerR;
  u8 analogA, analogB;
  s8 err;
};

using PADSamplingCallback = void (*)();

BOOL PADInit();
// Fills the four ports' records; returns the mask of ports whose reset is
// still running (always 0 here).
u32 PADRead(PADStatus* status);
// Clamps the sticks and triggers of the ports that read without error: stick
// values within +-15 become 0, others are clamped to +-56 (main stick) and
// +-44 (sub stick); triggers below 30 become 0.
void PADClamp(PADStatus* status);
// Resets the ports of the mask; TRUE when the request is accepted.
BOOL PADReset(u32 mask);
void PADSetAnalogMode(u32 mode);
// Installs the callback run after every sampling (null: none) and returns the
// previous one.
PADSamplingCallback PADSetSamplingCallback(PADSamplingCallback callback);
// PAD_MOTOR_STOP, PAD_MOTOR_RUMBLE or PAD_MOTOR_STOP_HARD; recorded per port.
void PADControlMotor(s32 chan, u32 command);
// Serial interface polling rate in milliseconds; recorded.
void SISetSamplingRate(u32 msec);

namespace console::host {

// Back to the start-up state: no callback, motors stopped, logs empty.
void ResetPads();
// The PADControlMotor commands the port received since the last reset, in
// order (the most recent 2048 to 4096 of them).
std::vector<u32> GetPadMotorCommands(s32 chan);
// The last command (PAD_MOTOR_STOP when none).
u32 GetPadMotorState(s32 chan);
u32 GetPadAnalogMode();
u32 GetSamplingRate();

}  // namespace console::host
