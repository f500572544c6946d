#pragma once
// Gets a character to a position whatever stands in the way: it follows a
// path normally, waits and retries when that ends short, and after three
// waits (unless the player blocks the way) walks without collision along a
// path that may use nodes ordinary searches skip, returning to ordinary
// following as soon as an ordinary path can be had.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"
#include "navigation/path_finder.h"

namespace TULM::Havok {
class CharacterProxy;
}

namespace TULM::Modules {

class Sentient;
class FollowPathStateMachine;

class MustFollowPathStateMachine : public Framework::AnimateStateMachine {
 public:
  using PathFinder = Framework::Navigation::PathFinder;

  static constexpr std::uint32_t kStateMachineID = 0xE7934180;
  static constexpr const char* kTableName = "MustFollowPathST";
  static constexpr float kEpsilon = 1.1920929e-07f;
  // Node expansions per PathFinder::Update of the no-clip search.
  static constexpr unsigned kNoClipBudget = 100;

  enum : std::uint32_t {
    kMsgStartWait = 12,
    kMsgCountWait = 13,
    kMsgStartNoClip = 14,
    kMsgNoClipUpdate = 15,
    kMsgEndNoClip = 16,
    kMsgResetWait = 17,
    kMsgWalkStraight = 18,
    kMsgTrackBlocker = 19,
  };
  enum : std::uint32_t {
    kTestAlways = 9,
    kTestNoClip = 10,
    kTestWait = 11,
    kTestCheckDone = 12,
    kTestWithinRange = 13,
    kTestNoNoClipPath = 14,
    kTestRePathOver = 15,
    kTestWaitOver = 16,
    kTestRegularPath = 17,
  };

  MustFollowPathStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~MustFollowPathStateMachine() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;

  static StateMachineSys::StateMachine* S_MustFollowPathStateMachine_FactoryFn(
      std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  // Registers "MustFollowPathST" unless it is registered already.
  static bool BuildStateMachine();

  void SetFinalTargetPos(const ZwV3d& position, float proximity) {
    m_finalTargetPos = position;
    m_fDesiredProximity = proximity;
  }
  bool CanFindNormalPath();
  void SetupNoClipPath();
  void UpdateNoClipPath(float dt);
  float EstimateVerticalMovement(const ZwV3d& from, const ZwV3d& to, float dt) const;
  bool WithinRange(const ZwV3d& point) const;
  // Update calls the no-clip search is allowed before it counts as no path.
  static unsigned NoClipSearchBound(const Framework::Navigation::NodeHandle& start,
                                    const Framework::Navigation::NodeHandle& end);

  Sentient* m_pSentient = nullptr;
  std::uint32_t m_idleAnim = 0;
  std::uint32_t m_runAnim = 0;
  ZwV3d m_finalTargetPos{0.0f, 0.0f, 0.0f};
  float m_fDesiredProximity = 0.0f;
  Havok::CharacterProxy* m_pProxy = nullptr;
  PathFinder::Search* m_pSearch = nullptr;
  SafePtr<PathFinder::Path> m_pPath;
  SafePtr<Framework::Navigation::DynamicBlocker> m_pBlocker;
  SafePtr<FollowPathStateMachine> m_pPathSM;
  std::uint32_t m_curPathIndex = 0;
  std::uint32_t m_lastCheckedPathIndex = 0;
  ZwV3d m_nextNodePos{0.0f, 0.0f, 0.0f};
  std::uint8_t m_bCanFindRegularPath = 0;
  float m_fTimeWaiting = 0.0f;
  ZwV3d m_mostRecentPos{0.0f, 0.0f, 0.0f};
  std::uint32_t m_uTimesWaited = 0;

 private:
  void MoveUp(float dy);
  void NoClipGameMovement();
  void ReleaseSearchAndPath();
};

}  // namespace TULM::Modules
