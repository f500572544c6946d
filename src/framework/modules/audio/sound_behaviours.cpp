/*
 * Plays sounds and streams, places microphones and applies mixes and effects when linked messages
 * arrive. Each behaviour reads its commands in HandleAttributes and reacts in HandleEvents;
 * lookups of other placed objects wait for the post-spawn message. A handle of 0 means that
 * nothing is held. Playback callbacks carry a raw object pointer, so they have to be detached or
 * cancelled before the object goes. SetAudioConfig is the shared singleton that counts voice-over
 * and weapon ducking: PlayAudioStream raises and lowers the first, status callbacks the second.
 */
#include "framework/modules/audio/sound_behaviours.h"

#include <cmath>
#include <cstdio>

#include "audio/audio_system.h"
#include "framework/core/audio_asset_format.h"
#include "framework/core/camera_manager.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/modules/placement_matrix.h"
#include "framework/toolkits/time/time_toolkit.h"

namespace TULM::Framework::Modules {

namespace F = AudioAssetFormat;

namespace {

// Tolerance used by Microphone::SetMode to treat a boom fraction as exactly 0 or 1.
constexpr float kEpsilon = 1.1920929e-07f;

// The live entity of that id, or null.
Entity* FindEntity(const guid128_t& id) {
  // An unset id means "no target" and is answered without asking the simulation manager.
  if (id == guid128_t{0, 0, 0, 0}) return nullptr;
  SimManager* sim = SimManager::GetSingletonPtr();
  if (sim == nullptr) return nullptr;
  return _QueryInterface<Entity>(sim->FindBase(id), Entity::kClassId);
}

// The placement matrix of the system-command section, orthonormalised.
void ReadPlacement(const PXD::CAttributePacket& packet, ZwMatrix& out) {
  ReadPlacementMatrix(packet, out, true);
}

bool IsClear(const guid128_t& id) { return id == guid128_t{0, 0, 0, 0}; }


// The cast is unchecked; it relies on the lookup being given the mix type.
AudioMix* FindMix(const guid128_t& id) {
  return static_cast<AudioMix*>(AudioDataManager::FindResource(id, F::kTypeMIX));
}

}  // namespace

// --- PlaySound ---

PlaySound::PlaySound(const PXD::CAttributePacket& packet) : Base(packet) { _zwMatrixSetIdentity(&m_mat); }

// Stop detaches the callback itself, so both branches leave the sound manager without a pointer to
// this object.
PlaySound::~PlaySound() {
  if (m_hSound != 0 && (m_playSoundFlags & kKeepPlayingWhenDestroyed) == 0) {
    Stop();
  } else if (m_hSound != 0) {
    // The sound plays on without this object: it must not call back into it.
    TULM::Audio::SoundManager::SetPlaybackCallback(m_hSound, nullptr, nullptr);
  }
  ReleaseLinkedId(*this, m_playTargetMsg);
  ReleaseLinkedId(*this, m_stopTargetMsg);
  ReleaseLinkedId(*this, m_attachTargetMsg);
  ReleaseLinkedId(*this, m_postSpawn);
  // Stop unlinks the tick only on its own path. A sound left playing, or an attached object with
  // no sound, still has the tick linked at this point.
  UnLinkMsg(PXD::iMsgRunningTick);
}

PXD::CAttributeHandler* PlaySound::MakeNew(const PXD::CAttributePacket& packet) { return new PlaySound(packet); }

void PlaySound::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  ReadPlacement(packet, m_mat);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        m_playSoundFlags = it->GetAs_u32();
        break;
      case 1:
        RelinkMsg(*this, m_playTargetMsg, it->GetAs_char_ptr());
        break;
      case 2:
        RelinkMsg(*this, m_stopTargetMsg, it->GetAs_char_ptr());
        break;
      case 6:
        RelinkMsg(*this, m_attachTargetMsg, it->GetAs_char_ptr());
        break;
      // Command 3 takes precedence over command 4 in either order: 3 overwrites whatever is there,
      // while 4 fills only an empty id. A clear id in command 3 is ignored, so the one from
      // command 4 stays.
      case 3: {
        const guid128_t id = it->GetAs_PXDGUID();
        if (!IsClear(id)) m_scriptGuid = id;
        break;
      }
      case 4:
        if (IsClear(m_scriptGuid)) m_scriptGuid = it->GetAs_PXDGUID();
        break;
      case 5:
        m_guidTarget = it->GetAs_PXDGUID();
        break;
      case 7:
        m_location = it->GetAs_u32();
        break;
      default:
        break;
    }
  }
  // The target entity may not be spawned yet while attributes are read, so attaching waits for the
  // post-spawn message. The null test keeps a second packet from linking it again.
  if (!IsClear(m_guidTarget) || (m_playSoundFlags & kPlayAtPostSpawn) != 0) {
    if (m_postSpawn.IsNull()) RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
  }
}

// m_attached is kept apart from the entity pointer so that Update can tell an entity that has gone
// from one that was never attached. When the entity is not found, the earlier state stays as it
// was.
void PlaySound::Attach() {
  Entity* entity = FindEntity(m_guidTarget);
  if (entity == nullptr) return;
  m_attachEntity = entity;
  m_attached = 1;
  LinkMsgOnce(PXD::iMsgRunningTick);
}

void PlaySound::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_postSpawn)) {
    // Attach comes before Activate so that the first Update, run inside Activate, already places
    // the sound at the entity.
    Attach();
    if ((m_playSoundFlags & kPlayAtPostSpawn) != 0) Activate();
    // The link serves once; releasing it ends the wait for this message.
    ReleaseLinkedId(*this, m_postSpawn);
    return;
  }
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    Update();
    return;
  }
  if (msg.IsMsg(m_playTargetMsg)) {
    Activate();
    return;
  }
  if (msg.IsMsg(m_stopTargetMsg)) {
    Stop();
    return;
  }
  if (msg.IsMsg(m_attachTargetMsg)) {
    Attach();
    return;
  }
  Base::HandleEvents(msg);
}

// Only the class's own id is answered, and out is set to null for other ids, so callers can rely
// on it after a false return.
bool PlaySound::QueryInterface(std::uint32_t interfaceId, void*& out) {
  out = interfaceId == kClassId ? this : nullptr;
  return out != nullptr;
}

void PlaySound::Activate() {
  if (IsClear(m_scriptGuid)) return;
  // The object keeps a single handle. Overwriting it while a sound plays would leave that sound
  // running with no way to stop it from here.
  if (m_hSound != 0) Stop();
  TULM::Audio::PlaybackOpts options;
  options.SetDefaults();
  options.cb = &PlaySound::StatusCallback;
  options.pUserData = this;
  m_hSound = TULM::Audio::SoundManager::Play(m_scriptGuid, options);
  // Places the sound at once instead of on the next tick. For a sound that was never attached this
  // is its only placement, since the tick is linked in Attach alone.
  if (m_hSound != 0) Update();
}

// Picks the position in order: the live entity, else the placement matrix. An entity also replaces
// m_location, so the value read from the attributes is lost once one is attached.
void PlaySound::Update() {
  ZwV3d position = m_mat.pos;
  if (Entity* entity = m_attachEntity.Get()) {
    position = entity->GetPosition();
    // Attached but with no entity behind the pointer means the entity has gone, so the sound is
    // stopped instead of staying at its last place.
    m_location = entity->GetEmitterLocation();
  } else if (m_attached != 0) {
    Stop();
    return;
  }
  // Tested after the entity block, so a tick without a sound still refreshes m_location and still
  // notices that the entity has gone.
  if (m_hSound == 0) return;
  TULM::Audio::SoundManager::SetPosition(m_hSound, position);
  TULM::Audio::SoundManager::SetEmitterLocation(m_hSound, m_location);
}

void PlaySound::Stop() {
  if (m_hSound != 0) {
    // The callback goes first so that the stop cannot report back here. For the same reason the
    // handle has to be cleared by hand below.
    TULM::Audio::SoundManager::SetPlaybackCallback(m_hSound, nullptr, nullptr);
    TULM::Audio::SoundManager::Stop(m_hSound);
    m_hSound = 0;
  }
  if (m_attached != 0) {
    UnLinkMsg(PXD::iMsgRunningTick);
    m_attached = 0;
  }
}

void PlaySound::StatusCallback(std::uint32_t handle, TULM::Audio::TrackCallbackReason reason, void* userData) {
  auto* self = static_cast<PlaySound*>(userData);
  // The handle is compared because a late end report of an earlier sound must not clear the handle
  // of the one playing now.
  if (self != nullptr && reason == TULM::Audio::TRACK_CB_END && handle == self->m_hSound) self->m_hSound = 0;
}

// --- PlayAudioStream ---

PlayAudioStream::PlayAudioStream(const PXD::CAttributePacket& packet) : Base(packet) {
  _zwMatrixSetIdentity(&m_mat);
}

PlayAudioStream::~PlayAudioStream() {
  if (m_hStream != 0) {
    // The stop's status comes later, through a callback that must not reach
    // this object: the stop cancels it, and the ducking the stream held is
    // given back here instead.
    TULM::Audio::FadeOpts fade;
    fade.cancelCallbacks = true;
    TULM::Audio::StreamManager::Stop(m_hStream, fade);
    m_hStream = 0;
  }
  // m_duckHeld remembers that this stream raised the shared voice-over count. Without giving it
  // back here the count would stay up, and the ducking mix with it.
  if (m_duckHeld) {
    if (SetAudioConfig* config = SetAudioConfig::GetSingletonPtr()) config->DisableDuckingMix();
    m_duckHeld = false;
  }
  ReleaseLinkedId(*this, m_playMessage);
  ReleaseLinkedId(*this, m_stopMessage);
  UnLinkMsg(PXD::iMsgRunningTick);
}

PXD::CAttributeHandler* PlayAudioStream::MakeNew(const PXD::CAttributePacket& packet) {
  return new PlayAudioStream(packet);
}

void PlayAudioStream::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  ReadPlacement(packet, m_mat);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        RelinkMsg(*this, m_playMessage, it->GetAs_char_ptr());
        break;
      case 1:
        RelinkMsg(*this, m_stopMessage, it->GetAs_char_ptr());
        break;
      case 2:
        m_audioStreamGuid = it->GetAs_PXDGUID();
        break;
      case 3:
        m_spatialize = it->GetAs_u32() != 0 ? 1 : 0;
        break;
      case 4:
        m_location = it->GetAs_u32();
        break;
      default:
        break;
    }
  }
}

void PlayAudioStream::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    Update();
    return;
  }
  if (msg.IsMsg(m_playMessage)) {
    Activate();
    return;
  }
  if (msg.IsMsg(m_stopMessage)) {
    Stop();
    return;
  }
  Base::HandleEvents(msg);
}

// Unlike PlaySound, a second activation does not restart: it returns false while a stream handle
// is held. The header, options and file name must all be available before anything is started.
bool PlayAudioStream::Activate() {
  AudioDataManager* data = AudioDataManager::GetSingletonPtr();
  const AudioStreamAssetHeader* header = data != nullptr ? data->FindStreamById(m_audioStreamGuid) : nullptr;
  if (header == nullptr || m_hStream != 0) return false;
  if (!AudioStream::BuildStreamOpts(m_streamOpts, header)) return false;
  m_streamOpts.cbFunc = &PlayAudioStream::StreamCallback;
  m_streamOpts.pUserData = this;
  char fileName[128];
  if (!AudioStream::BuildStreamFilename(fileName, sizeof fileName, header)) return false;
  // A local handle receives the result, so m_hStream stays 0 when Play fails and a later message
  // can try again.
  std::uint32_t handle = 0;
  if (!TULM::Audio::StreamManager::Play(handle, fileName, m_streamOpts) || handle == 0) return false;
  m_hStream = handle;
  // A stream that is not spatialised gets neither a position nor a tick.
  if (m_spatialize != 0) {
    Update();
    // A stream that ends by itself clears only the handle in StreamCallback and leaves the tick
    // linked. The flag keeps the next activation from linking it twice.
    if (!m_tickLinked) {
      LinkMsg(PXD::iMsgRunningTick);
      m_tickLinked = true;
    }
  }
  return true;
}

// The handle is kept here; StreamCallback clears it on status 3. Until that report Activate
// refuses to start the stream again. If the manager does not accept the stop, the tick stays
// linked.
void PlayAudioStream::Stop() {
  if (m_hStream == 0) return;
  if (TULM::Audio::StreamManager::Stop(m_hStream, TULM::Audio::FadeOpts()) && m_tickLinked) {
    UnLinkMsg(PXD::iMsgRunningTick);
    m_tickLinked = false;
  }
}

void PlayAudioStream::Update() {
  if (m_hStream == 0) return;
  // The position is the object's own placement; a stream does not follow an entity as PlaySound
  // does.
  TULM::Audio::StreamManager::SetPosition(m_hStream, m_mat.pos);
  TULM::Audio::StreamManager::SetEmitterLocation(m_hStream, m_location);
}

// Runs on the stream manager's reports. With autoDuck set, status 2 takes a share of the
// voice-over ducking and status 3 or 4 gives it back; the handle is cleared by status 3 alone.
void PlayAudioStream::StreamCallback(std::uint32_t handle, std::int32_t status, void* userData) {
  auto* self = static_cast<PlayAudioStream*>(userData);
  if (self == nullptr) return;
  if (self->m_streamOpts.autoDuck) {
    if (SetAudioConfig* config = SetAudioConfig::GetSingletonPtr()) {
      if (status == 2) {
        // EnableDuckingMix returns false when no voice-over mix is loaded. The flag is then left
        // unset, so the destructor does not lower a count that this stream never raised.
        if (config->EnableDuckingMix()) self->m_duckHeld = true;
      } else if (status == 3 || status == 4) {
        config->DisableDuckingMix();
        self->m_duckHeld = false;
      }
    }
  }
  if (status == 3 && handle == self->m_hStream) self->m_hStream = 0;
}

// --- Microphone ---

Microphone::Microphone(const PXD::CAttributePacket& packet) : Base(packet) { LinkMsg(PXD::iMsgRunningPreTick); }

Microphone::~Microphone() {
  if (m_hMicrophone != 0) TULM::Audio::MicrophoneManager::FreeActiveMicrophone(m_hMicrophone);
  ReleaseLinkedId(*this, m_deactivateTargetMsg);
  ReleaseLinkedId(*this, m_activateTargetMsg);
  ReleaseLinkedId(*this, m_setAttachedEntityMsg);
  ReleaseLinkedId(*this, m_postSpawn);
  UnLinkMsg(PXD::iMsgRunningPreTick);
}

PXD::CAttributeHandler* Microphone::MakeNew(const PXD::CAttributePacket& packet) { return new Microphone(packet); }

void Microphone::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  // Set by the commands after which the placement mode is worked out again. SetMode runs once
  // after the loop, so the order of the commands does not matter and it sees all their values
  // together.
  bool modeCommand = false;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        m_guidTarget = it->GetAs_PXDGUID();
        modeCommand = true;
        break;
      case 1:
        m_isActive = it->GetAs_u32() != 0 ? 1 : 0;
        break;
      case 2:
        m_attachToActiveCamera = it->GetAs_u32() != 0 ? 1 : 0;
        modeCommand = true;
        break;
      case 3:
        m_playerID = it->GetAs_s32();
        modeCommand = true;
        break;
      case 4:
        m_boomFraction = it->GetAs_f32();
        modeCommand = true;
        break;
      case 5:
        RelinkMsg(*this, m_activateTargetMsg, it->GetAs_char_ptr());
        break;
      case 6:
        RelinkMsg(*this, m_deactivateTargetMsg, it->GetAs_char_ptr());
        break;
      case 7:
        RelinkMsg(*this, m_setAttachedEntityMsg, it->GetAs_char_ptr());
        break;
      default:
        break;
    }
  }
  // Until the post-spawn message the target is not known, and SetMode picks between the active
  // camera and a fixed place.
  if (!IsClear(m_guidTarget) && m_TargetEntity.Get() == nullptr && m_postSpawn.IsNull()) {
    RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
  }
  if (modeCommand) SetMode();
}

void Microphone::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningPreTick)) {
    Update();
    return;
  }
  if (msg.IsMsg(m_postSpawn)) {
    m_TargetEntity = FindEntity(m_guidTarget);
    ReleaseLinkedId(*this, m_postSpawn);
    // The mode was chosen without a target when the attributes were read, so it has to be chosen
    // again now.
    SetMode();
    return;
  }
  // The sender must pass a BasePtrMsgData, since the cast is not checked. With no data, or an
  // object that is not an Entity, the earlier target stays.
  if (msg.IsMsg(m_setAttachedEntityMsg)) {
    if (msg.pData != nullptr) {
      Base* named = static_cast<BasePtrMsgData*>(static_cast<IMsgData*>(msg.pData))->GetBase();
      if (Entity* entity = _QueryInterface<Entity>(named, Entity::kClassId)) m_TargetEntity = entity;
    }
    SetMode();
    return;
  }
  if (msg.IsMsg(m_activateTargetMsg)) {
    Activate();
    return;
  }
  if (msg.IsMsg(m_deactivateTargetMsg)) {
    Deactivate();
    return;
  }
  Base::HandleEvents(msg);
}

bool Microphone::QueryInterface(std::uint32_t interfaceId, void*& out) {
  out = interfaceId == kClassId ? this : nullptr;
  return out != nullptr;
}

void Microphone::SetMode() {
  const float b = m_boomFraction;
  const bool target = m_TargetEntity.Get() != nullptr;
  if (std::fabs(b) > kEpsilon) {
    if (target) {
      m_placementMode = std::fabs(b - 1.0f) > kEpsilon ? ON_BOOM : ON_TARGET;
    } else {
      m_placementMode = m_attachToActiveCamera != 0 ? ON_ACTIVE_CAMERA : FIXED;
    }
  } else if (m_attachToActiveCamera != 0) {
    m_placementMode = ON_ACTIVE_CAMERA;
  } else {
    m_placementMode = target ? ON_TARGET : FIXED;
  }
}

// The result tells whether the microphone is now really on a boom: with a target, 0.5 returns true
// but 0 and 1 return false. The fraction is stored in any case.
bool Microphone::SetBoomFraction(float fraction) {
  m_boomFraction = fraction;
  SetMode();
  return m_placementMode == ON_BOOM;
}

// Runs on each pre-tick: gives the microphone back while inactive, takes one when needed, then
// sends its position together with the camera's rotation and field of view.
void Microphone::Update() {
  using TULM::Audio::MicrophoneManager;
  if (m_isActive == 0) {
    if (m_hMicrophone != 0) MicrophoneManager::FreeActiveMicrophone(m_hMicrophone);
    return;
  }
  CameraManager* cameras = CameraManager::GetSingletonPtr();
  if (cameras == nullptr) return;
  // A microphone is taken only if the player's viewport exists; with one viewport, id 0 passes and
  // id 1 does not. A negative id skips the test. An attempt that fails is repeated on the next
  // pre-tick.
  if (m_hMicrophone == 0 &&
      (m_playerID < 0 || static_cast<std::uint32_t>(m_playerID) < cameras->GetNumViewports())) {
    MicrophoneManager::GetActiveMicrophone(m_hMicrophone);
  }
  if (m_hMicrophone == 0) return;
  // A negative player id uses the camera of viewport 0.
  const unsigned int v = static_cast<unsigned int>(m_playerID > 0 ? m_playerID : 0);
  const ZwV3d rotation = cameras->GetActiveCamRot(v);
  const float fov = cameras->GetActiveCamFov(v);
  const ZwV3d camera = cameras->GetActiveCamPos(v);
  Entity* entity = m_TargetEntity.Get();
  // An entity that is missing or not active counts as absent, and the modes that need one fall
  // back to the camera position without changing m_placementMode.
  const bool live = entity != nullptr && entity->IsActive();
  ZwV3d position{};
  switch (m_placementMode) {
    case ON_TARGET:
      position = live ? entity->GetPosition() : camera;
      break;
    case ON_ACTIVE_CAMERA:
      position = camera;
      break;
    case ON_BOOM:
      if (live) {
        const ZwV3d e = entity->GetPosition();
        const float t = m_boomFraction;
        // Moves from the camera towards the entity: camera x 10, entity x 20 and fraction 0.25
        // give 12.5. The fraction is not clamped, so 1.5 gives 25, beyond the entity.
        position = ZwV3d{camera.x + (e.x - camera.x) * t, camera.y + (e.y - camera.y) * t,
                         camera.z + (e.z - camera.z) * t};
      } else {
        position = camera;
      }
      break;
    default:
      // A fixed microphone is sent its own current position again, so only rotation and field of
      // view change; the origin is used if that position cannot be read.
      if (!MicrophoneManager::GetPosition(m_hMicrophone, position)) position = ZwV3d{};
      break;
  }
  MicrophoneManager::SetPosition(m_hMicrophone, position, rotation, fov);
}

// --- BoomOperator ---

BoomOperator::~BoomOperator() {
  ReleaseLinkedId(*this, m_eidSetBoomFraction);
  ReleaseLinkedId(*this, m_postSpawn);
}

PXD::CAttributeHandler* BoomOperator::MakeNew(const PXD::CAttributePacket& packet) {
  return new BoomOperator(packet);
}

void BoomOperator::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        m_guidMicrophone = it->GetAs_PXDGUID();
        break;
      case 1:
        m_fBoomFraction = it->GetAs_f32();
        break;
      case 2:
        RelinkMsg(*this, m_eidSetBoomFraction, it->GetAs_char_ptr());
        break;
      default:
        break;
    }
  }
  // The microphone may be spawned after this object, so it is looked up at post-spawn and not
  // here.
  if (!IsClear(m_guidMicrophone) && m_postSpawn.IsNull()) RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
}

void BoomOperator::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_postSpawn)) {
    SimManager* sim = SimManager::GetSingletonPtr();
    Base* found = sim != nullptr ? sim->FindBase(m_guidMicrophone) : nullptr;
    // The query keeps objects of another class out: Microphone::QueryInterface answers to its own
    // class id.
    m_pMicrophone = _QueryInterface<Microphone>(found, Microphone::kClassId);
    ReleaseLinkedId(*this, m_postSpawn);
    return;
  }
  if (msg.IsMsg(m_eidSetBoomFraction)) {
    // The fraction reaches the microphone only when this message arrives, not when it is read.
    // SetBoomFraction also chooses the placement mode again.
    if (Microphone* microphone = m_pMicrophone.Get()) microphone->SetBoomFraction(m_fBoomFraction);
    return;
  }
  Base::HandleEvents(msg);
}

bool BoomOperator::QueryInterface(std::uint32_t interfaceId, void*& out) {
  out = interfaceId == kClassId ? this : nullptr;
  return out != nullptr;
}

// --- SetAudioMix ---

SetAudioMix::~SetAudioMix() {
  ReleaseLinkedId(*this, m_targetName);
  ReleaseLinkedId(*this, m_stopTargetName);
}

PXD::CAttributeHandler* SetAudioMix::MakeNew(const PXD::CAttributePacket& packet) { return new SetAudioMix(packet); }

void SetAudioMix::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        RelinkMsg(*this, m_targetName, it->GetAs_char_ptr());
        break;
      case 1:
        RelinkMsg(*this, m_stopTargetName, it->GetAs_char_ptr());
        break;
      case 2:
        m_mixAssetGuid = it->GetAs_PXDGUID();
        break;
      case 3:
        m_bCombine = it->GetAs_u32() != 0 ? 1 : 0;
        break;
      case 4:
        m_bConditional = it->GetAs_u8() != 0 ? 1 : 0;
        break;
      default:
        break;
    }
  }
}

void SetAudioMix::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_targetName)) {
    Activate();
    return;
  }
  if (msg.IsMsg(m_stopTargetName)) {
    Deactivate();
    return;
  }
  Base::HandleEvents(msg);
}

// The mix is looked up on first use and again on later messages while it is missing. Combining
// adds it to the mixes in force, with the conditional flag passed on; otherwise SetMix is used,
// which ignores that flag. m_bActive records whether the call succeeded.
void SetAudioMix::Activate() {
  if (m_pMixAsset.Get() == nullptr) m_pMixAsset = FindMix(m_mixAssetGuid);
  AudioMix* mix = m_pMixAsset.Get();
  if (mix == nullptr) return;
  m_bActive = (m_bCombine != 0 ? mix->AddMix(m_bConditional != 0) : mix->SetMix()) ? 1 : 0;
}

// Only a mix that was added can be taken off again. One applied with SetMix stays in force, and
// m_bActive stays set.
void SetAudioMix::Deactivate() {
  AudioMix* mix = m_pMixAsset.Get();
  if (m_bActive == 0 || m_bCombine == 0 || mix == nullptr) return;
  mix->RemoveMix();
  m_bActive = 0;
}

// --- SetDspEffect ---

SetDspEffect::~SetDspEffect() {
  ReleaseLinkedId(*this, m_enableMessage);
  ReleaseLinkedId(*this, m_disableMessage);
}

PXD::CAttributeHandler* SetDspEffect::MakeNew(const PXD::CAttributePacket& packet) {
  return new SetDspEffect(packet);
}

void SetDspEffect::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        RelinkMsg(*this, m_enableMessage, it->GetAs_char_ptr());
        break;
      case 1:
        RelinkMsg(*this, m_disableMessage, it->GetAs_char_ptr());
        break;
      case 23:
        m_softwareEffectGuid = it->GetAs_PXDGUID();
        break;
      case 24:
        m_globalSoftwareEffectReturn = it->GetAs_f32();
        break;
      default:
        break;
    }
  }
}

void SetDspEffect::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_enableMessage)) {
    // The effect is resolved when first enabled and the pointer is kept for later messages.
    if (!IsClear(m_softwareEffectGuid) && m_pSoftwareEffect.Get() == nullptr) {
      m_pSoftwareEffect = static_cast<DspEffect*>(AudioDataManager::FindResource(m_softwareEffectGuid, F::kTypeFX));
    }
    if (DspEffect* effect = m_pSoftwareEffect.Get()) effect->Activate(m_globalSoftwareEffectReturn);
    return;
  }
  if (msg.IsMsg(m_disableMessage)) {
    // This switches off all global effects, including those enabled by other objects, and needs no
    // effect of its own to be loaded.
    TULM::Audio::System::DisableAllGlobalEffects();
    return;
  }
  Base::HandleEvents(msg);
}

// --- SetAudioConfig ---

SetAudioConfig::SetAudioConfig() { AudioManager::SetLevelCloseHook(&SetAudioConfig::LevelCloseHook); }

SetAudioConfig::~SetAudioConfig() {
  // LevelClose removes the status callbacks that carry this object's pointer, so it must run
  // before the object goes.
  LevelClose();
  AudioManager::SetLevelCloseHook(nullptr);
}

// The hook takes no argument, so it finds the object through the singleton and does nothing when
// there is none.
void SetAudioConfig::LevelCloseHook() {
  if (SetAudioConfig* config = GetSingletonPtr()) config->LevelClose();
}

bool SetAudioConfig::ClassHandler(std::uint32_t, const guid128_t&, std::uint32_t, const PXD::CAttributePacket& packet,
                                  std::uint32_t operation) {
  SetAudioConfig* config = GetSingletonPtr();
  // Operations 0 and 1 are handled alike, by reading the packet; higher ones are refused.
  if (config == nullptr || operation > 1) return false;
  config->HandleAttributes(packet);
  return true;
}

void SetAudioConfig::HandleAttributes(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        m_configGuid = it->GetAs_PXDGUID();
        break;
      case 1:
        m_pauseMixGuid = it->GetAs_PXDGUID();
        // Dropping the old pointer is what makes the lookup after the loop fetch the mix for the
        // new id, since that lookup skips pointers that are already set.
        m_pPauseMix.ClearSafePtr();
        break;
      case 2:
        m_voDuckingMixGuid = it->GetAs_PXDGUID();
        m_pVoDuckingMix.ClearSafePtr();
        break;
      case 3:
        m_wpnDuckingMixGuid = it->GetAs_PXDGUID();
        m_pWpnDuckingMix.ClearSafePtr();
        break;
      case 4: {
        const char* name = it->GetAs_char_ptr();
        m_hWpnMixGroup = name != nullptr && name[0] != '\0' ? TULM::Common::HashString_SDBM(name) : 0;
        break;
      }
      case 5:
        RelinkMsg(*this, m_wpnDuckActivateName, it->GetAs_char_ptr());
        break;
      case 6:
        RelinkMsg(*this, m_wpnDuckDeactivateName, it->GetAs_char_ptr());
        break;
      default:
        break;
    }
  }
  LinkMsgOnce(PXD::iMsgSetRunningMode);
  LinkMsgOnce(PXD::iMsgSetPausedMode);
  if (m_pPauseMix.Get() == nullptr) m_pPauseMix = FindMix(m_pauseMixGuid);
  if (m_pVoDuckingMix.Get() == nullptr) m_pVoDuckingMix = FindMix(m_voDuckingMixGuid);
  if (m_pWpnDuckingMix.Get() == nullptr) {
    m_pWpnDuckingMix = FindMix(m_wpnDuckingMixGuid);
    // The callbacks serve weapon ducking alone, so they are added only once its mix is loaded. The
    // flag keeps a further packet from adding them twice, and LevelClose clears it so that the
    // next level can add them again.
    if (m_pWpnDuckingMix.Get() != nullptr && m_WpnCallbacksSet == 0) {
      TULM::Audio::SoundManager::AddStatusCallback(&SetAudioConfig::SoundStatusCallback, this);
      TULM::Audio::StreamManager::AddStatusCallback(&SetAudioConfig::StreamStatusCallback, this);
      m_WpnCallbacksSet = 1;
    }
  }
}

void SetAudioConfig::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgSetPausedMode)) {
    if (AudioMix* mix = m_pPauseMix.Get()) mix->AddMix(false);
    m_gameMode = 2;
    return;
  }
  if (msg.IsMsg(PXD::iMsgSetRunningMode)) {
    // The pause mix is removed only when leaving mode 2, so a running message in mode 0 or 1
    // removes nothing.
    if (m_gameMode == 2) {
      if (AudioMix* mix = m_pPauseMix.Get()) mix->RemoveMix();
    }
    m_gameMode = 1;
    return;
  }
  // The weapon-duck messages are linked; their arrival changes nothing.
}

// Called by the level-close hook and by the destructor, so it may run twice in a row; the link
// tests and the callback flag make the second run harmless for links and callbacks.
void SetAudioConfig::LevelClose() {
  if (IsLinked(PXD::iMsgSetRunningMode)) UnLinkMsg(PXD::iMsgSetRunningMode);
  if (IsLinked(PXD::iMsgSetPausedMode)) UnLinkMsg(PXD::iMsgSetPausedMode);
  if (m_WpnCallbacksSet != 0) {
    TULM::Audio::SoundManager::RemoveStatusCallback(&SetAudioConfig::SoundStatusCallback, this);
    TULM::Audio::StreamManager::RemoveStatusCallback(&SetAudioConfig::StreamStatusCallback, this);
    m_WpnCallbacksSet = 0;
  }
  ReleaseLinkedId(*this, m_wpnDuckActivateName);
  ReleaseLinkedId(*this, m_wpnDuckDeactivateName);
  m_pConfig.ClearSafePtr();
  m_pPauseMix.ClearSafePtr();
  m_pVoDuckingMix.ClearSafePtr();
  m_pWpnDuckingMix.ClearSafePtr();
  m_configGuid = m_pauseMixGuid = m_voDuckingMixGuid = m_wpnDuckingMixGuid = guid128_t{0, 0, 0, 0};
  m_gameMode = 0;
  m_voDuckingRefCount = 0;
  m_wpnDuckingRefCount = 0;
  m_ActiveDucking = NoDucking;
}

// Counts the holders of the voice-over ducking and applies the mix for the first one. While weapon
// ducking is on, the holder is only counted; DisableWeaponDuckingMix applies the mix later if the
// count is still above 0.
bool SetAudioConfig::EnableDuckingMix() {
  AudioMix* mix = m_pVoDuckingMix.Get();
  if (mix == nullptr) return false;
  if (m_voDuckingRefCount == 0 && m_wpnDuckingRefCount == 0) {
    mix->AddMix(false);
    m_ActiveDucking = VoiceOverDucking;
  }
  ++m_voDuckingRefCount;
  return true;
}

bool SetAudioConfig::DisableDuckingMix() {
  AudioMix* mix = m_pVoDuckingMix.Get();
  if (mix == nullptr || m_voDuckingRefCount <= 0) return false;
  // While weapon ducking is on the voice-over mix is not in force, so the count drops but there is
  // nothing to remove.
  if (--m_voDuckingRefCount == 0 && m_wpnDuckingRefCount == 0) {
    mix->RemoveMix();
    m_ActiveDucking = NoDucking;
  }
  return true;
}

// Weapon ducking takes precedence over voice-over ducking. The first weapon holder swaps the
// voice-over mix for the weapon mix but leaves the voice-over count alone, so that mix can come
// back afterwards.
bool SetAudioConfig::EnableWeaponDuckingMix() {
  AudioMix* mix = m_pWpnDuckingMix.Get();
  if (mix == nullptr) return false;
  if (m_wpnDuckingRefCount == 0) {
    if (m_voDuckingRefCount > 0) {
      if (AudioMix* vo = m_pVoDuckingMix.Get()) vo->RemoveMix();
    }
    mix->AddMix(false);
    m_ActiveDucking = WeaponDucking;
    // Taken for the first holder only, so the watchdog measures from the start of the ducking and
    // further weapon sounds do not extend it.
    m_wpnDuckStartTime = TULM::Time::g_elapsedTimeMSec;
  }
  ++m_wpnDuckingRefCount;
  return true;
}

bool SetAudioConfig::DisableWeaponDuckingMix() {
  AudioMix* mix = m_pWpnDuckingMix.Get();
  if (mix == nullptr || m_wpnDuckingRefCount <= 0) return false;
  // Example: with one voice-over and two weapon holders, the first call leaves the weapon count at
  // 1 and changes no mix. The second removes the weapon mix and puts the voice-over mix back, as
  // its count is still 1.
  if (--m_wpnDuckingRefCount == 0) {
    mix->RemoveMix();
    m_wpnDuckStartTime = 0;
    AudioMix* vo = m_pVoDuckingMix.Get();
    if (m_voDuckingRefCount > 0 && vo != nullptr) {
      vo->AddMix(false);
      m_ActiveDucking = VoiceOverDucking;
    } else {
      m_ActiveDucking = NoDucking;
    }
  }
  return true;
}

// True when the category's mixer group equals the configured weapon group; category 0 is rejected
// without asking the mixer.
bool SetAudioConfig::InWeaponGroup(std::uint32_t mixCategory) const {
  std::uint32_t group = 0;
  return mixCategory != 0 && TULM::Audio::Mixer::GetGroupName(mixCategory, group) && group == m_hWpnMixGroup;
}

// Reports for sounds in the weapon group raise the ducking when primed and lower it at the end.
// Reports for other sounds serve to run the timeout check, so it runs only when such a report
// arrives.
void SetAudioConfig::SoundStatusCallback(std::uint32_t handle, TULM::Audio::TrackCallbackReason reason,
                                         void* userData) {
  auto* self = static_cast<SetAudioConfig*>(userData);
  if (self == nullptr) return;
  if (self->InWeaponGroup(TULM::Audio::SoundManager::GetMixCategoryFromHandle(handle))) {
    if (reason == TULM::Audio::TRACK_CB_PRIMED) {
      self->EnableWeaponDuckingMix();
    } else if (reason == TULM::Audio::TRACK_CB_END) {
      self->DisableWeaponDuckingMix();
    }
    return;
  }
  // Watchdog: a weapon ducking whose end report never came.
  if (self->m_ActiveDucking == WeaponDucking &&
      TULM::Time::g_elapsedTimeMSec - self->m_wpnDuckStartTime >= kWeaponDuckingTimeoutMs) {
    // Setting the count to 1 makes the next call reach 0 and do the full removal. With three
    // holders a plain call would leave 2 and keep the mix on.
    self->m_wpnDuckingRefCount = 1;
    self->DisableWeaponDuckingMix();
  }
}

// Does for streams what SoundStatusCallback does for sounds, without the timeout check. Status 5
// raises the count and 0, 3 or 4 lower it. Lowering at 0 has no effect, because
// DisableWeaponDuckingMix refuses to go below it.
void SetAudioConfig::StreamStatusCallback(std::uint32_t handle, std::int32_t status, void* userData) {
  auto* self = static_cast<SetAudioConfig*>(userData);
  if (self == nullptr || !self->InWeaponGroup(TULM::Audio::StreamManager::GetMixCategoryFromHandle(handle))) return;
  if (status == 5) {
    self->EnableWeaponDuckingMix();
  } else if (status == 0 || status == 3 || status == 4) {
    self->DisableWeaponDuckingMix();
  }
}

}  // namespace TULM::Framework::Modules
