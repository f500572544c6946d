#pragma once
// Step sequences: queues of small steps that UI code wants run one after
// another across UI ticks ("iMsgVyxTick"): load a movie, wait until it is
// loaded, wait some frames, enable input, show, wait for another sequence.
// A sequence is linked to the UI tick only while it has steps.
#include <cstdint>

#include "framework/core/event_handler.h"

namespace TULM::Vyx {

class VyxSequence : public PXD::CEventHandler {
 public:
  enum eVyxSequenceStatus : std::int32_t {
    VYXSEQUENCE_WAIT = 0,
    VYXSEQUENCE_COMPLETE = 1,
    VYXSEQUENCE_COMPLETEANDCONTINUE = 2,
  };
  using StepFunction = eVyxSequenceStatus (*)(void* instance, unsigned count, void* data);
  static constexpr unsigned kDefaultCapacity = 16;

  struct VyxSequenceItem {
    void* m_Instance;
    StepFunction m_Function;
    void* m_Data;
  };

  // The name is kept, not copied; capacity 0 means 16.
  VyxSequence(const char* name, unsigned capacity);
  // Unlinks; steps still queued are dropped without being called.
  ~VyxSequence() override;
  VyxSequence(const VyxSequence&) = delete;
  VyxSequence& operator=(const VyxSequence&) = delete;

  // Appends a step; a full sequence refuses it (false, reported once).
  bool AddToSequence(void* instance, StepFunction step, void* data);
  // Waits until `frames` ticks have passed, then goes on in the same tick.
  bool AddFramesDelay(unsigned frames);
  // Waits until the stall is cleared from outside (set on the first call).
  bool AddStall();
  // This sequence stops at the step until `other` has run everything queued
  // on it before this call.
  bool WaitFor(VyxSequence& other);

  // Steps queued for `instance` (an object about to go) become steps that
  // do nothing and go on; the others keep their places and order.
  void DropStepsOf(const void* instance);
  // The same for the steps of `instance` that run `step` only.
  void DropSteps(const void* instance, StepFunction step);
  // Runs every queued step that is `step` once, now, in queue order, and
  // drops it; the other steps keep their places.
  void RunNow(StepFunction step);
  // Drops every queued step without calling it and unlinks from the tick;
  // a partner waiting on one of its sync steps goes on.
  void Clear();

  void HandleEvents(PXD::CMsg& msg) override;

  void SetStalled(bool stalled) { m_Stalled = stalled ? 1 : 0; }
  // Clears the stall and makes the stall steps still queued do nothing, so
  // a stall step that has not run yet cannot set it again (a screen closed
  // before its load does not wait for it).
  void CancelStalls();
  bool IsStalled() const { return m_Stalled != 0; }
  unsigned GetNumSteps() const { return m_Size; }
  unsigned GetCapacity() const { return m_Capacity; }
  unsigned GetCount() const { return m_Count; }
  const char* GetName() const { return m_Name; }

 private:
  struct VyxSyncItem;
  static eVyxSequenceStatus FramesDelayStep(void* instance, unsigned count, void* data);
  static eVyxSequenceStatus StallStep(void* instance, unsigned count, void* data);
  static eVyxSequenceStatus SyncStep(void* instance, unsigned count, void* data);
  static eVyxSequenceStatus DroppedStep(void* instance, unsigned count, void* data);
  // A sync item's side of this sequence goes away.
  void DetachSync(VyxSyncItem* item);
  void Unlink();

  VyxSequenceItem* m_Sequence;
  unsigned m_Capacity;
  unsigned m_Start = 0;
  unsigned m_Size = 0;
  unsigned m_Count = 0;
  std::int32_t m_Stalled = 0;
  const char* m_Name;
  PXD::CEventId m_tickEvent;
  bool m_bReportedFull = false;
  // Counts Clear calls, so a step that empties its own sequence is not popped.
  unsigned m_Clears = 0;
  // Set by the destructor when a step deletes the sequence that runs it.
  bool* m_pDestroyed = nullptr;
};

}  // namespace TULM::Vyx
