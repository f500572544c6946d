// And- and or-gates over named messages.
#include "framework/modules/logic/event_gate.h"

#include "framework/core/attribute_packet.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/time/time_toolkit.h"

namespace TULM::Framework::Modules {

AndEventGate::AndEventGate(const PXD::CAttributePacket& packet) : Base(packet) {}

// Inputs and the reset event are linked to this gate, so their links must go as well; the output
// is only registered, since the gate sends it and does not listen to it.
AndEventGate::~AndEventGate() {
  ReleaseLinkedId(*this, m_inputEvent01);
  ReleaseLinkedId(*this, m_inputEvent02);
  ReleaseLinkedId(*this, m_inputEvent03);
  ReleaseLinkedId(*this, m_inputEvent04);
  ReleaseLinkedId(*this, m_resetEvent);
  ReleaseRegisteredId(m_outputEvent);
}

PXD::CAttributeHandler* AndEventGate::MakeNew(const PXD::CAttributePacket& packet) {
  AndEventGate* gate = new AndEventGate(packet);
  return gate;
}

void AndEventGate::ReadGateSection(const PXD::CAttributePacket& packet) {
  PXD::CEventId* inputs[4] = {&m_inputEvent01, &m_inputEvent02, &m_inputEvent03, &m_inputEvent04};
  // Uses the and-gate's class id for an or-gate too, so an or-gate takes its inputs, output, delay
  // and reset from a section with that id.
  for (PXD::CAttributeCommandIterator it(packet, AndEventGate::kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t command = it->GetCommandId();
    switch (command) {
      case 0:
      case 1:
      case 2:
      case 3:
        RelinkMsg(*this, *inputs[command], it->GetAs_char_ptr());
        // The command number is both the index of the input and its bit: naming inputs 0 and 2
        // gives the mask 0x5. An empty name unlinks the input and clears its bit, so the gate
        // stops waiting for it.
        if (inputs[command]->IsValid())
          m_inputNeededToFire |= 1u << command;
        else
          m_inputNeededToFire &= ~(1u << command);
        break;
      case 4:
        ReplaceRegistration(m_outputEvent, it->GetAs_char_ptr());
        break;
      case 5:
        m_delayTime = it->GetAs_f32();
        break;
      case 6:
        RelinkMsg(*this, m_resetEvent, it->GetAs_char_ptr());
        break;
      default:
        break;
    }
  }
}

void AndEventGate::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  ReadGateSection(packet);
}

const PXD::CEventId* AndEventGate::GetInputEvent(std::uint32_t bit) const {
  switch (bit) {
    case 0x1:
      return &m_inputEvent01;
    case 0x2:
      return &m_inputEvent02;
    case 0x4:
      return &m_inputEvent03;
    case 0x8:
      return &m_inputEvent04;
    default:
      return nullptr;
  }
}

void AndEventGate::Fire() { SendNamingObject(m_outputEvent, this, m_delayTime); }

void AndEventGate::HandleEvents(PXD::CMsg& msg) {
  Base::HandleEvents(msg);
  // Bits stay set between messages, so inputs may come in any order and a repeated one counts
  // once. With mask 0x5, the first input gives 0x1 and the third makes 0x5, which fires.
  if (msg.IsMsg(m_inputEvent01))
    m_inputEventsTriggered |= 0x1;
  else if (msg.IsMsg(m_inputEvent02))
    m_inputEventsTriggered |= 0x2;
  else if (msg.IsMsg(m_inputEvent03))
    m_inputEventsTriggered |= 0x4;
  else if (msg.IsMsg(m_inputEvent04))
    m_inputEventsTriggered |= 0x8;
  else if (msg.IsMsg(m_resetEvent))
    m_inputEventsTriggered = 0;
  // Whatever the message: all configured inputs seen means fire.
  if (m_inputEventsTriggered == m_inputNeededToFire) {
    Fire();
    // Starts a new round: every configured input has to arrive again.
    m_inputEventsTriggered = 0;
  }
}

OrEventGate::OrEventGate(const PXD::CAttributePacket& packet) : AndEventGate(packet) {}

PXD::CAttributeHandler* OrEventGate::MakeNew(const PXD::CAttributePacket& packet) {
  OrEventGate* gate = new OrEventGate(packet);
  return gate;
}

void OrEventGate::HandleAttributes(const PXD::CAttributePacket& packet) {
  AndEventGate::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, OrEventGate::kClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() == 0) m_timeIgnoreInput = it->GetAs_f32();
  }
}

void OrEventGate::HandleEvents(PXD::CMsg& msg) {
  // Calls Base directly and skips the and-gate's handler, which would collect bits and fire on its
  // own rule as well.
  Base::HandleEvents(msg);
  const std::uint32_t now = TULM::Time::g_simTimeElapsedMSec;
  // m_reactivateTime starts at 0, so the gate is open from the beginning.
  if (now >= m_reactivateTime) {
    const PXD::CEventId* inputs[4] = {&m_inputEvent01, &m_inputEvent02, &m_inputEvent03, &m_inputEvent04};
    for (std::uint32_t i = 0; i < 4; ++i) {
      if (!msg.IsMsg(*inputs[i])) continue;
      if ((m_inputNeededToFire & (1u << i)) != 0) {
        Fire();
        // Seconds to milliseconds: firing at 5000 with 1.5 seconds to ignore gives 6500, so an
        // input at 6499 is dropped and one at 6500 fires.
        m_reactivateTime = now + static_cast<std::uint32_t>(m_timeIgnoreInput * 1000.0f);
      }
      // One message fires at most once, even when several inputs share its name.
      break;
    }
  }
  // Outside the time test, so a reset also works while inputs are being ignored; the gate is open
  // again from the next message.
  if (msg.IsMsg(m_resetEvent)) m_reactivateTime = 0;
}

}  // namespace TULM::Framework::Modules
