#pragma once
// What the placed logic behaviours share: relinking and re-registering the
// message ids their attribute sections name, giving ids back at destruction,
// and sending an output message at once or through the event scheduler.
#include <cstdint>

#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"

namespace TULM::Framework::Modules {

// Drops h's links on id and id's registrations, then registers the name
// (nothing for an empty one) and links h at `priority`.
void RelinkMsg(PXD::CEventHandler& h, PXD::CEventId& id, const char* name,
               std::uint16_t priority = PXD::CEventHandler::kDefaultPriority);
// Replaces id's registrations with the name (null id for an empty name).
void ReplaceRegistration(PXD::CEventId& id, const char* name);
// Every link h made through id and every registration made through it.
void ReleaseLinkedId(PXD::CEventHandler& h, PXD::CEventId& id);
void ReleaseRegisteredId(PXD::CEventId& id);

// Sends `target` with a payload naming `object`: a broadcast at once for a
// delay of 0 or less, otherwise through the event scheduler after `delay`
// seconds of running time (it owns the new payload). A failed payload
// allocation sends without a payload.
void SendNamingObject(const PXD::CEventId& target, Base* object, float delay, unsigned int flags = 0);
// Sends `target` with the incoming payload: at once as it is, or delayed with
// a copy of it (none when there was none). Payloads of the placed logic are
// BasePtrMsgData.
void SendWithPayload(const PXD::CEventId& target, void* incoming, float delay, unsigned int flags = 0);
// Sends an output at once with the payload, unless the output is being
// dispatched now: a chain of placed objects that leads back to it (an output
// named as its sender's own input) would send it without end. A refused
// send is reported with the sender's name; returns whether it was sent.
bool SendOutput(const PXD::CEventId& output, void* payload, const char* sender);
// Hands a scheduled message to the event scheduler; without one the payload is deleted.
void ScheduleMsg(const PXD::CEventId& id, PXD::CEventHandler* receiver, float delay, IMsgData* data,
                 unsigned int flags);

}  // namespace TULM::Framework::Modules
