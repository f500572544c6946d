#pragma once
// The track-to-position child that the player's machines spawn to walk and
// turn a character onto a point and heading. Until the NPC machines give it
// its walk, it places the owner (the tree's context, a sentient) at the
// position, facing the direction, on its first update and ends there, which
// its parent sees as arrival (its no-children test).
#include <cstdint>

#include "engine/core/vector.h"
#include "framework/core/statemachine/state_machine.h"

namespace TULM::Modules {

class TrackToPositionAndDirectionSM : public StateMachineSys::StateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x27A0F69C;
  static constexpr const char* kTableName = "trackToPositionAndDirectionStateTable";

  // Registers the one-state table and the factory once; false without a
  // state-machine manager or memory.
  static bool BuildStateMachine();
  static StateMachine* S_TrackToPositionAndDirectionSM_FactoryFn(std::uint32_t tableId,
                                                                 StateMachineSys::StateMachineParams* params);

  explicit TrackToPositionAndDirectionSM(std::uint32_t tableId) : StateMachine(tableId) {}
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  StateMachine* Update(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                       std::uint32_t& changedDepth, std::uint32_t depth) override;

  void SetupTrackToPositionAndDirection(const ZwV3d& pos, const ZwV3d& dir, unsigned int flags, float trackTime,
                                        bool turnImmediately, bool useProxy);
  void ForceUndershoot(float amount) { m_undershoot = amount; }

  ZwV3d m_position{0.0f, 0.0f, 0.0f};
  ZwV3d m_direction{0.0f, 0.0f, 1.0f};
  unsigned int m_flags = 0;
  float m_trackTime = 0.0f;
  bool m_turnImmediately = false;
  bool m_useProxy = false;
  float m_undershoot = 0.0f;
};

}  // namespace TULM::Modules
