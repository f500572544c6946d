/*
 * Runs an item through its life in the world: lying loose, carried by an owner, and dropped again.
 * Attribute commands fill in its data and flags, and the post-spawn message then builds the
 * phantom through which a player can touch it. Pickup gives it an owner and takes the phantom out
 * of the physics world. Drop gives up the owner and either lets a rigid body fall or puts the item
 * straight on the ground. While a body falls, ItemTick copies its motion to the item and swaps it
 * for the phantom once it rests. The bits of m_itemFlags tie these steps together.
 */
#include "modules/item/item.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "framework/core/camera_manager.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/math_helpers.h"
#include "framework/core/render.h"
#include "framework/core/resource_manager.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "audio/audio_system.h"
#include "modules/interestpoints/interest_point.h"
#include "modules/interestpoints/interest_point_manager.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/havok_resource.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"
#include "physkit/phantom.h"
#include "physkit/world.h"
#include "modules/baseservice/base_service_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/item/inventory_manager.h"
#include "modules/item/item_manager.h"
#include "modules/player/player.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

namespace {

constexpr std::uint32_t kHavokOrdinaryType = 0x33A1672Cu;  // "HKO"
constexpr unsigned int kPickupSubsystem = 31;
constexpr unsigned int kBodySubsystem = 21;
// A dropped item's body loses speed and spin at the rate 1.0 a second: e^-1
// of them is left after a second. The physics kit takes damping as the
// fraction lost per second, in which 1.0 stops a body at every step (a
// dropped gun then sank a centimetre a frame and fell asleep in the air),
// so the rate goes to it as 1 - e^-1.
constexpr float kBodyDamping = 0.63212056f;
// How still a falling body must be between two ticks to have settled.
constexpr float kSettlePositionTolerance = 0.01f;
constexpr float kSettleSpinTolerance = 0.02f;

hkWorld* PhysicsWorld() {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

PXD::CEventId& PostSpawnMsgId() {
  static PXD::CEventId id;
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, "iMsgPostSpawnInitialize");
  return id;
}

// The tolerance itself still counts as near. A NaN on either side compares false, so a body with
// such a position or spin does not pass as settled.
bool Near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

}  // namespace

// The flag defaults go in first because CanPickup is asked just below, and because the attribute
// commands later change single bits of them.
Item::Item(const PXD::CAttributePacket& packet) : Entity(packet, 0) {
  m_itemFlags = kFlagMakePhantom | kFlagCanDrop | kFlagCanPickup | kFlagStowed | kFlagFanfare;
  JoinLooseItemsGroup();
  if (CanPickup()) {
    // Without such a resource the item gets no body template, and Drop then places it directly on
    // the ground instead of letting it fall.
    PXD::CResource* res = PXD::CSystemCommands::FindFirstResourceOfType(packet, kHavokOrdinaryType);
    TakeBodyTemplate(res != nullptr ? static_cast<const Havok::HavokResourceHeader*>(res->m_pResData) : nullptr);
  }
}

// The tick goes first so that no update reaches an item being taken apart. Body and phantom each
// leave the world, lose their link back to this item and only then have their reference released.
Item::~Item() {
  UnLinkTickCategory();
  if (m_pRigidBody != nullptr) {
    RemoveItemRigidBody();
    Havok::SetEntity(*m_pRigidBody, nullptr);
    m_pRigidBody->removeReference();
    m_pRigidBody = nullptr;
  }
  TakeBodyTemplate(nullptr);
  if (m_pPhantom != nullptr) {
    DeActivatePhantom();
    Havok::SetEntity(*m_pPhantom, nullptr);
    m_pPhantom->removeReference();
    m_pPhantom = nullptr;
  }
  // This needs the owner, so it must run before the owner pointer is cleared below. An item
  // without the stowed flag is not reported to the inventory.
  if (Sentient* owner = GetOwner(); owner != nullptr && (m_itemFlags & kFlagStowed) != 0)
    owner->m_inventory.RemoveItem(this);
  m_pOwner.ClearSafePtr();
  m_useItemVFXHandle.Stop();
  m_holdItemVFXHandle.Stop();
  m_waitingForPickupItemVFXHandle.Kill();
  if ((m_itemFlags & kFlagDropped) != 0) ItemManager::iQueue.Remove(this);
  if (!m_pickedUpMessage.IsNull()) PXD::CEventHandler::UnRegisterMsg(m_pickedUpMessage);
  LeaveLooseItemsGroup();
  UnregisterInterestPoint();
  if (m_safeHouseIndex < SafeHouseManager::kNumSlots)
    if (SafeHouseManager* houses = SafeHouseManager::GetSingletonPtr()) houses->UnregisterForSaleSign(this);
}

void Item::SetOwner(Sentient* owner) {
  if (owner != nullptr)
    m_pOwner = owner;
  else
    m_pOwner.ClearSafePtr();
}

// An owner pointer that has emptied, or an owner that does not answer to the Sentient interface,
// reads as null, so callers must test the result.
Sentient* Item::GetOwner() const {
  Framework::Entity* owner = m_pOwner.Get();
  return owner != nullptr ? Framework::_QueryInterface<Sentient>(owner, Sentient::kInterfaceId) : nullptr;
}

// Drop does not ask this. It tests the flag by itself, and just to choose between a falling body
// and direct placement.
bool Item::CanDrop() const { return GetOwner() != nullptr && (m_itemFlags & kFlagCanDrop) != 0; }

// Does nothing while a point is held. The local point is a description to register from; the
// pointer kept is the one the manager returns. If that is null, a later call tries again.
void Item::RegisterInterestPoint() {
  if (m_interestPoint.Get() != nullptr) return;
  InterestPointManager* manager = InterestPointManager::GetSingletonPtr();
  if (manager == nullptr) return;
  InterestPoint point(this, ZwV3d{0.0f, 0.0f, 0.0f}, kInterestRadius, kInterestFactor, false);
  point.m_minTime = kInterestMinTime;
  point.m_maxTime = kInterestMaxTime;
  if (InterestPoint* registered = manager->RegisterInterestPoint(point)) m_interestPoint = registered;
}

void Item::UnregisterInterestPoint() {
  InterestPoint* point = m_interestPoint.Get();
  if (point == nullptr) return;
  m_interestPoint.ClearSafePtr();
  if (InterestPointManager* manager = InterestPointManager::GetSingletonPtr()) manager->UnregisterInterestPoint(point);
}

// The sound is placed once, where the item is when it starts; nothing here moves it along with the
// item afterwards. A handle of 0 means there is no sound to place.
void Item::PlayActionSound(const Common::guid128_t& id) {
  if (id.IsClear() || !id.IsValid()) return;
  const std::uint32_t handle = Audio::SoundManager::Play(id, Audio::PlaybackOpts());
  if (handle == 0) return;
  Audio::SoundManager::SetPosition(handle, GetPosition());
  Audio::SoundManager::SetEmitterLocation(handle, GetEmitterLocation());
}

namespace {

// Commands of the item's section.
enum : std::uint32_t {
  kCmdName = 0,
  kCmdFadeTime = 1,
  kCmdCategory = 2,
  kCmdType = 3,
  kCmdValue = 4,
  kCmdMakePhantom = 5,
  kCmdCombatAnimType = 6,
  kCmdHandUse = 7,
  kCmdMeleeLength = 8,
  kCmdStowed = 9,
  kCmdDesigner = 10,
  kCmdBreakable = 11,
  kCmdThrowable = 12,
  kCmdCanPickup = 13,
  kCmdPickedUpMessage = 14,
  kCmdScariness = 15,
  kCmdDamageModifier = 16,
  kCmdMeleeHitPoints = 17,
  kCmdUseVfx = 18,
  kCmdIdleHoldVfx = 19,
  kCmdRunningHoldVfx = 20,
  kCmdVelocityThreshold = 21,
  kCmdMeleeVfx = 22,
  kCmdWaitingVfx = 23,
  kCmdPickupSound = 24,
  kCmdAmmoSound = 25,
  kCmdSafeHouse = 27,
  kCmdListFlags = 28,
};

// Compared with a squared distance, which saves the square root: 200 * 200 = 40000.
constexpr float kFadeOutDistanceSq = 40000.0f;  // 200 m
// At this rate a fully opaque entity takes two seconds to disappear.
constexpr float kFadeRate = 0.5f;               // opacity per second

// Both ends of a run are inclusive: type 24 falls in the row 22 to 26 and so has slot 0 and impact
// name "revolver". A null impact means the type has no impact name.
struct TypeRow {
  std::uint8_t first, last;
  std::uint8_t slot;
  const char* impact;
};
// Types in ascending runs: inventory slot and impact name.
constexpr TypeRow kTypeRows[] = {
    {0, 4, 10, nullptr},          {5, 6, 9, nullptr},          {7, 7, 5, "baseball_bat"},
    {8, 8, 5, "police_baton"},    {9, 9, 5, "two_by_four"},    {10, 10, 5, "pool_cue"},
    {11, 11, 5, "tire_iron"},     {12, 12, 5, "crowbar"},      {13, 13, 5, "golf_club"},
    {14, 14, 5, "sledge_hammer"}, {15, 15, 5, "shovel"},       {16, 16, 5, "tire_iron"},
    {17, 17, 5, "lead_pipe"},     {18, 21, 5, nullptr},        {22, 26, 0, "revolver"},
    {27, 31, 1, "pistol"},        {32, 34, 2, "magnum"},       {35, 37, 3, "tommy_gun"},
    {38, 41, 4, "shotgun"},       {42, 42, 3, "tommy_gun"},    {43, 43, 6, nullptr},
    {44, 44, 8, nullptr},         {45, 45, 7, nullptr},        {46, 49, 11, nullptr},
    {50, 50, 2, nullptr},         {51, 51, 3, nullptr},
};
// Gun levels of types 22 to 51 (-1: not a gun).
constexpr std::int8_t kGunLevels[30] = {0, 1, 0, 3, 2,  0, 1, 0, 3, 2,  0, 1, 2,  2, 0, 1,
                                        0, 1, 2, 3, 0, -1, -1, -1, -1, -1, -1, -1, 3, 3};

// The rows cover types 0 to 51 without gaps; a type from 52 up gives null.
const TypeRow* RowOfType(std::uint8_t type) {
  for (const TypeRow& row : kTypeRows)
    if (type >= row.first && type <= row.last) return &row;
  return nullptr;
}

// One step of a fade, meant to be called again and again. With a frame of 0.1 s, alpha goes from
// 1.0 to 0.95. The call that reaches 0 also deletes the entity, and an entity already at 0 is
// deleted at once.
void FadeOrDelete(Framework::Entity& entity) {
  const float alpha = entity.GetAlpha();
  if (alpha > 0.0f) {
    const float next = alpha - kFadeRate * Time::g_simFrameTimeInSec;
    entity.SetAlpha(next > 0.0f ? next : 0.0f);
    if (next > 0.0f) return;
  }
  PXD::CEventHandler::Delete(&entity);
}

}  // namespace

void Item::HandleAttributes(const PXD::CAttributePacket& packet) {
  Entity::HandleAttributes(packet);
  HandleOverrideableAttributes(packet);
}

void Item::HandleAttributesFromProxy(const PXD::CAttributePacket& packet) {
  Entity::HandleAttributesFromProxy(packet);
  HandleOverrideableAttributes(packet);
}

// Serves both the item's own packet and a proxy's. A command missing from the packet leaves its
// field as it was, so a further packet changes just what it names, apart from the guid, which is
// taken from each packet.
void Item::HandleOverrideableAttributes(const PXD::CAttributePacket& packet) {
  m_originalGuid = packet.GetInstanceId();
  const auto guid = [](const PXD::CAttributeCommand& c) { return c.GetAs_PXDGUID(); };
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const PXD::CAttributeCommand& c = *it;
    switch (c.GetCommandId()) {
      case kCmdName: {
        const char* text = c.GetAs_char_ptr();
        m_name = text != nullptr ? text : "";
        // The hash must change together with the name, so it is made again here, also for the
        // empty name that a null text gives.
        m_nameHash = Common::HashString_SDBM(m_name.c_str());
        break;
      }
      case kCmdFadeTime: m_fadeTime = c.GetAs_f32(); break;
      case kCmdCategory: m_itemCategory = c.GetAs_u8(); break;
      case kCmdType: SetItemType(c.GetAs_u8()); break;
      case kCmdValue: m_value = c.GetAs_s32(); break;
      case kCmdMakePhantom: SetFlag(kFlagMakePhantom, c.GetAs_u32() != 0); break;
      case kCmdCombatAnimType: m_combatAnimType = static_cast<std::uint8_t>(c.GetAs_u32()); break;
      case kCmdHandUse: m_itemHandUse = c.GetAs_u8(); break;
      case kCmdMeleeLength: m_meleeItemLength = c.GetAs_u8(); break;
      case kCmdStowed: SetFlag(kFlagStowed, c.GetAs_u32() != 0); break;
      case kCmdDesigner: SetFlag(kFlagDesigner, c.GetAs_u32() != 0); break;
      case kCmdBreakable: SetFlag(kFlagBreakable, c.GetAs_u32() != 0); break;
      case kCmdThrowable: SetFlag(kFlagThrowable, c.GetAs_u32() != 0); break;
      case kCmdCanPickup: SetFlag(kFlagCanPickup, c.GetAs_u32() != 0); break;
      // The item owns this registration: SendPickedUpMessage or the destructor gives it back.
      case kCmdPickedUpMessage: PXD::CEventHandler::ReplaceRegisteredMsg(m_pickedUpMessage, c.GetAs_char_ptr()); break;
      case kCmdScariness: m_itemScariness = c.GetAs_f32(); break;
      case kCmdDamageModifier: m_fDamageModifier = c.GetAs_f32(); break;
      case kCmdMeleeHitPoints: {
        const float points = c.GetAs_f32();
        m_meleeHitPoints = points > 0.0f ? points : 0.0f;  // NaN and negative give 0
        break;
      }
      case kCmdUseVfx: m_useItemVFXguid = guid(c); break;
      case kCmdIdleHoldVfx: m_idleHoldItemVFXguid = guid(c); break;
      case kCmdRunningHoldVfx: m_runningHoldItemVFXguid = guid(c); break;
      case kCmdVelocityThreshold: m_ownerVelocityThreshold = c.GetAs_f32(); break;
      case kCmdMeleeVfx: m_meleeVFXguid = guid(c); break;
      case kCmdWaitingVfx: m_waitingForPickupItemVFXguid = guid(c); break;
      case kCmdPickupSound: m_pickupEMXGUID = guid(c); break;
      case kCmdAmmoSound: m_ammoEMXGUID = guid(c); break;
      case kCmdSafeHouse: m_safeHouseIndex = c.GetAs_u8(); break;
      // Keeps the low 16 bits: 0x12345 is stored as 0x2345.
      case kCmdListFlags: m_ListItemFlags = static_cast<std::uint16_t>(c.GetAs_u32() & 0xFFFFu); break;
      default: break;  // 26 and above 28
    }
  }
  SetMaxAlphaIfFadedDown();
  LinkTick();
}

void Item::LinkTick() { LinkTickCategory(kTickCategory); }

void Item::UnLinkTick() { UnLinkTickCategory(); }

// An item is linked under one category at a time, so the former one is left before the new one is
// joined. The number is stored once a manager has taken the item; without a manager it stays 0,
// which stands for not linked, and a later call can try again.
void Item::LinkTickCategory(unsigned int category) {
  if (m_linkedTickCategory == category) return;
  UnLinkTickCategory();
  if (BaseServiceManager* services = BaseServiceManager::GetSingletonPtr()) {
    services->AddBase(category, *this);
    m_linkedTickCategory = category;
  }
}

void Item::UnLinkTickCategory() {
  if (m_linkedTickCategory == 0) return;
  if (BaseServiceManager* services = BaseServiceManager::GetSingletonPtr())
    services->RemoveBase(m_linkedTickCategory, *this);
  m_linkedTickCategory = 0;
}

void Item::HandleEvents(PXD::CMsg& msg) {
  if (!m_postSpawnDone && msg.IsMsg(PostSpawnMsgId())) {
    // Set before the call, so that a message arriving during the initialization cannot start it a
    // second time.
    m_postSpawnDone = true;
    PostSpawnInitialize();
  }
  Entity::HandleEvents(msg);  // which unlinks the post-spawn message
}

// These steps read flags, effect ids, the safehouse index and hit points that attribute commands
// set, which is why they wait for the post-spawn message instead of running in the constructor.
void Item::PostSpawnInitialize() {
  if ((m_itemFlags & kFlagMakePhantom) != 0 && m_pPhantom == nullptr) CreateItemPhantom();
  if (GetOwner() == nullptr && m_waitingForPickupItemVFXHandle.IsEmpty()) PlayWaitingForPickupEffect();
  // A for-sale sign joins its safehouse.
  if (m_safeHouseIndex < SafeHouseManager::kNumSlots)
    if (SafeHouseManager* houses = SafeHouseManager::GetSingletonPtr()) houses->RegisterForSaleSign(this);
  // A melee weapon that cannot break has no hit points.
  if (m_meleeHitPoints != 0.0f && (m_itemFlags & kFlagBreakable) == 0) m_meleeHitPoints = 0.0f;
}

// Clearing the flag tells Enable that there is no stopped effect left to bring back.
void Item::PlayWaitingForPickupEffect() {
  PlayEffect(m_waitingForPickupItemVFXguid, m_waitingForPickupItemVFXHandle);
  SetFlag(kFlagWaitVfxOff, false);
}

void Item::JoinLooseItemsGroup() {
  if (Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr())
    groups->AddToReservedGroup(*this, kLooseItemsGroup);
}

void Item::LeaveLooseItemsGroup() {
  if (Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr())
    groups->RemoveFromReservedGroup(*this, kLooseItemsGroup);
}

// The handle is written only when an effect is really created. With a clear or invalid id, or
// without a matrix, it keeps its former value, so callers that replace an effect kill the old one
// first.
void Item::PlayEffect(const Common::guid128_t& id, Fulgor::VFXHandle& handle) {
  if (!id.IsValid() || id.IsClear()) return;
  const ZwMatrix* m = GetMatrix();
  if (m == nullptr) return;
  handle = Fulgor::Create_ByGuid(Fulgor::VFXGUID(id), *m, GetEmitterLocation(), 0, this, -1, nullptr);
}

// The flag also lets ItemTick switch between the idle and running effects. An item without an idle
// effect does not get it here, and so gets no running effect from the tick either.
void Item::PlayHoldItemEffect() {
  if (m_idleHoldItemVFXguid.IsClear() || (m_itemFlags & kFlagHoldEffect) != 0) return;
  PlayEffect(m_idleHoldItemVFXguid, m_holdItemVFXHandle);
  SetFlag(kFlagHoldEffect, true);
}

void Item::EndHoldItemEffect() {
  if ((m_itemFlags & kFlagHoldEffect) == 0) return;
  m_holdItemVFXHandle.Kill();
  SetFlag(kFlagHoldEffect, false);
}

// Brings the waiting effect back only if Disable stopped it, which the flag records, and only
// while nobody owns the item. An item picked up in between stays without it.
void Item::Enable() {
  if (GetOwner() == nullptr && (m_itemFlags & kFlagWaitVfxOff) != 0 && m_waitingForPickupItemVFXHandle.IsEmpty())
    PlayWaitingForPickupEffect();
  Entity::Enable();
}

void Item::Disable() {
  if (GetOwner() == nullptr && !m_waitingForPickupItemVFXHandle.IsEmpty()) {
    m_waitingForPickupItemVFXHandle.Kill();
    SetFlag(kFlagWaitVfxOff, true);
  }
  Entity::Disable();
}

static_assert(Item::kVisualStateVariable == 0x9CF94160u);

Framework::NS_MetaModel::State* ItemMetaModelState::Factory(const Framework::MM_State& state,
                                                            Framework::MetaModelInstance& instance) {
  return new ItemMetaModelState(state, instance);
}

// Without a metamodel instance the request is dropped; it is not kept for later.
void Item::SetVisualState(ItemMetaModelStateEnum state) {
  if (Framework::MetaModelInstance* instance = GetMetaModelInstance())
    instance->SetVariable(kVisualStateVariable, static_cast<std::uint32_t>(state));
}

// Moves the phantom along, so that the place where the item can be touched stays with the model.
void Item::SetPosition(const ZwV3d& pos) {
  Entity::SetPosition(pos);
  UpdatePhantom();
}

void Item::UnBind() {
  Entity::UnBind();
  m_boundBoneInfo.m_word = 0x80000000u;
}

void Item::CreateItemPhantom() {
  if (m_pPhantom != nullptr) return;
  const ZwMatrix* m = GetMatrix();
  const ZwV3d right = m != nullptr ? m->right : ZwV3d{1.0f, 0.0f, 0.0f};
  const ZwV3d at = GetPosition();
  // The radius is half the length of the right vector, so it follows the item's scale: length 1
  // gives 0.5 and length 2 gives 1.0. Without a matrix it is 0.5.
  auto* shape = new hkSphereShape(0.5f * std::sqrt(right.x * right.x + right.y * right.y + right.z * right.z));
  hkRotation rotation;
  rotation.setIdentity();
  const hkTransform transform(rotation, hkVector4(at.x, at.y, at.z));
  m_pPhantom = new hkSimpleShapePhantom(
      shape, transform, Havok::CalcFilterInfo(Havok::LAYER_OBJECT_PICKUP, kPickupSubsystem, GetUID()));
  Havok::SetEntity(*m_pPhantom, this);
  // The phantom holds its own reference to the shape, so the one from creation is released here;
  // otherwise the shape would outlive the phantom.
  shape->removeReference();
  ActivatePhantom();
}

void Item::ActivatePhantom() {
  if (m_pPhantom == nullptr || m_pPhantom->getWorld() != nullptr) return;
  hkWorld* world = PhysicsWorld();
  if (world == nullptr) return;
  world->addPhantom(m_pPhantom);
  // UpdatePhantom ignores a phantom that is outside the world, so moves made in the meantime are
  // caught up here.
  UpdatePhantom();
}

void Item::DeActivatePhantom() {
  if (m_pPhantom != nullptr && m_pPhantom->getWorld() != nullptr) m_pPhantom->getWorld()->removePhantom(m_pPhantom);
}

void Item::UpdatePhantom() {
  if (m_pPhantom == nullptr || m_pPhantom->getWorld() == nullptr) return;
  const ZwV3d at = GetPosition();
  m_pPhantom->setPosition(hkVector4(at.x, at.y, at.z));
}

// Releases the old template, then keeps the first object found, in the order of kBodyObjectIds.
// The item owns the clone's reference, and passing null simply gives it up.
void Item::TakeBodyTemplate(const Havok::HavokResourceHeader* resource) {
  if (m_pBodyTemplate != nullptr) m_pBodyTemplate->removeReference();
  m_pBodyTemplate = nullptr;
  if (resource == nullptr) return;
  for (std::uint32_t id : kBodyObjectIds) {
    m_pBodyTemplate = resource->GetCloneOfObject(id);
    if (m_pBodyTemplate != nullptr) return;
  }
}

// Works in two stages. The body is cloned from the template once and kept, even while it is out of
// the world; adding it to the world happens again for each drop. Without a physics world the flag
// stays clear, which Drop uses to choose the other route.
void Item::CreateItemRigidBody() {
  if (m_pRigidBody == nullptr && m_pBodyTemplate != nullptr) {
    m_pRigidBody = m_pBodyTemplate->clone();
    m_pRigidBody->getCollidableRw()->setCollisionFilterInfo(
        Havok::CalcFilterInfo(Havok::LAYER_OBJECT, kBodySubsystem, GetUID() & 0xFFFFu));
    m_pRigidBody->setFriction(1.0f);
    m_pRigidBody->setRestitution(0.0f);
    m_pRigidBody->setLinearDamping(kBodyDamping);
    m_pRigidBody->setAngularDamping(kBodyDamping);
    Havok::SetEntity(*m_pRigidBody, this);
  }
  if (m_pRigidBody == nullptr || (m_itemFlags & kFlagBodyInWorld) != 0) return;
  hkWorld* world = PhysicsWorld();
  if (world == nullptr) return;
  SetFlag(kFlagBodyInWorld, true);
  world->addEntity(m_pRigidBody);
  m_pRigidBody->activate();
}

// Takes the body out of the world but keeps it and its reference, so the next drop can use it
// again.
void Item::RemoveItemRigidBody() {
  if ((m_itemFlags & kFlagBodyInWorld) == 0) return;
  if (m_pRigidBody != nullptr && m_pRigidBody->getWorld() != nullptr) m_pRigidBody->getWorld()->removeEntity(m_pRigidBody);
  SetFlag(kFlagBodyInWorld, false);
}

bool Item::Touch(Framework::Entity* other, int, const hkRootCdPoint&) {
  if (!CanPickup()) return false;
  // Noted before the just-dropped test on purpose: as long as the player still stands in the item,
  // the frame keeps being renewed and ItemTick does not clear the flag. The player therefore has
  // to step away before the item can be picked up again.
  m_touchedFrame = m_currentFrame;
  if ((m_itemFlags & kFlagJustDropped) != 0) return true;
  if (other != nullptr) {
    if (auto* player = Framework::_QueryInterface<Player>(other, Player::kInterfaceId)) player->PickupItem(this);
  }
  return true;
}

const char* Item::ImpactNameOfType(std::uint8_t type) {
  const TypeRow* row = RowOfType(type);
  return row != nullptr ? row->impact : nullptr;
}

// Types 46 to 49 do have a row, but its slot is 11, the number InventoryManager uses for no slot.
// Callers must expect that as well as an unknown type.
unsigned int Item::InventorySlotOfType(std::uint8_t type) {
  const TypeRow* row = RowOfType(type);
  return row != nullptr ? row->slot : kNoInventorySlot;
}

// The table starts at type 22: type 25 reads entry 3 and gives level 3, type 35 reads entry 13 and
// gives level 2. Types 43 to 49 lie inside the range but hold -1.
int Item::GunLevelOfType(std::uint8_t type) {
  return type >= 22 && type <= 51 ? kGunLevels[type - 22] : kNoGunLevel;
}

// Goes one forward vector ahead in x and z and 1.0 up, ignoring any tilt of that vector. An owner
// at (10, 0, 5) facing (0, 0, 1) gives (10, 1, 6). Without an owner, out is left untouched.
bool Item::GetInitialDropPosition(ZwV3d& out) const {
  const Sentient* owner = GetOwner();
  if (owner == nullptr) return false;
  const ZwMatrix* m = owner->GetMatrix();
  const ZwV3d at = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
  const ZwV3d pos = owner->GetPosition();
  out = ZwV3d{pos.x + at.x, pos.y + 1.0f, pos.z + at.z};
  return true;
}

// The start is copied to the result first, so a missing world or a ray that hits nothing gives the
// start position back.
void Item::GetGroundPosFromStartPos(const ZwV3d* start, ZwV3d* out) {
  if (start == nullptr || out == nullptr) return;
  *out = *start;
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  if (manager == nullptr || manager->mp_World == nullptr) return;
  const ZwV3d from{start->x, start->y + 1.0f, start->z};
  const ZwV3d to{start->x, start->y - 5.0f, start->z};
  Havok::FilteredWorldRayCastInput input(from, to, 1u << Havok::LAYER_WORLD, 0x80000000u, nullptr, 0);
  hkWorldRayCastOutput output;
  manager->mp_World->castRay(input, output);
  // The ray runs from 1 above to 5 below the start, 6 in all. With a start height of 2 and ground
  // at 0 it runs from 3 to -3, hits at 0.5 and gives 3 - 3 + 0.1 = 0.1, just above the surface. A
  // fraction of 0 is ignored.
  if (output.hasHit() && output.m_hitFraction > 0.0f) out->y = from.y - 6.0f * output.m_hitFraction + 0.1f;
}

void Item::PutOnGround(const ZwV3d* start) {
  ZwV3d ground{0.0f, 0.0f, 0.0f};
  GetGroundPosFromStartPos(start, &ground);
  if (start != nullptr) SetPosition(ground);
}

// Fades the entity out once it is more than 200 m from the camera. Without a camera or its frame
// there is nothing to measure from, and the entity is left as it is.
void Item::GlobalItemDeletionPolicyCallbackFn(Framework::Entity& entity) {
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  ZwCamera* camera = cameras != nullptr ? cameras->GetViewportCamera(0) : nullptr;
  // Viewport 0 not made yet: the render camera it would be cut from.
  if (camera == nullptr) camera = PXD::MainLoop::Render::GetCamera();
  ZwFrame* frame = camera != nullptr ? ZwCameraGetFrame(camera) : nullptr;
  if (frame == nullptr) return;
  const ZwV3d eye = ZwFrameGetLTM(frame)->pos;
  const ZwV3d at = entity.GetPosition();
  const float dx = at.x - eye.x, dy = at.y - eye.y, dz = at.z - eye.z;
  if (dx * dx + dy * dy + dz * dz > kFadeOutDistanceSq) {
    FadeOrDelete(entity);
  } else if (entity.GetAlpha() < 1.0f) {
    // Back within range, a partly faded entity becomes opaque at once rather than fading in.
    entity.SetAlpha(1.0f);
  }
}

void Item::FadeOutDeletionPolicyCallbackFn(Framework::Entity& entity) { FadeOrDelete(entity); }

void Item::ItemTick() {
  // Applies to items without a body template; for a falling body the flag goes when it settles. A
  // last touch in frame 10 keeps the flag until the tick that finds frame 13.
  if ((m_itemFlags & kFlagJustDropped) != 0 && m_pBodyTemplate == nullptr && m_currentFrame > m_touchedFrame + 2) {
    m_itemFlags = static_cast<std::uint16_t>(m_itemFlags & ~kFlagJustDropped);
    m_currentFrame = 0;
  }
  ++m_currentFrame;
  if ((m_itemFlags & kFlagFalling) != 0 && m_pRigidBody != nullptr && (m_itemFlags & kFlagBodyInWorld) != 0) {
    hkTransform t;
    m_pRigidBody->getTransform(t);
    const hkVector4& p = t.getTranslation();
    const hkRotation& r = t.getRotation();
    ZwMatrix m{};
    m.right = ZwV3d{r.getColumn(0).m_x, r.getColumn(0).m_y, r.getColumn(0).m_z};
    m.up = ZwV3d{r.getColumn(1).m_x, r.getColumn(1).m_y, r.getColumn(1).m_z};
    m.at = ZwV3d{r.getColumn(2).m_x, r.getColumn(2).m_y, r.getColumn(2).m_z};
    m.pos = ZwV3d{p.m_x, p.m_y, p.m_z};
    SetMatrix(m);
    ZwV3d at = m.pos;
    // The item and the body are both put back, since the next tick reads the body again. Only the
    // linear velocity is zeroed; the spin carries on.
    if (at.y <= m_dropClampHeight) {
      // Fallen through the world: held at the ground found when dropped.
      at.y = m_dropClampHeight;
      Entity::SetPosition(at);
      m_pRigidBody->setPosition(hkVector4(at.x, at.y, at.z));
      m_pRigidBody->activate();
      m_pRigidBody->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f));
    }
    hkVector4 spin;
    m_pRigidBody->getAngularVelocity(spin);
    const ZwV3d w{spin.m_x, spin.m_y, spin.m_z};
    // Settled means little change since the last tick, axis by axis. The spin is compared with the
    // last spin, not with zero, so a body turning steadily in place counts as settled too.
    if (Near(at.x, m_lastPosition.x, kSettlePositionTolerance) && Near(at.y, m_lastPosition.y, kSettlePositionTolerance) &&
        Near(at.z, m_lastPosition.z, kSettlePositionTolerance) && Near(w.x, m_lastAngularVel.x, kSettleSpinTolerance) &&
        Near(w.y, m_lastAngularVel.y, kSettleSpinTolerance) && Near(w.z, m_lastAngularVel.z, kSettleSpinTolerance)) {
      // The phantom was out of the world during the fall. Putting it back, at the resting place,
      // makes the item touchable again.
      RemoveItemRigidBody();
      m_itemFlags = static_cast<std::uint16_t>(m_itemFlags & ~(kFlagFalling | kFlagJustDropped));
      ActivatePhantom();
    }
    UpdatePrimitive();
    m_lastPosition = at;
    m_lastAngularVel = w;
  }
  Sentient* owner = GetOwner();
  if (owner != nullptr && (m_itemFlags & kFlagHoldEffect) != 0 && !m_runningHoldItemVFXguid.IsClear()) {
    ZwV3d v{0.0f, 0.0f, 0.0f};
    owner->GetVelocity(v);
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Acts only when the speed crosses the threshold, so the effect is not restarted every tick.
    // With a threshold of 3, going from 2.5 to 3 starts the running effect, 3.2 changes nothing,
    // and 2.9 returns to the idle one.
    if (speed >= m_ownerVelocityThreshold && m_ownerVelocityLastFrame < m_ownerVelocityThreshold) {
      m_holdItemVFXHandle.Kill();
      PlayEffect(m_runningHoldItemVFXguid, m_holdItemVFXHandle);
    } else if (speed < m_ownerVelocityThreshold && m_ownerVelocityLastFrame >= m_ownerVelocityThreshold) {
      m_holdItemVFXHandle.Kill();
      PlayEffect(m_idleHoldItemVFXguid, m_holdItemVFXHandle);
    }
    m_ownerVelocityLastFrame = speed;
  }
}

void Item::ItemTick(Framework::Base& base) {
  if (auto* item = Framework::_QueryInterface<Item>(&base, kClassId)) item->ItemTick();
}

void Item::Pickup(Sentient* by) {
  Framework::SimManager::ReportChannel().Print("Item \"%s\": picked up by %08X\n", m_name.c_str(),
                                               by != nullptr ? by->GetUID() : 0u);
  m_waitingForPickupItemVFXHandle.Kill();
  SetOwner(by);
  DeActivatePhantom();
  LeaveLooseItemsGroup();
  // Without this the distance policy set by Drop would go on fading an item that is being carried.
  SetDeletionPolicy(nullptr);
  if (by != nullptr && GetInstanceId().m_data[0] == 0) {
    // A spawned item lives as long as its picker's stream.
    if (Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr())
      sim->AssociateEntityLifetimeWithStream(this, Framework::SimManager::StreamHandleForEntity(by));
  }
  if ((m_itemFlags & kFlagDropped) != 0) ItemManager::iQueue.Remove(this);
  // Picked up in mid-fall: the body has to go, or ItemTick would keep moving the item with it.
  if ((m_itemFlags & kFlagFalling) != 0 && m_pRigidBody != nullptr && (m_itemFlags & kFlagBodyInWorld) != 0) {
    RemoveItemRigidBody();
    m_itemFlags = static_cast<std::uint16_t>(m_itemFlags & ~(kFlagFalling | kFlagJustDropped));
  }
  // Sent last, so that receivers find the item already owned and out of the physics world.
  SendPickedUpMessage();
}

// Acts only on a breakable item with no hit points left that is the active item of a player; in
// other cases nothing changes.
void Item::MeleeKill() {
  if ((m_itemFlags & kFlagBreakable) == 0 || m_meleeHitPoints > 0.0f) return;
  Sentient* owner = GetOwner();
  auto* player = owner != nullptr ? Framework::_QueryInterface<Player>(owner, Player::kInterfaceId) : nullptr;
  if (player == nullptr || player->m_pActiveItem.Get() != this) return;
  // The slot, the active item and the desired item all let go before the item is deleted, so that
  // the player is not left referring to it.
  player->GetInventoryManager().ClearItemSlot(this);
  player->SetActiveItem(nullptr);
  player->m_pDesiredItem = nullptr;
  PlayEffect(m_meleeVFXguid, m_meleeVFXHandle);
  PXD::CEventHandler::Delete(this);
}

// Goes out once in the item's life unless a new message is registered: the id is given back and
// emptied, so a later pickup sends nothing and the destructor does not unregister it again.
void Item::SendPickedUpMessage() {
  if (m_pickedUpMessage.IsNull()) return;
  Framework::BasePtrMsgData data(this);
  PXD::SendMsg(m_pickedUpMessage, &data);
  PXD::CEventHandler::UnRegisterMsg(m_pickedUpMessage);
  m_pickedUpMessage = PXD::CEventId();
}

PXD::CAttributeHandler* Item::MakeNew(const PXD::CAttributePacket& packet) { return new Item(packet); }

bool Item::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Entity::QueryInterface(interfaceId, out);
}

// The owner is given up near the end because the default start position is computed from it.
// Whether the body really is in the world decides the route, so a missing physics world also leads
// to direct placement.
void Item::Drop(const ZwV3d* position, bool randomDirection, float horizontalSpeed, float upwardSpeed) {
  Framework::SimManager::ReportChannel().Print("Item \"%s\": dropped\n", m_name.c_str());
  ItemManager::iQueue.AddItem(this);
  if ((m_itemFlags & kFlagCanDrop) != 0 && m_pBodyTemplate != nullptr) CreateItemRigidBody();
  if (m_pRigidBody != nullptr && (m_itemFlags & kFlagBodyInWorld) != 0) {
    UnBind();
    m_pRigidBody->setMotionType(hkMotion::MOTION_SPHERE_INERTIA);
    m_pRigidBody->activate();
    ZwV3d start{0.0f, 0.0f, 0.0f};
    float speed = horizontalSpeed;
    if (position != nullptr) {
      start = *position;
    } else {
      if (!GetInitialDropPosition(start)) start = GetPosition();
      // Without a given position the caller's direction choice and horizontal speed are replaced
      // by a random direction at speed 1.0; the upward speed still counts.
      randomDirection = true;
      speed = 1.0f;
    }
    m_pRigidBody->setPosition(hkVector4(start.x, start.y, start.z));
    // Speeds of NaN or infinity never reach the physics: they count as 0.
    if (!std::isfinite(speed)) speed = 0.0f;
    if (!std::isfinite(upwardSpeed)) upwardSpeed = 0.0f;
    // This stands when no random direction is wanted: the body then moves only vertically and the
    // horizontal speed is not used.
    hkVector4 velocity(0.0f, upwardSpeed, 0.0f);
    if (randomDirection) {
      // A whole number of degrees from 0 to 359, turned into radians: 90 becomes about 1.571,
      // which sends the body along z.
      const float angle = static_cast<float>(PXD::RuntimeRand() % 360) * 0.017453292f;
      velocity = hkVector4(speed * std::cos(angle), upwardSpeed, speed * std::sin(angle));
    }
    m_pRigidBody->setLinearVelocity(velocity);
    ZwV3d ground = start;
    GetGroundPosFromStartPos(&start, &ground);
    const hkVector4 at = m_pRigidBody->getPosition();
    // Stored 1.0 too high so that the first tick cannot take the body, which has hardly moved yet,
    // for a settled one.
    m_lastPosition = ZwV3d{at.m_x, at.m_y + 1.0f, at.m_z};
    m_lastAngularVel = ZwV3d{0.0f, 0.0f, 0.0f};
    SetFlag(kFlagFalling, true);
    // ItemTick holds the body at this height. If no ground was found it is the start height, and
    // the item then does not fall below where it was dropped.
    m_dropClampHeight = ground.y;
    DeActivatePhantom();
  } else {
    // Without a body it goes straight onto the ground below the position (or
    // one step in front of its owner).
    if (position != nullptr) {
      PutOnGround(position);
    } else {
      ZwV3d start{0.0f, 0.0f, 0.0f};
      if (GetInitialDropPosition(start)) SetPosition(start);
    }
    UnBind();
    // Keeps the position but replaces rotation and scale with the identity, so an item taken from
    // a hand stands upright.
    if (const ZwMatrix* m = GetMatrix()) {
      ZwMatrix upright = *m;
      upright.right = ZwV3d{1.0f, 0.0f, 0.0f};
      upright.up = ZwV3d{0.0f, 1.0f, 0.0f};
      upright.at = ZwV3d{0.0f, 0.0f, 1.0f};
      SetMatrix(upright);
    }
    ActivatePhantom();
    // Needed when the phantom was already in the world, because ActivatePhantom then returns
    // without moving it.
    UpdatePhantom();
  }
  if (Sentient* owner = GetOwner()) {
    if (Framework::_QueryInterface<Player>(owner, Player::kInterfaceId) != nullptr) {
      // Stops a player from picking the item up again in the moment of dropping it; Touch and
      // ItemTick work with this pair of values.
      m_itemFlags = static_cast<std::uint16_t>(m_itemFlags | kFlagJustDropped);
      m_touchedFrame = m_currentFrame;
    }
    SetOwner(nullptr);
    // Done only after an owner was given up: an item that had none is still in the group from its
    // construction.
    JoinLooseItemsGroup();
  }
  ShowModel();
  if (m_waitingForPickupItemVFXHandle.IsEmpty()) PlayWaitingForPickupEffect();
  SetDeletionPolicy(&GlobalItemDeletionPolicyCallbackFn);
}

}  // namespace TULM::Modules
