/*
 * Turns a sequence's move-to bits into placing, teleporting, walking or turning, then replays its
 * action until a counter runs out. State messages do the work, while CheckTransition reads the
 * same sequence and m_flags to choose the next state, and InitializeChild fills in the children
 * that walk and turn. The sequence must be set before transitions are first tested, since a null
 * one sends the machine straight to done. Both the done state and the destructor close the
 * sequence, with kFlagDoneTold keeping the two from doing it twice.
 */
#include "modules/npc/state_machines/scripted_sequence_sm.h"

#include "framework/core/input_device_manager.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/npc/scripted_sequence.h"
#include "modules/npc/state_machines/follow_path_state_machine.h"
#include "modules/npc/state_machines/must_follow_path_state_machine.h"
#include "modules/npc/state_machines/turn_seek_state_machine.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;
using S = ScriptedSequenceSM;

// The moves that go through Teleport when the character is the player: 0x8 | 0x10 | 0x20 | 0x100 =
// 0x138. kMoveRotate is not among them, as it changes the rotation directly.
constexpr std::uint32_t kPlacingBits =
    S::kMovePlace | S::kMovePlaceMatrix | S::kMoveReferenceTag | S::kMovePlayerTeleport;
constexpr std::uint32_t kTeleportOptions = 8;
constexpr std::uint32_t kTeleportWithCompletion = 0x200;
constexpr float kProximity = 0.5f;

// The lowest move-to bit: a sequence with several follows the first rule.
std::uint32_t MoveTo(const ScriptedSequence* seq) {
  // A number ANDed with its two's complement keeps just its lowest set bit: 0x0C & 0xFFFFFFF4 =
  // 0x04, so walking wins over placing. A null sequence or a type of 0 gives 0, which matches no
  // move.
  const std::uint32_t bits = seq != nullptr ? seq->m_nMoveToType : 0;
  return bits & (~bits + 1);
}

// Works on a copy, leaving the sequence's own matrix untouched. Callers pass a zero position to
// get a matrix that carries rotation alone.
ZwMatrix WithPosition(const ZwMatrix& m, const ZwV3d& p) {
  ZwMatrix out = m;
  out.pos = p;
  return out;
}

}  // namespace

ScriptedSequenceSM::ScriptedSequenceSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params) {
  Sentient* sentient = Framework::_QueryInterface<Sentient>(GetAnimated(), Sentient::kInterfaceId);
  m_pSSTarget = sentient;
  // Remembered once here, because the player is moved by Teleport while other characters have
  // their position and rotation set directly.
  if (sentient != nullptr && Framework::_QueryInterface<Player>(sentient, Player::kInterfaceId) != nullptr)
    m_flags.mFlags |= kFlagIsPlayer;
}

ScriptedSequenceSM::~ScriptedSequenceSM() {
  ScriptedSequence* seq = m_pScriptedSeq.Get();
  // A player machine destroyed while its teleport is pending still reports the sequence as
  // completed.
  if ((m_flags.mFlags & kFlagIsPlayer) != 0 && seq != nullptr && (MoveTo(seq) & kPlacingBits) != 0 &&
      PlayerTeleportUnderWay())
    CleanupSSSM(true);
  // Read again because Done may have left the pointer null. If Done was told, its flag is set and
  // the cleanup is skipped; a sequence that was never told gets CleanupScriptedSequence instead.
  seq = m_pScriptedSeq.Get();
  if (seq != nullptr && (m_flags.mFlags & kFlagDoneTold) == 0) seq->CleanupScriptedSequence();
  m_pScriptedSeq = nullptr;
  m_pOrientationTarget = nullptr;
}

StateMachineSys::StateMachine* ScriptedSequenceSM::S_ScriptedSequenceSM_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new ScriptedSequenceSM(tableId, params);
}

bool ScriptedSequenceSM::BuildScriptedSeqStateTable() {
  auto* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // Makes repeated calls succeed without registering a second table.
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr)
    return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* idle = b.AddState("idle", -1);
  Framework::SMBuilderState* gotoSS = b.AddState("gotoSS", -1);
  Framework::SMBuilderState* gotoPos = b.AddState("gotoPos", -1);
  Framework::SMBuilderState* teleport = b.AddState("waitForTeleportToFinish", -1);
  Framework::SMBuilderState* face = b.AddState("faceOrient", -1);
  Framework::SMBuilderState* wait = b.AddState("waitAtSS", -1);
  Framework::SMBuilderState* action = b.AddState("action", -1);
  Framework::SMBuilderState* done = b.AddState("done", -1);
  for (auto* s : {idle, gotoSS, gotoPos, teleport, face, wait, action, done})
    if (s == nullptr) return false;
  idle->AddEnterMessage(kMsgInit);
  idle->AddUpdateMessage(kMsgApplyGameMovement);
  // The states that wait on the sequence list this test first, so that losing the sequence ends
  // the machine before any other exit is considered.
  idle->AddTransition("done", kTestSequenceGone);
  idle->AddTransition("gotoSS", kTestStart);
  gotoSS->AddEnterMessage(kMsgPlacing);
  gotoSS->AddUpdateMessage(kMsgApplyGameMovement);
  gotoSS->AddTransition("done", kTestSequenceGone);
  // Has to precede the wait test: the placing bits 0x8, 0x10 and 0x20 are also wait bits, and a
  // player whose teleport is pending would otherwise go straight to waitAtSS.
  gotoSS->AddTransition("waitForTeleportToFinish", kTestTeleportUnderWay);
  gotoSS->AddTransition("gotoPos", kTestShouldWalk);
  gotoSS->AddTransition("waitAtSS", kTestShouldWait);
  gotoSS->AddTransition("faceOrient", kTestShouldTurn);
  gotoSS->AddTransition("done", kTestStarted);
  gotoPos->AddChild(MustFollowPathStateMachine::kTableName, true);
  gotoPos->AddTransition("done", kTestSequenceGone);
  // The walk is over when the path child has gone. The character then turns before it waits, even
  // though its move-to kind was walking.
  gotoPos->AddTransition("faceOrient", StateMachineSys::kTestNoChildren);
  teleport->AddUpdateMessage(kMsgApplyGameMovement);
  teleport->AddTransition("done", kTestSequenceGone);
  // A player's pending teleport ends the sequence here, without passing through the waiting or
  // action states.
  teleport->AddTransition("done", kTestTeleportOver);
  face->AddEnterMessage(kMsgWaitAnim);
  // Spawns the turning child, whose disappearance is what lets this state move on to waitAtSS.
  face->AddEnterMessage(kMsgTurn);
  face->AddTransition("done", kTestSequenceGone);
  face->AddTransition("waitAtSS", StateMachineSys::kTestNoChildren);
  wait->AddEnterMessage(kMsgWaitAnim);
  wait->AddEnterMessage(kMsgInPosition);
  // Repeated on every update, so the sequence keeps being told that the character is in position
  // until it marks the action as started.
  wait->AddUpdateMessage(kMsgInPosition);
  wait->AddUpdateMessage(kMsgApplyGameMovement);
  wait->AddTransition("done", kTestSequenceGone);
  wait->AddTransition("action", kTestActionRequested);
  action->AddEnterMessage(kMsgActionStart);
  action->AddUpdateMessage(kMsgApplyGameMovement);
  action->AddTransition("done", kTestSequenceGone);
  action->AddTransition("done", kTestActionOver);
  // Re-entering the same state sends kMsgActionStart again, which counts down and restarts the
  // animation.
  action->AddTransition("action", kTestActionAgain);
  done->AddEnterMessage(kMsgFinish);
  return b.CompileAndRegister(kStateMachineID, &S_ScriptedSequenceSM_FactoryFn, "ScriptedSequenceSM");
}

void ScriptedSequenceSM::SetScriptedSeq(ScriptedSequence* seq) { m_pScriptedSeq = seq; }

ScriptedSequence* ScriptedSequenceSM::GetScriptedSeq() const { return m_pScriptedSeq.Get(); }

// The flag is set before Done is called, so a call that comes back here from inside Done returns
// at once. It is set even when the sequence is already gone.
void ScriptedSequenceSM::CleanupSSSM(bool completed) {
  if ((m_flags.mFlags & kFlagDoneTold) != 0) return;
  m_flags.mFlags |= kFlagDoneTold;
  if (ScriptedSequence* seq = m_pScriptedSeq.Get()) seq->Done(completed);
}

void ScriptedSequenceSM::NotifyOfTeleportation(Framework::Entity* character) {
  Framework::PlayerManager* players = Framework::PlayerManager::GetSingletonPtr();
  Framework::BasePlayer* base = players != nullptr ? players->GetPlayer(0) : nullptr;
  void* found = nullptr;
  if (base == nullptr || !base->QueryInterface(Player::kInterfaceId, found) || found == nullptr) return;
  auto* local = static_cast<Player*>(found);
  // Tells the first player about another character's jump. When the player is the one being moved,
  // nothing is sent.
  if (local != character) local->NotifyOfTeleportation(character);
}

// Must run before each PlayAnim for the sequence, with the crouch flag that belongs to the
// animation about to play. A missing sequence gives posture 0, the same as an animation that is
// not crouched.
void ScriptedSequenceSM::DetermineAnimPosture(std::uint32_t crouchFlag) {
  Sentient* sentient = Framework::_QueryInterface<Sentient>(GetAnimated(), Sentient::kInterfaceId);
  if (sentient == nullptr) return;
  const ScriptedSequence* seq = m_pScriptedSeq.Get();
  sentient->SetPosture(seq != nullptr && seq->IsCrouchingAnim(crouchFlag) ? 4 : 0);
}

bool ScriptedSequenceSM::ActionAnimDone() const {
  // An action the character could not play counts as played, so a sequence
  // never waits on it for ever.
  return AnimDone() || AnimRefused();
}

// False for a character that is not a player, so callers need no separate check to avoid a null
// player.
bool ScriptedSequenceSM::PlayerTeleportUnderWay() const {
  const Player* player = Framework::_QueryInterface<Player>(GetAnimated(), Player::kInterfaceId);
  return player != nullptr && player->TestPlayerFlag(PlayerFlags::TeleportPending);
}

void ScriptedSequenceSM::ProcessMoveToPosType() {
  ScriptedSequence* seq = m_pScriptedSeq.Get();
  Framework::Animated* character = GetAnimated();
  if (seq == nullptr || character == nullptr) return;
  Player* player = (m_flags.mFlags & kFlagIsPlayer) != 0
                       ? Framework::_QueryInterface<Player>(character, Player::kInterfaceId)
                       : nullptr;
  // Only the lowest bit is acted on. Waiting, turning and walking fall to the default, since they
  // need no placing at this point and are dealt with by later states.
  switch (MoveTo(seq)) {
    case kMovePlace:
      NotifyOfTeleportation(character);
      if (player != nullptr) {
        ZwMatrix m;
        player->GetMatrixNoScale(m);
        // The player's current matrix supplies the rotation, so this move changes where the player
        // stands but not the facing.
        player->Teleport(WithPosition(m, seq->m_position), kTeleportOptions, nullptr);
      } else {
        character->SetPosition(seq->m_position);
      }
      break;
    case kMovePlaceMatrix:
      NotifyOfTeleportation(character);
      if (player != nullptr) {
        player->Teleport(WithPosition(seq->m_rotation, seq->m_position), kTeleportOptions, nullptr);
      } else {
        character->SetPosition(seq->m_position);
        // The position was set just above; the matrix given for the rotation therefore has its own
        // position zeroed.
        character->SetRotation(WithPosition(seq->m_rotation, ZwV3d{0.0f, 0.0f, 0.0f}));
      }
      break;
    case kMoveReferenceTag: {
      ZwMatrix tag;
      if (!seq->GetReferenceTagPositionAngles(tag)) {
        // Without the tag the character stays where it is and nobody is notified. The sequence
        // still goes on, because this bit is one of the wait bits.
        m_flags.mFlags |= kFlagTagNotFound;
        break;
      }
      NotifyOfTeleportation(character);
      if (player != nullptr) {
        player->Teleport(tag, kTeleportOptions, nullptr);
      } else {
        character->SetPosition(tag.pos);
        character->SetRotation(WithPosition(tag, ZwV3d{0.0f, 0.0f, 0.0f}));
      }
      break;
    }
    case kMovePlayerTeleport: {
      // For a character that is not the player this move does nothing. As 0x100 is not a wait bit,
      // the next state is then faceOrient.
      if (player == nullptr) break;
      PlayAnim(static_cast<int>(seq->GetWaitAnimState()), true, true, false, 1.0f);
      NotifyOfTeleportation(character);
      const ZwMatrix target = WithPosition(seq->m_rotation, seq->m_position);
      PXD::CEventId* completion = seq->GetCompletionMsg();
      if (completion != nullptr &&
          (seq->m_settingsFlags & ScriptedSequence::kSettingTeleportCompletion) != 0) {
        // The message is copied before the sequence's own is cleared, because completion points at
        // what is being cleared. From here on the teleport carries it, and the sequence no longer
        // holds it.
        PXD::CEventId message = *completion;
        seq->ClearCompletionMsg();
        player->Teleport(target, kTeleportWithCompletion, &message);
      } else {
        player->Teleport(target, 0, nullptr);
      }
      break;
    }
    case kMoveRotate:
      character->SetRotation(WithPosition(seq->m_rotation, ZwV3d{0.0f, 0.0f, 0.0f}));
      break;
    default:
      break;
  }
}

void ScriptedSequenceSM::InitializeChild(StateMachineSys::StateMachine& child) {
  ScriptedSequence* seq = m_pScriptedSeq.Get();
  if (seq == nullptr) return;
  // The ID is checked before each static_cast, which has no check of its own; a child of another
  // kind is left as it is.
  switch (child.GetStateMachineID()) {
    case TurnSeekStateMachine::kStateMachineID: {
      auto& turn = static_cast<TurnSeekStateMachine&>(child);
      Framework::Animated* character = GetAnimated();
      if (MoveTo(seq) == kMoveTurn) {
        turn.SetTargetPos(seq->m_position);
      } else if (character != nullptr) {
        const ZwV3d p = character->GetPosition();
        const ZwV3d& at = seq->m_rotation.at;
        // Any other move faces along the sequence's at axis, given as a point just ahead of the
        // character. From (10, 0, 5) with at (0, 0, 1) the target is (10, 0, 6).
        turn.SetTargetPos(ZwV3d{p.x + at.x, p.y + at.y, p.z + at.z});
      }
      // Whatever the move-to kind, a sequence with an orientation target
      // turns to it (its table, "seekTargetTerminateTable", follows only
      // the target).
      turn.m_EOITarget.SetTarget(m_pOrientationTarget.Get());
      break;
    }
    case MustFollowPathStateMachine::kStateMachineID: {
      auto& must = static_cast<MustFollowPathStateMachine&>(child);
      must.SetFinalTargetPos(seq->m_position, kProximity);
      must.m_idleAnim = seq->GetWaitAnimState();
      must.m_runAnim = seq->GetRunAnimState();
      break;
    }
    case FollowPathStateMachine::kStateMachineID: {
      auto& follow = static_cast<FollowPathStateMachine&>(child);
      follow.SetFinalTargetPos(seq->m_position, kProximity);
      follow.m_idleAnim = seq->GetWaitAnimState();
      follow.m_runAnim = seq->GetRunAnimState();
      follow.m_pathSMFlags |= FollowPathStateMachine::kFlagPauseOnRepath;
      break;
    }
    default:
      break;
  }
}

bool ScriptedSequenceSM::HandleStateMessage(StateMachineSys::Context context, float dt,
                                            std::uint32_t actorFlags, std::uint32_t messageId,
                                            const StateMachineSys::StateMessageData* data) {
  ScriptedSequence* seq = m_pScriptedSeq.Get();
  switch (messageId) {
    case kMsgInit:
      if (seq == nullptr) return true;
      // With an idle animation the character plays it and waits for the start bit to be set from
      // outside. Without one the bit is set here, so the idle state is left without waiting.
      if (seq->GetIdleAnimState() != 0) {
        DetermineAnimPosture(SSEQ_IS_IDLE_ANIM_CROUCHED);
        PlayAnim(static_cast<int>(seq->GetIdleAnimState()), true, true, false, 1.0f);
      } else {
        m_flags.mFlags |= kFlagKeepRunning;
      }
      return true;
    case kMsgPlacing:
      ProcessMoveToPosType();
      return true;
    case kMsgActionStart:
      if (seq == nullptr) return true;
      // Counted on entry, before the animation plays. A count of 3 becomes 2, 1 and 0 over three
      // passes and the action ends after the third; a count of 0 becomes -1, so the repeat test
      // goes on holding.
      --m_count;
      if (seq->GetActionAnimState() != 0) {
        DetermineAnimPosture(SSEQ_IS_ACTION_ANIM_CROUCHED);
        PlayAnim(static_cast<int>(seq->GetActionAnimState()), true, true, false, 1.0f);
      }
      return true;
    case kMsgWaitAnim:
      if (seq == nullptr) return true;
      DetermineAnimPosture(SSEQ_IS_WAIT_ANIM_CROUCHED);
      PlayAnim(static_cast<int>(seq->GetWaitAnimState()), true, true, false, 1.0f);
      return true;
    case kMsgInPosition:
      // Stops the reports once the sequence has marked its action as started.
      if (seq != nullptr && (seq->m_actionStateFlags & ScriptedSequence::kActionStarted) == 0)
        seq->ProcessInPosition();
      return true;
    case kMsgFinish:
      CleanupSSSM(true);
      // Passed on under the terminate ID, which is how reaching the done state ends the machine.
      // Done has been told first, while the sequence pointer is still held.
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, StateMachineSys::kMsgTerminate,
                                                     data);
    case kMsgTurn: {
      // The target is settled before the child is spawned, because InitializeChild hands it over.
      // It is reset first so that a failed lookup leaves null and not an earlier target.
      m_pOrientationTarget = nullptr;
      // Guids of all zeros or all ones mean that no target is set, and the lookup is skipped.
      if (seq != nullptr && !(seq->m_hOrientationTargetGUID == Common::guid128_t(0, 0, 0, 0)) &&
          !(seq->m_hOrientationTargetGUID ==
            Common::guid128_t(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF))) {
        const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
        Framework::Base* found = sim != nullptr ? sim->FindBase(seq->m_hOrientationTargetGUID) : nullptr;
        m_pOrientationTarget =
            Framework::_QueryInterface<Framework::Entity>(found, Framework::Entity::kClassId);
      }
      // With no target found, the child turns to the position that InitializeChild works out
      // instead.
      const char* table = m_pOrientationTarget.Get() != nullptr
                              ? TurnSeekStateMachine::kSeekTargetTerminateTable
                              : TurnSeekStateMachine::kSeekToPositionTerminateTable;
      SpawnChild(context, dt, StateMachineManager::GetStateTableIDFromName(table));
      SetEvaluateTransitions(true);
      return true;
    }
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool ScriptedSequenceSM::CheckTransition(StateMachineSys::Context context, float dt,
                                         std::uint32_t transitionId,
                                         const StateMachineSys::TransitionData* data) {
  const ScriptedSequence* seq = m_pScriptedSeq.Get();
  const std::uint32_t moveTo = MoveTo(seq);
  switch (transitionId) {
    case kTestStart:
    case kTestStarted:
      return (m_flags.mFlags & kFlagKeepRunning) != 0;
    case kTestShouldWait:
      return seq != nullptr && (moveTo & kMoveWaitBits) != 0;
    case kTestShouldWalk:
      return seq != nullptr && (moveTo & kMoveWalk) != 0;
    case kTestShouldTurn:
      // The exact opposite of the two tests above, so a move-to value of 0, a turn or 0x100 leads
      // to faceOrient.
      return !(seq != nullptr && (moveTo & kMoveWaitBits) != 0) &&
             !(seq != nullptr && (moveTo & kMoveWalk) != 0);
    case kTestActionOver:
      // A sequence without an action animation is over at once, whatever the count says.
      return (ActionAnimDone() && m_count == 0) || seq == nullptr || seq->GetActionAnimState() == 0;
    case kTestActionAgain:
      return ActionAnimDone() && m_count != 0;
    case kTestActionRequested:
      if ((m_flags.mFlags & kFlagActionMayStart) == 0) return false;
      // This test has a side effect: it loads the repeat count just before the action state is
      // entered and takes one off. Using it on a transition out of the action state would restart
      // the count.
      if (seq != nullptr) m_count = seq->m_actionCount;
      return true;
    case kTestSequenceGone:
      return seq == nullptr;
    case kTestTeleportUnderWay:
      return seq != nullptr && (m_flags.mFlags & kFlagIsPlayer) != 0 && (moveTo & kPlacingBits) != 0 &&
             PlayerTeleportUnderWay();
    case kTestTeleportOver:
      // Requires the player flag as well, since PlayerTeleportUnderWay is also false for
      // characters that cannot teleport this way.
      return (m_flags.mFlags & kFlagIsPlayer) != 0 && GetAnimated() != nullptr && !PlayerTeleportUnderWay();
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

}  // namespace TULM::Modules
