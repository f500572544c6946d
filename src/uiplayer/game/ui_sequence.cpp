/*
 * Runs queued steps in order from a ring of fixed size, driven by a tick message that is linked
 * while steps are queued. A step that completes lets the next one run in the same tick; one that
 * waits is called again on the next. Two sequences meet through a shared heap item, deleted by
 * whichever lets go last. Unwanted steps are overwritten with a step that does nothing, so the
 * places of the others do not move, even while one of them is running.
 */
#include "uiplayer/game/ui_sequence.h"

#include "platform/debug/debug_channel.h"
#include "uiplayer/game/ui_memory.h"

namespace TULM::Vyx {

// One WaitFor: the two sequences and whether each side has reached its step.
struct VyxSequence::VyxSyncItem {
  // A side that has let go is null and stays ready, so its partner does not wait for it.
  VyxSequence* seq[2];
  bool ready[2];
};

VyxSequence::VyxSequence(const char* name, unsigned capacity)
    : m_Sequence(nullptr), m_Capacity(capacity == 0 ? kDefaultCapacity : capacity), m_Name(name) {
  m_Sequence = new VyxSequenceItem[m_Capacity];
  RegisterMsg(m_tickEvent, "iMsgVyxTick");
}

VyxSequence::~VyxSequence() {
  // Tells a HandleEvents call still running on this object that it must not touch its members
  // again.
  if (m_pDestroyed != nullptr) *m_pDestroyed = true;
  Unlink();
  // Sync steps left behind let their partner go on.
  for (unsigned i = 0; i < m_Size; ++i) {
    const VyxSequenceItem& item = m_Sequence[(m_Start + i) % m_Capacity];
    if (item.m_Function == &SyncStep) DetachSync(static_cast<VyxSyncItem*>(item.m_Data));
  }
  delete[] m_Sequence;
  UnRegisterMsg(m_tickEvent);
}

void VyxSequence::Unlink() {
  if (IsLinked(m_tickEvent)) UnLinkMsg(m_tickEvent);
}

bool VyxSequence::AddToSequence(void* instance, StepFunction step, void* data) {
  if (m_Size >= m_Capacity) {
    if (!m_bReportedFull) {
      UiReportChannel().Print("UI sequence \"%s\": all %u steps taken; a step is dropped\n",
                              m_Name != nullptr ? m_Name : "", m_Capacity);
      m_bReportedFull = true;
    }
    return false;
  }
  if (m_Size == 0 && !IsLinked(m_tickEvent)) LinkMsg(m_tickEvent);
  // With capacity 8, start 6 and size 3, the new step goes to slot (6 + 3) % 8 = 1.
  m_Sequence[(m_Start + m_Size) % m_Capacity] = {instance, step, data};
  ++m_Size;
  return true;
}

bool VyxSequence::AddFramesDelay(unsigned frames) {
  return AddToSequence(this, &FramesDelayStep, reinterpret_cast<void*>(static_cast<std::uintptr_t>(frames)));
}

bool VyxSequence::AddStall() { return AddToSequence(this, &StallStep, nullptr); }

bool VyxSequence::WaitFor(VyxSequence& other) {
  // Both steps must find room, or neither is queued.
  if (m_Size >= m_Capacity || other.m_Size >= other.m_Capacity || (&other == this && m_Size + 2 > m_Capacity)) {
    VyxSequence& full = m_Size >= m_Capacity ? *this : other;
    return full.AddToSequence(nullptr, nullptr, nullptr);
  }
  // The waiting side is ready from the start, so the other sequence passes its own step without a
  // pause, while this one stops until that step is reached.
  auto* item = new VyxSyncItem{{this, &other}, {true, false}};
  AddToSequence(this, &SyncStep, item);
  other.AddToSequence(&other, &SyncStep, item);
  return true;
}

VyxSequence::eVyxSequenceStatus VyxSequence::FramesDelayStep(void*, unsigned count, void* data) {
  // The count starts at 0, so a delay of 2 waits on counts 0, 1 and 2 and completes on the fourth
  // call.
  return count <= static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(data)) ? VYXSEQUENCE_WAIT
                                                                              : VYXSEQUENCE_COMPLETEANDCONTINUE;
}

VyxSequence::eVyxSequenceStatus VyxSequence::StallStep(void* instance, unsigned count, void*) {
  auto* self = static_cast<VyxSequence*>(instance);
  // The stall is set on the step's first call, not when it is queued, so it lasts at least until
  // the next tick.
  if (count == 0) {
    self->m_Stalled = 1;
    return VYXSEQUENCE_WAIT;
  }
  return self->m_Stalled != 0 ? VYXSEQUENCE_WAIT : VYXSEQUENCE_COMPLETEANDCONTINUE;
}

VyxSequence::eVyxSequenceStatus VyxSequence::SyncStep(void* instance, unsigned, void* data) {
  auto* self = static_cast<VyxSequence*>(instance);
  auto* item = static_cast<VyxSyncItem*>(data);
  const int side = item->seq[0] == self ? 0 : 1;
  item->ready[side] = true;
  if (!item->ready[1 - side]) return VYXSEQUENCE_WAIT;
  // May delete the item, so it is not used after this.
  self->DetachSync(item);
  return VYXSEQUENCE_COMPLETEANDCONTINUE;
}

VyxSequence::eVyxSequenceStatus VyxSequence::DroppedStep(void*, unsigned, void*) { return VYXSEQUENCE_COMPLETEANDCONTINUE; }

void VyxSequence::DropStepsOf(const void* instance) {
  if (instance == nullptr) return;
  for (unsigned i = 0; i < m_Size; ++i) {
    VyxSequenceItem& item = m_Sequence[(m_Start + i) % m_Capacity];
    // Sync steps act on the sequences themselves, never on other objects.
    if (item.m_Instance == instance && item.m_Function != &SyncStep) item = {nullptr, &DroppedStep, nullptr};
  }
}

void VyxSequence::DropSteps(const void* instance, StepFunction step) {
  // A sync step may not simply be overwritten: without DetachSync its partner could wait for ever
  // and the item would not be freed.
  if (step == &SyncStep) return;
  for (unsigned i = 0; i < m_Size; ++i) {
    VyxSequenceItem& item = m_Sequence[(m_Start + i) % m_Capacity];
    if (item.m_Instance == instance && item.m_Function == step) item = {nullptr, &DroppedStep, nullptr};
  }
}

void VyxSequence::RunNow(StepFunction step) {
  if (step == &SyncStep) return;
  for (unsigned i = 0; i < m_Size; ++i) {
    VyxSequenceItem& slot = m_Sequence[(m_Start + i) % m_Capacity];
    if (slot.m_Function != step) continue;
    // Copied and replaced before the call, so the step does not run a second time when the queue
    // gets to it.
    const VyxSequenceItem item = slot;
    slot = {nullptr, &DroppedStep, nullptr};
    item.m_Function(item.m_Instance, 0, item.m_Data);
  }
}

void VyxSequence::Clear() {
  for (unsigned i = 0; i < m_Size; ++i) {
    const VyxSequenceItem& item = m_Sequence[(m_Start + i) % m_Capacity];
    // Lets each partner sequence go on although its meeting step here is dropped.
    if (item.m_Function == &SyncStep) DetachSync(static_cast<VyxSyncItem*>(item.m_Data));
  }
  m_Start = 0;
  m_Size = 0;
  m_Count = 0;
  m_Stalled = 0;
  // Lets HandleEvents see that the step it is running has emptied the queue.
  ++m_Clears;
  Unlink();
}

void VyxSequence::CancelStalls() {
  m_Stalled = 0;
  for (unsigned i = 0; i < m_Size; ++i) {
    VyxSequenceItem& item = m_Sequence[(m_Start + i) % m_Capacity];
    // A stall that is already waiting at the front is replaced too, and completes on the next
    // tick.
    if (item.m_Function == &StallStep) item = {nullptr, &DroppedStep, nullptr};
  }
}

void VyxSequence::DetachSync(VyxSyncItem* item) {
  const int side = item->seq[0] == this ? 0 : 1;
  item->seq[side] = nullptr;
  // Ready is set even if this side did not reach its step, which frees the partner. The second
  // side to let go deletes the item.
  item->ready[side] = true;
  if (item->seq[0] == nullptr && item->seq[1] == nullptr) delete item;
}

void VyxSequence::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(m_tickEvent)) return;
  bool destroyed = false;
  bool* const outer = m_pDestroyed;
  // The flag lives on this call's stack and the destructor sets it. The outer pointer is kept so
  // that a nested call can pass the news on to the one around it.
  m_pDestroyed = &destroyed;
  eVyxSequenceStatus status = VYXSEQUENCE_COMPLETEANDCONTINUE;
  while (status == VYXSEQUENCE_COMPLETEANDCONTINUE && m_Size > 0) {
    // The step keeps its place while it runs, so steps it queues find the
    // room it will leave only once it is done.
    const VyxSequenceItem item = m_Sequence[m_Start];
    // The size alone would not show a clear, since the step may queue new steps after it. After a
    // clear the loop stops, and such steps start on a later tick.
    const unsigned clears = m_Clears;
    status = item.m_Function(item.m_Instance, m_Count, item.m_Data);
    if (destroyed) {
      if (outer != nullptr) *outer = true;
      return;
    }
    // The step emptied this sequence: it and everything after it are gone.
    if (clears != m_Clears) break;
    if (status == VYXSEQUENCE_WAIT) {
      // Counts how often the front step has waited; it is passed to the step and goes back to 0
      // for the next one.
      ++m_Count;
    } else {
      m_Count = 0;
      m_Start = (m_Start + 1) % m_Capacity;
      --m_Size;
    }
  }
  m_pDestroyed = outer;
  if (m_Size == 0) Unlink();
}

}  // namespace TULM::Vyx
