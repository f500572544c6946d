// Fuzz target for the placed minimap marker's packet: the input is bound as
// an attribute packet; a packet that binds makes a marker that reads its
// placement and own section, is enabled, ticked and disabled (without a HUD
// nothing is added), and destroyed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/core/attribute_packet.h"
#include "modules/hud/minimap_marker.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly sized, 16-byte aligned copy, so the sanitizers see any access past it.
  const std::size_t rounded = (size + 15) / 16 * 16;
  auto* image = static_cast<std::uint8_t*>(std::aligned_alloc(16, rounded == 0 ? 16 : rounded));
  if (size != 0) std::memcpy(image, data, size);
  {
    PXD::CAttributePacket packet;
    if (packet.Bind(image, size)) {
      auto* marker = static_cast<TULM::Modules::MinimapMarker*>(TULM::Modules::MinimapMarker::MakeNew(packet));
      marker->HandleAttributes(packet);
      marker->Enable();
      Check(marker->m_markerIndex == -1 && marker->m_flags == 0);
      marker->Blink();
      marker->Disable();
      delete marker;
    }
  }
  std::free(image);
  return 0;
}
