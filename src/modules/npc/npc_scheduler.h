#pragma once
// Spreads the NPCs' knowledge updates over round-robin frame slots: each new
// knowledge takes the least used slot, and each running tick updates the
// knowledge of the NPCs in the current slot, then moves to the next.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/event_handler.h"

namespace TULM::Modules {

class Knowledge;

class NPCScheduler : public PXD::CEventHandler, public Singleton<NPCScheduler> {
 public:
  static constexpr unsigned int kMaxUpdateSlots = 10;
  static constexpr std::uint16_t kTickPriority = 0xFFFF;

  // At most 10 slots (at least one); linked to the running tick.
  explicit NPCScheduler(unsigned int numSlots);
  ~NPCScheduler() override;
  NPCScheduler(const NPCScheduler&) = delete;
  NPCScheduler& operator=(const NPCScheduler&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;
  void SetUpdateSlot(Knowledge& k);
  void RemoveUpdateSlot(Knowledge& k);
  // One running tick's work: the current slot's updates, then the next slot.
  void RunSlot();

  std::uint32_t m_knowledgeUpdateIndex = 0;
  std::uint32_t m_numUpdateSlots = 0;
  std::uint32_t m_updateSlotCounts[kMaxUpdateSlots] = {};
};

}  // namespace TULM::Modules
