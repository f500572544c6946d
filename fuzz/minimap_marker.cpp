// Fuzz target for the placed minimap marker's packet: the input is bound as
// an attribute packet; a packet that binds makes a marker that reads its
// placement and own section, is enabled, ticked and disabled (without a HUD
// nothing is added), and destroyed.
#include <cstdint>

#include "packet_fuzz_support.h"
#include "modules/hud/minimap_marker.h"

namespace {

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qmfuzz::WithBoundPacket(data, size, [&](PXD::CAttributePacket& packet) {
    auto* marker = static_cast<TULM::Modules::MinimapMarker*>(TULM::Modules::MinimapMarker::MakeNew(packet));
    marker->HandleAttributes(packet);
    marker->Enable();
    Check(marker->m_markerIndex == -1 && marker->m_flags == 0);
    marker->Blink();
    marker->Disable();
    delete marker;
  });
  return 0;
}
