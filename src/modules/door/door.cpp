// Doors: attributes, messages, opening and closing, locking, sounds, the
// knob and the graph node.
#include "modules/door/door.h"

#include <cmath>

#include "engine/core/matrix.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/camera_manager.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/logic.h"
#include "framework/core/resource_handler.h"
#include "framework/core/msg.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/stream_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "framework/toolkits/group_manager.h"
#include "modules/buildings/building_manager.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/sentient/sentient.h"
#include "modules/vehicles/node_finder_visitor.h"
#include "physics/collidable_info.h"
#include "physics/collision_filter.h"
#include "physics/conversions.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"
#include "physkit/shape.h"
#include "physkit/world.h"
#include "physkit/world_object.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

using Framework::Entity;
using Framework::Modules::RelinkMsg;
using Framework::Modules::ReleaseLinkedId;
using Framework::Modules::ReplaceRegistration;
using Framework::Modules::ReleaseRegisteredId;
namespace Nav = Framework::Navigation;

constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoDegrees = 0.034906585f;
constexpr float kHingeShift = 0.067f;
constexpr std::uint32_t kKnobStateVariable = 0x6F74AF5B;  // "KnobState"
constexpr std::uint32_t kLayerMaskMoving = 0x1004;        // player and camera
constexpr std::uint32_t kLayerMaskResting = 0x4BB34;
constexpr std::uint16_t kStreamLinkPriority = 0x8000;

PXD::CEventId g_postSpawn;

// The id is registered on first use and kept in g_postSpawn, so linking, unlinking and comparing
// all work with the same id.
PXD::CEventId& PostSpawnMsgId() {
  if (g_postSpawn.IsNull()) PXD::CEventHandler::RegisterMsg(g_postSpawn, "iMsgPostSpawnInitialize");
  return g_postSpawn;
}

hkWorld* World() {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

KZ::Core::Debug::Channel& Report() { return PXD::CResourceHandler::ReportChannel(); }

float DistanceSq(const ZwV3d& a, const ZwV3d& b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
}

ZwV3d Normalised(const ZwV3d& v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return len > 0.0f ? ZwV3d{v.x / len, v.y / len, v.z / len} : v;
}

}  // namespace

Door::Door(const PXD::CAttributePacket& packet) : DynamicObjectBehavior(packet) {
  // A first value only: PostSpawnInitialize takes the matrix again, and each new opening replaces
  // it with the pose the swing starts from.
  m_InitialMatrix = *GetMatrix();
  if (auto* groups = Framework::GroupManager::GetSingletonPtr()) groups->AddToReservedGroup(*this, kDoorsGroup);
}

Door::~Door() {
  if (Building* building = m_pBuilding.Get()) building->UnregisterDoor(this);
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PostSpawnMsgId());
  // These five ids were linked by RelinkMsg while reading the attributes, so they must be unlinked
  // as well as released. m_PlayerOpenedMessage is only ever sent by the door, so releasing its
  // registration is enough.
  for (PXD::CEventId* id : {&m_OpenDoorMessage, &m_OpenDoorOppositeDirectionMessage, &m_CloseDoorMessage,
                            &m_LockDoorMessage, &m_UnlockDoorMessage})
    ReleaseLinkedId(*this, *id);
  ReleaseRegisteredId(m_PlayerOpenedMessage);
  UnLinkMsg(Framework::iMsgStreamBeginUnload);
  UnLinkMsg(Framework::iMsgStreamLoadComplete);
  // The collidable was built over the sphere and the motion state, so it goes before both of them.
  // The sphere is reference counted, so the door drops its reference instead of deleting it.
  delete m_pCollidable;
  m_pCollidable = nullptr;
  if (m_pSphere != nullptr) m_pSphere->removeReference();
  m_pSphere = nullptr;
  delete m_pMotionState;
  m_pMotionState = nullptr;
  // A door that goes away while locked or held shut must not leave its navigation node blocked.
  // This does nothing if no node was found.
  SetGraphNodeBlockedStatus(false);
}

PXD::CAttributeHandler* Door::MakeNew(const PXD::CAttributePacket& packet) { return new Door(packet); }

bool Door::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId || interfaceId == DynamicObjectBehavior::kClassId || interfaceId == Entity::kClassId ||
      interfaceId == Framework::Base::kClassId) {
    out = this;
    return true;
  }
  out = nullptr;
  return false;
}

// Gives null when there is no player manager, no player in slot 0, or that player is not an
// entity, so callers have to test the result before using it.
const Entity* Door::Player() {
  Framework::PlayerManager* players = Framework::PlayerManager::GetSingletonPtr();
  Framework::BasePlayer* player = players != nullptr ? players->GetPlayer(0) : nullptr;
  void* entity = nullptr;
  if (player == nullptr || !player->QueryInterface(Entity::kClassId, entity)) return nullptr;
  return static_cast<const Entity*>(entity);
}

namespace {

// The player is seated in a vehicle.
bool PlayerInVehicle() {
  Framework::PlayerManager* players = Framework::PlayerManager::GetSingletonPtr();
  Framework::BasePlayer* player = players != nullptr ? players->GetPlayer(0) : nullptr;
  const Sentient* sentient = player != nullptr ? Framework::_QueryInterface<Sentient>(player, Sentient::kInterfaceId) : nullptr;
  return sentient != nullptr && sentient->GetVehicle() != nullptr;
}

}  // namespace

// --- attributes ---

void Door::HandleAttributes(const PXD::CAttributePacket& packet) {
  DynamicObjectBehavior::HandleAttributes(packet);
  // These two are gathered in locals because command 8 overwrites the whole flag word. Applying
  // them after the loop makes the result independent of the order of the commands.
  bool fixedAngles = false, shopBell = false;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        m_OpenTime = it->GetAs_f32();
        break;
      case 1:
        // Degrees become radians, raised by half: 60 gives 60 * 0.01745 * 1.5 = 1.571. Both fields
        // are set because m_DoorSpeed may be raised for one opening and is then restored from
        // m_DataDoorSpeed. Sliders use the same number as distance per second.
        m_DoorSpeed = m_DataDoorSpeed = it->GetAs_f32() * kDegToRad * 1.5f;
        break;
      case 2:
        m_forwardHingeOffset = it->GetAs_f32();
        break;
      case 3:
        m_backwardHingeOffset = it->GetAs_f32();
        break;
      case 4:
        fixedAngles = it->GetAs_bool();
        break;
      case 5:
        m_OpenForwardAngle = it->GetAs_f32() * kDegToRad;
        break;
      case 6:
        m_OpenBackwardAngle = it->GetAs_f32() * kDegToRad;
        break;
      case 7:
        m_SlideDistance = it->GetAs_f32();
        break;
      case 8:
        m_DoorFlags = it->GetAs_u32();
        // A null entity makes IsLocked look at the lock bit alone, leaving out the player-only
        // rule.
        m_knobState = IsLocked(nullptr) ? KNOB_Plain : KNOB_Highlighted;
        // A door whose data says its exterior opening has happened must not count its next opening
        // as the first one in OpenDoor.
        if ((m_DoorFlags & DOOR_FLAG_OPENED_EXTERIOR) != 0) m_DoorFlags |= DOOR_FLAG_OPENED_ONCE;
        break;
      case 9:
        m_BuildingGuid = it->GetAs_PXDGUID();
        break;
      case 10:
        m_DoorType = it->GetAs_u32();
        break;
      case 11:
        RelinkMsg(*this, m_OpenDoorMessage, it->GetAs_char_ptr());
        break;
      case 12:
        RelinkMsg(*this, m_OpenDoorOppositeDirectionMessage, it->GetAs_char_ptr());
        break;
      case 13:
        RelinkMsg(*this, m_CloseDoorMessage, it->GetAs_char_ptr());
        break;
      case 14:
        RelinkMsg(*this, m_LockDoorMessage, it->GetAs_char_ptr());
        break;
      case 15:
        RelinkMsg(*this, m_UnlockDoorMessage, it->GetAs_char_ptr());
        break;
      case 16:
        m_partnerGUID = it->GetAs_PXDGUID();
        break;
      case 17:
        shopBell = it->GetAs_bool();
        break;
      case 18:
        ReplaceRegistration(m_PlayerOpenedMessage, it->GetAs_char_ptr());
        break;
      case 19:
        m_AudioStyle = it->GetAs_u32();
        break;
      case 20: {
        const guid128_t id = it->GetAs_PXDGUID();
        if (id.IsClear()) break;
        // An id that is not valid is stored as the clear id, so HasLockingStream has a single
        // value to test and the door behaves as if it had no stream.
        m_LockingStreamGUID = id.IsValid() ? id : guid128_t(Common::ForceClear{});
        if (!HasLockingStream()) break;
        // The notification the stream's state calls for next.
        m_bUnloadStreamMsgLinked = LockingStreamReady() ? 1 : 0;
        // Just one of the two stream messages is linked at a time, and m_bUnloadStreamMsgLinked
        // tells which. HandleEvents swaps them each time the awaited one arrives for this door's
        // stream.
        LinkMsg(m_bUnloadStreamMsgLinked != 0 ? Framework::iMsgStreamBeginUnload : Framework::iMsgStreamLoadComplete,
                kStreamLinkPriority);
        break;
      }
      default:
        break;
    }
  }
  if (fixedAngles) m_DoorFlags |= DOOR_FLAG_FIXED_OPEN_ANGLES;
  if (shopBell) m_DoorFlags |= DOOR_FLAG_SHOP_BELL;
  // The type is stored in the wrapper and also applied to a body that already exists. A keyframed
  // body is not pushed about by the simulation; its pose comes from MoveBody.
  GetRigidBodyWrapper().m_MotionType = hkMotion::MOTION_KEYFRAMED;
  if (hkRigidBody* body = GetRigidBody()) {
    body->getCollidableRw()->setCollisionFilterInfo(Havok::CalcFilterInfo(Havok::LAYER_WORLD, 31, 0));
    body->setMotionType(hkMotion::MOTION_KEYFRAMED, HK_ENTITY_ACTIVATION_DO_ACTIVATE,
                        HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
  }
}

// --- messages ---

void Door::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    const float dt = Entity::GetFrameTime();
    // The door moves before the message timer is counted down. The tick is linked in
    // PostSpawnInitialize, so neither happens before that.
    Update(dt);
    if ((m_DoorFlags & DOOR_FLAG_LOCKED_MSG_SUPPRESSED) != 0) {
      m_LockedMsgSuppressTime -= dt;
      if (m_LockedMsgSuppressTime <= 0.0f) m_DoorFlags &= ~DOOR_FLAG_LOCKED_MSG_SUPPRESSED;
    }
  } else if (HasLockingStream() && msg.IsMsg(Framework::iMsgStreamBeginUnload) && m_bUnloadStreamMsgLinked != 0) {
    if (IsLockingStreamEvent(msg)) {
      // The stream is about to go, so an open door has to shut even if someone stands in it. The
      // flag makes Update skip the room and camera tests and makes OpenDoor refuse everyone but
      // the player.
      m_DoorFlags |= DOOR_FLAG_HELD_SHUT;
      SetGraphNodeBlockedStatus(true);
      UnLinkMsg(Framework::iMsgStreamBeginUnload);
      LinkMsg(Framework::iMsgStreamLoadComplete, kStreamLinkPriority);
      m_bUnloadStreamMsgLinked = 0;
    }
  } else if (HasLockingStream() && msg.IsMsg(Framework::iMsgStreamLoadComplete) && m_bUnloadStreamMsgLinked == 0) {
    if (IsLockingStreamEvent(msg)) {
      m_DoorFlags &= ~DOOR_FLAG_HELD_SHUT;
      // The stream is back, but a door that is locked in its own right keeps its node blocked.
      if ((m_DoorFlags & DOOR_FLAG_LOCKED) == 0) SetGraphNodeBlockedStatus(false);
      UnLinkMsg(Framework::iMsgStreamLoadComplete);
      LinkMsg(Framework::iMsgStreamBeginUnload, kStreamLinkPriority);
      m_bUnloadStreamMsgLinked = 1;
    }
  } else if (msg.IsMsg(PostSpawnMsgId())) {
    PostSpawnInitialize();
  } else if (!m_OpenDoorMessage.IsNull() && msg.IsMsg(m_OpenDoorMessage)) {
    // The door passes itself as opener, which OpeningDirectionFromEntity answers with a fixed
    // side. The velocity of -1 is below the threshold of 1, so the swing runs at normal speed.
    OpenDoor(*this, -1.0f);
  } else if (!m_OpenDoorOppositeDirectionMessage.IsNull() && msg.IsMsg(m_OpenDoorOppositeDirectionMessage)) {
    // The flag is needed only during the call, because the direction is chosen inside it. Clearing
    // it afterwards keeps the next opening on the usual side.
    m_DoorFlags |= DOOR_FLAG_OPEN_OPPOSITE;
    OpenDoor(*this, -1.0f);
    m_DoorFlags &= ~DOOR_FLAG_OPEN_OPPOSITE;
  } else if (!m_CloseDoorMessage.IsNull() && msg.IsMsg(m_CloseDoorMessage)) {
    if ((m_DoorFlags & DOOR_FLAG_CLOSE_ONCE) != 0) {
      // Held shut makes the next Update close an open door without testing for room. Update takes
      // the flag off again as the closing starts, so the door can be opened later.
      m_DoorFlags |= DOOR_FLAG_HELD_SHUT;
    } else if (HasLockingStream() && m_State == DOOR_STATE_Open && !LockingStreamReady()) {
      // An open door whose stream is not ready closes unconditionally too; here the flag stays
      // until FinishClosing removes it.
      m_DoorFlags |= DOOR_FLAG_HELD_SHUT;
    }
    // An ordinary close request is dropped, not postponed, when a character stands in the way.
    if ((m_DoorFlags & DOOR_FLAG_HELD_SHUT) == 0 && EnoughRoomToClose()) ForceClose();
  } else if (!m_LockDoorMessage.IsNull() && msg.IsMsg(m_LockDoorMessage)) {
    SetLockedState(true, false, true);
  } else if (!m_UnlockDoorMessage.IsNull() && msg.IsMsg(m_UnlockDoorMessage)) {
    SetLockedState(false, false, true);
  }
  // The base class sees every message, including those the door has just handled.
  DynamicObjectBehavior::HandleEvents(msg);
}

// Completes the door once it stands in the world. It runs once, guarded by m_bPostSpawned, and
// until it has built the probe OpenDoor refuses to open, since m_pCollidable is still null.
void Door::PostSpawnInitialize() {
  if (m_bPostSpawned) return;
  m_bPostSpawned = true;
  LinkMsgOnce(PXD::iMsgRunningTick);
  // The room-to-close probe: a sphere of the door's radius at its position.
  const ZwV3d p = GetPosition();
  m_pMotionState = new hkMotionState();
  m_pMotionState->getTransform() = hkTransform(hkQuaternion(0.0f, 0.0f, 0.0f, 1.0f), hkVector4(p.x, p.y, p.z, 1.0f));
  m_pSphere = new hkSphereShape(GetRadius());
  m_pCollidable = new hkCollidable(m_pSphere, m_pMotionState, Havok::CalcFilterInfo(Havok::LAYER_LARGE_OBJECT, 31, 0));
  Havok::CollidableInfo* record = GetCollidableInfo();
  // The record is filled from the resource only if it has no Havok object yet. The body then takes
  // its filter info from the record, replacing the value set in HandleAttributes.
  if (hkRigidBody* body = GetRigidBody(); body != nullptr && record != nullptr && record->GetHavokObject() == nullptr) {
    record->SetupFromResource(body, body, GetResourceHeader(), this, Havok::LAYER_LARGE_OBJECT, 0x00810000);
    body->getCollidableRw()->setCollisionFilterInfo(Havok::AsFilterInfo(record));
  }
  UpdateCollisionStatus(true);
  // The partner is looked up by id only if none is set yet. If it cannot be found or is not a
  // door, the pointer stays null and this door works alone.
  if (m_pPartnerDoor.Get() == nullptr && m_partnerGUID.IsValid() && !m_partnerGUID.IsClear()) {
    if (auto* sim = Framework::SimManager::GetSingletonPtr()) {
      void* door = nullptr;
      Framework::Base* partner = sim->FindBase(m_partnerGUID);
      if (partner != nullptr && partner->QueryInterface(kClassId, door)) m_pPartnerDoor = static_cast<Door*>(door);
    }
  }
  // The place of the shut door. Opening a hinged door shifts its position, and Update returns to
  // this one while closing.
  m_originalPosition = GetPosition();
  m_InitialMatrix = *GetMatrix();
  SetupGraphNode();
  BindToBuilding();
  UnLinkMsg(PostSpawnMsgId());
}

void Door::BindToBuilding() {
  // An unset or invalid id is normal and means the door belongs to no building.
  if (m_BuildingGuid.IsClear() || !m_BuildingGuid.IsValid()) return;
  auto* sim = Framework::SimManager::GetSingletonPtr();
  Framework::Base* found = sim != nullptr ? sim->FindBase(m_BuildingGuid) : nullptr;
  auto* building = found != nullptr ? Framework::_QueryInterface<Building>(found, Building::kClassId) : nullptr;
  if (building == nullptr) return;
  // The destructor unregisters through this pointer, so it is set together with the registration.
  m_pBuilding = building;
  building->RegisterDoor(this);
}

// --- opening ---

bool Door::OpenDoor(const Entity& opener, float velocity) {
  // This test comes first and holds for the player as well: nobody opens a door whose stream is
  // not fully there.
  if (HasLockingStream() && !LockingStreamReady()) return false;
  const Entity* player = Player();
  const bool byPlayer = player != nullptr && &opener == player;
  if (!byPlayer && (m_DoorFlags & (DOOR_FLAG_SAFEHOUSE | DOOR_FLAG_HELD_SHUT)) != 0) return false;
  if (m_pCollidable == nullptr) return false;
  if (Door* partner = m_pPartnerDoor.Get(); partner != nullptr && partner != this) {
    partner->m_OpeningVelocity = velocity;
    // The partner gets DoOpenDoor, not OpenDoor, so two doors that name each other do not call
    // back and forth without end. Its result does not affect the one returned here.
    partner->DoOpenDoor(opener);
  }
  m_OpeningVelocity = velocity;
  const bool opened = DoOpenDoor(opener);
  Building* building = m_pBuilding.Get();
  if (building == nullptr || !building->HasStore()) return opened;
  if (!opened && byPlayer && (m_DoorFlags & DOOR_FLAG_LOCKED_MSG_SUPPRESSED) == 0) {
    // The flag keeps the message from coming up on each attempt. HandleEvents counts the 4 seconds
    // down and then clears it.
    m_DoorFlags |= DOOR_FLAG_LOCKED_MSG_SUPPRESSED;
    m_LockedMsgSuppressTime = kLockedMessageSuppressTime;
    building->GetStore().DisplayLockedHUDMsg();
  } else if (opened && (m_DoorFlags & DOOR_FLAG_OPENED_ONCE) == 0) {
    // Decided at the first successful opening only, since OPENED_ONCE is set right after it. An
    // interior portal is marked as opened but not as an exterior opening.
    if (!BuildingManager::IsInteriorPortal(*this)) m_DoorFlags |= DOOR_FLAG_OPENED_EXTERIOR;
    m_DoorFlags |= DOOR_FLAG_OPENED_ONCE;
  }
  return opened;
}

// Starts the movement for one door, without looking at its partner or at who may open it.
bool Door::DoOpenDoor(const Entity& opener) {
  // Set before the early returns, so using a door that is already open restarts its wait before
  // closing.
  m_TimeUntilClose = m_OpenTime;
  if (m_State == DOOR_STATE_Open || m_State == DOOR_STATE_Opening) return false;
  // A closing door turns round from where it is. It keeps its side, its target angle and its
  // speed, and since no new opening starts there is no sound and no message.
  if (m_State == DOOR_STATE_Closing) {
    m_State = DOOR_STATE_Opening;
    return false;
  }
  // OpenDoor has found the stream ready for the door it was asked to open, so a leftover mark
  // would only make Update shut that door again as soon as it is open.
  if (HasLockingStream()) m_DoorFlags &= ~DOOR_FLAG_HELD_SHUT;
  if ((m_DoorFlags & DOOR_FLAG_LOCKED) != 0) {
    UpdateAudio(AUDIO_Locked);
    return false;
  }
  SetVisualState(KNOB_Plain);
  m_State = DOOR_STATE_Opening;
  Report().Print("Door 0x%08X: opening\n", GetUID());
  m_CurPos = 0.0f;
  if (!IsSlider()) {
    // The swing starts two degrees off zero because the sign of m_CurPos carries the side it turns
    // to. UpdateRotation reads that sign each frame, and a start at zero would always count as
    // positive.
    m_CurPos = kTwoDegrees;
    const float d = DetermineOpeningDirection(opener);
    ZwMatrix m = *GetMatrix();
    ZwV3d a = m.at;
    const ZwV3d r = m.right, p = m.pos;
    if (d < 0.0f) {
      m_CurPos = -kTwoDegrees;
      // The pivot moves along the door's facing axis before the swing. With the default offset of
      // 0.2 that is 0.2 - 0.067 = 0.133.
      const float k = m_forwardHingeOffset - kHingeShift;
      m.pos = ZwV3d{p.x + a.x * k, p.y + a.y * k, p.z + a.z * k};
    } else {
      // From here on a points to the other side, both for the pivot and for the ray below. With
      // the default offset the shift is 0.2 + 0.067 = 0.267 along it, plus 0.067 along the right
      // axis.
      a = ZwV3d{-a.x, -a.y, -a.z};
      const float k = m_backwardHingeOffset + kHingeShift;
      m.pos = ZwV3d{p.x + a.x * k + r.x * kHingeShift, p.y + a.y * k + r.y * kHingeShift,
                    p.z + a.z * k + r.z * kHingeShift};
    }
    SetMatrix(m);
    if ((m_DoorFlags & DOOR_FLAG_FIXED_OPEN_ANGLES) != 0) {
      m_OpenAngle = d < 0.0f ? m_OpenForwardAngle : m_OpenBackwardAngle;
    } else {
      // The free swing: a ray across the door's sweep.
      const ZwV3d from{p.x + 0.5f * a.x + 0.05f * r.x, p.y + 0.5f * a.y + 0.05f * r.y + 0.5f,
                       p.z + 0.5f * a.z + 0.05f * r.z};
      const ZwV3d to{from.x - 1.4f * r.x, from.y - 1.4f * r.y, from.z - 1.4f * r.z};
      // Used when the ray hits nothing or there is no world to ask.
      m_OpenAngle = 3.1066861f;  // 178 degrees
      if (hkWorld* world = World()) {
        Havok::FilteredWorldRayCastInput input(from, to, 0x40002u, 0x80000000u, nullptr, 0);
        hkWorldRayCastOutput output;
        world->castRay(input, output);
        // The hit fraction runs from 0 to 1 and gives 88 to 178 degrees. A hit halfway gives 1.536
        // + asin(0.5) = 1.536 + 0.524 = 2.06 radians, about 118 degrees; a hit at the far end
        // equals the value for no hit.
        if (output.hasHit()) m_OpenAngle = 1.5358897f + std::asin(output.m_hitFraction);
      }
    }
    // A wide opening turns faster; the data's speed comes back once the door has closed.
    m_DoorSpeed = m_OpenAngle > kWideOpeningAngle ? m_DataDoorSpeed * kWideOpeningSpeedFactor : m_DataDoorSpeed;
  }
  // Taken after the pivot shift and before any turning: UpdateRotation measures its angle from
  // this pose, and CameraAndPlayerOnSameSide uses its facing axis.
  m_InitialMatrix = *GetMatrix();
  UpdateAudio(AUDIO_Opened);
  UpdateCollisionStatus(false);
  const Entity* player = Player();
  // Sent only when the player starts the opening. A door opened by a message has itself as opener
  // and does not send it.
  if (player != nullptr && &opener == player && !m_PlayerOpenedMessage.IsNull()) PXD::SendMsg(m_PlayerOpenedMessage);
  return true;
}

// Only the sign of the result counts. When somebody else opens the door while the player is near,
// the player's position decides the side. Near means within twice GetRadius: 2 units for a door 1
// unit wide.
float Door::DetermineOpeningDirection(const Entity& opener) const {
  const Entity* player = Player();
  if (player != nullptr && player != &opener) {
    const float reach = 2.0f * GetRadius();
    if (DistanceSq(player->GetPosition(), GetPosition()) <= reach * reach) return OpeningDirectionFromEntity(*player);
  }
  return OpeningDirectionFromEntity(opener);
}

float Door::OpeningDirectionFromEntity(const Entity& e) const {
  // The door has no position relative to itself, so the flag picks the side; the dot product below
  // would give zero.
  if (&e == this) return (m_DoorFlags & DOOR_FLAG_OPEN_OPPOSITE) != 0 ? -1.0f : 1.0f;
  const ZwV3d d{e.GetPosition().x - GetPosition().x, e.GetPosition().y - GetPosition().y,
                e.GetPosition().z - GetPosition().z};
  const ZwV3d& a = GetMatrix()->at;
  // Positive when the entity is on the side the facing axis points to. The value is not
  // normalised, and DoOpenDoor treats zero like positive.
  return d.x * a.x + d.y * a.y + d.z * a.z;
}

// --- the frame ---

void Door::Update(float dt) {
  switch (m_State) {
    case DOOR_STATE_Closed:
      return;
    case DOOR_STATE_Open: {
      bool close = (m_DoorFlags & (DOOR_FLAG_FORCE_CLOSE | DOOR_FLAG_HELD_SHUT)) != 0 ||
                   ((m_DoorFlags & DOOR_FLAG_STAY_OPEN_FOR_VEHICLE) == 0 && PlayerInVehicle()) ||
                   ((m_DoorFlags & DOOR_FLAG_SAFEHOUSE) != 0 && CameraAndPlayerOnSameSide());
      if (!close) {
        const Entity* player = Player();
        // The time runs only while the player is more than 10 units away, and pauses when he comes
        // back. An open time of 3 at 0.5 per tick reaches 0 after six ticks and closes on the
        // seventh. The default open time of -1 fails the second test, so such a door never closes
        // by waiting.
        if (player != nullptr && DistanceSq(player->GetPosition(), GetPosition()) > kPlayerAwayDistanceSq &&
            m_TimeUntilClose >= 0.0f) {
          m_TimeUntilClose -= dt;
          close = m_TimeUntilClose < 0.0f;
        }
      }
      if (!close) return;
      // Unless it is held shut, the door closes only with no character in the way and with camera
      // and player on one side. Otherwise the wait starts again. A forced close keeps its flag
      // here and is tried again on the next tick.
      if ((m_DoorFlags & DOOR_FLAG_HELD_SHUT) == 0 && !(EnoughRoomToClose() && CameraAndPlayerOnSameSide())) {
        m_TimeUntilClose = m_OpenTime;
        return;
      }
      m_DoorFlags &= ~DOOR_FLAG_FORCE_CLOSE;
      if ((m_DoorFlags & DOOR_FLAG_CLOSE_ONCE) != 0) m_DoorFlags &= ~DOOR_FLAG_HELD_SHUT;
      m_State = DOOR_STATE_Closing;
      Report().Print("Door 0x%08X: closing\n", GetUID());
      UpdateCollisionStatus(false);
      m_TimeUntilClose = 0.0f;
      return;
    }
    case DOOR_STATE_Closing:
    case DOOR_STATE_Opening:
      // Under 90 degrees from shut, the pivot shift made at opening is undone, so the door ends
      // exactly where it was placed.
      if (m_State == DOOR_STATE_Closing && !IsSlider() && std::fabs(m_CurPos) < kHalfPi) {
        ZwMatrix m = *GetMatrix();
        m.pos = m_originalPosition;
        SetMatrix(m);
      }
      // Touch sets the blocked flag during closing, and the door then skips this tick's movement.
      // The flag is cleared below, so the contact has to be reported again to keep the door still.
      // A door held shut moves regardless.
      if ((m_DoorFlags & DOOR_FLAG_CLOSING_BLOCKED) == 0 || (m_DoorFlags & DOOR_FLAG_HELD_SHUT) != 0) {
        if (IsSlider()) {
          UpdateTranslation(m_State == DOOR_STATE_Opening, dt);
        } else {
          UpdateRotation(m_State == DOOR_STATE_Opening, dt);
        }
      }
      m_DoorFlags &= ~DOOR_FLAG_CLOSING_BLOCKED;
      return;
  }
}

// Common end of both kinds of movement. Setting m_CurPos to exactly zero lets UpdateRotation,
// which goes on after this call, place the door at its starting angle without remainder.
void Door::FinishClosing() {
  m_State = DOOR_STATE_Closed;
  Report().Print("Door 0x%08X: shut\n", GetUID());
  m_CurPos = 0.0f;
  m_DoorSpeed = m_DataDoorSpeed;
  UpdateAudio(AUDIO_Closed);
  UpdateCollisionStatus(true);
  if ((m_DoorFlags & DOOR_FLAG_LOCKED) == 0) SetVisualState(KNOB_Highlighted);
  if ((m_DoorFlags & DOOR_FLAG_SAFEHOUSE) != 0) SafeHouseManager::SafeHouseDoorClosedEvent();
  // The hold has done its work. If the stream is still not ready, OpenDoor refuses by asking the
  // stream itself.
  if (HasLockingStream()) m_DoorFlags &= ~DOOR_FLAG_HELD_SHUT;
}

void Door::UpdateRotation(bool opening, float dt) {
  // With the default speed this is 1.571 * 1.047 = 1.645 radians per second, or about 3.1 degrees
  // in a frame of 1/30 second.
  float step = kHalfPi * m_DoorSpeed * dt;
  // A hard push makes the door four times as fast. The velocity is kept until the next opening, so
  // the closing that follows is just as fast.
  if (m_OpeningVelocity > 1.0f) step *= 4.0f;
  const float side = m_CurPos < 0.0f ? -1.0f : 1.0f;
  if (opening) {
    // The angle is handled as a magnitude and gets its side back afterwards. It stops exactly at
    // m_OpenAngle, whatever the length of the frame.
    float at = std::fabs(m_CurPos) + step;
    if (at >= m_OpenAngle) {
      at = m_OpenAngle;
      m_State = DOOR_STATE_Open;
      Report().Print("Door 0x%08X: open\n", GetUID());
      m_TimeUntilClose = m_OpenTime;
      UpdateCollisionStatus(true);
    }
    m_CurPos = side * at;
  } else {
    const float at = std::fabs(m_CurPos) - step;
    if (at <= 0.0f) {
      FinishClosing();
    } else {
      m_CurPos = side * at;
    }
  }
  // The heading is worked out afresh from the stored pose instead of turning the current matrix a
  // little further, so rounding errors do not add up. A facing axis of (0, 0, 1) gives 0 and (1,
  // 0, 0) gives 90 degrees.
  const float base = std::atan2(m_InitialMatrix.at.x, m_InitialMatrix.at.z);
  ZwMatrix m = *GetMatrix();
  const ZwV3d pos = m.pos;
  SetRotation(ZwV3d{0, 1, 0}, base + m_CurPos);
  m = *GetMatrix();
  // The position from before the turn is put back, so that only the heading changes here.
  m.pos = pos;
  SetMatrix(m);
  MoveBody();
}

void Door::UpdateTranslation(bool opening, float dt) {
  const ZwMatrix& m = *GetMatrix();
  ZwV3d dir = m_DoorType == DOOR_TYPE_Slider_Horizontal_Left    ? ZwV3d{-m.right.x, -m.right.y, -m.right.z}
              : m_DoorType == DOOR_TYPE_Slider_Horizontal_Right ? m.right
                                                                : m.up;
  dir = Normalised(dir);
  float step = m_DoorSpeed * dt;
  if (m_OpeningVelocity > 1.0f) step *= 4.0f;
  float moved = 0.0f;
  if (opening) {
    // The last step is cut to what is left: at 0.95 of 1.0, a step of 0.1 becomes 0.05. Movement
    // is relative, so the steps out and back must add up to the same distance or the door would
    // creep from its place.
    if (m_CurPos + step >= m_SlideDistance) step = m_SlideDistance - m_CurPos;
    if (step < 0.0f) step = 0.0f;
    m_CurPos += step;
    moved = step;
    if (m_CurPos >= m_SlideDistance) {
      m_State = DOOR_STATE_Open;
      Report().Print("Door 0x%08X: open\n", GetUID());
      m_TimeUntilClose = m_OpenTime;
    }
  } else {
    if (m_CurPos - step <= 0.0f) step = m_CurPos > 0.0f ? m_CurPos : 0.0f;
    m_CurPos -= step;
    // Taken before FinishClosing, which resets m_CurPos while the last step still has to be
    // applied.
    moved = -step;
    if (m_CurPos <= 0.0f) FinishClosing();
  }
  Translate(ZwV3d{dir.x * moved, dir.y * moved, dir.z * moved});
  MoveBody();
}

// Copies the entity's pose to the rigid body, so that collision follows the visible door. Both
// movement methods call it last, after the matrix has its final value for the frame.
void Door::MoveBody() {
  hkRigidBody* body = GetRigidBody();
  if (body == nullptr) return;
  const ZwMatrix& m = *GetMatrix();
  hkRotation rotation;
  Havok::ZwMatrix_hkRotation_Copy33_Normalize(m, rotation);
  hkQuaternion q;
  q.set(rotation);
  body->setTransform(hkTransform(q, hkVector4(m.pos.x, m.pos.y, m.pos.z, 1.0f)));
}

bool Door::Touch(Entity*, int, const hkRootCdPoint&) {
  // Only noted here; the next Update acts on it and clears it.
  if (m_State == DOOR_STATE_Closing) m_DoorFlags |= DOOR_FLAG_CLOSING_BLOCKED;
  return false;
}

// On is for a door at rest, off for one in motion. The whole layer mask is replaced, so bits set
// elsewhere in it do not survive.
void Door::UpdateCollisionStatus(bool on) {
  Havok::CollidableInfo* record = GetCollidableInfo();
  if (GetRigidBody() == nullptr || record == nullptr) return;
  record->m_detailedFilterInfo.m_layerMask = on ? kLayerMaskResting : kLayerMaskMoving;
}

bool Door::EnoughRoomToClose() const {
  // With no probe or no physics world nothing can be tested, and the door is allowed to close.
  if (m_pCollidable == nullptr) return true;
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  if (manager == nullptr || manager->mp_World == nullptr) return true;
  // A character in the doorway (its proxy's phantom in the probe) keeps the door open.
  hkAllCdBodyPairCollector pairs;
  manager->mp_World->getPenetrations(m_pCollidable, *manager->mp_World->getCollisionInput(), pairs);
  for (int i = 0; i < pairs.getNumHits(); ++i) {
    Framework::Entity* entity = Havok::GetEntity(pairs.getHit(i).m_rootCollidableB);
    // Only characters hold the door open; other bodies inside the probe are passed over.
    if (entity != nullptr && Framework::_QueryInterface<Sentient>(entity, Sentient::kInterfaceId) != nullptr) return false;
  }
  return true;
}

bool Door::CameraAndPlayerOnSameSide() const {
  // Without a player nobody sees the door move.
  const Entity* player = Player();
  if (player == nullptr) return true;
  const ZwV3d& n = m_InitialMatrix.at;
  const ZwV3d door = GetPosition(), pp = player->GetPosition();
  // Without a valid camera the player's position stands in for it, and the test then passes unless
  // he is exactly in the door's plane.
  ZwV3d camera = pp;
  if (auto* cameras = Framework::CameraManager::GetSingletonPtr(); cameras != nullptr && cameras->IsActiveCameraValid(0))
    camera = cameras->GetActiveCamPos(0);
  const float c = (camera.x - door.x) * n.x + (camera.y - door.y) * n.y + (camera.z - door.z) * n.z;
  const float p = (pp.x - door.x) * n.x + (pp.y - door.y) * n.y + (pp.z - door.z) * n.z;
  // The signed distances from the door's plane must have the same sign: -2 and 0.5 give -1, so the
  // door lies between camera and player. Zero, exactly in the plane, counts as not on the same
  // side.
  return c * p > 0.0f;
}

// --- locking ---

bool Door::IsLocked(const Entity* entity) const {
  if (entity != nullptr && (m_DoorFlags & DOOR_FLAG_PLAYER_ONLY) != 0) {
    // A player-only door is locked for everyone else whatever its lock bit says; for the player
    // the bit decides.
    return entity != Player() || (m_DoorFlags & DOOR_FLAG_LOCKED) != 0;
  }
  return (m_DoorFlags & DOOR_FLAG_LOCKED) != 0;
}

bool Door::IsConnectedToBuildingLockedState() const {
  return m_pBuilding.Get() != nullptr && (m_DoorFlags & DOOR_FLAG_IGNORE_BUILDING_LOCK) == 0;
}

// Changes the lock and brings knob, building and navigation node into line. Callers that want to
// change this door alone pass false for copyToBuilding.
void Door::SetLockedState(bool locked, bool forceClose, bool copyToBuilding) {
  Report().Print("Door 0x%08X: %s\n", GetUID(), locked ? "locked" : "unlocked");
  if (locked) {
    m_DoorFlags |= DOOR_FLAG_LOCKED;
    if (forceClose) ForceClose();
    SetVisualState(KNOB_Plain);
  } else {
    m_DoorFlags &= ~DOOR_FLAG_LOCKED;
    // An unlocked door that is still open or moving stays plain; FinishClosing highlights the knob
    // once it is shut.
    if (IsClosed()) SetVisualState(KNOB_Highlighted);
  }
  if (copyToBuilding && IsConnectedToBuildingLockedState()) m_pBuilding.Get()->SynchLockedState(locked);
  SetupGraphNode();
}

bool Door::IsReadyToOpen() const { return IsClosed() && (!HasLockingStream() || LockingStreamReady()); }

void Door::SetSafeHouseFlag(bool on) {
  if (on) {
    m_DoorFlags |= DOOR_FLAG_SAFEHOUSE;
    // The node is blocked even if the door is unlocked, in keeping with OpenDoor, which refuses
    // everyone but the player. Removing the flag returns the node to what the lock calls for.
    SetGraphNodeBlockedStatus(true);
  } else {
    m_DoorFlags &= ~DOOR_FLAG_SAFEHOUSE;
    SetGraphNodeBlockedStatus((m_DoorFlags & DOOR_FLAG_LOCKED) != 0);
  }
}

// Only a request: Update acts on it once the door is fully open, and the room and camera tests
// still apply.
void Door::ForceClose() {
  m_DoorFlags |= DOOR_FLAG_FORCE_CLOSE;
  m_TimeUntilClose = 0.0f;
}

bool Door::IsLockingStreamEvent(const PXD::CMsg& msg) const {
  // A stream the manager no longer knows counts as the invalid id.
  const auto* event = static_cast<const Framework::StreamEvent*>(msg.pData);
  Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr();
  const Framework::Stream* stream =
      event != nullptr && streams != nullptr ? streams->StreamFromHandle(event->GetStreamHandle()) : nullptr;
  const std::uint32_t id = stream != nullptr ? stream->m_guid.m_data : Framework::Stream::kNoGuid;
  return id == LockingStreamId();
}

bool Door::LockingStreamReady() const {
  Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr();
  // No stream manager or no locking stream gives false, so callers have to ask HasLockingStream
  // first to tell a door without a stream from one that is waiting.
  if (streams == nullptr || !HasLockingStream()) return false;
  const std::uint32_t handle = streams->GetStreamHandle(Common::guid32_t(LockingStreamId()));
  return handle != 0 && streams->IsAllDispatched(handle);
}

// --- knob ---

void Door::SetVisualState(KnobStateEnum state) {
  // The state is kept even if there is no model instance to show it.
  m_knobState = static_cast<std::uint8_t>(state);
  if (Framework::MetaModelInstance* instance = GetMetaModelInstance())
    instance->SetVariable(kKnobStateVariable, static_cast<std::uint8_t>(state));
}

void Door::EnableKnobGlow() {
  SetVisualState(!IsLocked(nullptr) && IsClosed() ? KNOB_Highlighted : KNOB_Plain);
}

void Door::DisableKnobGlow() { SetVisualState(KNOB_Plain); }

// --- size ---

// The door's world box; the body's (with tolerance 0.1) when the entity has none.
void Door::WorldBox(ZwV3d& mins, ZwV3d& maxs) const {
  GetAABBMinsMaxs(mins, maxs);
  // The box counts as missing only if it is flat in both x and z; its height is not looked at. If
  // the body cannot help either, the caller gets this empty box.
  if (maxs.x - mins.x > 0.0f || maxs.z - mins.z > 0.0f) return;
  const hkRigidBody* body = GetRigidBody();
  if (body == nullptr || body->getCollidable()->getShape() == nullptr) return;
  hkTransform t;
  body->getTransform(t);
  hkAabb box;
  body->getCollidable()->getShape()->getAabb(t, 0.1f, box);
  mins = ZwV3d{box.m_min.m_x, box.m_min.m_y, box.m_min.m_z};
  maxs = ZwV3d{box.m_max.m_x, box.m_max.m_y, box.m_max.m_z};
}

float Door::GetRadius() const {
  ZwV3d mins, maxs;
  WorldBox(mins, maxs);
  const float x = maxs.x - mins.x, z = maxs.z - mins.z;
  // The larger horizontal extent in full, not half of it: a box of 1.2 by 0.1 gives 1.2.
  return x > z ? x : z;
}

void Door::GetCenter(ZwV3d& out) const {
  ZwV3d mins, maxs;
  WorldBox(mins, maxs);
  // The middle of the box in the ground plane, but at the height of the door's own position.
  out = ZwV3d{0.5f * (mins.x + maxs.x), GetPosition().y, 0.5f * (mins.z + maxs.z)};
}

// --- navigation ---

bool Door::FindValidNodeHandle(Nav::Graph::NodeHandle& out) const {
  ZwV3d centre;
  GetCenter(centre);
  const float r = GetRadius();
  NodeFinderVisitor finder(centre, 0.25f * r);
  Nav::Graph::VisitNearestNodesForAllGraphs(centre, finder, r * r);
  // On failure the handle passed in is left as it was.
  if (finder.GetNode() == nullptr) return false;
  out.Set(*finder.GetGraph(), *finder.GetNode());
  return true;
}

void Door::SetupGraphNode() {
  // The search runs until it succeeds once and the handle is then kept. SetLockedState comes
  // through here too, so a door that found no node at spawn tries again when its lock changes.
  if ((m_DoorFlags & DOOR_FLAG_NODE_FOUND) == 0 && FindValidNodeHandle(m_nodeHandle)) {
    m_DoorFlags |= DOOR_FLAG_NODE_FOUND;
    const ZwV3d* p = m_nodeHandle.GetPosition();
    Report().Print("Door 0x%08X: graph node at (%.1f, %.1f, %.1f)\n", GetUID(), p->x, p->y, p->z);
  }
  SetGraphNodeBlockedStatus((m_DoorFlags & DOOR_FLAG_LOCKED) != 0);
}

void Door::SetGraphNodeBlockedStatus(bool blocked) {
  // The handle means something only once the found flag is set, so earlier calls are ignored.
  if ((m_DoorFlags & DOOR_FLAG_NODE_FOUND) == 0) return;
  const Nav::Graph* graph = m_nodeHandle.GetGraph();
  if (graph == nullptr || m_nodeHandle.m_pNode == nullptr) return;
  const std::uint16_t flags = graph->GetNodeFlags(*m_nodeHandle.m_pNode);
  // Only the blocked bit changes; the node's other flags are carried over.
  const std::uint16_t now = blocked ? static_cast<std::uint16_t>(flags | Nav::GraphFormat::kNodeBlocked)
                                    : static_cast<std::uint16_t>(flags & ~Nav::GraphFormat::kNodeBlocked);
  if (now == flags) return;
  graph->SetNodeFlags(*m_nodeHandle.m_pNode, now);
  Report().Print("Door 0x%08X: graph node %s\n", GetUID(), blocked ? "blocked" : "unblocked");
}

// --- sound ---

const char* Door::SoundName(std::uint32_t audioStyle, AudioState state) {
  static const char* const kSounds[7][2] = {
      {"sx_glb_door_wood_swk_cls_01.emx", "sx_glb_door_wood_swk_opn_01.emx"},
      {"sx_glb_door_elevator_close_02.emx", "sx_glb_door_elevator_open_02.emx"},
      {"sx_glb_door_warehouse_cls_01.emx", "sx_glb_door_warehouse_opn_01.emx"},
      {"sx_glb_door_wood_bwry_cls_01.emx", "sx_glb_door_wood_bwry_opn_01.emx"},
      {"sx_glb_door_hosptl_cls_01.emx", "sx_glb_door_hosptl_opn_01.emx"},
      {"sx_glb_door_garage_cls_01.emx", "sx_glb_door_garage_opn_01.emx"},
      {"sx_glb_door_wood_close_01.emx", "sx_glb_door_wood_open_01.emx"},
  };
  // Tested before the style, so every style shares this sound, even one outside the table.
  if (state == AUDIO_Locked) return "sx_glb_door_locked_01.emx";
  if (audioStyle > 6) return nullptr;
  // Each row holds the closing sound first and the opening sound second: style 2 with AUDIO_Opened
  // gives the warehouse opening sound.
  return kSounds[audioStyle][state == AUDIO_Opened ? 1 : 0];
}

void Door::UpdateAudio(AudioState state) {
  const char* names[2] = {nullptr, nullptr};
  int n = 0;
  // The bell rings on opening and on closing, but not when a locked door is tried. With the door's
  // own sound that makes two names at most, which is what the array holds.
  if (state != AUDIO_Locked && (m_DoorFlags & DOOR_FLAG_SHOP_BELL) != 0)
    names[n++] = "sx_glb_door_shopbell_openclose_01.emx";
  if (const char* name = SoundName(m_AudioStyle, state)) names[n++] = name;
  for (int i = 0; i < n; ++i) {
    Report().Print("Door 0x%08X: sound \"%s\"\n", GetUID(), names[i]);
    PlaySound(names[i]);
  }
}

}  // namespace TULM::Modules
