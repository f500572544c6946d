/*
 * Computes a camera that follows a character or vehicle from behind. Init picks the start pose;
 * Update then runs numbered steps whose order matters: look point, follow direction, pitch,
 * distance, desired pose, walls, output. The desired pose (m_vDesiredPos, m_vDesiredAngles)
 * carries over between frames and ignores pitch collision, while m_vPos and m_vAngles hold the
 * corrected result and m_pos, m_rot and m_fov what is shown. m_fPitchFraction, the free share of
 * the line to the camera, links the collision passes to height, pitch, zoom and field of view.
 */
#include "modules/camera/chase_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/rand_float.h"
#include "framework/core/camera_manager.h"
#include "framework/core/math_helpers.h"
#include "modules/camera/push_pop_camera.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "physics/base_vehicle.h"
#include "physics/default_raycast_wheel_collide.h"
#include "physics/wheeled_vehicle.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {
namespace {

KZ::Core::Debug::Channel& Report() {
  static KZ::Core::Debug::Channel channel("Camera");
  return channel;
}

constexpr float kDegToRad = 0.017453292f;
constexpr float kEpsilon = 1.1920929e-07f;
constexpr ZwV3d up{0.0f, 1.0f, 0.0f};

// File-level tuning.
constexpr float minDeadZoneAngle = 0.0698132f;
// At pi the dead zone covers the full range of acos, so no camera angle can exceed it and snapping
// stays off.
constexpr float maxDeadZoneAngle = kPi;
constexpr float lowVelocityThreshold = 0.0f;
constexpr float highVelocityThreshold = 10.0f;
// Below this flat speed the velocity is too small to give a direction, and GetSnapFactor uses the
// target's facing instead.
constexpr float followSnapMoveThreshold = 0.5f;
constexpr float magicTargetVelocityMin = 5.0f;
constexpr float magicTargetVelocityMax = 50.0f;

// Trucks heavier than this keep their framing.
constexpr std::uint32_t kVehicleFlagIsTruck = 4;
constexpr float kHeavyTruckMass = 3500.0f;
// Supporting-material flag of a surface whose normal the slope follows.
constexpr std::int32_t kSlopeMaterialFlag = 0x100;
// Pitch limits on steep ground, and the slope that counts as steep.
constexpr float kSteepSlope = 0.20944f;
// About 80 degrees; it replaces the configured pitch range once the slope passes kSteepSlope,
// which is about 12 degrees.
constexpr float kSteepPitchLimit = 1.39626f;
// 60 degrees in radians, the same limit that Init applies to m_fFov in degrees.
constexpr float kMaxFovOnFoot = 1.047198f;

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
float Length(const ZwV3d& v) { return std::sqrt(ZwV3dLengthSquared(v)); }
float FlatLength(const ZwV3d& v) { return std::sqrt(v.x * v.x + v.z * v.z); }
ZwV3d Add(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x + b.x, a.y + b.y, a.z + b.z}; }
// The yaw a camera at offset `v` from the point it looks at has.
float ViewYaw(const ZwV3d& v) { return std::atan2(-v.x, -v.z); }
// Drops the height and normalises the rest; a vertical or zero vector gives zero, so callers must
// cope with a missing direction.
ZwV3d FlatUnit(const ZwV3d& v) {
  const float len = FlatLength(v);
  return len > 0.0f ? ZwV3d{v.x / len, 0.0f, v.z / len} : ZwV3d{0.0f, 0.0f, 0.0f};
}

Sentient* AsSentient(Framework::Entity* entity) {
  void* out = nullptr;
  if (entity == nullptr || !entity->QueryInterface(Sentient::kInterfaceId, out)) return nullptr;
  return static_cast<Sentient*>(out);
}

}  // namespace

bool IsTargetAVehicle(Framework::Entity* entity) {
  void* out = nullptr;
  return entity != nullptr && entity->QueryInterface(Vehicles::BaseVehicle::kClassId, out) && out != nullptr;
}

ChaseCamera::ChaseCamera(Framework::CameraInfo* description) : CollisionCamera(description, kSphereSize) {}

Vehicles::BaseVehicle* ChaseCamera::TargetVehicle() const {
  if (!m_bDrivingCamera) return nullptr;
  Framework::Entity* target = m_pTargetEntity.Get();
  void* out = nullptr;
  if (target == nullptr || !target->QueryInterface(Vehicles::BaseVehicle::kClassId, out)) return nullptr;
  return static_cast<Vehicles::BaseVehicle*>(out);
}

// Joins two straight blends at level 1, where both give the normal value. With near 4, normal 6
// and far 10, level 0.5 gives 5 and level 1.5 gives 8.
float ChaseCamera::PresetBlend(float nearValue, float normalValue, float farValue) const {
  const float level = m_fDrivingPresetLevel;
  if (level <= 1.0f) return nearValue + level * (normalValue - nearValue);
  return normalValue + (level - 1.0f) * (farValue - normalValue);
}

float ChaseCamera::SpeedFraction(float speed) const {
  const ChaseCameraSettings& s = m_chaseCameraSettings;
  const float range = s.m_TargetFastSpeed - s.m_TargetSlowSpeed;
  if (range == 0.0f) {
    // Equal slow and fast speeds: a step at the speed instead of a division by zero.
    static bool reported = false;
    if (!reported) {
      Report().Print("ChaseCamera: slow and fast target speeds are both %g; a step is used\n", s.m_TargetSlowSpeed);
      reported = true;
    }
    return speed < s.m_TargetSlowSpeed ? 0.0f : 1.0f;
  }
  // With slow 10 and fast 30, a speed of 15 gives 0.25; speeds outside the range are held at 0 or
  // 1.
  return Clamp01((speed - s.m_TargetSlowSpeed) / range);
}

float ChaseCamera::InterpolateInsideOutParam(float inside, float outside) const {
  // The inside value counts fully only when the target is fully inside and the view line is free.
  // With inside 2, outside 4, insideness 1 and fraction 0.5 the result is 3.
  return outside + m_fInsideness * m_fPitchFraction * (inside - outside);
}

float ChaseCamera::GetCrouchLevel(Framework::Entity* entity) {
  if (entity == nullptr) return 1.0f;
  Framework::BoneInfo bone;
  ZwV3d pelvis;
  if (!entity->GetBoneInfo("JO_pelvis", bone) || !entity->GetWorldBonePos(pelvis, bone)) return 1.0f;
  // Maps the pelvis height above the entity's origin to 0 at 0.369 or lower and 1 at 0.8 or
  // higher. A missing entity or bone counts as standing, so the caller's settings then apply
  // unreduced.
  return Clamp01((pelvis.y - entity->GetPosition().y - 0.369f) / 0.431f);
}

float ChaseCamera::GetSettingsHeight() const {
  const ChaseCameraSettings& s = m_chaseCameraSettings;
  if (m_bDrivingCamera) return PresetBlend(s.m_DrivingPresetNear_Height, s.m_Height, s.m_DrivingPresetFar_Height);
  const float h = InterpolateInsideOutParam(s.m_HeightInside, s.m_Height);
  Framework::Entity* target = m_pTargetEntity.Get();
  if (target == nullptr) return h;
  // Crouching pulls the height towards 0.9, but only as far as the camera is blocked. With h 1.7
  // and crouch level 0 the base is 0.9; fraction 0.5 gives 1.3, and fraction 1 gives the full 1.7.
  const float base = 0.9f + GetCrouchLevel(target) * (h - 0.9f);
  return base + m_fPitchFraction * (h - base);
}

float ChaseCamera::GetSettingsPitch() const {
  const ChaseCameraSettings& s = m_chaseCameraSettings;
  if (m_bDrivingCamera) return PresetBlend(s.m_DrivingPresetNear_Pitch, s.m_Pitch, s.m_DrivingPresetFar_Pitch);
  const float p = InterpolateInsideOutParam(s.m_PitchInside, s.m_Pitch);
  Framework::Entity* target = m_pTargetEntity.Get();
  if (target == nullptr) return p;
  // Same scheme as the height, in degrees and with 11 as the crouched value.
  const float base = 11.0f + GetCrouchLevel(target) * (p - 11.0f);
  return base + m_fPitchFraction * (p - base);
}

float ChaseCamera::GetSettingsNearDist() const {
  const ChaseCameraSettings& s = m_chaseCameraSettings;
  if (m_bDrivingCamera)
    return PresetBlend(s.m_DrivingPresetNear_NearDist, s.m_NearDist, s.m_DrivingPresetFar_NearDist);
  return s.m_NearDist;
}

float ChaseCamera::GetSettingsFarDist() const {
  const ChaseCameraSettings& s = m_chaseCameraSettings;
  if (m_bDrivingCamera) return PresetBlend(s.m_DrivingPresetNear_FarDist, s.m_FarDist, s.m_DrivingPresetFar_FarDist);
  return s.m_FarDist;
}

ZwV3d ChaseCamera::CalcLookPos() const {
  Framework::Entity* target = m_pTargetEntity.Get();
  const ZwV3d p = target != nullptr ? target->GetPosition() : ZwV3d{0.0f, 0.0f, 0.0f};
  return ZwV3d{p.x, p.y + GetSettingsHeight(), p.z};
}

float ChaseCamera::GetZoom() const {
  const ChaseCameraSettings& s = m_chaseCameraSettings;
  const float ratio = s.m_FarDist != 0.0f ? s.m_FarDistInside / s.m_FarDist : 1.0f;
  // Outdoors, with insideness 0, the factor is exactly 1 whatever the curve returns. The ratio
  // above falls back to 1 when the far distance is 0, to avoid dividing by it.
  return 1.0f + m_fInsideness * (Sigmoid(m_fPitchFraction, 0.0f, 1.0f, 1.0f, ratio) - 1.0f);
}

void ChaseCamera::CalcLocalAngles() {
  Framework::Entity* target = m_pTargetEntity.Get();
  if (target == nullptr) return;
  const ZwMatrix* m = target->GetMatrix();
  if (m == nullptr) return;
  const ZwV3d& at = m->at;
  // The target does not turn while the camera updates: the angles of the
  // same axis (bit for bit) are the ones already read.
  if (m_bLocalAnglesRead && std::memcmp(&m_vLocalAnglesAxis, &at, sizeof at) == 0) return;
  // Yaw 0 faces +z and yaw 90 degrees faces +x. ViewYaw uses the same convention: a camera
  // directly behind the target has the target's yaw, so their difference is 0.
  m_vLocalAngles = ZwV3d{-std::atan2(at.y, FlatLength(at)), std::atan2(at.x, at.z), 0.0f};
  m_vLocalAnglesAxis = at;
  m_bLocalAnglesRead = true;
}

float ChaseCamera::GetRearBumperDist() const {
  Framework::Entity* target = m_pTargetEntity.Get();
  if (target == nullptr) return 0.0f;
  ZwV3d lo, hi;
  target->GetAABBMinsMaxsRelative(lo, hi);
  // Half the diagonal of the bounding box: a 2 by 1 by 2 box has diagonal 3 and gives 1.5.
  // CalcChaseDist uses it as the least distance while driving.
  return 0.5f * Length(ZwV3dSub(hi, lo));
}

float ChaseCamera::CalcVelRelativeRate(bool manualReset) const {
  if (manualReset) return 1.0f;
  if (m_pTargetEntity.Get() == nullptr) return 0.0f;
  // Ranges from 0 to 2, not 0 to 1, so rates built linearly on it go past their high setting at
  // full speed.
  return 2.0f * SpeedFraction(m_speed);
}

// Turns the change of the smoothed speed into extra distance. It advances m_PrevVel, so a second
// call in the same frame would see a different acceleration.
float ChaseCamera::CalcAccelOffset(float nearDist, float farDist) {
  const float old = m_PrevVel;
  m_PrevVel = ZwRealLerp(m_PrevVel, m_speed, 0.7f);
  const float a = m_dt > 0.0f ? (m_PrevVel - old) / (m_dt * 170.0f) : 0.0f;
  // Speeding up pushes the camera back far more than braking pulls it in: a = 0.1 gives 0.5, while
  // a = -0.1 gives about -0.017.
  const float term = a >= 0.0f ? 5.0f * a : 0.5f * (0.2f * a - 1.3f * a * a);
  return (farDist - nearDist) * term * Sigmoid(m_PrevVel, 2.0f, 20.0f, 0.5f, 1.0f);
}

float ChaseCamera::CalcChaseDist(float velRel, float speed, float effect) {
  // Stores the speed as a side effect, so the calls with speed 0 during Init also reset m_speed.
  m_speed = speed;
  const float nearDist = GetSettingsNearDist();
  const float farDist = GetSettingsFarDist();
  float d = MoveToward(nearDist, farDist, velRel);
  if (m_bDrivingCamera) {
    d += CalcAccelOffset(nearDist, farDist);
    d += d * effect * Sigmoid(speed, magicTargetVelocityMin, magicTargetVelocityMax, 0.0f, -0.55f);
    // The floor comes last because the two terms above can shorten the distance: with effect 1 and
    // a curve value of -0.55, a distance of 10 shrinks to 4.5.
    d = std::max(d, GetRearBumperDist());
  }
  return d;
}

void ChaseCamera::UpdateDrivingPresetLevel(bool presetPressed, float) {
  if (m_bDrivingCamera && presetPressed) {
    bool heavyTruck = false;
    Framework::Entity* target = m_pTargetEntity.Get();
    void* out = nullptr;
    if (target != nullptr && target->QueryInterface(Vehicles::WhiteboxCar::kClassId, out) && out != nullptr) {
      const auto* car = static_cast<const Vehicles::WhiteboxCar*>(out);
      const hkRigidBody* chassis = car->GetChassis();
      heavyTruck = (car->m_VehicleFlags & kVehicleFlagIsTruck) != 0 && chassis != nullptr &&
                   chassis->getMass() > kHeavyTruckMass;
    }
    // Each press steps the preset 1, 2, 0 and back to 1. A truck over the mass limit ignores the
    // press.
    if (!heavyTruck) m_iDrivingPreset = m_iDrivingPreset == 1 ? 2 : (m_iDrivingPreset == 2 ? 0 : 1);
  }
  const float gap = static_cast<float>(m_iDrivingPreset) - m_fDrivingPresetLevel;
  // Covers a fifth of the remaining gap per call, whatever the frame time: going from 1 to 2 the
  // level reads 1.2, then 1.36.
  if (std::fabs(gap) > kEpsilon) m_fDrivingPresetLevel += 0.2f * gap;
  m_fDrivingPresetLevel = std::clamp(m_fDrivingPresetLevel, 0.0f, 2.0f);
}

void ChaseCamera::AddSpeedEffects(float speed, float effect, float shake) {
  m_fov += m_fov * effect * Sigmoid(speed, magicTargetVelocityMin, magicTargetVelocityMax, 0.0f, 0.75f);
  // At speed 20 and full shake k is (56 + 20) * 1.1 = 83.6, which moves the pitch by at most about
  // 0.25 percent and the yaw by a tenth of that.
  const float k = shake * (2.8f * speed + 0.05f * speed * speed) * 1.1f;
  const float r1 = RandFloat();
  const float r2 = RandFloat();
  // Only the output rotation is jittered. Update sets it from m_vAngles again each frame, so the
  // shake does not build up.
  m_rot.x *= 1.0f + 3e-05f * (2.0f * r1 - 1.0f) * k;
  m_rot.y *= 1.0f + 3e-06f * (2.0f * r2 - 1.0f) * k;
}

// A vehicle supplies its own up axis. A character supplies the surface normal only where the
// material carries the slope flag; otherwise the ground counts as level.
ZwV3d ChaseCamera::GetGroundNormal() const {
  Framework::Entity* target = m_pTargetEntity.Get();
  if (target == nullptr) return up;
  if (m_bDrivingCamera) {
    const ZwMatrix* m = target->GetMatrix();
    return m != nullptr ? m->up : up;
  }
  const Sentient* sentient = AsSentient(target);
  if (sentient == nullptr || (sentient->m_characterProxy.m_supportingKZMaterialFlags & kSlopeMaterialFlag) == 0)
    return up;
  const hkVector4& n = sentient->m_characterProxy.m_siSupportingSurfaceInfo.m_surfaceNormal;
  return ZwV3d{n(0), n(1), n(2)};
}

float ChaseCamera::CalcSlopePitchOmega(float slope, float camY) const {
  const float omega = m_chaseCameraSettings.m_PitchOmega;
  return slope < 0.0f && camY >= -0.25f ? 2.0f * omega : omega;
}

// Level ground (s = 0) leaves all three at 1. At s = 0.5 the distance is scaled by 0.8, the inward
// rate by 250.5 and the outward rate by 10.5; Update then limits the resulting rates to 1.
void ChaseCamera::CalcSlopeDistAndRateModifiers(float s, float& distMod, float& inMod, float& outMod) {
  distMod = 1.0f - 0.4f * s;
  inMod = 1.0f + 499.0f * s;
  outMod = 1.0f + 19.0f * s;
}

// Takes the flat direction from the look point to where the camera already wanted to be, so the
// camera is dragged along rather than swung behind. Unless the pitch angle is restored it also
// changes m_fPitchAdjust, so each extra call counts.
ZwV3d ChaseCamera::CalcLazyFollowDir(const ZwV3d& look, const ZwV3d& desired, const ZwV3d& prevLook) {
  const ZwV3d toCam = ZwV3dSub(desired, look);
  ZwV3d dir = FlatUnit(toCam);
  if (FlatLength(toCam) <= 0.0f) {
    const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
    const float yaw = cameras != nullptr ? cameras->GetActiveCamRot(0).y : 0.0f;
    dir = ZwV3d{std::sin(yaw), 0.0f, std::cos(yaw)};
  }
  if (!m_RestorePitchAngle) {
    // Keep the elevation the camera had: what the look point's move changed
    // goes into the pitch offset.
    const ZwV3d fromPrev = ZwV3dSub(desired, prevLook);
    const float now = std::atan2(toCam.y, FlatLength(toCam));
    const float before = std::atan2(fromPrev.y, FlatLength(fromPrev));
    // With the camera 3 above the old look point at a flat distance of 4, before is 36.9 degrees.
    // If the look point climbs level with it, now is 0 and the offset drops by 36.9 degrees.
    m_fPitchAdjust += now - before;
  }
  return dir;
}

ZwV3d ChaseCamera::CalcSnappyFollowDir() const {
  Framework::Entity* target = m_pTargetEntity.Get();
  const ZwMatrix* m = target != nullptr ? target->GetMatrix() : nullptr;
  if (m == nullptr) return ZwV3d{0.0f, 0.0f, 0.0f};
  return ZwV3d{-m->at.x, -m->at.y, -m->at.z};
}

ZwV3d ChaseCamera::InterpolateDirections(const ZwV3d& lazy, const ZwV3d& snappy, float factor) const {
  // Blending yaw angles rather than vectors keeps the result at unit length even when the two
  // directions are opposite. The next line is the inverse of ViewYaw.
  const float yaw = MoveTowardAng(ViewYaw(lazy), ViewYaw(snappy), factor);
  return ZwV3d{-std::sin(yaw), 0.0f, -std::cos(yaw)};
}

ZwV3d ChaseCamera::CalcFollowDir(const ZwV3d& prevLook) {
  // The snap factor is taken before the direction. The lazy direction is computed even when
  // snapping applies, because the blend starts from it and it carries the pitch correction.
  m_fSnapFactor = GetSnapFactor(m_vLookPos, m_vDesiredPos);
  const ZwV3d lazy = CalcLazyFollowDir(m_vLookPos, m_vDesiredPos, prevLook);
  if (m_fSnapFactor > kEpsilon) return InterpolateDirections(lazy, CalcSnappyFollowDir(), m_fSnapFactor);
  return lazy;
}

float ChaseCamera::GetDeadZoneAngle() {
  const float speed = m_speed;
  float angle;
  if (speed < lowVelocityThreshold)
    angle = maxDeadZoneAngle;
  else if (speed > highVelocityThreshold)
    angle = minDeadZoneAngle;
  else
    angle = Sigmoid(speed, lowVelocityThreshold, highVelocityThreshold, maxDeadZoneAngle, minDeadZoneAngle);
  // Moves a tenth of the way per call and stores nothing; the caller must write the result back.
  // From pi at high speed the first result is about 2.83.
  return 0.1f * angle + 0.9f * m_fDeadZoneAngle;
}

// Returns how strongly the camera should swing behind the target. Each case picks a goal g and a
// weight w, and the last line mixes g with the previous factor, so changes build up over several
// frames.
float ChaseCamera::GetSnapFactor(const ZwV3d& look, const ZwV3d& desired) {
  Framework::Entity* target = m_pTargetEntity.Get();
  if (target == nullptr) return m_fSnapFactor;
  const ZwMatrix* m = target->GetMatrix();
  const ZwV3d fwd = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
  ZwV3d toCam = ZwV3dSub(desired, look);
  toCam.y = 0.0f;
  const float L = FlatLength(toCam);
  ZwV3d v;
  target->GetVelocity(v);
  v.y = 0.0f;
  const float hs = FlatLength(v);
  float g = 0.0f;
  float w = 0.05f;
  if (m_bDrivingCamera) {
    const ZwV3d fwdN = FlatUnit(fwd);
    const ZwV3d u = hs > followSnapMoveThreshold ? ZwV3dScaled(v, 1.0f / hs) : fwdN;
    if (ZwV3dDot(u, fwdN) < 0.0f) {
      // Moving backwards clears the stored factor at once instead of letting it fade, so the
      // camera does not swing around a reversing car.
      m_fSnapFactor = 0.0f;
    } else if (L > kEpsilon) {
      // The angle is 0 when the camera is directly behind. Rounding can push the cosine slightly
      // past 1, where acos has no result, hence the clamp.
      const float angle = std::acos(std::clamp(-ZwV3dDot(fwdN, toCam) / L, -1.0f, 1.0f));
      m_fDeadZoneAngle = GetDeadZoneAngle();
      // Grows smoothly from 0 at the edge of the dead zone; one radian beyond it gives a goal of
      // 0.03.
      if (angle > m_fDeadZoneAngle) g = std::min(0.03f * std::pow(angle - m_fDeadZoneAngle, 1.5f), 1.0f);
    }
    const Vehicles::WheeledVehicle* car = nullptr;
    void* out = nullptr;
    if (target->QueryInterface(Vehicles::WheeledVehicle::kClassId, out)) car = static_cast<const Vehicles::WheeledVehicle*>(out);
    const bool handbrake = car != nullptr && car->GetInput() != nullptr && car->GetInput()->getHandbrakeOn();
    if (handbrake && hs > 4.5f) {
      // Replaces the goal from above, so a handbrake turn has a goal of at least 0.1 even when the
      // factor was 0.
      g = std::clamp(Sigmoid(hs, 4.5f, 20.0f, 1.0f, 1.2f) * m_fSnapFactor, 0.1f, 1.0f);
      w = Sigmoid(hs, 4.5f, 20.0f, 0.05f, 0.25f);
    }
  } else if (m_bIsInside && hs > 0.1f && L > 0.0f) {
    // Here the cosine is 1 when the camera is in front of the target. Within 5 degrees of that the
    // goal is 0, so a character walking at the camera does not spin it; at 45 degrees it is 0.015
    // * 40 / 85, about 0.007, and from the side or behind 0.015.
    const float c = ZwV3dDot(FlatUnit(fwd), ZwV3dScaled(toCam, 1.0f / L));
    if (c > 0.9961947f)
      g = 0.0f;
    else if (c > 0.0f)
      g = 0.015f * (std::acos(c) - 5.0f * kDegToRad) / (85.0f * kDegToRad);
    else
      g = 0.015f;
  }
  return w * g + (1.0f - w) * m_fSnapFactor;
}

void ChaseCamera::LagPitchFraction(float f, float& fraction) const {
  if (f < fraction) {
    // A shorter free line applies at once, because waiting would leave the camera in the wall.
    // Only the way back out is slowed.
    fraction = f;
    return;
  }
  const float rate = m_chaseCameraSettings.m_CollPitchFractionRate;
  // Recovery is slower up to 0.75 (rate / 7.5) and faster over the last quarter (0.33 * rate).
  fraction = MoveToward(fraction, f, fraction > 0.75f ? 0.33f * rate : rate / 7.5f);
}

void ChaseCamera::PreparePitchCollision(bool& groundHit) {
  // Sweeps from the sight point that ProcHeadingColl left, provided it lies on the look point's
  // side of the desired position; otherwise from the look point itself.
  const ZwV3d start = ZwV3dDot(ZwV3dSub(m_vVisPos, m_vDesiredPos), ZwV3dSub(m_vLookPos, m_vDesiredPos)) > 0.0f
                          ? m_vVisPos
                          : m_vLookPos;
  m_vVisPos = start;
  ZwV3d normal;
  const float f = std::max(GetMoveFraction(start, m_vDesiredPos, &normal), 0.0f);
  // A hit counts as ground when its normal is within about 45 degrees of vertical.
  groundHit = f < 1.0f && normal.y > 0.707f;
  LagPitchFraction(f, m_fPitchFraction);
}

// Pulls the camera along the line to the look point by the fraction f. When close it also raises
// the camera, widens the view and adds pitch. It changes no member, so HandleCollision can use it
// for another pose.
void ChaseCamera::CalculatePitchCollisionCorrection(const ZwV3d& look, const ZwV3d& desiredPos,
                                                    const ZwV3d& desiredAngles, float f, bool groundHit,
                                                    ZwV3d& outPos, ZwV3d& outAngles, float& outFov) const {
  const ChaseCameraSettings& s = m_chaseCameraSettings;
  const float fov = InterpolateInsideOutParam(s.m_FovInside, s.m_Fov);
  if (f >= 1.0f) {
    outPos = desiredPos;
    outAngles = desiredAngles;
    outFov = fov;
    return;
  }
  const ZwV3d lookAt = look;
  const ZwV3d d = ZwV3dSub(desiredPos, lookAt);
  ZwV3d angles = desiredAngles;
  const ZwV3d sv = ZwV3dScaled(d, f);
  float t;
  if (f < s.m_CollStartFract)
    t = 0.0f;
  else if (f > s.m_CollEndFract)
    t = 1.0f;
  else
    t = s.m_CollEndFract > s.m_CollStartFract ? (f - s.m_CollStartFract) / (s.m_CollEndFract - s.m_CollStartFract)
                                              : 1.0f;
  // Strength of the close-up corrections: it falls as t rises, so they fade out between the start
  // and end fractions.
  const float w = 1.0f - Sigmoid(t, 0.0f, 1.0f, 0.0f, 1.0f);
  outPos = Add(lookAt, sv);
  const float hh = ZwV3dLengthSquared(d) - sv.x * sv.x - sv.z * sv.z;
  // Height at which the pulled-in point would keep the full distance. For d 4 back and 3 up, |d|
  // is 5; f = 0.5 leaves 2 back, so h is about 4.58 and the raise is up to 1.58 times the scale.
  const float h = hh > 0.0f ? std::sqrt(hh) : 0.0f;
  outPos.y += w * ZwRealLerp(s.m_CollHeightAdjustScaleInside, s.m_CollHeightAdjustScale, m_fInsideness) * (h - d.y);
  // When the ground is what blocks, the camera is only pulled in and raised; field of view and
  // pitch keep their normal values.
  if (!groundHit) {
    outFov = fov + w * (ZwRealLerp(s.m_WideFovInside, s.m_WideFov, m_fInsideness) - fov);
    angles.x += w * ZwRealLerp(s.m_CollMaxPitchAdjustInside, s.m_CollMaxPitchAdjust, m_fInsideness) * kDegToRad;
  } else {
    outFov = fov;
  }
  angles.x = LimitAngle(angles.x);
  outAngles = angles;
}

void ChaseCamera::ProcPitchColl() {
  bool groundHit = false;
  PreparePitchCollision(groundHit);
  // Reads the desired pose and writes only the corrected one, so next frame's follow logic starts
  // from the unblocked position.
  CalculatePitchCollisionCorrection(m_vLookPos, m_vDesiredPos, m_vDesiredAngles, m_fPitchFraction, groundHit, m_vPos,
                                    m_vAngles, m_fFov);
}

void ChaseCamera::ProcHeadingColl(float dt) {
  // Set before the early returns, so the pitch pass has a valid start point whichever way this
  // method ends.
  m_vVisPos = m_vLookPos;
  // While the heading is being turned by the stick, the automatic correction stays out and its
  // timers keep their values.
  if (std::fabs(m_fLookHeadingVel) > 0.01f) return;
  Framework::Entity* target = m_pTargetEntity.Get();
  if (target == nullptr) return;
  ZwV3d v;
  target->GetVelocity(v);
  const float hs = FlatLength(v);
  ZwV3d ahead = m_vLookPos;
  if (hs > 0.001f) {
    // Looks up to 0.5 ahead of a moving target, in proportion below speed 3: at speed 1.5 the lead
    // is 0.25. The sweep after it stops the point at walls.
    const float lead = hs > 3.0f ? 0.5f : 0.5f * hs / 3.0f;
    const ZwV3d dir{v.x / hs, 0.0f, v.z / hs};
    TryMove(m_vLookPos, Add(m_vLookPos, ZwV3dScaled(dir, lead)), ahead);
  }
  const ZwV3d span = ZwV3dSub(ahead, m_vPos);
  // A start contact that blocks makes the fraction 0, which never loses
  // sight: it is only asked for when the cast alone would lose it.
  float f = GetCastFraction(m_vPos, ahead);
  bool lost = false;
  const auto far = [&span](float fraction) { return fraction < 1.0f && fraction * ZwV3dLengthSquared(span) > 0.01905f; };
  if (far(f) && StartContactBlocks(m_vPos, ahead)) f = 0.0f;
  if (far(f)) {
    const ZwV3d p = Add(m_vPos, ZwV3dScaled(span, f));
    // Blocked either way: by a hit along the way or at the start.
    if (GetCastFraction(ahead, p) < 1.0f || StartContactBlocks(ahead, p)) {
      lost = true;
      CalcLocalAngles();
      m_fVisHeading = TargetYaw();
      m_vVisPos = p;
    }
  }
  if (!lost) {
    m_fVisLostTimer = std::max(m_fVisLostTimer - dt, 0.0f);
    m_fLOSTime = 0.0f;
  } else {
    m_fLOSTime += dt;
    // The timer is refilled while sight is lost and the target moves, then runs down once sight
    // returns. The correction thus outlasts the obstacle for a while instead of stopping abruptly.
    if (hs > 0.001f) m_fVisLostTimer = m_chaseCameraSettings.m_CollHeadingLostCount;
  }
  if (m_fVisLostTimer <= 0.0f) {
    m_vVisPos = m_vLookPos;
    m_fVisHeadingAdjust = 0.0f;
    return;
  }
  const ChaseCameraSettings& s = m_chaseCameraSettings;
  const float alpha = LimitAngle(m_fVisHeading - ViewYaw(ZwV3dSub(m_vDesiredPos, m_vLookPos)));
  const float k = SpeedFraction(Length(v));
  // The correction speeds up with the remaining angle: 0.5 radians multiplies the rate by 2.5, and
  // from 1 radian on it stays at 4.
  const float rate = (s.m_CollHeadingAdjustSlowRate + k * (s.m_CollHeadingAdjustFastRate - s.m_CollHeadingAdjustSlowRate)) *
                     (std::fabs(alpha) > 1.0f ? 4.0f : 3.0f * std::fabs(alpha) + 1.0f);
  m_fVisHeadingAdjust = MoveTowardAng(m_fVisHeadingAdjust, alpha, rate);
  // Desired position, sight point and yaw turn by the same angle, which keeps the view on the look
  // point and the pitch sweep on the new line.
  m_vDesiredPos = Add(m_vLookPos, RotateAboutAxis(ZwV3dSub(m_vDesiredPos, m_vLookPos), up, m_fVisHeadingAdjust));
  m_vVisPos = Add(m_vLookPos, RotateAboutAxis(ZwV3dSub(m_vVisPos, m_vLookPos), up, m_fVisHeadingAdjust));
  m_vDesiredAngles.y = LimitAngle(m_vDesiredAngles.y + m_fVisHeadingAdjust);
}

// Estimates the free fraction from the active camera when taking over from it, so a view that
// starts against a wall does not begin at full distance. Without a camera manager the line counts
// as free.
void ChaseCamera::BootstrapPitchFraction(unsigned int viewport) {
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  if (cameras == nullptr) {
    m_fPitchFraction = 1.0f;
    return;
  }
  const ZwV3d pos = cameras->GetActiveCamPos(viewport);
  const ZwV3d rot = cameras->GetActiveCamRot(viewport);
  const float dist = cameras->GetActiveCamDist(viewport);
  const ZwV3d forward = ForwardFromAngles(rot.x, rot.y);
  const ZwV3d look = Add(pos, ZwV3dScaled(forward, dist));
  const ZwV3d to = Add(look, ZwV3dScaled(forward, -CalcChaseDist(0.0f, 0.0f, 0.0f)));
  m_fPitchFraction = Clamp01(GetMoveFraction(look, to));
}

void ChaseCamera::SetToCurrentPosition(unsigned int viewport) {
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  if (cameras == nullptr) return;
  m_vPos = m_vDesiredPos = cameras->GetActiveCamPos(viewport);
  m_vAngles = m_vDesiredAngles = cameras->GetActiveCamRot(viewport);
  const float fov = cameras->GetActiveCamFov(viewport);
  // m_fFov is kept in degrees and m_fov in radians, hence the conversion.
  m_fFov = fov / kDegToRad;
  m_pos = m_vPos;
  m_rot = m_vAngles;
  m_fov = fov;
}

void ChaseCamera::InitCurrentPosition(unsigned int viewport) {
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  const ZwV3d camPos = cameras != nullptr ? cameras->GetActiveCamPos(viewport) : m_vLookPos;
  // Passing the look point as its own predecessor makes both elevations equal, so the start leaves
  // m_fPitchAdjust alone.
  ZwV3d dir = CalcLazyFollowDir(m_vLookPos, camPos, m_vLookPos);
  // The direction is flat and of unit length here, so its cross product with up already has length
  // 1.
  const ZwV3d axis{dir.y * up.z - dir.z * up.y, dir.z * up.x - dir.x * up.z, dir.x * up.y - dir.y * up.x};
  dir = RotateAboutAxis(dir, axis, GetSettingsPitch() * kDegToRad + m_fPitchAdjust);
  m_vDesiredPos = Add(m_vLookPos, ZwV3dScaled(dir, (m_fChaseDist + m_StartUpExtraDist) * GetZoom()));
  const ZwV3d offset = ZwV3dSub(m_vDesiredPos, m_vLookPos);
  m_vDesiredAngles = ZwV3d{std::atan2(offset.y, FlatLength(offset)), ViewYaw(offset), 0.0f};
  ProcPitchColl();
  TryMove(m_vVisPos, m_vPos, m_vPos);
  m_pos = m_vPos;
  m_rot = m_vAngles;
  m_fov = m_fFov * kDegToRad;
}

// Sets up filters, target and start pose. While driving, or when the active camera has no
// distance, it starts behind the target; otherwise reset chooses between placing the camera on the
// active camera's side and copying its pose.
void ChaseCamera::Init(unsigned int viewport, int reset) {
  CollisionCamera::Init(viewport, reset);
  const ChaseCameraSettings& s = m_chaseCameraSettings;
  m_scaledFrameTime = 1.0f;
  m_dt = 0.03f;
  m_PrevDistDot = 0.0f;
  m_PrevVel = 0.0f;
  Framework::Entity* target = s.m_targetEntity.Get();
  m_PrevDist = (s.m_NearDist + s.m_FarDist) * 0.5f;
  if (target != nullptr) {
    m_pTargetEntity = target;
    SetControllerID(target);
    m_bDrivingCamera = IsTargetAVehicle(target) ? 1 : 0;
    // An AI car frames itself a little higher and further away.
    void* ai = nullptr;
    if (m_bDrivingCamera && target->QueryInterface(Vehicles::AICarBehavior::kClassId, ai) && ai != nullptr) {
      const auto* car = static_cast<const Vehicles::AICarBehavior*>(ai);
      ChaseCameraSettings& cs = m_chaseCameraSettings;
      const float d = car->m_ExtraCameraDistance;
      cs.m_Pitch += car->m_ExtraCameraPitch;
      cs.m_NearDist += d;
      cs.m_FarDist += d;
      cs.m_DrivingPresetNear_NearDist += d;
      cs.m_DrivingPresetNear_FarDist += d;
      cs.m_DrivingPresetFar_NearDist += d;
      cs.m_DrivingPresetFar_FarDist += d;
      // s refers to the settings just changed through cs, so the average is taken again.
      m_PrevDist = (s.m_NearDist + s.m_FarDist) * 0.5f;
    }
    InitInsideInfo(target);
    const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
    const float D = cameras != nullptr ? cameras->GetActiveCamDist(viewport) : 0.0f;
    if (reset && D != 0.0f)
      BootstrapPitchFraction(viewport);
    else
      m_fPitchFraction = 1.0f;
    CalcLocalAngles();
    // Needs the pitch fraction chosen above, because on foot the look height depends on it.
    m_vLookPos = CalcLookPos();
    m_fLookHeadingVel = m_fLookPitchVel = m_fVertVel = 0.0f;
    m_fPitchAdjust = s.m_StartUpExtraPitch * kDegToRad;
    m_fYawAdjust = s.m_StartUpExtraYaw;
    m_fChaseDist = s.m_FarDist;
    m_StartUpExtraDist = s.m_StartUpExtraDist;
    m_vVisPos = m_vLookPos;
    const bool behind = m_bDrivingCamera || D == 0.0f;
    if (behind) {
      const float yaw = TargetYaw() + m_fYawAdjust * kDegToRad;
      const float p = m_fPitchAdjust + GetSettingsPitch() * kDegToRad;
      m_fChaseDist = CalcChaseDist(0.0f, 0.0f, 0.0f);
      const float len = (m_fChaseDist + m_StartUpExtraDist) * GetZoom();
      // Yaw 0 and pitch 0 give (0, 0, -1), directly behind a target that faces +z. Using the same
      // two angles for the view makes it look at the look point.
      const ZwV3d dir{-std::sin(yaw) * std::cos(p), std::sin(p), -std::cos(yaw) * std::cos(p)};
      m_vPos = m_vDesiredPos = Add(m_vLookPos, ZwV3dScaled(dir, len));
      m_vAngles = m_vDesiredAngles = ZwV3d{p, yaw, 0.0f};
    } else if (reset) {
      InitCurrentPosition(viewport);
    } else {
      SetToCurrentPosition(viewport);
    }
    m_fFollowRate = m_fPitchFraction < 1.0f ? s.m_FollowHighRate : s.m_FollowLowRate;
    m_fFov = InterpolateInsideOutParam(s.m_FovInside, s.m_Fov);
    if (!m_bDrivingCamera) m_fFov = std::min(m_fFov, 60.0f);
    m_bManualReset = m_bAutoReset = 0;
    m_fResetDiff = m_fAutoResetCount = 0.0f;
    m_fLookPitchVel = 0.0f;
    m_vSlopeNormal = up;
    m_fHeadingRate = s.m_HeadingLowRate;
    // The other two start cases have already written the output pose themselves.
    if (behind) {
      TryMove(m_vLookPos, m_vPos, m_vPos);
      m_pos = m_vPos;
      m_rot = m_vAngles;
      m_fov = m_fFov * kDegToRad;
    }
    m_dist = m_prevRadius = Length(ZwV3dSub(m_vPos, m_vLookPos));
    m_fLOSTime = 0.0f;
    m_FilteredDist = s.m_FarDist;
    m_iReverseViewButtonPressedCount = 0;
    m_fSnapFactor = 0.0f;
    // Starts with the widest dead zone, so the camera does not snap in the first frames.
    m_fDeadZoneAngle = kPi;
  }
  Player* player = FirstPlayer();
  m_pPlayer = player;
  // Done with or without a target, so a rear view left on by an earlier camera ends here.
  if (player != nullptr) player->ClearPlayerFlag(kPlayerFlagRearView);
  // Update keeps 99.9 percent of the old m_dt per frame, so a single long frame hardly moves it
  // away from the 0.03 set above.
  m_blendDt = 0.999f;
  m_fBlendPitchFraction = 1.0f;
  m_VelocityTimer = 0.0f;
}

// Counts the calls for which the button is held; the view flips from the third on. Flat distance
// and height are kept, and only the side of the target changes.
void ChaseCamera::UpdateReverseView(bool held) {
  Vehicles::BaseVehicle* vehicle = TargetVehicle();
  if (vehicle == nullptr) return;
  const ZwMatrix* m = vehicle->GetMatrix();
  const ZwV3d fwd = FlatUnit(m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f});
  const ZwV3d offset = ZwV3dSub(m_vDesiredPos, m_vLookPos);
  const float flat = FlatLength(offset);
  CalcLocalAngles();
  Player* player = m_pPlayer.Get();
  if (held) {
    ++m_iReverseViewButtonPressedCount;
  } else if (m_iReverseViewButtonPressedCount > 0) {
    m_iReverseViewButtonPressedCount = 0;
    m_vDesiredAngles.y = TargetYaw();
    m_vDesiredPos = Add(m_vLookPos, ZwV3dScaled(fwd, -flat));
    m_vDesiredPos.y += offset.y;
    m_bManualReset = 0;
    if (player != nullptr) player->ClearPlayerFlag(kPlayerFlagRearView);
  }
  if (m_iReverseViewButtonPressedCount >= 3) {
    m_vDesiredAngles.y = LimitAngle(TargetYaw() + kPi);
    m_vDesiredPos = Add(m_vLookPos, ZwV3dScaled(fwd, flat));
    m_vDesiredPos.y += offset.y;
    if (player != nullptr) player->SetPlayerFlag(kPlayerFlagRearView);
  }
}

void ChaseCamera::FilterOutputDistance() {
  const ZwV3d v = ZwV3dSub(m_vPos, m_vLookPos);
  const float d = Length(v);
  if (d > m_dist + 0.05f) {
    // Growing distances are limited to 2 * d * m_dt per call, about 0.6 for d = 10 at 0.03. A
    // nearer camera takes effect at once, because lagging inwards would show the inside of walls.
    m_FilteredDist = std::min(m_FilteredDist + 2.0f * d * m_dt, d);
    m_pos = Add(m_vLookPos, ZwV3dScaled(v, m_FilteredDist / d));
    m_dist = Length(ZwV3dSub(m_pos, m_vLookPos));
  } else {
    m_pos = m_vPos;
    m_FilteredDist = m_dist = d;
  }
}

// Runs the whole frame. Except for the fast-driving timer, which counts the raw dt, the steps use
// the smoothed m_dt.
void ChaseCamera::Update(float dt) {
  m_dt = m_blendDt * m_dt + (1.0f - m_blendDt) * dt;
  Framework::Entity* target = m_pTargetEntity.Get();
  if (target == nullptr) return;
  CollisionCamera::Update(m_dt);
  if (m_ControllerID == kNoController) SetControllerID(target);
  const ChaseCameraSettings& s = m_chaseCameraSettings;
  // The look-point sweeps of the walls' pass start where the lead sweep did.
  const StartContactReuse sameWorld(*this);

  // 3. Input.
  float moveX, moveY, camX, camY;
  bool reset, preset;
  GetStickValues(moveX, moveY, camX, camY, s.m_deadZoneHorizontal, s.m_deadZoneVertical, reset, preset);
  UpdateDrivingPresetLevel(preset, m_dt);
  if (!s.m_allowPlayerControl) {
    // Without control the camera buttons turn nothing.
    reset = false;
    camX = camY = 0.0f;
  }
  // Squares the stick value and keeps its sign: 0.5 becomes 0.25 and -0.5 becomes -0.25, for finer
  // control near the centre.
  camX = camX * std::fabs(camX);
  MapStickDir(camX, camY, s.m_controllerSlope, s.m_controllerExponent);
  UpdateLookYawVelocity(s, m_fLookHeadingVel, camX, m_dt);
  const bool cameraInput = camX != 0.0f || camY != 0.0f;
  const float speed = CalcTargetVelocity(target);
  // Stored now because the dead zone and the relative rate read m_speed further down.
  m_speed = speed;
  const bool moving = speed > 0.05f || moveX != 0.0f || moveY != 0.0f;

  // 4. Time spent fast in a vehicle.
  float effect = 0.0f, shake = 0.0f;
  // The timer fills in real time above speed 25 and drains at a tenth of that, so 10 seconds of
  // fast driving take 100 to wear off. The view effects start first; the shake curve begins at 9.
  if (m_bDrivingCamera) {
    if (speed > 25.0f)
      m_VelocityTimer = std::min(m_VelocityTimer + dt, 16.0f);
    else
      m_VelocityTimer = std::max(m_VelocityTimer - 0.1f * dt, 0.0f);
    effect = Sigmoid(m_VelocityTimer, 0.0f, 12.0f, 0.0f, 1.0f);
    shake = Sigmoid(m_VelocityTimer, 9.0f, 15.75f, 0.0f, 1.0f);
  }

  // 5, 6. Inside-ness and the slope.
  UpdateInsideInfo(target, moving, cameraInput, m_dt);
  const ZwV3d targetPos = target->GetPosition();
  const ZwV3d toTarget = FlatUnit(ZwV3dSub(targetPos, m_vPos));
  const ZwV3d n = GetGroundNormal();
  ZwV3dLerp(m_vSlopeNormal, m_vSlopeNormal, n, 0.1f * m_scaledFrameTime);
  // Angle of the slope along the view: 0 on level ground and positive uphill. On a 20 degree climb
  // it is +20, and the factor -0.75 used below asks for a pitch offset of -15.
  const float sigma = std::acos(std::clamp(ZwV3dDot(toTarget, m_vSlopeNormal), -1.0f, 1.0f)) - kPi * 0.5f;
  const float slope = std::sin(std::acos(std::clamp(ZwV3dDot(up, n), -1.0f, 1.0f)));

  // 7. The look point, its height lagging.
  const ZwV3d prev = m_vLookPos;
  const ZwV3d fresh = CalcLookPos();
  const float damp = Clamp01(s.m_VertVelDamp);
  // Guards the division when the scaled frame time is practically 0.
  const float climb = m_scaledFrameTime > kEpsilon ? (fresh.y - prev.y) / m_scaledFrameTime : 0.0f;
  m_fVertVel = MoveToward(m_fVertVel, 0.7f * slope + climb, s.m_VertVelScale) * (1.0f - damp);
  // Only the height lags, which softens steps and bumps; it is held within 0.7 of the true value
  // so that the target cannot leave the view.
  m_vLookPos = ZwV3d{fresh.x, std::clamp(prev.y + m_fVertVel * m_scaledFrameTime, fresh.y - 0.7f, fresh.y + 0.7f),
                     fresh.z};

  // 8. Follow direction.
  CalcLocalAngles();
  ZwV3d dir = CalcFollowDir(prev);

  // 9. Pitch offset.
  if (m_bManualReset) {
    m_fLookPitchVel = 0.0f;
    m_fPitchAdjust = MoveToward(m_fPitchAdjust, -0.75f * sigma, s.m_ManualResetRate);
  } else if (m_bAutoReset) {
    m_fLookPitchVel = 0.0f;
    m_fPitchAdjust = MoveToward(m_fPitchAdjust, -0.75f * sigma, s.m_AutoResetRate);
  } else {
    // Two ways to read the stick: without pitch restoring it drives a velocity and the view stays
    // where it is left; with restoring it sets an angle, and letting go returns to the slope's own
    // pitch.
    if (!m_RestorePitchAngle) {
      UpdateLookPitchVelocity(s, m_fLookPitchVel, camY, m_dt);
      m_fPitchAdjust += FrameCompScale(m_fLookPitchVel, m_dt);
    } else {
      const float omega = CalcSlopePitchOmega(sigma, camY);
      float lo, hi;
      if (std::fabs(sigma) > kSteepSlope) {
        lo = -kSteepPitchLimit;
        hi = kSteepPitchLimit;
      } else {
        lo = s.m_PitchMin * kDegToRad;
        hi = Clamp01(m_fPitchFraction) * s.m_PitchMax * kDegToRad;
        // A blocked camera shrinks hi, which can then drop below lo. std::clamp needs lo <= hi, so
        // lo is lowered with it.
        if (hi < lo) lo = hi;
      }
      const float m = std::max(std::fabs(lo), std::fabs(hi));
      float adjust = -0.75f * sigma + (m_InvertPitchStickInterpretation ? m * camY : -m * camY);
      if (m_bDrivingCamera)
        adjust += effect * Sigmoid(speed, magicTargetVelocityMin, magicTargetVelocityMax, 0.0f, 0.0698132f);
      m_fPitchAdjust = std::clamp(adjust, lo, hi);
      ComputeCriticallyDampedMotion(m_fPitchAdjust, m_PrevPitch, m_PrevPitchDot, omega, m_dt);
    }
    const float limit = s.m_PitchAdjustMax * kDegToRad;
    if (m_fPitchAdjust <= -limit) {
      m_fPitchAdjust = -limit;
      if (m_fLookPitchVel > 0.0f) m_fLookPitchVel = 0.0f;
    } else if (m_fPitchAdjust >= limit) {
      m_fPitchAdjust = limit;
      if (m_fLookPitchVel < 0.0f) m_fLookPitchVel = 0.0f;
    }
  }

  // 10. Tilt.
  const ZwV3d axis{dir.y * up.z - dir.z * up.y, dir.z * up.x - dir.x * up.z, dir.x * up.y - dir.y * up.x};
  // A zero axis cannot be normalised, in which case the direction stays untilted.
  const float axisLen = Length(axis);
  if (axisLen > 0.0f)
    dir = RotateAboutAxis(dir, ZwV3dScaled(axis, 1.0f / axisLen), GetSettingsPitch() * kDegToRad + m_fPitchAdjust);

  // 11. Distance.
  const float velRel = CalcVelRelativeRate(m_bManualReset != 0);
  // A resting target with a free line keeps its current distance, so an idle view does not creep.
  if (moving || cameraInput || m_fPitchFraction < 1.0f) {
    const float d = CalcChaseDist(velRel, speed, effect);
    float dm, inM, outM;
    CalcSlopeDistAndRateModifiers(slope, dm, inM, outM);
    // Moving in and moving out have separate rates. The outward one grows as the pitch fraction
    // falls, so the chase distance recovers faster behind an obstacle.
    const float rate = d * dm < m_fChaseDist ? Clamp01(inM * s.m_DistInRate)
                                             : Clamp01(outM * s.m_DistOutRate + 1.0f - m_fPitchFraction);
    m_fChaseDist = MoveToward(m_fChaseDist, d * dm, rate);
    m_StartUpExtraDist = MoveToward(m_StartUpExtraDist, 0.0f, s.m_StartUpExtraDistRate);
  }

  // 12. Candidate, swung with the heading change.
  ZwV3d c = Add(m_vLookPos, ZwV3dScaled(dir, (m_fChaseDist + m_StartUpExtraDist) * GetZoom()));
  // Heading change against last frame's desired position. With a turn scale of 0.5 a swing of 10
  // degrees turns the candidate 5 degrees further, leading into the curve.
  const float swing = LimitAngle(ViewYaw(ZwV3dSub(c, m_vLookPos)) - ViewYaw(ZwV3dSub(m_vDesiredPos, prev)));
  c = Add(m_vLookPos, RotateAboutAxis(ZwV3dSub(c, m_vLookPos), up, swing * s.m_TurnScale));

  // 13. Follow rate.
  const float goal = ZwRealLerp(s.m_FollowLowRate, s.m_FollowHighRate, velRel * m_scaledFrameTime);
  if (m_fPitchFraction < 1.0f)
    m_fFollowRate = s.m_FollowHighRate;
  else
    m_fFollowRate = MoveToward(m_fFollowRate, goal, goal > m_fFollowRate ? s.m_FollowIncRateRate : s.m_FollowDecRateRate);
  // Kept so that step 16 can tell real movement from drift.
  const ZwV3d saved = m_vDesiredPos;
  ZwV3dLerp(m_vDesiredPos, m_vDesiredPos, c, m_fFollowRate * m_scaledFrameTime);

  // 14, 15. Resets.
  CalcLocalAngles();
  // Yaw still missing until the camera is behind the target; the reset below works it off.
  const float beta = LimitAngle(TargetYaw() - ViewYaw(ZwV3dSub(m_vDesiredPos, m_vLookPos)));
  const bool moveInput = moveX != 0.0f || moveY != 0.0f;
  // A reset starts only while the movement stick is idle, and moving that stick later cancels it.
  if (reset && !moveInput) {
    if (!m_bManualReset)
      CameraReportChannel().Print("ChaseCamera: reset, %.0f degrees to turn behind the target\n",
                                  static_cast<double>(std::fabs(beta) / kDegToRad));
    m_bManualReset = 1;
    m_fResetDiff = std::fabs(beta);
    m_bAutoReset = 0;
  } else if (moving || cameraInput) {
    m_bAutoReset = 0;
    m_fAutoResetCount = 0.0f;
    if (!m_bManualReset) m_fResetDiff = 0.0f;
  }
  if (moveInput) {
    m_fResetDiff = 0.0f;
    m_bManualReset = m_bAutoReset = 0;
  }
  float step;
  if (m_bManualReset || m_bAutoReset || m_fResetDiff > 0.0f) {
    const float oneDegree = kDegToRad;
    step = beta * FrameCompScale(m_bManualReset ? s.m_ManualResetRate : s.m_AutoResetRate, m_dt);
    // The reset ends only when the remaining turn, the actual heading error and the pitch offset
    // are all under one degree; checking one alone could stop it half way.
    if (m_fResetDiff < oneDegree && std::fabs(beta) < oneDegree && std::fabs(m_fPitchAdjust) < oneDegree) {
      if (m_bManualReset) CameraReportChannel().Print("ChaseCamera: reset done, behind the target\n");
      m_bManualReset = m_bAutoReset = 0;
      m_fResetDiff = 0.0f;
    } else {
      m_fResetDiff = std::max(m_fResetDiff - std::fabs(step), 0.0f);
    }
  } else {
    step = m_RestoreYawAngle ? 0.0f : FrameCompScale(m_fLookHeadingVel, m_dt);
  }

  // 16. Desired position.
  c = Add(m_vLookPos, RotateAboutAxis(ZwV3dSub(m_vDesiredPos, m_vLookPos), up, step));
  // At rest, a change of less than 0.005 units is dropped, so filters that are still settling
  // don't make the picture crawl.
  if (!moving && !cameraInput && ZwV3dDistanceBetweenSq(c, saved) < 2.5e-05f) c = saved;
  m_vDesiredPos = c;
  // The view yaw turns by the same step as the position, so the look point keeps its place on
  // screen.
  const float desiredYaw = LimitAngle(m_vDesiredAngles.y + step);

  // 17. Desired angles.
  m_fHeadingRate = MoveToward(m_fHeadingRate, s.m_HeadingLowRate + velRel * (s.m_HeadingHighRate - s.m_HeadingLowRate),
                              0.025f);
  const ZwV3d offset = ZwV3dSub(m_vDesiredPos, m_vLookPos);
  m_vDesiredAngles = ZwV3d{std::atan2(offset.y, FlatLength(offset)),
                           MoveTowardAng(desiredYaw, ViewYaw(offset), m_fHeadingRate), 0.0f};

  // 18. Rear view.
  if (m_bDrivingCamera) UpdateReverseView(CheckReverseViewButtonStatus(1));

  // 19. Walls.
  ProcHeadingColl(m_dt);
  // Has to follow the heading pass, which may turn the desired pose and leaves the sight point
  // this sweep starts from.
  ProcPitchColl();
  // After more than 2 seconds without sight, the camera is swept straight out from the look point,
  // which puts it on the target's side of the obstacle.
  if (m_fLOSTime > 2.0f) TryMove(m_vLookPos, m_vPos, m_vPos);

  // 20. Output.
  m_pos = m_vPos;
  m_rot = m_vAngles;
  m_fov = m_fFov * kDegToRad;
  if (m_bDrivingCamera)
    AddSpeedEffects(speed, effect, shake);
  else
    m_fov = std::clamp(m_fov, 0.0f, kMaxFovOnFoot);

  // 21. Backing out is limited, moving in is not.
  FilterOutputDistance();
}

// Applies the pitch correction to a pose passed in by the caller. It keeps its own lagged
// fraction, so this does not disturb the one Update uses.
void ChaseCamera::HandleCollision(ZwV3d& pos, float& dist, ZwV3d& rot, float& fov, Framework::CameraInterpType,
                                  float weight) {
  const ZwV3d look = Add(pos, ZwV3dScaled(ForwardFromAngles(rot.x, rot.y), dist));
  ZwV3d normal;
  const float f = std::max(GetMoveFraction(look, pos, &normal, true), 0.0f);
  const bool groundHit = f < 1.0f && normal.y > 0.707f;
  LagPitchFraction(f, m_fBlendPitchFraction);
  // pos and rot are also the outputs of the call below, so copies keep its inputs from changing
  // while it runs.
  const ZwV3d inPos = pos;
  const ZwV3d inRot = rot;
  float F = 0.0f;
  CalculatePitchCollisionCorrection(look, inPos, inRot, m_fBlendPitchFraction, groundHit, pos, rot, F);
  // Only the field of view is weighted; position and rotation take the full correction. With
  // weight 0.25, fov 1.0 and a corrected 1.2 the result is 1.05.
  fov = (1.0f - weight) * fov + weight * F * kDegToRad;
}

Framework::Camera* ChaseCameraInfo::Create() {
  ResolveTarget();
  auto* camera = new ChaseCamera(this);
  // Init reads its target and distances from these settings, so they must be in place before it
  // runs.
  camera->SetChaseCameraSettings(m_chaseCameraSettings);
  return camera;
}

}  // namespace TULM::Modules
