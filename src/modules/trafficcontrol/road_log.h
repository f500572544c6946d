#pragma once
// The roads' log, switched on from the command line ("-roadlog"): where each
// AI car is placed (on its road with its lane, lane offset and the cars on
// its connection, or parked), when a car starts or stops driving, and how
// long each cycle of the traffic lights ran. Off, it prints nothing.
#include <cstdint>

#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

class RoadLog {
 public:
  static KZ::Core::Debug::Channel& ReportChannel();
  static void Enable();
  static void Disable();
  static bool IsEnabled();
};

}  // namespace TULM::Modules
