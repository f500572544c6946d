#pragma once
// The placed in-game video player. Its playback comes with the level
// scripting; until then only the playing flag exists, which the pause menu
// reads.
namespace TULM::Modules {

class InGameVideoPlayer {
 public:
  // True while an in-game video plays.
  static inline bool s_isPlaying = false;
};

}  // namespace TULM::Modules
