#include "main/rvl/home_button.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "console/hbm.h"
#include "console/os.h"
#include "console/sc.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/render.h"
#include "framework/modules/movieplayer/movie_player.h"
#include "main/boot_log.h"
#include "main/rvl/dvd_status.h"
#include "main/rvl/exit.h"
#include "platform/sarncore/remote_pad.h"
#include "platform/startup_hooks.h"
#include "savedata/memcard_handler.h"
#include "sound/snd.h"
#include "system/ui/loading.h"
#include "system/ui/ui_front_end_screen.h"
#include "uiplayer/vyx_manager.h"
#include "uiplayer/vyx_screen.h"

std::uint32_t HomeButton::CriticalWristStrapEndTime = 0;

namespace {

constexpr int kChannels = SarnInput::kNumChannels;
constexpr std::uint32_t kNoDevice = 0xFD;
constexpr std::int32_t kReadPriority = 2;
constexpr std::size_t kPathMax = 128;

constexpr const char* kSoundNames[] = {
    "HOME_BUTTON",  "RETURN_APP",       "GOTO_MENU",          "RESET_APP",   "FOCUS",     "SELECT",
    "CANCEL",       "OPEN_CONTROLLER",  "CLOSE_CONTROLLER",   "VOLUME_PLUS", "VOLUME_MINUS",
    "VOLUME_PLUS_LIMIT", "VOLUME_MINUS_LIMIT", "NOTHING_DONE", "VIBE_ON", "VIBE_OFF",
    "START_CONNECT_WINDOW", "CONNECTED", "CONNECTED2", "CONNECTED3", "CONNECTED4", "END_CONNECT_WINDOW",
};
static_assert(sizeof kSoundNames / sizeof kSoundNames[0] == 22, "the menu names 22 sounds");

constexpr const char* kLayouts[] = {
    "homeBtn.arc", "homeBtn_ENG.arc", "homeBtn_GER.arc", "homeBtn_FRA.arc",
    "homeBtn_SPA.arc", "homeBtn_ITA.arc", "homeBtn_NED.arc",
};

// A file read into memory with the size it was given.
struct Block {
  void* p = nullptr;
  std::size_t size = 0;
};

struct State {
  HBMDataInfo info;
  HBMControllerData controllers;
  KPADStatus readings[kChannels] = {};
  std::int32_t errors[kChannels] = {};
  std::uint32_t devices[kChannels] = {};
  std::int32_t reads[kChannels] = {};
  Block layout, speaker, messages, config, work, icon;
  bool m_bError = false;
  bool showHomeButtonMenu = false;
  bool showBanIcon = false;
  std::atomic<bool> isActive{false};
  bool movieWasPlaying = false;
  bool m_b16x9 = false;
  bool forceHBMBlock = false;
  bool resetLatched = false;
  OSTick banIconTime = 0;
};

State& S() {
  static State state;
  return state;
}

// Completion of the current menu file read.
std::atomic<bool> gReadCalled{false};
std::atomic<bool> gReadDone{false};

void FreeBlock(Block* block) {
  if (block->p != nullptr) TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe()->Free(block->p, block->size);
  *block = Block{};
}

// The heap takes the size of a free as a hint; 0 lets it find the size.
Block ReadBlock(const char* fileName) {
  Block block;
  block.p = HomeButton::ReadDVDFile(HomeButton::kFolder, fileName);
  return block;
}

bool MoviePlaying() {
  auto* player = TULM::Framework::Modules::MoviePlayer::GetSingletonPtr();
  return player != nullptr && player->GetState() != TULM::Framework::Modules::MPS_IDLE;
}

TULM::UI::UIFrontEndScreen* FrontEndInFirstState() {
  auto* screen = TULM::UI::UIFrontEndScreen::GetSingletonPtr();
  return screen != nullptr && screen->GetState() == TULM::UI::UIFrontEndScreen::kFirstState ? screen : nullptr;
}

// The not-now icon: a red ring with a bar, drawn where the icon file's
// picture goes (the file is read, its texture format is not decoded here).
constexpr std::uint32_t kIconSize = 16;
const std::uint8_t* IconPixels() {
  static std::uint8_t pixels[kIconSize * kIconSize * 4];
  static const bool made = [] {
    for (std::uint32_t y = 0; y < kIconSize; ++y) {
      for (std::uint32_t x = 0; x < kIconSize; ++x) {
        const int dx = 2 * static_cast<int>(x) - 15, dy = 2 * static_cast<int>(y) - 15;
        const int r2 = dx * dx + dy * dy;
        const bool ring = r2 <= 15 * 15 && r2 >= 11 * 11;
        const bool bar = dx + dy >= -3 && dx + dy <= 3 && r2 <= 11 * 11;
        std::uint8_t* p = pixels + (y * kIconSize + x) * 4;
        p[0] = 230;
        p[1] = p[2] = 30;
        p[3] = (ring || bar) ? 255 : 0;
      }
    }
    return true;
  }();
  (void)made;
  return pixels;
}

// The icon's quad in projection units (InitProjection) and the frame.
constexpr float kIconLeft = -256.0f, kIconRight = -200.0f, kIconBottom = 132.0f, kIconTop = 188.0f;
constexpr float kProjectionTop = 228.0f, kProjectionBottom = -228.0f;

void DrawBanIcon(std::uint8_t alpha) {
  const float half = S().m_b16x9 ? 425.0f : 310.0f;
  const float x0 = (kIconLeft + half) / (2 * half), x1 = (kIconRight + half) / (2 * half);
  const float span = kProjectionTop - kProjectionBottom;
  const float y0 = (kProjectionTop - kIconTop) / span, y1 = (kProjectionTop - kIconBottom) / span;
  console::hbm::DrawImage(IconPixels(), kIconSize, kIconSize, x0, y0, x1, y1, alpha);
}

}  // namespace

const char* HomeButton::LayoutArchive(std::int32_t language, std::int32_t* region) {
  if (language >= 0 && language < static_cast<std::int32_t>(sizeof kLayouts / sizeof kLayouts[0])) {
    if (region) *region = language;
    return kLayouts[language];
  }
  if (region) *region = SC_LANG_ENGLISH;
  return kLayouts[SC_LANG_ENGLISH];
}

bool HomeButton::BanIconAlpha(std::uint32_t ms, std::uint8_t* alpha) {
  if (ms < kBanIconFadeInMs)
    *alpha = static_cast<std::uint8_t>(ms);
  else if (ms < kBanIconHoldMs)
    *alpha = 255;
  else if (ms < kBanIconGoneMs)
    *alpha = static_cast<std::uint8_t>(kBanIconGoneMs - ms);
  else {
    *alpha = 0;
    return false;
  }
  return true;
}

void HomeButton::Init() {
  State& s = S();
  DVDInit();
  OSInitFastCast();
  std::int32_t region = SCGetLanguage();
  const char* layout = LayoutArchive(region, &region);

  s.layout = ReadBlock(layout);
  s.speaker = ReadBlock("SpeakerSe.arc");
  s.messages = ReadBlock("home.csv");
  s.config = ReadBlock("config.txt");
  s.work.size = kWorkMemorySize;
  s.work.p = TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe()->Alloc(kWorkMemorySize, "HBM work", 0, 32, 0);
  if (s.work.p == nullptr) s.work.size = 0;

  HBMDataInfo& info = s.info;
  info = HBMDataInfo{};
  info.layoutBuf = s.layout.p;
  info.spkSeBuf = s.speaker.p;
  info.msgBuf = s.messages.p;
  info.configBuf = s.config.p;
  info.mem = s.work.p;
  info.sound_callback = SoundCallback;
  info.backFlag = 0;
  info.region = region;
  info.cursor = 0;
  info.messageFlag = 0;
  info.memSize = kWorkMemorySize;
  info.frameDelta = 1.0f;
  info.adjust = {26.0f / 19.0f, 1.0f};
  info.pAllocator = nullptr;

  // A file that could not be read leaves the menu unavailable for the run.
  if (s.layout.p == nullptr || s.speaker.p == nullptr || s.messages.p == nullptr || s.config.p == nullptr ||
      s.work.p == nullptr)
    s.m_bError = true;

  if (!s.m_bError) {
    if (!HBMCreate(&info)) s.m_bError = true;
    for (int c = 0; c < kChannels; ++c) {
      s.controllers.wiiCon[c].kpad = &s.readings[c];
      s.controllers.wiiCon[c].pos = {0.0f, 0.0f};
      s.controllers.wiiCon[c].use_devtype = 0;
      s.errors[c] = -1;
      s.devices[c] = kNoDevice;
    }
    s.icon = ReadBlock("homeBtnIcon.tpl");
    if (s.icon.p == nullptr) s.m_bError = true;
    s.m_b16x9 = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9;
    HBMSetAdjustFlag(s.m_b16x9 ? TRUE : FALSE);
  }

  PXD::MainLoop::Render::SetHomeMenuDrawHook(&HomeButton::Draw);
  KZ::StartupHooks hooks;
  hooks.isHBMActive = &HomeButton::isHBMActive;
  hooks.criticalWristStrapDisplayFinished = &HomeButton::criticalWristStrapDisplayFinished;
  hooks.checkBatteryStatus = &KZ::DVD_Status::CheckBatteryStatus;
  KZ::SetStartupHooks(hooks);
}

void* HomeButton::ReadDVDFile(const char* folder, const char* fileName) {
  State& s = S();
  char path[kPathMax];
  const int n = std::snprintf(path, sizeof path, "%s%s", folder != nullptr ? folder : "", fileName != nullptr ? fileName : "");
  DVDFileInfo file;
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path || !DVDOpen(path, &file)) {
    s.m_bError = true;
    return nullptr;
  }
  const std::size_t size = (static_cast<std::size_t>(DVDGetLength(&file)) + 31u) & ~std::size_t{31};
  auto* heap = TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe();
  void* buffer = size != 0 ? heap->Alloc(size, "HBM file", 0, 32, 0) : nullptr;
  if (buffer == nullptr) {
    DVDClose(&file);
    return nullptr;
  }
  gReadCalled = false;
  gReadDone = false;
  bool accepted = false;
  if (DVDReadAsyncPrio(&file, buffer, static_cast<s32>(size), 0, ReadCallback, kReadPriority)) {
    while (!gReadCalled.load()) {
      KZ::DVD_Status::SetBatteryStatus(false);
      const s32 state = DVDGetCommandBlockStatus(&file.cb);
      if (state == DVD_STATE_FATAL_ERROR || state == DVD_STATE_NO_DISK || state == DVD_STATE_WRONG_DISK ||
          state == DVD_STATE_RETRY) {
        KZ::DVD_Status::ReportDvdError(state);
      } else if (state == DVD_STATE_CANCELED) {
        break;
      } else {
        OSYieldThread();
      }
    }
    accepted = gReadDone.load();
  }
  KZ::DVD_Status::SetBatteryStatus(true);
  DVDClose(&file);
  if (!accepted) {
    heap->Free(buffer, size);
    return nullptr;
  }
  return buffer;
}

void HomeButton::ReadCallback(std::int32_t result, DVDFileInfo*) {
  if (result >= 0) gReadDone = true;
  gReadCalled = true;
}

int HomeButton::SoundCallback(int event, int number) {
  if (event != HBM_SOUND_EVENT_PLAY) return 0;
  // A number outside the table names no sound.
  if (number < 0 || number >= static_cast<int>(sizeof kSoundNames / sizeof kSoundNames[0])) return 1;
  auto* vyx = TULM::Vyx::VyxManager::GetSingletonPtr();
  if (vyx != nullptr && vyx->GetSoundHandler() != nullptr) {
    char name[64];
    std::snprintf(name, sizeof name, "HOMESE_%s.emx", kSoundNames[number]);
    vyx->GetSoundHandler()->PlaySound(name);
  }
  return 1;
}

void HomeButton::Update() {
  State& s = S();
  if (s.m_bError) return;
  std::uint32_t newlyPressed[kChannels] = {};
  for (int c = 0; c < kChannels; ++c) {
    s.errors[c] = SarnInput::wpad_error[c];
    s.devices[c] = SarnInput::wpad_device[c];
    s.reads[c] = SarnInput::kpad_reads[c];
    if (s.reads[c] > 0) {
      s.readings[c] = SarnInput::kpads[c][0];
      // Every sample of this frame's read counts for a new press.
      for (int i = 0; i < s.reads[c] && i < SarnInput::kSamplesPerRead; ++i)
        newlyPressed[c] |= SarnInput::kpads[c][i].trig;
    }
    s.controllers.wiiCon[c].use_devtype = s.devices[c];
    const bool usable = s.errors[c] == WPAD_ERR_NONE || s.errors[c] == WPAD_ERR_BUSY || s.errors[c] == WPAD_ERR_TRANSFER;
    s.controllers.wiiCon[c].kpad = usable ? &s.readings[c] : nullptr;
  }
  if (s.showHomeButtonMenu || s.showBanIcon) return;

  // Channel 0 first. The classic controller's buttons are not part of the
  // readings the input layer keeps, so only the remote's HOME opens the menu.
  int pressedOn = -1;
  for (int c = 0; c < kChannels && pressedOn < 0; ++c)
    if (s.errors[c] == WPAD_ERR_NONE && s.reads[c] > 0 && newlyPressed[c] == kHomeButton) pressedOn = c;
  if (pressedOn < 0) return;
  for (int c = 0; c < kChannels; ++c)
    if (s.reads[c] > 0) s.controllers.wiiCon[c].use_devtype = 0;

  if (!IsBlocked()) {
    TULM::Main::Log().Print("HOME menu opened\n");
    s.showHomeButtonMenu = true;
    Pause();
    HBMInit();
  } else {
    TULM::Main::Log().Print("HOME menu not allowed now\n");
    s.showBanIcon = true;
    s.banIconTime = OSGetTick();
  }
}

bool HomeButton::IsBlocked() {
  State& s = S();
  if (s.forceHBMBlock) return true;
  if (auto* memcard = TULM::Persist::MemcardHandler::GetSingletonPtr(); memcard != nullptr && !memcard->CanWiiBeResetNow())
    return true;
  if (TULM::Loading::InLoadingScreen()) return true;
  if (CriticalWristStrapEndTime == 0) return true;
  TULM::UI::UIFrontEndScreen* frontEnd = FrontEndInFirstState();
  if (MoviePlaying()) return frontEnd == nullptr || frontEnd->InLBNWait() || !frontEnd->IsBackgroundMoviePlaying();
  return frontEnd != nullptr && (frontEnd->InLBNWait() || !frontEnd->CriticalWristStrapWaitFinished());
}

bool HomeButton::isHBMActive() { return S().isActive.load(); }

bool HomeButton::criticalWristStrapDisplayFinished() {
  if (CriticalWristStrapEndTime == 0) return false;
  TULM::UI::UIFrontEndScreen* frontEnd = FrontEndInFirstState();
  return frontEnd == nullptr || frontEnd->CriticalWristStrapWaitFinished();
}

void HomeButton::Pause() {
  // The front end's background movie is left playing: the test for stopping
  // it could never hold (left to the implementer), so movieWasPlaying stays clear.
  TULM::Vyx::VyxScreen::PauseSim();
  S().isActive = true;
}

void HomeButton::UnPause() {
  State& s = S();
  TULM::Vyx::VyxScreen::UnPauseSim();
  if (s.movieWasPlaying) {
    s.movieWasPlaying = false;
    TULM::UI::UIFrontEndScreen* frontEnd = FrontEndInFirstState();
    if (frontEnd != nullptr && !frontEnd->IsBackgroundMoviePlaying() && !MoviePlaying())
      frontEnd->RestartBackgroundMovie(true);
  }
  s.isActive = false;
}

void HomeButton::InitProjection() {
  // The overlay library draws in frame coordinates of its own; the
  // projection is that of the menu's layout: top 228, bottom -228, left and
  // right -+425 on 16:9 or -+310 on 4:3, near 0, far 500, culling off.
}

void HomeButton::Draw() {
  State& s = S();
  if (s.m_bError) return;
  if (!s.resetLatched && OSGetResetButtonState()) s.resetLatched = true;
  if (s.showHomeButtonMenu) {
    if (s.resetLatched && OSGetResetButtonState()) {
      HBMStartBlackOut();
      s.resetLatched = false;
    }
    if (HBMCalc(&s.controllers) >= 0) {
      switch (HBMGetSelectBtnNum()) {
        case HBM_SELECT_BTN1:
          TULM::Main::Log().Print("HOME menu closed: system menu\n");
          RVL::Exit::WiiMenu();
          break;
        case HBM_SELECT_BTN2:
          TULM::Main::Log().Print("HOME menu closed: reset\n");
          RVL::Exit::Reset();
          break;
        default:
          TULM::Main::Log().Print("HOME menu closed: back to the game\n");
          break;
      }
      s.showHomeButtonMenu = false;
      UnPause();
    } else {
      InitProjection();
      HBMDraw();
    }
    iSNDserve();
  }
  if (s.showBanIcon) {
    const OSTick elapsed = OSGetTick() - s.banIconTime;
    const std::uint32_t ms = static_cast<std::uint32_t>(elapsed / (OS_BUS_CLOCK / 4 / 1000));
    std::uint8_t alpha = 0;
    if (BanIconAlpha(ms, &alpha)) {
      DrawBanIcon(alpha);
    } else {
      s.showBanIcon = false;
    }
  }
}

void HomeButton::SetForceHBMBlock(bool block) { S().forceHBMBlock = block; }
bool HomeButton::IsMenuShown() { return S().showHomeButtonMenu; }
bool HomeButton::IsBanIconShown() { return S().showBanIcon; }
bool HomeButton::HasError() { return S().m_bError; }

void HomeButton::ResetForTest() {
  State& s = S();
  if (s.isActive) TULM::Vyx::VyxScreen::UnPauseSim();
  for (Block* b : {&s.layout, &s.speaker, &s.messages, &s.config, &s.work, &s.icon}) FreeBlock(b);
  HBMDelete();
  s.m_bError = s.showHomeButtonMenu = s.showBanIcon = false;
  s.isActive = false;
  s.movieWasPlaying = s.m_b16x9 = s.forceHBMBlock = s.resetLatched = false;
  s.banIconTime = 0;
  s.controllers = HBMControllerData{};
  CriticalWristStrapEndTime = 0;
  PXD::MainLoop::Render::SetHomeMenuDrawHook(nullptr);
  KZ::ClearStartupHooks();
}
