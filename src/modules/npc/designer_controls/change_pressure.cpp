/*
 * Overwrites one NPC's submission thresholds and pressure when a configured message arrives.
 * HandleAttributes links that message and stores the NPC's GUID with the three numbers;
 * HandleEvents applies them on each arrival, and the destructor releases the link.
 */
#include "modules/npc/designer_controls/change_pressure.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_f2f_pressure_log.h"

namespace TULM::Modules {

ChangePressure::~ChangePressure() { Framework::Modules::ReleaseLinkedId(*this, m_targetName); }

bool ChangePressure::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void ChangePressure::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdMessage: ReplaceLinkedMsg(m_targetName, it->GetAs_char_ptr()); break;
      case kCmdTargetNPC: m_targetNPC = it->GetAs_PXDGUID(); break;
      case kCmdSubMin: m_subMin = it->GetAs_f32(); break;
      case kCmdSubMax: m_subMax = it->GetAs_f32(); break;
      case kCmdPressure: m_pressure = it->GetAs_f32(); break;
      default: break;
    }
  }
}

void ChangePressure::HandleEvents(PXD::CMsg& msg) {
  Base::HandleEvents(msg);
  if (!msg.IsMsg(m_targetName)) return;
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  // The NPC is looked up by GUID on each message and no pointer is kept, so it may spawn after
  // this object or be gone again; if it is not found, the message has no effect.
  Framework::Base* found = sim != nullptr ? sim->FindBase(m_targetNPC) : nullptr;
  NPC* npc = Framework::_QueryInterface<NPC>(found, NPC::kInterfaceId);
  if (npc == nullptr) return;
  // The thresholds go in before SetPressure, so anything it reads from them is already the new
  // zone.
  npc->m_submissionThresholdMin = m_subMin;
  npc->m_submissionThresholdMax = m_subMax;
  npc->SetPressure(m_pressure);
  npc->SetInitialPressure(m_pressure);
  // Logged last, when the NPC holds all its new values.
  NPCPressureLog::Set(*npc);
}

}  // namespace TULM::Modules
