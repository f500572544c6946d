/*
 * Starts OS threads on records taken from a fixed pool, or from the heap when the pool is full,
 * and tracks them until they end. Both Begin overloads drop the previous record, fill a new one
 * and hand it to BeginInternal, which sets up the stack and resumes the OS thread in
 * RunnableFunctionInternal. The Thread object and the running thread hold one reference each, and
 * the last Release frees an allocated stack and gives the record back. Status and result reach
 * GetStatus and WaitForEnd through that shared record.
 */
#include "platform/thread/thread.h"

#include <cstring>
#include <new>
#include <thread>

namespace KZ::Thread {
namespace {

constexpr int kPoolSize = 32;
constexpr int kDefaultStackSize = 8192;

// A record and its flag share an index. The flag is 1 from Acquire to the last Release, and
// records are reused without being constructed again, which is why Acquire clears them.
struct DataPool {
  KZThreadDynamicData records[kPoolSize];
  AtomicInt32 inUse[kPoolSize];
};

DataPool& Pool() {
  // Never destroyed: threads still finishing at exit may hold records.
  static DataPool* pool = new DataPool;
  return *pool;
}

RunnableFunctionUserWrapper gFunctionWrapper = nullptr;
RunnableClassUserWrapper gClassWrapper = nullptr;

// Resets a record for a new thread (its OS record is reset by OSCreateThread).
void Clear(KZThreadDynamicData* d) {
  d->mThreadId = nullptr;
  d->mnStatus.store(Thread::kStatusNone);
  d->mnReturnValue = 0;
  d->mpStartContext = {};
  d->mbFunctionOrRunnable = true;
  d->mpStack = nullptr;
  d->mpAllocatedStack = nullptr;
  d->mpBeginThreadUserWrapper = nullptr;
  d->mpBeginThreadClassUserWrapper = nullptr;
  d->mnRefCount.SetValue(0);
  std::memset(d->mName, 0, sizeof d->mName);
}

KZThreadDynamicData* Acquire() {
  DataPool& pool = Pool();
  for (int i = 0; i < kPoolSize; ++i) {
    // Testing for 0 and storing 1 is one atomic step, so two threads starting at once cannot claim
    // the same record.
    if (pool.inUse[i].SetValueConditional(1, 0)) {
      KZThreadDynamicData* d = &pool.records[i];
      Clear(d);
      d->mbPooled = true;
      return d;
    }
  }
  // Reached when all 32 flags are taken; mbPooled later tells Release which way to give the record
  // back.
  auto* d = new (std::nothrow) KZThreadDynamicData;
  if (d) {
    Clear(d);
    d->mbPooled = false;
  }
  return d;
}

void Release(KZThreadDynamicData* d) {
  // Null is accepted because a Thread that never began has no record. Only the call that brings
  // the count to 0 goes on.
  if (!d || d->mnRefCount.Decrement() != 0) return;
  delete[] static_cast<unsigned char*>(d->mpAllocatedStack);
  d->mpAllocatedStack = nullptr;
  if (d->mbPooled) {
    DataPool& pool = Pool();
    // Subtracting the array start recovers the index. The flag is cleared last, since another
    // thread may claim the record at once.
    pool.inUse[d - pool.records].SetValue(0);
  } else {
    delete d;
  }
}

void* RunnableFunctionInternal(void* p) {
  auto* d = static_cast<KZThreadDynamicData*>(p);
  d->mnStatus.store(Thread::kStatusRunning);
  const auto& start = d->mpStartContext;
  int result;
  if (d->mbFunctionOrRunnable) {
    result = d->mpBeginThreadUserWrapper ? d->mpBeginThreadUserWrapper(start.mpFunction, start.mpContext)
                                         : start.mpFunction(start.mpContext);
  } else {
    result = d->mpBeginThreadClassUserWrapper
                 ? d->mpBeginThreadClassUserWrapper(start.mpRunnable, start.mpContext)
                 : start.mpRunnable->Run(start.mpContext);
  }
  // Stored before the status, so a reader that sees the kStatusEnded stored below also sees the
  // result.
  d->mnReturnValue = result;
  d->mnStatus.store(Thread::kStatusEnded);
  // Gives up the running thread's reference; d must not be used after this.
  Release(d);
  return nullptr;
}

void CopyName(KZThreadDynamicData* d, const char* name) {
  std::memset(d->mName, 0, sizeof d->mName);
  // Copies at most 32 characters, and the zeroed buffer supplies the terminator.
  if (name) std::strncpy(d->mName, name, sizeof d->mName - 1);
}

}  // namespace

// Drops only the object's reference and does not join; a thread still running keeps the record
// through its own.
Thread::~Thread() { Release(mpData.exchange(nullptr)); }

ThreadId Thread::Begin(RunnableFunction function, void* context, const ThreadParameters* params,
                       RunnableFunctionUserWrapper userWrapper) {
  // The earlier record is let go first, so a failed start leaves the object without data.
  Release(mpData.exchange(nullptr));
  if (!function) return kThreadIdInvalid;
  KZThreadDynamicData* d = Acquire();
  if (!d) return kThreadIdInvalid;
  d->mpStartContext.mpFunction = function;
  d->mpStartContext.mpContext = context;
  d->mpBeginThreadUserWrapper = userWrapper;
  d->mbFunctionOrRunnable = true;
  return BeginInternal(d, params);
}

ThreadId Thread::Begin(IRunnable* runnable, void* context, const ThreadParameters* params,
                       RunnableClassUserWrapper userWrapper) {
  Release(mpData.exchange(nullptr));
  if (!runnable) return kThreadIdInvalid;
  KZThreadDynamicData* d = Acquire();
  if (!d) return kThreadIdInvalid;
  d->mpStartContext.mpRunnable = runnable;
  d->mpStartContext.mpContext = context;
  d->mpBeginThreadClassUserWrapper = userWrapper;
  d->mbFunctionOrRunnable = false;
  return BeginInternal(d, params);
}

ThreadId Thread::BeginInternal(KZThreadDynamicData* d, const ThreadParameters* params) {
  // Set before the OS thread exists, because the new thread may finish and drop its reference
  // before Begin returns.
  d->mnRefCount.SetValue(2);  // this object and the running thread
  if (params && params->mpName && params->mpName[0]) CopyName(d, params->mpName);

  // Null parameters give 8192 bytes, while a default ThreadParameters asks for 0x4000. A size of
  // zero or less also falls back to 8192.
  const int size = params && params->mnStackSize > 0 ? params->mnStackSize : kDefaultStackSize;
  if (params && params->mpStack) {
    // A caller's stack is not recorded in mpAllocatedStack, so Release leaves it to the caller.
    d->mpStack = params->mpStack;
  } else {
    d->mpAllocatedStack = new (std::nothrow) unsigned char[static_cast<std::size_t>(size) + 16];
    d->mpStack = d->mpAllocatedStack;
  }
  bool created = false;
  if (d->mpStack) {
    const auto base = reinterpret_cast<std::uintptr_t>(d->mpStack);
    // The stack top is rounded down to 16 bytes and the size shrinks to match: base 0x1008 with
    // size 0x100 ends at 0x1108, giving top 0x1100 and 0xF8 usable bytes.
    const std::uintptr_t top = (base + static_cast<std::uintptr_t>(size)) & ~std::uintptr_t{15};
    const u32 usable = static_cast<u32>(size) - static_cast<u32>(base + static_cast<std::uintptr_t>(size) - top);
    created = OSCreateThread(&d->mOSThread, RunnableFunctionInternal, d, reinterpret_cast<void*>(top), usable,
                             OS_PRIORITY_NORMAL, 0) != FALSE;
  }
  if (!created) {
    delete[] static_cast<unsigned char*>(d->mpAllocatedStack);
    d->mpAllocatedStack = nullptr;
    // No thread will run to drop its own reference, so both are dropped here and the count goes
    // from 2 to 0.
    Release(d);
    Release(d);
    return kThreadIdInvalid;
  }
  d->mThreadId = &d->mOSThread;
  // Published before the resume, so the thread body already finds its record through the Thread
  // object.
  mpData.store(d);
  OSResumeThread(&d->mOSThread);
  return d->mThreadId;
}

Thread::Status Thread::GetStatus(int* returnValue) const {
  KZThreadDynamicData* d = mpData.load();
  if (!d) return kStatusNone;
  // A thread that ends without returning through RunnableFunctionInternal never stores its status,
  // so the OS is asked too; the result then stays at the 0 set by Clear.
  if (d->mnStatus.load() != kStatusEnded && d->mThreadId && OSIsThreadTerminated(d->mThreadId))
    d->mnStatus.store(kStatusEnded);
  const auto status = static_cast<Status>(d->mnStatus.load());
  if (status == kStatusEnded && returnValue) *returnValue = d->mnReturnValue;
  return status;
}

Thread::Status Thread::WaitForEnd(const ThreadTime& timeout, int* returnValue) {
  // Without data, wait for another thread to begin this one.
  while (!mpData.load()) {
    if (timeout == kTimeoutImmediate || (timeout != kTimeoutNone && detail::DeadlinePassed(timeout)))
      return kStatusNone;
    OSYieldThread();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  KZThreadDynamicData* d = mpData.load();
  if (timeout == kTimeoutNone) {
    if (d->mThreadId) {
      OSJoinThread(d->mThreadId, nullptr);
      // Keeps a second WaitForEnd from joining again. From here GetId returns kThreadIdInvalid and
      // SetPriority fails.
      d->mThreadId = nullptr;
    }
    d->mnStatus.store(kStatusEnded);
    if (returnValue) *returnValue = d->mnReturnValue;
    return kStatusEnded;
  }
  if (timeout != kTimeoutImmediate && d->mThreadId) {
    std::int64_t deadline = 0;
    if (detail::DeadlineToTimeBase(timeout, &deadline)) OSWaitThreadTerminated(d->mThreadId, deadline);
  }
  return GetStatus(returnValue);
}

bool Thread::SetPriority(int priority) {
  KZThreadDynamicData* d = mpData.load();
  if (!d || !d->mThreadId) return false;
  return OSSetThreadPriority(d->mThreadId, ToOSPriority(priority)) != FALSE;
}

int Thread::GetPriority() const {
  KZThreadDynamicData* d = mpData.load();
  if (!d) return kThreadPriorityDefault;
  // Reverses ToOSPriority: console priority 12 reads back as 4.
  return OS_PRIORITY_NORMAL - OSGetThreadPriority(&d->mOSThread);
}

bool Thread::SetName(const char* name) {
  KZThreadDynamicData* d = mpData.load();
  if (!d) return false;
  CopyName(d, name);
  return true;
}

const char* Thread::GetName() const {
  KZThreadDynamicData* d = mpData.load();
  return d ? d->mName : "";
}

ThreadId Thread::GetId() const {
  KZThreadDynamicData* d = mpData.load();
  return d ? d->mThreadId : kThreadIdInvalid;
}

RunnableFunctionUserWrapper Thread::GetGlobalRunnableFunctionUserWrapper() { return gFunctionWrapper; }
void Thread::SetGlobalRunnableFunctionUserWrapper(RunnableFunctionUserWrapper w) { gFunctionWrapper = w; }
RunnableClassUserWrapper Thread::GetGlobalRunnableClassUserWrapper() { return gClassWrapper; }
void Thread::SetGlobalRunnableClassUserWrapper(RunnableClassUserWrapper w) { gClassWrapper = w; }

Thread* ThreadFactory::CreateThread() { return new (std::nothrow) Thread; }
void ThreadFactory::DestroyThread(Thread* thread) { delete thread; }

namespace detail {
int ThreadDataPoolInUse() {
  DataPool& pool = Pool();
  int n = 0;
  // Flags are read one by one, so the sum is only approximate while threads start or end.
  for (auto& flag : pool.inUse) n += flag.GetValue() != 0;
  return n;
}
}  // namespace detail

}  // namespace KZ::Thread
