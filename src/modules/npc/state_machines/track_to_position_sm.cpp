/*
 * Moves an owner to a point and turns it to a facing over a set time, then ends itself. The table
 * sends one tracking message per update, whose handler runs the turn and then the walk; each sets
 * its own done flag, and the exit test waits for both. A setup call must come before the first
 * update: with the default members, tracking would head for the world origin in a single step.
 * Sentients are moved by writing their proxy velocity, other owners by a direct translation.
 */
#include "modules/npc/state_machines/track_to_position_sm.h"

#include <cmath>

#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;

constexpr float kRadPerDeg = 0.017453292f;
const ZwV3d kWorldUp{0.0f, 1.0f, 0.0f};

// Gives null both for a missing owner and for one that is not a sentient; the later code takes
// null as the sign to move the owner directly.
Sentient* SentientOf(Framework::Animated* owner) {
  void* out = nullptr;
  if (owner == nullptr || !owner->QueryInterface(Sentient::kInterfaceId, out)) return nullptr;
  return static_cast<Sentient*>(out);
}

}  // namespace

bool TrackToPositionAndDirectionSM::BuildStateMachine() {
  auto* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // A table that is already registered counts as success, so repeated calls are harmless and do
  // not build a second one.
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

// The sentient is looked up once, here, and kept as a plain pointer, so it has to outlive this
// machine.
TrackToPositionAndDirectionSM::TrackToPositionAndDirectionSM(std::uint32_t tableId,
                                                             StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params), m_pSentient(SentientOf(GetAnimated())) {}

// Facing +z gives 0 degrees and facing +x gives 90. An owner without a matrix counts as facing +z.
float TrackToPositionAndDirectionSM::GetOwnerHeading() const {
  const Framework::Animated* owner = GetAnimated();
  if (owner == nullptr) return 0.0f;
  const ZwMatrix* m = owner->GetMatrix();
  const ZwV3d at = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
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
  // A time of zero leaves the speed at 0, which TrackToPosition takes as an order to cover the
  // whole distance in one step.
  m_trackSpeed = trackTime > 0.0f ? ZwV3dDistanceBetween(from, pos) / trackTime : 0.0f;
  m_trackTimeLeft = trackTime;
  const float heading = GetOwnerHeading();
  const float destination = NormalizeAngleDeg(std::atan2(dir.x, dir.z) / kRadPerDeg, heading);
  float difference = (destination - heading) * kRadPerDeg;
  // Forces the direction of the turn, even when that is the long way round. A difference of 1.571
  // rad with kForceSense but without kPositiveSense becomes 1.571 - 6.283 = -4.712.
  if ((flags & kForceSense) != 0) {
    if ((flags & kPositiveSense) != 0) {
      if (difference < 0.0f) difference += kTwoPi;
    } else if (difference > 0.0f) {
      difference -= kTwoPi;
    }
  }
  // Speed 0 makes TrackToRotation do the whole turn in one step. Otherwise the speed carries the
  // sign of the difference: 1.571 rad over 0.16 s gives about 9.82 rad/s.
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
    // With the owner at height 1 and the target at 3, the result is 2 * 1 - 3 = -1: the same
    // vertical distance, but downwards.
    if (corrected.y > y) corrected.y = 2.0f * y - corrected.y;
  }
  SetupTrackToPositionAndDirection(corrected, dir, flags, trackTime, turnImmediately, true);
}

// Expects an angle of zero or more. With 0.2, a total of 1.5 becomes 1.3, -1.5 becomes -1.3, and
// 0.1 becomes 0 instead of changing sign.
void TrackToPositionAndDirectionSM::ForceUndershoot(float angle) {
  if (m_rotTrackTotal - angle > 0.0f) {
    m_rotTrackTotal -= angle;
  } else if (m_rotTrackTotal + angle < 0.0f) {
    m_rotTrackTotal += angle;
  } else {
    m_rotTrackTotal = 0.0f;
  }
  // Divides the whole total by the time left, which fits only while nothing has been turned yet,
  // so call this between the setup and the first update.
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
  // For a sentient this only stores a velocity, and the move follows later. Any other owner is
  // moved at once, so each call with a non-zero vector shifts it again.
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
  // Walks at constant speed while more than one step remains. At speed 10 and dt 0.033 a step is
  // 0.33, so with 0.28 left the last branch uses about 8.5 and lands on the point. An owner held
  // up on the way gets 0.1 s of grace after its time runs out, then covers the rest in one step.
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
    // Exact comparison works because the last step assigns the total itself. The turn is therefore
    // marked done one update after that step. With a total of 1.571 and steps of 0.491, the fourth
    // is cut to 0.098 and the fifth call sets the flag.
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
  // The flags have an order: kLeaveMovement overrides the other two, and kApplyGameMovement wins
  // over kZeroVelocity.
  if ((m_flags & kLeaveMovement) == 0) {
    if ((m_flags & kApplyGameMovement) != 0) {
      if (Framework::Animated* owner = GetAnimated()) owner->ApplyGameMovement();
    } else if ((m_flags & kZeroVelocity) != 0) {
      SetOwnerVelocity(ZwV3d{0.0f, 0.0f, 0.0f});
    }
  }
  // Read before TrackToPosition can set the flag, so that the final step is still moved below.
  const bool walking = !m_trackDone;
  // The turn goes first because it rotates the current velocity; a walk still under way then
  // writes a fresh one towards the target.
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

}  // namespace TULM::Modules
