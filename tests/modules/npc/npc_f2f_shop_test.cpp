// The face-to-face shop of a writer-built seller: its item's section, the
// names of its items, what the player may afford and buy, and purchases
// that charge only for what is handed over.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "framework/core/class_factory.h"
#include "framework/core/simulation_manager.h"
#include "modules/item/item.h"
#include "modules/item/item_manager.h"
#include "modules/npc/designer_controls/sell_item.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/scoring/money_ledger.h"
#include "writers/attribute_packet_writer.h"
#include "../player/player_test_support.h"
#include "npc_world_support.h"

namespace {

using namespace TULM::Modules;
namespace W = quillmoor::writers;
using guid128_t = TULM::Common::guid128_t;

// Only this template gets a packet in SetUp. The other id is never registered, so making an item
// from it fails.
const guid128_t kShopGunTemplate(0x5E11, 0, 0, 1);
const guid128_t kShopMissingTemplate(0x5E11, 0, 0, 2);

// A fixture with a seller, a player, a ledger and one gun template that can be spawned. Tests give
// the seller something to sell with Sell and then put their questions to his dialog manager
// through Shop.
class F2FShopNPC : public npctest::NPCWorld {
 protected:
  void SetUp() override {
    NPCWorld::SetUp();
    if (HasFatalFailure()) return;
    // The gun class must be known to the factory before a purchase can make one from the template.
    PXD::CClassFactory::RegisterClass(Gun::kClassId, "Gun", &Gun::MakeNew, sizeof(Gun));
    money = std::make_unique<MoneyLedger>(0u);
    items = std::make_unique<ItemManager>();
    W::ChunkedPacketWriter w("Gun");
    w.InstanceId(kShopGunTemplate);
    w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const std::uint8_t pistol[4] = {27, 0, 0, 0};  // the plain pistol: the pistols' slot
    w.Section("Item").Bytes(3, pistol, 4);
    // Kept in a member because the packet reads from this memory for as long as a gun may be
    // spawned from it.
    gunBytes = w.Finish();
    ASSERT_TRUE(gunPacket.Bind(gunBytes.data(), gunBytes.size()));
    sim->AddPacketToSpawnAttrs(gunPacket, 5);
    seller = MakeNPC({0, 0, 0});
    player = MakePlayer();
  }
  void TearDown() override {
    // SetUp may have stopped before the player was made, so he is tested first.
    if (player != nullptr) Destroy(player);
    // The safe pointers read null for a gun that has already been destroyed, so none is deleted
    // twice.
    for (SafePtr<Item>& i : made)
      if (i.Get() != nullptr) PXD::CEventHandler::Delete(i.Get());
    items.reset();
    money.reset();
    NPCWorld::TearDown();
  }
  // A sell item read from its section.
  std::unique_ptr<SellItem> Sell(const std::function<void(W::ChunkedPacketWriter&)>& fill) {
    W::ChunkedPacketWriter w("SellItem");
    w.Section("SellItem");
    fill(w);
    // Each section's bytes sit behind their own pointer, so an earlier item's bytes stay in place
    // when the vector grows.
    sellBytes.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    const PXD::CAttributePacket& packet = Bind(*sellBytes.back());
    auto sell = std::unique_ptr<SellItem>(static_cast<SellItem*>(SellItem::MakeNew(packet)));
    sell->HandleAttributes(packet);
    // The seller gets a plain pointer while the caller owns the item. A test must therefore clear
    // or replace the pointer before the item goes and the seller is used again.
    seller->m_pSellableItem = sell.get();
    return sell;
  }
  NPCDialogManager& Shop() { return *seller->m_pDialogManager; }

  std::unique_ptr<MoneyLedger> money;
  std::unique_ptr<ItemManager> items;
  std::vector<std::uint8_t> gunBytes;
  PXD::CAttributePacket gunPacket;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> sellBytes;
  std::vector<SafePtr<Item>> made;
  NPC* seller = nullptr;
  Player* player = nullptr;
};

// Level 0 is the base row, and higher levels pick from the upgrade blocks. An item that cannot be
// upgraded, a level past the table and a type outside the enumeration all answer 0 instead of
// reading beyond the rows.
TEST(F2FShopNames, LevelsPickBaseOrUpgradeRowsAndOutsideTheTablesNameNothing) {
  EXPECT_EQ(GetStringIDs(SELL_PISTOL, 0), (std::pair<std::uint32_t, std::uint32_t>{0x520237FF, 0x7394E379}));
  EXPECT_EQ(GetStringIDs(SELL_REVOLVER, 1).first, 0x520237FBu);
  EXPECT_EQ(GetStringIDs(SELL_SHOTGUN, 3).second, 0x7396E3F1u);
  EXPECT_EQ(GetStringIDs(SELL_PISTOL, 4).first, 0u) << "the fourth block is empty";
  EXPECT_EQ(GetStringIDs(SELL_PISTOL, 5).first, 0u) << "past the table";
  EXPECT_EQ(GetStringIDs(SELL_MOLOTOV, 1).first, 0u) << "only firearms are upgraded";
  EXPECT_EQ(GetStringIDs(static_cast<SellItemType>(11), 0).first, 0u);
  EXPECT_EQ(GetStringIDs(SELL_HEALTH, 0).first, 0x8564F751u);
}

TEST_F(F2FShopNPC, TheSectionStoresTheLevelOneLowerAndRefusesLevelsOutsideTheTable) {
  auto sell = Sell([](W::ChunkedPacketWriter& w) {
    w.Word(SellItem::kCmdItemType, SELL_TOMMYGUN).Float(SellItem::kCmdPrice, 250.0f).Float(SellItem::kCmdAmmoPrice, 40.0f);
    w.Word(SellItem::kCmdUpgradeLevel, 2).Guid(SellItem::kCmdSpawnItem, kShopGunTemplate);
  });
  EXPECT_EQ(sell->m_itemType, SELL_TOMMYGUN);
  EXPECT_FLOAT_EQ(sell->m_fPrice, 250.0f);
  EXPECT_FLOAT_EQ(sell->m_fAmmoPrice, 40.0f);
  // The section counts levels from 1 and the item from 0, so everything after the reading works
  // with the lower number.
  EXPECT_EQ(sell->m_upgradeLevel, 1u) << "command 3 = 2 sells level 1";
  EXPECT_EQ(sell->GetItemText(), 0x5203383Eu) << "level 1's row";
  EXPECT_EQ(sell->m_spawnItemGUID, kShopGunTemplate);
  // 0 has no level below it and would wrap around in an unsigned number; 6 would become 5, the
  // first level past the table; the last value is far outside either way.
  for (std::uint32_t bad : {0u, 6u, 0xFFFFFFFFu}) {
    auto wrong = Sell([&](W::ChunkedPacketWriter& w) {
      w.Word(SellItem::kCmdItemType, SELL_PISTOL).Word(SellItem::kCmdUpgradeLevel, bad);
    });
    EXPECT_EQ(wrong->GetItemText(), 0u) << bad;
    EXPECT_EQ(wrong->GetItemDescriptionText(), 0u) << bad;
    // Money is added on every pass so that a refusal cannot be put down to an empty purse. Three
    // passes leave 3000.
    money->AddMoney(1000);
    EXPECT_FALSE(Shop().CanPlayerBuyItem(player, 1)) << bad;
    EXPECT_FALSE(Shop().BuyItem(player, 1)) << bad;
  }
  EXPECT_EQ(money->GetMoney(), 3000) << "nothing was charged";
  // The last item of the loop is already destroyed and the seller still points to it, so the
  // pointer is cleared before TearDown.
  seller->m_pSellableItem = nullptr;
}

// With nothing set on the seller, each question must answer without looking through the missing
// item.
TEST_F(F2FShopNPC, WithoutASellItemNothingIsSold) {
  money->AddMoney(1000);
  EXPECT_FALSE(Shop().IsNPCSellingWeapons());
  EXPECT_FALSE(Shop().CanPlayerAffordItem(player, 1));
  EXPECT_FALSE(Shop().CanPlayerBuyItem(player, 1));
  EXPECT_FALSE(Shop().BuyItem(player, 1));
  EXPECT_FALSE(Shop().SellerOnlySellsOnce());
  EXPECT_EQ(Shop().GetCurrentlyHeld(player), 0);
  EXPECT_EQ(money->GetMoney(), 1000);
}

TEST_F(F2FShopNPC, APriceOf99AndAHalfIsCheckedWholeAndChargedTruncated) {
  auto sell = Sell([](W::ChunkedPacketWriter& w) {
    w.Word(SellItem::kCmdItemType, SELL_PISTOL).Float(SellItem::kCmdPrice, 99.5f);
    w.Guid(SellItem::kCmdSpawnItem, kShopGunTemplate);
  });
  // 95 also equals what the ledger will finally charge, yet it is not enough: the check uses the
  // full 99.5.
  money->AddMoney(95);
  EXPECT_FALSE(Shop().CanPlayerAffordItem(player, 1)) << "95 < 99.5";
  EXPECT_FALSE(Shop().BuyItem(player, 1));
  EXPECT_EQ(money->GetMoney(), 95);
  money->AddMoney(5);
  EXPECT_TRUE(Shop().CanPlayerBuyItem(player, 1));
  EXPECT_TRUE(Shop().IsNPCSellingWeapons());
  EXPECT_TRUE(Shop().SellerOnlySellsOnce());
  // For a gun the count held has no meaning, and -1 says so; thrown weapons give a real count.
  EXPECT_EQ(Shop().GetCurrentlyHeld(player), -1);
  EXPECT_FALSE(Shop().CanPlayerBuyItem(player, 2)) << "one gun at a time";
  EXPECT_FALSE(Shop().CanPlayerBuyItem(player, 0)) << "quantity 0 buys nothing";
  EXPECT_TRUE(Shop().BuyItem(player, 1));
  // 99 is charged, which the ledger takes as 95 (its multiples of 5).
  EXPECT_EQ(money->GetMoney(), 5);
  EXPECT_NE(Shop().m_dialogFlags & NPCDialogManager::kDialogFlagBit2, 0u) << "bought in this talk";
  // The gun's type bytes put it in the pistols' slot, which is slot 1.
  const Item* sold = player->GetInventoryManager().GetItemInSlot(1);
  ASSERT_NE(sold, nullptr);
  EXPECT_EQ(sold->m_originalGuid, kShopGunTemplate) << "made from the gun on sale";
  seller->m_pSellableItem = nullptr;
}

// Once the player holds the gun on sale at its level or better, the seller
// sells its ammunition at the ammunition price, filling the gun's store,
// and nothing while the store is full; a better gun than the one held is
// sold whole again.
TEST_F(F2FShopNPC, WithAsGoodAGunHeldTheSellerSellsItsAmmunition) {
  auto sell = Sell([](W::ChunkedPacketWriter& w) {
    w.Word(SellItem::kCmdItemType, SELL_PISTOL).Float(SellItem::kCmdPrice, 100.0f);
    // Level 2 in the section is level 1 in the item, the level the bought gun is expected to have.
    w.Float(SellItem::kCmdAmmoPrice, 20.0f).Word(SellItem::kCmdUpgradeLevel, 2);
    w.Guid(SellItem::kCmdSpawnItem, kShopGunTemplate);
  });
  money->AddMoney(1000);
  EXPECT_FALSE(Shop().DoesPlayerOwnEqualOrBetterWeapon(player));
  ASSERT_TRUE(Shop().BuyItem(player, 1));
  EXPECT_EQ(money->GetMoney(), 900);
  auto* gun = dynamic_cast<Gun*>(player->GetInventoryManager().GetItemInSlot(1));
  ASSERT_NE(gun, nullptr);
  // Remembered so that TearDown can delete the gun if it is still there after the player is gone.
  made.push_back(gun);
  EXPECT_EQ(gun->m_level, 1u);
  EXPECT_TRUE(Shop().DoesPlayerOwnEqualOrBetterWeapon(player));
  // Adding the whole limit fills the store whatever the gun came with.
  gun->AddAmmo(gun->m_AmmoLimit);
  ASSERT_EQ(gun->GetAmmoStoreAmount(), gun->m_AmmoLimit);
  EXPECT_FALSE(Shop().CanPlayerBuyItem(player, 1)) << "the store is full";
  EXPECT_FALSE(Shop().BuyItem(player, 1));
  EXPECT_EQ(money->GetMoney(), 900);
  gun->SetTotalAmmoForDroppedGun(0);  // the store emptied
  ASSERT_LT(gun->GetAmmoStoreAmount(), gun->m_AmmoLimit);
  EXPECT_TRUE(Shop().CanPlayerBuyItem(player, 1));
  // The same call that sold the gun now sells ammunition, because the player holds one as good:
  // 900 - 20 = 880, and the store is filled to its limit.
  EXPECT_TRUE(Shop().BuyItem(player, 1));
  EXPECT_EQ(money->GetMoney(), 880) << "the ammunition's price";
  EXPECT_EQ(gun->GetAmmoStoreAmount(), gun->m_AmmoLimit);
  EXPECT_EQ(player->GetInventoryManager().GetItemInSlot(1), gun) << "no second gun made";
  EXPECT_EQ(player->GetInventoryManager().GetItemCount(gun), 1u);

  // This replaces the seller's item, whose level is now 3 - 1 = 2 against the held gun's 1. The
  // gun's own price applies again, and the store, full since the last purchase, no longer matters.
  auto better = Sell([](W::ChunkedPacketWriter& w) {
    w.Word(SellItem::kCmdItemType, SELL_PISTOL).Float(SellItem::kCmdPrice, 200.0f);
    w.Float(SellItem::kCmdAmmoPrice, 20.0f).Word(SellItem::kCmdUpgradeLevel, 3);
    w.Guid(SellItem::kCmdSpawnItem, kShopGunTemplate);
  });
  EXPECT_FALSE(Shop().DoesPlayerOwnEqualOrBetterWeapon(player)) << "level 1 held, level 2 on sale";
  EXPECT_TRUE(Shop().CanPlayerBuyItem(player, 1)) << "a full store does not stop a better gun";
  EXPECT_TRUE(Shop().CanPlayerAffordItem(player, 1));
  seller->m_pSellableItem = nullptr;
}

TEST_F(F2FShopNPC, AGunThatCannotBeMadeCostsNothing) {
  auto sell = Sell([](W::ChunkedPacketWriter& w) {
    w.Word(SellItem::kCmdItemType, SELL_MAGNUM).Float(SellItem::kCmdPrice, 50.0f);
    w.Guid(SellItem::kCmdSpawnItem, kShopMissingTemplate);
  });
  money->AddMoney(100);
  // The question before the purchase does not find out whether the template exists. Only the
  // purchase tries to make the gun, so it has to do that before it takes the money.
  EXPECT_TRUE(Shop().CanPlayerBuyItem(player, 1));
  EXPECT_FALSE(Shop().BuyItem(player, 1));
  EXPECT_EQ(money->GetMoney(), 100) << "no gun, no charge";
  EXPECT_EQ(Shop().m_dialogFlags & NPCDialogManager::kDialogFlagBit2, 0u);
  seller->m_pSellableItem = nullptr;
}

TEST_F(F2FShopNPC, BadPricesArmourAndHousesAreNotSold) {
  money->AddMoney(1000);
  // NaN compares false with everything, so neither a test for a negative price nor one against the
  // balance would catch it alone. The last two rows have a good price and enough money, so their
  // type alone bars them.
  struct Case {
    SellItemType type;
    float price;
  } cases[] = {{SELL_PISTOL, -1.0f},
               {SELL_PISTOL, std::numeric_limits<float>::quiet_NaN()},
               {SELL_PISTOL, std::numeric_limits<float>::infinity()},
               {SELL_BODY_ARMOR, 10.0f},
               {SELL_HOUSE, 10.0f}};
  for (const Case& c : cases) {
    auto sell = Sell([&](W::ChunkedPacketWriter& w) {
      w.Word(SellItem::kCmdItemType, c.type).Float(SellItem::kCmdPrice, c.price);
      w.Guid(SellItem::kCmdSpawnItem, kShopGunTemplate);
    });
    EXPECT_FALSE(Shop().CanPlayerBuyItem(player, 1)) << c.type << " " << c.price;
    EXPECT_FALSE(Shop().BuyItem(player, 1)) << c.type << " " << c.price;
  }
  EXPECT_EQ(money->GetMoney(), 1000);
  seller->m_pSellableItem = nullptr;
}

TEST_F(F2FShopNPC, HealthNeedsAWoundedPlayerOrCrew) {
  auto sell = Sell([](W::ChunkedPacketWriter& w) {
    w.Word(SellItem::kCmdItemType, SELL_HEALTH).Float(SellItem::kCmdPrice, 10.0f);
    w.Guid(SellItem::kCmdSpawnItem, kShopGunTemplate);
  });
  money->AddMoney(100);
  // Health is set to the maximum outright so that the refusal does not depend on how the player
  // was made.
  player->SetHealth(player->GetMaxHealth());
  EXPECT_FALSE(Shop().CanPlayerBuyItem(player, 1)) << "full health, no crew";
  player->SetHealth(player->GetMaxHealth() * 0.5f);
  EXPECT_TRUE(Shop().CanPlayerBuyItem(player, 1));
  // The player whole, his crew decides: wounded, or at full health.
  player->SetHealth(player->GetMaxHealth());
  auto* crew = static_cast<CombatNPC*>(MakeNPC({2, 0, 0}, {}, "CombatNPC"));
  crew->HireCrew(false, false);
  // The flag is needed besides the hiring for the player to report this character as his crew; the
  // assertion below makes sure he does before the crew's health is relied on.
  player->SetPlayerFlag(PlayerFlags::HasPrimaryCrew);
  ASSERT_EQ(player->GetPrimaryHiredCrew(), crew);
  crew->SetHealth(crew->GetMaxHealth() * 0.5f);
  EXPECT_TRUE(Shop().CanPlayerBuyItem(player, 1)) << "a wounded crew";
  // Nobody is wounded any more, so the sale is refused again and the 100 stays whole.
  crew->SetHealth(crew->GetMaxHealth());
  EXPECT_FALSE(Shop().CanPlayerBuyItem(player, 1)) << "the crew at full health too";
  EXPECT_FALSE(Shop().BuyItem(player, 1));
  EXPECT_EQ(money->GetMoney(), 100);
  seller->m_pSellableItem = nullptr;
}

TEST_F(F2FShopNPC, ThrownExplosivesSellOnlyWithinTheInventorysLimits) {
  auto sell = Sell([](W::ChunkedPacketWriter& w) {
    w.Word(SellItem::kCmdItemType, SELL_MOLOTOV).Float(SellItem::kCmdPrice, 10.0f);
  });
  money->AddMoney(100);
  EXPECT_FALSE(Shop().SellerOnlySellsOnce());
  EXPECT_EQ(Shop().GetCurrentlyHeld(player), 0);
  EXPECT_EQ(Shop().GetMaxHoldable(), 4u) << "the inventory's limit";
  EXPECT_TRUE(Shop().CanPlayerBuyItem(player, 4));
  // Five would cost 50 of the 100, so the limit refuses and not the price.
  EXPECT_FALSE(Shop().CanPlayerBuyItem(player, 5)) << "over the limit";
  // Lowering the inventory's own limit changes the shop's answer at once, so the shop reads it
  // each time and keeps no number of its own.
  player->GetInventoryManager().SetMaxMolotovs(2);
  EXPECT_EQ(Shop().GetMaxHoldable(), 2u);
  EXPECT_TRUE(Shop().CanPlayerBuyItem(player, 2));
  EXPECT_FALSE(Shop().CanPlayerBuyItem(player, 3));
  EXPECT_EQ(NPCDialogManager::GetAmmoTypeForSellItemType(SELL_SHOTGUN), AMMO_TYPE_SHOTGUN);
  EXPECT_EQ(NPCDialogManager::GetAmmoTypeForSellItemType(SELL_MOLOTOV), AMMO_TYPE_NONE);
  // 99 lies outside the enumeration and gets the same answer as an item without ammunition.
  EXPECT_EQ(NPCDialogManager::GetAmmoTypeForSellItemType(99), AMMO_TYPE_NONE);
  seller->m_pSellableItem = nullptr;
}

}  // namespace
