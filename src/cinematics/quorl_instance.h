#pragma once
// The placed cinematic: plays the binaries of its masters one after another,
// primes and plays the soundtrack, fades around its start and end, hands
// over to a following instance and reports its progress through messages.
// A base: the game's placed class fills the fields from its packet.
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "engine/core/matrix.h"
#include "foundation/array.h"
#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "foundation/static_array.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Quorl {

using TULM::Common::guid128_t;

class Sequence;
struct SequenceBin;
struct SequenceMaster;

struct SeqMasterData {
  SequenceMaster* mpRawData = nullptr;
  const char* mpName = nullptr;  // the master's stream name
  std::uint32_t m_hStream = 0;   // the stream handle the game returned
};

class QuorlInstance : public Framework::Base, public PXD::CSystemCommands {
 public:
  static constexpr std::uint32_t QuorlInstanceClassID = 0xD1BFE600;
  static constexpr int kMaxValidInstances = 12;

  // m_state: the soundtrack.
  enum AudioState : std::uint32_t { kNoAudio = 0, kAudioKnown = 1, kAudioPriming = 2, kAudioPrimed = 3, kAudioPlaying = 4 };
  // m_fade.
  enum FadeState : std::uint32_t { kFadeToBlackPending = 0, kFadeBackStarted = 1, kNoFade = 2 };
  // m_interruptState.
  enum InterruptState : std::uint32_t { kNotInterrupted = 0, kInterrupted = 1, kInterruptFaded = 2, kLoadingStreams = 3 };

  QuorlInstance(const guid128_t* instanceId, std::uint32_t streamHandle);
  explicit QuorlInstance(const PXD::CAttributePacket& packet);
  ~QuorlInstance() override;

  bool QueryInterface(std::uint32_t id, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  virtual bool Activate(QuorlInstance* prev, float startTime);
  virtual bool IsReady();
  virtual bool BeginReadying() { return false; }
  virtual void EndInstance(bool interrupted, float time);
  virtual void End(bool interrupted, float time);
  virtual bool LoadNextInstance() { return false; }

  void ClearOldVFX();
  void ClearSpawnedEntities();
  // Appends a master; m_seqIter stays on its entry when the array grows.
  void AddMaster(const SeqMasterData& master);
  void ResetMaster();
  void PrimeAudioStream();
  void PlayAudioStream();
  void StopAudioStream();
  void AudioStreamCallback(std::uint32_t handle, std::uint32_t event);
  // Takes over the effect the handle holds; the handle is left empty.
  void RememberVFX(Fulgor::VFXHandle& handle);
  void RegisterEntity(Framework::Entity* entity);
  void SetIsInterrupted(bool interrupted);
  void SetIsLoadingStreams(bool loading);
  void ScreenFade(bool toBlack, float seconds);
  float GetSequenceTime() const;
  bool IsIGC() const;

  PXD::CEventId m_primeEventID;
  PXD::CEventId m_unprimeEventID;
  PXD::CEventId m_startEventID;
  PXD::CEventId m_interruptEventID;
  PXD::CEventId m_endEventID;
  PXD::CEventId m_gotInterruptedID;
  PXD::CEventId m_playEventID;
  guid128_t m_guidNextTI;
  ZwMatrixTag m_instanceMat;
  Array<SeqMasterData> m_seqMasterArray;
  SeqMasterData* m_seqIter = nullptr;
  // Each kept effect's handle on its own: an effect holds its handle's address.
  Array<Fulgor::VFXHandle*> m_vfxHandleArray;
  Array<SafePtr<Framework::Entity>> m_entityArray;
  bool m_seqIterAssigned = false;
  bool m_nonSequenceActorsActive = false;
  bool m_sequenceRelative = false;
  bool m_dontStopAudio = false;
  bool m_initSeq = false;
  std::uint32_t m_fade = kNoFade;
  std::uint32_t m_state = kNoAudio;
  std::uint32_t m_interruptState = kNotInterrupted;
  bool m_bActivateOnFade = false;
  bool m_bEndInstanceOnFade = false;
  SequenceBin* m_pSeqBin = nullptr;
  SafePtr<QuorlInstance> m_pPrevTI;
  std::uint32_t m_currentSeqBinIndex = 0;
  Sequence* m_pActiveSequence = nullptr;
  guid128_t m_audioStreamGuid{Common::kClear};
  std::uint32_t m_hAudioStream = 0;
  float m_totalTime = 0.0f;
  float m_fSlackDelta = 0.0f;

  // Live instances; sound callbacks reach only these.
  static StaticArray<SafePtr<QuorlInstance>, kMaxValidInstances> s_ArrayValidQuorlInstances;
  static inline int nNumAudioCallbacks = 0;

 protected:
  // The next instance of the chain, or null.
  QuorlInstance* FindNext() const;
  // The end of the instance's play: its end message, or its got-interrupted
  // message, sent at once. A game's instance may send it later.
  virtual void SendEndMessage(bool interrupted);
  void SendOwn(const PXD::CEventId& id);

 private:
  void Construct();
  void LinkFadeComplete();

  int m_fadeLinks = 0;
};

// Adds the instance to the live table; false (reported) when it is full.
bool RegisterValidQuorlInstance(QuorlInstance* instance);
void UnRegisterValidQuorlInstance(QuorlInstance* instance);
// The sound system's prime callback: delivered only to live instances.
void sAudioStreamCallback(std::uint32_t handle, std::int32_t event, void* instance);
void RemoveUserDataCB(void (*fn)(void*));

}  // namespace TULM::Quorl
