#pragma once
// Blocks of the game's callbacks come from the player's memory slots (the
// service's memory) when they are set, else from the C heap.
#include <cstddef>
#include <cstdlib>

#include "uiplayer/vyx_callbacks.h"

namespace TULM::Vyx {

inline void* VyxGameAlloc(std::size_t size) {
  return gVyxFuncs.pfnMemAlloc != nullptr ? gVyxFuncs.pfnMemAlloc(size) : std::malloc(size);
}

inline void VyxGameFree(void* block) {
  if (block == nullptr) return;
  if (gVyxFuncs.pfnMemFree != nullptr) gVyxFuncs.pfnMemFree(block);
  else std::free(block);
}

}  // namespace TULM::Vyx
