#pragma once
// malloc-based engine memory functions that count what the engine allocates,
// remember the hints and sizes, and fail on request.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/core/memory_functions.h"

namespace enginetest {

struct MemoryEvent {
  enum Kind { kMalloc, kRealloc, kFree } kind;
  std::size_t size;
  unsigned hint;
};

struct MemoryStats {
  std::map<void*, std::size_t> live;  // block -> size
  std::vector<MemoryEvent> events;
  int failAfter = -1;                 // allocations still allowed before one fails; -1 never
  unsigned failHint = 0;              // allocations with this hint fail; 0 none
  bool moveOnRealloc = false;         // every reallocation moves the block
};

MemoryStats& Memory();
void ResetMemory();
ZwMemoryFunctions CountingMemoryFunctions();

// Sizes of successful allocations and reallocations with this hint, in order.
std::vector<std::size_t> SizesWithHint(unsigned hint);

}  // namespace enginetest
