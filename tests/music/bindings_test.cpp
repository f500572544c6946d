// The bindings over the sound library installed as the sound provider
// installs it, on the virtual clock: timer passes from the library's 100 Hz
// server, and a bank track that loads its sub-bank file and plays its node's
// patch from it.
#include <cstdlib>
#include <map>

#include "../sound/sound_fixture.h"
#include "music_fixture.h"
#include "sound/voice_memory.h"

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

// Engine memory from the ordinary heap, as the game's allocator gives it: the
// voices cannot read it. A freed block is overwritten before it goes.
class HeapAllocator : public KZ::Allocator::IAllocator {
 public:
  ~HeapAllocator() override {
    for (auto& [p, size] : live) std::free(p);
  }
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    void* p = std::malloc(size);
    if (p) live[p] = size;
    return p;
  }
  void Free(void* p, std::size_t) override {
    auto it = live.find(p);
    if (it == live.end()) return;
    std::memset(p, 0xEE, it->second);
    std::free(p);
    live.erase(it);
    ++frees;
  }
  int AddRef() override { return 1; }
  int Release() override { return 0; }
  std::map<void*, std::size_t> live;
  int frees = 0;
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

  // Sub-bank file 0 of "music/score.mus": one patch of a quarter second
  // (DSP voices); returns its bytes.
  std::vector<std::uint8_t> WriteScoreBank() {
    W::SoundBankDesc bank;
    bank.patches.resize(1);
    bank.patches[0].timbres.resize(1);
    bank.patches[0].timbres[0].channels = {sound_test::Tone(440, 8000)};
    const std::vector<std::uint8_t> file = W::WriteSoundBank(bank);
    sarn_->files["music/score0.mus"] = file;
    return file;
  }

  // Track kTrack0 over "music/score.mus": the score bank in sub-bank 0,
  // which event 1 loads and node 1 plays.
  void CreateScoreTrack(IFennicTrack** imp) {
    const std::vector<std::uint8_t> file = WriteScoreBank();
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
    *imp = g.pfstates[0]->track[0]->trackimp;
  }

  ArenaAllocator arena_;
  HeapAllocator heap_;  // outlives the engine's shutdown in TearDown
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
  IFennicTrack* imp = nullptr;
  ASSERT_NO_FATAL_FAILURE(CreateScoreTrack(&imp));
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

// A sub-bank of DSP voices whose file was loaded into ordinary engine memory
// plays from the voice memory, after the file is overwritten and freed; so
// does the copy of its head when the header is detached.
TEST_F(BindingsTest, DspSubBankPlaysFromVoiceMemoryAfterItsFileIsGone) {
  HeapAllocator& heap = heap_;
  FENNIC_setallocator(&heap, KZ::TagValuePair{});
  IFennicTrack* imp = nullptr;
  ASSERT_NO_FATAL_FAILURE(CreateScoreTrack(&imp));
  const std::uint64_t before = Snd::VoiceMemory::BytesInUse();
  const int freesBefore = heap.frees;
  sarn_->now = 100;
  ASSERT_EQ(FENNIC_event(kTrack0, 1), 0);
  FENNICI_servicetask();
  FENNICSUBBANKSTATUS* slot = imp->GetSubBankPtr(0);
  ASSERT_NE(slot, nullptr);
  ASSERT_GE(slot->bankhandle, 0);
  EXPECT_TRUE(Snd::VoiceMemory::Owns(slot->filedata)) << "the bank lies in the voice memory";
  EXPECT_EQ(heap.live.count(slot->filedata), 0u);
  EXPECT_GT(heap.frees, freesBefore) << "the loaded file was freed";
  EXPECT_GT(Snd::VoiceMemory::BytesInUse(), before);
  FENNICSTATUS s{};
  ASSERT_EQ(FENNIC_status(kTrack0, &s), 0);
  EXPECT_EQ(s.playingnode, 1);
  EXPECT_GT(s.timeremaining, 0);
  Frames(30);
  // The header alone moves to the voice memory; the moved file goes.
  char* moved = slot->filedata;
  EXPECT_EQ(imp->DetachSubBankHeader(0, 7), 0);
  EXPECT_NE(slot->filedata, moved);
  EXPECT_TRUE(Snd::VoiceMemory::Owns(slot->filedata));
  EXPECT_FALSE(Snd::VoiceMemory::Owns(moved));
  EXPECT_GE(imp->Play(1, 0, 1, 0, 250), 0) << "it plays from the copied head";
  Frames(30);
  // Unloading gives the voice memory back.
  ASSERT_TRUE(FENNICI_lock());
  FENNICI_switchproject(0, 0xFFFFFFFFu);
  EXPECT_EQ(FENNICI_unloadbank(g.pfstates[0]->track[0], 0), 0);
  FENNICI_unlock();
  EXPECT_EQ(Snd::VoiceMemory::BytesInUse(), before);
}

TEST_F(BindingsTest, SubBankThatDoesNotFitItsRecordIsRefused) {
  WriteScoreBank();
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
