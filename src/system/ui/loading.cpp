/*
 * Runs the loading screen's fade as a small state machine on shared globals. FadeIn and FadeOut,
 * called directly or through messages, set the state and restart the clock; Poll adds up the time
 * and moves the state on. Pictures come about in two ways: Poll draws them itself while the render
 * loop is off, and the manager draws over the game's frame on the pre-show message. Both go
 * through Render, which has BuildQuads lay out the quads and DrawQuad draw them.
 */
#include "system/ui/loading.h"

#include <cmath>

#include "console/os.h"
#include "console/sc.h"
#include "effects/gx/render_glue.h"
#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/core/texture_dictionary.h"
#include "platform/debug/debug_channel.h"
#include "system/ui/builtin_blobs.h"

namespace TULM::Loading {
namespace {

// Milliseconds since the last read, as seconds; the clock is the framework's
// wall clock (time base / (bus clock / 4000)).
struct DeltaTimer {
  std::uint32_t uTimeStamp = 0;

  static std::uint32_t Now() {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(OSGetTime()) / (OS_BUS_CLOCK / 4000u));
  }
  void Restart() { uTimeStamp = Now(); }
  float GetDT() {
    const std::uint32_t now = Now();
    // Unsigned subtraction stays right when the millisecond count wraps: from 0xFFFFFFF6 to 6
    // gives 16 ms, or 0.016 s.
    const float dt = static_cast<float>(now - uTimeStamp) * 0.001f;
    uTimeStamp = now;
    return dt;
  }
};

std::int32_t g_State = STATE_IDLE;
float g_FadeTime = 0.0f;
float g_ElapsedSec = 0.0f;
DeltaTimer g_Timer;
float g_RenderDelay = 0.0f;
ZwTexDictionary* g_pTexDictionary = nullptr;
ZwTexture* g_pTexture = nullptr;
bool g_SubtitleShown = false;
Hooks g_hooks;

// In seconds. Five periods of 2.24 make the cycle of 11.2, and fade-in plus fade-out, 0.8 + 1.34,
// make the life of 2.14. Each square is thus gone 0.1 before the next starts; change these
// together.
constexpr float kSquarePeriod = 2.24f;
constexpr float kSquareLife = 2.14f;
constexpr float kSquareFadeIn = 0.8f;
constexpr float kSquareFadeOut = 1.34f;
constexpr float kCycle = 11.2f;
constexpr int kSquares = 5;

KZ::Core::Debug::Channel& ReportChannel() {
  static KZ::Core::Debug::Channel channel("Loading");
  return channel;
}

bool RenderEnabled() { return g_hooks.isRenderEnabled == nullptr || g_hooks.isRenderEnabled(); }

ZwCamera* MainCamera() { return g_hooks.mainCamera != nullptr ? g_hooks.mainCamera() : nullptr; }

void DrawHomeMenu() {
  if (g_hooks.drawHomeMenu != nullptr) g_hooks.drawHomeMenu();
}

void PauseShock(int pause) {
  if (g_hooks.pauseShock != nullptr) g_hooks.pauseShock(pause);
}

// Reads the built-in dictionary `frames` (a whole chunk 0x16) from memory.
ZwTexDictionary* ReadFrames() {
  ZwMemory memory{const_cast<std::uint8_t*>(frames), static_cast<std::uint32_t>(frames_size)};
  ZwStream* stream = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  if (stream == nullptr) return nullptr;
  ZwTexDictionary* dictionary = nullptr;
  std::uint32_t length = 0, version = 0;
  if (ZwStreamFindChunk(stream, zwID_TEXDICTIONARY, &length, &version) != 0)
    dictionary = ZwTexDictionaryStreamRead(stream);
  ZwStreamClose(stream, &memory);
  return dictionary;
}

// The quad through the visual effects' screen quad, on the camera being updated.
ZwCamera* g_drawCamera = nullptr;

void DrawQuad(const Quad& q) {
  if (g_hooks.drawQuad != nullptr) {
    g_hooks.drawQuad(q);
    return;
  }
  const float colour[4] = {q.r, q.g, q.b, q.a};
  TULM::Fulgor::Screen_RenderQuad(g_drawCamera, q.x0, q.y0, q.x1, q.y1, colour, q.blendMode, q.texture, 0.0f, 0.0f,
                                  1.0f, 1.0f);
}

}  // namespace

void SetHooks(const Hooks& hooks) { g_hooks = hooks; }

void ClearHooks() { g_hooks = Hooks{}; }

void Init() {
  if (g_pTexDictionary == nullptr) g_pTexDictionary = ReadFrames();
  if (g_pTexDictionary != nullptr) g_pTexture = ZwTexDictionaryFindNamedTexture(g_pTexDictionary, "frame1");
  if (g_pTexture == nullptr) ReportChannel().Print("Loading: no built-in texture \"frame1\"; squares drawn untextured\n");
  if (LoadingManager::GetSingletonPtr() == nullptr) new LoadingManager();
}

void Shutdown() {
  // Going idle comes first, while the manager is still there to unlink its pre-show message.
  SetState(STATE_IDLE);
  delete LoadingManager::GetSingletonPtr();
  if (g_pTexDictionary != nullptr) ZwTexDictionaryDestroy(g_pTexDictionary);
  g_pTexDictionary = nullptr;
  g_pTexture = nullptr;
  g_FadeTime = 0.0f;
  g_ElapsedSec = 0.0f;
  g_RenderDelay = 0.0f;
  g_SubtitleShown = false;
}

void SetState(std::int32_t state) {
  g_State = state;
  LoadingManager* manager = LoadingManager::GetSingletonPtr();
  if (state == STATE_FADING_IN) {
    // Starting with a full interval lets the next Poll draw as soon as any time has passed,
    // instead of waiting 0.03 s.
    g_RenderDelay = kRenderInterval;
    if (manager != nullptr) manager->LinkPreShowRaster();
  } else if (state == STATE_IDLE) {
    if (manager != nullptr) manager->UnLinkPreShowRaster();
  }
}

void FadeIn(float seconds) {
  // The subtitle latch is cleared even when the call then does nothing because screens are
  // suppressed or one is already up.
  g_SubtitleShown = false;
  if (g_hooks.loadingScreensSuppressed != nullptr && g_hooks.loadingScreensSuppressed()) return;
  if (g_State == STATE_FADING_IN || g_State == STATE_SHOWN) return;
  g_FadeTime = seconds;
  g_ElapsedSec = 0.0f;
  SetState(STATE_FADING_IN);
  g_Timer.Restart();
  PauseShock(1);
}

void FadeOut() {
  if (g_State == STATE_FADING_OUT || g_State == STATE_IDLE) return;
  g_ElapsedSec = 0.0f;
  // With a fade time of 0 the next Poll takes the state to idle, however little time has passed.
  g_FadeTime = 0.0f;
  SetState(STATE_FADING_OUT);
  g_Timer.Restart();
  if (g_hooks.endAllShock != nullptr) g_hooks.endAllShock();
  PauseShock(0);
}

void Poll() {
  if (g_State != STATE_IDLE) {
    const float dt = g_Timer.GetDT();
    // Elapsed time isn't reset on reaching STATE_SHOWN, so the squares run on without a jump.
    g_ElapsedSec += dt;
    if (g_State == STATE_FADING_IN && g_ElapsedSec >= g_FadeTime) {
      SetState(STATE_SHOWN);
    } else if (g_State == STATE_FADING_OUT && g_ElapsedSec >= g_FadeTime) {
      SetState(STATE_IDLE);
    }
    if (!RenderEnabled()) {
      // Limits the drawing rate: with Polls 0.016 s apart the sum reaches 0.032 on the second,
      // which passes 0.03, so every second Poll draws.
      g_RenderDelay += dt;
      if (g_RenderDelay > kRenderInterval) {
        ZwCamera* camera = MainCamera();
        Render(camera, true);
        DrawHomeMenu();
        if (camera != nullptr) ZwCameraShowRaster(camera, nullptr, 1);
        g_RenderDelay = 0.0f;
      }
    }
    return;
  }
  // Idle with the render loop off: keep the HOME menu usable.
  if (!RenderEnabled()) {
    ZwCamera* camera = MainCamera();
    DrawHomeMenu();
    if (camera != nullptr) ZwCameraShowRaster(camera, nullptr, 1);
  }
}

bool InLoadingScreen() { return g_State != STATE_IDLE; }

void SetSubtitleShown() { g_SubtitleShown = true; }

std::int32_t GetState() { return g_State; }
float GetElapsedSec() { return g_ElapsedSec; }
float GetFadeTime() { return g_FadeTime; }
ZwTexture* GetTexture() { return g_pTexture; }

int BuildQuads(float width, float height, bool wideScreen, bool subtitle, std::int32_t state, float elapsedSec,
               float fadeTime, bool fillBackground, ZwTexture* texture, Quad* out) {
  int count = 0;
  if (fillBackground) out[count++] = Quad{0.0f, 0.0f, width, height, 0.0f, 0.0f, 0.0f, 1.0f, 3, nullptr};

  // Opacity of the squares as a whole: 1.25 s into a 5 s fade gives 0.25, or 0.75 when fading out.
  // A fade time of 0 skips the division and leaves 1.
  float fade = 1.0f;
  if ((state == STATE_FADING_IN || state == STATE_FADING_OUT) && fadeTime > 0.0f && elapsedSec < fadeTime) {
    fade = elapsedSec / fadeTime;
    if (state == STATE_FADING_OUT) fade = 1.0f - fade;
  }
  // Time within the cycle: 25 s is two cycles of 11.2 and 2.6 over.
  const float t = elapsedSec - kCycle * std::trunc(elapsedSec / kCycle);
  // Width as a fraction of the raster's width, for a height of 0.15 of its height. A 640x480
  // raster gives 0.1125, or 72 by 72 pixels; for 16:9 it is 0.084375, or 54 pixels, which the wide
  // display stretches to a square.
  const float size = wideScreen ? 9.0f * 0.15f / 16.0f : 0.15f * height / width;
  for (int i = 0; i < kSquares; ++i) {
    const float start = kSquarePeriod * static_cast<float>(i);
    if (t < start || t >= start + kSquareLife) continue;
    // At t = 2.6 square 1, which starts at 2.24, has an age of 0.36 and an alpha of 0.45 times the
    // fade.
    const float a = t - start;
    const float alpha =
        a <= kSquareFadeIn ? fade * a / kSquareFadeIn : fade * (1.0f - (a - kSquareFadeIn) / kSquareFadeOut);
    // Centres lie at 1/6 to 5/6 of the width; with a subtitle all squares use the leftmost place.
    const float centre = subtitle ? 1.0f / 6.0f : static_cast<float>(i + 1) / 6.0f;
    out[count++] = Quad{width * (centre - size / 2.0f), 0.75f * height, width * (centre + size / 2.0f), 0.9f * height,
                        1.0f, 1.0f, 1.0f, alpha, 0, texture};
  }
  return count;
}

void Render(ZwCamera* camera, bool fillBackground) {
  if (camera == nullptr || ZwCameraBeginUpdate(camera) == nullptr) return;
  const ZwRaster* raster = ZwCameraGetRaster(camera);
  if (raster != nullptr) {
    if (g_hooks.subtitleShown != nullptr && g_hooks.subtitleShown()) g_SubtitleShown = true;
    Quad quads[kMaxQuads];
    const int count = BuildQuads(static_cast<float>(raster->width), static_cast<float>(raster->height),
                                 SCGetAspectRatio() == SC_ASPECT_RATIO_16x9, g_SubtitleShown, g_State, g_ElapsedSec,
                                 g_FadeTime, fillBackground, g_pTexture, quads);
    // DrawQuad reads the camera from this global, which is set only while the camera's update is
    // open.
    g_drawCamera = camera;
    for (int i = 0; i < count; ++i) DrawQuad(quads[i]);
    g_drawCamera = nullptr;
  }
  ZwCameraEndUpdate(camera);
}

LoadingManager::LoadingManager() {
  RegisterMsg(m_loadingScreenStart, "iMsgLoadingScreenStart");
  RegisterMsg(m_loadingScreenStop, "iMsgLoadingScreenStop");
  RegisterMsg(m_preShowRaster, "iMsgPreShowRaster");
  LinkMsg(m_loadingScreenStart);
  LinkMsg(m_loadingScreenStop);
  // SetState can't link while there is no manager, so one created during a loading screen catches
  // up here.
  if (g_State != STATE_IDLE) LinkPreShowRaster();
}

LoadingManager::~LoadingManager() {
  UnLinkMsg(m_loadingScreenStart);
  UnLinkMsg(m_loadingScreenStop);
  UnLinkMsg(m_preShowRaster);
  UnRegisterMsg(m_loadingScreenStart);
  UnRegisterMsg(m_loadingScreenStop);
  UnRegisterMsg(m_preShowRaster);
}

void LoadingManager::LinkPreShowRaster() { LinkMsgOnce(m_preShowRaster); }

void LoadingManager::UnLinkPreShowRaster() { UnLinkMsg(m_preShowRaster); }

void LoadingManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_loadingScreenStart)) {
    FadeIn(kMessageFadeInSeconds);
  } else if (msg.IsMsg(m_loadingScreenStop)) {
    FadeOut();
  } else if (msg.IsMsg(m_preShowRaster)) {
    // The message carries the camera to draw on; without the background the squares go over the
    // game's picture.
    if (g_State != STATE_IDLE) Render(static_cast<ZwCamera*>(msg.pData), false);
  }
}

}  // namespace TULM::Loading
