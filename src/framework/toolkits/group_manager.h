#pragma once
// Entity groups: 64 named slots, each with a name-hash id, a member list and
// a reservation count. Every entity keeps a 64-bit mask with bit n set while
// it is in the group of slot n, so membership tests need no list search.
#include <cstdint>

#include "foundation/list.h"
#include "foundation/singleton.h"
#include "framework/core/entity.h"
#include "framework/core/memory/fast_pool.h"

namespace TULM::Framework {

class GroupManager : public Singleton<GroupManager> {
 public:
  static constexpr int kMaxGroups = 64;
  static constexpr std::uint32_t kFreeSlot = 0xFFFFFFFF;
  static constexpr std::uint32_t kNoGroupID = 0xFFFFFFFF;

  using MemberList = List<Entity*>;

  struct GroupContainerElement {
    std::uint32_t m_groupID = kFreeSlot;
    std::uint32_t m_numTimesReserved = 0;
    MemberList m_memberList;

    explicit GroupContainerElement(KZ::Allocator::IAllocator* allocator);
  };

  // Room for count x multiplier + 3 member nodes in the node pool; more spill
  // to the general heap.
  GroupManager(std::uint32_t count, std::uint32_t multiplier);
  ~GroupManager() override;
  GroupManager(const GroupManager&) = delete;
  GroupManager& operator=(const GroupManager&) = delete;

  // Name hash, or -1 for a null or empty name.
  static std::uint32_t GetGroupID(const char* name);
  // The group's handle, claiming a free slot for a new name; -1 for an empty
  // name or when all 64 slots are taken.
  int RegisterGroup(const char* name, bool reserve);
  int ReserveGroup(const char* name) { return RegisterGroup(name, true); }
  void UnreserveGroup(int handle);
  int FindGroupHandleFromGroupID(std::uint32_t id) const;
  int FindMemberCount(int handle) const;
  const MemberList& FindGroupMembers(int handle) const;
  // The group id of the slot joined, or -1.
  std::uint32_t AddToGroupByName(Entity& entity, const char* name);
  void AddToGroupByHandle(Entity& entity, int handle);
  void AddToReservedGroup(Entity& entity, int handle) { AddToGroupByHandle(entity, handle); }
  void RemoveFromGroupByHandle(Entity& entity, int handle);
  void RemoveFromGroupByGroupID(Entity& entity, std::uint32_t id);
  void RemoveFromReservedGroup(Entity& entity, int handle) { RemoveFromGroupByHandle(entity, handle); }
  void RemoveFromAllGroups(Entity& entity);
  bool IsGroupMember(const Entity& entity, int handle) const { return TestGroupMembership(entity, handle); }
  static void SetGroupMembership(Entity& entity, int handle);
  static void ClearGroupMembership(Entity& entity, int handle);
  static bool TestGroupMembership(const Entity& entity, int handle);
  static void ResetGroupMembership(Entity& entity) { entity.m_groupMembership = 0; }
  void SendMessageToGroupHandle(int handle, PXD::CEventId& msg, bool flag);
  bool SendMessageToGroupID(std::uint32_t id, PXD::CEventId& msg, bool flag);

  std::uint32_t GetSlotID(int handle) const;
  std::uint32_t GetSlotReservations(int handle) const;

 private:
  static bool ValidHandle(int handle) { return handle >= 0 && handle < kMaxGroups; }
  void FreeSlotIfUnused(int handle);

  class HeapSpill : public MemFailureHandler {
   public:
    void* OnFail(std::size_t size, std::size_t alignment) override;
    void Free(void* p) override;
  };

  unsigned char* m_pNodeRegion = nullptr;
  HeapSpill m_spill;
  FastPoolIAllocator* m_pMemberListAllocator = nullptr;
  GroupContainerElement* m_pGroupContainer = nullptr;
  MemberList* m_pEmptyMemberList = nullptr;
};

namespace Group {
// Reserves the ten default groups in order (handles 0 to 9): "GroupNone",
// "GroupPlayer", "GroupNPC", "GroupSentient", "GroupEntity", "GroupVehicle",
// "GroupVehicleScriptedSequence", "GroupFreeItems", "GroupLiveExplosives",
// "GroupDoors".
void RegisterDefaultGroups();
void DeRegisterDefaultGroups();
}  // namespace Group

}  // namespace TULM::Framework
