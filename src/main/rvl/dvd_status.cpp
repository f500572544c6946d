// Disc error handling: the drive check of every main-loop poll and of the
// file system, the probe read that verifies the disc, and the error screen.
#include "framework/modules/movieplayer/movie_player.h"
#include "main/rvl/dvd_status.h"
#include "system/ui/ui_front_end_screen.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "console/dvd.h"
#include "console/os.h"
#include "console/pad.h"
#include "console/sc.h"
#include "console/vi.h"
#include "console/wpad.h"
#include "audio/sound_provider.h"
#include "engine/core/camera.h"
#include "engine/core/device_render_state.h"
#include "engine/core/image.h"
#include "engine/core/toolkit_2d.h"
#include "foundation/locale/locale_manager.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/render.h"
#include "framework/toolkits/font_manager.h"
#include "main/boot_log.h"
#include "main/main_loop.h"
#include "main/rvl/exit.h"
#include "main/rvl/home_button.h"
#include "modules/hud/popup_window.h"
#include "modules/hud/qmhud.h"
#include "modules/worldgraph/world_graph.h"
#include "modules/worldgraph/world_graph_manager.h"
#include "platform/filesys/disc_driver.h"
#include "system/ui/embedded_font.h"
#include "uiplayer/game/ui_screen.h"

namespace KZ::DVD_Status {

// GetErrorMessage falls back to the first entry, so English stays at the head of each table. Its
// loops stop at the kEndOfTable entry, so a new language goes between those two.
const ErrorMessageText kInsertDiscMessages[] = {
    {1, "en", "Please insert the\nQuillmoor\xC2\xAE Greyglove Edition\nGame Disc."},
    {4, "es", "Inserta el disco de juego\nQuillmoor\xC2\xAE Greyglove."},
    {3, "fr", "Veuillez ins\xC3\xA9rer le disque\nle Quillmoor\xC2\xAE Greyglove."},
    {5, "it", "Inserisci il disco di gioco de\nIl Quillmoor\xC2\xAE Greyglove Edition."},
    {kEndOfTable, nullptr, nullptr},
};

// A hex escape takes in every hex digit that follows it. Where the next letter is one of a to f,
// the literal is therefore closed and reopened; joined up, that letter would become part of the
// escape.
const ErrorMessageText kCannotReadMessages[] = {
    {1, "en", "The Game Disc could not be read.\n\nPlease read the Wii Operations Manual for more information."},
    {4, "es",
     "No se puede leer el disco.\n\nConsulta el manual de instrucciones de Wii para obtener m\xC3\xA1s "
     "informaci\xC3\xB3n."},
    {3, "fr",
     "La lecture du disque a \xC3\xA9" "chou\xC3\xA9.\n\nVeuillez vous r\xC3\xA9" "f\xC3\xA9rer au mode d'emploi "
     "Wii pour plus de d\xC3\xA9tails."},
    {5, "it",
     "Impossibile leggere il disco di gioco.\n\nPer maggiori informazioni consulta il manuale di istruzioni "
     "della console Wii."},
    {kEndOfTable, nullptr, nullptr},
};

// Shown for DVD_STATE_FATAL_ERROR, in which ValidateDriveStatus runs no probe: the text stays
// until the drive itself reports another state or a shutdown is requested.
const ErrorMessageText kFatalErrorMessages[] = {
    {1, "en",
     "An error has occurred.\n\nTurn the power off and refer to the Wii Operations Manual for further "
     "instructions."},
    {4, "es",
     "Se ha producido un error.\n\nApaga la consola y consulta el manual de instrucciones de Wii para obtener "
     "m\xC3\xA1s informaci\xC3\xB3n."},
    {3, "fr",
     "Une erreur est survenue.\n\nAppuyez sur le bouton EJECT, retirez le disque et \xC3\xA9teignez la console. "
     "Veuillez vous r\xC3\xA9" "f\xC3\xA9rer au mode d'emploi Wii pour plus de d\xC3\xA9tails."},
    {5, "it",
     "Si \xC3\xA8 verificato un errore.\n\nSpegni la console e consulta il manuale di istruzioni della console "
     "Wii per maggiori informazioni."},
    {kEndOfTable, nullptr, nullptr},
};

namespace {

constexpr s32 kProbePriority = 2;
// Differs from every result CheckDiskStatus hands out. If it is still there after the wait, the
// callback ended the loop before a final drive state was seen.
constexpr std::int32_t kProbeNotDone = -100;
constexpr std::int32_t kRenderStateZTest = 6;  // the device's depth test switch

// Outlives the drive state that set it: after a no-disc or wrong-disc report a drive that looks
// well is not enough. ValidateDriveStatus clears it on the second good probe, on a probe that
// meets DVD_STATE_RETRY, or on a shutdown.
bool maintainDiskError = false;
// Set by the pass that finds the 500 ms over and taken back by the next one, which runs the probe.
bool checkForWrongDisk = false;
// Good probes in a row. A new no-disc report, or a failed probe that keeps the error going, sets
// it back to 0.
std::int32_t numDiskVerifications = 0;
OSTime timerMaintainDiskError = 0;
// The state after ValidateDriveStatus has replaced it, not the raw one: while a disc error is
// maintained this reads DVD_STATE_WRONG_DISK even when the drive reports DVD_STATE_END.
std::int32_t lastDriveStatus = DVD_STATE_END;
std::int32_t loopType = kLoopNone;
// Set only when RepErrPauseGame itself paused a movie, so the restart does not touch one it never
// stopped.
bool moviesPlaying = false;
std::atomic<bool> checkBattery{true};
std::atomic<bool> probeDone{false};
std::recursive_mutex checkMutex;
// Compared by pointer, which is enough because GetErrorMessage returns the tables' own strings.
const char* lastShownMessage = nullptr;
std::uint32_t errorFramesDrawn = 0;
OSTick lastErrorFrameTick = 0;  // when the error screen last read input

void ProbeCallback(s32 result, DVDFileInfo*) {
  // A negative result leaves the flag clear; CheckDiskStatus then learns of the failure from the
  // command block's state.
  if (result >= 0) probeDone = true;
}

bool ShutdownRequested() { return RVL::Exit::GetShutdownType() != RVL::Exit::kNone; }

void ProbeDueIn500Ms() { timerMaintainDiskError = OSGetTime() + OSMillisecondsToTicks(kProbeIntervalMs); }

// Passes false, so a file read that meets an error leaves a playing movie alone.
bool DeviceErrorCallback() { return ValidateDriveStatus(false); }

// The error text in white with the built-in font, flowed and centred in the
// middle of the screen; the font and colour the game had are put back. No
// text, font manager or built-in font: nothing is drawn.
void DrawErrorText(ZwCamera* camera, const char* text) {
  auto* fonts = TULM::Framework::FontManager::GetSingletonPtr();
  const std::uint32_t font = TULM::Render::EmbeddedFont_GetHashID();
  if (text == nullptr || fonts == nullptr || font == 0) return;
  TULM::Framework::FFNFont* previous = fonts->GetCurrentFont();
  if (!fonts->SetFont(font)) return;
  fonts->SetColor(TULM::Framework::Text::WHITE, false);
  fonts->SetCamera(camera);
  // The depth test is off only for the text. The earlier value is put back because the render
  // state belongs to the whole device, not to this screen.
  const std::intptr_t zTest = ZwDeviceGetRenderState(kRenderStateZTest);
  ZwDeviceSetRenderState(kRenderStateZTest, 0);
  float box[4] = {0.125f, 0.125f, 0.75f, 0.5f};
  fonts->RenderFlow(box, 1.0f, text, TULM::Framework::JUSTIFY_HORIZONTAL_CENTER,
                    TULM::Framework::JUSTIFY_VERTICAL_CENTER, nullptr, nullptr);
  ZwDeviceSetRenderState(kRenderStateZTest, zTest);
  if (previous != nullptr) fonts->SetFont(previous->m_id);
}

TULM::Framework::Modules::MoviePlayer* PlayingMovie() {
  auto* player = TULM::Framework::Modules::MoviePlayer::GetSingletonPtr();
  return player != nullptr && player->GetState() != TULM::Framework::Modules::MPS_IDLE ? player : nullptr;
}

}  // namespace

void OneTimeInit() {
  DVDSetAutoFatalMessaging(TRUE);
  // From here on the file system's readers enter the same check as the main loop, through
  // DeviceErrorCallback.
  KZ::Core::FileSys::gCheckForDeviceErrorsCallback = DeviceErrorCallback;
}

void CheckForDeviceErrors() { ValidateDriveStatus(false); }

bool ValidateDriveStatus(bool bHandleMovies) {
  if (ShutdownRequested()) return false;
  // The main loop and the file system's readers both ask: one thread at a
  // time handles an error, and the others wait until it has cleared.
  std::lock_guard<std::recursive_mutex> lock(checkMutex);
  // Asked again because the wait for the lock can last as long as another thread's error, and a
  // shutdown may have been requested meanwhile.
  if (ShutdownRequested()) return false;
  bool anyError = false;
  bool paused = false;
  bool error = false;
  // Each pass reads the drive, may replace the state and draws one error frame. The call blocks:
  // the caller gets control back only when a pass ends without an error.
  do {
    error = false;
    s32 state = DVDGetDriveStatus();
    if (state == DVD_STATE_FATAL_ERROR || state == DVD_STATE_RETRY) {
      error = true;
    } else if (state == DVD_STATE_NO_DISK || state == DVD_STATE_WRONG_DISK) {
      error = true;
      // Every pass that sees no disc or a wrong one starts the proof over and moves the timer on,
      // so the 500 ms count from the last such pass.
      numDiskVerifications = 0;
      maintainDiskError = true;
      checkForWrongDisk = false;
      ProbeDueIn500Ms();
    }
    // Example: the drive last reports no disc at 0 ms and then looks well. The first pass at or
    // after 500 ms arms the probe and the next pass runs it, making the count 1. The timer is set
    // 500 ms ahead again, and the second good probe makes it 2 and ends the error. Fatal and retry
    // states skip all this and show their own message.
    if (maintainDiskError && state != DVD_STATE_FATAL_ERROR && state != DVD_STATE_RETRY) {
      if (!error && checkForWrongDisk) {
        checkForWrongDisk = false;
        const std::int32_t probe = CheckDiskStatus();
        if (probe == kProbeShutdown) {
          maintainDiskError = false;
          // The error stays set so that the shutdown test at the end of this same pass is reached.
          error = true;
          state = DVD_STATE_WRONG_DISK;
        } else if (probe == DVD_STATE_RETRY) {
          // From here the drive's own state decides: the could-not-be-read text is shown, and no
          // further probe is asked for unless a no-disc state returns.
          maintainDiskError = false;
          error = true;
          state = DVD_STATE_RETRY;
        } else if (probe != 0) {
          error = true;
          state = DVD_STATE_WRONG_DISK;
          numDiskVerifications = 0;
          ProbeDueIn500Ms();
        } else if (++numDiskVerifications >= kVerificationsNeeded) {
          maintainDiskError = false;  // the disc is back
          numDiskVerifications = 0;
        } else {
          error = true;
          state = DVD_STATE_WRONG_DISK;
          ProbeDueIn500Ms();
        }
      } else {
        // Arming and probing fall in different passes, so an error frame is drawn between them.
        if (!error && OSGetTime() >= timerMaintainDiskError) checkForWrongDisk = true;
        error = true;
        state = DVD_STATE_WRONG_DISK;
      }
    }
    if (error && !paused) {
      // Comes first because RepErrPauseGame and later RepErrRestartGame choose their steps by
      // loopType. The paused flag keeps both to one run per call, however many passes the error
      // lasts.
      DetermineGameLoop();
      RepErrPauseGame(bHandleMovies);
      paused = true;
    }
    if (error) {
      anyError = true;
      ReportDvdError(state);
    }
    lastDriveStatus = state;
    // A request that arrives while the error screen is up ends the program
    // from here. One that arrives during a pass without an error is left to
    // the main loop, which ends it in order (a reader thread checking the
    // drive must not end the process under the main thread).
    if (error && ShutdownRequested()) {
      // The loop is told first, since FinalShutDown does not return. A restart or system menu
      // request becomes kDiscErrorMenu, which returns to the console menu; a power-off request
      // stays one.
      RVL::Exit::DoShutDown();
      const std::int32_t type = RVL::Exit::GetShutdownType();
      RVL::Exit::FinalShutDown(type == RVL::Exit::kRestart || type == RVL::Exit::kSystemMenu
                                   ? RVL::Exit::kDiscErrorMenu
                                   : RVL::Exit::kPowerOff);
    }
  } while (error);
  if (paused) {
    TULM::Main::Log().Print("disc error cleared, the game goes on\n");
    RepErrRestartGame(bHandleMovies);
  }
  return anyError;
}

std::int32_t CheckDiskStatus() {
  probeDone = false;
  std::int32_t result = kProbeNotDone;
  DVDFileInfo file;
  if (!DVDOpen(kProbeFile, &file)) return DVD_STATE_NO_DISK;
  // Disc reads need an aligned buffer and a length in multiples of 32 bytes. The contents are
  // never looked at; only whether the read succeeds counts.
  alignas(DVD_ALIGNMENT) static std::uint8_t buffer[kProbeBytes];
  bool stopped = false;
  if (!DVDReadAsyncPrio(&file, buffer, kProbeBytes, 0, ProbeCallback, kProbePriority)) {
    DVDClose(&file);
    return DVD_STATE_FATAL_ERROR;
  }
  while (!probeDone.load() && !stopped) {
    checkBattery = false;
    const s32 state = DVDGetCommandBlockStatus(&file.cb);
    if (state == DVD_STATE_END) {
      // Done; the callback may still be on its way.
      result = 0;
      break;
    }
    if (state == DVD_STATE_FATAL_ERROR || state == DVD_STATE_NO_DISK || state == DVD_STATE_WRONG_DISK ||
        state == DVD_STATE_RETRY) {
      // The failing state becomes the result, and the caller acts on it: DVD_STATE_RETRY changes
      // the message, the other failures count as a wrong disc and restart the verification.
      DVDCancel(&file.cb);
      result = state;
      stopped = true;
    } else if (state == DVD_STATE_CANCELED) {
      result = DVD_STATE_CANCELED;
      stopped = true;
    } else if (ShutdownRequested()) {
      DVDCancelAsync(&file.cb, nullptr);
      result = kProbeShutdown;
      stopped = true;
    } else {
      // On the virtual clock the wait moves the clock to the read's modelled
      // completion; otherwise it yields.
      console::host::AwaitDisc();
    }
  }
  // Reached with the marker when the callback reported success before the loop saw DVD_STATE_END.
  if (!stopped && result == kProbeNotDone) result = 0;
  DVDClose(&file);
  return result;
}

// With a loaded language table the name decides, ignoring case, and the console's setting is not
// consulted even if no name matches. Without one the console's id decides: 4 gives the Spanish
// text, while 2 has no entry and gives the first. A null or empty table gives null.
const char* GetErrorMessage(const ErrorMessageText* table) {
  if (table == nullptr || table[0].languageId == kEndOfTable) return nullptr;
  auto* locale = TULM::Locale::LocaleManager::GetSingletonPtr();
  if (locale != nullptr && locale->GetLanguageTable() != nullptr) {
    const char* name = locale->GetLanguageTextName(locale->GetCurrentLanguage());
    if (name != nullptr) {
      for (const ErrorMessageText* e = table; e->languageId != kEndOfTable; ++e)
        if (strcasecmp(e->languageName, name) == 0) return e->text;
    }
    return table[0].text;
  }
  const std::uint32_t language = SCGetLanguage();
  for (const ErrorMessageText* e = table; e->languageId != kEndOfTable; ++e)
    if (e->languageId == language) return e->text;
  return table[0].text;
}

void ReportDvdError(int state) {
  const char* text = nullptr;
  if (state == DVD_STATE_NO_DISK || state == DVD_STATE_WRONG_DISK)
    text = GetErrorMessage(kInsertDiscMessages);
  else if (state == DVD_STATE_RETRY)
    text = GetErrorMessage(kCannotReadMessages);
  else if (state == DVD_STATE_FATAL_ERROR)
    text = GetErrorMessage(kFatalErrorMessages);
  // Logged once per change of message, not once per frame.
  if (text != lastShownMessage && text != nullptr) OSReport("disc error %d: %s\n", state, text);
  lastShownMessage = text;
  ++errorFramesDrawn;

  ZwCamera* camera = PXD::MainLoop::Render::GetCamera();
  if (camera == nullptr) {
    // Nothing to draw into: the frame still takes its field, so the probe's
    // 500 ms come round and the buttons are heard.
    VIWaitForRetrace();
    return;
  }
  ZwRGBA black{0, 0, 0, 0};
  ZwCameraClear(camera, &black, zwCAMERACLEARIMAGE | zwCAMERACLEARZ | zwCAMERACLEARSTENCIL);
  Zt2dCTMPush();
  Zt2dCTMSetIdentity();
  Zt2dDeviceSetCamera(camera);
  // Maps the screen to a unit square, so the box in DrawErrorText is in fractions of the screen.
  Zt2dDeviceSetMetric(0.0f, 0.0f, 1.0f, 1.0f);
  if (ZwCameraBeginUpdate(camera) != nullptr) {
    DrawErrorText(camera, text);
    if (auto* input = TULM::Framework::InputDeviceManager::GetSingletonPtr()) {
      // Input is read as in a frame of the game (its update feeds the HOME
      // layer), so a HOME press shows the not-now icon.
      const OSTick now = OSGetTick();
      // The first error frame has no earlier tick and counts as 0. The division below turns timer
      // ticks into whole milliseconds.
      const OSTick elapsed = lastErrorFrameTick != 0 ? now - lastErrorFrameTick : 0;
      lastErrorFrameTick = now;
      // IsBlocked tests this flag before anything else, so a HOME press cannot open the menu over
      // the error screen. It is lifted after Draw, or the menu would stay blocked in the game.
      HomeButton::SetForceHBMBlock(true);
      input->Update(static_cast<float>(elapsed / (OS_BUS_CLOCK / 4 / 1000)));
      HomeButton::Draw();
      HomeButton::SetForceHBMBlock(false);
    }
    ZwCameraEndUpdate(camera);
    ZwCameraShowRaster(camera, nullptr, 1);
  }
  Zt2dCTMPop();
}

void DetermineGameLoop() {
  auto* manager = TULM::MainLoopManager::GetSingletonPtr();
  if (manager == nullptr || manager->GetCurrent() == nullptr) return;
  TULM::IMainLoop* current = manager->GetCurrent();
  if (current == manager->Get(TULM::MainLoopManager::IdFromName("GameMainLoop")))
    loopType = kLoopGame;
  else if (current == manager->Get(TULM::MainLoopManager::IdFromName("FrontendMainLoop")))
    loopType = kLoopFrontEnd;
}

// Each thing stopped here is started again in RepErrRestartGame, so a step added to one needs its
// counterpart in the other, under the same loopType test.
void RepErrPauseGame(bool bHandleMovies) {
  checkBattery = false;
  for (s32 i = 0; i < 4; ++i) {
    WPADControlMotor(i, WPAD_MOTOR_STOP);
    PADControlMotor(i, PAD_MOTOR_STOP);
  }
  if (auto* sound = TULM::Audio::ISoundProvider::GetSingletonPtr()) sound->SetMasterVolume(0.0f);
  if (loopType == kLoopGame) {
    if (auto* hud = TULM::Modules::Qmhud::GetSingletonPtr()) hud->OnEnteredPauseMenu();
  }
  if (auto* popup = TULM::Modules::PopupWindow::GetSingletonPtr()) popup->EnableControl(false);
  TULM::Vyx::VyxScreen::PauseSim();
  if (auto* movie = PlayingMovie(); movie != nullptr && bHandleMovies) {
    movie->Pause();
    moviesPlaying = true;
  }
  if (loopType == kLoopGame) {
    if (auto* graph = TULM::Modules::WorldGraphManager::GetGraph()) graph->Suspend();
  }
}

void RepErrRestartGame(bool bHandleMovies) {
  if (auto* popup = TULM::Modules::PopupWindow::GetSingletonPtr()) popup->EnableControl(true);
  TULM::Vyx::VyxScreen::UnPauseSim();
  if (auto* sound = TULM::Audio::ISoundProvider::GetSingletonPtr()) sound->SetMasterVolume(1.0f);
  if (loopType == kLoopGame) {
    if (auto* graph = TULM::Modules::WorldGraphManager::GetGraph()) graph->Resume();
    if (auto* hud = TULM::Modules::Qmhud::GetSingletonPtr()) {
      hud->RestoreHudStates();
      hud->OnExitPauseMenu();
    }
  }
  // A front end that asks for it gets its background movie stopped and started afresh; otherwise
  // the paused player simply carries on.
  if (moviesPlaying && bHandleMovies) {
    auto* frontEnd = TULM::UI::UIFrontEndScreen::GetSingletonPtr();
    if (frontEnd != nullptr && frontEnd->IsRestartMovieNeeded()) {
      frontEnd->StopBackgroundMovie();
      frontEnd->RestartBackgroundMovie(false);
    } else if (auto* player = TULM::Framework::Modules::MoviePlayer::GetSingletonPtr()) {
      player->Unpause();
    }
  }
  moviesPlaying = false;
  checkBattery = true;
}

bool CheckBatteryStatus() { return checkBattery; }

void SetBatteryStatus(bool allowed) { checkBattery = allowed; }

std::int32_t GetLoopType() { return loopType; }
std::int32_t GetLastDriveStatus() { return lastDriveStatus; }
const char* GetLastShownMessage() { return lastShownMessage; }
std::uint32_t GetErrorFramesDrawn() { return errorFramesDrawn; }

// The probe's own flag needs no reset, as CheckDiskStatus clears it before each read.
void ResetForTest() {
  maintainDiskError = checkForWrongDisk = moviesPlaying = false;
  numDiskVerifications = 0;
  timerMaintainDiskError = 0;
  lastDriveStatus = DVD_STATE_END;
  loopType = kLoopNone;
  checkBattery = true;
  lastShownMessage = nullptr;
  errorFramesDrawn = 0;
  lastErrorFrameTick = 0;
}

}  // namespace KZ::DVD_Status
