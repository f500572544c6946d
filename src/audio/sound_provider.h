/*
 * Splits the layer into an abstract interface, reached as a singleton, and the one class here that
 * implements it. Callers own the SoundBank objects and pass them in; the provider keeps bare
 * pointers to those that are waiting or loading and writes the library's handle and header copy
 * into them. What happens to a voice after Play is tracked in a fixed table of slots indexed by
 * channel, while streams and module banks are known just by the number the caller holds.
 */
#pragma once
// The sound provider: the game audio layer's one door to the sound library.
// It installs and removes the library, loads banks through a queue, plays
// through 44 channel slots, wraps streams, adds module banks, switches the
// global software effect and the master volume, and hooks the music engine.
#include <cstdint>

#include "audio/audio_options.h"
#include "foundation/array.h"
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"
#include "sound/module_bank.h"
#include "sound/snd.h"

namespace TULM::Audio {

class Session;

// The library side of a bank. LoadBank fills in the image, the sizes and the options,
// ProcessBankQueue adds the handle and the header copy, and UnloadBank clears it again.
struct SoundBankSND {
  SoundBankSND() { Reset(); }
  // Back to no bank; the load options stay.
  void Reset();

  // Null until the load completes. Who frees it depends on bHeaderInRegion.
  char* pSndBankHeader;
  // The caller's image; this struct does not own it and never frees it.
  void* pSndBankData;
  // -1 means no bank; 0 is already a valid handle, so test with ">= 0".
  std::int32_t hSndBank;
  std::uint32_t totalSize;
  std::uint32_t managedSize;
  // Survives Reset, and is replaced by the next LoadBank that accepts the bank.
  BankLoadOpts bankLoadOpts;
  std::uint32_t sndBankHeaderSize;
  // The header copy lies in the session's sound data region (the voices read
  // the sample data that travels with it from there), not in a block of the
  // voice memory.
  bool bHeaderInRegion;
};

// A bank as the game layer knows it. The queue and the pending load hold its address, so it must
// not be moved or destroyed before the load ends or UnloadBank has taken it out.
class SoundBank {
 public:
  // Handed to the load callback to tell which bank it concerns.
  std::uint32_t m_hBank = 0;
  // May be null: the load then runs without slot limits.
  Session* m_pSession = nullptr;
  SoundBankSND m_sndBank;
};

// Level and direction of a voice: `abs` 0..127, `yaw` in radians.
struct Volumes {
  // Values outside the range are clamped by SetVolume, and the fraction is dropped.
  float abs = 127.0f;
  float yaw = 0.0f;
};

// SetStreamChannelAzimuth treats any value other than left and right as all channels.
enum SourceChannel : std::int32_t { SOURCE_CHANNEL_LEFT = 0, SOURCE_CHANNEL_RIGHT = 1, SOURCE_CHANNEL_ALL = 2 };

// The interface the rest of the game calls. Its methods are pure virtual apart from GetStatus, so
// another provider has to supply them all.
class ISoundProvider : public Singleton<ISoundProvider> {
 public:
  ~ISoundProvider() override = default;
  virtual bool Init(KZ::Allocator::IAllocator* allocator, const SystemOpts& options) = 0;
  virtual bool Shutdown() = 0;
  virtual bool LevelClose() = 0;
  virtual bool LoadBank(void* data, std::uint32_t size, std::uint32_t managedSize, int destination, SoundBank& bank,
                        const BankLoadOpts& options) = 0;
  virtual bool UnloadBank(SoundBank& bank) = 0;
  virtual bool Play(std::uint16_t channel, SoundBank* bank, int bankElementIndex, int pitchMultiplier,
                    float azimuthRadians, std::uint8_t volume, std::uint8_t reverb) = 0;
  virtual bool Stop(std::uint16_t channel) = 0;
  virtual bool Release(std::uint16_t channel) = 0;
  virtual bool SetVolume(std::uint16_t channel, const Volumes& volumes) = 0;
  virtual bool SetPitch(std::uint16_t channel, std::uint32_t pitchMultiplier) = 0;
  virtual bool AddUserDataCB(SNDUSERDATAFN callback) = 0;
  virtual bool RemoveUserDataCB(SNDUSERDATAFN callback) = 0;
  virtual bool IsFinished(std::uint16_t channel) = 0;
  // The default answers true but writes none of the outputs, so callers should set them
  // beforehand.
  virtual bool GetStatus(std::uint16_t, int&, int&, int&) { return true; }
  virtual bool Update() = 0;
  virtual bool RoomInQueue(int stream) = 0;
  virtual int StreamQueueFile(int stream, const char* file, int holdTime) = 0;
  virtual int CreateStream(char* buffer, int size) = 0;
  virtual bool DestroyStream(int stream) = 0;
  virtual int GetStreamOverhead() = 0;
  virtual int GetStreamBufferSize() = 0;
  virtual int GetStreamBufferAlignment() = 0;
  virtual int GetStreamOutputLatency() = 0;
  virtual int GetStreamMillisecondPosition(int request) = 0;
  virtual bool SetStreamVolume(int stream, float volume) = 0;
  virtual bool SetStreamPitch(int stream, int pitch) = 0;
  virtual bool SetStreamTimeMultiplier(int stream, int multiplier) = 0;
  virtual bool SetStreamAzimuth(int stream, float azimuth) = 0;
  virtual bool SetStreamChannelAzimuth(int stream, SourceChannel channel, std::uint16_t azimuth) = 0;
  virtual bool SetDefaultStreamAzimuth(int stream) = 0;
  virtual bool SetStreamEffectsLevel(int stream, float level) = 0;
  virtual bool IsStreamRequestPending(int request) = 0;
  virtual bool IsStreamRequestPlaying(int request) = 0;
  virtual bool GetStreamTimeBuffered(int stream, int& ms) = 0;
  virtual bool GetStreamDuration(int request, std::uint32_t& ms) = 0;
  virtual bool ModifyStreamHoldTime(int request, int holdTime) = 0;
  virtual bool PurgeStream(int stream) = 0;
  virtual bool InitMusicSystem() = 0;
  virtual bool SetMemLimits(int start, int end) = 0;
  virtual int AddModuleBank(void* bank, char* streamFileName, int streamFileOffset, SNDOVRSALLOCFN allocate) = 0;
  virtual bool RemoveModuleBank(int handle) = 0;
  virtual bool EnableGlobalHardwareEffect(int preset, float level, void* attributes) = 0;
  virtual bool DisableGlobalHardwareEffect() = 0;
  // The effect file and its size in bytes.
  virtual bool EnableGlobalSoftwareEffect(void* effect, std::uint32_t size, float level) = 0;
  virtual bool DisableGlobalSoftwareEffect() = 0;
  virtual bool GetReport(char* buffer, int size) = 0;
  virtual void SetMasterVolume(float volume) = 0;
};

class SoundProviderSND9 : public ISoundProvider {
 public:
  // Size of the slot table and the limit for channel numbers, which run from 0 to 43.
  static constexpr int kChannelSlots = 44;
  // Figures for the caller, who allocates the stream buffer; CreateStream takes whatever size it
  // is given.
  static constexpr int kStreamBufferSize = 102400;
  static constexpr int kStreamBufferAlignment = 64;
  // Shared by CreateStream, GetStreamOverhead and RoomInQueue, which must agree on how many
  // requests a stream holds.
  static constexpr int kStreamRequests = 10;
  static constexpr int kStreamChunks = 25;

  // What the provider remembers of the voice on one channel. It mirrors the last values requested,
  // so that unchanged ones need not be sent again.
  struct ChannelSlot {
    std::uint16_t flags = 0;  // bit 0: released
    std::uint16_t state = 0;
    // The starting value counts as already set: SetPitch with 4096 on an unused slot sends nothing
    // and returns false.
    std::uint32_t pitch = 4096;
    // The voice handle from the library, or -1 before the first Play and after Stop. Play stores a
    // negative result here as well.
    std::int32_t sndPatchHandle = -1;
    std::uint32_t sndBankIndex = 0;
    // Kept in the library's own form, level 0..127 and angle 0..65535, so that comparisons are
    // exact.
    std::int8_t volume = 0;
    std::uint16_t azimuth = 0;
  };

  SoundProviderSND9() = default;
  ~SoundProviderSND9() override;

  bool Init(KZ::Allocator::IAllocator* allocator, const SystemOpts& options) override;
  bool Shutdown() override;
  bool LevelClose() override;
  bool LoadBank(void* data, std::uint32_t size, std::uint32_t managedSize, int destination, SoundBank& bank,
                const BankLoadOpts& options) override;
  bool UnloadBank(SoundBank& bank) override;
  bool Play(std::uint16_t channel, SoundBank* bank, int bankElementIndex, int pitchMultiplier, float azimuthRadians,
            std::uint8_t volume, std::uint8_t reverb) override;
  bool Stop(std::uint16_t channel) override;
  bool Release(std::uint16_t channel) override;
  bool SetVolume(std::uint16_t channel, const Volumes& volumes) override;
  bool SetPitch(std::uint16_t channel, std::uint32_t pitchMultiplier) override;
  bool AddUserDataCB(SNDUSERDATAFN callback) override;
  bool RemoveUserDataCB(SNDUSERDATAFN callback) override;
  bool IsFinished(std::uint16_t channel) override;
  bool GetStatus(std::uint16_t channel, int& volume, int& timeRemaining, int& currentTime) override;
  bool Update() override;
  bool RoomInQueue(int stream) override;
  int StreamQueueFile(int stream, const char* file, int holdTime) override;
  int CreateStream(char* buffer, int size) override;
  bool DestroyStream(int stream) override;
  int GetStreamOverhead() override;
  int GetStreamBufferSize() override { return kStreamBufferSize; }
  int GetStreamBufferAlignment() override { return kStreamBufferAlignment; }
  int GetStreamOutputLatency() override;
  int GetStreamMillisecondPosition(int request) override;
  bool SetStreamVolume(int stream, float volume) override;
  bool SetStreamPitch(int stream, int pitch) override;
  bool SetStreamTimeMultiplier(int stream, int multiplier) override;
  bool SetStreamAzimuth(int stream, float azimuth) override;
  bool SetStreamChannelAzimuth(int stream, SourceChannel channel, std::uint16_t azimuth) override;
  bool SetDefaultStreamAzimuth(int stream) override;
  bool SetStreamEffectsLevel(int stream, float level) override;
  bool IsStreamRequestPending(int request) override;
  bool IsStreamRequestPlaying(int request) override;
  bool GetStreamTimeBuffered(int stream, int& ms) override;
  bool GetStreamDuration(int request, std::uint32_t& ms) override;
  bool ModifyStreamHoldTime(int request, int holdTime) override;
  bool PurgeStream(int stream) override;
  bool InitMusicSystem() override;
  bool SetMemLimits(int start, int end) override;
  int AddModuleBank(void* bank, char* streamFileName, int streamFileOffset, SNDOVRSALLOCFN allocate) override;
  bool RemoveModuleBank(int handle) override;
  bool EnableGlobalHardwareEffect(int preset, float level, void* attributes) override;
  bool DisableGlobalHardwareEffect() override;
  bool EnableGlobalSoftwareEffect(void* effect, std::uint32_t size, float level) override;
  bool DisableGlobalSoftwareEffect() override;
  bool GetReport(char* buffer, int size) override;
  void SetMasterVolume(float volume) override;

  // The library azimuth (0..65535) of an angle in radians.
  static std::uint16_t LibraryAzimuth(float radians);

  // True only between a complete Init and Shutdown. Init can return true and leave this false when
  // it got no allocator.
  bool IsEnabled() const { return m_bEnabled; }
  // Does not check the channel, which must be below kChannelSlots.
  const ChannelSlot& Slot(int channel) const { return m_channelSlot[channel]; }
  // Counts the waiting banks only; the one being loaded has left the queue and is seen through
  // PendingBank.
  std::size_t QueuedBanks() const { return m_asyncBankLoadQueue.Size(); }
  const SoundBank* PendingBank() const { return m_pPendingBankLoad; }

 private:
  bool ProcessBankQueue();
  void* Allocate(std::uint32_t size, std::uint32_t alignment);
  void Free(void* p, std::uint32_t size);

  // Holds a counted reference from Init to Shutdown. The sound heap comes from here and must go
  // back here.
  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
  // Can be the same object as m_pAllocator; it is counted separately, so both are released.
  KZ::Allocator::IAllocator* m_pULBOAllocator = nullptr;
  // First in, first out, without ownership. Entries leave when their load starts, when UnloadBank
  // takes them out, or when the queue is cleared.
  Array<SoundBank*> m_asyncBankLoadQueue;
  void* m_pSndHeap = nullptr;
  // Kept after Init because freeing the heap needs it too.
  std::uint32_t m_sndHeapSize = 0;
  bool m_bEnabled = false;
  ChannelSlot m_channelSlot[kChannelSlots];
  // The one bank being loaded, or null. While it is set no other load starts, and Play ignores
  // this bank.
  SoundBank* m_pPendingBankLoad = nullptr;
  // Copied from the options in Init. It decides whether SetMemLimits does anything.
  bool m_bUseSlotBasedBankLoads = false;
  // Gates SetStreamEffectsLevel; the effect object itself exists whether this is set or not.
  bool m_bSoftwareEffectEnabled = false;
  // Created in Init once the library is up, and released in Shutdown before the library is
  // restored.
  Snd::GlobalFxProcessor* m_pGlobalSoftwareEffect = nullptr;
  float m_softwareFxOutput = 0.0f;
};

}  // namespace TULM::Audio
