#pragma once
// The gaze log: once enabled ("-gaze"), one line on its channel for each
// step of what characters look at and how their faces move:
//   Gaze 00000010: 7 body points registered
//   Gaze 00000010: glances at point 2 (00000011 JO_mandible) for 1.42 s
//   Gaze 00000010: level of detail 3
//   Gaze 00000010: faded out
//   Gaze 00000010: attitude blends from Neutral to Angry
//   Gaze 00000010: attitude Fear on deck
//   Gaze 00000010: blinks
//   Gaze 00000010: blinks on an eye jump
//   Gaze 00000010: paired as master with 00000011 in state 0, head and torso locked
//   Gaze 00000010: pairing ends
// Nothing is formatted while the log is off.
#include <cstdint>

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Modules {

struct AttitudeMayaData;

class GazeLog {
 public:
  static KZ::Core::Debug::Channel& ReportChannel();
  static void Enable(bool on = true) { s_enabled = on; }
  static bool IsEnabled() { return s_enabled; }

  // The preset's name ("Neutral", "Angry", ... "LW_Neutral_Reputation2").
  static const char* AttitudeName(const AttitudeMayaData* preset);

 private:
  static bool s_enabled;
};

}  // namespace TULM::Modules
