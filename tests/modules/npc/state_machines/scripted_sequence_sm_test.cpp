// The scripted-sequence machine on an NPC and on the player: starting at
// once without an idle animation, placing and waiting in position, the
// action played its count of times (0: for ever), a sequence without action
// animation, turning to the sequence's facing, walking there on the
// must-follow child, the player's teleport ending the sequence, and the
// sequence hearing Done or its clean-up however the machine ends.
#include "modules/npc/state_machines/scripted_sequence_sm.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "modules/npc/scripted_sequence.h"
#include "modules/npc/state_machines/must_follow_path_state_machine.h"
#include "modules/npc/state_machines/turn_seek_state_machine.h"
#include "modules/player/player.h"
#include "moving_machines_support.h"

namespace {

using TULM::Modules::MustFollowPathStateMachine;
using TULM::Modules::NPC;
using TULM::Modules::Player;
using TULM::Modules::ScriptedSequence;
using TULM::Modules::ScriptedSequenceSM;
using TULM::Modules::TurnSeekStateMachine;
using S = ScriptedSequenceSM;
namespace W = quillmoor::writers;

// Drives a ScriptedSequenceSM frame by frame and checks it through the machine's state index, the
// character's position and the sequence's own counters. Sequence() builds a sequence whose action
// is held back by a linked partner, Start() binds it to a character and runs the machine, and
// Step() advances it. A test raises kFlagActionMayStart itself when it wants the action to go
// ahead. The enumerators here are compared with GetCurrentStateIndex(), so their order has to
// match the machine's state table.
enum State : std::uint32_t {
  kIdle,
  kGotoSS,
  kGotoPos,
  kWaitTeleport,
  kFaceOrient,
  kWaitAtSS,
  kAction,
  kDone
};

class NPCSequences : public movetest::MovingMachines {
 protected:
  void SetUp() override {
    MovingMachines::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // NPC would be made in a world that is half set up.
    if (HasFatalFailure()) return;
    npc = MakeNPC({0.0f, 0.0f, 0.0f});
  }
  void TearDown() override {
    // The trees go first: a machine that is cleared reports Done or a clean-up to its sequence, so
    // the sequences must still exist here. npc is null when SetUp returned early.
    if (npc != nullptr) npc->m_smTree.Clear();
    for (Player* p : players) p->m_smTree.Clear();
    players.clear();
    sequences.clear();
    partner.reset();
    MovingMachines::TearDown();
  }
  ScriptedSequence* Sequence(std::uint32_t moveTo, ZwV3d at = {0.0f, 0.0f, 0.0f}) {
    W::ChunkedPacketWriter w("ScriptedSequence");
    // The last part counts up from 1 with the vector's size, so sequences of one test get distinct
    // ids. The partner differs in the third part and cannot collide with them.
    w.InstanceId(TULM::Common::guid128_t(0x5E0, 0, 0, static_cast<std::uint32_t>(sequences.size() + 1)));
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    sequences.push_back(std::make_unique<ScriptedSequence>(packet));
    ScriptedSequence* seq = sequences.back().get();
    seq->m_nMoveToType = moveTo;
    seq->m_position = at;
    // The three ids only need to be non-zero and different: the walking test recognises the first
    // two on the child machine, and an action id of 0 would skip the playing altogether.
    seq->m_waitAnim = 0x3A17;
    seq->m_runAnim = 0x2A2A;
    seq->m_actionAnim = 0xAC71;
    // A partner on the same trigger is still on its way, so the action
    // waits for the machine's own go-ahead.
    seq->ReplaceLinkedMsg(seq->m_targetName, "npcSeqSmGo");
    seq->m_settingsFlags |= ScriptedSequence::kSettingActTogether;
    // One partner serves all sequences of a test. It shares their target message, and no test runs
    // a machine on its actor, so it never arrives and the action stays blocked until a test raises
    // the flag.
    if (partner == nullptr) {
      W::ChunkedPacketWriter pw("ScriptedSequence");
      pw.InstanceId(TULM::Common::guid128_t(0x5E0, 0, 1, 1));
      partner = std::make_unique<ScriptedSequence>(Bind(pw.Finish()));
      partner->ReplaceLinkedMsg(partner->m_targetName, "npcSeqSmGo");
      partnerActor = MakeNPC({30.0f, 0.0f, 30.0f});
      partner->SetTargetInterfaceHandle(partnerActor, partnerActor);
    }
    return seq;
  }
  // With start false, kFlagKeepRunning stays clear and the machine has to decide by itself whether
  // to begin. The returned machine lives in the character's tree, so the pointer must not be used
  // after the machine has ended or the tree was cleared.
  S* Start(TULM::Modules::Sentient* who, ScriptedSequence* seq, bool start = true) {
    seq->SetTargetInterfaceHandle(who, who);
    who->m_scriptedSequenceTargetFlags.mFlags |= TULM::Modules::Sentient::kSequenceRunning;
    return Run<S>(who, S::kTableName, [&](S& s) {
      s.SetScriptedSeq(seq);
      if (start) s.m_flags.mFlags |= S::kFlagKeepRunning;
    });
  }
  std::uint32_t StateOf(const S* s) const { return s->GetCurrentStateIndex(); }

  NPC* npc = nullptr;
  std::vector<Player*> players;
  std::vector<std::unique_ptr<ScriptedSequence>> sequences;
  std::unique_ptr<ScriptedSequence> partner;
  NPC* partnerActor = nullptr;
};

TEST_F(NPCSequences, WithoutAnIdleAnimationItStartsAtOncePlacesTheNPCAndWaitsInPosition) {
  ScriptedSequence* seq = Sequence(0x8, {2.0f, 0.0f, 3.0f});
  S* s = Start(npc, seq, false);
  ASSERT_NE(s, nullptr);
  Step(npc);
  EXPECT_EQ(StateOf(s), kWaitAtSS);
  EXPECT_FLOAT_EQ(npc->GetPosition().x, 2.0f);
  EXPECT_FLOAT_EQ(npc->GetPosition().z, 3.0f);
  EXPECT_NE(seq->m_actionStateFlags & ScriptedSequence::kActionInPosition, 0u);
  // The count is taken after the first frame in position, so the next check proves a further
  // report and not just the first one.
  const int told = seq->m_numInPosition;
  Step(npc);
  EXPECT_GT(seq->m_numInPosition, told) << "told every frame while the action has not started";

  // With an idle animation it waits to be started.
  npc->m_smTree.Clear();
  ScriptedSequence* idle = Sequence(0x8);
  idle->m_idleAnim = 0x1D1E;
  S* waiting = Start(npc, idle, false);
  ASSERT_NE(waiting, nullptr);
  // Several frames, because the sequence without an idle animation had already left kIdle after a
  // single one.
  for (int i = 0; i < 5; ++i) Step(npc);
  EXPECT_EQ(StateOf(waiting), kIdle);
  waiting->m_flags.mFlags |= S::kFlagKeepRunning;
  Step(npc);
  EXPECT_EQ(StateOf(waiting), kWaitAtSS);
}

TEST_F(NPCSequences, TheActionPlaysItsCountThenTheSequenceIsDoneCompleted) {
  // Play by play, through the tests and messages of "action".
  ScriptedSequence* seq = Sequence(0x1);
  seq->m_actionCount = 3;
  S* s = Start(npc, seq);
  ASSERT_NE(s, nullptr);
  Step(npc);
  ASSERT_EQ(StateOf(s), kWaitAtSS);
  // The partner is still missing, so the request is refused until the flag below is raised.
  EXPECT_FALSE(s->CheckTransition(Ctx(npc), kFrame, S::kTestActionRequested, nullptr));
  s->m_flags.mFlags |= S::kFlagActionMayStart;
  ASSERT_TRUE(s->CheckTransition(Ctx(npc), kFrame, S::kTestActionRequested, nullptr));
  // When the request passes, the machine's own count stands at the sequence's m_actionCount.
  EXPECT_EQ(s->GetCount(), 3);
  // Each start message uses up one play. With a count of 3, "again" holds after plays 1 and 2, and
  // after play 3 nothing is left, so only "over" holds. Exactly one of the two tests passes after
  // each play.
  for (int play = 1; play <= 3; ++play) {
    s->HandleStateMessage(Ctx(npc), kFrame, 0, S::kMsgActionStart, nullptr);
    EXPECT_EQ(s->CheckTransition(Ctx(npc), kFrame, S::kTestActionAgain, nullptr), play < 3) << play;
    EXPECT_EQ(s->CheckTransition(Ctx(npc), kFrame, S::kTestActionOver, nullptr), play == 3) << play;
  }
  // The messages above went straight to the machine without a frame, so it never reached its end,
  // and clearing the tree counts as unfinished although all three plays were used up.
  npc->m_smTree.Clear();
  EXPECT_EQ(seq->m_numDone, 1) << "cleaned up unfinished";
  EXPECT_FALSE(seq->m_bLastDoneCompleted);

  // The whole run ends with Done(true).
  ScriptedSequence* run = Sequence(0x1);
  run->m_actionCount = 2;
  S* r = Start(npc, run);
  ASSERT_NE(r, nullptr);
  Step(npc);
  r->m_flags.mFlags |= S::kFlagActionMayStart;
  // The bound makes a machine that never ends fail the next check instead of hanging the test.
  for (int i = 0; i < 5 && Running(npc); ++i) Step(npc);
  EXPECT_FALSE(Running(npc));
  EXPECT_EQ(run->m_numDone, 1);
  EXPECT_TRUE(run->m_bLastDoneCompleted);
  // m_numDone also rises on a clean-up, so this zero is what shows the machine ended by its own
  // path.
  EXPECT_EQ(run->m_numCleanups, 0) << "Done, not a clean-up";
}

TEST_F(NPCSequences, ACountOfZeroRepeatsForEverAndNoActionAnimationEndsOnTheRequest) {
  ScriptedSequence* seq = Sequence(0x1);
  seq->m_actionCount = 0;
  S* s = Start(npc, seq);
  ASSERT_NE(s, nullptr);
  Step(npc);
  s->m_flags.mFlags |= S::kFlagActionMayStart;
  for (int i = 0; i < 10; ++i) Step(npc);
  ASSERT_TRUE(Running(npc));
  EXPECT_EQ(StateOf(s), kAction);
  // The count starts at 0 and drops with each play, so it is below zero from the first one on and
  // the action never counts as over.
  EXPECT_LT(s->GetCount(), -5);
  // Interrupted: the sequence goes, the machine ends from any state.
  s->SetScriptedSeq(nullptr);
  Step(npc);
  EXPECT_FALSE(Running(npc));
  EXPECT_EQ(seq->m_numDone, 0) << "the machine has no sequence left to tell";

  ScriptedSequence* none = Sequence(0x1);
  none->m_actionAnim = 0;
  none->m_actionCount = 4;
  S* quick = Start(npc, none);
  ASSERT_NE(quick, nullptr);
  Step(npc);
  quick->m_flags.mFlags |= S::kFlagActionMayStart;
  // One frame is enough: the count of 4 is not played through when there is no animation, and Done
  // still comes exactly once.
  Step(npc);
  EXPECT_FALSE(Running(npc));
  EXPECT_EQ(none->m_numDone, 1);
}

TEST_F(NPCSequences, AnNPCWithThePlayersTeleportBitTurnsToTheSequencesFacing) {
  ScriptedSequence* seq = Sequence(0x100, {5.0f, 0.0f, 5.0f});
  seq->m_rotation.at = ZwV3d{1.0f, 0.0f, 0.0f};
  S* s = Start(npc, seq);
  ASSERT_NE(s, nullptr);
  Step(npc);
  EXPECT_FLOAT_EQ(npc->GetPosition().x, 0.0f) << "nothing placed";
  EXPECT_EQ(StateOf(s), kFaceOrient);
  // The cast checks nothing by itself; the id comparison below confirms the child's type before
  // its fields are read.
  auto* turn = static_cast<TurnSeekStateMachine*>(s->GetFirstChild());
  ASSERT_NE(turn, nullptr);
  EXPECT_EQ(turn->GetStateMachineID(), TurnSeekStateMachine::kStateMachineID);
  // The at vector is added to the NPC's position: 0 + 1 = 1. Added to the sequence's position it
  // would give 6.
  EXPECT_FLOAT_EQ(turn->m_targetPos.x, 1.0f) << "position + the sequence's at vector";
  for (int i = 0; i < 10 && StateOf(s) == kFaceOrient; ++i) Step(npc);
  EXPECT_EQ(StateOf(s), kWaitAtSS);
  // A cosine above 0.999 allows an error of about 2.5 degrees.
  EXPECT_GT(npc->GetCosAngleToPosition(ZwV3d{1.0f, 0.0f, 0.0f}), 0.999f);

  // Exactly the turn bit: to the sequence's position.
  npc->m_smTree.Clear();
  // The NPC still stands at the origin, as the first sequence only turned it. Here the target is
  // the sequence's position itself, without its at vector.
  ScriptedSequence* toPos = Sequence(0x2, {-4.0f, 0.0f, 0.0f});
  S* t = Start(npc, toPos);
  ASSERT_NE(t, nullptr);
  Step(npc);
  auto* turnTo = static_cast<TurnSeekStateMachine*>(t->GetFirstChild());
  ASSERT_NE(turnTo, nullptr);
  EXPECT_FLOAT_EQ(turnTo->m_targetPos.x, -4.0f);
}

TEST_F(NPCSequences, SeveralMoveToBitsFollowTheFirstRuleAndAMissingTagLeavesTheNPCWaiting) {
  // 0x8 alone would place the NPC at once, as in the first test, so the unchanged position further
  // down shows that only one rule is applied.
  ScriptedSequence* seq = Sequence(0x8 | 0x4, {2.0f, 0.0f, 0.0f});
  S* s = Start(npc, seq);
  ASSERT_NE(s, nullptr);
  Step(npc);
  EXPECT_EQ(StateOf(s), kGotoPos) << "0x4 comes first: walk there";
  auto* must = static_cast<MustFollowPathStateMachine*>(s->GetFirstChild());
  ASSERT_NE(must, nullptr);
  EXPECT_EQ(must->GetStateMachineID(), MustFollowPathStateMachine::kStateMachineID);
  EXPECT_FLOAT_EQ(must->m_finalTargetPos.x, 2.0f);
  EXPECT_FLOAT_EQ(must->m_fDesiredProximity, 0.5f);
  EXPECT_EQ(must->m_idleAnim, 0x3A17u);
  EXPECT_EQ(must->m_runAnim, 0x2A2Au);
  EXPECT_FLOAT_EQ(npc->GetPosition().x, 0.0f) << "not placed";

  npc->m_smTree.Clear();
  // No tag is set on this sequence, so the lookup fails. The machine then neither walks nor falls
  // back to the sequence's position (x would be 2), but goes on to wait where the NPC stands.
  ScriptedSequence* tag = Sequence(0x20, {2.0f, 0.0f, 0.0f});
  S* t = Start(npc, tag);
  ASSERT_NE(t, nullptr);
  Step(npc);
  EXPECT_NE(t->m_flags.mFlags & S::kFlagTagNotFound, 0u);
  EXPECT_EQ(StateOf(t), kWaitAtSS);
  EXPECT_FLOAT_EQ(npc->GetPosition().x, 0.0f);
}

TEST_F(NPCSequences, DestroyedUnfinishedTheSequenceIsCleanedUpThroughItsTarget) {
  ScriptedSequence* seq = Sequence(0x1);
  ASSERT_NE(Start(npc, seq), nullptr);
  Step(npc);
  npc->m_smTree.Clear();
  // Both counters rise for one ending: the clean-up reaches the character, which in turn reports
  // Done with completed false.
  EXPECT_EQ(seq->m_numCleanups, 1);
  EXPECT_EQ(seq->m_numDone, 1) << "the character's clean-up tells it Done";
  EXPECT_FALSE(seq->m_bLastDoneCompleted);
}

// Adds players to the fixture; each one made by Me() is destroyed again at the end of its test.
class PlayerSequences : public NPCSequences {
 protected:
  Player* Me() {
    Player* p = MakePlayer();
    if (p != nullptr) players.push_back(p);
    return p;
  }
  void TearDown() override {
    // Each tree is cleared while its player and the sequences still exist. The list is then
    // emptied so that the base TearDown does not touch destroyed players.
    for (Player* p : players) {
      p->m_smTree.Clear();
      Destroy(p);
    }
    players.clear();
    NPCSequences::TearDown();
  }
};

TEST_F(PlayerSequences, ThePlayerIsTeleportedAndTheSequenceEndsWithHisTeleport) {
  Player* player = Me();
  ASSERT_NE(player, nullptr);
  ScriptedSequence* seq = Sequence(0x8, {4.0f, 0.0f, 1.0f});
  S* s = Start(player, seq);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->m_flags.mFlags & S::kFlagIsPlayer, 0u);
  Player* who = player;
  Step(who);
  ASSERT_EQ(StateOf(s), kWaitTeleport);
  // The teleport is advanced by hand, since the machine only waits for the pending flag to drop.
  // The next Step lets it notice that.
  for (int i = 0; i < 200 && player->TestPlayerFlag(TULM::Modules::PlayerFlags::TeleportPending); ++i)
    player->UpdateTeleport();
  ASSERT_FALSE(player->TestPlayerFlag(TULM::Modules::PlayerFlags::TeleportPending));
  Step(who);
  // Looked up by id in the tree, because s may no longer be used once the machine has ended.
  EXPECT_EQ(player->m_smTree.FindStateMachine(S::kStateMachineID), nullptr);
  EXPECT_EQ(seq->m_numDone, 1);
  EXPECT_TRUE(seq->m_bLastDoneCompleted);
  EXPECT_FLOAT_EQ(player->GetPosition().x, 4.0f);
}

TEST_F(PlayerSequences, DestroyingTheMachineDuringTheTeleportCompletesTheSequence) {
  Player* player = Me();
  ASSERT_NE(player, nullptr);
  // 0x10 sends the player into the same teleport wait as 0x8 does.
  ScriptedSequence* seq = Sequence(0x10, {4.0f, 0.0f, 1.0f});
  S* s = Start(player, seq);
  ASSERT_NE(s, nullptr);
  Player* who = player;
  Step(who);
  ASSERT_EQ(StateOf(s), kWaitTeleport);
  player->m_smTree.Clear();
  EXPECT_EQ(seq->m_numDone, 1);
  // Unlike an NPC's machine destroyed while waiting, one destroyed in the teleport wait reports
  // completion and no clean-up.
  EXPECT_TRUE(seq->m_bLastDoneCompleted);
  EXPECT_EQ(seq->m_numCleanups, 0);
}

}  // namespace
