// The game clock: calendar arithmetic, clamping, ticks with carry, the
// apparent override, the messages and the save record; the sky: preset
// blending by hour into the scatter block and the lights, the sun
// directions, the rain overcast and the celestial windows.
#include "modules/timeofday/time_of_day_manager.h"

#include <cmath>
#include <cstring>

#include "framework/core/persistable_registry.h"
#include "foundation/default_allocator.h"
#include "tod_test_support.h"

namespace todtest {
namespace {

using TULM::Modules::TimeOfDayManager;
using TULM::Modules::TimeOfDayPersistableManager;

// Days count from 0 to 364 and each year has 365, with no leap years: 1 year and 730 days from
// 1950 gives 1950 + 1 + 2 = 1953. In the first case 30 + 61 = 91 seconds leaves 31 and carries one
// minute, which ripples through hour, day and year.
TEST(GameTimeAdd, CarriesThroughEveryUnit) {
  const struct {
    GameTime start;
    std::uint32_t add[5];  // years, days, hours, minutes, seconds
    GameTime expected;
  } cases[] = {
      {{1950, 364, 23, 59, 30}, {0, 0, 0, 0, 61}, {1951, 0, 0, 0, 31}},
      {{1950, 10, 10, 25, 40}, {0, 0, 1, 0, 0}, {1950, 10, 11, 25, 40}},
      {{1950, 10, 23, 0, 0}, {0, 0, 2, 0, 0}, {1950, 11, 1, 0, 0}},
      {{1950, 0, 0, 0, 0}, {1, 730, 0, 0, 0}, {1953, 0, 0, 0, 0}},
      {{1950, 0, 0, 59, 59}, {0, 0, 0, 0, 1}, {1950, 0, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    GameTime t = c.start;
    t.AddTime(c.add[0], c.add[1], c.add[2], c.add[3], c.add[4]);
    EXPECT_EQ(c.expected, t) << c.start.iDay << " " << c.start.iHour << ":" << c.start.iMin << ":" << c.start.iSec;
  }
}

class Clock : public TodFixture {
 protected:
  // The default fill writes no attributes, which leaves the clock at its starting time of 1950,
  // day 0, 00:00:00.
  TimeOfDayManager* MakeClock(const std::function<void(ChunkedPacketWriter&)>& fill = [](ChunkedPacketWriter&) {}) {
    return Make<TimeOfDayManager>("TimeOfDayManager", "timeofdaymanager", fill);
  }
  static GameTime Now(TimeOfDayManager* m) {
    GameTime t;
    m->GetGameTime(&t);
    return t;
  }
  // Reads the time as the override shows it. With no override in force it equals Now.
  static GameTime Apparent(TimeOfDayManager* m) {
    GameTime t;
    m->GetApparentGameTime(&t);
    return t;
  }
};

// Each field is clamped to its own range and nothing carries: minute 70 becomes 59 and leaves the
// hour alone. Years are limited to 0 through 3000 and days to 0 through 364.
TEST_F(Clock, SetGameTimeClampsEachField) {
  TimeOfDayManager* m = MakeClock();
  EXPECT_EQ((GameTime{1950, 0, 0, 0, 0}), Now(m));
  m->SetGameTime(1950, 400, 25, 70, -5);
  EXPECT_EQ((GameTime{1950, 364, 23, 59, 0}), Now(m));
  m->SetGameTime(-1, -1, -1, -1, 99);
  EXPECT_EQ((GameTime{0, 0, 0, 0, 59}), Now(m));
  m->SetGameTime(5000, 0, 0, 0, 0);
  EXPECT_EQ(3000, Now(m).iYear);
}

TEST_F(Clock, ElapsedTicksReadAsWholeUnits) {
  TimeOfDayManager* m = MakeClock();
  m->SetGameTime(1950, 3, 10, 0, 0);
  // Elapsed ticks are kept apart from the time that was set, and reading the clock adds the two.
  // Writing the counter directly tests that sum without running frames.
  m->m_uiElapsedGameTicks = TimeOfDayManager::kTicksPerHour;
  EXPECT_EQ((GameTime{1950, 3, 11, 0, 0}), Now(m)) << "one game hour reads 11:00, not minute 60";
  // One tick short of a full second past the hour, the largest fraction that must still be
  // dropped.
  m->m_uiElapsedGameTicks = TimeOfDayManager::kTicksPerHour + TimeOfDayManager::kTicksPerSecond - 1;
  EXPECT_EQ((GameTime{1950, 3, 11, 0, 0}), Now(m)) << "the fraction of a second is dropped";
}

TEST_F(Clock, AttributesSetTheClockFieldByField) {
  TimeOfDayManager* m = MakeClock([](ChunkedPacketWriter& w) {
    // The clock takes hour, minute and second as plain words, unlike SetTimeOfDay, which reads
    // them from the top byte. Attribute 99 is unknown and must not disturb the others.
    w.Float(1, 120.0f).Word(2, 1960).Word(3, 12).Word(4, 18).Word(5, 56).Word(6, 30).Word(99, 5);
  });
  EXPECT_EQ(120.0f, m->m_fTimeScale);
  EXPECT_EQ((GameTime{1960, 12, 18, 56, 30}), Now(m));
}

// Starting two seconds before midnight, the second tick wraps day 364 to day 0. Unlike AddTime,
// the running clock does not carry into the year. The ticks add up to 1 + 1 + 3 = 5, which gives
// five update messages but a single midnight.
TEST_F(Clock, RunningTicksAdvanceBySecondsAndSendTheMessages) {
  TimeOfDayManager* m = MakeClock();
  m->SetGameTime(1950, 364, 23, 59, 58);
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(TULM::Modules::iMsgGameTimeUpdated);
  listener.Link(TULM::Modules::iMsgGameTimeMidnight);
  Tick(1);
  EXPECT_EQ((GameTime{1950, 364, 23, 59, 59}), Now(m)) << "scale 60 at 60 Hz: one game second a frame";
  Tick(1);
  EXPECT_EQ((GameTime{1950, 0, 0, 0, 0}), Now(m)) << "the day wraps; the year stays";
  Tick(3);
  EXPECT_EQ(5, CountOf(log, TULM::Modules::iMsgGameTimeUpdated));
  EXPECT_EQ(1, CountOf(log, TULM::Modules::iMsgGameTimeMidnight));
}

TEST_F(Clock, FractionsCarryAndATinyScaleFreezes) {
  TimeOfDayManager* m = MakeClock();
  m->SetGameTime(1950, 0, 10, 0, 0);
  m->m_fTimeScale = 30.0f;  // half a game second a frame
  Tick(2);
  // Each frame rebases on whole seconds, so half seconds never add up.
  EXPECT_EQ((GameTime{1950, 0, 10, 0, 0}), Now(m));
  // Scale 90 is 1.5 game seconds a frame. Each frame keeps 1 and drops the half, so two ticks
  // reach second 2, not 3.
  m->m_fTimeScale = 90.0f;
  Tick(2);
  EXPECT_EQ((GameTime{1950, 0, 10, 0, 2}), Now(m));

  // Even 600 frames at this scale add up to only 0.00001 game seconds, so the time stands still,
  // yet the update message must still go out every frame.
  m->m_fTimeScale = 1.0e-6f;
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(TULM::Modules::iMsgGameTimeUpdated);
  Tick(600);
  EXPECT_EQ((GameTime{1950, 0, 10, 0, 2}), Now(m));
  EXPECT_EQ(600, CountOf(log, TULM::Modules::iMsgGameTimeUpdated));
}

TEST_F(Clock, ApparentOverrideRunsItsOwnClockUntilReleasedOrForced) {
  TimeOfDayManager* m = MakeClock();
  m->SetGameTime(1950, 0, 8, 0, 0);
  // At scale 120 the apparent clock gains two seconds a tick while the real one, at its default
  // scale, gains one. The two differ after a single tick, which shows they run independently.
  m->OverrideApparentGameTime(1950, 0, 22, 30, 0, 120.0f);
  EXPECT_EQ((GameTime{1950, 0, 22, 30, 0}), Apparent(m));
  Tick(1);
  EXPECT_EQ((GameTime{1950, 0, 22, 30, 2}), Apparent(m));
  EXPECT_EQ((GameTime{1950, 0, 8, 0, 1}), Now(m));
  m->ReleaseApparentGameTimeOverride();
  EXPECT_EQ(Now(m), Apparent(m));

  // The new override is still in force when ForceGameTime runs, so the test shows that forcing
  // drops it and makes both clocks agree.
  m->OverrideApparentGameTime(1950, 500, 30, 0, 0, 0.0f);
  EXPECT_EQ((GameTime{1950, 364, 23, 0, 0}), Apparent(m)) << "clamped like SetGameTime";
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(TULM::Modules::iMsgGameTimeReset);
  m->ForceGameTime(1950, 2, 6, 0, 0);
  EXPECT_FALSE(m->m_apparentOverride);
  EXPECT_EQ((GameTime{1950, 2, 6, 0, 0}), Apparent(m));
  EXPECT_EQ(1, CountOf(log, TULM::Modules::iMsgGameTimeReset));
}

TEST_F(Clock, SavesTwentyBigEndianBytesAndIgnoresBadRecords) {
  // The registry must exist before the forwarder, which is found in it below without being added
  // by hand. Declared in this order, the forwarder is also destroyed first.
  TULM::Framework::PersistableRegistry registry(TULM::Common::DefaultIAllocator::GetSingletonPtr(), 8);
  TimeOfDayPersistableManager forwarder(1);
  std::uint32_t mask = 0;
  ASSERT_EQ(&forwarder, registry.FindPersistable(0xA8896ED8, mask));
  EXPECT_EQ(1u, mask);
  PXD::CEventId done;
  // The forwarder can outlive or precede the clock, so without one it reports size 0 and accepts a
  // restore as done instead of failing the load.
  EXPECT_EQ(0u, forwarder.PersistableGetSize(0xA8896ED8)) << "no manager: nothing to save";
  EXPECT_TRUE(forwarder.PersistableRestore(0xA8896ED8, nullptr, 0, done));

  TimeOfDayManager* m = MakeClock();
  m->SetGameTime(1950, 0x102, 13, 4, 5);
  ASSERT_EQ(20u, forwarder.PersistableGetSize(0xA8896ED8));
  std::uint8_t record[20] = {};
  forwarder.PersistableStore(0xA8896ED8, record, sizeof record);
  // The record is year, day, hour, minute and second, each a 32-bit big-endian integer: 1950 is
  // 0x079E and day 258 is 0x0102. Changing the order or width would break records already saved.
  const std::uint8_t expected[20] = {0, 0, 0x07, 0x9E, 0, 0, 0x01, 0x02, 0, 0, 0, 13, 0, 0, 0, 4, 0, 0, 0, 5};
  EXPECT_EQ(0, std::memcmp(expected, record, sizeof record));

  // Moves the clock away from the saved time, so a wrongly accepted record would show. The 24-byte
  // one is all zeros and would reset the clock to year 0.
  m->SetGameTime(1990, 1, 1, 1, 1);
  const std::uint8_t longer[24] = {};
  EXPECT_TRUE(forwarder.PersistableRestore(0xA8896ED8, longer, sizeof longer, done));
  EXPECT_TRUE(forwarder.PersistableRestore(0xA8896ED8, nullptr, 20, done));
  EXPECT_EQ((GameTime{1990, 1, 1, 1, 1}), Now(m)) << "records of the wrong size or null are ignored";
  EXPECT_TRUE(forwarder.PersistableRestore(0xA8896ED8, record, sizeof record, done));
  EXPECT_EQ((GameTime{1950, 0x102, 13, 4, 5}), Now(m));
  // Out-of-range stored values are clamped.
  std::uint8_t wild[20] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x10, 0, 0, 0, 0, 99};
  // The year bytes read as -1 and clamp to 0, day 0x1000 = 4096 clamps to 364 and hour 99 to 23.
  // Restoring therefore follows the same limits as SetGameTime.
  EXPECT_TRUE(forwarder.PersistableRestore(0xA8896ED8, wild, sizeof wild, done));
  EXPECT_EQ((GameTime{0, 364, 23, 0, 0}), Now(m));
}

// --- The sky ---

class Sky : public Clock {
 protected:
  // Presets told apart by fog_g 1 / 2 / 3 / 4 (dawn, noon, dusk, night) and
  // by their character overbright factor 1 / 2 / 3 / 4.
  TimeOfDayManager* MakeSky() {
    return MakeClock([](ChunkedPacketWriter& w) {
      // The presets repeat at a fixed stride: fog_g every 4 attributes from 8, and the overbright
      // factor every 12 from 31, so the night value at 67 continues the second series.
      for (std::uint32_t p = 0; p < 4; ++p) w.Float(8 + 4 * p, 1.0f + static_cast<float>(p));
      for (std::uint32_t p = 0; p < 3; ++p) w.Float(31 + 12 * p, 1.0f + static_cast<float>(p));
      w.Float(67, 4.0f);
      w.Word(64, 0x336699FF);  // night haze colour
      w.Float(37, 10.0f).Float(38, 90.0f);  // dawn: low in the east
      w.Float(61, 60.0f).Float(62, 180.0f);  // dusk
    });
  }
  // Because the presets carry 1 to 4, this one number tells which two are being blended and how
  // far.
  float FogG() const { return scatter_->GetParams().fog_g; }
};

// Night blends to dawn from 5 to 8, dawn to noon until 12, noon to dusk until 17 and dusk to night
// until 20, after which night holds until 5. At 6:30 the blend is halfway from 4 to 1, which is
// 2.5. At 19:59 it is 3 + 179/180 = 3.99444.
TEST_F(Sky, PresetsBlendBySegmentOfTheDay) {
  TimeOfDayManager* m = MakeSky();
  const struct {
    int hour, minute;
    float fog_g;
  } cases[] = {
      {0, 0, 4.0f},  {4, 59, 4.0f}, {5, 0, 4.0f},   {6, 30, 2.5f},  {8, 0, 1.0f},  {10, 0, 1.5f},
      {12, 0, 2.0f}, {17, 0, 3.0f}, {18, 30, 3.5f}, {19, 59, 3.99444f}, {20, 0, 4.0f}, {23, 59, 4.0f},
  };
  for (const auto& c : cases) {
    m->TimeOfDayUpdateSkyColor(GameTime{1950, 0, c.hour, c.minute, 0}, TimeOfDayManager::kChangedAny);
    EXPECT_NEAR(c.fog_g, FogG(), 1e-4f) << c.hour << ":" << c.minute;
  }
  m->TimeOfDayUpdateSkyColor(GameTime{1950, 0, 20, 0, 0}, TimeOfDayManager::kChangedAny);
  const TULM::LightScatterParams& p = scatter_->GetParams();
  EXPECT_FLOAT_EQ(0.25f, p.AmbientScale[0]) << "the night preset's default ambient scale";
  // The colour word is packed with red in the top byte, so 0x336699FF gives red 0x33 and blue
  // 0x99, each scaled to 0 through 1.
  EXPECT_FLOAT_EQ(0x33 / 255.0f, p.FogHazeColor[0]);
  EXPECT_FLOAT_EQ(0x99 / 255.0f, p.FogHazeColor[2]);
  EXPECT_FLOAT_EQ(0.6f, p.cloudIntensity[0]);
  // Flags without hour, minute or second change nothing.
  m->TimeOfDayUpdateSkyColor(GameTime{1950, 0, 12, 0, 0}, 1);
  EXPECT_FLOAT_EQ(4.0f, FogG());
}

TEST_F(Sky, LightsFollowTheEveningAndTheNight) {
  TimeOfDayManager* m = MakeSky();
  lighting_->m_shadowCastingLightColor = {0.5f, 1.0f, 0.25f, 0.8f};
  // 18:30: halfway from dusk to night, k = lerp(3, 4, 0.5).
  m->TimeOfDayUpdateSkyColor(GameTime{1950, 0, 18, 30, 0}, TimeOfDayManager::kChangedAny);
  EXPECT_TRUE(lighting_->m_bDisableLightCache);
  // Red 0.5 times k 3.5, halved because the evening hand-over between the two lights is at its
  // midpoint, gives 0.875 for both. The light cache is off while they change.
  EXPECT_FLOAT_EQ(0.5f * 0.5f * 3.5f, m->m_nightLightColor.red);
  EXPECT_FLOAT_EQ(0.5f * 0.5f * 3.5f, m->m_shadowLightColor.red);
  EXPECT_FLOAT_EQ(1.0f, m->m_shadowLightColor.alpha);
  // 21:00: the shadow light takes c × k with c's alpha, the night light goes black.
  m->TimeOfDayUpdateSkyColor(GameTime{1950, 0, 21, 0, 0}, TimeOfDayManager::kChangedAny);
  EXPECT_FALSE(lighting_->m_bDisableLightCache);
  EXPECT_FLOAT_EQ(1.0f * 4.0f, m->m_shadowLightColor.green);
  EXPECT_FLOAT_EQ(0.8f, m->m_shadowLightColor.alpha);
  EXPECT_FLOAT_EQ(0.0f, m->m_nightLightColor.red);
  EXPECT_FLOAT_EQ(0.8f, m->m_nightLightColor.alpha);
  // 12:00: noon's k, the base colour is not compounded.
  m->TimeOfDayUpdateSkyColor(GameTime{1950, 0, 12, 0, 0}, TimeOfDayManager::kChangedAny);
  // Run twice on purpose: 0.5 * 2 is 1.0 each time. If the result were fed back as the base
  // colour, the second pass would give 2.0.
  m->TimeOfDayUpdateSkyColor(GameTime{1950, 0, 12, 0, 0}, TimeOfDayManager::kChangedAny);
  EXPECT_FLOAT_EQ(0.5f * 2.0f, m->m_shadowLightColor.red);
}

TEST_F(Sky, SunAnglesBecomeDirectionsWithCappedVariants) {
  TimeOfDayManager* m = MakeSky();
  // The dawn elevation in radians. Directions point from the sun towards the ground, so y is minus
  // the sine of the elevation.
  const float e = 10.0f * 3.14159274f / 180.0f;
  // Dawn: elevation 10, bearing 90: (-(cos 90 cos 10), -sin 10, -(sin 90 cos 10)).
  EXPECT_NEAR(0.0f, m->m_DawnSunDir.x, 1e-6f);
  EXPECT_NEAR(-std::sin(e), m->m_DawnSunDir.y, 1e-6f);
  EXPECT_NEAR(-std::cos(e), m->m_DawnSunDir.z, 1e-6f);
  // The cap is a lower limit on elevation: dawn's 10 degrees are raised to 40, while dusk's 60
  // stay as they are.
  EXPECT_NEAR(-std::sin(40.0f * 3.14159274f / 180.0f), m->m_CappedDawnSunDir.y, 1e-6f) << "capped at 40 degrees";
  EXPECT_NEAR(-1.0f, m->m_NoonSunDir.y, 1e-6f) << "the default elevation is 90";
  EXPECT_NEAR(-std::sin(60.0f * 3.14159274f / 180.0f), m->m_CappedDuskSunDir.y, 1e-6f) << "above 40: not capped";
  EXPECT_EQ(-1.0f, m->m_NightSunDir.y);
  // Between dawn and noon the sun direction is the normalised blend.
  m->TimeOfDayUpdateSkyColor(GameTime{1950, 0, 10, 0, 0}, TimeOfDayManager::kChangedAny);
  const float* d = scatter_->GetParams().SunDir;
  // A plain blend of two unit vectors is shorter than 1, so this fails if the normalising step is
  // dropped. The y check then shows the sun standing higher than at dawn.
  EXPECT_NEAR(1.0f, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1e-5f);
  EXPECT_LT(d[1], m->m_DawnSunDir.y);
}

TEST_F(Sky, RainOvercastFadesInHoldsAndFadesOut) {
  TimeOfDayManager* m = MakeSky();
  m->SetGameTime(1950, 0, 12, 0, 0);
  PXD::CEventId fadeIn, fadeOut;
  PXD::CEventHandler::RegisterMsg(fadeIn, "iMsgStartRainFadeInTOD");
  PXD::CEventHandler::RegisterMsg(fadeOut, "iMsgStartRainFadeOutTOD");
  float seconds = 1.0f;
  // The payload is a pointer to the fade length in seconds. At 60 ticks a second, 30 ticks are
  // half of the fade, and the tolerance of 0.02 leaves room for one frame, about 0.0167.
  PXD::SendMsg(fadeIn, &seconds);
  EXPECT_EQ(TimeOfDayManager::kRainFadingIn, m->m_RainFadeIn);
  Tick(30);
  EXPECT_NEAR(0.5f, m->m_RainOvercastCloud, 0.02f);
  Tick(60);
  EXPECT_FLOAT_EQ(1.0f, m->m_RainOvercastCloud) << "a finished fade-in holds full overcast";
  EXPECT_NEAR(0.7f, scatter_->GetParams().cloudIntensity[1], 1e-5f);
  PXD::SendMsg(fadeOut, &seconds);
  Tick(30);
  EXPECT_NEAR(0.5f, m->m_RainOvercastCloud, 0.02f);
  // With the 30 before, this makes 61 ticks, one more than the fade needs, so the state must have
  // returned to idle with no overcast left.
  Tick(31);
  EXPECT_EQ(TimeOfDayManager::kRainIdle, m->m_RainFadeIn);
  EXPECT_EQ(0.0f, m->m_RainOvercastCloud);
  // A fade of no length ends at once instead of dividing by zero.
  seconds = 0.0f;
  PXD::SendMsg(fadeIn, &seconds);
  Tick(1);
  EXPECT_EQ(1.0f, m->m_RainOvercastCloud);
  PXD::CEventHandler::UnRegisterMsg(fadeIn);
  PXD::CEventHandler::UnRegisterMsg(fadeOut);
}

TEST_F(Sky, CelestialWindowsCrossMidnightAndFade) {
  TimeOfDayManager* m = MakeClock([](ChunkedPacketWriter& w) {
    // Each window takes four attributes: on hour, off hour, fade length in hours and effect GUID.
    // The off hour 7 comes before the on hour 21, so 24 is added and 31 is stored, which keeps the
    // end after the start.
    w.Float(75, 21.0f).Float(76, 7.0f).Float(77, 0.5f).Guid(78, {1, 2, 3, 4});
    w.Float(79, 7.0f).Float(80, 21.0f).Float(81, 0.0f).Guid(82, {0, 0, 0, 0});
  });
  const auto& night = m->m_CelestialVfxMgr.m_CelestialVfx[0];
  const auto& day = m->m_CelestialVfxMgr.m_CelestialVfx[1];
  EXPECT_EQ(31.0f, night.m_OffHour);
  EXPECT_FALSE(night.m_VfxGuid.IsClear());
  EXPECT_TRUE(day.m_VfxGuid.IsClear()) << "a clear guid leaves the stored one";
  const struct {
    float hours;
    bool inside;
    float alpha;
  } cases[] = {{3.0f, true, 1.0f}, {21.25f, true, 0.5f}, {6.75f, true, 0.5f}, {7.0f, false, 0.0f},
               {20.99f, false, 0.0f}, {21.0f, true, 0.0f}};
  // Hours after midnight are compared as if 24 were added: 6.75 becomes 30.75, 0.25 before the
  // end, and 0.25 / 0.5 gives alpha 0.5. The start belongs to the window, with alpha 0, and the
  // end does not. Alpha is checked only inside.
  for (const auto& c : cases) {
    EXPECT_EQ(c.inside, night.IsInside(c.hours)) << c.hours;
    if (c.inside) {
      EXPECT_NEAR(c.alpha, night.Alpha(c.hours), 1e-5f) << c.hours;
    }
  }
  EXPECT_EQ(1.0f, day.Alpha(7.01f)) << "fade 0: no fade";
}

}  // namespace
}  // namespace todtest
