// Fuzz target for the placed pressure meter tutorial's packet: the input is
// bound as an attribute packet; a packet that binds makes a tutorial that
// reads its own section, runs its three activation steps and fill ticks
// without a HUD or player, and is destroyed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "modules/hud/pressure_meter_tutorial.h"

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
      using TULM::Modules::PressureMeterTutorial;
      auto* tutorial = static_cast<PressureMeterTutorial*>(PressureMeterTutorial::MakeNew(packet));
      tutorial->HandleAttributes(packet);
      PXD::CMsg tick(PXD::iMsgRunningTick);
      for (int i = 0; i < 3; ++i) tutorial->HandleEvents(tick);
      Check(tutorial->IsActive() || PXD::iMsgRunningTick.IsNull());
      delete tutorial;
    }
  }
  std::free(image);
  return 0;
}
