// The "VideoPlay" parameter text as the movie module receives it, and the
// texts that start nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/event_handler.h"
#include "framework/modules/movieplayer/movie_player.h"
#include "system/ui/movie_subtitle_manager.h"
#include "system/ui/ui_video_interface.h"

namespace {

using TULM::Framework::Modules::iMsgAbortMovie;
using TULM::Framework::Modules::iMsgStartMovie;
using TULM::Framework::Modules::MoviePlayParameters;
using TULM::Vyx::UIVideoInterface;

// What the movie module would be asked.
class MovieModule : public PXD::CEventHandler {
 public:
  MovieModule() {
    LinkMsg(iMsgStartMovie);
    LinkMsg(iMsgAbortMovie);
  }
  ~MovieModule() override {
    UnLinkMsg(iMsgStartMovie);
    UnLinkMsg(iMsgAbortMovie);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(iMsgAbortMovie)) {
      ++aborts;
      return;
    }
    // Only the two linked messages reach this handler, so whatever is not an abort is a start and
    // its pData is read as MoviePlayParameters. Linking a third message would need its own branch
    // before this cast.
    const auto* p = static_cast<const MoviePlayParameters*>(msg.pData);
    // The names are copied into strings, so a record stays readable after the sender's parameters
    // are gone.
    started.push_back({p->m_sVideoFilename.c_str(), p->m_sAudioFilename.c_str(), p->m_flags, p->m_drawRect.x,
                       p->m_drawRect.y, p->m_drawRect.width, p->m_drawRect.height});
    // Holds the overlay of the latest start only. The pointer is compared and never followed, so
    // it may outlive its target.
    overlay = p->m_pOverlay;
  }
  struct Started {
    std::string video, audio;
    std::uint32_t flags;
    int x, y, w, h;
  };
  std::vector<Started> started;
  int aborts = 0;
  const TULM::Framework::Modules::IMovieOverlay* overlay = nullptr;
};

class VideoInterfaceTest : public ::testing::Test {
 protected:
  // The order matters: the event system is opened, then both ids are registered, and only then is
  // the module built, because its constructor links to those ids.
  void SetUp() override {
    PXD::CEventHandler::Open(0, 0);
    PXD::CEventHandler::RegisterMsg(iMsgStartMovie, "iMsgStartMovie");
    PXD::CEventHandler::RegisterMsg(iMsgAbortMovie, "iMsgAbortMovie");
    module = new MovieModule;
  }
  // Runs SetUp backwards: the module's destructor unlinks from both messages, so it must go before
  // they are unregistered.
  void TearDown() override {
    delete module;
    PXD::CEventHandler::UnRegisterMsg(iMsgStartMovie);
    PXD::CEventHandler::UnRegisterMsg(iMsgAbortMovie);
  }
  MovieModule* module = nullptr;
  UIVideoInterface video;
};

// One text and what the module should receive. When starts is false the remaining fields are not
// compared.
struct PlayCase {
  const char* text;
  bool starts;
  const char* video;
  const char* audio;
  std::uint32_t flags;
  int x, y, w, h;
};

TEST_F(VideoInterfaceTest, TokensBecomeTheMovieModulesParameters) {
  // The rows fix the flag bits: loop is 0x1, mute 0x2, a complete rectangle 0x4, and preload with
  // 4x3pixels together 0x18. Keys match in any case, unknown words are skipped and a repeated key
  // takes its last value. A number without digits counts as 0, so "x" passes, but an empty place
  // between commas or at the end fails the text.
  const PlayCase cases[] = {
      {"vfile=intro LOOP MUTE ", true, "intro", "", 0x3, 0, 0, 0, 0},
      {"vfile=clip rect=10,20,320,240 ", true, "clip", "", 0x4, 10, 20, 320, 240},
      {"vfile=clip rect=10,20,320 ", false, "", "", 0, 0, 0, 0, 0},
      {"VFILE=a vfile=b ", true, "b", "", 0, 0, 0, 0, 0},
      {"", true, "", "", 0, 0, 0, 0, 0},
      // The text after the last space is a token too.
      {"vfile=clip loop", true, "clip", "", 0x1, 0, 0, 0, 0},
      {"afile=talk.ast  Preload 4X3PIXELS shuffle vfile=", true, "", "talk.ast", 0x18, 0, 0, 0, 0},
      {"rect=\t-5,+7,x,12abc", true, "", "", 0x4, -5, 7, 0, 12},
      {"rect= 1,2,3,4", false, "", "", 0, 0, 0, 0, 0},  // "rect=" alone, then an unknown token
      {"rect=1,,3,4", false, "", "", 0, 0, 0, 0, 0},
      {"rect=1,2,3,", false, "", "", 0, 0, 0, 0, 0},
      {"rect=99999999999,-99999999999,0,0", true, "", "", 0x4, 2147483647, -2147483647 - 1, 0, 0},
      {"rect=1,2 rect=5,6,7,8 loop", false, "", "", 0, 0, 0, 0, 0},
      {"rect=5,6,7,8 rect=1,2,3,4", true, "", "", 0x4, 1, 2, 3, 4},
  };
  for (const PlayCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Emptied for each row, so that the size check and started[0] speak of this text alone.
    module->started.clear();
    video.VideoPlay(c.text);
    if (!c.starts) {
      EXPECT_TRUE(module->started.empty()) << "a malformed rectangle starts nothing";
      continue;
    }
    ASSERT_EQ(module->started.size(), 1u);
    const MovieModule::Started& s = module->started[0];
    EXPECT_EQ(s.video, c.video);
    EXPECT_EQ(s.audio, c.audio);
    EXPECT_EQ(s.flags, c.flags);
    EXPECT_EQ(s.x, c.x);
    EXPECT_EQ(s.y, c.y);
    EXPECT_EQ(s.w, c.w);
    EXPECT_EQ(s.h, c.h);
  }
}

TEST_F(VideoInterfaceTest, AFailedRectangleKeepsTheValuesReadButNotItsFlag) {
  UIVideoInterface::Parameters parameters;
  // Traced: 10 and 20 each have a comma behind them and are stored, 320 has none, so width stays 0
  // and the 0x4 flag is not set.
  EXPECT_FALSE(UIVideoInterface::ParseRect("10,20,320", parameters));
  EXPECT_EQ(parameters.m_drawRect.x, 10);
  EXPECT_EQ(parameters.m_drawRect.y, 20);
  EXPECT_EQ(parameters.m_drawRect.width, 0) << "w is read only with a comma behind it";
  EXPECT_EQ(parameters.m_flags, 0u);
}

TEST_F(VideoInterfaceTest, VideoEndAlwaysSendsTheAbort) {
  // No movie was started here, and still each call sends one abort.
  video.VideoEnd();
  video.VideoEnd();
  EXPECT_EQ(module->aborts, 2);
}

TEST_F(VideoInterfaceTest, TheMovieSubtitleManagerIsTheVideosOverlay) {
  video.VideoPlay("vfile=legal");
  EXPECT_EQ(module->overlay, nullptr) << "none without the manager";
  // Constructing the manager is enough for the next VideoPlay to pass it on; nothing hands it to
  // the video. As a local it is destroyed before TearDown runs.
  TULM::Modules::MovieSubtitleManager subtitles;
  video.VideoPlay("vfile=legal");
  EXPECT_EQ(module->overlay, &subtitles);
}

}  // namespace
