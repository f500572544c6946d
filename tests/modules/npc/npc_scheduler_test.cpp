// The scheduler gives each knowledge the least used slot and, each running
// tick, updates the knowledge of the live, unsuspended NPCs of the current
// slot before moving to the next.
#include "modules/npc/npc_scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/knowledge.h"
#include "npc_world_support.h"

namespace {

using TULM::Modules::Knowledge;
using TULM::Modules::NPC;
using TULM::Modules::NPCScheduler;

// A knowledge that counts its updates and the times given.
class CountingKnowledge : public Knowledge {
 public:
  // The base runs first because it stores the time in m_lastUpdateTime, which a later test reads
  // back as 12.5. The letter added to order lets a test check the sequence of calls as well as
  // their number.
  void Observe(float t) override {
    Knowledge::Observe(t);
    ++observed;
    order += "o";
  }
  // The base assessment is left out here, so a counted update does nothing to the NPC beyond
  // leaving its mark in order.
  void ProcessSituation() override { order += "p"; }
  int observed = 0;
  std::string order;
};

TEST(NPCSchedulerSlots, TheLeastUsedSlotFirstAndAFreedSlotReused) {
  // The scheduler must exist before the knowledges: each takes its slot while it is constructed,
  // and none is handed over explicitly.
  NPCScheduler scheduler(10);
  auto a = std::make_unique<CountingKnowledge>();
  auto b = std::make_unique<CountingKnowledge>();
  auto c = std::make_unique<CountingKnowledge>();
  EXPECT_EQ(a->m_updateSlotIndex, 0u);
  EXPECT_EQ(b->m_updateSlotIndex, 1u);
  EXPECT_EQ(c->m_updateSlotIndex, 2u);
  EXPECT_EQ(a->m_lastUpdateTime, -1.0f);
  b.reset();
  EXPECT_EQ(scheduler.m_updateSlotCounts[1], 0u);
  auto d = std::make_unique<CountingKnowledge>();
  EXPECT_EQ(d->m_updateSlotIndex, 1u) << "the first smallest count wins";
  // Eleven more: slots 3 to 9 fill, then the first smallest again.
  std::vector<std::unique_ptr<CountingKnowledge>> more;
  // Eight are made: more[0] to more[6] take slots 3 to 9. All ten counts are then 1, so the tie
  // goes to slot 0, whose count becomes 2.
  for (int i = 0; i < 8; ++i) more.push_back(std::make_unique<CountingKnowledge>());
  EXPECT_EQ(more[6]->m_updateSlotIndex, 9u);
  EXPECT_EQ(more[7]->m_updateSlotIndex, 0u);
  EXPECT_EQ(scheduler.m_updateSlotCounts[0], 2u);
  // A slot is kept for life, however uneven the counts become.
  a.reset();
  // a and more[7] shared slot 0, so its count falls from 2 to 0 while c stays where it was put.
  more[7].reset();
  EXPECT_EQ(c->m_updateSlotIndex, 2u);
  EXPECT_EQ(scheduler.m_updateSlotCounts[0], 0u);
}

TEST(NPCSchedulerSlots, AKnowledgeMadeWithoutASchedulerOutlivesOne) {
  auto early = std::make_unique<CountingKnowledge>();  // no scheduler: no slot counted
  {
    NPCScheduler scheduler(10);
    auto k = std::make_unique<CountingKnowledge>();
    // k holds slot 0 with a count of 1. If the destructor gave back a slot that was never counted,
    // that count would drop here.
    early.reset();
    EXPECT_EQ(scheduler.m_updateSlotCounts[0], 1u) << "a knowledge never counted takes nothing back";
  }
  EXPECT_EQ(NPCScheduler::GetSingletonPtr(), nullptr);
}

class NPCSchedulerRun : public npctest::NPCWorld {
 protected:
  void SetUp() override {
    NPCWorld::SetUp();
    if (HasFatalFailure()) return;
    scheduler = std::make_unique<NPCScheduler>(10);
  }
  // The knowledges go before the scheduler, so that each gives its slot back while the scheduler
  // is still there.
  void TearDown() override {
    for (auto& k : knowledges) k.reset();
    scheduler.reset();
    NPCWorld::TearDown();
  }
  // The NPC gets a plain pointer and the fixture keeps ownership. Slots are handed out on
  // construction, so the order of the Give calls decides them: the first gets slot 0, the second
  // slot 1.
  CountingKnowledge* Give(NPC* npc) {
    knowledges.push_back(std::make_unique<CountingKnowledge>());
    npc->m_pKnowledge = knowledges.back().get();
    knowledges.back()->m_pNPC = npc;
    return knowledges.back().get();
  }
  void Tick() {
    PXD::CEventHandler::SendMsgToEventHandler(PXD::iMsgRunningTick, scheduler.get(), nullptr);
  }
  std::unique_ptr<NPCScheduler> scheduler;
  std::vector<std::unique_ptr<CountingKnowledge>> knowledges;
};

TEST_F(NPCSchedulerRun, EachNPCIsUpdatedEveryTenthTickAndTheDeadAndSuspendedAreSkipped) {
  NPC* first = MakeNPC(ZwV3d{0, 0, 0});
  NPC* second = MakeNPC(ZwV3d{2, 0, 0});
  NPC* dead = MakeNPC(ZwV3d{4, 0, 0});
  NPC* asleep = MakeNPC(ZwV3d{6, 0, 0});
  CountingKnowledge* k1 = Give(first);
  CountingKnowledge* k2 = Give(second);
  CountingKnowledge* k3 = Give(dead);
  CountingKnowledge* k4 = Give(asleep);
  ASSERT_TRUE(scheduler->IsLinked(PXD::iMsgRunningTick)) << "it runs on the running tick";
  // The health is just above zero on purpose: so small a remainder must already count as dead.
  dead->SetHealth(1.0e-7f);
  asleep->m_flags |= NPC::kFlagSuspended;
  TULM::Time::g_simTimeElapsedInSec = 12.5f;
  std::vector<int> framesOfFirst;
  // The index is read before the tick, so it names the slot about to be handled. Slot 0 comes up
  // on frames 0, 10 and 20, which gives k1 three updates in 25 frames.
  for (int frame = 0; frame < 25; ++frame) {
    const int before = k1->observed;
    EXPECT_EQ(scheduler->m_knowledgeUpdateIndex, static_cast<std::uint32_t>(frame % 10));
    Tick();
    if (k1->observed != before) framesOfFirst.push_back(frame);
  }
  EXPECT_EQ(framesOfFirst, (std::vector<int>{0, 10, 20}));
  EXPECT_EQ(k2->observed, 3) << "slot 1 comes up on frames 1, 11 and 21";
  EXPECT_EQ(k1->order, "opopop") << "observation, then the assessment";
  EXPECT_FLOAT_EQ(k1->m_lastUpdateTime, 12.5f) << "the simulation clock in seconds";
  EXPECT_EQ(k3->observed, 0) << "dead";
  EXPECT_EQ(k4->observed, 0) << "suspended";
  // An NPC without a knowledge is passed over.
  first->m_pKnowledge = nullptr;
  // Ten ticks visit each slot once, so k1 would reach 4 here if the scheduler found knowledges
  // other than through their NPCs.
  for (int frame = 0; frame < 10; ++frame) Tick();
  EXPECT_EQ(k1->observed, 3);
  first->m_pKnowledge = k1;
}

TEST_F(NPCSchedulerRun, TheBaseAssessmentMovesTheLookAheadPhantomAndDeletionDuringTheWalkIsSafe) {
  NPC* npc = MakeNPC(ZwV3d{0, 0, 0});
  Knowledge base;
  base.m_pNPC = npc;
  npc->m_pKnowledge = &base;
  base.Observe(3.0f);
  EXPECT_FLOAT_EQ(base.m_lastUpdateTime, 3.0f);
  EXPECT_FALSE(base.CanUseRecordAsCheapLOS(npc));
  EXPECT_EQ(base.GetNPC(), npc);
  base.ProcessSituation();  // must not fail with a freshly made NPC
  npc->m_pKnowledge = nullptr;

  // A knowledge whose update deletes the next NPC of the group.
  struct Deleter : CountingKnowledge {
    // A SafePtr reads null once its NPC is gone, so a second run would delete a null pointer,
    // which does nothing.
    SafePtr<NPC> victim;
    void ProcessSituation() override {
      CountingKnowledge::ProcessSituation();
      delete victim.Get();
    }
  };
  NPC* killer = MakeNPC(ZwV3d{2, 0, 0});
  NPC* victim = MakeNPC(ZwV3d{4, 0, 0});
  Deleter d;
  d.m_pNPC = killer;
  d.victim = victim;
  killer->m_pKnowledge = &d;
  CountingKnowledge* vk = Give(victim);
  // Left alone, the two would sit in different slots. Sharing one puts the victim in the very
  // group being walked when it is deleted.
  vk->m_updateSlotIndex = d.m_updateSlotIndex;
  for (int i = 0; i < 10; ++i) Tick();
  EXPECT_EQ(d.observed, 1);
  // d is a local and ends with the test body, before the fixture's TearDown, so the NPC must not
  // keep pointing to it.
  killer->m_pKnowledge = nullptr;
}

}  // namespace
