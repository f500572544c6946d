/*
 * Builds the channel on first use; later calls share it.
 */
#include "effects/core/vfx_report.h"

namespace TULM::Fulgor {

KZ::Core::Debug::Channel& VFXReportChannel() {
  static KZ::Core::Debug::Channel channel("VFX");
  return channel;
}

}  // namespace TULM::Fulgor
