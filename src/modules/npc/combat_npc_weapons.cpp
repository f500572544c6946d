// A combat NPC's gun handling: whether to draw, using the gun at the
// knowledge's target position, and the gun animations by the drawn gun's
// animation type and posture.
#include "modules/gameplaytracking/violence_tracking.h"
#include "modules/item/item.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {
constexpr int kBehaviorCrouched = 1;
constexpr int kBehaviorInCoverFlag = 35;
}  // namespace

// Hired crew draw only from animation type 0 and with a valid ranged attack. Others draw unless
// their best gun is already the drawn one, so holding a different gun still gives true.
bool CombatNPC::ShouldDrawGun() const {
  if (IsHiredCrew()) return GetActiveGunAnimType() != 0 ? false : ValidRangedAttack();
  Gun* best = GetBestGun();
  if (best == nullptr) return false;
  return !(GetBehaviorFlag(kBehaviorItemDrawn) && GetActiveGun() == best);
}

void CombatNPC::UseActiveItem() {
  // If the aim flag is already set, both the aim position and the gunshot count are left alone.
  if ((m_flags & kFlagAim) == 0) {
    if (m_EOITarget != nullptr) {
      GetCombatKnowledge().GetTargetPosition(m_AimPos, m_EOITarget);
      m_flags |= kFlagAim;
    }
    // A shot at the player is his family's violence.
    const Item* item = m_pActiveItem.Get();
    ViolenceTracking* violence = ViolenceTracking::GetSingletonPtr();
    if (m_EOITarget.Get() != nullptr && m_EOITarget.Get() == static_cast<Framework::Entity*>(GetFirstPlayer()) &&
        item != nullptr &&
        (item->m_itemCategory == Item::kCategoryFirearm || (item->m_itemFlags & Item::kFlagThrowable) != 0) &&
        violence != nullptr)
      violence->CountGunshotsFromNPCs(m_familyType, 1);
  }
  Sentient::UseActiveItem();
  // The flag covers a single use: clearing it here makes the next call look up the target's
  // position afresh.
  m_flags &= ~kFlagAim;
}

// Posture decides before alertness. Types 2 and 3 share their animations, a type outside 0 to 3
// gets 0xAD0737D7, and standing in combat differs from standing calm only for types 0 and 1.
std::uint32_t CombatNPC::GetIdleAnim() const {
  const int type = GetActiveGunAnimType();
  if (GetBehaviorFlag(kBehaviorCrouched)) {
    if (type == 0 || type == 1) return 0x05485E39;
    return type == 2 || type == 3 ? 0x90E62591 : 0xAD0737D7;
  }
  if (!m_burnVFXHandle.IsEmpty()) return NPC::GetIdleAnim();
  if (GetCombatKnowledge().m_alertState > ALERTSTATE_COMBATSEARCH && BroadlyInCombat()) {
    if (type == 1) return 0xC1498544;
    if (type == 0) return 0xCD15B392;
    return type == 2 || type == 3 ? 0x31A40B7F : 0xAD0737D7;
  }
  if (type == 0 || type == 1) return 0x46F5C7B4;
  return type == 2 || type == 3 ? 0x31A40B7F : 0xAD0737D7;
}

std::uint32_t CombatNPC::GetWalkAnim() const {
  const int type = GetActiveGunAnimType();
  if (GetBehaviorFlag(kBehaviorCrouched)) {
    if (type == 0 || type == 1) return 0x52E7D170;
    return type == 2 || type == 3 ? 0x84343FC4 : 0xD1FD4012;
  }
  // Standing types 2 and 3 walk the same with or without an active enemy, so they are settled
  // before the knowledge is asked.
  if (type == 2 || type == 3) return 0xE6F506F3;
  if (GetCombatKnowledge().TestSituationFlag(SIT_HASACTIVEENEMY)) {
    if (type == 1) return 0x5E358A5F;
    return type == 0 ? 0xD0DB03A9 : 0xD1FD4012;
  }
  if (type == 1) return 0xD0DB03A9;
  if (type != 0) return 0xD1FD4012;
  return (m_flags & kFlagLeavingVehicle) != 0 ? NPC::GetWalkAnim() : NPC::GetToughWalkAnim();
}

// Zero stands for no animation, as for type 0. Hired crew inside the guard range have their own
// standing set; type 3 there uses the animation it also has when crouched.
std::uint32_t CombatNPC::GetShootAnim() const {
  const int type = GetActiveGunAnimType();
  if (GetBehaviorFlag(kBehaviorCrouched)) {
    switch (type) {
      case 1: return 0x3BF594B6;
      case 2: return 0x7136E091;
      case 3: return 0x22BB33CA;
      default: return 0;
    }
  }
  const bool crewInRange = IsHiredCrew() && GetCombatControl().IsInGuardRange(GetPosition());
  switch (type) {
    case 1: return crewInRange ? 0x32DD52C3 : 0x7936F62F;
    case 2: return crewInRange ? 0xEAC53CD8 : 0xA88BE841;
    case 3: return crewInRange ? 0x22BB33CA : 0x1927AC19;
    default: return 0;
  }
}

// Outside the crew case the standing ids are those of GetIdleAnim's combat branch, so the fire
// idle and the combat idle are the same for types 1 to 3.
std::uint32_t CombatNPC::GetFireIdleAnim() const {
  const int type = GetActiveGunAnimType();
  if (GetBehaviorFlag(kBehaviorCrouched)) {
    if (type == 1) return 0x29224D6E;
    return type == 2 || type == 3 ? 0xD86DDE49 : 0;
  }
  const bool crewInRange = IsHiredCrew() && GetCombatControl().IsInGuardRange(GetPosition());
  switch (type) {
    case 1: return crewInRange ? 0xBBF57601 : 0xC1498544;
    case 2: return crewInRange ? 0x73DD6016 : 0x31A40B7F;
    case 3: return crewInRange ? 0xABD35708 : 0x31A40B7F;
    default: return 0;
  }
}

std::uint32_t CombatNPC::GetReloadAnim() const {
  if (GetBehaviorFlag(kBehaviorCrouched)) return 0;
  const int type = GetActiveGunAnimType();
  if (type == 1) return 0x5D1CA0C9;
  // In cover types 2 and 3 have no reload animation, while type 1 still plays its own.
  if (type == 2 || type == 3) return GetBehaviorFlag(kBehaviorInCoverFlag) ? 0 : 0x59A1B984;
  return 0;
}

std::uint32_t CombatNPC::GetHolsterGunAnim() const {
  return GetBehaviorFlag(kBehaviorCrouched) ? 0x05D8A713 : 0xCE5A7723;
}

// Matches the crouched branch of GetWalkAnim for types 0 to 3, but gives 0 for other types where
// that one gives 0xD1FD4012.
std::uint32_t CombatNPC::GetCrouchWalkAnim() const {
  const int type = GetActiveGunAnimType();
  if (type == 0 || type == 1) return 0x52E7D170;
  return type == 2 || type == 3 ? 0x84343FC4 : 0;
}

}  // namespace TULM::Modules
