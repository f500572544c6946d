/*
 * Hands out 30-bit handles for record pointers and resolves them through a slot array with a
 * first-in, first-out free list threaded through it. Add takes a slot and Remove bumps its
 * generation, so handles given out earlier stop matching. Slots are never erased, which keeps the
 * indices inside live handles valid.
 */
#include "physics/filter_record_registry.h"

#include "platform/debug/debug_channel.h"

namespace TULM::Havok {
namespace {

KZ::Core::Debug::Channel& Report() { return FilterRecordRegistry::ReportChannel(); }

constexpr unsigned int kHandleMask = 0x3FFFFFFFu;

}  // namespace

KZ::Core::Debug::Channel& FilterRecordRegistry::ReportChannel() {
  static KZ::Core::Debug::Channel channel("Physics");
  return channel;
}

// `record` must not be null, because a null pointer marks a slot as free. A reused slot keeps the
// generation Remove left in it: slot 4 at generation 2 yields (2 << 20) | 5 = 0x200005.
unsigned int FilterRecordRegistry::Add(unsigned int tag, const void* record) {
  std::uint32_t index;
  if (m_freeCount > kMinimumFree || (m_freeCount > 0 && m_slots.size() >= kCapacity)) {
    index = m_freeHead;
    m_freeHead = m_slots[index].m_nextFree;
    if (m_freeHead == kNoSlot) m_freeTail = kNoSlot;
    --m_freeCount;
  } else if (m_slots.size() < kCapacity) {
    index = static_cast<std::uint32_t>(m_slots.size());
    m_slots.push_back(Slot{nullptr, 0, 0, kNoSlot});
  } else {
    Report().Print("Physics: all %u filter record handles are taken; the record gets none\n", kCapacity);
    return 0;
  }
  Slot& slot = m_slots[index];
  slot.m_record = record;
  slot.m_tag = tag & kTagMask;
  slot.m_nextFree = kNoSlot;
  ++m_used;
  return (slot.m_generation << kIndexBits) | (index + 1);
}

const FilterRecordRegistry::Slot* FilterRecordRegistry::Live(unsigned int handle) const {
  const unsigned int index = (handle & kIndexMask) - 1;
  if ((handle & kIndexMask) == 0 || index >= m_slots.size()) return nullptr;
  const Slot& slot = m_slots[index];
  if (slot.m_record == nullptr || slot.m_generation != ((handle >> kIndexBits) & kGenerationMask)) return nullptr;
  return &slot;
}

void FilterRecordRegistry::Remove(unsigned int handle) {
  // The two tag bits are masked off first, so a bare handle and the tagged word built from it both
  // work.
  if (Live(handle & kHandleMask) == nullptr) {
    Report().Print("Physics: filter record handle 0x%08X is not live\n", handle);
    return;
  }
  const std::uint32_t index = (handle & kIndexMask) - 1;
  Slot& slot = m_slots[index];
  slot.m_record = nullptr;
  slot.m_generation = (slot.m_generation + 1) & kGenerationMask;
  slot.m_nextFree = kNoSlot;
  // Appending at the tail makes the slot freed longest ago the next one reused.
  if (m_freeTail == kNoSlot) {
    m_freeHead = index;
  } else {
    m_slots[m_freeTail].m_nextFree = index;
  }
  m_freeTail = index;
  ++m_freeCount;
  --m_used;
}

const void* FilterRecordRegistry::Stale(unsigned int word) const {
  Report().Print("Physics: filter word 0x%08X names no live record; read as 0\n", word);
  return nullptr;
}

}  // namespace TULM::Havok
