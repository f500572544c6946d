/*
 * Carries the program from command line to menus to level and back. The one-time loop turns
 * arguments into a successor and perhaps a map; the front end loads its stream, runs the menus and
 * records a chosen map; the game loop copies map and stream names from the loop it replaces and
 * loads them. Loops signal only through their Poll result, and the manager then closes one and
 * opens the next. Both long-running loops share the frame in PXD::MainLoop::Poll and, on closing,
 * purge the streams and tick until the stream manager has nothing left.
 */
#include "main/main_loops.h"

#include <cstdio>
#include <cstring>

#include "cinematics/quorl.h"
#include "console/vi.h"
#include "effects/core/vfx_manager.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/raster.h"
#include "facegen/pelvan.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/parse/string_compare.h"
#include "foundation/parse/tokenizer.h"
#include "foundation/string_allocator.h"
#include "framework/core/camera_helper.h"
#include "framework/core/event_handler.h"
#include "framework/core/game_database.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/logic.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/render.h"
#include "framework/core/stream_manager.h"
#include "framework/core/system.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/movieplayer/movie_player.h"
#include "framework/toolkits/cheat_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "main/frame_cost.h"
#include "gesture/tarvo_callbacks.h"
#include "main/arguments.h"
#include "main/boot_log.h"
#include "main/game_services.h"
#include "main/port_lock_manager.h"
#include "main/start_gate.h"
#include "modules/hud/qmhud.h"
#include "modules/spawners/player_spawn.h"
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"
#include "modules/shutdown/shutdown_manager.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/worldgraph/world_graph_manager.h"
#include "modules/timeofday/pano_manager.h"
#include "system/ui/loading.h"
#include "system/ui/pelvan_event_handler.h"
#include "system/ui/ui_front_end_screen.h"
#include "system/ui/ui_popup.h"
#include "system/ui/ui_screen_manager.h"
#include "uiplayer/game/ui_service.h"
#include "uiplayer/game/ui_screen.h"

namespace TULM::MainLoop {
namespace {

constexpr const char* kFrontEndStream = "frontend\\frontend.str";
constexpr float kLoadingFade = 5.0f;
// Pads are numbered 0 to 3, so a locked pad of 4 or more means that no single pad drives the game
// yet.
constexpr std::uint32_t kNoLockedPort = 4;

std::uint32_t Id(const char* name) { return MainLoopManager::IdFromName(name); }

// The loop of that name, or null (also while no main-loop manager exists).
IMainLoop* FindLoop(const char* name) {
  MainLoopManager* loops = MainLoopManager::GetSingletonPtr();
  return loops != nullptr ? loops->Get(Id(name)) : nullptr;
}

// The port lock exists once the global services have made it.
void AllowPopups(bool allowed) {
  if (auto* lock = PortLockManager::GetSingletonPtr()) lock->SetIsDialogAllowed(allowed);
}

bool SameText(const char* a, const char* b) { return SafeStricmp(a, b) == 0; }

// The main camera for a loop: made at the current video mode's size when the
// render toolkit has none, else its Z raster's depth is recorded.
void EnsureMainCamera(std::int32_t& zBitDepth) {
  ZwCamera* camera = PXD::MainLoop::Render::GetCamera();
  if (camera == nullptr) {
    ZwVideoMode mode{};
    ZwEngineGetVideoModeInfo(&mode, ZwEngineGetCurrentVideoMode());
    camera = PXD::CameraHelper::CreateMainRasterCamera(mode.width, mode.height, zBitDepth);
    PXD::MainLoop::Render::SetCamera(camera);
    TULM::Fulgor::SFX_SetMainCamera(camera);
  } else if (ZwRaster* z = ZwCameraGetZRaster(camera)) {
    zBitDepth = z->depth;
  }
}

// The buttons of the controller that drives the game.
unsigned short DrivingButtons() {
  auto* input = TULM::Framework::InputDeviceManager::GetSingletonPtr();
  if (input == nullptr) return 0;
  auto* lock = PortLockManager::GetSingletonPtr();
  // Without a port lock manager the buttons of controller 0 are read.
  return input->GetButtons(lock != nullptr ? lock->GetControllerID() : 0);
}

void PurgeStreams() {
  if (auto* streams = TULM::Framework::StreamManager::GetSingletonPtr()) streams->Purge();
}

// Ticks the stream manager until it unlinks from the system tick: nothing of
// the loop's streams is left for the next loop.
void ForceStreamTicks() {
  // There is no time limit: the loop below ends only when the stream manager unlinks itself from
  // the tick. Both callers purge the streams first.
  auto* streams = TULM::Framework::StreamManager::GetSingletonPtr();
  if (streams == nullptr) return;
  while (streams->IsLinked(TULM::Framework::System::iMsgSystemTick)) streams->ForceTick();
}

}  // namespace

// ---- one-time loop ----

void InitOnceMainLoop::Open(std::uint32_t) {
  // The front end, when registered, replaces the successor given to the constructor. The arguments
  // are read afterwards and may replace it again; the last one that applies wins.
  if (FindLoop("FrontendMainLoop") != nullptr) m_next = Id("FrontendMainLoop");
  const std::uint32_t count = TULM::Arguments::Number();
  for (std::uint32_t i = 0; i < count; ++i) {
    const char* arg = TULM::Arguments::Get(i);
    if (arg == nullptr) continue;
    if (SameText(arg, "-mainloop")) {
      // The value is looked at as an argument of its own afterwards.
      if (i + 1 < count && FindLoop(TULM::Arguments::Get(i + 1)) != nullptr)
        m_next = Id(TULM::Arguments::Get(i + 1));
    } else if (SameText(arg, "-playerspawn")) {
      if (i + 1 < count) {
        TULM::Common::guidstr_t text(TULM::Arguments::Get(i + 1));
        if (text.IsValid())
          TULM::Modules::PlayerSpawn::SetInitialPlayerSpawnGuid(TULM::Common::guid128_t(text));
        // Skips the GUID, so it is not read as an option, even when it was not valid.
        ++i;
      }
    } else if (SameText(arg, "-stream")) {
      // Needs a map and at least one stream after the option. With "-stream lvl a*b" the map is
      // "lvl" and the list "a*b", which LoadMap splits into "lvl\a" and "lvl\b".
      if (i + 2 < count) {
        // Map and list stay in members because GameMainLoop::StartGame asks the loop it replaces
        // for them.
        m_mapName = TULM::Arguments::Get(i + 1);
        m_streamList.clear();
        for (std::uint32_t j = i + 2; j < count; ++j) {
          m_streamList.append(TULM::Arguments::Get(j));
          m_streamList.append(" ");
        }
        // Removes the space added after the last argument, so that it does not become part of the
        // last stream's name.
        while (!m_streamList.empty() && m_streamList[m_streamList.length() - 1u] == ' ')
          m_streamList.resize(m_streamList.length() - 1u, ' ');
        PXD::StartUp::UserNotSignedInFlag();
        LoadMap(m_mapName.c_str(), m_streamList.c_str());
        m_next = Id("GameMainLoop");
        break;  // the option takes every remaining argument
      }
    }
    // "-juice" and anything else: ignored.
  }
}

// An empty name is reported as null, as the interface asks; CopyText turns null back into an empty
// text.
const char* InitOnceMainLoop::GetMapName() { return m_mapName.empty() ? nullptr : m_mapName.c_str(); }
const char* InitOnceMainLoop::GetStreamList() { return m_streamList.empty() ? nullptr : m_streamList.c_str(); }

// ---- front-end loop ----

void FrontendMainLoop::Open(std::uint32_t) {
  GameServices_OpenFrontEndServices();
  EnsureMainCamera(m_zBitDepth);
  // A map name kept from an earlier launch would make CanExit true as soon as Exit is called, and
  // leaving the program would start that level again.
  m_mapName.clear();
  m_streamList.clear();
  m_loading = 0;
  m_exiting = 0;
  // A challenge chosen for a game that did not run it is forgotten: the
  // front end's stream spawns the challenge menu's entries under the same
  // ids, and none of them may start here.
  if (auto* challenges = TULM::Modules::ZidAvoChallengeManager::GetSingletonPtr()) challenges->ClearPendingChallenge();
  // MenuRestart leaves the game loop as its own successor. This points it back at the front end
  // for the next level.
  if (IMainLoop* game = FindLoop("GameMainLoop")) game->SetNext(Id("FrontendMainLoop"));
  if (auto* hud = TULM::Modules::HUD::HUDManager::GetSingletonPtr()) hud->Hide();
  if (auto* qmhud = TULM::Modules::Qmhud::GetSingletonPtr()) qmhud->Hide();
  LaunchFrontEnd();
  PXD::MainLoop::Logic::Running(1);
}

void FrontendMainLoop::LaunchFrontEnd() {
  if (auto* streams = TULM::Framework::StreamManager::GetSingletonPtr())
    streams->Load(kFrontEndStream, TULM::Framework::STREAM_PRIORITY_DEFAULT, 0, false, nullptr, nullptr);
  // Set even when no stream manager exists: Poll treats a missing manager as idle, so the loading
  // phase still ends and the menus open.
  m_loading = 1;
  AllowPopups(false);
  PXD::MainLoop::Render::SetEnabled(1);
  TULM::Loading::FadeIn(kLoadingFade);
}

int FrontendMainLoop::Poll() {
  PXD::MainLoop::Poll();
  TULM::Framework::CheatManager::GetSingleton().Update(TULM::Framework::CHEATFROM_FRONTEND, DrivingButtons());
  if (m_loading != 0) {
    TULM::Loading::Poll();
    auto* streams = TULM::Framework::StreamManager::GetSingletonPtr();
    // Runs once per launch, on the first poll that finds the streams idle. Popups, switched off in
    // LaunchFrontEnd, are allowed again only after the front-end screen has been asked to open.
    if (streams == nullptr || streams->IsIdle()) {
      m_loading = 0;
      PXD::MainLoop::Logic::SetEnabled(1);
      PXD::MainLoop::Render::SetEnabled(1);
      TULM::Loading::FadeOut();
      TULM::Time::Open();
      TULM::UI::UIScreenManager::StartService();
      if (auto* screens = TULM::UI::UIScreenManager::GetSingletonPtr()) screens->OpenFrontEnd();
      AllowPopups(true);
      TULM::Modules::Qmhud::InitButtonFont();
    }
  }
  // LaunchMap and Exit both set m_exiting; the map name tells them apart. With a map the manager
  // switches to the successor, without one the program ends, so this test has to come first.
  if (CanExit()) return kMainLoopSwitch;
  return m_exiting != 0 ? kMainLoopExit : kMainLoopStay;
}

void FrontendMainLoop::Close() {
  TULM::Time::Close();
  PXD::MainLoop::Reset();
  // Face creation runs to its end before the menus go; a load that failed or
  // can no longer arrive ends it instead of holding the exit.
  if (auto* pelvan = TULM::Pelvan::Pelvan::GetSingletonPtr()) {
    pelvan->StepUntilReady();
    if (auto* handler = TULM::UI::PelvanEventHandler::GetSingletonPtr()) handler->EndPelvan();
  }
  // The screens end here, not through their queued steps: the movie
  // service stops below and their steps would never run.
  if (auto* popup = TULM::UI::UIPopupScreen::GetSingletonPtr(); popup != nullptr && popup->IsVisible())
    popup->ForceClose(TULM::Vyx::VyxScreen::kFlagUnload);
  if (auto* frontEnd = TULM::UI::UIFrontEndScreen::GetSingletonPtr();
      frontEnd != nullptr && frontEnd->IsVisible()) {
    if (TULM::Vyx::VyxScreen* child = frontEnd->GetChildScreen()) {
      // The child is detached before it is closed, so the front-end screen no longer refers to it
      // when it is closed in turn.
      frontEnd->ForgetChildScreen();
      child->ForceClose(TULM::Vyx::VyxScreen::kFlagUnload);
    }
    frontEnd->ForceClose(TULM::Vyx::VyxScreen::kFlagUnload);
  }
  if (auto* movie = TULM::Framework::Modules::MoviePlayer::GetSingletonPtr();
      movie != nullptr && movie->GetState() != TULM::Framework::Modules::MPS_IDLE)
    PXD::SendMsg(TULM::Framework::Modules::iMsgAbortMovie);
  if (auto* screens = TULM::UI::UIScreenManager::GetSingletonPtr()) screens->GetSequence().Clear();
  // The purge comes first and the forced ticks then carry it through. Strings are collected and
  // the front-end services closed only after the stream manager has finished.
  PurgeStreams();
  ForceStreamTicks();
  StringAllocator::GarbageCollect();
  GameServices_CloseFrontEndServices();
  if (auto* movies = TULM::Vyx::VyxManager::GetSingletonPtr()) {
    movies->Deactivate();
    movies->StopService();
  }
}

void FrontendMainLoop::LaunchMap(const char* mapName, const char* stream) {
  // Only records the request. Poll sees it through CanExit and reports the switch, and the game
  // loop reads both names after this loop has closed, so Close must not clear them.
  m_mapName = mapName != nullptr ? mapName : "";
  m_streamList = stream != nullptr ? stream : "";
  m_exiting = 1;
}

const char* FrontendMainLoop::GetMapName() { return m_mapName.empty() ? nullptr : m_mapName.c_str(); }
const char* FrontendMainLoop::GetStreamList() { return m_streamList.empty() ? nullptr : m_streamList.c_str(); }

// ---- game loop ----

namespace {
// Copies at most `length` characters and terminates; null counts as empty.
void CopyText(char* to, std::size_t length, const char* from) {
  // The target needs length + 1 bytes. A 70-character map name copied with length 64 keeps its
  // first 64 characters, and the terminator goes into to[64], the last element of m_mapName.
  std::size_t n = 0;
  if (from != nullptr)
    while (n < length && from[n] != '\0') ++n;
  std::memcpy(to, from != nullptr ? from : "", n);
  to[n] = '\0';
}
}  // namespace

void GameMainLoop::Open(std::uint32_t prevLoop) {
  // The same object is opened again for each level and each restart, so the exit requests of the
  // previous run have to be cleared here.
  m_shutdown = 0;
  m_exit = 0;
  EnsureMainCamera(m_zBitDepth);
  if (auto* hud = TULM::Modules::HUD::HUDManager::GetSingletonPtr()) hud->Show();
  if (auto* qmhud = TULM::Modules::Qmhud::GetSingletonPtr()) qmhud->Show();
  StartGame(prevLoop);
  VISetGamma(VI_GM_1_1);
}

void GameMainLoop::StartGame(std::uint32_t prevLoop) {
  // Level services are opened only when they are not open already; Close shuts them again.
  if (!GameServices_AreLevelServicesOpen()) {
    GameServices_OpenLevelServices();
    TULM::Fulgor::VFXManager_Open();
  }
  MainLoopManager* loops = MainLoopManager::GetSingletonPtr();
  IMainLoop* previous = loops != nullptr ? loops->Get(prevLoop) : nullptr;
  // On a restart the previous loop is this one, and its stored names are used again. They also
  // stay as they are when prevLoop names no registered loop.
  if (previous != nullptr && previous != this) {
    CopyText(m_mapName, kMapNameLength, previous->GetMapName());
    CopyText(m_streamList, kStreamListLength, previous->GetStreamList());
  }
  // Must precede LoadMap: a failure left from an earlier level would make Poll abandon this one.
  PXD::StartUp::GameDatabaseForgetFailure();
  // LoadMap returns true even when it has nothing to load, so m_loading becomes 1 here and popups
  // stay off until Poll finds the start gate gone.
  m_loading = LoadMap(m_mapName, m_streamList) ? 1 : 0;
  PXD::StartUp::GameDatabaseFileNotifyWhenComplete();
  AllowPopups(m_loading == 0);
  // Sets bit 0 and leaves the other locale flags as they were.
  if (auto* locale = TULM::Locale::LocaleManager::GetSingletonPtr()) locale->SetFlags(locale->GetFlags() | 1u);
}

int GameMainLoop::Poll() {
  PXD::MainLoop::Poll();
  const auto context = PXD::MainLoop::Logic::IsPaused() ? TULM::Framework::CHEATFROM_PAUSE
                                                         : TULM::Framework::CHEATFROM_INGAME;
  TULM::Framework::CheatManager::GetSingleton().Update(context, DrivingButtons());
  // A level that lacks one of its streams is not played: it stops, and the
  // front end comes back.
  if (const char* failed = PXD::StartUp::GameDatabaseFailedStream(); failed != nullptr) {
    TULM::Main::Log().Print("level: \"%s\" could not be loaded: the level stops and the front end comes back\n",
                            failed);
    // Forgetting the failure makes this a single event; otherwise each later poll would log it and
    // ask for the exit again.
    PXD::StartUp::GameDatabaseForgetFailure();
    MenuExit();
  }
  if (m_loading != 0) {
    auto* streams = TULM::Framework::StreamManager::GetSingletonPtr();
    if (streams != nullptr && streams->IsWaitingOnVolatileResources())
      PXD::SendMsg(TULM::Framework::iMsgVolatileResourceUpdate);
    // The level counts as loaded when the start gate object no longer exists, not when the streams
    // are idle. Time and logic start only then.
    if (BeginSimOnStreamIdle::GetSingletonPtr() == nullptr) {
      m_loading = 0;
      TULM::Time::Open();
      PXD::MainLoop::Logic::Running(1);
      // A pad locked earlier keeps its lock. Only when none of the pads 0 to 3 is locked does pad
      // 0 take over.
      if (auto* lock = PortLockManager::GetSingletonPtr(); lock != nullptr && lock->GetLockedPad() >= kNoLockedPort)
        lock->Lock(0);
      TULM::Modules::Qmhud::InitButtonFont();
      AllowPopups(true);
    }
  }
  if (!CanExit()) return kMainLoopStay;
  // MenuShutdown is the one request that sets m_shutdown; after MenuExit or MenuRestart the
  // manager follows m_next instead.
  return m_shutdown != 0 ? kMainLoopExit : kMainLoopSwitch;
}

void GameMainLoop::Close() {
  // Undoes the gamma that Open set for the level.
  VISetGamma(VI_GM_1_0);
  PXD::MainLoop::Reset();
  TULM::Modules::NPCManager::PurgeAll();
  if (TULM::Modules::PanoManager* panoramas = TULM::Modules::PanoManager::GetSingletonPtr()) panoramas->Disable();
  TULM::Modules::WorldGraphManager::Purge(true);
  PurgeStreams();
  GameServices_CloseLevelServices();
  // Ticked after the level services have closed, so stream work still outstanding at that point is
  // finished before the next loop opens.
  ForceStreamTicks();
}

void GameMainLoop::Init(ZwChunkHeaderInfo&, ZwStream*) { TULM::Platform::GetSingleton(); }

bool GameMainLoop::CanExit() const {
  auto* streams = TULM::Framework::StreamManager::GetSingletonPtr();
  // Exit alone is not enough: the loop stays current until the stream manager is idle too, so a
  // level is not closed in the middle of a load.
  return m_exit != 0 && (streams == nullptr || streams->IsIdle());
}

bool GameMainLoop::MenuExit() {
  // Nothing closes yet. This chooses the successor and makes sure the shutdown manager exists; the
  // loop leaves once Exit has been called and CanExit holds.
  m_next = Id("FrontendMainLoop");
  ShutdownSetup();
  return true;
}

bool GameMainLoop::MenuRestart() {
  // Naming itself as successor makes the manager close this object and open it again, with its own
  // id as the previous loop.
  m_next = Id("GameMainLoop");
  ShutdownSetup();
  return true;
}

bool GameMainLoop::MenuShutdown() {
  // m_next is left alone, since the manager does not ask for a successor when the program ends.
  m_shutdown = 1;
  ShutdownSetup();
  return true;
}

// ---- shared ----

void ShutdownSetup() {
  using Disabler = TULM::Allocator::GlobalHeapAllocator::FixedPoolDisabler;
  // The push and the pop must stay paired, so no return may come between them. A second menu
  // request finds the manager and creates nothing.
  Disabler::PushDisableFixedPools();
  if (TULM::Modules::ShutdownManager::GetSingletonPtr() == nullptr) TULM::Modules::ShutdownManager::Create();
  Disabler::PopDisableFixedPools();
}

bool LoadMap(const char* pMapName, const char* pStreamList) {
  // Room for 64 characters, the backslash and the terminator. A longer map name is cut by snprintf
  // and loses its backslash.
  char prefix[GameMainLoop::kMapNameLength + 2];
  std::snprintf(prefix, sizeof prefix, "%s\\", pMapName != nullptr ? pMapName : "");
  const char* cursor = pStreamList != nullptr ? pStreamList : "";
  char name[256];
  while (Get_DelimToken(name, &cursor, "*", sizeof name, true)) {
    // Holds the longest prefix and name together: 65 + 255 characters and a terminator need 321
    // bytes, and there are 66 + 256 = 322.
    char file[sizeof prefix + sizeof name];
    std::snprintf(file, sizeof file, "%s%s", prefix, name);
    PXD::StartUp::LoadGameDatabaseFile(file);
  }
  return true;
}

}  // namespace TULM::MainLoop

namespace PXD::MainLoop {

// One frame: system tick, input, gestures and logic, then drawing. Input is handled before logic,
// so logic sees this frame's buttons.
void Poll() {
  TULM::Main::FrameCost::Begin(TULM::Main::FrameCost::Step::Logic);
  TULM::Framework::System::Poll();
  if (auto* input = TULM::Framework::InputDeviceManager::GetSingletonPtr()) {
    // The running tick is handed straight to the input manager here instead of being sent out to
    // all listeners.
    PXD::CMsg msg(PXD::iMsgRunningTick);
    input->HandleEvents(msg);
  }
  KZ::Tarvo::GestureUpdate();
  Logic::Poll();
  TULM::Main::FrameCost::Begin(TULM::Main::FrameCost::Step::RenderAndPresent);
  // Drawing and the loading screen's own step both stay inside the critical section; every path
  // from here has to reach the matching leave.
  Render::EnterSwapCriticalSection();
  Render::Poll(TULM::Quorl::Quorl::smbIsIGCRunning && !TULM::Loading::InLoadingScreen());
  TULM::Loading::Poll();
  Render::LeaveSwapCriticalSection();
  TULM::Main::FrameCost::EndFrame();
}

void Reset() {
  // Handlers are deleted before the message memory is purged, because a handler's destructor may
  // still unlink and unregister its messages, as PlaceholderEntity's does.
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEventHandler);
  PXD::CLinkedMsg::PurgeMem();
  PXD::CRegisteredMsgs::PurgeMem();
}

}  // namespace PXD::MainLoop
