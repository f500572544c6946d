/*
 * Keeps the on-screen messages in a fixed ring addressed by head index and size. DisplayMessage
 * localises the strings and adjusts the button, then the private AddToQueue places the entry at
 * the tail, or at the head when it interrupts. Killing only marks entries, and PopHeadOfQueue is
 * what takes them out. Entries hold a pointer to the sender's kill event, so a sender must call
 * KillMessagesInQueue before that id is destroyed.
 */
#include "modules/broadcast/text_message_manager.h"

#include "modules/hud/qmhud.h"
#include "system/ui/ui_interfaces.h"

namespace TULM::Modules {

namespace {

// Maps a distance from the head to a ring slot: with the head at 14, k = 3 gives 17 % 16 = 1. With
// k equal to the size it is the first free slot, which exists only while the queue is not full.
TextMessageEntry& At(TextMessageManager::MessageQueue& q, std::int32_t k) {
  return q.m_Queue[(q.m_HeadOfQueue + k) % TextMessageManager::kQueueSize];
}

// The right pad's right and down buttons trade places while the UI swaps
// its select buttons.
std::uint8_t SwapSelectButtons(std::uint8_t button) {
  const auto* input = Vyx::UIInputInterface::GetSingletonPtr();
  if (input == nullptr || !input->m_bIsMenuSelectButtonSwapped) return button;
  if (button == Vyx::UIInputInterface::BUTTON_RIGHT_DPAD_RIGHT) return Vyx::UIInputInterface::BUTTON_RIGHT_DPAD_DOWN;
  if (button == Vyx::UIInputInterface::BUTTON_RIGHT_DPAD_DOWN) return Vyx::UIInputInterface::BUTTON_RIGHT_DPAD_RIGHT;
  return button;
}

}  // namespace

void TextMessageManager::DisplayMessage(MessageType type, const String& text, float seconds,
                                        std::uint32_t titleId, PXD::CEventId* killEvent, std::uint8_t button,
                                        std::uint8_t event, std::uint8_t sound, bool interrupt,
                                        bool persistent, std::uint32_t flags, const char* vfxName) {
  String title;
  if (titleId != 0) Qmhud::Localize(title, titleId);
  AddToQueue(type, text, seconds, title, SwapSelectButtons(button), event, killEvent, sound, interrupt, persistent,
             flags, vfxName);
  if (interrupt) {
    if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->ForceTextMessageUpdate();
  }
}

void TextMessageManager::DisplayMessage(MessageType type, std::uint32_t textId, float seconds,
                                        std::uint32_t titleId, PXD::CEventId* killEvent, std::uint8_t button,
                                        std::uint8_t event, std::uint8_t sound, bool interrupt,
                                        std::uint32_t flags, const char* vfxName) {
  String text;
  Qmhud::Localize(text, textId);
  DisplayMessage(type, text, seconds, titleId, killEvent, button, event, sound, interrupt, false, flags,
                 vfxName);
}

void TextMessageManager::AddToQueue(const TextMessageEntry& entry) {
  MessageQueue& q = m_TextMsgQueue;
  // In a full ring the tail position wraps round to the head, so without this check the oldest
  // entry would be overwritten.
  if (q.m_QueueSize >= kQueueSize) return;
  At(q, q.m_QueueSize) = entry;
  ++q.m_QueueSize;
}

void TextMessageManager::AddToQueue(MessageType type, const String& text, float seconds, const String& title,
                                    std::uint8_t button, std::uint8_t event, PXD::CEventId* killEvent,
                                    std::uint8_t sound, bool interrupt, bool persistent, std::uint32_t flags,
                                    const char* vfxName) {
  MessageQueue& q = m_TextMsgQueue;
  if (q.m_QueueSize >= kQueueSize) return;
  const std::uint32_t unique = flags & TextMessageEntry::kUniquenessFlags;
  // Killed entries keep their uniqueness bits and so still block a second message until they are
  // popped.
  if (unique != 0 && QueueContainsFlags(unique)) return;
  TextMessageEntry* entry;
  bool overwritten = false;
  if (interrupt) {
    Qmhud* hud = Qmhud::GetSingletonPtr();
    if (hud != nullptr) hud->HideNotepad();
    m_flags |= kFlagNotepadHidden;
    if (q.m_QueueSize > 0 && hud != nullptr) {
      // This must come before the shift, while the head is still the message being replaced on
      // screen.
      hud->HideCurrentDisplayMessage(GetHeadOfQueue());
      hud->SetDisplayStateToIdle();
    }
    // Entries move one place back, last first so that none is overwritten before it is copied.
    // With 15 queued there is no shift: the new message takes over the head's slot and the size
    // stays 15.
    if (q.m_QueueSize < kQueueSize - 1) {
      for (std::int32_t k = q.m_QueueSize; k > 0; --k) At(q, k) = At(q, k - 1);
    } else {
      overwritten = true;
    }
    entry = &At(q, 0);
  } else {
    entry = &At(q, q.m_QueueSize);
  }
  const auto kind = static_cast<std::uint32_t>(type);
  // Assigned rather than added to, which clears bits left by the slot's previous entry. The kind
  // becomes one bit: TUTORIAL_MESSAGE is 4, so 0x4 << 4 gives 0x40, just below the persistent bit.
  entry->m_Flags = (TextMessageEntry::kFlagFirstKind << kind) | unique;
  if (type == NEW_OBJECTIVE_MESSAGE || type == OBJ_COMPLETE_MESSAGE) {
    entry->m_sTitleText = title;
  } else {
    entry->m_sTitleText.clear();
  }
  entry->m_sText = text;
  entry->m_sVfxName = vfxName != nullptr ? vfxName : "";
  entry->m_DisplayTimeLeft = seconds;
  if (seconds > 0.0f) entry->m_Flags |= TextMessageEntry::kFlagTimed;
  entry->m_ButtonType = button;
  entry->m_EventType = event;
  entry->m_SoundType = sound;
  entry->m_pKillEvent = killEvent;
  if (persistent) entry->m_Flags |= TextMessageEntry::kFlagPersistent;
  if (!overwritten) ++q.m_QueueSize;
}

namespace {

// The same message, whichever id object names it.
bool SameKillEvent(const PXD::CEventId* queued, const PXD::CEventId* killEvent) {
  // Comparing addresses first lets an object whose kill id is not valid still withdraw its own
  // entries. The hash match also reaches entries queued by other objects under the same kill
  // message.
  if (queued == killEvent) return true;
  return queued != nullptr && queued->IsValid() && killEvent->IsValid() && queued->GetHash() == killEvent->GetHash();
}

}  // namespace

std::int32_t TextMessageManager::KillMessagesInQueue(PXD::CEventId* killEvent) {
  if (killEvent == nullptr) return 0;
  MessageQueue& q = m_TextMsgQueue;
  std::int32_t killed = 0;
  for (std::int32_t k = 0; k < q.m_QueueSize; ++k) {
    TextMessageEntry& e = At(q, k);
    if ((e.m_Flags & TextMessageEntry::kFlagKilled) != 0 || !SameKillEvent(e.m_pKillEvent, killEvent)) continue;
    // The entry keeps its place and still counts towards the size until popped. Clearing the
    // pointer lets the id's owner be deleted meanwhile.
    e.m_Flags |= TextMessageEntry::kFlagKilled;
    e.m_pKillEvent = nullptr;
    ++killed;
  }
  return killed;
}

bool TextMessageManager::QueueContainsFlags(std::uint32_t mask) const {
  for (std::int32_t k = 0; k < m_TextMsgQueue.m_QueueSize; ++k)
    if ((GetQueued(k).m_Flags & mask) != 0) return true;
  return false;
}

TextMessageEntry* TextMessageManager::GetHeadOfQueue() {
  return m_TextMsgQueue.m_QueueSize > 0 ? &m_TextMsgQueue.m_Queue[m_TextMsgQueue.m_HeadOfQueue] : nullptr;
}

void TextMessageManager::PopHeadOfQueue() {
  MessageQueue& q = m_TextMsgQueue;
  if (q.m_QueueSize <= 0) return;
  TextMessageEntry& head = q.m_Queue[q.m_HeadOfQueue];
  head.m_sText.clear();
  head.m_sTitleText.clear();
  head.m_sVfxName.clear();
  head.m_DisplayTimeLeft = 0.0f;
  head.m_ButtonType = TextMessageEntry::kNoButton;
  head.m_pKillEvent = nullptr;
  head.m_Flags = 0;
  q.m_HeadOfQueue = (q.m_HeadOfQueue + 1) % kQueueSize;
  --q.m_QueueSize;
  m_flags &= ~kFlagNotepadHidden;
}

void TextMessageManager::EmptyQueue(bool dropAll) {
  // The count is taken once, so entries put back at the tail are not visited again: A, P1, B, P2
  // with P1 and P2 persistent ends as P1, P2. The copy is needed because popping clears the slot,
  // and popping first guarantees room to add it back.
  for (std::int32_t n = m_TextMsgQueue.m_QueueSize; n > 0; --n) {
    TextMessageEntry* head = GetHeadOfQueue();
    if (!dropAll && (head->m_Flags & TextMessageEntry::kFlagPersistent) != 0) {
      const TextMessageEntry kept = *head;
      PopHeadOfQueue();
      AddToQueue(kept);
    } else {
      PopHeadOfQueue();
    }
  }
}

}  // namespace TULM::Modules
