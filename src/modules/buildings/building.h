#pragma once
// A building of the city: its lock, which the doors bound to it share, and
// its store. Buildings are placed with the territory code; none exists yet.
#include <cstdint>

#include "foundation/array.h"
#include "foundation/guid.h"

namespace TULM::Modules {

class Door;

// What a building sells; shows the locked-door message when a door of a
// locked building is tried.
class BuildingStore {
 public:
  // The HUD's messages come with the HUD; nothing is shown yet.
  void DisplayLockedHUDMsg() const {}

  std::uint32_t m_flags = 0;
  // The venue the store stands for.
  std::uint16_t m_VenueID = 0;
  // The business's 32-bit id, controlling family, neighbourhood and
  // difficulty (0 to 4) until the business records load them.
  Common::guid32_t m_GUID{0};
  std::int32_t m_ControllingFamily = 0;
  std::int32_t m_Neighborhood = -1;
  std::int32_t m_difficultyLevel = 0;
  int GetDifficultyLevel() const { return m_difficultyLevel; }
};

class Building {
 public:
  bool IsLocked() const { return m_bLocked; }
  // A door registers once; unregistering a door not registered does nothing.
  void RegisterDoor(Door* door) {
    if (door != nullptr && m_doors.Find(door) < 0) m_doors.Add(door);
  }
  void UnregisterDoor(Door* door) {
    const int i = m_doors.Find(door);
    if (i >= 0) m_doors.DeleteFast(static_cast<unsigned int>(i));
  }
  // The building takes the door's locked state.
  void SynchLockedState(bool locked) { m_bLocked = locked; }
  const BuildingStore& GetStore() const { return m_store; }
  // The building's id and the seconds left of its alert (none yet).
  Common::guid128_t m_GUID{0, 0, 0, 0};
  float m_NumSecondsToAlertStatusEnd = 0.0f;
  unsigned int GetNumDoors() const { return m_doors.Size(); }

 private:
  bool m_bLocked = false;
  BuildingStore m_store;
  Array<Door*> m_doors;
};

}  // namespace TULM::Modules
