/*
 * Fills in operation records, queues them on a device and does their work once the device's worker
 * calls. Open, Close, Read and Write set the fields and pass a Do step to Issue, which hands the
 * record to Device::InsertOp or fails it on the spot. The worker runs the step through mExecFunc,
 * and a result other than 0 becomes the status. While the status is pending the device uses the
 * record, so the caller must keep it and any buffer alive and unchanged.
 */
#include "platform/filesys/async_op.h"

#include <algorithm>
#include <cstring>

#include "platform/filesys/device.h"
#include "platform/filesys/device_driver.h"
#include "platform/filesys/handle.h"
#include "platform/filesys/manager.h"

namespace KZ::Core::FileSys {

void DefaultAsyncOpCallback(AsyncOp*) {}

AsyncOp::AsyncOp() = default;

AsyncOp::~AsyncOp() {
  mFileHandle = nullptr;
  mContext = nullptr;
  mData = nullptr;
  mDevice = nullptr;
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor.
void* AsyncOp::operator new(std::size_t size) noexcept {
  return AllocRecord(size, "FileSys::AsyncOp", 0, alignof(AsyncOp));
}

void AsyncOp::operator delete(void* p, std::size_t size) noexcept { FreeRecord(p, size); }

// The size is measured from the text again, so the copy must stay unaltered: "a/b" is allocated as
// 4 bytes and freed as 3 + 1.
void AsyncOp::ReleasePathCopy() {
  if (mData == nullptr) return;
  char* path = static_cast<char*>(mData);
  FreeRecord(path, std::strlen(path) + 1);
  mData = nullptr;
}

void AsyncOp::FailAtOnce() {
  // Only an open owns its mData; for a read or write it is the caller's buffer and must not be
  // freed.
  if (mExecFunc == &AsyncOp::DoOpen) {
    ReleasePathCopy();
    mFileHandle = nullptr;
  }
  mStatus.store(OPSTATUS_FAILED, std::memory_order_release);
  mCallbackFunc(this);
}

void AsyncOp::Issue(Device* device, AsyncOpExecFunc step, AsyncOpCallback callback, void* context, int priority) {
  // Every field is set before InsertOp, since the worker may finish the operation before that call
  // returns. Once it succeeds, nothing here touches the record again.
  mpNext = nullptr;
  mCancelled.store(false, std::memory_order_relaxed);
  mPriority = priority;
  mContext = context;
  mCallbackFunc = callback != nullptr ? callback : DefaultAsyncOpCallback;
  mExecFunc = step;
  mDevice = device;
  mStatus.store(OPSTATUS_PENDING, std::memory_order_release);
  // No device to queue on (an unknown prefix, no handle) or no worker: the
  // operation fails here rather than waiting for ever.
  if (device == nullptr || !device->InsertOp(this)) FailAtOnce();
}

void AsyncOp::Open(const char* path, unsigned flags, AsyncOpCallback callback, void* context, int priority) {
  mIsRead = false;
  mFileHandle = nullptr;
  mValue = flags;
  mAmount = 0;
  mTotalBytes = 0;
  mData = nullptr;
  Device* device = nullptr;
  if (path != nullptr) {
    const std::size_t length = std::strlen(path);
    // The worker may run DoOpen after the caller's string has gone, hence the copy. If the
    // allocation fails, device stays null and Issue fails the open.
    auto* copy = static_cast<char*>(AllocRecord(length + 1, "FileSys::Open Path", 0, 1));
    if (copy != nullptr) {
      std::memcpy(copy, path, length + 1);
      mData = copy;
      device = Device::GetInstance(path, false);
    }
  }
  Issue(device, &AsyncOp::DoOpen, callback, context, priority);
}

void AsyncOp::Close(Handle* handle, AsyncOpCallback callback, void* context, int priority) {
  mIsRead = false;
  mFileHandle = handle;
  mValue = 0;
  mAmount = 0;
  mTotalBytes = 0;
  mData = nullptr;
  Issue(handle != nullptr ? handle->mDevice : nullptr, &AsyncOp::DoClose, callback, context, priority);
}

void AsyncOp::Read(Handle* handle, void* buffer, std::uint64_t position, std::uint64_t size,
                   AsyncOpCallback callback, void* context, int priority) {
  mIsRead = true;
  mFileHandle = handle;
  mValue = position;
  mAmount = size;
  mData = buffer;
  mTotalBytes = 0;
  Issue(handle != nullptr ? handle->mDevice : nullptr, &AsyncOp::DoRead, callback, context, priority);
}

void AsyncOp::Write(Handle* handle, const void* data, std::uint64_t position, std::uint64_t size,
                    AsyncOpCallback callback, void* context, int priority) {
  mIsRead = false;
  mFileHandle = handle;
  mValue = position;
  mAmount = size;
  mData = const_cast<void*>(data);
  mTotalBytes = 0;
  Issue(handle != nullptr ? handle->mDevice : nullptr, &AsyncOp::DoWrite, callback, context, priority);
}

void AsyncOp::Cancel() {
  // This is only a first check; the search under the queue mutex in RemoveOp decides whether the
  // worker was faster. A sliced read is back in the queue between slices, so it can be cancelled
  // with part of its bytes already delivered and counted.
  if (mStatus.load(std::memory_order_acquire) != OPSTATUS_PENDING || mDevice == nullptr) return;
  mDevice->RemoveOp(this);
}

int AsyncOp::GetStatus(Thread::ThreadTime timeout) {
  const int status = mStatus.load(std::memory_order_acquire);
  // With no device there is nothing to wait on: the record was never issued, or Issue has failed
  // it.
  if (mDevice == nullptr) return status;
  // A finished status is read again under the completion mutex, so the
  // worker has left the callback before the caller may reuse the record.
  if (timeout == Thread::kTimeoutImmediate && status == OPSTATUS_PENDING) return status;
  return mDevice->Wait(this, timeout);
}

int AsyncOp::GetStatusWithDeviceCheck(Thread::ThreadTime timeout) {
  if (mDevice != nullptr) mDevice->GetDriver()->CheckForDeviceErrors();
  return GetStatus(timeout);
}

Handle* AsyncOp::GetResultHandle() {
  GetStatus(Thread::kTimeoutNone);
  return mFileHandle;
}

// The count alone does not show success: a read that failed or was cancelled after some slices
// still returns their bytes.
std::uint64_t AsyncOp::GetResultSize() {
  GetStatus(Thread::kTimeoutNone);
  return mTotalBytes;
}

int AsyncOp::DoOpen(AsyncOp* op) {
  const char* path = static_cast<const char*>(op->mData);
  Handle* handle = new Handle(path, static_cast<unsigned>(op->mValue), op->mDevice);
  op->ReleasePathCopy();
  // A handle that did not open is deleted here, so the result is either an open handle or null.
  if (handle != nullptr && !handle->IsOpen()) {
    delete handle;
    handle = nullptr;
  }
  op->mFileHandle = handle;
  return handle != nullptr ? OPSTATUS_COMPLETE : OPSTATUS_FAILED;
}

int AsyncOp::DoClose(AsyncOp* op) {
  // Ends the handle's life, so no other operation that uses it may still be queued.
  delete op->mFileHandle;
  op->mFileHandle = nullptr;
  return OPSTATUS_COMPLETE;
}

int AsyncOp::DoRead(AsyncOp* op) {
  Handle* handle = op->mFileHandle;
  if (handle == nullptr || !handle->IsOpen()) return OPSTATUS_FAILED;
  // The running offset is kept in the parent file's handle when there is one, otherwise in the
  // handle itself.
  Handle* parent = handle->mpParentFile != nullptr ? handle->mpParentFile : handle;
  const std::uint64_t position =
      handle->mDriver->Seek(handle->mDevFileHandle, op->mValue, kSeekBegin, parent->mDriver, parent->mDevFileHandle);
  parent->mOffset = position;
  // A position the driver cannot reach (beyond the end of the file) ends the
  // read with what it has, rather than reading from wherever the file was.
  if (position != op->mValue) return OPSTATUS_COMPLETE;

  Manager* manager = Manager::GetInstance();
  const std::uint64_t quantum = manager != nullptr ? manager->GetReadQuantumSize() : kUnlimitedReadSize;
  // With 100000 bytes wanted, a driver limit of 65536 and a quantum of 32768, the read runs as
  // three slices of 32768 and a last one of 1696.
  const std::uint64_t slice =
      std::min({op->mAmount, static_cast<std::uint64_t>(handle->mDriver->GetMaxReadSize()), quantum});
  if (slice == 0) return OPSTATUS_COMPLETE;
  std::int64_t read =
      handle->mDriver->Read(handle->mDevFileHandle, op->mData, slice, parent->mDriver, parent->mDevFileHandle);
  // A negative result is a drive error, not a count: the counts stay as they were.
  if (read < 0) return OPSTATUS_FAILED;
  // Cutting the count to the slice keeps mAmount from wrapping below zero.
  const auto bytes = std::min(static_cast<std::uint64_t>(read), slice);
  op->mValue += bytes;
  op->mData = static_cast<std::uint8_t*>(op->mData) + bytes;
  op->mTotalBytes += bytes;
  op->mAmount -= bytes;
  parent->mOffset += bytes;
  // A short count also ends the read as complete, so the caller learns from mTotalBytes how much
  // arrived.
  if (op->mAmount == 0 || bytes < slice) return OPSTATUS_COMPLETE;
  // Queue the rest again, so that operations of higher priority run between slices.
  if (!op->mDevice->InsertOp(op)) return OPSTATUS_COMPLETE;
  // Once queued again, the record may be cancelled by another thread at any moment, so it is not
  // touched here. The 0 tells ThreadEntry to leave status and callback alone.
  return OPSTATUS_PENDING;
}

int AsyncOp::DoWrite(AsyncOp* op) {
  Handle* handle = op->mFileHandle;
  if (handle == nullptr || !handle->IsOpen()) return OPSTATUS_FAILED;
  Handle* parent = handle->mpParentFile != nullptr ? handle->mpParentFile : handle;
  parent->mOffset =
      handle->mDriver->Seek(handle->mDevFileHandle, op->mValue, kSeekBegin, parent->mDriver, parent->mDevFileHandle);
  // Unlike a read, the whole amount goes to the driver in one call, so other operations on this
  // worker wait until it returns.
  const std::int64_t written =
      handle->mDriver->Write(handle->mDevFileHandle, op->mData, op->mAmount, parent->mDriver, parent->mDevFileHandle);
  if (written < 0) return OPSTATUS_FAILED;
  const auto bytes = static_cast<std::uint64_t>(written);
  op->mAmount = bytes;
  parent->mOffset += bytes;
  op->mTotalBytes += bytes;
  return OPSTATUS_COMPLETE;
}

}  // namespace KZ::Core::FileSys
