// The item panel (held item as an icon or a model, its ammunition, pickup
// texts) and the reticules: the targeting reticule at the aim point and the
// free-aim reticule in front of the camera, driven through the HUD's
// particle contexts.
#include "modules/hud/item_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "foundation/hash.h"
#include "framework/core/camera_manager.h"
#include "framework/core/render.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/hud/hud_model_element.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/qmhud.h"
#include "modules/item/item.h"
#include "modules/item/item_manager.h"
#include "modules/player/player.h"
#include "modules/weapons/targeting_manager.h"

namespace TULM::Modules {

using HUD::HUDElement;
using HUD::HUDTextBoxElement;

namespace {

// These hashes go to Localize as they are, while the names of item texts are built at run time and
// hashed in LocalizeItemText.
constexpr std::uint32_t kTextHealthFull = 0xCEE00544u;
constexpr std::uint32_t kTextAmmoFull = 0x290F37D8u;
constexpr std::uint32_t kTextNoAmmo = 0x63F02624u;
constexpr std::uint32_t kMaxClipShown = 99;
constexpr std::uint32_t kMaxOutsideShown = 999;
// Length of one pulse phase, counted down in simulated milliseconds.
constexpr std::int32_t kPulseMs = 75;
constexpr std::uint32_t kItemNameShowMs = 2000;
constexpr std::uint32_t kPickupShowMs = 3000;

// The order must match HudEffect, which indexes this table in SpawnHudEffect; an effect added to
// one needs its entry at the same place in the other.
const char* const kHudEffectNames[] = {"hud_passivelock_pulse", "hud_passivelock",      "hud_targeting_notarget",
                                       "hud_targetlock02",      "hud_targeting",        "hud_targeting_pulse",
                                       "hud_targeting_center",  "hud_free_aim_off_screen", "hud_red_dot"};

// The localised text of a formatted text name with the item type in it.
void LocalizeItemText(String& out, const char* format, unsigned itemType) {
  char name[48];
  std::snprintf(name, sizeof name, format, itemType);
  // Item type 7 with "pause_weapon_%02d" is looked up by the hash of "pause_weapon_07".
  Qmhud::Localize(out, Common::HashString_SDBM(name));
}

// The full free-aim reticule stays the on-screen one until the player may
// turn the camera in free aim (without a player he may).
bool OnScreenFreeAimReticule(std::uint8_t showingOnScreen) {
  if (showingOnScreen != 0) return true;
  const Player* player = GetFirstPlayer();
  return player != nullptr && player->mCanRotateCameraInFreeAim == 0;
}

ZwMatrix At(const ZwV3d& pos) {
  ZwMatrix m;
  _zwMatrixSetIdentity(&m);
  m.pos = pos;
  return m;
}

}  // namespace

void HUDParticleContext::Released() {
  // The destructor is run by hand because the memory goes back through VFX_MemFree and not through
  // delete. Nothing may touch the context after this call.
  this->~HUDParticleContext();
  Fulgor::VFX_MemFree(this);
}

Fulgor::VFXHandle Qmhud::SpawnHudEffect(HudEffect effect, const ZwMatrix& matrix, Framework::Entity* attachTo,
                                        const ZwV3d* offset, HUDParticleContext* context, ZwCamera* camera) {
  // Counted before creation, so the number tells how often an effect was asked for, not how many
  // came to life.
  ++m_effectRequests[effect];
  Fulgor::VFXHandle handle;
  // A camera becomes the effect's parent, and attachTo and offset then go unused.
  if (camera != nullptr) {
    handle = Fulgor::Create_ByName(Fulgor::VFXName(kHudEffectNames[effect]), matrix, 0, 0,
                                   Fulgor::VFXParentToCamera(camera));
  } else {
    handle = Fulgor::Create(kHudEffectNames[effect], matrix, 0, 0, attachTo, -1, offset);
  }
  if (context != nullptr) handle.SetContext(context);
  return handle;
}

std::uint32_t Qmhud::GetEffectRequests(const char* name) const {
  for (int i = 0; i < kNumHudEffects; ++i)
    if (name != nullptr && std::strcmp(name, kHudEffectNames[i]) == 0) return m_effectRequests[i];
  return 0;
}

void Qmhud::SetItemInfo(const ItemInfo& info) {
  if (!IsInitialised()) return;
  // Only the type and the two counts decide whether a refresh is due; the work itself waits for
  // UpdateItemInfo, which clears the flag.
  if (info.m_ItemType == m_ItemInfo.m_ItemType && info.m_AmmoInClip == m_ItemInfo.m_AmmoInClip &&
      info.m_AmmoOutsideClip == m_ItemInfo.m_AmmoOutsideClip)
    return;
  m_ItemInfo = info;
  m_flags |= kFlagItemInfoChanged;
}

void Qmhud::UpdateItemInfo() {
  if ((m_flags & kFlagItemInfoChanged) == 0) return;
  if (m_ItemInfo.m_Enabled == 0) {
    Hide("weaponDisplay", false);
    Hide("weaponDisplayIcon", false);
    m_flags &= ~kFlagItemInfoChanged;
    return;
  }
  const unsigned type = m_ItemInfo.m_ItemType;
  char name[48];
  // Models and icons have separate elements for each item type, such as "weaponDisplayIcon_12" for
  // type 12.
  std::snprintf(name, sizeof name, m_num3DModelsInHud != 0 ? "weaponDisplayModel_%d" : "weaponDisplayIcon_%d", type);
  HUDElement* panel = GetElement(name);
  // When only the ammunition changed, the lookup finds the same element, and the panel is neither
  // hidden nor shown again.
  const bool changed = panel != m_hudVisibleItemIcon;
  if (changed) {
    if (m_hudVisibleItemIcon != nullptr) {
      Hide(m_hudVisibleItemIcon, false);
      m_hudVisibleItemIcon->SetCurrent(false);
    }
    if (panel != nullptr) panel->SetCurrent(true);
    Show(panel, 0, false);
    m_hudVisibleItemIcon = panel;
  }
  if (m_num3DModelsInHud != 0) {
    Player* player = GetFirstPlayer();
    UpdateItemModel(name, player != nullptr ? player->m_inventory.FindItemByType(type) : nullptr, false);
    if (changed) {
      if (HUD::HUDModelElement* model = HUD::HUDModelElement::FindElement(name)) model->ResetTransitionFrames();
    }
  }
  if (m_ItemInfo.m_HasAmmoData != 0) {
    // The limits are written back to the stored info, and a pair of counts reads "99-999" at most.
    m_ItemInfo.m_AmmoInClip = std::min(m_ItemInfo.m_AmmoInClip, kMaxClipShown);
    m_ItemInfo.m_AmmoOutsideClip = std::min(m_ItemInfo.m_AmmoOutsideClip, kMaxOutsideShown);
    const unsigned clip = m_ItemInfo.m_AmmoInClip;
    const unsigned outside = m_ItemInfo.m_AmmoOutsideClip;
    char text[32];
    String noAmmo;
    // These three types show the clip alone; the count outside it plays no part, not even in
    // choosing the no-ammo text.
    if (type >= 43 && type <= 45) {
      if (clip == 0) {
        Localize(noAmmo, kTextNoAmmo);
        std::snprintf(text, sizeof text, "%s", noAmmo.c_str());
      } else {
        std::snprintf(text, sizeof text, "%u", clip);
      }
    } else if (m_ItemInfo.m_HasInfiniteAmmo != 0) {
      // An empty clip reads "0-[Infinity]" here, because this case is tested before the no-ammo
      // one.
      std::snprintf(text, sizeof text, "%u-[%s]", clip, "Infinity");
    } else if (clip == 0 && outside == 0) {
      // Both counts must be zero for this text: an empty clip with 30 rounds outside still shows
      // "0-30".
      Localize(noAmmo, kTextNoAmmo);
      std::snprintf(text, sizeof text, "%s", noAmmo.c_str());
    } else {
      std::snprintf(text, sizeof text, "%u-%u", clip, outside);
    }
    SetText(HUDITEM_AMMO_COUNT, text);
  } else {
    Hide("weaponDisplay", false);
    SetText(HUDITEM_AMMO_COUNT, "");
  }
  m_flags &= ~kFlagItemInfoChanged;
}

void Qmhud::UpdateItemName() {
  LocalizeItemText(m_weaponName, "pause_weapon_%02d", m_ItemInfo.m_ItemType);
  HUDTextBoxElement* box = HUDTextBoxElement::FindElement("item_pickup");
  if (box == nullptr) return;
  box->SetString(m_weaponName.c_str());
  Show(box, kItemNameShowMs, false);
}

void Qmhud::ShowItemPickup(Item* item, std::uint32_t count) {
  if (item == nullptr) return;
  // A count picks the short text and is appended to it, as in " + 12"; a count of zero shows the
  // item's name alone.
  LocalizeItemText(m_WeaponPickupStr, count != 0 ? "hud_weaponpickup_short_%02d" : "pause_weapon_%02d",
                   item->m_itemType);
  if (count != 0) {
    char text[24];
    std::snprintf(text, sizeof text, " + %u", count);
    m_WeaponPickupStr.append(text);
  }
  // UpdateItemName and the full-health and full-ammo texts use this same box, so the latest call
  // replaces the text on show.
  HUDTextBoxElement* box = HUDTextBoxElement::FindElement("item_pickup");
  if (box == nullptr) return;
  box->SetString(m_WeaponPickupStr.c_str());
  Show(box, kPickupShowMs, false);
}

void Qmhud::ShowFullHealthText() {
  Localize(m_WeaponPickupStr, kTextHealthFull);
  HUDTextBoxElement* box = HUDTextBoxElement::FindElement("item_pickup");
  if (box == nullptr) return;
  box->SetString(m_WeaponPickupStr.c_str());
  Show(box, kPickupShowMs, false);
}

void Qmhud::ShowFullAmmoText(Item* item) {
  if (item == nullptr) return;
  LocalizeItemText(m_WeaponPickupStr, "pause_weapon_%02d", item->m_itemType);
  String full;
  Localize(full, kTextAmmoFull);
  m_WeaponPickupStr.append(" ");
  m_WeaponPickupStr.append(full);
  HUDTextBoxElement* box = HUDTextBoxElement::FindElement("item_pickup");
  if (box == nullptr) return;
  box->SetString(m_WeaponPickupStr.c_str());
  Show(box, kPickupShowMs, false);
}

// Takes over the clumps: they are either handed to the model element or destroyed here with their
// slots nulled, so a caller must not destroy them itself. The model gets them only while it has
// none and the manager has a model camera; a repeated call for an element that is already filled
// therefore keeps its clumps and destroys the new ones.
void Qmhud::UpdateItemModel(const char* weaponName, ZpClump** clumps, std::uint32_t numClumps, ZwSphere* sphere,
                            bool shouldSpin) {
  if (numClumps == 0 || clumps == nullptr) return;
  HUD::HUDModelElement* model = HUD::HUDModelElement::FindElement(weaponName);
  HUD::HUDManager* manager = HUD::HUDManager::GetSingletonPtr();
  const bool takes = model != nullptr && manager != nullptr && manager->m_p3DModelCamera != nullptr &&
                     (model->m_pp3DModelClumps == nullptr || model->Get3DModelClump(0) == nullptr);
  // The lighting follows the given sphere even when the model keeps the clumps it has.
  if (model != nullptr && manager != nullptr) manager->Update3DModelLighting(sphere);
  if (takes) {
    model->Set3DModelClumps(clumps, numClumps, sphere, shouldSpin);
  } else {
    // Copies nobody takes are destroyed at once (also without the element).
    for (std::uint32_t i = 0; i < numClumps; ++i) {
      if (clumps[i] != nullptr) ZpClumpDestroy(clumps[i]);
      clumps[i] = nullptr;
    }
  }
  if (model != nullptr) model->ResetStartingPosition();
}

void Qmhud::UpdateItemModel(const char* weaponName, Item* item, bool shouldSpin) {
  // A unit sphere serves items without a model instance. Otherwise only the radius is taken from
  // the world sphere; the centre stays at the origin, so the item's place in the world does not
  // enter.
  ZwSphere sphere{{0.0f, 0.0f, 0.0f}, 1.0f};
  if (item != nullptr && item->GetMetaModelInstance() != nullptr) {
    ZwSphere world{};
    item->CalcWorldBoundingSphere(world);
    sphere.radius = world.radius;
  }
  // Cloned because the overload takes over what it is given; the item's own clump could otherwise
  // be destroyed while the item still uses it.
  ZpClump* clump = item != nullptr && item->m_pClump != nullptr ? ZpClumpClone(item->m_pClump) : nullptr;
  UpdateItemModel(weaponName, &clump, 1, &sphere, shouldSpin);
}

void Qmhud::UpdateItemModel(const char* weaponName, const Common::guid128_t& item, bool shouldSpin) {
  ItemManager* items = ItemManager::GetSingletonPtr();
  // Spawned only as a source for the clump. The overload works on a clone, so the item can be
  // deleted right after it.
  Item* temporary = items != nullptr ? items->SpawnItem(item, 0, false, nullptr, false) : nullptr;
  UpdateItemModel(weaponName, temporary, shouldSpin);
  delete temporary;
}

void Qmhud::CreateReticule() {
  if (m_reticuleType != RETICULE_TYPE_NORMAL) return;
  const ZwMatrix at = At({m_TargetInfo.m_TargetPos[0], m_TargetInfo.m_TargetPos[1], m_TargetInfo.m_TargetPos[2]});
  HUDParticleContext* outer = m_pParticleContexts[kContextReticuleOuter];
  // Both outer effects are spawned together; SetVFXScalingLimit then decides which one is seen by
  // setting the other's size to zero.
  m_hReticuleOuterVFX = SpawnHudEffect(kFxTargeting, at, nullptr, nullptr, outer);
  m_hReticuleOuterPulseVFX =
      SpawnHudEffect(kFxTargetingPulse, at, nullptr, nullptr, m_pParticleContexts[kContextReticuleOuterPulse]);
  if (outer != nullptr) {
    outer->SetColorScale(m_vReticuleStateColors[m_reticuleState]);
    outer->SetSizeScale(0.0f);
  }
  m_fReticuleSizeTarget = 0.25f;
  // With a step of 0, UpdateReticule leaves the size where it is until the step is changed.
  m_fReticuleSizeChange = 0.0f;
}

void Qmhud::TweakReticule() {
  // Killed before the state is tested, so an obscured reticule is left without its inner part.
  m_hReticuleInnerVFX.Kill();
  if (m_reticuleState == RETICULE_OBSCURED) return;
  HUDParticleContext* inner = m_pParticleContexts[kContextReticuleInner];
  m_hReticuleInnerVFX = SpawnHudEffect(kFxTargetingCenter, At(m_vReticuleInnerLocation), nullptr, nullptr, inner);
  if (inner != nullptr) inner->SetColorScale(m_vReticuleStateColors[m_reticuleState]);
}

void Qmhud::KillReticule() {
  m_hReticuleOuterVFX.Kill();
  m_hReticuleOuterPulseVFX.Kill();
  m_hReticuleInnerVFX.Kill();
}

// Moves placement, size, pulse and colour on by one call. SetVFXScalingLimit works from the size
// and the kFlagPlainReticule left here, so it has to run afterwards to show the same state.
void Qmhud::UpdateReticule() {
  // 1. Placement.
  const ZwMatrix at = At(m_vReticuleInnerLocation);
  m_hReticuleInnerVFX.SetMatrix(at);
  m_hReticuleOuterVFX.SetMatrix(at);
  m_hReticuleOuterPulseVFX.SetMatrix(at);
  if (const TargetingManager* targeting = TargetingManager::GetSingletonPtr()) {
    // The free-aim effects follow the targeting manager's cursor instead of the aim point; without
    // a manager they keep their last matrix.
    const ZwMatrix cursor = At(targeting->mRelativeFreeAimCursorPosition);
    m_hFreeAimOuterVFX.SetMatrix(cursor);
    m_hFreeAimInnerVFX.SetMatrix(cursor);
  }
  // 2. Size, never past its target.
  if (m_fReticuleSize < m_fReticuleSizeTarget) {
    // The step is cut off at the target, so the size cannot swing around it: 0.24 plus a step of
    // 0.02 with a target of 0.25 gives 0.25.
    m_fReticuleSize = std::min(m_fReticuleSize + m_fReticuleSizeChange, m_fReticuleSizeTarget);
  } else if (m_fReticuleSize > m_fReticuleSizeTarget) {
    m_fReticuleSize = std::max(m_fReticuleSize - m_fReticuleSizeChange, m_fReticuleSizeTarget);
  }
  // 3. A new pulse request.
  const bool request = (m_OverlayFlags & kOverlayPulseRequest) != 0;
  // Only a change from off to on starts a run, so a held request does not restart it. A request
  // that begins during a run starts no second one, since its bit is recorded below either way.
  // Even counts flash and odd ones rest: 4 gives two flashes, 6 gives three.
  if (request && (m_PrevOverlayFlags & kOverlayPulseRequest) == 0 && m_iPulsesLeft == 0) {
    m_iPulsesLeft = m_reticuleState == RETICULE_VISIBLE ? 4 : 6;
    m_iTimeUntilPulse = kPulseMs;
  }
  m_PrevOverlayFlags = (m_PrevOverlayFlags & ~kOverlayPulseRequest) | (m_OverlayFlags & kOverlayPulseRequest);
  // 4. The colour.
  std::uint32_t index = m_reticuleState;
  bool evenPhase = false;
  if (m_reticuleState == RETICULE_DEAD) {
    m_iPulsesLeft = 0;
  } else if (m_iPulsesLeft > 0) {
    if (m_iPulsesLeft % 2 == 0) {
      index = RETICULE_PULSE;
      evenPhase = true;
    }
    m_iTimeUntilPulse -= static_cast<std::int32_t>(Time::g_simFrameTimeMSec);
    // With frames of 16 ms a phase lasts five of them: 75 falls to 59, 43, 27, 11 and then -5,
    // which moves on to the next phase.
    if (m_iTimeUntilPulse < 0) {
      m_iTimeUntilPulse = kPulseMs;
      --m_iPulsesLeft;
    }
  } else if (request && m_reticuleState == RETICULE_VISIBLE) {
    // After the run, a request still held keeps the pulse colour. As evenPhase stays false, the
    // plain outer effect carries it.
    index = RETICULE_PULSE;
  }
  // 5.
  if (m_reticuleState == RETICULE_VISIBLE && !evenPhase) {
    // The plain outer effect belongs to the visible state outside a flash; every other state uses
    // the pulse effect throughout.
    m_flags |= kFlagPlainReticule;
  } else {
    m_flags &= ~kFlagPlainReticule;
  }
  // 6.
  for (int c : {kContextReticuleOuterPulse, kContextReticuleOuter, kContextReticuleInner})
    if (m_pParticleContexts[c] != nullptr) m_pParticleContexts[c]->SetColorScale(m_vReticuleStateColors[index]);
}

// Turns the aim point's depth into effect sizes. A size of 0.03 times the depth cancels
// perspective, so it looks the same at any distance, and it is also the floor for the outer
// reticule: at depth 5 the floor of 0.15 gives way to a reticule size of 0.25, at depth 10 the
// floor of 0.3 wins.
void Qmhud::SetVFXScalingLimit() {
  float d = 0.0f;
  if (ZwCamera* camera = PXD::MainLoop::Render::GetCamera()) {
    if (ZwFrame* frame = ZwCameraGetFrame(camera)) {
      const ZwMatrix* ltm = ZwFrameGetLTM(frame);
      const ZwV3d rel{m_vReticuleInnerLocation.x - ltm->pos.x, m_vReticuleInnerLocation.y - ltm->pos.y,
                      m_vReticuleInnerLocation.z - ltm->pos.z};
      // The dot product measures depth along the view direction, so a point's offset to the side
      // does not make the reticule larger.
      d = rel.x * ltm->at.x + rel.y * ltm->at.y + rel.z * ltm->at.z;
    }
    d += ZwCameraGetNearClipPlane(camera);
  }
  // A point at or behind the eye gives no usable depth: size as at the near plane.
  if (!(d > 1.0e-3f)) d = 1.0e-3f;
  HUDParticleContext* const* ctx = m_pParticleContexts;
  // 1.
  if (ctx[kContextReticuleInner] != nullptr) ctx[kContextReticuleInner]->SetSizeScale(0.03f * d);
  // 2.
  HUDParticleContext* sized = nullptr;
  if ((m_flags & kFlagPlainReticule) != 0) {
    if (ctx[kContextReticuleOuterPulse] != nullptr) ctx[kContextReticuleOuterPulse]->SetSizeScale(0.0f);
    sized = ctx[kContextReticuleOuter];
  } else {
    if (ctx[kContextReticuleOuter] != nullptr) ctx[kContextReticuleOuter]->SetSizeScale(0.0f);
    sized = ctx[kContextReticuleOuterPulse];
  }
  // 3. Spin.
  if (mTargetingReticuleSpin != 0) {
    // A fixed step for each call, not scaled by frame time, so the spin speed follows the call
    // rate.
    m_fReticuleRotation += TargetingManager::ReticuleRotationSpeed;
  } else {
    m_fReticuleRotation = 0.0f;
  }
  for (int c : {kContextReticuleOuterPulse, kContextReticuleOuter, kContextFreeAimOuter})
    if (ctx[c] != nullptr) ctx[c]->SetAngle(m_fReticuleRotation);
  // 4.
  if (sized != nullptr) sized->SetSizeScale(std::max(m_fReticuleSize, 0.03f * d));
  // 5. The free-aim reticule keeps its size on screen within limits.
  if ((m_flags & kFlagFullFreeAimReticule) != 0) {
    const float low = OnScreenFreeAimReticule(mShowingOnScreenReticule) ? 0.0039f : 0.0078f;
    // With a reticule size of 0.25 at depth 5 this gives 0.0065, which the on-screen form keeps
    // and the other form raises to 0.0078. Very close to the eye, the upper limit holds it at
    // 2.75.
    const float s = std::clamp(0.13f * m_fReticuleSize / d, low, 2.75f);
    for (int c : {kContextFreeAimOuter, kContextFreeAimInner})
      if (ctx[c] != nullptr) ctx[c]->SetSizeScale(s);
  }
  // 6.
  if ((m_flags & kFlagFreeAimRedDot) != 0 && ctx[kContextFreeAimInner] != nullptr)
    ctx[kContextFreeAimInner]->SetSizeScale(0.0027f);
}

void Qmhud::SetPressurePointState(bool on) {
  if (on) {
    // Only records the request. UpdateReticule looks for the change, so switching on and off
    // between two of its calls starts no pulse.
    m_OverlayFlags |= kOverlayPulseRequest;
  } else {
    m_OverlayFlags &= ~kOverlayPulseRequest;
  }
}

// Kills both effects at each call and spawns the wanted form anew. The two flags exclude each
// other and tell SetVFXScalingLimit which sizes to set; outside free aim, or while either suppress
// field is nonzero, both are cleared and nothing is spawned.
void Qmhud::ShowFreeAimReticule(bool inFreeAim, bool fullReticule) {
  m_hFreeAimOuterVFX.Kill();
  m_hFreeAimInnerVFX.Kill();
  if (!inFreeAim || m_suppress_qmroot_flags != 0 || m_suppress_pauseroot_flags != 0) {
    m_flags &= ~(kFlagFullFreeAimReticule | kFlagFreeAimRedDot);
    return;
  }
  ZwCamera* camera = nullptr;
  if (const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr())
    camera = cameras->GetViewportCamera(0);
  // Without a camera or its frame the matrix stays the identity; without a camera the effects are
  // also spawned with no parent.
  ZwMatrix m;
  _zwMatrixSetIdentity(&m);
  if (camera != nullptr) {
    if (ZwFrame* frame = ZwCameraGetFrame(camera)) m = *ZwFrameGetLTM(frame);
  }
  HUDParticleContext* outer = m_pParticleContexts[kContextFreeAimOuter];
  HUDParticleContext* inner = m_pParticleContexts[kContextFreeAimInner];
  if (fullReticule) {
    if (OnScreenFreeAimReticule(mShowingOnScreenReticule)) {
      m_hFreeAimOuterVFX = SpawnHudEffect(kFxTargeting, m, nullptr, nullptr, outer, camera);
      m_hFreeAimInnerVFX = SpawnHudEffect(kFxTargetingCenter, m, nullptr, nullptr, inner, camera);
    } else {
      // This form has no inner part, so the inner handle stays killed.
      m_hFreeAimOuterVFX = SpawnHudEffect(kFxFreeAimOffScreen, m, nullptr, nullptr, outer, camera);
    }
    m_flags = (m_flags | kFlagFullFreeAimReticule) & ~kFlagFreeAimRedDot;
  } else {
    m_hFreeAimOuterVFX = SpawnHudEffect(kFxRedDot, m, nullptr, nullptr, outer, camera);
    m_flags = (m_flags | kFlagFreeAimRedDot) & ~kFlagFullFreeAimReticule;
  }
  for (HUDParticleContext* c : {outer, inner})
    if (c != nullptr) c->SetColorScale(m_vReticuleStateColors[RETICULE_VISIBLE]);
  // A starting size; for the full reticule, SetVFXScalingLimit replaces it with one based on
  // depth.
  if (inner != nullptr) inner->SetSizeScale(0.18f);
}

void Qmhud::ShowOnScreenReticule(bool on) {
  const std::uint8_t value = on ? 1 : 0;
  if (value == mShowingOnScreenReticule) return;
  // Stored before the call because ShowFreeAimReticule reads it to choose between the two forms.
  // The early return above keeps an unchanged value from respawning the effects.
  mShowingOnScreenReticule = value;
  ShowFreeAimReticule(true, true);
}

}  // namespace TULM::Modules
