/*
 * Turns the left stick into player rotation and values for the animation blend, in a ground model
 * and a strafe model that both rotate the player through Player::TurnPlayer. The ground model
 * steers toward the camera yaw plus the stick yaw and decides between turning while moving and a
 * turn on the spot; the strafe model faces a target or the camera and reduces the stick to a
 * diagonal direction. Beside them stand ray probes that look for a surface of a given normal and
 * material, and the player's boredom timer and two-part fatigue sound. Stick and camera angles are
 * in radians, headings and turn rates in degrees.
 */
#include "modules/player/groundmovement/player_movement.h"

#include <cmath>

#include "audio/audio_system.h"
#include "framework/core/camera_manager.h"
#include "framework/core/math_helpers.h"
#include "modules/envcollisioncache/env_collision_cache.h"
#include "modules/player/player.h"
#include "physics/kz_material.h"
#include "physics/world_ray_cast_input.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

constexpr float kRadToDeg = 57.2957763671875f;
constexpr float kMaxSpeed = 6.0f;
constexpr float kStickYawDeadBand = 0.05f;
// Degrees between heading and wanted direction from which a turn on the spot may begin: 30 degrees
// suffice when crouched but not when standing.
constexpr float kStopThresholdCrouched = 10.0f;
constexpr float kStopThresholdStanding = 90.0f;
constexpr float kSprintRotationMultiplier = 50.0f;
constexpr int kBehaviorCrouched = 1;
constexpr int kBehaviorSprinting = 53;
constexpr float kStrafeTurnRate = 450.0f;
constexpr float kStrafeStickBand = 0.3f;
constexpr float kBoredThreshold = 3.0f;
// The surface probes.
constexpr unsigned int kProbeLayerMask = 0x2;
constexpr float kProbeReachPast = 0.05f;
// Compared for each component of the normal, which allows a tilt of only about half a degree.
constexpr float kProbeNormalTolerance = 0.01f;
constexpr float kRefineSide = 0.4f;
constexpr float kRefineReach = 1.05f;
constexpr float kRefineStep = 0.16f;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

float CameraYaw() {
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  return cameras != nullptr ? cameras->GetActiveCamRot(0).y : 0.0f;
}

ZwV3d Add(const ZwV3d& a, const ZwV3d& b, float k) { return ZwV3d{a.x + b.x * k, a.y + b.y * k, a.z + b.z * k}; }

}  // namespace

// Falls back to the default of the tuning struct when there is no controller manager, so the
// callers need no test of their own.
float PadDeadZone() {
  const ControllerManager* c = ControllerManager::GetSingletonPtr();
  return c != nullptr ? c->GetTuneVars().iPadDeadZoneRange : ControllerManager::ControllerTuneVars{}.iPadDeadZoneRange;
}

// --- the surface probes ---

bool SurfaceCheck(EnvCollisionCache& cache, const ZwV3d& startPt, const ZwV3d& endPt, const ZwV3d& surfaceNormal,
                  std::uint32_t materialFlagsOuter, std::uint32_t materialFlagsInner, ZwV3d* hitPt) {
  const ZwV3d d{endPt.x - startPt.x, endPt.y - startPt.y, endPt.z - startPt.z};
  const float length = ZwV3dLength(&d);
  // Also refuses a length that is not a number, and protects the division below.
  if (!(length > 0.0f)) return false;
  // Lengthens the ray so that a surface lying exactly at endPt is still crossed. For a 2 unit
  // probe the factor is 0.05 / 2 = 0.025, which ends the ray at 2.05.
  const ZwV3d end = Add(endPt, d, kProbeReachPast / length);
  Havok::FilteredWorldRayCastInput input(startPt, end, kProbeLayerMask, materialFlagsOuter, nullptr, 0);
  hkClosestRayHitCollector closest;
  cache.CastRay(input, closest, false);
  if (!closest.hasHit()) return false;
  const hkWorldRayCastOutput& hit = closest.getHit();
  if (std::fabs(hit.m_normal(0) - surfaceNormal.x) > kProbeNormalTolerance ||
      std::fabs(hit.m_normal(1) - surfaceNormal.y) > kProbeNormalTolerance ||
      std::fabs(hit.m_normal(2) - surfaceNormal.z) > kProbeNormalTolerance)
    return false;
  // The outer flags went into the ray cast's input; the inner ones are tested on the closest hit
  // alone. A single shared bit is enough.
  const KZMaterial* material = Havok::GetMaterialHitByRaycast(hit);
  if (material == nullptr || (static_cast<std::uint32_t>(material->m_materialFlags) & materialFlagsInner) == 0)
    return false;
  // The fraction belongs to the lengthened ray, so it must be applied to end and not to endPt. A
  // surface 2 units away on a 2.05 ray has a fraction of about 0.976; applied to the unextended 2
  // units it would land at 1.95.
  if (hitPt != nullptr)
    *hitPt = Add(startPt, ZwV3d{end.x - startPt.x, end.y - startPt.y, end.z - startPt.z}, hit.m_hitFraction);
  return true;
}

bool CheckForEdge(EnvCollisionCache& cache, const ZwV3d& startPt, const ZwV3d& contactPt, const ZwV3d& surfaceNormal,
                  std::uint32_t materialFlagsOuter, std::uint32_t materialFlagsInner, ZwV3d* hitPt) {
  // Signed distance from startPt to the plane through contactPt, which needs surfaceNormal to be
  // of unit length. The probe then goes straight to that plane, and an edge is reported when no
  // matching surface is found there. A start point already on the plane gives a probe without
  // length and so counts as an edge. hitPt is filled in only when the result is false.
  const float toPlane = (startPt.x - contactPt.x) * surfaceNormal.x + (startPt.y - contactPt.y) * surfaceNormal.y +
                        (startPt.z - contactPt.z) * surfaceNormal.z;
  const ZwV3d end = Add(startPt, surfaceNormal, -toPlane);
  return !SurfaceCheck(cache, startPt, end, surfaceNormal, materialFlagsOuter, materialFlagsInner, hitPt);
}

// Checks that the surface extends 0.4 to either side of the contact and, where it does not, shifts
// the start point sideways by 0.16 or 0.32 away from the failing side. The point is left alone
// when both sides hold or when the approach has no horizontal part.
void RefineStartPoint(EnvCollisionCache& cache, ZwV3d& startPtToRefine, const ZwV3d& surfacePt,
                      const ZwV3d& surfaceNormal, std::uint32_t materialFlagsOuter, std::uint32_t materialFlagsInner) {
  ZwV3d start{0.0f, 0.0f, 0.0f};
  cache.GetRayCastsStartPt(start);
  ZwV3d approach{surfacePt.x - start.x, 0.0f, surfacePt.z - start.z};
  const float length = ZwV3dLength(&approach);
  if (!(length > 0.0f)) return;
  approach = ZwV3d{approach.x / length, 0.0f, approach.z / length};
  // Right of the approach, as the cache's directions have it.
  const ZwV3d right{-approach.z, 0.0f, approach.x};
  // A probe 0.4 to one side of the surface point, from the ray start, both
  // moved by `shift`.
  const auto probe = [&](const ZwV3d& side, const ZwV3d& shift) {
    const ZwV3d from = Add(start, shift, 1.0f);
    const ZwV3d target = Add(Add(surfacePt, shift, 1.0f), side, kRefineSide);
    // The reach of 1.05 comes on top of the extension in SurfaceCheck: a target 2 units away is
    // probed to 2.1 and then to 2.15.
    const ZwV3d end = Add(from, ZwV3d{target.x - from.x, target.y - from.y, target.z - from.z}, kRefineReach);
    return SurfaceCheck(cache, from, end, surfaceNormal, materialFlagsOuter, materialFlagsInner);
  };
  const ZwV3d none{0.0f, 0.0f, 0.0f};
  const ZwV3d left{-right.x, 0.0f, -right.z};
  const bool rightHeld = probe(right, none);
  const bool leftHeld = probe(left, none);
  if (rightHeld && leftHeld) return;
  // Away from the side that failed, which is probed again from there.
  const ZwV3d away = rightHeld ? right : left;
  const ZwV3d failed = rightHeld ? left : right;
  startPtToRefine = Add(startPtToRefine, away, kRefineStep);
  // The failed side is probed again from the shifted position, and only a second failure adds the
  // second step.
  if (!probe(failed, Add(none, away, kRefineStep))) startPtToRefine = Add(startPtToRefine, away, kRefineStep);
}

// --- the ground model ---

void PlayerGroundMovement::Update(const Input& input, PlayerMovement::Output& output) {
  m_flags.mFlags = 0;
  m_SpeedFraction = 0.0f;
  m_TurnAmount = 0.0f;
  InterpretControls(input.m_frameTime);
  auto& out = static_cast<Output&>(output);
  out.m_SpeedFraction = m_SpeedFraction;
  out.m_TurnAmount = m_TurnAmount;
}

void PlayerGroundMovement::InterpretControls(float frameTime) {
  Player* p = m_Player;
  if (p == nullptr) return;
  // Comes before the dead zone test, so it also runs on frames without stick input.
  p->ApplyGameMovement();
  ZwV3d velocity{0.0f, 0.0f, 0.0f};
  p->GetVelocity(velocity);
  const float magnitude = p->GetStickMag(ControllerManager::STICK_LEFT, true);
  if (!(magnitude > PadDeadZone())) return;

  const float speed = Clamp(ZwV3dLength(&velocity), 0.0f, kMaxSpeed);
  float stickYaw = p->GetStickHeading(ControllerManager::STICK_LEFT, true);
  // Stick angles within about 2.9 degrees of straight ahead snap to the camera's direction.
  if (std::fabs(stickYaw) < kStickYawDeadBand) stickYaw = 0.0f;
  const float desiredYaw = (CameraYaw() + stickYaw) * kRadToDeg;
  const float desiredRotation = LimitAngleDeg(desiredYaw - p->GetPlayerHeading());

  m_SpeedFraction = Clamp(std::fabs(magnitude), 0.0f, 1.0f);
  const bool crouched = p->GetBehaviorFlag(kBehaviorCrouched);
  const float stopThreshold = crouched ? kStopThresholdCrouched : kStopThresholdStanding;

  // Turning while moving is used when the player is already fast, when turn animations are off, or
  // when the angle is small. Only if all three fail does the code below ask for a turn on the
  // spot.
  if (speed > g_fMaxSpeedForTranslation || p->m_ViewTurnAnims == 0 || std::fabs(desiredRotation) < stopThreshold) {
    const float multiplier = p->GetBehaviorFlag(kBehaviorSprinting) ? kSprintRotationMultiplier : p->m_RotSpeedMult;
    // The turn rate grows with speed within the player's limits: sprinting at the cap of 6 asks
    // for 50 * 6 = 300 degrees per second before clamping.
    const float limit = Clamp(multiplier * speed, p->m_MinRotDegPerSec, p->m_MaxRotDegPerSec);
    float actual = 0.0f;
    p->TurnPlayer(desiredYaw, limit, frameTime, actual, 0);
    // Based on the rotation really made this frame, not the one wanted, so the lean matches what
    // is seen. The sign is put back afterwards.
    m_TurnAmount = Clamp(std::fabs(actual) / g_fRotAmntForFullTurnAnim, 0.0f, 1.0f);
    if (actual < 0.0f) m_TurnAmount = -m_TurnAmount;
    return;
  }
  // A crouched player is also rotated here while the turn clip is requested; a standing one is not
  // rotated by this method.
  if (crouched) {
    const float limit = Clamp(p->m_RotSpeedMult * speed, p->m_MinRotDegPerSecCrouch, p->m_MaxRotDegPerSecCrouch);
    float actual = 0.0f;
    p->TurnPlayer(desiredYaw, limit, frameTime, actual, 0);
  }
  // The angle is at least 10 degrees by now, so this yields 1 or -1, and the sign alone selects
  // the right or left turn clip.
  m_TurnAmount = Clamp(desiredRotation, -1.0f, 1.0f);
  m_flags.mFlags |= kTurnOnTheSpot;
}

// --- the strafe model ---

void PlayerStrafeMovement::Update(const Input& input, PlayerMovement::Output& output) {
  InterpretControls(input.m_frameTime);
  static_cast<Output&>(output).m_direction = m_eMovementDir;
}

float PlayerStrafeMovement::GetDesiredYaw() {
  Player* p = m_Player;
  if (p == nullptr) return 0.0f;
  // The target is looked up on each call, and the camera takes over whenever there is none.
  if (const Framework::Entity* target = m_pTarget.Get()) return p->GetHeadingToTarget(target->GetPosition());
  // 100 units ahead along the camera's forward axis.
  const ZwV3d rot = Framework::CameraManager::GetSingletonPtr() != nullptr
                        ? Framework::CameraManager::GetSingletonPtr()->GetActiveCamRot(0)
                        : ZwV3d{0.0f, 0.0f, 0.0f};
  const ZwV3d forward{std::sin(rot.y) * std::cos(rot.x), -std::sin(rot.x), std::cos(rot.y) * std::cos(rot.x)};
  const ZwV3d at = p->GetPosition();
  return p->GetHeadingToTarget(ZwV3d{at.x + 100.0f * forward.x, at.y, at.z + 100.0f * forward.z});
}

void PlayerStrafeMovement::TurntableToTarget(float frameTime, int forcedRotationDirection) {
  if (m_Player == nullptr) return;
  float actual = 0.0f;
  m_Player->TurnPlayer(GetDesiredYaw(), kStrafeTurnRate, frameTime, actual, forcedRotationDirection);
}

void PlayerStrafeMovement::InterpretControls(float frameTime) {
  Player* p = m_Player;
  if (p == nullptr) return;
  if (m_enableTurning) TurntableToTarget(frameTime, 0);
  float x = 0.0f, y = 0.0f;
  p->GetStickDir(ControllerManager::STICK_LEFT, x, y, true, false);
  // Both axes must be inside the band to count as no movement. Otherwise only diagonals exist: a
  // stick pushed straight forward, x 0 and y -1, gives DIR_FRONT_LEFT, because an x of exactly
  // zero falls to the left.
  if (std::fabs(x) < kStrafeStickBand && std::fabs(y) < kStrafeStickBand)
    m_eMovementDir = DIR_NONE;
  else if (y < 0.0f)
    m_eMovementDir = x > 0.0f ? DIR_FRONT_RIGHT : DIR_FRONT_LEFT;
  else
    m_eMovementDir = x > 0.0f ? DIR_BACK_RIGHT : DIR_BACK_LEFT;
  // A stick heading of 0 or half a turn gives 1, and a quarter turn to either side gives 0.
  p->m_WQTVariables.m_StrafeBlend =
      m_eMovementDir == DIR_NONE ? 0.0f : std::fabs(std::cos(p->GetStickHeading(ControllerManager::STICK_LEFT, true)));
  p->ApplyGameMovement();
}

// --- the player's turning, boredom and fatigue sound ---

float Player::GetPlayerHeading() const {
  // Zero degrees lies along +z and 90 along +x. GetHeadingToTarget uses the same convention, so
  // the two can be subtracted.
  const ZwMatrix* m = GetMatrix();
  return std::atan2(m->at.x, m->at.z) * kRadToDeg;
}

float Player::GetHeadingToTarget(const ZwV3d& pos) const {
  const ZwV3d at = GetPosition();
  return std::atan2(pos.x - at.x, pos.z - at.z) * kRadToDeg;
}

// Rotates by at most one frame's share and returns the whole angle that was wanted before
// limiting. At 300 degrees per second and 0.02 s the share is 6: with 40 degrees to go the player
// turns 6, fActualRotThisFrame is 6 and the result is 40.
float Player::TurnPlayer(float fDesiredYaw, float fMaxTurnDegPerSec, float frameTime, float& fActualRotThisFrame,
                         int forcedRotationDirection) {
  const float maxThisFrame = fMaxTurnDegPerSec * frameTime;
  float desired = LimitAngleDeg(fDesiredYaw - GetPlayerHeading());
  // A forced direction takes the long way round when needed: -30 degrees with a positive direction
  // becomes 330. Zero leaves the angle as it is.
  if (forcedRotationDirection > 0 && desired < 0.0f) desired += 360.0f;
  if (forcedRotationDirection < 0 && desired > 0.0f) desired -= 360.0f;
  const float actual = desired < 0.0f ? std::max(desired, -maxThisFrame) : std::min(desired, maxThisFrame);
  fActualRotThisFrame = LimitAngleDeg(actual);
  if (fActualRotThisFrame != 0.0f) Rotate(ZwV3d{0.0f, 1.0f, 0.0f}, fActualRotThisFrame * kDegToRad);
  return desired;
}

void Player::CheckBored(float dt) {
  // A negative timer means the look-around has already been started; it stays off until something
  // sets the timer to zero or more.
  if (m_boredTimer < 0.0f) return;
  if (m_boredTimer >= kBoredThreshold) {
    // The look-around goes to the head tracking's interest points.
    LookInCameraDirection(false);
    SetHeadtrackingLOD(3);
    SetInterestPointHeadtracking(true);
    m_boredTimer = -1.0f;
    PlayerReportChannel().Print("Player: bored, looks around\n");
    return;
  }
  m_boredTimer += dt;
}

// Can be called on every frame of a tiring sprint: while a sound is held it changes nothing
// audible. Once both parts have played out the handle is zero again, and the next call starts over
// with the first part.
void Player::PlayFatigueAudio(bool start) {
  if (start != m_fatigueAudioPlaying)
    PlayerReportChannel().Print("Player: fatigue breathing %s\n", start ? "starts" : "stops");
  m_fatigueAudioPlaying = start;
  if (!start) {
    StopFatigueSound();
    return;
  }
  if (m_hFatigueSound != 0) return;
  m_fatigueSoundVolume = kFatigueFirstVolume;
  m_hFatigueSound = PlayFatigueSound(kFatigueFirstPart);
  if (m_hFatigueSound != 0) Audio::SoundManager::SetVolume(m_hFatigueSound, kFatigueFirstVolume);
  m_bIsFirstFatigueSoundDone = 0;
}

// The volume is stored even when no sound is playing, but it reaches the audio system only through
// a live handle.
void Player::SetFatigueSoundVolume(float volume) {
  m_fatigueSoundVolume = volume;
  if (m_hFatigueSound != 0) Audio::SoundManager::SetVolume(m_hFatigueSound, volume);
}

std::uint32_t Player::PlayFatigueSound(const char* name) {
  Audio::PlaybackOpts options;
  options.cb = &FatigueSoundStatus;
  // The player goes along as user data, since the static FatigueSoundStatus has no other way to
  // find its instance.
  options.pUserData = this;
  return PlaySound(name, &options);
}

void Player::StopFatigueSound() {
  if (m_hFatigueSound == 0) return;
  // The callback is detached before the stop. Otherwise an end notice caused by the stop could
  // still match m_hFatigueSound and start the second part.
  Audio::SoundManager::SetPlaybackCallback(m_hFatigueSound, nullptr, nullptr);
  Audio::SoundManager::Stop(m_hFatigueSound);
  m_hFatigueSound = 0;
  m_bIsFirstFatigueSoundDone = 0;
}

void Player::FatigueSoundStatus(std::uint32_t handle, Audio::TrackCallbackReason reason, void* context) {
  if (context != nullptr) static_cast<Player*>(context)->AudioStatusCallback(handle, reason);
}

void Player::AudioStatusCallback(std::uint32_t handle, Audio::TrackCallbackReason reason) {
  // Only the end of the sound now held matters; a late notice for an earlier handle is ignored.
  if (reason != Audio::TRACK_CB_END || handle == 0 || handle != m_hFatigueSound) return;
  if (m_bIsFirstFatigueSoundDone == 0) {
    // The new handle replaces the ended one, so the end of the second part comes back here and
    // takes the other branch.
    m_hFatigueSound = PlayFatigueSound(kFatigueSecondPart);
    m_bIsFirstFatigueSoundDone = 1;
    m_fatigueSoundVolume = kFatigueSecondVolume;
    if (m_hFatigueSound != 0) Audio::SoundManager::SetVolume(m_hFatigueSound, kFatigueSecondVolume);
  } else {
    m_hFatigueSound = 0;
    m_bIsFirstFatigueSoundDone = 0;
  }
}

}  // namespace TULM::Modules
