// Fuzz target for the placed letterbox's packet: the input is bound as an
// attribute packet; a packet that binds makes a letterbox that reads its own
// section (without the effects module no bars move) and is destroyed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/core/attribute_packet.h"
#include "modules/igc/screen_effects.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly sized, 16-byte aligned copy, so the sanitizers see any access past it.
  const std::size_t rounded = (size + 15) / 16 * 16;
  auto* image = static_cast<std::uint8_t*>(std::aligned_alloc(16, rounded == 0 ? 16 : rounded));
  if (size != 0) std::memcpy(image, data, size);
  {
    PXD::CAttributePacket packet;
    if (packet.Bind(image, size)) {
      auto* bars = static_cast<TULM::Modules::LetterBoxFx*>(TULM::Modules::LetterBoxFx::MakeNew(packet));
      bars->HandleAttributes(packet);
      delete bars;
    }
  }
  std::free(image);
  return 0;
}
