/*
 * Checks that creating the timer manager makes two allocations through the allocator in its
 * options, and that destroying it, or failing halfway, returns them. An allocator that logs every
 * request and counts outstanding blocks makes both visible.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/allocator/allocator.h"
#include "platform/timer/timer_manager.h"

namespace {

using namespace KZ::Core::Timer;

// Serves requests from malloc while keeping a log. live is successful allocations minus non-null
// frees, so zero means nothing is still held.
class RecordingAllocator : public KZ::Allocator::ICoreAllocator {
 public:
  struct Call {
    std::string name;
    unsigned flags;
    std::size_t size;
  };
  void* Alloc(std::size_t size, const char* name, unsigned flags) override {
    calls.push_back({name ? name : "", flags, size});
    // The request is logged before this check, so failAt counts from one: 1 fails the first call,
    // and the default 0 never matches.
    if (failAt == static_cast<int>(calls.size())) return nullptr;
    ++live;
    return std::malloc(size);
  }
  void* Alloc(std::size_t size, const char* name, unsigned flags, unsigned, unsigned) override {
    return Alloc(size, name, flags);
  }
  void Free(void* p, std::size_t) override {
    if (p) --live;
    std::free(p);
  }
  std::vector<Call> calls;
  int failAt = 0;
  int live = 0;
};

TEST(TimerManager, CreateInstanceAllocatesTheManagerAndItsTaskTable) {
  RecordingAllocator allocator;
  Options options;
  options.mAllocator = &allocator;
  options.mMaxTasks = 4;
  options.mResolution = 100;
  Manager* m = Manager::CreateInstance(options);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Manager::GetInstance(), m);
  ASSERT_EQ(allocator.calls.size(), 2u);
  EXPECT_EQ(allocator.calls[0].name, "Timer Manager");
  EXPECT_EQ(allocator.calls[0].flags, 1u);
  EXPECT_EQ(allocator.calls[1].name, "Timer tasks");
  EXPECT_EQ(allocator.calls[1].flags, 1u);
  EXPECT_EQ(allocator.calls[1].size, 4 * sizeof(TaskData));
  EXPECT_EQ(m->GetMaxTasks(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m->GetTasks()[i].mType, TaskData::INVALID);
    EXPECT_EQ(m->GetTasks()[i].mTask, nullptr);
  }
  EXPECT_EQ(m->GetWaitableTimer(), -1);
  EXPECT_EQ(m->GetTicks(), 0u);
  EXPECT_EQ(m->GetResolution(), 100);
  Manager::DestroyInstance();
  EXPECT_EQ(Manager::GetInstance(), nullptr);
  EXPECT_EQ(allocator.live, 0);
}

TEST(TimerManager, AFailedAllocationGivesNullAndLeavesNothing) {
  // Failing request 1 refuses the manager itself; failing request 2 refuses the task table, so the
  // manager already allocated must be given back.
  for (int failAt : {1, 2}) {
    RecordingAllocator allocator;
    allocator.failAt = failAt;
    Options options;
    options.mAllocator = &allocator;
    options.mMaxTasks = 4;
    EXPECT_EQ(Manager::CreateInstance(options), nullptr) << failAt;
    EXPECT_EQ(allocator.live, 0) << failAt;
  }
  EXPECT_EQ(Manager::CreateInstance(Options{}), nullptr);  // no allocator
}

}  // namespace
