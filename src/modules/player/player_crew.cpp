// The player's crew lists: up to five hired crew members and the ones
// suspended while crew is disabled. The crew NPCs decide when they join or
// leave and call these; the counts are always the occupied slots.
#include <cmath>

#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "physics/base_vehicle.h"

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

// --- placing crew near the player ---

namespace TULM::Modules {

bool Player::GetCrewTeleportLocation(const NPC* pCrew, ZwV3d& teleportLoc, bool) const {
  if (pCrew == nullptr) return false;
  struct Candidate {
    ZwV3d pos;
    float distSq;
  };
  Candidate candidates[8];
  int count = 0;
  const float reach = m_fCrewTeleportDistFromPlayer;
  const ZwV3d crew = pCrew->GetPosition();
  const Vehicles::BaseVehicle* car = GetVehicle();
  const ZwMatrix* frame = car != nullptr ? car->GetMatrix() : GetMatrix();
  const ZwV3d centre = car != nullptr ? car->GetPosition() : GetPosition();
  const ZwV3d at = frame != nullptr ? frame->at : ZwV3d{0.0f, 0.0f, 1.0f};
  const ZwV3d right = frame != nullptr ? frame->right : ZwV3d{1.0f, 0.0f, 0.0f};
  for (std::uint32_t bit = 1; bit <= 0x80; bit <<= 1) {
    ZwV3d dir{0.0f, 0.0f, 0.0f};
    if (car != nullptr) {
      // The car's own axes: bit 1 at + right, then round by the right.
      static constexpr float kAt[8] = {1, 1, 1, 0, -1, -1, -1, 0};
      static constexpr float kRight[8] = {1, 0, -1, -1, -1, 0, 1, 1};
      int i = 0;
      while ((1u << i) != bit) ++i;
      dir = ZwV3d{at.x * kAt[i] + right.x * kRight[i], at.y * kAt[i] + right.y * kRight[i],
                  at.z * kAt[i] + right.z * kRight[i]};
      const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
      if (len > 0.0f) dir = ZwV3d{dir.x / len, dir.y / len, dir.z / len};
    } else {
      // On foot a fresh hit in that direction rules the place out.
      if (m_envCollisionCache.QueryHit(bit, 0) != nullptr) continue;
      m_envCollisionCache.GetDirectionVector(bit, dir);
    }
    const ZwV3d p{centre.x + dir.x * reach, centre.y + dir.y * reach, centre.z + dir.z * reach};
    const float dx = p.x - crew.x, dy = p.y - crew.y, dz = p.z - crew.z;
    candidates[count++] = {p, dx * dx + dy * dy + dz * dz};
  }
  if (count == 0) return false;
  const Candidate* best = &candidates[0];
  for (int i = 1; i < count; ++i)
    if (candidates[i].distSq < best->distSq) best = &candidates[i];
  teleportLoc = best->pos;
  return true;
}

bool Player::TeleportCrewNearPlayer(bool bCameraCheck, CombatNPC* pCombatNPC) {
  ZwV3d place;
  if (pCombatNPC == nullptr || !GetCrewTeleportLocation(pCombatNPC, place, bCameraCheck)) return false;
  pCombatNPC->SetAlpha(0.0f);
  pCombatNPC->SetPosition(place);
  pCombatNPC->m_characterFlags.mFlags &= ~(1u << 24);
  return true;
}

}  // namespace TULM::Modules
