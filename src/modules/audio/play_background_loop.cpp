/*
 * Plays a left and a right sound whose pitch and volume drift between random targets. Activate
 * starts the sounds that have no handle yet and sets up a drift from m_last to m_next; the running
 * tick calls Update, which moves along it and calls Activate again when its time is up. Stop
 * replaces the drift by a fade to silence, and Update calls it a second time to end the sounds.
 * The tick stays linked only while the object is active.
 */
#include "modules/audio/play_background_loop.h"

#include <cmath>
#include <cstring>

#include "audio/audio_system.h"
#include "foundation/rand_float.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/time/time_toolkit.h"

namespace TULM::Modules {

namespace {

float Now() { return Time::g_elapsedTimeInSec; }

float Between(float low, float high) { return low + RandFloat() * (high - low); }

// The first word of a message's payload as seconds; `keep` without one.
float PayloadSeconds(const PXD::CMsg& msg, float keep) {
  if (msg.pData == nullptr) return keep;
  float seconds;
  std::memcpy(&seconds, msg.pData, sizeof seconds);
  return seconds;
}

}  // namespace

PlayBackgroundLoop::PlayBackgroundLoop(const PXD::CAttributePacket& packet) : Base(packet) {}

PlayBackgroundLoop::~PlayBackgroundLoop() {
  // Stop is not used here because it may begin a fade, and a fade needs ticks that a destroyed
  // object will not get.
  StopSounds();
  if (m_bTickLinked) UnLinkMsg(PXD::iMsgRunningTick);
  for (PXD::CEventId* id : {&m_playTargetMsg, &m_stopTargetMsg, &m_fadeInMsg, &m_fadeOutMsg, &m_postSpawn})
    Framework::Modules::ReleaseLinkedId(*this, *id);
}

PXD::CAttributeHandler* PlayBackgroundLoop::MakeNew(const PXD::CAttributePacket& packet) {
  return new PlayBackgroundLoop(packet);
}

void PlayBackgroundLoop::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kFlags:
        m_playSoundFlags = it->GetAs_u32();
        break;
      case kPlayMessage:
        Framework::Modules::RelinkMsg(*this, m_playTargetMsg, it->GetAs_char_ptr());
        break;
      case kStopMessage:
        Framework::Modules::RelinkMsg(*this, m_stopTargetMsg, it->GetAs_char_ptr());
        break;
      case kMinCycle:
        m_minCycle = it->GetAs_f32();
        break;
      case kMaxCycle:
        m_maxCycle = it->GetAs_f32();
        break;
      case kMinPitch:
        m_minPitch = it->GetAs_f32();
        break;
      case kMaxPitch:
        m_maxPitch = it->GetAs_f32();
        break;
      case kMinVolume:
        m_minVolume = it->GetAs_f32();
        break;
      case kMaxVolume:
        m_maxVolume = it->GetAs_f32();
        break;
      case kFadeInSeconds:
        m_fadeInDuration = it->GetAs_f32();
        break;
      case kFadeOutSeconds:
        m_fadeOutDuration = it->GetAs_f32();
        break;
      case kLeftSound:
      case kRightSound: {
        const Common::guid128_t id = it->GetAs_PXDGUID();
        // A clear id is ignored, so the sound set earlier stays. A new id does not affect a sound
        // that is already playing, since Activate skips sounds with a handle.
        if (!id.IsClear()) (it->GetCommandId() == kLeftSound ? m_left : m_right).m_scriptGuid = id;
        break;
      }
      case kFadeInMessage:
        Framework::Modules::RelinkMsg(*this, m_fadeInMsg, it->GetAs_char_ptr());
        break;
      case kFadeOutMessage:
        Framework::Modules::RelinkMsg(*this, m_fadeOutMsg, it->GetAs_char_ptr());
        break;
      case kEmitterLocation:
        m_left.m_location = m_right.m_location = it->GetAs_u32();
        break;
      default:
        break;
    }
  }
  if ((m_playSoundFlags & kFlagPlayAfterSpawn) != 0 && m_postSpawn.IsNull())
    Framework::Modules::RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
}

void PlayBackgroundLoop::HandleEvents(PXD::CMsg& msg) {
  if (m_bTickLinked && msg.IsMsg(PXD::iMsgRunningTick)) {
    Update();
  } else if (m_postSpawn.IsValid() && msg.IsMsg(m_postSpawn)) {
    if (!m_bSpawned) Activate();  // once
    m_bSpawned = true;
  } else if (m_playTargetMsg.IsValid() && msg.IsMsg(m_playTargetMsg)) {
    Activate();
  } else if (m_stopTargetMsg.IsValid() && msg.IsMsg(m_stopTargetMsg)) {
    Stop();
  } else if (m_fadeInMsg.IsValid() && msg.IsMsg(m_fadeInMsg)) {
    // The payload replaces the stored duration, so later starts use it too until another message
    // or packet changes it.
    m_fadeInDuration = PayloadSeconds(msg, m_fadeInDuration);
    Activate();
  } else if (m_fadeOutMsg.IsValid() && msg.IsMsg(m_fadeOutMsg)) {
    m_fadeOutDuration = PayloadSeconds(msg, m_fadeOutDuration);
    Stop();
  } else {
    Base::HandleEvents(msg);
  }
}

void PlayBackgroundLoop::Activate() {
  const float now = Now();
  m_last = m_next;
  m_current = m_last;
  m_last.m_time = m_current.m_time = now;
  if (m_active == 0 && m_fadeInDuration >= kEpsilon) {
    // m_current was copied before this, so it still holds the old volume. Update compares against
    // it and sends the 0 when the two differ; the volume then rises from silence to the random one
    // chosen below.
    m_last.m_volume = 0.0f;
    m_next.m_time = now + m_fadeInDuration;
  } else if (m_fadingOut != 0) {
    m_fadingOut = 0;
    m_next.m_time = m_last.m_time + m_fadeInDuration;
  } else {
    m_next.m_time = m_last.m_time + Between(m_minCycle, m_maxCycle);
  }
  // A drift that would end before it starts (negative cycles or fade)
  // ends now instead of starting another at once, for ever.
  if (m_next.m_time < now) m_next.m_time = now;
  m_next.m_pitch = Between(m_minPitch, m_maxPitch);
  m_next.m_volume = Between(m_minVolume, m_maxVolume);
  for (Sound* sound : {&m_left, &m_right}) {
    // Sounds that already have a handle play on, so a new drift does not restart them. One that
    // failed to start has handle 0 and is tried again with the next drift, as long as the other
    // one plays.
    if (!sound->m_scriptGuid.IsValid() || sound->m_scriptGuid.IsClear() || sound->m_hSound != 0) continue;
    sound->m_hSound = Audio::SoundManager::Play(sound->m_scriptGuid, Audio::PlaybackOpts{});
    if (sound->m_hSound != 0) Audio::SoundManager::SetEmitterLocation(sound->m_hSound, sound->m_location);
  }
  m_active = m_left.m_hSound != 0 || m_right.m_hSound != 0 ? 1 : 0;
  if (m_active == 0) return;
  if (!m_bTickLinked) {
    LinkMsg(PXD::iMsgRunningTick);
    m_bTickLinked = true;
  }
  m_fadingOut = 0;
  Update();
}

void PlayBackgroundLoop::Stop() {
  // A first call while playing begins the fade and returns. A second one, from a message or from
  // Update when the fade has run out, finds m_fadingOut set and ends the sounds at once, as does a
  // fade-out of zero length.
  if (m_active != 0 && m_fadingOut == 0 && m_fadeOutDuration > kEpsilon) {
    const float now = Now();
    m_fadingOut = 1;
    m_last = m_next;
    m_current = m_last;
    m_last.m_time = m_current.m_time = now;
    m_next.m_time = now + m_fadeOutDuration;
    m_next.m_pitch = Between(m_minPitch, m_maxPitch);
    m_next.m_volume = 0.0f;
    Update();
    return;
  }
  StopSounds();
  if (m_bTickLinked) {
    UnLinkMsg(PXD::iMsgRunningTick);
    m_bTickLinked = false;
  }
  // Cleared targets keep the next start from inheriting this run's values, and m_active at 0 lets
  // it fade in again.
  m_last = m_current = m_next = Target{};
  m_active = 0;
  m_fadingOut = 0;
}

void PlayBackgroundLoop::Update() {
  if (m_active == 0) return;
  const float now = Now();
  m_current.m_time = now;
  if (now > m_next.m_time) {
    if (m_fadingOut != 0) {
      Stop();
    } else {
      Activate();
    }
    return;
  }
  const float span = m_next.m_time - m_last.m_time;
  // From time 10 to 14 and volume 0.4 to 0.8, a tick at 11 gives f = 0.25 and volume 0.5. A span
  // near zero cannot be divided by, so f stays 0, the start of the drift.
  const float f = span > kEpsilon ? (now - m_last.m_time) / span : 0.0f;
  const float pitch = m_last.m_pitch + f * (m_next.m_pitch - m_last.m_pitch);
  // Within a drift, m_current takes a new pitch only when one is sent, so steps below kEpsilon add
  // up over the ticks until the difference is large enough. The volume below works the same way.
  if (std::fabs(pitch - m_current.m_pitch) > kEpsilon) {
    for (const Sound* sound : {&m_left, &m_right})
      if (sound->m_hSound != 0) Audio::SoundManager::SetPitch(sound->m_hSound, pitch);
    m_current.m_pitch = pitch;
  }
  const float volume = m_last.m_volume + f * (m_next.m_volume - m_last.m_volume);
  if (std::fabs(volume - m_current.m_volume) > kEpsilon) {
    for (const Sound* sound : {&m_left, &m_right})
      if (sound->m_hSound != 0) Audio::SoundManager::SetVolume(sound->m_hSound, volume);
    m_current.m_volume = volume;
  }
}

void PlayBackgroundLoop::StopSounds() {
  for (Sound* sound : {&m_left, &m_right}) {
    if (sound->m_hSound != 0) Audio::SoundManager::Stop(sound->m_hSound);
    // With the handle back at 0, the next Activate starts the sound anew.
    sound->m_hSound = 0;
  }
}

}  // namespace TULM::Modules
