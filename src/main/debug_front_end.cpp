#include "main/debug_front_end.h"

#include <cstdio>
#include <cstdlib>

#include "console/os.h"

#include "foundation/parse/string_compare.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/stream_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "main/arguments.h"
#include "main/boot_log.h"
#include "main/main_loop.h"
#include "main/main_loops.h"
#include "main/rvl/home_button.h"
#include "modules/player/player.h"
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"
#include "savedata/memcard_handler.h"
#include "savedata/save_game.h"
#include "system/ui/pause_loader.h"
#include "system/ui/pelvan_event_handler.h"
#include "system/ui/ui_front_end_screen.h"
#include "system/ui/ui_game_data.h"
#include "system/ui/ui_pause_screen.h"
#include "system/ui/ui_popup.h"
#include "system/ui/ui_screen_manager.h"

namespace TULM::Main {

namespace {

// The pause lock of the host's pause key.
constexpr unsigned int kPauseKeyLock = 1;

// "the player stands at (x, y, z)" into `out`, or "there is no player".
void DescribePlayerPlace(char (&out)[80]) {
  if (const Modules::Player* player = Modules::GetFirstPlayer()) {
    const ZwV3d at = player->GetPosition();
    std::snprintf(out, sizeof out, "the player stands at (%.2f, %.2f, %.2f)", static_cast<double>(at.x),
                  static_cast<double>(at.y), static_cast<double>(at.z));
  } else {
    std::snprintf(out, sizeof out, "there is no player");
  }
}

// A positive frame count, or 0 for anything else.
std::uint32_t FrameCount(const char* text) {
  char* end = nullptr;
  const unsigned long frames = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || frames == 0 || frames > 0xFFFFFFFFul) return 0;
  return static_cast<std::uint32_t>(frames);
}

}  // namespace

void DebugFrontEnd::Configure() {
  const std::uint32_t count = Arguments::Number();
  for (std::uint32_t i = 0; i < count; ++i) {
    const char* arg = Arguments::Get(i);
    const bool launch = SafeStricmp(arg, "-launch") == 0;
    if ((launch || SafeStricmp(arg, "-map") == 0) && i + 2 < count) {
      // "-map" may name a later map: an optional count of levels follows.
      const std::uint32_t levels = !launch && i + 3 < count ? FrameCount(Arguments::Get(i + 3)) : 0;
      if (m_mapCount < kMaxMaps) {
        if (launch) m_launchIndex = m_mapCount;
        m_maps[m_mapCount++] = {Arguments::Get(i + 1), Arguments::Get(i + 2), levels};
      } else {
        Log().Print("front end: more than %d maps: \"%s\" with \"%s\" ignored\n", kMaxMaps, Arguments::Get(i + 1),
                    Arguments::Get(i + 2));
      }
      i += levels != 0 ? 3 : 2;
    } else if (SafeStricmp(arg, "-menuexit") == 0 && i + 1 < count) {
      m_menuExitAfter = FrameCount(Arguments::Get(i + 1));
      ++i;
    } else if (SafeStricmp(arg, "-challenge") == 0 && i + 1 < count) {
      m_challenge = Arguments::Get(i + 1);
      ++i;
    } else if (SafeStricmp(arg, "-loadgame") == 0) {
      // An optional count of levels follows.
      const std::uint32_t levels = i + 1 < count ? FrameCount(Arguments::Get(i + 1)) : 0;
      if (levels != 0) ++i;
      if (m_loadUses < kMaxLoadUses) m_loadAfterLevels[m_loadUses++] = levels;
    } else if (SafeStricmp(arg, "-savespot") == 0 && i + 1 < count) {
      const std::uint32_t after = FrameCount(Arguments::Get(i + 1));
      // An optional level follows: the frames then count from its start.
      const std::uint32_t level = i + 2 < count ? FrameCount(Arguments::Get(i + 2)) : 0;
      if (after != 0 && m_saveSpotUses < kMaxSaveSpotUses) {
        m_saveSpotAfter[m_saveSpotUses] = after;
        m_saveSpotLevel[m_saveSpotUses++] = level;
      }
      i += level != 0 ? 2 : 1;
    } else if (SafeStricmp(arg, "-facecreation") == 0 && i + 1 < count) {
      m_faceCreationAfter = FrameCount(Arguments::Get(i + 1));
      ++i;
    } else if (SafeStricmp(arg, "-pause") == 0 && i + 2 < count) {
      m_pauseAfter = FrameCount(Arguments::Get(i + 1));
      m_pauseFrames = FrameCount(Arguments::Get(i + 2));
      if (m_pauseFrames == 0) m_pauseAfter = 0;
      i += 2;
    }
  }
}

void DebugFrontEnd::AfterPoll(MainLoopManager& manager) {
  IMainLoop* current = manager.GetCurrent();
  auto* frontEnd =
      static_cast<MainLoop::FrontendMainLoop*>(manager.Get(MainLoopManager::IdFromName("FrontendMainLoop")));
  auto* game = static_cast<MainLoop::GameMainLoop*>(manager.Get(MainLoopManager::IdFromName("GameMainLoop")));
  if (current == nullptr) return;
  // The front end reopened after a level makes its screen anew, which may
  // stand where the last one stood: each one is given the map.
  if (current != frontEnd) m_namedScreen = nullptr;
  if (current == frontEnd) {
    if (m_levelPlaying) {
      m_levelPlaying = false;
      Log().Print("front end: back from the level after %u frames of play, next state %d\n", m_playedFrames,
                  static_cast<int>(UI::UIFrontEndScreen::GetNextState()));
    }
    UI::UIFrontEndScreen* screen = UI::UIFrontEndScreen::GetSingletonPtr();
    // The map of "-launch" or "-map" is the one the front-end screen
    // launches: the last one given whose count of levels has been played.
    const MapChoice* map = nullptr;
    for (int i = 0; i < m_mapCount; ++i)
      if (m_maps[i].afterLevels <= m_levelsPlayed) map = &m_maps[i];
    if (map != nullptr && screen != nullptr && (screen != m_namedScreen || map != m_namedMap)) {
      screen->SetMapName(map->folder, map->streams);
      if (map != m_namedMap && m_namedMap != nullptr)
        Log().Print("front end: map \"%s\" with \"%s\" from level %u on\n", map->folder, map->streams,
                    m_levelsPlayed + 1);
      m_namedScreen = screen;
      m_namedMap = map;
    }
    const UI::UIPopupScreen* popup = UI::UIPopupScreen::GetSingletonPtr();
    // A save the start-up check found (kept over a power-off) can be loaded
    // from the first main menu; otherwise a level has to return first, or
    // as many levels as the use names.
    const bool saveAtBoot =
        Persist::MemcardHandler::m_bFirstBootupCheckDone && !Persist::MemcardHandler::m_bNoSaveOnBootup;
    const bool loadDue = m_loadUsed < m_loadUses &&
                         (m_loadAfterLevels[m_loadUsed] == 0 ? m_levelsPlayed > 0 || saveAtBoot
                                                             : m_levelsPlayed >= m_loadAfterLevels[m_loadUsed]);
    if (loadDue && screen != nullptr && screen->IsVisible() && UI::UIFrontEndScreen::GetCurrentState() == 6 &&
        (popup == nullptr || !popup->IsVisible())) {
      Log().Print("front end: main menu: load game chosen at %u ms\n", TULM::Time::g_elapsedTimeMSec);
      screen->SetMainMenuOption(2);
      ++m_loadUsed;
      m_loadChosen = true;
      // The save this load brings back is reported afresh.
      m_restoreReported = false;
      m_placeReported = false;
    }
    // The front-end screen's wrist-strap notice: the HOME menu is allowed
    // one second after it is first shown.
    if (HomeButton::CriticalWristStrapEndTime == 0 && !frontEnd->IsLoading()) {
      const auto now = static_cast<std::uint32_t>(OSTicksToMilliseconds(OSGetTime()));
      HomeButton::CriticalWristStrapEndTime = now + 1000 != 0 ? now + 1000 : 1;
    }
    // The challenge of "-challenge" is chosen as the front end's challenge
    // menu chooses one, once the front end's stream (whose menu entries
    // carry the challenges' ids) has spawned: it runs once the game loop
    // has spawned the world.
    if (m_challenge != nullptr && !m_challengeChosen && !frontEnd->IsLoading()) {
      if (Modules::ZidAvoChallengeManager* challenges = Modules::ZidAvoChallengeManager::GetSingletonPtr()) {
        m_challengeChosen = true;
        if (Common::guidstr_t::IsGUID(m_challenge)) {
          challenges->SetPendingChallengeID(Common::guid128_t(Common::guidstr_t(m_challenge)));
          Log().Print("front end: challenge %s chosen\n", m_challenge);
        } else {
          Log().Print("front end: \"%s\" is no challenge id\n", m_challenge);
        }
      }
    }
    if (m_launchIndex >= 0 && !m_launched && !frontEnd->IsLoading()) {
      const MapChoice& launch = m_maps[m_launchIndex];
      Log().Print("front end: launching map \"%s\" with \"%s\"\n", launch.folder, launch.streams);
      frontEnd->LaunchMap(launch.folder, launch.streams);
      m_launched = true;
      m_launchTime = OSGetTime();
    }
  } else if (current == game && !game->IsLoading()) {
    if (!m_levelPlaying) {
      m_levelPlaying = true;
      ++m_levelsPlayed;
      m_levelStartFrame = m_playedFrames;
      // The start gate has gone: what the level holds when play begins.
      auto* sim = TULM::Framework::SimManager::GetSingletonPtr();
      auto* streams = TULM::Framework::StreamManager::GetSingletonPtr();
      char since[48] = "";
      if (m_launched && m_levelsPlayed == 1)
        std::snprintf(since, sizeof since, ", %u ms after the map request",
                      static_cast<unsigned>(OSTicksToMilliseconds(OSGetTime() - m_launchTime)));
      Log().Print("start gate gone: %u objects, %u streams dispatched%s\n", sim != nullptr ? sim->GetNumEntities() : 0u,
                  streams != nullptr ? streams->GetNumDispatchedStreams() : 0u, since);
      if (m_loadChosen) ReportLoadedSave(false);
    }
    if (m_loadChosen && !m_restoreReported) ReportLoadedSave(true);
    if (m_restoreReported && !m_placeReported) ReportRestoredPlace();
    ++m_playedFrames;
    ReportPauseRoad();
    // The logic changes state in its own poll, after this frame's time
    // step: the frames the simulation clock stood still, and the game time
    // it lost, are known once it moves again.
    const std::uint32_t sim = TULM::Time::g_simTimeElapsedMSec;
    // The player's saving state asks the spot on the frames the simulation
    // runs: the save and load screen keeps it paused while it is up.
    if (m_saving && sim != m_lastSimTime && Modules::SaveGame::SaveProcessCleanUp()) {
      m_saving = false;
      Log().Print("save spot: the save process ended after %u frames of play (game time %u ms)\n", m_playedFrames,
                  TULM::Time::g_elapsedTimeMSec);
    }
    if (m_paused || m_resumed) {
      if (sim == m_lastSimTime) {
        ++m_heldFrames;
      } else if (m_resumed) {
        const std::uint32_t held = TULM::Time::g_elapsedTimeMSec - sim - m_pauseLag;
        Log().Print("pause key: the simulation stood still for %u frames, %u ms of game time\n", m_heldFrames, held);
        m_resumed = false;
      }
    }
    m_lastSimTime = sim;
    if (m_pauseAfter != 0 && !m_paused && m_pausedFrames == 0 && m_playedFrames >= m_pauseAfter) {
      Log().Print("pause key: logic paused at simulation time %u ms (game time %u ms)\n",
                  TULM::Time::g_simTimeElapsedMSec, TULM::Time::g_elapsedTimeMSec);
      m_pauseLag = TULM::Time::g_elapsedTimeMSec - TULM::Time::g_simTimeElapsedMSec;
      PXD::MainLoop::Logic::Paused(kPauseKeyLock);
      m_paused = true;
    } else if (m_paused && ++m_pausedFrames >= m_pauseFrames) {
      PXD::MainLoop::Logic::Running(kPauseKeyLock);
      Log().Print("pause key: logic running again at simulation time %u ms (game time %u ms)\n",
                  TULM::Time::g_simTimeElapsedMSec, TULM::Time::g_elapsedTimeMSec);
      m_resumed = true;
      m_paused = false;
    }
    if (!m_saving && SaveSpotDue()) {
      ++m_saveSpotUsed;
      if (Modules::SaveGame* spot = Modules::SaveGame::GetFirst()) {
        char place[80];
        DescribePlayerPlace(place);
        Log().Print("save spot: used after %u frames of play (game time %u ms), %s\n", m_playedFrames,
                    TULM::Time::g_elapsedTimeMSec, place);
        spot->StartSaveProcess();
        m_saving = true;
        // A question the popup screen cannot show is answered at once.
        if (Modules::SaveGame::m_bSavingProcessCompleted) Log().Print("save spot: the question was not shown\n");
      } else {
        Log().Print("save spot: none in the level\n");
      }
    }
    // A dialogue's face-creation action fades into the face-creation screen;
    // the test maps have no dialogue to run it.
    if (m_faceCreationAfter != 0 && !m_faceCreationAsked && m_playedFrames >= m_faceCreationAfter) {
      m_faceCreationAsked = true;
      if (UI::UIScreenManagerEventHandler* handler = UI::UIScreenManagerEventHandler::GetSingletonPtr()) {
        Log().Print("face creation: fade asked after %u frames of play (game time %u ms)\n", m_playedFrames,
                    TULM::Time::g_elapsedTimeMSec);
        handler->FadeToPelvanScreen();
        if ((handler->m_flags & UI::UIScreenManagerEventHandler::kFadeToPelvan) == 0)
          Log().Print("face creation: the fade was refused\n");
      }
    }
    ReportFaceCreation();
    if (m_menuExitAfter != 0 && !m_exitAsked && m_playedFrames >= m_menuExitAfter) {
      Log().Print("pause menu: quit to the front end after %u frames of play\n", m_playedFrames);
      // As the quit answered yes: the front end goes on from its face-creation
      // loading state and the start-up check of the save data runs again.
      UI::UIFrontEndScreen::SetNextStateToPelvanLoadingScreen();
      if (Persist::MemcardHandler* memcard = Persist::MemcardHandler::GetSingletonPtr()) {
        memcard->ResetMemoryCardAssosciation();
        memcard->ForgetBootupSuccess();
      }
      game->MenuExit();
      m_exitAsked = true;
    }
  }
}

bool DebugFrontEnd::SaveSpotDue() const {
  if (m_saveSpotUsed >= m_saveSpotUses) return false;
  const std::uint32_t after = m_saveSpotAfter[m_saveSpotUsed];
  const std::uint32_t level = m_saveSpotLevel[m_saveSpotUsed];
  if (level == 0) return m_playedFrames >= after;
  return m_levelsPlayed >= level && m_playedFrames - m_levelStartFrame >= after;
}

void DebugFrontEnd::ReportLoadedSave(bool onRestore) {
  const Persist::MemcardHandler* memcard = Persist::MemcardHandler::GetSingletonPtr();
  if (memcard == nullptr) return;
  if (onRestore && memcard->IsRestorePending()) return;
  const UI::UIPersistableGameData* data = UI::UIPersistableGameData::GetSingletonPtr();
  char what[48];
  if (onRestore)
    std::snprintf(what, sizeof what, "save data: the loaded save is restored");
  else
    std::snprintf(what, sizeof what, "level %u started", m_levelsPlayed);
  Log().Print("%s: play time %u s, player \"%s\" of rank %d, game time %u ms%s\n", what, memcard->GetTimePlayed(),
              data != nullptr ? data->GetPlayerName().c_str() : "", data != nullptr ? data->GetPlayerRank() : -1,
              TULM::Time::g_elapsedTimeMSec, !onRestore && memcard->IsRestorePending() ? ", its restore pending" : "");
  if (onRestore) m_restoreReported = true;
}

void DebugFrontEnd::ReportRestoredPlace() {
  const Modules::Player* player = Modules::GetFirstPlayer();
  if (player != nullptr && player->TestPlayerFlag(Modules::PlayerFlags::TeleportPending)) return;
  char place[80];
  DescribePlayerPlace(place);
  Log().Print("save data: after %u frames of play %s\n", m_playedFrames, place);
  m_placeReported = true;
}

void DebugFrontEnd::ReportFaceCreation() {
  UI::UIScreenManager* manager = UI::UIScreenManager::GetSingletonPtr();
  Vyx::VyxScreen* child = manager != nullptr ? manager->GetChildScreen() : nullptr;
  const bool shown = child != nullptr && child->IsVisible() && SafeStricmp(child->GetName(), "pelvan") == 0;
  const bool handler = UI::PelvanEventHandler::GetSingletonPtr() != nullptr;
  const bool running = !PXD::MainLoop::Logic::IsPaused();
  if (shown != m_faceShown) {
    Log().Print(shown ? "face creation: screen open after %u frames of play\n"
                      : "face creation: screen closed after %u frames of play\n",
                m_playedFrames);
  }
  if (handler != m_faceHandler) {
    Log().Print(handler ? "face creation: handler created\n" : "face creation: handler gone, face creation unloaded\n");
  }
  if (m_faceCreationAsked && running != m_logicRunning) {
    Log().Print(running ? "face creation: logic running after %u frames of play\n"
                        : "face creation: logic paused after %u frames of play\n",
                m_playedFrames);
  }
  m_faceShown = shown;
  m_faceHandler = handler;
  m_logicRunning = running;
}

void DebugFrontEnd::ReportPauseRoad() {
  const bool loading = UI::s_bActiveLoad;
  const bool dataIn = UI::s_bActiveLoadedPauseScreen;
  const bool unloading = UI::s_bActiveUnload;
  const UI::UIPauseScreen* screen = UI::g_pPauseScreen;
  const bool shown = screen != nullptr && screen->IsVisible();
  if (loading && !m_pauseLoading) {
    m_pauseStartFrame = m_playedFrames;
    Log().Print("pause: loader started after %u frames of play, simulation paused\n", m_playedFrames);
  }
  if (!loading && m_pauseLoading && dataIn) {
    Log().Print("pause: the map's animation banks are out after %u paused ticks\n", UI::s_uLoadTicks);
  }
  if (shown != m_pauseMenuShown) {
    Log().Print(shown ? "pause: menu open %u frames after the press\n" : "pause: menu closed %u frames after the press\n",
                m_playedFrames - m_pauseStartFrame);
  }
  if (unloading && !m_pauseUnloading) Log().Print("pause: unloader started\n");
  if (!dataIn && m_pauseDataIn) {
    Log().Print("pause: game resumed after %u paused frames, the animation banks loaded again\n",
                m_playedFrames - m_pauseStartFrame);
  }
  m_pauseLoading = loading;
  m_pauseDataIn = dataIn;
  m_pauseMenuShown = shown;
  m_pauseUnloading = unloading;
}

}  // namespace TULM::Main
