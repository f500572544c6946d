// What the player shows: the profile shake with and without an override, the
// gun's shake on each use, the melee shakes by level, and the HUD's target
// box and item box fed each tick.
#include <gtest/gtest.h>

#include <memory>

#include "framework/core/camera_manager.h"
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

}  // namespace
