/*
 * Watches one NPC and sends a message when the player's lock lands on it or leaves it. Attributes
 * supply the messages, the target's guid and the range; the post-spawn message then turns the guid
 * into a pointer. Lock and unlock messages are linked by the active flag or the activate message
 * and unlinked by the deactivate message. The entity remembered at a lock decides whether the next
 * unlock is reported. An object left without a target deletes itself.
 */
#include "modules/player/target_lock_notify.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/npc/npc.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/player/player.h"
#include "modules/player/player_aim_log.h"

namespace TULM::Modules {

// The two lock messages are only registered here; they don't arrive until Listen links them.
TargetLockNotify::TargetLockNotify(const PXD::CAttributePacket& packet) : Base(packet) {
  ++m_numActiveNotifies;
  PXD::CEventHandler::RegisterMsg(m_targetLockedEvent, "iMsgTargetLocked");
  PXD::CEventHandler::RegisterMsg(m_targetUnLockedEvent, "iMsgTargetUnLocked");
}

TargetLockNotify::~TargetLockNotify() {
  if (m_numActiveNotifies > 0) --m_numActiveNotifies;
  Framework::Modules::ReleaseLinkedId(*this, m_targetLockedEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_targetUnLockedEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_activateEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_deactivateEvent);
  // These two are sent but never linked, so they are released as registered ids, unlike the inputs
  // above.
  Framework::Modules::ReleaseRegisteredId(m_lockedEvent);
  Framework::Modules::ReleaseRegisteredId(m_unlockedEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_postSpawn);
  m_pTargetNPC = nullptr;
  m_pLastLockedEntity = nullptr;
}

PXD::CAttributeHandler* TargetLockNotify::MakeNew(const PXD::CAttributePacket& packet) {
  return new TargetLockNotify(packet);
}

bool TargetLockNotify::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void TargetLockNotify::Listen() {
  LinkMsgOnce(m_targetLockedEvent);
  LinkMsgOnce(m_targetUnLockedEvent);
}

void TargetLockNotify::StopListening() {
  UnLinkMsg(m_targetLockedEvent);
  UnLinkMsg(m_targetUnLockedEvent);
}

void TargetLockNotify::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdActivateEvent:
        // Linked at once and not through Listen, so that an inactive object can still be switched
        // on.
        ReplaceLinkedMsg(m_activateEvent, it->GetAs_char_ptr());
        break;
      case kCmdDeactivateEvent:
        ReplaceLinkedMsg(m_deactivateEvent, it->GetAs_char_ptr());
        break;
      case kCmdTargetNPC:
        m_targetNPCGuid = it->GetAs_PXDGUID();
        break;
      case kCmdRangeSq:
        m_rangeSq = it->GetAs_f32();
        break;
      case kCmdLockedEvent:
        PXD::CEventHandler::ReplaceRegisteredMsg(m_lockedEvent, it->GetAs_char_ptr());
        break;
      case kCmdUnlockedEvent:
        PXD::CEventHandler::ReplaceRegisteredMsg(m_unlockedEvent, it->GetAs_char_ptr());
        break;
      case kCmdFlags:
        m_flags = it->GetAs_u32();
        // Flags without the active bit don't unlink anything; only the deactivate message does
        // that.
        if ((m_flags & TARGETLOCKNOTIFY_FLAG_ISACTIVE) != 0) Listen();
        break;
      default:
        break;  // unknown commands are skipped
    }
  }
  // Linked anew after each packet, as the packet may have brought another target guid to look up.
  Framework::Modules::RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
}

// Sends one of its own reports. A report wired back to one of its inputs
// comes back here while it is being sent; it is not handled again, so such a
// loop in the level's wiring ends after one round.
void TargetLockNotify::Report(const PXD::CEventId& id) {
  PlayerAimLog::Print("Aim: target-lock notify %08x sends 0x%08X at %u ms\n", GetUID(), id.GetHash(),
                      Time::g_simTimeElapsedMSec);
  m_reporting = true;
  PXD::SendMsg(id);
  m_reporting = false;
}

void TargetLockNotify::HandleEvents(PXD::CMsg& msg) {
  Base::HandleEvents(msg);
  // Drops whatever arrives while a report is being sent, not just the report itself; the base
  // class has already seen it.
  if (m_reporting) return;
  if (msg.IsMsg(m_postSpawn)) {
    // Needed once per packet, so the link is given up as soon as the message has come.
    Framework::Modules::ReleaseLinkedId(*this, m_postSpawn);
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
    Listen();
    // A lock may already be held when watching begins, so the present state is reported straight
    // away. A missing player or target counts as unlocked, and the range plays no part here.
    const Player* player = GetFirstPlayer();
    const NPC* target = m_pTargetNPC.Get();
    if (player != nullptr && target != nullptr && player->m_EOITarget == target) {
      Report(m_lockedEvent);
      m_pLastLockedEntity = m_pTargetNPC.Get();
    } else {
      Report(m_unlockedEvent);
      m_pLastLockedEntity = nullptr;
    }
    return;
  }
  if (msg.IsMsg(m_deactivateEvent)) {
    StopListening();
    return;
  }
  if (msg.IsMsg(m_targetLockedEvent)) {
    // Missing data or data of another type ends as a null player, and the message is ignored.
    const auto* data = dynamic_cast<const Framework::BasePtrMsgData*>(static_cast<PXD::IMsgData*>(msg.pData));
    const Player* player =
        Framework::_QueryInterface<Player>(data != nullptr ? data->GetBase() : nullptr, Player::kInterfaceId);
    if (player == nullptr) return;
    NPC* target = m_pTargetNPC.Get();
    if (target == nullptr) {
      PXD::CEventHandler::Delete(this);
      return;
    }
    if (player->m_EOITarget == target) {
      const ZwV3d a = player->GetPosition(), b = target->GetPosition();
      const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
      // Compared as squares: with m_rangeSq at 100, offsets of 6, 0 and 8 give exactly 100 and
      // still report.
      if (dx * dx + dy * dy + dz * dz <= m_rangeSq) Report(m_lockedEvent);
    }
    // Remembered whatever the target or distance was, since the unlock branch compares against it.
    m_pLastLockedEntity = player->m_EOITarget;
    return;
  }
  if (msg.IsMsg(m_targetUnLockedEvent)) {
    // The null test matters: with no lock remembered and the target gone, two null pointers would
    // compare equal and send a false unlock.
    if (m_pLastLockedEntity.Get() != nullptr &&
        m_pLastLockedEntity.Get() == static_cast<Framework::Base*>(m_pTargetNPC.Get()))
      Report(m_unlockedEvent);
    m_pLastLockedEntity = nullptr;
  }
}

}  // namespace TULM::Modules

// Ties the class id to the name's hash, so changing just one of them stops the build.
static_assert(TULM::Common::HashString_SDBM("TargetLockNotify") == TULM::Modules::TargetLockNotify::kClassId);
