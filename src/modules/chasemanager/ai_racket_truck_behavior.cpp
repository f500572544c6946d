/*
 * Drives a racket's guarded truck: it stops when damaged, rammed or told to, lets its guards out
 * and can then be stolen. ConfigureTruck picks the racket node and the guard count after spawning.
 * Stop only sets a flag; Tick then parks the truck, looks for a place to release the guards and
 * asks the NPC budget for them, and each guard comes back through HandleEvents to
 * HandleSpawnedNPC. The release depends on three counters: m_NumberOfGuards in total,
 * m_PendingGuards asked for and m_GuardsInTruck still aboard. The last one aboard is the driver,
 * and his death or reveal message makes the truck takeable, after which entering and leaving it
 * sends the heist messages.
 */
#include "modules/chasemanager/ai_racket_truck_behavior.h"

#include <cmath>

#include "framework/core/math_helpers.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/camera_manager.h"
#include "framework/core/camera_blender.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/baseservice/base_service_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/buildings/bank_heist_manager.h"
#include "modules/camera/collision_camera.h"
#include "modules/gameplaytracking/violence_tracking.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/npc.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/player/player.h"
#include "modules/player/player_reputation_tracker.h"
#include "modules/vehicles/ai_wheeled_vehicle_driver.h"
#include "modules/rackets/racket.h"
#include "modules/rackets/racket_manager.h"
#include "modules/scoring/score_keeper.h"
#include "modules/traffic/entity_list.h"
#include "modules/chasemanager/ai_racket_truck_thug_manager.h"
#include "modules/chasemanager/chase_config.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"
#include "physkit/world.h"

namespace TULM::Vehicles {

// These ids are shared by all trucks. Each truck registers them in its constructor and unregisters
// them in its destructor, so the two lists of calls must match.
PXD::CEventId iMsgStartTruckHeist;
PXD::CEventId iMsgTruckHeistTriggersOn;
PXD::CEventId iMsgTruckHeistTriggersOff;

namespace {

namespace FM = Framework::Modules;

// A health at or below this counts as dead. The camera tests also use it as the shortest length
// they will divide by.
constexpr float kDeadHealth = 1.1920929e-07f;
// The all-rackets-seized override of the score keeper.
constexpr std::uint32_t kSeizedOverrideScore = 0x5628B9F9;
// Below this speed (0.5 mph) the truck counts as stopped.
constexpr float kStoppedSpeed = 0.22357723f;
// The spawn centre's candidates: behind and ahead, beside, and above the truck's origin.
constexpr float kCandidateLength = 4.5f;
constexpr float kCandidateWidth = 2.8f;
constexpr float kCandidateHeight = 1.25f;
// Squared distance (40 units) beyond which the player counts as far while the driver is out.
constexpr float kPlayerFarSq = 1600.0f;
// Per-thug offsets from the spawn centre, by the guards still aboard.
constexpr float kThugX[3] = {-0.4f, -0.4f, 0.57f};
constexpr float kThugZ[3] = {0.4f, -0.4f, 0.0f};
// NPC flags set on guards.
constexpr std::uint32_t kNPCFlagRacketTruckDriver = 0x08000000;
constexpr std::uint32_t kNPCFlag2SpecificDriver = 0x00010000;
constexpr std::uint32_t kNPCFlagLastThug = 0x00040000;
constexpr std::uint32_t kNPCFlagGuard = 0x8000;
constexpr std::uint32_t kCharGuardFlags = 0x20000 | 0x40000;

void SendIfRegistered(const PXD::CEventId& id) {
  if (!id.IsNull()) PXD::SendMsg(id);
}

bool IsSet(const Common::guid128_t& id) { return !id.IsClear(); }

ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const ZwV3d& v) { return std::sqrt(Dot(v, v)); }

// While this holds, damage and contacts set the guard counts to zero, so the truck releases
// nobody.
bool HeistManagerRunsTruckHeist() {
  const Modules::BankHeistManager* heists = Modules::BankHeistManager::GetSingletonPtr();
  return heists != nullptr && (heists->m_bankHeistFlags & Modules::BankHeistManager::kTruckHeistRunning) != 0;
}

}  // namespace

AIRacketTruckBehavior::AIRacketTruckBehavior(const PXD::CAttributePacket& packet, std::uint16_t linkPriority)
    : AICarBehavior(packet, linkPriority) {
  PXD::CEventHandler::RegisterMsg(iMsgStartTruckHeist, "iMsgStartTruckHeist");
  PXD::CEventHandler::RegisterMsg(iMsgTruckHeistTriggersOn, "iMsgTruckHeistTriggersOn");
  PXD::CEventHandler::RegisterMsg(iMsgTruckHeistTriggersOff, "iMsgTruckHeistTriggersOff");
  PXD::CEventHandler::RegisterMsg(iMsgTruckHeistTruckDead, "iMsgTruckHeistTruckDead");
  // Configuration waits for this message, since it needs the truck's position and the racket
  // nodes. The link is released on the first delivery, so it runs once.
  FM::RelinkMsg(*this, m_postSpawnTruck, "iMsgPostSpawnInitialize");
  // The budget manager tells the truck of its guards directly.
  (void)Modules::NPCManager::iMsgManagedEntityCreated();
  // The car's construction linked its own passes; the truck's pass runs last of the vehicles'.
  if (Modules::BaseServiceManager* services = Modules::BaseServiceManager::GetSingletonPtr())
    services->AddBase(Modules::QuillmoorBaseServices::kRacketTruckBehaviors, *this);
}

PXD::CAttributeHandler* AIRacketTruckBehavior::MakeNew(const PXD::CAttributePacket& packet) {
  return new AIRacketTruckBehavior(packet, 0x4000);
}

AIRacketTruckBehavior::~AIRacketTruckBehavior() {
  if (Modules::NPCList* list = m_pThugSpawnList.Get()) PXD::CEventHandler::Delete(list);
  UnLinkTick();
  FM::ReleaseLinkedId(*this, m_postSpawnTruck);
  FM::ReleaseLinkedId(*this, m_IncomingEventName);
  FM::ReleaseRegisteredId(m_TransmittedMissionHijackRacketTruck);
  FM::ReleaseLinkedId(*this, m_MsgRacketDriverDeadOrRevealed);
  FM::ReleaseRegisteredId(m_DriverExitedEvent);
  PXD::CEventHandler::UnRegisterMsg(iMsgStartTruckHeist);
  PXD::CEventHandler::UnRegisterMsg(iMsgTruckHeistTriggersOn);
  // A truck destroyed in the middle of a heist must still report it. These messages go out before
  // their ids are unregistered below, and a heist that has already ended is not reported twice.
  if ((m_TruckFlags & TRUCK_FLAG_HEIST_STARTED) != 0 && (m_TruckFlags & TRUCK_FLAG_HEIST_ENDED) == 0) {
    SendIfRegistered(iMsgTruckHeistTruckDead);
    FM::ReleaseLinkedId(*this, m_endTruckHeist);
    SendIfRegistered(iMsgTruckHeistTriggersOff);
  }
  FM::ReleaseLinkedId(*this, m_endTruckHeist);
  PXD::CEventHandler::UnRegisterMsg(iMsgTruckHeistTriggersOff);
  PXD::CEventHandler::UnRegisterMsg(iMsgTruckHeistTruckDead);
}

bool AIRacketTruckBehavior::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return AICarBehavior::QueryInterface(interfaceId, out);
}

// The truck's own commands are stored before the base class reads the packet. Driver, node and
// family take effect later, in ConfigureTruck.
void AIRacketTruckBehavior::HandleAttributes(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: m_DamageThreshold = it->GetAs_f32(); break;
      case 1: m_SpecificFamilyOwner = it->GetAs_s32(); break;
      case 2: m_SpecificDriverNPC = it->GetAs_PXDGUID(); break;
      case 3: m_SpecificRacketNode = it->GetAs_PXDGUID(); break;
      // Swaps in the new event name and drops the old registration, so a repeated command does not
      // leave one behind.
      case 4: FM::ReplaceRegistration(m_DriverExitedEvent, it->GetAs_char_ptr()); break;
      default: break;
    }
  }
  AICarBehavior::HandleAttributes(packet);
}

void AIRacketTruckBehavior::LinkTick() {
  AICarBehavior::LinkTick();
  if (Modules::BaseServiceManager* services = Modules::BaseServiceManager::GetSingletonPtr())
    services->AddBase(Modules::QuillmoorBaseServices::kRacketTruckBehaviors, *this);
}

// Undoes LinkTick in reverse order: the truck's own pass goes first, then the car's.
void AIRacketTruckBehavior::UnLinkTick() {
  if (Modules::BaseServiceManager* services = Modules::BaseServiceManager::GetSingletonPtr())
    services->RemoveBase(Modules::QuillmoorBaseServices::kRacketTruckBehaviors, *this);
  AICarBehavior::UnLinkTick();
}

// ---------------------------------------------------------------------------
// Configuration

void AIRacketTruckBehavior::ConfigureTruck() {
  // The override lets a truck work where its racket would otherwise leave it unguarded. The seized
  // score, a specific driver or a specific node that was found turns it on. Only the score also
  // sets the lasting flag that the later template lookups read.
  bool useOverride = false;
  if (const Modules::ScoreKeeper* scores = Modules::ScoreKeeper::GetSingletonPtr()) {
    float seized = 0.0f;
    if (scores->GetScoreValue(kSeizedOverrideScore, seized) && seized > 0.0f) {
      useOverride = true;
      m_TruckFlags |= TRUCK_FLAG_SEIZED_OVERRIDE;
    }
  }
  if (IsSet(m_SpecificDriverNPC)) useOverride = true;
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (IsSet(m_SpecificRacketNode) && sim != nullptr) {
    m_TransportRacketNode = Framework::_QueryInterface<Modules::TransportRacketNode>(
        sim->FindBase(m_SpecificRacketNode), Modules::TransportRacketNode::kClassId);
    if (m_TransportRacketNode.Get() != nullptr) useOverride = true;
  }
  // A specific node that is not found, or is no transport node, falls back to the nearest one.
  if (m_TransportRacketNode.Get() == nullptr) {
    if (const Modules::RacketManager* rackets = Modules::RacketManager::GetSingletonPtr())
      m_TransportRacketNode = rackets->GetNearestTransportNodeForTruck(GetPosition(), useOverride);
  }
  Modules::TransportRacketNode* node = m_TransportRacketNode.Get();
  // Without a node the guard counts are not set here, and SpawnGuards refuses to run too.
  if (node == nullptr) return;
  std::int32_t family = node->GetControllingFamily();
  // With the override the truck's own family wins, or else the family stored in the node. Without
  // it the family now in control decides.
  if (useOverride) family = m_SpecificFamilyOwner != Modules::FAMILY_TYPE_NONE ? m_SpecificFamilyOwner : node->m_PXDRacketFamily;
  InitializeTintByFamily(family);
  // The tint comes before this return, so a truck of a revealed racket still gets its colours but
  // no guards from this setup.
  if (!useOverride && node->IsRevealed()) return;
  m_uiRacketWorth = node->m_RacketTruckWorth;
  const auto owner = static_cast<Modules::FamilyType>(m_SpecificFamilyOwner);
  if (const Common::guid128_t* list = node->GetTruckThugSpawnGuid(useOverride, owner); list != nullptr && sim != nullptr) {
    const PXD::CAttributePacket* packet = sim->GetAttributePacket(*list);
    // The GUID may name a list of thugs or a single NPC. Only a list is spawned here; otherwise
    // ThugTemplate uses the GUID itself for each thug.
    if (packet != nullptr && packet->GetIdOfClassToCreate() == Modules::NPCList::kClassId) {
      PXD::CAttributeHandler* made = sim->SpawnEntity(packet, Framework::SimManager::StreamHandleForEntity(this));
      m_pThugSpawnList = Framework::_QueryInterface<Modules::NPCList>(Framework::Base::SafeCastToBasePtr(made),
                                                                     Modules::NPCList::kClassId);
    }
  }
  // A specific driver rides alone. A thug list gives its entries plus one for the driver, so a
  // list of 2 makes 3 guards. Failing both, the node states the number.
  int count = 0;
  if (IsSet(m_SpecificDriverNPC))
    count = 1;
  else if (const Modules::NPCList* list = m_pThugSpawnList.Get())
    count = list->m_Num + 1;
  else
    count = node->m_RacketTruckGuardAmount;
  // Held to 0 to 255, because the counters are single bytes and a larger number would wrap around.
  count = count < 0 ? 0 : count > 255 ? 255 : count;
  m_NumberOfGuards = m_GuardsInTruck = static_cast<std::uint8_t>(count);
  // The car keeps at least one occupant even with no guards to release, since somebody is driving
  // it.
  SetNumOccupants(static_cast<unsigned>(count > 1 ? count : 1));
  m_TruckFlags &= ~TRUCK_FLAG_ALL_GUARDS_OUT;
  // The message is only registered here. HandleSpawnedNPC links it when the driver comes out, so
  // earlier reveals do not reach the truck through it.
  FM::ReplaceRegistration(m_MsgRacketDriverDeadOrRevealed, node->GetRevealedStr());
}

// ---------------------------------------------------------------------------
// Messages

void AIRacketTruckBehavior::HandleEvents(PXD::CMsg& msg) {
  // The truck's guards are its own requests, not the car's occupants: their
  // answers stay here.
  if (msg.IsMsg(Modules::NPCManager::iMsgManagedEntityCreated())) {
    // A guard is accepted only while more were asked for than have come out. With 3 guards and 1
    // request, the first delivery passes because 1 > 3 - 3. A second one without a new request
    // fails, since 1 > 3 - 2 is false.
    const auto* data = static_cast<Framework::BasePtrMsgData*>(msg.pData);
    Framework::Base* base = data != nullptr ? data->GetBase() : nullptr;
    auto* npc = Framework::_QueryInterface<Modules::NPC>(base, Modules::NPC::kInterfaceId);
    // Only the guards this truck asked for.
    if (npc != nullptr && m_GuardsInTruck > 0 && m_PendingGuards > m_NumberOfGuards - m_GuardsInTruck)
      HandleSpawnedNPC(npc, false);
    return;
  }
  if (msg.IsMsg(Modules::NPCManager::iMsgManagedEntityCancelled())) return;
  AICarBehavior::HandleEvents(msg);
  if (!m_postSpawnTruck.IsNull() && msg.IsMsg(m_postSpawnTruck)) {
    // Released before ConfigureTruck, so a second post-spawn message cannot set up the guards
    // again.
    FM::ReleaseLinkedId(*this, m_postSpawnTruck);
    ConfigureTruck();
  } else if (msg.IsMsg(WeaponUtils::iMsgDamage)) {
    const auto* damage = static_cast<const WeaponUtils::DamageData*>(msg.pData);
    Framework::Entity* inflictor = damage != nullptr ? damage->m_inflictor.Get() : nullptr;
    // Damage without a known inflictor changes nothing here.
    if (inflictor != nullptr) {
      // A revealed racket no longer defends its truck, so the guards are dropped unless the seized
      // override is on.
      const Modules::TransportRacketNode* node = m_TransportRacketNode.Get();
      if (node != nullptr && node->IsRevealed() && (m_TruckFlags & TRUCK_FLAG_SEIZED_OVERRIDE) == 0)
        m_GuardsInTruck = m_NumberOfGuards = 0;
      if (HeistManagerRunsTruckHeist()) m_GuardsInTruck = m_NumberOfGuards = 0;
      // m_DamageThreshold is a share of full health: at 0.5 and a maximum of 200 the truck stops
      // at 100 or less. Tick acts on the stop only if guards are still aboard.
      if (GetHealth() <= m_DamageThreshold * GetMaxHealth()) Stop("is damaged");
      if (inflictor == static_cast<Framework::Entity*>(Modules::GetFirstPlayer())) {
        // Remembered for Tick, which stamps the hijack reputation time when it later tries to
        // release guards.
        m_TruckFlags |= TRUCK_FLAG_PLAYER_DAMAGED;
        if (Modules::ViolenceTracking* violence = Modules::ViolenceTracking::GetSingletonPtr()) {
          if (damage->m_type == WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND)
            violence->CountHandToHandEngagementFrame(Modules::FAMILY_TYPE_VANTORRE);
          else
            violence->CountGunshotsFromPlayer(1);
        }
      }
    }
  } else if (!m_MsgRacketDriverDeadOrRevealed.IsNull() && msg.IsMsg(m_MsgRacketDriverDeadOrRevealed)) {
    const auto* data = static_cast<Framework::BasePtrMsgData*>(msg.pData);
    // The message is shared through the node, so the sender must be this truck's own driver.
    // Clearing m_DriverAddr also ends the repeated stop-traffic messages in Tick.
    if (m_DriverAddr != nullptr && data != nullptr && data->GetBase() == m_DriverAddr) {
      m_DriverAddr = nullptr;
      m_TruckFlags |= TRUCK_FLAG_CAN_BE_TAKEN;
      if (IsLinked(m_MsgRacketDriverDeadOrRevealed)) UnLinkMsg(m_MsgRacketDriverDeadOrRevealed);
    }
  } else if (!m_endTruckHeist.IsNull() && msg.IsMsg(m_endTruckHeist)) {
    if ((m_TruckFlags & TRUCK_FLAG_HEIST_STARTED) != 0 && (m_TruckFlags & TRUCK_FLAG_HEIST_ENDED) == 0) {
      // Once ended, entering or leaving the truck sends no more heist triggers, and the destructor
      // does not report it as dead.
      m_TruckFlags |= TRUCK_FLAG_HEIST_ENDED;
      SendIfRegistered(iMsgTruckHeistTriggersOff);
      if (IsLinked(m_endTruckHeist)) UnLinkMsg(m_endTruckHeist);
    }
  }
}

// ---------------------------------------------------------------------------
// The car's operations

bool AIRacketTruckBehavior::HasOccupants() const {
  // Guards still aboard have no entity yet, so the car's own counts can miss them. Without the
  // last term a truck full of guards could look empty.
  return m_NumOccupants != 0 || GetNumContainedEntities() != 0 || m_GuardsInTruck != 0;
}

// The truck stays locked until all guards are out and the driver is dead or revealed, or until
// SetStealable opens it. Only then do the car's own rules apply.
bool AIRacketTruckBehavior::CanEnterVehicle(const Framework::Entity& entity) const {
  if (m_GuardsInTruck != 0 || (m_TruckFlags & TRUCK_FLAG_CAN_BE_TAKEN) == 0) return false;
  return AICarBehavior::CanEnterVehicle(entity);
}

bool AIRacketTruckBehavior::EnterVehicle(Framework::Entity& entity, bool asDriver, const VehicleLocator& entry,
                                         VehicleLocator& seatOut) {
  // The base call seats the entity first, since IsVehicleDriver can only tell the driver once he
  // sits there.
  if (!AICarBehavior::EnterVehicle(entity, asDriver, entry, seatOut)) return false;
  const bool playerDriver = &entity == static_cast<Framework::Entity*>(Modules::GetFirstPlayer()) && IsVehicleDriver(entity);
  if (playerDriver && (m_TruckFlags & TRUCK_FLAG_CAN_BE_TAKEN) != 0 && (m_TruckFlags & TRUCK_FLAG_HEIST_ENDED) == 0 &&
      !IsSet(m_SpecificDriverNPC)) {
    // The start message goes out once per truck. Getting in again later only switches the triggers
    // back on.
    if ((m_TruckFlags & TRUCK_FLAG_HEIST_STARTED) == 0) {
      m_TruckFlags |= TRUCK_FLAG_HEIST_STARTED;
      SendIfRegistered(iMsgStartTruckHeist);
      FM::RelinkMsg(*this, m_endTruckHeist, "iMsgEndTruckHeist");
    }
    SendIfRegistered(iMsgTruckHeistTriggersOn);
  }
  return true;
}

bool AIRacketTruckBehavior::ExitVehicle(Framework::Entity& entity, VehicleLocator& exitOut) {
  // Asked before the base call, which takes the player out of the seat and would make the answer
  // false.
  const bool playerDriver = &entity == static_cast<Framework::Entity*>(Modules::GetFirstPlayer()) && IsVehicleDriver(entity);
  if (!AICarBehavior::ExitVehicle(entity, exitOut)) return false;
  if (playerDriver && (m_TruckFlags & TRUCK_FLAG_CAN_BE_TAKEN) != 0 && (m_TruckFlags & TRUCK_FLAG_HEIST_ENDED) == 0 &&
      !IsSet(m_SpecificDriverNPC))
    SendIfRegistered(iMsgTruckHeistTriggersOff);
  return true;
}

void AIRacketTruckBehavior::TakeDamage(WeaponUtils::DamageData& damage) {
  const auto* npc = Framework::_QueryInterface<Modules::NPC>(damage.m_inflictor.Get(), Modules::NPC::kInterfaceId);
  // Once thugs are out, hired crew do the truck no harm. They are meant to fight the thugs, and
  // HandleSpawnedNPC also takes the truck off their enemy lists.
  if ((m_TruckFlags & TRUCK_FLAG_THUGS_SPAWNED) != 0 && npc != nullptr && npc->IsHiredCrew()) return;
  // Goes straight to WhiteboxCar and skips any TakeDamage of AICarBehavior.
  WhiteboxCar::TakeDamage(damage);
}

void AIRacketTruckBehavior::contactPointAddedCallback(hkContactPointAddedEvent& event) {
  if (HeistManagerRunsTruckHeist()) m_GuardsInTruck = m_NumberOfGuards = 0;
  AICarBehavior::contactPointAddedCallback(event);
  const hkCdBody* bodies[2] = {event.m_bodyA, event.m_bodyB};
  Framework::Entity* first = bodies[0] != nullptr && bodies[0]->getRootCollidable() != nullptr
                                 ? Havok::GetEntity(bodies[0]->getRootCollidable())
                                 : nullptr;
  // The truck may be either body of the contact, so if the first one is this truck the second one
  // is the other party.
  Framework::Entity* other = first;
  if (first == this)
    other = bodies[1] != nullptr && bodies[1]->getRootCollidable() != nullptr ? Havok::GetEntity(bodies[1]->getRootCollidable())
                                                                              : nullptr;
  const auto* car = Framework::_QueryInterface<WhiteboxCar>(other, WhiteboxCar::kClassId);
  // Only another car with a driver counts as a ram. Walls, parked cars and the truck's own parts
  // end here.
  if (car == nullptr || car == this || car->GetVehicleDriver() == nullptr) return;
  if (GetHealth() <= m_DamageThreshold * GetMaxHealth())
    Stop("is rammed");
  else if (GetHealth() < m_FleeHealthThreshhold || PXD::RealRand() < m_VehicleDamageFleeChance)
    EnterFleeOrResponseTeamMode(Modules::GetFirstPlayer());
}

void AIRacketTruckBehavior::SetStealable(bool stealable) {
  WhiteboxCar::SetStealable(stealable);
  // Reads the flag back after the base call instead of trusting the argument, so the truck opens
  // only if the car really became stealable.
  if ((m_VehicleFlags & kVehicleFlagStealable) != 0) {
    m_GuardsInTruck = 0;
    m_TruckFlags |= TRUCK_FLAG_CAN_BE_TAKEN;
  }
}

void AIRacketTruckBehavior::EnterFleeOrResponseTeamMode(Framework::Entity* player) {
  // Set before the base call, so the flag is already on when the flight begins.
  m_Flags |= FLAG_IGNORE_OBSTACLES;
  AICarBehavior::EnterFleeOrResponseTeamMode(player);
}

// Only asks for the stop. The guards come out over later ticks, and the result says whether there
// are any to wait for.
bool AIRacketTruckBehavior::OccupantsExitVehicle() {
  if ((m_TruckFlags & TRUCK_FLAG_ALL_GUARDS_OUT) != 0) return false;
  Stop("is asked to let its guards out");
  return m_GuardsInTruck != 0;
}

void AIRacketTruckBehavior::Stop(const char* why) {
  // Printed on the first stop only, because damage and contacts may call this again and again.
  if ((m_TruckFlags & TRUCK_FLAG_STOP_AND_SPAWN) == 0)
    ReportChannel().Print("Vehicles: racket truck %08x %s: it stops, %d guards aboard\n", GetUID(), why,
                          static_cast<int>(m_GuardsInTruck));
  m_TruckFlags |= TRUCK_FLAG_STOP_AND_SPAWN;
}

// ---------------------------------------------------------------------------
// The tick

void AIRacketTruckBehavior::AIRacketTruckBehaviorTick(Framework::Base& object) {
  // The service hands over plain base objects, so the type is asked for first and anything else is
  // skipped.
  if (auto* truck = Framework::_QueryInterface<AIRacketTruckBehavior>(&object, kClassId))
    truck->Tick(Time::g_simFrameTimeInSec);
}

void AIRacketTruckBehavior::Tick(float dt) {
  // The release runs in stages, one or more ticks each: slow down, park, find a spawn centre, then
  // ask for guards. With nobody aboard none of it happens and the truck keeps driving.
  if ((m_TruckFlags & TRUCK_FLAG_STOP_AND_SPAWN) != 0 && m_GuardsInTruck != 0) {
    if (GetSpeedGUPS() >= kStoppedSpeed) {
      SlowVehicleAndPark();
      if (m_pAIDriver != nullptr) m_pAIDriver->StopVehicle();
    } else {
      SetStateToParked();
      if ((m_VehicleFlags & kVehicleFlagHasSiren) != 0 && (m_VehicleFlags & kVehicleFlagSirenOn) != 0) EnableSiren(false);
      // A failed search is repeated on each tick, so a place that is in view now can be taken once
      // the camera turns away.
      if ((m_TruckFlags & TRUCK_FLAG_SPAWN_CENTER_FOUND) == 0) {
        if (FindSpawnCenter()) {
          m_TruckFlags |= TRUCK_FLAG_SPAWN_CENTER_FOUND;
          ReportChannel().Print("Vehicles: racket truck %08x has parked; its %d guards come out at (%.1f, %.1f)\n",
                                GetUID(), static_cast<int>(m_GuardsInTruck), static_cast<double>(m_SpawnCenter.x),
                                static_cast<double>(m_SpawnCenter.z));
        }
      } else if (GetHealth() > 0.0f) {
        if (m_PendingGuards == 0) {
          // If guards in the shared manager are still about, marking all of this truck's guards as
          // asked for makes the request test below fail. The back opens only from the idle
          // animation and only if the chosen centre lies behind the truck.
          const AIRacketTruckThugManager* thugs = AIRacketTruckThugManager::GetSingletonPtr();
          if (thugs != nullptr && thugs->GetCount() != 0)
            m_PendingGuards = m_NumberOfGuards;  // another truck's guards are still about
          else if (IsPlayingAnim(static_cast<int>(kIdleAnimHash)) && IsAtBackOfTruck(m_SpawnCenter))
            SetAnimation(static_cast<int>(kOpenBackAnim), true, false);
        }
        // While more than one guard is aboard, requests may run ahead of deliveries. For the last
        // one they must match: with 3 guards, 2 asked for and 2 out.
        if (m_PendingGuards < m_NumberOfGuards &&
            (m_GuardsInTruck > 1 || m_PendingGuards == m_NumberOfGuards - m_GuardsInTruck)) {
          SpawnGuards();
          if ((m_TruckFlags & TRUCK_FLAG_PLAYER_DAMAGED) != 0) {
            if (Modules::Player* player = Modules::GetFirstPlayer())
              player->m_reputationTracker.SetLastReputationEventTime(Modules::PlayerReputationTracker::TRUCK_HIJACKED);
          }
        }
      }
    }
  }
  if (m_DriverAddr != nullptr) {
    if (const Modules::Player* player = Modules::GetFirstPlayer()) {
      const ZwV3d d = Sub(player->GetPosition(), GetPosition());
      // The comparison is squared to save a root: 40 units give 1600. The flag stays set, so the
      // stop-traffic messages do not start again if the player returns.
      if (Dot(d, d) > kPlayerFarSq) m_TruckFlags |= TRUCK_FLAG_PLAYER_FAR;
    }
    if ((m_TruckFlags & TRUCK_FLAG_PLAYER_FAR) == 0) {
      m_StopTimerMessageSentTimer += dt;
      if (m_StopTimerMessageSentTimer >= 0.5f) SendStopTrafficMessage();
    }
  }
  // Stops at exactly 0, because SpawnGuards compares with 0 to release the driver: 0.01 left and a
  // step of 0.03 give 0, not -0.02. The unstarted value -1 is not above 0 and stays as it is.
  if (m_CurTickTimer > 0.0f) m_CurTickTimer = m_CurTickTimer - dt > 0.0f ? m_CurTickTimer - dt : 0.0f;
}

// ---------------------------------------------------------------------------
// Releasing the guards

const Common::guid128_t* AIRacketTruckBehavior::DriverTemplate() const {
  // A specific driver comes before anything the node would choose, and works even without a node
  // here.
  if (IsSet(m_SpecificDriverNPC)) return &m_SpecificDriverNPC;
  const Modules::TransportRacketNode* node = m_TransportRacketNode.Get();
  return node != nullptr ? node->GetTruckDriverSpawnGuid((m_TruckFlags & TRUCK_FLAG_SEIZED_OVERRIDE) != 0,
                                                         static_cast<Modules::FamilyType>(m_SpecificFamilyOwner))
                         : nullptr;
}

// Each call uses up one entry of the thug list, so it should be called once per request. Without a
// list, each thug comes from the node's single template.
const Common::guid128_t* AIRacketTruckBehavior::ThugTemplate() {
  if (const Modules::NPCList* list = m_pThugSpawnList.Get()) {
    // The index moves on whatever the entry holds.
    return list->GetSpawnGUID_ByIndex(m_ThugSpawnListCurrIdx++);
  }
  const Modules::TransportRacketNode* node = m_TransportRacketNode.Get();
  return node != nullptr ? node->GetTruckThugSpawnGuid((m_TruckFlags & TRUCK_FLAG_SEIZED_OVERRIDE) != 0,
                                                       static_cast<Modules::FamilyType>(m_SpecificFamilyOwner))
                         : nullptr;
}

void AIRacketTruckBehavior::SpawnGuards() {
  if (m_TransportRacketNode.Get() == nullptr) return;
  // The wait for the driver starts at the first request, and -1 means it has not started. A driver
  // alone comes after 4 seconds, and one with thugs after 15 at the latest.
  if (m_PendingGuards == 0 && m_CurTickTimer == -1.0f) m_CurTickTimer = m_NumberOfGuards == 1 ? 4.0f : 15.0f;
  const Common::guid128_t* id = nullptr;
  // The last request is the driver's. With 3 guards the first two requests are for thugs and the
  // third, at 2 pending, is for him.
  if (m_PendingGuards == m_NumberOfGuards - 1) {
    // The driver waits until the time is up or all released thugs are dead. The thugs flag is
    // needed because AreAllThugsDead is also true for an empty list.
    if (!(m_CurTickTimer == 0.0f || ((m_TruckFlags & TRUCK_FLAG_THUGS_SPAWNED) != 0 && AreAllThugsDead()))) return;
    id = DriverTemplate();
    SendStopTrafficMessage();
    if (!m_DriverExitedEvent.IsNull()) {
      if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
        scheduler->SendDelayedMsgToEventHandler(m_DriverExitedEvent, nullptr, 0.0f, nullptr, 0);
      else
        PXD::SendMsg(m_DriverExitedEvent);
    }
    // Without a driver template a thug's template is used, so the last guard can still come out.
    if (id == nullptr) id = ThugTemplate();
  } else {
    id = ThugTemplate();
  }
  if (id == nullptr || id->IsClear() || !id->IsValid()) return;
  Modules::NPCManager* budget = Modules::NPCManager::GetManager(*id);
  if (budget == nullptr) return;
  // A guard whose model is already loaded is built and handed over inside
  // Create: count the request first, so that the delivery finds it asked for.
  ++m_PendingGuards;
  const std::uint8_t aboard = m_GuardsInTruck;
  // A refused request is taken back so that a later tick tries again. If the count aboard changed
  // during Create, the guard has already been delivered inside the call and the request must stay
  // counted.
  if (!budget->Create(*id, Modules::kPriorityInvalid, this, Framework::SimManager::StreamHandleForEntity(this)) &&
      m_GuardsInTruck == aboard)
    --m_PendingGuards;
}

// A thug that no longer exists counts as dead, since his pointer is then null. With no thugs the
// answer is true.
bool AIRacketTruckBehavior::AreAllThugsDead() const {
  for (unsigned i = 0; i < m_numThugs; ++i) {
    const Modules::NPC* thug = m_ThugList[i].Get();
    if (thug != nullptr && thug->GetHealth() > kDeadHealth) return false;
  }
  return true;
}

// The number aboard decides the role, whatever template the NPC was built from: 1 means he is the
// driver, more means a thug. All steps here read that number before FinishRelease lowers it.
void AIRacketTruckBehavior::HandleSpawnedNPC(Modules::NPC* npc, bool) {
  if (npc == nullptr || m_GuardsInTruck == 0) return;
  Modules::TransportRacketNode* node = m_TransportRacketNode.Get();
  if (m_GuardsInTruck == 1) {
    // The car seats him and sends him out; with no seat for him it deletes
    // him, and this release is lost.
    SafePtr<Modules::NPC> driver(npc);
    WhiteboxCar::HandleSpawnedNPC(npc, false);
    npc = driver.Get();
    if (npc == nullptr) {
      ReportChannel().Print("Vehicles: racket truck %08x has no seat for its driver\n", GetUID());
      // The lost driver still counts as released. Otherwise the truck would stay occupied and wait
      // for him for good.
      FinishRelease();
      return;
    }
    ReportChannel().Print("Vehicles: racket truck %08x releases its driver %08X at %u ms\n", GetUID(),
                          npc->GetInstanceId().m_data[3], Time::g_simTimeElapsedMSec);
    // The driver gets the same node event that this truck registered in ConfigureTruck, so
    // breaking him can unlock the truck.
    if (node != nullptr) npc->SetF2FSuccessTarget(node->GetRevealedStr());
    npc->m_flags |= kNPCFlagRacketTruckDriver;
    if (IsSet(m_SpecificDriverNPC)) npc->m_flags2 |= kNPCFlag2SpecificDriver;
    m_DriverAddr = npc;
    if (!m_MsgRacketDriverDeadOrRevealed.IsNull() && !IsLinked(m_MsgRacketDriverDeadOrRevealed))
      LinkMsg(m_MsgRacketDriverDeadOrRevealed);
    npc->SetRacketBagWorth(m_uiRacketWorth);
  } else {
    // The player's crew fight the thug now, not the truck.
    if (Modules::Player* player = Modules::GetFirstPlayer(); player != nullptr && player->m_numHiredCrew > 0) {
      for (const SafePtr<Modules::CombatNPC>& member : player->GetHiredCrew()) {
        Modules::CombatNPC* crew = member.Get();
        if (crew == nullptr) continue;
        Modules::CombatKnowledge& knowledge = crew->GetCombatKnowledge();
        // The truck is dropped first, so that it no longer competes with the thug as a target. The
        // thug is forced only if he is hostile and not yet on that crew member's list.
        knowledge.RemoveThisTruckAsEnemy(this);
        if (knowledge.InEnemyList(npc) == nullptr && crew->IsHostile(*npc) != 0.0f) knowledge.ForceTarget(npc);
      }
    }
    // The thug faces the same way as the truck. Without a matrix he keeps the rotation he came
    // with.
    if (const ZwMatrix* m = GetMatrix()) npc->SetRotation(*m);
    ZwV3d pos;
    CalcSpawnPos(pos);
    npc->SetPosition(pos);
    npc->SetAnimation(static_cast<int>(npc->GetRunAnim()), true, false);
    npc->ShowModel();
    npc->RevealActiveItem();
    // With 2 aboard, this thug is the last before the driver. He carries the racket's worth as
    // well.
    if (m_GuardsInTruck == 2) {
      npc->m_flags |= kNPCFlagLastThug;
      npc->SetRacketBagWorth(m_uiRacketWorth);
    }
    // Thugs beyond kMaxThugList are released but not listed, so AreAllThugsDead does not wait for
    // them.
    if (m_numThugs < kMaxThugList) m_ThugList[m_numThugs++] = npc;
    m_TruckFlags |= TRUCK_FLAG_THUGS_SPAWNED;
    ReportChannel().Print("Vehicles: racket truck %08x releases thug %08X at (%.1f, %.1f), %u ms\n", GetUID(),
                          npc->GetInstanceId().m_data[3], static_cast<double>(pos.x), static_cast<double>(pos.z),
                          Time::g_simTimeElapsedMSec);
  }
  // Both thugs and drivers are added. The manager's count is what holds back the guards of other
  // trucks in Tick.
  if (AIRacketTruckThugManager* thugs = AIRacketTruckThugManager::GetSingletonPtr()) thugs->Add(npc);
  if (auto* combat = Framework::_QueryInterface<Modules::CombatNPC>(npc, Modules::CombatNPC::kInterfaceId)) {
    combat->SetUpGuardInfo(true);
    if (Modules::Player* player = Modules::GetFirstPlayer()) combat->GetCombatKnowledge().ForceTarget(player);
    combat->GetCombatPerception().StartHearing();
    combat->m_flags |= kNPCFlagGuard;
    combat->GetCombatKnowledge().m_CombatControl.SetFlag(Modules::CombatControl::kAlwaysHandToHand, true);
    combat->m_characterFlags.mFlags |= kCharGuardFlags;
    // Clears the falling state one second later, which gives the guard time to settle after being
    // placed.
    if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
      scheduler->SendDelayedMsgToEventHandler(Modules::Sentient::iMsgClearFallingFlag, combat, 1.0f, nullptr, 0);
  }
  FinishRelease();
}

void AIRacketTruckBehavior::FinishRelease() {
  // The counter is an unsigned byte, so it must not be 0 here or it would wrap to 255.
  // HandleSpawnedNPC returns early at 0 for that reason.
  --m_GuardsInTruck;
  SetNumOccupants(m_GuardsInTruck);
  if (m_GuardsInTruck == 0) {
    m_TruckFlags |= TRUCK_FLAG_ALL_GUARDS_OUT;
    // Only a truck whose back was opened plays this. One that released its guards beside or ahead
    // of it never opened.
    if (IsPlayingAnim(static_cast<int>(kOpenBackAnim))) SetAnimation(static_cast<int>(kEmptiedAnim), true, false);
  }
}

// ---------------------------------------------------------------------------
// The spawn centre

void AIRacketTruckBehavior::InitializeSpawnCenterCandidates(ZwV3d (&out)[8]) const {
  const ZwV3d p = GetPosition();
  const ZwMatrix* m = GetMatrix();
  const ZwV3d a = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
  const ZwV3d r = m != nullptr ? m->right : ZwV3d{1.0f, 0.0f, 0.0f};
  // The order matters, as the selection tries the first three before the rest. Entries 0 to 2 lie
  // behind, 3 and 4 beside and 5 to 7 ahead. For a truck at the origin facing +z with +x on its
  // right, entry 1 is (2.8, 1.25, -4.5).
  const float along[8] = {-1.0f, -1.0f, -1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
  const float across[8] = {0.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 0.0f};
  for (int k = 0; k < 8; ++k) {
    const float l = along[k] * kCandidateLength;
    const float w = across[k] * kCandidateWidth;
    out[k] = ZwV3d{p.x + a.x * l + r.x * w, p.y + kCandidateHeight, p.z + a.z * l + r.z * w};
  }
}

bool AIRacketTruckBehavior::IsAtBackOfTruck(const ZwV3d& q) const {
  const ZwMatrix* m = GetMatrix();
  const ZwV3d a = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
  const ZwV3d d = Sub(q, GetPosition());
  const float len = Length(d);
  // True within 45 degrees of straight behind, as the limit is the cosine of 135 degrees. The rear
  // corner (2.8, 1.25, -4.5) gives -4.5 / 5.45 = -0.83 and passes, while a point beside gives 0. A
  // zero length is refused before the division.
  return len > 0.0f && Dot(d, a) / len < -0.70710683f;
}

namespace {

// The active camera's position and view direction; false without cameras.
bool ActiveCamera(ZwV3d& pos, ZwV3d& view, float& fov) {
  Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  if (cameras == nullptr) return false;
  pos = cameras->GetActiveCamPos(0);
  const ZwV3d rot = cameras->GetActiveCamRot(0);
  ZwV3d v;
  Framework::CameraBlender::ConvertAnglesToUnitVector(v, rot.x, rot.y);
  // The converted vector points away from the view, so it is turned round to give the direction
  // the camera looks in.
  view = ZwV3d{-v.x, -v.y, -v.z};
  fov = cameras->GetBlender(0).m_fov;
  return true;
}

}  // namespace

bool AIRacketTruckBehavior::IsSpawnCenterVisible(const ZwV3d& point) const {
  ZwV3d cam, view;
  float fov = 0.0f;
  // Without a camera nothing counts as seen.
  if (!ActiveCamera(cam, view, fov)) return false;
  const ZwV3d d = Sub(point, cam);
  const float len = Length(d);
  if (!(len > kDeadHealth)) return false;
  // The point must lie within two thirds of the field of view from the axis, so 40 degrees for a
  // field of 60, and the ray to it must be free. The view test comes first and saves the ray cast
  // for points outside it.
  return Dot(d, view) > len * std::cos(0.6666667f * fov) && Modules::CollisionCamera::GetRayFraction(cam, point, 0x22) >= 1.0f;
}

bool AIRacketTruckBehavior::IsSpawnCenterBlocked(const ZwV3d& point) const {
  // Anything between the truck and the point rules it out, so guards do not appear behind a wall.
  return Modules::CollisionCamera::GetRayFraction(GetPosition(), point, 2) < 1.0f;
}

bool AIRacketTruckBehavior::CanNotReachGroundFromSpawnCenter(const ZwV3d& point) const {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  hkWorld* world = manager != nullptr ? manager->mp_World : nullptr;
  // Without a physics world no candidate is ruled out by this test.
  if (world == nullptr) return false;
  const ZwV3d from{point.x, point.y + 1.0f, point.z};
  const ZwV3d to{point.x, point.y - 3.0f, point.z};
  Havok::FilteredWorldRayCastInput input(from, to, 0x40170u, 0x20000u, nullptr, 0);
  hkWorldRayCastOutput output;
  world->castRay(input, output);
  return output.hasHit();
}

// Prefers places far from the camera and out of its view. Distance counts in full, facing adds 0
// straight ahead up to 2 straight behind the camera, and the truck's back adds 1. A point 20 away
// right behind the camera and at the back scores 23.
float AIRacketTruckBehavior::CalcSpawnCenterRank(const ZwV3d& point) const {
  float rank = IsAtBackOfTruck(point) ? 1.0f : 0.0f;
  ZwV3d cam, view;
  float fov = 0.0f;
  // Without a camera only points at the back score above 0, so the others are refused.
  if (!ActiveCamera(cam, view, fov)) return rank;
  const ZwV3d d = Sub(point, cam);
  const float len = Length(d);
  rank += len;
  if (len > kDeadHealth) rank += 1.0f - Dot(d, view) / len;
  return rank;
}

bool AIRacketTruckBehavior::SelectSpawnCenterFromCandidates(ZwV3d& out, const ZwV3d (&candidates)[8]) const {
  // A rank of 0 marks a candidate as refused, because it can be seen or something stands in the
  // way.
  float rank[8];
  for (int k = 0; k < 8; ++k)
    rank[k] = IsSpawnCenterVisible(candidates[k]) || IsSpawnCenterBlocked(candidates[k]) ? 0.0f
                                                                                          : CalcSpawnCenterRank(candidates[k]);
  // The places behind the truck are taken in order, and the first usable one wins even if a later
  // one ranks higher.
  for (int k = 0; k < 3; ++k) {
    if (rank[k] > 0.0f && !CanNotReachGroundFromSpawnCenter(candidates[k])) {
      out = candidates[k];
      return true;
    }
  }
  int best = 3;
  for (int k = 4; k < 8; ++k)
    if (rank[k] > rank[best] && !CanNotReachGroundFromSpawnCenter(candidates[k])) best = k;
  // If everything is refused, out stays untouched and the caller tries again on a later tick.
  if (!(rank[best] > 0.0f)) return false;
  out = candidates[best];
  return true;
}

bool AIRacketTruckBehavior::FindSpawnCenter() {
  ZwV3d candidates[8];
  InitializeSpawnCenterCandidates(candidates);
  return SelectSpawnCenterFromCandidates(m_SpawnCenter, candidates);
}

// The place depends on how many guards are still aboard, so it must be worked out before the count
// drops. With 3 aboard the thug gets place 2, and the next one gets place 1.
void AIRacketTruckBehavior::CalcSpawnPos(ZwV3d& out) const {
  // The table covers three guards aboard; with more, the extra thugs stand
  // at the last of its places.
  int i = static_cast<int>(m_GuardsInTruck) - 1;
  if (i > 2)
    ReportChannel().Print(
        "Vehicles: racket truck %08x: %d guards aboard, more than its three places; this thug stands at the "
        "last\n",
        const_cast<AIRacketTruckBehavior*>(this)->GetUID(), static_cast<int>(m_GuardsInTruck));
  // Keeps the index inside the tables: 5 aboard gives 4, which becomes 2, and 0 aboard gives -1,
  // which becomes 0.
  i = i < 0 ? 0 : i > 2 ? 2 : i;
  const ZwMatrix* m = GetMatrix();
  const ZwV3d a = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
  out = ZwV3d{m_SpawnCenter.x - a.x * kThugX[i], m_SpawnCenter.y, m_SpawnCenter.z - a.z * kThugZ[i]};
}

}  // namespace TULM::Vehicles
