#pragma once
// Where the streaming script entities report what they do and refuse (a
// channel named "Streaming"); the program attaches it to its log.
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

KZ::Core::Debug::Channel& StreamingReportChannel();

}  // namespace TULM::Modules
