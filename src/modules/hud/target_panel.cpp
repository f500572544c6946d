// The target panel: crest, rank, name, weapon icon and health of the
// character the player deals with, its pressure meter, the targeting effects
// drawn in the world on it, the pressure and weak-spot texts and the
// face-to-face buy panel.
#include "modules/hud/target_panel.h"

#include <cmath>
#include <cstdio>

#include "engine/core/matrix.h"
#include "foundation/locale/locale_manager.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/hud/hud_model_element.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/families/family_manager.h"
#include "modules/hud/hudutils/repeating.h"
#include "modules/hud/mob_war_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"
#include "modules/sentient/mru_manager.h"
#include "modules/sentient/sentient_bone_names.h"

namespace TULM::Modules {

using Framework::Entity;
using HUD::HUDElement;
using HUD::HUDMeterElement;
using HUD::HUDRectElement;
using HUD::HUDTextBoxElement;

namespace {

// Float rounding slack: a health no greater than this counts as dead.
constexpr float kEpsilon = 1.1920929e-7f;
// The NPCs' PRESSURE_DIFFERENCE_TO_IGNORE_MOBSTERS.
constexpr float kPressureDifferenceToIgnoreMobsters = 0.8f;
// The pressure that stands at the right-hand end of the meter; SetPressureMeter divides by it to
// place the threshold marks.
constexpr float kNpcSubmissionMax = 100.0f;
constexpr float kCaretSizeStep = 0.2f;
constexpr std::uint32_t kPressureTextShowMs = 3000;
// Property bits (first word) of characters that show no rank.
constexpr std::uint32_t kNoRankPropertyBits = 0x00010000u | 0x20000000u;

// Localised texts of the pressure results and the buy panel.
constexpr std::uint32_t kTextShieldsRefused = 0x76E66A1Eu;
constexpr std::uint32_t kTextShieldsReward = 0x2EFB63CAu;
constexpr std::uint32_t kTextMoneyRefused = 0x9C49F76Du;
constexpr std::uint32_t kTextMoneyReward = 0x96466AF8u;
constexpr std::uint32_t kTextPressurePoints = 0xC2B88A77u;
constexpr std::uint32_t kTextWeakSpotFound = 0xE8924E5Cu;
constexpr std::uint32_t kTextQuantity = 0x86D5074Au;
// Indexed by weak spot type, so the order must follow the WEAK_SPOT values. ShowWeakSpotText
// checks the range before looking up.
constexpr std::uint32_t kWeakSpotTexts[WEAK_SPOT_COUNT] = {
    0u,          0xE12F246Du, 0xD4C4979Fu, 0x08164B45u, 0x92CA81DEu, 0xDC5F6ABEu,
    0xC9C1FBAAu, 0x8C56E5C5u, 0x7FEC58F7u, 0x39D06630u, 0x89728C1Cu};

// Gives null both for no entity and for one that is not an NPC, so callers need a single test.
NPC* AsNPC(Entity* entity) { return entity != nullptr ? Framework::_QueryInterface<NPC>(entity, NPC::kInterfaceId) : nullptr; }

Sentient* AsSentient(Entity* entity) {
  return entity != nullptr ? Framework::_QueryInterface<Sentient>(entity, Sentient::kInterfaceId) : nullptr;
}

bool IsLawOfficer(Entity* entity) {
  return entity != nullptr && Framework::_QueryInterface<LawOfficer>(entity, LawOfficer::kInterfaceId) != nullptr;
}

// Gangsters are made as combat NPCs, pedestrians as plain NPCs.
bool IsGangster(Entity* entity) {
  return entity != nullptr && !IsLawOfficer(entity) &&
         Framework::_QueryInterface<CombatNPC>(entity, CombatNPC::kInterfaceId) != nullptr;
}

bool IsPedestrian(Entity* entity) {
  return AsNPC(entity) != nullptr && Framework::_QueryInterface<CombatNPC>(entity, CombatNPC::kInterfaceId) == nullptr;
}

// The third property word holds the family; a null character reads as 0.
int FamilyOf(const Sentient* s) { return s != nullptr ? static_cast<int>(s->m_properties[2]) : 0; }

bool IsAlive(const Entity* entity) { return entity != nullptr && entity->GetHealth() > 0.0f; }

// A mob war on screen: a family at war (the mob-war display's timers run).
bool MobWarShown() {
  // The loop walks the enum by number, so a family at war is noticed only if its value lies
  // between FAMILY_TYPE_MALDESSI and FAMILY_TYPE_CRIMINAL.
  const FamilyManager* families = FamilyManager::GetSingletonPtr();
  if (families == nullptr) return false;
  for (int f = FAMILY_TYPE_MALDESSI; f <= FAMILY_TYPE_CRIMINAL; ++f)
    if (families->IsInMobWar(static_cast<FamilyType>(f))) return true;
  return false;
}

// Colours are kept as named rects in the HUD, so they are looked up by name. Bytes become 0 to 1,
// so 128 gives about 0.5, and a missing rect gives white.
void ColorOf(const char* rectName, float (&out)[4]) {
  const HUDRectElement* rect = HUDRectElement::FindElement(rectName);
  if (rect == nullptr) {
    out[0] = out[1] = out[2] = out[3] = 1.0f;
    return;
  }
  for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(rect->m_color[i]) / 255.0f;
}

ZwMatrix TranslationMatrix(const float (&pos)[3]) {
  ZwMatrix m;
  _zwMatrixSetIdentity(&m);
  m.pos = {pos[0], pos[1], pos[2]};
  return m;
}

}  // namespace

NPC* Qmhud::GetPassivePressureMeterTarget() const { return AsNPC(m_passivePressureMeterTarget.Get()); }

// Asks the player's actionable-target state machine; a missing player or state machine gives null,
// the same as having no passive target.
NPC* Qmhud::FindPassivePressureNPC() const {
  Player* player = GetFirstPlayer();
  if (player == nullptr) return nullptr;
  auto* sm = static_cast<PlayerActionableTargetSM*>(
      player->m_smTree.FindStateMachine(PlayerActionableTargetSM::kStateMachineID));
  return sm != nullptr ? sm->GetPassivePressureMeterNPC() : nullptr;
}

// Only stores a copy. Nothing on screen changes until UpdateTargetInfo runs.
void Qmhud::SetTargetInfo(const TargetInfo& info) { m_TargetInfo = info; }

// With visibilityTest the reticule, the world effects and the panel are all brought up to date;
// without it only the panel is. The m_prev fields are stored only in the first case, so a new
// target, mode or reticule type first seen by a panel-only call still rebuilds the effects on the
// next full one.
void Qmhud::UpdateTargetInfo(bool visibilityTest) {
  Entity* target = m_TargetInfo.m_pTarget.Get();
  const TargetingMode mode = m_TargetInfo.m_targetingMode;
  HUDParticleContext* passiveLock = m_pParticleContexts[kContextPassiveLock];
  HUDParticleContext* pipper = m_pParticleContexts[kContextLockPipper];

  // 1. Reticule state and the colours of the lock effects.
  if (visibilityTest) {
    // Dead is tested before obscured, so a dead target out of sight still reads as dead.
    if (m_TargetInfo.m_Health <= 0.0f) {
      m_reticuleState = RETICULE_DEAD;
    } else if ((m_TargetInfo.m_flags & TargetInfo::kVisible) == 0) {
      m_reticuleState = RETICULE_OBSCURED;
    } else {
      m_reticuleState = RETICULE_VISIBLE;
    }
    if (target != nullptr) {
      float color[4];
      GetTargetColor(target, &color);
      if (passiveLock != nullptr) passiveLock->SetColorScale(color);
      // On a dead target the caret takes the target's own colour and shrinks to normal size. On a
      // living one it is white and grows to 2.25 while actively targeted.
      if (target->GetHealth() <= 0.0f) {
        if (pipper != nullptr) pipper->SetColorScale(color);
        m_fCaretSizeTarget = 1.0f;
      } else {
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        if (pipper != nullptr) pipper->SetColorScale(white);
        m_fCaretSizeTarget = mode == TARGET_ACTIVE ? 2.25f : 1.0f;
      }
    }
    if (pipper != nullptr) {
      const float size = pipper->GetSizeScale();
      const float step = m_fCaretSizeTarget - size;
      // Clamping the step to both signs eases the caret either way: at 1.0 with a goal of 2.25 it
      // goes to 1.2, and at 1.1 with a goal of 1.0 straight to 1.0.
      pipper->SetSizeScale(size + std::fmax(-kCaretSizeStep, std::fmin(kCaretSizeStep, step)));
    }
  }

  // 2. The passive pressure target, kept while it lives and the player met it
  // or pressured it.
  NPC* passive = FindPassivePressureNPC();
  if (passive != nullptr) {
    // Without a recent meeting, pressure must have risen by more than 0.8 over its starting value:
    // from 10 to 10.5 drops the NPC, from 10 to 11 keeps it.
    if (passive->GetHealth() <= kEpsilon) {
      passive = nullptr;
    } else if (!IsNPCInMRUList(passive, MRULIST_RecentlyF2FByPlayer) &&
               !(passive->m_pressure - passive->m_initialPressure > kPressureDifferenceToIgnoreMobsters + kEpsilon)) {
      passive = nullptr;
    }
  }

  // 3. Pressure elements follow the living active target, else the passive one.
  if (mode == TARGET_ACTIVE && IsAlive(target)) {
    // Clearing the passive target here makes a living active one win in all the steps below. The
    // pressure elements are refreshed before the change test, so the meter moves even when nothing
    // is rebuilt.
    passive = nullptr;
    UpdateTargetPressureElements(target);
  } else if (passive != nullptr) {
    UpdateTargetPressureElements(passive);
  }

  // 4.
  if ((passive != nullptr || ((m_flags & kFlagTargetActive) != 0 && mode != TARGET_ACTIVE)) && !MobWarShown()) {
    // The crest and the vendetta give way to a passive target, and also when the panel was built
    // for an active target but the mode has since changed. A mob war on screen keeps them.
    Hide(m_visibleFamilyCrestElement, false);
    HidePersonalVendetta();
  }

  // 5. Rebuild only on a change.
  const bool unchanged = target == m_prevTarget.Get() && (target != nullptr) == m_prevTargetSet &&
                         mode == m_prevTargetingMode &&
                         m_reticuleType == m_prevReticuleType &&
                         static_cast<Entity*>(passive) == m_passivePressureMeterTarget.Get() &&
                         (m_flags & kFlagTargetRebuild) == 0;
  // m_prevTargetSet covers the case where both target pointers read null: it still tells a target
  // that was set before from none at all.
  if (unchanged) {
    // 8. The centre follows a change of the reticule state once (remembered,
    // so it is not made again every frame).
    if (visibilityTest && m_reticuleState != m_prevReticuleState) {
      if (mode == TARGET_ACTIVE && m_reticuleType == RETICULE_TYPE_NORMAL) TweakReticule();
      m_prevReticuleState = m_reticuleState;
    }
    return;
  }
  // Stored before the panel is filled, since UpdateHealthBars and the pressure texts use it to
  // decide whose panel is up.
  m_passivePressureMeterTarget = passive;
  m_flags &= ~kFlagTargetRebuild;
  // Old effects are killed before new ones are spawned further down, or both would be left
  // running. A panel-only call must leave them alone, because it does not spawn replacements.
  if (visibilityTest) {
    m_hLockVFX.Kill();
    m_hNoTargetVFX.Kill();
    m_hLockPipperVFX.Kill();
    KillReticule();
  }
  m_hF2FVFX.Kill();
  Hide(m_pTargetRank, false);
  Hide(m_pTargetHealthContainer, false);
  Hide(m_pTargetPressureContainer, false);
  // Both flags are cleared first, so after a rebuild at most one of them is set.
  m_flags &= ~(kFlagTargetActive | kFlagTargetPassive);

  Entity* shown = nullptr;
  // A dead active target keeps the panel only while there is no passive one to replace it. During
  // a mob war a passive target is not shown.
  if (mode == TARGET_ACTIVE && (passive == nullptr || IsAlive(target))) {
    m_flags |= kFlagTargetActive;
    shown = target;
  } else if (passive != nullptr && !MobWarShown()) {
    m_flags |= kFlagTargetPassive;
    HidePersonalVendetta();
    shown = passive;
  }
  if ((m_flags & (kFlagTargetActive | kFlagTargetPassive)) != 0) {
    // shown can be null here when the mode is active without a target. The helpers accept that and
    // hide their element or set an empty crest.
    UpdateTargetFamily(shown);
    UpdateTargetRank(shown);
    UpdateTargetHealth(shown);
    UpdateTargetWeaponDisplay(shown);
    UpdateTargetPressure(shown);
    UpdateTargetName(shown);
  }
  if ((m_flags & kFlagTargetActive) != 0) {
    const NPC* npc = AsNPC(target);
    const int family = FamilyOf(npc);
    // The vendetta display stands in for the pressure meter: it is for family members whose meter
    // is not displayed. ShowPersonalVendetta narrows this further to gangsters outside the
    // Vantorre family.
    if (npc != nullptr && !npc->ShouldDisplayPressureMeter() && family >= FAMILY_TYPE_MALDESSI &&
        family <= FAMILY_TYPE_ZUZUZAV) {
      ShowPersonalVendetta();
    } else {
      HidePersonalVendetta();
    }
  }

  // 6. The world effects.
  if (visibilityTest) {
    const ZwMatrix at = TranslationMatrix(m_TargetInfo.m_TargetPos);
    // The ring lies at the ankles, so vehicles and objects get none.
    const bool ringAllowed = m_bShowTargetingCircles != 0 &&
                             (m_TargetInfo.m_flags & (TargetInfo::kVehicle | TargetInfo::kNotCharacter)) == 0;
    if (mode == TARGET_ACTIVE) {
      if (ringAllowed) m_hLockVFX = SpawnHudEffect(kFxPassiveLockPulse, at, target, &m_vAnkleOffset, passiveLock);
      // While actively targeting, the reticule type picks one marker: the full reticule, the
      // no-target effect or just the caret.
      switch (m_reticuleType) {
        case RETICULE_TYPE_NORMAL:
          CreateReticule();
          TweakReticule();
          break;
        case RETICULE_TYPE_NOTARGET:
          m_hNoTargetVFX = SpawnHudEffect(kFxNoTarget, at, target, &m_vChestOffset, nullptr);
          break;
        case RETICULE_TYPE_NOWEAPON:
          CreateTargetingCaret(at);
          break;
      }
    } else if (mode == TARGET_PASSIVE) {
      // Passive targeting shows ring and caret together, and the circles setting turns off both.
      // The reticule below does not depend on that setting.
      if (m_bShowTargetingCircles != 0) {
        if (ringAllowed) m_hLockVFX = SpawnHudEffect(kFxPassiveLock, at, target, &m_vAnkleOffset, passiveLock);
        CreateTargetingCaret(at);
      }
      if (m_reticuleType == RETICULE_TYPE_NORMAL) {
        CreateReticule();
        TweakReticule();
      }
    }
    // 7.
    m_prevTarget = target;
    // Remembered last, because the change test above compares against the values of the previous
    // full update.
    m_prevTargetSet = target != nullptr;
    m_prevTargetingMode = mode;
    m_prevReticuleState = m_reticuleState;
    m_prevReticuleType = m_reticuleType;
  }
}

// Yellow is the default and the order of the tests is the priority. Death comes first, then a
// bribed officer (blue) and an officer where crime watch opposition is above 3 (red). Officers
// matching neither go on to the family rules with everyone else.
void Qmhud::GetTargetColor(Entity* entity, float (*out)[4]) const {
  if (out == nullptr) return;
  const char* source = "NPC_agressiveness_yellow";
  if (entity != nullptr) {
    NPC* npc = AsNPC(entity);
    bool decided = false;
    if (entity->GetHealth() <= 0.0f) {
      source = "NPC_agressiveness_dead";
      decided = true;
    } else if (IsLawOfficer(entity)) {
      if (npc->IsBribed()) {
        source = "NPC_agressiveness_blue";
        decided = true;
      } else if (const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr()) {
        const ZwV3d pos = entity->GetPosition();
        if (hoods->GetCrimeWatchOppositionLevel(hoods->FindNeighborhood(pos.x, pos.z)) > 3) {
          source = "NPC_agressiveness_red";
          decided = true;
        }
      }
    }
    if (!decided) {
      // Blue is only a starting point for a pedestrian: the family and combat tests below can
      // still turn it red.
      if (IsPedestrian(entity)) source = "NPC_agressiveness_blue";
      if (npc != nullptr) {
        const int family = FamilyOf(npc);
        if (family == FAMILY_TYPE_VANTORRE) {
          source = "NPC_agressiveness_blue";
        } else {
          const FamilyManager* families = FamilyManager::GetSingletonPtr();
          if ((families != nullptr && families->GetVendettaOppositionLevel(static_cast<FamilyType>(family)) > 3) || npc->BroadlyInCombat())
            source = "NPC_agressiveness_red";
        }
      }
    }
  }
  // The names are rects in the HUD data, so renaming one there makes the target white.
  ColorOf(source, *out);
}

// Spawns the caret attached to the target with an offset. Vehicles get none, characters use the
// fixed offset and objects one worked out from their size.
void Qmhud::CreateTargetingCaret(const ZwMatrix& matrix) {
  if ((m_TargetInfo.m_flags & TargetInfo::kVehicle) != 0) return;
  Entity* target = m_TargetInfo.m_pTarget.Get();
  ZwV3d offset = m_vTargetingCaretObjectOffset;
  if ((m_TargetInfo.m_flags & TargetInfo::kNotCharacter) != 0 && target != nullptr) {
    // An object: the caret sits over its bounding sphere.
    ZwSphere sphere{};
    target->CalcWorldBoundingSphere(sphere);
    // The sphere is in world space, so the target's own height is subtracted to get an offset.
    // With the centre at 1.0, radius 0.5 and the object at 0, h is 0.85 * 1.5 = 1.275. That stands
    // under the 1.4 limit but is cut to 0.75 under the other one.
    float h = 0.85f * (sphere.center.y + sphere.radius - target->GetPosition().y);
    float z = 0.0f;
    if ((target->GetFlags() & 0x400) != 0) {
      h = std::fmin(h, 1.4f);
      z = 0.2f;
    } else {
      h = std::fmin(h, 0.75f);
    }
    offset = {0.0f, h, z};
  }
  HUDParticleContext* pipper = m_pParticleContexts[kContextLockPipper];
  m_hLockPipperVFX = SpawnHudEffect(kFxTargetLock, matrix, target, &offset, pipper);
  // A new caret starts at normal size, and UpdateTargetInfo then eases it towards
  // m_fCaretSizeTarget.
  if (pipper != nullptr) pipper->SetSizeScale(1.0f);
}

// Makes the caret follow the chest of a character as it moves. Only the bone's position is used,
// so the offset is along the world axes and the caret does not turn with the body.
void Qmhud::PositionNPCCaret() {
  Entity* target = m_TargetInfo.m_pTarget.Get();
  if (m_hLockPipperVFX.IsEmpty() || target == nullptr) return;
  // Vehicles have no caret, and an object's keeps the offset it was spawned with.
  if ((m_TargetInfo.m_flags & (TargetInfo::kVehicle | TargetInfo::kNotCharacter)) != 0) return;
  Framework::BoneInfo bone;
  if (!target->GetBoneInfo(BoneNames::kThoracic, bone)) return;
  ZwMatrix boneMatrix;
  target->GetWorldToBoneMatrix(bone, boneMatrix);
  ZwMatrix m;
  _zwMatrixSetIdentity(&m);
  m.pos = {boneMatrix.pos.x + m_vTargetingCaretOffset.x, boneMatrix.pos.y + m_vTargetingCaretOffset.y,
           boneMatrix.pos.z + m_vTargetingCaretOffset.z};
  m_hLockPipperVFX.SetMatrix(m);
}

// Turning the circles off removes them at once. Turning them on only sets the flag, and they
// appear when UpdateTargetInfo next rebuilds the effects.
void Qmhud::ShowTargetingCircles(bool show) {
  m_bShowTargetingCircles = show ? 1 : 0;
  if (!show) {
    m_hLockVFX.Kill();
    m_hLockPipperVFX.Kill();
  }
}

void Qmhud::UpdateTargetName(Entity* entity) {
  HUDTextBoxElement* box = HUDTextBoxElement::FindElement("targetName");
  const NPC* npc = AsNPC(entity);
  if (npc == nullptr) {
    Hide(box, false);
    return;
  }
  // The box draws from the controller's copy, never from the character.
  m_TargetName_Str.assign(npc->GetHudDisplayName());
  if (box != nullptr) box->SetString(m_TargetName_Str.c_str());
  Show(box, 0, false);
}

// No entity clears the crest but leaves the family element as it is; an entity that is not a
// Sentient clears the crest and hides the element.
void Qmhud::UpdateTargetFamily(Entity* entity) {
  if (entity == nullptr) {
    SetFamilyCrest(FAMILY_TYPE_NONE, 0);
    return;
  }
  if (const Sentient* s = AsSentient(entity)) {
    Show(m_pTargetFamily, 0, false);
    SetFamilyCrest(static_cast<FamilyType>(FamilyOf(s)), 0);
    return;
  }
  SetFamilyCrest(FAMILY_TYPE_NONE, 0);
  Hide(m_pTargetFamily, false);
}

void Qmhud::UpdateTargetRank(Entity* entity) {
  const NPC* npc = AsNPC(entity);
  // Characters with one of these property bits, and anything that is not an NPC, have no rank to
  // show.
  if (npc == nullptr || (npc->m_properties[0] & kNoRankPropertyBits) != 0) {
    Hide(m_pTargetRank, false);
    return;
  }
  Show(m_pTargetRank, 0, false);
  const std::uint32_t n = GetNumChevrons(npc->m_properties[1]);
  // A family without a case below, Vantorre included, gets the Vantorre colour.
  const char* source = "rankVantorreColor";
  switch (FamilyOf(npc)) {
    case FAMILY_TYPE_MALDESSI: source = "rankMaldessiColor"; break;
    case FAMILY_TYPE_OSTARRO: source = "rankOstarroColor"; break;
    case FAMILY_TYPE_PELIZZO: source = "rankPelizzoColor"; break;
    case FAMILY_TYPE_RUBECCA: source = "rankRubeccaColor"; break;
    case FAMILY_TYPE_ZUZUZAV: source = "rankZuzuzavColor"; break;
    case FAMILY_TYPE_CRIMINAL: source = "rankCriminalColor"; break;
    default: break;
  }
  // White is used when the colour rect does not exist.
  std::uint8_t rgba[4] = {255, 255, 255, 255};
  if (const HUDRectElement* colour = HUDRectElement::FindElement(source)) colour->GetColor(rgba[0], rgba[1], rgba[2], rgba[3]);
  // Walks all six chevrons so that those left from a higher-ranked target disappear: with n at 2,
  // chevron1 and chevron2 are shown and the other four hidden.
  for (std::uint32_t i = 1; i <= 6; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "chevron%u", i);
    HUDRectElement* chevron = HUDRectElement::FindElement(name);
    if (i <= n) {
      if (chevron != nullptr) chevron->SetColor(rgba[0], rgba[1], rgba[2], rgba[3]);
      Show(chevron, 0, false);
    } else {
      Hide(chevron, false);
    }
  }
}

// Shows one icon, for the highest item type carried: types 3 and 7 give NPCweaponDisplayIcon_7.
// Empty slots are skipped, and an empty inventory hides the icon.
void Qmhud::UpdateTargetWeaponDisplay(Entity* entity) {
  NPC* npc = AsNPC(entity);
  int best = -1;
  if (npc != nullptr) {
    for (int i = 0; i < npc->m_inventory.GetCapacity(); ++i) {
      const Item* item = npc->m_inventory.GetItemByIndex(static_cast<std::uint32_t>(i));
      if (item != nullptr && item->m_itemType > best) best = item->m_itemType;
    }
  }
  if (best < 0) {
    Hide(m_pCurrentDisplayedNPCWeapon, false);
    m_pCurrentDisplayedNPCWeapon = nullptr;
    return;
  }
  // best is not negative here, so the prefix and at most ten digits fit the buffer.
  char name[40];
  std::snprintf(name, sizeof name, "NPCweaponDisplayIcon_%d", best);
  HUDElement* icon = HUDRectElement::FindElement(name);
  // Leaving early when the icon is the same avoids hiding and showing it again.
  if (icon == m_pCurrentDisplayedNPCWeapon) return;
  Hide(m_pCurrentDisplayedNPCWeapon, false);
  Show(icon, 0, false);
  m_pCurrentDisplayedNPCWeapon = icon;
}

void Qmhud::UpdateTargetHealth(Entity* entity) {
  if (entity == nullptr) {
    Hide(m_pTargetHealthContainer, false);
    return;
  }
  const NPC* npc = AsNPC(entity);
  if (npc == nullptr) return;
  // The bar blinks below a fifth of full health: with a maximum of 150, under 30.
  if (npc->GetHealth() < 0.2f * npc->GetMaxHealth()) {
    m_flags |= kFlagTargetHealthBlinking;
  } else {
    m_flags &= ~kFlagTargetHealthBlinking;
    // The low colour may be showing when health is back above the limit, so one more call puts the
    // normal colour back without waiting for the timer.
    if ((m_flags & kFlagTargetHealthBlinkRunning) != 0) blinkTargetHealth();
  }
  Show(m_pTargetHealthContainer, 0, false);
  if (m_pTargetHealthMeter != nullptr) {
    m_pTargetHealthMeter->SetCur(static_cast<std::int32_t>(npc->GetHealth()));
    m_pTargetHealthMeter->m_max = static_cast<std::int32_t>(npc->GetMaxHealth());
  }
}

// Refreshes the value between rebuilds; the maximum stays as UpdateTargetHealth set it. Blinking
// is only switched on or off here, and blinkTargetHealth does the colour change.
void Qmhud::UpdateHealthBars() {
  // The passive target comes first, matching the character the panel was built for.
  Entity* shown = m_passivePressureMeterTarget.Get();
  if (shown == nullptr) shown = m_TargetInfo.m_pTarget.Get();
  if (shown == nullptr) {
    Hide(m_pTargetHealthContainer, false);
    return;
  }
  if (m_pTargetHealthMeter == nullptr) return;
  const float health = shown->GetHealth();
  if (health < 0.2f * shown->GetMaxHealth()) {
    m_flags |= kFlagTargetHealthBlinking;
  } else {
    m_flags &= ~kFlagTargetHealthBlinking;
  }
  // Health can drop below zero after a fatal hit, so the bar is held at 0.
  m_pTargetHealthMeter->SetCur(health < 0.0f ? 0 : static_cast<std::int32_t>(health));
}

// Swaps the bar between its low and normal colours each time the interval has passed. The low
// colour is put on by the timer alone, without a test of the blinking flag, so call this only
// while blinking is set or to end a blink.
void Qmhud::blinkTargetHealth() {
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  const bool lowShown = (m_flags & kFlagTargetHealthBlinkRunning) != 0;
  const bool stopped = (m_flags & kFlagTargetHealthBlinking) == 0;
  // The unsigned difference stays right when the clock wraps: from 0xFFFFFF00 to 0x64 is 356 ms. A
  // blink that has ended skips the wait so that the normal colour returns at once.
  if (!(now - m_lastHealthBlinkTime > kBlinkToggleMs) && !(stopped && lowShown)) return;
  m_lastHealthBlinkTime = now;
  const HUDRectElement* colour = nullptr;
  if (!lowShown) {
    m_flags |= kFlagTargetHealthBlinkRunning;
    colour = HUDRectElement::FindElement("healthMeterColorLow");
  } else {
    m_flags &= ~kFlagTargetHealthBlinkRunning;
    colour = HUDRectElement::FindElement("healthMeterColorNormal");
  }
  if (colour != nullptr && m_pTargetHealthMeter != nullptr)
    m_pTargetHealthMeter->SetColor(colour->m_color[0], colour->m_color[1], colour->m_color[2], colour->m_color[3]);
}

void Qmhud::UpdateTargetPressure(Entity* entity) {
  NPC* npc = AsNPC(entity);
  if (npc == nullptr || !npc->ShouldDisplayPressureMeter()) {
    Hide(m_pTargetPressureContainer, false);
    return;
  }
  Show(m_pTargetPressureContainer, 0, false);
  // The three meters stand for three pressure bands and only one belongs on screen. All are hidden
  // here, and UpdateTargetPressureElements shows the right one.
  for (HUDMeterElement* meter : m_pTargetPressureMeter) Hide(meter, false);
  // The first time an NPC's meter comes up, the high threshold is shown for the breaking-point
  // time. The flag is kept on the NPC, so targeting it again does not repeat this.
  if (!npc->m_pressureMeterShownOnce && !npc->GetBehaviorFlag(NPC::kBehaviorHidePressureMeter)) {
    const float ms = 1000.0f * m_BreakingPointTime;
    // Seconds become milliseconds, 2.5 to 2500. The test is needed because converting a negative
    // float to unsigned is undefined.
    Show(m_pTargetPressureThresholdHigh, ms > 0.0f ? static_cast<std::uint32_t>(ms) : 0u, false);
    npc->m_pressureMeterShownOnce = true;
  }
  UpdateTargetPressureElements(npc);
}

// Picks the meter for the band the pressure is in. With a zone of 40 to 70, a pressure of 30 uses
// meter 0, 40 uses meter 1 and 70 uses meter 2, so a limit belongs to the band above it.
void Qmhud::UpdateTargetPressureElements(Entity* entity) {
  const NPC* npc = AsNPC(entity);
  if (npc == nullptr || !npc->ShouldDisplayPressureMeter() || npc->GetBehaviorFlag(NPC::kBehaviorHidePressureMeter))
    return;
  float low = 0.0f, high = 0.0f;
  npc->GetAdjustedSubmissionZone(low, high);
  const float pressure = npc->m_pressure;
  HUDMeterElement* meter = nullptr;
  if (pressure < low) {
    meter = m_pTargetPressureMeter[0];
  } else if (pressure < high) {
    meter = m_pTargetPressureMeter[1];
  } else {
    // Pressure can reach this band without a rebuild, so the two lower meters are hidden here as
    // well.
    Hide(m_pTargetPressureMeter[1], false);
    Hide(m_pTargetPressureMeter[0], false);
    meter = m_pTargetPressureMeter[2];
    if (!isVisible(m_pTargetPressureThresholdHigh)) Show(m_pTargetPressureThresholdHigh, 0, false);
  }
  SetPressureMeter(low, high, pressure, meter);
}

// Places both threshold marks along the meter in proportion to its width. For a meter at x 100 and
// 200 wide with a zone of 40 to 70, the low mark goes to 180, and the high one to 240 with a width
// of 60, so it ends at the meter's right edge.
void Qmhud::SetPressureMeter(float low, float high, float pressure, HUDMeterElement* meter) {
  float x0 = 0.0f, y0 = 0.0f, w = 0.0f, h = 0.0f;
  if (meter != nullptr) {
    x0 = meter->m_position.x;
    y0 = meter->m_position.y;
    w = meter->m_w;
    h = meter->m_h;
  }
  if (HUDRectElement* mark = m_pTargetPressureThresholdLow) {
    const float x = x0 + w * low / kNpcSubmissionMax;
    // Half the height of each is used so that the mark is centred on the meter.
    const float y = y0 + h / 2.0f - mark->m_h / 2.0f;
    mark->SetPosition(x, y);
    // The scale centre is an absolute position, so it has to move along with the mark.
    if (mark->m_transitionInfo != nullptr) mark->m_transitionInfo->m_scaleCenter = {x + mark->m_w / 2.0f, y + mark->m_h / 2.0f};
  }
  if (HUDRectElement* mark = m_pTargetPressureThresholdHigh) {
    const float x = x0 + w * high / kNpcSubmissionMax;
    const float y = y0 + h / 2.0f - mark->m_h / 2.0f;
    const float widthBefore = mark->m_w;
    mark->SetPosition(x, y);
    mark->SetDimensions(w - w * high / kNpcSubmissionMax, mark->m_h);
    if (mark->m_transitionInfo != nullptr) mark->m_transitionInfo->m_scaleCenter = {x + widthBefore / 2.0f, y + mark->m_h / 2.0f};
  }
  if (!isVisible(m_pTargetPressureThresholdLow)) Show(m_pTargetPressureThresholdLow, 0, false);
  if (!isVisible(meter)) Show(meter, 0, false);
  // A negative pressure shows as 0 and a fraction is dropped, so 42.9 reads as 42.
  if (meter != nullptr) meter->SetCur(static_cast<std::int32_t>(pressure < 0.0f ? 0u : static_cast<std::uint32_t>(pressure)));
}

// Works on the active target from m_TargetInfo, not on the passive one. Only gangsters outside the
// Vantorre family qualify.
void Qmhud::ShowPersonalVendetta() {
  Entity* target = m_TargetInfo.m_pTarget.Get();
  if (!IsGangster(target)) return;
  const int family = FamilyOf(AsSentient(target));
  if (family == FAMILY_TYPE_VANTORRE) return;
  if (MobWarManager* wars = MobWarManager::GetSingletonPtr())
    wars->ShowPersonalVendetta(static_cast<FamilyType>(family), 0);
}

void Qmhud::HidePersonalVendetta() {
  if (MobWarManager* wars = MobWarManager::GetSingletonPtr()) wars->HidePersonalVendetta();
}

// Puts an NPC's meter up for a while as if it were the passive target; null passes a time of 0.
void Qmhud::SetTemporaryPassivePressureMeter(NPC* npc) {
  if (Player* player = GetFirstPlayer()) {
    auto* sm = static_cast<PlayerActionableTargetSM*>(
        player->m_smTree.FindStateMachine(PlayerActionableTargetSM::kStateMachineID));
    if (sm != nullptr) sm->SetTemporaryPassivePressureMeter(npc, npc != nullptr ? 4.0f : 0.0f);
  }
  Entity* target = m_TargetInfo.m_pTarget.Get();
  // A dead active target would otherwise still hold the mode, so it is dropped and the panel
  // refreshed at once. The world effects are left for the next full update.
  if (m_TargetInfo.m_targetingMode == TARGET_ACTIVE && target != nullptr && target->GetHealth() <= 0.0f) {
    m_TargetInfo.m_targetingMode = TARGET_NONE;
    m_TargetInfo.m_pTarget = nullptr;
    UpdateTargetInfo(false);
  }
}

// The three pressure texts share their start: a rebuild is asked for, the
// panel follows the NPC, and nothing shows over the vendetta text.
namespace {
enum class PressureGate { kStop, kGo };
}

// Decides whether a pressure text about npc may appear. It passes if npc is the living active
// target, or if there is no target and npc is the passive one. The points text may also appear
// with neither. If someone else is targeted, the text is dropped.
static PressureGate PressurePrologue(Qmhud& hud, NPC* npc, bool allowWithoutAnyTarget) {
  // Set before the call below, so that UpdateTargetInfo cannot return early as unchanged. Without
  // that call it stays set for the next update.
  hud.m_flags |= Qmhud::kFlagTargetRebuild;
  if (static_cast<Entity*>(npc) != hud.m_passivePressureMeterTarget.Get()) hud.UpdateTargetInfo(false);
  if (Qmhud::isVisible("vendetta_Text")) return PressureGate::kStop;
  Entity* target = hud.GetTargetInfo().m_pTarget.Get();
  // Read after the update above, which may have replaced the passive target.
  Entity* passive = hud.m_passivePressureMeterTarget.Get();
  if (npc != nullptr && target == npc && IsAlive(target)) return PressureGate::kGo;
  if (target == nullptr && npc != nullptr && passive == npc) return PressureGate::kGo;
  if (allowWithoutAnyTarget && target == nullptr && passive == nullptr) return PressureGate::kGo;
  return PressureGate::kStop;
}

void Qmhud::HudShowPressureShields(std::uint32_t shields, NPC* npc, bool refused) {
  if (PressurePrologue(*this, npc, false) == PressureGate::kStop) return;
  HUDTextBoxElement* box = HUDTextBoxElement::FindElement("pressureDelta_Text");
  if (refused) {
    SetFontColorFromElement(box, HUDRectElement::FindElement("pressure_refused_color"));
    Localize(m_Pressure_Text, kTextShieldsRefused);
  } else {
    SetFontColorFromElement(box, HUDRectElement::FindElement("pressure_reward_color"));
    Localize(m_Pressure_Text, kTextShieldsReward);
    // One shield token is appended per shield, so three shields give the reward text followed by
    // three tokens.
    for (std::uint32_t i = 0; i < shields; ++i) m_Pressure_Text.append("[DecShield]");
  }
  if (box != nullptr) box->SetString(m_Pressure_Text.c_str());
  Show(box, kPressureTextShowMs, false);
  if (refused) {
    // A refusal takes down a weak spot text that may still be showing from an earlier success.
    Hide("weakSpotFound_Text", false);
  } else if (npc != nullptr && (npc->m_flags2 & NPC::kFlags2WeakSpotFound) != 0) {
    ShowWeakSpotText(HUDTextBoxElement::FindElement("weakSpotFound_Text"), npc);
  }
}

void Qmhud::HudShowPressureMoney(std::uint32_t amount, NPC* npc, bool refused) {
  if (PressurePrologue(*this, npc, false) == PressureGate::kStop) return;
  HUDTextBoxElement* box = HUDTextBoxElement::FindElement("pressureDelta_Text");
  if (refused) {
    SetFontColorFromElement(box, HUDRectElement::FindElement("pressure_refused_color"));
    Localize(m_Pressure_Text, kTextMoneyRefused);
  } else {
    SetFontColorFromElement(box, HUDRectElement::FindElement("pressure_reward_color"));
    LocalizeMoneyAmount(m_Pressure_Text, kTextMoneyReward, static_cast<std::int32_t>(amount));
    // The payout sound plays when the amount differs from the last one, so 500 twice in a row
    // sounds once. HudShowPressure resets the amount after showing points, which lets the same sum
    // sound again.
    if (amount != m_PressureDollars) {
      PlaySoundFromElement("pressure_reward_payout");
      m_PressureDollars = amount;
    }
  }
  if (box != nullptr) box->SetString(m_Pressure_Text.c_str());
  Show(box, kPressureTextShowMs, false);
  if (refused) {
    Hide("weakSpotFound_Text", false);
  } else if (npc != nullptr && (npc->m_flags2 & NPC::kFlags2WeakSpotFound) != 0) {
    ShowWeakSpotText(HUDTextBoxElement::FindElement("weakSpotFound_Text"), npc);
  }
}

void Qmhud::HudShowPressure(float points, NPC* npc) {
  if (PressurePrologue(*this, npc, true) == PressureGate::kStop) return;
  if (points <= 0.0f) return;
  if (m_PressureAccumulatedPoints < 1.0f && points < 1.0f) {
    m_PressureAccumulatedPoints += points;
  } else {
    // A gain of a whole point or more replaces the gathered fraction instead of adding to it: 5
    // after 0.8 shows as 5.
    m_PressureAccumulatedPoints = points;
  }
  if (!(m_PressureAccumulatedPoints > 1.0f)) return;
  String label;
  Localize(label, kTextPressurePoints);
  char text[128];
  // The format prints no decimals and rounds, so 12.6 becomes "+13".
  std::snprintf(text, sizeof text, "+%.f %s", static_cast<double>(m_PressureAccumulatedPoints), label.c_str());
  m_Pressure_Text.assign(text);
  HUDTextBoxElement* box = HUDTextBoxElement::FindElement("pressureDelta_Text");
  SetFontColorFromElement(box, HUDRectElement::FindElement("pressure_delta_color"));
  if (box != nullptr) box->SetString(m_Pressure_Text.c_str());
  Show(box, kPressureTextShowMs, false);
  const float magnitude = std::fabs(m_PressureAccumulatedPoints);
  // The fanfare follows the size of the gain: over 25 is high, over 10 is medium, so 12 plays the
  // medium one.
  PlaySoundFromElement(magnitude > 25.0f   ? "fanfare_pressure_high"
                   : magnitude > 10.0f ? "fanfare_pressure_med"
                                       : "fanfare_pressure_low");
  if (npc != nullptr && (npc->m_flags2 & NPC::kFlags2WeakSpotFound) != 0)
    ShowWeakSpotText(HUDTextBoxElement::FindElement("weakSpotFound_Text"), npc);
  // Both are cleared once a text has been shown, so the next gain starts from nothing.
  m_PressureDollars = 0;
  m_PressureAccumulatedPoints = 0.0f;
}

// Writes the heading and adds the name of the weak spot on a second line. A type of none or out of
// range leaves the heading alone. The box draws for the same time as the pressure text.
void Qmhud::ShowWeakSpotText(HUDTextBoxElement* textBox, const NPC* npc) {
  Localize(m_WeakSpot_Text, kTextWeakSpotFound);
  const int type = npc != nullptr ? npc->GetWeakSpotType() : WEAK_SPOT_NONE;
  if (type > WEAK_SPOT_NONE && type < WEAK_SPOT_COUNT) {
    String name;
    Localize(name, kWeakSpotTexts[type]);
    m_WeakSpot_Text.append(":\n");
    m_WeakSpot_Text.append(name.c_str());
  }
  if (textBox == nullptr) return;
  textBox->SetString(m_WeakSpot_Text.c_str());
  Show(textBox, kPressureTextShowMs, false);
}

// Fills and shows the whole buy panel. The texts are kept in m_F2FBuyInterfaceInfo, so the price
// and the quantity can be changed later without calling this again.
void Qmhud::ShowF2FBuyInterface(const char* itemName, SellItemType itemType, std::uint32_t upgradeLevel,
                                std::uint32_t owned, std::uint32_t carryable, float price,
                                const Common::guid128_t& itemGUID, std::uint32_t description) {
  F2FBuyInterfaceInfo& info = m_F2FBuyInterfaceInfo;
  Show("f2f_BuyInterface_Container", 0, false);
  info.sItemName.assign(itemName != nullptr ? itemName : "");
  if (HUDTextBoxElement* box = HUDTextBoxElement::FindElement("f2f_BuyInterface_ItemName")) {
    box->SetString(info.sItemName.c_str());
    Show(box, 0, false);
  }

  char name[64];
  // The picture is looked for in three steps: a flat icon for the type, a model for the type at
  // this upgrade level, then the level 0 model. For type 7 at level 2 the names end in Icon_7,
  // Model_2_7 and Model_0_7.
  std::snprintf(name, sizeof name, "f2f_BuyInterface_Icon_%u", static_cast<unsigned>(itemType));
  HUDElement* picture = HUDRectElement::FindElement(name);
  if (picture == nullptr) {
    std::snprintf(name, sizeof name, "f2f_BuyInterface_Model_%d_%u", static_cast<int>(upgradeLevel),
                  static_cast<unsigned>(itemType));
    picture = HUD::HUDModelElement::FindElement(name);
    if (picture == nullptr) {
      std::snprintf(name, sizeof name, "f2f_BuyInterface_Model_0_%u", static_cast<unsigned>(itemType));
      picture = HUD::HUDModelElement::FindElement(name);
    }
    // name still holds the name that was found last, so it must not be reused before this call.
    // Houses keep the model as it is.
    if (picture != nullptr && itemType != SELL_HOUSE) UpdateItemModel(name, itemGUID, false);
  }
  Show(picture, 0, false);
  // The earlier picture is hidden only if it is a different one; otherwise the picture just shown
  // would vanish.
  if (info.visibleIcon != picture) Hide(info.visibleIcon, false);
  info.visibleIcon = picture;

  // With no carrying limit the text is cleared, so the last item's count does not linger.
  // Otherwise it reads like "3 / 10".
  if (carryable == 0) {
    info.sNumOwned.clear();
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "%u / %u", owned, carryable);
    info.sNumOwned.assign(text);
  }
  if (HUDTextBoxElement* box = HUDTextBoxElement::FindElement("f2f_BuyInterface_NumOwned")) {
    box->SetString(info.sNumOwned.c_str());
    Show(box, 0, false);
  }
  SetF2FBuyInterfacePrice(price);
  // 0 means no description, and the container is hidden so that the text of the item before it
  // does not show.
  if (description != 0) {
    Localize(info.sDescription, description);
    if (HUDTextBoxElement* box = HUDTextBoxElement::FindElement("f2f_BuyInterface_Description"))
      box->SetString(info.sDescription.c_str());
    Show("f2f_BuyInterface_Description_Container", 0, false);
  } else {
    Hide("f2f_BuyInterface_Description_Container", false);
  }
}

// Can be called alone to change the price while the panel is open. Without a locale manager the
// price is shown empty.
void Qmhud::SetF2FBuyInterfacePrice(float price) {
  F2FBuyInterfaceInfo& info = m_F2FBuyInterfaceInfo;
  info.sPrice.clear();
  if (auto* locale = Locale::LocaleManager::GetSingletonPtr()) locale->FormatMoney(price, 0, info.sPrice);
  if (HUDTextBoxElement* box = HUDTextBoxElement::FindElement("f2f_BuyInterface_Price")) {
    box->SetString(info.sPrice.c_str());
    Show(box, 0, false);
  }
}

void Qmhud::SetF2FBuyInterfaceQuantity(std::int32_t quantity) {
  // Zero or less means there is no quantity to choose, so the whole container goes away.
  if (quantity <= 0) {
    Hide("f2f_BuyInterface_Quantity_Container", false);
    return;
  }
  F2FBuyInterfaceInfo& info = m_F2FBuyInterfaceInfo;
  Localize(info.sQuantity, kTextQuantity);
  char text[24];
  // The number follows the localised label after a space, so 3 appends " 3".
  std::snprintf(text, sizeof text, " %d", quantity);
  info.sQuantity.append(text);
  if (HUDTextBoxElement* box = HUDTextBoxElement::FindElement("f2f_BuyInterface_Quantity")) {
    box->SetString(info.sQuantity.c_str());
    Show(box, 0, false);
  }
  Show("f2f_BuyInterface_Quantity_Container", 0, false);
}

// Only the container is hidden. visibleIcon is kept, so the next ShowF2FBuyInterface can still
// hide the old picture.
void Qmhud::HideF2FBuyInterface() { Hide("f2f_BuyInterface_Container", false); }

}  // namespace TULM::Modules
