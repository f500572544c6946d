// The player's crew lists: up to five hired crew members and the ones
// suspended while crew is disabled. The crew NPCs decide when they join or
// leave and call these; the counts are always the occupied slots.
#include <algorithm>
#include <cmath>

#include "framework/core/simulation_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/path_finding_cast.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/player/player.h"
#include "modules/proxies/list_chooser.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_keeper.h"
#include "modules/traffic/traffic_manager.h"
#include "physics/base_vehicle.h"

namespace TULM::Modules {

namespace {

// Counts the slots whose pointer still yields an NPC. Store and Clear recount with this instead of
// adding or subtracting one, so a slot that emptied by itself is corrected at the next change.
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
  // With all slots taken the NPC is not stored. The setters ignore the result, so the caller is
  // not told.
  count = Occupied(slots);
  return false;
}

bool Clear(SafePtr<CombatNPC> (&slots)[Player::kMaxCrew], int& count, const CombatNPC* npc) {
  // Without this test a null argument would match the first empty slot and report a removal that
  // never happened.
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
  // An empty slot yields null, so a null entity would otherwise count as held.
  if (entity == nullptr) return false;
  for (const SafePtr<CombatNPC>& s : slots)
    if (static_cast<const Framework::Entity*>(s.Get()) == entity) return true;
  return false;
}

}  // namespace

// The Holds test keeps an NPC from taking two slots, which would raise the count and leave one
// entry behind after a removal, as Clear empties only the first match.
void Player::SetHiredCrew(CombatNPC* npc) {
  if (npc != nullptr && !Holds(m_pHiredCrew, npc)) Store(m_pHiredCrew, m_numHiredCrew, npc);
}

void Player::SetSuspendedHiredCrew(CombatNPC* npc) {
  if (npc != nullptr && !Holds(m_pSuspendedHiredCrew, npc))
    Store(m_pSuspendedHiredCrew, m_numSuspendedCrew, npc);
}

bool Player::RemoveHiredCrew(CombatNPC* npc) { return Clear(m_pHiredCrew, m_numHiredCrew, npc); }

bool Player::RemoveSuspendedCrew(CombatNPC* npc) { return Clear(m_pSuspendedHiredCrew, m_numSuspendedCrew, npc); }

// Being in a slot is not enough; the NPC itself must also say that it is hired.
bool Player::IsAHiredCrewMember(const Framework::Entity* entity) const {
  if (!Holds(m_pHiredCrew, entity)) return false;
  const CombatNPC* npc = Framework::_QueryInterface<CombatNPC>(entity, CombatNPC::kInterfaceId);
  return npc != nullptr && npc->IsHiredCrew();
}

// Returns the first match in slot order, so the primary member can change when an earlier slot is
// emptied and filled again.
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
    // The hired test is the reverse of the one in GetPrimaryHiredCrew: a suspended member counts
    // here only while it is not hired.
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
  // Removing an NPC during the loop only empties its slot; nothing moves up, so no member is
  // skipped. If the NPC has already left the list by itself, the removal finds nothing and does no
  // harm.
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
    // The NPC is told to suspend before its slot is emptied, so it is still on the hired list
    // while SuspendCrew runs.
    npc->SuspendCrew();
    RemoveHiredCrew(npc);
  }
}

// Deletes the members in the hired slots only; suspended ones are left alone. After the Delete the
// pointer is used only to compare addresses in RemoveHiredCrew.
void Player::DespawnCrew() {
  for (SafePtr<CombatNPC>& s : m_pHiredCrew) {
    CombatNPC* npc = s.Get();
    if (npc == nullptr) continue;
    PXD::CEventHandler::Delete(npc);
    RemoveHiredCrew(npc);
  }
}

}  // namespace TULM::Modules

// --- the response team ---

namespace TULM::Modules {

namespace {

// The player's own messages the team sends (indices of m_playerMessages).
constexpr int kMsgHitSquadHired = 28;
constexpr int kMsgHitSquadDismissed = 29;

// With hiredToo set, a team member must also report itself hired; without it, membership of the
// team is enough.
bool AnyResponseTeam(const SafePtr<CombatNPC> (&slots)[Player::kMaxCrew], bool hiredToo) {
  for (const SafePtr<CombatNPC>& s : slots) {
    const CombatNPC* npc = s.Get();
    if (npc != nullptr && npc->IsResponseTeamCrew() && (!hiredToo || npc->IsHiredCrew())) return true;
  }
  return false;
}

}  // namespace

// The price comes from the score table at the value of m_properties[1]. Without a score keeper, or
// when the lookup fails, the fixed threshold price stands in.
float Player::GetResponseTeamCrewPrice() const {
  float price = 0.0f;
  const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  if (scores == nullptr ||
      !scores->GetTableValue(kResponseTeamPriceTable, static_cast<float>(m_properties[1]), price))
    price = m_ResponseTeamCrewThresholdPrice;
  return price;
}

bool Player::CanAffordResponseTeamCrew() const {
  const MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
  // Without a ledger the player counts as having 0, so any price above 0 is out of reach.
  const float money = ledger != nullptr ? static_cast<float>(ledger->GetMoney()) : 0.0f;
  return money >= GetResponseTeamCrewPrice();
}

bool Player::CanSummonResponseTeamCrew() const {
  return TestPlayerFlag(PlayerFlags::CrewEnabled) && TestPlayerFlag(PlayerFlags::ResponseCrewReady) &&
         m_properties[1] >= 1 && !IsInside() && CanAffordResponseTeamCrew();
}

// With spawnNow the team is created here from the NPC list; otherwise only the team's vehicle is
// looked up, and only if none is held yet. The flags, the charge timer, the payment and the HUD
// are then handled alike for both.
void Player::SummonResponseTeamCrew(bool spawnNow) {
  if (spawnNow) {
    if (m_ResponseTeamNPCListGUID.IsValid()) SpawnResponseTeamNPCs();
  } else if (m_pResponseTeamVehicle.Get() == nullptr) {
    if (Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr()) {
      Framework::Base* found = sim->FindBase(m_ResponseTeamVehicleGUID);
      if (Framework::_QueryInterface<Vehicles::BaseVehicle>(found, Vehicles::BaseVehicle::kClassId) != nullptr)
        m_pResponseTeamVehicle = found;
    }
  }
  ClearPlayerFlag(PlayerFlags::ResponseCrewReady);
  ClearPlayerFlag(PlayerFlags::ResponseCrewSummonRequested);
  SetPlayerFlag(PlayerFlags::ResponseCrewHired);
  m_responseCrewTimer = 0.0f;
  if (MoneyLedger* ledger = MoneyLedger::GetSingletonPtr())
    ledger->RemoveMoney(static_cast<std::int32_t>(GetResponseTeamCrewPrice()));
  PXD::SendMsg(m_playerMessages[kMsgHitSquadHired]);
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    hud->HideVfxFromElement("response_crew_vfx");
    hud->RequestVfxFromElement("response_summon_vfx");
  }
  PlayerReportChannel().Print("Player: response team summoned\n");
}

void Player::DismissResponseTeamCrew() {
  // The fixed slots let a member leave the list during its dismissal without the loop missing the
  // next one.
  for (SafePtr<CombatNPC>& s : m_pHiredCrew) {
    CombatNPC* npc = s.Get();
    if (npc != nullptr && npc->IsHiredCrew() && npc->IsResponseTeamCrew()) npc->DismissCrew();
  }
  PXD::SendMsg(m_playerMessages[kMsgHitSquadDismissed]);
}

void Player::SpawnResponseTeamNPCs() {
  int onTeam = 0;
  for (const SafePtr<CombatNPC>& s : m_pHiredCrew)
    if (const CombatNPC* npc = s.Get(); npc != nullptr && npc->IsResponseTeamCrew()) ++onTeam;
  // Only the gap is filled: with one member already on the team, one fewer than kMaxResponseTeam
  // is requested. A full team gives 0 and the loop does not run.
  const int n = kMaxResponseTeam - onTeam;
  for (int i = 0; i < n; ++i) {
    const Common::guid128_t* id = GetCrewSpawnGuid(i);
    // The first missing or bad id ends the spawning, so later indices are not tried.
    if (id == nullptr || id->IsClear() || !id->IsValid()) break;
    NPCManager::CreateOwnedNPC(*id, kPriorityHigh, this);
  }
}

// Goes in two steps: the chooser picks one entry from the team's list, and that entry is then
// opened as an EntityList whose spawn id at index i is returned. Null means there is no usable id.
// The result may point into a list that is about to be deleted, so use it within the same tick.
const Common::guid128_t* Player::GetCrewSpawnGuid(int i) {
  if (m_ResponseTeamNPCListGUID.IsClear()) return nullptr;
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr) return nullptr;
  ListChoiceInfo info;
  info.m_Family = static_cast<FamilyType>(1);
  info.m_GuidBuilding = Common::guid32_t{0};
  const Common::guid128_t* chosen = GenericListChooser::ChooseEntry(&info, &m_ResponseTeamNPCListGUID, GetStreamHandle());
  if (chosen == nullptr || chosen->IsClear()) return nullptr;
  // Comes back true when the handler already existed. Only one created by this call may be deleted
  // below; deleting a found one would take it from its other users.
  bool found = false;
  PXD::CAttributeHandler* h = sim->FindOrCreateAttributeHandler(*chosen, found);
  Framework::Base* base = Framework::Base::SafeCastToBasePtr(h);
  const Common::guid128_t* result = nullptr;
  if (const auto* list = Framework::_QueryInterface<EntityList>(base, EntityList::kClassId);
      list != nullptr && list->m_Num >= 1)
    result = list->GetSpawnGUID_ByIndex(i);
  // A list made only for this question goes again; its entries stay readable
  // until the deletion runs after the tick.
  if (h != nullptr && !found) PXD::CEventHandler::Delete(base);
  return result;
}

void Player::HandleSpawnedCrew(CombatNPC* npc) {
  if (npc == nullptr) return;
  npc->HireCrew(false, false);
  // If no place is found the member stays where it was created but is hired all the same, as the
  // result is not used.
  TeleportCrewNearPlayer(true, npc);
}

// First follows a team that is out, then charges the timer for the next one. ResponseCrewHired is
// cleared only when neither the hired nor the suspended list holds a team member, and charging
// waits for that. A suspended team therefore keeps the flag, but its hire time stands still.
void Player::UpdateResponseTeamCrew(unsigned int, float dt) {
  if (TestPlayerFlag(PlayerFlags::ResponseCrewHired)) {
    if (AnyResponseTeam(m_pHiredCrew, false)) {
      m_fResponseCrewHireTimeTotal += dt;
    } else if (!AnyResponseTeam(m_pSuspendedHiredCrew, false)) {
      // The team is gone; the count stays the slots still occupied (by
      // hired crew outside the team).
      m_numHiredCrew = Occupied(m_pHiredCrew);
      ClearPlayerFlag(PlayerFlags::ResponseCrewHired);
    }
  }
  if (!CanSummonResponseTeamCrew() && m_properties[1] >= 1 && !TestPlayerFlag(PlayerFlags::ResponseCrewHired)) {
    // A full timer is held at the threshold until the player can pay, and only then is the crew
    // ready. Until it is full it grows by dt times the tuner: at a tuner of 2, ten seconds add 20.
    if (m_responseCrewTimer >= m_ResponseTeamCrewThresholdTimer) {
      m_responseCrewTimer = m_ResponseTeamCrewThresholdTimer;
      if (CanAffordResponseTeamCrew()) SetPlayerFlag(PlayerFlags::ResponseCrewReady);
    } else {
      m_responseCrewTimer += dt * m_playerSettings.m_backupChargeTuner;
    }
  }
  if (Qmhud* hud = Qmhud::GetSingletonPtr())
    hud->UpdateResponseTeamCrewTimer(m_responseCrewTimer, m_ResponseTeamCrewThresholdTimer);
  // Asked again at the end, because the ready flag may have been set just above in this same
  // update.
  SetPlayerFlag(PlayerFlags::ResponseCrewSummonable, CanSummonResponseTeamCrew());
}

}  // namespace TULM::Modules

// --- placing crew near the player ---

namespace TULM::Modules {

namespace {

// The path-finding ray's layers, and how far above the ground the ray runs.
constexpr unsigned int kCrewPlacementLayers = 0x40332;
constexpr float kCrewPlacementRaise = 0.5f + 0.25f;

}  // namespace

// Tries eight places in a ring around the player, or around the car when there is one, at
// m_fCrewTeleportDistFromPlayer. Places in view or known to be blocked are dropped, the rest are
// sorted by distance from the crew member, and the first with a clear ray from the centre wins.
// teleportLoc is written only on success.
bool Player::GetCrewTeleportLocation(const NPC* pCrew, ZwV3d& teleportLoc, bool bCameraCheck) const {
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
  // The bit runs from 1 to 0x80, eight values, which is exactly the size of the candidate array.
  for (std::uint32_t bit = 1; bit <= 0x80; bit <<= 1) {
    ZwV3d dir{0.0f, 0.0f, 0.0f};
    if (car != nullptr) {
      // The car's own axes: bit 1 at + right, then round by the right.
      static constexpr float kAt[8] = {1, 1, 1, 0, -1, -1, -1, 0};
      static constexpr float kRight[8] = {1, 0, -1, -1, -1, 0, 1, 1};
      // Turns the bit back into its position for the two tables: bit 4 gives i = 2, which is at
      // minus right.
      int i = 0;
      while ((1u << i) != bit) ++i;
      dir = ZwV3d{at.x * kAt[i] + right.x * kRight[i], at.y * kAt[i] + right.y * kRight[i],
                  at.z * kAt[i] + right.z * kRight[i]};
      // A diagonal sum of two unit axes is about 1.41 long; without this the corner places would
      // lie that much farther out than the straight ones.
      const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
      if (len > 0.0f) dir = ZwV3d{dir.x / len, dir.y / len, dir.z / len};
    } else {
      m_envCollisionCache.GetDirectionVector(bit, dir);
    }
    const ZwV3d p{centre.x + dir.x * reach, centre.y + dir.y * reach, centre.z + dir.z * reach};
    if (bCameraCheck && !OffCamera(p, true, true)) continue;
    // On foot a fresh hit in that direction rules the place out.
    if (car == nullptr && m_envCollisionCache.QueryHit(bit, 0) != nullptr) continue;
    const float dx = p.x - crew.x, dy = p.y - crew.y, dz = p.z - crew.z;
    candidates[count++] = {p, dx * dx + dy * dy + dz * dz};
  }
  // The nearest place to the crew member is tried first. The stable sort keeps equal distances in
  // bit order, so the choice is repeatable.
  std::stable_sort(candidates, candidates + count,
                   [](const Candidate& a, const Candidate& b) { return a.distSq < b.distSq; });
  // Both ends of the ray are raised by 0.75 to keep it off the ground; the place handed back is
  // the unraised one.
  const ZwV3d from{centre.x, centre.y + kCrewPlacementRaise, centre.z};
  // The ray starts at the player or car and heads for the crew member's new place, so these bodies
  // must not count as obstacles. The third entry is used only with a car.
  unsigned int excluded[3] = {const_cast<Player*>(this)->GetUID(), const_cast<NPC*>(pCrew)->GetUID(), 0};
  unsigned int numExcluded = 2;
  if (car != nullptr) excluded[numExcluded++] = const_cast<Vehicles::BaseVehicle*>(car)->GetUID();
  const unsigned int materials = pCrew->m_detailedFilterInfo.m_materialFlagMask;
  for (int i = 0; i < count; ++i) {
    const ZwV3d to{candidates[i].pos.x, candidates[i].pos.y + kCrewPlacementRaise, candidates[i].pos.z};
    // A true result means that something is in the way, so the next nearest place is tried.
    if (PathFindingCast(from, to, kCrewPlacementLayers, materials, excluded, numExcluded, false)) continue;
    teleportLoc = candidates[i].pos;
    return true;
  }
  return false;
}

bool Player::TeleportCrewNearPlayer(bool bCameraCheck, CombatNPC* pCombatNPC) {
  ZwV3d place;
  // Without a place the NPC is left wholly unchanged, so a caller may simply try again later.
  if (pCombatNPC == nullptr || !GetCrewTeleportLocation(pCombatNPC, place, bCameraCheck)) return false;
  // The NPC is made fully transparent before it is moved, so the jump itself is not seen.
  pCombatNPC->SetAlpha(0.0f);
  pCombatNPC->SetPosition(place);
  pCombatNPC->GetCombatKnowledge().ReInitCrewGuardOutOfRange();
  pCombatNPC->m_characterFlags.mFlags &= ~(1u << 24);
  return true;
}

}  // namespace TULM::Modules
