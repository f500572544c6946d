#pragma once
// The movie player: plays full-motion movies over the whole screen or a
// rectangle on three messages ("iMsgStartMovie" with the parameters as
// payload, "iMsgAbortMovie", and "iMsgMovieEnded", which it sends). It owns
// one AV player at a time, makes the video driver for the camera it draws
// into, paces decoding against the movie's clock inside the render message
// and tells an optional overlay the movie time. A singleton of the global
// services, alive for the whole run.
#include <cstdint>

#include "foundation/singleton.h"
#include "foundation/string.h"
#include "framework/core/event_handler.h"

struct ZwCamera;

namespace KZ::Allocator {
class IAllocator;
}

namespace MIRL {
class AV_PLAYER;
class VIDEO_DRIVER;
struct FRAME;
}  // namespace MIRL

namespace TULM::Framework::Modules {

class IMovieOverlay {
 public:
  virtual ~IMovieOverlay() = default;
  virtual void OverlayInit(const char* videoFile) = 0;
  virtual void OverlayRenderInit(ZwCamera* camera) = 0;
  virtual void OverlayRender(std::uint32_t ms, ZwCamera* camera) = 0;
  virtual void OverlayDeInit() = 0;
};

struct MoviePlayParameters {
  static constexpr std::uint32_t kLoop = 0x1;
  static constexpr std::uint32_t kNoSound = 0x2;
  static constexpr std::uint32_t kUseDrawRect = 0x4;

  struct Rect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
  };

  MoviePlayParameters() = default;
  MoviePlayParameters(const char* video, IMovieOverlay* overlay) : m_sVideoFilename(video), m_pOverlay(overlay) {}
  void Reset();

  String m_sVideoFilename;
  String m_sAudioFilename;
  std::uint32_t m_flags = 0;
  IMovieOverlay* m_pOverlay = nullptr;
  Rect m_drawRect;
};

enum MoviePlayerState {
  MPS_IDLE = 0,
  MPS_ERROR_STARTING = 1,
  MPS_STARTING = 2,
  MPS_PLAYING = 3,
  MPS_STOPPED = 4,
  MPS_WAITING_FOR_AUDIO = 5,
  MPS_PAUSED = 6,
};

struct MovieStats {
  MovieStats();
  void StartMovie(const String& name);
  void EndMovie() {}
  void StartFrame();
  void EndFrame();

  String m_sName;
  std::uint32_t m_uNumFrames = 0;
  std::int32_t m_iStartTick = 0;
  float m_fTotalFrameTimeMS = 0;
  float m_fPeakFrameTimeMS = 0;
  std::uint32_t m_uPeakFrameIndex = 0;
  std::int32_t m_frameStartCycle = 0;
  float m_fCyclesToMS = 0;
};

// The per-message drive check of the disc-status glue above the framework
// (DVD_Status::ValidateDriveStatus(false)); start-up registers it. Until
// then there is nothing to check.
using MovieDriveCheckFn = bool (*)(bool handleMovies);
void SetMovieDriveCheck(MovieDriveCheckFn check);

extern PXD::CEventId iMsgStartMovie;  // payload: const MoviePlayParameters*
extern PXD::CEventId iMsgAbortMovie;
extern PXD::CEventId iMsgMovieEnded;

class MoviePlayer : public PXD::CEventHandler, public Singleton<MoviePlayer> {
 public:
  static constexpr std::uint32_t kVideoBufferSize = 0x100000;
  static constexpr std::uint32_t kAudioBufferSize = 204800;
  static constexpr std::uint32_t kNameSize = 128;
  // How long Unpause waits for the decoder to report its frame rate.
  static constexpr std::uint32_t kUnpauseWaitMs = 2000;
  static constexpr float kMinFrameRate = 25.0f;

  explicit MoviePlayer(KZ::Allocator::IAllocator* allocator);
  ~MoviePlayer() override;

  void HandleEvents(PXD::CMsg& msg) override;

  void OpenMovie(const MoviePlayParameters* params);
  void CloseMovie();
  void StartPlaying();
  void StopPlaying();
  void Update(ZwCamera* camera);
  void Render(ZwCamera* camera);
  bool ApplyParameters(const MoviePlayParameters* params);
  bool CreateAVPlayer();
  void DestroyAVPlayer();
  void Pause();
  void Unpause();
  bool CreateDriver(ZwCamera* camera);
  void DestroyDriver();
  void InitDriverDisplay(ZwCamera* camera);

  static void* AllocCB(const char* name, std::int32_t size, std::int32_t alignment, std::int32_t flags, std::int32_t);
  static void FreeCB(void* p);

  MoviePlayerState GetState() const { return m_state; }
  MIRL::AV_PLAYER* GetAVPlayer() const { return m_pAVPlayer; }
  MIRL::VIDEO_DRIVER* GetVideoDriver() const { return m_pVideoDriver; }
  std::uint32_t GetVideoLatencyMS() const { return m_videoLatencyMS; }
  const MoviePlayParameters& GetParameters() const { return m_parameters; }
  const MovieStats& GetStats() const { return m_stats; }

 private:
  void DriveCheck();

  KZ::Allocator::IAllocator* m_pAllocator;
  MIRL::AV_PLAYER* m_pAVPlayer = nullptr;
  MIRL::VIDEO_DRIVER* m_pVideoDriver = nullptr;
  MIRL::FRAME* m_pCurrentFrame = nullptr;
  MoviePlayerState m_state = MPS_IDLE;
  MoviePlayerState m_statePaused = MPS_IDLE;
  std::uint32_t m_videoLatencyMS = 40;
  MoviePlayParameters m_parameters;
  MovieStats m_stats;
};

}  // namespace TULM::Framework::Modules
