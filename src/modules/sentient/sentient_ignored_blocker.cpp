// The car blocker a character ignores while it gets clear of the car.
#include "modules/sentient/sentient.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "navigation/path_finder.h"

namespace TULM::Modules {

void Sentient::CheckIgnoreEntityBlocker() {
  Framework::Entity* ignored = m_pIgnoreEntityBlocker.Get();
  if (ignored == nullptr) return;
  const auto* car = Framework::_QueryInterface<Vehicles::WhiteboxCar>(ignored, Vehicles::WhiteboxCar::kClassId);
  if (car == nullptr) return;
  float distSq = 0.0f;
  const Framework::Navigation::DynamicBlocker* blocker = car->GetClosestDynamicBlocker(GetPosition(), nullptr, &distSq);
  if (blocker != nullptr && distSq > blocker->m_fRadius * blocker->m_fRadius) m_pIgnoreEntityBlocker = nullptr;
}

}  // namespace TULM::Modules
