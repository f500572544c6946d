// The engine's control calls, fades, the global pause, shutdown and
// destruction orders, and the one lock shared by passes and calls.
#include <atomic>
#include <thread>

#include "music_fixture.h"

namespace music_test {
namespace {

using namespace Fennic;

TEST_F(MusicTest, VolumeIsClampedAndScaled) {
  ASSERT_EQ(Register(RingMap()), 0);
  FakeTrack* imp = StreamTrack();
  struct Case {
    int v;
    int applied;
  };
  for (const Case c : {Case{120, 127}, Case{-5, 0}, Case{50, 63}}) {
    ASSERT_EQ(FENNIC_volume(kTrack0, static_cast<signed char>(c.v)), 0) << c.v;
    EXPECT_EQ(imp->mVolume, c.applied) << c.v;
  }
  EXPECT_EQ(Track()->volscale, 50);
  EXPECT_EQ(FENNIC_volume(0x11000004, 50), -8);
  // The global scale reaches tracks made later.
  ASSERT_EQ(FENNIC_volume(-1, 80), 0);
  EXPECT_EQ(g.volscale, 80);
}

TEST_F(MusicTest, VolumeFadeCurves) {
  W::MusicEventDesc linear, stepped, instant;
  linear.eventID = 10;
  linear.actions = {W::MusicFade(kMask0, 5, 0, 1, 1000)};
  stepped.eventID = 11;
  stepped.actions = {W::MusicFade(kMask0, 5, 0, 0, 1000)};
  instant.eventID = 12;
  instant.actions = {W::MusicFade(kMask0, 5, 20, 1, 0)};
  W::MusicMapDesc m = RingMap();
  m.events.push_back(linear);
  m.events.push_back(stepped);
  m.events.push_back(instant);
  ASSERT_EQ(Register(m), 0);
  FakeTrack* imp = StreamTrack();
  ASSERT_EQ(FENNIC_volume(kTrack0, 100), 0);  // 127 at a scale of 100: volume 127
  ASSERT_EQ(FENNIC_volume(-1, 100), 0);
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 1), 0);
  Task(100);
  // Start from 100.
  InProject([&] { FENNICI_volume(Track(), 100); });
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  Task(200);
  EXPECT_EQ(Track()->volumefade.fadefrom, 100);
  sarn_->now = 700;
  FENNICI_servicetimer();
  EXPECT_EQ(imp->mVolume, 50);
  sarn_->now = 1200;
  FENNICI_servicetimer();
  EXPECT_EQ(imp->mVolume, 0);
  EXPECT_EQ(Track()->volumefade.fadenum, -1);
  // Curve 0: no value until the end.
  InProject([&] { FENNICI_volume(Track(), 100); });
  ASSERT_EQ(FENNIC_event(kTrack0, 11), 0);
  Task(1250);
  sarn_->now = 1750;
  FENNICI_servicetimer();
  EXPECT_EQ(imp->mVolume, 100);
  sarn_->now = 2250;
  FENNICI_servicetimer();
  EXPECT_EQ(imp->mVolume, 0);
  // A zero time applies the target at once.
  ASSERT_EQ(FENNIC_event(kTrack0, 12), 0);
  Task(2300);
  EXPECT_EQ(imp->mVolume, 20);
  EXPECT_EQ(Track()->volume, 20);
}

TEST_F(MusicTest, PitchAndStretchFadesAreClamped) {
  W::MusicEventDesc e;
  e.eventID = 10;
  e.actions = {W::MusicWideFade(kMask0, 17, 0x3FFF, 1, 0), W::MusicWideFade(kMask0, 18, 100, 1, 0)};
  W::MusicMapDesc m = RingMap();
  m.events.push_back(e);
  ASSERT_EQ(Register(m), 0);
  FakeTrack* imp = StreamTrack();
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 1), 0);
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  Task(100);
  EXPECT_EQ(imp->GetPitchMult(), 0x3FFF);
  EXPECT_EQ(imp->GetStretchMult(), 0x800);
}

TEST_F(MusicTest, GlobalPauseStopsEveryPass) {
  ASSERT_EQ(Register(RingMap()), 0);
  FakeTrack* imp = StreamTrack();
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 1), 0);
  ASSERT_EQ(FENNIC_pause(-1, 1), 0);
  EXPECT_TRUE(Track()->paused);
  const FENNICSTATS before = FENNIC_stats();
  RunTo(2000);
  EXPECT_EQ(FENNIC_stats().taskpasses, before.taskpasses);
  EXPECT_EQ(FENNIC_stats().timerpasses, before.timerpasses);
  EXPECT_TRUE(imp->log.empty());
  EXPECT_EQ(g.pfstates[0]->eventindex, 1);
  ASSERT_EQ(FENNIC_pause(-1, 0), 0);
  RunTo(2100);
  EXPECT_EQ(imp->log.size(), 1u);
  EXPECT_EQ(FENNIC_pause(0x11000004, 1), -8);
}

TEST_F(MusicTest, ShutdownWithATrackLeftChangesNothing) {
  ASSERT_EQ(Register(RingMap()), 0);
  StreamTrack();
  EXPECT_EQ(FENNIC_shutdown(), 0);
  EXPECT_TRUE(g.inited);
  EXPECT_NE(g.pfstates[0], nullptr);
  EXPECT_NE(IFennicToSnd::sndimp, nullptr);
  EXPECT_EQ(FENNIC_numtracks(0x0F000000), 1);
  EXPECT_EQ(FENNIC_destroy(kTrack0), 1);
  EXPECT_EQ(g.pfstates[0], nullptr);
  EXPECT_EQ(FENNIC_shutdown(), 1);
  EXPECT_EQ(IFennicToSnd::sndimp, nullptr);
  EXPECT_EQ(FENNIC_destroy(-1), 0);
}

TEST_F(MusicTest, DestroyOrdersProjectsAndDropsCopiesOfFreedHeaps) {
  W::MusicMapDesc m = RingMap();
  W::MusicEventDesc wait;
  wait.eventID = 10;
  wait.actions = {W::MusicSendEvent(kMask0, 11)};
  W::MusicEventDesc held;
  held.eventID = 11;
  held.actions = {W::MusicWaitTime(kMask0, 10000)};
  m.events.push_back(wait);
  m.events.push_back(held);
  ASSERT_EQ(Register(m), 0);  // slot 0, instance 0
  ASSERT_EQ(Register(m), 0);  // slot 1, instance 1
  StreamTrack(kTrack0);
  StreamTrack(0x21000001);
  sarn_->now = 100;
  // Instance 0 sends event 11 into both instances from its own heap.
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  Task(100);
  ASSERT_EQ(g.pfstates[1]->eventindex, 1);
  FENNICEVENT* shared = g.pfstates[1]->eventqueue[0];
  EXPECT_TRUE(shared >= reinterpret_cast<FENNICEVENT*>(g.pfstates[0]->eventheap) &&
              reinterpret_cast<unsigned char*>(shared) < g.pfstates[0]->eventheap + kEventHeapSize);
  // Destroying instance 0 frees its heap: instance 1 keeps no entry into it.
  EXPECT_EQ(FENNIC_destroy(kTrack0), 1);
  EXPECT_EQ(g.pfstates[0], nullptr);
  ASSERT_NE(g.pfstates[1], nullptr);
  EXPECT_EQ(g.pfstates[1]->eventindex, 0);
  RunTo(500);
  // A new instance takes the free instance number 0, not a second 1; the
  // occupied slots are put in order of their identity.
  W::MusicMapDesc p1 = m;
  p1.projectID = 1;
  ASSERT_EQ(Register(p1), 1);  // slot 0: 0x12000000
  ASSERT_EQ(Register(m), 0);   // slot 2
  EXPECT_EQ(g.pfstates[2]->idflags, 0x11000000u);
  EXPECT_EQ(FENNIC_destroy(0x02000000), 0);
  EXPECT_EQ(g.pfstates[0], nullptr);
  EXPECT_EQ(g.pfstates[1]->idflags, 0x11000000u);
  EXPECT_EQ(g.pfstates[2]->idflags, 0x21000000u);
}

TEST_F(MusicTest, TrackDestroyedUnderAQueuedEvent) {
  W::MusicMapDesc m = RingMap();
  W::MusicEventDesc later;
  later.eventID = 10;
  later.actions = {W::MusicWaitTime(kMask0, 200), W::MusicBranchTo(kMask0, 3), W::MusicFade(kMask0, 5, 0, 1, 100)};
  m.events.push_back(later);
  ASSERT_EQ(Register(m), 0);
  ASSERT_EQ(Register(m), 0);  // a second instance keeps the project's map alive
  StreamTrack();
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 1), 0);
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  Task(100);
  EXPECT_EQ(FENNIC_destroy(kTrack0), 1);
  // Instance 0 had no track left and is gone with its queue; passes go on.
  EXPECT_EQ(g.pfstates[0], nullptr);
  RunTo(1000);
  // A new track of the remaining instance starts clean.
  FakeTrack* imp = StreamTrack(0x21000001);
  ASSERT_EQ(FENNIC_event(0x21000001, 1), 0);
  RunTo(1800);
  EXPECT_EQ(imp->log.size(), 2u);
}

// The observer runs inside the lock: a call from it cannot take the lock,
// gives up after its wait, and the pass goes on.
TEST_F(MusicTest, ObserverCallingTheEngineIsRefused) {
  ASSERT_EQ(Register(RingMap()), 0);
  FakeTrack* imp = StreamTrack();
  struct Context {
    int calls = 0;
    int result = 0;
  } context;
  FENNICOBSERVER observer{};
  observer.nodequeued = [](void* c, int handle, int, int, unsigned, unsigned, int) {
    auto* ctx = static_cast<Context*>(c);
    ++ctx->calls;
    ctx->result = FENNIC_control(handle, 64);
  };
  observer.context = &context;
  FENNIC_setobserver(&observer);
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 1), 0);
  RunTo(1200);
  FENNIC_setobserver(nullptr);
  EXPECT_EQ(context.calls, 2);
  EXPECT_EQ(context.result, -18);
  EXPECT_EQ(imp->log.size(), 2u);
  EXPECT_EQ(Track()->control, 0);
}

TEST_F(MusicTest, StatusOfTracksWithoutImplementation) {
  ASSERT_EQ(Register(RingMap()), 0);
  char file[] = "music/score.mus";
  ASSERT_EQ(FENNIC_createstreamtrack(kTrack0, file, 300), 0);
  FENNICSTATUS s{};
  EXPECT_EQ(FENNIC_status(kTrack0, &s), -39);
  EXPECT_EQ(FENNIC_status(0x11000002, &s), -8);
  // Actions skip such a track; passes leave it alone.
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 1), 0);
  RunTo(500);
  EXPECT_EQ(Track()->node, -1);
  EXPECT_EQ(FENNIC_stop(kTrack0), 0);
  EXPECT_EQ(FENNIC_stop(0x11000002), -8);
}

TEST_F(MusicTest, MainVoiceMovesBetweenInstances) {
  ASSERT_EQ(Register(RingMap()), 0);
  ASSERT_EQ(Register(RingMap()), 0);
  StreamTrack(kTrack0);
  StreamTrack(0x21000001);
  InProject([&] {
    FENNICI_mainvoice(Track(0, 1), 1);
    EXPECT_TRUE(Track(0, 1)->mainvoice);
    EXPECT_FALSE(Track(0, 0)->mainvoice);
    FENNICI_mainvoice(Track(0, 1), 0);
    EXPECT_FALSE(Track(0, 1)->mainvoice);
    EXPECT_TRUE(Track(0, 0)->mainvoice);
  });
}

TEST_F(MusicTest, PassesAreSkippedWhileACallHoldsTheLock) {
  ASSERT_EQ(Register(RingMap()), 0);
  StreamTrack();
  ASSERT_TRUE(FENNICI_lock());
  const FENNICSTATS before = FENNIC_stats();
  FENNICI_servicetask();
  FENNICI_servicetimer();
  EXPECT_EQ(FENNIC_stats().skippedpasses, before.skippedpasses + 2);
  EXPECT_EQ(FENNIC_stats().taskpasses, before.taskpasses);
  // A call finds the lock taken, waits its one audio frame and gives up.
  EXPECT_EQ(FENNIC_control(kTrack0, 5), -18);
  EXPECT_EQ(FENNIC_stats().lockwaits, before.lockwaits + 1);
  EXPECT_EQ(FENNIC_stats().busycalls, before.busycalls + 1);
  FENNICI_unlock();
  EXPECT_EQ(FENNIC_control(kTrack0, 5), 0);
}

// Passes on two threads and events from this one: no event is lost to a
// pass running at the same time, and the engine's state stays whole.
TEST_F(MusicTest, CallsAndPassesShareTheLockAcrossThreads) {
  W::MusicMapDesc m = RingMap();
  W::MusicEventDesc count;
  count.eventID = 10;
  W::MusicActionDesc add = W::MusicCalc(kMask0, 0, 1, 1);
  add.leftvaluetype = W::kMusicValueVariable;
  count.actions = {add};
  m.events.push_back(count);
  m.namedvars = {{"n", 0}};
  ASSERT_EQ(Register(m), 0);
  StreamTrack();
  std::atomic<bool> stop{false};
  // Passes back to back, each thread giving the processor up between them.
  std::thread timer([&] {
    while (!stop.load()) {
      FENNICI_servicetimer();
      std::this_thread::yield();
    }
  });
  std::thread task([&] {
    while (!stop.load()) {
      FENNICI_servicetask();
      std::this_thread::yield();
    }
  });
  int sent = 0;
  int busy = 0;
  for (int i = 0; i < 200; ++i) {
    // No room in the queue yet, or the lock still held by a pass after the
    // call's wait (a loaded machine): the caller tries again.
    int r;
    while ((r = FENNIC_event(kTrack0, 10)) == FENNICERR_NOROOM || r == FENNICERR_BUSY) {
      if (r == FENNICERR_BUSY) ++busy;
      std::this_thread::yield();
    }
    if (r == 0) ++sent;
  }
  int queued = 1;
  while (queued) {
    if (!FENNICI_lockcall()) continue;
    queued = g.pfstates[0]->eventindex;
    FENNICI_unlock();
  }
  stop = true;
  timer.join();
  task.join();
  EXPECT_GT(FENNIC_stats().taskpasses, 0u);
  RecordProperty("busy", busy);
  RecordProperty("lockwaits", static_cast<int>(FENNIC_stats().lockwaits));
  RecordProperty("skippedpasses", static_cast<int>(FENNIC_stats().skippedpasses));
  EXPECT_EQ(sent, 200);
  EXPECT_EQ(g.pfstates[0]->namedvars[0].value.get(), 200);
}

}  // namespace
}  // namespace music_test
