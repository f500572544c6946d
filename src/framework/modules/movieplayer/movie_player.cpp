/*
 * Plays one movie at a time, driven by messages. A start message checks the file names and opens
 * an AV player with its clock held; the first render message brings the camera, and Update() then
 * builds the video driver, starts the clock and draws. Later render messages draw the current
 * frame and fetch the next. An abort, an error or the end of a movie that does not loop leads
 * through StopPlaying() to CloseMovie(), which sends iMsgMovieEnded. The memory callbacks find the
 * player through its singleton pointer and give null without it.
 */
#include "framework/modules/movieplayer/movie_player.h"

#include <cstring>
#include <new>

#include "console/os.h"
#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "framework/core/graphics/tv_system.h"
#include "framework/core/host_file_system.h"
#include "framework/core/render.h"
#include "framework/modules/mirl/av_player.h"
#include "framework/modules/mirl/mirl.h"
#include "framework/modules/mirl/video_driver.h"
#include "framework/modules/sarngraph/shape/shape.h"
#include "platform/allocator/allocator.h"
#include "platform/sarncore/file.h"
#include "platform/sarncore/synctask.h"
#include "platform/startup_hooks.h"

namespace TULM::Framework::Modules {

PXD::CEventId iMsgStartMovie;
PXD::CEventId iMsgAbortMovie;
PXD::CEventId iMsgMovieEnded;

namespace {

MovieDriveCheckFn g_driveCheck = nullptr;

void SleepMs(std::uint32_t ms) { OSSleepTicks(OSMillisecondsToTicks(ms)); }

// The longest a render message waits for its frame to fall due: a clock that
// stands still (speed 0) must not hold the game loop for ever.
constexpr std::uint32_t kDecodeWaitLimitMs = 1000;

// Converts a file name for the archive device; false when nothing is left.
bool SafeName(const String& in, char (&out)[MoviePlayer::kNameSize]) {
  out[0] = '\0';
  if (in.empty()) return false;
  return TULM::Framework::SarnFileSystem::GetBigFileSafeFilename(out, sizeof(out), in.c_str()) != nullptr &&
         out[0] != '\0';
}

// The name with its extension replaced (or added).
String WithExtension(const String& name, const char* ext) {
  const char* s = name.c_str();
  const char* dot = std::strrchr(s, '.');
  const char* slash = std::strrchr(s, '/');
  const char* back = std::strrchr(s, '\\');
  if (back != nullptr && (slash == nullptr || back > slash)) slash = back;
  // A dot counts just when it follows the last separator: "a.b/intro" becomes "a.b/intro.vp6",
  // while "a/intro.old" becomes "a/intro.vp6".
  String out = (dot != nullptr && (slash == nullptr || dot > slash)) ? String(s, static_cast<std::size_t>(dot - s))
                                                                     : name;
  out.append(ext);
  return out;
}

}  // namespace

void SetMovieDriveCheck(MovieDriveCheckFn check) { g_driveCheck = check; }

void MoviePlayParameters::Reset() {
  m_sVideoFilename = "";
  m_sAudioFilename = "";
  m_flags = 0;
  m_pOverlay = nullptr;
  m_drawRect = Rect{};
}

// ---------------------------------------------------------------------------
// Statistics.

MovieStats::MovieStats() : m_fCyclesToMS(1000.0f / static_cast<float>(OS_TIMER_CLOCK)) {}

void MovieStats::StartMovie(const String& name) {
  m_sName = name;
  m_uNumFrames = 0;
  m_fTotalFrameTimeMS = 0;
  m_fPeakFrameTimeMS = 0;
  m_uPeakFrameIndex = 0;
  m_iStartTick = static_cast<std::int32_t>(OSGetTick());
}

void MovieStats::StartFrame() { m_frameStartCycle = static_cast<std::int32_t>(OSGetTick()); }

void MovieStats::EndFrame() {
  // Counted in unsigned ticks, so a frame across the timer's wrap takes its own length.
  const std::uint32_t cycles = static_cast<std::uint32_t>(OSGetTick()) - static_cast<std::uint32_t>(m_frameStartCycle);
  const float ms = static_cast<float>(cycles) * m_fCyclesToMS;
  // The index is taken before the count goes up, so it starts at 0; of equal peaks the first is
  // kept.
  if (ms > m_fPeakFrameTimeMS) {
    m_fPeakFrameTimeMS = ms;
    m_uPeakFrameIndex = m_uNumFrames;
  }
  ++m_uNumFrames;
  m_fTotalFrameTimeMS += ms;
}

// ---------------------------------------------------------------------------
// Player.

MoviePlayer::MoviePlayer(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  MIRL::mirl_sys.AllocMemFunc = &AllocCB;
  MIRL::mirl_sys.FreeMemFunc = &FreeCB;
  SarnShape::GraphObject::SetAllocator(m_pAllocator);
  m_videoLatencyMS = TULM::TVSYSTEM::TestForPAL() != 0 ? 32 : 40;
  RegisterMsg(iMsgStartMovie, "iMsgStartMovie");
  RegisterMsg(iMsgAbortMovie, "iMsgAbortMovie");
  RegisterMsg(iMsgMovieEnded, "iMsgMovieEnded");
  // iMsgDoRender is not linked here: OpenMovie() links it and CloseMovie() unlinks it, so an idle
  // player gets no render messages.
  LinkMsgOnce(iMsgStartMovie);
  LinkMsgOnce(iMsgAbortMovie);
}

// StopPlaying() comes first because the driver and the AV player are freed through the callbacks
// cleared below; the allocator itself is let go last.
MoviePlayer::~MoviePlayer() {
  StopPlaying();
  UnLinkMsg(PXD::iMsgDoRender);
  UnLinkMsg(iMsgStartMovie);
  UnLinkMsg(iMsgAbortMovie);
  UnRegisterMsg(iMsgStartMovie);
  UnRegisterMsg(iMsgAbortMovie);
  UnRegisterMsg(iMsgMovieEnded);
  MIRL::mirl_sys.AllocMemFunc = nullptr;
  MIRL::mirl_sys.FreeMemFunc = nullptr;
  SarnShape::GraphObject::SetAllocator(nullptr);
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

// Nonzero flags are passed on as the alignment offset, in a second tag chained to the alignment. A
// size of zero or less gives null.
void* MoviePlayer::AllocCB(const char*, std::int32_t size, std::int32_t alignment, std::int32_t flags, std::int32_t) {
  MoviePlayer* self = GetSingletonPtr();
  if (self == nullptr || self->m_pAllocator == nullptr || size <= 0) return nullptr;
  const KZ::TagValuePair flagTag(KZ::kTagAlignmentOffset, flags);
  KZ::TagValuePair alignTag(KZ::kTagAlignment, alignment);
  if (flags != 0) alignTag.mNext = &flagTag;
  return self->m_pAllocator->Alloc(static_cast<std::size_t>(size), alignTag);
}

void MoviePlayer::FreeCB(void* p) {
  MoviePlayer* self = GetSingletonPtr();
  if (self != nullptr && self->m_pAllocator != nullptr && p != nullptr) self->m_pAllocator->Free(p, 0);
}

void MoviePlayer::DriveCheck() {
  if (g_driveCheck != nullptr) g_driveCheck(false);
}

void MoviePlayer::HandleEvents(PXD::CMsg& msg) {
  DriveCheck();
  if (msg.IsMsg(iMsgStartMovie)) {
    OpenMovie(static_cast<const MoviePlayParameters*>(msg.pData));
  } else if (msg.IsMsg(PXD::iMsgDoRender)) {
    if (!KZ::StartupIsHBMActive()) Update(static_cast<ZwCamera*>(msg.pData));
  } else if (msg.IsMsg(iMsgAbortMovie)) {
    StopPlaying();
    CloseMovie();
  }
}

void MoviePlayer::OpenMovie(const MoviePlayParameters* params) {
  m_state = MPS_STARTING;
  if (ApplyParameters(params)) StartPlaying();
  // Linked even when the start failed: the next render message then reaches Update(), which finds
  // the error state and closes the movie, so iMsgMovieEnded is sent for a failed start too.
  LinkMsgOnce(PXD::iMsgDoRender);
}

bool MoviePlayer::ApplyParameters(const MoviePlayParameters* params) {
  if (params == nullptr || params->m_sVideoFilename.empty()) {
    m_parameters.Reset();
    m_state = MPS_ERROR_STARTING;
    return false;
  }
  char video[kNameSize];
  char audio[kNameSize];
  const bool videoOk = SafeName(WithExtension(params->m_sVideoFilename, ".vp6"), video);
  const bool hasAudio = !params->m_sAudioFilename.empty();
  const bool audioOk = !hasAudio || SafeName(params->m_sAudioFilename, audio);
  m_parameters.m_sVideoFilename = videoOk ? video : "";
  m_parameters.m_sAudioFilename = hasAudio && audioOk ? audio : "";
  m_parameters.m_flags = params->m_flags;
  m_parameters.m_pOverlay = params->m_pOverlay;
  m_parameters.m_drawRect = params->m_drawRect;
  // A named sound file must exist even when kNoSound is set, as that flag is not looked at until
  // CreateAVPlayer().
  const bool exists = videoOk && audioOk && FILE_exists(m_parameters.m_sVideoFilename.c_str()) &&
                      (!hasAudio || FILE_exists(m_parameters.m_sAudioFilename.c_str()));
  if (!exists) {
    m_parameters.Reset();
    m_state = MPS_ERROR_STARTING;
    return false;
  }
  return true;
}

void MoviePlayer::StartPlaying() {
  m_stats.StartMovie(m_parameters.m_sVideoFilename);
  if (CreateAVPlayer()) {
    if (m_parameters.m_pOverlay != nullptr) m_parameters.m_pOverlay->OverlayInit(m_parameters.m_sVideoFilename.c_str());
    // CreateAVPlayer() ended in Pause(), which left the state at MPS_PAUSED. Update() returns at
    // once in that state, so it is put back to MPS_STARTING.
    m_state = MPS_STARTING;
  } else {
    m_parameters.m_pOverlay = nullptr;
    m_state = MPS_ERROR_STARTING;
  }
}

bool MoviePlayer::CreateAVPlayer() {
  const bool noSound = (m_parameters.m_flags & MoviePlayParameters::kNoSound) != 0;
  const char* audio = noSound || m_parameters.m_sAudioFilename.empty() ? nullptr : m_parameters.m_sAudioFilename.c_str();
  // Makes two tries, with a drive check between them, when the first frame does not come; a failed
  // allocation ends at once.
  for (int attempt = 0; attempt < 2 && m_pCurrentFrame == nullptr; ++attempt) {
    if (attempt != 0) DriveCheck();
    DestroyAVPlayer();
    m_pAVPlayer = MIRL::New<MIRL::AV_PLAYER>("avplayer", m_parameters.m_sVideoFilename.c_str(),
                                             static_cast<std::int32_t>(kVideoBufferSize), audio,
                                             static_cast<std::int32_t>(kAudioBufferSize), MIRL::STREAM,
                                             noSound ? MIRL::SOUND_OFF : MIRL::SOUND_ON);
    if (m_pAVPlayer == nullptr) return false;
    m_pCurrentFrame = m_pAVPlayer->GetFirstFrame(1, static_cast<std::int32_t>(m_videoLatencyMS));
  }
  if (m_pCurrentFrame == nullptr) {
    DestroyAVPlayer();
    return false;
  }
  // The clock is held until Update() has a camera and a driver to show the frame with.
  Pause();
  return true;
}

void MoviePlayer::DestroyAVPlayer() {
  MIRL::Delete(m_pAVPlayer);
  m_pAVPlayer = nullptr;
  m_pCurrentFrame = nullptr;
}

void MoviePlayer::Update(ZwCamera* camera) {
  if (m_state == MPS_PAUSED) return;
  if (m_state == MPS_STARTING || m_pVideoDriver == nullptr) {
    if (m_pAVPlayer != nullptr && CreateDriver(camera)) {
      if (m_parameters.m_pOverlay != nullptr) m_parameters.m_pOverlay->OverlayRenderInit(camera);
      // Blocks for half a second or more, and sets MPS_ERROR_STARTING when no frame rate turns up,
      // hence the test before MPS_PLAYING.
      Unpause();
      if (m_state != MPS_ERROR_STARTING) m_state = MPS_PLAYING;
    } else {
      m_state = MPS_ERROR_STARTING;
    }
  }
  if (m_state != MPS_ERROR_STARTING && m_pVideoDriver != nullptr) {
    Render(camera);
  } else {
    StopPlaying();
    CloseMovie();
  }
}

void MoviePlayer::Render(ZwCamera* camera) {
  KZ::Thread::Mutex& swap = PXD::MainLoop::Render::g_swapMutex;
  const bool held = swap.HasLock();
  // The swap lock is let go because the wait below can last up to a second. Nothing returns
  // between here and the matching Lock(), which runs just when the lock was held on entry.
  if (held) swap.Unlock();
  m_stats.StartFrame();
  // After the last frame the state is MPS_WAITING_FOR_AUDIO and m_pCurrentFrame is null; ReDraw()
  // then repaints the frame the driver still holds, where Draw() would release it.
  if (m_state == MPS_PLAYING) {
    m_pVideoDriver->Draw(m_pCurrentFrame);
  } else {
    m_pVideoDriver->ReDraw();
  }
  MIRL::DECODER* decoder = m_pAVPlayer->GetDecoder();
  const float rate = decoder != nullptr ? decoder->GetFrameRate() : 0.0f;
  if (m_parameters.m_pOverlay != nullptr) {
    // Frame 50 at 25 a second is passed as 2000 ms; without a rate the overlay gets 0.
    const float ms = rate > 0.0f ? 1000.0f * static_cast<float>(m_pAVPlayer->GetCurFrame()) / rate : 0.0f;
    m_parameters.m_pOverlay->OverlayRender(static_cast<std::uint32_t>(ms), camera);
  }
  bool finished = false;
  if (m_pCurrentFrame != nullptr) {
    m_pVideoDriver->CompleteDraw();
    const float goal = m_pAVPlayer->GetGoalFrame();
    // A new frame is fetched once the goal has passed the current one: after frame 12 a goal of
    // 12.5 fetches, while 12.0 keeps the frame. The second test lets a goal still in frame 0
    // through.
    if (goal > static_cast<float>(m_pAVPlayer->GetCurFrame()) || static_cast<std::uint32_t>(goal) == 0)
      m_pCurrentFrame = m_pAVPlayer->GetFrame(goal);
    // Wait for the next frame to fall due; sleeping (not only yielding) lets
    // a virtual clock move on.
    const OSTime limit = OSGetTime() + OSMillisecondsToTicks(kDecodeWaitLimitMs);
    while (m_pCurrentFrame != nullptr && rate > 0.0f && !m_pAVPlayer->IsTimeForDecode() && OSGetTime() < limit) {
      DriveCheck();
      SYNCTASK_run();
      SleepMs(1);
    }
    m_state = MPS_PLAYING;
  }
  if (m_pCurrentFrame == nullptr) {
    if (m_pAVPlayer->IsAudioFinished()) {
      finished = true;
    } else {
      m_state = MPS_WAITING_FOR_AUDIO;
    }
  }
  m_stats.EndFrame();
  if (held) swap.Lock();
  // Teardown waits until here because StopPlaying() destroys the objects used above. A looping
  // movie restarts with the parameters it has, sends no iMsgMovieEnded, and gets a new driver at
  // the next render message.
  if (finished) {
    StopPlaying();
    if ((m_parameters.m_flags & MoviePlayParameters::kLoop) != 0) {
      StartPlaying();
    } else {
      CloseMovie();
    }
  }
}

// The driver goes first, because its destructor hands its frame back through the AV player's
// decoder. The overlay is closed just when a player exists, so a second call does not close it
// twice.
void MoviePlayer::StopPlaying() {
  DestroyDriver();
  if (m_parameters.m_pOverlay != nullptr && m_pAVPlayer != nullptr) m_parameters.m_pOverlay->OverlayDeInit();
  DestroyAVPlayer();
  m_stats.EndMovie();
  m_state = MPS_STOPPED;
}

void MoviePlayer::CloseMovie() {
  UnLinkMsg(PXD::iMsgDoRender);
  m_parameters.Reset();
  m_state = MPS_IDLE;
  // Sent last, so that a receiver starting another movie during the send does not have its state
  // and parameters cleared afterwards.
  PXD::SendMsg(iMsgMovieEnded);
}

void MoviePlayer::Pause() {
  // A second pause would store MPS_PAUSED as the state to return to, and Unpause() could then not
  // leave it.
  if (m_state == MPS_PAUSED) return;
  m_statePaused = m_state;
  m_state = MPS_PAUSED;
  if (m_pAVPlayer != nullptr) {
    m_pAVPlayer->Pause();
    m_pAVPlayer->SetSpeed(0);
  }
}

void MoviePlayer::Unpause() {
  MIRL::DECODER* decoder = m_pAVPlayer != nullptr ? m_pAVPlayer->GetDecoder() : nullptr;
  auto rate = [&] { return decoder != nullptr ? decoder->GetFrameRate() : 0.0f; };
  SleepMs(500);
  // Bounded: the decoder reports 0 until it has read the header.
  std::uint32_t waited = 0;
  // This wait runs with the clock still stopped, so it drops no frames. A movie slower than the
  // minimum stays here up to the limit.
  while (rate() < kMinFrameRate && waited < kUnpauseWaitMs) {
    SleepMs(250);
    waited += 250;
  }
  if (m_pAVPlayer != nullptr) {
    m_pAVPlayer->SetSpeed(MIRL::kMovieSpeedNormal);
    m_pAVPlayer->UnPause();
  }
  // A movie slower than 25 a second that has its rate is not held again
  // with its clock running (it would start behind and drop frames).
  waited = rate() > 0.0f ? kUnpauseWaitMs : 0;
  // Waits just when the decoder still reports 0, giving it a second spell, this time with the
  // clock running.
  while (rate() < kMinFrameRate && waited < kUnpauseWaitMs) {
    SleepMs(25);
    waited += 25;
  }
  // A slower movie plays at its own rate; one without a rate cannot play.
  m_state = rate() > 0.0f ? m_statePaused : MPS_ERROR_STARTING;
}

bool MoviePlayer::CreateDriver(ZwCamera* camera) {
  DestroyDriver();
  m_pVideoDriver =
      MIRL::ZW_VD_create(m_pAVPlayer != nullptr ? m_pAVPlayer->GetDecoder() : nullptr, m_pCurrentFrame, MIRL::VD_YUY2,
                         camera);
  if (m_pVideoDriver == nullptr) return false;
  InitDriverDisplay(camera);
  return true;
}

void MoviePlayer::DestroyDriver() {
  MIRL::Delete(m_pVideoDriver);
  m_pVideoDriver = nullptr;
}

void MoviePlayer::InitDriverDisplay(ZwCamera* camera) {
  float x = 0, y = 0, w = 0, h = 0;
  if ((m_parameters.m_flags & MoviePlayParameters::kUseDrawRect) != 0) {
    x = static_cast<float>(m_parameters.m_drawRect.x);
    y = static_cast<float>(m_parameters.m_drawRect.y);
    w = static_cast<float>(m_parameters.m_drawRect.width);
    h = static_cast<float>(m_parameters.m_drawRect.height);
  } else if (ZwRaster* raster = camera != nullptr ? ZwCameraGetRaster(camera) : nullptr) {
    w = static_cast<float>(raster->width);
    h = static_cast<float>(raster->height);
  }
  auto* driver = static_cast<MIRL::ZW_VD_DRIVER_GC*>(m_pVideoDriver);
  const float pw = driver->m_shpw, ph = driver->m_shph;
  if (pw <= 0 || ph <= 0) return;
  // SetPosition() adds half the scaled size, so half is taken off here. A 640 x 360 picture on a
  // 640 x 480 raster gets scales of 1 and 1.33 and the position (-320, -240), which puts its
  // corner at (0, 0). With neither a rectangle nor a raster the quad has no size.
  driver->SetScale(w / pw, h / ph);
  driver->SetPosition(x - 0.5f * w, y - 0.5f * h, 0);
}

}  // namespace TULM::Framework::Modules
