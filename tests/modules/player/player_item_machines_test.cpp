// The reload, reveal-item, switch-item and inventory-browser machines on a
// player: clip choice, when the clip is refilled, the flags they set and
// give back, and how browsing walks the inventory and commits its choice.
#include <gtest/gtest.h>

#include <memory>

#include "modules/interestpoints/interest_point_manager.h"
#include "modules/item/item.h"
#include "modules/player/player_inventory_browser_sm.h"
#include "modules/player/player_reload_reveal_switch_sm.h"
#include "player_test_support.h"

namespace playertest {
namespace {

namespace M = TULM::Modules;
using M::PlayerInventoryBrowserSM;
using M::PlayerReloadSM;
using M::PlayerRevealItemSM;
using M::PlayerSwitchItemSM;
using M::PlayerUpperBodyInfo;

constexpr int kBehaviorCrouched = 1;
constexpr int kBehaviorDrawn = 9;
constexpr int kBehaviorRevealing = 27;
constexpr int kBehaviorSwitching = 29;
constexpr int kBehaviorReloading = 31;
constexpr int kBehaviorFaceToFace = 37;

class ItemMachines : public PlayerWorld {
 protected:
  template <typename T>
  T* MakeItem(Player& p) {
    W::ChunkedPacketWriter w(T::kClassId == M::Gun::kClassId ? "Gun" : "Item");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    auto* item = new T(Bind(w.Finish()));
    item->SetOwner(&p);
    items.emplace_back(item);
    return item;
  }
  M::Gun* MakeGun(Player& p, int clip, int size, int store) {
    M::Gun* gun = MakeItem<M::Gun>(p);
    gun->m_AmmoInClip = clip;
    gun->m_AmmoClipSize = size;
    gun->m_pAmmoStore = &p.m_ammoStore;
    p.m_ammoStore.SetAmmo(gun->m_ammoType, static_cast<std::uint32_t>(store));
    return gun;
  }
  template <typename SM>
  std::unique_ptr<SM> Machine(Player& p, const char* table) {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = &p;
    std::unique_ptr<SM> sm(static_cast<SM*>(smManager->CreateStateMachine(
        SM::kStateMachineID, TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName(table), &params)));
    if (sm != nullptr) sm->InitializeState(0, kStepSeconds);
    return sm;
  }
  // Updates until the machine ends itself; the frames it took.
  int RunOut(std::unique_ptr<TULM::StateMachineSys::StateMachine> sm) {
    int frames = 0;
    TULM::StateMachineSys::StateMachine* running = sm.release();
    for (; frames < 300 && running != nullptr; ++frames) {
      std::uint32_t changed = 0;
      TULM::Time::g_simTimeElapsedMSec += kFrameMs;
      running = running->Update(0, kStepSeconds, 0, changed, 0);
    }
    EXPECT_EQ(running, nullptr) << "still running";
    return frames;
  }
  void TearDown() override {
    for (Player* p : made) p->m_pActiveItem = nullptr;
    items.clear();
    PlayerWorld::TearDown();
  }
  std::vector<std::unique_ptr<M::Item>> items;
};

// The clip and its tuner by reload type: the shotgun's crouched clip, and
// any type outside 0..3 as the pistol.
TEST_F(ItemMachines, ReloadClipFollowsTheGunsReloadType) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  M::PlayerSettings settings;
  settings.m_pistolAnimationTuner = 1.5f;
  settings.m_revolverAnimationTuner = 2.5f;
  settings.m_tommygunAnimationTuner = 3.5f;
  settings.m_shotgunAnimationTuner = 4.5f;
  struct Case {
    std::uint32_t type;
    bool crouched;
    std::uint32_t clip;
    float speed;
  } cases[] = {
      {0, false, 0x6E93BB28, 1.5f}, {1, false, 0x98ED6D87, 2.5f}, {2, true, 0x3C40DF46, 3.5f},
      {3, false, 0xB7CD761E, 4.5f}, {3, true, 0xD5C2FB9B, 4.5f},  {7, true, 0x6E93BB28, 1.5f},
  };
  M::Gun* gun = MakeGun(*p, 0, 6, 6);
  for (const Case& c : cases) {
    gun->m_reloadAnimType = c.type;
    const PlayerReloadSM::ReloadAnim anim = PlayerReloadSM::ChooseReloadAnim(gun, c.crouched, settings);
    EXPECT_EQ(anim.clip, c.clip) << "type " << c.type << " crouched " << c.crouched;
    EXPECT_EQ(anim.speed, c.speed) << "type " << c.type;
  }
  EXPECT_EQ(PlayerReloadSM::ChooseReloadAnim(nullptr, true, settings).clip, 0x6E93BB28u);
}

// The rounds move when the reload starts; the store pays for them unless it
// is infinite; the flags go when the machine does.
TEST_F(ItemMachines, ReloadRefillsTheClipWhenItStarts) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  M::Gun* gun = MakeGun(*p, 1, 6, 3);
  p->m_pActiveItem = gun;
  p->SetBehaviorFlag(kBehaviorCrouched, true);
  gun->m_reloadAnimType = 3;
  auto sm = Machine<PlayerReloadSM>(*p, "playerReloadStateTable");
  ASSERT_NE(sm, nullptr);
  EXPECT_EQ(gun->m_AmmoInClip, 4);
  EXPECT_EQ(gun->GetAmmoStoreAmount(), 0u);
  EXPECT_TRUE(sm->m_ReloadDone);
  EXPECT_TRUE(p->GetBehaviorFlag(kBehaviorReloading));
  EXPECT_TRUE(p->TestPlayerFlag(PF::ConcealingItem));
  sm.reset();
  EXPECT_FALSE(p->GetBehaviorFlag(kBehaviorReloading));
  EXPECT_FALSE(p->TestPlayerFlag(PF::ConcealingItem));

  gun->m_AmmoInClip = 0;
  p->m_ammoStore.SetAmmo(gun->m_ammoType, 2);
  gun->m_gunFlags = M::Gun::kFlagInfiniteAmmo;
  EXPECT_GE(RunOut(Machine<PlayerReloadSM>(*p, "playerReloadStateTable")), 1);
  EXPECT_EQ(gun->m_AmmoInClip, 2);
  EXPECT_EQ(gun->GetAmmoStoreAmount(), 2u) << "an infinite store is kept";
  EXPECT_FALSE(p->GetBehaviorFlag(kBehaviorReloading));
}

// The draw clip by item; with no item the generic one. The reveal sets its
// flag, takes the request and puts up the drawn-weapon point.
TEST_F(ItemMachines, RevealClipAndFlags) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(PlayerRevealItemSM::ChooseRevealClip(nullptr), 0x61FFFCC9u);
  M::Item* bat = MakeItem<M::Item>(*p);
  bat->m_itemHandUse = 2;
  EXPECT_EQ(PlayerRevealItemSM::ChooseRevealClip(bat), 0x3DD3A028u);
  M::Gun* tommy = MakeGun(*p, 0, 0, 0);
  tommy->m_itemHandUse = 2;
  EXPECT_EQ(PlayerRevealItemSM::ChooseRevealClip(tommy), 0x08986BBAu);
  tommy->m_itemHandUse = 1;
  EXPECT_EQ(PlayerRevealItemSM::ChooseRevealClip(tommy), 0x61FFFCC9u);

  p->SetPlayerFlag(PF::RevealRequested);
  auto sm = Machine<PlayerRevealItemSM>(*p, "playerRevealItemStateTable");
  ASSERT_NE(sm, nullptr);
  EXPECT_TRUE(p->GetBehaviorFlag(kBehaviorRevealing));
  EXPECT_FALSE(p->TestPlayerFlag(PF::RevealRequested));
  EXPECT_EQ(p->m_weaponInterestPoint.Get() != nullptr, TULM::Modules::InterestPointManager::GetSingletonPtr() != nullptr);
  EXPECT_TRUE(sm->IsDoneRevealing()) << "nothing plays on slot 0 with no clip data";
  EXPECT_EQ(RunOut(std::move(sm)), 1);
  EXPECT_FALSE(p->GetBehaviorFlag(kBehaviorRevealing));
}

// A switch with no item plays nothing and ends at once; its flag lives as
// long as the machine.
TEST_F(ItemMachines, SwitchWithoutAnItemEndsAtOnce) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  auto sm = Machine<PlayerSwitchItemSM>(*p, "playerSwitchItemStateTable");
  ASSERT_NE(sm, nullptr);
  EXPECT_TRUE(p->GetBehaviorFlag(kBehaviorSwitching));
  const int frames = RunOut(std::move(sm));
  EXPECT_LE(frames, 2) << "init passes after one update, then the switch is done";
  EXPECT_FALSE(p->GetBehaviorFlag(kBehaviorSwitching));
}

// Next and previous walk the filled slots in order, wrapping, from the
// current slot; an empty inventory gives nothing.
TEST_F(ItemMachines, NextAndPreviousWeaponsWrapOverFilledSlots) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  M::InventoryManager& inv = p->GetInventoryManager();
  EXPECT_EQ(inv.GetNextWeapon(), nullptr);
  EXPECT_EQ(inv.GetPreviousWeapon(), nullptr);
  M::Item* a = MakeItem<M::Item>(*p);
  M::Item* b = MakeItem<M::Item>(*p);
  M::Item* c = MakeItem<M::Item>(*p);
  inv.SetItemInSlot(1, a);
  inv.SetItemInSlot(4, b);
  inv.SetItemInSlot(10, c);
  EXPECT_EQ(inv.GetNextWeapon(), a);
  EXPECT_EQ(inv.GetNextWeapon(), b);
  EXPECT_EQ(inv.GetNextWeapon(), c);
  EXPECT_EQ(inv.GetNextWeapon(), a);
  EXPECT_EQ(inv.GetPreviousWeapon(), c);
  EXPECT_EQ(inv.GetPreviousWeapon(), b);
}

// Browsing is refused while reloading, face to face, or with switching
// disabled; with a holstered item it plays nothing and leaves use and reload
// alone; with a drawn item it holsters and blocks them until cleared.
TEST_F(ItemMachines, BrowseStartsOnlyWhenSwitchingIsAllowed) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  auto sm = Machine<PlayerInventoryBrowserSM>(*p, "playerInventoryBrowserStateTable");
  ASSERT_NE(sm, nullptr);
  PlayerUpperBodyInfo& upper = p->m_UpperBodyInfo;

  p->SetBehaviorFlag(kBehaviorReloading, true);
  EXPECT_FALSE(sm->TryToInitiateSwitch());
  p->SetBehaviorFlag(kBehaviorReloading, false);
  p->SetBehaviorFlag(kBehaviorFaceToFace, true);
  EXPECT_FALSE(sm->TryToInitiateSwitch());
  p->SetBehaviorFlag(kBehaviorFaceToFace, false);
  p->m_F2FInfo.m_enabledBehaviors &= ~0x04u;
  EXPECT_FALSE(sm->TryToInitiateSwitch());
  p->m_F2FInfo.m_enabledBehaviors |= 0x04u;
  upper.Disable(PlayerUpperBodyInfo::kSwitchItem);
  EXPECT_FALSE(sm->TryToInitiateSwitch());
  upper.Enable(PlayerUpperBodyInfo::kSwitchItem);

  ASSERT_TRUE(sm->TryToInitiateSwitch());
  EXPECT_FALSE(sm->m_bDrawNewActiveItem);
  EXPECT_FALSE(sm->m_HasSecondaryAnim);
  EXPECT_FALSE(p->GetBehaviorFlag(kBehaviorSwitching));
  EXPECT_TRUE(upper.AreBehaviorsEnabled(PlayerUpperBodyInfo::kUseItem | PlayerUpperBodyInfo::kReload));

  p->SetBehaviorFlag(kBehaviorDrawn, true);
  ASSERT_TRUE(sm->TryToInitiateSwitch());
  EXPECT_TRUE(sm->m_bDrawNewActiveItem);
  EXPECT_TRUE(p->GetBehaviorFlag(kBehaviorSwitching));
  EXPECT_TRUE(p->TestPlayerFlag(PF::ConcealingItem));
  EXPECT_FALSE(upper.AreBehaviorsEnabled(PlayerUpperBodyInfo::kUseItem));
  EXPECT_FALSE(upper.AreBehaviorsEnabled(PlayerUpperBodyInfo::kReload));
  sm.reset();
  EXPECT_FALSE(p->GetBehaviorFlag(kBehaviorSwitching));
  EXPECT_FALSE(p->TestPlayerFlag(PF::ConcealingItem));
  EXPECT_TRUE(upper.AreBehaviorsEnabled(PlayerUpperBodyInfo::kUseItem | PlayerUpperBodyInfo::kReload));
}

// The wheel's choice starts a browse by itself and is taken from the
// inventory; committing makes the browsed item the HUD's and clears the
// desired item.
TEST_F(ItemMachines, WheelChoiceIsBrowsedAndCommitted) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  M::Item* pistol = MakeItem<M::Item>(*p);
  auto sm = Machine<PlayerInventoryBrowserSM>(*p, "playerInventoryBrowserStateTable");
  ASSERT_NE(sm, nullptr);
  EXPECT_FALSE(sm->CheckTransition(0, kStepSeconds, 19, nullptr)) << "no wheel choice";
  p->GetInventoryManager().m_pWeaponWheelItem = pistol;
  ASSERT_TRUE(sm->CheckTransition(0, kStepSeconds, 19, nullptr));
  sm->WeaponWheelItem();
  EXPECT_EQ(sm->m_pCurrItem.Get(), pistol);
  EXPECT_EQ(p->GetInventoryManager().m_pWeaponWheelItem.Get(), nullptr);
  EXPECT_EQ(p->m_pHUDItem.Get(), pistol);
  EXPECT_GT(p->m_itemHUDUpdates, 0);
  p->m_pDesiredItem = pistol;
  sm->UpdatePlayerActiveItem();
  EXPECT_EQ(p->m_pDesiredItem.Get(), nullptr);
  EXPECT_NE(pistol->GetHideCount(), 0u) << "hidden until drawn";
}

// Next and previous are ignored while the wheel shows; the disable test
// watches switching, kept off by player flag 35.
TEST_F(ItemMachines, BrowserTestsOfWheelAndDisabling) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  auto sm = Machine<PlayerInventoryBrowserSM>(*p, "playerInventoryBrowserStateTable");
  ASSERT_NE(sm, nullptr);
  p->SetPlayerFlag(PF::WeaponWheelShowing);
  EXPECT_FALSE(sm->CheckTransition(0, kStepSeconds, 17, nullptr));
  EXPECT_FALSE(sm->CheckTransition(0, kStepSeconds, 18, nullptr));
  EXPECT_FALSE(sm->CheckTransition(0, kStepSeconds, 26, nullptr));
  p->m_UpperBodyInfo.Disable(PlayerUpperBodyInfo::kSwitchItem);
  EXPECT_TRUE(sm->CheckTransition(0, kStepSeconds, 26, nullptr));
  EXPECT_FALSE(sm->CheckTransition(0, kStepSeconds, 27, nullptr));
  p->SetPlayerFlag(35);
  EXPECT_FALSE(sm->CheckTransition(0, kStepSeconds, 26, nullptr));
  p->m_UpperBodyInfo.Enable(PlayerUpperBodyInfo::kSwitchItem);
  EXPECT_TRUE(sm->CheckTransition(0, kStepSeconds, 27, nullptr));
  p->SetBehaviorFlag(kBehaviorRevealing, true);
  EXPECT_TRUE(sm->CheckTransition(0, kStepSeconds, 29, nullptr));
}

}  // namespace
}  // namespace playertest

namespace playertest {
namespace {

// A browse run frame by frame with a holstered item: each press steps to
// the next weapon and restarts the wait; g_ExitDelay after the last press
// the browsed item is committed and the browser is idle again.
TEST_F(ItemMachines, BrowsingCommitsTheWaitAfterTheLastPress) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  M::Item* a = MakeItem<M::Item>(*p);
  M::Item* b = MakeItem<M::Item>(*p);
  p->GetInventoryManager().SetItemInSlot(1, a);
  p->GetInventoryManager().SetItemInSlot(4, b);
  auto sm = Machine<PlayerInventoryBrowserSM>(*p, "playerInventoryBrowserStateTable");
  ASSERT_NE(sm, nullptr);
  auto step = [&](std::uint16_t buttons) {
    Pad(buttons);
    std::uint32_t changed = 0;
    TULM::Time::g_simTimeElapsedMSec += kFrameMs;
    sm->Update(0, kStepSeconds, 0, changed, 0);
    return sm->GetCurrentStateIndex();
  };
  step(0);
  EXPECT_EQ(step(W::kPadRight), 1u) << "initialnextitem";
  EXPECT_EQ(sm->m_pCurrItem.Get(), a);
  EXPECT_FALSE(sm->m_bDrawNewActiveItem);
  EXPECT_FALSE(p->TestPlayerFlag(PF::ConcealingItem)) << "a holstered item switches without the flags";
  EXPECT_EQ(step(0), 6u) << "delay";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(step(0), 6u);
  EXPECT_EQ(step(W::kPadRight), 4u) << "nextitem";
  EXPECT_EQ(sm->m_pCurrItem.Get(), b);
  EXPECT_EQ(step(0), 6u) << "back to waiting";
  int frames = 1;
  std::uint32_t state = 6;
  bool committed = false;
  for (; frames < 40 && state != 0; ++frames) {
    state = step(0);
    committed = committed || state >= 7;
  }
  EXPECT_EQ(state, 0u) << "idle again";
  EXPECT_TRUE(committed);
  EXPECT_NEAR(frames * kStepSeconds, M::g_ExitDelay, 3 * kStepSeconds) << "the wait after the last press";
  EXPECT_NE(b->GetHideCount(), 0u) << "committed, hidden until drawn";
  EXPECT_EQ(a->GetHideCount(), 0u);
}

}  // namespace
}  // namespace playertest

namespace playertest {
namespace {

// Leaving through "disabled" makes the browsed item active; the machine's
// end does so only for an item the player still owns.
TEST_F(ItemMachines, TheBrowsedItemIsCommittedOnDisablingAndOnTheEndOnlyIfStillOwned) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  M::Gun* old = MakeGun(*p, 6, 6, 0);
  M::Gun* browsed = MakeGun(*p, 6, 6, 0);
  p->m_pActiveItem = old;
  {
    auto sm = Machine<M::PlayerInventoryBrowserSM>(*p, "playerInventoryBrowserStateTable");
    ASSERT_NE(sm, nullptr);
    sm->m_pCurrItem = browsed;
    sm->HandleStateMessage(0, kStepSeconds, 0, 50, nullptr);
    EXPECT_EQ(p->m_pActiveItem.Get(), browsed) << "disabled";
    EXPECT_EQ(p->m_pHUDItem.Get(), nullptr);
  }
  struct Case {
    bool owned;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    p->m_pActiveItem = old;
    browsed->SetOwner(c.owned ? p : nullptr);
    {
      auto sm = Machine<M::PlayerInventoryBrowserSM>(*p, "playerInventoryBrowserStateTable");
      ASSERT_NE(sm, nullptr);
      sm->m_pCurrItem = browsed;
    }
    EXPECT_EQ(p->m_pActiveItem.Get(), c.owned ? browsed : old) << (c.owned ? "owned" : "given away");
  }
  browsed->SetOwner(p);
}

}  // namespace
}  // namespace playertest

namespace playertest {
namespace {

// A drawn item browsed away from on a figure without holster and draw
// clips: the browsed stowed gun is committed and ends up in the hand, drawn
// and shown, not left hidden as it was in the inventory.
TEST_F(ItemMachines, BrowsingFromADrawnItemDrawsTheNewOneWithoutADrawClip) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  M::Gun* held = MakeGun(*p, 6, 6, 0);
  M::Gun* stowed = MakeGun(*p, 50, 50, 50);
  for (M::Gun* gun : {held, stowed}) gun->m_itemFlags |= M::Item::kFlagStowed;
  stowed->m_itemHandUse = 2;
  p->GetInventoryManager().SetItemInSlot(3, stowed);
  stowed->HideItemModel();
  p->m_pActiveItem = held;
  p->RevealActiveItem();
  ASSERT_TRUE(p->GetBehaviorFlag(kBehaviorDrawn));
  auto sm = Machine<PlayerInventoryBrowserSM>(*p, "playerInventoryBrowserStateTable");
  ASSERT_NE(sm, nullptr);
  auto step = [&](std::uint16_t buttons) {
    Pad(buttons);
    std::uint32_t changed = 0;
    TULM::Time::g_simTimeElapsedMSec += kFrameMs;
    sm->Update(0, kStepSeconds, 0, changed, 0);
    return sm->GetCurrentStateIndex();
  };
  step(0);
  EXPECT_EQ(step(W::kPadRight), 1u) << "initialnextitem";
  EXPECT_TRUE(sm->m_bDrawNewActiveItem);
  std::uint32_t state = 1;
  for (int frames = 0; frames < 60 && state != 0; ++frames) state = step(0);
  EXPECT_EQ(state, 0u) << "idle again";
  EXPECT_EQ(p->m_pActiveItem.Get(), stowed);
  EXPECT_TRUE(p->GetBehaviorFlag(kBehaviorDrawn));
  EXPECT_EQ(stowed->GetHideCount(), 0u) << "drawn but not shown";
  EXPECT_NE(held->GetHideCount(), 0u) << "put away";
  EXPECT_FALSE(p->GetBehaviorFlag(kBehaviorSwitching));
}

}  // namespace
}  // namespace playertest
