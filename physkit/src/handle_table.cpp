/*
 * Maps 32-bit handles to addresses through a fixed array of slots, under one mutex. A handle holds
 * the slot number plus one in its low bits and the slot's generation above them, so 0 can mean no
 * handle. Free slots form a list through m_nextFree: add takes its head and remove puts a slot
 * back there.
 */
#include "physkit/handle_table.h"

namespace physkit {

HandleTable::HandleTable() : m_firstFree(0), m_used(0) {
  for (int i = 0; i < kCapacity; ++i) m_slots[i] = {nullptr, 0, i + 1 < kCapacity ? i + 1 : -1};
}

// Called with m_mutex already held; -1 means that the handle names no live slot.
int HandleTable::slotOf(hkUint32 handle) const {
  const hkUint32 index = (handle & ((1u << kIndexBits) - 1));
  if (handle == 0 || (handle & ~kHandleMask) != 0 || index == 0) return -1;
  const int slot = static_cast<int>(index) - 1;
  const Slot& s = m_slots[slot];
  if (!s.m_address || s.m_generation != (handle >> kIndexBits)) return -1;
  return slot;
}

hkUint32 HandleTable::add(const void* address) {
  if (!address) return 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_firstFree < 0) return 0;
  const int slot = m_firstFree;
  Slot& s = m_slots[slot];
  m_firstFree = s.m_nextFree;
  s.m_address = address;
  ++m_used;
  return (s.m_generation << kIndexBits) | static_cast<hkUint32>(slot + 1);
}

const void* HandleTable::get(hkUint32 handle) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const int slot = slotOf(handle);
  return slot < 0 ? nullptr : m_slots[slot].m_address;
}

bool HandleTable::remove(hkUint32 handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const int slot = slotOf(handle);
  if (slot < 0) return false;
  Slot& s = m_slots[slot];
  s.m_address = nullptr;
  // The new generation makes handles to the old address fail in slotOf once the slot is reused,
  // until the count wraps round.
  s.m_generation = (s.m_generation + 1) & ((1u << kGenerationBits) - 1);
  s.m_nextFree = m_firstFree;
  m_firstFree = slot;
  --m_used;
  return true;
}

int HandleTable::size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_used;
}

HandleTable& FilterHandleTable() {
  static HandleTable table;
  return table;
}

}  // namespace physkit
