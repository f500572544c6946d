#include "modules/npc/state_machines/track_to_position_sm.h"

#include <cmath>

#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/npc/state_machines/npc_child_machines.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;

constexpr float kRadPerDeg = 0.017453292f;
const ZwV3d kWorldUp{0.0f, 1.0f, 0.0f};

ZwV3d Cross(const ZwV3d& a, const ZwV3d& b) {
  return ZwV3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Sentient* SentientOf(Framework::Animated* owner) {
  void* out = nullptr;
  if (owner == nullptr || !owner->QueryInterface(Sentient::kInterfaceId, out)) return nullptr;
  return static_cast<Sentient*>(out);
}

ZwV3d AtOf(const Framework::Entity& e) {
  const ZwMatrix* m = e.GetMatrix();
  return m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
}

ZwV3d UpOf(const Framework::Entity& e) {
  const ZwMatrix* m = e.GetMatrix();
  return m != nullptr ? m->up : kWorldUp;
}

}  // namespace

// --- TrackToPositionAndDirectionSM ---

bool TrackToPositionAndDirectionSM::BuildStateMachine() {
  auto* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr) return true;
  Framework::SMBuilder builder(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* tracking = builder.AddState("tracking", -1);
  Framework::SMBuilderState* exit = builder.AddState("exit", -1);
  if (tracking == nullptr || exit == nullptr) return false;
  tracking->AddUpdateMessage(kMsgTrack);
  tracking->AddTransition("exit", kTestArrived);
  exit->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return builder.CompileAndRegister(kStateMachineID, &S_TrackToPositionAndDirectionSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* TrackToPositionAndDirectionSM::S_TrackToPositionAndDirectionSM_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new TrackToPositionAndDirectionSM(tableId, params);
}

TrackToPositionAndDirectionSM::TrackToPositionAndDirectionSM(std::uint32_t tableId,
                                                             StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params), m_pSentient(SentientOf(GetAnimated())) {}

float TrackToPositionAndDirectionSM::GetOwnerHeading() const {
  const Framework::Animated* owner = GetAnimated();
  if (owner == nullptr) return 0.0f;
  const ZwV3d at = AtOf(*owner);
  return std::atan2(at.x, at.z) / kRadPerDeg;
}

void TrackToPositionAndDirectionSM::SetupTrackToPositionAndDirection(const ZwV3d& pos, const ZwV3d& dir,
                                                                     unsigned int flags, float trackTime,
                                                                     bool turnImmediately, bool useProxy) {
  m_inited = true;
  m_flags = flags;
  m_trackPos = pos;
  const Framework::Animated* owner = GetAnimated();
  const ZwV3d from = owner != nullptr ? owner->GetPosition() : pos;
  m_trackSpeed = trackTime > 0.0f ? ZwV3dDistanceBetween(from, pos) / trackTime : 0.0f;
  m_trackTimeLeft = trackTime;
  const float heading = GetOwnerHeading();
  const float destination = NormalizeAngleDeg(std::atan2(dir.x, dir.z) / kRadPerDeg, heading);
  float difference = (destination - heading) * kRadPerDeg;
  if ((flags & kForceSense) != 0) {
    if ((flags & kPositiveSense) != 0) {
      if (difference < 0.0f) difference += kTwoPi;
    } else if (difference > 0.0f) {
      difference -= kTwoPi;
    }
  }
  m_rotTrackSpeed = trackTime > 0.0f && !turnImmediately ? difference / trackTime : 0.0f;
  m_rotTrackTotal = difference;
  m_rotTrackTravelled = 0.0f;
  m_trackDone = false;
  m_rotTrackDone = false;
  m_TrackToPosAndDirFlags =
      useProxy ? (m_TrackToPosAndDirFlags | kUseProxyVelocity) : (m_TrackToPosAndDirFlags & ~kUseProxyVelocity);
}

void TrackToPositionAndDirectionSM::SetupTrackToHeightCorrectedPositionAndDirection(const ZwV3d& pos,
                                                                                    const ZwV3d& dir,
                                                                                    unsigned int flags,
                                                                                    float trackTime,
                                                                                    bool turnImmediately) {
  ZwV3d corrected = pos;
  if (const Framework::Animated* owner = GetAnimated()) {
    const float y = owner->GetPosition().y;
    if (corrected.y > y) corrected.y = 2.0f * y - corrected.y;
  }
  SetupTrackToPositionAndDirection(corrected, dir, flags, trackTime, turnImmediately, true);
}

void TrackToPositionAndDirectionSM::ForceUndershoot(float angle) {
  if (m_rotTrackTotal - angle > 0.0f) {
    m_rotTrackTotal -= angle;
  } else if (m_rotTrackTotal + angle < 0.0f) {
    m_rotTrackTotal += angle;
  } else {
    m_rotTrackTotal = 0.0f;
  }
  if (m_trackTimeLeft > 0.0f) m_rotTrackSpeed = m_rotTrackTotal / m_trackTimeLeft;
}

void TrackToPositionAndDirectionSM::GetOwnerVelocity(ZwV3d& out) const {
  out = ZwV3d{0.0f, 0.0f, 0.0f};
  if (m_pSentient == nullptr) return;
  if ((m_TrackToPosAndDirFlags & kUseProxyVelocity) != 0) {
    out = m_pSentient->GetCharacterProxy().m_vLinearVelocity;
  } else {
    m_pSentient->GetVelocity(out);
  }
}

void TrackToPositionAndDirectionSM::SetOwnerVelocity(const ZwV3d& v) {
  if (m_pSentient != nullptr) {
    m_pSentient->GetCharacterProxy().m_vLinearVelocity = v;
  } else if (Framework::Animated* owner = GetAnimated()) {
    owner->Translate(ZwV3dScaled(v, Framework::Entity::GetFrameTime()));
  }
}

void TrackToPositionAndDirectionSM::TrackToPosition(float dt) {
  if (dt <= 0.0f) return;
  const Framework::Animated* owner = GetAnimated();
  if (owner == nullptr) {
    m_trackDone = true;
    return;
  }
  const ZwV3d delta = ZwV3dSub(m_trackPos, owner->GetPosition());
  const float d = std::sqrt(ZwV3dLengthSquared(delta));
  ZwV3d velocity;
  if (m_trackSpeed > 0.0f && d > m_trackSpeed * dt && m_trackTimeLeft >= -0.1f) {
    velocity = ZwV3dScaled(delta, m_trackSpeed / d);
    m_trackTimeLeft -= dt;
  } else {
    // The last step, or placing at once: the rest in this step.
    velocity = ZwV3dScaled(delta, 1.0f / dt);
    m_trackDone = true;
  }
  SetOwnerVelocity(velocity);
}

void TrackToPositionAndDirectionSM::TrackToRotation(float dt) {
  if (dt <= 0.0f) return;
  Framework::Animated* owner = GetAnimated();
  float step = 0.0f;
  if (std::fabs(m_rotTrackSpeed) > kZwRealTolerance) {
    const float next = m_rotTrackTravelled + m_rotTrackSpeed * dt;
    if (m_rotTrackTravelled == m_rotTrackTotal) {
      m_rotTrackDone = true;
    } else if (std::fabs(next) >= std::fabs(m_rotTrackTotal)) {
      step = m_rotTrackTotal - m_rotTrackTravelled;
      m_rotTrackTravelled = m_rotTrackTotal;
    } else {
      step = m_rotTrackSpeed * dt;
      m_rotTrackTravelled = next;
    }
  } else if (std::fabs(m_rotTrackTravelled) >= std::fabs(m_rotTrackTotal)) {
    m_rotTrackDone = true;
  } else {
    step = m_rotTrackTotal;
    m_rotTrackTravelled = m_rotTrackTotal;
  }
  if (step == 0.0f) return;
  if (owner != nullptr) owner->Rotate(kWorldUp, step);
  // The movement turns with the character.
  ZwV3d v;
  GetOwnerVelocity(v);
  ZwV3d turned;
  ZwV3dRotateAroundAxisByAngle(turned, v, kWorldUp, step);
  SetOwnerVelocity(turned);
}

bool TrackToPositionAndDirectionSM::HandleStateMessage(StateMachineSys::Context context, float dt,
                                                       std::uint32_t actorFlags, std::uint32_t messageId,
                                                       const StateMachineSys::StateMessageData* data) {
  if (messageId != kMsgTrack) return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  if ((m_flags & kLeaveMovement) == 0) {
    if ((m_flags & kApplyGameMovement) != 0) {
      if (Framework::Animated* owner = GetAnimated()) owner->ApplyGameMovement();
    } else if ((m_flags & kZeroVelocity) != 0) {
      SetOwnerVelocity(ZwV3d{0.0f, 0.0f, 0.0f});
    }
  }
  const bool walking = !m_trackDone;
  if (!m_rotTrackDone) TrackToRotation(dt);
  if (!m_trackDone) TrackToPosition(dt);
  // A character without a physics proxy has no proxy step to move it: it
  // moves by the velocity over this update here.
  if (walking && dt > 0.0f && m_pSentient != nullptr && m_pSentient->GetCharacterProxy().m_pCharacterProxy == nullptr)
    m_pSentient->Translate(ZwV3dScaled(m_pSentient->GetCharacterProxy().m_vLinearVelocity, dt));
  return true;
}

bool TrackToPositionAndDirectionSM::CheckTransition(StateMachineSys::Context context, float dt,
                                                    std::uint32_t transitionId,
                                                    const StateMachineSys::TransitionData* data) {
  if (transitionId != kTestArrived) return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  if (!m_trackDone || !m_rotTrackDone) return false;
  if ((m_flags & kWaitForAnim) == 0) return true;
  // An owner with no animation playing has none to wait for.
  const Framework::Animated* owner = GetAnimated();
  return owner == nullptr || owner->IsAnimDone() || owner->GetNumFrames() <= 0.0f;
}

// --- ApproachTargetStateMachine ---

bool ApproachTargetStateMachine::BuildApproachTargetStateTable() {
  auto* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  Framework::SMBuilder builder(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* approach = builder.AddState("approach", -1);
  Framework::SMBuilderState* done = builder.AddState("done", -1);
  if (approach == nullptr || done == nullptr) return false;
  approach->AddUpdateMessage(kMsgUpdateApproachPos);
  approach->AddUpdateMessage(kMsgTurnToApproachPos);
  approach->AddUpdateMessage(kMsgApplyGameMovement);
  approach->AddTransition("done", kTestDone);
  done->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return builder.CompileAndRegister(kStateMachineID, &S_ApproachTargetStateMachine_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* ApproachTargetStateMachine::S_ApproachTargetStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new ApproachTargetStateMachine(tableId, params);
}

void ApproachTargetStateMachine::UpdateApproachPos(const ZwV3d& pos, const ZwV3d& dir) {
  const Framework::Animated* owner = GetAnimated();
  if (owner == nullptr) return;
  ZwV3d t;
  float length = 0.0f;
  ZwV3dProtectedNormalize(t, ZwV3dSub(pos, owner->GetPosition()), length);
  if (ZwV3dDot(dir, t) > std::cos(m_fApproachAngleRange)) {
    m_vApproachPos = pos;  // behind the target, within the cone
    return;
  }
  const ZwV3d s = ZwV3dScaled(Cross(UpOf(*owner), t), m_fMinApproachDistance);
  // The side point from which the target's forward axis points more away.
  m_vApproachPos = ZwV3dDot(dir, s) > 0.0f ? ZwV3dSub(pos, s) : ZwV3d{pos.x + s.x, pos.y + s.y, pos.z + s.z};
}

bool ApproachTargetStateMachine::HandleStateMessage(StateMachineSys::Context context, float dt,
                                                    std::uint32_t actorFlags, std::uint32_t messageId,
                                                    const StateMachineSys::StateMessageData* data) {
  Framework::Animated* owner = GetAnimated();
  Framework::Entity* target = m_pTargetEntity.Get();
  switch (messageId) {
    case kMsgTurnToTarget:
      if (owner != nullptr && target != nullptr) owner->TurnToTarget(*target, m_turnRate * dt);
      return true;
    case kMsgTurnToApproachPos:
      if (owner != nullptr) owner->TurnToPosition(m_vApproachPos, m_turnRate * dt);
      return true;
    case kMsgSetHeadingToPos:
      if (owner != nullptr) owner->SetHeadingToPosition(m_targetPos);
      return true;
    case kMsgSetHeadingToTarget:
      if (owner != nullptr && target != nullptr) owner->SetHeadingToTarget(*target);
      return true;
    case kMsgUpdateApproachPos:
      if (target != nullptr) UpdateApproachPos(target->GetPosition(), AtOf(*target));
      return true;
    case kMsgNothing:
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool ApproachTargetStateMachine::CheckTransition(StateMachineSys::Context context, float dt,
                                                 std::uint32_t transitionId,
                                                 const StateMachineSys::TransitionData* data) {
  // It runs until its parent leaves the state that started it.
  if (transitionId == kTestDone) return false;
  return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
}

void ApproachTargetStateMachine::InitializeChild(StateMachine& child) {
  if (child.GetStateMachineID() != TurnSeekStateMachine::kStateMachineID) return;
  auto& turn = static_cast<TurnSeekStateMachine&>(child);
  turn.SetTargetPos(m_targetPos);
  if (Framework::Entity* target = m_pTargetEntity.Get()) {
    NPCDecisionMaking::EntityOrInterestingObject eoi(target);
    turn.m_EOITarget.SetTarget(eoi);
  }
}

}  // namespace TULM::Modules
