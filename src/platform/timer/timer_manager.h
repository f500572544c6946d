#pragma once
// The core runtime's timer manager: a singleton that owns a table of timed
// tasks. No task is added in this program, so only creation is built.
#include <cstdint>

#include "platform/allocator/allocator.h"
#include "platform/thread/mutex.h"
#include "platform/thread/thread.h"

namespace KZ::Core {
namespace Debug {
class Channel;
}

namespace Timer {

struct Options {
  Debug::Channel* mPrintChannel = nullptr;
  Allocator::ICoreAllocator* mAllocator = nullptr;
  int mMaxTasks = 0;
  int mResolution = 0;  // stored, not used
};

// A timed task object; none exists in this program.
class Task;

struct TaskData {
  enum Type { SINGLE = 0, PERIODIC = 1, INVALID = 2 };
  Type mType = INVALID;
  Task* mTask = nullptr;
  std::uint32_t mWaitTicks = 0;
  std::uint64_t mDueTime = 0;
};

class Manager {
 public:
  // Allocates the manager ("Timer Manager") and its task table ("Timer
  // tasks") from the options' allocator; null when either allocation fails.
  static Manager* CreateInstance(const Options& options);
  // Releases the instance and its table through the allocator they came from.
  static void DestroyInstance();
  static Manager* GetInstance() { return sInstance; }

  int GetMaxTasks() const { return mMaxTasks; }
  const TaskData* GetTasks() const { return mTasks; }
  Debug::Channel* GetPrintChannel() const { return mPrintChannel; }
  int GetResolution() const { return mResolution; }
  int GetWaitableTimer() const { return mWaitableTimer; }
  std::uint64_t GetTicks() const { return mTicks; }
  std::uint64_t GetDueTime() const { return mDueTime; }

 private:
  explicit Manager(const Options& options, TaskData* tasks);

  static Manager* sInstance;
  static Allocator::ICoreAllocator* sAllocator;

  Debug::Channel* mPrintChannel;
  int mMaxTasks;
  TaskData* mTasks;
  Thread::Thread mWorkerThread;  // never started
  Thread::Mutex mDataMutex;
  int mWaitableTimer = -1;
  std::uint64_t mTicks = 0;
  std::uint64_t mDueTime = 0;
  int mResolution;
};

}  // namespace Timer
}  // namespace KZ::Core
