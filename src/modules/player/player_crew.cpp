// The player's crew lists: up to five hired crew members and the ones
// suspended while crew is disabled. The crew NPCs decide when they join or
// leave and call these; the counts are always the occupied slots.
#include "modules/npc/npc.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

int Occupied(const SafePtr<CombatNPC> (&slots)[Player::kMaxCrew]) {
  int n = 0;
  for (const SafePtr<CombatNPC>& s : slots) n += s.Get() != nullptr ? 1 : 0;
  return n;
}

// Stores the NPC in the first empty slot; false when every slot is taken.
bool Store(SafePtr<CombatNPC> (&slots)[Player::kMaxCrew], int& count, CombatNPC* npc) {
  for (SafePtr<CombatNPC>& s : slots) {
    if (s.Get() == nullptr) {
      s = npc;
      count = Occupied(slots);
      return true;
    }
  }
  count = Occupied(slots);
  return false;
}

bool Clear(SafePtr<CombatNPC> (&slots)[Player::kMaxCrew], int& count, const CombatNPC* npc) {
  if (npc == nullptr) return false;
  for (SafePtr<CombatNPC>& s : slots) {
    if (s.Get() == npc) {
      s = nullptr;
      count = Occupied(slots);
      return true;
    }
  }
  return false;
}

bool Holds(const SafePtr<CombatNPC> (&slots)[Player::kMaxCrew], const Framework::Entity* entity) {
  if (entity == nullptr) return false;
  for (const SafePtr<CombatNPC>& s : slots)
    if (static_cast<const Framework::Entity*>(s.Get()) == entity) return true;
  return false;
}

}  // namespace

void Player::SetHiredCrew(CombatNPC* npc) {
  if (npc != nullptr && !Holds(m_pHiredCrew, npc)) Store(m_pHiredCrew, m_numHiredCrew, npc);
}

void Player::SetSuspendedHiredCrew(CombatNPC* npc) {
  if (npc != nullptr && !Holds(m_pSuspendedHiredCrew, npc))
    Store(m_pSuspendedHiredCrew, m_numSuspendedCrew, npc);
}

bool Player::RemoveHiredCrew(CombatNPC* npc) { return Clear(m_pHiredCrew, m_numHiredCrew, npc); }

bool Player::RemoveSuspendedCrew(CombatNPC* npc) { return Clear(m_pSuspendedHiredCrew, m_numSuspendedCrew, npc); }

bool Player::IsAHiredCrewMember(const Framework::Entity* entity) const {
  if (!Holds(m_pHiredCrew, entity)) return false;
  const CombatNPC* npc = Framework::_QueryInterface<CombatNPC>(entity, CombatNPC::kInterfaceId);
  return npc != nullptr && npc->IsHiredCrew();
}

CombatNPC* Player::GetPrimaryHiredCrew() const {
  if (!TestPlayerFlag(PlayerFlags::HasPrimaryCrew)) return nullptr;
  for (const SafePtr<CombatNPC>& s : m_pHiredCrew) {
    CombatNPC* npc = s.Get();
    if (npc != nullptr && npc->IsHiredCrew() && !npc->IsResponseTeamCrew()) return npc;
  }
  return nullptr;
}

CombatNPC* Player::GetPrimarySuspendedHiredCrew() const {
  for (const SafePtr<CombatNPC>& s : m_pSuspendedHiredCrew) {
    CombatNPC* npc = s.Get();
    if (npc != nullptr && !npc->IsHiredCrew() && !npc->IsResponseTeamCrew()) return npc;
  }
  return nullptr;
}

void Player::SendChatterEventToCrew(std::uint32_t chatterEvent) {
  for (const SafePtr<CombatNPC>& s : m_pHiredCrew) {
    CombatNPC* npc = s.Get();
    if (npc != nullptr && npc->IsHiredCrew()) npc->PlayChatterEvent(chatterEvent, 0, VoiceoverStatusCallbackFunctor());
  }
}

void Player::EnableCrew() {
  SetPlayerFlag(PlayerFlags::CrewEnabled);
  for (SafePtr<CombatNPC>& s : m_pSuspendedHiredCrew) {
    CombatNPC* npc = s.Get();
    if (npc == nullptr) continue;
    npc->HireCrew(true, false);
    npc->HandleCrewTeleport();
    RemoveSuspendedCrew(npc);
  }
}

void Player::DisableCrew() {
  ClearPlayerFlag(PlayerFlags::CrewEnabled);
  for (SafePtr<CombatNPC>& s : m_pHiredCrew) {
    CombatNPC* npc = s.Get();
    if (npc == nullptr) continue;
    npc->SuspendCrew();
    RemoveHiredCrew(npc);
  }
}

void Player::DespawnCrew() {
  for (SafePtr<CombatNPC>& s : m_pHiredCrew) {
    CombatNPC* npc = s.Get();
    if (npc == nullptr) continue;
    PXD::CEventHandler::Delete(npc);
    RemoveHiredCrew(npc);
  }
}

}  // namespace TULM::Modules
