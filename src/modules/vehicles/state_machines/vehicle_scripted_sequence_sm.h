#pragma once
// Plays a vehicle scripted sequence on the brain's car: it idles until the
// brain starts it, then places the car, drives it there on the follow-path
// child or turns it in place to face the spot; it waits, telling the
// sequence the car is in position; when the action is requested the action
// animation plays the sequence's count of times; then the sequence is told
// it is done and the machine ends. A sequence that goes away ends it.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "modules/vehicles/state_machines/vehicle_ai_state_machine.h"

namespace TULM::Modules {

class IScriptedSequenceTarget;
class VehicleScriptedSequence;

class VehicleScriptedSequenceSM : public VehicleAiStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x0A567A9E;
  static constexpr const char* kTableName = "vehicleScriptedSequenceTable";
  static constexpr int kScriptedSequenceGroup = 6;
  static constexpr float kTurnRate = 12.566371f;
  // m_Flags.
  static constexpr std::uint32_t kFlagStart = 0x1;
  static constexpr std::uint32_t kFlagAction = 0x2;
  static constexpr std::uint32_t kFlagNoReferenceTag = 0x4;
  // Move-to bits.
  static constexpr std::uint32_t kMoveDrive = 0x4;
  static constexpr std::uint32_t kMovePlace = 0x8;
  static constexpr std::uint32_t kMovePlaceOnly = 0x10;
  static constexpr std::uint32_t kMoveReferenceTag = 0x20;
  static constexpr std::uint32_t kMoveWaitBits = 0x71;

  enum : std::uint32_t {
    kMsgInit = 11,
    kMsgPlace = 12,
    kMsgActionStart = 13,
    kMsgWaitAnim = 14,
    kMsgInPosition = 15,
    kMsgLookAt = 16,
    kMsgTurn = 17,
    kMsgFinish = 18,
  };
  enum : std::uint32_t {
    kTestStarted = 9,
    kTestPathEnded = 10,
    kTestFacing = 11,
    kTestShouldWait = 12,
    kTestShouldDrive = 13,
    kTestShouldFace = 14,
    kTestActionsDone = 15,
    kTestActionAgain = 16,
    kTestActionRequested = 17,
    kTestNoReferenceTag = 18,
    kTestSequenceGone = 19,
  };

  VehicleScriptedSequenceSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~VehicleScriptedSequenceSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;

  static bool BuildStateTable();
  static StateMachine* S_VehicleScriptedSequenceSM_FactoryFn(std::uint32_t tableId,
                                                             StateMachineSys::StateMachineParams* params);

  void SetSequence(VehicleScriptedSequence* sequence);
  VehicleScriptedSequence* GetSequence() const;
  void ProcessMoveToPosType();

  IScriptedSequenceTarget* m_pSSTarget = nullptr;
  SafePtr<Framework::Base> m_pSS;
  std::uint32_t m_Flags = 0;
  std::int32_t m_Count = 0;
  ZwV3d m_LookAtPos{0.0f, 0.0f, 0.0f};

 private:
  bool ShouldWait() const;
  bool ShouldDrive() const;
  void PlaySequenceAnim(std::int32_t anim);
  // The car that joined the scripted-sequence group.
  SafePtr<Framework::Entity> m_pGroupedCar;
};

}  // namespace TULM::Modules
