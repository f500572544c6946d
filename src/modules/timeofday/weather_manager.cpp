// The weather manager: random and scripted rain and its fades.
#include "modules/timeofday/weather_manager.h"

#include <algorithm>
#include <cmath>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/camera_manager.h"
#include "framework/core/logic.h"
#include "framework/core/math_helpers.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/timeofday/beacon.h"
#include "modules/timeofday/time_of_day_report.h"

namespace TULM::Modules {

namespace {

// Runs one rain at a time as an envelope over elapsed time: alpha rises for the fade time, holds
// at the maximum and falls over the last fade time of the duration. Random draws and script
// messages mostly just move elapsed time and duration; the running tick turns these into alpha,
// fade-out announcements and a placement relative to the camera. A second effect follows the first
// but runs only while the view counts as outdoors. Flag bits keep whether the rain is random,
// whether draws are suppressed and whether an announced fade-in still awaits its fade-out.
static_assert(WeatherManager::kClassId == 0xED173A59);

ZwV3d Normalised(const ZwV3d& v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero-length axis comes back unchanged, which avoids dividing by zero.
  if (len <= 0.0f) return v;
  return {v.x / len, v.y / len, v.z / len};
}

ZwMatrix Identity() {
  ZwMatrix m;
  _zwMatrixSetIdentity(&m);
  return m;
}

// Viewport 0's camera matrix; the identity without a camera.
ZwMatrix CameraMatrix() {
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  ZwCamera* camera = cameras != nullptr ? cameras->GetViewportCamera(0) : nullptr;
  ZwFrame* frame = camera != nullptr ? ZwCameraGetFrame(camera) : nullptr;
  return frame != nullptr ? *ZwFrameGetLTM(frame) : Identity();
}

}  // namespace

// The four fade messages are registered for sending only; the tick and the two building messages
// are also linked, because HandleEvents answers them.
WeatherManager::WeatherManager(const PXD::CAttributePacket& packet) : Base(packet) {
  RegisterMsg(m_rainFadeIn, "iMsgStartRainFadeIn");
  RegisterMsg(m_rainFadeOut, "iMsgStartRainFadeOut");
  RegisterMsg(m_rainFadeInTOD, "iMsgStartRainFadeInTOD");
  RegisterMsg(m_rainFadeOutTOD, "iMsgStartRainFadeOutTOD");
  RegisterMsg(m_playerExitedBuilding, "iMsgPlayerExitedBuilding");
  RegisterMsg(m_playerEnteredBuilding, "iMsgPlayerEnteredBuilding");
  LinkMsgOnce(PXD::iMsgRunningTick);
  LinkMsgOnce(m_playerExitedBuilding);
  LinkMsgOnce(m_playerEnteredBuilding);
}

WeatherManager::~WeatherManager() {
  StopVFX();
  StopExternalOnlyVFX();
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(m_playerExitedBuilding);
  UnLinkMsg(m_playerEnteredBuilding);
  PXD::CEventId* scripted[] = {&m_forceFadeInMsg,        &m_forceFadeOutMsg, &m_forceImmediateStartMsg,
                               &m_forceImmediateStopMsg, &m_suppressMsg,     &m_allowMsg};
  for (PXD::CEventId* id : scripted) {
    UnLinkMsg(*id);
    UnRegisterMsg(*id);
  }
  PXD::CEventId* own[] = {&m_rainFadeIn,    &m_rainFadeOut,          &m_rainFadeInTOD,
                          &m_rainFadeOutTOD, &m_playerExitedBuilding, &m_playerEnteredBuilding};
  for (PXD::CEventId* id : own) UnRegisterMsg(*id);
}

PXD::CAttributeHandler* WeatherManager::MakeNew(const PXD::CAttributePacket& packet) {
  return new WeatherManager(packet);
}

void WeatherManager::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  // The order is the attribute command order: ids 0 to 5 index this array directly, so moving an
  // entry would tie a script message to the wrong action.
  PXD::CEventId* scripted[] = {&m_forceFadeInMsg,        &m_forceFadeOutMsg, &m_forceImmediateStartMsg,
                               &m_forceImmediateStopMsg, &m_suppressMsg,     &m_allowMsg};
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id <= 5) {
      ReplaceLinkedMsg(*scripted[id], it->GetAs_char_ptr());
      continue;
    }
    switch (id) {
      case 6:
        // The running effect was created from the old guid, so it is stopped first. This also ends
        // the rain, and the new guid is used from the next start on.
        StopVFX();
        m_VFXguid = it->GetAs_PXDGUID();
        break;
      case 7:
        StopExternalOnlyVFX();
        m_VFXExteralOnlyguid = it->GetAs_PXDGUID();
        break;
      case 8:
        m_maxAlpha = it->GetAs_f32();
        break;
      case 9:
        m_effectOffset = it->GetAs_ZwV3d();
        break;
      case 10:
        m_probability = it->GetAs_f32();
        break;
      case 11:
        // Given in minutes and kept in seconds like the tick's time step: 2 becomes 120. The fade
        // time and both durations are converted the same way.
        m_checkProbabilityInterval = it->GetAs_f32() * 60.0f;
        break;
      case 12:
        m_timeToFullAlpha = it->GetAs_f32() * 60.0f;
        break;
      case 13:
        m_minDuration = it->GetAs_f32() * 60.0f;
        break;
      case 14:
        m_maxDuration = it->GetAs_f32() * 60.0f;
        break;
      default:
        break;
    }
  }
}

void WeatherManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    const float dt = Time::g_simFrameTimeInSec;
    // A draw needs no suppression, an expired countdown and no rain. The countdown also runs
    // during rain and stops at 0, so a draw may be due as soon as a rain ends.
    if ((m_flags & kFlagSuppressed) == 0 && m_nextCheckTime <= 0.0f && !m_raining) {
      m_nextCheckTime += m_checkProbabilityInterval;
      CheckToStartVFX();
    } else {
      m_nextCheckTime = std::max(m_nextCheckTime - dt, 0.0f);
    }
    // Tested after the draw, so a rain that starts in this tick gets its alpha and position in the
    // same tick.
    if (m_raining) UpdateVFX(dt);
  } else if (msg.IsMsg(m_playerExitedBuilding)) {
    m_flags &= static_cast<std::uint16_t>(~kFlagPlayerInside);
  } else if (msg.IsMsg(m_playerEnteredBuilding)) {
    m_flags |= kFlagPlayerInside;
  } else if (msg.IsMsg(m_forceFadeInMsg)) {
    FadeIn();
  } else if (msg.IsMsg(m_forceFadeOutMsg)) {
    FadeOut();
  } else if (msg.IsMsg(m_forceImmediateStartMsg)) {
    ImmediateStart();
  } else if (msg.IsMsg(m_forceImmediateStopMsg)) {
    ImmediateStop();
  } else if (msg.IsMsg(m_suppressMsg)) {
    SuppressRandom();
  } else if (msg.IsMsg(m_allowMsg)) {
    AllowRandom();
  }
  Base::HandleEvents(msg);
}

void WeatherManager::Send(PXD::CEventId& id, float seconds) {
  // The message carries the address of this local, so a receiver must read the float during the
  // call and not keep the pointer.
  float payload = seconds;
  PXD::SendMsg(id, &payload);
}

void WeatherManager::StartVFX() {
  const ZwMatrix identity = Identity();
  m_hFX = Fulgor::Create_ByGuid(m_VFXguid, identity, 0, 1, Fulgor::kSFXOwnerID_None);
  // Alpha is zeroed before the start because the effect is created at the identity matrix;
  // UpdateVFX gives it its real alpha and position.
  m_hFX.ScaleAlpha(0.0f);
  m_hFX.Start();
  m_raining = true;
}

void WeatherManager::StopVFX() {
  m_hFX.Stop();
  m_hFX.Kill();
  m_raining = false;
}

void WeatherManager::StartExternalOnlyVFX() {
  if ((m_flags & (kFlagPlayerInside | kFlagSeenFromInside)) != 0) return;
  const ZwMatrix identity = Identity();
  m_hExternalOnlyFX = Fulgor::Create_ByGuid(m_VFXExteralOnlyguid, identity, 0, 1, Fulgor::kSFXOwnerID_None);
  m_hExternalOnlyFX.ScaleAlpha(0.0f);
  m_hExternalOnlyFX.Start();
  m_externalRunning = true;
}

void WeatherManager::StopExternalOnlyVFX() {
  m_hExternalOnlyFX.Stop();
  m_hExternalOnlyFX.Kill();
  m_externalRunning = false;
}

void WeatherManager::CheckToStartVFX() {
  const float r = PXD::RealRand();
  // A probability of 0.25 needs a draw above 0.75.
  if (!(r > 1.0f - m_probability)) return;
  m_flags |= kFlagRandomRain;
  StartVFX();
  StartExternalOnlyVFX();
  m_effectDuration = m_minDuration + (m_maxDuration - m_minDuration) * PXD::RealRand();
  m_effectElapsTime = 0.0f;
  // Both fades must fit into the duration. With a fade of 10 s and a duration of 12 s the fade
  // becomes 4 s: 4 in, 4 at full alpha, 4 out.
  if (2.0f * m_timeToFullAlpha > m_effectDuration) m_timeToFullAlpha = m_effectDuration / 3.0f;
  TimeOfDayReportChannel().Print("WeatherManager: random rain for %.1f s, fading in over %.1f s\n",
                                 static_cast<double>(m_effectDuration), static_cast<double>(m_timeToFullAlpha));
  NotifyOfVFXFadingIn(m_timeToFullAlpha);
  Send(m_rainFadeInTOD, m_timeToFullAlpha);
}

void WeatherManager::NotifyOfVFXFadingIn(float seconds) {
  Send(m_rainFadeIn, seconds);
  m_flags |= kFlagFadeInAnnounced;
}

void WeatherManager::NotifyOfVFXFadingOut(float seconds) {
  // The flag pairs the announcements: a fade-out is sent only after a fade-in, and once, although
  // FadeAlpha calls this on every update of the closing fade.
  if ((m_flags & kFlagFadeInAnnounced) == 0) return;
  Send(m_rainFadeOut, seconds);
  m_flags &= static_cast<std::uint16_t>(~kFlagFadeInAnnounced);
}

// Besides computing alpha, this announces the closing fade when it begins. With a duration of 30,
// a fade of 10 and full alpha 1, elapsed 5 gives 0.5, elapsed 15 gives 1 and elapsed 25 gives 0.5.
float WeatherManager::FadeAlpha() {
  const float e = m_effectElapsTime;
  const float d = m_effectDuration;
  const float t = m_timeToFullAlpha;
  // A fade time of 0 or less: full alpha at once, no fade.
  if (t > 0.0f && e < t) return m_maxAlpha * e / t;
  if (d - e <= t) {
    // Must come before NotifyOfVFXFadingOut, which clears the flag tested here.
    if ((m_flags & kFlagFadeInAnnounced) != 0) Send(m_rainFadeOutTOD, t);
    NotifyOfVFXFadingOut(t);
    return t > 0.0f ? m_maxAlpha * (d - e) / t : m_maxAlpha;
  }
  return m_maxAlpha;
}

void WeatherManager::UpdateVFX(float seconds) {
  m_effectElapsTime += seconds;
  if ((m_flags & kFlagPlayerInside) != 0 || IsFirstPlayerLitAsInside())
    m_flags |= kFlagSeenFromInside;
  else
    m_flags &= static_cast<std::uint16_t>(~kFlagSeenFromInside);
  // Checked before any alpha is computed, so the remaining time used below is never negative.
  if (m_effectElapsTime > m_effectDuration) {
    StopVFX();
    StopExternalOnlyVFX();
    m_effectDuration = 0.0f;
    m_flags &= static_cast<std::uint16_t>(~kFlagRandomRain);
    TimeOfDayReportChannel().Print("WeatherManager: rain ended\n");
    return;
  }
  // The upper bound is kept at 0 or more because std::clamp needs it to be no less than the lower
  // one.
  m_alpha = std::clamp(FadeAlpha(), 0.0f, std::max(m_maxAlpha, 0.0f));
  m_hFX.ScaleAlpha(m_alpha);
  const float e = m_effectElapsTime;
  const float d = m_effectDuration;
  const float t = m_timeToFullAlpha;
  if ((m_flags & kFlagSeenFromInside) != 0) {
    if (m_externalRunning) {
      StopExternalOnlyVFX();
      // Listeners get the time the rain has left, but at most 3 s: with 2 s left they get 2.
      NotifyOfVFXFadingOut(std::min(d - e, kMaxExternalFade));
    }
  } else if (!m_externalRunning) {
    // The seen-from-inside flag was updated above and is clear here, which implies the
    // player-inside flag is clear too, so the guard in StartExternalOnlyVFX lets this through.
    StartExternalOnlyVFX();
    // During the opening fade the listeners join it for its remainder: 4 s into a 10 s fade they
    // are told 6.
    NotifyOfVFXFadingIn(e < t ? t - e : kMaxExternalFade);
  }
  // Faces the camera from the offset (right, up, forward) in camera space.
  const ZwMatrix cam = CameraMatrix();
  // The offset uses unit axes so that a scaled camera matrix does not stretch it.
  const ZwV3d right = Normalised(cam.right);
  const ZwV3d up = Normalised(cam.up);
  const ZwV3d at = Normalised(cam.at);
  ZwMatrix mtx = cam;
  mtx.pos = {cam.pos.x + right.x * m_effectOffset.x + up.x * m_effectOffset.y + at.x * m_effectOffset.z,
             cam.pos.y + right.y * m_effectOffset.x + up.y * m_effectOffset.y + at.y * m_effectOffset.z,
             cam.pos.z + right.z * m_effectOffset.x + up.z * m_effectOffset.y + at.z * m_effectOffset.z};
  // Negating right and at but not up is a half turn about the up axis, which keeps the matrix's
  // handedness.
  mtx.right = {-cam.right.x, -cam.right.y, -cam.right.z};
  mtx.at = {-cam.at.x, -cam.at.y, -cam.at.z};
  m_hFX.SetMatrix(mtx);
  if (m_externalRunning) {
    m_hExternalOnlyFX.SetMatrix(mtx);
    m_hExternalOnlyFX.ScaleAlpha(m_alpha);
  }
}

// Starts a rain, or turns a closing fade round without a jump in alpha; a rain at full alpha or
// still fading in is merely prolonged.
void WeatherManager::FadeIn() {
  m_flags &= static_cast<std::uint16_t>(~kFlagRandomRain);
  const float t = m_timeToFullAlpha;
  if (!m_raining) {
    StartVFX();
    StartExternalOnlyVFX();
    m_effectElapsTime = 0.0f;
    TimeOfDayReportChannel().Print("WeatherManager: rain fading in over %.1f s\n", static_cast<double>(t));
    Send(m_rainFadeIn, t);
    m_flags |= kFlagFadeInAnnounced;
    Send(m_rainFadeInTOD, t);
  } else if (m_effectDuration - m_effectElapsTime <= t) {
    // Mirrors the position in the envelope. With a duration of 30 and a fade of 10, elapsed 24 has
    // 6 s left and alpha 0.6; elapsed becomes 6, again 0.6, and 4 s of fading in remain.
    m_effectElapsTime = m_effectDuration - m_effectElapsTime;
    const float remaining = t - m_effectElapsTime;
    Send(m_rainFadeIn, remaining);
    m_flags |= kFlagFadeInAnnounced;
    Send(m_rainFadeInTOD, remaining);
  }
  // Set last, since the mirroring above needs the old duration.
  m_effectDuration = kScriptedDuration;
}

// Only moves the rain within its envelope; the next updates fade it, announce it and finally stop
// it. A rain already in its closing fade keeps its times.
void WeatherManager::FadeOut() {
  m_flags &= static_cast<std::uint16_t>(~kFlagRandomRain);
  if (!m_raining) return;
  const float t = m_timeToFullAlpha;
  if (m_effectElapsTime <= t) {
    m_effectDuration = 3.0f * t;
    // Mirrors an unfinished fade-in: with a fade of 10, elapsed 4 becomes 26 of 30, so alpha goes
    // on from 0.4 and the rain ends after 4 s.
    m_effectElapsTime = 3.0f * t - m_effectElapsTime;
  } else if (m_effectDuration - m_effectElapsTime > t) {
    m_effectDuration = 3.0f * t;
    // From full alpha the rain jumps to where the closing fade begins, 20 of 30 for a fade of 10.
    m_effectElapsTime = 2.0f * t;
  }
  TimeOfDayReportChannel().Print("WeatherManager: rain fading out\n");
}

void WeatherManager::ImmediateStart() {
  m_flags &= static_cast<std::uint16_t>(~kFlagRandomRain);
  if (!m_raining) {
    StartVFX();
    StartExternalOnlyVFX();
  }
  Send(m_rainFadeIn, kImmediateFade);
  m_flags |= kFlagFadeInAnnounced;
  Send(m_rainFadeInTOD, kImmediateFade);
  m_effectDuration = kScriptedDuration;
  // Skips the opening fade: with elapsed time at the fade time, the next update gives full alpha.
  m_effectElapsTime = m_timeToFullAlpha;
}

void WeatherManager::ImmediateStop() {
  if (!m_raining) return;
  m_flags &= static_cast<std::uint16_t>(~kFlagRandomRain);
  StopVFX();
  StopExternalOnlyVFX();
  m_effectDuration = 0.0f;
  m_effectElapsTime = 1.0f;
  // Sent before NotifyOfVFXFadingOut for the same reason as in FadeAlpha: that call clears the
  // flag.
  if ((m_flags & kFlagFadeInAnnounced) != 0) Send(m_rainFadeOutTOD, kImmediateFade);
  NotifyOfVFXFadingOut(kImmediateFade);
}

void WeatherManager::SuppressRandom() {
  m_flags |= kFlagSuppressed;
  // Scripted rain goes on, since the scripted starts clear the random flag. A random rain is moved
  // to the beginning of its closing fade.
  if ((m_flags & kFlagRandomRain) != 0 && m_raining) {
    m_effectDuration = 3.0f * m_timeToFullAlpha;
    m_effectElapsTime = 2.0f * m_timeToFullAlpha;
  }
}

void WeatherManager::AllowRandom() { m_flags &= static_cast<std::uint16_t>(~kFlagSuppressed); }

}  // namespace TULM::Modules
