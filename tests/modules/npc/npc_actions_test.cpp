// What an NPC makes of the actions proposed to it and the requests sent to
// it: the vetting of each action, designer requests, out-of-combat and
// chase tests, items, vehicles, the dialog tree, the HUD indicator and the
// animations it chooses, on NPCs built from writer-made packets in a
// player's world.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/buildings/building_manager.h"
#include "modules/dialog/dialog_tree_manager.h"
#include "modules/item/item.h"
#include "modules/item/item_manager.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_action_request.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/npc/state_machines/npc_state_machine.h"
#include "modules/npc/scripted_sequence.h"
#include "modules/scoring/score_keeper.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "../player/player_test_support.h"
#include "bribed_streets.h"
#include "../../framework/core/message_test_support.h"

namespace {

using namespace TULM::Modules;
using namespace TULM::Modules::NPCDecisionMaking;
using TULM::StateMachineSys::Context;
using TULM::StateMachineSys::StateMachineManager;
namespace SMS = TULM::StateMachineSys;
namespace W = quillmoor::writers;
using S = NPCStateMachine;
using guid128_t = TULM::Common::guid128_t;

// A root over the common states only, with flee and surrender safety
// distances of 80 m and 60 m.
class ActionsRoot : public NPCStateMachine {
 public:
  static constexpr std::uint32_t kClassId = 0x7E57A104;
  static constexpr const char* kTableName = "npcActionsTestRootTable";
  // The same array goes into the state table in Build and answers GetConfigOptions, so the table
  // and the machine cannot disagree about the distances.
  static constexpr float kConfig[CONFIG_COUNT] = {80.0f, 60.0f};
  ActionsRoot(std::uint32_t tableId, SMS::StateMachineParams* params) : NPCStateMachine(tableId, params) {
    m_defaultState = STATE_IDLE;
    m_defaultAction = ACTION__IDLE;
    // Build hands the same mask to StartStateTable. Change the two together, so that the machine
    // and its table name the same interrupts.
    InitInterruptsHandled(0x0F0D);
  }
  float GetConfigOptions(int index) const override {
    // An index outside the array gives 0 and is not read past its end.
    return index >= 0 && index < CONFIG_COUNT ? kConfig[index] : 0.0f;
  }
  // Writes the current state index directly, without any transition, for code that only asks which
  // state the machine is in.
  void StandIn(std::uint32_t state) { m_curStateIdx = state; }
  static SMS::StateMachine* Make(std::uint32_t tableId, SMS::StateMachineParams* params) {
    return new ActionsRoot(tableId, params);
  }
  static bool Build() {
    auto* manager = StateMachineManager::GetSingletonPtr();
    // SetUp calls Build for every test, while a table registered by an earlier one may still be
    // with the manager. Finding it by name counts as success and avoids registering it twice.
    if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr) return true;
    TULM::Framework::SMBuilder builder(kTableName, manager->GetStateMachineAllocator());
    TULM::Framework::SMBuilderState* states[kNumCommonStates] = {};
    StartStateTable(builder, states, 0x0F0D, kConfig);
    // Registering Make under kClassId is what lets Start cast the machine it gets back to
    // ActionsRoot.
    return builder.CompileAndRegister(kClassId, &Make, kTableName);
  }
};

// An NPC whose actions are recorded; hostile to everyone when asked.
class ActingNPC : public NPC {
 public:
  using NPC::NPC;
  // The arguments of one HandleAction call. The target is a plain pointer, meant for comparing
  // with an NPC that the test still holds.
  struct Handled {
    Action action;
    TULM::Framework::Entity* target;
    float timeLimit;
    Stimulus stimulus;
    bool disable;
    bool clear;
  };
  // Recording replaces the real handling, so a request leaves an entry in handled and the action
  // itself is not carried out. Tests can send several requests in a row without the NPC changing
  // state in between.
  void HandleAction(Action action, EntityOrInterestingObject& target, float timeLimit, Stimulus stimulus,
                    bool disable, bool clear) override {
    handled.push_back({action, target.m_pentity.Get(), timeLimit, stimulus, disable, clear});
  }
  float IsHostile(const TULM::Framework::Entity&) const override { return hostile ? 1.0f : 0.0f; }
  bool IsCrew() const override { return crew; }
  bool IsHiredCrew() const override { return hiredCrew; }
  std::vector<Handled> handled;
  // The three flags are the answers of the overrides above. Tests set them directly and need no
  // relations or crew data.
  bool hostile = false;
  bool crew = false;
  bool hiredCrew = false;
};

class NPCActions : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // A failed ASSERT inside the base SetUp returns from that function only, so the failure has to
    // be asked for here before its world is used.
    if (HasFatalFailure()) return;
    groups = std::make_unique<TULM::Framework::GroupManager>(64, 4);
    // The default groups are registered once the group manager exists, and TearDown takes them out
    // again before it destroys the manager.
    TULM::Framework::Group::RegisterDefaultGroups();
    ASSERT_TRUE(ActionsRoot::Build());
    data = std::make_unique<NPCDM_DataManager>();
    npc = Make({0.0f, 0.0f, 0.0f});
  }
  void TearDown() override {
    // All trees are emptied while every NPC is still alive, since a machine may have another NPC
    // as its target. The NPCs go next, and the combat behaviours they point to after them.
    for (auto& n : all) n->m_smTree.Clear();
    all.clear();
    behaviors.clear();
    data.reset();
    // The radius is static and one of the tests sets it, so it has to be put back or it would
    // limit chases in later tests.
    BuildingManager::s_augmentedHomeRadius = 0.0f;
    TULM::Framework::Group::DeRegisterDefaultGroups();
    groups.reset();
    PlayerWorld::TearDown();
  }

  // Builds an NPC from a packet without attributes and gives it a place and 100 health, as health
  // 0 would make it count as dead. The fixture owns it, and the pointer stays valid when more are
  // made.
  ActingNPC* Make(ZwV3d at) {
    all.push_back(std::make_unique<ActingNPC>(Bind(W::ChunkedPacketWriter("NPC").Finish())));
    ActingNPC* n = all.back().get();
    n->SetPosition(at);
    n->SetHealth(100.0f);
    return n;
  }
  // Gives the NPC a root machine, without which flee, follow and similar actions are refused. The
  // result is null if the machine could not be made, so callers check it before use.
  ActionsRoot* Start(ActingNPC* n) {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = n;
    auto* root = static_cast<ActionsRoot*>(smManager->CreateStateMachine(
        ActionsRoot::kClassId, StateMachineManager::GetStateTableIDFromName(ActionsRoot::kTableName), &params));
    // The NPC's own address is the context under which the machine runs in its tree.
    if (root != nullptr) n->m_smTree.Insert(reinterpret_cast<Context>(n), 0.0f, root, nullptr, true);
    return root;
  }
  // Sends a designer request to the fixture's own NPC, passing the same three values an event
  // would carry: the action, the target and the time.
  void Request(eNPCActionMessages what, TULM::Framework::Entity* target = nullptr, float timer = 3.0f) {
    NPCActionRequestData request;
    request.m_eAction = what;
    request.m_fTimer = timer;
    request.m_spTarget = target;
    npc->HandleActionRequestEvent(&request);
  }
  // The default stimulus is a real one, because a running scripted sequence refuses actions that
  // come with none. Unless another NPC is given, the fixture's own one decides.
  bool Evaluate(Action action, TULM::Framework::Entity* target, Stimulus stimulus = STIMULUS__HEAR_GUNSHOT,
                ActingNPC* who = nullptr) {
    EntityOrInterestingObject eoi(target);
    return (who != nullptr ? who : npc)->EvaluateDecisionForNewAction(action, eoi, 1.0f, stimulus);
  }
  // Everything a combat target needs but the answer under test.
  void ReadyForCombat(ActingNPC* n) {
    W::ChunkedPacketWriter w("CombatBehavior");
    w.Section("CombatBehavior");
    // The NPC holds a plain pointer to its behaviour, so the fixture keeps the object alive in
    // behaviors.
    behaviors.push_back(std::make_unique<CombatBehavior>(Bind(w.Finish())));
    n->m_pCombatBehavior = behaviors.back().get();
    n->hostile = true;
    // Any supporting material flag counts as standing on something. With 0 the NPC is off the
    // ground and no fight starts.
    n->m_characterProxy.m_supportingKZMaterialFlags = 1;
  }

  std::unique_ptr<TULM::Framework::GroupManager> groups;
  std::unique_ptr<NPCDM_DataManager> data;
  std::vector<std::unique_ptr<ActingNPC>> all;
  std::vector<std::unique_ptr<CombatBehavior>> behaviors;
  ActingNPC* npc = nullptr;
};

// ---------------------------------------------------------------------------
// Vetting

TEST_F(NPCActions, FleeSurrenderAndThreatsNeedATargetWithinTheRootsSafetyDistance) {
  // 30 m lies within both safety distances. Further down, 65 m lies between the two, so it allows
  // the flight (80 m) and refuses the surrender (60 m).
  ActingNPC* near = Make({30.0f, 0.0f, 0.0f});
  ActingNPC* far = Make({70.0f, 0.0f, 40.0f});  // about 80.6 m
  // This check has to come before Start, as the distances are read from the root machine.
  EXPECT_FALSE(Evaluate(ACTION__FLEE, near)) << "without a root machine there is no flee";
  ASSERT_NE(Start(npc), nullptr);
  EXPECT_TRUE(Evaluate(ACTION__FLEE, near));
  EXPECT_TRUE(Evaluate(ACTION__TAKE_COVER, near));
  EXPECT_FALSE(Evaluate(ACTION__FLEE, far));
  EXPECT_FALSE(Evaluate(ACTION__FLEE, npc)) << "never from itself";
  EXPECT_FALSE(Evaluate(ACTION__FLEE, nullptr));
  EXPECT_TRUE(Evaluate(ACTION__AVOID, near));
  EXPECT_TRUE(Evaluate(ACTION__ACT_THREATENING, near));
  // Surrender within 60 m only.
  ActingNPC* between = Make({0.0f, 0.0f, 65.0f});
  EXPECT_TRUE(Evaluate(ACTION__FLEE, between));
  EXPECT_FALSE(Evaluate(ACTION__SURRENDER, between));
  EXPECT_TRUE(Evaluate(ACTION__SURRENDER, near));
  // Idle and pedestrian always; a patrol needs a graph; others never.
  EXPECT_TRUE(Evaluate(ACTION__IDLE, nullptr));
  EXPECT_TRUE(Evaluate(ACTION__PEDESTRIAN, nullptr));
  EXPECT_FALSE(Evaluate(ACTION__PATROL, nullptr));
  // Any graph id that is not clear will do here; the vetting does not need the graph itself to
  // exist.
  npc->m_GraphID = guid128_t(1, 2, 3, 4);
  EXPECT_TRUE(Evaluate(ACTION__PATROL, nullptr));
  EXPECT_FALSE(Evaluate(ACTION__UNDEFINED, near));
}

TEST_F(NPCActions, ARunningScriptedSequenceRefusesActionsNoStimulusAskedFor) {
  W::ChunkedPacketWriter w("ScriptedSequence");
  w.InstanceId(guid128_t(0x56, 1, 2, 3));
  auto seq = std::make_unique<ScriptedSequence>(Bind(w.Finish()));
  npc->m_pScriptedSequence = seq.get();
  // The pointer and the running flag are both set, and the checks below take them away one at a
  // time.
  npc->m_scriptedSequenceTargetFlags.mFlags |= Sentient::kSequenceRunning;
  EXPECT_FALSE(Evaluate(ACTION__IDLE, nullptr, STIMULUS__UNDEFINED));
  EXPECT_TRUE(Evaluate(ACTION__IDLE, nullptr, STIMULUS__HEAR_GUNSHOT)) << "a stimulus may still move it";
  npc->m_scriptedSequenceTargetFlags.mFlags &= ~Sentient::kSequenceRunning;
  EXPECT_TRUE(Evaluate(ACTION__IDLE, nullptr, STIMULUS__UNDEFINED));
  seq.reset();
  // The flag is set again with the sequence destroyed. It must not refuse by itself, or an NPC
  // whose sequence went away while running would refuse such actions for good.
  npc->m_scriptedSequenceTargetFlags.mFlags |= Sentient::kSequenceRunning;
  EXPECT_TRUE(Evaluate(ACTION__IDLE, nullptr, STIMULUS__UNDEFINED)) << "the sequence is gone";
}

TEST_F(NPCActions, TheFamilyNeverThreatensThePlayer) {
  Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  ASSERT_NE(Start(npc), nullptr);
  // Before the family is set the threat is allowed, so the refusals that follow come from the
  // family type and not from distance or a missing machine.
  EXPECT_TRUE(Evaluate(ACTION__ACT_THREATENING, player));
  npc->m_familyType = FAMILY_TYPE_VANTORRE;
  EXPECT_FALSE(Evaluate(ACTION__ACT_THREATENING, player));
  EXPECT_FALSE(Evaluate(ACTION__AVOID, player));
  EXPECT_TRUE(Evaluate(ACTION__ACT_THREATENING, Make({5.0f, 0.0f, 0.0f}))) << "another NPC may be threatened";
}

TEST_F(NPCActions, CombatNeedsAHostileLivingSentientTargetAndABehaviour) {
  ActingNPC* foe = Make({5.0f, 0.0f, 0.0f});
  EXPECT_FALSE(Evaluate(ACTION__COMBAT, foe)) << "no combat behaviour";
  // From here on the NPC meets every condition. Each check below breaks one of them and most are
  // then restored, so a refusal has a single cause.
  ReadyForCombat(npc);
  // The stun and kill variants go through the same conditions as plain combat.
  for (Action a : {ACTION__COMBAT, ACTION__COMBAT_STUN, ACTION__COMBAT_KILL}) EXPECT_TRUE(Evaluate(a, foe)) << a;
  EXPECT_FALSE(Evaluate(ACTION__COMBAT, nullptr)) << "a point is no combat target";
  npc->hostile = false;
  EXPECT_FALSE(Evaluate(ACTION__COMBAT, foe));
  npc->hostile = true;
  npc->m_characterProxy.m_supportingKZMaterialFlags = 0;
  EXPECT_FALSE(Evaluate(ACTION__COMBAT, foe)) << "off the ground no fight starts";
  npc->m_characterProxy.m_supportingKZMaterialFlags = 1;
  foe->SetHealth(0.0f);
  EXPECT_FALSE(Evaluate(ACTION__COMBAT, foe)) << "the dead are no targets";
  foe->SetHealth(100.0f);
  // Health, hostility and ground are all in order here; leaving the group is enough to stop being
  // a target, and joining it again is enough to become one.
  groups->RemoveFromReservedGroup(*foe, 3);
  EXPECT_FALSE(Evaluate(ACTION__COMBAT, foe)) << "only members of the sentient or vehicle groups";
  groups->AddToReservedGroup(*foe, 3);
  EXPECT_TRUE(Evaluate(ACTION__COMBAT, foe));
}

TEST_F(NPCActions, ABribedOfficerRefusesToFightTheFamilyUnlessHurtAndCrewFightsOnlyWhenHurt) {
  ActingNPC* member = Make({5.0f, 0.0f, 0.0f});
  member->m_familyType = FAMILY_TYPE_VANTORRE;
  // The stranger keeps the family it was made with and serves as the control: the bribe must not
  // protect him.
  ActingNPC* stranger = Make({6.0f, 0.0f, 0.0f});
  ReadyForCombat(npc);
  npc->m_familyType = FAMILY_TYPE_LAW;
  npctest::BribedStreets streets;
  streets.Set(true);
  EXPECT_FALSE(Evaluate(ACTION__COMBAT, member, STIMULUS__SEE_FIGHTING));
  // Pain lifts the refusal, so a bribed officer who is hurt by the family still defends himself.
  EXPECT_TRUE(Evaluate(ACTION__COMBAT, member, STIMULUS__PAIN));
  EXPECT_TRUE(Evaluate(ACTION__COMBAT, stranger, STIMULUS__SEE_FIGHTING));
  streets.Set(false);
  EXPECT_TRUE(Evaluate(ACTION__COMBAT, member, STIMULUS__SEE_FIGHTING));
  // Crew that is not hired crew fights for pain only.
  npc->crew = true;
  EXPECT_FALSE(Evaluate(ACTION__COMBAT, stranger, STIMULUS__SEE_FIGHTING));
  EXPECT_TRUE(Evaluate(ACTION__COMBAT, stranger, STIMULUS__PAIN));
  // Being hired is an exception to the crew rule: IsCrew still answers true, yet seeing a fight is
  // reason enough again.
  npc->hiredCrew = true;
  EXPECT_TRUE(Evaluate(ACTION__COMBAT, stranger, STIMULUS__SEE_FIGHTING));
}

TEST_F(NPCActions, CombatAgainstThePlayerIsBlockedByHisTalkAndHisArrest) {
  Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  ReadyForCombat(npc);
  player->SetHealth(100.0f);
  EXPECT_TRUE(Evaluate(ACTION__COMBAT, player));
  // The player's flag alone means that he is talking to somebody else, and this blocks the fight.
  // With the same flag on the NPC the two are taken to be talking to each other.
  player->SetBehaviorFlag(Sentient::kBehaviorInF2F, true);
  EXPECT_TRUE(npc->F2FCombatBlocked(player));
  EXPECT_FALSE(Evaluate(ACTION__COMBAT, player));
  npc->SetBehaviorFlag(Sentient::kBehaviorInF2F, true);
  EXPECT_FALSE(npc->F2FCombatBlocked(player)) << "unless this NPC is the one he talks to";
  EXPECT_TRUE(Evaluate(ACTION__COMBAT, player));
  // Both are still in the talk, which by itself allows combat, so this refusal is due to the
  // arrest.
  player->SetPlayerFlag(PlayerFlags::BeingArrested, true);
  EXPECT_TRUE(npc->IsTargetPlayerAndIsPlayerBeingArrested(player));
  EXPECT_FALSE(Evaluate(ACTION__COMBAT, player));
  // The player is still being arrested at this point, so the answer depends on who the target is
  // and not on the arrest alone.
  EXPECT_FALSE(npc->IsTargetPlayerAndIsPlayerBeingArrested(Make({1.0f, 0.0f, 0.0f})));
}

TEST_F(NPCActions, AGatherPointMustLieInTheTetherAndAnObjectMayRefuse) {
  npc->m_PXDflags.mFlags |= NPC::kPXDTethered;
  npc->m_tetherPoint = ZwV3d{0.0f, 0.0f, 0.0f};
  // The distance is kept squared, so 100 means a tether of 10 m. The object at 5 m (25) lies
  // inside it and the one at 50 m (2500) outside.
  npc->m_tetherDistanceSqred = 100.0f;
  W::ChunkedPacketWriter w("NPCDM_InterestingObject");
  NPCDM_InterestingObject object(Bind(w.Finish()));
  object.m_pos = ZwV3d{5.0f, 0.0f, 0.0f};
  EntityOrInterestingObject target(&object);
  EXPECT_TRUE(npc->EvaluateDecisionForNewAction(ACTION__GATHER, target, 1.0f, STIMULUS__SEE_INTERESTING_OBJECT));
  // Facing away from an object that must be faced to be used.
  object.m_flags |= NPCDM_InterestingObject::kFlagFacingToUse;
  EXPECT_FALSE(npc->EvaluateDecisionForNewAction(ACTION__GATHER, target, 1.0f, STIMULUS__SEE_INTERESTING_OBJECT))
      << "the object's own check decides";
  object.m_flags &= ~NPCDM_InterestingObject::kFlagFacingToUse;
  object.m_pos = ZwV3d{50.0f, 0.0f, 0.0f};
  EXPECT_FALSE(npc->EvaluateDecisionForNewAction(ACTION__GATHER, target, 1.0f, STIMULUS__SEE_INTERESTING_OBJECT))
      << "a point outside the tether";
  // With the tether off, the same point 50 m away is accepted, which shows that distance alone was
  // the reason for the refusal.
  npc->m_PXDflags.mFlags &= ~NPC::kPXDTethered;
  EXPECT_TRUE(npc->EvaluateDecisionForNewAction(ACTION__GATHER, target, 1.0f, STIMULUS__SEE_INTERESTING_OBJECT));
  npc->m_PXDflags.mFlags |= NPC::kPXDTethered;
  EXPECT_TRUE(Evaluate(ACTION__GATHER, Make({40.0f, 0.0f, 0.0f}))) << "an entity need not lie in the tether";
  EXPECT_FALSE(Evaluate(ACTION__GATHER, nullptr)) << "nothing to gather at";
}

// ---------------------------------------------------------------------------
// Requests

TEST_F(NPCActions, ActionRequestsBecomeForcedActionsOnlyWithTheTargetsTheyNeed) {
  // The requests that follow go through the recording HandleAction, so the test sees what each one
  // was turned into without the NPC acting on it.
  ActingNPC* other = Make({3.0f, 0.0f, 0.0f});
  Request(eNPCActionMessages_FLEE, nullptr);
  Request(eNPCActionMessages_SURRENDER, nullptr);
  EXPECT_TRUE(npc->handled.empty()) << "flee and surrender without a target do nothing";
  Request(eNPCActionMessages_FLEE, other, 7.0f);
  Request(eNPCActionMessages_SURRENDER, other);
  Request(eNPCActionMessages_IDLE, other);
  Request(eNPCActionMessages_PEDESTRIAN, other);
  // The two requests without a target left nothing behind, so the entries below start with the
  // flight.
  ASSERT_EQ(npc->handled.size(), 4u);
  EXPECT_EQ(npc->handled[0].action, ACTION__FLEE);
  EXPECT_EQ(npc->handled[0].target, other);
  EXPECT_FLOAT_EQ(npc->handled[0].timeLimit, 7.0f);
  // A forced action carries no stimulus. The next check adds that it also shuts out new decisions
  // and clears what was waiting.
  EXPECT_EQ(npc->handled[0].stimulus, STIMULUS__UNDEFINED);
  EXPECT_TRUE(npc->handled[0].disable && npc->handled[0].clear);
  EXPECT_EQ(npc->handled[1].action, ACTION__SURRENDER);
  EXPECT_EQ(npc->handled[2].action, ACTION__IDLE);
  EXPECT_EQ(npc->handled[2].target, nullptr) << "an idle request ignores its target";
  EXPECT_EQ(npc->handled[3].action, ACTION__PEDESTRIAN);
  EXPECT_EQ(npc->handled[3].target, other);
  npc->handled.clear();
  // Other message values, -1 among them, are sent with a valid target, so a missing target cannot
  // be the reason that nothing is recorded.
  for (int v : {1, 3, 4, 12, 13, 14, 15, 16, 21, 33, 40, -1}) Request(static_cast<eNPCActionMessages>(v), other);
  EXPECT_TRUE(npc->handled.empty());
  // A null request needs no check after it: returning from the call is all that is asked.
  npc->HandleActionRequestEvent(nullptr);
}

TEST_F(NPCActions, FlagRequestsSetAndClearTheirBits) {
  struct Case {
    eNPCActionMessages set, clear;
    // A function and not a value, because the state has to be read anew before the request, after
    // it and after its opposite.
    std::function<bool()> on;
  };
  // The kneel request sets two bits, so its test compares with the whole mask, where a plain
  // non-zero test would pass with one of them. The crouch proxy has to change both a behaviour
  // flag and the posture.
  const Case cases[] = {
      {eNPCActionMessages_SET_FORCE_NPC_KNEEL, eNPCActionMessages_CLEAR_FORCE_NPC_KNEEL,
       [&] { return (npc->m_characterFlags.mFlags & 0x8080u) == 0x8080u; }},
      {eNPCActionMessages_CAN_BE_FOUGHT_ONLY_BY_PLAYER, eNPCActionMessages_CAN_BE_FOUGHT_BY_ANYONE,
       [&] { return (npc->m_characterFlags.mFlags & 0x00800000u) != 0; }},
      {eNPCActionMessages_DISABLE_PAIN_REACT, eNPCActionMessages_ENABLE_PAIN_REACT,
       [&] { return (npc->m_PXDflags.mFlags & 0x00200000u) != 0; }},
      {eNPCActionMessages_DISALLOW_CRAWLING_RECOVER, eNPCActionMessages_CLEAR_DISALLOW_CRAWLING_RECOVER,
       [&] { return npc->GetBehaviorFlag(73); }},
      {eNPCActionMessages_CANNOT_BE_EXECUTED, eNPCActionMessages_CAN_BE_EXECUTED,
       [&] { return (npc->m_flags2 & 0x02000000u) != 0; }},
      {eNPCActionMessages_SET_CROUCH_PROXY, eNPCActionMessages_SET_STANDING_PROXY,
       [&] { return npc->GetBehaviorFlag(1) && npc->m_posture == 4; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    // The state must be off to begin with, or the check after the request would prove nothing.
    EXPECT_FALSE(c.on());
    Request(c.set);
    EXPECT_TRUE(c.on());
    Request(c.clear);
    EXPECT_FALSE(c.on());
  }
  // The last case cleared the crouch proxy, which has to bring the posture back to 0 along with
  // the flag.
  EXPECT_EQ(npc->m_posture, 0);
  // One-way requests.
  npc->m_flags |= NPC::kFlagSeenPlayer;
  Request(eNPCActionMessages_RESET_FIRST_TIME_SEEN_PLAYER);
  EXPECT_EQ(npc->m_flags & NPC::kFlagSeenPlayer, 0u);
  Request(eNPCActionMessages_HIT_27_DEATH_ANIM);
  EXPECT_NE(npc->m_flags2 & 0x04000000u, 0u);
  npc->m_familyType = FAMILY_TYPE_LAW;
  Request(eNPCActionMessages_REMOVE_FROM_FAMILY);
  EXPECT_EQ(npc->m_familyType, FAMILY_TYPE_NONE);
  // All of these requests act on the NPC's fields directly and do not go through HandleAction.
  EXPECT_TRUE(npc->handled.empty());
}

TEST_F(NPCActions, AFollowRequestEmptiesAFullQueueThenForcesTheSeek) {
  ActingNPC* leader = Make({4.0f, 0.0f, 0.0f});
  Request(eNPCActionMessages_FOLLOW, leader);  // no machine: nothing
  ActionsRoot* root = Start(npc);
  // With a machine in place, the empty queue checked next is due to the missing leader.
  ASSERT_NE(root, nullptr);
  Request(eNPCActionMessages_FOLLOW, nullptr);
  EXPECT_TRUE(root->GetStateQueue().IsEmpty()) << "following nobody does nothing";
  // The queue is filled to the brim on purpose. If the follow request only added to it, there
  // would be no room for the seek.
  for (int i = 0; i < S::kStateQueueSize; ++i)
    root->AddToStateQueue(S::STATE_COWER, ACTION__FLEE, STIMULUS__UNDEFINED, 1.0f, false, false);
  ASSERT_TRUE(root->GetStateQueue().IsFull());
  Request(eNPCActionMessages_FOLLOW, leader, 9.0f);
  // One entry and not kStateQueueSize: the old ones were thrown away, and the seek is the next
  // state to run.
  ASSERT_EQ(root->GetStateQueue().Size(), 1);
  const QueuedStateData& seek = root->GetStateQueue().Peek(0);
  EXPECT_EQ(seek.m_stateID, S::STATE_SEEK);
  EXPECT_EQ(seek.m_actionForState, ACTION__UNDEFINED);
  EXPECT_EQ(seek.m_EOITarget.m_pentity.Get(), leader);
  EXPECT_FLOAT_EQ(seek.m_stateTimeLimit, 9.0f);
  EXPECT_TRUE(seek.m_disableNewDecisions);
  // The forced-state interrupt is what makes the machine turn to the queue without waiting for its
  // present state to end.
  EXPECT_EQ(root->m_interrupt, S::INTERRUPT_FLAG_FORCESTATE);
  EXPECT_TRUE(npc->handled.empty()) << "following is no decided action";
}

TEST_F(NPCActions, AttractAvoidAndRandomMoveSteerTheGraphOnlyInThePedestrianState) {
  using GC = TULM::Framework::Navigation::GraphClient;
  ActingNPC* magnet = Make({4.0f, 0.0f, 0.0f});
  ActionsRoot* root = Start(npc);
  ASSERT_NE(root, nullptr);
  Request(eNPCActionMessages_ATTRACT, magnet);
  EXPECT_EQ(npc->m_GraphClient.m_TargetType, GC::TARGET_TYPE__RANDOM) << "not walking the graph: ignored";
  // The state is set by hand because the requests look at nothing but the current state. The same
  // attract request, ignored above, works after this.
  root->StandIn(S::STATE_PEDESTRIAN);
  Request(eNPCActionMessages_AVOID, magnet);
  EXPECT_EQ(npc->m_GraphClient.m_TargetType, GC::TARGET_TYPE__ENTITY);
  // Attracting and avoiding both make the entity the graph's target; the flee flag alone tells
  // them apart. An attract that follows an avoid therefore has to clear it.
  EXPECT_NE(npc->m_GraphClient.m_Flags & GC::kFlagFlee, 0u);
  Request(eNPCActionMessages_ATTRACT, magnet);
  EXPECT_EQ(npc->m_GraphClient.m_Flags & GC::kFlagFlee, 0u);
  Request(eNPCActionMessages_RANDOMMOVE);
  EXPECT_EQ(npc->m_GraphClient.m_TargetType, GC::TARGET_TYPE__RANDOM);
}

// ---------------------------------------------------------------------------
// Out of combat, chases and the tether

TEST_F(NPCActions, OutOfCombatASubmittedNPCSurrendersABurningOneReportsFireOthersFollowTheArrest) {
  Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  npc->m_flags |= NPC::kFlagSubmitted;
  // A submitted NPC decides even without a target. The flag is used up by this, so the next call,
  // now with the player, falls through to the arrest and finds none.
  EXPECT_TRUE(npc->DecideOutOfCombat(nullptr));
  EXPECT_EQ(npc->m_flags & NPC::kFlagSubmitted, 0u) << "the submission is spent";
  EXPECT_FALSE(npc->DecideOutOfCombat(player));
  player->SetPlayerFlag(PlayerFlags::BeingArrested, true);
  // Between the two calls with the player only his arrest flag has changed, so that is what turns
  // the answer.
  EXPECT_TRUE(npc->DecideOutOfCombat(player));
  EXPECT_FALSE(npc->DecideOutOfCombat(nullptr)) << "no target, no arrest";
}

TEST_F(NPCActions, BroadlyInCombatCountsACombatActionFirstInTheQueue) {
  ActionsRoot* root = Start(npc);
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(npc->BroadlyInCombat());
  // The state is idle and the action is combat: it is the action of the entry that counts, not the
  // state.
  root->AddToStateQueue(S::STATE_IDLE, ACTION__COMBAT_STUN, STIMULUS__UNDEFINED, 1.0f, false, false);
  EXPECT_TRUE(npc->BroadlyInCombat());
  root->ClearStateQueue();
  root->AddToStateQueue(S::STATE_IDLE, ACTION__FLEE, STIMULUS__UNDEFINED, 1.0f, false, false);
  root->AddToStateQueue(S::STATE_IDLE, ACTION__COMBAT, STIMULUS__UNDEFINED, 1.0f, false, false);
  EXPECT_FALSE(npc->BroadlyInCombat()) << "only the first entry counts";
  // The flight is still first in the queue, so here the behaviour flag is enough without any help
  // from the queue.
  npc->SetBehaviorFlag(Sentient::kBehaviorInCombat, true);
  EXPECT_TRUE(npc->BroadlyInCombat());
}

TEST_F(NPCActions, AHomeBuildingLimitsChasesHorizontally) {
  ActingNPC* building = Make({100.0f, 0.0f, 0.0f});
  ZwV3d any{500.0f, 0.0f, 0.0f};
  EXPECT_TRUE(npc->ChaseablePoint(&any)) << "no home building: anywhere";
  npc->SetParentBuilding(building);
  // The radius is 10 m around the building at x = 100. The test places an ordinary NPC as the
  // building, since its position is all that is needed.
  BuildingManager::s_augmentedHomeRadius = 10.0f;
  // (103, 4) is 3 and 4 m away, so 5 m, and the height of 500 does not matter. (108, 8) is about
  // 11.3 m away, although neither offset reaches 10. Exactly 10 m is already too far. The last
  // point is the NPC's own place, 100 m from its building.
  const struct {
    ZwV3d p;
    bool chaseable;
  } cases[] = {{{103.0f, 0.0f, 4.0f}, true},   {{103.0f, 500.0f, 4.0f}, true},  {{100.0f, -80.0f, 9.9f}, true},
               {{108.0f, 0.0f, 8.0f}, false},  {{100.0f, 0.0f, 10.0f}, false}, {{0.0f, 0.0f, 0.0f}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << " " << c.p.y << " " << c.p.z);
    EXPECT_EQ(npc->ChaseablePoint(&c.p), c.chaseable);
  }
  // ChaseableTarget applies the same rule to an entity's position: 4 m to the side and 300 m up
  // can be chased, 20 m to the side cannot.
  ActingNPC* runner = Make({104.0f, 300.0f, 0.0f});
  EXPECT_TRUE(npc->ChaseableTarget(*runner));
  runner->SetPosition(ZwV3d{120.0f, 0.0f, 0.0f});
  EXPECT_FALSE(npc->ChaseableTarget(*runner));
}

TEST_F(NPCActions, AnInteriorNPCLetsThePlayerGoOutsideUnlessAllowed) {
  Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(npc->ChaseableTarget(*player));
  // A flag on the player that rules out every chase by itself, shown on an NPC that has no other
  // limits. It is taken back before the interior rule is tried.
  player->SetPlayerFlag(31, true);
  EXPECT_FALSE(npc->ChaseableTarget(*player)) << "a player nobody may chase";
  player->SetPlayerFlag(31, false);
  // An interior NPC of a building with the player outside (flag 37 counts
  // him outside whatever the building test says).
  npc->m_flags |= NPC::kFlagInterior;
  npc->m_buildingGUID = guid128_t(9, 9, 9, 9);
  player->SetPlayerFlag(37, true);
  EXPECT_FALSE(npc->ChaseableTarget(*player));
  npc->m_PXDflags.mFlags |= NPC::kPXDChaseOutside;
  EXPECT_TRUE(npc->ChaseableTarget(*player));
  npc->m_PXDflags.mFlags &= ~NPC::kPXDChaseOutside;
  npc->m_flags2 |= NPC::kFlags2InteriorType3;
  EXPECT_TRUE(npc->ChaseableTarget(*player)) << "an interior of zone type 3 does not hold it back";
  npc->m_flags2 &= ~NPC::kFlags2InteriorType3;
  // With a clear building id there is no inside to stay in, so the interior flag no longer limits
  // the chase.
  npc->m_buildingGUID = guid128_t(0, 0, 0, 0);
  EXPECT_TRUE(npc->ChaseableTarget(*player)) << "without a building";
}

TEST_F(NPCActions, TheTetherEdgeIsTwoMetresSquaredInsideAndTheTargetCacheRefreshesOncePerFrame) {
  npc->m_tetherPoint = ZwV3d{0.0f, 0.0f, 0.0f};
  npc->m_tetherDistanceSqred = 100.0f;
  // The edge begins where the squared distance passes 100 - 4 = 96, at about 9.8 m, and not 2 m
  // before the tether's end. 9.9 m gives 98.01 and is near the edge, 9 m gives 81 and is not.
  npc->SetPosition(ZwV3d{9.9f, 0.0f, 0.0f});
  EXPECT_FALSE(npc->IsNearEdgeOfTether()) << "untethered";
  npc->m_PXDflags.mFlags |= NPC::kPXDTethered;
  EXPECT_TRUE(npc->IsNearEdgeOfTether());
  npc->SetPosition(ZwV3d{9.0f, 0.0f, 0.0f});
  EXPECT_FALSE(npc->IsNearEdgeOfTether()) << "81 is within 96";
  npc->SetPosition(ZwV3d{0.0f, 0.0f, 0.0f});
  EXPECT_FALSE(npc->IsNearEdgeOfTether());

  ActingNPC* target = Make({0.0f, 0.0f, 6.0f});
  npc->m_EOITarget = target;
  // Writing the target directly does not mark the cache as old, so the test sets the flag itself
  // each time it wants a fresh distance.
  npc->m_flags |= NPC::kFlagTargetCacheStale;
  EXPECT_FLOAT_EQ(npc->GetDistanceToTarget(), 6.0f);
  EXPECT_EQ(npc->m_flags & NPC::kFlagTargetCacheStale, 0u);
  // The target has moved from 6 m to 2 m, but the flag was cleared by the last read, so the old 6
  // is still returned.
  target->SetPosition(ZwV3d{0.0f, 0.0f, 2.0f});
  EXPECT_FLOAT_EQ(npc->GetDistanceToTarget(), 6.0f) << "cached within the frame";
  npc->m_flags |= NPC::kFlagTargetCacheStale;
  EXPECT_FLOAT_EQ(npc->GetDistanceToTarget(), 2.0f);
  npc->m_EOITarget = nullptr;
  npc->m_flags |= NPC::kFlagTargetCacheStale;
  // The stale flag was set again, yet there is no target to measure, so the 2 from the last
  // refresh is kept and not turned into 0.
  EXPECT_FLOAT_EQ(npc->GetDistanceToTarget(), 2.0f) << "without a target the values stay";
  npc->m_EOITarget = target;
  npc->ResetCombat();
  EXPECT_EQ(npc->m_EOITarget, nullptr);
}

// ---------------------------------------------------------------------------
// Posture, items and vehicles

TEST_F(NPCActions, KneelingFromStandingTriggersTheFellToKneesMessageOnce) {
  msgtest::ScopedMsg knees("npcFellToKnees");
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("level", &log);
  listener.Link(knees.id());
  // The NPC's message target is registered under the listener's name, so that what SetPosture
  // sends arrives in the log.
  PXD::CEventHandler::RegisterMsg(npc->m_fallToKneesTarget, knees.name().c_str());
  const auto heard = [&] { return static_cast<int>(log.size()); };
  npc->SetPosture(1);
  EXPECT_EQ(heard(), 1);
  EXPECT_EQ(npc->m_posture, 1);
  npc->SetPosture(1);
  EXPECT_EQ(heard(), 1) << "already kneeling";
  npc->SetPosture(4);
  // From posture 4 to 1 the NPC kneels without having stood, so the count must not move.
  npc->SetPosture(1);
  EXPECT_EQ(heard(), 1) << "only from standing";
  // Going back to standing arms the message again, and the next kneel is heard as the second.
  npc->SetPosture(0);
  npc->SetPosture(1);
  EXPECT_EQ(heard(), 2);
  npc->SetCrouching(true);
  EXPECT_EQ(npc->m_posture, 4);
  npc->SetCrouching(false);
  EXPECT_EQ(npc->m_posture, 0);
}

TEST_F(NPCActions, PickedUpGunsTakeTheNPCsRankAndNeverRunDryAndTheDeadPickUpNothing) {
  auto gun = std::make_unique<Gun>(Bind(W::ChunkedPacketWriter("Gun").Finish()));
  auto knife = std::make_unique<Item>(Bind(W::ChunkedPacketWriter("Item").Finish()));
  EXPECT_FALSE(npc->PickupItem(nullptr));
  // The NPC's rank picks the row of the gun's statistics. Only row 3 is filled, so 77 can come
  // from nowhere else.
  npc->m_properties[1] = 3;
  gun->m_bNPCStatsReadyToUse = 1;
  gun->m_weaponStatArr[3].damagePerShot = 77.0f;
  ASSERT_TRUE(npc->PickupItem(gun.get()));
  EXPECT_TRUE(npc->m_inventory.Contains(gun.get()));
  EXPECT_FLOAT_EQ(gun->m_stats.damagePerShot, 77.0f) << "the statistics of NPC level 3";
  EXPECT_NE(gun->m_gunFlags & Gun::kFlagInfiniteAmmo, 0u);
  EXPECT_EQ(gun->GetOwner(), npc);
  EXPECT_TRUE(npc->PickupItem(gun.get())) << "again: still one slot";
  EXPECT_EQ(npc->m_inventory.GetCount(), 1);
  // The value is above zero but counts as dead, so the test for being alive uses a small tolerance
  // and not a plain comparison with 0.
  npc->SetHealth(1.0e-7f);
  EXPECT_FALSE(npc->PickupItem(knife.get()));
  EXPECT_FALSE(npc->m_inventory.Contains(knife.get()));
  // The failed pick-up left the knife outside the inventory, which is what makes the next step
  // show that equipping adds it.
  npc->SetHealth(100.0f);
  npc->EquipItem(knife.get());
  EXPECT_TRUE(npc->m_inventory.Contains(knife.get())) << "equipping picks the item up first";
  EXPECT_EQ(npc->m_pActiveItem.Get(), knife.get());
  EXPECT_TRUE(npc->GetBehaviorFlag(Sentient::kBehaviorItemDrawn));
  npc->EquipItem(nullptr);
  // Equipping nothing is ignored and does not empty the hand. Only SetActiveItem(nullptr), used at
  // the end, does that.
  EXPECT_EQ(npc->m_pActiveItem.Get(), knife.get());
  EXPECT_EQ(npc->SpawnAndEquipItem(guid128_t(1, 2, 3, 4)), nullptr) << "no item manager: nothing made";
  // The gun and the knife are locals and are destroyed before TearDown destroys the NPC, so the
  // active item is let go first.
  npc->SetActiveItem(nullptr);
}

TEST_F(NPCActions, PostSpawnAsksForTheInitItemAndEquipsWhatComes) {
  // The manager lives for this test alone. Its counter and the last requested id show what the NPC
  // asked for, without any item having to be made.
  ItemManager items;
  npc->PostSpawnInitialize();
  EXPECT_TRUE(items.m_spawnRequests == 0) << "no init item";
  ActingNPC* armed = Make({2.0f, 0.0f, 0.0f});
  armed->m_initItemGUID = guid128_t(0x17, 0x17, 0x17, 0x17);
  armed->PostSpawnInitialize();
  ASSERT_EQ(items.m_spawnRequests, 1u);
  EXPECT_EQ(items.m_lastSpawnRequest, armed->m_initItemGUID);
  // The request is only recorded here and brings no item back, so the NPC has to cope with having
  // nothing to equip.
  EXPECT_EQ(armed->m_pActiveItem.Get(), nullptr) << "nothing placed, nothing equipped";
}

TEST_F(NPCActions, ConcealingPutsADrawnItemAwayAndRevealingWaitsForFlagFour) {
  auto gun = std::make_unique<Gun>(Bind(W::ChunkedPacketWriter("Gun").Finish()));
  auto other = std::make_unique<Gun>(Bind(W::ChunkedPacketWriter("Gun").Finish()));
  npc->SetActiveItem(gun.get());
  ASSERT_EQ(npc->m_pActiveItem.Get(), gun.get());
  EXPECT_TRUE(npc->GetBehaviorFlag(Sentient::kBehaviorItemDrawn));
  // Hiding is a count and not a flag, so the checks compare with the value read before and do not
  // expect a fixed number.
  const std::uint8_t shown = gun->GetHideCount();
  npc->ConcealActiveItem();
  EXPECT_FALSE(npc->GetBehaviorFlag(Sentient::kBehaviorItemDrawn));
  EXPECT_GT(gun->GetHideCount(), shown) << "a drawn item's model is hidden";
  const std::uint8_t hidden = gun->GetHideCount();
  npc->ConcealActiveItem();
  // Each hide needs its own reveal. A second conceal that raised the count again would leave the
  // model hidden after one reveal.
  EXPECT_EQ(gun->GetHideCount(), hidden) << "an item not drawn is not hidden again";
  npc->SetBehaviorFlag(4, true);
  // Setting the same item again is an attempt to reveal it. While flag 4 is set the item stays
  // active but put away.
  npc->SetActiveItem(gun.get());
  EXPECT_FALSE(npc->GetBehaviorFlag(Sentient::kBehaviorItemDrawn)) << "flag 4 keeps it away";
  npc->SetBehaviorFlag(4, false);
  npc->SetActiveItem(gun.get());
  EXPECT_TRUE(npc->GetBehaviorFlag(Sentient::kBehaviorItemDrawn)) << "the same item is revealed";
  // Swapping conceals the old one first.
  const std::uint8_t drawnCount = gun->GetHideCount();
  npc->SetActiveItem(other.get());
  EXPECT_EQ(npc->m_pActiveItem.Get(), other.get());
  EXPECT_GT(gun->GetHideCount(), drawnCount);
  // A pick-up flag with no item picked up only clears itself.
  npc->m_flags2 |= NPC::kFlags2PickUpBeforeDraw;
  npc->m_flags |= NPC::kFlagDisarmed;
  npc->RevealActiveItem();
  EXPECT_EQ(npc->m_flags2 & NPC::kFlags2PickUpBeforeDraw, 0u);
  EXPECT_NE(npc->m_flags & NPC::kFlagDisarmed, 0u) << "nothing was picked up";
  npc->SetActiveItem(nullptr);
  EXPECT_EQ(npc->m_pActiveItem.Get(), nullptr);
}

TEST_F(NPCActions, EnteringSeatedLocksTheNPCInAndExitWhileAttachedOnlyMarksItLeaving) {
  auto car =
      std::make_unique<TULM::Vehicles::WhiteboxCar>(Bind(W::ChunkedPacketWriter("WhiteboxCar").Finish()), 0x4000);
  // Both graph flags are set beforehand so that their absence afterwards shows that entering the
  // vehicle clears them.
  npc->m_flags |= NPC::kFlagNoGraphNode | NPC::kFlagResetGraph;
  // The kind chosen here must come through the whole ride: it is checked again once the NPC is
  // out.
  npc->ActivateHudIndicator(2);
  npc->EnterVehicle(car.get(), true);
  EXPECT_EQ(npc->GetVehicle(), car.get());
  EXPECT_TRUE(npc->GetBehaviorFlag(Sentient::kBehaviorInVehicle));
  EXPECT_NE(npc->m_characterFlags.mFlags & NPC::kCharInVehicle, 0u);
  // Seated, the proxy reacts to triggers only, so it does not collide with the car around it. Full
  // collision returns on leaving.
  EXPECT_EQ(npc->m_characterProxy.m_collisionState, TULM::Havok::CharacterProxy::CS_TRIGGERS_ONLY);
  EXPECT_EQ(npc->m_flags & (NPC::kFlagNoGraphNode | NPC::kFlagResetGraph), 0u);
  EXPECT_EQ(npc->m_hudIndicatorActive, 1) << "the indicator stays active for the way out";

  // Leaving takes two steps. While the NPC is still attached, the call only marks it as leaving;
  // after SetVehicle(nullptr) a second call clears the seated state and brings collision back.
  npc->ExitVehicle();
  EXPECT_NE(npc->m_flags & NPC::kFlagLeavingVehicle, 0u) << "still attached: only leaving";
  EXPECT_TRUE(npc->GetBehaviorFlag(Sentient::kBehaviorInVehicle));
  npc->SetVehicle(nullptr);
  npc->ExitVehicle();
  EXPECT_EQ(npc->m_flags & NPC::kFlagLeavingVehicle, 0u);
  EXPECT_FALSE(npc->GetBehaviorFlag(Sentient::kBehaviorInVehicle));
  EXPECT_EQ(npc->m_characterFlags.mFlags & NPC::kCharInVehicle, 0u);
  EXPECT_EQ(npc->m_characterProxy.m_collisionState, TULM::Havok::CharacterProxy::CS_ENABLED);
  EXPECT_EQ(npc->m_hudIndicatorType, 2u);
  EXPECT_EQ(npc->m_hudIndicatorActive, 1);

  // Unseated, only the car is recorded.
  ActingNPC* rider = Make({1.0f, 0.0f, 0.0f});
  // With false the link to the car is made, but none of the seated state is, so the rider needs no
  // ExitVehicle.
  rider->EnterVehicle(car.get(), false);
  EXPECT_EQ(rider->GetVehicle(), car.get());
  EXPECT_FALSE(rider->GetBehaviorFlag(Sentient::kBehaviorInVehicle));
  // The car is a local and dies with the test, while the rider lives until TearDown, so the link
  // is cut by hand.
  rider->SetVehicle(nullptr);
}

// ---------------------------------------------------------------------------
// HUD indicator and rank

TEST_F(NPCActions, IndicatorKindsChooseTheirEffectAndOnlyTheHitTargetShowsInACar) {
  // A null name means that no effect is shown. That is separate from the active bit: kinds 3 and 5
  // are active here and still show nothing, while 0 and 6 are not active at all.
  const struct {
    std::uint32_t kind;
    bool active;
    const char* onFoot;
    const char* inCar;
  } cases[] = {
      {0, false, nullptr, nullptr},
      {1, true, "hud_targeting_f2f", nullptr},
      {2, true, "hud_hittarget", "hud_hittarget"},
      {3, true, nullptr, nullptr},  // rank 0: none
      {4, true, "hud_targeting_bms", nullptr},
      {5, true, nullptr, nullptr},
      {6, false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    for (bool inCar : {false, true}) {
      // The seated flag alone is switched, without a vehicle, because the choice of the effect
      // depends on nothing else about the car.
      npc->SetBehaviorFlag(Sentient::kBehaviorInVehicle, inCar);
      npc->ActivateHudIndicator(c.kind);
      EXPECT_EQ(npc->m_hudIndicatorType, c.kind);
      EXPECT_EQ(npc->m_hudIndicatorActive, c.active ? 1 : 0) << "the active bit does not depend on the car";
      const char* want = inCar ? c.inCar : c.onFoot;
      const char* got = npc->GetHudIndicatorEffectName(c.kind);
      if (want == nullptr)
        EXPECT_EQ(got, nullptr);
      else
        EXPECT_STREQ(got, want);
    }
  }
  npc->SetBehaviorFlag(Sentient::kBehaviorInVehicle, false);
  // With this bit set, kind 4 takes the effect that kind 1 has in the table above, and not its
  // own.
  npc->m_properties[0] = 0x20000000;  // a merchant not yet worked with
  EXPECT_STREQ(npc->GetHudIndicatorEffectName(4), "hud_targeting_f2f");
  // Disabling keeps the kind and the active bit; enabling shows it again.
  npc->ActivateHudIndicator(2);
  npc->Disable();
  EXPECT_EQ(npc->m_hudIndicatorActive, 1);
  EXPECT_EQ(npc->m_hudIndicatorType, 2u);
  // The kind is changed while the NPC is disabled. Enabling must show the kind that is stored now
  // and not bring back the 2 from before.
  npc->m_hudIndicatorType = 4;
  npc->Enable();
  EXPECT_EQ(npc->m_hudIndicatorType, 4u);
  EXPECT_EQ(npc->m_hudIndicatorActive, 1);
  npc->ActivateHudIndicator(0);
  // The kind is written directly, without ActivateHudIndicator, so the active bit is still off
  // from the call before. Enabling must go by that bit.
  npc->m_hudIndicatorType = 2;
  npc->EnableHudIndicator();
  EXPECT_EQ(npc->m_hudIndicatorActive, 0) << "an inactive indicator stays off";
}

TEST_F(NPCActions, CrewIndicatorsCompareRanksAndRankZeroOrAboveFiveShowsNothing) {
  Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  // With the player at rank 3, crew up to 3 gets the "yes" effect and crew above it the "no"
  // effect. The digit at the end is the NPC's rank, not the player's.
  player->m_properties[1] = 3;
  const struct {
    std::uint32_t rank;
    const char* effect;
  } cases[] = {{0, nullptr},
               {1, "hud_targeting_crew_yes1"},
               {3, "hud_targeting_crew_yes3"},
               {4, "hud_targeting_crew_no4"},
               {5, "hud_targeting_crew_no5"},
               {6, nullptr},
               {100, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rank);
    npc->m_properties[1] = c.rank;
    npc->ActivateHudIndicator(3);
    // The indicator counts as active even for the ranks that have no effect, so this bit says
    // nothing about what is seen.
    EXPECT_EQ(npc->m_hudIndicatorActive, 1);
    const char* got = npc->GetHudIndicatorEffectName(3);
    if (c.effect == nullptr)
      EXPECT_EQ(got, nullptr);
    else
      EXPECT_STREQ(got, c.effect);
  }
  // The NPC still has rank 100 from the last case, which showed nothing. Hired crew gets its own
  // effect before any rank is looked at.
  npc->hiredCrew = true;
  EXPECT_STREQ(npc->GetHudIndicatorEffectName(3), "hud_targeting_crew_hired");
}

TEST_F(NPCActions, APlayerOfRankZeroCountsAsRankOneWithTheScoreValueSet) {
  Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  EXPECT_FALSE(npc->IsPlayerHigherEqualRank(nullptr));
  // The player at rank 0 is below the NPC at 1. Only the score value can lift him, and the three
  // checks go through it missing, zero and set.
  player->m_properties[1] = 0;
  npc->m_properties[1] = 1;
  EXPECT_FALSE(npc->IsPlayerHigherEqualRank(player)) << "no score value";
  LoadScores("score 0x7589BA59 0\nend\n");
  ASSERT_NE(nullptr, scores->FindScore(NPC::kScoreValueRankOne));
  EXPECT_FALSE(npc->IsPlayerHigherEqualRank(player)) << "a value of 0";
  // Any value other than 0 would seem to do, as 2 does not make him rank 2: he now equals an NPC
  // of rank 1 and is still below one of rank 2.
  ASSERT_TRUE(scores->SetScoreValue(NPC::kScoreValueRankOne, 2.0f, true));
  EXPECT_TRUE(npc->IsPlayerHigherEqualRank(player));
  npc->m_properties[1] = 2;
  EXPECT_FALSE(npc->IsPlayerHigherEqualRank(player));
  npc->m_properties[1] = 0;
  EXPECT_TRUE(npc->IsPlayerHigherEqualRank(player));
  // Rank-5 crew always counts the player as high enough.
  npc->m_properties[1] = 5;
  EXPECT_FALSE(npc->IsPlayerHigherEqualRank(player));
  npc->crew = true;
  EXPECT_TRUE(npc->IsPlayerHigherEqualRank(player));
}

TEST_F(NPCActions, TheInitialIndicatorKindFollowsCrewAndCategoryUnlessTheDesignerKeepsIt) {
  // The steps show which rule wins: the category bit overrides the stored kind, crew overrides the
  // category, and the designer's flag brings the stored kind back over both.
  npc->m_hudIndicatorType = 2;
  EXPECT_EQ(getInitialNPCHudIndicatorType(npc), 2u);
  npc->m_properties[0] = 0x00040000;
  EXPECT_EQ(getInitialNPCHudIndicatorType(npc), 4u);
  npc->crew = true;
  EXPECT_EQ(getInitialNPCHudIndicatorType(npc), 3u);
  npc->m_PXDflags.mFlags |= NPC::kPXDKeepHudIndicator;
  EXPECT_EQ(getInitialNPCHudIndicatorType(npc), 2u);
  npc->m_PXDflags.mFlags &= ~NPC::kPXDKeepHudIndicator;
  // The crew flag and the category bit are still set, so a stored kind of 6 wins over them without
  // the designer's flag.
  npc->m_hudIndicatorType = 6;
  EXPECT_EQ(getInitialNPCHudIndicatorType(npc), 6u);
  EXPECT_EQ(getInitialNPCHudIndicatorType(nullptr), 0u);
}

// ---------------------------------------------------------------------------
// Dialog tree, emotion, scripted sequences

TEST_F(NPCActions, TheDialogTreeIsNamedFirstAndLoadedOnRequestThroughTheManager) {
  // The manager is a local, so it serves this test alone and its queue starts out empty.
  DialogTreeManager trees;
  NPCDialogManager* dialog = npc->m_pDialogManager;
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(npc->HasDialogTree());
  npc->SetDialogTree("shop_tree");
  EXPECT_TRUE(npc->HasDialogTree());
  EXPECT_EQ(dialog->m_treeUnloads, 0) << "no stream before";
  // Renaming drops the interest in the old stream, loaded or only asked for.
  DialogTree* tree = reinterpret_cast<DialogTree*>(&trees);
  npc->DialogTreeLoadedNotification(tree, "shop_tree");
  EXPECT_EQ(npc->m_pDialogTree, tree);
  EXPECT_EQ(dialog->m_treeLoads, 1);
  npc->SetDialogTree("bar_tree");
  EXPECT_EQ(npc->m_pDialogTree, nullptr);
  EXPECT_EQ(dialog->m_treeUnloads, 1);
  // With the lock held by another, a locked request waits in the queue; the
  // unlock takes it out again. An unlocked request never queues.
  trees.m_lockedStream = 77;
  npc->RequestDialogTreeLoad(false);
  EXPECT_EQ(trees.m_queuedLockRequests.Size(), 0);
  npc->RequestDialogTreeLoad(true);
  EXPECT_EQ(trees.m_queuedLockRequests.Size(), 1);
  // The unlock must also withdraw a request that is still waiting, or the NPC would be given a
  // lock later that it no longer wants.
  npc->UnlockDialogTree();
  EXPECT_EQ(trees.m_queuedLockRequests.Size(), 0);
  // The lock is free again, so the empty queue at the end is due to the missing name.
  trees.m_lockedStream = 0;
  npc->DialogTreeUnloadedNotification();
  EXPECT_EQ(dialog->m_treeUnloads, 2);
  npc->SetDialogTree("");
  EXPECT_FALSE(npc->HasDialogTree());
  npc->SetDialogTree(nullptr);
  npc->RequestDialogTreeLoad(true);
  EXPECT_EQ(trees.m_queuedLockRequests.Size(), 0) << "nothing to load without a name";
}

TEST_F(NPCActions, AnEmotionHoldsTheFaceToFaceTimerForTwoMinutesOrUpdatesAtOnceWhenRefused) {
  NPCDialogManager* dialog = npc->m_pDialogManager;
  ASSERT_NE(dialog, nullptr);
  // Whether the emotion can be set is left open here, so the timer is checked only when it was.
  // The refused case below does not depend on it.
  const bool set = npc->SetEmotionFromFlag(16, false);
  if (set) {
    EXPECT_FLOAT_EQ(dialog->m_fUntilNextF2FUpdate, 120.0f);
    EXPECT_EQ(dialog->m_emotionUpdates, 0);
  }
  EXPECT_FALSE(npc->SetEmotionFromFlag(200, false)) << "outside the emotion flags";
  // The refusal replaces the timer with -1, so no wait is left over from an earlier emotion, and
  // the update is made within the call.
  EXPECT_FLOAT_EQ(dialog->m_fUntilNextF2FUpdate, -1.0f);
  EXPECT_EQ(dialog->m_emotionUpdates, 1);
}

TEST_F(NPCActions, AScriptedSequenceInterruptsTheNPCMachineOrIsQueuedWithoutOne) {
  W::ChunkedPacketWriter w("ScriptedSequence");
  w.InstanceId(guid128_t(0x55, 1, 2, 3));
  auto seq = std::make_unique<ScriptedSequence>(Bind(w.Finish()));
  ASSERT_NE(seq, nullptr);
  // This NPC has no machine that could be interrupted, so the sequence's id and a queued flag are
  // stored for later.
  npc->SpawnScriptedSMChild(seq.get(), false);
  EXPECT_EQ(npc->m_scriptedSequenceID, seq->GetInstanceId());
  EXPECT_NE(npc->m_scriptedSequenceTargetFlags.mFlags & Sentient::kSequenceQueued, 0u);
  ActingNPC* other = Make({2.0f, 0.0f, 0.0f});
  ActionsRoot* root = Start(other);
  ASSERT_NE(root, nullptr);
  // With a machine the request goes there as an interrupt. The second argument ends up as the
  // lowest bit of the root's flags, which is why the same call with false has to clear it.
  other->SpawnScriptedSMChild(seq.get(), true);
  EXPECT_NE(root->m_flags & 0x1u, 0u);
  EXPECT_NE(root->GetInterruptFlags() & S::kInterruptScriptedSequence, 0u);
  other->SpawnScriptedSMChild(seq.get(), false);
  EXPECT_EQ(root->m_flags & 0x1u, 0u);
  EXPECT_EQ(other->m_scriptedSequenceTargetFlags.mFlags & Sentient::kSequenceQueued, 0u);
}

// ---------------------------------------------------------------------------
// Reputation and animations

TEST_F(NPCActions, TheReputationLevelFollowsTheEventTypeOrWithoutAPlayerTheSubmissionZone) {
  PlayerReputationTracker::ReputationType type{};
  // Without a player the pressure decides: 10 is below the zone from 40 to 60 and gives -1, 50
  // lies inside it and gives 1. The type is then MAX_EVENTS, meaning no event.
  npc->m_submissionThresholdMin = 40.0f;
  npc->m_submissionThresholdMax = 60.0f;
  npc->m_pressure = 10.0f;
  EXPECT_FLOAT_EQ(npc->GetReputationLevel(type), -1.0f);
  EXPECT_EQ(type, PlayerReputationTracker::MAX_EVENTS);
  npc->m_pressure = 50.0f;
  EXPECT_FLOAT_EQ(npc->GetReputationLevel(type), 1.0f);
  Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  const float level = npc->GetReputationLevel(type);
  // Which event type comes back is not fixed here, so the expected level is taken from the type
  // itself: up to 13 gives -1, from 14 to 28 gives 1, anything above gives 0.
  if (type <= 13)
    EXPECT_FLOAT_EQ(level, -1.0f);
  else if (type <= 28)
    EXPECT_FLOAT_EQ(level, 1.0f);
  else
    EXPECT_FLOAT_EQ(level, 0.0f);
}

TEST_F(NPCActions, AnimationsComeFromTheirPairsAndTheFamilysOwnIdleAndThreats) {
  // The animations are drawn at random, so the test collects 200 draws in sets and compares which
  // values occurred, not how often.
  std::set<std::uint32_t> runs, walks, slow, cower;
  for (int i = 0; i < 200; ++i) {
    runs.insert(npc->GetRunAnim());
    walks.insert(npc->GetWalkAnim());
    slow.insert(npc->GetSlowWalkAnim());
    cower.insert(npc->GetRunCowerAnim());
  }
  EXPECT_EQ(runs, (std::set<std::uint32_t>{0x389804AB, 0xB96976BE}));
  EXPECT_EQ(slow, (std::set<std::uint32_t>{0xDA399CF7, 0x992BA90A}));
  EXPECT_EQ(cower, (std::set<std::uint32_t>{0x7552F904, 0x8BBDCE97}));
  // A walk may also come out as one of the slow walks, so this set is not compared as a whole:
  // both walk variants must occur, and the loop below allows the two slow ones besides.
  EXPECT_TRUE(walks.count(0xD0DB03A9) && walks.count(0xE120D6BD)) << "both walk variants";
  EXPECT_EQ(walks.count(0xE120D6BC), 0u) << "the plain walk only with its designer flag";
  for (std::uint32_t w : walks)
    EXPECT_TRUE(w == 0xD0DB03A9 || w == 0xE120D6BD || w == 0xDA399CF7 || w == 0x992BA90A) << std::hex << w;
  npc->m_PXDflags.mFlags |= NPC::kPXDPlainWalk;
  std::set<std::uint32_t> plain;
  for (int i = 0; i < 100; ++i) plain.insert(npc->GetWalkAnim());
  EXPECT_EQ(plain.count(0xE120D6BC), 1u);
  EXPECT_EQ(npc->GetToughWalkAnim(), 0x2389CB85u);
  // The assignment replaces all the designer flags, so the plain walk set above is gone as well.
  npc->m_PXDflags.mFlags = NPC::kPXDFemale;
  EXPECT_NE(npc->GetToughWalkAnim(), 0x2389CB85u) << "a woman never walks tough";
  EXPECT_EQ(npc->GetIdleAnim(), 0x46F5C7B4u);

  // Threats without a drawn weapon by family and gender, with one either pose.
  const struct {
    FamilyType family;
    bool woman;
    std::uint32_t threat;
  } cases[] = {{FAMILY_TYPE_VANTORRE, false, 0x2504761A}, {static_cast<FamilyType>(7), true, 0x2504761A},
               {FAMILY_TYPE_LAW, true, 0x6E185F90},        {FAMILY_TYPE_NONE, true, 0xB1717669},
               {FAMILY_TYPE_NONE, false, 0xC011276A}};
  for (const auto& c : cases) {
    npc->m_familyType = c.family;
    // The flags are written whole for each case, so the gender of one case does not carry over
    // into the next.
    npc->m_PXDflags.mFlags = c.woman ? NPC::kPXDFemale : 0u;
    EXPECT_EQ(npc->GetRandomThreateningAnimationName(), c.threat) << c.family;
  }
  npc->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
  std::set<std::uint32_t> drawn;
  // Two of the three drawn poses must turn up in 1100 draws. The third, 0xAD065F00, is allowed by
  // the range check but not demanded.
  for (int i = 0; i < 1100; ++i) drawn.insert(npc->GetRandomThreateningAnimationName());
  EXPECT_TRUE(drawn.count(0xAD065EFE) && drawn.count(0xAD065EFF));
  for (std::uint32_t t : drawn) EXPECT_TRUE(t >= 0xAD065EFE && t <= 0xAD065F00) << std::hex << t;
}

TEST_F(NPCActions, AFightersStepIntoAWallKeepsOnlyItsFall) {
  // Sets the velocity, runs one movement step and returns what is left of it. The velocity has to
  // be given anew each time, because the step may change it in place.
  const auto walk = [&](ZwV3d velocity) {
    npc->m_characterProxy.m_flags |= 0x40;
    npc->m_characterProxy.m_vLinearVelocity = velocity;
    npc->ApplyGameMovement();
    return npc->m_characterProxy.m_vLinearVelocity;
  };
  TULM::Time::g_simFrameTimeInSec = 0.1f;
  TULM::Time::g_simTimeElapsedMSec = 5000;
  // A wall 0.8 m ahead (along +z).
  hkBoxShape* shape = new hkBoxShape(hkVector4(2, 2, 0.2f));
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_position = hkVector4(0, 1, 0.8f);
  info.m_motionType = hkMotion::MOTION_FIXED;
  info.m_collisionFilterInfo = TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_WORLD, 0, 0);
  hkRigidBody* body = new hkRigidBody(info);
  // The body holds its own reference to the shape, so the creator's is given up here. The same
  // goes for the body once the world has it.
  shape->removeReference();
  world->addEntity(body);
  body->removeReference();

  ZwV3d v = walk(ZwV3d{0.0f, -1.0f, 5.0f});
  EXPECT_FLOAT_EQ(v.z, 5.0f) << "a plain NPC walks on";
  EXPECT_EQ(npc->m_characterFlags.mFlags & NPC::kCharMovementBlocked, 0u);
  // The same step as before with flag 56 added: that flag alone makes the wall matter.
  npc->SetBehaviorFlag(56, true);
  v = walk(ZwV3d{0.0f, -1.0f, 5.0f});
  EXPECT_FLOAT_EQ(v.x, 0.0f);
  EXPECT_FLOAT_EQ(v.z, 0.0f);
  EXPECT_FLOAT_EQ(v.y, -1.0f) << "the fall is kept";
  EXPECT_NE(npc->m_characterFlags.mFlags & NPC::kCharMovementBlocked, 0u);
  // The time is the simulation clock set at the top, in milliseconds, so later code can tell how
  // long ago the block happened.
  EXPECT_EQ(npc->m_lastMovementBlockedTime, 5000u);
  v = walk(ZwV3d{0.0f, 0.0f, -5.0f});
  EXPECT_FLOAT_EQ(v.z, -5.0f) << "away from the wall";
  // The blocked mark was set by the step before. A step that meets no wall has to take it off
  // again.
  EXPECT_EQ(npc->m_characterFlags.mFlags & NPC::kCharMovementBlocked, 0u);
  v = walk(ZwV3d{0.0f, 0.0f, 0.05f});
  EXPECT_FLOAT_EQ(v.z, 0.05f) << "too slow to test";
  // Flag 56 is still set, so 57 overrides it: the step straight at the wall keeps its full speed.
  npc->SetBehaviorFlag(57, true);
  v = walk(ZwV3d{0.0f, 0.0f, 5.0f});
  EXPECT_FLOAT_EQ(v.z, 5.0f) << "flag 57 never tests";
}

TEST_F(NPCActions, ACharacterLongUnsupportedDoesNotMoveUnlessFalling) {
  TULM::Time::g_simFrameTimeInSec = 0.1f;
  TULM::Time::g_simTimeElapsedMSec = 10000;
  // Unsupported since 9000 with the clock at 10000 makes 1 second, well past the 0.3 s asked about
  // next.
  npc->m_characterProxy.m_notSupportedStartTime = 9000;
  ASSERT_TRUE(npc->m_characterProxy.IsNotSupported(0.3f));
  npc->SetBehaviorFlag(56, true);
  npc->m_characterProxy.m_flags |= 0x40;
  // The mark is set by hand as a probe. There is no wall in this test, so a step that ran would
  // clear it, and finding it still set shows that nothing ran.
  npc->m_characterFlags.mFlags |= NPC::kCharMovementBlocked;
  npc->m_characterProxy.m_vLinearVelocity = ZwV3d{0.0f, 0.0f, 5.0f};
  npc->ApplyGameMovement();
  EXPECT_NE(npc->m_characterFlags.mFlags & NPC::kCharMovementBlocked, 0u) << "nothing ran this frame";
  // Flag 32 marks the NPC as falling. It is the only thing changed between the two calls, so the
  // long time without support no longer stops the step.
  npc->SetBehaviorFlag(32, true);
  npc->ApplyGameMovement();
  EXPECT_EQ(npc->m_characterFlags.mFlags & NPC::kCharMovementBlocked, 0u) << "a falling NPC moves and is tested";
}

TEST_F(NPCActions, PolicePedestriansSeekThePlayerOnlyInAHardCrimeWatchNeighbourhood) {
  using GC = TULM::Framework::Navigation::GraphClient;
  Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  // The target type is set to a known value beforehand, so a call that redirected the graph would
  // show as a change.
  npc->m_GraphClient.m_TargetType = GC::TARGET_TYPE__POSITION;
  npc->AdjustPedestrianBehavior();
  EXPECT_EQ(npc->m_GraphClient.m_TargetType, GC::TARGET_TYPE__POSITION) << "not an officer";
  npc->m_familyType = FAMILY_TYPE_LAW;
  npc->AdjustPedestrianBehavior();
  EXPECT_EQ(npc->m_GraphClient.m_TargetType, GC::TARGET_TYPE__POSITION) << "no neighbourhood: unchanged";
}

}  // namespace
