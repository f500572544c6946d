#pragma once
// The racket manager's saved record (key 0x72678D93): the count of rackets
// and their {id, flags}, then the count of nodes and theirs, big-endian u32.
#include <cstdint>
#include <vector>

namespace quillmoor::writers {

struct RacketSaveRecord {
  struct Entry {
    std::uint32_t id = 0, flags = 0;
  };
  std::vector<Entry> rackets, nodes;
};
std::vector<std::uint8_t> WriteRacketSaveRecord(const RacketSaveRecord& r);

}  // namespace quillmoor::writers
