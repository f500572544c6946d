// The online services: no signed-in user in any state, the not-signed-in
// state told to the game database on running ticks while no port is locked,
// the owned managers and the registered message.
#include "modules/baseservice/online_services.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/core/event_handler.h"
#include "framework/core/game_database.h"
#include "framework/core/logic.h"

namespace {

using TULM::Modules::OnlineServices;

// PortLocked takes no argument, so a test locks or unlocks the port between ticks by writing this
// flag.
bool gLocked = false;
bool PortLocked() { return gLocked; }

class OnlineServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PXD::CEventHandler::Open(256, 256);
    PXD::MainLoop::Logic::Open();
    PXD::StartUp::GameDatabaseCreate();
    gLocked = false;
    OnlineServices::SetPortLockedQuery(&PortLocked);
  }
  void TearDown() override {
    // The query is set on the class, not on one service, so it outlives the services of a test and
    // has to be taken back here.
    OnlineServices::SetPortLockedQuery(nullptr);
    PXD::StartUp::GameDatabaseDestroy();
    PXD::MainLoop::Logic::Close();
  }
};

TEST_F(OnlineServicesTest, NoSignedInUserInAnyState) {
  OnlineServices online;
  EXPECT_EQ(&online, OnlineServices::GetSingletonPtr());
  EXPECT_EQ(0u, online.GetSignedInUser());
  EXPECT_TRUE(online.NeedsUserSignIn());
  EXPECT_NE(nullptr, online.GetRichPresenceManager());
  EXPECT_NE(nullptr, online.GetAchievementManager());
  EXPECT_EQ(0u, online.SaveOnlineFlags());
  // Restoring a non-zero value and then running a tick are two ways a user might appear; the user
  // stays 0 after both.
  online.RestoreOnlineFlags(7);
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_EQ(0u, online.GetSignedInUser());
  EXPECT_FALSE(online.HasUser());
}

TEST_F(OnlineServicesTest, RunningTickTellsTheDatabaseOnlyWithoutLockedPort) {
  OnlineServices online;
  // The locked case comes first because nothing in this test sets the database's flag back: once
  // an unlocked tick has set it, a held-back call could no longer be told from one that was made.
  gLocked = true;
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_FALSE(PXD::StartUp::GameDatabaseUserNotSignedIn());
  PXD::SendMsg(PXD::iMsgPausedTick);
  EXPECT_FALSE(PXD::StartUp::GameDatabaseUserNotSignedIn());
  gLocked = false;
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_TRUE(PXD::StartUp::GameDatabaseUserNotSignedIn());
  // Idempotent on later ticks.
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_TRUE(PXD::StartUp::GameDatabaseUserNotSignedIn());
  EXPECT_TRUE(online.NeedsUserSignIn());
  EXPECT_EQ(0u, online.GetSignedInUser());
}

TEST_F(OnlineServicesTest, MessageRegisteredForTheServiceLifetime) {
  {
    // The inner scope ends the service, so the checks after it see what its destructor leaves: no
    // singleton and a registration count back at 0.
    OnlineServices online;
    EXPECT_TRUE(OnlineServices::iMsgAdditionalContentManagerProceed.IsValid());
    EXPECT_TRUE(online.IsLinked(PXD::iMsgRunningTick));
  }
  EXPECT_EQ(nullptr, OnlineServices::GetSingletonPtr());
  EXPECT_EQ(0, OnlineServices::iMsgAdditionalContentManagerProceed.m_registered_count);
}

}  // namespace
