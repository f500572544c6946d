// The player's carried items: the item list (front insertion, weak entries,
// FreeAll) and the inventory manager's eleven slots: taking, stacking,
// refusing and offering a swap, both rotation walks, infinite ammunition,
// putting the inventory aside and back, and the saved record.
#include "modules/item/inventory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "modules/item/inventory_manager.h"
#include "modules/item/item.h"
#include "../player/player_test_support.h"

namespace playertest {
namespace {

namespace M = TULM::Modules;
using M::Inventory;
using M::InventoryManager;
using M::Item;

// Going by the assertions below, these types land in slot 1 (27), slot 0 (22 and 26), slot 2 (32)
// and slot 3 (36). The L digit matches the level passed to MakeGun for 22 and 26.
constexpr std::uint8_t kPistolL0 = 27, kRevolverL0 = 22, kRevolverL2 = 26, kMagnumL0 = 32, kTommyL0 = 36;
// 43 is the stacking type in slot 6. 7 and 8 compete for slot 5, which is why the swap test can
// use them as a pair.
constexpr std::uint8_t kMolotov = 43, kBat = 7, kBaton = 8;

// Gives the tests a world with one player and hand-built items. The code under test may delete
// items itself, so ownership is shared loosely: made holds weak pointers, and TearDown deletes
// whatever is still alive.
class InventoryWorld : public PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so the failure has to be
    // checked here before a player is built on a half-made world.
    if (HasFatalFailure()) return;
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
  }
  // The order matters: queued deletions run first and empty their weak pointers, then the
  // survivors are deleted while the world still exists, and the base is torn down last.
  void TearDown() override {
    Flush();
    for (SafePtr<Item>& item : made)
      if (Item* live = item.Get()) delete live;
    made.clear();
    PlayerWorld::TearDown();
  }
  // Carries out the entity deletions that were queued by message. Until this runs, an item the
  // inventory has given up is still a live object, so tests call it before expecting a weak
  // pointer to be null.
  static void Flush() { PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity); }
  // Builds an item from an empty packet and sets by hand the fields the inventory looks at.
  // Passing kListForceIntoInventory as listFlags makes a later add replace what a full slot holds
  // instead of being refused.
  Item* MakeItem(std::uint8_t type, std::uint16_t listFlags = 0) {
    W::ChunkedPacketWriter w("Item");
    auto* item = new Item(Bind(w.Finish()));
    item->m_itemType = type;
    item->m_itemFlags = Item::kFlagCanPickup;
    item->m_ListItemFlags = listFlags;
    made.emplace_back(item);
    return item;
  }
  M::Gun* MakeGun(std::uint8_t type, std::uint32_t level) {
    W::ChunkedPacketWriter w("Gun");
    w.Section("CSystemCommands");
    // Sixteen floats forming a 4x4 identity matrix, so the gun gets a neutral transform.
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    auto* gun = new M::Gun(packet);
    // The attributes are handled before the fields below are assigned, so the type, category and
    // level chosen by the test are the values that stay.
    gun->HandleAttributes(packet);
    gun->m_itemType = type;
    gun->m_itemCategory = 1;
    gun->m_level = level;
    gun->m_itemFlags = Item::kFlagCanPickup;
    made.emplace_back(gun);
    return gun;
  }
  InventoryManager& Inv() { return player->GetInventoryManager(); }
  // The buffer is sized by the manager's own answer, so the record fits exactly. Nothing may
  // change the inventory between the two calls.
  std::vector<std::uint8_t> Store() {
    std::vector<std::uint8_t> bytes(Inv().GetPersistableSize());
    Inv().DoPersistableStore(InventoryManager::kPersistKey, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
  }
  // Appends a word with its high byte first, the order the saved record uses: 0x0000ABBA becomes
  // 00 00 AB BA.
  static void Word(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  }

  Player* player = nullptr;
  // Kept in order of creation, so made[0] is the first item a test built. An entry turns null once
  // its item is deleted, whoever deleted it.
  std::vector<SafePtr<Item>> made;
};

TEST_F(InventoryWorld, ItemListInsertsAtTheFrontAndKeepsWeakEntries) {
  Inventory list(nullptr, 4);
  Item* first = MakeItem(kPistolL0);
  Item* second = MakeItem(kPistolL0);
  Item* other = MakeItem(kBat);
  Item* stranger = MakeItem(kBat);
  list.AddItem(first);
  list.AddItem(other);
  list.AddItem(second);
  // Three front insertions leave the list as second, other, first, with indices 0, 1 and 2. The
  // search by type starts at the front, so it meets second before first.
  EXPECT_EQ(list.FindItemByType(kPistolL0), second) << "the one added last";
  EXPECT_EQ(list.FindItemIndex(second), 0);
  EXPECT_EQ(list.FindItemIndex(first), 2);
  EXPECT_EQ(list.FindItemIndex(stranger), -1);
  EXPECT_FALSE(list.RemoveItem(stranger));
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetItemByIndex(3), nullptr) << "past the entries";
  // Gone elsewhere: the entry stays, empty.
  made.erase(made.begin() + 1);
  delete second;
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetItemByIndex(0), nullptr);
  // The search passes over the empty entry at index 0 and finds first at index 2.
  EXPECT_EQ(list.FindItemByType(kPistolL0), first);
  EXPECT_TRUE(list.RemoveItem(other));
  // The list was empty entry, other, first. Taking out the middle one moves first from index 2 to
  // 1, and the empty entry still counts.
  EXPECT_EQ(list.FindItemIndex(first), 1) << "the order of the rest is kept";
}

TEST_F(InventoryWorld, FreeAllClearsTheActiveItemAndDeletesEveryItem) {
  Item* held = MakeItem(kBat);
  Item* spare = MakeItem(kMolotov);
  player->m_inventory.AddItem(held);
  player->m_inventory.AddItem(spare);
  held->SetOwner(player);
  spare->SetOwner(player);
  // Set directly, because adding to the list alone does not go through the manager that would put
  // an item in hand.
  player->m_pActiveItem = held;
  player->m_inventory.FreeAll();
  EXPECT_EQ(player->m_pActiveItem.Get(), nullptr);
  EXPECT_EQ(player->m_inventory.GetCount(), 0);
  // Reading held is still valid here: FreeAll has cleared the owner and the list, but the deletion
  // itself waits for the Flush below.
  EXPECT_EQ(held->GetOwner(), nullptr);
  Flush();
  EXPECT_EQ(made[0].Get(), nullptr);
  EXPECT_EQ(made[1].Get(), nullptr);
}

TEST_F(InventoryWorld, TablesAndSlotsOfTypes) {
  // Out-of-range arguments fall back to the first entry instead of reading past the table: gun 7
  // at level 2 gives 26, the revolver's level 2 type, and gun 1 at level 9 gives 27, the pistol's
  // level 0 type.
  EXPECT_EQ(InventoryManager::GetItemTypeFromGunLevel(7, 2), 26);
  EXPECT_EQ(InventoryManager::GetItemTypeFromGunLevel(1, 9), 27);
  EXPECT_EQ(InventoryManager::GetItemTypeFromGunLevel(3, 3), 51);
  struct Level {
    unsigned int type, level;
  };
  for (const Level& l : {Level{23, 1}, Level{40, 2}, Level{51, 3}, Level{50, 3}, Level{22, 0}, Level{43, 0}})
    EXPECT_EQ(InventoryManager::GetGunLevelFromItemType(l.type), l.level) << l.type;
  // These types belong to no slot. The answer 11 is one past the last valid index, 10, and doubles
  // as the "no slot" value, so the add is refused.
  for (std::uint8_t type : {46, 47, 49, 52, 60}) {
    Item* odd = MakeItem(type);
    EXPECT_EQ(InventoryManager::GetSlotIndex(odd), 11u) << int(type);
    EXPECT_FALSE(Inv().AddItemToInventory(odd)) << int(type);
  }
  EXPECT_EQ(InventoryManager::GetSlotIndex(nullptr), 11u);
  EXPECT_EQ(Inv().GetItemInSlot(11), nullptr);
  EXPECT_EQ(Inv().GetFistDamageModifier(), 0.0f);
  // A fresh inventory stands on slot 10, the last one, so a forward walk from there wraps round to
  // slot 0.
  EXPECT_EQ(Inv().GetCurrentSlot(), 10u);
  EXPECT_EQ(Inv().m_inventorySlotArray[6].GetItemMax(), 4u);
  EXPECT_EQ(Inv().m_inventorySlotArray[7].GetItemMax(), 3u);
  EXPECT_EQ(Inv().m_inventorySlotArray[8].GetItemMax(), 1u);
  // A history byte above 45 is never written.
  Item* late = MakeItem(47);
  Inv().SetItemPickupHistory(late, true);
  EXPECT_FALSE(Inv().GetItemPickupHistory(late));
  Item* bat = MakeItem(kBat);
  Inv().SetItemPickupHistory(bat, true);
  EXPECT_TRUE(Inv().GetItemPickupHistory(bat));
}

TEST_F(InventoryWorld, MolotovsStackToTheirMaximumAndForceReplacesTheRepresentative) {
  Item* first = MakeItem(kMolotov);
  ASSERT_TRUE(Inv().AddItemToInventory(first));
  EXPECT_EQ(player->m_pActiveItem.Get(), first) << "taken in hand with none held";
  EXPECT_EQ(Inv().GetCurrentSlot(), 6u);
  // One already held plus three more reaches slot 6's maximum of 4, so all of these are accepted.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Inv().AddItemToInventory(MakeItem(kMolotov)));
  EXPECT_EQ(Inv().GetMolotovCount(), 4u);
  EXPECT_EQ(Inv().GetItemInSlot(6), first) << "the first stays the representative";
  Item* fifth = MakeItem(kMolotov);
  EXPECT_FALSE(Inv().AddItemToInventory(fifth));
  EXPECT_EQ(Inv().GetMolotovCount(), 4u);
  EXPECT_EQ(player->m_inventory.FindItemIndex(fifth), -1);
  // With the stack full, the force flag trades one item for another: the count stays at 4 while
  // the slot's representative and the list entry change.
  Item* forced = MakeItem(kMolotov, Item::kListForceIntoInventory);
  EXPECT_TRUE(Inv().AddItemToInventory(forced));
  EXPECT_EQ(Inv().GetMolotovCount(), 4u);
  EXPECT_EQ(player->m_inventory.FindItemIndex(first), -1) << "the representative left the list";
  EXPECT_GE(player->m_inventory.FindItemIndex(forced), 0);
  EXPECT_EQ(Inv().GetItemInSlot(6), forced);
  // A lower maximum cuts the count.
  Inv().SetMaxMolotovs(2);
  EXPECT_EQ(Inv().GetMolotovCount(), 2u);
}

TEST_F(InventoryWorld, SwappablesRefuseTheSameTypeAndPromptForAnother) {
  Item* bat = MakeItem(kBat);
  ASSERT_TRUE(Inv().AddItemToInventory(bat));
  EXPECT_FALSE(Inv().AddItemToInventory(MakeItem(kBat)));
  EXPECT_FALSE(Inv().IsWaitingOnInput()) << "same type: no prompt";
  Item* baton = MakeItem(kBaton);
  // An add answers false both for a plain refusal and for an offered swap. IsWaitingOnInput is
  // what tells the two apart.
  EXPECT_FALSE(Inv().AddItemToInventory(baton));
  EXPECT_TRUE(Inv().IsWaitingOnInput());
  EXPECT_EQ(Inv().m_pNewItem.Get(), baton);
  EXPECT_EQ(Inv().m_pOldItem.Get(), bat);
  // Stepping away (no longer touched) cancels the prompt.
  baton->m_touchedFrame = 0;
  // An item counts as touched while its touched frame keeps up with its current frame. Here 0
  // against 10 means the player has moved off it, so the next Update withdraws the offer.
  baton->m_currentFrame = 10;
  Inv().Update();
  EXPECT_FALSE(Inv().IsWaitingOnInput());
  EXPECT_EQ(Inv().m_pNewItem.Get(), nullptr);
  // So does the offered item going away.
  EXPECT_FALSE(Inv().AddItemToInventory(baton));
  ASSERT_TRUE(Inv().IsWaitingOnInput());
  // The baton was the last item made, so pop_back drops its entry before the direct delete. The
  // manager's own pointer must notice the loss by itself.
  made.pop_back();
  delete baton;
  Inv().Update();
  EXPECT_FALSE(Inv().IsWaitingOnInput());
  EXPECT_EQ(Inv().GetItemInSlot(5), bat);
}

// The action input accepts the offered gun: the old one leaves the list and
// is dropped, the new one takes the slot and stays in the hand, drawn.
TEST_F(InventoryWorld, TheActionInputAcceptsTheSwapAndKeepsTheNewGunDrawn) {
  M::Gun* old = MakeGun(kRevolverL0, 0);
  ASSERT_TRUE(Inv().AddItemToInventory(old));
  ASSERT_EQ(player->m_pActiveItem.Get(), old);
  player->SetBehaviorFlag(M::Sentient::kBehaviorItemDrawn, true);
  M::Gun* better = MakeGun(kRevolverL2, 2);
  better->m_itemFlags |= Item::kFlagStowed;
  EXPECT_FALSE(Inv().AddItemToInventory(better));
  ASSERT_TRUE(Inv().IsWaitingOnInput());
  // Equal frames keep the offer alive through the updates below. Without this, Update could cancel
  // the prompt before the button is read.
  better->m_touchedFrame = better->m_currentFrame;
  // The first Update runs with no button down, which shows that the prompt waits for an answer
  // rather than accepting by default.
  Pad(0);
  Inv().Update();
  EXPECT_TRUE(Inv().IsWaitingOnInput()) << "no answer yet";
  Pad(W::kPadTwo);
  Inv().Update();
  EXPECT_FALSE(Inv().IsWaitingOnInput());
  EXPECT_EQ(Inv().GetItemInSlot(0), better);
  EXPECT_EQ(player->m_inventory.FindItemIndex(old), -1) << "the old revolver was dropped";
  EXPECT_GE(player->m_inventory.FindItemIndex(better), 0);
  // The active, desired and HUD pointers must all move to the new gun together; one left behind
  // would still refer to the dropped revolver.
  EXPECT_EQ(player->m_pActiveItem.Get(), better);
  EXPECT_EQ(player->m_pDesiredItem.Get(), better);
  EXPECT_EQ(player->m_pHUDItem.Get(), better);
  EXPECT_EQ(Inv().GetItemCount(better), 1u);
}

TEST_F(InventoryWorld, BetterGunPromptsAndAForcedOneReplaces) {
  M::Gun* old = MakeGun(kRevolverL0, 0);
  ASSERT_TRUE(Inv().AddItemToInventory(old));
  M::Gun* better = MakeGun(kRevolverL2, 2);
  EXPECT_FALSE(Inv().AddItemToInventory(better));
  EXPECT_TRUE(Inv().IsWaitingOnInput());
  EXPECT_EQ(Inv().m_pNewItem.Get(), better);
  EXPECT_EQ(Inv().GetItemInSlot(0), old);
  // Forced in while the offer of the better gun is still open. It has the same type as the held
  // gun, which would normally be refused, so the flag overrides both the prompt and the same-type
  // rule.
  M::Gun* forced = MakeGun(kRevolverL0, 0);
  forced->m_ListItemFlags = Item::kListForceIntoInventory;
  EXPECT_TRUE(Inv().AddItemToInventory(forced));
  EXPECT_EQ(Inv().GetItemInSlot(0), forced);
  EXPECT_EQ(player->m_pActiveItem.Get(), forced) << "the held one was replaced in hand";
  // The gun pushed out by force is queued for deletion, so it goes away here.
  Flush();
  EXPECT_EQ(made[0].Get(), nullptr) << "the old revolver is deleted";
}

TEST_F(InventoryWorld, RotationWalksSkipEmptyExcludedAndUnlistedSlots) {
  M::Gun* tommy = MakeGun(kTommyL0, 0);
  ASSERT_TRUE(Inv().AddItemToInventory(tommy));
  // Starting from the last slot, the walk wraps past the empty slots 0 to 2 and stops at 3. It
  // also moves the current slot there, so each later walk starts where the previous one ended.
  Inv().SetCurrentSlot(10);
  EXPECT_EQ(Inv().GetNextWeapon(), tommy);
  EXPECT_EQ(Inv().GetCurrentSlot(), 3u);
  M::Gun* magnum = MakeGun(kMagnumL0, 0);
  M::Gun* pistol = MakeGun(kPistolL0, 0);
  ASSERT_TRUE(Inv().AddItemToInventory(magnum));
  ASSERT_TRUE(Inv().AddItemToInventory(pistol));
  Inv().SetSlotWeaponRotationStatus(2, false);
  EXPECT_FALSE(Inv().IsSlotInWeaponRotation(2));
  // An index beyond the eleven slots answers true rather than reading outside the array.
  EXPECT_TRUE(Inv().IsSlotInWeaponRotation(40));
  Inv().SetCurrentSlot(1);
  EXPECT_EQ(Inv().GetNextWeapon(), tommy) << "the magnum is skipped";
  // The walk before it left the current slot at 3. Going back passes the excluded slot 2 and ends
  // at 1, which is where the next forward walk starts.
  EXPECT_EQ(Inv().GetPreviousWeapon(), pistol) << "both ways";
  Inv().SetSlotWeaponRotationStatus(2, true);
  EXPECT_EQ(Inv().GetNextWeapon(), magnum);
  // Left the item list: cleared, and the walk goes on.
  player->m_inventory.RemoveItem(tommy);
  Inv().SetCurrentSlot(2);
  // From slot 2 the walk meets the tommy in slot 3, finds it no longer listed, and goes on through
  // 4 to 10 and 0 until it reaches the pistol in slot 1.
  EXPECT_EQ(Inv().GetNextWeapon(), pistol);
  EXPECT_EQ(Inv().GetItemInSlot(3), nullptr);
  player->m_inventory.RemoveItem(pistol);
  player->m_inventory.RemoveItem(magnum);
  // With no listed weapon left, the walk must end after going round the slots and answer null
  // instead of looping.
  EXPECT_EQ(Inv().GetNextWeapon(), nullptr);
}

TEST_F(InventoryWorld, InfiniteAmmunitionFlagsEveryGunAndFillsToTheLimit) {
  M::Gun* pistol = MakeGun(kPistolL0, 0);
  ASSERT_TRUE(Inv().AddItemToInventory(pistol));
  // The limit is set by hand after the add, since turning infinite ammunition on fills the store
  // up to this number.
  pistol->m_AmmoLimit = 60;
  Inv().SetAllGunsInfiniteAmmo(true);
  EXPECT_NE(pistol->m_gunFlags & M::Gun::kFlagInfiniteAmmo, 0u);
  EXPECT_EQ(pistol->GetAmmoStoreAmount(), 60u);
  Inv().SetAllGunsInfiniteAmmo(false);
  EXPECT_EQ(pistol->m_gunFlags & M::Gun::kFlagInfiniteAmmo, 0u);
}

TEST_F(InventoryWorld, TheUnlockMessageGivesEveryCarriedGunInfiniteAmmunition) {
  M::Gun* pistol = MakeGun(kPistolL0, 0);
  ASSERT_TRUE(Inv().AddItemToInventory(pistol));
  PXD::CEventId unlock;
  // Registering the same name yields the id the manager listens on, so the message sent below
  // reaches it without a direct call.
  PXD::CEventHandler::RegisterMsg(unlock, "iMsgInfiniteAmmoUnlocked");
  PXD::SendMsg(unlock);
  EXPECT_EQ(Inv().m_bPlayerHasInfiniteAmmo, 1u);
  EXPECT_NE(pistol->m_gunFlags & M::Gun::kFlagInfiniteAmmo, 0u);
  // A gun taken later gets it through its stats.
  M::Gun* shotgun = MakeGun(38, 0);
  ASSERT_TRUE(Inv().AddItemToInventory(shotgun));
  EXPECT_NE(shotgun->m_gunFlags & M::Gun::kFlagInfiniteAmmo, 0u);
  PXD::CEventHandler::UnRegisterMsg(unlock);
}

TEST_F(InventoryWorld, AnEmptyInventoryStoresSixtyBytesAndRoundTrips) {
  const std::vector<std::uint8_t> bytes = Store();
  ASSERT_EQ(bytes.size(), 60u);
  // The 60 bytes are two leading words (8), eleven slot counts (44), the held record's length (4)
  // and the closing marker (4). With nothing carried, all but the marker is zero.
  std::vector<std::uint8_t> expected(56, 0);
  Word(expected, 0x0000ABBA);
  EXPECT_EQ(bytes, expected);
  EXPECT_TRUE(Inv().DoPersistableRestore(InventoryManager::kPersistKey, bytes.data(), 60, false));

  // History bits and infinite ammunition travel in the two first words.
  Item* bat = MakeItem(kBat);
  Inv().SetItemPickupHistory(bat, true);
  Inv().m_AlreadyPickedUpItemsArray[40] = 1;
  Inv().m_bPlayerHasInfiniteAmmo = 1;
  const std::vector<std::uint8_t> marked = Store();
  // Words are stored high byte first, so bit 7 of the first word shows up in byte 3 as 0x80.
  EXPECT_EQ(marked[3], 1u << kBat);
  // The infinite ammunition flag is the top bit of the second word, hence 0x80 in byte 4. History
  // index 40 is bit 40 - 32 = 8 of that word, which falls in byte 6.
  EXPECT_EQ(marked[4], 0x80u);
  EXPECT_EQ(marked[6], 1u) << "bit 8 of the second word";
  // Both values are wiped so that the checks after the restore can pass only if the record brought
  // them back.
  std::memset(Inv().m_AlreadyPickedUpItemsArray, 0, sizeof(Inv().m_AlreadyPickedUpItemsArray));
  Inv().m_bPlayerHasInfiniteAmmo = 0;
  EXPECT_TRUE(Inv().DoPersistableRestore(InventoryManager::kPersistKey, marked.data(), 60, false));
  EXPECT_TRUE(Inv().GetItemPickupHistory(bat));
  EXPECT_EQ(Inv().m_AlreadyPickedUpItemsArray[40], 1u);
  EXPECT_EQ(Inv().m_bPlayerHasInfiniteAmmo, 1u);
}

TEST_F(InventoryWorld, StoredSlotsTakeTheirSizesAndStopWhereTheBufferEnds) {
  M::Gun* pistol = MakeGun(kPistolL0, 1);
  Item* bat = MakeItem(kBat);
  ASSERT_TRUE(Inv().AddItemToInventory(pistol));
  ASSERT_TRUE(Inv().AddItemToInventory(bat));
  pistol->m_originalGuid = TULM::Common::guid128_t(1, 2, 3, 4);
  // A filled slot adds two 16-byte ids, 32 in all. A gun slot adds 4 bytes of level and 4 of total
  // as well, making 40. The total here is 132.
  EXPECT_EQ(Inv().GetPersistableSize(), 60u + 40u + 32u);
  const std::vector<std::uint8_t> bytes = Store();
  // Slot 1: count, packet id, instance id, level, total.
  const std::size_t slot1 = 8 + 4;
  // Slot 1 starts at byte 12, after the two leading words and slot 0's empty count. The level sits
  // 4 + 16 + 16 = 36 bytes into the slot; adding 3 picks the low byte of a word.
  EXPECT_EQ(bytes[slot1 + 3], 1u);
  EXPECT_EQ(bytes[slot1 + 4 + 3], 1u) << "packet id word 0";
  EXPECT_EQ(bytes[slot1 + 36 + 3], 1u) << "level";
  EXPECT_EQ(bytes[bytes.size() - 1], 0xBAu);
  // A short buffer is written only as far as whole fields fit.
  std::vector<std::uint8_t> cut(10, 0xEE);
  Inv().DoPersistableStore(InventoryManager::kPersistKey, cut.data(), 10);
  // The two leading words fill bytes 0 to 7. Slot 0's count would need bytes 8 to 11, so it is
  // left out whole and the filler stays.
  EXPECT_EQ(cut[8], 0xEEu);
  EXPECT_EQ(cut[9], 0xEEu);
}

TEST_F(InventoryWorld, BadRecordsAnswerFalseAndNeverReadPastTheirSize) {
  std::vector<std::uint8_t> good(56, 0);
  Word(good, 0x0000ABBA);
  // Short at every length; a grown record; a wrong marker.
  for (std::size_t n = 1; n < good.size(); ++n) {
    // Each cut is a buffer of exactly n bytes, so a read beyond the stated size would also leave
    // the allocation.
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(Inv().DoPersistableRestore(InventoryManager::kPersistKey, cut.data(),
                                            static_cast<std::uint32_t>(n), false))
        << n;
  }
  EXPECT_FALSE(Inv().DoPersistableRestore(InventoryManager::kPersistKey, good.data(), 0, false));
  std::vector<std::uint8_t> grown = good;
  grown.push_back(0);
  // The record must be used up exactly: one spare byte after a valid marker is enough to refuse
  // it.
  EXPECT_FALSE(Inv().DoPersistableRestore(InventoryManager::kPersistKey, grown.data(), 61, false));
  std::vector<std::uint8_t> wrong = good;
  wrong[59] = 0xBB;
  EXPECT_FALSE(Inv().DoPersistableRestore(InventoryManager::kPersistKey, wrong.data(), 60, false));
  // A held length beyond the bytes left is refused before any allocation.
  std::vector<std::uint8_t> huge(52, 0);
  // This length stands at byte 52, right after the eleven slot counts. Added to the read position
  // 56 in 32 bits it would wrap to 40 and look in range, so it has to be compared with the bytes
  // that remain.
  Word(huge, 0xFFFFFFF0u);
  Word(huge, 0x0000ABBA);
  EXPECT_FALSE(Inv().DoPersistableRestore(InventoryManager::kPersistKey, huge.data(), 60, false));
  EXPECT_EQ(Inv().m_savedInventoryBuffer, nullptr);
  // A gun slot whose ids make no item stays empty, and the next slots are
  // still read in step.
  std::vector<std::uint8_t> gun;
  Word(gun, 0);
  Word(gun, 0);
  // Slot 0 claims one item. The two ids, the level of 2 and the total of 30 that follow must still
  // be consumed, or the ten counts after them would be read from the wrong place.
  Word(gun, 1);
  for (int i = 0; i < 8; ++i) Word(gun, 0);  // both ids clear
  Word(gun, 2);
  Word(gun, 30);
  for (int s = 1; s < 11; ++s) Word(gun, 0);
  Word(gun, 0);
  Word(gun, 0x0000ABBA);
  // The record is well formed, 60 + 40 = 100 bytes, so the restore answers true even though the
  // gun could not be made.
  EXPECT_TRUE(Inv().DoPersistableRestore(InventoryManager::kPersistKey, gun.data(),
                                         static_cast<std::uint32_t>(gun.size()), false));
  EXPECT_EQ(Inv().GetItemInSlot(0), nullptr);
}

TEST_F(InventoryWorld, RemoveKeepsAHeldRecordAndRestoreGivesItBack) {
  Item* bat = MakeItem(kBat);
  ASSERT_TRUE(Inv().AddItemToInventory(bat));
  // Marked before the inventory is put aside, so the held record contains it. It is cleared
  // further down to prove that RestoreInventory brings it back.
  Inv().m_AlreadyPickedUpItemsArray[3] = 1;
  Inv().RemoveInventory(true);
  EXPECT_EQ(Inv().m_bInventoryBuffer, 1u);
  EXPECT_EQ(Inv().m_savedInventorySize, 60u + 32u);
  EXPECT_EQ(player->m_pActiveItem.Get(), nullptr);
  EXPECT_EQ(player->m_inventory.GetCount(), 0);
  // A save now carries the held record inside it.
  EXPECT_EQ(Inv().GetPersistableSize(), 60u + 92u);
  // Taken while the held record still exists, because RestoreInventory uses the buffer up. The
  // outer record is 60 bytes with empty slots, plus the 92 held bytes.
  const std::vector<std::uint8_t> withHeld = Store();
  Flush();
  EXPECT_EQ(made[0].Get(), nullptr) << "the bat was deleted";
  Inv().m_AlreadyPickedUpItemsArray[3] = 0;
  Inv().RestoreInventory();
  EXPECT_EQ(Inv().m_savedInventoryBuffer, nullptr);
  EXPECT_EQ(Inv().m_savedInventorySize, 0u);
  EXPECT_EQ(Inv().m_bInventoryBuffer, 0u);
  EXPECT_EQ(Inv().m_AlreadyPickedUpItemsArray[3], 1u);
  // Restoring the save refills the held buffer from it.
  EXPECT_TRUE(Inv().DoPersistableRestore(InventoryManager::kPersistKey, withHeld.data(),
                                         static_cast<std::uint32_t>(withHeld.size()), false));
  // The nested record comes back as stored bytes, 92 of them, and waits there for a later
  // RestoreInventory.
  EXPECT_EQ(Inv().m_savedInventorySize, 92u);
  ASSERT_NE(Inv().m_savedInventoryBuffer, nullptr);
}

// The seeds of the restore's fuzz target are records this store wrote, each
// behind the inventory's key; the item ids are the packets the target holds
// (revolver 0x51, pistol 0x52, molotov 0x53, bat 0x54). UPDATE_GOLDENS
// rewrites them.
TEST_F(InventoryWorld, TheRestoreFuzzSeedsAreRecordsTheStoreWrote) {
  const auto id = [](std::uint32_t word) { return TULM::Common::guid128_t(word, 0, 0, 1); };
  const auto seed = [&](const std::vector<std::uint8_t>& record) {
    std::vector<std::uint8_t> bytes;
    // The key goes in front as one high-byte-first word, so a seed is four bytes longer than its
    // record.
    Word(bytes, InventoryManager::kPersistKey);
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
  };
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;
  // Has to come before any item is added, while the store still gives the empty 60-byte record.
  seeds.emplace_back("inventory_empty.bin", seed(Store()));
  M::Gun* revolver = MakeGun(kRevolverL0, 1);
  M::Gun* pistol = MakeGun(kPistolL0, 0);
  Item* first = MakeItem(kMolotov);
  Item* second = MakeItem(kMolotov);
  Item* bat = MakeItem(kBat);
  revolver->m_originalGuid = id(0x51);
  pistol->m_originalGuid = id(0x52);
  first->m_originalGuid = second->m_originalGuid = id(0x53);
  bat->m_originalGuid = id(0x54);
  // The guns are cast so that all list elements share one type, which a braced list in a range-for
  // needs.
  for (Item* item : {static_cast<Item*>(revolver), static_cast<Item*>(pistol), first, second, bat})
    ASSERT_TRUE(Inv().AddItemToInventory(item));
  Inv().m_AlreadyPickedUpItemsArray[kPistolL0] = 1;
  Inv().m_AlreadyPickedUpItemsArray[kMolotov] = 1;
  Inv().m_bPlayerHasInfiniteAmmo = 1;
  const std::vector<std::uint8_t> armed = Store();
  // Two guns at 40 bytes, the molotov slot at 32 and the bat at 32 give 204. The two molotovs
  // share one slot entry: a stack stores its count and one pair of ids.
  ASSERT_EQ(armed.size(), 60u + 2 * 40u + 32u + 32u);
  seeds.emplace_back("inventory_armed.bin", seed(armed));
  // Dropping 6 bytes removes the marker and half of the held length, which leaves a record that
  // ends in the middle of a field.
  seeds.emplace_back("inventory_cut.bin", seed(std::vector<std::uint8_t>(armed.begin(), armed.end() - 6)));
  // Put aside, then a bat picked up: the save carries the held record.
  Inv().RemoveInventory(true);
  Flush();
  Item* later = MakeItem(kBat);
  later->m_originalGuid = id(0x54);
  ASSERT_TRUE(Inv().AddItemToInventory(later));
  seeds.emplace_back("inventory_held.bin", seed(Store()));

  const std::filesystem::path dir = std::filesystem::path(QUILLMOOR_SOURCE_DIR) / "fuzz/corpus/persistable_restore";
  for (const auto& [name, bytes] : seeds) {
    SCOPED_TRACE(name);
    // When the variable is set, the file is written before it is read back, so such a run compares
    // the seeds with what it has just stored. Otherwise a changed record layout shows up as a
    // mismatch with the kept files.
    if (std::getenv("UPDATE_GOLDENS") != nullptr) {
      std::filesystem::create_directories(dir);
      // The stream is a temporary, so it is flushed and closed at the end of this statement,
      // before the file is opened again for reading.
      std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
    }
    std::ifstream in(dir / name, std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::vector<std::uint8_t> kept{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(kept, bytes);
  }
}

}  // namespace
}  // namespace playertest
