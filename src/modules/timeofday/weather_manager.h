#pragma once
// Rain: two camera-attached effects (the rain, and one shown only while the
// player is outdoors), random rain by probability and duration, fades in and
// out, and six script messages. Every fade is announced twice: to general
// listeners and to the time-of-day manager's overcast sky; each message
// carries a pointer to the fade length in seconds.
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "engine/core/vector.h"
#include "foundation/hash.h"
#include "foundation/singleton.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class WeatherManager : public Singleton<WeatherManager>, public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("weathermanager");
  // Bits of m_flags.
  static constexpr std::uint16_t kFlagRandomRain = 0x01;
  static constexpr std::uint16_t kFlagSuppressed = 0x02;
  static constexpr std::uint16_t kFlagFadeInAnnounced = 0x04;
  static constexpr std::uint16_t kFlagPlayerInside = 0x08;
  static constexpr std::uint16_t kFlagSeenFromInside = 0x10;
  // A scripted rain lasts a year: until it is stopped.
  static constexpr float kScriptedDuration = 31536000.0f;
  static constexpr float kImmediateFade = 0.1f;
  static constexpr float kMaxExternalFade = 3.0f;

  explicit WeatherManager(const PXD::CAttributePacket& packet);
  ~WeatherManager() override;
  WeatherManager(const WeatherManager&) = delete;
  WeatherManager& operator=(const WeatherManager&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  void StartVFX();
  void StopVFX();
  void StartExternalOnlyVFX();
  void StopExternalOnlyVFX();
  void CheckToStartVFX();
  void UpdateVFX(float seconds);
  void NotifyOfVFXFadingIn(float seconds);
  void NotifyOfVFXFadingOut(float seconds);
  void FadeIn();
  void FadeOut();
  void ImmediateStart();
  void ImmediateStop();
  void SuppressRandom();
  void AllowRandom();

  // Whether a rain is under way. The effect library runs no sequence yet, so
  // a rain also counts as running while its effect could not be created.
  bool IsRaining() const { return m_raining; }
  bool IsExternalRunning() const { return m_externalRunning; }
  // The alpha applied to the effects by the last update.
  float GetAlpha() const { return m_alpha; }

  PXD::CEventId m_forceFadeInMsg;
  PXD::CEventId m_forceFadeOutMsg;
  PXD::CEventId m_forceImmediateStartMsg;
  PXD::CEventId m_forceImmediateStopMsg;
  PXD::CEventId m_suppressMsg;
  PXD::CEventId m_allowMsg;
  std::uint16_t m_flags = 0;
  float m_maxAlpha = 1.0f;
  ZwV3d m_effectOffset{0.0f, 0.0f, 0.0f};
  float m_probability = 0.0f;
  float m_checkProbabilityInterval = 0.0f;
  float m_nextCheckTime = 0.0f;
  float m_minDuration = 0.0f;
  float m_maxDuration = 0.0f;
  float m_timeToFullAlpha = 0.0f;
  float m_effectDuration = 0.0f;
  float m_effectElapsTime = 0.0f;
  Fulgor::VFXGUID m_VFXguid;
  Fulgor::VFXGUID m_VFXExteralOnlyguid;
  Fulgor::VFXHandle m_hFX;
  Fulgor::VFXHandle m_hExternalOnlyFX;

 private:
  void Send(PXD::CEventId& id, float seconds);
  float FadeAlpha();

  PXD::CEventId m_rainFadeIn;
  PXD::CEventId m_rainFadeOut;
  PXD::CEventId m_rainFadeInTOD;
  PXD::CEventId m_rainFadeOutTOD;
  PXD::CEventId m_playerExitedBuilding;
  PXD::CEventId m_playerEnteredBuilding;
  bool m_raining = false;
  bool m_externalRunning = false;
  float m_alpha = 0.0f;
};

}  // namespace TULM::Modules
