/*
 * Times five full-screen effects and draws them over the picture. Starting an effect links the
 * module to the ticks; each tick advances all effects by one frame time, and the module unlinks
 * itself once none is active. Drawing is separate: two registered callbacks read the current
 * completion, and the fade picks which of them draws it. The black-screen timer is a third path,
 * driven once a frame by its caller, which watches only the fade and raises or lowers the loading
 * screen.
 */
#include "framework/core/graphics/screen_fx.h"

#include "effects/core/vfx_manager.h"
#include "effects/gx/screen_post.h"
#include "effects/types/screen_routines.h"

#include "framework/core/graphics/tv_system.h"
#include "framework/core/logic.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

PXD::CEventId iMsgFadeComplete;
PXD::CEventId iMsgLoadingScreenStart;
PXD::CEventId iMsgLoadingScreenStop;

namespace {

float OneField() { return TULM::TVSYSTEM::FIELD_DURATION_IN_MS / 1000.0f; }

// Never null, as SetFrameTimeSource puts OneField back for a null source; GetFrameTime therefore
// calls it unchecked.
ScreenFX::FrameTimeSource s_frameTime = &OneField;

void Send(PXD::CEventId& id, const char* name) {
  ScreenFX::ReportChannel().Print("ScreenFX: %s\n", name);
  PXD::SendMsg(id);
}

}  // namespace

KZ::Core::Debug::Channel& ScreenFX::ReportChannel() {
  static KZ::Core::Debug::Channel channel("ScreenFX");
  return channel;
}

void ScreenFX::SetFrameTimeSource(FrameTimeSource source) { s_frameTime = source != nullptr ? source : &OneField; }

float ScreenFX::GetFrameTime() { return s_frameTime(); }

void ScreenFX::Effect::Draw(ZwCamera*) {}

namespace {

// Amounts at or below this are taken as invisible and the routine is not called.
constexpr float kDrawn = 0.001f;

// The effect's colour (0..1) with `amount` as alpha.
void Colour(const ZwRGBA& c, float amount, float (&out)[4]) {
  out[0] = c.red / 255.0f;
  out[1] = c.green / 255.0f;
  out[2] = c.blue / 255.0f;
  out[3] = amount;
}

}  // namespace

void ScreenFX::LetterBox::Draw(ZwCamera* camera) {
  // The amount peaks at 0.125 and replaces the alpha; the colour's own alpha is not used.
  const float amount = 0.125f * GetCompletion();
  if (amount <= kDrawn) return;
  float c[4];
  Colour(color, amount, c);
  TULM::Fulgor::ScreenLetterBox_Render(camera, c);
}

void ScreenFX::ScreenFade::Draw(ZwCamera* camera) {
  // Here the colour's alpha does count: an alpha of 128 at half completion gives 0.5 * 128 / 255,
  // about 0.25.
  const float amount = GetCompletion() * color.alpha / 255.0f;
  if (amount <= kDrawn) return;
  float c[4];
  Colour(color, amount, c);
  TULM::Fulgor::ScreenFade_Render(camera, c);
}

void ScreenFX::ScreenBlur::Draw(ZwCamera* camera) {
  const float amount = intensity * GetCompletion();
  // 1/127 is about 0.0079, so blur needs a larger amount than the other effects before it is
  // drawn.
  if (amount <= kDrawn || amount <= 1.0f / 127.0f) return;
  TULM::Fulgor::ScreenBlur::Params p;
  Colour(color, amount, p.color);
  TULM::Fulgor::ScreenBlur::Add(camera, p, 1.0f);
}

void ScreenFX::ScreenBloom::Draw(ZwCamera* camera) {
  const float amount = intensity * GetCompletion();
  if (amount <= kDrawn) return;
  float c[4];
  Colour(color, amount, c);
  const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // The 6.0 factor scales with intensity only, so it stays constant while the amount in the colour
  // fades.
  TULM::Fulgor::ScreenBloom_Render(camera, c, zero, 6.0f * intensity, 0);
}

void ScreenFX::ScreenDepthOfField::Draw(ZwCamera* camera) {
  const float amount = intensity * GetCompletion();
  if (amount <= kDrawn) return;
  float c[4];
  Colour(color, amount, c);
  TULM::Fulgor::ScreenDof_Render(camera, c, focus, 10.0f, 3.0f);
}

void ScreenFX::Effect::Start(float seconds, DIRECTION dir, bool holdEffect) {
  duration = seconds;
  time = 0.0f;
  direction = dir;
  hold = holdEffect;
  active = true;
  complete = false;
  ScreenFX::Kick();
}

// No Kick is needed, since an active effect was started and Start has done it. With hold cleared,
// the effect ends when the way back is over.
void ScreenFX::Effect::Stop(float seconds) {
  if (!active) return;
  duration = seconds;
  time = 0.0f;
  direction = DIRECTION_OUT;
  hold = false;
  // Running back is a run of its own: its end is reported like the way in.
  complete = false;
}

bool ScreenFX::Effect::Update(float dt) {
  if (!active) return false;
  // The end is noticed on the update after the time reaches the duration. With a duration of 1.0
  // and steps of 0.5, the second call brings the time to 1.0 and the third reports completion, so
  // the final value can be drawn first. A held effect then stays active but reports nothing more.
  if (time < duration) {
    time += dt;
  } else {
    if (!complete) {
      complete = true;
      Completed();
    }
    if (!hold) active = false;
  }
  return active;
}

float ScreenFX::Effect::GetCompletion() const {
  if (!active) return 0.0f;
  // A duration of 0 fails this test, so there is no division by zero and the effect is at its end
  // at once. With 0.5 of 2 seconds gone the result is 0.25 on the way in and 0.75 on the way out.
  if (time < duration) {
    const float t = time / duration;
    return direction == DIRECTION_IN ? t : 1.0f - t;
  }
  return direction == DIRECTION_IN ? 1.0f : 0.0f;
}

bool ScreenFX::Effect::LoadingScreenActive(float elapsed) const {
  return suppressedLoadingScreenContexts == 0 && elapsed >= 1.0f;
}

void ScreenFX::Effect::UpdateBlackScreenTimer(ZwCamera*) {
  ScreenFX* fx = ScreenFX::GetSingletonPtr();
  if (fx == nullptr) return;
  Effect& f = fx->fade;
  if (f.direction == DIRECTION_IN && f.time >= f.duration) {
    // The first call at full fade only arms the timer; counting starts with the next one.
    if (!f.bBlackScreen) {
      f.bBlackScreen = true;
      f.blackScreenElapsedTime = 0.0f;
      return;
    }
    if (f.suppressedLoadingScreenContexts == 0) {
      const float before = f.blackScreenElapsedTime;
      f.blackScreenElapsedTime += GetFrameTime();
      // Testing for the crossing sends the message once: a step from 0.75 to 1.25 sends it, the
      // next one starts above 1 and does not.
      if (before < 1.0f && f.blackScreenElapsedTime >= 1.0f) Send(iMsgLoadingScreenStart, "iMsgLoadingScreenStart");
    }
    return;
  }
  // Sent only if the loading screen was raised. SuppressLoadingScreen sends its own stop and
  // clears the elapsed time, so it is not sent twice.
  if (f.bBlackScreen && f.LoadingScreenActive(f.blackScreenElapsedTime)) Send(iMsgLoadingScreenStop, "iMsgLoadingScreenStop");
  f.bBlackScreen = false;
}

void ScreenFX::ScreenFade::Completed() { Send(iMsgFadeComplete, "iMsgFadeComplete"); }

ScreenFX::ScreenFX() {
  RegisterMsg(iMsgFadeComplete, "iMsgFadeComplete");
  RegisterMsg(iMsgLoadingScreenStart, "iMsgLoadingScreenStart");
  RegisterMsg(iMsgLoadingScreenStop, "iMsgLoadingScreenStop");
  fade.color = ZwRGBA{0, 0, 0, 255};
  lbx.color = ZwRGBA{0, 0, 0, 255};
  TULM::Fulgor::VFXManager::RegisterScreenFXRender(&RenderEffects);
  TULM::Fulgor::VFXManager::RegisterScreenFadeFXRender(&RenderFadeEffects);
}

ScreenFX::~ScreenFX() {
  Stop();
  using TULM::Fulgor::VFXManager;
  // Clears a callback only while it is still this module's, so one registered by someone else
  // since then survives.
  if (VFXManager::GetScreenFXRender() == &RenderEffects) VFXManager::RegisterScreenFXRender(nullptr);
  if (VFXManager::GetScreenFadeFXRender() == &RenderFadeEffects) VFXManager::RegisterScreenFadeFXRender(nullptr);
  UnRegisterMsg(iMsgFadeComplete);
  UnRegisterMsg(iMsgLoadingScreenStart);
  UnRegisterMsg(iMsgLoadingScreenStop);
}

// The module's active flag means the ticks are linked, unlike an effect's flag of the same name.
void ScreenFX::Kick() {
  ScreenFX* fx = GetSingletonPtr();
  if (fx == nullptr || fx->active) return;
  fx->LinkMsg(PXD::iMsgRunningTick);
  fx->LinkMsg(PXD::iMsgPausedTick);
  fx->active = true;
}

void ScreenFX::Stop() {
  if (!active) return;
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PXD::iMsgPausedTick);
  active = false;
}

void ScreenFX::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(PXD::iMsgRunningTick) && !msg.IsMsg(PXD::iMsgPausedTick)) return;
  const float dt = GetFrameTime();
  bool any = false;
  Effect* effects[] = {&lbx, &fade, &blur, &bloom, &dof};
  // Update stands left of the || so that it runs for every effect; the other way round, the first
  // active one would keep the rest from advancing.
  for (Effect* e : effects) any = e->Update(dt) || any;
  if (!any) Stop();
}

void ScreenFX::ScreenFadeIn(ZwRGBA colour, float seconds, bool afterPostEffects, SCREENFX_CONTEXT context) {
  // Recorded before the early return, so a second holder counts even when the fade is already
  // full. In that case the colour stays as it was.
  fade.m_context |= context;
  if (fade.GetCompletion() >= 1.0f) {
    fade.Completed();
    return;
  }
  fade.color = colour;
  fade.isRenderAfterPostEffects = afterPostEffects ? 1 : 0;
  fade.Start(seconds, DIRECTION_IN, true);
}

void ScreenFX::ScreenFadeOut(ZwRGBA colour, float seconds, bool afterPostEffects, SCREENFX_CONTEXT context) {
  fade.m_context &= ~static_cast<std::uint32_t>(context);
  if (fade.GetCompletion() <= 0.0f) {
    fade.Completed();
    return;
  }
  // Another context still holds the fade, so it stays up and no completion is sent. With bits 1
  // and 8 set, releasing 8 leaves 1 and returns here.
  if (fade.m_context != 0) return;
  fade.color = colour;
  fade.isRenderAfterPostEffects = afterPostEffects ? 1 : 0;
  fade.Stop(seconds);
}

void ScreenFX::SuppressLoadingScreen(SCREENFX_CONTEXT context) {
  // Has to come before the context bit is set, because LoadingScreenActive is false as soon as any
  // context suppresses it.
  if (fade.bBlackScreen && fade.LoadingScreenActive(fade.blackScreenElapsedTime)) {
    Send(iMsgLoadingScreenStop, "iMsgLoadingScreenStop");
  }
  fade.suppressedLoadingScreenContexts |= context;
  fade.blackScreenElapsedTime = 0.0f;
}

void ScreenFX::RenderEffects(ZwCamera* camera) {
  if (ScreenFX* fx = GetSingletonPtr()) fx->DrawEffects(camera);
}

void ScreenFX::RenderFadeEffects(ZwCamera* camera) {
  if (ScreenFX* fx = GetSingletonPtr()) fx->DrawFadeEffects(camera);
}

void ScreenFX::DrawEffects(ZwCamera* camera) {
  Effect* effects[] = {&lbx, &blur, &bloom, &dof};
  for (Effect* e : effects) {
    if (e->active) e->Draw(camera);
  }
  // Drawn last so that the fade covers the other effects. Its flag makes this and DrawFadeEffects
  // exclusive, so only one of them draws it.
  if (fade.active && fade.isRenderAfterPostEffects == 0) fade.Draw(camera);
}

void ScreenFX::DrawFadeEffects(ZwCamera* camera) {
  if (fade.active && fade.isRenderAfterPostEffects != 0) fade.Draw(camera);
}

}  // namespace TULM::Modules
