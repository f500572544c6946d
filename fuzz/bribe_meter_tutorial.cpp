// Fuzz target for the placed bribe meter tutorial's packet: the input is
// bound as an attribute packet; a packet that binds makes a tutorial that
// reads its own section, is activated, ticked, filled and deactivated
// without a HUD or player, and is destroyed.
#include <cstdint>

#include "packet_fuzz_support.h"
#include "framework/core/logic.h"
#include "modules/hud/bribe_meter_tutorial.h"

namespace {

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qmfuzz::WithBoundPacket(data, size, [&](PXD::CAttributePacket& packet) {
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
  });
  return 0;
}
