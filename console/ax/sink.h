#pragma once
// Where the mixed frames go: a WAV file, the SDL2 audio device, a ring the
// host pulls from, or nowhere.
#include <memory>
#include <string>

#include "console/types.h"

namespace console::ax {

class Sink {
 public:
  virtual ~Sink() = default;
  // `frames` frames of four interleaved channels {L, R, SL, SR}.
  virtual void Write(const s16* samples, u32 frames) = 0;
  // In stereo mode the surround channels are silent; sinks fold all four.
  virtual void SetSurround(bool) {}
};

// The stereo fold of one four-channel frame.
void FoldToStereo(const s16* four, s16* two);

bool ValidSinkSetting(const std::string& setting);
// Null for "none" and for a sink that cannot be opened (reported on stderr).
std::unique_ptr<Sink> OpenSink(const std::string& setting);
void InjectUnderrun(u32 frames);
// Takes up to `frames` stereo frames from the open "ring" sink (silence for
// the rest, and all of them without one); the frames taken.
u32 PullRing(s16* stereo, u32 frames);

}  // namespace console::ax
