// Beacons (coverage by shape, the inside/outside fade), the tone manager's
// blending of tone beacons into the tone effect's attributes, the tone
// beacon's key animation, and fog beacons averaged by the manager.
#include "modules/timeofday/tone_manager.h"

#include "tod_test_support.h"

namespace todtest {
namespace {

using TULM::Modules::Beacon;
using TULM::Modules::FogBeacon;
using TULM::Modules::TimeOfDayManager;
using TULM::Modules::ToneAttributeContext;
using TULM::Modules::ToneBeacon;
using TULM::Modules::ToneManager;

// Builds beacons and managers from packets, then either calls their calculations directly or lets
// running ticks drive them. On a tick the manager pings, the beacons that cover the place submit
// their values with a weight, and the manager blends what it got. Beacons take part after
// PostSpawn(), so tests of the message path call it first. A beacon looks the manager up when it
// submits, which is why the two can be destroyed in either order.
class Tone : public TodFixture {
 protected:
  // A tone beacon with the beacon section given and the tone section filled.
  ToneBeacon* MakeToneBeacon(std::uint32_t intensity, std::uint32_t length, std::uint32_t width,
                             std::uint32_t bearing, std::uint32_t falloff,
                             const std::function<void(ChunkedPacketWriter&)>& tone = [](ChunkedPacketWriter&) {}) {
    // The lambda may capture the arguments by reference because Make runs it before returning. The
    // section is switched ahead of the caller's part, so the indices used there count within the
    // tone section.
    return Make<ToneBeacon>("ToneBeacon", "beacon", [&](ChunkedPacketWriter& w) {
      w.Word(0, 0x00000000).Word(1, intensity).Word(2, length).Word(3, width).Word(4, bearing).Word(5, falloff);
      w.Word(6, 0xFFFF);  // not a beacon command
      w.Section("tonebeacon");
      tone(w);
    });
  }
  ToneManager* MakeToneManager() { return Make<ToneManager>("ToneManager", "tonemanager"); }
};

// Coverage is 1 inside the core and falls in a straight line over the falloff band. With width 0
// the core is a sphere: at distance 12 from a core of 10 with a band of 5, it is 1 - 2 / 5 = 0.6.
// Otherwise it is a box whose length and width are measured from the centre: z = 5.5 exceeds 4 by
// 1.5, which in a band of 2 leaves 0.25. A band of 0 cuts off at the edge without dividing.
TEST_F(Tone, AttenuateBySphereAndBox) {
  const struct {
    std::uint32_t intensity, length, width, bearing, falloff;
    ZwV3d at;
    float expected;
  } cases[] = {
      {0, 10, 0, 0, 5, {0, 0, 0}, 0.0f},        // intensity 0 disables
      {3, 0, 0, 0, 0, {500, 9, -300}, 1.0f},    // length 0 covers everywhere
      {1, 10, 0, 0, 5, {12, 0, 0}, 0.6f},       // sphere band
      {1, 10, 0, 0, 5, {0, 15, 0}, 0.0f},       // the band's outer edge
      {1, 10, 0, 0, 5, {15.5f, 0, 0}, 0.0f},
      {1, 10, 0, 0, 5, {6, 0, 8}, 1.0f},        // on the core's edge
      {1, 10, 0, 0, 0, {10.5f, 0, 0}, 0.0f},    // no band
      {1, 10, 4, 0, 2, {11, 50, 5}, 0.5f},      // box: ex = ez = 1, x wins; height ignored
      {1, 10, 4, 0, 2, {0, 0, 6.5f}, 0.0f},
      {1, 10, 4, 0, 2, {10.5f, 0, 3}, 0.75f},
      {1, 10, 4, 0, 2, {2, 0, 5.5f}, 0.25f},     // z excess
      {1, 10, 4, 90, 2, {0, 0, 11}, 0.5f},       // turned 90 degrees: z now runs along the length
  };
  for (const auto& c : cases) {
    ToneBeacon* b = MakeToneBeacon(c.intensity, c.length, c.width, c.bearing, c.falloff);
    // Intensity only switches coverage off at 0; a beacon of intensity 3 still returns 1 here and
    // not 3.
    EXPECT_NEAR(c.expected, b->AttenuateAt(c.at), 1e-5f)
        << c.length << "x" << c.width << " bearing " << c.bearing << " at " << c.at.x << "," << c.at.y << "," << c.at.z;
  }
}

// The factor moves by 1 / 20 a tick toward 0 or 1 and is clamped there. Nineteen ticks after the
// player leaves, 0.05 remains.
TEST_F(Tone, InsideOnlyBeaconFadesOverTwentyTicksAfterPostSpawn) {
  ToneBeacon* b = Make<ToneBeacon>("ToneBeacon", "beacon", [](ChunkedPacketWriter& w) {
    w.Word(0, 0x01000000).Word(1, 5);  // inside only
  });
  EXPECT_EQ(Beacon::kInside, b->m_insideOutside);
  Tick(5);
  EXPECT_EQ(1.0f, b->m_intensityFactor) << "nothing before post-spawn";
  PostSpawn();
  PXD::CEventId exited, entered;
  // Messages are found by name, so an id registered here under the same name reaches the beacon.
  PXD::CEventHandler::RegisterMsg(exited, "iMsgPlayerExitedBuilding");
  PXD::CEventHandler::RegisterMsg(entered, "iMsgPlayerEnteredBuilding");
  PXD::SendMsg(exited);
  Tick(19);
  // A tolerance is needed because twenty steps of 0.05 don't add up exactly in floating point. The
  // exact comparisons come after extra ticks, when the clamp has taken hold.
  EXPECT_NEAR(0.05f, b->m_intensityFactor, 1e-4f);
  Tick(1);
  EXPECT_NEAR(0.0f, b->m_intensityFactor, 1e-4f);
  Tick(3);
  EXPECT_EQ(0.0f, b->m_intensityFactor) << "held at 0";
  PXD::SendMsg(entered);
  Tick(20);
  EXPECT_NEAR(1.0f, b->m_intensityFactor, 1e-4f);
  Tick(1);
  EXPECT_EQ(1.0f, b->m_intensityFactor);
  PXD::CEventHandler::UnRegisterMsg(exited);
  PXD::CEventHandler::UnRegisterMsg(entered);
}

// The last argument is the weight and the results are weighted means. The first factor is (1 * 0 +
// 3 * 1) / 4 = 0.75, the second (0.2 + 3 * 0.6) / 4 = 0.5, and the tint's red (10 + 3 * 50) / 4 =
// 40.
TEST_F(Tone, SubmissionsBlendByWeight) {
  ToneManager* tm = MakeToneManager();
  const ZwRGBA black{0, 0, 0, 0};
  tm->SubmitTone(ZwRGBA{10, 20, 30, 255}, ZwRGBA{1, 2, 3, 128}, black, black, 0.0f, 0.2f, 1.0f, 1.0f);
  tm->SubmitTone(ZwRGBA{50, 60, 70, 255}, ZwRGBA{5, 6, 7, 128}, black, black, 1.0f, 0.6f, 0.0f, 3.0f);
  EXPECT_FLOAT_EQ(0.75f, tm->m_factors[0]) << "weights 1 and 3 with gains 0 and 1";
  EXPECT_FLOAT_EQ(0.5f, tm->m_factors[1]);
  EXPECT_FLOAT_EQ(0.75f, tm->m_factors[2]);
  EXPECT_EQ(40, tm->m_overallTintColor.red);
  EXPECT_EQ(255, tm->m_overallTintColor.alpha);
  EXPECT_EQ(4, tm->m_overallBloomColor.red);
  EXPECT_EQ(0, tm->m_overallSatColor.alpha) << "an alpha of 0 leaves the colour";
  EXPECT_FLOAT_EQ(4.0f, tm->m_overallIntensity);
  // White and gains of 9 would move the averages visibly if either of these submissions were let
  // in.
  tm->SubmitTone(ZwRGBA{255, 255, 255, 255}, black, black, black, 9.0f, 9.0f, 9.0f, 0.0f);
  tm->SubmitTone(ZwRGBA{255, 255, 255, 255}, black, black, black, 9.0f, 9.0f, 9.0f, -1.0f);
  EXPECT_FLOAT_EQ(0.75f, tm->m_factors[0]) << "weights of 0 or less submit nothing";
  // The conversion to a byte clamps to 0 and 255 and cuts the fraction, so 17.9 gives 17.
  EXPECT_EQ(0, ToneManager::castWithSatuation(-3.0f));
  EXPECT_EQ(255, ToneManager::castWithSatuation(900.0f));
  EXPECT_EQ(17, ToneManager::castWithSatuation(17.9f));
}

// Length 0 covers everywhere and there is one beacon, so the blend must hand back its values
// unchanged.
TEST_F(Tone, AFullCoverageBeaconGivesItsOwnToneInTheAttributes) {
  ToneManager* tm = MakeToneManager();
  ToneBeacon* b = MakeToneBeacon(10, 0, 0, 0, 0, [](ChunkedPacketWriter& w) {
    // The eight keys are filled alike, so the result does not depend on where the animation
    // stands. Tint, gain and bias lie in triples from index 3 to 26, and two further colours in
    // pairs from 35 to 50.
    for (std::uint32_t k = 0; k < 8; ++k) {
      w.Word(3 + 3 * k, 0x336699FF).Float(4 + 3 * k, 1.5f).Float(5 + 3 * k, -0.25f);
      w.Word(35 + 2 * k, 0x10203040).Word(36 + 2 * k, 0x01020304);
    }
    // Together with the loop below, this fills the eight single colours at indices 27 to 34.
    w.Word(27, 0x80808080).Word(34, 0x80808080);
    for (std::uint32_t k = 28; k < 34; ++k) w.Word(k, 0x80808080);
    w.Word(60, 0xDEAD);  // not acted on
  });
  PostSpawn();
  // Two ticks are needed because the first ping may arrive before the keys have been animated.
  Tick(2);  // the keys are animated and the manager pings, in either order
  EXPECT_EQ(0x33, b->m_tintColor.red);
  EXPECT_EQ(0x66, tm->m_overallTintColor.green);
  EXPECT_EQ(0xFF, tm->m_overallTintColor.alpha);
  EXPECT_FLOAT_EQ(1.5f, tm->m_factors[0]);
  EXPECT_FLOAT_EQ(-0.25f, tm->m_factors[1]);
  // Still 10 after two ticks and not 20: the manager starts its sum afresh on each tick.
  EXPECT_FLOAT_EQ(10.0f, tm->m_overallIntensity);
  // The attributes the tone effect reads.
  tm->WriteToneAttributes();
  const ToneAttributeContext* ctx = tm->GetToneContext();
  ASSERT_NE(nullptr, ctx);
  EXPECT_EQ(22, ctx->NumAttributes());
  // Colours are handed to the effect as fractions, each byte divided by 255.
  EXPECT_FLOAT_EQ(0x33 / 255.0f, ctx->GetAttribute(1));
  EXPECT_FLOAT_EQ(1.0f, ctx->GetAttribute(4));
  EXPECT_FLOAT_EQ(1.0f, ctx->GetAttribute(5));
  EXPECT_FLOAT_EQ(0x10 / 255.0f, ctx->GetAttribute(17));
  EXPECT_FLOAT_EQ(0x04 / 255.0f, ctx->GetAttribute(25));
  EXPECT_FLOAT_EQ(1.5f, ctx->GetAttribute(6));
  EXPECT_FLOAT_EQ(-0.25f, ctx->GetAttribute(7));
  EXPECT_FLOAT_EQ(0x80 / 255.0f, ctx->GetAttribute(52));
  EXPECT_FLOAT_EQ(1.0f, ctx->GetAttribute(53));
  // The indices have gaps: there are 22 attributes, yet the numbers go up to at least 53, so the
  // count can't serve as a loop bound.
  EXPECT_FALSE(ctx->HasAttribute(9));
  EXPECT_EQ(2, b->m_frameCount);
}

TEST_F(Tone, OutOfRangeBeaconSubmitsNothingAndRestartsItsFrames) {
  ToneManager* tm = MakeToneManager();
  ToneBeacon* b = MakeToneBeacon(10, 5, 0, 0, 0);
  // A count other than 0, so that the restart can be seen.
  b->m_frameCount = 40;
  TULM::Framework::Entity* e = b;
  ZwMatrix far;
  _zwMatrixSetIdentity(&far);
  far.pos = ZwV3d{100.0f, 0.0f, 0.0f};
  ASSERT_NE(nullptr, e->GetZwFrame());
  *ZwFrameGetMatrix(e->GetZwFrame()) = far;
  // Carries the changed local matrix through to the frame's world matrix. Without it the beacon
  // could still be measured from the origin, where it covers.
  ZwFrameUpdateObjects(e->GetZwFrame());
  PostSpawn();
  Tick(1);
  EXPECT_EQ(0, b->m_frameCount);
  EXPECT_EQ(0.0f, tm->m_overallIntensity);
}

// A period of 2 s is 120 frames. Without wrapping, frame 500 is held at 119; with it, frame 150
// becomes 30. The position then picks among eight keys, and a beacon that follows the day uses the
// time of day as its position.
TEST_F(Tone, FrameAnimationHoldsOrWrapsAndDayAnimationFollowsTheClock) {
  ToneBeacon* held = MakeToneBeacon(1, 0, 0, 0, 0, [](ChunkedPacketWriter& w) { w.Word(0, 2); });
  held->m_frameCount = 500;
  EXPECT_FLOAT_EQ(119.0f / 120.0f, held->Position()) << "held at frame 119 of 120";
  ToneBeacon* wraps =
      MakeToneBeacon(1, 0, 0, 0, 0, [](ChunkedPacketWriter& w) { w.Word(0, 2).Word(2, 0x01000000); });
  wraps->m_frameCount = 150;
  EXPECT_FLOAT_EQ(30.0f / 120.0f, wraps->Position());
  ToneBeacon* none = MakeToneBeacon(1, 0, 0, 0, 0);
  none->m_frameCount = 9;
  // No period means position 0, without a division.
  EXPECT_EQ(0.0f, none->Position()) << "a period of 0";

  auto* clock = Make<TimeOfDayManager>("TimeOfDayManager", "timeofdaymanager");
  ToneBeacon* daily = MakeToneBeacon(1, 0, 0, 0, 0, [](ChunkedPacketWriter& w) {
    w.Word(1, 0x01000000);
    // Gains for keys 6 and 7 only, so a blend of the two is easy to read.
    w.Float(4 + 3 * 6, 2.0f).Float(4 + 3 * 7, 4.0f);
  });
  clock->SetGameTime(1950, 0, 18, 0, 0);
  // 18:00 is 18 / 24 = 0.75 of the day, and 0.75 * 8 falls exactly on key 6, so its gain of 2 is
  // used alone.
  EXPECT_FLOAT_EQ(0.75f, daily->Position());
  daily->Animate(daily->Position());
  EXPECT_EQ(6, daily->m_lutIndex0);
  EXPECT_EQ(7, daily->m_lutIndex1);
  EXPECT_FLOAT_EQ(2.0f, daily->m_gain) << "t = 0 at 18:00";
  // A further 0.0625 of the day is half a key, half-way between 2 and 4.
  daily->Animate(0.75f + 0.0625f);
  EXPECT_FLOAT_EQ(3.0f, daily->m_gain);
  daily->Animate(1.0f);  // held just below the end: between keys 7 and 0
  EXPECT_EQ(7, daily->m_lutIndex0);
  // The second key wraps round to 0, so the end of the day blends back into its beginning and the
  // index stays inside the table.
  EXPECT_EQ(0, daily->m_lutIndex1);
  // Animated by the game-time message, not by running ticks.
  PostSpawn();
  // Noon is 0.5 * 8 = key 4. The index stood at 7, so a 4 proves that the message animated the
  // beacon.
  clock->SetGameTime(1950, 0, 12, 0, 0);
  daily->m_gain = -1.0f;
  Tick(1);  // the clock's tick sends the game-time message
  EXPECT_EQ(4, daily->m_lutIndex0);
}

// Fog values are plain means over the beacons: starts of 10 and 30 give 20, stops of 100 and 300
// give 200.
TEST_F(Tone, FogBeaconsAverageAndNoSubmissionKeepsThePreviousTick) {
  ToneManager* tm = MakeToneManager();
  auto fog = [&](float start, float stop, float density) {
    return Make<FogBeacon>("FogBeacon", "beacon", [&](ChunkedPacketWriter& w) {
      // The beacon section stays empty, so its values keep their defaults. The fog section has to
      // be opened before its three floats are written.
      w.Section("fogbeacon").Float(0, start).Float(1, stop).Float(2, density);
    });
  };
  FogBeacon* a = fog(10.0f, 100.0f, 0.5f);
  FogBeacon* b = fog(30.0f, 300.0f, 1.5f);
  EXPECT_EQ(0, a->m_intensity);
  PostSpawn();
  EXPECT_EQ(1, a->m_intensity) << "post-spawn makes the fog beacon count";
  b->m_intensityFactor = 1.0f;
  Tick(1);
  EXPECT_EQ(2, tm->m_numberOfFoggedZone);
  EXPECT_FLOAT_EQ(20.0f, tm->m_overallFogStart);
  EXPECT_FLOAT_EQ(200.0f, tm->m_overallFogEnd);
  EXPECT_FLOAT_EQ(1.0f, tm->m_overallFogDensity);
  EXPECT_FLOAT_EQ(1.0f, tm->m_overallFogIntensity);
  // With both beacons gone the next ping gets no submission. The count drops to 0, but the
  // averages must not be divided by it and keep their last values.
  Destroy(a);
  Destroy(b);
  Tick(1);
  EXPECT_EQ(0, tm->m_numberOfFoggedZone);
  EXPECT_FLOAT_EQ(20.0f, tm->m_overallFogStart) << "the previous averages stay";
}

TEST_F(Tone, ManagerGoneWhileBeaconsPingNothing) {
  ToneManager* tm = MakeToneManager();
  ToneBeacon* b = MakeToneBeacon(10, 0, 0, 0, 0);
  PostSpawn();
  Destroy(tm);
  EXPECT_EQ(nullptr, ToneManager::GetSingletonPtr());
  // A ping sent by someone else reaches the beacon with no manager to submit to.
  PXD::SendMsg(TULM::Modules::iMsgToneManagerPing);
  // The beacon still counts the ping, although it has no manager to give its tone to.
  EXPECT_EQ(1, b->m_frameCount);
  Destroy(b);
  // Runs a tick with both objects gone, so a handler left linked by either one would be called
  // here.
  Tick(1);
}

}  // namespace
}  // namespace todtest
