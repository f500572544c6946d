/*
 * Decides which chatter message a payphone may ring with and hands it out when the player answers.
 * A PhoneMessage takes its event ids and settings from attributes; when its activate or deactivate
 * event arrives, it passes itself to PhoneMessageManager, which keeps a plain pointer by message
 * type. The running tick counts down the active message's delay and lifetime, and ShouldPhoneRing
 * weighs those timers, the mission state and a shared time stamp that spaces the rings. Playing
 * the line and sending the output event are calls separate from AnswerPhone.
 */
#include "modules/broadcast/phone_message_manager.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/chatter_playback_manager.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/missions/hit_mission_generation_system.h"
#include "modules/missions/mission_manager.h"

namespace TULM::Modules {

// ---- messages ----

PhoneMessage::PhoneMessage(const PXD::CAttributePacket& packet) : Base(packet) {}

PhoneMessage::~PhoneMessage() {
  // Both dialogue managers and the functor's callback list can refer to this object, and the phone
  // manager can hold it as its current message, so each tie is cut before the object goes away.
  // The null checks cover a manager that does not exist at that moment.
  VoiceoverStreamManager::RemoveAnyStatusCallbacks(this);
  if (ChatterPlaybackManager* chatter = ChatterPlaybackManager::GetSingletonPtr())
    chatter->RemoveAnyStatusCallbacks(this);
  VoiceoverStatusCallbackFunctor::ClearCallbacks(this);
  Framework::Modules::ReleaseLinkedId(*this, m_ActivateEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_DeactivateEvent);
  // The output event is sent but not listened for by this object, so it needs no unlinking, unlike
  // the two above.
  Framework::Modules::ReleaseRegisteredId(m_OutputEvent);
  if (PhoneMessageManager* phones = PhoneMessageManager::GetSingletonPtr()) phones->DeactivateMessage(this);
}

PXD::CAttributeHandler* PhoneMessage::MakeNew(const PXD::CAttributePacket& packet) { return new PhoneMessage(packet); }

bool PhoneMessage::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    // The class has two bases, so the address stored is that of the whole PhoneMessage, and the
    // caller must cast the void pointer back to exactly that type.
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void PhoneMessage::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kActivateMessage:
        Framework::Modules::RelinkMsg(*this, m_ActivateEvent, it->GetAs_char_ptr());
        break;
      case kDeactivateMessage:
        Framework::Modules::RelinkMsg(*this, m_DeactivateEvent, it->GetAs_char_ptr());
        break;
      case kChatGroup:
        // Holds the chat group's name: Play hashes it to find the line, and the log prints it to
        // identify the message.
        m_MessageID = it->GetAs_char_ptr();
        break;
      case kChatterAsset:
        m_chatterGUID = it->GetAs_PXDGUID();
        m_chatGUID = m_chatterGUID;
        break;
      case kType:
        m_MessageType = static_cast<std::uint16_t>(it->GetAs_u32());
        break;
      case kDelayMinutes:
        m_DelayTime = static_cast<std::uint16_t>(it->GetAs_u32());
        break;
      case kLifetimeMinutes:
        m_Lifetime = static_cast<std::uint16_t>(it->GetAs_u32());
        break;
      case kOutputMessage:
        Framework::Modules::ReplaceRegistration(m_OutputEvent, it->GetAs_char_ptr());
        break;
      case kPassiveCanRing:
        m_bPassiveMsgCanRing = it->GetAs_u32() != 0;
        break;
      default:
        break;
    }
  }
}

void PhoneMessage::HandleEvents(PXD::CMsg& msg) {
  PhoneMessageManager* phones = PhoneMessageManager::GetSingletonPtr();
  if (phones == nullptr) return;
  if (msg.IsMsg(m_ActivateEvent)) {
    phones->ActivateMessage(this);
  } else if (msg.IsMsg(m_DeactivateEvent)) {
    phones->DeactivateMessage(this);
  }
}

std::uint32_t PhoneMessage::Play(Framework::Entity* speaker, const VoiceoverStatusCallbackFunctor& functor) {
  if (speaker == nullptr) return 0;
  const std::uint32_t group = ChatterPlaybackManager::GetChatGroupHash(m_MessageID.c_str());
  return SayChatter(speaker, group, kPriority, functor, kFlags, false, false) ? 1 : 0;
}

// ---- manager ----

PhoneMessageManager::PhoneMessageManager() { LinkMsg(PXD::iMsgRunningTick); }

PhoneMessageManager::~PhoneMessageManager() { UnLinkMsg(PXD::iMsgRunningTick); }

void PhoneMessageManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) UpdateDelayTime(Time::g_simFrameTimeInSec);
}

void PhoneMessageManager::ActivateMessage(PhoneMessage* msg) {
  if (msg == nullptr) return;
  if (msg->m_MessageType == PhoneMessage::kActive) {
    // Both timers start now and run side by side, so the lifetime counts from activation and not
    // from the first ring. Delay 2 and lifetime 5 give 120 s and 300 s, which leaves 180 s for
    // ringing. A lifetime no longer than the delay ends the message before it can ring, except 0,
    // which means no expiry. An active message already held is replaced.
    m_timeBeforeRing = 60.0f * static_cast<float>(msg->m_DelayTime);
    m_timeBeforeDie = 60.0f * static_cast<float>(msg->m_Lifetime);
    m_bInfiniteLifetime = m_timeBeforeDie == 0.0f;
    m_activeMessage = msg;
    if (m_bInfiniteLifetime)
      ChatterPlaybackManager::ReportChannel().Print("Phone: active message \"%s\" rings in %.0f s, never expires\n",
                                                    msg->m_MessageID.c_str(), m_timeBeforeRing);
    else
      ChatterPlaybackManager::ReportChannel().Print("Phone: active message \"%s\" rings in %.0f s, expires in %.0f s\n",
                                                    msg->m_MessageID.c_str(), m_timeBeforeRing, m_timeBeforeDie);
  } else if (msg->m_MessageType == PhoneMessage::kPassive) {
    m_passiveMessage = msg;
    // Copied so that AnswerPhone can stop the ringing without changing the message; activating it
    // again restores the setting.
    m_bPassiveMsgShouldRing = msg->m_bPassiveMsgCanRing;
    ChatterPlaybackManager::ReportChannel().Print("Phone: passive message \"%s\" waits%s\n", msg->m_MessageID.c_str(),
                                                  m_bPassiveMsgShouldRing ? ", ringing" : "");
  }
}

// Compares pointers only, so a message that is not held, or has since been replaced, leaves the
// current one alone. The timers are not reset here; ActivateMessage sets them afresh.
void PhoneMessageManager::DeactivateMessage(PhoneMessage* msg) {
  if (msg == nullptr) return;
  if (m_activeMessage == msg) m_activeMessage = nullptr;
  if (m_passiveMessage == msg) m_passiveMessage = nullptr;
}

void PhoneMessageManager::UpdateDelayTime(float dt) {
  if (m_timeBeforeRing > 0.0f) {
    m_timeBeforeRing -= dt;
    if (m_timeBeforeRing <= 0.0f && m_activeMessage != nullptr)
      ChatterPlaybackManager::ReportChannel().Print("Phone: active message \"%s\" may ring\n",
                                                    m_activeMessage->m_MessageID.c_str());
  }
  // Once the lifetime has run out, later ticks return here, so expiry happens once per activation.
  if (m_bInfiniteLifetime || m_timeBeforeDie <= 0.0f) return;
  m_timeBeforeDie -= dt;
  // The call was missed.
  if (m_timeBeforeDie <= 0.0f) {
    if (m_activeMessage != nullptr)
      ChatterPlaybackManager::ReportChannel().Print("Phone: active message \"%s\" expired\n",
                                                    m_activeMessage->m_MessageID.c_str());
    m_activeMessage = nullptr;
  }
}

bool PhoneMessageManager::ShouldPhoneRing() const {
  // A held active message decides alone: a passive one stays silent even while the active one's
  // delay is running. The mission checks below apply to passive messages only.
  if (m_activeMessage != nullptr) return m_timeBeforeRing <= 0.0f && !IsPhoneRingBlocked();
  if (m_passiveMessage == nullptr || !m_bPassiveMsgShouldRing) return false;
  const MissionManager* missions = MissionManager::GetSingletonPtr();
  const CheckpointMission* checkpoint = missions != nullptr ? missions->GetActiveCheckpointMission() : nullptr;
  if ((checkpoint != nullptr && checkpoint->ShouldReturnOnFailure()) || InHitMission()) return false;
  return !IsPhoneRingBlocked();
}

void PhoneMessageManager::SetPhoneHasRangRingDelay() {
  // An absolute time that each call replaces: a ring at 1000 s blocks phones until 1300 s, and an
  // answer at 1010 s moves that to 1910 s.
  m_nextTimePhoneCanRing = Time::g_simTimeElapsedInSec + kRangDelaySeconds;
}

void PhoneMessageManager::SetPhoneWasAnsweredRingDelay() {
  m_nextTimePhoneCanRing = Time::g_simTimeElapsedInSec + kAnsweredDelaySeconds;
}

bool PhoneMessageManager::IsPhoneRingBlocked() const { return Time::g_simTimeElapsedInSec < m_nextTimePhoneCanRing; }

bool PhoneMessageManager::InHitMission() {
  const HitMissionGenerationSystem* hits = HitMissionGenerationSystem::GetSingletonPtr();
  return hits != nullptr && hits->IsMissionActive();
}

PhoneMessage* PhoneMessageManager::AnswerPhone() {
  PhoneMessage* answered = nullptr;
  // No timer is checked here, so an active message can be taken before its delay is over. It
  // leaves the manager when answered, while a passive one stays held and can be answered again,
  // but no longer rings.
  if (m_activeMessage != nullptr) {
    answered = m_activeMessage;
    DeactivateMessage(answered);
  } else if (m_passiveMessage != nullptr && !InHitMission()) {
    answered = m_passiveMessage;
    m_bPassiveMsgShouldRing = false;
  }
  if (answered != nullptr) {
    SetPhoneWasAnsweredRingDelay();
    ChatterPlaybackManager::ReportChannel().Print("Phone: message \"%s\" answered\n", answered->m_MessageID.c_str());
  }
  return answered;
}

std::uint32_t PhoneMessageManager::PlayMessage(PhoneMessage* msg, Framework::Entity* speaker,
                                               const VoiceoverStatusCallbackFunctor& functor) {
  return msg != nullptr ? msg->Play(speaker, functor) : 0;
}

void PhoneMessageManager::SendOutputMessage(PhoneMessage* msg) {
  if (msg != nullptr && msg->m_OutputEvent.IsValid()) PXD::SendMsg(msg->m_OutputEvent);
}

}  // namespace TULM::Modules
