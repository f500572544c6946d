// The combat constants' packet writes the process-wide combat tuning; the
// combat initializer reads its per-behaviour record with the selectors,
// cuts and guards of its commands.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "modules/npc/designer_controls/npc_combat_constants.h"
#include "modules/npc/designer_controls/npc_combat_initializer.h"
#include "modules/sentient/sentient.h"
#include "../combat_tuning_snapshot.h"
#include "../../../physics/prop_test_support.h"
#include "support/channel_reports.h"
#include "writers/attribute_packet_writer.h"

namespace {

namespace W = quillmoor::writers;
using TULM::Modules::AISOUNDTYPE_LAST;
using TULM::Modules::AISOUNDTYPE_GUNSHOT;
using TULM::Modules::AISOUNDTYPE_NONE;
using TULM::Modules::AISOUNDTYPE_RELOAD;
using TULM::Modules::CombatKnowledge;
using TULM::Modules::CombatPerception;
using TULM::Modules::CoverSM;
using TULM::Modules::NPCCombatConstants;
using TULM::Modules::NPCCombatInitializer;
using TULM::Modules::NPCMeleeSupporterSM;

// The constants are an entity: the engine is open for its frame.
class CombatDesignerControls : public proptest::PropWorld {
 protected:
  // A constants entity made from a packet whose section `fill` writes.
  template <typename Fill>
  std::unique_ptr<NPCCombatConstants> Constants(Fill fill) {
    W::ChunkedPacketWriter w("NPCCombatConstants");
    w.Section("NPCCombatConstants");
    fill(w);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    std::unique_ptr<NPCCombatConstants> c(static_cast<NPCCombatConstants*>(NPCCombatConstants::MakeNew(packet)));
    // HandleAttributes is the step that writes the shared tuning, so the values are in force once
    // this helper returns, whether or not the test keeps the entity.
    c->HandleAttributes(packet);
    return c;
  }
  template <typename Fill>
  std::unique_ptr<NPCCombatInitializer> Initializer(Fill fill) {
    W::ChunkedPacketWriter w("NPCCombatInitializer");
    w.Section("NPCCombatInitializer");
    fill(w);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    // Unlike the constants, an initializer keeps what it reads in its own members, so the tests
    // look at the returned object and several of them can differ.
    std::unique_ptr<NPCCombatInitializer> i(static_cast<NPCCombatInitializer*>(NPCCombatInitializer::MakeNew(packet)));
    i->HandleAttributes(packet);
    return i;
  }

  // The constants write process-wide statics that outlive their entity, so without a snapshot the
  // values of one test would meet the next, and the start-value test would depend on the order of
  // the run. As a member it exists before the test body begins and goes after it ends.
  combattest::CombatTuningSnapshot tuning_;
};

TEST_F(CombatDesignerControls, TheStartValuesHoldUntilAConstantsPacket) {
  // Includes the entry of AISOUNDTYPE_NONE; AISOUNDTYPE_LAST is the table's size and has no entry.
  for (unsigned t = 0; t < AISOUNDTYPE_LAST; ++t) {
    EXPECT_FLOAT_EQ(CombatPerception::m_ssoundAlertValues[t].m_minRange, 20.0f);
    EXPECT_FLOAT_EQ(CombatPerception::m_ssoundAlertValues[t].m_maxRange, 30.0f);
    EXPECT_FLOAT_EQ(CombatPerception::m_ssoundAlertValues[t].m_alertVal, 0.0f);
  }
  EXPECT_FLOAT_EQ(CombatPerception::COMBAT_REACTION_DELAY, 1.0f);
  EXPECT_FLOAT_EQ(CombatKnowledge::c_fAlertDropPerSec, 0.2f);
  EXPECT_FLOAT_EQ(CombatKnowledge::m_timeFearDrop, -0.0032f);
  EXPECT_FLOAT_EQ(CombatKnowledge::INITATIVE_RISE, 0.0019444446f);
  EXPECT_FLOAT_EQ(CombatKnowledge::FRUSTRATION_LOST_JUMP, 0.25f);
  EXPECT_FLOAT_EQ(CombatKnowledge::ATTACK_FAMILY_FEAR_JUMP, 0.1f);
  EXPECT_FLOAT_EQ(CombatKnowledge::LOCKEDON_FEAR_JUMP, 0.032f);
  // The literal is rounded to seven decimals, so the comparison allows a small difference.
  EXPECT_NEAR(CombatKnowledge::mc_enemyDownDrop, -0.0266667f, 1e-6f);
  EXPECT_FLOAT_EQ(CoverSM::c_RightCornerOffset, -0.04f);
  EXPECT_FLOAT_EQ(CoverSM::c_LeftCornerOffset, 0.04f);
  // Distances are kept squared: 1.1 * 1.1 = 1.21.
  EXPECT_FLOAT_EQ(CoverSM::s_fPeekDistanceSq, 1.21f);
  // A gunshot at half volume carries 25 m with the start table.
  EXPECT_FLOAT_EQ(CombatPerception::GetSoundRange(AISOUNDTYPE_GUNSHOT, 50), 25.0f);
  // One past the last entry answers 0 instead of reading beyond the table.
  EXPECT_FLOAT_EQ(CombatPerception::GetSoundRange(AISOUNDTYPE_LAST, 50), 0.0f);
}

TEST_F(CombatDesignerControls, EveryCommandWritesItsStaticAndTheHearingTableByType) {
  auto c = Constants([](W::ChunkedPacketWriter& w) {
    // Commands 0 to 25 hold max and min in pairs and 26 to 38 the alert values. For k = 2, which
    // is type 3, commands 4, 5 and 28 write a max of 102, a min of 52 and an alert value of 0.03.
    for (std::uint32_t k = 0; k < 13; ++k) {
      w.Float(2 * k, 100.0f + static_cast<float>(k));      // max of type k + 1
      w.Float(2 * k + 1, 50.0f + static_cast<float>(k));   // min
      w.Float(26 + k, 0.01f * static_cast<float>(k + 1));  // alert value
    }
    w.Float(39, 3.0f);
    w.Float(40, 0.5f);
    w.Float(41, 5.0f);
    w.Float(42, 2.0f);
    w.Word(43, 2);
    w.Float(44, -0.1f);
    w.Float(45, 0.2f);
    w.Float(46, 0.75f);
    w.Float(47, 1.5f);
    w.Float(48, 2.0f);
    w.Float(49, 6.0f);
    w.Float(50, 123.0f);  // beyond the table: ignored
  });
  // The lowest type a command reaches is 1, so entry 0 must still show the start range of 20 to
  // 30.
  EXPECT_FLOAT_EQ(CombatPerception::m_ssoundAlertValues[AISOUNDTYPE_NONE].m_maxRange, 30.0f) << "entry 0 is never written";
  EXPECT_FLOAT_EQ(CombatPerception::m_ssoundAlertValues[AISOUNDTYPE_NONE].m_minRange, 20.0f);
  for (unsigned t = AISOUNDTYPE_GUNSHOT; t <= AISOUNDTYPE_RELOAD; ++t) {
    // Type t was written with k = t - 1, so its max is 100 + t - 1 = 99 + t; the min follows in
    // the same way as 49 + t.
    EXPECT_FLOAT_EQ(CombatPerception::m_ssoundAlertValues[t].m_maxRange, 99.0f + static_cast<float>(t)) << t;
    EXPECT_FLOAT_EQ(CombatPerception::m_ssoundAlertValues[t].m_minRange, 49.0f + static_cast<float>(t)) << t;
    EXPECT_FLOAT_EQ(CombatPerception::m_ssoundAlertValues[t].m_alertVal, 0.01f * static_cast<float>(t)) << t;
  }
  EXPECT_FLOAT_EQ(CombatKnowledge::c_fAlertDropPerSec, 0.2f);  // (1 - 0.4) / 3
  EXPECT_FLOAT_EQ(CombatPerception::COMBAT_REACTION_DELAY, 0.5f);
  // Command 41 is turned into a fall per second: -(1 / 60) / 5 = -0.0033333.
  EXPECT_NEAR(CombatKnowledge::m_timeFearDrop, -0.0033333f, 1e-7f);
  // The start value is ten times the start fear drop of 0.0032. If it followed command 41, it
  // would now be 0.033333.
  EXPECT_FLOAT_EQ(CombatKnowledge::LOCKEDON_FEAR_JUMP, 0.032f) << "taken once from the start value";
  EXPECT_FLOAT_EQ(CombatKnowledge::INITATIVE_RISE, 0.005f);  // 0.6 / 120
  // Command 43 divides 0.5 by its count, so 2 gives 0.25.
  EXPECT_FLOAT_EQ(CombatKnowledge::FRUSTRATION_LOST_JUMP, 0.25f);
  EXPECT_FLOAT_EQ(CoverSM::c_RightCornerOffset, -0.1f);
  EXPECT_FLOAT_EQ(CoverSM::c_LeftCornerOffset, 0.2f);
  EXPECT_FLOAT_EQ(CoverSM::s_fStrafePeekChance, 0.75f);
  // Commands 47 to 49 are given as plain distances and stored squared, here 1.5 * 1.5.
  EXPECT_FLOAT_EQ(CoverSM::s_fPeekDistanceSq, 2.25f);
  EXPECT_FLOAT_EQ(NPCMeleeSupporterSM::s_minDistanceSq, 4.0f);
  EXPECT_FLOAT_EQ(NPCMeleeSupporterSM::s_maxDistanceSq, 36.0f);
  EXPECT_FLOAT_EQ(NPCMeleeSupporterSM::s_runDistanceSq, 64.0f);
  // The band runs from 2 to 6, so its middle is 4 and the square 16.
  EXPECT_FLOAT_EQ(NPCMeleeSupporterSM::s_avgDistanceSq, 16.0f);
  EXPECT_EQ(c->GetLinkPriority(), 0x4000);
  // The values outlive the entity.
  c.reset();
  // Read after the entity is gone: destroying it must not put the old tuning back.
  EXPECT_FLOAT_EQ(CombatPerception::COMBAT_REACTION_DELAY, 0.5f);
}

TEST_F(CombatDesignerControls, ASecondPacketOverwritesWhatItSetsAndTheBandAlways) {
  auto first = Constants([](W::ChunkedPacketWriter& w) {
    w.Float(40, 2.0f);
    w.Float(48, 1.0f);
    w.Float(49, 9.0f);
  });
  // 9 * 9, which shows that the first packet's band was in force before the second one replaces
  // it.
  EXPECT_FLOAT_EQ(NPCMeleeSupporterSM::s_maxDistanceSq, 81.0f);
  // Neither 48 nor 49: the band goes back to 3 m and 5 m; 40 stays.
  auto second = Constants([](W::ChunkedPacketWriter& w) { w.Float(44, -0.3f); });
  // The second packet has no command 40, so the 2 from the first one still stands.
  EXPECT_FLOAT_EQ(CombatPerception::COMBAT_REACTION_DELAY, 2.0f);
  EXPECT_FLOAT_EQ(CoverSM::c_RightCornerOffset, -0.3f);
  EXPECT_FLOAT_EQ(NPCMeleeSupporterSM::s_minDistanceSq, 9.0f);
  EXPECT_FLOAT_EQ(NPCMeleeSupporterSM::s_maxDistanceSq, 25.0f);
  // The default band of 3 to 5 has the same middle, 4, as the band of 2 to 6 in the test above, so
  // both tests expect 64 and 16 here.
  EXPECT_FLOAT_EQ(NPCMeleeSupporterSM::s_runDistanceSq, 64.0f);
  EXPECT_FLOAT_EQ(NPCMeleeSupporterSM::s_avgDistanceSq, 16.0f);
  // Only one of the two: the other takes its default.
  auto third = Constants([](W::ChunkedPacketWriter& w) { w.Float(49, 7.0f); });
  EXPECT_FLOAT_EQ(NPCMeleeSupporterSM::s_minDistanceSq, 9.0f);
  EXPECT_FLOAT_EQ(NPCMeleeSupporterSM::s_maxDistanceSq, 49.0f);
}

TEST_F(CombatDesignerControls, ZeroAndFiveInTheTimeAndFrustrationCommands) {
  struct Case {
    float value;
    float alertDrop, reaction, fearDrop, rise, lost;
    int reports;
  };
  // Columns follow the commands: 0.6 / v for 39, v itself for 40, -(1 / 60) / v for 41, 0.6 / (60
  // * v) for 42 and 0.5 / count for 43. With 5 that gives 0.12, 5, -0.00333, 0.002 and 0.1. Values
  // of 0 and below are raised to 0.01 before they divide, so no result becomes infinite.
  const Case cases[] = {
      // 39 at 0 gives 0.6 / 0.01; 40 at 0 the floor; 41 and 42 at 0 the
      // same floor, reported; 43 at 0 leaves the jump as it was.
      {0.0f, 60.0f, 0.01f, -(1.0f / 60.0f) / 0.01f, 0.6f / (0.01f * 60.0f), 0.25f, 2},
      {5.0f, 0.12f, 5.0f, -(1.0f / 60.0f) / 5.0f, 0.6f / 300.0f, 0.1f, 0},
      {-1.0f, 60.0f, 0.01f, -(1.0f / 60.0f) / 0.01f, 0.6f / (0.01f * 60.0f), 0.25f, 2},
  };
  for (const Case& k : cases) {
    // The static keeps what the previous case left. The case with 5 sets it to 0.1, and the last
    // case, whose count of 0 must not touch it, expects to find 0.25.
    CombatKnowledge::FRUSTRATION_LOST_JUMP = 0.25f;
    // Created before the packet is read, and anew for each case, so that it counts just this
    // case's reports.
    qmtest::ChannelReports reports(TULM::Modules::Sentient::ReportChannel());
    auto c = Constants([&](W::ChunkedPacketWriter& w) {
      w.Float(39, k.value);
      w.Float(40, k.value);
      w.Float(41, k.value);
      w.Float(42, k.value);
      // Converting a negative float to an unsigned type is undefined in C++, so -1 is sent as a
      // count of 0.
      w.Word(43, k.value < 0.0f ? 0u : static_cast<std::uint32_t>(k.value));
    });
    EXPECT_FLOAT_EQ(CombatKnowledge::c_fAlertDropPerSec, k.alertDrop) << k.value;
    EXPECT_FLOAT_EQ(CombatPerception::COMBAT_REACTION_DELAY, k.reaction) << k.value;
    EXPECT_FLOAT_EQ(CombatKnowledge::m_timeFearDrop, k.fearDrop) << k.value;
    EXPECT_TRUE(std::isfinite(CombatKnowledge::m_timeFearDrop));
    EXPECT_FLOAT_EQ(CombatKnowledge::INITATIVE_RISE, k.rise) << k.value;
    EXPECT_FLOAT_EQ(CombatKnowledge::FRUSTRATION_LOST_JUMP, k.lost) << k.value;
    EXPECT_EQ(reports.Count("NPCCombatConstants: command"), k.reports) << k.value;
  }
}

TEST_F(CombatDesignerControls, TheInitializerKeepsItsDefaultsForCommandsLeftOut) {
  auto i = Initializer([](W::ChunkedPacketWriter&) {});
  EXPECT_FLOAT_EQ(i->m_coverPref, 0.0f);
  EXPECT_EQ(i->m_stationaryAttack, 0);
  EXPECT_EQ(i->m_flushTarget, 0);
  // The range is kept squared: 18 * 18 = 324.
  EXPECT_FLOAT_EQ(i->m_gunCombatRange, 324.0f);
  EXPECT_EQ(i->m_peekTimeMSecs, 2000u);
  EXPECT_FLOAT_EQ(i->m_shotDelayVariance, 0.1f);
  EXPECT_FLOAT_EQ(i->m_painFireProbability, 0.1f);
  EXPECT_FLOAT_EQ(i->m_grabFireExpectedShots, 0.5f);
  EXPECT_FLOAT_EQ(i->m_totalFearThreshold, 0.9f);
  EXPECT_FLOAT_EQ(i->m_peekFromCoverProbability, 0.5f);
  EXPECT_EQ(i->m_meleeCoverLevel, 1);
  EXPECT_EQ(i->m_burstSizes, (std::array<std::int32_t, 4>{0, 1, 10, 1}));
  EXPECT_EQ(i->m_coverBurstSizes, (std::array<std::int32_t, 4>{0, 1, 10, 1}));
  void* out = nullptr;
  EXPECT_TRUE(i->QueryInterface(NPCCombatInitializer::kClassId, out));
  EXPECT_EQ(out, i.get());
  // An address that is neither null nor the object, so that a refused query which cleared or
  // filled the answer would be noticed.
  out = &out;
  EXPECT_FALSE(i->QueryInterface(NPCCombatConstants::kClassId, out));
  EXPECT_EQ(out, &out) << "a refused query leaves the answer untouched";
}

TEST_F(CombatDesignerControls, TheInitializerCommandsWithTheirSelectorsAndCuts) {
  auto i = Initializer([](W::ChunkedPacketWriter& w) {
    // The flag sits in the top byte of the word. Command 11 further down also uses that byte but
    // keeps its number, 3, where this one only tells zero from non-zero.
    w.Word(1, 0x05000000u);  // one byte, not 0: stored as 1
    w.Float(2, 0.45f);
    w.Float(3, 0.3f);
    w.Float(4, 1.5f);
    w.Float(5, 0.8f);
    w.Word(6, 0x01000000u);
    // Stored as its reciprocal: 1 / 2 = 0.5.
    w.Float(7, 2.0f);
    w.Float(9, 0.2f);
    w.Float(10, 0.7f);
    w.Word(11, 0x03000000u);
    w.Float(12, 2.5f);
    w.Word(13, 2);
    w.Float(14, 0.5f);
    w.Float(15, 0.6f);
    w.Float(16, 0.7f);
    // Above the limit, so it has to come out as 1; the cover scalar of 1.5 from command 4 is not
    // cut.
    w.Float(17, 1.5f);
    // The fraction is dropped before the change to milliseconds: 2.7 becomes 2 and then 2000, not
    // 2700.
    w.Float(18, 2.7f);
    w.Float(19, 0.9f);
    w.Float(20, 0.25f);
    w.Float(21, 0.75f);
    w.Word(22, 5);
    w.Word(25, 2);
    w.Float(28, 0.125f);
    w.Float(29, 99.0f);  // beyond the table: ignored
  });
  EXPECT_EQ(i->m_stationaryAttack, 1);
  EXPECT_FLOAT_EQ(i->m_coverPref, 0.45f);
  EXPECT_FLOAT_EQ(i->m_fearWeighting, 0.3f);
  EXPECT_FLOAT_EQ(i->m_coverScalar, 1.5f);
  EXPECT_FLOAT_EQ(i->m_totalFearThreshold, 0.8f);
  EXPECT_EQ(i->m_flushTarget, 1);
  EXPECT_FLOAT_EQ(i->m_initiativeRiseScalar, 0.5f);
  EXPECT_FLOAT_EQ(i->m_peekFromCoverProbability, 0.2f);
  EXPECT_FLOAT_EQ(i->m_coverFirstChance, 0.7f);
  EXPECT_EQ(i->m_meleeCoverLevel, 3);
  EXPECT_FLOAT_EQ(i->m_chargeThreshold, 2.5f);
  EXPECT_FLOAT_EQ(i->m_gunCombatRange, 400.0f);
  EXPECT_FLOAT_EQ(i->m_coverShotDelay, 0.5f);
  EXPECT_FLOAT_EQ(i->m_dashShotDelay, 0.6f);
  EXPECT_FLOAT_EQ(i->m_standingShotDelay, 0.7f);
  EXPECT_FLOAT_EQ(i->m_shotDelayVariance, 1.0f);
  EXPECT_EQ(i->m_peekTimeMSecs, 2000u) << "whole seconds only";
  EXPECT_FLOAT_EQ(i->m_painFireProbability, 0.9f);
  EXPECT_FLOAT_EQ(i->m_meleeFireExpectedShots, 0.25f);
  EXPECT_FLOAT_EQ(i->m_grabFireExpectedShots, 0.75f);
  // Command 22 changes entry 1 of this array and command 25 entry 1 of the cover array; the other
  // three entries keep their defaults.
  EXPECT_EQ(i->m_burstSizes, (std::array<std::int32_t, 4>{0, 5, 10, 1}));
  EXPECT_EQ(i->m_coverBurstSizes, (std::array<std::int32_t, 4>{0, 2, 10, 1}));
  EXPECT_FLOAT_EQ(i->m_blindFirePercent, 0.125f);
}

TEST_F(CombatDesignerControls, TheGunRangeSelectorAndTheGuardedDivisor) {
  struct Case {
    std::int32_t selector;
    float range;
  };
  // Selectors 0, 1 and 2 stand for 3, 18 and 20, kept squared as 9, 324 and 400. Any other
  // selector tried here gives 324, and -1 travels through the packet as 0xFFFFFFFF.
  for (const Case& k : {Case{0, 9.0f}, Case{1, 324.0f}, Case{2, 400.0f}, Case{3, 324.0f}, Case{-1, 324.0f}}) {
    auto i = Initializer([&](W::ChunkedPacketWriter& w) { w.Word(13, static_cast<std::uint32_t>(k.selector)); });
    EXPECT_FLOAT_EQ(i->m_gunCombatRange, k.range) << k.selector;
  }
  // A zero divisor in command 7 keeps the value before it, with a report.
  qmtest::ChannelReports reports(TULM::Modules::Sentient::ReportChannel());
  auto i = Initializer([](W::ChunkedPacketWriter& w) {
    // The same command twice in one section, handled in order: 4 stores 1 / 4 = 0.25, then 0 has
    // to leave that in place.
    w.Float(7, 4.0f);
    w.Float(7, 0.0f);
  });
  EXPECT_FLOAT_EQ(i->m_initiativeRiseScalar, 0.25f);
  EXPECT_EQ(reports.Count("NPCCombatInitializer: command 7"), 1);
  // Peek times below a second, negative or undefined give no peek at all.
  for (float seconds : {0.5f, -3.0f, std::nanf("")}) {
    auto p = Initializer([&](W::ChunkedPacketWriter& w) { w.Float(18, seconds); });
    EXPECT_EQ(p->m_peekTimeMSecs, 0u) << seconds;
  }
}

}  // namespace
