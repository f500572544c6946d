// Relays of named messages to one object, a group or everyone.
#include "framework/modules/logic/message_relay.h"

#include <new>

#include "framework/core/attribute_packet.h"
#include "framework/core/entity.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/group_manager.h"

namespace TULM::Framework::Modules {

// Turns one incoming message into an outgoing one and decides who receives it. Attribute packets
// fill in the message ids, the group, the target id and the data entity id; after that
// HandleEvents matches the input message and calls SendMessage, which asks BuildDataMessage for a
// payload. SendMessage tries the override target first, then the target id, then the group, and
// otherwise schedules with no target. The base class holds the state and the routing, while the
// derived class supplies most attribute commands and the payload.
MessageRelayBase::MessageRelayBase(const PXD::CAttributePacket& packet) : Base(packet) {}

MessageRelayBase::~MessageRelayBase() {
  // The input id is linked to this object and goes through the linked release; the output id is
  // only registered.
  ReleaseLinkedId(*this, m_inputMessage);
  ReleaseRegisteredId(m_outputMessage);
  m_pOverrideTarget = nullptr;
}

void MessageRelayBase::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, MessageRelayBase::kClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() == 0) m_messageRelayBaseFlags = it->GetAs_u8();
  }
}

bool MessageRelayBase::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == MessageRelayBase::kClassId) {
    out = this;
    return true;
  }
  // Clearing out on an unknown id keeps a caller from reading a stale pointer.
  out = nullptr;
  return false;
}

void MessageRelayBase::SetInputMessage(const char* name, const char*) { RelinkMsg(*this, m_inputMessage, name); }

void MessageRelayBase::SetOutputMessage(const char* name, const char*) { ReplaceRegistration(m_outputMessage, name); }

void MessageRelayBase::SetGroupName(const char* name) { m_GroupID = GroupManager::GetGroupID(name); }

Entity* MessageRelayBase::GetDataEntity() const {
  SimManager* sim = SimManager::GetSingletonPtr();
  if (sim == nullptr) return nullptr;
  return _QueryInterface<Entity>(sim->FindBase(m_dataEntityID), Entity::kClassId);
}

void MessageRelayBase::SendMessage() {
  const bool evenIfInactive = (m_messageRelayBaseFlags & kFlagDeliverToInactive) != 0;
  const unsigned int eventFlags = evenIfInactive ? EventScheduler::kFlagSendEvenIfInactive : 0u;
  // Each branch below either passes the payload to ScheduleMsg or deletes it, and a new branch
  // must do one of the two.
  IMsgData* payload = BuildDataMessage();
  if (Base* target = m_pOverrideTarget.Get()) {
    ScheduleMsg(m_outputMessage, target, 0.0f, payload, eventFlags);
    return;
  }
  if (!m_targetGUID.IsClear()) {
    SimManager* sim = SimManager::GetSingletonPtr();
    Base* target = sim != nullptr ? sim->FindBase(m_targetGUID) : nullptr;
    // A target id that finds no object drops the message; it does not widen to the group or to
    // everyone.
    if (target != nullptr)
      ScheduleMsg(m_outputMessage, target, 0.0f, payload, eventFlags);
    else
      delete payload;
    return;
  }
  if (m_GroupID != kNoGroup) {
    GroupManager* groups = GroupManager::GetSingletonPtr();
    const int handle = groups != nullptr ? groups->FindGroupHandleFromGroupID(m_GroupID) : -1;
    if (handle >= 0 && m_outputMessage.IsValid()) {
      // Each member gets the message with the payload, at once.
      for (Entity* member : groups->FindGroupMembers(handle)) {
        PXD::CMsg msg(m_outputMessage, payload);
        PXD::CEventHandler::SendMsgToEventHandler(msg, member, evenIfInactive);
      }
    }
    // The members share one payload, so it can go only after the loop has delivered to the last of
    // them.
    delete payload;
    return;
  }
  ScheduleMsg(m_outputMessage, nullptr, 0.0f, payload, eventFlags);
}

void MessageRelayBase::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_inputMessage)) {
    // Replying applies only when neither a target id nor a group is set. The stored sender then
    // takes precedence in SendMessage.
    if ((m_messageRelayBaseFlags & kFlagReplyToSender) != 0 && msg.pData != nullptr && m_targetGUID.IsClear() &&
        m_GroupID == kNoGroup) {
      // The cast is unchecked, so with the reply flag set an input payload must be a
      // BasePtrMsgData.
      if (Base* sender = static_cast<BasePtrMsgData*>(msg.pData)->GetBase()) m_pOverrideTarget = sender;
    }
    SendMessage();
  }
  Base::HandleEvents(msg);
}

MessageRelay::MessageRelay(const PXD::CAttributePacket& packet) : MessageRelayBase(packet) {}

PXD::CAttributeHandler* MessageRelay::MakeNew(const PXD::CAttributePacket& packet) {
  MessageRelay* relay = new MessageRelay(packet);
  return relay;
}

void MessageRelay::HandleAttributes(const PXD::CAttributePacket& packet) {
  // The base reads its flags from commands under its own class id, so command 0 there and command
  // 0 below do not collide.
  MessageRelayBase::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, MessageRelay::kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        SetInputMessage(it->GetAs_char_ptr());
        break;
      case 1:
        SetOutputMessage(it->GetAs_char_ptr());
        break;
      case 2:
        SetGroupName(it->GetAs_char_ptr());
        break;
      case 3:
        m_targetGUID = it->GetAs_PXDGUID();
        break;
      case 4:
        m_dataEntityID = it->GetAs_PXDGUID();
        break;
      default:
        break;
    }
  }
}

bool MessageRelay::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == MessageRelay::kClassId) {
    out = this;
    return true;
  }
  return MessageRelayBase::QueryInterface(interfaceId, out);
}

IMsgData* MessageRelay::BuildDataMessage() {
  Entity* entity = GetDataEntity();
  if (entity == nullptr) return nullptr;
  // A failed allocation gives null, the same as having no data entity, and the message still goes
  // out without a payload.
  return new (std::nothrow) BasePtrMsgData(entity);
}

}  // namespace TULM::Framework::Modules
