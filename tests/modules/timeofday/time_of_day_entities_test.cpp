// The clock's script entities: forcing absolute times and next occurrences,
// and routing a message by a time window.
#include "modules/timeofday/time_of_day_entities.h"

#include "tod_test_support.h"

namespace todtest {
namespace {

using TULM::Modules::SetTimeOfDay;
using TULM::Modules::TestTimeOfDay;
using TULM::Modules::TimeOfDayManager;

class Entities : public TodFixture {};

// With next set, units above the largest one named keep the current value, units below it default
// to 0, and the result must be strictly later than now. Minute 0 at 10:25:40 gives 10:00:00, which
// has passed, so the hour carries to 11. Hour 6 at exactly 06:00:00 on day 364 moves to day 0 of
// 1951. A named year has nothing above it to carry into, so 1960 stands even from 1970. Without
// next, unnamed fields keep their current values.
TEST_F(Entities, SetTimeOfDayTargets) {
  const struct {
    int year, day, hour, minute, second;  // requested, -1 unspecified
    bool next;
    GameTime now;
    GameTime expected;
  } cases[] = {
      {-1, -1, -1, 0, -1, true, {1950, 4, 10, 25, 40}, {1950, 4, 11, 0, 0}},
      {-1, -1, 23, -1, -1, true, {1950, 4, 22, 0, 0}, {1950, 4, 23, 0, 0}},
      {-1, -1, 6, -1, -1, true, {1950, 4, 8, 10, 0}, {1950, 5, 6, 0, 0}},
      {-1, -1, 6, -1, -1, true, {1950, 364, 6, 0, 0}, {1951, 0, 6, 0, 0}},
      {-1, -1, -1, -1, -1, true, {1950, 4, 8, 10, 3}, {1950, 4, 8, 10, 3}},
      {-1, -1, -1, -1, 30, true, {1950, 4, 8, 10, 3}, {1950, 4, 8, 10, 30}},
      {-1, 200, -1, -1, -1, true, {1950, 300, 8, 10, 3}, {1951, 200, 0, 0, 0}},
      {1960, -1, -1, -1, -1, true, {1970, 3, 8, 10, 3}, {1960, 0, 0, 0, 0}},
      {-1, -1, 6, 15, -1, false, {1950, 4, 8, 10, 3}, {1950, 4, 6, 15, 3}},
      {1999, 12, -1, -1, 0, false, {1950, 4, 8, 10, 3}, {1999, 12, 8, 10, 0}},
  };
  for (const auto& c : cases) {
    auto* set = Make<SetTimeOfDay>("SetTimeOfDay", "settimeofday", [&](ChunkedPacketWriter& w) {
      // Year and day fill whole words, but hour, minute and second sit in the top byte: 23 becomes
      // 0x17000000, and -1 becomes 0xFF000000, which must still read as unspecified.
      w.Word(1, static_cast<std::uint32_t>(c.year)).Word(2, static_cast<std::uint32_t>(c.day));
      w.Word(3, static_cast<std::uint32_t>(c.hour) << 24).Word(4, static_cast<std::uint32_t>(c.minute) << 24);
      w.Word(5, static_cast<std::uint32_t>(c.second) << 24).Word(6, c.next ? 1 : 0);
    });
    EXPECT_EQ(c.expected, set->Target(c.now)) << c.hour << ":" << c.minute << ":" << c.second << " next " << c.next;
  }
}

TEST_F(Entities, SetTimeOfDayForcesTheClockOnItsTrigger) {
  auto* clock = Make<TimeOfDayManager>("TimeOfDayManager", "timeofdaymanager");
  Make<SetTimeOfDay>("SetTimeOfDay", "settimeofday", [](ChunkedPacketWriter& w) {
    w.Text(0, "iMsgTodTestForce").Word(3, 19u << 24).Word(4, 0).Word(6, 1);
  });
  clock->SetGameTime(1950, 10, 18, 56, 0);
  // An override with scale 0 holds the apparent time at 03:00, so the trigger has something to
  // clear.
  clock->OverrideApparentGameTime(1950, 10, 3, 0, 0, 0.0f);
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(TULM::Modules::iMsgGameTimeReset);
  // Registering the same text as attribute 0 gives the id the entity listens to. It is
  // unregistered at the end to balance this call.
  PXD::CEventId force;
  PXD::CEventHandler::RegisterMsg(force, "iMsgTodTestForce");
  PXD::SendMsg(force);
  GameTime now;
  clock->GetGameTime(&now);
  EXPECT_EQ((GameTime{1950, 10, 19, 0, 0}), now);
  EXPECT_FALSE(clock->m_apparentOverride);
  EXPECT_EQ(1, CountOf(log, TULM::Modules::iMsgGameTimeReset)) << "forced once";
  // Without a clock the trigger does nothing.
  Destroy(clock);
  PXD::SendMsg(force);
  PXD::CEventHandler::UnRegisterMsg(force);
}

// Readings are hour * 10000 + minute * 100 + second, and both ends are inclusive to the second:
// 60000 is inside 20 to 6, 60001 is not. A start after the end crosses midnight, and equal hours
// cover the whole day.
TEST_F(Entities, TestTimeOfDayWindows) {
  const struct {
    std::uint32_t start, end, reading;
    bool inRange;
  } cases[] = {
      {20, 6, 235959, true}, {20, 6, 60000, true}, {20, 6, 60001, false}, {20, 6, 195959, false},
      {8, 17, 80000, true},  {8, 17, 170000, true}, {8, 17, 170001, false}, {8, 17, 75959, false},
      {5, 5, 0, true},       {5, 5, 120000, true},
  };
  for (const auto& c : cases) {
    auto* test = Make<TestTimeOfDay>("TestTimeOfDay", "testtimeofday",
                                     [&](ChunkedPacketWriter& w) { w.Word(1, c.start).Word(2, c.end); });
    EXPECT_EQ(c.inRange, test->InRange(c.reading)) << c.start << "->" << c.end << " at " << c.reading;
  }
}

TEST_F(Entities, TestTimeOfDayRoutesWithThePayload) {
  auto* clock = Make<TimeOfDayManager>("TimeOfDayManager", "timeofdaymanager");
  // Attribute 3 names the message sent inside the window and attribute 4 the one sent outside it.
  // The window from 19 to 5 includes its start, so exactly 19:00:00 goes to the night message.
  Make<TestTimeOfDay>("TestTimeOfDay", "testtimeofday", [](ChunkedPacketWriter& w) {
    w.Text(0, "iMsgTodTestInput").Word(1, 19).Word(2, 5).Text(3, "iMsgTodTestNight").Text(4, "iMsgTodTestDay");
  });
  PXD::CEventId input, night, day;
  PXD::CEventHandler::RegisterMsg(input, "iMsgTodTestInput");
  PXD::CEventHandler::RegisterMsg(night, "iMsgTodTestNight");
  PXD::CEventHandler::RegisterMsg(day, "iMsgTodTestDay");
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(night);
  listener.Link(day);
  int payload = 7;
  clock->SetGameTime(1950, 0, 19, 0, 0);
  PXD::SendMsg(input, &payload);
  clock->SetGameTime(1950, 0, 12, 0, 0);
  PXD::SendMsg(input, &payload);
  ASSERT_EQ(2u, log.size());
  EXPECT_EQ(night.pEventId, log[0].msg);
  EXPECT_EQ(day.pEventId, log[1].msg);
  // The sender's pointer is passed on unchanged, so a receiver sees the original payload.
  EXPECT_EQ(&payload, log[0].data);
  Destroy(clock);
  PXD::SendMsg(input, &payload);
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ(day.pEventId, log[2].msg) << "without a clock: not in range";
  for (PXD::CEventId* id : {&input, &night, &day}) PXD::CEventHandler::UnRegisterMsg(*id);
}

}  // namespace
}  // namespace todtest
