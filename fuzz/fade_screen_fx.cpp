// Fuzz target for the placed screen fade's packet: the input is bound as an
// attribute packet; a packet that binds makes a fade that reads its own
// section (an instant fade holds; the options never touch the direction bit)
// and is destroyed. Without the effects module nothing fades.
#include <cstdint>

#include "packet_fuzz_support.h"
#include "modules/igc/screen_effects.h"

namespace {

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qmfuzz::WithBoundPacket(data, size, [&](PXD::CAttributePacket& packet) {
    auto* fade = static_cast<TULM::Modules::FadeScreenFx*>(TULM::Modules::FadeScreenFx::MakeNew(packet));
    fade->HandleAttributes(packet);
    Check(fade->m_fDuration != 0.0f || fade->IsHold());
    delete fade;
  });
  return 0;
}
