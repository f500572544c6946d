#pragma once
// The framework's side of the audio resources that arrive in world streams:
// the resource handler of the eight audio types, the objects built from their
// images, and the audio manager that owns the game audio layer's life (start,
// tick, pause, shutdown) and deletes sound banks that finished unloading.
//
// Objects are host objects built from the stored fields of the image the
// resource system keeps; every count and offset is checked against the
// resource's size, and fixed-size texts are copied with their bounds.
#include <cstddef>
#include <cstdint>

#include "audio/audio_options.h"
#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/audio_asset_format.h"
#include "framework/core/event_handler.h"
#include "framework/core/resource_handler.h"
#include "platform/allocator/allocator.h"

namespace TULM::Framework {

using TULM::Common::guid128_t;

// "AUC": mix categories go to the mixer, bank configurations to the audio system.
class AudioConfig : public SafeObj {
 public:
  // Null when the image cannot hold its record and header.
  static AudioConfig* Build(const std::uint8_t* image, std::uint32_t size);
  // With version 7, adds the categories and bank configurations and starts the session pool.
  void Register() const;

  const std::uint8_t* m_pAssetHeader = nullptr;
  std::uint32_t m_assetVersion = 0;
  std::uint32_t m_numMixCategories = 0;  // 0 when the records do not fit the image
  std::uint32_t m_numBankConfigs = 0;
};

// "MIX": a mixer snapshot.
class AudioMix : public SafeObj {
 public:
  static AudioMix* Build(const std::uint8_t* image, std::uint32_t size, const guid128_t* id);

  bool SetMix() { return UpdateMixer(TULM::Audio::MIX_TYPE_REPLACE, false); }
  bool AddMix(bool micConditional) { return UpdateMixer(TULM::Audio::MIX_TYPE_COMBINE, micConditional); }
  bool RemoveMix();
  bool UpdateMixer(TULM::Audio::SnapshotType type, bool micConditional);
  // Fills options from channel index; false for an index out of range.
  bool MakeMixOptsFromHeader(std::uint32_t& category, TULM::Audio::MixOpts& options, std::uint32_t index) const;
  std::uint32_t GetNumChannels() const { return m_numMixes; }

  const std::uint8_t* m_pAssetHeader = nullptr;
  const std::uint8_t* m_pMixChannelHeaderArray = nullptr;  // null unless version 9
  const guid128_t* m_pGuid = nullptr;                      // null unless version 9
  const char* m_pName = nullptr;
  std::uint32_t m_numMixes = 0;

 private:
  guid128_t m_guid{};
};

// One stream of a stream bank, decoded from its 96-byte header.
struct AudioStreamAssetHeader {
  std::uint16_t assetVersion;
  std::uint16_t flags;
  guid128_t assetGuid;
  std::int16_t azimuth[2];
  float falloffBeginDistance;
  float maxDistance;
  float fadeInSeconds;
  float fadeOutSeconds;
  std::uint32_t priority;
  std::uint32_t mixCategory;
  std::uint32_t streamCategory;
  char streamName[AudioAssetFormat::kStreamNameSize + 1];
  // Subtitles: the header in the image, its entry count and entry list (null without).
  const std::uint8_t* subtitleData;
  std::uint32_t numSubtitleEntries;
  const std::uint8_t* subtitleEntries;
};

// "SMB": stream headers sorted by id.
class AudioStreamBank : public SafeObj {
 public:
  static AudioStreamBank* Build(const std::uint8_t* image, std::uint32_t size);
  ~AudioStreamBank() override;

  const AudioStreamAssetHeader* FindById(const guid128_t& id) const;
  // Index of id in the sorted headers, or -1.
  static int BinarySearch(const guid128_t& id, const AudioStreamAssetHeader* headers, std::uint32_t count);

  const std::uint8_t* m_pStreamBankAssetHeader = nullptr;
  std::uint32_t m_numStreams = 0;
  AudioStreamAssetHeader* m_pStreams = nullptr;
};

// Stream options and file names from a stream header.
class AudioStream {
 public:
  static constexpr std::size_t kSubDirSize = 32;

  static bool BuildStreamOpts(TULM::Audio::StreamOpts& options, const AudioStreamAssetHeader* header);
  // The file name into name (size bytes, always terminated); false when it does not fit or without a header.
  static bool BuildStreamFilename(char* name, std::size_t size, const AudioStreamAssetHeader* header);
  static bool BuildStreamFilename(char* name, std::size_t size, const char* streamName, bool localised, bool flag);
  // The localised audio subfolder (cut to kSubDirSize - 1 characters; null empties it).
  static void SetAudioSubDir(const char* text);
  static const char* GetAudioSubDir();
};

// "MSX": the music map file, name file and music stream.
class MusicProject : public SafeObj {
 public:
  static MusicProject* Build(const std::uint8_t* image, std::uint32_t size);
  // Stops all music.
  ~MusicProject() override;

  const char* GetMusicStreamName() const { return m_pAssetHeader != nullptr ? m_musicStreamName : nullptr; }
  std::uint32_t GetMixCategory() const { return m_pAssetHeader != nullptr ? m_mixCategory : 0; }

  const std::uint8_t* m_pAssetHeader = nullptr;
  const std::uint8_t* m_pMapfile = nullptr;
  const std::uint8_t* m_pNamefile = nullptr;
  const char* m_pMusicStreamName = nullptr;
  std::uint32_t m_mapfileBytes = 0;
  std::uint32_t m_namefileBytes = 0;

 private:
  std::uint32_t m_mixCategory = 0;
  char m_musicStreamName[AudioAssetFormat::kMusicStreamNameSize + 1] = {};
};

// "GNX": an audio object's data.
class VellorObject : public SafeObj {
 public:
  static VellorObject* Build(const std::uint8_t* image, std::uint32_t size);

  const std::uint8_t* m_pAssetHeader = nullptr;
  const std::uint8_t* m_pData = nullptr;
  std::uint32_t m_dataSize = 0;
  std::uint32_t m_mixCategory = 0;
};

// "FX": a DSP effect description for the global software effects.
class DspEffect : public SafeObj {
 public:
  static DspEffect* Build(const std::uint8_t* image, std::uint32_t size);

  // Stores the level and switches the global effect on; true when enabled.
  bool Activate(float level);

  const std::uint8_t* m_pData = nullptr;
  std::uint32_t m_dataSize = 0;
  float m_effectOutput = 0.0f;
};

// "AMX": an audio module (bank file and audio-script file) handed to the
// audio layer by Load().
class OvrsModule : public SafeObj {
 public:
  // header: the image (its 64-byte header first), size: its bytes; allocator:
  // owner of the image, or null when the resource keeps it.
  static OvrsModule* Build(KZ::Allocator::IAllocator* allocator, std::uint8_t* header, std::uint32_t size);
  ~OvrsModule() override;
  OvrsModule(const OvrsModule&) = delete;
  OvrsModule& operator=(const OvrsModule&) = delete;

  bool Load();
  bool Unload();
  void LoadComplete();
  bool IsLoaded() const { return m_moduleBank > 0; }
  bool IsReady() const { return m_isReady != 0; }
  bool GetAttnOpts(TULM::Audio::AttnOpts& out) const {
    out = m_attnOpts;
    return true;
  }
  bool SetResidentModuleLocation(void* p);
  // The allocation callback of a module load: (block, resident bytes, total
  // size) -> a block of the resident bytes for the pending module.
  static void* OvrsMalloc(void* block, std::int32_t resident, std::int32_t total);
  // The module whose load waits for its resident block, or null.
  static OvrsModule* GetPendingLoad() { return s_pPendingOvrsLoad; }

  std::uint8_t* m_pAssetHeader = nullptr;
  std::uint8_t* m_pAbkFile = nullptr;
  std::uint8_t* m_pUlboFile = nullptr;
  std::int32_t m_moduleBank = 0;
  std::int32_t m_refCount = 0;
  std::uint32_t m_abkSize = 0;
  std::uint32_t m_managedSize = 0;
  std::uint8_t m_bUlboLoaded = 0;
  void* m_pResidentModule = nullptr;
  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
  std::uint8_t m_isReady = 0;
  std::uint8_t m_bUlboRelocated = 0;
  std::int32_t m_eventExportVersion = 0;
  TULM::Audio::AttnOpts m_attnOpts;

 private:
  OvrsModule() = default;

  std::uint32_t m_imageSize = 0;
  std::uint32_t m_ulboSize = 0;
  std::uint32_t m_residentSize = 0;
  static OvrsModule* s_pPendingOvrsLoad;
};

// "SBK": a sound bank handed to the audio layer by Load().
class SoundBank : public SafeObj {
 public:
  SoundBank(void* buffer, std::uint32_t size, KZ::Allocator::IAllocator* allocator);
  ~SoundBank() override;
  SoundBank(const SoundBank&) = delete;
  SoundBank& operator=(const SoundBank&) = delete;

  bool Load();
  // True when unloaded now; false when the bank is still loading (the unload
  // then happens when its load completes).
  bool UnLoad();
  void LoadComplete();
  bool IsReady() const { return m_isReady != 0; }
  void MarkReady() { m_isReady = 1; }
  static void sSoundBankCallback(std::uint32_t handle, TULM::Audio::BankLoadStatus status, void* context);
  // Deletes every bank on the purge list.
  static void SoundBankPurge();
  static bool IsOnKillList(const SoundBank* bank);
  static bool IsOnPurgeList(const SoundBank* bank);

  SoundBank* m_next = nullptr;
  void* m_pBuffer = nullptr;
  std::uint32_t m_bufferSize = 0;
  std::uint32_t m_hSoundBank = 0;
  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
  std::uint8_t m_isReady = 0;

 private:
  void FreeData();
};

class AudioDataManager : public PXD::CEventHandler, public PXD::CResourceHandler, public Singleton<AudioDataManager> {
 public:
  AudioDataManager(KZ::Allocator::IAllocator* allocator, std::uint32_t capacity);
  ~AudioDataManager() override;
  AudioDataManager(const AudioDataManager&) = delete;
  AudioDataManager& operator=(const AudioDataManager&) = delete;

  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // The first stream header of that id over the stream banks in load order.
  const AudioStreamAssetHeader* FindStreamById(const guid128_t& id) const;
  // The loaded object of an audio resource of that id and type, or null.
  static void* FindResource(const guid128_t& id, std::uint32_t typeId);
  bool IsConfigured() const { return m_bConfigured != 0; }
  std::uint32_t GetNumStreamBanks() const { return m_numStreamBanks; }

  KZ::Allocator::IAllocator* m_pAllocator;
  std::uint8_t m_bConfigured = 0;

 private:
  void* LoadAudioConfig(CResourceLoadInfo& info);
  void* LoadAudioMix(CResourceLoadInfo& info);
  void* LoadStreamBank(CResourceLoadInfo& info);
  void* LoadMusicProject(CResourceLoadInfo& info);
  void* LoadVellorObject(CResourceLoadInfo& info);
  void* LoadDspEffect(CResourceLoadInfo& info);
  void* LoadOvrsModule(CResourceLoadInfo& info);
  void* LoadSoundBank(CResourceLoadInfo& info);
  // The image bound with the type's alignment; size out.
  std::uint8_t* Bind(CResourceLoadInfo& info, std::int32_t alignment, bool managerAllocator);
  bool AppendStreamBank(AudioStreamBank* bank);

  AudioStreamBank** m_arrStreamBanks = nullptr;
  std::uint32_t m_numStreamBanks = 0;
  std::uint32_t m_capacity = 0;
  PXD::CEventId m_volatilePoll;
};

class AudioManager : public PXD::CEventHandler, public Singleton<AudioManager> {
 public:
  // The audio-configuration behaviour's level close, installed by it.
  using LevelCloseHook = void (*)();

  AudioManager(KZ::Allocator::IAllocator* allocator, const TULM::Audio::SystemOpts& systemOptions);
  ~AudioManager() override;
  AudioManager(const AudioManager&) = delete;
  AudioManager& operator=(const AudioManager&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;
  void Update();
  void LevelOpen() {}
  void LevelClose();

  static void SetLevelCloseHook(LevelCloseHook hook) { s_levelCloseHook = hook; }

  KZ::Allocator::IAllocator* m_pAllocator;

 private:
  void RegisterEventListeners();
  void DeregisterEventListeners();

  PXD::CEventId m_systemTick;
  PXD::CEventId m_volatileUpdate;
  PXD::CEventId m_pausedMode;
  static inline LevelCloseHook s_levelCloseHook = nullptr;
};

}  // namespace TULM::Framework
