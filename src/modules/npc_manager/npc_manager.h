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

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

// How much an entity's creation matters to its budget manager.
enum CreationPriority : int {
  kPriorityInvalid = -1,
  kPriorityLow = 0,
  kPriorityMedium = 1,
  kPriorityHigh = 2,
  kPriorityCritical = 3,
};

// A request to create a character by its id.
struct NPCCreateRequest {
  Common::guid128_t id{Common::kClear};
  CreationPriority priority = kPriorityInvalid;
  Framework::Entity* requester = nullptr;
};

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

  // The budget manager registered under a name hash: so far only the cars'
  // ("WhiteboxCar"); null for any other.
  static NPCManager* GetManager(std::uint32_t nameHash);
  // Changes an entity's creation priority. The budgets come later: the
  // change is recorded, the last one kept.
  void ChangePriority(Framework::Entity* entity, CreationPriority priority) {
    m_lastPriorityEntity = entity;
    m_lastPriority = priority;
  }
  // Asks the budget manager owning `id` to create that character for
  // `requester`. No manager owns ids yet: the request is recorded, the last
  // one kept, and nobody is created.
  static bool CreateOwnedNPC(const Common::guid128_t& id, CreationPriority priority, Framework::Entity* requester) {
    s_lastCreateRequest = {id, priority, requester};
    return false;
  }
  static inline NPCCreateRequest s_lastCreateRequest;
  Framework::Entity* m_lastPriorityEntity = nullptr;
  CreationPriority m_lastPriority = kPriorityInvalid;
};

}  // namespace TULM::Modules
