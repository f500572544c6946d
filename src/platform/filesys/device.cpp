/*
 * Queues file operations by priority and runs them one at a time on a worker thread begun by
 * Start. InsertOp links a record under mMutex and signals mOpAdded; ThreadEntry takes the head,
 * lets CheckForOptimalReadOp swap it, runs its step with the queue unlocked, then sets the status
 * and calls the callback under mOpCompletedMutex, which Wait also uses. A virtual device forwards
 * its work to the null device. Callbacks hold mOpCompletedMutex and may queue new operations,
 * which takes mMutex, so mOpCompletedMutex must not be requested while mMutex is held.
 */
#include "platform/filesys/device.h"

#include <cstring>

#include "console/dvd.h"

#include "platform/filesys/async_op.h"
#include "platform/filesys/device_driver.h"
#include "platform/filesys/handle.h"
#include "platform/filesys/manager.h"
#include "platform/text/string_routines.h"

namespace KZ::Core::FileSys {

Device::Device(DeviceDriver* driver, bool isVirtual) : mIsVirtual(isVirtual), mDriver(driver) {}

Device::~Device() = default;

void* Device::operator new(std::size_t size) noexcept {
  return AllocRecord(size, "FileSys::Device", Allocator::kFlagHigh, alignof(Device));
}

void Device::operator delete(void* p, std::size_t size) noexcept { FreeRecord(p, size); }

Device* Device::FindByPrefix(const char* prefix, std::size_t length) {
  Manager* manager = Manager::GetInstance();
  if (manager == nullptr || prefix == nullptr) return nullptr;
  for (Device* device = manager->GetFirstDevice(); device != nullptr; device = device->mpNext) {
    const char* name = device->mDriver->GetDeviceName();
    // Whole names must agree, so "dvd:" does not match "dvd2:". Only the letters A to Z are
    // folded, and the first match in list order wins.
    if (std::strlen(name) != length) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < length; ++i) {
      char a = prefix[i];
      char b = name[i];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
      same = a == b;
    }
    if (same) return device;
  }
  return nullptr;
}

Device* Device::GetInstance(const char* path, bool forceSearchDevice) {
  Manager* manager = Manager::GetInstance();
  if (manager == nullptr || path == nullptr) return nullptr;
  const char* colon = std::strchr(path, ':');
  if (colon == nullptr) {
    if (path[0] == '/' || path[0] == '\\' || forceSearchDevice) {
      const SearchPathInfo* first = manager->GetSearchLocation(0);
      return first != nullptr ? first->mDevice : nullptr;
    }
    return manager->GetNullDevice();
  }
  // The + 1 keeps the colon, which device names include: for "DVD:/x" the colon is at index 3, so
  // the 4 characters "DVD:" are looked up.
  return FindByPrefix(path, static_cast<std::size_t>(colon - path) + 1);
}

// The null device must not be virtual itself. It would then serve itself, and as Start begins no
// thread for a virtual device, its queue would never be worked off.
Device* Device::GetServingDevice() {
  if (!mIsVirtual) return this;
  Manager* manager = Manager::GetInstance();
  return manager != nullptr ? manager->GetNullDevice() : nullptr;
}

// Queue scans under the sorted policy call this for waiting reads too, so a handle must stay alive
// as long as a read on it is queued.
std::uint64_t Device::ReadLocation(const AsyncOp* op) {
  const Handle* handle = op->mFileHandle;
  if (handle == nullptr || handle->mDriver == nullptr) return op->mValue;
  return handle->mDriver->QueryLocation(handle->mDevFileHandle) + op->mValue;
}

int Device::GetQueuedCount() {
  mMutex.Lock();
  const int count = mAsyncOpList.mCount;
  mMutex.Unlock();
  return count;
}

// Called with mMutex held; prev and before must be neighbours. A null prev makes op the new head,
// a null before the new tail, and in an empty queue both hold.
void Device::Link(AsyncOp* op, AsyncOp* before, AsyncOp* prev) {
  op->mpNext = before;
  if (prev != nullptr) prev->mpNext = op;
  else mAsyncOpList.mpHead = op;
  if (before == nullptr) mAsyncOpList.mpTail = op;
  ++mAsyncOpList.mCount;
}

// False means the operation is not in this queue, for instance because the worker has already
// taken it; RemoveOp relies on this to decide who completes it.
bool Device::Unlink(AsyncOp* op) {
  AsyncOp* prev = nullptr;
  for (AsyncOp* it = mAsyncOpList.mpHead; it != nullptr; prev = it, it = it->mpNext) {
    if (it != op) continue;
    if (prev != nullptr) prev->mpNext = it->mpNext;
    else mAsyncOpList.mpHead = it->mpNext;
    if (mAsyncOpList.mpTail == it) mAsyncOpList.mpTail = prev;
    --mAsyncOpList.mCount;
    it->mpNext = nullptr;
    return true;
  }
  return false;
}

bool Device::Start() {
  mMutex.Lock();
  if (mStarted) {  // a failed start clears the flag, so this one succeeded
    mMutex.Unlock();
    return true;
  }
  mStarted = true;
  // Runs on the calling thread under mMutex. If the thread then cannot be begun, the next Start
  // calls Init again, so a driver must cope with a repeated call.
  mDriver->Init();
  if (mIsVirtual) {
    mRunning.store(true, std::memory_order_release);
    mMutex.Unlock();
    return true;
  }
  Thread::ThreadParameters params;
  params.mnStackSize = kDeviceWorkerStackSize;
  params.mnPriority = kDeviceWorkerPriority;
  params.mnProcessor = -1;
  params.mpName = "FileSys::Device";
  const bool begun = mThread.Begin(&Device::ThreadEntry, this, &params) != Thread::kThreadIdInvalid;
  if (!begun) {
    mStarted = false;
    mMutex.Unlock();
    return false;
  }
  // The worker marks itself running before it takes the queue mutex, so
  // waiting here with the mutex held cannot deadlock.
  mWorkerUp.Wait(Thread::kTimeoutNone);
  mMutex.Unlock();
  return true;
}

bool Device::InsertOp(AsyncOp* op) {
  Device* serving = GetServingDevice();
  if (serving == nullptr) return false;
  if (serving != this) {
    // A virtual device: mark it running, then queue where its work runs.
    Start();
    return serving->InsertOp(op);
  }
  Manager* manager = Manager::GetInstance();
  mMutex.Lock();
  // Start locks mMutex again on this thread, so the mutex has to allow nested locking by its
  // owner.
  if (!IsRunning() && !Start()) {
    mMutex.Unlock();
    return false;
  }
  const bool sorted = manager != nullptr && manager->GetReadSchedulePolicy() == READ_SCHEDULE_POLICY_SORTED;
  const std::uint64_t location = op->mIsRead ? ReadLocation(op) : 0;
  AsyncOp* prev = nullptr;
  AsyncOp* it = mAsyncOpList.mpHead;
  for (; it != nullptr; prev = it, it = it->mpNext) {
    // The strict comparison keeps equal priorities in issue order: with 5, 3, 3 queued, a new 3
    // goes last and a new 4 goes before the first 3. Under the sorted policy, a read also stops
    // before the first read of its priority that lies further on, so 200 goes between 100 and 300.
    if (it->mPriority < op->mPriority) break;
    if (sorted && op->mIsRead && it->mIsRead && it->mPriority == op->mPriority && ReadLocation(it) > location)
      break;
  }
  Link(op, it, prev);
  // Taken before mMutex is released; otherwise the worker could empty the queue and release the
  // hold first, leaving it taken with no work behind it.
  console::host::TakeClockHold(&mClockHold);
  mMutex.Unlock();
  // Signalling after the unlock loses no wake-up, because the worker looks at the queue under
  // mMutex before it waits.
  mOpAdded.Signal(false);
  return true;
}

bool Device::RemoveOp(AsyncOp* op) {
  Device* serving = GetServingDevice();
  if (serving == nullptr) return false;
  if (serving != this) return serving->RemoveOp(op);
  mMutex.Lock();
  // Once unlinked, the operation is out of the worker's reach and this thread alone completes it.
  const bool found = Unlink(op);
  mMutex.Unlock();
  if (!found) return false;
  // Status, callback and wake-up under the completion mutex, as the worker
  // completes operations, so a waiter sees the status after the callback.
  if (op->mExecFunc == &AsyncOp::DoOpen) op->ReleasePathCopy();
  mOpCompletedMutex.Lock();
  op->mCancelled.store(true, std::memory_order_release);
  op->mStatus.store(OPSTATUS_CANCELLED, std::memory_order_release);
  op->mCallbackFunc(op);
  mOpCompleted.Signal(true);
  mOpCompletedMutex.Unlock();
  return true;
}

int Device::Wait(AsyncOp* op, Thread::ThreadTime timeout) {
  Device* serving = GetServingDevice();
  if (serving == nullptr) return op->mStatus.load(std::memory_order_acquire);
  if (serving != this) return serving->Wait(op, timeout);
  if (timeout != Thread::kTimeoutImmediate && console::host::DiscWaitsMoveTheClock()) {
    // The drive's reads complete only as the virtual clock passes their
    // modelled time, which the worker waits for: the waiter moves the clock.
    while (op->mStatus.load(std::memory_order_acquire) == OPSTATUS_PENDING &&
           (timeout == Thread::kTimeoutNone || !Thread::detail::DeadlinePassed(timeout))) {
      console::host::AwaitDisc();
    }
  }
  mOpCompletedMutex.Lock();
  int status;
  // The condition is shared by all operations of the device, so a wake-up may concern another one
  // and the status is checked again. The timeout is a fixed deadline, so waiting again does not
  // extend it.
  while ((status = op->mStatus.load(std::memory_order_acquire)) == OPSTATUS_PENDING) {
    if (timeout == Thread::kTimeoutImmediate) break;
    if (timeout != Thread::kTimeoutNone && Thread::detail::DeadlinePassed(timeout)) break;
    mOpCompleted.Wait(&mOpCompletedMutex, timeout);
  }
  mOpCompletedMutex.Unlock();
  return status;
}

AsyncOp* Device::CheckForOptimalReadOp(AsyncOp* op) {
  Manager* manager = Manager::GetInstance();
  if (!op->mIsRead || manager == nullptr || manager->GetReadSchedulePolicy() != READ_SCHEDULE_POLICY_SORTED)
    return op;
  AsyncOp* chosen = op;
  std::uint64_t location = ReadLocation(op);
  // A read behind the last one is put off if a queued one lies ahead. With the last at 500, 100
  // taken and 300 and 700 queued, 700 runs and 100 returns to the head; next time nothing lies
  // beyond 700, so 100 runs and the sweep starts over. An mLastReadLoc of 0 turns the search off.
  if (mLastReadLoc != 0 && location < mLastReadLoc) {
    AsyncOp* prev = nullptr;
    // The scan ends at the first operation that is not a read or has another priority, so the swap
    // cannot break the priority order.
    for (AsyncOp* it = mAsyncOpList.mpHead; it != nullptr && it->mIsRead && it->mPriority == op->mPriority;
         prev = it, it = it->mpNext) {
      const std::uint64_t candidate = ReadLocation(it);
      if (candidate > mLastReadLoc) {
        // Take this one; the operation taken first goes back to the head.
        if (prev != nullptr) prev->mpNext = it->mpNext;
        else mAsyncOpList.mpHead = it->mpNext;
        if (mAsyncOpList.mpTail == it) mAsyncOpList.mpTail = prev;
        --mAsyncOpList.mCount;
        it->mpNext = nullptr;
        Link(op, mAsyncOpList.mpHead, nullptr);
        chosen = it;
        location = candidate;
        break;
      }
    }
  }
  mLastReadLoc = location;
  return chosen;
}

int Device::ThreadEntry(void* context) {
  auto* device = static_cast<Device*>(context);
  device->mRunning.store(true, std::memory_order_release);
  device->mWorkerUp.Post();
  // Timed drive commands lift the hold while they wait for the clock.
  console::host::BindClockHold(&device->mClockHold);
  device->mMutex.Lock();
  while (!device->mTerminate.load(std::memory_order_acquire)) {
    AsyncOp* op = device->mAsyncOpList.mpHead;
    if (op == nullptr) {
      console::host::ReleaseClockHold(&device->mClockHold);
      // The wait gives up mMutex while it sleeps, so InsertOp can get in; the loop then looks at
      // the head afresh, as the queue may still be empty.
      if (device->mOpAdded.Wait(&device->mMutex, Thread::kTimeoutNone) < 0) break;
      continue;
    }
    device->Unlink(op);
    op = device->CheckForOptimalReadOp(op);
    // The step runs unlocked so that other threads can queue and cancel meanwhile, and so that
    // DoRead can insert its next slice.
    device->mMutex.Unlock();

    const int result = op->mExecFunc(op);
    // After a 0 the operation is back in the queue and may already have been cancelled, so the
    // record must not be touched.
    if (result != 0) {
      device->mOpCompletedMutex.Lock();
      op->mStatus.store(result, std::memory_order_release);
      op->mCallbackFunc(op);
      device->mOpCompleted.Signal(true);
      device->mOpCompletedMutex.Unlock();
      // The caller may reuse or free the record from here on.
    }
    device->mMutex.Lock();
  }
  console::host::ReleaseClockHold(&device->mClockHold);
  device->mMutex.Unlock();
  // Undoes the binding made at the start of the thread, so it no longer refers to this device's
  // hold.
  console::host::BindClockHold(nullptr);
  device->mRunning.store(false, std::memory_order_release);
  return 0;
}

}  // namespace KZ::Core::FileSys
