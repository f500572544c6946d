// The car's occupants: the ones it only counts are requested from a traffic
// manager when they must appear, and each delivered NPC is seated and sent
// out (or kept in the back as a rail shooter).
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"

#include "engine/core/random.h"
#include "foundation/rand_float.h"
#include "framework/core/simulation_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"
#include "modules/npc/pedestrian.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/player/player.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/chasemanager/chase_manager.h"
#include "modules/vehicles/vehicle_brain.h"

namespace TULM::Vehicles {

namespace {

// NPC flags (m_flags) set here.
constexpr std::uint32_t kNPCFlagRailShooter = 0x00200000;
// Set as the last step of NPCExitVehicle, on every NPC sent out through it.
constexpr std::uint32_t kNPCFlagSentOutOfCar = 0x00800000;
// Designer flags (m_PXDflags) cleared for occupants of another family.
constexpr std::uint32_t kPXDOccupantFamilyFlags = 0x200 | 0x20;
constexpr std::int32_t kFamilyLaw = Modules::FAMILY_TYPE_LAW;

bool IsSet(const Common::guid128_t& id) { return !id.IsClear() && id.IsValid(); }

// Gives null for an unset id, a missing simulation manager or an entity that is not a traffic
// manager, so callers have one case to test.
Modules::TrafficManager* FindTrafficManager(const Common::guid128_t& id) {
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr || !IsSet(id)) return nullptr;
  return Framework::_QueryInterface<Modules::TrafficManager>(sim->FindBase(id), Modules::TrafficManager::kClassId);
}

}  // namespace

// Turns counted occupants into requests until only keep of them remain counted. Each accepted
// request moves one from m_NumOccupants to m_PendingOccupants, and HandleOccupantCreated or
// OccupantRequestFailed later settles it. The result is the number of requests accepted, not of
// NPCs already present.
int WhiteboxCar::SpawnOccupants(bool railShooter, int keep) {
  if (static_cast<int>(m_NumOccupants) <= keep) return 0;
  float mobsterChance = 0.1f;
  auto restriction = Modules::TrafficManager::SPAWN_GUID_ANY;
  if ((m_GameplayFlags & (VEHICLE_FLAG_ALLOW_TAXI_DROPOFF | VEHICLE_FLAG_ALLOW_TAXI_PICKUP)) != 0) {
    mobsterChance = 0.0f;
    if (keep == 0) restriction = Modules::TrafficManager::SPAWN_GUID_MALE;
  }
  // Comes after the taxi case and overrides it: with no ordinary manager to ask, the mobster one
  // is the only source left.
  if (!IsSet(m_OccupantTrafficManagerGUID)) mobsterChance = 1.0f;
  const bool mobster = RandFloat() < mobsterChance && IsSet(m_MobsterTrafficManagerGUID);
  Modules::TrafficManager* manager =
      FindTrafficManager(mobster ? m_MobsterTrafficManagerGUID : m_OccupantTrafficManagerGUID);
  if (manager == nullptr) return 0;
  const unsigned int seats = GetTotalNumSeatLocators();
  const unsigned int available = GetNumAvailableSeatLocators();
  // Seated and pending occupants are weighed against the count. With 4 seats, 3 of them free, 1
  // request pending and a count of 2, 1 + 1 reaches 2 and nothing more is requested.
  if (m_PendingOccupants + (seats - available) >= m_NumOccupants) return 0;

  const std::int32_t limit = manager->GetCurrentMaxActive();
  const std::uint32_t stream = Framework::SimManager::StreamHandleForEntity(manager);
  int requests = 0;
  for (unsigned int tried = 0; static_cast<int>(m_NumOccupants) > keep && tried < available; ++tried) {
    // At the manager's limit, one excess entity is asked to go, and the limit is tested again
    // because that may free no place.
    if (manager->m_NumActive >= limit) {
      manager->AttemptExcessEntityDeSpawn(1, false, false, true);
      if (manager->m_NumActive >= limit) break;
    }
    const Common::guid128_t* guid = manager->GetSpawnGuid(nullptr, restriction);
    if (guid == nullptr) break;
    // A seat without a template or a budget for it is skipped; the loop
    // goes on and a later accepted request is counted.
    if (!IsSet(*guid)) continue;
    Modules::NPCManager* budget = Modules::NPCManager::GetManager(*guid);
    if (budget == nullptr) continue;
    // The counts are moved before Create so that they are already right if the NPC is handed over
    // during the call. A refusal puts all of them back and ends the loop.
    ++m_PendingOccupants;
    if (m_NumOccupants > 0) --m_NumOccupants;
    if (railShooter) ++m_NumRailShooterOccupants;
    if (!budget->Create(*guid, Modules::kPriorityInvalid, this, stream)) {
      --m_PendingOccupants;
      ++m_NumOccupants;
      if (railShooter && m_NumRailShooterOccupants > 0) --m_NumRailShooterOccupants;
      break;
    }
    ++requests;
  }
  return requests;
}

// Receives the result of a request. Anything that is not an NPC, or that arrives once the car has
// no health left, is deleted and handled as a failed request.
void WhiteboxCar::HandleOccupantCreated(Framework::Base* created) {
  auto* npc = Framework::_QueryInterface<Modules::NPC>(created, Modules::NPC::kInterfaceId);
  if (npc != nullptr && GetHealth() > 0.0f) {
    HandleSpawnedNPC(npc, true);
  } else {
    if (created != nullptr) PXD::CEventHandler::Delete(created);
    OccupantRequestFailed();
  }
  // Tested after either outcome, since both change the counts: with none counted and none pending,
  // no further occupant is to come.
  if (m_NumOccupants == 0 && m_PendingOccupants == 0) HandleLastOccupantExit();
}

// Gives the failed request back to the count, so it can be asked for again, and stops the count at
// 255. With no request pending the count is left alone, but the check for a failed hijack or last
// occupant still runs.
void WhiteboxCar::OccupantRequestFailed() {
  if (m_PendingOccupants > 0) {
    --m_PendingOccupants;
    if (m_NumOccupants < 0xFF) ++m_NumOccupants;
  }
  if (m_NumOccupants <= 1) {
    if ((m_VehicleFlags & kVehicleFlagHijackUnderWay) != 0)
      HandleHijackFailure();
    else
      HandleLastOccupantSpawnFailure();
  }
}

// Takes a delivered NPC through family, seat and role, in that order, and then settles the pending
// count. If seating or handing it to the traffic manager fails, the NPC is removed and counted
// again as an occupant still to appear.
void WhiteboxCar::HandleSpawnedNPC(Modules::NPC* npc, bool assignFamily) {
  if (npc == nullptr) return;
  npc->SetPosition(GetPosition());
  npc->SetAlpha(1.0f);
  if (assignFamily) {
    std::int32_t family = Modules::FAMILY_TYPE_NONE;
    if ((m_VehicleFlags & kVehicleFlagChaseCar) != 0 && m_ControllingFamily != kFamilyLaw) {
      if ((m_GameplayFlags & VEHICLE_FLAG_IS_PATROLLER) != 0) {
        family = m_ControllingFamily;
      } else if (const Modules::Player* player = Modules::GetFirstPlayer()) {
        if (const Modules::ChaseManager* chase = player->GetChaseManager()) {
          if (const Modules::TrafficManager* chasers = chase->m_pTrafficManager.Get()) {
            // The chase's family applies only if this car is among the chase manager's own active
            // cars. The loop is bounded by the list's capacity as well as by the active count.
            for (int i = 0; i < chasers->m_NumActive && i < Modules::TrafficManager::kMaxSpawned; ++i)
              if (chasers->m_SpawnedList[i].Get() == this) family = chase->GetMobsterOccupantFamily();
          }
        }
      }
    }
    if (m_ControllingFamily != kFamilyLaw) {
      // The vehicle's family replaces any chosen for the chase. Only when there is still none does
      // the neighbourhood at the car's position decide.
      if ((m_GameplayFlags & VEHICLE_FLAG_OCCUPANTS_USE_VEHICLE_FAMILY) != 0) family = m_ControllingFamily;
      if (family == Modules::FAMILY_TYPE_NONE) {
        if (const Modules::NeighborhoodManager* hoods = Modules::NeighborhoodManager::GetSingletonPtr())
          family = hoods->FindNeighborhoodPrimaryFamily(hoods->FindNeighborhood(GetPosition()));
        // This family is not given to occupants here but swapped for a random one: the mask yields
        // 0 to 3, so the result is 2 to 5.
        if (family == Modules::FAMILY_TYPE_VANTORRE) family = 2 + static_cast<std::int32_t>(ZpRandom() & 3u);
      }
    }
    if (family != Modules::FAMILY_TYPE_NONE) {
      if (auto* combat = Framework::_QueryInterface<Modules::CombatNPC>(npc, Modules::CombatNPC::kInterfaceId))
        combat->SetFamily(static_cast<Modules::FamilyType>(family));
      if (family != Modules::FAMILY_TYPE_VANTORRE) npc->m_PXDflags.mFlags &= ~kPXDOccupantFamilyFlags;
    }
  }
  // Seating deletes an NPC there is no seat for.
  SafePtr<Modules::NPC> alive(npc);
  bool ok = PutSpawnedNPCInSeat(npc);
  if (ok) {
    VehicleLocator seat;
    GetEntitiesCurrentSeatLocator(*npc, seat);
    // The role goes to whichever NPC is seated next, not to a particular request, because
    // SpawnOccupants only counts how many shooters are wanted.
    if (m_NumRailShooterOccupants > 0) {
      --m_NumRailShooterOccupants;
      ReportChannel().Print("Vehicles: car %08x seats occupant %08X at the back to shoot\n", GetUID(),
                            npc->GetInstanceId().m_data[3]);
      NPCRailShooterSetup(*npc);
    } else {
      ReportChannel().Print("Vehicles: car %08x seats occupant %08X and lets it out\n", GetUID(),
                            npc->GetInstanceId().m_data[3]);
      NPCExitVehicle(*npc, seat);
    }
    // A car without an ordinary traffic manager skips this and the NPC stays accepted. With one
    // set, a missing manager or a refused child undoes the seating below, even though the NPC has
    // already been set up.
    if (IsSet(m_OccupantTrafficManagerGUID)) {
      Modules::TrafficManager* manager = FindTrafficManager(m_OccupantTrafficManagerGUID);
      ok = manager != nullptr && manager->AddChild(npc, true);
    }
  }
  // Settles the request whether or not the seating worked. The guard keeps the count from wrapping
  // when an NPC arrives that was not requested.
  if (m_PendingOccupants > 0) --m_PendingOccupants;
  if (!ok) {
    // Goes through alive rather than npc, because PutSpawnedNPCInSeat deletes an NPC it cannot
    // seat.
    if (Modules::NPC* still = alive.Get()) {
      // Out of its seat before it goes, so no seat keeps a dying occupant.
      VehicleLocator seat;
      if (GetEntitiesCurrentSeatLocator(*still, seat)) {
        if (GetVehicleDriver() == still) AssignVehicleDriver(nullptr);
        AssignSeatLocator(nullptr, seat);
      }
      still->SetVehicle(nullptr);
      PXD::CEventHandler::Delete(still);
    }
    if (m_NumOccupants < 0xFF) ++m_NumOccupants;
    if ((m_VehicleFlags & kVehicleFlagHijackUnderWay) != 0) HandleHijackFailure();
  }
}

// Takes the first free seat that accepts the NPC. On false the NPC has been handed over for
// deletion, so the caller must not use its raw pointer again.
bool WhiteboxCar::PutSpawnedNPCInSeat(Modules::NPC* npc) {
  if (npc == nullptr) return false;
  const bool pedestrian = Framework::_QueryInterface<Modules::Pedestrian>(npc, Modules::Pedestrian::kInterfaceId) != nullptr;
  // Pedestrians start from index 1, so they are never given the first seat.
  for (unsigned int i = pedestrian ? 1u : 0u; i < GetTotalNumSeatLocators(); ++i) {
    VehicleLocator seat;
    if (!ConvertSeatIndexToSeatLocator(i, seat) || !IsSeatLocatorFree(seat)) continue;
    if (AssignSeatLocator(npc, seat)) return true;
  }
  PXD::CEventHandler::Delete(npc);
  return false;
}

// Poses the NPC in the given seat and sends it out. Used both for a newly delivered occupant and
// for one already sitting in the car.
void WhiteboxCar::NPCExitVehicle(Modules::NPC& npc, const VehicleLocator& seat) {
  // In a chase car the occupant gets the chase's navigation graph before it leaves; if any link in
  // the chain is missing it keeps the graph it has.
  if ((m_VehicleFlags & kVehicleFlagChaseCar) != 0) {
    if (const Modules::Player* player = Modules::GetFirstPlayer())
      if (const Modules::ChaseManager* chase = player->GetChaseManager())
        if (const Framework::Navigation::Graph* graph = chase->GetOccupantGraph())
          npc.m_GraphID = graph->GetGuid();
  }
  npc.SetAnimation(static_cast<int>(GetIdleAnim(seat)), true, false);
  if (const ZwMatrix* m = GetMatrix()) npc.SetRotation(*m);
  ZwV3d at;
  if (GetLocatorWorldPosition(seat, at)) npc.SetPosition(at);
  // A newly delivered NPC has only been given a seat so far, so it is first put into the vehicle
  // and then told to leave it.
  npc.EnterVehicle(this, true);
  npc.ExitVehicle();
  npc.SetDeletionPolicy(nullptr);
  npc.m_flags |= kNPCFlagSentOutOfCar;
}

// Keeps a combat NPC in the car to shoot. Any other NPC is left seated as it is, although its
// place in the shooter count is already used.
void WhiteboxCar::NPCRailShooterSetup(Modules::NPC& npc) {
  auto* combat = Framework::_QueryInterface<Modules::CombatNPC>(&npc, Modules::CombatNPC::kInterfaceId);
  if (combat == nullptr) return;
  VehicleLocator seat, last;
  bool found = false;
  for (bool more = GetFirstSeatLocator(seat); more; more = GetNextSeatLocator(seat)) {
    last = seat;
    if (seat.m_LocatorID == WhiteboxCar_Locator_Seat_Rear_Left) {
      found = true;
      break;
    }
  }
  // Without a rear left seat, the last seat of the walk is used instead.
  SwitchCurrentSeatLocator(*combat, found ? seat : last);
  combat->SetVehicle(this);
  combat->SetWeaponPreference(true);
  combat->m_flags |= kNPCFlagRailShooter;
  combat->m_characterProxy.SetCollisionState(Havok::CharacterProxy::CS_TRIGGERS_ONLY);
  combat->SetDeletionPolicy(&Modules::VehicleBrain::RearShooterDeletionPolicyCallbackFn);
  if (Modules::Player* player = Modules::GetFirstPlayer()) {
    combat->SetUpGuardInfo(true);
    combat->GetCombatKnowledge().ForceTarget(player);
  }
}

// Sends out the seated NPCs first and then requests those that are only counted; these leave
// later, when HandleSpawnedNPC seats them. The result is true if anyone was seated or any request
// was accepted.
bool WhiteboxCar::OccupantsExitVehicle() {
  bool anybody = false;
  for (unsigned int i = 0; i < GetTotalNumSeatLocators(); ++i) {
    VehicleLocator seat;
    if (!ConvertSeatIndexToSeatLocator(i, seat)) continue;
    auto* npc = Framework::_QueryInterface<Modules::NPC>(GetEntityUsingSeatLocator(seat), Modules::NPC::kInterfaceId);
    if (npc == nullptr) continue;
    // One already on its way out is not started again.
    if ((npc->m_flags & Modules::NPC::kFlagLeavingVehicle) == 0) NPCExitVehicle(*npc, seat);
    // Also reached for an NPC already leaving, so a repeated call still reports that somebody is
    // getting out.
    anybody = true;
  }
  if (SpawnOccupants(false, 0) > 0) anybody = true;
  if (anybody) {
    if (auto* brain = Framework::_QueryInterface<Modules::VehicleBrain>(GetAttachedBrain(), Modules::VehicleBrain::kClassId))
      brain->SetOccupantsInVehicle(false);
  }
  return anybody;
}

}  // namespace TULM::Vehicles
