#pragma once
// The console's window: an SDL2 thread that shows each frame the video
// interface puts on screen and turns the keyboard, the mouse and game
// controllers into the remotes (a live remote input source) and the console's
// reset and power buttons; a remote's rumble runs its game controller's motor.
// Only programs asked for a window start it; headless runs start no SDL.
#include <memory>
#include <string>

#include "console/motion_clip.h"
#include "console/types.h"
#include "console/wpad.h"

namespace console::window {

struct WindowConfig {
  std::string title = "Quillmoor";
  // Window size; 0 picks 640 x 480, or 854 x 480 with the 16:9 setting.
  int width = 0;
  int height = 0;
  // Where the clip keys find their motion clips; empty takes the
  // CONSOLE_CLIPS environment variable, else data/scripts/clips.
  std::string clipFolder;
};

// Opens the window on its own thread. False, with the reason in `*error`,
// when SDL cannot start a display (nothing is left running then). A second
// call while the window is open changes nothing and returns true.
bool Open(const WindowConfig& config, std::string* error);
// Closes the window: the presenter and the input source are removed, the
// thread ends. Safe to call when no window is open.
void Close();
bool IsOpen();
// Frames the window has drawn since it opened (tests).
u64 FramesShown();
// Waits until the window's thread has handled every event queued so far
// (tests).
void Sync();

// What the window reports for a channel at `time` (time base), merged after
// the input script by the remote library; exposed for tests. A live device
// connects its channel as a remote with nunchuk when the script has not.
host::RemoteInput LiveInput(s32 chan, s64 time, const host::RemoteInput& scripted);
// Plays a motion clip on channel 0 as a clip key does, from the remote
// library's next look (tests). A null clip stops the one playing.
void PlayClip(std::shared_ptr<const host::MotionClip> clip);

}  // namespace console::window
