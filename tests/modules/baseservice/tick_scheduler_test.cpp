// The tick scheduler: slot placement by priority and frequency, the three
// rings run by the render frame count, refusal of long periods, and
// unregistration that needs the same priority and frequency.
#include "modules/baseservice/tick_scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/default_allocator.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"

namespace {

using TULM::Framework::TickScheduler;
using P = TickScheduler::ePriority;

// The registered functions take no argument and return nothing, so their calls are collected here.
std::vector<int> gCalls;

// Each N gives a separate function with its own address, which lets the tests tell registrations
// apart both when they run and when they are removed.
template <int N>
void Fn() {
  gCalls.push_back(N);
}

// Used for registrations bound to an object: two counters share the method Tick and differ only in
// the object.
struct Counter {
  int calls = 0;
  void Tick() { ++calls; }
};

class TickSchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PXD::CEventHandler::Open(256, 256);
    PXD::MainLoop::Logic::Open();
    gCalls.clear();
    scheduler_ = std::make_unique<TickScheduler>(nullptr);
  }
  void TearDown() override {
    // Destroyed while the logic is still open, since the scheduler listens to its running ticks.
    scheduler_.reset();
    PXD::MainLoop::Logic::Close();
  }
  // Frames 0..n-1 in which the function N ran.
  std::vector<int> FramesOf(int n, int frames) {
    std::vector<int> out;
    for (int f = 0; f < frames; ++f) {
      // Cleared for each frame so that every call found afterwards belongs to frame f. A function
      // held twice in one slot would list that frame twice.
      gCalls.clear();
      scheduler_->RunFrame(static_cast<std::uint32_t>(f));
      for (int c : gCalls)
        if (c == n) out.push_back(f);
    }
    return out;
  }
  std::unique_ptr<TickScheduler> scheduler_;
};

// The frequency bounds the search but is not the exact period: with 4 the functions go into the
// ring of six slots, so each runs every sixth frame. The slot only decides which one, slot 1
// giving frames 1, 7 and 13.
TEST_F(TickSchedulerTest, HighPriorityFillsUpwardsFromSlotZero) {
  EXPECT_EQ(0, scheduler_->RegisterFunction(&Fn<1>, TickScheduler::kTS_PriorityHigh, 4));
  EXPECT_EQ(1, scheduler_->RegisterFunction(&Fn<2>, TickScheduler::kTS_PriorityHigh, 4));
  EXPECT_EQ(2, scheduler_->RegisterFunction(&Fn<3>, TickScheduler::kTS_PriorityHigh, 4));
  // Three different frames of every six.
  EXPECT_EQ((std::vector<int>{0, 6, 12}), FramesOf(1, 18));
  EXPECT_EQ((std::vector<int>{1, 7, 13}), FramesOf(2, 18));
  EXPECT_EQ((std::vector<int>{2, 8, 14}), FramesOf(3, 18));
}

TEST_F(TickSchedulerTest, LowAndMediumFillDownwardsFromFreq) {
  struct Case {
    P prio;
    unsigned freq;
    int slot;
  };
  // The registrations add up, so the order of the cases matters. The first three share a ring: 5
  // is taken, then 4, then 3, as each search passes over slots that already hold one. Frequencies
  // 15 and 30 start in rings that are still empty, and 0 leaves only slot 0 to search.
  const Case cases[] = {
      {TickScheduler::kTS_PriorityLow, 5, 5},  {TickScheduler::kTS_PriorityMed, 5, 4},
      {TickScheduler::kTS_PriorityLow, 5, 3},  {TickScheduler::kTS_PriorityLow, 15, 15},
      {TickScheduler::kTS_PriorityMed, 30, 30}, {TickScheduler::kTS_PriorityLow, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.slot, scheduler_->RegisterFunction(&Fn<1>, c.prio, c.freq)) << c.freq;
  }
}

TEST_F(TickSchedulerTest, RingsOfSixSixteenAndThirtyOne) {
  ASSERT_EQ(5, scheduler_->RegisterFunction(&Fn<1>, TickScheduler::kTS_PriorityLow, 5));
  ASSERT_EQ(15, scheduler_->RegisterFunction(&Fn<2>, TickScheduler::kTS_PriorityLow, 15));
  ASSERT_EQ(30, scheduler_->RegisterFunction(&Fn<3>, TickScheduler::kTS_PriorityLow, 30));
  // A slot runs when the frame count modulo the ring's size equals it: 5, 11 and 17 leave 5 modulo
  // 6, 15 and 31 leave 15 modulo 16, and 30 and 61 leave 30 modulo 31. The 62 frames are two full
  // turns of the largest ring.
  EXPECT_EQ((std::vector<int>{5, 11, 17, 23, 29, 35, 41, 47, 53, 59}), FramesOf(1, 62));
  EXPECT_EQ((std::vector<int>{15, 31, 47}), FramesOf(2, 62));
  EXPECT_EQ((std::vector<int>{30, 61}), FramesOf(3, 62));
}

TEST_F(TickSchedulerTest, FullSlotSendsTheNextFunctionElsewhereInTheRange) {
  // Low priority spreads downwards from freq: 3, 2, 1, 0, then 3 again.
  for (int expected : {3, 2, 1, 0, 3})
    EXPECT_EQ(expected, scheduler_->RegisterFunction(&Fn<1>, TickScheduler::kTS_PriorityLow, 3));
  // High priority with freq 1 searches slot 0 only (holding one): it takes
  // two more and is full; a low-priority function searching 1..0 goes to 1.
  EXPECT_EQ(0, scheduler_->RegisterFunction(&Fn<2>, TickScheduler::kTS_PriorityHigh, 1));
  EXPECT_EQ(0, scheduler_->RegisterFunction(&Fn<2>, TickScheduler::kTS_PriorityHigh, 1));
  EXPECT_EQ(3u, scheduler_->CountInSlot(0, 0));
  // Slot 1 holds one function from the first round and slot 0 is full, so this becomes the second
  // in slot 1.
  EXPECT_EQ(1, scheduler_->RegisterFunction(&Fn<3>, TickScheduler::kTS_PriorityLow, 1));
  EXPECT_EQ(2u, scheduler_->CountInSlot(0, 1));
  // High priority over slots 0..1 of a fresh search: slot 0 is full, so 1.
  EXPECT_EQ(1, scheduler_->RegisterFunction(&Fn<4>, TickScheduler::kTS_PriorityHigh, 2));
}

TEST_F(TickSchedulerTest, FullRangeFails) {
  // Range of the high search with freq 1 is slot 0 only.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, scheduler_->RegisterFunction(&Fn<1>, TickScheduler::kTS_PriorityHigh, 1));
  // Three functions fill the slot. The fourth gets -1 although the other slots of the ring are
  // empty, because the search does not leave its range.
  EXPECT_EQ(-1, scheduler_->RegisterFunction(&Fn<1>, TickScheduler::kTS_PriorityHigh, 1));
  EXPECT_EQ(3u, scheduler_->CountInSlot(0, 0));
}

TEST_F(TickSchedulerTest, PeriodOfThirtyOneOrMoreIsRefused) {
  for (unsigned freq : {31u, 32u, 1000u}) {
    EXPECT_EQ(-1, scheduler_->RegisterFunction(&Fn<1>, TickScheduler::kTS_PriorityLow, freq));
    EXPECT_EQ(-1, scheduler_->RegisterFunction(&Fn<1>, TickScheduler::kTS_PriorityHigh, freq));
  }
  // A refused registration must leave nothing behind, so all slots are counted. The two smaller
  // rings are also asked about slots past their end, and the count there is 0.
  for (unsigned ring = 0; ring < 3; ++ring)
    for (unsigned slot = 0; slot < 31; ++slot) EXPECT_EQ(0u, scheduler_->CountInSlot(ring, slot));
}

TEST_F(TickSchedulerTest, UnregisterNeedsSameFunctionPriorityAndFrequency) {
  Counter a;
  Counter b;
  ASSERT_EQ(5, scheduler_->RegisterFunction(VoidFunctor<void>(&a, &Counter::Tick), TickScheduler::kTS_PriorityLow, 5));
  ASSERT_EQ(4, scheduler_->RegisterFunction(VoidFunctor<void>(&b, &Counter::Tick), TickScheduler::kTS_PriorityLow, 5));
  // Each of the next four calls has something that does not match: the priority, the frequency,
  // the function, and a period that is refused altogether. None of them may remove a registration.
  scheduler_->UnRegisterFunction(VoidFunctor<void>(&a, &Counter::Tick), TickScheduler::kTS_PriorityMed, 5);
  scheduler_->UnRegisterFunction(VoidFunctor<void>(&a, &Counter::Tick), TickScheduler::kTS_PriorityLow, 4);
  scheduler_->UnRegisterFunction(&Fn<1>, TickScheduler::kTS_PriorityLow, 5);
  scheduler_->UnRegisterFunction(VoidFunctor<void>(&a, &Counter::Tick), TickScheduler::kTS_PriorityLow, 31);
  // Frames 0 to 5 are one turn of the six-slot ring and visit slots 5 and 4 once each, so both
  // counters read 1.
  for (std::uint32_t f = 0; f < 6; ++f) scheduler_->RunFrame(f);
  EXPECT_EQ(1, a.calls);
  EXPECT_EQ(1, b.calls);
  // The functor is built anew here, so it is matched by its object and method; b, with the same
  // method, keeps running.
  scheduler_->UnRegisterFunction(VoidFunctor<void>(&a, &Counter::Tick), TickScheduler::kTS_PriorityLow, 5);
  for (std::uint32_t f = 0; f < 6; ++f) scheduler_->RunFrame(f);
  EXPECT_EQ(1, a.calls);
  EXPECT_EQ(2, b.calls);
}

TEST_F(TickSchedulerTest, RunsOnRunningTicksOnly) {
  // Every slot of the 6-ring holds a counter, so any frame count runs one.
  Counter c[6];
  // Six low-priority functions with frequency 5 spread over slots 5 down to 0, one in each.
  for (auto& counter : c)
    ASSERT_GE(scheduler_->RegisterFunction(VoidFunctor<void>(&counter, &Counter::Tick), TickScheduler::kTS_PriorityLow, 5), 0);
  auto total = [&] {
    int n = 0;
    for (auto& counter : c) n += counter.calls;
    return n;
  };
  PXD::SendMsg(PXD::iMsgPausedTick);
  EXPECT_EQ(0, total());
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_EQ(1, total());
  // After this the tick has no scheduler to reach, so the total stays at 1.
  scheduler_.reset();
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_EQ(1, total());
}

}  // namespace
