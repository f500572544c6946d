/*
 * Turns a car's speed, pedal, skid and brain state into sound whenever CarAudio::Update runs. One
 * path fills SimpleCarAudio's fields and lets CommitMemberData start, stop and tune the sounds;
 * the other writes clamped integers into a QM_auto, which reach the engine module when
 * PushPlaybackAttributes runs. SimpleCarAudio's m_bInUse selects the path: SetOvrsCarActive clears
 * it once the library has lent its module and sets it again on return. The library owns the lent
 * parameter object and can go first, so a car calls StillHeld before it relies on its pointer.
 * Pointer swaps and parameter writes on a lent object happen under the registry lock.
 */
#include "modules/vehicles/car_audio.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

#include "audio/mixer.h"
#include "audio/sound_manager.h"
#include "foundation/default_allocator.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/audio_asset_format.h"
#include "framework/core/audio_data_manager.h"
#include "framework/core/math_helpers.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/vehicles/ai_wheeled_vehicle_driver.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/player_wheeled_vehicle_driver.h"
#include "modules/vehicles/vehicle_brain.h"
#include "modules/vehicles/state_machines/vehicle_entry_exit_log.h"
#include "physics/default_raycast_wheel_collide.h"
#include "physics/havok_wheeled_vehicle.h"
#include "physkit/rigid_body.h"

namespace Ulbo {

namespace {

// The checksum the interface registry keys names by.
constexpr std::int16_t Checksum(const char* name) {
  // The shifts multiply by 65599 (65536 + 64 - 1) in wrapping unsigned arithmetic. "Au" gives 65 *
  // 65599 + 117 = 4264052, and the low 15 bits of that are 4212.
  std::uint32_t h = 0;
  // The cast keeps characters above 127 from being sign-extended where char is signed.
  for (const char* c = name; *c != '\0'; ++c) h = static_cast<unsigned char>(*c) + (h << 6) + (h << 16) - h;
  // Fifteen bits always fit a signed 16-bit value, so the result is never negative.
  return static_cast<std::int16_t>(h & 0x7FFF);
}

std::int32_t Clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// The parameter objects' allocator.
KZ::Allocator::IAllocator* gsULBOAllocator() { return TULM::Common::DefaultIAllocator::GetSingletonPtr(); }

}  // namespace

// The engine module's table "Auto" declares the class "QM_auto".
const InterfaceId QM_auto::QM_autoId{"QM_auto", Checksum("Auto"), Checksum("QM_auto")};
// Shared by all instances: once a constructor has resolved it by id, later ones can create their
// instance at the first try.
ClassHandle QM_auto::gQM_autoHandle;

// The setters run first so that the block handed to the new instance already holds values in
// range.
QM_auto::QM_auto(std::int32_t startStop, std::int32_t autoType, std::int32_t speed, std::int32_t load,
                 std::int32_t skidEnergy, std::int32_t rollDelta, std::int32_t vol) {
  SetStartStop(startStop);
  SetAutoType(autoType);
  SetSpeed(speed);
  SetLoad(load);
  SetSkidEnergy(skidEnergy);
  SetRollDelta(rollDelta);
  SetVol(vol);
  Parameter block[7];
  // The fields of QM_autoStruct are walked as an array of seven integers, so their declaration
  // order is the order of the module's parameters. A field added or moved there also changes this
  // loop, the block size and PushMemberData.
  const std::int32_t* v = &mData.startStop;
  for (int i = 0; i < 7; ++i) block[i] = FromInt(v[i]);
  if (Class::CreateInstance(&gQM_autoHandle, block, &mpClass) < 0) {
    // Null is the sole mark of a missing instance; the destructor, PushMemberData and
    // CarAudio::SetOvrsCarActive all test for it.
    mpClass = nullptr;
    if (gQM_autoHandle.Set(&QM_autoId) == RESULT_OK &&
        Class::CreateInstance(&gQM_autoHandle, block, &mpClass) < 0)
      mpClass = nullptr;
  }
}

QM_auto::~QM_auto() {
  if (mpClass != nullptr) mpClass->Release();
  mpClass = nullptr;
}

// Returns null without an allocator or memory. An object whose instance could not be created is
// still returned, so the caller has to look at mpClass as well.
QM_auto* QM_auto::Create() {
  KZ::Allocator::IAllocator* allocator = gsULBOAllocator();
  if (allocator == nullptr) return nullptr;
  System::Lock();
  void* memory = allocator->Alloc(sizeof(QM_auto), KZ::TagValuePair{});
  System::Unlock();
  return memory != nullptr ? new (memory) QM_auto(0, 0, 0, 0, 0, 0, 0) : nullptr;
}

// The counterpart of Create: the object was built by placement new, so its destructor is called by
// hand before the memory goes back to the same allocator with the same size.
void QM_auto::Destroy(QM_auto* p) {
  if (p == nullptr) return;
  p->~QM_auto();
  System::Lock();
  gsULBOAllocator()->Free(p, sizeof(QM_auto));
  System::Unlock();
}

// The setters change mData alone; the module sees nothing until PushMemberData. Values out of
// range are cut to the nearest limit, so a speed of 250 is kept as 100 and -1 as 0.
void QM_auto::SetStartStop(std::int32_t v) { mData.startStop = Clamp(v, 0, 1); }
void QM_auto::SetAutoType(std::int32_t v) { mData.autoType = Clamp(v, 0, 3); }
void QM_auto::SetSpeed(std::int32_t v) { mData.speed = Clamp(v, 0, 100); }
void QM_auto::SetLoad(std::int32_t v) { mData.load = Clamp(v, 0, 32767); }
void QM_auto::SetSkidEnergy(std::int32_t v) { mData.skidEnergy = Clamp(v, 0, 32767); }
void QM_auto::SetRollDelta(std::int32_t v) { mData.rollDelta = Clamp(v, 0, 32767); }
void QM_auto::SetVol(std::int32_t v) { mData.vol = Clamp(v, 0, 32767); }

Result QM_auto::PushMemberData() {
  if (mpClass == nullptr) return RESULT_UNRESOLVED;
  Parameter block[7];
  const std::int32_t* v = &mData.startStop;
  for (int i = 0; i < 7; ++i) block[i] = FromInt(v[i]);
  return mpClass->SetMemberData(block);
}

}  // namespace Ulbo

namespace TULM::Vehicles {

namespace {

constexpr float kEpsilon = 1.1920929e-07f;

Audio::ASoundManager* Sounds() { return Audio::ASoundManager::GetSingletonPtr(); }

// A NaN fails both comparisons and comes out unchanged, so callers that can meet one have to
// handle it themselves.
float Clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Holds the registry lock for one scope.
struct RegistryLock {
  RegistryLock() { Ulbo::System::Lock(); }
  ~RegistryLock() { Ulbo::System::Unlock(); }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;
};

}  // namespace

// ---------------------------------------------------------------------------
// Simple audio

SimpleCarAudio::~SimpleCarAudio() { DeInit(); }

// Commands the packet leaves out keep their present values. Each value is limited on its own here;
// minimum and maximum are compared after the loop, because they may arrive in either order.
void SimpleCarAudio::HandleAttributes(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        SetGuid(SFX_ENGINE_LOOP, it->GetAs_PXDGUID());
        break;
      case 1:
        m_iMinRpm = it->GetAs_s32() < 0 ? 0 : it->GetAs_s32();
        break;
      case 2:
        m_fMinRpmPitch = it->GetAs_f32() <= 0.01f ? 0.01f : it->GetAs_f32();
        break;
      case 3:
        m_iMaxRpm = it->GetAs_s32() < 0 ? 0 : it->GetAs_s32();
        break;
      case 4:
        m_fMaxRpmPitch = it->GetAs_f32() <= 0.01f ? 0.01f : it->GetAs_f32();
        break;
      case 5:
        SetGuid(SFX_ENGINE_START, it->GetAs_PXDGUID());
        break;
      case 6:
        SetGuid(SFX_TIRE_SKID_LOW, it->GetAs_PXDGUID());
        break;
      case 7:
        SetGuid(SFX_TIRE_SKID_MED, it->GetAs_PXDGUID());
        break;
      case 8:
        SetGuid(SFX_TIRE_SKID_HIGH, it->GetAs_PXDGUID());
        break;
      case 9:
        m_fEngineLoadHeadSpace = it->GetAs_f32() < 0.0f ? 0.0f : it->GetAs_f32();
        // Base and head space add up to 1, so full load plays at full volume. With a head space of
        // 0.85 the base is 0.15, and half load gives 0.85 * 0.5 + 0.15 = 0.575.
        m_fEngineBaseVolume = 1.0f - m_fEngineLoadHeadSpace;
        break;
      case 10:
        SetGuid(SFX_TIRE_HUM, it->GetAs_PXDGUID());
        break;
      case 11:
        m_fMinTireHumSpeed = it->GetAs_f32() <= 0.01f ? 0.01f : it->GetAs_f32();
        break;
      case 12:
        m_fMaxTireHumSpeed = it->GetAs_f32() <= 0.01f ? 0.01f : it->GetAs_f32();
        break;
      case 13:
        m_fMinTireHumPitch = Clampf(it->GetAs_f32(), 0.5f, 4.0f);
        break;
      case 14:
        m_fMaxTireHumPitch = Clampf(it->GetAs_f32(), 0.5f, 4.0f);
        break;
      case 15:
        m_fMinTireHumVolume = Clampf(it->GetAs_f32(), 0.0f, 1.0f);
        break;
      case 16:
        m_fMaxTireHumVolume = Clampf(it->GetAs_f32(), 0.0f, 1.0f);
        break;
      default:
        break;
    }
  }
  RepairRanges();
}

// A maximum that does not exceed its minimum is moved above it: minimum 2048 with maximum 2000
// becomes 2048 to 2148. The derived ranges and inverses are computed last, from the repaired
// values, and must be recomputed whenever a limit changes.
void SimpleCarAudio::RepairRanges() {
  // A NaN compares false everywhere: it becomes the range's floor first.
  if (!(m_fMinTireHumVolume >= 0.0f)) m_fMinTireHumVolume = 0.0f;
  if (!(m_fMaxTireHumVolume >= 0.0f)) m_fMaxTireHumVolume = 0.0f;
  // The largest minimums saturate rather than wrap.
  if (m_iMaxRpm <= m_iMinRpm)
    m_iMaxRpm = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{m_iMinRpm} + 100, INT32_MAX));
  if (m_fMaxRpmPitch <= m_fMinRpmPitch) m_fMaxRpmPitch = m_fMinRpmPitch + 0.25f;
  if (m_fMaxTireHumSpeed <= m_fMinTireHumSpeed) m_fMaxTireHumSpeed = m_fMinTireHumSpeed + 10.0f;
  if (m_fMaxTireHumPitch <= m_fMinTireHumPitch) m_fMaxTireHumPitch = m_fMinTireHumPitch + 0.25f;
  // Volume gets no step upwards, since that could pass 1; an inverted pair becomes one constant
  // volume with a bend range of 0.
  if (m_fMaxTireHumVolume <= m_fMinTireHumVolume) m_fMaxTireHumVolume = m_fMinTireHumVolume;
  m_fRpmPitchBendRange = m_fMaxRpmPitch - m_fMinRpmPitch;
  const std::int64_t rpmRange = static_cast<std::int64_t>(m_iMaxRpm) - m_iMinRpm;
  // The range is still 0 when the minimum is INT32_MAX, because the maximum saturates at the same
  // value. The test then avoids a division by zero.
  m_fInvRpmRange = rpmRange > 0 ? 1.0f / static_cast<float>(rpmRange) : 0.0f;
  m_fTireHumPitchBendRange = m_fMaxTireHumPitch - m_fMinTireHumPitch;
  m_fTireHumVolumeBendRange = m_fMaxTireHumVolume - m_fMinTireHumVolume;
  const float humRange = m_fMaxTireHumSpeed - m_fMinTireHumSpeed;
  // For a very large minimum the 10 added above is lost to rounding (1e9 + 10 is 1e9 in a float),
  // which leaves an empty range. An inverse of 0 then holds the hum at its minimum pitch and
  // volume.
  m_fInvTireHumRange = humRange > kEpsilon ? 1.0f / humRange : 0.0f;
}

// An index out of range is ignored, and an unchanged id leaves its sound playing. No new sound
// starts here: the cleared handle lets CommitMemberData start it when its conditions hold.
void SimpleCarAudio::SetGuid(int sfx, const Common::guid128_t& id) {
  if (sfx < 0 || sfx >= NUM_SFX) return;
  if (m_sfxGuid[sfx] == id) return;
  StopSFX(m_sfxHandle[sfx]);
  m_sfxHandle[sfx] = 0;
  m_sfxGuid[sfx] = id;
}

// Handle 0 stands for no sound throughout this class; it comes back for a clear id, a missing
// sound manager or a refused Play. The position is set at once so that the sound begins at the
// car.
std::int32_t SimpleCarAudio::StartSFX(const Common::guid128_t& id) {
  Audio::ASoundManager* sounds = Sounds();
  if (id.IsClear() || sounds == nullptr) return 0;
  Audio::PlaybackOpts opts;
  const std::uint32_t handle = sounds->Play(id, opts);
  if (handle != 0) sounds->SetPosition(handle, m_Position);
  return static_cast<std::int32_t>(handle);
}

// Leaves the caller's handle as it is; callers set it to 0 or overwrite it so that a stopped
// handle is not used again.
void SimpleCarAudio::StopSFX(std::int32_t handle) {
  if (handle == 0) return;
  if (Audio::ASoundManager* sounds = Sounds()) sounds->Stop(static_cast<std::uint32_t>(handle));
}

// Leaving use stops the held sounds and forgets their handles. Entering use starts nothing; that
// waits for the next CommitMemberData.
void SimpleCarAudio::SetInUse(bool inUse) {
  if (!inUse && m_bInUse != 0) {
    for (std::int32_t& handle : m_sfxHandle) {
      StopSFX(handle);
      handle = 0;
    }
  }
  m_bInUse = inUse ? 1 : 0;
}

// A second call finds m_bInUse at 0 and stops nothing, so the destructor may follow an explicit
// DeInit.
void SimpleCarAudio::DeInit() {
  SetInUse(false);
  m_bRunning = 0;
}

// Linear between the two limits and constant outside them. With the default range 2048 to 8192 and
// pitches 0.25 to 2.0, 5120 rpm is halfway and gives 0.25 + 0.5 * 1.75 = 1.125.
float SimpleCarAudio::EnginePitch() const {
  if (m_iRpm < m_iMinRpm) return m_fMinRpmPitch;
  if (m_iRpm >= m_iMaxRpm) return m_fMaxRpmPitch;
  return m_fMinRpmPitch + m_fInvRpmRange * m_fRpmPitchBendRange * static_cast<float>(m_iRpm - m_iMinRpm);
}

void SimpleCarAudio::UpdateSkid(int sfx, float centre) {
  // Volume peaks at the centre and falls to 0 at a distance of 0.33 (3.030303 is 1 / 0.33), which
  // makes neighbouring skid sounds cross-fade. A skid of 0.495 plays low and medium at about half
  // volume each and high not at all.
  const float volume = 1.0f - Clampf(3.030303f * std::fabs(centre - m_fSkid), 0.0f, 1.0f);
  std::int32_t& handle = m_sfxHandle[sfx];
  // Written as a negation so that a NaN volume also stops the sound.
  if (!(volume >= kEpsilon)) {
    StopSFX(handle);
    handle = 0;
    return;
  }
  if (handle == 0) handle = StartSFX(m_sfxGuid[sfx]);
  if (handle != 0)
    if (Audio::ASoundManager* sounds = Sounds())
      sounds->SetVolume(static_cast<std::uint32_t>(handle), volume);
}

// Expects the caller to have set the input fields for this frame. Sounds are started and stopped
// first and placed last, so those started here get their location in the same call.
void SimpleCarAudio::CommitMemberData() {
  Audio::ASoundManager* sounds = Sounds();
  bool playedBefore[NUM_SFX];
  // Remembered before anything changes, so that the log below can report just the sounds that
  // started or stopped in this call.
  for (int i = 0; i < NUM_SFX; ++i) playedBefore[i] = m_sfxHandle[i] != 0;
  std::int32_t& loop = m_sfxHandle[SFX_ENGINE_LOOP];
  std::int32_t& start = m_sfxHandle[SFX_ENGINE_START];
  if (m_bRunning != 0) {
    // A zero loop handle while the engine runs means it has just been switched on, so the start
    // sound is played together with the loop. Without a loop id there is no start sound either.
    if (!m_sfxGuid[SFX_ENGINE_LOOP].IsClear() && loop == 0) {
      loop = StartSFX(m_sfxGuid[SFX_ENGINE_LOOP]);
      // Stops a start sound still held from an earlier run before its handle is overwritten;
      // otherwise nothing could stop it any more.
      StopSFX(start);
      start = StartSFX(m_sfxGuid[SFX_ENGINE_START]);
    }
  } else {
    StopSFX(loop);
    StopSFX(start);
    loop = start = 0;
  }
  if (loop != 0 && sounds != nullptr) {
    sounds->SetPitch(static_cast<std::uint32_t>(loop), EnginePitch());
    sounds->SetVolume(static_cast<std::uint32_t>(loop),
                      m_fEngineLoadHeadSpace * m_fLoad + m_fEngineBaseVolume);
  }
  std::int32_t& hum = m_sfxHandle[SFX_TIRE_HUM];
  // The hum depends on speed alone, so a car rolling with its engine off still hums.
  if (m_fSpeed < m_fMinTireHumSpeed) {
    StopSFX(hum);
    hum = 0;
  } else {
    if (hum == 0) hum = StartSFX(m_sfxGuid[SFX_TIRE_HUM]);
    // Runs from 0 at the minimum speed to 1 at the maximum. With speeds 10 to 60 and pitches 0.5
    // to 1.5, a speed of 35 gives t = 0.5 and pitch 1.0.
    const float t = m_fInvTireHumRange * (m_fSpeed - m_fMinTireHumSpeed);
    if (hum != 0 && sounds != nullptr) {
      sounds->SetPitch(static_cast<std::uint32_t>(hum), m_fMinTireHumPitch + t * m_fTireHumPitchBendRange);
      sounds->SetVolume(static_cast<std::uint32_t>(hum), m_fMinTireHumVolume + t * m_fTireHumVolumeBendRange);
    }
  }
  UpdateSkid(SFX_TIRE_SKID_LOW, 0.33f);
  UpdateSkid(SFX_TIRE_SKID_MED, 0.66f);
  UpdateSkid(SFX_TIRE_SKID_HIGH, 1.0f);
  if (Modules::VehicleEntryExitLog::IsEnabled()) {
    static const char* const kNames[NUM_SFX] = {"engine loop", "engine start", "skid low",
                                                "skid medium", "skid high", "tyre hum"};
    char line[48];
    for (int i = 0; i < NUM_SFX; ++i) {
      if (playedBefore[i] == (m_sfxHandle[i] != 0)) continue;
      std::snprintf(line, sizeof(line), "%s %s", kNames[i], playedBefore[i] ? "stops" : "starts");
      Modules::VehicleEntryExitLog::Audio(m_logId, line);
    }
    if (loop != 0) Modules::VehicleEntryExitLog::EnginePitch(m_logId, EnginePitch(), m_loggedPitchQuarter);
    else m_loggedPitchQuarter = -1;
  }
  if (sounds == nullptr) return;
  // Every held sound is moved each time, since the car may have moved since it was started.
  for (std::int32_t handle : m_sfxHandle) {
    if (handle == 0) continue;
    sounds->SetPosition(static_cast<std::uint32_t>(handle), m_Position);
    sounds->SetEmitterLocation(static_cast<std::uint32_t>(handle), m_Location);
  }
}

// ---------------------------------------------------------------------------
// The complex module's library

ComplexCarAudioLibrary::ComplexCarAudioLibrary(const PXD::CAttributePacket& packet,
                                               std::uint16_t linkPriority)
    : Entity(packet, linkPriority) {}

// A CarAudio may still hold a copy of m_pUlboCar after this; StillHeld and PushPlaybackAttributes
// compare that copy with the library's pointer before using it.
ComplexCarAudioLibrary::~ComplexCarAudioLibrary() {
  if (Framework::OvrsModule* module = m_pOvrsModule.Get()) module->Unload();
  Ulbo::QM_auto::Destroy(m_pUlboCar);
  m_pUlboCar = nullptr;
}

PXD::CAttributeHandler* ComplexCarAudioLibrary::MakeNew(const PXD::CAttributePacket& packet) {
  return new ComplexCarAudioLibrary(packet, kDefaultLinkPriority);
}

bool ComplexCarAudioLibrary::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId != kClassId) return false;
  out = this;
  return true;
}

void ComplexCarAudioLibrary::HandleAttributes(const PXD::CAttributePacket& packet) {
  Entity::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it)
    if (it->GetCommandId() == 0) m_guid = it->GetAs_PXDGUID();
  // The module is looked up while none is held, so a later packet with another id does not replace
  // it. If nothing was found, the next packet tries again.
  if (m_pOvrsModule.Get() == nullptr && !m_guid.IsClear())
    m_pOvrsModule = static_cast<Framework::OvrsModule*>(
        Framework::AudioDataManager::FindResource(m_guid, Framework::AudioAssetFormat::kTypeAMX));
  Framework::OvrsModule* module = m_pOvrsModule.Get();
  if (module == nullptr) return;
  if (!module->IsLoaded()) module->Load();
  // The parameter object waits for the load because its constructor asks for an instance of the
  // module's class. It is created once and then kept until the library is destroyed.
  if (module->IsLoaded() && m_pUlboCar == nullptr) m_pUlboCar = Ulbo::QM_auto::Create();
}

// Grants exclusive use: m_bInUse stays set until ReleaseModule, so a second car is refused
// meanwhile. On refusal the two outputs are left untouched.
bool ComplexCarAudioLibrary::GetModule(Framework::OvrsModule*& module, Ulbo::QM_auto*& car) {
  if (m_bInUse != 0 || m_pOvrsModule.Get() == nullptr || m_pUlboCar == nullptr) return false;
  module = m_pOvrsModule.Get();
  car = m_pUlboCar;
  m_bInUse = 1;
  return true;
}

// Does nothing if the module is not lent. The stop is pushed here because the setter alone would
// not reach the module, and the borrower no longer pushes after giving it back.
void ComplexCarAudioLibrary::ReleaseModule() {
  if (m_bInUse == 0) return;
  if (m_pUlboCar != nullptr) {
    RegistryLock lock;
    m_pUlboCar->SetStartStop(0);
    m_pUlboCar->PushMemberData();
  }
  m_bInUse = 0;
}

// ---------------------------------------------------------------------------
// The car's audio

const float CarAudio::m_sSpeedToRpmFactor[4] = {447.0f, 336.0f, 336.0f, 336.0f};

CarAudio::CarAudio(const PXD::CAttributePacket& packet) {
  m_SimpleCarAudio.SetInUse(true);
  HandleAttributes(packet);
}

CarAudio::~CarAudio() { DeInit(); }

void CarAudio::HandleAttributes(const PXD::CAttributePacket& packet) {
  m_SimpleCarAudio.SetInUse(true);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        // Stored for later: the module gets it as its auto type when SetOvrsCarActive(true) next
        // succeeds.
        m_carAudioParams.model = it->GetAs_s32();
        break;
      case 1:
        m_HitSuspThresh = it->GetAs_f32();
        break;
      case 2:
        m_wheelHitVFXguid = Fulgor::VFXGUID(it->GetAs_PXDGUID());
        break;
      case 3:
        m_AIHonkAudioScriptGuid = it->GetAs_PXDGUID();
        break;
      case 4:
        m_PlayerHonkAudioScriptGuid = it->GetAs_PXDGUID();
        break;
      default:
        break;
    }
  }
  // The same packet serves both classes; each iterator picks out the commands filed under its own
  // class id.
  m_SimpleCarAudio.HandleAttributes(packet);
}

// The module goes back first because SetOvrsCarActive(false) puts the simple audio into use again.
// In the reverse order the simple audio would end up in use after DeInit.
void CarAudio::DeInit() {
  SetOvrsCarActive(false);
  m_SimpleCarAudio.DeInit();
  if (m_HonkHandle != 0) {
    if (Audio::ASoundManager* sounds = Sounds()) {
      // The callback carries a pointer to this object, so it is detached before the horn is
      // stopped.
      sounds->SetPlaybackCallback(m_HonkHandle, nullptr, nullptr);
      sounds->Stop(m_HonkHandle);
    }
    m_HonkHandle = 0;
  }
}

// Does nothing if the wanted audio is already active. Switching on can fail without a report;
// callers can ask HoldsComplexModule afterwards.
void CarAudio::SetOvrsCarActive(bool on) {
  ComplexCarAudioLibrary* library = ComplexCarAudioLibrary::GetSingletonPtr();
  if (on) {
    if (m_SimpleCarAudio.m_bInUse == 0 || library == nullptr) return;
    Framework::OvrsModule* module = nullptr;
    Ulbo::QM_auto* car = nullptr;
    if (!library->GetModule(module, car)) return;
    Audio::AttnOpts attn;
    // Without a module instance the engine would fall silent: the simple
    // audio stays.
    if (car->mpClass == nullptr || !module->GetAttnOpts(attn)) {
      library->ReleaseModule();
      return;
    }
    {
      // PushPlaybackAttributes reads these members under the same lock, so it meets either the
      // whole set or none of it.
      RegistryLock lock;
      car->SetAutoType(m_carAudioParams.model);
      m_pOvrsModule = module;
      m_pUlboCar = car;
      m_mixCategory = attn.mixCategory;
    }
    // Silenced after every check has passed, so a refusal above leaves the simple audio playing.
    m_SimpleCarAudio.SetInUse(false);
    Audio::Ovrs::RegisterPlaybackControl(this);
    Modules::VehicleEntryExitLog::Audio(m_SimpleCarAudio.m_logId, "engine module granted");
    return;
  }
  if (m_SimpleCarAudio.m_bInUse != 0) return;
  if (StillHeld()) {
    // Undone in this order: no further playback calls, then no pointers, then the module is
    // released for another car.
    Audio::Ovrs::UnRegisterPlaybackControl(this);
    {
      RegistryLock lock;
      m_pUlboCar = nullptr;
      m_pOvrsModule = nullptr;
    }
    if (library != nullptr) library->ReleaseModule();
    LogModuleSpeed(-1);
    Modules::VehicleEntryExitLog::Audio(m_SimpleCarAudio.m_logId, "engine module given back");
  }
  m_SimpleCarAudio.SetInUse(true);
}

// The pointers are compared and never followed, since the object behind the car's copy may already
// be destroyed. On a mismatch the car is put back on the simple audio, so this query can change
// state.
bool CarAudio::StillHeld() {
  if (m_pUlboCar == nullptr) return false;
  const ComplexCarAudioLibrary* library = ComplexCarAudioLibrary::GetSingletonPtr();
  if (library != nullptr && library->m_bInUse != 0 && library->m_pUlboCar == m_pUlboCar) return true;
  // The library went with its level: what it lent is gone.
  Audio::Ovrs::UnRegisterPlaybackControl(this);
  {
    RegistryLock lock;
    m_pUlboCar = nullptr;
    m_pOvrsModule = nullptr;
  }
  m_SimpleCarAudio.SetInUse(true);
  return false;
}

// Called for a registered car through CalculatePlaybackAttributes; this is where values set by
// Update and SetRunning reach the module. A mismatch with the library just returns false and
// leaves the clean-up to StillHeld.
bool CarAudio::PushPlaybackAttributes() {
  RegistryLock lock;
  if (m_pUlboCar == nullptr) return false;
  const ComplexCarAudioLibrary* library = ComplexCarAudioLibrary::GetSingletonPtr();
  if (library == nullptr || library->m_pUlboCar != m_pUlboCar) return false;
  float level = 0.0f;
  const Audio::AMixer* mixer = Audio::AMixer::GetSingletonPtr();
  // Without a mixer or a level the last volume stays. A level of 0.5 becomes 16383, the fraction
  // being cut off.
  if (mixer != nullptr && mixer->GetMixLevel(m_mixCategory, 0, level))
    m_pUlboCar->SetVol(static_cast<int>(32767.0f * level));
  m_pUlboCar->PushMemberData();
  return true;
}

void CarAudio::CalculatePlaybackAttributes() { PushPlaybackAttributes(); }

// Switching on sets just the flag, and the next Update supplies the values. Switching off zeroes
// the module's inputs, which go out with the next push, or clears m_bRunning so that the next
// CommitMemberData stops the engine sounds.
void CarAudio::SetRunning(bool on) {
  StillHeld();
  if (m_carAudioParams.running != 0 && !on) {
    if (m_pUlboCar != nullptr) {
      RegistryLock lock;
      m_pUlboCar->SetStartStop(0);
      m_pUlboCar->SetSpeed(0);
      m_pUlboCar->SetLoad(0);
      m_pUlboCar->SetSkidEnergy(0);
      m_pUlboCar->SetRollDelta(0);
      LogModuleSpeed(-1);
    } else {
      m_SimpleCarAudio.m_bRunning = 0;
    }
  }
  m_carAudioParams.running = on ? 1 : 0;
}

// An index outside 0 to 3 uses the last factor: speed 10 with index 5 gives 10 * 336 = 3360. A NaN
// speed gives 0.
int CarAudio::CalcCurrentRpm(float speed, int gearIndex) const {
  const int i = gearIndex >= 0 && gearIndex <= 3 ? gearIndex : 3;
  const float rpm = speed * m_sSpeedToRpmFactor[i];
  // Saturated: a wild speed does not overflow the conversion.
  if (!(rpm > -2.0e9f)) return rpm != rpm ? 0 : -2000000000;
  return rpm < 2.0e9f ? static_cast<int>(rpm) : 2000000000;
}

// Uses rate 0.1 for the first 0.2 seconds of a skid and 0.7 otherwise. A skid that begins at time
// 10.0 still has 0.1 at 10.1 and 0.7 at 10.3. Each call advances the filter, so a second call in
// one frame would alter the result.
float CarAudio::FilterSkid(float n, float now) {
  float elapsed = 0.0f;
  if (n > kEpsilon) {
    if (m_SkidStartTime < 0.0f)
      m_SkidStartTime = now;
    else
      elapsed = now - m_SkidStartTime;
  } else {
    // A negative start time means no skid is under way; the next one gets its own 0.2 seconds.
    m_SkidStartTime = -1.0f;
  }
  const float rate = m_SkidStartTime >= 0.0f && elapsed < 0.2f ? 0.1f : 0.7f;
  m_AudioSkidDensity = PXD::LowPassFilter(n, m_AudioSkidDensity, rate);
  return m_AudioSkidDensity;
}

// At low speed or without a vehicle the raw intensity is 0, but it still passes through the
// filter, so the stored density and the skid timer stay up to date.
float CarAudio::CalcCurrentSkidIntensityNormalized(const WhiteboxCar* car) {
  float n = 0.0f;
  const HavokWheeledVehicle* vehicle = car != nullptr ? car->GetHavokWheeledVehicle() : nullptr;
  if (car != nullptr && car->GetSpeedMPH() > kSkidSpeedMph && vehicle != nullptr) {
    float maximum = 0.0f, second = 0.0f;
    const unsigned int wheels = car->GetNumWheels();
    for (unsigned int w = 0; w < wheels && w < vehicle->m_wheelsInfo.size(); ++w) {
      const float d = std::fabs(vehicle->m_wheelsInfo[w].m_skidEnergyDensity);
      if (d > maximum)
        maximum = d;
      else if (d > second)
        second = d;
    }
    const float average = 0.5f * (maximum + second);
    // The car's limits map the average to 0 to 1: with limits 20 and 60, an average of 30 gives
    // 0.25. An empty or inverted range gives 0 instead of a division by zero.
    const float lo = car->m_minSkidEnergy, hi = car->m_maxSkidEnergy;
    if (average < lo || hi - lo < kEpsilon)
      n = 0.0f;
    else if (average > hi)
      n = 1.0f;
    else
      n = (average - lo) / (hi - lo);
  }
  return FilterSkid(n, Time::g_elapsedTimeInSec);
}

// Advances the same filter as the normalised version, so Update calls one or the other in a frame
// and not both.
int CarAudio::CalcCurrentSkidIntensity(const WhiteboxCar* car) {
  return static_cast<int>(32767.0f * CalcCurrentSkidIntensityNormalized(car));
}

int CarAudio::CalcCurrentRollRate(const WhiteboxCar* car) const {
  const hkRigidBody* chassis = car != nullptr ? car->GetChassis() : nullptr;
  if (chassis == nullptr) return 0;
  hkVector4 w;
  chassis->getAngularVelocity(w);
  const float r = std::fabs(w(2));
  // A rate of pi / 2 radians per second or more is full scale, and the negated test sends a NaN
  // there too. Below that, 0.5 gives 20860.119 * 0.5, cut to 10430.
  if (!(r <= 1.5707964f)) return 32767;
  return static_cast<int>(20860.119f * r);
}

// Reads the pedal for a car with a player driver and a device status; otherwise the filter is fed
// 0. The filtered value is shared with CalcCurrentSimpleAccelerator, so a change of audio
// continues from the last load.
int CarAudio::CalcCurrentAccelerator(const WhiteboxCar* car) {
  if (car == nullptr) return 0;
  const DefaultWheeledDriverInput* input = car->GetInput();
  const float pedal = car->m_pPlayerDriver != nullptr && input != nullptr && input->m_deviceStatus != nullptr
                          ? input->getAcceleratorPedalInput()
                          : 0.0f;
  m_FilteredAccelerator = Clampf(PXD::LowPassFilter(pedal, m_FilteredAccelerator, 0.25f), 0.0f, 1.0f);
  return static_cast<int>(32767.0f * m_FilteredAccelerator);
}

// Treats the pedal as a switch, 0 or 1, and leaves the filter at rate 0.125 to shape the load. A
// null car returns the last value without advancing the filter.
float CarAudio::CalcCurrentSimpleAccelerator(const WhiteboxCar* car) {
  if (car == nullptr) return m_FilteredAccelerator;
  const DefaultWheeledDriverInput* input = car->GetInput();
  float pedal = 0.0f;
  if (car->m_pAIDriver != nullptr && input != nullptr && input->m_deviceStatus != nullptr)
    pedal = input->getAcceleratorPedalInput() > kEpsilon ? 1.0f : 0.0f;
  m_FilteredAccelerator = Clampf(PXD::LowPassFilter(pedal, m_FilteredAccelerator, 0.125f), 0.0f, 1.0f);
  return m_FilteredAccelerator;
}

void CarAudio::LogModuleSpeed(int mph) {
  // Negative speeds are tested first because -1 / 10 is 0 in C++ and would look like a slow
  // running engine. 47 mph is step 4 and is logged as 40; a drop to 43 then writes nothing.
  const int tens = mph < 0 ? -1 : mph / 10;
  if (tens == m_loggedModuleSpeedTens) return;
  const bool wasRunning = m_loggedModuleSpeedTens >= 0;
  // Updated even while the log is disabled, so enabling it later writes nothing until the step
  // next changes.
  m_loggedModuleSpeedTens = tens;
  if (!Modules::VehicleEntryExitLog::IsEnabled()) return;
  if (tens < 0) {
    Modules::VehicleEntryExitLog::Audio(m_SimpleCarAudio.m_logId, "engine module stops");
    return;
  }
  if (!wasRunning) Modules::VehicleEntryExitLog::Audio(m_SimpleCarAudio.m_logId, "engine module runs");
  char line[40];
  std::snprintf(line, sizeof(line), "engine module at %d mph", tens * 10);
  Modules::VehicleEntryExitLog::Audio(m_SimpleCarAudio.m_logId, line);
}

void CarAudio::FollowBrain(WhiteboxCar& car) {
  // The brain says whether the engine runs; a car without one keeps its state
  // (the player's car is started by his getting in).
  const auto* brain =
      Framework::_QueryInterface<Modules::VehicleBrain>(car.GetAttachedBrain(), Modules::VehicleBrain::kClassId);
  if (brain == nullptr) return;
  const bool active = (brain->m_ScriptedSequenceTargetFlags & Modules::VehicleBrain::SS_FLAG_RUNNING) != 0 ||
                      brain->GetBrainType() != Modules::IDLE_BRAIN;
  if (active) {
    // A parked car is not started, but one already running is not stopped here either.
    if (m_carAudioParams.running == 0 && (car.m_VehicleFlags & WhiteboxCar::kVehicleFlagParked) == 0)
      SetRunning(true);
    return;
  }
  if (m_carAudioParams.running == 0) return;
  const auto* ai = Framework::_QueryInterface<AICarBehavior>(&car, AICarBehavior::kClassId);
  // A suspended AI car keeps its engine running although its brain is idle.
  if (ai != nullptr && (ai->m_Flags & AICarBehavior::FLAG_AI_SUSPENDED) != 0) return;
  SetRunning(false);
}

void CarAudio::Update(WhiteboxCar& car) {
  m_SimpleCarAudio.m_logId = car.GetUID();
  // Comes before m_bInUse is read, because losing the library puts the simple audio back into use
  // and this frame should already play it.
  StillHeld();
  SimpleCarAudio& simple = m_SimpleCarAudio;
  const bool simpleInUse = simple.m_bInUse != 0;
  FollowBrain(car);
  if (m_carAudioParams.running != 0) {
    if (simpleInUse) {
      const HavokWheeledVehicle* vehicle = car.GetHavokWheeledVehicle();
      // The index is one above the vehicle's gear, so gear -1 selects factor 0 and gear 0 selects
      // factor 1; without a vehicle it is 1.
      const int gear = vehicle != nullptr ? vehicle->m_currentGear + 1 : 1;
      simple.m_iRpm = CalcCurrentRpm(car.GetSpeedGUPS(), gear);
      simple.m_bRunning = 1;
      simple.m_fLoad = CalcCurrentSimpleAccelerator(&car);
      simple.m_fSkid = CalcCurrentSkidIntensityNormalized(&car);
      simple.m_Position = car.GetPosition();
      simple.m_Location = m_location;
      simple.m_fSpeed = car.GetSpeedMPH();
    } else if (m_pUlboCar != nullptr) {
      // Worked out before the lock is taken, so the registry is held just for the writes and the
      // log.
      const int skid = CalcCurrentSkidIntensity(&car);
      const int roll = CalcCurrentRollRate(&car);
      const int load = CalcCurrentAccelerator(&car);
      RegistryLock lock;
      m_pUlboCar->SetStartStop(1);
      // Limited before the conversion, since turning an oversized float into an int is undefined;
      // SetSpeed then cuts the result to 0 to 100.
      m_pUlboCar->SetSpeed(static_cast<int>(Clampf(car.GetSpeedMPH(), -1.0f, 1000.0f)));
      m_pUlboCar->SetSkidEnergy(skid);
      m_pUlboCar->SetRollDelta(roll);
      m_pUlboCar->SetLoad(load);
      LogModuleSpeed(m_pUlboCar->mData.speed);
    }
  } else if (simpleInUse) {
    // With the engine off the speed and skid are still passed on, so tyre hum and skids go on
    // while the car rolls.
    simple.m_bRunning = 0;
    simple.m_iRpm = 0;
    simple.m_fLoad = 0.0f;
    simple.m_Position = car.GetPosition();
    simple.m_Location = m_location;
    simple.m_fSpeed = car.GetSpeedMPH();
    simple.m_fSkid = CalcCurrentSkidIntensityNormalized(&car);
  }
  if (simpleInUse) simple.CommitMemberData();
  if (m_HonkHandle != 0)
    if (Audio::ASoundManager* sounds = Sounds()) sounds->SetPosition(m_HonkHandle, car.GetPosition());
}

// A horn already sounding is stopped and started afresh. That stop comes before the id is checked,
// so a false return can also mean the old horn was silenced.
bool CarAudio::HonkHorn() {
  Audio::ASoundManager* sounds = Sounds();
  if (sounds == nullptr) return false;
  const bool restart = m_HonkHandle != 0;
  if (m_HonkHandle != 0) {
    sounds->SetPlaybackCallback(m_HonkHandle, nullptr, nullptr);
    sounds->Stop(m_HonkHandle);
    m_HonkHandle = 0;
  }
  StillHeld();
  // The car holding the engine module uses the player's horn and the others the AI horn; StillHeld
  // just before makes sure a lost module no longer counts.
  const Common::guid128_t& id = m_pUlboCar != nullptr ? m_PlayerHonkAudioScriptGuid : m_AIHonkAudioScriptGuid;
  if (id.IsClear()) return false;
  Audio::PlaybackOpts opts;
  opts.cb = &CarAudio::AudioStatusCallback;
  opts.pUserData = this;
  m_HonkHandle = sounds->Play(id, opts);
  if (m_HonkHandle != 0)
    Modules::VehicleEntryExitLog::Audio(m_SimpleCarAudio.m_logId, restart ? "horn restarts" : "horn starts");
  return m_HonkHandle != 0;
}

// The static form matches the callback type; the user pointer set in HonkHorn leads back to the
// object.
void CarAudio::AudioStatusCallback(std::uint32_t handle, Audio::TrackCallbackReason reason, void* user) {
  if (user != nullptr) static_cast<CarAudio*>(user)->AudioStatusCallback(handle, reason);
}

void CarAudio::AudioStatusCallback(std::uint32_t handle, Audio::TrackCallbackReason reason) {
  // The handle is compared so that a late end notice for an earlier horn does not clear the handle
  // of the current one.
  if (reason == Audio::TRACK_CB_END && handle == m_HonkHandle) m_HonkHandle = 0;
}

}  // namespace TULM::Vehicles
