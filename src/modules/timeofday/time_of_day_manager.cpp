// The game clock, the sky presets and the clock's persistence.
#include "modules/timeofday/time_of_day_manager.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <new>

#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "foundation/image.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/camera_manager.h"
#include "framework/core/graphics/light_construct_params.h"
#include "framework/core/graphics/light_scatter.h"
#include "framework/core/graphics/lighting_manager.h"
#include "framework/core/graphics/tulm_light.h"
#include "framework/core/logic.h"
#include "framework/modules/vfx/vfx_effects.h"
#include "framework/toolkits/debug_timer.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/qmhud.h"
#include "modules/schedulers/game_time_event_scheduler.h"
#include "modules/timeofday/time_of_day_rendering.h"

namespace TULM::Modules {

// Sent by the manager: the first at the end of each running tick, the second when the hour turns
// to 0, the third after ForceGameTime has moved the clock.
PXD::CEventId iMsgGameTimeUpdated;
PXD::CEventId iMsgGameTimeMidnight;
PXD::CEventId iMsgGameTimeReset;

namespace {

using GameTime = TimeOfDayManager::GameTime;
using ScatterValues = TimeOfDayManager::ScatterValues;

static_assert(TimeOfDayManager::kClassId == 0x4360B1F5);

constexpr float kDegToRad = 3.14159274f / 180.0f;
// Least elevation, in degrees, of the shadow direction at dawn and dusk. The visible sun may stand
// lower, but shadows cast at its real angle would stretch very far.
constexpr float kCappedElevation = 40.0f;

// ScatterValues::Lerp walks this table and starts from a default object, so a field left out here
// keeps its default in every blended preset. Add new fields here and raise the count below.
float ScatterValues::*const kScatterFields[] = {
    &ScatterValues::AmbientScale_R, &ScatterValues::AmbientScale_G,         &ScatterValues::AmbientScale_B,
    &ScatterValues::SkyColor_R,     &ScatterValues::SkyColor_G,             &ScatterValues::SkyColor_B,
    &ScatterValues::HazeColor_R,    &ScatterValues::HazeColor_G,            &ScatterValues::HazeColor_B,
    &ScatterValues::SunColor_R,     &ScatterValues::SunColor_G,             &ScatterValues::SunColor_B,
    &ScatterValues::SunIntensity,   &ScatterValues::fog_g,                  &ScatterValues::inScatter,
    &ScatterValues::skyColorScale,  &ScatterValues::hazeColorScale,         &ScatterValues::m_WhispyCloudIntensity,
    &ScatterValues::m_OvercastCloudIntensity,
};
static_assert(std::size(kScatterFields) == 19);

float Lerp(float a, float b, float t) { return a * (1.0f - t) + b * t; }

ZwV3d Lerp(const ZwV3d& a, const ZwV3d& b, float t) { return {Lerp(a.x, b.x, t), Lerp(a.y, b.y, t), Lerp(a.z, b.z, t)}; }

ZwV3d Normalised(const ZwV3d& v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero vector comes back as it is instead of being divided by its zero length.
  if (len <= 0.0f) return v;
  return {v.x / len, v.y / len, v.z / len};
}

ZwV3d Cross(const ZwV3d& a, const ZwV3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Elevation e and bearing b (degrees) as the light direction.
ZwV3d SunDirection(float elevation, float bearing) {
  const float e = elevation * kDegToRad;
  const float b = bearing * kDegToRad;
  // Points from the sun towards the ground: elevation 90 gives about (0, -1, 0), elevation 0 with
  // bearing 0 gives (-1, 0, 0). ManageCelestialVfx subtracts a direction from the camera position
  // to get to the sun's side.
  return {-(std::cos(b) * std::cos(e)), -std::sin(e), -(std::sin(b) * std::cos(e))};
}

std::int32_t Clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) { return std::min(std::max(v, lo), hi); }

// Pins each part to its own range without carrying into the next: hour 24 becomes 23 of the same
// day, not 0 of the following one. Days count from 0. A caller that wants wrapping has to do it
// beforehand.
GameTime Clamped(std::int32_t year, std::int32_t day, std::int32_t hour, std::int32_t minute, std::int32_t second) {
  return {Clamp(year, 0, 3000), Clamp(day, 0, 364), Clamp(hour, 0, 23), Clamp(minute, 0, 59), Clamp(second, 0, 59)};
}

void ColourToFloats(const ZwRGBA& c, float& r, float& g, float& b) {
  r = c.red / 255.0f;
  g = c.green / 255.0f;
  b = c.blue / 255.0f;
}

// Alpha is passed in separately because the scale is meant for the colour channels alone.
ZwRGBAReal Scaled(const ZwRGBAReal& c, float s, float alpha) { return {c.red * s, c.green * s, c.blue * s, alpha}; }

void SetLightColour(ZpLight* light, const ZwRGBAReal& colour) {
  if (light != nullptr) ZpLightSetColor(light, &colour);
}

void PointLight(ZpLight* light, const ZwV3d& dir) {
  if (light == nullptr) return;
  ZwFrame* frame = ZpLightGetFrame(light);
  if (frame == nullptr) return;
  // Writes just the at axis, straight into the frame's matrix; right and up keep their values. The
  // update call has to follow so that the objects on the frame take over the change.
  ZwFrameGetMatrix(frame)->at = dir;
  ZwFrameUpdateObjects(frame);
}

// A message without a payload gives a fade length of 0, which the sky update treats as a finished
// fade.
float FloatPayload(const PXD::CMsg& msg) { return msg.pData != nullptr ? *static_cast<const float*>(msg.pData) : 0.0f; }

}  // namespace

// --- GameTime ---

void GameTime::AddTime(std::uint32_t years, std::uint32_t days, std::uint32_t hours, std::uint32_t minutes,
                       std::uint32_t seconds) {
  // Each unit is summed in 64 bits, reduced to its range, and its quotient carried into the next.
  // 23:59:50 plus 20 seconds: 70 leaves 10 and carries 1, minute 60 leaves 0 and carries 1, hour
  // 24 leaves 0 and the day goes up by one. The fields must not be negative, since the unsigned
  // casts would turn -1 into a huge number.
  std::uint64_t v = static_cast<std::uint64_t>(static_cast<std::uint32_t>(iSec)) + seconds;
  iSec = static_cast<std::int32_t>(v % 60);
  v = v / 60 + static_cast<std::uint32_t>(iMin) + minutes;
  iMin = static_cast<std::int32_t>(v % 60);
  v = v / 60 + static_cast<std::uint32_t>(iHour) + hours;
  iHour = static_cast<std::int32_t>(v % 24);
  v = v / 24 + static_cast<std::uint32_t>(iDay) + days;
  iDay = static_cast<std::int32_t>(v % kDaysPerYear);
  iYear = static_cast<std::int32_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(iYear)) + v / kDaysPerYear +
                                    years);
}

GameTime GameTimeFromTicks(const GameTime& base, std::uint32_t ticks) {
  using M = TimeOfDayManager;
  // Summed in 64 bits so that days converted to ticks plus a full 32-bit tick count cannot
  // overflow. The divisions below then peel off days, hours, minutes and seconds in turn; ticks
  // short of a whole second do not show in the result.
  const std::int64_t total = static_cast<std::int64_t>(base.iDay) * M::kTicksPerDay +
                             static_cast<std::int64_t>(base.iHour) * M::kTicksPerHour +
                             static_cast<std::int64_t>(base.iMin) * M::kTicksPerMinute +
                             static_cast<std::int64_t>(base.iSec) * M::kTicksPerSecond + ticks;
  GameTime out;
  out.iYear = base.iYear;
  out.iDay = static_cast<std::int32_t>(total / M::kTicksPerDay);
  std::int64_t rest = total % M::kTicksPerDay;
  out.iHour = static_cast<std::int32_t>(rest / M::kTicksPerHour);
  rest %= M::kTicksPerHour;
  out.iMin = static_cast<std::int32_t>(rest / M::kTicksPerMinute);
  rest %= M::kTicksPerMinute;
  out.iSec = static_cast<std::int32_t>(rest / M::kTicksPerSecond);
  return out;
}

ScatterValues ScatterValues::Lerp(const ScatterValues& a, const ScatterValues& b, float t) {
  ScatterValues out;
  // The full qualification is needed because inside this member the name Lerp finds the member
  // itself and hides the float version.
  for (float ScatterValues::*field : kScatterFields) out.*field = ::TULM::Modules::Lerp(a.*field, b.*field, t);
  return out;
}

// --- CelestialVfx ---

bool TimeOfDayManager::CelestialVfx::IsInside(float hours) const {
  // Measures the hour from the start of the window, so one that crosses midnight needs no second
  // case. On at 21, off at 31 (7 the next morning): 02:00 gives 2 - 21 + 24 = 5, below 10, inside;
  // 08:00 gives 11, outside. The off hour itself is outside. It relies on m_OffHour not being
  // below m_OnHour, which HandleAttributes arranges.
  float rel = hours - m_OnHour;
  if (rel < 0.0f) rel += 24.0f;
  return rel < m_OffHour - m_OnHour;
}

float TimeOfDayManager::CelestialVfx::Alpha(float hours) const {
  // No fade time means full strength, and the check also keeps the divisions below from dividing
  // by zero.
  if (m_FadeTime == 0.0f) return 1.0f;
  float rel = hours - m_OnHour;
  if (rel < 0.0f) rel += 24.0f;
  const float span = m_OffHour - m_OnHour;
  // Rises over the first m_FadeTime hours of the window and falls over the last. With 7 to 21 and
  // a fade of 0.5, both 07:15 and 20:45 give 0.25 / 0.5 = 0.5.
  if (rel < m_FadeTime) return rel / m_FadeTime;
  if (span - rel < m_FadeTime) return (span - rel) / m_FadeTime;
  return 1.0f;
}

// --- TimeOfDayManager ---

TimeOfDayManager::TimeOfDayManager(const PXD::CAttributePacket& packet, int /*unused*/) : Base(packet) {
  // Starting values for placements that do not set them; attribute commands can replace them
  // later.
  m_DawnScatterValues.AmbientScale_R = m_DawnScatterValues.AmbientScale_G = m_DawnScatterValues.AmbientScale_B = 0.35f;
  m_NoonScatterValues.AmbientScale_R = m_NoonScatterValues.AmbientScale_G = m_NoonScatterValues.AmbientScale_B = 0.45f;
  m_DuskScatterValues.AmbientScale_R = m_DuskScatterValues.AmbientScale_G = m_DuskScatterValues.AmbientScale_B = 0.35f;
  m_NightScatterValues.AmbientScale_R = m_NightScatterValues.AmbientScale_G =
      m_NightScatterValues.AmbientScale_B = 0.25f;
  m_DawnScatterValues.m_WhispyCloudIntensity = 0.8f;
  m_NoonScatterValues.m_WhispyCloudIntensity = 1.0f;
  m_DuskScatterValues.m_WhispyCloudIntensity = 0.85f;
  m_NightScatterValues.m_WhispyCloudIntensity = 0.6f;
  CelestialVfx& night = m_CelestialVfxMgr.m_CelestialVfx[CelestialVfxMgr::kNight];
  night.m_OnHour = 21.0f;
  // Lower than the on hour, as the window crosses midnight; HandleAttributes raises it to 31.
  night.m_OffHour = 7.0f;
  night.m_FadeTime = 0.5f;
  CelestialVfx& day = m_CelestialVfxMgr.m_CelestialVfx[CelestialVfxMgr::kDay];
  day.m_OnHour = 7.0f;
  day.m_OffHour = 21.0f;
  day.m_FadeTime = 0.5f;
  // Goes through SetGameTime so that base, tick counters and cached time start out in agreement.
  SetGameTime(1950, 0, 0, 0, 0);
  // The night light: directional, outdoors, black until the sky colours it.
  // Engine lights exist only while the engine runs.
  if (ZwEngineInstance != nullptr && ZwEngineInstance->memoryFunctions.zwmallocaligned != nullptr) {
    Framework::LightConstructParams params;
    params.zwLightType = 1;
    params.insideOutside = 2;
    params.color = ZwRGBA{0, 0, 0, 0};
    m_NightTULMLight = new TULMLight(params);
    // Borrowed from the TULMLight, which stays the object to release. It remains null without an
    // engine, and the light helpers above accept that.
    m_NightLight = m_NightTULMLight->m_pLight;
  }
  LinkMsg(PXD::iMsgRunningTick);
  LinkMsg(iMsgGameTimeUpdated);
  LinkMsg(iMsgGameTimeReset);
  // The rain messages are registered by name before they are linked; the destructor undoes the two
  // steps in reverse.
  RegisterMsg(m_rainFadeInTOD, "iMsgStartRainFadeInTOD");
  RegisterMsg(m_rainFadeOutTOD, "iMsgStartRainFadeOutTOD");
  LinkMsg(m_rainFadeInTOD);
  LinkMsg(m_rainFadeOutTOD);
}

TimeOfDayManager::~TimeOfDayManager() {
  // Only the wrapper is released. m_NightLight came from it and is simply cleared.
  if (m_NightTULMLight != nullptr) m_NightTULMLight->Release();
  m_NightTULMLight = nullptr;
  m_NightLight = nullptr;
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(iMsgGameTimeUpdated);
  UnLinkMsg(iMsgGameTimeReset);
  UnLinkMsg(m_rainFadeInTOD);
  UnLinkMsg(m_rainFadeOutTOD);
  UnRegisterMsg(m_rainFadeInTOD);
  UnRegisterMsg(m_rainFadeOutTOD);
  for (CelestialVfx& vfx : m_CelestialVfxMgr.m_CelestialVfx) vfx.m_VfxHandle.Kill();
}

PXD::CAttributeHandler* TimeOfDayManager::MakeNew(const PXD::CAttributePacket& packet) {
  // The second argument is there to pick this constructor; its value is not used.
  return new TimeOfDayManager(packet, 1);
}

void TimeOfDayManager::SetGameTime(std::int32_t year, std::int32_t day, std::int32_t hour, std::int32_t minute,
                                   std::int32_t second) {
  m_sBaseGameTime = Clamped(year, day, hour, minute, second);
  // Makes the given time the new base with no ticks elapsed. As both tick counters are then equal,
  // GetGameTime returns m_lastGameTime without recomputing, so the cached time must be set here
  // too or callers would get the old one.
  m_uiElapsedGameTicks = 0;
  m_fElapsedGameTicksCarryOver = 0.0f;
  m_lastUiElapsedGameTicks = 0;
  m_lastGameTime = m_sBaseGameTime;
}

void TimeOfDayManager::ForceGameTime(std::int32_t year, std::int32_t day, std::int32_t hour, std::int32_t minute,
                                     std::int32_t second) {
  // Drops the apparent clock first, so that the forced time is also the one shown. The reset
  // message goes out last, when clock, sky and scheduler have already been moved, so its receivers
  // find the new state.
  ReleaseApparentGameTimeOverride();
  SetGameTime(year, day, hour, minute, second);
  TimeOfDayUpdateSkyColor(GameTime{year, day, hour, minute, second}, kChangedMinute | kChangedHour);
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->m_flags |= Qmhud::kFlagGameTimeForced;
  if (GameTimeEventScheduler* scheduler = GameTimeEventScheduler::GetSingletonPtr()) scheduler->Reset();
  PXD::SendMsg(iMsgGameTimeReset);
}

void TimeOfDayManager::OverrideApparentGameTime(std::int32_t year, std::int32_t day, std::int32_t hour,
                                                std::int32_t minute, std::int32_t second, float timeScale) {
  // Starts a second clock with its own base, ticks, carry and scale, while the real one keeps
  // running. The fields are reset together for the same reason as in SetGameTime.
  m_apparentOverride = true;
  m_baseApparentGameTime = Clamped(year, day, hour, minute, second);
  m_uiApparentElapsedGameTicks = 0;
  m_fApparentElapsedGameTicksCarryOver = 0.0f;
  m_lastApparentUiElapsedGameTicks = 0;
  m_lastApparentGameTime = m_baseApparentGameTime;
  m_fApparentTimeScale = timeScale;
}

void TimeOfDayManager::GetGameTime(GameTime* out) {
  // Converts ticks to a time only when the count has changed since the last call; otherwise the
  // cached value serves. A null out just refreshes the cache.
  if (m_uiElapsedGameTicks != m_lastUiElapsedGameTicks) {
    m_lastGameTime = GameTimeFromTicks(m_sBaseGameTime, m_uiElapsedGameTicks);
    m_lastUiElapsedGameTicks = m_uiElapsedGameTicks;
  }
  if (out != nullptr) *out = m_lastGameTime;
}

void TimeOfDayManager::GetApparentGameTime(GameTime* out) {
  // Without an override both clocks are the same, so callers need not ask which one is in force.
  if (!m_apparentOverride) {
    GetGameTime(out);
    return;
  }
  if (m_uiApparentElapsedGameTicks != m_lastApparentUiElapsedGameTicks) {
    m_lastApparentGameTime = GameTimeFromTicks(m_baseApparentGameTime, m_uiApparentElapsedGameTicks);
    m_lastApparentUiElapsedGameTicks = m_uiApparentElapsedGameTicks;
  }
  if (out != nullptr) *out = m_lastApparentGameTime;
}

void TimeOfDayManager::AdvanceClock(float timeScale, std::uint32_t& ticks, float& carry) const {
  // Game seconds for this frame: with a multiplier of 30, a scale of 1 and a frame of 0.1 s the
  // clock moves by 3 seconds. Ticks and carry belong to the caller, so the same code drives the
  // real and the apparent clock.
  const float seconds = m_fGameClockMultiplier * timeScale * Time::g_simFrameTimeInSec;
  DebugTools::TI_vUpdateTickCounterAndCarryOver(seconds, ticks, carry);
}

void TimeOfDayManager::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  // The command ids below are turned into indices into these arrays, so the order dawn, noon,
  // dusk, night is part of the attribute format. Angles stops at dusk because night has none.
  ScatterValues* presets[] = {&m_DawnScatterValues, &m_NoonScatterValues, &m_DuskScatterValues,
                              &m_NightScatterValues};
  ShadowDensity* shadows[] = {&m_DawnShadowDensity, &m_NoonShadowDensity, &m_DuskShadowDensity,
                              &m_NightShadowDensity};
  ZwV3d* angles[] = {&m_DawnSunDir, &m_NoonSunDir, &m_DuskSunDir};
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id == 0) {
      m_flags = it->GetAs_u32();
    } else if (id == 1) {
      m_fTimeScale = it->GetAs_f32();
    } else if (id >= 2 && id <= 6) {
      // Each command carries one part of the time; the other four are taken from the current base.
      // Command 4 with 18 changes just the hour, and SetGameTime clamps the result.
      std::int32_t f[5] = {m_sBaseGameTime.iYear, m_sBaseGameTime.iDay, m_sBaseGameTime.iHour, m_sBaseGameTime.iMin,
                           m_sBaseGameTime.iSec};
      f[id - 2] = it->GetAs_s32();
      SetGameTime(f[0], f[1], f[2], f[3], f[4]);
    } else if (id >= 7 && id <= 22) {
      // Four commands for each preset: id 13 gives 6 / 4 = 1, noon, and 6 % 4 = 2, shadowEnv.
      ShadowDensity& s = *shadows[(id - 7) / 4];
      float* fields[] = {&s.overbrightFactor, &s.charOverbrightFactor, &s.shadowEnv, &s.shadowChar};
      *fields[(id - 7) % 4] = it->GetAs_f32();
    } else if (id >= 23 && id <= 26) {
      ZwRGBA c;
      it->GetCommandData(c);
      ScatterValues& p = *presets[id - 23];
      ColourToFloats(c, p.AmbientScale_R, p.AmbientScale_G, p.AmbientScale_B);
    } else if (id >= 27 && id <= 72) {
      // Twelve ids for each preset, starting at 27, 39, 51 and 63. Id 61 gives 34 / 12 = 2 and 34
      // % 12 = 10, the elevation of the dusk sun.
      const std::uint32_t preset = (id - 27) / 12;
      const std::uint32_t field = (id - 27) % 12;
      ScatterValues& p = *presets[preset];
      ZwRGBA c;
      switch (field) {
        case 0:
          it->GetCommandData(c);
          ColourToFloats(c, p.SkyColor_R, p.SkyColor_G, p.SkyColor_B);
          break;
        case 1:
          it->GetCommandData(c);
          ColourToFloats(c, p.HazeColor_R, p.HazeColor_G, p.HazeColor_B);
          break;
        case 2:
          it->GetCommandData(c);
          ColourToFloats(c, p.SunColor_R, p.SunColor_G, p.SunColor_B);
          break;
        case 3:
          p.SunIntensity = it->GetAs_f32();
          break;
        case 4:
          p.fog_g = it->GetAs_f32();
          break;
        case 5:
          p.inScatter = it->GetAs_f32();
          break;
        case 6:
          p.skyColorScale = it->GetAs_f32();
          break;
        case 7:
          p.hazeColorScale = it->GetAs_f32();
          break;
        case 8:
          p.m_WhispyCloudIntensity = it->GetAs_f32();
          break;
        case 9:
          p.m_OvercastCloudIntensity = it->GetAs_f32();
          break;
        case 10:  // the night preset has no sun angles (its list ends at 72)
          angles[preset]->x = it->GetAs_f32();
          break;
        default:
          // Field 11, the bearing. Until the conversion after the loop, x and y of a sun direction
          // hold degrees.
          angles[preset]->y = it->GetAs_f32();
          break;
      }
    } else if (id == 73) {
      m_CelestialVfxMgr.m_SkyDomeHeight = it->GetAs_f32();
    } else if (id == 74) {
      m_CelestialVfxMgr.m_SkyDomeRadius = it->GetAs_f32();
    } else if (id >= 75 && id <= 82) {
      // Four ids for each of the two effects: 75 to 78 for the first, 79 to 82 for the second.
      CelestialVfx& vfx = m_CelestialVfxMgr.m_CelestialVfx[(id - 75) / 4];
      switch ((id - 75) % 4) {
        case 0:
          vfx.m_OnHour = it->GetAs_f32();
          break;
        case 1:
          vfx.m_OffHour = it->GetAs_f32();
          break;
        case 2:
          vfx.m_FadeTime = it->GetAs_f32();
          break;
        default:
          // A clear GUID is ignored, so an effect set earlier is kept.
          if (const Fulgor::VFXGUID guid(it->GetAs_PXDGUID()); !guid.IsClear()) vfx.m_VfxGuid = guid;
          break;
      }
    }
  }
  for (CelestialVfx& vfx : m_CelestialVfxMgr.m_CelestialVfx) {
    // Puts the end of a window that crosses midnight on the next day: 21 to 7 becomes 21 to 31, a
    // length of 10 hours for IsInside and Alpha. An end already raised is not below the start and
    // stays as it is.
    if (vfx.m_OffHour < vfx.m_OnHour) vfx.m_OffHour += 24.0f;
  }
  // Copies, because each pair of angles is used twice, for the true and the capped direction, and
  // the first assignment overwrites it. A dawn elevation of 10 gives a sun at 10 degrees and
  // shadows at 40. Noon has no capped form.
  const ZwV3d dawn = m_DawnSunDir;
  const ZwV3d dusk = m_DuskSunDir;
  m_DawnSunDir = SunDirection(dawn.x, dawn.y);
  m_CappedDawnSunDir = SunDirection(std::max(dawn.x, kCappedElevation), dawn.y);
  m_NoonSunDir = SunDirection(m_NoonSunDir.x, m_NoonSunDir.y);
  m_DuskSunDir = SunDirection(dusk.x, dusk.y);
  m_CappedDuskSunDir = SunDirection(std::max(dusk.x, kCappedElevation), dusk.y);
  GameTime now;
  GetGameTime(&now);
  // Shows the new presets at once instead of waiting for the clock to change.
  TimeOfDayUpdateSkyColor(now, kChangedAny);
  if (LightingManager* lm = LightingManager::GetSingletonPtr()) lm->AddGlobalLight(m_NightLight);
}

void TimeOfDayManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    // Taken before the clock advances, to tell further down which parts of the time this tick has
    // changed.
    GameTime prev;
    GetGameTime(&prev);
    AdvanceClock(m_fTimeScale, m_uiElapsedGameTicks, m_fElapsedGameTicksCarryOver);
    GameTime now;
    GetGameTime(&now);
    // Rebases the clock on the time just reached. The modulo has to come first: a day equal to
    // kDaysPerYear folds to 0, whereas the clamp in SetGameTime would hold it at the last day.
    SetGameTime(now.iYear, now.iDay % kDaysPerYear, now.iHour, now.iMin, now.iSec);
    if (m_RainFadeIn != kRainIdle) {
      m_RainFadeCurrentTime += Time::g_simFrameTimeInSec;
      // A finished fade-out ends the rain state. A finished fade-in stays active with its time
      // held at the total, so the sky keeps its full overcast until the fade-out message comes.
      if (m_RainFadeCurrentTime >= m_RainFadeTotalTime) {
        if (m_RainFadeIn == kRainFadingOut) {
          m_RainFadeIn = kRainIdle;
          m_RainFadeCurrentTime = 0.0f;
          m_RainOvercastCloud = 0.0f;
        } else {
          m_RainFadeCurrentTime = m_RainFadeTotalTime;
        }
      }
    }
    if (m_apparentOverride) {
      // The apparent clock gets the same treatment as the real one: advance, read, fold the day
      // and rebase, keeping its own scale.
      AdvanceClock(m_fApparentTimeScale, m_uiApparentElapsedGameTicks, m_fApparentElapsedGameTicksCarryOver);
      GameTime apparent;
      GetApparentGameTime(&apparent);
      OverrideApparentGameTime(apparent.iYear, apparent.iDay % kDaysPerYear, apparent.iHour, apparent.iMin,
                               apparent.iSec, m_fApparentTimeScale);
    }
    if ((m_flags & kFlagNoRenderingUpdate) == 0) TimeOfDayRendering_Update(this);
    GetGameTime(&now);
    GameTime apparent;
    GetApparentGameTime(&apparent);
    std::uint32_t changed = 0;
    if (now.iMin != prev.iMin) changed |= kChangedMinute;
    if (now.iHour != prev.iHour) changed |= kChangedHour;
    if (now.iSec != prev.iSec) changed |= kChangedSecond;
    // The change bits describe the real clock, so with an override they say nothing about the
    // shown time and the sky is updated every tick. Without one, m_changeSky holds back these
    // updates, and otherwise one happens only when a second, minute or hour has changed.
    if (m_apparentOverride) {
      TimeOfDayUpdateSkyColor(apparent, kChangedAny);
    } else if (!m_changeSky && changed != 0) {
      TimeOfDayUpdateSkyColor(now, changed);
    }
    // Needs the hour to have changed during this tick, so the message is not repeated throughout
    // the first hour. Moving the clock to 0:00 between ticks does not trigger it, because prev is
    // then read after the move.
    if ((changed & kChangedHour) != 0 && now.iHour == 0) PXD::SendMsg(iMsgGameTimeMidnight);
    PXD::SendMsg(iMsgGameTimeUpdated);
  } else if (msg.IsMsg(m_rainFadeInTOD)) {
    m_RainFadeIn = kRainFadingIn;
    m_RainFadeCurrentTime = 0.0f;
    // The fade length is in seconds of simulation time, as the tick adds g_simFrameTimeInSec to
    // the running time.
    m_RainFadeTotalTime = FloatPayload(msg);
    m_RainOvercastCloud = 0.0f;
  } else if (msg.IsMsg(m_rainFadeOutTOD)) {
    m_RainFadeIn = kRainFadingOut;
    m_RainFadeCurrentTime = 0.0f;
    m_RainFadeTotalTime = FloatPayload(msg);
  }
  Base::HandleEvents(msg);
}

void TimeOfDayManager::TimeOfDayUpdateSkyColor(const GameTime& time, std::uint32_t flags) {
  if ((flags & kChangedAny) == 0) return;
  const std::int32_t m = time.iHour * 60 + time.iMin;
  // m picks the part of the day in whole minutes; f adds the seconds so that the blend moves
  // smoothly within a minute.
  const float f = static_cast<float>(m) + static_cast<float>(time.iSec) / 60.0f;
  // These defaults are the plain night, used before 05:00 and from 20:00 on: no second preset and
  // no blend.
  const ScatterValues* from = &m_NightScatterValues;
  const ScatterValues* to = nullptr;
  const ShadowDensity* kFrom = &m_NightShadowDensity;
  const ShadowDensity* kTo = nullptr;
  float t = 0.0f;
  ZwV3d sunA = m_DawnSunDir;
  const ZwV3d* sunB = nullptr;
  ZwV3d shadowDir = m_CappedDawnSunDir;
  // 05:00 to 08:00, night into dawn. At 06:30, t = (390 - 300) / 180 = 0.5. The sun waits at its
  // dawn direction until 08:00.
  if (m >= 300 && m < 480) {
    t = (f - 300.0f) / 180.0f;
    to = &m_DawnScatterValues;
    kTo = &m_DawnShadowDensity;
  } else if (m >= 480 && m < 720) {
    // 08:00 to 12:00, dawn into noon; from here the sun moves as well.
    t = (f - 480.0f) / 240.0f;
    from = &m_DawnScatterValues;
    to = &m_NoonScatterValues;
    kFrom = &m_DawnShadowDensity;
    kTo = &m_NoonShadowDensity;
    sunB = &m_NoonSunDir;
    // A blend of two unit vectors is shorter than one, hence the normalising.
    shadowDir = Normalised(Lerp(m_CappedDawnSunDir, m_NoonSunDir, t));
  } else if (m >= 720 && m < 1020) {
    // 12:00 to 17:00, noon into dusk, with the shadows heading for the capped dusk direction.
    t = (f - 720.0f) / 300.0f;
    from = &m_NoonScatterValues;
    to = &m_DuskScatterValues;
    kFrom = &m_NoonShadowDensity;
    kTo = &m_DuskShadowDensity;
    sunA = m_NoonSunDir;
    sunB = &m_DuskSunDir;
    shadowDir = Normalised(Lerp(m_NoonSunDir, m_CappedDuskSunDir, t));
  } else if (m >= 1020 && m < 1200) {
    // 17:00 to 20:00, dusk into night. The sun rests at its dusk direction while the colours
    // change.
    t = (f - 1020.0f) / 180.0f;
    from = &m_DuskScatterValues;
    to = &m_NightScatterValues;
    kFrom = &m_DuskShadowDensity;
    kTo = &m_NightShadowDensity;
    sunA = m_DuskSunDir;
    shadowDir = m_CappedDuskSunDir;
  }
  LightingManager* lm = LightingManager::GetSingletonPtr();
  // Without a lighting manager white stands in, so the colours below can still be worked out.
  const ZwRGBAReal c = lm != nullptr ? lm->m_shadowCastingLightColor : ZwRGBAReal{1.0f, 1.0f, 1.0f, 1.0f};
  m_sunDir = sunB != nullptr ? Normalised(Lerp(sunA, *sunB, t)) : sunA;
  m_shadowLightDir = shadowDir;
  if (lm != nullptr) lm->SetShadowCastingLightDir(shadowDir);

  const ScatterValues scatter = to != nullptr ? ScatterValues::Lerp(*from, *to, t) : *from;
  const float k = kTo != nullptr ? Lerp(kFrom->charOverbrightFactor, kTo->charOverbrightFactor, t)
                                 : kFrom->charOverbrightFactor;
  if (m >= 1020 && m < 1200) {
    if (lm != nullptr) lm->m_bDisableLightCache = true;
    // Shadows have to turn from the dusk to the dawn direction without a visible jump. The night
    // light therefore shines from the dawn side and grows with t while the shadow light shrinks
    // with 1 - t: at 18:30 each has half of k. At 20:00 the shadow light takes over that direction
    // at full strength and the night light goes to black, so the sum carries on unbroken.
    PointLight(m_NightLight, m_CappedDawnSunDir);
    m_nightLightColor = Scaled(c, t * k, 1.0f);
    m_shadowLightColor = Scaled(c, (1.0f - t) * k, 1.0f);
  } else if (m >= 1200) {
    if (lm != nullptr) {
      lm->m_bDisableLightCache = false;
      lm->SetShadowCastingLightDir(m_CappedDawnSunDir);
    }
    m_shadowLightDir = m_CappedDawnSunDir;
    m_shadowLightColor = Scaled(c, k, c.alpha);
    m_nightLightColor = Scaled(c, 0.0f, c.alpha);
  } else {
    m_shadowLightColor = Scaled(c, k, c.alpha);
  }
  SetLightColour(m_NightLight, m_nightLightColor);
  if (lm != nullptr) SetLightColour(lm->m_shadowCastingLight, m_shadowLightColor);

  float overcast = scatter.m_OvercastCloudIntensity;
  if (m_RainFadeIn != kRainIdle) {
    // A fade length of 0 counts as done, which also avoids dividing by zero.
    const float done = m_RainFadeTotalTime > 0.0f ? m_RainFadeCurrentTime / m_RainFadeTotalTime : 1.0f;
    m_RainOvercastCloud = m_RainFadeIn == kRainFadingIn ? done : 1.0f - done;
    // Rain comes on top of the preset's own overcast: halfway through a fade-in it adds 0.7 × 0.5
    // = 0.35.
    overcast += 0.7f * m_RainOvercastCloud;
  }
  if (LightScatter* ls = LightScatter::GetSingletonPtr()) {
    LightScatterParams p{};
    p.AmbientScale[0] = scatter.AmbientScale_R;
    p.AmbientScale[1] = scatter.AmbientScale_G;
    p.AmbientScale[2] = scatter.AmbientScale_B;
    p.FogSkyColor[0] = scatter.SkyColor_R;
    p.FogSkyColor[1] = scatter.SkyColor_G;
    p.FogSkyColor[2] = scatter.SkyColor_B;
    p.FogHazeColor[0] = scatter.HazeColor_R;
    p.FogHazeColor[1] = scatter.HazeColor_G;
    p.FogHazeColor[2] = scatter.HazeColor_B;
    p.SunColor[0] = scatter.SunColor_R;
    p.SunColor[1] = scatter.SunColor_G;
    p.SunColor[2] = scatter.SunColor_B;
    // The fourth component carries the intensity, not an alpha.
    p.SunColor[3] = scatter.SunIntensity;
    // The true sun direction, not the capped one used for shadows.
    p.SunDir[0] = m_sunDir.x;
    p.SunDir[1] = m_sunDir.y;
    p.SunDir[2] = m_sunDir.z;
    p.cloudIntensity[0] = scatter.m_WhispyCloudIntensity;
    p.cloudIntensity[1] = overcast;
    p.fog_g = scatter.fog_g;
    p.inScatter = scatter.inScatter;
    p.skyColorScale = scatter.skyColorScale;
    p.hazeColorScale = scatter.hazeColorScale;
    ls->SetLightScatterParams(p);
  }
  // The hour with its fraction, as the effect windows use it: 07:15:00 is 7.25.
  const float hours = static_cast<float>(time.iHour) + static_cast<float>(time.iMin) / 60.0f +
                      static_cast<float>(time.iSec) / 3600.0f;
  ManageCelestialVfx(m_sunDir, CelestialVfxMgr::kDay, hours);
  ManageCelestialVfx(m_NightSunDir, CelestialVfxMgr::kNight, hours);
}

void TimeOfDayManager::ManageCelestialVfx(const ZwV3d& direction, int index, float hours) {
  CelestialVfx& vfx = m_CelestialVfxMgr.m_CelestialVfx[index];
  if (vfx.m_VfxGuid.IsClear()) return;
  const bool inside = vfx.IsInside(hours);
  ZwMatrix mtx;
  const ZwV3d at = Normalised(direction);
  // Close to the vertical, the y axis is nearly parallel to the direction and their cross product
  // shrinks towards zero, so the x axis takes its place.
  const ZwV3d worldUp = std::fabs(at.y) >= 0.975f ? ZwV3d{1.0f, 0.0f, 0.0f} : ZwV3d{0.0f, 1.0f, 0.0f};
  mtx.right = Normalised(Cross(worldUp, at));
  // Needs no normalising, since at and right are perpendicular unit vectors.
  mtx.up = Cross(at, mtx.right);
  mtx.at = at;
  ZwV3d cam{0.0f, 0.0f, 0.0f};
  if (Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr()) cam = cameras->GetActiveCamPos(0);
  // Centred on the camera, so walking does not bring the effect closer, and set against the light
  // direction, which is the side the light comes from. Without a camera manager the origin is
  // used.
  mtx.pos = {cam.x - direction.x * m_CelestialVfxMgr.m_SkyDomeRadius,
             cam.y - direction.y * m_CelestialVfxMgr.m_SkyDomeHeight,
             cam.z - direction.z * m_CelestialVfxMgr.m_SkyDomeRadius};
  // An effect is created on the first update inside its window, follows the camera on later ones,
  // and is asked to end once the hour is outside.
  if (vfx.m_VfxHandle.IsEmpty()) {
    if (inside) vfx.m_VfxHandle = VFX::CreateEffect(vfx.m_VfxGuid, mtx, 0);
  } else if (!inside) {
    vfx.m_VfxHandle.SoftKill();
  } else {
    vfx.m_VfxHandle.SetMatrix(mtx);
  }
  // Tested again because the handle may have been filled just above; a new effect then gets its
  // faded alpha in the same call.
  if (!vfx.m_VfxHandle.IsEmpty() && vfx.m_FadeTime != 0.0f) vfx.m_VfxHandle.ScaleAlpha(vfx.Alpha(hours));
}

std::uint32_t TimeOfDayManager::PersistableGetSize(std::uint32_t /*key*/) { return kRecordSize; }

void TimeOfDayManager::PersistableStore(std::uint32_t /*key*/, void* buffer, std::uint32_t size) {
  // Writes nothing into a buffer that is too small. The record is five big-endian words in the
  // order year, day, hour, minute, second, and holds the real clock even during an override.
  if (buffer == nullptr || size < kRecordSize) return;
  GameTime now;
  GetGameTime(&now);
  auto* out = static_cast<BE<std::int32_t>*>(buffer);
  const std::int32_t fields[5] = {now.iYear, now.iDay, now.iHour, now.iMin, now.iSec};
  for (int i = 0; i < 5; ++i) out[i] = fields[i];
}

bool TimeOfDayManager::PersistableRestore(std::uint32_t /*key*/, const void* data, std::uint32_t size,
                                          PXD::CEventId& /*doneEvent*/) {
  // A record of another size leaves the clock alone but still counts as done. The true result and
  // the unused event mean that restoring finishes within this call.
  if (data == nullptr || size != kRecordSize) return true;
  BE<std::int32_t> in[5];
  // Copied out first, so data need not be aligned. kRecordSize has to match the size of this
  // array.
  std::memcpy(static_cast<void*>(in), data, kRecordSize);
  // Uses ForceGameTime rather than SetGameTime so that sky, scheduler and listeners follow the
  // loaded time.
  ForceGameTime(in[0], in[1], in[2], in[3], in[4]);
  return true;
}

// --- TimeOfDayPersistableManager ---

TimeOfDayPersistableManager::TimeOfDayPersistableManager(std::uint32_t categoryMask) {
  if (Framework::PersistableRegistry* registry = Framework::PersistableRegistry::GetSingletonPtr()) {
    registry->RegisterPersistable(TimeOfDayManager::kPersistKey, this, categoryMask);
    // Remembered because the registry may not exist yet; the destructor then has nothing to undo.
    m_registered = true;
  }
}

TimeOfDayPersistableManager::~TimeOfDayPersistableManager() {
  if (!m_registered) return;
  // Looked up again, as the registry may be gone by now.
  if (Framework::PersistableRegistry* registry = Framework::PersistableRegistry::GetSingletonPtr())
    registry->UnRegisterPersistable(TimeOfDayManager::kPersistKey);
}

std::uint32_t TimeOfDayPersistableManager::PersistableGetSize(std::uint32_t key) {
  // The manager is looked up at each call, so this object can stay registered while no clock
  // exists. The size is then 0, storing does nothing and restoring reports done.
  TimeOfDayManager* m = TimeOfDayManager::GetSingletonPtr();
  return m != nullptr ? m->PersistableGetSize(key) : 0;
}

void TimeOfDayPersistableManager::PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) {
  if (TimeOfDayManager* m = TimeOfDayManager::GetSingletonPtr()) m->PersistableStore(key, buffer, size);
}

bool TimeOfDayPersistableManager::PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size,
                                                     PXD::CEventId& doneEvent) {
  TimeOfDayManager* m = TimeOfDayManager::GetSingletonPtr();
  return m != nullptr ? m->PersistableRestore(key, data, size, doneEvent) : true;
}

}  // namespace TULM::Modules
