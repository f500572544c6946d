#pragma once
// The steering models the player's machines share: the ground model turns
// the stick (relative to the camera) into a heading, a speed fraction and a
// turn amount; the strafe model moves while facing a target or the camera;
// (the vehicle model arrives with the vehicle machine).
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/flags32.h"
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"

namespace TULM::Modules {

class EnvCollisionCache;
class Player;

// The controller manager's stick dead zone (its default without one).
float PadDeadZone();

// Surface probes of the context moves, through the cache's ray caster (rays
// on layer 2, filtered by the outer material mask).
// A hit from startPt towards endPt (0.05 past it) whose normal is
// surfaceNormal within 0.01 per component and whose material shares a bit
// with the inner mask; hitPt (if given) gets its point.
bool SurfaceCheck(EnvCollisionCache& cache, const ZwV3d& startPt, const ZwV3d& endPt, const ZwV3d& surfaceNormal,
                  std::uint32_t materialFlagsOuter, std::uint32_t materialFlagsInner, ZwV3d* hitPt = nullptr);
// True when the surface through contactPt ends: SurfaceCheck fails from
// startPt straight at its plane.
bool CheckForEdge(EnvCollisionCache& cache, const ZwV3d& startPt, const ZwV3d& contactPt, const ZwV3d& surfaceNormal,
                  std::uint32_t materialFlagsOuter, std::uint32_t materialFlagsInner, ZwV3d* hitPt = nullptr);
// Moves startPtToRefine sideways (by 0.16, twice at most) away from a side
// where the surface does not reach 0.4 beside surfacePt.
void RefineStartPoint(EnvCollisionCache& cache, ZwV3d& startPtToRefine, const ZwV3d& surfacePt,
                      const ZwV3d& surfaceNormal, std::uint32_t materialFlagsOuter, std::uint32_t materialFlagsInner);

class PlayerMovement {
 public:
  struct Input {
    float m_frameTime = 0.0f;
  };
  struct Output {};
  virtual ~PlayerMovement() = default;
  virtual void Update(const Input&, Output&) {}
  virtual float GetDesiredYaw() { return 0.0f; }

  Player* m_Player = nullptr;
};

class PlayerGroundMovement : public PlayerMovement {
 public:
  // Bit of m_flags: a turn on the spot is asked for.
  static constexpr std::uint32_t kTurnOnTheSpot = 0x1;
  // Above this speed the player turns as he moves.
  static constexpr float g_fMaxSpeedForTranslation = 1.5f;
  // The rotation (degrees) a full turn clip stands for.
  static constexpr float g_fRotAmntForFullTurnAnim = 0.5f;
  struct Output : PlayerMovement::Output {
    float m_SpeedFraction = 0.0f;
    float m_TurnAmount = 0.0f;
  };
  // `output` is the model's own Output.
  void Update(const Input& input, PlayerMovement::Output& output) override;
  float GetDesiredYaw() override { return 0.0f; }
  void InterpretControls(float frameTime);

  Flags32 m_flags{0};
  float m_SpeedFraction = 0.0f;
  float m_TurnAmount = 0.0f;
  float m_SprintStartTime = 0.0f;
  float m_SprintTapTime = 0.0f;
};

class PlayerStrafeMovement : public PlayerMovement {
 public:
  enum Direction : int {
    DIR_NONE = 0,
    DIR_FRONT_LEFT = 1,
    DIR_FRONT_RIGHT = 2,
    DIR_BACK_LEFT = 3,
    DIR_BACK_RIGHT = 4,
  };
  struct Output : PlayerMovement::Output {
    Direction m_direction = DIR_NONE;
  };
  // `output` is the model's own Output.
  void Update(const Input& input, PlayerMovement::Output& output) override;
  float GetDesiredYaw() override;
  void TurntableToTarget(float frameTime, int forcedRotationDirection);
  void InterpretControls(float frameTime);

  SafePtr<Framework::Entity> m_pTarget;
  ZwV3d m_vRequestedTrans{0.0f, 0.0f, 0.0f};
  ZwV3d m_vDesiredVelocity{0.0f, 0.0f, 0.0f};
  Direction m_eMovementDir = DIR_NONE;
  bool m_enableTurning = false;
};

}  // namespace TULM::Modules
