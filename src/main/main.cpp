// The program's entry on the console main thread: memory and the console
// libraries, the video mode, the engine, the file system and the framework in
// their fixed order, then the main loops until the program is to end. Each
// step is reported through the debug channel.
#include <cstdio>

#include "console/dvd.h"
#include "console/host.h"
#include "console/gx.h"
#include "console/sc.h"
#include "console/vi.h"
#include "engine/core/device.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_texture.h"
#include "foundation/default_allocator.h"
#include "foundation/parse/string_compare.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/render.h"
#include "framework/modules/hud/hud_manager.h"
#include "gesture/machine.h"
#include "main/arguments.h"
#include "main/boot_log.h"
#include "main/debug_front_end.h"
#include "main/main_loop.h"
#include "main/main_loops.h"
#include "foundation/work_split.h"
#include "main/run_report.h"
#include "main/rvl/dvd_status.h"
#include "main/rvl/exit.h"
#include "main/rvl/home_button.h"
#include "main/startup.h"
#include "modules/shutdown/shutdown_manager.h"
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"
#include "platform/sarncore/thread.h"
#include "platform/sarncore/timer.h"
#include "platform/timer/timer_manager.h"
#include "savedata/sarnmc_backend.h"
#include "system/ui/ui_screen_manager.h"

namespace {

constexpr int kTimerTasks = 4;
constexpr int kTimerResolution = 100;
constexpr int kTickHz = 100;

using TULM::MainLoopManager;

// The engine's own texture reader, found at start-up.
ZwTextureCallBackRead savedTextureRead = nullptr;

// DDS first, then the engine's own reader.
ZwTexture* ReadTexture(const char* name, const char* maskName) {
  if (ZwTexture* texture = ZwGameCubeDDSTextureRead(name, maskName)) return texture;
  return savedTextureRead != nullptr ? savedTextureRead(name, maskName) : nullptr;
}

using TULM::Main::Log;

const char* LoopName(const MainLoopManager& manager, const TULM::IMainLoop* loop) {
  for (const char* name : {"InitOnceMainLoop", "FrontendMainLoop", "GameMainLoop"})
    if (loop != nullptr && manager.Get(MainLoopManager::IdFromName(name)) == loop) return name;
  return "none";
}

// The platform's timers and tick, which the file system and the platform
// threads run on.
bool OpenPlatformTimers(TULM::Common::DefaultICoreAllocator& core) {
  KZ::Core::Timer::Options options;
  options.mAllocator = &core;
  options.mMaxTasks = kTimerTasks;
  options.mResolution = kTimerResolution;
  if (KZ::Core::Timer::Manager::CreateInstance(options) == nullptr) return false;
  THREAD_init();
  TIMER_init(kTickHz);
  return true;
}

bool Asked(const char* option) {
  for (std::uint32_t i = 0; i < TULM::Arguments::Number(); ++i)
    if (SafeStricmp(TULM::Arguments::Get(i), option) == 0) return true;
  return false;
}
bool StatsAsked() { return Asked("--stats"); }

// Polls the loops while the program goes on, reporting each switch and what
// each frame did.
void RunMainLoops(MainLoopManager& manager) {
  TULM::Main::RunReport report;
  // Only a run that prints its summary pays for the timing.
  if (StatsAsked()) TULM::Common::WorkSplit::Open();
  TULM::Main::DebugFrontEnd menus;
  menus.Configure();
  const TULM::IMainLoop* shown = manager.GetCurrent();
  Log().Print("main loop %s\n", LoopName(manager, shown));
  while (true) {
    // Each pass starts once the loaders have done their work at the present
    // virtual time (nothing on the real clock), so it sees the same state
    // in every run.
    console::host::AdvanceClock(0);
    const OSTime before = OSGetTime();
    if (!manager.Poll() || !RVL::Exit::DontExit()) break;
    // A pass that let no console time go by (a load without a loading screen)
    // waits for the disc: on the virtual clock only the passing time
    // completes its reads.
    if (OSGetTime() == before) console::host::AwaitDisc();
    report.EndFrame();
    menus.AfterPoll(manager);
    if (manager.GetCurrent() != shown) {
      Log().Print("main loop %s -> %s\n", LoopName(manager, shown), LoopName(manager, manager.GetCurrent()));
      shown = manager.GetCurrent();
    }
  }
  Log().Print("main loops ended after %u frames (shutdown type %d)\n", PXD::MainLoop::Render::GetFrameCount(),
              static_cast<int>(RVL::Exit::GetShutdownType()));
  // The machine channel 0 was left on (the execution button switches it).
  if (KZ::Tarvo::MachineManager::Exists()) {
    const KZ::Tarvo::MachineBase* machine = KZ::Tarvo::MachineManager::GetInstance()->GetMachine(0);
    if (machine != nullptr && machine->IsMachineDefinitionAttached())
      Log().Print("gesture: channel 0 ends on machine \"%s\"\n", machine->GetMachineDefinitionName());
  }
  if (StatsAsked()) report.PrintStats();
}

}  // namespace

void ConsoleAppPrintHelp() {
  std::printf(
      "Program arguments:\n"
      "  -mainloop NAME          main loop to open after start-up (FrontendMainLoop, GameMainLoop)\n"
      "  -stream MAP STREAM...   load the streams of a map and start the game loop\n"
      "  -playerspawn GUID       spawn point of the player, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}\n"
      "  -juice                  accepted and ignored\n"
      "  -launch MAP STREAMS     start the map from the front end once it has loaded\n"
      "  -map MAP STREAMS [N]    the map the front end's new game, load and play game start (once N levels\n"
      "                          have been played; up to sixteen maps)\n"
      "  -menuexit N             quit a level to the front end after N frames of play\n"
      "  -facecreation N         fade into the face-creation screen after N frames of play\n"
      "  -savespot N [L]         use the level's save spot after N frames of play, or N frames into\n"
      "                          the L-th level played (up to four times)\n"
      "  -challenge GUID         run the challenge of this instance id once the game loop has started\n"
      "  -loadgame [N]           choose the main menu's load entry once a level (or N levels) has returned\n"
      "                          (up to eight times)\n"
      "  -pause N M              pause the game's logic after N frames of play for M frames\n"
      "  --stats                 print a summary of the run when it ends\n"
      "  -npctransitions         log each state change of every NPC's machines\n"
      "  -npcsenses              log what NPCs hear and report, their messages, hits and names\n"
      "  -npcpressure            log NPCs' face-to-face pressure, zone edges, weak spots, bribes and sales\n"
      "  -trackinglog            log the gameplay trackers' periods and the transmitters' messages\n"
      "  -cardoors               log the doors and seats taken, getting in and out, and the cars' sounds\n"
      "  -roadlog                log where AI cars are placed on the roads and the traffic lights' cycles\n"
      "  -npcbudget              log the NPC manager's model loads, waiting requests and ejections\n"
      "  -npcalert               log the combat NPCs' alert states and desire levels as they change\n"
      "  -gaze                   log the characters' glances, levels of detail, attitudes and blinks\n"
      "  -aimlog                 log the player's item and aiming machines, shots, locks and the pip\n"
      "  -fights                 log the NPCs' attack choices, blocks, counters, hit reactions and getting up\n");
}

int ConsoleAppMain(int argc, char** argv) {
  using TULM::Allocator::GlobalHeapAllocator;
  TULM::Main::AttachReportChannels();
  auto* heap = GlobalHeapAllocator::ConstructSingleton();
  if (heap == nullptr) {
    Log().Print("the global heap could not be created\n");
    return 1;
  }
  const bool pools = GlobalHeapAllocator::CreateFixedPools(TULM::Allocator::kFixedPoolDefinitions,
                                                           TULM::Allocator::kFixedPoolDefinitionCount);
  Log().Print("global heap ready, %u fixed-size block pools\n",
              pools ? static_cast<unsigned>(TULM::Allocator::kFixedPoolDefinitionCount) : 0u);

  static TULM::Common::DefaultICoreAllocator coreAllocator(heap, 0);
  if (!OpenPlatformTimers(coreAllocator)) {
    Log().Print("the timer manager could not be created\n");
    return 1;
  }

  GXSetMisc(GX_MT_XF_FLUSH, 8);
  DVDInit();
  KZ::DVD_Status::OneTimeInit();
  VIInit();
  RVL::Exit::Init();
  // The save library's worker asks for the console's menu through the exit handling.
  Sarnmc::SetReturnToMenuHandler(&RVL::Exit::WiiMenu);
  TULM::Platform::GetSingleton();
  Log().Print("console libraries ready\n");

  ZwVideoMode mode{640, 480, 32, 1, 0, 0};
  if (SCGetAspectRatio() == SC_ASPECT_RATIO_16x9) {
    mode.width = 854;
    mode.height = 480;
    TULM::Modules::HUD::HUDManager::s_useHiDefWideScreen = true;
    TULM::UI::UIScreenManager::s_useHiDefWideScreen = true;
  }

  ZwGameCubeRegisterDriver();
  if (PXD::StartUp::Open(nullptr, nullptr, 0x100000, mode, 32, nullptr)) {
    Log().Print("engine, file system and framework open, video mode %dx%d\n", mode.width, mode.height);
    TULM::Mesh::InitRvlCompressedFormat();
    TULM::Framework::InputDeviceManager::SetHomeMenuUpdateHook(&HomeButton::Update);
    TULM::Arguments::Open(argc, argv);
    if (Asked("-npctransitions")) TULM::Main::AttachNPCTransitionLog();
    if (Asked("-npcsenses")) TULM::Main::AttachNPCSensesLog();
    if (Asked("-npcpressure")) TULM::Main::AttachNPCPressureLog();
    if (Asked("-trackinglog")) TULM::Main::AttachTrackingLog();
    if (Asked("-cardoors")) TULM::Main::AttachCarDoorsLog();
    if (Asked("-roadlog")) TULM::Main::AttachRoadLog();
    if (Asked("-gaze")) TULM::Main::AttachGazeLog();
    if (Asked("-aimlog")) TULM::Main::AttachPlayerAimLog();
    if (Asked("-npcbudget")) TULM::Main::AttachNPCBudgetLog();
    if (Asked("-npcalert")) TULM::Main::AttachNPCAlertLog();
    if (Asked("-fights")) TULM::Main::AttachFightLog();
    savedTextureRead = ZwTextureGetReadCallBack();
    ZwTextureSetReadCallBack(ReadTexture);
    GXSetTevColor(GX_TEVREG2, GXColor{255, 255, 255, 255});
    VISetGamma(VI_GM_1_0);

    auto* manager = new MainLoopManager;
    auto* initOnce = new TULM::MainLoop::InitOnceMainLoop(MainLoopManager::IdFromName("DebugFEMainLoop"));
    auto* game = new TULM::MainLoop::GameMainLoop(MainLoopManager::IdFromName("GameMainLoop"));
    auto* frontEnd = new TULM::MainLoop::FrontendMainLoop(MainLoopManager::IdFromName("GameMainLoop"));
    manager->Register(MainLoopManager::IdFromName("InitOnceMainLoop"), initOnce);
    manager->Register(MainLoopManager::IdFromName("GameMainLoop"), game);
    manager->Register(MainLoopManager::IdFromName("FrontendMainLoop"), frontEnd);
    // The shutdown manager ends a level through the game loop's exit.
    static TULM::MainLoop::GameMainLoop* s_game = game;
    TULM::Modules::SetGameMainLoopExitHook([] { s_game->Exit(); });
    // A challenge's retry restarts the game loop.
    TULM::Modules::SetChallengeRestartHook([] { s_game->MenuRestart(); });
    manager->OpenSystem(MainLoopManager::IdFromName("InitOnceMainLoop"));
    Log().Print("start-up complete\n");

    RunMainLoops(*manager);
    RVL::Exit::DoShutDown();
    delete frontEnd;
    delete initOnce;
    delete manager;
    PXD::StartUp::Close();
  } else {
    Log().Print("start-up failed\n");
  }
  RVL::Exit::FinalShutDown(RVL::Exit::GetShutdownType());
}
