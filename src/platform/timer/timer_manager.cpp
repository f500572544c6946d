/*
 * Builds the singleton manager and its task table in memory from the caller's allocator, and later
 * gives both blocks back to it.
 */
#include "platform/timer/timer_manager.h"

#include <new>

namespace KZ::Core::Timer {

Manager* Manager::sInstance = nullptr;
Allocator::ICoreAllocator* Manager::sAllocator = nullptr;

Manager::Manager(const Options& options, TaskData* tasks)
    : mPrintChannel(options.mPrintChannel), mMaxTasks(options.mMaxTasks), mTasks(tasks),
      mDataMutex(nullptr, true), mResolution(options.mResolution) {}

Manager* Manager::CreateInstance(const Options& options) {
  // Kept in a static because DestroyInstance needs it after the manager itself is destroyed.
  sAllocator = options.mAllocator;
  if (!sAllocator) return nullptr;
  void* memory = sAllocator->Alloc(sizeof(Manager), "Timer Manager", Allocator::kFlagHigh);
  if (!memory) return nullptr;
  TaskData* tasks = nullptr;
  // A negative maximum counts as 0, which leaves the table null.
  const int count = options.mMaxTasks > 0 ? options.mMaxTasks : 0;
  if (count > 0) {
    void* table = sAllocator->Alloc(sizeof(TaskData) * static_cast<std::size_t>(count), "Timer tasks",
                                    Allocator::kFlagHigh);
    if (!table) {
      // No Manager has been constructed here yet, so the raw block is freed without a destructor
      // call.
      sAllocator->Free(memory, sizeof(Manager));
      return nullptr;
    }
    tasks = static_cast<TaskData*>(table);
    for (int i = 0; i < count; ++i) new (&tasks[i]) TaskData();
  }
  // The copy carries the clamped count, so the size given to Free matches the one allocated.
  Options stored = options;
  stored.mMaxTasks = count;
  sInstance = new (memory) Manager(stored, tasks);
  return sInstance;
}

void Manager::DestroyInstance() {
  Manager* m = sInstance;
  if (!m) return;
  sInstance = nullptr;
  if (m->mTasks) sAllocator->Free(m->mTasks, sizeof(TaskData) * static_cast<std::size_t>(m->mMaxTasks));
  // Placement new needs this explicit call, made before the memory goes back.
  m->~Manager();
  sAllocator->Free(m, sizeof(Manager));
}

}  // namespace KZ::Core::Timer
