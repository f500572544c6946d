// Fuzz target for the placed pressure meter tutorial's packet: the input is
// bound as an attribute packet; a packet that binds makes a tutorial that
// reads its own section, runs its three activation steps and fill ticks
// without a HUD or player, and is destroyed.
#include <cstdint>

#include "packet_fuzz_support.h"
#include "framework/core/logic.h"
#include "modules/hud/pressure_meter_tutorial.h"

namespace {

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qmfuzz::WithBoundPacket(data, size, [&](PXD::CAttributePacket& packet) {
    using TULM::Modules::PressureMeterTutorial;
    auto* tutorial = static_cast<PressureMeterTutorial*>(PressureMeterTutorial::MakeNew(packet));
    tutorial->HandleAttributes(packet);
    PXD::CMsg tick(PXD::iMsgRunningTick);
    for (int i = 0; i < 3; ++i) tutorial->HandleEvents(tick);
    Check(tutorial->IsActive() || PXD::iMsgRunningTick.IsNull());
    delete tutorial;
  });
  return 0;
}
