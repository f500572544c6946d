#pragma once
// Writes motion clips (console/motion_clip.h), and makes them from the
// parametric profiles of the layer's motions.
#include <cstdint>
#include <string>
#include <vector>

#include "console/motion_clip.h"

namespace quillmoor::writers {

std::vector<std::uint8_t> WriteMotionClip(const console::host::MotionClip& clip);

// The profiles: rest, jab (the nunchuk punched forward), cross (the remote
// punched forward and across to the left), uppercut (the remote punched up),
// swing (the remote swung from right to left), shake (the remote shaken up
// and down, a reload), tilt (the remote rolled onto its right side and held
// there, a quarter turn), and one profile for each gesture of the sample
// definitions' two machines, named after its callback in lower case (two
// pushes of one controller along the axes), and jab_cross (the jab with the
// cross five samples behind it). Each starts and ends at rest,
// held flat with the buttons up, one sample per game frame.
const std::vector<std::string>& MotionClipKinds();
// False for an unknown kind.
bool SynthesizeMotionClip(const std::string& kind, console::host::MotionClip* out);

}  // namespace quillmoor::writers
