// The combat NPC's root: its table, the road from a heard gunshot through
// "prepareForCombat" into the combatant, the way out when the fight is
// over, and the tests whose side effects matter (a death that goes through
// pain, the flee interrupt, the crew teleport request, the arrest back-off,
// the win reported on closing a fight).
#include "modules/npc/state_machines/combat_npc_main_sm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "modules/buildings/building.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/combat_control.h"
#include "modules/npc/disturbance_manager.h"
#include "modules/npc/hostage_options.h"
#include "modules/npc/npc_action_request.h"
#include "modules/npc/state_machines/melee_state_machine.h"
#include "modules/npc/state_machines/npc_child_machines.h"
#include "modules/npc/state_machines/npc_vehicle_pickup_sm.h"
#include "modules/npc/state_machines/off_path_flee_state_machine.h"
#include "modules/npc/state_machines/take_hostage_state_machine.h"
#include "modules/npc/state_machines/take_hostage_use_state_machine.h"
#include "modules/npc/state_machines/turn_seek_state_machine.h"
#include "gunfight_support.h"
#include "writers/hostage_options_writer.h"

namespace {

using namespace TULM::Modules;
using namespace TULM::Modules::NPCDecisionMaking;
using Main = CombatNPCStateMachine;
namespace SMS = TULM::StateMachineSys;

// The time a machine has been in its state, reached from a test.
struct StateTime : SMS::StateMachine {
  static constexpr float SMS::StateMachine::*kMember = &StateTime::m_timeInCurState;
};
constexpr float SMS::StateMachine::*TimeInState() { return StateTime::kMember; }

class CombatMain : public gunfighttest::GunfightWorld {
 protected:
  void SetUp() override {
    GunfightWorld::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Main::BuildCombatMainStateTable());
    npc->m_pCombatBehavior = &behavior;
    npc->m_smTree.Clear();
    npc->InitStateMachine();
    ASSERT_NE(M(), nullptr);
  }
  Main* M() const { return dynamic_cast<Main*>(Root()); }
  std::uint32_t State() const { return M()->GetCurrentStateIndex(); }
  std::string StateName() const {
    const std::uint32_t s = State();
    return s < static_cast<std::uint32_t>(NPCStateMachine::kNumCommonStates)
               ? NPCStateMachine::kCommonStateNames[s]
               : Main::kOwnStateNames[s - NPCStateMachine::kNumCommonStates];
  }
  // Steps until the root is in `state` (at most n steps); the states seen.
  std::vector<std::string> RunUntil(std::uint32_t state, int n = 20) {
    std::vector<std::string> seen;
    for (int i = 0; i < n && State() != state; ++i) {
      Step();
      if (seen.empty() || seen.back() != StateName()) seen.push_back(StateName());
    }
    return seen;
  }
  bool Test(std::uint32_t id) { return M()->CheckTransition(Ctx(), kStep, id, nullptr); }
  // A gun made by the writers lying on the ground at `at`, nobody's.
  TULM::Modules::Gun* GroundGun(ZwV3d at, std::uint16_t listFlags = 0) {
    namespace W = quillmoor::writers;
    W::ChunkedPacketWriter w("Gun");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1});
    w.Section("Gun");
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    guns.push_back(std::make_unique<TULM::Modules::Gun>(packet));
    TULM::Modules::Gun* gun = guns.back().get();
    gun->HandleAttributes(packet);
    gun->SetPosition(at);
    gun->m_ListItemFlags = listFlags;
    gun->CreateItemPhantom();
    return gun;
  }

  CombatBehavior behavior;
};

TEST_F(CombatMain, TheTableHoldsTheCommonStatesAndItsOwn) {
  SMS::StateMachineManager* manager = SMS::StateMachineManager::GetSingletonPtr();
  EXPECT_NE(manager->GetStateTableFromID(SMS::StateMachineManager::GetStateTableIDFromName("CombatNPCMainTable")),
            nullptr);
  EXPECT_EQ(SMS::StateMachineManager::GetStateTableIDFromName("PoliceArrestST"),
            SMS::StateMachineManager::GetStateTableIDFromName("policeArrestST"));
  EXPECT_STREQ(Main::kOwnStateNames[Main::STATE_COMBAT_AI_INIT - 29], "combatAIInit");
  EXPECT_STREQ(Main::kOwnStateNames[Main::STATE_PREPARE_FOR_COMBAT - 29], "prepareForCombat");
  EXPECT_STREQ(Main::kOwnStateNames[Main::STATE_CREW_TELEPORT - 29], "crewTeleport");
  EXPECT_EQ(M()->GetStateMachineID(), 0x0C61ECA3u);
  EXPECT_FLOAT_EQ(M()->GetConfigOptions(0), 80.0f);
  EXPECT_FLOAT_EQ(M()->GetConfigOptions(1), 60.0f);
  EXPECT_EQ(M()->GetInterruptsHandled(), 0x1F0Du);
  // A second build keeps the registered table.
  EXPECT_TRUE(Main::BuildCombatMainStateTable());
}

TEST_F(CombatMain, ACalmCombatNPCWalksItsPedestrianOrPatrolDefault) {
  EXPECT_EQ(M()->m_defaultState, NPCStateMachine::STATE_PEDESTRIAN);
  EXPECT_EQ(M()->m_defaultAction, ACTION__PEDESTRIAN);
  npc->m_flags |= Main::kNPCFlagPatrolGraph;
  npc->m_smTree.Clear();
  npc->InitStateMachine();
  EXPECT_EQ(M()->m_defaultState, static_cast<std::uint32_t>(Main::STATE_PATROL));
}

TEST_F(CombatMain, AHeardGunshotLeadsThroughPrepareForCombatIntoTheCombatant) {
  // Without a graph the calm default is "idle".
  RunUntil(NPCStateMachine::STATE_IDLE);
  ASSERT_EQ(StateName(), "idle");
  // Armed, he answers the shot at range (unarmed within reach of the
  // shooter he would go for him by hand).
  GiveGun(6, 6, 1, false);
  NPC* shooter = Target(ZwV3d{0, 0, 8});
  K().SetSituationFlag(SIT_HASENEMY);
  K().SetSituationFlag(SIT_HASACTIVEENEMY);
  K().SetSituationFlag(SIT_CANSEEENEMY);
  K().SetSituationFlag(SIT_ENEMYREACHABLE);
  EntityOrInterestingObject eoi(shooter);
  npc->m_decisionMaking.m_action = ACTION__COMBAT;
  // The gunshot was reported to decision making; the combat action it chose
  // comes without a stimulus to look at.
  npc->HandleAction(ACTION__COMBAT, eoi, 0.0f, STIMULUS__UNDEFINED, false, true);
  ASSERT_FALSE(M()->GetStateQueue().IsEmpty());
  EXPECT_EQ(M()->GetStateQueue().Peek(0).m_stateID, static_cast<std::uint32_t>(Main::STATE_PREPARE_FOR_COMBAT));
  EXPECT_FLOAT_EQ(M()->GetStateQueue().Peek(0).m_stateTimeLimit, -1.0f);
  // Forced before it was seen, the shooter made the NPC the searcher.
  K().ClearSituationFlag(SIT_SEARCHER);
  // One update walks interrupt, decide and prepareForCombat into the fight.
  EXPECT_FALSE(npc->InCombat());
  Step();
  ASSERT_EQ(StateName(), "combatAIInit");
  EXPECT_TRUE(npc->InCombat());
  EXPECT_TRUE(M()->GetStateQueue().IsEmpty());
  // The combatant child runs under it.
  SMS::StateMachine* child = M()->GetFirstChild();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetStateMachineID(), NPCCombatantSM::kStateMachineID);
  Step();
  EXPECT_EQ(StateName(), "combatAIInit");

  // The knowledge closed: back to decide and the calm default.
  K().CloseCombat();
  Step();
  EXPECT_NE(StateName(), "combatAIInit");
  EXPECT_FALSE(npc->InCombat());
  EXPECT_FALSE(M()->GetFirstChild() != nullptr &&
               M()->GetFirstChild()->GetStateMachineID() == NPCCombatantSM::kStateMachineID);
}

// A combat action needs an open knowledge: without an initializer, or once
// combat is closed, the NPC idles for a second instead of preparing to
// fight; restored, the same action prepares for combat. The step word's bit
// of the same value counts for nothing.
TEST_F(CombatMain, ACombatActionIdlesWhileTheKnowledgeIsClosed) {
  RunUntil(NPCStateMachine::STATE_IDLE);
  NPC* foe = Target(ZwV3d{0, 0, 6});
  EntityOrInterestingObject eoi(foe);
  const auto queued = [&](Action action) {
    M()->ClearStateQueue();
    npc->HandleAction(action, eoi, 0.0f, STIMULUS__UNDEFINED, false, true);
    return M()->GetStateQueue().IsEmpty() ? QueuedStateData{} : M()->GetStateQueue().Peek(0);
  };
  for (Action a : {ACTION__COMBAT, ACTION__COMBAT_STUN, ACTION__COMBAT_KILL}) {
    SCOPED_TRACE(a);
    K().CloseCombat();
    ASSERT_TRUE(K().TestSituationFlag(SIT_UNITIALIZED));
    QueuedStateData e = queued(a);
    EXPECT_EQ(e.m_stateID, static_cast<std::uint32_t>(NPCStateMachine::STATE_IDLE));
    EXPECT_FLOAT_EQ(e.m_stateTimeLimit, 1.0f);
    K().RestoreCombat();
    K().m_combatKnowledgeFlags |= 0x20000;
    e = queued(a);
    EXPECT_EQ(e.m_stateID, static_cast<std::uint32_t>(Main::STATE_PREPARE_FOR_COMBAT));
    EXPECT_FLOAT_EQ(e.m_stateTimeLimit, -1.0f);
  }
}

TEST_F(CombatMain, AFighterCountsAsFightingAndOnlookersSeeTheFight) {
  RunUntil(NPCStateMachine::STATE_IDLE);
  ASSERT_EQ(StateName(), "idle");
  NPC* opponent = Target(ZwV3d{0, 0, 1.5f});
  NPC* onlooker = MakeNPC(ZwV3d{3, 0, 0});
  onlooker->m_familyType = FAMILY_TYPE_INNOCENT;
  // The onlooker remembers what it sees through the level's stimulus table.
  std::unique_ptr<NPCDM_DataManager> data;
  if (NPCDM_DataManager::GetSingletonPtr() == nullptr) data = std::make_unique<NPCDM_DataManager>();
  quillmoor::writers::ChunkedPacketWriter st("NPCDM_StimulusInfo");
  st.Section("NPCDM_StimulusInfo").Float(0, 5.0f);
  const PXD::CAttributePacket& stimuli = Bind(st.Finish());
  NPCDM_StimulusInfo table(stimuli);
  table.HandleAttributes(stimuli);
  NPCDM_DataManager::GetSingletonPtr()->RegisterStimulusInfo(&table);
  const auto seenFights = [&] {
    int n = 0;
    for (int i = 0; i < onlooker->m_decisionMaking.m_stimulusListSize; ++i)
      if (onlooker->m_decisionMaking.m_stimulusList[i].stimulusID == STIMULUS__SEE_FIGHTING) {
        EXPECT_EQ(onlooker->m_decisionMaking.m_stimulusList[i].EOITarget.GetBasePtr(), npc);
        ++n;
      }
    return n;
  };
  // The character's own combat flag does not make a combat NPC fight: its machine's state does.
  npc->SetBehaviorFlag(Sentient::kBehaviorInCombat, true);
  EXPECT_FALSE(npc->InCombat());
  npc->SetBehaviorFlag(Sentient::kBehaviorInCombat, false);
  onlooker->HandleSentientSighting(npc);
  EXPECT_EQ(seenFights(), 0) << "a calm gangster is no fight";

  // Unarmed at arm's length, he goes for his opponent by hand.
  ASSERT_TRUE(MeleeStateMachine::BuildMeleeStateTable());
  npc->m_EOITarget = opponent;
  M()->AddToStateQueue(Main::STATE_PRE_MELEE, ACTION__COMBAT, STIMULUS__UNDEFINED, -1.0f, false, false);
  M()->m_interrupt = NPCStateMachine::INTERRUPT_FLAG_FORCESTATE;
  Step();
  const std::string fighting = StateName();
  ASSERT_EQ(fighting, "melee");
  EXPECT_TRUE(npc->InCombat()) << fighting;
  onlooker->HandleSentientSighting(npc);
  EXPECT_EQ(seenFights(), 1) << "the fight is seen";
  EXPECT_EQ(opponent->m_decisionMaking.m_stimulusListSize, 0);

  // A grab counts in any state, but not without the machine.
  M()->ClearStateQueue();
  M()->m_interrupt = NPCStateMachine::INTERRUPT_FLAG_FORCESTATE;
  M()->AddToStateQueue(NPCStateMachine::STATE_IDLE, ACTION__IDLE, STIMULUS__UNDEFINED, -1.0f, false, false);
  RunUntil(NPCStateMachine::STATE_IDLE);
  ASSERT_EQ(StateName(), "idle");
  EXPECT_FALSE(npc->InCombat());
  npc->m_pGrabInfo.m_grabType = 1;
  EXPECT_TRUE(npc->InCombat());
  npc->m_smTree.Clear();
  EXPECT_FALSE(npc->InCombat()) << "no machine, no combat";
  npc->m_pGrabInfo.m_grabType = 0;
  NPCDM_DataManager::GetSingletonPtr()->RegisterStimulusInfo(nullptr);
}

// Once no blow by hand is fresh, a fighter takes to range only when he has a
// gun to fight with or cannot reach his opponent by hand: an unarmed fighter
// at arm's length stays in the fist fight instead of leaving "melee" for a
// gunfight he cannot fight.
TEST_F(CombatMain, AnUnarmedFighterWithinReachOfHisOpponentDoesNotFightAtRange) {
  struct Case {
    const char* name;
    bool gun, byHand, charge, mayCharge, hitByHand, ranged;
  };
  const Case cases[] = {
      {"unarmed, out of reach", false, false, false, false, false, true},
      {"unarmed, within reach", false, true, false, false, false, false},
      {"armed, within reach", true, true, false, false, false, true},
      {"told to rush, may charge", true, false, true, true, false, false},
      {"told to rush, may not charge", true, false, true, false, false, true},
      {"hit by hand 4 s ago", true, false, false, false, true, false},
  };
  K().SetSituationFlag(SIT_HASACTIVEENEMY);
  // The unarmed cases come first; then the fighter is given a gun.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.gun && guns.empty()) GiveGun(6, 6, 1, true);
    ASSERT_EQ(npc->HasEffectiveGun(), c.gun);
    K().ClearSituationFlag(SIT_CANH2HENEMY);
    K().ClearSituationFlag(SIT_CHARGEENEMY);
    if (c.byHand) K().SetSituationFlag(SIT_CANH2HENEMY);
    if (c.charge) K().SetSituationFlag(SIT_CHARGEENEMY);
    K().GetCombatControl().SetFlag(CombatControl::kMayCharge, c.mayCharge);
    npc->m_lastDamageRecord.m_type = c.hitByHand ? TULM::WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND
                                                 : TULM::WeaponUtils::DAMAGE_TYPE_GUN;
    npc->m_lastDamageRecord.m_time = TULM::Time::g_simTimeElapsedMSec - 4000;
    EXPECT_EQ(npc->ValidRangedAttack(), c.ranged);
    // "melee" leaves for "combatAIInit" by this test.
    EXPECT_EQ(Test(38), c.ranged);
  }
}

TEST_F(CombatMain, CombatWithoutAProfileOrTargetIdlesForASecond) {
  struct Case {
    const char* name;
    bool profile, target;
  };
  for (const Case& c : {Case{"no profile", false, true}, Case{"no target", true, false}}) {
    SCOPED_TRACE(c.name);
    npc->m_pCombatBehavior = c.profile ? &behavior : nullptr;
    EntityOrInterestingObject eoi(c.target ? static_cast<TULM::Framework::Entity*>(Target(ZwV3d{0, 0, 5})) : nullptr);
    npc->HandleAction(ACTION__COMBAT, eoi, 0.0f, STIMULUS__UNDEFINED, false, true);
    ASSERT_EQ(M()->GetStateQueue().Size(), 1);
    EXPECT_EQ(M()->GetStateQueue().Peek(0).m_stateID, static_cast<std::uint32_t>(NPCStateMachine::STATE_IDLE));
    EXPECT_EQ(M()->GetStateQueue().Peek(0).m_actionForState, ACTION__IDLE);
    EXPECT_FLOAT_EQ(M()->GetStateQueue().Peek(0).m_stateTimeLimit, 1.0f);
  }
}

TEST_F(CombatMain, PrepareForCombatSearchesWhenAlertedAndDecidesWithoutAnActiveEnemy) {
  struct Case {
    const char* name;
    AlertState alert;
    bool active;
    bool search, decide;  // tests 65 and 66
  };
  for (const Case& c : {Case{"calm, no enemy", ALERTSTATE_NONE, false, false, true},
                        Case{"alerted, no enemy", ALERTSTATE_INVESTIGATE, false, true, true},
                        Case{"calm, an enemy", ALERTSTATE_NONE, true, false, false},
                        Case{"alerted, an enemy without a record", ALERTSTATE_COMBAT, true, false, false}}) {
    SCOPED_TRACE(c.name);
    K().m_alertState = c.alert;
    if (c.active) {
      K().SetSituationFlag(SIT_HASACTIVEENEMY);
    } else {
      K().ClearSituationFlag(SIT_HASACTIVEENEMY);
    }
    EXPECT_EQ(Test(65), c.search);
    EXPECT_EQ(Test(66), c.decide);
  }
  // Only police stun first.
  npc->m_flags |= Main::kNPCFlagCombatStun;
  EXPECT_FALSE(Test(56));
}

TEST_F(CombatMain, ADeathWithoutTheFallFlagGoesThroughPain) {
  npc->SetHealth(0.0f);
  M()->TestAndClearInterruptFlag(NPCStateMachine::kInterruptPain);
  npc->m_characterFlags.mFlags &= ~0x40u;
  EXPECT_FALSE(Test(59));
  EXPECT_NE(M()->GetInterruptFlags() & NPCStateMachine::kInterruptPain, 0u);
  npc->m_characterFlags.mFlags |= 0x40u;
  EXPECT_TRUE(Test(59));
  npc->SetHealth(100.0f);
  EXPECT_FALSE(Test(59));
}

TEST_F(CombatMain, AFurtherFleeInterruptRestartsTheFleeOnlyWhileCrouched) {
  for (bool crouched : {false, true}) {
    SCOPED_TRACE(crouched);
    npc->SetBehaviorFlag(1, crouched);
    M()->SetInterruptFlag(NPCStateMachine::kInterruptCombatFlee);
    EXPECT_EQ(Test(70), crouched);
    // Either way the pending interrupt is used up.
    EXPECT_EQ(M()->GetInterruptFlags() & NPCStateMachine::kInterruptCombatFlee, 0u);
    EXPECT_FALSE(Test(70));
  }
}

TEST_F(CombatMain, TheCrewTeleportRequestIsTakenOnceAndOnlyByHiredCrew) {
  npc->m_combatNPCFlags |= CombatNPC::kCombatFlagCrewTeleport;
  EXPECT_FALSE(Test(78));  // not hired: the request stays
  EXPECT_NE(npc->m_combatNPCFlags & CombatNPC::kCombatFlagCrewTeleport, 0u);
  npc->m_combatNPCFlags |= CombatNPC::kFlagHiredCrew;
  EXPECT_TRUE(Test(78));
  EXPECT_FALSE(Test(78));
}

TEST_F(CombatMain, ACrewMemberInTheCarGoesRailShootingNeverOutThroughTest75) {
  npc->m_combatNPCFlags |= CombatNPC::kFlagHiredCrew;
  npc->SetBehaviorFlag(3, true);
  EXPECT_TRUE(Test(74));
  // Test 75 asks for test 74 and no child on top, so whenever it holds 74,
  // tested first, has already held.
  EXPECT_TRUE(Test(75));
  npc->SetBehaviorFlag(3, false);
  EXPECT_FALSE(Test(74));
  EXPECT_FALSE(Test(75));
}

TEST_F(CombatMain, AMissingGuardedEntityCountsAsOneOutsideAVehicle) {
  npc->m_combatNPCFlags |= CombatNPC::kFlagHiredCrew;
  ASSERT_EQ(K().GetCombatControl().GetSentGuardObject(), nullptr);
  EXPECT_TRUE(Test(72));  // crew on foot returns to guarding
  npc->m_combatNPCFlags |= CombatNPC::kFlagResponseTeamCrew | Main::kCombatFlagGuardInVehicle;
  EXPECT_TRUE(Test(76));  // response crew come back out
  EXPECT_FALSE(Test(50));  // nobody to follow into a car
  EXPECT_FALSE(Test(51));
}

TEST_F(CombatMain, WithoutKnowledgeOrAfterCloseCombatTheFightGoesBackToDecide) {
  EXPECT_FALSE(Test(58));
  K().CloseCombat();
  EXPECT_TRUE(Test(58));
  M()->m_pCombatKnowledge = nullptr;
  EXPECT_TRUE(Test(58));
  // Every other test of the machine fails without knowledge.
  for (std::uint32_t id = 37; id <= 78; ++id)
    if (id != 58) {
      EXPECT_FALSE(Test(id)) << id;
    }
}

TEST_F(CombatMain, TheGuardFlagsSwapOnTheWayIntoAndOutOfTheCar) {
  CombatControl& control = K().GetCombatControl();
  control.SetFlag(Main::kControlGuard, true);
  M()->HandleStateMessage(Ctx(), kStep, 0, 68, nullptr);
  EXPECT_NE(npc->m_combatNPCFlags & Main::kCombatFlagGuardInVehicle, 0u);
  EXPECT_FALSE(control.TestFlag(Main::kControlGuard));
  EXPECT_FALSE(Test(49));
  M()->HandleStateMessage(Ctx(), kStep, 0, 69, nullptr);
  EXPECT_EQ(npc->m_combatNPCFlags & Main::kCombatFlagGuardInVehicle, 0u);
  EXPECT_TRUE(control.TestFlag(Main::kControlGuard));
  EXPECT_TRUE(Test(49));
}

TEST_F(CombatMain, KungFuMarksTheSupporterAndCombatFleeMarksItsChild) {
  M()->HandleStateMessage(Ctx(), kStep, 0, 65, nullptr);
  EXPECT_TRUE(npc->GetBehaviorFlag(66));
  M()->HandleStateMessage(Ctx(), kStep, 0, 66, nullptr);
  EXPECT_FALSE(npc->GetBehaviorFlag(66));
  M()->HandleStateMessage(Ctx(), kStep, 0, 60, nullptr);
  EXPECT_NE(M()->m_flags & Main::kFlagCombatFlee, 0u);
  M()->HandleStateMessage(Ctx(), kStep, 0, 61, nullptr);
  EXPECT_EQ(M()->m_flags & Main::kFlagCombatFlee, 0u);
}

TEST_F(CombatMain, TheWeaponPickupCounterRestartsWhenLeavingAndOnCombatInit) {
  Test(77);
  Test(77);
  EXPECT_FLOAT_EQ(M()->m_fWeaponPickupCounter, 2 * kStep);
  M()->HandleStateMessage(Ctx(), kStep, 0, 63, nullptr);
  EXPECT_FLOAT_EQ(M()->m_fWeaponPickupCounter, 0.0f);
  Test(77);
  M()->CombatInit();
  EXPECT_FLOAT_EQ(M()->m_fWeaponPickupCounter, 0.0f);
}

TEST_F(CombatMain, TheNearestFreeGunInsideTheBoxIsTheOneToPickUp) {
  behavior.m_weaponPickupRadius = 5.0f;
  EXPECT_FALSE(M()->FindWeaponToPickup());
  // Too far out, too high, barred by its list flag, held by someone: none.
  GroundGun(ZwV3d{6.5f, 0, 0});
  GroundGun(ZwV3d{0, 3.5f, 1});
  GroundGun(ZwV3d{1, 0, 0}, 0x4);
  GroundGun(ZwV3d{0.5f, 0, 0.5f})->Pickup(Target(ZwV3d{0, 0, 9}));
  EXPECT_FALSE(M()->FindWeaponToPickup());
  EXPECT_EQ(M()->m_pWeaponToPickup.Get(), nullptr);
  // A melee item on the pick-up layer is no gun.
  TULM::Modules::Gun* club = GroundGun(ZwV3d{0, 0, 1});
  club->m_itemCategory = 0;
  EXPECT_FALSE(M()->FindWeaponToPickup());
  TULM::Modules::Gun* far = GroundGun(ZwV3d{0, 0, -4});
  TULM::Modules::Gun* near = GroundGun(ZwV3d{-2, 0.2f, 0});
  ASSERT_TRUE(M()->FindWeaponToPickup());
  EXPECT_EQ(M()->m_pWeaponToPickup.Get(), near);
  // The found gun stays until a later check finds another.
  near->Pickup(Target(ZwV3d{0, 0, 9}));
  ASSERT_TRUE(M()->FindWeaponToPickup());
  EXPECT_EQ(M()->m_pWeaponToPickup.Get(), far);
  // The radius is the profile's.
  behavior.m_weaponPickupRadius = 3.0f;
  EXPECT_FALSE(M()->FindWeaponToPickup());
}

TEST_F(CombatMain, AnUnarmedNPCFacingAGunPicksOneUpAfterTheDelay) {
  behavior.m_weaponPickupDelaySec = 0.18f;
  behavior.m_weaponPickupRadius = 5.0f;
  TULM::Modules::Gun* lying = GroundGun(ZwV3d{2, 0, 0});
  NPC* enemy = Target(ZwV3d{0, 0, 10});
  K().SetSituationFlag(SIT_HASENEMY);
  ASSERT_NE(K().m_pTargetEnemy, nullptr);
  struct Case {
    const char* name;
    std::uint32_t enemyWeapon;
    bool armed, holds;
  } cases[] = {
      {"enemy with a pistol", 1, false, true},   {"enemy with a rifle", 2, false, true},
      {"enemy with a club", 3, false, false},    {"enemy unarmed", 0, false, false},
      {"the NPC has a gun", 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    K().m_pTargetEnemy->m_weaponType = c.enemyWeapon;
    if (c.armed && !npc->HasPrimaryGun()) GiveGun(6, 6, 0, false);
    M()->m_pWeaponToPickup = nullptr;
    M()->m_fWeaponPickupCounter = 0.0f;
    // The counter and the time in the state must both reach the delay.
    M()->*TimeInState() = 0.0f;
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(Test(77)) << "the time in the state is short of the delay";
    M()->m_fWeaponPickupCounter = 0.0f;
    M()->*TimeInState() = 1.0f;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Test(77)) << "the counter is short of the delay";
    EXPECT_EQ(Test(77), c.holds);
    EXPECT_FLOAT_EQ(M()->m_fWeaponPickupCounter, 0.0f) << "the counter restarts once the delay is reached";
    EXPECT_EQ(M()->m_pWeaponToPickup.Get(), c.holds ? lying : nullptr);
  }
  (void)enemy;
}

TEST_F(CombatMain, EachChildIsToldWhatTheRootKnows) {
  ASSERT_TRUE(BuildNPCChildStateMachines());
  auto make = [&](const char* table) {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = npc;
    return std::unique_ptr<SMS::StateMachine>(smManager->CreateStateMachineFromTableID(
        SMS::StateMachineManager::GetStateTableIDFromName(table), &params));
  };
  NPC* enemy = Target(ZwV3d{0, 0, 10});
  K().m_lastSeenTargetPos = ZwV3d{1, 0, 9};

  // The pick-up child: the gun found and the heights it reaches between.
  TULM::Modules::Gun* lying = GroundGun(ZwV3d{2, 0, 0});
  M()->m_pWeaponToPickup = lying;
  auto pickup = make(GetToAndPickupWeaponSM::kTableName);
  ASSERT_NE(pickup, nullptr);
  auto& p = static_cast<GetToAndPickupWeaponSM&>(*pickup);
  p.SetWeaponPickupHeights(0.0f, 0.0f);
  M()->InitializeChild(p);
  EXPECT_EQ(p.m_pItem.Get(), lying);
  EXPECT_FLOAT_EQ(p.m_fPickupHeightBelowNPC, 0.25f);
  EXPECT_FLOAT_EQ(p.m_fPickupHeightAboveNPC, 1.75f);

  // The flee child runs the combat flee only inside "combatFlee".
  for (const bool inCombatFlee : {false, true}) {
    SCOPED_TRACE(inCombatFlee);
    M()->HandleStateMessage(Ctx(), kStep, 0, inCombatFlee ? 60 : 61, nullptr);
    auto flee = make(OffPathFleeStateMachine::kTableName);
    ASSERT_NE(flee, nullptr);
    M()->InitializeChild(*flee);
    EXPECT_EQ((static_cast<OffPathFleeStateMachine&>(*flee).m_flags & OffPathFleeStateMachine::kFlagCombatFlee) != 0,
              inCombatFlee);
  }

  // The melee child fights the knowledge's target, which the NPC attends to.
  npc->m_EOITarget = nullptr;
  auto melee = make(MeleeStateMachine::kTableName);
  ASSERT_NE(melee, nullptr);
  M()->InitializeChild(*melee);
  EXPECT_EQ(static_cast<MeleeStateMachine&>(*melee).m_pTarget.Get(), enemy);
  EXPECT_EQ(npc->m_EOITarget, enemy);

  // The turn child faces where the target was last seen.
  auto turn = make(TurnSeekStateMachine::kSetHeadingToEntityTable);
  ASSERT_NE(turn, nullptr);
  M()->InitializeChild(*turn);
  auto& t = static_cast<TurnSeekStateMachine&>(*turn);
  EXPECT_EQ(t.m_EOITarget.m_pentity.Get(), enemy);
  EXPECT_FLOAT_EQ(t.m_targetPos.z, 9.0f);
  EXPECT_FLOAT_EQ(t.m_targetPos.x, 1.0f);
}

TEST_F(CombatMain, AHouseNPCIsAtHomeInsideItsBuildingsSphereAtAnyHeight) {
  quillmoor::writers::ChunkedPacketWriter w("Building");
  w.InstanceId(TULM::Common::guid128_t(7, 0, 5, 5)).Section("Building");
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  std::unique_ptr<Building> building(static_cast<Building*>(Building::MakeNew(packet)));
  ASSERT_NE(building, nullptr);
  building->HandleAttributes(packet);
  building->SetBoundingSphere(ZwSphere{{20.0f, 30.0f, 0.0f}, 5.0f});
  // Away from its guard point, a plain NPC is not at home.
  npc->SetPosition(ZwV3d{22, 0, 0});
  EXPECT_EQ(M()->InHomeRegion(), 0.0f);
  npc->SetParentBuilding(building.get());
  const struct {
    ZwV3d at;
    float home;
  } cases[] = {{{22, 0, 0}, 1.0f}, {{25, -40, 0}, 1.0f}, {{23, 0, 4}, 1.0f}, {{20, 30, 5.01f}, 0.0f}, {{0, 0, 0}, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << " " << c.at.y << " " << c.at.z);
    npc->SetPosition(c.at);
    EXPECT_EQ(M()->InHomeRegion(), c.home);
  }
  npc->SetParentBuilding(nullptr);
}

TEST_F(CombatMain, ANearerDisturbanceTakesTheAlertedNPCOffItsEnemyAndClosingTheFightCalmsIt) {
  DisturbanceManager disturbances;
  NPC* enemy = Target(ZwV3d{0, 0, 20});
  K().ForceTarget(enemy);
  K().SetSituationFlag(SIT_CANSEEENEMY);
  K().RecordDisturbance(Disturbance::GUNSHOT_SOUND, ZwV3d{0, 0, 4}, 0.0f, 0.3f);
  ASSERT_NE(K().m_pCurDisturbance, nullptr);
  struct Case {
    AlertState alert;
    bool noEngage, holds;
  } cases[] = {
      {ALERTSTATE_INVESTIGATE, false, true}, {ALERTSTATE_SEARCH, false, true},
      {ALERTSTATE_COMBATSEARCH, false, true}, {ALERTSTATE_COMBAT, false, false},
      {ALERTSTATE_NONE, false, false},        {ALERTSTATE_SEARCH, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.alert));
    K().m_alertState = c.alert;
    if (c.noEngage)
      K().GetCombatControl().SetFlag(Main::kControlNoEngage, true);
    else
      K().GetCombatControl().SetFlag(Main::kControlNoEngage, false);
    EXPECT_EQ(Test(40), c.holds);
  }
  K().GetCombatControl().SetFlag(Main::kControlNoEngage, false);
  // The enemy nearer than one and a half times the disturbance: no switch.
  K().m_alertState = ALERTSTATE_SEARCH;
  enemy->SetPosition(ZwV3d{0, 0, 5});
  EXPECT_FALSE(Test(40));

  // Entering "closeCombat" forgets the alert and its disturbance.
  K().AddAlertness(0.5f);
  M()->HandleStateMessage(Ctx(), kStep, 0, 58, nullptr);
  EXPECT_EQ(K().m_alertState, ALERTSTATE_NONE);
  EXPECT_EQ(K().GetAlertnessFraction(), 0.0f);
  EXPECT_EQ(K().m_pCurDisturbance, nullptr);
}

TEST_F(CombatMain, ATakeHostageRequestHandsOnTheOptionsAndQueuesTheHostageStateAlone) {
  ASSERT_TRUE(BuildNPCChildStateMachines());
  NPC* hostage = MakeNPC(ZwV3d{0, 0, 3});
  NPC* enemy = MakeNPC(ZwV3d{0, 0, 12});
  for (NPC* n : {hostage, enemy}) n->SetHealth(100.0f);
  // The options name both by their world ids.
  namespace W = quillmoor::writers;
  W::HostageOptionsDesc desc;
  desc.shield = hostage->GetInstanceId();
  desc.target = enemy->GetInstanceId();
  const PXD::CAttributePacket& packet = Bind(W::HostageOptionsPacket(desc, TULM::Common::guid128_t(0x407, 0, 0, 2)));
  std::unique_ptr<HostageOptions> options(static_cast<HostageOptions*>(HostageOptions::MakeNew(packet)));
  options->HandleAttributes(packet);

  // Without an entity the request does nothing.
  NPCActionRequestData none(eNPCActionMessages_TAKEHOSTAGE, nullptr, -1.0f);
  npc->HandleActionRequestEvent(&none);
  EXPECT_FALSE(K().m_attackOn);
  EXPECT_TRUE(M()->GetStateQueue().IsEmpty());

  EntityOrInterestingObject other(enemy);
  M()->AddToStateQueue(NPCStateMachine::STATE_IDLE, ACTION__IDLE, other, STIMULUS__UNDEFINED, 1.0f, false, false);
  NPCActionRequestData request(eNPCActionMessages_TAKEHOSTAGE, options.get(), -1.0f);
  npc->HandleActionRequestEvent(&request);
  EXPECT_TRUE(K().m_attackOn);
  EXPECT_EQ(K().m_pSecondaryTarget.Get(), hostage);
  EXPECT_EQ(K().GetTargetEntity(), enemy);
  EXPECT_EQ(M()->m_pHostageOptions.Get(), options.get());
  ASSERT_EQ(M()->GetStateQueue().Size(), 1) << "the queue is emptied first";
  const QueuedStateData& queued = M()->GetStateQueue().Peek(0);
  EXPECT_EQ(queued.m_stateID, static_cast<std::uint32_t>(Main::STATE_TAKE_HOSTAGE));
  EXPECT_EQ(queued.m_actionForState, ACTION__COMBAT);
  EXPECT_TRUE(queued.m_disableNewDecisions);
  EXPECT_EQ(queued.m_EOITarget.m_pentity.Get(), options.get());
  EXPECT_EQ(M()->m_interrupt, NPCStateMachine::INTERRUPT_FLAG_FORCESTATE);

  // The hostage state's child is told the hostage and the options.
  RunUntil(Main::STATE_TAKE_HOSTAGE);
  ASSERT_EQ(State(), static_cast<std::uint32_t>(Main::STATE_TAKE_HOSTAGE));
  auto* taking = static_cast<TakeHostageStateMachine*>(
      npc->m_smTree.FindStateMachine(TakeHostageStateMachine::kStateMachineID));
  ASSERT_NE(taking, nullptr);
  EXPECT_EQ(taking->m_pShield.Get(), hostage);
  EXPECT_EQ(taking->m_hostageOptions.Get(), options.get());
  npc->m_smTree.Clear();
}

TEST_F(CombatMain, AHostageTakersShotFromAnEmptyClipAimsAndReloadsWithoutFiring) {
  ASSERT_TRUE(BuildNPCChildStateMachines());
  TULM::Time::g_simTimeElapsedMSec = 50000;
  NPC* hostage = MakeNPC(ZwV3d{0, 0, 1});
  hostage->SetHealth(100.0f);
  Target(ZwV3d{0, 0, 10});
  K().SetSituationFlag(SIT_ENEMYSHOOTABLE);
  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = npc;
  std::unique_ptr<SMS::StateMachine> machine(smManager->CreateStateMachineFromTableID(
      SMS::StateMachineManager::GetStateTableIDFromName(TakeHostageUseStateMachine::kTableName), &params));
  ASSERT_NE(machine, nullptr);
  auto& use = static_cast<TakeHostageUseStateMachine&>(*machine);
  use.SetShieldTarget(hostage);
  constexpr std::uint32_t kShoot = 95;
  for (const std::uint32_t inClip : {0u, 1u}) {
    SCOPED_TRACE(inClip);
    TULM::Modules::Gun* gun = GiveGun(6, inClip, 0, true);
    use.m_lastShotTime = 0;
    machine->HandleStateMessage(Ctx(), kStep, 0, kShoot, nullptr);
    EXPECT_EQ(static_cast<itemtest::CountingGun*>(gun)->m_uses, static_cast<int>(inClip)) << "fired only with a round in the clip";
    EXPECT_EQ(use.m_lastShotTime, 50000u) << "the shot is taken either way";
    EXPECT_TRUE(gun->IsClipFull()) << "and reloads";
    EXPECT_EQ(npc->m_flags & CombatNPC::kFlagAim, 0u);
    npc->DropActiveItem();
  }
}

}  // namespace
