/*
 * Plays a scripted voice-over line once the stream manager permits it. Activate asks for
 * permission: a grant plays at once, while a queued request sets m_bVoiceoverPending and is
 * settled later in PermissionCallback. Play then borrows a free playback instance and keeps its
 * stream handle in m_hStream. The manager and the instance hold raw pointers to this object, so
 * the destructor withdraws the request and the callbacks before it stops the stream.
 */
#include "modules/dialog/play_voiceover.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "modules/dialog/voiceover_stream_manager.h"

namespace TULM::Modules {

// The gaps between the bases leave room for the offset: class 3 with offset 50 gives 2050, while
// class 2 with offset 1000 reaches 2000 and ties with class 3.
std::uint32_t PlayVoiceover::PriorityBase(std::uint32_t priorityClass) {
  switch (priorityClass) {
    case LOWER_THAN_AMBIENT:
      return 400;
    case LOWER_THAN_CHATTER:
      return 1000;
    case HIGHER_THAN_CHATTER:
      return 2000;
    case HIGHER_THAN_F2F:
      return 2600;
    default:
      return 0;
  }
}

PlayVoiceover::PlayVoiceover(const PXD::CAttributePacket& packet) : PlayAudioStream(packet) {}

PlayVoiceover::~PlayVoiceover() {
  if (VoiceoverStreamManager* manager = VoiceoverStreamManager::GetSingletonPtr())
    manager->RemoveAnyPendingRequests(&PlayVoiceover::PermissionCallback, this);
  // The line's end must not reach this object; the instance then ends the
  // stream's life on its own, so the base has no stream left to cancel.
  VoiceoverStreamManager::RemoveAnyStatusCallbacks(this);
  VoiceoverStatusCallbackFunctor::ClearCallbacks(this);
  if (m_hStream != 0) {
    Stop();
    m_hStream = 0;
  }
}

PXD::CAttributeHandler* PlayVoiceover::MakeNew(const PXD::CAttributePacket& packet) { return new PlayVoiceover(packet); }

void PlayVoiceover::HandleAttributes(const PXD::CAttributePacket& packet) {
  PlayAudioStream::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        m_priorityClass = it->GetAs_u32();
        break;
      case 1:
        m_priorityOffset = it->GetAs_u32();
        break;
      case 2:
        m_timeout = it->GetAs_f32();
        break;
      default:
        break;
    }
  }
  // Computed after the loop so that class and offset may come in either order, or only one of
  // them.
  m_priority = PriorityBase(m_priorityClass) + m_priorityOffset;
}

bool PlayVoiceover::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return PlayAudioStream::QueryInterface(interfaceId, out);
}

void PlayVoiceover::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    PlayAudioStream::Update();
    return;
  }
  if (msg.IsMsg(m_playMessage)) {
    Activate();
    return;
  }
  if (msg.IsMsg(m_stopMessage)) {
    PlayAudioStream::Stop();
    return;
  }
  PlayAudioStream::HandleEvents(msg);
}

bool PlayVoiceover::Activate() {
  VoiceoverStreamManager* manager = VoiceoverStreamManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  switch (manager->RequestPermissionToSpeak(nullptr, m_priority, m_timeout, &PlayVoiceover::PermissionCallback, this)) {
    case VoiceoverStreamManager::kGranted:
      Play();
      break;
    case VoiceoverStreamManager::kQueued:
      m_bVoiceoverPending = true;
      break;
    default:
      break;
  }
  return false;
}

void PlayVoiceover::PermissionCallback(std::uint32_t status, void* userData) {
  auto* self = static_cast<PlayVoiceover*>(userData);
  if (self == nullptr) return;
  // A grant counts only while a request is pending; the flag is cleared before Play, so one
  // request starts at most one line.
  if (status == VoiceoverStreamManager::kGranted && self->m_bVoiceoverPending) {
    self->m_bVoiceoverPending = false;
    self->Play();
  } else if (status == VoiceoverStreamManager::kRefused || status == VoiceoverStreamManager::kTimedOut) {
    self->m_bVoiceoverPending = false;
  }
}

void PlayVoiceover::Play() {
  VoiceoverStreamManager* manager = VoiceoverStreamManager::GetSingletonPtr();
  VoiceoverPlaybackInstance* instance = manager != nullptr ? manager->GetPlaybackInstance() : nullptr;
  // A grant does not reserve a voice; if none is free by now, the line is not played.
  if (instance == nullptr) return;
  instance->SetPriority(m_priority);
  // The instance copies this functor, so the local one may go out of scope.
  const VoiceoverStatusCallbackFunctor functor(&PlayAudioStream::StreamCallback, this);
  instance->Play(&m_audioStreamGuid, functor, nullptr, 0, 1.0f);
  m_hStream = instance->m_hAudioStream;
}

}  // namespace TULM::Modules
