#pragma once
// The player's grab machine. The lower body spawns it when a grab may start;
// it ties the player and the grabbee together as a paired animation, then
// holds, walks and turns with the grabbee, strikes it, charges a heavy blow,
// lets it drop to its knees and pulls it up, throws it, hands it to the slam
// and hold-throw moves, strangles it or kills it, and ends by release, by
// the grabbee breaking free or by the grabbee's death.
#include <cstdint>
#include <vector>

#include "modules/player/player_sm.h"
#include "modules/sentient/sentient.h"
#include "modules/weapons/targeting_manager.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class NPC;
class Player;

// Rotation directions of a grapple.
enum RotateDir : int { ROTATE_LEFT = 0, ROTATE_RIGHT = 1 };

class PlayerGrappleSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xBCA80DE1;
  static constexpr const char* kTableName = "playerGrappleStateTable";

  // Transition tests of the table.
  enum : std::uint32_t {
    kTestNoGrabbee = 15,
    kTestExecuteGun = 17,
    kTestExecuteCombat = 18,
    kTestExecuteItem = 19,
    kTestConcealWeapon = 20,
    kTestRevealWeapon = 21,
    kTestFront = 22,
    kTestBack = 23,
    kTestConnected = 24,
    kTestStrangler = 25,
    kTestRelease = 26,
    kTestQuickA = 27,
    kTestQuickB = 28,
    kTestQuickBAlt = 29,
    kTestQuickC = 30,
    kTestQuickCAlt = 31,
    kTestComboA = 32,
    kTestComboD = 35,
    kTestChargeStart = 36,
    kTestChargeReleased = 37,
    kTestChargeHoldReleased = 38,
    kTestChargeFinish = 39,
    kTestDropToKnees = 40,
    kTestGrabbeeDead = 41,
    kTestPullup = 42,
    kTestMoveForwardsLeft = 43,
    kTestMoveForwardsLeftEnd = 44,
    kTestMoveBackwardsRight = 45,
    kTestMoveBackwardsRightEnd = 46,
    kTestMoveBackwardsLeft = 47,
    kTestMoveBackwardsLeftEnd = 48,
    kTestMoveForwardsRight = 49,
    kTestMoveForwardsRightEnd = 50,
    kTestThrowLeft = 51,
    kTestThrowRight = 52,
    kTestStrangle = 55,
    kTestStrangleKneeling = 56,
    kTestStrangleReleased = 57,
    kTestStrangleLetGo = 58,
    kTestHoldThrow = 59,
    kTestSlam = 60,
    kTestGrabbeeOutOfReach = 61,
    kTestBreakFree = 62,
    kTestStrangleEscape = 63,
    kTestStrangleBroken = 64,
    kTestThrowIntoStumble = 65,
    kTestPushOffPunch = 66,
    kTestStickMoved = 67,
    kTestCrewBreak = 68,
    kTestStumbleRequested = 69,
    kTestJabLeft = 70,
    kTestHeadButt = 78,
    kTestNeckSnapRequested = 79,
    kTestNeckSnap = 80,
  };
  // State messages of the table.
  enum : std::uint32_t {
    kMsgAttackEntered = 39,
    kMsgFrontApproach = 40,
    kMsgBehindApproach = 41,
    kMsgLeanTutorial = 42,
    kMsgGrabBegin = 43,
    kMsgGrabEnd = 44,
    kMsgBrokeGrab = 45,
    kMsgComputeLocation = 46,
    kMsgConcealPartnerItem = 47,
    kMsgRevealPartnerItem = 48,
    kMsgKneel = 49,
    kMsgStrangleDrain = 50,
    kMsgClearKillMoment = 51,
    kMsgKillAtMoment = 52,
    kMsgStrangleKill = 53,
    kMsgGrabEscapeClock = 54,
    kMsgStrangleEscapeClock = 55,
    kMsgMoveBlend = 56,
    kMsgCorpsePose = 57,
    kMsgMarkExecuted = 58,
    kMsgCountHit = 59,
    kMsgResetHits = 60,
    kMsgSetFlag14 = 61,
    kMsgClearFlag14 = 62,
    kMsgGrabPressure = 63,
    kMsgSetFlag15 = 64,
    kMsgClearFlag15 = 65,
    kMsgChargePressure = 66,
    kMsgStranglePressure = 67,
    kMsgThrownToStumble = 68,
    kMsgTrackAfterThrow = 69,
    kMsgWindUpChatter = 70,
    kMsgThrowChatter = 71,
    kMsgSwingTutorial = 72,
    kMsgBeginStrangleChatter = 73,
    kMsgContinueStrangleChatter = 74,
    kMsgEndStrangleChatter = 75,
    kMsgExecutedChatter = 76,
    kMsgOnFire = 77,
    kMsgStrangledChatter = 78,
    kMsgPartnerWeaponsOff = 79,
    kMsgOwnBody = 80,
    kMsgReleaseBody = 81,
    kMsgExecutionRecord = 82,
    kMsgGrabbedChatter = 83,
    kMsgAttackStart = 84,
    kMsgAttackEnd = 85,
    kMsgTutorial = 86,
    kMsgInvulnerable = 87,
    kMsgPullupTutorial = 88,
    kMsgPartnerKneels = 89,
    kMsgKneelingSnap = 90,
    kMsgCrewPlayerCollision = 91,
    kMsgCrewNPCCollision = 92,
    kMsgKeepLastAttack = 93,
    kMsgGrabEndMasterOnly = 94,
    kMsgImpervious = 95,
    kMsgConsecutiveType = 96,
    kMsgStandingFlag70 = 97,
    kMsgKneelingFlag70 = 98,
    kMsgClearFlag59 = 99,
    kMsgNeckSnapBehindPose = 100,
    kMsgNeckSnapFrontPose = 101,
  };

  // Bits of m_grabFlags.
  static constexpr std::uint16_t kGrabConcealedOwn = 0x01;
  static constexpr std::uint16_t kGrabConcealedPartner = 0x02;
  static constexpr std::uint16_t kGrabBreakerCombat = 0x04;
  static constexpr std::uint16_t kGrabOwnsBody = 0x08;
  static constexpr std::uint16_t kGrabComboAttack = 0x10;
  static constexpr std::uint16_t kGrabTutorialSent = 0x20;
  static constexpr std::uint16_t kGrabMadeInvulnerable = 0x40;
  static constexpr std::uint16_t kGrabPullupTutorialSent = 0x80;

  // Where the grabber holds the grabbee, or nowhere.
  static constexpr GrabLocation GRAB_LOCATION_NONE = static_cast<GrabLocation>(2);

  PlayerGrappleSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerGrappleSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;
  // Reports each state the grab reaches, with the player's paired state.
  StateMachineSys::StateMachine* Update(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                        std::uint32_t& changedDepth, std::uint32_t depth) override;
  static void BuildStateMachine();

  // Whether the lower body may start a grab of the target now; may set
  // player flag 33 (an execution is asked for).
  static bool EngageGrappleValid(Player& player, Framework::Entity* pTarget);
  void AcquireTarget() {}
  void InitializeGrapple();
  void ComputeGrabLocation();
  bool TestPlayerTargetGrabAlignment(Sentient* grabbee) const;

  bool CheckHoldThrowStart();
  bool CheckSlamStart(std::uint32_t* dir);
  bool IsGrabbeeDead() const;
  bool HasContactTimeElapsed() const;
  bool HasContactTimeBegun(std::uint32_t transitionId) const;
  // Whether the grappling player may turn the grabbee that way: nothing in
  // the cache's side directions and two free rays of 1.0.
  static bool CanRotate(Player* player, RotateDir dir);
  bool CanRotate(RotateDir dir) const { return CanRotate(m_pPlayer, dir); }

  void ProcessStrangleBlending();
  void ProcessGrabMoveBlending();
  void ProcessGrabMoveRotation();

  // The grabbee of the player's grab record, or null.
  Sentient* GetGrabbee() const;
  // The corpse pose message 57 gives a grabbee of that posture for the
  // player's weapon; `pose` unchanged when the weapon picks none.
  static void ChooseCorpsePose(const Player& player, std::int8_t posture, std::int8_t& pose);
  // Sets the execution-record bit a corpse pose selects on the NPC.
  static void RecordExecution(NPC& npc, int pose);

  TargetingInfo m_targetingInfo;
  float m_grabEscapeTime = 0.0f;
  float m_strangleEscapeTime = 0.0f;
  float m_damageAmount = 0.0f;
  float m_strangleStartHealth = 0.0f;
  std::uint16_t m_grabFlags = 0;
  std::uint32_t m_slamDir = 0;
  int m_pairedThrowState = 0;
  int m_pairedCurrentState = -1;
  int m_pairedBackupState = -1;
  std::uint64_t m_grappleAnimQueue = 0;
  std::uint16_t m_bKeepCheckingAttackEvents = 0;
  std::uint8_t m_FallToKneesCounter = 0;
  GrabLocation m_grabLocation = GRAB_LOCATION_NONE;
  std::uint32_t m_storedUpperBodyBehaviors = 0;
  std::uint32_t m_storedLogicalBehaviors = 0;

 protected:
  // The inputs as the controller manager and the gesture recogniser report
  // them, and whether the clip played out; tests answer them from a script.
  virtual bool EventHappening(int eventIndex) const;
  virtual bool GestureTriggered(std::uint32_t gestureHash) const;
  virtual bool AnimationDone() const;

 private:
  // The request queue of an attack input: a press queues once, a release
  // re-arms.
  bool QueuedInput(bool active, std::uint16_t rearmBit, std::uint64_t queueBit);
  bool StrikeInput(std::uint32_t transitionId);
  bool BreakFree(std::uint32_t simTime);
  void GrabBegin(int grabEvent);
  void StrangleDrain();
  void PlayApproach(bool behind);
  void Chatter(Sentient* who, std::uint32_t event, std::uint32_t flags);
  void Tutorial(int type);
  // The partner is the player's passive pressure-meter NPC.
  bool IsPassivePressureNPC(const Sentient* partner) const;
  void StrangleChatter(std::uint32_t partnerEvent, std::uint32_t playerEvent);

  static std::vector<const char*> s_stateNames;
};
StateMachineSys::StateMachine* S_PlayerGrappleSM_FactoryFn(std::uint32_t tableId,
                                                           StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
