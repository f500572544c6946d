// The player's handling of the level's messages: the crouch a level asks
// for, the bribe prop choice and the movement noise passed on to the
// characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../framework/core/message_test_support.h"
#include "player_test_support.h"

namespace playertest {
namespace {

class PlayerMessages : public PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
  }
  // Sends a message by name, as a level or another module would.
  static void Send(const char* name, void* data = nullptr) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    PXD::SendMsg(id, data);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
  Player* player = nullptr;
};

TEST_F(PlayerMessages, TheLevelsCrouchCrouchesThePlayer) {
  player->SetPosture(0);
  Send("iMsgSetPlayerCrouchEvent");
  EXPECT_EQ(4, player->m_posture);
  EXPECT_TRUE(player->GetBehaviorFlag(1));
}

TEST_F(PlayerMessages, EachBribePropMessageChoosesItsProp) {
  const char* names[] = {"iMsgSetPlayerUsePrimaryBribeProp", "iMsgSetPlayerUseSecondaryBribeProp",
                         "iMsgSetPlayerUseThirdBribeProp",   "iMsgSetPlayerUseFourthBribeProp",
                         "iMsgSetPlayerUseFifthBribeProp",   "iMsgSetPlayerUseSixthBribeProp",
                         "iMsgSetPlayerUseSeventhBribeProp"};
  for (int i = 6; i >= 0; --i) {
    Send(names[i]);
    EXPECT_EQ(i, player->m_currentBribePropIndex) << names[i];
  }
}

TEST_F(PlayerMessages, MovementNoiseIsPassedOnUnlessCrouched) {
  // The id outlives the handler, which looks at it when it goes.
  PXD::CEventId sound;
  std::vector<msgtest::Call> heard;
  msgtest::RecordingHandler ear("ear", &heard);
  PXD::CEventHandler::RegisterMsg(sound, "iMsgAISound");
  ear.Link(sound);
  int payload = 7;
  player->SetPosture(0);
  Send("iMsgAISoundMovement", &payload);
  ASSERT_EQ(1u, heard.size());
  EXPECT_EQ(&payload, heard[0].data);
  heard.clear();
  player->SetPosture(4);
  Send("iMsgAISoundMovement", &payload);
  EXPECT_TRUE(heard.empty());
  ear.UnLinkMsg(sound);
  PXD::CEventHandler::UnRegisterMsg(sound);
}

}  // namespace
}  // namespace playertest
