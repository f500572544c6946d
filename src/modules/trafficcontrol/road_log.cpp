/*
 * Holds the road log's switch, off at start, and its channel; callers check the switch themselves
 * before printing.
 */
#include "modules/trafficcontrol/road_log.h"

namespace TULM::Modules {

namespace {
bool g_enabled = false;
}

KZ::Core::Debug::Channel& RoadLog::ReportChannel() {
  static KZ::Core::Debug::Channel channel("Roads");
  return channel;
}

void RoadLog::Enable() { g_enabled = true; }
void RoadLog::Disable() { g_enabled = false; }
bool RoadLog::IsEnabled() { return g_enabled; }

}  // namespace TULM::Modules
