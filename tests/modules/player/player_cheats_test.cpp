// The pause menu's cheats on the player: health, ammunition and money, each
// resting 300 s of unscaled time (the system tick's) after it worked.
#include "modules/player/player_cheats.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/core/system.h"
#include "modules/item/item.h"
#include "modules/scoring/money_ledger.h"
#include "player_test_support.h"

namespace playertest {
namespace {

using TULM::Modules::Gun;
using TULM::Modules::MoneyLedger;
using TULM::Modules::PlayerCheats;

class PlayerCheatsTest : public PlayerWorld {
 protected:
  void SetUp() override {
    TULM::Framework::System::Open();
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
  }
  void TearDown() override {
    guns.clear();
    PlayerWorld::TearDown();
    TULM::Framework::System::Close();
    TULM::Time::g_frameTimeSec = 0.0f;
  }
  // Unscaled time passing, as the system tick counts it.
  static void Wait(float seconds) {
    TULM::Time::g_frameTimeSec = 1.0f;
    for (float t = 0.0f; t < seconds; t += 1.0f) TULM::Framework::System::Poll();
  }
  Gun* AddGun(int inClip, int clipSize, int store, int capacity) {
    guns.push_back(std::make_unique<Gun>(Bind(W::ChunkedPacketWriter("Gun").Finish())));
    Gun* gun = guns.back().get();
    gun->m_AmmoInClip = inClip;
    gun->m_AmmoClipSize = clipSize;
    gun->m_pAmmoStore = &player->m_ammoStore;
    player->m_ammoStore.SetAmmo(gun->m_ammoType, static_cast<std::uint32_t>(store));
    gun->m_AmmoLimit = static_cast<std::uint32_t>(capacity);
    EXPECT_TRUE(player->m_inventory.AddItem(gun));
    return gun;
  }

  Player* player = nullptr;
  std::vector<std::unique_ptr<Gun>> guns;
};

// 999,000 gains 5,000 (past the ceiling it tests against); within the
// 300 s cool-down more uses add nothing; after it the cheat works again,
// but not at 1,000,000 or above, where it starts no cool-down.
TEST_F(PlayerCheatsTest, TheMoneyCheatAddsFiveThousandOncePerCoolDownBelowAMillion) {
  MoneyLedger ledger(0);
  ledger.SetMoney(999000);
  EXPECT_TRUE(Player::AddSomeMoney(nullptr));
  EXPECT_EQ(1004000, ledger.GetMoney());
  ledger.SetMoney(10);
  EXPECT_TRUE(Player::AddSomeMoney(nullptr));
  Wait(299.0f);
  EXPECT_TRUE(Player::AddSomeMoney(nullptr));
  EXPECT_EQ(10, ledger.GetMoney()) << "still resting";
  Wait(1.0f);
  EXPECT_TRUE(player->m_cheats.Available(PlayerCheats::CHEAT_Money));
  EXPECT_TRUE(Player::AddSomeMoney(nullptr));
  EXPECT_EQ(5010, ledger.GetMoney());
  Wait(300.0f);
  for (int money : {1000000, 1000005, 2147483645}) {
    ledger.SetMoney(money);
    EXPECT_TRUE(Player::AddSomeMoney(nullptr));
    EXPECT_EQ(money, ledger.GetMoney());
    EXPECT_TRUE(player->m_cheats.Available(PlayerCheats::CHEAT_Money)) << money;
  }
  // Far below zero the sum stays in the ledger's range.
  ledger.SetMoney(-2147483645);
  EXPECT_TRUE(Player::AddSomeMoney(nullptr));
  EXPECT_EQ(-2147483645 + 5000, ledger.GetMoney());
}

// The health cheat fills health to the maximum once per cool-down; on a
// dead player it answers false and changes nothing.
TEST_F(PlayerCheatsTest, TheHealthCheatRefillsALivingPlayerOnly) {
  player->m_initialHealth = 120.0f;
  player->SetHealth(0.0f);
  EXPECT_FALSE(Player::RefillHealth(nullptr));
  EXPECT_FLOAT_EQ(0.0f, player->GetHealth());
  EXPECT_TRUE(player->m_cheats.Available(PlayerCheats::CHEAT_Health));
  player->SetHealth(30.0f);
  EXPECT_TRUE(Player::RefillHealth(nullptr));
  EXPECT_FLOAT_EQ(120.0f, player->GetHealth());
  EXPECT_FLOAT_EQ(120.0f, player->m_regenHealth);
  player->SetHealth(30.0f);
  EXPECT_TRUE(Player::RefillHealth(nullptr)) << "handled, though resting";
  EXPECT_FLOAT_EQ(30.0f, player->GetHealth());
  EXPECT_FLOAT_EQ(300.0f, player->m_cheats.GetTimer(PlayerCheats::CHEAT_Health));
  EXPECT_TRUE(player->m_cheats.Available(PlayerCheats::CHEAT_Ammo)) << "each cheat rests on its own";
}

// Every gun gets its store's capacity added and a full clip; without a gun
// the cheat refuses and starts no cool-down.
TEST_F(PlayerCheatsTest, TheAmmunitionCheatFillsEveryGunAndRestsOnlyWhenOneWasFilled) {
  EXPECT_TRUE(Player::FullAmmo(nullptr));
  EXPECT_TRUE(player->m_cheats.Available(PlayerCheats::CHEAT_Ammo));
  Gun* pistol = AddGun(2, 8, 10, 40);
  Gun* rifle = AddGun(0, 30, 0, 90);
  rifle->m_ammoType = TULM::Modules::AMMO_TYPE_TOMMYGUN;
  EXPECT_TRUE(Player::FullAmmo(nullptr));
  EXPECT_EQ(8, pistol->m_AmmoInClip);
  EXPECT_EQ(40, pistol->GetAmmoStoreAmount()) << "filled up to its limit";
  EXPECT_EQ(30, rifle->m_AmmoInClip);
  EXPECT_EQ(90, rifle->GetAmmoStoreAmount());
  EXPECT_FALSE(player->m_cheats.Available(PlayerCheats::CHEAT_Ammo));
  pistol->m_AmmoInClip = 0;
  EXPECT_TRUE(Player::FullAmmo(nullptr));
  EXPECT_EQ(0, pistol->m_AmmoInClip) << "resting";
}

// Without a player every cheat answers false; the cool-downs accept only
// their three types; a player gone leaves no cool-down on the tick.
TEST_F(PlayerCheatsTest, WithoutAPlayerTheCheatsAreNotHandled) {
  player->m_cheats.Reset(static_cast<PlayerCheats::CheatType>(3));
  EXPECT_FALSE(player->m_cheats.Available(static_cast<PlayerCheats::CheatType>(3)));
  EXPECT_FALSE(player->m_cheats.Available(static_cast<PlayerCheats::CheatType>(-1)));
  Destroy(player);
  player = nullptr;
  Wait(2.0f);  // the tick no longer reaches the cheats of the player gone
  MoneyLedger ledger(0);
  EXPECT_FALSE(Player::RefillHealth(nullptr));
  EXPECT_FALSE(Player::FullAmmo(nullptr));
  EXPECT_FALSE(Player::AddSomeMoney(nullptr));
  EXPECT_EQ(0, ledger.GetMoney());
}

}  // namespace
}  // namespace playertest
