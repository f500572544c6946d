#pragma once
// Crowd murmur ("walla"): a fleeing group of pedestrians plays one streamed
// murmur at its position, picked by weight from the pool placed for the kind
// of flight and the group's gender mix, at a random pitch. The murmur is a
// voice-over line like any other and asks the voice-over stream manager for
// permission first. A level service, main thread only.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/list.h"
#include "foundation/singleton.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "modules/dialog/voiceover_stream_manager.h"

namespace TULM::Modules {

enum WallaType : std::uint32_t {
  WALLATYPE_FLEE_FIGHT = 0,
  WALLATYPE_FLEE_GUNSHOT = 1,
  WALLATYPE_FLEE_BOMB = 2,
  WALLATYPE_FLEE_CAR = 3,
};
enum WallaGender : std::uint32_t {
  WALLAGENDER_ALL_FEMALE = 0,
  WALLAGENDER_ALL_MALE = 1,
  WALLAGENDER_MIX = 2,
};
enum WallaProgressState : std::uint32_t {
  WALLA_NOT_PLAYING = 0,
  WALLA_PENDING_PERMISSION = 1,
  WALLA_PRIMING = 2,
  WALLA_PLAYING = 3,
};

// The placed pool of murmurs for one kind of flight and gender mix.
class WallaPool : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("WallaPool");
  static constexpr int kNumAssets = 8;

  // Commands of the "WallaPool" section; slot k's asset is command
  // kFirstAsset + 2k, its weight the command after it.
  enum Command : std::uint32_t { kGender = 0, kType = 1, kMinPitch = 2, kMaxPitch = 3, kFirstAsset = 4 };

  explicit WallaPool(const PXD::CAttributePacket& packet);
  ~WallaPool() override;
  WallaPool(const WallaPool&) = delete;
  WallaPool& operator=(const WallaPool&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  // False, out unchanged, when no asset is picked.
  bool GetAsset(Common::guid128_t& out) const;
  float GetAPitch() const;

  WallaGender m_gender = WALLAGENDER_MIX;
  WallaType m_type = WALLATYPE_FLEE_GUNSHOT;
  Common::guid128_t m_wallaasset[kNumAssets];
  float m_fWeight[kNumAssets] = {};
  float m_fTotalWeight = 0.0f;
  float m_fMinPitch = 1.0f;
  float m_fMaxPitch = 1.0f;
};

// The one murmur that plays or waits for permission.
class WallaPlaybackInstance {
 public:
  static constexpr std::uint32_t kPriority = 1800;
  static constexpr float kTimeoutSeconds = 4.0f;
  // Chatter mixer channel, positional, wide attenuation.
  static constexpr std::uint32_t kFlags = 0x800024;
  static constexpr float kFadeSeconds = 3.0f;

  WallaPlaybackInstance() = default;
  ~WallaPlaybackInstance();
  WallaPlaybackInstance(const WallaPlaybackInstance&) = delete;
  WallaPlaybackInstance& operator=(const WallaPlaybackInstance&) = delete;

  bool Play(const Common::guid128_t& guid, const ZwV3d& position, float pitch);
  void UpdatePosition(const ZwV3d& position);
  void Stop();

  static void StaticPermissionCallback(std::uint32_t status, void* self);
  static void StaticStatusCallback(std::uint32_t handle, std::int32_t status, void* self);

  Common::guid128_t m_guid{Common::kClear};
  ZwV3d m_position{0.0f, 0.0f, 0.0f};
  VoiceoverPlaybackInstance* m_pPlaybackInstance = nullptr;
  WallaProgressState m_wallaProgress = WALLA_NOT_PLAYING;

 private:
  // Plays the remembered asset on a free voice-over instance.
  bool Start(float pitch);
};

class WallaManager : public PXD::CEventHandler, public Singleton<WallaManager> {
 public:
  WallaManager();
  ~WallaManager() override;
  WallaManager(const WallaManager&) = delete;
  WallaManager& operator=(const WallaManager&) = delete;

  void HandleEvents(PXD::CMsg&) override {}

  void RegisterPool(WallaPool* pool);
  void UnregisterPool(WallaPool* pool);
  WallaPool* FindWallaPool(WallaGender gender, WallaType type) const;
  // The murmur playback when it plays or waits for permission, else null.
  WallaPlaybackInstance* PlayWalla(WallaType type, WallaGender gender, const ZwV3d& position);
  void UpdateWalla(WallaPlaybackInstance* playback, const ZwV3d& position);
  void StopWalla(WallaPlaybackInstance* playback);

  List<WallaPool*> m_wallapools;
  WallaPlaybackInstance m_PlaybackInstance;
};

}  // namespace TULM::Modules
