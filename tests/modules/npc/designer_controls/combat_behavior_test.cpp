// The combat behaviour profile: its section by command, the odds made
// fractions, the patterns resolved once at post-spawn, the random time
// ranges and the drop rules on death and disarm.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "engine/core/random.h"
#include "framework/core/attribute_packet_format.h"
#include "framework/core/simulation_manager.h"
#include "modules/npc/designer_controls/combat_behavior.h"
#include "modules/player/player.h"
#include "../npc_world_support.h"
#include "writers/attribute_packet_writer.h"

namespace {

namespace W = quillmoor::writers;
using TULM::Common::guid128_t;
using TULM::Modules::CombatBehavior;
using TULM::Modules::MeleePattern;

// Builds combat profiles and melee patterns out of attribute packets, the way a level would hand
// them over, and owns them until the test ends. A test writes the section's commands through a
// callback, then checks the fields or the answers of the profile. Patterns are looked up by GUID
// only at post-spawn, so a test that needs one must create it before it sends that message. Tests
// that need a player's tuners create one halfway through, which lets them compare the answers with
// and without him.
class CombatBehaviorProfile : public npctest::NPCWorld {
 protected:
  void RegisterPlugins() override {
    NPCWorld::RegisterPlugins();
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  void TearDown() override {
    // The profiles, the patterns and the player go while the world still stands;
    // NPCWorld::TearDown comes last because they were made inside it.
    profiles.clear();
    patterns.clear();
    if (player != nullptr) Destroy(player);
    NPCWorld::TearDown();
  }

  // A profile made from a packet whose section `fill` writes.
  template <typename Fill>
  CombatBehavior* Profile(Fill fill) {
    W::ChunkedPacketWriter w("CombatBehavior");
    // The last part of the GUID is the count of living profiles plus one, so the first profile
    // gets 1 and the second 2. The ids stay distinct as long as a test does not remove a profile
    // and then make another.
    w.InstanceId(guid128_t(0xCB, 0, 0, 1 + static_cast<std::uint32_t>(profiles.size())));
    w.Section("CombatBehavior");
    fill(w);
    std::vector<std::uint8_t> bytes = w.Finish();
    // The flag is ORed into the finished bytes, so the flags the writer has set there stay as they
    // are.
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& packet = Bind(bytes);
    // The vector takes ownership before the attributes are read. The pointer returned below is
    // borrowed: it survives growth of the vector, since the object itself does not move, but not a
    // pop_back or clear.
    profiles.emplace_back(static_cast<CombatBehavior*>(CombatBehavior::MakeNew(packet)));
    profiles.back()->HandleAttributes(packet);
    return profiles.back().get();
  }
  CombatBehavior* Profile() {
    // With an empty section each field keeps the value it has when no command is given.
    return Profile([](W::ChunkedPacketWriter&) {});
  }
  // A melee pattern placed under `id`.
  MeleePattern* Pattern(const guid128_t& id) {
    W::ChunkedPacketWriter w("MeleePattern");
    w.InstanceId(id);
    // The word 7 merely gives the section some content; the tests using these patterns compare
    // object addresses and never look at it.
    w.Section("MeleePattern").Word(0, 7);
    std::vector<std::uint8_t> bytes = w.Finish();
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& packet = Bind(bytes);
    patterns.emplace_back(static_cast<MeleePattern*>(MeleePattern::MakeNew(packet)));
    patterns.back()->HandleAttributes(packet);
    return patterns.back().get();
  }
  static void PostSpawn(CombatBehavior& profile) {
    PXD::CEventId id;
    // The message is registered by name for this one send and unregistered afterwards, so each
    // call leaves the registration balanced. It goes to the given profile alone, not to whoever
    // else listens.
    PXD::CEventHandler::RegisterMsg(id, "iMsgPostSpawnInitialize");
    PXD::CEventHandler::SendMsgToEventHandler(id, &profile, nullptr);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
  static float Sum(const CombatBehavior& p) {
    // Normalised odds add up to 1, so a sum of 1 shows that they were made fractions again after
    // an entry was dropped.
    return std::accumulate(std::begin(p.m_attackProbabilities), std::end(p.m_attackProbabilities), 0.0f);
  }

  std::vector<std::unique_ptr<CombatBehavior>> profiles;
  std::vector<std::unique_ptr<MeleePattern>> patterns;
  // Null until a test assigns MakePlayer() to it. Keep the player here and not in a local, since
  // TearDown destroys him through this member even when an assertion has ended the test early.
  TULM::Modules::Player* player = nullptr;
};

TEST_F(CombatBehaviorProfile, NormalisingTheOdds) {
  struct Case {
    std::vector<float> in, out;
  };
  // Each entry is divided by the sum of its row: 2 and 2 add up to 4 and become 0.5 each. A row of
  // zeros has no sum to divide by, so entry 0 takes the whole 1. In the last row 3e38 + 3e38 is
  // beyond the largest float, about 3.4e38; a plain float sum would be infinite and turn both odds
  // into 0 instead of 0.5.
  const Case cases[] = {
      {{2, 2, 0, 0, 0, 0, 0, 0, 0}, {0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 0}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {{0, 0.25f, 0.75f, 0, 0, 0, 0, 0, 0}, {0, 0.25f, 0.75f, 0, 0, 0, 0, 0, 0}},
      // Odds below 0 count as 0, so 1 and -1 cannot cancel to "none".
      {{0, 1, -1, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {{3e38f, 3e38f, 0, 0, 0, 0, 0, 0, 0}, {0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<float> v = c.in;
    // The odds are changed in place, hence the copy of the const case.
    CombatBehavior::FixupProbabilities(v.data(), static_cast<unsigned>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_FLOAT_EQ(v[i], c.out[i]) << "entry " << i << " of case " << c.in[0];
  }
}

TEST_F(CombatBehaviorProfile, TheSectionByCommand) {
  CombatBehavior* p = Profile([](W::ChunkedPacketWriter& w) {
    // Only commands 1 and 2 carry odds, 2 each, so they must come out as 2 / 4 = 0.5.
    w.Float(0, 0.0f).Float(1, 2.0f).Float(2, 2.0f).Float(3, 0.0f).Float(4, 0.0f).Float(5, 0.0f);
    w.Float(6, 0.3f);  // the grab odds are never read
    w.Float(11, 0.5f).Float(12, 1.5f).Float(13, 0.8f).Float(21, 0.4f).Float(22, 0.2f);
    w.Float(35, 2.0f).Float(36, 3.0f);
    // Command 40 is in seconds and kept in milliseconds, 1.5 giving 1500. Commands 42 and 43 are
    // counts kept as one less, so 4 becomes a limit of 3 and 3 a limit of 2.
    w.Float(37, 0.25f).Float(38, 0.75f).Word(39, 7).Float(40, 1.5f).Word(42, 4).Word(43, 3).Float(44, 0.1f);
    w.Float(45, 0.2f).Float(46, 0.3f).Float(47, 0.4f);
    w.Float(48, 0.9f).Float(49, 0.1f).Float(50, 0.6f).Float(51, 0.8f).Float(52, 0.2f).Float(53, 0.7f);
    w.Float(54, 0.05f).Float(55, 0.0f).Float(56, 4.0f).Float(57, 9.0f).Float(58, 123.0f);
  });
  EXPECT_FLOAT_EQ(p->m_attackProbabilities[CombatBehavior::QUICK_ATTACK], 0.5f);
  EXPECT_FLOAT_EQ(p->m_attackProbabilities[CombatBehavior::POWER_ATTACK], 0.5f);
  EXPECT_FLOAT_EQ(p->m_attackProbabilities[CombatBehavior::GRAB], 0.0f);
  EXPECT_FLOAT_EQ(p->m_meleeTimeRangeLow[CombatBehavior::TIME_BETWEEN_ATTACKS], 0.5f);
  EXPECT_FLOAT_EQ(p->m_meleeTimeRangeHigh[CombatBehavior::TIME_BETWEEN_ATTACKS], 1.5f);
  EXPECT_FLOAT_EQ(p->m_meleeTimeRangeLow[CombatBehavior::COMBAT_IDLE_TIME], 2.0f);
  EXPECT_FLOAT_EQ(p->m_meleeTimeRangeHigh[CombatBehavior::COMBAT_IDLE_TIME], 3.0f);
  EXPECT_FLOAT_EQ(p->m_healthPercentages[0], 0.8f);
  // The four health entries come from commands 13, 16, 21 and 22. With 16 left out, entry 1 shows
  // its default, and the neighbours show that the gap shifts nothing.
  EXPECT_FLOAT_EQ(p->m_healthPercentages[1], 0.33f) << "16 not written";
  EXPECT_FLOAT_EQ(p->m_healthPercentages[2], 0.4f);
  EXPECT_FLOAT_EQ(p->m_healthPercentages[3], 0.2f);
  EXPECT_FLOAT_EQ(p->m_blockProbability, 0.25f);
  EXPECT_FLOAT_EQ(p->m_evadeProbability, 0.75f);
  EXPECT_EQ(p->m_maxQuickAttacksBeforeBlock, 7u);
  EXPECT_EQ(p->m_blockHoldTime, 1500u);
  EXPECT_EQ(p->m_quickPatternRecognitionLimit, 3u);
  EXPECT_EQ(p->m_chargedPatternRecognitionLimit, 2u);
  EXPECT_FLOAT_EQ(p->m_counterProbability, 0.1f);
  EXPECT_FLOAT_EQ(p->m_mercyProbabilities[2], 0.4f);
  EXPECT_FLOAT_EQ(p->m_firearmDropOnDeathProbability, 0.9f);
  EXPECT_FLOAT_EQ(p->m_firearmMaximumAmmoPercentageOnDeath, 0.6f);
  EXPECT_FLOAT_EQ(p->m_firearmMinimumAmmoPercentageOnDisarm, 0.2f);
  EXPECT_FLOAT_EQ(p->m_meleeDropOnDeathPercentage, 0.05f);
  EXPECT_FLOAT_EQ(p->m_weaponPickupDelaySec, 4.0f);
  EXPECT_FLOAT_EQ(p->m_weaponPickupRadius, 9.0f);
}

// Designer counts of 0 (or below) keep a limit of 0 instead of wrapping.
TEST_F(CombatBehaviorProfile, CountsAndHoldTimesStayInTheirWords) {
  struct Case {
    std::uint32_t quick;
    float hold;
    std::uint32_t limit, holdMs;
  };
  // The limit is the count less one, so 1 gives 0, while 0 and 0xFFFFFFFF (-1 when read as signed)
  // must not wrap to a huge limit. 1e12 seconds is 1e15 ms, far more than 32 bits hold, so the
  // hold time stops at 0xFFFFFF00, the largest float below 2^32.
  for (const Case& c : {Case{1, 0.0f, 0, 0}, Case{0, -2.0f, 0, 0}, Case{0xFFFFFFFFu, 1e12f, 0, 0xFFFFFF00u}}) {
    CombatBehavior* p = Profile([&](W::ChunkedPacketWriter& w) { w.Word(42, c.quick).Float(40, c.hold); });
    EXPECT_EQ(p->m_quickPatternRecognitionLimit, c.limit) << c.quick;
    EXPECT_EQ(p->m_blockHoldTime, c.holdMs) << c.hold;
  }
}

TEST_F(CombatBehaviorProfile, PatternsResolveOnceAtPostSpawn) {
  MeleePattern* first = Pattern(guid128_t(0xCB, 1, 0, 1));
  MeleePattern* counter = Pattern(guid128_t(0xCB, 1, 0, 3));
  CombatBehavior* p = Profile([](W::ChunkedPacketWriter& w) {
    w.Float(0, 1.0f).Float(1, 0.0f).Float(2, 0.0f).Float(3, 0.0f).Float(4, 0.0f).Float(5, 0.0f);
    // Command 7 holds the odds of the first pattern and 8 its GUID; 41 names the counter pattern,
    // which is asked for as index -1.
    w.Float(7, 1.0f).Guid(8, guid128_t(0xCB, 1, 0, 1));
    w.Float(9, 2.0f);  // a second pattern's odds without its GUID
    w.Guid(41, guid128_t(0xCB, 1, 0, 3));
  });
  EXPECT_EQ(p->GetMeleePattern(0), nullptr) << "nothing is resolved before post-spawn";
  PostSpawn(*p);
  EXPECT_EQ(p->GetMeleePattern(0), first);
  EXPECT_EQ(p->GetMeleePattern(1), nullptr);
  EXPECT_EQ(p->GetMeleePattern(-1), counter);
  EXPECT_EQ(p->GetMeleePattern(2), nullptr);
  EXPECT_EQ(p->GetMeleePattern(-2), nullptr);
  EXPECT_FLOAT_EQ(p->m_attackProbabilities[CombatBehavior::PATTERN2], 0.0f) << "clear GUID drops the odds";
  // Once the second pattern's 2 is dropped, 1 and 1 remain and give 0.5 each. Had it still
  // counted, the sum would be 4 and both would be 0.25.
  EXPECT_FLOAT_EQ(p->m_attackProbabilities[CombatBehavior::IDLE], 0.5f);
  EXPECT_FLOAT_EQ(p->m_attackProbabilities[CombatBehavior::PATTERN1], 0.5f);
  // Once: a second post-spawn message finds the handler unlinked.
  patterns.clear();
  EXPECT_EQ(p->GetMeleePattern(0), nullptr) << "the safe pointer empties with the pattern";
  PostSpawn(*p);
  EXPECT_FLOAT_EQ(Sum(*p), 1.0f);
}

TEST_F(CombatBehaviorProfile, APatternGuidNamingNothingLeavesItNull) {
  CombatBehavior* p = Profile([](W::ChunkedPacketWriter& w) {
    w.Float(7, 1.0f).Guid(8, guid128_t(0xCB, 9, 9, 9)).Guid(41, guid128_t(0xCB, 9, 9, 8));
  });
  PostSpawn(*p);
  EXPECT_EQ(p->GetMeleePattern(0), nullptr);
  EXPECT_EQ(p->GetMeleePattern(-1), nullptr);
  // The test holds the odds to a sum of 1 but does not say which attack gets the share of the
  // missing pattern.
  EXPECT_FLOAT_EQ(Sum(*p), 1.0f);
}

// A profile destroyed before its post-spawn takes its link with it: the
// next post-spawn sent reaches no freed memory.
TEST_F(CombatBehaviorProfile, AProfileGoneBeforeItsPostSpawnLeavesNoLink) {
  PXD::CEventId id;
  // This registration stays open for the whole test, since the counting below walks the list that
  // hangs from id.pEventId.
  PXD::CEventHandler::RegisterMsg(id, "iMsgPostSpawnInitialize");
  const auto links = [&] {
    int n = 0;
    // Only links that still have a handler are counted, so a link left in the list with its
    // handler cleared counts as gone.
    for (const PXD::CLinkedMsg* l = id.pEventId->FirstLink(); l != nullptr; l = l->p_next) n += l->pCEventHandler != nullptr;
    return n;
  };
  // Other objects may already listen for this message, so the test compares with this count and
  // not with zero.
  const int before = links();
  CombatBehavior* p = Profile();
  EXPECT_EQ(before + 1, links());
  // Makes sure that the pop_back below destroys this very profile.
  ASSERT_EQ(p, profiles.back().get());
  profiles.pop_back();
  EXPECT_EQ(before, links());
  PXD::CEventHandler::UnRegisterMsg(id);
}

TEST_F(CombatBehaviorProfile, RandomTimes) {
  CombatBehavior* p = Profile();
  using R = CombatBehavior;
  // Equal bounds give exactly that time. With the bounds the wrong way round, as for KO_TIME with
  // 6 and 5, the high one is the answer.
  p->m_meleeTimeRangeLow[R::STUN_TIME] = 5.0f, p->m_meleeTimeRangeHigh[R::STUN_TIME] = 5.0f;
  p->m_meleeTimeRangeLow[R::KO_TIME] = 6.0f, p->m_meleeTimeRangeHigh[R::KO_TIME] = 5.0f;
  p->m_meleeTimeRangeLow[R::KNEEL_TIME] = 1.0f, p->m_meleeTimeRangeHigh[R::KNEEL_TIME] = 3.0f;
  p->m_meleeTimeRangeLow[R::DISARM_TIME] = -4.0f, p->m_meleeTimeRangeHigh[R::DISARM_TIME] = -3.0f;
  p->m_meleeTimeRangeLow[R::COMBAT_IDLE_TIME] = std::nanf("");
  for (int i = 0; i < 50; ++i) {
    EXPECT_FLOAT_EQ(p->GetMeleeTimeRandom(R::STUN_TIME), 5.0f);
    EXPECT_FLOAT_EQ(p->GetMeleeTimeRandom(R::KO_TIME), 5.0f);
    // Drawn once into a local, so that both bounds are checked against the same draw.
    const float t = p->GetMeleeTimeRandom(R::KNEEL_TIME);
    EXPECT_GE(t, 1.0f);
    EXPECT_LE(t, 3.0f);
    EXPECT_FLOAT_EQ(p->GetMeleeTimeRandom(R::DISARM_TIME), 0.0f) << "a negative time is none";
    EXPECT_FLOAT_EQ(p->GetMeleeTimeRandom(R::COMBAT_IDLE_TIME), 0.0f) << "not a number is none";
  }
  EXPECT_FLOAT_EQ(p->GetMeleeTimeRandom(static_cast<R::MeleeTimeRanges>(11)), 0.0f);
  // The escapes add the player's grab-hold tuner; without a player, nothing.
  p->m_meleeTimeRangeLow[R::GRAB_ESCAPE_HIGH_HEALTH] = p->m_meleeTimeRangeHigh[R::GRAB_ESCAPE_HIGH_HEALTH] = 0.0f;
  EXPECT_FLOAT_EQ(p->GetMeleeTimeRandom(R::GRAB_ESCAPE_HIGH_HEALTH), 0.0f);
  player = MakePlayer();
  ASSERT_NE(player, nullptr);
  player->m_playerSettings.m_grabHoldTuner = 1.5f;
  EXPECT_FLOAT_EQ(p->GetMeleeTimeRandom(R::GRAB_ESCAPE_HIGH_HEALTH), 1.5f);
  p->m_meleeTimeRangeLow[R::STRANGLE_ESCAPE] = p->m_meleeTimeRangeHigh[R::STRANGLE_ESCAPE] = 2.0f;
  // The range gives exactly 2 and the tuner adds 1.5, hence 3.5. The static helper below gives the
  // same sum for a bare attribute value.
  EXPECT_FLOAT_EQ(p->GetMeleeTimeRandom(R::STRANGLE_ESCAPE), 3.5f);
  EXPECT_FLOAT_EQ(CombatBehavior::GetGrabTimeFromAttribute(2.0f), 3.5f);
  EXPECT_FLOAT_EQ(p->GetMeleeTimeRandom(R::STUN_TIME), 5.0f) << "other ranges get no tuner";
}

TEST_F(CombatBehaviorProfile, DropsAndClipFill) {
  CombatBehavior* p = Profile();
  p->m_firearmMinimumAmmoPercentageOnDeath = 0.25f;
  p->m_firearmMaximumAmmoPercentageOnDeath = 0.75f;
  p->m_firearmMinimumAmmoPercentageOnDisarm = 0.5f;
  p->m_firearmMaximumAmmoPercentageOnDisarm = 0.5f;
  bool belowMinimum = false;
  for (int i = 0; i < 200; ++i) {
    const float fill = p->PercentageOfClipInDeathWeapon();
    EXPECT_GE(fill, 0.0f);
    EXPECT_LE(fill, 0.75f);
    // Draws may fall anywhere from 0 to the maximum, so one below 0.25 has to turn up. If they are
    // spread evenly over 0 to 0.75, a third of them do, and 200 misses in a row are as good as
    // impossible.
    belowMinimum = belowMinimum || fill < 0.25f;
    EXPECT_FLOAT_EQ(p->PercentageOfClipInDisarmedWeapon(), 0.5f) << "no draw when the maximum does not exceed";
  }
  EXPECT_TRUE(belowMinimum) << "the minimum does not raise the draw";
  // Certain and impossible drops, forced or not.
  p->m_meleeDropOnDisarmPercentage = 0.0f;
  // The argument does not force a drop: a chance of 0 stays 0. What it does is leave the player's
  // disarm tuner out, as the zero tuner further down shows.
  EXPECT_FALSE(p->ShouldMeleeDropOnDisarm(true));
  p->m_firearmDropOnDisarmProbability = 1.0f;
  EXPECT_TRUE(p->ShouldFirearmDropOnDisarm(true));
  EXPECT_TRUE(p->ShouldFirearmDropOnDisarm(false)) << "no player: the tuner counts as 1";
  player = MakePlayer();
  ASSERT_NE(player, nullptr);
  player->m_playerSettings.m_disarmTuner = 0.0f;
  int dropped = 0;
  for (int i = 0; i < 50; ++i) dropped += p->ShouldFirearmDropOnDisarm(false) ? 1 : 0;
  // A draw of exactly 0 can still pass against a chance of 0, so the test asks for fewer than 50
  // drops and not for none.
  EXPECT_LT(dropped, 50) << "a zero tuner leaves only a draw of 0";
  EXPECT_TRUE(p->ShouldFirearmDropOnDisarm(true));
  p->m_firearmDropOnDeathProbability = 1.0f;
  // Below 0 rather than 0, so that even a draw of 0 cannot let the weapon drop.
  p->m_meleeDropOnDeathPercentage = -1.0f;
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(p->ShouldFirearmDropOnDeath());
    EXPECT_FALSE(p->ShouldMeleeDropOnDeath());
  }
}

}  // namespace
