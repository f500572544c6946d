// Stream tracks over the sound library's streams on the virtual clock: the
// buffer a track asks for, requests queued from a cached music file and
// followed to their end, pause and stretch in the reported times, levels,
// attaching and detaching the stream, and destruction while requests play.
#include "../sound/sound_fixture.h"
#include "music_fixture.h"
#include "writers/sound_stream_writer.h"

namespace music_test {
namespace {

using namespace Fennic;

// Records the size of every block; refuses blocks of `refuseFrom` bytes and more.
class RecordingAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    if (size >= refuseFrom) return nullptr;
    sizes.push_back(size);
    void* p = std::aligned_alloc(32, (size + 31) & ~std::size_t{31});
    live.insert(p);
    return p;
  }
  void Free(void* p, std::size_t) override {
    live.erase(p);
    std::free(p);
  }
  int AddRef() override { return 1; }
  int Release() override { return 0; }

  std::size_t refuseFrom = ~std::size_t{0};
  std::vector<std::size_t> sizes;
  std::set<void*> live;
};

// A mono PCM16 stream of `ms` at 16 kHz.
std::vector<std::uint8_t> NodeStream(int ms, double hz) {
  W::SoundStreamDesc d;
  d.header.form = W::SoundStreamHeader::Form::Generic;
  d.header.samplerate = 16000;
  const auto frames = static_cast<std::size_t>(16 * ms);
  d.packets = W::Pcm16StreamPackets({sound_test::Tone(hz, frames, 0.3, 16000.0)}, W::Pcm16FramesPerChunk(1, 2048));
  std::vector<std::uint8_t> out;
  std::string error;
  EXPECT_TRUE(W::WriteSoundStream(d, &out, &error)) << error;
  return out;
}

class StreamTrackTest : public sound_test::SoundFixture {
 protected:
  void SetUp() override {
    sound_test::SoundFixture::SetUp();
    Install();
    FENNIC_setallocator(&alloc_, KZ::TagValuePair{});
    FENNIC_setsarnimp(FENNICI_new<TestSarn>());
    ASSERT_NE(FENNIC_vectortosnd(), nullptr);
    // Two node streams at 128-byte offsets: 300 ms from unit 0, 200 ms after it.
    music_ = NodeStream(300, 440);
    second_ = static_cast<unsigned>((music_.size() + 127) / 128);
    music_.resize(128u * second_, 0);
    const std::vector<std::uint8_t> b = NodeStream(200, 660);
    music_.insert(music_.end(), b.begin(), b.end());
  }
  void TearDown() override {
    FENNICI_delete(track_);
    track_ = nullptr;
    FENNIC_destroy(-1);
    EXPECT_EQ(FENNIC_shutdown(), 1);
    FENNIC_setsndimp(nullptr);
    FENNIC_setsarnimp(nullptr);
    EXPECT_TRUE(alloc_.live.empty()) << alloc_.live.size() << " blocks left";
    FENNIC_setallocator(nullptr, KZ::TagValuePair{});
    sound_test::SoundFixture::TearDown();
  }
  FennicTrackSndStream* Make(int requests, float seconds, int bytesperms) {
    IFennicTrack* t = nullptr;
    EXPECT_EQ(IFennicToSnd::sndimp->CreateStreamTrack(&t, requests, seconds, bytesperms), 0);
    track_ = static_cast<FennicTrackSndStream*>(t);
    return track_;
  }
  // A track of 4 requests reading the music file from its cache.
  FennicTrackSndStream* Cached() {
    FennicTrackSndStream* t = Make(4, 1.0f, 40);
    t->StreamCache(reinterpret_cast<char*>(music_.data()), static_cast<int>(music_.size()));
    return t;
  }
  // One stream service and one audio frame (3 ms), n times.
  static void Run(int n) {
    for (int i = 0; i < n; ++i) {
      SNDSYS_service();
      Frames(1);
    }
  }
  FENNICSTATUS Status() {
    FENNICSTATUS s{};
    track_->UpdateStatus();
    EXPECT_EQ(track_->GetFennicStatus(&s), 1);
    return s;
  }

  RecordingAllocator alloc_;
  FennicTrackSndStream* track_ = nullptr;
  std::vector<std::uint8_t> music_;
  unsigned second_ = 0;  // 128-byte unit of the second node stream
};

TEST_F(StreamTrackTest, BufferCoversTheSecondsAtTheDataRateAndTheStreamOverhead) {
  struct Case {
    int requests;
    float seconds;
    int bytesperms;
    std::int32_t data;  // bytes before the overhead
    std::int32_t chunks;
  };
  // 6.2 s makes 94 chunks in single precision; 0.1 s at 40 is below the
  // platform's least (6144); a rate of 0 counts as 48 bytes per ms.
  const Case cases[] = {{4, 6.2f, 40, 248000, 94}, {2, 0.1f, 40, 6144, 2}, {4, 1.0f, 0, 48000, 16}};
  for (const Case& c : cases) {
    alloc_.sizes.clear();
    FennicTrackSndStream* t = Make(c.requests, c.seconds, c.bytesperms);
    ASSERT_NE(t, nullptr);
    EXPECT_GE(t->GetHandle(), 0) << c.seconds;
    const std::size_t expected = static_cast<std::size_t>(c.data + SNDSTRM_overhead(c.requests, c.chunks));
    EXPECT_NE(std::find(alloc_.sizes.begin(), alloc_.sizes.end(), expected), alloc_.sizes.end())
        << c.requests << " requests, " << c.seconds << " s";
    FENNICI_delete(track_);
    track_ = nullptr;
  }
  EXPECT_NE(SNDSTRM_overhead(4, 94), SNDSTRM_overhead(4, 93));
}

TEST_F(StreamTrackTest, WithoutStreamMemoryOrSecondsTheTrackRefusesToPlay) {
  alloc_.refuseFrom = 4096;
  FennicTrackSndStream* t = Make(4, 6.2f, 40);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetHandle(), FENNICERR_NOMEMORY);
  EXPECT_LT(t->Play(0, 0, 1, 0, 300), 0);
  EXPECT_EQ(t->ReadyForNewRequest(), 0);
  EXPECT_EQ(t->TimeRemaining(0), FENNICERR_BAD);
  FENNICI_delete(track_);
  alloc_.refuseFrom = ~std::size_t{0};
  // No seconds: no stream, and nothing to destroy.
  t = Make(4, 0.0f, 40);
  EXPECT_EQ(t->GetHandle(), -1);
  EXPECT_LT(t->Play(0, 0, 1, 0, 300), 0);
  char* mem = nullptr;
  EXPECT_EQ(t->DetachStreamInstance(mem), FENNICERR_NOSTREAM);
}

TEST_F(StreamTrackTest, RequestsPlayBackToBackAndAreFollowedToTheirEnd) {
  FennicTrackSndStream* t = Cached();
  const int ra = t->Play(3, 0, 1, 0, 300);
  const int rb = t->Play(4, second_, 1, 0, 200);
  ASSERT_GT(ra, 0);
  ASSERT_GT(rb, 0);
  // Nothing plays yet: both count their whole durations, newest first.
  FENNICSTATUS s = Status();
  EXPECT_EQ(t->TimeRemaining(0), 200);
  EXPECT_EQ(t->TimeRemaining(1), 300);
  EXPECT_EQ(t->TimeRemaining(2), FENNICERR_BAD);  // free
  EXPECT_EQ(t->TimeRemaining(4), FENNICERR_BAD);  // beyond the four requests
  EXPECT_EQ(t->TimeRemaining(-1), 500);
  EXPECT_EQ(s.currentnode, 4);
  EXPECT_EQ(s.currentrequest, rb);
  EXPECT_EQ(s.playingnode, 3);  // the oldest request with a node
  // 150 ms in: the first has about 150 ms left, the second all of its 200.
  Run(50);
  s = Status();
  EXPECT_EQ(s.playingnode, 3);
  EXPECT_NEAR(t->TimeRemaining(1), 150, 12);
  EXPECT_EQ(t->TimeRemaining(0), 200);
  EXPECT_NEAR(s.timeremaining, 350, 12);
  EXPECT_GT(s.timebuffered, 0);
  // Past the first: the second plays, the first's entry is freed.
  Run(60);
  s = Status();
  EXPECT_EQ(s.playingnode, 4);
  EXPECT_EQ(t->TimeRemaining(1), FENNICERR_BAD);
  EXPECT_LT(t->TimeRemaining(0), 200);
  // Both done: nothing plays and the track is ready.
  Run(80);
  s = Status();
  EXPECT_EQ(s.playingnode, -1);
  EXPECT_EQ(s.timeremaining, 0);
  EXPECT_EQ(t->TimeRemaining(0), FENNICERR_BAD);
  EXPECT_EQ(t->ReadyForNewRequest(), 1);
}

TEST_F(StreamTrackTest, FourQueuedRequestsFillTheTrack) {
  FennicTrackSndStream* t = Cached();
  for (int i = 0; i < 4; ++i) ASSERT_GT(t->Play(i, i % 2 ? second_ : 0, 1, 0, i % 2 ? 200 : 300), 0);
  EXPECT_EQ(t->ReadyForNewRequest(), 0);
  // A fifth request finds no room in the library: its error comes back.
  EXPECT_LT(t->Play(9, 0, 1, 0, 300), 0);
  EXPECT_EQ(t->TimeRemaining(-1), 1000);
  // Stop purges the stream: every entry is freed.
  EXPECT_EQ(t->Stop(), 0);
  Run(2);
  const FENNICSTATUS s = Status();
  EXPECT_EQ(s.playingnode, -1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t->TimeRemaining(i), FENNICERR_BAD) << i;
  EXPECT_EQ(t->ReadyForNewRequest(), 1);
}

TEST_F(StreamTrackTest, PausedTrackReportsTimesThatNeverEnd) {
  FennicTrackSndStream* t = Cached();
  ASSERT_GT(t->Play(3, 0, 1, 0, 300), 0);
  Run(20);
  const FENNICSTATUS playing = Status();
  EXPECT_EQ(playing.nodeduration, 300u);
  ASSERT_EQ(t->Pause(1), 0);
  EXPECT_EQ(t->GetPitchMult(), 0);
  const FENNICSTATUS paused = Status();
  EXPECT_EQ(paused.nodeduration, 0x7FFFFFFFu);
  EXPECT_EQ(paused.timeleftinnode, 0x7FFFFFFFu);
  EXPECT_EQ(paused.timeremaining, 0x7FFFFFFF);
  // Paused, the stream stands still.
  Run(30);
  t->CheckStatus();
  EXPECT_NEAR(t->TimeRemaining(0), playing.timeremaining, 6);
  ASSERT_EQ(t->Pause(0), 0);
  EXPECT_EQ(t->GetPitchMult(), 4096);
  EXPECT_EQ(Status().nodeduration, 300u);
  // Twice the stretch doubles every reported time.
  ASSERT_EQ(t->SetStretchMult(0x2000), 0);
  const FENNICSTATUS stretched = Status();
  EXPECT_EQ(stretched.nodeduration, 600u);
  EXPECT_EQ(stretched.timeremaining, 2 * t->TimeRemaining(0));
}

TEST_F(StreamTrackTest, LevelsReachTheStreamOnlyWhenTheyChange) {
  FennicTrackSndStream* t = Cached();
  const int handle = t->GetHandle();
  ASSERT_EQ(SNDSTRM_setvol(handle, Snd::CHANNEL_ALL, 0.5f), 0);
  // Already 127 for the track: no call, so the stream keeps its half volume.
  EXPECT_EQ(t->SetVolume(127), -1);
  EXPECT_EQ(SNDSTRM_getprogvol(handle), 64);
  EXPECT_EQ(t->SetVolume(128), FENNICERR_BAD);
  EXPECT_EQ(t->SetVolume(-1), FENNICERR_BAD);
  EXPECT_EQ(t->SetVolume(32), 0);
  EXPECT_EQ(t->GetVolume(), 32);
  EXPECT_EQ(SNDSTRM_getprogvol(handle), 32);
  EXPECT_EQ(t->SetPitchMult(0x4001), FENNICERR_BAD);
  EXPECT_EQ(t->SetStretchMult(0x7FF), FENNICERR_BAD);
  EXPECT_EQ(t->SetStretchMult(4096), -1);
  // No request yet: no hold to change.
  EXPECT_EQ(t->ModifyHold(100), FENNICERR_BAD);
}

TEST_F(StreamTrackTest, StreamAttachesOnceAndDetachesWithItsMemory) {
  FennicTrackSndStream* t = Make(4, 1.0f, 40);
  const int handle = t->GetHandle();
  ASSERT_GE(handle, 0);
  EXPECT_EQ(t->AttachStreamInstance(handle, nullptr), FENNICERR_PRESENT);
  char* mem = nullptr;
  EXPECT_EQ(t->DetachStreamInstance(mem), handle);
  EXPECT_NE(mem, nullptr);
  EXPECT_EQ(t->GetHandle(), -1);
  char* again = nullptr;
  EXPECT_EQ(t->DetachStreamInstance(again), FENNICERR_NOSTREAM);
  EXPECT_EQ(again, nullptr);
  // Given back, it is the track's again and goes with it.
  EXPECT_EQ(t->AttachStreamInstance(handle, mem), 0);
  EXPECT_EQ(t->GetHandle(), handle);
}

TEST_F(StreamTrackTest, TrackDestroyedWhileItsRequestsPlay) {
  FennicTrackSndStream* t = Cached();
  const int handle = t->GetHandle();
  ASSERT_GT(t->Play(3, 0, 1, 0, 300), 0);
  ASSERT_GT(t->Play(4, second_, 1, 0, 200), 0);
  Run(40);
  FENNICI_delete(track_);
  track_ = nullptr;
  SNDSTREAMSTATUS st{};
  EXPECT_LT(SNDSTRM_status(handle, &st), 0);
  // The library goes on without it.
  Run(10);
}

struct Queued {
  int node;
  unsigned offset;
  unsigned ms;
  int result;
};

TEST_F(StreamTrackTest, EngineQueuesItsNodesBackToBackOnTheStream) {
  auto* sarn = static_cast<TestSarn*>(IFennicToSarn::sarnimp);
  // Nodes 1 and 2 play the two node streams in turn, entered from marker 0.
  W::MusicMapDesc m;
  m.generateID = 3;
  m.nodes = {Marker(0, {{0, 127, 1}}), Playable(0, 2), Playable(1, 1)};
  m.tracks = {W::MusicTrackDesc{}};
  m.samples = {{0, 300}, {second_, 200}};
  W::MusicEventDesc start;
  start.eventID = 1;
  start.actions = {W::MusicBranchTo(kMask0, 0)};
  m.events = {start};
  MapImage image(W::WriteMusicMap(m));
  ASSERT_EQ(FENNIC_addmapfile(image.data()), 0);
  char path[] = "music/score.mus";
  ASSERT_EQ(FENNIC_createstreamtrack(kTrack0, path, 100), 0);
  IFennicTrack* imp = FENNIC_createstreamimp(kTrack0, 4, 1.0f);
  ASSERT_NE(imp, nullptr);
  EXPECT_GE(imp->GetHandle(), 0);
  imp->StreamCache(reinterpret_cast<char*>(music_.data()), static_cast<int>(music_.size()));
  static std::vector<Queued> queued;
  static unsigned now = 0;
  queued.clear();
  const FENNICOBSERVER observer{[](void*, int, int node, int, unsigned offset, unsigned, int result) {
                                  queued.push_back({node, offset, now, result});
                                },
                                nullptr, nullptr};
  FENNIC_setobserver(&observer);
  ASSERT_EQ(FENNIC_event(kTrack0, 1), 0);
  // 1.5 s: task passes every 50 ms, the stream's service every frame.
  int silentFrames = 0;
  for (unsigned f = 0; f < 500; ++f) {
    now = sarn->now = 3 * f;
    if (now % 50 < 3) FENNICI_servicetask();
    Run(1);
    FENNICSTATUS s{};
    ASSERT_EQ(FENNIC_status(kTrack0, &s), 0);
    if (now > 100 && s.playingnode < 0) ++silentFrames;
  }
  FENNIC_setobserver(nullptr);
  FENNIC_destroy(-1);
  EXPECT_EQ(silentFrames, 0);
  // 1.5 s of 300 + 200 ms nodes: six at least, alternating, each queued
  // while the one before still plays.
  ASSERT_GE(queued.size(), 6u);
  for (std::size_t i = 0; i < queued.size(); ++i) {
    EXPECT_GT(queued[i].result, 0) << i;
    EXPECT_EQ(queued[i].node, i % 2 ? 2 : 1) << i;
    EXPECT_EQ(queued[i].offset, i % 2 ? second_ : 0u) << i;
  }
  unsigned due = queued[0].ms;
  for (std::size_t i = 1; i < queued.size(); ++i) {
    due += i % 2 ? 300u : 200u;  // the one before ends here
    EXPECT_LT(queued[i].ms, due) << i;
  }
}

}  // namespace
}  // namespace music_test
