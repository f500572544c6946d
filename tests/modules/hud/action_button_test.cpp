// The HUD's action button over a real player: the prompt of the prioritised
// action, the face-to-face rows and the bribe, the save refusal, a target in
// a strangle, the kill tutorial, the item swap, a partner gone between
// updates; and the message display's wait through a face-to-face encounter.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/core/logic.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/hud/button_anim.h"
#include "modules/hud/popup_window.h"
#include "modules/hud/qmhud.h"
#include "modules/safehouses/csa_spots.h"
#include "modules/missions/mission_manager.h"
#include "foundation/image.h"
#include "modules/dialog/dialog_tree.h"
#include "modules/npc/npc.h"
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"
#include "../zid_avo_challenge/challenge_support.h"
#include "writers/dialog_tree_writer.h"
#include "hud_test_support.h"

#include "../player/player_test_support.h"
#include "../../support/checkpoint_mission_double.h"

namespace {

using TULM::Modules::NPC;
using TULM::Modules::Player;
using TULM::Modules::PlayerActions;
using TULM::Modules::Qmhud;
using TULM::Modules::TextMessageEntry;
using TULM::Modules::TextMessageManager;
using TULM::Modules::HUD::HUDTextBoxElement;
namespace M = TULM::Modules;

class ActionButton : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    PXD::MainLoop::Logic::Open();
    TULM::Time::g_simTimeElapsedMSec = 100000;
    hudManager = std::make_unique<TULM::Modules::HUD::HUDManager>();
    hudResources = std::make_unique<TULM::Modules::HUD::HUDResourceManager>(nullptr);
    anims = std::make_unique<M::ButtonAnimManager>();
    popup = std::make_unique<M::PopupWindow>();
    messages = std::make_unique<TextMessageManager>(nullptr);
    missions = std::make_unique<M::MissionManager>(0u, nullptr, 0u);
    challenges = std::make_unique<M::ZidAvoChallengeManager>();
    hud = std::make_unique<Qmhud>();
    image = hudtest::W::WriteHud({{}, hudtest::ControllerTree()});
    tree = hudResources->BuildTree(image.data(), image.size(), 7);
    ASSERT_NE(tree, nullptr);
    hud->init();
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    // The face-to-face machine joins the tree on the first frames.
    for (int i = 0; i < 3; ++i) Frame(*player);
    talk = LoadTalk();
    ASSERT_NE(talk, nullptr);
  }
  // A one-line conversation, so that a character may be talked to.
  TULM::Modules::DialogTree* LoadTalk() {
    hudtest::W::DialogTreeContents contents;
    std::string error;
    EXPECT_TRUE(hudtest::W::ParseDialogTreeDescription("subtitle \"Evening.\"\nnode bye terminal\nend\n", &contents,
                                                       &error))
        << error;
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(hudtest::W::WriteDialogTree(contents, &bytes, &error)) << error;
    talkImage = std::make_unique<playertest::Image>(bytes);
    ImageView view(talkImage->Data(), talkImage->size);
    return TULM::Modules::DialogTree::Load(view);
  }
  void TearDown() override {
    if (player != nullptr) player->m_EOITarget = nullptr;
    if (npc != nullptr) npc->m_pPairedInfo = {};
    npc.reset();
    if (hud != nullptr && hud->IsInitialised()) hud->uninit();
    hud.reset();
    challenges.reset();
    missions.reset();
    messages.reset();
    popup.reset();
    anims.reset();
    if (tree != nullptr) hudResources->FreeTree(tree);
    hudResources.reset();
    hudManager.reset();
    // The main loop's messages stay registered, as the other HUD tests leave
    // them: later tests hold links to them.
    PlayerWorld::TearDown();
  }

  void Enable(std::initializer_list<PlayerActions> actions) {
    player->m_ActionableInfo.m_EnabledActions = 0;
    for (PlayerActions a : actions) player->m_ActionableInfo.m_EnabledActions |= 1u << a;
  }
  // A character a metre ahead facing the player, who may talk to him, of
  // face-to-face category `category`.
  NPC& Facing(std::uint32_t category) {
    hudtest::W::ChunkedPacketWriter w("NPC");
    w.Section("CSystemCommands");
    w.Floats(1, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 1, 1});
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    if (player != nullptr) player->m_EOITarget = nullptr;
    npc = std::make_unique<NPC>(packet);
    npc->HandleAttributes(packet);
    npc->m_pDialogTree = talk;
    if (talk != nullptr) npc->m_dialogTreeStreamName = "talk_tree";
    npc->m_properties[0] = category;
    player->m_EOITarget = npc.get();
    return *npc;
  }
  static bool Shown() { return Qmhud::isVisible("actionButton_Text") && Qmhud::isVisible("csa_button_Text"); }
  static std::string Glyph() {
    const HUDTextBoxElement* box = HUDTextBoxElement::FindElement("csa_button_Text");
    return box != nullptr && box->m_string != nullptr ? box->m_string : "";
  }

  std::unique_ptr<TULM::Modules::HUD::HUDManager> hudManager;
  std::unique_ptr<TULM::Modules::HUD::HUDResourceManager> hudResources;
  std::unique_ptr<M::ButtonAnimManager> anims;
  std::unique_ptr<M::PopupWindow> popup;
  std::unique_ptr<TextMessageManager> messages;
  std::unique_ptr<M::MissionManager> missions;
  std::unique_ptr<M::ZidAvoChallengeManager> challenges;
  std::unique_ptr<Qmhud> hud;
  std::vector<std::uint8_t> image;
  TULM::Modules::HUD::HudResourceData* tree = nullptr;
  Player* player = nullptr;
  TULM::Modules::DialogTree* talk = nullptr;
  std::unique_ptr<playertest::Image> talkImage;
  std::unique_ptr<NPC> npc;
};

TEST_F(ActionButton, ThePromptNamesTheLowestEnabledActionWithItsGlyph) {
  struct Case {
    std::initializer_list<PlayerActions> enabled;
    bool shown;
    const char* glyph;
  };
  const Case cases[] = {
      {{M::ACTION_VAULT}, true, "[Abutton]"},
      {{M::ACTION_WALLCOVER, M::ACTION_VAULT}, true, "[Abutton]"},
      {{M::ACTION_WALLCOVER}, true, "[Minus]"},
      {{M::ACTION_RAILSHOOT_BOTH}, true, "[Minus] [Plus]"},
      {{M::ACTION_BOMB_VEHICLE}, true, "[Bbutton]"},
      // Animated glyphs show their first picture: "[ControllerLeft]" and
      // "[LeftStickUp]" (no face-to-face target).
      {{M::ACTION_SLAM_LEFT}, true, "[AnimControllersLeftArrow]"},
      {{M::ACTION_HOLDTHROW}, true, "[LeftStick]"},
      {{M::ACTION_EXECUTION}, true, "[Abutton]"},
      {{M::ACTION_NONE}, false, nullptr},
      {{M::ACTION_ITEM}, false, nullptr},
      {{M::ACTION_DOOR}, false, nullptr},         // no actionable door
      {{M::ACTION_GENERIC_CSA}, false, nullptr},  // no generic action
      {{M::ACTION_NPC}, false, nullptr},          // nobody to talk to
  };
  for (const Case& c : cases) {
    Enable(c.enabled);
    hud->UpdateActionButton();
    EXPECT_EQ(c.shown, Shown()) << *c.enabled.begin();
    if (c.glyph != nullptr) {
      EXPECT_EQ(c.glyph, Glyph()) << *c.enabled.begin();
    }
  }
  // A generic action shows with its own text.
  M::GenericCSA csa(Bind(hudtest::W::ChunkedPacketWriter("GenericCSA").Finish()));
  csa.m_CSAStringID = 0x1234;
  player->m_ActionableInfo.SetActionableGenericCSA(&csa);
  Enable({M::ACTION_GENERIC_CSA});
  hud->UpdateActionButton();
  EXPECT_TRUE(Shown());
  player->m_ActionableInfo.SetActionableGenericCSA(nullptr);
}

TEST_F(ActionButton, ASaveSpotThatRefusesSavingQueuesItsRefusalAndLeavingRemovesIt) {
  qmtest::CheckpointMissionDouble mission;
  mission.m_bSafeHouseSaveAllowed = false;
  missions->SetActiveCheckpointMission(&mission);
  Enable({M::ACTION_SAVEGAME});
  hud->UpdateActionButton();
  EXPECT_FALSE(Shown());
  ASSERT_EQ(messages->GetQueueSize(), 1);
  const TextMessageEntry& refusal = messages->GetQueued(0);
  EXPECT_EQ(refusal.m_Flags & 0x7u, 0x4u);  // a text message, untimed, not killed
  EXPECT_EQ(refusal.m_ButtonType, 16);
  EXPECT_EQ(refusal.m_EventType, 3);
  EXPECT_EQ(refusal.m_SoundType, 4);
  ASSERT_NE(refusal.m_pKillEvent, nullptr);
  // Staying: the refusal is replaced by a new one.
  hud->UpdateActionButton();
  ASSERT_EQ(messages->GetQueueSize(), 2);
  EXPECT_NE(messages->GetQueued(0).m_Flags & TextMessageEntry::kFlagKilled, 0u);
  EXPECT_EQ(messages->GetQueued(1).m_Flags & TextMessageEntry::kFlagKilled, 0u);
  // Leaving: the refusal goes too.
  Enable({});
  hud->UpdateActionButton();
  EXPECT_EQ(messages->GetQueueSize(), 2);
  EXPECT_NE(messages->GetQueued(1).m_Flags & TextMessageEntry::kFlagKilled, 0u);
  missions->SetActiveCheckpointMission(nullptr);

  // A running challenge refuses as well; with neither, the prompt shows.
  messages->EmptyQueue(true);
  challengetest::PlacedChallenge challenge;
  challenges->SetActiveChallenge(challenge.get());
  Enable({M::ACTION_SAVEGAME});
  hud->UpdateActionButton();
  EXPECT_FALSE(Shown());
  EXPECT_EQ(messages->GetQueueSize(), 1);
  challenges->SetActiveChallenge(nullptr);
  messages->EmptyQueue(true);
  hud->UpdateActionButton();
  EXPECT_TRUE(Shown());
  EXPECT_EQ(messages->GetQueueSize(), 0);
}

TEST_F(ActionButton, AStrangledTargetHidesThePromptWhileTheActionStaysTheSame) {
  NPC& target = Facing(0);
  Enable({M::ACTION_VAULT});
  hud->UpdateActionButton();
  ASSERT_TRUE(Shown());
  target.m_pPairedInfo.m_InPairedAnim = 1;
  target.m_pPairedInfo.m_pPairedAnimEntity = player;
  target.m_pPairedInfo.m_Type = 2;
  target.SetBehaviorFlag(24, true);
  ASSERT_TRUE(target.IsBeingStrangled());
  hud->UpdateActionButton();
  EXPECT_FALSE(Shown());
  hud->UpdateActionButton();
  EXPECT_FALSE(Shown());
  // The neck snap is the one prompt a strangle shows.
  Enable({M::ACTION_NECK_SNAP, M::ACTION_VAULT});
  hud->UpdateActionButton();
  EXPECT_TRUE(Shown());
  // Released: the prompt comes back.
  target.m_pPairedInfo = {};
  Enable({M::ACTION_VAULT});
  hud->UpdateActionButton();
  EXPECT_TRUE(Shown());
}

TEST_F(ActionButton, AKillTutorialHidesThePromptAndTakesTheKillActionsAway) {
  messages->DisplayMessage(M::TUTORIAL_MESSAGE, String("tutorial"), 0.0f, 0, nullptr, 16, 3, 4, false, false, 0,
                           nullptr);
  Enable({M::ACTION_EXECUTION, M::ACTION_NECK_SNAP, M::ACTION_VAULT});
  hud->UpdateActionButton();
  EXPECT_FALSE(Shown());
  EXPECT_EQ(player->m_ActionableInfo.m_EnabledActions, 1u << M::ACTION_VAULT);
  hud->UpdateActionButton();
  EXPECT_TRUE(Shown());
}

TEST_F(ActionButton, TheItemSwapOfferStandsUntilTheNextUpdate) {
  Enable({});
  hud->m_flags |= Qmhud::kFlagItemSwapPrompt;
  hud->UpdateActionButton();
  EXPECT_TRUE(Shown());
  EXPECT_EQ(Glyph(), "[Abutton]");
  EXPECT_EQ(hud->m_flags & Qmhud::kFlagItemSwapPrompt, 0u);
  hud->UpdateActionButton();
  EXPECT_FALSE(Shown());
}

TEST_F(ActionButton, FaceToFacePromptsAndTheBribeOffered) {
  // Category 0x200 is bribeable; 0x80000 too; 0x1000 is not; 0x1 is never
  // talked to face to face.
  struct Case {
    std::uint32_t category;
    bool pressured;
    std::uint32_t pxdFlags;
    std::uint32_t label;
    std::uint32_t amount;
  };
  const Case cases[] = {
      {0x200, false, 0, 0x8562F6CF, 250},
      {0x200, true, 0, 0x8562F6CF, 0},  // under pressure: no bribe
      {0x80000, true, 0, 0x8562F6D1, 250},
      {0x200, false, 0x01000000, 0x8562F6CE, 0},
      {0x1000, false, 0, 0x8562F6D2, 0},
  };
  for (const Case& c : cases) {
    NPC& target = Facing(c.category);
    target.m_bribeAmountNeeded = 250;
    target.m_pressure = c.pressured ? 10.0f : 0.0f;
    target.m_PXDflags.mFlags = c.pxdFlags;
    player->m_lockedBribeAmount = 0;
    std::uint32_t label = 7, amount = 0;
    hud->ShowF2FCSA(player, &target, label, amount);
    EXPECT_EQ(label, c.label) << std::hex << c.category;
    EXPECT_EQ(amount, c.amount) << std::hex << c.category;
    EXPECT_EQ(player->m_lockedBribeAmount, c.amount);
  }
  std::uint32_t label = 7, amount = 3;
  hud->ShowF2FCSA(player, nullptr, label, amount);
  EXPECT_EQ(label, 7u);
  EXPECT_EQ(amount, 3u);

  // The NPC rows show the face-to-face prompt only for a partner who is no
  // exception.
  Facing(0x200).m_bribeAmountNeeded = 100;
  Enable({M::ACTION_NPC});
  hud->UpdateActionButton();
  EXPECT_TRUE(Shown());
  EXPECT_EQ(Glyph(), "[Abutton]");
  EXPECT_EQ(player->m_lockedBribeAmount, 100u);
  Facing(0x1);
  hud->UpdateActionButton();
  EXPECT_FALSE(Shown());
  // A slam on an exception falls back to its own (animated) glyph.
  Enable({M::ACTION_SLAM_FORWARD});
  hud->UpdateActionButton();
  EXPECT_EQ(Glyph(), "[AnimControllersPull]");
  player->m_EOITarget = nullptr;
}

TEST_F(ActionButton, MessagesWaitThroughAFaceToFaceEncounterThatHidesTheNormalHud) {
  messages->DisplayMessage(M::TEXT_MESSAGE, String("hello"), 0.0f, 0, nullptr, 16, 3, 4, false, false, 0, nullptr);
  player->SetBehaviorFlag(TULM::Modules::Sentient::kBehaviorInF2F, true);
  hud->Hide("normal_HUD", true);
  PXD::CMsg tick(PXD::iMsgRunningTick);
  hud->HandleEvents(tick);
  EXPECT_EQ(hud->GetDisplayMessageState(), Qmhud::kDisplayIdle);
  // With the normal HUD up the message starts even in the encounter.
  hud->Show("normal_HUD", 0, true);
  hud->HandleEvents(tick);
  EXPECT_EQ(hud->GetDisplayMessageState(), Qmhud::kDisplayAppearing);
  player->SetBehaviorFlag(TULM::Modules::Sentient::kBehaviorInF2F, false);
}

TEST_F(ActionButton, AFaceToFacePartnerDestroyedBetweenUpdatesLeavesNoPrompt) {
  Facing(0x200).m_bribeAmountNeeded = 100;
  Enable({M::ACTION_NPC});
  hud->UpdateActionButton();
  ASSERT_TRUE(Shown());
  // The partner goes; the button only remembers who it was.
  player->m_EOITarget = nullptr;
  npc.reset();
  hud->UpdateActionButton();
  EXPECT_FALSE(Shown());
  // A new partner at once is a changed target: rebuilt.
  Facing(0x200).m_bribeAmountNeeded = 150;
  hud->UpdateActionButton();
  EXPECT_TRUE(Shown());
  EXPECT_EQ(player->m_lockedBribeAmount, 150u);
}

}  // namespace
