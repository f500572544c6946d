#pragma once
// A zone tree's occluder list set naming every occluder of a table in one
// list, as the benchmarks' views ask for them: guid 0 stands for none, guids
// 1.. are the table's, big-endian, and the list counts them and ends with 0.
#include <cstdint>
#include <vector>

#include "framework/core/kd_tree.h"

namespace bench_occluders {

// The set over `guids` and `list`, which it fills and which must outlive it.
inline TULM::Framework::Modules::OccluderListSet EveryOccluder(const std::vector<std::uint32_t>& ids,
                                                               std::vector<unsigned char>& guids,
                                                               std::vector<std::uint8_t>& list) {
  guids.assign(4 * (ids.size() + 1), 0);
  list.clear();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (int b = 0; b < 4; ++b) guids[4 * (i + 1) + b] = static_cast<unsigned char>(ids[i] >> (24 - 8 * b));
    list.push_back(static_cast<std::uint8_t>(i + 1));
  }
  list.push_back(0);
  return {static_cast<std::uint16_t>(list.size()), static_cast<std::uint16_t>(ids.size() + 1), list.data(),
          guids.data()};
}

}  // namespace bench_occluders
