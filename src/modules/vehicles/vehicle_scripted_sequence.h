#pragma once
// The level-placed scripted sequence for cars: where the car must go, how
// fast, whether it stops there, whether another sequence may interrupt it,
// and the brain type the car's brain takes when it ends.
//
// The placement, the move-to kind, the action count and the animations of
// the sequence are read here from the placement matrix and the sequence's
// own section, as the scripted sequence reads them.
#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "modules/npc/scripted_sequence.h"
#include "modules/vehicles/state_machines/vehicle_follow_path_sm.h"
#include "modules/vehicles/vehicle_brain.h"

namespace TULM::Modules {

class VehicleScriptedSequence : public ScriptedSequence {
 public:
  static constexpr std::uint32_t kClassId = 0xC7CDCED7;  // "VehicleScriptedSequence"
  static constexpr float kMphToGups = 0.44715446f;
  static constexpr std::uint32_t kInterruptible = 0x1;
  static constexpr std::uint32_t kFlagWaitWhenPathEnds = 0x2;
  static constexpr std::uint32_t kFlagStopAtTarget = 0x4;
  // m_actionStateFlags.
  static constexpr std::uint32_t kActionStateInPosition = 0x1;
  static constexpr std::uint32_t kActionStateStarted = 0x2;

  explicit VehicleScriptedSequence(const PXD::CAttributePacket& packet);
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  bool IsInterruptible() const override { return (m_InterruptFlags & kInterruptible) != 0; }
  // Gives the sequence to the brain of the car with the script-target id.
  void StartSequence(bool bFromEvent) override;
  void StartSequence(bool bFromEvent, bool) { StartSequence(bFromEvent); }
  // The end: completed, the brain is told and takes its next type.
  void Finish(bool completed);
  void ProcessPostEndSequence() override;
  // Marks the car in position and lets its action start.
  void ProcessInPosition();
  // The reference object's matrix; false when there is none.
  bool GetReferenceTagPositionAngles(ZwMatrix& out) const;

  // Its own section; the base reads the scripted sequence's.
  Common::guid128_t m_RefObj{Common::kClear};
  BrainType m_TargetState = CIVILIAN_BRAIN;
  std::uint32_t m_InterruptFlags = 0;
  std::uint32_t m_VehicleScriptedSequenceFlags = 0;
  VehicleSpeedRegulationType m_SpeedRegulationType = VSRT_OBEY_SPEED_LIMIT;
  float m_PathingSpeed = 11.178862f;
  float m_PositionReachedThresholdSq = 5.76f;
};

}  // namespace TULM::Modules
