// The accomplishment screen's background streams through a real stream
// manager over a disc of written streams: the family card's GUID folds to the
// id its table of contents lists, and a stream that fails to load (its file
// is missing) is cancelled, leaving the card without a picture.
#include <gtest/gtest.h>

#include <memory>

#include "framework/core/logic.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/button_anim.h"
#include "modules/hud/major_accomplishment_screen.h"
#include "modules/hud/popup_window.h"
#include "modules/hud/qmhud.h"
#include "framework/core/graphics/screen_fx.h"

#include "../../framework/core/message_test_support.h"
#include "../../framework/core/stream_test_support.h"

namespace {

using TULM::Modules::MajorAccomplishmentScreen;
using S = TULM::Modules::MajorAccCurrentState;

// The screen has to fold the GUID to this same value, as the table built in SetUp lists the
// background under it. With no match no load would start and the handle would stay 0, as in the
// last test.
constexpr std::uint32_t kMaldessiStream = 0x044711B2;  // "{BD782E58-E35A-46CE-A6D9-6F249AF8FD22}"

// The table of contents names one background, but SetUp never writes that background's file. A
// test that writes it gets a load that completes; one that doesn't gets a load that fails.
class AccomplishmentStreams : public streamtest::StreamFixture {
 protected:
  void SetUp() override {
    StreamFixture::SetUp();
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Open();
    // The message link is a global that outlives a single test, so it is registered only while
    // still null.
    if (TULM::Modules::iMsgFadeComplete.IsNull())
      PXD::CEventHandler::RegisterMsg(TULM::Modules::iMsgFadeComplete, "iMsgFadeComplete");
    streamtest::W::StreamTocDesc toc;
    toc.root = "world";
    // The record's name carries neither root nor extension. Joined with "world" it becomes
    // "world\cards\family_maldessi.str", the name the first test expects.
    toc.records = {{kMaldessiStream, "cards\\family_maldessi", 0, {}, {}, {}}};
    streamtest::W::StreamFileDesc tocStream;
    tocStream.sections.push_back(
        streamtest::W::StoredSection(streamtest::W::TocAssetChunk(streamtest::W::BuildStreamTOC(toc))));
    WriteStream("toc.str", tocStream);
    tocHandle_ = sm_->Load("toc.str", 0.0f, 0);
    // The table must be dispatched before a test asks for a stream, since ids are looked up in it.
    // A failure here returns before the screen is built, and TearDown copes because resetting an
    // empty pointer does nothing.
    ASSERT_TRUE(PumpUntilDispatched(tocHandle_));
    hudManager = std::make_unique<TULM::Modules::HUD::HUDManager>();
    anims = std::make_unique<TULM::Modules::ButtonAnimManager>();
    popup = std::make_unique<TULM::Modules::PopupWindow>();
    hud = std::make_unique<TULM::Modules::Qmhud>();
    screen = std::make_unique<MajorAccomplishmentScreen>();
  }
  void TearDown() override {
    // Reverse order of SetUp. The screen goes first because it may still hold a background, which
    // it unloads through the stream manager, so the purge comes after it.
    screen.reset();
    hud.reset();
    popup.reset();
    anims.reset();
    hudManager.reset();
    sm_->Purge();
    StreamFixture::TearDown();
  }
  // Hands the screen one paused tick of half a second, directly and without pumping streams, so a
  // test can advance the card and the loading separately.
  void Paused() {
    TULM::Time::g_frameTimeSec = 0.5f;
    PXD::CMsg tick(PXD::iMsgPausedTick);
    screen->HandleEvents(tick);
  }

  std::uint32_t tocHandle_ = 0;
  std::unique_ptr<TULM::Modules::HUD::HUDManager> hudManager;
  std::unique_ptr<TULM::Modules::ButtonAnimManager> anims;
  std::unique_ptr<TULM::Modules::PopupWindow> popup;
  std::unique_ptr<TULM::Modules::Qmhud> hud;
  std::unique_ptr<MajorAccomplishmentScreen> screen;
};

TEST_F(AccomplishmentStreams, AFailedBackgroundStreamIsCancelledAndTheCardShowsWithoutAPicture) {
  ASSERT_TRUE(screen->ScheduleNewOwnsNoBuildings(TULM::Modules::FAMILY_TYPE_MALDESSI));
  PXD::CMsg tick(PXD::iMsgRunningTick);
  screen->HandleEvents(tick);
  // Sent as a message rather than passed to HandleEvents. Once the tick has taken up the queued
  // card, the end of the fade leads to the stream request.
  PXD::SendMsg(TULM::Modules::iMsgFadeComplete);
  ASSERT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_WAIT_FOR_STREAM_LOAD);
  const std::uint32_t handle = screen->GetStreamHandle();
  ASSERT_NE(handle, 0u);
  EXPECT_STREQ(sm_->GetFileName(handle), "world\\cards\\family_maldessi.str");
  // Nothing has pumped the stream manager since the request, so the load cannot have ended and
  // this tick must leave the state alone.
  Paused();
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_WAIT_FOR_STREAM_LOAD) << "the card waits for its picture";
  // No file was written for the listed stream, so pumping makes the load fail and the handle
  // disappear.
  ASSERT_TRUE(PumpUntilGone(handle));
  EXPECT_EQ(rec_->Count("Cancel", handle), 1);
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_START_NEXT_MSG);
  EXPECT_EQ(screen->GetStreamHandle(), 0u) << "a cancelled stream is not unloaded again";
  // The card stays queued without its picture. The count is asserted because the next line
  // dereferences entry 0.
  ASSERT_EQ(screen->GetNumQueued(), 1u);
  EXPECT_EQ(screen->GetQueued(0)->m_pBgTexture, nullptr);
  // The failed load left the card ready to start, and two paused ticks bring it to the exit
  // button.
  Paused();
  Paused();
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_SHOW_EXIT_BUTTON);
}

TEST_F(AccomplishmentStreams, ALoadedBackgroundIsHeldWhileItsCardShowsAndUnloadedWithIt) {
  // Written before the card is scheduled, so that the request finds a file and takes the
  // completing path instead of the cancelling one.
  WriteSimple("world/cards/family_maldessi.str", 5);
  ASSERT_TRUE(screen->ScheduleNewOwnsNoBuildings(TULM::Modules::FAMILY_TYPE_MALDESSI));
  PXD::CMsg tick(PXD::iMsgRunningTick);
  screen->HandleEvents(tick);
  PXD::SendMsg(TULM::Modules::iMsgFadeComplete);
  const std::uint32_t handle = screen->GetStreamHandle();
  ASSERT_NE(handle, 0u);
  // Waits on the screen's state, not on the handle going away, because a loaded background keeps
  // its handle.
  ASSERT_TRUE(Pump([&] { return screen->GetState() == S::MAJOR_ACC_STATE_START_NEXT_MSG; }));
  EXPECT_EQ(rec_->Count("LoadComplete", handle), 1);
  EXPECT_EQ(screen->GetStreamHandle(), handle) << "held while the card shows";
  // The stream holds no dictionary of that texture name.
  EXPECT_EQ(screen->GetQueued(0)->m_pBgTexture, nullptr);
  // The first two ticks reach the exit button, as in the test above; the other four add 4 x 0.5 =
  // 2 s.
  for (int i = 0; i < 6; ++i) Paused();  // shown, then 2 s of half-second frames
  ASSERT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_WAIT_FOR_EXIT);
  screen->PurgeQueuedDisplays();  // no effect on a card on screen
  EXPECT_EQ(screen->GetNumQueued(), 1u);
  screen->ClientContinue(true, true, true);
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_WAIT_FOR_EXIT) << "only a card held for a client continues so";
  // Destroyed here, while the stream manager can still be pumped to see the handle go. The reset
  // in TearDown then finds an empty pointer.
  screen.reset();
  ASSERT_TRUE(PumpUntilGone(handle)) << "the screen going unloads the background it holds";
}

TEST_F(AccomplishmentStreams, ABackgroundOfAnUnlistedStreamShowsTheCardAtOnce) {
  // The hub takedown's stream is not in the table: no load starts.
  ASSERT_TRUE(screen->ScheduleNewGeneric(TULM::Modules::MAJOR_ACC_TYPE_HUB_TAKEDOWN, "hub", "", nullptr, nullptr,
                                         nullptr, nullptr));
  PXD::CMsg tick(PXD::iMsgRunningTick);
  screen->HandleEvents(tick);
  PXD::SendMsg(TULM::Modules::iMsgFadeComplete);
  // Reached without any pumping: with no stream to wait for, the end of the fade leads straight to
  // the state that otherwise follows a finished or failed load.
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_START_NEXT_MSG);
  EXPECT_EQ(screen->GetStreamHandle(), 0u);
}

}  // namespace
