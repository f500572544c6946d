#pragma once
// The movie player's video handler: "VideoPlay" with one text of
// space-separated tokens (vfile=, afile=, rect=x,y,w,h and the flags loop,
// mute, preload, 4x3pixels, in any case) starts a full-screen or framed video
// through the movie module; "VideoEnd" aborts it. A malformed rectangle
// starts nothing; unknown tokens are ignored.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/modules/movieplayer/movie_player.h"
#include "uiplayer/vyx_handlers.h"

namespace TULM::Vyx {

class UIVideoInterface : public IVideoHandler, public Singleton<UIVideoInterface> {
 public:
  using Parameters = Framework::Modules::MoviePlayParameters;

  static constexpr std::uint32_t kFlagLoop = 0x1;
  static constexpr std::uint32_t kFlagMute = 0x2;
  static constexpr std::uint32_t kFlagDrawRect = 0x4;
  static constexpr std::uint32_t kFlagPreload = 0x8;
  static constexpr std::uint32_t kFlag4x3Pixels = 0x10;
  // The buttons that skip a movie played from a menu.
  static constexpr std::uint32_t s_uMovieSkipButtons = 0x30F0;

  UIVideoInterface() = default;
  ~UIVideoInterface() override = default;
  UIVideoInterface(const UIVideoInterface&) = delete;
  UIVideoInterface& operator=(const UIVideoInterface&) = delete;

  void VideoPlay(const char* text) override;
  void VideoEnd() override;

  // Fills the parameters from the text; false only when a rectangle failed.
  static bool ParseParameters(const char* text, Parameters& parameters);
  // "x,y,w,h": sets the rectangle and flag 0x4; on failure the values read
  // so far stay and the flag is not set.
  static bool ParseRect(const char* text, Parameters& parameters);
};

}  // namespace TULM::Vyx
