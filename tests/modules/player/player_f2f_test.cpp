// The player's face-to-face machine: the permission rules, the engage
// press, the waits that give up, and a conversation walked from the engage
// through a line and a timed choice to its end, with what it changed undone.
#include "modules/player/facetoface/player_f2f_sm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/random.h"
#include "foundation/image.h"
#include "framework/toolkits/group_manager.h"
#include "modules/camera/game_cameras.h"
#include "modules/dialog/dialog_tree.h"
#include "modules/interestpoints/interest_point.h"
#include "modules/dialog/dialog_tree_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/npc/state_machines/npc_f2f_state_machine.h"
#include "modules/player/player_actionable_target_sm.h"
#include "modules/sentient/mru_manager.h"
#include "player_test_support.h"
#include "../dialog/chatter_test_support.h"
#include "modules/item/item.h"
#include "modules/npc/designer_controls/sell_item.h"
#include "modules/scoring/money_ledger.h"
#include "writers/dialog_tree_writer.h"
#include "writers/f2f_controls_writer.h"
#include "../hud/hud_test_support.h"
#include "../../audio/scripted_sound_provider.h"
#include "audio/audio_recording.h"
#include "audio/audio_system.h"
#include "audio/stream_manager.h"
#include "../../framework/modules/malloc_allocator.h"
#include "system/ui/subtitle_manager.h"
#include "system/ui/ui_game_data.h"

namespace playertest {
namespace {

using TULM::Modules::DialogTree;
using TULM::Modules::DialogTreeManager;
using TULM::Modules::NPC;
using TULM::Modules::PlayerF2FSM;
using F = PlayerF2FSM;

// A player line that ends at once, a choice of 0.5 s with its own camera,
// each looking at a hand for 120 s, whose four branches all end the talk.
constexpr const char* kTalk = R"(
subtitle "Evening."
node hello voiceover
  speaker player
  line text 0
  to ask
end
node ask input
  timer 0.5
  camera 0x20000 0.25
  tracking 0x5 0x6
  to bye bye bye bye
end
node bye terminal
end
)";

// A shop line of the character's, then the end.
constexpr const char* kShop = R"(
subtitle "Take your pick."
node shop voiceover
  speaker npc
  line text 0 flags1 0x1
  to bye
end
node bye terminal
end
)";

enum State : std::uint32_t {
  kInactive = 0,
  kEnd = 1,
  kValid = 2,
  kMove = 3,
  kActivate = 4,
  kWaitingForLoad = 5,
  kWaitForSwing = 6,
  kDeactivate = 8,
  kChoice = 9,
  kTimedChoice = 10,
  kGetNext = 11,
  kEvaluate = 12,
  kVoiceover = 13,
  kShopping = 14,
  kChangeQuantity = 15,
  kConfirm = 16,
  kPurchase = 17,
  kShoppingDone = 18,
};

class FaceToFace : public PlayerWorld {
 public:
  // Lines are drawn from their variation tables by the engine's generator.
  void RegisterPlugins() override {
    PlayerWorld::RegisterPlugins();
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    // The face-to-face map's buttons in place of the sample disc's.
    controls.reset();
    controls = std::make_unique<ControllerManager>(&alloc, ControllerManager::ControllerTuneVars{}, 128);
    controlImage = std::make_unique<Image>(W::WriteControllerEventConfig(W::F2FControllerEvents()));
    config = TULM::Modules::ControllerEventConfig::Bind(controlImage->Data(), controlImage->size, nullptr);
    ASSERT_NE(config, nullptr);
    ASSERT_TRUE(controls->AddConfigResource(config));
    ASSERT_TRUE(controls->PushConfiguration(LockedPort(), "player", false));
    trees = std::make_unique<DialogTreeManager>();
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    // Some time in "Inactive", as in the game.
    for (int i = 0; i < 3; ++i) Frame(*player);
    ASSERT_NE(Machine(), nullptr);
    tree = LoadTree(kTalk);
    ASSERT_NE(tree, nullptr);
    MakeCharacter(1.0f);
  }
  // A tree written from its description and loaded; null when refused.
  DialogTree* LoadTree(const char* text, const std::function<void(W::DialogTreeContents&)>& edit = {}) {
    W::DialogTreeContents contents;
    std::string error;
    EXPECT_TRUE(W::ParseDialogTreeDescription(text, &contents, &error)) << error;
    if (edit) edit(contents);
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(W::WriteDialogTree(contents, &bytes, &error)) << error;
    treeImages.push_back(std::make_unique<Image>(bytes));
    ImageView view(treeImages.back()->Data(), treeImages.back()->size);
    return DialogTree::Load(view);
  }
  void TearDown() override {
    for (Player* p : made) p->m_EOITarget = nullptr;
    if (npc != nullptr) npc->m_pSellableItem = nullptr;
    sell.reset();
    npc.reset();
    trees.reset();
    PlayerWorld::TearDown();
  }

  // A character `distance` ahead of the player (who faces +z), facing him,
  // with the tree.
  NPC* MakeCharacter(float distance) {
    W::ChunkedPacketWriter w("NPC");
    w.Section("CSystemCommands");
    w.Floats(1, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, distance, 1});
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    if (player != nullptr) player->m_EOITarget = nullptr;
    npc = std::make_unique<NPC>(packet);
    npc->HandleAttributes(packet);
    npc->m_pDialogTree = tree;
    npc->m_dialogTreeStreamName = "talk_tree";
    npc->m_pDialogManager = &dialog;
    dialog.m_pNpc = npc.get();
    return npc.get();
  }
  PlayerF2FSM* Machine() const {
    return static_cast<PlayerF2FSM*>(player->m_smTree.FindStateMachine(PlayerF2FSM::kStateMachineID));
  }
  std::uint32_t State() const { return Machine()->GetCurrentStateIndex(); }
  bool Allowed(bool checkCollision = true) {
    Flags32 flags(0);
    return PlayerF2FSM::IsF2FAllowed(*player, static_cast<TULM::Framework::Entity*>(npc.get()), checkCollision, flags);
  }
  // The engage as a scripted start makes it, with the character looked at.
  void Engage() {
    player->m_EOITarget = npc.get();
    Machine()->SimulateF2FActivation();
    Frame(*player);
  }
  // The character's side: its machine takes over and it holds the tree lock.
  void CharacterTakesOver(bool lock = true) {
    Machine()->m_Face2FaceFlags.mFlags &= ~F::F2F_FLAG_WAIT_FOR_NPC;
    npc->SetBehaviorFlag(F::kBehaviorInF2F, true);
    if (lock) {
      trees->m_lockedStream = 7;
      trees->m_lockedStreamRequestor = npc.get();
    }
  }
  // A frame of both sides: the character's machine takes the line's other half.
  void BothFrame() {
    TULM::Modules::Sentient::SentientUpdateStateMachine(*npc);
    Frame(*player);
  }
  // A tree of one player line with its audio (and `subtitles`, the tree's
  // subtitle lines); the character holds the tree lock.
  bool LoadPlayerLineTree(const std::string& subtitles = "") {
    const std::string text = "audio {00000000-0000-0000-0000-000000000000} \"hello\"\n" + subtitles +
                             "node hello voiceover\n"
                             "  speaker player\n"
                             "  line text 0 audio 0 transition 1\n"
                             "  to bye\n"
                             "end\n"
                             "node bye terminal\n"
                             "end\n";
    npc->m_pDialogTree = tree = LoadTree(
        text.c_str(), [](W::DialogTreeContents& c) { c.audioAssets[0].guid = chattertest::kVoices[0]; });
    trees->m_lockedStream = 7;
    trees->m_lockedStreamRequestor = npc.get();
    return tree != nullptr;
  }
  // Frames until the machine is in `state` (at most `frames`).
  bool RunTo(std::uint32_t state, int frames = 200) {
    for (int i = 0; i < frames; ++i) {
      if (State() == state) return true;
      Frame(*player);
    }
    return State() == state;
  }

  // A button pressed for one frame, then let go for one.
  void Press(std::uint16_t button) {
    Pad(button);
    Frame(*player);
    Pad(0);
    Frame(*player);
  }
  // The character's item on sale, read from its section.
  void Sells(TULM::Modules::SellItemType type, float price, float ammoPrice = 0.0f) {
    W::ChunkedPacketWriter w("SellItem");
    w.Section("SellItem");
    w.Word(TULM::Modules::SellItem::kCmdItemType, type).Float(TULM::Modules::SellItem::kCmdPrice, price);
    w.Float(TULM::Modules::SellItem::kCmdAmmoPrice, ammoPrice);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    sell.reset(static_cast<TULM::Modules::SellItem*>(TULM::Modules::SellItem::MakeNew(packet)));
    sell->HandleAttributes(packet);
    npc->m_pSellableItem = sell.get();
  }

  Player* player = nullptr;
  std::unique_ptr<TULM::Modules::SellItem> sell;
  std::unique_ptr<DialogTreeManager> trees;
  std::vector<std::unique_ptr<Image>> treeImages;
  DialogTree* tree = nullptr;
  TULM::Modules::NPCDialogManager dialog;
  std::unique_ptr<NPC> npc;
};

TEST_F(FaceToFace, TheTableHasItsNineteenStatesAndRestsInactive) {
  EXPECT_EQ(kInactive, State());
  EXPECT_EQ(PlayerF2FSM::kStateMachineID, Machine()->GetStateMachineID());
  EXPECT_FLOAT_EQ(1.0f, Machine()->m_countdownTimer);
  EXPECT_EQ(1u, Machine()->m_purchaseQuantity);
  EXPECT_EQ(6u, Machine()->m_audioStreamStatus);
  EXPECT_EQ(0xFFFFFFFFu, Machine()->m_audioDurationMS);
  for (int i = 0; i < 10; ++i) Frame(*player);
  EXPECT_EQ(kInactive, State()) << "no press, no talk";
}

TEST_F(FaceToFace, ThePermissionRules) {
  ASSERT_TRUE(Allowed());
  const struct {
    const char* what;
    std::function<void(FaceToFace&)> change;
    std::function<void(FaceToFace&)> undo;
  } cases[] = {
      {"a dead character", [](FaceToFace& t) { t.npc->SetHealth(0.0f); }, [](FaceToFace& t) { t.npc->SetHealth(100.0f); }},
      {"no tree", [](FaceToFace& t) { t.npc->m_dialogTreeStreamName = ""; },
       [](FaceToFace& t) { t.npc->m_dialogTreeStreamName = "talk_tree"; }},
      {"a crouched player", [](FaceToFace& t) { t.player->SetBehaviorFlag(F::kBehaviorCrouched, true); },
       [](FaceToFace& t) { t.player->SetBehaviorFlag(F::kBehaviorCrouched, false); }},
      {"the character's flag 3", [](FaceToFace& t) { t.npc->SetBehaviorFlag(F::kBehaviorTargetBusy, true); },
       [](FaceToFace& t) { t.npc->SetBehaviorFlag(F::kBehaviorTargetBusy, false); }},
      {"a dead player", [](FaceToFace& t) { t.player->SetHealth(0.0f); },
       [](FaceToFace& t) { t.player->SetHealth(t.player->GetMaxHealth()); }},
      {"a special move", [](FaceToFace& t) { t.player->SetBehaviorFlag(F::kBehaviorSpecialMove, true); },
       [](FaceToFace& t) { t.player->SetBehaviorFlag(F::kBehaviorSpecialMove, false); }},
      {"a character in combat", [](FaceToFace& t) { t.npc->SetBehaviorFlag(TULM::Modules::Sentient::kBehaviorInCombat, true); },
       [](FaceToFace& t) { t.npc->SetBehaviorFlag(TULM::Modules::Sentient::kBehaviorInCombat, false); }},
      {"an invulnerable character on the ground",
       [](FaceToFace& t) {
         t.npc->m_posture = 2;
         t.npc->m_GameplayFlags |= TULM::Modules::SENTIENT_FLAG_ISINVULNERABLE;
       },
       [](FaceToFace& t) {
         t.npc->m_posture = 0;
         t.npc->m_GameplayFlags = 0;
       }},
  };
  for (const auto& c : cases) {
    c.change(*this);
    EXPECT_FALSE(Allowed()) << c.what;
    c.undo(*this);
    EXPECT_TRUE(Allowed()) << "after " << c.what;
  }
  // A null entity, or one that is not a sentient.
  Flags32 flags(0);
  EXPECT_FALSE(PlayerF2FSM::IsF2FAllowed(*player, static_cast<TULM::Framework::Entity*>(nullptr), true, flags));
  // The same character kneeling is allowed: the refusals of the invulnerable
  // hold only off posture 4 and for those without grabs allowed.
  npc->m_posture = 4;
  npc->m_GameplayFlags |= TULM::Modules::SENTIENT_FLAG_ISINVULNERABLE;
  EXPECT_EQ(Allowed(), npc->CheckAlignment(player->GetPosition(), npc->GetPosition(), npc->GetMatrix()->at,
                                           npc->GetMaxGrabFacingAngle()) != 0 &&
                           player->CheckAlignment(npc->GetPosition(), player->GetPosition(), player->GetMatrix()->at,
                                                  player->GetMaxGrabFacingAngle()) != 0);
}

TEST_F(FaceToFace, ReachAndFacingAreTheSentientsOwnTests) {
  for (float distance : {1.0f, 1.75f, 1.76f, 3.0f}) {
    MakeCharacter(distance);
    EXPECT_EQ(player->CheckEntityRange(npc.get(), 1.75f), Allowed()) << distance;
  }
  MakeCharacter(-1.0f);
  EXPECT_FALSE(Allowed()) << "behind the player";
}

TEST_F(FaceToFace, AnExecutionPromptBlocksThePress) {
  const auto ctx = reinterpret_cast<TULM::StateMachineSys::Context>(player);
  const std::uint32_t kept = player->m_ActionableInfo.m_EnabledActions;
  player->m_ActionableInfo.m_EnabledActions |= 1u << TULM::Modules::ACTION_EXECUTION;
  Machine()->SimulateF2FActivation();
  EXPECT_FALSE(Machine()->CheckTransition(ctx, kStepSeconds, F::kTestEngage, nullptr));
  player->m_ActionableInfo.m_EnabledActions = kept & ~(1u << TULM::Modules::ACTION_EXECUTION);
  Machine()->SimulateF2FActivation();
  EXPECT_TRUE(Machine()->CheckTransition(ctx, kStepSeconds, F::kTestEngage, nullptr));
  // The scripted start lasts one test once the fade is done.
  EXPECT_FALSE(Machine()->CheckTransition(ctx, kStepSeconds, F::kTestEngage, nullptr));
  EXPECT_EQ(kInactive, State());
}

TEST_F(FaceToFace, ACharacterWhoseMachineNeverTakesOverIsLeftAfterTheWait) {
  Engage();
  ASSERT_EQ(kValid, State());
  ASSERT_EQ(npc.get(), Machine()->GetTarget());
  EXPECT_TRUE(player->GetBehaviorFlag(F::kBehaviorInF2F));
  EXPECT_EQ(npc.get(), player->F2FTarget()) << "the partner while a talk runs";
  EXPECT_EQ(npc.get(), player->GetLastF2FTarget());
  if ((Machine()->m_Face2FaceFlags.mFlags & F::F2F_FLAG_WAIT_FOR_NPC) != 0) {
    // 0.75 s, then the end.
    for (int i = 0; i < 20; ++i) Frame(*player);
    EXPECT_EQ(kValid, State());
    ASSERT_TRUE(RunTo(kInactive, 20));
  } else {
    ASSERT_TRUE(RunTo(kInactive, 200));
  }
  EXPECT_FALSE(player->GetBehaviorFlag(F::kBehaviorInF2F));
  EXPECT_EQ(nullptr, Machine()->GetTarget());
  EXPECT_EQ(0xFFu, player->m_F2FInfo.m_enabledBehaviors);
}

TEST_F(FaceToFace, WithoutTheTreeLockTheTalkIsDeactivated) {
  Engage();
  ASSERT_EQ(kValid, State());
  CharacterTakesOver(false);
  // Waiting for the tree, the lock is not there: deactivated, ended and
  // back at rest within the frame.
  Frame(*player);
  EXPECT_EQ(kInactive, State());
  EXPECT_EQ(1, dialog.m_f2fStarts) << "the character's dialogue manager was told";
  EXPECT_NE(0u, Machine()->m_Face2FaceFlags.mFlags & F::F2F_FLAG_DEACTIVATED);
  EXPECT_FALSE(player->GetBehaviorFlag(F::kBehaviorInF2F));
}

TEST_F(FaceToFace, AConversationRunsFromTheEngageToItsEnd) {
  const bool wasInvulnerable = !player->IsDamageable();
  Engage();
  CharacterTakesOver();
  // Within one frame: the tree locked, no weapon, already in place, the
  // conversation activated and the player's line (ending at once) spoken.
  Frame(*player);
  ASSERT_EQ(kGetNext, State());
  EXPECT_FALSE(player->IsDamageable()) << "invulnerable while talking";
  EXPECT_EQ(npc.get(), player->F2FTarget());
  Frame(*player);
  ASSERT_EQ(kTimedChoice, State());
  EXPECT_GT(Machine()->m_countdownTimer, 0.4f);
  EXPECT_LE(Machine()->m_countdownTimer, 0.5f);
  // Both look at a hand for 120 s: the player at his own, the partner at its own.
  const TULM::Modules::InterestPoint* mine = player->m_temporaryInterestPoint;
  const TULM::Modules::InterestPoint* its = npc->m_temporaryInterestPoint;
  ASSERT_NE(nullptr, mine);
  ASSERT_NE(nullptr, its);
  EXPECT_EQ(player, mine->m_pAttachedEntity.Get());
  EXPECT_EQ(npc.get(), its->m_pAttachedEntity.Get());
  EXPECT_FLOAT_EQ(120.0f, mine->m_minTime);
  EXPECT_FLOAT_EQ(120.0f, its->m_maxTime);
  EXPECT_FLOAT_EQ(4.0f, mine->m_radius);
  EXPECT_FLOAT_EQ(300.0f, mine->m_interestFactor);
  // The choice's camera is pushed once no child machine runs.
  EXPECT_EQ(0x20000u, Machine()->m_lastCamflags);
  for (int i = 0; i < 5 && Machine()->m_pF2FCameraInfo == nullptr; ++i) Frame(*player);
  ASSERT_NE(nullptr, Machine()->m_pF2FCameraInfo);
  EXPECT_EQ(0u, Machine()->m_lastCamflags);
  EXPECT_EQ(0x20000u, static_cast<TULM::Modules::F2FCameraInfo*>(Machine()->m_pF2FCameraInfo)->m_f2fCameraSettings.m_camFlags);
  // Nobody answers: decision 3 and the branch to the end.
  ASSERT_TRUE(RunTo(kInactive, 60));
  EXPECT_EQ(3u, Machine()->m_bLastDecision);
  EXPECT_LE(Machine()->m_countdownTimer, 0.0f);
  EXPECT_EQ(nullptr, Machine()->m_pF2FCameraInfo) << "the camera went with the talk";
  EXPECT_EQ(nullptr, player->m_temporaryInterestPoint);
  EXPECT_EQ(wasInvulnerable, !player->IsDamageable());
  EXPECT_FALSE(player->GetBehaviorFlag(F::kBehaviorInF2F));
  EXPECT_FALSE(trees->DoesNPCHaveLock(npc.get())) << "the lock is given back";
  EXPECT_EQ(TULM::Time::g_simTimeElapsedMSec, player->m_lastF2FTime);
}

// Neither looked at nor in the targeting's cone, the character the
// actionable search offers (here its passive pressure meter's) is taken.
TEST_F(FaceToFace, WithoutALookedAtOrTargetedCharacterTheSearchsChoiceIsTaken) {
  MakeCharacter(1.0f);
  // 60 degrees to the player's side, 1.2 m away: outside the 45-degree cone.
  npc->SetPosition(ZwV3d{1.2f * 0.866f, 0.0f, 1.2f * 0.5f});
  auto* actionable = static_cast<TULM::Modules::PlayerActionableTargetSM*>(
      player->m_smTree.FindStateMachine(TULM::Modules::PlayerActionableTargetSM::kStateMachineID));
  ASSERT_NE(nullptr, actionable);
  Machine()->SimulateF2FActivation();
  Frame(*player);
  EXPECT_EQ(nullptr, Machine()->GetTarget()) << "nobody to talk to yet";
  actionable->SetTemporaryPassivePressureMeter(npc.get(), 10.0f);
  Machine()->SimulateF2FActivation();
  Frame(*player);
  EXPECT_EQ(npc.get(), Machine()->GetTarget());
}

TEST_F(FaceToFace, TheCharacterGoingAwayEndsTheTalk) {
  Engage();
  CharacterTakesOver();
  Frame(*player);
  ASSERT_EQ(kGetNext, State());
  player->m_EOITarget = nullptr;
  npc.reset();
  ASSERT_TRUE(RunTo(kInactive, 5));
  EXPECT_EQ(nullptr, Machine()->GetTarget());
  EXPECT_EQ(nullptr, player->F2FTarget());
  EXPECT_EQ(nullptr, player->GetLastF2FTarget()) << "gone with the character";
  EXPECT_FALSE(player->GetBehaviorFlag(F::kBehaviorInF2F));
}

TEST_F(FaceToFace, ACharacterLineWithoutTheCharactersMachineEndsTheTalk) {
  npc->m_pDialogTree = tree = LoadTree(R"(
subtitle "Get lost."
node hello voiceover
  speaker npc
  line text 0
  to bye
end
node bye terminal
end
)");
  ASSERT_NE(tree, nullptr);
  Engage();
  CharacterTakesOver();
  Frame(*player);
  EXPECT_EQ(kInactive, State());
  EXPECT_NE(0u, Machine()->m_Face2FaceFlags.mFlags & F::F2F_FLAG_NPC_SM_MISSING);
  EXPECT_FALSE(player->GetBehaviorFlag(F::kBehaviorInF2F));
}

TEST_F(FaceToFace, AMissingBranchCountsAsTheEnd) {
  npc->m_pDialogTree = tree = LoadTree(R"(
node ask input
  timer 0.1
  to none none none none
end
)");
  ASSERT_NE(tree, nullptr);
  Engage();
  CharacterTakesOver();
  Frame(*player);
  ASSERT_EQ(kTimedChoice, State());
  ASSERT_TRUE(RunTo(kInactive, 30));
  EXPECT_EQ(3u, Machine()->m_bLastDecision);
  EXPECT_NE(0u, Machine()->m_Face2FaceFlags.mFlags & F::F2F_FLAG_DEACTIVATED) << "ended as at a terminal node";
}

TEST_F(FaceToFace, NoTalkWhileABombIsInPlay) {
  TULM::Framework::GroupManager groups(64, 2);
  for (int g = 0; g <= F::kBombGroup; ++g) ASSERT_EQ(g, groups.ReserveGroup(("G" + std::to_string(g)).c_str()));
  ASSERT_TRUE(Allowed());
  W::ChunkedPacketWriter w("NPC");
  NPC bomb(Bind(w.Finish()));
  groups.AddToReservedGroup(bomb, F::kBombGroup);
  EXPECT_FALSE(Allowed());
  groups.RemoveFromReservedGroup(bomb, F::kBombGroup);
  EXPECT_TRUE(Allowed());
}

TEST_F(FaceToFace, TheCharactersMachineTakesOverAndReportsItsLines) {
  npc->m_pDialogTree = tree = LoadTree(R"(
subtitle "Get lost."
node hello voiceover
  speaker npc
  line text 0
  to bye
end
node bye terminal
end
)");
  ASSERT_NE(tree, nullptr);
  trees->m_lockedStream = 7;
  trees->m_lockedStreamRequestor = npc.get();
  BothFrame();
  Engage();
  ASSERT_EQ(kValid, State());
  ASSERT_NE(0u, Machine()->m_Face2FaceFlags.mFlags & F::F2F_FLAG_WAIT_FOR_NPC);
  // The interrupt starts the character's machine, which takes over.
  for (int i = 0; i < 5 && State() != kVoiceover; ++i) BothFrame();
  ASSERT_EQ(kVoiceover, State());
  auto* npcF2F = static_cast<TULM::Modules::NPCF2FStateMachine*>(npc->m_smTree.FindStateMachine(TULM::Modules::NPCF2FStateMachine::kStateMachineID));
  ASSERT_NE(nullptr, npcF2F);
  EXPECT_TRUE(npc->GetBehaviorFlag(F::kBehaviorInF2F));
  EXPECT_NE(nullptr, npcF2F->m_pLastVoiceover);
  for (int i = 0; i < 10 && State() != kInactive; ++i) BothFrame();
  EXPECT_EQ(kInactive, State());
  EXPECT_EQ(0u, Machine()->m_Face2FaceFlags.mFlags & F::F2F_FLAG_NPC_SM_MISSING);
  // The end's interrupt sends the character back to its idle.
  BothFrame();
  EXPECT_EQ(nullptr, npc->m_smTree.FindStateMachine(TULM::Modules::NPCF2FStateMachine::kStateMachineID));
  EXPECT_FALSE(npc->GetBehaviorFlag(F::kBehaviorInF2F));
}

// Counts the messages it is linked to, by name.
class Heard : public PXD::CEventHandler {
 public:
  explicit Heard(std::vector<const char*> names) : names_(std::move(names)), ids_(names_.size()), counts(names_.size()) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      RegisterMsg(ids_[i], names_[i]);
      LinkMsg(ids_[i]);
    }
  }
  ~Heard() override {
    for (PXD::CEventId& id : ids_) {
      UnLinkMsg(id);
      UnRegisterMsg(id);
    }
  }
  void HandleEvents(PXD::CMsg& msg) override {
    for (std::size_t i = 0; i < ids_.size(); ++i)
      if (msg.IsMsg(ids_[i])) ++counts[i];
  }
  std::vector<const char*> names_;
  std::vector<PXD::CEventId> ids_;
  std::vector<int> counts;
};

TEST_F(FaceToFace, TheAudioStartMessagesGoByCategory) {
  Heard heard({"iMsgAudioF2FInitiated", "iMsgAudioF2FInitiatedBribeLite", "iMsgAudioF2FInitiatedPoliceOfficer",
               "iMsgAudioF2FInitiatedFBI", "iMsgAudioF2FInitiatedMerchant", "iMsgAudioF2FInitiatedRacket",
               "iMsgAudioF2FInitiatedInterrogation", "iMsgAudioF2FInitiatedProof", "iMsgPressureInSubmissionZone"});
  const struct {
    std::uint32_t category;
    int typed;  // index of the typed message, -1 for none
  } cases[] = {
      {0x200, 1},     {0x800, 2},     {0x400, 3},        {0x10000, 4},     {0x20000000, 4},
      {0x200000, 5},  {0x8000, 6},    {0x80000000, 7},   {0x100000, 7},    {0x1, -1},
      {0x200 | 0x800, 1},  // the first of the table wins
  };
  for (const auto& c : cases) {
    std::fill(heard.counts.begin(), heard.counts.end(), 0);
    npc->m_properties[0] = c.category;
    PlayerF2FSM::SendF2FInitializationMessage(npc.get());
    EXPECT_EQ(1, heard.counts[0]) << std::hex << c.category;
    for (int i = 1; i < 8; ++i) EXPECT_EQ(i == c.typed ? 1 : 0, heard.counts[static_cast<std::size_t>(i)]) << std::hex << c.category << " " << i;
  }
  std::fill(heard.counts.begin(), heard.counts.end(), 0);
  PlayerF2FSM::SendF2FInitializationMessage(nullptr);
  EXPECT_EQ(0, heard.counts[0]) << "nothing without a character";
}

TEST_F(FaceToFace, APlayerLinePlaysThroughTheVoiceOverStreams) {
  chattertest::ChatterLines lines(&alloc);
  ASSERT_NE(nullptr, lines.voice);
  ASSERT_TRUE(LoadPlayerLineTree("subtitle \"Evening.\"\n"));
  // The subtitles are on in the options: the line's subtitle is installed.
  TULM::UI::UIPersistableGameData options;
  options.SetSubtitleVisibility(true);
  TULM::Modules::SubtitleManager subtitles;
  BothFrame();
  Engage();
  for (int i = 0; i < 5 && State() != kVoiceover; ++i) BothFrame();
  ASSERT_EQ(kVoiceover, State());
  PlayerF2FSM& m = *Machine();
  // Granted at once and primed: the line waits for its audio.
  ASSERT_NE(nullptr, m.m_pPlaybackInstance);
  EXPECT_NE(0u, m.m_audioStream);
  EXPECT_EQ(6u, m.m_audioStreamStatus);
  EXPECT_STREQ("Evening.", m.m_pPendingSubtitle);
  for (int i = 0; i < 5; ++i) BothFrame();
  EXPECT_EQ(kVoiceover, State()) << "a line that ends on its audio waits for it";
  // Primed, then playing: the subtitle goes up; then the stream ends.
  const int instance = static_cast<int>(m.m_pPlaybackInstance - &lines.voice->m_PlaybackInstance[0]);
  lines.Report(instance, 1);
  EXPECT_FALSE(subtitles.HasSubtitle()) << "not before the line plays";
  lines.Report(instance, 2);
  EXPECT_EQ(nullptr, m.m_pPendingSubtitle);
  EXPECT_NE(0u, m.m_subtitleSessionNumber);
  EXPECT_EQ(subtitles.GetSessionNumber(), m.m_subtitleSessionNumber);
  EXPECT_TRUE(subtitles.HasSubtitle());
  lines.Report(instance, 3);
  EXPECT_EQ(0u, m.m_audioStream);
  EXPECT_EQ(3u, m.m_audioStreamStatus);
  for (int i = 0; i < 5 && State() != kInactive; ++i) BothFrame();
  EXPECT_EQ(kInactive, State());
  EXPECT_FALSE(subtitles.HasSubtitle()) << "the next node ends the line's subtitle";
}

TEST_F(FaceToFace, ThePlayerWalksToAMetreInFrontOfThePartner) {
  MakeCharacter(1.5f);
  Engage();
  ASSERT_EQ(kValid, State());
  CharacterTakesOver();
  // Each frame his proxy moves him by the velocity the walk set (flat
  // ground: its horizontal part).
  for (int f = 0; f < 20; ++f) {
    Frame(*player);
    const float dt = TULM::Framework::Entity::GetFrameTime();
    const ZwV3d v = player->GetCharacterProxy().m_vLinearVelocity;
    player->Translate(ZwV3d{v.x * dt, 0.0f, v.z * dt});
  }
  EXPECT_NE(kInactive, State());
  EXPECT_NEAR(0.5f, player->GetPosition().z, 1e-3f);
  EXPECT_NEAR(0.0f, player->GetPosition().x, 1e-3f);
}

TEST_F(FaceToFace, TheActionableCategoryNeedsAnAllowedTalkAndNoWorkDoneTogether) {
  TULM::Modules::MRUManager mru(1);
  npc->m_properties[0] = 0x200;
  player->m_EOITarget = npc.get();
  EXPECT_EQ(npc.get(), player->F2FTarget());
  ASSERT_TRUE(Allowed());
  EXPECT_EQ(0x200u, player->CanActionFaceToFace());
  // Someone who worked with the player offers nothing.
  npc->m_PXDflags.mFlags |= TULM::Modules::MRUList::kPXDFlagKeptByPointer;
  mru.AddNPCToList(npc.get(), TULM::Modules::MRULIST_WorkedWithPlayer);
  EXPECT_EQ(0u, player->CanActionFaceToFace());
  mru.ClearAllLists();
  // A talk the rules refuse (no tree) offers nothing either.
  npc->m_dialogTreeStreamName = "";
  EXPECT_EQ(0u, player->CanActionFaceToFace());
  npc->m_dialogTreeStreamName = "talk_tree";
  // Nobody looked at: no target at all.
  player->m_EOITarget = nullptr;
  EXPECT_EQ(nullptr, player->F2FTarget());
  EXPECT_EQ(0u, player->CanActionFaceToFace());
}

// A seller of molotovs (several at a time, 10 each) to a player with 30:
// the quantity stays between 1 and what he can afford, the buy asks for
// confirmation and the popup's first answer buys.
TEST_F(FaceToFace, TheShopsQuantityConfirmationAndPurchase) {
  TULM::Modules::MoneyLedger money(0u);
  money.AddMoney(30);
  npc->m_pDialogTree = tree = LoadTree(kShop);
  ASSERT_NE(tree, nullptr);
  Sells(TULM::Modules::SELL_MOLOTOV, 10.0f);
  ASSERT_FALSE(dialog.SellerOnlySellsOnce());
  Engage();
  CharacterTakesOver();
  ASSERT_TRUE(RunTo(kShopping, 5));
  Frame(*player);
  PlayerF2FSM& m = *Machine();
  EXPECT_EQ(1u, m.m_purchaseQuantity);
  Press(W::kPadLeft);
  EXPECT_EQ(1u, m.m_purchaseQuantity) << "never below 1";
  for (int i = 0; i < 5; ++i) Press(W::kPadRight);
  EXPECT_EQ(3u, m.m_purchaseQuantity) << "no more than he can afford";
  EXPECT_EQ(kShopping, State());
  Press(W::kPadLeft);
  EXPECT_EQ(2u, m.m_purchaseQuantity);
  // Two asks to buy; the popup waits for its answer.
  Press(W::kPadTwo);
  ASSERT_EQ(kConfirm, State());
  EXPECT_EQ(0u, TULM::Modules::g_playerd2dConfirmationCallbackValue);
  for (int i = 0; i < 3; ++i) Frame(*player);
  EXPECT_EQ(kConfirm, State());
  EXPECT_FALSE(player->m_reputationTracker.EventOccuredDuringTimeout(TULM::Modules::PlayerReputationTracker::USE_BLACK_MARKET));
  PlayerF2FSM::ConfirmationCallback(0, nullptr);
  EXPECT_EQ(1u, TULM::Modules::g_playerd2dConfirmationCallbackValue);
  ASSERT_TRUE(RunTo(kInactive, 20));
  EXPECT_TRUE(player->m_reputationTracker.EventOccuredDuringTimeout(TULM::Modules::PlayerReputationTracker::USE_BLACK_MARKET))
      << "the black market used";
  EXPECT_FALSE(player->GetBehaviorFlag(F::kBehaviorInF2F));
}

// A one-time seller (a gun) takes no quantity; the popup's other answer and
// the accept button both leave the shop without buying; a shop kept open
// re-enters itself every 8 s for the seller's line.
TEST_F(FaceToFace, AOneTimeSellerAndTheWaysOutOfTheShop) {
  TULM::Modules::MoneyLedger money(0u);
  money.AddMoney(500);
  npc->m_pDialogTree = tree = LoadTree(kShop);
  ASSERT_NE(tree, nullptr);
  Sells(TULM::Modules::SELL_PISTOL, 100.0f, 20.0f);
  ASSERT_TRUE(dialog.SellerOnlySellsOnce());
  Engage();
  CharacterTakesOver();
  ASSERT_TRUE(RunTo(kShopping, 5));
  Frame(*player);
  PlayerF2FSM& m = *Machine();
  Press(W::kPadRight);
  Press(W::kPadLeft);
  EXPECT_EQ(kShopping, State()) << "quantities ignored";
  EXPECT_EQ(1u, m.m_purchaseQuantity);
  // The popup's second answer: no purchase, back in the shop's end.
  Press(W::kPadTwo);
  ASSERT_EQ(kConfirm, State());
  PlayerF2FSM::ConfirmationCallback(1, nullptr);
  EXPECT_EQ(2u, TULM::Modules::g_playerd2dConfirmationCallbackValue);
  ASSERT_TRUE(RunTo(kInactive, 20));
  EXPECT_FALSE(player->m_reputationTracker.EventOccuredDuringTimeout(TULM::Modules::PlayerReputationTracker::USE_BLACK_MARKET));
  EXPECT_EQ(500, money.GetMoney());
  // Again, staying 9 s: the shop is entered afresh after 8; One leaves it.
  for (int i = 0; i < 5; ++i) Frame(*player);
  Engage();
  CharacterTakesOver();
  ASSERT_TRUE(RunTo(kShopping, 5));
  float last = m.GetTimeInCurrentState(), reenteredAfter = 0.0f;
  for (int i = 0; i < 2000 && reenteredAfter == 0.0f; ++i) {
    Frame(*player);
    ASSERT_EQ(kShopping, State());
    const float t = m.GetTimeInCurrentState();
    if (t < last) reenteredAfter = last;
    last = t;
  }
  EXPECT_GT(reenteredAfter, 8.0f) << "the seller's line again after 8 s";
  EXPECT_LT(reenteredAfter, 8.1f);
  Press(W::kPadPlus);
  EXPECT_NE(kShopping, State());
  ASSERT_TRUE(RunTo(kInactive, 20));
  EXPECT_EQ(0u, m.m_bLastDecision);
  EXPECT_EQ(500, money.GetMoney());
}

// A category that broadcasts opens the tree at node 5, one that does not at
// node 0; a tree too short for its entry node ends the talk as a terminal
// node would.
TEST_F(FaceToFace, TheEntryNodeByCategoryAndATreeTooShortForIt) {
  const char* sixNodes = R"(
node plain input
  to bye bye bye bye
end
node bye terminal
end
node b terminal
end
node c terminal
end
node d terminal
end
node broadcast input
  timer 5
  to bye bye bye bye
end
)";
  const struct {
    const char* what;
    std::uint32_t category;
    bool shortTree;
    std::uint32_t state;
  } cases[] = {
      {"no broadcast: node 0, untimed", 0x0, false, kChoice},
      {"a merchant broadcasts: node 5, timed", 0x10000, false, kTimedChoice},
      {"node 5 of a tree of two: the end", 0x10000, true, kInactive},
  };
  for (const auto& c : cases) {
    MakeCharacter(1.0f);
    npc->m_pDialogTree = tree = LoadTree(c.shortTree ? "node plain input\n  to bye bye bye bye\nend\nnode bye terminal\nend\n" : sixNodes);
    ASSERT_NE(tree, nullptr) << c.what;
    npc->m_properties[0] = c.category;
    Engage();
    CharacterTakesOver();
    for (int i = 0; i < 4 && State() != c.state; ++i) Frame(*player);
    EXPECT_EQ(c.state, State()) << c.what;
    if (c.shortTree) {
      EXPECT_NE(0u, Machine()->m_Face2FaceFlags.mFlags & F::F2F_FLAG_DEACTIVATED) << "ended as at a terminal node";
    }
    player->m_EOITarget = nullptr;
    npc.reset();
    ASSERT_TRUE(RunTo(kInactive, 10)) << c.what;
    for (int i = 0; i < 3; ++i) Frame(*player);
  }
}

// A choice without a timer waits for its answer as long as it takes; a
// line node without lines moves on; invulnerability the player had before
// the talk is still his after it.
TEST_F(FaceToFace, AnUntimedChoiceAnEmptyLineAndInvulnerabilityKept) {
  npc->m_pDialogTree = tree = LoadTree(R"(
node hello voiceover
  speaker player
  to ask
end
node ask input
  to bye bye bye bye
end
node bye terminal
end
)");
  ASSERT_NE(tree, nullptr);
  player->m_GameplayFlags |= TULM::Modules::SENTIENT_FLAG_ISINVULNERABLE;
  ASSERT_FALSE(player->IsDamageable());
  Engage();
  CharacterTakesOver();
  ASSERT_TRUE(RunTo(kChoice, 10)) << "the empty line node passed";
  for (int i = 0; i < 400; ++i) Frame(*player);
  EXPECT_EQ(kChoice, State()) << "no countdown without a timer";
  Press(W::kPadTwo);
  ASSERT_TRUE(RunTo(kInactive, 10));
  EXPECT_EQ(1u, Machine()->m_bLastDecision);
  EXPECT_FALSE(player->IsDamageable()) << "invulnerable before, invulnerable after";
  player->m_GameplayFlags &= ~static_cast<std::uint32_t>(TULM::Modules::SENTIENT_FLAG_ISINVULNERABLE);
}

// A weapon seller offers an owner of his weapon (at his level or better)
// its ammunition only: the item's text says so. Without the weapon the
// item's own name stands alone.
TEST_F(FaceToFace, TheAmmunitionOfferToAnOwnerOfTheWeapon) {
  qmtest::MallocAllocator textAlloc;
  std::vector<std::uint8_t> table;
  auto locale = hudtest::MakeLocale(&textAlloc,
                                    {{0x520237FFu, {"Pistol"}, {}}, {0x74194926u, {"(ammunition only)"}, {}}}, table);
  TULM::Modules::MoneyLedger money(0u);
  money.AddMoney(500);
  npc->m_pDialogTree = tree = LoadTree(kShop);
  ASSERT_NE(tree, nullptr);
  Sells(TULM::Modules::SELL_PISTOL, 100.0f, 20.0f);
  Engage();
  CharacterTakesOver();
  ASSERT_TRUE(RunTo(kShopping, 5));
  EXPECT_STREQ("Pistol", Machine()->m_itemText.c_str());
  Press(W::kPadPlus);
  ASSERT_TRUE(RunTo(kInactive, 20));
  // Now with a pistol of his own.
  TULM::Modules::Gun gun(Bind(W::ChunkedPacketWriter("Gun").Finish()));
  player->GetInventoryManager().SetItemInSlot(TULM::Modules::AMMO_TYPE_PISTOL, &gun);
  ASSERT_TRUE(dialog.DoesPlayerOwnEqualOrBetterWeapon(player));
  for (int i = 0; i < 3; ++i) Frame(*player);
  Engage();
  CharacterTakesOver();
  ASSERT_TRUE(RunTo(kShopping, 5));
  EXPECT_STREQ("Pistol (ammunition only)", Machine()->m_itemText.c_str());
  Press(W::kPadPlus);
  ASSERT_TRUE(RunTo(kInactive, 20));
  player->GetInventoryManager().SetItemInSlot(TULM::Modules::AMMO_TYPE_PISTOL, nullptr);
}

// A character in combat refuses the talk, unless it is one of the pressured
// categories and its pressure lies in its submission zone.
TEST_F(FaceToFace, ACharacterInCombatTalksOnlyInItsSubmissionZone) {
  npc->SetBehaviorFlag(TULM::Modules::Sentient::kBehaviorInCombat, true);
  npc->m_submissionThresholdMin = 40.0f;
  npc->m_submissionThresholdMax = 60.0f;
  const struct {
    std::uint32_t category;
    float pressure;
    bool allowed;
  } cases[] = {
      {0x8000, 50.0f, true},  {0x8000, 40.0f, true},  {0x8000, 39.0f, false},
      {0x8000, 61.0f, false}, {0x0, 50.0f, false},    {0x20000000, 60.0f, true},
  };
  for (const auto& c : cases) {
    npc->m_properties[0] = c.category;
    npc->m_pressure = c.pressure;
    EXPECT_EQ(c.allowed, Allowed()) << std::hex << c.category << " at " << c.pressure;
  }
  npc->SetBehaviorFlag(TULM::Modules::Sentient::kBehaviorInCombat, false);
  EXPECT_TRUE(Allowed());
}

// The engage itself: the button starts the talk with the looked-at
// character, and in a choice the same button leaves it (decision 2).
TEST_F(FaceToFace, TheEngageButtonAndAChoiceLeftByIt) {
  npc->m_pDialogTree = tree = LoadTree(R"(
node ask input
  timer 5
  to bye bye bye bye
end
node bye terminal
end
)");
  ASSERT_NE(tree, nullptr);
  player->m_EOITarget = npc.get();
  // The button offers the talk (the actionable search, which needs the
  // world's phantoms, would say so).
  player->m_ActionableInfo.m_EnabledActions = 1u << TULM::Modules::ACTION_NPC;
  Pad(W::kPadA);
  Frame(*player);
  Pad(0);
  ASSERT_EQ(kValid, State()) << "the press starts the talk";
  CharacterTakesOver();
  ASSERT_TRUE(RunTo(kTimedChoice, 5));
  Frame(*player);
  Press(W::kPadA);
  ASSERT_TRUE(RunTo(kInactive, 10));
  EXPECT_EQ(2u, Machine()->m_bLastDecision);
}

// A press of event 58 or 65 in the update that enters a choice (no time in
// the state yet) leaves nothing: the countdown still runs out to decision 3.
// The partner sits (posture 1), so the talk plays no clips and no walking
// child runs beside the choice: its state is tested once in that frame.
TEST_F(FaceToFace, APressInTheChoicesFirstFrameIsIgnored) {
  npc->m_posture = 1;
  for (const std::uint16_t button : {W::kPadA, W::kPadB}) {
    SCOPED_TRACE(button);
    Engage();
    CharacterTakesOver();
    ASSERT_TRUE(RunTo(kGetNext, 5));
    // The frame that takes the choice sees the press.
    Pad(button);
    Frame(*player);
    Pad(0);
    ASSERT_EQ(kTimedChoice, State()) << "decision " << Machine()->m_bLastDecision;
    EXPECT_EQ(nullptr, Machine()->GetFirstChild());
    Frame(*player);
    EXPECT_EQ(kTimedChoice, State()) << "still choosing once the button is let go";
    ASSERT_TRUE(RunTo(kInactive, 60));
    EXPECT_EQ(3u, Machine()->m_bLastDecision);
    for (int i = 0; i < 3; ++i) Frame(*player);
  }
  npc->m_posture = 0;
}

// The right choice of a category without texts of its own in the tree (a
// negative index): the category's texts, with the bribe amount for the
// categories that are bribed.
TEST_F(FaceToFace, ANegativeChoiceTextIndexTakesTheCategorysTextsAndTheBribe) {
  qmtest::MallocAllocator textAlloc;
  std::vector<std::uint8_t> table;
  auto locale = hudtest::MakeLocale(&textAlloc,
                                    {{0x8562F6D1u, {"Ask"}, {}},
                                     {0x8564F74Fu, {"Pay"}, {}},
                                     {0x8563F711u, {"Lean on"}, {}},
                                     {0x8564F74Du, {"Threaten"}, {}}},
                                    table);
  // Both categories broadcast, so their talks open at node 5.
  npc->m_pDialogTree = tree = LoadTree(R"(
node ask input
  timer 5
  prompts -1 -1
  to bye bye bye bye
end
node bye terminal
end
node two terminal
end
node three terminal
end
node four terminal
end
node ask5 input
  timer 5
  prompts -1 -1
  to bye bye bye bye
end
)");
  ASSERT_NE(tree, nullptr);
  npc->m_bribeAmountNeeded = 300;
  const struct {
    std::uint32_t category;
    const char* left;
    bool bribe;
    const char* right;
  } cases[] = {
      {0x00080000, "Ask", true, "Pay"},          // the police chief takes a bribe
      {0x00008000, "Lean on", false, "Threaten"},  // a pressured character does not
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    npc->m_properties[0] = c.category;
    ASSERT_TRUE(Allowed());
    Engage();
    CharacterTakesOver();
    ASSERT_TRUE(RunTo(kTimedChoice, 5));
    EXPECT_STREQ(c.left, Machine()->m_hudTextLeft.c_str());
    std::string right = c.right;
    if (c.bribe) {
      const std::uint32_t amount = npc->GetBribeAmount(true);
      EXPECT_NE(0u, amount);
      std::remove_reference_t<decltype(Machine()->m_hudTextRight)> money;
      locale->FormatMoney(static_cast<std::int32_t>(amount), money);
      right += " ";
      right += money.c_str();
    }
    EXPECT_EQ(right, Machine()->m_hudTextRight.c_str());
    Press(W::kPadB);
    ASSERT_TRUE(RunTo(kInactive, 10));
    for (int i = 0; i < 3; ++i) Frame(*player);
  }
}

// A line's body clip from the speaker's row of the variation matrix; when
// the speaker's row has no cell the listener's row is drawn instead, so that
// its column still moves on. Each row's history leaves one column unused, so
// a draw from it is known.
TEST_F(FaceToFace, TheListenersBodyRowAdvancesWhenTheSpeakersHasNoCell) {
  const struct {
    const char* speaker;
    int body, listener;
    int drawnRow;  // -1: none
  } cases[] = {
      {"player", 0, 1, 0}, {"player", -1, 1, 1}, {"npc", -1, 0, 0}, {"npc", 1, -1, 1}, {"player", -1, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.speaker) + " " + std::to_string(c.body) + " " + std::to_string(c.listener));
    const std::string text = std::string(R"(
body {00000000-0000-0000-0000-0000000000B0} "talk_a"
body {00000000-0000-0000-0000-0000000000B1} "talk_b"
body {00000000-0000-0000-0000-0000000000B2} "talk_c"
body {00000000-0000-0000-0000-0000000000B3} "talk_d"
bodyaction 0
bodyaction 1
bodyaction 2
bodyaction 3
bodytable 0 1 2 3 history 0x7
bodytable 3 2 1 history 0xB
node hello voiceover
  speaker )") + c.speaker + "\n  line body " + std::to_string(c.body) + " listenerbody " +
                             std::to_string(c.listener) + R"(
  to bye
end
node bye terminal
end
)";
    npc->m_pDialogTree = tree = LoadTree(text.c_str());
    ASSERT_NE(tree, nullptr);
    Machine()->m_lastBodyVariationIndex = 0;
    const std::uint16_t before[2] = {tree->m_bodyactionMatrix.m_pTables.get()[0].m_variationHistory.get(),
                                     tree->m_bodyactionMatrix.m_pTables.get()[1].m_variationHistory.get()};
    Engage();
    CharacterTakesOver();
    ASSERT_TRUE(RunTo(kInactive, 10));
    const std::uint16_t after[2] = {tree->m_bodyactionMatrix.m_pTables.get()[0].m_variationHistory.get(),
                                    tree->m_bodyactionMatrix.m_pTables.get()[1].m_variationHistory.get()};
    // Row 0 leaves only column 3 to draw, row 1 only column 2.
    for (int row = 0; row < 2; ++row) {
      const unsigned drawn = static_cast<unsigned>(after[row] & ~before[row]);
      EXPECT_EQ(row != c.drawnRow ? 0u : row == 0 ? 0x8u : 0x4u, drawn) << "row " << row;
    }
    for (int i = 0; i < 3; ++i) Frame(*player);
  }
}

// The game audio's real stream manager over a scripted provider, for the
// lines and the cinematic stream: two stream slots, each stream 2.5 s long.
class FaceToFaceStreams : public FaceToFace {
 public:
  void SetUp() override {
    FaceToFace::SetUp();
    if (HasFatalFailure()) return;
    provider = std::make_unique<audiotest::ScriptedProvider>();
    audio = std::make_unique<TULM::Audio::ASystem>();
    streams = std::make_unique<TULM::Audio::AStreamManager>();
    ASSERT_TRUE(streams->Init());
  }
  void TearDown() override {
    if (streams != nullptr) streams->Shutdown();
    streams.reset();
    audio.reset();
    provider.reset();
    FaceToFace::TearDown();
  }
  std::unique_ptr<audiotest::ScriptedProvider> provider;
  std::unique_ptr<TULM::Audio::ASystem> audio;
  std::unique_ptr<TULM::Audio::AStreamManager> streams;
};

// When every stream slot is claimed, the stream held indefinitely (a primed
// cinematic stream) gives way at activation and is primed again after the
// talk; with a slot free nothing is stopped.
TEST_F(FaceToFaceStreams, EveryStreamSlotClaimedStopsTheHeldStreamForTheTalk) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full);
    TULM::Audio::AudioRecording::Clear();
    std::uint32_t igc = 0, other = 0;
    ASSERT_TRUE(TULM::Audio::StreamManager::Prime(igc, "igc_scene.snd", TULM::Audio::StreamOpts()));
    if (full) {
      ASSERT_TRUE(TULM::Audio::StreamManager::Play(other, "music.snd", TULM::Audio::StreamOpts()));
    }
    TULM::Audio::StreamInfo info;
    ASSERT_TRUE(TULM::Audio::StreamManager::GetStreamInfo(0, info));
    ASSERT_EQ(-1, info.iHoldTime) << "a primed stream is held";
    Engage();
    CharacterTakesOver();
    ASSERT_TRUE(RunTo(kTimedChoice, 5));
    EXPECT_EQ(full ? "igc_scene.snd" : "", std::string(Machine()->m_unprimedIGCStreamname.c_str()));
    std::size_t stops = 0;
    for (std::size_t i = 0; i < TULM::Audio::AudioRecording::Count(); ++i) {
      const TULM::Audio::AudioCall& call = TULM::Audio::AudioRecording::At(i);
      stops += call.op == TULM::Audio::AudioOp::StreamStop && call.id == igc ? 1 : 0;
    }
    EXPECT_EQ(full ? 1u : 0u, stops) << "the held stream stops only when no slot is free";
    ASSERT_TRUE(RunTo(kInactive, 60));
    EXPECT_EQ("", std::string(Machine()->m_unprimedIGCStreamname.c_str()));
    // After the talk the held stream is primed again, once.
    std::size_t primes = 0;
    for (std::size_t i = 0; i < TULM::Audio::AudioRecording::Count(); ++i) {
      const TULM::Audio::AudioCall& call = TULM::Audio::AudioRecording::At(i);
      primes += call.op == TULM::Audio::AudioOp::StreamPrime && std::string(call.text) == "igc_scene.snd" ? 1 : 0;
    }
    EXPECT_EQ(full ? 2u : 1u, primes);
    streams->Shutdown();
    ASSERT_TRUE(streams->Init());
    for (int i = 0; i < 3; ++i) Frame(*player);
  }
}

// A player line that ends on its audio, queued for permission and never
// granted: restarted once after 6.0 s (asking again), it counts as finished
// 6.0 s after that.
TEST_F(FaceToFace, ALineWithoutItsAudioIsRestartedOnceThenFinished) {
  chattertest::ChatterLines lines(&alloc);
  ASSERT_NE(nullptr, lines.voice);
  ASSERT_TRUE(LoadPlayerLineTree());
  BothFrame();
  // Queued behind a line priming its face animation: no stream ever comes.
  lines.voice->m_nIndexPrimingFaceAnimation = 0;
  const std::int32_t requests = lines.voice->m_items;
  Engage();
  for (int i = 0; i < 5 && State() != kVoiceover; ++i) BothFrame();
  ASSERT_EQ(kVoiceover, State());
  PlayerF2FSM& m = *Machine();
  EXPECT_NE(nullptr, m.m_pPendingVoiceover);
  EXPECT_EQ(0u, m.m_audioStream);
  // The time in the line's state when it is restarted, and when it is left.
  float restartedAfter = -1.0f, leftAfter = -1.0f;
  for (int i = 0; i < 1000 && State() == kVoiceover; ++i) {
    const float t = m.GetTimeInCurrentState();
    const bool before = (m.m_Face2FaceFlags.mFlags & F::F2F_FLAG_AUDIO_TIMED_OUT) != 0;
    BothFrame();
    if (!before && (m.m_Face2FaceFlags.mFlags & F::F2F_FLAG_AUDIO_TIMED_OUT) != 0) restartedAfter = t;
    if (State() != kVoiceover) leftAfter = t;
  }
  lines.voice->m_nIndexPrimingFaceAnimation = -1;
  EXPECT_NEAR(6.0f, restartedAfter, 0.05f);
  EXPECT_NEAR(6.0f, leftAfter, 0.05f);
  EXPECT_EQ(requests + 2, lines.voice->m_items) << "asked twice: once more on the restart";
  for (int i = 0; i < 5 && State() != kInactive; ++i) BothFrame();
  EXPECT_EQ(kInactive, State());
}

// A player line primed on a stream of 2.5 s that never reports again is
// left once it has overrun its audio by 5 s.
TEST_F(FaceToFaceStreams, ALineThatOverrunsItsAudioBy5SecondsIsLeft) {
  chattertest::ChatterLines lines(&alloc);
  ASSERT_NE(nullptr, lines.voice);
  ASSERT_TRUE(LoadPlayerLineTree());
  BothFrame();
  Engage();
  for (int i = 0; i < 5 && State() != kVoiceover; ++i) BothFrame();
  ASSERT_EQ(kVoiceover, State());
  PlayerF2FSM& m = *Machine();
  ASSERT_NE(0u, m.m_audioStream);
  EXPECT_EQ(2500u, m.m_audioDurationMS);
  float leftAfter = -1.0f;
  for (int i = 0; i < 1000 && State() == kVoiceover; ++i) {
    const float t = m.GetTimeInCurrentState();
    BothFrame();
    if (State() != kVoiceover) leftAfter = t;
  }
  EXPECT_NEAR(7.5f, leftAfter, 0.05f);
  EXPECT_EQ(0u, m.m_Face2FaceFlags.mFlags & F::F2F_FLAG_AUDIO_TIMED_OUT) << "a line with its stream is not restarted";
  for (int i = 0; i < 5 && State() != kInactive; ++i) BothFrame();
  EXPECT_EQ(kInactive, State());
}

}  // namespace
}  // namespace playertest
