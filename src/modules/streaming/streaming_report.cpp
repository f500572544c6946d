/*
 * Hands out one shared debug channel, built on the first call.
 */
#include "modules/streaming/streaming_report.h"

namespace TULM::Modules {

KZ::Core::Debug::Channel& StreamingReportChannel() {
  static KZ::Core::Debug::Channel channel("Streaming");
  return channel;
}

}  // namespace TULM::Modules
