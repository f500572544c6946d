#pragma once
// The city's soundscape: an ambient audio configuration holds up to 32 sound
// slots, each played as a one-shot around the listener at random waits
// inside its hour window; selection, default and forced-selection entities
// hand configurations to the ambient audio manager, which keeps one per
// loaded zone and plays the nearest.
#include <cstdint>

#include "audio/audio_options.h"
#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "framework/core/msg.h"

namespace TULM::Audio {

// The payload of a slot's performance request.
class SoundConfigurationEventData : public PXD::IMsgData {
 public:
  std::int32_t m_iIndex = 0;
};

class AmbientAudioConfiguration : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("AmbientAudioConfiguration");
  static constexpr std::uint32_t kMaxSlots = 32;
  // Fields of slot i are commands 5 i + field.
  static constexpr std::uint32_t kFieldsPerSlot = 5;
  static constexpr std::uint32_t kFieldAsset = 0;
  static constexpr std::uint32_t kFieldStartHour = 1;
  static constexpr std::uint32_t kFieldStopHour = 2;
  static constexpr std::uint32_t kFieldMinSeconds = 3;
  static constexpr std::uint32_t kFieldMaxSeconds = 4;
  static constexpr float kEpsilon = 1.1920929e-07f;
  static constexpr std::uint32_t kEmitterLocation = 1;

  struct SoundConfiguration {
    Common::guid128_t m_guid{Common::kClear};
    std::int32_t m_iHandle = 0;
    std::int32_t m_iStartTod = 0;
    std::int32_t m_iStopTod = 23;
    float m_fMinTimeBetweenPerformance = 60.0f;
    float m_fMaxTimeBetweenPerformance = 120.0f;
    SoundConfigurationEventData m_EventData;
    std::uint8_t m_bPlayEventScheduled = 0;
    std::uint8_t m_bPlayNextUpdate = 0;
  };

  explicit AmbientAudioConfiguration(const PXD::CAttributePacket& packet);
  ~AmbientAudioConfiguration() override;
  AmbientAudioConfiguration(const AmbientAudioConfiguration&) = delete;
  AmbientAudioConfiguration& operator=(const AmbientAudioConfiguration&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  // gameHour is the hour of the apparent game time, gameSeconds that time in
  // seconds of its day.
  void Update(std::int32_t& voiceCount, std::int32_t gameHour, std::int32_t gameSeconds, float timeScale,
              const ZwV3d& listenerPosition, float radius);
  void SetInUse(bool inUse);
  std::int32_t StartSFX(const Common::guid128_t& guid);
  void StopSFX(std::int32_t handle);
  static bool IsInRange(std::int32_t start, std::int32_t stop, std::int32_t hour);
  void ScheduleNextPerformance(SoundConfiguration& slot, std::int32_t gameSeconds, float timeScale);
  // Adds the game seconds from `hour` to the start of the window (on the hour).
  static void AdvanceDelayIntoTimeOfDayWindow(float& seconds, std::int32_t start, std::int32_t stop,
                                              std::int32_t hour);

  std::uint8_t m_bFirstUpdate = 0;
  std::uint8_t m_bInUse = 0;
  std::uint8_t m_bSoundConfigsNeedInitialized = 1;
  std::int32_t m_nConfigCount = 0;
  SoundConfiguration m_SoundConfigs[kMaxSlots];
  PXD::CEventId iMsgAmbientAudioPerformanceRequest;

  static PlaybackOpts ms_PlaybackOpts;
};

// The first two words of an instance id: the key of a selection or default.
std::uint32_t AmbientKey(const Common::guid128_t& id);

class AmbientAudioSelection : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("AmbientAudioSelection");

  explicit AmbientAudioSelection(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~AmbientAudioSelection() override;
  AmbientAudioSelection(const AmbientAudioSelection&) = delete;
  AmbientAudioSelection& operator=(const AmbientAudioSelection&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  Common::guid128_t m_guidConfiguration{Common::kClear};
  std::uint8_t m_bPollingForConfiguration = 0;
  PXD::CEventId m_postSpawn;
  bool m_bAdded = false;
};

class AmbientAudioDefault : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("AmbientAudioDefault");

  explicit AmbientAudioDefault(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~AmbientAudioDefault() override;
  AmbientAudioDefault(const AmbientAudioDefault&) = delete;
  AmbientAudioDefault& operator=(const AmbientAudioDefault&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  Common::guid128_t m_guidDefault{Common::kClear};
  std::uint8_t m_bPollingForConfiguration = 0;
  PXD::CEventId m_postSpawn;
  bool m_bPushed = false;
};

class AmbientAudioForcedSelection : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("AmbientAudioForcedSelection");
  static constexpr std::uint32_t kActivate = 0;
  static constexpr std::uint32_t kDeactivate = 1;
  static constexpr std::uint32_t kConfiguration = 2;

  explicit AmbientAudioForcedSelection(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~AmbientAudioForcedSelection() override;
  AmbientAudioForcedSelection(const AmbientAudioForcedSelection&) = delete;
  AmbientAudioForcedSelection& operator=(const AmbientAudioForcedSelection&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  PXD::CEventId m_activate;
  PXD::CEventId m_deactivate;
  Common::guid128_t m_guidConfiguration{Common::kClear};
  SafePtr<AmbientAudioConfiguration> m_pConfiguration;
};

// The configuration of that instance id, or null while it is not loaded.
AmbientAudioConfiguration* FindAmbientConfiguration(const Common::guid128_t& id);

}  // namespace TULM::Audio
