// The chatter event table: its rows as stored, the repeat filters started
// before or after a line and their tuning object, which ignores ids past the
// events.
#include "modules/dialog/chatter_event.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/hash.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "writers/attribute_packet_writer.h"

namespace {

using namespace TULM::Modules;
using Writer = quillmoor::writers::ChunkedPacketWriter;

class ChatterEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ChatterEvent_ResetTable();
    TULM::Time::g_elapsedTimeInSec = 100.0f;
  }
  void TearDown() override {
    ChatterEvent_ResetTable();
    TULM::Time::g_elapsedTimeInSec = 0.0f;
  }
  // The filter tuning object's packet with one float command per pair.
  void Tune(const std::vector<std::pair<std::uint32_t, float>>& commands) {
    Writer w("ChatterEventFilterConfig");
    auto& section = w.Section("ChatterEventFilterConfig");
    for (const auto& [id, seconds] : commands) section.Float(id, seconds);
    bytes_.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    PXD::CAttributePacket packet;
    ASSERT_TRUE(packet.Bind(bytes_.back()->data(), bytes_.back()->size()));
    EXPECT_EQ(1, ChatterEventFilterConfig::HandleAttributePacket(packet));
  }
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> bytes_;
};

TEST_F(ChatterEvents, TheStoredRows) {
  struct Case {
    std::uint32_t ce;
    const char* name;
    bool combat, postPlayback;
  };
  const Case cases[] = {
      {eCHATTER_MESSAGE_IVE_BEEN_GRABBED, "IVE_BEEN_GRABBED", false, true},
      {eCHATTER_MESSAGE_KNOCKED_TO_KNEES, "KNOCKED_TO_KNEES", true, true},
      {eCHATTER_MESSAGE_GATHER, "GATHER", false, false},
      {eCHATTER_MESSAGE_WATCHING_FIGHT, "WATCHING_FIGHT", true, false},
      {eCHATTER_MESSAGE_DEATH, "DEATH", true, true},
      {eCHATTER_MESSAGE_ENTER_WALK, "ENTER_WALK", false, false},
      {eCHATTER_MESSAGE_IM_ON_FIRE, "IM_ON_FIRE", true, true},
      {eCHATTER_MESSAGE_AMBIENT_STRETCH, "AMBIENT_STRETCH", false, true},
      {eCHATTER_MESSAGE_IVE_BEEN_HIT_BY_DESTRUCTIBLE, "IVE_BEEN_HIT_BY_DESTRUCTIBLE", true, true},
      {eCHATTER_MESSAGE_WATCHING_CAR_WRECK, "WATCHING_CAR_WRECK", false, false},
      {eCHATTER_MESSAGE_FLEEING_FROM_GUNFIRE, "FLEEING_FROM_GUNFIRE", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TULM::Common::HashString_SDBM(c.name), ChatterEvent_GetChatterHash(c.ce)) << c.name;
    EXPECT_EQ(c.combat, ChatterEvent_IsCombat(c.ce)) << c.name;
    EXPECT_EQ(c.postPlayback, chattereventinfo[c.ce].bFilterOnlyOnPostPlaybackSuccess != 0) << c.name;
    EXPECT_FLOAT_EQ(5.0f, chattereventinfo[c.ce].fTimeFilter) << c.name;
    EXPECT_FLOAT_EQ(0.0f, chattereventinfo[c.ce].fNextTime) << c.name;
  }
  int combat = 0;
  for (std::uint32_t ce = 0; ce < eCHATTER_MESSAGE_MAX; ++ce) combat += ChatterEvent_IsCombat(ce) ? 1 : 0;
  EXPECT_EQ(80, combat);
  // Numbers past the events read the last row, whose hash is its number.
  for (std::uint32_t ce : {216u, 217u, 1000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(216u, ChatterEvent_GetChatterHash(ce)) << ce;
    EXPECT_FALSE(ChatterEvent_IsCombat(ce)) << ce;
  }
  EXPECT_FLOAT_EQ(-1.0f, chattereventinfo[216].fNextTime);
}

// A line said at 100 s holds its event back until 105 s; a row whose filter
// starts only on success is not held after a refused attempt, a row that
// starts it before the attempt is.
TEST_F(ChatterEvents, RepeatFiltersBeforeAndAfterTheLine) {
  const std::uint32_t post = eCHATTER_MESSAGE_TAUNT, pre = eCHATTER_MESSAGE_GATHER;
  ChatterEvent_StartFilterPrePlaybackSuccess(post);
  EXPECT_TRUE(ChatterEvent_CanPlay(post, nullptr, 0)) << "refused: no filter of its own";
  ChatterEvent_StartFilterPrePlaybackSuccess(pre);
  EXPECT_FALSE(ChatterEvent_CanPlay(pre, nullptr, 0)) << "held from the attempt on";
  ChatterEvent_StartFilterPostPlaybackSuccess(post);
  for (const auto& [now, open] : {std::pair{100.0f, false}, {104.99f, false}, {105.0f, true}, {200.0f, true}}) {
    TULM::Time::g_elapsedTimeInSec = now;
    EXPECT_EQ(open, ChatterEvent_CanPlay(post, nullptr, 0)) << now;
  }
  // Starting a filter past the events writes nothing.
  ChatterEvent_StartFilterPrePlaybackSuccess(216);
  ChatterEvent_StartFilterPostPlaybackSuccess(500);
  EXPECT_FLOAT_EQ(-1.0f, chattereventinfo[216].fNextTime);
  ChatterEvent_InitFilterTime();
  EXPECT_FLOAT_EQ(0.0f, chattereventinfo[pre].fNextTime);
  EXPECT_FLOAT_EQ(-1.0f, chattereventinfo[216].fNextTime) << "the last row is not an event";
}

// The tuning object replaces the filters it names (0 or less: none), clears
// every running filter and ignores ids that are no event.
TEST_F(ChatterEvents, TuningReplacesFiltersAndIgnoresIdsPastTheEvents) {
  ChatterEvent_StartFilterPostPlaybackSuccess(eCHATTER_MESSAGE_TAUNT);
  const ChatterEventInfo lastRow = chattereventinfo[216];
  Tune({{eCHATTER_MESSAGE_TAUNT, 0.0f}, {eCHATTER_MESSAGE_DEATH, 2.5f}, {eCHATTER_MESSAGE_SURRENDER, -3.0f},
        {216, 9.0f}, {217, 9.0f}, {5000, 9.0f}});
  EXPECT_FLOAT_EQ(-1.0f, chattereventinfo[eCHATTER_MESSAGE_TAUNT].fTimeFilter);
  EXPECT_FLOAT_EQ(0.0f, chattereventinfo[eCHATTER_MESSAGE_TAUNT].fNextTime) << "filters cleared";
  EXPECT_FLOAT_EQ(2.5f, chattereventinfo[eCHATTER_MESSAGE_DEATH].fTimeFilter);
  EXPECT_FLOAT_EQ(-1.0f, chattereventinfo[eCHATTER_MESSAGE_SURRENDER].fTimeFilter);
  EXPECT_FLOAT_EQ(5.0f, chattereventinfo[eCHATTER_MESSAGE_KILLED_TARGET].fTimeFilter) << "not named";
  EXPECT_EQ(lastRow.chatterHash, chattereventinfo[216].chatterHash);
  EXPECT_FLOAT_EQ(lastRow.fTimeFilter, chattereventinfo[216].fTimeFilter);

  // An event without a filter is never held back.
  ChatterEvent_StartFilterPostPlaybackSuccess(eCHATTER_MESSAGE_TAUNT);
  EXPECT_FLOAT_EQ(0.0f, chattereventinfo[eCHATTER_MESSAGE_TAUNT].fNextTime);
  EXPECT_TRUE(ChatterEvent_CanPlay(eCHATTER_MESSAGE_TAUNT, nullptr, 0));
  ChatterEvent_StartFilterPostPlaybackSuccess(eCHATTER_MESSAGE_DEATH);
  TULM::Time::g_elapsedTimeInSec = 102.4f;
  EXPECT_FALSE(ChatterEvent_CanPlay(eCHATTER_MESSAGE_DEATH, nullptr, 0));
  TULM::Time::g_elapsedTimeInSec = 102.5f;
  EXPECT_TRUE(ChatterEvent_CanPlay(eCHATTER_MESSAGE_DEATH, nullptr, 0));
}

}  // namespace
