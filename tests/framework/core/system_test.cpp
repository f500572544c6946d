// The system toolkit: the three ids it registers and the tick it sends, which
// reaches handlers that registered the name themselves and runs whatever the
// logic state.
#include "framework/core/system.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/hash.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"

namespace {

namespace System = TULM::Framework::System;
using msgtest::Call;
using msgtest::RecordingHandler;

class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msgtest::OpenRegistry();
    System::Close();
    System::Open();
  }
  void TearDown() override {
    System::Close();
    PXD::MainLoop::Logic::Close();
  }
};

TEST_F(SystemTest, OpenRegistersTheThreeNamesInOrder) {
  EXPECT_EQ(System::iMsgStartSystem.GetHash(), TULM::Common::HashString_SDBM("iMsgStartSystem"));
  EXPECT_EQ(System::iMsgStopSystem.GetHash(), TULM::Common::HashString_SDBM("iMsgStopSystem"));
  EXPECT_EQ(System::iMsgSystemTick.GetHash(), TULM::Common::HashString_SDBM("iMsgSystemTick"));
  System::Close();
  EXPECT_TRUE(System::iMsgSystemTick.IsNull() ||
              System::iMsgSystemTick.m_registered_count == 0);
}

TEST_F(SystemTest, PollSendsTheTickWithoutPayloadWhateverTheLogicState) {
  // A service that names the tick through an id of its own, as the managers do.
  PXD::CEventId own;
  PXD::CEventHandler::RegisterMsg(own, "iMsgSystemTick");
  std::vector<Call> log;
  {
    RecordingHandler service("service", &log);
    ASSERT_TRUE(service.Link(own));
    PXD::MainLoop::Logic::Open();
    for (int enabled : {1, 0}) {
      PXD::MainLoop::Logic::SetEnabled(enabled);
      log.clear();
      System::Poll();
      ASSERT_EQ(log.size(), 1u) << "logic enabled " << enabled;
      EXPECT_EQ(log[0].msg, own.pEventId);
      EXPECT_EQ(log[0].data, nullptr);
    }
  }
  while (own.m_registered_count > 0) PXD::CEventHandler::UnRegisterMsg(own);
}

}  // namespace
