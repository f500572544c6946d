#pragma once
// The records that tagged filter words name. A console word held the
// record's address >> 2 in its low 30 bits; a host address does not fit, so
// those bits hold a handle of this registry: a slot index plus a generation.
// A handle whose record is gone (or a word whose tag is not the record's
// form) is stale: it is reported and resolves to nothing, so the word reads
// as 0. Main thread only, like every filter test.
#include <cstdint>
#include <vector>

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Havok {

class FilterRecordRegistry {
 public:
  // Handle layout: bits 0-19 slot index + 1, bits 20-29 generation.
  static constexpr unsigned int kIndexBits = 20;
  static constexpr unsigned int kIndexMask = (1u << kIndexBits) - 1;
  static constexpr unsigned int kGenerationMask = (1u << (30 - kIndexBits)) - 1;
  // Slots for 1,048,575 records at once, far beyond a large level's collidables.
  static constexpr unsigned int kCapacity = kIndexMask;
  // A freed slot is taken again only once this many others are free, so a
  // stale word meets its slot's next records rarely and its generation
  // wraps only after about a million frees.
  static constexpr unsigned int kMinimumFree = 1024;

  static FilterRecordRegistry& Get() {
    // Never destroyed: records held by other static objects may unregister
    // at exit after every unit's statics are gone.
    static FilterRecordRegistry* registry = new FilterRecordRegistry;
    return *registry;
  }
  // The channel stale handles and a full registry are reported on.
  static KZ::Core::Debug::Channel& ReportChannel();

  FilterRecordRegistry() = default;
  FilterRecordRegistry(const FilterRecordRegistry&) = delete;
  FilterRecordRegistry& operator=(const FilterRecordRegistry&) = delete;

  // A handle for a record named under `tag` (the word's top two bits); 0,
  // reported, when every slot is taken.
  unsigned int Add(unsigned int tag, const void* record);
  // Frees a handle; a stale one is reported and changes nothing.
  void Remove(unsigned int handle);
  // The record a tagged word names, or null (reported) when the word is
  // stale or names a record of another form. Every filter test of a tagged
  // word asks this, so the live case is inline.
  const void* Find(unsigned int word) const {
    // A handle's index 0 wraps to the largest index and fails the bound.
    const unsigned int index = (word & kIndexMask) - 1u;
    if (index < m_slots.size()) {
      const Slot& slot = m_slots[index];
      if (slot.m_record != nullptr && slot.m_generation == ((word >> kIndexBits) & kGenerationMask) &&
          slot.m_tag == (word & kTagMask))
        return slot.m_record;
    }
    return Stale(word);
  }
  unsigned int Size() const { return m_used; }

 private:
  static constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;
  static constexpr unsigned int kTagMask = 0xC0000000u;
  struct Slot {
    const void* m_record;
    std::uint32_t m_tag;
    std::uint32_t m_generation;
    std::uint32_t m_nextFree;
  };
  const Slot* Live(unsigned int handle) const;
  // Reports a word that names no live record of its form; null.
  const void* Stale(unsigned int word) const;

  std::vector<Slot> m_slots;
  // Free slots, oldest first.
  std::uint32_t m_freeHead = kNoSlot;
  std::uint32_t m_freeTail = kNoSlot;
  unsigned int m_freeCount = 0;
  unsigned int m_used = 0;
};

}  // namespace TULM::Havok
