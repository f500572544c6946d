/*
 * Runs one car: attributes configure it, messages steer it, occupants get in and out, and lost
 * health leads through smoke and fire to an explosion, a fade and deletion. HandleAttributes has
 * to come first, since it gathers the windows, lets the base build the chassis and creates the two
 * drivers. After that WhiteboxCarUpdate moves the occupants, sound and skid marks along with the
 * car, while WhiteboxCarTick works through effects, cover, damage bands and timers in a fixed
 * order. HandleEvents mostly sets flags or calls one method, and m_VehicleFlags carries the result
 * over to the tick and to the entry and hijack checks. Explode takes effect once per car and
 * starts the timer that ends in DeleteSelf.
 */
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car_model_parts.h"
#include "modules/vehicles/vehicle_brain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/math/scalar.h"
#include "framework/core/attribute_packet.h"
#include "modules/baseservice/base_service_manager.h"
#include "modules/gameplaytracking/gameplay_tracking.h"
#include "modules/gameplaytracking/violence_tracking.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/math_helpers.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "foundation/rand_float.h"
#include "modules/npc/hear_car_event.h"
#include "modules/npc/npc_sense_events.h"
#include "modules/npc/npc.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/player/player.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_keeper.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/hud/hud_timer.h"
#include "modules/cover/cover_hint_node.h"
#include "modules/utils/explosion.h"
#include "framework/toolkits/shock_manager.h"
#include "modules/weapons/damage_queries.h"
#include "modules/vehicles/ai_wheeled_vehicle_driver.h"
#include "modules/vehicles/player_wheeled_vehicle_driver.h"
#include "physics/havok_resource.h"
#include "physics/kz_material.h"
#include "physics/physics_system.h"
#include "physics/world_object_properties.h"
#include "platform/debug/debug_channel.h"
#include "physkit/phantom.h"

namespace TULM::Vehicles {

namespace {

using namespace WhiteboxCarMessages;
using Modules::QuillmoorBaseServices;

// The addresses of these two materials are stored as user data in Havok shapes, so they must be
// objects of static lifetime; a local or per-car material would leave the shapes pointing at freed
// memory.
KZMaterial gVehicleKZMaterial(102, 0);
KZMaterial gVehicleWindowKZMaterial(103, 0);

// Registers the id on first use and returns the same static afterwards, so the constructor and
// HandleEvents compare against one id whichever of them runs first.
PXD::CEventId& CarPostSpawnId() {
  static PXD::CEventId id;
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, "iMsgPostSpawnInitialize");
  return id;
}
PXD::CEventId& PlayerResetId() {
  static PXD::CEventId id;
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, "iMsgPlayerReset");
  return id;
}

Modules::BaseServiceManager* Services() { return Modules::BaseServiceManager::GetSingletonPtr(); }

// Indexed by GetIdleAnim in the order front left, front right, rear left, then rear right, which
// also serves as the fallback.
constexpr std::uint32_t kSeatIdle[4] = {0x39625C02, 0x7B1E1902, 0x45B68994, 0xCBD4F2B9};
// Compared with words 1 to 3 of a car's instance id while attribute 70 is read; word 0 takes no
// part in the match.
constexpr std::uint32_t kTaxiIdWords[3] = {0x4BA9A0F5, 0xF30DA3BB, 0xC70AF8D2};
// Indexed by family minus 1, so the seven entries serve families 1 to 7; OnPostSpawnInitialize
// checks that range before it indexes.
constexpr std::uint32_t kTintNames[7] = {0x0637B907, 0x02E4671D, 0xBE95E766, 0x52DFB2F9,
                                         0x335435B1, 0xDEE2686A, 0xBEA5A8A3};
// Both limits are compared with GetSpeedGUPS, not with miles per hour. Below the first a car
// counts as standing for its cover and its model; above the second it can't be hijacked.
constexpr float kStillSpeed = 0.044715445f;  // 0.1 mph
constexpr float kHijackSpeed = 8.943089f;    // 20 mph

// Switches the taxi special case in attribute 70; when false, a car has just the taxi flags its
// data gives it.
bool s_hackTaxi = true;
bool s_messagesRegistered = false;

// The null test comes first because GetFirstPlayer may also return null; without it a missing
// entity would pass for a missing player.
bool IsFirstPlayer(const Framework::Entity* e) {
  return e != nullptr && e == static_cast<const Framework::Entity*>(Modules::GetFirstPlayer());
}

// A locator of the car still on the root bone stands at its door's side.
ZwV3d SideOfCar(const ZwMatrix& m, std::uint32_t id) {
  // Ids other than these four count as the right side, so a new left-hand locator has to be added
  // to this test.
  const bool left = id == WhiteboxCar_Locator_Door_Front_Left || id == WhiteboxCar_Locator_Door_Rear_Left ||
                    id == WhiteboxCar_Locator_Seat_Front_Left || id == WhiteboxCar_Locator_Seat_Rear_Left;
  // The offset runs along the car's right axis in x and z alone, and the height stays that of the
  // root. With the car at (10, 0, 5) and its right axis (1, 0, 0), a left door lands at (10 -
  // kDoorSideOffset, 0, 5).
  const float s = left ? -WhiteboxCar::kDoorSideOffset : WhiteboxCar::kDoorSideOffset;
  return ZwV3d{m.pos.x + m.right.x * s, m.pos.y, m.pos.z + m.right.z * s};
}

}  // namespace

KZ::Core::Debug::Channel& WhiteboxCar::ReportChannel() {
  static KZ::Core::Debug::Channel channel("Vehicles");
  return channel;
}

// The flag makes a second call a no-op, so the shared ids are registered once however often
// start-up code comes through here.
void WhiteboxCar::RegisterWhiteboxCarBehaviorMessages() {
  if (s_messagesRegistered) return;
  s_messagesRegistered = true;
  PXD::CEventHandler::RegisterMsg(iMsgSetPoliceLightOn, "iMsgSetPoliceLightOn");
  PXD::CEventHandler::RegisterMsg(iMsgSetPoliceLightOff, "iMsgSetPoliceLightOff");
  PXD::CEventHandler::RegisterMsg(iMsgSetEnablePoliceVehicleSpawning, "iMsgSetEnablePoliceVehicleSpawning");
  PXD::CEventHandler::RegisterMsg(iMsgSetDisablePoliceVehicleSpawning, "iMsgSetDisablePoliceVehicleSpawning");
  // The registered text differs from the variable's name here and in the three Sentient events
  // below, so a search for one does not find the other.
  PXD::CEventHandler::RegisterMsg(iMsgDespawnAllPoliceVehicles, "iMsgDespawnAllSpawnedPoliceVehicles");
  PXD::CEventHandler::RegisterMsg(iMsgEnterVehicleEvent, "iMsgSentientEnterVehicle");
  PXD::CEventHandler::RegisterMsg(iMsgExitVehicleEvent, "iMsgSentientExitVehicle");
  PXD::CEventHandler::RegisterMsg(iMsgExitedVehicleEvent, "iMsgSentientExitedVehicle");
  PXD::CEventHandler::RegisterMsg(iMsgPlayerAsDriverEnterVehicle, "iMsgPlayerAsDriverEnterVehicle");
  PXD::CEventHandler::RegisterMsg(iMsgPlayerAsPassengerEnterVehicle, "iMsgPlayerAsPassengerEnterVehicle");
  PXD::CEventHandler::RegisterMsg(iMsgPlayerExitVehicle, "iMsgPlayerExitVehicle");
  PXD::CEventHandler::RegisterMsg(iMsgSetFamilyToVantorre, "iMsgSetFamilyToVantorre");
  PXD::CEventHandler::RegisterMsg(iMsgInternalWarnAIPeriodicBroadcast, "iMsgInternalWarnAIPeriodicBroadcast");
}

// Mirrors the registration above: the same thirteen ids, guarded by the same flag. A message added
// there belongs in this list too.
void WhiteboxCar::UnRegisterWhiteboxCarBehaviorMessages() {
  if (!s_messagesRegistered) return;
  s_messagesRegistered = false;
  for (PXD::CEventId* id :
       {&iMsgSetPoliceLightOn, &iMsgSetPoliceLightOff, &iMsgSetEnablePoliceVehicleSpawning,
        &iMsgSetDisablePoliceVehicleSpawning, &iMsgDespawnAllPoliceVehicles, &iMsgEnterVehicleEvent,
        &iMsgExitVehicleEvent, &iMsgExitedVehicleEvent, &iMsgPlayerAsDriverEnterVehicle,
        &iMsgPlayerAsPassengerEnterVehicle, &iMsgPlayerExitVehicle, &iMsgSetFamilyToVantorre,
        &iMsgInternalWarnAIPeriodicBroadcast})
    PXD::CEventHandler::UnRegisterMsg(*id);
}

WhiteboxCar::WhiteboxCar(const PXD::CAttributePacket& packet, std::uint16_t linkPriority)
    : Automobile(packet, linkPriority), m_CarAudio(packet) {
  m_numSeatLocators = WHITEBOX_CAR_NUM_SEATS;
  // Counts the cars alive, this one included; the destructor takes it back. If 12 cars exist, this
  // one makes 13 and gets the mark 3, so cars created in a row carry different marks.
  ++m_vehicleCount;
  m_blockerUpdateTimerMark = static_cast<std::uint16_t>(m_vehicleCount % 10);
  m_blockerUpdateTimer = 0;
  // A value of exactly 1.0 in m_curTime means the burn countdown has not begun; the tick tests for
  // it before it sets the time limit.
  m_curTime = m_cycleTime = 1.0f;
  CreateBlockers();
  LinkIntoCarList();
  LinkTick();
  // Until attributes 3 to 10 name real bones, each locator stands on the root, and
  // GetLocatorWorldPosition then uses a point beside the car instead.
  for (Framework::BoneInfo& b : m_LocatorBoneInfo) b.m_word = Framework::BoneInfo::kRoot;
  // The car starts invisible and the tick adds the frame time to its alpha, so it appears over
  // about one second. Attribute 70 can skip this by setting alpha to 1.
  SetAlpha(0.0f);
  m_NumOccupants = 1;
  m_NumRailShooterOccupants = 0;
  SetEmitterLocation(1);
  PXD::CEventHandler::RegisterMsg(m_iMsgCarBomb, "iMsgCarBomb");
  LinkMsg(m_iMsgCarBomb);
  // The id stays null until RegisterWhiteboxCarBehaviorMessages has run, and a null id is not
  // linked.
  if (!iMsgSetFamilyToVantorre.IsNull()) LinkMsg(iMsgSetFamilyToVantorre);
  LinkMsg(PlayerResetId());
  // Called for its side effect alone: the id is registered by the time a car exists, and the
  // result is dropped.
  CarPostSpawnId();
}

// The order matters: occupants leave while the drivers still exist, and messages are unlinked
// before the ids behind them are given up.
WhiteboxCar::~WhiteboxCar() {
  --m_vehicleCount;
  // The brain lets go of the car while it is still a whole car; the base
  // then queues the brain's deletion.
  if (m_pAttachedBrain != nullptr) m_pAttachedBrain->AttachToVehicle(nullptr);
  UnLinkFromCarList();
  DestroyWindowPhantoms();
  DeleteCoverNodes();
  DeleteBlockers();
  StopAllRunningVfx();
  // Must precede the deletion of the drivers, because ExitVehicle calls StopVehicle on the player
  // driver when the player gets out.
  ExitContainedEntities();
  delete m_pPlayerDriver;
  m_pPlayerDriver = nullptr;
  delete m_pAIDriver;
  m_pAIDriver = nullptr;
  UnLinkTick();
  // These ids belong to this car, named by its own attributes, so they are unregistered as well as
  // unlinked.
  for (PXD::CEventId* id : {&m_iMsgTurnStealableOn, &m_iMsgTurnStealableOff, &m_iMsgForcePlayerExit}) {
    UnLinkMsg(*id);
    PXD::CEventHandler::UnRegisterMsg(*id);
  }
  // These ids are shared by all cars. This one just stops listening; unregistering them here would
  // take them away from the other cars.
  for (PXD::CEventId* id : {&iMsgSetPoliceLightOn, &Modules::NPC::iMsgPoliceBribed, &iMsgSetPoliceLightOff,
                            &iMsgInternalWarnAIPeriodicBroadcast, &iMsgSetFamilyToVantorre, &iMsgSetVehicleSirenOn,
                            &iMsgSetVehicleSirenOff})
    UnLinkMsg(*id);
  // This message is sent by the car and not listened to, so there is no link to undo.
  PXD::CEventHandler::UnRegisterMsg(m_belowMinHealthTarget);
  UnLinkMsg(PlayerResetId());
  UnLinkMsg(m_iMsgCarBomb);
  PXD::CEventHandler::UnRegisterMsg(m_iMsgCarBomb);
  UnLinkMsg(m_EventExplode);
  PXD::CEventHandler::UnRegisterMsg(m_EventExplode);
  // A delayed warning may still be queued with this car as its receiver, and it is sent with the
  // flag that survives a clear, so it has to be withdrawn before the memory goes.
  if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
    scheduler->RemoveEvents(this, nullptr, nullptr);
  if (Modules::NPCManager* cars = Modules::NPCManager::GetManager(kClassId)) cars->Release(this);
}

// Puts the car on the kCars list. UnLinkTick must name the same list, and both do nothing when
// there is no service manager.
void WhiteboxCar::LinkTick() {
  if (Modules::BaseServiceManager* services = Services()) services->AddBase(QuillmoorBaseServices::kCars, *this);
}

void WhiteboxCar::UnLinkTick() {
  if (Modules::BaseServiceManager* services = Services()) services->RemoveBase(QuillmoorBaseServices::kCars, *this);
}

// Sorts the resource's rigid bodies into chassis and windows. It has to run before the base reads
// the packet, and m_pPhysicsSystem stays set afterwards because IsPartOfChassis looks up body
// names through it.
void WhiteboxCar::CollectWindows(const PXD::CAttributePacket& packet) {
  Havok::HavokResourceHeader* resource = Havok::HavokResource::GetFirstHavokOrdinaryResource(packet);
  m_pPhysicsSystem = resource != nullptr ? resource->GetPhysicsSystem() : nullptr;
  if (m_pPhysicsSystem == nullptr) return;
  for (int i = 0; i < m_pPhysicsSystem->GetNumRigidBodies(); ++i) {
    hkRigidBody* body = m_pPhysicsSystem->GetRigidBody(i);
    if (body == nullptr || IsPartOfChassis(body)) continue;
    // Windows beyond the array are counted and reported but get neither the window material nor a
    // phantom.
    if (m_numWindows == MAX_NUM_WINDOW_SHAPES) {
      ++m_windowsLeftOut;
      ReportChannel().Print("Vehicles: window body \"%s\" is beyond the %d windows kept; left out\n",
                            m_pPhysicsSystem->getRigidBodyName(i), MAX_NUM_WINDOW_SHAPES);
      continue;
    }
    // Havok hands shapes out as const, while the material is attached through their user data,
    // hence the cast.
    if (const hkShape* shape = body->getCollidable()->getShape())
      const_cast<hkShape*>(shape)->setUserData(reinterpret_cast<hkUlong>(&gVehicleWindowKZMaterial));
    // The body is kept for its shape and its placement, from which CreateWindowPhantoms builds the
    // phantom; m_numWindows is the number of filled slots.
    m_pWindow[m_numWindows++] = body;
  }
}

// Decides by name: a body whose name contains lower-case "window" is not chassis. Thus
// "window_left" gives false, while "Window" gives true. An unknown body, or a call after the
// system pointer was dropped, also counts as chassis.
bool WhiteboxCar::IsPartOfChassis(const hkRigidBody* body) const {
  if (m_pPhysicsSystem == nullptr) return true;
  for (int i = 0; i < m_pPhysicsSystem->GetNumRigidBodies(); ++i)
    if (m_pPhysicsSystem->GetRigidBody(i) == body) return std::strstr(m_pPhysicsSystem->getRigidBodyName(i), "window") == nullptr;
  return true;
}

void WhiteboxCar::HandleAttributes(const PXD::CAttributePacket& packet) {
  // Read before the base call, which can change the answer; the drivers further down still need to
  // know whether this is the first packet.
  const bool first = !IsInitialized();
  if (first) CollectWindows(packet);
  Automobile::HandleAttributes(packet);
  // The chassis is built: the resource's system is not kept.
  m_pPhysicsSystem = nullptr;
  VehicleDamage::HandleAttributes(packet);
  if (m_pChassis != nullptr) {
    // The material goes on the outer shape and, for a list shape, on each direct child as well,
    // since every child has user data of its own. Lists inside lists are not followed.
    if (const hkShape* shape = m_pChassis->getCollidable()->getShape()) {
      const_cast<hkShape*>(shape)->setUserData(reinterpret_cast<hkUlong>(&gVehicleKZMaterial));
      if (shape->getType() == HK_SHAPE_LIST)
        if (const hkShapeContainer* list = shape->getContainer())
          for (hkShapeKey key = list->getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = list->getNextKey(key))
            if (const hkShape* child = list->getChildShape(key))
              const_cast<hkShape*>(child)->setUserData(reinterpret_cast<hkUlong>(&gVehicleKZMaterial));
    }
  }
  ReadCarSection(packet);
  m_CarAudio.HandleAttributes(packet);
  SetMaxAlphaIfFadedDown();
  // Later packets may change settings but keep the drivers, so pointers handed out by
  // QueryInterface stay valid across them.
  if (first) {
    if (m_pPlayerDriver == nullptr) m_pPlayerDriver = new PlayerWheeledVehicleDriver(*this);
    if (m_pAIDriver == nullptr) m_pAIDriver = new AIWheeledVehicleDriver(*this);
  }
}

// Maps attribute ids to fields. The ranges at the top are arrays laid out by id, so renumbering an
// attribute shifts the slot it fills.
void WhiteboxCar::ReadCarSection(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    // Eight locator bones, with id 3 filling slot 0 and id 10 filling slot 7. The slots are read
    // back as locator id minus WhiteboxCar_Locator_Start, so both orders must agree. A name the
    // model lacks becomes the root bone.
    if (id >= 3 && id <= 10) {
      Framework::BoneInfo& bone = m_LocatorBoneInfo[id - 3];
      if (!GetBoneInfo(it->GetAs_char_ptr(), bone)) bone.m_word = Framework::BoneInfo::kRoot;
      continue;
    }
    if (id >= 11 && id <= 13) {
      m_blockerInfo[id - 11] = it->GetAs_ZwV3d();
      continue;
    }
    // Positions for eight cover nodes; the next range holds the cones of the same nodes in the
    // same order. Ids 16 and 24 both describe node 2.
    if (id >= 14 && id <= 21) {
      m_coverInfo[id - 14] = it->GetAs_ZwV3d();
      continue;
    }
    if (id >= 22 && id <= 29) {
      m_coverCone[id - 22] = it->GetAs_ZwV3d();
      continue;
    }
    // Cover types of nodes 4 to 7. With 1, even nodes are left-standing and odd ones
    // right-standing; 0 is crouch and other values switch the node off. Id 33 with value 1 gives
    // node 5, right-standing.
    if (id >= 32 && id <= 35) {
      const unsigned node = id - 28;
      const std::int32_t v = it->GetAs_s32();
      m_coverType[node] = v == 1   ? (node % 2 == 0 ? COVER_TYPE_LEFT_STANDING : COVER_TYPE_RIGHT_STANDING)
                          : v == 0 ? COVER_TYPE_CROUCH
                                   : COVER_TYPE_NONE;
      continue;
    }
    switch (id) {
      case 0: m_createPriority = it->GetAs_s32(); break;
      case 1: m_ExtraCameraPitch = it->GetAs_f32(); break;
      case 2: m_ExtraCameraDistance = it->GetAs_f32(); break;
      // Sets nodes 0 and 1 together; values other than 0 and 1 leave both as they were.
      case 30: {
        const std::int32_t v = it->GetAs_s32();
        if (v == 0) m_coverType[0] = m_coverType[1] = COVER_TYPE_CROUCH;
        if (v == 1) m_coverType[0] = COVER_TYPE_RIGHT_STANDING, m_coverType[1] = COVER_TYPE_LEFT_STANDING;
        break;
      }
      // The values mean the reverse of those in the case above: here 1 is crouch and 0 is
      // standing. The two cases can't share one mapping.
      case 31: {
        const std::int32_t v = it->GetAs_s32();
        if (v == 1) m_coverType[2] = m_coverType[3] = COVER_TYPE_CROUCH;
        if (v == 0) m_coverType[2] = COVER_TYPE_RIGHT_STANDING, m_coverType[3] = COVER_TYPE_LEFT_STANDING;
        break;
      }
      case 36: m_OnLightSmokeVFXguid = it->GetAs_PXDGUID(); break;
      case 37: m_OnDarkSmokeVFXguid = it->GetAs_PXDGUID(); break;
      case 38: m_OnBurnVFXguid = it->GetAs_PXDGUID(); break;
      case 39: m_OnExplodeVFXguid = it->GetAs_PXDGUID(); break;
      case 40: m_OnCarBombVFXguid = it->GetAs_PXDGUID(); break;
      // The bone is looked up along with the effect, since EnableExhaust needs both when it first
      // creates the effect; a model without that bone emits from its root.
      case 41:
        m_OnExhaustVFXguid = it->GetAs_PXDGUID();
        if (!GetBoneInfo("BP_exhaust_LShape", m_exhaustBone)) m_exhaustBone.m_word = Framework::BoneInfo::kRoot;
        break;
      case 42: m_OnWreckedSmallImpactVFXguid = it->GetAs_PXDGUID(); break;
      case 43: m_OnWreckedMediumImpactVFXguid = it->GetAs_PXDGUID(); break;
      case 44: m_OnWreckedLargeImpactVFXguid = it->GetAs_PXDGUID(); break;
      case 45: m_LightSmokeVfxThreshold = it->GetAs_f32(); break;
      case 46: m_DarkSmokeVfxThreshold = it->GetAs_f32(); break;
      case 47: m_BurnVfxThreshold = it->GetAs_f32(); break;
      case 48: m_WreckedSmallImpactVfxThreshold = it->GetAs_f32(); break;
      case 49: m_WreckedMediumImpactVfxThreshold = it->GetAs_f32(); break;
      case 50: m_WreckedLargeImpactVfxThreshold = it->GetAs_f32(); break;
      case 51: m_OnPedImpactVFXguid = it->GetAs_PXDGUID(); break;
      case 52: m_MsPedImpactDelayTime = it->GetAs_f32(); break;
      case 53: SetStealable(it->GetAs_bool()); break;
      case 54: ReplaceLinkedMsg(m_iMsgTurnStealableOn, it->GetAs_char_ptr()); break;
      case 55: ReplaceLinkedMsg(m_iMsgTurnStealableOff, it->GetAs_char_ptr()); break;
      case 56: m_ControllingFamily = it->GetAs_s32(); break;
      case 57: m_VehicleDamageFleeChance = it->GetAs_f32(); break;
      case 58: ReplaceLinkedMsg(m_iMsgForcePlayerExit, it->GetAs_char_ptr()); break;
      // Registered without a link, because the car sends this message and does not receive it.
      case 59: PXD::CEventHandler::ReplaceRegisteredMsg(m_belowMinHealthTarget, it->GetAs_char_ptr()); break;
      case 60: m_minHealthThreshold = it->GetAs_f32(); break;
      case 61: ReplaceLinkedMsg(m_EventExplode, it->GetAs_char_ptr()); break;
      case 62: m_pipTargetingParametersGUID = it->GetAs_PXDGUID(); break;
      // Read by the tick on entering light smoke: if the player did the last damage, the occupants
      // are made to leave.
      case 63:
        if (it->GetAs_s32() != 0)
          m_VehicleFlags |= kVehicleFlagPlayerDamageEmpties;
        else
          m_VehicleFlags &= ~kVehicleFlagPlayerDamageEmpties;
        break;
      case 64:
        if (it->GetAs_s32() != 0) {
          m_VehicleFlags |= kVehicleFlagHasSiren;
          // A packet may repeat this attribute, so the flag prevents a second link of the same two
          // messages.
          if (!m_sirenLinked) {
            m_sirenLinked = true;
            LinkMsg(iMsgSetVehicleSirenOn);
            LinkMsg(iMsgSetVehicleSirenOff);
          }
        } else {
          // Losing the siren also switches it off and clears its timer, so the tick stops its
          // broadcasts at once.
          m_VehicleFlags &= ~(kVehicleFlagHasSiren | kVehicleFlagSirenOn);
          m_AvoidStreetMessageTimer = 0.0f;
          UnLinkMsg(iMsgSetVehicleSirenOn);
          UnLinkMsg(iMsgSetVehicleSirenOff);
          m_sirenLinked = false;
        }
        break;
      case 65: m_AvoidStreetMessageInterval = it->GetAs_f32(); break;
      case 66:
        m_PoliceLightVFXguid = it->GetAs_PXDGUID();
        if (!GetBoneInfo("BP_Cherry_L", m_policeLightBone)) m_policeLightBone.m_word = Framework::BoneInfo::kRoot;
        // Linked once, even if the attribute comes again. A car without this attribute does not
        // listen to these three messages, the bribe message among them.
        if (!m_policeLinked) {
          m_policeLinked = true;
          LinkMsg(iMsgSetPoliceLightOn);
          LinkMsg(Modules::NPC::iMsgPoliceBribed);
          LinkMsg(iMsgSetPoliceLightOff);
        }
        break;
      case 67: m_fullDamageRadius = it->GetAs_f32(); break;
      case 68: m_explosionDamageRadius = it->GetAs_f32(); break;
      case 69: m_explosionDamageValue = it->GetAs_f32(); break;
      case 70: {
        // Replaces the whole flag word, so the taxi flags below must be added after it.
        m_GameplayFlags = it->GetAs_u32();
        if ((m_GameplayFlags & VEHICLE_FLAG_SPAWN_VISIBLE) != 0) SetAlpha(1.0f);
        const Common::guid128_t instance = GetInstanceId();
        if (s_hackTaxi && instance.m_data[1] == kTaxiIdWords[0] && instance.m_data[2] == kTaxiIdWords[1] &&
            instance.m_data[3] == kTaxiIdWords[2])
          m_GameplayFlags |= VEHICLE_FLAG_ALLOW_TAXI_PICKUP | VEHICLE_FLAG_ALLOW_TAXI_DROPOFF;
        break;
      }
      // The tint is looked up by the hash of its name. The tinted flag is set if the model
      // accepted it, and it then stops the family tint in OnPostSpawnInitialize from painting over
      // this one.
      case 71: {
        const char* name = it->GetAs_char_ptr();
        if (name != nullptr && *name != '\0' && GetMetaModelInstance() != nullptr &&
            GetMetaModelInstance()->ApplyTint(Common::HashString_SDBM(name)))
          m_VehicleFlags |= kVehicleFlagTinted;
        break;
      }
      // Turns degrees into a share of 45, the unit of m_maxSteeringAngle: 36 becomes 0.8.
      // CalculateSteering multiplies by 45 again.
      case 72: m_PlayerMaxSteeringAngle = it->GetAs_f32() / 45.0f; break;
      case 73: m_handBrakeFrontWheelViscocityFriction = it->GetAs_f32(); break;
      case 74: m_handBrakeRearWheelViscocityFriction = it->GetAs_f32(); break;
      case 75: m_handBrakeCollisionSpinDampening = it->GetAs_f32(); break;
      // Seconds in the data, milliseconds in the field: 0.5 becomes 500.
      case 76: m_handBrakeResetTime = Common::SaturatingFloatToU32(it->GetAs_f32() * 1000.0f); break;
      case 77: m_handBrakeFrontWheelFriction = it->GetAs_f32(); break;
      case 78: m_handBrakeRearWheelFriction = it->GetAs_f32(); break;
      case 79: m_handbrakeTorqueRollFactor = it->GetAs_f32(); break;
      default: break;
    }
  }
}

// The result travels as an untyped pointer, so each branch must store exactly the type its id
// stands for; the caller casts it back unchecked.
bool WhiteboxCar::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = static_cast<WhiteboxCar*>(this);
    return true;
  }
  // Fails with a null result until the first packet has created the driver; the AI driver below
  // works the same way.
  if (interfaceId == kPlayerDriverInterfaceId) {
    out = m_pPlayerDriver;
    return m_pPlayerDriver != nullptr;
  }
  if (interfaceId == kAIDriverInterfaceId) {
    out = m_pAIDriver;
    return m_pAIDriver != nullptr;
  }
  return Automobile::QueryInterface(interfaceId, out);
}

// The base sees each message first, then the first matching branch here takes it. Optional ids are
// tested for null before the comparison, so an id this car was not given can't match.
void WhiteboxCar::HandleEvents(PXD::CMsg& msg) {
  Automobile::HandleEvents(msg);
  // The base's handling may have ended in DeleteSelf; a car already on its way out reacts to
  // nothing further.
  if (m_deleted) return;
  if (msg.IsMsg(Modules::NPCManager::iMsgManagedEntityCreated())) {
    const auto* data = static_cast<Framework::BasePtrMsgData*>(msg.pData);
    HandleOccupantCreated(data != nullptr ? data->GetBase() : nullptr);
  } else if (msg.IsMsg(Modules::NPCManager::iMsgManagedEntityCancelled())) {
    OccupantRequestFailed();
  } else if (!m_iMsgTurnStealableOn.IsNull() && msg.IsMsg(m_iMsgTurnStealableOn)) {
    SetStealable(true);
  } else if (!m_iMsgTurnStealableOff.IsNull() && msg.IsMsg(m_iMsgTurnStealableOff)) {
    SetStealable(false);
  } else if (!iMsgSetFamilyToVantorre.IsNull() && msg.IsMsg(iMsgSetFamilyToVantorre)) {
    m_ControllingFamily = 1;
  } else if (msg.IsMsg(PlayerResetId())) {
    DeleteSelf();
  } else if (!m_iMsgForcePlayerExit.IsNull() && msg.IsMsg(m_iMsgForcePlayerExit)) {
    // The exit is just noted as a flag; nobody is moved in this handler.
    m_VehicleFlags |= kVehicleFlagExitRequested;
  } else if (!iMsgSetVehicleSirenOn.IsNull() && msg.IsMsg(iMsgSetVehicleSirenOn)) {
    // The siren flag is checked here and again in EnableSiren, so a car that has lost its siren
    // stays silent.
    if ((m_VehicleFlags & kVehicleFlagHasSiren) != 0) EnableSiren(true);
  } else if (!iMsgSetVehicleSirenOff.IsNull() && msg.IsMsg(iMsgSetVehicleSirenOff)) {
    EnableSiren(false);
  } else if (!Modules::NPC::iMsgPoliceBribed.IsNull() && msg.IsMsg(Modules::NPC::iMsgPoliceBribed)) {
    EnableSiren(false);
    EnablePoliceLight(false);
  } else if (!iMsgSetPoliceLightOn.IsNull() && msg.IsMsg(iMsgSetPoliceLightOn)) {
    EnablePoliceLight(true);
  } else if (!iMsgSetPoliceLightOff.IsNull() && msg.IsMsg(iMsgSetPoliceLightOff)) {
    EnablePoliceLight(false);
  } else if (!iMsgInternalWarnAIPeriodicBroadcast.IsNull() && msg.IsMsg(iMsgInternalWarnAIPeriodicBroadcast)) {
    // Warns, then queues the same message to itself 2 seconds on. The chain starts in the burning
    // band and runs until Explode unlinks the message and removes the queued one.
    WarnCombatNPCsOfDanger();
    if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
      scheduler->SendDelayedMsgToEventHandler(iMsgInternalWarnAIPeriodicBroadcast, this, 2.0f, nullptr,
                                              Framework::EventScheduler::kFlagSurviveClear);
  } else if (msg.IsMsg(WeaponUtils::iMsgDamage)) {
    if (const auto* damage = static_cast<const WeaponUtils::DamageData*>(msg.pData)) OnDamageMessage(*damage);
  } else if (msg.IsMsg(CarPostSpawnId())) {
    OnPostSpawnInitialize();
  } else if (msg.IsMsg(m_iMsgCarBomb)) {
    // A bomb names the player as the source and may score. The branch for m_EventExplode uses the
    // same effect but names the car itself and gives no score.
    ReportChannel().Print("Vehicles: car %08x: iMsgCarBomb\n", GetUID());
    m_carBombed = true;
    Explode(true, m_OnCarBombVFXguid, true);
    SendFuelTruckExploded();
  } else if (!m_EventExplode.IsNull() && msg.IsMsg(m_EventExplode)) {
    Explode(false, m_OnCarBombVFXguid, false);
    SendFuelTruckExploded();
  }
}

// Handles the side effects of being hit, such as violence counts and the player's reaction; the
// car's health is not changed here.
void WhiteboxCar::OnDamageMessage(const WeaponUtils::DamageData& damage) {
  Framework::Entity* inflictor = damage.m_inflictor.Get();
  // With the player aboard the method ends here for any inflictor, so the code for the player's
  // shots further down covers shots from outside the car alone.
  if ((m_VehicleFlags & kVehicleFlagPlayerAboard) != 0) {
    // A shot at the player's car is the shooter's family's violence.
    const auto* shooter = Framework::_QueryInterface<Modules::Sentient>(inflictor, Modules::Sentient::kInterfaceId);
    Modules::ViolenceTracking* violence = Modules::ViolenceTracking::GetSingletonPtr();
    if (shooter != nullptr && damage.m_type == WeaponUtils::DAMAGE_TYPE_GUN && violence != nullptr)
      violence->CountGunshotsFromNPCs(shooter->m_familyType, 1);
    return;
  }
  // Passing this test also proves that the first player exists, so the pointer fetched next is
  // used without a null check.
  if (!IsFirstPlayer(inflictor)) return;
  // The player shooting the car from outside it (the crime notices and his
  // gunshot counts are the police patrols' and racket trucks' own).
  Modules::Player* player = Modules::GetFirstPlayer();
  const Modules::Item* item = player->m_pActiveItem.Get();
  // The shot counts if the player has an item of the expected category drawn, the damage came from
  // a gun and the car still has health; firing at a wreck changes nothing.
  if (player->GetBehaviorFlag(Modules::Sentient::kBehaviorItemDrawn) && item != nullptr && item->m_itemCategory == 1 &&
      damage.m_type == WeaponUtils::DAMAGE_TYPE_GUN && GetHealth() > 0.0f)
    player->PlayerHitWithGun();
}

void WhiteboxCar::OnPostSpawnInitialize() {
  GenerateCoverNodes();
  PlayIdleAnim();
  UpdateAnim(Time::g_simFrameTimeInSec, false);
  // Saves the friction of up to four wheels as the baseline for ScaleWheelFriction, so it has to
  // run before the first scaling.
  if (const hkVehicleData* data = m_pVehicleData)
    for (int i = 0; i < 4 && i < static_cast<int>(data->m_wheelParams.size()); ++i)
      m_OriginalWheelFriction[i] = data->m_wheelParams[static_cast<std::size_t>(i)].m_friction;
  // The family tint applies to families 1 to 7, when the data asks for it and no tint by name came
  // first.
  const std::int32_t family = m_ControllingFamily;
  if (family >= 1 && family <= 7 && (m_GameplayFlags & VEHICLE_FLAG_IS_TINTED_BY_FAMILY) != 0 &&
      (m_VehicleFlags & kVehicleFlagTinted) == 0 && GetMetaModelInstance() != nullptr &&
      GetMetaModelInstance()->ApplyTint(kTintNames[family - 1]))
    m_VehicleFlags |= kVehicleFlagTinted;
  // About 15 in 100 cars that allow a taxi drop-off get a second occupant, provided the count is
  // still the default of 1.
  if ((m_GameplayFlags & VEHICLE_FLAG_ALLOW_TAXI_DROPOFF) != 0 && m_NumOccupants == 1 && RandFloat() < 0.15f)
    SetNumOccupants(2);
}

// The flag makes repeated calls harmless to the delete request, which is made once. Callers may go
// on running after this, so m_deleted is what they test.
void WhiteboxCar::DeleteSelf() {
  if (m_deleted) return;
  m_deleted = true;
  PXD::CEventHandler::Delete(this);
}

// Disables nest. Here the count is read after the base call and in Disable before it, so the sound
// switches at the outermost pair: after two disables, the second Enable brings it back.
void WhiteboxCar::Enable() {
  Automobile::Enable();
  if (GetDisableCount() == 0 && (m_VehicleFlags & kVehicleFlagPlayerAboard) != 0) m_CarAudio.SetOvrsCarActive(true);
}

void WhiteboxCar::Disable() {
  if (GetDisableCount() == 0 && (m_VehicleFlags & kVehicleFlagPlayerAboard) != 0) m_CarAudio.SetOvrsCarActive(false);
  Automobile::Disable();
}

// A wreck goes on being simulated even where the base would put its physics to sleep.
bool WhiteboxCar::IsPhysicsSimEnabled() const {
  return (m_VehicleFlags & kVehicleFlagWreck) != 0 || Automobile::IsPhysicsSimEnabled();
}

void WhiteboxCar::Update(float dt) {
  Automobile::Update(dt);
  WhiteboxCarUpdate();
}

// An invulnerable car drops damage from any source, and that includes the damage Explode deals to
// the car itself.
void WhiteboxCar::TakeDamage(WeaponUtils::DamageData& damage) {
  if ((m_GameplayFlags & VEHICLE_FLAG_ISINVULNERABLE) != 0) return;
  ApplyWeaponDamage(damage);
}

// The phantoms come last because they are placed relative to the chassis the base call builds.
void WhiteboxCar::BuildHavokVehicle() {
  Automobile::BuildHavokVehicle();
  SetHavokVehicleMode(SIMPLE_HAVOK_VEHICLE_MODE);
  CreateWindowPhantoms();
}

void WhiteboxCar::DestroyHavokVehicle() {
  Automobile::DestroyHavokVehicle();
  DestroyWindowPhantoms();
}

// Gives each window body a phantom in the window layer that points back to this car. Slots that
// already hold a phantom are skipped, so a second call adds no duplicates.
void WhiteboxCar::CreateWindowPhantoms() {
  hkRigidBody* chassis = GetChassis();
  if (chassis == nullptr) return;
  hkTransform chassisFrame;
  chassis->getTransform(chassisFrame);
  for (int i = 0; i < m_numWindows; ++i) {
    hkRigidBody* window = m_pWindow[i];
    const hkShape* shape = window != nullptr ? window->getCollidable()->getShape() : nullptr;
    if (shape == nullptr || m_pWindowPhantom[i] != nullptr) continue;
    hkTransform windowFrame, at;
    window->getTransform(windowFrame);
    // Window placements are relative to the chassis, so the two transforms are multiplied. With an
    // unrotated chassis at x = 100 and a window at x = 1, the phantom goes to x = 101.
    at.setMul(chassisFrame, windowFrame);
    m_pWindowPhantom[i] = new hkCachingShapePhantom(shape, at, Havok::CalcFilterInfo(Havok::LAYER_WINDOW, 31, 0));
    Havok::SetEntity(*m_pWindowPhantom[i], this);
    // A chassis outside any world still gets its phantoms, but they are not added to one here.
    if (hkWorld* world = chassis->getWorld()) world->addPhantom(m_pWindowPhantom[i]);
  }
  if (m_numWindows > 0) ReportChannel().Print("Vehicles: car %08x: %d window phantoms\n", GetUID(), m_numWindows);
}

void WhiteboxCar::DestroyWindowPhantoms() {
  for (hkCachingShapePhantom*& p : m_pWindowPhantom) {
    if (p == nullptr) continue;
    // The phantom leaves its world before the reference from its creation is given up; the other
    // way round the object could be gone while still in use.
    if (hkWorld* world = p->getWorld()) world->removePhantom(p);
    p->removeReference();
    p = nullptr;
  }
  // With the count at 0, CreateWindowPhantoms has nothing left to go through.
  m_numWindows = 0;
}

// Effects are separate from the model, so they must be stopped with it and started again in
// ShowModel, or smoke would hang over an invisible car.
void WhiteboxCar::HideModel() {
  Automobile::HideModel();
  DisableRunningVfx();
}

void WhiteboxCar::ShowModel() {
  Automobile::ShowModel();
  EnableRunningVfx();
}

void WhiteboxCar::ApplyAlpha(bool force) {
  // The base pass clears the changed bit, so it is read first.
  const bool changed = (m_flags & kAlphaChanged) != 0;
  Automobile::ApplyAlpha(force);
  // The separate damage parts do not follow the car's alpha by themselves. They are updated when
  // it changed or when the caller forces it, which saves the pass on other frames.
  if ((!force && !changed) || GetMetaModelInstance() == nullptr) return;
  VehicleDamagePartsAlphaTask task(GetAlpha());
  GetMetaModelInstance()->Perform(task);
}

// Seats and doors.

void WhiteboxCar::GenerateVehicleLocator(std::uint32_t id, VehicleLocator& out) const {
  // The id is stored even when it is out of range; such a locator gets the root bone.
  out.m_LocatorID = id;
  out.m_BoneInfo = id >= WhiteboxCar_Locator_Start && id < WhiteboxCar_Locator_End
                       ? m_LocatorBoneInfo[id - WhiteboxCar_Locator_Start]
                       : Framework::BoneInfo{Framework::BoneInfo::kRoot};
}

bool WhiteboxCar::GetFirstEntryLocator(VehicleLocator& out) const {
  GenerateVehicleLocator(WhiteboxCar_Locator_Door_First, out);
  return true;
}

// Steps through the doors with GetFirstEntryLocator: start there and call this until it returns
// false. On the last door it fails and leaves the locator as it was.
bool WhiteboxCar::GetNextEntryLocator(VehicleLocator& inOut) const {
  if (inOut.m_LocatorID < WhiteboxCar_Locator_Door_First || inOut.m_LocatorID >= WhiteboxCar_Locator_Door_Last)
    return false;
  GenerateVehicleLocator(inOut.m_LocatorID + 1, inOut);
  return true;
}

bool WhiteboxCar::GetFirstSeatLocator(VehicleLocator& out) const {
  GenerateVehicleLocator(WhiteboxCar_Locator_Seat_First, out);
  return true;
}

bool WhiteboxCar::GetNextSeatLocator(VehicleLocator& inOut) const {
  if (inOut.m_LocatorID < WhiteboxCar_Locator_Seat_First || inOut.m_LocatorID >= WhiteboxCar_Locator_Seat_Last)
    return false;
  GenerateVehicleLocator(inOut.m_LocatorID + 1, inOut);
  return true;
}

bool WhiteboxCar::GetEntryLocatorAssociatedSeatLocator(const VehicleLocator& entry, VehicleLocator& seat) const {
  if (entry.m_LocatorID < WhiteboxCar_Locator_Door_First || entry.m_LocatorID > WhiteboxCar_Locator_Door_Last)
    return false;
  // Seat ids lie 4 below the ids of their doors, and GetSeatLocatorAssociatedExitLocator adds the
  // 4 back. Reordering the locator ids breaks both.
  GenerateVehicleLocator(entry.m_LocatorID - 4, seat);
  return true;
}

bool WhiteboxCar::GetSeatLocatorAssociatedExitLocator(const VehicleLocator& seat, VehicleLocator& exit) const {
  if (seat.m_LocatorID < WhiteboxCar_Locator_Seat_First || seat.m_LocatorID > WhiteboxCar_Locator_Seat_Last)
    return false;
  GenerateVehicleLocator(seat.m_LocatorID + 4, exit);
  return true;
}

bool WhiteboxCar::ConvertSeatLocatorToSeatIndex(const VehicleLocator& seat, unsigned int& index) const {
  // Ids below the first seat would wrap into huge indices: the base's
  // seat table is then never indexed by them.
  index = seat.m_LocatorID - WhiteboxCar_Locator_Seat_First;
  // The index has been written even when this is false, so callers have to look at the result
  // before they use it.
  return seat.m_LocatorID >= WhiteboxCar_Locator_Seat_First && seat.m_LocatorID <= WhiteboxCar_Locator_Seat_Last;
}

bool WhiteboxCar::ConvertSeatIndexToSeatLocator(unsigned int index, VehicleLocator& out) const {
  if (index + WhiteboxCar_Locator_Seat_First > WhiteboxCar_Locator_Seat_Last) return false;
  GenerateVehicleLocator(index + WhiteboxCar_Locator_Seat_First, out);
  return true;
}

// Fails for ids outside the locator range alone. A locator on the root bone, or one whose bone
// position can't be read, gets the point beside the car and still counts as found.
bool WhiteboxCar::GetLocatorWorldPosition(const VehicleLocator& locator, ZwV3d& out) const {
  if (locator.m_LocatorID < WhiteboxCar_Locator_Start || locator.m_LocatorID >= WhiteboxCar_Locator_End) return false;
  const Framework::BoneInfo bone = m_LocatorBoneInfo[locator.m_LocatorID - WhiteboxCar_Locator_Start];
  if (bone.m_word != Framework::BoneInfo::kRoot && GetWorldBonePos(out, bone)) return true;
  out = SideOfCar(*GetMatrix(), locator.m_LocatorID);
  return true;
}

std::uint32_t WhiteboxCar::GetIdleAnim(const VehicleLocator& seat) const {
  switch (seat.m_LocatorID) {
    case WhiteboxCar_Locator_Seat_Front_Left: return kSeatIdle[0];
    case WhiteboxCar_Locator_Seat_Front_Right: return kSeatIdle[1];
    case WhiteboxCar_Locator_Seat_Rear_Left: return kSeatIdle[2];
    default: return kSeatIdle[3];
  }
}

void WhiteboxCar::PlayIdleAnim() {
  ++m_idleAnimPlays;
  SetAnimation(static_cast<int>(kIdleAnim), true, false);
}

// Sends the event and changes nothing on the car. The event data is a local, so it is valid just
// while the message is being sent.
void WhiteboxCar::ExitedVehicle(Framework::Entity& entity) {
  VehicleOccupancyEventData data(&entity, this);
  PXD::SendMsg(iMsgExitedVehicleEvent, &data);
}

// Returns the character's animation and puts the matching one of the car's door in carAnim. The
// left doors share the character's animation and differ in the car's. A carAnim of 0 marks an id
// that is no door.
int WhiteboxCar::EnterAnimFor(std::uint32_t door, bool isDriver, bool truck, std::uint32_t& carAnim) {
  switch (door) {
    case WhiteboxCar_Locator_Door_Front_Left:
      carAnim = 0xF83E7A05u;
      return static_cast<int>(truck ? 0x4E73D558u : 0x5DE881F8u);
    case WhiteboxCar_Locator_Door_Rear_Left:
      carAnim = 0xCAA90FDCu;
      return static_cast<int>(truck ? 0x4E73D558u : 0x5DE881F8u);
    case WhiteboxCar_Locator_Door_Front_Right:
      carAnim = 0x6391749Du;
      // Whether the entrant drives matters at this door alone: a passenger gets an animation of
      // his own, while a driver gets the one also used at the rear right door.
      if (!isDriver) return static_cast<int>(truck ? 0x2DB7398Fu : 0xB7BEA4EFu);
      return static_cast<int>(truck ? 0xC706078Au : 0x3714D2EAu);
    case WhiteboxCar_Locator_Door_Rear_Right:
      carAnim = 0x0B5FF006u;
      return static_cast<int>(truck ? 0xC706078Au : 0x3714D2EAu);
    default: carAnim = 0; return 0;
  }
}

// Distinguishes the two sides of the car, not front and rear. Ids that are not right-hand doors
// fall through to the left side, so unlike the entry there is no empty result.
int WhiteboxCar::ExitAnimFor(std::uint32_t door, bool truck, std::uint32_t& carAnim) {
  if (door == WhiteboxCar_Locator_Door_Front_Right || door == WhiteboxCar_Locator_Door_Rear_Right) {
    carAnim = 0x16B84983u;
    return static_cast<int>(truck ? 0x9ACF2B56u : 0x317787F6u);
  }
  carAnim = 0xA97FB89Fu;
  return static_cast<int>(truck ? 0x5B1F588Cu : 0xD49583ECu);
}

int WhiteboxCar::PlayEnterAnim(const VehicleLocator& door, bool isDriver, float speed) {
  std::uint32_t carAnim = 0;
  const int anim = EnterAnimFor(door.m_LocatorID, isDriver, (m_GameplayFlags & VEHICLE_FLAG_IS_TRUCK) != 0, carAnim);
  // An unknown door leaves the car's current animation and speed alone. Callers should compare the
  // result with 0 and not look at its sign, because large hashes turn negative as int.
  if (carAnim == 0) return 0;
  SetAnimSpeed(speed);
  SetAnimation(static_cast<int>(carAnim), true, false);
  return anim;
}

int WhiteboxCar::PlayExitAnim(const VehicleLocator& door, float speed) {
  std::uint32_t carAnim = 0;
  const int anim = ExitAnimFor(door.m_LocatorID, (m_GameplayFlags & VEHICLE_FLAG_IS_TRUCK) != 0, carAnim);
  SetAnimSpeed(speed);
  SetAnimation(static_cast<int>(carAnim), false, false);
  return anim;
}

// False as well when no brain is attached or the brain is of another kind. The cast is there
// because the interface query takes a non-const object.
bool WhiteboxCar::IsPlayingScriptedSequence() const {
  const auto* brain = Framework::_QueryInterface<Modules::VehicleBrain>(const_cast<IVehicleBrain*>(GetAttachedBrain()),
                                                                        Modules::VehicleBrain::kClassId);
  return brain != nullptr && (brain->m_ScriptedSequenceTargetFlags & Modules::VehicleBrain::SS_FLAG_RUNNING) != 0;
}

// Gives the direction the car is trying to travel, as a unit vector. An AI driver in reverse flips
// it, so (0, 0, 2) becomes (0, 0, 1) forwards and (0, 0, -1) backwards; a zero axis falls back to
// (0, 0, 1).
void WhiteboxCar::GetHeadingVector(ZwV3d& out) const {
  const ZwV3d& at = GetMatrix()->at;
  const float len = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
  out = len > 0.0f ? ZwV3d{at.x / len, at.y / len, at.z / len} : ZwV3d{0.0f, 0.0f, 1.0f};
  if (m_pAIDriver != nullptr && m_pAIDriver->IsTryingToReverse()) out = ZwV3d{-out.x, -out.y, -out.z};
}

void WhiteboxCar::GetGroundPosition(ZwV3d& out, ZwV3d* heading) const {
  ZwV3d h;
  GetHeadingVector(h);
  if (heading != nullptr) *heading = h;
  // Moves the point to the leading end of the car, which is the rear when it is reversing. From
  // (10, 0, 5) with heading (0, 0, 1) and an offset of 2 it gives (10, 0, 7). Without a Havok
  // vehicle it is the car's own position.
  const float front = GetHavokWheeledVehicle() != nullptr ? GetHavokWheeledVehicle()->m_fFrontOffset : 0.0f;
  const ZwV3d p = GetPosition();
  out = ZwV3d{p.x + h.x * front, p.y + h.y * front, p.z + h.z * front};
}

float WhiteboxCar::getRelativeAngleToPositionFromVehicle(const WhiteboxCar& car, const ZwV3d& target) {
  ZwV3d ground, heading;
  car.GetGroundPosition(ground, &heading);
  return TULM::ZwV3dGetAngleToPosition(ground, heading, target);
}

// Turns the angle to the target into a share of full lock, from -1 to 1. With a maximum of 0.8 the
// range is 36 degrees or 0.628 rad, so 0.314 rad steers 0.5 and 1 rad is clamped to 1. Without a
// steering component steer is 0, though angle is still set.
void WhiteboxCar::CalculateSteering(const ZwV3d& target, float& steer, float& angle) const {
  angle = getRelativeAngleToPositionFromVehicle(*this, target);
  const float max = m_pSteeringComponent != nullptr ? m_pSteeringComponent->m_maxSteeringAngle : 0.0f;
  const float range = 0.017453292f * 45.0f * max;
  steer = range > 0.0f ? std::clamp(angle / range, -1.0f, 1.0f) : 0.0f;
}

// Counts calls, not seconds. From a timer of 2, two calls count down and the third switches back
// to the simple model. If the player is aboard at that moment, the request is dropped and the car
// stays as it is.
void WhiteboxCar::UpdateSimpleVehicleRestoreCounter() {
  if (m_vehicleShouldRevertToSimple == 0) return;
  if (m_vehicleTypeRestoreTimer <= 0) {
    m_vehicleShouldRevertToSimple = 0;
    if ((m_VehicleFlags & kVehicleFlagPlayerAboard) == 0) {
      SetHavokVehicleMode(SIMPLE_HAVOK_VEHICLE_MODE);
      SetAutoCalculateSimpleHavokVehicleParameters(true);
    }
  }
  --m_vehicleTypeRestoreTimer;
}

bool WhiteboxCar::CanEnterVehicle(const Framework::Entity& entity) const {
  if (!BaseVehicle::CanEnterVehicle(entity) || m_PendingOccupants != 0 || !(GetHealth() > 0.0f) ||
      IsPlayingScriptedSequence())
    return false;
  // A chase car takes new occupants while it is empty or while the player is already in it.
  if ((m_VehicleFlags & kVehicleFlagChaseCar) != 0)
    return GetNumContainedEntities() == 0 || (m_VehicleFlags & kVehicleFlagPlayerAboard) != 0;
  return true;
}

// A null entity clears the seat, which EnterVehicle relies on when it moves a driver.
bool WhiteboxCar::AssignSeatLocator(Framework::Entity* entity, const VehicleLocator& seat) {
  if (!Automobile::AssignSeatLocator(entity, seat)) return false;
  // Only a character has the bones to ride in the seat; anything else keeps
  // the seat unbound (the entry does not look at this answer, so refusing it
  // would leave a driver without a seat).
  if (entity != nullptr &&
      Framework::_QueryInterface<Modules::Sentient>(entity, Modules::Sentient::kInterfaceId) != nullptr) {
    Framework::BoneInfo root;
    if (!entity->GetBoneInfo("JO_root", root)) root = Framework::BoneInfo{};
    // The binding is what carries the occupant along: WhiteboxCarUpdate recomputes his matrix from
    // it, and ExitVehicle undoes it.
    entity->Bind(this, seat.m_BoneInfo, root, 0);
  }
  return true;
}

bool WhiteboxCar::EnterVehicle(Framework::Entity& entity, bool asDriver, const VehicleLocator& entry,
                               VehicleLocator& seatOut) {
  if (!Automobile::EnterVehicle(entity, asDriver, entry, seatOut)) return false;
  if (IsFirstPlayer(&entity)) {
    // The player's car needs the full physics model, so a pending return to the simple one is
    // cancelled along with the switch.
    m_vehicleTypeRestoreTimer = 0;
    SetHavokVehicleMode(FULL_HAVOK_VEHICLE_MODE);
    m_vehicleShouldRevertToSimple = 0;
    m_VehicleFlags |= kVehicleFlagPlayerAboard;
    // Keeps the distance-based deletion off the car while the player is in it; ExitVehicle puts
    // the global policy back.
    SetDeletionPolicy(&NullDeletionPolicyCallbackFn);
    UseDamageModifier(1);
    PXD::SendMsg(iMsgSetEnablePoliceVehicleSpawning);
    // The first entry's steal score comes with the score keeper.
    m_VehicleFlags |= kVehicleFlagEnteredByPlayer;
    // Driving off in a car of family 9 is announced as a hijack, even if it was empty.
    if (asDriver && m_ControllingFamily == 9) SendVehicleHijackedMessage();
    PXD::SendMsg(asDriver ? iMsgPlayerAsDriverEnterVehicle : iMsgPlayerAsPassengerEnterVehicle);
  }
  if (asDriver) {
    // The base seats the entrant by the door used, but a driver belongs at the front left. The
    // first seat is cleared before the new one is assigned, or he would hold two. Entering at the
    // front right, he ends with seatOut at the front left.
    AssignSeatLocator(nullptr, seatOut);
    GenerateVehicleLocator(WhiteboxCar_Locator_Seat_Front_Left, seatOut);
    AssignSeatLocator(&entity, seatOut);
  }
  // Applies to whoever gets in, not just the player, as long as the data gave an angle above 0.
  if (m_PlayerMaxSteeringAngle > 0.0f && m_pSteeringComponent != nullptr)
    m_pSteeringComponent->m_maxSteeringAngle = m_PlayerMaxSteeringAngle;
  VehicleOccupancyEventData data(&entity, this);
  PXD::SendMsg(iMsgEnterVehicleEvent, &data);
  return true;
}

// A shorter way in that bypasses the base's EnterVehicle: the physics model, the deletion policy
// and police spawning stay as they are. A second driver is refused.
bool WhiteboxCar::RailShooterEnterVehicle(Framework::Entity& entity, bool asDriver, const VehicleLocator& entry,
                                          VehicleLocator& seatOut) {
  if (asDriver && GetVehicleDriver() != nullptr) return false;
  if (IsFirstPlayer(&entity)) {
    m_VehicleFlags |= kVehicleFlagPlayerAboard;
    UseDamageModifier(1);
    PXD::SendMsg(asDriver ? iMsgPlayerAsDriverEnterVehicle : iMsgPlayerAsPassengerEnterVehicle);
  }
  if (asDriver) AssignVehicleDriver(&entity);
  GetEntryLocatorAssociatedSeatLocator(entry, seatOut);
  // Someone already inside changes seats and does not take a second one.
  if (IsInVehicle(entity))
    SwitchCurrentSeatLocator(entity, seatOut);
  else
    AssignSeatLocator(&entity, seatOut);
  VehicleOccupancyEventData data(&entity, this);
  PXD::SendMsg(iMsgEnterVehicleEvent, &data);
  return true;
}

bool WhiteboxCar::ExitVehicle(Framework::Entity& entity, VehicleLocator& exitOut) {
  if (!Automobile::ExitVehicle(entity, exitOut)) return false;
  // Takes back the flag, damage modifier, deletion policy and police spawning set on entry. The
  // physics model is not switched here.
  if (IsFirstPlayer(&entity)) {
    if (m_pPlayerDriver != nullptr) m_pPlayerDriver->StopVehicle();
    UseDamageModifier(0);
    m_VehicleFlags &= ~kVehicleFlagPlayerAboard;
    SetDeletionPolicy(&GlobalVehicleDeletionPolicyCallbackFn);
    PXD::SendMsg(iMsgSetDisablePoliceVehicleSpawning);
    PXD::SendMsg(iMsgPlayerExitVehicle);
  }
  // An entity that has been bound to something else in the meantime keeps that binding.
  if (entity.GetBindParent() == this) entity.UnBind();
  ReportChannel().Print("Vehicles: car %08x: %08X gets out\n", GetUID(), entity.GetInstanceId().m_data[3]);
  VehicleOccupancyEventData data(&entity, this);
  PXD::SendMsg(iMsgExitVehicleEvent, &data);
  return true;
}

// Asked before a hijack. Unlike CanEnterVehicle it also rejects a car that burns, moves faster
// than 20 mph or has resisted a hijack before; a chase car must be empty.
bool WhiteboxCar::CanHijackVehicle(const Framework::Entity&) const {
  if ((m_VehicleFlags & kVehicleFlagHijackFailed) != 0 || m_PendingOccupants != 0 || !(GetHealth() > 0.0f) ||
      !m_burnVfxHandle.IsEmpty() || m_damageBand == kBandBurning || IsPlayingScriptedSequence() ||
      GetSpeedGUPS() > kHijackSpeed)
    return false;
  return (m_VehicleFlags & kVehicleFlagChaseCar) == 0 || GetNumContainedEntities() == 0;
}

void WhiteboxCar::ExitContainedEntities() {
  for (unsigned int i = 0; i < m_numSeatLocators && m_pEntitySeatAssignments != nullptr; ++i) {
    Framework::Entity* e = m_pEntitySeatAssignments[i].Get();
    if (e == nullptr) continue;
    VehicleLocator door;
    ExitVehicle(*e, door);
    // ExitVehicle frees the seat but leaves the character's own pointer to the car, which would
    // dangle when this runs from the destructor.
    if (auto* s = Framework::_QueryInterface<Modules::Sentient>(e, Modules::Sentient::kInterfaceId))
      s->SetVehicle(nullptr);
  }
}

// Works on a copy of the seats, so changes to the seat table during the kills do not disturb the
// loops.
void WhiteboxCar::KillContainedEntities() {
  Framework::Entity* seated[WHITEBOX_CAR_NUM_SEATS] = {};
  for (unsigned int i = 0; i < m_numSeatLocators && i < WHITEBOX_CAR_NUM_SEATS && m_pEntitySeatAssignments != nullptr; ++i)
    seated[i] = m_pEntitySeatAssignments[i].Get();
  for (Framework::Entity* e : seated) {
    auto* s = e != nullptr ? Framework::_QueryInterface<Modules::Sentient>(e, Modules::Sentient::kInterfaceId) : nullptr;
    if (s == nullptr) continue;
    s->m_characterFlags.mFlags |= 0x40u;
    // Marked before anyone is killed, so whatever reacts to the first death finds all the
    // occupants flagged already.
    if (auto* npc = Framework::_QueryInterface<Modules::NPC>(e, Modules::NPC::kInterfaceId)) {
      npc->m_flags |= Modules::NPC::kFlagKilledInVehicle;
      npc->m_flags2 |= Modules::NPC::kFlags2DueForRemoval;
    }
    if (IsFirstPlayer(s)) s->HideModel();
  }
  for (Framework::Entity* e : seated) {
    auto* s = e != nullptr ? Framework::_QueryInterface<Modules::Sentient>(e, Modules::Sentient::kInterfaceId) : nullptr;
    if (s != nullptr) s->ForceKill(WeaponUtils::DAMAGE_TYPE_AUTOMOBILE, this);
  }
}

void WhiteboxCar::SendVehicleHijackedMessage() {
  Modules::HearHijackEventData data;
  data.m_pCar = this;
  PXD::SendMsg(Modules::NPC::iMsgHearHijackEvent, &data);
}

// The noise of the hijack goes out first, whatever the outcome. About 2 in 100 attempts then fail;
// the rest set the flag and have the occupants leave. The tick also comes here when the player's
// damage is meant to empty the car.
void WhiteboxCar::AttemptHijackVehicle() {
  SendVehicleHijackedMessage();
  if (RandFloat() < 0.02f) {
    ReportChannel().Print("Vehicles: car %08x: the hijack fails\n", GetUID());
    HandleHijackFailure();
    return;
  }
  ReportChannel().Print("Vehicles: car %08x is hijacked: %u occupants, %u seated\n", GetUID(),
                        static_cast<unsigned int>(m_NumOccupants), GetNumContainedEntities());
  m_VehicleFlags |= kVehicleFlagHijackUnderWay;
  StopVehicleAndHaveOccupantsExit();
}

// A count beyond the seats is refused and the old one stays.
bool WhiteboxCar::SetNumOccupants(unsigned int n) {
  if (n > GetTotalNumSeatLocators()) return false;
  m_NumOccupants = static_cast<std::uint8_t>(n);
  return true;
}

void WhiteboxCar::FillInTuningModifiersForBraking(TuningModifiersForBraking& out) const {
  out.frontWheelViscosityFriction = m_handBrakeFrontWheelViscocityFriction;
  out.rearWheelViscosityFriction = m_handBrakeRearWheelViscocityFriction;
  out.collisionSpinDampening = m_handBrakeCollisionSpinDampening;
  out.resetTime = m_handBrakeResetTime;
  out.frontWheelFriction = m_handBrakeFrontWheelFriction;
  out.rearWheelFriction = m_handBrakeRearWheelFriction;
  out.torqueRollFactor = m_handbrakeTorqueRollFactor;
}

// Scales the saved friction, not the current one, so factors don't pile up: 0.5 twice is still
// half, and 1 restores the original. It needs the values stored by OnPostSpawnInitialize.
void WhiteboxCar::ScaleWheelFriction(float factor) {
  if (m_pVehicleData == nullptr) return;
  for (std::size_t i = 0; i < 4 && i < m_pVehicleData->m_wheelParams.size(); ++i)
    m_pVehicleData->m_wheelParams[i].m_friction = m_OriginalWheelFriction[i] * factor;
}

void WhiteboxCar::GlobalVehicleDeletionPolicyCallbackFn(Framework::Entity& entity) {
  // The distance is squared: 10000 stands for 100 units from the camera. Nearer cars are kept.
  if (Modules::GetDistanceFromCameraSquared(entity.GetPosition()) > 10000.0f) PXD::CEventHandler::Delete(&entity);
}

// Effects.

void WhiteboxCar::StartEffect(const Fulgor::VFXGUID& id, Fulgor::VFXHandle& handle) {
  // Without an effect id the handle stays empty, and other code reads an empty handle as not
  // running.
  if (id.IsClear()) return;
  handle = Fulgor::Create_ByGuid(id, *GetMatrix(), GetEmitterLocation(), 0, this, 0, nullptr);
}

// Runs on each tick. The first call creates the effect on the exhaust bone and later ones restart
// the same handle, so no second effect piles up.
void WhiteboxCar::EnableExhaust(bool on) {
  if (!on) {
    m_exhaustVfxHandle.Stop();
    return;
  }
  if (m_OnExhaustVFXguid.IsClear()) return;
  if (m_exhaustVfxHandle.IsEmpty())
    m_exhaustVfxHandle = Fulgor::Create_ByGuid(m_OnExhaustVFXguid, *GetMatrix(), GetEmitterLocation(), 0, this,
                                               static_cast<int>(m_exhaustBone.m_word & 0xFFFF), nullptr);
  else
    m_exhaustVfxHandle.Start();
}

void WhiteboxCar::EnablePoliceLight(bool on) {
  // The wish is recorded before the effect is looked at, so it holds even for a car that has no
  // light effect.
  m_policeLightOn = on;
  if (!on) {
    m_policeLightVfxHandle.Stop();
    return;
  }
  if (m_PoliceLightVFXguid.IsClear()) return;
  if (m_policeLightVfxHandle.IsEmpty())
    m_policeLightVfxHandle = Fulgor::Create_ByGuid(m_PoliceLightVFXguid, *GetMatrix(), GetEmitterLocation(), 0, this,
                                                   static_cast<int>(m_policeLightBone.m_word & 0xFFFF), nullptr);
  else
    m_policeLightVfxHandle.Start();
}

// Clearing the timer on each switch means the first street warning comes a full interval after the
// siren goes on.
void WhiteboxCar::EnableSiren(bool on) {
  if (on) {
    if ((m_VehicleFlags & kVehicleFlagHasSiren) == 0) return;
    m_VehicleFlags |= kVehicleFlagSirenOn;
  } else {
    m_VehicleFlags &= ~kVehicleFlagSirenOn;
  }
  m_AvoidStreetMessageTimer = 0.0f;
}

void WhiteboxCar::StopDamageVfx() {
  m_lightSmokeVfxHandle.Kill();
  m_darkSmokeVfxHandle.Kill();
  m_burnVfxHandle.Kill();
  m_explodeVfxHandle.Kill();
}

void WhiteboxCar::StopAllRunningVfx() {
  StopDamageVfx();
  m_exhaustVfxHandle.Kill();
  m_policeLightVfxHandle.Kill();
}

// Stops the six effects but keeps their handles, because EnableRunningVfx starts the same ones
// again. A new effect has to go into both lists.
void WhiteboxCar::DisableRunningVfx() {
  for (Fulgor::VFXHandle* h : {&m_exhaustVfxHandle, &m_policeLightVfxHandle, &m_lightSmokeVfxHandle,
                               &m_darkSmokeVfxHandle, &m_burnVfxHandle, &m_explodeVfxHandle})
    h->Stop();
}

void WhiteboxCar::EnableRunningVfx() {
  for (Fulgor::VFXHandle* h : {&m_exhaustVfxHandle, &m_policeLightVfxHandle, &m_lightSmokeVfxHandle,
                               &m_darkSmokeVfxHandle, &m_burnVfxHandle, &m_explodeVfxHandle})
    h->Start();
}

// Does nothing the second time, and also nothing for a car whose effect id is clear: such a car
// keeps its health, its occupants and its windows.
void WhiteboxCar::Explode(bool issueScore, const Fulgor::VFXGUID& effectId, bool carBomb) {
  if (m_hasExploded || !m_explodeVfxHandle.IsEmpty() || effectId.IsClear()) return;
  // Set before any damage is dealt, so that if the blast leads back into this method the inner
  // call returns at once.
  m_hasExploded = true;
  // The warning message requeues itself, so both the link and the copy already waiting have to go.
  UnLinkMsg(iMsgInternalWarnAIPeriodicBroadcast);
  if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
    scheduler->RemoveEvents(this, &iMsgInternalWarnAIPeriodicBroadcast, nullptr);
  StartEffect(effectId, m_explodeVfxHandle);
  ReportChannel().Print("Vehicles: car %08x explodes\n", GetUID());
  Modules::Player* player = Modules::GetFirstPlayer();
  // A bomb's damage is attributed to the player if there is one; otherwise the car is its own
  // source.
  Framework::Entity* source = carBomb && player != nullptr ? static_cast<Framework::Entity*>(player) : this;
  Modules::ExplosionRadiusDamage(source, GetPosition(), m_fullDamageRadius, m_explosionDamageRadius,
                                     m_explosionDamageValue, 4, nullptr);
  ApplyExplosionForce();
  if (player != nullptr) {
    const ZwV3d a = player->GetPosition(), b = GetPosition();
    const float dSq = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
    // The squared form of 35 units: at 30 units the sum is 900 and the controller shakes, at 40 it
    // is 1600 and it does not.
    if (dSq <= 1225.0f)
      if (Modules::ShockManager* shocks = Modules::ShockManager::GetSingletonPtr())
        shocks->PlayShockProfile(player->m_ControllerID, player->GetVibrationHash(31));
  }
  // The car takes its own health to 0 through its damage base.
  if (GetHealth() > 0.0f && IsDamageable()) {
    WeaponUtils::DamageData self;
    // Copies the inflictor and type of the last real hit, so the final blow is credited to whoever
    // damaged the car and not to the car.
    self.m_inflictor = m_lastDamageRecord.m_inflictor;
    self.m_inflictorLocation = GetPosition();
    self.m_origin = GetPosition();
    self.m_amount = 999999.0f;
    self.m_type = m_lastDamageRecord.m_type;
    self.m_level = WeaponUtils::DAMAGE_LEVEL_MAX;
    self.m_time = Time::g_simTimeElapsedMSec;
    TakeDamage(self);
  }
  if (Framework::MetaModelInstance* mm = GetMetaModelInstance()) mm->SetVariable(kExplodedVariable, std::uint8_t{1});
  HideWheels();
  // Must come before the occupants are killed, because the score depends on whether the player is
  // still the driver.
  IssueExplosionScore(issueScore, carBomb);
  DestroyWindowPhantoms();
  KillContainedEntities();
  // Starts the removal: the tick counts these 10 seconds down, then fades the car out and deletes
  // it.
  m_dieFadeTimer = 10.0f;
  m_exhaustVfxHandle.Kill();
  m_policeLightVfxHandle.Kill();
  m_lightSmokeVfxHandle.Kill();
  m_darkSmokeVfxHandle.Kill();
  m_burnVfxHandle.Kill();
  // All bits set means that no timer is held; the handle returns to that value so the timer is not
  // cleared twice.
  if (m_timerHandle != 0xFFFFFFFFu)
    if (Modules::HudTimerManager* timers = Modules::HudTimerManager::GetSingletonPtr()) timers->ClearTimer(m_timerHandle);
  m_timerHandle = 0xFFFFFFFFu;
}

// The player is scored for a car blown up by a bomb or after the player
// hurt it, unless the player drove it or it was one of the chase's cars.
void WhiteboxCar::IssueExplosionScore(bool issueScore, bool carBomb) const {
  constexpr std::uint32_t kScoreCarBombed = 0x3DA31B8C;
  constexpr std::uint32_t kScoreCarExploded = 0xD8563E90;
  if (!issueScore || (m_pPlayerDriver != nullptr && m_pPlayerDriver->HasPlayer()) ||
      (m_VehicleFlags & kVehicleFlagChaseCar) != 0)
    return;
  // Selects the damage base of the car, because the inflictor query takes the address of that
  // part.
  const VehicleDamage& damage = *this;
  // A bomb needs no proof; any other explosion scores when the damage record shows a hit by the
  // player.
  if (!carBomb && WeaponUtils::GetLastInflictorOfType(&damage, Modules::Player::kInterfaceId) == nullptr) return;
  Modules::ScoreKeeper* scores = Modules::ScoreKeeper::GetSingletonPtr();
  if (scores == nullptr) return;
  Modules::ScoreContext context(0);
  scores->IssueScoreEvent(carBomb ? kScoreCarBombed : kScoreCarExploded,
                          context.BuildDamageContext(*this, Modules::ScoreContext::kFlagPlayerCaused));
}

// The limit is how far m_curTime may fall below 0. As that starts at 1, the default of 3 gives
// about 4 seconds of burning before the explosion.
void WhiteboxCar::SetTimeLimit() {
  m_timeLimit = m_pPlayerDriver != nullptr && m_pPlayerDriver->HasPlayer()
                    ? m_pPlayerDriver->GetExtraTimeToGetOutOfExplodingCar()
                    : 3.0f;
}

// Checks the worst band first, and a value on the border belongs to the worse one. Say the maximum
// is 1000 and the thresholds are 0.1, 0.3 and 0.5: health 250 is above 100 but not above 300, so
// it is dark smoke. The thresholds must rise in that order for each band to be reachable.
WhiteboxCar::DamageBand WhiteboxCar::BandOfHealth() const {
  const float health = GetHealth(), max = GetMaxHealth();
  if (health <= m_BurnVfxThreshold * max) return kBandBurning;
  if (health <= m_DarkSmokeVfxThreshold * max) return kBandDarkSmoke;
  if (health <= m_LightSmokeVfxThreshold * max) return kBandLightSmoke;
  return kBandNone;
}

void WhiteboxCar::EnterBand(DamageBand band) {
  // Staying in the same band is no entry, so the counters and the log record changes alone.
  if (band == m_damageBand) return;
  m_damageBand = band;
  ++m_bandEntries[band];
  // Indexed by the band, so the texts must stay in the order of DamageBand.
  static const char* const kNames[] = {"none", "light smoke", "dark smoke", "burning"};
  ReportChannel().Print("Vehicles: car %08x enters %s\n", GetUID(), kNames[band]);
}

// Its caller, the tick, checks that the message exists and has not been sent before.
void WhiteboxCar::TriggerBelowMinHealth() {
  Framework::BasePtrMsgData data(this);
  PXD::SendMsg(m_belowMinHealthTarget, &data);
}

void WhiteboxCar::SendAvoidStreetMessage() {
  Modules::AvoidStreetEventData avoid;
  avoid.m_pEntity = this;
  avoid.m_position = GetPosition();
  PXD::SendMsg(Modules::NPC::iMsgAvoidStreetEvent, &avoid);
  // A car of family 9 is also announced as heard, with the angle limit off.
  if (m_ControllingFamily == 9) {
    Modules::HearCarEventData hear;
    hear.pCar = this;
    hear.bLimitAngle = false;
    PXD::SendMsg(Modules::NPC::iMsgHearCarEvent, &hear);
  }
}

// The registry's passes.

void WhiteboxCar::WhiteboxCarUpdate(Framework::Base& object) {
  // The registry hands over plain objects; one that is not a car of this class is passed over.
  if (auto* car = Framework::_QueryInterface<WhiteboxCar>(&object, kClassId)) car->WhiteboxCarUpdate();
}

void WhiteboxCar::WhiteboxCarTick(Framework::Base& object) {
  if (auto* car = Framework::_QueryInterface<WhiteboxCar>(&object, kClassId)) car->WhiteboxCarTick();
}

void WhiteboxCar::WhiteboxCarUpdate() {
  if (!IsInitialized()) return;
  UpdateSkidMarks(Time::g_simFrameTimeInSec, (m_VehicleFlags & kVehicleFlagSkidMarks) != 0);
  m_CarAudio.Update(*this);
  UpdateScrapes();
  // Bound occupants do not follow the car by themselves, so their matrices are rebuilt here from
  // the binding. Someone seated but not bound is left where he is.
  for (unsigned int i = 0; i < m_numSeatLocators && m_pEntitySeatAssignments != nullptr; ++i) {
    Framework::Entity* occupant = m_pEntitySeatAssignments[i].Get();
    if (occupant != nullptr && occupant->GetBindParent() != nullptr) occupant->UpdateMatrixFromBinding();
  }
  if ((m_VehicleFlags & kVehicleFlagPlayerAboard) != 0) {
    if (Modules::GameplayTracking* tracking = Modules::GameplayTracking::GetSingletonPtr()) {
      const float most = GetMaxHealth();
      tracking->UpdatePlayerVehicleSpeed(GetSpeedMPH());
      tracking->UpdatePlayerPedestrianSpeed(0.0f);
      // A maximum of almost 0 is reported as full health, which avoids the division.
      tracking->UpdatePlayerVehicleHealth(most > Modules::kTrackingEpsilon ? GetHealth() / most : 1.0f);
    }
    Modules::Player* player = Modules::GetFirstPlayer();
    if (player != nullptr && (player->m_PlayerFlags[0] & 0x40000000u) != 0) {
      ZwV3d v;
      GetLinearVelocity(v);
      // Brakes by 15 percent on each update and leaves the vertical speed to gravity: 20 becomes
      // 17, then 14.45. The factor is per call and is not scaled by the frame time.
      SetLinearVelocity(ZwV3d{v.x * 0.85f, v.y, v.z * 0.85f});
    }
  }
}

void WhiteboxCar::WhiteboxCarTick() {
  if (m_deleted) return;
  // 1. Fade-in.
  if (GetAlpha() < 1.0f) SetAlpha(std::min(1.0f, GetAlpha() + Time::g_simFrameTimeInSec));
  // 2.
  UpdateBlockers();
  // 3. Speed for the model.
  const float speed = IsInitialized() ? GetSpeedGUPS() : 0.0f;
  Framework::MetaModelInstance* mm = GetMetaModelInstance();
  // Speeds below 0.1 mph are shown as 0, so physics jitter does not make a parked car's model
  // react.
  if (mm != nullptr) mm->SetVariable(kSpeedVariable, speed < kStillSpeed ? 0.0f : speed);
  // 4.
  EnableExhaust(true);
  // 5. Zone damage for the model; zone words above 7 put out the lights.
  if (mm != nullptr) {
    mm->SetVariable(kDamageStateVariable, m_CurrentDamageState);
    // The lowest four bits hold the front value and the highest four the rear one. With 0x90000003
    // the front is 3 and stays lit, the rear is 9 and goes dark. Lights are put out here but not
    // switched on again.
    if ((m_CurrentDamageState & 0xF) > 7) mm->SetVariable(kFrontLightsVariable, std::uint8_t{0});
    if ((m_CurrentDamageState >> 28) > 7) mm->SetVariable(kRearLightsVariable, std::uint8_t{0});
  }
  // 6. Ground.
  if (GetPossessor() != nullptr) {
    bool supported = true;
    ReactToStateOfSupportGeometry(supported);
  } else {
    HandleMissingSupportGeometry(m_timeAtWhichSupportGeoCheckFailed);
  }
  // The ground checks above may have deleted the car, and nothing after this point should act on
  // it.
  if (m_deleted) return;
  // 7-8. Cover.
  const float health = GetHealth(), max = GetMaxHealth();
  // Cover is offered by a car that neither burns nor is down to its minimum health.
  const bool healthy = m_burnVfxHandle.IsEmpty() && m_damageBand != kBandBurning && health > m_minHealthThreshold * max;
  // Without a player the car counts as near, so its cover does not depend on one being there.
  bool near = true;
  if (Modules::Player* player = Modules::GetFirstPlayer()) {
    const ZwV3d a = player->GetPosition(), b = GetPosition();
    // Compares squares: 625 stands for 25 units.
    near = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z) < 625.0f;
  }
  const bool aboard = (m_VehicleFlags & kVehicleFlagPlayerAboard) != 0;
  if (!aboard && healthy && speed < kStillSpeed && near) {
    m_coverTime += Time::g_simFrameTimeInSec;
    // The car has to stand still for more than a second first. Node 3 serves as the sign that the
    // set exists; while it is missing, another attempt follows on each tick.
    if (m_coverTime > 1.0f && m_coverNodes[3].Get() == nullptr) {
      if (const int placed = GenerateCoverNodes())
        ReportChannel().Print("Vehicles: cover of car %08x: %d nodes offered\n", GetUID(), placed);
    }
  } else {
    m_coverTime = 0.0f;
    const ZwV3d p = GetPosition();
    const float dx = p.x - m_coverLoc.x, dy = p.y - m_coverLoc.y, dz = p.z - m_coverLoc.z;
    // Movement restarts the one-second wait at once, but nodes already placed stay until the car
    // is more than about 0.45 units, the root of 0.2, from where they were made.
    if ((aboard || !healthy || dx * dx + dy * dy + dz * dz > 0.2f || !near) && DeleteCoverNodes() > 0)
      ReportChannel().Print("Vehicles: cover of car %08x withdrawn\n", GetUID());
  }
  // 9-10. Bands.
  bool dead = health <= m_minHealthThreshold * max;
  const DamageBand band = BandOfHealth();
  if (band == kBandLightSmoke) {
    // Compares with the band of the previous tick, so the effect and the hijack happen on entry
    // alone. EnterBand has to come after this test, or the change would go unseen.
    if (m_damageBand != kBandLightSmoke && m_lightSmokeVfxHandle.IsEmpty()) {
      if ((m_VehicleFlags & kVehicleFlagPlayerDamageEmpties) != 0 && IsFirstPlayer(m_lastDamageRecord.m_inflictor.Get()))
        AttemptHijackVehicle();
      StartEffect(m_OnLightSmokeVFXguid, m_lightSmokeVfxHandle);
    }
    EnterBand(band);
  } else if (band == kBandDarkSmoke) {
    // Each worse band removes the smoke of the one before, so light and dark smoke do not overlap.
    m_lightSmokeVfxHandle.Kill();
    if (m_damageBand != kBandDarkSmoke && m_darkSmokeVfxHandle.IsEmpty())
      StartEffect(m_OnDarkSmokeVFXguid, m_darkSmokeVfxHandle);
    EnterBand(band);
  } else if (band == kBandBurning) {
    m_darkSmokeVfxHandle.Kill();
    // After the explosion the car remains in the burning band, and m_hasExploded keeps the fire
    // from being lit again.
    if (m_damageBand != kBandBurning && !m_hasExploded && m_burnVfxHandle.IsEmpty()) {
      StartEffect(m_OnBurnVFXguid, m_burnVfxHandle);
      // The flag allows one chain of warnings per car. Its first message comes after a random
      // delay of up to 2 seconds, so cars that catch fire together do not all warn on the same
      // frame.
      if (!iMsgInternalWarnAIPeriodicBroadcast.IsNull() && !m_warnLinked) {
        m_warnLinked = true;
        LinkMsg(iMsgInternalWarnAIPeriodicBroadcast);
        if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
          scheduler->SendDelayedMsgToEventHandler(iMsgInternalWarnAIPeriodicBroadcast, this, 2.0f * RandFloat(),
                                                  nullptr, Framework::EventScheduler::kFlagSurviveClear);
      }
    }
    EnterBand(band);
    // The limit is fixed on the first burning tick; who drives the car after that no longer
    // changes it.
    if (m_curTime == 1.0f) SetTimeLimit();
    m_curTime -= Time::g_simFrameTimeInSec;
    // While the player rides with a driver who can't be hurt, the explosion waits, though the
    // countdown goes on.
    const bool undamageableDriver = (m_VehicleFlags & kVehicleFlagPlayerAboard) != 0 &&
                                    GetVehicleDriver() != nullptr && !GetVehicleDriver()->IsDamageable();
    if (m_curTime <= -m_timeLimit && (m_GameplayFlags & VEHICLE_FLAG_ISINVULNERABLE) == 0 && !undamageableDriver) {
      // Burning out counts as dead even if the health is still above the minimum threshold, so the
      // message at the end of the tick goes out too.
      dead = true;
      if (Modules::Player* player = Modules::GetFirstPlayer()) player->SetLastCombatTime();
      m_burnVfxHandle.Kill();
      std::uint8_t exploded = 0;
      // The model's own state is asked as well, so a car that already shows as exploded does not
      // blow up again.
      if (mm != nullptr) mm->GetVariable(kExplodedVariable, exploded);
      if (exploded == 0 && !m_hasExploded) {
        Explode(true, m_OnExplodeVFXguid, false);
        SendFuelTruckExploded();
      }
      // Farther than 100 units from the camera the fade would not be noticed, so the car is
      // deleted straight away.
      if (Modules::GetDistanceFromCameraSquared(GetPosition()) > 10000.0f) DeleteSelf();
    }
  } else {
    EnterBand(band);
  }
  // 12. Die fade.
  if (m_dieFadeTimer != -1.0f) {
    // -1 means that no timer is running. When the 10 seconds set by Explode are over, this timer
    // is switched off and the fade below takes over in the same tick.
    if (m_dieFadeTimer <= 0.0f) {
      m_dieFadeTimer = -1.0f;
      m_fadeOutDeleteTimer = WHITEBOX_CAR_DELETE_FADE_TIME;
    } else {
      m_dieFadeTimer -= Time::g_simFrameTimeInSec;
    }
  }
  // 13. Fade-out.
  if (m_fadeOutDeleteTimer != -1.0f) {
    if (m_fadeOutDeleteTimer <= 0.0f) {
      m_fadeOutDeleteTimer = -1.0f;
      ReportChannel().Print("Vehicles: car %08x has faded out and is deleted\n", GetUID());
      DeleteSelf();
      return;
    }
    // Whoever is still seated gets out before the car vanishes under him. It runs on each tick of
    // the fade and finds empty seats after the first.
    ExitContainedEntities();
    // Set late in the tick, so it overrides the fade-in at the top, which would otherwise raise
    // the alpha again. It is the share of fade time left, beginning at 1.
    SetAlpha(m_fadeOutDeleteTimer / WHITEBOX_CAR_DELETE_FADE_TIME);
    m_fadeOutDeleteTimer -= Time::g_simFrameTimeInSec;
  }
  // 14.
  if (dead && (m_VehicleFlags & kVehicleFlagBelowMinHealthSent) == 0 && !m_belowMinHealthTarget.IsNull()) {
    // Makes the message a one-time event, although dead stays true on the ticks that follow.
    m_VehicleFlags |= kVehicleFlagBelowMinHealthSent;
    TriggerBelowMinHealth();
  }
  // 15. Siren broadcasts.
  if ((m_VehicleFlags & (kVehicleFlagHasSiren | kVehicleFlagSirenOn)) == (kVehicleFlagHasSiren | kVehicleFlagSirenOn)) {
    // Counts g_frameTimeSec, whereas the other timers of this tick use the simulation's frame
    // time.
    m_AvoidStreetMessageTimer += Time::g_frameTimeSec;
    if (m_AvoidStreetMessageTimer > m_AvoidStreetMessageInterval) {
      m_AvoidStreetMessageTimer = 0.0f;
      SendAvoidStreetMessage();
    }
  }
}

}  // namespace TULM::Vehicles
