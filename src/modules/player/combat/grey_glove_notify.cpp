/*
 * Turns one chosen combat message into a designer-named output message. HandleAttributes reads the
 * names, target GUID and move type, then links a post-spawn message; when that arrives,
 * HandleEvents turns the GUID into an NPC pointer. The move messages are heard once the active
 * flag or the activate event links them, and until the deactivate event unlinks them. Each one
 * heard goes to HandleMove, which filters by NPC and move type before sending.
 */
#include "modules/player/combat/grey_glove_notify.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"

namespace TULM::Modules {

// Types count from 1 in kMoveMessages order, so 5 is iMsgCrouched and 17 is iMsgGrabReleased. A
// type outside the listed cases, 0 included, needs a target.
bool GreyGloveNotify::MoveNeedsTarget(std::uint32_t moveType) {
  switch (moveType) {
    case 4:
    case 5:
    case 6:
    case 17:
    case 18:
    case 19:
      return false;
    default:
      return true;
  }
}

GreyGloveNotify::GreyGloveNotify(const PXD::CAttributePacket& packet) : Base(packet) {
  // The count follows object lifetime, not the active flag. The move ids are only registered here;
  // LinkMoves starts the listening.
  ++m_numActiveNotifies;
  for (int i = 0; i < kNumMoves; ++i) PXD::CEventHandler::RegisterMsg(m_moveEvents[i], kMoveMessages[i]);
}

GreyGloveNotify::~GreyGloveNotify() {
  if (m_numActiveNotifies > 0) --m_numActiveNotifies;
  for (PXD::CEventId& id : m_moveEvents) Framework::Modules::ReleaseLinkedId(*this, id);
  Framework::Modules::ReleaseLinkedId(*this, m_activateEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_deactivateEvent);
  // The output message is sent and not listened to, so its id is registered without a link and is
  // released differently from the others.
  Framework::Modules::ReleaseRegisteredId(m_outputEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_postSpawn);
  m_pTargetNPC = nullptr;
}

PXD::CAttributeHandler* GreyGloveNotify::MakeNew(const PXD::CAttributePacket& packet) {
  return new GreyGloveNotify(packet);
}

bool GreyGloveNotify::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void GreyGloveNotify::LinkMoves() {
  // Both the flags command and the activate event can lead here, hence LinkMsgOnce for ids that
  // may already be linked.
  for (PXD::CEventId& id : m_moveEvents) LinkMsgOnce(id);
}

void GreyGloveNotify::UnlinkMoves() {
  for (PXD::CEventId& id : m_moveEvents) UnLinkMsg(id);
}

void GreyGloveNotify::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdActivateEvent:
        ReplaceLinkedMsg(m_activateEvent, it->GetAs_char_ptr());
        break;
      case kCmdDeactivateEvent:
        ReplaceLinkedMsg(m_deactivateEvent, it->GetAs_char_ptr());
        break;
      case kCmdTargetNPC:
        m_targetNPCGuid = it->GetAs_PXDGUID();
        break;
      case kCmdOutputEvent:
        PXD::CEventHandler::ReplaceRegisteredMsg(m_outputEvent, it->GetAs_char_ptr());
        break;
      case kCmdFlags:
        m_flags = it->GetAs_u32();
        if ((m_flags & GREYGLOVENOTIFY_FLAG_ISACTIVE) != 0) LinkMoves();
        break;
      case kCmdMoveType:
        m_moveType = it->GetAs_u32();
        m_requiresTarget = MoveNeedsTarget(m_moveType) ? 1 : 0;
        break;
      default:
        break;  // unknown commands are skipped
    }
  }
  // Linked again after each packet, so a changed GUID or move type is resolved afresh by the
  // post-spawn branch.
  Framework::Modules::RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
}

void GreyGloveNotify::HandleEvents(PXD::CMsg& msg) {
  Base::HandleEvents(msg);
  if (msg.IsMsg(m_postSpawn)) {
    Framework::Modules::ReleaseLinkedId(*this, m_postSpawn);
    if (m_requiresTarget == 0) {
      m_pTargetNPC = nullptr;
      m_targetNPCGuid = Common::guid128_t(0, 0, 0, 0);
      return;
    }
    // A move that needs a target cannot be judged without a GUID, so the object deletes itself.
    if (m_targetNPCGuid.IsClear()) {
      PXD::CEventHandler::Delete(this);
      return;
    }
    const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
    Framework::Base* found = sim != nullptr ? sim->FindBase(m_targetNPCGuid) : nullptr;
    m_pTargetNPC = Framework::_QueryInterface<NPC>(found, NPC::kInterfaceId);
    return;
  }
  if (msg.IsMsg(m_activateEvent)) {
    LinkMoves();
    return;
  }
  if (msg.IsMsg(m_deactivateEvent)) {
    UnlinkMoves();
    return;
  }
  for (int i = 0; i < kNumMoves; ++i) {
    if (msg.IsMsg(m_moveEvents[i])) {
      HandleMove(i, msg);
      return;
    }
  }
}

void GreyGloveNotify::HandleMove(int index, PXD::CMsg& msg) {
  const auto* data = dynamic_cast<const Framework::BasePtrMsgData*>(static_cast<PXD::IMsgData*>(msg.pData));
  Framework::Base* base = data != nullptr ? data->GetBase() : nullptr;
  const Framework::Entity* entity = Framework::_QueryInterface<Framework::Entity>(base, Framework::Entity::kClassId);
  if (entity == nullptr) return;
  const Framework::Entity* subject = nullptr;
  // A player's message concerns the player's m_EOITarget, while an NPC's message concerns that
  // NPC. Other entities leave the subject null, which fails the target check below.
  if (const Player* player = Framework::_QueryInterface<Player>(base, Player::kInterfaceId))
    subject = player->m_EOITarget;
  else if (const NPC* npc = Framework::_QueryInterface<NPC>(base, NPC::kInterfaceId))
    subject = npc;
  if (m_requiresTarget != 0) {
    // This runs before the move type is compared, so whichever move is heard first after the NPC
    // is gone removes the object.
    if (m_pTargetNPC.Get() == nullptr) {
      PXD::CEventHandler::Delete(this);
      return;
    }
    if (subject != m_pTargetNPC.Get()) return;
  }
  // Entry 4, iMsgCrouched, matches move type 5. Type 0 matches no entry and sends nothing.
  if (static_cast<std::uint32_t>(index + 1) == m_moveType) PXD::SendMsg(m_outputEvent);
}

}  // namespace TULM::Modules
