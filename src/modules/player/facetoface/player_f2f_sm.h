#pragma once
// The player's side of a face-to-face conversation: the engage press on an
// allowed character, the waits for the character's machine, its dialogue
// tree and a drawn weapon, the walk into place, then the tree walked node by
// node (lines, timed choices, the shop) until a terminal node, a cancel or a
// broken conversation ends it. Rests in "Inactive" the rest of the game.
#include <cstdint>

#include "foundation/flags32.h"
#include "foundation/safe_ptr.h"
#include "foundation/string.h"
#include "modules/player/player_sm.h"
#include "modules/sentient/sentient.h"
#include "modules/weapons/targeting_manager.h"

namespace TULM::Framework {
class CameraInfo;
class Entity;
}

namespace TULM::Modules {

class NPC;
class Player;
struct DialogNode;
struct DialogTree;
struct VoiceOver;
struct VoiceOverVariationTable;
class VoiceoverPlaybackInstance;

// The answer of the purchase confirmation popup plus one (0 none yet).
extern std::uint32_t g_playerd2dConfirmationCallbackValue;

class PlayerF2FSM : public PlayerSM, public SafeObj {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xB47BB605;
  static constexpr const char* kTableName = "playerF2FStateTable";

  // Conversation flags (m_Face2FaceFlags).
  enum : std::uint32_t {
    F2F_FLAG_WAIT_FOR_NPC = 0x1,
    F2F_FLAG_NPC_SM_MISSING = 0x2,
    F2F_FLAG_TARGET_INTERRUPTED = 0x4,
    F2F_FLAG_COMBAT_RESTRICTED = 0x8,
    F2F_FLAG_DEACTIVATED = 0x10,
    F2F_FLAG_SKIP_SELLER_LINE = 0x20,
    F2F_FLAG_ANIMS_DISABLED = 0x40,
    F2F_FLAG_PLAYER_GRABBING = 0x80,
    F2F_FLAG_PLAYER_MADE_INVULNERABLE = 0x100,
    F2F_FLAG_SIMULATED = 0x200,
    F2F_FLAG_REPUTATION_LINE = 0x400,
    F2F_FLAG_FIRST_PRESSURE = 0x800,
    F2F_FLAG_AUDIO_TIMED_OUT = 0x1000,
    F2F_FLAG_QUANTITY_UP = 0x2000,
    F2F_FLAG_QUANTITY_DOWN = 0x4000,
    F2F_FLAG_TARGET_MADE_INVULNERABLE = 0x8000,
    F2F_FLAG_TARGET_GRABBABLE = 0x10000,
  };
  // Transition tests.
  enum : std::uint32_t {
    kTestTargetLost = 15,
    kTestNoItemDrawn = 16,
    kTestCanConceal = 17,
    kTestLineCancelled = 18,
    kTestNPCTookOver = 19,
    kTestNPCLineDone = 20,
    kTestChoiceNoTimer = 21,
    kTestChoiceTimer = 22,
    kTestCountdownOver = 23,
    kTestChoiceLeave = 24,
    kTestLineNode = 25,
    kTestDecline = 26,
    kTestAccept = 27,
    kTestPlayerLineDone = 29,
    kTestTerminal = 30,
    kTestNPCMachineMissing = 31,
    kTestTreeLocked = 32,
    kTestEngage = 33,
    kTestShopNode = 34,
    kTestConfirmBuy = 35,
    kTestConfirmDontBuy = 36,
    kTestQuantityDown = 37,
    kTestQuantityUp = 38,
    kTestBroken = 42,
    kTestLockLost = 43,
    kTestAudioTimedOut = 44,
    kTestAudioOverrun = 45,
  };
  // State messages.
  enum : std::uint32_t {
    kMsgEnterInactive = 39,
    kMsgExitInactive = 40,
    kMsgEnterValid = 41,
    kMsgExitValid = 42,
    kMsgEnterWaitingForLoad = 43,
    kMsgExitWaitingForLoad = 44,
    kMsgEnterActivate = 45,
    kMsgExitActivate = 46,
    kMsgEnterDeactivate = 47,
    kMsgEnterUserInput = 51,
    kMsgEnterUserInputTimer = 52,
    kMsgCountdown = 53,
    kMsgTrackToPosition = 54,
    kMsgEnterVoiceover = 55,
    kMsgEnterGetNextNode = 56,
    kMsgEnterEvaluateNextNode = 57,
    kMsgTalkUpdate = 58,
    kMsgTurnTarget = 59,
    kMsgEnterEnd = 60,
    kMsgEnterShopping = 61,
    kMsgShoppingUpdate = 62,
    kMsgEnterPurchase = 63,
    kMsgEnterShoppingDone = 64,
    kMsgExitChoice = 65,
    kMsgEnterConfirm = 71,
    kMsgEnterChangeQuantity = 72,
  };
  // Controller events.
  static constexpr int kEventActivate = 58, kEventDeactivate = 65, kEventAccept = 59, kEventDecline = 60,
                       kEventQuantityUp = 61, kEventQuantityDown = 62;
  // Permission: reach and facing of the target.
  static constexpr float kReach = 1.75f;
  static constexpr float kFacing = 1.5707964f;
  static constexpr float kEpsilon = 1.1920929e-07f;
  // Seconds a player line waits for its audio before it restarts, and the
  // overrun past its duration that ends it.
  static constexpr float kAudioWait = 6.0f;
  static constexpr float kAudioOverrun = 5.0f;
  static constexpr std::uint32_t kClipIdle = 0x46F5C7B4;
  static constexpr std::uint32_t kClipNoTurn = 0x9FF0ADCC;
  static constexpr float kTurnRate = 12.566371f;
  // Behaviour flags read and set.
  static constexpr int kBehaviorCrouched = 1, kBehaviorTargetBusy = 3, kBehaviorItemDrawn = 9,
                       kBehaviorInF2F = 37, kBehaviorSpecialMove = 38, kBehaviorTalkingDown = 39,
                       kBehaviorConcealBlockA = 46, kBehaviorConcealBlockB = 48, kBehaviorNoGrabBreak = 52;
  static constexpr int kPlayerFlagInF2F = 50;
  // Bits of PlayerF2FInfo::m_enabledBehaviors.
  static constexpr std::uint32_t kInfoAnimsSuppressed = 0x1, kInfoItems = 0x4, kInfoCombat = 0x2A;
  // The group of bombs in play.
  static constexpr int kBombGroup = 8;
  // The character categories of first-meeting pressure and of the
  // submission-zone exception to the combat refusal.
  static constexpr std::uint32_t kCatPressured = 0x20218000;

  PlayerF2FSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerF2FSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;
  // Reports each change of state.
  StateMachineSys::StateMachine* Update(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                        std::uint32_t& changedDepth, std::uint32_t depth) override;
  static void BuildStateMachine();

  // The permission test: false for a null entity or one that is no sentient.
  static bool IsF2FAllowed(Player& player, Framework::Entity* pTarget, bool checkCollision, Flags32& f2fFlags);
  static bool IsF2FAllowed(Player& player, Sentient* pTargetSentient, bool checkCollision, Flags32& f2fFlags);
  bool EngageF2FPressed(const Player& player) const;

  void InitializeF2F();
  void AcquireTarget();
  void F2FActivated();
  static void SendF2FInitializationMessage(NPC* npc);
  void UninitializeF2F();
  void SimulateF2FActivation();

  // The conversation's audio: the cinematic stream held indefinitely is
  // stopped while every slot is claimed, and primed again afterwards.
  void UnprimeIGC();
  void ReprimeIGC();

  // The player's half of a line and the character's, handed to its
  // face-to-face machine.
  void DoDialogAction(VoiceOver* pVoiceover, VoiceOverVariationTable* pVariationTable, bool bSpeaker);
  void DoNPCDialogAction(VoiceOver* pVoiceover, bool bSpeaker);
  void DoNPCReputationAction(VoiceOver* pVoiceover);
  void DoDialogActionVoiceover(VoiceOver* pVoiceover, const Common::guid128_t* pAudioGuid);
  void VoPermissionCallback(unsigned int result);
  static void StaticVoPermissionCallback(unsigned int result, void* data);
  void VoiceoverStatusCallback(unsigned int stream, unsigned int status);
  static void StaticVoiceoverStatusCallback(std::uint32_t stream, std::int32_t status, void* data);
  void PlayF2FVoiceover();
  // The character's face-to-face machine (on its tree), or null.
  static constexpr std::uint32_t kNPCF2FMachineID = 0x187B7E2B;
  StateMachineSys::StateMachine* FindNPCF2FMachine() const;

  // A choice node: its clips, camera, combat gate and the two choice texts.
  void DoUserInputAction(DialogNode* node);
  // The paired pose of a line whose flags ask for one (else a pairing ends).
  void SetPairedAnim();
  // The shop's buy interface and the purchase popup's answer.
  void SetupShoppingInterface();
  void ShutdownShoppingInterface();
  static void ConfirmationCallback(std::uint32_t answer, void* data);

  // Head tracking and emotion of a node for one of the two; `target` is a
  // code 0 to 7 (1 stops, 2/3 and 5/6 look at the player's/partner's hand
  // for 1 to 3 s or 120 s, 7 at the most interesting point).
  void SetHeadTrackingOptions(Sentient* pSentient, unsigned int target, unsigned int emotion, bool flag);
  void SetHeadTrackingTarget(Sentient* pSentient, unsigned int target, unsigned int emotion);

  // A grab begun or ended during a line (message 58).
  void PlayerVoiceoverUpdate();
  void NPCVoiceoverUpdate();

  // The conversation camera.
  void SwitchCamera(unsigned int camflags, float camblend);
  void SetupCamera(unsigned int camflags, float camblend);
  void DestroyCamera(bool resetNext);

  void EnableHTH();
  void SetNodeCombatRestrictions(bool restrict);
  void SetDisallowGrabBreakFlag();
  bool DisableF2FAnimsAndCameras(bool bUpdateInfo);
  bool SetAnimOverrideFlag(bool b);
  // Advances along the tree (once with bAdvance), then through predicates.
  void GetNextNode(bool bAdvance);

  Sentient* GetTarget() const { return m_pTargetSentient.Get(); }
  NPC* GetTargetNPC() const;

  TargetingInfo m_targetingInfo;
  std::uint32_t m_CurrentVoiceoverVariation = 0;
  std::uint32_t m_audioStream = 0;
  std::uint32_t m_audioStreamStatus = 6;
  VoiceOver* m_pPendingVoiceover = nullptr;
  const char* m_pPendingSubtitle = nullptr;
  Framework::CameraInfo* m_pF2FCameraInfo = nullptr;  // an F2FCameraInfo
  SafePtr<Sentient> m_pTargetSentient;
  DialogTree* m_pDialogTree = nullptr;
  DialogNode* m_pCurrentDialogNode = nullptr;
  float m_countdownTimer = 1.0f;
  std::uint32_t m_subtitleSessionNumber = 0;
  Flags32 m_Face2FaceFlags;
  std::uint16_t m_bLastDecision = 0;
  std::uint16_t m_lastBodyVariationIndex = 0;
  std::uint16_t m_purchaseQuantity = 1;
  std::uint32_t m_lastCamflags = 0;
  float m_lastCamblend = 0.0f;
  String m_unprimedIGCStreamname;
  String m_hudTextLeft, m_hudTextRight;
  String m_itemText;
  VoiceoverPlaybackInstance* m_pPlaybackInstance = nullptr;
  std::uint32_t m_audioDurationMS = 0xFFFFFFFF;
  // The audio id of the line being primed.
  Common::guid128_t m_lineAudio{0, 0, 0, 0};

 protected:
  // The player's controller events; tests answer them from a script.
  virtual bool EventJustTriggered(int index) const;

 private:
  bool Test(StateMachineSys::Context context, float dt, std::uint32_t id, const StateMachineSys::TransitionData* data);
  bool HasFlag(std::uint32_t f) const { return (m_Face2FaceFlags.mFlags & f) != 0; }
  void SetFlag(std::uint32_t f, bool on) {
    m_Face2FaceFlags.mFlags = on ? (m_Face2FaceFlags.mFlags | f) : (m_Face2FaceFlags.mFlags & ~f);
  }
  // The current node's variation table, and its line m_CurrentVoiceoverVariation.
  VoiceOverVariationTable* Table() const;
  VoiceOver* Line() const;
  VoiceOver* FirstLine() const;
  bool IsShopNode() const;
  bool PlayerLineFinished(float t) const;
  bool AudioEnded() const;
  void GrabBreakRule();
  // Grants the open line its instance and primes it with the audio.
  void PrimeLine(const Common::guid128_t* audio);
  void StopLine();
  void Choose(std::uint16_t decision, const char* sound, std::uint32_t scoreEvent);
  // An entered choice node (message 51 and 52).
  void EnterChoice(bool timed);
  void EnterLine();
  // The node taken by the dispatch: null counts as a terminal node.
  bool IsTerminalOrMissing() const;
};
StateMachineSys::StateMachine* S_PlayerF2FSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
