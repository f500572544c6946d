// The sentient's damage rules on characters made from writer-built packets:
// immunity, non-lethal hits, blocking, the damage-over-time window behind
// stuns, knock-outs and kneeling, forced kills, regeneration under its
// ceiling, electrocution, bruises in the clump, and punch damage by level.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "character_test_support.h"
#include "engine/core/clump.h"
#include "engine/core/world.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/graphics/shader_parameter_clump_plugin.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/player/player_state_machines.h"
#include "modules/sentient/sentient.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"
#include "physics/world_object_properties.h"
#include "physkit/shape.h"
#include "foundation/default_allocator.h"
#include "framework/modules/impact/impact_surface_matrix.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "support/channel_reports.h"
#include "writers/impact_surface_matrix_writer.h"

namespace {

using TULM::Modules::Sentient;
using TULM::WeaponUtils::DamageData;
namespace WU = TULM::WeaponUtils;

// A real Sentient with two taps for the tests: the fist modifier comes from a plain field, and a
// stun is counted before the base method runs, so the ordinary stun effects still happen and can
// be checked beside the count.
class Victim : public Sentient {
 public:
  explicit Victim(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
  float GetFistModifier() const override { return fistModifier; }
  void TriggerStunTarget() override {
    ++stuns;
    Sentient::TriggerStunTarget();
  }
  float fistModifier = 0.0f;
  int stuns = 0;
};

// Counts the messages a character sends to its targets.
class Listener : public PXD::CEventHandler {
 public:
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(watched)) ++count;
  }
  // Compared against every incoming message, so it has to be filled in by RegisterMsg before the
  // listener is linked.
  PXD::CEventId watched;
  int count = 0;
};

// The clump's bruise slot is a plug-in of the world family.
bool Plugins() {
  // The && keeps the order: the clump plug-in is attached only once the world plug-in has
  // succeeded, and a failure of either makes engine.Start fail the test.
  return TULM_ZpWorldPluginAttach() && TULM::ShaderParams::Runtime::ShaderParameterClumpPlugin_Attach();
}

class SentientDamage : public ::testing::Test {
 protected:
  // A failed engine start returns from here at once, so nothing after it is opened. The clock is a
  // global that tests may advance, which is why each test sets it to the same 100000 ms.
  void SetUp() override {
    ASSERT_TRUE(engine.Start(&Plugins));
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Open();
    TULM::Time::g_simTimeElapsedMSec = 100000;
  }
  // Characters are destroyed first, while the logic and the engine they were built on are still
  // running; closing those earlier would leave destructors working on systems that are gone.
  void TearDown() override {
    made.clear();
    PXD::MainLoop::Logic::Close();
    engine.Stop();
  }
  // The vector holds pointers, so references returned earlier stay valid when a later call makes
  // it grow. The stun and pain limits of 1000 lie far above the 100 health a character starts
  // with, so neither plays a part until a test lowers it.
  Victim& Make() {
    made.push_back(engine.Make<Victim>("Victim", [](quillmoor::writers::ChunkedPacketWriter& w) { w.Section("Sentient"); }));
    Victim& v = *made.back();
    v.m_sentientSettings.m_knockOutPercentage = 0.2f;
    v.m_sentientSettings.m_kneelPercentage = 0.5f;
    v.m_sentientSettings.m_stunThreshold = 1000.0f;
    v.m_sentientSettings.m_painThreshold = 1000.0f;
    return v;
  }
  // The inflictor is left at its default, so a test that needs an attacker sets m_inflictor
  // itself.
  static DamageData Hit(float amount, WU::DamageType type = WU::DAMAGE_TYPE_HAND_TO_HAND,
                        WU::DamageLevel level = WU::DAMAGE_LEVEL_MEDIUM) {
    DamageData d;
    d.m_amount = amount;
    d.m_type = type;
    d.m_level = level;
    return d;
  }
  // The hit delivered as the game delivers it, through the message.
  static void Send(Sentient& s, DamageData d) {
    // The data is a copy living in this call, so the handler has to finish with it before the send
    // returns. Changes the handler makes to the record are not seen by the caller; tests that
    // check a reduced amount call ProcessDamage directly.
    PXD::CEventHandler::SendMsgToEventHandler(WU::iMsgDamage, &s, static_cast<PXD::IMsgData*>(&d));
  }

  // Declared before the characters, and members are destroyed in reverse order, so the engine
  // outlives them even without the explicit clear in TearDown.
  chartest::EngineUp engine;
  std::vector<std::unique_ptr<Victim>> made;
};

TEST_F(SentientDamage, TheDamageMessageReachesProcessDamage) {
  Victim& v = Make();
  // Without a registered id the health check below could fail for a reason that has nothing to do
  // with damage, so this stops the test first.
  ASSERT_FALSE(WU::iMsgDamage.IsNull());
  Send(v, Hit(12.5f));
  EXPECT_FLOAT_EQ(87.5f, v.GetHealth());
  EXPECT_FLOAT_EQ(12.5f, v.m_lastDamageRecord.m_amount);
}

TEST_F(SentientDamage, ANonLethalHitLeavesOneAndDeathIsFinal) {
  Victim& v = Make();
  v.SetHealth(5.0f);
  DamageData d = Hit(10.0f);
  d.m_damageFlags.mFlags |= DamageData::kFlagNonLethal;
  // 5 - 10 would be -5; the non-lethal flag holds the result at 1 rather than 0, so the character
  // stays alive.
  v.ProcessDamage(1000, d);
  EXPECT_FLOAT_EQ(1.0f, v.GetHealth());
  EXPECT_FALSE(v.IsDead());
  // A lethal hit; then a dead character takes nothing further, keeps its
  // last record and has no regeneration left.
  DamageData lethal = Hit(50.0f);
  v.ProcessDamage(2000, lethal);
  EXPECT_TRUE(v.IsDead());
  EXPECT_FLOAT_EQ(0.0f, v.m_regenHealth);
  // Type and amount both differ from the killing hit, so overwriting the record would show in
  // either of the two checks that follow.
  DamageData more = Hit(7.0f, WU::DAMAGE_TYPE_GUN);
  v.ProcessDamage(3000, more);
  EXPECT_EQ(WU::DAMAGE_TYPE_HAND_TO_HAND, v.m_lastDamageRecord.m_type);
  EXPECT_FLOAT_EQ(50.0f, v.m_lastDamageRecord.m_amount);
}

TEST_F(SentientDamage, InvulnerabilityAndGroupsHoldUnlessForced) {
  Victim& v = Make();
  v.m_GameplayFlags |= TULM::Modules::SENTIENT_FLAG_ISINVULNERABLE;
  DamageData d = Hit(20.0f);
  v.ProcessDamage(10000, d);
  EXPECT_FLOAT_EQ(100.0f, v.GetHealth());
  EXPECT_FLOAT_EQ(0.0f, v.m_lastDamageRecord.m_amount);  // the hit is still recorded
  // Immunity does not skip the damage-over-time bookkeeping: the current entry carries the time of
  // the hit that did nothing.
  EXPECT_EQ(10000u, v.m_timestampBuckets[v.m_currentBucket].timestamp);
  // Behaviour flag 59 lets damage through although the invulnerable bit is still set, so the same
  // 20 points now leave 80.
  v.SetBehaviorFlag(59, true);
  DamageData forced = Hit(20.0f);
  v.ProcessDamage(1500, forced);
  EXPECT_FLOAT_EQ(80.0f, v.GetHealth());

  // A member of the group the character is impervious to does nothing.
  TULM::Framework::GroupManager groups(64, 2);
  const int handle = groups.ReserveGroup("Friends");
  Victim& w = Make();
  Victim& friendly = Make();
  groups.AddToGroupByHandle(friendly, handle);
  w.SetImperviousToGroup(TULM::Framework::GroupManager::GetGroupID("Friends"));
  EXPECT_TRUE(w.IsImperviousTo(&friendly));
  DamageData fromFriend = Hit(30.0f);
  // Imperviousness is decided by who inflicted the hit, so the record must name the group member;
  // the first hit is dropped for that reason alone.
  fromFriend.m_inflictor = &friendly;
  w.ProcessDamage(1000, fromFriend);
  EXPECT_FLOAT_EQ(100.0f, w.GetHealth());
  // Only the group setting changes between the two hits. The same 30 points from the same
  // inflictor now land and leave 70.
  w.ClearImperviousToGroup();
  DamageData again = Hit(30.0f);
  again.m_inflictor = &friendly;
  w.ProcessDamage(1000, again);
  EXPECT_FLOAT_EQ(70.0f, w.GetHealth());
  // The group manager is a local and dies with this body, while the character lives on until
  // TearDown, so the membership is undone while both exist.
  groups.RemoveFromAllGroups(friendly);
}

TEST_F(SentientDamage, DamageOverTimeBucketsAndTheirWindow) {
  Victim& v = Make();
  // The ring starts at entry 0 with time 0. A hit at 10000 is more than 2500 ms after that, so it
  // moves on to entry 1 instead of filling entry 0.
  v.RegisterDamageForDamageOverTime(10.0f, 10000);  // a new entry after the empty one
  const std::uint32_t first = v.m_currentBucket;
  EXPECT_EQ(1u, first);
  // Adding to an entry keeps its start time. If this hit moved the start to 12499, the one at
  // 12500 would join it rather than open entry 2.
  v.RegisterDamageForDamageOverTime(5.0f, 12499);  // 2499 ms later: the same entry
  EXPECT_EQ(first, v.m_currentBucket);
  v.RegisterDamageForDamageOverTime(1.0f, 12500);  // 2500 after the entry's start: a new one
  EXPECT_EQ(first + 1, v.m_currentBucket);
  EXPECT_FLOAT_EQ(16.0f, v.GetAccumulatedDamage(15000));
  // Only entries younger than 12500 ms count.
  EXPECT_FLOAT_EQ(16.0f, v.GetAccumulatedDamage(22499));
  // At 22500 the entry begun at 10000 is exactly 12500 ms old and drops out with its 15 points,
  // leaving the 1 point registered at 12500. The limit is therefore exclusive, and a whole entry
  // ages by its start time, not by its latest hit.
  EXPECT_FLOAT_EQ(1.0f, v.GetAccumulatedDamage(22500));
  EXPECT_FLOAT_EQ(0.0f, v.GetAccumulatedDamage(25000));
  // The ring wraps after five entries; the sixth overwrites the first.
  for (std::uint32_t i = 0; i < 5; ++i) v.RegisterDamageForDamageOverTime(2.0f, 40000 + 3000 * i);
  // The hits are 3000 ms apart, so each opens a new entry: from 2 the index goes 3, 4, 0, 1 and
  // back to 2.
  EXPECT_EQ((first + 1 + 5) % 5, v.m_currentBucket);
  // The oldest entry, from 40000, is 12000 ms old here and still counts, so the sum is 5 times 2.
  // The earlier 16 points were overwritten or are too old.
  EXPECT_FLOAT_EQ(10.0f, v.GetAccumulatedDamage(52000));
  v.ClearDamageOverTime();
  EXPECT_FLOAT_EQ(0.0f, v.GetAccumulatedDamage(52000));
}

TEST_F(SentientDamage, KnockOutAtEqualityKneelStrictAndStunByAccumulation) {
  struct Case {
    float health;
    std::uint32_t expected;
  };
  // With limits of 0.2 and 0.5 of 100 health, exactly 20 left already knocks out, while exactly 50
  // does not yet kneel and 49 does. The mask 0x1C covers the knock-out bit 0x4 and the two bits,
  // 0x18, that kneeling sets together.
  for (const Case& c : {Case{20.0f, 0x4u}, Case{19.0f, 0x4u}, Case{50.0f, 0x0u}, Case{49.0f, 0x18u}}) {
    Victim& v = Make();
    DamageData d = Hit(100.0f - c.health, WU::DAMAGE_TYPE_GUN);
    v.ProcessDamage(1000, d);
    EXPECT_EQ(c.expected, v.m_characterFlags.mFlags & 0x1Cu) << c.health;
  }
  // Guarded characters neither fall nor are knocked out.
  Victim& guarded = Make();
  // A hit of 90 would leave 10, below both limits, yet with behaviour flag 34 set none of the
  // three bits may appear.
  guarded.SetBehaviorFlag(34, true);
  DamageData low = Hit(90.0f, WU::DAMAGE_TYPE_GUN);
  guarded.ProcessDamage(1000, low);
  EXPECT_EQ(0u, guarded.m_characterFlags.mFlags & 0x1Cu);

  Victim& s = Make();
  s.m_sentientSettings.m_stunThreshold = 15.0f;
  DamageData a = Hit(8.0f);
  s.ProcessDamage(1000, a);
  EXPECT_EQ(0, s.stuns);
  DamageData b = Hit(8.0f);
  // 3000 ms after the first hit this falls into a new entry, but both are inside the window: 8
  // alone stays below 15, 8 + 8 = 16 passes it. This shows that the sum stuns, not the single hit.
  s.ProcessDamage(4000, b);
  EXPECT_EQ(1, s.stuns);
  EXPECT_NE(0u, s.m_characterFlags.mFlags & 0x2u);
  // A gun hit adds nothing to the window, and a kneeling character is not stunned.
  Victim& k = Make();
  k.m_sentientSettings.m_stunThreshold = 5.0f;
  // The hit of 8 is above the limit of 5 and would stun a standing character, so posture 1 is what
  // prevents it.
  k.m_posture = 1;
  DamageData c = Hit(8.0f);
  k.ProcessDamage(1000, c);
  EXPECT_EQ(0, k.stuns);
}

TEST_F(SentientDamage, BlockingReducesCountsAndBreaks) {
  Victim& v = Make();
  v.SetBehaviorFlag(34, true);
  v.m_blockDamage.m_numHits = 3;
  DamageData heavy = Hit(40.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, WU::DAMAGE_LEVEL_HEAVY);
  v.ProcessDamage(1000, heavy);
  // The reduction is written back into the caller's record, which is why the test can read the
  // blocked amount from the object it passed in.
  EXPECT_FLOAT_EQ(0.0f, heavy.m_amount);
  // The full block under flag 34 also clears the count of 3 left by earlier blocked hits.
  EXPECT_EQ(0u, v.m_blockDamage.m_numHits);
  EXPECT_FLOAT_EQ(100.0f, v.GetHealth());

  Victim& b = Make();
  b.SetBehaviorFlag(10, true);
  // Set far out of reach so that the hits below exercise only the counting and the table, without
  // breaking the block.
  b.m_sentientSettings.m_numberOfBlocksTuner = 100;
  // Heavy adds 2, light 1, capped at 5; the table's entry at the count reduces.
  for (float f : {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f}) b.m_blockDamage.m_punchBlockDamage[static_cast<int>(f * 10)] = f;
  // CalculateBlockDamage takes its time in seconds, unlike ProcessDamage, which is given
  // milliseconds. The table filled above holds 0.1 times its index.
  DamageData h = Hit(10.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, WU::DAMAGE_LEVEL_HEAVY);
  b.CalculateBlockDamage(1.0f, h);
  EXPECT_FLOAT_EQ(10.0f, h.m_amount);  // entry 0 absorbs nothing
  EXPECT_EQ(2u, b.m_blockDamage.m_numHits);
  DamageData l = Hit(10.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, WU::DAMAGE_LEVEL_LIGHT);
  b.CalculateBlockDamage(2.0f, l);
  // The table is read with the count before this hit is added: the heavy blow left 2, entry 2 is
  // 0.2, and 10 * (1 - 0.2) = 8. Only then does the light blow raise the count to 3.
  EXPECT_FLOAT_EQ(8.0f, l.m_amount);
  EXPECT_EQ(3u, b.m_blockDamage.m_numHits);
  for (int i = 0; i < 3; ++i) {
    DamageData more = Hit(10.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, WU::DAMAGE_LEVEL_HEAVY);
    b.CalculateBlockDamage(3.0f, more);
  }
  // Three heavy blows would bring 3 up to 9; the cap keeps the count at 5, the last index the test
  // fills in the table.
  EXPECT_EQ(5u, b.m_blockDamage.m_numHits);
  // More than 3 s after the last blocked hit the table starts again.
  DamageData late = Hit(10.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, WU::DAMAGE_LEVEL_LIGHT);
  b.CalculateBlockDamage(6.5f, late);
  // The last blocked hit came at 3.0, so 3.5 s have passed: the count falls back to 0, entry 0
  // absorbs nothing, and this light blow then makes the count 1.
  EXPECT_FLOAT_EQ(10.0f, late.m_amount);
  EXPECT_EQ(1u, b.m_blockDamage.m_numHits);
  EXPECT_FALSE(b.GetBehaviorFlag(13));
  // Enough hits towards the break, or any other damage, break the block.
  b.m_sentientSettings.m_numberOfBlocksTuner = 4;
  b.m_blockDamage.m_numHitsTowardsBlockBreak = 3;
  DamageData breaker = Hit(1.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, WU::DAMAGE_LEVEL_LIGHT);
  // The hit takes the separate break count from 3 to the limit of 4. Flag 13 reports the broken
  // block, and the break count starts again from 0.
  b.CalculateBlockDamage(7.0f, breaker);
  EXPECT_TRUE(b.GetBehaviorFlag(13));
  EXPECT_EQ(0u, b.m_blockDamage.m_numHitsTowardsBlockBreak);
  b.SetBehaviorFlag(13, false);
  DamageData gun = Hit(1.0f, WU::DAMAGE_TYPE_GUN);
  // The break count was just reset to 0, so it is the damage type alone that breaks the block
  // here.
  b.CalculateBlockDamage(7.5f, gun);
  EXPECT_TRUE(b.GetBehaviorFlag(13));
}

TEST_F(SentientDamage, ForceKillAndTakeDamageBuildTheirRecords) {
  Victim& v = Make();
  v.SetHealth(30.0f);
  v.ForceKill(WU::DAMAGE_TYPE_GUN, nullptr);
  // The recorded amount is far more than the 30 health that was left, so the forced kill does not
  // depend on an exact match with the remaining health.
  EXPECT_FLOAT_EQ(120.0f, v.m_lastDamageRecord.m_amount);
  EXPECT_EQ(WU::DAMAGE_LEVEL_MAX, v.m_lastDamageRecord.m_level);
  EXPECT_NE(0u, v.m_lastDamageRecord.m_damageFlags.mFlags & DamageData::kFlagNoFaceToFace);
  EXPECT_TRUE(v.IsDead());
  const std::uint32_t before = v.m_lastDamageRecord.m_time;
  // With the clock moved on, a second record would carry a later time. An unchanged m_time
  // therefore proves that the call on a dead character wrote nothing.
  TULM::Time::g_simTimeElapsedMSec += 500;
  v.ForceKill(WU::DAMAGE_TYPE_GUN, nullptr);  // nothing on the dead
  EXPECT_EQ(before, v.m_lastDamageRecord.m_time);

  Victim& w = Make();
  Victim& by = Make();
  by.SetPosition(ZwV3d{3.0f, 0.0f, 4.0f});
  // A negative amount must not heal: health stays at 100 instead of becoming 105. The record is
  // still written, with a medium level filled in and the inflictor's position as the origin.
  w.TakeDamage(-5.0f, WU::DAMAGE_TYPE_GUN, &by, false);
  EXPECT_FLOAT_EQ(100.0f, w.GetHealth());
  EXPECT_EQ(WU::DAMAGE_LEVEL_MEDIUM, w.m_lastDamageRecord.m_level);
  EXPECT_EQ(&by, w.m_lastDamageRecord.m_inflictor.Get());
  EXPECT_FLOAT_EQ(3.0f, w.m_lastDamageRecord.m_origin.x);
  EXPECT_EQ(0u, w.m_lastDamageRecord.m_damageFlags.mFlags & DamageData::kFlagNoFaceToFace);
}

TEST_F(SentientDamage, RegenerationStopsAtTheCeilingThatHitsLower) {
  Victim& v = Make();
  v.m_sentientSettings.m_painThreshold = 10.0f;
  v.m_sentientSettings.m_regHealthPerSec = 8.0f;
  DamageData d = Hit(30.0f, WU::DAMAGE_TYPE_GUN);
  v.ProcessDamage(1000, d);
  // The hit leaves 70, and the pain threshold of 10 puts the ceiling at 70 + 10 = 80: only the
  // last 10 points of a blow can grow back.
  EXPECT_FLOAT_EQ(80.0f, v.m_regenHealth);
  v.RegenerateHealth();
  EXPECT_FLOAT_EQ(70.0f + 8.0f * Sentient::GetFrameTime(), v.GetHealth());
  // The 10 missing points take 1.25 s at 8 per second, so about a hundred calls reach the ceiling
  // as long as a frame lasts roughly 12.5 ms or more. The exact 80 afterwards shows that the last
  // step is clamped.
  for (int i = 0; i < 100; ++i) v.RegenerateHealth();
  EXPECT_FLOAT_EQ(80.0f, v.GetHealth());
}

TEST_F(SentientDamage, ElectrocutionContinuesThroughTheMessageUntilCleared) {
  Victim& v = Make();
  // A rate per second, scaled by the frame time on each call; the first hit's own amount of 1 is
  // taken separately.
  v.m_ElectrocutionDamage = 4.0f;
  DamageData d = Hit(1.0f, WU::DAMAGE_TYPE_ELECTROCUTION);
  v.ProcessDamage(1000, d);
  EXPECT_TRUE(v.GetBehaviorFlag(74));
  EXPECT_FLOAT_EQ(99.0f, v.GetHealth());
  v.ProcessElectrocutionDamage();
  const float after = 99.0f - 4.0f * Sentient::GetFrameTime();
  EXPECT_FLOAT_EQ(after, v.GetHealth());
  EXPECT_EQ(WU::DAMAGE_TYPE_ELECTROCUTION, v.m_lastDamageRecord.m_type);
  EXPECT_EQ(nullptr, v.m_lastDamageRecord.m_inflictor.Get());
  // Flag 74 drives the continued damage. Once it is cleared the same call changes nothing, so
  // whoever ends the electrocution has to clear it.
  v.SetBehaviorFlag(74, false);
  v.ProcessElectrocutionDamage();
  EXPECT_FLOAT_EQ(after, v.GetHealth());
}

TEST_F(SentientDamage, BruisesLiveInTheClumpAndFadeByTheHour) {
  Victim& v = Make();
  ZpClump* own = v.GetClump();
  ASSERT_NE(nullptr, own);
  // The clump is kept in own and attached again below, so the test relies on detaching not
  // destroying it.
  v.Entity::SetClump(nullptr);
  v.SetBruise(0.5f);  // no clump: nothing
  EXPECT_FLOAT_EQ(0.0f, v.GetBruiseAmount());
  EXPECT_FALSE(v.GetBehaviorFlag(63));
  v.Entity::SetClump(own);
  v.SetBruise(1.5f);
  // Amounts are clamped to the range 0 to 1, here 1.5 to 1. Flag 63 follows the amount: set while
  // there is a bruise and cleared when it is set back to 0.
  EXPECT_FLOAT_EQ(1.0f, v.GetBruiseAmount());
  EXPECT_TRUE(v.GetBehaviorFlag(63));
  v.AddBruise(-0.25f);
  EXPECT_FLOAT_EQ(0.75f, v.GetBruiseAmount());
  v.SetBruise(0.0f);
  EXPECT_FALSE(v.GetBehaviorFlag(63));
  v.SetBruise(-3.0f);
  EXPECT_FLOAT_EQ(0.0f, v.GetBruiseAmount());
  // Without a time-of-day manager bruises stay.
  v.SetBruise(0.6f);
  v.m_BruiseRegenPerc = 0.2f;
  v.HealBruising();
  EXPECT_FLOAT_EQ(0.6f, v.GetBruiseAmount());
  // This goes through the clump alone, with no character involved, yet the character reads the new
  // value back. The amount must therefore be stored in the clump, and a second copy in the
  // character would break this.
  Sentient::SetBruiseOnIGCActorClump(v.GetClump(), 2.0f);
  EXPECT_FLOAT_EQ(1.0f, v.GetBruiseAmount());
  // Has no expectation of its own: it passes when a null clump is tolerated.
  Sentient::SetBruiseOnIGCActorClump(nullptr, 2.0f);
}

TEST_F(SentientDamage, PunchDamageByLevelReachesTheTarget) {
  Victim& attacker = Make();
  attacker.m_sentientSettings.m_LightPunchDamage = 3.0f;
  attacker.m_sentientSettings.m_MediumPunchDamage = 5.0f;
  attacker.m_sentientSettings.m_HardPunchDamage = 9.0f;
  attacker.m_sentientSettings.m_SlamDamage = 11.0f;
  // The modifier is added to 1 before multiplying, so 1.0 doubles each setting: light 3 becomes 6,
  // medium 10, heavy 18, slam 22. A stun blow uses the light amount, and the max level has no
  // punch amount.
  attacker.fistModifier = 1.0f;
  struct Case {
    WU::DamageLevel level;
    float amount;
  };
  for (const Case& c : {Case{WU::DAMAGE_LEVEL_LIGHT, 6.0f}, Case{WU::DAMAGE_LEVEL_MEDIUM, 10.0f},
                        Case{WU::DAMAGE_LEVEL_HEAVY, 18.0f}, Case{WU::DAMAGE_LEVEL_SLAM, 22.0f},
                        Case{WU::DAMAGE_LEVEL_MAX, 0.0f}, Case{WU::DAMAGE_LEVEL_STUN, 6.0f}}) {
    Victim& target = Make();
    // The flag is static and outlives a blow, so it is cleared before each one; otherwise the
    // check at the end of the loop could pass on the previous round's value.
    TULM::Modules::PlayerH2HSM::setDamageDelt(false);
    attacker.DealPunchDamage(&target, c.level, 7, ZwV3d{1.0f, 1.0f, 1.0f}, true, nullptr, false);
    EXPECT_FLOAT_EQ(100.0f - c.amount, target.GetHealth()) << c.level;
    // This holds for the max level too: a blow of 0 points still writes the target's record and
    // marks damage as dealt.
    EXPECT_EQ(c.level, target.m_lastDamageRecord.m_level);
    EXPECT_EQ(7u, target.m_lastDamageRecord.m_boneHit);
    EXPECT_EQ(&attacker, target.m_lastDamageRecord.m_inflictor.Get());
    EXPECT_NE(0u, target.m_lastDamageRecord.m_damageFlags.mFlags & DamageData::kFlagNoPainReaction);
    EXPECT_TRUE(TULM::Modules::PlayerH2HSM::HasDamageDelt());
  }
  // An undamageable target takes nothing.
  TULM::Modules::PlayerH2HSM::setDamageDelt(false);
  auto item = engine.Make<TULM::Modules::Item>("Item");
  // A plain item does not accept damage, so even a heavy blow must leave the static flag cleared.
  attacker.DealPunchDamage(item.get(), WU::DAMAGE_LEVEL_HEAVY, 0, ZwV3d{0, 0, 0}, false, nullptr, false);
  EXPECT_FALSE(TULM::Modules::PlayerH2HSM::HasDamageDelt());
}

TEST_F(SentientDamage, AHeldMeleeItemScalesTheBlowUnlessTheTargetIsDown) {
  Victim& attacker = Make();
  attacker.m_sentientSettings.m_MediumPunchDamage = 10.0f;
  attacker.fistModifier = 0.5f;
  auto pipe = engine.Make<TULM::Modules::Item>("Item");
  pipe->m_fDamageModifier = 2.0f;
  pipe->m_itemFlags = 0x8;
  pipe->m_meleeHitPoints = 100.0f;
  attacker.SetBehaviorFlag(9, true);
  Victim& standing = Make();
  attacker.DealPunchDamage(&standing, WU::DAMAGE_LEVEL_MEDIUM, 0, ZwV3d{0, 0, 0}, false, pipe.get(), false);
  // 10 * (1 + 0.5) from the fist, times the item's modifier of 2, makes 30. The item loses the
  // same 30 from its own hit points.
  EXPECT_FLOAT_EQ(70.0f, standing.GetHealth());
  EXPECT_FLOAT_EQ(70.0f, pipe->m_meleeHitPoints);
  Victim& down = Make();
  down.m_posture = 2;
  attacker.DealPunchDamage(&down, WU::DAMAGE_LEVEL_MEDIUM, 0, ZwV3d{0, 0, 0}, false, pipe.get(), false);
  // With the target in posture 2 the item is left out altogether: only 10 * 1.5 = 15 is dealt, and
  // the item's hit points stay at 70.
  EXPECT_FLOAT_EQ(85.0f, down.GetHealth());
  EXPECT_FLOAT_EQ(70.0f, pipe->m_meleeHitPoints);
}

TEST_F(SentientDamage, StrangleDamageGoesOnlyToTheLiving) {
  Victim& strangler = Make();
  Victim& held = Make();
  strangler.DealStrangleDamage(&held, 25.0f);
  EXPECT_FLOAT_EQ(75.0f, held.GetHealth());
  EXPECT_NE(0u, held.m_lastDamageRecord.m_damageFlags.mFlags & DamageData::kFlagNoFaceToFace);
  EXPECT_EQ(WU::DAMAGE_LEVEL_MEDIUM, held.m_lastDamageRecord.m_level);
  // A null victim must be ignored; returning at all is the whole check.
  strangler.DealStrangleDamage(nullptr, 25.0f);
}

TEST_F(SentientDamage, KillingAndHittingTellTheAttackersTargets) {
  Victim& attacker = Make();
  Listener hit, killed, died;
  for (auto* l : {&hit, &killed, &died}) {
    const char* name = l == &hit ? "iMsgTestHitSomeone" : l == &killed ? "iMsgTestKilled" : "iMsgTestDied";
    // Registering fills in the id that LinkMsg then uses, so the order of these two calls matters.
    PXD::CEventHandler::RegisterMsg(l->watched, name);
    l->LinkMsg(l->watched);
  }
  attacker.m_hitSomeoneTarget = hit.watched;
  attacker.m_killedTargetTarget = killed.watched;
  Victim& v = Make();
  v.m_deathTarget = died.watched;
  DamageData d = Hit(60.0f);
  d.m_inflictor = &attacker;
  v.ProcessDamage(1000, d);
  EXPECT_EQ(1, hit.count);
  // The first 60 leaves 40 health, so only the hit message goes out. The second blow kills and
  // sends all three, the hit message included.
  EXPECT_EQ(0, killed.count);
  DamageData e = Hit(60.0f);
  e.m_inflictor = &attacker;
  v.ProcessDamage(2000, e);
  EXPECT_EQ(2, hit.count);
  EXPECT_EQ(1, killed.count);
  EXPECT_EQ(1, died.count);
  // Both characters outlive this body, so their target ids are emptied before the messages are
  // unregistered; otherwise they would keep ids that no longer stand for a message.
  attacker.m_hitSomeoneTarget = PXD::CEventId();
  attacker.m_killedTargetTarget = PXD::CEventId();
  v.m_deathTarget = PXD::CEventId();
  for (auto* l : {&hit, &killed, &died}) {
    // The listeners are locals, so each is unlinked before it goes out of scope, and before its id
    // is given up.
    l->UnLinkMsg(l->watched);
    PXD::CEventHandler::UnRegisterMsg(l->watched);
  }
}

TEST_F(SentientDamage, ImpactEffectsComeFromTheMatrixByBlowAndSurface) {
  quillmoor::writers::ImpactSurfaceMatrixWriter w;
  // Rows and surfaces are referred to by the indices the writer returns. Only the cell for fist on
  // surface 100 is filled; the kick row and surface 101 exist but stay empty, which gives the
  // negative cases below something to find.
  const int fist = w.Impact("fist");
  w.Impact("kick");
  const int head = w.SurfaceType(100);
  w.SurfaceType(101);
  w.Cell(fist, head, static_cast<std::uint16_t>(w.Effect(TULM::Common::guid128_t{0xF1, 0, 100, 1}, "fx_fist")));
  const std::vector<std::uint8_t> bytes = w.Finish();
  TULM::Modules::ImpactSurfaceMatrix ism(TULM::Common::DefaultIAllocator::GetSingletonPtr());
  // The table is added by address and removed by the same address at the end, so the byte vector
  // must stay alive and unchanged in between.
  ASSERT_TRUE(ism.AddTable(1, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
  qmtest::ChannelReports reports(Sentient::ReportChannel());
  Victim& v = Make();
  v.PlayImpactTableVFX("fist", 100, ZwV3d{1.0f, 2.0f, 3.0f}, -1);
  // The id prints as four words of eight hex digits: 0xF1, 0, 100 as 64, and 1.
  EXPECT_NE(std::string::npos, reports.text.find("impact \"fist\" on surface 100: effect 000000f1000000000000006400000001"))
      << reports.text;
  // Cleared so that the fist report just checked cannot be mistaken for output of the four calls
  // that must stay silent.
  reports.text.clear();
  v.PlayImpactTableVFX("fist", 101, ZwV3d{1.0f, 2.0f, 3.0f}, -1);  // an empty cell
  v.PlayImpactTableVFX("kick", 100, ZwV3d{1.0f, 2.0f, 3.0f}, 0);
  v.PlayImpactTableVFX("elbow", 100, ZwV3d{1.0f, 2.0f, 3.0f}, -1);  // no row
  v.PlayImpactTableVFX(nullptr, 100, ZwV3d{1.0f, 2.0f, 3.0f}, -1);
  EXPECT_EQ(std::string::npos, reports.text.find("impact")) << reports.text;
  EXPECT_TRUE(ism.RemoveTable(bytes.data()));
}

TEST_F(SentientDamage, VolumesSwitchByBitAndTheItemVolumeNeedsAHeldMeleeItem) {
  Victim& v = Make();
  EXPECT_FALSE(v.IsWeaponCollisionEnabled(-1));
  v.EnableWeaponCollision(1, WU::DAMAGE_LEVEL_LIGHT, 0x2);
  v.EnableWeaponCollision(4, WU::DAMAGE_LEVEL_HEAVY, 0x8);
  // Index -1 asks whether any volume is on; -2 is no such wildcard and simply answers false.
  EXPECT_TRUE(v.IsWeaponCollisionEnabled(-1));
  EXPECT_TRUE(v.IsWeaponCollisionEnabled(4));
  EXPECT_FALSE(v.IsWeaponCollisionEnabled(2));
  EXPECT_FALSE(v.IsWeaponCollisionEnabled(10));
  EXPECT_FALSE(v.IsWeaponCollisionEnabled(-2));
  EXPECT_EQ(0xAu, v.m_CollisionExclusionFlags.mFlags);  // a blow's exclusions add up
  // Unlike the exclusion bits, the level is not combined: the most recent switch-on decides it for
  // the whole blow.
  EXPECT_EQ(WU::DAMAGE_LEVEL_HEAVY, v.m_DamageLevel);
  ASSERT_EQ(1u, v.GetNumAttackExcludeIds());
  // The attacker's own id opens the list, so a sweep cannot hit the character that makes it.
  EXPECT_EQ(v.GetUID(), v.GetAttackExcludeIds()[0]);
  // Switching off clears the bit now and after the sweep, so none follows.
  v.m_PreviousCollisionFlags.mFlags = v.m_CollisionFlags.mFlags;
  v.DisableWeaponCollision(4);
  EXPECT_EQ(0x2u, v.m_CollisionFlags.mFlags);
  EXPECT_EQ(0x2u, v.m_PreviousCollisionFlags.mFlags);
  // Volumes 1 and 4 were bits 0x12, and bit 0x2 is still on. Exclusions and level belong to the
  // blow rather than to a volume, so switching off either volume resets both.
  EXPECT_EQ(0u, v.m_CollisionExclusionFlags.mFlags);
  EXPECT_EQ(WU::DAMAGE_LEVEL_UNDEF, v.m_DamageLevel);
  v.DisableAllWeaponCollision();
  EXPECT_FALSE(v.IsWeaponCollisionEnabled(-1));

  // The item volume: nothing held, an item of no melee type, one bound to
  // another bone: the volume stays off with no level and no shape.
  const TULM::Havok::ShapeQueryObject& q = v.m_pCollisionShapes.m_collQueryObjects[9];
  v.EnableWeaponCollision(9, WU::DAMAGE_LEVEL_MEDIUM, 0);
  EXPECT_FALSE(v.IsWeaponCollisionEnabled(9));
  EXPECT_EQ(WU::DAMAGE_LEVEL_UNDEF, v.m_DamageLevel);
  auto pipe = engine.Make<TULM::Modules::Item>("Item");
  v.m_pActiveItem = pipe.get();
  v.m_rightWeaponInfo.m_word = 12;
  v.m_leftWeaponInfo.m_word = 13;
  pipe->m_pBindParent = &v;
  pipe->m_parentBoneInfo.m_word = 12;
  // Bone and parent are right here, so type 5 alone has to keep the volume off. The next case
  // reverses this, with a valid type 3 on bone 11, which is neither weapon bone.
  pipe->m_combatAnimType = 5;
  v.EnableWeaponCollision(9, WU::DAMAGE_LEVEL_MEDIUM, 0);
  EXPECT_FALSE(v.IsWeaponCollisionEnabled(9));
  EXPECT_EQ(nullptr, q.m_Collidable.getShape());
  pipe->m_combatAnimType = 3;
  pipe->m_parentBoneInfo.m_word = 11;
  v.EnableWeaponCollision(9, WU::DAMAGE_LEVEL_MEDIUM, 0);
  EXPECT_FALSE(v.IsWeaponCollisionEnabled(9));
  EXPECT_EQ(nullptr, q.m_Collidable.getShape());
  // Held on a weapon bone: a sphere for type 1, a capsule for 2 to 4.
  struct Case {
    std::uint8_t type;
    std::uint32_t bone;
    hkShapeType shape;
  };
  for (const Case& c : {Case{1, 12, HK_SHAPE_SPHERE}, Case{2, 13, HK_SHAPE_CAPSULE}, Case{4, 12, HK_SHAPE_CAPSULE}}) {
    pipe->m_combatAnimType = c.type;
    pipe->m_parentBoneInfo.m_word = c.bone;
    v.EnableWeaponCollision(9, WU::DAMAGE_LEVEL_HEAVY, 0);
    EXPECT_TRUE(v.IsWeaponCollisionEnabled(9)) << int(c.type);
    ASSERT_NE(nullptr, q.m_Collidable.getShape());
    EXPECT_EQ(c.shape, q.m_Collidable.getShape()->getType());
    // The query takes over the bone the item hangs on, so the volume follows the hand that holds
    // it, 12 or 13.
    EXPECT_EQ(c.bone, q.m_BoneInfo.m_word);
    EXPECT_EQ(&v, q.mp_Entity);
  }
  v.DisableWeaponCollision(9);
  EXPECT_EQ(nullptr, q.m_Collidable.getShape());
  // The item is destroyed at the end of this body, before the character, so the raw pointer to it
  // is cleared first.
  v.m_pActiveItem = nullptr;
}

// Something a blow can break: counts the damage it is sent.
class Crate : public TULM::Framework::Entity {
 public:
  explicit Crate(const PXD::CAttributePacket& packet) : Entity(packet, 0) {}
  // A blow skips entities that are not damageable, so without this override no damage message
  // would arrive to be counted.
  bool IsDamageable() const override { return true; }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(WU::iMsgDamage)) ++hits;
    Entity::HandleEvents(msg);
  }
  int hits = 0;
};

class AttackSweeps : public SentientDamage {
 protected:
  void SetUp() override {
    SentientDamage::SetUp();
    // A fatal assertion in the base SetUp returns only from that function. This check keeps the
    // physics from being opened on an engine that did not start.
    if (HasFatalFailure()) return;
    KZPhysicsSystem::RegisterTypes();
    manager = TULM::Havok::HavokManager_Open(false);
    ASSERT_NE(nullptr, manager);
  }
  // Bodies leave the world while it still exists, then the crates they point to are destroyed, and
  // only then is the manager closed. After a failed SetUp the list is empty, so the null manager
  // is not touched.
  void TearDown() override {
    for (hkRigidBody* body : bodies) {
      manager->mp_World->removeEntity(body);
      // Gives up the reference from creation; the world held its own and dropped it with
      // removeEntity.
      body->removeReference();
    }
    bodies.clear();
    crates.clear();
    TULM::Havok::HavokManager_Close();
    SentientDamage::TearDown();
  }
  // A crate of 0.2 half extents at (x, 1, 0), in the world on the object layer.
  Crate& AddCrate(float x) {
    crates.push_back(engine.Make<Crate>("Crate"));
    auto* box = new hkBoxShape(hkVector4(0.2f, 0.2f, 0.2f));
    hkRigidBodyCinfo info;
    info.m_shape = box;
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_position.set(x, 1.0f, 0.0f);
    auto* body = new hkRigidBody(info);
    // The body keeps its own reference to the shape, so the one from new is released here. Leaving
    // it out would leak a box for each crate.
    box->removeReference();
    // The filter word names the entity, as the game's objects do.
    body->getCollidableRw()->setCollisionFilterInfo(
        TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_OBJECT, 0, crates.back()->GetUID()));
    TULM::Havok::SetEntity(*body, crates.back().get());
    // The body is added only after its filter word and entity are set, so the world never holds it
    // with neither in place.
    manager->mp_World->addEntity(body);
    bodies.push_back(body);
    return *crates.back();
  }
  // An attacker whose right fist (volume 1) is a sphere at his frame.
  Victim& Attacker() {
    Victim& a = Make();
    // Runs before the shape is replaced, so that the test's sphere is what remains in volume 1.
    a.InitializeAttackCollision();
    auto* sphere = new hkSphereShape(0.25f);
    TULM::Havok::ShapeQueryObject& q = a.m_pCollisionShapes.m_collQueryObjects[1];
    q.SetShape(sphere);
    sphere->removeReference();
    q.mp_Entity = &a;
    // With no bone to follow, the sphere sits at the character's own position, and moving the
    // character is enough to steer the sweep.
    q.m_BoneInfo = TULM::Framework::BoneInfo{Sentient::kNoBone};
    a.Animated::SetPosition(ZwV3d{-3.0f, 1.0f, 0.0f});
    return a;
  }
  // Only places the character. Hits come from the next UpdateCollision, which sweeps from the
  // previous place to this one at the crates' height.
  static void MoveTo(Victim& a, float x) { a.Animated::SetPosition(ZwV3d{x, 1.0f, 0.0f}); }

  TULM::Havok::HavokManager* manager = nullptr;
  std::vector<std::unique_ptr<Crate>> crates;
  std::vector<hkRigidBody*> bodies;
};

TEST_F(AttackSweeps, ABlowHitsEachEntityOnceAndASwitchOnStartsANewBlow) {
  Crate& a = AddCrate(-1.0f);
  Crate& b = AddCrate(0.0f);
  Crate& c = AddCrate(1.0f);
  Victim& attacker = Attacker();
  attacker.EnableWeaponCollision(1, WU::DAMAGE_LEVEL_MEDIUM, 0);
  attacker.UpdateCollision();  // the first frame only places the volume
  EXPECT_EQ(0, a.hits + b.hits + c.hits);
  MoveTo(attacker, 3.0f);
  attacker.UpdateCollision();
  EXPECT_EQ(1, a.hits);
  EXPECT_EQ(1, b.hits);
  EXPECT_EQ(1, c.hits);
  // The attacker himself and the three crates. These ids are what keeps the way back from hitting
  // anything again.
  EXPECT_EQ(4u, attacker.GetNumAttackExcludeIds());
  MoveTo(attacker, -3.0f);  // back through them in the same blow
  attacker.UpdateCollision();
  EXPECT_EQ(3, a.hits + b.hits + c.hits);
  // The volume was already on, so no placing frame is needed this time: the next update sweeps
  // straight from -3. Switching on again empties the list of entities hit, so all three crates
  // count once more.
  attacker.EnableWeaponCollision(1, WU::DAMAGE_LEVEL_MEDIUM, 0);  // a new blow
  MoveTo(attacker, 3.0f);
  attacker.UpdateCollision();
  EXPECT_EQ(6, a.hits + b.hits + c.hits);
  // Switched off, no last sweep follows.
  attacker.DisableWeaponCollision(1);
  MoveTo(attacker, -3.0f);
  attacker.UpdateCollision();
  EXPECT_EQ(6, a.hits + b.hits + c.hits);
}

TEST_F(AttackSweeps, OnAndOffInOneFrameNeverSweepsAndASixthHitReplacesTheFifth) {
  std::vector<Crate*> row;
  // Centres run from -2.0 to 2.0 in steps of 0.8, leaving gaps of 0.4 between boxes. Both ends at
  // -3 and 3 keep the 0.25 sphere clear of the row.
  for (int i = 0; i < 6; ++i) row.push_back(&AddCrate(-2.0f + 0.8f * static_cast<float>(i)));
  Victim& attacker = Attacker();
  attacker.EnableWeaponCollision(1, WU::DAMAGE_LEVEL_LIGHT, 0);
  // Both calls fall between two updates, so the volume is off again before it is ever placed, and
  // the move that follows must hit nothing.
  attacker.DisableWeaponCollision(1);
  attacker.UpdateCollision();
  MoveTo(attacker, 3.0f);
  attacker.UpdateCollision();
  int total = 0;
  for (Crate* c : row) total += c->hits;
  EXPECT_EQ(0, total);

  MoveTo(attacker, -3.0f);
  attacker.EnableWeaponCollision(1, WU::DAMAGE_LEVEL_LIGHT, 0);
  // Places the volume at -3 first, so the sweep starts there and not at 3, where the character
  // stood before.
  attacker.UpdateCollision();
  MoveTo(attacker, 3.0f);
  attacker.UpdateCollision();
  total = 0;
  for (Crate* c : row) total += c->hits;
  EXPECT_EQ(6, total);
  // The list has five places. The attacker takes the first and four crates fill the rest; the
  // fifth and sixth crates are still hit, but each overwrites the last place.
  EXPECT_EQ(5u, attacker.GetNumAttackExcludeIds());
  // Only the last one met holds the fifth place: two can be hit again.
  MoveTo(attacker, -3.0f);
  attacker.UpdateCollision();
  total = 0;
  for (Crate* c : row) total += c->hits;
  // Of the six crates, three keep their places and the last one met holds the fifth. The two
  // pushed out are hit again on the way back: 6 + 2 = 8.
  EXPECT_EQ(8, total);
}

}  // namespace
