#pragma once
// The record of "iMsgHearHijack": the car being hijacked, for the
// characters around who hear it.
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"
#include "framework/core/msg.h"

namespace TULM::Modules {

class HearHijackEventData : public PXD::IMsgData {
 public:
  explicit HearHijackEventData(Framework::Entity* car) : m_pHijackedVehicle(car) {}
  SafePtr<Framework::Entity> m_pHijackedVehicle;
};

}  // namespace TULM::Modules
