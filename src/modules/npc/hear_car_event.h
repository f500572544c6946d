#pragma once
// The record of "iMsgHearCarEvent": a car the characters around hear (hard
// braking), and whether they hear it only within their hearing angle.
namespace TULM::Vehicles {
class WhiteboxCar;
}

namespace TULM::Modules {

struct HearCarEventData {
  Vehicles::WhiteboxCar* pCar = nullptr;
  bool bLimitAngle = false;
};

}  // namespace TULM::Modules
