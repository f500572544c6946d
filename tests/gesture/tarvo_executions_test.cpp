// Executions: the item and posture tables, the tutorial messages, and the
// machine switch by the execution button.
#include "gesture/tarvo_executions.h"

#include "framework/core/event_handler.h"
#include "tarvo_test_support.h"

namespace {

using namespace tarvo_test;

// The registered message of that name (the same record as the table's).
bool IsMessage(const PXD::CEventId* id, const char* name) {
  if (id == nullptr) return false;
  PXD::CEventId named;
  PXD::CEventHandler::RegisterMsg(named, name);
  const bool same = named.pEventId == id->pEventId;
  PXD::CEventHandler::UnRegisterMsg(named);
  return same;
}

TEST_F(TarvoTest, ExecutionsFollowTheItemKindAndTheTargetsPosture) {
  TestPlayer& p = WithPlayer();
  p.m_pActiveItem = item;
  const struct {
    std::uint8_t itemType;
    bool weaponReady;
    int masterState;
    int combat;
    int posture;
    bool executionWeapon;
    GestureIDX gesture;
    const char* message;
  } cases[] = {
      {22, true, 0, 0, 1, true, GESTURE_IDX_REVOLVERKILL_KNL, "iMsgRevolverKill_KNL"},
      // On the ground the gesture changes but the message stays the kneeling one.
      {22, true, 0, 0, 3, true, GESTURE_IDX_REVOLVERKILL_GRD, "iMsgRevolverKill_KNL"},
      {22, true, 0, 0, 0, true, GESTURE_IDX_REVOLVERKILL_STD, "iMsgRevolverKill_STD"},
      {17, true, 0, 0, 4, true, GESTURE_IDX_LEADPIPEKILL_CRO, "iMsgLeadPipeKill_KNL"},
      {51, true, 0, 0, 2, true, GESTURE_IDX_TOMMYGUNKILL_CRL, "iMsgTommyGunKill_KNL"},
      {39, true, 0, 0, 0, true, GESTURE_IDX_2HGUNSHOTKILL_STD, "iMsg2HGunshotKill_STD"},
      // A garrote outside the paired strangle states counts as item 0 for the
      // gesture (unarmed); its message is looked up by the garrote's own id,
      // which the combat table does not hold.
      {5, true, 60, 0, 2, false, GESTURE_IDX_UNARMEDKILL_CRL, nullptr},
      {6, true, 74, 0, 0, false, GESTURE_IDX_UNARMEDKILL_STD, nullptr},
      // Inside them it is the neck snap.
      {5, true, 67, 0, 2, true, GESTURE_IDX_NECK_SNAP, "iMsgNeckSnapKill_KNL"},
      {6, true, 73, 0, 0, true, GESTURE_IDX_NECK_SNAP, "iMsgNeckSnapKill_STD"},
      // Not weapon ready: the combat type keys the table.
      {22, false, 0, 1, 1, false, GESTURE_IDX_NONE, nullptr},
      {1, false, 0, 1, 1, false, GESTURE_IDX_1HGUNSHOTKILL_KNL, "iMsg1HGunShotKill_KNL"},
      {4, false, 0, 4, 3, false, GESTURE_IDX_2HMELEEWEAPONKILL_GRD, "iMsg2HMeleeWeaponKill_KNL"},
      {3, false, 0, 3, 1, false, GESTURE_IDX_NONE, nullptr},
      // No execution for a posture outside 0 to 4.
      {22, true, 0, 0, -1, true, GESTURE_IDX_NONE, nullptr},
      {22, true, 0, 0, 5, true, GESTURE_IDX_NONE, nullptr},
      {99, true, 0, 0, 1, true, GESTURE_IDX_NONE, nullptr},
  };
  for (const auto& c : cases) {
    item->m_itemType = c.itemType;
    p.m_behaviorFlags[0] = c.weaponReady ? 0x00000200u : 0;
    p.m_pPairedInfo.m_MasterState = c.masterState;
    p.combat = static_cast<std::uint8_t>(c.combat);
    target->m_posture = static_cast<std::int8_t>(c.posture);
    platform.reports.clear();
    const unsigned id = c.itemType;
    EXPECT_EQ(c.executionWeapon, IsGestureExecutionWeapon()) << id;
    EXPECT_EQ(c.gesture, getGestureIDXFromItemIDX(c.itemType, target)) << id << " posture " << c.posture;
    PXD::CEventId* message = getPIPMsgFromItemIDX(c.itemType, target);
    if (c.message != nullptr) {
      EXPECT_TRUE(IsMessage(message, c.message)) << id << " posture " << c.posture << " wants " << c.message;
    } else {
      EXPECT_EQ(nullptr, message) << id;
      EXPECT_TRUE(platform.Reported("We should have a valid message to send")) << id;
    }
  }
  EXPECT_EQ(GESTURE_IDX_NONE, getGestureIDXFromItemIDX(22, nullptr));
  EXPECT_EQ(nullptr, getPIPMsgFromItemIDX(22, nullptr));
  EXPECT_FALSE(IsGestureExecutionTriggered(22, nullptr));

  // Without a player nothing is an execution weapon.
  players->UnRegisterPlayer(&playerObject);
  EXPECT_FALSE(IsGestureExecutionWeapon());
}

TEST_F(TarvoTest, AnExecutionCallbackArmsItsGestureWhichTheItemAndPostureAskFor) {
  TestPlayer& p = WithPlayer();
  p.m_pActiveItem = item;
  item->m_itemType = 22;
  p.m_behaviorFlags[0] = 0x00000200u;
  Recognise(CB_Execution_RevolverKill_KNL, 100);
  target->m_posture = 1;
  EXPECT_TRUE(IsGestureExecutionTriggered(22, target));
  target->m_posture = 3;
  EXPECT_FALSE(IsGestureExecutionTriggered(22, target));
  At(102);
  target->m_posture = 1;
  EXPECT_FALSE(IsGestureExecutionTriggered(22, target)) << "two samples only";
}

TEST_F(TarvoTest, TheSixtyExecutionCallbacksArmTheirOwnSlots) {
  At(30);
  int registered = 0;
  for (int i = 0; i < RegisterTheseCB_size; ++i) {
    const std::string name = RegisterTheseCB[i].name;
    if (name.rfind("Execution_", 0) != 0) continue;
    ++registered;
    ClearSlots();
    const TarvoOutput out = Out(29);
    RegisterTheseCB[i].fn(&out, nullptr);
    int armed = -1;
    for (int g = 0; g < GESTURE_IDX_LAST; ++g) {
      if (Slot(static_cast<GestureIDX>(g)).ttl == 0) continue;
      EXPECT_EQ(-1, armed) << name << " arms more than one slot";
      armed = g;
    }
    EXPECT_EQ(GESTURE_IDX_EXECUTION_START + registered - 1, armed) << name;
  }
  EXPECT_EQ(GESTURE_IDX_EXECUTION_LAST - GESTURE_IDX_EXECUTION_START + 1, registered);
}

}  // namespace
