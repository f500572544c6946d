#pragma once
// The player inventory's saved record (key 0x5BEEA32A), big-endian u32:
// two pickup-history words (bit 31 of the second: infinite ammunition),
// eleven slot entries (a count; with a count, the packet and instance ids
// and, in slots 0-4, the gun level and total rounds), the held record's
// length and bytes, and the end marker 0x0000ABBA.
#include <array>
#include <cstdint>
#include <vector>

namespace quillmoor::writers {

struct InventorySaveRecord {
  struct Slot {
    std::uint32_t count = 0;
    std::array<std::uint32_t, 4> packetId{}, instanceId{};
    std::uint32_t level = 0, totalAmmo = 0;
  };
  std::uint32_t historyLow = 0, historyHigh = 0;
  std::array<Slot, 11> slots{};
  std::vector<std::uint8_t> held;
  std::uint32_t endMarker = 0x0000ABBA;
};
std::vector<std::uint8_t> WriteInventorySaveRecord(const InventorySaveRecord& r);

}  // namespace quillmoor::writers
