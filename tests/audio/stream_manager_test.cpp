// The stream manager over a scripted provider: what is buffered and which
// request plays are set by the test, and every provider call is seen.
// Queue claims by priority, fade-out and exclusive category, the ring of
// four, fades, hold times, the reported statuses, and callbacks that stop
// or start streams while they are told.
#include "audio/stream_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "audio/audio_system.h"
#include "audio/sound_provider.h"
#include "scripted_sound_provider.h"

namespace {

using namespace TULM::Audio;

using audiotest::ScriptedProvider;

// One status as a callback received it. Keeping both kinds of listener in one list preserves the
// order in which they were told.
struct Heard {
  std::uint32_t handle;
  std::int32_t status;
  int who;  // 0 the stream's own callback, 1 a status callback
};
// Global because the callbacks are plain functions and these tests pass no user data; SetUp
// empties it for each test.
std::vector<Heard> g_heard;
void Own(std::uint32_t h, std::int32_t s, void*) { g_heard.push_back({h, s, 0}); }
void Status(std::uint32_t h, std::int32_t s, void*) { g_heard.push_back({h, s, 1}); }

// The provider and the system exist before the manager's Init and are deleted after it, in reverse
// order. One test shuts the manager down itself, so the Shutdown in TearDown may be the second.
class StreamManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_heard.clear();
    provider_ = new ScriptedProvider();
    system_ = new ASystem();
    streams_ = new AStreamManager();
    ASSERT_TRUE(streams_->Init());
    ASSERT_TRUE(streams_->AddStatusCallback(&Status, nullptr));
    // Gives the system its starting time of 5000 before a stream is played.
    Advance(0);
  }
  void TearDown() override {
    streams_->Shutdown();
    delete streams_;
    delete system_;
    delete provider_;
  }
  // Moves time without running the manager. A test must call Update on the streams itself, which
  // lets it check what a call does before the next frame.
  void Advance(std::uint32_t ms) {
    now_ += ms;
    system_->Update(now_);  // only the clock: no other manager is open
  }
  // With own false the stream has no callback, which also cuts down what the status callbacks are
  // told.
  StreamOpts Opts(int priority = 100, bool own = true) {
    StreamOpts o;
    o.priority = priority;
    o.cbFunc = own ? &Own : nullptr;
    return o;
  }
  // The statuses one listener heard for one stream, in order of arrival; who is 0 or 1 as in
  // Heard.
  std::vector<std::int32_t> StatusesOf(std::uint32_t h, int who) {
    std::vector<std::int32_t> out;
    for (const Heard& e : g_heard)
      if (e.handle == h && e.who == who) out.push_back(e.status);
    return out;
  }
  // One frame with the queue's first request playing (and still pending in
  // the library), with data buffered.
  void Sound(unsigned q) {
    provider_->buffered[q] = 400;
    // The scripted provider has one playing request for all queues, so Sound(1) after Sound(0)
    // takes that mark away from queue 0. The stream must have been played already, or there is no
    // request to name.
    provider_->playing = Q(q).m_trackInfo.hFirstSndStreamRequest;
    Advance(16);
    streams_->Update();
  }
  const AStreamManager::AudioStreamQueue& Q(unsigned i) { return streams_->Queue(i); }

  ScriptedProvider* provider_ = nullptr;
  ASystem* system_ = nullptr;
  AStreamManager* streams_ = nullptr;
  std::uint32_t now_ = 5000;
};

TEST_F(StreamManagerTest, PlayReportsStartedBufferedPlayingAndFinishedInOrder) {
  std::uint32_t h = 0;
  ASSERT_TRUE(streams_->PlayStream(h, "vo_welcome.snd", Opts()));
  ASSERT_NE(0u, h);
  // Each entry reads queue, file and hold time: queue 0, held until 50 is buffered.
  EXPECT_EQ((std::vector<std::string>{"0:vo_welcome.snd@50"}), provider_->queued);
  Sound(0);
  EXPECT_EQ((std::vector<std::int32_t>{AUDIO_STREAM_STARTED, AUDIO_STREAM_BUFFERED, AUDIO_STREAM_PLAYING}),
            StatusesOf(h, 0));
  EXPECT_EQ(StatusesOf(h, 0), StatusesOf(h, 1));
  int ms = 0;
  EXPECT_TRUE(streams_->GetStreamPosition(h, ms));
  // Only one frame of 16 ms has passed, so the position is the provider's answer and not time
  // counted by the manager.
  EXPECT_EQ(120, ms);
  std::uint32_t duration = 0;
  EXPECT_TRUE(streams_->GetStreamDuration(h, duration));
  EXPECT_EQ(2500u, duration);
  // The sequence is done once its request is no longer pending; nothing
  // follows it, so the stream ends.
  provider_->finished.insert(Q(0).m_trackInfo.hLastSndStreamRequest);
  for (int i = 0; i < 3; ++i) {
    Advance(16);
    streams_->Update();
  }
  EXPECT_EQ(AUDIO_STREAM_FINISHED, StatusesOf(h, 1).back());
  EXPECT_EQ(0u, Q(0).m_hStreamQ) << "released";
  EXPECT_FALSE(streams_->GetStreamPosition(h, ms));
  // A stale handle sets the position to 0; the earlier 120 is not left standing.
  EXPECT_EQ(0, ms);
}

// A stream whose data is slow to come has queued its one file, and is done
// with its sequence, before anything is buffered: it has left silence once,
// and says so once, whether it then plays or is stopped.
TEST_F(StreamManagerTest, AStreamSlowToBufferReportsStartedOnce) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped before a byte came" : "played once buffered");
    g_heard.clear();
    std::uint32_t h = 0;
    ASSERT_TRUE(streams_->PlayStream(h, "vo_slow.snd", Opts()));
    // Three frames with nothing buffered or playing. STARTED must not be repeated in any of them.
    for (int i = 0; i < 3; ++i) {
      Advance(16);
      streams_->Update();
    }
    // A stream stopped this early goes straight from STARTED to FINISHED, with no BUFFERED or
    // PLAYING in between.
    if (stop) {
      streams_->StopStream(h, FadeOpts{});
      EXPECT_EQ((std::vector<std::int32_t>{AUDIO_STREAM_STARTED, AUDIO_STREAM_FINISHED}), StatusesOf(h, 0));
    } else {
      Sound(0);
      EXPECT_EQ((std::vector<std::int32_t>{AUDIO_STREAM_STARTED, AUDIO_STREAM_BUFFERED, AUDIO_STREAM_PLAYING}),
                StatusesOf(h, 0));
      streams_->StopAll(FadeOpts{});
    }
    // Compared after the stop in both passes, so the count includes FINISHED: the stream's own
    // callback and the status callback heard equally often.
    EXPECT_EQ(StatusesOf(h, 0).size(), StatusesOf(h, 1).size());
    EXPECT_EQ(0u, Q(0).m_hStreamQ);
  }
}

// Both queues are filled first, so a third stream must push one out. It needs a strictly higher
// priority: 100 against 100 and 100 gets nothing, 101 takes queue 0. Where the two differ the
// lower one goes: 60 against 50 and 20 takes queue 1, while 10 outranks neither.
TEST_F(StreamManagerTest, QueuesAreClaimedByPriority) {
  struct Case {
    int p0, p1, request;
    int taken;  // queue taken, -1 none
  } cases[] = {{100, 100, 100, -1}, {100, 100, 101, 0}, {50, 20, 60, 1}, {50, 20, 10, -1}};
  for (const Case& c : cases) {
    std::uint32_t a = 0, b = 0, n = 0;
    ASSERT_TRUE(streams_->PlayStream(a, "a.snd", Opts(c.p0)));
    ASSERT_TRUE(streams_->PlayStream(b, "b.snd", Opts(c.p1)));
    const bool ok = streams_->PlayStream(n, "n.snd", Opts(c.request));
    EXPECT_EQ(c.taken >= 0, ok) << c.request;
    if (c.taken < 0) {
      // A refused play leaves the handle at 0 and both holders untouched.
      EXPECT_EQ(0u, n);
      EXPECT_EQ(a, Q(0).m_hStreamQ);
      EXPECT_EQ(b, Q(1).m_hStreamQ);
    } else {
      EXPECT_EQ(n, Q(c.taken).m_hStreamQ);
      EXPECT_EQ(AUDIO_STREAM_FINISHED, StatusesOf(c.taken == 0 ? a : b, 1).back()) << "stopped at once";
    }
    // Default fade options stop the streams within the call, so both queues are free for the next
    // case without an Update.
    FadeOpts instant;
    streams_->StopAll(instant);
    EXPECT_EQ(0u, Q(0).m_hStreamQ);
    EXPECT_EQ(0u, Q(1).m_hStreamQ);
  }
}

TEST_F(StreamManagerTest, AFadingOutQueueIsTakenFirstAndExclusiveStopsItsCategory) {
  std::uint32_t a = 0, b = 0, n = 0;
  StreamOpts vo = Opts(200);
  vo.streamCategory = 7;
  ASSERT_TRUE(streams_->PlayStream(a, "a.snd", vo));
  ASSERT_TRUE(streams_->PlayStream(b, "b.snd", Opts(200)));
  Sound(0);
  Sound(1);
  FadeOpts slow;
  slow.seconds = 2.0f;
  // Starting the fade is what opens queue 1 to others. Without it the request of priority 1 below
  // could not displace a stream of priority 200.
  ASSERT_TRUE(streams_->StopStream(b, slow));
  EXPECT_EQ(STREAM_TRACK_SEQUENCE_FADE_OUT, Q(1).m_trackInfo.eTrackState);
  ASSERT_TRUE(streams_->PlayStream(n, "n.snd", Opts(1)));
  EXPECT_EQ(n, Q(1).m_hStreamQ) << "the fading queue, whatever its priority";
  // An exclusive request of category 7 fades category 7 with its fade-in time.
  StreamOpts exclusive = Opts(1);
  exclusive.exclusive = true;
  exclusive.streamCategory = 7;
  // The stopped stream is given this half second to fade, but the new one does not wait for it:
  // the fade-out state alone makes queue 0 available, although its stream has priority 200.
  exclusive.fadeInOpts.seconds = 0.5f;
  std::uint32_t x = 0;
  EXPECT_TRUE(streams_->PlayStream(x, "x.snd", exclusive)) << "the faded queue is taken at once";
  EXPECT_EQ(x, Q(0).m_hStreamQ);
  // Category 0 is never stopped this way.
  StreamOpts zero = Opts(1);
  zero.exclusive = true;
  zero.streamCategory = 0;
  std::uint32_t z = 0;
  // By now both queues are held at priority 1, which an equal request cannot displace, and
  // category 0 has put neither of them into a fade. So there is no queue to take.
  EXPECT_FALSE(streams_->PlayStream(z, "z.snd", zero));
  EXPECT_EQ(n, Q(1).m_hStreamQ);
}

// New fades are compared with the time left, not with the original length. After 100 ms of a 1000
// ms fade 900 ms remain: 2 s is longer and changes nothing, 0.3 s is shorter and starts a new fade
// from the present time and level.
TEST_F(StreamManagerTest, StopInstantlyFinishesInTheCallAndFadesShortenButNeverLengthen) {
  std::uint32_t h = 0;
  ASSERT_TRUE(streams_->PlayStream(h, "a.snd", Opts()));
  Sound(0);
  FadeOpts fade;
  fade.seconds = 1.0f;
  ASSERT_TRUE(streams_->StopStream(h, fade));
  const int start = Q(0).m_trackInfo.nFadeStartTime;
  Advance(100);
  fade.seconds = 2.0f;
  ASSERT_TRUE(streams_->StopStream(h, fade));
  EXPECT_EQ(1000, Q(0).m_trackInfo.nFadeDuration) << "a longer fade does not lengthen it";
  EXPECT_EQ(start, Q(0).m_trackInfo.nFadeStartTime);
  fade.seconds = 0.3f;
  ASSERT_TRUE(streams_->StopStream(h, fade));
  EXPECT_EQ(300, Q(0).m_trackInfo.nFadeDuration) << "a shorter one restarts it";
  EXPECT_EQ(static_cast<int>(now_), Q(0).m_trackInfo.nFadeStartTime);
  // Half of the 300 ms fade, which began at 0.9, so 0.45 is left.
  Advance(150);
  streams_->Update();
  EXPECT_NEAR(0.45f, provider_->volume[0], 0.02f) << "half way down from the 0.9 it had reached";
  fade.seconds = 0.0f;
  // No Update follows the stop, so an entry beyond this count shows that FINISHED was sent from
  // within StopStream.
  const std::size_t before = g_heard.size();
  ASSERT_TRUE(streams_->StopStream(h, fade));
  ASSERT_GT(g_heard.size(), before);
  EXPECT_EQ(AUDIO_STREAM_FINISHED, g_heard.back().status);
  EXPECT_EQ(0u, Q(0).m_hStreamQ);
  EXPECT_FALSE(streams_->StopStream(h, fade)) << "stale";
  EXPECT_FALSE(streams_->StopStream(0, fade));
}

TEST_F(StreamManagerTest, FadeInRisesFromSilenceOnceTheFirstRequestPlays) {
  std::uint32_t h = 0;
  StreamOpts o = Opts();
  o.fadeInOpts.seconds = 0.4f;
  o.volume = 0.8f;
  ASSERT_TRUE(streams_->PlayStream(h, "a.snd", o));
  provider_->buffered[0] = 400;
  // Longer than the whole 400 ms fade, yet the volume must still be 0, as data alone does not
  // start the fade.
  Advance(500);
  streams_->Update();
  EXPECT_FLOAT_EQ(0.0f, provider_->volume[0]) << "the fade waits for the request to play";
  provider_->playing = Q(0).m_trackInfo.hFirstSndStreamRequest;
  // No time passes before this update; it only lets the manager see the request playing and start
  // the fade here. 200 ms later the level is half of 0.8, and at 400 ms all of it.
  streams_->Update();
  Advance(200);
  streams_->Update();
  EXPECT_NEAR(0.4f, provider_->volume[0], 1e-4f);
  Advance(200);
  streams_->Update();
  EXPECT_NEAR(0.8f, provider_->volume[0], 1e-4f);
  streams_->Update();
  EXPECT_FALSE(Q(0).m_trackInfo.bFadingIn);
  EXPECT_EQ(STREAM_TRACK_SEQUENCE_DONE_TRANSITION_TO_NEXT, Q(0).m_trackInfo.eTrackState)
      << "its one file queued, the sequence waits for the request to finish";
}

// 100 buffered against a hold of 50 is reported at once. Below the hold time the wait counts: 150
// of 200 is not reported at 400 ms but is at 500. With only 80 even 1000 ms is not enough. A
// primed stream needs no more than 1.
TEST_F(StreamManagerTest, BufferedIsReportedByHoldTimeOrAfterHalfASecond) {
  struct Case {
    int buffered;
    int hold;
    bool prime;
    std::uint32_t waitMs;
    bool reported;
  } cases[] = {{100, 50, false, 0, true},  {80, 200, false, 1000, false}, {150, 200, false, 400, false},
               {150, 200, false, 500, true}, {1, -1, true, 0, true}};
  for (const Case& c : cases) {
    g_heard.clear();
    std::uint32_t h = 0;
    ASSERT_TRUE(c.prime ? streams_->InitStream(h, "a.snd", Opts()) : streams_->PlayStream(h, "a.snd", Opts()));
    // Set after the play, which has already given the queue its own hold time. The primed case
    // keeps the one InitStream gave it.
    if (!c.prime) streams_->Queue(0).SetHoldTime(c.hold);
    provider_->buffered[0] = c.buffered;
    Advance(c.waitMs);
    streams_->Update();
    const std::vector<std::int32_t> own = StatusesOf(h, 0);
    const bool got = std::find(own.begin(), own.end(), AUDIO_STREAM_BUFFERED) != own.end();
    EXPECT_EQ(c.reported, got) << c.buffered << " " << c.hold << " after " << c.waitMs;
    // Frees queue 0, which the next case reads by its number.
    streams_->StopAll(FadeOpts{});
  }
}

// Priming queues the file with a hold of -1. The later PlayStream takes only the handle and queues
// nothing new: it changes the hold of the request already there, so the recorded request must be
// the queue's first.
TEST_F(StreamManagerTest, PrimeHoldsThePlayThenPlayReleasesItAt50) {
  std::uint32_t h = 0;
  ASSERT_TRUE(streams_->InitStream(h, "vo.snd", Opts()));
  EXPECT_EQ((std::vector<std::string>{"0:vo.snd@-1"}), provider_->queued);
  ASSERT_TRUE(streams_->PlayStream(h));
  ASSERT_FALSE(provider_->holds.empty());
  EXPECT_EQ(DEFAULT_STREAM_HOLD_TIME, provider_->holds.back().second);
  EXPECT_EQ(Q(0).m_trackInfo.hFirstSndStreamRequest, provider_->holds.back().first);
}

TEST_F(StreamManagerTest, AStreamWithoutItsOwnCallbackReportsOnlyStartAndFinish) {
  std::uint32_t h = 0;
  ASSERT_TRUE(streams_->PlayStream(h, "a.snd", Opts(100, false)));
  // Makes the stream buffered and playing, the two statuses that must then be absent from the list
  // below.
  Sound(0);
  streams_->StopAll(FadeOpts{});
  EXPECT_EQ((std::vector<std::int32_t>{AUDIO_STREAM_STARTED, AUDIO_STREAM_FINISHED}), StatusesOf(h, 1));
}

TEST_F(StreamManagerTest, ASilentRequestGivesItsQueueBack) {
  std::uint32_t h = 0;
  ASSERT_TRUE(streams_->PlayStream(h, "silent", Opts()));
  EXPECT_NE(0u, h);
  EXPECT_FALSE(Q(0).m_bStreamClaimed) << "no level loses a queue to it";
  std::uint32_t a = 0, b = 0;
  // Both plays have the default priority of 100 and could not displace an equal, so they succeed
  // together only if the silent request holds neither queue.
  EXPECT_TRUE(streams_->PlayStream(a, "a.snd", Opts()));
  EXPECT_TRUE(streams_->PlayStream(b, "b.snd", Opts()));
}

TEST_F(StreamManagerTest, CallbackThatStopsItsStreamAndStartsAnother) {
  // Static because the callback has to be a plain function pointer, and a lambda that captures
  // cannot become one.
  static AStreamManager* s_streams;
  static std::uint32_t s_next;
  s_streams = streams_;
  s_next = 0;
  StreamOpts o = Opts();
  o.cbFunc = [](std::uint32_t h, std::int32_t status, void*) {
    g_heard.push_back({h, status, 0});
    // Runs inside the manager's Update, so the stream is stopped and a queue claimed again while
    // its statuses are still being sent. The next stream does not get this callback, so the chain
    // ends there.
    if (status == AUDIO_STREAM_PLAYING) {
      s_streams->StopStream(h, FadeOpts{});
      StreamOpts next;
      s_streams->PlayStream(s_next, "next.snd", next);
    }
  };
  std::uint32_t h = 0;
  ASSERT_TRUE(streams_->PlayStream(h, "a.snd", o));
  Sound(0);
  // The stop inside the stream's own callback reaches the status callbacks
  // before the "playing" they are still owed.
  const std::vector<std::int32_t> heard = StatusesOf(h, 1);
  EXPECT_NE(heard.end(), std::find(heard.begin(), heard.end(), AUDIO_STREAM_FINISHED));
  EXPECT_NE(0u, s_next);
  // Either queue will do: queue 1 was empty and queue 0 has just been given up.
  EXPECT_TRUE(Q(0).m_hStreamQ == s_next || Q(1).m_hStreamQ == s_next);
}

TEST_F(StreamManagerTest, InfoCallbacksPitchAndDisabledStreaming) {
  StreamInfo info;
  // There are two queues, so 2 is the first index out of range.
  EXPECT_FALSE(streams_->GetStreamInfo(2, info));
  std::uint32_t h = 0;
  ASSERT_TRUE(streams_->PlayStream(h, "a.snd", Opts()));
  ASSERT_TRUE(streams_->GetStreamInfo(0, info));
  EXPECT_STREQ("a.snd", info.streamFilename.c_str());
  EXPECT_EQ(h, info.streamHandle);
  EXPECT_TRUE(info.bStreamClaimed);
  // A registration is the function and its user data together. Status was added with a null
  // pointer, so asking with another one removes nothing.
  EXPECT_FALSE(streams_->RemoveStatusCallback(&Status, this)) << "never registered with that user data";
  EXPECT_EQ(1u, streams_->StatusCallbacks().Size());
  // Two frames of playing, to show that an unchanged pitch is not sent again on the second.
  Sound(0);
  Sound(0);
  EXPECT_EQ(1, std::count(provider_->pitches.begin(), provider_->pitches.end(), 4096)) << "sent once";
  EXPECT_TRUE(streams_->SetEmitterLocation(h, 2));
  EXPECT_TRUE(streams_->SetPosition(h, ZwV3d{1, 2, 3}));
  EXPECT_FALSE(streams_->SetPosition(0, ZwV3d{1, 2, 3}));
  // After this a play is refused and its handle stays 0, but the queues can still be inspected.
  streams_->Shutdown();
  std::uint32_t n = 0;
  EXPECT_FALSE(streams_->PlayStream(n, "b.snd", Opts()));
  EXPECT_EQ(0u, n);
  EXPECT_TRUE(streams_->GetStreamInfo(0, info)) << "works while not enabled";
}

}  // namespace
