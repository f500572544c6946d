// The walk from node to node: branches by range and by nearest distance,
// routers, markers (part entries, repeats, random choices, events), and a
// stream track playing its nodes back to back.
#include "music_fixture.h"

namespace music_test {
namespace {

using namespace Fennic;

// Node 0 with the given branches; nodes 1..10 playable, each leading nowhere.
W::MusicMapDesc BranchMap(std::vector<W::MusicBranchDesc> branches) {
  W::MusicMapDesc m;
  m.nodes.push_back(Playable(0, -2));
  m.nodes[0].branches = std::move(branches);
  for (int i = 1; i <= 10; ++i) m.nodes.push_back(Playable(0, -1));
  m.tracks = {W::MusicTrackDesc{}};
  m.samples = {{0, 1000}};
  return m;
}

TEST_F(MusicTest, BranchesFollowTheControlValue) {
  struct Case {
    std::vector<W::MusicBranchDesc> branches;
    int control;
    int next;
  };
  const Case cases[] = {
      {{{0, 63, 5}, {64, 127, 6}}, 70, 6},
      {{{0, 63, 5}, {64, 127, 6}}, 63, 5},
      // No range holds 33: the nearest is 40..50 (7 against 13).
      {{{10, 20, 5}, {40, 50, 6}}, 33, 6},
      // Equal distances: the first.
      {{{10, 20, 5}, {40, 50, 6}}, 30, 5},
      // A matching branch without destination counts as no match; the
      // nearest is then taken, here the branch itself: no node.
      {{{0, 127, -1}}, 9, 0xFFFF},
      {{}, 9, -1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Register(BranchMap(c.branches)), 0);
    InProject([&] { EXPECT_EQ(FENNICI_nextnode(0, c.control, 1), c.next) << c.control; });
    FENNIC_destroy(0x0F000000);
    images_.clear();
  }
}

TEST_F(MusicTest, NoDestinationLeavesTheTrackWithoutNextNode) {
  ASSERT_EQ(Register(BranchMap({{0, 127, -1}})), 0);
  StreamTrack();
  InProject([&] {
    const int next = FENNICI_nextnode(0, 5, 1);
    EXPECT_EQ(FENNICI_enternode(0, next, 5, 1), -1);
  });
}

TEST_F(MusicTest, RoutersChainWithinOneScan) {
  W::MusicMapDesc m = BranchMap({{0, 127, 7}});
  m.nodes[0].routerID = 1;
  m.routers = {{{7, 8}, {8, 9}}};
  ASSERT_EQ(Register(m), 0);
  StreamTrack();
  InProject([&] {
    EXPECT_EQ(FENNICI_routenode(0, 7), 9);
    EXPECT_EQ(FENNICI_routenode(0, 3), 3);
    EXPECT_EQ(FENNICI_routenode(1, 7), 7);  // node 1 has no router
    EXPECT_EQ(FENNICI_enternode(0, 7, 0, 1), 9);
  });
}

TEST_F(MusicTest, RepeatMarkerCountsDown) {
  // Node 0 plays and leads to the repeat marker 1 (repeat 3), which sends
  // control values 1..127 to node 9 and 0 to node 10; node 9 leads back.
  W::MusicMapDesc m = BranchMap({});
  m.nodes[0].branches = {{0, 127, 1}};
  m.nodes[1] = Marker(-1, {{1, 127, 9}, {0, 0, 10}}, 3);
  m.nodes[9].branches = {{0, 127, 1}};
  ASSERT_EQ(Register(m), 0);
  StreamTrack();
  InProject([&] {
    FENNICTRACK* t = Track();
    std::vector<int> walk;
    int node = 0;
    for (int i = 0; i < 5 && node >= 0; ++i) {
      node = FENNICI_enternode(node, FENNICI_nextnode(node, 64, 1), 64, 1);
      walk.push_back(node);
    }
    EXPECT_EQ(walk, (std::vector<int>{9, 9, 9, 10, -1}));
    EXPECT_EQ(t->repeatnode, -1);
  });
}

TEST_F(MusicTest, MarkersWithoutCommitChangeNothing) {
  W::MusicMapDesc m = BranchMap({});
  m.nodes[0] = Marker(-2, {{0, 63, 5}, {64, 127, 6}});
  m.nodes[1] = Marker(0, {{0, 127, 2}});
  m.nodes[1].controller = 1;
  ASSERT_EQ(Register(m), 0);
  StreamTrack();
  InProject([&] {
    const std::uint32_t before[6] = {g.random[0], g.random[1], g.random[2], g.random[3], g.random[4], g.random[5]};
    // Without commit the random marker uses the caller's control value.
    EXPECT_EQ(FENNICI_enternode(-1, 0, 10, 0), 5);
    EXPECT_EQ(FENNICI_enternode(-1, 1, 10, 0), 2);
    EXPECT_EQ(std::memcmp(before, g.random, sizeof before), 0);
    EXPECT_EQ(Track()->entryinfo, nullptr);
    // With commit the part entry is recorded and a number is drawn: the
    // first number is 0x559A51ED, & 0x7F = 0x6D, which selects node 6.
    EXPECT_EQ(FENNICI_enternode(-1, 0, 10, 1), 6);
    EXPECT_EQ(FENNICI_enternode(-1, 1, 10, 1), 2);
    EXPECT_EQ(Track()->entryinfo, FENNICI_getnode(1));
  });
}

TEST_F(MusicTest, RandomNumbersRepeatFromEveryStart) {
  std::vector<std::uint32_t> first;
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(Register(RingMap()), 0);
    std::vector<std::uint32_t> numbers;
    InProject([&] {
      for (int i = 0; i < 3; ++i) numbers.push_back(FENNICI_random());
    });
    EXPECT_EQ(numbers[0], 0x559A51EDu);
    EXPECT_EQ(numbers[1], 0x274EA7F5u);
    if (run == 0) first = numbers;
    EXPECT_EQ(numbers, first);
    FENNIC_destroy(-1);
    ASSERT_EQ(FENNIC_shutdown(), 1);
    sarn_ = FENNICI_new<TestSarn>();
    FENNIC_setsarnimp(sarn_);
    snd_ = FENNICI_new<TestSnd>(&sarn_->now);
    FENNIC_setsndimp(snd_);
  }
}

TEST_F(MusicTest, MarkerCycleEndsAfterNumnodesSteps) {
  W::MusicMapDesc m = BranchMap({});
  m.nodes[0] = Marker(-2, {{0, 127, 1}});
  m.nodes[1] = Marker(-2, {{0, 127, 0}});
  ASSERT_EQ(Register(m), 0);
  StreamTrack();
  InProject([&] { EXPECT_EQ(FENNICI_enternode(-1, 0, 0, 1), -1); });
}

TEST_F(MusicTest, SendEventMarkerQueuesInEveryInstance) {
  W::MusicMapDesc m = BranchMap({});
  m.nodes[0] = Marker(-3, {{0, 127, 4}});
  m.nodes[0].sendevent = 0x000042;
  W::MusicEventDesc e;
  e.eventID = 0x42;
  e.actions = {W::MusicWaitTime(kMask0, 1000)};
  m.events = {e};
  ASSERT_EQ(Register(m), 0);
  ASSERT_EQ(Register(m), 0);
  StreamTrack();
  InProject([&] { EXPECT_EQ(FENNICI_enternode(-1, 0, 0, 1), 4); });
  EXPECT_EQ(g.pfstates[0]->eventindex, 1);
  EXPECT_EQ(g.pfstates[1]->eventindex, 1);
  EXPECT_EQ(g.pfstates[0]->eventqueue[0], g.pfstates[1]->eventqueue[0]);
}

// The ring map streamed from event 1: nodes follow each other without gaps,
// each queued before the one before it ends.
TEST_F(MusicTest, StreamTrackPlaysNodesBackToBack) {
  ASSERT_EQ(Register(RingMap()), 0);
  FakeTrack* imp = StreamTrack(kTrack0, 300, 4);
  ASSERT_NE(imp, nullptr);
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 1), 0);
  RunTo(6000);
  ASSERT_GE(imp->log.size(), 6u);
  const int ring[] = {1, 2, 3};
  for (std::size_t i = 0; i < imp->log.size(); ++i) {
    const FakeTrack::Request& r = imp->log[i];
    EXPECT_EQ(r.node, ring[i % 3]) << i;
    EXPECT_EQ(r.beat, 0);
    if (i == 0) continue;
    const FakeTrack::Request& p = imp->log[i - 1];
    EXPECT_EQ(r.start, p.start + p.length) << "gap before request " << i;
    EXPECT_LT(r.queuedAt, p.start + p.length) << "request " << i << " queued late";
  }
  EXPECT_EQ(imp->log[0].offset, 0u);
  EXPECT_EQ(imp->log[1].offset, 100u);
  EXPECT_EQ(imp->log[2].offset, 180u);
  EXPECT_EQ(imp->log[0].length, 1000u);
  EXPECT_EQ(Track()->nextbeattime, 0u);
  // The event was released once its one action had completed.
  EXPECT_EQ(g.pfstates[0]->eventindex, 0);
  FENNICSTATUS s{};
  ASSERT_EQ(FENNIC_status(kTrack0, &s), 0);
  EXPECT_GE(s.playingnode, 1);
}

TEST_F(MusicTest, ARefusedQueueingIsTriedAgain) {
  ASSERT_EQ(Register(RingMap()), 0);
  FakeTrack* imp = StreamTrack(kTrack0, 300, 4);
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 1), 0);
  RunTo(500);
  ASSERT_EQ(imp->log.size(), 1u);
  imp->refusePlay = true;
  RunTo(1000);
  // Each refusal restored the track: still on node 1.
  EXPECT_EQ(Track()->node, 1);
  imp->refusePlay = false;
  RunTo(1200);
  ASSERT_EQ(imp->log.size(), 2u);
  EXPECT_EQ(imp->log[1].node, 2);
}

TEST_F(MusicTest, ControlSteersTheNextBranch) {
  W::MusicMapDesc m = RingMap();
  m.nodes[1].branches = {{0, 63, 2}, {64, 127, 3}};
  ASSERT_EQ(Register(m), 0);
  FakeTrack* imp = StreamTrack();
  EXPECT_EQ(FENNIC_control(kTrack0, 128), -8);
  EXPECT_EQ(Track()->control, 0);
  EXPECT_EQ(FENNIC_control(kTrack0, 70), 0);
  EXPECT_EQ(FENNIC_control(0x11000004, 70), -8);
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 1), 0);
  RunTo(1500);
  ASSERT_GE(imp->log.size(), 2u);
  EXPECT_EQ(imp->log[1].node, 3);
}

}  // namespace
}  // namespace music_test
