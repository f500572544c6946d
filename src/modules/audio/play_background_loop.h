#pragma once
// A placed pair of looping sounds (left and right) whose pitch and volume
// drift between random targets, one drift per cycle, with an optional fade
// in when it starts and fade out when it stops. Started and stopped by its
// messages, or started once the objects of its stream exist.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class PlayBackgroundLoop : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("PlayBackgroundLoop");
  static constexpr std::uint32_t kFlagPlayAfterSpawn = 0x1;
  static constexpr float kEpsilon = 1.1920929e-07f;

  // Commands of the "PlayBackgroundLoop" section.
  enum Command : std::uint32_t {
    kFlags = 0,
    kPlayMessage = 1,
    kStopMessage = 2,
    kMinCycle = 3,
    kMaxCycle = 4,
    kMinPitch = 5,
    kMaxPitch = 6,
    kMinVolume = 7,
    kMaxVolume = 8,
    kFadeInSeconds = 9,
    kFadeOutSeconds = 10,
    kLeftSound = 11,
    kRightSound = 12,
    kFadeInMessage = 13,
    kFadeOutMessage = 14,
    kEmitterLocation = 15,
  };

  struct Sound {
    Common::guid128_t m_scriptGuid{Common::kClear};
    std::uint32_t m_location = 0;
    std::uint32_t m_hSound = 0;
  };
  struct Target {
    float m_time = 0.0f;
    float m_pitch = 1.0f;
    float m_volume = 1.0f;
  };

  explicit PlayBackgroundLoop(const PXD::CAttributePacket& packet);
  ~PlayBackgroundLoop() override;
  PlayBackgroundLoop(const PlayBackgroundLoop&) = delete;
  PlayBackgroundLoop& operator=(const PlayBackgroundLoop&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  void Activate();
  void Stop();
  void Update();

  PXD::CEventId m_playTargetMsg, m_stopTargetMsg, m_fadeInMsg, m_fadeOutMsg, m_postSpawn;
  std::uint32_t m_playSoundFlags = 0;
  Sound m_left, m_right;
  float m_minCycle = 30.0f;
  float m_maxCycle = 60.0f;
  float m_minPitch = 1.0f;
  float m_maxPitch = 1.0f;
  float m_minVolume = 1.0f;
  float m_maxVolume = 1.0f;
  float m_fadeInDuration = 0.0f;
  float m_fadeOutDuration = 0.0f;
  Target m_last, m_current, m_next;
  std::int32_t m_active = 0;
  std::int32_t m_fadingOut = 0;

 private:
  void StopSounds();
  bool m_bTickLinked = false;
  bool m_bSpawned = false;
};

}  // namespace TULM::Modules
