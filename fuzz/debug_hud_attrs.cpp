// Fuzz target for the debug HUD's placed settings: a packet that binds makes
// the settings handler, which copies its section's crosshair GUID into the
// debug HUD; the HUD then updates its crosshair for an enabled and a
// disabled target and draws nothing without a camera.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/core/attribute_packet.h"
#include "main/entity_classes.h"
#include "modules/hud/debug_hud.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t rounded = (size + 15) / 16 * 16;
  auto* image = static_cast<std::uint8_t*>(std::aligned_alloc(16, rounded == 0 ? 16 : rounded));
  if (size != 0) std::memcpy(image, data, size);
  {
    TULM::Modules::DebugHUD debug;
    PXD::CAttributePacket packet;
    if (packet.Bind(image, size)) {
      PXD::CAttributeHandler* attrs = TULM::Modules::DebugHUDAttrs::MakeNew(packet);
      debug.m_TargetInfo.m_Enabled = true;
      if (debug.IsUsingVFXCrosshair()) debug.UpdateVFXCrosshair();
      debug.m_TargetInfo.m_Enabled = false;
      debug.UpdateVFXCrosshair();
      Check(debug.m_crosshairVFXHandle.IsEmpty());
      debug.Render(nullptr);
      Check(debug.m_numSquaresDrawn == 0 && debug.m_numTextsDrawn == 0);
      delete attrs;
    }
  }
  std::free(image);
  return 0;
}
