/*
 * A prop's health runs from its attribute packet down to a wreck and its removal. Damage messages,
 * the break message, being knocked over and the impact of a throw all reach TakeDamage, which runs
 * OnDestroyed once when health runs out. The handlers mostly set bits in m_destructibleFlags, and
 * the per-frame tick reads those bits to fade, delete or strip the wreck. A carried prop goes
 * through SetPickedUp, then Drop or Launch, then Touch, in that order. The two derived classes add
 * messages at health thresholds and an item drop on top of this path.
 */
#include "modules/destructible/destructible.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/random.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/math_helpers.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/baseservice/base_service_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/buildings/building.h"
#include "modules/buildings/building_manager.h"
#include "modules/dialog/chatter_event.h"
#include "modules/item/item.h"
#include "modules/item/item_manager.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/player/player_actionable_target_sm.h"
#include "modules/scoring/score_keeper.h"
#include "modules/utils/projectile_listener.h"
#include "modules/weapons/combat_danger.h"
#include "modules/weapons/damage_data.h"
#include "modules/weapons/damage_queries.h"
#include "modules/weapons/targeting_manager.h"
#include "physics/collision_filter.h"

namespace TULM::Modules {

namespace {

// Compared with a squared horizontal distance, so a prop counts as moved beyond about 0.71 units.
constexpr float kKnockDistanceSq = 0.5f;
// The cosine of 30 degrees: a prop tilted further than that from upright counts as toppled.
constexpr float kToppleCos = 0.866f;
constexpr float kDangerFadeDelay = 11.0f;
constexpr float kDangerPeriod = 1.0f;
constexpr float kDangerRadius = 20.0f;
constexpr std::uint32_t kFadeMs = 2000;
constexpr int kBehaviorInVehicle = 3;   // behaviour flag 0x8
constexpr int kBehaviorGunHits = 9;     // behaviour flag 0x200
constexpr std::uint32_t kExecDestructibleKill = 0x08000000u;
constexpr std::uint32_t kFlags2HitByDestructible = 0x2000;
// A released prop's collision part: the listener that reports its contacts,
// and its filter (the object layer, subsystem 21).
constexpr std::uint32_t kListenerVariable = 0x2FF1B913;
constexpr std::uint32_t kFilterInfoVariable = 0xB49C1276;
constexpr unsigned int kReleasedSubsystem = 21;
constexpr float kNoSpinTolerance = 0.001f;

// Player 0, or null when there is no player manager or no such player, so callers must test the
// result.
Player* LocalPlayer() {
  Framework::PlayerManager* players = Framework::PlayerManager::GetSingletonPtr();
  Framework::BasePlayer* base = players != nullptr ? players->GetPlayer(0) : nullptr;
  return base != nullptr ? Framework::_QueryInterface<Player>(base, Player::kInterfaceId) : nullptr;
}

Player* AsPlayer(Framework::Entity* e) {
  return e != nullptr ? Framework::_QueryInterface<Player>(e, Player::kInterfaceId) : nullptr;
}

// Does nothing for a null id or without a scheduler, so callers need not test either.
void SendDelayed(PXD::CEventId& id, PXD::CEventHandler* to, float delay) {
  if (id.IsNull()) return;
  if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
    scheduler->SendDelayedMsgToEventHandler(id, to, delay, nullptr, 0);
}

// Sends a registered message with the entity as its payload (none without).
void SendAbout(const PXD::CEventId& id, Framework::Base* about) {
  // The payload below is a local, so it exists only until this function returns.
  if (id.IsNull()) return;
  if (about == nullptr) {
    PXD::SendMsg(id);
    return;
  }
  Framework::BasePtrMsgData data(about);
  PXD::SendMsg(id, static_cast<PXD::IMsgData*>(&data));
}

// Repeats until the id reads null, so a null id is left alone and a live one is not merely
// released once.
void Unregister(PXD::CEventId& id) {
  while (!id.IsNull()) PXD::CEventHandler::UnRegisterMsg(id);
}

}  // namespace

// The ids are registered before they are linked, because a link needs a valid id. The break, death
// and damaged messages are not set up here: their names come from the packet.
Destructible::Destructible(const PXD::CAttributePacket& packet) : Entity(packet, 0) {
  PXD::CEventHandler::RegisterMsg(iMsgFadeOutDestructible, "iMsgFadeOutDestructible");
  PXD::CEventHandler::RegisterMsg(iMsgBroadcastDestructibleDanger, "iMsgBroadcastDestructibleDanger");
  PXD::CEventHandler::RegisterMsg(iMsgCombatDanger, "iMsgCombatDanger");
  PXD::CEventHandler::RegisterMsg(iMsgPostSpawnInitialize, "iMsgPostSpawnInitialize");
  // Held registered while it lives, as characters hold it, so the link is
  // always taken off again: a last character going would otherwise clear
  // the shared id under a destructible still linked to it.
  PXD::CEventHandler::RegisterMsg(WeaponUtils::iMsgDamage, "iMsgDamage");
  LinkMsg(iMsgFadeOutDestructible);
  LinkMsg(iMsgBroadcastDestructibleDanger);
  LinkMsg(WeaponUtils::iMsgDamage);
  // HandleEvents takes this link off after the first post-spawn message.
  LinkMsgOnce(iMsgPostSpawnInitialize);
  LinkTick();
}

// Each link is taken off before its id is unregistered, because unregistering can clear the id and
// leave nothing to unlink by.
Destructible::~Destructible() {
  UnLinkMsg(iMsgPostSpawnInitialize);
  UnLinkMsg(WeaponUtils::iMsgDamage);
  PXD::CEventHandler::UnRegisterMsg(WeaponUtils::iMsgDamage);
  // This must come before Unregister below, which leaves the id null.
  if (!m_breakDestructible.IsNull()) UnLinkMsg(m_breakDestructible);
  UnLinkMsg(iMsgFadeOutDestructible);
  UnLinkMsg(iMsgBroadcastDestructibleDanger);
  PXD::CEventHandler::UnRegisterMsg(iMsgFadeOutDestructible);
  PXD::CEventHandler::UnRegisterMsg(iMsgBroadcastDestructibleDanger);
  PXD::CEventHandler::UnRegisterMsg(iMsgCombatDanger);
  PXD::CEventHandler::UnRegisterMsg(iMsgPostSpawnInitialize);
  // A fade-out or danger message may still be scheduled for this object, and must not arrive after
  // it is gone.
  if (Framework::EventScheduler* events = Framework::EventScheduler::GetSingletonPtr())
    events->RemoveEvents(this, nullptr, nullptr);
  if (TargetingManager* targeting = TargetingManager::GetSingletonPtr()) targeting->DeregisterDestructible(this);
  // Skipped when the tick has already asked for the deletion, so this reaches the model only when
  // the prop goes some other way.
  if ((m_destructibleFlags & kFlagDeletionRequested) == 0 && GetMetaModelInstance() != nullptr)
    GetMetaModelInstance()->SetVariable(0x3B6D9E45u, std::uint8_t{0});
  Unregister(m_deathMessage);
  Unregister(m_damagedMessage);
  Unregister(m_breakDestructible);
  delete m_pCollisionListener;
  m_pCollisionListener = nullptr;
  m_flyVFXHandle.Stop();
  UnLinkTick();
}

bool Destructible::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Entity::QueryInterface(interfaceId, out);
}

// With no service manager m_ticking stays false, so a later call can still link. Once linked,
// further calls do nothing and the prop is not added twice.
void Destructible::LinkTick() {
  if (m_ticking) return;
  if (BaseServiceManager* services = BaseServiceManager::GetSingletonPtr()) {
    services->AddBase(QuillmoorBaseServices::kDestructibles, *this);
    m_ticking = true;
  }
}

// The flag is cleared even when the manager has already gone, as there is then no list to leave.
void Destructible::UnLinkTick() {
  if (!m_ticking) return;
  if (BaseServiceManager* services = BaseServiceManager::GetSingletonPtr())
    services->RemoveBase(QuillmoorBaseServices::kDestructibles, *this);
  m_ticking = false;
}

void Destructible::HandleAttributes(const PXD::CAttributePacket& packet) {
  Entity::HandleAttributes(packet);
  ReadDestructibleSection(packet);
}

void Destructible::ReadDestructibleSection(const PXD::CAttributePacket& packet) {
  // Sets or clears, so a packet can also turn off a flag that an earlier one turned on.
  const auto flag = [this](std::uint32_t mask, bool on) {
    m_destructibleFlags = on ? (m_destructibleFlags | mask) : (m_destructibleFlags & ~mask);
  };
  bool typed = false;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const PXD::CAttributeCommand& c = *it;
    switch (c.GetCommandId()) {
      case 0: {
        const float health = c.GetAs_f32();
        // Zero or negative health falls back to the default. Reading this command also refills the
        // current health.
        m_initialHealth = health > 0.0f ? health : DEFAULT_INITIAL_HEALTH;
        m_health = m_initialHealth;
        UpdateMetaModel(GetHealthPercentage());
        break;
      }
      case 1: flag(kFlagDeleteWhenDestroyed, c.GetAs_u32() != 0); break;
      case 2:
        // A missing or empty name keeps the present break message. The replacement stays linked,
        // so HandleEvents receives it.
        if (const char* name = c.GetAs_char_ptr(); name != nullptr && name[0] != '\0') ReplaceLinkedMsg(m_breakDestructible, name);
        break;
      case 3: m_breakDamageAmount = c.GetAs_f32(); break;
      case 4: PXD::CEventHandler::ReplaceRegisteredMsg(m_deathMessage, c.GetAs_char_ptr()); break;
      case 5: PXD::CEventHandler::ReplaceRegisteredMsg(m_damagedMessage, c.GetAs_char_ptr()); break;
      case 6:
        m_targetType = c.GetAs_s32();
        // Registration waits until the loop ends, because the radius in command 7 may follow the
        // type in command 6.
        typed = true;
        break;
      case 7: m_targetRadius = c.GetAs_f32(); break;
      case 8: m_damageMask = c.GetAs_u32(); break;
      case 9: flag(kFlagFadeWhenKnocked, c.GetAs_u32() != 0); break;
      case 10: {
        const Common::guid128_t id = c.GetAs_PXDGUID();
        m_buildingGuid = Common::ToGuid32(id);
        break;
      }
      case 11: flag(kFlagDropModel, c.GetAs_u32() != 0); break;
      case 12: m_pressureMultiplier = c.GetAs_f32(); break;
      case 13: {
        // One word carries five flags. A value of 0x5 sets the disposable and caret flags and
        // clears the other three. The caret flag differs in that a zero bit leaves it as it was.
        const std::uint32_t bits = c.GetAs_u32();
        flag(kFlagDisposable, (bits & 0x1) != 0);
        flag(kFlagCarriedFlipped, (bits & 0x2) != 0);
        if ((bits & 0x4) != 0) m_destructibleFlags |= kFlagTargetingCaret;
        flag(kFlagDangerous, (bits & 0x8) != 0);
        flag(kFlagAttribute13Bit4, (bits & 0x10) != 0);
        break;
      }
      case 14: m_explodeVFXGUID = c.GetAs_PXDGUID(); break;
      case 15: m_flyVFXGUID = c.GetAs_PXDGUID(); break;
      case 16: m_defaultThrowDistance = c.GetAs_f32(); break;
      case 17: m_impactDamage = c.GetAs_f32(); break;
      case 18: m_initialSpeed = c.GetAs_f32(); break;
      case 19: m_angVelMult = c.GetAs_f32(); break;
      case 20: m_translationWhenHeld.x = c.GetAs_f32(); break;
      case 21: m_translationWhenHeld.y = c.GetAs_f32(); break;
      case 22: m_translationWhenHeld.z = c.GetAs_f32(); break;
      case 23: m_targetingCaretOffsetY = c.GetAs_f32(); break;
      default: break;
    }
  }
  // A nonzero type goes to the targeting manager with its radius. No type, or type 0, sets the
  // targetable flag instead and does not register the prop here.
  if (typed && m_targetType != 0) RegisterDestructibleAsTarget(m_targetType, m_targetRadius);
  else if (!typed || m_targetType == 0) m_destructibleFlags |= kFlagTargetable;
}

// Health 30 of 120 gives 25. TakeDamage calls this while health may be below zero, so the result
// is held at 0. The early return avoids dividing by an initial health of 0.
float Destructible::GetHealthPercentage() const {
  if (m_initialHealth == 0.0f) return 0.0f;
  return std::max(0.0f, 100.0f * m_health / m_initialHealth);
}

void Destructible::UpdateMetaModel(float healthPercent) {
  if (Framework::MetaModelInstance* instance = GetMetaModelInstance()) instance->SetVariable(kHealthVariable, healthPercent);
}

// The building is looked up on demand and kept. With lookUp false only the kept pointer is
// returned, which may be null; with true, a null pointer leads to a new lookup, unless the guid is
// 0 and names no building.
Building* Destructible::GetBuilding(bool lookUp) {
  if (lookUp && m_pDestructibleBuilding.Get() == nullptr && m_buildingGuid.m_data != 0) {
    if (BuildingManager* buildings = BuildingManager::GetSingletonPtr())
      m_pDestructibleBuilding = buildings->LookupBuilding(m_buildingGuid);
  }
  return m_pDestructibleBuilding.Get();
}

// With health 30 and amount 50, health goes to -20, the model is told 0 percent, health is set to
// 0 and OnDestroyed runs. A null inflictor is allowed and means that no one is credited.
void Destructible::TakeDamage(float amount, Framework::Entity* inflictor) {
  const bool wasIntact = m_health > 0.0f;
  m_health -= amount;
  UpdateMetaModel(GetHealthPercentage());
  if (Player* player = AsPlayer(inflictor)) {
    auto* actionable = static_cast<PlayerActionableTargetSM*>(
        player->m_smTree.FindStateMachine(PlayerActionableTargetSM::kStateMachineID));
    // The player comments on the smashing only while the actionable-target state machine has an
    // NPC on its passive pressure meter.
    if (actionable != nullptr && actionable->GetPassivePressureMeterNPC() != nullptr) {
      player->PlayChatterEvent(eCHATTER_MESSAGE_IM_SMASHING_DESTRUCTABLES, 0x40, VoiceoverStatusCallbackFunctor());
      player->SendChatterEventToCrew(eCHATTER_MESSAGE_IM_SMASHING_DESTRUCTABLES);
    }
  }
  if (m_health > 0.0f) return;
  m_health = 0.0f;
  // A wreck that is hit again does not die again: the building would count
  // it twice and the messages would repeat.
  if (wasIntact) OnDestroyed(inflictor);
}

// Called from TakeDamage with health already at 0. The prop stops listening for its break message
// and stops being a target before anyone is told of its end.
void Destructible::OnDestroyed(Framework::Entity* inflictor) {
  if (!m_breakDestructible.IsNull()) UnLinkMsg(m_breakDestructible);
  RemoveDestructibleAsTarget();
  Building* building = GetBuilding(true);
  BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  // Without a building of its own, the prop is credited to one by circumstance: the last building
  // entered if the player is indoors and not in a vehicle, otherwise the building that encloses
  // the prop's position.
  if (building == nullptr && buildings != nullptr) {
    Player* player = LocalPlayer();
    if (player != nullptr && !player->GetBehaviorFlag(kBehaviorInVehicle) && player->IsInside()) {
      building = buildings->GetLastBuildingPlayerEntered();
    } else {
      building = BuildingManager::GetEnclosingBuilding(GetPosition());
    }
  }
  Framework::SimManager::ReportChannel().Print("Destructible %08X: destroyed by %08X%s\n", GetUID(),
                                               inflictor != nullptr ? inflictor->GetUID() : 0u,
                                               building != nullptr ? ", its building told" : "");
  // A prop that was let fall from the hand is not reported to the building; a thrown one is.
  if (building != nullptr && (m_destructibleFlags & kFlagDropped) == 0) building->ItemDestroyed(*this);
  SendAbout(m_deathMessage, inflictor);
  SendAbout(m_damagedMessage, inflictor);
}

void Destructible::HandleEvents(PXD::CMsg& msg) {
  Entity::HandleEvents(msg);
  if (!WeaponUtils::iMsgDamage.IsNull() && msg.IsMsg(WeaponUtils::iMsgDamage)) {
    const auto* d = static_cast<const WeaponUtils::DamageData*>(static_cast<PXD::IMsgData*>(msg.pData));
    // Damage of a type outside m_damageMask is dropped here, before it can change health or the
    // car flag.
    if (d == nullptr || (WeaponUtils::GetDamageMask(d->m_type) & m_damageMask) == 0) return;
    const bool car = d->m_type == WeaponUtils::DAMAGE_TYPE_AUTOMOBILE;
    // A car or a maximum-level hit deals exactly the remaining health, so it destroys the prop
    // whatever its m_amount says.
    const float amount = d->m_level == WeaponUtils::DAMAGE_LEVEL_MAX || car ? m_health : d->m_amount;
    // This follows the latest accepted hit, so a later bullet clears what a car set. The tick
    // reads it to choose how the wreck goes.
    m_destructibleFlags = car ? (m_destructibleFlags | kFlagByCar) : (m_destructibleFlags & ~kFlagByCar);
    Framework::Entity* inflictor = d->m_inflictor.Get();
    TakeDamage(amount, inflictor);
    if (Player* player = AsPlayer(inflictor)) {
      const Item* active = player->m_pActiveItem.Get();
      if (active != nullptr && active->m_itemCategory == Item::kCategoryFirearm &&
          player->GetBehaviorFlag(kBehaviorGunHits) && d->m_type == WeaponUtils::DAMAGE_TYPE_GUN)
        player->PlayerHitWithGun();
    }
    return;
  }
  if (!m_breakDestructible.IsNull() && msg.IsMsg(m_breakDestructible)) {
    // No inflictor is known here, so the death and damaged messages go out without a payload.
    TakeDamage(m_breakDamageAmount, nullptr);
    return;
  }
  if (msg.IsMsg(iMsgPostSpawnInitialize)) {
    // The result is kept in the member, so later callers can ask with lookUp false.
    GetBuilding(true);
    UnLinkMsg(iMsgPostSpawnInitialize);
    return;
  }
  if (msg.IsMsg(iMsgBroadcastDestructibleDanger)) {
    // The tick sends this message with no addressee, so props that are not leaking may get it too
    // and must ignore it. Both flags are required, and a faded wreck stops warning.
    if ((m_destructibleFlags & (kFlagDangerous | kFlagDangerStarted)) == (kFlagDangerous | kFlagDangerStarted) &&
        (m_destructibleFlags & kFlagFadedOut) == 0) {
      WarnCombatNPCsOfDanger();
      // Each warning schedules the next, and the chain ends once kFlagFadedOut is set.
      SendDelayed(iMsgBroadcastDestructibleDanger, this, kDangerPeriod);
    }
    return;
  }
  if (msg.IsMsg(iMsgFadeOutDestructible)) {
    Framework::SimManager::ReportChannel().Print("Destructible %08X: the wreck fades out\n", GetUID());
    FadeOut(kFadeMs, true, false);
    // Set here so that the next danger message finds it and does not schedule another.
    m_destructibleFlags |= kFlagFadedOut;
  }
}

void Destructible::WarnCombatNPCsOfDanger() {
  if (iMsgCombatDanger.IsNull()) return;
  CombatDanger_MsgData danger;
  danger.m_dangerType = CombatDanger_MsgData::LEAKING_OIL_BARREL_EXPLOSION;
  danger.m_source = this;
  danger.m_position = GetPosition();
  danger.m_fTimeInSec = Time::g_simFrameTimeInSec;
  // The receiver gets the squared radius, 400 for a radius of 20.
  danger.m_radiusSq = kDangerRadius * kDangerRadius;
  Framework::SimManager::ReportChannel().Print("Destructible %08X: iMsgCombatDanger within %.2f m\n", GetUID(),
                                               static_cast<double>(kDangerRadius));
  PXD::SendMsg(iMsgCombatDanger, static_cast<PXD::IMsgData*>(&danger));
}

// The up axis has y = 1 when upright. A tilt of 20 degrees gives about 0.94 and is not toppled; 45
// degrees gives about 0.71 and is. Without a matrix the prop counts as standing.
bool Destructible::IsToppledOver() const {
  const ZwMatrix* m = GetMatrix();
  return m != nullptr && m->up.y < kToppleCos;
}

// A waiting reward is dropped first, because the tick that follows may ask for the object's
// deletion.
void Destructible::DestructibleTick(Framework::Base& base) {
  if (auto* r = Framework::_QueryInterface<RewardDestructible>(&base, RewardDestructible::kClassId))
    r->DropPendingReward();
  if (auto* d = Framework::_QueryInterface<Destructible>(&base, kClassId)) d->DestructibleTick();
}

// Runs in stages: the first call records the start, later calls watch an intact prop for being
// knocked over, and a prop without health goes on to its removal. The early returns keep those
// stages apart.
void Destructible::DestructibleTick() {
  const ZwV3d at = GetPosition();
  if ((m_destructibleFlags & kFlagStartRecorded) == 0) {
    m_originalPosX = at.x;
    m_originalPosZ = at.z;
    m_destructibleFlags |= kFlagStartRecorded;
    if (m_pDestructibleBuilding.Get() == nullptr && m_buildingGuid.m_data == 0) SetEmitterLocation(1);
    // A prop placed lying down would otherwise count as toppled at once. It can still be knocked
    // by being moved.
    if (IsToppledOver()) m_destructibleFlags |= kFlagStartedTipped;
  } else if ((m_destructibleFlags & (kFlagKnockedOver | kFlagReleased)) == 0 && m_health > 0.0f) {
    // Height is left out, so a prop that drops straight down has not moved. A shift of 0.6 and 0.5
    // gives 0.61 and counts; 0.5 and 0.4 gives 0.41 and does not.
    const float dx = at.x - m_originalPosX, dz = at.z - m_originalPosZ;
    const bool moved = dx * dx + dz * dz > kKnockDistanceSq;
    const bool tipped = (m_destructibleFlags & kFlagStartedTipped) == 0 && IsToppledOver();
    // A carried prop moves and tilts with its carrier, which must not destroy it.
    if ((moved || tipped) && (m_destructibleFlags & kFlagPickedUp) == 0) {
      TakeDamage(m_health, nullptr);
      // The car flag is set as well, so a knocked-over prop with the fade attribute takes the same
      // fade as one hit by a car.
      m_destructibleFlags |= kFlagKnockedOver | kFlagByCar;
    }
  }
  if (m_health > 0.0f) return;
  // Copied after the knock test, so a prop knocked over in this very tick is already handled as a
  // wreck below.
  const std::uint32_t f = m_destructibleFlags;
  if ((f & kFlagFadeWhenKnocked) != 0 && (f & kFlagByCar) != 0 && GetAlpha() > 0.0f) {
    // Alpha falls by 0.5 for each second of frame time, so a full fade takes two seconds. The
    // return holds back removal until alpha reaches 0.
    SetAlpha(std::max(0.0f, GetAlpha() - 0.5f * Time::g_simFrameTimeInSec));
    return;
  }
  if ((f & kFlagDeleteWhenDestroyed) == 0 && (f & kFlagDangerous) != 0 && (f & kFlagDangerStarted) == 0) {
    // The flag must be set before the message goes out, because the handler ignores a prop without
    // it. It also makes this block run once.
    m_destructibleFlags |= kFlagDangerStarted;
    if (!iMsgBroadcastDestructibleDanger.IsNull()) PXD::SendMsg(iMsgBroadcastDestructibleDanger);
    SendDelayed(iMsgFadeOutDestructible, this, kDangerFadeDelay);
    return;
  }
  if ((f & kFlagDangerous) != 0 && (f & kFlagDeleteWhenDestroyed) == 0) return;  // fading out by itself
  // A wreck goes if it is marked for deletion or was picked up, or if it has the fade attribute
  // and either was not hit by a car or was knocked over. While the car flag is set, the last case
  // waits for the fade above.
  const bool remove = (f & (kFlagDeleteWhenDestroyed | kFlagPickedUp)) != 0 ||
                      ((f & kFlagFadeWhenKnocked) != 0 && (f & kFlagByCar) == 0) ||
                      ((f & kFlagFadeWhenKnocked) != 0 && (f & kFlagKnockedOver) != 0);
  if (remove) {
    // The tick can come round again before the object is gone, so the request is made once. The
    // destructor also reads this flag.
    if ((f & kFlagDeletionRequested) == 0) {
      m_destructibleFlags |= kFlagDeletionRequested;
      PXD::CEventHandler::Delete(this);
    }
  } else if ((f & kFlagDropModel) != 0 && GetMetaModelInstance() != nullptr) {
    // The wreck stays as an object without a model. The test for an instance keeps later ticks
    // from repeating this.
    DeleteMetaModelInstance();
  }
}

// Skips OnDestroyed, so the building is not told and no death or damaged message goes out. The
// next tick still sees a prop without health and treats it as a wreck.
void Destructible::SilentDestroy() {
  if (m_health <= 0.0f) return;
  m_health = 0.0f;
  UpdateMetaModel(0.0f);
  RemoveDestructibleAsTarget();
  if (!m_breakDestructible.IsNull()) UnLinkMsg(m_breakDestructible);
}

// The reverse of SilentDestroy, and it does nothing for a prop that still has health.
void Destructible::SilentRestore() {
  if (m_health > 0.0f) return;
  // TargetAddRef can overwrite the type and radius with 0 and -1, so the spawn packet is read
  // again for the original values. The current ones serve when there is no packet or it lacks the
  // command.
  std::int32_t type = m_targetType;
  float radius = m_targetRadius;
  if (Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr()) {
    if (const PXD::CAttributePacket* packet = sim->GetAttributePacket(GetInstanceId())) {
      bool haveType = false, haveRadius = false;
      for (PXD::CAttributeCommandIterator it(*packet, kClassId); !it.IsFinished() && !(haveType && haveRadius); ++it) {
        if (it->GetCommandId() == 6) {
          type = it->GetAs_s32();
          haveType = true;
        } else if (it->GetCommandId() == 7) {
          radius = it->GetAs_f32();
          haveRadius = true;
        }
      }
    }
  }
  m_health = m_initialHealth;
  UpdateMetaModel(100.0f);
  if (type != 0) RegisterDestructibleAsTarget(type, radius);
  else m_destructibleFlags |= kFlagTargetable;
  // Destruction took this link off, so the restored prop needs it back to be broken again.
  if (!m_breakDestructible.IsNull()) LinkMsgOnce(m_breakDestructible);
}

void Destructible::RegisterDestructibleAsTarget(std::int32_t type, float radius) {
  // An existing registration keeps its type and radius, because the return comes before they are
  // written.
  if ((m_destructibleFlags & kFlagRegisteredTarget) != 0) return;
  m_targetType = type;
  m_targetRadius = radius;
  if (TargetingManager* targeting = TargetingManager::GetSingletonPtr()) targeting->RegisterDestructible(this);
  m_destructibleFlags |= kFlagRegisteredTarget;
}

// Returns 0 for the first reference and 1 when others already hold one.
int Destructible::TargetAddRef() {
  if (m_targetRefCount++ > 0) return 1;
  m_destructibleFlags |= kFlagTargeted;
  // Has no effect on a prop already registered with its own type; otherwise it registers with type
  // 0 and radius -1.
  RegisterDestructibleAsTarget(0, -1.0f);
  return 0;
}

// The count stops at 0, so releasing once too often is harmless, as after
// RemoveDestructibleAsTarget has cleared it. The last release drops the targeted flag but leaves
// the prop registered.
int Destructible::TargetDecRef() {
  m_targetRefCount = std::max(m_targetRefCount - 1, 0);
  if (m_targetRefCount > 0) return 1;
  m_destructibleFlags &= ~kFlagTargeted;
  return 0;
}

void Destructible::RemoveDestructibleAsTarget() {
  m_targetRefCount = 0;
  m_destructibleFlags &= ~(kFlagTargeted | kFlagRegisteredTarget);
  if (TargetingManager* targeting = TargetingManager::GetSingletonPtr()) targeting->DeregisterDestructible(this);
}

// The offsets are added along the world axes and do not turn with the prop.
ZwV3d Destructible::GetGrabPosition() const {
  ZwV3d at = GetPosition();
  at.x += m_translationWhenHeld.x;
  at.y += m_translationWhenHeld.y + m_grabHeight;
  at.z += m_translationWhenHeld.z;
  return at;
}

void Destructible::SetPickedUp() {
  m_destructibleFlags |= kFlagPickedUp;
  // The listener is made once and owned by this object. It does not reach the body until
  // MakeFreeBody hands it over.
  if (m_pCollisionListener == nullptr) m_pCollisionListener = new Havok::ProjectileListener(this);
}

// Call after SetPickedUp, which creates the listener; before that a null pointer would be passed
// on.
void Destructible::MakeFreeBody() {
  Framework::MetaModelInstance* instance = GetMetaModelInstance();
  if (instance == nullptr) return;
  instance->SetVariable(kListenerVariable, static_cast<void*>(m_pCollisionListener));
  instance->SetVariable(kFilterInfoVariable, Havok::CalcFilterInfo(Havok::LAYER_OBJECT, kReleasedSubsystem, 0));
}

void Destructible::Drop(const ZwV3d& pos) {
  if ((m_destructibleFlags & kFlagPickedUp) == 0) return;
  UnBind();
  MakeFreeBody();
  // Dropped keeps the building and the hearing stimulus out of it. Released lets Touch act on
  // contacts and stops the tick's knock test.
  m_destructibleFlags |= kFlagDropped | kFlagReleased;
  SetPosition(pos);
  // It falls out of the hand, turning over forwards.
  const ZwV3d fall{0.0f, -1.0f, 0.0f}, turn{3.0f, 0.0f, 0.0f};
  // The matrix is read after SetPosition, so the body starts falling from the new place.
  if (Framework::MetaModelInstance* instance = GetMetaModelInstance())
    instance->SetMatrixAndVelocity(GetMatrix(), &fall, &turn);
}

// The prop leaves the hand with its rotation reset to identity. Unlike Drop, this does not set the
// dropped flag, so its end is heard and counted.
bool Destructible::Launch(const ZwV3d& pos, const ZwV3d& velocity) {
  UnBind();
  m_destructibleFlags |= kFlagReleased;
  ZwMatrix placed;
  _zwMatrixSetIdentity(&placed);
  placed.pos = pos;
  SetMatrix(placed);
  if (Framework::MetaModelInstance* instance = GetMetaModelInstance()) {
    MakeFreeBody();
    // A zero velocity gives a zero direction instead of a division by 0, and then the branch
    // without spin.
    const float speed = std::sqrt(ZwV3dDot(velocity, velocity));
    const ZwV3d d = speed > 0.0f ? ZwV3d{velocity.x / speed, velocity.y / speed, velocity.z / speed} : ZwV3d{};
    // Spin about (0, 1, 0) x d, by the angle between d and the z axis.
    const ZwV3d axis{d.z, 0.0f, -d.x};
    const float axisLength = std::sqrt(axis.x * axis.x + axis.z * axis.z);
    // The axis vanishes when the prop flies straight up or down, and dividing by its length would
    // fail.
    if (axisLength <= kNoSpinTolerance) {
      instance->SetMatrixAndVelocity(GetMatrix(), &velocity, nullptr);
    } else {
      // Dividing by the length makes the axis a unit vector. Flying along +x gives an angle of
      // about 1.57 about -z, times m_angVelMult; along +z the angle is 0 and there is no spin. The
      // clamp keeps rounding from pushing acos outside its range.
      const float spin = std::acos(std::clamp(d.z, -1.0f, 1.0f)) * m_angVelMult / axisLength;
      const ZwV3d angular{axis.x * spin, 0.0f, axis.z * spin};
      instance->SetMatrixAndVelocity(GetMatrix(), &velocity, &angular);
    }
  }
  if (!NPCDecisionMaking::NPCDM_DataManager::iMsgSendStimulusSeeFighting.IsNull()) {
    NPCDecisionMaking::Stimulus_SeeFighting_MsgData data;
    data.m_spSource = this;
    PXD::SendMsg(NPCDecisionMaking::NPCDM_DataManager::iMsgSendStimulusSeeFighting, &data);
  }
  if (ScoreKeeper* keeper = ScoreKeeper::GetSingletonPtr()) keeper->IssueScoreEvent(kThrowScoreEvent);
  // The handle is kept so that Explode or the destructor can stop the trail.
  SpawnVFX(m_flyVFXGUID, &m_flyVFXHandle, this);
  return true;
}

bool Destructible::Touch(Framework::Entity* other, int kind, const hkRootCdPoint& contact) {
  // A prop that was not picked up uses the base behaviour, which needs an entity; a contact
  // without one is just accepted.
  if ((m_destructibleFlags & kFlagPickedUp) == 0) return other != nullptr ? Entity::Touch(other, kind, contact) : true;
  // Contacts while still in the hand are ignored, and so is everything after the first impact.
  if ((m_destructibleFlags & kFlagReleased) == 0 || (m_destructibleFlags & kFlagImpacted) != 0) return true;
  // Terrain, or a contact with no entity, takes no damage but still breaks the prop.
  if (other != nullptr && (other->GetFlags() & Framework::Entity::kIsTerrain) == 0) {
    // Touching the local player neither hurts the player nor breaks the prop.
    if (other == static_cast<Framework::Entity*>(LocalPlayer())) return true;
    ProcessImpactDamage(other, contact);
  }
  SendHearDamageStimulus();
  Explode();
  return true;
}

void Destructible::ProcessImpactDamage(Framework::Entity* other, const hkRootCdPoint&) {
  // Written as a negated test so that a damage value that is not a number is refused too.
  if (!(m_impactDamage > 0.01f) || other == nullptr || !other->IsDamageable()) return;
  WeaponUtils::DamageData record;
  // The hit is credited to the local player, whoever or whatever the prop struck.
  record.m_inflictor = LocalPlayer();
  record.m_inflictorLocation = GetPosition();
  record.m_origin = GetPosition();
  record.m_amount = m_impactDamage;
  record.m_type = WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND;
  record.m_level = WeaponUtils::DAMAGE_LEVEL_HEAVY;
  record.m_damageFlags.mFlags |= 8u;
  NPC* npc = Framework::_QueryInterface<NPC>(other, NPC::kInterfaceId);
  if (npc != nullptr && npc->m_properties[2] != FAMILY_TYPE_VANTORRE) npc->m_flags2 |= kFlags2HitByDestructible;
  if (!WeaponUtils::iMsgDamage.IsNull())
    PXD::CEventHandler::SendMsgToEventHandler(WeaponUtils::iMsgDamage, other, static_cast<PXD::IMsgData*>(&record));
  // Health is read after the message, so the mark depends on the damage having been handled within
  // that call.
  if (npc != nullptr && npc->GetHealth() <= 0.0f) npc->m_executionFlags[0] |= kExecDestructibleKill;
}

void Destructible::SendHearDamageStimulus() {
  // A dropped prop breaks without this stimulus; a thrown one raises it.
  if ((m_destructibleFlags & kFlagDropped) != 0) return;
  if (NPCDecisionMaking::NPCDM_DataManager::iMsgSendStimulusHearDamage.IsNull()) return;
  NPCDecisionMaking::Stimulus_HearDamage_MsgData data;
  data.m_spTarget = this;
  data.m_isThrowable = 1;
  PXD::SendMsg(NPCDecisionMaking::NPCDM_DataManager::iMsgSendStimulusHearDamage, &data);
}

void Destructible::Explode() {
  // Set first, so further contacts of the same impact are turned away by Touch.
  m_destructibleFlags |= kFlagImpacted;
  if (Player* player = LocalPlayer()) player->SetLastCombatTime();
  // Passing the whole remaining health destroys the prop, and with no inflictor the player makes
  // no remark about it.
  TakeDamage(m_health, nullptr);
  m_flyVFXHandle.Stop();
  // Not attached and not kept, as the prop itself is about to go.
  SpawnVFX(m_explodeVFXGUID, nullptr, nullptr);
}

void Destructible::SpawnVFX(const Common::guid128_t& id, Fulgor::VFXHandle* keep, Framework::Entity* attachTo) {
  if (!id.IsValid() || id.IsClear()) return;
  // An effect without an entity to follow is placed where this prop stands.
  const Framework::Entity* at = attachTo != nullptr ? attachTo : this;
  Fulgor::VFXHandle h = Fulgor::Create_ByGuid(Fulgor::VFXGUID(id), *at->GetMatrix(), at->GetEmitterLocation(), 0,
                                               attachTo, -1, nullptr);
  if (keep != nullptr) *keep = std::move(h);
}

// ---- damaged destructibles -------------------------------------------------

DamagedDestructible::~DamagedDestructible() {
  Unregister(m_damageMsg01_message);
  Unregister(m_damageMsg02_message);
}

// The base section is read last, because its health command calls UpdateMetaModel, which needs
// these levels and messages.
void DamagedDestructible::HandleAttributes(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kSectionId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: PXD::CEventHandler::ReplaceRegisteredMsg(m_damageMsg01_message, it->GetAs_char_ptr()); break;
      case 1: m_damageMsg01_level = it->GetAs_s32(); break;
      case 2: PXD::CEventHandler::ReplaceRegisteredMsg(m_damageMsg02_message, it->GetAs_char_ptr()); break;
      case 3: m_damageMsg02_level = it->GetAs_s32(); break;
      default: break;
    }
  }
  Destructible::HandleAttributes(packet);
}

// With levels 70 and 30, 50 percent sends the first message and 20 percent the second. A fall from
// 80 straight to 20 sends just the second in that call. A missing first message counts as level
// 100, a missing second as 0.
void DamagedDestructible::UpdateMetaModel(float p) {
  const bool has1 = !m_damageMsg01_message.IsNull(), has2 = !m_damageMsg02_message.IsNull();
  float l1 = has1 ? static_cast<float>(m_damageMsg01_level) : 100.0f;
  const float l2 = has2 ? static_cast<float>(m_damageMsg02_level) : 0.0f;
  // Keeps the first level from lying below the second, which would turn the band between them
  // inside out.
  l1 = std::max(l1, l2);
  if (p < l1 && p >= l2 && has1) {
    SendAbout(m_damageMsg01_message, this);
    // Unregistering after the send leaves the id null, so the message goes out once.
    Unregister(m_damageMsg01_message);
  } else if (p < l2 && has2) {
    SendAbout(m_damageMsg02_message, this);
    Unregister(m_damageMsg02_message);
  }
  Destructible::UpdateMetaModel(p);
}

// ---- reward destructibles --------------------------------------------------

bool RewardDestructible::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Destructible::QueryInterface(interfaceId, out);
}

void RewardDestructible::HandleAttributes(const PXD::CAttributePacket& packet) {
  Destructible::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: m_dropItemGUID = it->GetAs_PXDGUID(); break;
      case 1: m_itemDropProbability = it->GetAs_f32(); break;
      case 2: m_itemMinDropAmount = it->GetAs_s32(); break;
      case 3: m_itemMaxDropAmount = it->GetAs_s32(); break;
      case 4: m_distDropReward = it->GetAs_f32(); break;
      case 5: m_dirDropReward = static_cast<std::uint8_t>(it->GetAs_u32()); break;
      case 6: m_extraRewardDestructibleFlags = static_cast<std::uint16_t>(it->GetAs_u32()); break;
      default: break;
    }
  }
}

void RewardDestructible::HandleEvents(PXD::CMsg& msg) {
  const bool postSpawn = msg.IsMsg(iMsgPostSpawnInitialize);
  // The message is sorted before the base handles it and acted on afterwards, because the drop
  // depends on the health the base leaves.
  const bool hit = (!WeaponUtils::iMsgDamage.IsNull() && msg.IsMsg(WeaponUtils::iMsgDamage)) ||
                   (!m_breakDestructible.IsNull() && msg.IsMsg(m_breakDestructible));
  Destructible::HandleEvents(msg);
  if (postSpawn && (m_extraRewardDestructibleFlags & kExtraRewardSafe) != 0) {
    // The base handler has just looked the building up, so the kept pointer is enough.
    if (Building* building = GetBuilding(false)) building->RegisterRewardSafe(this);
  }
  // A nonzero m_rewardFlags means an item has already dropped. Until then a further hit on the
  // wreck tries again, with a new draw.
  if (!hit || m_health > 0.0f || m_rewardFlags != 0) return;
  // A thrown object's impact comes from a contact report inside the physics
  // step, where no item may enter the world: the reward drops on the next
  // tick instead.
  if (Havok::ProjectileListener::Reporting()) m_dropPending = true;
  else RandomDrop();
}

void RewardDestructible::DropPendingReward() {
  if (!m_dropPending) return;
  m_dropPending = false;
  // Tested again, because another hit may have dropped the reward since this one was put off.
  if (m_rewardFlags == 0) RandomDrop();
}

// 1 is the prop's right, 2 its left, 3 behind it, and other values mean ahead. Without a matrix
// the world axes stand in.
void RewardDestructible::GetDropDir(ZwV3d& out) const {
  const ZwMatrix* m = GetMatrix();
  const ZwV3d at = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
  const ZwV3d right = m != nullptr ? m->right : ZwV3d{1.0f, 0.0f, 0.0f};
  switch (m_dirDropReward) {
    case 1: out = right; break;
    case 2: out = ZwV3d{-right.x, -right.y, -right.z}; break;
    case 3: out = ZwV3d{-at.x, -at.y, -at.z}; break;
    default: out = at; break;
  }
}

// With min 5, max 10 and r 0.5 the span of 5 gives 2.5, cut to 2, so the amount is 7. An r below 1
// does not reach max. A max at or below min gives min. The span is taken in double so that the
// subtraction cannot overflow.
std::int32_t RewardDestructible::DropAmount(std::int32_t min, std::int32_t max, double r) {
  const double span = max > min ? static_cast<double>(max) - static_cast<double>(min) : 0.0;
  return min + static_cast<std::int32_t>(span * r);
}

void RewardDestructible::RandomDrop() {
  if ((m_extraRewardDestructibleFlags & kExtraRewardSafe) != 0) {
    // Issued before the draw, so a safe scores even when no item comes out.
    if (ScoreKeeper* keeper = ScoreKeeper::GetSingletonPtr()) keeper->IssueScoreEvent(kSafeScoreEvent);
  }
  if (m_dropItemGUID.IsClear()) return;
  // Divides by 2 to the power 31. A chance of 0.25 passes for draws up to 536870912.
  const double r = static_cast<double>(ZpRandom()) / 2147483648.0;
  if (!(m_itemDropProbability >= r)) return;
  const std::int32_t amount =
      DropAmount(m_itemMinDropAmount, m_itemMaxDropAmount, static_cast<double>(ZpRandom()) / 2147483648.0);
  ItemManager* items = ItemManager::GetSingletonPtr();
  Item* item = items != nullptr ? items->SpawnItem(m_dropItemGUID, GetStreamHandle(), false, nullptr, false) : nullptr;
  if (item == nullptr) return;  // a later hit tries again
  item->m_value = amount;
  Framework::SimManager::ReportChannel().Print("RewardDestructible %08X: drops \"%s\" worth %d\n", GetUID(),
                                               item->m_name.c_str(), amount);
  ZwV3d centre, dir;
  GetCentroid(centre);
  GetDropDir(dir);
  // The item lands one unit further out than m_distDropReward, so a distance of 0 still clears the
  // centre by 1.
  const float reach = 1.0f + m_distDropReward;
  const ZwV3d at{centre.x + dir.x * reach, centre.y + dir.y * reach, centre.z + dir.z * reach};
  if ((m_extraRewardDestructibleFlags & kExtraThrowReward) != 0) item->Drop(&at, true, 4.0f, 4.0f);
  else item->Drop(&at, false, 1.0f, 0.0f);
  // Set last, so a failed draw or spawn does not use up the reward.
  m_rewardFlags = 1;
}

}  // namespace TULM::Modules
