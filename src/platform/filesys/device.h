#pragma once
// A device of the core file system: one driver and the queue of asynchronous
// operations that the device's own worker thread serves.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "console/host.h"
#include "platform/thread/condition.h"
#include "platform/thread/mutex.h"
#include "platform/thread/semaphore.h"
#include "platform/thread/thread.h"
#include "platform/thread/thread_time.h"

namespace KZ::Core::FileSys {

class AsyncOp;
class DeviceDriver;

// Registration flag: the device has no worker; its operations run on the
// null device's worker.
inline constexpr unsigned kDeviceFlagVirtual = 1;

// Stack of a device worker. The console asks for the 16 KiB default; host
// frames need more.
inline constexpr int kDeviceWorkerStackSize = 64 * 1024;
// Priority the workers ask for (recorded by the thread layer, not applied).
inline constexpr int kDeviceWorkerPriority = 2;

// Pending operations, singly linked through AsyncOp::mpNext.
struct AsyncOpList {
  AsyncOp* mpHead = nullptr;
  AsyncOp* mpTail = nullptr;
  int mCount = 0;
};

class Device {
 public:
  Device(DeviceDriver* driver, bool isVirtual);
  // Devices are never unregistered; the destructor serves only a manager
  // whose start-up failed before any worker began.
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Records come from the file-system allocator ("FileSys::Device", flags 1);
  // null when it has no memory.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p, std::size_t size) noexcept;

  // The device a path names. Without a ':' a path that starts with '/' or
  // '\' (or any path when forceSearchDevice is true) goes to the device of
  // the first search location and every other path to the null device; with
  // a ':' the prefix up to and including it is matched against the device
  // names ignoring case. Null when nothing matches.
  static Device* GetInstance(const char* path, bool forceSearchDevice);
  // The registered device whose name equals the `length` characters at
  // `prefix` (ignoring case), or null.
  static Device* FindByPrefix(const char* prefix, std::size_t length);

  // Queues the operation by priority (starting the device first); a virtual
  // device queues on the null device. False when no worker could be started.
  bool InsertOp(AsyncOp* op);
  // Takes a still queued operation out; when it was queued, it becomes
  // cancelled, its callback runs on the calling thread and its waiters wake.
  bool RemoveOp(AsyncOp* op);
  // Waits until the operation is no longer pending or the time-out passes;
  // returns the status seen under the completion mutex (so a finished
  // operation's callback has returned).
  int Wait(AsyncOp* op, Thread::ThreadTime timeout);
  // Initialises the driver and begins the worker once; false when the
  // worker could not be begun.
  bool Start();
  static int ThreadEntry(void* device);
  // Under the sorted policy, picks the queued read that keeps the medium
  // moving in one direction; `op` is the head just taken out of the queue.
  // Called with the queue mutex held; returns the operation to run, which is
  // out of the queue.
  AsyncOp* CheckForOptimalReadOp(AsyncOp* op);

  // The device whose worker runs this device's operations.
  Device* GetServingDevice();
  DeviceDriver* GetDriver() const { return mDriver; }
  bool IsRunning() const { return mRunning.load(std::memory_order_acquire); }
  bool IsVirtual() const { return mIsVirtual; }
  Device* GetNext() const { return mpNext; }
  // Pending operations in the queue now.
  int GetQueuedCount();

  // Medium location of a read: the file's location plus the read position.
  static std::uint64_t ReadLocation(const AsyncOp* op);

  Device* mpNext = nullptr;           // list link (registration order)
  std::atomic<bool> mRunning{false};  // worker started
  std::atomic<bool> mTerminate{false};
  bool mIsVirtual;
  AsyncOpList mAsyncOpList;
  Thread::Mutex mMutex;      // guards the queue
  Thread::Condition mOpAdded;
  Thread::Thread mThread;
  Thread::Mutex mOpCompletedMutex;
  Thread::Condition mOpCompleted;
  DeviceDriver* mDriver;
  std::uint64_t mLastReadLoc = 0;  // medium location of the last read started

 private:
  void Link(AsyncOp* op, AsyncOp* before, AsyncOp* prev);
  bool Unlink(AsyncOp* op);

  bool mStarted = false;          // Start ran (under mMutex)
  // Taken while operations wait for the worker or it runs one (under
  // mMutex), so the virtual clock moves only once their work is done.
  console::host::ClockHold mClockHold;
  Thread::Semaphore mWorkerUp{0};  // posted once the worker runs
};

}  // namespace KZ::Core::FileSys
