#pragma once
// The car's player-driver component: while the player drives, his remote
// and nunchuk become the physics vehicle's accelerator and brake pedals,
// steering wheel, hand brake and reverse wish once per update; braking hard
// at speed swaps in softer wheel values so that the car slides. Started and
// stopped by the player's vehicle machine through the car, updated by his
// movement model. The tuning is class-wide, read from its own section.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "physics/base_vehicle.h"

namespace PXD {
class CAttributePacket;
}
class hkConstraintInstance;
class hkGenericConstraintData;
class hkVector4;

namespace TULM::Modules {
class Player;
}

namespace TULM::Vehicles {

class WhiteboxCar;

class PlayerWheeledVehicleDriver : public WheeledVehicleDriver {
 public:
  static constexpr std::uint32_t kInterfaceId = 0x7C32D73B;
  static constexpr std::uint32_t kClassId = 0x7C32D73B;
  static constexpr int kNumInputEvents = 10;
  static constexpr std::uint32_t kInputEventHashes[kNumInputEvents] = {
      0x72D75DDD, 0xE8B44E0B, 0xA0DD1995, 0x926A34E7, 0x24A64FDC,
      0x54C9A756, 0xD378BA0F, 0x094BF238, 0x8E0025CB, 0x248AC107};
  // The metamodel variable the brake lights read.
  static constexpr std::uint32_t kBrakeLightVariable = 3942298314u;
  // mph up to which the rest brake holds a car nobody pushes.
  struct Tuning {
    float m_ControllerDeadZone = 0.2f;
    float m_InitialSteeringSlope = 0.7f;
    float m_SteeringSlopeChangePointX = 0.1f;
    float m_MaxSpeedWithFullSteering = 30.0f;
    float m_AutoRestSpeed = 2.5f;
    std::int32_t m_AutoReverse = 1;
    Common::guid128_t m_ControllerConfigGuid{Common::kClear};
    float m_ExtraTimeToGetOutOfExplodingCar = 0.0f;
    float m_SteeringOutwardRate = 300.0f;
    float m_SteeringInwardRate = 300.0f;
    // Wheel values while the brake pedal is pressed.
    float m_BrakeFrontWheelViscosityFriction = 0.0f;
    float m_BrakeRearWheelViscosityFriction = 0.0f;
    float m_BrakeCollisionSpinDampening = 0.0f;
    std::uint32_t m_BrakeResetTime = 0;
  };
  // The wheel values the slide swaps: front and rear viscosity friction and
  // friction, collision spin damping, torque roll factor.
  struct WheelValues {
    float frontViscosity = 0.0f, rearViscosity = 0.0f;
    float spinDamping = 0.0f;
    std::uint32_t resetTime = 0;
    float frontFriction = 0.0f, rearFriction = 0.0f;
    float torqueRoll = 0.0f;
  };
  // One update's scratch record.
  struct DrivingState {
    float m_Accel = 0.0f;
    float m_Brake = 0.0f;
    float m_Reversing = 0.0f;
    float m_Steering = 0.0f;
    std::int32_t m_HandBrake = 0;
  };

  explicit PlayerWheeledVehicleDriver(WheeledVehicle& vehicle) : WheeledVehicleDriver(vehicle) {}
  ~PlayerWheeledVehicleDriver() override;
  void StartVehicle() override;
  void StopVehicle() override;
  void Update(float dt) override;

  // The class handler of the tuning section (operations 0 and 1).
  static bool HandleAttributes(std::uint32_t classId, const Common::guid128_t& instanceId, std::uint32_t streamHandle,
                               const PXD::CAttributePacket& packet, std::uint32_t operation);
  static Tuning& ClassTuning();
  static void ResetTuning() { ClassTuning() = Tuning(); }

  // The steering after one update from `old` toward the stick's x: slowed
  // above the full-steering speed, turned at most the inward and outward
  // budgets of this frame; maxSteeringAngle is the steering component's (a
  // fraction of 45 degrees).
  static float CalcSteering(float old, float x, float speedMph, float frameTime, float maxSteeringAngle);
  // Whether the car reverses this update.
  static bool CalcTryingToReverse(bool reversing, float speedMph, float accel, float brake);

  bool HasPlayer() const { return m_pPlayer.Get() != nullptr; }
  Modules::Player* GetPlayer() const;
  float GetExtraTimeToGetOutOfExplodingCar() const { return ClassTuning().m_ExtraTimeToGetOutOfExplodingCar; }
  // The slide's state: values swapped in, and blending back.
  bool AreSlideValuesSet() const { return m_slideSet; }
  bool IsSlideBlending() const { return m_slideBlending; }
  const WheelValues& GetOriginalValues() const { return m_OriginalValues; }
  void UpdateWheelFriction(bool handbrakeOn, bool brakeOn);

  // The anti-roll constraint between the world and the chassis: made when
  // driving starts, its limits and world-side basis brought to the level
  // ground frame every 100 ms, gone when driving stops.
  void CreateAngularConstraint();
  void UpdateAngularConstraint();
  void RemoveAngularConstraint();
  // The chassis's heading made level: side, up (world up) and forward.
  static void ComputeGroundTransform(const hkVector4& chassisX, const hkVector4& chassisZ, hkVector4& side,
                                     hkVector4& up, hkVector4& forward);
  hkConstraintInstance* GetAngularConstraint() const { return m_pAngularConstraintInstance; }
  hkGenericConstraintData* GetAngularConstraintData() const { return m_pAngularConstraintData; }
  int GetPitchLimitIndex() const { return m_pitchLimitIndex; }
  int GetRollLimitIndex() const { return m_rollLimitIndex; }
  int GetBasisAIndex() const { return m_basisAIndex; }

  std::uint32_t m_lastConstraintUpdateTime = 0;
  // The player while he drives (held as his entity).
  SafePtr<Framework::Entity> m_pPlayer;

 private:
  WhiteboxCar* Car() const;
  void SaveWheelValues();
  void ApplyWheelValues(const WheelValues& v);
  void Parked(bool halt);
  void CalcAcceleratorAndBrakingInput(DrivingState& state);
  void CalcSteeringInput(DrivingState& state);
  void CalcTryingToReverse(DrivingState& state);
  void CalcHandBrakeInput(DrivingState& state);
  void HonkHorn();

  WheelValues m_OriginalValues;
  WheelValues m_BrakeModifier;
  WheelValues m_mod;
  bool m_slideSet = false;
  bool m_slideBlending = false;
  std::uint32_t m_rollEndTime = 0;
  bool m_configPushed = false;
  // The controls as last told ("Driver:" lines), told again when they change.
  struct ReportedControls {
    float accelerator = 0.0f;
    float brake = 0.0f;
    int steeringQuarters = 0;
    bool handBrake = false;
    bool reversing = false;
    bool operator==(const ReportedControls&) const = default;
  };
  ReportedControls m_reported;
  void ReportControls();
  hkConstraintInstance* m_pAngularConstraintInstance = nullptr;
  hkGenericConstraintData* m_pAngularConstraintData = nullptr;
  int m_basisAIndex = -1;
  int m_pitchLimitIndex = -1;
  int m_rollLimitIndex = -1;
};

}  // namespace TULM::Vehicles
