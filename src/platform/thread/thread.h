#pragma once
// Threads with reference-counted per-thread data.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "console/os.h"
#include "platform/thread/atomic_int.h"
#include "platform/thread/thread_time.h"

namespace KZ::Thread {

using ThreadId = OSThread*;
inline constexpr ThreadId kThreadIdInvalid = nullptr;

// Entry of a thread started from a plain function.
using RunnableFunction = int (*)(void* context);

// Entry of a thread started from an object.
class IRunnable {
 public:
  virtual ~IRunnable() = default;
  virtual int Run(void* context) = 0;
};

// Wrappers a program may put around every thread body (null: none).
using RunnableFunctionUserWrapper = int (*)(RunnableFunction function, void* context);
using RunnableClassUserWrapper = int (*)(IRunnable* runnable, void* context);

struct ThreadParameters {
  void* mpStack = nullptr;
  int mnStackSize = 0x4000;
  int mnPriority = kThreadPriorityDefault;  // not applied by Begin
  int mnProcessor = -1;                     // not applied
  bool mbSuspended = false;                 // not applied
  const char* mpName = "";
};

// Per-thread data, alive while the thread object or the running thread
// holds a reference.
struct KZThreadDynamicData {
  OSThread mOSThread;
  ThreadId mThreadId = nullptr;  // the OS thread until it is joined
  std::atomic<int> mnStatus{0};
  int mnReturnValue = 0;
  struct StartContext {
    RunnableFunction mpFunction = nullptr;
    IRunnable* mpRunnable = nullptr;
    void* mpContext = nullptr;
  } mpStartContext;
  bool mbFunctionOrRunnable = true;  // true: plain function
  void* mpStack = nullptr;
  void* mpAllocatedStack = nullptr;
  RunnableFunctionUserWrapper mpBeginThreadUserWrapper = nullptr;
  RunnableClassUserWrapper mpBeginThreadClassUserWrapper = nullptr;
  AtomicInt32 mnRefCount;
  char mName[33] = {};
  bool mbPooled = false;
};

class Thread {
 public:
  enum Status { kStatusNone = 0, kStatusRunning = 1, kStatusEnded = 2 };

  Thread() = default;
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the thread at once (console priority 16; callers set another with
  // SetPriority). Returns the thread's id, or kThreadIdInvalid on failure.
  ThreadId Begin(RunnableFunction function, void* context = nullptr, const ThreadParameters* params = nullptr,
                 RunnableFunctionUserWrapper userWrapper = GetGlobalRunnableFunctionUserWrapper());
  ThreadId Begin(IRunnable* runnable, void* context = nullptr, const ThreadParameters* params = nullptr,
                 RunnableClassUserWrapper userWrapper = GetGlobalRunnableClassUserWrapper());

  // kTimeoutNone joins; 0 reads the status; a deadline waits until the
  // thread ends or the deadline passes. The return value is written once the
  // thread has ended.
  Status WaitForEnd(const ThreadTime& timeout = kTimeoutNone, int* returnValue = nullptr);
  Status GetStatus(int* returnValue = nullptr) const;

  bool SetPriority(int priority);
  int GetPriority() const;
  // The processor asked for is recorded only: the host schedules its threads itself.
  void SetProcessor(int processor) { mProcessor = processor; }
  int GetProcessor() const { return mProcessor; }
  bool SetName(const char* name);
  const char* GetName() const;
  ThreadId GetId() const;

  static RunnableFunctionUserWrapper GetGlobalRunnableFunctionUserWrapper();
  static void SetGlobalRunnableFunctionUserWrapper(RunnableFunctionUserWrapper wrapper);
  static RunnableClassUserWrapper GetGlobalRunnableClassUserWrapper();
  static void SetGlobalRunnableClassUserWrapper(RunnableClassUserWrapper wrapper);

 private:
  ThreadId BeginInternal(KZThreadDynamicData* data, const ThreadParameters* params);

  std::atomic<KZThreadDynamicData*> mpData{nullptr};
  int mProcessor = -1;  // none asked for
};

class ThreadFactory {
 public:
  static Thread* CreateThread();
  static void DestroyThread(Thread* thread);
};

namespace detail {
// Records of the static pool of 32 in use now.
int ThreadDataPoolInUse();
}  // namespace detail

}  // namespace KZ::Thread
