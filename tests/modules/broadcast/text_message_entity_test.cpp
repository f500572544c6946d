// The placed text message: what its section sets, what its input message
// queues (a text or a tutorial message by its location, nothing for another
// location), its kill message, and its deletion while the queue still holds
// the messages it queued.
#include "modules/broadcast/text_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/hud/qmhud.h"
#include "writers/attribute_packet_writer.h"

#include "../../framework/core/message_test_support.h"

namespace {

using quillmoor::writers::ChunkedPacketWriter;
using TULM::Modules::Qmhud;
using TULM::Modules::TextMessage;
using TULM::Modules::TextMessageEntry;
using TULM::Modules::TextMessageManager;

// Writes attribute packets in memory, builds placed text messages from them and drives those
// objects by sending named messages. Make applies a section to a new object, Send reaches it
// through the message name, and the outcome is read back from the queue of the fixture's manager.
// A queue entry holds the address of its object's kill event, so objects and queue stay tied for
// as long as an entry waits. The tests own the objects as locals, which are destroyed before the
// fixture's manager and HUD.
class PlacedTextMessage : public ::testing::Test {
 protected:
  void SetUp() override { msgtest::OpenRegistry(); }

  std::unique_ptr<TextMessage> Make(const std::function<void(ChunkedPacketWriter&)>& fill) {
    ChunkedPacketWriter w("TextMessage");
    // The last word of the id is the number of images so far plus one, so two objects of one test
    // get different ids: 1 for the first, 2 for the second.
    w.InstanceId({0x7E57, 1, 1, static_cast<std::uint32_t>(images.size() + 1)}).Section("TextMessage");
    fill(w);
    // Image and packet go into the fixture, so both last until the test ends and a test can apply
    // packets.back() to its object a second time.
    images.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets.back()->Bind(images.back()->data(), images.back()->size()));
    std::unique_ptr<TextMessage> object(static_cast<TextMessage*>(TextMessage::MakeNew(*packets.back())));
    object->HandleAttributes(*packets.back());
    return object;
  }
  // Registers a fresh id under the name just for this send, so a receiver is found by the
  // message's name and not by an id the test shares with it.
  static void Send(const char* name) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    PXD::SendMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  }

  // Declared before the manager, so the HUD is built first and destroyed last.
  Qmhud hud;
  TextMessageManager messages{nullptr};
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> images;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
};

TEST_F(PlacedTextMessage, TheInputMessageQueuesWhatTheSectionSays) {
  std::unique_ptr<TextMessage> full = Make([](ChunkedPacketWriter& w) {
    w.Text(TextMessage::kInputMessage, "iMsgPlacedTextShow").Word(TextMessage::kStringId, 0x5EED);
    w.Float(TextMessage::kDisplaySeconds, 5.0f).Text(TextMessage::kKillMessage, "iMsgPlacedTextKill");
    w.Word(TextMessage::kButton, 11).Word(TextMessage::kEvent, 2).Word(TextMessage::kLocation, 1);
    w.Word(TextMessage::kSound, 6).Word(TextMessage::kFlags, 0x6).Word(TextMessage::kInterrupt, 7);
  });
  EXPECT_EQ(full->m_TextHash, 0x5EEDu);
  EXPECT_EQ(full->m_iFlags, 0x701u) << "both uniqueness commands and the interrupt";
  std::unique_ptr<TextMessage> plain = Make([](ChunkedPacketWriter& w) { w.Text(0, "iMsgPlacedTextShow"); });

  // The plain one comes first; the full one interrupts it and shows first.
  Send("iMsgPlacedTextShow");
  // One send reaches both objects, as they were given the same input message, so two entries are
  // queued.
  ASSERT_EQ(messages.GetQueueSize(), 2);
  const TextMessageEntry& first = messages.GetQueued(0);
  EXPECT_EQ(first.m_Flags, 0x40u | 0x300u | TextMessageEntry::kFlagTimed) << "a tutorial message, unique bits kept";
  EXPECT_FLOAT_EQ(first.m_DisplayTimeLeft, 5.0f);
  EXPECT_EQ(first.m_ButtonType, 11);
  EXPECT_EQ(first.m_EventType, 2);
  EXPECT_EQ(first.m_SoundType, 6);
  // The entry is tied to its object by this address, not by a copy of the id, which is why
  // deleting the object has to clear it.
  EXPECT_EQ(first.m_pKillEvent, &full->m_killEvent);
  EXPECT_TRUE(hud.GetNotepadCloses() > 0) << "an interrupting message hides the notepad";
  const TextMessageEntry& second = messages.GetQueued(1);
  EXPECT_EQ(second.m_Flags, TextMessageEntry::kFlagFirstKind | TextMessageEntry::kFlagTimed) << "a text message";
  // From here on the expected values are the defaults, since the plain section holds nothing but
  // its input message.
  EXPECT_FLOAT_EQ(second.m_DisplayTimeLeft, 3.0f);
  EXPECT_EQ(second.m_ButtonType, TextMessageEntry::kNoButton);
  EXPECT_EQ(second.m_EventType, 3);
  EXPECT_EQ(second.m_SoundType, 4);
  EXPECT_EQ(second.m_pKillEvent, &plain->m_killEvent);

  // A second message of the full one's uniqueness bits is refused while the first is queued.
  Send("iMsgPlacedTextShow");
  // The plain object has no uniqueness bit and queues again, while the full one is refused: 2 + 1
  // = 3, not 4.
  EXPECT_EQ(messages.GetQueueSize(), 3);
}

TEST_F(PlacedTextMessage, StringIdZeroKeepsThePreviousAndAnotherLocationQueuesNothing) {
  std::unique_ptr<TextMessage> object = Make([](ChunkedPacketWriter& w) {
    w.Text(TextMessage::kInputMessage, "iMsgPlacedTextOther").Word(TextMessage::kStringId, 0x51);
    w.Word(TextMessage::kLocation, 2);
  });
  // Applies the packet Make already applied, so the later checks also cover an object that was set
  // up twice.
  object->HandleAttributes(*packets.back());
  ChunkedPacketWriter again("TextMessage");
  // Holds a string id of 0 and no other attribute, so a hash of 0x51 afterwards can only come from
  // the earlier packet.
  again.InstanceId({0x7E57, 1, 1, 99}).Section("TextMessage").Word(TextMessage::kStringId, 0);
  const std::vector<std::uint8_t> image = again.Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(image.data(), image.size()));
  object->HandleAttributes(packet);
  EXPECT_EQ(object->m_TextHash, 0x51u);
  Send("iMsgPlacedTextOther");
  EXPECT_EQ(messages.GetQueueSize(), 0);
}

// Its kill message marks what it queued; deleting it while the queue still
// holds its messages leaves no entry pointing at it, and its messages no
// longer reach it.
TEST_F(PlacedTextMessage, KilledByItsMessageAndDetachedWhenDeleted) {
  std::unique_ptr<TextMessage> a = Make([](ChunkedPacketWriter& w) {
    w.Text(TextMessage::kInputMessage, "iMsgPlacedTextA").Text(TextMessage::kKillMessage, "iMsgPlacedTextKillA");
  });
  std::unique_ptr<TextMessage> b = Make([](ChunkedPacketWriter& w) {
    w.Text(TextMessage::kInputMessage, "iMsgPlacedTextB").Text(TextMessage::kKillMessage, "iMsgPlacedTextKillB");
  });
  Send("iMsgPlacedTextA");
  Send("iMsgPlacedTextB");
  Send("iMsgPlacedTextA");
  ASSERT_EQ(messages.GetQueueSize(), 3);
  Send("iMsgPlacedTextKillA");
  // The queue is now A, B, A. Entries 0 and 2 carry the address of a's kill event and are marked;
  // entry 1 belongs to b and stays as it was.
  EXPECT_EQ(messages.GetQueued(0).m_Flags & TextMessageEntry::kFlagKilled, TextMessageEntry::kFlagKilled);
  EXPECT_EQ(messages.GetQueued(1).m_Flags & TextMessageEntry::kFlagKilled, 0u);
  EXPECT_EQ(messages.GetQueued(2).m_Flags & TextMessageEntry::kFlagKilled, TextMessageEntry::kFlagKilled);
  EXPECT_EQ(messages.GetQueued(0).m_pKillEvent, nullptr);

  b.reset();
  EXPECT_EQ(messages.GetQueued(1).m_pKillEvent, nullptr) << "no entry points into the deleted object";
  // Deletion marks the waiting entry as killed as well as clearing its pointer; the entry itself
  // stays in the queue, so the size below is still 3.
  EXPECT_EQ(messages.GetQueued(1).m_Flags & TextMessageEntry::kFlagKilled, TextMessageEntry::kFlagKilled);
  Send("iMsgPlacedTextB");
  Send("iMsgPlacedTextKillB");
  EXPECT_EQ(messages.GetQueueSize(), 3) << "its input message no longer reaches anyone";
  a.reset();
  Send("iMsgPlacedTextA");
  EXPECT_EQ(messages.GetQueueSize(), 3);
}

}  // namespace
