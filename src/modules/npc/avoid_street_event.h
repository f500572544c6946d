#pragma once
// The record of "iMsgAvoidStreetEvent": a car with its siren on asks the
// characters around to keep off the street.
#include "engine/core/vector.h"

namespace TULM::Framework {
class Base;
}

namespace TULM::Modules {

struct AvoidStreetEventData {
  Framework::Base* m_pSource = nullptr;
  ZwV3d m_origin{0.0f, 0.0f, 0.0f};
};

}  // namespace TULM::Modules
