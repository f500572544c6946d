#pragma once
// Motion clips: recorded or made-up accelerations of a remote and its
// nunchuk, one sample per period, that an input script (`clip C FILE`) or a
// key of the window plays on a channel. Values are raw accelerometer counts
// in the units of console/wpad.h (WPAD_ACC_COUNTS_PER_G per g, +-WPAD_ACC_MAX).
//
// File layout (little-endian), shared by the reader here and the writer in
// tools/writers/motion_clip_writer.h:
//   0  char[4] "QMCL"
//   4  u16     version (1)
//   6  u16     reserved, 0
//   8  u32     period: time-base ticks (60.75 MHz) from one sample to the next
//   12 u32     sample count
//   16 samples, each six s16: remote x, y, z, then nunchuk x, y, z
// The file holds exactly that many samples and nothing after them.
#include <string>
#include <vector>

#include "console/types.h"

namespace console::host {

inline constexpr char kMotionClipMagic[4] = {'Q', 'M', 'C', 'L'};
inline constexpr u16 kMotionClipVersion = 1;
inline constexpr size_t kMotionClipHeaderSize = 16;
inline constexpr size_t kMotionClipSampleSize = 12;
inline constexpr u32 kMotionClipMaxSamples = 1u << 20;
// A period between one tenth of a millisecond and one second.
inline constexpr u32 kMotionClipMinPeriod = 6075;
inline constexpr u32 kMotionClipMaxPeriod = 60750000;
// Two NTSC fields: one game frame, so each frame reads one sample.
inline constexpr u32 kMotionClipFramePeriod = 2027026;

struct MotionSample {
  s16 remote[3];
  s16 nunchuk[3];
};

struct MotionClip {
  u32 period = kMotionClipFramePeriod;
  std::vector<MotionSample> samples;
};

// Reads a clip from the bytes of a file. False, with the reason in `*error`,
// when the bytes are not a clip this layer reads.
bool ReadMotionClip(const u8* data, size_t size, MotionClip* out, std::string* error);
// The same from a file.
bool LoadMotionClipFile(const std::string& path, MotionClip* out, std::string* error);

}  // namespace console::host
