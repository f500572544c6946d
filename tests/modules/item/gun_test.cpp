// A gun's ammunition arithmetic: the clip bounded by its size, reloads from
// the store (or an endless one), a dropped gun's rounds, and the burst rate
// by the gun's slot in its owner's inventory.
#include <gtest/gtest.h>

#include <memory>

#include "modules/item/item.h"
#include "../player/player_test_support.h"

namespace {

using TULM::Modules::Gun;
using TULM::Modules::Player;
namespace W = quillmoor::writers;

class GunAmmo : public playertest::PlayerWorld {
 protected:
  std::unique_ptr<Gun> MakeGun(int clipSize, int inClip, int store, int limit = 0) {
    auto gun = std::make_unique<Gun>(Bind(W::ChunkedPacketWriter("Gun").Finish()));
    gun->m_AmmoClipSize = clipSize;
    gun->m_AmmoInClip = inClip;
    gun->m_AmmoStore = store;
    gun->m_AmmoLimit = limit;
    gun->m_firingRate = 0.2f;
    return gun;
  }
};

TEST_F(GunAmmo, TheClipHoldsAtMostItsSize) {
  auto gun = MakeGun(6, 0, 0);
  for (const auto& [asked, held] : {std::pair{10, 6}, {3, 3}, {-1, 0}, {6, 6}}) {
    gun->SetAmmoInClip(asked);
    EXPECT_EQ(gun->m_AmmoInClip, held) << asked;
  }
}

TEST_F(GunAmmo, AReloadMovesWhatFitsFromTheStore) {
  struct Case {
    int inClip, store;
    bool infinite;
    bool reloads;
    int clipAfter, storeAfter;
  };
  for (const Case& c : {Case{2, 10, false, true, 6, 6}, Case{2, 1, false, true, 3, 0}, Case{0, 0, false, false, 0, 0},
                        Case{6, 4, false, true, 6, 4}, Case{1, 10, true, true, 6, 10}}) {
    auto gun = MakeGun(6, c.inClip, c.store);
    if (c.infinite) gun->m_gunFlags |= Gun::kFlagInfiniteAmmo;
    const bool would = gun->WouldReloadingDoAnything();
    EXPECT_EQ(gun->Reload(), c.reloads);
    EXPECT_EQ(gun->m_AmmoInClip, c.clipAfter);
    EXPECT_EQ(gun->m_AmmoStore, c.storeAfter);
    EXPECT_EQ(would, c.inClip == 0 && c.inClip + c.store > 0);
    EXPECT_EQ(gun->HasAmmo(), c.clipAfter + c.storeAfter > 0);
  }
}

TEST_F(GunAmmo, ADroppedGunCarriesAClipAndTheRestUpToItsLimit) {
  auto gun = MakeGun(6, 0, 0, 10);
  gun->SetTotalAmmoForDroppedGun(20);
  EXPECT_EQ(gun->m_AmmoInClip, 6);
  EXPECT_EQ(gun->m_AmmoStore, 10);
  gun->SetTotalAmmoForDroppedGun(4);
  EXPECT_EQ(gun->m_AmmoInClip, 4);
  EXPECT_EQ(gun->m_AmmoStore, 0);
}

TEST_F(GunAmmo, TheBurstRateFollowsTheOwnersSlot) {
  auto gun = MakeGun(6, 6, 0);
  EXPECT_FLOAT_EQ(gun->GetBurstFiringRate(), 0.2f) << "no owner";
  Player* player = MakePlayer({0.0f, 0.0f, 0.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  gun->SetOwner(player);
  for (const auto& [slot, rate] : {std::pair{0u, 0.4f}, {1u, 0.5f}, {2u, 0.75f}, {5u, 0.2f}}) {
    for (unsigned int s = 0; s < 11; ++s) player->m_inventoryManager.SetItemInSlot(s, nullptr);
    player->m_inventoryManager.SetItemInSlot(slot, gun.get());
    EXPECT_FLOAT_EQ(gun->GetBurstFiringRate(), rate) << slot;
  }
  for (unsigned int s = 0; s < 11; ++s) player->m_inventoryManager.SetItemInSlot(s, nullptr);
  gun->SetOwner(nullptr);
}

}  // namespace

namespace {

TEST_F(GunAmmo, TheMuzzleIsTheGunsFrameAndAnyOutputMayBeLeftOut) {
  auto gun = MakeGun(6, 6, 0);
  gun->SetPosition(ZwV3d{1.0f, 2.0f, 3.0f});
  ZwV3d pos{}, at{};
  gun->GetMuzzlePosition(&pos, &at, nullptr, nullptr);
  EXPECT_EQ(pos.x, 1.0f);
  EXPECT_EQ(pos.z, 3.0f);
  EXPECT_NEAR(at.x * at.x + at.y * at.y + at.z * at.z, 1.0f, 1e-5f);
  gun->GetMuzzlePosition(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace
