/*
 * Runs a throwable or plantable explosive from the moment it leaves its holder until it is
 * deleted. Launch gives it a physics body and Plant sets it down; both mark it live, remember the
 * thrower and start its warnings, and a timed item also gets its fuse from ActivateBombTimer. A
 * contact, the end of the fuse, a trigger message or lost support leads to Explode, which acts
 * once and only collects the victims. The tick then deals the splash damage in portions and
 * deletes the item. Bombs may also belong to a plant spot, which supplies the fuse time and
 * receives success or failure events.
 */
#include "modules/item/throwable_item.h"

#include <cmath>
#include <utility>

#include "foundation/math/scalar.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/resource_manager.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/baseservice/base_service_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/buildings/building_manager.h"
#include "modules/dialog/chatter_event.h"
#include "modules/hud/hud_timer.h"
#include "modules/missions/mission_manager.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/player/player.h"
#include "modules/safehouses/csa_spots.h"
#include "modules/scoring/score_keeper.h"
#include "modules/sentient/sentient.h"
#include "modules/utils/explosion.h"
#include "modules/utils/projectile_listener.h"
#include "modules/weapons/combat_danger.h"
#include "modules/weapons/damage_data.h"
#include "modules/weapons/throwable_attack.h"
#include "physics/collision_filter.h"
#include "physkit/collector.h"
#include "physics/havok_manager.h"
#include "physics/havok_resource.h"
#include "physics/world_object_properties.h"

namespace TULM::Modules {

namespace {

constexpr std::uint32_t kHavokOrdinaryType = 0x33A1672Cu;  // "HKO"
constexpr float kGraceRangeSq = 56.25f;  // 7.5 m
constexpr float kWarnPeriod = 2.0f;
// Compared with a squared speed, so the limit is about 0.32 m/s.
constexpr float kSettleSpeedSq = 0.1f;
constexpr float kSettleTime = 0.5f;
constexpr float kVenueCheckPeriod = 0.3f;

// Null without a player manager, without a player 0, or when that player is not of this type;
// callers must test it.
Player* LocalPlayer() {
  Framework::PlayerManager* players = Framework::PlayerManager::GetSingletonPtr();
  Framework::BasePlayer* base = players != nullptr ? players->GetPlayer(0) : nullptr;
  return base != nullptr ? Framework::_QueryInterface<Player>(base, Player::kInterfaceId) : nullptr;
}

hkWorld* PhysicsWorld() {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

// Takes data over: if there is no id or no scheduler it is deleted here, so a caller passes a
// fresh object or null and must not touch it afterwards.
void SendDelayed(PXD::CEventId& id, PXD::CEventHandler* to, float delay, PXD::IMsgData* data) {
  if (id.IsNull()) {
    delete data;
    return;
  }
  if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
    scheduler->SendDelayedMsgToEventHandler(id, to, delay, data, 0);
  else
    delete data;
}

}  // namespace

// Has to run before the first throwable is made, because the constructor links only to messages
// whose id is already set.
void ThrowableItem::RegisterThrowableItemMessages() {
  PXD::CEventHandler::RegisterMsg(iMsgThrowableItemLifeOver, "iMsgThrowableItemLifeOver");
  PXD::CEventHandler::RegisterMsg(iMsgReportCSAStatus, "iMsgReportCSAStatus");
  PXD::CEventHandler::RegisterMsg(iMsgThrowableSettled, "iMsgThrowableSettled");
  PXD::CEventHandler::RegisterMsg(iMsgInternalThrowableAIPeriodicBroadcast, "iMsgInternalThrowableAIPeriodicBroadcast");
  PXD::CEventHandler::RegisterMsg(iMsgCombatDanger, "iMsgCombatDanger");
  PXD::CEventHandler::RegisterMsg(iMsgPlayerReset, "iMsgPlayerReset");
  PXD::CEventHandler::RegisterMsg(iMsgMissionQuit, "iMsgMissionQuit");
}

ThrowableItem::ThrowableItem(const PXD::CAttributePacket& packet) : Item(packet) {
  m_explodeVFXGUID.Invalidate();
  m_flyVFXGUID.Invalidate();
  // The body holds this listener by raw pointer, so it must outlive the body; the destructor keeps
  // that order.
  m_pCollisionListener = new Havok::ProjectileListener(this);
  m_itemCategory = kCategoryThrowable;
  m_itemFlags |= kFlagCanDrop | kFlagCanPickup | kFlagThrowable | kFlagStowed;
  for (PXD::CEventId* id : {&iMsgThrowableItemLifeOver, &iMsgReportCSAStatus, &iMsgThrowableSettled})
    if (!id->IsNull()) LinkMsg(*id);
  if (!iMsgPlayerReset.IsNull()) LinkMsg(iMsgPlayerReset);
  if (!iMsgMissionQuit.IsNull()) LinkMsg(iMsgMissionQuit);
}

ThrowableItem::~ThrowableItem() {
  for (PXD::CEventId* id : {&iMsgThrowableItemLifeOver, &iMsgReportCSAStatus, &iMsgThrowableSettled})
    if (!id->IsNull()) UnLinkMsg(*id);
  if (!iMsgPlayerReset.IsNull()) UnLinkMsg(iMsgPlayerReset);
  if (!iMsgMissionQuit.IsNull()) UnLinkMsg(iMsgMissionQuit);
  // Linked only once a warning has been started, unlike the messages above.
  if (m_warningLinked) UnLinkMsg(iMsgInternalThrowableAIPeriodicBroadcast);
  // The trigger message is named by this item's packet, so it is not only unlinked but
  // unregistered as well.
  if (!m_iMsgTriggerActivation.IsNull()) {
    UnLinkMsg(m_iMsgTriggerActivation);
    PXD::CEventHandler::UnRegisterMsg(m_iMsgTriggerActivation);
  }
  ClearHudTimer();
  UnLinkTick();
  // Must come before the listener is deleted, since it takes the listener off the body.
  DestroyRigidBody();
  delete m_pCollisionListener;
  m_pCollisionListener = nullptr;
  m_flyVFXHandle.Stop();
}

PXD::CAttributeHandler* ThrowableItem::MakeNew(const PXD::CAttributePacket& packet) {
  return new ThrowableItem(packet);
}

bool ThrowableItem::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Item::QueryInterface(interfaceId, out);
}

void ThrowableItem::HandleAttributes(const PXD::CAttributePacket& packet) {
  Item::HandleAttributes(packet);
  ReadThrowableSection(packet);
}

void ThrowableItem::HandleAttributesFromProxy(const PXD::CAttributePacket& packet) {
  Item::HandleAttributesFromProxy(packet);
  ReadThrowableSection(packet);
}

// Commands absent from the packet leave their fields as they are. That is what lets a second pass
// with the placed packet change only the values it names: a global life of 5 stays 5 unless the
// placement has its own command 15.
void ThrowableItem::ReadThrowableSection(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const PXD::CAttributeCommand& c = *it;
    switch (c.GetCommandId()) {
      case 0: m_maxEffectiveRange = c.GetAs_f32(); break;
      case 1: m_defaultThrowDistance = c.GetAs_f32(); break;
      case 2: m_impactDamage = c.GetAs_f32(); break;
      case 3:
        // An unlisted value keeps the damage type set earlier.
        switch (c.GetAs_u32()) {
          case 0: m_damageType = WeaponUtils::DAMAGE_TYPE_FIRE; break;
          case 1: m_damageType = WeaponUtils::DAMAGE_TYPE_EXPLOSION; break;
          case 2: m_damageType = WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND; break;
          default: break;
        }
        break;
      case 4: m_speedInitial = c.GetAs_f32(); break;
      case 5: m_splashDamageRadiusFull = c.GetAs_f32(); break;
      case 6: m_splashDamageRadius = c.GetAs_f32(); break;
      case 7: m_splashDamageValue = c.GetAs_f32(); break;
      case 8: m_gravityMultiplier = c.GetAs_f32(); break;
      case 9: m_restitution = c.GetAs_f32(); break;
      case 10: m_friction = c.GetAs_f32(); break;
      case 11: m_linearDamping = c.GetAs_f32(); break;
      case 12: m_angularDamping = c.GetAs_f32(); break;
      case 13: m_blockerRadius = c.GetAs_f32(); break;
      case 14: m_blockerLifetime = c.GetAs_f32(); break;
      case 15: m_life = c.GetAs_f32(); break;
      case 16: m_explodeOnTouch = c.GetAs_u32() != 0 ? 1.0f : 0.0f; break;
      case 17: m_explodeVFXGUID = c.GetAs_PXDGUID(); break;
      case 18: m_flyVFXGUID = c.GetAs_PXDGUID(); break;
      case 19:
        // A missing or empty name keeps the message linked so far.
        if (const char* name = c.GetAs_char_ptr(); name != nullptr && name[0] != '\0') ReplaceLinkedMsg(m_iMsgTriggerActivation, name);
        break;
      case 20: {
        const Common::guid128_t id = c.GetAs_PXDGUID();
        PXD::CResource* res = PXD::CResourceManager::FindResourceById(&id);
        // The type is checked before the cast because any resource may lie under the id; a wrong
        // or missing one hands over null, and without a template CreateRigidBody returns false.
        TakeBodyTemplate(res != nullptr && res->GetTypeID() == kHavokOrdinaryType
                             ? static_cast<const Havok::HavokResourceHeader*>(res->m_pResData)
                             : nullptr);
        break;
      }
      case 21: m_CSAPlantGUID = c.GetAs_PXDGUID(); break;
      default: break;
    }
  }
}

void ThrowableItem::LinkTick() {
  // The flag keeps the item from being added twice. It is set only when the manager took the item,
  // so a call without a manager can be repeated later.
  if (m_ticking) return;
  if (BaseServiceManager* services = BaseServiceManager::GetSingletonPtr()) {
    services->AddBase(QuillmoorBaseServices::kThrowableItems, *this);
    m_ticking = true;
  }
}

void ThrowableItem::UnLinkTick() {
  if (!m_ticking) return;
  if (BaseServiceManager* services = BaseServiceManager::GetSingletonPtr())
    services->RemoveBase(QuillmoorBaseServices::kThrowableItems, *this);
  // Cleared even if the manager is already gone, so a late call from the destructor does nothing
  // more.
  m_ticking = false;
}

// A thrown or planted explosive stays where it is: once live it cannot be picked up again.
bool ThrowableItem::CanPickup() const { return Item::CanPickup() && !IsLive(); }

void ThrowableItem::Reload() { ShowModel(); }

// Does nothing unless the item is ready and someone holds it. The attack receives the holder's
// forward, right and up axes but the item's own position as its start.
void ThrowableItem::Use(int) {
  Sentient* holder = GetOwner();
  if (!IsReadyToUse() || holder == nullptr) return;
  // It leaves from where it is held, on the holder's axes.
  const ZwMatrix* m = holder->GetMatrix();
  const ZwV3d from = GetPosition();
  const WeaponUtils::ThrowableAttack attack(holder, this, 1, m_maxEffectiveRange, m_impactDamage, from, m->at,
                                            m->right, m->up, 0.0f, 0.0f, m_damageType);
  attack.Execute();
}

// The body's speed counts first, then that of the entity it is bound to. With neither it reads as
// zero, so a caller cannot tell resting from having no source.
void ThrowableItem::GetVelocity(ZwV3d& out) const {
  if (m_pRigidBody != nullptr) {
    hkVector4 v;
    m_pRigidBody->getLinearVelocity(v);
    out = ZwV3d{v.m_x, v.m_y, v.m_z};
    return;
  }
  if (Framework::Entity* parent = GetBindParent()) {
    parent->GetVelocity(out);
    return;
  }
  out = ZwV3d{0.0f, 0.0f, 0.0f};
}

// With a parent the effect is made on that entity at its emitter location; without one it is
// placed at this item's matrix and bound to nothing. Pass a handle for an effect that must be
// stopped later, as the flight effect is by Explode and the destructor.
void ThrowableItem::SpawnVFX(const Common::guid128_t& id, Fulgor::VFXHandle* handle, Framework::Entity* parent) {
  if (!id.IsValid() || id.IsClear()) return;
  const Framework::Entity* at = parent != nullptr ? parent : this;
  Fulgor::VFXHandle h = Fulgor::Create_ByGuid(Fulgor::VFXGUID(id), *at->GetMatrix(),
                                               parent != nullptr ? parent->GetEmitterLocation() : 0u, 0, parent, -1,
                                               nullptr);
  if (handle != nullptr) *handle = std::move(h);
}

// Resetting the handle makes repeated calls harmless, which matters because Explode and the
// destructor both call this.
void ThrowableItem::ClearHudTimer() {
  if (m_uTimerHandle == kNoTimer) return;
  if (HudTimerManager* timers = HudTimerManager::GetSingletonPtr()) timers->ClearTimer(m_uTimerHandle);
  m_uTimerHandle = kNoTimer;
}

// Returns whether the item has a plant spot afterwards. A spot once set is kept, even if another
// is passed. Passing null asks for a lookup by the id from the packet, which needs a thrower, so
// Launch and Plant record the thrower before they start the fuse.
bool ThrowableItem::SetCSAPtr(CSAPlant* plant) {
  if (m_pCSAPlant.Get() != nullptr || plant != nullptr) {
    if (m_pCSAPlant.Get() == nullptr) m_pCSAPlant = plant;
    return true;
  }
  m_pCSAPlant = nullptr;
  if ((m_itemType != kItemTypeTimeBomb && m_itemType != kItemTypeDynamite) || m_pThrower.Get() == nullptr ||
      m_CSAPlantGUID.IsClear())
    return false;
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  Framework::Base* found = sim != nullptr ? sim->FindBase(m_CSAPlantGUID) : nullptr;
  void* spot = nullptr;
  if (found == nullptr || !found->QueryInterface(CSAPlant::kClassId, spot)) return false;
  auto* plantSpot = static_cast<CSAPlant*>(spot);
  // The kind of spot must match the kind of explosive: a time bomb does not take a dynamite spot,
  // nor the reverse.
  const CSAPlant::PlantType wanted = m_itemType == kItemTypeTimeBomb ? CSAPlant::TYPE_BOMB : CSAPlant::TYPE_DYNAMITE;
  if (plantSpot->m_PlantType != wanted) return false;
  m_pCSAPlant = plantSpot;
  return true;
}

// Also true for items that are no bomb or have no spot, so true alone does not prove a hit; only a
// measured one sets kFlagInCSARange.
bool ThrowableItem::CheckWithinCSARange() {
  const CSAPlant* spot = m_pCSAPlant.Get();
  if ((m_itemType != kItemTypeTimeBomb && m_itemType != kItemTypeDynamite) || spot == nullptr) return true;
  const ZwV3d at = GetPosition();
  const ZwV3d there = spot->GetPosition();
  const float dx = at.x - there.x, dz = at.z - there.z;
  // Distance is measured on the ground, with 0.3 of slack, and height separately. For an
  // m_PlantDistance of 2, an item 2.2 away and 0.5 higher passes; one 2.4 away, or 1.2 higher,
  // fails.
  if (std::sqrt(dx * dx + dz * dz) > spot->m_PlantDistance + 0.3f || std::fabs(at.y - there.y) > 1.0f) return false;
  m_flags |= kFlagInCSARange;
  return true;
}

void ThrowableItem::SendCSAEvent(const PXD::CEventId& event) {
  if (!event.IsNull()) PXD::SendMsg(event);
}

// Send any event of the spot before calling this, because the item's pointer to it is cleared
// here.
void ThrowableItem::DeleteCSAPlant() {
  if (CSAPlant* spot = m_pCSAPlant.Get()) PXD::CEventHandler::Delete(spot);
  m_pCSAPlant = nullptr;
}

void ThrowableItem::IssueScore(std::uint32_t hash) const {
  if (ScoreKeeper* keeper = ScoreKeeper::GetSingletonPtr()) keeper->IssueScoreEvent(hash);
}

void ThrowableItem::BroadcastHearDanger() {
  SendDelayed(NPCDecisionMaking::NPCDM_DataManager::iMsgSendStimulusHearDanger, nullptr, 1.0f,
              new NPCDecisionMaking::Stimulus_HearDanger_MsgData(this, true));
}

// Sends one delayed message only; HandleEvents sends the next, which keeps the warning going every
// two seconds. Linking is done once, and m_warningLinked tells the destructor to undo it.
void ThrowableItem::StartPeriodicWarning() {
  if (iMsgInternalThrowableAIPeriodicBroadcast.IsNull()) return;
  if (!m_warningLinked) m_warningLinked = LinkMsg(iMsgInternalThrowableAIPeriodicBroadcast);
  SendDelayed(iMsgInternalThrowableAIPeriodicBroadcast, this, kWarnPeriod, nullptr);
}

// ActivateBombTimer puts the item into this group, so membership also tells that a fuse was
// started. The shift is done in 64 bits to match the width of the mask.
bool ThrowableItem::InLiveGroup() const { return (m_groupMembership & (std::uint64_t{1} << kLiveExplosivesGroup)) != 0; }

// Clones the template, so the friction, restitution, damping and listener set here belong to this
// item alone. Without a template it returns false and leaves an existing body untouched. Without a
// physics world the body is still made, but it does not move.
bool ThrowableItem::CreateRigidBody() {
  if (m_pBodyTemplate == nullptr) return false;
  if (m_pRigidBody != nullptr) {
    // The body it fell as when dropped.
    RemoveItemRigidBody();
    Havok::SetEntity(*m_pRigidBody, nullptr);
    m_pRigidBody->removeReference();
    m_pRigidBody = nullptr;
  }
  m_pRigidBody = m_pBodyTemplate->clone();
  m_pRigidBody->setQualityType(HK_COLLIDABLE_QUALITY_MOVING);
  // The low 16 bits of the item's id go into the filter info.
  m_pRigidBody->getCollidableRw()->setCollisionFilterInfo(
      Havok::CalcFilterInfo(Havok::LAYER_OBJECT, 21, GetUID() & 0xFFFFu));
  m_pRigidBody->setFriction(m_friction);
  m_pRigidBody->setRestitution(m_restitution);
  m_pRigidBody->setLinearDamping(m_linearDamping);
  m_pRigidBody->setAngularDamping(m_angularDamping);
  m_pRigidBody->addProperty(Havok::kPropertyThrownItem, hkPropertyValue(hkUint64{1}));
  Havok::SetEntity(*m_pRigidBody, this);
  if (m_pCollisionListener != nullptr) m_pRigidBody->addCollisionListener(m_pCollisionListener);
  if (hkWorld* world = PhysicsWorld()) {
    world->addEntity(m_pRigidBody);
    m_pRigidBody->activate();
  }
  return true;
}

// Undoes CreateRigidBody. Entity and listener are detached before the reference is given up,
// because bodies are reference counted and another holder could keep this one alive after the item
// is gone.
void ThrowableItem::DestroyRigidBody() {
  if (m_pRigidBody == nullptr) return;
  m_pRigidBody->removeProperty(Havok::kPropertyThrownItem);
  Havok::SetEntity(*m_pRigidBody, nullptr);
  if (m_pCollisionListener != nullptr) m_pRigidBody->removeCollisionListener(m_pCollisionListener);
  if (m_pRigidBody->getWorld() != nullptr) m_pRigidBody->getWorld()->removeEntity(m_pRigidBody);
  m_pRigidBody->removeReference();
  m_pRigidBody = nullptr;
}

// Without a holder it returns false before anything has changed. Otherwise the item leaves the
// holder, gets a body turned along its flight, and is set moving.
bool ThrowableItem::Launch(const hkVector4& position, const hkVector4& velocity, bool velocityIsFinal) {
  Sentient* holder = GetOwner();
  if (holder == nullptr) return false;
  holder->RemoveItem(this);
  m_flags |= kFlagLive;
  // Taken before the owner is cleared: damage, the grace period and the spot lookup all refer to
  // the thrower from here on.
  m_pThrower = holder;
  SetOwner(nullptr);
  UnBind();
  if (!CreateRigidBody()) return false;
  // The body's z axis along the flight.
  hkVector4 dir(velocity.m_x, velocity.m_y, velocity.m_z, 0.0f);
  const float len = std::sqrt(dir.m_x * dir.m_x + dir.m_y * dir.m_y + dir.m_z * dir.m_z);
  m_pRigidBody->setPosition(hkVector4(position.m_x, position.m_y, position.m_z, 0.0f));
  if (len > 0.0f) {
    dir = hkVector4(dir.m_x / len, dir.m_y / len, dir.m_z / len, 0.0f);
    // The cross product gives the axis to turn about, and the z component of dir the cosine of the
    // angle. Flight along (1, 0, 0) gives axis (0, 1, 0) and cosine 0, so a turn of 90 degrees
    // about y brings z onto x.
    const hkVector4 axis(-dir.m_y, dir.m_x, 0.0f, 0.0f);  // (0, 0, 1) x dir
    const float axisLen = std::sqrt(axis.m_x * axis.m_x + axis.m_y * axis.m_y);
    // Flight along the z axis leaves no usable axis; dividing by its length would fail, so the
    // rotation is left alone.
    if (axisLen > 0.001f) {
      hkQuaternion q;
      // Rounding can push the cosine just past 1, where acos has no result.
      const float dot = dir.m_z < -1.0f ? -1.0f : (dir.m_z > 1.0f ? 1.0f : dir.m_z);
      q.setAxisAngle(hkVector4(axis.m_x / axisLen, axis.m_y / axisLen, 0.0f, 0.0f), std::acos(dot));
      m_pRigidBody->setRotation(q);
    }
  }
  // If velocity is not final it is taken as a direction to be scaled: (0, 0, 1) with
  // m_speedInitial 20 leaves at 20 m/s.
  const float scale = velocityIsFinal ? 1.0f : m_speedInitial;
  m_pRigidBody->activate();
  m_pRigidBody->setLinearVelocity(hkVector4(velocity.m_x * scale, velocity.m_y * scale, velocity.m_z * scale, 0.0f));
  Framework::SimManager::ReportChannel().Print(
      "ThrowableItem \"%s\": thrown from (%.2f, %.2f, %.2f) at (%.2f, %.2f, %.2f) m/s\n", m_name.c_str(),
      static_cast<double>(position.m_x), static_cast<double>(position.m_y), static_cast<double>(position.m_z),
      static_cast<double>(velocity.m_x * scale), static_cast<double>(velocity.m_y * scale),
      static_cast<double>(velocity.m_z * scale));
  // The 0 is not a fuse length: for a timed item ActivateBombTimer ignores its argument and uses
  // the spot's time or m_life. Other items get no fuse here and wait for a contact.
  if (IsTimed()) ActivateBombTimer(0.0f);
  SpawnVFX(m_flyVFXGUID, &m_flyVFXHandle, this);
  BroadcastHearDanger();
  StartPeriodicWarning();
  if (m_itemType == kItemTypeMolotov) IssueScore(kScoreMolotov);
  if (m_itemType == kItemTypeDynamite) IssueScore(kScoreDynamite);
  if (m_itemType == kItemTypeTimeBomb) IssueScore(kScoreTimeBomb);
  return true;
}

// Makes no physics body; the item stays at the given position. kFlagPlanted keeps it out of the
// settling check and changes how its spot is judged.
bool ThrowableItem::Plant(const ZwV3d& position, float life) {
  Sentient* holder = GetOwner();
  if (holder == nullptr) return false;
  holder->RemoveItem(this);
  m_flags |= kFlagLive | kFlagPlanted;
  m_pThrower = holder;
  SetOwner(nullptr);
  SetPosition(position);
  UnBind();
  // A life of -1 keeps the time from the packet; another value replaces it and must be in place
  // before the fuse starts below.
  if (life != -1.0f) m_life = life;
  Framework::SimManager::ReportChannel().Print("ThrowableItem \"%s\": planted at (%.2f, %.2f, %.2f)\n", m_name.c_str(),
                                               static_cast<double>(position.x), static_cast<double>(position.y),
                                               static_cast<double>(position.z));
  if (IsTimed()) {
    ActivateBombTimer(0.0f);
    BroadcastHearDanger();
  }
  StartPeriodicWarning();
  if (m_itemType == kItemTypeDynamite) IssueScore(kScoreDynamite);
  if (m_itemType == kItemTypeTimeBomb) IssueScore(kScoreTimeBomb);
  return true;
}

// Accepts ordinary items too: they are taken from their owner and put down without a fuse. The
// last planting is recorded in s_lastPlant whichever way it went.
void ThrowableItem::Plant(Item* item, const ZwV3d& position, float timer) {
  if (item == nullptr) return;
  if (auto* explosive = Framework::_QueryInterface<ThrowableItem>(item, kClassId)) {
    // An explosive without a holder cannot be planted, so it is only moved.
    if (!explosive->Plant(position, timer)) explosive->SetPosition(position);
  } else {
    if (Sentient* owner = item->GetOwner()) {
      owner->RemoveItem(item);
      item->SetOwner(nullptr);
      item->UnBind();
    }
    item->SetPosition(position);
  }
  // A spot recorded earlier for this same item is kept; one that belonged to a different item is
  // dropped.
  if (s_lastPlant.item != item) s_lastPlant.spot = nullptr;
  s_lastPlant.item = item;
  s_lastPlant.position = position;
  s_lastPlant.timer = timer;
  ++s_lastPlant.count;
}

// To have an effect on the fuse, call this before Plant, which starts it with whatever spot the
// item then has.
void ThrowableItem::SetCSAPtr(Item* item, CSAPlant* spot) {
  if (auto* explosive = item != nullptr ? Framework::_QueryInterface<ThrowableItem>(item, kClassId) : nullptr)
    explosive->SetCSAPtr(spot);
  s_lastPlant.item = item;
  s_lastPlant.spot = spot;
}

// Starts the fuse in one of two ways. A timed item with a spot burns for the spot's time; one
// without a spot burns for m_life and shows a timer on the HUD. An untimed item burns for the
// seconds passed in, which is how Touch delays a bottle.
void ThrowableItem::ActivateBombTimer(float seconds) {
  const bool timed = IsTimed();
  if (timed && SetCSAPtr(static_cast<CSAPlant*>(nullptr))) {
    // The bomb spot runs the fuse: its own timer, once, while it is armed.
    CSAPlant* spot = m_pCSAPlant.Get();
    // Clearing the activated flag below makes this happen once per spot; a further call does not
    // send a second fuse message.
    if (spot != nullptr && (spot->m_flags & CSAPlant::kFlagActivated) != 0) {
      SendCSAEvent(spot->m_CSAPlantArmEvent);
      SendDelayed(iMsgThrowableItemLifeOver, this, spot->m_PlantTimer, nullptr);
      // The report comes a quarter second before the blast, while the item still exists to be
      // judged: with a time of 10 it arrives at 9.75. A time of 0.25 or less leaves no room for
      // it.
      if (spot->m_PlantTimer > 0.25f) SendDelayed(iMsgReportCSAStatus, this, spot->m_PlantTimer - 0.25f, nullptr);
      spot->m_flags &= ~CSAPlant::kFlagActivated;
      spot->RemoveCSATarget();
      // A planted time bomb does not move any more, so its place is judged at once. Thrown ones
      // are judged in HandleEvents, when they settle or report.
      if (m_itemType == kItemTypeTimeBomb && (m_flags & kFlagPlanted) != 0) {
        if (CheckWithinCSARange()) {
          SendCSAEvent(spot->m_CSAPlantSuccessEvent);
        } else {
          // Deleted after this frame's messages, so the planting that
          // started the fuse ends on a live item.
          SendCSAEvent(spot->m_CSAPlantFailureEvent);
          DeleteCSAPlant();
          PXD::CEventHandler::Delete(this);
        }
      }
    }
  } else {
    const float delay = timed ? m_life : seconds;
    Framework::SimManager::ReportChannel().Print("ThrowableItem \"%s\": the fuse burns for %.2f s\n", m_name.c_str(),
                                                 static_cast<double>(delay));
    SendDelayed(iMsgThrowableItemLifeOver, this, delay, nullptr);
    if (timed) {
      if (HudTimerManager* timers = HudTimerManager::GetSingletonPtr()) {
        // The previous timer is removed first, since its handle is about to be overwritten and
        // nothing could clear it afterwards.
        ClearHudTimer();
        m_uTimerHandle = timers->StartTimer(0, Common::SaturatingFloatToU32(m_life * 1000.0f), 2, nullptr, nullptr);
      }
    }
  }
  // Remembers the venue at the start of the fuse; the tick drops it again if the bomb leaves, and
  // Explode passes on what is left.
  if (m_itemType == kItemTypeTimeBomb) {
    if (BuildingManager::GetSingletonPtr() != nullptr)
      BuildingManager::FindEnclosingVenueID(m_enclosingVenueID, GetPosition(), nullptr, false);
  }
  // Done for both kinds of fuse. Touch, Explode and the reset messages find armed explosives by
  // this group.
  if (Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr())
    groups->AddToGroupByHandle(*this, kLiveExplosivesGroup);
}

float ThrowableItem::CalculatePlayerGracePeriod(const ZwV3d& contact) const {
  Player* player = LocalPlayer();
  if (player == nullptr || m_pThrower.Get() != player) return 0.0f;
  const ZwV3d p = player->GetPosition();
  const float dx = contact.x - p.x, dy = contact.y - p.y, dz = contact.z - p.z;
  const float dSq = dx * dx + dy * dy + dz * dz;
  // Written as a negated comparison so that a distance that is not a number also gives no grace.
  if (!(dSq < kGraceRangeSq)) return 0.0f;
  const float d = std::sqrt(dSq);
  const float x = d - 3.0f > 0.0f ? d - 3.0f : 0.0f;
  return 3.5f - 2.5f * x / 4.5f;
}

// Where a contact touched: the contact's point, or the item's position for a
// report that carries no point (its normal is zero).
ZwV3d ThrowableItem::ContactPosition(const hkRootCdPoint& contact) const {
  const hkVector4& n = contact.m_contact.m_separatingNormal;
  if (n.m_x == 0.0f && n.m_y == 0.0f && n.m_z == 0.0f) return GetPosition();
  const hkVector4& p = contact.m_contact.m_position;
  return ZwV3d{p.m_x, p.m_y, p.m_z};
}

// True tells that the contact was final for a live item, that is, that it called Explode. A timed
// item, one already burst, a contact with the thrower and a grace period all return false.
bool ThrowableItem::Touch(Framework::Entity* other, int kind, const hkRootCdPoint& contact) {
  if (!IsLive()) return other != nullptr ? Item::Touch(other, kind, contact) : true;
  if (IsTimed()) {
    // A timed item does not go off on contact; its fuse alone decides.
    m_flags |= kFlagTouched;
    return false;
  }
  // A burst bottle hurts nothing more: a further contact of the same step
  // (the body lies in two things at once) must not strike again.
  if (HasExploded()) return false;
  // The bottle starts out at the thrower's hand and must not burst there.
  if (other != nullptr && other == static_cast<Framework::Entity*>(m_pThrower.Get())) return false;
  // A contact without an entity counts as terrain, which spares the calls below a null target.
  const bool terrain = other == nullptr || (other->GetFlags() & Framework::Entity::kIsTerrain) != 0;
  // The direct hit is dealt before the grace period is worked out, so a victim close to the player
  // is hurt even if the bottle does not burst yet.
  if (!terrain) ProcessImpactDamage(other, true);
  const ZwV3d at = ContactPosition(contact);
  const float grace = CalculatePlayerGracePeriod(at);
  if (grace > 0.0f) {
    PlaySound("sx_amb_bottle_roll.emx");
    // A bottle that bounces again keeps the fuse it has; starting another would send a second end
    // message.
    if (!InLiveGroup()) ActivateBombTimer(grace);
    if (Player* player = LocalPlayer()) {
      player->SendChatterEventToCrew(eCHATTER_MESSAGE_MOLOTOV_AT_FEET);
      player->PlayChatterEvent(eCHATTER_MESSAGE_MOLOTOV_AT_FEET, 0, VoiceoverStatusCallbackFunctor());
    }
    return false;
  }
  Explode(&at, terrain ? nullptr : other);
  return true;
}

// Serves both the blow of a direct hit, at full m_impactDamage, and the splash, scaled by
// distance. Amounts up to 0.01 are dropped, which spares victims at the rim of the blast a message
// without effect.
void ThrowableItem::ProcessImpactDamage(Framework::Entity* other, bool direct) {
  const float amount = direct ? m_impactDamage : ScaleImpactDamage(other);
  if (amount <= 0.01f || other == nullptr || !other->IsDamageable()) return;
  void* destructible = nullptr;
  // Once the building manager has taken the bomb as its own, targets that answer this interface
  // get no damage from here.
  if ((m_flags & kFlagBombedVenue) != 0 && other->QueryInterface(0x0A7039C8u, destructible)) return;
  WeaponUtils::DamageData record;
  record.m_inflictor = m_pThrower.Get();
  record.m_inflictorLocation = GetPosition();
  record.m_origin = GetPosition();
  record.m_amount = amount;
  record.m_type = static_cast<WeaponUtils::DamageType>(m_damageType);
  record.m_level = WeaponUtils::DAMAGE_LEVEL_HEAVY;
  if (WeaponUtils::iMsgDamage.IsNull()) return;
  if (direct)
    Framework::SimManager::ReportChannel().Print("ThrowableItem \"%s\": impact damage to %08X: %.2f (type %u)\n",
                                                 m_name.c_str(), other->GetUID(), static_cast<double>(amount),
                                                 m_damageType);
  else
    Framework::SimManager::ReportChannel().Print(
        "ThrowableItem \"%s\": splash damage to %08X: %.2f (type %u), %.3f s after the blast\n", m_name.c_str(),
        other->GetUID(), static_cast<double>(amount), m_damageType,
        static_cast<double>(Time::g_simTimeElapsedInSec - m_explodedAtSec));
  // The record lives on this stack frame, so receivers must copy what they want to keep.
  PXD::CEventHandler::SendMsgToEventHandler(WeaponUtils::iMsgDamage, other, static_cast<PXD::IMsgData*>(&record));
}

// Full damage inside the inner radius, then a fall with the square of the way to the outer one.
// With radii 2 and 6 and value 100, a victim at 4 has t = 0.5 and takes 75; at 6 or beyond it
// takes 0. The position is read when the tick reaches the victim, not at the blast.
float ThrowableItem::ScaleImpactDamage(Framework::Entity* other) const {
  if (other == nullptr) return 0.0f;
  const ZwV3d p = other->GetPosition();
  const float dx = p.x - m_explosionOrigin.x, dy = p.y - m_explosionOrigin.y, dz = p.z - m_explosionOrigin.z;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (d < m_splashDamageRadiusFull) return m_splashDamageValue;
  const float span = m_splashDamageRadius - m_splashDamageRadiusFull;
  // Equal or reversed radii leave no zone to fall off in, and dividing by the span would fail.
  if (span <= 0.0f) return m_splashDamageValue;
  float t = (d - m_splashDamageRadiusFull) / span;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  return m_splashDamageValue * (1.0f - t * t);
}

void ThrowableItem::WarnCombatNPCsOfDanger() {
  if (iMsgCombatDanger.IsNull()) return;
  CombatDanger_MsgData danger;
  danger.m_dangerType = CombatDanger_MsgData::THROWABLE;
  danger.m_source = this;
  danger.m_position = GetPosition();
  danger.m_fTimeInSec = Time::g_simFrameTimeInSec;
  // Squared, as the field's name says, so a splash radius of 5 is sent as 25.
  danger.m_radiusSq = m_splashDamageRadius * m_splashDamageRadius;
  Framework::SimManager::ReportChannel().Print("ThrowableItem \"%s\": iMsgCombatDanger within %.2f m\n", m_name.c_str(),
                                               static_cast<double>(m_splashDamageRadius));
  PXD::SendMsg(iMsgCombatDanger, static_cast<PXD::IMsgData*>(&danger));
}

// Settled means slow for more than half a second without a break: a bounce after 0.4 s starts the
// count again. The flag makes the message go out once; planted items are left out because they
// never flew.
void ThrowableItem::UpdateDetectThrowableHasSettled() {
  if (!IsLive() || (m_flags & (kFlagPlanted | kFlagSettled)) != 0) return;
  ZwV3d v;
  GetVelocity(v);
  if (v.x * v.x + v.y * v.y + v.z * v.z < kSettleSpeedSq) {
    m_SettledTimer += Time::g_simFrameTimeInSec;
    if (m_SettledTimer > kSettleTime) {
      m_flags |= kFlagSettled;
      if (!iMsgThrowableSettled.IsNull()) PXD::SendMsg(iMsgThrowableSettled);
    }
  } else {
    m_SettledTimer = 0.0f;
  }
}

// Only notices that the bomb has left the venue it was armed in. The id then becomes 0, which also
// ends the checking, so a bomb carried back in does not count for that venue again. Looking every
// 0.3 s saves a search per frame.
void ThrowableItem::UpdateEnclosingVenueStatus() {
  if (!IsLive() || HasExploded() || m_enclosingVenueID == 0) return;
  m_enclosingVenueUpdateTimer += Time::g_simFrameTimeInSec;
  if (m_enclosingVenueUpdateTimer < kVenueCheckPeriod) return;
  m_enclosingVenueUpdateTimer = 0.0f;
  std::uint32_t venue = 0;
  BuildingManager::FindEnclosingVenueID(venue, GetPosition(), nullptr, false);
  if (venue != m_enclosingVenueID) m_enclosingVenueID = 0;
}

// Can be reached several times for one item, for example by a contact while a grace fuse is still
// running; the HasExploded test lets only the first through. contact is the centre of the splash,
// or null to use the item's own position.
void ThrowableItem::Explode(const ZwV3d* contact, Framework::Entity* hit) {
  (void)hit;
  MissionManager* missions = MissionManager::GetSingletonPtr();
  const CheckpointMission* checkpoint = missions != nullptr ? missions->GetActiveCheckpointMission() : nullptr;
  // While a failed checkpoint is pending, an armed explosive just disappears, with no blast,
  // damage or reputation.
  if (checkpoint != nullptr && checkpoint->IsFailPending() && InLiveGroup()) {
    PXD::CEventHandler::Delete(this);
    return;
  }
  if (HasExploded()) return;
  const ZwV3d at = GetPosition();
  Player* player = LocalPlayer();
  if (player != nullptr) {
    player->MarkReputation(PlayerReputationTracker::BLOW_UP_STUFF, true);
    player->SetLastCombatTime();
    if (player->DistanceToPositionSq(at) < player->m_NearbyDisturbancePlayerRangeDistSqred) {
      player->m_LastNearbyDisturbanceLocation = at;
      player->m_LastNearbyDisturbanceTime = Time::g_simTimeElapsedInSec;
    }
  }
  if (m_itemType == kItemTypeTimeBomb) {
    if (BuildingManager* buildings = BuildingManager::GetSingletonPtr())
      if (buildings->HandleExplodedBomb(at, m_enclosingVenueID, m_pThrower.Get())) m_flags |= kFlagBombedVenue;
  }
  // Set before damage is worked out, so that anything this sets off finds the item already burst
  // and does not start a second blast.
  m_flags |= kFlagExploded;
  m_explodedAtSec = Time::g_simTimeElapsedInSec;
  m_flyVFXHandle.Stop();
  Framework::SimManager::ReportChannel().Print("ThrowableItem \"%s\": explodes at (%.2f, %.2f, %.2f)\n", m_name.c_str(),
                                               static_cast<double>(at.x), static_cast<double>(at.y),
                                               static_cast<double>(at.z));
  // If the building manager took the bomb over, the item's own effect is left out unless the
  // player is inside.
  if ((m_flags & kFlagBombedVenue) == 0 || (player != nullptr && player->IsInside())) SpawnVFX(m_explodeVFXGUID, nullptr, nullptr);
  // Only gathers victims into m_pHitList. With no splash radius the list gets nothing from here,
  // and the tick can go straight on to deleting the item.
  if (m_splashDamageRadius > 0.0f) {
    m_explosionOrigin = contact != nullptr ? *contact : at;
    ExplosionRadiusDamage(m_pThrower.Get(), m_explosionOrigin, m_splashDamageRadiusFull, m_splashDamageRadius,
                          m_splashDamageValue, static_cast<std::int32_t>(m_damageType), &m_pHitList);
  }
  ClearHudTimer();
  LinkTick();  // the hit list is worked off, and the item deleted, by the tick
}

// Only a live item with a body and no parent can lose its support. Until a first check has been
// made the answer is yes; afterwards the caller's flag decides.
bool ThrowableItem::ShouldCheckForMissingSupportGeometry(bool flag) {
  if (!IsLive() || m_pRigidBody == nullptr || GetBindParent() != nullptr) return false;
  return m_timeAtWhichSupportGeoCheckFailed == LAST_SUPPORT_GEO_CHECK_FAILURE_UNKNOWN ? true : flag;
}

void ThrowableItem::ReactToStateOfSupportGeometry(bool& supported) {
  if (m_pRigidBody == nullptr) return;
  // The motion type is set on the first check and on each loss of support. An unsupported body is
  // fixed in place rather than left to fall.
  if (m_timeAtWhichSupportGeoCheckFailed == LAST_SUPPORT_GEO_CHECK_FAILURE_UNKNOWN || !supported) {
    m_pRigidBody->setMotionType(supported ? hkMotion::MOTION_SPHERE_INERTIA : hkMotion::MOTION_FIXED);
    m_pRigidBody->activate();
  }
  // A timed item stays there and waits for its fuse; others burst on the spot.
  if (!supported && IsLive() && !IsTimed()) Explode(nullptr, nullptr);
}

void ThrowableItem::ThrowableItemTick(Framework::Base& base) {
  if (auto* item = Framework::_QueryInterface<ThrowableItem>(&base, kClassId)) item->ThrowableItemTick();
}

// Has two phases. Before the blast it copies the body's position to the item and watches venue and
// settling; after it, it works off the hit list and does not move the item any more.
void ThrowableItem::ThrowableItemTick() {
  if (IsLive() && !HasExploded() && m_pRigidBody != nullptr) {
    HandleMissingSupportGeometry(m_timeAtWhichSupportGeoCheckFailed);
    hkTransform t;
    m_pRigidBody->getTransform(t);
    // Must come before the venue check, which asks for the item's position and would otherwise see
    // the last frame's.
    SetPosition(ZwV3d{t.getTranslation().m_x, t.getTranslation().m_y, t.getTranslation().m_z});
    UpdateEnclosingVenueStatus();
    UpdateDetectThrowableHasSettled();
  }
  if (!HasExploded()) return;
  int done = 0;
  // Spreads a large blast over several ticks. If kHitsPerTick were 4, ten victims would take three
  // ticks: 4, 4 and 2. Victims that have vanished since the blast are skipped and do not use up
  // the allowance.
  while (m_currentHitIdx < m_pHitList.Size() && done < kHitsPerTick) {
    Framework::Entity* victim = m_pHitList[m_currentHitIdx++].Get();
    if (victim == nullptr) continue;
    ProcessImpactDamage(victim, false);
    ++done;
  }
  if (m_currentHitIdx >= m_pHitList.Size()) {
    // Taken off the tick before the deletion is requested, so it is not ticked again while it
    // waits to go.
    UnLinkTick();
    PXD::CEventHandler::Delete(this);
  }
}

void ThrowableItem::HandleEvents(PXD::CMsg& msg) {
  Item::HandleEvents(msg);
  if (m_warningLinked && msg.IsMsg(iMsgInternalThrowableAIPeriodicBroadcast)) {
    WarnCombatNPCsOfDanger();
    // Each delayed message fires once, so it is sent anew here.
    SendDelayed(iMsgInternalThrowableAIPeriodicBroadcast, this, kWarnPeriod, nullptr);
    return;
  }
  if (!iMsgThrowableItemLifeOver.IsNull() && msg.IsMsg(iMsgThrowableItemLifeOver)) {
    Explode(nullptr, nullptr);
    return;
  }
  if (!m_iMsgTriggerActivation.IsNull() && msg.IsMsg(m_iMsgTriggerActivation)) {
    // The trigger only lights the fuse of a timed item; anything else goes off at once.
    if (IsTimed()) ActivateBombTimer(0.0f);
    else Explode(nullptr, nullptr);
    return;
  }
  const bool report = !iMsgReportCSAStatus.IsNull() && msg.IsMsg(iMsgReportCSAStatus);
  const bool settled = !iMsgThrowableSettled.IsNull() && msg.IsMsg(iMsgThrowableSettled);
  if ((report || settled) && m_pCSAPlant.Get() != nullptr) {
    // A report after the item has come to rest was answered when it settled.
    if (report && (m_flags & kFlagSettled) != 0) return;
    // A planted time bomb had its events when its fuse started, so none are sent again. Within
    // range the spot is still removed; out of range nothing more happens to a planted item, while
    // a thrown one reports failure and goes together with its spot.
    const bool planted = (m_flags & kFlagPlanted) != 0;
    if (CheckWithinCSARange()) {
      if (!planted) SendCSAEvent(m_pCSAPlant.Get()->m_CSAPlantSuccessEvent);
      DeleteCSAPlant();
    } else if (!planted) {
      SendCSAEvent(m_pCSAPlant.Get()->m_CSAPlantFailureEvent);
      DeleteCSAPlant();
      PXD::CEventHandler::Delete(this);
    }
    return;
  }
  const bool reset = (!iMsgPlayerReset.IsNull() && msg.IsMsg(iMsgPlayerReset)) ||
                     (!iMsgMissionQuit.IsNull() && msg.IsMsg(iMsgMissionQuit));
  // Clears armed explosives when the player is reset or a mission is quit; items still carried are
  // not in the group and stay.
  if (reset && InLiveGroup()) PXD::CEventHandler::Delete(this);
}

}  // namespace TULM::Modules
