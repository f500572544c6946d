// One-time texts: unknown ids may always be shown, viewed ones not again,
// types switched off and on by message, and the save block with its masks.
#include "modules/hud/one_time_text_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/default_allocator.h"
#include "framework/core/persistable_registry.h"

#include "../../framework/core/message_test_support.h"

namespace {

using TULM::Modules::OneTimeTextManager;

// The manager enters itself in the registry when it is built and leaves it when destroyed, so the
// fixture makes the registry first and drops it last.
class OneTimeTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    msgtest::OpenRegistry();
    registry = std::make_unique<TULM::Framework::PersistableRegistry>(TULM::Common::DefaultIAllocator::GetSingletonPtr(), 4);
    texts = std::make_unique<OneTimeTextManager>(1);
  }
  void TearDown() override {
    texts.reset();
    registry.reset();
  }
  static void Send(const char* name) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    PXD::SendMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
  // Asks for the size first because the block grows with the records: 4 bytes of masks and 8 for
  // each record, so three records give 28.
  std::vector<std::uint8_t> Store() {
    std::vector<std::uint8_t> block(texts->PersistableGetSize(OneTimeTextManager::kPersistKey));
    texts->PersistableStore(OneTimeTextManager::kPersistKey, block.data(), static_cast<std::uint32_t>(block.size()));
    return block;
  }
  // An empty block goes in as a null pointer with size 0. Success is expected even for cut-off
  // blocks, so tests look at the records and masks.
  void Restore(const std::vector<std::uint8_t>& block) {
    PXD::CEventId done;
    EXPECT_TRUE(texts->PersistableRestore(OneTimeTextManager::kPersistKey, block.empty() ? nullptr : block.data(),
                                          static_cast<std::uint32_t>(block.size()), done));
  }

  std::unique_ptr<TULM::Framework::PersistableRegistry> registry;
  std::unique_ptr<OneTimeTextManager> texts;
};

TEST_F(OneTimeTexts, RegisteredWithTheSaveGameUnderItsKey) {
  std::uint32_t category = 0;
  // The key is written out here, so the lookup does not lean on kPersistKey. Category starts at 0
  // so that the 1 must come from the lookup.
  EXPECT_EQ(registry->FindPersistable(0x0BC7E29A, category), texts.get());
  EXPECT_EQ(category, 1u);
  texts.reset();
  EXPECT_EQ(registry->FindPersistable(0x0BC7E29A, category), nullptr);
}

TEST_F(OneTimeTexts, UnknownIdsMayAlwaysBeShownAndViewedOnesNotAgain) {
  texts->SetOneTimeTextViewed(0x100);
  EXPECT_TRUE(texts->ShouldDisplayOneTimeText(0x100)) << "marking an unregistered id does nothing";
  texts->RegisterOneTimeText(0x200, OneTimeTextManager::kTypeVenue);
  EXPECT_TRUE(texts->ShouldDisplayOneTimeText(0x200));
  texts->SetOneTimeTextViewed(0x200);
  EXPECT_FALSE(texts->ShouldDisplayOneTimeText(0x200));
  texts->RegisterOneTimeText(0x200, OneTimeTextManager::kTypeScore);
  EXPECT_FALSE(texts->ShouldDisplayOneTimeText(0x200)) << "registering again keeps the viewed mark";
  EXPECT_EQ(texts->GetNumRecords(), 1u);
}

TEST_F(OneTimeTexts, MessagesInhibitAndAllowTypes) {
  // The ids equal their type bits. Type 0x8 is touched here by the two messages for all types and
  // by none of the others.
  texts->RegisterOneTimeText(1, OneTimeTextManager::kTypeTutorial);
  texts->RegisterOneTimeText(2, OneTimeTextManager::kTypeScore);
  texts->RegisterOneTimeText(4, OneTimeTextManager::kTypeVenue);
  texts->RegisterOneTimeText(8, 0x8);
  Send("iMsgTurnOffFirstTimeScoreText");
  EXPECT_FALSE(texts->ShouldDisplayOneTimeText(2));
  texts->SetOneTimeTextViewed(2);
  Send("iMsgTurnOnFirstTimeScoreText");
  EXPECT_TRUE(texts->ShouldDisplayOneTimeText(2)) << "marking it while inhibited did nothing";
  Send("iMsgTurnOffAllOneTimeText");
  Send("iMsgTurnOnFirstTimeVenueText");
  // Turning everything off sets 0xFFFF and the venue message clears bit 0x4, leaving 0xFFFB. Id
  // 0x999 was not registered, so no mask can hide it.
  EXPECT_EQ(texts->m_OTTTypesToInhibit_fromRWS, 0xFFFB);
  struct Case {
    std::uint32_t id;
    bool shown;
  } cases[] = {{1, false}, {2, false}, {4, true}, {8, false}, {0x999, true}};
  for (const Case& c : cases) EXPECT_EQ(texts->ShouldDisplayOneTimeText(c.id), c.shown) << c.id;
  EXPECT_TRUE(texts->ShouldDisplayOneTimeTextOfType(OneTimeTextManager::kTypeVenue));
  // 0x6 joins score and venue. Score is still inhibited, 0x6 & 0xFFFB being 0x2, and one inhibited
  // bit is enough to refuse.
  EXPECT_FALSE(texts->ShouldDisplayOneTimeTextOfType(0x6));
  Send("iMsgTurnOnAllOneTimeText");
  Send("iMsgTurnOffFirstTimeTutorialText");
  EXPECT_EQ(texts->m_OTTTypesToInhibit_fromRWS, 0x1);
  texts->m_OTTTypesToInhibit_fromCode = 0x4;
  EXPECT_FALSE(texts->ShouldDisplayOneTimeText(4)) << "either mask inhibits";
  Send("iMsgTurnOnFirstTimeTutorialText");
  Send("iMsgTurnOffFirstTimeVenueText");
  EXPECT_EQ(texts->m_OTTTypesToInhibit_fromRWS, 0x4);
}

TEST_F(OneTimeTexts, TheSaveBlockKeepsRecordsInIdOrderWithTheMasks) {
  texts->RegisterOneTimeText(0x30, OneTimeTextManager::kTypeVenue);
  texts->RegisterOneTimeText(0x10, OneTimeTextManager::kTypeTutorial);
  texts->RegisterOneTimeText(0x20, OneTimeTextManager::kTypeScore);
  texts->SetOneTimeTextViewed(0x20);
  texts->m_OTTTypesToInhibit_fromCode = 0x8;
  Send("iMsgTurnOffFirstTimeVenueText");
  const std::vector<std::uint8_t> block = Store();
  // Values are big-endian. First come the code mask 8 and the RWS mask 4 in two bytes each, then
  // the records: four bytes of id, two of type and two for the viewed mark. 0x20 with type 2 ends
  // in 0, 1 because it was viewed.
  const std::vector<std::uint8_t> expected = {0, 8, 0, 4, 0, 0, 0, 0x10, 0, 1, 0, 0, 0, 0, 0, 0x20,
                                              0, 2, 0, 1, 0, 0, 0, 0x30, 0, 4, 0, 0};
  EXPECT_EQ(block, expected);
  texts->Reset();
  EXPECT_TRUE(texts->ShouldDisplayOneTimeText(0x20));
  Restore(block);
  EXPECT_FALSE(texts->ShouldDisplayOneTimeText(0x20));
  EXPECT_TRUE(texts->ShouldDisplayOneTimeText(0x10));
  EXPECT_FALSE(texts->ShouldDisplayOneTimeText(0x30)) << "the venue mask came back";
  EXPECT_EQ(Store(), block);
}

TEST_F(OneTimeTexts, ShortBlocksReadOnlyWhatTheyHold) {
  // This record is gone after the first case: a non-empty block replaces the records instead of
  // adding to them.
  texts->RegisterOneTimeText(0x77, 1);
  // A record needs its full 8 bytes: 11 bytes hold the masks and 7 more, so no record; 15 hold one
  // record and 3 bytes that are dropped.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> block;
    std::uint32_t records;
    std::uint16_t codeMask;
  } cases[] = {
      {"four bytes: the masks only", {0, 3, 0, 0}, 0, 3},
      {"a record cut short", {0, 1, 0, 0, 0, 0, 0, 9, 0, 1, 0}, 0, 1},
      {"a whole record and a part", {0, 1, 0, 0, 0, 0, 0, 9, 0, 1, 0, 1, 0, 0, 0}, 1, 1},
      {"under four bytes", {0, 3, 0}, 0, 0},
  };
  // The cases share one manager, so their order counts: the last one follows a restore that left
  // one record and mask 1, and its zeros show that a block too short for the masks still clears
  // both.
  for (const Case& c : cases) {
    Restore(c.block);
    EXPECT_EQ(texts->GetNumRecords(), c.records) << c.what;
    EXPECT_EQ(texts->m_OTTTypesToInhibit_fromCode, c.codeMask) << c.what;
  }
  texts->RegisterOneTimeText(0x77, 1);
  Restore({});
  EXPECT_EQ(texts->GetNumRecords(), 1u) << "no data changes nothing";
}

}  // namespace
