/*
 * Runs callbacks from a fixed table once their tick has come. SYNCTASK_add fills a slot keyed by
 * function pointer, and SYNCTASK_run compares each slot's next tick with the library tick, calls
 * what is due and reschedules it. A null func marks a free slot.
 */
#include "platform/sarncore/synctask.h"

#include "platform/sarncore/thread.h"
#include "platform/sarncore/timer.h"

namespace {

struct SyncTask {
  SYNCTASKFN func;
  void* param;
  int rate;
  int next;
  int exec;
};

// Used from the main thread only, so not locked.
SyncTask systemtasksubs[SYNCTASK_COUNT] = {};

}  // namespace

int SYNCTASK_add(SYNCTASKFN func, int rate, int delay, void* param) {
  if (!func) return -1;
  SyncTask* entry = nullptr;
  // Adding a function again reschedules its existing slot.
  for (SyncTask& t : systemtasksubs)
    if (t.func == func) {
      entry = &t;
      break;
    }
  if (!entry)
    for (SyncTask& t : systemtasksubs)
      if (!t.func) {
        entry = &t;
        break;
      }
  if (!entry) return -1;
  // -1 becomes 0, due on every pass; 0 becomes one tick.
  if (rate == -1) rate = 0;
  else if (rate == 0) rate = 1;
  entry->func = func;
  entry->param = param;
  entry->rate = rate;
  entry->next = static_cast<int>(static_cast<unsigned>(TIMER_getlibtick()) + static_cast<unsigned>(delay));
  entry->exec = 0;
  return 1;
}

void SYNCTASK_del(SYNCTASKFN func) {
  if (!func) return;
  for (SyncTask& t : systemtasksubs)
    if (t.func == func) t = SyncTask{};
}

void SYNCTASK_run() {
  if (!THREAD_iscurrent(nullptr)) return;
  for (SyncTask& t : systemtasksubs) {
    if (!t.func || t.exec) continue;
    // Signed difference, so the counter's wrap does not make every task due.
    const int late = static_cast<int>(static_cast<unsigned>(TIMER_getlibtick()) - static_cast<unsigned>(t.next));
    if (late < 0) continue;
    // Keeps a nested SYNCTASK_run from re-entering this callback.
    t.exec = 1;
    t.func(t.param, late);
    // Missed periods are dropped: rate 10, due at 100, finished at 107, next due at 117.
    t.next = static_cast<int>(static_cast<unsigned>(TIMER_getlibtick()) + static_cast<unsigned>(t.rate));
    t.exec = 0;
  }
}
