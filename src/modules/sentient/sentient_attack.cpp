// A sentient's attack volumes: nine spheres on the limbs and head sharing one
// shape, and the held melee item's sphere or capsule, switched on by the
// animation for the frames of a blow and swept each frame from where they
// were, so that every character, destructible object or car they pass
// through takes punch damage once per blow, with its impact effect and
// bruise. Also the strangling damage and the impact-table effects that
// footsteps and body falls share.
#include "framework/core/event_scheduler.h"
#include "framework/modules/impact/impact_surface_matrix.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/npc.h"
#include "modules/player/player_state_machines.h"
#include "modules/player/player.h"
#include "modules/sentient/one_hit_per_collidable_collector.h"
#include "modules/sentient/sentient.h"
#include "physics/collision_filter.h"
#include "physics/havok_binding.h"
#include "physics/havok_manager.h"
#include "physics/kz_material.h"
#include "physics/world_object_properties.h"
#include "physkit/shape.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

using WeaponUtils::DamageData;
using WeaponUtils::DamageLevel;

namespace {

// Index of the held item's volume, the last row of kVolumes. It has no fixed bone; its shape and
// bone are chosen each time EnableWeaponCollision switches it on.
constexpr int kItemVolume = 9;
constexpr float kAttackSphereRadius = 0.25f;
// LAYER_VEHICLE_BODY_PHANTOM, LAYER_OBJECT, LAYER_WINDOW, LAYER_CHAR_BODY,
// LAYER_SMALL_OBJECT and LAYER_LARGE_OBJECT.
constexpr unsigned int kAttackLayerMask = 0x64340;
constexpr unsigned int kAttackMaterialMask = 0x7F0000;
constexpr float kCastTolerance = 1.1920929e-07f;

// Exclusion bits of a blow.
constexpr std::uint32_t kExcludePartner = 0x1;
// These bits combine: 0x6, for instance, leaves only cars to be damaged.
constexpr std::uint32_t kExcludeCharacters = 0x2;
constexpr std::uint32_t kExcludeDestructibles = 0x4;
constexpr std::uint32_t kExcludeCars = 0x8;

constexpr int kBehaviorBlocking = 10;
constexpr int kBehaviorBlockBroken = 13;
constexpr int kBehaviorBlockHeavy = 34;
constexpr int kBehaviorHeadHit = 70;
constexpr int kSurfaceHead = 100;
constexpr int kSurfaceBlocking = 104;

// A null bone marks a volume that InitializeAttackCollision leaves without a shape. The impact
// name is one half of the key into the impact table; the surface is the other.
struct AttackVolume {
  const char* bone;
  const char* impact;
};
// Row order is the volume index used everywhere: row 3 is bit 0x8 in the collision flags and index
// 3 for enabling and disabling. Moving a row would make existing callers strike with another limb.
constexpr AttackVolume kVolumes[CollisionShapes::kNumVolumes] = {
    {"JO_wrist_L", "fist"},  {"JO_wrist_R", "fist"}, {"JO_ankle_L", "kick"},  {"JO_ankle_R", "kick"},
    {"JO_knee_L", "knee"},   {"JO_knee_R", "knee"},  {"JO_eye_R", "headbutt"}, {"JO_elbow_L", "elbow"},
    {"JO_elbow_R", "elbow"}, {nullptr, ""},
};

bool IsPlayer(Framework::Entity* entity) {
  return entity != nullptr && Framework::_QueryInterface<Player>(entity, Player::kInterfaceId) != nullptr;
}

hkVector4 V4(const ZwV3d& v) {
  hkVector4 out;
  out.set(v.x, v.y, v.z);
  return out;
}

// Reads where the volume was last placed. UpdateCollision relies on this as the start of the next
// sweep, so no separate old position is stored.
ZwV3d QueryPosition(const Havok::ShapeQueryObject& q) {
  const hkVector4& p = q.m_MotionState.getTransform().getTranslation();
  return ZwV3d{p(0), p(1), p(2)};
}

}  // namespace

void Sentient::InitializeAttackCollision() {
  // The pointer stays set after its reference is given up below, so it also marks the setup as
  // done and a second call changes nothing.
  if (m_pAttackSphere != nullptr) return;
  m_pAttackSphere = new hkSphereShape(kAttackSphereRadius);
  m_attackCollExcludeIds[0] = GetUID();
  m_numAttackCollExcludeIds = 1;
  m_attackCollFilterInfo = Havok::DetailedFilterInfo(kAttackLayerMask, kAttackMaterialMask, m_attackCollExcludeIds, 1);
  for (int i = 0; i < CollisionShapes::kNumVolumes; ++i) {
    Havok::ShapeQueryObject& q = m_pCollisionShapes.m_collQueryObjects[i];
    // Every volume gets the address of the same member, which is why later code can change the
    // excluded ids and their count in place without touching the collidables again. This comes
    // before the bone test so that the item volume has its filter too.
    q.m_Collidable.setCollisionFilterInfo(Havok::AsFilterInfo(&m_attackCollFilterInfo));
    if (kVolumes[i].bone == nullptr) continue;
    Framework::BoneInfo bone;
    if (!GetBoneInfo(kVolumes[i].bone, bone)) continue;
    q.SetShape(m_pAttackSphere);
    q.mp_Entity = this;
    q.m_BoneInfo = bone;
  }
  // The query objects hold the sphere; this pointer only names it.
  m_pAttackSphere->removeReference();
}

// The limb and head volumes share one sphere object, so a radius set through one of them resizes
// all of them. The item volume changes only while it holds a sphere; a capsule or an empty volume
// is left alone.
void Sentient::SetAttackSphereCollisionRadius(signed char index, float radius) {
  if (index < 0 || index >= CollisionShapes::kNumVolumes) return;
  hkShape* shape = const_cast<hkShape*>(m_pCollisionShapes.m_collQueryObjects[index].m_Collidable.getShape());
  if (shape != nullptr && shape->getType() == HK_SHAPE_SPHERE) static_cast<hkSphereShape*>(shape)->setRadius(radius);
}

// Opens a blow. The damage level, exclusion bits and list of entities already hit belong to the
// sentient, not to one volume, so enabling a second volume also changes them for volumes already
// on.
void Sentient::EnableWeaponCollision(int location, DamageLevel level, std::uint32_t exclusionFlags) {
  if (location < 0 || location >= CollisionShapes::kNumVolumes) return;
  const std::uint32_t bit = 1u << location;
  m_CollisionFlags.mFlags |= bit;
  // Bits are added to those already set; passing 0 keeps them. DisableWeaponCollision clears them.
  if (exclusionFlags != 0) m_CollisionExclusionFlags.mFlags |= exclusionFlags;
  m_DamageLevel = level;
  // Emptying the list lets entities struck by the previous blow be struck again. The sentient's
  // own id goes back in slot 0 so that its volumes pass through its own body.
  for (std::uint32_t& id : m_attackCollExcludeIds) id = 0;
  m_attackCollExcludeIds[0] = GetUID();
  m_numAttackCollExcludeIds = 1;
  m_attackCollFilterInfo.m_numExcludeEntities = 1;
  if (location != kItemVolume) return;

  Havok::ShapeQueryObject& q = m_pCollisionShapes.m_collQueryObjects[kItemVolume];
  // Drops the shape of an earlier blow, since the item may have changed since then.
  q.SetShape(nullptr);
  Item* item = m_pActiveItem.Get();
  hkShape* shape = nullptr;
  if (item != nullptr && item->GetBindParent() != nullptr) {
    hkVector4 origin;
    origin.set(0.0f, 0.0f, 0.0f);
    hkVector4 tip;
    // Shapes are laid out from the origin of the volume's own space, and a capsule reaches one
    // radius past each end. With type 3 and length 1 the axis runs from y 0 to 0.9 with radius
    // 0.2, so it covers -0.2 to 1.1. Other types give no shape, and the volume is switched off
    // below.
    switch (item->m_combatAnimType) {
      case 1: shape = new hkSphereShape(0.3f); break;
      case 2:
        tip.set(0.0f, 0.0f, 0.7f);
        shape = new hkCapsuleShape(origin, tip, 0.2f);
        break;
      case 3:
      case 4:
        tip.set(0.0f, item->m_meleeItemLength == 1 ? 0.9f : 0.4f, 0.0f);
        shape = new hkCapsuleShape(origin, tip, 0.2f);
        break;
      default: break;
    }
  }
  const Framework::BoneInfo bound = item != nullptr ? item->m_parentBoneInfo : Framework::BoneInfo{kNoBone};
  // The item must hang from one of the two weapon bones; one bound elsewhere, such as stowed on
  // the body, does not strike.
  const bool onWeaponBone = HasBone(bound) && (bound.m_word == m_leftWeaponInfo.m_word ||
                                               bound.m_word == m_rightWeaponInfo.m_word);
  if (shape != nullptr && onWeaponBone) {
    q.SetShape(shape);
    q.mp_Entity = this;
    q.m_BoneInfo = bound;
  }
  // Gives up the creator's reference. If the volume took the shape it keeps it alive; otherwise
  // this frees it.
  if (shape != nullptr) shape->removeReference();
  if (shape == nullptr || !onWeaponBone) {
    q.SetShape(nullptr);
    m_DamageLevel = WeaponUtils::DAMAGE_LEVEL_UNDEF;
    // Takes back the bit set at the top, so IsWeaponCollisionEnabled does not report a volume that
    // has nothing to strike with.
    m_CollisionFlags.mFlags &= ~bit;
    ReportChannel().Print("Sentient %08x: no item to strike with, the item volume stays off\n", GetUID());
  }
}

void Sentient::DisableWeaponCollision(int location) {
  if (location < 0 || location >= CollisionShapes::kNumVolumes) return;
  const std::uint32_t bit = 1u << location;
  m_CollisionFlags.mFlags &= ~bit;
  // Clearing the previous bit as well makes the next enable start by placing the volume afresh.
  // Otherwise the first sweep would run from where the last blow ended and hit everything in
  // between.
  m_PreviousCollisionFlags.mFlags &= ~bit;
  // Exclusion bits and damage level are shared, so switching off one volume resets them for the
  // others as well.
  m_CollisionExclusionFlags.mFlags = 0;
  m_DamageLevel = WeaponUtils::DAMAGE_LEVEL_UNDEF;
  if (location == kItemVolume) m_pCollisionShapes.m_collQueryObjects[kItemVolume].SetShape(nullptr);
}

void Sentient::DisableAllWeaponCollision() {
  for (int i = 0; i < CollisionShapes::kNumVolumes; ++i) DisableWeaponCollision(i);
}

// Location -1 asks whether any volume is on; other indexes out of range answer false.
bool Sentient::IsWeaponCollisionEnabled(signed char location) const {
  if (location == -1) return m_CollisionFlags.mFlags != 0;
  if (location < 0 || location >= CollisionShapes::kNumVolumes) return false;
  return (m_CollisionFlags.mFlags & (1u << location)) != 0;
}

// Without a physics world the collector stays empty, so UpdateCollision simply finds no hits.
void Sentient::PerformAttackLinearCast(Havok::ShapeQueryObject& q, const ZwV3d& oldPosition,
                                       hkAllCdPointCollector& castCollector) {
  Havok::HavokManager* physics = Havok::HavokManager::GetSingletonPtr();
  if (physics == nullptr || physics->mp_World == nullptr) return;
  LinearCastVolume(*physics->mp_World, q, oldPosition, castCollector);
}

// Expects the volume already at its new position. A linear cast starts from where the collidable
// stands, so the volume is put back to the old position, cast towards the new one, then returned
// there for the next frame.
void Sentient::LinearCastVolume(hkWorld& world, Havok::ShapeQueryObject& q, const ZwV3d& oldPosition,
                                hkAllCdPointCollector& castCollector) {
  const ZwV3d newPosition = QueryPosition(q);
  hkLinearCastInput input;
  input.m_to = V4(newPosition);
  input.m_startPointTolerance = kCastTolerance;
  input.m_maxExtraPenetration = kCastTolerance;
  q.SetPosition(oldPosition);
  // The same collector also serves as the start collector, so bodies already touching the volume
  // at the old position are reported along with those met on the way.
  world.linearCast(&q.m_Collidable, input, castCollector, &castCollector);
  q.SetPosition(newPosition);
}

// A volume needs two updates before it can hit. Enabling volume 3 sets bit 0x8; the first update
// only places it on its bone, and the second sweeps from that place to the new one.
void Sentient::UpdateCollision() {
  for (int i = 0; i < CollisionShapes::kNumVolumes; ++i) {
    const std::uint32_t bit = 1u << i;
    Havok::ShapeQueryObject& q = m_pCollisionShapes.m_collQueryObjects[i];
    if ((m_PreviousCollisionFlags.mFlags & bit) == 0) {
      if ((m_CollisionFlags.mFlags & bit) != 0) m_pCollisionShapes.UpdateCollisionShapePos(static_cast<std::int8_t>(i));
      continue;
    }
    // An item volume whose re-enabling failed can still have its previous bit set, but it has lost
    // its shape and cannot be cast.
    if (q.m_Collidable.getShape() == nullptr) continue;
    // Must be read before UpdateCollisionShapePos moves the volume, or the sweep would have no
    // length.
    const ZwV3d old = QueryPosition(q);
    m_pCollisionShapes.UpdateCollisionShapePos(static_cast<std::int8_t>(i));
    OneHitPerCollidableCollector hits;
    PerformAttackLinearCast(q, old, hits);
    // Each hit adds its entity to the shared exclusion list, so the volumes cast later in this
    // same frame already pass over it.
    for (int h = 0; h < hits.getNumHits(); ++h) HandleAttackHit(i, hits.getHits()[h]);
  }
  // Copied only after the loop, since the loop needs last frame's bits to tell a newly enabled
  // volume from one in motion.
  m_PreviousCollisionFlags = m_CollisionFlags;
}

// Sorts the target into character, destructible or car, deals the damage, then plays feedback. A
// material left null means no feedback, which is how excluded targets stay silent.
void Sentient::HandleAttackHit(int volume, const hkRootCdPoint& hit) {
  Framework::Entity* entity = Havok::GetEntity(hit.m_rootCollidableB);
  if (entity == nullptr || entity == this) return;
  const std::uint32_t exclusion = m_CollisionExclusionFlags.mFlags;
  Sentient* partner = m_pPairedInfo.m_pPairedAnimEntity.Get();
  if ((exclusion & kExcludePartner) != 0 && partner != nullptr && partner->GetUID() == entity->GetUID()) return;
  const hkVector4& p = hit.m_contact.m_position;
  const ZwV3d hitLocation{p(0), p(1), p(2)};
  Item* item = m_pActiveItem.Get();
  Sentient* victim = Framework::_QueryInterface<Sentient>(entity, Sentient::kInterfaceId);
  auto* car = dynamic_cast<Vehicles::BaseVehicle*>(entity);
  auto* animated = dynamic_cast<Framework::Animated*>(entity);
  Havok::HavokBinding* binding = animated != nullptr ? animated->GetCollisionBinding() : nullptr;
  // Finds which body part was struck; -1 means the target has no collision binding or the shape is
  // not in it.
  const int bindingIndex = binding != nullptr ? binding->GetIndex(hit.m_rootCollidableB, hit.m_shapeKeyB) : -1;
  const KZMaterial* material = nullptr;
  bool characterHit = false;

  if (bindingIndex >= 0 && victim != nullptr) {
    // An excluded character still enters this outer branch, so it is never tried as a destructible
    // or a car.
    if ((exclusion & kExcludeCharacters) == 0) {
      characterHit = true;
      const Framework::BoneInfo bone = binding->GetBoneInfoByIndex(bindingIndex);
      // Only the low 30 bits of the bone word are passed on as the bone; a part with no bone gives
      // 0, while objects and cars pass 0xFFFFFFFF.
      const std::uint32_t boneHit = HasBone(bone) ? (bone.m_word & 0x3FFFFFFFu) : 0u;
      material = (victim->m_GameplayFlags & SENTIENT_FLAG_NO_BLOOD) != 0
                     ? &Sentient::TorsoMaterial()
                     : GetCharacterMaterialHit(binding->GetShapeByIndex(bindingIndex));
      DealPunchDamage(victim, m_DamageLevel, boneHit, hitLocation, false, item, false);
      const auto boneOf = [&](int location) { return victim->m_collisionBoundBone[location].m_word & 0x3FFFFFFFu; };
      // The flag carries the head hit to the bruise test below, where the surface alone may not
      // show it: a block or the torso material can have replaced it.
      if (boneHit == boneOf(6) || boneHit == boneOf(16)) victim->SetBehaviorFlag(kBehaviorHeadHit, true);
    }
  } else if (car == nullptr && victim == nullptr && entity->IsDamageable() && bindingIndex < 0) {
    if ((exclusion & kExcludeDestructibles) == 0) {
      DealPunchDamage(entity, m_DamageLevel, 0xFFFFFFFFu, hitLocation, false, item, false);
      material = Havok::CollisionFilter::GetMaterial(hit.m_rootCollidableB, hit.m_shapeKeyB);
    }
  } else if (car != nullptr && (exclusion & kExcludeCars) == 0) {
    // A car that cannot be damaged still supplies a material, so the blow is seen and felt. An
    // undamageable object supplies none.
    if (car->IsDamageable()) DealPunchDamage(car, m_DamageLevel, 0xFFFFFFFFu, hitLocation, false, item, false);
    material = Havok::CollisionFilter::GetMaterial(hit.m_rootCollidableB, hit.m_shapeKeyB);
  }

  // The player's blow on a character that is blocking heavily or countering gives no vibration,
  // effect or bruise. The damage has already been sent by this point.
  const bool silenced = IsPlayer(this) && victim != nullptr && !IsPlayer(victim) &&
                        (victim->GetBehaviorFlag(kBehaviorBlockHeavy) || victim->GetBehaviorFlag(kBehaviorCountering));
  if (!silenced && material != nullptr) {
    if (Player* player = Framework::_QueryInterface<Player>(this, Player::kInterfaceId))
      player->ProcessAttackVibrations(static_cast<signed char>(volume), entity, m_DamageLevel);
    const bool itemBlow = volume == kItemVolume && item != nullptr;
    const char* impact = itemBlow ? item->GetImpactName() : kVolumes[volume].impact;
    int surface = material->m_materialType;
    // A block overrides the material struck: a surface of 100 becomes 104 while the victim is
    // blocking and the block is not broken.
    if (characterHit && victim->GetBehaviorFlag(kBehaviorBlocking) && !victim->GetBehaviorFlag(kBehaviorBlockBroken))
      surface = kSurfaceBlocking;
    PlayImpactTableVFX(impact, surface, hitLocation, -1);
    if (characterHit && (surface == kSurfaceHead || victim->GetBehaviorFlag(kBehaviorHeadHit))) {
      // Cleared before the exemptions are checked, so a spared victim does not carry this head hit
      // into a later blow.
      victim->SetBehaviorFlag(kBehaviorHeadHit, false);
      // Looked up only when the player strikes, so the thrown exemption does not apply to blows
      // from other characters.
      const NPC* npc = IsPlayer(this) ? Framework::_QueryInterface<NPC>(victim, NPC::kInterfaceId) : nullptr;
      const bool spared = victim->IsImperviousTo(this) || (victim->m_GameplayFlags & SENTIENT_FLAG_ISINVULNERABLE) != 0 ||
                          (npc != nullptr && (npc->m_PXDflags.mFlags & NPC::kPXDFlagThrown) != 0);
      if (!spared) {
        const float step = itemBlow ? victim->m_BruiseHeavyPerc : victim->m_BruiseLightPerc;
        victim->AddBruise(step);
        ReportChannel().Print("Sentient %08x: bruised by %.2f\n", victim->GetUID(), static_cast<double>(step));
      }
    }
  }

  // Each entity met is hit once per blow; a sixth replaces the fifth.
  if (m_numAttackCollExcludeIds >= 5)
    m_attackCollExcludeIds[4] = entity->GetUID();
  else
    m_attackCollExcludeIds[m_numAttackCollExcludeIds++] = entity->GetUID();
  // Targets passed over by the character, destructible and car exclusion bits are listed too, so
  // the rest of the blow ignores them. The filter reads only as many ids as this count says, so it
  // must follow the list.
  m_attackCollFilterInfo.m_numExcludeEntities = m_numAttackCollExcludeIds;
}

// Relies on character shapes carrying a KZMaterial pointer in their user data; other content there
// would be read as a material.
const KZMaterial* Sentient::GetCharacterMaterialHit(const hkShape* shape) {
  if (shape == nullptr) return nullptr;
  return reinterpret_cast<const KZMaterial*>(static_cast<hkUlong>(shape->getUserData()));
}

// The amount is the base for the level plus a modified share of it. With base 10 and a fist
// modifier of 0.5 it is 15; with a drawn item of modifier 2 it is 10 + 20 = 30, the item replacing
// the fist share.
void Sentient::DealPunchDamage(Framework::Entity* target, DamageLevel level, unsigned int boneHit,
                               const ZwV3d& hitLocation, bool bPlayNoPainReactAnim, Item* pItem,
                               bool bConsiderNotAsGreyGlove) {
  if (target == nullptr || !target->IsDamageable()) return;
  DamageData d;
  d.m_inflictor = this;
  d.m_inflictorLocation = GetPosition();
  d.m_origin = hitLocation;
  d.m_type = WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND;
  d.m_level = level;
  d.m_boneHit = boneHit;
  d.m_time = Time::g_simTimeElapsedMSec;
  if (bPlayNoPainReactAnim) d.m_damageFlags.mFlags |= DamageData::kFlagNoPainReaction;
  if (bConsiderNotAsGreyGlove) d.m_damageFlags.mFlags |= DamageData::kFlagNoFaceToFace;
  const SentientSettings& s = m_sentientSettings;
  // Light damage is also the fallback for levels the switch does not name, including an undefined
  // one.
  float base = s.m_LightPunchDamage;
  switch (level) {
    case WeaponUtils::DAMAGE_LEVEL_MEDIUM: base = s.m_MediumPunchDamage; break;
    case WeaponUtils::DAMAGE_LEVEL_HEAVY: base = s.m_HardPunchDamage; break;
    case WeaponUtils::DAMAGE_LEVEL_WINDOW: base = s.m_WindowDamage; break;
    case WeaponUtils::DAMAGE_LEVEL_SLAM: base = s.m_SlamDamage; break;
    // A base of 0 makes the whole amount 0, but the damage message is still sent with its level.
    case WeaponUtils::DAMAGE_LEVEL_MAX: base = 0.0f; break;
    default: break;
  }
  float added = base * GetFistModifier();
  if (pItem != nullptr && GetBehaviorFlag(kBehaviorItemDrawn)) {
    const Sentient* victim = Framework::_QueryInterface<Sentient>(target, Sentient::kInterfaceId);
    const bool down = victim != nullptr && (victim->m_posture == 2 || victim->m_posture == 3);
    // Against a victim in posture 2 or 3 the item adds nothing and is not worn; the fist share
    // stands. Targets that are not sentients never count as down.
    if (!down) {
      added = base * pItem->m_fDamageModifier;
      // The item loses as many hit points as the blow deals, unless it lacks this flag or its
      // holder is invulnerable.
      if ((pItem->m_itemFlags & 0x8) != 0 && (m_GameplayFlags & SENTIENT_FLAG_ISINVULNERABLE) == 0)
        pItem->ReduceHitPoints(base + added);
    }
  }
  d.m_amount = base + added;
  ReportChannel().Print("Sentient %08x: hits %08x for %.2f at level %d on bone %u\n", GetUID(), target->GetUID(),
                        static_cast<double>(d.m_amount), static_cast<int>(level), boneHit);
  PXD::CEventHandler::SendMsgToEventHandler(WeaponUtils::iMsgDamage, target, static_cast<PXD::IMsgData*>(&d));
  PlayerH2HSM::setDamageDelt(true);
}

// Bypasses the punch settings and the fist and item modifiers: the given amount goes into the
// message unchanged.
void Sentient::DealStrangleDamage(Framework::Entity* target, float healthPercentDamage) {
  if (target == nullptr || !target->IsDamageable()) return;
  DamageData d;
  d.m_inflictor = this;
  d.m_inflictorLocation = GetPosition();
  // There is no contact point, so the attacker's position stands in for the origin of the damage.
  d.m_origin = d.m_inflictorLocation;
  d.m_type = WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND;
  d.m_level = WeaponUtils::DAMAGE_LEVEL_MEDIUM;
  d.m_damageFlags.mFlags |= DamageData::kFlagNoFaceToFace;
  d.m_boneHit = m_neckBoneInfo.m_word & 0x3FFFFFFFu;
  d.m_time = Time::g_simTimeElapsedMSec;
  // A target with no health left still gets the message, with an amount of 0.
  d.m_amount = target->GetHealth() > 0.0f ? healthPercentDamage : 0.0f;
  PXD::CEventHandler::SendMsgToEventHandler(WeaponUtils::iMsgDamage, target, static_cast<PXD::IMsgData*>(&d));
}

// Looks up the effect for an impact name and surface pair. A missing table, a null name or a pair
// with no effect plays nothing.
void Sentient::PlayImpactTableVFX(const char* impactName, int surfaceType, const ZwV3d& location, int boneid) {
  const ImpactSurfaceMatrix* ism = ImpactSurfaceMatrix::GetSingletonPtr();
  if (ism == nullptr || impactName == nullptr) return;
  const guid128_t* id = ism->GetVFX(0u, ImpactSurfaceMatrix::GetImpactTypeID(impactName),
                                    static_cast<std::uint32_t>(surfaceType));
  // The table can answer with a placeholder id as well as null; both mean there is no effect to
  // create.
  if (id == nullptr || *id == ImpactSurfaceMatrix::bogusVFXguid) return;
  // The effect takes this sentient's orientation, with only the position replaced by the point of
  // impact.
  ZwMatrix at = *GetMatrix();
  at.pos = location;
  ReportChannel().Print("Sentient %08x: impact \"%s\" on surface %d: effect %08x%08x%08x%08x\n", GetUID(), impactName,
                        surfaceType, id->m_data[0], id->m_data[1], id->m_data[2], id->m_data[3]);
  // Fire and forget: the effect lives on by itself.
  Fulgor::VFXHandle handle = boneid == -1
                                 ? Fulgor::Create_ByGuid(Fulgor::VFXGUID(*id), at, GetEmitterLocation(), 0,
                                                         Fulgor::kSFXOwnerID_None)
                                 : Fulgor::Create_ByGuid(Fulgor::VFXGUID(*id), at, GetEmitterLocation(), 0, this,
                                                         boneid, nullptr);
  (void)handle;
}

}  // namespace TULM::Modules
