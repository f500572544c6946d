#pragma once
// Where the effects library reports what it loads, refuses and runs (a
// channel named "VFX"); the program attaches it to its log.
#include "platform/debug/debug_channel.h"

namespace TULM::Fulgor {

KZ::Core::Debug::Channel& VFXReportChannel();

}  // namespace TULM::Fulgor
