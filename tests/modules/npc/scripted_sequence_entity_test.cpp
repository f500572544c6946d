// The placed scripted sequence: its attributes, the actor it chooses among
// the objects of its script-target id, sequences that act together on one
// trigger, and the one message its end sends.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/core/event_handler.h"
#include "framework/core/msg.h"
#include "modules/npc/scripted_sequence.h"
#include "state_machines/moving_machines_support.h"

namespace {

using TULM::Modules::NPC;
using TULM::Modules::ScriptedSequence;
using TULM::Modules::Sentient;
namespace W = quillmoor::writers;

// The id that the actors carry and that a sequence names in its attribute 3.
const TULM::Common::guid128_t kActors(0xAC7, 0, 0, 1);

// Counts the messages it is linked to.
class SequenceEntityListener : public PXD::CEventHandler {
 public:
  // Registration comes first because it supplies the id that the link uses; the destructor undoes
  // the two in reverse order.
  explicit SequenceEntityListener(const char* name) {
    PXD::CEventHandler::RegisterMsg(id, name);
    LinkMsg(id);
  }
  ~SequenceEntityListener() override {
    if (IsLinked(id)) UnLinkMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(id)) ++heard;
  }
  PXD::CEventId id;
  int heard = 0;
};

class SequenceEntity : public movetest::MovingMachines {
 protected:
  // Without this the sequences would live until the fixture object is destroyed, which is after
  // the base's teardown has run.
  void TearDown() override {
    sequences.clear();
    MovingMachines::TearDown();
  }
  // Makes a sequence from a packet whose own section is written by fill, and applies the
  // attributes as well. The fixture owns the result; the returned pointer stays good when more are
  // added, since the vector moves only the owning pointers.
  ScriptedSequence* Sequence(const std::function<void(W::ChunkedPacketWriter&)>& fill) {
    W::ChunkedPacketWriter w("ScriptedSequence");
    // The last word of the id counts up from 1, so two sequences in a test never share an id.
    w.InstanceId(TULM::Common::guid128_t(0x5E9, 0, 0, static_cast<std::uint32_t>(sequences.size() + 1)));
    w.Section("CSystemCommands");
    // The third row, (-1, 0, 0), is the facing and the last row, (4, 0, 2), the position that the
    // attribute test reads back.
    w.Floats(1, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 4.0f, 0.0f, 2.0f, 1});
    w.Section("ScriptedSequence");
    fill(w);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    sequences.push_back(std::make_unique<ScriptedSequence>(packet));
    sequences.back()->HandleAttributes(packet);
    return sequences.back().get();
  }
  // NPCs made from one spawn packet carrying the actors' id.
  std::vector<NPC*> Actors(int count) {
    W::ChunkedPacketWriter w("NPC");
    w.InstanceId(kActors);
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    w.Section("NPC");
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    // One packet serves for all the actors, so they share one instance id, and a sequence naming
    // it has several candidates.
    sim->AddPacketToSpawnAttrs(packet, 0);
    std::vector<NPC*> made;
    for (int i = 0; i < count; ++i) {
      auto* npc = static_cast<NPC*>(NPC::MakeNew(packet));
      npc->HandleAttributes(packet);
      npcs.emplace_back(npc);
      made.push_back(npc);
    }
    return made;
  }
  std::vector<std::unique_ptr<ScriptedSequence>> sequences;
};

TEST_F(SequenceEntity, AttributesGiveThePlacementTheMoveBitAndIdleForAMissingWaitAnimation) {
  struct Row {
    std::int32_t moveType;
    // The expected bit is 1 shifted left by the move type: 5 gives 0x20 and 31 the top bit. 32 and
    // -1 lie outside the 32-bit word, so they must give no bit and be counted once as bad.
    std::uint32_t bit;
  } rows[] = {{5, 0x20}, {0, 0x1}, {31, 0x80000000u}, {32, 0}, {-1, 0}};
  for (const Row& r : rows) {
    ScriptedSequence* s = Sequence([&](W::ChunkedPacketWriter& w) {
      // Only the move type, the action count and the run animation are written. The missing wait
      // animation must become "idle", while the missing action animation stays 0.
      w.Word(9, static_cast<std::uint32_t>(r.moveType));
      w.Word(12, 3);
      w.Text(6, "walk");
    });
    EXPECT_EQ(r.bit, s->m_nMoveToType) << r.moveType;
    EXPECT_EQ(r.bit == 0 ? 1 : 0, s->m_numBadMoveTypes) << "a shift outside the word is reported";
    EXPECT_EQ(TULM::Common::HashString_SDBM("idle"), s->GetWaitAnimState());
    EXPECT_EQ(TULM::Common::HashString_SDBM("walk"), s->GetRunAnimState());
    EXPECT_EQ(0u, s->GetActionAnimState());
    EXPECT_EQ(3, s->m_actionCount);
    EXPECT_FLOAT_EQ(4.0f, s->m_position.x);
    EXPECT_FLOAT_EQ(2.0f, s->m_position.z);
    EXPECT_NEAR(-1.0f, s->m_rotation.at.x, 1e-5f);
  }
  // Attribute 8 puts 0x4 into the crouch word before the animations are tested. The whole word is
  // compared afterwards, so the test may add a flag but must not clear the one already there.
  ScriptedSequence* crouched = Sequence([](W::ChunkedPacketWriter& w) { w.Word(8, 0x4); });
  crouched->m_runAnim = 0x90E62591;
  crouched->TestAnimsForCrouchingPosture();
  EXPECT_EQ(ScriptedSequence::SSEQ_IS_RUN_ANIM_CROUCHED | ScriptedSequence::SSEQ_IS_WAIT_ANIM_CROUCHED,
            crouched->m_ssCrouchCtrlFlags)
      << "the designer's flag stays";
}

TEST_F(SequenceEntity, TheFirstIdleScriptableActorIsChosenAndABusyOneOnlyWhenAllAreBusy) {
  ASSERT_EQ(3u, Actors(3).size());
  // The objects of the id in the framework's order.
  std::vector<NPC*> order;
  // Passing the last object found makes Find go on from it. Walking the id this way gives the
  // order to judge the choice by, without assuming that it is the order of creation.
  for (PXD::CAttributeHandler* h = sim->Find(kActors); h != nullptr; h = sim->Find(kActors, h))
    order.push_back(static_cast<NPC*>(TULM::Framework::Base::SafeCastToBasePtr(h)));
  ASSERT_EQ(3u, order.size());
  NPC *first = order[0], *second = order[1], *third = order[2];
  ScriptedSequence* s = Sequence([](W::ChunkedPacketWriter& w) { w.Guid(3, kActors); });
  // With the first actor busy, the second is the first idle one. Once the other two are marked as
  // well nobody is idle, and the choice falls back to the first, busy as it is.
  first->m_scriptedSequenceTargetFlags.mFlags |= Sentient::kSequenceRunning;
  ASSERT_TRUE(s->SetTargetInterface());
  EXPECT_EQ(static_cast<TULM::Modules::IScriptedSequenceTarget*>(second), s->GetTarget());
  for (NPC* n : {second, third}) n->m_scriptedSequenceTargetFlags.mFlags |= Sentient::kSequenceRunning;
  ASSERT_TRUE(s->SetTargetInterface());
  EXPECT_EQ(static_cast<TULM::Modules::IScriptedSequenceTarget*>(first), s->GetTarget());
  // A deleted actor clears the handle.
  for (SafePtr<NPC>& p : npcs)
    if (p.Get() == first) delete p.Get();
  EXPECT_EQ(nullptr, s->GetTarget());
  // Losing its actor leaves the sequence free to take another.
  EXPECT_TRUE(s->OKToSetTargetInterface());
}

TEST_F(SequenceEntity, AnActorIdNamingNothingDeletesAOneShotSequenceAndKeepsAReusableOne) {
  // No object carries the id 0xDEAD, so activation finds no actor; only the keep setting differs
  // between the two passes.
  for (std::uint32_t settings : {0u, ScriptedSequence::kSettingKeepAfterDone}) {
    ScriptedSequence* s = Sequence([&](W::ChunkedPacketWriter& w) {
      w.Guid(3, TULM::Common::guid128_t(0xDEAD, 0, 0, 9));
      w.Word(11, settings);
    });
    s->Activate(true);
    EXPECT_EQ(nullptr, s->GetTarget());
    EXPECT_EQ(settings != 0, s->IsActive()) << "a one-shot sequence is queued for deletion";
  }
}

TEST_F(SequenceEntity, SequencesSharingATriggerActOnlyOnceEveryActorIsInPosition) {
  NPC* a = MakeNPC({0.0f, 0.0f, 0.0f});
  NPC* b = MakeNPC({3.0f, 0.0f, 0.0f});
  // Sequences are partners through the same trigger name in attribute 0 together with the
  // act-together setting.
  auto together = [](W::ChunkedPacketWriter& w) {
    w.Text(0, "seqEntityGo");
    w.Word(11, ScriptedSequence::kSettingActTogether);
  };
  ScriptedSequence* s1 = Sequence(together);
  ScriptedSequence* s2 = Sequence(together);
  // The actors are handed over directly, so neither a search by id nor a walk to the mark takes
  // part; each ProcessInPosition call stands for an arrival.
  s1->SetTargetInterfaceHandle(a, a);
  s2->SetTargetInterfaceHandle(b, b);
  s1->ProcessInPosition();
  EXPECT_EQ(0u, s1->m_actionStateFlags & ScriptedSequence::kActionStarted) << "the partner is on its way";
  s2->ProcessInPosition();
  EXPECT_NE(0u, s2->m_actionStateFlags & ScriptedSequence::kActionStarted) << "the last to arrive acts at once";
  // The last arrival starts only its own action. The first sequence has to call ProcessInPosition
  // again to learn that its partner is ready.
  EXPECT_EQ(0u, s1->m_actionStateFlags & ScriptedSequence::kActionStarted);
  s1->ProcessInPosition();
  EXPECT_NE(0u, s1->m_actionStateFlags & ScriptedSequence::kActionStarted) << "the first acts when it asks again";
  // Without the setting the action starts on arrival.
  ScriptedSequence* alone = Sequence([](W::ChunkedPacketWriter& w) { w.Text(0, "seqEntityGo"); });
  alone->SetTargetInterfaceHandle(a, a);
  alone->ProcessInPosition();
  EXPECT_NE(0u, alone->m_actionStateFlags & ScriptedSequence::kActionStarted);
}

TEST_F(SequenceEntity, DoneSendsOnlyTheCompletionOrOnlyTheInterruption) {
  // The names must match the texts in attributes 1 and 2 below, or the listeners would hear
  // nothing.
  SequenceEntityListener completed("seqEntityCompleted"), interrupted("seqEntityInterrupted");
  auto messages = [](W::ChunkedPacketWriter& w) {
    w.Text(1, "seqEntityCompleted");
    w.Text(2, "seqEntityInterrupted");
    // The setting keeps the sequence active after its first end, so that Done can be called on it
    // a second time.
    w.Word(11, ScriptedSequence::kSettingKeepAfterDone);
  };
  ScriptedSequence* s = Sequence(messages);
  // The flags are set by hand as for an action under way, so that the test can see Done clear
  // them.
  s->m_actionStateFlags = ScriptedSequence::kActionInPosition | ScriptedSequence::kActionStarted;
  s->Done(false);
  EXPECT_EQ(0, completed.heard);
  EXPECT_EQ(1, interrupted.heard);
  EXPECT_EQ(0u, s->m_actionStateFlags) << "a reusable sequence waits for its next trigger";
  EXPECT_TRUE(s->IsActive());
  // The state word is already 0 here, so the message follows Done's argument and not the flags.
  // The interruption count must stay at 1.
  s->Done(true);
  EXPECT_EQ(1, completed.heard);
  EXPECT_EQ(1, interrupted.heard);
}

}  // namespace
