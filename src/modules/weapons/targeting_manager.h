#pragma once
// The player's targeting manager as the HUD, the actionable search and the
// player's machines use it: where the free-aim cursor points (relative to
// the camera), how fast the targeting reticule spins, the per-query
// targeting record and the destructibles registered as targets. Until the
// weapons subsystem brings its scoring, a query picks the target a test set,
// else the nearest living sentient within 20 m inside a 45-degree cone of
// the eye, and switches and flicks by the same rule; each target gets eight
// pressure points on named bones.
#include <cstdint>
#include <vector>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class Destructible;
class Player;
class Sentient;
struct RegisteredTarget;

enum TARGETING_MODE : int {
  TARGETING_MODE_SHOOT_3RDPERSON = 0,
  TARGETING_MODE_HANDTOHAND = 1,
  TARGETING_MODE_VEHICLES = 2,
  TARGETING_MODE_DOORS = 3,
};

// One pressure point of a target: the bone it sits on and how the pip
// moves around it.
struct PressurePoint {
  const char* boneName = nullptr;
  float snapRadius = 0.0f;
  float gravityWellRadius = 0.0f;
  float gravity = 0.0f;
  float moveSpeed = 0.0f;
  std::uint32_t priority = 0;
  std::uint32_t postSnapTimeout = 0;  // milliseconds
  std::uint32_t flags = 0;             // bit 0: positional movement
  std::uint32_t boneType = 0;          // a PipBoneType
};

struct PipConfigParameters {
  static constexpr std::uint32_t kMaxPips = 8;
  float horizontalMargin = 0.0f, verticalMargin = 0.0f;
  std::uint32_t numPips = 0;
  std::uint32_t initialPressurePoint = 0;
  PressurePoint pressurePoints[kMaxPips];
};

// The manager's record of a target it has handed out.
struct RegisteredTarget : SafeObj {
  SafePtr<Framework::Entity> m_pEntity;
  PipConfigParameters m_pipConfig;
};

// One targeting query: how to look, from where, and what was found.
struct TargetingInfo {
  static constexpr std::uint32_t kNoPip = 8;
  // m_inputFlags.
  static constexpr std::uint32_t kInputSwitch = 0x1;
  static constexpr std::uint32_t kInputFlickLeft = 0x2;
  static constexpr std::uint32_t kInputFlickRight = 0x4;
  static constexpr std::uint32_t kInputPassive = 0x8;
  static constexpr std::uint32_t kInputLockPressed = 0x10;
  // m_pipFlags.
  static constexpr std::uint32_t kPipSnapped = 0x1;
  static constexpr std::uint32_t kPipMoved = 0x2;
  static constexpr std::uint32_t kPipPulled = 0x8;

  int m_mode = -1;
  ZwV3d m_eyePosition{0.0f, 0.0f, 0.0f};
  ZwV3d m_eyeFwd{0.0f, 0.0f, 1.0f};
  std::uint32_t m_inputFlags = 0;
  std::uint32_t m_pipIndex = kNoPip;
  float m_pipOffsetHorizontal = 0.0f, m_pipOffsetVertical = 0.0f;
  float m_pipOffsetHorizontalPrev = 0.0f, m_pipOffsetVerticalPrev = 0.0f;
  std::uint32_t m_pipFlags = 0;
  SafePtr<Framework::Entity> m_pTarget;
  SafePtr<RegisteredTarget> m_pTargetInfo;
  ZwV3d m_targetPosition{0.0f, 0.0f, 0.0f};
  ZwV3d m_targetBracketPosition{0.0f, 0.0f, 0.0f};
  std::uint32_t m_outputFlags = 0;

  // The current pressure point's values (the initial point's while none is
  // current), scaled by the manager's tuners; 0 without a target record.
  float GetPipSpeed() const;
  float GetPipGravity() const;
  float GetPipGravityWellRadius() const;
  std::uint32_t GetPipSnapTimeout() const;
  bool IsPipMovementPositional() const;
  std::uint32_t GetPipBoneType() const;
  bool IsPipOfType(std::uint32_t type) const { return GetPipBoneType() == type; }
  // The current point's bone on the target (point 0 while none is current);
  // `out` is left alone without a target or bone.
  void GetCurrentBoneWorldPosition(ZwV3d& out) const;

  // The pip box is -1..1 on both axes around the current point.
  void MoveAndClipPip(float dx, float dy);
  // Where the pip is, in the pointer's sense: the offset reversed, as the
  // steering deltas built from it are reversed again before they move it.
  void GetPipPosition(float& x, float& y) const {
    x = -m_pipOffsetHorizontal;
    y = -m_pipOffsetVertical;
  }
  void ConvertNormalizedToPipPosition(float nx, float ny, float& x, float& y) const;

 private:
  const PressurePoint* CurrentPoint() const;
};

class TargetingManager : public Singleton<TargetingManager> {
 public:
  TargetingManager() = default;
  ~TargetingManager() override = default;
  static constexpr float ReticuleRotationSpeed = 0.2f;

  // The destructibles that can be targeted; each one once.
  void RegisterDestructible(Destructible* destructible);
  void DeregisterDestructible(const Destructible* destructible);
  // Drops every registered destructible whose target references have ended
  // (and any that is gone).
  void BatchDeregisterDestructibles();
  bool IsDestructibleRegistered(const Destructible* destructible) const;
  std::size_t GetNumDestructibleTargets() const { return m_destructibleTargets.size(); }

  ZwV3d mRelativeFreeAimCursorPosition{0.0f, 0.0f, 0.0f};
  // The world position under the free-aim cursor.
  ZwV3d mFreeAimCursorPosition{0.0f, 0.0f, 0.0f};

  // How far and how wide a query looks.
  static constexpr float kRange = 20.0f;
  static constexpr float kConeDegrees = 45.0f;
  // Output bits the manager writes.
  static constexpr std::uint32_t kOutputNewTarget = 0x1;

  // The record's eye frame: the player's position and facing.
  static void FillPositionAndAngles(const Player& player, TargetingInfo& info, bool forPlayer);
  // Runs the record's query: a passive query or a lock keeps a target that
  // is still valid; a switch takes the next candidate, a flick the nearest
  // one to that side; a lost target is picked again. Writes the target's
  // positions, its record and, for a new target, the pip's starting point.
  static void Update(TargetingInfo& info);
  // Drops the record's target when it is no longer a valid target.
  static void ClearUnregisteredTarget(TargetingInfo& info);
  // Snaps a pip moved by the player onto its point when it lies within
  // `radius`: flag 0x1 set, 0x2 cleared, the offset kept as the previous one
  // and zeroed. True when it snapped.
  static bool SnapPip(TargetingInfo& info, float radius);

  // The target every query answers while set (tests and scripts).
  void SetTestTarget(Framework::Entity* target) { m_pTestTarget = target; }
  // The candidate rule: a living sentient other than `self` within range
  // and inside the cone around the eye direction (with `anyAngle`, anywhere
  // in front of the eye).
  static bool IsCandidate(const Sentient& sentient, const Framework::Entity* self, const TargetingInfo& info,
                          bool anyAngle);
  // The registered record of an entity, made on first use; null when every
  // record is taken.
  RegisteredTarget* RegisterTarget(Framework::Entity* entity);

  // The pointer this frame, in pointer units from the screen centre, and
  // where the pointer's edge gradients start and end.
  struct DPDPosition {
    float x = 0.0f;
    float y = 0.0f;
  };
  DPDPosition mCurrentFrameDPD;
  static constexpr float gradientStartHorizontal = 200.0f;
  static constexpr float gradientStartVertical = 500.0f;
  static constexpr float gradientEndHorizontal = 850.0f;
  static constexpr float gradientEndVertical = 850.0f;

  float m_pipSpeedTuner = 1.0f;
  float m_pipGravityTuner = 1.0f;
  float m_pipGravityWellRadiusTuner = 1.0f;
  std::uint32_t m_pipSnapTimeoutTuner = 1;

  static constexpr int kMaxRegisteredTargets = 32;

 private:
  Framework::Entity* Pick(const TargetingInfo& info, const Framework::Entity* current, std::uint32_t input) const;

  std::vector<SafePtr<Destructible>> m_destructibleTargets;
  SafePtr<Framework::Entity> m_pTestTarget;
  RegisteredTarget m_targets[kMaxRegisteredTargets];
};

}  // namespace TULM::Modules
