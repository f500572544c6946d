#include "effects/decals/decal_manager.h"

#include "effects/core/vfx_handle.h"

namespace TULM::Fulgor {

// General-heap memory aligned to 16.
void* DecalManager::operator new(std::size_t size) { return VFX_MemAlloc(static_cast<unsigned>(size), 16); }
void* DecalManager::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return VFX_MemAlloc(static_cast<unsigned>(size), 16);
}
void DecalManager::operator delete(void* p) { VFX_MemFree(p); }

}  // namespace TULM::Fulgor
