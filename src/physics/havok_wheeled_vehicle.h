#pragma once
// The kit vehicle instance with the game's own simulation step. Full mode
// runs the kit's whole vehicle simulation; simple mode hard-keyframes the
// chassis along a kinematic path and runs the full step only every few
// steps; linear mode carries the chassis on at its velocity. Without the
// ground's collision loaded (support geometry), full mode holds the car
// still and weightless and simple mode drives it on without gravity.
#include <cstdint>

#include "engine/core/matrix.h"
#include "physkit/vehicle.h"

namespace TULM::Vehicles {

enum HavokWheeledVehicleMode {
  LINEAR_HAVOK_VEHICLE_MODE = 0,
  FULL_HAVOK_VEHICLE_MODE = 1,
  SIMPLE_HAVOK_VEHICLE_MODE = 2,
};

extern const hkVector4 kDefaultVehicleWorldUp;
// Steps between the full steps of simple mode.
extern int gSimpleVehicleUpdateDelay;

class HavokWheeledVehicle : public hkVehicleInstance {
 public:
  // m_hkVehicleFlags.
  static constexpr std::uint32_t HAS_SUPPORT_GEOMETRY = 0x02;
  static constexpr std::uint32_t FORCE_FULL_BODY_UPDATE = 0x04;
  static constexpr std::uint32_t UP_VECTOR_CHANGING = 0x08;
  static constexpr std::uint32_t UP_VECTOR_WAS_CHANGING = 0x10;
  // Below this wheelbase simple mode does not turn the car (it would
  // divide by nothing).
  static constexpr float kMinWheelbase = 1e-4f;

  explicit HavokWheeledVehicle(hkRigidBody* chassis);

  void init() override;
  void applyAction(const hkStepInfo& step) override;

  HavokWheeledVehicleMode GetMode() const { return m_Mode; }
  void SetMode(HavokWheeledVehicleMode mode) { m_Mode = mode; }
  int CountNumWheelsInContact() const;
  void ResetSimpleUpdates();
  void Prepare();
  void ForceActivate();
  void SetMatrix(const ZwMatrixTag& matrix);
  void SetPosition(const ZwV3d& position);
  void SetRotation(const ZwV3d& axis, float radians);
  void SetRotation(const ZwMatrixTag& matrix);
  void GetMatrix(ZwMatrixTag& out) const;
  void ResetMotion();
  void ClearTireSlipValues();

  int m_simpleUpdateTicker = 0;
  hkVector4 m_upVector;
  float m_maxForwardSpeed = 80.0f;
  float m_maxReversingSpeed = -80.0f;
  float m_maxAcceleration = 30.0f;
  float m_maxDeceleration = 30.0f;
  float m_fFrontOffset = 0.0f;
  float m_wheelbaseLength = 0.0f;
  HavokWheeledVehicleMode m_Mode = FULL_HAVOK_VEHICLE_MODE;
  std::uint32_t m_hkVehicleFlags = 0;
  hkVehicleStepScratch m_scratch;

 private:
  void TakeScratch(bool collisionOnly);
  void ReturnScratch();
  void updateBodiesInfo(const hkStepInfo& step);
  void updateBodiesInfo_Full(const hkStepInfo& step);
  void updateBodiesInfo_WheelSpin();
  void updateBodiesInfo_UpVector();
  void updateComponents(const hkStepInfo& step);
  void doSimulationStep(const hkStepInfo& step);
  void applyVehicle_AntiGrav(const hkStepInfo& step);
  void doSimulationStep_Linear(const hkStepInfo& step);
  void doSimulationStep_SimpleInBetween(const hkStepInfo& step);
  void keyframeSimpleVehicle(const hkStepInfo& step, float speed, float steer, const hkVector4& up);
  void applyAntiGravityAndHardKeyframe(const hkVector4& position, const hkQuaternion& rotation,
                                       const hkStepInfo& step, hkRigidBody* body);
  void MakeDynamicIfFixed();
};

}  // namespace TULM::Vehicles
