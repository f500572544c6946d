#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "console/host.h"
#include "console/os.h"
#include "console/spin_wait.h"
#include "internal.h"

namespace {

// Lockstep: receivers that work under a clock hold (a service thread's) and
// wait on an empty queue: the hold is let go while they wait, and the message that wakes
// one takes it again as it is sent, so the clock does not move on before the
// receiver has handled it. Under the queue's guard.
std::mutex gWaitersGuard;
std::vector<std::pair<const OSMessageQueue*, console::host::ClockHold*>>& Waiters() {
  static auto* waiters = new std::vector<std::pair<const OSMessageQueue*, console::host::ClockHold*>>;
  return *waiters;
}

void TakeWaitersHolds(const OSMessageQueue* queue) {
  std::lock_guard lock(gWaitersGuard);
  auto& all = Waiters();
  all.erase(std::remove_if(all.begin(), all.end(),
                           [&](const auto& w) {
                             if (w.first != queue) return false;
                             console::host::TakeClockHold(w.second);
                             return true;
                           }),
            all.end());
}

void AddWaiter(const OSMessageQueue* queue, console::host::ClockHold* hold) {
  std::lock_guard lock(gWaitersGuard);
  Waiters().emplace_back(queue, hold);
}

void RemoveWaiter(const OSMessageQueue* queue, console::host::ClockHold* hold) {
  std::lock_guard lock(gWaitersGuard);
  auto& all = Waiters();
  all.erase(std::remove(all.begin(), all.end(), std::make_pair(queue, hold)), all.end());
}

}  // namespace

void OSInitMessageQueue(OSMessageQueue* queue, OSMessage* msgArray, s32 msgCount) {
  {
    std::lock_guard lock(queue->guard);
    queue->msgArray = msgArray;
    queue->msgCount = msgArray && msgCount > 0 ? msgCount : 0;
    queue->firstIndex = 0;
    queue->usedCount = 0;
  }
  queue->changed.notify_all();
}

BOOL OSSendMessage(OSMessageQueue* queue, OSMessage msg, s32 flags) {
  const bool block = (flags & OS_MESSAGE_BLOCK) != 0;
  if (block) console::os::CheckCancel();
  std::unique_lock lock(queue->guard);
  if (queue->msgCount == 0) return FALSE;
  if (queue->usedCount >= queue->msgCount) {
    if (!block) return FALSE;  // a full queue drops the message
    queue->changed.wait(lock, [&] { return queue->msgCount == 0 || queue->usedCount < queue->msgCount; });
    if (queue->msgCount == 0) return FALSE;
  }
  queue->msgArray[(queue->firstIndex + queue->usedCount) % queue->msgCount] = msg;
  ++queue->usedCount;
  if (console::host::Lockstep()) TakeWaitersHolds(queue);
  lock.unlock();
  queue->changed.notify_all();
  return TRUE;
}

BOOL OSReceiveMessage(OSMessageQueue* queue, OSMessage* msg, s32 flags) {
  const bool block = (flags & OS_MESSAGE_BLOCK) != 0;
  if (block) {
    console::os::CheckCancel();
    console::core::SpinFor([queue] { return queue->usedCount.load(std::memory_order_relaxed) > 0; });
  }
  std::unique_lock lock(queue->guard);
  if (queue->usedCount == 0) {
    if (!block) return FALSE;
    if (!console::host::Lockstep()) {
      queue->changed.wait(lock, [&] { return queue->usedCount > 0; });
    } else {
      console::host::ClockHold* const hold = console::host::BoundClockHold();
      console::os::LiftWakeHold();  // a bound thread's wake hold is never taken
      while (queue->usedCount == 0) {
        if (hold != nullptr) {
          AddWaiter(queue, hold);
          console::host::ReleaseClockHold(hold);
        }
        queue->changed.wait(lock);
        if (hold != nullptr) {
          RemoveWaiter(queue, hold);
          console::host::TakeClockHold(hold);  // already taken by the sender, unless woken otherwise
        }
      }
    }
  }
  if (msg) *msg = queue->msgArray[queue->firstIndex];
  queue->firstIndex = (queue->firstIndex + 1) % queue->msgCount;
  --queue->usedCount;
  lock.unlock();
  queue->changed.notify_all();
  return TRUE;
}
