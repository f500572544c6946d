#include "modules/player/groundmovement/player_movement.h"

#include <cmath>

#include "framework/core/camera_manager.h"
#include "framework/core/math_helpers.h"
#include "modules/player/player.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

constexpr float kRadToDeg = 57.2957763671875f;
constexpr float kMaxSpeed = 6.0f;
constexpr float kStickYawDeadBand = 0.05f;
constexpr float kStopThresholdCrouched = 10.0f;
constexpr float kStopThresholdStanding = 90.0f;
constexpr float kSprintRotationMultiplier = 50.0f;
constexpr int kBehaviorCrouched = 1;
constexpr int kBehaviorSprinting = 53;
constexpr float kStrafeTurnRate = 450.0f;
constexpr float kStrafeStickBand = 0.3f;
constexpr float kBoredThreshold = 3.0f;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

float PadDeadZone() {
  const ControllerManager* c = ControllerManager::GetSingletonPtr();
  return c != nullptr ? c->GetTuneVars().iPadDeadZoneRange : ControllerManager::ControllerTuneVars{}.iPadDeadZoneRange;
}

float CameraYaw() {
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  return cameras != nullptr ? cameras->GetActiveCamRot(0).y : 0.0f;
}

}  // namespace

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
  p->ApplyGameMovement();
  ZwV3d velocity{0.0f, 0.0f, 0.0f};
  p->GetVelocity(velocity);
  const float magnitude = p->GetStickMag(ControllerManager::STICK_LEFT, true);
  if (!(magnitude > PadDeadZone())) return;

  const float speed = Clamp(ZwV3dLength(&velocity), 0.0f, kMaxSpeed);
  float stickYaw = p->GetStickHeading(ControllerManager::STICK_LEFT, true);
  if (std::fabs(stickYaw) < kStickYawDeadBand) stickYaw = 0.0f;
  const float desiredYaw = (CameraYaw() + stickYaw) * kRadToDeg;
  const float desiredRotation = LimitAngleDeg(desiredYaw - p->GetPlayerHeading());

  m_SpeedFraction = Clamp(std::fabs(magnitude), 0.0f, 1.0f);
  const bool crouched = p->GetBehaviorFlag(kBehaviorCrouched);
  const float stopThreshold = crouched ? kStopThresholdCrouched : kStopThresholdStanding;

  if (speed > g_fMaxSpeedForTranslation || p->m_ViewTurnAnims == 0 || std::fabs(desiredRotation) < stopThreshold) {
    const float multiplier = p->GetBehaviorFlag(kBehaviorSprinting) ? kSprintRotationMultiplier : p->m_RotSpeedMult;
    const float limit = Clamp(multiplier * speed, p->m_MinRotDegPerSec, p->m_MaxRotDegPerSec);
    float actual = 0.0f;
    p->TurnPlayer(desiredYaw, limit, frameTime, actual, 0);
    m_TurnAmount = Clamp(std::fabs(actual) / g_fRotAmntForFullTurnAnim, 0.0f, 1.0f);
    if (actual < 0.0f) m_TurnAmount = -m_TurnAmount;
    return;
  }
  if (crouched) {
    const float limit = Clamp(p->m_RotSpeedMult * speed, p->m_MinRotDegPerSecCrouch, p->m_MaxRotDegPerSecCrouch);
    float actual = 0.0f;
    p->TurnPlayer(desiredYaw, limit, frameTime, actual, 0);
  }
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
  if (std::fabs(x) < kStrafeStickBand && std::fabs(y) < kStrafeStickBand)
    m_eMovementDir = DIR_NONE;
  else if (y < 0.0f)
    m_eMovementDir = x > 0.0f ? DIR_FRONT_RIGHT : DIR_FRONT_LEFT;
  else
    m_eMovementDir = x > 0.0f ? DIR_BACK_RIGHT : DIR_BACK_LEFT;
  p->m_WQTVariables.m_StrafeBlend =
      m_eMovementDir == DIR_NONE ? 0.0f : std::fabs(std::cos(p->GetStickHeading(ControllerManager::STICK_LEFT, true)));
  p->ApplyGameMovement();
}

// --- the player's turning, boredom and fatigue sound ---

float Player::GetPlayerHeading() const {
  const ZwMatrix* m = GetMatrix();
  return std::atan2(m->at.x, m->at.z) * kRadToDeg;
}

float Player::GetHeadingToTarget(const ZwV3d& pos) const {
  const ZwV3d at = GetPosition();
  return std::atan2(pos.x - at.x, pos.z - at.z) * kRadToDeg;
}

float Player::TurnPlayer(float fDesiredYaw, float fMaxTurnDegPerSec, float frameTime, float& fActualRotThisFrame,
                         int forcedRotationDirection) {
  const float maxThisFrame = fMaxTurnDegPerSec * frameTime;
  float desired = LimitAngleDeg(fDesiredYaw - GetPlayerHeading());
  if (forcedRotationDirection > 0 && desired < 0.0f) desired += 360.0f;
  if (forcedRotationDirection < 0 && desired > 0.0f) desired -= 360.0f;
  const float actual = desired < 0.0f ? std::max(desired, -maxThisFrame) : std::min(desired, maxThisFrame);
  fActualRotThisFrame = LimitAngleDeg(actual);
  if (fActualRotThisFrame != 0.0f) Rotate(ZwV3d{0.0f, 1.0f, 0.0f}, fActualRotThisFrame * kDegToRad);
  return desired;
}

void Player::CheckBored(float dt) {
  if (m_boredTimer < 0.0f) return;
  if (m_boredTimer >= kBoredThreshold) {
    // The look-around goes to the head tracking's interest points.
    m_boredTimer = -1.0f;
    PlayerReportChannel().Print("Player: bored, looks around\n");
    return;
  }
  m_boredTimer += dt;
}

void Player::PlayFatigueAudio(bool start) {
  if (start == m_fatigueAudioPlaying) return;
  m_fatigueAudioPlaying = start;
  if (start) m_fatigueSoundVolume = 0.2f;
  PlayerReportChannel().Print("Player: fatigue breathing %s\n", start ? "starts" : "stops");
}

void Player::SetFatigueSoundVolume(float volume) { m_fatigueSoundVolume = volume; }

}  // namespace TULM::Modules
