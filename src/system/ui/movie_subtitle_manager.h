#pragma once
// Titles and subtitles over full-motion movies: the movie player's overlay.
// A movie's text-overlay file (found by the movie's name) gives its titles,
// always shown with a 500 ms fade, and its subtitles, shown when the game
// options have them on, in the HUD's two movie boxes.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/modules/movieplayer/movie_player.h"

namespace TULM::Modules {

class MovieTextOverlay;

class MovieSubtitleManager : public Framework::Modules::IMovieOverlay, public Singleton<MovieSubtitleManager> {
 public:
  static constexpr unsigned int kTitleFadeMs = 500;
  static constexpr char kTitleBoxName[] = "movie_titleBox";
  static constexpr char kSubtitleBoxName[] = "movie_subtitleBox";

  MovieSubtitleManager() = default;
  ~MovieSubtitleManager() override;
  MovieSubtitleManager(const MovieSubtitleManager&) = delete;
  MovieSubtitleManager& operator=(const MovieSubtitleManager&) = delete;

  void OverlayInit(const char* movieName) override;
  void OverlayRenderInit(ZwCamera* camera) override;
  void OverlayRender(std::uint32_t timeMs, ZwCamera* camera) override;
  void OverlayDeInit() override;

  const MovieTextOverlay* GetTitles() const { return m_pTitles; }
  const MovieTextOverlay* GetSubtitles() const { return m_pSubtitles; }

 private:
  void RefreshBoxes();

  MovieTextOverlay* m_pTitles = nullptr;
  MovieTextOverlay* m_pSubtitles = nullptr;
};

}  // namespace TULM::Modules
