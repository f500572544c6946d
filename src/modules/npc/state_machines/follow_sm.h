#pragma once
// Keeps an NPC near a moving entity: it stands and turns to face it while it
// is close, and chases it slowly or fast when it drifts away.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class NPC;
class CombatNPC;

class FollowSM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x1AF80831;
  static constexpr const char* kTableName = "FollowST";
  static constexpr const char* kClassName = "FollowSM";
  // The designer flag that widens the follow distances.
  static constexpr std::uint32_t kPXDWideFollow = 0x00800000;
  static constexpr float kCrewHeightLimit = 2.0f;
  static constexpr float kTurnCloseEnoughCos = 0.92388f;
  static constexpr int kPlayerBehaviorCrouchControl = 72;
  static constexpr int kBehaviorCrouched = 1;

  enum : std::uint32_t {
    kMsgSeekFastEnter = 11,
    kMsgSeekSlowEnter = 12,
    kMsgStandIdle = 13,
    kMsgCrewCrouch = 14,
  };
  enum : std::uint32_t {
    kTestNoFollowTarget = 9,
    kTestInRangeSquared = 10,
    kTestOutOfRangeSquared = 11,
    kTestInSlowRange = 12,
    kTestInStandRange = 13,
    kTestOutOfStandRange = 14,
    kTestOutOfSlowRange = 15,
  };

  FollowSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params) : AnimateStateMachine(tableId, params) {}
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;

  static bool BuildFollowStateTable();
  static StateMachine* S_FollowSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);

  bool IsTargetInRange(float rangeSq) const;
  bool IsTargetOutOfRange(float rangeSq) const;

  SafePtr<NPC> m_pNPC;
  SafePtr<Framework::Entity> m_pFollowTarget;
  std::uint8_t m_slowMode = 0;

 private:
  CombatNPC* Combatant() const;
  // Hired crew whose guarded character is the follow target.
  bool CrewFollowingItsLeader() const;
  // The squared radius of a test: the base one, widened for response crew.
  float Range(float narrow, float wide) const;
};

}  // namespace TULM::Modules
