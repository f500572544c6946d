#include "modules/shutdown/shutdown_manager.h"

#include <gtest/gtest.h>

namespace {

using TULM::Modules::ShutdownManager;

int g_exits = 0;
void CountExit() { ++g_exits; }

class ShutdownManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_exits = 0;
    TULM::Modules::SetGameMainLoopExitHook(&CountExit);
    PXD::CEventHandler::RegisterMsg(m_systemTick, "iMsgSystemTick");
  }
  void TearDown() override {
    ShutdownManager::Destroy();
    TULM::Modules::SetGameMainLoopExitHook(nullptr);
    PXD::CEventHandler::UnRegisterMsg(m_systemTick);
  }
  void Tick() { PXD::SendMsg(m_systemTick); }

  PXD::CEventId m_systemTick;
};

TEST_F(ShutdownManagerTest, FirstSystemTickExitsTheGameLoopOnce) {
  Tick();
  EXPECT_EQ(0, g_exits);  // nothing before the manager exists

  ShutdownManager* manager = ShutdownManager::Create();
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ(manager, ShutdownManager::GetSingletonPtr());
  EXPECT_EQ(manager, ShutdownManager::Create());  // a second request makes nothing
  EXPECT_EQ(0, g_exits);

  Tick();
  EXPECT_EQ(1, g_exits);
  Tick();
  Tick();
  EXPECT_EQ(1, g_exits);
  EXPECT_EQ(manager, ShutdownManager::GetSingletonPtr());  // lives until the level services end

  ShutdownManager::Destroy();
  EXPECT_EQ(nullptr, ShutdownManager::GetSingletonPtr());
}

TEST_F(ShutdownManagerTest, WithoutAHookTheTickDoesNothingHarmful) {
  TULM::Modules::SetGameMainLoopExitHook(nullptr);
  ShutdownManager::Create();
  Tick();
  EXPECT_EQ(0, g_exits);
  // A new manager of a later shutdown exits again.
  ShutdownManager::Destroy();
  TULM::Modules::SetGameMainLoopExitHook(&CountExit);
  ShutdownManager::Create();
  Tick();
  EXPECT_EQ(1, g_exits);
}

}  // namespace
