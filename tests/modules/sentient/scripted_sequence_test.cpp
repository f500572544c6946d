// Scripted sequences on a character: starting one (the machine replacing
// the tree at the next pass), a second one while one runs, two in a frame,
// the action, the end, interruption and clean-up, and the queue through
// which an NPC's sequence takes it later.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../player/player_test_support.h"
#include "framework/core/attribute_packet_format.h"
#include "framework/core/simulation_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc/scripted_sequence.h"
#include "modules/npc/state_machines/scripted_sequence_sm.h"

namespace playertest {
namespace {

using TULM::Common::guid128_t;
using TULM::Framework::SimManager;
using TULM::Modules::IScriptedSequenceTarget;
using TULM::Modules::NPC;
using TULM::Modules::ScriptedSequence;
using TULM::Modules::ScriptedSequenceSM;
using TULM::Modules::Sentient;

// Runs a real player, NPCs and sequences against a live SimManager and steps them with Frame.
// Starting a sequence sets flag bits on the character at once, but its machine reaches the root of
// the tree only in the following pass, so the tests check the flags first, then step, then check
// the tree. An NPC goes a longer way: it stores the sequence's id and a queued bit, and a later
// queue update hands it to the sequence. Objects made through the helpers belong to the fixture's
// vectors, and the tests work with bare pointers into them.
class ScriptedSequences : public PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before anything is built on a half-made world.
    if (HasFatalFailure()) return;
    sim = std::make_unique<SimManager>(1024, 1024, &alloc, 64, 64);
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
  }
  void TearDown() override {
    // Characters and sequences go while the SimManager still exists, and the base world goes last.
    // The packets in kept and bound are not cleared here; they live until the fixture itself is
    // destroyed, after the objects built from them.
    npcs.clear();
    sequences.clear();
    for (Player* p : made) delete p;
    made.clear();
    sim.reset();
    PlayerWorld::TearDown();
  }
  const PXD::CAttributePacket& Keep(std::vector<std::uint8_t> bytes) {
    // Both the bytes and the packet sit behind their own heap pointer, so a reference returned
    // earlier stays good when a later call makes the vectors grow. The flag is written into the
    // stored bytes before Bind reads them.
    kept.push_back(std::make_unique<std::vector<std::uint8_t>>(std::move(bytes)));
    (*kept.back())[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
    bound.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(bound.back()->Bind(kept.back()->data(), kept.back()->size()));
    return *bound.back();
  }
  ScriptedSequence* Sequence(std::uint32_t settings) {
    W::ChunkedPacketWriter w("ScriptedSequence");
    // The id comes from the count before the push, so the first sequence gets 1 and the second 2.
    w.InstanceId(guid128_t(0x5E0, 0, 0, static_cast<std::uint32_t>(sequences.size() + 1)));
    sequences.push_back(std::make_unique<ScriptedSequence>(Keep(w.Finish())));
    sequences.back()->m_settingsFlags = settings;
    sequences.back()->m_idleAnim = kIdleAnim;  // so that it waits to be started
    return sequences.back().get();
  }
  NPC* MakeNPC() {
    W::ChunkedPacketWriter w("NPC");
    // Ids stay distinct only while no NPC is removed: with two made and one erased, the size is 1
    // and the next would get 2 again. Make all NPCs of a test before erasing one.
    w.InstanceId(guid128_t(0x5E1, 0, 0, static_cast<std::uint32_t>(npcs.size() + 1)));
    npcs.push_back(std::make_unique<NPC>(Keep(w.Finish())));
    return npcs.back().get();
  }
  static constexpr std::uint32_t kIdleAnim = 0x1D1E;
  // The machine's start and action bits (bit 0x8 marks the player).
  static std::uint32_t Bits(const ScriptedSequenceSM& sm) { return sm.m_flags.mFlags & ~ScriptedSequenceSM::kFlagIsPlayer; }
  static std::uint32_t Flags(const Sentient& s) { return s.m_scriptedSequenceTargetFlags.mFlags; }
  // The sequence machine at the root of the player's tree, or null.
  ScriptedSequenceSM* Root() const {
    // The cast is made only after the id matches, so any other root machine gives null. The tests
    // use that null to tell that a machine has not been installed yet.
    TULM::StateMachineSys::StateMachine* root = player->GetRootStateMachine();
    return root != nullptr && root->GetStateMachineID() == ScriptedSequenceSM::kStateMachineID
               ? static_cast<ScriptedSequenceSM*>(root)
               : nullptr;
  }
  // The sequence started, installed and a pass run on it.
  void StartRunning(ScriptedSequence* seq) {
    ASSERT_EQ(Flags(*player), 0u);
    player->StartScriptedSequence(seq, false);
    // Two passes are needed: the first puts the machine at the root, and after the second the
    // started-this-frame bit is gone, leaving exactly the running bit.
    Frame(*player);
    Frame(*player);
    ASSERT_EQ(Flags(*player), Sentient::kSequenceRunning);
  }

  std::unique_ptr<SimManager> sim;
  Player* player = nullptr;
  // Declared ahead of bound, so the packets are destroyed before the bytes they were bound to.
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> kept;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound;
  std::vector<std::unique_ptr<ScriptedSequence>> sequences;
  std::vector<std::unique_ptr<NPC>> npcs;
};

TEST_F(ScriptedSequences, AStartedSequenceReplacesTheTreeAtTheNextPassAndRuns) {
  ScriptedSequence* seq = Sequence(0);
  ScriptedSequence* other = Sequence(0);
  void* target = nullptr;
  ASSERT_TRUE(player->QueryInterface(TULM::Common::HashString_SDBM("IScriptedSequenceTarget"), target));
  // The interface comes back as a void pointer, so it must already be the address of the player's
  // IScriptedSequenceTarget part, which need not equal the address of the player.
  EXPECT_EQ(target, static_cast<IScriptedSequenceTarget*>(player));

  // The result is false although the sequence did start; the flags on the next line are what show
  // it.
  EXPECT_FALSE(player->StartScriptedSequence(seq, false));
  EXPECT_EQ(Flags(*player), Sentient::kSequenceRunning | Sentient::kSequenceStartedThisFrame);
  // Null asks whether any sequence runs, a pointer whether that very one does.
  EXPECT_TRUE(player->IsScriptedSequenceRunning(nullptr));
  EXPECT_TRUE(player->IsScriptedSequenceRunning(seq));
  EXPECT_FALSE(player->IsScriptedSequenceRunning(other));
  EXPECT_EQ(Root(), nullptr) << "the machine waits for the pass";

  Frame(*player);
  ASSERT_NE(Root(), nullptr);
  EXPECT_EQ(Root()->GetScriptedSeq(), seq);
  EXPECT_EQ(Bits(*Root()), 0u);
  Frame(*player);
  EXPECT_EQ(Flags(*player), Sentient::kSequenceRunning) << "the started-this-frame bit ends with the pass";
  EXPECT_TRUE(player->IsScriptedSequenceRunning(nullptr));

  player->StartScriptedSequenceAction(seq);
  EXPECT_EQ(Bits(*Root()), ScriptedSequenceSM::kFlagActionMayStart);
  player->EndScriptedSequence(seq);
  EXPECT_EQ(Flags(*player), 0u);
  EXPECT_EQ(player->GetScriptedSequence(), nullptr);
  EXPECT_FALSE(player->IsScriptedSequenceRunning(nullptr));
  // Ending a sequence from the character's side does not count as done on the sequence, unlike
  // interruption and clean-up, which raise m_numDone.
  EXPECT_EQ(seq->m_numDone, 0);
}

TEST_F(ScriptedSequences, TwoStartsInAFrameMakeOneMachineTheSecondOnlyKeepingItRunning) {
  for (const bool keepRunning : {true, false}) {
    SCOPED_TRACE(keepRunning ? "second start keeps it running" : "plain second start");
    ScriptedSequence* seq = Sequence(0);
    player->StartScriptedSequence(seq, false);
    // FindScriptedSequenceSM also sees a machine that is still waiting for its pass, when Root()
    // would give null.
    TULM::StateMachineSys::StateMachine* waiting = player->FindScriptedSequenceSM();
    ASSERT_NE(waiting, nullptr);
    player->StartScriptedSequence(seq, keepRunning);
    EXPECT_EQ(player->FindScriptedSequenceSM(), waiting) << "no second machine";
    Frame(*player);
    ASSERT_EQ(Root(), waiting);
    EXPECT_EQ(Root()->GetScriptedSeq(), seq);
    EXPECT_EQ(Bits(*Root()), keepRunning ? ScriptedSequenceSM::kFlagKeepRunning : 0u);
    // A different sequence in the same frame is refused too (the first
    // may not be interrupted).
    player->StartScriptedSequence(Sequence(ScriptedSequence::kSettingInterruptible), false);
    // The refused sequence was itself interruptible, which does not help it: the setting that
    // counts is that of the sequence already running.
    EXPECT_EQ(player->GetScriptedSequence(), seq);
    EXPECT_EQ(player->FindScriptedSequenceSM(), waiting);
    player->EndScriptedSequence(seq);
    // A pass without a sequence separates the rounds, as the player is shared by both.
    Frame(*player);
  }
}

TEST_F(ScriptedSequences, ASecondSequenceInterruptsTheFirstOnlyWhenItMayBeInterrupted) {
  for (const bool interruptible : {true, false}) {
    SCOPED_TRACE(interruptible ? "interruptible" : "not interruptible");
    // Only the first sequence's setting varies; the second has none in either round.
    ScriptedSequence* first = Sequence(interruptible ? ScriptedSequence::kSettingInterruptible : 0u);
    ScriptedSequence* second = Sequence(0);
    StartRunning(first);
    ScriptedSequenceSM* firstMachine = Root();
    ASSERT_NE(firstMachine, nullptr);

    player->StartScriptedSequence(second, false);
    if (interruptible) {
      EXPECT_EQ(first->m_numDone, 1);
      EXPECT_FALSE(first->m_bLastDoneCompleted);
      // The old machine is looked at before the next pass, since that pass puts the second
      // sequence's machine at the root in its place.
      EXPECT_EQ(firstMachine->GetScriptedSeq(), nullptr) << "its machine loses it";
      EXPECT_EQ(player->GetScriptedSequence(), second);
      EXPECT_TRUE(player->GetAndClearScriptedSequenceInterrupted());
      Frame(*player);
      ASSERT_NE(Root(), nullptr);
      EXPECT_EQ(Root()->GetScriptedSeq(), second);
    } else {
      EXPECT_EQ(first->m_numDone, 0);
      EXPECT_EQ(player->GetScriptedSequence(), first);
      EXPECT_EQ(Flags(*player), Sentient::kSequenceRunning);
      EXPECT_EQ(player->FindScriptedSequenceSM(), firstMachine);
      EXPECT_EQ(firstMachine->GetScriptedSeq(), first);
    }
    // The current sequence is the second in one round and the first in the other; null ends
    // whichever it is. The flags must be back to 0 here, or StartRunning fails its first check in
    // the next round.
    player->EndScriptedSequence(nullptr);
    Frame(*player);
  }
}

TEST_F(ScriptedSequences, CleanUpTellsTheSequenceItIsDoneUnlessAnInterruptionAlreadyDid) {
  ScriptedSequence* seq = Sequence(0);
  StartRunning(seq);
  player->InterruptScriptedSequence(Sequence(0));
  EXPECT_EQ(Flags(*player), Sentient::kSequenceRunning) << "another sequence is not the current one";
  player->InterruptScriptedSequence(seq);
  EXPECT_EQ(seq->m_numDone, 1);
  // Interruption replaces the running bit by the interrupted one, and that is the state in which
  // clean-up finds the sequence: the count stays at 1 and the flags drop to 0.
  EXPECT_EQ(Flags(*player), Sentient::kSequenceInterrupted);
  player->CleanupScriptedSequence(seq);
  EXPECT_EQ(seq->m_numDone, 1) << "not told twice";
  EXPECT_EQ(Flags(*player), 0u);

  ScriptedSequence* plain = Sequence(0);
  StartRunning(plain);
  // Without an interruption before it, clean-up does the telling itself, so the count goes from 0
  // to 1.
  player->CleanupScriptedSequence(plain);
  EXPECT_EQ(plain->m_numDone, 1);
  EXPECT_EQ(Flags(*player), 0u);
  // A null sequence with nothing running is accepted and changes no flag.
  player->CleanupScriptedSequence(nullptr);
  EXPECT_EQ(Flags(*player), 0u);
}

TEST_F(ScriptedSequences, AnNPCQueuesItsSequenceWhichTakesItAtTheNextProxyPass) {
  NPC* npc = MakeNPC();
  NPC* late = MakeNPC();
  ScriptedSequence* seq = Sequence(0);
  npc->StartScriptedSequence(seq, false);
  EXPECT_EQ(Flags(*npc), Sentient::kSequenceQueued | Sentient::kSequenceStartedThisFrame);
  // The request holds the sequence's id, not a pointer; the queue update looks it up, which is why
  // an unknown id can be queued further down.
  EXPECT_EQ(npc->m_scriptedSequenceID, seq->GetInstanceId());
  EXPECT_EQ(npc->FindScriptedSequenceSM(), nullptr);

  npc->UpdateScriptedSequenceQueue();
  EXPECT_EQ(Flags(*npc) & Sentient::kSequenceQueued, 0u);
  EXPECT_EQ(seq->GetTarget(), static_cast<IScriptedSequenceTarget*>(npc));
  EXPECT_EQ(seq->m_numActivations, 1);
  // The first update cleared the queued bit, so this one finds nothing to do and the activation
  // count stays at 1.
  npc->UpdateScriptedSequenceQueue();
  EXPECT_EQ(seq->m_numActivations, 1) << "once per queueing";

  // A sequence that holds a character already refuses the next one.
  late->m_flags = 0x4000 | 0x1;
  late->StartScriptedSequence(seq, false);
  late->UpdateScriptedSequenceQueue();
  // The flags went in as 0x4001 and come out as 0x1: the refused request clears bit 0x4000 and
  // leaves the other bit alone.
  EXPECT_EQ(late->m_flags, 0x1u);
  EXPECT_EQ(seq->m_numActivations, 1);

  // Its character deleted, the sequence takes another.
  npcs.erase(npcs.begin());
  // The first NPC is destroyed by the erase and npc dangles from here on, while late still points
  // at a live object because only its owning pointer moved.
  EXPECT_TRUE(seq->OKToSetTargetInterface());
  EXPECT_EQ(seq->GetTarget(), nullptr);
  // The id from the refused start still names seq, so raising the queued bit by hand is enough to
  // ask again.
  late->m_scriptedSequenceTargetFlags.mFlags |= Sentient::kSequenceQueued;
  late->UpdateScriptedSequenceQueue();
  EXPECT_EQ(seq->GetTarget(), static_cast<IScriptedSequenceTarget*>(late));

  // The sequence deleted while it holds its character ends there.
  late->m_scriptedSequenceTargetFlags.mFlags |= Sentient::kSequenceRunning;
  late->m_pScriptedSequence = seq;
  // Destroying the sequence reaches back to the character it holds, so late loses both its running
  // bit and its pointer; seq must not be used after this line.
  sequences.clear();
  EXPECT_EQ(Flags(*late) & Sentient::kSequenceRunning, 0u);
  EXPECT_EQ(late->GetScriptedSequence(), nullptr);

  // An id naming nothing only drops the request.
  const guid128_t nothing(0x5E0, 9, 9, 9);
  late->SetScriptedSequence(&nothing);
  late->m_scriptedSequenceTargetFlags.mFlags |= Sentient::kSequenceQueued;
  late->UpdateScriptedSequenceQueue();
  // The queued bit goes even when the lookup finds nothing, so a bad id is not tried again on each
  // later update.
  EXPECT_EQ(Flags(*late) & Sentient::kSequenceQueued, 0u);
}

}  // namespace
}  // namespace playertest
