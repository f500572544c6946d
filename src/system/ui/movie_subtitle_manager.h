#pragma once
// The subtitle overlay of the full-motion movie player; none is shown yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class MovieSubtitleManager : public Singleton<MovieSubtitleManager> {
 public:
  MovieSubtitleManager() = default;
  ~MovieSubtitleManager() override = default;
  MovieSubtitleManager(const MovieSubtitleManager&) = delete;
  MovieSubtitleManager& operator=(const MovieSubtitleManager&) = delete;
};

}  // namespace TULM::Modules
