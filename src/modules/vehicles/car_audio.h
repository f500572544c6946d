#pragma once
// A car's sounds. The simple audio plays up to six sounds by asset id
// through the sound manager (engine loop and start, three skids, tyre hum)
// and sets their pitch and volume every frame; the complex audio is one
// authored engine module driven through the interface registry by seven
// integer parameters, held by one car at a time (the player's) and lent by
// the placed ComplexCarAudioLibrary. The horn plays beside either.
#include <cstdint>

#include "audio/audio_system.h"
#include "audio/ulbo.h"
#include "effects/core/vfx_handle.h"
#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/entity.h"

namespace PXD {
class CAttributePacket;
}
namespace TULM::Framework {
class OvrsModule;
}

namespace Ulbo {

struct QM_autoStruct {
  std::int32_t startStop = 0;
  std::int32_t autoType = 0;
  std::int32_t speed = 0;
  std::int32_t load = 0;
  std::int32_t skidEnergy = 0;
  std::int32_t rollDelta = 0;
  std::int32_t vol = 0;
};

// The engine module's parameter object. Its values are kept in host order;
// the push hands the module a big-endian copy (the block its code reads).
class QM_auto {
 public:
  // The registered class of the engine module's interface table.
  static const InterfaceId QM_autoId;
  static ClassHandle gQM_autoHandle;

  // All seven values set (clamped), then the instance is created; a failed
  // creation resolves the handle by id and tries once more.
  QM_auto(std::int32_t startStop, std::int32_t autoType, std::int32_t speed, std::int32_t load,
          std::int32_t skidEnergy, std::int32_t rollDelta, std::int32_t vol);
  ~QM_auto();
  QM_auto(const QM_auto&) = delete;
  QM_auto& operator=(const QM_auto&) = delete;

  // Memory of parameter objects, from gsULBOAllocator under the registry lock.
  static QM_auto* Create();
  static void Destroy(QM_auto* p);

  void SetStartStop(std::int32_t v);
  void SetAutoType(std::int32_t v);
  void SetSpeed(std::int32_t v);
  void SetLoad(std::int32_t v);
  void SetSkidEnergy(std::int32_t v);
  void SetRollDelta(std::int32_t v);
  void SetVol(std::int32_t v);
  // The instance's member data pushed (nothing without an instance).
  Result PushMemberData();

  Class* mpClass = nullptr;
  QM_autoStruct mData;
};

}  // namespace Ulbo

namespace TULM::Vehicles {

class WhiteboxCar;

class SimpleCarAudio {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("SimpleCarAudio");
  enum SFX : int {
    SFX_ENGINE_LOOP = 0,
    SFX_ENGINE_START = 1,
    SFX_TIRE_SKID_LOW = 2,
    SFX_TIRE_SKID_MED = 3,
    SFX_TIRE_SKID_HIGH = 4,
    SFX_TIRE_HUM = 5,
    NUM_SFX = 6,
  };

  SimpleCarAudio() = default;
  virtual ~SimpleCarAudio();
  SimpleCarAudio(const SimpleCarAudio&) = delete;
  SimpleCarAudio& operator=(const SimpleCarAudio&) = delete;

  virtual void HandleAttributes(const PXD::CAttributePacket& packet);
  void Init() {}
  void DeInit();
  // Starts, stops and re-pitches the sounds from the values set.
  void CommitMemberData();
  void SetInUse(bool inUse);
  // A changed id stops the sound that played under the old one.
  void SetGuid(int sfx, const Common::guid128_t& id);
  void UpdateSkid(int sfx, float centre);
  std::int32_t StartSFX(const Common::guid128_t& id);
  void StopSFX(std::int32_t handle);
  // The ranges repaired and the derived values computed.
  void RepairRanges();
  // The engine loop's pitch at the current rpm.
  float EnginePitch() const;

  std::uint8_t m_bInUse = 0;
  std::uint8_t m_bRunning = 0;
  ZwV3d m_Position{0.0f, 0.0f, 0.0f};
  std::uint32_t m_Location = 0;
  std::int32_t m_iRpm = 2048;
  float m_fLoad = 0.0f;
  float m_fSpeed = 0.0f;
  float m_fSkid = 0.0f;
  std::int32_t m_iMinRpm = 2048, m_iMaxRpm = 8192;
  float m_fMinRpmPitch = 0.25f, m_fMaxRpmPitch = 2.0f;
  float m_fRpmPitchBendRange = 1.75f;
  float m_fInvRpmRange = 1.0f / 6144.0f;
  float m_fEngineLoadHeadSpace = 0.85f;
  float m_fEngineBaseVolume = 0.15f;
  float m_fMinTireHumSpeed = 0.0f, m_fMaxTireHumSpeed = 0.0f;
  float m_fMinTireHumPitch = 0.0f, m_fMaxTireHumPitch = 0.0f;
  float m_fMinTireHumVolume = 0.0f, m_fMaxTireHumVolume = 0.0f;
  float m_fTireHumPitchBendRange = 0.0f, m_fTireHumVolumeBendRange = 0.0f, m_fInvTireHumRange = 0.0f;
  Common::guid128_t m_sfxGuid[NUM_SFX] = {Common::guid128_t(0, 0, 0, 0), Common::guid128_t(0, 0, 0, 0),
                                          Common::guid128_t(0, 0, 0, 0), Common::guid128_t(0, 0, 0, 0),
                                          Common::guid128_t(0, 0, 0, 0), Common::guid128_t(0, 0, 0, 0)};
  std::int32_t m_sfxHandle[NUM_SFX] = {};
  // For the car doors' log: the car's id and the engine pitch's quarter last
  // written.
  std::uint32_t m_logId = 0;
  int m_loggedPitchQuarter = -1;
};

class ComplexCarAudioLibrary : public Framework::Entity, public Singleton<ComplexCarAudioLibrary> {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("ComplexCarAudioLibrary");

  ComplexCarAudioLibrary(const PXD::CAttributePacket& packet, std::uint16_t linkPriority);
  ~ComplexCarAudioLibrary() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg&) override {}
  // Both handed out once, while free and complete.
  bool GetModule(Framework::OvrsModule*& module, Ulbo::QM_auto*& car);
  // Stops the engine (startStop 0 pushed once more) and frees the module.
  void ReleaseModule();

  std::uint8_t m_bInUse = 0;
  Common::guid128_t m_guid{0, 0, 0, 0};
  SafePtr<Framework::OvrsModule> m_pOvrsModule;
  Ulbo::QM_auto* m_pUlboCar = nullptr;
};

struct CarAudioParams {
  std::int32_t model = 0;
  std::uint8_t running = 0;
};

class CarAudio : public Audio::Ovrs::IPlaybackControl {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("CarAudio");
  static constexpr float kSkidSpeedMph = 5.0f;
  static constexpr float kEpsilon = 1.1920929e-07f;
  static const float m_sSpeedToRpmFactor[4];

  CarAudio() = default;
  explicit CarAudio(const PXD::CAttributePacket& packet);
  ~CarAudio() override;
  CarAudio(const CarAudio&) = delete;
  CarAudio& operator=(const CarAudio&) = delete;

  void CalculatePlaybackAttributes() override;
  virtual void HandleAttributes(const PXD::CAttributePacket& packet);
  void Init() { m_SimpleCarAudio.Init(); }
  void DeInit();
  void Update(WhiteboxCar& car);
  // Switches the engine on or off as the car's vehicle brain says (the first
  // step of Update).
  void FollowBrain(WhiteboxCar& car);
  // The car doors' log of the engine module's speed by tens of mph (a
  // negative speed: the module stops).
  void LogModuleSpeed(int mph);
  void SetRunning(bool on);
  void SetOvrsCarActive(bool on);
  bool HonkHorn();
  // Whether the parameters were pushed (false without a parameter object).
  bool PushPlaybackAttributes();
  static void AudioStatusCallback(std::uint32_t handle, Audio::TrackCallbackReason reason, void* user);
  void AudioStatusCallback(std::uint32_t handle, Audio::TrackCallbackReason reason);

  int CalcCurrentRpm(float speed, int gearIndex) const;
  float CalcCurrentSkidIntensityNormalized(const WhiteboxCar* car);
  int CalcCurrentSkidIntensity(const WhiteboxCar* car);
  int CalcCurrentRollRate(const WhiteboxCar* car) const;
  int CalcCurrentAccelerator(const WhiteboxCar* car);
  float CalcCurrentSimpleAccelerator(const WhiteboxCar* car);
  // The skid filter on a normalised intensity at the elapsed time given.
  float FilterSkid(float n, float now);

  bool HoldsComplexModule() const { return m_pUlboCar != nullptr; }
  // Whether the module lent is still the library's; drops it (back to the
  // simple audio) when the library is gone.
  bool StillHeld();

  SafePtr<Framework::OvrsModule> m_pOvrsModule;
  Ulbo::QM_auto* m_pUlboCar = nullptr;
  CarAudioParams m_carAudioParams;
  SimpleCarAudio m_SimpleCarAudio;
  std::uint32_t m_mixCategory = 0;
  std::uint32_t m_location = 0;
  float m_AudioSkidDensity = 0.0f;
  float m_SkidStartTime = -1.0f;
  float m_FilteredAccelerator = 0.0f;
  float m_HitSuspThresh = 5000.0f;
  float m_wheelSuspDiff[4] = {};
  std::uint32_t m_wheelSuspPlayTime[4] = {};
  Fulgor::VFXGUID m_wheelHitVFXguid;
  Common::guid128_t m_AIHonkAudioScriptGuid{0, 0, 0, 0};
  Common::guid128_t m_PlayerHonkAudioScriptGuid{0, 0, 0, 0};
  std::uint32_t m_HonkHandle = 0;
  // The car doors' log of the engine module: the tens of mph last written
  // while it runs, -1 while it is stopped.
  int m_loggedModuleSpeedTens = -1;
};

}  // namespace TULM::Vehicles
