#pragma once
// The queue of on-screen text messages: a ring of 16 entries, oldest first,
// which the HUD shows one at a time, counting the head's display time down
// and popping it (Qmhud::UpdateDisplayMessage). Messages may interrupt the one
// on screen, carry uniqueness bits that keep a second one out, survive a
// flush when persistent, and be killed by a message of their own.
#include <cstdint>

#include "foundation/singleton.h"
#include "foundation/string.h"
#include "platform/allocator/allocator.h"

namespace PXD {
class CEventId;
}

namespace TULM::Modules {

enum MessageType : std::int32_t {
  TEXT_MESSAGE = 0,
  LARGE_MESSAGE = 1,
  NEW_OBJECTIVE_MESSAGE = 2,
  OBJ_COMPLETE_MESSAGE = 3,
  TUTORIAL_MESSAGE = 4,
};

struct TextMessageEntry {
  static constexpr std::uint32_t kFlagKilled = 0x1;
  static constexpr std::uint32_t kFlagTimed = 0x2;  // the display time was above 0.0
  static constexpr std::uint32_t kFlagFirstKind = 0x4;  // TEXT_MESSAGE; each later kind the next bit
  static constexpr std::uint32_t kFlagPersistent = 0x80;
  static constexpr std::uint32_t kUniquenessFlags = 0x300;  // given by the caller
  static constexpr std::uint8_t kNoButton = 16;

  String m_sText;
  String m_sTitleText;
  String m_sVfxName;
  float m_DisplayTimeLeft = 0.0f;
  std::uint8_t m_ButtonType = kNoButton;
  std::uint8_t m_EventType = 0;
  std::uint8_t m_SoundType = 0;
  std::uint8_t m_Padding = 0;
  std::uint32_t m_Flags = 0;
  PXD::CEventId* m_pKillEvent = nullptr;
};

class TextMessageManager : public Singleton<TextMessageManager> {
 public:
  static constexpr std::int32_t kQueueSize = 16;
  // Bit of m_flags: an interrupting message hid the notepad; cleared when the
  // head is popped.
  static constexpr std::uint32_t kFlagNotepadHidden = 0x1;

  struct MessageQueue {
    TextMessageEntry m_Queue[kQueueSize];
    std::int32_t m_HeadOfQueue = 0;
    std::int32_t m_QueueSize = 0;
  };

  explicit TextMessageManager(KZ::Allocator::IAllocator* allocator) { (void)allocator; }
  ~TextMessageManager() override = default;
  TextMessageManager(const TextMessageManager&) = delete;
  TextMessageManager& operator=(const TextMessageManager&) = delete;

  // Queues a message (the title localised, none for id 0) and, for an
  // interrupting one, makes the HUD update its text message at once.
  void DisplayMessage(MessageType type, const String& text, float seconds, std::uint32_t titleId,
                      PXD::CEventId* killEvent, std::uint8_t button, std::uint8_t event, std::uint8_t sound,
                      bool interrupt, bool persistent, std::uint32_t flags = 0, const char* vfxName = nullptr);
  // The same for a localised string id, not persistent.
  void DisplayMessage(MessageType type, std::uint32_t textId, float seconds, std::uint32_t titleId,
                      PXD::CEventId* killEvent, std::uint8_t button, std::uint8_t event, std::uint8_t sound,
                      bool interrupt, std::uint32_t flags = 0, const char* vfxName = nullptr);
  // Appends a copy at the tail unless the queue is full.
  void AddToQueue(const TextMessageEntry& entry);
  // Marks killed (and detaches from the message) every entry not yet killed
  // whose kill message is this one; how many (0 for null).
  std::int32_t KillMessagesInQueue(PXD::CEventId* killEvent);
  // A queued entry shares a bit with the mask.
  bool QueueContainsFlags(std::uint32_t mask) const;
  // The oldest entry, or null when the queue is empty.
  TextMessageEntry* GetHeadOfQueue();
  void PopHeadOfQueue();
  // Pops every entry; unless dropAll, persistent entries are queued again in
  // their order.
  void EmptyQueue(bool dropAll);

  std::int32_t GetQueueSize() const { return m_TextMsgQueue.m_QueueSize; }
  // The entry `k` places after the head (k below the size).
  const TextMessageEntry& GetQueued(std::int32_t k) const {
    return m_TextMsgQueue.m_Queue[(m_TextMsgQueue.m_HeadOfQueue + k) % kQueueSize];
  }

  std::uint32_t m_flags = 0;
  // Raised by the dialogue while it holds the messages; the notepad waits.
  bool m_bBusy = false;

 private:
  void AddToQueue(MessageType type, const String& text, float seconds, const String& title, std::uint8_t button,
                  std::uint8_t event, PXD::CEventId* killEvent, std::uint8_t sound, bool interrupt,
                  bool persistent, std::uint32_t flags, const char* vfxName);

  MessageQueue m_TextMsgQueue;
};

}  // namespace TULM::Modules
