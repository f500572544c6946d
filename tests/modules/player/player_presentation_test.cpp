// What the player shows: the profile shake with and without an override, the
// gun's shake on each use, the melee shakes by level, and the HUD's target
// box and item box fed each tick.
#include <gtest/gtest.h>

#include <memory>

#include "framework/core/camera_manager.h"
#include "modules/destructible/destructible.h"
#include "modules/hud/qmhud.h"
#include "modules/item/item.h"
#include "modules/sentient/sentient.h"
#include "player_test_support.h"

namespace {

using playertest::Player;
using TULM::Modules::ShakeCameraInfo;
namespace F = TULM::Framework;
namespace M = TULM::Modules;
namespace W = quillmoor::writers;

struct Target : M::Sentient {
  explicit Target(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
};

class PlayerPresentation : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    cameras = std::make_unique<F::CameraManager>();
  }
  void TearDown() override {
    cameras.reset();
    PlayerWorld::TearDown();
  }
  F::CameraBlender& Blender(Player& p) { return cameras->GetBlender(p.m_PlayerID); }
  // Whether the modifier is on the player's viewport.
  bool Shaking(Player& p, const ShakeCameraInfo* info) {
    for (const auto& m : Blender(p).m_cameraModifiers)
      if (m.cameraInfo.Get() == info) return true;
    return false;
  }
  std::unique_ptr<M::Gun> MakeGun(float amplitude) {
    W::ChunkedPacketWriter w("Gun");
    auto gun = std::make_unique<M::Gun>(Bind(w.Finish()));
    gun->m_shakeCameraSettings.m_amplitude = amplitude;
    gun->m_shakeCameraSettings.m_velocity = 2.0f;
    gun->m_shakeCameraSettings.m_playerID = 7;
    return gun;
  }

  std::unique_ptr<F::CameraManager> cameras;
};

// The shake takes the profile, direction and scale; an override's four
// values stand for that shake only; the info stays the player's (it is not
// freed by the camera manager on its pops).
TEST_F(PlayerPresentation, AnOverrideShakesOnceAndTheNextShakeUsesTheScaleAgain) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  ShakeCameraInfo* shake = p->m_pShakeCameraInfo;
  ASSERT_NE(shake, nullptr);
  EXPECT_EQ(shake->m_freeOnPop, 0);
  shake->m_shakeCameraSettings.m_velocity = 3.0f;
  shake->m_shakeCameraSettings.m_noise = 0.25f;
  TULM::Fulgor::CameraShakeOverride override;
  override.CameraShakeVelocity = 9.0f;
  override.CameraShakeAmplitude = 0.7f;
  override.CameraShakeNoise = 0.5f;
  override.CameraShakeDuration = 1.25f;
  p->ShakeCamera(0x1234, ZwV3d{0.0f, 0.0f, 1.0f}, 0.2f, &override);
  EXPECT_TRUE(Shaking(*p, shake));
  // Pushed with the override's values, then given back its own.
  EXPECT_FLOAT_EQ(shake->m_shakeCameraSettings.m_velocity, 3.0f);
  EXPECT_FLOAT_EQ(shake->m_shakeCameraSettings.m_amplitude, 0.2f);
  EXPECT_FLOAT_EQ(shake->m_shakeCameraSettings.m_noise, 0.25f);
  EXPECT_EQ(shake->m_shakeCameraSettings.m_profile, 0x1234u);
  EXPECT_FLOAT_EQ(shake->m_shakeCameraSettings.m_direction.z, 1.0f);
  EXPECT_EQ(shake->m_shakeCameraSettings.m_playerID, p->m_PlayerID);
  p->ShakeCamera(0x5678, ZwV3d{1.0f, 0.0f, 0.0f}, 0.4f, nullptr);
  EXPECT_FLOAT_EQ(shake->m_shakeCameraSettings.m_amplitude, 0.4f) << "the scale again";
  EXPECT_TRUE(Shaking(*p, shake));
  F::CameraBlender& blender = Blender(*p);
  Destroy(p);
  for (const auto& m : blender.m_cameraModifiers) EXPECT_EQ(m.cameraInfo.Get(), nullptr) << "gone with the player";
}

// The gun shakes on each use only with a shake of its own; the player's id
// replaces the gun's.
TEST_F(PlayerPresentation, OnlyAGunWithAShakeShakesTheCamera) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  ShakeCameraInfo* modifier = p->m_pGunShakeCameraModifier;
  p->ShakeCameraForGun();
  EXPECT_FALSE(Shaking(*p, modifier)) << "no gun";
  auto still = MakeGun(0.0f);
  p->m_pActiveItem = still.get();
  p->ShakeCameraForGun();
  EXPECT_FALSE(Shaking(*p, modifier)) << "a gun of amplitude 0";
  auto shaking = MakeGun(0.3f);
  p->m_pActiveItem = shaking.get();
  p->ShakeCameraForGun();
  EXPECT_TRUE(Shaking(*p, modifier));
  EXPECT_FLOAT_EQ(modifier->m_shakeCameraSettings.m_amplitude, 0.3f);
  EXPECT_FLOAT_EQ(modifier->m_shakeCameraSettings.m_velocity, 2.0f);
  EXPECT_EQ(modifier->m_shakeCameraSettings.m_playerID, p->m_PlayerID);
  p->m_pActiveItem = nullptr;
  Destroy(p);
}

// Melee levels 1 to 3 take the light, medium and heavy settings; 0 and 4
// shake nothing.
TEST_F(PlayerPresentation, MeleeShakesByLevel) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  ShakeCameraInfo* modifier = p->m_pH2HShakeCameraModifier;
  p->m_lightHitShakeCamSettings.m_amplitude = 0.1f;
  p->m_mediumHitShakeCamSettings.m_amplitude = 0.2f;
  p->m_heavyHitShakeCamSettings.m_amplitude = 0.3f;
  namespace WU = TULM::WeaponUtils;
  for (WU::DamageLevel level : {WU::DAMAGE_LEVEL_UNDEF, WU::DAMAGE_LEVEL_STUN}) {
    p->PerformMeleeCameraShake(level);
    EXPECT_FALSE(Shaking(*p, modifier)) << level;
  }
  const struct {
    WU::DamageLevel level;
    float amplitude;
  } levels[] = {{WU::DAMAGE_LEVEL_LIGHT, 0.1f}, {WU::DAMAGE_LEVEL_MEDIUM, 0.2f}, {WU::DAMAGE_LEVEL_HEAVY, 0.3f}};
  for (const auto& l : levels) {
    p->PerformMeleeCameraShake(l.level);
    EXPECT_TRUE(Shaking(*p, modifier)) << l.level;
    EXPECT_FLOAT_EQ(modifier->m_shakeCameraSettings.m_amplitude, l.amplitude);
  }
  Destroy(p);
}

// The target box: a sentient target with its health, or the default health
// without one; a passive target's aim point; nothing while the HUD's root is
// hidden; a target without collision binding marked so.
TEST_F(PlayerPresentation, TheHudTargetBoxFollowsTheTargets) {
  M::Qmhud hud;
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  p->UpdateHUD();
  EXPECT_EQ(hud.m_TargetInfo.m_targetingMode, M::TARGET_NONE);
  EXPECT_FLOAT_EQ(hud.m_TargetInfo.m_Health, 100.0f);
  EXPECT_EQ(hud.m_TargetInfo.m_pTarget.Get(), nullptr);
  W::ChunkedPacketWriter w("Sentient");
  Target target(Bind(w.Finish()));
  target.SetHealth(40.0f);
  p->m_EOITarget = &target;
  p->m_AimBracketPos = ZwV3d{1.0f, 2.0f, 3.0f};
  p->SetPlayerFlag(7, true);
  p->UpdateHUD();
  const bool rootVisible = hud.RootVisible();
  EXPECT_EQ(hud.m_TargetInfo.m_targetingMode, rootVisible ? M::TARGET_ACTIVE : M::TARGET_NONE);
  EXPECT_EQ(hud.m_TargetInfo.m_pTarget.Get(), &target);
  EXPECT_FLOAT_EQ(hud.m_TargetInfo.m_Health, 40.0f);
  EXPECT_FLOAT_EQ(hud.m_TargetInfo.m_MaxHealth, target.GetMaxHealth());
  EXPECT_FLOAT_EQ(hud.m_TargetInfo.m_TargetPos[2], 3.0f);
  EXPECT_NE(hud.m_TargetInfo.m_flags & M::TargetInfo::kVisible, 0u);
  EXPECT_NE(hud.m_TargetInfo.m_flags & M::TargetInfo::kNotCharacter, 0u) << "no collision binding";
  EXPECT_EQ(hud.m_TargetInfo.m_flags & M::TargetInfo::kVehicle, 0u);
  p->m_EOITarget = nullptr;
  Destroy(p);
}

// The item box counts each refresh and shows nothing without an item.
TEST_F(PlayerPresentation, TheItemBoxIsRefreshedEachTick) {
  M::Qmhud hud;
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  const int before = p->m_itemHUDUpdates;
  p->UpdateHUD();
  EXPECT_EQ(p->m_itemHUDUpdates, before + 1);
  EXPECT_EQ(hud.m_ItemInfo.m_Enabled, 0);
  Destroy(p);
}

}  // namespace

namespace {

// The bored look-around: once the armed timer reaches 3 s the head follows
// interest points at level of detail 3 and the timer is off.
TEST_F(PlayerPresentation, TheBoredLookAroundTurnsTheHeadAfterThreeSeconds) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  M::HeadTrackInfo& ht = p->m_pBoneMods.m_htInfo;
  ht.m_flags &= ~M::HeadTrackInfo::kFollowInterestPoints;
  p->m_boredTimer = 0.0f;
  for (int i = 0; i < 29; ++i) p->CheckBored(0.1f);
  EXPECT_EQ(ht.m_flags & M::HeadTrackInfo::kFollowInterestPoints, 0u) << "not yet";
  for (int i = 0; i < 3 && p->m_boredTimer >= 0.0f; ++i) p->CheckBored(0.1f);
  EXPECT_FLOAT_EQ(p->m_boredTimer, -1.0f);
  EXPECT_NE(ht.m_flags & M::HeadTrackInfo::kFollowInterestPoints, 0u);
  EXPECT_EQ(ht.m_lodLevel, 3u);
  p->CheckBored(0.1f);
  EXPECT_FLOAT_EQ(p->m_boredTimer, -1.0f) << "off until armed again";
  Destroy(p);
}

// The reticule, by what is drawn and what is targeted: a locked gun sizes it
// by its spread at the aim point (2.5 x), or shows no weapon when the aim
// point is out of its range (and hides the target's health); a throwable
// or a held disposable item shows a fixed size; anything else no weapon.
TEST_F(PlayerPresentation, TheReticuleFollowsTheDrawnItemAndTheTarget) {
  M::Qmhud hud;
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  W::ChunkedPacketWriter w("Sentient");
  Target target(Bind(w.Finish()));
  auto gun = MakeGun(0.0f);
  gun->SetOwner(p);
  gun->m_stats.minSpread = gun->m_stats.maxSpread = 0.4f;
  gun->m_maxEffectiveRange = 20.0f;
  W::ChunkedPacketWriter iw("Item");
  M::Item molotov(Bind(iw.Finish()));
  molotov.m_itemFlags = M::Item::kFlagThrowable;
  W::ChunkedPacketWriter dw("Destructible");
  TULM::Modules::Destructible crate(Bind(dw.Finish()));
  const ZwV3d muzzle = gun->GetPosition();

  struct Case {
    const char* what;
    M::Item* item;
    bool drawn, locked, passive, disposable;
    float aimDistance;
    M::ReticuleType type;
    float size;  // < 0: not written
    bool healthShown;
  } cases[] = {
      // About 2.5 x 10 m x 0.4 / 20 m (the muzzle is not quite where the gun is).
      {"a locked gun in range", gun.get(), true, true, false, false, 10.0f, M::RETICULE_TYPE_NORMAL, 0.5f, true},
      {"a locked gun out of range", gun.get(), true, true, false, false, 30.0f, M::RETICULE_TYPE_NOWEAPON, -1.0f, false},
      {"a holstered gun", gun.get(), false, true, false, false, 10.0f, M::RETICULE_TYPE_NOWEAPON, -1.0f, true},
      {"a gun and a passive target too", gun.get(), true, true, true, false, 10.0f, M::RETICULE_TYPE_NOWEAPON, -1.0f,
       true},
      {"a locked throwable", &molotov, true, true, false, false, 10.0f, M::RETICULE_TYPE_NORMAL, 0.5f, true},
      {"a throwable and no target", &molotov, true, false, false, false, 10.0f, M::RETICULE_TYPE_NOWEAPON, 0.5f, false},
      {"a disposable item in hand", nullptr, false, true, false, true, 10.0f, M::RETICULE_TYPE_NORMAL, 0.5f, true},
      {"nothing", nullptr, false, true, false, false, 10.0f, M::RETICULE_TYPE_NOWEAPON, -1.0f, true},
  };
  p->SetPlayerFlag(7, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p->m_pActiveItem = c.item;
    p->SetBehaviorFlag(M::Sentient::kBehaviorItemDrawn, c.drawn);
    p->m_EOITarget = c.locked ? &target : nullptr;
    p->m_pPassiveTarget = c.passive ? &target : nullptr;
    p->m_pDisposableAttackItem = c.disposable ? &crate : nullptr;
    p->m_AimPos = ZwV3d{muzzle.x, muzzle.y, muzzle.z + c.aimDistance};
    hud.m_reticuleType = c.type == M::RETICULE_TYPE_NORMAL ? M::RETICULE_TYPE_NOTARGET : M::RETICULE_TYPE_NORMAL;
    hud.m_fReticuleSize = -7.0f;
    hud.m_fReticuleSizeChange = 3.0f;
    p->UpdateHUD();
    EXPECT_EQ(hud.m_reticuleType, c.type);
    if (c.size >= 0.0f) {
      EXPECT_NEAR(hud.m_fReticuleSize, c.size, 0.01f);
      if (c.item == gun.get()) {
        EXPECT_FLOAT_EQ(hud.m_fReticuleSize, 2.5f * gun->CalculateSpreadAtAimPos());
      }
      EXPECT_FLOAT_EQ(hud.m_fReticuleSizeChange, 0.0f);
      EXPECT_FLOAT_EQ(hud.m_vReticuleInnerLocation.z, p->m_AimPos.z);
      EXPECT_FLOAT_EQ(hud.m_vReticuleOuterLocation.z, p->m_AimPos.z);
    } else {
      EXPECT_FLOAT_EQ(hud.m_fReticuleSize, -7.0f) << "left alone";
    }
    if (c.locked && !c.passive) {
      EXPECT_EQ((hud.m_TargetInfo.m_flags & M::TargetInfo::kVisible) != 0, c.healthShown);
    }
  }
  p->m_pActiveItem = nullptr;
  p->m_EOITarget = nullptr;
  p->m_pPassiveTarget = nullptr;
  p->m_pDisposableAttackItem = nullptr;
  gun->SetOwner(nullptr);
  Destroy(p);
}

// The free-aim reticules are shown and taken down on a change only, never
// while behaviour flag 41 holds them; in free aim the gun's spread sizes
// the reticule, at the maximum range's spread when the aim point is out of
// range.
TEST_F(PlayerPresentation, TheFreeAimReticulesChangeOnlyWithTheMode) {
  M::Qmhud hud;
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  auto gun = MakeGun(0.0f);
  gun->SetOwner(p);
  gun->m_stats.minSpread = gun->m_stats.maxSpread = 0.4f;
  gun->m_maxEffectiveRange = 20.0f;
  p->m_pActiveItem = gun.get();
  p->SetBehaviorFlag(M::Sentient::kBehaviorItemDrawn, true);
  const std::uint32_t kFull = M::Qmhud::kFlagFullFreeAimReticule, kDot = M::Qmhud::kFlagFreeAimRedDot;

  hud.m_flags &= ~(kFull | kDot);
  p->SetBehaviorFlag(41, true);
  p->UpdateHUD();
  EXPECT_EQ(hud.m_flags & (kFull | kDot), 0u) << "held by flag 41";
  p->SetBehaviorFlag(41, false);

  // Out of free aim, a drawn gun without a target shows the red dot, once.
  p->UpdateHUD();
  EXPECT_NE(hud.m_flags & kDot, 0u);
  EXPECT_EQ(hud.m_flags & kFull, 0u);
  hud.m_flags &= ~kDot;
  hud.m_flags |= kFull;  // as though a full reticule were up
  p->UpdateHUD();
  EXPECT_EQ(hud.m_flags & kFull, 0u) << "taken down: not in free aim";

  // Free aim: behaviour flag 55, player flag 8, an item drawn.
  p->SetBehaviorFlag(55, true);
  p->SetPlayerFlag(8, true);
  const ZwV3d muzzle = gun->GetPosition();
  for (float distance : {10.0f, 30.0f}) {
    p->m_AimPos = ZwV3d{muzzle.x, muzzle.y, muzzle.z + distance};
    p->UpdateHUD();
    const float spread = gun->CalculateSpreadAtAimPos();
    EXPECT_NEAR(hud.m_fReticuleSize, 2.5f * (spread >= 0.0f ? spread : gun->CalculateSpreadAtMaxRange()), 1e-5f)
        << distance;
    EXPECT_FLOAT_EQ(hud.m_vReticuleOuterLocation.z, p->m_AimPos.z);
  }
  p->m_pActiveItem = nullptr;
  gun->SetOwner(nullptr);
  Destroy(p);
}

}  // namespace

namespace {

const TULM::Common::guid128_t kFatherModel(0x0FA7E400u, 0, 0, 1);
const TULM::Common::guid128_t kOwnModel(0x0FA7E400u, 0, 0, 2);
const TULM::Common::guid128_t kFatherClips(0x0FA7E400u, 0, 0, 3);
const TULM::Common::guid128_t kOwnClips(0x0FA7E400u, 0, 0, 4);

// The two models: each switch happens once (a second ask changes nothing and
// answers false), re-initialises the player, and a model that cannot be
// found leaves the current one; the father's messages switch too.
TEST_F(PlayerPresentation, ModelsSwitchOncePerChangeAndAMissingModelLeavesTheCurrentOne) {
  Dispatch(restest::Section({
      restest::Full(restest::Asset("father", kFatherModel, "HKO", proptest::Resource(R"(
type HKO
name "father"
body "father" fixed
  box 0.3 0.9 0.3
end)"))),
      restest::Full(restest::Asset("own", kOwnModel, "HKO", proptest::Resource(R"(
type HKO
name "own"
body "own" fixed
  box 0.3 0.9 0.3
end)"))),
  }));
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->m_currentModelType, M::ePLAYER_MODEL_UNDEF);
  EXPECT_FALSE(p->SetPlayerModel(M::ePLAYER_MODEL_FATHER)) << "no father's model named";
  EXPECT_EQ(p->m_currentModelType, M::ePLAYER_MODEL_UNDEF);

  p->m_fatherModelGUID = kFatherModel;
  p->m_fatherRCB_GUID = kFatherClips;
  p->SetHealth(10.0f);
  EXPECT_TRUE(p->SetPlayerModel(M::ePLAYER_MODEL_FATHER));
  EXPECT_EQ(p->m_currentModelType, M::ePLAYER_MODEL_FATHER);
  EXPECT_FLOAT_EQ(p->GetHealth(), p->m_initialHealth) << "initialised again";
  p->SetHealth(10.0f);
  EXPECT_FALSE(p->SetPlayerModel(M::ePLAYER_MODEL_FATHER)) << "already the father";
  EXPECT_FLOAT_EQ(p->GetHealth(), 10.0f);

  p->m_modelGUID = TULM::Common::guid128_t(0x0FA7E400u, 0, 0, 99);
  p->m_playerRCB_GUID = kOwnClips;
  EXPECT_FALSE(p->SetPlayerModel(M::ePLAYER_MODEL_NORMAL)) << "the model is not loaded";
  EXPECT_EQ(p->m_currentModelType, M::ePLAYER_MODEL_FATHER);

  p->m_modelGUID = kOwnModel;
  PXD::CEventId remove;
  PXD::CEventHandler::RegisterMsg(remove, "iMsgPlayerFatherModelRemove");
  PXD::SendMsg(remove);
  EXPECT_EQ(p->m_currentModelType, M::ePLAYER_MODEL_NORMAL);
  EXPECT_FALSE(p->SetPlayerModel(M::ePLAYER_MODEL_NORMAL)) << "the normal model twice";
  PXD::CEventId attach;
  PXD::CEventHandler::RegisterMsg(attach, "iMsgPlayerFatherModelAttach");
  PXD::SendMsg(attach);
  EXPECT_EQ(p->m_currentModelType, M::ePLAYER_MODEL_FATHER);
  PXD::CEventHandler::UnRegisterMsg(attach);
  PXD::CEventHandler::UnRegisterMsg(remove);
  Destroy(p);
}

}  // namespace
