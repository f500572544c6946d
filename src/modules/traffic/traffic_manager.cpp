/*
 * Keeps a limited population of people and cars around the camera. Simulate runs two timers: one
 * sweeps out entities that are out of view or too far off, the other calls Spawn. Spawn either
 * asks an NPCManager, whose answer returns through HandleEvents to OnEntityCreated, or makes the
 * entity itself; both ways end in AddChild and SetupEntity. Spawned slots and pending requests
 * count together against GetCurrentMaxActive, which is worked out afresh at each call. Nothing
 * spawns before PostSpawnInitialize has run. TrafficManagerMessager swaps a manager's list or
 * graph on a message.
 */
#include "modules/traffic/traffic_manager.h"

#include <cmath>
#include <cstdlib>

#include "cinematics/quorl.h"
#include "engine/core/random.h"
#include "foundation/math/scalar.h"
#include "framework/core/camera_manager.h"
#include "framework/core/entity.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/math_helpers.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/baseservice/base_service_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/families/family_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/player/player.h"
#include "modules/proxies/list_chooser.h"
#include "modules/quorl/quorl_interface_project.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "modules/timeofday/weather_manager.h"
#include "modules/traffic/entity_list.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/chasemanager/chase_manager.h"
#include "navigation/graph_manager.h"
#include "physics/base_vehicle.h"
#include "physkit/phantom.h"
#include "physkit/world.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

namespace FM = Framework::Modules;
using Common::guid128_t;
using Framework::Entity;

constexpr std::uint32_t kPlayerFlagRearView = 0x4000000;
constexpr float kWiden = 0.17453292f;
constexpr float kYawVelocityThreshold = 2.5f;
constexpr float kYawVelocityMax = 20.0f;
constexpr float kExtraPerYawVelocity = 0.02617994f;
constexpr float kTenMph = 4.4715447f;
constexpr float kThirtyMph = 13.414635f;
constexpr int kMaxModelTable = 26;

// The heading and the half-angle cosine, recomputed only when their inputs
// change.
float s_cachedYaw = 0.0f;
// The starting sine and cosine belong to the starting yaw of 0, so a first call with yaw 0 may use
// them unchanged. The field of view starts at -1, which no real angle equals, so its cosine is
// computed on first use.
float s_cachedSin = 0.0f;
float s_cachedCos = 1.0f;
float s_cachedFov = -1.0f;
float s_cachedCosHalfFovSq = 0.0f;

bool IsSet(const guid128_t& id) { return !id.IsClear() && id.IsValid(); }

Framework::Base* PayloadBase(const PXD::CMsg& msg) {
  auto* data = static_cast<Framework::BasePtrMsgData*>(msg.pData);
  return data != nullptr ? data->GetBase() : nullptr;
}

float DistSq(const ZwV3d& a, const ZwV3d& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

bool ValidNeighborhood(std::int32_t n) { return n >= 0 && n <= 10; }

// The model a template's packet names; clear when unknown.
guid128_t TemplateModel(const guid128_t& id) {
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  const PXD::CAttributePacket* packet = sim != nullptr ? sim->GetAttributePacket(id) : nullptr;
  return packet != nullptr ? NPCManager::FindModelGuid(*packet) : guid128_t(0, 0, 0, 0);
}

bool PlayerIsInVehicle(const Player* player, const Entity* entity) {
  if (player == nullptr || entity == nullptr) return false;
  const Vehicles::BaseVehicle* vehicle = player->GetVehicle();
  // Both pointers are brought to their common Base before the comparison, since pointers to
  // different parts of one object can differ in address.
  return vehicle != nullptr && static_cast<const Framework::Base*>(vehicle) == static_cast<const Framework::Base*>(entity);
}

}  // namespace

// ---------------------------------------------------------------------------
// The camera tests

float GetDistanceFromCameraSquared(const ZwV3d& pos) {
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  // -1 stands for "no camera" and cannot be a real squared distance. Callers that compare with a
  // limit have to remember that it counts as very near.
  if (cameras == nullptr || !cameras->IsActiveCameraValid(0)) return -1.0f;
  const ZwV3d cam = cameras->GetActiveCamPos(0);
  const float dx = pos.x - cam.x, dy = pos.y - cam.y, dz = pos.z - cam.z;
  return dx * dx + dy * dy + dz * dz;
}

float GetDistanceFromCamera(const ZwV3d& pos) {
  const float squared = GetDistanceFromCameraSquared(pos);
  return squared < 0.0f ? -1.0f : std::sqrt(squared);
}

// Tests the position against the view cone in the ground plane, so height plays no part. Without a
// camera manager the answer is false, which keeps callers from treating an entity as unseen.
bool OffCamera(const ZwV3d& pos, bool useYawVelocity, bool widen) {
  // Nothing is off camera while the player looks back; asked only of a
  // position outside the view, which is all it changes.
  const auto lookingBack = [] {
    const Player* player = GetFirstPlayer();
    return player != nullptr && (player->m_PlayerFlags[0] & kPlayerFlagRearView) != 0;
  };
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  if (cameras == nullptr) return false;
  float yaw = cameras->GetActiveCamRot(0).y;
  float extra = widen ? kWiden : 0.0f;
  // A fast turn widens the cone and shifts it towards the turn, so that what is about to come into
  // view already counts as seen. At a yaw velocity of 10 without widen, extra is 0.262 radians and
  // the axis moves by half of that, 0.131; from 20 on the amounts stop growing.
  if (useYawVelocity) {
    const float v = cameras->GetActiveCamYawVelocity(0);
    if (std::fabs(v) > kYawVelocityThreshold) {
      const float a = std::fmin(std::fabs(v), kYawVelocityMax);
      extra += kExtraPerYawVelocity * a;
      yaw += extra * (v < 0.0f ? -0.5f : 0.5f);
    }
  }
  if (yaw != s_cachedYaw) {
    s_cachedYaw = yaw;
    s_cachedSin = std::sin(yaw);
    s_cachedCos = std::cos(yaw);
  }
  const ZwV3d cam = cameras->GetActiveCamPos(0);
  const float dx = pos.x - cam.x, dz = pos.z - cam.z;
  // The dot product with the unit heading is the distance ahead of the camera.
  const float dot = dx * s_cachedSin + dz * s_cachedCos;
  // Points beside or behind the camera are settled here, because the squared comparison below
  // would lose the sign of dot and take a point behind for one in front.
  if (dot <= 0.0f) return !lookingBack();
  const float fov = cameras->GetActiveCamApproxFovAsIfWidescreen(0) + extra;
  if (fov != s_cachedFov) {
    s_cachedFov = fov;
    // The cosine is kept squared to match the squared distances. A field of 1.0 radian gives
    // cos(0.5) squared, about 0.77; a point 45 degrees off the axis has 0.5 and is therefore
    // outside.
    const float c = std::cos(fov * 0.5f);
    s_cachedCosHalfFovSq = c * c;
  }
  // cos^2 of the angle off the view axis below cos^2 of the half angle,
  // without the division.
  return dot * dot < s_cachedCosHalfFovSq * (dx * dx + dz * dz) && !lookingBack();
}

// The values must agree with each other just as the initial ones do: resetting the yaw without its
// sine and cosine would leave a later call with yaw 0 on the old heading.
void ResetOffCameraCaches() {
  s_cachedYaw = 0.0f;
  s_cachedSin = 0.0f;
  s_cachedCos = 1.0f;
  s_cachedFov = -1.0f;
  s_cachedCosHalfFovSq = 0.0f;
}

void GetPlayerVelocityVector(ZwV3d* out) {
  *out = ZwV3d{0.0f, 0.0f, 0.0f};
  // With no player the vector stays zero, which the scaling factor below reads as standing still.
  // A player in a vehicle moves with it, so the vehicle's velocity counts then.
  const Player* player = GetFirstPlayer();
  if (player == nullptr) return;
  if (const Vehicles::BaseVehicle* vehicle = player->GetVehicle())
    vehicle->GetVelocityGUPS(*out);
  else
    player->GetVelocity(*out);
}

namespace {

// The first player is in a chase whose timer is set (0 or more).
bool PlayerChaseTimed() {
  const Player* player = GetFirstPlayer();
  if (player == nullptr || (player->m_PlayerFlags[0] & ChaseManager::kPlayerFlagInChase) == 0) return false;
  const ChaseManager* chase = player->GetChaseManager();
  return chase != nullptr && chase->m_ChaseTime >= 0.0f;
}

}  // namespace

float GetPlayerVelocityScalingFactor() {
  ZwV3d v;
  GetPlayerVelocityVector(&v);
  // The first kTenMph of speed have no effect, and the factor then rises linearly to 1 over the
  // next kThirtyMph. A speed of 11.18 leaves 6.71 above the threshold and gives 0.5; from about
  // 17.89 on the factor stays 1.
  const float s = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) - kTenMph;
  if (s <= 0.0f) return 0.0f;
  return std::fmin(s, kThirtyMph) / kThirtyMph;
}

// ---------------------------------------------------------------------------
// TrafficManager: construction and attributes

TrafficManager::TrafficManager(const PXD::CAttributePacket& packet) : Base(packet) {
  if (BaseServiceManager* services = BaseServiceManager::GetSingletonPtr())
    services->AddBase(QuillmoorBaseServices::kTrafficManager, *this);
  FM::RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
}

TrafficManager::~TrafficManager() {
  if (BaseServiceManager* services = BaseServiceManager::GetSingletonPtr())
    services->RemoveBase(QuillmoorBaseServices::kTrafficManager, *this);
  FM::ReleaseLinkedId(*this, m_postSpawn);
  FM::ReleaseLinkedId(*this, m_DisableSpawningMsg);
  FM::ReleaseLinkedId(*this, m_EnableSpawningMsg);
  FM::ReleaseLinkedId(*this, m_DeSpawnAllMsg);
  FM::ReleaseRegisteredId(m_EntitySpawnedMsg);
  // The links exist only if PostSpawnInitialize made them, and this flag records that.
  if (m_linkedMobsterMessages) {
    UnLinkMsg(iMsgNeighborhoodControl);
    if (FamilyManager* families = FamilyManager::GetSingletonPtr()) UnLinkMsg(families->iMsgOppositionLevelChanged);
  }
  // The children go before the group is given up, because DeleteChild takes each one out of the
  // sibling group through the handle. Entities with their own deletion policy and the car the
  // player sits in are left in the world.
  DespawnAll(false, false);
  if (HasSiblingGroup()) {
    if (Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr())
      groups->UnreserveGroup(static_cast<int>(m_SiblingGroupHandle));
  }
  // The phantom leaves its world before the manager's reference is dropped, as the pointer may not
  // be used after that.
  if (m_pPhantom != nullptr) {
    if (hkWorld* world = m_pPhantom->getWorld()) world->removePhantom(m_pPhantom);
    m_pPhantom->removeReference();
    m_pPhantom = nullptr;
  }
}

PXD::CAttributeHandler* TrafficManager::MakeNew(const PXD::CAttributePacket& packet) {
  return new TrafficManager(packet);
}

KZ::Core::Debug::Channel& TrafficManager::ReportChannel() {
  static KZ::Core::Debug::Channel channel("Traffic");
  return channel;
}

bool TrafficManager::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  out = nullptr;
  return false;
}

void TrafficManager::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: m_SpawnTargetID = it->GetAs_PXDGUID(); break;
      case 1: m_SpawnGraphID = it->GetAs_PXDGUID(); break;
      case 2: m_OverrideGraphID = it->GetAs_PXDGUID(); break;
      case 3: m_OverrideOccupantTrafficManagerGUID = it->GetAs_PXDGUID(); break;
      case 4: m_OverrideMobsterTrafficManagerGUID = it->GetAs_PXDGUID(); break;
      case 5: m_SpawnCollisionBoxSize = it->GetAs_f32(); break;
      case 6: m_MinSpawnDistance = it->GetAs_f32(); break;
      case 7: m_MaxOffscreenSpawnDistance = it->GetAs_f32(); break;
      case 8: m_MinOnscreenSpawnDistance = it->GetAs_f32(); break;
      case 9: m_MaxSpawnDistance = it->GetAs_f32(); break;
      case 10: {
        const float d = it->GetAs_f32();
        // Stored squared so that distance checks need no square root.
        m_MinSpawnDistanceFromSiblingSquared = d * d;
        break;
      }
      case 11: {
        Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
        // The old group is given up before another is reserved, so handling the attribute again
        // does not keep two reservations. An empty name ends with the "no group" handle.
        if (HasSiblingGroup() && groups != nullptr) groups->UnreserveGroup(static_cast<int>(m_SiblingGroupHandle));
        m_SiblingGroupHandle = 0xFFFFFFFF;
        const char* name = it->GetAs_char_ptr();
        if (name != nullptr && *name != '\0' && groups != nullptr)
          m_SiblingGroupHandle = static_cast<std::uint32_t>(groups->ReserveGroup(name));
        break;
      }
      case 12: m_MinDespawnDistance = it->GetAs_f32(); break;
      // The timer starts with the full interval, so the first timed spawn waits as long as the
      // later ones unless ForceSpawn sets the timer to 0.
      case 13: m_SpawnTimer = m_SpawnFrequency = it->GetAs_f32(); break;
      case 14: m_MaxSpawnFrequency = it->GetAs_f32(); break;
      case 15: m_MinActive = it->GetAs_s32(); break;
      case 16: m_MaxActive = it->GetAs_s32(); break;
      case 17: m_MaxActiveAtNight = it->GetAs_s32(); break;
      case 18: m_MaxActiveDuringChase = it->GetAs_s32(); break;
      case 19: m_MaxActiveWhileRaining = it->GetAs_s32(); break;
      case 20: m_HourNightBegins = it->GetAs_s32(); break;
      case 21: m_HourNightEnds = it->GetAs_s32(); break;
      case 22: m_MaxModels = it->GetAs_s32(); break;
      case 23: m_MaxActiveVelocityScale = it->GetAs_f32(); break;
      // The data holds a percentage: 25 becomes 0.25, ready to be compared with a random fraction.
      case 24: m_CarDamageProbability = it->GetAs_f32() / 100.0f; break;
      case 25: m_PopulationControl = static_cast<PopulationControl>(it->GetAs_s32()); break;
      case 26: m_PopulationControlLowerThreshold = it->GetAs_s32(); break;
      case 27: m_NeighborhoodIdx = it->GetAs_s32(); break;
      case 28: m_Flags = it->GetAs_u32(); break;
      case 29: m_EntityListID = it->GetAs_PXDGUID(); break;
      case 30: m_NightEntityListID = it->GetAs_PXDGUID(); break;
      case 31: FM::ReplaceRegistration(m_EntitySpawnedMsg, it->GetAs_char_ptr()); break;
      case 32: FM::RelinkMsg(*this, m_DisableSpawningMsg, it->GetAs_char_ptr()); break;
      case 33: FM::RelinkMsg(*this, m_EnableSpawningMsg, it->GetAs_char_ptr()); break;
      case 34: FM::RelinkMsg(*this, m_DeSpawnAllMsg, it->GetAs_char_ptr()); break;
      default: break;
    }
  }
  // Distances that are not finite, or too large to keep 5 m apart, would
  // leave no ring to spawn in: they count as 0.
  for (float* d : {&m_MinSpawnDistance, &m_MaxSpawnDistance})
    if (!(std::fabs(*d) < kLargestSpawnDistance)) *d = 0.0f;
  // Keeps the onscreen minimum inside the ring from the minimum to the maximum spawn distance.
  if (m_MinOnscreenSpawnDistance <= m_MinSpawnDistance)
    m_MinOnscreenSpawnDistance = m_MinSpawnDistance;
  else if (m_MinOnscreenSpawnDistance >= m_MaxSpawnDistance)
    m_MinOnscreenSpawnDistance = m_MaxSpawnDistance;
  // The despawn distance may not lie inside the spawn range, or an entity could be removed where
  // it had just been placed. The 5 m margin belongs to the fallback alone: with no offscreen
  // maximum, the flag clear and a maximum of 80, the floor is 85, and a configured 60 is raised to
  // it.
  const float floor = m_MaxOffscreenSpawnDistance > 0.0f
                          ? m_MaxOffscreenSpawnDistance
                          : ((m_Flags & kFlagOffscreenFromOnscreenMin) != 0 ? m_MinOnscreenSpawnDistance
                                                                              : m_MaxSpawnDistance) +
                                5.0f;
  if (m_MinDespawnDistance < floor) m_MinDespawnDistance = floor;
  // The ring needs some width: a minimum of 40 with a maximum of 30 becomes 40 to 45.
  if (m_MinSpawnDistance >= m_MaxSpawnDistance) m_MaxSpawnDistance = m_MinSpawnDistance + 5.0f;
  // Counts are kept within a range whose arithmetic cannot overflow (-1 is
  // "none" for the night, chase and rain maxima).
  for (std::int32_t* n : {&m_MinActive, &m_MaxActive, &m_MaxActiveAtNight, &m_MaxActiveDuringChase,
                          &m_MaxActiveWhileRaining})
    *n = *n < -1 ? -1 : *n > kLargestActiveCount ? kLargestActiveCount : *n;
  if (m_MinActive > m_MaxActive) m_MinActive = m_MaxActive;
  // The spawned list holds 64 entities: larger maxima are held at 64.
  if (!m_reportedOverCapacity && (m_MaxActive > kMaxSpawned || m_MaxActiveAtNight > kMaxSpawned ||
                                  m_MaxActiveWhileRaining > kMaxSpawned || m_MaxActiveDuringChase > kMaxSpawned)) {
    // Attributes can be handled more than once, so the report is limited to one. The configured
    // numbers stay as they are; GetCurrentMaxActive applies the limit to its result.
    m_reportedOverCapacity = true;
    ReportChannel().Print("TrafficManager %08X: a maximum above %d (%d, night %d, rain %d, chase %d) is held at %d\n",
                          GetInstanceId().m_data[3], kMaxSpawned, m_MaxActive, m_MaxActiveAtNight,
                          m_MaxActiveWhileRaining, m_MaxActiveDuringChase, kMaxSpawned);
  }
}

// ---------------------------------------------------------------------------
// Messages

void TrafficManager::HandleEvents(PXD::CMsg& msg) {
  // The two answers to a request made in Spawn come first. Each settles one pending request, and
  // Simulate holds back timed spawns until none is left.
  if (msg.IsMsg(NPCManager::iMsgManagedEntityCreated())) {
    OnEntityCreated(PayloadBase(msg));
    return;
  }
  if (msg.IsMsg(NPCManager::iMsgManagedEntityCancelled())) {
    m_pendingSpawnGUID.Clear();
    // The guard keeps the count from going below 0 on an answer nobody waits for; a negative count
    // would make room for entities beyond the limit.
    if (m_NumPending > 0) --m_NumPending;
    AfterCreationAnswered();
    return;
  }
  if (!m_postSpawn.IsNull() && msg.IsMsg(m_postSpawn)) {
    PostSpawnInitialize();
    return;
  }
  if (!m_DisableSpawningMsg.IsNull() && msg.IsMsg(m_DisableSpawningMsg)) {
    m_Flags |= kFlagSpawningDisabled;
    ReportChannel().Print("TrafficManager %08X: spawning disabled\n", GetInstanceId().m_data[3]);
    return;
  }
  if (!m_EnableSpawningMsg.IsNull() && msg.IsMsg(m_EnableSpawningMsg)) {
    m_Flags &= ~kFlagSpawningDisabled;
    ReportChannel().Print("TrafficManager %08X: spawning enabled\n", GetInstanceId().m_data[3]);
    // ForceSpawn also zeroes the timer, so with this flag the next frame may spawn again without a
    // wait.
    if ((m_Flags & kFlagEnableSpawnsOne) != 0) ForceSpawn(true);
    return;
  }
  if (!m_DeSpawnAllMsg.IsNull() && msg.IsMsg(m_DeSpawnAllMsg)) {
    DespawnAll(false, false);
    return;
  }
  if (m_linkedMobsterMessages && msg.IsMsg(iMsgNeighborhoodControl)) {
    if (const auto* data = static_cast<const NeighborhoodControlData*>(msg.pData);
        data != nullptr && data->m_AffectedNeighborhood == m_NeighborhoodIdx) {
      // During a mob war the family that took control does not matter: one of the warring families
      // is picked instead.
      const FamilyManager* families = FamilyManager::GetSingletonPtr();
      UpdateMobsterList(families != nullptr && families->IsAnyFamilyInMobWar() ? families->GetRandomMobWarFamily()
                                                                                : data->m_ControllingFamily);
    }
    return;
  }
  if (FamilyManager* families = FamilyManager::GetSingletonPtr();
      m_linkedMobsterMessages && families != nullptr && msg.IsMsg(families->iMsgOppositionLevelChanged)) {
    if (const auto* data = static_cast<const OppositionLevelChangedMsgData*>(msg.pData);
        data != nullptr && data->m_FamilyType == MobsterFamily())
      UpdateMobsterList(data->m_FamilyType);
    return;
  }
  Base::HandleEvents(msg);
}

// During a mob war the result is drawn at random, so two calls can give different families.
// Otherwise it is the primary family of the manager's neighborhood, or none for an index outside 0
// to 10.
FamilyType TrafficManager::MobsterFamily() const {
  if (const FamilyManager* families = FamilyManager::GetSingletonPtr(); families != nullptr && families->IsAnyFamilyInMobWar())
    return families->GetRandomMobWarFamily();
  const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
  if (hoods == nullptr || !ValidNeighborhood(m_NeighborhoodIdx)) return FAMILY_TYPE_NONE;
  return hoods->FindNeighborhoodPrimaryFamily(static_cast<NeighborhoodType>(m_NeighborhoodIdx));
}

void TrafficManager::PostSpawnInitialize() {
  FM::ReleaseLinkedId(*this, m_postSpawn);
  // Set before ForceSpawn below, since Spawn returns at once without this bit.
  m_InternalFlags |= kInternalPostSpawnDone;
  if ((m_Flags & kFlagMobster) != 0) {
    // A mobster manager's list attribute names its list chooser.
    m_ListChooserGUID = m_EntityListID;
    if ((m_Flags & kFlagChaseSpawner) == 0) {
      UpdateMobsterList(MobsterFamily());
      LinkMsg(iMsgNeighborhoodControl);
      if (FamilyManager* families = FamilyManager::GetSingletonPtr()) LinkMsg(families->iMsgOppositionLevelChanged);
      // The destructor and HandleEvents read this flag, so it must be set exactly when both
      // messages have been linked.
      m_linkedMobsterMessages = true;
    }
  }
  if ((m_Flags & kFlagSpawningDisabled) == 0 && (m_Flags & kFlagFillAtStart) != 0) ForceSpawn(false);
}

void TrafficManager::UpdateMobsterList(FamilyType family) {
  if ((m_Flags & kFlagMobster) == 0) return;
  // Families run from 1 to 7. With anything else, or without a chooser, both lists are cleared,
  // which leaves GetSpawnGuid with m_SpawnTargetID as its one candidate.
  if (m_ListChooserGUID.IsClear() || family < 1 || family > 7) {
    m_EntityListID.Clear();
    m_NightEntityListID.Clear();
    return;
  }
  ListChoiceInfo info;
  info.m_Family = family;
  info.m_GuidBuilding = Common::guid32_t(0);
  const guid128_t* chosen =
      GenericListChooser::ChooseEntry(&info, &m_ListChooserGUID, Framework::SimManager::StreamHandleForEntity(this));
  if (chosen != nullptr) {
    // Day and night get the same list, so the change of hour cannot bring back a list chosen for
    // another family.
    m_EntityListID = m_NightEntityListID = *chosen;
  } else {
    m_EntityListID.Clear();
    m_NightEntityListID.Clear();
  }
}

// ---------------------------------------------------------------------------
// The frame

void TrafficManager::TrafficManagerTick(Framework::Base& object) {
  if (auto* tm = Framework::_QueryInterface<TrafficManager>(&object, kClassId)) tm->Simulate(Time::g_simFrameTimeInSec);
}

void TrafficManager::Simulate(float dt) {
  // Returning before the timers are touched makes them stand still during a cinematic, so no
  // backlog builds up.
  if (QuorlInterfaceProject::InGameCinematicRuns()) return;
  m_DespawnTimer -= dt;
  if (m_DespawnTimer <= 0.0f) {
    AttemptExcessEntityDeSpawn(GetCurrentMaxActive(), true, false, false);
    // With a random fraction between 0 and 1 the next sweep follows in 1 to 3 seconds, so managers
    // do not stay in step.
    m_DespawnTimer = 2.0f * (0.5f + PXD::RealRand());
  }
  // A chase spawner has no fixed place: it takes on the player's neighborhood each frame, and the
  // opposition level and bribe rules read that index.
  if ((m_Flags & kFlagChaseSpawner) != 0) {
    const Player* player = GetFirstPlayer();
    const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
    if (player != nullptr && hoods != nullptr) m_NeighborhoodIdx = hoods->FindNeighborhood(player->GetPosition());
  }
  // With replacement timing the clock runs only while there is a vacancy; otherwise it runs down
  // even when the manager is full.
  if (m_SpawnTimer > 0.0f &&
      ((m_Flags & kFlagReplacementTiming) == 0 || m_NumActive + m_NumPending < GetCurrentMaxActive())) {
    m_SpawnTimer -= dt;
    // The test below asks for exactly 0, so a timer that overshot would block spawning if it were
    // left negative.
    if (m_SpawnTimer < 0.0f) m_SpawnTimer = 0.0f;
  }
  if ((m_Flags & kFlagSpawningDisabled) == 0 && m_SpawnTimer == 0.0f && m_NumPending <= 0 &&
      !SpawningHeldBackByChase())
    Spawn(1u);
}

// A complete chase no longer holds anything back, and neither does a missing chase manager.
bool TrafficManager::SpawningHeldBackByChase() const {
  if ((m_Flags & kFlagNotDuringChase) == 0) return false;
  const ChaseManager* chase = PlayersChaseManager();
  return chase != nullptr && !chase->IsChaseComplete();
}

// ---------------------------------------------------------------------------
// The rules

bool TrafficManager::IsItNighttime() const {
  TimeOfDayManager* clock = TimeOfDayManager::GetSingletonPtr();
  if (clock == nullptr) return false;
  TimeOfDayManager::GameTime t;
  clock->GetGameTime(&t);
  const int h = t.iHour, b = m_HourNightBegins, e = m_HourNightEnds;
  // When night ends at a smaller hour than it begins, it runs past midnight: with 20 and 6, hours
  // 22 and 3 are night and 6 is not. With 0 and 5 the second form applies and gives hours 0 to 4.
  // Equal hours give no night at all.
  return e < b ? (h < e || h >= b) : (h < e && h >= b);
}

bool TrafficManager::InteriorSpawnRulesAreInEffect() const {
  if ((m_Flags & kFlagInteriorRules) == 0) return false;
  const Player* player = GetFirstPlayer();
  return player != nullptr && player->IsInside();
}

// Turns the chosen population control into a level from 0 to 4, or -1 when the control has no
// level or a needed manager, family or neighborhood is missing. The negative controls count
// backwards.
std::int32_t TrafficManager::GetOppLevel() const {
  const int v = m_PopulationControl;
  int level = -1;
  bool inverted = false;
  if (v == POPULATION_CONTROL__Crimewatch || v == POPULATION_CONTROL__NegativeCrimewatch) {
    const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
    if (hoods == nullptr || !ValidNeighborhood(m_NeighborhoodIdx)) return -1;
    level = hoods->GetCrimeWatchOppositionLevel(static_cast<NeighborhoodType>(m_NeighborhoodIdx));
    inverted = v == POPULATION_CONTROL__NegativeCrimewatch;
  } else if (v >= POPULATION_CONTROL__Vendetta_Vantorre && v <= POPULATION_CONTROL__NegativeFamilyStrength_Neighborhood) {
    // Family and direction come from the number of the enumerator, so renumbering
    // PopulationControl would break this. A value of 4 gives index 0 and family 1; 14 gives index
    // 10, which marks it as inverted, and then index 4 and family 5. Indices above 6 stand for the
    // neighborhood's primary family.
    int i = v - 4;
    if (v >= 22) i -= 12;
    if (i >= 10) {
      inverted = true;
      i -= 6;
    }
    int family = FAMILY_TYPE_NONE;
    if (i <= 6) {
      family = i + 1;
    } else if (const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
               hoods != nullptr && ValidNeighborhood(m_NeighborhoodIdx)) {
      family = hoods->FindNeighborhoodPrimaryFamily(static_cast<NeighborhoodType>(m_NeighborhoodIdx));
    }
    if (family < 1 || family > 7) return -1;
    const FamilyManager* families = FamilyManager::GetSingletonPtr();
    if (families == nullptr) return -1;
    level = v <= 15 ? families->GetVendettaOppositionLevel(static_cast<FamilyType>(family))
                    : families->GetFamilyStrengthOppositionLevel(static_cast<FamilyType>(family));
  } else {
    return -1;
  }
  if (level < 0) return -1;
  if (level > 4) level = 4;
  // An inverted level of 1 becomes 3, and the middle level 2 stays as it is.
  return inverted ? 4 - level : level;
}

std::int32_t TrafficManager::CalculateMaxActive(int level, int lowerThreshold, int minActive, int maxActive) const {
  if (level > 4) level = 4;
  if ((m_Flags & kFlagChaseSpawner) != 0) {
    const ChaseManager* chase = PlayersChaseManager();
    // In a scripted chase that uses this very manager the level is ignored and the full maximum
    // applies.
    if (chase != nullptr && chase->m_pTrafficManager.Get() == this && chase->IsScriptedChase())
      return maxActive;
  }
  // Below the threshold there is no traffic at all, not even the minimum; the minimum starts at
  // the threshold itself.
  if (level < lowerThreshold) return 0;
  if (level == lowerThreshold || maxActive <= minActive) return minActive;
  if (lowerThreshold >= 4 || level >= 4) return maxActive;
  // Whole-number interpolation between the threshold and level 4. With threshold 1, level 3,
  // minimum 2 and maximum 8 it gives 2 + (6 * 2) / 3 = 6. The return above keeps the divisor
  // positive.
  return minActive + ((maxActive - minActive) * (level - lowerThreshold)) / (4 - lowerThreshold);
}

// Works out how many entities may exist now: a base number from rain and night, then the
// population control, then a deduction for the player's speed. Several inputs can change between
// two calls, so callers test the limit again instead of relying on an earlier answer.
std::int32_t TrafficManager::GetCurrentMaxActive() {
  std::int32_t b = m_MaxActive;
  if (const WeatherManager* weather = WeatherManager::GetSingletonPtr();
      weather != nullptr && weather->IsRaining() && m_MaxActiveWhileRaining >= 0)
    b = m_MaxActiveWhileRaining;
  // Checked after the rain, so on a rainy night the night maximum wins. A negative maximum means
  // "not given" and leaves the number alone.
  if ((m_Flags & kFlagNightMaximum) != 0 && m_MaxActiveAtNight >= 0 && IsItNighttime()) b = m_MaxActiveAtNight;
  const bool interior = InteriorSpawnRulesAreInEffect();
  // While the player is inside, a manager with interior rules keeps a quarter, rounded down: 10
  // becomes 2 and 3 becomes 0.
  auto quarter = [interior](std::int32_t c) { return interior ? c / 4 : c; };
  std::int32_t m = 0;
  switch (m_PopulationControl) {
    case POPULATION_CONTROL__None: m = quarter(b); break;
    case POPULATION_CONTROL__NegativeChase:
      // This control chooses between the plain minimum and maximum, so the rain and night numbers
      // in b have no effect here. The mob war and bribe controls below do the same.
      m = quarter(PlayerChaseTimed() ? m_MinActive : m_MaxActive);
      break;
    case POPULATION_CONTROL__MobWar:
    case POPULATION_CONTROL__NegativeMobWar: {
      const FamilyManager* families = FamilyManager::GetSingletonPtr();
      bool w = families != nullptr && families->IsAnyFamilyInMobWar();
      if (m_PopulationControl == POPULATION_CONTROL__NegativeMobWar) w = !w;
      m = quarter(w ? m_MaxActive : m_MinActive);
      break;
    }
    case POPULATION_CONTROL__Bribe:
    case POPULATION_CONTROL__NegativeBribe: {
      const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
      bool bribed = hoods != nullptr && ValidNeighborhood(m_NeighborhoodIdx) &&
                    hoods->IsInBribedState(static_cast<NeighborhoodType>(m_NeighborhoodIdx));
      if (m_PopulationControl == POPULATION_CONTROL__NegativeBribe) bribed = !bribed;
      m = quarter(bribed ? m_MaxActive : m_MinActive);
      break;
    }
    case POPULATION_CONTROL__NPCInstanceCount:
    case POPULATION_CONTROL__VehicleInstanceCount: {
      const bool cars = m_PopulationControl == POPULATION_CONTROL__VehicleInstanceCount;
      if (cars && m_MaxActiveDuringChase >= 0 && PlayerChaseTimed()) b = m_MaxActiveDuringChase;
      const NPCManager* budget = NPCManager::GetManager(cars ? kWhiteboxCarClassId : kNPCClassId);
      // u is the number of instances that belong to others: the budget's total less this manager's
      // own. Leaving out its own keeps the manager from lowering its limit because of what it
      // spawned itself.
      const int u = budget != nullptr ? budget->GetInstanceCount() - (cars ? GetCarInstanceCount() : GetNPCInstanceCount()) : 0;
      const int divisor = cars ? 23 : 40;
      // The limit falls from b towards the minimum as the others fill the budget. For NPCs with u
      // = 10, a minimum of 2 and b = 10 it is 2 + (30 * 8) / 40 = 8. At u = 40 it equals the
      // minimum, and beyond that it drops below.
      m = quarter(m_MinActive + ((divisor - u) * (b - m_MinActive)) / divisor);
      break;
    }
    default: {
      m = quarter(b);
      const int level = GetOppLevel();
      // Only levels 0 to 3 scale the number. Level 4 and "no level" both keep m as it is.
      if (level >= 0 && level < 4) m = CalculateMaxActive(level, m_PopulationControlLowerThreshold, m_MinActive, m);
      break;
    }
  }
  // Fast driving thins the traffic. With m = 13, a scale of 0.2 and a factor of 1, 2.6 plus 0.5
  // for rounding takes off 3 and leaves 10.
  const float f = GetPlayerVelocityScalingFactor();
  // Saturating: a scale or speed that is not a number takes nothing off.
  const std::int64_t off = Common::SaturatingToS32(m_MaxActiveVelocityScale * (static_cast<float>(m) * f) + 0.5f);
  std::int32_t result = Common::SaturatingToS32(static_cast<double>(static_cast<std::int64_t>(m) - off));
  // The spawned list has a fixed size, so the limit may not exceed it. A result of 0 or less is
  // possible and reads as "no room" in the callers' comparisons.
  if (result > kMaxSpawned) result = kMaxSpawned;
  return result;
}

// Despite the name the value is an interval: it is loaded into m_SpawnTimer, which counts down in
// seconds.
float TrafficManager::GetSpawnFrequency() const {
  float s0 = m_SpawnFrequency;
  if ((m_Flags & kFlagChaseSpawner) != 0) {
    const Player* player = GetFirstPlayer();
    const ChaseManager* chase = PlayersChaseManager();
    // During a chase the chase manager's own interval replaces the configured one, provided it is
    // above 0.
    if (player != nullptr && (player->m_PlayerFlags[0] & ChaseManager::kPlayerFlagInChase) != 0 &&
        chase != nullptr && chase->m_SpawnFrequency > 0.0f)
      s0 = chase->m_SpawnFrequency;
  }
  if ((m_Flags & (kFlagIntervalGrows | kFlagIntervalShrinks)) == 0 || m_MaxSpawnFrequency <= s0) return s0;
  const int level = GetOppLevel(), t = m_PopulationControlLowerThreshold;
  float s = s0;
  if (level >= 4 || t >= 4)
    s = m_MaxSpawnFrequency;
  else if (level > t)
    s = s0 + (m_MaxSpawnFrequency - m_SpawnFrequency) * static_cast<float>(level - t) / static_cast<float>(4 - t);
  // Shrinking mirrors the growing interval between its two ends. With an interval of 4, a maximum
  // of 10, threshold 0 and level 1, growing gives 4 + 6 * 1 / 4 = 5.5 and shrinking gives 10 + 4 -
  // 5.5 = 8.5.
  if ((m_Flags & kFlagIntervalShrinks) != 0) s = m_MaxSpawnFrequency + m_SpawnFrequency - s;
  return s;
}

std::int32_t TrafficManager::GetNPCInstanceCount() const {
  std::int32_t n = 0;
  for (int i = 0; i < m_NumActive; ++i) {
    // Suspended NPCs are left out of the manager's own share.
    const NPC* npc = Framework::_QueryInterface<NPC>(m_SpawnedList[i].Get(), NPC::kInterfaceId);
    if (npc != nullptr && !npc->IsSuspended()) ++n;
  }
  return n;
}

std::int32_t TrafficManager::GetCarInstanceCount() const {
  std::int32_t n = 0;
  for (int i = 0; i < m_NumActive; ++i)
    if (Framework::_QueryInterface<Vehicles::WhiteboxCar>(m_SpawnedList[i].Get(), kWhiteboxCarClassId) != nullptr) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Spawning

void TrafficManager::ForceSpawn(bool justOne) {
  // Asks for one fewer than the limit: a limit of 5 requests up to 4, and a limit of 1 requests
  // none. The timer is zeroed in either case, so Simulate can bring the rest.
  const std::int32_t n = GetCurrentMaxActive() - 1;
  if (n > 0) Spawn(justOne ? 1u : static_cast<unsigned>(n));
  m_SpawnTimer = 0.0f;
}

// Resets its outputs first, so a caller can pass them on whichever branch ran: heading and frontal
// carry meaning for a chase spawner, node for the others.
bool TrafficManager::FindPosition(ZwV3d& pos, ZwV3d& heading, bool& frontal, const Graph::Node*& node) {
  heading = ZwV3d{0.0f, 0.0f, 0.0f};
  frontal = false;
  node = nullptr;
  if ((m_Flags & kFlagChaseSpawner) != 0) {
    ChaseManager* chase = PlayersChaseManager();
    return chase != nullptr && chase->FindValidChaseSpawnPosition(pos, heading, frontal, 0);
  }
  return FindValidSpawnPosition(pos, node);
}

unsigned TrafficManager::Spawn(unsigned count) {
  if ((m_InternalFlags & kInternalPostSpawnDone) == 0) return 0;
  const std::int32_t m = GetCurrentMaxActive();
  // Slots whose entity is already gone still count as active, so they are collected before the
  // limit is tested. With a limit of 10, 10 taken and 2 wanted, up to 2 dead slots are cleared;
  // living entities are not touched in this mode.
  if (m_NumActive + m_NumPending >= m)
    AttemptExcessEntityDeSpawn(static_cast<int>(count) + (m_NumActive + m_NumPending - m), false, true, false);
  unsigned spawned = 0;
  while (count > 0 && m_NumActive + m_NumPending < m) {
    ZwV3d pos, heading;
    bool frontal = false;
    const Graph::Node* node = nullptr;
    // The first failure ends the batch, so the count returned may be smaller than the count asked
    // for.
    if (!FindPosition(pos, heading, frontal, node)) break;
    if (!Spawn(pos, heading, frontal, node)) break;
    // During a mob war the list is chosen again after each spawn, so one batch can mix the warring
    // families.
    if ((m_Flags & (kFlagMobster | kFlagChaseSpawner)) == kFlagMobster) {
      if (const FamilyManager* families = FamilyManager::GetSingletonPtr(); families != nullptr && families->IsAnyFamilyInMobWar())
        UpdateMobsterList(families->GetRandomMobWarFamily());
    }
    ++spawned;
    --count;
  }
  return spawned;
}

bool TrafficManager::Spawn(const ZwV3d& pos, const ZwV3d& heading, bool frontal, const Graph::Node* node) {
  if (QuorlInterfaceProject::InGameCinematicRuns() || m_NumActive + m_NumPending >= GetCurrentMaxActive()) return false;
  // Copied at once, because the pointer can lead into the table of a list that was made just for
  // the look-up and is already marked for deletion.
  const guid128_t g = *GetSpawnGuid(node, SPAWN_GUID_ANY);
  if (!IsSet(g)) return false;
  if (NPCManager* budget = NPCManager::GetManager(g)) {
    // Counted before the request, so that an answer arriving while Create still runs finds the
    // pending entry it has to take off. The position is not passed on: OnEntityCreated looks for a
    // new one when the entity exists.
    ++m_NumPending;
    m_pendingSpawnGUID = g;
    if (!budget->Create(g, kPriorityInvalid, this, 0)) {
      // A refused request is taken back here, or the pending count would stay up and Simulate
      // would stop spawning.
      m_pendingSpawnGUID.Clear();
      if (m_NumPending > 0) --m_NumPending;
      return false;
    }
    return true;
  }
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  PXD::CAttributeHandler* made = sim != nullptr ? sim->SpawnEntity(g, false) : nullptr;
  if (made == nullptr) return false;
  Framework::Base* base = Framework::Base::SafeCastToBasePtr(made);
  Entity* entity = Framework::_QueryInterface<Entity>(base, Entity::kClassId);
  // What was made but is not an Entity cannot go into the spawned list, so it is deleted here.
  if (entity == nullptr) {
    delete made;
    return false;
  }
  if (!AddChild(entity, false)) {
    // The list refused the entity, so nothing would own it; it is deleted before it is ever
    // placed.
    PXD::CEventHandler::Delete(entity);
    return false;
  }
  const bool chase = (m_Flags & kFlagChaseSpawner) != 0;
  SetupEntity(*entity, &pos, chase ? &heading : nullptr, chase && frontal);
  ReportChannel().Print("TrafficManager %08X: spawned %08X at (%.1f, %.1f, %.1f), %d active\n", GetInstanceId().m_data[3],
                        entity->GetInstanceId().m_data[3], static_cast<double>(pos.x), static_cast<double>(pos.y),
                        static_cast<double>(pos.z), m_NumActive);
  // With replacement timing and vacancies left, the timer keeps its value, so a manager whose
  // timer stands at 0 goes on filling up on the following frames. Otherwise a new interval starts.
  if (!((m_Flags & kFlagReplacementTiming) != 0 && m_NumActive + m_NumPending < GetCurrentMaxActive()))
    m_SpawnTimer = GetSpawnFrequency();
  return true;
}

void TrafficManager::OnEntityCreated(Framework::Base* created) {
  // The request is settled before the limit is tested; the new entity would otherwise be counted
  // twice, as pending and as active.
  m_pendingSpawnGUID.Clear();
  if (m_NumPending > 0) --m_NumPending;
  Entity* entity = Framework::_QueryInterface<Entity>(created, Entity::kClassId);
  bool taken = false;
  // Spawning may have been switched off or the limit lowered since the request, so both are
  // checked again.
  if (entity != nullptr && (m_Flags & kFlagSpawningDisabled) == 0 && m_NumActive < GetCurrentMaxActive()) {
    ZwV3d pos, heading;
    bool frontal = false;
    const Graph::Node* node = nullptr;
    // The position is looked for first: an entity without a place never enters the list and needs
    // no removal from it.
    if (FindPosition(pos, heading, frontal, node) && AddChild(entity, false)) {
      taken = true;
      const bool chase = (m_Flags & kFlagChaseSpawner) != 0;
      SetupEntity(*entity, &pos, chase ? &heading : nullptr, chase && frontal);
      if ((m_Flags & kFlagReplacementTiming) == 0) m_SpawnTimer = GetSpawnFrequency();
      if (m_CarDamageProbability != 0.0f && PXD::RealRand() < m_CarDamageProbability) {
        if (auto* car = Framework::_QueryInterface<Vehicles::AICarBehavior>(entity, kAICarClassId)) {
          // Three hits, each at a location drawn on its own, so the same one can be hit more than
          // once. Truncating a fraction times just under 8 gives 0 to 7.
          for (int i = 0; i < 3; ++i)
            car->IncreaseDamageLevel(15, static_cast<Vehicles::DamageLocation>(static_cast<int>(7.9990234f * PXD::RealRand())));
        }
      }
      ReportChannel().Print("TrafficManager %08X: spawned %08X at (%.1f, %.1f, %.1f), %d active\n",
                            GetInstanceId().m_data[3], entity->GetInstanceId().m_data[3], static_cast<double>(pos.x),
                            static_cast<double>(pos.y), static_cast<double>(pos.z), m_NumActive);
    }
  }
  if (!taken) {
    // What cannot be taken or placed is deleted, never leaked.
    if (created != nullptr) PXD::CEventHandler::Delete(created);
  } else if (!m_EntitySpawnedMsg.IsNull()) {
    // Sent after placing, so a receiver sees the entity in its position and as a member of the
    // sibling group.
    Framework::BasePtrMsgData payload(entity);
    PXD::SendMsg(m_EntitySpawnedMsg, &payload);
  }
  // Runs for accepted and rejected entities alike, once the active and pending counts are final.
  AfterCreationAnswered();
}

void TrafficManager::AfterCreationAnswered() {
  // Once the manager is full a fresh interval begins; with replacement timing it stands still
  // until there is a vacancy, which then waits for the whole interval.
  if (m_NumActive + m_NumPending >= GetCurrentMaxActive()) m_SpawnTimer = GetSpawnFrequency();
}

// Applies the manager's overrides to a new entity and places it. NPCs and cars take a graph
// override; a heading is used for cars alone. A clear override id leaves the entity's own value.
void TrafficManager::SetupEntity(Entity& entity, const ZwV3d* pos, const ZwV3d* heading, bool frontal) {
  if (auto* npc = Framework::_QueryInterface<NPC>(&entity, NPC::kInterfaceId)) {
    if (!m_OverrideGraphID.IsClear()) npc->m_GraphID = m_OverrideGraphID;
    if (pos != nullptr) npc->SetPosition(*pos);
    return;
  }
  if (auto* car = Framework::_QueryInterface<Vehicles::AICarBehavior>(&entity, kAICarClassId)) {
    if (!m_OverrideGraphID.IsClear()) car->m_GraphID = m_OverrideGraphID;
    if (!m_OverrideOccupantTrafficManagerGUID.IsClear())
      car->m_OccupantTrafficManagerGUID = m_OverrideOccupantTrafficManagerGUID;
    if (!m_OverrideMobsterTrafficManagerGUID.IsClear())
      car->m_MobsterTrafficManagerGUID = m_OverrideMobsterTrafficManagerGUID;
    if (pos != nullptr) {
      // InitializeVehicleHeight gets a copy, because pos belongs to the caller, and the car is
      // then placed at whatever that call leaves in it.
      ZwV3d ground = *pos;
      car->InitializeVehicleHeight(ground);
      if (heading != nullptr) {
        if ((m_Flags & kFlagChaseSpawner) != 0) {
          car->m_VehicleFlags |= 0x800u;
          if (frontal) car->m_VehicleFlags |= 0x1000u;
        }
        car->SetPosition(ground);
        car->SetHeadingToDirection(*heading);
      } else {
        car->SetPosition(ground);
      }
    }
    car->m_Flags |= Vehicles::AICarBehavior::FLAG_DELETE_WITHOUT_SUPPORT;
    return;
  }
  if (pos != nullptr) entity.SetPosition(*pos);
}

// ---------------------------------------------------------------------------
// The spawned list

void TrafficManager::SetSpawnGroupOfEntity(Entity* entity, bool add) {
  // Without a reserved group there is nothing to join or leave, so callers need not ask first.
  if (entity == nullptr || !HasSiblingGroup()) return;
  Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
  if (groups == nullptr) return;
  if (add)
    groups->AddToReservedGroup(*entity, static_cast<int>(m_SiblingGroupHandle));
  else
    groups->RemoveFromReservedGroup(*entity, static_cast<int>(m_SiblingGroupHandle));
}

bool TrafficManager::AddChild(Entity* entity, bool evictIfFull) {
  if (entity == nullptr) return false;
  const std::int32_t m = GetCurrentMaxActive();
  // Making room goes in two steps: one excess entity is tried regardless of the despawn distance,
  // then entities linked to the delete message are dropped until there is a free slot.
  if (evictIfFull && m_NumActive >= m) {
    AttemptExcessEntityDeSpawn(1, false, false, false);
    for (int i = 0; i < m_NumActive && m_NumActive >= m;) {
      Entity* e = m_SpawnedList[i].Get();
      if (e != nullptr && e->IsLinked(PXD::iMsgDeleteEntity)) {
        DeleteChild(i, true);
        // The index stays, because compacting has moved the last entry into this slot.
        continue;
      }
      ++i;
    }
  }
  if (m_NumActive >= m || m_NumActive >= kMaxSpawned) return false;
  m_SpawnedList[m_NumActive] = entity;
  // The entries from 0 to m_NumActive - 1 are the ones in use, so the new entity goes right behind
  // them.
  ++m_NumActive;
  SetSpawnGroupOfEntity(entity, true);
  return true;
}

void TrafficManager::DeleteChild(int index, bool compact) {
  if (index < 0 || index >= m_NumActive) return;
  if (Entity* e = m_SpawnedList[index].Get()) {
    // The entity leaves the group while it still exists; afterwards there is no pointer left to
    // remove it with.
    SetSpawnGroupOfEntity(e, false);
    PXD::CEventHandler::Delete(e);
  }
  // Without compacting, the slot keeps counting as active until its reference reads null and a
  // sweep collects it. The place is thus not given away while the entity may still be in the
  // world.
  if (!compact) return;
  --m_NumActive;
  // The last entry fills the gap, so the order is not kept: deleting index 1 of A, B, C, D leaves
  // A, D, C.
  if (index < m_NumActive) m_SpawnedList[index] = m_SpawnedList[m_NumActive].Get();
  m_SpawnedList[m_NumActive] = nullptr;
}

// Removes up to maxRemovals entries. Dead slots qualify in every mode; living entities only when
// onlyDeadSlots is false, they have no deletion policy of their own and the player is not in them.
// The result tells whether anything was removed.
bool TrafficManager::AttemptExcessEntityDeSpawn(int maxRemovals, bool useDespawnDistance, bool onlyDeadSlots,
                                                bool compact) {
  ZwV3d cam{0.0f, 0.0f, 0.0f};
  float r2 = 0.0f, far2 = 0.0f;
  if (!onlyDeadSlots) {
    float minSq, maxSq, minOnSq, offSq;
    const float fut = CalculateSpawnDistances(minSq, maxSq, minOnSq, offSq, cam, nullptr);
    if (useDespawnDistance) {
      // Entities out of view must be beyond the despawn distance, reduced by what
      // CalculateSpawnDistances returns, but not nearer than the offscreen spawn limit, where new
      // ones may be appearing.
      r2 = m_MinDespawnDistance * m_MinDespawnDistance - fut;
      if (r2 < offSq) r2 = offSq;
    }
    // The margin is added to the squared distance, so it shrinks with range: a maxSq of 10000
    // becomes 10625, which is about 103 instead of 100.
    far2 = maxSq + 625.0f;
  }
  const Player* player = GetFirstPlayer();
  const bool widen = (m_Flags & kFlagWidenCone) != 0;
  int removed = 0;
  for (int i = 0; i < m_NumActive && removed < maxRemovals;) {
    Entity* e = m_SpawnedList[i].Get();
    bool remove = e == nullptr;
    // The player's own car is never taken from under him.
    if (!remove && !onlyDeadSlots && e->m_pDeletionPolicyFn == nullptr && !PlayerIsInVehicle(player, e)) {
      const ZwV3d p = e->GetPosition();
      const float d2 = DistSq(p, cam);
      // Out of view, the despawn distance decides, or nothing more if it is not used. In view, the
      // entity has to be beyond the whole spawn range before it may vanish.
      if (OffCamera(p, true, widen)) {
        remove = !useDespawnDistance || d2 > r2;
      } else {
        remove = d2 > far2;
      }
      if (!remove) {
        // A suspended NPC goes even when the distance tests would keep it.
        const NPC* npc = Framework::_QueryInterface<NPC>(e, NPC::kInterfaceId);
        remove = npc != nullptr && npc->IsSuspended();
      }
    }
    if (!remove) {
      ++i;
      continue;
    }
    ++removed;
    if (e != nullptr)
      ReportChannel().Print("TrafficManager %08X: removed %08X\n", GetInstanceId().m_data[3], e->GetInstanceId().m_data[3]);
    // A dead slot is closed up at once. A living entity leaves its slot behind unless compact is
    // set, and a later sweep collects it.
    const bool compacted = compact || e == nullptr;
    DeleteChild(i, compacted);
    if ((m_Flags & kFlagReplacementTiming) != 0) m_SpawnTimer = GetSpawnFrequency();
    // After compacting, index i holds an entry that has not been looked at yet, so the loop moves
    // on only when the slot stayed.
    if (!compacted) ++i;
  }
  return removed > 0;
}

void TrafficManager::DespawnAll(bool offCameraOnly, bool includeSelfManaged) {
  const Player* player = GetFirstPlayer();
  const bool widen = (m_Flags & kFlagWidenCone) != 0;
  for (int i = 0; i < m_NumActive; ++i) {
    Entity* e = m_SpawnedList[i].Get();
    if (e == nullptr || (e->m_pDeletionPolicyFn != nullptr && !includeSelfManaged)) continue;
    if (offCameraOnly) {
      const ZwV3d p = e->GetPosition();
      if (!OffCamera(p, true, widen)) continue;
      // Without a valid camera the distance is -1, which is below the limit, so the entity is
      // kept.
      if (GetDistanceFromCameraSquared(p) < m_MinDespawnDistance * m_MinDespawnDistance) continue;
    }
    if (PlayerIsInVehicle(player, e)) continue;
    // The slots are not compacted, so the indices of this loop stay valid.
    DeleteChild(i, false);
    if ((m_Flags & kFlagReplacementTiming) != 0) m_SpawnTimer = GetSpawnFrequency();
  }
}

// ---------------------------------------------------------------------------
// Templates

const TrafficManager::Graph* TrafficManager::GraphOfNode(const Graph::Node* node) const {
  const Graph* graph = FindSpawnGraph();
  if (graph == nullptr || node == nullptr || graph->GetNodeCount() == 0) return nullptr;
  const Graph::Node* first = &graph->GetNode(0);
  // The nodes of a graph lie in one array, so the address range tells whether the node belongs to
  // the current spawn graph. A node from another graph gives null, and its user data is left
  // alone.
  if (node < first || node >= first + graph->GetNodeCount()) return nullptr;
  return graph;
}

int TrafficManager::GetNextBestIndex(const Graph::Node* node, int index, int count) const {
  if (node == nullptr || count <= 0) return index;
  // Only the first 16 indices are remembered.
  const int tracked = count < 16 ? count : 16;
  // One bit per remembered index: 5 entries give 0x1F and 16 give 0xFFFF.
  const std::uint16_t mask = static_cast<std::uint16_t>((1u << tracked) - 1u);
  const Graph* graph = GraphOfNode(node);
  if (graph == nullptr) return index;
  std::uint16_t word = graph->GetNodeUserData(*node);
  // When every remembered index has been used at this node, the record is wiped and a new round
  // begins.
  if ((word & mask) == mask) {
    word = 0;
    graph->SetNodeUserData(*node, word);
  }
  // Steps over used indices: with 4 entries, word 0b0011 and index 0, the result is 2. An index of
  // 16 or more is not remembered and returns unchanged; k bounds the walk to one round.
  for (int k = 0; k < count && index < 16 && ((word >> index) & 1u) != 0; ++k) index = (index + 1) % count;
  return index;
}

void TrafficManager::SetIndexUsed(const Graph::Node* node, int index) const {
  // Indices past 15 have no bit in the 16-bit word, so they are not recorded.
  if (node == nullptr || index < 0 || index >= 16) return;
  const Graph* graph = GraphOfNode(node);
  if (graph == nullptr) return;
  graph->SetNodeUserData(*node, static_cast<std::uint16_t>(graph->GetNodeUserData(*node) | (1u << index)));
}

// Picks the next template from the day or night list, going round it and skipping unsuitable
// entries; m_SpawnTargetID is the answer when the list is missing, empty or has nothing suitable.
// The pointer may lead into the list's table, so callers should copy the id at once.
const Common::guid128_t* TrafficManager::GetSpawnGuid(const Graph::Node* node, SpawnRestriction restriction) {
  const bool night = (m_Flags & kFlagNightList) != 0 && IsItNighttime();
  const guid128_t listId = night ? m_NightEntityListID : m_EntityListID;
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  PXD::CAttributeHandler* handler = nullptr;
  bool found = true;
  if (sim != nullptr && IsSet(listId)) handler = sim->FindOrCreateAttributeHandler(listId, found);
  Framework::Base* base = Framework::Base::SafeCastToBasePtr(handler);
  // A list spawned for the look-up goes to deferred deletion; its table stays
  // readable until deferred deletions run.
  if (!found && base != nullptr) PXD::CEventHandler::Delete(base);
  const EntityList* list = Framework::_QueryInterface<EntityList>(base, EntityList::kClassId);
  if (list == nullptr || list->m_Num <= 0) return &m_SpawnTargetID;

  const int n = list->m_Num;
  // The first pick starts at a random entry, taken from the upper bits of the random number; later
  // picks go on behind the last one given out.
  int index = m_NextSpawnIndex < 0 ? static_cast<int>((ZpRandom() >> 16) % static_cast<unsigned>(n)) : m_NextSpawnIndex + 1;
  if (index >= n) index = 0;
  if (node != nullptr) index = GetNextBestIndex(node, index, n);
  int step = 1, first = 0;
  if (restriction != SPAWN_GUID_ANY && n > 1) {
    // Lists under a restriction alternate by index: males at odd indices, or at even ones with
    // kFlagMalesEven. For a male pick from 6 entries, index 2 moves to 3. For the other kind,
    // index 5 would move to 6, past the end, and wraps to 0.
    step = 2;
    first = restriction == SPAWN_GUID_MALE ? 1 : 0;
    if ((m_Flags & kFlagMalesEven) != 0) first ^= 1;
    if ((index & 1) != first) {
      ++index;
      if (index >= n) index = first;
    }
  }

  // The models in use, when their number is limited.
  guid128_t models[kMaxModelTable];
  int numModels = 0;
  auto record = [&](const guid128_t& model) {
    // An unknown model is not counted, and neither is one already recorded, so numModels is the
    // number of different models in use.
    if (model.IsClear()) return;
    for (int i = 0; i < numModels; ++i)
      if (models[i] == model) return;
    if (numModels < kMaxModelTable) models[numModels++] = model;
  };
  auto recordEntity = [&](const Entity* e) {
    if (e == nullptr || e->GetMetaModelInstance() == nullptr) return;
    record(e->GetMetaModelInstance()->GetMetaModelGuid());
  };
  if (m_MaxModels > 0) {
    const Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
    // With a sibling group the limit covers the group's members, which can include entities of
    // other managers; otherwise it covers this manager's own list.
    if (HasSiblingGroup() && groups != nullptr) {
      for (const Entity* e : groups->FindGroupMembers(static_cast<int>(m_SiblingGroupHandle))) recordEntity(e);
    } else {
      for (int i = 0; i < m_NumActive; ++i) recordEntity(m_SpawnedList[i].Get());
    }
    // The model still being created counts as well, or its arrival could push the number over the
    // limit.
    if (m_NumPending > 0 && IsSet(m_pendingSpawnGUID)) record(TemplateModel(m_pendingSpawnGUID));
  }
  auto acceptable = [&](const guid128_t* g) {
    // An empty entry or one whose template is not known cannot be spawned.
    if (g == nullptr || !IsSet(*g) || sim == nullptr || sim->GetAttributePacket(*g) == nullptr) return false;
    // Below the limit a new model may be added. At the limit only a template whose model is
    // already in use passes, which leaves the number as it is.
    if (m_MaxModels <= 0 || numModels < m_MaxModels) return true;
    const guid128_t model = TemplateModel(*g);
    for (int i = 0; i < numModels; ++i)
      if (models[i] == model) return true;
    return false;
  };

  // The walk ends when it comes back to its start, which it does because a wrap keeps the parity:
  // with 5 entries, first = 1 and start 3 it goes 3, 1 and then 3 again.
  const int start = index;
  do {
    const guid128_t* g = list->GetSpawnGUID_ByIndex(index);
    if (acceptable(g)) {
      // Both records are written only for an entry that is handed out, so skipped ones stay
      // available for this node.
      if (node != nullptr) SetIndexUsed(node, index);
      m_NextSpawnIndex = index;
      return g;
    }
    index += step;
    if (index >= n) index = step == 2 ? first : 0;
  } while (index != start);
  return &m_SpawnTargetID;
}

// ---------------------------------------------------------------------------
// TrafficManagerMessager

TrafficManagerMessager::~TrafficManagerMessager() {
  // Both ids were linked through RelinkMsg and are released the same way.
  FM::ReleaseLinkedId(*this, m_setEntityListMsg);
  FM::ReleaseLinkedId(*this, m_setGraphMsg);
}

PXD::CAttributeHandler* TrafficManagerMessager::MakeNew(const PXD::CAttributePacket& packet) {
  return new TrafficManagerMessager(packet);
}

bool TrafficManagerMessager::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void TrafficManagerMessager::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdTrafficManager: m_trafficManagerGUID = it->GetAs_PXDGUID(); break;
      case kCmdEntityList: m_entityListGUID = it->GetAs_PXDGUID(); break;
      case kCmdSetEntityListMessage: FM::RelinkMsg(*this, m_setEntityListMsg, it->GetAs_char_ptr()); break;
      case kCmdGraph: m_graphGUID = it->GetAs_PXDGUID(); break;
      case kCmdSetGraphMessage: FM::RelinkMsg(*this, m_setGraphMsg, it->GetAs_char_ptr()); break;
      default: break;
    }
  }
}

// The manager is looked up for each message and not kept, so it may be created after this object
// or deleted before it. An id that leads to no TrafficManager makes the message do nothing.
TrafficManager* TrafficManagerMessager::FindManager() const {
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr) return nullptr;
  return Framework::_QueryInterface<TrafficManager>(sim->FindBase(m_trafficManagerGUID), TrafficManager::kClassId);
}

void TrafficManagerMessager::HandleEvents(PXD::CMsg& msg) {
  if (!m_setEntityListMsg.IsNull() && msg.IsMsg(m_setEntityListMsg)) {
    if (TrafficManager* tm = FindManager()) {
      // The night list is not changed, so a manager that uses one takes the new list by day only.
      // A later UpdateMobsterList on a mobster manager replaces it again.
      tm->m_EntityListID = m_entityListGUID;
      TrafficManager::ReportChannel().Print("TrafficManager %08X: spawn list set to %08X\n", tm->GetInstanceId().m_data[3],
                                            m_entityListGUID.m_data[3]);
    }
    return;
  }
  if (!m_setGraphMsg.IsNull() && msg.IsMsg(m_setGraphMsg)) {
    if (TrafficManager* tm = FindManager()) {
      // Entities that are already out keep the graph they were given.
      tm->m_SpawnGraphID = m_graphGUID;
      TrafficManager::ReportChannel().Print("TrafficManager %08X: spawn graph set to %08X\n", tm->GetInstanceId().m_data[3],
                                            m_graphGUID.m_data[3]);
    }
    return;
  }
  Base::HandleEvents(msg);
}

}  // namespace TULM::Modules
