/*
 * Turns a chase order read from attribute commands into one broadcast message when its trigger
 * event arrives. HandleAttributes fills the fields and links the trigger event; HandleEvents
 * compares each incoming message with that link and calls TriggerChase, which copies the fields
 * into a payload and sends it. The constructor registers the outgoing message and the destructor
 * gives that registration back, so the two calls must stay paired.
 */
#include "modules/chasemanager/chase_config.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/modules/logic/logic_messages.h"

namespace TULM::Modules {

PXD::CEventId iMsgChaseConfig;

ChaseConfig::ChaseConfig(const PXD::CAttributePacket& packet) : Base(packet) {
  PXD::CEventHandler::RegisterMsg(iMsgChaseConfig, "iMsgChaseConfig");
}

ChaseConfig::~ChaseConfig() {
  Framework::Modules::ReleaseLinkedId(*this, m_TriggerTargetEvent);
  PXD::CEventHandler::UnRegisterMsg(iMsgChaseConfig);
}

bool ChaseConfig::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void ChaseConfig::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: m_type = static_cast<ChaseType>(it->GetAs_s32()); break;
      case 1: m_action = static_cast<ChaseAction>(it->GetAs_s32()); break;
      case 2: m_overrideTimer = it->GetAs_f32(); break;
      case 3: m_overrideNumEntities = it->GetAs_s32(); break;
      case 4: m_overrideMobsterOccupantFamily = static_cast<FamilyType>(it->GetAs_s32()); break;
      case 5: Framework::Modules::RelinkMsg(*this, m_TriggerTargetEvent, it->GetAs_char_ptr()); break;
      case 6: {
        // Intervals this short mean no timed spawning at all.
        const float frequency = it->GetAs_f32();
        m_SpawnFrequency = frequency >= 0.1f ? frequency : -1.0f;  // NaN too: none
        break;
      }
      case 7: m_chaseConfigFlags = static_cast<ChaseConfigFlags>(it->GetAs_u32()); break;
      default: break;
    }
  }
}

void ChaseConfig::HandleEvents(PXD::CMsg& msg) {
  // Until a trigger event is linked its id is null, and the null test keeps the configuration from
  // being compared at all; it then fires only by a direct call.
  if (!m_TriggerTargetEvent.IsNull() && msg.IsMsg(m_TriggerTargetEvent)) TriggerChase();
  Base::HandleEvents(msg);
}

void ChaseConfig::TriggerChase() {
  if (m_bTriggering) return;
  m_bTriggering = true;
  ++m_numTriggers;
  // The payload is a local copy, so a receiver must take what it needs while the broadcast runs
  // and must not keep the pointer.
  ChaseConfigMsgData data;
  data.m_type = m_type;
  data.m_action = m_action;
  data.m_overrideTimer = m_overrideTimer;
  data.m_overrideNumEntities = m_overrideNumEntities;
  data.m_overrideMobsterOccupantFamily = m_overrideMobsterOccupantFamily;
  data.m_SpawnFrequency = m_SpawnFrequency;
  data.m_chaseConfigFlags = m_chaseConfigFlags;
  PXD::SendMsg(iMsgChaseConfig, &data);
  m_bTriggering = false;
}

}  // namespace TULM::Modules
