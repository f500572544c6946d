// The item use machines on a player: the first-use delay and the pacing of
// automatic and semi-automatic fire, the throw's cancels and fall-backs,
// and a disposable object taken, used and dropped.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/random.h"
#include "modules/destructible/destructible.h"
#include "modules/item/item.h"
#include "modules/player/player_state_machines.h"
#include "modules/player/player_use_item_sm.h"
#include "modules/weapons/bullet_attack.h"
#include "modules/weapons/throwable_attack.h"
#include "player_test_support.h"
#include "../weapons/bullet_range_support.h"
#include "../item/counting_items.h"

namespace playertest {
namespace {

namespace M = TULM::Modules;
using M::PlayerThrowItemSM;
using M::PlayerUseDisposableItemSM;
using M::PlayerUseItemSM;

constexpr int kBehaviorUsePending = 0;
constexpr int kBehaviorCrouched = 1;
constexpr int kBehaviorDrawn = 9;
constexpr int kBehaviorCorner = 17;
constexpr int kBehaviorUsing = 30;
constexpr int kBehaviorFreeAim = 55;
constexpr int kBehaviorUseEndPose = 61;
constexpr int kBehaviorUseStartPose = 62;

std::uint32_t& Now() { return TULM::Time::g_simTimeElapsedMSec; }

class UseItem : public PlayerWorld {
 protected:
  // Shots draw their spread from the engine generator.
  void RegisterPlugins() override {
    PlayerWorld::RegisterPlugins();
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    Now() = 10000;
  }
  void TearDown() override {
    for (Player* p : made) {
      p->m_pActiveItem = nullptr;
      p->m_EOITarget = nullptr;
    }
    items.clear();
    objects.clear();
    PlayerWorld::TearDown();
  }
  const PXD::CAttributePacket& Packet(const char* cls) {
    W::ChunkedPacketWriter w(cls);
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 2, 1});
    return Bind(w.Finish());
  }
  M::Gun* GiveGun(Player& p, bool automatic, int clip, float rate = 0.2f) {
    auto* gun = new itemtest::CountingGun(Packet("Gun"));
    items.emplace_back(gun);
    gun->SetOwner(&p);
    if (automatic) gun->m_gunFlags |= M::Gun::kFlagAutomatic;
    gun->m_AmmoInClip = clip;
    gun->m_AmmoClipSize = clip;
    gun->m_stats.firingRate = rate;
    p.m_pActiveItem = gun;
    p.SetBehaviorFlag(kBehaviorDrawn, true);
    return gun;
  }
  M::Destructible* MakeObject(std::uint32_t flags) {
    objects.emplace_back(std::make_unique<M::Destructible>(Packet("Destructible")));
    objects.back()->m_destructibleFlags = flags;
    return objects.back().get();
  }
  template <typename SM>
  std::unique_ptr<SM> Machine(Player& p, const char* table, bool enter = true) {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = &p;
    std::unique_ptr<SM> sm(static_cast<SM*>(smManager->CreateStateMachine(
        SM::kStateMachineID, TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName(table), &params)));
    if (sm != nullptr && enter) sm->InitializeState(0, kStepSeconds);
    return sm;
  }
  // The player locked on and facing his target.
  static void Aim(Player& p) {
    p.SetPlayerFlag(PF::TargetLockedOn);
    p.SetPlayerFlag(3);
  }
  std::vector<std::unique_ptr<M::Item>> items;
  std::vector<std::unique_ptr<M::Destructible>> objects;
};

// The delay of each event: nothing without a drawn gun; the uncrouch gives
// the crouch delay (100 more for a one-handed gun while strafing), every
// other event 150.
TEST_F(UseItem, DelayingEventsAndTheCrouchDelay) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(PlayerUseItemSM::CalculateDelayFromEvent(nullptr, M::USEITEM_DELAYING_EVENT_DEFAULT), 0u);
  EXPECT_EQ(PlayerUseItemSM::CalculateDelayFromEvent(p, M::USEITEM_DELAYING_EVENT_DEFAULT), 0u) << "no gun";
  M::Gun* gun = GiveGun(*p, false, 6);
  gun->m_crouchFireDelay = 300;
  p->SetBehaviorFlag(kBehaviorDrawn, false);
  EXPECT_EQ(PlayerUseItemSM::CalculateDelayFromEvent(p, M::USEITEM_DELAYING_EVENT_FIRSTTARGET), 0u) << "holstered";
  p->SetBehaviorFlag(kBehaviorDrawn, true);
  struct Case {
    int event;
    int strafe;
    std::uint8_t hands;
    std::uint32_t delay;
  } cases[] = {
      {M::USEITEM_DELAYING_EVENT_UNCROUCH, 0, 1, 300}, {M::USEITEM_DELAYING_EVENT_UNCROUCH, 2, 1, 400},
      {M::USEITEM_DELAYING_EVENT_UNCROUCH, 2, 2, 300}, {M::USEITEM_DELAYING_EVENT_FIRSTTARGET, 2, 1, 150},
      {M::USEITEM_DELAYING_EVENT_DEFAULT, 0, 1, 150},  {7, 0, 1, 150},
  };
  for (const Case& c : cases) {
    p->m_strafeDir = c.strafe;
    gun->m_itemHandUse = c.hands;
    EXPECT_EQ(PlayerUseItemSM::CalculateDelayFromEvent(p, static_cast<M::UseItemDelayingEvent>(c.event)), c.delay)
        << "event " << c.event << " strafe " << c.strafe << " hands " << int(c.hands);
  }
}

// The first use waits the crouch delay (+100 strafing one-handed) when
// crouched and aiming, 400 ms at a corner; a later recorded delay wins and
// is consumed. The machine's flags come and go with it.
TEST_F(UseItem, FirstUseDelay) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  M::Gun* gun = GiveGun(*p, false, 6);
  gun->m_crouchFireDelay = 250;
  gun->m_itemHandUse = 1;
  p->SetBehaviorFlag(kBehaviorCrouched, true);
  p->m_strafeDir = 1;
  Aim(*p);
  p->SetBehaviorFlag(kBehaviorUseEndPose, true);
  {
    auto sm = Machine<PlayerUseItemSM>(*p, "playerUseItemStateTable", false);
    ASSERT_NE(sm, nullptr);
    EXPECT_EQ(sm->m_timeToBeginFirstUse, Now() + 350);
    EXPECT_TRUE(p->GetBehaviorFlag(kBehaviorUsing));
    EXPECT_TRUE(p->GetBehaviorFlag(kBehaviorUseStartPose));
    EXPECT_FALSE(p->GetBehaviorFlag(kBehaviorUseEndPose));
    EXPECT_EQ(p->m_ItemFirstUse, 1);
  }
  EXPECT_FALSE(p->GetBehaviorFlag(kBehaviorUsing));
  EXPECT_FALSE(p->GetBehaviorFlag(kBehaviorUseStartPose));

  p->SetBehaviorFlag(kBehaviorCrouched, false);
  p->SetBehaviorFlag(kBehaviorCorner, true);
  EXPECT_EQ(Machine<PlayerUseItemSM>(*p, "playerUseItemStateTable", false)->m_timeToBeginFirstUse, Now() + 400);

  p->m_ItemUseDelayTime = Now() + 900;
  {
    auto sm = Machine<PlayerUseItemSM>(*p, "playerUseItemStateTable", false);
    EXPECT_EQ(sm->m_timeToBeginFirstUse, Now() + 900);
    EXPECT_EQ(p->m_ItemUseDelayTime, 0u) << "consumed";
  }
  p->m_ItemUseDelayTime = Now() + 100;
  EXPECT_EQ(Machine<PlayerUseItemSM>(*p, "playerUseItemStateTable", false)->m_timeToBeginFirstUse, Now() + 400)
      << "an earlier recorded delay loses";
}

// Not ready before the delay or outside the facing cone, but never more
// than 2 s in "useItemDelay".
TEST_F(UseItem, UseDelayFallsBackAfterTwoSeconds) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  GiveGun(*p, false, 6);
  p->SetBehaviorFlag(kBehaviorCorner, true);
  auto sm = Machine<PlayerUseItemSM>(*p, "playerUseItemStateTable");
  ASSERT_NE(sm, nullptr);
  EXPECT_FALSE(sm->ReadyToBeginUse());
  Now() += 400;
  EXPECT_TRUE(sm->ReadyToBeginUse()) << "delay over, facing, slot 0 free";
  p->m_LogicalInfo.m_EnabledBehaviors &= ~M::PlayerLogicalInfo::kBehaviorFacingTarget;
  EXPECT_FALSE(sm->ReadyToBeginUse());
  int frames = 0;
  while (sm->GetCurrentStateIndex() == 0 && frames < 100) {
    std::uint32_t changed = 0;
    sm->Update(0, kStepSeconds, 0, changed, 0);
    ++frames;
  }
  EXPECT_EQ(sm->GetCurrentStateIndex(), 1u);
  EXPECT_NEAR(frames * kStepSeconds, 2.0f, 0.05f);
  EXPECT_TRUE(p->GetBehaviorFlag(kBehaviorUsePending)) << "entering useItem with a gun";
}

// Held, an automatic gun fires again each firing-rate interval and stops
// when released or empty; a standing semi-automatic is done after one shot
// per machine; crouched it fires again on a press, 0.25 s later.
TEST_F(UseItem, FirePacing) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  M::Gun* gun = GiveGun(*p, true, 3, 0.2f);
  auto sm = Machine<PlayerUseItemSM>(*p, "playerUseItemStateTable");
  ASSERT_NE(sm, nullptr);
  p->m_ItemFirstUse = 0;
  p->m_ItemUseStartTime = Now();
  Pad(W::kPadB);
  EXPECT_FALSE(sm->DoneUsing(Now() + 199));
  EXPECT_FALSE(sm->ShouldUseAgain(Now() + 199));
  EXPECT_TRUE(sm->ShouldUseAgain(Now() + 200));
  EXPECT_FALSE(sm->DoneUsing(Now() + 200)) << "held with rounds left";
  sm->m_timeOfUseMessage = Now() + 200;
  EXPECT_FALSE(sm->ShouldUseAgain(Now() + 200)) << "not in the frame of the use message";
  sm->m_timeOfUseMessage = 0;
  gun->m_AmmoInClip = 0;
  EXPECT_TRUE(sm->DoneUsing(Now() + 200)) << "empty";
  gun->m_AmmoInClip = 3;
  Pad(0);
  Pad(0);
  EXPECT_TRUE(sm->DoneUsing(Now() + 200)) << "released";
  EXPECT_FALSE(sm->ShouldUseAgain(Now() + 200));

  gun->m_gunFlags &= ~M::Gun::kFlagAutomatic;
  Pad(W::kPadB);
  EXPECT_TRUE(sm->DoneUsing(Now() + 200)) << "semi-automatic: one shot";
  EXPECT_FALSE(sm->ShouldUseAgain(Now() + 200)) << "standing presses go back through the upper body";
  p->SetBehaviorFlag(kBehaviorCrouched, true);
  EXPECT_FALSE(sm->DoneUsing(Now() + 449)) << "crouched: 0.25 s more";
  EXPECT_TRUE(sm->DoneUsing(Now() + 450));
  EXPECT_TRUE(sm->ShouldUseAgain(Now() + 200)) << "crouched, just pressed";
  p->SetBehaviorFlag(kBehaviorCrouched, false);
  p->SetBehaviorFlag(kBehaviorCorner, true);
  EXPECT_FALSE(sm->DoneUsing(Now() + 699)) << "corner: 0.5 s more";
  EXPECT_TRUE(sm->DoneUsing(Now() + 700));
  p->SetBehaviorFlag(31, true);
  EXPECT_TRUE(sm->DoneUsing(Now() + 200)) << "no corner extra while reloading";
}

// A pending first use whose clip never ends is done after 2 s; a non-gun
// item is done at once and used again.
TEST_F(UseItem, FirstUseFallBackAndOtherItems) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  GiveGun(*p, false, 6);
  auto sm = Machine<PlayerUseItemSM>(*p, "playerUseItemStateTable");
  ASSERT_NE(sm, nullptr);
  EXPECT_TRUE(sm->ShouldUseAgain(Now() + 1)) << "first use pending, nothing plays";
  auto* bottle = new M::Item(Packet("Item"));
  items.emplace_back(bottle);
  p->m_pActiveItem = bottle;
  EXPECT_TRUE(sm->DoneUsing(Now()));
}

// Shooting clips: the crouched aiming clip per gun kind, the strafing
// tables by direction (the tight pistol with a blocked muzzle), a direction
// outside 0..4 as none, and the moving row.
TEST_F(UseItem, ShootingClipChoice) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  Aim(*p);
  p->SetBehaviorFlag(kBehaviorCrouched, true);
  EXPECT_EQ(PlayerUseItemSM::ChooseShootAnim(*p, 2).clip, 0x07CE0253u);
  EXPECT_EQ(PlayerUseItemSM::ChooseShootAnim(*p, 3).clip, 0x1652518Cu);
  EXPECT_EQ(PlayerUseItemSM::ChooseShootAnim(*p, 1).clip, 0x77C66174u);
  p->m_strafeDir = 3;
  EXPECT_EQ(PlayerUseItemSM::ChooseShootAnim(*p, 3).clip, 0xFEC88A18u);
  EXPECT_TRUE(PlayerUseItemSM::ChooseShootAnim(*p, 3).fourth);
  EXPECT_FALSE(PlayerUseItemSM::ChooseShootAnim(*p, 2).fourth);
  p->SetBehaviorFlag(kBehaviorCrouched, false);
  EXPECT_EQ(PlayerUseItemSM::ChooseShootAnim(*p, 2).clip, 0x038677BAu);
  EXPECT_EQ(PlayerUseItemSM::ChooseShootAnim(*p, 1).clip, 0x5B909201u);
  p->SetBehaviorFlag(54, true);
  EXPECT_EQ(PlayerUseItemSM::ChooseShootAnim(*p, 1).clip, 0x4F9C6DA2u);
  p->m_strafeDir = 9;
  EXPECT_EQ(PlayerUseItemSM::ChooseShootAnim(*p, 1).clip, 0x1B0F4A10u);
  EXPECT_EQ(PlayerUseItemSM::ChooseShootAnim(*p, 3).clip, 0xFBC6D1DBu);
  EXPECT_EQ(PlayerUseItemSM::ChooseShootAnim(*p, 3).bone, -1) << "shotgun without direction: whole body";
  p->ClearPlayerFlag(PF::TargetLockedOn);
  EXPECT_EQ(PlayerUseItemSM::ChooseShootAnim(*p, 1).clip, 0x29BAFC2Eu);
  p->SetBehaviorFlag(kBehaviorFreeAim, true);
  EXPECT_EQ(PlayerUseItemSM::ChooseShootAnim(*p, 1).clip, 0x1B0F4A10u) << "free aim counts as aiming";
}

// The gun takes a round per use and shoots the player's bullet, one use a
// simulation millisecond; an empty clip fires dry.
TEST_F(UseItem, GunTakesARoundPerUse) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  M::Gun* gun = GiveGun(*p, false, 2);
  W::ChunkedPacketWriter w("BulletTarget");
  w.Section("CSystemCommands");
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  weapontest::BulletTarget room(Bind(w.Finish()));
  weapontest::BulletRange range(world);
  range.AddRoom(p->GetPosition(), 40.0f, &room);
  p->UseActiveItem();
  EXPECT_EQ(gun->m_AmmoInClip, 1u);
  ASSERT_EQ(room.records.size(), 1u);
  EXPECT_EQ(room.records[0].m_inflictor.Get(), p);
  // A second use in the same millisecond is none.
  p->UseActiveItem();
  EXPECT_EQ(static_cast<itemtest::CountingGun*>(gun)->m_uses, 1);
  ++Now();
  p->UseActiveItem();
  EXPECT_EQ(gun->m_AmmoInClip, 0u);
  EXPECT_EQ(static_cast<itemtest::CountingGun*>(gun)->m_uses, 2);
  ++Now();
  p->UseActiveItem();
  EXPECT_EQ(room.records.size(), 2u) << "an empty clip fires dry";
  range.Clear();
}

// The shot comes from the shooting clip's "item use" event; a player whose
// model lacks the clip (here: none at all) fires as "useItem" is entered,
// so the first use is over and the semi-automatic is done after its
// firing rate instead of waiting 2 s for an event that never comes.
TEST_F(UseItem, ModelWithoutTheShootingClipFiresOnEntering) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  M::Gun* gun = GiveGun(*p, false, 6, 0.4f);
  W::ChunkedPacketWriter w("BulletTarget");
  w.Section("CSystemCommands");
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  weapontest::BulletTarget room(Bind(w.Finish()));
  weapontest::BulletRange range(world);
  range.AddRoom(p->GetPosition(), 40.0f, &room);
  auto sm = Machine<PlayerUseItemSM>(*p, "playerUseItemStateTable");
  ASSERT_NE(sm, nullptr);
  EXPECT_EQ(gun->m_AmmoInClip, 6u) << "nothing fired while delaying";
  std::uint32_t changed = 0;
  sm->Update(0, kStepSeconds, 0, changed, 0);
  ASSERT_EQ(sm->GetCurrentStateIndex(), 1u);
  EXPECT_EQ(gun->m_AmmoInClip, 5u);
  EXPECT_EQ(room.records.size(), 1u);
  EXPECT_EQ(p->m_ItemFirstUse, 0);
  EXPECT_EQ(p->m_ItemUseStartTime, Now());
  EXPECT_FALSE(sm->IsPlayingSecondaryAnim(0)) << "the layer stays free";
  EXPECT_FALSE(sm->DoneUsing(Now() + 399));
  EXPECT_TRUE(sm->DoneUsing(Now() + 400));
  EXPECT_FALSE(sm->ShouldUseAgain(Now() + 400)) << "standing: the next shot is the next press";
  range.Clear();
}

// The throw saves and gives back the upper-body and logical behaviours;
// releasing the hold cancels a player throw, an automated one moves on
// once out of its first state; no item ends it; facing waits at most 2 s.
TEST_F(UseItem, ThrowTests) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  const std::uint32_t upper = p->m_UpperBodyInfo.m_EnabledBehaviors;
  const std::uint32_t logical = p->m_LogicalInfo.m_EnabledBehaviors;
  {
    auto sm = Machine<PlayerThrowItemSM>(*p, "playerThrowItemStateTable", false);
    ASSERT_NE(sm, nullptr);
    EXPECT_TRUE(p->TestPlayerFlag(36));
    EXPECT_FALSE(p->m_UpperBodyInfo.AreBehaviorsEnabled(M::PlayerUpperBodyInfo::kSwitchItem));
    EXPECT_FALSE(p->m_UpperBodyInfo.AreBehaviorsEnabled(M::PlayerUpperBodyInfo::kRevealItem));
    EXPECT_EQ(p->m_LogicalInfo.m_EnabledBehaviors & M::PlayerLogicalInfo::kBehaviorCrouch, 0u);
    EXPECT_TRUE(sm->CheckTransition(0, kStepSeconds, 17, nullptr)) << "nothing to throw";
    M::Item* molotov = GiveGun(*p, false, 0);
    molotov->m_itemFlags |= M::Item::kFlagThrowable;
    EXPECT_FALSE(sm->CheckTransition(0, kStepSeconds, 17, nullptr));
    p->SetBehaviorFlag(kBehaviorDrawn, false);
    M::Destructible* bottle = MakeObject(M::Destructible::kFlagDisposable);
    p->m_pDisposableAttackItem = bottle;
    EXPECT_FALSE(sm->CheckTransition(0, kStepSeconds, 17, nullptr)) << "a disposable object in hand";
    p->m_pDisposableAttackItem = nullptr;

    EXPECT_TRUE(sm->CheckTransition(0, kStepSeconds, 15, nullptr)) << "hold released";
    sm->m_automatedThrow = 1;
    EXPECT_FALSE(sm->CheckTransition(0, kStepSeconds, 15, nullptr));
    EXPECT_FALSE(sm->CheckTransition(0, kStepSeconds, 16, nullptr)) << "still in throwStart";
    EXPECT_TRUE(sm->CheckTransition(0, kStepSeconds, 18, nullptr)) << "facing";
    p->m_LogicalInfo.m_EnabledBehaviors &= ~M::PlayerLogicalInfo::kBehaviorFacingTarget;
    EXPECT_FALSE(sm->CheckTransition(0, kStepSeconds, 18, nullptr));
  }
  EXPECT_FALSE(p->TestPlayerFlag(36));
  EXPECT_EQ(p->m_UpperBodyInfo.m_EnabledBehaviors, upper);
  EXPECT_EQ(p->m_LogicalInfo.m_EnabledBehaviors | M::PlayerLogicalInfo::kBehaviorFacingTarget, logical);
}

// A disposable object: the locked object is taken (out of the targets,
// flag 71), picked up into the hands; spent or destroyed counts as used;
// the machine drops a live object it still holds only when not in hand.
TEST_F(UseItem, DisposableObjectTakenUsedAndDropped) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  M::Destructible* chair = MakeObject(M::Destructible::kFlagDisposable);
  chair->TargetAddRef();
  p->m_EOITarget = chair;
  auto sm = Machine<PlayerUseDisposableItemSM>(*p, "playerUseDisposableItemStateTable");
  ASSERT_NE(sm, nullptr);
  EXPECT_EQ(sm->m_pDisposableItem.Get(), chair);
  EXPECT_TRUE(p->GetBehaviorFlag(PlayerUseDisposableItemSM::kBehaviorObjectTaken));
  EXPECT_EQ(chair->m_destructibleFlags & M::Destructible::kFlagTargeted, 0u);
  std::uint32_t changed = 0;
  sm->Update(0, kStepSeconds, 0, changed, 0);
  EXPECT_EQ(sm->GetCurrentStateIndex(), 3u) << "nothing drawn: picked up (no clip plays) and idle";
  EXPECT_EQ(p->m_pDisposableAttackItem.Get(), chair);
  EXPECT_TRUE(p->TestPlayerFlag(51));
  EXPECT_EQ(sm->m_excludedID, chair->GetUID());
  EXPECT_FALSE(sm->ItemUsed());

  EXPECT_EQ(chair->m_destructibleFlags & M::Destructible::kFlagReleased, 0u);
  PlayerUseDisposableItemSM::ThrowItem();
  EXPECT_NE(chair->m_destructibleFlags & M::Destructible::kFlagReleased, 0u) << "launched";
  chair->m_destructibleFlags &= ~M::Destructible::kFlagReleased;

  chair->m_health = 0.0f;
  EXPECT_TRUE(sm->ItemUsed());
  chair->m_health = 1.0f;
  chair->m_destructibleFlags |= M::Destructible::kFlagSpent;
  EXPECT_TRUE(sm->ItemUsed());
  chair->m_destructibleFlags &= ~M::Destructible::kFlagSpent;
  sm.reset();
  EXPECT_EQ(p->m_pDisposableAttackItem.Get(), nullptr);
  EXPECT_FALSE(p->TestPlayerFlag(51));

  // A vanished object counts as used; nothing is dropped.
  p->m_EOITarget = nullptr;
  auto none = Machine<PlayerUseDisposableItemSM>(*p, "playerUseDisposableItemStateTable");
  EXPECT_TRUE(none->ItemUsed());
}

}  // namespace
}  // namespace playertest

namespace playertest {
namespace {

// With a weapon drawn the object waits for the weapon to go away, and the
// weapon is drawn again when the object is used up; the remains are dropped
// unless spent.
TEST_F(UseItem, DisposableWithADrawnWeapon) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  GiveGun(*p, false, 6);
  M::Destructible* bottle = MakeObject(M::Destructible::kFlagDisposable | M::Destructible::kFlagPickedUp);
  p->m_EOITarget = bottle;
  auto sm = Machine<PlayerUseDisposableItemSM>(*p, "playerUseDisposableItemStateTable");
  ASSERT_NE(sm, nullptr);
  EXPECT_TRUE(sm->CheckTransition(0, kStepSeconds, 15, nullptr)) << "drawn: conceal first";
  EXPECT_FALSE(sm->CheckTransition(0, kStepSeconds, 16, nullptr)) << "concealing may proceed";
  p->m_UpperBodyInfo.Disable(M::PlayerUpperBodyInfo::kConcealItem);
  EXPECT_TRUE(sm->CheckTransition(0, kStepSeconds, 16, nullptr)) << "concealing cannot proceed";
  p->m_UpperBodyInfo.Enable(M::PlayerUpperBodyInfo::kConcealItem);
  sm->HandleStateMessage(0, kStepSeconds, 0, 40, nullptr);
  EXPECT_TRUE(sm->m_revealWeaponOnTerminate);
  sm->HandleStateMessage(0, kStepSeconds, 0, 41, nullptr);
  EXPECT_FALSE(sm->CheckTransition(0, kStepSeconds, 18, nullptr)) << "not used up";
  bottle->m_health = 0.0f;
  EXPECT_TRUE(sm->CheckTransition(0, kStepSeconds, 18, nullptr)) << "used up: draw the weapon again";
  EXPECT_FALSE(sm->CheckTransition(0, kStepSeconds, 19, nullptr));
  p->SetBehaviorFlag(29, true);
  EXPECT_FALSE(sm->CheckTransition(0, kStepSeconds, 20, nullptr)) << "no reveal during a switch";
  p->SetBehaviorFlag(29, false);
  EXPECT_TRUE(sm->CheckTransition(0, kStepSeconds, 20, nullptr));

  // Message 43: a live object is dropped where it is, a spent one is not.
  bottle->m_health = 1.0f;
  sm->HandleStateMessage(0, kStepSeconds, 0, 43, nullptr);
  EXPECT_NE(bottle->m_destructibleFlags & M::Destructible::kFlagDropped, 0u) << "dropped";
  EXPECT_EQ(sm->m_pDisposableItem.Get(), nullptr);
  EXPECT_EQ(p->m_pDisposableAttackItem.Get(), nullptr);
  M::Destructible* plank = MakeObject(M::Destructible::kFlagDisposable | M::Destructible::kFlagPickedUp |
                                      M::Destructible::kFlagSpent);
  sm->m_pDisposableItem = plank;
  sm->HandleStateMessage(0, kStepSeconds, 0, 43, nullptr);
  EXPECT_NE(plank->m_destructibleFlags & M::Destructible::kFlagPickedUp, 0u) << "spent: not dropped";
}

}  // namespace
}  // namespace playertest

namespace playertest {
namespace {

// The lower body hands its throw child the mode its throw test chose; the
// throw's finish on a model without the throw clip throws at once (the
// clip's throw event would never come): a disposable object in the hands
// is launched by the disposable machine's rule.
TEST_F(UseItem, TheThrowChildLearnsItsModeAndAModelWithoutTheClipThrowsAsItFinishes) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  auto lower = Machine<M::PlayerLowerBodySM>(*p, "playerLowerBodyStateTable", false);
  auto sm = Machine<PlayerThrowItemSM>(*p, "playerThrowItemStateTable", false);
  ASSERT_NE(lower, nullptr);
  ASSERT_NE(sm, nullptr);
  for (int automated : {1, 0}) {
    lower->m_bAutomatedItemThrow = automated;
    lower->InitializeChild(*sm);
    EXPECT_EQ(sm->m_automatedThrow, automated);
  }
  M::Destructible* bottle = MakeObject(M::Destructible::kFlagDisposable);
  p->m_pDisposableAttackItem = bottle;
  sm->HandleStateMessage(0, kStepSeconds, 0, 39, nullptr);
  EXPECT_NE(bottle->m_destructibleFlags & M::Destructible::kFlagReleased, 0u) << "thrown as the finish begins";
  p->m_pDisposableAttackItem = nullptr;
}

// Concealing plays the holster clip, whose "item detach" event puts the item
// away; a model without the clip puts a drawn gun away as concealing begins,
// and the machine is done at once.
TEST_F(UseItem, AModelWithoutTheHolsterClipPutsTheGunAwayAsConcealingBegins) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  GiveGun(*p, false, 6);
  auto sm = Machine<M::PlayerConcealItemSM>(*p, "playerConcealItemStateTable");
  ASSERT_NE(sm, nullptr);
  EXPECT_FALSE(p->GetBehaviorFlag(kBehaviorDrawn)) << "put away";
  EXPECT_EQ(p->m_pActiveItem.Get(), items.back().get()) << "still the active item, in the inventory";
  EXPECT_TRUE(p->TestPlayerFlag(PF::ConcealingItem));
  EXPECT_TRUE(sm->CheckTransition(0, kStepSeconds, 15, nullptr)) << "nothing to wait for";
  EXPECT_FALSE(p->TestPlayerFlag(PF::ConcealingItem));

  // Nothing drawn: nothing is put away or dropped.
  auto again = Machine<M::PlayerConcealItemSM>(*p, "playerConcealItemStateTable");
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(p->GetBehaviorFlag(kBehaviorDrawn));
  EXPECT_EQ(p->m_pActiveItem.Get(), items.back().get());
}

// The upper body takes up a disposable object on the action press (event
// 58) once it has spent a frame in its state, when the object is offered and
// is the prompt's action; never with player flag 50 or 52, nor behind an
// action the prompt puts first.
TEST_F(UseItem, ADisposableObjectIsTakenUpOnlyWhenItIsThePromptsAction) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  auto upper = Machine<M::PlayerUpperBodySM>(*p, "playerUpperBodyStateTable");
  ASSERT_NE(upper, nullptr);
  std::uint32_t changed = 0;
  Pad(0);
  upper->Update(0, kStepSeconds, 0, changed, 0);
  ASSERT_GT(upper->GetTimeInCurrentState(), 0.0f);
  M::Destructible* chair = MakeObject(M::Destructible::kFlagDisposable);
  M::PlayerActionableInfo& actionable = p->m_ActionableInfo;
  // Event 58 is 2 with the lock held (Z) on the sample disc.
  constexpr std::uint16_t kTakeUp = 0x0100 | 0x0010;
  const auto pressed = [&](float stick = 0.0f) {
    Pad(0);
    Pad(kTakeUp, stick, 0.0f);
    return upper->CheckUseDisposableItemInitiated();
  };
  EXPECT_FALSE(pressed()) << "nothing offered";
  actionable.SetActionableDisposableItem(chair);
  EXPECT_FALSE(pressed()) << "offered but not enabled";
  actionable.EnableAction(M::ACTION_DISPOSABLE_ITEM);
  EXPECT_TRUE(pressed());
  Pad(kTakeUp);
  EXPECT_FALSE(upper->CheckUseDisposableItemInitiated()) << "held, not pressed";
  EXPECT_TRUE(pressed(1.0f)) << "the stick alone does not stop it (only with the right d-pad held down)";
  for (int flag : {50, 52}) {
    p->SetPlayerFlag(flag);
    EXPECT_FALSE(pressed()) << "player flag " << flag;
    p->ClearPlayerFlag(flag);
  }
  actionable.EnableAction(M::ACTION_DOOR);
  EXPECT_FALSE(pressed()) << "a door comes first in the prompt";
  actionable.SetActionableDisposableItem(nullptr);
}

}  // namespace
}  // namespace playertest
