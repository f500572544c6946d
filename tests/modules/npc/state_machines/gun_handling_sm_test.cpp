// The gun handling children: the draw animation by gun type and posture and
// the active item it leaves; a draw skipped off the normal posture; the
// reload's timed wait by the reload speed and without a gun; the holster.
#include "modules/npc/state_machines/gun_handling_sm.h"

#include <gtest/gtest.h>

#include "gunfight_support.h"

namespace {

using namespace TULM::Modules;

// Runs the draw, reload, holster, combat idle and preparation machines on one NPC and reads the
// outcome from the NPC, its gun and the machine tree. A machine started with Start sits at the
// root, takes its inputs before the first Step, and has ended once Root() is null. Where a test
// must choose when the destructor runs, or must ask one transition many times, it builds the
// machine on the stack and calls it directly. The active item pointer and the clip count carry the
// results from the machine to the checks.
class GunHandling : public gunfighttest::GunfightWorld {};

TEST_F(GunHandling, TheDrawAnimationFollowsGunTypeAndPosture) {
  Gun* gun = GiveGun(8, 8, 1, false);
  DrawGunSM* draw = Start<DrawGunSM>(DrawGunSM::kTableName);
  ASSERT_NE(draw, nullptr);
  EXPECT_EQ(draw->GetDrawGunAnim(), 0u) << "no target gun";
  draw->SetTargetGun(gun);
  // Gun type and posture vary together over one gun, so a choice made from only one of them fails:
  // type 1 gives 0x3C45AF0B standing but 0x33639151 crouched.
  const struct {
    std::uint32_t type;
    bool crouched;
    std::uint32_t anim;
  } cases[] = {{1, true, 0x33639151}, {1, false, 0x3C45AF0B}, {2, true, 0x45E137E7}, {3, false, 0x25F945F8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.anim);
    gun->m_gunAnimType = c.type;
    npc->SetBehaviorFlag(1, c.crouched);
    EXPECT_EQ(draw->GetDrawGunAnim(), c.anim);
  }
}

TEST_F(GunHandling, TheDrawSetsTheItemAndMakesItActiveWhenItEnds) {
  Gun* gun = GiveGun(8, 8, 1, false);
  DrawGunSM* draw = Start<DrawGunSM>(DrawGunSM::kTableName);
  ASSERT_NE(draw, nullptr);
  draw->SetTargetGun(gun);
  Step();
  EXPECT_EQ(npc->m_pActiveItem.Get(), gun) << "the pointer at the start";
  // The limit of five steps keeps a draw that never ends from hanging the test; the Root() check
  // stops stepping once it has ended.
  for (int i = 0; i < 5 && Root() != nullptr; ++i) Step();
  EXPECT_EQ(Root(), nullptr) << "no draw clip on this model: done at once";
  EXPECT_EQ(npc->m_pActiveItem.Get(), gun);
}

TEST_F(GunHandling, NoTargetGunClearsTheActiveItem) {
  Gun* held = GiveGun(8, 8, 1, true);
  ASSERT_EQ(npc->m_pActiveItem.Get(), held);
  // Without a SetTargetGun call the target stays null, and the first step writes that null over
  // the held gun.
  ASSERT_NE(Start<DrawGunSM>(DrawGunSM::kTableName), nullptr);
  Step();
  EXPECT_EQ(npc->m_pActiveItem.Get(), nullptr);
}

TEST_F(GunHandling, AnotherPostureSkipsTheDrawButStillMakesTheGunActive) {
  Gun* gun = GiveGun(8, 8, 1, false);
  npc->m_posture = 2;
  DrawGunSM* draw = Start<DrawGunSM>(DrawGunSM::kTableName);
  ASSERT_NE(draw, nullptr);
  draw->SetTargetGun(gun);
  // This one step both ends the machine and destroys it, so the destructor has already run when
  // the pointer is read.
  Step();
  EXPECT_EQ(Root(), nullptr) << "ended without drawing";
  EXPECT_EQ(npc->m_pActiveItem.Get(), gun) << "the destructor makes the owned gun active";
}

TEST_F(GunHandling, AReloadWithoutAnimationWaitsByTheReloadSpeed) {
  Gun* gun = GiveGun(8, 0, 1, true);
  gun->m_stats.reloadSpeedScale = 2.0f;
  ASSERT_NE(Start<ReloadGunSM>(ReloadGunSM::kTableName), nullptr);
  Step(0.05f);
  EXPECT_EQ(gun->m_AmmoInClip, 8u) << "the clip fills at once";
  float waited = 0.05f;
  // The wait must pass 0.75 s, not just reach it: fifteen steps of 0.05 s come to about 0.75 s and
  // the sixteenth to 0.8 s. The tolerance allows one step either way for rounding in the sums, and
  // the 3 s limit ends the loop if the reload never does.
  while (Root() != nullptr && waited < 3.0f) {
    Step(0.05f);
    waited += 0.05f;
  }
  EXPECT_NEAR(waited, 0.8f, 0.051f) << "ends once more than 0.75 s passed";
}

TEST_F(GunHandling, AReloadWhoseGunGoesEndsInsteadOfReadingIt) {
  GiveGun(8, 0, 1, true);
  ASSERT_NE(Start<ReloadGunSM>(ReloadGunSM::kTableName), nullptr);
  Step();
  ASSERT_NE(Root(), nullptr);
  // The gun goes after the reload has begun, so it is the running wait, not the start, that has to
  // notice the null pointer.
  npc->m_pActiveItem = nullptr;
  Step();
  EXPECT_EQ(Root(), nullptr);
}

TEST_F(GunHandling, TheHolsterConcealsEvenWithoutAnimation) {
  GiveGun(8, 8, 1, true);
  ASSERT_NE(Start<HolsterGunSM>(HolsterGunSM::kTableName), nullptr);
  Step();
  Step();
  EXPECT_EQ(Root(), nullptr);
  EXPECT_FALSE(npc->GetBehaviorFlag(Sentient::kBehaviorItemDrawn));
}

TEST_F(GunHandling, TheCombatIdleDrawsTheBestGunThenIdlesCrouched) {
  Gun* gun = GiveGun(8, 8, 1, false);
  CombatIdleSM* idle = Start<CombatIdleSM>(CombatIdleSM::kTableName);
  ASSERT_NE(idle, nullptr);
  idle->m_bCrouched = true;
  for (int i = 0; i < 4; ++i) Step();
  EXPECT_EQ(npc->m_pActiveItem.Get(), gun);
  EXPECT_EQ(idle->GetCurrentStateIndex(), 2u) << "idle";
  EXPECT_EQ(npc->m_posture, 4) << "crouched";
  EXPECT_EQ(Root(), idle) << "never ends by itself";
}

TEST_F(GunHandling, PreparationDrawsSignalsAndTopsUpTheClip) {
  // Three rounds of eight, so that topping up shows as a change of the count.
  Gun* gun = GiveGun(8, 3, 1, false);
  Target(ZwV3d{0.0f, 0.0f, 10.0f});
  K().SetSituationFlag(SIT_HASENEMY);
  PrepCombatSM* prep = Start<PrepCombatSM>(PrepCombatSM::kTableName);
  ASSERT_NE(prep, nullptr);
  for (int i = 0; i < 6 && Root() != nullptr; ++i) Step();
  EXPECT_EQ(Root(), nullptr);
  EXPECT_EQ(npc->GetActiveGun(), gun);
  EXPECT_EQ(gun->m_AmmoInClip, 8u) << "topped up on leaving";
}

TEST_F(GunHandling, AGunDeletedWhileDrawnClearsTheTargetPointer) {
  Gun* gun = GiveGun(8, 8, 1, false);
  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = npc;
  {
    // On the stack and outside the tree, so the closing brace decides when the destructor runs,
    // after the gun has gone.
    DrawGunSM draw(0, &params);
    draw.SetTargetGun(gun);
    draw.HandleStateMessage(Ctx(), 0.0f, 0, DrawGunSM::kMsgDraw, nullptr);
    EXPECT_EQ(npc->m_pActiveItem.Get(), gun);
    // The inventory has to let go of the gun before it is destroyed, or it would keep a dead
    // pointer. After the clear the local pointer is dead too and must not be used.
    npc->m_inventory.RemoveItem(gun);
    guns.clear();  // the gun goes while the draw runs
    EXPECT_EQ(draw.m_pTargetGun.Get(), nullptr);
    EXPECT_EQ(draw.GetDrawGunAnim(), 0u);
    EXPECT_EQ(npc->m_pActiveItem.Get(), nullptr);
  }  // the destructor finds no gun to make active
  EXPECT_EQ(npc->GetActiveGun(), nullptr);
}

TEST_F(GunHandling, NearCoverThePreparationSometimesRunsThereFirst) {
  GiveGun(8, 8, 1, false);
  Target(ZwV3d{0.0f, 0.0f, 10.0f});
  auto params = TULM::Framework::AnimateStateMachineParams{};
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = npc;
  PrepCombatSM prep(0, &params);
  auto draws = [&] {
    int n = 0;
    // Asking the test changes no state, so the same machine can be asked 400 times and the chance
    // read off the count.
    for (int i = 0; i < 400; ++i) n += prep.CheckTransition(Ctx(), 0.0f, PrepCombatSM::kTestDraw, nullptr) ? 1 : 0;
    return n;
  };
  EXPECT_EQ(draws(), 400) << "no cover node: always draws";
  K().SetSituationFlag(SIT_AVAILCOVERNODE);
  const int some = draws();
  // At a chance of 0.5 the mean is 200 draws with a standard deviation of 10, so the limits 120
  // and 280 lie eight deviations out and a chance failure is practically excluded.
  EXPECT_GT(some, 120);
  EXPECT_LT(some, 280) << "by the run-to-cover-first chance of 0.5";
  // The cover flag is still set here, so the certain draw shows that the threat outweighs the
  // cover.
  K().SetSituationFlag(SIT_THREATNINGENEMY);
  EXPECT_EQ(draws(), 400) << "threatened: always draws";
}

}  // namespace
