// Shooting, gun combat and the combatant: burst lengths from the clip, the
// facing test, bursts on the move by the firing rate, a burst ended while
// firing; the strafe direction by distance, blocked flags and crowding; the
// combatant's choices between ambush, gun combat and close combat.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "framework/core/math_helpers.h"
#include "gunfight_support.h"
#include "modules/cover/cover_hint_node.h"
#include "modules/door/door.h"
#include "modules/npc/disturbance_manager.h"
#include "modules/npc/designer_controls/npc_combat_initializer.h"
#include "modules/npc/state_machines/burst_fire_sm.h"
#include "modules/npc/state_machines/combat_seams_sm.h"
#include "modules/npc/state_machines/follow_path_state_machine.h"
#include "modules/npc/state_machines/gun_combat_sm.h"
#include "modules/npc/state_machines/gun_handling_sm.h"
#include "modules/npc/state_machines/npc_combatant_sm.h"
#include "modules/dialog/chatter_event.h"
#include "modules/player/player.h"
#include "physics/filter_record_registry.h"
#include "physics/collision_filter.h"
#include "physkit/shape.h"
#include "physkit/world.h"
#include "support/channel_reports.h"

namespace {

using namespace TULM::Modules;

// Checks shooting, strafing, the combatant's choices and the knowledge behind them on one NPC. The
// inputs are the gun, the target and the situation flags in K(); the machines read these and write
// back blocked directions, dropped cover and the time of the last shot. A machine started with
// Start lives in the NPC's tree and advances with Step, which shows its states and timing, while
// one built on the stack from Params() answers a single question without running. Inputs have to
// be set before the first Step, because the first update already acts on them.
class Gunfight : public gunfighttest::GunfightWorld {
 protected:
  // Gives what a machine needs when it is built outside the tree: the class ID belongs to the
  // parameter type used, and the NPC is the one the machine acts on. One result can serve many
  // machines in turn.
  TULM::Framework::AnimateStateMachineParams Params() {
    TULM::Framework::AnimateStateMachineParams p;
    p.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    p.m_pAnimated = npc;
    return p;
  }
};

// --- burst fire ---

TEST_F(Gunfight, TheBurstLengthComesFromTheClip) {
  GiveGun(30, 30, 2, true);
  auto params = Params();
  std::set<int> seen;
  for (int i = 0; i < 300; ++i) {
    // A new machine each time, because InitNumShots keeps a count that is already positive; a
    // reused one would repeat its first draw 300 times.
    BurstFireSM b(0, &params);
    b.InitNumShots();
    seen.insert(b.m_nNumShotsToFire);
    ASSERT_GE(b.m_nNumShotsToFire, 4);
    ASSERT_LE(b.m_nNumShotsToFire, 10);
  }
  EXPECT_TRUE(seen.count(4) == 1 && seen.size() > 3) << "lo = 4, spread up to hi = 10";
  // 12 rounds left: a draw above 8 would leave fewer than 4, so it empties the clip.
  guns.back()->m_AmmoInClip = 12;
  bool emptied = false;
  for (int i = 0; i < 300; ++i) {
    BurstFireSM b(0, &params);
    b.InitNumShots();
    // A draw of 8 leaves 4 rounds and stands; a draw of 9 would leave 3 and so becomes 12. That is
    // why 9, 10 and 11 must not turn up.
    ASSERT_TRUE(b.m_nNumShotsToFire == 12 || (b.m_nNumShotsToFire >= 4 && b.m_nNumShotsToFire <= 8))
        << b.m_nNumShotsToFire;
    emptied |= b.m_nNumShotsToFire == 12;
  }
  EXPECT_TRUE(emptied);
  BurstFireSM preset(0, &params);
  preset.m_nNumShotsToFire = 3;
  preset.InitNumShots();
  EXPECT_EQ(preset.m_nNumShotsToFire, 3) << "a positive count from the parent is kept";
}

TEST_F(Gunfight, ATargetStraightAboveIsNeverFaced) {
  // No target counts as faced, so a burst without one is not held up by the facing test.
  EXPECT_TRUE(ShootSM_IsFacingTarget(npc, nullptr));
  // Straight above, the offset has no part across the up axis, so there is no bearing to compare
  // with the NPC's facing, and the answer is no.
  NPC* above = Target(ZwV3d{0.0f, 5.0f, 0.0f});
  ASSERT_NE(above, nullptr);
  EXPECT_FALSE(ShootSM_IsFacingTarget(npc, above));
  // Sideways the target is only 0.2 m off at 5 m, about 2 degrees, although it stands some 31
  // degrees up: height is left out of the angle.
  above->SetPosition(ZwV3d{0.2f, 3.0f, 5.0f});
  EXPECT_TRUE(ShootSM_IsFacingTarget(npc, above)) << "ahead, within 15 degrees across the up axis";
  // Now 3 m to the side at 5 m ahead, about 31 degrees, well over the 15 allowed.
  above->SetPosition(ZwV3d{3.0f, 0.0f, 5.0f});
  EXPECT_FALSE(ShootSM_IsFacingTarget(npc, above));
}

TEST_F(Gunfight, ABurstOnTheMoveFiresByItsRate) {
  Gun* gun = GiveGun(30, 30, 2, true);
  Target(ZwV3d{0.0f, 0.0f, 10.0f});
  K().SetSituationFlag(SIT_GUNREADY);
  K().SetSituationFlag(SIT_OVERSHOOTENEMY);  // no line-of-fire test
  BurstFireSM* b = Start<BurstFireSM>(BurstFireSM::kNoAnimTableName);
  ASSERT_NE(b, nullptr);
  // Set before the first step, so that the burst keeps five shots instead of drawing a random
  // number.
  b->m_nNumShotsToFire = 5;
  b->m_fFiringRate = 0.2f;
  Step(0.05f);
  EXPECT_EQ(b->m_nNumShotsFired, 1) << "a shot on entering";
  EXPECT_TRUE(npc->GetBehaviorFlag(BurstFireSM::kBehaviorFiring));
  // The first step fired on entering. Four more bring the wait to 0.2 s, which is not yet more
  // than the rate; the fifth makes 0.25 s and fires.
  for (int i = 0; i < 4; ++i) Step(0.05f);
  EXPECT_EQ(b->m_nNumShotsFired, 1) << "not at 0.2 s";
  Step(0.05f);
  EXPECT_EQ(b->m_nNumShotsFired, 2) << "the next after more than 0.2 s";
  EXPECT_LT(gun->m_AmmoInClip, 30u);
  // Destroyed while firing: the firing and aim flags go with it.
  npc->m_flags |= CombatNPC::kFlagAim;
  // Clearing the tree destroys the burst in the middle of its firing, so the flags can only be
  // dropped by its cleanup. The pointer b is dead from here on.
  npc->m_smTree.Clear();
  EXPECT_FALSE(npc->GetBehaviorFlag(BurstFireSM::kBehaviorFiring));
  EXPECT_EQ(npc->m_flags & CombatNPC::kFlagAim, 0u);
}

TEST_F(Gunfight, ARateOfZeroFiresAtMostOncePerUpdate) {
  GiveGun(30, 30, 2, true);
  Target(ZwV3d{0.0f, 0.0f, 10.0f});
  K().SetSituationFlag(SIT_GUNREADY);
  K().SetSituationFlag(SIT_OVERSHOOTENEMY);
  BurstFireSM* b = Start<BurstFireSM>(BurstFireSM::kNoAnimTableName);
  ASSERT_NE(b, nullptr);
  b->m_nNumShotsToFire = 10;
  b->m_fFiringRate = 0.0f;
  // A zero interval has passed at every update, yet the count follows the steps: 1, 2, 3, and not
  // all ten shots in the first update.
  for (int i = 1; i <= 3; ++i) {
    Step(0.05f);
    EXPECT_EQ(b->m_nNumShotsFired, i);
  }
}

TEST_F(Gunfight, AClipSizeOfZeroFiresNothing) {
  Gun* gun = GiveGun(0, 0, 2, true);
  Target(ZwV3d{0.0f, 0.0f, 10.0f});
  K().SetSituationFlag(SIT_GUNREADY);
  K().SetSituationFlag(SIT_OVERSHOOTENEMY);
  BurstFireSM* b = Start<BurstFireSM>(BurstFireSM::kNoAnimTableName);
  ASSERT_NE(b, nullptr);
  // Read before the step, since a reported shot would move this time; comparing the two shows a
  // shot that the empty clip's count cannot show.
  const float fired = K().m_lastFireTime;
  Step();
  EXPECT_EQ(Root(), nullptr);
  EXPECT_EQ(K().m_lastFireTime, fired) << "no shot reported";
  EXPECT_EQ(gun->m_AmmoInClip, 0u);
}

TEST_F(Gunfight, AStationaryBurstFacesFiresAndCountsItsShots) {
  Gun* gun = GiveGun(30, 30, 2, true);
  Target(ZwV3d{0.0f, 0.0f, 10.0f});
  K().SetSituationFlag(SIT_GUNREADY);
  K().SetSituationFlag(SIT_OVERSHOOTENEMY);
  ShootSM* shoot = Start<ShootSM>(ShootSM::kTableName);
  ASSERT_NE(shoot, nullptr);
  shoot->m_burstSize = 3;
  BurstFireSM* burst = nullptr;
  // At 0.05 s a step this allows ten seconds, so a burst that never ends fails the test instead of
  // hanging it.
  for (int i = 0; i < 200 && Root() != nullptr; ++i) {
    // The knowledge marks the gun ready again once its interval passed.
    K().SetSituationFlag(SIT_GUNREADY);
    Step(0.05f);
    // The burst is a child that exists only for a while, so it is looked for after each step until
    // found. Later the pointer is only compared with null, because the burst is gone once the tree
    // is empty.
    if (burst == nullptr && Root() != nullptr)
      burst = static_cast<BurstFireSM*>(npc->m_smTree.FindStateMachine(BurstFireSM::kStateMachineID));
  }
  ASSERT_NE(burst, nullptr);
  EXPECT_EQ(Root(), nullptr) << "ShootST ends with its burst";
  EXPECT_EQ(gun->m_AmmoInClip, 27u) << "three shots (no fire clip: fired on entering the shot)";
  EXPECT_GT(K().m_lastFireTime, 100.0f);
}

// A hired crewman whose shot is blocked warns the player only when the
// player of his own family, not his target, stands in the line of fire.
TEST_F(Gunfight, AHiredCrewmanWarnsThePlayerOfHisFamilyWhoBlocksHisShot) {
  GiveGun(30, 30, 2, true);
  TULM::Modules::Player* player = MakePlayer({0.0f, 0.0f, 5.0f}, [](quillmoor::writers::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(GetFirstPlayer(), player);
  player->SetHealth(100.0f);
  NPC* enemy = Target(ZwV3d{0.0f, 0.0f, 10.0f});
  struct Case {
    const char* what;
    bool hired;
    FamilyType playersFamily;
    ZwV3d playerAt;
    bool playerIsTarget;
    bool warns;
  };
  // The first row meets every condition and warns. Each other row changes a single one of them,
  // the player's place, the hiring, the family or the target, so a failing row names the condition
  // that was missed.
  const Case cases[] = {
      {"crew, player between him and his target", true, FAMILY_TYPE_MALDESSI, {0.0f, 0.0f, 5.0f}, false, true},
      {"crew, player beside the line", true, FAMILY_TYPE_MALDESSI, {4.0f, 0.0f, 5.0f}, false, false},
      {"crew, player behind him", true, FAMILY_TYPE_MALDESSI, {0.0f, 0.0f, -3.0f}, false, false},
      {"crew, player beyond the target", true, FAMILY_TYPE_MALDESSI, {0.0f, 0.0f, 14.0f}, false, false},
      {"not hired", false, FAMILY_TYPE_MALDESSI, {0.0f, 0.0f, 5.0f}, false, false},
      {"player of another family", true, FAMILY_TYPE_VANTORRE, {0.0f, 0.0f, 5.0f}, false, false},
      {"the player is his target", true, FAMILY_TYPE_MALDESSI, {0.0f, 0.0f, 5.0f}, true, false},
  };
  npc->SetFamily(FAMILY_TYPE_MALDESSI);
  auto params = Params();
  for (const Case& c : cases) {
    if (c.hired) {
      npc->m_combatNPCFlags |= CombatNPC::kFlagHiredCrew;
    } else {
      npc->m_combatNPCFlags &= ~CombatNPC::kFlagHiredCrew;
    }
    player->m_familyType = c.playersFamily;
    player->SetPosition(c.playerAt);
    // The cast gives both arms of the conditional a common type, since a player pointer and an NPC
    // pointer do not convert to each other.
    K().ForceTarget(c.playerIsTarget ? static_cast<TULM::Framework::Entity*>(player) : enemy);
    BurstFireSM burst(0, &params);
    // Made anew for each case and before the message is sent, so it catches this case's line and
    // none of an earlier one.
    qmtest::ChannelReports lines(Sentient::ReportChannel());
    Step();  // the line's filters keep time
    // The blocked-shot message goes straight to the handler, so the case depends on where the
    // people stand and not on a burst reaching that state.
    burst.HandleStateMessage(Ctx(), kStep, 0, BurstFireSM::kMsgShotBlocked, nullptr);
    // The comma after the number is part of the search, so that a longer number beginning with the
    // same digits does not match.
    const bool warned =
        lines.text.find(std::string("chatter ") + std::to_string(eCHATTER_MESSAGE_CREW_PLAYER_BLOCKING_SHOT) + ", ") !=
        std::string::npos;
    EXPECT_EQ(warned, c.warns) << c.what << "\n" << lines.text;
  }
  // The last case left the player as the target; the knowledge is pointed back at the enemy before
  // the player is destroyed.
  K().ForceTarget(enemy);
  Destroy(player);  // before the simulation's entities go
}

// --- gun combat's strafe direction ---

TEST_F(Gunfight, TooCloseStrafesBackAndMarksForwardBlocked) {
  GiveGun(8, 8, 1, true);
  Target(ZwV3d{0.0f, 0.0f, 3.0f});
  auto params = Params();
  GunCombatSM g(0, &params);
  const ZwV3d d = g.FindDesiredDirection();
  // The direction is not normalised: with the target 3 m ahead, backing off gives the whole
  // offset, z = -3.
  EXPECT_NEAR(d.z, -3.0f, 1e-5f);
  // The chosen direction is named by the flag that would record it as blocked; it does not say
  // that the way back is blocked now.
  EXPECT_EQ(g.m_strafeDirSituation, SIT_STRAFE_BLOCKED_BACKWARD);
  EXPECT_TRUE(K().TestSituationFlag(SIT_STRAFE_BLOCKED_FORWARD));
  // With the way back marked as blocked, and forward already marked by the first call, the next
  // choice has to be a side.
  K().SetSituationFlag(SIT_STRAFE_BLOCKED_BACKWARD);
  g.FindDesiredDirection();
  EXPECT_EQ(g.m_strafeDirSituation, SIT_STRAFE_BLOCKED_RIGHT) << "then the side";
}

TEST_F(Gunfight, AllFourBlockedMeansNoStrafeEvenWhenForced) {
  GiveGun(8, 8, 1, true);
  Target(ZwV3d{0.0f, 0.0f, 10.0f});
  auto params = Params();
  GunCombatSM g(0, &params);
  for (SituationFlag f : {SIT_STRAFE_BLOCKED_LEFT, SIT_STRAFE_BLOCKED_RIGHT, SIT_STRAFE_BLOCKED_FORWARD,
                          SIT_STRAFE_BLOCKED_BACKWARD})
    K().SetSituationFlag(f);
  // Being charged allows a forced strafe, so the refusal below is not for want of a reason to
  // move: the four blocked flags win over the force.
  K().SetSituationFlag(SIT_BEINGCHARGED);
  EXPECT_TRUE(g.CanForceStrafe(0));
  EXPECT_TRUE(g.WasStrafeCompletelyBlocked());
  EXPECT_FALSE(g.WantToStrafe(100000, 0.05f));
}

TEST_F(Gunfight, ACrowdBehindTheTargetDirectionGivesNoStrafe) {
  GiveGun(8, 8, 1, true);
  Target(ZwV3d{0.0f, 0.0f, 10.0f});
  auto params = Params();
  GunCombatSM g(0, &params);
  K().SetSituationFlag(SIT_CROWDED);
  // The zero rows lie in a band. The cosine of the angle is about -0.60 at 126.9 degrees and -0.85
  // at 148.2, and both ends give no strafe, while -0.17 at 100 degrees and -0.98 at 170 still give
  // a direction.
  const struct {
    float angleDeg;
    bool zero;
  } cases[] = {{126.9f, true}, {140.0f, true}, {148.2f, true}, {100.0f, false}, {170.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angleDeg);
    const float a = c.angleDeg * 0.017453292f;
    // The angle is measured from the z axis, on which the target stands, so 0 degrees would put
    // the crowd towards the target and 180 directly behind the NPC.
    K().m_vCrowdedDir = ZwV3d{std::sin(a), 0.0f, std::cos(a)};
    const ZwV3d d = g.FindDesiredDirection();
    EXPECT_EQ(d.x == 0.0f && d.y == 0.0f && d.z == 0.0f, c.zero);
  }
}

TEST_F(Gunfight, TheStrafeDirectionTurnsSlowlyInSinglePrecision) {
  auto params = Params();
  GunCombatSM g(0, &params);
  ZwV3d v{0.0f, 0.0f, 5.0f};
  g.UpdateStrafeDir(v);
  // The argument is taken by reference and changed: 5 becomes about 0.5. The expected value
  // repeats the float expression because 1.0f - 0.9f is not exactly 0.1f, and the comparison is
  // exact.
  EXPECT_EQ(v.z, 5.0f * (1.0f - 0.9f)) << "scaled in place";
  // The stored direction has unit length whatever the input's: the 0.5 added to an empty direction
  // comes out as 1.
  EXPECT_NEAR(g.m_strafeDir.z, 1.0f, 1e-6f);
  ZwV3d side{1.0f, 0.0f, 0.0f};
  g.UpdateStrafeDir(side);
  // Nine tenths of the old direction and one tenth of the new give (0.1, 0, 0.9), a turn of about
  // 6.3 degrees although the wish turned by 90.
  EXPECT_NEAR(std::atan2(g.m_strafeDir.x, g.m_strafeDir.z), std::atan2(0.1f, 0.9f), 1e-5f);
  g.ResetStrafeDir();
  ZwV3d none{0.0f, 0.0f, 0.0f};
  // After the reset both parts of the sum are zero. Dividing by its length would give NaN, so the
  // zero has to be left as it is.
  g.UpdateStrafeDir(none);
  EXPECT_EQ(g.m_strafeDir.z, 0.0f) << "a zero sum stays zero";
}

// A strafe goal the NPC may not go to (outside its home building's radius)
// is refused; the same goal without a home is taken.
TEST_F(Gunfight, AStrafeGoalOutsideTheHomeIsRefused) {
  GiveGun(8, 8, 1, true);
  Target(ZwV3d{0.0f, 0.0f, 10.0f});
  GunCombatSM* g = Start<GunCombatSM>(GunCombatSM::kTableName);
  ASSERT_NE(g, nullptr);
  const ZwV3d goal{2.0f, 0.0f, 1.0f};
  // The unit vector towards the goal from the origin: 2 and 1 divided by the square root of 5.
  const ZwV3d dir{0.894f, 0.0f, 0.447f};
  // Taken first without a home, so that the later refusal can be put down to the home and not to
  // the goal itself.
  ASSERT_TRUE(g->WantToStrafeToPos(goal, dir));
  // An NPC serves as the building because its position is what matters here: about 700 m away, it
  // leaves the goal far outside the radius.
  NPC* home = MakeNPC(ZwV3d{500.0f, 0.0f, 500.0f});
  npc->SetParentBuilding(home);
  EXPECT_FALSE(g->WantToStrafeToPos(goal, dir));
  npc->SetParentBuilding(nullptr);
}

TEST_F(Gunfight, GunCombatIdlesStandingWithTheGunRaised) {
  GiveGun(8, 8, 1, false);
  Target(ZwV3d{0.0f, 0.0f, 10.0f});
  K().SetSituationFlag(SIT_HASENEMY);
  K().GetCombatControl().SetFlag(CombatControl::kStationaryAttack, true);  // no strafing
  GunCombatSM* g = Start<GunCombatSM>(GunCombatSM::kTableName);
  ASSERT_NE(g, nullptr);
  for (int i = 0; i < 6; ++i) Step();
  ASSERT_NE(Root(), nullptr);
  EXPECT_TRUE(npc->GetBehaviorFlag(Sentient::kBehaviorItemDrawn)) << "drawn on the way";
  EXPECT_EQ(g->GetCurrentStateIndex(), 1u) << "standIdle";
  EXPECT_TRUE(npc->GetBehaviorFlag(GunCombatSM::kBehaviorIdlingInCombat));
  K().ClearSituationFlag(SIT_HASENEMY);
  Step();
  Step();
  EXPECT_EQ(Root(), nullptr) << "done without an enemy";
  EXPECT_FALSE(npc->GetBehaviorFlag(GunCombatSM::kBehaviorIdlingInCombat));
}

// --- the strafe attack ---

TEST_F(Gunfight, ABlockedStrafeRecordsItsDirectionAndEnds) {
  GiveGun(8, 8, 1, true);
  Target(ZwV3d{0.0f, 0.0f, 10.0f});
  StrafeAttackSM* strafe = Start<StrafeAttackSM>(StrafeAttackSM::kTableName);
  ASSERT_NE(strafe, nullptr);
  strafe->SetTargetPos(ZwV3d{2.0f, 0.0f, 0.0f});
  // The flag that the strafe passes to the knowledge if its movement is blocked: left here, so
  // left is what must be found set after the step.
  strafe->m_FailFlags = SIT_STRAFE_BLOCKED_LEFT;
  npc->m_characterFlags.mFlags |= StrafeAttackSM::kMovementBlocked;
  Step();
  EXPECT_EQ(Root(), nullptr);
  EXPECT_TRUE(K().TestSituationFlag(SIT_STRAFE_BLOCKED_LEFT));
  npc->m_characterFlags.mFlags &= ~StrafeAttackSM::kMovementBlocked;
  // A free way: once no path follower runs, the strafe is done without a block.
  K().ResetSituationFlags();
  // A new strafe in place of the ended one, started after the flags were reset so that the first
  // one's block cannot be mistaken for its own.
  strafe = Start<StrafeAttackSM>(StrafeAttackSM::kTableName);
  ASSERT_NE(strafe, nullptr);
  strafe->SetTargetPos(ZwV3d{2.0f, 0.0f, 0.0f});
  Step();
  Step();
  EXPECT_EQ(Root(), nullptr);
  EXPECT_FALSE(K().TestSituationFlag(SIT_STRAFE_BLOCKED_FORWARD));
}

// The path follower under the strafe goes to the strafe position, strafing
// with the gun's animations while it faces the target.
TEST_F(Gunfight, TheStrafesPathFollowerGoesToTheStrafePositionFacingTheTarget) {
  GiveGun(8, 8, 1, true);
  NPC* target = Target(ZwV3d{0.0f, 0.0f, 10.0f});
  StrafeAttackSM* strafe = Start<StrafeAttackSM>(StrafeAttackSM::kTableName);
  ASSERT_NE(strafe, nullptr);
  strafe->SetTargetPos(ZwV3d{2.0f, 0.0f, 0.5f});
  // The table has to be built before a machine can be made from its ID below.
  ASSERT_TRUE(FollowPathStateMachine::BuildFollowPathToPositionTable());
  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = npc;
  // The follower is made as the manager would make it but never joins the tree, so this pointer
  // owns it and InitializeChild can be checked without a step.
  std::unique_ptr<TULM::StateMachineSys::StateMachine> made(smManager->CreateStateMachineFromTableID(
      TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName(FollowPathStateMachine::kTableName),
      &params));
  ASSERT_NE(made, nullptr);
  // The manager returns the base type, so the ID is checked before the cast that relies on it.
  ASSERT_EQ(made->GetStateMachineID(), FollowPathStateMachine::kStateMachineID);
  auto* path = static_cast<FollowPathStateMachine*>(made.get());
  strafe->InitializeChild(*path);
  EXPECT_EQ(path->m_finalTargetPos.x, 2.0f);
  EXPECT_EQ(path->m_finalTargetPos.z, 0.5f);
  EXPECT_EQ(path->m_pLookAtTarget.Get(), target);
  EXPECT_TRUE(path->IsStrafing());
  EXPECT_EQ(path->m_gunAnimType, 1u);
  EXPECT_EQ(path->m_idleAnim, npc->GetIdleAnim());
  // The run is drawn afresh on each call: the path runs one of the NPC's.
  std::set<std::uint32_t> runs;
  // Collects the runs the NPC may pick, since a single call could differ from the follower's own
  // draw without either being wrong.
  for (int i = 0; i < 32; ++i) runs.insert(npc->GetRunAnim());
  EXPECT_EQ(runs.count(path->m_runAnim), 1u) << std::hex << path->m_runAnim;
}

TEST_F(Gunfight, StrafeProbesGiveBackTheirFilterHandles) {
  auto params = Params();
  const unsigned int before = TULM::Havok::FilterRecordRegistry::Get().Size();
  // Each strafe is destroyed at the end of its turn. One handle kept by each would leave the
  // registry 10000 entries larger, so even a small leak is plain.
  for (int i = 0; i < 10000; ++i) {
    StrafeAttackSM strafe(0, &params);
    strafe.SetTargetPos(ZwV3d{2.0f, 0.0f, 1.0f});
  }
  EXPECT_EQ(TULM::Havok::FilterRecordRegistry::Get().Size(), before);
}

TEST_F(Gunfight, TheStrafeLocksHeadTrackingAndBendsForTwoHandedGuns) {
  auto params = Params();
  for (std::uint32_t type : {1u, 2u}) {
    SCOPED_TRACE(type);
    GiveGun(8, 8, type, true);
    {
      // The inner block ends the strafe before the head lock is read again, because it is the
      // destructor that unlocks the head.
      StrafeAttackSM strafe(0, &params);
      EXPECT_EQ(npc->m_pBoneMods.m_tbInfo.m_activeHor != 0, type != 1);
      EXPECT_NE(npc->m_pBoneMods.m_htInfo.m_flags & HeadTrackInfo::kHeadLocked, 0u);
    }
    EXPECT_EQ(npc->m_pBoneMods.m_htInfo.m_flags & HeadTrackInfo::kHeadLocked, 0u) << "unlocked when it goes";
    // The bend is ended by hand so that the round for the next gun type does not begin with one in
    // place.
    npc->EndHorTargetBend();
  }
}

TEST_F(Gunfight, AnEmptyClipReloadsAfterHalfASecondOfIdling) {
  Gun* gun = GiveGun(8, 0, 1, true);
  Target(ZwV3d{0.0f, 0.0f, 10.0f});
  K().SetSituationFlag(SIT_HASENEMY);
  K().GetCombatControl().SetFlag(CombatControl::kStationaryAttack, true);
  GunCombatSM* g = Start<GunCombatSM>(GunCombatSM::kTableName);
  ASSERT_NE(g, nullptr);
  // Two steps of 0.25 s reach 0.5 s at most, which must not yet start the reload. The third passes
  // it, and the short step after that gives the reload its turn to fill the clip.
  Step(0.25f);
  Step(0.25f);
  EXPECT_EQ(gun->m_AmmoInClip, 0u) << "not before 0.5 s in the idle";
  Step(0.25f);
  Step(0.05f);
  EXPECT_EQ(gun->m_AmmoInClip, 8u);
  // The clip fills at the start of the reload, but its wait goes on, so up to 4 s more are allowed
  // for the return to the idle.
  for (int i = 0; i < 40 && g->GetCurrentStateIndex() != 1u; ++i) Step(0.1f);
  EXPECT_EQ(g->GetCurrentStateIndex(), 1u) << "back to standing idle once reloaded";
}

TEST_F(Gunfight, WithoutATargetTheTestsThatNeedOneFail) {
  GiveGun(8, 8, 1, true);
  auto params = Params();
  BurstFireSM burst(0, &params);
  EXPECT_FALSE(burst.CheckTransition(Ctx(), 0.0f, BurstFireSM::kTestShotBlocked, nullptr));
  EXPECT_TRUE(burst.CheckTransition(Ctx(), 0.0f, BurstFireSM::kTestFacing, nullptr)) << "nothing to face";
  EXPECT_FALSE(K().IsFacingEnemy(-1.0f));
  EXPECT_FALSE(K().OkToShootWhileAdvancing());
  // A value that no target would give, so any write to the vector would show: without a target the
  // caller's own value has to survive.
  ZwV3d out{7.0f, 7.0f, 7.0f};
  K().GetTargetPosition(out);
  EXPECT_EQ(out.x, 7.0f) << "left unchanged";
  GunCombatSM g(0, &params);
  const ZwV3d d = g.FindDesiredDirection();
  EXPECT_EQ(d.x == 0.0f && d.z == 0.0f, true);
  EXPECT_EQ(g.m_strafeDirSituation, SIT_STRAFE_BLOCKED_FORWARD) << "tag unchanged";
}

// --- the combatant ---

TEST_F(Gunfight, AnAmbushableSituationAmbushesOnTheFirstUpdate) {
  GiveGun(8, 8, 1, false);
  Target(ZwV3d{0.0f, 0.0f, 10.0f});
  K().SetSituationFlag(SIT_HASACTIVEENEMY);
  K().SetSituationFlag(SIT_AMBUSHABLE);
  K().SetSituationFlag(SIT_CANSEEENEMY);
  NPCCombatantSM* c = Start<NPCCombatantSM>(NPCCombatantSM::kTableName);
  ASSERT_NE(c, nullptr);
  Step();
  // The preparation is ended by the state change; the ambush waits.
  EXPECT_EQ(npc->m_smTree.FindStateMachine(PrepCombatSM::kStateMachineID), nullptr);
  EXPECT_NE(npc->m_smTree.FindStateMachine(AmbushSM::kStateMachineID), nullptr);
}

TEST_F(Gunfight, RangedCombatComesBeforeCoverAndATakenNodeKeepsGunCombat) {
  GiveGun(8, 8, 1, true);
  Target(ZwV3d{0.0f, 0.0f, 10.0f});
  // MakeNPC returns the base type; the class name passed to it makes the object a CombatNPC, which
  // is what the cast relies on.
  CombatNPC* other = static_cast<CombatNPC*>(MakeNPC(ZwV3d{0.0f, 0.0f, 2.0f}, {}, "CombatNPC"));
  CoverHintNode node;
  node.m_pos = ZwV3d{0.0f, 0.0f, 3.0f};
  node.SetInUse(true, other);
  K().m_pNearbyCoverNode = &node;
  // These flags satisfy the ways to gun combat and to cover at once, so the state reached shows
  // which is tried first.
  for (SituationFlag f : {SIT_HASENEMY, SIT_HASACTIVEENEMY, SIT_WANTSCOVER, SIT_AVAILCOVERNODE, SIT_AVAILCOVERNODE_CLOSE})
    K().SetSituationFlag(f);
  NPCCombatantSM* c = Start<NPCCombatantSM>(NPCCombatantSM::kTableName);
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 8 && c->GetCurrentStateIndex() == 0; ++i) Step();
  EXPECT_EQ(c->GetCurrentStateIndex(), 2u) << "combatAI: test 9 before 10";
  Step();
  EXPECT_EQ(c->GetCurrentStateIndex(), 2u) << "the node is another's";
  // Finding the node taken clears both cover flags, so the combatant does not go on trying for the
  // same node at each update.
  EXPECT_FALSE(K().TestSituationFlag(SIT_AVAILCOVERNODE));
  EXPECT_FALSE(K().TestSituationFlag(SIT_AVAILCOVERNODE_CLOSE));
  // The node is local to the test, so the knowledge has to drop its pointer before the node goes.
  K().m_pNearbyCoverNode = nullptr;
}

// Close combat is reached here through a standing ambush that ends after a
// glimpse of its enemy, now out of sight: a drawn gun with ammunition is
// holstered, an empty one is not.
TEST_F(Gunfight, CloseCombatHolstersOnlyAGunWithAmmunition) {
  for (bool ammo : {true, false}) {
    SCOPED_TRACE(ammo ? "with ammunition" : "empty");
    // The clip is empty in both rounds. What differs is the reserve, so a gun counts as having
    // ammunition while it can still be reloaded.
    Gun* gun = GiveGun(8, 0, 1, true);
    if (!ammo) {
      gun->m_gunFlags &= ~Gun::kFlagInfiniteAmmo;
      gun->m_pAmmoStore = nullptr;  // nothing left at all
    }
    Target(ZwV3d{0.0f, 0.0f, 10.0f});
    K().SetSituationFlag(SIT_HASACTIVEENEMY);
    K().SetSituationFlag(SIT_AMBUSHABLE);
    // Out of his reach by hand: with an empty gun he would rather go for him.
    K().ClearSituationFlag(SIT_CANH2HENEMY);
    ASSERT_NE(Start<NPCCombatantSM>(NPCCombatantSM::kTableName), nullptr);
    AmbushSM* ambush = nullptr;
    for (int i = 0; i < 6 && ambush == nullptr; ++i) {
      Step();
      ambush = static_cast<AmbushSM*>(npc->m_smTree.FindStateMachine(AmbushSM::kStateMachineID));
    }
    ASSERT_NE(ambush, nullptr);
    // A glimpse counted earlier; the enemy is out of sight again.
    ambush->m_seenFrames = 1;
    for (int i = 0; i < 6 && Root() != nullptr; ++i) Step();
    EXPECT_EQ(Root(), nullptr) << "the engagement ended";
    EXPECT_EQ(npc->GetBehaviorFlag(Sentient::kBehaviorItemDrawn), !ammo);
    // Both rounds use the same NPC, so the first gun is taken from his hand and his inventory
    // before the next one is given.
    npc->m_pActiveItem = nullptr;
    npc->m_inventory.RemoveItem(gun);
  }
}

TEST_F(Gunfight, LeavingASearchWhileStillLostCallsNoOne) {
  auto params = Params();
  NPCCombatantSM c(0, &params);
  Target(ZwV3d{0.0f, 0.0f, 10.0f});
  K().SetSituationFlag(SIT_ENEMYLOST);
  const unsigned int before = K().NumFriendsUnAlerted();
  // The exit message is sent to the handler directly, with the enemy still marked as lost. The
  // count of friends not yet alerted would fall if anyone were called.
  EXPECT_TRUE(c.HandleStateMessage(Ctx(), 0.0f, 0, NPCCombatantSM::kMsgExitSearch, nullptr));
  EXPECT_EQ(K().NumFriendsUnAlerted(), before);
  SearchSM search(0, &params);
  // A search started by the combatant is marked as a combat search by its parent, not by its own
  // constructor or by the caller.
  c.InitializeChild(search);
  EXPECT_TRUE(search.m_combatSearch);
}

// --- the knowledge's cover, bursts and aim ---

TEST_F(Gunfight, InitiativeDecidesWhetherToLookForBetterCover) {
  // The pairs bracket two limits: without several close enemies it lies between 0.2 and 0.4, with
  // them between 1.7 and 1.81. The value 0.4 appears on both sides, true alone and false against
  // several, so the flag must be what raises the limit.
  const struct {
    float initiative;
    bool multiple, better;
  } cases[] = {{0.2f, false, false}, {0.4f, false, true}, {0.4f, true, false}, {1.7f, true, false}, {1.81f, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.initiative);
    K().ResetSituationFlags();
    if (c.multiple) K().SetSituationFlag(SIT_MULTIPLECLOSEENEMIES);
    K().m_initiativeLevel = c.initiative;
    EXPECT_EQ(K().TryBetterCover(), c.better);
  }
}

TEST_F(Gunfight, ANodeWithinEightMetresIsClose) {
  CoverHintNode node;
  K().m_pNearbyCoverNode = &node;
  // The limit itself is outside: 7.9 m is close, 8.0 m is not, though the node counts as available
  // at both distances.
  for (float d : {7.9f, 8.0f}) {
    SCOPED_TRACE(d);
    K().ResetSituationFlags();
    node.m_pos = ZwV3d{d, 0.0f, 0.0f};
    K().SetCoverSitFlags();
    EXPECT_TRUE(K().TestSituationFlag(SIT_AVAILCOVERNODE));
    EXPECT_EQ(K().TestSituationFlag(SIT_AVAILCOVERNODE_CLOSE), d < 8.0f);
  }
  // Setting the cover node claims it for the NPC, which merely being the nearby node does not do.
  K().SetCoverNode(&node);
  EXPECT_TRUE(node.InUseBy(npc));
  K().SetFailedCoverNode(&node);
  EXPECT_EQ(K().m_pNearbyCoverNode.Get(), nullptr) << "a failed nearby node is dropped";
  // Setting null is what releases the claim, and it is done while the local node still exists.
  K().SetCoverNode(nullptr);
  EXPECT_FALSE(node.InUseBy(npc));
  EXPECT_FALSE(K().TestSituationFlag(SIT_AVAILCOVERNODE));
}

TEST_F(Gunfight, BurstSizesByGunKindAndSupport) {
  Gun* gun = GiveGun(30, 30, 2, true);
  NPCCombatInitializer init;  // a burst size of 10 for gun type 2
  K().GetCombatControl().SetInitializer(&init);
  const int n = K().GetCombatControl().GetBurstSize(2);
  ASSERT_EQ(n, 10);
  // With n = 10 the automatic gun draws from 5 to 10, the semi-automatic one from 1 to 10. A
  // supporter draws from 0 to 2, so he may hold his fire altogether.
  const struct {
    const char* name;
    bool automatic, supporter;
    int lo, hi;
  } cases[] = {{"automatic", true, false, n / 2, n}, {"semi-automatic", false, false, 1, n}, {"supporter", false, true, 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gun->m_gunFlags = c.automatic ? (gun->m_gunFlags | Gun::kFlagAutomatic) : (gun->m_gunFlags & ~Gun::kFlagAutomatic);
    K().ResetSituationFlags();
    if (c.supporter) K().SetSituationFlag(SIT_SUPPORTERATTACKER);
    std::set<unsigned int> seen;
    for (int i = 0; i < 400; ++i) seen.insert(K().GetBurstSize());
    // The set is ordered, so its first and last elements are the smallest and largest size drawn.
    // Both ends of the range have to turn up, not merely hold as limits.
    EXPECT_EQ(static_cast<int>(*seen.begin()), c.lo);
    EXPECT_EQ(static_cast<int>(*seen.rbegin()), c.hi);
  }
  npc->m_pActiveItem = nullptr;
  EXPECT_EQ(K().GetBurstSize(), 0u);
  // The initializer is a local object, so the combat control has to let go of it before the test
  // returns.
  K().GetCombatControl().SetInitializer(nullptr);
}

TEST_F(Gunfight, ACrouchedNPCInCoverAimsAtLeastAtOnePointThreeMetres) {
  NPC* target = Target(ZwV3d{0.0f, 0.0f, 10.0f});
  ASSERT_NE(target, nullptr);
  ZwV3d plain{0.0f, 0.0f, 0.0f};
  // Taken before the posture changes, as the height to compare with.
  K().GetTargetPosition(plain);
  npc->SetBehaviorFlag(35, true);
  npc->m_posture = 4;
  ZwV3d aim{0.0f, 0.0f, 0.0f};
  K().GetTargetPosition(aim);
  // The aim is the greater of the plain height and 1.3 m: a target aimed at 1.0 m would be raised
  // to 1.3, one at 1.6 m left alone.
  EXPECT_FLOAT_EQ(aim.y, plain.y < 1.3f ? 1.3f : plain.y);
  K().SetSituationFlag(SIT_ENEMYBELOW);
  K().GetTargetPosition(aim);
  EXPECT_FLOAT_EQ(aim.y, plain.y) << "not when the target is below";
}

TEST_F(Gunfight, BeingShotAtNeedsARecentShotOfTheTarget) {
  EXPECT_FALSE(K().IsBeingShotAt()) << "no target record";
  Target(ZwV3d{0.0f, 0.0f, 10.0f});
  ASSERT_NE(K().m_pTargetEnemy, nullptr);
  // The time is set relative to the clock, as the age of the target's last shot: half a second
  // counts as recent, a full second does not.
  K().m_pTargetEnemy->m_fireTime = TULM::Time::g_simTimeElapsedInSec - 0.5f;
  EXPECT_TRUE(K().IsBeingShotAt());
  K().m_pTargetEnemy->m_fireTime = TULM::Time::g_simTimeElapsedInSec - 1.0f;
  EXPECT_FALSE(K().IsBeingShotAt());
}

TEST_F(Gunfight, AClearLineReachesItsEndAndDoorsCountOnTheSameFloor) {
  ZwV3d out{0.0f, 0.0f, 0.0f};
  EXPECT_TRUE(K().FindPointInRange(ZwV3d{0, 0, 0}, ZwV3d{20, 0, 0}, out, 100.0f));
  EXPECT_EQ(out.x, 20.0f) << "no hit: the end itself";
  // The door test goes by group membership and position, so an NPC put into the doors' group can
  // take a door's part.
  NPC* door = MakeNPC(ZwV3d{2.4f, 0.0f, 0.0f});
  groups->AddToReservedGroup(*door, Door::kDoorsGroup);
  EXPECT_TRUE(IsDoorTooCloseToLocation(ZwV3d{0, 0, 0})) << "2.4 m away at the same height";
  door->SetPosition(ZwV3d{2.4f, 3.0f, 0.0f});
  EXPECT_FALSE(IsDoorTooCloseToLocation(ZwV3d{0, 0, 0})) << "one floor up";
  door->SetPosition(ZwV3d{2.6f, 0.0f, 0.0f});
  EXPECT_FALSE(IsDoorTooCloseToLocation(ZwV3d{0, 0, 0})) << "beyond 2.5 m";
  groups->RemoveFromReservedGroup(*door, Door::kDoorsGroup);
}

TEST_F(Gunfight, AWallOnTheLineGivesAPointTwoMetresShortOfIt) {
  // The box takes half extents: centred at x = 15 and 0.2 thick to each side, its near face is at
  // 14.8, and 2 m short of that is 12.8.
  hkBoxShape* shape = new hkBoxShape(hkVector4(0.2f, 3.0f, 3.0f));
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_position = hkVector4(15.0f, 0.0f, 0.0f);
  info.m_motionType = hkMotion::MOTION_FIXED;
  info.m_collisionFilterInfo = TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_WORLD, 0, 0);
  auto* body = new hkRigidBody(info);
  // The body holds its own reference to the shape, so the one from new is given up here; otherwise
  // the shape would outlive the body.
  shape->removeReference();
  world->addEntity(body);
  ZwV3d out{0.0f, 0.0f, 0.0f};
  // From 12.8 to the end at 20 is about 7 m, near enough to succeed. In the second call the end at
  // 40 is about 27 m off, and the same point comes back with false.
  EXPECT_TRUE(K().FindPointInRange(ZwV3d{0, 1, 0}, ZwV3d{20, 1, 0}, out, 100.0f));
  EXPECT_NEAR(out.x, 12.8f, 0.3f) << "2 m short of the wall's face, 7 m from the end";
  // Too far from the end and no navigation node: the point short of the wall, false.
  EXPECT_FALSE(K().FindPointInRange(ZwV3d{0, 1, 0}, ZwV3d{40, 1, 0}, out, 100.0f));
  EXPECT_NEAR(out.x, 12.8f, 0.3f);
  // The world holds a reference to the body as well, so the body leaves the world before the last
  // reference is dropped.
  world->removeEntity(body);
  body->removeReference();
}

TEST_F(Gunfight, TheSearchStartsAtTheDisturbanceThenTheLastSightingThenHome) {
  // The sources are tried from the weakest to the strongest: first no target and no disturbance,
  // then a last sighting, then a disturbance on top of it. Each one added has to take over from
  // the one before.
  EXPECT_EQ(K().GetSearchPos().x, 0.0f) << "the owner's own position";
  Target(ZwV3d{0.0f, 0.0f, 10.0f});
  K().m_pTargetEnemy->m_lastObservedPosition = ZwV3d{4.0f, 0.0f, 6.0f};
  EXPECT_EQ(K().GetSearchPos().x, 4.0f);
  Disturbance d;
  d.m_position = ZwV3d{-3.0f, 0.0f, 1.0f};
  K().m_pCurDisturbance = &d;
  EXPECT_EQ(K().GetSearchPos().x, -3.0f);
  // The disturbance is a local object, so the pointer is cleared before it goes out of scope.
  K().m_pCurDisturbance = nullptr;
  EXPECT_FALSE(K().GetSearchNode()) << "no graphs: an empty handle";
}

}  // namespace
