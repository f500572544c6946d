// Small handles for addresses that must fit a word narrower than a host
// pointer (the game's collision filter words keep 30 bits for one).
#pragma once

#include <mutex>

#include "physkit/base.h"

namespace physkit {

// Slots of addresses. A handle is (generation << kIndexBits) | (index + 1),
// below 2^30 and never 0, so a filter word may carry it under its tag
// bits; a released handle stops resolving even when its slot is reused.
class HandleTable {
 public:
  static constexpr int kIndexBits = 12;
  static constexpr int kCapacity = (1 << kIndexBits) - 1;
  static constexpr int kGenerationBits = 30 - kIndexBits;
  static constexpr hkUint32 kHandleMask = (1u << 30) - 1;

  HandleTable();
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // A handle for the address; 0 when the address is null or the table is full.
  hkUint32 add(const void* address);
  // The address of a live handle, or null (0, stale or out of range).
  const void* get(hkUint32 handle) const;
  // Frees a live handle; false for one that is not.
  bool remove(hkUint32 handle);
  int size() const;

 private:
  struct Slot {
    const void* m_address;
    hkUint32 m_generation;
    int m_nextFree;
  };
  int slotOf(hkUint32 handle) const;

  mutable std::mutex m_mutex;
  Slot m_slots[kCapacity];
  int m_firstFree;
  int m_used;
};

// The table of the game's collision filter words.
HandleTable& FilterHandleTable();

}  // namespace physkit
