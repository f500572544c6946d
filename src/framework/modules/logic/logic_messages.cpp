// Message-id bookkeeping and output sends of the placed logic behaviours.
#include "framework/modules/logic/logic_messages.h"

#include <new>

#include "framework/core/simulation_manager.h"

namespace TULM::Framework::Modules {

// Links have to go first: ReleaseRegisteredId overwrites the id, and without it the links could no
// longer be found. IsLinked ends the loop once h has no link left on the id.
void ReleaseLinkedId(PXD::CEventHandler& h, PXD::CEventId& id) {
  while (id.pEventId != nullptr && id.m_linked_count > 0 && h.IsLinked(id)) h.UnLinkMsg(id);
  ReleaseRegisteredId(id);
}

bool SendOutput(const PXD::CEventId& output, void* payload, const char* sender) {
  // Tested first because the next check reads through pEventId.
  if (output.IsNull()) return false;
  if (output.pEventId->IsHandlingEvent()) {
    SimManager::ReportChannel().Print("%s: its output would come back to it without end; not sent\n", sender);
    return false;
  }
  return PXD::SendMsg(output, payload);
}

void ReleaseRegisteredId(PXD::CEventId& id) {
  while (id.pEventId != nullptr && id.m_registered_count > 0) PXD::CEventHandler::UnRegisterMsg(id);
  // Leaves no pointer to an event whose registration was given back.
  id = PXD::CEventId::ERROR_NOT_A_VALID_MESSAGE_ID;
}

void RelinkMsg(PXD::CEventHandler& h, PXD::CEventId& id, const char* name, std::uint16_t priority) {
  // Done even when the new name is empty, which is how an attribute removes a link.
  ReleaseLinkedId(h, id);
  if (name == nullptr || name[0] == '\0') return;
  PXD::CEventHandler::RegisterMsg(id, name);
  // The registration may not yield a valid id, and only a valid one is linked.
  if (id.IsValid()) PXD::CEventHandler::LinkMsgToEventHandler(&h, id, priority);
}

void ReplaceRegistration(PXD::CEventId& id, const char* name) {
  ReleaseRegisteredId(id);
  if (name != nullptr && name[0] != '\0') PXD::CEventHandler::RegisterMsg(id, name);
}

void ScheduleMsg(const PXD::CEventId& id, PXD::CEventHandler* receiver, float delay, IMsgData* data,
                 unsigned int flags) {
  if (EventScheduler* scheduler = EventScheduler::GetSingletonPtr()) {
    scheduler->SendDelayedMsgToEventHandler(id, receiver, delay, data, flags);
    return;
  }
  // Without a scheduler only an immediate send can be made.
  if (delay <= 0.0f && id.IsValid()) {
    PXD::CMsg msg(id, data);
    const bool evenIfInactive = (flags & EventScheduler::kFlagSendEvenIfInactive) != 0;
    if (receiver != nullptr)
      PXD::CEventHandler::SendMsgToEventHandler(msg, receiver, evenIfInactive);
    else
      PXD::SendMsg(msg, evenIfInactive);
  }
  // Runs after the send, while which receivers may still read the payload, and also when nothing
  // was sent, so the payload does not leak.
  if ((flags & EventScheduler::kFlagCallerOwnsData) == 0) delete data;
}

void SendNamingObject(const PXD::CEventId& target, Base* object, float delay, unsigned int flags) {
  if (target.IsNull()) return;
  if (delay <= 0.0f) {
    // A payload on the stack is enough here because the send finishes before it goes out of scope;
    // a delayed one has to be on the heap.
    BasePtrMsgData payload(object);
    PXD::SendMsg(target, &payload);
    return;
  }
  ScheduleMsg(target, nullptr, delay, new (std::nothrow) BasePtrMsgData(object), flags);
}

void SendWithPayload(const PXD::CEventId& target, void* incoming, float delay, unsigned int flags) {
  if (target.IsNull()) return;
  if (delay <= 0.0f) {
    PXD::SendMsg(target, incoming);
    return;
  }
  IMsgData* copy = nullptr;
  // The incoming payload may be gone when the delay ends, so a copy is scheduled. The cast is
  // unchecked: the payload must really be a BasePtrMsgData.
  if (incoming != nullptr) copy = new (std::nothrow) BasePtrMsgData(*static_cast<BasePtrMsgData*>(incoming));
  ScheduleMsg(target, nullptr, delay, copy, flags);
}

}  // namespace TULM::Framework::Modules
