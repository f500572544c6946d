/*
 * Drives one animated entity from state messages and transition tests. The entity comes in through
 * the creation parameters and is handed on to spawned children, so a tree of these machines shares
 * it. Play messages go through PlayAnim, which asks a static rule whether to start and remembers a
 * refusal; transitions then poll the entity for completion. A machine may be bound to no entity,
 * so the methods test the pointer before using it. Message and transition numbers not handled here
 * go to InterruptableStateMachine.
 */
#include "framework/toolkits/animate_state_machine.h"

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {
namespace {

Animated* AnimatedFromParams(const StateMachineSys::StateMachineParams* params) {
  // The class id is what makes the downcast below valid. Null or foreign parameters give a machine
  // bound to no entity.
  if (params == nullptr || params->m_classID != AnimateStateMachine::kStateMachineID) return nullptr;
  return static_cast<const AnimateStateMachineParams*>(params)->m_pAnimated;
}

// The animation of messages 7 and 8: the builder's enter-animation record,
// or a plain integer hash.
bool AnimHashArg(const StateMachineSys::StateMessageData* data, int& hash) {
  if (data == nullptr) return false;
  // The type id decides which member of m_data is read: a pointer to the record or the hash
  // itself.
  if (data->m_typeID == kSMDataTypeAnim) {
    const auto* anim = static_cast<const AnimateSMAnimData*>(data->m_data.p);
    if (anim == nullptr) return false;
    hash = anim->m_animNameHash;
    return true;
  }
  hash = data->m_data.i;
  return true;
}

}  // namespace

AnimateStateMachine::AnimateStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : InterruptableStateMachine(tableId, params), m_pAnimated(AnimatedFromParams(params)) {}

AnimateStateMachine::~AnimateStateMachine() { m_pAnimated = nullptr; }

StateMachineSys::StateMachine* AnimateStateMachine::Create(std::uint32_t tableId,
                                                          StateMachineSys::StateMachineParams* params) {
  return new AnimateStateMachine(tableId, params);
}

bool AnimateStateMachine::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                             std::uint32_t messageId,
                                             const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    case kMsgPlayAnimRestart:
    case kMsgPlayAnim: {
      int hash = 0;
      // Only the restart message forces the animation to begin again. Both set the speed back to
      // 1, so a kMsgSetAnimSpeed has to follow the play message to have a lasting effect. The
      // message counts as handled even when it carries no usable hash or the animation is refused.
      if (AnimHashArg(data, hash)) PlayAnim(hash, true, messageId == kMsgPlayAnimRestart, false, 1.0f);
      return true;
    }
    case kMsgApplyGameMovement:
      if (Animated* animated = GetAnimated()) animated->ApplyGameMovement();
      return false;
    case kMsgSetAnimSpeed:
      if (Animated* animated = GetAnimated(); animated != nullptr && data != nullptr)
        animated->SetAnimSpeed(data->m_data.f);
      return true;
    default:
      return InterruptableStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool AnimateStateMachine::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                          const StateMachineSys::TransitionData* data) {
  switch (transitionId) {
    // Without an entity AnimDone is false, so a transition that waits on it does not fire.
    case kTestAnimDone:
      return AnimDone();
    case kTestSecondaryAnimDone:
      // The data carries the layer to test; without data the test fails.
      return data != nullptr && SecondaryAnimDone(data->m_data.i);
    default:
      return InterruptableStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

StateMachineSys::StateMachine* AnimateStateMachine::SpawnChild(StateMachineSys::Context context, float dt,
                                                               std::uint32_t tableId) {
  StateMachineSys::StateMachineManager* manager = StateMachineSys::StateMachineManager::GetSingletonPtr();
  // The parameters live on the stack, so a machine created from them must copy what it needs
  // during construction, as this class does with the entity pointer.
  AnimateStateMachineParams params;
  params.m_classID = kStateMachineID;
  params.m_pAnimated = GetAnimated();
  StateMachine* child = manager != nullptr ? manager->CreateStateMachineFromTableID(tableId, &params) : nullptr;
  // A missing manager and a table that yields no machine end here alike: the table id is reported
  // and no child is added.
  if (child == nullptr) {
    StateMachineSys::StateMachineManager::ReportChannel().Print("AnimateStateMachine: no machine for table 0x%08X\n",
                                                                tableId);
    return nullptr;
  }
  InitializeChild(*child);
  AddChild(context, dt, child);
  return child;
}

// With a looping walk playing, asking for walk again changes nothing while asking for run starts
// it; done is not looked at. With a one-shot attack playing, asking for attack starts it again
// only once it is done, and asking for another animation cuts in at once.
bool AnimateStateMachine::ShouldStartAnim(bool force, bool playingLooping, bool playingIt, bool done) {
  if (force) return true;
  if (playingLooping) return !playingIt;
  return !(playingIt && !done);
}

bool AnimateStateMachine::ShouldStartSecondaryAnim(bool force, bool playingIt, bool done) {
  return force || !(playingIt && !done);
}

// A false result has two meanings: the animation did not need starting, or it could not be set.
// m_animRefused tells them apart, and it is rewritten on each call, so it has to be read before
// the next one.
bool AnimateStateMachine::PlayAnim(int animHash, bool a, bool force, bool b, float speed) {
  Animated* animated = GetAnimated();
  m_animRefused = animated == nullptr;
  if (animated == nullptr) return false;
  const bool start = ShouldStartAnim(force, animated->IsPlayingLoopingAnim(), animated->IsPlayingAnim(animHash),
                                     animated->IsAnimDone());
  // Set before the early return so that an animation left running still takes the new speed.
  animated->SetAnimSpeed(speed);
  if (!start) return false;
  m_animRefused = !animated->SetAnimation(animHash, a, b);
  return !m_animRefused;
}

// Unlike PlayAnim, this leaves the layer's speed alone when nothing is started, and a failure
// shows only in the result, not in AnimRefused.
bool AnimateStateMachine::PlaySecondaryAnim(int animHash, int layer, int mode, bool a, bool force, bool b, bool c,
                                            float speed) {
  Animated* animated = GetAnimated();
  if (animated == nullptr) return false;
  if (!ShouldStartSecondaryAnim(force, animated->IsPlayingSecondaryAnim(animHash, layer),
                                animated->IsSecondaryAnimDone(layer)))
    return false;
  animated->SetSecondaryAnimSpeed(layer, speed);
  return animated->SetSecondaryAnimation(animHash, layer, mode, a, b, c, true);
}

void AnimateStateMachine::ResetSecondaryAnimation(int layer) {
  if (Animated* animated = GetAnimated()) animated->ResetSecondaryAnimation(layer);
}

void AnimateStateMachine::ForceResetSecondaryAnimation(int layer) {
  if (Animated* animated = GetAnimated()) animated->ForceResetSecondaryAnimation(layer);
}

bool AnimateStateMachine::IsPlayingSecondaryAnim(int layer) const {
  Animated* animated = GetAnimated();
  return animated != nullptr && animated->IsPlayingSecondaryAnim(layer);
}

bool AnimateStateMachine::SecondaryAnimDone(int layer) const {
  Animated* animated = GetAnimated();
  return animated != nullptr && animated->IsSecondaryAnimDone(layer);
}

// False without an entity, as in the queries around it: an unbound machine reports neither playing
// nor finished.
bool AnimateStateMachine::AnimDone() const {
  Animated* animated = GetAnimated();
  return animated != nullptr && animated->IsAnimDone();
}

bool AnimateStateMachine::IsLoopingAnim() const {
  Animated* animated = GetAnimated();
  return animated != nullptr && animated->IsPlayingLoopingAnim();
}

}  // namespace TULM::Framework
