#include "modules/vehicles/chase_manager.h"

#include "foundation/rand_float.h"
#include "modules/player/player.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"

namespace TULM::Modules {

namespace {

// A first slot beside the target: the car's own side first (0 on the right,
// 4 on the left), the side with more free slots behind it winning; 8 last.
int ChooseNewSlot(const bool (&taken)[kNumChaseOffsets], bool carOnRight) {
  const int a = carOnRight ? 0 : 4;
  const int b = carOnRight ? 4 : 0;
  const auto room = [&](int x) { return 2 * (taken[x + 1] ? 0 : 1) + (taken[x + 2] ? 0 : 1); };
  // A free slot on the car's side is not passed over because the other
  // side, itself taken, has more room behind it.
  if (!taken[a] && (room(a) >= room(b) || taken[b])) return a;
  if (!taken[b]) return b;
  if (!taken[8]) return 8;
  return -1;
}

}  // namespace

int NextChaseOffsetSlot(int held, const bool (&taken)[kNumChaseOffsets], bool carOnRight, bool takeCutoff) {
  int next = -1;
  switch (held) {
    case 0:
    case 4: next = held + (takeCutoff ? 2 : 1); break;
    case 2:
    case 6: next = held + 1; break;
    case 1:
    case 3:
    case 5:
    case 7: return held;
    default: return ChooseNewSlot(taken, carOnRight);
  }
  // Two cars never share a slot: the mover stays where it is.
  return taken[next] ? -1 : next;
}

int ChaseManager::FindChaseOffset(const Vehicles::WhiteboxCar* car) const {
  if (car == nullptr) return -1;
  for (int i = 0; i < kNumChaseOffsets; ++i)
    if (m_ChaseOffsetInfo[i].m_ChaseOffsetVehicle.Get() == car) return i;
  return -1;
}

bool ChaseManager::AcquireChaseOffset(Vehicles::WhiteboxCar* car, float& x, float& z, int& flavor) {
  if (car == nullptr) return false;
  const int held = FindChaseOffset(car);
  bool taken[kNumChaseOffsets];
  for (int i = 0; i < kNumChaseOffsets; ++i) taken[i] = m_ChaseOffsetInfo[i].m_ChaseOffsetVehicle.Get() != nullptr;

  bool onRight = true;
  if (held < 0 || held == 8) {
    if (const Player* player = GetFirstPlayer(); player != nullptr && player->GetMatrix() != nullptr) {
      const ZwV3d& right = player->GetMatrix()->right;
      const ZwV3d from = player->GetPosition();
      const ZwV3d to = car->GetPosition();
      onRight = right.x * (to.x - from.x) + right.y * (to.y - from.y) + right.z * (to.z - from.z) >= 0.0f;
    }
  }
  bool takeCutoff = false;
  if (held == 0 || held == 4)
    takeCutoff = (m_chaseConfigFlags & kSuppressCutoffChasers) == 0 && RandFloat() < m_chanceToAttemptCutoff;

  int next = NextChaseOffsetSlot(held, taken, onRight, takeCutoff);
  if (next < 0) {
    if (held < 0) return false;
    next = held;
  }
  if (held >= 0) m_ChaseOffsetInfo[held].m_ChaseOffsetVehicle = nullptr;
  ChaseOffsetInfo_t& slot = m_ChaseOffsetInfo[next];
  slot.m_ChaseOffsetVehicle = car;
  x = slot.m_ChaseOffsetX;
  z = slot.m_ChaseOffsetZ;
  flavor = flavorsPerOffsetIndexTable[next];
  return true;
}

void ChaseManager::ReleaseChaseOffset(Vehicles::WhiteboxCar* car) {
  const int held = FindChaseOffset(car);
  if (held >= 0) m_ChaseOffsetInfo[held].m_ChaseOffsetVehicle = nullptr;
}

}  // namespace TULM::Modules
