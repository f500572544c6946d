// The crime families: opposition levels, vendetta changes and their decay,
// mob wars from start to success or failure, strength, the score document's
// tables, the family variables of the score keeper, the tuning data and the
// saved record.
#include "modules/families/family_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_keeper.h"
#include "writers/attribute_packet_writer.h"
#include "writers/score_document_writer.h"
#include "../../support/message_counter.h"

namespace {

using namespace TULM::Modules;
using TULM::Common::HashString_SDBM;

// Gives each test a new score keeper and family manager on a running event system, so no vendetta,
// war or document carries over. Tests drive the manager through its own calls, through messages,
// and through direct writes to its records where a side effect would be in the way.
class Families : public ::testing::Test {
 protected:
  void SetUp() override {
    // The event system comes up first because the keeper and manager are used with messages from
    // here on. The two clocks are globals, so they are set back here; otherwise a test would begin
    // at the time where the previous one stopped.
    PXD::CEventHandler::Open(2048, 512);
    PXD::MainLoop::Logic::Open();
    TULM::Time::g_simTimeElapsedMSec = 1000;
    TULM::Time::g_frameTimeSec = 0.0f;
    keeper = std::make_unique<ScoreKeeper>(nullptr, 3u, 1u);
    families = std::make_unique<FamilyManager>(1u);
  }
  void TearDown() override {
    // Runs in the reverse order of construction: the manager goes while the keeper still exists,
    // and both go before the logic loop closes.
    families.reset();
    keeper.reset();
    PXD::MainLoop::Logic::Close();
  }
  // Builds the binary form of a document text and hands it to the keeper by pointer and size. The
  // bytes stay in the fixture, so they outlast this call. A failing ASSERT here returns from the
  // helper, not from the test, which then goes on without its document.
  void Load(const char* text) {
    std::string error;
    image = quillmoor::writers::BuildScoreDocument(text, &error);
    ASSERT_FALSE(image.empty()) << error;
    ASSERT_TRUE(keeper->LoadDocument(image.data(), image.size()));
  }
  // One running tick of the given length, the clock advanced by it.
  void Tick(float seconds) {
    // Both clocks move before the message goes out, so the handlers see the new time. One call is
    // one tick whatever its length: 99 s arrive as a single long frame, and 1.5 s add 1500 ms to
    // the clock.
    TULM::Time::g_frameTimeSec = seconds;
    TULM::Time::g_simTimeElapsedMSec += static_cast<std::uint32_t>(seconds * 1000.0f);
    PXD::SendMsg(families->iMsgRunningTick);
  }
  // A document score, which the events of a test's document count.
  float Value(const char* score) const {
    // Starts at -1, a value the counting scores do not take, so a failed lookup cannot pass for a
    // count of 0. The check is an EXPECT because ASSERT cannot be used in a function that returns
    // a value.
    float v = -1.0f;
    EXPECT_TRUE(keeper->GetScoreValue(HashString_SDBM(score), v)) << score;
    return v;
  }
  // Gives direct access to a record. A write through it skips the clamping, the rounding, the
  // level message and the war check of the setters. The family is used as an index as it is, so it
  // must be one that has a record.
  Family& F(FamilyType f) { return families->m_Families[f]; }

  std::unique_ptr<ScoreKeeper> keeper;
  std::unique_ptr<FamilyManager> families;
  std::vector<std::uint8_t> image;
};

TEST_F(Families, VendettaAndStrengthAreReadAsOppositionLevels) {
  // The level is the number of thresholds reached, here 200, 400, 600 and 800, and reaching one
  // exactly counts: 199.9 gives 0, 200 gives 1. The stored value is held between 0 and 1000, so
  // 5000 becomes 1000 and -20 becomes 0.
  const struct {
    float vendetta;
    float stored;
    int level;
  } cases[] = {{0.0f, 0.0f, 0}, {199.9f, 199.9f, 0}, {200.0f, 200.0f, 1}, {799.0f, 799.0f, 3},
               {800.0f, 800.0f, 4}, {5000.0f, 1000.0f, 4}, {-20.0f, 0.0f, 0}};
  for (const auto& c : cases) {
    families->SetRawVendettaLevel(FAMILY_TYPE_OSTARRO, c.vendetta, true, false);
    EXPECT_FLOAT_EQ(families->GetRawVendettaLevel(FAMILY_TYPE_OSTARRO), c.stored) << c.vendetta;
    EXPECT_EQ(families->GetVendettaOppositionLevel(FAMILY_TYPE_OSTARRO), c.level) << c.vendetta;
    // A high vendetta can start a war, so it is cleared before the next case.
    families->MobWarClear(FAMILY_TYPE_OSTARRO);
  }
  // Only the first four thresholds count.
  const float thresholds[5] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
  // 100 is above all five values, yet the result stops at 4. With a count of 1, 2.5 still passes
  // both 1 and 2 and gives 2, so callers must pass an array with at least four entries.
  EXPECT_EQ(FamilyManager::GetOppositionLevelFromFloatArray(100.0f, thresholds, 5), 4);
  EXPECT_EQ(FamilyManager::GetOppositionLevelFromFloatArray(2.5f, thresholds, 1), 2) << "the count is not used";
  EXPECT_EQ(FamilyManager::GetOppositionLevelFromFloatArray(0.5f, thresholds, 5), 0);

  EXPECT_FLOAT_EQ(families->GetRawFamilyStrength(FAMILY_TYPE_VANTORRE), 2000.0f) << "the player's own family";
  EXPECT_FLOAT_EQ(families->GetRawFamilyStrength(FAMILY_TYPE_MALDESSI), 5000.0f);
  // The default of 5000 lies in the third band of the strength scale, which is level 2.
  EXPECT_EQ(families->GetFamilyStrengthOppositionLevel(FAMILY_TYPE_MALDESSI), 2);
  // Strength has its own ceiling of 10000, ten times that of the vendetta.
  families->SetRawFamilyStrength(FAMILY_TYPE_MALDESSI, 12000.0f);
  EXPECT_FLOAT_EQ(families->GetRawFamilyStrength(FAMILY_TYPE_MALDESSI), 10000.0f);
  families->OffsetRawFamilyStrength(FAMILY_TYPE_ALL, -9000.0f);
  EXPECT_FLOAT_EQ(families->GetRawFamilyStrength(FAMILY_TYPE_MALDESSI), 10000.0f) << "an offset for all does nothing";
  // Families outside 1 to 7 have no record.
  for (FamilyType none : {FAMILY_TYPE_NONE, FAMILY_TYPE_INNOCENT, FAMILY_TYPE_LAW, FAMILY_TYPE_ALL}) {
    EXPECT_EQ(families->GetFamily(none), nullptr);
    EXPECT_EQ(families->GetRawVendettaLevel(none), 0.0f);
    EXPECT_EQ(families->GetLocalizedName(none), 0u);
  }
  // The name is a hash, not a text. This is the default that holds until tuning data replaces it,
  // and 0 is the answer for a family with no record.
  EXPECT_EQ(families->GetLocalizedName(FAMILY_TYPE_MALDESSI), 0xFB21AEABu);
}

TEST_F(Families, TheVendettaMeterFillsSegmentBySegment) {
  families->SetRawVendettaLevel(FAMILY_TYPE_PELIZZO, 150.0f, true, false);
  // A segment is the stretch between two neighbouring thresholds, and the first one starts at 0:
  // 150 of 200 is 0.75.
  EXPECT_FLOAT_EQ(families->GetVendettaLevelNormalizedSegment(FAMILY_TYPE_PELIZZO, 0), 0.75f);
  families->MobWarClear(FAMILY_TYPE_PELIZZO);
  // Written straight into the record so that 500 is in place with no war started. The segment from
  // 200 to 400 is then full, the one from 400 to 600 is at (500 - 400) / 200 = 0.5, and the one
  // from 600 to 800 is empty.
  F(FAMILY_TYPE_PELIZZO).m_VendettaLevel = 500.0f;
  EXPECT_FLOAT_EQ(families->GetVendettaLevelNormalizedSegment(FAMILY_TYPE_PELIZZO, 1), 1.0f);
  EXPECT_FLOAT_EQ(families->GetVendettaLevelNormalizedSegment(FAMILY_TYPE_PELIZZO, 2), 0.5f);
  EXPECT_FLOAT_EQ(families->GetVendettaLevelNormalizedSegment(FAMILY_TYPE_PELIZZO, 3), 0.0f);
  EXPECT_FLOAT_EQ(families->GetVendettaLevelNormalizedSegment(FAMILY_TYPE_NONE, 0), 0.0f);
}

// Rounding to five cuts the change below the war level; a level change is
// announced once; an offset for all reaches the player's own family too.
TEST_F(Families, VendettaChangesRoundAnnounceAndReachEveryFamily) {
  // Counts from here to the end of the test, so the last check also proves that the changes in
  // between sent nothing.
  qmtest::MessageCounter changed(families->iMsgOppositionLevelChanged, "iMsgOppositionLevelChanged");
  families->SetRawVendettaLevel(FAMILY_TYPE_RUBECCA, 100.0f, true, false);
  // The change is rounded, not the sum, and it is cut towards zero. Small offsets are therefore
  // lost and do not add up over several calls.
  families->OffsetRawVendettaLevel(FAMILY_TYPE_RUBECCA, 4.9f, true, true);
  EXPECT_FLOAT_EQ(families->GetRawVendettaLevel(FAMILY_TYPE_RUBECCA), 100.0f) << "+4.9 rounds to nothing";
  families->OffsetRawVendettaLevel(FAMILY_TYPE_RUBECCA, 7.0f, true, true);
  EXPECT_FLOAT_EQ(families->GetRawVendettaLevel(FAMILY_TYPE_RUBECCA), 105.0f) << "+7 rounds to +5";
  EXPECT_EQ(changed.count, 0) << "still level 0";
  // Takes 105 below zero and is held at 0. This also puts the family level with the others before
  // the offset for all, so that 50 is the right result for each of them.
  families->OffsetRawVendettaLevel(FAMILY_TYPE_RUBECCA, -200.0f, true, true);
  EXPECT_FLOAT_EQ(families->GetRawVendettaLevel(FAMILY_TYPE_RUBECCA), 0.0f);

  families->OffsetRawVendettaLevel(FAMILY_TYPE_ALL, 50.0f, true, false);
  for (int f = FAMILY_TYPE_VANTORRE; f <= FAMILY_TYPE_CRIMINAL; ++f)
    EXPECT_FLOAT_EQ(families->GetRawVendettaLevel(static_cast<FamilyType>(f)), 50.0f) << f;
  EXPECT_EQ(families->GetRawVendettaLevel(FAMILY_TYPE_LAW), 0.0f);
  // From 50 to 450 passes both 200 and 400 in one call. The message tells of a new level, not of
  // each threshold passed.
  families->SetRawVendettaLevel(FAMILY_TYPE_MALDESSI, 450.0f, true, false);
  EXPECT_EQ(changed.count, 1) << "level 0 to 2 is one change";
  families->MobWarClear(FAMILY_TYPE_MALDESSI);
}

// The document's start event gives the war its points; driving them to 0 with
// any time left wins; running out of time loses in that tick.
TEST_F(Families, AMobWarStartsAtTheWarLevelAndEndsInSuccessOrFailure) {
  // The document sets the start level and the time limit, and its three events count themselves in
  // scores. The war gets its points from the start event, so without that line the manager would
  // have a war with nothing to fight down.
  Load(R"(
score mobwar_start_level 300
end
score mobwar_failure_timer 100
end
score wars_started 0
end
score wars_won 0
end
score wars_lost 0
end
event start_mobwar
  set_constant mobwar_points 50
  add_constant wars_started 1
end
event mobwar_success
  add_constant wars_won 1
end
event mobwar_failed
  add_constant wars_lost 1
end
)");
  families->SetRawVendettaLevel(FAMILY_TYPE_OSTARRO, 299.0f, true, false);
  EXPECT_FALSE(families->IsInMobWar(FAMILY_TYPE_OSTARRO));
  // Reaching the start level exactly is enough: 299 did not start a war, 300 does.
  families->SetRawVendettaLevel(FAMILY_TYPE_OSTARRO, 300.0f, false, false);
  EXPECT_EQ(Value("wars_started"), 1.0f);
  EXPECT_TRUE(families->IsInMobWar(FAMILY_TYPE_OSTARRO));
  EXPECT_FLOAT_EQ(families->GetMobWarPoints(FAMILY_TYPE_OSTARRO), 50.0f);
  EXPECT_FLOAT_EQ(families->GetMobWarTimeRemainingInSeconds(FAMILY_TYPE_OSTARRO), 100.0f);
  EXPECT_TRUE(families->IsAnyFamilyInMobWar());
  EXPECT_EQ(families->GetRandomMobWarFamily(), FAMILY_TYPE_OSTARRO);
  // The vendetta goes to 400, well above the start level, while the war still has its 50 points.
  // Those points are what keeps the start event from running a second time.
  families->OffsetRawVendettaLevel(FAMILY_TYPE_OSTARRO, 100.0f, false, true);
  EXPECT_EQ(Value("wars_started"), 1.0f) << "a war with points is not restarted";

  // A war at war does not decay; time runs down.
  Tick(99.0f);
  // 99 s is far more than the 10 s after which a vendetta without a war would lose a step.
  EXPECT_FLOAT_EQ(families->GetRawVendettaLevel(FAMILY_TYPE_OSTARRO), 400.0f);
  EXPECT_NEAR(families->GetMobWarTimeRemainingInSeconds(FAMILY_TYPE_OSTARRO), 1.0f, 1e-4f);
  // 50 - 80 is held at 0. One second is still on the timer, and that is what makes this a win and
  // not merely a change of points.
  families->OffsetMobWarPoints(FAMILY_TYPE_OSTARRO, -80.0f);
  EXPECT_FALSE(families->IsInMobWar(FAMILY_TYPE_OSTARRO)) << "points at 0 with a second left win";
  EXPECT_EQ(Value("wars_won"), 1.0f);
  // The end of a war also clears its time, which the last check of this test relies on.
  EXPECT_EQ(families->GetMobWarTimeRemainingInSeconds(FAMILY_TYPE_OSTARRO), 0.0f);

  // A second war runs out of time: failed in that tick.
  families->SetRawVendettaLevel(FAMILY_TYPE_OSTARRO, 0.0f, true, false);
  // The won war left no points behind, so crossing 300 again runs the start event and gives a new
  // 50 points and 100 s.
  families->SetRawVendettaLevel(FAMILY_TYPE_OSTARRO, 350.0f, true, false);
  ASSERT_TRUE(families->IsInMobWar(FAMILY_TYPE_OSTARRO));
  // Goes past the 100 s limit within one tick, with the points still at 50.
  Tick(100.5f);
  EXPECT_FALSE(families->IsInMobWar(FAMILY_TYPE_OSTARRO));
  EXPECT_EQ(Value("wars_lost"), 1.0f);
  EXPECT_EQ(Value("wars_won"), 1.0f);
  // Points set to 0 with no time left only update the display.
  families->SetMobWarPoints(FAMILY_TYPE_OSTARRO, 0.0f);
  EXPECT_EQ(Value("wars_won"), 1.0f);
}

// A closure interval of 0 from the document would close a building on every
// running tick: the war closes one every 480 s instead.
TEST_F(Families, AClosureIntervalAtOrBelowZeroClosesEvery480Seconds) {
  // There is no failure timer here, so the war runs with the default of 2400 s. The first score is
  // named by its hash and is the closure interval.
  Load(R"(
score 0xBE9B4B5E 0
end
score mobwar_start_level 300
end
event start_mobwar
  set_constant mobwar_points 50
end
)");
  families->SetRawVendettaLevel(FAMILY_TYPE_RUBECCA, 300.0f, true, false);
  ASSERT_TRUE(families->IsInMobWar(FAMILY_TYPE_RUBECCA));
  const Family& war = F(FAMILY_TYPE_RUBECCA);
  // This field holds the time that was left at the last closure, not a clock time, and it begins
  // at the full length of the war. A closure is due when the time left has dropped below it by
  // more than the interval.
  ASSERT_FLOAT_EQ(war.m_MobWarTimeLastBombed, 2400.0f);
  Tick(1.0f);
  EXPECT_FLOAT_EQ(war.m_MobWarTimeLastBombed, 2400.0f) << "no closure after a second";
  // Brings the total to exactly 480 s, where the comparison must still say no.
  Tick(479.0f);
  EXPECT_FLOAT_EQ(war.m_MobWarTimeLastBombed, 2400.0f) << "480 s are not more than the interval";
  Tick(1.0f);
  // 2400 - 481 = 1919: the closure stores the time left in the tick where it happens, not a
  // multiple of the interval.
  EXPECT_NEAR(war.m_MobWarTimeLastBombed, 1919.0f, 1e-3f) << "the first closure after 481 s";
}

TEST_F(Families, VendettaDecaysStepByStepUntilNoneIsLeft) {
  // The two values are one and two decay steps away from 0, so the families run out at different
  // steps while sharing one timer.
  families->SetRawVendettaLevel(FAMILY_TYPE_MALDESSI, 1.0f, true, false);
  families->SetRawVendettaLevel(FAMILY_TYPE_ZUZUZAV, 0.5f, true, false);
  // A time of 0 means that no decay is running; setting a vendetta started it.
  ASSERT_NE(families->m_VendettaDecayTime, 0u);
  Tick(9.0f);
  EXPECT_FLOAT_EQ(families->GetRawVendettaLevel(FAMILY_TYPE_MALDESSI), 1.0f) << "not yet 10 s";
  // Makes 10.5 s in total, past the 10 s step. A single step is taken from both families: 1.0 to
  // 0.5 and 0.5 to 0.
  Tick(1.5f);
  EXPECT_FLOAT_EQ(families->GetRawVendettaLevel(FAMILY_TYPE_MALDESSI), 0.5f) << "0.5 a step";
  EXPECT_FLOAT_EQ(families->GetRawVendettaLevel(FAMILY_TYPE_ZUZUZAV), 0.0f);
  Tick(10.5f);
  EXPECT_FLOAT_EQ(families->GetRawVendettaLevel(FAMILY_TYPE_MALDESSI), 0.0f);
  EXPECT_NE(families->m_VendettaDecayTime, 0u) << "one more step finds none left";
  Tick(10.5f);
  // The timer is not stopped by the step that brings the last vendetta to 0. The step after that
  // looks at the families, finds nothing to lower and clears it.
  EXPECT_EQ(families->m_VendettaDecayTime, 0u);
}

TEST_F(Families, TheDocumentSetsThresholdsAndStrengthAndMidnightGrowsIt) {
  // Tables are named by their hash and made of rows of key and value. The first gives the vendetta
  // thresholds by index, the second the strength by family, the third the growth at midnight.
  Load(R"(
table 0x03CD21DB
  0 100
  1 150
  2 300
  3 400
  4 500
end
table 0xB6478141
  1 1000
  3 2500
end
table 0x82729E95
  0 10
end
)");
  // The manager takes the tables over when it gets this message.
  PXD::SendMsg(families->iMsgScoreDocumentLoaded);
  EXPECT_FLOAT_EQ(families->m_arrOppositionThreshold.m_arr[1], 150.0f);
  EXPECT_FLOAT_EQ(families->m_arrFamilyStrengthThreshold.m_arr[0], 1000.0f) << "no table: unchanged";
  // The strength table has no row for family 2, so the nearest lower row, 1, supplies 1000. The
  // next family checked is past row 3 and gets 2500.
  EXPECT_FLOAT_EQ(families->GetRawFamilyStrength(FAMILY_TYPE_MALDESSI), 1000.0f) << "the row at or below 2";
  EXPECT_FLOAT_EQ(families->GetRawFamilyStrength(FAMILY_TYPE_ZUZUZAV), 2500.0f);
  // 160 has passed the new thresholds 100 and 150, which gives level 2. With the defaults it would
  // be level 0.
  families->SetRawVendettaLevel(FAMILY_TYPE_CRIMINAL, 160.0f, true, false);
  EXPECT_EQ(families->GetVendettaOppositionLevel(FAMILY_TYPE_CRIMINAL), 2);
  // Adds the 10 of the third table to the 1000 that the second one set.
  PXD::SendMsg(families->iMsgGameTimeMidnight);
  EXPECT_FLOAT_EQ(families->GetRawFamilyStrength(FAMILY_TYPE_MALDESSI), 1010.0f);
}

// The family variables of the score document act for the player on the
// context's family, never on the player's own.
TEST_F(Families, TheScoreKeepersFamilyVariables) {
  // The first score collects the vendetta as it was asked for, before rounding. The other two are
  // the rates 2 and 1 for the cost total at the end, which comes to 2 x 5 + 1 x 20 = 30.
  Load(R"(
score 0x7B970530 0
end
score 0xD66AE5D2 2
end
score 0x77093509 1
end
)");
  float value = 7.0f;
  // The first family is the one acted on and the third argument is the inflictor. The flag marks
  // the change as caused by the player, without which the vendetta is refused.
  ScoreContext rival(FAMILY_TYPE_OSTARRO, 0, FAMILY_TYPE_MALDESSI, ScoreContext::kFlagPlayerCaused);
  EXPECT_TRUE(keeper->ModifyScoreOrExternal(value, HashString_SDBM("vendetta"), rival, MODIFY_OPCODE_ADD, 0, 0));
  EXPECT_FLOAT_EQ(families->GetRawVendettaLevel(FAMILY_TYPE_OSTARRO), 5.0f) << "added rounded to five";
  float known = 0.0f;
  ASSERT_TRUE(keeper->GetScoreValue(0x7B970530, known));
  // The family got 5, but this score got the full 7.
  EXPECT_FLOAT_EQ(known, 7.0f);
  // The added flag moves the change from the first family to the inflictor, so the same pair of
  // families now gives the vendetta to the other one.
  ScoreContext inflicted(FAMILY_TYPE_OSTARRO, 0, FAMILY_TYPE_MALDESSI,
                         ScoreContext::kFlagPlayerCaused | ScoreContext::kFlagUseInflictorFamily);
  value = 20.0f;
  EXPECT_TRUE(keeper->ModifyScoreOrExternal(value, HashString_SDBM("vendetta"), inflicted, MODIFY_OPCODE_SET, 0, 0));
  EXPECT_FLOAT_EQ(families->GetRawVendettaLevel(FAMILY_TYPE_MALDESSI), 20.0f);
  ScoreContext notPlayers(FAMILY_TYPE_OSTARRO, 0, FAMILY_TYPE_NONE, 0);
  value = 50.0f;
  // Two ways to be refused: a context that is not the player's, and an operation the variable does
  // not support. Both return false and leave the vendetta at 5.
  EXPECT_FALSE(keeper->ModifyScoreOrExternal(value, HashString_SDBM("vendetta"), notPlayers, MODIFY_OPCODE_SET, 0, 0));
  EXPECT_FALSE(keeper->ModifyScoreOrExternal(value, HashString_SDBM("vendetta"), rival, MODIFY_OPCODE_MUL, 0, 0));
  EXPECT_FLOAT_EQ(families->GetRawVendettaLevel(FAMILY_TYPE_OSTARRO), 5.0f);

  value = 0.0f;
  // A read writes its result into the value passed in, which is why it is set to 0 first.
  EXPECT_TRUE(
      keeper->ModifyScoreOrExternal(value, HashString_SDBM("family_strength_rubecca"), notPlayers, MODIFY_OPCODE_GET, 0, 0));
  EXPECT_FLOAT_EQ(value, 5000.0f) << "the named families need no context";
  value = 100.0f;
  // Without a family in its name the variable takes the family from the context: 5000 + 100.
  EXPECT_TRUE(keeper->ModifyScoreOrExternal(value, HashString_SDBM("family_strength"), rival, MODIFY_OPCODE_ADD, 0, 0));
  EXPECT_FLOAT_EQ(families->GetRawFamilyStrength(FAMILY_TYPE_OSTARRO), 5100.0f);
  value = 30.0f;
  EXPECT_TRUE(keeper->ModifyScoreOrExternal(value, HashString_SDBM("mobwar_points"), rival, MODIFY_OPCODE_SET, 0, 0));
  EXPECT_FLOAT_EQ(families->GetMobWarPoints(FAMILY_TYPE_OSTARRO), 30.0f);

  // The FBI's price: rate x vendetta over families 5, 4, 3 and 2.
  EXPECT_EQ(families->CalculateMobwarCosts(), 2u * 5u + 1u * 20u);
}

TEST_F(Families, TheSavedRecordRestoresWarsAndIgnoresOtherRecords) {
  Load(
      "score wars_started 0\nend\nscore wars_lost 0\nend\n"
      "event start_mobwar\n  add_constant wars_started 1\nend\nevent mobwar_failed\n  add_constant wars_lost "
      "1\nend\n");
  // Written into the record directly, so the war exists without its start event having run and the
  // count of started wars stays at 0.
  F(FAMILY_TYPE_MALDESSI).m_VendettaLevel = 420.0f;
  F(FAMILY_TYPE_MALDESSI).m_MobWarPoints = 75.0f;
  F(FAMILY_TYPE_MALDESSI).m_MobWarTimeRemainingInSeconds = 600.0f;
  F(FAMILY_TYPE_MALDESSI).m_MobWarTimeLastBombed = 900.0f;
  F(FAMILY_TYPE_CRIMINAL).m_fStrength = 123.0f;
  ASSERT_EQ(families->PersistableGetSize(FamilyRecord::kPersistKey), 144u);
  std::vector<std::uint8_t> record(144);
  families->PersistableStore(FamilyRecord::kPersistKey, record.data(), 144);
  // The first byte is the version, 2. It is the one that is changed below to make a record of
  // another version.
  EXPECT_EQ(record[0], 2);
  EXPECT_EQ(record[1], 11);
  EXPECT_EQ(record[2], 1);
  EXPECT_EQ(record[3], 7);

  // The old manager is destroyed before the new one is made, and the new one starts from defaults,
  // so what is found later can have come from the record alone.
  families.reset();
  families = std::make_unique<FamilyManager>(1u);
  PXD::CEventId done;
  std::vector<std::uint8_t> version3 = record;
  version3[0] = 3;
  // A wrong version, a record one byte short and no record at all are each answered with true: the
  // request is handled, but the defaults stay.
  EXPECT_TRUE(families->PersistableRestore(FamilyRecord::kPersistKey, version3.data(), 144, done));
  EXPECT_TRUE(families->PersistableRestore(FamilyRecord::kPersistKey, record.data(), 143, done));
  EXPECT_TRUE(families->PersistableRestore(FamilyRecord::kPersistKey, nullptr, 0, done));
  EXPECT_FLOAT_EQ(families->GetRawVendettaLevel(FAMILY_TYPE_MALDESSI), 0.0f) << "another version changes nothing";
  EXPECT_TRUE(families->PersistableRestore(FamilyRecord::kPersistKey, record.data(), 144, done));
  EXPECT_FLOAT_EQ(families->GetRawVendettaLevel(FAMILY_TYPE_MALDESSI), 420.0f);
  EXPECT_TRUE(families->IsInMobWar(FAMILY_TYPE_MALDESSI));
  EXPECT_FLOAT_EQ(families->GetMobWarTimeRemainingInSeconds(FAMILY_TYPE_MALDESSI), 600.0f);
  EXPECT_FLOAT_EQ(F(FAMILY_TYPE_MALDESSI).m_MobWarTimeLastBombed, 900.0f);
  EXPECT_FLOAT_EQ(families->GetRawFamilyStrength(FAMILY_TYPE_CRIMINAL), 123.0f);
  EXPECT_EQ(Value("wars_started"), 0.0f) << "a restored war is not started again";
  // The player's death loses the war with a building for every closure
  // interval left.
  families->MobWarFailedDueToPlayerDeath(FAMILY_TYPE_MALDESSI);
  EXPECT_FALSE(families->IsInMobWar(FAMILY_TYPE_MALDESSI));
  EXPECT_EQ(Value("wars_lost"), 1.0f);
}

TEST_F(Families, TheTuningDataNamesFamiliesAndSetsTheWeights) {
  // Word 0 picks the family and word 1 is the hash of its new name.
  quillmoor::writers::ChunkedPacketWriter names("FamilyTunableData");
  names.Section("FamilyTunableData");
  names.Word(0, FAMILY_TYPE_PELIZZO);
  names.Word(1, 0xABCDEF01u);
  std::vector<std::uint8_t> bytes = names.Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
  const TULM::Common::guid128_t id(0, 0, 0, 0);
  // The last argument is the section. Section 2 is accepted with true but changes nothing; section
  // 1 applies the same packet.
  EXPECT_TRUE(FamilyTunableData::HandleAttributes(FamilyTunableData::kClassId, id, 0, packet, 2));
  EXPECT_EQ(families->GetLocalizedName(FAMILY_TYPE_PELIZZO), 0x4B1CFA87u) << "the third section is not read";
  EXPECT_TRUE(FamilyTunableData::HandleAttributes(FamilyTunableData::kClassId, id, 0, packet, 1));
  EXPECT_EQ(families->GetLocalizedName(FAMILY_TYPE_PELIZZO), 0xABCDEF01u);

  quillmoor::writers::ChunkedPacketWriter weights("FamilyManagerTunableData");
  weights.Section("FamilyManagerTunableData");
  weights.Word(0, 3);
  weights.Word(1, 4);
  std::vector<std::uint8_t> weightBytes = weights.Finish();
  PXD::CAttributePacket weightPacket;
  ASSERT_TRUE(weightPacket.Bind(weightBytes.data(), weightBytes.size()));
  auto* tuning = static_cast<FamilyManagerTunableData*>(FamilyManagerTunableData::MakeNew(weightPacket));
  // Reading the attributes passes both weights on to the running manager at once, so they outlast
  // the tuning object.
  tuning->HandleAttributes(weightPacket);
  EXPECT_EQ(families->m_WeightBuildings, 3u);
  EXPECT_EQ(families->m_WeightRacketNodes, 4u);
  // Once its stream is spawned it queues itself for deletion.
  PXD::CEventId postSpawn;
  PXD::CEventHandler::RegisterMsg(postSpawn, "iMsgPostSpawnInitialize");
  PXD::SendMsg(postSpawn);
  // Deletes what was queued by the message before, so the tuning pointer must not be used after
  // this.
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  PXD::CEventHandler::UnRegisterMsg(postSpawn);
}

}  // namespace
