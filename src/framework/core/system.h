#pragma once
// The system toolkit: its tick is the first message of every frame, before
// input, and drives what runs even while logic is disabled or paused (stream
// loading, the start gate, the controller port lock, tick-driven services).
#include "framework/core/event_id.h"

namespace TULM::Framework {
namespace System {

// Registered by Open, in this order.
extern PXD::CEventId iMsgStartSystem;
extern PXD::CEventId iMsgStopSystem;
extern PXD::CEventId iMsgSystemTick;  // no payload

// Registers the three ids.
void Open();
// Unregisters them (the framework closing, and tests).
void Close();
// Sends "iMsgSystemTick".
void Poll();

}  // namespace System
}  // namespace TULM::Framework
