/*
 * Appends the inventory fields in a fixed sequence without padding, so a reader has to follow the
 * counts and the held length to find the end marker.
 */
#include "inventory_record_writer.h"

namespace quillmoor::writers {

namespace {
void Put(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
}  // namespace

std::vector<std::uint8_t> WriteInventorySaveRecord(const InventorySaveRecord& r) {
  std::vector<std::uint8_t> out;
  Put(out, r.historyLow);
  Put(out, r.historyHigh);
  for (std::size_t s = 0; s < r.slots.size(); ++s) {
    const InventorySaveRecord::Slot& slot = r.slots[s];
    Put(out, slot.count);
    // An empty slot takes 4 bytes. A filled one takes 44 in slots 0 to 4 and 36 in the later ones.
    if (slot.count == 0) continue;
    for (std::uint32_t w : slot.packetId) Put(out, w);
    for (std::uint32_t w : slot.instanceId) Put(out, w);
    if (s < 5) {
      Put(out, slot.level);
      Put(out, slot.totalAmmo);
    }
  }
  Put(out, static_cast<std::uint32_t>(r.held.size()));
  out.insert(out.end(), r.held.begin(), r.held.end());
  Put(out, r.endMarker);
  return out;
}

}  // namespace quillmoor::writers
