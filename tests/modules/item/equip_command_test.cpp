// The equip command and the inventory test as a level uses them: items made
// from their packets and handed to a character, the quantity caps, the
// no-duplicates flag, the first kind put in hand, and the inventory test's
// answers.
#include "modules/item/equip_command.h"

#include <gtest/gtest.h>

#include "framework/core/class_factory.h"
#include "framework/core/logic.h"
#include "modules/item/inventory_manager.h"
#include "modules/item/item.h"
#include "modules/item/item_manager.h"
#include "modules/npc/npc.h"
#include "../generic/level_script_world.h"

namespace leveltest {
namespace {

namespace M = TULM::Modules;

// Plays a level's equip commands and inventory tests with items spawned from stored packets. SetUp
// registers the Item class and stores a molotov and a bat packet; Command and Test place script
// objects that refer to them by guid and fire on a Listener's message. What happened is read from
// two sides: items.m_spawnRequests counts the items asked for, and the inventory shows what was
// kept. The two differ when an item is made and then thrown away.
const guid128_t kMolotovPacket(0x7E0, 0, 0, 1);
const guid128_t kBatPacket(0x7E0, 0, 0, 2);
const guid128_t kNPCId(0x7E0, 0, 0, 3);
constexpr std::uint8_t kMolotovType = 43, kBatType = 7;

class EquipWorld : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    // An ASSERT that fails in the base SetUp only returns from that function, so it must be asked
    // for here before the world is used.
    if (HasFatalFailure()) return;
    PXD::CClassFactory::RegisterClass(M::Item::kClassId, "Item", &M::Item::MakeNew, sizeof(M::Item));
    Store({ItemPacket(kMolotovPacket, kMolotovType), ItemPacket(kBatPacket, kBatType)});
    player = MakePlayerAt(0.0f, 0.0f, 0.0f);
    ASSERT_NE(player, nullptr);
  }
  // The characters give up their items while the world that made them still stands. The null
  // checks matter when SetUp stopped early and for the tests that make no NPC.
  void TearDown() override {
    if (player != nullptr) player->m_inventory.FreeAll();
    if (npc != nullptr) npc->m_inventory.FreeAll();
    Flush();
    LevelWorld::TearDown();
  }
  // The type is the first byte of the four in command 3; the rest are zero.
  static std::vector<std::uint8_t> ItemPacket(const guid128_t& id, std::uint8_t type) {
    W::ChunkedPacketWriter w("Item");
    w.InstanceId(id);
    w.Section("CSystemCommands").Floats(1, At(0, 0, 0));
    const std::uint8_t byte[4] = {type, 0, 0, 0};
    w.Section("Item").Bytes(3, byte, 4).Word(9, 1).Word(13, 1);
    return w.Finish();
  }
  // Fills only the first item entry of the command. The running number n keeps the instance ids of
  // commands and tests apart.
  M::EquipCommand* Command(const char* go, std::uint32_t flags, const guid128_t& target, const guid128_t& item,
                           std::uint32_t quantity) {
    W::ChunkedPacketWriter w("EquipCommand");
    w.InstanceId(guid128_t(0x7E1, 0, 0, ++n));
    w.Section("EquipCommand").Text(0, go).Word(1, flags).Guid(2, target).Guid(3, item).Word(5, quantity);
    return Place<M::EquipCommand>(w.Finish());
  }
  // Writes no command 1, so a test made here has no stop message; the repeating test below builds
  // its own packet for that.
  M::TestPlayerInventory* Test(const char* go, const char* yes, const char* no, M::InventoryTestType type,
                               std::uint32_t least, std::uint32_t flags = 0) {
    W::ChunkedPacketWriter w("TestPlayerInventory");
    w.InstanceId(guid128_t(0x7E2, 0, 0, ++n));
    w.Section("TestPlayerInventory").Text(0, go).Text(2, yes).Text(3, no).Word(4, flags).Word(5, type).Word(6, least);
    return Place<M::TestPlayerInventory>(w.Finish());
  }

  // Made before SetUp and destroyed after TearDown, so it is there for every spawn and for the
  // freeing of the inventories.
  M::ItemManager items;
  Player* player = nullptr;
  M::NPC* npc = nullptr;
  std::uint32_t n = 0;
};

// Six are asked for and the slot takes four, so the count is cut before spawning: four requests,
// not six with two thrown away.
TEST_F(EquipWorld, ThePlayersQuantityStopsAtItsSlotMaximum) {
  Listener go(Unique("equip"));
  M::EquipCommand* cmd = Command(go.name(), 0, kPlayerId, kMolotovPacket, 6);
  EXPECT_EQ(cmd->m_infoArr[0].m_quantity, 6u);
  EXPECT_TRUE(cmd->m_infoArr[2].m_item.IsClear()) << "entries 2 and 3 have no command";
  PXD::SendMsg(go.id());
  EXPECT_EQ(items.m_spawnRequests, 4u) << "four molotovs fit the slot";
  EXPECT_EQ(player->GetInventoryManager().GetMolotovCount(), 4u);
  // Given again: the force flag replaces the representative, the count stays.
  PXD::SendMsg(go.id());
  EXPECT_EQ(player->GetInventoryManager().GetMolotovCount(), 4u);
  // Molotovs are kept in slot 6, and this gives the one item that stands for them all. The two
  // flags below are changed only while it is being handed over.
  M::Item* rep = player->GetInventoryManager().GetItemInSlot(6);
  ASSERT_NE(rep, nullptr);
  EXPECT_EQ(rep->m_ListItemFlags & M::Item::kListForceIntoInventory, 0u) << "the force flag is cleared again";
  EXPECT_NE(rep->m_itemFlags & M::Item::kFlagFanfare, 0u) << "the fanfare flag is set again";
}

TEST_F(EquipWorld, NoDuplicatesGivesNoneOfACarriedTypeAndEquipsTheCarriedOne) {
  Listener first(Unique("equip")), again(Unique("equip"));
  Command(first.name(), 0, kPlayerId, kMolotovPacket, 1);
  PXD::SendMsg(first.id());
  ASSERT_EQ(player->GetInventoryManager().GetMolotovCount(), 1u);
  // Kept for the last check: the item in hand must be this very one, not the copy made to learn
  // its type.
  M::Item* carried = player->GetInventoryManager().GetItemInSlot(6);
  Command(again.name(), M::EquipCommand::kFlagNoDuplicates | M::EquipCommand::kFlagEquipFirst, kPlayerId,
          kMolotovPacket, 3);
  // Set back to zero so that only the second command is counted.
  items.m_spawnRequests = 0;
  PXD::SendMsg(again.id());
  EXPECT_EQ(items.m_spawnRequests, 1u) << "the first made is deleted and the kind stops";
  EXPECT_EQ(player->GetInventoryManager().GetMolotovCount(), 1u);
  EXPECT_EQ(player->m_pActiveItem.Get(), carried);
}

TEST_F(EquipWorld, OtherCharactersGetAtMostNinetyNineAndAMissingTargetNothing) {
  npc = MakeNPC(kNPCId, 3.0f, 0.0f);
  Listener go(Unique("equip")), lost(Unique("equip"));
  // The NPC takes 99 of the 150, and no slot maximum of the player's kind applies.
  Command(go.name(), M::EquipCommand::kFlagEquipFirst, kNPCId, kBatPacket, 150);
  PXD::SendMsg(go.id());
  EXPECT_EQ(items.m_spawnRequests, 99u);
  // No object has this guid, so the command finds no target and makes nothing.
  Command(lost.name(), 0, guid128_t(0x7E0, 9, 9, 9), kBatPacket, 2);
  items.m_spawnRequests = 0;
  PXD::SendMsg(lost.id());
  EXPECT_TRUE(items.m_spawnRequests == 0);
}

// A saved record claiming four billion molotovs spawns only what the slot
// holds.
TEST_F(EquipWorld, ARestoredCountSpawnsNoMoreThanTheSlotHolds) {
  std::vector<std::uint8_t> record;
  const auto word = [&](std::uint32_t v) {
    // Writes a word with its highest byte first: 0x7E0 becomes 00 00 07 E0.
    for (int shift = 24; shift >= 0; shift -= 8) record.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  word(0);
  word(0);
  // Slots 0 to 5 are empty, one zero word each. Slot 6 then has its count, the four words of the
  // packet's guid and four more words. With slots 7 to 10, one word and the end marker the record
  // is 23 words, 92 bytes.
  for (int slot = 0; slot < 6; ++slot) word(0);
  word(0xFFFFFFFFu);
  for (std::uint32_t w : {kMolotovPacket.m_data[0], kMolotovPacket.m_data[1], kMolotovPacket.m_data[2],
                          kMolotovPacket.m_data[3]})
    word(w);
  for (int i = 0; i < 4; ++i) word(0);
  for (int slot = 7; slot < 11; ++slot) word(0);
  word(0);
  word(M::InventoryManager::kEndMarker);
  M::InventoryManager& inv = player->GetInventoryManager();
  // The restore succeeds: a count that is too large is cut to the slot's four and does not refuse
  // the record.
  EXPECT_TRUE(inv.DoPersistableRestore(M::InventoryManager::kPersistKey, record.data(),
                                       static_cast<std::uint32_t>(record.size()), false));
  EXPECT_EQ(items.m_spawnRequests, 4u);
  EXPECT_EQ(inv.GetMolotovCount(), 4u);
}

TEST_F(EquipWorld, TheInventoryTestAnswersBySlotAndCount) {
  Listener go(Unique("test")), yes(Unique("yes")), no(Unique("no"));
  Listener pistolGo(Unique("test")), pistolYes(Unique("yes")), pistolNo(Unique("no"));
  // A least count of 0 still needs the item itself: the test fails with no molotov carried and
  // passes with one.
  M::TestPlayerInventory* test = Test(go.name(), yes.name(), no.name(), M::ITEM_MOLOTOV, 0);
  // Its own three listeners keep the answers of the two tests apart.
  Test(pistolGo.name(), pistolYes.name(), pistolNo.name(), M::ITEM_PISTOL, 20);
  // Calling DoTest directly also sends the failure message, as the count below shows.
  EXPECT_FALSE(test->DoTest()) << "no molotov yet";
  EXPECT_EQ(no.count, 1);
  Listener equip(Unique("equip"));
  Command(equip.name(), 0, kPlayerId, kMolotovPacket, 1);
  PXD::SendMsg(equip.id());
  PXD::SendMsg(go.id());
  EXPECT_EQ(yes.count, 1) << "one molotov passes a least count of 0";
  PXD::SendMsg(pistolGo.id());
  EXPECT_EQ(pistolNo.count, 1) << "no pistol";
  EXPECT_EQ(pistolYes.count, 0);
}

TEST_F(EquipWorld, ARepeatingTestRunsEachTickUntilItPassesOrStops) {
  Listener go(Unique("test")), stop(Unique("stop")), yes(Unique("yes")), no(Unique("no"));
  W::ChunkedPacketWriter w("TestPlayerInventory");
  w.InstanceId(guid128_t(0x7E2, 1, 0, 1));
  w.Section("TestPlayerInventory")
      .Text(0, go.name())
      .Text(1, stop.name())
      .Text(2, yes.name())
      .Text(3, no.name())
      .Word(4, M::TestPlayerInventory::kFlagRepeat)
      .Word(5, M::ITEM_MOLOTOV)
      .Word(6, 1);
  M::TestPlayerInventory* test = Place<M::TestPlayerInventory>(w.Finish());
  PXD::SendMsg(go.id());
  EXPECT_EQ(no.count, 0) << "waits for the tick";
  // The tick goes to this one handler only, so each call is exactly one round of the test.
  PXD::CEventHandler::SendMsgToEventHandler(PXD::iMsgRunningTick, test);
  PXD::CEventHandler::SendMsgToEventHandler(PXD::iMsgRunningTick, test);
  EXPECT_EQ(no.count, 2) << "a failure on each failing tick";
  PXD::SendMsg(stop.id());
  EXPECT_FALSE(test->IsLinked(PXD::iMsgRunningTick));
  // Started again after the stop. The molotov is handed over before the next tick, so that tick
  // passes and the failure count gets no chance to grow.
  PXD::SendMsg(go.id());
  Listener equip(Unique("equip"));
  Command(equip.name(), 0, kPlayerId, kMolotovPacket, 1);
  PXD::SendMsg(equip.id());
  PXD::CEventHandler::SendMsgToEventHandler(PXD::iMsgRunningTick, test);
  EXPECT_EQ(yes.count, 1);
  EXPECT_FALSE(test->IsLinked(PXD::iMsgRunningTick)) << "done once it passes";
}

}  // namespace
}  // namespace leveltest
