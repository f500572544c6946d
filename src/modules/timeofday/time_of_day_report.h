#pragma once
// Where the time-of-day code reports what it does and refuses (a channel
// named "TimeOfDay"); the program attaches it to its log.
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

KZ::Core::Debug::Channel& TimeOfDayReportChannel();

}  // namespace TULM::Modules
