#pragma once
// The base of an NPC's knowledge: the object its NPC holds, tied to one
// update slot of the NPC scheduler for the whole of its life.
#include <cstdint>

#include "foundation/hash.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class NPC;

class Knowledge {
 public:
  static constexpr std::uint32_t kInterfaceId = Common::HashString_SDBM("Knowledge");

  // Takes the least used slot of the scheduler, when there is one.
  Knowledge();
  // Gives the slot back.
  virtual ~Knowledge();
  Knowledge(const Knowledge&) = delete;
  Knowledge& operator=(const Knowledge&) = delete;

  // Records the time.
  virtual void Observe(float t) { m_lastUpdateTime = t; }
  virtual void ForceObserveAll(float) {}
  virtual bool CanUseRecordAsCheapLOS(Framework::Entity*) const { return false; }
  // Moves the NPC's look-ahead phantom.
  virtual void ProcessSituation();
  virtual NPC* GetNPC() { return m_pNPC; }

  float m_lastUpdateTime = -1.0f;
  std::uint32_t m_updateSlotIndex = 0;
  NPC* m_pNPC = nullptr;
  // Whether the scheduler counted this object in a slot.
  bool m_hasUpdateSlot = false;
};

}  // namespace TULM::Modules
