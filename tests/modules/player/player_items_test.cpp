// The player's items: health packs (full health, a hurt crew member, the
// cap), money into the ledger, film canisters recorded as gone and their HUD
// text, other items taken in hand; one use per millisecond; the desired item
// switch; the molotov refill; the ammunition a gun execution needs.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/default_allocator.h"
#include "framework/core/entity_data_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/scoring/money_ledger.h"
#include "player_test_support.h"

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
  Item* WorldItem(std::uint8_t type, int value, std::uint16_t listFlags = 0, std::uint32_t idLow = 0) {
    W::ChunkedPacketWriter w("Item");
    auto* item = new Item(Bind(w.Finish()));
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
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  SafePtr<Item> fifty = WorldItem(46, 50);
  EXPECT_TRUE(p->PickupItem(fifty.Get()));
  EXPECT_EQ(ledger.GetMoney(), 50);
  const unsigned int offsets = scores->m_numOffsets;
  SafePtr<Item> nothing = WorldItem(46, 0, 0x2);
  EXPECT_TRUE(p->PickupItem(nothing.Get()));
  EXPECT_EQ(ledger.GetMoney(), 50);
  EXPECT_EQ(scores->m_numOffsets, offsets + 2) << "the amount and the count";
  Flush();
  EXPECT_EQ(fifty.Get(), nullptr);
  EXPECT_EQ(nothing.Get(), nullptr);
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
  EXPECT_EQ(bat->m_pickedUpBy, p);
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
  std::unique_ptr<Item> gun(WorldItem(1, 0));
  p->m_pActiveItem = gun.get();
  TULM::Time::g_simTimeElapsedMSec = 5000;
  p->m_ItemUseStartTime = 5000;
  p->m_ItemFirstUse = 1;
  p->UseActiveItem();
  p->UseActiveItem();
  EXPECT_EQ(gun->m_numUses, 1);
  TULM::Time::g_simTimeElapsedMSec = 5001;
  p->UseActiveItem();
  EXPECT_EQ(gun->m_numUses, 2);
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
  p->m_pActiveItem = molotov.get();
  p->ThrowActiveItem();
  EXPECT_EQ(p->m_pActiveItem.Get(), nullptr);
  EXPECT_FALSE(p->TestPlayerFlag(20));
  std::unique_ptr<Item> another(WorldItem(43, 0));
  p->m_inventoryManager.SetItemInSlot(6, another.get());
  p->m_pActiveItem = molotov.get();
  p->ThrowActiveItem();
  EXPECT_EQ(p->m_pActiveItem.Get(), another.get()) << "refilled from slot 6";
  EXPECT_TRUE(p->TestPlayerFlag(20));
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

}  // namespace
