#include "console/os.h"
#include "console/spin_wait.h"
#include "internal.h"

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
    queue->changed.wait(lock, [&] { return queue->usedCount > 0; });
  }
  if (msg) *msg = queue->msgArray[queue->firstIndex];
  queue->firstIndex = (queue->firstIndex + 1) % queue->msgCount;
  --queue->usedCount;
  lock.unlock();
  queue->changed.notify_all();
  return TRUE;
}
