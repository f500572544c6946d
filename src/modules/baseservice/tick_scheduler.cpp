// Slot placement and the per-frame run of the tick scheduler.
#include "modules/baseservice/tick_scheduler.h"

#include "framework/core/logic.h"
#include "framework/core/render.h"

namespace TULM::Framework {

TickScheduler::TickScheduler(KZ::Allocator::IAllocator* allocator)
    : m_pBaseAllocator(allocator),
      m_rings{{m_TimeSlots0, kRing0Slots}, {m_TimeSlots1, kRing1Slots}, {m_TimeSlots2, kRing2Slots}} {
  // The reference taken here is given back in the destructor; a null allocator is accepted and
  // skipped in both places.
  if (m_pBaseAllocator != nullptr) m_pBaseAllocator->AddRef();
  LinkMsg(PXD::iMsgRunningTick);
}

TickScheduler::~TickScheduler() {
  UnLinkMsg(PXD::iMsgRunningTick);
  if (m_pBaseAllocator != nullptr) m_pBaseAllocator->Release();
}

// The comparisons are strict, so a freq equal to a ring's slot count moves on to a larger ring.
// This keeps slot freq a valid index in the chosen ring, which the downward search starts from.
const TickScheduler::Ring* TickScheduler::RingFor(unsigned int freq) const {
  if (freq < kRing0Slots) return &m_rings[0];
  if (freq < kRing1Slots) return &m_rings[1];
  if (freq < kRing2Slots) return &m_rings[2];
  return nullptr;
}

unsigned int TickScheduler::CountValid(const RegisteredFunction* slotEntries) {
  unsigned int n = 0;
  for (unsigned int e = 0; e < kEntriesPerSlot; ++e) n += slotEntries[e].m_valid ? 1u : 0u;
  return n;
}

// Returns the chosen slot, or -1. With freq 3 and 2, 1, 1, 2 valid entries in slots 0 to 3, and
// room for more in each, high priority takes slot 1 and the others take slot 2.
int TickScheduler::RegisterFunction(const VoidFunctor<void>& func, ePriority prio, unsigned int freq) {
  const Ring* ring = RingFor(freq);
  if (ring == nullptr) return -1;
  // High priority looks upwards from slot 0 over slots below freq; the others
  // look downwards from slot freq. The first slot with the fewest wins.
  int chosen = -1;
  // Starting at the full count means a full slot can never be chosen by the search.
  unsigned int best = kEntriesPerSlot;
  if (prio == kTS_PriorityHigh) {
    for (unsigned int s = 0; s < freq; ++s) {
      const unsigned int n = CountValid(ring->entries + s * kEntriesPerSlot);
      if (n < best) {
        best = n;
        chosen = static_cast<int>(s);
      }
    }
    // Also reached with freq 0, where the loop visits no slot; slot 0 may then still have room.
    if (chosen < 0) chosen = 0;
  } else {
    for (int s = static_cast<int>(freq); s >= 0; --s) {
      const unsigned int n = CountValid(ring->entries + static_cast<unsigned int>(s) * kEntriesPerSlot);
      if (n < best) {
        best = n;
        chosen = s;
      }
    }
    if (chosen < 0) chosen = static_cast<int>(freq);
  }
  RegisteredFunction* slotEntries = ring->entries + static_cast<unsigned int>(chosen) * kEntriesPerSlot;
  for (unsigned int e = 0; e < kEntriesPerSlot; ++e) {
    if (!slotEntries[e].m_valid) {
      slotEntries[e].m_func = func;
      slotEntries[e].m_prio = prio;
      slotEntries[e].m_freq = freq;
      slotEntries[e].m_valid = true;
      return chosen;
    }
  }
  // Every slot of the range is full.
  return -1;
}

// Priority and freq must match those given at registration. The whole ring is searched, and
// duplicates of the same registration all go at once.
void TickScheduler::UnRegisterFunction(const VoidFunctor<void>& func, ePriority prio, unsigned int freq) {
  const Ring* ring = RingFor(freq);
  if (ring == nullptr) return;
  for (unsigned int i = 0; i < ring->slots * kEntriesPerSlot; ++i) {
    RegisteredFunction& entry = ring->entries[i];
    if (entry.m_valid && entry.m_prio == prio && entry.m_freq == freq && entry.m_func == func) entry.m_valid = false;
  }
}

// One slot of each ring runs per frame: in a ring of 10 slots, frame 23 runs slot 3. A function
// thus returns after the ring's slot count, not after its freq.
void TickScheduler::RunFrame(std::uint32_t frameCount) {
  for (const Ring& ring : m_rings) {
    RegisteredFunction* slotEntries = ring.entries + (frameCount % ring.slots) * kEntriesPerSlot;
    for (unsigned int e = 0; e < kEntriesPerSlot; ++e) {
      // The flag is tested just before the call, so an entry unregistered by an earlier function
      // in this frame is skipped.
      if (slotEntries[e].m_valid) slotEntries[e].m_func();
    }
  }
}

void TickScheduler::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) RunFrame(PXD::MainLoop::Render::GetFrameCount());
}

unsigned int TickScheduler::CountInSlot(unsigned int ring, unsigned int slot) const {
  if (ring >= 3 || slot >= m_rings[ring].slots) return 0;
  return CountValid(m_rings[ring].entries + slot * kEntriesPerSlot);
}

}  // namespace TULM::Framework
