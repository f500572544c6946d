#pragma once
// The driver of an AI car. Placed with the car it drives, it owns the car's
// tree of vehicle state machines and starts the machine its brain type asks
// for: none when idle, civilian driving, or the chase at an offset; a
// scripted sequence aimed at the car replaces that machine for its time.
// The machines write five control requests into the brain; once a frame the
// brain adjusts them to the wheels' slip and skid, limits how fast the
// steering grows, and hands them to the car's AI driver input. Around that
// sit the chase's siren and lights, the rear shooter, the occupants leaving
// and the offset at which a chasing car follows its target.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/event_id.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/statemachine/state_machine.h"
#include "modules/sentient/scripted_sequence_target.h"
#include "physics/base_vehicle.h"

namespace TULM::Framework {
class Entity;
}
namespace TULM::Modules {
class Sentient;
}

namespace TULM::Vehicles {
class WhiteboxCar;
class AIWheeledVehicleDriver;
class DefaultWheeledDriverInput;
}  // namespace TULM::Vehicles

namespace TULM::Modules {

class VehicleProxy;
class DrivingAttributes;
class VehicleScriptedSequence;

enum BrainType : std::int32_t {
  IDLE_BRAIN = 0,
  CIVILIAN_BRAIN = 1,
  CHASEOFFSET_BRAIN = 2,
  BrainType_MAX_VALUE = 3,
};

class VehicleBrain : public Vehicles::IVehicleBrain,
                     public IScriptedSequenceTarget,
                     public Allocator::GlobalHeapAligned16 {
 public:
  static constexpr std::uint32_t kClassId = 0x37F596AA;                   // "VehicleBrain"
  static constexpr std::uint32_t kIVehicleBrainId = 0x1BC97C13;           // "IVehicleBrain"
  static constexpr std::uint32_t kScriptedSequenceTargetId = 0x3A8FDA85;  // "IScriptedSequenceTarget"
  static constexpr std::uint32_t kVehicleProxyId = 0xF5D6A582;            // "VehicleProxy"
  static constexpr std::uint32_t kBaseVehicleId = 0xF8B45DFB;             // "BaseVehicle"
  static constexpr float kShooterCheckInterval = 1.1f;
  static constexpr float kStuckSpeed = 0.2f;
  static constexpr float kStuckTime = 1.0f;
  static constexpr float kSteeringRate = 3.0f;

  // m_flags.
  static constexpr std::uint16_t BRAIN_FLAG_EXIT_REQUESTED = 0x0001;
  static constexpr std::uint16_t BRAIN_FLAG_HANDBRAKE = 0x0002;
  static constexpr std::uint16_t BRAIN_FLAG_REVERSING = 0x0004;
  static constexpr std::uint16_t BRAIN_FLAG_TELEPORT_ENABLED = 0x0008;
  static constexpr std::uint16_t BRAIN_FLAG_ATTRIBUTE_9 = 0x0010;
  static constexpr std::uint16_t BRAIN_FLAG_PLAYER_IN_VEHICLE = 0x0020;
  static constexpr std::uint16_t BRAIN_FLAG_OCCUPANTS_EXITED = 0x0040;
  static constexpr std::uint16_t BRAIN_FLAG_FORCE_REAR_SHOOTER = 0x0080;
  static constexpr std::uint16_t BRAIN_FLAG_TARGET_IS_VEHICLE = 0x0100;
  static constexpr std::uint16_t BRAIN_FLAG_REAR_SHOOTER_SUPPRESSED = 0x0200;
  static constexpr std::uint16_t BRAIN_FLAG_NO_REAR_SHOOTER = 0x0400;

  // m_ScriptedSequenceTargetFlags.
  static constexpr std::uint32_t SS_FLAG_RUNNING = 0x1;
  static constexpr std::uint32_t SS_FLAG_PUSH_DELAYED = 0x4;
  static constexpr std::uint32_t SS_FLAG_ACTION_PENDING = 0x8;

  // Whether police cars carry a rear shooter, by crime-watch opposition level.
  static constexpr bool cwPoliceShooters[5] = {false, false, false, true, true};

  explicit VehicleBrain(const PXD::CAttributePacket& packet);
  ~VehicleBrain() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  using GlobalHeapAligned16::operator new;
  using GlobalHeapAligned16::operator delete;

  // The live-object registry's three passes (category 17).
  static void VehicleBrainUpdateProxy(Framework::Base& object);
  static void VehicleBrainUpdateStateMachine(Framework::Base& object);
  static void VehicleBrainUpdate(Framework::Base& object);

  // IVehicleBrain.
  void AttachToVehicle(Vehicles::BaseVehicle* vehicle) override { AttachToCar(vehicle); }
  Vehicles::BaseVehicle* GetAttachedVehicle() override;
  const Vehicles::BaseVehicle* GetAttachedVehicle() const override;
  bool IsHostile(const Framework::Entity& entity) const override { return IsHostileValue(entity) > 0.0f; }
  void* GetVehicleProxy() override { return m_pVehicleProxy; }
  const void* GetVehicleProxy() const override { return m_pVehicleProxy; }
  const void* GetVehicleKnowledge() const override { return nullptr; }
  void* GetVehicleKnowledge() override { return nullptr; }
  void* GetStateMachineTree() override { return &m_smTree; }
  const Vehicles::BaseVehicle* GetTargetVehicle() const override;

  // IScriptedSequenceTarget.
  bool StartScriptedSequence(ScriptedSequence* sequence, bool triggered) override;
  bool StartScriptedSequenceAction(ScriptedSequence* sequence) override;
  bool EndScriptedSequence(ScriptedSequence* sequence) override;
  bool IsScriptedSequenceRunning(const ScriptedSequence* sequence) override;
  bool IsScriptable(ScriptedSequence*) override { return true; }
  void InterruptScriptedSequence(ScriptedSequence* sequence) override;
  void CleanupScriptedSequence(ScriptedSequence*) override {}

  bool IsMoveTypeSupported(std::uint32_t) const { return true; }
  bool IsWithinAttractorAngle(const ScriptedSequence* sequence) const;
  void InitStateMachine();
  bool ChaseOccupantsExitVehicle();
  // The three passes for this brain in one call, without the registry's checks.
  void Update();
  void ApplyFinalSteeringUpdates(float dt);
  void UnInit();

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // Attaching: false with no car.
  bool AttachToCar(Vehicles::BaseVehicle* vehicle);
  Vehicles::WhiteboxCar* GetAttachedCar() const;
  VehicleProxy* GetProxy() const { return m_pVehicleProxy; }
  DrivingAttributes* GetDrivingAttributes() const { return m_pDrivingAttributes; }
  StateMachineSys::StateMachineTree& GetTree() { return m_smTree; }
  Vehicles::DefaultWheeledDriverInput* GetDriverInput() const;

  // The only way the machines drive the car.
  void SetSteering(float v) { m_Steering = v; }
  void SetBraking(float v) { m_Braking = v; }
  void SetAcceleration(float v) { m_Acceleration = v; }
  void SetHandbrake(bool on) { SetFlag(BRAIN_FLAG_HANDBRAKE, on); }
  void SetReversing(bool on) { SetFlag(BRAIN_FLAG_REVERSING, on); }

  BrainType GetBrainType() const { return m_eBrainType; }
  void SetBrainType(BrainType type, bool startMachine);
  void SetTargetEntity(Framework::Entity* entity);
  Vehicles::WhiteboxCar* GetTargetCar() const;
  Sentient* GetTargetSentient() const;
  Framework::Entity* GetTargetEntity() const;
  float GetTargetSpeedGUPS() const;
  float IsHostileValue(const Framework::Entity& entity) const;
  bool IsStuck();

  // Chase offsets.
  void SetChaseOffsets(float x, float z, float time);
  void GetChaseOffsets(float& x, float& z) const {
    x = m_chaseOffsetX;
    z = m_chaseOffsetZ;
  }
  bool AcquireBrainChaseOffset(int& offsetFlavor);
  void ReleaseBrainChaseOffset();

  // Occupants and shooters.
  void SetRequestOccupantsExitVehicle();
  void SetOccupantsHaveExited();
  void SetOccupantsInVehicle(bool in);
  bool ShouldOccupantsExitIfAppropriate() const { return (m_flags & BRAIN_FLAG_OCCUPANTS_EXITED) == 0; }
  void ReactToOppositionLevel(bool startMachine);
  void CheckShooterInRear(bool force);
  bool SpawnShooterInRear();
  void SetShooterTimer();
  void MonitorNeighborhood();
  void SetBrainSiren();
  static void RearShooterDeletionPolicyCallbackFn(Framework::Entity&) {}
  static void ChaserVehicleDeletionPolicyCallbackFn(Framework::Entity&) {}

  // Scripted sequences.
  void ProcessDelayedScriptedSequenceSMPush();
  bool SetupAIState(const VehicleScriptedSequence& sequence);
  ScriptedSequence* GetScriptedSequence() const { return m_pScriptedSequence; }

  // The passes, one brain each.
  void UpdateProxyPass();
  void UpdateStateMachinePass();
  void UpdatePass();
  // Whether the registry's passes act on this brain.
  bool PassesRun() const;

  bool HasFlag(std::uint16_t flag) const { return (m_flags & flag) != 0; }
  void SetFlag(std::uint16_t flag, bool on) {
    m_flags = on ? static_cast<std::uint16_t>(m_flags | flag) : static_cast<std::uint16_t>(m_flags & ~flag);
  }

  SafePtr<Vehicles::WhiteboxCar> m_pAttachedVehicle;
  Common::guid128_t m_AttributesGUID{Common::kClear};
  Common::guid128_t m_TargetVehicle_GUID{Common::kClear};
  Vehicles::AIWheeledVehicleDriver* m_pDrivingInterface = nullptr;
  StateMachineSys::StateMachineTree m_smTree;
  VehicleProxy* m_pVehicleProxy = nullptr;
  DrivingAttributes* m_pDrivingAttributes = nullptr;
  SafePtr<Framework::Entity> m_pTargetEntity;
  float m_StuckTime = 0.0f;
  std::uint32_t m_LastStuckTimeUpdate = 0;
  float m_Steering = 0.0f;
  float m_Braking = 0.0f;
  float m_Acceleration = 0.0f;
  float m_chaseOffsetX = 0.0f;
  float m_chaseOffsetZ = 0.0f;
  float m_chaseOffsetX0 = 0.0f, m_chaseOffsetX1 = 0.0f;
  float m_chaseOffsetZ0 = 0.0f, m_chaseOffsetZ1 = 0.0f;
  float m_chaseOffsetTransitionTime = 0.0f;
  float m_chaseOffsetTransitionCurTime = 0.0f;
  float m_chaseOffsetMoveRate = 0.0f, m_chaseOffsetMoveMax = 0.0f;
  ZwV3d m_Waypoint{0.0f, 0.0f, 0.0f};
  float m_firingArc = 1.5707964f;
  std::uint32_t m_ScriptedSequenceTargetFlags = 0;
  ScriptedSequence* m_pScriptedSequence = nullptr;
  // The running sequence's object, to tell a deleted one from a live one.
  SafePtr<Framework::Base> m_pScriptedSequenceBase;
  std::uint32_t m_VehicleScriptedSequenceFlags = 0;
  BrainType m_eBrainType = IDLE_BRAIN;
  std::int32_t m_MapMarkerIndex = -1;
  float m_CheckShooterTimer = 0.0f;
  std::uint16_t m_flags = 0;

 private:
  // The scripted-sequence machine for the running sequence, made root of
  // the cleared tree; `start` sets its start bit.
  void PushScriptedSequenceMachine(bool start);
  void* FindScriptedSequenceMachine() const;

  // The driver input as the frame began, before a machine's drive step wrote
  // its own requests into it: the final controls compare with these.
  struct FrameStartControls {
    float accel = 0.0f, brake = 0.0f, steer = 0.0f;
    bool valid = false;
  };
  FrameStartControls m_frameStart;

  PXD::CEventId m_iMsgPostSpawnInitialize;
  PXD::CEventId m_iMsgEnterVehicleEvent;
  PXD::CEventId m_iMsgExitVehicleEvent;
  bool m_registered = false;
};

}  // namespace TULM::Modules
