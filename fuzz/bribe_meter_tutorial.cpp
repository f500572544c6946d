// Fuzz target for the placed bribe meter tutorial's packet: the input is
// bound as an attribute packet; a packet that binds makes a tutorial that
// reads its own section, is activated, ticked, filled and deactivated
// without a HUD or player, and is destroyed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "modules/hud/bribe_meter_tutorial.h"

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
      using TULM::Modules::BribeMeterTutorial;
      auto* tutorial = static_cast<BribeMeterTutorial*>(BribeMeterTutorial::MakeNew(packet));
      tutorial->HandleAttributes(packet);
      tutorial->Activate();
      tutorial->Update();
      tutorial->StartFilling();
      tutorial->Update();
      tutorial->DeActivate();
      Check(tutorial->m_state == TULM::Modules::BTS_INACTIVE && tutorial->m_flags == 0);
      delete tutorial;
    }
  }
  std::free(image);
  return 0;
}
