/*
 * Shows or removes one character's overhead indicator at the request of a message. The attributes
 * give the message, the character's guid, the on/off state and the kind of indicator; HandleEvents
 * reacts to that message by calling SetHudIndicator. If that fails, it links the running tick and
 * repeats the call per tick until it succeeds. m_bRetrying is true exactly while the tick is
 * linked, which the destructor relies on to undo the link.
 */
#include "modules/dialog/hud_indicator_control.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/dialog/dialog_tree_manager.h"
#include "modules/npc/npc.h"

namespace TULM::Modules {

HudIndicatorControl::HudIndicatorControl(const PXD::CAttributePacket& packet) : Base(packet) {}

HudIndicatorControl::~HudIndicatorControl() {
  Framework::Modules::ReleaseLinkedId(*this, m_targetName);
  if (m_bRetrying) UnLinkMsg(PXD::iMsgRunningTick);
}

PXD::CAttributeHandler* HudIndicatorControl::MakeNew(const PXD::CAttributePacket& packet) {
  return new HudIndicatorControl(packet);
}

void HudIndicatorControl::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kTargetName:
        Framework::Modules::RelinkMsg(*this, m_targetName, it->GetAs_char_ptr());
        break;
      case kTargetNPC:
        m_targetNPC = it->GetAs_PXDGUID();
        break;
      case kEnableIcon:
        m_enableIconState = it->GetAs_u32() != 0 ? 1 : 0;
        break;
      case kIndicatorType:
        m_hudIndicatorType = it->GetAs_u32();
        break;
      default:
        break;
    }
  }
}

bool HudIndicatorControl::SetHudIndicator() {
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  Framework::Base* found = sim != nullptr ? sim->FindBase(m_targetNPC) : nullptr;
  void* out = nullptr;
  // An object that is found but offers no NPC interface counts as absent too, so the caller keeps
  // retrying.
  if (found == nullptr || !found->QueryInterface(NPC::kInterfaceId, out) || out == nullptr) return false;
  auto* npc = static_cast<NPC*>(out);
  if (m_enableIconState != 0) {
    npc->ActivateHudIndicator(m_hudIndicatorType);
    DialogTreeManager::ReportChannel().Print("Dialog: indicator %u over character %08x\n", m_hudIndicatorType,
                                             npc->GetUID());
  } else {
    npc->m_myHudIndicator.Kill();
    npc->m_hudIndicatorActive = 0;
    DialogTreeManager::ReportChannel().Print("Dialog: indicator off character %08x\n", npc->GetUID());
  }
  return true;
}

void HudIndicatorControl::HandleEvents(PXD::CMsg& msg) {
  if (m_targetName.IsValid() && msg.IsMsg(m_targetName)) {
    // The flag keeps a repeated message from linking the tick twice. If such a message succeeds
    // during a retry, the link stays until the next tick, which sets the indicator once more and
    // then unlinks.
    if (!SetHudIndicator() && !m_bRetrying) {
      DialogTreeManager::ReportChannel().Print("Dialog: indicator waits for its character\n");
      LinkMsg(PXD::iMsgRunningTick);
      m_bRetrying = true;
    }
    return;
  }
  if (m_bRetrying && msg.IsMsg(PXD::iMsgRunningTick)) {
    if (SetHudIndicator()) {
      UnLinkMsg(PXD::iMsgRunningTick);
      m_bRetrying = false;
    }
    return;
  }
  Base::HandleEvents(msg);
}

}  // namespace TULM::Modules
