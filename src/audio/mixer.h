#pragma once
// The game's named mix channels. A channel's level comes from its replace
// snapshot, up to five fading combine mixes, its default level, the player's
// volume option for its UI group and whether the listener is indoors or
// outdoors. Channels live for one level; the UI attenuations survive levels.
// Main thread only.
#include <cstdint>

#include "audio/audio_options.h"
#include "foundation/map.h"
#include "foundation/singleton.h"
#include "foundation/string.h"
#include "platform/allocator/allocator.h"

namespace TULM::Audio {

// Fades shorter than this complete on the next update.
inline constexpr float kMixMinFadeSeconds = 1.1920929e-07f;
inline constexpr int kNumCombineMixes = 5;
// Level of a channel that has no replace snapshot.
inline constexpr float kMixLevelWithoutSnapshot = 0.01f;

// Location codes of listeners, emitters and streams.
enum : std::uint32_t { kLocationNone = 0, kLocationOutdoors = 1, kLocationIndoors = 2 };

class MixAutomation {
 public:
  MixAutomation() { SetDefaults(); }
  void SetDefaults();
  void ResetForUse(const MixOpts& opts, float fromLevel, float fromPitch);
  // towards: fade to the targets; otherwise back to unity (1.0, 1.0).
  void SetFade(bool towards, float seconds, float fromLevel, float fromPitch);
  void Update(float seconds);

  float m_targetLevelAttn;
  float m_targetPitchAttn;
  float m_interpolationTime;
  SnapshotType m_type;
  TULM::Common::guid128_t m_guid;
  bool m_micLocationConditional = false;
  bool m_pauseOnFadeComplete;
  bool m_popOnFadeComplete;
  bool m_fadeComplete;
  float m_timeElapsed;
  float m_initialLevelAttn;
  float m_initialPitchAttn;
  float m_linearLevelAttnFadeRate;
  float m_linearPitchAttnFadeRate;
  float m_level;
  float m_pitch;
};

class MixChannel {
 public:
  MixChannel();

  bool AddOpts(const MixOpts& opts);
  bool RemoveOpts(const MixOpts& opts);
  bool Update(float seconds);
  // The level and pitch for sounds of a location code.
  void GetVolumeAndPitch(std::uint32_t location, float& volume, float& pitch) const;

  MixAutomation m_arrMix[kNumCombineMixes];
  MixAutomation m_currentMix;
  float m_defaultLevel = 0.8f;
  float m_fxSend = 1.0f;
  float m_dontCareLevel = 1.0f, m_dontCarePitch = 1.0f;
  float m_outdoorLevel = 1.0f, m_outdoorPitch = 1.0f;
  float m_indoorLevel = 1.0f, m_indoorPitch = 1.0f;
  bool m_muted = false;
  bool m_solo = false;
  float m_UIAttenuation = 1.0f;
  String m_strChannelName;
  std::uint32_t m_hashGrpName = 0;
  std::uint32_t m_hashUIName = 0;
};

class AMixer : public Singleton<AMixer> {
 public:
  AMixer() = default;
  ~AMixer() override;
  AMixer(const AMixer&) = delete;
  AMixer& operator=(const AMixer&) = delete;

  bool Init(KZ::Allocator::IAllocator* allocator);
  bool Shutdown();
  bool LevelClose();
  bool AddMixChannel(const String& channel, const String& group, const String& ui);
  bool AddUIAttenuation(const String& ui, float value);
  MixChannel* GetMixChannel(std::uint32_t channelHash) const;
  bool AddChannelOpts(std::uint32_t channelHash, const MixOpts& opts);
  bool RemoveChannelOpts(std::uint32_t channelHash, const MixOpts& opts);
  bool Update(float seconds);
  bool GetMixLevels(std::uint32_t channelHash, std::uint32_t location, float& volume, float& pitch) const;
  bool GetMixLevel(std::uint32_t channelHash, std::uint32_t location, float& volume) const;
  bool GetGroupName(std::uint32_t channelHash, std::uint32_t& groupHash) const;
  bool GetSendLevel(std::uint32_t channelHash, float& fxSend) const;
  // The player's volume option stored for a UI group, or -1 when none is.
  float GetUIAttenuation(std::uint32_t uiHash) const;
  std::uint32_t NumChannels() const { return m_pMixChannelMap != nullptr ? m_pMixChannelMap->Size() : 0; }

 private:
  using ChannelMap = Map<std::uint32_t, MixChannel*>;
  using UIMap = Map<std::uint32_t, float>;

  void DeleteChannels();

  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
  ChannelMap* m_pMixChannelMap = nullptr;
  UIMap* m_pUIAttenuationMap = nullptr;
};

}  // namespace TULM::Audio
