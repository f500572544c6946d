/*
 * Declares three machines derived from CombatSM, with the helpers they share for choosing a side
 * and an animation set. A class's Build method has to register its table before machines can be
 * made from it through the factory function. A running machine is then driven through its
 * overrides for messages, transition tests and, where it has children, their setup. Message and
 * test numbers belong to each class's own table, so the same number can mean different things in
 * two classes, and numbers a class does not handle pass on to CombatSM.
 */
#pragma once
// What a combat NPC does while it holds a cover node: "CoverIdleST" steps
// onto the node, draws or reloads and waits; "CoverPeekST" leans out to look
// and back; "CoverShotST" fires blind from cover or steps out, fires a burst
// and returns. The node's type, the side to expose and the gun's kind choose
// the animations.
#include <cstdint>

#include "engine/core/vector.h"
#include "modules/cover/cover_hint_node.h"
#include "modules/npc/state_machines/combat_sm.h"

namespace TULM::Modules {

class NPC;

// The values index the rows of the peek animation table, so numbers and row order must change
// together. Even values are one-handed, odd ones two-handed.
enum CoverAnimType : std::uint32_t {
  COVER_ANIMTYPE_CROUCH_1HANDED = 0,
  COVER_ANIMTYPE_CROUCH_2HANDED = 1,
  COVER_ANIMTYPE_RIGHT_1HANDED = 2,
  COVER_ANIMTYPE_RIGHT_2HANDED = 3,
  COVER_ANIMTYPE_LEFT_1HANDED = 4,
  COVER_ANIMTYPE_LEFT_2HANDED = 5,
};

CoverAnimType GetCoverAnimIndex(CombatNPC* npc, const CoverHintNode& node, CoverHintNode::CoverDir dir);
// The side facing the target enemy's last known position; without one a
// random side.
CoverHintNode::CoverDir GetExposeDir(const CoverHintNode& node, CombatNPC* npc);
void GetExposePosition(const CoverHintNode& node, CombatNPC* npc, ZwV3d& out);

// Marks the NPC as idling in combat from construction to destruction. Two overlapping instances on
// one NPC would lose the mark when the first of them ends.
class CoverIdleSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xEDF10D72;
  static constexpr const char* kTableName = "CoverIdleST";
  static constexpr const char* kClassName = "CoverIdleSM";
  static constexpr int kBehaviorIdlingInCombat = 58;
  // Starts above the base's 11 and 12. The derived switch is asked first, so a reused number would
  // hide the base's message.
  enum : std::uint32_t {
    kMsgIdleInit = 14,
    kMsgIdleNormal = 15,
    kMsgIdleUpdate = 16,
    kMsgIdleErrorDone = 17,
    kMsgIdleDone = 18,
  };
  enum : std::uint32_t {
    kTestOffNode = 9,
    kTestReloadNeeded = 10,
    kTestDrawNeeded = 11,
    kTestWaitOver = 12,
    kTestReloadDone = 13,
    kTestTrackDone = 14,
  };

  static bool BuildCoverIdleStateTable();
  static StateMachine* S_CoverIdleSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  // Static, so the idle animation can be looked up without a running machine.
  static std::uint32_t GetCoverIdleAnim(const CoverHintNode& node, CombatNPC* npc);

  CoverIdleSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~CoverIdleSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;
};

// Has no child machines and so no InitializeChild; its states end on an animation or on the clock.
class CoverPeekSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x83DE1511;
  static constexpr const char* kTableName = "CoverPeekST";
  static constexpr const char* kClassName = "CoverPeekSM";
  enum : std::uint32_t {
    kMsgPeekDone = 13,
    kMsgPeekOut = 14,
    kMsgPeekMove = 15,
    kMsgPeekIdle = 16,
    kMsgPeekTurn = 17,
    kMsgPeekReturn = 18,
    kMsgPeekReturnMove = 19,
  };
  enum : std::uint32_t {
    kTestReturnDone = 10,
    kTestIdleOver = 11,
    kTestPeekOutDone = 12,
  };

  static bool BuildCoverPeekStateTable();
  static StateMachine* S_CoverPeekSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);

  CoverPeekSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;

  void PlayCoverPeekAnim();
  void PlayCoverReturnPeekAnim();
  void PlayCoverPeekIdleAnim();

  ZwV3d m_startPeekLoc{0.0f, 0.0f, 0.0f};
  // Absolute simulation time in milliseconds, written on entering peekIdle. It means nothing
  // before that state.
  std::uint32_t m_idleEnd = 0;

 private:
  // Row 0 peek out, 1 return, 2 idle.
  void PlayPeekRow(int row);
};

// One instance makes one attempt: it holds, fires blind or steps out for a single burst, and then
// terminates. A further shot needs a new instance.
class CoverShotSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x851DA727;
  static constexpr const char* kTableName = "CoverShotST";
  static constexpr const char* kClassName = "CoverShotSM";
  // This class reads and clears the flag but does not set it.
  static constexpr int kBehaviorForcedBlindFire = 69;
  // Takes the place of a shot when there is no node or no fitting gun kind. It is not 0, so a test
  // against 0 does not catch it.
  static constexpr std::uint32_t kAnimNoShot = 0x7936F62F;
  enum : std::uint32_t {
    kMsgCheckExpose = 13,
    kMsgShotDone = 14,
    kMsgToFire = 15,
    kMsgBlindFire = 16,
    kMsgPeekFire = 17,
    kMsgToFireUpdate = 18,
    kMsgFromFire = 19,
    kMsgFromFireUpdate = 20,
    kMsgFromFireExit = 21,
    kMsgFireUpdate = 22,
    kMsgPeekFireUpdate = 23,
    kMsgBlindFireUpdate = 24,
  };
  enum : std::uint32_t {
    kTestStayInCover = 13,
    kTestStepOut = 14,
    kTestShotAlways = 15,
    kTestHasAimAnim = 16,
    kTestNoTargetAwhile = 17,
    kTestReadyToFire = 18,
    kTestBurstOver = 19,
    kTestFromFireDone = 20,
    kTestFromAimDone = 21,
    kTestBlindFireOk = 22,
  };

  static bool BuildCoverShotStateTable();
  static StateMachine* S_CoverShotSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);

  CoverShotSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~CoverShotSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;

  void GetPeekFireAnims();
  std::uint32_t GetBlindFireAnims();
  bool EnemyOnCorrectSideOfWall() const;
  bool BlindFireOk() const;
  bool ShootOk() const { return true; }
  // Not const, unlike BlindFireOk, because it updates m_vExposePos when it gets as far as the
  // line-of-fire check.
  bool ShouldStayInCover();

  // Where the NPC would stand to shoot, as of the last time ShouldStayInCover worked it out.
  ZwV3d m_vExposePos{0.0f, 0.0f, 0.0f};
  float m_lastShotTime = 0.0f;
  float m_shootDuration = -1.0f;
  float m_maxTimeWithoutShot = 16.0f;
  // This id and the five after it are filled by GetPeekFireAnims for the current node and gun, and
  // hold 0 until then.
  std::uint32_t m_blindShotAnim = 0;
  std::uint32_t m_toBlindFireAnim = 0;
  std::uint32_t m_fromBlindFireAnim = 0;
  std::uint32_t m_toAimFireAnim = 0;
  // Set for standing cover alone; the crouch branches leave it as it was.
  std::uint32_t m_fromAimFireAnim = 0;
  std::uint32_t m_fireIdleAnim = 0;
  ZwV3d m_startPeekLoc{0.0f, 0.0f, 0.0f};

 private:
  // The exposed side: fixed by a one-sided node, else chosen.
  CoverHintNode::CoverDir SideOf(const CoverHintNode& node);
};

}  // namespace TULM::Modules
