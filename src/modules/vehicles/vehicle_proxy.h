#pragma once
// The brain's view of its car: the car's forward vector and front bumper
// point, cached for one frame, a large look-ahead box in front of the car,
// and three questions the vehicle machines ask: which way to turn the wheel
// for a point or heading, whether a sphere can travel from the bumper to a
// point, and whether something is about to be hit.
#include <cstdint>

#include "engine/core/vector.h"

class hkAabbPhantom;

namespace TULM::Vehicles {
class WheeledVehicle;
}

namespace TULM::Modules {

class VehicleProxy {
 public:
  static constexpr float LA_PHANTOM_FRONT_OFFSET = 2.4695122f;
  static constexpr float kCastRadius = 0.83841467f;
  static constexpr float kCastHeight = 1.3719512f;
  static constexpr float kCastTolerance = 1.1920929e-07f;
  static constexpr unsigned int kMaxExcluded = 3;
  static constexpr float kSlowSpeed = 1.1178862f;  // 2.5 mph
  static constexpr float kFifteenMph = 6.7073169f;
  static const ZwV3d ms_kLookaheadPhantomBox[8];

  // Answers of CheckForObstacles.
  enum : int { kNoObstacle = -1, kObstacleAhead = 1, kObstacleTouching = 2 };

  explicit VehicleProxy(Vehicles::WheeledVehicle* vehicle) : m_pVehicle(vehicle) {}
  virtual ~VehicleProxy();
  VehicleProxy(const VehicleProxy&) = delete;
  VehicleProxy& operator=(const VehicleProxy&) = delete;

  ZwV3d GetHeadingVecNormalized();
  ZwV3d GetFrontBumperPosition();
  void InvalidateCaches() {
    m_HeadingVecNormalizedCached = 0;
    m_FrontBumperPositionCached = 0;
  }
  bool ActivatePhantom();
  void UpdatePhantom();
  void ReleasePhantom();
  bool CanReach(const ZwV3d& targetPos, const unsigned int* excludeIds, unsigned int numExcluded);
  // More than kMaxExcluded exclusions are refused: "not clear".
  bool ProxyCast(const ZwV3d& startPos, const ZwV3d& targetPos, const unsigned int* excludeIds,
                 unsigned int numExcluded) const;
  float CalculateSteeringControl(const ZwV3d& destinationPos);
  float CalculateSteeringControl(float desiredDirection) const;
  float GetAngleToPosition(const ZwV3d& pos) const;
  int CheckForObstacles();

  Vehicles::WheeledVehicle* GetVehicle() const { return m_pVehicle; }
  hkAabbPhantom* GetPhantom() const { return m_pLookaheadPhantom; }

  Vehicles::WheeledVehicle* m_pVehicle;
  hkAabbPhantom* m_pLookaheadPhantom = nullptr;
  ZwV3d m_HeadingVecNormalized{0.0f, 0.0f, 0.0f};
  ZwV3d m_FrontBumperPosition{0.0f, 0.0f, 0.0f};
  std::uint32_t m_HeadingVecNormalizedCached = 0;
  std::uint32_t m_FrontBumperPositionCached = 0;
};

}  // namespace TULM::Modules
