#pragma once
// Subtitles in a HUD text box; none is shown yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class SubtitleManager : public Singleton<SubtitleManager> {
 public:
  SubtitleManager() = default;
  ~SubtitleManager() override = default;
  SubtitleManager(const SubtitleManager&) = delete;
  SubtitleManager& operator=(const SubtitleManager&) = delete;
};

}  // namespace TULM::Modules
