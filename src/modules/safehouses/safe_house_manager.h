#pragma once
// Registry of safehouses (at most 25); none is placed yet.
#include <cstdint>

#include "foundation/singleton.h"

namespace TULM::Modules {

class Building;
class BuildingStore;
class SafeHouse;

class SafeHouseManager : public Singleton<SafeHouseManager> {
 public:
  explicit SafeHouseManager(unsigned int) {}
  ~SafeHouseManager() override = default;

  // Told when a safehouse door has closed; no safehouse acts on it yet, so
  // the calls are only counted.
  static void SafeHouseDoorClosedEvent() { ++s_doorClosedEvents; }
  static unsigned int DoorClosedEvents() { return s_doorClosedEvents; }
  // Whether safehouses can be used (they are at start).
  static void EnableSafehouses(bool enable) { s_safehousesEnabled = enable; }
  static bool AreSafehousesEnabled() { return s_safehousesEnabled; }
  // Whether the phone may take the player to a safehouse; with none placed
  // it may not.
  static bool IsSafehouseTeleportAllowed() { return false; }
  // A safehouse opened or put on sale by id (score operations); with none
  // placed only the last id asked is kept.
  void UnLockSafeHouse(std::uint32_t id) { m_lastUnlockedId = id; }
  void ForSaleSafeHouse(std::uint32_t id) { m_lastForSaleId = id; }
  std::uint32_t m_lastUnlockedId = 0;
  std::uint32_t m_lastForSaleId = 0;
  // The safehouse of an index; none is registered yet.
  SafeHouse* GetSafeHouse(unsigned int) const { return nullptr; }

  // The businesses that are safehouses bind and unbind their buildings and
  // records; no safehouse is placed yet, so the calls are only counted.
  void BindToBuilding(Building&) { ++m_numBuildingBinds; }
  void UnbindFromBuilding(Building&) { ++m_numBuildingUnbinds; }
  void BindToBuildingStore(const BuildingStore&) { ++m_numStoreBinds; }
  int m_numBuildingBinds = 0;
  int m_numBuildingUnbinds = 0;
  int m_numStoreBinds = 0;

  // Bit 0x2: the player is inside a safehouse.
  static constexpr std::uint32_t kFlagPlayerInSafehouse = 0x2;
  std::uint32_t m_flags = 0;

 private:
  static inline bool s_safehousesEnabled = true;
  static inline unsigned int s_doorClosedEvents = 0;
};

}  // namespace TULM::Modules
