// The in-game video player over the real screen effects and controller:
// it waits for a running fade, fades to black with the game paused, asks
// the movie player for its video by its normalised name, lets a skip count
// only after 2 s and on a fresh press, and gives everything back at the
// movie's end, when skipped without the fade back, and when it is destroyed
// in the middle.
#include "modules/ingamevideo/in_game_video_player.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/movieplayer/movie_player.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "writers/attribute_packet_writer.h"
#include "../../framework/core/message_test_support.h"
#include "../hud/remote_input_support.h"

namespace {

namespace FM = TULM::Framework::Modules;
namespace W = quillmoor::writers;
using TULM::Modules::InGameVideoPlayer;
using TULM::Modules::ScreenFX;

// Runs the in-game video player from request to movie end against a live ScreenFX, with a recorder
// standing in for the movie player. A play message moves a placed player from INACTIVE through
// WAIT_TO_START and PREFADE to PLAYING, and a skip adds SKIPPING before the movie's end brings it
// back to INACTIVE. Two clocks are in use: the effects advance 0.25 s a tick by this function, the
// player 0.5 s a tick by g_frameTimeSec. The running tick starts the fade and paused ticks carry
// it on, so tests must send the kind that fits the state.
float VideoTestFrameTime() { return 0.25f; }

// The movie player's side: what it was asked to play and to abort.
class VideoMovieRecorder : public PXD::CEventHandler {
 public:
  // Linking uses the ids of the movie messages, so the fixture registers these before it makes a
  // recorder.
  VideoMovieRecorder() {
    LinkMsg(FM::iMsgStartMovie);
    LinkMsg(FM::iMsgAbortMovie);
  }
  ~VideoMovieRecorder() override {
    UnLinkMsg(FM::iMsgStartMovie);
    UnLinkMsg(FM::iMsgAbortMovie);
  }
  // A copy would not run the links of the constructor, yet its destructor would still unlink.
  VideoMovieRecorder(const VideoMovieRecorder&) = delete;
  VideoMovieRecorder& operator=(const VideoMovieRecorder&) = delete;
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(FM::iMsgStartMovie)) {
      const auto* params = static_cast<const FM::MoviePlayParameters*>(msg.pData);
      // A start without parameters is recorded as "(none)", so it shows up as a wrong name in the
      // comparison instead of a null read.
      started.push_back(params != nullptr ? params->m_sVideoFilename.c_str() : "(none)");
    } else if (msg.IsMsg(FM::iMsgAbortMovie)) {
      ++aborts;
    }
  }
  std::vector<std::string> started;
  int aborts = 0;
};

class InGameVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Open();
    PXD::CEventHandler::RegisterMsg(FM::iMsgStartMovie, "iMsgStartMovie");
    PXD::CEventHandler::RegisterMsg(FM::iMsgAbortMovie, "iMsgAbortMovie");
    PXD::CEventHandler::RegisterMsg(FM::iMsgMovieEnded, "iMsgMovieEnded");
    // Place writes this name as command 0 of its packets, so the id must be registered before a
    // player reads its attributes.
    PXD::CEventHandler::RegisterMsg(m_play, "iMsgVideoTestPlay");
    ScreenFX::SetFrameTimeSource(&VideoTestFrameTime);
    fx = std::make_unique<ScreenFX>();
    movies = std::make_unique<VideoMovieRecorder>();
    TULM::Time::g_frameTimeSec = 0.5f;
  }
  // Players go first: destroying one in the middle of a video sends an abort and touches the fade,
  // so the recorder, the effects and the message ids must still be there.
  void TearDown() override {
    players.clear();
    movies.reset();
    fx.reset();
    ScreenFX::SetFrameTimeSource(nullptr);
    PXD::CEventHandler::UnRegisterMsg(m_play);
    PXD::CEventHandler::UnRegisterMsg(FM::iMsgMovieEnded);
    PXD::CEventHandler::UnRegisterMsg(FM::iMsgAbortMovie);
    PXD::CEventHandler::UnRegisterMsg(FM::iMsgStartMovie);
    PXD::MainLoop::Logic::Close();
    // The flag is static and would otherwise make the next test's player find a video already
    // playing.
    InGameVideoPlayer::s_isPlaying = false;
  }

  // A null name or folder leaves its command out of the packet altogether, which is not the same
  // as an empty text. The player is owned by players; its packet and bytes stay until the fixture
  // itself goes.
  InGameVideoPlayer* Place(const char* name, const char* folder) {
    W::ChunkedPacketWriter w("InGameVideoPlayer");
    w.InstanceId(TULM::Common::guid128_t(0x71DE0, 0, 0, static_cast<std::uint32_t>(players.size() + 1)));
    auto& section = w.Section("InGameVideoPlayer").Text(0, "iMsgVideoTestPlay");
    if (name != nullptr) section.Text(1, name);
    if (folder != nullptr) section.Text(2, folder);
    // The byte vector and the packet each have their own heap allocation, so their addresses hold
    // while these lists grow. The flag is set in the finished bytes, before Bind reads them.
    bytes.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    (*bytes.back())[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets.back()->Bind(bytes.back()->data(), bytes.back()->size()));
    auto* player = static_cast<InGameVideoPlayer*>(InGameVideoPlayer::MakeNew(*packets.back()));
    player->HandleAttributes(*packets.back());
    players.emplace_back(player);
    return player;
  }
  // The effects' tick and the player's tick of one frame.
  void Running() {
    // The effects advance first, so the player sees this frame's state of the fade and not the
    // last one's.
    PXD::CMsg tick(PXD::iMsgRunningTick);
    fx->HandleEvents(tick);
    PXD::SendMsg(PXD::iMsgRunningTick);
  }
  // From PREFADE on the game is paused, so the player is moved on by this tick and not by the
  // running one.
  void Paused() {
    PXD::CMsg tick(PXD::iMsgPausedTick);
    fx->HandleEvents(tick);
    PXD::SendMsg(PXD::iMsgPausedTick);
  }
  // Plays up to the video: the request, the running tick, the 0.5 s fade.
  void PlayToVideo(InGameVideoPlayer& player) {
    PXD::SendMsg(m_play);
    EXPECT_EQ(InGameVideoPlayer::WAIT_TO_START, player.GetState());
    Running();
    EXPECT_EQ(InGameVideoPlayer::PREFADE, player.GetState());
    // The 0.5 s fade needs about two ticks of 0.25 s. The limit of four lets a stuck player fail
    // the check below instead of looping for ever.
    for (int i = 0; i < 4 && player.GetState() == InGameVideoPlayer::PREFADE; ++i) Paused();
    EXPECT_EQ(InGameVideoPlayer::PLAYING, player.GetState());
  }
  // A fade that is active but still at completion 0 does not count as black.
  bool Black() const { return fx->fade.active && fx->fade.GetCompletion() > 0.0f; }

  PXD::CEventId m_play;
  std::unique_ptr<ScreenFX> fx;
  std::unique_ptr<VideoMovieRecorder> movies;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> bytes;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
  std::vector<std::unique_ptr<InGameVideoPlayer>> players;
};

TEST(InGameVideoNames, FolderAndNameMakeANormalisedPathWithoutExtension) {
  const struct {
    const char* folder;
    const char* name;
    const char* file;  // null: refused
  } cases[] = {
      {nullptr, "intro.vp6", "\\intro"},
      {"", "intro", "\\intro"},
      {"movies", "intro.vp6", "movies\\intro"},
      {"movies/city", "bank.vp6", "movies\\city\\bank"},
      {"movies\\", "intro.vp6", "movies\\intro"},
      {"movies", "../flash/save", nullptr},
      {"..", "intro", nullptr},
      {"C:", "intro", nullptr},
      {"/root", "intro", nullptr},
      {"movies", "\\intro", nullptr},
  };
  // Traced: folder "movies/city" with "bank.vp6" has its slash turned and its extension dropped,
  // giving movies\city\bank. Without a folder the separator stays, giving \intro. Parent steps,
  // drive names and leading separators are refused, in the folder or in the name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    String out;
    EXPECT_EQ(c.file != nullptr, InGameVideoPlayer::BuildVideoFileName(c.folder, c.name, out));
    // A refused name must also leave the output empty, not half built.
    EXPECT_STREQ(c.file != nullptr ? c.file : "", out.c_str());
  }
  // The name alone is as long as the limit, so folder and separator take the path over it.
  const std::string longName(InGameVideoPlayer::kMaxVideoPath, 'v');
  String out;
  EXPECT_FALSE(InGameVideoPlayer::BuildVideoFileName("movies", longName.c_str(), out));
}

TEST_F(InGameVideoTest, PlaysBehindAFadeAndComesBackThroughBlack) {
  InGameVideoPlayer* player = Place("intro.vp6", nullptr);
  // Another fade runs: the player waits for it.
  fx->ScreenFadeIn(ZwRGBA{255, 255, 255, 255}, 1.0f, false, TULM::Modules::CONTEXT_DEFAULT);
  PXD::SendMsg(m_play);
  // The flag goes up with the request, while the player is still waiting for its turn.
  EXPECT_TRUE(InGameVideoPlayer::s_isPlaying);
  Running();
  EXPECT_EQ(InGameVideoPlayer::WAIT_TO_START, player->GetState());
  fx->ScreenFadeOut(ZwRGBA{255, 255, 255, 255}, 0.0f, false, TULM::Modules::CONTEXT_DEFAULT);
  // The other fade is ended by hand, so that the next running tick finds the screen free.
  fx->fade.active = false;
  Running();
  ASSERT_EQ(InGameVideoPlayer::PREFADE, player->GetState());
  // The player marks its own context bit for as long as it holds the screen; the bit must be gone
  // again after the end.
  EXPECT_NE(0u, fx->fade.suppressedLoadingScreenContexts & TULM::Modules::CONTEXT_IN_GAME_VIDEO);
  PXD::SendMsg(m_play);  // a second request while busy changes nothing
  EXPECT_EQ(InGameVideoPlayer::PREFADE, player->GetState());
  for (int i = 0; i < 4 && player->GetState() == InGameVideoPlayer::PREFADE; ++i) Paused();
  ASSERT_EQ(InGameVideoPlayer::PLAYING, player->GetState());
  ASSERT_EQ(1u, movies->started.size());
  EXPECT_EQ("\\intro", movies->started[0]);
  EXPECT_FALSE(Black()) << "the movie covers the screen";

  PXD::SendMsg(FM::iMsgMovieEnded);
  EXPECT_EQ(InGameVideoPlayer::INACTIVE, player->GetState());
  EXPECT_FALSE(InGameVideoPlayer::s_isPlaying);
  EXPECT_EQ(0u, fx->fade.suppressedLoadingScreenContexts & TULM::Modules::CONTEXT_IN_GAME_VIDEO);
  EXPECT_TRUE(fx->fade.active) << "back through black";
  EXPECT_EQ(InGameVideoPlayer::kFadeSec, fx->fade.duration);
  // The movie ended by itself, so no abort was sent.
  EXPECT_EQ(0, movies->aborts);
  // It can play again.
  PXD::SendMsg(m_play);
  EXPECT_EQ(InGameVideoPlayer::WAIT_TO_START, player->GetState());
}

TEST_F(InGameVideoTest, ASkipCountsOnlyAfterTwoSecondsAndAFreshPress) {
  hudtest::HeldRemote remote;
  // A button of the skip mask, found through the controller's own reading.
  std::uint16_t skip = 0;
  // Each button is pressed in turn until the controller reports one within the mask; skip stays 0
  // if none matches, and the ASSERT below stops the test.
  for (std::uint16_t b : {WPAD_BUTTON_A, WPAD_BUTTON_B, WPAD_BUTTON_1, WPAD_BUTTON_2, WPAD_BUTTON_PLUS}) {
    remote.Step(b);
    if (remote.input->CheckButtonsANY(0, 0x30F0, 1)) {
      skip = b;
      break;
    }
  }
  // Released before the video starts, or the first press below would not be a fresh one.
  remote.Step(0);
  ASSERT_NE(0, skip);
  InGameVideoPlayer* player = Place("bank", "movies");
  PlayToVideo(*player);
  // Pressed within the first 2 s (0.5 s a frame): nothing.
  remote.Step(skip);
  // Times from here on at 0.5 s a tick: this tick ends at 0.5 s and the next at 1.0 s.
  Paused();
  remote.Step(0);
  Paused();
  EXPECT_EQ(0, movies->aborts);
  // Held across the 2 s mark: still nothing until released and pressed again.
  remote.Step(skip);
  // These two ticks end at 1.5 s and 2.0 s with the button down.
  Paused();
  Paused();
  remote.Step(skip);
  // At 2.5 s the mark is passed, but the button has been down since before it, so it is not a
  // fresh press.
  Paused();
  EXPECT_EQ(0, movies->aborts);
  remote.Step(0);
  Paused();
  // Released at 3.0 s and pressed again at 3.5 s: the first press that meets both conditions.
  remote.Step(skip);
  Paused();
  EXPECT_EQ(1, movies->aborts);
  EXPECT_EQ(InGameVideoPlayer::SKIPPING, player->GetState());
  // The abort is only a request. The player stays in SKIPPING until the movie reports its end, and
  // only then gives the game back.
  PXD::SendMsg(FM::iMsgMovieEnded);
  EXPECT_EQ(InGameVideoPlayer::INACTIVE, player->GetState());
  EXPECT_FALSE(fx->fade.active) << "a skipped video comes back unfaded";
  // The next play has its own 2 s.
  PlayToVideo(*player);
  // These two ticks reach only 1.0 s of the second video, so the press is ignored; a clock carried
  // over from the first play would let it through.
  remote.Step(0);
  Paused();
  remote.Step(skip);
  Paused();
  EXPECT_EQ(1, movies->aborts);
  PXD::SendMsg(FM::iMsgMovieEnded);
}

TEST_F(InGameVideoTest, DestroyedWhilePlayingGivesTheGameBack) {
  // Round 0 destroys the player during the fade, before a movie was asked for; round 1 while the
  // movie runs.
  for (int stop : {0, 1}) {
    SCOPED_TRACE(stop);
    InGameVideoPlayer* player = Place("intro", "movies");
    PXD::SendMsg(m_play);
    Running();
    ASSERT_EQ(InGameVideoPlayer::PREFADE, player->GetState());
    if (stop == 1) {
      for (int i = 0; i < 4 && player->GetState() == InGameVideoPlayer::PREFADE; ++i) Paused();
      ASSERT_EQ(InGameVideoPlayer::PLAYING, player->GetState());
    }
    // The recorder lives through both rounds, so the count is compared with its value just before
    // the destruction.
    const int abortsBefore = movies->aborts;
    players.clear();
    EXPECT_FALSE(InGameVideoPlayer::s_isPlaying);
    EXPECT_EQ(stop == 1 ? abortsBefore + 1 : abortsBefore, movies->aborts);
    EXPECT_EQ(0u, fx->fade.suppressedLoadingScreenContexts & TULM::Modules::CONTEXT_IN_GAME_VIDEO);
    // Three ticks are 0.75 s, longer than the 0.5 s fade, so a fade back has time to finish.
    for (int i = 0; i < 3; ++i) Running();
    EXPECT_FALSE(Black()) << "no black left behind";
    // The movie's end after the player went reaches nobody.
    PXD::SendMsg(FM::iMsgMovieEnded);
  }
}

}  // namespace
