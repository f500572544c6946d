#pragma once
// Keeps the ambient audio configurations of the loaded zones, a stack of
// defaults and the master default, chooses the active configuration by the
// listener's distance to the zones' spheres (or the one a script forces),
// watches zone streams so that a zone without a selection gets the current
// default, and limits the number of ambient voices. Main thread only.
#include <cstdint>

#include "audio/audio_options.h"
#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "modules/audio/ambient_audio.h"

namespace TULM::Audio {

class AmbientAudioManager : public PXD::CEventHandler, public Singleton<AmbientAudioManager> {
 public:
  static constexpr std::uint32_t kSettingsClassId = Common::HashString_SDBM("AmbientAudioManager");
  static constexpr std::uint32_t kSettingMinRadius = 0;
  static constexpr std::uint32_t kSettingMaxVoices = 1;
  static constexpr std::uint32_t kSettingMasterDefault = 2;
  static constexpr std::int32_t kMaxPairs = 32;
  static constexpr std::int32_t kMaxDefaults = 8;
  static constexpr std::int32_t kMaxPseudoSelectors = 32;
  static constexpr float kDefaultMinRadius = 10.0f;
  static constexpr std::int32_t kDefaultMaxVoices = 6;
  // The listener must move this far (squared) before the choice is made again.
  static constexpr float kReselectDistanceSq = 100.0f;
  static constexpr float kNoDistance = 1e10f;

  enum WatchStates : std::int32_t { NOT_WATCHING = 0, WATCHING_AND_WAITING = 1, WATCHING = 2 };

  struct ElementPair {
    Common::guid32_t m_guidSelector{0};
    SafePtr<AmbientAudioConfiguration> m_pConfig;
    ZwSphere m_boundingSphere{{0.0f, 0.0f, 0.0f}, 1.0f};  // radius holds 1 / radius^2
    float m_fNormalizedDistance = 0.0f;
  };

  struct PseudoSelector {
    Common::guid32_t m_guid{0};
    ZwSphere m_boundingSphere{{0.0f, 0.0f, 0.0f}, 1.0f};
    std::uint8_t m_bAdded = 0;
  };

  AmbientAudioManager();
  ~AmbientAudioManager() override;
  AmbientAudioManager(const AmbientAudioManager&) = delete;
  AmbientAudioManager& operator=(const AmbientAudioManager&) = delete;

  void LevelOpen();
  void LevelClose();
  bool IsLevelOpen() const { return m_levelOpen; }
  void HandleEvents(PXD::CMsg& msg) override;

  // The settings packet's class handler.
  static bool ClassHandler(std::uint32_t classId, const Common::guid128_t& instanceId, std::uint32_t streamHandle,
                           const PXD::CAttributePacket& packet, std::uint32_t operation);
  void HandleSettings(const PXD::CAttributePacket& packet);

  bool AddConfiguration(Common::guid32_t key, AmbientAudioConfiguration* config);
  void RemoveConfiguration(Common::guid32_t key);
  void ForceConfiguration(AmbientAudioConfiguration* config);
  void ReleaseForcedConfiguration(AmbientAudioConfiguration* config);
  void PushDefaultConfiguration(Common::guid32_t key, AmbientAudioConfiguration* config);
  void PopDefaultConfiguration(Common::guid32_t key);
  void DecrementVoiceCount();
  void Update();
  void AssignActiveConfig();
  void CheckDefaultConfiguration();
  void AddPseudoSelector();
  void ResolvePseudoSelectors();
  void StartWatchZoneLoad(Common::guid32_t zone);
  void StopWatchZoneLoad(bool completed);
  void ZoneUnload(Common::guid32_t zone);
  void ClearConfigurationsArray();

  static void StaticAudioScriptStatusCallback(std::uint32_t handle, TrackCallbackReason reason, void* userData);

  AmbientAudioConfiguration* GetActiveConfig() const { return m_pActiveConfig.Get(); }

  float m_fMinRadius = kDefaultMinRadius;
  ZwV3d m_lastPosition{0.0f, 0.0f, 0.0f};
  ElementPair m_Configurations[kMaxPairs];
  std::int32_t m_iConfigurationCount = 0;
  SafePtr<AmbientAudioConfiguration> m_pActiveConfig;
  ElementPair m_DefaultStack[kMaxDefaults];
  std::int32_t m_iStackTop = -1;
  Common::guid128_t m_guidMasterDefault{Common::kClear};
  SafePtr<AmbientAudioConfiguration> m_pMasterDefault;
  SafePtr<AmbientAudioConfiguration> m_pForcedCurrent;
  std::int32_t m_iMaxVoiceCount = kDefaultMaxVoices;
  std::int32_t m_iVoiceCount = 0;
  Common::guid32_t m_currentZoneGuid{0};
  ZwSphere m_currentZoneBoundingSphere{{0.0f, 0.0f, 0.0f}, 1.0f};
  WatchStates m_eWatchingZoneLoad = NOT_WATCHING;
  PseudoSelector m_pseudoSelectors[kMaxPseudoSelectors];
  std::uint8_t m_bPseudoSelectorsNeedResolved = 0;

 private:
  // The sphere of a zone from the world graph: centre (0, 0, 0), radius 1.0 without data.
  static ZwSphere ZoneSphere(Common::guid32_t zone);
  // The zone of a stream message, 0 when the stream is not a world zone.
  static Common::guid32_t ZoneOfStreamMsg(const PXD::CMsg& msg);
  void SetActive(AmbientAudioConfiguration* config);
  void LinkMessages(bool link);
  bool m_levelOpen = false;
};

}  // namespace TULM::Audio
