// The camera descriptions read from their packets: the defaults and presets
// of the settings records, the clamps designer values meet on read, the
// target look-ups of each kind, and the cameras the blender makes from them.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "camera_test_support.h"
#include "modules/camera/push_pop_camera.h"

namespace cameratest {
namespace {

// kTargetId and kNowhere share their first word, so a look-up that compared that word alone would
// wrongly find the target for kNowhere. No test here makes an entity with kNowhere.
const guid128_t kCamId(0xCA11, 0, 0, 1);
const guid128_t kTargetId(0x7A96, 1, 2, 3);
const guid128_t kNowhere(0x7A96, 9, 9, 9);

using Descriptions = CameraWorld;

// The records are constructed directly, with no packet or fixture, so these are the values a
// description keeps for each command its packet leaves out.
TEST(CameraSettings, EachKindStartsFromItsOwnDefaults) {
  const M::ChaseCameraSettings chase;
  EXPECT_FLOAT_EQ(chase.m_lookVelX, 1.5f);
  EXPECT_FLOAT_EQ(chase.m_lookVelY, 0.7f);
  EXPECT_FLOAT_EQ(chase.m_controllerDeadZone, 0.125f);
  EXPECT_FLOAT_EQ(chase.m_NearDist, 3.8f);
  EXPECT_FLOAT_EQ(chase.m_CollStopDistSqr, 1.4863f);
  EXPECT_FLOAT_EQ(chase.m_PitchMin, -32.5f);
  EXPECT_EQ(chase.m_allowPlayerControl, 1);
  EXPECT_EQ(chase.m_targetEntity.Get(), nullptr);

  const M::RailShootingCameraSettings rail;
  EXPECT_FLOAT_EQ(rail.m_lookVelXMax, 2.0f);
  EXPECT_FLOAT_EQ(rail.m_lookVelYMax, 1.0f);
  EXPECT_FLOAT_EQ(rail.m_LookVelMaxDelay, 2.0f);
  EXPECT_FLOAT_EQ(rail.m_controllerSlope, 0.25f);
  EXPECT_FLOAT_EQ(rail.m_controllerExponent, 2.5f);
  EXPECT_FLOAT_EQ(rail.m_controllerDeadZone, 0.29f);
  EXPECT_FLOAT_EQ(rail.m_horizontalOffset, -0.5f);

  const M::WallCoverCameraSettings cover;
  // The nested block starts from its own values: dead zone 0.29 and look X 1.0, where the chase
  // record has 0.125 and 1.5.
  EXPECT_FLOAT_EQ(cover.m_freeAimCollisionCamSettings.m_controllerDeadZone, 0.29f);
  EXPECT_FLOAT_EQ(cover.m_freeAimCollisionCamSettings.m_lookVelX, 1.0f);
  EXPECT_FLOAT_EQ(cover.m_MinDist, 2.80035f);

  const M::F2FCameraSettings f2f;
  // 33 is bits 0 and 5. The framing tests below rely on this start value.
  EXPECT_EQ(f2f.m_camFlags, 33u);
  EXPECT_FLOAT_EQ(f2f.m_fov, 60.0f);

  const M::ShakeCameraSettings shake;
  EXPECT_FLOAT_EQ(shake.m_velocity, 100.0f);
  EXPECT_FLOAT_EQ(shake.m_duration, 0.2f);
  EXPECT_EQ(shake.m_playerID, 0xFFFFFFFFu);

  const M::TargetingCameraSettings targeting;
  EXPECT_FLOAT_EQ(targeting.m_ResetAngularVelocity, 2.0f);
  EXPECT_FLOAT_EQ(targeting.m_GunDist, 3.0f);

  const M::F2FCameraInfo info;
  EXPECT_EQ(info.m_baseGUID, guid128_t()) << "the invalid id";
  EXPECT_EQ(info.m_targetGUID, guid128_t());
}

// The driving preset writes its rows and leaves the rest as constructed.
TEST(CameraSettings, TheDrivingPresetKeepsTheStickBlocksOtherValues) {
  M::ChaseCameraSettings s;
  // Called on a fresh record, so a member the preset does not write still shows its constructed
  // value, such as the dead zone of 0.125.
  s.InitForDriving();
  EXPECT_FLOAT_EQ(s.m_lookVelY, 1.0f);
  EXPECT_FLOAT_EQ(s.m_NearDist, 8.5f);
  EXPECT_FLOAT_EQ(s.m_PitchMax, 40.0f);
  EXPECT_FLOAT_EQ(s.m_LookVelMaxDelay, 1.0f);
  EXPECT_FLOAT_EQ(s.m_controllerExponent, 5.0f);
  EXPECT_FLOAT_EQ(s.m_controllerDeadZone, 0.125f);
  EXPECT_FLOAT_EQ(s.m_deadZoneHorizontal, 0.29f);
  EXPECT_FLOAT_EQ(s.m_deadZoneVertical, 0.33f);
  EXPECT_FLOAT_EQ(s.m_Size, 0.0f);

  M::TargetingCameraSettings t;
  t.InitForRailShooter();
  // The constructed value is 3.0, so the zero comes from the preset.
  EXPECT_FLOAT_EQ(t.m_GunDist, 0.0f);
  EXPECT_FLOAT_EQ(t.m_CombatLowGunNearRadiusMax, 0.02f);
  EXPECT_FLOAT_EQ(t.m_GunFov, 37.5f) << "not part of the preset";
}

// Designer values outside the ranges are clamped as the packet is read.
TEST_F(Descriptions, ValuesAreClampedOnRead) {
  struct Case {
    const char* command;
    float value;
    float expected;
  };
  // Slope and dead zone are held to 0..1, the exponent to at least 1, and the rates and start-up
  // extras to at least 0. The in-range rows (0.3, 3.0, 2.5) must pass unchanged. lookVelX and
  // NearDist have no clamp, so their negative values are kept.
  const Case chase[] = {
      {"controllerSlope", 1.7f, 1.0f},      {"controllerSlope", -0.5f, 0.0f},   {"controllerSlope", 0.3f, 0.3f},
      {"controllerExponent", 0.5f, 1.0f},   {"controllerExponent", 3.0f, 3.0f}, {"controllerDeadZone", 2.0f, 1.0f},
      {"controllerXRate", -1.0f, 0.0f},     {"controllerYRate", -1.0f, 0.0f},   {"StartUpExtraDist", -2.0f, 0.0f},
      {"StartUpExtraPitch", -5.0f, 0.0f},   {"StartUpExtraYaw", -5.0f, 0.0f},   {"StartUpExtraDistRate", -1.0f, 0.0f},
      {"StartUpExtraDist", 2.5f, 2.5f},     {"lookVelX", -3.0f, -3.0f},         {"NearDist", -1.0f, -1.0f},
  };
  for (const Case& c : chase) {
    // One packet per row with a single command, so no earlier row can leave a value behind for the
    // next.
    auto* info = Make<M::ChaseCameraInfo>(W::CameraPacketWriter("ChaseCameraInfo", kCamId).Float(c.command, c.value));
    const M::ChaseCameraSettings& s = info->m_chaseCameraSettings;
    const std::string name = c.command;
    // Picks the member that belongs to the command. The last branch, m_NearDist, takes every name
    // not listed above it, so a new command in the table needs a branch of its own or it is
    // checked against the wrong member.
    const float got = name == "controllerSlope"        ? s.m_controllerSlope
                      : name == "controllerExponent"   ? s.m_controllerExponent
                      : name == "controllerDeadZone"   ? s.m_controllerDeadZone
                      : name == "controllerXRate"      ? s.m_controllerXRate
                      : name == "controllerYRate"      ? s.m_controllerYRate
                      : name == "StartUpExtraDist"     ? s.m_StartUpExtraDist
                      : name == "StartUpExtraPitch"    ? s.m_StartUpExtraPitch
                      : name == "StartUpExtraYaw"      ? s.m_StartUpExtraYaw
                      : name == "StartUpExtraDistRate" ? s.m_StartUpExtraDistRate
                      : name == "lookVelX"             ? s.m_lookVelX
                                                       : s.m_NearDist;
    EXPECT_FLOAT_EQ(got, c.expected) << c.command << " " << c.value;
  }

  // The rail section clamps its block the same way.
  auto* rail = Make<M::RailShootingCameraInfo>(W::CameraPacketWriter("RailShootingCameraInfo", kCamId)
                                                   .Float("controllerSlope", 1.7f)
                                                   .Float("controllerExponent", 0.5f)
                                                   .Float("controllerDeadZone", -1.0f)
                                                   .Float("controllerYRate", -2.0f)
                                                   .Float("upOffset", -4.0f));
  // 1.7 comes down to 1, 0.5 goes up to 1, and the negative dead zone and rate become 0. upOffset
  // is not part of that block and keeps its -4.
  EXPECT_FLOAT_EQ(rail->m_railShootingCameraSettings.m_controllerSlope, 1.0f);
  EXPECT_FLOAT_EQ(rail->m_railShootingCameraSettings.m_controllerExponent, 1.0f);
  EXPECT_FLOAT_EQ(rail->m_railShootingCameraSettings.m_controllerDeadZone, 0.0f);
  EXPECT_FLOAT_EQ(rail->m_railShootingCameraSettings.m_controllerYRate, 0.0f);
  EXPECT_FLOAT_EQ(rail->m_railShootingCameraSettings.m_upOffset, -4.0f);

  struct Reset {
    float value;
    float expected;
  };
  // The floor is the float epsilon, 2^-23, and not zero: 0 and -3 both become that small positive
  // value, while 0.5 is already above it and stays.
  for (const Reset& r : {Reset{0.0f, 1.1920929e-07f}, Reset{-3.0f, 1.1920929e-07f}, Reset{0.5f, 0.5f}}) {
    auto* t = Make<M::TargetingCameraInfo>(
        W::CameraPacketWriter("TargetingCameraInfo", kCamId).Float("ResetAngularVelocity", r.value));
    EXPECT_EQ(t->m_targetingCameraSettings.m_ResetAngularVelocity, r.expected) << r.value;
  }

  // Peek limits keep their size; the free-aim block is stored as given.
  auto* cover = Make<M::WallCoverCameraInfo>(W::CameraPacketWriter("WallCoverCameraInfo", kCamId)
                                                 .Float("PeekYawLimit", -15.0f)
                                                 .Float("freeAimCollisionCamSettings.controllerSlope", 1.7f)
                                                 .Float("freeAimCollisionCamSettings.lookVelXMax", 9.0f)
                                                 .Float("freeAimCollisionCamSettings.controllerExponent", 0.5f));
  // The sign is dropped, not clamped: -15 becomes 15, where a floor at zero would have given 0.
  EXPECT_FLOAT_EQ(cover->m_settings.m_PeekYawLimit, 15.0f);
  // The same slope of 1.7 and exponent of 0.5 both end as 1 in the rail section above, so a clamp
  // shared by mistake between the sections would show here.
  EXPECT_FLOAT_EQ(cover->m_settings.m_freeAimCollisionCamSettings.m_controllerSlope, 1.7f);
  EXPECT_FLOAT_EQ(cover->m_settings.m_freeAimCollisionCamSettings.m_lookVelXMax, 9.0f);
  EXPECT_FLOAT_EQ(cover->m_settings.m_freeAimCollisionCamSettings.m_controllerExponent, 0.5f);
}

// The chase and rail block is written look X, look Y, the maxima; the
// wall-cover block in record order.
TEST_F(Descriptions, TheStickBlockIdsFollowEachSectionsOrder) {
  // RawWord addresses a command by number, so the test pins the ids themselves and not the
  // writer's name table. bit_cast passes the float's bits unchanged, where a plain conversion
  // would turn 0.25 into 0.
  auto* chase = Make<M::ChaseCameraInfo>(W::CameraPacketWriter("ChaseCameraInfo", kCamId)
                                             .RawWord(64, std::bit_cast<std::uint32_t>(0.25f))
                                             .RawWord(65, std::bit_cast<std::uint32_t>(4.0f)));
  EXPECT_FLOAT_EQ(chase->m_chaseCameraSettings.m_lookVelY, 0.25f);
  EXPECT_FLOAT_EQ(chase->m_chaseCameraSettings.m_lookVelXMax, 4.0f);
  auto* rail = Make<M::RailShootingCameraInfo>(
      W::CameraPacketWriter("RailShootingCameraInfo", kCamId).RawWord(10, std::bit_cast<std::uint32_t>(0.25f)));
  EXPECT_FLOAT_EQ(rail->m_railShootingCameraSettings.m_lookVelY, 0.25f);
  // Id 30 is a maximum here, not look Y, so the id order of the chase and rail block cannot be
  // reused for this section.
  auto* cover = Make<M::WallCoverCameraInfo>(
      W::CameraPacketWriter("WallCoverCameraInfo", kCamId).RawWord(30, std::bit_cast<std::uint32_t>(0.25f)));
  EXPECT_FLOAT_EQ(cover->m_settings.m_freeAimCollisionCamSettings.m_lookVelXMax, 0.25f);
}

// Bool words store 1 for any non-zero value; 48 and 49 set the process-wide
// restore switches; 40 and ids beyond the section are skipped.
TEST_F(Descriptions, ChaseWordsSwitchesAndSkippedIds) {
  // The words 7 and 3 are chosen above 1 to show that any non-zero value counts as true. The three
  // raw ids carry a non-zero word, so a reader that stored one of them could be noticed.
  auto* info = Make<M::ChaseCameraInfo>(W::CameraPacketWriter("ChaseCameraInfo", kCamId)
                                            .NonInterruptable(true)
                                            .Word("allowPlayerControl", 0)
                                            .Word("GlobalBoolChaseCamAutoResetEnabled", 7)
                                            .Word("RestorePitchAngle", 0)
                                            .Word("RestoreYawAngle", 3)
                                            .RawWord(40, 0x40800000u)
                                            .RawWord(77, 0x40800000u)
                                            .RawWord(500, 0x40800000u));
  const M::ChaseCameraSettings& s = info->m_chaseCameraSettings;
  EXPECT_EQ(info->m_isNonInterruptable, 1);
  EXPECT_EQ(s.m_allowPlayerControl, 0);
  EXPECT_EQ(s.m_GlobalBoolChaseCamAutoResetEnabled, 1);
  // These are static members of the camera class, not fields of the description, so reading one
  // packet changes them for every collision camera.
  EXPECT_FALSE(M::CollisionCamera::m_RestorePitchAngle);
  EXPECT_TRUE(M::CollisionCamera::m_RestoreYawAngle);
  // A fresh record supplies the expected values, so this check still holds if a default is
  // changed.
  const M::ChaseCameraSettings defaults;
  EXPECT_FLOAT_EQ(s.m_VertVelDamp, defaults.m_VertVelDamp) << "40 writes nothing";
  EXPECT_FLOAT_EQ(s.m_CollHeadingLostCount, defaults.m_CollHeadingLostCount);
  EXPECT_FLOAT_EQ(s.m_StartUpExtraDistRate, defaults.m_StartUpExtraDistRate);
  EXPECT_EQ(info->m_freeOnPop, 0) << "placed";
}

// The field of view marks the framing for a refresh; the framing selector
// replaces the whole flag word, so the order decides; a selector outside
// 0..31 sets no bit.
TEST_F(Descriptions, TheFaceToFaceFramingSelectorReplacesTheFlagWord) {
  struct Case {
    bool fovFirst;
    std::uint32_t selector;
    std::uint32_t flags;
  };
  // "fov" sets 0x80000 and "framing" stores 1 << selector over the whole word. With fov first,
  // selector 2 leaves 4 and the refresh mark is lost; with framing first the mark is added
  // afterwards, giving 0x80004. Selector 32 must be caught before the shift, because shifting a
  // 32-bit value by 32 is undefined in C++.
  const Case cases[] = {
      {true, 2, 1u << 2},
      {false, 2, (1u << 2) | 0x80000u},
      {true, 31, 1u << 31},
      {true, 32, 0u},
      {false, 32, 0x80000u},
      {true, 0xFFFFFFFFu, 0u},
  };
  for (const Case& c : cases) {
    W::CameraPacketWriter w("F2FCameraInfo", kCamId);
    // The commands are read in the order they are written, so the order of these calls is what
    // each case tests.
    if (c.fovFirst) w.Float("fov", 45.0f).Word("framing", c.selector);
    else w.Word("framing", c.selector).Float("fov", 45.0f);
    auto* info = Make<M::F2FCameraInfo>(w);
    EXPECT_EQ(info->m_f2fCameraSettings.m_camFlags, c.flags) << c.fovFirst << " " << c.selector;
    EXPECT_FLOAT_EQ(info->m_f2fCameraSettings.m_fov, 45.0f);
  }
  auto* fovOnly = Make<M::F2FCameraInfo>(W::CameraPacketWriter("F2FCameraInfo", kCamId).Float("fov", 45.0f));
  // Without a selector the constructed 33 stays and the mark is added to it: 0x21 | 0x80000 =
  // 0x80021.
  EXPECT_EQ(fovOnly->m_f2fCameraSettings.m_camFlags, 33u | 0x80000u);
}

TEST_F(Descriptions, ChaseAndRailTargetsAreLookedUpAtOnceAndAgainAtCreate) {
  Target* target = MakeTarget(kTargetId);
  auto* chase = Make<M::ChaseCameraInfo>(W::CameraPacketWriter("ChaseCameraInfo", kCamId).Guid("targetGUID", kTargetId));
  EXPECT_EQ(chase->m_targetGUID, kTargetId);
  EXPECT_EQ(chase->m_chaseCameraSettings.m_targetEntity.Get(), target);
  // The description is not told about this. The handle has to notice by itself that its entity is
  // gone, or the settings would keep a dangling pointer.
  DestroyTarget(target);
  EXPECT_EQ(chase->m_chaseCameraSettings.m_targetEntity.Get(), nullptr) << "a target that goes reads as missing";

  // Named before it exists: null on read, found when the camera is made.
  auto* rail =
      Make<M::RailShootingCameraInfo>(W::CameraPacketWriter("RailShootingCameraInfo", kCamId).Guid("targetGUID", kTargetId));
  EXPECT_EQ(rail->m_railShootingCameraSettings.m_targetEntity.Get(), nullptr);
  // The new entity takes the id of the destroyed one, so both descriptions can find it by the id
  // they kept.
  Target* late = MakeTarget(kTargetId);
  // Repeats the look-up from the stored m_targetGUID, so the packet does not have to be read
  // again.
  chase->ResolveTarget();
  EXPECT_EQ(chase->m_chaseCameraSettings.m_targetEntity.Get(), late);
  // ResolveTarget is not called on the rail description here; Create does the look-up itself
  // before the settings reach the camera. The caller owns the camera it gets back.
  std::unique_ptr<F::Camera> camera(rail->Create());
  auto* made = dynamic_cast<M::RailShootingCamera*>(camera.get());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->m_railShootingCameraSettings.m_targetEntity.Get(), late);

  // The late target is alive at this point, so null means that the id did not match, not that
  // there was nothing to find.
  auto* none = Make<M::ChaseCameraInfo>(W::CameraPacketWriter("ChaseCameraInfo", kCamId).Guid("targetGUID", kNowhere));
  EXPECT_EQ(none->m_chaseCameraSettings.m_targetEntity.Get(), nullptr);
}

// An unresolved face-to-face id leaves the speaker as it was.
TEST_F(Descriptions, FaceToFaceSpeakersChangeOnlyWhenFound) {
  Target* base = MakeTarget(kTargetId);
  W::CameraPacketWriter w("F2FCameraInfo", kCamId);
  w.Guid("baseGUID", kTargetId).Guid("targetGUID", kNowhere);
  auto* info = Make<M::F2FCameraInfo>(w);
  EXPECT_EQ(info->m_baseGUID, kTargetId);
  // The id is stored even though nothing answers it; the entity handle alone stays empty.
  EXPECT_EQ(info->m_targetGUID, kNowhere);
  EXPECT_EQ(info->m_f2fCameraSettings.m_baseEntity.Get(), base);
  EXPECT_EQ(info->m_f2fCameraSettings.m_targetEntity.Get(), nullptr);

  M::F2FCameraSettings coded;
  coded.m_targetEntity = player;
  // Replaces the whole record, including the base speaker found on the first read. Reading the
  // packet again must therefore find the base anew, while the player put in by code has to survive
  // the failed look-up.
  info->SetF2FCameraSettings(coded);
  // `bound.back()` is the packet of the latest Make, so no other description may be made between
  // that call and this one.
  info->HandleAttributes(*bound.back());
  EXPECT_EQ(info->m_f2fCameraSettings.m_targetEntity.Get(), player) << "kept: nothing answers the id";
  EXPECT_EQ(info->m_f2fCameraSettings.m_baseEntity.Get(), base);
}

// A wall-cover id that names no player, or none at all, gives the first player.
TEST_F(Descriptions, TheWallCoverCameraFallsBackToTheFirstPlayer) {
  // This entity can be found by its id, so the fallback below is due to its not being a player and
  // not to a failed look-up.
  MakeTarget(kTargetId);
  auto* named = Make<M::WallCoverCameraInfo>(W::CameraPacketWriter("WallCoverCameraInfo", kCamId).Guid("targetGUID", kTargetId));
  EXPECT_EQ(named->m_targetGUID, kTargetId);
  EXPECT_EQ(named->m_settings.m_targetEntity.Get(), player) << "a character that is no player";

  // The packet has no targetGUID command, so reading it starts no look-up and the handle stays
  // null until Create.
  auto* unnamed = Make<M::WallCoverCameraInfo>(W::CameraPacketWriter("WallCoverCameraInfo", kCamId).Float("Fov", 40.0f));
  EXPECT_EQ(unnamed->m_settings.m_targetEntity.Get(), nullptr) << "nothing asked on read";
  std::unique_ptr<F::Camera> camera(unnamed->Create());
  auto* made = dynamic_cast<M::WallCoverCamera*>(camera.get());
  ASSERT_NE(made, nullptr);
  // The fallback is applied on the way to the camera, and the Fov read from the packet is carried
  // over with it.
  EXPECT_EQ(made->m_settings.m_targetEntity.Get(), player);
  EXPECT_FLOAT_EQ(made->m_settings.m_Fov, 40.0f);
}

// Each description answers its own class id and the CameraInfo interface;
// only the shake is a modifier.
TEST_F(Descriptions, InterfacesAndModifiers) {
  struct Kind {
    const char* name;
    std::uint32_t classId;
  };
  const Kind kinds[] = {
      {"ChaseCameraInfo", M::ChaseCameraInfo::kClassId},
      {"F2FCameraInfo", M::F2FCameraInfo::kClassId},
      {"RailShootingCameraInfo", M::RailShootingCameraInfo::kClassId},
      {"ShakeCameraInfo", M::ShakeCameraInfo::kClassId},
      {"TargetingCameraInfo", M::TargetingCameraInfo::kClassId},
      {"WallCoverCameraInfo", M::WallCoverCameraInfo::kClassId},
      {"PushCamera", M::PushCamera::kClassId},
      {"PopCamera", M::PopCamera::kClassId},
  };
  // A class id is the SDBM hash of the class name, so renaming a class without changing its id, or
  // the reverse, fails here.
  for (const Kind& k : kinds) EXPECT_EQ(TULM::Common::HashString_SDBM(k.name), k.classId) << k.name;
  M::ChaseCameraInfo chase;
  M::ShakeCameraInfo shake;
  M::TargetingCameraInfo targeting;
  void* out = nullptr;
  EXPECT_TRUE(chase.QueryInterface(M::ChaseCameraInfo::kClassId, out));
  EXPECT_EQ(out, &chase);
  EXPECT_TRUE(chase.QueryInterface(F::CameraInfo::kClassId, out));
  // `out` is a void pointer, so it has to hold the address of the CameraInfo part itself. The cast
  // makes the comparison right even if that part does not start at the object's own address.
  EXPECT_EQ(out, static_cast<F::CameraInfo*>(&chase));
  // A sibling kind must be refused, although both share the CameraInfo interface.
  EXPECT_FALSE(chase.QueryInterface(M::ShakeCameraInfo::kClassId, out));
  EXPECT_FALSE(chase.IsCameraModifier());
  EXPECT_FALSE(targeting.IsCameraModifier());
  EXPECT_TRUE(shake.IsCameraModifier());
}

// The blender makes the camera from a copy of the description's settings
// (later changes do not reach it) and deletes it when the description is
// popped. A targeting camera without a target keeps its outputs as made.
TEST_F(Descriptions, ThePushedCameraCopiesItsSettingsAndGoesOnPop) {
  // Writes known, non-zero outputs on every update. They give the targeting camera something to
  // differ from: had it taken over the previous camera's view, its m_fov would be 0.9 and not 0.
  struct FixedCamera : F::Camera {
    void Update(float) override {
      m_pos = ZwV3d{1.0f, 2.0f, 3.0f};
      m_rot = ZwV3d{0.1f, 0.7f, 0.0f};
      m_dist = 4.0f;
      m_fov = 0.9f;
    }
  };
  struct FixedInfo : F::CameraInfo {
    F::Camera* Create() override { return new FixedCamera; }
  };
  FixedInfo fixed;
  cameras->PushCameraInfo(0, &fixed, 0.0f, F::CAMERA_INTERP_LINEAR, false);
  cameras->Update();
  // Makes sure the fixed camera is really the active one before the targeting camera is pushed
  // over it.
  ASSERT_FLOAT_EQ(cameras->GetActiveCamPos(0).y, 2.0f);

  M::TargetingCameraInfo targeting;
  targeting.m_freeOnPop = 0;  // ours, on the stack
  // The aim target is set but m_targetEntity is left empty. That gives the copy something to show
  // while the camera still counts as having no target.
  targeting.m_targetingCameraSettings.m_aimTargetEntity = player;
  cameras->PushCameraInfo(0, &targeting, 0.0f, F::CAMERA_INTERP_LINEAR, false);
  // The push itself makes the camera, so it can be fetched before any update has run.
  auto* made = dynamic_cast<M::TargetingCamera*>(ActiveCamera());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->m_targetingCameraSettings.m_aimTargetEntity.Get(), player) << "the settings copied in";
  // Changed after the push, so a camera that referred back to the description would show 10 and
  // not the constructed 50.
  targeting.m_targetingCameraSettings.m_Fov = 10.0f;
  EXPECT_FLOAT_EQ(made->m_targetingCameraSettings.m_Fov, 50.0f) << "later changes do not reach it";
  // Several updates run, so outputs that were written late, and not on the first update, would be
  // caught as well.
  for (int i = 0; i < 3; ++i) cameras->Update();
  EXPECT_EQ(made->m_pPlayerSentient, nullptr) << "no target";
  EXPECT_EQ(made->m_fov, 0.0f) << "as made";

  cameras->PopCameraInfo(0, &targeting, 0.0f, F::CAMERA_INTERP_LINEAR, false);
  cameras->Update();
  EXPECT_EQ(Top(), &fixed);
  // `made` must not be used after the pop, since its camera has been deleted; the active camera is
  // fetched afresh.
  EXPECT_EQ(dynamic_cast<M::TargetingCamera*>(ActiveCamera()), nullptr);
  // `fixed` is a local too, so it has to leave the blender's stack before the test returns.
  cameras->PopCameraInfo(0, &fixed, 0.0f, F::CAMERA_INTERP_LINEAR, false);
  cameras->Update();
}

// Free aim rides on the player, over the shoulder his right axis points to
// as the viewport's camera sees him, the other one when he faces the camera.
TEST_F(Descriptions, FreeAimTakesTheShoulderAwayFromTheCamera) {
  struct Case {
    ZwV3d camera;
    bool swapped;
  };
  // The player stands with his right along +x and his front along +z. A camera at x = 5 is on his
  // right, so the view swaps to the left shoulder and the right offset becomes -0.9; at x = -5 the
  // right shoulder is already the far one and 0.9 stays.
  const Case cases[] = {
      {ZwV3d{0.0f, 1.0f, -5.0f}, false},  // behind him
      {ZwV3d{5.0f, 1.0f, 0.0f}, true},    // on his right
      {ZwV3d{-5.0f, 1.0f, 0.0f}, false},  // on his left
      {ZwV3d{0.0f, 1.0f, 5.0f}, true},    // in front of him
  };
  for (const Case& c : cases) {
    // The position is written straight into the blender of the player's own viewport, where
    // InitForFreeAim reads it; no update runs in between that could overwrite it.
    Blender(player->m_PlayerID).m_pos = c.camera;
    // The flag picks between two sets of up, distance and pitch values. Running both for each
    // camera position shows that the choice of shoulder does not depend on it.
    for (const bool freeAimValues : {false, true}) {
      M::RailShootingCameraSettings s;
      // Set beforehand so that the null check below proves InitForFreeAim clears the target and
      // moves the player to m_playerEntity.
      s.m_targetEntity = player;
      s.InitForFreeAim(player, freeAimValues);
      EXPECT_EQ(s.m_playerEntity.Get(), player);
      EXPECT_EQ(s.m_targetEntity.Get(), nullptr);
      EXPECT_FLOAT_EQ(s.m_rightOffset, c.swapped ? -0.9f : 0.9f) << c.camera.x << " " << c.camera.z;
      // Both sideways offsets change sign together and are opposite to each other: 0.9 goes with
      // -0.5, and -0.9 with 0.5.
      EXPECT_FLOAT_EQ(s.m_horizontalOffset, c.swapped ? 0.5f : -0.5f);
      EXPECT_FLOAT_EQ(s.m_upOffset, freeAimValues ? 1.85f : 2.15f);
      EXPECT_FLOAT_EQ(s.m_distanceOffset, freeAimValues ? 2.25f : 2.0f);
      EXPECT_FLOAT_EQ(s.m_maxPitchAdjust, freeAimValues ? 17.5f : 10.0f);
    }
  }
  M::RailShootingCameraSettings none;
  // A null player is accepted and simply leaves the player handle empty.
  none.InitForFreeAim(nullptr, false);
  EXPECT_EQ(none.m_playerEntity.Get(), nullptr);
}

}  // namespace
}  // namespace cameratest
