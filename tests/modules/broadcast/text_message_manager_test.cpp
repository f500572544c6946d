// The text-message queue and the HUD's display of it: a ring of 16 entries
// that drops a 17th message and a second one of a uniqueness bit, lets an
// interrupting message show first (or replace the one on screen when 15 are
// queued), keeps persistent messages through a flush in their order, and
// marks killed messages until the HUD's display pops them; the select
// buttons trade places while the UI swaps them.
#include <gtest/gtest.h>

#include <string>

#include "framework/core/event_id.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/hud/qmhud.h"
#include "system/ui/ui_interfaces.h"

namespace {

using TULM::Modules::Qmhud;
using TULM::Modules::TextMessageEntry;
using TULM::Modules::TextMessageManager;

class TextMessages : public ::testing::Test {
 protected:
  // A message of text `text` (its number), seconds 0 means untimed.
  void Add(int text, float seconds = 2.0f, bool interrupt = false, bool persistent = false,
           std::uint32_t flags = 0, PXD::CEventId* kill = nullptr) {
    messages.DisplayMessage(TULM::Modules::TEXT_MESSAGE, String(std::to_string(text).c_str()), seconds, 0,
                            kill, TextMessageEntry::kNoButton, 3, 4, interrupt, persistent, flags, nullptr);
  }
  std::string Texts() const {
    std::string out;
    for (std::int32_t k = 0; k < messages.GetQueueSize(); ++k)
      out += (k == 0 ? "" : " ") + std::string(messages.GetQueued(k).m_sText.c_str());
    return out;
  }

  Qmhud hud;
  TextMessageManager messages{nullptr};
};

TEST_F(TextMessages, AFullQueueAndASecondUniqueMessageDropTheNewOne) {
  for (int i = 1; i <= 17; ++i) Add(i);
  EXPECT_EQ(messages.GetQueueSize(), 16);
  EXPECT_EQ(messages.GetQueued(15).m_sText, "16");
  messages.EmptyQueue(true);
  Add(1, 2.0f, false, false, 0x100);
  Add(2, 2.0f, false, false, 0x100);
  Add(3, 2.0f, false, false, 0x200);
  EXPECT_EQ(Texts(), "1 3");
  EXPECT_EQ(messages.GetQueued(0).m_Flags,
            TextMessageEntry::kFlagFirstKind | TextMessageEntry::kFlagTimed | 0x100);
}

TEST_F(TextMessages, AnInterruptingMessageShowsFirstOrReplacesTheOneOnScreen) {
  for (int i = 1; i <= 3; ++i) Add(i);
  const TextMessageEntry* shown = messages.GetHeadOfQueue();
  Add(9, 2.0f, true);
  EXPECT_EQ(Texts(), "9 1 2 3") << "the others move back";
  EXPECT_TRUE(hud.GetNotepadCloses() > 0);
  EXPECT_EQ(hud.GetDisplayMessageState(), Qmhud::kDisplayIdle) << "the one on screen was hidden";
  EXPECT_NE(shown, nullptr);
  EXPECT_NE(messages.m_flags & TextMessageManager::kFlagNotepadHidden, 0u);
  messages.PopHeadOfQueue();
  EXPECT_EQ(messages.m_flags & TextMessageManager::kFlagNotepadHidden, 0u);
  // With 15 queued the head is overwritten and nothing moves.
  messages.EmptyQueue(true);
  for (int i = 1; i <= 15; ++i) Add(i);
  Add(99, 2.0f, true);
  EXPECT_EQ(messages.GetQueueSize(), 15);
  EXPECT_EQ(Texts(), "99 2 3 4 5 6 7 8 9 10 11 12 13 14 15");
}

TEST_F(TextMessages, AFlushKeepsThePersistentMessagesInTheirOrder) {
  // Around the ring's end: the head starts at 14.
  for (int i = 0; i < 14; ++i) Add(0);
  for (int i = 0; i < 14; ++i) messages.PopHeadOfQueue();
  Add(1, 2.0f, false, true);
  Add(2);
  Add(3, 0.0f, false, true);
  Add(4);
  Add(5, 2.0f, false, true);
  messages.EmptyQueue(false);
  EXPECT_EQ(Texts(), "1 3 5");
  for (std::int32_t k = 0; k < 3; ++k)
    EXPECT_NE(messages.GetQueued(k).m_Flags & TextMessageEntry::kFlagPersistent, 0u);
  messages.EmptyQueue(true);
  EXPECT_EQ(messages.GetQueueSize(), 0);
  EXPECT_EQ(messages.GetHeadOfQueue(), nullptr);
}

TEST_F(TextMessages, KilledMessagesStayMarkedUntilTheDisplayPopsThem) {
  PXD::CEventId kill, other;
  Add(1, 0.0f, false, false, 0, &kill);
  Add(2, 0.0f, false, false, 0, &other);
  Add(3, 5.0f, false, false, 0, &kill);
  EXPECT_EQ(messages.KillMessagesInQueue(nullptr), 0);
  EXPECT_EQ(messages.KillMessagesInQueue(&kill), 2);
  EXPECT_EQ(messages.KillMessagesInQueue(&kill), 0) << "killed once";
  EXPECT_EQ(Texts(), "1 2 3") << "the display pops them";
  EXPECT_EQ(messages.GetQueued(0).m_Flags & TextMessageEntry::kFlagKilled, TextMessageEntry::kFlagKilled);
  EXPECT_EQ(messages.GetQueued(0).m_pKillEvent, nullptr);
}

TEST_F(TextMessages, TheSelectButtonsTradePlacesWhileTheUISwapsThem) {
  using Input = TULM::Vyx::UIInputInterface;
  struct Case {
    bool swapped;
    std::uint8_t button, shown;
  };
  const Case cases[] = {
      {false, Input::BUTTON_RIGHT_DPAD_RIGHT, Input::BUTTON_RIGHT_DPAD_RIGHT},
      {false, Input::BUTTON_RIGHT_DPAD_DOWN, Input::BUTTON_RIGHT_DPAD_DOWN},
      {true, Input::BUTTON_RIGHT_DPAD_RIGHT, Input::BUTTON_RIGHT_DPAD_DOWN},
      {true, Input::BUTTON_RIGHT_DPAD_DOWN, Input::BUTTON_RIGHT_DPAD_RIGHT},
      {true, Input::BUTTON_START, Input::BUTTON_START},
      {true, TextMessageEntry::kNoButton, TextMessageEntry::kNoButton},
  };
  Input input;
  for (const Case& c : cases) {
    input.m_bIsMenuSelectButtonSwapped = c.swapped;
    messages.EmptyQueue(true);
    messages.DisplayMessage(TULM::Modules::TEXT_MESSAGE, String("t"), 1.0f, 0, nullptr, c.button, 3, 4, false, false,
                            0, nullptr);
    messages.DisplayMessage(TULM::Modules::TUTORIAL_MESSAGE, 0u, 1.0f, 0, nullptr, c.button, 3, 4, false, 0, nullptr);
    ASSERT_EQ(messages.GetQueueSize(), 2);
    EXPECT_EQ(messages.GetQueued(0).m_ButtonType, c.shown) << int{c.button} << " swapped " << c.swapped;
    EXPECT_EQ(messages.GetQueued(1).m_ButtonType, c.shown) << "by string id: " << int{c.button};
  }
}

}  // namespace
