#pragma once
// The placed in-game video player: on its play message it waits for any
// running screen fade, fades to black, pauses the game logic, stops world
// rendering and zone streaming, hides the HUD, effects and subtitles, plays
// the video through the framework's movie player, allows a skip after two
// seconds and on the movie's end puts everything back.
#include <cstdint>

#include "engine/core/image.h"
#include "foundation/hash.h"
#include "foundation/string.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class InGameVideoPlayer : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("InGameVideoPlayer");
  static_assert(kClassId == 0x6701E7A5);
  enum : std::uint32_t {
    kCmdPlayMessage = 0,
    kCmdVideoName = 1,
    kCmdVideoPath = 2,
  };
  enum State : std::uint32_t {
    INACTIVE = 0,
    WAIT_TO_START = 1,
    PREFADE = 2,
    PLAYING = 3,
    SKIPPING = 4,
  };
  // The game logic's pause reason while a video plays.
  static constexpr unsigned kPauseReason = 8;
  static constexpr float kSkipDelaySec = 2.0f;
  static constexpr float kFadeSec = 0.5f;
  // The HUD flag that reports pausing as not safe.
  static constexpr std::uint32_t kHudFlagSpecialScreen = 0x40;
  // Longest video file name built from data.
  static constexpr std::size_t kMaxVideoPath = 128;

  explicit InGameVideoPlayer(const PXD::CAttributePacket& packet);
  // A player destroyed while it plays gives back everything it took.
  ~InGameVideoPlayer() override;
  InGameVideoPlayer(const InGameVideoPlayer&) = delete;
  InGameVideoPlayer& operator=(const InGameVideoPlayer&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t id, void*& out) override;

  // The movie file of a folder and a name: folder, "/", name, as a
  // normalised path without extension. False (out empty) for a name or
  // folder that climbs with "..", names a drive, is rooted, or does not fit.
  static bool BuildVideoFileName(const char* folder, const char* name, String& out);

  State GetState() const { return m_state; }

  PXD::CEventId m_playEvent;
  String m_sVideoName;
  String m_sVideoPath;
  State m_state = INACTIVE;
  float m_playTimeElapsedSec = 0.0f;

  static inline const ZwRGBA s_gameFadeColor{0, 0, 0, 255};
  // True while an in-game video is under way (the pause menu reads it).
  static inline bool s_isPlaying = false;

 private:
  void StartRequested();
  void StartPreFade();
  void PreFadeComplete();
  void StartVideo();
  void CheckForUserSkip();
  void SkipVideo();
  void VideoDone();
  // What the fade-out and play changed, put back (VideoDone and destruction).
  void RestoreGame(bool fadeBack);

  // What this player changed and must give back.
  bool m_pausedLogic = false;
  bool m_suppressedLoading = false;
  bool m_heldFade = false;
  bool m_setHudFlag = false;
  bool m_suppressedHud = false;
  bool m_hidEffects = false;
  bool m_suppressedSubtitles = false;
  bool m_stoppedWorld = false;
};

}  // namespace TULM::Modules
