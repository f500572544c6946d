/*
 * Plays a video in the middle of the game and gives the game back afterwards. The play message
 * starts a chain of states: wait until no screen fade is active, pause the logic and fade to
 * black, play the movie with the world stopped, then restore. Messages drive the steps and are
 * linked only while a step waits for them: the running tick, the fade's completion, then the
 * paused tick and the movie's end. What is taken from the game is recorded in flags, so
 * RestoreGame can be called from different states and undo only what was done.
 */
#include "modules/ingamevideo/in_game_video_player.h"

#include <cstring>

#include "effects/core/vfx_manager.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/graphics/zone_world.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/movieplayer/movie_player.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/qmhud.h"
#include "modules/worldgraph/world_graph.h"
#include "modules/worldgraph/world_graph_manager.h"
#include "platform/debug/debug_channel.h"
#include "system/ui/movie_subtitle_manager.h"
#include "system/ui/subtitle_manager.h"
#include "system/ui/ui_startup_hooks.h"
#include "system/ui/ui_video_interface.h"

namespace TULM::Modules {
namespace {

namespace FM = Framework::Modules;

// What the player does goes to the run's report, beside the objects' lines.
KZ::Core::Debug::Channel& VideoChannel() { return Framework::SimManager::ReportChannel(); }

// A part of a video's name from data: no parent steps, drive or root.
bool SafePart(const char* part) {
  // A null part passes and counts as empty. "movies/intro" is accepted; "/intro", "a/../b" and
  // "c:intro" are refused, and so is "a..b", because two dots are refused anywhere.
  if (part == nullptr) return true;
  return part[0] != '/' && part[0] != '\\' && std::strstr(part, "..") == nullptr && std::strchr(part, ':') == nullptr;
}

}  // namespace

InGameVideoPlayer::InGameVideoPlayer(const PXD::CAttributePacket& packet) : Base(packet) {}

InGameVideoPlayer::~InGameVideoPlayer() {
  // A level unloading during the fade or the video must not leave the game
  // paused, black, unrendered and without its HUD.
  // The movie's end notice must not reach a player half destroyed.
  if (IsLinked(FM::iMsgMovieEnded)) UnLinkMsg(FM::iMsgMovieEnded);
  if (m_state != INACTIVE) {
    // Before PLAYING no movie has been asked for, so there is none to abort.
    if (m_state == PLAYING || m_state == SKIPPING) PXD::SendMsg(FM::iMsgAbortMovie);
    RestoreGame(false);
  }
  if (!m_playEvent.IsNull()) {
    if (IsLinked(m_playEvent)) UnLinkMsg(m_playEvent);
    UnRegisterMsg(m_playEvent);
  }
  if (IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
  if (IsLinked(PXD::iMsgPausedTick)) UnLinkMsg(PXD::iMsgPausedTick);
  if (IsLinked(iMsgFadeComplete)) UnLinkMsg(iMsgFadeComplete);
}

PXD::CAttributeHandler* InGameVideoPlayer::MakeNew(const PXD::CAttributePacket& packet) {
  return new InGameVideoPlayer(packet);
}

bool InGameVideoPlayer::QueryInterface(std::uint32_t id, void*& out) {
  if (id == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(id, out);
}

void InGameVideoPlayer::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdPlayMessage: ReplaceLinkedMsg(m_playEvent, it->GetAs_char_ptr()); break;
      case kCmdVideoName: m_sVideoName = it->GetAs_char_ptr(); break;
      case kCmdVideoPath: m_sVideoPath = it->GetAs_char_ptr(); break;
      default: break;
    }
  }
}

void InGameVideoPlayer::HandleEvents(PXD::CMsg& msg) {
  // The base class sees each message first, including those handled below.
  Base::HandleEvents(msg);
  if (!m_playEvent.IsNull() && msg.IsMsg(m_playEvent)) {
    StartRequested();
  } else if (msg.IsMsg(PXD::iMsgRunningTick)) {
    const ScreenFX* fx = ScreenFX::GetSingletonPtr();
    // While another fade is active the tick stays linked and the test is repeated on the next one.
    // Without the effects module there is no fade to wait for.
    if (fx == nullptr || !fx->fade.active) {
      // Unlinked before the fade starts, so the start happens once per request.
      UnLinkMsg(PXD::iMsgRunningTick);
      StartPreFade();
    }
  } else if (msg.IsMsg(iMsgFadeComplete)) {
    // A fade that completes in another state is not the one this player waits for.
    if (m_state == PREFADE) PreFadeComplete();
  } else if (msg.IsMsg(PXD::iMsgPausedTick)) {
    // The logic is paused during the video, so the skip check hangs on the paused tick instead of
    // the running one.
    CheckForUserSkip();
  } else if (msg.IsMsg(FM::iMsgMovieEnded)) {
    VideoDone();
  }
}

// Only an idle player starts; each start has its own 2 s before a skip.
void InGameVideoPlayer::StartRequested() {
  if (m_state != INACTIVE) return;
  m_state = WAIT_TO_START;
  m_playTimeElapsedSec = 0.0f;
  // Goes up with the request, before anything is visible, and comes down in RestoreGame.
  s_isPlaying = true;
  LinkMsgOnce(PXD::iMsgRunningTick);
}

void InGameVideoPlayer::StartPreFade() {
  m_state = PREFADE;
  VideoChannel().Print("InGameVideoPlayer: \"%s\": the logic paused, fading to black\n", m_sVideoName.c_str());
  // Running is later called with the same reason, which ends this pause.
  PXD::MainLoop::Logic::Paused(kPauseReason);
  m_pausedLogic = true;
  // Linked before the fade is started, so its completion cannot be missed.
  LinkMsgOnce(iMsgFadeComplete);
  if (ScreenFX* fx = ScreenFX::GetSingletonPtr()) {
    fx->SuppressLoadingScreen(CONTEXT_IN_GAME_VIDEO);
    m_suppressedLoading = true;
    fx->ScreenFadeIn(s_gameFadeColor, kFadeSec, true, CONTEXT_IN_GAME_VIDEO);
    // Tells RestoreGame that this player's black may still cover the screen; PreFadeComplete
    // clears it when it lifts the black.
    m_heldFade = true;
  }
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    hud->m_flags |= kHudFlagSpecialScreen;
    m_setHudFlag = true;
  }
}

void InGameVideoPlayer::PreFadeComplete() {
  if (IsLinked(iMsgFadeComplete)) UnLinkMsg(iMsgFadeComplete);
  // Comes before the black is lifted, so that the world is no longer rendered and does not flash
  // up between fade and movie.
  StartVideo();
  if (ScreenFX* fx = ScreenFX::GetSingletonPtr()) {
    fx->ScreenFadeOut(s_gameFadeColor, 0.0f, true, CONTEXT_IN_GAME_VIDEO);
    m_heldFade = false;
  }
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    hud->Suppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_INGAME_VIDEO);
    m_suppressedHud = true;
  }
  Fulgor::VFXManager::HideAll(nullptr);
  m_hidEffects = true;
  if (auto* subtitles = SubtitleManager::GetSingletonPtr()) {
    subtitles->SetSuppress(true);
    m_suppressedSubtitles = true;
  }
}

// Joins folder and name with a slash, then tidies the path and drops the extension: "movies" and
// "intro.mov" are joined as "movies/intro.mov" and lead to "movies/intro". On refusal it returns
// false and leaves out empty.
bool InGameVideoPlayer::BuildVideoFileName(const char* folder, const char* name, String& out) {
  out = "";
  if (!SafePart(folder) || !SafePart(name)) return false;
  const std::size_t folderLength = folder != nullptr ? std::strlen(folder) : 0;
  const std::size_t nameLength = name != nullptr ? std::strlen(name) : 0;
  // Counts the slash and leaves room for a terminator. "movies" and "intro.mov" count 6 + 1 + 9 =
  // 16, which must be below kMaxVideoPath; the extension counts although it is dropped later.
  if (folderLength + 1 + nameLength >= kMaxVideoPath) return false;
  out = folder != nullptr ? folder : "";
  out.append("/");
  out.append(name != nullptr ? name : "");
  out.fix_file_path();
  out.strip_extension();
  return true;
}

void InGameVideoPlayer::StartVideo() {
  m_state = PLAYING;
  if (WorldGraph* graph = WorldGraphManager::GetGraph()) graph->Suspend();
  if (ZoneWorld* world = ZoneWorld::GetSingletonPtr()) world->m_bRenderEnabled = false;
  m_stoppedWorld = true;
  FM::MoviePlayParameters params;
  if (BuildVideoFileName(m_sVideoPath.c_str(), m_sVideoName.c_str(), params.m_sVideoFilename)) {
    // The movie draws its own subtitles through this overlay; the ordinary subtitle manager is
    // suppressed separately.
    params.m_pOverlay = MovieSubtitleManager::GetSingletonPtr();
    VideoChannel().Print("InGameVideoPlayer: \"%s\" plays\n", params.m_sVideoFilename.c_str());
    PXD::SendMsg(FM::iMsgStartMovie, &params);
  } else {
    VideoChannel().Print("InGameVideoPlayer: video \"%s\" in \"%s\" refused\n", m_sVideoName.c_str(),
                         m_sVideoPath.c_str());
  }
  LinkMsgOnce(FM::iMsgMovieEnded);
  LinkMsgOnce(PXD::iMsgPausedTick);
  // A refused name has no movie to wait for.
  if (params.m_sVideoFilename.length() == 0) VideoDone();
}

void InGameVideoPlayer::CheckForUserSkip() {
  // Once a skip is under way, further presses are ignored until the movie has ended.
  if (m_state != PLAYING) return;
  Framework::InputDeviceManager* input = Framework::InputDeviceManager::GetSingletonPtr();
  const unsigned controller = UI::UILockedControllerId();
  const auto mask = static_cast<std::uint16_t>(Vyx::UIVideoInterface::s_uMovieSkipButtons);
  if (m_playTimeElapsedSec < kSkipDelaySec) {
    // Adds up frame time: at 60 frames a second, 2 s take about 120 ticks. The tick that completes
    // the delay returns as well, so a skip is possible from the next one at the earliest.
    m_playTimeElapsedSec += Time::g_frameTimeSec;
    // A button already held when the delay ends does not skip.
    if (m_playTimeElapsedSec >= kSkipDelaySec && input != nullptr) input->IgnoreUntilButtonReleased(controller, mask);
    return;
  }
  if (input != nullptr && input->CheckButtonsANY(controller, mask, 2)) {
    // The press that skips is used up here, so it does not also act on the game that comes back.
    input->IgnoreUntilButtonReleased(controller, mask);
    SkipVideo();
  }
}

void InGameVideoPlayer::SkipVideo() {
  // Only asks for the movie to stop. The game is restored when the end message arrives, and this
  // state tells VideoDone that the player skipped.
  m_state = SKIPPING;
  VideoChannel().Print("InGameVideoPlayer: \"%s\" skipped\n", m_sVideoName.c_str());
  PXD::SendMsg(FM::iMsgAbortMovie);
}

void InGameVideoPlayer::VideoDone() {
  if (IsLinked(PXD::iMsgPausedTick)) UnLinkMsg(PXD::iMsgPausedTick);
  if (IsLinked(FM::iMsgMovieEnded)) UnLinkMsg(FM::iMsgMovieEnded);
  // The state must be read before RestoreGame resets it: a video that ran to its end fades back
  // from black, a skipped one returns at once.
  RestoreGame(m_state != SKIPPING);
}

// Undoes the steps according to their flags and clears each flag, so a second call does not
// release anything twice.
void InGameVideoPlayer::RestoreGame(bool fadeBack) {
  if (IsLinked(iMsgFadeComplete)) UnLinkMsg(iMsgFadeComplete);
  if (IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
  if (m_stoppedWorld) {
    if (ZoneWorld* world = ZoneWorld::GetSingletonPtr()) world->m_bRenderEnabled = true;
    if (WorldGraph* graph = WorldGraphManager::GetGraph()) graph->Resume();
    m_stoppedWorld = false;
  }
  if (ScreenFX* fx = ScreenFX::GetSingletonPtr()) {
    if (fadeBack) {
      // The black was lifted when the movie started, so it is put back in no time to give the
      // fade-out something to fade from.
      fx->ScreenFadeIn(s_gameFadeColor, 0.0f, true, CONTEXT_IN_GAME_VIDEO);
      fx->ScreenFadeOut(s_gameFadeColor, kFadeSec, true, CONTEXT_IN_GAME_VIDEO);
    } else if (m_heldFade) {
      fx->ScreenFadeOut(s_gameFadeColor, 0.0f, true, CONTEXT_IN_GAME_VIDEO);
      // A fade that had only begun is not lifted by the fade-out: end it here
      // unless another context holds it.
      if (fx->fade.m_context == 0 && fx->fade.active && fx->fade.direction == ScreenFX::DIRECTION_IN)
        fx->fade.Stop(0.0f);
    }
    // Clears this context's bit alone; other contexts keep their hold on the loading screen. If
    // the bit were 4, a mask of 6 would become 2.
    if (m_suppressedLoading) fx->fade.suppressedLoadingScreenContexts &= ~std::uint32_t{CONTEXT_IN_GAME_VIDEO};
  }
  m_heldFade = m_suppressedLoading = false;
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    // Touched only if this player set the flag.
    if (m_setHudFlag) hud->m_flags &= ~kHudFlagSpecialScreen;
    if (m_suppressedHud) hud->UnSuppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_INGAME_VIDEO, false);
  }
  m_setHudFlag = m_suppressedHud = false;
  if (m_suppressedSubtitles) {
    if (auto* subtitles = SubtitleManager::GetSingletonPtr()) subtitles->SetSuppress(false);
    m_suppressedSubtitles = false;
  }
  if (m_hidEffects) {
    Fulgor::VFXManager::ShowAll(nullptr);
    m_hidEffects = false;
  }
  // The logic runs again only after world, screen, HUD, subtitles and effects have been given
  // back.
  if (m_pausedLogic) {
    PXD::MainLoop::Logic::Running(kPauseReason);
    m_pausedLogic = false;
  }
  m_state = INACTIVE;
  s_isPlaying = false;
  VideoChannel().Print("InGameVideoPlayer: \"%s\" over: the game restored%s\n", m_sVideoName.c_str(),
                       fadeBack ? ", fading back from black" : "");
}

}  // namespace TULM::Modules
