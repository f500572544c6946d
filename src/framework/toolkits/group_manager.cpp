/*
 * Tracks which entities belong to which group and delivers messages to whole groups. Membership is
 * held twice, as an entry in the slot's list and as a bit in the entity's mask, and the add and
 * remove methods change both together. A slot stays claimed while it has a reservation or a
 * member, and is freed when the last of these goes. The constructor installs hooks through which
 * entities join and leave groups, and the destructor takes the hooks away before it destroys the
 * lists.
 */
#include "framework/toolkits/group_manager.h"

#include <cstdlib>
#include <new>

#include "foundation/hash.h"

namespace TULM::Framework {
namespace {

// A name's position here equals its handle only if slots 0 to 9 are free when the defaults are
// registered. DeRegisterDefaultGroups releases by number, so this list and its bound of 10 have to
// change together.
constexpr const char* kDefaultGroups[] = {
    "GroupNone",    "GroupPlayer",   "GroupNPC",       "GroupSentient",       "GroupEntity",
    "GroupVehicle", "GroupVehicleScriptedSequence", "GroupFreeItems", "GroupLiveExplosives", "GroupDoors",
};

const KZ::TagValuePair kNoTags;

// What the entities ask of the groups when they are made and destroyed.
const EntityGroupHooks kHooks = {
    [](Entity& e, int handle) {
      // The mask is cleared before the join, so the bit set by the join survives. It is cleared
      // even when there is no manager.
      GroupManager::ResetGroupMembership(e);
      if (auto* groups = GroupManager::GetSingletonPtr()) groups->AddToReservedGroup(e, handle);
    },
    [](Entity& e) {
      // The lists hold plain pointers, so an entity has to leave them before it is gone.
      if (auto* groups = GroupManager::GetSingletonPtr()) groups->RemoveFromAllGroups(e);
    },
};

}  // namespace

GroupManager::GroupContainerElement::GroupContainerElement(KZ::Allocator::IAllocator* allocator)
    : m_memberList(allocator, kNoTags) {}

void* GroupManager::HeapSpill::OnFail(std::size_t size, std::size_t) { return ::operator new(size, std::nothrow); }
void GroupManager::HeapSpill::Free(void* p) { ::operator delete(p); }

GroupManager::GroupManager(std::uint32_t count, std::uint32_t multiplier) {
  // Nodes sized for the host's list node (a 12-byte record on the console).
  constexpr std::uint32_t kNodeSize = sizeof(MemberList::Node);
  constexpr std::uint32_t kNodeAlign = alignof(MemberList::Node);
  // For count 100 and multiplier 2 this gives 203 nodes.
  const std::uint32_t nodes = count * multiplier + 3;
  const std::uint32_t bytes = FastPool::GetRequiredMemorySize(kNodeSize, kNodeAlign, nodes);
  m_pNodeRegion = new (std::nothrow) unsigned char[bytes];
  // If the region could not be allocated, the pool is told it has 0 bytes, not the size that was
  // asked for.
  m_pMemberListAllocator = new (std::nothrow)
      FastPoolIAllocator(m_pNodeRegion, m_pNodeRegion != nullptr ? bytes : 0, kNodeSize, kNodeAlign, &m_spill);
  auto* storage = static_cast<GroupContainerElement*>(
      ::operator new(sizeof(GroupContainerElement) * kMaxGroups, std::nothrow));
  if (storage != nullptr) {
    // The storage is raw, so each element is built in place with the shared allocator; the
    // destructor has to end them one by one for the same reason.
    for (int i = 0; i < kMaxGroups; ++i) ::new (&storage[i]) GroupContainerElement(m_pMemberListAllocator);
  }
  m_pGroupContainer = storage;
  m_pEmptyMemberList = new (std::nothrow) MemberList(m_pMemberListAllocator, kNoTags);
  Entity::SetGroupHooks(&kHooks);
}

GroupManager::~GroupManager() {
  // The hooks go first, so that no entity reaches the lists while they are torn down.
  Entity::SetGroupHooks(nullptr);
  if (m_pGroupContainer != nullptr) {
    for (int i = 0; i < kMaxGroups; ++i) m_pGroupContainer[i].~GroupContainerElement();
    ::operator delete(m_pGroupContainer);
  }
  delete m_pEmptyMemberList;
  // The order matters: the lists were built on this allocator and the allocator on the node
  // region, so each goes before what it stands on.
  delete m_pMemberListAllocator;
  delete[] m_pNodeRegion;
}

std::uint32_t GroupManager::GetGroupID(const char* name) {
  if (name == nullptr || name[0] == '\0') return kNoGroupID;
  return TULM::Common::HashString_SDBM(name);
}

// Scans the whole table for the name before claiming a slot, because a freed slot can lie in front
// of the one already in use. With slot 2 free and the name in slot 5, the result is 5, not 2.
// Reservations are counted, so each reserving call needs its own UnreserveGroup.
int GroupManager::RegisterGroup(const char* name, bool reserve) {
  const std::uint32_t id = GetGroupID(name);
  if (id == kNoGroupID || m_pGroupContainer == nullptr) return -1;
  int found = -1;
  int firstFree = -1;
  for (int i = 0; i < kMaxGroups; ++i) {
    if (m_pGroupContainer[i].m_groupID == id) {
      found = i;
      break;
    }
    if (firstFree < 0 && m_pGroupContainer[i].m_groupID == kFreeSlot) firstFree = i;
  }
  if (found < 0 && firstFree >= 0) {
    found = firstFree;
    m_pGroupContainer[found].m_groupID = id;
  }
  if (found >= 0 && reserve) ++m_pGroupContainer[found].m_numTimesReserved;
  return found;
}

// The handle must be valid and the container present; the callers check both.
void GroupManager::FreeSlotIfUnused(int handle) {
  GroupContainerElement& g = m_pGroupContainer[handle];
  if (g.m_numTimesReserved == 0 && g.m_memberList.IsEmpty()) g.m_groupID = kFreeSlot;
}

void GroupManager::UnreserveGroup(int handle) {
  if (!ValidHandle(handle) || m_pGroupContainer == nullptr) return;
  GroupContainerElement& g = m_pGroupContainer[handle];
  // The test for more than 0 keeps a surplus call from wrapping the unsigned count. A group that
  // still has members keeps its slot until the last one is removed.
  if (g.m_numTimesReserved > 0 && --g.m_numTimesReserved == 0) FreeSlotIfUnused(handle);
}

int GroupManager::FindGroupHandleFromGroupID(std::uint32_t id) const {
  // The free marker is refused because it would otherwise match the first unclaimed slot. It has
  // the same value as kNoGroupID, so an empty name ends here too.
  if (m_pGroupContainer == nullptr || id == kFreeSlot) return -1;
  for (int i = 0; i < kMaxGroups; ++i) {
    if (m_pGroupContainer[i].m_groupID == id) return i;
  }
  return -1;
}

int GroupManager::FindMemberCount(int handle) const {
  return ValidHandle(handle) && m_pGroupContainer != nullptr ? m_pGroupContainer[handle].m_memberList.Size() : 0;
}

const GroupManager::MemberList& GroupManager::FindGroupMembers(int handle) const {
  if (ValidHandle(handle) && m_pGroupContainer != nullptr) return m_pGroupContainer[handle].m_memberList;
  return *m_pEmptyMemberList;
}

std::uint32_t GroupManager::AddToGroupByName(Entity& entity, const char* name) {
  int handle = FindGroupHandleFromGroupID(GetGroupID(name));
  // A group made this way is not reserved, so its slot is freed when its last member leaves.
  if (handle < 0) handle = RegisterGroup(name, false);
  if (handle < 0) return kNoGroupID;
  AddToGroupByHandle(entity, handle);
  return m_pGroupContainer[handle].m_groupID;
}

void GroupManager::AddToGroupByHandle(Entity& entity, int handle) {
  if (!ValidHandle(handle) || m_pGroupContainer == nullptr) return;
  MemberList& list = m_pGroupContainer[handle].m_memberList;
  const std::int32_t before = list.Size();
  list.Append(&entity);
  // A member only when its node could be had.
  if (list.Size() > before) SetGroupMembership(entity, handle);
}

void GroupManager::RemoveFromGroupByHandle(Entity& entity, int handle) {
  if (!ValidHandle(handle) || m_pGroupContainer == nullptr || !TestGroupMembership(entity, handle)) return;
  ClearGroupMembership(entity, handle);
  m_pGroupContainer[handle].m_memberList.Remove(&entity);
  // This has to follow the removal, since the slot is freed only if its list is already empty.
  FreeSlotIfUnused(handle);
}

void GroupManager::RemoveFromGroupByGroupID(Entity& entity, std::uint32_t id) {
  RemoveFromGroupByHandle(entity, FindGroupHandleFromGroupID(id));
}

void GroupManager::RemoveFromAllGroups(Entity& entity) {
  if (entity.m_groupMembership == 0) return;
  // Slots whose bit is clear are skipped by the membership test in RemoveFromGroupByHandle,
  // without a list search.
  for (int i = 0; i < kMaxGroups; ++i) RemoveFromGroupByHandle(entity, i);
}

void GroupManager::SetGroupMembership(Entity& entity, int handle) {
  // The 1 is 64 bits wide because handles run to 63, too far for a shift of a plain int. Handle 5
  // gives 0x20.
  if (ValidHandle(handle)) entity.m_groupMembership |= std::uint64_t{1} << handle;
}

void GroupManager::ClearGroupMembership(Entity& entity, int handle) {
  if (ValidHandle(handle)) entity.m_groupMembership &= ~(std::uint64_t{1} << handle);
}

bool GroupManager::TestGroupMembership(const Entity& entity, int handle) {
  return ValidHandle(handle) && (entity.m_groupMembership & (std::uint64_t{1} << handle)) != 0;
}

void GroupManager::SendMessageToGroupHandle(int handle, PXD::CEventId& msg, bool flag) {
  if (!ValidHandle(handle) || m_pGroupContainer == nullptr) return;
  for (Entity* e : m_pGroupContainer[handle].m_memberList) PXD::CEventHandler::SendMsgToEventHandler(msg, e, flag);
}

// True means that the group exists, not that anyone received the message; a reserved group may be
// empty.
bool GroupManager::SendMessageToGroupID(std::uint32_t id, PXD::CEventId& msg, bool flag) {
  const int handle = FindGroupHandleFromGroupID(id);
  if (handle < 0) return false;
  SendMessageToGroupHandle(handle, msg, flag);
  return true;
}

// An invalid handle and an unclaimed slot give the same answer.
std::uint32_t GroupManager::GetSlotID(int handle) const {
  return ValidHandle(handle) && m_pGroupContainer != nullptr ? m_pGroupContainer[handle].m_groupID : kFreeSlot;
}

std::uint32_t GroupManager::GetSlotReservations(int handle) const {
  return ValidHandle(handle) && m_pGroupContainer != nullptr ? m_pGroupContainer[handle].m_numTimesReserved : 0;
}

namespace Group {

void RegisterDefaultGroups() {
  if (auto* groups = GroupManager::GetSingletonPtr()) {
    for (const char* name : kDefaultGroups) groups->ReserveGroup(name);
  }
}

void DeRegisterDefaultGroups() {
  if (auto* groups = GroupManager::GetSingletonPtr()) {
    for (int handle = 0; handle < 10; ++handle) groups->UnreserveGroup(handle);
  }
}

}  // namespace Group

}  // namespace TULM::Framework
