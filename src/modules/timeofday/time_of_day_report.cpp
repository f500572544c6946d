#include "modules/timeofday/time_of_day_report.h"

namespace TULM::Modules {

KZ::Core::Debug::Channel& TimeOfDayReportChannel() {
  static KZ::Core::Debug::Channel channel("TimeOfDay");
  return channel;
}

}  // namespace TULM::Modules
