/*
 * Holds NPCs in a packed list, slots 0 to m_count - 1: Add stores each with its start time, and a
 * throttled tick walks the list, relying on Drop to close gaps.
 */
#include "modules/chasemanager/ai_racket_truck_thug_manager.h"

#include "framework/core/event_handler.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/npc.h"
#include "modules/traffic/traffic_manager.h"

namespace TULM::Vehicles {

namespace {
// A health at or below this is dead.
constexpr float kDeadHealth = 1.1920929e-07f;
}  // namespace

void AIRacketTruckThugManager::Add(Modules::NPC* npc) {
  const std::uint32_t i = m_count < kMaxThugs ? m_count++ : kMaxThugs - 1;
  m_thugList[i].pThug = npc;
  m_thugList[i].SpawnTime = Time::g_simTimeElapsedMSec;
}

// Needs i below m_count. Dropping slot 1 of 4 shifts slots 2 and 3 down, keeping their order, then
// clears slot 3.
void AIRacketTruckThugManager::Drop(std::uint32_t i) {
  for (std::uint32_t k = i; k + 1 < m_count; ++k) {
    m_thugList[k].pThug = m_thugList[k + 1].pThug.Get();
    m_thugList[k].SpawnTime = m_thugList[k + 1].SpawnTime;
  }
  --m_count;
  m_thugList[m_count].pThug = nullptr;
  m_thugList[m_count].SpawnTime = 0;
}

void AIRacketTruckThugManager::AIRacketTruckThugManagerTick() {
  if (m_count == 0) return;
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  // Unsigned subtraction keeps the interval right even when the millisecond clock wraps.
  if (now - m_lastThugListChecTime <= kCheckIntervalMs) return;
  for (std::uint32_t i = 0; i < m_count;) {
    Modules::NPC* thug = m_thugList[i].pThug.Get();
    if (thug == nullptr || thug->GetHealth() <= kDeadHealth) {
      Drop(i);
      // Drop has moved the next entry into slot i, so i must not advance.
      continue;
    }
    const ZwV3d pos = thug->GetPosition();
    if (Modules::OffCamera(pos, false, false) &&
        (Modules::GetDistanceFromCamera(pos) > kRemoveDistance || now - m_thugList[i].SpawnTime > kMaxTrackedMs)) {
      // The entry goes first; the pointer read above still serves for the delete.
      Drop(i);
      PXD::CEventHandler::Delete(thug);
      continue;
    }
    ++i;
  }
  m_lastThugListChecTime = now;
}

void AIRacketTruckThugManager::Tick() {
  if (AIRacketTruckThugManager* manager = GetSingletonPtr()) manager->AIRacketTruckThugManagerTick();
}

}  // namespace TULM::Vehicles
