// The player over writer-built binaries and a recording interface: waits,
// the end, the pool and the queue, interruption, the time scale, screen
// effects, letterbox, script events and callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cinematics/quorl_objects.h"
#include "console/host.h"
#include "platform/debug/debug_channel.h"

#include "../support/channel_reports.h"
#include "quorl_test_support.h"

namespace quorltest {
namespace {

using TULM::Quorl::Quorl;
using TULM::Quorl::Sequence;
using TULM::Quorl::SequenceBin;

// Feeds writer-built binaries straight to the player, without a manager, and checks the calls that
// the recording game interface receives. Sequences are stepped by calling Quorl::simulate.
class PlayerTest : public QuorlTest {
 protected:
  // The host was given a pointer to a member of this fixture, so it is cleared before the fixture
  // is destroyed.
  void TearDown() override {
    console::host::SetSettings(nullptr);
    QuorlTest::TearDown();
  }
  // The console's display setting: 16:9 or 4:3.
  void Display(bool wide) {
    // Starts from the current settings so that only the aspect ratio changes. The copy is a member
    // because the host gets its address, which must outlast this call.
    settings_ = console::host::GetSettings();
    settings_.aspectRatio = wide ? 1 : 0;
    console::host::SetSettings(&settings_);
  }
  console::host::ConsoleSettings settings_;
  // Parses one binary into a master of its own and looks it up by id. The master is kept for the
  // rest of the test, since the returned binary lives in its memory.
  SequenceBin* Load(std::vector<SequenceOp> ops, std::uint32_t id = 1) {
    SequenceMasterDesc desc;
    desc.bins.push_back(Bin("s", id, std::move(ops)));
    masters.push_back(std::make_unique<Master>(desc));
    EXPECT_NE(masters.back()->Parse(), nullptr);
    return Quorl::getSequenceBinFromId(id);
  }
  std::vector<std::unique_ptr<Master>> masters;
};

// The objects are ticked through the blur track, whose value is its clock.
TEST_F(PlayerTest, WaitsTickTheObjectsByWhatIsLeft) {
  // Steps of 0.75 reach 1.5 after two ticks. The third has 0.5 of the wait left: the objects go to
  // 2.0, the event runs, and the remaining 0.25 takes them to 2.25. Steps of 0.5 land on 2.0
  // exactly, so there is no second object tick.
  const struct {
    float step;
    int ticksBeforeEvent;
    std::vector<std::string> blurAtEvent;
  } cases[] = {
      {0.75f, 3, {"blurSetIntensity 2.000", "blurSetIntensity 2.250"}},
      {0.5f, 4, {"blurSetIntensity 2.000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    Quorl::initialize();
    // The blur keys run from (0, 0) to (10, 10), so the intensity equals the seconds the objects
    // have been ticked.
    SequenceBin* bin = Load({Blur({{0, 0}, {10, 10}}), Wait(2), Event(1, "after"), Wait(100), End()});
    ASSERT_NE(StartInSim(bin), nullptr);
    for (int i = 1; i <= c.ticksBeforeEvent; ++i) {
      // Cleared before each step, so after the loop only the calls of the tick with the event
      // remain.
      game.calls.clear();
      Quorl::simulate(c.step);
      EXPECT_EQ(i == c.ticksBeforeEvent ? 1 : 0, game.Count("event 1 0 after")) << "tick " << i;
    }
    EXPECT_EQ(c.blurAtEvent, game.With("blurSetIntensity"));
    // The rest of the wait comes before the event, the overshoot after it.
    if (c.blurAtEvent.size() == 2) {
      EXPECT_LT(std::find(game.calls.begin(), game.calls.end(), c.blurAtEvent[0]) - game.calls.begin(),
                std::find(game.calls.begin(), game.calls.end(), "event 1 0 after") - game.calls.begin());
    }
  }
}

TEST_F(PlayerTest, EndReachedInTheTickThatCrossesAWaitStopsWithoutAFinalObjectTick) {
  SequenceBin* bin = Load({Blur({{0, 0}, {10, 10}}), Wait(1), End()});
  Sequence* s = StartInSim(bin);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(1, game.Count("startIGC null"));
  game.calls.clear();
  // One second finishes the wait and End follows at once. The other 0.5 is dropped: a blur of
  // 1.500 would mean the objects were ticked after the end.
  Quorl::simulate(1.5f);
  EXPECT_FALSE(s->mRunning);
  EXPECT_EQ(std::vector<std::string>{"blurSetIntensity 1.000"}, game.With("blurSetIntensity"));
  // Without an instance the stop lifts everything, the game's stop comes last.
  const std::vector<std::string> order = {"blurStop 0.000", "bloomStop 0.000",          "depthStop 0.000",
                                          "letterBoxOff 0.000", "stopIGC", "screenFadeOut 0.0 0.0 0.0 0.000",
                                          "stop null 0"};
  // Calls outside the expected list are skipped, so this checks the order of the listed ones and
  // that none comes twice.
  std::vector<std::string> seen;
  for (const std::string& call : game.calls) {
    if (std::find(order.begin(), order.end(), call) != order.end()) seen.push_back(call);
  }
  EXPECT_EQ(order, seen);
  EXPECT_EQ("stop null 0", game.calls.back());
}

TEST_F(PlayerTest, StartingFrameIsNotTickedAgain) {
  SequenceBin* bin = Load({Blur({{0, 0}, {10, 10}}), Wait(5), End()});
  TULM::Quorl::SequenceParams params;
  params.mSequenceId = 1;
  // Outside a simulate pass a request waits in the queue.
  EXPECT_EQ(nullptr, Quorl::start(params));
  EXPECT_EQ(1, Quorl::smQueuedSequencesCount);
  (void)bin;
  game.calls.clear();
  // This pass takes the request from the queue and starts it. The blur is set for time 0, and the
  // 0.5 of the pass is not added to the new sequence.
  Quorl::simulate(0.5f);
  EXPECT_EQ(0, Quorl::smQueuedSequencesCount);
  EXPECT_EQ(1, game.Count("start sequence"));
  EXPECT_EQ(0, game.Count("tick "));
  EXPECT_EQ(std::vector<std::string>{"blurSetIntensity 0.000"}, game.With("blurSetIntensity"));
  game.calls.clear();
  Quorl::simulate(0.5f);
  EXPECT_EQ(std::vector<std::string>{"blurSetIntensity 0.500"}, game.With("blurSetIntensity"));
  EXPECT_EQ(std::vector<std::string>{"tick 0.500"}, game.With("tick "));
}

TEST_F(PlayerTest, PoolOf16AndQueueOf8) {
  SequenceBin* bin = Load({Wait(100), End()});
  for (int i = 0; i < 16; ++i) EXPECT_NE(StartInSim(bin), nullptr) << i;
  qmtest::ChannelReports reports(Quorl::ReportChannel());
  // The pool is full at 16. A start made during a pass then fails outright and is not put in the
  // queue.
  EXPECT_EQ(nullptr, StartInSim(bin));
  EXPECT_EQ(0, Quorl::smQueuedSequencesCount);
  Quorl::stop();
  EXPECT_EQ(16, game.Count("stop null 1"));

  // Requests for a binary not loaded yet wait, eight at most, and start once it registers.
  TULM::Quorl::SequenceParams params;
  params.mSequenceId = 77;
  // A null result is the same for a queued and a refused request; the count and the report tell
  // them apart. Eight are held and the ninth is dropped.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(nullptr, Quorl::start(params));
  EXPECT_EQ(8, Quorl::smQueuedSequencesCount);
  EXPECT_NE(reports.text.find("start queue full"), std::string::npos);
  // A pass that does not find the binary keeps the requests, and once it is registered one pass
  // starts all eight.
  Quorl::simulate(0.1f);
  EXPECT_EQ(8, Quorl::smQueuedSequencesCount);
  Load({Wait(100), End()}, 77);
  game.calls.clear();
  Quorl::simulate(0.1f);
  EXPECT_EQ(0, Quorl::smQueuedSequencesCount);
  EXPECT_EQ(8, game.Count("start sequence"));
}

TEST_F(PlayerTest, InterruptsOfInGameCinematics) {
  // Creating a camera is what makes this sequence count as an in-game cinematic; the plain one has
  // no such operation.
  SequenceBin* igc = Load({SequenceOp(F::kCameraCreate).I32(1).F32(0), Wait(100), End()}, 1);
  SequenceBin* plain = Load({Wait(100), End()}, 2);
  Sequence* a = StartInSim(igc);
  Sequence* b = StartInSim(plain);
  ASSERT_TRUE(a != nullptr && b != nullptr);
  EXPECT_TRUE(a->mIsIGC);
  game.interruptAnswer = true;
  // The game answers yes to an interrupt, yet only the in-game cinematic stops: the pass does not
  // interrupt the plain one.
  Quorl::simulate(0.1f);
  EXPECT_FALSE(a->mRunning);
  EXPECT_TRUE(b->mRunning);
  EXPECT_EQ(1, game.Count("stop null 1"));

  // A skip request asks the game with force; noInterrupt forbids it.
  game.interruptAnswer = false;
  // The request is accepted although the game answers no, because the result says that the game
  // was asked, not what it decided.
  EXPECT_TRUE(b->interruptRequest());
  EXPECT_EQ(1, game.Count("interrupt 1"));
  SequenceBin* locked = Load({SequenceOp(F::kNoInterrupt).U8(1), Wait(100), End()}, 3);
  Sequence* c = StartInSim(locked);
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->interruptRequest());
}

TEST_F(PlayerTest, TimeScaleFollowsTheSoundtrack) {
  // The scale is 1 plus the soundtrack's lead divided by the frame time: 0.020 s * 30 = 0.6 gives
  // 1.6. A lead of 500 ms would give 16 and is held at 2; a lag of 100 ms would give -2 and is
  // held at 0.5. A lead of 10 ms is let pass and gives 1.
  const struct {
    int ms;
    float played;
    float dt;
    float scale;
  } cases[] = {
      {500, 0.0f, 1.0f / 30, 2.0f},   // far ahead: capped
      {10, 0.0f, 1.0f / 30, 1.0f},    // within a frame: no change
      {1020, 1.0f, 1.0f / 30, 1.6f},  // 20 ms ahead over a 33 ms frame
      {900, 1.0f, 1.0f / 30, 0.5f},   // far behind: floored
  };
  SequenceBin* bin = Load({Wait(100), End()});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    Quorl::stop();
    Sequence* s = StartInSim(bin);
    ASSERT_NE(s, nullptr);
    s->mfSequenceTime = c.played;
    game.msPosition = c.ms;
    // No case expects 1.25, so a scale left untouched fails, including where the result is 1.
    Quorl::smTimeScale = 1.25f;
    Quorl::adjustTimeScale(c.dt);
    EXPECT_NEAR(c.scale, Quorl::smTimeScale, 1e-4f);
  }
  Quorl::smTimeScale = 1.25f;
  // A frame time of zero cannot be divided by, and a position of -1 gives nothing to follow.
  // Either way the old scale stays.
  Quorl::adjustTimeScale(0.0f);
  EXPECT_EQ(1.25f, Quorl::smTimeScale);
  game.msPosition = -1;
  Quorl::adjustTimeScale(0.1f);
  EXPECT_EQ(1.25f, Quorl::smTimeScale);
}

TEST_F(PlayerTest, ScreenOperationsAndTheDisplaySetting) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide);
    Quorl::initialize();
    // Set before the start, because the letterbox operation runs as the sequence starts. A 16:9
    // display gets no bars, but the fade happens on both.
    Display(wide);
    // The fade is stored as duration 2 and then the colour 1, 0, 0, while the game's call has the
    // colour first and the duration last.
    SequenceBin* bin = Load({SequenceOp(F::kLetterBox).U32(1).F32(0.5f),
                             SequenceOp(F::kScreenFade).U32(1).F32(2).F32(1).F32(0).F32(0), Wait(100), End()});
    game.calls.clear();
    ASSERT_NE(StartInSim(bin), nullptr);
    EXPECT_EQ(wide ? 0 : 1, game.Count("letterBoxOn 0.500"));
    EXPECT_EQ(1, game.Count("screenFadeIn 1.0 0.0 0.0 2.000"));
    Quorl::stop();
  }
}

namespace {
int g_callbacks = 0;
// Adds 1 only if the operation handed over really is the callback operation, so a wrong pointer
// shows as a missing count.
void CountCallback(const TULM::Quorl::Operation* op) { g_callbacks += op->mOpCode() == F::kVoidCallback; }
}  // namespace

TEST_F(PlayerTest, CallbackDesignatorsNameRegisteredCallbacks) {
  ASSERT_TRUE(Quorl::registerVoidCallback(0x1234, &CountCallback));
  // 0 cannot be registered, because in a binary it means no callback: such an operation is passed
  // over without a report, unlike the unknown 0x9999.
  EXPECT_FALSE(Quorl::registerVoidCallback(0, &CountCallback));
  SequenceBin* bin = Load({SequenceOp(F::kVoidCallback).U32(0x1234), SequenceOp(F::kVoidCallback).U32(0),
                           SequenceOp(F::kVoidCallback).U32(0x9999), Wait(100), End()});
  g_callbacks = 0;
  qmtest::ChannelReports reports(Quorl::ReportChannel());
  ASSERT_NE(StartInSim(bin), nullptr);
  EXPECT_EQ(1, g_callbacks);
  EXPECT_NE(reports.text.find("0x00009999 names no registered callback"), std::string::npos) << reports.text;
  EXPECT_EQ(reports.text.find("0x00000000"), std::string::npos);
  // The registration belongs to the player and not to this fixture, so it is taken back here
  // rather than left for later tests.
  Quorl::unregisterVoidCallback(0x1234);
  EXPECT_EQ(nullptr, Quorl::findVoidCallback(0x1234));
}

// A game that stops the player from inside an operation's call: the walk
// ends there and the sequence stops once.
TEST_F(PlayerTest, GameStoppingThePlayerFromAnOperation) {
  SequenceBin* bin = Load({Event(5, "halt"), Event(6, "never"), Wait(100), End()});
  // Stops the player while the operation's own call is still running, so the walk returns into a
  // sequence that has already ended.
  game.onCall = [](const std::string& call) {
    if (call == "event 5 0 halt") Quorl::stop();
  };
  Sequence* s = StartInSim(bin);
  game.onCall = nullptr;
  // The start still hands back the sequence: a non-null result does not mean that it is running.
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->mRunning);
  EXPECT_EQ(0, game.Count("event 6"));
  EXPECT_EQ(1, game.Count("stop null 1"));
}

// Freeing a binary while it plays stops the sequence first.
TEST_F(PlayerTest, FreeingAPlayingBinaryStopsIt) {
  SequenceBin* bin = Load({Wait(100), End()});
  Sequence* s = StartInSim(bin);
  ASSERT_NE(s, nullptr);
  // The sequence has to stop while the binary can still be read. The later simulate call shows
  // that nothing goes back to the freed one.
  Quorl::freeResource(bin);
  EXPECT_FALSE(s->mRunning);
  EXPECT_EQ(1, game.Count("stop null 1"));
  Quorl::simulate(1.0f);
}

TEST_F(PlayerTest, WithoutAnInterfaceNothingStarts) {
  SequenceBin* bin = Load({Wait(1), End()});
  TULM::Quorl::QuorlInterface::smpInterface = nullptr;
  Sequence* s = StartInSim(bin);
  // A sequence is handed out but does not run, and the pass after it makes no calls.
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->mRunning);
  Quorl::simulate(2.0f);
  // Put back before the test ends, so that teardown finds the interface it was set up with.
  TULM::Quorl::QuorlInterface::smpInterface = &game;
  EXPECT_TRUE(game.calls.empty());
}

// The scripted camera: focal lengths, degrees and the 16:9 addend.
TEST_F(PlayerTest, CameraFieldOfView) {
  // A focal length of 0 on a 4:3 display has no usable quotient and gives 60 degrees, 1.0471976
  // radians. On 16:9 the addend 8.02998 joins it, so the quotient exists. With 35 on 4:3 the
  // result is 2 * atan(0.6665 / 1.37795), about 0.901. Sampled values are degrees: 60 *
  // 0.017453292.
  const struct {
    bool wide;
    bool spline;
    float value;
    float fov;
  } cases[] = {
      {false, true, 0.0f, 1.0471976f},
      {true, true, 0.0f, 2.0f * std::atan(0.6665f / (0.03937f * 8.02998f))},
      {false, true, 35.0f, 2.0f * std::atan(0.6665f / (0.03937f * 35.0f))},
      {false, false, 60.0f, 60.0f * 0.017453292f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Quorl::initialize();
    Display(c.wide);
    // Both forms name camera 1 and hold one key at time 0. The spline key has six floats with the
    // value last, the sampled key just time and value.
    SequenceOp fov = c.spline ? SequenceOp(F::kCameraFOVSpline).I32(1).U32(1).F32(0).F32(0).F32(0).F32(0).F32(0).F32(c.value)
                              : SequenceOp(F::kCameraFOVSampled).I32(1).U32(1).F32(0).F32(c.value);
    SequenceBin* bin = Load({SequenceOp(F::kCameraCreate).I32(1).F32(0), fov, Wait(100), End()});
    ASSERT_NE(StartInSim(bin), nullptr);
    EXPECT_NEAR(c.fov, TULM::Quorl::QuorlCamera::sIGCFOV, 1e-5f);
    Quorl::stop();
  }
}

// A separate-channel rotation of 90 is degrees on a camera and radians on an actor.
TEST(QuorlTransformBase, SeparateChannelRotationUnits) {
  // Builds a single spline key at time 0 with the value in its last float, and drops the four
  // bytes that precede the payload.
  const auto curve = [](float v) {
    quillmoor::writers::SequenceOp op(0);
    op.F32(0).F32(0).F32(0).F32(0).F32(0).F32(v);
    std::vector<std::uint8_t> b = op.Bytes();
    return std::vector<std::uint8_t>(b.begin() + 4, b.end());
  };
  // The tracks are handed pointers into these vectors, so both are named locals that live as long
  // as the object.
  const auto ninety = curve(90.0f);
  const auto zero = curve(0.0f);
  const auto* n = reinterpret_cast<const TULM::Quorl::Coeff*>(ninety.data());
  const auto* z = reinterpret_cast<const TULM::Quorl::Coeff*>(zero.data());
  TULM::Quorl::QuorlTransformBase object;
  object.initBase(nullptr);
  object.setXRotKeys(1, z);
  object.setYRotKeys(1, n);
  object.setZRotKeys(1, z);
  float euler[3];
  // The camera's reading converts degrees: 90 becomes 1.5707963. With one key at time 0 the track
  // has already ended, so mRotDone is set.
  object.getRotation(euler);
  EXPECT_NEAR(1.5707963f, euler[1], 1e-5f);
  EXPECT_TRUE(object.mRotDone);
  float m[4][4];
  // The same 90 is used as it stands here: sin 90 is about 0.894 and cos 90 about -0.448. Taken as
  // degrees, the row would be (1, 0, 0).
  object.getRotation34(m);
  // Yaw of 90 radians: the facing row is (sin 90, 0, cos 90).
  EXPECT_NEAR(std::sin(90.0f), m[2][0], 1e-4f);
  EXPECT_NEAR(std::cos(90.0f), m[2][2], 1e-4f);
}

}  // namespace
}  // namespace quorltest

namespace quorltest {
namespace {

// An operation of size 0 holds the walk without being run (its payload, if
// any, was never checked); the objects still tick.
TEST_F(PlayerTest, SizeZeroOperationHoldsTheWalkUnrun) {
  // The stored size of 0 gives the walk no step to the next operation, so neither the second event
  // nor End is reached.
  SequenceBin* bin = Load({Blur({{0, 0}, {10, 10}}), Event(1, "before"), SequenceOp(F::kScriptEvent).StoredSize(0),
                           Event(2, "after"), End()});
  Sequence* s = StartInSim(bin);
  ASSERT_NE(s, nullptr);
  for (int i = 0; i < 3; ++i) Quorl::simulate(1.0f);
  // Still running after three seconds, since End was never reached. The blur at 3.000 shows that
  // the objects kept their full steps.
  EXPECT_TRUE(s->mRunning);
  EXPECT_EQ(1, game.Count("event 1 0 before"));
  // Matches an event of any number, so one call in all means that neither the size-zero event nor
  // the one after it ran.
  EXPECT_EQ(1, game.Count("event "));
  EXPECT_EQ(1, game.Count("blurSetIntensity 3.000"));
}

}  // namespace
}  // namespace quorltest
