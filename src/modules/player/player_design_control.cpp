/*
 * Turns the data of a placed control into one change on the player. HandleAttributes reads three
 * values from the packet: the message name, the control number and the flags. HandleEvents
 * compares each message with that name, fetches the first player and hands both control and player
 * to Apply, which keeps no state and so can also be called on its own.
 */
#include "modules/player/player_design_control.h"

#include "framework/core/attribute_packet.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/player/player.h"
#include "modules/safehouses/safe_house_manager.h"

namespace TULM::Modules {

PlayerDesignControl::PlayerDesignControl(const PXD::CAttributePacket& packet) : Base(packet) {}

// Pairs with the RelinkMsg in HandleAttributes, so the linked name is given up with the object.
PlayerDesignControl::~PlayerDesignControl() { Framework::Modules::ReleaseLinkedId(*this, m_targetName); }

PXD::CAttributeHandler* PlayerDesignControl::MakeNew(const PXD::CAttributePacket& packet) {
  return new PlayerDesignControl(packet);
}

bool PlayerDesignControl::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void PlayerDesignControl::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdTargetName: Framework::Modules::RelinkMsg(*this, m_targetName, it->GetAs_char_ptr()); break;
      case kCmdControls: m_controls = it->GetAs_u32(); break;
      case kCmdFlags: m_flags = it->GetAs_u32(); break;
      default: break;
    }
  }
}

void PlayerDesignControl::Apply(std::uint32_t control, Player& player) {
  switch (control) {
    case DISABLE_CRIMEWATCH: player.SetPlayerFlag(kPlayerFlagNoCrimeWatch); break;
    case ENABLE_CRIMEWATCH: player.ClearPlayerFlag(kPlayerFlagNoCrimeWatch); break;
    case DISABLE_EXIT_WALL_WALK: player.SetPlayerFlag(kPlayerFlagNoExitWallWalk); break;
    case ENABLE_EXIT_WALL_WALK: player.ClearPlayerFlag(kPlayerFlagNoExitWallWalk); break;
    case ENABLE_HALT_PLAYER_VEHICLE:
      // Halting needs a vehicle at the moment the message comes, while clearing the flag does not.
      if (player.GetVehicle() != nullptr) player.SetPlayerFlag(kPlayerFlagHaltVehicle);
      break;
    case DISABLE_HALT_PLAYER_VEHICLE: player.ClearPlayerFlag(kPlayerFlagHaltVehicle); break;
    case ENABLE_SAFEHOUSE: SafeHouseManager::EnableSafehouses(true); break;
    case DISABLE_SAFEHOUSE: SafeHouseManager::EnableSafehouses(false); break;
    case INVALIDATE_BRIBE:
      if (NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr()) hoods->InvalidateBribedState(player);
      break;
    case DISABLE_NPC_ATTACKS: player.m_characterFlags.mFlags |= kCharNoNPCAttacks; break;
    case ENABLE_NPC_ATTACKS: player.m_characterFlags.mFlags &= ~kCharNoNPCAttacks; break;
    default: break;
  }
}

void PlayerDesignControl::HandleEvents(PXD::CMsg& msg) {
  if (m_targetName.IsNull() || !msg.IsMsg(m_targetName)) return;
  Player* player = GetFirstPlayer();
  // With no player registered the message is passed over and the object stays, so a later one can
  // still fire it.
  if (player == nullptr) return;
  Apply(m_controls, *player);
  // Only bit 0 counts: flags of 0 or 2 ask for deletion, 1 or 3 keep the object.
  if ((m_flags & kFlagStay) == 0) PXD::CEventHandler::Delete(this);
}

}  // namespace TULM::Modules
