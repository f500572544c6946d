// The movie player on the three messages, over movie files on a disc folder
// streamed by the chunk streams and decoded by the test decoder behind the
// VP6 calls: a missing file ends on the next render message, a movie plays
// to its end paced by the clock and ends once, an abort ends once and
// unlinks the render message, a looping movie restarts without an end
// message, the HOME menu freezes the movie, a draw rectangle places the
// picture, and parameters are checked.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/clock.h"
#include "console/gx.h"
#include "console/host.h"
#include "engine/core/atomic.h"
#include "framework/core/event_handler.h"
#include "framework/core/graphics/material_pipeline.h"
#include "framework/core/graphics/tv_system.h"
#include "framework/core/render.h"
#include "framework/modules/mirl/av_player.h"
#include "framework/modules/mirl/video_driver.h"
#include "framework/modules/sarngraph/shape/shape.h"
#include "framework/modules/movieplayer/movie_player.h"
#include "moviecodec/vp6.h"
#include "platform/sarncore/file.h"
#include "platform/sarncore/sarn_file_fixture.h"
#include "platform/startup_hooks.h"
#include "writers/movie_writer.h"

namespace {

using namespace TULM::Framework::Modules;
using quillmoor::writers::MovieWriter;

// Drives the movie player from outside through its messages: one starts a movie, repeated render
// messages carry it forward, one aborts it. The fixture writes two small movies to the disc
// folder, switches to the virtual clock and the test decoder, and installs the HOME menu hook
// before it creates the player. The overlay records the callbacks it receives and the listener
// counts end messages, so the tests judge playback by those records and by the player's state.
// TearDown deletes the player first and then expects its heap to be empty and its references given
// back.
class Heap : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override {
    // Takes the alignment from the tag list, 16 if none is given, and raises it to at least 32
    // below.
    const KZ::Allocator::TagRequest r = KZ::Allocator::ReadTagList(tags, 16);
    const std::size_t align = r.alignment < 32 ? 32 : r.alignment;
    ++live;
    // Rounds the size up to a multiple of the alignment, as aligned_alloc wants: 100 bytes at 64
    // become 128.
    return std::aligned_alloc(align, (size + align - 1) / align * align);
  }
  void Free(void* p, std::size_t) override {
    if (p != nullptr) --live;
    std::free(p);
  }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }
  int live = 0;
  int refs = 1;
};

// Keeps a record of each callback: one name per start or loop restart, one time per overlay draw.
// Comparing inits with deinits shows whether a pass is still open.
struct Overlay : IMovieOverlay {
  void OverlayInit(const char* name) override { inits.push_back(name); }
  void OverlayRenderInit(ZwCamera*) override { ++renderInits; }
  void OverlayRender(std::uint32_t ms, ZwCamera*) override { times.push_back(ms); }
  void OverlayDeInit() override { ++deinits; }
  std::vector<std::string> inits;
  int renderInits = 0;
  std::vector<std::uint32_t> times;
  int deinits = 0;
};

// Linked to the end message for as long as it lives. It counts instead of setting a flag, so an
// end sent twice is noticed.
struct EndListener : PXD::CEventHandler {
  EndListener() { LinkMsg(iMsgMovieEnded); }
  ~EndListener() override { UnLinkMsg(iMsgMovieEnded); }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(iMsgMovieEnded)) ++ended;
  }
  int ended = 0;
};

// A global, because the startup hook is a plain function pointer and cannot carry a pointer to the
// fixture.
bool g_hbm = false;
bool HbmActive() { return g_hbm; }

class MoviePlayerTest : public sarntest::SarnFileTest {
 protected:
  void PrepareDisc() override {
    MovieWriter w;
    w.Header({64, 48, 30, 1, kFrames});
    for (int i = 0; i < kFrames; ++i) {
      // Each frame has its own luma, 10 for the first up to 21 for the twelfth, so a decoded frame
      // tells which one it is.
      const auto y = static_cast<std::uint8_t>(10 + i);
      if (i == 0) {
        w.KeyFrame(MovieWriter::FlatTestFrame(y, 128, 128));
      } else {
        w.DeltaFrame(MovieWriter::FlatTestFrame(y, 128, 128));
      }
    }
    ASSERT_TRUE(w.WriteFile((m_root / "intro.vp6").string()));
    MovieWriter slow;
    // Ten frames a second lies below the rate of 25 that Unpause waits for.
    slow.Header({64, 48, 10, 1, 3});
    for (int i = 0; i < 3; ++i) slow.KeyFrame(MovieWriter::FlatTestFrame(static_cast<std::uint8_t>(i), 128, 128));
    ASSERT_TRUE(slow.WriteFile((m_root / "slow.vp6").string()));
  }
  void SetUp() override {
    SarnFileTest::SetUp();
    // Durations are measured on the virtual clock, so they do not depend on how fast the test
    // machine runs.
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    moviecodec::host::UseFakeDecoder(true);
    // Registers the render message only if nobody has yet, and remembers it, so that TearDown
    // takes back just what this fixture added.
    if (!PXD::iMsgDoRender.pEventId) {
      PXD::CEventHandler::RegisterMsg(PXD::iMsgDoRender, "iMsgDoRender");
      m_registeredRender = true;
    }
    KZ::StartupHooks hooks;
    hooks.isHBMActive = &HbmActive;
    KZ::SetStartupHooks(hooks);
    g_hbm = false;
    // The disc's files can be found once its scan has settled.
    ASSERT_TRUE(sarntest::WaitFor([] { return FILE_exists("intro.vp6"); }));
    player = new MoviePlayer(&heap);
    listener = new EndListener;
  }
  void TearDown() override {
    // Takes things down in reverse: the listener and the player go while the hooks and the render
    // message they were set up with still exist.
    delete listener;
    delete player;
    KZ::ClearStartupHooks();
    if (m_registeredRender) PXD::CEventHandler::UnRegisterMsg(PXD::iMsgDoRender);
    moviecodec::host::UseFakeDecoder(false);
    EXPECT_EQ(heap.live, 0);
    // The count starts at 1 for the fixture itself; any other value means a reference was kept or
    // released once too often.
    EXPECT_EQ(heap.refs, 1);
    SarnFileTest::TearDown();
  }
  // The message carries a pointer to this call's own copy, which is gone on return, so the player
  // has to copy what it needs while handling the message.
  void Start(MoviePlayParameters params) { PXD::SendMsg(iMsgStartMovie, &params); }
  void Render() { PXD::SendMsg(PXD::iMsgDoRender, static_cast<void*>(nullptr)); }
  // Renders until the movie ends or `limit` render messages went by.
  int RenderUntilEnded(int limit) {
    int n = 0;
    // The limit keeps a movie that does not end from hanging the test; callers then see the
    // missing end in the listener's count.
    while (listener->ended == 0 && n < limit) {
      Render();
      ++n;
    }
    return n;
  }
  static constexpr int kFrames = 12;
  Heap heap;
  MoviePlayer* player = nullptr;
  EndListener* listener = nullptr;
  bool m_registeredRender = false;
};

TEST_F(MoviePlayerTest, AMissingFileEndsOnTheNextRenderMessage) {
  Overlay overlay;
  Start(MoviePlayParameters("nothere", &overlay));
  EXPECT_EQ(player->GetState(), MPS_ERROR_STARTING);
  // A failed start is not reported at once: the player stays linked to the render message, and
  // that message delivers the end.
  EXPECT_TRUE(player->IsLinked(PXD::iMsgDoRender));
  EXPECT_EQ(listener->ended, 0);
  Render();
  EXPECT_EQ(listener->ended, 1);
  EXPECT_EQ(player->GetState(), MPS_IDLE);
  EXPECT_FALSE(player->IsLinked(PXD::iMsgDoRender));
  // The overlay is not set up for a movie that could not start.
  EXPECT_TRUE(overlay.inits.empty());
  // A further render message must not repeat the end, since the player has unlinked itself.
  Render();
  EXPECT_EQ(listener->ended, 1);
}

// While the player is not idle the material dispatches draw nothing: they
// return before reading the object's instanced data or reaching the chip.
TEST_F(MoviePlayerTest, TheMaterialDispatchesDrawNothingWhileAMovieIsOn) {
  Start(MoviePlayParameters("intro", nullptr));
  ASSERT_NE(player->GetState(), MPS_IDLE);
  ZpAtomic atomic{};
  ZxGameCubePipeData pipeData{};  // no instanced data: reading it would fail
  // The chip's command count is taken before and after the dispatches; an equal count proves that
  // nothing was sent.
  const std::uint64_t commands = console::host::GXCommandCount();
  EXPECT_EQ(&atomic, TULM::MaterialRenderDispatchGC(&atomic, &pipeData));
  EXPECT_EQ(&atomic, TULM::MaterialRenderSkinDispatchGC(&atomic, &pipeData));
  EXPECT_EQ(commands, console::host::GXCommandCount());
  PXD::SendMsg(iMsgAbortMovie);
}

TEST_F(MoviePlayerTest, ParametersAreCheckedAndTheExtensionBecomesVp6) {
  struct Case {
    const char* name;
    const char* video;
    const char* audio;
    bool plays;
  } const cases[] = {
      {"no extension", "intro", "", true},
      {"another extension", "intro.avi", "", true},
      {"empty name", "", "", false},
      {"missing audio file", "intro", "nothere.snd", false},
  };
  for (const Case& c : cases) {
    MoviePlayParameters p(c.video, nullptr);
    p.m_sAudioFilename = c.audio;
    Start(p);
    // The state is read before any render message, so a bad parameter has to be noticed in the
    // start message itself.
    EXPECT_EQ(player->GetState(), c.plays ? MPS_STARTING : MPS_ERROR_STARTING) << c.name;
    if (c.plays) {
      EXPECT_STREQ(player->GetParameters().m_sVideoFilename.c_str(), "intro.vp6") << c.name;
    }
    // Aborting brings the player back to idle for the next case.
    PXD::SendMsg(iMsgAbortMovie);
  }
  // Four cases give four ends: aborting a failed start reports an end just as aborting a started
  // movie does.
  EXPECT_EQ(listener->ended, static_cast<int>(std::size(cases)));
  // A start message without parameters must end in the error state rather than be read through.
  PXD::SendMsg(iMsgStartMovie, static_cast<void*>(nullptr));
  EXPECT_EQ(player->GetState(), MPS_ERROR_STARTING);
}

TEST_F(MoviePlayerTest, AMoviePlaysToItsEndPacedByTheClockAndEndsOnce) {
  Overlay overlay;
  Start(MoviePlayParameters("intro", &overlay));
  ASSERT_EQ(player->GetState(), MPS_STARTING);
  // The overlay gets the name with the extension already changed, not the bare one that was passed
  // in.
  ASSERT_EQ(overlay.inits, std::vector<std::string>{"intro.vp6"});
  EXPECT_EQ(player->GetVideoLatencyMS(), TULM::TVSYSTEM::TestForPAL() != 0 ? 32u : 40u);
  const OSTime start = OSGetTime();
  // The cap of 200 messages is far above the 12 frames, so reaching it means the movie got stuck.
  const int renders = RenderUntilEnded(200);
  EXPECT_EQ(listener->ended, 1);
  EXPECT_EQ(overlay.renderInits, 1);
  EXPECT_EQ(overlay.deinits, 1);
  EXPECT_EQ(player->GetState(), MPS_IDLE);
  EXPECT_FALSE(player->IsLinked(PXD::iMsgDoRender));
  // One frame per render message: every frame was shown, the movie time rising.
  EXPECT_GE(renders, kFrames);
  ASSERT_GE(overlay.times.size(), static_cast<std::size_t>(kFrames));
  for (std::size_t i = 1; i < overlay.times.size(); ++i) EXPECT_GE(overlay.times[i], overlay.times[i - 1]) << i;
  // The render messages waited for the frames: the movie's length went by
  // on the clock (12 frames at 30 a second, after the 500 ms of Unpause).
  EXPECT_GE(OSTicksToMilliseconds(OSGetTime() - start), 500 + 1000 * (kFrames - 2) / 30);
  EXPECT_EQ(player->GetStats().m_sName, String("intro.vp6"));
  EXPECT_GE(player->GetStats().m_uNumFrames, static_cast<std::uint32_t>(kFrames));
}

TEST_F(MoviePlayerTest, AnAbortEndsOnceAndUnlinksTheRenderMessage) {
  Overlay overlay;
  Start(MoviePlayParameters("intro", &overlay));
  Render();
  Render();
  // Two render messages are enough to take the player from starting to playing, so the abort hits
  // a running movie.
  EXPECT_EQ(player->GetState(), MPS_PLAYING);
  ASSERT_NE(player->GetAVPlayer(), nullptr);
  PXD::SendMsg(iMsgAbortMovie);
  EXPECT_EQ(listener->ended, 1);
  EXPECT_EQ(overlay.deinits, 1);
  // The stream and decoder object is dropped within the abort message, so a pointer fetched
  // earlier must not be used after it.
  EXPECT_EQ(player->GetAVPlayer(), nullptr);
  EXPECT_FALSE(player->IsLinked(PXD::iMsgDoRender));
  const std::size_t drawn = overlay.times.size();
  // A render message after the abort must leave both the overlay and the end count as they were.
  Render();
  EXPECT_EQ(overlay.times.size(), drawn);
  EXPECT_EQ(listener->ended, 1);
}

TEST_F(MoviePlayerTest, ALoopingMovieRestartsWithoutAnEndMessage) {
  Overlay overlay;
  MoviePlayParameters p("intro", &overlay);
  p.m_flags = MoviePlayParameters::kLoop | MoviePlayParameters::kNoSound;
  Start(p);
  // Stops as soon as the third pass begins; 3 * 12 + 10 = 46 messages bound the loop if no restart
  // comes.
  for (int i = 0; i < 3 * kFrames + 10 && overlay.inits.size() < 3; ++i) Render();
  EXPECT_EQ(overlay.inits.size(), 3u);  // two restarts
  // The third pass is still open, so there is one deinit fewer than inits.
  EXPECT_EQ(overlay.deinits, 2);
  EXPECT_EQ(listener->ended, 0);
  PXD::SendMsg(iMsgAbortMovie);
  // Looping holds back the end message only at a restart; an abort still sends it.
  EXPECT_EQ(listener->ended, 1);
}

TEST_F(MoviePlayerTest, TheHomeMenuFreezesTheMovie) {
  Overlay overlay;
  Start(MoviePlayParameters("intro", &overlay));
  Render();
  Render();
  const std::size_t drawn = overlay.times.size();
  ASSERT_NE(player->GetAVPlayer(), nullptr);
  const std::uint32_t frame = player->GetAVPlayer()->GetCurFrame();
  g_hbm = true;
  for (int i = 0; i < 5; ++i) Render();
  // While the menu is up neither the overlay is drawn nor the frame number moves, although render
  // messages keep coming.
  EXPECT_EQ(overlay.times.size(), drawn);
  EXPECT_EQ(player->GetAVPlayer()->GetCurFrame(), frame);
  g_hbm = false;
  Render();
  // The first message after the menu closes draws exactly once, so the movie goes on without
  // catching up on the five skipped ones.
  EXPECT_EQ(overlay.times.size(), drawn + 1);
  EXPECT_EQ(RenderUntilEnded(200) > 0, true);
  EXPECT_EQ(listener->ended, 1);
}

TEST_F(MoviePlayerTest, ADrawRectanglePlacesThePicture) {
  MoviePlayParameters p("intro", nullptr);
  p.m_flags = MoviePlayParameters::kUseDrawRect;
  p.m_drawRect = {100, 40, 320, 240};
  Start(p);
  Render();
  // The placement is read from the concrete driver's fields; the static_cast is unchecked and
  // relies on the player having made that type.
  auto* d = static_cast<MIRL::ZW_VD_DRIVER_GC*>(player->GetVideoDriver());
  ASSERT_NE(d, nullptr);
  // A 64 x 48 picture in a 320 x 240 rectangle is scaled by 5 both ways, and the rectangle's
  // corner becomes the position.
  EXPECT_FLOAT_EQ(d->m_sx, 320.0f / 64.0f);
  EXPECT_FLOAT_EQ(d->m_sy, 240.0f / 48.0f);
  EXPECT_FLOAT_EQ(d->m_x, 100.0f);
  EXPECT_FLOAT_EQ(d->m_y, 40.0f);
  PXD::SendMsg(iMsgAbortMovie);
}

TEST_F(MoviePlayerTest, AMovieBelowTwentyFiveFramesASecondStillPlays) {
  Overlay overlay;
  Start(MoviePlayParameters("slow", &overlay));
  // The clock is read after the start message, so the time checked below was spent inside the
  // single render message.
  const OSTime start = OSGetTime();
  Render();
  // Unpause waited its bounded time for a rate of 25 and then went on.
  EXPECT_EQ(player->GetState(), MPS_PLAYING);
  EXPECT_GE(OSTicksToMilliseconds(OSGetTime() - start), 500 + MoviePlayer::kUnpauseWaitMs);
  RenderUntilEnded(50);
  EXPECT_EQ(listener->ended, 1);
  // All three frames are still shown despite the low rate.
  EXPECT_GE(overlay.times.size(), 3u);
}

TEST_F(MoviePlayerTest, APreloadedMoviePlaysFromItsLoadedCopy) {
  moviecodec::host::UseFakeDecoder(true);
  std::vector<int> shown;
  {
    // Uses the stream and decoder object directly, without the player; PRELOAD makes it hold the
    // file in m_VideoData, while SOUND_OFF leaves audio out.
    MIRL::AV_PLAYER av("intro.vp6", 0x10000, nullptr, 0, MIRL::PRELOAD, MIRL::SOUND_OFF);
    ASSERT_TRUE(av.IsInitialised());
    ASSERT_NE(av.m_VideoData, nullptr);
    // Asks for each frame by the current number plus one until null marks the end of the movie.
    for (MIRL::FRAME* f = av.GetFirstFrame(1, 40); f != nullptr;
         f = av.GetFrame(static_cast<float>(av.GetCurFrame()) + 1)) {
      const auto* b = static_cast<const std::uint8_t*>(f->m_Shp->GetTexture()->GetData());
      // The first luma byte is copied out before the frame is released, since the decoder may use
      // the buffer again after that.
      shown.push_back(b[0]);
      av.GetDecoder()->ReleaseFrame(f);
    }
  }
  ASSERT_EQ(shown.size(), static_cast<std::size_t>(kFrames));
  // Frame i must show 10 + i: a skipped, repeated or reordered frame breaks the row.
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(shown[static_cast<std::size_t>(i)], 10 + i);
  MIRL::AV_PLAYER missing("nothere.vp6", 0x10000, nullptr, 0, MIRL::PRELOAD, MIRL::SOUND_OFF);
  EXPECT_EQ(missing.m_VideoData, nullptr);
  // A failed preload must give null from GetFirstFrame as well, so a caller can run the same loop
  // without a special case.
  EXPECT_EQ(missing.GetFirstFrame(1, 40), nullptr);
}

// A movie frame timed across the point where the 32-bit timer turns
// negative as a signed count takes its own length (no overflow there).
TEST(MovieStatsTiming, AFrameAcrossTheTimersSignTurnTakesItsOwnLength) {
  // This test has no fixture, so it sets the virtual clock itself and puts the real one back at
  // the end.
  console::host::SetClockMode(console::host::ClockMode::Virtual);
  constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
  const std::uint64_t now = console::core::TimeBase();
  // Finds the start of the current 32-bit period, then goes to 1000 ticks before its middle, where
  // the top bit turns on. If that moment has already passed, the next period's is taken, so the
  // clock moves forward only.
  std::uint64_t before = now - now % kWrap + (kWrap / 2) - 1000;
  if (before < now) before += kWrap;
  console::host::AdvanceClockTo(before);
  TULM::Framework::Modules::MovieStats stats;
  stats.StartMovie("wrap");
  stats.StartFrame();
  // Two milliseconds are well over 1000 ticks of the console's timer, so the frame starts before
  // the turn and ends after it.
  console::host::AdvanceClock(static_cast<u64>(OSMillisecondsToTicks(2)));
  stats.EndFrame();
  EXPECT_NEAR(stats.m_fPeakFrameTimeMS, 2.0f, 0.01f);
  EXPECT_EQ(stats.m_uNumFrames, 1u);
  console::host::SetClockMode(console::host::ClockMode::Real);
}

}  // namespace
