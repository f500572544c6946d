#pragma once
// Asynchronous operations of the core file system. The caller owns each
// record; issuing it queues it on the worker of the device that serves the
// file, and the caller polls, waits, or is called back on the worker.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/thread/thread_time.h"

namespace KZ::Core::FileSys {

class Device;
class Handle;

enum OpStatus {
  OPSTATUS_NEW = -3,  // never issued
  OPSTATUS_FAILED = -2,
  OPSTATUS_CANCELLED = -1,
  OPSTATUS_PENDING = 0,
  OPSTATUS_COMPLETE = 1,
};

class AsyncOp;
using AsyncOpCallback = void (*)(AsyncOp* op);
// A step: 1 complete, -2 failed, 0 not finished (the step queued the
// operation again).
using AsyncOpExecFunc = int (*)(AsyncOp* op);

// The callback of operations issued without one: does nothing.
void DefaultAsyncOpCallback(AsyncOp* op);

class AsyncOp {
 public:
  AsyncOp();
  // The record must no longer be queued when it goes.
  ~AsyncOp();
  AsyncOp(const AsyncOp&) = delete;
  AsyncOp& operator=(const AsyncOp&) = delete;

  // Records created with new come from the file-system allocator
  // ("FileSys::AsyncOp", flags 0); null when it has no memory.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p, std::size_t size) noexcept;

  // Each issues the operation (status pending). Larger priorities run first;
  // equal ones in issue order. An operation that no device can take (an
  // unknown device prefix, no handle, no memory for the path copy) completes
  // at once as OPSTATUS_FAILED, its callback running on the calling thread.
  void Open(const char* path, unsigned flags, AsyncOpCallback callback, void* context, int priority);
  void Close(Handle* handle, AsyncOpCallback callback, void* context, int priority);
  void Read(Handle* handle, void* buffer, std::uint64_t position, std::uint64_t size, AsyncOpCallback callback,
            void* context, int priority);
  void Write(Handle* handle, const void* data, std::uint64_t position, std::uint64_t size,
             AsyncOpCallback callback, void* context, int priority);

  // While the operation is still queued: takes it out, marks it cancelled,
  // calls its callback on this thread and wakes its waiters. An operation
  // the worker has already taken runs to its end.
  void Cancel();

  // 0 reads the status at once; kTimeoutNone waits until it is no longer
  // pending; any other value waits until that GetThreadTime() deadline.
  int GetStatus(Thread::ThreadTime timeout);
  // Asks the device's driver for drive errors first.
  int GetStatusWithDeviceCheck(Thread::ThreadTime timeout);
  // Wait for ever, then the opened handle (null on failure) or the bytes moved.
  Handle* GetResultHandle();
  std::uint64_t GetResultSize();

  // Frees the private path copy of an open that will not run.
  void ReleasePathCopy();

  static int DoOpen(AsyncOp* op);
  static int DoClose(AsyncOp* op);
  static int DoRead(AsyncOp* op);
  static int DoWrite(AsyncOp* op);

  AsyncOp* mpNext = nullptr;                // next operation in a device queue
  std::atomic<int> mStatus{OPSTATUS_NEW};   // OpStatus
  std::atomic<bool> mCancelled{false};
  bool mIsRead = false;
  int mPriority = 0;
  Handle* mFileHandle = nullptr;            // the file (for an open: the result)
  void* mContext = nullptr;
  AsyncOpCallback mCallbackFunc = DefaultAsyncOpCallback;
  std::uint64_t mValue = 0;                 // open: flags; read, write: file position of the next byte
  std::uint64_t mAmount = 0;                // bytes still to transfer
  void* mData = nullptr;                    // open: private path copy; read, write: next buffer byte
  std::uint64_t mTotalBytes = 0;            // bytes transferred so far
  Device* mDevice = nullptr;                // the device that serves the operation
  AsyncOpExecFunc mExecFunc = nullptr;

 private:
  void Issue(Device* device, AsyncOpExecFunc step, AsyncOpCallback callback, void* context, int priority);
  void FailAtOnce();
};

}  // namespace KZ::Core::FileSys
