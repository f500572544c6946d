/*
 * Queues an on-screen text when one message arrives and withdraws it when another does.
 * HandleAttributes fills in the event ids and display settings, and HandleEvents passes them to
 * TextMessageManager along with the address of m_killEvent. Queued entries keep that address, so
 * the destructor has them killed, which clears it, before the member is gone.
 */
#include "modules/broadcast/text_message.h"

#include "framework/core/attribute_packet.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/broadcast/text_message_manager.h"

namespace TULM::Modules {

TextMessage::TextMessage(const PXD::CAttributePacket& packet) : Base(packet) {}

TextMessage::~TextMessage() {
  if (TextMessageManager* manager = TextMessageManager::GetSingletonPtr()) manager->KillMessagesInQueue(&m_killEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_InputEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_killEvent);
}

PXD::CAttributeHandler* TextMessage::MakeNew(const PXD::CAttributePacket& packet) { return new TextMessage(packet); }

bool TextMessage::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void TextMessage::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kInputMessage:
        Framework::Modules::RelinkMsg(*this, m_InputEvent, it->GetAs_char_ptr());
        break;
      case kStringId:
        if (const std::uint32_t id = it->GetAs_u32(); id != 0) m_TextHash = id;
        break;
      case kDisplaySeconds:
        m_DisplayTime = it->GetAs_f32();
        break;
      case kKillMessage:
        Framework::Modules::RelinkMsg(*this, m_killEvent, it->GetAs_char_ptr());
        break;
      case kButton:
        m_ButtonType = it->GetAs_u32();
        break;
      case kEvent:
        m_EventType = it->GetAs_u32();
        break;
      case kLocation:
        m_LocationType = it->GetAs_u32();
        break;
      case kSound:
        m_SoundType = it->GetAs_u32();
        break;
      case kFlags: {
        const std::uint32_t value = it->GetAs_u32();
        // Bits are only ever added, so a later packet with value 0 leaves earlier flags set. The
        // manager tests and stores only the 0x300 part: 0x500 leaves 0x100 and 0x600 leaves 0x200,
        // so the two kinds do not block each other.
        if ((value & kFlagsCommandUnique1) != 0) m_iFlags |= kUnique1Flags;
        if ((value & kFlagsCommandUnique2) != 0) m_iFlags |= kUnique2Flags;
        break;
      }
      case kInterrupt:
        if (it->GetAs_u32() != 0) m_iFlags |= kFlagInterrupt;
        break;
      default:
        break;
    }
  }
}

void TextMessage::HandleEvents(PXD::CMsg& msg) {
  TextMessageManager* manager = TextMessageManager::GetSingletonPtr();
  // The input event is tested first, so if both ids name the same message, it queues and does not
  // kill.
  if (m_InputEvent.IsValid() && msg.IsMsg(m_InputEvent)) {
    if (manager == nullptr) return;
    MessageType type;
    if (m_LocationType == kLocationText) {
      type = TEXT_MESSAGE;
    } else if (m_LocationType == kLocationTutorial) {
      type = TUTORIAL_MESSAGE;
    } else {
      return;  // another location queues nothing
    }
    // The numeric text id selects the overload that localises the text and queues it as not
    // persistent; its tenth argument is the flags, not the persistent switch. Title id 0 gives no
    // title.
    manager->DisplayMessage(type, m_TextHash, m_DisplayTime, 0, &m_killEvent, static_cast<std::uint8_t>(m_ButtonType),
                            static_cast<std::uint8_t>(m_EventType), static_cast<std::uint8_t>(m_SoundType),
                            (m_iFlags & kFlagInterrupt) != 0, m_iFlags, nullptr);
    return;
  }
  if (m_killEvent.IsValid() && msg.IsMsg(m_killEvent)) {
    if (manager != nullptr) manager->KillMessagesInQueue(&m_killEvent);
    return;
  }
  Base::HandleEvents(msg);
}

}  // namespace TULM::Modules
