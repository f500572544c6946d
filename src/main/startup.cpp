/*
 * Brings the program up in stages. PXD::StartUp::Open starts the engine, mounts the archives and
 * picks a video mode, then calls PXD::MainLoop::Open for the camera, managers and services, and
 * TULM::Init for cheats, resource handlers and the loading screen's hooks. The stages share
 * renderMode, which must be adjusted to the TV before the engine opens, and gStartupInited, which
 * is set only after a complete start and lets Close do its work.
 */
#include "main/startup.h"

#include <cstdio>

#include "console/gx.h"
#include "console/sc.h"
#include "console/vi.h"
#include "effects/core/vfx_manager.h"
#include "engine/core/camera.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "engine/core/memory_functions.h"
#include "engine/core/toolkit_2d.h"
#include "engine/driver/dl_device.h"
#include "foundation/math/vector.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/parse/string_compare.h"
#include "foundation/string_allocator.h"
#include "framework/core/audio_data_manager.h"
#include "framework/core/camera_helper.h"
#include "framework/core/clump_helper.h"
#include "framework/core/event_handler.h"
#include "framework/core/game_database.h"
#include "framework/core/graphics/framework_plugins.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/host_file_system.h"
#include "framework/core/locale_services_adapter.h"
#include "framework/core/logic.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/memory/thread_safe_allocator.h"
#include "framework/core/render.h"
#include "framework/core/resource_manager.h"
#include "framework/core/stream_handler.h"
#include "framework/core/stream_manager.h"
#include "framework/core/system.h"
#include "framework/core/text_resource.h"
#include "framework/core/time_slicer.h"
#include "framework/toolkits/cheat_manager.h"
#include "framework/toolkits/debug_timer.h"
#include "framework/toolkits/font_manager.h"
#include "framework/toolkits/shock_manager.h"
#include "framework/toolkits/time/wall_clock.h"
#include "main/boot_log.h"
#include "main/entity_classes.h"
#include "main/game_services.h"
#include "main/main_loop.h"
#include "main/main_loops.h"
#include "main/rvl/home_button.h"
#include "modules/player/player.h"
#include "modules/scoring/score_keeper.h"
#include "savedata/memcard_handler.h"
#include "system/ui/embedded_font.h"
#include "system/ui/loading.h"
#include "system/ui/subtitle_manager.h"
#include "uiplayer/game/ui_service.h"
#include "uiplayer/game/ui_container.h"

namespace {

using TULM::Allocator::GlobalHeapAllocator;
using TULM::Allocator::GlobalHeapAllocator1;

constexpr std::uint32_t kFileSystemMaxFiles = 13;
constexpr std::uint32_t kFileSystemMemory = 0x91000;
constexpr int kMainCameraWidth = 640;
constexpr int kMainCameraHeight = 480;
constexpr int kPalMainCameraHeight = 528;
constexpr std::uint32_t kLinkPool = 16000;
constexpr std::uint32_t kMessagePool = 6000;
constexpr unsigned kTimeSlicerFields = 2;

// Chunk ids of the main loop's stream chunks.
constexpr std::uint32_t kChunkReset = 0x700;
constexpr std::uint32_t kChunkStartSystem = 0x70B;
constexpr std::uint32_t kChunkStopSystem = 0x70C;
constexpr std::uint32_t kChunkInit = 0x71D;

constexpr std::int32_t kRaster8888 = 0x500;

// Base values for 480 lines. AdjustRenderMode changes them in place before ZwEngineOpen is handed
// displayOpenRecord, which points here, so the object has to stay writable. The x origin of 4 and
// width of 712 centre the picture in a 720-pixel line: 4 + 712 + 4.
GXRenderModeObj renderMode = {
    0, 640, 480, 480, 4, 0, 712, 480, 1, 0, 0,
    {{6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}},
    {8, 8, 10, 12, 10, 8, 8}};

// The engine's display id, read by the graphics driver: the render mode, the
// word 1 (the embedded frame buffer's pixel format) and 0x40000 (the size of
// the graphics command FIFO).
ZwDlDeviceOpenRecord displayOpenRecord = {&renderMode, 1, 0x40000};

// Graphics buffers need 32-byte boundaries, so the alignment is fixed and the second argument
// dropped. The block comes from GlobalHeapAllocator1, which is why the table below pairs this
// function with that heap's free and not with GlobalHeapAllocator's.
void* VideoAlloc(std::size_t size, unsigned) { return GlobalHeapAllocator1::GlobalHeapAllocatorMallocAligned(size, 32); }

const ZwMemoryFunctions kDefaultMemoryFunctions = {
    GlobalHeapAllocator::GlobalHeapAllocatorMalloc,       GlobalHeapAllocator::GlobalHeapAllocatorFree,
    GlobalHeapAllocator::GlobalHeapAllocatorReAlloc,      GlobalHeapAllocator::GlobalHeapAllocatorCalloc,
    GlobalHeapAllocator::GlobalHeapAllocatorPhysicalAlloc, GlobalHeapAllocator::GlobalHeapAllocatorPhysicalFree,
    GlobalHeapAllocator::GlobalHeapAllocatorMallocAligned, GlobalHeapAllocator::GlobalHeapAllocatorFreeAligned,
    VideoAlloc,                                           GlobalHeapAllocator1::GlobalHeapAllocatorFree,
};

// Cleared when Open begins and set as its last step, so Close does nothing after a failed Open or
// when called a second time.
bool gStartupInited = false;

using TULM::Main::Log;

bool Failed(const char* step) {
  Log().Print("start-up failed: %s\n", step);
  return false;
}

// Large requests come from the high end of the heap for the whole run.
GlobalHeapAllocator::HighAllocPromoter highAllocPromoter(0x3000);

// Widescreen only widens the requested mode; the frame buffer stays 640 across. Each wide width is
// the narrow one times 4/3, rounded up: 640 gives 853.3, so 854, and 736 gives 981.3, so 982.
void AdjustRenderMode(ZwVideoMode& mode) {
  const u32 format = VIGetTvFormat();
  const u32 scan = VIGetScanMode();
  const bool wide = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9;
  renderMode.viTVmode = VITvMode(format, scan);
  if (scan == VI_PROGRESSIVE) renderMode.xFBmode = VI_XFBMODE_SF;
  if (wide) mode.width = 854;
  // This follows the widescreen line because PAL replaces the 854 with a width of its own. A
  // console set to 60 Hz reports another format and keeps 480 lines. An origin of 23 leaves the
  // 528 lines nearly centred in PAL's 576.
  if (format == VI_PAL) {
    renderMode.efbHeight = renderMode.xfbHeight = 528;
    renderMode.viXOrigin = 4;
    renderMode.viYOrigin = 23;
    renderMode.viHeight = 528;
    mode.width = wide ? 982 : 736;
  }
}

// Stream chunks of the main loop.
void ResetChunk(const ZwChunkHeaderInfo&, ZwStream*) { PXD::MainLoop::Reset(); }
void StartSystemChunk(const ZwChunkHeaderInfo&, ZwStream*) {}
void StopSystemChunk(const ZwChunkHeaderInfo&, ZwStream*) {}
// Hands the chunk to whichever loop is current when it arrives; with no manager or no current loop
// it is ignored. Init gets a copy, so the dispatcher's header stays as it was.
void InitChunk(const ZwChunkHeaderInfo& header, ZwStream* stream) {
  auto* manager = TULM::MainLoopManager::GetSingletonPtr();
  if (manager == nullptr || manager->GetCurrent() == nullptr) return;
  ZwChunkHeaderInfo copy = header;
  manager->GetCurrent()->Init(copy, stream);
}

}  // namespace

namespace PXD::StartUp {

// Gives out the live object, not a copy: a change made through it also shows in the engine's open
// record.
GXRenderModeObj& RenderMode() { return renderMode; }

bool IsInited() { return gStartupInited; }

// Scores each readable mode against the request and sets the best. Matching flags count 16, more
// than the 10 that size, depth and format can bring together, so they decide first. For 854x480
// with equal flags, an 854x480 mode gets 4 + 4 + 16 = 24 and a 982x528 one 2 + 2 + 16 = 20, before
// up to 2 points for depth and format.
bool SelectVideoMode(int& screenWidth, int& screenHeight, int bitDepth, std::uint32_t flags, std::uint32_t) {
  int bestSubSystem = -1, bestMode = -1, bestScore = 0;
  ZwVideoMode best{};
  const int subSystems = ZwEngineGetNumSubSystems();
  for (int s = 0; s < subSystems; ++s) {
    if (!ZwEngineSetSubSystem(s)) continue;
    const int modes = ZwEngineGetNumVideoModes();
    for (int m = 0; m < modes; ++m) {
      ZwVideoMode mode{};
      if (ZwEngineGetVideoModeInfo(&mode, m) == nullptr) continue;
      int score = 0;
      if (mode.depth == bitDepth) score += 1;
      if (mode.format == kRaster8888) score += 1;
      if (mode.width > screenWidth) score += 2;
      if (mode.height > screenHeight) score += 2;
      if (mode.width == screenWidth) score += 4;
      if (mode.height == screenHeight) score += 4;
      if (static_cast<std::uint32_t>(mode.flags) == flags) score += 16;
      // The first readable mode is taken even with a score of 0. On equal scores the smaller area
      // wins, and on equal areas the mode found earlier stays.
      const bool better = bestMode < 0 || score > bestScore ||
                          (score == bestScore && mode.width * mode.height < best.width * best.height);
      if (better) {
        bestSubSystem = s;
        bestMode = m;
        bestScore = score;
        best = mode;
      }
    }
  }
  if (bestMode < 0) return false;
  // Mode numbers belong to the selected subsystem, and the search leaves the last one it tried
  // selected, so the winner's subsystem has to be set again before its mode.
  if (!ZwEngineSetSubSystem(bestSubSystem) || !ZwEngineSetVideoMode(bestMode)) return false;
  // Without this flag bit the caller's width and height stay as requested, even if the chosen mode
  // differs.
  if ((best.flags & 1) != 0) {
    screenWidth = best.width;
    screenHeight = best.height;
  }
  return true;
}

bool RegisterImageLoaders() { return true; }

// The engine clean-up on failure grows with the steps done: only ZwEngineTerm before the engine is
// open, ZwEngineClose and ZwEngineTerm once it is, and ZwEngineStop before those once it runs. The
// SarnFileSystem singleton has to exist before the call. Arguments without a name are ignored.
bool Open(bool (*)(), const ZwMemoryFunctions* memfuncs, std::uint32_t ArenaSize, ZwVideoMode& rVideoMode,
          std::uint32_t ZBufferDepth, void*) {
  gStartupInited = false;
  if (memfuncs == nullptr) memfuncs = &kDefaultMemoryFunctions;
  StringAllocator::Initialize(GlobalHeapAllocator::GetSingleton_Safe(), 0, 0x400);
  TULM::DebugTools::TI_vInitOnce();
  PXD::Time::Open();
  Log().Print("string allocator (no pooling), debug timer and clock open\n");

  if (!ZwEngineInit(memfuncs, 0, ArenaSize)) return Failed("engine init");
  if (!ZtFSManagerOpen(-1)) {
    ZwEngineTerm();
    return Failed("file-system manager");
  }
  Log().Print("engine initialised, file-system manager open\n");
  auto* files = TULM::Framework::SarnFileSystem::GetSingletonPtr();
  files->SetMaxFiles(kFileSystemMaxFiles);
  files->SetSize(kFileSystemMemory);
  auto* fileMemory = TULM::Allocator::NewThreadSafeAllocatorMem1(0, files->GetSize(), KZ::TagValuePair());
  if (fileMemory == nullptr || !files->Init(fileMemory)) {
    ZwEngineTerm();
    return Failed("file system \"kzh:\"");
  }
  // The data-source device has no name on the console: archives sit at the root.
  unsigned archives = 0;
  // Probes every number up to the limit, so a gap doesn't hide later archives: with 0 and 2 on the
  // disc, 1 is skipped and 2 is still mounted. Finding none isn't treated as a failure.
  for (std::uint32_t i = 0; i < TULM::Framework::SarnFileSystem::MAX_BIG_FILES; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%sQUILLMO%u.VIV", "", i);
    if (ZwFexist(name) && files->AddBigFile(name)) {
      Log().Print("archive %s mounted\n", name);
      ++archives;
    }
  }
  Log().Print("file system \"kzh:\" open, %u archives\n", archives);
  if (!AttachFrameworkPlugins()) {
    ZwEngineTerm();
    return Failed("framework plug-ins");
  }
  // Has to run before ZwEngineOpen, which is given the render mode, and before SelectVideoMode,
  // which searches for the width set here.
  AdjustRenderMode(rVideoMode);
  ZwEngineOpenParams params{&displayOpenRecord};
  if (!ZwEngineOpen(&params)) {
    ZwEngineTerm();
    return Failed("engine open");
  }
  if (!SelectVideoMode(rVideoMode.width, rVideoMode.height, rVideoMode.depth,
                       static_cast<std::uint32_t>(rVideoMode.flags), ZBufferDepth) ||
      !ZwEngineStart()) {
    ZwEngineClose();
    ZwEngineTerm();
    return Failed("video mode or engine start");
  }
  Log().Print("engine open and started, video mode %dx%d, TV mode %u\n", rVideoMode.width, rVideoMode.height,
              static_cast<unsigned>(renderMode.viTVmode));
  if (!RegisterImageLoaders()) {
    ZwEngineStop();
    ZwEngineClose();
    ZwEngineTerm();
    return Failed("image loaders");
  }
  PXD::MainLoop::Open(rVideoMode.width, rVideoMode.height, static_cast<int>(ZBufferDepth));
  TULM::Init();
  Log().Print("classes, cheats, global resource handlers and loading screen ready\n");
  gStartupInited = true;
  return true;
}

void Close() {
  if (!gStartupInited) return;
  if (auto* movies = TULM::Vyx::VyxManager::GetSingletonPtr()) {
    movies->Deactivate();
    movies->StopService();
  }
  // The save library (its worker, mutexes and heap) ends with the save-data
  // handler that made it; the loops only end once no save is under way.
  delete TULM::Persist::MemcardHandler::GetSingletonPtr();
  if (auto* files = TULM::Framework::SarnFileSystem::GetSingletonPtr()) files->Uninstall();
  gStartupInited = false;
  Log().Print("UI movie service stopped, save-data handler ended, file system \"kzh:\" uninstalled\n");
}

}  // namespace PXD::StartUp

namespace PXD::MainLoop {

bool InstallLocaleHost() {
  TULM::Framework::LocaleManagerHost::Hooks hooks;
  hooks.setAudioSubDir = &TULM::Framework::AudioStream::SetAudioSubDir;
  // The font manager is looked up when the hook is called, not when it is installed; if there is
  // none then, the callback is dropped.
  hooks.setLanguageNameCallback = [](TULM::Locale::LanguageNameFn fn) {
    if (auto* fonts = TULM::Framework::FontManager::GetSingletonPtr()) fonts->m_languageNameCB = fn;
  };
  return TULM::Framework::InstallLocaleServices(hooks);
}

// The first two sizes are ignored: the camera is 640 wide in every mode, widescreen included.
// StartUp::Open calls this with the engine started and the file system set up, and the later steps
// here use both.
void Open(int, int, int ZBitDepth) {
  auto* heap = GlobalHeapAllocator::GetSingleton_Safe();
  new TULM::Framework::TimeSlicer(kTimeSlicerFields);

  // Has to agree with the frame buffer height from AdjustRenderMode; both pick 528 on the same
  // VI_PAL test.
  const int height = VIGetTvFormat() == VI_PAL ? kPalMainCameraHeight : kMainCameraHeight;
  ZwCamera* camera = PXD::CameraHelper::CreateMainRasterCamera(kMainCameraWidth, height, ZBitDepth);
  Render::SetCamera(camera);
  TULM::Fulgor::SFX_SetMainCamera(camera);
  Zt2dOpen(camera);
  Zt2dDeviceSetMetric(0, 0, 1, 1);
  Log().Print("time slicer of %u fields, main camera %dx%d\n", kTimeSlicerFields, kMainCameraWidth, height);

  PXD::CEventHandler::Open(kLinkPool, kMessagePool);
  Log().Print("messages open: %u links, %u messages\n", kLinkPool, kMessagePool);
  new TULM::Framework::FontManager(heap);
  TULM::Render::EmbeddedFont_Open();
  TULM::Framework::SarnFileSystem::GetSingletonPtr()->RegisterDamagedDiscFn(TULM::System::DirtyDisc_ErrorCB);
  PXD::CEventHandler::RegisterStreamChunkHandlers();
  PXD::CStreamHandler::RegisterStreamChunkHandlers();
  new TULM::Framework::StreamManager(heap, TULM::Framework::STREAMING_MODEL_COPIED);
  Log().Print("font manager, built-in font, chunk handlers and stream manager ready\n");

  PXD::StartUp::GameDatabaseCreate();
  PXD::CResourceManager::Open();
  InstallLocaleHost();
  PXD::ClumpHelper::Open();
  TULM::Framework::System::Open();

  Logic::Open();
  Logic::RegisterStreamChunkHandlers();
  Logic::Running(1);
  Render::Open();
  Render::RegisterStreamChunkHandlers();
  Render::Poll(false);
  Render::Poll(false);
  Log().Print("game database, resources, system, logic and render open\n");

  RegisterStreamChunkHandlers();

  TULM::MainLoop::GameServices_Create();
  Log().Print("global services created\n");
}

void RegisterStreamChunkHandlers() {
  PXD::CStreamHandler::RegisterChunkHandler(kChunkStartSystem, StartSystemChunk);
  PXD::CStreamHandler::RegisterChunkHandler(kChunkStopSystem, StopSystemChunk);
  PXD::CStreamHandler::RegisterChunkHandler(kChunkReset, ResetChunk);
  PXD::CStreamHandler::RegisterChunkHandler(kChunkInit, InitChunk);
}

}  // namespace PXD::MainLoop

namespace TULM {

void Init() {
  Math_InitOnce();
  RegisterEntityClasses();
  RegisterCheats();
  ConstructGlobalResourceHandlers();
  // The loading screen draws itself while the render poll is off.
  Loading::Hooks hooks;
  hooks.isRenderEnabled = [] { return PXD::MainLoop::Render::IsEnabled(); };
  hooks.mainCamera = [] { return PXD::MainLoop::Render::GetCamera(); };
  hooks.drawHomeMenu = &HomeButton::Draw;
  // The shock, screen-effect and subtitle singletons are fetched at each call, so these hooks also
  // work while a service is absent: the shock hooks then do nothing and the other two answer
  // false.
  hooks.pauseShock = [](int pause) {
    if (auto* shock = Modules::ShockManager::GetSingletonPtr()) shock->PauseShock(pause != 0);
  };
  hooks.endAllShock = [] {
    if (auto* shock = Modules::ShockManager::GetSingletonPtr()) shock->EndAllShock();
  };
  hooks.loadingScreensSuppressed = [] {
    auto* fx = Modules::ScreenFX::GetSingletonPtr();
    return fx != nullptr && fx->fade.suppressedLoadingScreenContexts != 0;
  };
  hooks.subtitleShown = [] {
    auto* subtitles = Modules::SubtitleManager::GetSingletonPtr();
    return subtitles != nullptr && subtitles->HasSubtitle() && !subtitles->IsSuppressed();
  };
  Loading::SetHooks(hooks);
  Loading::Init();
}

// Function statics are built on the first call only and live on after it, so a second call adds no
// duplicates and the button arrays stay valid for the cheats given them.
void RegisterCheats() {
  using Framework::CheatManager;
  // Button sequences of the remote (up, down, left, right, A, B masks of the
  // input device manager), six codes and the terminator each.
  static unsigned short refillhealthButtons[] = {0x0008, 0x0008, 0x0004, 0x0004, 0x0800, 0x0800, 0};
  static unsigned short fullammoButtons[] = {0x0001, 0x0002, 0x0001, 0x0002, 0x0800, 0x0400, 0};
  static unsigned short unlockmoviesButtons[] = {0x0008, 0x0004, 0x0001, 0x0002, 0x0400, 0x0800, 0};
  static unsigned short somemoneyButtons[] = {0x0004, 0x0008, 0x0004, 0x0008, 0x0400, 0x0400, 0};
  static CheatManager::Cheat refillhealth("refillhealth", Framework::CHEATFROM_PAUSE, Modules::Player::RefillHealth, nullptr,
                                          refillhealthButtons);
  static CheatManager::Cheat fullammo("fullammo", Framework::CHEATFROM_PAUSE, Modules::Player::FullAmmo, nullptr, fullammoButtons);
  static CheatManager::Cheat unlockmovies("unlockmovies", Framework::CHEATFROM_FRONTEND, UnlockAllMovies, nullptr,
                                          unlockmoviesButtons);
  static CheatManager::Cheat somemoney("somemoney", Framework::CHEATFROM_PAUSE, Modules::Player::AddSomeMoney, nullptr,
                                       somemoneyButtons);
}

// Both handlers are built on the first call, which Init makes after CResourceManager::Open has
// run, and last for the rest of the program. At namespace scope they could be constructed before
// start-up begins.
void ConstructGlobalResourceHandlers() {
  static PXD::CTextResource textResources;
  static TULM::Vyx::VyxResourceHandler movieResources;
}

// Copies one score value into another, or 0 if the read leaves `value` untouched, and sets a third
// to 1. It returns true even with no score keeper or sound handler, so the result doesn't show
// that anything was unlocked.
bool UnlockAllMovies(void*) {
  if (auto* scores = TULM::Modules::ScoreKeeper::GetSingletonPtr()) {
    float value = 0.0f;
    scores->GetScoreValue(0x451AB5A2, value);
    scores->SetScoreValue(0xD1515D40, value, true);
    scores->SetScoreValue(0xF8AAFEEC, 1.0f, true);
  }
  auto* movies = TULM::Vyx::VyxManager::GetSingletonPtr();
  if (auto* sound = movies != nullptr ? movies->GetSoundHandler() : nullptr) sound->PlaySound("sx_glb_door_unlocked_01.emx");
  return true;
}

namespace Main {
// The first call settles the answer for the whole run. Without a locale manager it is false, and
// that is kept too, so the first call has to come after the manager exists.
bool GetIsNorthAmericanSku() {
  static bool computed = false;
  static bool northAmerican = false;
  if (!computed) {
    auto* locale = TULM::Locale::LocaleManager::GetSingletonPtr();
    northAmerican = locale != nullptr && SafeStricmp(locale->GetSkuName(), "ntsc_en") == 0;
    computed = true;
  }
  return northAmerican;
}
}  // namespace Main

namespace System {
bool DirtyDisc_ErrorCB() { return true; }
}  // namespace System

}  // namespace TULM
