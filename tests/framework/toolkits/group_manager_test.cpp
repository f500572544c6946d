// Entity groups with real entities over a running engine: the default groups
// on handles 0 to 9, entities joining "GroupEntity" when made and leaving all
// groups when destroyed, duplicate adds, slots freed with their last member
// unless reserved, the 64-slot limit, and messages sent to a group.
#include "framework/toolkits/group_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "framework/core/event_handler.h"
#include "writers/attribute_packet_writer.h"

#include "../../engine/core/engine_fixture.h"

namespace {

using TULM::Framework::Entity;
using TULM::Framework::GroupManager;

// An entity that counts one chosen message and hands the rest to Entity, so its normal behaviour
// stays in place.
class Listening : public Entity {
 public:
  using Entity::Entity;
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.Id == probe) {
      ++received;
      return;
    }
    Entity::HandleEvents(msg);
  }
  // Shared by all instances and compared by address with the message's Id. It is null until a test
  // registers its message and stores the entry here.
  static inline PXD::CRegisteredMsgs* probe = nullptr;
  int received = 0;
};

class GroupManagerTest : public enginetest::EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    groups_ = std::make_unique<GroupManager>(512, 5);
    // The default groups must be registered before the first Make(), because an entity joins
    // "GroupEntity" in its constructor.
    TULM::Framework::Group::RegisterDefaultGroups();
    // packet_ is a member declared ahead of bound_, so the bytes outlive the packet bound to them.
    packet_ = quillmoor::writers::ChunkedPacketWriter("Entity").Section("Entity").Word(0, 0).Finish();
    ASSERT_TRUE(bound_.Bind(packet_.data(), packet_.size()));
  }
  void TearDown() override {
    // Entities leave their groups when destroyed, so they go while the group manager still exists.
    // The default groups and then the manager follow, and the engine is last.
    entities_.clear();
    TULM::Framework::Group::DeRegisterDefaultGroups();
    groups_.reset();
    EngineInitTest::TearDown();
  }
  // The fixture owns the entity. The vector holds pointers, so a returned reference stays valid
  // when later calls grow it, and ends with entities_.clear().
  Listening& Make() {
    entities_.push_back(std::make_unique<Listening>(bound_, Entity::kDefaultLinkPriority));
    return *entities_.back();
  }

  int display_ = 0;
  std::unique_ptr<GroupManager> groups_;
  std::vector<std::uint8_t> packet_;
  PXD::CAttributePacket bound_;
  std::vector<std::unique_ptr<Listening>> entities_;
};

TEST_F(GroupManagerTest, DefaultGroupsTakeHandlesZeroToNine) {
  const char* names[] = {"GroupNone",    "GroupPlayer",   "GroupNPC",       "GroupSentient",       "GroupEntity",
                         "GroupVehicle", "GroupVehicleScriptedSequence", "GroupFreeItems", "GroupLiveExplosives",
                         "GroupDoors"};
  // The position in the list is the handle: "GroupEntity" is at 4, which is the bit the membership
  // test below expects.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(GroupManager::GetGroupID(names[i]), groups_->GetSlotID(i)) << names[i];
    // This single reservation is what keeps a default group's slot when it has no members.
    EXPECT_EQ(1u, groups_->GetSlotReservations(i));
  }
  EXPECT_EQ(GroupManager::kFreeSlot, groups_->GetSlotID(10));
  // An unusable name gives an ID of all ones, the value AddToGroupByName also returns when it
  // fails, while RegisterGroup reports failure as -1.
  EXPECT_EQ(0xFFFFFFFFu, GroupManager::GetGroupID(""));
  EXPECT_EQ(0xFFFFFFFFu, GroupManager::GetGroupID(nullptr));
  EXPECT_EQ(-1, groups_->RegisterGroup("", true));
}

TEST_F(GroupManagerTest, EntitiesJoinGroupEntityAndLeaveAllGroupsWhenDestroyed) {
  Listening& a = Make();
  EXPECT_TRUE(groups_->IsGroupMember(a, Entity::kEntityGroupHandle));
  EXPECT_EQ(1, groups_->FindMemberCount(Entity::kEntityGroupHandle));
  // The return value is the group's ID, made from its name, and not its slot handle;
  // FindGroupHandleFromGroupID turns one into the other.
  const std::uint32_t doors = groups_->AddToGroupByName(a, "GroupDoors");
  EXPECT_EQ(GroupManager::GetGroupID("GroupDoors"), doors);
  EXPECT_EQ(GroupManager::kFreeSlot, groups_->GetSlotID(10));  // no second slot for a default name
  groups_->AddToGroupByName(a, "GroupDoors");
  EXPECT_EQ(2, groups_->FindMemberCount(9));  // twice in the list, one bit
  // Bit n stands for handle n: 16 for "GroupEntity" plus 512 for "GroupDoors" makes 528.
  EXPECT_EQ((std::uint64_t{1} << 4) | (std::uint64_t{1} << 9), a.m_groupMembership);

  const std::uint32_t bridges = groups_->AddToGroupByName(a, "Bridges");
  EXPECT_EQ(10, groups_->FindGroupHandleFromGroupID(bridges));
  // The reference a is dead from here on. Both of its entries in "GroupDoors" have to go, taking
  // the count from 2 to 0.
  entities_.clear();
  EXPECT_EQ(0, groups_->FindMemberCount(Entity::kEntityGroupHandle));
  EXPECT_EQ(0, groups_->FindMemberCount(9));
  EXPECT_EQ(GroupManager::kFreeSlot, groups_->GetSlotID(10));  // unreserved: gone with its last member
  EXPECT_NE(GroupManager::kFreeSlot, groups_->GetSlotID(9));   // reserved: kept without members
}

TEST_F(GroupManagerTest, RemovingAndReservations) {
  Listening& a = Make();
  Listening& b = Make();
  groups_->RemoveFromGroupByHandle(a, 7);  // not a member: nothing changes
  EXPECT_EQ(2, groups_->FindMemberCount(Entity::kEntityGroupHandle));
  groups_->RemoveFromGroupByGroupID(a, GroupManager::GetGroupID("GroupEntity"));
  EXPECT_FALSE(groups_->IsGroupMember(a, Entity::kEntityGroupHandle));
  EXPECT_EQ(1, groups_->FindMemberCount(Entity::kEntityGroupHandle));
  // The entry left is b's, so the removal looked for the entity and did not just drop one entry.
  EXPECT_EQ(&b, *groups_->FindGroupMembers(Entity::kEntityGroupHandle).begin());

  const int team = groups_->ReserveGroup("TeamA");
  // Reserving the same name again returns the same handle but adds a second reservation, so it
  // takes two calls to UnreserveGroup to free the slot.
  EXPECT_EQ(team, groups_->ReserveGroup("TeamA"));
  groups_->UnreserveGroup(team);
  EXPECT_NE(GroupManager::kFreeSlot, groups_->GetSlotID(team));
  groups_->UnreserveGroup(team);
  EXPECT_EQ(GroupManager::kFreeSlot, groups_->GetSlotID(team));
  // Valid handles are 0 to 63. Outside that range the calls do nothing, the count is 0 and the
  // member list is empty.
  groups_->UnreserveGroup(-1);
  groups_->UnreserveGroup(64);
  EXPECT_EQ(0, groups_->FindMemberCount(64));
  EXPECT_TRUE(groups_->FindGroupMembers(70).IsEmpty());
}

TEST_F(GroupManagerTest, SixtyFourSlotsAtMost) {
  Listening& a = Make();
  // The ten default groups hold handles 0 to 9, so these 54 fill the table in order.
  for (int i = 10; i < 64; ++i) {
    EXPECT_EQ(i, groups_->RegisterGroup(("Slot" + std::to_string(i)).c_str(), true));
  }
  EXPECT_EQ(-1, groups_->RegisterGroup("OneTooMany", true));
  // Adding by name would need a new slot, and with none left it returns the all-ones ID.
  EXPECT_EQ(0xFFFFFFFFu, groups_->AddToGroupByName(a, "OneTooMany"));
  groups_->AddToGroupByName(a, "Slot63");
  EXPECT_TRUE(groups_->IsGroupMember(a, 63));
  for (int i = 10; i < 64; ++i) groups_->UnreserveGroup(i);
  EXPECT_TRUE(groups_->IsGroupMember(a, 63));  // a member keeps the slot
}

TEST_F(GroupManagerTest, MessagesReachEveryMember) {
  PXD::CEventId probe;
  PXD::CEventHandler::RegisterMsg(probe, "iMsgGroupManagerTestProbe");
  // Set after RegisterMsg, which fills in pEventId, and before any message is sent.
  Listening::probe = probe.pEventId;
  Listening& a = Make();
  Listening& b = Make();
  Listening& outsider = Make();
  groups_->AddToGroupByName(a, "Crew");
  groups_->AddToGroupByName(b, "Crew");
  EXPECT_TRUE(groups_->SendMessageToGroupID(GroupManager::GetGroupID("Crew"), probe, false));
  EXPECT_EQ(1, a.received);
  EXPECT_EQ(1, b.received);
  EXPECT_EQ(0, outsider.received);
  // No slot carries this ID, so the send reports false.
  EXPECT_FALSE(groups_->SendMessageToGroupID(GroupManager::GetGroupID("Nobody"), probe, false));
  // All three entities are in "GroupEntity", so this one also reaches the outsider.
  groups_->SendMessageToGroupHandle(Entity::kEntityGroupHandle, probe, false);
  EXPECT_EQ(1, outsider.received);
  PXD::CEventHandler::UnRegisterMsg(probe);
}

}  // namespace
