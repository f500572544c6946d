#pragma once
// A child that keeps turning its owner towards an approach point near a
// target entity while the owner's animation moves it: straight at the
// target from behind it, else through a point beside it.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"

namespace TULM::Modules {

class ApproachTargetStateMachine : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x6DE5FFD8;
  static constexpr const char* kTableName = "approachEntityTable";
  static constexpr const char* kClassName = "ApproachTargetStateMachine";
  enum : std::uint32_t {
    kMsgTurnToTarget = 11,
    kMsgTurnToApproachPos = 12,
    kMsgSetHeadingToPos = 13,
    kMsgSetHeadingToTarget = 14,
    kMsgUpdateApproachPos = 15,
    kMsgNothing = 16,
  };
  enum : std::uint32_t { kTestDone = 9 };

  // Builds and registers the table every time, replacing an earlier entry.
  static bool BuildApproachTargetStateTable();
  static StateMachine* S_ApproachTargetStateMachine_FactoryFn(std::uint32_t tableId,
                                                              StateMachineSys::StateMachineParams* params);

  using AnimateStateMachine::AnimateStateMachine;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;
  void UpdateApproachPos(const ZwV3d& pos, const ZwV3d& dir);

  SafePtr<Framework::Entity> m_pTargetEntity;
  float m_turnRate = 12.566371f;
  ZwV3d m_targetPos{0.0f, 0.0f, 0.0f};
  float m_fMinApproachDistance = 12.0f;
  float m_fApproachAngleRange = 0.3926991f;
  ZwV3d m_vApproachPos{0.0f, 0.0f, 0.0f};
};

}  // namespace TULM::Modules
