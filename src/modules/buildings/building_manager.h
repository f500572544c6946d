#pragma once
// Registry of buildings and businesses (ownership, takeovers, fires, bombing,
// venues); none is placed yet, so no door leads between interiors and no
// venue encloses a position.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/singleton.h"
#include "modules/buildings/building.h"

struct ZwV3d;

namespace TULM::Framework {
class Base;
class Entity;
}

namespace TULM::Modules {

class NPC;

class BuildingManager : public Singleton<BuildingManager> {
 public:
  // What FindEnclosingVenueID answers when no venue encloses the position.
  static constexpr int kNotEnclosed = 1;

  explicit BuildingManager(unsigned int) {}
  ~BuildingManager() override = default;

  // Whether the door leads between two interiors.
  static bool IsInteriorPortal(const Framework::Entity&) { return false; }
  // Ray-casts for a venue around a position among the buildings given (all
  // when null); 0 and the venue when one encloses it. No venue exists yet,
  // so the venue is left as it is.
  static int FindEnclosingVenueID(std::uint32_t& /*venue*/, const ZwV3d& /*pos*/,
                                  const Building* const* /*buildings*/, bool /*anyVenue*/) {
    return kNotEnclosed;
  }
  // Re-sends the buildings' scheduled open and close events after the clock
  // jumps; no building schedules any yet.
  static void ForceSendAllReopenEvents() {}
  // The family (a FamilyType value) controlling the building of that id; no
  // building is controlled yet (0, none).
  int GetControllingFamily(const Common::guid128_t&, bool) const { return 0; }
  // A home building's radius (metres) enlarged for its guards. Buildings
  // carry no radius yet: the level or a test sets the one every home
  // building answers.
  static float GetAugmentedHomeRadius(const Framework::Entity&) { return s_augmentedHomeRadius; }
  static inline float s_augmentedHomeRadius = 0.0f;
  // A house NPC died, and a dying NPC its proxy asked to note; no building
  // keeps owners yet, so both are counted.
  static void HandleBuildingOwnerDeath(NPC*) { ++s_numOwnerDeaths; }
  static void NoteDyingNPCGUID(NPC*) { ++s_numDyingNPCNotes; }
  static inline int s_numOwnerDeaths = 0;
  static inline int s_numDyingNPCNotes = 0;
  // The number of building stores (businesses, rackets, safehouses).
  unsigned int GetNumStores() const { return 0; }
  // The building the player last entered; none while no building exists.
  const Building* GetLastBuildingPlayerEntered() const { return nullptr; }
  // The store record of a venue; null while no store exists.
  // The store of a business id, the building of a 32-bit id and whether a
  // proxy's character was recorded dead in its venue: no business record is
  // loaded yet.
  BuildingStore* GetStoreByGUID(Common::guid32_t, bool) const { return nullptr; }
  Building* LookupBuilding(Common::guid32_t) const { return nullptr; }
  bool WasNPCDeathRecorded(const Framework::Base*) const { return false; }
  const BuildingStore* GetStoreByVenueID(std::uint32_t /*venue*/, const std::uint32_t* /*id*/, int* /*index*/) const {
    return nullptr;
  }
};

}  // namespace TULM::Modules
