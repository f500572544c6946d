#pragma once
// What the pause loader and unloader share around the stream manager.
#include <cstdint>

#include "framework/core/event_handler.h"

namespace TULM::Framework {
class StreamManager;
}

namespace TULM::UI::pause_stream {

Framework::StreamManager* Streams();
// Idle, or no stream manager.
bool StreamsIdle();
// The handle of the stream a stream message names, 0 when none.
std::uint32_t EventStream(const PXD::CMsg& msg);
void SuspendWorld(bool suspend);
// Links or unlinks the paused tick, once.
void LinkTick(PXD::CEventHandler& h, bool& linked, bool on);

}  // namespace TULM::UI::pause_stream
