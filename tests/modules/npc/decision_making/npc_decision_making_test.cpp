// Decision making over NPCs in a player's world, with the level's stimulus
// and action tables and a decision table built by the attribute writer:
// scoring against the wellness, the tie-break, the distance multiplier, the
// throttle, forced and disabled decisions, hired crew, the fleeing row's
// target, stimulus reports and re-reports, the full list and its eviction,
// decay, motive updates and the game modifiers.
#include "modules/npc/decision_making/npc_decision_making.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "framework/core/math_helpers.h"
#include "modules/families/family_manager.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"
#include "modules/npc/npc.h"
#include "../../player/player_test_support.h"

namespace {

using namespace TULM::Modules;
using namespace TULM::Modules::NPCDecisionMaking;
namespace W = quillmoor::writers;

// Stimulus rows are eight ids wide: field 0 is the duration, 1 the flag for updating motives on
// re-reports, 2 the detection distance and 3 to 7 the five motive modifiers. Stimulus 26, field 7
// gives 8 x 26 + 7 = 215.
std::uint32_t StimulusCmd(int s, int field) { return static_cast<std::uint32_t>(8 * s + field); }
// Action rows are six ids wide: field 0 is the completion-only flag and 1 to 5 are the motive
// modifiers, so action 12, field 5 gives 77.
std::uint32_t ActionCmd(int a, int field) { return static_cast<std::uint32_t>(6 * a + field); }
// Ids 1 to 18 belong to the six modifier records, hence the offset of 19. A stimulus then takes 21
// ids, three rows of seven: field 0 is the action plus 1, 1 the time limit, 2 to 6 the rewards.
// Stimulus 27, row 0 starts at 19 + 567 = 586.
std::uint32_t RowCmd(int s, int row, int field) { return static_cast<std::uint32_t>(19 + 21 * s + 7 * row + field); }

// An NPC whose answer to "can you take this action" a test sets, and which
// records what it was asked.
class AskedNPC : public CombatNPC {
 public:
  using CombatNPC::CombatNPC;
  // The request is recorded before anything else, so a refused candidate still counts as asked.
  // onAsk runs ahead of the answer, which lets a test change the decision maker's state in the
  // middle of a decision.
  bool EvaluateDecisionForNewAction(Action action, EntityOrInterestingObject& target, float, Stimulus s) override {
    asked.push_back({action, s, target.GetBasePtr()});
    if (onAsk) onAsk();
    for (Action refused : refuse)
      if (refused == action) return false;
    return true;
  }
  void SendStimulusOutputMessage(Stimulus s) override {
    m_stimulusOutputs.push_back(static_cast<int>(s));
    CombatNPC::SendStimulusOutputMessage(s);
  }
  std::vector<int> m_stimulusOutputs;
  struct Ask {
    Action action;
    Stimulus stimulus;
    // Compared by address to identify the target; it owns nothing.
    const TULM::Framework::Base* target;
  };
  std::vector<Ask> asked;
  std::vector<Action> refuse;
  std::function<void()> onAsk;
};

// Holds one decision maker, the NPC it decides for, and the tables both depend on. Stimulus and
// action tables reach the decision maker through the data manager, while the decision table is
// attached to it by hand, so a test that replaces dm also loses its decision table.
class DecisionMakingTest : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // here before the world is used.
    if (HasFatalFailure()) return;
    // The manager must exist before a test builds its tables: a stimulus table read earlier is not
    // registered with it.
    data = std::make_unique<NPCDM_DataManager>();
    npc = MakeNpc({0.0f, 0.0f, 0.0f});
  }
  void TearDown() override {
    // The decision maker goes first because its list, target and table pointer refer to things
    // destroyed below. The tables go before the manager they are registered with, and the world
    // goes last.
    dm.reset();
    objects.clear();
    others.clear();
    npc.reset();
    decisions.reset();
    actions.reset();
    stimuli.reset();
    data.reset();
    PlayerWorld::TearDown();
  }

  std::unique_ptr<AskedNPC> MakeNpc(ZwV3d at) {
    auto n = std::make_unique<AskedNPC>(Bind(W::ChunkedPacketWriter("CombatNPC").Finish()));
    n->SetPosition(at);
    return n;
  }
  // The fixture keeps ownership. The returned pointer stays good while the vector grows, since
  // only the unique_ptrs move, and a test can destroy one source by resetting its slot in others.
  TULM::Framework::Entity* Source(ZwV3d at) {
    others.push_back(MakeNpc(at));
    return others.back().get();
  }
  NPCDM_InterestingObject* Object(ZwV3d at) {
    objects.push_back(std::make_unique<NPCDM_InterestingObject>(Bind(W::ChunkedPacketWriter("NPCDM_InterestingObject").Finish())));
    objects.back()->m_pos = at;
    return objects.back().get();
  }
  // The level's tables from sections the test fills.
  template <typename Fill>
  void Stimuli(Fill fill) {
    W::ChunkedPacketWriter w("NPCDM_StimulusInfo");
    w.Section("NPCDM_StimulusInfo");
    fill(w);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    // The new table is constructed while the previous one, if any, still exists; the assignment
    // then destroys the old one before the new one reads its attributes.
    stimuli = std::make_unique<NPCDM_StimulusInfo>(packet);
    stimuli->HandleAttributes(packet);
  }
  template <typename Fill>
  void Actions(Fill fill) {
    W::ChunkedPacketWriter w("NPCDM_ActionInfo");
    w.Section("NPCDM_ActionInfo");
    fill(w);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    actions = std::make_unique<NPCDM_ActionInfo>(packet);
    actions->HandleAttributes(packet);
  }
  template <typename Fill>
  void Decisions(Fill fill) {
    W::ChunkedPacketWriter w("NPCDM_DecisionInfo");
    w.Section("NPCDM_DecisionInfo");
    fill(w);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    decisions = std::make_unique<NPCDM_DecisionInfo>(packet);
    decisions->HandleAttributes(packet);
    // This table is not fetched from the data manager, so dm must be pointed at it. Repeat the
    // call after replacing dm.
    dm->m_pDecisionInfo = decisions.get();
  }
  // A candidate row: the action (written plus 1) and one motive's reward.
  static void Row(W::ChunkedPacketWriter& w, int s, int row, Action action, int motive, float reward,
                  float timeLimit = -1.0f) {
    // The reader subtracts 1, so a written 0 means no action and a real action has to be shifted
    // up by one here.
    w.Word(RowCmd(s, row, 0), static_cast<std::uint32_t>(action + 1));
    w.Float(RowCmd(s, row, 1), timeLimit);
    w.Float(RowCmd(s, row, 2 + motive), reward);
  }
  Action Decide(bool forced, EntityOrInterestingObject* target = nullptr, Stimulus* stimulus = nullptr,
                float* limit = nullptr) {
    EntityOrInterestingObject t;
    float l = 0.0f;
    Stimulus s = STIMULUS__UNDEFINED;
    // Fresh locals take the results, so callers can leave out the ones they do not need. The
    // chosen action is returned but not made current; that takes a separate SetAction.
    const Action a = dm->Decide(npc.get(), t, l, s, forced);
    if (target != nullptr) *target = t;
    if (stimulus != nullptr) *stimulus = s;
    if (limit != nullptr) *limit = l;
    return a;
  }

  std::unique_ptr<NPCDM_DataManager> data;
  std::unique_ptr<NPCDM_StimulusInfo> stimuli;
  std::unique_ptr<NPCDM_ActionInfo> actions;
  std::unique_ptr<NPCDM_DecisionInfo> decisions;
  std::unique_ptr<AskedNPC> npc;
  std::vector<std::unique_ptr<AskedNPC>> others;
  std::vector<std::unique_ptr<NPCDM_InterestingObject>> objects;
  // Built along with the fixture, so each test starts with full motives and an empty stimulus
  // list.
  std::unique_ptr<TULM::Modules::NPCDecisionMaking::NPCDecisionMaking> dm = std::make_unique<TULM::Modules::NPCDecisionMaking::NPCDecisionMaking>();
};

TEST_F(DecisionMakingTest, ANewNPCStartsContentAndSpreadsItsFirstDecision) {
  PXD::RuntimeSrand(7);
  TULM::Modules::NPCDecisionMaking::NPCDecisionMaking a;
  TULM::Modules::NPCDecisionMaking::NPCDecisionMaking b;
  // Seeding again with 7 replays the sequence, so the third object draws the same first value as a
  // did. b took the second draw and is checked for range only.
  PXD::RuntimeSrand(7);
  TULM::Modules::NPCDecisionMaking::NPCDecisionMaking again;
  EXPECT_EQ(a.m_timeUntilNextDecisionCheck, again.m_timeUntilNextDecisionCheck) << "the project's own sequence";
  for (const auto* d : {&a, &b}) {
    EXPECT_GE(d->m_timeUntilNextDecisionCheck, 0.0f);
    EXPECT_LE(d->m_timeUntilNextDecisionCheck, 0.75f);
    // Wellness is the sum of the five motives, so 500 means each of them is at 100.
    EXPECT_EQ(d->GetWellness(), 500.0f);
    EXPECT_EQ(d->m_action, ACTION__UNDEFINED);
    EXPECT_EQ(d->m_stimulusListSize, 0);
  }
  a.ResetAllMotives();
  EXPECT_EQ(a.GetWellness(), 250.0f);
}

// A reward is scaled by the need, the part of the motive still missing. At 100 the need is 0, both
// rows add nothing, and a score that merely equals the wellness is not enough to make the NPC be
// asked.
TEST_F(DecisionMakingTest, RewardsForFullMotivesNeverBeatTheWellness) {
  Decisions([](W::ChunkedPacketWriter& w) {
    Row(w, STIMULUS__NONE_REQUIRED, 0, ACTION__IDLE, 0, 50.0f);
    Row(w, STIMULUS__NONE_REQUIRED, 1, ACTION__PATROL, 3, 80.0f);
  });
  EXPECT_EQ(Decide(true), ACTION__UNDEFINED);
  EXPECT_TRUE(npc->asked.empty()) << "every score equals 500";
}

// The scan asks the NPC as soon as a candidate beats the best score accepted so far; it does not
// rank them first. The first three rows give 40 to the same motive and tie, while the patrol's 20
// on a motive at the same level scores lower.
TEST_F(DecisionMakingTest, TheBestCandidateWinsAndTiesKeepTheEarlierOne) {
  Stimuli([](W::ChunkedPacketWriter&) {});
  Decisions([](W::ChunkedPacketWriter& w) {
    Row(w, STIMULUS__PAIN, 0, ACTION__TAKE_COVER, 1, 40.0f, 3.0f);
    Row(w, STIMULUS__PAIN, 1, ACTION__COMBAT, 1, 40.0f);
    Row(w, STIMULUS__NONE_REQUIRED, 0, ACTION__IDLE, 1, 40.0f);
    Row(w, STIMULUS__NONE_REQUIRED, 1, ACTION__PATROL, 2, 20.0f);
  });
  for (float& m : dm->m_motives) m = 50.0f;
  TULM::Framework::Entity* shooter = Source({3.0f, 0.0f, 0.0f});
  ASSERT_TRUE(dm->ReportStimulus(npc.get(), STIMULUS__PAIN, shooter));
  EntityOrInterestingObject target;
  Stimulus stimulus = STIMULUS__UNDEFINED;
  float limit = 0.0f;
  EXPECT_EQ(Decide(true, &target, &stimulus, &limit), ACTION__TAKE_COVER) << "list entries first, row 0 first";
  EXPECT_EQ(stimulus, STIMULUS__PAIN);
  EXPECT_EQ(target.GetBasePtr(), shooter);
  EXPECT_EQ(limit, 3.0f);
  ASSERT_EQ(npc->asked.size(), 1u) << "equal scores after it are not asked";

  // Refused, the next equal candidate is the one taken.
  npc->refuse = {ACTION__TAKE_COVER};
  npc->asked.clear();
  EXPECT_EQ(Decide(true, &target, &stimulus), ACTION__COMBAT);
  // The refused cover action did not raise the score to beat, so combat was asked next. Idle, with
  // the same score as combat, was not.
  EXPECT_EQ(npc->asked.size(), 2u);
}

// The multiplier is 1 up to a quarter of the limit and then falls in a straight line to 0 at the
// limit, and on below it. With a limit of 10, a distance of 6.25 gives 1 - 3.75 / 7.5 = 0.5, and
// 20 gives about -1.33.
TEST_F(DecisionMakingTest, TheDistanceMultiplierAtAndBeyondItsLimit) {
  struct Case {
    float distance;
    float multiplier;
  };
  const Case cases[] = {{0.0f, 1.0f}, {2.5f, 1.0f}, {10.0f, 0.0f}, {20.0f, 1.0f - 17.5f / 7.5f}, {6.25f, 0.5f}};
  for (const Case& c : cases) {
    EntityOrInterestingObject target(Source({c.distance, 0.0f, 0.0f}));
    EXPECT_NEAR(Decide_GetDistanceMultiplier(npc.get(), target, 10.0f), c.multiplier, 1e-5f) << c.distance;
    // A negative limit switches the distance scaling off.
    EXPECT_EQ(Decide_GetDistanceMultiplier(npc.get(), target, -1.0f), 1.0f);
  }
  EntityOrInterestingObject nothing;
  EXPECT_EQ(Decide_GetDistanceMultiplier(npc.get(), nothing, 10.0f), 1.0f) << "no valid position";

  // Beyond the limit a reward turns into a penalty: nothing beats the wellness.
  Stimuli([](W::ChunkedPacketWriter& w) { w.Float(StimulusCmd(STIMULUS__SEE_WEAPON, 2), 10.0f); });
  Decisions([](W::ChunkedPacketWriter& w) { Row(w, STIMULUS__SEE_WEAPON, 0, ACTION__FLEE, 0, 60.0f); });
  dm->m_motives[0] = 50.0f;
  EntityOrInterestingObject far(Source({20.0f, 0.0f, 0.0f}));
  // The entry is written straight into the list because ReportStimulus would refuse a source at 20
  // when the detection limit is 10.
  dm->m_stimulusList[0].stimulusID = STIMULUS__SEE_WEAPON;
  dm->m_stimulusList[0].timeRemaining = 5.0f;
  dm->m_stimulusList[0].EOITarget = far;
  dm->m_stimulusListSize = 1;
  // With motive 0 at 50 the wellness is 450. The reward becomes 60 x 0.5 x -1.33 = -40, so fleeing
  // scores 410 and loses.
  EXPECT_EQ(Decide(true), ACTION__UNDEFINED);
  // At distance 5 the multiplier is 1 - 2.5 / 7.5, about 0.67. The reward adds 20 and the score of
  // 470 beats 450.
  dm->m_stimulusList[0].EOITarget.SetTarget(Source({5.0f, 0.0f, 0.0f}));
  EXPECT_EQ(Decide(true), ACTION__FLEE);
}

// Between decisions an unforced call returns the current action, here the patrol. Decide does not
// change that action itself, which is why the patrol keeps coming back after idle has been chosen.
TEST_F(DecisionMakingTest, UnforcedDecisionsAreThrottledForcedOnesAreNot) {
  Decisions([](W::ChunkedPacketWriter& w) { Row(w, STIMULUS__NONE_REQUIRED, 0, ACTION__IDLE, 0, 50.0f, 4.0f); });
  dm->m_motives[0] = 10.0f;
  dm->m_timeUntilNextDecisionCheck = 0.5f;
  dm->SetAction(npc.get(), ACTION__PATROL, STIMULUS__UNDEFINED);
  EXPECT_EQ(Decide(false), ACTION__PATROL) << "the countdown still runs";
  EXPECT_EQ(Decide(true), ACTION__IDLE);
  EXPECT_EQ(dm->m_timeUntilNextDecisionCheck, 0.5f) << "a forced decision leaves the countdown alone";
  // 0.5 - 0.6 leaves -0.1. The second update must not subtract again, or the value would be -0.7
  // and fail the lower bound below.
  dm->Update(npc.get(), 0.6f, false);
  ASSERT_LT(dm->m_timeUntilNextDecisionCheck, 0.0f);
  dm->Update(npc.get(), 0.6f, false);
  EXPECT_LT(dm->m_timeUntilNextDecisionCheck, 0.0f) << "stopped below zero";
  EXPECT_GT(dm->m_timeUntilNextDecisionCheck, -0.2f);

  dm->m_newDecisionsDisabled = 1;
  EXPECT_EQ(Decide(false), ACTION__PATROL) << "disabled";
  EXPECT_EQ(Decide(true), ACTION__IDLE) << "forced still chooses";
  dm->m_newDecisionsDisabled = 0;
  // Compare this with the check after the first forced decision: a running countdown is left at
  // 0.5, while one that has expired starts again at 0.75.
  EXPECT_EQ(dm->m_timeUntilNextDecisionCheck, 0.75f) << "the forced decision restarted the stopped countdown";
  dm->m_timeUntilNextDecisionCheck = -0.1f;
  float limit = 0.0f;
  EXPECT_EQ(Decide(false, nullptr, nullptr, &limit), ACTION__IDLE);
  EXPECT_EQ(limit, 4.0f);
  EXPECT_EQ(dm->m_timeUntilNextDecisionCheck, 0.75f);
  // The previous unforced call restarted the countdown, so this one is throttled.
  EXPECT_EQ(Decide(false), ACTION__PATROL);
}

// Two ways of making no choice, with different answers: without a table the current action is
// kept, while hired crew get the undefined action even though gathering is current and the idle
// row would win.
TEST_F(DecisionMakingTest, WithoutADecisionTableOrAsHiredCrew) {
  dm->SetAction(npc.get(), ACTION__GATHER, STIMULUS__UNDEFINED);
  EXPECT_EQ(Decide(true), ACTION__GATHER) << "no table: the current action";
  Decisions([](W::ChunkedPacketWriter& w) { Row(w, STIMULUS__NONE_REQUIRED, 0, ACTION__IDLE, 0, 50.0f); });
  dm->m_motives[0] = 10.0f;
  npc->m_combatNPCFlags |= CombatNPC::kFlagHiredCrew;
  EXPECT_EQ(Decide(true), ACTION__UNDEFINED);
  // An expired countdown lets the unforced call past the throttle, so the result comes from the
  // hired-crew check.
  dm->m_timeUntilNextDecisionCheck = -1.0f;
  EXPECT_EQ(Decide(false), ACTION__UNDEFINED);
  npc->m_combatNPCFlags &= ~CombatNPC::kFlagHiredCrew;
  EXPECT_EQ(Decide(true), ACTION__IDLE);
  // Only the table is destroyed here; dm is not told. Its pointer has to clear by itself, and
  // Decide then falls back to the current action as it did at the start.
  decisions.reset();
  EXPECT_EQ(dm->GetDecisionTable(), nullptr) << "a deleted table clears";
  EXPECT_EQ(Decide(true), ACTION__GATHER);
}

// Rows under NONE_REQUIRED have no stimulus entry to take a target from, so for fleeing the local
// player is filled in before the NPC is asked. With motive 4 at 0 the need is full and fleeing
// scores 400 + 90.
TEST_F(DecisionMakingTest, AFleeingRowWithoutStimulusTargetsTheLocalPlayer) {
  Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  Decisions([](W::ChunkedPacketWriter& w) {
    Row(w, STIMULUS__NONE_REQUIRED, 0, ACTION__FLEE, 4, 90.0f);
    Row(w, STIMULUS__NONE_REQUIRED, 1, ACTION__IDLE, 4, 10.0f);
  });
  dm->m_motives[4] = 0.0f;
  EntityOrInterestingObject target;
  Stimulus stimulus = STIMULUS__PAIN;
  EXPECT_EQ(Decide(true, &target, &stimulus), ACTION__FLEE);
  EXPECT_EQ(target.GetBasePtr(), static_cast<TULM::Framework::Base*>(player));
  EXPECT_EQ(stimulus, STIMULUS__UNDEFINED);
  // Idle would score 410, below the accepted 490, so it is not asked.
  ASSERT_EQ(npc->asked.size(), 1u);
  EXPECT_EQ(npc->asked[0].target, static_cast<TULM::Framework::Base*>(player));
}

// Table data can hold action ids beyond the 13 action rows. Such an id must pass through Decide
// and SetAction unchanged, while the motive updates have to check it before using it as an index.
TEST_F(DecisionMakingTest, AnActionIdOutsideTheTableIsStoredButIndexesNothing) {
  // The last valid row gets a large penalty, so an id wrongly clamped to that row would show up in
  // the wellness.
  Actions([](W::ChunkedPacketWriter& w) { w.Float(ActionCmd(ACTION__COMBAT_KILL, 1), -50.0f); });
  Decisions([](W::ChunkedPacketWriter& w) {
    w.Word(RowCmd(STIMULUS__NONE_REQUIRED, 0, 0), 21u);  // action 20
    w.Float(RowCmd(STIMULUS__NONE_REQUIRED, 0, 2), 40.0f);
    // As a signed number the word is -16, and the reader's subtraction makes it -17.
    w.Word(RowCmd(STIMULUS__PAIN, 0, 0), 0xFFFFFFF0u);  // action -17
  });
  EXPECT_EQ(decisions->m_DecisionTable[STIMULUS__PAIN][0].actionID, -17);
  dm->m_motives[0] = 20.0f;
  // Motive 0 at 20 leaves a need of 0.8, so the reward adds 32 and 452 beats the wellness of 420.
  const Action chosen = Decide(true);
  EXPECT_EQ(chosen, 20);
  dm->SetAction(npc.get(), chosen, STIMULUS__UNDEFINED);
  EXPECT_EQ(dm->m_action, 20);
  dm->Update(npc.get(), 1.0f, false);
  dm->ReportActionCompleted(npc.get());
  EXPECT_EQ(dm->GetWellness(), 420.0f) << "no action row was read";
}

// A first report applies the row in full. A repeat from the same source applies the share of the
// duration that has passed, and only if the row's flag is set: after 1 of 5 seconds that is 0.2,
// so motive 0 goes from 80 to 76 and motive 4 from 60 to 52.
TEST_F(DecisionMakingTest, ReportsChangeMotivesAndReReportsScaleByTheTimePassed) {
  struct Case {
    bool always;
    float motive0;
    float motive4;
  };
  // Hearing a gunshot: -20, 0, 20, 0, -40 (the built-in row), 5 s.
  for (const Case& c : {Case{true, 76.0f, 52.0f}, Case{false, 80.0f, 60.0f}}) {
    // Motives carry over between reports, so the second case needs a new decision maker to start
    // from 100 again.
    dm = std::make_unique<TULM::Modules::NPCDecisionMaking::NPCDecisionMaking>();
    npc->m_stimulusOutputs.clear();
    Stimuli([&](W::ChunkedPacketWriter& w) { w.Word(StimulusCmd(STIMULUS__HEAR_GUNSHOT, 1), c.always ? 1 : 0); });
    TULM::Framework::Entity* gun = Source({1.0f, 0.0f, 0.0f});
    ASSERT_TRUE(dm->ReportStimulus(npc.get(), STIMULUS__HEAR_GUNSHOT, gun));
    EXPECT_EQ(dm->m_motives[0], 80.0f);
    EXPECT_EQ(dm->m_motives[2], 100.0f) << "clamped";
    EXPECT_EQ(dm->m_motives[4], 60.0f);
    dm->Update(npc.get(), 1.0f, false);
    ASSERT_TRUE(dm->ReportStimulus(npc.get(), STIMULUS__HEAR_GUNSHOT, gun));
    EXPECT_EQ(dm->m_stimulusListSize, 1) << "the same source is one entry";
    EXPECT_NEAR(dm->m_motives[0], c.motive0, 1e-4f);
    EXPECT_NEAR(dm->m_motives[4], c.motive4, 1e-4f);
    EXPECT_EQ(dm->m_stimulusList[0].timeRemaining, 5.0f) << "refreshed";
    // The output message is sent on both reports, including the repeat that leaves the motives
    // alone.
    EXPECT_EQ(npc->m_stimulusOutputs, (std::vector<int>{0, 0}));
  }
}

TEST_F(DecisionMakingTest, ReportsNeedATableAndASourceWithinReach) {
  // 3 and 4 on two axes make a distance of exactly 5, the limit set below. The later source at 4.1
  // is about 5.08 away.
  TULM::Framework::Entity* near = Source({3.0f, 0.0f, 4.0f});
  EXPECT_FALSE(dm->ReportStimulus(npc.get(), STIMULUS__SEE_WEAPON, near)) << "no stimulus table";
  Stimuli([](W::ChunkedPacketWriter& w) { w.Float(StimulusCmd(STIMULUS__SEE_WEAPON, 2), 5.0f); });
  EXPECT_TRUE(dm->ReportStimulus(npc.get(), STIMULUS__SEE_WEAPON, near)) << "exactly at the limit";
  EXPECT_FALSE(dm->ReportStimulus(npc.get(), STIMULUS__SEE_WEAPON, Source({3.0f, 0.0f, 4.1f})));
  // A null source has no position to measure, so a row with a distance limit refuses it. The cast
  // picks the Entity overload.
  EXPECT_FALSE(dm->ReportStimulus(npc.get(), STIMULUS__SEE_WEAPON, static_cast<TULM::Framework::Entity*>(nullptr)));
  EXPECT_TRUE(dm->ReportStimulus(npc.get(), STIMULUS__PAIN, static_cast<TULM::Framework::Entity*>(nullptr)))
      << "no distance limit";
  // 27 is the id the decision table uses for rows without a stimulus. The stimulus table ends at
  // 26, so it cannot be reported, and neither can a negative id.
  EXPECT_FALSE(dm->ReportStimulus(npc.get(), static_cast<Stimulus>(27), static_cast<TULM::Framework::Entity*>(nullptr)));
  EXPECT_FALSE(dm->ReportStimulus(npc.get(), static_cast<Stimulus>(-1), static_cast<TULM::Framework::Entity*>(nullptr)));
  EXPECT_EQ(dm->m_stimulusListSize, 2);
}

// The list holds ten entries. When it is full, a new stimulus may replace an interesting object,
// but not the one the current action is aimed at; pain entries are not replaced. Once the targeted
// object is the only one left, reports of new stimuli fail.
TEST_F(DecisionMakingTest, TheEleventhStimulusEvictsAnObjectNotTargetedOrIsRefused) {
  Stimuli([](W::ChunkedPacketWriter& w) { w.Float(StimulusCmd(STIMULUS__PAIN, 0), 0.0f); });
  NPCDM_InterestingObject* targeted = Object({1.0f, 0.0f, 0.0f});
  NPCDM_InterestingObject* other = Object({0.0f, 0.0f, 1.0f});
  EntityOrInterestingObject gathering(targeted);
  // Making the object the target of the current action is what protects its entry from eviction.
  dm->SetAction(npc.get(), ACTION__GATHER, gathering, STIMULUS__UNDEFINED);
  ASSERT_TRUE(dm->ReportStimulus(npc.get(), STIMULUS__SEE_INTERESTING_OBJECT, targeted));
  // Without a source there is nothing to match an earlier entry by, so each of these reports takes
  // a slot of its own: one object, eight pains and one more object fill the ten.
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(dm->ReportStimulus(npc.get(), STIMULUS__PAIN, static_cast<TULM::Framework::Entity*>(nullptr)));
  ASSERT_TRUE(dm->ReportStimulus(npc.get(), STIMULUS__SEE_INTERESTING_OBJECT, other));
  ASSERT_EQ(dm->m_stimulusListSize, 10);

  EXPECT_TRUE(dm->ReportStimulus(npc.get(), STIMULUS__PAIN, static_cast<TULM::Framework::Entity*>(nullptr)));
  EXPECT_EQ(dm->m_stimulusListSize, 10);
  int objectEntries = 0;
  // Searched by stimulus rather than by index, so the test does not depend on how eviction
  // reorders the list.
  for (int i = 0; i < dm->m_stimulusListSize; ++i) {
    if (dm->m_stimulusList[i].stimulusID != STIMULUS__SEE_INTERESTING_OBJECT) continue;
    ++objectEntries;
    EXPECT_EQ(dm->m_stimulusList[i].EOITarget.m_pintobj.Get(), targeted) << "the targeted object stays";
  }
  EXPECT_EQ(objectEntries, 1);
  EXPECT_FALSE(dm->ReportStimulus(npc.get(), STIMULUS__PAIN, static_cast<TULM::Framework::Entity*>(nullptr)))
      << "nothing left to evict";
  EXPECT_EQ(dm->m_stimulusListSize, 10);
  // An existing entry is still refreshed when the list is full.
  dm->m_stimulusList[0].timeRemaining = 1.0f;
  EXPECT_TRUE(dm->ReportStimulus(npc.get(), STIMULUS__SEE_INTERESTING_OBJECT, targeted));
  for (int i = 0; i < dm->m_stimulusListSize; ++i) {
    if (dm->m_stimulusList[i].stimulusID == STIMULUS__SEE_INTERESTING_OBJECT) {
      EXPECT_EQ(dm->m_stimulusList[i].timeRemaining, 5.0f);
    }
  }
}

// An entry ends when its time runs out or when its source is gone and no usable position remains.
// The first update drops the grab from the origin, and the second brings the pain's one second to
// zero.
TEST_F(DecisionMakingTest, EntriesDecayAndGoWithTheirSources) {
  Stimuli([](W::ChunkedPacketWriter& w) {
    w.Float(StimulusCmd(STIMULUS__PAIN, 0), 1.0f);
    w.Float(StimulusCmd(STIMULUS__GRABBED, 0), 10.0f);
  });
  ASSERT_TRUE(dm->ReportStimulus(npc.get(), STIMULUS__PAIN, Source({1.0f, 0.0f, 0.0f})));
  ASSERT_TRUE(dm->ReportStimulus(npc.get(), STIMULUS__GRABBED, Source({0.0f, 0.0f, 0.0f})));
  // A different source makes a second entry for the same stimulus.
  ASSERT_TRUE(dm->ReportStimulus(npc.get(), STIMULUS__GRABBED, Source({2.0f, 0.0f, 0.0f})));
  // The source at the origin leaves no position behind it; the other keeps its last one.
  others[1].reset();
  others[2].reset();
  dm->Update(npc.get(), 0.5f, false);
  ASSERT_EQ(dm->m_stimulusListSize, 2);
  dm->Update(npc.get(), 0.5f, false);
  ASSERT_EQ(dm->m_stimulusListSize, 1);
  EXPECT_EQ(dm->m_stimulusList[0].stimulusID, STIMULUS__GRABBED);
  // The source no longer exists, so this reads the position stored in the entry.
  EXPECT_EQ(dm->m_stimulusList[0].EOITarget.GetPositionNoUpdate().x, 2.0f);
}

// Without the completion flag the modifiers are rates applied in Update; with it they are one-off
// amounts applied by ReportActionCompleted. Both results stay within 0 and 100.
TEST_F(DecisionMakingTest, ActionsChangeMotivesOngoingOrAtCompletionWithinBounds) {
  Actions([](W::ChunkedPacketWriter& w) {
    w.Float(ActionCmd(ACTION__IDLE, 1), -30.0f);
    w.Float(ActionCmd(ACTION__IDLE, 2), 30.0f);
    w.Word(ActionCmd(ACTION__PATROL, 0), 1);
    w.Float(ActionCmd(ACTION__PATROL, 3), -15.0f);
  });
  dm->SetAction(npc.get(), ACTION__IDLE, STIMULUS__UNDEFINED);
  dm->m_motives[1] = 90.0f;
  dm->Update(npc.get(), 0.5f, false);
  // -30 over half a second is -15. Motive 1 would reach 90 + 15 = 105 and stops at 100.
  EXPECT_EQ(dm->m_motives[0], 85.0f) << "a rate per second";
  EXPECT_EQ(dm->m_motives[1], 100.0f);
  // The third argument holds back the action's effect on the motives for this update.
  dm->Update(npc.get(), 0.5f, true);
  EXPECT_EQ(dm->m_motives[0], 85.0f) << "not updated";
  dm->Update(npc.get(), 10.0f, false);
  EXPECT_EQ(dm->m_motives[0], 0.0f);
  dm->SetAction(npc.get(), ACTION__PATROL, STIMULUS__UNDEFINED);
  dm->Update(npc.get(), 1.0f, false);
  EXPECT_EQ(dm->m_motives[2], 100.0f) << "only at completion";
  dm->ReportActionCompleted(npc.get());
  // The whole -15 is applied, whatever time the action took.
  EXPECT_EQ(dm->m_motives[2], 85.0f);
  dm->ClearCurrentAction();
  EXPECT_EQ(dm->m_action, ACTION__UNDEFINED);
  EXPECT_EQ(dm->m_stimulus, STIMULUS__UNDEFINED);
}

// Each record has a bit mask of motives and a range from which a level picks a factor; factors
// that select the same motive are multiplied. An NPC without a family has no level, and its
// modifiers stay at 1.
TEST_F(DecisionMakingTest, GameModifiersScaleTheSelectedMotives) {
  FamilyManager families(0);
  npc->m_familyType = static_cast<FamilyType>(1);
  families.SetRawVendettaLevel(FAMILY_TYPE_VANTORRE, 5000.0f, true, false);
  families.SetRawFamilyStrength(FAMILY_TYPE_VANTORRE, 4000.0f);
  Decisions([](W::ChunkedPacketWriter& w) {
    // Records are three ids wide, starting at 1: mask, minimum, maximum. Record 5 ends at 18, just
    // before the decision rows.
    const auto record = [&w](int m, std::uint32_t flags, float lo, float hi) {
      w.Word(static_cast<std::uint32_t>(1 + 3 * m), flags);
      w.Float(static_cast<std::uint32_t>(2 + 3 * m), lo);
      w.Float(static_cast<std::uint32_t>(3 + 3 * m), hi);
    };
    // Mask 0x3 selects motives 0 and 1 and 0x2 selects motive 1, so motive 1 takes both factors: 3
    // from the vendetta and 1, halfway between 0 and 2, from the strength.
    record(MODIFIER__NPC_VENDETTA, 0x3, 1.0f, 3.0f);
    record(MODIFIER__NPC_FAMILY_STRENGTH, 0x2, 0.0f, 2.0f);
    record(MODIFIER__REPUTATION, 0x1F, 5.0f, 5.0f);
    record(MODIFIER__CRIMEWATCH, 0x1F, 1.0f, 1.0f);
  });
  float mods[5];
  dm->GetGameModifiers(mods, npc.get());
  EXPECT_EQ(mods[0], 3.0f) << "the top level";
  EXPECT_EQ(mods[1], 3.0f) << "3 x 1 at level 2 of 0..2";
  // The reputation record selects this motive with a factor of 5, so a value of 1 shows that it
  // has no effect here.
  EXPECT_EQ(mods[2], 1.0f);
  EXPECT_EQ(mods[4], 1.0f);
  npc->m_familyType = static_cast<FamilyType>(8);
  dm->GetGameModifiers(mods, npc.get());
  for (float m : mods) EXPECT_EQ(m, 1.0f) << "no family: no level";

  // The score: the reward scaled by the need and the modifier, clamped.
  dm->m_motives[0] = 50.0f;
  const float reward[5] = {40.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  const float doubled[5] = {2.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  // The wellness is 450, and 40 x 0.5 x 2 adds 40. With a distance multiplier of 3 the gain would
  // be 120, but motive 0 can only rise to 100, which gives 500.
  EXPECT_EQ(dm->GetAdvertisedScore(ACTION__IDLE, reward, doubled, 1.0f, nullptr), 490.0f);
  EXPECT_EQ(dm->GetAdvertisedScore(ACTION__IDLE, reward, doubled, 3.0f, nullptr), 500.0f);
  NPCDM_InterestingObject* kiosk = Object({0.0f, 0.0f, 0.0f});
  kiosk->m_advertisedMotiveModifiers[0] = 20.0f;
  // For gathering, the object's advertised 20 replaces the row's 40: 20 x 0.5 x 2 adds 20. Other
  // actions ignore the object's values, as the idle check shows.
  EXPECT_EQ(dm->GetAdvertisedScore(ACTION__GATHER, reward, doubled, 1.0f, kiosk), 470.0f);
  EXPECT_EQ(dm->GetAdvertisedScore(ACTION__IDLE, reward, doubled, 1.0f, kiosk), 490.0f);
}

// The row's own reward is 0, so gathering can win only through what the kiosk advertises.
// Disabling the kiosk has to rule the candidate out although nothing has removed its entry by
// hand.
TEST_F(DecisionMakingTest, AnUnavailableObjectIsNoCandidate) {
  Stimuli([](W::ChunkedPacketWriter&) {});
  Decisions([](W::ChunkedPacketWriter& w) {
    Row(w, STIMULUS__SEE_INTERESTING_OBJECT, 0, ACTION__GATHER, 0, 0.0f);
  });
  NPCDM_InterestingObject* kiosk = Object({1.0f, 0.0f, 0.0f});
  kiosk->m_advertisedMotiveModifiers[0] = 30.0f;
  dm->m_motives[0] = 40.0f;
  ASSERT_TRUE(dm->ReportStimulus(npc.get(), STIMULUS__SEE_INTERESTING_OBJECT, kiosk));
  EntityOrInterestingObject target;
  EXPECT_EQ(Decide(true, &target), ACTION__GATHER);
  EXPECT_EQ(target.m_pintobj.Get(), kiosk);
  kiosk->Enable(false);
  EXPECT_EQ(Decide(true), ACTION__UNDEFINED);
}

// Asking the NPC can change the stimulus list while Decide is walking it. The target, stimulus and
// time limit must therefore be held apart from the entry, and the walk must cope with the list
// shrinking.
TEST_F(DecisionMakingTest, AnNPCThatForgetsItsStimuliWhileAskedStillGetsItsAnswer) {
  Stimuli([](W::ChunkedPacketWriter&) {});
  Decisions([](W::ChunkedPacketWriter& w) {
    Row(w, STIMULUS__PAIN, 0, ACTION__TAKE_COVER, 1, 40.0f, 2.0f);
    Row(w, STIMULUS__GRABBED, 0, ACTION__COMBAT, 1, 80.0f);
    Row(w, STIMULUS__NONE_REQUIRED, 0, ACTION__IDLE, 1, 20.0f);
  });
  dm->m_motives[1] = 0.0f;
  TULM::Framework::Entity* hitter = Source({1.0f, 0.0f, 0.0f});
  // Pain is reported first so that its weaker candidate is asked first, while the stronger grab is
  // still waiting in the list.
  ASSERT_TRUE(dm->ReportStimulus(npc.get(), STIMULUS__PAIN, hitter));
  ASSERT_TRUE(dm->ReportStimulus(npc.get(), STIMULUS__GRABBED, Source({2.0f, 0.0f, 0.0f})));
  // The first answer empties the list under the decision.
  npc->onAsk = [this] {
    npc->onAsk = nullptr;
    while (dm->m_stimulusListSize > 0) dm->DeleteStimulus(0);
  };
  EntityOrInterestingObject target;
  Stimulus stimulus = STIMULUS__UNDEFINED;
  float limit = 0.0f;
  // The grab's reward of 80 would have won, but its entry is gone by then, and idle's 20 does not
  // beat the accepted 40.
  EXPECT_EQ(Decide(true, &target, &stimulus, &limit), ACTION__TAKE_COVER);
  EXPECT_EQ(target.GetBasePtr(), hitter) << "the candidate as it was when chosen";
  EXPECT_EQ(stimulus, STIMULUS__PAIN);
  EXPECT_EQ(limit, 2.0f);
}

// A plain comparison clamp lets a NaN through, because comparisons with it are false. The bounds
// checked here fail on a NaN for the same reason, so the motives and the score must come out as
// real numbers in range.
TEST_F(DecisionMakingTest, ModifiersThatAreNotNumbersLeaveMotivesInRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Stimuli([nan](W::ChunkedPacketWriter& w) { w.Float(StimulusCmd(STIMULUS__PAIN, 3), nan); });
  Actions([nan](W::ChunkedPacketWriter& w) { w.Float(ActionCmd(ACTION__IDLE, 2), nan); });
  ASSERT_TRUE(dm->ReportStimulus(npc.get(), STIMULUS__PAIN, static_cast<TULM::Framework::Entity*>(nullptr)));
  dm->SetAction(npc.get(), ACTION__IDLE, STIMULUS__UNDEFINED);
  dm->Update(npc.get(), 0.5f, false);
  for (float m : dm->m_motives) {
    EXPECT_GE(m, 0.0f);
    EXPECT_LE(m, 100.0f);
  }
  const float reward[5] = {nan, 0.0f, 0.0f, 0.0f, 0.0f};
  const float ones[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  const float score = dm->GetAdvertisedScore(ACTION__IDLE, reward, ones, 1.0f, nullptr);
  EXPECT_TRUE(score >= 0.0f && score <= 500.0f) << score;
}

// An all-zero position stands for no position, with a small tolerance: 1e-7 still counts as zero
// and -1e-6 does not, so the sign does not matter. Copying carries the stored position along, and
// clearing the target erases it.
TEST(EntityOrInterestingObjectTest, OnePointerAtATimeAndTheLastPosition) {
  EntityOrInterestingObject t;
  EXPECT_FALSE(t.HasValidPosition());
  t.m_lastKnownPos = ZwV3d{0.0f, 1e-7f, 0.0f};
  EXPECT_FALSE(t.HasValidPosition()) << "within epsilon of the origin";
  t.m_lastKnownPos = ZwV3d{0.0f, 0.0f, -1e-6f};
  EXPECT_TRUE(t.HasValidPosition());
  EntityOrInterestingObject copy;
  copy = t;
  EXPECT_EQ(copy.m_lastKnownPos.z, -1e-6f);
  EXPECT_EQ(copy.GetBasePtr(), nullptr);
  copy.ClearTarget();
  EXPECT_FALSE(copy.HasValidPosition());
}

}  // namespace
