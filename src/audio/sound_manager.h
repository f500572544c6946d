#pragma once
// The sound manager: plays the game's one-shot and positional sounds (audio
// scripts of the loaded sound banks) through 256 pool entries, each owning
// one emitter instance; places every instance against the active
// listeners each frame and hands start, stop and render to the track
// generator. It also loads and unloads sound bank assets and offers its
// 3-D calculation to callers that mix by themselves. Main thread only.
#include <cstdint>

#include "audio/audio_options.h"
#include "audio/audio_system.h"
#include "audio/session_format.h"
#include "audio/track.h"
#include "foundation/array.h"
#include "foundation/guid.h"
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"
#include "sound/snd.h"

struct ZwV3d;

namespace TULM::Audio {

class Session;
class SoundBank;

inline constexpr unsigned kNumEmitterEntries = 256;
inline constexpr unsigned kNumListenerSlots = 4;
inline constexpr std::uint32_t kSoundHandleKey = 0xDF0A3448;

struct EmitterPoolEntry {
  float lastPos[4];
  EmitterInstance* pInstance;
  std::uint8_t instanceID;
  std::int8_t justAdded;
  std::uint8_t trackStatus;
  std::uint8_t states;
  PositioningType posType;
  CoordinateMode posMode;
  std::uint32_t templateID;
  TrackCallback trkCB;
  void* pUserData;
  std::uint32_t handle;
  bool used;
};

struct EmitterInstance {
  Emitter* pres;
  SoundBank* pSoundBank;
  Performance* pPerformance;
  std::uint32_t trkPgmChanges;
  float microphoneRelativePosition[kNumListenerSlots][3];
  float microphoneDistances[kNumListenerSlots];
  float yaw;
  float lastDistance;
  float dopplerPitchFactor;
  std::uint8_t trkOns, trkOffs, trkStatus, trkVars;
  std::uint16_t trkModes;
  std::uint32_t location;
  float attn;
  float pitch;
  float pitchRate;
  // Host side: the session of the emitter and its track's resolved
  // instrument and commands; the listeners placed by the last update.
  Session* pSession;
  std::uint8_t numListeners;
  Instrument* pInstrument;
  TrackCmd* pCmds;
};

class ASoundManager : public Singleton<ASoundManager> {
 public:
  // The track callback type; the member function TrackCallback hides its name here.
  using TrackCallbackFn = ::TULM::Audio::TrackCallback;

  struct StatusCallback {
    TrackCallbackFn cb;
    void* pUserData;
  };

  ASoundManager();
  ~ASoundManager() override;
  ASoundManager(const ASoundManager&) = delete;
  ASoundManager& operator=(const ASoundManager&) = delete;

  bool Init(KZ::Allocator::IAllocator* allocator);
  bool Shutdown();
  bool LevelClose();
  bool Update(float seconds);

  std::uint32_t Play(const TULM::Common::guid128_t& id, const PlaybackOpts& opts);
  std::uint32_t Play(const char* name, const PlaybackOpts& opts);
  std::uint32_t Play(std::uint32_t nameHash, const PlaybackOpts& opts);
  std::uint32_t Play(Emitter& emitter, Session& session, const PlaybackOpts& opts);
  std::uint32_t Prime(Emitter& emitter, Session& session, const PlaybackOpts& opts);
  void Start(unsigned char instance, unsigned char variation, TrackPlayMode mode);
  bool Stop(std::uint32_t handle);
  bool StopInstance(unsigned char index, TrackStopMode mode);
  bool StopInstance(EmitterInstance* instance, TrackStopMode mode);
  void StopAll();
  bool SetPosition(std::uint32_t handle, const ZwV3d& position);
  bool SetVolume(std::uint32_t handle, float volume);
  bool SetPitch(std::uint32_t handle, float pitch);
  bool SetEmitterLocation(std::uint32_t handle, std::uint32_t location);
  bool SetPlaybackCallback(std::uint32_t handle, TrackCallbackFn cb, void* userData);
  bool AddStatusCallback(TrackCallbackFn cb, void* userData);
  bool RemoveStatusCallback(TrackCallbackFn cb, void* userData);
  // The game's user-data callbacks, each a client of the sound library that
  // receives the library's description of a user-data block.
  bool AddUserDataCB(UserDataCallback cb);
  bool RemoveUserDataCB(UserDataCallback cb);
  UserDataCallback UserDataCallbackAt(unsigned slot) const {
    return slot < kNumUserDataSlots ? m_userDataCallbacks[slot] : nullptr;
  }
  std::uint32_t LoadBank(const void* file, std::uint32_t size, const BankLoadOpts& opts);
  bool UnloadBank(std::uint32_t bankHandle);
  SoundBank* GetSoundBank(const Session* session) const;
  Emitter* GetResourceTemplateFromHandle(std::uint32_t handle) const;
  bool FreeAllInstancesFromSessions(const Session* session);
  // An audio module bank of size bytes as a module session with its region;
  // the module handle, 0 when nothing was loaded.
  int LoadModule(void* bank, char* streamFileName, int streamFileOffset, SNDOVRSALLOCFN allocate,
                 std::uint32_t size);
  bool RemoveModuleBank(int handle);
  bool RegisterPlaybackControl(Ovrs::IPlaybackControl* control);
  bool UnRegisterPlaybackControl(Ovrs::IPlaybackControl* control);
  bool CalculatePlaybackAttributes(const ZwV3d& position, const AttnOpts& attnOpts, float& lastDistance,
                                   float& volume, float& azimuth, float& pitch, float& fxSend) const;
  bool HandleToInstance(std::uint32_t handle, unsigned char& index) const;
  bool InstanceToHandle(unsigned char index, std::uint32_t& handle) const;
  EmitterInstance* GetEmitterInstance(unsigned char index) const;
  EmitterPoolEntry* GetEmitterPoolEntry(unsigned char index);
  bool TrackCallback(EmitterInstance* instance, TrackCallbackReason reason);

  // The 3-D helpers, shared with callers that mix by themselves.
  static float Attenuation3D(float distance, float factor, unsigned shape);
  static float Panning3D(float distance, unsigned listeners, const float (*positions)[3]);
  static float Doppler3D(const float* distances, unsigned count, float lastDistance, float scale);

  // One library client per user-data slot (the library keeps four).
  static constexpr unsigned kNumUserDataSlots = 4;

  std::uint32_t NumBanks() const { return m_bankArray.Size(); }
  unsigned NumUsedEntries() const;

 private:
  EmitterInstance* AddInstance(Emitter& emitter, unsigned index, Session& session);
  bool DeleteInstance(unsigned index);
  void UpdatePosition(EmitterPoolEntry& entry);
  bool UpdateInstance(unsigned index);
  // Listener-relative positions of a world position; the count of listeners used.
  unsigned RelativePositions(const float position[4], bool world, float (*out)[3], float* distances) const;
  std::uint32_t MakeHandle(unsigned index);

  EmitterPoolEntry m_emitterPoolEntries[kNumEmitterEntries];
  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
  Array<SoundBank*> m_bankArray;
  Array<Ovrs::IPlaybackControl*> m_arrOvrsModules;
  Array<StatusCallback> m_arrStatusCallbacks;
  std::uint32_t m_lastSoundBankHandle = 0;
  EmitterInstance* m_emitterInstances = nullptr;
  std::uint32_t m_handleCount = 0;
  UserDataCallback m_userDataCallbacks[kNumUserDataSlots] = {};
};

}  // namespace TULM::Audio
