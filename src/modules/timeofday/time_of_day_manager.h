#pragma once
// The game clock and the look of the sky over the day. One manager per
// level, made from its attribute packet: every running tick it advances the
// calendar time (and an optional apparent clock that cinematics and scripts
// show instead), blends the dawn, noon, dusk and night presets into the
// light-scattering block, the shadow-casting light and a night light, places
// the night and day celestial effects on the sky dome, follows the rain's
// overcast fade and broadcasts the game-time messages. The persistable
// manager saves and restores the clock.
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "engine/core/image.h"
#include "engine/core/light.h"
#include "engine/core/vector.h"
#include "foundation/hash.h"
#include "foundation/singleton.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"
#include "framework/core/persistable_registry.h"

struct ZpLight;

namespace TULM::Modules {

class TULMLight;

// The clock's messages: sent every running tick, when the hour turns to 0,
// and when the time is forced. Registered by the global services.
extern PXD::CEventId iMsgGameTimeUpdated;
extern PXD::CEventId iMsgGameTimeMidnight;
extern PXD::CEventId iMsgGameTimeReset;

class TimeOfDayManager : public Singleton<TimeOfDayManager>,
                         public Framework::IPersistable,
                         public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("timeofdaymanager");
  static constexpr std::uint32_t kPersistKey = 0xA8896ED8;
  // Save record: year, day, hour, minute, second, big-endian 32-bit each.
  static constexpr std::uint32_t kRecordSize = 20;

  // Clock units.
  static constexpr std::uint32_t kTicksPerSecond = 1200;
  static constexpr std::uint32_t kTicksPerMinute = 72000;
  static constexpr std::uint32_t kTicksPerHour = 4320000;
  static constexpr std::uint32_t kTicksPerDay = 103680000;
  static constexpr std::int32_t kDaysPerYear = 365;

  // Bit of m_flags: the time-of-day rendering update is not run.
  static constexpr std::uint32_t kFlagNoRenderingUpdate = 0x1;
  // Sky change flags.
  static constexpr std::uint32_t kChangedSecond = 2;
  static constexpr std::uint32_t kChangedMinute = 4;
  static constexpr std::uint32_t kChangedHour = 8;
  static constexpr std::uint32_t kChangedAny = 14;

  // Rain overcast states.
  static constexpr std::int32_t kRainFadingIn = 0;
  static constexpr std::int32_t kRainFadingOut = 1;
  static constexpr std::int32_t kRainIdle = 2;

  struct GameTime {
    std::int32_t iYear = 1950;
    std::int32_t iDay = 0;
    std::int32_t iHour = 0;
    std::int32_t iMin = 0;
    std::int32_t iSec = 0;

    // Adds with carries (seconds, minutes by 60, hours by 24, days by 365).
    void AddTime(std::uint32_t years, std::uint32_t days, std::uint32_t hours, std::uint32_t minutes,
                 std::uint32_t seconds);
    bool operator==(const GameTime&) const = default;
  };

  struct ScatterValues {
    float AmbientScale_R = 0.0f, AmbientScale_G = 0.0f, AmbientScale_B = 0.0f;
    float SkyColor_R = 0.0f, SkyColor_G = 0.0f, SkyColor_B = 0.0f;
    float HazeColor_R = 0.0f, HazeColor_G = 0.0f, HazeColor_B = 0.0f;
    float SunColor_R = 0.0f, SunColor_G = 0.0f, SunColor_B = 0.0f;
    float SunIntensity = 0.0f;
    float fog_g = 0.0f;
    float inScatter = 0.0f;
    float skyColorScale = 0.0f;
    float hazeColorScale = 0.0f;
    float m_WhispyCloudIntensity = 0.0f;
    float m_OvercastCloudIntensity = 0.0f;

    // Field by field: a × (1 - t) + b × t.
    static ScatterValues Lerp(const ScatterValues& a, const ScatterValues& b, float t);
  };

  struct ShadowDensity {
    float overbrightFactor = 1.2f;
    float charOverbrightFactor = 1.0f;
    float shadowEnv = 0.35f;
    float shadowChar = 0.3f;
  };

  struct CelestialVfx {
    float m_OnHour = 0.0f;
    float m_OffHour = 0.0f;  // on + span; beyond 24 when the window crosses midnight
    float m_FadeTime = 0.0f;  // hours at each end; 0: no fade
    Fulgor::VFXGUID m_VfxGuid;
    Fulgor::VFXHandle m_VfxHandle;

    // Whether the hour lies in the window, and the effect's alpha there.
    bool IsInside(float hours) const;
    float Alpha(float hours) const;
  };

  struct CelestialVfxMgr {
    static constexpr int kNight = 0;
    static constexpr int kDay = 1;
    float m_SkyDomeHeight = 1205.7f;
    float m_SkyDomeRadius = 1995.0f;
    CelestialVfx m_CelestialVfx[2];
  };

  // The second argument has no effect.
  TimeOfDayManager(const PXD::CAttributePacket& packet, int unused);
  ~TimeOfDayManager() override;
  TimeOfDayManager(const TimeOfDayManager&) = delete;
  TimeOfDayManager& operator=(const TimeOfDayManager&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  void SetGameTime(std::int32_t year, std::int32_t day, std::int32_t hour, std::int32_t minute, std::int32_t second);
  void ForceGameTime(std::int32_t year, std::int32_t day, std::int32_t hour, std::int32_t minute, std::int32_t second);
  void OverrideApparentGameTime(std::int32_t year, std::int32_t day, std::int32_t hour, std::int32_t minute,
                                std::int32_t second, float timeScale);
  void ReleaseApparentGameTimeOverride() { m_apparentOverride = false; }
  void GetGameTime(GameTime* out);
  void GetApparentGameTime(GameTime* out);

  // Blends the presets for the time into the scatter block and the lights
  // and places the celestial effects (flags: which clock fields changed).
  void TimeOfDayUpdateSkyColor(const GameTime& time, std::uint32_t flags);

  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId& doneEvent) override;

  GameTime m_sBaseGameTime;
  float m_fTimeScale = 60.0f;
  float m_fGameClockMultiplier = 1.0f;
  std::uint32_t m_uiElapsedGameTicks = 0;
  float m_fElapsedGameTicksCarryOver = 0.0f;
  std::uint32_t m_flags = 0;
  std::uint32_t m_lastUiElapsedGameTicks = 0;
  GameTime m_lastGameTime;
  bool m_apparentOverride = false;
  float m_fApparentTimeScale = 0.0f;
  GameTime m_baseApparentGameTime;
  GameTime m_lastApparentGameTime;
  std::uint32_t m_uiApparentElapsedGameTicks = 0;
  std::uint32_t m_lastApparentUiElapsedGameTicks = 0;
  float m_fApparentElapsedGameTicksCarryOver = 0.0f;
  ScatterValues m_DawnScatterValues;
  ScatterValues m_NoonScatterValues;
  ScatterValues m_DuskScatterValues;
  ScatterValues m_NightScatterValues;
  ShadowDensity m_DawnShadowDensity;
  ShadowDensity m_NoonShadowDensity;
  ShadowDensity m_DuskShadowDensity;
  ShadowDensity m_NightShadowDensity;
  // Elevation and bearing (degrees) in x and y until the packet is applied;
  // directions afterwards.
  ZwV3d m_DawnSunDir{90.0f, 0.0f, 0.0f};
  ZwV3d m_CappedDawnSunDir{0.0f, 0.0f, 0.0f};
  ZwV3d m_NoonSunDir{90.0f, 0.0f, 0.0f};
  ZwV3d m_DuskSunDir{90.0f, 0.0f, 0.0f};
  ZwV3d m_CappedDuskSunDir{0.0f, 0.0f, 0.0f};
  ZwV3d m_NightSunDir{0.0f, -1.0f, 0.0f};
  TULMLight* m_NightTULMLight = nullptr;
  ZpLight* m_NightLight = nullptr;
  bool m_changeSky = false;
  CelestialVfxMgr m_CelestialVfxMgr;
  std::int32_t m_RainFadeIn = kRainIdle;
  float m_RainFadeTotalTime = 0.0f;
  float m_RainFadeCurrentTime = 0.0f;
  float m_RainOvercastCloud = 0.0f;

  // What the last sky update gave the two lights (also applied to the
  // engine lights when they exist) and the sun direction it used.
  ZwRGBAReal m_shadowLightColor{1.0f, 1.0f, 1.0f, 1.0f};
  ZwRGBAReal m_nightLightColor{0.0f, 0.0f, 0.0f, 0.0f};
  ZwV3d m_shadowLightDir{0.0f, 0.0f, 0.0f};
  ZwV3d m_sunDir{0.0f, 0.0f, 0.0f};

 private:
  void AdvanceClock(float timeScale, std::uint32_t& ticks, float& carry) const;
  void ManageCelestialVfx(const ZwV3d& direction, int index, float hours);

  PXD::CEventId m_runningTick;
  PXD::CEventId m_rainFadeInTOD;
  PXD::CEventId m_rainFadeOutTOD;
};

// Computes a clock reading from a base and ticks since it (the day not wrapped).
TimeOfDayManager::GameTime GameTimeFromTicks(const TimeOfDayManager::GameTime& base, std::uint32_t ticks);

// The clock's save and restore, forwarded to the manager while one exists.
class TimeOfDayPersistableManager : public Singleton<TimeOfDayPersistableManager>, public Framework::IPersistable {
 public:
  explicit TimeOfDayPersistableManager(std::uint32_t categoryMask);
  ~TimeOfDayPersistableManager() override;
  TimeOfDayPersistableManager(const TimeOfDayPersistableManager&) = delete;
  TimeOfDayPersistableManager& operator=(const TimeOfDayPersistableManager&) = delete;

  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId& doneEvent) override;

 private:
  bool m_registered = false;
};

}  // namespace TULM::Modules
