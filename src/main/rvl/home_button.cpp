/*
 * Runs the console's HOME menu over the game and shows a not-now icon when the menu may not open.
 * Init loads the menu's files and installs the hooks; after that Update reads the controllers once
 * per frame and decides between menu and icon, and Draw advances and draws whichever is up. Both
 * work on one shared State, and an error in it switches both off. Opening the menu pauses the
 * simulation, closing it resumes it, and a choice to leave the game is only recorded in RVL::Exit
 * for the main loop to act on.
 */
#include "main/rvl/home_button.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "console/dvd.h"
#include "console/gx.h"
#include "console/hbm.h"
#include "console/os.h"
#include "console/sc.h"
#include "console/tpl.h"
#include "effects/core/vfx_manager.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_texture.h"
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
#include "uiplayer/game/ui_service.h"
#include "uiplayer/game/ui_screen.h"

// While this is 0, IsBlocked refuses the menu and criticalWristStrapDisplayFinished answers false.
std::uint32_t HomeButton::CriticalWristStrapEndTime = 0;

namespace {

constexpr int kChannels = SarnInput::kNumChannels;
constexpr std::uint32_t kNoDevice = 0xFD;
constexpr std::int32_t kReadPriority = 2;
constexpr std::size_t kPathMax = 128;

// Indexed by the sound number the menu passes to SoundCallback, so the order is fixed: number 0
// plays HOMESE_HOME_BUTTON.emx.
constexpr const char* kSoundNames[] = {
    "HOME_BUTTON",  "RETURN_APP",       "GOTO_MENU",          "RESET_APP",   "FOCUS",     "SELECT",
    "CANCEL",       "OPEN_CONTROLLER",  "CLOSE_CONTROLLER",   "VOLUME_PLUS", "VOLUME_MINUS",
    "VOLUME_PLUS_LIMIT", "VOLUME_MINUS_LIMIT", "NOTHING_DONE", "VIBE_ON", "VIBE_OFF",
    "START_CONNECT_WINDOW", "CONNECTED", "CONNECTED2", "CONNECTED3", "CONNECTED4", "END_CONNECT_WINDOW",
};
static_assert(sizeof kSoundNames / sizeof kSoundNames[0] == 22, "the menu names 22 sounds");

// Indexed by the console's language code, so the order must follow the SC_LANG values.
constexpr const char* kLayouts[] = {
    "homeBtn.arc", "homeBtn_ENG.arc", "homeBtn_GER.arc", "homeBtn_FRA.arc",
    "homeBtn_SPA.arc", "homeBtn_ITA.arc", "homeBtn_NED.arc",
};

// A file read into memory with the size it was given.
struct Block {
  void* p = nullptr;
  // Free needs it, so it holds the rounded size that was allocated and not the file's own length.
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
  TPLPalette* iconPalette = nullptr;  // the bound icon file, null when it is damaged
  // Once set, Update and Draw return at once for the rest of the run; only ResetForTest clears it.
  bool m_bError = false;
  bool showHomeButtonMenu = false;
  bool showBanIcon = false;
  // Atomic because it is read from outside through the isHBMActive hook.
  std::atomic<bool> isActive{false};
  bool movieWasPlaying = false;
  bool m_b16x9 = false;
  bool forceHBMBlock = false;
  bool resetLatched = false;
  OSTick banIconTime = 0;
};

// Built at first use, so it does not depend on the order in which static objects are constructed.
State& S() {
  static State state;
  return state;
}

// Completion of the current menu file read.
std::atomic<bool> gReadCalled{false};
std::atomic<bool> gReadDone{false};

// The block is emptied afterwards, so freeing it a second time does nothing.
void FreeBlock(Block* block) {
  if (block->p != nullptr) TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe()->Free(block->p, block->size);
  *block = Block{};
}

Block ReadBlock(const char* fileName) {
  Block block;
  std::uint32_t size = 0;
  block.p = HomeButton::ReadDVDFile(HomeButton::kFolder, fileName, &size);
  if (block.p != nullptr) block.size = size;
  return block;
}

bool MoviePlaying() {
  auto* player = TULM::Framework::Modules::MoviePlayer::GetSingletonPtr();
  return player != nullptr && player->GetState() != TULM::Framework::Modules::MPS_IDLE;
}

// Null stands both for no front end and for one in another state; callers treat the two alike.
TULM::UI::UIFrontEndScreen* FrontEndInFirstState() {
  auto* screen = TULM::UI::UIFrontEndScreen::GetSingletonPtr();
  return screen != nullptr && screen->GetState() == TULM::UI::UIFrontEndScreen::kFirstState ? screen : nullptr;
}

// The not-now icon's quad in projection units (InitProjection), its map and
// its position matrix: ones the display driver does not use, so its own
// texture and matrices stay loaded.
constexpr float kIconLeft = -256.0f, kIconRight = -200.0f, kIconBottom = 132.0f, kIconTop = 188.0f;
constexpr GXTexMapID kIconMap = static_cast<GXTexMapID>(7);
constexpr std::uint32_t kIconMatrix = 27;

// The display driver keeps the chip's pixel state in a cache of its own:
// what the HOME layer changed goes back to what the driver last set.
void RestoreDriverState() {
  if (_ZwDlRenderMode == nullptr) return;
  const ZwDlStateCache& c = _ZwDlStateCache;
  GXSetZMode(TRUE, static_cast<GXCompare>(c.zCompare & 7), c.zWrite != 0 ? TRUE : FALSE);
  // The driver's cached value is one higher than the GX one: a cached 1 becomes 0, GX_CULL_NONE.
  // The mask keeps the result within the two bits GX takes.
  GXSetCullMode(static_cast<GXCullMode>((c.cullMode - 1) & 3));
  _zwDlSetRenderStateSrcDestBlend(c.srcBlend, c.destBlend);
  GXSetCurrentMtx(GX_PNMTX0);
  // InitProjection replaced the projection, so without this the scene drawn next would use the
  // menu's.
  _zwDlCameraRestoreView();
}

// One textured quad from the icon palette's first image: the texture's
// colour, its alpha times the fade alpha (colour register 0), blended over
// the scene by source alpha with depth test and write off.
void DrawBanIcon(std::uint8_t alpha) {
  GXTexObj texture;
  // Leaves before any GX state is touched, so there is nothing to restore on this path.
  if (!TPLGetGXTexObjFromPalette(S().iconPalette, &texture, 0)) return;
  HomeButton::InitProjection();
  const Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(identity, kIconMatrix);
  GXSetCurrentMtx(kIconMatrix);
  GXLoadTexObj(&texture, kIconMap);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XY, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXSetNumChans(0);
  GXSetNumTexGens(1);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, kIconMap, GX_COLOR_NULL);
  GXSetTevColor(GX_TEVREG0, GXColor{255, 255, 255, alpha});
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
  // A TEV stage mixes its first two inputs by the third and adds the fourth. With zero, texture
  // alpha, register alpha and zero this leaves the product: a solid texel at fade alpha 128 comes
  // out at about 128.
  GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_A0, GX_CA_ZERO);
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
  GXSetZMode(FALSE, GX_ALWAYS, FALSE);
  // Texture rows run downwards, so the top edge takes coordinate 0 and the bottom edge 1. The
  // winding does not matter, as InitProjection turned culling off.
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  GXPosition2f32(kIconLeft, kIconBottom);
  GXTexCoord2f32(0.0f, 1.0f);
  GXPosition2f32(kIconLeft, kIconTop);
  GXTexCoord2f32(0.0f, 0.0f);
  GXPosition2f32(kIconRight, kIconTop);
  GXTexCoord2f32(1.0f, 0.0f);
  GXPosition2f32(kIconRight, kIconBottom);
  GXTexCoord2f32(1.0f, 1.0f);
  GXEnd();
  RestoreDriverState();
}

}  // namespace

// A code outside the table gives the English archive and reports English as the region, so text
// and layout agree. For example 7, one past the last entry, gives homeBtn_ENG.arc. The region
// pointer may be null.
const char* HomeButton::LayoutArchive(std::int32_t language, std::int32_t* region) {
  if (language >= 0 && language < static_cast<std::int32_t>(sizeof kLayouts / sizeof kLayouts[0])) {
    if (region) *region = language;
    return kLayouts[language];
  }
  if (region) *region = SC_LANG_ENGLISH;
  return kLayouts[SC_LANG_ENGLISH];
}

// The fades move one alpha step per millisecond: 0 at the start, and 1 in the last millisecond
// before kBanIconGoneMs. The time itself becomes the alpha byte, so neither fade may be longer
// than 256 ms or the value would wrap. False tells Draw that the icon is finished.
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
  // Keeps size and pointer in step, so a failed allocation looks like any other empty block.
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

  // HBMCreate gets the buffers by pointer through info, so it is tried only when all five exist.
  // They stay allocated until ResetForTest.
  if (!s.m_bError) {
    if (!HBMCreate(&info)) s.m_bError = true;
    for (int c = 0; c < kChannels; ++c) {
      s.controllers.wiiCon[c].kpad = &s.readings[c];
      s.controllers.wiiCon[c].pos = {0.0f, 0.0f};
      s.controllers.wiiCon[c].use_devtype = 0;
      // No channel counts as connected until the first Update copies the real error codes.
      s.errors[c] = -1;
      s.devices[c] = kNoDevice;
    }
    s.icon = ReadBlock("homeBtnIcon.tpl");
    if (s.icon.p == nullptr) {
      s.m_bError = true;
    } else {
      // A damaged icon file leaves the menu working without its icon.
      s.iconPalette = TPLBind(s.icon.p, static_cast<u32>(s.icon.size));
      if (s.iconPalette == nullptr) TULM::Main::Log().Print("HOME menu: the not-now icon cannot be read\n");
    }
    s.m_b16x9 = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9;
    HBMSetAdjustFlag(s.m_b16x9 ? TRUE : FALSE);
  }

  // Installed even after an error: the battery and wrist strap hooks serve code outside the menu,
  // and Draw returns by itself when the error flag is set.
  PXD::MainLoop::Render::SetHomeMenuDrawHook(&HomeButton::Draw);
  KZ::StartupHooks hooks;
  hooks.isHBMActive = &HomeButton::isHBMActive;
  hooks.criticalWristStrapDisplayFinished = &HomeButton::criticalWristStrapDisplayFinished;
  hooks.checkBatteryStatus = &KZ::DVD_Status::CheckBatteryStatus;
  KZ::SetStartupHooks(hooks);
}

// On success the caller owns the buffer and must free it with the size handed back. A file that
// cannot be opened sets m_bError here; a failed allocation or read only returns null, and Init
// turns that into the error.
void* HomeButton::ReadDVDFile(const char* folder, const char* fileName, std::uint32_t* size) {
  State& s = S();
  char path[kPathMax];
  const int n = std::snprintf(path, sizeof path, "%s%s", folder != nullptr ? folder : "", fileName != nullptr ? fileName : "");
  DVDFileInfo file;
  // snprintf returns the length it wanted to write, so a value of 128 or more means the path was
  // cut and must not be opened.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path || !DVDOpen(path, &file)) {
    s.m_bError = true;
    return nullptr;
  }
  // Rounded up to whole 32-byte units, as disc reads require: 100 bytes become 128. An empty file
  // stays at 0, gets no buffer and counts as failed.
  const std::size_t length = (static_cast<std::size_t>(DVDGetLength(&file)) + 31u) & ~std::size_t{31};
  auto* heap = TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe();
  void* buffer = length != 0 ? heap->Alloc(length, "HBM file", 0, 32, 0) : nullptr;
  if (buffer == nullptr) {
    DVDClose(&file);
    return nullptr;
  }
  // Cleared before the read starts, because the callback may run before the call below has
  // returned.
  gReadCalled = false;
  gReadDone = false;
  bool accepted = false;
  if (DVDReadAsyncPrio(&file, buffer, static_cast<s32>(length), 0, ReadCallback, kReadPriority)) {
    while (!gReadCalled.load()) {
      KZ::DVD_Status::SetBatteryStatus(false);
      const s32 state = DVDGetCommandBlockStatus(&file.cb);
      if (state == DVD_STATE_FATAL_ERROR || state == DVD_STATE_NO_DISK || state == DVD_STATE_WRONG_DISK ||
          state == DVD_STATE_RETRY) {
        // Draws one frame of the error screen and goes on waiting; the loop ends only with the
        // callback or a cancelled read.
        KZ::DVD_Status::ReportDvdError(state);
      } else if (state == DVD_STATE_CANCELED) {
        break;
      } else {
        console::host::AwaitDisc();  // on the virtual clock: to the read's completion
      }
    }
    accepted = gReadDone.load();
  }
  KZ::DVD_Status::SetBatteryStatus(true);
  DVDClose(&file);
  // Covers a refused, cancelled or failed read alike: gReadDone is set by a successful completion
  // and by nothing else.
  if (!accepted) {
    heap->Free(buffer, length);
    return nullptr;
  }
  if (size != nullptr) *size = static_cast<std::uint32_t>(length);
  return buffer;
}

void HomeButton::ReadCallback(std::int32_t result, DVDFileInfo*) {
  // The result is stored before the completion flag, since the waiting loop reads it as soon as
  // gReadCalled is set.
  if (result >= 0) gReadDone = true;
  gReadCalled = true;
}

int HomeButton::SoundCallback(int event, int number) {
  // The return value tells whether the event was handled, not whether a sound was heard: a play
  // request returns 1 even with no sound handler.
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
  for (int c = 0; c < kChannels; ++c) {
    s.errors[c] = SarnInput::wpad_error[c];
    s.devices[c] = SarnInput::wpad_device[c];
    s.reads[c] = SarnInput::kpad_reads[c];
    // Without a new sample the last reading is kept, so the menu still has a position for that
    // channel.
    if (s.reads[c] > 0) s.readings[c] = SarnInput::kpads[c][0];
    s.controllers.wiiCon[c].use_devtype = s.devices[c];
    // Busy and transfer errors pass by themselves and keep the channel; any other error takes its
    // reading away from the menu with a null pointer.
    const bool usable = s.errors[c] == WPAD_ERR_NONE || s.errors[c] == WPAD_ERR_BUSY || s.errors[c] == WPAD_ERR_TRANSFER;
    s.controllers.wiiCon[c].kpad = usable ? &s.readings[c] : nullptr;
  }
  // The readings above are still refreshed because the open menu works from them, but a new HOME
  // press is ignored while the menu or the icon is up.
  if (s.showHomeButtonMenu || s.showBanIcon) return;

  // Channel 0 first: exactly HOME newly pressed in the latest reading, on the
  // remote or on a classic controller. A channel without a reading this
  // frame has no new press.
  int pressedOn = -1;
  bool fromClassic = false;
  for (int c = 0; c < kChannels && pressedOn < 0; ++c) {
    // Stricter than the test above: a press counts only on a channel with no error and a fresh
    // sample, or an old trigger in a kept reading would count again.
    if (s.errors[c] != WPAD_ERR_NONE || s.reads[c] <= 0) continue;
    const KPADStatus& reading = s.readings[c];
    if (reading.trig == kHomeButton) {
      pressedOn = c;
    } else if (s.devices[c] == WPAD_DEV_CLASSIC && reading.cl.trig == kClassicHomeButton) {
      pressedOn = c;
      fromClassic = true;
    }
  }
  if (pressedOn < 0) return;
  // The menu is driven as a classic controller on every channel that has one
  // when the press came from one, as a remote otherwise.
  for (int c = 0; c < kChannels; ++c) {
    if (s.reads[c] <= 0) continue;
    s.controllers.wiiCon[c].use_devtype = fromClassic && s.devices[c] == WPAD_DEV_CLASSIC ? WPAD_DEV_CLASSIC : 0;
  }

  if (!IsBlocked()) {
    TULM::Main::Log().Print("HOME menu opened\n");
    s.showHomeButtonMenu = true;
    Pause();
    HBMInit();
  } else {
    TULM::Main::Log().Print("HOME menu not allowed now\n");
    s.showBanIcon = true;
    // Draw measures the icon's fade from this tick.
    s.banIconTime = OSGetTick();
  }
}

// During a movie the menu may open only when that movie is the front end's background movie in its
// first state, with no InLBNWait. Without a movie only a front end in that state can still block,
// until its waits are over. In the game, with no movie and no such front end, the last line gives
// false and the menu opens.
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
  TULM::Fulgor::Glue_RestartModule();
  TULM::Vyx::VyxScreen::UnPauseSim();
  if (s.movieWasPlaying) {
    s.movieWasPlaying = false;
    TULM::UI::UIFrontEndScreen* frontEnd = FrontEndInFirstState();
    if (frontEnd != nullptr && !frontEnd->IsBackgroundMoviePlaying() && !MoviePlaying())
      frontEnd->RestartBackgroundMovie(true);
  }
  // Cleared last, so the hook reports the menu as active until the simulation runs again.
  s.isActive = false;
}

void HomeButton::InitProjection() {
  // Orthographic: top 228, bottom -228, left and right -+425 on 16:9 or
  // -+310 on 4:3, near 0, far 500.
  const float right = S().m_b16x9 ? 425.0f : 310.0f, left = -right;
  const float top = 228.0f, bottom = -228.0f, nearZ = 0.0f, farZ = 500.0f;
  // GXSetProjectionv takes the projection type and then the six matrix entries that vary. For 16:9
  // the horizontal scale is 2/850; the two offsets are 0 because the view is symmetric. Depth gets
  // -1/500 and -1, which maps the near plane to -1 and the far plane to 0.
  const float projection[7] = {static_cast<float>(GX_ORTHOGRAPHIC),
                               2.0f / (right - left),
                               -(right + left) / (right - left),
                               2.0f / (top - bottom),
                               -(top + bottom) / (top - bottom),
                               -1.0f / (farZ - nearZ),
                               -farZ / (farZ - nearZ)};
  GXSetProjectionv(projection);
  GXSetCullMode(GX_CULL_NONE);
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
    // A negative result means the menu is still running. Otherwise it has closed, and the button
    // decides: the first two only record a request, and in every case the simulation is resumed so
    // that the main loop can end the program in order.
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
      // Needed every frame the menu is drawn, since the menu sets the graphics state directly,
      // past the driver's cache.
      RestoreDriverState();
    }
    // The driver thread serves the same voices at 100 Hz: the library's lock.
    SNDSYS_entercritical();
    iSNDserve();
    SNDSYS_leavecritical();
  }
  if (s.showBanIcon) {
    const OSTick elapsed = OSGetTick() - s.banIconTime;
    // Timer ticks to whole milliseconds, the unit BanIconAlpha works in.
    const std::uint32_t ms = static_cast<std::uint32_t>(elapsed / (OS_BUS_CLOCK / 4 / 1000));
    std::uint8_t alpha = 0;
    if (BanIconAlpha(ms, &alpha)) {
      DrawBanIcon(alpha);
    } else {
      // From here Update accepts a HOME press again.
      s.showBanIcon = false;
    }
  }
}

void HomeButton::SetForceHBMBlock(bool block) { S().forceHBMBlock = block; }
bool HomeButton::IsMenuShown() { return S().showHomeButtonMenu; }
bool HomeButton::IsBanIconShown() { return S().showBanIcon; }
bool HomeButton::HasError() { return S().m_bError; }
std::uint32_t HomeButton::GetMenuDeviceType(int channel) {
  return channel >= 0 && channel < kChannels ? S().controllers.wiiCon[channel].use_devtype : 0;
}

void HomeButton::ResetForTest() {
  State& s = S();
  // Undoes an open menu's pause, which would otherwise carry over into the next test.
  if (s.isActive) TULM::Vyx::VyxScreen::UnPauseSim();
  for (Block* b : {&s.layout, &s.speaker, &s.messages, &s.config, &s.work, &s.icon}) FreeBlock(b);
  // The palette was bound from the icon block that has just been freed.
  s.iconPalette = nullptr;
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
