// What the player shows: the camera shakes of gun fire, melee hits and
// explosions, and the HUD's feed each tick.
#include "facegen/pelvan_lifetime_manager.h"
#include "framework/core/camera_manager.h"
#include "framework/core/render.h"
#include "framework/core/resource_manager.h"
#include "framework/core/tex_dictionary_manager.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "modules/hud/item_panel.h"
#include "modules/hud/qmhud.h"
#include "modules/hud/target_panel.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "physics/wheeled_vehicle.h"

namespace TULM::Modules {

namespace {

// Player flag 7: the locked target's health is shown.
constexpr int kPlayerFlagShowTargetHealth = 7;
// The blend ShakeCamera passes when it pushes its shake back; the gun and melee shakes are pushed
// with 0 instead.
constexpr float kShakeReBlend = 0.1f;
// Bit of Gun::m_gunFlags that UpdateItemHUD reports as infinite ammo.
constexpr std::uint32_t kGunInfiniteAmmo = 0x20;
// Item category whose ammo display comes from the inventory's count and limit, as such an item has
// no clip.
constexpr std::uint8_t kCategoryThrowable = 5;
// A sentient's default initial health: the target box without a target.
constexpr float kDefaultInitialHealth = 100.0f;
// The idle the created face's model starts in.
constexpr int kFaceModelStartAnimation = 0x46F5C7B4;
constexpr float kFaceModelSettleTime = 100.0f;
constexpr const char* kFaceShadowTexture = "shadow_player";
constexpr const char* kFaceShadowBone = "JO_pelvis";
// Reticule size per unit of spread: a spread of 0.2 gives 0.5, the fixed size used for throwables.
constexpr float kReticuleSpreadScale = 2.5f;
constexpr float kThrowReticuleSize = 0.5f;
// Behaviour flag 41: no free-aim reticule is shown or taken down.
constexpr int kBehaviorNoFreeAimReticule = 41;

// Pop and Push do nothing while there is no camera manager, so the shake methods need no check of
// their own.
void Pop(std::uint32_t viewport, Framework::CameraInfo* info, float blend) {
  if (Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr())
    cameras->PopCameraInfo(viewport, info, blend, Framework::CAMERA_INTERP_LINEAR, false);
}
void Push(std::uint32_t viewport, Framework::CameraInfo* info, float blend) {
  if (Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr())
    cameras->PushCameraInfo(viewport, info, blend, Framework::CAMERA_INTERP_LINEAR, false);
}

constexpr const char* kHealthRegenMeter = "healthRegenMeter";

// Whole numbers, nothing below 0 (nor NaN).
std::int32_t Bar(float v) {
  // The test is negated because any comparison with NaN is false; `v <= 0.0f` would let NaN
  // through to the cast.
  if (!(v > 0.0f)) return 0;
  // 2147483520 is the largest float below 2^31; casting anything larger to int32 would be
  // undefined. The cast cuts the fraction off, so 99.9 shows as 99 and 0.7 as 0.
  return v < 2147483520.0f ? static_cast<std::int32_t>(v) : 2147483520;
}

}  // namespace

// Restarts the player's shake with a new profile, direction and amplitude. Velocity, noise and
// duration carry over from the settings already in the shake unless `override` replaces them.
// Without a shake object nothing happens.
void Player::ShakeCamera(std::uint32_t profile, const ZwV3d& dir, float scale, Fulgor::CameraShakeOverride* override) {
  ShakeCameraInfo* shake = m_pShakeCameraInfo;
  if (shake == nullptr) return;
  Pop(m_PlayerID, shake, 0.0f);
  ShakeCameraSettings settings = shake->m_shakeCameraSettings;
  settings.m_profile = profile;
  settings.m_direction = dir;
  settings.m_amplitude = scale;
  settings.m_playerID = m_PlayerID;
  // Taken after the new amplitude is set but before the override, so what is put back at the end
  // is this call's `scale`, not the amplitude from before the call. With scale 1.0 and an override
  // of 3.0, the settings hold 3.0 during the push and 1.0 afterwards.
  const ShakeCameraSettings kept = settings;
  if (override != nullptr) {
    settings.m_velocity = override->CameraShakeVelocity;
    settings.m_amplitude = override->CameraShakeAmplitude;
    settings.m_noise = override->CameraShakeNoise;
    settings.m_duration = override->CameraShakeDuration;
  }
  shake->m_shakeCameraSettings = settings;
  Push(m_PlayerID, shake, kShakeReBlend);
  PlayerReportChannel().Print("Player: camera shake 0x%08X amplitude %.3f\n", profile,
                              static_cast<double>(settings.m_amplitude));
  // The override affects this shake only.
  if (override != nullptr) {
    shake->m_shakeCameraSettings.m_velocity = kept.m_velocity;
    shake->m_shakeCameraSettings.m_amplitude = kept.m_amplitude;
    shake->m_shakeCameraSettings.m_noise = kept.m_noise;
    shake->m_shakeCameraSettings.m_duration = kept.m_duration;
  }
}

// Plays the shake stored in the active gun. An active item that is not a gun, or an amplitude that
// is zero, negative or NaN, leaves the current shake as it is.
void Player::ShakeCameraForGun() {
  const Gun* gun = Framework::_QueryInterface<Gun>(m_pActiveItem.Get(), Gun::kClassId);
  ShakeCameraInfo* modifier = m_pGunShakeCameraModifier;
  if (gun == nullptr || modifier == nullptr || !(gun->m_shakeCameraSettings.m_amplitude > 0.0f)) return;
  Pop(m_PlayerID, modifier, 0.0f);
  modifier->m_shakeCameraSettings = gun->m_shakeCameraSettings;
  // The copy above brought the gun's own player number with it; the shake must carry the number of
  // the viewport it is pushed to.
  if (modifier->m_shakeCameraSettings.m_playerID != m_PlayerID) modifier->m_shakeCameraSettings.m_playerID = m_PlayerID;
  Push(m_PlayerID, modifier, 0.0f);
  PlayerReportChannel().Print("Player: gun shake, amplitude %.2f for %.2f s\n",
                              static_cast<double>(modifier->m_shakeCameraSettings.m_amplitude),
                              static_cast<double>(modifier->m_shakeCameraSettings.m_duration));
}

// Picks one of three prepared settings by damage level. Any other level returns before the pop, so
// a melee shake already pushed stays.
void Player::PerformMeleeCameraShake(WeaponUtils::DamageLevel level) {
  const ShakeCameraSettings* chosen = nullptr;
  switch (level) {
    case WeaponUtils::DAMAGE_LEVEL_LIGHT: chosen = &m_lightHitShakeCamSettings; break;
    case WeaponUtils::DAMAGE_LEVEL_MEDIUM: chosen = &m_mediumHitShakeCamSettings; break;
    case WeaponUtils::DAMAGE_LEVEL_HEAVY: chosen = &m_heavyHitShakeCamSettings; break;
    default: return;
  }
  ShakeCameraInfo* modifier = m_pH2HShakeCameraModifier;
  if (modifier == nullptr) return;
  Pop(m_PlayerID, modifier, 0.0f);
  modifier->m_shakeCameraSettings = *chosen;
  Push(m_PlayerID, modifier, 0.0f);
}

void Player::UpdateHUD() {
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (hud == nullptr) return;
  UpdateItemHUD();
  // While a defended character exists, the maximum, the health and the regeneration value are all
  // his; otherwise they are the player's own.
  const Sentient* defended = m_pDefended.Get();
  const float max = defended != nullptr ? defended->GetMaxHealth() : m_initialHealth;
  const float health = defended != nullptr ? defended->GetHealth() : m_health;
  // A defended character's regeneration bar shows its health.
  const float regen = defended != nullptr ? defended->GetHealth() : m_regenHealth;
  // Both bars get the same maximum, so their values compare on one scale: with a maximum of 100,
  // health 40.5 and regeneration 60, they show 40 and 60.
  hud->SetHealthBarMax(Bar(max));
  hud->SetBarMax(kHealthRegenMeter, static_cast<std::uint32_t>(Bar(max)));
  hud->SetHealthBar(Bar(health));
  hud->SetBar(kHealthRegenMeter, static_cast<std::uint32_t>(Bar(regen)));
  hud->UpdateCrewHud(GetPrimaryHiredCrew());

  // The box is filled in steps, and later steps overwrite earlier ones: defaults, locked target,
  // passive target, hidden HUD, then the reticule's changes to the flags.
  TargetInfo box;
  box.m_targetingMode = TARGET_NONE;
  box.m_Health = box.m_MaxHealth = kDefaultInitialHealth;
  if (Sentient* target = Framework::_QueryInterface<Sentient>(m_EOITarget, Sentient::kInterfaceId)) {
    box.m_targetingMode = TARGET_ACTIVE;
    box.m_pTarget = target;
    box.m_TargetPos[0] = m_AimBracketPos.x;
    box.m_TargetPos[1] = m_AimBracketPos.y;
    box.m_TargetPos[2] = m_AimBracketPos.z;
    box.m_Health = target->GetHealth();
    box.m_MaxHealth = target->GetMaxHealth();
    if (TestPlayerFlag(kPlayerFlagShowTargetHealth)) box.m_flags |= TargetInfo::kVisible;
  }
  // A passive target takes over the mode, the target and the position from a locked one. The
  // health values are not touched here: they stay the locked target's, or 100 of 100 without one.
  if (Framework::Base* passive = m_pPassiveTarget.Get()) {
    box.m_targetingMode = TARGET_PASSIVE;
    box.m_pTarget = Framework::_QueryInterface<Framework::Entity>(passive, Framework::Entity::kClassId);
    box.m_TargetPos[0] = m_PassiveAimPos.x;
    box.m_TargetPos[1] = m_PassiveAimPos.y;
    box.m_TargetPos[2] = m_PassiveAimPos.z;
  }
  // Only the mode is cleared under a hidden HUD; target, position and health stay, and the flags
  // below are still worked out from them.
  if (!hud->RootVisible()) box.m_targetingMode = TARGET_NONE;
  // Has to run before the box is handed over, since it can set or clear kVisible in it.
  UpdateReticuleHUD(*hud, box);
  if (const Framework::Entity* shown = box.m_pTarget.Get()) {
    if (Framework::_QueryInterface<Vehicles::WheeledVehicle>(const_cast<Framework::Entity*>(shown),
                                                             Vehicles::WheeledVehicle::kClassId) != nullptr)
      box.m_flags |= TargetInfo::kVehicle;
    if (!shown->HasCollisionBinding()) box.m_flags |= TargetInfo::kNotCharacter;
  }
  hud->SetTargetInfo(box);
}

// The reticule and the two free-aim reticules, from the gun's spread at the
// aim position (size 2.5 x spread) or the held throwable or disposable item.
void Player::UpdateReticuleHUD(Qmhud& hud, TargetInfo& box) const {
  const bool drawn = GetBehaviorFlag(kBehaviorItemDrawn);
  const Gun* gun = Framework::_QueryInterface<Gun>(m_pActiveItem.Get(), Gun::kClassId);
  const Item* item = Framework::_QueryInterface<Item>(m_pActiveItem.Get(), Item::kClassId);
  const bool disposable = m_pDisposableAttackItem.Get() != nullptr;
  const bool sentientTarget = Framework::_QueryInterface<Sentient>(m_EOITarget, Sentient::kInterfaceId) != nullptr;
  // A passive target rules out the locked-target reticule even when a sentient is locked as well.
  const bool lockedOnly = sentientTarget && m_pPassiveTarget.Get() == nullptr;
  if (lockedOnly && gun != nullptr && drawn) {
    const float spread = gun->CalculateSpreadAtAimPos();
    // A negative spread means no usable value: the reticule goes to the no-weapon type and the
    // target's health is hidden, whatever player flag 7 says. Zero still counts as a spread.
    if (spread >= 0.0f) {
      hud.m_vReticuleOuterLocation = m_AimPos;
      hud.m_vReticuleInnerLocation = m_AimPos;
      hud.m_fReticuleSize = kReticuleSpreadScale * spread;
      hud.m_fReticuleSizeChange = 0.0f;
      hud.m_reticuleType = RETICULE_TYPE_NORMAL;
    } else {
      hud.m_reticuleType = RETICULE_TYPE_NOWEAPON;
      box.m_flags &= ~TargetInfo::kVisible;
    }
  } else if ((drawn && item != nullptr && (item->m_itemFlags & Item::kFlagThrowable) != 0) || disposable) {
    // Position and size are set whether or not a target is locked; only the type depends on it.
    // The target box is made visible here even without player flag 7.
    hud.m_reticuleType = lockedOnly ? RETICULE_TYPE_NORMAL : RETICULE_TYPE_NOWEAPON;
    hud.m_vReticuleOuterLocation = m_AimPos;
    hud.m_vReticuleInnerLocation = m_AimPos;
    hud.m_fReticuleSize = kThrowReticuleSize;
    hud.m_fReticuleSizeChange = 0.0f;
    box.m_flags |= TargetInfo::kVisible;
  } else {
    // Position and size keep their last values; only the type changes.
    hud.m_reticuleType = RETICULE_TYPE_NOWEAPON;
  }

  // Leaves the free-aim reticules as they stand, and also skips the free-aim position and size at
  // the end.
  if (GetBehaviorFlag(kBehaviorNoFreeAimReticule)) return;
  const bool freeAim = IsFreeAiming();
  // Compared with the HUD's own flag so that the call is made on a change and not on each update.
  if (freeAim != ((hud.m_flags & Qmhud::kFlagFullFreeAimReticule) != 0)) hud.ShowFreeAimReticule(freeAim, true);
  // The red dot is for a drawn gun with no sentient locked. It is left alone during free aim, when
  // the full reticule is in charge.
  const bool outOfFreeAim = gun != nullptr && drawn && !sentientTarget;
  if (!freeAim && outOfFreeAim != ((hud.m_flags & Qmhud::kFlagFreeAimRedDot) != 0))
    hud.ShowFreeAimReticule(outOfFreeAim, false);
  // Replaces the position and size set above. With a disposable item in hand the fixed throw size
  // stays.
  if (freeAim && gun != nullptr && !disposable) {
    hud.m_vReticuleOuterLocation = m_AimPos;
    hud.m_vReticuleInnerLocation = m_AimPos;
    hud.m_fReticuleSizeChange = 0.0f;
    const float spread = gun->CalculateSpreadAtAimPos();
    // Here a negative spread falls back to the spread at maximum range, where the locked-target
    // case gives up the reticule instead.
    hud.m_fReticuleSize = kReticuleSpreadScale * (spread >= 0.0f ? spread : gun->CalculateSpreadAtMaxRange());
  }
}

// The two player models: the normal one (the created face when face creation
// made one, else the player's own model resource) and the father's.
bool Player::SetPlayerModel(PlayerModelType type) {
  // Becomes true only once a model has been attached. Asking for the type already in use matches
  // neither branch and ends in false without a message.
  bool changed = false;
  if (type == ePLAYER_MODEL_NORMAL && m_currentModelType != ePLAYER_MODEL_NORMAL) {
    const Pelvan::PelvanLifetimeManager* faces = Pelvan::PelvanLifetimeManager::GetSingletonPtr();
    const Pelvan::PelvanCharacter* face = faces != nullptr ? faces->GetPelvanCharacter() : nullptr;
    // The created face comes first; the player's own model is tried only when there is no face or
    // it has no clump.
    if (face != nullptr && face->m_pClump != nullptr) {
      AttachModel(face->m_pClump);
      RemoveAnimationInfo();
      SetAnimationInfo(m_playerRCB_GUID);
      // Starts from a fresh ShadowInfo so that nothing set for an earlier model remains.
      m_shadow = Graphics::ShadowInfo();
      m_shadow.ptexture = Framework::LookupTextureHierarchical(Common::guid32_t{0}, kFaceShadowTexture);
      m_shadow.length = 1.5f;
      m_shadow.width = 1.5f;
      m_shadow.height = 4.0f;
      m_shadow.opacity = 0.5f;
      // If the bone is not found, a default BoneInfo replaces whatever the previous model left
      // there.
      if (!GetBoneInfo(kFaceShadowBone, m_shadowBone)) m_shadowBone = Framework::BoneInfo{};
      SetAnimation(kFaceModelStartAnimation, false, true);
      // Advances the start animation before the render message is linked.
      UpdateAnim(kFaceModelSettleTime, true);
      // The created face links the render message, while both resource models unlink it, so a
      // switch in either direction leaves it matching the model attached.
      LinkMsgOnce(PXD::iMsgDoRender);
      changed = true;
    } else if (!m_modelGUID.IsZero() && !m_playerRCB_GUID.IsZero()) {
      if (PXD::CResource* model = PXD::CResourceManager::FindResourceById(&m_modelGUID)) {
        UnLinkMsg(PXD::iMsgDoRender);
        AttachModel(model);
        RemoveAnimationInfo();
        SetAnimationInfo(m_playerRCB_GUID);
        changed = true;
      }
    }
  } else if (type == ePLAYER_MODEL_FATHER && m_currentModelType != ePLAYER_MODEL_FATHER) {
    if (!m_fatherModelGUID.IsZero() && !m_fatherRCB_GUID.IsZero()) {
      if (PXD::CResource* model = PXD::CResourceManager::FindResourceById(&m_fatherModelGUID)) {
        UnLinkMsg(PXD::iMsgDoRender);
        AttachModel(model);
        RemoveAnimationInfo();
        SetAnimationInfo(m_fatherRCB_GUID);
        changed = true;
      }
    }
  }
  // False covers both "already this type" and "not found"; only the second is logged. The current
  // type is unchanged, so a later call can try again.
  if (!changed) {
    if (type != m_currentModelType)
      PlayerReportChannel().Print("Player: model %d not found; the current one stays\n", static_cast<int>(type));
    return false;
  }
  // Everything from here on runs only after a real change, with the new type already recorded for
  // the setup calls that follow.
  m_currentModelType = type;
  PlayerReportChannel().Print("Player: model %d\n", static_cast<int>(type));
  if (Framework::MetaModelInstance* instance = GetMetaModelInstance()) instance->Update(nullptr);
  ShowModel();
  if (Framework::MetaModelInstance* instance = GetMetaModelInstance()) instance->Update(nullptr);
  ApplyAlpha(true);
  InitializeBoneMods();
  Init(true);
  InitStateMachine();
  return true;
}

void Player::UpdateItemHUD() const {
  // Counts calls, including those made while there is no HUD.
  ++m_itemHUDUpdates;
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (hud == nullptr) return;
  ItemInfo info;
  // An item set for display takes precedence over the one in use.
  Framework::Base* shownBase = m_pHUDItem.Get() != nullptr ? m_pHUDItem.Get() : m_pActiveItem.Get();
  const Item* item = Framework::_QueryInterface<Item>(shownBase, Item::kClassId);
  if (item == nullptr) {
    // The cleared state is still sent to the HUD below, so the display learns that there is no
    // item.
    info.m_Enabled = 0;
  } else {
    info.m_Enabled = 1;
    info.m_ItemType = item->m_itemType;
    // Tested before the category, so a gun always shows its clip data whatever its category is.
    if (const Gun* gun = Framework::_QueryInterface<Gun>(const_cast<Item*>(item), Gun::kClassId)) {
      info.m_HasAmmoData = 1;
      info.m_HasInfiniteAmmo = (gun->m_gunFlags & kGunInfiniteAmmo) != 0 ? 1 : 0;
      info.m_AmmoInClip = static_cast<std::uint32_t>(gun->m_AmmoInClip);
      info.m_AmmoClipSize = static_cast<std::uint32_t>(gun->m_AmmoClipSize);
      // The total includes the loaded rounds: 30 in total with 12 in the clip leaves 18 outside.
      info.m_AmmoOutsideClip = static_cast<std::uint32_t>(gun->GetTotalAmmo() - gun->m_AmmoInClip);
      info.m_AmmoType = static_cast<AmmoType>(gun->m_ammoType);
    } else if (item->m_itemCategory == kCategoryThrowable) {
      info.m_HasAmmoData = 1;
      info.m_HasInfiniteAmmo = 0;
      info.m_AmmoInClip = m_inventoryManager.GetItemCount(item);
      // The carrying limit fills both fields: 3 held of at most 5 is sent as 3 in the clip, a clip
      // size of 5 and 5 outside.
      info.m_AmmoClipSize = info.m_AmmoOutsideClip = m_inventoryManager.GetItemMax(item);
      info.m_AmmoType = AMMO_TYPE_NONE;
    }
  }
  // An item that is neither a gun nor of the throwable category goes out enabled, with the ammo
  // fields as ItemInfo initialises them.
  hud->SetItemInfo(info);
}

}  // namespace TULM::Modules
