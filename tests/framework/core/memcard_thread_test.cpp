// The save library's thread and mutex wrappers: reference counts that end
// the object, the priority mapping, and a worker that shares state under the
// mutex.
#include "framework/core/memcard_thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using TULM::Framework::MemcardMutex;
using TULM::Framework::MemcardThread;

TEST(MemcardThread, PriorityMappingAndParametersForTheNextStart) {
  struct Case {
    int requested;
    int core;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 298}, Case{-3, 128}, Case{3, 383}})
    EXPECT_EQ(MemcardThread::ToCorePriority(c.requested), c.core) << c.requested;
  auto* thread = static_cast<MemcardThread*>(MemcardThread().CreateInstance());
  thread->SetPriority(1);  // not running: kept for the start
  EXPECT_EQ(thread->GetThreadParameters()->mnPriority, 298);
  int stack = 0;
  thread->SetStackAddress(&stack);
  thread->SetStackSize(0x8000);
  EXPECT_EQ(thread->GetStackAddress(), &stack);
  EXPECT_EQ(thread->GetThreadParameters()->mnStackSize, 0x8000);
  EXPECT_EQ(thread->Release(), 0);
}

TEST(MemcardThread, ReferenceCountsEndTheObjectAtZero) {
  Sarnmc::IMutex* mutex = MemcardMutex().CreateInstance();
  EXPECT_EQ(mutex->AddRef(), 2);
  EXPECT_EQ(mutex->Release(), 1);
  EXPECT_EQ(mutex->Release(), 0);  // destroyed (a leak or double free shows under the sanitizers)
  Sarnmc::IThread* thread = MemcardThread().CreateInstance();
  EXPECT_EQ(thread->Release(), 0);
}

std::atomic<int> gCounter{0};
Sarnmc::IMutex* gMutex = nullptr;
int gShared = 0;

int Worker(void*) {
  for (int i = 0; i < 1000; ++i) {
    gMutex->Lock();
    ++gShared;
    gMutex->Unlock();
  }
  gCounter = 1;
  return 7;
}

TEST(MemcardThread, WorkerSharesStateUnderTheMutexAndIsWaitedFor) {
  gMutex = MemcardMutex().CreateInstance();
  gShared = 0;
  Sarnmc::IThread* thread = MemcardThread().CreateInstance();
  thread->Begin(&Worker);
  for (int i = 0; i < 1000; ++i) {
    gMutex->Lock();
    gMutex->Lock();  // recursive
    ++gShared;
    gMutex->Unlock();
    gMutex->Unlock();
  }
  EXPECT_EQ(thread->WaitForEnd(-1), KZ::Thread::Thread::kStatusEnded);
  EXPECT_EQ(gCounter.load(), 1);
  EXPECT_EQ(gShared, 2000);
  thread->Release();
  gMutex->Release();
}

}  // namespace
