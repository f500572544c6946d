#pragma once
// The NPC manager: the budgets that cap how many streamed characters and
// cars exist. The budgets and their model slots come later; until then the
// people's class handler makes each placed character at once, as the class
// its packet names, and a suspended NPC's model reload is answered on the
// next running tick: created while the model's resource is still loaded,
// else cancelled. Instances taken and released are counted.
#include <cstdint>

#include <vector>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/event_id.h"

namespace PXD {
class CAttributePacket;
}

namespace TULM::Framework {
class Base;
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

  // Open makes the people's manager (and its tick), Close deletes it.
  static void Open();
  static void Close();
  // Removes every NPC of the level.
  static void PurgeAll() {}

  // The messages of a managed entity's owner, registered on first use.
  static PXD::CEventId& iMsgManagedEntityCreated();
  static PXD::CEventId& iMsgManagedEntityPostSpawn();
  static PXD::CEventId& iMsgManagedEntityCancelled();

  // Makes sure the model is loaded for an entity that exists: false for a
  // clear id or a manager that is not the people's open one; otherwise the
  // owner hears created and post-spawn (null data) on the next tick while
  // the model's resource is loaded, else cancelled.
  bool LoadModel(const Common::guid128_t& modelGuid, CreationPriority priority, Framework::Base* owner);
  // Records an instance of a model again, and forgets one.
  bool AddRef(const Common::guid128_t& modelGuid, Framework::Entity* entity, CreationPriority priority);
  void Release(Framework::Entity* entity);
  // Answers the reloads asked before this tick.
  void AnswerReloads();
  std::size_t GetNumPendingReloads() const { return m_reloads.size(); }
  int m_numAddRefs = 0;
  int m_numReleases = 0;

  // The class handler of the people (the simulation manager's create and
  // delete operations): a gangster is made as a combat NPC, a pedestrian
  // as a plain NPC, a law officer as a law officer; delete removes the
  // characters the packet made in that stream. False for any other class.
  static bool NPCHandler(std::uint32_t classId, const Common::guid128_t& instanceId, std::uint32_t streamHandle,
                         const PXD::CAttributePacket& packet, std::uint32_t operation);

  // The budget manager registered under a class-name hash: the cars' for
  // "WhiteboxCar", the people's (while open) for "NPC", "Gangster",
  // "Pedestrian", "LawOfficer" and "Corpse"; null for any other.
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

  // The budget manager of the class a stored packet creates; null if none.
  static NPCManager* GetManager(const Common::guid128_t& id);
  // The priority a character's packet asks for. Packets carry none yet: medium.
  static CreationPriority FindModelPriority(const PXD::CAttributePacket&) { return kPriorityMedium; }
  // Asks for an entity of the stored packet `id` for `requester`; false when
  // refused at once (a clear id, no packet, no requester). The budgets come
  // later: every request is answered on the next running tick of the open
  // people's manager, as the class this manager was last asked for (or the
  // packet's own): created, then post-spawn, each with the entity as a
  // BasePtrMsgData; cancelled when nothing could be made.
  bool Create(const Common::guid128_t& id, CreationPriority priority, Framework::Base* requester, unsigned int flags);
  void AnswerCreates();
  std::size_t GetNumPendingCreates() const { return m_creates.size(); }
  struct Creation {
    Common::guid128_t id{Common::kClear};
    std::uint32_t classId = 0;
    SafePtr<Framework::Base> requester;
  };
  std::vector<Creation> m_creates;
  std::uint32_t m_askedClassId = 0;
  struct Reload {
    Common::guid128_t model{Common::kClear};
    SafePtr<Framework::Base> owner;
  };
  std::vector<Reload> m_reloads;
  Framework::Entity* m_lastPriorityEntity = nullptr;
  CreationPriority m_lastPriority = kPriorityInvalid;
};

}  // namespace TULM::Modules
