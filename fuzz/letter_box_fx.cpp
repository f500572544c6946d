// Fuzz target for the placed letterbox's packet: the input is bound as an
// attribute packet; a packet that binds makes a letterbox that reads its own
// section (without the effects module no bars move) and is destroyed.
#include <cstdint>

#include "packet_fuzz_support.h"
#include "modules/igc/screen_effects.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qmfuzz::WithBoundPacket(data, size, [&](PXD::CAttributePacket& packet) {
    auto* bars = static_cast<TULM::Modules::LetterBoxFx*>(TULM::Modules::LetterBoxFx::MakeNew(packet));
    bars->HandleAttributes(packet);
    delete bars;
  });
  return 0;
}
