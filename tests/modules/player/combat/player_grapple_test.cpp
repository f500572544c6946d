// The grab machine: when a grab may start and how it ties the two
// characters, where the player holds the grabbee, the attack queue and the
// contact timing of the hold, breaking free, the knees and the pull-up,
// turning, strangling and killing, the children it configures, what its end
// gives back, the table's shape, and the garrotte machine from behind.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "../player_walls_support.h"
#include "foundation/hash.h"
#include "gesture/tarvo_setup.h"
#include "modules/corpses/corpse_manager.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/npc/scripted_sequence.h"
#include "modules/npc/state_machines/track_to_position_sm.h"
#include "modules/player/combat/player_garotte_sm.h"
#include "modules/player/combat/player_grapple_sm.h"
#include "modules/player/contextmovement/player_hold_throw_sm.h"
#include "modules/player/contextmovement/player_slam_sm.h"
#include "modules/player/player_state_machines.h"

namespace playertest {
namespace {

using TULM::Common::HashString_SDBM;
using TULM::Modules::GRAB_LOCATION_BACK;
using TULM::Modules::GRAB_LOCATION_FRONT;
using TULM::Modules::Gun;
using TULM::Modules::Item;
using TULM::Modules::NPC;
using TULM::Modules::PlayerGarotteSM;
using TULM::Modules::PlayerGrappleSM;
using TULM::Modules::PlayerHoldThrowSM;
using TULM::Modules::PlayerSlamSM;
using TULM::Modules::Sentient;
using TULM::Modules::TrackToPositionAndDirectionSM;
using TULM::StateMachineSys::Context;
using TULM::StateMachineSys::StateMachineManager;
using TULM::StateMachineSys::StateMachineTree;
using TULM::StateMachineSys::StateMessageData;
using TULM::StateMachineSys::TransitionData;

// Gesture names are hashed here because GestureTriggered is asked by hash. The gestures set must
// therefore hold values made by G, not the names themselves.
std::uint32_t G(const char* name) { return HashString_SDBM(name); }

// A machine whose controller events and gestures come from the test, with
// its tests and messages run one at a time.
template <class Machine>
class Scripted : public Machine {
 public:
  using Machine::Machine;
  // The value travels in m_data.i and matters only to tests that read their data, such as the
  // garrotte's posture test. The call is virtual, so a ScriptedGrapple answers through its own
  // override. The context is 0, unlike the tree's updates, which pass the player.
  bool Test(std::uint32_t id, int value = 0) {
    TransitionData d{};
    d.m_data.i = value;
    return this->CheckTransition(0, 0.033f, id, &d);
  }
  // Delivers one message outside any tree. The data is zeroed first, so a message sent without a
  // value carries 0, which the on/off messages below use for "off".
  void Message(std::uint32_t id, int value = 0) {
    StateMessageData d{};
    d.m_data.i = value;
    this->HandleStateMessage(0, 0.033f, 0, id, &d);
  }
  // Both sets keep their contents until the test changes them, so an entry acts like a button or
  // gesture still held. A release has to be played by clearing the set and running a test again.
  std::set<int> events;
  std::set<std::uint32_t> gestures;

 protected:
  bool EventHappening(int index) const override { return events.count(index) != 0; }
  bool GestureTriggered(std::uint32_t hash) const override { return gestures.count(hash) != 0; }
};

// A grab machine whose clip's end also comes from the test.
class ScriptedGrapple : public Scripted<PlayerGrappleSM> {
 public:
  using Scripted<PlayerGrappleSM>::Scripted;
  // The clip test is answered here before the base sees it, so animDone decides it for the table's
  // transitions as well as for the machine's own calls of AnimationDone.
  bool CheckTransition(Context context, float dt, std::uint32_t id, const TransitionData* data) override {
    if (id == kTestAnimDone) return AnimationDone();
    return PlayerGrappleSM::CheckTransition(context, dt, id, data);
  }
  // False by default: a state that waits for its clip stays put until the test says the clip has
  // ended.
  bool animDone = false;

 protected:
  bool AnimationDone() const override { return animDone; }
};

using ScriptedGarotte = Scripted<PlayerGarotteSM>;

// An NPC whose counter decision the test sets.
class CounteringNPC : public NPC {
 public:
  using NPC::NPC;
  bool ShouldICounter() override { return counter; }
  // The argument is ignored: both ways of asking get the same answer.
  bool CanBeExecuted(bool) const override { return executable; }
  // False by default, so break-free and push-off tests start from a grabbee that does not resist,
  // and a later true can only come from what the test changed.
  bool counter = false;
  bool executable = false;
};

// Offers two ways to get a machine. Start puts it into the tree, which then owns it and runs it
// through Step. Held leaves it outside the tree with the two characters already tied, for single
// calls of Test and Message, and the test must end it with Drop.
class Grapple : public PlayerAmongWalls {
 protected:
  void SetUp() override {
    PlayerAmongWalls::SetUp();
    // A failed ASSERT in the base only returns from the base's SetUp. Without this check the code
    // below would go on to build a player in a half-made world.
    if (HasFatalFailure()) return;
    // The children test looks this table up by name, so it has to exist before any test body runs.
    ASSERT_TRUE(TrackToPositionAndDirectionSM::BuildStateMachine());
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    // A reach of 1.5 covers the distances used below (0.8 by default, 1.2 in the wall test), so a
    // refused grab there has another cause.
    player->m_MaxGrabDist = 1.5f;
    player->m_MaxGrabAngle = 1.0f;
    Frame(*player);
  }
  void TearDown() override {
    // The tree goes first because a grapple machine's destructor writes to both the player and the
    // grabbee. Both must still exist when it runs.
    tree.Clear();
    sm = nullptr;
    npc.reset();
    item.reset();
    PlayerAmongWalls::TearDown();
  }

  // A character `distance` ahead of the player (who faces +z), facing him,
  // or facing away.
  NPC* Opponent(float distance = 0.8f, bool facingAway = false) {
    // Each call replaces the previous NPC, which destroys it. Pointers from an earlier call are
    // then dead, and flags or health set on the old character do not carry over.
    W::ChunkedPacketWriter w("NPC");
    w.Section("CSystemCommands");
    const float s = facingAway ? 1.0f : -1.0f;
    // A 4x4 matrix by rows: side, up, forward, position. With s = -1 the forward row is (0, 0,
    // -1), back towards the player at the origin. Negating the side row too makes it a half turn
    // about y, not a mirror image. With s = 1 the NPC has the player's own heading.
    w.Floats(1, {s, 0, 0, 0, 0, 1, 0, 0, 0, 0, s, 0, 0, 0, distance, 1});
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    npc = std::make_unique<CounteringNPC>(packet);
    npc->HandleAttributes(packet);
    npc->m_MaxGrabDist = 1.5f;
    npc->m_MaxGrabAngle = 1.0f;
    // With 100 of 100 health, half health is exactly 50, the limit the knee test works around.
    npc->m_health = 100.0f;
    npc->m_initialHealth = 100.0f;
    return npc.get();
  }
  CounteringNPC& Npc() { return *npc; }

  // The caller owns the result until it is handed to the tree. No target is set and no grab record
  // is tied yet, which is the state the test without a grabbee needs.
  ScriptedGrapple* Make() {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = player;
    return new ScriptedGrapple(StateMachineManager::GetStateTableIDFromName(PlayerGrappleSM::kTableName),
                               &params);
  }
  // The machine as the lower body starts it: made, told its target, then
  // entered in a tree of its own.
  ScriptedGrapple& Start(TULM::Framework::Entity* target) {
    // The target has to be in place before AcquireTarget runs. It may be null, which is how the
    // grab without a sentient is tested.
    player->m_EOITarget = target;
    sm = Make();
    sm->AcquireTarget();
    sm->InitializeGrapple();
    // From here on the tree owns the machine and sm is only a view of it. It must not be passed to
    // Drop, which would delete it a second time.
    tree.Insert(Ctx(), kStepSeconds, sm, nullptr, false);
    return *sm;
  }
  // Ties the two as a held front grab without running the machine.
  ScriptedGrapple& Held(std::int8_t posture = 0) {
    Opponent();
    // Posture 0 is standing, 1 kneeling and 2 lying, as the expectations below use it.
    npc->m_posture = posture;
    player->m_EOITarget = npc.get();
    sm = Make();
    sm->InitializeGrapple();
    // The partner is filled in by hand because no grab-begin message has run. Without it the
    // connection test, for one, answers false.
    player->m_pPairedInfo.m_pPairedAnimEntity = npc.get();
    return *sm;
  }
  // For machines outside the tree only. The delete runs the destructor, which unties both
  // characters, so it must come before the NPC is replaced. A second call does nothing, since sm
  // is null by then.
  void Drop() {
    delete sm;
    sm = nullptr;
  }
  Context Ctx() const { return reinterpret_cast<Context>(player); }
  // Runs one frame and reports the state reached. The update may destroy the machine, so it is
  // looked up in the tree again before sm is touched, and sm is cleared if it has gone.
  std::uint32_t Step() {
    TULM::Time::g_simTimeElapsedMSec += kFrameMs;
    // Seconds are derived from the whole milliseconds each time instead of being summed, so the
    // two clocks cannot drift apart.
    TULM::Time::g_simTimeElapsedInSec = static_cast<float>(TULM::Time::g_simTimeElapsedMSec) / 1000.0f;
    tree.Update(Ctx(), kStepSeconds, 0);
    if (tree.FindStateMachine(PlayerGrappleSM::kStateMachineID) == nullptr) {
      sm = nullptr;
      return kTerminate;
    }
    return sm->GetCurrentStateIndex();
  }
  // Puts an item into the player's hand and marks it drawn. The gun switch picks both the packet's
  // name and the class built, which have to agree. The item lives until the next Hold or TearDown.
  Item& Hold(std::uint8_t itemType, std::uint8_t combatAnimType = 0, bool gun = false,
             std::uint8_t handUse = 1) {
    const PXD::CAttributePacket& packet = Bind(W::ChunkedPacketWriter(gun ? "Gun" : "Item").Finish());
    item = gun ? std::make_unique<Gun>(packet) : std::make_unique<Item>(packet);
    item->m_itemType = itemType;
    item->m_combatAnimType = combatAnimType;
    item->m_itemHandUse = handUse;
    player->m_pActiveItem = item.get();
    // The flag matters as much as the item: the gun test shows that a gun the player holds but has
    // not drawn does not refuse a grab.
    player->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
    return *item;
  }

  // Lies outside the table, whose last state is 92, so it cannot be mistaken for a real state
  // index.
  static constexpr std::uint32_t kTerminate = 1000;
  // State indices of the table.
  enum : std::uint32_t { kValid = 0, kGrab = 1, kGrabFront = 19, kGrabEndPaired = 88, kGrabEnd = 91 };

  Player* player = nullptr;
  std::unique_ptr<CounteringNPC> npc;
  std::unique_ptr<Item> item;
  StateMachineTree tree;
  // Either a view into the tree (after Start) or a machine the test must delete (after Make or
  // Held). Null when there is neither.
  ScriptedGrapple* sm = nullptr;
};

// ---------------------------------------------------------------------------
// Starting a grab

TEST_F(Grapple, AGrabStartsOnlyOnTheInputAgainstAFreeLivingReachableTarget) {
  // The lambdas capture nothing, so they convert to the plain function pointer. Each changes one
  // thing about the player or the target, and the expected answer hangs on that change alone.
  struct Case {
    const char* name;
    bool press;
    void (*prepare)(Player&, NPC&);
    bool expected;
  };
  const Case cases[] = {
      {"no grab input", false, [](Player&, NPC&) {}, false},
      {"a free target", true, [](Player&, NPC&) {}, true},
      {"the grab button held down", false, [](Player& p, NPC&) { p.SetBehaviorFlag(39, true); }, true},
      {"a dead target", true, [](Player&, NPC& n) { n.m_health = 0.0f; }, false},
      {"a target grabbed already", true, [](Player&, NPC& n) { n.m_pGrabInfo.m_grabType = 2; }, false},
      {"a protected target", true, [](Player&, NPC& n) { n.SetBehaviorFlag(44, true); }, false},
      {"a target in a vehicle", true, [](Player&, NPC& n) { n.SetBehaviorFlag(3, true); }, false},
      {"the player concealing", true, [](Player& p, NPC&) { p.SetBehaviorFlag(28, true); }, false},
      {"out of reach", true, [](Player& p, NPC&) { p.m_MaxGrabDist = 0.5f; }, false},
      {"a target thrown to the ground", true, [](Player&, NPC& n) { n.m_PXDflags.mFlags |= 0x20; }, false},
      {"a target that collides with characters", true,
       [](Player&, NPC& n) {
         // NPC has an m_flags of its own that hides the entity's. The cast picks the entity's
         // word; without it the bit would land in the NPC's flags.
         static_cast<TULM::Framework::Entity&>(n).m_flags |= TULM::Framework::Entity::kCharCollisionRequired;
       },
       true},
      {"an invulnerable target", true,
       [](Player&, NPC& n) { n.m_GameplayFlags = TULM::Modules::SENTIENT_FLAG_ISINVULNERABLE; }, false},
      {"an invulnerable target that allows grabs", true,
       [](Player&, NPC& n) {
         n.m_GameplayFlags = TULM::Modules::SENTIENT_FLAG_ISINVULNERABLE |
                             TULM::Modules::SENTIENT_FLAG_ALLOW_INVULNERABLE_GRABS;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh target for each case, so a death, grab or flag from the case before is gone. The
    // player is shared and has to be reset by hand below.
    NPC* target = Opponent();
    // The out-of-reach case leaves 0.5 here, less than the 0.8 to the target. Left like that, the
    // later cases that expect a grab would fail for the wrong reason.
    player->m_MaxGrabDist = 1.5f;
    player->SetBehaviorFlag(39, false);
    player->SetBehaviorFlag(28, false);
    c.prepare(*player, *target);
    // The buttons are let go first, so a case without input does not inherit the last press and a
    // case with input sees a new one.
    Pad(0);
    if (c.press) Pad(0xFFFF);
    EXPECT_EQ(c.expected, PlayerGrappleSM::EngageGrappleValid(*player, target));
  }
  Pad(0xFFFF);
  EXPECT_FALSE(PlayerGrappleSM::EngageGrappleValid(*player, nullptr)) << "no target";
}

// A sequence stops the grab when its target flags say it is running or started this frame and its
// settings lack 0x10. Merely being held or queued does not stop it.
TEST_F(Grapple, ATargetActingOutAScriptedSequenceIsGrabbedOnlyWhenTheSequenceAllowsIt) {
  NPC* target = Opponent();
  W::ChunkedPacketWriter w("ScriptedSequence");
  w.InstanceId(TULM::Common::guid128_t(0x5E0, 0, 0, 1));
  TULM::Modules::ScriptedSequence seq(Bind(w.Finish()));
  struct Case {
    const char* name;
    std::uint32_t targetFlags;
    std::uint32_t settings;
    bool expected;
  };
  const Case cases[] = {
      {"held but not running", 0, 0, true},
      {"running, grabs not allowed", Sentient::kSequenceRunning, 0, false},
      {"started this frame, grabs not allowed", Sentient::kSequenceStartedThisFrame, 0, false},
      {"only queued", Sentient::kSequenceQueued, 0, true},
      {"running, grabs allowed", Sentient::kSequenceRunning, 0x10, true},
  };
  target->m_pScriptedSequence = &seq;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    target->m_scriptedSequenceTargetFlags.mFlags = c.targetFlags;
    seq.m_settingsFlags = c.settings;
    Pad(0);
    Pad(0xFFFF);
    EXPECT_EQ(c.expected, PlayerGrappleSM::EngageGrappleValid(*player, target));
  }
  // This is the last case, flags without a sequence, and it also takes the target's pointer off
  // the local sequence before that goes out of scope.
  target->m_pScriptedSequence = nullptr;
  target->m_scriptedSequenceTargetFlags.mFlags = Sentient::kSequenceRunning;
  Pad(0);
  Pad(0xFFFF);
  EXPECT_TRUE(PlayerGrappleSM::EngageGrappleValid(*player, target)) << "the flags without a sequence";
}

TEST_F(Grapple, ADrawnGunRefusesTheGrabUnlessAnExecutionIsPossible) {
  NPC* target = Opponent();
  Hold(1, 1, true);
  Pad(0);
  Pad(0xFFFF);
  EXPECT_FALSE(PlayerGrappleSM::EngageGrappleValid(*player, target));
  // Shown the execution on an executable target, the gun still needs the
  // execute gesture; without it the grab is refused.
  player->m_ActionableInfo.EnableAction(TULM::Modules::ACTION_EXECUTION);
  // Makes the target executable, so the only thing still lacking is the gesture. The refusal must
  // also leave player flag 33 unset.
  Npc().executable = true;
  EXPECT_FALSE(PlayerGrappleSM::EngageGrappleValid(*player, target));
  EXPECT_FALSE(player->TestPlayerFlag(33));
  // A holstered gun does not stand in the way.
  player->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, false);
  // No new press is needed: nothing since Pad(0xFFFF) has released the buttons, so putting the gun
  // away is the only change between refusal and success.
  EXPECT_TRUE(PlayerGrappleSM::EngageGrappleValid(*player, target));
}

TEST_F(Grapple, AWallBetweenThePlayersGrabPointAndTheTargetRefusesTheGrab) {
  NPC* target = Opponent(1.2f);
  static const KZMaterial brick(7, 0x10000);
  Pad(0);
  Pad(0xFFFF);
  // Proves that the distance of 1.2 is within reach, so the refusal after the box is added can
  // only come from the box, which stands at z 0.5 to 0.6 between the two.
  ASSERT_TRUE(PlayerGrappleSM::EngageGrappleValid(*player, target));
  WorldBox(hkVector4(-1.0f, 0.0f, 0.5f), hkVector4(1.0f, 2.0f, 0.6f), brick);
  EXPECT_FALSE(PlayerGrappleSM::EngageGrappleValid(*player, target));
}

TEST_F(Grapple, InitializeGrappleTiesBothGrabRecordsAndWithoutASentientEndsAtOnce) {
  NPC* target = Opponent();
  ScriptedGrapple& g = Start(target);
  EXPECT_EQ(player->m_pGrabInfo.m_pGrabbedSentient.Get(), target);
  // Grab type 1 marks the one who holds and 2 the one who is held. The two records point at each
  // other.
  EXPECT_EQ(player->m_pGrabInfo.m_grabType, 1);
  EXPECT_EQ(target->m_pGrabInfo.m_pGrabbedSentient.Get(), player);
  EXPECT_EQ(target->m_pGrabInfo.m_grabType, 2);
  // The three low bits start armed, so those attacks can be queued by the very first test that
  // sees their button. The strikes' bits are clear and need a test without the gesture first.
  EXPECT_EQ(g.m_bKeepCheckingAttackEvents, 0x7);
  EXPECT_EQ(player->m_mostRecentGrabbee.Get(), target);
  tree.Clear();
  sm = nullptr;
  // Both records are emptied by hand so the second start cannot find anything left from the first.
  player->m_pGrabInfo = TULM::Modules::GrabInfo{};
  target->m_pGrabInfo = TULM::Modules::GrabInfo{};

  Start(nullptr);
  EXPECT_EQ(player->m_pGrabInfo.m_pGrabbedSentient.Get(), nullptr);
  // The loop body is empty because Step does the work. It stops as soon as the machine is gone; if
  // six frames are not enough, sm is still set and the check after it fails.
  for (int i = 0; i < 6 && Step() != kTerminate; ++i) {
  }
  EXPECT_EQ(sm, nullptr) << "the first updates end the grab";
}

TEST_F(Grapple, TheGrabbeeDeletedDuringTheGrabEndsItThroughTheLostGrabbeeTest) {
  Start(Opponent());
  EXPECT_EQ(Step(), kGrabFront) << "Valid and Grab pass at once";
  // Deletes the grabbee while the machine still runs. The grab record's reference turns null by
  // itself, and that is what the machine's first transition out of its states looks for.
  npc.reset();
  EXPECT_EQ(player->m_pGrabInfo.m_pGrabbedSentient.Get(), nullptr);
  std::uint32_t state = 0;
  for (int i = 0; i < 6 && (state = Step()) != kTerminate; ++i) {
  }
  EXPECT_EQ(state, kTerminate);
}

TEST_F(Grapple, TheGrabLocationIsFrontWithoutAGarrotteBackFromBehindWithOneAndElseNone) {
  // Facing the player: front whatever is held.
  ScriptedGrapple& g = Held();
  g.ComputeGrabLocation();
  EXPECT_EQ(g.m_grabLocation, GRAB_LOCATION_FRONT);
  Drop();
  // His back to the player: front without the garrotte ...
  Opponent(0.8f, true);
  // Tied by hand because Held places an opponent that faces the player.
  player->m_EOITarget = npc.get();
  sm = Make();
  sm->InitializeGrapple();
  sm->ComputeGrabLocation();
  EXPECT_EQ(sm->m_grabLocation, GRAB_LOCATION_FRONT);
  // ... and from behind with it.
  Hold(5);
  sm->ComputeGrabLocation();
  EXPECT_EQ(sm->m_grabLocation, GRAB_LOCATION_BACK);
  EXPECT_TRUE(sm->Test(PlayerGrappleSM::kTestBack));
  // Type 5 counts as a garrotte here. It is the weapon of the grab from behind, so the machine
  // must not ask to put it away.
  EXPECT_FALSE(sm->Test(PlayerGrappleSM::kTestConcealWeapon)) << "the garrotte stays in hand";
  // The player turned away: neither.
  player->SetHeadingToDirection(ZwV3d{0.0f, 0.0f, -1.0f});
  // The player now looks along -z while the target stands at +z. A facing outside both cases gives
  // no location, and then both location tests must answer false, not fall back to the front.
  sm->ComputeGrabLocation();
  EXPECT_EQ(sm->m_grabLocation, PlayerGrappleSM::GRAB_LOCATION_NONE);
  EXPECT_FALSE(sm->Test(PlayerGrappleSM::kTestFront));
  EXPECT_FALSE(sm->Test(PlayerGrappleSM::kTestBack));
  Drop();
}

TEST_F(Grapple, TheGrabConnectsWhenTheGrabberBoneMeetsTheSlaveLocatorFacingTheSameWay) {
  ScriptedGrapple& g = Held();
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestConnected)) << "0.8 apart";
  // At 0.2 the squared distance is 0.04, against 0.64 at the start. Distance is now good enough,
  // so the remaining refusal comes from the headings alone.
  npc->SetPosition(ZwV3d{0.0f, 0.0f, 0.2f});
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestConnected)) << "near, but facing each other";
  npc->SetHeadingToDirection(ZwV3d{0.0f, 0.0f, 1.0f});
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestConnected)) << "0.04 squared apart, same heading";
  // Takes away only the partner; position and heading still match, so the machine must look at the
  // partner before it compares bones.
  player->m_pPairedInfo.m_pPairedAnimEntity = nullptr;
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestConnected)) << "no partner";
  Drop();
}

TEST_F(Grapple, TheLowerBodyStartsTheGrabAndHandsItsChildTheTarget) {
  NPC* target = Opponent();
  player->m_EOITarget = target;
  auto* lower = static_cast<TULM::Modules::PlayerLowerBodySM*>(
      player->m_smTree.FindStateMachine(TULM::Modules::PlayerLowerBodySM::kStateMachineID));
  ASSERT_NE(lower, nullptr);
  TransitionData d{};
  Pad(0);
  Pad(0xFFFF);
  EXPECT_TRUE(lower->CheckTransition(Ctx(), kStepSeconds, 18, &d));
  // Clears one behaviour bit while the press and the target stay as they were, so the bit alone
  // turns the answer round.
  player->m_F2FInfo.m_enabledBehaviors &= ~0x2u;
  EXPECT_FALSE(lower->CheckTransition(Ctx(), kStepSeconds, 18, &d)) << "combat switched off";
  sm = Make();
  // InitializeChild has to do what Start does by hand: give the new machine its target and tie
  // both grab records. The machine is not in the tree, so Drop deletes it.
  lower->InitializeChild(*sm);
  EXPECT_EQ(player->m_pGrabInfo.m_pGrabbedSentient.Get(), target);
  EXPECT_EQ(target->m_pGrabInfo.m_pGrabbedSentient.Get(), player);
  Drop();
}

TEST_F(Grapple, ABlockedApproachForcesTheInterpolationTypeAndAFreeOneLeavesItOpen) {
  ScriptedGrapple& g = Held();
  g.Message(PlayerGrappleSM::kMsgGrabBegin, 0);
  ASSERT_EQ(player->m_pPairedInfo.m_pPairedAnimEntity.Get(), npc.get());
  EXPECT_EQ(player->m_pPairedInfo.m_InterpolationType, 2) << "free: the pairing's own choice";
  // Beginning the grab raises behaviour flag 4 on both characters. The destructor has to clear it
  // on both again.
  EXPECT_TRUE(player->GetBehaviorFlag(4));
  EXPECT_TRUE(npc->GetBehaviorFlag(4));
  // Ends the free pairing before the next Held replaces the NPC, which this machine's destructor
  // still needs.
  Drop();
  // Something between the two on the rays' filter: the grabbee lies on
  // neither side, so type 1.
  static const KZMaterial crate(7, 0x80000000u);
  WorldBox(hkVector4(-1.0f, 0.0f, 0.3f), hkVector4(1.0f, 2.0f, 0.4f), crate);
  ScriptedGrapple& h = Held();
  h.Message(PlayerGrappleSM::kMsgGrabBegin, 0);
  // The same message as in the free case now gives 1 instead of 2. The box at z 0.3 to 0.4 stands
  // between the player and the grabbee at 0.8.
  EXPECT_EQ(player->m_pPairedInfo.m_InterpolationType, 1);
  Drop();
}

TEST_F(Grapple, AGrabbeeOnThePlayersOwnSpotBeginsTheGrabWithoutANaN) {
  // A zero-length approach: the side test falls back to the player's facing.
  Opponent(0.0f);
  player->m_EOITarget = npc.get();
  sm = Make();
  sm->InitializeGrapple();
  player->m_pPairedInfo.m_pPairedAnimEntity = npc.get();
  sm->Message(PlayerGrappleSM::kMsgGrabBegin, 0);
  ASSERT_EQ(player->m_pPairedInfo.m_pPairedAnimEntity.Get(), npc.get());
  // Normalising a zero vector divides 0 by 0, and comparisons with the resulting NaN are false,
  // which could silently pick a side. The heading is therefore checked component by component, and
  // the type separately.
  const ZwV3d h = player->m_pPairedInfo.m_desiredGrabbeeHeading;
  EXPECT_FALSE(std::isnan(h.x) || std::isnan(h.y) || std::isnan(h.z));
  EXPECT_NE(player->m_pPairedInfo.m_InterpolationType, 1) << "no side was taken from a NaN";
  Drop();
}

// ---------------------------------------------------------------------------
// The hold

TEST_F(Grapple, AHeldAttackButtonQueuesOneBlowAndAPressWaitsForTheBlowsContact) {
  ScriptedGrapple& g = Held();
  player->m_pPairedInfo.m_MasterState = 6;  // quick attack A playing, contact to come
  // 27 is the quick attack A button. It stays in the set until it is cleared further down, so the
  // tests in between all see one long press.
  g.events = {27};
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestQuickA)) << "waits for contact";
  // The request is stored as bit 0 even though the test answered false. This is how a press made
  // too early is kept until contact.
  EXPECT_EQ(g.m_grappleAnimQueue, 0x1u);
  player->m_pPairedInfo.m_MasterState = 7;  // its recovery: contact has passed
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestQuickA));
  g.Message(PlayerGrappleSM::kMsgAttackEntered);  // the recovery does not consume it ...
  player->m_pPairedInfo.m_MasterState = 6;
  g.Message(PlayerGrappleSM::kMsgAttackEntered);  // ... the attack's state does
  EXPECT_EQ(g.m_grappleAnimQueue, 0u);
  player->m_pPairedInfo.m_MasterState = 7;
  // Contact has passed and the queue is empty, yet the button is still down. One press must give
  // one blow, or holding the button would repeat it without end.
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestQuickA)) << "still held: no second request";
  g.events.clear();
  // This call looks like a repeat of the one above but does work: seeing the button up arms the
  // attack again, so the next press counts.
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestQuickA));
  g.events = {27};
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestQuickA)) << "released and pressed again";
  Drop();
}

TEST_F(Grapple, AQueuedJabWaitsForContactWhileACrossCutsInAtOnce) {
  ScriptedGrapple& g = Held();
  player->m_pPairedInfo.m_MasterState = 74;  // a left jab playing
  g.gestures = {G("Jab_Right"), G("Cross_Left")};
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestJabLeft + 2))
      << "strikes are armed by a test that sees no gesture";
  EXPECT_EQ(g.m_grappleAnimQueue, 0u);
  g.gestures.clear();
  // Neither gesture is present now, so these two calls arm the right jab and the left cross. Their
  // results do not matter.
  g.Test(PlayerGrappleSM::kTestJabLeft + 1);
  g.Test(PlayerGrappleSM::kTestJabLeft + 2);
  g.gestures = {G("Jab_Right"), G("Cross_Left")};
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestJabLeft + 1)) << "same pair: waits";
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestJabLeft + 2)) << "another pair cuts in";
  // Both requests are queued: bit 16 for the right jab, which waits, and bit 17 for the left
  // cross, even though its test already passed. Passing a test does not consume the request;
  // entering the attack does.
  EXPECT_EQ(g.m_grappleAnimQueue, 0x10000u | 0x20000u);
  // Entering the cross removes its own request only.
  player->m_pPairedInfo.m_MasterState = 76;
  // State 76 clears bit 17 (0x20000), so the bit is the state less 59. The same rule would put a
  // right jab, bit 16, at state 75.
  g.Message(PlayerGrappleSM::kMsgAttackEntered);
  EXPECT_EQ(g.m_grappleAnimQueue, 0x10000u);
  // The head-butt's recovery (master state 91) would shift by 32: it
  // removes nothing.
  player->m_pPairedInfo.m_MasterState = 91;
  g.Message(PlayerGrappleSM::kMsgAttackEntered);
  // 91 less 59 is 32, past the end of a 32-bit word. The machine must skip such a state, because a
  // shift by the full width is undefined in C++.
  EXPECT_EQ(g.m_grappleAnimQueue, 0x10000u);
  EXPECT_EQ(g.m_pairedCurrentState, 91);
  Drop();
}

TEST_F(Grapple, TheHeadButtIsRefusedOnAKneelingGrabbeeWithoutTouchingItsRequest) {
  ScriptedGrapple& g = Held(1);
  player->m_pPairedInfo.m_MasterState = 4;
  // A test with no gesture would normally arm the strike. On a kneeling grabbee the posture is
  // checked first, so the arming bit 0x0800 stays clear and the later gesture cannot be queued
  // either.
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestHeadButt));
  EXPECT_EQ(g.m_bKeepCheckingAttackEvents & 0x0800, 0) << "not even armed";
  g.gestures = {G("Head_Butt")};
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestHeadButt));
  EXPECT_EQ(g.m_grappleAnimQueue, 0u);
  npc->m_posture = 0;
  g.gestures.clear();
  // With the grabbee standing, this test without a gesture arms the head-butt, and the next one
  // with the gesture passes.
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestHeadButt));
  g.gestures = {G("Head_Butt")};
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestHeadButt));
  // Its attack switches the gesture side's head-butt suppression on; a
  // jab does not.
  KZ::Tarvo::checkHeadButtSelfSuppression = false;
  // The message's value is the master state of the attack: 74 is a left jab and 82 the head-butt.
  g.Message(PlayerGrappleSM::kMsgAttackStart, 74);
  EXPECT_FALSE(KZ::Tarvo::checkHeadButtSelfSuppression);
  g.Message(PlayerGrappleSM::kMsgAttackStart, 82);
  EXPECT_TRUE(KZ::Tarvo::checkHeadButtSelfSuppression);
  // The switch is a global, so it is put back for the tests that follow.
  KZ::Tarvo::checkHeadButtSelfSuppression = false;
  Drop();
}

TEST_F(Grapple, TheChargeStartsAfterContactAndFinishesOnItsButton) {
  ScriptedGrapple& g = Held();
  g.events = {31};
  player->m_pPairedInfo.m_MasterState = 8;  // quick attack B before its contact
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestChargeStart));
  // Before contact the end of the clip is the other way through. Without it a charge asked for
  // during a blow could wait for a contact that never comes.
  g.animDone = true;
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestChargeStart)) << "its clip ended";
  g.animDone = false;
  g.events.clear();
  g.gestures = {G("GrabChargeAttackHold")};
  player->m_pPairedInfo.m_MasterState = 4;
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestChargeStart)) << "the gesture, from the idle";
  // The gesture asked for is the grab's charge slot that the remote's
  // charge gestures arm once the charge has started.
  EXPECT_EQ(G("GrabChargeAttackHold"), static_cast<std::uint32_t>(KZ::Tarvo::getTarvoGestureHash(
                                           KZ::Tarvo::GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_MAINTAIN)));
  // No charge button is down any more, so the charge counts as released.
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestChargeReleased));
  g.events = {32};
  // Button 32 keeps the charge held and 33 finishes it. With 32 alone the hold neither ends nor
  // finishes, so the grab stays in the charge.
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestChargeHoldReleased));
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestChargeFinish));
  g.events = {32, 33};
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestChargeFinish));
  // The charge finish and the throws pass contact once the player's
  // weapon volumes are off.
  for (int state : {20, 28, 29}) {
    player->m_pPairedInfo.m_MasterState = state;
    EXPECT_TRUE(g.HasContactTimeElapsed()) << state;
  }
  Drop();
}

TEST_F(Grapple, QuickAttackAQueuedDuringTheChargeIsDroppedByAnyAttackState) {
  ScriptedGrapple& g = Held();
  g.m_grappleAnimQueue = 0x1 | 0x10;
  // State 20 is not quick attack A's own state (6), yet its bit 0x1 goes. The other request, 0x10,
  // must survive, so only quick attack A is treated this way.
  player->m_pPairedInfo.m_MasterState = 20;  // the charge finish
  g.Message(PlayerGrappleSM::kMsgAttackEntered);
  EXPECT_EQ(g.m_grappleAnimQueue, 0x10u);
  Drop();
}

TEST_F(Grapple, TheGrabbeeBreaksFreeByTheClockTheSubmissionZoneACounterOrNoChase) {
  ScriptedGrapple& g = Held();
  npc->m_sentientSettings.m_GrabBreakThreshold = 2.0f;
  TULM::Time::g_simTimeElapsedMSec = 10000;
  g.Message(PlayerGrappleSM::kMsgGrabEscapeClock);
  // The clock is a point in time, not a countdown: 10.0 s now plus the threshold of 2.0 s gives
  // 12.0.
  EXPECT_FLOAT_EQ(g.m_grabEscapeTime, 12.0f);
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestBreakFree));
  // 12.1 s is just past the limit of 12.0. Breaking free also sets the count of identical attacks
  // back to 0, which is why it is given 4 here.
  TULM::Time::g_simTimeElapsedMSec = 12100;
  npc->m_numConsecutiveIdenticalAttacks = 4;
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestBreakFree));
  EXPECT_EQ(npc->m_numConsecutiveIdenticalAttacks, 0);
  EXPECT_EQ(g.m_grabFlags & PlayerGrappleSM::kGrabBreakerCombat, 0);
  // In its submission zone, a character of those kinds holds 30 s longer.
  npc->m_properties[0] = 0x8000;
  npc->m_submissionThresholdMin = 40.0f;
  npc->m_submissionThresholdMax = 60.0f;
  npc->m_pressure = 50.0f;
  // Pressure 50 lies between 40 and 60, so the limit moves from 12.0 to 42.0 and 12.1 s is no
  // longer enough. The stored clock was not set again, so the extra time is added when the test
  // runs.
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestBreakFree));
  // 42.1 s passes the extended limit of 42.0.
  TULM::Time::g_simTimeElapsedMSec = 42100;
  // Without a decision table the decision is the action it holds.
  npc->m_decisionMaking.m_action = TULM::Modules::NPCDecisionMaking::ACTION__COMBAT;
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestBreakFree));
  EXPECT_NE(g.m_grabFlags & PlayerGrappleSM::kGrabBreakerCombat, 0) << "it chose to fight";
  // Before the clock: a counter or losing interest frees it at once, unless
  // the player holds behaviour flag 52.
  TULM::Time::g_simTimeElapsedMSec = 10000;
  // At 10.0 s neither limit has been reached, so a true answer can only come from the counter.
  npc->counter = true;
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestBreakFree));
  // Flag 52 holds the counter off. It is cleared again afterwards, or it could hide the next
  // reason as well.
  player->SetBehaviorFlag(52, true);
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestBreakFree));
  player->SetBehaviorFlag(52, false);
  npc->counter = false;
  // A player no character may chase (flag 31) is not worth holding on to.
  player->SetPlayerFlag(31, true);
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestBreakFree));
  // Without escape time the clock is 0: free at the first test.
  player->SetPlayerFlag(31, false);
  // The property bits are cleared too, since the 30 s of the submission zone would otherwise still
  // apply. The clock becomes 0, not the present time plus 0, and 10.0 s is past it.
  npc->m_sentientSettings.m_GrabBreakThreshold = 0.0f;
  npc->m_properties[0] = 0;
  g.Message(PlayerGrappleSM::kMsgGrabEscapeClock);
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestBreakFree));
  Drop();
}

TEST_F(Grapple, TheGrabbeeDropsToItsKneesAfterTheHitsAtHalfHealthAndIsPulledUpOnlyKneeling) {
  ScriptedGrapple& g = Held();
  // Two conditions must hold together: at least this many counted hits, and health at or below
  // half.
  player->m_playerSettings.m_GrabbedFallDownHitMin = 2;
  npc->m_health = 50.0f;
  g.Message(PlayerGrappleSM::kMsgCountHit);
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestDropToKnees)) << "one hit";
  g.Message(PlayerGrappleSM::kMsgCountHit);
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestDropToKnees));
  // Half of 100 is 50, so 50.0 passed and 50.5 must not, although the two hits are still counted.
  npc->m_health = 50.5f;
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestDropToKnees)) << "above half health";
  g.Message(PlayerGrappleSM::kMsgResetHits);
  EXPECT_EQ(g.m_FallToKneesCounter, 0);
  g.events = {35};
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestPullup)) << "standing";
  npc->m_posture = 1;
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestPullup));
  g.events = {43};
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestPullup)) << "one strangle button is not the pull-up";
  // The pull-up has two ways in: its own button, 35, or the strangle buttons 43 and 44 together.
  g.events = {43, 44};
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestPullup));
  // The pull-up tutorial: once, and only once the grabbee stands.
  g.Message(PlayerGrappleSM::kMsgPullupTutorial);
  // A message that arrives while the grabbee kneels must not use up the one-time flag, or the
  // tutorial would be lost by the time it can be shown.
  EXPECT_EQ(g.m_grabFlags & PlayerGrappleSM::kGrabPullupTutorialSent, 0);
  npc->m_posture = 0;
  g.Message(PlayerGrappleSM::kMsgPullupTutorial);
  EXPECT_NE(g.m_grabFlags & PlayerGrappleSM::kGrabPullupTutorialSent, 0);
  Drop();
}

TEST_F(Grapple, TheStumbleRequestFiresOncePerFlagAndTheNeckSnapNeedsTheGarrotteAndTheTuner) {
  ScriptedGrapple& g = Held();
  player->SetPlayerFlag(53, true);
  // This test changes state: it clears player flag 53 when it answers true. Asking twice in one
  // frame would lose the request for the second caller.
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestStumbleRequested));
  EXPECT_FALSE(player->TestPlayerFlag(53));
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestStumbleRequested));
  g.gestures = {G("Neck_Snap")};
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestNeckSnap)) << "no garrotte";
  // Type 6 is accepted as a garrotte here, like type 5 in the location test.
  Hold(6);
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestNeckSnap)) << "the tuner is off";
  // The snap takes all of these together: gesture, garrotte, a tuner above its default, and a
  // grabbee that is not lying.
  player->m_playerSettings.m_neckSnapTuner = 1.0f;
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestNeckSnap));
  npc->m_posture = 2;
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestNeckSnap)) << "lying";
  Drop();
}

TEST_F(Grapple, ThrowsNeedTheCacheSidesAndBothSideRaysClear) {
  ScriptedGrapple& g = Held();
  g.events = {41, 42};
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestThrowLeft));
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestThrowRight));
  // Asked without a player, the rotation check has to answer false instead of following the null
  // pointer.
  EXPECT_FALSE(PlayerGrappleSM::CanRotate(nullptr, TULM::Modules::ROTATE_LEFT));
  npc->m_posture = 1;
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestThrowLeft)) << "a kneeling grabbee is not swung";
  npc->m_posture = 0;
  // A wall 0.5 to one side of the player.
  static const KZMaterial wall(7, 0x10000);
  ZwV3d v{0.0f, 0.0f, 0.0f};
  // Asks the collision cache for its own direction 0x80 and reads the sign of x, so the wall goes
  // up on the side that the left throw uses without the test assuming which way x runs.
  player->m_envCollisionCache.GetDirectionVector(0x80, v);
  const float side = v.x < 0.0f ? -1.0f : 1.0f;
  Box(hkVector4(side * 0.5f, 0.0f, -2.0f), hkVector4(side * 0.7f, 2.0f, 2.0f),
      TULM::Havok::CalcFilterInfo(5, 0, 0));
  // Both answers are taken after the wall is up and before either is checked. The right side must
  // stay open, which shows that the wall blocks one throw and not both.
  const bool leftBlocked = !g.Test(PlayerGrappleSM::kTestThrowLeft);
  const bool rightBlocked = !g.Test(PlayerGrappleSM::kTestThrowRight);
  EXPECT_TRUE(leftBlocked);
  EXPECT_FALSE(rightBlocked);
  Drop();
}

TEST_F(Grapple, AGrabbeeThatCountersOrIsFamilyPushesOff) {
  ScriptedGrapple& g = Held();
  npc->m_sentientSettings.m_GrabBreakThreshold = 1.0f;
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestPushOffPunch));
  npc->counter = true;
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestPushOffPunch)) << "a counter punches free";
  npc->m_GameplayFlags = TULM::Modules::SENTIENT_FLAG_ALLOW_INVULNERABLE_GRABS;
  // The NPC still wants to counter, so the flag alone removes the punch. Such a grabbee gets the
  // push-off of the next test instead, once its family matches.
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestPushOffPunch));
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestCrewBreak));
  npc->m_familyType = TULM::Modules::FAMILY_TYPE_VANTORRE;
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestCrewBreak)) << "the player's own family pushes off";
  Drop();
}

// ---------------------------------------------------------------------------
// Strangles and kills

TEST_F(Grapple, TheStrangleDrainsHealthLinearlyWithTheClipAndAClipWithoutFramesDrainsNothing) {
  ScriptedGrapple& g = Held();
  npc->m_health = 80.0f;
  npc->m_sentientSettings.m_StrangleBreakThreshold = 3.0f;
  TULM::Time::g_simTimeElapsedMSec = 1000;
  g.Message(PlayerGrappleSM::kMsgStrangleEscapeClock);
  // Health at the start is stored because the drain is worked out from it and the clip's progress,
  // not by taking a little off each frame. The clock is 1.0 s plus 3.0 s, so 4.0.
  EXPECT_FLOAT_EQ(g.m_strangleStartHealth, 80.0f);
  EXPECT_FLOAT_EQ(g.m_strangleEscapeTime, 4.0f);
  EXPECT_TRUE(player->TestPlayerFlag(29));
  // No clip plays on the grabbee: 0 frames, so progress 1.0 and no damage.
  ASSERT_EQ(npc->GetNumFrames(), 0.0f);
  // Progress is a frame divided by the number of frames, which would be 0 / 0 here. Left
  // unguarded, a NaN would reach the damage and then the health.
  g.Message(PlayerGrappleSM::kMsgStrangleDrain);
  EXPECT_FLOAT_EQ(npc->GetHealth(), 80.0f);
  EXPECT_FALSE(std::isnan(g.m_damageAmount));
  EXPECT_EQ(npc->m_executionFlags[0], 0u);
  // At the end of the strangle the kill sets word-0 bit 7.
  g.Message(PlayerGrappleSM::kMsgStrangleKill);
  EXPECT_LE(npc->GetHealth(), 0.0f);
  // (The hand-to-hand kill of a grabbee held by the player adds 0x4000.)
  EXPECT_EQ(npc->m_executionFlags[0] & ~0x4000u, 1u << 7);
  // Flag 29 was raised with the escape clock, so the kill has to lower it or the strangle would
  // seem to go on after the death.
  EXPECT_FALSE(player->TestPlayerFlag(29));
  Drop();
}

TEST_F(Grapple, TheStrangleBreaksOnTheClockOrOnDamageTakenWithinTheInterval) {
  ScriptedGrapple& g = Held();
  npc->m_sentientSettings.m_StrangleBreakThreshold = 1.0f;
  TULM::Time::g_simTimeElapsedMSec = 1000;
  g.Message(PlayerGrappleSM::kMsgStrangleEscapeClock);
  // The amount must not be 0: the test without a grabbee shows that the breaker answers true at
  // zero. With 10 and no damage taken inside the 1000 ms, it stays false.
  player->m_fStrangleBreakerDamageAmount = 10.0f;
  player->m_uStrangleBreakerTimeIntervalMS = 1000;
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestStrangleEscape));
  EXPECT_FALSE(g.Test(PlayerGrappleSM::kTestStrangleBroken));
  // The limit is 1.0 s plus 1.0 s, and 2.1 s is past it.
  TULM::Time::g_simTimeElapsedMSec = 2100;
  EXPECT_TRUE(g.Test(PlayerGrappleSM::kTestStrangleEscape));
  Drop();
}

TEST_F(Grapple, AKillHappensOnTheFirstUpdateAfterTheGrabbeesKillMoment) {
  ScriptedGrapple& g = Held();
  g.Message(PlayerGrappleSM::kMsgClearKillMoment);
  // Sent before flag 40 is up, the kill message does nothing and can be repeated every frame until
  // the moment comes.
  g.Message(PlayerGrappleSM::kMsgKillAtMoment, 1);
  EXPECT_GT(npc->GetHealth(), 0.0f) << "the kill moment has not come";
  npc->SetBehaviorFlag(40, true);
  g.Message(PlayerGrappleSM::kMsgKillAtMoment, 1);
  EXPECT_LE(npc->GetHealth(), 0.0f);
  // The kill uses up the flag. If it stayed set, the next kill message would act without waiting.
  EXPECT_FALSE(npc->GetBehaviorFlag(40));
  EXPECT_TRUE(g.IsGrabbeeDead());
  Drop();
}

TEST_F(Grapple, TheCorpsePoseFollowsTheWeaponAndTheExecutionRecordTheBitOfThePose) {
  struct Case {
    const char* name;
    std::uint8_t itemType;
    std::uint8_t combatType;
    bool gun;
    std::uint8_t handUse;
    std::int8_t posture;
    int pose;
    int word;
    int bit;
  };
  // The record's bit follows from the pose. From 10 up it is word 1, bit pose - 10: pose 21 gives
  // bit 11. Below 10 it is word 0: poses 2 and 5 give bits 17 and 20 (pose + 15), poses 6 and 9
  // give bits 28 and 31 (pose + 22).
  const Case cases[] = {
      {"a revolver on a kneeling grabbee", 23, 1, true, 1, 1, 21, 1, 11},
      {"a magnum", 50, 1, true, 1, 0, 22, 1, 12},
      {"another pistol", 40, 1, true, 1, 0, 2, 0, 17},
      {"a tommy gun kneeling", 36, 2, true, 2, 1, 25, 1, 15},
      {"the second tommy gun", 51, 2, true, 2, 0, 26, 1, 16},
      {"another rifle", 40, 2, true, 2, 1, 5, 0, 20},
      {"a lead pipe", 17, 4, false, 2, 0, 10, 1, 0},
      {"a tire iron", 11, 4, false, 2, 1, 13, 1, 3},
      {"a baton", 8, 4, false, 2, 0, 14, 1, 4},
      {"a pool cue", 15, 4, false, 2, 0, 16, 1, 6},
      {"a 2x4", 9, 4, false, 2, 0, 18, 1, 8},
      {"another two-handed weapon", 14, 4, false, 2, 0, 6, 0, 28},
      {"bare hands kneeling", 0, 0, false, 0, 1, 9, 0, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedGrapple& g = Held(c.posture);
    if (c.itemType != 0 || c.gun) {
      Hold(c.itemType, c.combatType, c.gun, c.handUse);
    } else {
      // The case before left its weapon in the player's hand, so bare hands have to be set up
      // explicitly.
      player->m_pActiveItem = nullptr;
      player->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, false);
    }
    // -1 is no pose any case expects, so a message that failed to write one would be noticed.
    npc->m_corpsePose = -1;
    g.Message(PlayerGrappleSM::kMsgCorpsePose);
    EXPECT_EQ(npc->m_corpsePose, c.pose);
    // Comes after the pose message because the record is made from the pose.
    g.Message(PlayerGrappleSM::kMsgExecutionRecord);
    EXPECT_EQ(npc->m_executionFlags[c.word], 1u << c.bit);
    // 1 - c.word is the other of the two words. Together with the exact comparison above, this
    // shows that one bit is set and nothing else.
    EXPECT_EQ(npc->m_executionFlags[1 - c.word], 0u);
    // The machine must go before the next Held replaces both sm and the NPC it is tied to.
    Drop();
  }
  // A lying grabbee keeps its pose; the neck snaps give their own.
  ScriptedGrapple& g = Held(2);
  npc->m_corpsePose = 3;
  g.Message(PlayerGrappleSM::kMsgCorpsePose);
  EXPECT_EQ(npc->m_corpsePose, 3);
  npc->m_posture = 1;
  g.Message(PlayerGrappleSM::kMsgNeckSnapFrontPose);
  EXPECT_EQ(npc->m_corpsePose, 31);
  // Without the corpse settings' packet no corpse is made, but the manager
  // still takes the pose and fade it was asked for.
  TULM::Modules::CorpseManager_Open(8, &alloc);
  // The manager is opened and closed within this test, so the reference is valid only up to
  // CorpseManager_Close.
  TULM::Modules::CorpseManager& corpses = *TULM::Modules::CorpseManager::GetSingletonPtr();
  EXPECT_EQ(corpses.CreateCorpse(*npc, TULM::Modules::CORPSE_FADE_QUICK, nullptr), nullptr);
  EXPECT_EQ(corpses.m_lastPose, 31);
  EXPECT_EQ(corpses.m_lastFade, TULM::Modules::CORPSE_FADE_QUICK);
  TULM::Modules::CorpseManager_Close();
  npc->m_posture = 0;
  g.Message(PlayerGrappleSM::kMsgNeckSnapBehindPose);
  EXPECT_EQ(npc->m_corpsePose, 28);
  Drop();
}

TEST_F(Grapple, TheInvulnerabilityOfAKillIsGivenBackOnlyWhenThisMachineGaveIt) {
  // The machine must remember whether it set the flag itself. A plain clear at the end would take
  // away an invulnerability the player had from somewhere else.
  ScriptedGrapple& g = Held();
  g.Message(PlayerGrappleSM::kMsgInvulnerable, 1);
  EXPECT_NE(player->m_GameplayFlags & TULM::Modules::SENTIENT_FLAG_ISINVULNERABLE, 0u);
  g.Message(PlayerGrappleSM::kMsgInvulnerable, 0);
  EXPECT_EQ(player->m_GameplayFlags & TULM::Modules::SENTIENT_FLAG_ISINVULNERABLE, 0u);
  // Invulnerable already: the machine leaves the flag alone.
  player->m_GameplayFlags |= TULM::Modules::SENTIENT_FLAG_ISINVULNERABLE;
  g.Message(PlayerGrappleSM::kMsgInvulnerable, 1);
  g.Message(PlayerGrappleSM::kMsgInvulnerable, 0);
  EXPECT_NE(player->m_GameplayFlags & TULM::Modules::SENTIENT_FLAG_ISINVULNERABLE, 0u);
  Drop();
}

TEST_F(Grapple, PressureIsAppliedOnlyOnceTheExclusionTimerHasRunOut) {
  ScriptedGrapple& g = Held();
  g.Message(PlayerGrappleSM::kMsgGrabPressure);
  EXPECT_TRUE(npc->m_weakSpotTests.empty()) << "no pressure settings";
  TULM::Modules::F2FPressureSettings settings;
  settings.m_F2FPressureGrabOverTime = 0.5f;
  npc->m_pF2FPressureSettings = &settings;
  // While this timer has time left the message is dropped, not saved up: after the timer reaches
  // 0, only the new message adds an entry.
  player->m_LogicalInfo.m_ExcludeTimer[1] = 0.2f;
  g.Message(PlayerGrappleSM::kMsgGrabPressure);
  EXPECT_TRUE(npc->m_weakSpotTests.empty());
  player->m_LogicalInfo.m_ExcludeTimer[1] = 0.0f;
  g.Message(PlayerGrappleSM::kMsgGrabPressure);
  ASSERT_EQ(npc->m_weakSpotTests.size(), 1u);
  EXPECT_EQ(npc->m_weakSpotTests[0], 4);
  // The settings are a local object, so the NPC must let go of them before the test returns.
  npc->m_pF2FPressureSettings = nullptr;
  Drop();
}

// ---------------------------------------------------------------------------
// Children and the end

TEST_F(Grapple, TheChildrenGetTheCachedStartDataAndTheThrowsTurnOfTwentyRadians) {
  ScriptedGrapple& g = Held();
  TULM::Modules::PlayerActionableInfo& a = player->m_ActionableInfo;
  // Four different distances, so the value a child ends up with tells which of the cached records
  // it was given.
  a.m_cachedHoldThrowStartData.m_distFromStartPt = 1.5f;
  a.m_cachedSlamForwardStartData.m_distFromStartPt = 1.0f;
  a.m_cachedSlamLeftStartData.m_distFromStartPt = 2.0f;
  a.m_cachedSlamRightStartData.m_distFromStartPt = 3.0f;
  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = player;
  PlayerHoldThrowSM hold(StateMachineManager::GetStateTableIDFromName("playerHoldThrowStateTable"), &params);
  g.InitializeChild(hold);
  EXPECT_FLOAT_EQ(hold.m_holdThrowStartData.m_distFromStartPt, 1.5f);
  PlayerSlamSM slam(StateMachineManager::GetStateTableIDFromName("playerSlamStateTable"), &params);
  // 0 is forward and 1 is left. 2 is right, and 7 shows that any other direction is handled as
  // right too.
  for (std::uint32_t dir : {0u, 1u, 2u, 7u}) {
    g.m_slamDir = dir;
    g.InitializeChild(slam);
    EXPECT_FLOAT_EQ(slam.m_slamStartData.m_distFromStartPt, dir == 0 ? 1.0f : dir == 1 ? 2.0f : 3.0f) << dir;
  }
  TrackToPositionAndDirectionSM track(
      StateMachineManager::GetStateTableIDFromName(TrackToPositionAndDirectionSM::kTableName));
  for (int state : {28, 29}) {
    g.m_pairedThrowState = state;
    g.InitializeChild(track);
    // 20 radians is three full turns and about 1.15, so the expected turn is 1.15 for state 28 and
    // -1.15 for 29. The full turns are lost when the angle is brought within half a turn.
    const float angle = state == 29 ? -20.0f : 20.0f;
    // Without an owner the heading is 0, so the turn is the throw's angle
    // brought within half a turn.
    EXPECT_NEAR(track.m_rotTrackTotal, std::remainder(angle, 6.2831853f), 1e-3f) << state;
    EXPECT_FLOAT_EQ(track.m_trackTimeLeft, 0.3f);
  }
  Drop();
}

TEST_F(Grapple, DestroyingTheMachineGivesBackTheBehavioursAndEndsThePairingOnBoth) {
  // Both masks are saved before the machine exists, so the comparison at the end is with the state
  // before the grab and not with a fixed value.
  const std::uint32_t upper = player->m_UpperBodyInfo.m_EnabledBehaviors;
  const std::uint32_t logical = player->m_LogicalInfo.m_EnabledBehaviors;
  ScriptedGrapple& g = Held();
  // Held fills in only the player's side of the pairing. The grabbee's side is set here so that
  // the destructor has something to clear on both.
  npc->m_pPairedInfo.m_pPairedAnimEntity = player;
  player->m_UpperBodyInfo.Disable(31);
  // The 100 is decimal, that is 64 + 32 + 4, so bits 2, 5 and 6 are switched off.
  player->m_LogicalInfo.m_EnabledBehaviors &= ~100u;
  g.Message(PlayerGrappleSM::kMsgOwnBody);
  EXPECT_TRUE(player->GetBehaviorFlag(38));
  g.Message(PlayerGrappleSM::kMsgInvulnerable, 1);
  // No end state and no exit message has run, so everything below is the destructor's work. This
  // is what keeps a grab cut short from leaving the player without controls or the pair tied.
  Drop();
  EXPECT_EQ(player->m_UpperBodyInfo.m_EnabledBehaviors, upper);
  EXPECT_EQ(player->m_LogicalInfo.m_EnabledBehaviors, logical);
  EXPECT_EQ(player->m_pGrabInfo.m_pGrabbedSentient.Get(), nullptr);
  EXPECT_EQ(npc->m_pGrabInfo.m_pGrabbedSentient.Get(), nullptr);
  EXPECT_EQ(player->m_pPairedInfo.m_pPairedAnimEntity.Get(), nullptr);
  EXPECT_EQ(npc->m_pPairedInfo.m_pPairedAnimEntity.Get(), nullptr);
  EXPECT_EQ(player->m_ReenableGravityAfterGrappleTimer, 5);
  EXPECT_TRUE(player->TestPlayerFlag(56));
  EXPECT_FALSE(player->GetBehaviorFlag(38));
  EXPECT_FALSE(player->GetBehaviorFlag(4));
  EXPECT_FALSE(npc->GetBehaviorFlag(4));
  EXPECT_EQ(player->m_GameplayFlags & TULM::Modules::SENTIENT_FLAG_ISINVULNERABLE, 0u);
}

TEST_F(Grapple, AFrontGrabRunsFromValidThroughGrabToTheApproach) {
  Start(Opponent());
  EXPECT_EQ(Step(), kGrabFront) << "Valid and Grab pass at once";
  // At 0.8 apart the bones do not meet, so the machine stays here from frame to frame.
  EXPECT_EQ(Step(), kGrabFront) << "waiting to connect";
  EXPECT_EQ(sm->m_grabLocation, GRAB_LOCATION_FRONT);
  EXPECT_EQ(player->m_pPairedInfo.m_pPairedAnimEntity.Get(), npc.get()) << "the pairing began";
  EXPECT_EQ(npc->m_pGrabInfo.m_grabPosition, GRAB_LOCATION_FRONT);
  // Letting the grabbee go ends the grab through the end of the pairing.
  player->m_pGrabInfo.m_pGrabbedSentient = nullptr;
  // The state is assigned inside the loop condition, so after the loop it still holds the last
  // answer and the check can tell the end from running out of frames.
  std::uint32_t state = 0;
  for (int i = 0; i < 6 && (state = Step()) != kTerminate; ++i) {
  }
  EXPECT_EQ(state, kTerminate);
  EXPECT_EQ(player->m_ReenableGravityAfterGrappleTimer, 5);
}

TEST_F(Grapple, AGarrotteFromBehindSpawnsTheGarrotteMachineAndItsEndEndsThePairing) {
  Opponent(0.8f, true);
  // The garrotte has to be in hand before the first step, because that step works out the grab
  // location and chooses the branch.
  Hold(5);
  Start(npc.get());
  EXPECT_EQ(Step(), 73u) << "GrabBehindGarotte";
  EXPECT_EQ(sm->m_grabLocation, GRAB_LOCATION_BACK);
  EXPECT_EQ(npc->m_pGrabInfo.m_grabPosition, GRAB_LOCATION_BACK);
  // The child runs in the same tree as the grapple, which is how the grapple can later remove it.
  EXPECT_NE(tree.FindStateMachine(PlayerGarotteSM::kStateMachineID), nullptr);
  EXPECT_TRUE(player->GetBehaviorFlag(24));
  // A neck snap asked for by the garrotte turns into the grapple's kill.
  player->SetPlayerFlag(59, true);
  EXPECT_EQ(Step(), 15u) << "GrabNeckSnapBehindKill";
  // The grapple ends its child and clears flag 59 in the same frame, so the request is answered
  // once. The record agrees with the pose: 28 - 10 is bit 18 of word 1.
  EXPECT_EQ(tree.FindStateMachine(PlayerGarotteSM::kStateMachineID), nullptr);
  EXPECT_FALSE(player->TestPlayerFlag(59));
  EXPECT_EQ(npc->m_corpsePose, 28);
  EXPECT_EQ(npc->m_executionFlags[1], 1u << 18);
}

TEST_F(Grapple, WithoutAGrabbeeEveryMessageDoesNothingAndOnlyTheLossTestsAnswerTrue) {
  // Make alone, without InitializeGrapple or a target, so both the grab record and the pairing are
  // empty.
  sm = Make();
  // Any time above 0 will do: the clocks were never started and stand at 0, so they count as run
  // out.
  TULM::Time::g_simTimeElapsedMSec = 5000;
  // Those that need no grabbee: letting go, the released charge and move
  // buttons, the clocks and the strangle breaker at its zero amount.
  const std::set<std::uint32_t> trueWithout = {15, 26, 37, 38, 41, 44, 46, 48, 50, 61, 63, 64};
  for (std::uint32_t id = 15; id <= 80; ++id) {
    if (id == 16 || id == 53 || id == 54) continue;
    // Checks both directions: a test missing from the list that answers true fails just like a
    // listed one that answers false.
    EXPECT_EQ(trueWithout.count(id) != 0, sm->Test(id)) << id;
  }
  const float health = player->GetHealth();
  for (std::uint32_t id = PlayerGrappleSM::kMsgAttackEntered; id <= PlayerGrappleSM::kMsgNeckSnapFrontPose;
       ++id) {
    // The loop relies on the message ids following one another without gaps, and this one is
    // skipped because it needs a tree.
    if (id == PlayerGrappleSM::kMsgTrackAfterThrow) continue;  // spawns only in a tree
    sm->Message(id, 1);
  }
  EXPECT_EQ(player->GetHealth(), health);
  Drop();
}

TEST_F(Grapple, TheTableOffersItsTransitionsInOrder) {
  const TULM::StateMachineSys::StateTable* table = smManager->GetStateTableFromID(
      StateMachineManager::GetStateTableIDFromName(PlayerGrappleSM::kTableName));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->m_smClassID, PlayerGrappleSM::kStateMachineID);
  // Each state's transitions are an array of pointers ended by a null. They come back as pairs of
  // next state and test id, in table order, because the order is part of what is checked.
  const auto transitions = [table](std::uint32_t state) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const TULM::StateMachineSys::Transition* const* t = table->m_pStateArr[state]->m_transArr;
         *t != nullptr; ++t)
      out.emplace_back((*t)->m_nextStateIdx, (*t)->m_transID);
    return out;
  };
  using V = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  // The extra parentheses are needed: the macro would otherwise split its arguments at the commas
  // inside the braces. The lost-grabbee test, 15, comes before the move on to Grab.
  EXPECT_EQ((V{{88, 15}, {1, 4}}), transitions(0));
  const V grab = transitions(1);
  // 33 transitions are too many to spell out, so the length is checked along with the first, third
  // and last entries.
  ASSERT_EQ(grab.size(), 33u);
  EXPECT_EQ(grab.front(), (std::pair<std::uint32_t, std::uint32_t>{91, 15}));
  EXPECT_EQ(grab[2], (std::pair<std::uint32_t, std::uint32_t>{5, 19}));
  EXPECT_EQ(grab.back(), (std::pair<std::uint32_t, std::uint32_t>{88, 4}));
  EXPECT_EQ((V{{88, 15}, {20, 24}}), transitions(19));
  // A side throw: letting go turns into the stumble right after the lost
  // grabbee.
  EXPECT_EQ((V{{88, 15}, {86, 65}, {21, 62}, {45, 27}, {47, 28}, {51, 30}, {57, 36}, {26, 26}, {25, 7}}),
            transitions(67));
  EXPECT_EQ((V{{92, 61}, {25, 1}}), transitions(84));
  EXPECT_EQ((V{{87, 21}, {92, 4}}), transitions(91));
  // The unreachable states keep their places; Terminate is last.
  EXPECT_EQ((V{{90, 15}}), transitions(74));
  EXPECT_EQ((V{{90, 15}, {76, 26}, {75, 46}}), transitions(83));
  EXPECT_TRUE(transitions(92).empty());
}

// ---------------------------------------------------------------------------
// The garrotte

class Garotte : public Grapple {
 protected:
  // Builds the garrotte on top of a held grab, since it works on the grab records the grapple has
  // tied. Its constructor already raises flag 38 on the player and 24 on the victim.
  ScriptedGarotte& MakeGarotte() {
    Held();
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = player;
    garotte = std::make_unique<ScriptedGarotte>(
        StateMachineManager::GetStateTableIDFromName(PlayerGarotteSM::kTableName), &params);
    return *garotte;
  }
  void TearDown() override {
    // The garrotte goes before the grapple and both before the NPC, because its destructor gives
    // back what it took from the victim. Drop is harmless if the test has already called it.
    garotte.reset();
    Drop();
    Grapple::TearDown();
  }
  std::unique_ptr<ScriptedGarotte> garotte;
};

TEST_F(Garotte, AVictimWithoutTheBreakableBitNeverBreaksFreeByTheClock) {
  ScriptedGarotte& g = MakeGarotte();
  EXPECT_TRUE(player->GetBehaviorFlag(38));
  EXPECT_TRUE(npc->GetBehaviorFlag(24));
  npc->m_sentientSettings.m_StrangleBreakThreshold = 2.0f;
  TULM::Time::g_simTimeElapsedMSec = 1000;
  g.Message(PlayerGarotteSM::kMsgEscapeClock);
  // Without the bit, 9999.9 s are added: 1.0 + 2.0 + 9999.9 is 10002.9. Near 10000 a float's steps
  // are about 0.001, hence the wider tolerance.
  EXPECT_NEAR(g.m_strangleEscapeTime, 1.0f + 2.0f + 9999.9f, 1e-2f);
  TULM::Time::g_simTimeElapsedMSec = 4000;
  EXPECT_FALSE(g.Test(PlayerGarotteSM::kTestBreakFree));
  npc->m_flags = NPC::kFlagStrangleBreakable;
  TULM::Time::g_simTimeElapsedMSec = 1000;
  // The bit is read when the clock is set, so the message has to be sent again. The limit is now
  // 1.0 + 2.0 = 3.0, and 3.1 s is past it.
  g.Message(PlayerGarotteSM::kMsgEscapeClock);
  EXPECT_FLOAT_EQ(g.m_strangleEscapeTime, 3.0f);
  TULM::Time::g_simTimeElapsedMSec = 3100;
  EXPECT_TRUE(g.Test(PlayerGarotteSM::kTestBreakFree));
  // Losing interest frees the victim whatever the clock.
  TULM::Time::g_simTimeElapsedMSec = 1000;
  // Back at 1.0 s the clock gives no reason to break free, so the next answer depends on flag 31
  // alone.
  EXPECT_FALSE(g.Test(PlayerGarotteSM::kTestBreakFree));
  player->SetPlayerFlag(31, true);
  EXPECT_TRUE(g.Test(PlayerGarotteSM::kTestBreakFree));
}

TEST_F(Garotte, TheStrangleFollowsTheGestureAndTheNeckSnapDealsOnePercent) {
  ScriptedGarotte& g = MakeGarotte();
  EXPECT_FALSE(g.Test(PlayerGarotteSM::kTestStrangle));
  // The two tests are opposites and both read the gesture afresh, so the strangle lasts exactly as
  // long as the gesture does.
  EXPECT_TRUE(g.Test(PlayerGarotteSM::kTestStrangleStopped));
  g.gestures = {0x464EC2E4};
  EXPECT_TRUE(g.Test(PlayerGarotteSM::kTestStrangle));
  EXPECT_FALSE(g.Test(PlayerGarotteSM::kTestStrangleStopped));
  g.Message(PlayerGarotteSM::kMsgStrangleStart);
  EXPECT_FLOAT_EQ(g.m_garotteStartHealth, 100.0f);
  g.Message(PlayerGarotteSM::kMsgStrangleDrain);  // no frames: nothing drained
  EXPECT_FLOAT_EQ(npc->GetHealth(), 100.0f);
  g.Message(PlayerGarotteSM::kMsgWrapDamage);
  EXPECT_FLOAT_EQ(npc->GetHealth(), 90.0f);
  g.Message(PlayerGarotteSM::kMsgNeckSnap);
  // One percent of the present health, not of the full 100: 90 less 0.9 is 89.1.
  EXPECT_NEAR(npc->GetHealth(), 89.1f, 1e-3f);
  // This flag is the message to the grapple, which clears it and carries out the kill. The
  // garrotte's own snap leaves the victim alive.
  EXPECT_TRUE(player->TestPlayerFlag(59));
  g.Message(PlayerGarotteSM::kMsgKill);
  EXPECT_LE(npc->GetHealth(), 0.0f);
  EXPECT_EQ(npc->m_corpsePose, 0);
  EXPECT_EQ(npc->m_executionFlags[0] & ~0x4000u, 1u << 6) << "(0x4000: a hand-to-hand kill of the player's grabbee)";
  EXPECT_NE(npc->m_characterFlags.mFlags & 0x40u, 0u);
}

TEST_F(Garotte, AKneelingVictimIsPulledUpFirstAndTheTutorialComesOnceStanding) {
  ScriptedGarotte& g = MakeGarotte();
  npc->m_posture = 1;
  // One of the few tests that read the value passed in: it is the posture to compare with.
  EXPECT_TRUE(g.Test(PlayerGarotteSM::kTestPosture, 1));
  EXPECT_FALSE(g.Test(PlayerGarotteSM::kTestStrangle)) << "kneeling";
  g.Message(PlayerGarotteSM::kMsgPullupTutorial);
  EXPECT_EQ(g.m_garotteFlags & PlayerGarotteSM::kFlagPullupTutorialSent, 0);
  npc->m_posture = 0;
  g.Message(PlayerGarotteSM::kMsgPullupTutorial);
  EXPECT_NE(g.m_garotteFlags & PlayerGarotteSM::kFlagPullupTutorialSent, 0);
}

TEST_F(Garotte, TheVictimsBoxCompensationIsSwitchedOffWhereverTheMachineEnds) {
  // Ended inside the release: the destructor gives the victim's count back.
  ScriptedGarotte& g = MakeGarotte();
  g.Message(PlayerGarotteSM::kMsgBoxCompensation, 1);
  // The second message must change nothing. If both were counted, the single release in the
  // destructor would leave the victim's compensation on.
  g.Message(PlayerGarotteSM::kMsgBoxCompensation, 1);  // once only
  EXPECT_NE(npc->m_characterFlags.mFlags & Sentient::kCharBoxCompensation, 0u);
  garotte.reset();
  EXPECT_EQ(npc->m_characterFlags.mFlags & Sentient::kCharBoxCompensation, 0u);
  EXPECT_FALSE(player->GetBehaviorFlag(38));
  EXPECT_FALSE(npc->GetBehaviorFlag(24));
  // Ended after the exit message: nothing is left to give back, and a
  // compensation someone else holds stays on.
  Drop();
  ScriptedGarotte& h = MakeGarotte();
  // A hold taken by someone other than the machine. Message 1 adds the machine's own and message 0
  // gives that one back, so one hold remains.
  npc->SetAABBCollCompFlag(true, false, 0.05f);
  h.Message(PlayerGarotteSM::kMsgBoxCompensation, 1);
  h.Message(PlayerGarotteSM::kMsgBoxCompensation, 0);
  EXPECT_EQ(h.m_garotteFlags & PlayerGarotteSM::kFlagVictimCompensation, 0);
  // The flag says nothing is owed any more, so the destructor must not release again. A second
  // release here would end the other holder's compensation.
  garotte.reset();
  EXPECT_NE(npc->m_characterFlags.mFlags & Sentient::kCharBoxCompensation, 0u);
}

TEST_F(Garotte, TheTableKeepsItsSpellingAndOrder) {
  const TULM::StateMachineSys::StateTable* table = smManager->GetStateTableFromID(
      StateMachineManager::GetStateTableIDFromName(PlayerGarotteSM::kTableName));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->m_smClassID, PlayerGarotteSM::kStateMachineID);
  // The class id is the hash of this exact spelling, so renaming the machine would change the id.
  EXPECT_EQ(PlayerGarotteSM::kStateMachineID, HashString_SDBM("PlayerGarotteSM"));
  const auto transitions = [table](std::uint32_t state) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const TULM::StateMachineSys::Transition* const* t = table->m_pStateArr[state]->m_transArr;
         *t != nullptr; ++t)
      out.emplace_back((*t)->m_nextStateIdx, (*t)->m_transID);
    return out;
  };
  using V = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  // State 0 offers the exit to 10 first and the normal way on last, so the exit has priority.
  EXPECT_EQ((V{{10, 20}, {1, 7}}), transitions(0));
  EXPECT_EQ((V{{2, 21}, {3, 4}}), transitions(1));
  EXPECT_EQ((V{{10, 20}, {7, 15}, {6, 19}, {4, 22}, {8, 7}}), transitions(5));
  // State 10 has a single way on, to 11, and 11 has no transitions at all, so the machine ends
  // there.
  EXPECT_EQ((V{{11, 4}}), transitions(10));
  EXPECT_TRUE(transitions(11).empty());
}

}  // namespace
}  // namespace playertest
