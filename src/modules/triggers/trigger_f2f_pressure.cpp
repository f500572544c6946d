/*
 * Waits for one linked message and answers it by sending the target message with the configured
 * pressure amount as payload; other messages go to the base handler.
 */
#include "modules/triggers/trigger_f2f_pressure.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/modules/logic/logic_messages.h"

namespace TULM::Modules {

namespace FM = Framework::Modules;

TriggerF2FPressure::~TriggerF2FPressure() {
  // The change message is listened to, so its link goes with its registration; the target is only
  // sent and has just a registration.
  FM::ReleaseLinkedId(*this, m_iMsgPressureChange);
  FM::ReleaseRegisteredId(m_iMsgPressureTarget);
}

PXD::CAttributeHandler* TriggerF2FPressure::MakeNew(const PXD::CAttributePacket& packet) {
  return new TriggerF2FPressure(packet);
}

void TriggerF2FPressure::HandleAttributes(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdPressureChange: FM::RelinkMsg(*this, m_iMsgPressureChange, it->GetAs_char_ptr()); break;
      case kCmdPressureTarget: FM::ReplaceRegistration(m_iMsgPressureTarget, it->GetAs_char_ptr()); break;
      case kCmdPressureAmount: m_pressureAmount = it->GetAs_f32(); break;
      default: break;
    }
  }
}

void TriggerF2FPressure::HandleEvents(PXD::CMsg& msg) {
  if (!m_iMsgPressureChange.IsNull() && msg.IsMsg(m_iMsgPressureChange)) {
    if (m_iMsgPressureTarget.IsNull()) return;
    // The payload lives on this stack, so its pointer is good only until the handler returns.
    PressureAmountMsgData amount(m_pressureAmount);
    FM::SendOutput(m_iMsgPressureTarget, &amount, "TriggerF2FPressure");
    return;
  }
  Base::HandleEvents(msg);
}

}  // namespace TULM::Modules
