// Bank tracks: sub-bank files named after the music file, loaded one at a
// time, accounted against the track's budgets and purged by mode; tracks
// that play from sub-banks wait for the master track's beat, and play-beats
// parts play beat by beat.
#include "music_fixture.h"

namespace music_test {
namespace {

using namespace Fennic;

// Track 0 with `count` sub-banks of 4 KiB each, of the given priorities.
W::MusicMapDesc BankMap(std::vector<std::uint32_t> priorities, int purgemode, std::uint32_t maxmram = 0) {
  W::MusicMapDesc m = RingMap();
  m.tracks[0].purgemode = purgemode;
  m.tracks[0].maxmram = maxmram;
  for (std::uint32_t p : priorities) m.tracks[0].subbanks.push_back({0, p, 1, 3});
  return m;
}

class BankTest : public MusicTest {
 protected:
  void Start(const W::MusicMapDesc& m, int slots) {
    ASSERT_EQ(Register(m), 0);
    for (std::size_t s = 0; s < m.tracks[0].subbanks.size(); ++s)
      sarn_->files[W::MusicSubBankFileName("music/score.mus", static_cast<int>(s))] = std::vector<std::uint8_t>(100, 1);
    char file[] = "music/score.mus";
    ASSERT_EQ(FENNIC_createbanktrack(kTrack0, file, 50, slots), 0);
    t_ = Track();
    imp_ = t_->trackimp;
  }
  int Load(int s) {
    int r = 0;
    InProject([&] { r = FENNICI_loadbank(t_, s); });
    return r;
  }
  int Unload(int s) {
    int r = 0;
    InProject([&] { r = FENNICI_unloadbank(t_, s); });
    return r;
  }
  bool Loaded(int s) { return imp_->GetSubBankPtr(s) != nullptr; }

  FENNICTRACK* t_ = nullptr;
  IFennicTrack* imp_ = nullptr;
};

TEST_F(BankTest, BankFileNames) {
  char out[32];
  EXPECT_EQ(FENNICI_bankfilename("music/score.mus", 12, out, sizeof out), 0);
  EXPECT_STREQ(out, "music/score12.mus");
  EXPECT_EQ(W::MusicSubBankFileName("music/score.mus", 12), "music/score12.mus");
  EXPECT_EQ(FENNICI_bankfilename("a.mu", 1, out, sizeof out), -39);
  EXPECT_EQ(FENNICI_bankfilename("a.mus", 1, out, sizeof out), 0);
  EXPECT_STREQ(out, "a1.mus");
  EXPECT_EQ(FENNICI_bankfilename("music/a_rather_long_score_name.mus", 3, out, sizeof out), -39);
}

TEST_F(BankTest, LoadsAccountAndRefuse) {
  Start(BankMap({5, 5}, 0), 2);
  EXPECT_TRUE(t_->ramtrack);
  EXPECT_EQ(Load(0), 0);
  EXPECT_EQ(sarn_->loads.back(), "music/score0.mus");
  EXPECT_TRUE(Loaded(0));
  EXPECT_TRUE(imp_->GetSubBankPtr(0)->ready);
  EXPECT_EQ(t_->subbankaramuse, 1u);
  EXPECT_EQ(t_->subbankmramuse, 3u);
  EXPECT_EQ(Load(0), -188);
  EXPECT_EQ(Load(2), -8);
  EXPECT_EQ(Load(-1), -8);
  EXPECT_NE(Printed().find("( 1score   )  FENNIC_loadbank no subbank 2\n"), std::string::npos) << Printed();
  EXPECT_NE(Printed().find("FENNIC_loadbank already loaded subbank 0"), std::string::npos);
  EXPECT_EQ(Load(1), 0);
  EXPECT_EQ(t_->subbankmramuse, 6u);
  EXPECT_EQ(Unload(0), 0);
  EXPECT_EQ(t_->subbankmramuse, 3u);
  EXPECT_EQ(t_->subbankaramuse, 1u);
  EXPECT_EQ(Unload(0), -8);
  // A missing file: the slot stays free.
  sarn_->files.erase("music/score0.mus");
  EXPECT_EQ(Load(0), -39);
  EXPECT_FALSE(Loaded(0));
  EXPECT_EQ(t_->subbankmramuse, 3u);
}

TEST_F(BankTest, PurgeByPriorityThenLastPlay) {
  Start(BankMap({5, 5, 9, 7}, 2), 3);
  ASSERT_EQ(Load(0), 0);
  ASSERT_EQ(Load(1), 0);
  ASSERT_EQ(Load(2), 0);
  imp_->GetSubBankPtr(0)->lastplaytime = 900;
  imp_->GetSubBankPtr(1)->lastplaytime = 400;
  imp_->GetSubBankPtr(2)->lastplaytime = 100;
  // No free slot: the lowest priority, and of those the one played longest ago.
  EXPECT_EQ(Load(3), 0);
  EXPECT_TRUE(Loaded(0));
  EXPECT_FALSE(Loaded(1));
  EXPECT_TRUE(Loaded(2));
  EXPECT_TRUE(Loaded(3));
  EXPECT_EQ(t_->subbankmramuse, 9u);
}

TEST_F(BankTest, PurgeTheMostNeglectedForTheBudget) {
  // 8 KiB of main memory: the third bank of 3 is over budget with a slot free.
  Start(BankMap({5, 5, 5}, 1, 8), 3);
  ASSERT_EQ(Load(0), 0);
  ASSERT_EQ(Load(1), 0);
  imp_->GetSubBankPtr(0)->lastplaytime = 300;
  imp_->GetSubBankPtr(1)->lastplaytime = 200;
  ASSERT_EQ(Load(2), 0);
  EXPECT_TRUE(Loaded(0));
  EXPECT_FALSE(Loaded(1));
  EXPECT_EQ(t_->subbankmramuse, 6u);
}

TEST_F(BankTest, WithoutPurgeAFullTrackRefuses) {
  Start(BankMap({5, 5}, 0), 1);
  ASSERT_EQ(Load(0), 0);
  EXPECT_EQ(Load(1), -13);
  EXPECT_FALSE(Loaded(1));
  EXPECT_EQ(t_->subbankmramuse, 3u);
}

TEST_F(BankTest, OneLoadAtATime) {
  Start(BankMap({5, 5}, 0), 2);
  sarn_->holdLoads = true;
  ASSERT_EQ(Load(0), 0);
  EXPECT_EQ(t_->loadingsubbank, 0);
  EXPECT_EQ(t_->loadingfile, 1);
  EXPECT_FALSE(imp_->GetSubBankPtr(0)->ready);
  EXPECT_FALSE(FENNICI_readyfornewrequest(t_));
  const std::size_t loads = sarn_->loads.size();
  EXPECT_EQ(Load(1), -9999);
  EXPECT_EQ(sarn_->loads.size(), loads);
  EXPECT_FALSE(Loaded(1));
  EXPECT_EQ(t_->subbankmramuse, 3u);
  // Its file is still being read into the slot: it stays.
  EXPECT_EQ(Unload(0), -9999);
  // Task passes finish the load; timer passes leave it alone.
  sarn_->holdLoads = false;
  sarn_->now = 10;
  FENNICI_servicetimer();
  EXPECT_EQ(t_->loadingsubbank, 0);
  Task(50);
  EXPECT_EQ(t_->loadingsubbank, -1);
  EXPECT_TRUE(imp_->GetSubBankPtr(0)->ready);
  EXPECT_EQ(Load(1), 0);
}

TEST_F(BankTest, LoadBankActions) {
  W::MusicMapDesc m = BankMap({5, 5}, 0);
  W::MusicEventDesc e;
  e.eventID = 10;
  e.actions = {W::MusicLoadBank(kMask0, 1, false), W::MusicLoadBank(kMask0, 0, false), W::MusicLoadBank(kMask0, 1, true)};
  m.events.push_back(e);
  Start(m, 2);
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 10), 0);
  Task(100);
  EXPECT_TRUE(Loaded(0));
  EXPECT_FALSE(Loaded(1));
  EXPECT_EQ(t_->subbankmramuse, 3u);
}

TEST_F(BankTest, WithoutImplementation) {
  ASSERT_EQ(Register(BankMap({5}, 0)), 0);
  char file[] = "music/score.mus";
  ASSERT_EQ(FENNIC_createstreamtrack(kTrack0, file, 50), 0);
  int r = 0;
  InProject([&] { r = FENNICI_loadbank(Track(), 0); });
  EXPECT_EQ(r, -14);
  EXPECT_NE(Printed().find("( 1score   )  FENNIC_createbankimp not called yet\n"), std::string::npos);
}

// Track 0 streams node 1 (2000 ms, 4 beats) for ever; track 1 plays from
// memory: its part entry 2 synchronises on the next beat, into node 3
// (1000 ms, 4 beats).
W::MusicMapDesc MasterMap(bool playbeats) {
  W::MusicMapDesc m;
  m.nodes = {Marker(0, {{0, 127, 1}}), Playable(0, 1), Marker(0, {{0, 127, 3}}), Playable(1, 3, 2)};
  m.nodes[0].partID = 0;
  m.nodes[2].partID = 2;
  m.nodes[2].trackID = 1;
  m.nodes[2].synch = 1;
  m.nodes[2].playbeats = playbeats;
  m.nodes[3].trackID = 1;
  m.nodes[3].playbeats = playbeats;
  m.tracks = {W::MusicTrackDesc{}, W::MusicTrackDesc{}};
  m.tracks[1].startingsample = 1;
  m.samples = {{0, 2000}, {0x00000001, 1000}};
  W::MusicEventDesc start, join;
  start.eventID = 1;
  start.actions = {W::MusicBranchTo(kMask0, 0)};
  join.eventID = 2;
  join.actions = {W::MusicBranchTo(0x01000002, 2)};
  m.events = {start, join};
  return m;
}

TEST_F(BankTest, RamTrackWaitsForTheMastersBeat) {
  snd_->fakeBankTracks = true;
  ASSERT_EQ(Register(MasterMap(false)), 0);
  FakeTrack* master = StreamTrack(kTrack0, 300, 4);
  char file[] = "music/score.mus";
  ASSERT_EQ(FENNIC_createbanktrack(0x11000002, file, 50, 2), 0);
  auto* ram = static_cast<FakeTrack*>(Track(1)->trackimp);
  sarn_->now = 90;
  ASSERT_EQ(FENNIC_event(kTrack0, 1), 0);
  RunTo(1230);
  ASSERT_EQ(master->log.size(), 1u);
  EXPECT_EQ(master->log[0].start, 100u);
  ASSERT_EQ(FENNIC_event(kTrack0, 2), 0);
  RunTo(1290);
  // The branch found the master 1150 ms into its node: the next point of the
  // grid of 250 ms beats is 1350; the node is queued 5 timer intervals early.
  EXPECT_TRUE(ram->log.empty());
  EXPECT_EQ(Track(1)->nextbeattime, 1300u);
  RunTo(1300);
  ASSERT_EQ(ram->log.size(), 1u);
  EXPECT_EQ(ram->log[0].node, 3);
  EXPECT_EQ(ram->log[0].queuedAt, 1300u);
  EXPECT_EQ(ram->log[0].length, 1000u);
  EXPECT_EQ(Track(1)->nextbeattime, 0u);
  // Later nodes follow on timer passes, once the one before has played.
  RunTo(2400);
  ASSERT_EQ(ram->log.size(), 2u);
  EXPECT_EQ(ram->log[1].start, 2300u);
}

TEST_F(BankTest, PlayBeatsPartsPlayBeatByBeat) {
  snd_->fakeBankTracks = true;
  ASSERT_EQ(Register(MasterMap(true)), 0);
  char file[] = "music/score.mus";
  ASSERT_EQ(FENNIC_createbanktrack(0x11000002, file, 50, 2), 0);
  auto* ram = static_cast<FakeTrack*>(Track(1)->trackimp);
  sarn_->now = 90;
  ASSERT_EQ(FENNIC_event(kTrack0, 2), 0);
  RunTo(1400);
  // Beats 1..4 of node 3, 250 ms each, then the node again from beat 1.
  ASSERT_GE(ram->log.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(ram->log[i].node, 3) << i;
    EXPECT_EQ(ram->log[i].length, 250u) << i;
    EXPECT_EQ(ram->log[i].beat, static_cast<int>(i % 4) + 1) << i;
  }
}

}  // namespace
}  // namespace music_test
