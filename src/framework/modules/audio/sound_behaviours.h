/*
 * Gives the placed behaviours one shape: MakeNew builds an object from an attribute packet,
 * HandleAttributes takes its settings, and HandleEvents receives the messages that start or stop
 * its work. Sounds and streams also get news back from the audio layer through static callbacks
 * that carry a handle and a userData pointer. A BoomOperator works on a Microphone through a
 * SafePtr. SetAudioConfig stands apart as a singleton, because its ducking counts must be shared
 * by everything that ducks the mix.
 */
#pragma once
// Placed behaviours that drive the game audio layer by messages: sounds and
// streams at a placed position or following an entity, the listeners
// (microphones) and the boom that moves one, mixer snapshots, the global
// software effects, and the audio configuration service that owns the pause
// mix and the two ducking mixes with their reference counts.
#include <cstddef>
#include <cstdint>

#include "audio/audio_options.h"
#include "engine/core/matrix.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/audio_data_manager.h"
#include "framework/core/base.h"
#include "framework/core/entity.h"
#include "framework/core/event_handler.h"
#include "framework/core/memory/global_heap_allocator.h"

namespace TULM::Framework::Modules {

// The placed sound behaviours come from the global heap aligned to 16 bytes.
using TULM::Allocator::GlobalHeapAligned16;

// Only one of the three bases supplies the allocation. The using lines below bring its operator
// new and delete into this class, so that a new expression finds them here and cannot become
// ambiguous if another base declares its own.
class PlaySound : public Base, public PXD::CSystemCommands, public GlobalHeapAligned16 {
 public:
  // Hashed at compile time from the literal, not from the C++ name. Renaming the class keeps the
  // id, while editing the string changes it and data holding the old id no longer matches.
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("PlaySound");
  // The flags are separate bits and may be combined: 0x03 asks for both. A further flag needs an
  // unused bit such as 0x04.
  static constexpr std::uint32_t kPlayAtPostSpawn = 0x01;
  static constexpr std::uint32_t kKeepPlayingWhenDestroyed = 0x02;

  using GlobalHeapAligned16::operator new;
  using GlobalHeapAligned16::operator delete;

  explicit PlaySound(const PXD::CAttributePacket& packet);
  ~PlaySound() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  // The result leaves as an untyped void*, so the caller must cast it to exactly the type that
  // interfaceId stands for. With several bases, a cast to another type can give a wrong address.
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  void Activate();
  void Update();
  void Stop();
  // Static, so there is no this pointer. The parameter types must stay as they are for the
  // function to fit the audio layer's callback type, which SetAudioConfig::SoundStatusCallback
  // also matches.
  static void StatusCallback(std::uint32_t handle, TULM::Audio::TrackCallbackReason reason, void* userData);

  PXD::CEventId m_playTargetMsg;
  PXD::CEventId m_stopTargetMsg;
  PXD::CEventId m_attachTargetMsg;
  guid128_t m_scriptGuid{0, 0, 0, 0};
  ZwMatrix m_mat;
  std::uint32_t m_location = 0;
  // The guid identifies the target, while m_attachEntity holds the entity itself. A change to one
  // has to be carried over to the other.
  guid128_t m_guidTarget{0, 0, 0, 0};
  SafePtr<Entity> m_attachEntity;
  std::uint8_t m_attached = 0;
  std::uint32_t m_hSound = 0;
  std::uint32_t m_playSoundFlags = 0;

 private:
  void Attach();

  PXD::CEventId m_postSpawn;
};

class PlayAudioStream : public Base, public PXD::CSystemCommands, public GlobalHeapAligned16 {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("PlayAudioStream");

  using GlobalHeapAligned16::operator new;
  using GlobalHeapAligned16::operator delete;

  explicit PlayAudioStream(const PXD::CAttributePacket& packet);
  ~PlayAudioStream() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  virtual bool Activate();
  // Virtual, unlike PlaySound::Stop, so a derived stream can replace it. A call made from this
  // class's destructor still runs this version, since the derived part is gone by then.
  virtual void Stop();
  virtual void Update();
  // Status 2 takes a voice-over ducking count and 3 or 4 gives it back, with m_duckHeld recording
  // the debt. For 2, 3, 4 in a row the flag is true after 2 and false after 3, so 4 has nothing
  // left to return.
  static void StreamCallback(std::uint32_t handle, std::int32_t status, void* userData);

  PXD::CEventId m_playMessage;
  PXD::CEventId m_stopMessage;
  guid128_t m_audioStreamGuid{0, 0, 0, 0};
  TULM::Audio::StreamOpts m_streamOpts;
  std::uint32_t m_hStream = 0;
  ZwMatrix m_mat;
  std::uint32_t m_location = 0;
  std::int32_t m_spatialize = 0;

 private:
  bool m_tickLinked = false;
  // Status 2 counted a voice-over ducking that no 3 or 4 has given back.
  bool m_duckHeld = false;
};

class Microphone : public Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("Microphone");

  // The values are fixed explicitly and signed 32-bit, so reordering the names does not change the
  // stored numbers.
  enum PlacementMode : std::int32_t { FIXED = 0, ON_TARGET = 1, ON_ACTIVE_CAMERA = 2, ON_BOOM = 3 };

  explicit Microphone(const PXD::CAttributePacket& packet);
  ~Microphone() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  virtual void Update();
  // Sets a flag and does not count. Two Activate calls followed by one Deactivate leave the
  // microphone inactive.
  virtual void Activate() { m_isActive = 1; }
  virtual void Deactivate() { m_isActive = 0; }
  // True when the microphone now sits on the boom.
  virtual bool SetBoomFraction(float fraction);
  // Takes no mode and returns none, so the members it depends on must be up to date before the
  // call.
  void SetMode();

  PXD::CEventId m_deactivateTargetMsg;
  PXD::CEventId m_activateTargetMsg;
  PXD::CEventId m_setAttachedEntityMsg;
  guid128_t m_guidTarget{0, 0, 0, 0};
  SafePtr<Entity> m_TargetEntity;
  std::uint32_t m_hMicrophone = 0;
  // Starts at 1, so a new microphone is active without waiting for an activate message.
  std::uint8_t m_isActive = 1;
  std::int32_t m_playerID = 0;
  std::uint8_t m_attachToActiveCamera = 1;
  float m_boomFraction = 0.0f;
  PlacementMode m_placementMode = FIXED;

 private:
  PXD::CEventId m_postSpawn;
};

class BoomOperator : public Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("BoomOperator");

  // Only passes the packet to Base. The member initialisers run after Base is built, so settings
  // from the packet have to be stored later, through HandleAttributes.
  explicit BoomOperator(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~BoomOperator() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  guid128_t m_guidMicrophone{0, 0, 0, 0};
  SafePtr<Microphone> m_pMicrophone;
  // The operator's own copy, separate from Microphone::m_boomFraction. Writing it moves nothing
  // until it is passed to SetBoomFraction.
  float m_fBoomFraction = 0.0f;
  PXD::CEventId m_eidSetBoomFraction;

 private:
  PXD::CEventId m_postSpawn;
};

class SetAudioMix : public Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("SetAudioMix");

  explicit SetAudioMix(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~SetAudioMix() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  virtual void Activate();
  virtual void Deactivate();

  PXD::CEventId m_targetName;
  PXD::CEventId m_stopTargetName;
  guid128_t m_mixAssetGuid{0, 0, 0, 0};
  SafePtr<AudioMix> m_pMixAsset;
  std::int32_t m_bCombine = 0;
  std::int32_t m_bConditional = 0;
  // Starts at 1 while the combine and conditional switches start at 0, so these values apply when
  // a packet leaves them out.
  std::int32_t m_bActive = 1;
};

class SetDspEffect : public Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("SetDspEffect");

  explicit SetDspEffect(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~SetDspEffect() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  PXD::CEventId m_enableMessage;
  PXD::CEventId m_disableMessage;
  guid128_t m_softwareEffectGuid{0, 0, 0, 0};
  SafePtr<DspEffect> m_pSoftwareEffect;
  float m_globalSoftwareEffectReturn = 0.0f;
};

// The audio configuration service, made with the global services. A placed
// "SetAudioConfig" packet reaches it through its class handler instead of
// creating an object.
class SetAudioConfig : public PXD::CEventHandler, public Singleton<SetAudioConfig> {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("SetAudioConfig");
  // A weapon ducking whose end never came is released after this long.
  static constexpr std::uint32_t kWeaponDuckingTimeoutMs = 15001;

  // These are alternatives, not bits. The field can name just one ducking even while both
  // reference counts are above zero.
  enum ActiveDucking : std::int32_t { NoDucking = 0, VoiceOverDucking = 1, WeaponDucking = 2 };

  // Installs LevelClose as the audio manager's level-close call.
  SetAudioConfig();
  ~SetAudioConfig() override;
  SetAudioConfig(const SetAudioConfig&) = delete;
  SetAudioConfig& operator=(const SetAudioConfig&) = delete;

  void HandleAttributes(const PXD::CAttributePacket& packet);
  void HandleEvents(PXD::CMsg& msg) override;
  // The simulation manager's class handler: phases 0 and 1 configure the
  // singleton (handled); other phases, or no singleton, are not handled.
  static bool ClassHandler(std::uint32_t classId, const guid128_t& instanceId, std::uint32_t streamHandle,
                           const PXD::CAttributePacket& packet, std::uint32_t operation);
  void LevelClose();

  // Enable and disable calls must pair up. With two overlapping voice-overs the count reaches 2,
  // the first end brings it to 1 and the mix is still needed, and the second brings it to 0.
  bool EnableDuckingMix();
  bool DisableDuckingMix();
  bool EnableWeaponDuckingMix();
  bool DisableWeaponDuckingMix();
  static void SoundStatusCallback(std::uint32_t handle, TULM::Audio::TrackCallbackReason reason, void* userData);
  static void StreamStatusCallback(std::uint32_t handle, std::int32_t status, void* userData);

  guid128_t m_configGuid{0, 0, 0, 0};
  // Each guid here has a SafePtr partner below, and the two must be kept in step.
  guid128_t m_pauseMixGuid{0, 0, 0, 0};
  guid128_t m_voDuckingMixGuid{0, 0, 0, 0};
  guid128_t m_wpnDuckingMixGuid{0, 0, 0, 0};
  SafePtr<AudioConfig> m_pConfig;
  SafePtr<AudioMix> m_pPauseMix;
  SafePtr<AudioMix> m_pVoDuckingMix;
  SafePtr<AudioMix> m_pWpnDuckingMix;
  PXD::CEventId m_wpnDuckActivateName;
  PXD::CEventId m_wpnDuckDeactivateName;
  std::uint32_t m_hWpnMixGroup = 0;
  std::int32_t m_gameMode = 0;
  std::int32_t m_voDuckingRefCount = 0;
  std::int32_t m_wpnDuckingRefCount = 0;
  // Unsigned 32-bit like the timeout, so now minus start stays right across a clock wrap:
  // 0x00000100 minus 0xFFFFFF00 gives 512.
  std::uint32_t m_wpnDuckStartTime = 0;
  ActiveDucking m_ActiveDucking = NoDucking;
  std::uint8_t m_WpnCallbacksSet = 0;

 private:
  // Static and without arguments, so it has no object passed in and must reach LevelClose through
  // the singleton.
  static void LevelCloseHook();
  bool InWeaponGroup(std::uint32_t mixCategory) const;
};

}  // namespace TULM::Framework::Modules
