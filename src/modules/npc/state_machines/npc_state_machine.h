#pragma once
// The base of every NPC's root machine. It turns the actions decision making
// chooses into queued states of the NPC's tree, lets pain, grabs, talks,
// falls, scripted sequences and vehicle dodges interrupt the current state
// and hands it back afterwards with the time it had left, and adds the 29
// common states both root tables start with.
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/queue.h"
#include "framework/toolkits/animate_state_machine.h"
#include "modules/npc/decision_making/npc_decision_making.h"

namespace TULM::Framework {
class SMBuilder;
class SMBuilderState;
}  // namespace TULM::Framework

namespace TULM::Modules {

class NPC;
class Item;

// A state waiting for the root: the state's index in the root table, what
// decision making is told on entry, and how long it may last.
struct QueuedStateData {
  std::uint32_t m_stateID = 0;
  NPCDecisionMaking::Action m_actionForState = NPCDecisionMaking::ACTION__UNDEFINED;
  NPCDecisionMaking::Stimulus m_stimulusForState = NPCDecisionMaking::STIMULUS__UNDEFINED;
  float m_stateTimeLimit = -1.0f;  // negative: none
  NPCDecisionMaking::EntityOrInterestingObject m_EOITarget;
  bool m_disableNewDecisions = false;
};

class NPCStateMachine : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x496F9653;
  static constexpr int kStateQueueSize = 4;
  static constexpr int kNumCommonStates = 29;

  enum Interrupt : std::uint32_t { INTERRUPT_NONE = 0, INTERRUPT_FLAG_FORCESTATE = 1 };
  enum ConfigOption : int {
    CONFIG__FLEE__SAFETY_DISTANCE = 0,
    CONFIG__SURRENDER__SAFETY_DISTANCE = 1,
    CONFIG_COUNT = 2,
  };

  // Interrupt bits of the NPC machines.
  enum : std::uint32_t {
    kInterruptPain = 0x1,
    kInterruptSoundHeard = 0x2,
    kInterruptGrabbed = 0x4,
    kInterruptF2FStart = 0x8,
    kInterruptF2FEnd = 0x10,
    kInterruptScriptedSequence = 0x100,
    kInterruptVehicleDodge = 0x200,
    kInterruptFalling = 0x400,
    kInterruptStumble = 0x800,
    kInterruptCombatFlee = 0x1000,
  };

  // The common states, at these indices of every root table.
  enum CommonState : std::uint32_t {
    STATE_INIT = 0,
    STATE_INTERRUPT,
    STATE_FINISH_INTERRUPT,
    STATE_DECIDE,
    STATE_PEDESTRIAN,
    STATE_IDLE,
    STATE_FLEE,
    STATE_AVOID,
    STATE_DESPAWN,
    STATE_DEAD,
    STATE_SPAWN_CORPSE,
    STATE_GATHER,
    STATE_PAIN,
    STATE_DEATH_OR_RECOVER,
    STATE_PAIRED,
    STATE_STUMBLE,
    STATE_RECOVER,
    STATE_SCRIPTED_SEQUENCE,
    STATE_FALLING,
    STATE_VEHICLE_DODGE,
    STATE_VEHICLE_EXIT,
    STATE_SEEK,
    STATE_SURRENDER,
    STATE_SHOW_REPUTATION,
    STATE_ACT_THREATENING,
    STATE_TURN_TOWARDS_TARGET,
    STATE_STARTLE,
    STATE_COWER,
    STATE_DRAW_NON_GUN_ITEM,
  };
  static const char* const kCommonStateNames[kNumCommonStates];

  // The tests (9 to 32) and messages (11 to 46) of the common states.
  enum : std::uint32_t {
    kTestInterruptPending = 9,
    kTestNextState = 10,
    kTestHasCombatBehavior = 11,
    kTestNoGraph = 12,
    kTestDead = 13,
    kTestTimeLimitSpent = 14,
    kTestTargetNoPosition = 15,
    kTestTargetBeyond = 16,
    kTestTargetKilled = 17,
    kTestMaySpawnCorpse = 18,
    kTestNewDecision = 19,
    kTestAnimDoneCompleted = 20,
    kTestDecideOutOfCombat = 21,
    kTestAlwaysNPC = 22,
    kTestLeaveVehicle = 23,
    kTestNotCombatNPC = 24,
    kTestF2FCombatBlocked = 25,
    kTestInterruptAliveConsumed = 26,
    kTestDeadFalls = 27,
    kTestDeadNoWait = 28,
    kTestDespawnRequested = 29,
    kTestPainFlag = 30,
    kTestDrawNonGunItem = 31,
    kTestNonGunItemDone = 32,
  };

  // Child tables of the common states, found by name.
  static constexpr const char* kPedestrianTable = "pedestrianMainTable";
  static constexpr const char* kGatherTable = "gatherStateTable";
  static constexpr const char* kPainTable = "painStateTable";
  static constexpr const char* kGrappleTable = "npcGrappleStateTable";
  static constexpr const char* kF2FTable = "NPCF2FStateTable";
  static constexpr const char* kStumbleTable = "stumbleStateTable";
  static constexpr const char* kRecoverTable = "recoverStateTable";
  static constexpr const char* kScriptedSequenceTable = "scriptedSequenceTable";
  static constexpr const char* kFallingTable = "fallingStateTable";
  static constexpr const char* kVehicleDodgeTable = "vehicleDodgeStateTable";
  static constexpr const char* kVehicleExitTable = "vehicleExitStateTable";
  static constexpr const char* kFollowTable = "FollowST";
  static constexpr const char* kSetHeadingTable = "setHeadingToEntityTable";
  static constexpr const char* kTurnTerminateTable = "turnToEntityTerminateTable";

  // Class ids of the children the root prepares before they start.
  enum : std::uint32_t {
    kFollowSMID = 0x1AF80831,
    kTurnSeekSMID = 0x1B2D5C51,
    kPedestrianSMID = 0x4DE8953A,
    kGatherSMID = 0xB27D7B9B,
    kVehicleDodgeSMID = 0xBD0065C8,
    kScriptedSequenceSMID = 0xE8B1C0E8,
    kVehicleExitSMID = 0xFF45BBCA,
    kPickUpWeaponSMID = 0xEF2BFAD8,
  };

  // Animations the common states play.
  enum : std::uint32_t {
    kAnimCower = 0xABDB8E78,
    kAnimBurningCower = 0xEC284F6A,
    kAnimDrawNonGunItem = 0x3C45AF0B,
  };

  // Behaviour flags the common states set: 36 the face-to-face idle animation
  // is due, 42 fleeing.
  static constexpr int kBehaviorF2FIdleAnim = 36;
  static constexpr int kBehaviorFlee = 42;

  // A decided action equal to the current one is new only with a flag set
  // here and another target.
  static const std::uint8_t gActionRequiresTarget[NPCDecisionMaking::ACTION_COUNT];

  // What the last StartStateTable was given.
  static inline float sSM_ConfigOptions_CONFIG__FLEE__SAFETY_DISTANCE = 0.0f;
  static inline float sSM_ConfigOptions_CONFIG__SURRENDER__SAFETY_DISTANCE = 0.0f;
  static inline std::uint32_t sSM_handledInterrupts = 0;

  NPCStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~NPCStateMachine() override;
  NPCStateMachine(const NPCStateMachine&) = delete;
  NPCStateMachine& operator=(const NPCStateMachine&) = delete;

  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;
  virtual float GetConfigOptions(int index) const;
  virtual void CombatInit() {}

  // Adds the common states at indices 0 to 28 of the table being built and
  // writes their builders to states[0..28]. The handled set and the two
  // configuration options are copied into the table's data.
  static void StartStateTable(Framework::SMBuilder& builder, Framework::SMBuilderState** states,
                              std::uint32_t handledInterrupts, const float* configOptions);

  bool CheckForNewDecision(bool forceDecision);
  // A full queue is emptied first; the new entry is never lost.
  void AddToStateQueue(std::uint32_t state, NPCDecisionMaking::Action action,
                       NPCDecisionMaking::EntityOrInterestingObject& target, NPCDecisionMaking::Stimulus stimulus,
                       float timeLimit, bool disableNewDecisions, bool insertAtFront);
  void AddToStateQueue(std::uint32_t state, NPCDecisionMaking::Action action, NPCDecisionMaking::Stimulus stimulus,
                       float timeLimit, bool disableNewDecisions, bool insertAtFront);
  void QueueCurrentStateForInterrupt();
  void ClearStateQueue();
  Item* GetItemToPickUp() const;

  // Animation and chatter helpers of the common states.
  std::uint32_t GetReputationAnimationID(float level) const;
  std::uint32_t GetSurrenderAnimationName(Framework::Entity* entity) const;
  std::uint32_t GetStartleAnimationName() const;
  std::uint32_t GetCowerAnimationName() const;
  static std::uint32_t GetDeathAnimationID(int corpsePose);
  void PlayReputationChatter(int type);
  void TriggerDeathTarget();
  void BeginScriptedSequence();
  void ProcessPain();
  void ChatterProcessNewAction(NPCDecisionMaking::Action action);

  NPC* GetNPC() const { return m_pNPC; }
  const Queue<QueuedStateData>& GetStateQueue() const { return m_stateQueue; }

  std::uint32_t m_flags = 0;
  NPC* m_pNPC = nullptr;
  Interrupt m_interrupt = INTERRUPT_NONE;
  std::uint32_t m_defaultState = 0;
  NPCDecisionMaking::Action m_defaultAction = NPCDecisionMaking::ACTION__UNDEFINED;
  float m_stateTimeLimit = 0.0f;
  bool m_inInterruptState = false;
  Queue<QueuedStateData> m_stateQueue{kStateQueueSize};
  NPCDecisionMaking::EntityOrInterestingObject m_EOITarget;

 protected:
  // "Play": blended, forced unless asked otherwise, speed 1.
  void Play(std::uint32_t hash, bool forced = true);
  void Chatter(std::uint32_t event);
  bool NPCIsDead() const;
  NPCDecisionMaking::NPCDecisionMaking* DecisionMaking() const;
  void TakeNextState();
};

}  // namespace TULM::Modules

// The combat NPCs' root derives from this base.
#include "modules/npc/state_machines/combat_npc_main_sm.h"
