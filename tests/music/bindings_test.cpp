// The bindings over the sound library installed as the sound provider
// installs it, on the virtual clock: timer passes from the library's 100 Hz
// server, and a bank track that loads its sub-bank file and plays its node's
// patch from it.
#include "../sound/sound_fixture.h"
#include "music_fixture.h"

namespace music_test {
namespace {

using namespace Fennic;

// Engine memory the sound hardware can read (arena memory, never given back).
class ArenaAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override { return sound_test::ArenaBlock(size); }
  void Free(void*, std::size_t) override {}
  int AddRef() override { return 1; }
  int Release() override { return 0; }
};

class BindingsTest : public sound_test::SoundFixture {
 protected:
  void SetUp() override {
    sound_test::SoundFixture::SetUp();
    Install();
    FENNIC_setallocator(&arena_, KZ::TagValuePair{});
    sarn_ = FENNICI_new<TestSarn>();
    FENNIC_setsarnimp(sarn_);
  }
  void TearDown() override {
    FENNIC_destroy(-1);
    EXPECT_EQ(FENNIC_shutdown(), 1);
    FENNIC_setsndimp(nullptr);
    FENNIC_setsarnimp(nullptr);
    FENNIC_setallocator(nullptr, KZ::TagValuePair{});
    sound_test::SoundFixture::TearDown();
  }
  int Register(const W::MusicMapDesc& desc) {
    images_.emplace_back(W::WriteMusicMap(desc));
    return FENNIC_addmapfile(images_.back().data());
  }

  ArenaAllocator arena_;
  TestSarn* sarn_ = nullptr;
  std::vector<MapImage> images_;
};

TEST_F(BindingsTest, TimerPassesComeFromTheHundredHertzServer) {
  ASSERT_NE(FENNIC_vectortosnd(), nullptr);
  ASSERT_EQ(Register(RingMap()), 0);
  const std::uint32_t before = FENNIC_stats().timerpasses;
  // 300 audio frames of 3 ms: 900 ms of the 100 Hz server.
  Frames(300);
  const std::uint32_t passes = FENNIC_stats().timerpasses - before;
  EXPECT_GE(passes, 89u);
  EXPECT_LE(passes, 91u);
  // Shut down, the client is gone.
  ASSERT_EQ(FENNIC_destroy(-1), 0);
  ASSERT_EQ(FENNIC_shutdown(), 1);
  const std::uint32_t after = FENNIC_stats().timerpasses;
  Frames(30);
  EXPECT_EQ(FENNIC_stats().timerpasses, after);
}

TEST_F(BindingsTest, BankTrackPlaysItsSubBank) {
  // One patch of a quarter second; node 1 plays it from sub-bank 0.
  W::SoundBankDesc bank;
  bank.patches.resize(1);
  bank.patches[0].timbres.resize(1);
  bank.patches[0].timbres[0].channels = {sound_test::Tone(440, 8000)};
  const std::vector<std::uint8_t> file = W::WriteSoundBank(bank);
  sarn_->files["music/score0.mus"] = file;
  W::MusicMapDesc m;
  m.nodes = {Marker(0, {{0, 127, 1}}), Playable(0, -1)};
  m.nodes[0].partID = 0;
  m.tracks.resize(1);
  m.tracks[0].subbanks = {W::MusicSubBankFor(file.size(), 5)};
  m.samples = {{0x00000000, 250}};
  W::MusicEventDesc e;
  e.eventID = 1;
  e.actions = {W::MusicLoadBank(kMask0, 0, false), W::MusicBranchTo(kMask0, 0)};
  m.events = {e};
  ASSERT_NE(FENNIC_vectortosnd(), nullptr);
  ASSERT_EQ(Register(m), 0);
  char name[] = "music/score.mus";
  ASSERT_EQ(FENNIC_createbanktrack(kTrack0, name, 50, 2), 0);
  IFennicTrack* imp = g.pfstates[0]->track[0]->trackimp;
  // Already at 127: nothing to do.
  EXPECT_EQ(imp->SetVolume(127), -1);
  EXPECT_EQ(imp->SetVolume(128), -8);
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 1), 0);
  FENNICI_servicetask();
  FENNICSUBBANKSTATUS* slot = imp->GetSubBankPtr(0);
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(slot->ready);
  EXPECT_GE(slot->bankhandle, 0);
  EXPECT_EQ(slot->lastplaytime, 100);
  FENNICSTATUS s{};
  ASSERT_EQ(FENNIC_status(kTrack0, &s), 0);
  EXPECT_EQ(s.playingnode, 1);
  EXPECT_EQ(s.nodeduration, 250u);
  EXPECT_GT(s.timeremaining, 0);
  EXPECT_EQ(imp->GetHandle(), slot->bankhandle);
  // Unloading the sub-bank the track plays from stops the track.
  int r = 0;
  ASSERT_TRUE(FENNICI_lock());
  FENNICI_switchproject(0, 0xFFFFFFFFu);
  r = FENNICI_unloadbank(g.pfstates[0]->track[0], 0);
  FENNICI_unlock();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g.pfstates[0]->track[0]->node, -1);
  EXPECT_EQ(imp->GetSubBankPtr(0), nullptr);
}

TEST_F(BindingsTest, SubBankThatDoesNotFitItsRecordIsRefused) {
  W::SoundBankDesc bank;
  bank.patches.resize(1);
  bank.patches[0].timbres.resize(1);
  bank.patches[0].timbres[0].channels = {sound_test::Tone(440, 8000)};
  const std::vector<std::uint8_t> file = W::WriteSoundBank(bank);
  sarn_->files["music/score0.mus"] = file;
  W::MusicMapDesc m = RingMap();
  m.tracks[0].subbanks = {{0, 5, 0, 1}};  // 1 KiB: the bank is cut short
  ASSERT_NE(FENNIC_vectortosnd(), nullptr);
  ASSERT_EQ(Register(m), 0);
  char name[] = "music/score.mus";
  ASSERT_EQ(FENNIC_createbanktrack(kTrack0, name, 50, 2), 0);
  FENNICTRACK* t = g.pfstates[0]->track[0];
  ASSERT_TRUE(FENNICI_lock());
  FENNICI_switchproject(0, 0xFFFFFFFFu);
  EXPECT_EQ(FENNICI_loadbank(t, 0), 0);
  FENNICI_unlock();
  EXPECT_LT(t->trackimp->GetSubBankPtr(0)->bankhandle, 0);
  EXPECT_NE(Printed().find("sub-bank 0 refused"), std::string::npos);
}

}  // namespace
}  // namespace music_test
