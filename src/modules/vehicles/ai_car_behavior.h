#pragma once
// The AI car behaviour's class-wide state. AI cars are not built yet, so the
// shared list of entity connections is always empty.
namespace TULM::Vehicles {

class AICarBehavior {
 public:
  // Frees the shared list of entity connections of AI cars.
  static void ClearEntityConnectionList() {}
};

}  // namespace TULM::Vehicles
