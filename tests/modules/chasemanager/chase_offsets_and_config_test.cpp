// The chase's offset slots around the player (which slot a chaser moves to
// next, taken slots, cars that are gone) and the placed chase configuration:
// its section, its trigger event and the payload it sends to the managers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "modules/chasemanager/chase_config.h"
#include "modules/chasemanager/chase_manager.h"
#include "writers/attribute_packet_writer.h"

namespace {

namespace M = TULM::Modules;
using quillmoor::writers::ChunkedPacketWriter;

// ---- which slot comes next ----

struct SlotCase {
  const char* what;
  // The slot the car holds before the call, or -1 for a car that has none yet.
  int held;
  std::vector<int> taken;  // besides the car's own slot
  bool onRight;
  bool takeCutoff;
  // The slot to move to. -1 means no move: a car with a slot stays in it, and a new car gets none.
  int expected;
};

// The rows fall into three groups. Plain slots 0, 2, 4 and 6 advance to a fixed successor, where 0
// and 4 go to 1 and 5 for a ram or to 2 and 6 when a cutoff is tried. Odd slots are kept. Slot 8
// and -1 choose afresh between 0 and 4, by side and by room, with 8 as the last resort.
TEST(ChaseOffsetSlots, EachSlotMovesToItsSuccessorOrANewChoice) {
  const SlotCase cases[] = {
      {"plain 0 to ram 1", 0, {}, true, false, 1},
      {"plain 0 to plain 2 when a cutoff is tried", 0, {}, true, true, 2},
      {"plain 4 to ram 5", 4, {}, false, false, 5},
      {"plain 4 to plain 6", 4, {}, false, true, 6},
      {"plain 2 to cutoff 3", 2, {}, true, false, 3},
      {"plain 6 to cutoff 7", 6, {}, true, true, 7},
      {"ram 1 kept", 1, {}, true, true, 1},
      {"cutoff 3 kept", 3, {}, false, false, 3},
      {"ram 5 kept", 5, {0, 4, 8}, false, false, 5},
      {"cutoff 7 kept", 7, {}, true, false, 7},
      {"a successor held by another car keeps the mover in place", 0, {1}, true, false, -1},
      {"a new car on the right starts at 0", -1, {}, true, false, 0},
      {"a new car on the left starts at 4", -1, {}, false, false, 4},
      {"own side first when both sides have the same room", -1, {1, 5}, true, false, 0},
      {"the other side when it has more room behind it", -1, {1}, true, false, 4},
      {"own side when the roomier other side is itself taken", -1, {1, 4}, true, false, 0},
      {"the other side when the own side is taken", -1, {0}, true, false, 4},
      {"slot 8 when both sides are taken", -1, {0, 4}, false, false, 8},
      {"no slot when 0, 4 and 8 are taken", -1, {0, 4, 8}, true, false, -1},
      {"a car at 8 chooses again", 8, {}, false, false, 4},
      {"a car at 8 stays when both sides are taken", 8, {0, 4}, true, false, -1},
  };
  for (const SlotCase& c : cases) {
    bool taken[M::kNumChaseOffsets] = {};
    // Each entry is used directly as an index, so a row may name only slots from 0 to
    // kNumChaseOffsets - 1.
    for (int t : c.taken) taken[t] = true;
    // The mover's own slot is marked as taken too, so the rows that keep 1, 3, 5 or 7 also show
    // that a car is not blocked by itself. A held value of -1 must be skipped, as it would index
    // before the array.
    if (c.held >= 0) taken[c.held] = true;
    EXPECT_EQ(M::NextChaseOffsetSlot(c.held, taken, c.onRight, c.takeCutoff), c.expected) << c.what;
  }
}

TEST(ChaseOffsetSlots, FlavoursFollowTheSlotTable) {
  // By slot, 0 is plain, 1 a cutoff and 2 a ram: slots 1 and 5 hold 2, slots 3 and 7 hold 1. The
  // array takes its size from kNumChaseOffsets, so a smaller constant stops the build and a larger
  // one adds zeros here.
  const int expected[M::kNumChaseOffsets] = {0, 2, 0, 1, 0, 2, 0, 1, 0};
  for (int i = 0; i < M::kNumChaseOffsets; ++i) EXPECT_EQ(M::flavorsPerOffsetIndexTable[i], expected[i]) << i;
}

TEST(ChaseOffsetSlots, NoCarNoSlotAndReleasingAnUnknownCarChangesNothing) {
  M::ChaseManager chases;
  // The outputs start at 7 so that a write by the refused call below would show in x and flavor.
  float x = 7.0f;
  float z = 7.0f;
  int flavor = 7;
  EXPECT_FALSE(chases.AcquireChaseOffset(nullptr, x, z, flavor));
  EXPECT_EQ(x, 7.0f);
  EXPECT_EQ(flavor, 7);
  chases.ReleaseChaseOffset(nullptr);
  // A null car is reported as holding no slot, and an unused slot must not be taken for its own.
  EXPECT_EQ(chases.FindChaseOffset(nullptr), -1);
}

// ---- the manager's section ----

class ChaseSections : public ::testing::Test {
 protected:
  // Builds a packet with one ChaseManager section, lets body write the commands and feeds it to
  // the manager. It returns void because ASSERT_TRUE needs that. When the bind fails, only this
  // helper is left, and the test goes on with an unread manager.
  void Read(M::ChaseManager& chases, const std::function<void(ChunkedPacketWriter&)>& body) {
    ChunkedPacketWriter w("ChaseManager");
    w.Section("ChaseManager");
    body(w);
    image = w.Finish();
    ASSERT_TRUE(packet.Bind(image.data(), image.size()));
    chases.HandleAttributes(packet);
  }
  // Bind gets just a pointer and a length, so the bytes are kept beside the packet for the length
  // of the test. A second Read replaces them and binds again before anything is read.
  std::vector<std::uint8_t> image;
  PXD::CAttributePacket packet;
};

TEST_F(ChaseSections, TheOffsetPairsFillTheirSlotsZThenX) {
  EXPECT_EQ(M::ChaseManager::kClassId, 0xB703F7BFu);
  M::ChaseManager chases;
  Read(chases, [](ChunkedPacketWriter& w) {
    // Each command carries its own id as its value, so a wrong number in a slot tells which
    // command landed there.
    for (std::uint32_t id = 7; id <= 24; ++id) w.Float(id, static_cast<float>(id));
  });
  // Slot of each pair in command order: 7/8 slot 0, 9/10 slot 1, 11/12 slot 4 ...
  const int slotOfPair[9] = {0, 1, 4, 5, 8, 3, 7, 2, 6};
  // Pair p is written by commands 7 + 2p and 8 + 2p. For p = 3 these are 13 and 14, and slotOfPair
  // sends them to slot 5, where Z must be 13 and X must be 14.
  for (int pair = 0; pair < 9; ++pair) {
    const M::ChaseOffsetInfo_t& slot = chases.m_ChaseOffsetInfo[slotOfPair[pair]];
    EXPECT_EQ(slot.m_ChaseOffsetZ, static_cast<float>(7 + 2 * pair)) << "slot " << slotOfPair[pair];
    EXPECT_EQ(slot.m_ChaseOffsetX, static_cast<float>(8 + 2 * pair)) << "slot " << slotOfPair[pair];
  }
}

// One section sets fields of each unit: plain numbers, seconds kept as milliseconds, miles per
// hour kept as metres per second, degrees kept as a sine, and distances per 60 or 120 mph kept per
// unit of speed.
TEST_F(ChaseSections, TheKindTheTimerAndTheTuningAreReadInTheirUnits) {
  M::ChaseManager chases;
  Read(chases, [](ChunkedPacketWriter& w) {
    w.Word(0, 1).Guid(1, TULM::Common::guid128_t(1, 2, 3, 4)).Float(2, 30.0f).Float(3, 120.0f);
    w.Float(25, 12.0f).Float(26, 3.0f);
    // 60 mph is 26.829268 m/s, so command 31's distance of 26.829268 per 60 mph comes out as 1 per
    // m/s. Command 33 gives the speed itself, and command 39's 30 degrees become a sine of 0.5.
    w.Float(27, 0.4f).Float(31, 26.829268f).Float(33, 60.0f).Float(39, 30.0f);
    w.Float(45, 1.5f).Float(46, 2.5f);
    // Worked through: 90 degrees give a sine of 1, 53.658536 / 26.829268 gives 2, 0.25 s gives 250
    // ms, 80 mph gives 35.772357 m/s, and 53.658535 over the 53.658535 m/s of 120 mph gives 1.
    w.Float(49, 90.0f).Float(51, 53.658536f).Float(58, 0.25f).Float(61, 80.0f).Float(66, 53.658535f);
    // No check below looks at command 200. It is there so that the read has to get past an id
    // outside the tuning.
    w.Float(68, 9.0f).Word(200, 5);
  });
  EXPECT_EQ(chases.m_Flags, M::ChaseManager::kFlagMobsterManager);
  EXPECT_EQ(chases.m_TrafficManagerGUID, TULM::Common::guid128_t(1, 2, 3, 4));
  EXPECT_EQ(chases.m_ChaseTimeIncrement, 30.0f);
  EXPECT_EQ(chases.m_chaseTimeForLongChase, 120.0f);
  EXPECT_EQ(chases.m_roadblockDistSqaredToSuppressTeleports, 144.0f) << "held squared";
  EXPECT_EQ(chases.m_roadblockTeleportSuppressionTime, 3.0f);
  const M::ChaseManeuverTuning& t = chases.m_ChaseManeuverTuning;
  EXPECT_FLOAT_EQ(t.m_chanceToAttemptCutoff, 0.4f);
  EXPECT_FLOAT_EQ(t.m_pastPlayerCutoffStopThresholdPerSpeed, 1.0f) << "per 60 mph";
  EXPECT_FLOAT_EQ(t.m_cutoffDriftMinSpeed, 26.829268f) << "60 mph in metres per second";
  EXPECT_FLOAT_EQ(t.m_cutoffDoneHeadingDot, 0.5f) << "the sine of 30 degrees";
  EXPECT_FLOAT_EQ(t.m_ramSteerAwaySteeringMultiplier, 1.5f);
  EXPECT_EQ(t.m_ramIntervalDurationMilliseconds, 2500u);
  EXPECT_FLOAT_EQ(t.m_frontalSpawnSidestreetDotCutoff, 1.0f);
  EXPECT_FLOAT_EQ(t.m_frontalSpawnMinDistancePerSpeed, 2.0f);
  EXPECT_EQ(t.m_frontalTeleportSuppressionMilliseconds, 250u);
  EXPECT_FLOAT_EQ(t.m_frontalChargeSpeed, 35.772357f);
  EXPECT_FLOAT_EQ(t.m_frontalChargeToCutoffDistancePerSpeed, 1.0f) << "per 120 mph";
  EXPECT_FLOAT_EQ(t.m_frontalChargeToCutoffFallbackDistance, 9.0f);
  EXPECT_FLOAT_EQ(t.m_frontalSeekToChargeThreshold, 0.0f) << "untouched fields keep their zero";

  // The same manager is read a second time. The check compares the whole flag word, so the mobster
  // bit from the first read has to be cleared and not just joined by the police bit.
  Read(chases, [](ChunkedPacketWriter& w) { w.Word(0, 0); });
  EXPECT_EQ(chases.m_Flags, M::ChaseManager::kFlagPoliceManager) << "the police bit replaces the mobster bit";
}

// The names dumps and descriptions use reach the fields they stand for.
TEST_F(ChaseSections, EachNamedCommandReachesItsFieldInItsUnit) {
  namespace W = quillmoor::writers;
  // The counts are exact, so adding or dropping a command name means changing them here.
  EXPECT_EQ(W::CommandNames("ChaseManager").size(), 69u);
  EXPECT_EQ(W::CommandNames("ChaseConfig").size(), 8u);
  EXPECT_STREQ(W::CommandNameOf(M::ChaseManager::kClassId, 46), "ramIntervalDurationSeconds");
  EXPECT_STREQ(W::CommandNameOf(0xAC321910u, 5), "triggerTargetEvent");
  struct Case {
    const char* name;
    float value;
    // The tuning field the command must reach, as a pointer to member. It fits float fields only,
    // which is why a field held in whole milliseconds is checked after the loop.
    float M::ChaseManeuverTuning::*field;
    float expected;
  };
  using T = M::ChaseManeuverTuning;
  // The speed rows use 0.44715447 m/s per mph: 10 mph gives 4.4715447 and 20 mph gives 8.943089.
  // The two distance rows are chosen to come out as exactly 1 per m/s.
  const Case cases[] = {
      {"chanceToAttemptCutoff", 0.3f, &T::m_chanceToAttemptCutoff, 0.3f},
      {"cutoffDriftMinSpeedMph", 10.0f, &T::m_cutoffDriftMinSpeed, 4.4715446f},
      {"cutoffDoneHeadingDegrees", 90.0f, &T::m_cutoffDoneHeadingDot, 1.0f},
      {"pastPlayerRamThreshold", 4.0f, &T::m_pastPlayerRamThreshold, 4.0f},
      {"ramSteerAwaySteeringMultiplier", 2.0f, &T::m_ramSteerAwaySteeringMultiplier, 2.0f},
      {"frontalSpawnChanceIfRealSpawn", 0.7f, &T::m_frontalSpawnChanceIfRealSpawn, 0.7f},
      {"frontalSpawnMinDistancePer60Mph", 26.829268f, &T::m_frontalSpawnMinDistancePerSpeed, 1.0f},
      {"frontalChargeSpeedMph", 20.0f, &T::m_frontalChargeSpeed, 8.943089f},
      {"frontalChargeToCutoffDistancePer120Mph", 53.658535f, &T::m_frontalChargeToCutoffDistancePerSpeed, 1.0f},
      {"frontalChargeToCutoffFallbackDistance", 6.0f, &T::m_frontalChargeToCutoffFallbackDistance, 6.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const W::CommandName* command = W::FindCommandName("ChaseManager", c.name);
    ASSERT_NE(command, nullptr);
    // The value is written with Float below, so the name table has to list the command as a float
    // as well.
    EXPECT_EQ(command->kind, W::CommandName::Kind::kFloat);
    // A fresh manager for each name, so a value left by an earlier row cannot make this one pass.
    M::ChaseManager chases;
    Read(chases, [&](ChunkedPacketWriter& w) { w.Float(command->id, c.value); });
    EXPECT_NEAR(chases.m_ChaseManeuverTuning.*c.field, c.expected, 1e-5f);
  }
  const W::CommandName* seconds = W::FindCommandName("ChaseManager", "frontalTeleportSuppressionSeconds");
  ASSERT_NE(seconds, nullptr);
  M::ChaseManager chases;
  // 1.5 s is stored as 1500 ms.
  Read(chases, [&](ChunkedPacketWriter& w) { w.Float(seconds->id, 1.5f); });
  EXPECT_EQ(chases.m_ChaseManeuverTuning.m_frontalTeleportSuppressionMilliseconds, 1500u);
}

TEST_F(ChaseSections, SecondsOutOfRangeSaturateInsteadOfWrapping) {
  // Converting a negative, NaN or too large float straight to an unsigned integer is undefined in
  // C++, so the reader has to clamp first. -2 s and NaN become 0, 1e9 s would be 1e12 ms and stops
  // at the 32-bit maximum, and 0.0015 s is 1.5 ms, cut down to 1.
  const struct {
    float seconds;
    std::uint32_t ms;
  } cases[] = {{-2.0f, 0u}, {std::nanf(""), 0u}, {1.0e9f, 0xFFFFFFFFu}, {0.0015f, 1u}};
  for (const auto& c : cases) {
    M::ChaseManager chases;
    // Commands 46 and 58 fill two separate millisecond fields, and both must clamp alike.
    Read(chases, [&](ChunkedPacketWriter& w) { w.Float(46, c.seconds).Float(58, c.seconds); });
    EXPECT_EQ(chases.m_ChaseManeuverTuning.m_ramIntervalDurationMilliseconds, c.ms) << c.seconds;
    EXPECT_EQ(chases.m_ChaseManeuverTuning.m_frontalTeleportSuppressionMilliseconds, c.ms) << c.seconds;
  }
}

// ---- the chase timer ----

// Counts the timer's messages.
class TimerListener : public PXD::CEventHandler {
 public:
  TimerListener() {
    // The ids are the module's own globals, reached by pointer because RegisterMsg fills them in.
    // Linking uses the filled id, so it has to come second.
    for (PXD::CEventId* id : {&M::iMsgChaseTimerStarted, &M::iMsgLongChaseStarted}) {
      RegisterMsg(*id, id == &M::iMsgLongChaseStarted ? "iMsgLongChaseStarted" : "iMsgChaseTimerStarted");
      LinkMsg(*id);
    }
  }
  ~TimerListener() override {
    // The constructor's steps undone in reverse: the link goes while the id is still registered.
    for (PXD::CEventId* id : {&M::iMsgChaseTimerStarted, &M::iMsgLongChaseStarted}) {
      UnLinkMsg(*id);
      UnRegisterMsg(*id);
    }
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(M::iMsgChaseTimerStarted)) ++timerStarted;
    if (msg.IsMsg(M::iMsgLongChaseStarted)) ++longChase;
  }
  int timerStarted = 0;
  int longChase = 0;
};

class ChaseTimers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The event system must be open before the listener is made, since its constructor registers
    // messages.
    PXD::CEventHandler::Open(512, 128);
    listener = std::make_unique<TimerListener>();
    // The current increment and the section's original start out equal. A test that changes the
    // first can then see it restored from the second.
    chases.m_ChaseTimeIncrement = chases.m_origChaseTimeIncrement = 30.0f;
    // Far above the times most tests here set, so a chase counts as long only where a test lowers
    // the limit or freezes the timer.
    chases.m_chaseTimeForLongChase = 1000.0f;
  }
  void TearDown() override { listener.reset(); }
  // Runs `seconds` of 1/30 s frames from render frame 1.
  void Run(float seconds) {
    // Adding 0.5 before the cast rounds to the nearest frame, so 1.2 s gives 36 frames. The frame
    // number goes up before each call and carries on across calls.
    for (int i = 0; i < static_cast<int>(seconds * 30.0f + 0.5f); ++i) chases.ProcessTimers(1.0f / 30.0f, ++frame);
  }
  M::ChaseManager chases;
  std::unique_ptr<TimerListener> listener;
  std::uint32_t frame = 0;
};

TEST_F(ChaseTimers, TheLengthIsOneIncrementPerLevelAndOneMoreTheOverrideReplacingTheIncrement) {
  // The length is increment * (level + 1): level 2 gives 30 * 3 = 90. A positive override takes
  // the increment's place, so level 3 with 20 gives 20 * 4 = 80, while 0 and -1 leave the 30 in
  // use.
  const struct {
    int level;
    float override;
    float expected;
  } cases[] = {{2, 0.0f, 90.0f}, {0, 0.0f, 30.0f}, {4, 0.0f, 150.0f}, {0, 20.0f, 20.0f}, {3, 20.0f, 80.0f},
               {2, -1.0f, 90.0f}};
  for (const auto& c : cases) {
    chases.m_ChaseTimeIncrementOverride = c.override;
    EXPECT_EQ(chases.ChaseLength(c.level), c.expected) << "level " << c.level << " override " << c.override;
  }
}

TEST_F(ChaseTimers, TheTimerRunsDownToExactlyZeroAndTheEndDropsTheOverrides) {
  chases.m_ChaseTimeIncrementOverride = 2.0f;
  chases.m_chaseConfigFlags = M::ChaseManager::kSuppressCutoffChasers;
  chases.m_SpawnFrequency = 4.0f;
  // Set to something other than the section's 30 so that the reset at the end can be seen. It does
  // not affect the length, because the override of 2 replaces it and level 0 gives 2 s.
  chases.m_ChaseTimeIncrement = 12.0f;
  chases.m_Flags |= M::ChaseManager::kFlagScripted | M::ChaseManager::kFlagPoliceChase;
  chases.SetChaseTime(chases.ChaseLength(0));
  EXPECT_EQ(listener->timerStarted, 1);
  EXPECT_FALSE(chases.IsChaseComplete());
  Run(1.0f);
  EXPECT_NEAR(chases.m_ChaseTime, 1.0f, 1e-4f);
  // The 36 frames here take 1.2 s off the 1 s left, so the last frames would go below zero if the
  // timer were not stopped there.
  Run(1.2f);
  EXPECT_EQ(chases.m_ChaseTime, 0.0f);
  EXPECT_TRUE(chases.IsChaseComplete());
  EXPECT_EQ(chases.m_ChaseTimeIncrementOverride, 0.0f);
  EXPECT_EQ(chases.m_chaseConfigFlags, 0u);
  EXPECT_EQ(chases.m_SpawnFrequency, -1.0f);
  EXPECT_EQ(chases.m_ChaseTimeIncrement, 30.0f) << "back to the section's increment";
  EXPECT_FALSE(chases.IsScriptedChase());
  EXPECT_NE(chases.m_Flags & M::ChaseManager::kFlagPoliceChase, 0u) << "the chase itself ends once complete";
  EXPECT_EQ(listener->timerStarted, 1) << "a time of 0 starts nothing";
  EXPECT_EQ(listener->longChase, 0) << "a short chase never counts as long";
}

TEST_F(ChaseTimers, AFrozenTimerNeverRunsDownAndCountsAsLongOnTheFirstUpdate) {
  for (const bool byPoliceCar : {false, true}) {
    SCOPED_TRACE(byPoliceCar ? "the player drives a police chase car" : "override -1");
    // A new manager for each pass, since the long-chase message goes out once per chase.
    M::ChaseManager frozen;
    frozen.m_chaseTimeForLongChase = 1000.0f;
    // One listener counts for both passes, so the check compares with the count before this one.
    const int before = listener->longChase;
    if (byPoliceCar)
      frozen.SetPlayerInPoliceChaseCar(true);
    else
      frozen.m_ChaseTimeIncrementOverride = M::ChaseManager::kFrozenOverride;
    frozen.SetChaseTime(5.0f);
    // 300 frames are 10 s, twice the 5 s on the timer, which would have run out had it been
    // moving.
    for (std::uint32_t f = 1; f <= 300; ++f) frozen.ProcessTimers(1.0f / 30.0f, f);
    EXPECT_EQ(frozen.m_ChaseTime, 5.0f);
    EXPECT_EQ(listener->longChase, before + 1) << "once";
    if (byPoliceCar) {
      frozen.SetPlayerInPoliceChaseCar(false);
      // 160 frames are about 5.3 s, just enough to use up the 5 s.
      for (std::uint32_t f = 1; f <= 160; ++f) frozen.ProcessTimers(1.0f / 30.0f, f);
      EXPECT_EQ(frozen.m_ChaseTime, 0.0f) << "out of the car the timer runs again";
    }
  }
}

TEST_F(ChaseTimers, ALongChaseIsAnnouncedOnceAndTheRoadIsUpdatedOnEveryFifthFrame) {
  chases.m_chaseTimeForLongChase = 60.0f;
  chases.SetChaseTime(90.0f);
  // Only half a second has passed, so it is the 90 s on the timer against the limit of 60 that
  // makes the chase long, not the time driven.
  chases.ProcessTimers(0.5f, 5);
  EXPECT_EQ(listener->longChase, 1);
  EXPECT_NE(chases.m_Flags & M::ChaseManager::kFlagUpdateRoad, 0u);
  // Frame 6 is not a multiple of five, so the update must clear the bit that frame 5 set.
  chases.ProcessTimers(0.5f, 6);
  EXPECT_EQ(chases.m_Flags & M::ChaseManager::kFlagUpdateRoad, 0u);
  chases.SetChaseTime(90.0f);
  chases.ProcessTimers(0.5f, 7);
  EXPECT_EQ(listener->longChase, 1) << "a restarted timer in the same chase is not announced again";
  EXPECT_EQ(listener->timerStarted, 2);
}

TEST_F(ChaseTimers, APositiveTimeRearmsTheOnFootExpiryAndNoTimerMeansNoCounting) {
  chases.m_Flags |= M::ChaseManager::kFlagExpiredOnFootSent;
  chases.m_TeleportTime = 3.0f;
  // Frame 5 would ask for a road update during a chase. With no time on the timer neither that bit
  // nor the teleport time may change.
  chases.ProcessTimers(1.0f, 5);
  EXPECT_EQ(chases.m_TeleportTime, 3.0f) << "no chase time, no timers";
  EXPECT_EQ(chases.m_Flags & M::ChaseManager::kFlagUpdateRoad, 0u);
  chases.SetChaseTime(1.0e-8f);
  EXPECT_NE(chases.m_Flags & M::ChaseManager::kFlagExpiredOnFootSent, 0u) << "too short to count as a time";
  chases.SetChaseTime(10.0f);
  EXPECT_EQ(chases.m_Flags & M::ChaseManager::kFlagExpiredOnFootSent, 0u);
  // Taking 4 s off a teleport time of 3 would give -1, so the result shows the clamp.
  chases.ProcessTimers(4.0f, 1);
  EXPECT_EQ(chases.m_TeleportTime, 0.0f) << "held at 0";
}

// ---- the chase configuration ----

// Records each iMsgChaseConfig with a copy of its payload.
class ConfigListener : public PXD::CEventHandler {
 public:
  ConfigListener() {
    RegisterMsg(M::iMsgChaseConfig, "iMsgChaseConfig");
    LinkMsg(M::iMsgChaseConfig);
  }
  ~ConfigListener() override {
    UnLinkMsg(M::iMsgChaseConfig);
    UnRegisterMsg(M::iMsgChaseConfig);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (!msg.IsMsg(M::iMsgChaseConfig)) return;
    // The payload is copied while the message is being handled, because the pointer belongs to the
    // sender. A message without one adds a default record, and withPayload tells the two apart, so
    // both vectors stay the same length.
    received.push_back(msg.pData != nullptr ? *static_cast<const M::ChaseConfigMsgData*>(msg.pData)
                                            : M::ChaseConfigMsgData{});
    withPayload.push_back(msg.pData != nullptr);
  }
  std::vector<M::ChaseConfigMsgData> received;
  std::vector<bool> withPayload;
};

class ChaseConfigs : public ::testing::Test {
 protected:
  void SetUp() override {
    PXD::CEventHandler::Open(512, 128);
    PXD::MainLoop::Logic::Open();
    sim = std::make_unique<TULM::Framework::SimManager>(64, 64, TULM::Common::DefaultIAllocator::GetSingletonPtr(),
                                                        2000, 4000);
    listener = std::make_unique<ConfigListener>();
  }
  void TearDown() override {
    // The configurations go first, while the event system, the listener and the simulation manager
    // they were made under still exist.
    configs.clear();
    listener.reset();
    sim.reset();
    PXD::MainLoop::Logic::Close();
  }
  // Builds, reads and keeps one configuration. The fixture owns it, so the returned pointer is
  // good only until configs is cleared or that entry erased. A null body leaves the section
  // without commands.
  M::ChaseConfig* Make(const std::function<void(ChunkedPacketWriter&)>& body) {
    ChunkedPacketWriter w("ChaseConfig");
    w.Section("ChaseConfig");
    if (body) body(w);
    images.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    // Held through unique_ptr so that the packet keeps its address when the vector grows; a test
    // may make several configurations.
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets.back()->Bind(images.back()->data(), images.back()->size()));
    auto* config = static_cast<M::ChaseConfig*>(M::ChaseConfig::MakeNew(*packets.back()));
    config->HandleAttributes(*packets.back());
    configs.emplace_back(config);
    return config;
  }

  std::unique_ptr<TULM::Framework::SimManager> sim;
  std::unique_ptr<ConfigListener> listener;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> images;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
  std::vector<std::unique_ptr<M::ChaseConfig>> configs;
};

TEST_F(ChaseConfigs, WithoutASectionTheDefaultsStandAndATriggerSendsThem) {
  M::ChaseConfig* config = Make(nullptr);
  EXPECT_EQ(config->m_type, M::CHASETYPE_POLICE);
  EXPECT_EQ(config->m_action, M::CHASEACTION_START);
  EXPECT_EQ(config->m_overrideNumEntities, -1);
  EXPECT_EQ(config->m_SpawnFrequency, -1.0f);
  EXPECT_TRUE(config->m_TriggerTargetEvent.IsNull());
  // No trigger event is set, yet a direct call still sends, so the event is just one way to start
  // it.
  config->TriggerChase();
  ASSERT_EQ(listener->received.size(), 1u);
  EXPECT_TRUE(listener->withPayload[0]);
  EXPECT_EQ(listener->received[0].m_overrideNumEntities, -1);
  EXPECT_EQ(listener->received[0].m_SpawnFrequency, -1.0f);
  EXPECT_EQ(config->m_numTriggers, 1);
}

TEST_F(ChaseConfigs, TheSectionFillsEveryFieldAndThePayloadCopiesThem) {
  M::ChaseConfig* config = Make([](ChunkedPacketWriter& w) {
    // Word 7 carries 0x6, the two suppress flags together. Command 99 sets nothing that is checked
    // and must not upset the rest.
    w.Word(0, 1).Word(1, 2).Float(2, 20.0f).Word(3, 3).Word(4, 5).Float(6, 4.5f).Word(7, 0x6).Word(99, 1);
  });
  EXPECT_EQ(config->m_type, M::CHASETYPE_MOBSTER);
  EXPECT_EQ(config->m_action, M::CHASEACTION_END_PERFORM_OFF_CAMERA_CHECK);
  config->TriggerChase();
  ASSERT_EQ(listener->received.size(), 1u);
  const M::ChaseConfigMsgData& d = listener->received[0];
  EXPECT_EQ(d.m_type, M::CHASETYPE_MOBSTER);
  EXPECT_EQ(d.m_action, M::CHASEACTION_END_PERFORM_OFF_CAMERA_CHECK);
  EXPECT_EQ(d.m_overrideTimer, 20.0f);
  EXPECT_EQ(d.m_overrideNumEntities, 3);
  EXPECT_EQ(static_cast<int>(d.m_overrideMobsterOccupantFamily), 5);
  EXPECT_EQ(d.m_SpawnFrequency, 4.5f);
  EXPECT_EQ(d.m_chaseConfigFlags,
            M::CHASECONFIG_FLAG_SUPPRESS_CUTOFF_CHASERS | M::CHASECONFIG_FLAG_SUPPRESS_FRONT_CHASERS);
}

// Not a number means none too (found by fuzzing: NaN passed the below test).
TEST_F(ChaseConfigs, ASpawnIntervalBelowATenthOfASecondMeansNone) {
  // 0.09 lies just under the limit, and the 0.1 tested after the loop lies on it and is kept. NaN
  // fails every ordered comparison, so a plain "less than 0.1" test lets it through.
  const float intervals[] = {0.0f, 0.09f, -3.0f, std::nanf("")};
  for (float interval : intervals) {
    M::ChaseConfig* config = Make([&](ChunkedPacketWriter& w) { w.Float(6, interval); });
    EXPECT_EQ(config->m_SpawnFrequency, -1.0f) << interval;
  }
  EXPECT_EQ(Make([](ChunkedPacketWriter& w) { w.Float(6, 0.1f); })->m_SpawnFrequency, 0.1f);
}

TEST_F(ChaseConfigs, TheNamedTriggerEventSendsTheConfigurationEachTime) {
  Make([](ChunkedPacketWriter& w) { w.Float(2, 20.0f).Text(5, "iMsgChaseTest_StartPolice"); });
  Make([](ChunkedPacketWriter& w) { w.Word(1, 1).Text(5, "iMsgChaseTest_EndPolice"); });
  PXD::CEventId start;
  // Registering the same name gives this local id the value the configuration is linked to, so
  // sending it reaches that configuration.
  PXD::CEventHandler::RegisterMsg(start, "iMsgChaseTest_StartPolice");
  PXD::SendMsg(start);
  PXD::SendMsg(start);
  ASSERT_EQ(listener->received.size(), 2u) << "only the configuration linked to the event answers";
  EXPECT_EQ(listener->received[1].m_overrideTimer, 20.0f);
  EXPECT_EQ(listener->received[1].m_action, M::CHASEACTION_START);
  PXD::CEventHandler::UnRegisterMsg(start);
}

// A trigger event named like the message the configuration sends starts one
// send, not a send from inside every send (found by fuzzing: the stack ran out).
TEST_F(ChaseConfigs, ATriggerNamedLikeTheSentMessageSendsOnce) {
  M::ChaseConfig* config = Make([](ChunkedPacketWriter& w) { w.Float(2, 9.0f).Text(5, "iMsgChaseConfig"); });
  // The configuration listens for the very message it sends, so its own send comes back to it.
  // That nested arrival must not trigger again, which leaves one trigger and one record.
  config->TriggerChase();
  EXPECT_EQ(config->m_numTriggers, 1);
  ASSERT_EQ(listener->received.size(), 1u);
  EXPECT_EQ(listener->received[0].m_overrideTimer, 9.0f);
  // The guard against the nested send has to be lifted once the send is over, or this second
  // trigger would be lost.
  config->TriggerChase();
  EXPECT_EQ(config->m_numTriggers, 2) << "a later trigger sends again";
}

TEST_F(ChaseConfigs, AConfigurationDestroyedLeavesTheOthersSendingAndItsEventUnlinked) {
  M::ChaseConfig* first = Make([](ChunkedPacketWriter& w) { w.Text(5, "iMsgChaseTest_Gone"); });
  M::ChaseConfig* second = Make([](ChunkedPacketWriter& w) { w.Float(2, 7.0f); });
  // Erasing the entry deletes the object, and `first` must not be used after this line.
  configs.erase(configs.begin());  // destroys `first`
  (void)first;
  PXD::CEventId gone;
  PXD::CEventHandler::RegisterMsg(gone, "iMsgChaseTest_Gone");
  PXD::SendMsg(gone);
  EXPECT_TRUE(listener->received.empty()) << "the destroyed configuration no longer listens";
  // The second configuration has no trigger event, so it is started by hand to show that its
  // message id survived the first one's destruction.
  second->TriggerChase();
  ASSERT_EQ(listener->received.size(), 1u);
  EXPECT_EQ(listener->received[0].m_overrideTimer, 7.0f);
  PXD::CEventHandler::UnRegisterMsg(gone);
}

}  // namespace
