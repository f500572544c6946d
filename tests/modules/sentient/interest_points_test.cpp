// Interest points and the look-at choice on characters made from
// writer-built packets: who sees a point (by type, distance and direction),
// where a point is, its weight and glance length, the manager's order and
// its refusal to delete a point it does not hold, and a character's
// fear-steered choice among the points it considers, the emotion flags and
// a broadcast temporary point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/random.h"
#include "modules/interestpoints/interest_point_manager.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/scoring/score_keeper.h"
#include "modules/sentient/gaze_log.h"
#include "modules/sentient/sentient.h"
#include "sentient_world_fixture.h"
#include "support/channel_reports.h"
#include "support/score_document_image.h"

namespace {

using namespace TULM::Modules;
namespace W = quillmoor::writers;
namespace Framework = TULM::Framework;

// Follows a look-at point from its registration to a character's glance. The manager holds points
// in an array and hands a character those it can see; the character keeps them in eight slots,
// draws one by weight and holds it for a glance whose length depends on fear. Slots and answers
// are SafePtrs, which read null once their point is gone, and an empty slot leads to a refresh
// instead of a choice. Draws come from the engine's generator, so tests that predict one seed it
// just before.
constexpr float kPi = 3.14159265f;

class Character : public Sentient {
 public:
  explicit Character(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
};

class LookAt : public chartest::SentientWorld {
 protected:
  // Glances and the choice draw the engine's generator.
  LookAt() : SentientWorld([] { return ZpRandomPluginAttach() == 1; }) {}
  void SetUp() override {
    SentientWorld::SetUp();
    reports = std::make_unique<qmtest::ChannelReports>(Sentient::ReportChannel());
    ZpRandomSeed(zpRANDOMDEFAULTSEED);
  }
  // Characters and items go first, then the manager, and the world built by the base SetUp goes
  // last. The report listener outlives the objects, so it is still there while they are destroyed.
  void TearDown() override {
    made.clear();
    items.clear();
    manager.reset();
    reports.reset();
    SentientWorld::TearDown();
  }

  // A character of class T at (x, 0, z) facing along heading (radians).
  template <typename T = Character>
  T& Make(float x, float z, float heading = 0.0f, const char* cls = "Character") {
    // The list holds plain Sentient pointers so that one container can own NPCs, players and
    // Characters; the cast below is valid because the element just added was built as a T.
    made.push_back(engine.Make<T>(cls, [](W::ChunkedPacketWriter& w) { w.Section("Sentient"); }));
    T& s = static_cast<T&>(*made.back());
    Place(s, x, z, heading);
    return s;
  }
  int Reported(const char* containing) const { return reports->Count(containing); }

  std::unique_ptr<qmtest::ChannelReports> reports;
  std::unique_ptr<InterestPointManager> manager;
  std::vector<std::unique_ptr<Sentient>> made;
  std::vector<std::unique_ptr<Item>> items;
};

// The radius is inclusive, so 5.0 is seen and 5.01 is not. The point's direction counts only when
// the last constructor argument is true: the first row faces away and is still seen. A random
// point ignores distance, and a point attached to the observer is hidden from it.
TEST_F(LookAt, VisibilityByDistanceDirectionAndTheObserver) {
  Sentient& observer = Make(0.0f, 0.0f);  // faces +z
  const ZwV3d facingObserver{0.0f, 0.0f, -1.0f};
  const ZwV3d facingAway{0.0f, 0.0f, 1.0f};
  struct Case {
    const char* what;
    InterestPoint point;
    bool visible;
  };
  InterestPoint random(4.0f);
  random.m_translation = ZwV3d{0.0f, 0.0f, 500.0f};
  const Case cases[] = {
      {"at the radius", InterestPoint(ZwV3d{0.0f, 0.0f, 5.0f}, facingAway, 5.0f, 1.0f, false), true},
      {"just beyond it", InterestPoint(ZwV3d{0.0f, 0.0f, 5.01f}, facingAway, 5.0f, 1.0f, false), false},
      {"directed at the observer", InterestPoint(ZwV3d{0.0f, 0.0f, 2.0f}, facingObserver, 5.0f, 1.0f, true), true},
      {"directed the observer's way", InterestPoint(ZwV3d{0.0f, 0.0f, 2.0f}, facingAway, 5.0f, 1.0f, true), false},
      {"random, far away", random, true},
      {"on the observer", InterestPoint(&observer, ZwV3d{0.0f, 0.0f, 0.0f}, 5.0f, 1.0f, false), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.visible, c.point.IsPointVisible(&observer)) << c.what;

  // A character in a vehicle offers nothing to look at.
  Sentient& driver = Make(1.0f, 0.0f);
  InterestPoint onDriver(&driver, ZwV3d{0.0f, 0.0f, 0.0f}, 5.0f, 1.0f, false);
  EXPECT_TRUE(onDriver.IsPointVisible(&observer));
  driver.SetBehaviorFlag(3, true);
  EXPECT_FALSE(onDriver.IsPointVisible(&observer));
  // A missing observer sees nothing, even a point that needs no entity of its own.
  EXPECT_FALSE(InterestPoint(ZwV3d{}, facingAway, 5.0f, 1.0f, false).IsPointVisible(nullptr));
}

// The observers stand within about 1.2 of the other NPC and the point's radius is 5.0, so distance
// does not decide and the type does. One point is retyped by the lambda before each question.
TEST_F(LookAt, VisibilityByTypeDependsOnWhoLooks) {
  Sentient& plain = Make(0.0f, 0.0f);
  NPC& npc = Make<NPC>(0.5f, 0.0f, 0.0f, "NPC");
  Player& player = Make<Player>(-0.5f, 0.0f, 0.0f, "Player");
  NPC& other = Make<NPC>(0.0f, 1.0f, 0.0f, "NPC");
  InterestPoint point(&other, ZwV3d{0.0f, 0.0f, 0.0f}, 5.0f, 1.0f, false);
  const auto seen = [&](std::uint32_t type, Sentient& by) {
    point.m_type = type;
    return point.IsPointVisible(&by);
  };
  for (std::uint32_t type : {0u, 6u, 9u}) {
    EXPECT_TRUE(seen(type, plain)) << type;
    EXPECT_TRUE(seen(type, npc)) << type;
  }
  for (std::uint32_t type : {1u, 5u}) {
    EXPECT_FALSE(seen(type, plain)) << type;
    EXPECT_FALSE(seen(type, player)) << type;
    EXPECT_TRUE(seen(type, npc)) << type;
  }
  // Type 2: an NPC marked by flag 36, under pressure or breakable face to face.
  EXPECT_FALSE(seen(2, npc));
  EXPECT_FALSE(seen(2, plain));
  npc.SetBehaviorFlag(36, true);
  EXPECT_TRUE(seen(2, npc));
  npc.SetBehaviorFlag(36, false);
  npc.m_pressure = npc.m_initialPressure + 1.0f;
  EXPECT_TRUE(seen(2, npc));
  // Each reason for type 2 is put back before the next is tried, so that every true result rests
  // on one condition alone.
  npc.m_pressure = npc.m_initialPressure;
  npc.m_properties[0] = 0x00008000;  // one of the breakable categories
  EXPECT_TRUE(seen(2, npc));
  npc.m_properties[0] = 0x00000001;
  EXPECT_FALSE(seen(2, npc));
  // Type 3: the player with flag 37, on an NPC that has it too.
  EXPECT_FALSE(seen(3, player));
  player.SetBehaviorFlag(37, true);
  EXPECT_FALSE(seen(3, player));
  other.SetBehaviorFlag(37, true);
  EXPECT_TRUE(seen(3, player));
  // The NPC now carries the same flag as the player and still sees nothing: type 3 depends on who
  // looks as well as on the flags.
  npc.SetBehaviorFlag(37, true);
  EXPECT_FALSE(seen(3, npc));
}

TEST_F(LookAt, WorldPositionFollowsTheEntityUntilItIsGone) {
  const ZwV3d offset{0.5f, 1.0f, -0.25f};
  ZwV3d out;
  InterestPoint fixed(ZwV3d{1.0f, 2.0f, 3.0f}, ZwV3d{}, 1.0f, 1.0f, false);
  fixed.GetWorldPosition(out);
  EXPECT_EQ(3.0f, out.z);

  items.push_back(engine.Make<Item>("Item"));
  Item& item = *items.back();
  Place(item, 4.0f, 6.0f, 0.0f);
  // The item stands at (4, 0, 6) with heading 0, so the offset adds up directly: 4 + 0.5 = 4.5 and
  // 6 - 0.25 = 5.75.
  InterestPoint onItem(&item, offset, 1.0f, 1.0f, false);
  onItem.GetWorldPosition(out);
  EXPECT_FLOAT_EQ(4.5f, out.x);
  EXPECT_FLOAT_EQ(5.75f, out.z);

  // On a character: its eye point (here, without a model, its root) plus the offset.
  Sentient& s = Make(-2.0f, 3.0f);
  InterestPoint onCharacter(&s, offset, 1.0f, 1.0f, false);
  ZwV3d eyes;
  s.GetEyePosition(eyes);
  onCharacter.GetWorldPosition(out);
  EXPECT_FLOAT_EQ(eyes.x + 0.5f, out.x);
  EXPECT_FLOAT_EQ(eyes.y + 1.0f, out.y);
  // A bone the skeleton lacks is forgotten.
  onCharacter.SetBoneInfo("JO_neck");
  EXPECT_EQ(nullptr, onCharacter.m_bone);
  EXPECT_EQ(0u, onCharacter.m_flags.mFlags & InterestPoint::kFlagFollowsBone);

  // Destroys the item, after which the reference above must not be used. The point notices through
  // its own pointer and falls back to its bare translation, so x becomes 0.5 instead of 4.5.
  items.clear();
  onItem.GetWorldPosition(out);
  EXPECT_EQ(0.5f, out.x) << "a point whose entity is gone stays at its translation";
}

// Respect multiplies the factor only for a respected point on the player. With no respect the
// multiplier is 1, and with 25 of 50 it is 21, giving 21 * 20 = 420. The score keeper is not
// passed to the point, yet its values count as soon as it exists and is loaded.
TEST_F(LookAt, ThePlayersRespectedPointsWeighMoreWithHisRespect) {
  Player& player = Make<Player>(0.0f, 0.0f, 0.0f, "Player");
  Sentient& plain = Make(1.0f, 0.0f);
  InterestPoint onPlayer(&player, ZwV3d{}, 15.0f, 20.0f, false);
  InterestPoint onOther(&plain, ZwV3d{}, 15.0f, 20.0f, false);
  onPlayer.m_type = onOther.m_type = InterestPoint::kTypeRespected;
  EXPECT_EQ(20.0f, onPlayer.GetInterestFactor()) << "no score keeper: respect 0 of 50";
  ScoreKeeper scores(nullptr, 8, 1);
  qmtest::ScoreDocumentImage document;
  ASSERT_TRUE(document.Load(scores, "score respect_level 25\nend\nscore max_respect_level 50\nend\n"));
  EXPECT_FLOAT_EQ(21.0f * 20.0f, onPlayer.GetInterestFactor());
  EXPECT_EQ(20.0f, onOther.GetInterestFactor());
  onPlayer.m_type = InterestPoint::kTypeAnyone;
  EXPECT_EQ(20.0f, onPlayer.GetInterestFactor());
  // A maximum of 0 leaves the factor as it is, with a report.
  onPlayer.m_type = InterestPoint::kTypeRespected;
  // Respect is taken relative to its maximum, and a maximum of 0 gives no usable ratio. The plain
  // factor of 20 is returned instead, and the count of 1 shows that the earlier calls reported
  // nothing.
  ASSERT_TRUE(scores.SetScoreValue(0x8A813F90, 0.0f, true));
  EXPECT_EQ(20.0f, onPlayer.GetInterestFactor());
  EXPECT_EQ(1, Reported("maximum respect 0"));
}

TEST_F(LookAt, GlancesLastBetweenTheirTimesAndRandomPointsGoAheadOfTheObserver) {
  InterestPoint random(4.0f);
  EXPECT_EQ(20.0f, random.m_radius);
  EXPECT_EQ(InterestPoint::kTypeRandom, random.m_type);
  for (int i = 0; i < 50; ++i) {
    const float d = random.GetRandomDuration();
    EXPECT_GE(d, 1.0f);
    EXPECT_LT(d, 2.0f);
  }
  // The draws are the engine's: the same seed gives the same glance.
  ZpRandomSeed(7);
  const float first = random.GetRandomDuration();
  ZpRandomSeed(7);
  EXPECT_EQ(first, random.GetRandomDuration());

  // With a heading of pi / 2 straight ahead is +x, so atan2(dz, dx) below is directly the angle
  // away from the observer's facing. The same point is placed anew on each pass.
  Sentient& observer = Make(10.0f, -4.0f, kPi / 2.0f);  // facing +x
  for (int i = 0; i < 50; ++i) {
    random.InitializeLocalInterestPoint(&observer);
    const ZwV3d& p = random.m_translation;
    const float dx = p.x - 10.0f, dz = p.z + 4.0f;
    EXPECT_NEAR(20.0f, std::sqrt(dx * dx + dz * dz), 5e-3f) << "the engine normalises to about 1e-4";
    EXPECT_GT(dx, 0.0f);
    EXPECT_LE(std::fabs(std::atan2(dz, dx)), kPi / 4.0f + 1e-4f) << "within 45 degrees";
    EXPECT_GE(p.y, 0.2f);
    EXPECT_LT(p.y, 0.8f);
  }
  // Other points stay where they are.
  InterestPoint fixed(ZwV3d{1.0f, 2.0f, 3.0f}, ZwV3d{}, 1.0f, 1.0f, false);
  fixed.InitializeLocalInterestPoint(&observer);
  EXPECT_EQ(1.0f, fixed.m_translation.x);
}

// Queries fill the output in array order and stop when it is full, so asking for two yields the
// first two visible points and not the two heaviest. Sorting the array is a separate step that the
// caller has to ask for.
TEST_F(LookAt, TheManagerKeepsArrayOrderUntilItIsOptimised) {
  manager = std::make_unique<InterestPointManager>();
  ASSERT_EQ(InterestPointManager::kNumRandomPoints, manager->m_interestPoints.size());
  manager->RemoveAllPoints();
  Sentient& observer = Make(0.0f, 0.0f);
  std::vector<InterestPoint*> registered;
  const float factors[] = {3.0f, 50.0f, 3.0f, 10.0f};
  const float distances[] = {1.0f, 2.0f, 30.0f, 3.0f};  // the third is out of reach
  for (int i = 0; i < 4; ++i) {
    // This local point ends with each pass, while the pointer that registration returns is used to
    // the end of the test; it refers to the manager's own object.
    InterestPoint p(ZwV3d{0.0f, 0.0f, distances[i]}, ZwV3d{}, 10.0f, factors[i], false);
    registered.push_back(manager->RegisterInterestPoint(p));
    EXPECT_EQ(factors[i], registered.back()->m_interestFactor);
  }
  SafePtr<InterestPoint> out[8];
  manager->GetRelevantInterestPoints(&observer, out, 8);
  EXPECT_EQ(registered[0], out[0].Get());
  EXPECT_EQ(registered[1], out[1].Get());
  EXPECT_EQ(registered[3], out[2].Get());
  EXPECT_EQ(nullptr, out[3].Get());
  SafePtr<InterestPoint> two[2];
  manager->GetRelevantInterestPoints(&observer, two, 2);
  EXPECT_EQ(registered[1], two[1].Get());
  // Asked again from far away, the earlier answers are cleared.
  Sentient& far = Make(0.0f, 500.0f);
  manager->GetRelevantInterestPoints(&far, out, 8);
  for (const SafePtr<InterestPoint>& p : out) EXPECT_EQ(nullptr, p.Get());

  // Descending factor, equal factors in their order; a missing point counts 0.
  manager->OptimizeInterestPoints();
  // The factors become 50, 10, 3, 3. The two equal ones keep their first order, and the point out
  // of the observer's reach is sorted like the rest.
  const InterestPoint* order[] = {registered[1], registered[3], registered[0], registered[2]};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(order[i], manager->m_interestPoints[i]->Get()) << i;
  // The comparator takes pointers to the array's elements, which are themselves pointers to
  // SafePtrs, as a qsort-style sort passes them. A negative result puts the first argument ahead,
  // so the factor of 50 goes before the empty entry's 0.
  SafePtr<InterestPoint> empty;
  SafePtr<InterestPoint>* a = manager->m_interestPoints[0];
  SafePtr<InterestPoint>* b = &empty;
  EXPECT_EQ(-1, DereferencingWeightSort(&a, &b));
  EXPECT_EQ(1, DereferencingWeightSort(&b, &a));
  EXPECT_EQ(0, DereferencingWeightSort(&a, &a));

  // Unregistering keeps the order of the rest; a point the manager does not
  // hold is reported and left to its owner.
  manager->UnregisterInterestPoint(registered[3]);
  ASSERT_EQ(3u, manager->m_interestPoints.size());
  EXPECT_EQ(registered[0], manager->m_interestPoints[1]->Get());
  // Lives on the stack, so the manager must not delete it. The null pointer afterwards is ignored
  // without a report, which leaves the count at 1.
  InterestPoint outsider(ZwV3d{}, ZwV3d{}, 1.0f, 1.0f, false);
  manager->UnregisterInterestPoint(&outsider);
  EXPECT_EQ(3u, manager->m_interestPoints.size());
  EXPECT_EQ(1, Reported("is not registered"));
  manager->UnregisterInterestPoint(nullptr);
  EXPECT_EQ(1, Reported("is not registered"));
}

// Each character registers seven points, hence the 14. The slots fill from the front of the array,
// so the eight random points take all of them until sorting moves the heavier body points ahead. A
// character's own points are skipped although they stand in the same array.
TEST_F(LookAt, ACharacterRegistersItsBodyPointsAndConsidersWhatItSees) {
  manager = std::make_unique<InterestPointManager>();
  Sentient& looker = Make(0.0f, 0.0f);
  Sentient& other = Make(0.0f, 2.0f);
  other.AddInterestPointsToManager();
  looker.AddInterestPointsToManager();
  ASSERT_EQ(InterestPointManager::kNumRandomPoints + 14u, manager->m_interestPoints.size());
  // A stale index, which the refresh must bring back to 0. The tracking time becomes -1.0, already
  // run out, so the next update makes a new choice.
  looker.m_currentInterestPoint = 5;
  looker.UpdateInterestPointSet();
  EXPECT_EQ(0u, looker.m_currentInterestPoint);
  EXPECT_EQ(-1.0f, looker.m_currentTrackingDuration);
  // The eight random points come first in the array and hide the others.
  for (const SafePtr<InterestPoint>& p : looker.m_interestPoints) {
    ASSERT_NE(nullptr, p.Get());
    EXPECT_EQ(InterestPoint::kTypeRandom, p->m_type);
  }
  // Sorted, the other's points come first; never the looker's own.
  manager->OptimizeInterestPoints();
  looker.UpdateInterestPointSet();
  EXPECT_EQ(other.m_myInterestPoints[0].Get(), looker.m_interestPoints[0].Get());
  for (const SafePtr<InterestPoint>& p : looker.m_interestPoints)
    EXPECT_NE(static_cast<Framework::Entity*>(&looker), p->m_pAttachedEntity.Get());
  other.RemoveInterestPointsFromManager();
  looker.RemoveInterestPointsFromManager();
  EXPECT_EQ(InterestPointManager::kNumRandomPoints, manager->m_interestPoints.size());
  EXPECT_EQ(nullptr, looker.m_interestPoints[0].Get()) << "the removed points read null";
}

// The gaze log says what a character registers and glances at, and whose
// face or hand it is, only while it is on; nothing is written while it is off.
TEST_F(LookAt, TheGazeLogNamesEachGlanceOnlyWhileItIsOn) {
  manager = std::make_unique<InterestPointManager>();
  qmtest::ChannelReports gaze(GazeLog::ReportChannel());
  Sentient& looker = Make(0.0f, 0.0f);
  Sentient& other = Make(0.0f, 2.0f, kPi);
  other.AddInterestPointsToManager();
  InterestPoint& random = *manager->m_interestPoints[0]->Get();
  looker.InitializeLookatInterestPoint(&random, 1.0f, 3);
  looker.SetAttitude(e_AttitudeType_Angry);
  EXPECT_EQ("", gaze.text);

  GazeLog::Enable(true);
  looker.AddInterestPointsToManager();
  looker.InitializeLookatInterestPoint(&random, 1.0f, 3);
  looker.InitializeLookatInterestPoint(other.m_myInterestPoints[0].Get(), 1.0f, 0);
  InterestPoint fixed(ZwV3d{1.0f, 0.0f, 1.0f}, ZwV3d{}, 5.0f, 1.0f, false);
  // Equal limits take the chance out of the glance: 0.5 s times the scale of 2.0 gives exactly the
  // 1.00 s expected below.
  fixed.m_minTime = fixed.m_maxTime = 0.5f;
  looker.InitializeLookatInterestPoint(&fixed, 2.0f, 8);
  GazeLog::Enable(false);
  looker.InitializeLookatInterestPoint(&fixed, 2.0f, 8);

  // The prefix fills its buffer exactly: 5 characters for the word and its space, 8 hex digits, a
  // colon, a space and the terminator make 16. A longer prefix would be cut off by snprintf.
  char id[16], otherId[16];
  std::snprintf(id, sizeof id, "Gaze %08x: ", looker.GetUID());
  std::snprintf(otherId, sizeof otherId, "%08x", other.GetUID());
  const std::string me(id);
  EXPECT_EQ(1, gaze.Count((me + "7 body points registered\n").c_str())) << gaze.text;
  // The length is drawn at random here, so the expected text stops before the number.
  EXPECT_EQ(1, gaze.Count((me + "glances at point 3 (a random point) for ").c_str())) << gaze.text;
  EXPECT_EQ(1, gaze.Count((me + "glances at point 0 (" + otherId + " eyes) for ").c_str())) << gaze.text;
  EXPECT_EQ(1, gaze.Count((me + "glances at point 8 (a fixed point) for 1.00 s\n").c_str())) << gaze.text;
  EXPECT_EQ(4, gaze.Count("Gaze ")) << "one line for each, none once off";
}

// Eight fixed points of the given factors in the character's set.
std::vector<std::unique_ptr<InterestPoint>> FillSet(Sentient& s, const float (&factors)[8]) {
  // The caller must keep this vector for as long as the set is used, because the slots do not own
  // the points and would read null without it. Each point's x is its slot number, which lets a
  // test read the choice from the position, and equal times of 1.0 make the glance length equal to
  // the fear scale.
  std::vector<std::unique_ptr<InterestPoint>> points;
  for (int i = 0; i < 8; ++i) {
    points.push_back(std::make_unique<InterestPoint>(ZwV3d{static_cast<float>(i), 0.0f, 1.0f}, ZwV3d{}, 10.0f,
                                                     factors[i], false));
    points.back()->m_minTime = points.back()->m_maxTime = 1.0f;
    s.m_interestPoints[i] = points.back().get();
  }
  return points;
}

// Repeats the choice by hand for each fear level and compares slot, position and glance length.
// The factors add up to 217. A weight is the bias plus the factor, but at least 0.5, and the bias
// applies only when washing out is on.
TEST_F(LookAt, TheChoiceIsWeightedAndFearSetsTheGlanceLength) {
  Sentient& s = Make(0.0f, 0.0f);
  const float factors[8] = {60.0f, 60.0f, 60.0f, 20.0f, 4.5f, 4.5f, 4.0f, 4.0f};
  auto points = FillSet(s, factors);
  struct Case {
    float fear;
    bool washOut;
    float scale;
    float bias;
  };
  // This is 1 / 0.58, so 0.58 is the neutral fear where the bias is 0. The glance scale follows k
  // * (1 - fear), 0.724 at 0.58 and 0.224 at 0.87, while fear 0.0 gets 10.0. At 0.87 the bias is
  // 200 * k * 0.29 = 100, which turns 60 against 4 into 160 against 104 and so evens out the odds.
  const float k = 1.7241380f;
  const Case cases[] = {
      {0.58f, true, 0.7241379f, 0.0f},
      {0.58f, false, 0.7241379f, 0.0f},
      {0.0f, false, 10.0f, 0.0f},
      {0.0f, true, 10.0f, 100.0f * k * -0.5799f},  // every point at the floor of 0.5
      {0.87f, true, k * 0.13f, 200.0f * k * 0.29f},
  };
  for (const Case& c : cases) {
    s.m_pBoneMods.m_htInfo.m_bWashOutWeightingsWhenFearful = c.washOut ? 1 : 0;
    float weights[8], sum = 0.0f;
    for (int i = 0; i < 8; ++i) sum += weights[i] = std::max(c.bias + factors[i], 0.5f);
    ZpRandomSeed(123);
    // Scales one draw to the sum of the weights and then subtracts them slot by slot until nothing
    // is left; the last slot takes any remainder. Seeding again below gives the character the same
    // number, which works only while the choice is its first draw, ahead of the one for the glance
    // length.
    float r = sum * (static_cast<float>(ZpRandom()) / 2147483648.0f);
    std::uint32_t expected = 0;
    while (expected < 7 && (r -= weights[expected]) > 0.0f) ++expected;
    ZpRandomSeed(123);
    ZwV3d pos{-9.0f, -9.0f, -9.0f};
    s.FindNewInterestPoint(&pos, c.fear);
    EXPECT_EQ(expected, s.m_currentInterestPoint) << c.fear;
    EXPECT_EQ(static_cast<float>(expected), pos.x) << c.fear;
    EXPECT_NEAR(c.scale, s.m_currentTrackingDuration, 1e-5f) << c.fear << " glance of 1 s scaled";
  }
  // Washed out at fear 0.0, the choice is uniform over the eight.
  s.m_pBoneMods.m_htInfo.m_bWashOutWeightingsWhenFearful = 1;
  // Eight equal weights make 100 hits per slot the average of 800 draws, with a spread of about 9,
  // so a floor of 50 leaves ample room for chance.
  int chosen[8] = {};
  for (int i = 0; i < 800; ++i) {
    ZwV3d pos;
    s.FindNewInterestPoint(&pos, 0.0f);
    ++chosen[s.m_currentInterestPoint];
  }
  for (int i = 0; i < 8; ++i) EXPECT_GT(chosen[i], 50) << i;
}

// One empty slot among eight is enough to give up the choice, refill the whole set and leave the
// output position as it was; the choice then falls to a later call.
TEST_F(LookAt, AnEmptyEntryRefreshesTheSetAndATemporaryPointComesLast) {
  manager = std::make_unique<InterestPointManager>();
  Sentient& s = Make(0.0f, 0.0f);
  const float factors[8] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  auto points = FillSet(s, factors);
  s.m_interestPoints[3] = nullptr;
  s.m_currentInterestPoint = 6;
  ZwV3d pos{-9.0f, -9.0f, -9.0f};
  s.FindNewInterestPoint(&pos, 0.58f);
  EXPECT_EQ(-9.0f, pos.x) << "no choice this time";
  EXPECT_EQ(0u, s.m_currentInterestPoint);
  EXPECT_EQ(-1.0f, s.m_currentTrackingDuration);
  EXPECT_EQ(InterestPoint::kTypeRandom, s.m_interestPoints[0]->m_type) << "refreshed from the manager";

  // A temporary point of weight 8 beside eight of weight 1: chosen exactly
  // when the draw falls in the upper half.
  points = FillSet(s, factors);
  InterestPoint temporary(ZwV3d{0.0f, 5.0f, 1.0f}, ZwV3d{}, 10.0f, 8.0f, false);
  s.LookAtTemporaryInterestPoint(temporary, 3.0f, 0.5f, 2.0f);
  EXPECT_EQ(Sentient::kTemporaryInterestPointIndex, s.m_currentInterestPoint);
  EXPECT_NE(&temporary, s.m_temporaryInterestPoint) << "kept as a copy";
  for (std::uint32_t seed = 1; seed < 40; ++seed) {
    ZpRandomSeed(seed);
    // The regular weights add up to 8 and the temporary point adds 8 more, so it starts half way
    // through the total of 16. Its y of 5 tells it from the slots' points, which lie at y 0.
    const bool upper = static_cast<float>(ZpRandom()) / 2147483648.0f > 0.5f;
    ZpRandomSeed(seed);
    s.FindNewInterestPoint(&pos, 0.58f);
    EXPECT_EQ(upper, s.m_currentInterestPoint == Sentient::kTemporaryInterestPointIndex) << seed;
    if (upper) {
      EXPECT_EQ(5.0f, pos.y);
    }
  }
  s.RemoveTemporaryInterestPoint();
  EXPECT_EQ(nullptr, s.m_temporaryInterestPoint);
}

// The flag selects a fear and an attitude together. Forcing keeps the fear but sets the neutral
// attitude, as flag 40 shows by giving Fear without it. Flag 8 sets both values as well, yet its
// result is true only when forced.
TEST_F(LookAt, EmotionFlagsSetFearAndAttitude) {
  Sentient& s = Make(0.0f, 0.0f);
  ASSERT_NE(nullptr, s.m_pAttitude);
  struct Case {
    std::uint32_t flag;
    bool force;
    float fear;
    AttitudeType attitude;
    bool result;
  };
  const Case cases[] = {
      {8, false, 0.58f, e_AttitudeType_Neutral, false}, {8, true, 0.58f, e_AttitudeType_Neutral, true},
      {16, false, 0.58f, e_AttitudeType_Neutral, true}, {40, false, 0.87f, e_AttitudeType_Fear, true},
      {40, true, 0.87f, e_AttitudeType_Neutral, true},  {88, false, 0.67f, e_AttitudeType_Angry, true},
      {56, false, 0.82f, e_AttitudeType_Nervous, true},
  };
  for (const Case& c : cases) {
    s.m_pAttitude->m_blendValue = 1.0f;  // settled: the preset is taken at once
    EXPECT_EQ(c.result, s.SetEmotionFromFlag(c.flag, c.force)) << c.flag;
    EXPECT_EQ(c.fear, s.m_fInterestPointFear) << c.flag;
    EXPECT_EQ(GetAttitudePreset(c.attitude), s.m_pAttitude->m_pAttitudeMayaData) << c.flag;
  }
  // Flags beyond the tables change nothing.
  s.m_fInterestPointFear = 0.3f;
  // The list brackets the accepted range, with 7 and 89 just outside it. Each refusal keeps the
  // earlier fear and adds one report, five in all.
  for (std::uint32_t flag : {0u, 7u, 89u, 96u, 128u}) {
    EXPECT_FALSE(s.SetEmotionFromFlag(flag, false)) << flag;
    EXPECT_EQ(0.3f, s.m_fInterestPointFear) << flag;
  }
  EXPECT_EQ(5, Reported("outside 8..88"));
}

// The message's squared radius decides who reacts: the near character is 4 away and 16 is within
// 25, the far one is 26 away and 676 is not. The point's own radius of 10 is a separate value.
TEST_F(LookAt, ABroadcastPointIsLookedAtWithinItsRadiusForItsTime) {
  Sentient& near = Make(0.0f, 0.0f);
  Sentient& far = Make(0.0f, 30.0f);
  BroadcastTemporaryInterestPointData data;
  data.interestPoint = InterestPoint(ZwV3d{0.0f, 0.0f, 4.0f}, ZwV3d{}, 10.0f, 5.0f, false);
  data.duration = 0.1f;
  data.radiusSquared = 25.0f;
  data.turnAngleMultiplier = 0.5f;
  data.turnVelMultiplier = 2.0f;
  // The message carries a pointer to the local data, which has to live until both sends are done.
  // The cast picks the IMsgData base that the message expects.
  PXD::CMsg msg(Sentient::iMsgBroadcastTemporaryInterestPoint, static_cast<PXD::IMsgData*>(&data));
  PXD::CEventHandler::SendMsgToEventHandler(msg, &near);
  PXD::CEventHandler::SendMsgToEventHandler(msg, &far);
  ASSERT_NE(nullptr, near.m_temporaryInterestPoint);
  EXPECT_EQ(nullptr, far.m_temporaryInterestPoint);
  EXPECT_EQ(0.5f, near.m_temporaryTurnAngleMultiplier);
  EXPECT_EQ(2.0f, near.m_temporaryTurnVelocityMultiplier);
  EXPECT_EQ(0.1f, near.m_temporaryInterestPointTime);
}

}  // namespace
