#pragma once
// The non-player characters as the sentient core and the player need them
// until their subsystem arrives: an NPC is a sentient that joins the NPC
// passes of the live-object registry (entity tick, animation, character and
// the pedestrians' state machines) and thinks with a one-state idle tree.
// Combat NPCs keep the combatant groups of the families; law officers
// answer their own interface. The answers that the player's machines ask of
// a character are the plain ones: no execution, no counter, no submission,
// no pressure settings, a dialogue tree only once the tree manager gives one;
// pressure and weak-spot calls are recorded.
#include <cstdint>
#include <vector>

#include "foundation/hash.h"
#include "effects/core/vfx_handle.h"
#include "foundation/string.h"
#include "modules/npc/decision_making/npc_decision_making.h"
#include "modules/npc/wqt/npc_wqt_variables.h"
#include "modules/player/player_reputation_tracker.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

class NPCDialogManager;
struct DialogTree;
class Player;

// The pressure a character's face-to-face tuning adds for what the player
// does to it.
struct F2FPressureSettings {
  float m_F2FPressureGreyGloveAttackHit = 0.0f;
  float m_F2FPressureForwardSlam = 0.0f;
  float m_F2FPressureSideSlam = 0.0f;
  float m_F2FPressureHoldThrowHighActivate = 0.0f;
  float m_F2FPressureHoldThrowLowActivate = 0.0f;
  float m_F2FPressureHoldThrowHighThrow = 0.0f;
  float m_F2FPressureHoldThrowLowThrow = 0.0f;
  float m_F2FPressureHoldThrowLeanOverTime = 0.0f;
  // Per frame while grabbed, charged at and strangled.
  float m_F2FPressureGrabOverTime = 0.0f;
  float m_F2FPressureGrabAttackChargeOverTime = 0.0f;
  float m_F2FPressureStrangleOverTime = 0.0f;
};

class NPC : public Sentient {
 public:
  static constexpr std::uint32_t kInterfaceId = Common::HashString_SDBM("NPC");
  static constexpr int kInventoryCapacity = 4;
  // The idle tree every NPC runs.
  static constexpr const char* kIdleTableName = "npcIdleStateTable";
  // NPC decision making runs only while true.
  static inline bool s_bThink = true;

  explicit NPC(const PXD::CAttributePacket& packet);
  ~NPC() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  NPC(const NPC&) = delete;
  NPC& operator=(const NPC&) = delete;

  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void InitStateMachine() override;
  // No interruptible machine of the NPC takes a sequence yet: its id is
  // queued and the sequence takes the character at the next proxy pass.
  void SpawnScriptedSMChild(ScriptedSequence* seq, bool keepRunning) override;
  // The overhead indicator is switched off (a character placed in a car).
  void DisableHudIndicator() { m_hudIndicatorActive = 0; }
  // Leaving the car comes with the NPC's vehicle machines; the requests are
  // counted among the root's calls.
  virtual void ExitVehicle() { ++m_rootCalls.exitVehicle; }
  // The clip held while the character's animation is suspended (seated in a car).
  std::uint32_t m_suspendedAnimation = 0;

  // What a grab asks of the character until its decision making arrives:
  // plain answers a level or a test may change.
  bool ChaseableTarget(const Framework::Entity&) const { return m_chaseable; }
  bool IsInSubmissionZone() const { return m_inSubmissionZone; }
  bool CanBeExecuted(bool) const override { return m_canBeExecuted; }
  bool m_chaseable = true;
  bool m_inSubmissionZone = false;
  bool m_canBeExecuted = false;
  // Run-time flags; bit 0x80000000 lets a strangled character break free.
  static constexpr std::uint32_t kFlagStrangleBreakable = 0x80000000u;
  std::uint32_t m_flags = 0;
  // How the character was killed: 64 bits in two words, as numbered (word 0
  // bit 0x10: a forward slam, 0x20: a side slam).
  std::uint32_t m_executionFlags[2] = {};
  int m_numConsecutiveIdenticalAttacks = 0;
  // The decision asked for when a grabbed character's time is up: the
  // action a level or a test sets (ACTION__COMBAT is 3).
  struct DecisionMaking : ::TULM::Modules::NPCDecisionMaking::NPCDecisionMaking {
    using ::TULM::Modules::NPCDecisionMaking::NPCDecisionMaking::Decide;
    int m_nextAction = 0;
    int m_numDecisions = 0;
    int Decide(NPC*, Framework::Entity*, float, int, bool) {
      ++m_numDecisions;
      return m_nextAction;
    }
  } m_decisionMaking;
  // What the root machine asks of its NPC.
  virtual void HandleAction(NPCDecisionMaking::Action, NPCDecisionMaking::EntityOrInterestingObject&, float,
                            NPCDecisionMaking::Stimulus, bool /*force*/, bool) {}
  virtual bool IsCombatNPC() const { return false; }
  guid128_t m_GraphID{0, 0, 0, 0};
  ZwV3d m_recoverPoint{0.0f, 0.0f, 0.0f};
  PXD::CEventId m_surrenderTarget;
  float m_lastCollidedTime = 0.0f;
  SafePtr<Framework::Base> m_pCombatBehavior;
  void SetCrouching(bool) {}
  // "idle", or the burning cower while the NPC burns.
  std::uint32_t GetIdleAnim() const { return m_burnVFXHandle.IsEmpty() ? 0x46F5C7B4u : 0xEC284F6Au; }
  std::uint32_t GetRandomThreateningAnimationName() const { return 0; }
  bool CanF2FCategoryBroadcast() const { return false; }
  bool HasChatterFriendNearby() const { return false; }
  bool DecideOutOfCombat(Framework::Entity*) { return false; }
  bool F2FCombatBlocked(Framework::Entity*) const { return false; }
  void UpdateLivingWorldHeadtrackingAttitude(bool) {}
  float GetReputationLevel(PlayerReputationTracker::ReputationType& type) const {
    type = PlayerReputationTracker::MAX_EVENTS;
    return 0.0f;
  }
  // Calls whose owners come later, counted.
  void SpawnCorpseAndInActive() { ++m_rootCalls.spawnCorpse; }
  void DiscardInventoryForDeath() { ++m_rootCalls.discardInventory; }
  void ResponseToPlayerOnVehicleExit() { ++m_rootCalls.vehicleExitResponse; }
  void ResetPedestrianGraph(bool) { ++m_rootCalls.resetGraph; }
  void UpdateAnimationForIdleState() { ++m_rootCalls.idleAnimUpdates; }
  void UseRaycastCollision(bool on) { m_rootCalls.raycastCollision = on; }
  struct RootCalls {
    int spawnCorpse = 0;
    int discardInventory = 0;
    int exitVehicle = 0;
    int vehicleExitResponse = 0;
    int resetGraph = 0;
    int idleAnimUpdates = 0;
    bool raycastCollision = false;
  } m_rootCalls;
  // What decision making asks of its NPC: whether it can take an action
  // towards a target now (every action until the NPC's own actions say
  // otherwise), and the designer's output message of a stimulus it accepted
  // (recorded until the NPC's senses send them).
  virtual bool EvaluateDecisionForNewAction(NPCDecisionMaking::Action, NPCDecisionMaking::EntityOrInterestingObject&,
                                            float /*timeLimit*/, NPCDecisionMaking::Stimulus) {
    return true;
  }
  virtual void SendStimulusOutputMessage(NPCDecisionMaking::Stimulus stimulus) {
    m_stimulusOutputs.push_back(static_cast<int>(stimulus));
  }
  std::vector<int> m_stimulusOutputs;
  bool IsBelowSubmissionZone() const { return false; }
  // What the dialogue asks of the submission zone is counted until the
  // NPCs' pressure rules arrive.
  void PutInSubmissionZone() { ++m_submissionZoneCalls.put; }
  void SqueezeLowerSubmissionThreshold() { ++m_submissionZoneCalls.squeezeLower; }
  void SqueezeUpperSubmissionThreshold() { ++m_submissionZoneCalls.squeezeUpper; }
  struct SubmissionZoneCalls {
    int put = 0;
    int squeezeLower = 0;
    int squeezeUpper = 0;
  } m_submissionZoneCalls;
  bool IsPlayerHigherEqualRank(const Player*) const { return false; }
  // Its pressure tuning, or null; the NPCs' own data gives none yet, a
  // level or test may set one.
  const F2FPressureSettings* GetF2FPressureSettings() const { return m_pF2FPressureSettings; }
  const F2FPressureSettings* m_pF2FPressureSettings = nullptr;
  bool HasDialogTree() const { return m_pDialogTree != nullptr; }
  // The dialog tree manager's notices: the NPC's tree is in, or gone.
  void DialogTreeLoadedNotification(DialogTree* tree, const char* name) {
    m_pDialogTree = tree;
    (void)name;
  }
  void DialogTreeUnloadedNotification() { m_pDialogTree = nullptr; }
  DialogTree* m_pDialogTree = nullptr;
  // Another dialog tree stream ("" for none): the old one's interest is
  // dropped and the new one asked of the dialog tree manager.
  void SetDialogTree(const char* streamName);
  String m_dialogTreeStreamName;
  // Asks the tree manager for the tree's stream (with its lock when `lock`),
  // and gives the lock back; nothing without a tree stream.
  void RequestDialogTreeLoad(bool lock);
  void UnlockDialogTree();
  // Property words; word 0 holds the face-to-face category bit.
  void SetNPCProperty(std::uint32_t property, std::uint32_t value) {
    if (property < 3) m_properties[property] = value;
  }
  // The bit of a face-to-face category number (none past 31).
  static std::uint32_t ConvertF2FCatToBit(std::uint32_t category) { return category < 32 ? 1u << category : 0u; }
  void IncreasePressure(float value, bool direct, bool sendPressureStimulus);
  void DecreasePressure(float value, bool direct);
  // The weak-spot types tested so far.
  void TestWeakSpot(int weakSpotType) { m_weakSpotTests.push_back(weakSpotType); }
  // Face-to-face categories that speak pressure chatter (no suppression is
  // requested before the NPCs' pressure arrives).
  static constexpr std::uint32_t kF2FCatPressureChatter = 0x20010000;
  bool CanPlayPressureChatter() const { return (GetF2FCategory() & kF2FCatPressureChatter) != 0; }
  // The NPC's own say on whether it may bark now (combat chatter or not, and
  // two more of the event's flags); every NPC may until its decision making
  // has a view on it.
  virtual bool AbleToChatterNow(Player*, bool /*combat*/, bool, bool) { return true; }
  // Told every frame of a lock that the player targets it; combat
  // characters answer it, the others count the frames.
  virtual void TargetedByPlayer(Player*) { ++m_framesTargetedByPlayer; }
  int m_framesTargetedByPlayer = 0;

  // Face-to-face categories: property 0 holds one category bit.
  static constexpr std::uint32_t kF2FCatBribeable = 0x18280E00;
  static constexpr std::uint32_t kF2FCatAlwaysException = 0x0400003F;
  static constexpr std::uint32_t kF2FCatExceptionWhenPressured = 0x00080800;
  // Designer flag: the face-to-face action shows its plain prompt.
  static constexpr std::uint32_t kPXDFlagPlainF2FPrompt = 0x01000000;
  std::uint32_t GetF2FCategory() const { return m_properties[0]; }
  bool IsF2FCategoryBribeable() const { return (GetF2FCategory() & kF2FCatBribeable) != 0; }
  static constexpr std::uint32_t kF2FCatBreakable = 0xA0798E00;
  bool IsF2FCategoryBreakable() const { return (GetF2FCategory() & kF2FCatBreakable) != 0; }
  // The player's respect (0.0 without a score) and its maximum (50.0).
  static float GetPlayerRespectLevel();
  static float GetMaxRespectLevel();
  // Pressure risen above where it started.
  bool IsPressured() const { return m_pressure - m_initialPressure > 1.1920929e-07f; }
  bool IsF2Fexception() const;
  // The money a bribe costs (its pricing comes with the NPCs' bribes; until
  // then the amount set here); `lock` keeps the amount offered.
  std::uint32_t GetBribeAmount(bool lock) const {
    (void)lock;
    return m_bribeAmount;
  }
  // The text ids of the persuasion and intimidation choices of a
  // category; none until the NPCs' categories arrive.
  static std::uint32_t LookupF2FCategoryPersuasionText(std::uint32_t) { return 0; }
  static std::uint32_t LookupF2FCategoryIntimidationText(std::uint32_t) { return 0; }
  // The prompt text id of the face-to-face action on this NPC.
  static std::uint32_t LookupF2FCategoryActionButtonName(const NPC* npc);

  // Designer flags: 0x20 marks a thrown character, whom the player's blows
  // do not bruise.
  static constexpr std::uint32_t kPXDFlagThrown = 0x20;
  // Run-time flags: bit 15 is cleared when this character hurts the living
  // player (its decision making reads it once it arrives).
  static constexpr std::uint32_t kFlags2HurtPlayerClears = 1u << 15;
  Flags32 m_PXDflags;
  std::uint32_t m_flags2 = 0;

  NPC_WQTVariables m_WQTVariables;
  float m_pressure = 0.0f;
  float m_initialPressure = 0.0f;
  std::uint32_t m_bribeAmount = 0;
  std::vector<float> m_pressureChanges;
  std::vector<int> m_weakSpotTests;
  guid128_t m_livingWorldPropId{0, 0, 0, 0};

  // What the HUD's target panel reads of a character. Until the NPCs' own
  // data arrives these are plain values the level or a test sets.
  static constexpr std::uint32_t kFlags2WeakSpotFound = 0x800;
  // The behaviour flag that keeps the pressure meter off this character.
  static constexpr int kBehaviorHidePressureMeter = 52;
  const char* GetHudDisplayName() const { return m_hudDisplayName.c_str(); }
  bool ShouldDisplayPressureMeter() const { return m_displaysPressureMeter; }
  // Its passive meter shows while the player is near: one of the status
  // bits 0x20210000 and a pressure meter at all.
  bool ShouldDisplayPassivePressureMeter() const {
    return (GetF2FCategory() & 0x20210000u) != 0 && ShouldDisplayPressureMeter();
  }
  // Within this radius its dialog manager counts the player as in range of
  // its broadcast.
  float m_fDialogBroadcastRadius = 0.0f;
  // The submission zone's low and high thresholds, 0 to 100.
  void GetAdjustedSubmissionZone(float& low, float& high) const {
    low = m_submissionLow;
    high = m_submissionHigh;
  }
  int GetWeakSpotType() const { return m_weakSpotType; }
  bool IsBribed() const { return m_bribed; }
  // The chance (percent) of reputation chatter, and when the last was said
  // (simulation milliseconds, 0 for never).
  std::uint32_t m_reputationChatterProbability = 0;
  std::uint32_t m_lastReputationChatterTime = 0;
  // Its face-to-face dialogue manager; null until the NPCs' conversations
  // give it one.
  NPCDialogManager* m_pDialogManager = nullptr;
  // The face-to-face outcome messages, each sent with the NPC as data.
  PXD::CEventId m_faceToFaceSuccessTarget;
  PXD::CEventId m_faceToFaceFailureIntimidatedTarget;
  PXD::CEventId m_faceToFaceFailureNegotiatedTarget;
  PXD::CEventId m_abovePressureThresholdTarget;
  PXD::CEventId m_faceToFaceCompleteTarget;
  PXD::CEventId m_faceToFaceInitiatedTarget;
  // Face-to-face payouts, counted until the NPCs' rewards and bribes arrive.
  void RewardPlayerForF2FSuccess() { ++m_payouts.reward; }
  void BribeOfficerSuccess() { ++m_payouts.bribeOfficer; }
  void BribePoliceChiefSuccess() { ++m_payouts.bribePoliceChief; }
  void DebitPlayerAccount() { ++m_payouts.debit; }
  struct Payouts {
    int reward = 0;
    int bribeOfficer = 0;
    int bribePoliceChief = 0;
    int debit = 0;
  } m_payouts;
  // The overhead indicator: its effect and whether it shows. Until the
  // indicator effects arrive, activating one records its kind and raises
  // the flag.
  void ActivateHudIndicator(std::uint32_t kind) {
    m_hudIndicatorKind = kind;
    m_hudIndicatorActive = 1;
  }
  Fulgor::VFXHandle m_myHudIndicator;
  // The car the character dives away from; the dive (interrupt 0x200 of
  // its root machine) comes with the NPC machines.
  void SetVehicleDodgeInterrupt(Framework::Entity* car) { m_pVehicleDodgeObject = car; }
  SafePtr<Framework::Entity> m_pVehicleDodgeObject;
  std::uint8_t m_hudIndicatorActive = 0;
  std::uint32_t m_hudIndicatorKind = 0;
  // Property bits of word 0 that dialogue events read.
  static constexpr std::uint32_t kPropertyBribeOfficer = 0x800;
  static constexpr std::uint32_t kPropertyPoliceChief = 0x80000;
  bool IsBroadlyInCombat() const { return InCombat(); }
  String m_hudDisplayName;
  bool m_displaysPressureMeter = false;
  bool m_pressureMeterShownOnce = false;
  bool m_bribed = false;
  float m_submissionLow = 0.0f;
  float m_submissionHigh = 100.0f;
  int m_weakSpotType = 0;

 protected:
  guid128_t GetLivingWorldPropId() const override { return m_livingWorldPropId; }
};

class CombatNPC : public NPC {
 public:
  static constexpr std::uint32_t kInterfaceId = Common::HashString_SDBM("CombatNPC");
  // The combatant group of each family, indexed as the family groups; the
  // level services set them.
  static inline int m_combatantHandles[Sentient::kNumFamilies] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

  explicit CombatNPC(const PXD::CAttributePacket& packet) : NPC(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  bool IsCombatNPC() const override { return true; }

  // Crew membership. When a character agrees to follow comes with the NPCs'
  // decisions; these keep the player's crew lists as the membership changes.
  bool IsHiredCrew() const override { return m_isHiredCrew; }
  bool IsResponseTeamCrew() const override { return m_isResponseTeamCrew; }
  void HireCrew(bool rehire, bool fromSave);
  void SuspendCrew();
  void DismissCrew();
  // Placing a returning crew member near the player comes with the crew's
  // out-of-range logic; the requests are counted.
  void HandleCrewTeleport() { ++m_crewTeleports; }
  bool m_isHiredCrew = false;
  bool m_isResponseTeamCrew = false;
  // Combat control bits; 0x4000 makes a grabbed character push off.
  std::uint32_t m_combatControl = 0;
  int m_crewTeleports = 0;
};

class LawOfficer : public CombatNPC {
 public:
  static constexpr std::uint32_t kInterfaceId = Common::HashString_SDBM("LawOfficer");

  explicit LawOfficer(const PXD::CAttributePacket& packet) : CombatNPC(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
};

}  // namespace TULM::Modules
