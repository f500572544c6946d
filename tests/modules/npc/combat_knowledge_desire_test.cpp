// The mood of a combat knowledge: the desire levels and their drift scaled
// to the time between updates, the alert state with its hysteresis, and the
// disturbances it records, notices after its reaction delay and shares.
#include <gtest/gtest.h>

#include <memory>

#include "framework/core/math_helpers.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/combat_knowledge_desire_log.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/disturbance_manager.h"
#include "combat_tuning_snapshot.h"
#include "npc_world_support.h"
#include "support/channel_reports.h"

namespace {

using namespace TULM::Modules;

class KnowledgeMoodTest : public npctest::NPCWorld {
 protected:
  void SetUp() override {
    NPCWorld::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so it must be checked here
    // before anything is built on a broken world.
    if (HasFatalFailure()) return;
    AICombatEvent_Open();
    CombatKnowledge::StartupModule();
    // The pool has to exist before an NPC's knowledge can record anything, and the clock is set
    // before the NPC is made.
    disturbances = std::make_unique<DisturbanceManager>();
    PXD::RuntimeSrand(7);
    At(100.0f);
    owner = static_cast<CombatNPC*>(MakeNPC(ZwV3d{0, 0, 0}, {}, "CombatNPC"));
    k = &owner->GetCombatKnowledge();
    // The last update is put one frame of 1/60 s before the clock, so a test that leaves this
    // alone sees steps of exactly one normal frame.
    k->m_prevUpdateTime = 100.0f - 1.0f / 60.0f;
  }
  void TearDown() override {
    // The NPCs are deleted before the pool, since a knowledge may still hold one of its records.
    // The module is shut down only after both are gone.
    for (SafePtr<NPC>& n : npcs) delete n.Get();
    npcs.clear();
    disturbances.reset();
    CombatKnowledge::ShutdownModule();
    NPCWorld::TearDown();
  }
  static void At(float seconds) {
    // The time is kept in two globals, in seconds and in milliseconds, and they must move together
    // or code reading the one would disagree with code reading the other.
    TULM::Time::g_simTimeElapsedInSec = seconds;
    TULM::Time::g_simTimeElapsedMSec = static_cast<std::uint32_t>(seconds * 1000.0f);
  }

  combattest::CombatTuningSnapshot tuning_;
  std::unique_ptr<DisturbanceManager> disturbances;
  CombatNPC* owner = nullptr;
  CombatKnowledge* k = nullptr;
};

TEST(KnowledgeMoodLevels, RisesSlowNearOneAndFallsAreTakenWholeFlooredAtZero) {
  struct Row {
    // A rise is scaled by the room left below 1: 0.5 + 0.4 * 0.5 = 0.7 and 0.9 + 0.4 * 0.1 = 0.94.
    // A fall is not scaled, so 0.1 - 0.3 gives -0.2, which is floored to 0. From -1 the room is 2,
    // and 0.3 gives only -0.4, again 0. Nothing caps the top: a step above 1 can overshoot, as in
    // 0.99 + 10 * 0.01 = 1.09.
    float level, delta, expected;
  } rows[] = {
      {0.5f, 0.4f, 0.7f}, {0.9f, 0.4f, 0.94f}, {0.1f, -0.3f, 0.0f}, {-1.0f, 0.1f, 0.0f}, {-1.0f, 0.3f, 0.0f},
      {0.2f, 0.0f, 0.2f}, {0.99f, 10.0f, 1.09f},
  };
  for (const Row& r : rows)
    EXPECT_NEAR(CombatKnowledge::AddDesireLevel(r.level, r.delta), r.expected, 1e-5f) << r.level << " " << r.delta;
  // Repeated rises approach 1 without passing it.
  float l = 0.0f;
  for (int i = 0; i < 200; ++i) l = CombatKnowledge::AddDesireLevel(l, 0.4f);
  EXPECT_LE(l, 1.0f);
  EXPECT_GT(l, 0.999f);
}

TEST_F(KnowledgeMoodTest, JumpsScaleToTheTimeSinceTheLastUpdateAndABackwardClockCountsOneFrame) {
  // A sixth of a second is ten frames of 1/60 s, so the jump of 0.032 per frame becomes 0.32.
  k->m_prevUpdateTime = 100.0f - 1.0f / 6.0f;
  EXPECT_NEAR(k->ScaleDesireJumpToTime(0.032f), 0.32f, 1e-4f);
  // With the last update in the future the elapsed time would be -100 s and would turn rises into
  // falls, so one frame is used in its place.
  k->m_prevUpdateTime = 200.0f;
  EXPECT_FLOAT_EQ(k->GetKnowledgeFrameTime(), 1.0f / 60.0f);
  EXPECT_FLOAT_EQ(k->ScaleDesireJumpToTime(0.032f), 0.032f);
}

TEST_F(KnowledgeMoodTest, FearAtTheCoverThresholdStaysHighFearFadesFastAndInitiativeRises) {
  k->m_fearLevel = 0.34f;
  k->m_initiativeLevel = 0.0f;
  k->UpdateDesireLevel();
  EXPECT_FLOAT_EQ(k->m_fearLevel, 0.34f);
  // The rise for one frame is randomized by a fifth either way, so the test checks a range and not
  // a value.
  const float rise = CombatKnowledge::INITATIVE_RISE;
  EXPECT_GE(k->m_initiativeLevel, 0.8f * rise - 1e-7f);
  EXPECT_LE(k->m_initiativeLevel, 1.2f * rise + 1e-7f);
  k->m_fearLevel = 1.0f;
  k->UpdateDesireLevel();
  // One frame takes 0.0032 * 0.9375 = 0.003 from full fear, leaving 0.997, while the 0.34 above
  // did not fade at all.
  EXPECT_NEAR(k->m_fearLevel, 1.0f - 0.0032f * 0.9375f, 1e-6f);
  // Over ten frames' time the same update takes ten times as much.
  k->m_fearLevel = 1.0f;
  k->m_prevUpdateTime = 100.0f - 10.0f / 60.0f;
  k->UpdateDesireLevel();
  EXPECT_NEAR(k->m_fearLevel, 1.0f - 0.032f * 0.9375f, 1e-5f);
}

TEST_F(KnowledgeMoodTest, FrustrationGrowsOnlyForNPCsThatFlushTheirTarget) {
  CombatControl& c = k->GetCombatControl();
  c.SetFlag(CombatControl::kFlushTarget, false);
  // Without the flag the whole amount is dropped, even a full 1.0.
  k->AddFrustrationLevel(1.0f);
  EXPECT_EQ(k->m_frustrationLevel, 0.0f);
  c.SetFlag(CombatControl::kFlushTarget, true);
  k->AddFrustrationLevel(0.2f);
  // The amount is randomized by half either way, so 0.2 adds between 0.1 and 0.3.
  EXPECT_GE(k->m_frustrationLevel, 0.1f - 1e-6f);
  EXPECT_LE(k->m_frustrationLevel, 0.3f + 1e-6f);
}

TEST_F(KnowledgeMoodTest, AlertStatesFollowTheLevelsWithHysteresisAndCombatNeedsAnActiveEnemy) {
  // The same level gives different states depending on where it comes from. At 0.5 a calm NPC
  // starts to investigate, a searching one goes on searching and one in combat search stays there.
  // The bounds for leaving a state lie lower than those for entering it: 0.4 is too little to
  // start investigating, but 0.33 is enough to continue.
  struct Row {
    float alertness;
    AlertState from;
    bool activeEnemy, searcher;
    AlertState expected;
  } rows[] = {
      {0.5f, ALERTSTATE_COMBATSEARCH, false, false, ALERTSTATE_COMBATSEARCH},
      {0.5f, ALERTSTATE_NONE, false, false, ALERTSTATE_INVESTIGATE},
      {0.5f, ALERTSTATE_SEARCH, false, false, ALERTSTATE_SEARCH},
      {0.47f, ALERTSTATE_SEARCH, false, false, ALERTSTATE_INVESTIGATE},
      {0.9f, ALERTSTATE_NONE, true, true, ALERTSTATE_COMBATSEARCH},
      {0.9f, ALERTSTATE_NONE, true, false, ALERTSTATE_COMBAT},
      {0.9f, ALERTSTATE_COMBAT, false, false, ALERTSTATE_COMBATSEARCH},
      {0.8f, ALERTSTATE_COMBAT, true, false, ALERTSTATE_COMBATSEARCH},
      {0.65f, ALERTSTATE_NONE, false, false, ALERTSTATE_COMBATSEARCH},
      {0.33f, ALERTSTATE_INVESTIGATE, false, false, ALERTSTATE_INVESTIGATE},
      {0.31f, ALERTSTATE_INVESTIGATE, false, false, ALERTSTATE_NONE},
      {0.4f, ALERTSTATE_NONE, false, false, ALERTSTATE_NONE},
  };
  for (const Row& r : rows) {
    k->m_alertness = r.alertness;
    k->m_alertState = r.from;
    // The flags are wiped for each row, or an active enemy from one row would carry over into the
    // next.
    k->ResetSituationFlags();
    if (r.activeEnemy) k->SetSituationFlag(SIT_HASACTIVEENEMY);
    if (r.searcher) k->SetSituationFlag(SIT_SEARCHER);
    k->ProcessAlertLevel();
    EXPECT_EQ(k->m_alertState, r.expected) << r.alertness << " from " << r.from;
    // Decay: 0.2 per second over the frame.
    EXPECT_NEAR(k->m_alertness, r.alertness - 0.2f / 60.0f, 1e-5f);
  }
  // The floor is exact: a level already below zero comes back as 0 and is not left negative by the
  // decay.
  k->m_alertness = -0.001f;
  k->ProcessAlertLevel();
  EXPECT_EQ(k->m_alertness, 0.0f);
  // Two additions of 0.7 would make 1.4, but the fraction reported stops at 1.
  k->AddAlertness(0.7f);
  k->AddAlertness(0.7f);
  EXPECT_EQ(k->GetAlertnessFraction(), 1.0f);
}

TEST_F(KnowledgeMoodTest, ACalmNPCNoticesByTheTimeSinceTheDisturbanceAnAlertOneThreeTimesFaster) {
  EXPECT_FALSE(k->AcknowledgeDisturbance()) << "nothing to notice";
  k->RecordDisturbance(Disturbance::GUNSHOT_SOUND, ZwV3d{5, 0, 5}, 100.0f, 0.3f);
  ASSERT_NE(k->m_pCurDisturbance, nullptr);
  EXPECT_FALSE(k->m_bDisturbancePerceived);
  At(100.5f);
  int noticed = 0;
  // The chance to notice equals the seconds passed, so half a second gives about 1000 of 2000. The
  // call only answers and does not mark the disturbance as perceived, otherwise the first success
  // would make all later ones true.
  for (int i = 0; i < 2000; ++i) noticed += k->AcknowledgeDisturbance() ? 1 : 0;
  EXPECT_GT(noticed, 850);
  EXPECT_LT(noticed, 1150);
  At(101.0f);
  // After a full second the chance is 1, so not one of the draws may fail.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(k->AcknowledgeDisturbance());
  k->m_alertState = ALERTSTATE_INVESTIGATE;
  // An alert NPC's time counts three times, so a third of a second is already enough. The extra
  // 0.0001 s keeps rounding from leaving the product just short of 1.
  At(100.0f + 1.0f / 3.0f + 1e-4f);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(k->AcknowledgeDisturbance());
  // Once the flag is set the elapsed time no longer matters, which is why the clock can go back to
  // the moment of the sound.
  k->m_bDisturbancePerceived = true;
  At(100.0f);
  EXPECT_TRUE(k->AcknowledgeDisturbance()) << "already noticed";
}

TEST_F(KnowledgeMoodTest, ASecondDisturbanceKeepsTheFirstsTimeAndBothAreNoticedTogether) {
  // Being tethered is what lets the knowledge keep the disturbance after noticing it; the NPC has
  // no patrol graph here.
  k->GetCombatControl().SetFlag(CombatControl::kTetheredGuard, true);
  k->RecordDisturbance(Disturbance::GUNSHOT_SOUND, ZwV3d{5, 0, 5}, 100.0f, 0.3f);
  At(100.2f);
  k->RecordDisturbance(Disturbance::IMPACT_SOUND, ZwV3d{6, 0, 5}, 100.2f, 0.25f);
  ASSERT_NE(k->m_pCurDisturbance, nullptr);
  EXPECT_EQ(k->m_pCurDisturbance->m_type, Disturbance::IMPACT_SOUND);
  EXPECT_EQ(disturbances->GetNumDisturbances(), 1u) << "the first went back to the pool";
  EXPECT_EQ(k->m_numDisturbances, 2u);
  // The reaction delay runs from the first sound. If each new one restarted it, steady noise could
  // put off noticing for ever.
  EXPECT_FLOAT_EQ(k->m_disturbanceTime, 100.0f);
  EXPECT_FLOAT_EQ(k->m_pendingAlertVals, 0.3f);
  At(101.5f);
  // The last update moves along with the clock, so the decay covers one frame and not the 1.5 s
  // that were skipped.
  k->m_prevUpdateTime = 101.5f - 1.0f / 60.0f;
  k->ProcessAlertLevel();
  EXPECT_TRUE(k->m_bDisturbancePerceived);
  EXPECT_TRUE(k->TestSituationFlag(SIT_NEWDISTURBANCE));
  // Both values are taken at once: the carried 0.3 and the current 0.25 make 0.55, less one frame
  // of decay. That is enough to investigate but not for combat search.
  EXPECT_NEAR(k->m_alertness, 0.55f - 0.2f / 60.0f, 1e-5f);
  EXPECT_EQ(k->m_alertState, ALERTSTATE_INVESTIGATE);
  ASSERT_NE(k->m_pCurDisturbance, nullptr) << "a tethered guard keeps it";
  // A noticed disturbance restarts the time and the carried value.
  k->RecordDisturbance(Disturbance::GENERIC_SOUND, ZwV3d{1, 0, 1}, 101.5f, 0.1f);
  EXPECT_FLOAT_EQ(k->m_disturbanceTime, 101.5f);
  EXPECT_EQ(k->m_pendingAlertVals, 0.0f);
  // The reset also gives up the hold on the record, and as this was the last one the pool is empty
  // again.
  k->ResetAlertness();
  EXPECT_EQ(k->m_pCurDisturbance, nullptr);
  EXPECT_EQ(k->m_alertState, ALERTSTATE_NONE);
  EXPECT_EQ(disturbances->GetNumDisturbances(), 0u);
}

TEST_F(KnowledgeMoodTest, WithoutASearchableGraphOrTetherTheDisturbanceIsDroppedAtOnce) {
  k->RecordDisturbance(Disturbance::GUNSHOT_SOUND, ZwV3d{5, 0, 5}, 100.0f, 0.9f);
  At(101.5f);
  k->m_prevUpdateTime = 101.5f - 1.0f / 60.0f;
  k->ProcessAlertLevel();
  EXPECT_EQ(k->m_pCurDisturbance, nullptr);
  EXPECT_FALSE(k->m_bDisturbancePerceived);
  EXPECT_EQ(k->m_alertState, ALERTSTATE_COMBATSEARCH) << "the alert value was still taken";
  EXPECT_EQ(disturbances->GetNumDisturbances(), 0u);
  // The flag a patrol graph gives at post-spawn is the one that keeps it.
  owner->m_flags |= NPC::kFlagPatrolGraph;
  k->RecordDisturbance(Disturbance::GUNSHOT_SOUND, ZwV3d{5, 0, 5}, 101.5f, 0.9f);
  At(103.0f);
  k->m_prevUpdateTime = 103.0f - 1.0f / 60.0f;
  k->ProcessAlertLevel();
  EXPECT_NE(k->m_pCurDisturbance, nullptr) << "an NPC on a patrol graph searches what it heard";
}

TEST_F(KnowledgeMoodTest, AFullPoolRecordsNothingButTheCountStillRises) {
  DisturbanceManager& m = *disturbances;
  Disturbance* held[DisturbanceManager::kMaxDisturbances];
  for (unsigned int i = 0; i < DisturbanceManager::kMaxDisturbances; ++i) {
    // Each record gets its own place; with equal type, place and time they would all be one record
    // and the pool would not fill.
    held[i] = m.GetDisturbance(Disturbance::OBJECT, ZwV3d{static_cast<float>(i), 0, 0}, 1.0f, 0.1f);
    m.IncrementRefCount(held[i]);
  }
  k->RecordDisturbance(Disturbance::GUN, ZwV3d{50, 0, 0}, 100.0f, 0.5f);
  EXPECT_EQ(k->m_pCurDisturbance, nullptr);
  EXPECT_EQ(k->m_numDisturbances, 1u);
  // There is a count of one but no record behind it, so both questions must cope with a null
  // current disturbance.
  EXPECT_FALSE(k->AcknowledgeDisturbance());
  EXPECT_FALSE(k->DisturbanceMoreInterestingThanEnemy());
  // Dropping the test's holds empties the pool, so the recordings below find room.
  for (Disturbance* d : held) m.DecrementRefCount(d);
  // Two knowledges hearing the same shot share one record.
  CombatNPC* other = static_cast<CombatNPC*>(MakeNPC(ZwV3d{2, 0, 0}, {}, "CombatNPC"));
  k->RecordDisturbance(Disturbance::GUN, ZwV3d{50, 0, 0}, 100.0f, 0.5f);
  other->GetCombatKnowledge().RecordDisturbance(Disturbance::GUN, ZwV3d{50, 0, 0}, 100.0f, 0.5f);
  EXPECT_EQ(k->m_pCurDisturbance, other->GetCombatKnowledge().m_pCurDisturbance);
  EXPECT_EQ(m.GetNumDisturbances(), 1u);
  // This gives up one of two holds. The record stays alive for the other NPC, whose pointer is
  // still valid.
  k->ClearDisturbance();
  EXPECT_EQ(m.GetNumDisturbances(), 1u);
  EXPECT_TRUE(other->GetCombatKnowledge().DisturbanceMoreInterestingThanEnemy()) << "no target";
  // The flag overrides the answer just given, although there is still no target to compete with
  // the disturbance.
  other->GetCombatKnowledge().GetCombatControl().SetFlag(CombatControl::kDisturbancesNeverWin, true);
  EXPECT_FALSE(other->GetCombatKnowledge().DisturbanceMoreInterestingThanEnemy());
}

TEST_F(KnowledgeMoodTest, TheAlertLogWritesALineOnlyWhenWhatItShowsChanges) {
  qmtest::ChannelReports log(CombatKnowledgeDesireLog::ReportChannel());
  k->ProcessAlertLevel();
  EXPECT_EQ(log.text, "") << "off by default";
  CombatKnowledgeDesireLog::Enable();
  // The active enemy is set, yet the expected line says combat search, because 0.7 is too low for
  // combat.
  k->m_alertness = 0.7f;
  k->m_fearLevel = 0.25f;
  k->SetSituationFlag(SIT_HASACTIVEENEMY);
  k->ProcessAlertLevel();
  k->m_alertness = 0.7f;  // the same figures again: no line
  k->ProcessAlertLevel();
  k->m_initiativeLevel = 0.6f;
  k->SetSituationFlag(SIT_WANTSCOVER);
  // Each call takes off 0.0033, so the level is put back before each one. Without that it would
  // drift to a displayed 0.69 and count as a change of its own.
  k->m_alertness = 0.7f;
  k->ProcessAlertLevel();
  // Fear changes after this, which would have written a third line, so the unchanged text shows
  // that logging has stopped.
  CombatKnowledgeDesireLog::Disable();
  k->m_fearLevel = 0.5f;
  k->ProcessAlertLevel();
  char expected[256];
  std::snprintf(expected, sizeof expected,
                "NPC %08x: alert combat search 0.70, fear 0.25, frustration 0.00, initiative 0.00\n"
                "NPC %08x: alert combat search 0.70, fear 0.25, frustration 0.00, initiative 0.60, wants cover\n",
                owner->GetUID(), owner->GetUID());
  EXPECT_EQ(log.text, expected);
  EXPECT_STREQ(CombatKnowledgeDesireLog::AlertStateName(ALERTSTATE_COMBATSEARCH), "combat search");
  // A value outside the known states on either side gives null and not some default name, so
  // callers must check before printing it.
  EXPECT_EQ(CombatKnowledgeDesireLog::AlertStateName(5), nullptr);
  EXPECT_EQ(CombatKnowledgeDesireLog::AlertStateName(-1), nullptr);
}

}  // namespace
