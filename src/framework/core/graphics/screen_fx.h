#pragma once
// The full-screen effects module: letterbox, fade, blur, bloom and depth of
// field, each timed by an Effect. The module ticks them on the running and
// paused ticks, reports a completed fade ("iMsgFadeComplete") and raises and
// lowers the loading screen after a second of full fade
// ("iMsgLoadingScreenStart", "iMsgLoadingScreenStop"). It draws through the
// effects library's screen routines, from the library's screen-effect and
// screen-fade render callbacks.
#include <cstdint>

#include "engine/core/image.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"

struct ZwCamera;

namespace KZ::Core::Debug {
class Channel;
}  // namespace KZ::Core::Debug

namespace TULM::Modules {

// Who holds a fade or suppresses the loading screen (bit set).
enum SCREENFX_CONTEXT : std::uint32_t {
  CONTEXT_DEFAULT = 1,
  CONTEXT_1 = 2,
  CONTEXT_HUD_MAJOR_ACCOMPLISHMENT = 4,
  CONTEXT_FRONTEND_LEVEL = 8,
  CONTEXT_IN_GAME_VIDEO = 16,
  CONTEXT_FACE_CREATION = 32,
};

class ScreenFX : public PXD::CEventHandler, public Singleton<ScreenFX> {
 public:
  enum DIRECTION : std::int32_t {
    DIRECTION_IN = 0,   // towards the effect
    DIRECTION_OUT = 1,  // back from it
  };

  class Effect {
   public:
    Effect() = default;
    virtual ~Effect() = default;

    virtual void Draw(ZwCamera* camera);
    // Called once when the effect completes.
    virtual void Completed() {}

    // Runs the effect from time 0 and wakes the module.
    void Start(float duration, DIRECTION direction, bool holdEffect);
    // Only while active: runs it back over `duration`, then it completes and ends.
    void Stop(float duration);
    // Advances the time; at the end marks completion once and ends unless
    // held. Returns whether the effect is still active.
    bool Update(float dt);
    // 0 when inactive; the fraction of the way towards the effect.
    float GetCompletion() const;
    // No suppressing context and `elapsed` at least one second.
    bool LoadingScreenActive(float elapsed) const;

    // Advances the fade's black-screen timer for the camera's frame and sends
    // the loading-screen messages; nothing without the module.
    static void UpdateBlackScreenTimer(ZwCamera* camera);

    bool bBlackScreen = false;
    float blackScreenElapsedTime = 0.0f;
    std::uint32_t m_context = 0;
    bool active = false;
    bool hold = true;
    DIRECTION direction = DIRECTION_IN;
    float duration = 1.0f;
    float intensity = 1.0f;
    ZwRGBA color = {255, 255, 255, 255};
    bool complete = false;
    std::uint32_t suppressedLoadingScreenContexts = 0;
    float time = 0.0f;
  };

  class LetterBox : public Effect {
   public:
    void Draw(ZwCamera* camera) override;
  };
  class ScreenFade : public Effect {
   public:
    void Draw(ZwCamera* camera) override;
    void Completed() override;
    std::int32_t isRenderAfterPostEffects = 0;  // drawn after the post effects
  };
  class ScreenBlur : public Effect {
   public:
    void Draw(ZwCamera* camera) override;
  };
  class ScreenBloom : public Effect {
   public:
    void Draw(ZwCamera* camera) override;
  };
  class ScreenDepthOfField : public Effect {
   public:
    void Draw(ZwCamera* camera) override;
    float focus = 10.0f;
  };

  ScreenFX();
  ~ScreenFX() override;

  void HandleEvents(PXD::CMsg& msg) override;

  // Links the running and paused ticks once; later calls do nothing while linked.
  static void Kick();
  // Unlinks the ticks.
  void Stop();

  // Adds `context` to the holders of the fade and fades in to `colour` (held),
  // or only repeats the completion when the fade is already full.
  void ScreenFadeIn(ZwRGBA colour, float seconds, bool afterPostEffects, SCREENFX_CONTEXT context);
  // Removes `context`; fades back out when no other context holds the fade,
  // or only repeats the completion when there is nothing to lift.
  void ScreenFadeOut(ZwRGBA colour, float seconds, bool afterPostEffects, SCREENFX_CONTEXT context);
  // Lowers a showing loading screen and keeps it down for `context`.
  void SuppressLoadingScreen(SCREENFX_CONTEXT context);

  static void RenderEffects(ZwCamera* camera);
  static void RenderFadeEffects(ZwCamera* camera);
  void DrawEffects(ZwCamera* camera);
  void DrawFadeEffects(ZwCamera* camera);

  // Where the ticks and the black-screen timer read the simulation frame time
  // in seconds (the time toolkit registers it at start-up; one field until then).
  using FrameTimeSource = float (*)();
  static void SetFrameTimeSource(FrameTimeSource source);
  // The messages the module sends ("iMsgFadeComplete" and the loading
  // screen's), one line each as they go.
  static KZ::Core::Debug::Channel& ReportChannel();
  static float GetFrameTime();

  bool active = false;
  // Blocking mode: controller popups wait unless a screen waits for input.
  bool blocking = false;
  LetterBox lbx;
  ScreenFade fade;
  ScreenBlur blur;
  ScreenBloom bloom;
  ScreenDepthOfField dof;
};

extern PXD::CEventId iMsgFadeComplete;
extern PXD::CEventId iMsgLoadingScreenStart;
extern PXD::CEventId iMsgLoadingScreenStop;

}  // namespace TULM::Modules
