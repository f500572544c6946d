/*
 * Extends the common NPC machine by numbering its own combat states after the inherited ones, so a
 * single table of 54 covers both. Control comes in through the overridden hooks: messages reach
 * HandleStateMessage, transition tests reach CheckTransition, and child machines are set up in
 * InitializeChild. Knowledge, perception, hostage options and the weapon to pick up are members,
 * so they persist between those calls and are shared by the states. The table is registered
 * separately from constructing a machine, through the static BuildCombatMainStateTable.
 */
#pragma once
// The root machine of every fighting character: the 29 common states and 25
// of its own that start gun combat, hand-to-hand fighting, searching,
// patrolling and guarding, arrests, hostages, rail shooting, the crew's
// vehicle use, fleeing under fire and picking up a dropped gun.
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "modules/npc/state_machines/npc_state_machine.h"

namespace TULM::Framework {
class Entity;
}
namespace TULM::Vehicles {
class BaseVehicle;
}

namespace TULM::Modules {

// These types are only declared here, so inline code in this header can hold pointers to them but
// cannot dereference them.
class CombatNPC;
class CombatKnowledge;
class CombatPerception;
class Item;

class CombatNPCStateMachine : public NPCStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = Common::HashString_SDBM("CombatNPCStateMachine");
  // Pins the hash: changing the string above without updating this value stops the build.
  static_assert(kStateMachineID == 0x0C61ECA3);
  static constexpr const char* kTableName = "CombatNPCMainTable";
  static constexpr const char* kClassName = "CombatNPCStateMachine";
  // Bit mask with bits 0, 2, 3 and 8 to 12 set.
  static constexpr std::uint32_t kHandledInterrupts = 0x1F0D;
  static constexpr int kNumStates = 54;
  // Holds CONFIG_COUNT floats, so a valid index runs from 0 to CONFIG_COUNT - 1.
  static const float gCombatNPCConfigOptions[CONFIG_COUNT];
  // Sized for the machine's own states alone: 54 - 29 = 25 names, so a state id needs 29 taken off
  // before it can index this array.
  static const char* const kOwnStateNames[kNumStates - kNumCommonStates];

  enum State : std::uint32_t {
    // Must equal the number of common states, whose ids are 0 to 28. The rest count up from here,
    // for example STATE_RAIL_SHOOTER is 29 + 8 = 37.
    STATE_PRE_MELEE = 29,
    STATE_MELEE,
    STATE_TAKE_HOSTAGE,
    STATE_COMBAT_AI_INIT,
    STATE_COMBAT_SEARCH,
    STATE_KUNG_FU,
    STATE_PATROL,
    STATE_PATROL_SEARCH,
    STATE_RAIL_SHOOTER,
    STATE_ENTER_VEHICLE,
    STATE_PREPARE_FOR_COMBAT,
    STATE_POLICE_PRE_COMBAT,
    STATE_ARREST,
    STATE_GUARD_OBJECT,
    STATE_GET_INTO_VEHICLE,
    STATE_GUARD_ENTERED_VEHICLE,
    STATE_GUARD_EXITED_VEHICLE,
    STATE_CLOSE_COMBAT,
    STATE_HOLSTER_AFTER_COMBAT,
    STATE_VEHICLE_IDLE,
    STATE_TAKE_COVER,
    STATE_RETURN_TO_SPAWN_POINT,
    STATE_COMBAT_FLEE,
    STATE_PICKUP_WEAPON,
    STATE_CREW_TELEPORT,
  };
  // Catches a state added or removed without adjusting the numbering, since the last id must be
  // kNumStates - 1. Swapping two states in the middle still passes, so keep their order in step
  // with the table and names.
  static_assert(STATE_CREW_TELEPORT == 53);
  static constexpr std::uint32_t kStateRailShooter = STATE_RAIL_SHOOTER;
  static constexpr std::uint32_t kStateEnterVehicle = STATE_ENTER_VEHICLE;

  // Bits this machine reads on its NPC and knowledge.
  static constexpr std::uint32_t kNPCFlagPatrolGraph = 0x1000;
  static constexpr std::uint32_t kNPCFlagCombatStun = 0x20000;
  static constexpr std::uint32_t kNPCFlagRailShoot = 0x200000;
  static constexpr std::uint32_t kNPCFlagAttackPlayerAfterExit = 0x8000000;
  static constexpr std::uint32_t kCombatFlagReturnHome = 0x1;
  static constexpr std::uint32_t kCombatFlagGuardInVehicle = 0x1000000;
  static constexpr std::uint32_t kCombatFlagStayInVehicle = 0x2000000;
  static constexpr std::uint32_t kControlGuard = 0x2;
  static constexpr std::uint32_t kControlNoEngage = 0x4;
  static constexpr std::uint32_t kControlMayArrest = 0x20;
  static constexpr std::uint32_t kControlKeepGun = 0x4000;
  // Shares the value 0x2 with kControlGuard but belongs to a different flag word, so the two must
  // not be mixed.
  static constexpr std::uint32_t kFlagCombatFlee = 0x2;  // of m_flags, inside "combatFlee"
  static constexpr std::uint32_t kAnimCombatStart = 0xCD15B392;
  static constexpr std::uint32_t kAnimPoliceRaiseWeapon = 0xA02D23EC;
  static constexpr std::uint32_t kArrestBackOffMs = 3500;
  static constexpr float kArrestSpeed = 2.2357724f;

  CombatNPCStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~CombatNPCStateMachine() override;

  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;
  float GetConfigOptions(int index) const override;
  void CombatInit() override;

  // Registers the table unless it is; false without a manager or memory.
  static bool BuildCombatMainStateTable();
  static StateMachineSys::StateMachine* S_CombatNPCStateMachine_FactoryFn(std::uint32_t tableId,
                                                                          StateMachineSys::StateMachineParams* params);

  CombatNPC* GetCombatNPC() const;
  void SetHostageOptions(Framework::Entity* options);
  // Returns a float, not a bool, unlike the tests that follow.
  float InHomeRegion() const;
  bool TargetIsPlayerAndNotArrested() const;
  // Not const and takes the time, unlike TargetIsPlayerAndNotArrested, so calling it may change
  // the machine.
  bool TargetIsPlayerAndShouldArrest(std::uint32_t simTime);
  bool TestVehicleForArrestCriteria(Vehicles::BaseVehicle* vehicle, std::uint32_t simTime);
  bool CheckEnterRailshoot() const;
  bool CheckEnterPickupWeapon(float frameTime);
  bool FindWeaponToPickup();
  void IdleUpdate(std::uint32_t simTime, float frameTime);

  // Raw pointers that start null; unlike the SafePtr members, nothing in their type guards against
  // the object going away.
  CombatKnowledge* m_pCombatKnowledge = nullptr;
  CombatPerception* m_pCombatPerception = nullptr;
  SafePtr<Framework::Entity> m_pHostageOptions;
  float m_fWeaponPickupCounter = 0.0f;
  SafePtr<Item> m_pWeaponToPickup;
};

}  // namespace TULM::Modules
