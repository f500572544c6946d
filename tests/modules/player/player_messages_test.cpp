// The player's handling of the level's messages: the crouch a level asks
// for, the bribe prop choice, the movement noise passed on to the
// characters, the rank's level-up, the level's disable and enable, and the
// animation events of an execution's end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../framework/core/message_test_support.h"
#include "../../support/channel_reports.h"
#include "framework/core/stream_manager.h"
#include "modules/item/item.h"
#include "player_test_support.h"
#include "../item/counting_items.h"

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
  // An animation event, delivered to the player alone.
  void Event(const char* name, void* data = nullptr) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    PXD::CEventHandler::SendMsgToEventHandler(id, player, data);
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

TEST_F(PlayerMessages, ARankUpRaisesTheMaximumAndHealsOnlyALivingPlayer) {
  const float max = player->GetMaxHealth();
  player->SetHealth(max * 0.5f);
  Send("iMsgRespectLevelUp");
  EXPECT_FLOAT_EQ(max + 25.0f, player->GetMaxHealth()) << "the gain without a score";
  EXPECT_FLOAT_EQ(max + 25.0f, player->GetHealth());
  EXPECT_FLOAT_EQ(max + 25.0f, player->m_regenHealth);
  LoadScores("score 0x9363B6C1 10\nend\n");  // the health gained per level
  player->SetHealth(0.0f);
  Send("iMsgRespectLevelUp");
  EXPECT_FLOAT_EQ(max + 35.0f, player->GetMaxHealth());
  EXPECT_TRUE(player->IsDead()) << "a dead player stays dead";
}

TEST_F(PlayerMessages, TheLevelsDisableAndEnableTakeControlAndTheModelTogether) {
  Destroy(player);
  player = nullptr;
  Player* p = MakePlayer({0.0f, 0.0f, 0.0f}, [](W::ChunkedPacketWriter& w) {
    w.Text(216, "iMsgLevelDisablesPlayer").Text(217, "iMsgLevelEnablesPlayer");
  });
  ASSERT_NE(p, nullptr);
  const int disabled = p->GetPlayerDisableCount();
  Send("iMsgLevelDisablesPlayer");
  EXPECT_EQ(disabled + 1, p->GetPlayerDisableCount());
  EXPECT_EQ(1u, p->m_uiHideCount);
  Send("iMsgLevelEnablesPlayer");
  EXPECT_EQ(disabled, p->GetPlayerDisableCount());
  EXPECT_EQ(0u, p->m_uiHideCount);
}

TEST_F(PlayerMessages, AnExecutionsEndBreaksOnlyADrawnBreakableWeapon) {
  auto item = std::make_unique<itemtest::CountingItem>(Bind(W::ChunkedPacketWriter("Item").Finish()));
  item->m_itemFlags |= TULM::Modules::Item::kFlagBreakable;
  player->m_pActiveItem = item.get();
  Event("iMsgExecutionEndWQT");
  EXPECT_EQ(0, item->m_meleeKills) << "not drawn";
  EXPECT_TRUE(player->TestPlayerFlag(53));
  player->ClearPlayerFlag(53);
  player->SetBehaviorFlag(TULM::Modules::Sentient::kBehaviorItemDrawn, true);
  Event("iMsgExecutionEndWQT");
  EXPECT_EQ(1, item->m_meleeKills);
  EXPECT_TRUE(player->TestPlayerFlag(53));
  player->SetBehaviorFlag(TULM::Modules::Sentient::kBehaviorItemDrawn, false);
  player->m_pActiveItem = nullptr;
}

TEST_F(PlayerMessages, OnlyTheModelStreamsOwnLoadAndUnloadReachTheModel) {
  namespace F = TULM::Framework;
  // The stream notices as the stream manager registers them.
  PXD::CEventHandler::RegisterMsg(F::iMsgStreamLoadComplete, "iMsgStreamLoadComplete");
  PXD::CEventHandler::RegisterMsg(F::iMsgStreamBeginUnload, "iMsgStreamBeginUnload");
  qmtest::ChannelReports reports(TULM::Modules::PlayerReportChannel());
  F::Stream own;
  F::Stream other;
  own.m_hStream = 0x2A01;
  other.m_hStream = 0x2A02;
  own.m_evData.m_pStream = &own;
  other.m_evData.m_pStream = &other;
  player->m_modelStreamHandle = own.m_hStream;
  const auto deliver = [&](PXD::CEventId& id, F::Stream& stream) {
    PXD::CEventHandler::SendMsgToEventHandler(id, player, &stream.m_evData);
  };
  deliver(F::iMsgStreamLoadComplete, other);
  deliver(F::iMsgStreamBeginUnload, other);
  EXPECT_EQ(std::string::npos, reports.text.find("Player: model")) << reports.text;
  // A notice without its stream's payload changes nothing either.
  PXD::CEventHandler::SendMsgToEventHandler(F::iMsgStreamLoadComplete, player, nullptr);
  EXPECT_EQ(std::string::npos, reports.text.find("Player: model")) << reports.text;
  // Its own load sets the normal model (none is there to be had here).
  deliver(F::iMsgStreamLoadComplete, own);
  EXPECT_NE(std::string::npos, reports.text.find("Player: model 1 not found")) << reports.text;
  // Its unload takes the model away (the player here has none to lose).
  deliver(F::iMsgStreamBeginUnload, own);
  EXPECT_EQ(nullptr, player->GetMetaModelInstance());
  PXD::CEventHandler::UnRegisterMsg(F::iMsgStreamBeginUnload);
  PXD::CEventHandler::UnRegisterMsg(F::iMsgStreamLoadComplete);
}

}  // namespace
}  // namespace playertest
