#pragma once
// Time-stretch side data for a sample (layout with the time stretch unit in
// src/sound/filter.h): W / 2, the input total, and one action byte per
// window of W samples, each the splice shift d - W / 2 (W / 2 <= d <= W)
// found by a cross-correlation search.
#include <cstdint>
#include <vector>

namespace quillmoor::writers {

inline constexpr std::int32_t kStretchSideHeaderBytes = 6;

// W is made even and at most 510.
std::vector<std::uint8_t> WriteTimeStretchData(const std::vector<std::int16_t>& samples, std::int32_t window);

}  // namespace quillmoor::writers
