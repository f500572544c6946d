// Events: copies in the project's heap, the queue with priority and expiry,
// and the action codes with their operand values, conditions and loops.
#include "music_fixture.h"

namespace music_test {
namespace {

using namespace Fennic;

// These two say how an action's operand number is read: as the number of a special value of the
// engine, or as an index into the project's named variables.
constexpr int kSpecial = W::kMusicValueSpecial;
constexpr int kVariable = W::kMusicValueVariable;

// The ring map with the given events added (numbers from 10) and variables.
W::MusicMapDesc MapWith(std::vector<W::MusicEventDesc> events,
                        std::vector<std::pair<std::string, std::int32_t>> vars = {{"a", 0}, {"b", 0}}) {
  // The given events follow the ring map's own, so event 1, which starts the track, stays usable
  // next to them. The variables replace the map's list, and their order gives the index that
  // actions use.
  W::MusicMapDesc m = RingMap();
  for (W::MusicEventDesc& e : events) m.events.push_back(std::move(e));
  m.namedvars = std::move(vars);
  return m;
}

// With the default priority 0 events are equals, so several can run in one pass without one
// purging another.
W::MusicEventDesc Event(std::uint32_t id, std::vector<W::MusicActionDesc> actions, int priority = 0) {
  W::MusicEventDesc e;
  e.eventID = id;
  e.priority = priority;
  e.actions = std::move(actions);
  return e;
}

// The left operand has to be marked as a variable, so that `var` is taken as an index; the right
// one stays a literal.
W::MusicActionDesc Set(int var, int value) {
  W::MusicActionDesc a = W::MusicSetValue(kMask0, var, value);
  a.leftvaluetype = kVariable;
  return a;
}

W::MusicActionDesc Add(int var, int by) {
  W::MusicActionDesc a = W::MusicCalc(kMask0, var, 1, by);
  a.leftvaluetype = kVariable;
  return a;
}

// A condition on variable `var` against a literal.
W::MusicActionDesc If(int role, int comparison, int var, int value) {
  // Roles as the tests use them: 0 opens a loop, 1 an if, 2 an else-if, 3 an else, and 4 ends the
  // block. Comparisons: 1 equal, 2 not equal, 3 greater, 4 less, 5 at least, 6 at most. Roles 3
  // and 4 are given zeros as operands.
  W::MusicActionDesc a = W::MusicCondition(kMask0, role, comparison, var, value);
  a.leftvaluetype = kVariable;
  return a;
}

// Reads project slot 0, so a map must be registered there first.
int Var(int i) { return g.pfstates[0]->namedvars[i].value.get(); }

class EventTest : public MusicTest {
 protected:
  // A failed ASSERT leaves only this helper and not the calling test, and imp_ is then not set. A
  // test that calls this twice must destroy the first project in between, since the map has to
  // land in slot 0 again.
  void Start(std::vector<W::MusicEventDesc> events, std::vector<std::pair<std::string, std::int32_t>> vars = {{"a", 0}, {"b", 0}}) {
    ASSERT_EQ(Register(MapWith(std::move(events), std::move(vars))), 0);
    imp_ = StreamTrack();
  }
  FakeTrack* imp_ = nullptr;
};

TEST_F(EventTest, WaitTimeCompletesWhenItsTimeHasPassed) {
  Start({Event(10, {W::MusicWaitTime(kMask0, 500)})});
  sarn_->now = 1000;
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  FENNICEVENT* copy = g.pfstates[0]->eventqueue[0];
  // Both times are stamped by the call itself, before any pass runs. The wait therefore ends at
  // 1000 + 500 = 1500, and the pass at 1499 must leave it queued.
  EXPECT_EQ(copy->queued.get(), 1000u);
  EXPECT_EQ(copy->lastact.get(), 1000u);
  Task(1499);
  EXPECT_EQ(g.pfstates[0]->eventindex, 1);
  // Completed and released as finished within the same pass.
  Task(1500);
  EXPECT_EQ(g.pfstates[0]->eventindex, 0);
}

TEST_F(EventTest, WaitBelowItsLowestCompletesAtOnce) {
  // With 200 as its third argument the 500 ms wait is over in the pass at 1000, the very time it
  // was queued, instead of at 1500.
  Start({Event(10, {W::MusicWaitTime(kMask0, 500, 200)})});
  sarn_->now = 1000;
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  Task(1000);
  EXPECT_EQ(g.pfstates[0]->eventindex, 0);
}

TEST_F(EventTest, ConditionsSkipAndRun) {
  // Each event writes variable b; a is 1.
  struct Case {
    const char* what;
    std::vector<W::MusicActionDesc> actions;
    int b;
  };
  // Each Set writes a different number, so the final b tells which branch ran. Nested ifs need one
  // end each, as in the case for >= and <=.
  const Case cases[] = {
      {"if true runs its body and skips else-if and else",
       {If(1, 1, 0, 1), Set(1, 10), If(2, 1, 0, 1), Set(1, 20), If(3, 0, 0, 0), Set(1, 30), If(4, 0, 0, 0)}, 10},
      {"if false runs the else",
       {If(1, 1, 0, 5), Set(1, 10), If(3, 0, 0, 0), Set(1, 30), If(4, 0, 0, 0)}, 30},
      {"if false, else-if true",
       {If(1, 1, 0, 5), Set(1, 10), If(2, 3, 0, 0), Set(1, 20), If(3, 0, 0, 0), Set(1, 30), If(4, 0, 0, 0)}, 20},
      {"a false loop skips its body and end, and goes on in the same pass",
       {If(0, 1, 0, 9), Set(1, 10), If(4, 0, 0, 0), Set(1, 40)}, 40},
      {"comparisons >= and <=", {If(1, 5, 0, 1), If(1, 6, 0, 1), Set(1, 50), If(4, 0, 0, 0), If(4, 0, 0, 0)}, 50},
      {"not equal", {If(1, 2, 0, 1), Set(1, 10), If(4, 0, 0, 0), Set(1, 60)}, 60},
  };
  for (const Case& c : cases) {
    Start({Event(10, {Set(0, 1)}), Event(11, c.actions)});
    sarn_->now = 100;
    ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
    // Event 10 is queued first, so a is already 1 when event 11 tests it in the same pass.
    ASSERT_EQ(FENNIC_event(kTrack0, 11), 0);
    Task(100);
    EXPECT_EQ(Var(1), c.b) << c.what;
    EXPECT_EQ(g.pfstates[0]->eventindex, 0) << c.what;
    // The next case needs slot 0 and fresh variables. The project goes first and its map image
    // after it.
    FENNIC_destroy(-1);
    images_.clear();
  }
}

TEST_F(EventTest, LoopRunsOncePerPass) {
  // while (a < 3) a += 1; then b = 7.
  Start({Event(10, {If(0, 4, 0, 3), Add(0, 1), If(4, 0, 0, 0), Set(1, 7)})});
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  Task(100);
  EXPECT_EQ(Var(0), 1);
  Task(150);
  EXPECT_EQ(Var(0), 2);
  Task(200);
  EXPECT_EQ(Var(0), 3);
  // The third round has made a 3, but the condition is tested again only in the next pass. At 250
  // it fails, and b is set in that same pass.
  EXPECT_EQ(Var(1), 0);
  Task(250);
  EXPECT_EQ(Var(1), 7);
  EXPECT_EQ(g.pfstates[0]->eventindex, 0);
}

TEST_F(EventTest, LaterWeakerPriorityIsPurged) {
  Start({Event(10, {W::MusicWaitTime(kMask0, 1000)}, 3), Event(11, {W::MusicWaitTime(kMask0, 1000)}, 1)});
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  ASSERT_EQ(FENNIC_event(kTrack0, 11), 0);
  // The call accepts the weaker event; priorities are compared only when a pass walks the queue,
  // where 1 loses to the 3 queued before it.
  EXPECT_EQ(g.pfstates[0]->eventindex, 2);
  Task(100);
  ASSERT_EQ(g.pfstates[0]->eventindex, 1);
  EXPECT_EQ(g.pfstates[0]->eventqueue[0]->eventID(), 10u);
  // The heap was compacted: the next copy goes right after the first.
  ASSERT_EQ(FENNIC_event(kTrack0, 11), 0);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(g.pfstates[0]->eventqueue[1]),
            g.pfstates[0]->eventheap + g.pfstates[0]->eventqueue[0]->size());
}

TEST_F(EventTest, ExpiredEventsAreReleased) {
  W::MusicEventDesc e = Event(10, {W::MusicWaitTime(kMask0, 5000)});
  // Queued at 100, the event reaches its limit at 400 and is still kept there; the first pass
  // beyond it, at 450, drops it although its wait has far to go.
  e.expiry = 300;
  Start({e});
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  Task(400);
  EXPECT_EQ(g.pfstates[0]->eventindex, 1);
  Task(450);
  EXPECT_EQ(g.pfstates[0]->eventindex, 0);
}

TEST_F(EventTest, CalcAndSpecialValues) {
  // The remainder takes the sign of the left side: -7 by 3 gives -1.
  W::MusicActionDesc rem = W::MusicCalc(kMask0, 0, 5, 3);
  rem.leftvaluetype = kVariable;
  // Division by zero leaves the variable as it was, here 9.
  W::MusicActionDesc div0 = W::MusicCalc(kMask0, 1, 4, 0);
  div0.leftvaluetype = kVariable;
  // Special value 6 is the event's own priority, which is limited to 7, so 12 ends up as 7.
  W::MusicActionDesc prio = W::MusicSetValue(kMask0, 6, 12);
  prio.leftvaluetype = kSpecial;
  W::MusicActionDesc control = W::MusicSetValue(kMask0, 1, 0x1FF);
  control.leftvaluetype = kSpecial;
  // Variable 2 does not exist: writing it changes nothing, reading it gives 0.
  W::MusicActionDesc beyond = W::MusicSetValue(kMask0, 2, 5);
  beyond.leftvaluetype = kVariable;
  W::MusicActionDesc readBeyond = W::MusicSetValue(kMask0, 1, 2);
  readBeyond.leftvaluetype = kVariable;
  readBeyond.rightvaluetype = kVariable;
  // Keeps event 10 in the queue after the pass, so that its changed priority can still be read.
  W::MusicActionDesc hold = W::MusicWaitTime(kMask0, 10000);
  Start({Event(10, {Set(0, -7), rem, Set(1, 9), div0, prio, control, beyond, hold}),
         Event(11, {Set(1, 4), readBeyond})});
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  Task(100);
  EXPECT_EQ(Var(0), -1);
  EXPECT_EQ(Var(1), 9);
  EXPECT_EQ(g.pfstates[0]->eventqueue[0]->priority(), 7);
  EXPECT_EQ(Track()->control, 0xFF);
  std::uint8_t after[8];
  std::memcpy(after, reinterpret_cast<unsigned char*>(g.pfstates[0]->namedvars + 2), sizeof after);
  // This event sets b to 4 first, so the 0 found afterwards can only come from reading the
  // variable that does not exist.
  ASSERT_EQ(FENNIC_event(kTrack0, 11), 0);
  Task(150);
  EXPECT_EQ(Var(1), 0);
  EXPECT_EQ(std::memcmp(after, reinterpret_cast<unsigned char*>(g.pfstates[0]->namedvars + 2), sizeof after), 0);
}

TEST_F(EventTest, FilteredEventsAreRefusedUntilCleared) {
  // Event 12 names event 0 with false, which lifts the filter from event 11 as well.
  Start({Event(10, {W::MusicFilter(kMask0, 11, true)}), Event(11, {Set(0, 1)}), Event(12, {W::MusicFilter(kMask0, 0, false)})});
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  Task(100);
  // A filtered event is refused with the same -8 as an unknown one, such as 99 below.
  EXPECT_EQ(FENNIC_event(kTrack0, 11), -8);
  ASSERT_EQ(FENNIC_event(kTrack0, 12), 0);
  Task(150);
  EXPECT_EQ(FENNIC_event(kTrack0, 11), 0);
  EXPECT_EQ(FENNIC_event(kTrack0, 99), -8);
}

TEST_F(EventTest, SendActionQueuesAnotherEvent) {
  Start({Event(10, {W::MusicSendEvent(kMask0, 11)}), Event(11, {Set(0, 3)})});
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  // One pass is enough: the sent event joins the queue being walked and runs before the pass ends.
  Task(100);
  EXPECT_EQ(Var(0), 3);
  EXPECT_EQ(g.pfstates[0]->eventindex, 0);
}

TEST_F(EventTest, AnEventSendingItselfEndsWithTheQueue) {
  // Each copy counts once and sends the next one, until the queue is full.
  Start({Event(10, {Add(0, 1), W::MusicSendEvent(kMask0, 10)})});
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  Task(100);
  // Finished copies keep their places until the walk is over, so the last copy's send finds no
  // room. That send is dropped and not tried again, which is why the pass at 150 adds nothing.
  EXPECT_EQ(Var(0), kEventQueueSize);
  Task(150);
  EXPECT_EQ(Var(0), kEventQueueSize);
  EXPECT_EQ(g.pfstates[0]->eventindex, 0);
}

TEST_F(EventTest, QueueAndHeapLimits) {
  // Sixteen waiting events fill the queue.
  Start({Event(10, {W::MusicWaitTime(kMask0, 10000)})});
  sarn_->now = 100;
  for (int i = 0; i < 16; ++i) ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  EXPECT_EQ(FENNIC_event(kTrack0, 10), -13);
  FENNIC_destroy(-1);
  images_.clear();
  // An event of 255 actions is 3080 bytes: a second copy finds no room.
  std::vector<W::MusicActionDesc> many(255, W::MusicWaitTime(kMask0, 10000));
  Start({Event(10, many)});
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  // The queue has places left, so it is the heap that refuses: two copies would need 6160 bytes.
  // This gives -8, where a full queue gives -13.
  EXPECT_EQ(FENNIC_event(kTrack0, 10), -8);
}

TEST_F(EventTest, ActionsWithoutTheProjectBitReachNoTrack) {
  W::MusicActionDesc a = Set(0, 5);
  // Keeps a track bit but no project bit.
  a.track = 0x00000001;
  Start({Event(10, {a})});
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  Task(100);
  EXPECT_EQ(Var(0), 0);
  // An action that reaches no track does not complete, so its event stays queued.
  EXPECT_EQ(g.pfstates[0]->eventindex, 1);
}

TEST_F(EventTest, BranchToBadNodeReportsAndStopsTheWalk) {
  Start({Event(10, {W::MusicBranchTo(kMask0, 40)})});
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 1), 0);
  Task(100);
  ASSERT_EQ(imp_->log.size(), 1u);
  // The message is printed only on this channel, so it is switched on just for the pass that meets
  // the bad branch.
  g.debugchannels |= kDebugBranch;
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  Task(150);
  g.debugchannels = kDebugSubBank;
  EXPECT_NE(Printed().find("( 1score   )  FENNICACTION_BRANCHTO bad node ID = 40, \n"), std::string::npos) << Printed();
  EXPECT_EQ(Track()->node, -1);
  // The track plays out what it has queued and asks for nothing more.
  RunTo(3000);
  EXPECT_EQ(imp_->log.size(), 1u);
}

TEST_F(EventTest, BranchWaitsWhileNoBranchIsSet) {
  // Special value 12 holds branches back while it is 1. The branch of event 1 is not lost but
  // waits in the queue, and goes through in the pass that clears the value.
  W::MusicActionDesc nobranch = W::MusicSetValue(kMask0, 12, 1);
  nobranch.leftvaluetype = kSpecial;
  W::MusicActionDesc allow = W::MusicSetValue(kMask0, 12, 0);
  allow.leftvaluetype = kSpecial;
  Start({Event(10, {nobranch}), Event(11, {allow})});
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  Task(100);
  ASSERT_EQ(FENNIC_event(kTrack0, 1), 0);
  Task(150);
  EXPECT_TRUE(imp_->log.empty());
  ASSERT_EQ(FENNIC_event(kTrack0, 11), 0);
  Task(200);
  EXPECT_EQ(imp_->log.size(), 1u);
}

TEST_F(EventTest, ImmediateBranchCutsIn) {
  Start({Event(10, {W::MusicBranchTo(kMask0, 3, -1, true)})});
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 1), 0);
  Task(100);
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  Task(300);
  EXPECT_EQ(imp_->stops, 1);
  ASSERT_EQ(imp_->log.size(), 2u);
  EXPECT_EQ(imp_->log[1].node, 3);
  // The new node starts at the time of the pass, because the immediate branch stops the track
  // first and does not wait for the playing node to end.
  EXPECT_EQ(imp_->log[1].start, 300u);
}

TEST_F(EventTest, PauseActionsAtOnceAndScheduled) {
  Start({Event(10, {W::MusicPause(kMask0, 0, true)}), Event(11, {W::MusicPause(kMask0, 905, false)})});
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  Task(100);
  EXPECT_TRUE(Track()->paused);
  // A pause is carried out by setting the pitch to 0; resuming puts back 4096.
  EXPECT_EQ(imp_->pitches.back(), 0);
  ASSERT_EQ(FENNIC_event(kTrack0, 11), 0);
  Task(100);
  // The delay counts from the pass that runs the action: 100 + 905. A resumeat of 0 means that no
  // resume is pending.
  EXPECT_EQ(Track()->resumeat, 1005u);
  // A timer pass at 1000 carries out what is due by 1005.
  sarn_->now = 990;
  FENNICI_servicetimer();
  EXPECT_TRUE(Track()->paused);
  sarn_->now = 1000;
  FENNICI_servicetimer();
  EXPECT_FALSE(Track()->paused);
  EXPECT_EQ(Track()->resumeat, 0u);
  EXPECT_EQ(imp_->pitches.back(), 4096);
}

}  // namespace
}  // namespace music_test
