// The player's items: health packs (full health, a hurt crew member, the
// cap), money into the ledger, film canisters recorded as gone and their HUD
// text, other items taken in hand; one use per millisecond; the desired item
// switch; the molotov refill; the ammunition a gun execution needs.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/default_allocator.h"
#include "framework/core/entity_data_manager.h"
#include "modules/destructible/destructible.h"
#include "modules/gameplaytracking/violence_tracking.h"
#include "modules/hud/qmhud.h"
#include "modules/interestpoints/interest_point_manager.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/scoring/money_ledger.h"
#include "player_test_support.h"
#include "../item/counting_items.h"

namespace {

using playertest::Player;
using TULM::Modules::Item;
namespace M = TULM::Modules;
namespace W = quillmoor::writers;

struct Target : M::Sentient {
  explicit Target(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
};

class PlayerItems : public playertest::PlayerWorld {
 protected:
  void TearDown() override {
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    npcs.clear();
    PlayerWorld::TearDown();
  }
  // A world item of `type` giving `value`, free to pick up; the caller's
  // safe pointer tells when it is gone.
  // `counting`: the item counts its uses.
  Item* WorldItem(std::uint8_t type, int value, std::uint16_t listFlags = 0, std::uint32_t idLow = 0,
                  bool counting = false) {
    W::ChunkedPacketWriter w("Item");
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    Item* item = counting ? new itemtest::CountingItem(packet) : new Item(packet);
    // The id a placed item has from its stream.
    if (idLow != 0) item->m_InstanceId = TULM::Common::guid128_t(0xC0DE, idLow, 1, 2);
    item->m_itemType = type;
    item->m_value = value;
    item->m_itemFlags = Item::kFlagCanPickup;
    item->m_ListItemFlags = listFlags;
    return item;
  }
  static void Flush() { PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity); }
  M::CombatNPC* HurtCrew(float health) {
    npcs.push_back(std::make_unique<M::CombatNPC>(Bind(W::ChunkedPacketWriter("CombatNPC").Finish())));
    M::CombatNPC* crew = npcs.back().get();
    crew->HireCrew(false, false);
    crew->SetHealth(health);
    return crew;
  }
  std::vector<std::unique_ptr<M::CombatNPC>> npcs;
};

// A pack at full health stays unless the primary crew member is hurt, who
// is then healed; health never passes the maximum and the regeneration
// health is set to it.
TEST_F(PlayerItems, HealthPacksHealUpToTheMaximumOrTheHurtCrew) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  const float max = p->GetMaxHealth();
  p->SetHealth(max);
  SafePtr<Item> pack = WorldItem(47, 30);
  EXPECT_FALSE(p->PickupItem(pack.Get()));
  Flush();
  EXPECT_NE(pack.Get(), nullptr) << "the pack stays";

  p->SetHealth(max - 10.0f);
  p->m_regenHealth = 0.0f;
  EXPECT_TRUE(p->PickupItem(pack.Get()));
  EXPECT_FLOAT_EQ(p->GetHealth(), max) << "capped";
  EXPECT_FLOAT_EQ(p->m_regenHealth, max);
  Flush();
  EXPECT_EQ(pack.Get(), nullptr) << "used up";

  M::CombatNPC* crew = HurtCrew(20.0f);
  p->SetPlayerFlag(playertest::PF::HasPrimaryCrew, true);
  ASSERT_EQ(p->GetPrimaryHiredCrew(), crew);
  SafePtr<Item> second = WorldItem(47, 30);
  EXPECT_TRUE(p->PickupItem(second.Get())) << "full, but the crew member is hurt";
  EXPECT_FLOAT_EQ(crew->GetHealth(), std::min(crew->GetMaxHealth(), 50.0f));
  EXPECT_FLOAT_EQ(p->GetHealth(), max);

  p->SetHealth(0.0f);
  SafePtr<Item> third = WorldItem(47, 30);
  EXPECT_FALSE(p->PickupItem(third.Get())) << "dead";
  delete third.Get();
  Flush();
  Destroy(p);
}

// Money goes into the ledger; a value of 0 adds nothing but still counts
// when flagged, and is used up either way.
TEST_F(PlayerItems, MoneyGoesIntoTheLedger) {
  M::MoneyLedger ledger(0);
  LoadScores("score 0x4E1862F5 0\nend\nscore 0x93CDF5E0 0\nend\n");  // the money picked up, the pickups
  const auto value = [&](std::uint32_t hash) {
    float v = -1.0f;
    EXPECT_TRUE(scores->GetScoreValue(hash, v));
    return v;
  };
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  SafePtr<Item> fifty = WorldItem(46, 50);
  EXPECT_TRUE(p->PickupItem(fifty.Get()));
  EXPECT_EQ(ledger.GetMoney(), 50);
  EXPECT_EQ(0.0f, value(0x93CDF5E0)) << "money not flagged as counted";
  SafePtr<Item> nothing = WorldItem(46, 0, 0x2);
  EXPECT_TRUE(p->PickupItem(nothing.Get()));
  EXPECT_EQ(ledger.GetMoney(), 50);
  EXPECT_EQ(0.0f, value(0x4E1862F5)) << "the amount, 0";
  EXPECT_EQ(1.0f, value(0x93CDF5E0)) << "and the count";
  SafePtr<Item> counted = WorldItem(46, 25, 0x2);
  EXPECT_TRUE(p->PickupItem(counted.Get()));
  EXPECT_EQ(ledger.GetMoney(), 75);
  EXPECT_EQ(25.0f, value(0x4E1862F5));
  EXPECT_EQ(2.0f, value(0x93CDF5E0));
  Flush();
  EXPECT_EQ(fifty.Get(), nullptr);
  EXPECT_EQ(nothing.Get(), nullptr);
  EXPECT_EQ(counted.Get(), nullptr);
  Destroy(p);
}

// A canister leaves its gone marker once (none for an item without a GUID)
// and shows the first-canister text, or the unlock text at a threshold.
TEST_F(PlayerItems, FilmCanistersAreRecordedAsGoneAndCounted) {
  TULM::Framework::EntityDataManager data(16, TULM::Common::DefaultIAllocator::GetSingletonPtr(), 0, 1);
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  const TULM::Common::guid128_t id(0xC0DE, 7, 1, 2);
  SafePtr<Item> canister = WorldItem(49, 0, 0, 7);
  ASSERT_EQ(canister->GetInstanceId(), id);
  EXPECT_TRUE(p->PickupItem(canister.Get()));
  const auto* chunk = data.Get(id, 0x137726B7);
  ASSERT_NE(chunk, nullptr);
  EXPECT_TRUE(chunk->IsPersistable());
  SafePtr<Item> anonymous = WorldItem(49, 0);
  EXPECT_TRUE(p->PickupItem(anonymous.Get())) << "no GUID: no marker, still counted";
  Flush();
  EXPECT_EQ(canister.Get(), nullptr);
  EXPECT_EQ(anonymous.Get(), nullptr);
  Destroy(p);
}

// Any other item is taken in hand, or offered for a swap while one is drawn.
TEST_F(PlayerItems, OtherItemsAreTakenInHandOrOfferedForASwap) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  std::unique_ptr<Item> bat(WorldItem(3, 0));
  EXPECT_TRUE(p->PickupItem(bat.get()));
  EXPECT_EQ(p->m_pActiveItem.Get(), bat.get());
  EXPECT_EQ(bat->GetOwner(), p);
  p->SetBehaviorFlag(9, true);
  std::unique_ptr<Item> pipe(WorldItem(4, 0));
  EXPECT_TRUE(p->PickupItem(pipe.get()));
  EXPECT_EQ(p->m_pActiveItem.Get(), bat.get()) << "still the bat";
  EXPECT_EQ(p->m_inventoryManager.m_pNewItem.Get(), pipe.get());
  EXPECT_FALSE(p->PickupItem(nullptr));
  p->m_pActiveItem = nullptr;
  Destroy(p);
}

// One use per simulation millisecond, except the very first.
TEST_F(PlayerItems, TwoUsesInOneMillisecondFireOnce) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  std::unique_ptr<Item> gun(WorldItem(1, 0, 0, 0, true));
  p->m_pActiveItem = gun.get();
  TULM::Time::g_simTimeElapsedMSec = 5000;
  p->m_ItemUseStartTime = 5000;
  p->m_ItemFirstUse = 1;
  p->UseActiveItem();
  p->UseActiveItem();
  EXPECT_EQ(static_cast<itemtest::CountingItem*>(gun.get())->m_uses, 1);
  TULM::Time::g_simTimeElapsedMSec = 5001;
  p->UseActiveItem();
  EXPECT_EQ(static_cast<itemtest::CountingItem*>(gun.get())->m_uses, 2);
  p->m_pActiveItem = nullptr;
  Destroy(p);
}

// The switch needs an active item and keeps the desired one otherwise; the
// last molotov thrown leaves nothing in hand and no replacement flag.
TEST_F(PlayerItems, SwitchingAndTheLastMolotov) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  std::unique_ptr<Item> knife(WorldItem(2, 0));
  p->m_pDesiredItem = knife.get();
  p->SwitchItem();
  EXPECT_EQ(p->m_pDesiredItem.Get(), knife.get()) << "no active item: kept";
  std::unique_ptr<Item> fists(WorldItem(0, 0));
  p->m_pActiveItem = fists.get();
  p->SwitchItem();
  EXPECT_EQ(p->m_pActiveItem.Get(), knife.get());
  EXPECT_EQ(p->m_pDesiredItem.Get(), nullptr);

  std::unique_ptr<Item> molotov(WorldItem(43, 0));
  molotov->m_itemFlags |= Item::kFlagThrowable;
  p->m_pActiveItem = molotov.get();
  p->ThrowActiveItem();
  EXPECT_EQ(p->m_pActiveItem.Get(), nullptr);
  EXPECT_FALSE(p->TestPlayerFlag(20));
  std::unique_ptr<Item> another(WorldItem(43, 0));
  another->m_itemFlags |= Item::kFlagThrowable;
  p->m_inventoryManager.SetItemInSlot(6, another.get());
  p->m_pActiveItem = molotov.get();
  p->ThrowActiveItem();
  EXPECT_EQ(p->m_pActiveItem.Get(), another.get()) << "refilled from slot 6";
  EXPECT_TRUE(p->TestPlayerFlag(20)) << "the replacement is to be drawn";
  // Drawn by any path, the request is met: put away later, the item is not
  // drawn again unasked.
  p->RevealActiveItem();
  ASSERT_TRUE(p->GetBehaviorFlag(9));
  EXPECT_FALSE(p->TestPlayerFlag(20));
  // A throw with the item still out draws the replacement at once, and no
  // request is left behind.
  p->m_pActiveItem = molotov.get();
  p->ThrowActiveItem();
  EXPECT_EQ(p->m_pActiveItem.Get(), another.get());
  EXPECT_TRUE(p->GetBehaviorFlag(9));
  EXPECT_FALSE(p->TestPlayerFlag(20));
  p->ConcealActiveItem();
  p->m_pActiveItem = nullptr;
  Destroy(p);
}

// The throw event throws only a throwable: one that comes when the weapon in
// hand is a gun (the thrown object already gone) fires nothing and leaves the
// gun in hand; so does one with nothing in hand.
TEST_F(PlayerItems, TheThrowEventWithNoThrowableInHandDoesNothing) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  p->ThrowActiveItem();
  EXPECT_EQ(p->m_pActiveItem.Get(), nullptr);
  std::unique_ptr<Item> gun(WorldItem(35, 0, 0, 0, true));
  gun->m_itemCategory = Item::kCategoryFirearm;
  p->m_pActiveItem = gun.get();
  p->SetBehaviorFlag(9, true);
  TULM::Time::g_simTimeElapsedMSec = 7000;
  p->m_ItemFirstUse = 1;
  p->ThrowActiveItem();
  EXPECT_EQ(static_cast<itemtest::CountingItem*>(gun.get())->m_uses, 0) << "not used";
  EXPECT_EQ(p->m_pActiveItem.Get(), gun.get());
  EXPECT_TRUE(p->GetBehaviorFlag(9));
  EXPECT_FALSE(p->TestPlayerFlag(20));
  p->SetBehaviorFlag(9, false);
  p->m_pActiveItem = nullptr;
  Destroy(p);
}

// An automatic needs three rounds; a one-handed pistol two on a standing
// target and one on a target that is down; nothing without a drawn gun.
TEST_F(PlayerItems, TheAmmunitionAnExecutionNeeds) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  W::ChunkedPacketWriter w("Gun");
  M::Gun gun(Bind(w.Finish()));
  W::ChunkedPacketWriter t("Sentient");
  Target target(Bind(t.Finish()));
  struct Case {
    const char* name;
    bool automatic;
    std::uint8_t hands;
    int rounds;
    std::int8_t posture;
    bool allowed;
  };
  const Case cases[] = {
      {"automatic, two rounds", true, 2, 2, 0, false}, {"automatic, three rounds", true, 2, 3, 0, true},
      {"pistol, one round, standing", false, 1, 1, 0, false}, {"pistol, two rounds, standing", false, 1, 2, 0, true},
      {"pistol, one round, down", false, 1, 1, 2, true},     {"shotgun, one round, standing", false, 2, 1, 0, true},
  };
  p->m_pActiveItem = &gun;
  p->SetBehaviorFlag(9, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gun.m_gunFlags = c.automatic ? (gun.m_gunFlags | 1u) : (gun.m_gunFlags & ~1u);
    gun.m_itemHandUse = c.hands;
    gun.m_AmmoInClip = c.rounds;
    target.m_posture = c.posture;
    EXPECT_EQ(p->HasAmmoReqForExecution(&target), c.allowed);
  }
  EXPECT_FALSE(p->HasAmmoReqForExecution(nullptr));
  p->SetBehaviorFlag(9, false);
  EXPECT_FALSE(p->HasAmmoReqForExecution(&target)) << "not drawn";
  p->m_pActiveItem = nullptr;
  Destroy(p);
}

// Equipping makes the item the desired one (and the HUD's when it is shown
// there); removing the active item takes the next of its kind from the
// inventory, or nothing, and forgets a desired item that was it.
TEST_F(PlayerItems, EquipAndRemove) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  std::unique_ptr<Item> knife(WorldItem(2, 0, 0x0001));
  p->EquipItem(knife.get());
  EXPECT_EQ(p->m_pDesiredItem.Get(), knife.get());
  EXPECT_EQ(p->m_pHUDItem.Get(), knife.get()) << "shown on the HUD when equipped";
  EXPECT_EQ(p->m_pActiveItem.Get(), knife.get());
  std::unique_ptr<Item> pipe(WorldItem(3, 0));
  p->m_pHUDItem = nullptr;
  p->EquipItem(pipe.get());
  EXPECT_EQ(p->m_pHUDItem.Get(), nullptr) << "not a HUD item";

  std::unique_ptr<Item> first(WorldItem(43, 0)), second(WorldItem(43, 0));
  p->m_inventoryManager.SetItemInSlot(6, second.get());
  p->m_pActiveItem = first.get();
  p->m_pDesiredItem = first.get();
  p->RemoveItem(first.get());
  EXPECT_EQ(p->m_pDesiredItem.Get(), nullptr);
  EXPECT_EQ(p->m_pActiveItem.Get(), second.get()) << "the slot's item in hand";
  p->m_inventoryManager.SetItemInSlot(6, nullptr);
  p->RemoveItem(second.get());
  EXPECT_EQ(p->m_pActiveItem.Get(), nullptr) << "none left";
  p->RemoveItem(nullptr);
  Destroy(p);
}

// Holstering an inventory item hides it and keeps it; a world item is let
// go (the previously held item becomes the desired one), but not when it is
// only set in hand again; an item nobody owns only loses its drawn flag.
TEST_F(PlayerItems, ConcealingKeepsInventoryItemsAndDropsWorldItems) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  std::unique_ptr<Item> pistol(WorldItem(10, 0));
  pistol->m_itemFlags |= 0x0010;
  pistol->SetOwner(p);
  p->m_pActiveItem = pistol.get();
  p->SetBehaviorFlag(9, true);
  p->ConcealActiveItem();
  EXPECT_FALSE(p->GetBehaviorFlag(9));
  EXPECT_NE(pistol->GetHideCount(), 0u);
  EXPECT_EQ(pistol->GetBindParent(), nullptr);

  std::unique_ptr<Item> bat(WorldItem(3, 0));
  bat->SetOwner(p);
  p->SetPreviouslyHeldItem(pistol.get());
  p->m_pActiveItem = bat.get();
  p->SetBehaviorFlag(9, true);
  p->SetActiveItem(bat.get());
  EXPECT_TRUE(p->GetBehaviorFlag(9)) << "the item in hand set again stays in hand";
  EXPECT_EQ(bat->m_itemFlags & Item::kFlagDropped, 0u);
  EXPECT_EQ(p->m_pPreviouslyHeldItem.Get(), pistol.get());
  p->AddRevealedWeaponAsInterestPoint();
  p->ConcealActiveItem(true);
  EXPECT_FALSE(p->GetBehaviorFlag(9));
  EXPECT_EQ(p->m_pDesiredItem.Get(), pistol.get());
  EXPECT_EQ(p->m_pPreviouslyHeldItem.Get(), nullptr);
  EXPECT_EQ(p->m_weaponInterestPoint.Get(), nullptr);
  EXPECT_EQ(bat->GetHideCount(), 0u) << "dropped, not hidden";

  std::unique_ptr<Item> loose(WorldItem(3, 0));
  p->m_pActiveItem = loose.get();
  p->m_pDesiredItem = nullptr;
  p->SetPreviouslyHeldItem(pistol.get());
  p->SetBehaviorFlag(9, true);
  p->ConcealActiveItem();
  EXPECT_FALSE(p->GetBehaviorFlag(9));
  EXPECT_EQ(p->m_pDesiredItem.Get(), nullptr) << "nothing more without an owner";
  p->m_pActiveItem = nullptr;
  pistol->SetOwner(nullptr);
  bat->SetOwner(nullptr);
  Destroy(p);
}

// A world item offered for the drawn item in hand: accepting puts the new
// one in hand, drawn, once the switch ends (no clip plays it here, and no
// second switch follows). A world item in hand is dropped; an inventory item
// is put away and comes back when the new one is holstered.
TEST_F(PlayerItems, AWorldItemSwappedForTheDrawnOneTakesItsPlace) {
  struct Case {
    const char* name;
    bool heldInInventory;
  };
  for (const Case& c : {Case{"world item in hand", false}, Case{"inventory item in hand", true}}) {
    SCOPED_TRACE(c.name);
    Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    Frame(*p);  // his first frame initialises him
    std::unique_ptr<Item> held(WorldItem(10, 0));
    if (c.heldInInventory) held->m_itemFlags |= 0x0010;
    held->Pickup(p);
    p->m_pActiveItem = held.get();
    p->RevealActiveItem();
    p->SetBehaviorFlag(9, true);
    std::unique_ptr<Item> offered(WorldItem(10, 0));
    ASSERT_TRUE(p->PickupItem(offered.get()));
    ASSERT_TRUE(p->m_inventoryManager.IsWaitingOnInput());
    offered->m_touchedFrame = offered->m_currentFrame;
    Pad(W::kPadTwo);
    p->m_inventoryManager.Update();
    ASSERT_FALSE(p->m_inventoryManager.IsWaitingOnInput()) << "accepted";
    EXPECT_EQ(p->m_pDesiredItem.Get(), offered.get());
    EXPECT_EQ(p->m_pPreviouslyHeldItem.Get(), c.heldInInventory ? held.get() : nullptr);

    Pad(0);
    for (int frame = 0; frame < 10; ++frame) Frame(*p);
    EXPECT_EQ(p->m_pActiveItem.Get(), offered.get());
    EXPECT_EQ(p->m_pDesiredItem.Get(), nullptr);
    EXPECT_TRUE(p->GetBehaviorFlag(9)) << "drawn";
    EXPECT_FALSE(p->GetBehaviorFlag(29)) << "no switch under way";
    EXPECT_EQ(offered->GetOwner(), p);
    if (c.heldInInventory) {
      EXPECT_EQ(held->GetOwner(), p);
      EXPECT_NE(held->GetHideCount(), 0u) << "put away";
    } else {
      EXPECT_EQ(held->GetOwner(), nullptr);
      EXPECT_NE(held->m_itemFlags & Item::kFlagDropped, 0u) << "dropped";
    }

    p->ConcealActiveItem();
    EXPECT_EQ(offered->GetOwner(), nullptr) << "the new world item is let go of";
    EXPECT_EQ(p->m_pDesiredItem.Get(), c.heldInInventory ? held.get() : nullptr);
    p->m_pActiveItem = nullptr;
    p->m_pDesiredItem = nullptr;
    held->SetOwner(nullptr);
    Destroy(p);
  }
}

// A reveal with player flag 51 takes the disposable item into the hand (flag
// 52) instead; it fights as combat type 3; disabling the player deletes it
// and holsters what is drawn.
TEST_F(PlayerItems, TheDisposableItemIsAttachedOnRevealAndGoneOnDisable) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetActiveCombatAnimType(), 0);
  p->SetPlayerFlag(51, true);
  p->RevealActiveItem();
  EXPECT_FALSE(p->TestPlayerFlag(51));
  EXPECT_FALSE(p->TestPlayerFlag(52)) << "nothing held";
  SafePtr<M::Destructible> crate = new M::Destructible(Bind(W::ChunkedPacketWriter("Destructible").Finish()));
  p->m_pDisposableAttackItem = crate.Get();
  p->SetPlayerFlag(51, true);
  p->RevealActiveItem();
  EXPECT_FALSE(p->TestPlayerFlag(51));
  EXPECT_TRUE(p->TestPlayerFlag(52));
  EXPECT_EQ(crate->GetBindParent(), p);
  EXPECT_EQ(p->GetActiveCombatAnimType(), 3);

  std::unique_ptr<Item> pistol(WorldItem(10, 0));
  pistol->m_itemFlags |= 0x0010;
  pistol->SetOwner(p);
  p->m_pActiveItem = pistol.get();
  p->SetBehaviorFlag(9, true);
  p->Disable();
  EXPECT_FALSE(p->GetBehaviorFlag(9));
  EXPECT_EQ(p->m_pDisposableAttackItem.Get(), nullptr);
  Flush();
  EXPECT_EQ(crate.Get(), nullptr) << "deleted";
  p->m_pActiveItem = nullptr;
  pistol->SetOwner(nullptr);
  Destroy(p);
}

// Full ammunition raises each type to 99999 and lowers none; the infinite
// ammunition flag gives it on the tick.
TEST_F(PlayerItems, FullAmmunition) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  p->m_ammoStore.SetAmmo(M::AMMO_TYPE_SHOTGUN, 150000);
  p->GiveFullAmmo();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(p->m_ammoStore.GetAmmo(static_cast<M::AmmoType>(t)), 99999u) << t;
  EXPECT_EQ(p->m_ammoStore.GetAmmo(M::AMMO_TYPE_SHOTGUN), 150000u);
  p->m_ammoStore.SetAmmo(M::AMMO_TYPE_DEFAULT, 3);
  p->SetPlayerFlag(11, true);
  p->PlayerTick();
  EXPECT_EQ(p->m_ammoStore.GetAmmo(M::AMMO_TYPE_DEFAULT), 99999u);
  Destroy(p);
}

// The drawn weapon's point: on the right hand, for characters, once however
// often it is asked for, gone when it is put away.
TEST_F(PlayerItems, TheDrawnWeaponIsOneInterestPoint) {
  M::InterestPointManager points;
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  const std::size_t before = points.m_interestPoints.size();
  p->AddRevealedWeaponAsInterestPoint();
  p->AddRevealedWeaponAsInterestPoint();
  ASSERT_NE(p->m_weaponInterestPoint.Get(), nullptr);
  EXPECT_EQ(points.m_interestPoints.size(), before + 1);
  EXPECT_FLOAT_EQ(p->m_weaponInterestPoint->m_radius, 10.0f);
  EXPECT_FLOAT_EQ(p->m_weaponInterestPoint->m_interestFactor, 400.0f);
  EXPECT_EQ(p->m_weaponInterestPoint->m_type, M::InterestPoint::kTypeNPCs);
  p->RemoveRevealedWeaponAsInterestPoint();
  EXPECT_EQ(p->m_weaponInterestPoint.Get(), nullptr);
  EXPECT_EQ(points.m_interestPoints.size(), before);
  p->RemoveRevealedWeaponAsInterestPoint();
  Destroy(p);
}

// A use at a sentient target of another family counts a gunshot; at an
// innocent, at one of the player's own family or at nothing, none.
TEST_F(PlayerItems, ShotsAtGangstersAreCountedAsViolence) {
  M::ViolenceTracking violence;
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  std::unique_ptr<Item> gun(WorldItem(1, 0));
  p->m_pActiveItem = gun.get();
  Target target(Bind(W::ChunkedPacketWriter("Sentient").Finish()));
  const struct {
    M::FamilyType family;
    bool aimed;
    std::uint32_t counted;
  } cases[] = {{M::FAMILY_TYPE_INNOCENT, true, 0}, {M::FAMILY_TYPE_VANTORRE, true, 0}, {M::FAMILY_TYPE_MALDESSI, false, 0},
               {M::FAMILY_TYPE_MALDESSI, true, 1}};
  std::uint32_t ms = 7000;
  for (const auto& c : cases) {
    violence.m_GunshotsPlayer.m_nCount = 0;
    target.m_familyType = c.family;
    p->m_EOITarget = c.aimed ? &target : nullptr;
    TULM::Time::g_simTimeElapsedMSec = ++ms;
    p->UseActiveItem();
    EXPECT_EQ(violence.m_GunshotsPlayer.m_nCount, c.counted) << c.family << " " << c.aimed;
  }
  p->m_EOITarget = nullptr;
  p->m_pActiveItem = nullptr;
  Destroy(p);
}

}  // namespace
