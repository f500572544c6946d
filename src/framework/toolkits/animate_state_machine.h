#pragma once
// An interruptible state machine bound to an animated entity: its states play
// the entity's animations on entry, let it apply its game movement, set the
// animation speed, and its transitions can wait for an animation to finish.
// Children it spawns are bound to the same entity. Every player, NPC and
// vehicle machine derives from it.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "framework/core/animated_entity.h"
#include "framework/toolkits/interruptable_state_machine.h"

namespace TULM::Framework {

// Factory parameters of animate machines: the core's, with the entity.
struct AnimateStateMachineParams : StateMachineSys::StateMachineParams {
  Animated* m_pAnimated;
};

class AnimateStateMachine : public InterruptableStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xD42A2C49;

  // Message and test numbers on top of the interruptible machine's.
  enum : std::uint32_t {
    kMsgPlayAnimRestart = 7,
    kMsgPlayAnim = 8,
    kMsgApplyGameMovement = 9,
    kMsgSetAnimSpeed = 10,
  };
  enum : std::uint32_t {
    kTestAnimDone = 7,
    kTestSecondaryAnimDone = 8,
  };

  // params: AnimateStateMachineParams (class id kStateMachineID), or anything
  // else for a machine bound to no entity.
  AnimateStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~AnimateStateMachine() override;
  // The factory registered for tables of this class.
  static StateMachine* Create(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);

  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  // Created through the manager with {kStateMachineID, the same entity}.
  StateMachine* SpawnChild(StateMachineSys::Context context, float dt, std::uint32_t tableId) override;

  // Whether PlayAnim (re)starts: always when forced; over a looping
  // animation unless it is the one asked for; otherwise unless the one asked
  // for plays and is not done.
  static bool ShouldStartAnim(bool force, bool playingLooping, bool playingIt, bool done);
  // Whether PlaySecondaryAnim starts: forced, or the layer does not play the
  // one asked for, or it is done.
  static bool ShouldStartSecondaryAnim(bool force, bool playingIt, bool done);

  // Sets the speed in every case; true when the animation was started.
  bool PlayAnim(int animHash, bool a, bool force, bool b, float speed);
  // Whether the last PlayAnim was to start an animation that could not be
  // set: the entity has no such clip, or there is no entity.
  bool AnimRefused() const { return m_animRefused; }
  bool PlaySecondaryAnim(int animHash, int layer, int mode, bool a, bool force, bool b, bool c, float speed);
  void ResetSecondaryAnimation(int layer);
  void ForceResetSecondaryAnimation(int layer);
  bool IsPlayingSecondaryAnim(int layer) const;
  bool SecondaryAnimDone(int layer) const;
  bool AnimDone() const;
  bool IsLoopingAnim() const;

  Animated* GetAnimated() const { return m_pAnimated.Get(); }

 private:
  SafePtr<Animated> m_pAnimated;
  bool m_animRefused = false;
};

}  // namespace TULM::Framework
