// Fuzz target for the debug HUD's placed settings: a packet that binds makes
// the settings handler, which copies its section's crosshair GUID into the
// debug HUD; the HUD then updates its crosshair for an enabled and a
// disabled target and draws nothing without a camera.
#include <cstdint>

#include "packet_fuzz_support.h"
#include "main/entity_classes.h"
#include "modules/hud/debug_hud.h"

namespace {

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TULM::Modules::DebugHUD debug;
  qmfuzz::WithBoundPacket(data, size, [&](PXD::CAttributePacket& packet) {
    PXD::CAttributeHandler* attrs = TULM::Modules::DebugHUDAttrs::MakeNew(packet);
    debug.m_TargetInfo.m_Enabled = true;
    if (debug.IsUsingVFXCrosshair()) debug.UpdateVFXCrosshair();
    debug.m_TargetInfo.m_Enabled = false;
    debug.UpdateVFXCrosshair();
    Check(debug.m_crosshairVFXHandle.IsEmpty());
    debug.Render(nullptr);
    Check(debug.m_numSquaresDrawn == 0 && debug.m_numTextsDrawn == 0);
    delete attrs;
  });
  return 0;
}
