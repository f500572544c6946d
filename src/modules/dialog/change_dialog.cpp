/*
 * Applies a placed change to a character's speech when one message comes in. Each object reads its
 * packet section into members and links itself to the message named there. The target is kept as
 * an id and looked up through Find only when the message arrives, so it need not exist at loading.
 * ChangeChatter hands one asset number and id to a Sentient; ChangeDialog works in Apply, which
 * passes over an NPC in conversation, takes any other off the player's lists, then swaps its tree,
 * category and outcome messages.
 */
#include "modules/dialog/change_dialog.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/player/player_actionable_target_sm.h"
#include "modules/sentient/mru_manager.h"

namespace TULM::Modules {

namespace {

// The object of that id through the interface, or null.
template <typename T>
T* Find(const Common::guid128_t& id) {
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  Framework::Base* found = sim != nullptr ? sim->FindBase(id) : nullptr;
  void* out = nullptr;
  // The cast from void* holds only because QueryInterface was asked for T's own interface id and
  // fills out with a pointer of that type. No manager, an unknown id and an object of another kind
  // all end as null.
  return found != nullptr && found->QueryInterface(T::kInterfaceId, out) ? static_cast<T*>(out) : nullptr;
}

}  // namespace

// ---- chatter assets ----

ChangeChatter::~ChangeChatter() { Framework::Modules::ReleaseLinkedId(*this, m_targetEvent); }

PXD::CAttributeHandler* ChangeChatter::MakeNew(const PXD::CAttributePacket& packet) { return new ChangeChatter(packet); }

void ChangeChatter::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kTargetEvent:
        Framework::Modules::RelinkMsg(*this, m_targetEvent, it->GetAs_char_ptr());
        break;
      case kTargetCharacter:
        m_targetCharacter = it->GetAs_PXDGUID();
        break;
      case kAssetNumber:
        m_nAsset = it->GetAs_u32();
        break;
      case kChatterGuid:
        m_chatterGuid = it->GetAs_PXDGUID();
        break;
      default:
        break;
    }
  }
}

void ChangeChatter::HandleEvents(PXD::CMsg& msg) {
  if (m_targetEvent.IsValid() && msg.IsMsg(m_targetEvent)) {
    // When the character isn't found the message does nothing, but it still counts as handled and
    // Base doesn't see it.
    if (Sentient* character = Find<Sentient>(m_targetCharacter)) character->SetChatterAsset(m_nAsset, &m_chatterGuid);
    return;
  }
  Base::HandleEvents(msg);
}

// ---- dialog trees and outcomes ----

ChangeDialog::~ChangeDialog() { Framework::Modules::ReleaseLinkedId(*this, m_targetName); }

PXD::CAttributeHandler* ChangeDialog::MakeNew(const PXD::CAttributePacket& packet) { return new ChangeDialog(packet); }

void ChangeDialog::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kTargetName:
        Framework::Modules::RelinkMsg(*this, m_targetName, it->GetAs_char_ptr());
        break;
      case kTargetNPC:
        m_targetNPC = it->GetAs_PXDGUID();
        break;
      case kCategory:
        m_category = NPC::ConvertF2FCatToBit(it->GetAs_u32());
        break;
      case kDialogTreeStream:
        m_dialogTreeStreamName = it->GetAs_char_ptr();
        break;
      case kSuccess:
        m_f2fSuccessTarget = it->GetAs_char_ptr();
        break;
      case kFailureIntimidated:
        m_f2fFailureIntimidatedTarget = it->GetAs_char_ptr();
        break;
      case kFailureNegotiated:
        m_f2fFailureNegotiatedTarget = it->GetAs_char_ptr();
        break;
      case kAbovePressureThreshold:
        m_abovePressureThresholdTarget = it->GetAs_char_ptr();
        break;
      case kInitiated:
        // An empty name leaves the earlier value in place, whereas the other outcomes take over
        // whatever the packet holds.
        if (const char* name = it->GetAs_char_ptr(); name != nullptr && name[0] != '\0') m_f2fInitiatedTarget = name;
        break;
      case kComplete:
        m_f2fCompleteTarget = it->GetAs_char_ptr();
        break;
      case kChangeFlags:
        m_changeDialogFlags = it->GetAs_u32();
        break;
      default:
        break;
    }
  }
}

void ChangeDialog::HandleEvents(PXD::CMsg& msg) {
  if (m_targetName.IsValid() && msg.IsMsg(m_targetName)) {
    Apply();
    return;
  }
  Base::HandleEvents(msg);
}

void ChangeDialog::Apply() {
  NPC* npc = Find<NPC>(m_targetNPC);
  // An NPC in a face-to-face conversation keeps everything it has. The message is used up all the
  // same, so the change is dropped rather than put off until the talk ends.
  if (npc == nullptr || (npc->m_behaviorFlags[1] & kBehaviorInF2F) != 0) return;
  if (Player* player = GetFirstPlayer()) {
    auto* sm = static_cast<PlayerActionableTargetSM*>(
        player->m_smTree.FindStateMachine(PlayerActionableTargetSM::kStateMachineID));
    if (sm != nullptr) sm->RemoveFromNPCLists(npc);
  }
  npc->SetDialogTree(m_dialogTreeStreamName.c_str());
  npc->SetNPCProperty(0, m_category);
  // Each row binds a reference to the NPC's own id, so the loop below writes into the NPC; a copy
  // would leave it with its old messages.
  const struct {
    PXD::CEventId& id;
    const String& name;
  } outcomes[] = {
      {npc->m_faceToFaceSuccessTarget, m_f2fSuccessTarget},
      {npc->m_faceToFaceFailureIntimidatedTarget, m_f2fFailureIntimidatedTarget},
      {npc->m_faceToFaceFailureNegotiatedTarget, m_f2fFailureNegotiatedTarget},
      {npc->m_abovePressureThresholdTarget, m_abovePressureThresholdTarget},
      {npc->m_faceToFaceCompleteTarget, m_f2fCompleteTarget},
      {npc->m_faceToFaceInitiatedTarget, m_f2fInitiatedTarget},
  };
  for (const auto& o : outcomes) Framework::Modules::ReplaceRegistration(o.id, o.name.c_str());
  if (MRUManager* mru = MRUManager::GetSingletonPtr()) mru->RemoveNPCFromAllLists(npc);
  // Flags are only added: a value of 3 sets 0x3000000 in the NPC's flags, while 0 leaves bits set
  // by an earlier change as they were.
  if ((m_changeDialogFlags & kChangeFlag1) != 0) npc->m_PXDflags.mFlags |= kNPCFlag1;
  if ((m_changeDialogFlags & kChangeFlag2) != 0) npc->m_PXDflags.mFlags |= kNPCFlag2;
}

}  // namespace TULM::Modules
