// Head and eye tracking: the angle helpers, the follower's limits, dead
// zone, acceleration and jitter reduction, the turn behind the character,
// the levels of detail, the sources of the look-at point, the body that
// tilts too far, the eyes' blink on a large jump, the fade and the locks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/random.h"
#include "foundation/math/quaternion.h"
#include "modules/interestpoints/interest_point.h"
#include "modules/item/item.h"
#include "modules/sentient/sentient.h"
#include "sentient_world_fixture.h"

namespace {

using namespace TULM::Modules;
namespace W = quillmoor::writers;
namespace Framework = TULM::Framework;

// Drives the look-at code at two levels: angle helpers and static Sentient functions are checked
// against tables, and whole characters are checked through their HeadTrackInfo. The fixture's
// characters have no model, so there is no neck bone and no camera distance, and tests that need
// active tracking set kActive by hand. A typical test puts flags, timers or bend angles in place,
// runs one update and reads the same state back. Several tests carry state from step to step, so
// the order of their steps matters.
constexpr float kPi = 3.14159265f;
constexpr float kDeg = kPi / 180.0f;

// Builds a bone's rotation in radians, with heading 0 looking along +z and a positive pitch
// raising at.y. right equals up cross at; the upside-down bone negates both up and right, a half
// turn about at, so its direction and handedness stay the same.
ZwMatrix Turned(float heading, float pitch, bool upsideDown = false) {
  ZwMatrix m{};
  const float c = std::cos(pitch), s = std::sin(pitch);
  m.at = {std::sin(heading) * c, s, std::cos(heading) * c};
  m.right = {std::cos(heading), 0.0f, -std::sin(heading)};
  m.up = {-std::sin(heading) * s, c, -std::cos(heading) * s};
  if (upsideDown) {
    m.up = {-m.up.x, -m.up.y, -m.up.z};
    m.right = {-m.right.x, -m.right.y, -m.right.z};
  }
  m.pos = {0.0f, 0.0f, 0.0f};
  return m;
}

// Reads angles back from matrices made by Turned, then folds pitches into the quarter turn either
// side of level. A pitch of 2.0 folds to pi - 2.0, about 1.14, and -2.0 to about -1.14, while pi /
// 2 itself still counts as inside.
TEST(HeadTrackingAngles, PitchFacingAndTheUpsideDownBone) {
  struct Case {
    float heading, pitch;
    bool upsideDown;
    float facing, expectedPitch;
  };
  const Case cases[] = {
      {0.0f, 0.0f, false, 0.0f, 0.0f},
      {0.5f, 0.3f, false, 0.5f, 0.3f},
      {-2.0f, -0.4f, false, -2.0f, -0.4f},
      {0.0f, 0.3f, true, 0.0f, kPi - 0.3f},  // pi - pitch for a bone upside down
  };
  for (const Case& c : cases) {
    const ZwMatrix m = Turned(c.heading, c.pitch, c.upsideDown);
    float facing = 0.0f;
    EXPECT_NEAR(c.expectedPitch, ZwV3dGetPitchFromZwMatrix(&m, &facing), 1e-5f) << c.heading;
    EXPECT_NEAR(c.facing, facing, 1e-5f) << c.heading;
  }
  struct Range {
    float pitch, inRange;
    bool isIn;
  };
  for (const Range& r : {Range{0.3f, 0.3f, true}, Range{2.0f, kPi - 2.0f, false}, Range{-2.0f, -kPi + 2.0f, false},
                         Range{kPi / 2.0f, kPi / 2.0f, true}}) {
    EXPECT_NEAR(r.inRange, PutPitchInRange(r.pitch), 1e-6f) << r.pitch;
    EXPECT_EQ(r.isIn, isInPIRange(r.pitch)) << r.pitch;
  }
  EXPECT_TRUE(isInPIRange(2.0f * kPi + 0.2f)) << "wrapped first";
  // The parent's facing turns by pi only when its pitch is outside and the child's inside.
  EXPECT_NEAR(0.5f - kPi, FixDifferentPitchProblem(0.5f, 2.0f, 0.1f), 1e-6f);
  EXPECT_EQ(0.5f, FixDifferentPitchProblem(0.5f, 2.0f, 2.1f));
  EXPECT_EQ(0.5f, FixDifferentPitchProblem(0.5f, 0.2f, 0.1f));
}

// The directions are not unit length, so at must come out normalised with right and up rebuilt
// around it. The second points almost straight up, where little horizontal part is left to take a
// heading from.
TEST(HeadTrackingAngles, PointingAMatrixKeepsItOrthonormal) {
  const ZwMatrix base = Turned(0.3f, 0.0f);
  const ZwV3d dirs[] = {{1.0f, 0.0f, 1.0f}, {0.0f, 5.0f, 0.1f}, {-2.0f, -1.0f, -3.0f}};
  for (const ZwV3d& d : dirs) {
    ZwMatrix m;
    PointMatInDirection(m, &base, &d);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    EXPECT_NEAR(d.x / length, m.at.x, 1e-5f);
    EXPECT_NEAR(d.y / length, m.at.y, 1e-5f);
    const auto dot = [](const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    EXPECT_NEAR(1.0f, dot(m.right, m.right), 1e-5f);
    EXPECT_NEAR(1.0f, dot(m.up, m.up), 1e-5f);
    EXPECT_NEAR(0.0f, dot(m.right, m.at), 1e-5f);
    EXPECT_NEAR(0.0f, dot(m.up, m.at), 1e-5f);
    EXPECT_NEAR(0.0f, dot(m.up, m.right), 1e-5f);
    EXPECT_GT(m.up.y, -1e-5f) << "stays the right way up";
  }
  const ZwV3d zero{0.0f, 0.0f, 0.0f};
  ZwMatrix m;
  PointMatInDirection(m, &base, &zero);
  EXPECT_EQ(base.at.x, m.at.x) << "no direction: unchanged";
}

// The expected values are signs, so the table fixes which way the head moves and not how far. A
// bend of 0.9 under a maximum of 0.9 leaves room only to come back, and the rows expecting 0 need
// a delta of exactly zero.
TEST(HeadTrackingFollower, DeltaKeepsItsLimitsDeadZoneAndTurnBehind) {
  const float dt = 0.1f;
  struct Case {
    const char* what;
    float parent, current, target, maxAngle, bend, velocity, accel;
    int sign;  // of the delta: -1, 0, 1
  };
  // In the two turning rows the target is 0.1 short of straight behind, on the opposite side to
  // the current bend of 0.5. Following it would pull the head across the front, so the head
  // carries on to its own side, where 0.4 is left before the limit. At -2.5 the target is far
  // enough from straight behind for the head to swing over.
  const Case cases[] = {
      {"towards the target", 0.0f, 0.0f, 0.5f, 0.9f, 0.0f, 0.0f, 5.0f, 1},
      {"at the limit, no further", 0.0f, 0.9f, 1.5f, 0.9f, 0.9f, 0.0f, 5.0f, 0},
      {"at the limit, back is free", 0.0f, 0.9f, 0.0f, 0.9f, 0.9f, 0.0f, 5.0f, -1},
      {"inside the dead zone", 0.0f, 0.0f, 0.01f, 0.9f, 0.0f, 0.0f, 5.0f, 0},
      // Straight behind, a little to the right, while turned left: keeps going left.
      {"behind, turning left", 0.0f, 0.5f, -(kPi - 0.1f), 0.9f, 0.5f, 1.0f, 5.0f, 1},
      {"behind, turning right", 0.0f, -0.5f, kPi - 0.1f, 0.9f, -0.5f, -1.0f, 5.0f, -1},
      {"not quite behind", 0.0f, 0.5f, -2.5f, 0.9f, 0.5f, 1.0f, 5.0f, -1},
  };
  for (const Case& c : cases) {
    const float delta = Sentient::GetHeadTrackingAngleDelta(c.parent, c.current, c.target, c.maxAngle, c.bend,
                                                            c.velocity, dt, c.accel);
    EXPECT_EQ(c.sign, (delta > 0.0f) - (delta < 0.0f)) << c.what << " " << delta;
  }
}

// The rows fit a wanted velocity of delta times acceleration, cut by a limit that depends on the
// signs. The third wants 2.0 * 6.0 = 12.0 and is cut to 6.0; the fourth wants -3.0 while moving at
// 1.0 and is cut to |-0.5 - 1.0 * 0.1| = 0.6, keeping its sign.
TEST(HeadTrackingFollower, VelocityLimitsAndJitterReduction) {
  struct Vel {
    float delta, accel, velocity, dt, expected;
  };
  const Vel vels[] = {
      {0.5f, 6.0f, 0.0f, 0.1f, 0.5f},    // v = 3.0, from rest limited to |delta|
      {0.5f, 0.2f, 0.0f, 0.1f, 0.1f},    // v = 0.1, within the limit
      {2.0f, 6.0f, 1.0f, 0.1f, 6.0f},    // same sign: limited to the acceleration
      {-0.5f, 6.0f, 1.0f, 0.1f, -0.6f},  // opposite signs: limited to |delta - v dt|
  };
  for (const Vel& v : vels)
    EXPECT_NEAR(v.expected, Sentient::HeadTrackingGetMaxVel(v.delta, v.accel, v.velocity, v.dt), 1e-5f)
        << v.delta << " " << v.accel;
  // The expected scale is twice the size of the second argument plus a third, capped at 1: 0 gives
  // 0.333, -0.2 gives 0.733, and 0.5 would give 1.333, so the delta passes unchanged.
  EXPECT_NEAR(0.1f / 3.0f, Sentient::ReduceJitter(0.1f, 0.0f), 1e-7f);
  EXPECT_NEAR(0.1f * (2.0f * 0.2f + 1.0f / 3.0f), Sentient::ReduceJitter(0.1f, -0.2f), 1e-7f);
  EXPECT_EQ(0.1f, Sentient::ReduceJitter(0.1f, 0.5f));
}

class HeadTracking : public chartest::SentientWorld {
 protected:
  HeadTracking() : SentientWorld([] { return ZpRandomPluginAttach() == 1; }) {}
  // The characters are destroyed while the world they were made in still stands.
  void TearDown() override {
    made.clear();
    SentientWorld::TearDown();
  }
  class Character : public Sentient {
   public:
    explicit Character(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
  };
  // The reference stays valid as more characters are added, since the vector moves its unique_ptrs
  // and not the objects. It ends with TearDown.
  Sentient& Make(float x, float z) {
    made.push_back(engine.Make<Character>("Character", [](W::ChunkedPacketWriter& w) { w.Section("Sentient"); }));
    Sentient& s = *made.back();
    Place(s, x, z);
    return s;
  }
  static HeadTrackInfo& Ht(Sentient& s) { return s.m_pBoneMods.m_htInfo; }

  std::vector<std::unique_ptr<Sentient>> made;
};

// The distances pin both edges: exactly 14.0 already belongs to level 2 and exactly 6.0 to level
// 3. The levels set by hand afterwards build on the flags left by the step before.
TEST_F(HeadTracking, LevelsOfDetailByCameraDistance) {
  struct Case {
    float distance;
    signed char level;
  };
  for (const Case& c : {Case{20.0f, 1}, Case{14.01f, 1}, Case{14.0f, 2}, Case{6.01f, 2}, Case{6.0f, 3}, Case{0.5f, 3}})
    EXPECT_EQ(c.level, Sentient::HeadtrackingLODForDistance(c.distance)) << c.distance;

  Sentient& s = Make(0.0f, 0.0f);
  HeadTrackInfo& ht = Ht(s);
  s.SetHeadtrackingLOD(3);
  EXPECT_EQ(3, ht.m_lodLevel);
  EXPECT_NE(0u, ht.m_flags & HeadTrackInfo::kProceduralFace);
  EXPECT_NE(0u, ht.m_flags_mask & HeadTrackInfo::kFollowInterestPoints);
  EXPECT_NE(0u, s.m_characterFlags.mFlags & Sentient::kCharProceduralAttitude);
  EXPECT_EQ(0u, ht.m_flags & HeadTrackInfo::kActive) << "no neck bone: tracking never activates";
  s.SetHeadtrackingLOD(2);
  EXPECT_EQ(0u, ht.m_flags & HeadTrackInfo::kProceduralFace);
  EXPECT_NE(0u, ht.m_flags_mask & HeadTrackInfo::kFollowInterestPoints);
  s.SetHeadtrackingLOD(1);
  EXPECT_NE(0u, ht.m_flags & HeadTrackInfo::kFadingOut);
  EXPECT_EQ(0.0f, ht.m_attenuationTimer);
  EXPECT_EQ(0u, ht.m_flags_mask & HeadTrackInfo::kFollowInterestPoints);
  EXPECT_EQ(0u, s.m_characterFlags.mFlags & Sentient::kCharProceduralAttitude);
  // Already fading: the fade's clock runs on.
  ht.m_attenuationTimer = 0.3f;
  // Restarting the clock here would bring the head back to full bend part way through the fade, so
  // the exact 0.3 has to survive.
  s.SetHeadtrackingLOD(0);
  EXPECT_EQ(0.3f, ht.m_attenuationTimer);
  // Without a model there is no camera distance: nothing changes.
  EXPECT_EQ(0.0f, s.UpdateHeadtrackingLOD());
  EXPECT_EQ(0, ht.m_lodLevel);
}

TEST_F(HeadTracking, TheLookAtPointComesFromTheFirstSourceThatApplies) {
  Sentient& s = Make(0.0f, 0.0f);
  Sentient& other = Make(3.0f, 4.0f);
  std::unique_ptr<Item> thing = engine.Make<Item>("Item");
  ZwV3d otherEyes;
  s.GetHeadTrackPosFromSentient(&other, &otherEyes);
  ZwV3d pos{-7.0f, -7.0f, -7.0f};
  EXPECT_FALSE(s.CalculateHeadTrackingTargetPosition(0.1f, &pos)) << "no source";
  EXPECT_EQ(-7.0f, pos.x);

  s.m_EOITarget = &other;
  EXPECT_TRUE(s.CalculateHeadTrackingTargetPosition(0.1f, &pos));
  EXPECT_EQ(otherEyes.x, pos.x);
  // Flag 8 and a target that is no character: nothing, before any other source.
  s.SetBehaviorFlag(8, true);
  s.m_EOITarget = thing.get();
  // Interest points are on, and even an empty set of them answers true, as the last step of this
  // test shows. The false below therefore comes from the early exit for flag 8.
  s.SetInterestPointHeadtracking(true);
  EXPECT_FALSE(s.CalculateHeadTrackingTargetPosition(0.1f, &pos));
  // Flag 37 skips the target (and forces interest points).
  s.SetBehaviorFlag(37, true);
  s.m_EOITarget = &other;
  InterestPoint point(ZwV3d{1.0f, 2.0f, 9.0f}, ZwV3d{}, 50.0f, 1.0f, false);
  // Slot 2 is current and has time left, so it is kept without a new choice, and the step of 0.25
  // comes off its 1.0 second.
  s.m_interestPoints[2] = &point;
  s.m_currentInterestPoint = 2;
  s.m_currentTrackingDuration = 1.0f;
  EXPECT_TRUE(s.CalculateHeadTrackingTargetPosition(0.25f, &pos));
  EXPECT_EQ(9.0f, pos.z);
  EXPECT_FLOAT_EQ(0.75f, s.m_currentTrackingDuration);
  // The camera's look (no camera here: straight at the eyes) before interest points.
  s.SetBehaviorFlag(37, false);
  s.SetBehaviorFlag(8, false);
  s.m_EOITarget = nullptr;
  s.LookInCameraDirection(true);
  ZwV3d eyes;
  s.GetEyePosition(eyes);
  EXPECT_TRUE(s.CalculateHeadTrackingTargetPosition(0.1f, &pos));
  EXPECT_EQ(eyes.z, pos.z);
  s.LookInCameraDirection(false);
  // An interest point whose time is up: a new choice from the set.
  s.m_currentTrackingDuration = 0.0f;
  // The call returns true and writes zeros although no point was chosen: the result says that the
  // interest-point source applied, not that it found something.
  EXPECT_TRUE(s.CalculateHeadTrackingTargetPosition(0.1f, &pos));
  EXPECT_EQ(0u, s.m_currentInterestPoint) << "an empty entry: the set is refreshed";
  EXPECT_EQ(0.0f, pos.x) << "and nothing chosen";
}

TEST_F(HeadTracking, TheBodyTiltedTooFarFollowsTheAnimation) {
  Sentient& s = Make(0.0f, 0.0f);
  HeadTrackInfo& ht = Ht(s);
  struct Step {
    float thoracicUpY, pelvisUpY;
    bool tilted;
  };
  // Set below cos 75 degrees, cleared only above cos 60 degrees.
  const Step steps[] = {{0.9f, 0.9f, false}, {0.4f, 0.9f, false}, {0.25f, 0.9f, true},
                        {0.4f, 0.9f, true},  {0.9f, 0.45f, true}, {0.6f, 0.6f, false}};
  for (const Step& st : steps) {
    ZwMatrix thoracic = Turned(0.0f, 0.0f), pelvis = Turned(0.0f, 0.0f);
    thoracic.up.y = st.thoracicUpY;
    pelvis.up.y = st.pelvisUpY;
    s.CheckBodyAngles(thoracic, pelvis);
    EXPECT_EQ(st.tilted, ht.IsEffective(HeadTrackInfo::kBodyTilted)) << st.thoracicUpY << " " << st.pelvisUpY;
  }
}

// Runs the same 20 degree jump first with the attitude removed and then with it registered again,
// because the blink is timed by the attitude. Without one the eyes arrive in a single call.
TEST_F(HeadTracking, ALargeEyeJumpHidesBehindABlink) {
  Sentient& s = Make(0.0f, 0.0f);
  const ZwMatrix neck = Turned(0.0f, 0.0f);
  const ZwV3d dir{std::sin(20.0f * kDeg), 0.0f, std::cos(20.0f * kDeg)};
  for (bool withAttitude : {false, true}) {
    if (!withAttitude) s.UnregisterProceduralAttitude();
    if (withAttitude) s.RegisterProceduralAttitude();
    HeadTrackAngleInfo record;
    float quat[4];
    EyeTrackData d;
    d.m_pHTAI = &record;
    d.m_pEyeMat = &neck;
    d.m_pNeckMat = &neck;
    d.m_pDirToTarget = &dir;
    d.m_pHTP = &HTE_CasualInterest.m_eyes;
    d.m_pDestQuat = quat;
    if (withAttitude) s.m_pAttitude->m_timeElapsedSinceLastBlink = -3.0f;  // waiting: the blink starts now
    s.UpdateEyeTracking(0.1f, &d);
    if (!withAttitude) {
      EXPECT_NEAR(20.0f * kDeg, record.m_curHorBendAngle, 1e-5f) << "straight there";
      continue;
    }
    EXPECT_EQ(0.0f, record.m_curHorBendAngle) << "the blink has only begun";
    EXPECT_EQ(0.0f, s.m_pAttitude->m_timeElapsedSinceLastBlink);
    // A quarter of the blink carries the eyes a quarter of the way, 0.25 * 20 = 5 degrees.
    s.m_pAttitude->m_timeElapsedSinceLastBlink = 2.0f;  // a quarter into the blink
    s.UpdateEyeTracking(0.1f, &d);
    EXPECT_NEAR(0.25f * 20.0f * kDeg, record.m_curHorBendAngle, 1e-5f);
    EXPECT_NEAR(0.25f * 20.0f * kDeg, d.m_eyeFacingLocal, 1e-5f);
    // Each large jump blinks again; the last small step is taken at once.
    s.UpdateEyeTracking(0.1f, &d);
    s.UpdateEyeTracking(0.1f, &d);
    EXPECT_NEAR(20.0f * kDeg, record.m_curHorBendAngle, 1e-5f);
  }
  // Beyond the eyes' limit the facing stops at it.
  const ZwV3d aside{1.0f, 0.0f, 0.2f};
  HeadTrackAngleInfo record;
  // The direction lies about 79 degrees aside, past the limit of 0.12 pi, about 0.377. Starting
  // from 0.3 leaves a step of 0.077, small enough to be taken in one call although the attitude is
  // registered again.
  record.m_curHorBendAngle = 0.3f;
  float quat[4];
  EyeTrackData d;
  d.m_pHTAI = &record;
  d.m_pEyeMat = &neck;
  d.m_pNeckMat = &neck;
  d.m_pDirToTarget = &aside;
  d.m_pHTP = &HTE_CasualInterest.m_eyes;
  d.m_pDestQuat = quat;
  s.UpdateEyeTracking(0.1f, &d);
  EXPECT_NEAR(0.12f * kPi, record.m_curHorBendAngle, 1e-5f);
}

// The share that remains is 1 - timer / 0.8, so 0.2 gives 0.75 and 0.7 gives 0.125. The stored
// bend is not reduced on the way: the same full value serves for every row, and the share shows
// only in the neck's quaternion.
TEST_F(HeadTracking, AFadeShrinksOverPointEightSecondsThenResets) {
  Sentient& s = Make(0.0f, 0.0f);
  HeadTrackInfo& ht = Ht(s);
  ht.m_flags = HeadTrackInfo::kActive | HeadTrackInfo::kTorsoLocked | HeadTrackInfo::kFadingOut;
  ht.m_lodLevel = 2;
  // A held bend (no time passes, so the follower adds nothing) under the
  // default attitude's horizontal head multiplier.
  ht.m_head.m_curHorBendAngle = 0.4f;
  const float full = 0.4f * s.m_pAttitude->GetHeadHorMultMod();
  struct Step {
    float timer, share;
  };
  for (const Step& st : {Step{0.0f, 1.0f}, Step{0.2f, 0.75f}, Step{0.4f, 0.5f}, Step{0.7f, 0.125f}}) {
    ht.m_attenuationTimer = st.timer;
    s.UpdateHeadTracking(0.0f);
    float yaw, pitch, roll;
    Quat_ExtractEulerAngles(ht.m_neckQuat, &yaw, &pitch, &roll);
    EXPECT_NEAR(st.share * full, yaw, 1e-5f) << st.timer;
    EXPECT_TRUE(Quat_IsIdentity(ht.m_lumbarQuat)) << "the torso is locked";
  }
  ht.m_attenuationTimer = 0.8f;
  s.UpdateHeadTracking(0.0f);
  EXPECT_EQ(HeadTrackInfo::kTorsoLocked, ht.m_flags) << "reset: only the kept bits";
  EXPECT_EQ(0, ht.m_lodLevel);
  EXPECT_EQ(0.0f, ht.m_head.m_curHorBendAngle);
  EXPECT_TRUE(Quat_IsIdentity(ht.m_neckQuat));
  s.UpdateHeadTracking(0.1f);
  EXPECT_TRUE(Quat_IsIdentity(ht.m_neckQuat)) << "inactive after the reset";
}

// A new attitude does not replace a preset that is still blending in; it waits on deck until
// updates have played the first. Those updates depend on kActive, as the two FinalizeBoneMods
// calls of one second show.
TEST_F(HeadTracking, TheAttitudeComesWithTheCharacterAndRunsWhileTrackingIs) {
  Sentient& s = Make(0.0f, 0.0f);
  HeadTrackInfo& ht = Ht(s);
  ASSERT_NE(nullptr, s.m_pAttitude);
  EXPECT_NE(0u, s.m_characterFlags.mFlags & Sentient::kCharProceduralAttitude);
  EXPECT_NE(0u, ht.m_flags_mask & HeadTrackInfo::kProceduralFace);
  // Queued behind the new attitude's first blend, played after it.
  s.SetAttitude(e_AttitudeType_Angry);
  EXPECT_EQ(GetAttitudePreset(e_AttitudeType_Angry), s.m_pAttitude->m_pAttitudeMayaDataOnDeck);
  s.FinalizeBoneMods(1.0f);
  EXPECT_EQ(0.0f, s.m_pAttitude->m_timeElapsedSinceLastSetAttitude) << "tracking inactive: no update";
  ht.m_flags |= HeadTrackInfo::kActive;
  s.FinalizeBoneMods(1.0f);
  EXPECT_EQ(GetAttitudePreset(e_AttitudeType_Angry), s.m_pAttitude->m_pAttitudeMayaData);
  s.UnregisterProceduralAttitude();
  EXPECT_EQ(nullptr, s.m_pAttitude);
  EXPECT_EQ(0u, s.m_characterFlags.mFlags & Sentient::kCharProceduralAttitude);
  EXPECT_EQ(0u, ht.m_flags_mask & HeadTrackInfo::kProceduralFace);
  // The attitude is gone but kActive is still set, so both calls have to cope with a null
  // m_pAttitude.
  s.SetAttitude(e_AttitudeType_Fear);  // nothing to forward to
  s.FinalizeBoneMods(1.0f);
}

// Passing true to DeactivateHeadTracking overrides flag 37. IsHeadTracking turns false as soon as
// the fade starts, so the second call finds the fade running and must not restart its clock.
TEST_F(HeadTracking, SwitchingAndLocks) {
  Sentient& s = Make(0.0f, 0.0f);
  HeadTrackInfo& ht = Ht(s);
  s.ActivateHeadTracking();
  EXPECT_FALSE(s.IsHeadTracking()) << "no neck bone";
  ht.m_flags |= HeadTrackInfo::kActive;
  EXPECT_TRUE(s.IsHeadTracking());
  s.SetBehaviorFlag(37, true);
  s.DeactivateHeadTracking(false);
  EXPECT_TRUE(s.IsHeadTracking()) << "held on by flag 37";
  s.DeactivateHeadTracking(true);
  EXPECT_FALSE(s.IsHeadTracking());
  ht.m_attenuationTimer = 0.5f;
  s.DeactivateHeadTracking(true);
  EXPECT_EQ(0.5f, ht.m_attenuationTimer) << "already fading";

  // An unlock acts on a set lock of a living character and resets the bones.
  ht.m_head.m_curHorBendAngle = 0.3f;
  s.UnlockHeadFromHeadTracking();
  EXPECT_EQ(0.3f, ht.m_head.m_curHorBendAngle) << "no lock to undo";
  s.LockHeadFromHeadTracking();
  s.SetHealth(0.0f);
  s.UnlockHeadFromHeadTracking();
  EXPECT_NE(0u, ht.m_flags & HeadTrackInfo::kHeadLocked) << "dead";
  s.SetHealth(50.0f);
  // Locked before the head is released, so that the reset run by the unlock has a second lock to
  // preserve.
  s.LockTorsoFromHeadTracking();
  s.UnlockHeadFromHeadTracking();
  EXPECT_EQ(0u, ht.m_flags & HeadTrackInfo::kHeadLocked);
  EXPECT_EQ(0.0f, ht.m_head.m_curHorBendAngle);
  EXPECT_NE(0u, ht.m_flags & HeadTrackInfo::kTorsoLocked) << "kept by the reset";
}

}  // namespace
