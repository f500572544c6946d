#pragma once
// The NPC manager: the budgets that cap how many streamed characters and
// cars exist. The budgets and their model slots come later; until then the
// people's class handler makes each placed character at once, as the class
// its packet names, and opening, closing and purging have nothing to do.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"

namespace PXD {
class CAttributePacket;
}

namespace TULM::Modules {

class NPCManager {
 public:
  // The people's classes whose packets come to the NPC handler.
  static constexpr std::uint32_t kGangsterClassId = Common::HashString_SDBM("Gangster");
  static constexpr std::uint32_t kPedestrianClassId = Common::HashString_SDBM("Pedestrian");
  static constexpr std::uint32_t kLawOfficerClassId = Common::HashString_SDBM("LawOfficer");

  static void Open() {}
  static void Close() {}
  // Removes every NPC of the level.
  static void PurgeAll() {}

  // The class handler of the people (the simulation manager's create and
  // delete operations): a gangster is made as a combat NPC, a pedestrian
  // as a plain NPC, a law officer as a law officer; delete removes the
  // characters the packet made in that stream. False for any other class.
  static bool NPCHandler(std::uint32_t classId, const Common::guid128_t& instanceId, std::uint32_t streamHandle,
                         const PXD::CAttributePacket& packet, std::uint32_t operation);
};

}  // namespace TULM::Modules
