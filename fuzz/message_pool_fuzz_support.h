#pragma once
// Message records and links in use, in the pool and taken from the heap once
// it is full. A run that fills the pool moves records between the two, so
// targets that check an object gives back what it took count both.
#include <cstdint>

#include "framework/core/event_id.h"

namespace qmfuzz {

inline std::uint32_t LiveEntries(const PXD::MsgPoolStats& stats) { return stats.used + stats.overflowLive; }

}  // namespace qmfuzz
