#pragma once
// The loading screen: five small white squares fading in and out one after
// another near the bottom of a black screen, drawn by the loading screen
// itself while the main render loop is off, or over the game's frame just
// before it is shown. Its one texture, "frame1", is built into the program
// (system/ui/builtin_blobs.h). The quads go to the visual effects' screen quad.
//
// The fade state is the module's own. What it needs from the render loop,
// the HOME menu, rumble, the screen fade and subtitles is asked through hooks
// that the program installs, since those services sit above this library or
// do not exist yet; without a hook the render loop counts as on and nothing
// else is asked. Main thread only.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/event_handler.h"

struct ZwCamera;
struct ZwTexture;
struct ZwTexDictionary;

namespace TULM::Loading {

enum State : std::int32_t {
  STATE_IDLE = 0,
  STATE_FADING_IN = 1,
  STATE_FADING_OUT = 2,
  STATE_SHOWN = 3,
};

// Seconds between two pictures the loading screen draws itself.
inline constexpr float kRenderInterval = 0.03f;
// Fade-in the screen-effects messages ask for.
inline constexpr float kMessageFadeInSeconds = 5.0f;

// One screen quad in raster pixels; texture null for an untextured fill.
struct Quad {
  float x0, y0, x1, y1;
  float r, g, b, a;
  std::int32_t blendMode;  // the screen quad's blend: 3 none (opaque fill), 0 added by its alpha
  ZwTexture* texture;
};

struct Hooks {
  bool (*isRenderEnabled)() = nullptr;            // the main render loop draws frames
  ZwCamera* (*mainCamera)() = nullptr;            // the main render camera
  void (*drawHomeMenu)() = nullptr;               // HOME menu overlay
  void (*pauseShock)(int pause) = nullptr;        // controller rumble paused (1) or not (0)
  void (*endAllShock)() = nullptr;                // all rumble ended
  bool (*loadingScreensSuppressed)() = nullptr;   // the screen fade suppresses loading screens
  bool (*subtitleShown)() = nullptr;              // a subtitle is on screen
  // Draws one quad into the camera being updated, in place of the screen quad (tests).
  void (*drawQuad)(const Quad& quad) = nullptr;
};

void SetHooks(const Hooks& hooks);
void ClearHooks();

// Reads the built-in texture dictionary, looks up "frame1" and creates the
// loading-screen message manager. Once at start-up, with the engine started;
// a second call keeps what the first made.
void Init();
// Destroys the manager and the texture dictionary, back to idle (program end, tests).
void Shutdown();

void FadeIn(float seconds);
void FadeOut();
void Poll();
bool InLoadingScreen();
// One picture of the loading screen into `camera` (nothing for null or when
// its update cannot begin); `fillBackground` paints the screen black first.
void Render(ZwCamera* camera, bool fillBackground);
void SetState(std::int32_t state);

// A subtitle was seen during this loading screen; latched until the next fade-in.
void SetSubtitleShown();

std::int32_t GetState();
float GetElapsedSec();
float GetFadeTime();
ZwTexture* GetTexture();

// The picture for a raster of `width` x `height` pixels: the optional black
// background, then the visible squares. Returns the number of quads written
// (at most kMaxQuads).
inline constexpr int kMaxQuads = 6;
int BuildQuads(float width, float height, bool wideScreen, bool subtitle, std::int32_t state, float elapsedSec,
               float fadeTime, bool fillBackground, ZwTexture* texture, Quad* out);

class LoadingManager : public PXD::CEventHandler, public Singleton<LoadingManager> {
 public:
  LoadingManager();
  ~LoadingManager() override;

  void HandleEvents(PXD::CMsg& msg) override;

  // Drawing over the frame while the screen is up.
  void LinkPreShowRaster();
  void UnLinkPreShowRaster();

  float m_numSecondsFullBlack = 0.0f;
  std::int32_t m_startedLoadingScreen = 0;

 private:
  PXD::CEventId m_loadingScreenStart;
  PXD::CEventId m_loadingScreenStop;
  PXD::CEventId m_preShowRaster;
};

}  // namespace TULM::Loading
