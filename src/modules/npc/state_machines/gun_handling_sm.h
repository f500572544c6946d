/*
 * Declares the child machines a combat machine runs for one piece of gun work at a time. Each
 * class pairs a static Build function, which registers its state table, with a factory that
 * creates the machine to run it. Once running, the table drives the object: HandleStateMessage
 * carries out the messages the table sends, and CheckTransition answers the tests on its edges.
 * Table and class meet through the numbers in the enums, so the two have to change together.
 * Constructors are inherited from CombatSM, so inputs such as the gun to draw arrive after
 * construction.
 */
#pragma once
// The small children every combat machine uses to handle its gun and to open
// a fight: draw a chosen gun, holster the active one, reload it, idle in the
// combat pose (standing or crouched) facing the target, and prepare for
// combat (draw the best gun and alert the friends).
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "modules/npc/state_machines/combat_sm.h"

namespace TULM::Modules {

class Gun;

// Registers the five tables below unless already registered.
bool BuildGunHandlingStateTables();

class DrawGunSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x3B6DBFA9;
  static constexpr const char* kTableName = "DrawGunST";
  static constexpr const char* kClassName = "DrawGunSM";
  // These ids mean something within one class alone: 13 is kMsgDraw here, kMsgPlay in HolsterGunSM
  // and kMsgReload in ReloadGunSM. A table built for one class would run the wrong steps on
  // another.
  enum : std::uint32_t { kMsgDraw = 13, kMsgDone = 14, kMsgUpdate = 15 };
  enum : std::uint32_t { kTestAnimFinished = 9, kTestNormalPosture = 10 };

  static bool BuildDrawGunStateTable();
  // Has the signature that SMBuilder::CompileAndRegister takes along with the machine id, so that
  // a machine can be created from its table without the creator knowing the class.
  static StateMachine* S_DrawGunSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  using CombatSM::CombatSM;
  // Makes a target gun the NPC still owns its active item.
  ~DrawGunSM() override;
  // A parent compares this id before it casts a child down with static_cast, so two classes must
  // not share a value.
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;

  // To be called before the draw begins, since GetDrawGunAnim picks by this gun and yields 0 while
  // there is none.
  void SetTargetGun(Gun* gun);
  // By the target gun's animation type and the NPC's posture; 0 without one.
  std::uint32_t GetDrawGunAnim() const;

  // Needed until the machine ends, because the destructor still hands this gun to the NPC.
  SafePtr<Gun> m_pTargetGun;
};

class HolsterGunSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x2D48E99B;
  static constexpr const char* kTableName = "HolsterGunST";
  static constexpr const char* kClassName = "HolsterGunSM";
  enum : std::uint32_t { kMsgPlay = 13, kMsgTurn = 14, kMsgDone = 15 };
  enum : std::uint32_t { kTestHolstered = 9 };

  static bool BuildHolsterStateTable();
  static StateMachine* S_HolsterGunSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  using CombatSM::CombatSM;
  // Conceals an item still drawn when a parent ends it early.
  ~HolsterGunSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;

  // Starts false, whereas m_reloadAnim in ReloadGunSM starts true, so the two flags read
  // differently before their first message has run.
  bool m_bFoundHolsterAnim = false;
};

class ReloadGunSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x77A4600C;
  static constexpr const char* kTableName = "ReloadGunST";
  static constexpr const char* kClassName = "ReloadGunSM";
  enum : std::uint32_t { kMsgReload = 13, kMsgDone = 14, kMsgTurn = 15 };
  enum : std::uint32_t { kTestReloaded = 9 };

  static bool BuildReloadGunStateTable();
  static StateMachine* S_ReloadGunSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  using CombatSM::CombatSM;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;

  bool m_reloadAnim = true;
};

class CombatIdleSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x28770242;
  static constexpr const char* kTableName = "CombatIdleST";
  static constexpr const char* kClassName = "CombatIdleSM";
  enum : std::uint32_t { kMsgIdle = 13, kMsgTurn = 14 };
  enum : std::uint32_t { kTestShouldDraw = 9 };

  static bool BuildCombatIdleStateTable();
  static StateMachine* S_CombatIdleSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  using CombatSM::CombatSM;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  // The child comes as its base type and was built from just a table id and params; this is the
  // place to give it a target or a gun, after checking its id.
  void InitializeChild(StateMachine& child) override;

  // The standing pose is the default; a crouched idle has to be asked for by setting this field.
  bool m_bCrouched = false;
};

class PrepCombatSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x99B51F24;
  static constexpr const char* kTableName = "PrepCombatST";
  static constexpr const char* kClassName = "PrepCombatSM";
  enum : std::uint32_t { kMsgSignal = 13, kMsgUpdateSignal = 14, kMsgDone = 15 };
  enum : std::uint32_t {
    // Numbering starts at 9 as in the sibling machines, so a test id must be read together with
    // its class.
    kTestDraw = 9,
    kTestSignal = 10,
    kTestAlways = 11,
    kTestDrawnSignal = 12,
    kTestDrawnDone = 13,
    kTestSignalled = 14,
  };

  static bool BuildPrepCombatStateTable();
  static StateMachine* S_PrepCombatSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  using CombatSM::CombatSM;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;

  void InitSignalEnemy();
  // Does nothing but keep turning the NPC, so it expects the time of one frame and has to be
  // called again on every update while the signal lasts.
  void UpdateSignalEnemy(float frameTime) { TurnToTargetEntity(frameTime); }
};

}  // namespace TULM::Modules
