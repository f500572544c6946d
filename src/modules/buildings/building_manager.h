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
class Entity;
}

namespace TULM::Modules {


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
  // The family controlling a building (0, none, while no building exists).
  std::int32_t GetControllingFamily(const Common::guid128_t& /*building*/, bool) const { return 0; }
  // The number of building stores (businesses, rackets, safehouses).
  unsigned int GetNumStores() const { return 0; }
  // The building the player last entered; none while no building exists.
  const Building* GetLastBuildingPlayerEntered() const { return nullptr; }
  // The store record of a venue; null while no store exists.
  const BuildingStore* GetStoreByVenueID(std::uint32_t /*venue*/, const std::uint32_t* /*id*/, int* /*index*/) const {
    return nullptr;
  }
};

}  // namespace TULM::Modules
