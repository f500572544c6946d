#pragma once
// Work that need not run every frame, spread over frame slots. A function is
// registered with a period class and a priority; it goes into the least
// loaded slot of one of three rings (6, 16 or 31 frames), and each running
// tick calls the functions of the current slot of every ring, the slot being
// the render frame count modulo the ring's size. Nothing runs while paused.
#include <cstdint>

#include "foundation/functor.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "platform/allocator/allocator.h"

namespace TULM::Framework {

class TickScheduler : public PXD::CEventHandler, public Singleton<TickScheduler> {
 public:
  enum ePriority { kTS_PriorityLow = 0, kTS_PriorityMed = 1, kTS_PriorityHigh = 2 };

  static constexpr unsigned int kEntriesPerSlot = 3;
  static constexpr unsigned int kRing0Slots = 6;
  static constexpr unsigned int kRing1Slots = 16;
  static constexpr unsigned int kRing2Slots = 31;

  struct RegisteredFunction {
    VoidFunctor<void> m_func;
    ePriority m_prio = kTS_PriorityLow;
    std::uint32_t m_freq = 0;
    bool m_valid = false;
  };

  // The allocator is referenced while the scheduler lives.
  explicit TickScheduler(KZ::Allocator::IAllocator* allocator);
  ~TickScheduler() override;
  TickScheduler(const TickScheduler&) = delete;
  TickScheduler& operator=(const TickScheduler&) = delete;

  // The slot the function went into, or -1 (freq of 31 or more, or no free
  // entry left in the slot chosen).
  int RegisterFunction(const VoidFunctor<void>& func, ePriority prio, unsigned int freq);
  // Invalidates every entry of the freq's ring with the same function,
  // priority and frequency.
  void UnRegisterFunction(const VoidFunctor<void>& func, ePriority prio, unsigned int freq);

  void HandleEvents(PXD::CMsg& msg) override;
  // Calls the current slot of each ring for the given render frame count.
  void RunFrame(std::uint32_t frameCount);

  // Valid entries of a ring's slot (tests and debug views); 0 out of range.
  unsigned int CountInSlot(unsigned int ring, unsigned int slot) const;

 private:
  struct Ring {
    RegisteredFunction* entries;
    unsigned int slots;
  };
  // The ring for freq, or null for 31 and above.
  const Ring* RingFor(unsigned int freq) const;
  static unsigned int CountValid(const RegisteredFunction* slotEntries);

  KZ::Allocator::IAllocator* m_pBaseAllocator;
  RegisteredFunction m_TimeSlots0[kRing0Slots * kEntriesPerSlot];
  RegisteredFunction m_TimeSlots1[kRing1Slots * kEntriesPerSlot];
  RegisteredFunction m_TimeSlots2[kRing2Slots * kEntriesPerSlot];
  Ring m_rings[3];
};

}  // namespace TULM::Framework
