#pragma once
// Parsed input scripts and their player (format: console/input_script.h).
#include <memory>
#include <string>
#include <vector>

#include "console/motion_clip.h"
#include "console/types.h"
#include "console/wpad.h"

namespace console::input {

enum class Command : u8 {
  Connect,  // value: device type
  Disconnect,
  Extension,  // value: device type
  Hold,       // value: buttons
  Press,      // value: buttons
  Release,    // value: buttons
  ClassicHold,     // value: classic-controller buttons
  ClassicPress,    // value: classic-controller buttons
  ClassicRelease,  // value: classic-controller buttons
  Stick,      // x, y
  Pointer,    // x, y
  PointerOff,
  DpdAuto,
  Dpd,       // value: point count; v: x, y, size per point
  Accel,     // v[0..2]
  NunAccel,  // v[0..2]
  Battery,   // value: level
  Probe,     // value: result code (as s32)
  Reset,     // value: 1 button down, 0 up, 2 down and up
  Power,
  Disc,      // value: drive state (as s32)
  DiscRoot,  // text: the disc folder put in ("" ejects)
  Clip,      // clip: the motion clip the channel plays from this time on
};

struct Event {
  s64 time = 0;  // time-base ticks after the script's origin
  u32 line = 0;
  Command command = Command::Disconnect;
  u8 chan = 0;
  u32 value = 0;
  f32 x = 0.0f, y = 0.0f;
  s16 v[3 * WPAD_DPD_MAX_OBJECTS] = {};
  std::string text;
  std::shared_ptr<const host::MotionClip> clip;
};

// Parses a whole script. `fieldTicks` is the length of one field ("@N");
// relative clip files are found in `baseDir` (the working folder when it is
// empty). False with "line N: ..." in `*error` on the first fault.
bool ParseScript(const std::string& text, s64 fieldTicks, std::vector<Event>* events, std::string* error,
                 const std::string& baseDir = "");

// Applies one event to the four channels' state.
void ApplyEvent(const Event& event, host::RemoteInput* channels);

// Steps a parsed script along the console clock. A clip plays on its
// channel one sample per period from its event's time, setting both
// accelerations; a later clip, a connection or a disconnection of the
// channel ends it, and other events apply between its samples.
class Player {
 public:
  void Load(std::vector<Event> events, s64 origin);
  void Unload();
  // Applies every event due at or before `time` (time base), in order.
  // Returns the channels (bit c for channel c) that connected or
  // disconnected on the way, so a quick reconnection is not missed.
  u32 ApplyUpTo(s64 time, host::RemoteInput* channels);
  size_t EventCount() const { return mEvents.size(); }
  size_t Applied() const { return mNext; }
  bool Finished() const;

 private:
  struct Playing {
    std::shared_ptr<const host::MotionClip> clip;
    s64 start = 0;  // time base
    size_t next = 0;
  };
  // The channel whose clip has the earliest sample still to play, -1 if none.
  int NextClipSample(s64* time) const;

  std::vector<Event> mEvents;
  s64 mOrigin = 0;
  size_t mNext = 0;
  Playing mPlaying[WPAD_MAX_CONTROLLERS];
};

}  // namespace console::input
