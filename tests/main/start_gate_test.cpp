// The start gate holds logic and rendering off until the stream manager has
// been idle for five system ticks in a row.
#include "main/start_gate.h"

#include <gtest/gtest.h>

#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/core/render.h"
#include "framework/core/stream_manager.h"
#include "framework/core/system.h"

namespace {

using TULM::MainLoop::BeginSimOnStreamIdle;

class StartGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PXD::CEventHandler::Open(64, 64);
    TULM::Framework::System::Open();
    PXD::MainLoop::Logic::SetEnabled(1);
    PXD::MainLoop::Render::SetEnabled(1);
  }
  void TearDown() override {
    delete BeginSimOnStreamIdle::GetSingletonPtr();
    TULM::Framework::System::Close();
  }
  static void Tick(int n) {
    for (int i = 0; i < n; ++i) TULM::Framework::System::Poll();
  }
};

// Without a stream manager nothing loads: every tick is idle.
TEST_F(StartGateTest, GoesOnTheFifthIdleTickAndTurnsLogicAndRenderingBackOn) {
  new BeginSimOnStreamIdle;
  EXPECT_FALSE(PXD::MainLoop::Logic::IsEnabled());
  EXPECT_FALSE(PXD::MainLoop::Render::IsEnabled());
  Tick(4);
  ASSERT_NE(BeginSimOnStreamIdle::GetSingletonPtr(), nullptr);
  EXPECT_EQ(BeginSimOnStreamIdle::GetSingletonPtr()->m_idleTick, 4u);
  Tick(1);
  EXPECT_EQ(BeginSimOnStreamIdle::GetSingletonPtr(), nullptr);
  EXPECT_TRUE(PXD::MainLoop::Logic::IsEnabled());
  EXPECT_TRUE(PXD::MainLoop::Render::IsEnabled());
  Tick(1);  // unlinked: nothing left to reach
}

TEST_F(StartGateTest, OtherMessagesLeaveTheCountAlone) {
  auto* gate = new BeginSimOnStreamIdle;
  Tick(2);
  PXD::CMsg other(TULM::Framework::System::iMsgStartSystem);
  gate->HandleEvents(other);
  EXPECT_EQ(gate->m_idleTick, 2u);
}

TEST_F(StartGateTest, DeletedEarlyItStillTurnsEverythingBackOn) {
  new BeginSimOnStreamIdle;
  Tick(2);
  delete BeginSimOnStreamIdle::GetSingletonPtr();
  EXPECT_TRUE(PXD::MainLoop::Logic::IsEnabled());
  EXPECT_TRUE(PXD::MainLoop::Render::IsEnabled());
}

// The count restarts after a busy tick: 4 idle, 1 busy, 4 idle keep the gate.
TEST_F(StartGateTest, ABusyTickRestartsTheCount) {
  auto* gate = new BeginSimOnStreamIdle;
  PXD::CMsg tick(TULM::Framework::System::iMsgSystemTick);
  for (int i = 0; i < 4; ++i) gate->HandleEvents(tick);
  EXPECT_EQ(gate->m_idleTick, 4u);
  // A queued stream makes the stream manager busy for one tick.
  auto* streams = new TULM::Framework::StreamManager(nullptr, TULM::Framework::STREAMING_MODEL_COPIED);
  streams->Load("busy.str", TULM::Framework::STREAM_PRIORITY_DEFAULT, 0, false, nullptr, nullptr);
  ASSERT_FALSE(streams->IsIdle());
  gate->HandleEvents(tick);
  EXPECT_EQ(gate->m_idleTick, 0u);
  delete streams;
  for (int i = 0; i < 4; ++i) gate->HandleEvents(tick);
  ASSERT_EQ(BeginSimOnStreamIdle::GetSingletonPtr(), gate);
  EXPECT_EQ(gate->m_idleTick, 4u);
  gate->HandleEvents(tick);
  EXPECT_EQ(BeginSimOnStreamIdle::GetSingletonPtr(), nullptr);
}

}  // namespace
