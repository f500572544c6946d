// A gun's ammunition, statistics, spread and shots: the clip and the
// holder's store, the attribute section, the per-level and NPC statistics,
// the spread clock, and where a shot's pellets land.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "framework/core/simulation_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/item/item.h"
#include "engine/core/random.h"
#include "modules/utils/ai_sound.h"
#include "modules/weapons/bullet_attack.h"
#include "support/channel_reports.h"
#include "../player/player_test_support.h"
#include "../weapons/bullet_range_support.h"

namespace {

using TULM::Modules::AmmoStore;
using TULM::Modules::Gun;
using TULM::Modules::Player;
namespace AM = TULM::Modules;
namespace WU = TULM::WeaponUtils;
namespace W = quillmoor::writers;

// Checks a gun from its attribute packet to the pellets it lands. MakeGun builds a gun from the
// commands a test writes; HeldGun ties one to the fixture's own AmmoStore, while tests with a
// player use the player's store. Rounds move from the start ammunition to the clip and store at
// pickup, from store to clip on a reload, and out of the clip with a shot. Shots are caught by
// BulletTarget walls that record the damage sent to them. Gun's multipliers are static, so a test
// that changes one must set it back.
class GunTest : public playertest::PlayerWorld {
 protected:
  // Shots draw their spread from the engine generator.
  void RegisterPlugins() override {
    PlayerWorld::RegisterPlugins();
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  // The callback writes the commands of the Gun section, which is already open. The identity
  // matrix in the system section puts the gun at the origin.
  template <typename More>
  std::unique_ptr<Gun> MakeGun(More more) {
    W::ChunkedPacketWriter w("Gun");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    w.Section("Gun");
    more(w);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    auto gun = std::make_unique<Gun>(packet);
    gun->HandleAttributes(packet);
    return gun;
  }
  std::unique_ptr<Gun> MakeGun() {
    return MakeGun([](W::ChunkedPacketWriter&) {});
  }
  // A gun whose holder's store is `store` (clip and limit as given).
  std::unique_ptr<Gun> HeldGun(std::uint32_t clipSize, std::uint32_t inClip, std::uint32_t stored,
                               std::uint32_t limit = 100) {
    // The values are written over the finished gun. All held guns share m_store, and SetAmmo
    // replaces its count, so each call starts from exactly `stored` rounds.
    auto gun = MakeGun();
    gun->m_pAmmoStore = &m_store;
    gun->m_AmmoClipSize = clipSize;
    gun->m_AmmoInClip = inClip;
    gun->m_AmmoLimit = limit;
    m_store.SetAmmo(gun->m_ammoType, stored);
    return gun;
  }
  // A damageable thing that keeps the records it is sent.
  weapontest::BulletTarget& MakeTarget() {
    W::ChunkedPacketWriter w("BulletTarget");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // Kept by pointer, so the returned reference stays good when more targets are added.
    m_targets.push_back(std::make_unique<weapontest::BulletTarget>(Bind(w.Finish())));
    return *m_targets.back();
  }
  AmmoStore m_store;
  std::vector<std::unique_ptr<weapontest::BulletTarget>> m_targets;
  // The targets leave before the world they were placed in is taken down.
  void TearDown() override {
    m_targets.clear();
    PlayerWorld::TearDown();
  }
};

TEST_F(GunTest, ANewGunHasTheBuiltInStatistics) {
  auto gun = MakeGun();
  EXPECT_EQ(gun->m_gunAnimType, 1u);
  EXPECT_EQ(gun->m_AmmoClipSize, 8u);
  EXPECT_EQ(gun->m_AmmoLimit, 100u);
  // Kept squared, to be compared with a squared distance: 4 gives 16.
  EXPECT_FLOAT_EQ(gun->m_closeDamageDistanceSq, 16.0f);
  EXPECT_FLOAT_EQ(gun->m_maxEffectiveRange, 100.0f);
  EXPECT_EQ(gun->m_crouchFireDelay, 150) << "one-handed";
  EXPECT_NE(gun->m_itemFlags & AM::Item::kFlagStowed, 0);
  for (const Gun::WeaponStats& s : gun->m_weaponStatArr) {
    EXPECT_EQ(s.ammoStart, 16u);
    EXPECT_FLOAT_EQ(s.maxSpread, 5.0f);
    // The inverse of the shrink time: 5 s gives 0.2.
    EXPECT_FLOAT_EQ(s.reciprocalSpreadShrinkTime, 0.2f);
  }
  EXPECT_FLOAT_EQ(gun->m_levelStats[3].damagePerShot, 400.0f);
  EXPECT_EQ(gun->GetTotalAmmo(), 0u) << "no store";
  EXPECT_EQ(gun->AddAmmo(5), 0u);
  EXPECT_FALSE(gun->HasAmmo());
  void* out = nullptr;
  EXPECT_TRUE(gun->QueryInterface(0x332D5A20u, out));
  EXPECT_EQ(out, gun.get());
}

// Traces command numbers to fields. An NPC entry e, from 1 to 5, starts at command 27 + 7 * (e -
// 1), so entry 3 has its ammunition at 41, its damage at 43 and its shrink time at 47.
TEST_F(GunTest, TheAttributeSectionSetsStatisticsLevelsAndNPCEntries) {
  auto gun = MakeGun([](W::ChunkedPacketWriter& w) {
    w.Word(1, 3).Word(2, 1).Float(3, 60.0f).Float(4, 45.0f).Word(5, 6).Word(6, 36).Word(7, 12).Word(8, 2);
    w.Word(9, 1).Float(10, 0.3f).Float(14, 2.0f).Word(19, 6).Word(20, static_cast<std::uint32_t>(-5));
    w.Word(21, 1).Float(24, 3.0f).Word(26, 1);
    w.Word(27 + 7 * 2, 4).Float(29 + 7 * 2, 12.0f).Float(33 + 7 * 2, 0.005f);  // NPC entry 3
    w.Float(66, 250.0f).Float(67, 0.2f).Word(68, 9).Word(69, 90);                // level 2
    w.Float(81, 7.0f).Float(84, 0.5f).Word(85, 99);
  });
  EXPECT_EQ(gun->m_gunAnimType, 3u);
  EXPECT_EQ(gun->m_gunFlags & 0x43u, 0x43u);
  EXPECT_TRUE(gun->IsAutomatic());
  EXPECT_FLOAT_EQ(gun->m_maxEffectiveRange, 60.0f);
  // The base damage goes to two places, entry 0 of the statistics and level 0, so that choosing
  // either gives the same gun.
  EXPECT_FLOAT_EQ(gun->m_weaponStatArr[0].damagePerShot, 45.0f);
  EXPECT_FLOAT_EQ(gun->m_levelStats[0].damagePerShot, 45.0f);
  EXPECT_EQ(gun->m_AmmoClipSize, 6u);
  EXPECT_EQ(gun->m_levelStats[0].ammoLimit, 36u);
  EXPECT_EQ(gun->m_stats.ammoStart, 12u);
  EXPECT_EQ(gun->m_ammoType, AM::AMMO_TYPE_MAGNUM);
  EXPECT_FLOAT_EQ(gun->GetFiringRate(), 0.3f);
  // A shrink time of 2 s is stored as 1 / 2 = 0.5.
  EXPECT_FLOAT_EQ(gun->m_stats.reciprocalSpreadShrinkTime, 0.5f);
  EXPECT_EQ(gun->m_numProjectilesPerShot, 6u);
  EXPECT_EQ(gun->m_crouchFireDelay, 150) << "a negative delay is ignored, then fixed";
  // 3 squared.
  EXPECT_FLOAT_EQ(gun->m_closeDamageDistanceSq, 9.0f);
  EXPECT_EQ(gun->m_bNPCStatsReadyToUse, 1);
  EXPECT_EQ(gun->m_weaponStatArr[3].ammoStart, 4u);
  EXPECT_FLOAT_EQ(gun->m_weaponStatArr[3].damagePerShot, 12.0f);
  EXPECT_FLOAT_EQ(gun->m_weaponStatArr[3].reciprocalSpreadShrinkTime, 0.0f) << "at or below 0.01 s: never";
  EXPECT_FLOAT_EQ(gun->m_levelStats[2].damagePerShot, 250.0f);
  EXPECT_EQ(gun->m_levelStats[2].ammoClipSize, 9u);
  EXPECT_EQ(gun->m_levelStats[2].ammoLimit, 90u);
  EXPECT_FLOAT_EQ(gun->m_shakeCameraSettings.m_velocity, 7.0f);
  EXPECT_FLOAT_EQ(gun->m_shakeCameraSettings.m_duration, 0.5f);

  auto off = MakeGun([](W::ChunkedPacketWriter& w) { w.Float(24, 0.0f).Word(20, 40); });
  // A distance of 0 is stored as -1, which no squared distance can be below, so close damage is
  // off.
  EXPECT_FLOAT_EQ(off->m_closeDamageDistanceSq, -1.0f);
  EXPECT_EQ(off->m_crouchFireDelay, 40);
}

TEST_F(GunTest, AReloadMovesWhatFitsFromTheStore) {
  struct Case {
    std::uint32_t inClip, stored;
    bool infinite;
    std::uint32_t clipAfter, storeAfter;
  };
  // First row: the clip has room for 6 - 2 = 4, so the store goes from 10 to 6. In the second the
  // store has only 1, which gives 3 and 0. With infinite ammunition the clip fills to 6 and the
  // store keeps its 10, but an empty store still loads nothing.
  for (const Case& c : {Case{2, 10, false, 6, 6}, Case{2, 1, false, 3, 0}, Case{0, 0, false, 0, 0},
                        Case{6, 4, false, 6, 4}, Case{1, 10, true, 6, 10}, Case{0, 0, true, 0, 0}}) {
    auto gun = HeldGun(6, c.inClip, c.stored);
    if (c.infinite) gun->m_gunFlags |= Gun::kFlagInfiniteAmmo;
    // Asked before the reload changes the clip. It answers true only for an empty clip with rounds
    // in store; a clip of 2 with 10 stored answers false, although Reload does fill it.
    const bool would = gun->WouldReloadingDoAnything();
    gun->Reload();
    EXPECT_EQ(gun->m_AmmoInClip, c.clipAfter) << c.inClip << " " << c.stored;
    EXPECT_EQ(m_store.GetAmmo(gun->m_ammoType), c.storeAfter);
    EXPECT_EQ(would, c.inClip == 0 && c.stored > 0);
    EXPECT_EQ(gun->IsClipFull(), c.clipAfter == 6);
  }
}

TEST_F(GunTest, AddingRoundsStopsAtTheLimitAndCutsAnOverfullStore) {
  struct Case {
    std::uint32_t stored, asked, added, after;
  };
  // With 90 stored and a limit of 100 only 10 of 50 are taken, and the return value says so. A
  // store of 130 is cut to 100 and reports 0 added.
  for (const Case& c : {Case{90, 5, 5, 95}, Case{90, 50, 10, 100}, Case{100, 5, 0, 100}, Case{130, 5, 0, 100}}) {
    auto gun = HeldGun(8, 0, c.stored);
    EXPECT_EQ(gun->AddAmmo(c.asked), c.added) << c.stored;
    EXPECT_EQ(m_store.GetAmmo(gun->m_ammoType), c.after);
  }
  // 10 * 0.25 is 2.5, cut to 2; a negative product gives 0 instead of wrapping round.
  for (const auto& [multiplier, rounds] : {std::pair{1.5f, 15u}, {-2.0f, 0u}, {0.25f, 2u}}) {
    Gun::s_ammoPickupMultiplier = multiplier;
    EXPECT_EQ(Gun::MultiplyAmmo(10), rounds) << multiplier;
  }
  Gun::s_ammoPickupMultiplier = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(Gun::MultiplyAmmo(10), 0u);
  Gun::s_ammoPickupMultiplier = 1.0f;
}

TEST_F(GunTest, PickupBringsTheRoundsOnceAndASecondGunAddsItsRounds) {
  Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  // Command 7 gives 20 starting rounds: 8 fill the clip and 12 go to the player's store. The
  // starting count is then zeroed, so the same rounds cannot be handed out twice.
  auto gun = MakeGun([](W::ChunkedPacketWriter& w) { w.Word(7, 20); });
  gun->Pickup(player);
  EXPECT_EQ(gun->m_pAmmoStore, &player->m_ammoStore);
  EXPECT_EQ(gun->m_AmmoInClip, 8u);
  EXPECT_EQ(gun->GetAmmoStoreAmount(), 12u);
  EXPECT_EQ(gun->m_weaponStatArr[0].ammoStart, 0u);
  void* out = nullptr;
  ASSERT_TRUE(player->QueryInterface(AmmoStore::kClassId, out));
  EXPECT_EQ(out, &player->m_ammoStore);

  auto second = MakeGun([](W::ChunkedPacketWriter& w) { w.Word(7, 10); });
  Gun::s_ammoPickupMultiplier = 2.0f;
  // The second gun's 10 rounds are doubled to 20 and join the 12 in store: 32.
  gun->AddInventoryBonus(second.get());
  Gun::s_ammoPickupMultiplier = 1.0f;
  EXPECT_EQ(gun->GetAmmoStoreAmount(), 32u);
  gun->AddInventoryBonus(gun.get());  // its rounds were taken: nothing
  EXPECT_EQ(gun->GetAmmoStoreAmount(), 32u);

  // Dropped, the holder's rounds leave with the gun.
  gun->SetTotalAmmoForDroppedGun(gun->GetTotalAmmo());
  EXPECT_EQ(gun->m_weaponStatArr[0].ammoStart, 40u);
  EXPECT_EQ(player->m_ammoStore.GetAmmo(gun->m_ammoType), 0u);
  // The gun is a local and goes at the end of the test, so its tie to the player is cut first; the
  // other tests with a player do the same.
  gun->SetOwner(nullptr);
}

TEST_F(GunTest, PlayerAndNPCStatisticsAndLevels) {
  auto gun = MakeGun([](W::ChunkedPacketWriter& w) {
    w.Word(21, 1).Word(26, 1);
    // NPC entry k + 1 gets damage 10 * (k + 1), so the damage read back tells which entry was
    // chosen.
    for (std::uint32_t k = 0; k < 5; ++k) w.Float(29 + 7 * k, 10.0f * static_cast<float>(k + 1));
  });
  gun->SetStatsToPlayerVersion(false);
  EXPECT_EQ(gun->m_gunFlags & 0x24u, 0x24u) << "player's gun, infinite as the data says";
  // Bit 0x40 is what the data said about infinite ammunition and 0x20 is the state in force. With
  // the first cleared, the player version takes the second away too.
  gun->m_gunFlags &= ~0x40u;
  gun->SetStatsToPlayerVersion(false);
  EXPECT_EQ(gun->m_gunFlags & 0x20u, 0u);
  gun->m_gunFlags &= ~Gun::kFlagPlayersGun;
  // Level 0 uses entry 1, levels 1, 3 and 5 their own entries, and 6, past the end, falls back to
  // entry 3.
  for (const auto& [level, damage] : {std::pair{0u, 10.0f}, {1u, 10.0f}, {3u, 30.0f}, {5u, 50.0f}, {6u, 30.0f}}) {
    gun->SetStatsToNPCVersion(level);
    EXPECT_NE(gun->m_gunFlags & Gun::kFlagInfiniteAmmo, 0u);
    EXPECT_FLOAT_EQ(gun->m_stats.damagePerShot, damage) << level;
  }
  gun->m_bNPCStatsReadyToUse = 0;
  // Without NPC statistics marked ready, level 4 gives entry 3's 30 and not entry 4's 40.
  gun->SetStatsToNPCVersion(4);
  EXPECT_FLOAT_EQ(gun->m_stats.damagePerShot, 30.0f);
  Gun::s_damageFromNPCMultiplier = 0.5f;
  // Half of 30: the multiplier applies because the gun is no longer the player's.
  EXPECT_FLOAT_EQ(gun->GetDamagePerShot(), 15.0f);
  Gun::s_damageFromNPCMultiplier = 1.0f;

  gun->SetItemType(22);  // revolver, level 0
  // The clip holds more than level 2 allows, so SetLevel must cut it from 8 to 5. Level and item
  // type follow each other both ways: level 2 turns type 22 into 26, and type 30 sets level 3.
  gun->m_AmmoInClip = 8;
  gun->m_levelStats[2].ammoClipSize = 5;
  gun->SetLevel(2);
  EXPECT_EQ(gun->m_level, 2u);
  EXPECT_EQ(gun->m_AmmoInClip, 5u) << "cut to the new clip";
  EXPECT_EQ(gun->m_itemType, 26);
  EXPECT_FLOAT_EQ(gun->m_stats.damagePerShot, 300.0f);
  gun->SetLevel(4);
  EXPECT_EQ(gun->m_level, 2u) << "above 3 is ignored";
  gun->SetItemType(30);
  EXPECT_EQ(gun->m_level, 3u);
  for (const auto& [type, rate] : {std::pair{22, 0.4f}, {27, 0.5f}, {32, 0.75f}, {38, 0.01f}}) {
    gun->SetItemType(static_cast<std::uint8_t>(type));
    // Set very low so that the type's own value shows: three of the types answer with a larger
    // one, while 38 returns the gun's 0.01.
    gun->m_stats.firingRate = 0.01f;
    EXPECT_FLOAT_EQ(gun->GetBurstFiringRate(), rate) << type;
  }
}

TEST_F(GunTest, ThePlayersSpreadShrinksOverTimeAndABumpRewindsIt) {
  Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  auto gun = MakeGun();
  gun->SetOwner(player);
  gun->SetStatsToPlayerVersion(false);
  player->m_playerSettings.m_reticuleElapsedShrinkTimeTuner = 1.0f;
  // The spread runs from 5 down to 0.5 over 5 s, which is 5 - 4.5 * t / 5. At 0 s it is 5, at 2.5
  // s it is 2.75, and at 9 s it stays at the minimum of 0.5.
  player->SetReticuleElapsedShrinkTime(0.0f);
  EXPECT_NEAR(gun->CalculateSpreadAtMaxRange(), 5.0f, 1e-4f);
  player->SetReticuleElapsedShrinkTime(2.5f);
  EXPECT_NEAR(gun->CalculateSpreadAtMaxRange(), 2.75f, 1e-3f);
  player->SetReticuleElapsedShrinkTime(9.0f);
  EXPECT_NEAR(gun->CalculateSpreadAtMaxRange(), 0.5f, 1e-4f);
  // A bump sets the clock back to the time at which the spread was that much wider: 0.5 + 1 = 1.5.
  // A bump of 100 stops at the maximum of 5.
  gun->BumpSpreadAtMaxRange(1.0f);
  EXPECT_NEAR(gun->CalculateSpreadAtMaxRange(), 1.5f, 1e-3f);
  gun->BumpSpreadAtMaxRange(100.0f);
  EXPECT_NEAR(gun->CalculateSpreadAtMaxRange(), 5.0f, 1e-3f);

  player->m_playerSettings.m_reticuleMaxSizeTuner = 2.0f;
  float mn = 0.0f, mx = 0.0f, rate = 0.0f;
  gun->GetMinMaxSpread(mn, mx, rate);
  EXPECT_FLOAT_EQ(mx, 10.0f);
  player->SetBehaviorFlag(32 + 23, true);  // free aim: lower minimum, same shrink time
  gun->GetMinMaxSpread(mn, mx, rate);
  EXPECT_FLOAT_EQ(mn, 0.15f);
  // The span grows from 10 - 0.5 = 9.5 to 10 - 0.15 = 9.85 and the rate drops in proportion. Rate
  // times span stays 1.9 a second, so the reticule closes at the same speed.
  EXPECT_NEAR(rate, 0.2f * 9.5f / 9.85f, 1e-6f);
  player->SetBehaviorFlag(32 + 23, false);
  player->m_playerSettings.m_reticuleMaxSizeTuner = 1.0f;

  // Not the player's gun: the holder keeps no clock for it... the sentient's
  // default of 0 gives the widest spread.
  gun->m_gunFlags &= ~Gun::kFlagPlayersGun;
  player->SetReticuleElapsedShrinkTime(0.0f);
  EXPECT_NEAR(gun->CalculateSpreadAtMaxRange(), 5.0f, 1e-4f);

  gun->SetPosition(ZwV3d{0.0f, 0.0f, 0.0f});
  // The spread is given at the full range of 100, so at 50 it is half of 5.
  player->m_AimPos = ZwV3d{0.0f, 0.0f, 50.0f};
  EXPECT_NEAR(gun->CalculateSpreadAtAimPos(), 2.5f, 0.01f);
  player->m_AimPos = ZwV3d{0.0f, 0.0f, 150.0f};
  EXPECT_FLOAT_EQ(gun->CalculateSpreadAtAimPos(), -1.0f) << "out of range";
  gun->SetOwner(nullptr);
}

TEST_F(GunTest, UseFiresFromTheClipAndAnEmptyClipClicks) {
  Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  // Asks for 40 pellets, more than the 32 a shot can carry, and gives the shot a loudness.
  auto gun = MakeGun([](W::ChunkedPacketWriter& w) { w.Word(19, 40).Word(17, 9); });
  gun->m_AmmoInClip = 1;
  gun->Use(0);
  EXPECT_EQ(gun->m_AmmoInClip, 1u) << "no owner: nothing";
  EXPECT_EQ(gun->m_lastTimeSoundSent, 0u);
  gun->SetOwner(player);
  gun->m_pAmmoStore = &player->m_ammoStore;
  gun->SetStatsToPlayerVersion(false);
  player->m_ammoStore.SetAmmo(gun->m_ammoType, 5);
  gun->m_AmmoInClip = 1;
  // Walls all round 60 m off take every pellet.
  weapontest::BulletTarget& room = MakeTarget();
  weapontest::BulletRange range(world);
  range.AddRoom(gun->GetPosition(), 60.0f, &room);
  // A gunshot is heard again only after a gap, and this gun's last time is 0. Moving the clock on
  // lets this shot be heard and gives the stamp checked below a value of its own.
  TULM::Time::g_simTimeElapsedMSec += 1000;
  gun->Use(0);
  EXPECT_EQ(gun->m_AmmoInClip, 0u);
  ASSERT_EQ(room.records.size(), 32u) << "pellets capped at the window mask's width";
  for (const WU::DamageData& d : room.records) {
    EXPECT_EQ(d.m_inflictor.Get(), player);
    EXPECT_EQ(d.m_type, WU::DAMAGE_TYPE_GUN);
  }
  EXPECT_EQ(gun->m_lastTimeSoundSent, TULM::Time::g_simTimeElapsedMSec);

  gun->Use(0);  // the player's click on an empty clip does not reload
  EXPECT_EQ(gun->m_AmmoInClip, 0u);
  EXPECT_EQ(room.records.size(), 32u);
  gun->m_gunFlags &= ~Gun::kFlagPlayersGun;  // anyone else's empty gun reloads
  // The clip has room for 8 and the store holds 5, so all five move. This call only reloads; the
  // next one fires.
  gun->Use(0);
  EXPECT_EQ(gun->m_AmmoInClip, 5u);

  // A frame of NaN never reaches the physics, but the round is spent.
  ZwMatrix m = *gun->GetMatrix();
  m.at = ZwV3d{std::nanf(""), 0.0f, 1.0f};
  gun->SetMatrix(m);
  gun->Use(0);
  EXPECT_EQ(room.records.size(), 32u);
  // One of the five rounds is gone although no pellet was recorded.
  EXPECT_EQ(gun->m_AmmoInClip, 4u);
  gun->SetOwner(nullptr);
}

TEST_F(GunTest, FreeAimBeyondTheRangeLengthensTheShotAndWidensIt) {
  Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  auto gun = MakeGun();
  gun->SetOwner(player);
  gun->m_pAmmoStore = &player->m_ammoStore;
  gun->SetPosition(ZwV3d{0.0f, 0.0f, 0.0f});
  ZwV3d muzzle{};
  // Distances are measured from the muzzle, not from the gun's own position.
  gun->GetMuzzlePosition(&muzzle, nullptr, nullptr, nullptr);
  player->SetBehaviorFlag(32 + 23, true);
  player->SetPlayerFlag(TULM::Modules::PlayerFlags::TargetLockedOn);
  weapontest::BulletTarget& wall = MakeTarget();
  weapontest::BulletRange walls(world);
  // Each row has the aim distance, the range the shot should get and the spread added. At 110 the
  // shot reaches 3 past the aim and widens by 1.2; at 99 it also reaches 3 further, but the aim is
  // within the range of 100 and nothing is added. At 130 the aim is too far off and the range
  // stays 100.
  for (const auto& [distance, range, extra] : {std::tuple{110.0f, 113.0f, 1.2f}, {50.0f, 100.0f, 0.0f},
                                               {99.0f, 102.0f, 0.0f}, {130.0f, 100.0f, 0.0f}}) {
    SCOPED_TRACE(distance);
    player->m_AimPos = ZwV3d{muzzle.x, muzzle.y, muzzle.z + distance};
    const float spread = gun->CalculateSpreadAtMaxRange();
    // A wall just short of the shot's range is hit where the seeded
    // spread puts the pellet; one just beyond it is not reached.
    walls.Clear();
    // The box is 0.05 thick each way and its centre is 0.05 further, so its front face is exactly
    // at `near`.
    const float near = range - 0.3f;
    walls.AddBox(ZwV3d{muzzle.x, muzzle.y, muzzle.z + near + 0.05f}, ZwV3d{60.0f, 60.0f, 0.05f},
                 TULM::Havok::LAYER_OBJECT, &wall);
    ZpRandomSeed(91);
    // The same seed is set again before Fire, so these are the numbers the shot will draw. It
    // works only while the order here, two fractions and then the angle, matches the order in the
    // shot.
    const float r1 = WU::RandomFraction(), r2 = WU::RandomFraction(), a = 6.2831850f * WU::RandomFraction();
    ZpRandomSeed(91);
    gun->m_AmmoInClip = 1;
    gun->Fire();
    ASSERT_EQ(wall.records.size(), 1u);
    const ZwV3d hit = wall.records[0].m_origin;
    const float s = spread + extra;
    // The spread is the radius at the full range, so it shrinks by near / range at the wall; for
    // the first row that is 112.7 / 113.
    const float expected = s * std::hypot(r1 * std::sin(a), r2 * std::cos(a)) * near / range;
    EXPECT_NEAR(std::hypot(hit.x - muzzle.x, hit.y - muzzle.y), expected, 2e-3f);
    walls.Clear();
    // The front face is now 0.3 beyond the range. The record count must stay at the 1 left by the
    // first shot.
    walls.AddBox(ZwV3d{muzzle.x, muzzle.y, muzzle.z + range + 0.35f}, ZwV3d{60.0f, 60.0f, 0.05f},
                 TULM::Havok::LAYER_OBJECT, &wall);
    gun->m_AmmoInClip = 1;
    gun->Fire();
    EXPECT_EQ(wall.records.size(), 1u) << "beyond the range";
    // The same wall object serves every row, so its records are cleared for the next.
    wall.records.clear();
  }
  player->SetBehaviorFlag(32 + 23, false);
  player->ClearPlayerFlag(TULM::Modules::PlayerFlags::TargetLockedOn);
  gun->SetOwner(nullptr);
}

// Pellets beyond the window mask's 32 are never fired; data asking for more
// is said once, however many guns ask.
TEST_F(GunTest, TooManyPelletsAreSaidOnce) {
  qmtest::ChannelReports reports(TULM::Framework::SimManager::ReportChannel());
  auto a = MakeGun([](W::ChunkedPacketWriter& w) { w.Word(19, 33); });
  auto b = MakeGun([](W::ChunkedPacketWriter& w) { w.Word(19, 1000); });
  // At most one and not exactly one: the report is made once for all guns, and an earlier test in
  // the same run that asks for 40 pellets may have used it up.
  EXPECT_LE(reports.Count("pellets per shot, at most 32 are fired"), 1);
  EXPECT_EQ(33u, a->m_numProjectilesPerShot) << "the data is kept; the shot is capped";
}

// The ammunition multiplier of the player's attributes: truncated toward
// zero, no number and negative give 0, past the range the largest count.
TEST_F(GunTest, MultipliedAmmunitionSaturates) {
  const float saved = Gun::s_ammoPickupMultiplier;
  const struct {
    float multiplier;
    std::uint32_t n, want;
  } cases[] = {{1.5f, 7, 10},  {-2.0f, 7, 0}, {std::numeric_limits<float>::quiet_NaN(), 7, 0},
               {1e30f, 7, 0xFFFFFFFFu}, {1.0f, 0xFFFFFFFFu, 0xFFFFFFFFu}};
  // 1.5 * 7 is 10.5, cut to 10. 0xFFFFFFFF has no exact float and rounds up to 2^32, one past the
  // largest count, so even a multiplier of 1 needs the upper limit.
  for (const auto& c : cases) {
    Gun::s_ammoPickupMultiplier = c.multiplier;
    EXPECT_EQ(c.want, Gun::MultiplyAmmo(c.n)) << c.multiplier << " x " << c.n;
  }
  // Static, so the value found at the start is put back for the tests that follow.
  Gun::s_ammoPickupMultiplier = saved;
}

// The characters hear a gunshot at most once every 250 ms of simulation
// time, from the gun's place at the gun's loudness.
TEST_F(GunTest, TheGunshotIsHeardAtMostEvery250ms) {
  // The message id is shared by the whole run and is opened only if nobody has done so yet.
  if (TULM::AISound::iMsgAISound.IsNull()) TULM::AISound::AISound_Open();
  struct Ears : PXD::CEventHandler {
    void HandleEvents(PXD::CMsg& msg) override {
      if (!msg.IsMsg(TULM::AISound::iMsgAISound)) return;
      const auto* sound = static_cast<const TULM::AISound::AISoundData*>(msg.pData);
      // The fields are copied out during the event, so nothing later depends on the sender's data.
      ++heard;
      type = sound->m_type;
      volume = sound->m_volume;
    }
    int heard = 0;
    std::uint32_t type = 0, volume = 0;
  } ears;
  ears.LinkMsg(TULM::AISound::iMsgAISound);
  auto gun = MakeGun([](W::ChunkedPacketWriter& w) { w.Word(17, 9); });
  // Well past the gun's last sound time of 0, so the first shot is not held back.
  TULM::Time::g_simTimeElapsedMSec = 10000;
  gun->PlayFireSound();
  EXPECT_EQ(1, ears.heard);
  EXPECT_EQ(TULM::AISound::AISOUNDTYPE_GUNSHOT, ears.type);
  EXPECT_EQ(9u, ears.volume);
  // Exactly 250 ms after the first shot is still silent and 251 ms is heard: the gap must be
  // exceeded, not just reached.
  TULM::Time::g_simTimeElapsedMSec += 250;
  gun->PlayFireSound();
  EXPECT_EQ(1, ears.heard) << "250 ms later: not yet";
  TULM::Time::g_simTimeElapsedMSec += 1;
  gun->PlayFireSound();
  EXPECT_EQ(2, ears.heard);
  // Unlinked by hand, because ears is a local and has no destructor of its own to do it.
  ears.UnLinkMsg(TULM::AISound::iMsgAISound);
}

}  // namespace
