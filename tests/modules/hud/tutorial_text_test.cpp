// The HUD's least services: a tutorial box that records what it shows and
// sends its completion message once its seconds have passed on the
// simulation clock, and text localised through the locale manager (empty
// without one).
#include "modules/hud/tutorial_text_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "modules/hud/qmhud.h"

#include "../../framework/core/message_test_support.h"

namespace {

using TULM::Framework::EventScheduler;
using TULM::Modules::TutorialTextManager;

std::uint32_t gNowMs = 0;
std::uint32_t TestClock() { return gNowMs; }

TEST(TutorialText, TheCompletionMessageFollowsTheBoxsSeconds) {
  msgtest::OpenRegistry();
  PXD::MainLoop::Logic::Open();
  gNowMs = 1000;
  EventScheduler::SetSimClock(&TestClock);
  auto scheduler = std::make_unique<EventScheduler>(16, 2);
  PXD::CEventId closed;
  PXD::CEventHandler::RegisterMsg(closed, "iMsgTutorialClosedForTest");
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(closed);
  TutorialTextManager tutorials;
  tutorials.ShowTutorialText("Driving", "Hold the trigger", 2.0f, &closed, false);
  tutorials.ShowTutorialText("Untimed", "No message", 1.0f, nullptr, true);
  EXPECT_EQ(tutorials.GetNumShown(), 2u);
  EXPECT_STREQ(tutorials.GetLastShown().title.c_str(), "Untimed");
  EXPECT_TRUE(tutorials.GetLastShown().waitForInput);
  gNowMs += 1999;
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_TRUE(log.empty()) << "not before its seconds";
  gNowMs += 1;
  PXD::SendMsg(PXD::iMsgRunningTick);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].msg, closed.pEventId);
  // Localised text: none without a locale manager.
  String text("stale");
  TULM::Modules::Qmhud::Localize(text, 0x1234);
  EXPECT_TRUE(text.empty());
  scheduler.reset();
  EventScheduler::SetSimClock(nullptr);
  PXD::MainLoop::Logic::Close();
}

}  // namespace
