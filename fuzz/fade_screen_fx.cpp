// Fuzz target for the placed screen fade's packet: the input is bound as an
// attribute packet; a packet that binds makes a fade that reads its own
// section (an instant fade holds; the options never touch the direction bit)
// and is destroyed. Without the effects module nothing fades.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/core/attribute_packet.h"
#include "modules/igc/screen_effects.h"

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
      auto* fade = static_cast<TULM::Modules::FadeScreenFx*>(TULM::Modules::FadeScreenFx::MakeNew(packet));
      fade->HandleAttributes(packet);
      Check(fade->m_fDuration != 0.0f || fade->IsHold());
      delete fade;
    }
  }
  std::free(image);
  return 0;
}
