/*
 * Runs an NPC's hand-to-hand fight with one class that serves two tables. The outer table picks an
 * attack, closes in, strikes, waits, and reacts to the opponent by evading, blocking, countering
 * or showing mercy; the nested punch table plays a single attack, swing by swing. InitializeChild
 * copies the target, the chosen attack and the idle time into the nested instance, which has its
 * own fields. Fighters learn of each other through behavior flags on the characters, such as
 * attacking or power attacking, so these flags must be raised and cleared in step with the states.
 * Many tests also record a choice or use up a chance, so the order of transitions matters.
 */
#include "modules/npc/state_machines/melee_state_machine.h"

#include <cmath>

#include "engine/core/random.h"
#include "foundation/hash.h"
#include "foundation/rand_float.h"
#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/gameplaytracking/violence_tracking.h"
#include "modules/item/item.h"
#include "modules/npc/melee_pattern.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_casts.h"
#include "modules/npc/state_machines/chase_sm.h"
#include "modules/npc/state_machines/fight_report.h"
#include "modules/npc/state_machines/npc_child_machines.h"
#include "modules/player/player.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_keeper.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "physics/base_vehicle.h"
#include "physics/havok_manager.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMachineManager;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;
using M = MeleeStateMachine;

// Missing data reads as 0, which for kMsgAttackAnim means part 0, a fresh random swing.
std::int32_t IntOf(const StateMessageData* d) { return d != nullptr ? d->GetIntData() : 0; }
std::int32_t IntOf(const TransitionData* d) { return d != nullptr ? d->GetIntData() : 0; }

// Uniform in [0, 1) from the 31-bit generator.
float Unit() { return static_cast<float>(ZpRandom()) / 2147483648.0f; }
// Simulation time, so waits and mercy stop with the simulation; 2500 ms reads as 2.5. Times stored
// by this class in seconds are compared against this value.
float NowSeconds() { return static_cast<float>(Time::g_simTimeElapsedMSec) * 0.001f; }

constexpr std::uint32_t H(const char* name) { return Common::HashString_SDBM(name); }

constexpr std::uint32_t kS1 = H("meleeQuick1"), kS2 = H("meleeQuick2"), kS3 = H("meleeFinish");
constexpr std::uint32_t kL1 = H("meleeLow1"), kL2 = H("meleeLow2"), kL3 = H("meleeLowFinish");
constexpr std::uint32_t kG = H("meleeGround");
constexpr std::uint32_t kW1 = H("meleeWeapon1"), kW2 = H("meleeWeapon2"), kW3 = H("meleeWeapon3"),
                        kW4 = H("meleeWeaponFinish");
constexpr std::uint32_t kR1 = H("meleeRecover1"), kR2 = H("meleeRecover2");
constexpr std::uint32_t kLR1 = H("meleeLowRecover1"), kLR2 = H("meleeLowRecover2"),
                        kLR3 = H("meleeLowRecover3");
constexpr std::uint32_t kWR1 = H("meleeWeaponRecover1"), kWR2 = H("meleeWeaponRecover2"),
                        kWR3 = H("meleeWeaponRecover3");
constexpr std::uint32_t kF1 = H("meleeFinishRecover"), kLF = H("meleeLowFinishRecover"),
                        kWF = H("meleeWeaponFinishRecover");
constexpr std::uint32_t kP1 = H("meleePower1"), kP2 = H("meleePower2"), kP3 = H("meleePowerFollow1"),
                        kP4 = H("meleePowerFollow2");
constexpr std::uint32_t kWP1 = H("meleeWeaponPower"), kWP2 = H("meleeWeaponPowerFollow");
constexpr std::uint32_t kAnimRun = H("run");

// Indexed by the attack type's value, so the list has to follow the order of the
// AttackProbabilities enum. It serves the fight reports, and a value outside 0 to 9 gives "?".
const char* AttackName(int type) {
  static const char* const names[] = {"idle",   "quick", "power",    "combo2",   "combo3",
                                      "finish", "grab",  "pattern1", "pattern2", "pattern done"};
  return type >= 0 && type <= 9 ? names[type] : "?";
}

bool RayHits(const ZwV3d& from, const ZwV3d& to, std::uint32_t layerFilter, std::uint32_t materialMask) {
  Havok::HavokManager* physics = Havok::HavokManager::GetSingletonPtr();
  // Without a physics world nothing counts as hit, so callers treat the way as open.
  if (physics == nullptr || physics->mp_World == nullptr) return false;
  Havok::FilteredWorldRayCastInput input(from, to, layerFilter, materialMask, nullptr, 0);
  hkWorldRayCastOutput output;
  physics->mp_World->castRay(input, output);
  return output.hasHit();
}

bool HoldsDrawnMelee(const Sentient& s) {
  const Item* item = s.m_pActiveItem.Get();
  // An active item is not enough: EquipSelectedItem makes the weapon active as soon as the draw
  // starts, and until the drawn flag is up the NPC still fights with bare hands.
  return item != nullptr && s.GetBehaviorFlag(Sentient::kBehaviorItemDrawn) &&
         item->m_itemCategory == Item::kCategoryMelee;
}

}  // namespace

// Rows are picked by m_currentAttackType, columns by the target's posture or a weapon in hand.
// Rows 0 to 2 are swings and 4 to 6 their recoveries, 3 is the finishing blow and 7 its recovery,
// 8 and 9 start a power attack and 10 and 11 follow it up. PlayAttackAnim steps between rows by
// adding 4 or 2, so rows cannot be moved on their own.
const MeleeStateMachine::AttackAnims MeleeStateMachine::kAttackAnims[12] = {
    {kS1, kL1, kG, kW1},  {kS2, kL2, kG, kW2},  {kS1, kG, kG, kW3},   {kS3, kL3, kG, kW4},
    {kR1, kLR1, 0, kWR1}, {kR2, kLR2, 0, kWR2}, {kR1, kLR3, 0, kWR3}, {kF1, kLF, kG, kWF},
    {kP1, kP1, kG, kWP1}, {kP2, kP2, kG, kWP1}, {kP3, kP3, kG, kWP2}, {kP4, kP4, kG, kWP2},
};

Item* NPC::HasMeleeWeapon() const {
  for (int i = 0; i < m_inventory.GetCount(); ++i) {
    Item* item = m_inventory.GetItemByIndex(static_cast<std::uint32_t>(i));
    // The first match in inventory order wins; empty slots are skipped, and a melee item with
    // another hand use is passed over.
    if (item != nullptr && item->m_itemHandUse == 2 && item->m_itemCategory == Item::kCategoryMelee)
      return item;
  }
  return nullptr;
}

MeleeStateMachine::MeleeStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params), m_pNPC(AsNPC(GetAnimated())) {
  // The owner may not be an NPC, in which case the pointer stays null and the methods below have
  // to test it.
  if (m_pNPC == nullptr) return;
  m_pNPC->SetBehaviorFlag(kBehaviorAttackBroken, false);
  // The nested punch machine is built by this constructor too, so each new attack also ends mercy
  // granted earlier and forgets a broken swing.
  m_pNPC->m_beMercifulUntilTime = 0.0f;
}

MeleeStateMachine::~MeleeStateMachine() {
  if (m_pNPC == nullptr) return;
  NPC& npc = *m_pNPC;
  // The opponent's block and evade tests read these flags, so one left set would announce a blow
  // that is no longer coming. This also runs when a nested punch machine ends, not just at the end
  // of the fight.
  for (int flag :
       {kBehaviorInMelee, kBehaviorBlocking, kBehaviorBlockHit, kBehaviorAttackBroken, kBehaviorEvading,
        kBehaviorAttacking, kBehaviorPowerAttacking, Sentient::kBehaviorCountering})
    npc.SetBehaviorFlag(flag, false);
  npc.DisableAllWeaponCollision();
  Item* item = m_pItemToEquip.Get();
  // Covers a draw that was cut short: a weapon the NPC still owns but does not yet hold drawn is
  // made the active item, so the interrupted change of items is completed.
  if (m_attemptingToEquipMeleeItem != 0 && item != nullptr && item->GetOwner() == &npc &&
      !(npc.m_pActiveItem.Get() == item && npc.GetBehaviorFlag(Sentient::kBehaviorItemDrawn)))
    npc.SetActiveItem(item);
}

StateMachineSys::StateMachine* MeleeStateMachine::S_MeleeStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new MeleeStateMachine(tableId, params);
}

// --- tables ---

bool MeleeStateMachine::BuildPunchStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // Lets both Build functions be called repeatedly; a table that is already registered counts as
  // success.
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kPunchTableName)) != nullptr)
    return true;
  Framework::SMBuilder b(kPunchTableName, manager->GetStateMachineAllocator());
  // The code below addresses states by their place in this list, for example s[5] for
  // "quickAttack", so inserting a name shifts all later indices.
  const char* names[] = {"punchInit",
                         "fightIdle",
                         "holsterGun",
                         "checkForMeleeWeapon",
                         "equipItem",
                         "quickAttack",
                         "quickAttackEnd",
                         "powerAttackStart",
                         "powerAttackFinish",
                         "combo2Start",
                         "combo2Finish",
                         "combo2FinishEnd",
                         "combo3Start",
                         "combo3Middle",
                         "combo3Finish",
                         "combo3FinishEnd",
                         "finishAttackStart",
                         "finishAttackPart2",
                         "finishAttackPart3",
                         "finishAttackFinish",
                         "finishAttackFinishEnd",
                         "done"};
  constexpr int kCount = sizeof(names) / sizeof(names[0]);
  Framework::SMBuilderState* s[kCount];
  for (int i = 0; i < kCount; ++i) {
    s[i] = b.AddState(names[i], -1);
    if (s[i] == nullptr) return false;
  }
  constexpr std::uint32_t kAlways = StateMachineSys::kTestAlways;
  const char* heading = TurnSeekStateMachine::kSetHeadingToEntityTable;
  Framework::SMBuilderState* init = s[0];
  // Comes before the attack types so that a drawn gun is put away first. That run then ends in
  // "done" after the weapon check and makes no swing; the outer table goes on to its wait.
  init->AddTransition("holsterGun", kTestGunDrawn);
  const struct {
    const char* to;
    int type;
  } starts[] = {{"powerAttackStart", POWER_ATTACK}, {"quickAttack", QUICK_ATTACK}, {"combo2Start", COMBO_2},
                {"combo3Start", COMBO_3},           {"finishAttackStart", FINISH}, {"fightIdle", IDLE}};
  for (const auto& start : starts)
    init->AddIntTransition(start.to, kTestAttackType, static_cast<std::uint32_t>(start.type), 4);
  // Catches types the punch table cannot play, such as a pattern, and ends the machine instead of
  // leaving it in "punchInit".
  init->AddTransition("done", kAlways);

  s[1]->AddEnterMessage(kMsgTaunt);
  s[1]->AddEnterMessage(kMsgFightIdleAnim);
  s[1]->AddChild(heading, true);
  // An idle attack is a taunt held for the idle time copied from the parent.
  s[1]->AddTransition("done", kTestIdleOver);
  s[2]->AddEnterMessage(kMsgConcealItem);
  s[2]->AddTransition("checkForMeleeWeapon", kAlways);
  // Testing also picks the item, which kMsgEquip in the next state then draws.
  s[3]->AddTransition("equipItem", kTestShouldEquip);
  s[3]->AddTransition("done", kAlways);
  s[4]->AddEnterMessage(kMsgEquip);
  s[4]->AddTransition("done", kTestAnimDone);

  // The swings: {state, animation part, start message (0: none), then
  // "done" on not ready (23) before the animation's end, next state}.
  const struct {
    int state;
    int part;
    std::uint32_t start;
    bool breakOff;
    const char* next;
  } swings[] = {
      {5, 0, kMsgAttacking, false, "quickAttackEnd"},
      {6, 4, 0, false, "done"},
      {7, 8, kMsgPowerAttacking, false, "powerAttackFinish"},
      {8, 10, 0, false, "done"},
      {9, 0, kMsgAttacking, false, "combo2Finish"},
      {10, 0, 0, true, "combo2FinishEnd"},
      {11, 4, 0, false, "done"},
      {12, 0, kMsgAttacking, false, "combo3Middle"},
      {13, 0, 0, true, "combo3Finish"},
      {14, 0, 0, true, "combo3FinishEnd"},
      {15, 4, 0, false, "done"},
      {16, 0, kMsgAttacking, false, "finishAttackPart2"},
      {17, 0, 0, true, "finishAttackPart3"},
      {18, 0, 0, true, "finishAttackFinish"},
      {19, 3, 0, true, "finishAttackFinishEnd"},
      {20, 7, 0, false, "done"},
  };
  // A three-hit combo enters states 12, 13 and 14 with part 0, taking a different random row each
  // time, and then 15 with part 4. If the last row was 2, the recovery is row 6.
  for (const auto& swing : swings) {
    Framework::SMBuilderState* st = s[swing.state];
    st->AddIntEnterMessage(kMsgAttackAnim, static_cast<std::uint32_t>(swing.part), 4);
    // Follows the animation message, which clears the broken flag, and raises the flag that lets
    // the opponent react. Follow-up swings have no start message, so the flag stays up for the
    // whole attack.
    if (swing.start != 0) st->AddEnterMessage(swing.start);
    st->AddChild(heading, true);
    // Tested ahead of the animation's end, so a follow-up blow is dropped as soon as the target
    // moves out of range. Opening swings lack it because the parent has just tested the range, and
    // the closing recoveries play out.
    if (swing.breakOff) st->AddTransition("done", kTestNotReady);
    st->AddTransition(swing.next, kTestAnimDone);
  }
  // Ends the nested machine, which the parent table notices through kTestNoChildren.
  s[21]->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(kStateMachineID, &S_MeleeStateMachine_FactoryFn, "MeleeStateMachine");
}

bool MeleeStateMachine::BuildMeleeStateTable() {
  // The punch table comes first because the table below names it as a child. Its success also
  // proves that a manager exists, which is why the pointer is used next without a test.
  if (!BuildPunchStateTable()) return false;
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr)
    return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  const char* names[] = {"checkForMeleeWeapon",
                         "equipItem",
                         "checkAttacks",
                         "moveToAttack",
                         "attackAction",
                         "waitForNextAttackInit",
                         "waitForNextAttack",
                         "evade",
                         "block",
                         "counter",
                         "punchBreak",
                         "mercy",
                         "patternAttackInit",
                         "patternAttackCheck",
                         "moveToPatternAttack",
                         "patternAttack",
                         "patternAttackWaitInit",
                         "patternAttackWait",
                         "done"};
  constexpr int kCount = sizeof(names) / sizeof(names[0]);
  Framework::SMBuilderState* s[kCount];
  for (int i = 0; i < kCount; ++i) {
    s[i] = b.AddState(names[i], -1);
    if (s[i] == nullptr) return false;
  }
  // Names for the states by index; the order has to match the list above.
  Framework::SMBuilderState *check = s[0], *equip = s[1], *attacks = s[2], *move = s[3], *action = s[4],
                            *waitInit = s[5], *wait = s[6], *evade = s[7], *block = s[8], *counter = s[9],
                            *punchBreak = s[10], *mercy = s[11], *patternInit = s[12], *patternCheck = s[13],
                            *movePattern = s[14], *pattern = s[15], *patternWaitInit = s[16],
                            *patternWait = s[17], *done = s[18];
  constexpr std::uint32_t kAlways = StateMachineSys::kTestAlways;
  constexpr std::uint32_t kNoChild = StateMachineSys::kTestNoChildren;
  const char* heading = TurnSeekStateMachine::kSetHeadingToEntityTable;

  // The one way out for a missing or dead target, passed on entry to the machine.
  check->AddTransition("done", kTestNoTarget);
  check->AddTransition("equipItem", kTestShouldEquip);
  check->AddTransition("checkAttacks", kAlways);
  equip->AddEnterMessage(kMsgEquip);
  equip->AddTransition("checkAttacks", kTestAnimDone);
  attacks->AddEnterMessage(kMsgSetAttackType);
  // Must precede the range test: IsReadyToAttack answers true for any type when the NPC has flag
  // 0x200, and a pattern type would then reach the punch table, which cannot play it.
  attacks->AddTransition("patternAttackInit", kTestPattern);
  attacks->AddTransition("attackAction", kTestReadyAndReachable);
  attacks->AddTransition("moveToAttack", kAlways);
  // An NPC that had to walk up to its target does not taunt on arrival but strikes.
  move->AddEnterMessage(kMsgIdleBecomesQuick);
  move->AddChild(ChaseSM::kTableName, true);
  move->AddTransition("attackAction", kTestReadyAndReachable);
  move->AddTransition("patternAttackInit", kTestPattern);
  // Enters the same state again after a second, which creates a new chase child and so takes a
  // fresh attack point on a vehicle that may have moved.
  move->AddTransition("moveToAttack", kTestTargetInVehicle);
  // The chase ended without bringing the NPC into reach, so a new attack is chosen.
  move->AddTransition("checkAttacks", kNoChild);

  // Plain attacks and pattern attacks share the nested table and the reactions; they differ in the
  // wait state that follows. The nested machine's destructor clears collision and attack flags in
  // both cases.
  for (Framework::SMBuilderState* attack : {action, pattern}) {
    if (attack == action) {
      attack->AddExitMessage(kMsgDisableWeaponCollision);
      attack->AddExitMessage(kMsgStopAttacking);
    }
    attack->AddChild(kPunchTableName, true);
    attack->AddTransition("evade", kTestEvade);
    attack->AddTransition("block", kTestBlock);
    attack->AddTransition("counter", kTestCounter);
    attack->AddTransition("punchBreak", kTestAttackBroken);
    // Placed after the reactions, so an evade, block or counter that comes due in the same check
    // wins over a finished attack.
    attack->AddTransition(attack == action ? "waitForNextAttackInit" : "patternAttackWaitInit", kNoChild);
  }
  // Mercy is considered between attacks, before the next wait time is set.
  waitInit->AddTransition("mercy", kTestMercy);
  waitInit->AddTransition("waitForNextAttack", kAlways);
  wait->AddEnterMessage(kMsgSetWaitTime);
  wait->AddEnterMessage(kMsgFightIdleAnim);
  wait->AddChild(heading, true);
  wait->AddTransition("checkAttacks", kTestWaitOver);
  wait->AddTransition("evade", kTestEvade);
  wait->AddTransition("block", kTestBlock);
  wait->AddTransition("counter", kTestCounter);

  evade->AddEnterMessage(kMsgStartEvade);
  evade->AddEnterMessage(kMsgEvadeAnim);
  evade->AddExitMessage(kMsgStopEvade);
  // A counter pattern is preferred; when the behavior has none, the end of the animation leads to
  // an attack of the type chosen earlier.
  evade->AddTransition("patternAttackInit", kTestEvadeCounter);
  evade->AddTransition("attackAction", kTestAnimDone);

  block->AddEnterMessage(kMsgStartBlock);
  block->AddEnterAnim(static_cast<int>(kAnimBlock), true);
  // Runs on each update and sets the two fields that the transitions below read,
  // m_shouldCounterAttack and m_shouldBreak.
  block->AddUpdateMessage(kMsgHoldBlock);
  block->AddExitMessage(kMsgStopBlock);
  block->AddTransition("patternAttackInit", kTestBlockCounter);
  block->AddTransition("waitForNextAttackInit", kTestBlockEnds);

  counter->AddEnterMessage(kMsgStartCounter);
  counter->AddEnterMessage(kMsgCounterAnim);
  counter->AddExitMessage(kMsgStopCounter);
  counter->AddTransition("attackAction", kTestAnimDone);

  punchBreak->AddEnterAnim(static_cast<int>(kAnimPunchBreak), true);
  // The wait that follows clears the broken flag, so one broken attack costs one stagger.
  punchBreak->AddTransition("waitForNextAttackInit", kTestAnimDone);

  mercy->AddEnterMessage(kMsgMercyScore);
  mercy->AddEnterMessage(kMsgThreaten);
  mercy->AddChild(heading, true);
  mercy->AddTransition("checkAttacks", kTestAnimDone);
  // Leaves the threat early when mercy runs out and the new roll fails.
  mercy->AddTransition("checkAttacks", kTestNoMercy);

  patternInit->AddEnterMessage(kMsgPatternStart);
  patternInit->AddTransition("patternAttackCheck", kAlways);
  patternCheck->AddEnterMessage(kMsgSetPatternAttack);
  // An exhausted pattern shows as NUM_ATTACK_PROBABILITIES; "checkAttacks" then replaces it with a
  // real choice.
  patternCheck->AddTransition("checkAttacks", kTestPatternFinished);
  patternCheck->AddTransition("patternAttack", kTestReadyAndReachable);
  patternCheck->AddTransition("moveToPatternAttack", kAlways);
  movePattern->AddEnterAnim(static_cast<int>(kAnimRun), true);
  movePattern->AddChild(ChaseSM::kTableName, true);
  movePattern->AddTransition("patternAttack", kTestReadyAndReachable);
  // Unlike in "moveToAttack", a chase that ends short of the target here ends the whole melee
  // machine.
  movePattern->AddTransition("done", kNoChild);

  patternWaitInit->AddTransition("mercy", kTestMercy);
  patternWaitInit->AddTransition("patternAttackWait", kAlways);
  patternWait->AddEnterMessage(kMsgSetPatternWaitTime);
  patternWait->AddEnterMessage(kMsgFightIdleAnim);
  patternWait->AddChild(heading, true);
  // Tested before the wait is over, so after the last entry the NPC returns to free choice without
  // sitting out another pause.
  patternWait->AddTransition("checkAttacks", kTestPatternDone);
  patternWait->AddTransition("patternAttackCheck", kTestWaitOver);
  patternWait->AddTransition("evade", kTestEvade);
  patternWait->AddTransition("block", kTestBlock);
  patternWait->AddTransition("counter", kTestCounter);

  done->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(kStateMachineID, &S_MeleeStateMachine_FactoryFn, "MeleeStateMachine");
}

// --- target and range ---

void MeleeStateMachine::SetTargetEntity(Framework::Entity* entity) { m_pTarget = AsSentient(entity); }

Sentient* MeleeStateMachine::GetTarget() const {
  Sentient* target = m_pTarget.Get();
  // A dead target counts as none, so the result can turn null between two calls even though
  // m_pTarget was never changed.
  return target != nullptr && target->m_health > 0.0f ? target : nullptr;
}

const CombatBehavior* MeleeStateMachine::Behavior() const {
  // Null when the NPC or its combat behavior is missing. Callers then fall back to an idle attack,
  // a wait of one second, and no block, evade or mercy.
  return m_pNPC != nullptr ? m_pNPC->m_pCombatBehavior.Get() : nullptr;
}

float MeleeStateMachine::TargetDistanceSq() const {
  const Sentient* target = GetTarget();
  // Large enough to fail any range test here, so callers need no separate check for a missing
  // target.
  if (m_pNPC == nullptr || target == nullptr) return 1e30f;
  const ZwV3d a = m_pNPC->GetPosition(), t = target->GetPosition();
  const float dx = t.x - a.x, dy = t.y - a.y, dz = t.z - a.z;
  return dx * dx + dy * dy + dz * dz;
}

bool MeleeStateMachine::GetClosestAttackPos(ZwV3d& position, float& angle, float& distanceSq) const {
  Sentient* target = GetTarget();
  if (m_pNPC == nullptr || target == nullptr) return false;
  const ZwV3d from = m_pNPC->GetPosition();
  // A target in a car is struck through the car, so the nearest attack point on its body replaces
  // the target's own position.
  Framework::Entity* vehicle =
      target->IsInVehicle() ? static_cast<Framework::Entity*>(target->GetVehicle()) : nullptr;
  const auto* car = vehicle != nullptr ? Framework::_QueryInterface<Vehicles::WhiteboxCar>(
                                             vehicle, Vehicles::WhiteboxCar::kClassId)
                                       : nullptr;
  // A separate variable keeps the caller's distance unchanged if the car offers no point; position
  // is then overwritten with the target's.
  float carDistanceSq = 0.0f;
  if (car != nullptr && car->GetClosestAttackPos(from, position, &carDistanceSq)) {
    distanceSq = carDistanceSq;
  } else {
    position = target->GetPosition();
    distanceSq = TargetDistanceSq();
  }
  const ZwV3d fwd = m_pNPC->GetMatrix()->at;
  const float dx = position.x - from.x, dz = position.z - from.z;
  // Turn needed from the NPC's forward direction to the point, in radians, with headings measured
  // from +z towards +x. Headings of 170 and -170 degrees differ by 340, which the loops below
  // bring to -20, the short way round.
  float a = std::atan2(dx, dz) - std::atan2(fwd.x, fwd.z);
  while (a > 3.14159265f) a -= 6.2831853f;
  while (a < -3.14159265f) a += 6.2831853f;
  angle = a;
  return true;
}

bool MeleeStateMachine::InAttackRange(float maxDistanceSq) const {
  ZwV3d position{0.0f, 0.0f, 0.0f};
  float angle = 0.0f, distanceSq = 0.0f;
  // Takes a squared distance. Without a target the result is false, never a match on the zeros set
  // above.
  return GetClosestAttackPos(position, angle, distanceSq) && distanceSq < maxDistanceSq;
}

bool MeleeStateMachine::IsReadyToAttack() const {
  if (m_pNPC == nullptr) return false;
  // This flag overrides both range and attack type.
  if ((m_pNPC->m_flags & 0x200) != 0) return true;
  switch (m_attackType) {
    // Limits are squared: idle 1, quick 1.75, power 1.15, combos and finish 1.25 units. A quick
    // attack thus starts from further away than the others.
    case IDLE:
      return InAttackRange(1.0f);
    case QUICK_ATTACK:
      return InAttackRange(3.0625f);
    case POWER_ATTACK:
      return InAttackRange(1.3225f);
    case COMBO_2:
    case COMBO_3:
    case FINISH:
      return InAttackRange(1.5625f);
    // Pattern types and the end marker are not attacks themselves, so they are not ready until
    // SetPatternAttack has turned them into one.
    default:
      return false;
  }
}

bool MeleeStateMachine::CanReachTargetWithMeleeWeapon() const {
  const Sentient* target = GetTarget();
  // The obstacle test applies to a drawn melee weapon alone; with bare hands the range decides.
  if (m_pNPC == nullptr || target == nullptr || !HoldsDrawnMelee(*m_pNPC)) return true;
  ZwV3d from = m_pNPC->GetPosition(), to = target->GetPosition();
  // Both ends are raised by 1, so the ray runs above the two positions and not at their level.
  from.y += 1.0f;
  to.y += 1.0f;
  return !RayHits(from, to, 0x40102u, 0x20000u);
}

// --- choices ---

void MeleeStateMachine::SetAttackType() {
  const CombatBehavior* behavior = Behavior();
  if (behavior != nullptr) {
    // Rolled along with the attack because the nested machine gets both through InitializeChild.
    m_idleTime = behavior->GetMeleeTimeRandom(CombatBehavior::COMBAT_IDLE_TIME);
    float u = Unit();
    const auto odds = [&](int i) {
      // A negative entry counts as 0 and so never raises the remaining roll.
      return behavior->m_attackProbabilities[i] > 0.0f ? behavior->m_attackProbabilities[i] : 0.0f;
    };
    // Prevents two idles in a row by moving the roll into the range above the idle share. With p0
    // 0.4, a roll of 0.5 becomes 0.7, which the idle entry cannot cover. This depends on IDLE
    // being the first entry walked and its share being at most 1.
    if (m_choseIdleMeleeAttackLast != 0) {
      const float p0 = odds(IDLE);
      u = p0 + (1.0f - p0) * u;
      m_choseIdleMeleeAttackLast = 0;
    }
    m_attackType = QUICK_ATTACK;
    // Walks the entries and subtracts each share that does not cover the roll. With shares 0.2 and
    // 0.3 a roll of 0.45 fails the first, becomes 0.25 and picks the second. If the shares add up
    // to less than the roll, the quick attack set above stands.
    for (int i = 0; i < NUM_ATTACK_PROBABILITIES; ++i) {
      if (odds(i) > u) {
        m_attackType = static_cast<AttackProbabilities>(i);
        break;
      }
      u -= odds(i);
    }
    if (m_attackType == IDLE) m_choseIdleMeleeAttackLast = 1;
  } else {
    m_attackType = IDLE;
  }
  const Sentient* target = GetTarget();
  // Applied after the roll, so with these animation types the power share is added to quick
  // attacks against a target in posture 4.
  if (m_attackType == POWER_ATTACK && m_pNPC != nullptr && target != nullptr && target->m_posture == 4) {
    const std::uint8_t animType = m_pNPC->GetActiveCombatAnimType();
    if (animType == 3 || animType == 4) m_attackType = QUICK_ATTACK;
  }
  FightReport(m_pNPC, "attack choice %s\n", AttackName(m_attackType));
}

const MeleePattern* MeleeStateMachine::CurrentPattern() const {
  const CombatBehavior* behavior = Behavior();
  // m_whichPattern is 0 or 1 for the patterns chosen as attacks and -1 for the one used after a
  // block or an evade.
  return behavior != nullptr ? behavior->GetMeleePattern(m_whichPattern) : nullptr;
}

void MeleeStateMachine::SetPatternAttack() {
  const MeleePattern* pattern = CurrentPattern();
  if (pattern == nullptr) return;
  std::uint32_t entry = 0;
  std::uint32_t read = 0;
  // Moves to the next usable entry and leaves m_patternNumber just past it. For entries 0, 0, 3
  // the first call reads three, leaves the number at 3 and yields POWER_ATTACK.
  while (m_patternNumber < MeleePattern::kNumAttacks) {
    entry = pattern->m_attackArray[m_patternNumber];
    ++m_patternNumber;
    ++read;
    // Entries outside 1 to 6 count as empty.
    if (entry >= 1 && entry <= 6) break;
    // Keeps an unusable value from being used as an index below if the loop ends here; slot 0
    // stands for the end of the pattern.
    entry = 0;
    if (read >= 5) break;
  }
  // Pattern entries are one higher than the order used here, with 0 kept for the end marker that
  // kTestPatternFinished looks for.
  static constexpr AttackProbabilities kByEntry[] = {
      NUM_ATTACK_PROBABILITIES, IDLE, QUICK_ATTACK, POWER_ATTACK, COMBO_2, COMBO_3, FINISH};
  m_attackType = kByEntry[entry];
  FightReport(m_pNPC, "pattern %d entry %u: %s\n", m_whichPattern, m_patternNumber,
                             AttackName(m_attackType));
}

void MeleeStateMachine::SetWaitTime(float now) {
  const CombatBehavior* behavior = Behavior();
  // Stored as a point in time, not a duration, so kTestWaitOver just compares it with the clock.
  m_waitTime =
      now + (behavior != nullptr ? behavior->GetMeleeTimeRandom(CombatBehavior::TIME_BETWEEN_ATTACKS) : 1.0f);
}

void MeleeStateMachine::SetPatternWaitTime(float now) {
  const MeleePattern* pattern = CurrentPattern();
  m_waitTime = now + (pattern != nullptr ? pattern->m_waitBetweenAttacksTime : 1.0f);
}

bool MeleeStateMachine::ShouldIBlock() {
  const CombatBehavior* behavior = Behavior();
  if (behavior == nullptr || m_pNPC == nullptr) return false;
  // Zero switches this rule off. With a limit of 3, the fourth quick attack in a row is blocked
  // without a roll; starting a block or an evade resets the count.
  if (behavior->m_maxQuickAttacksBeforeBlock != 0 &&
      m_pNPC->m_numConsecutiveQuickAttacks > behavior->m_maxQuickAttacksBeforeBlock)
    return true;
  return Unit() <= behavior->m_blockProbability;
}

bool MeleeStateMachine::CheckEvade() {
  const CombatBehavior* behavior = Behavior();
  const Sentient* target = GetTarget();
  if (behavior == nullptr || target == nullptr) return false;
  // The flag going down marks the end of the blow and allows a new roll for the next one.
  if (!target->GetBehaviorFlag(kBehaviorPowerAttacking)) {
    m_punchCheckedEvade = 0;
    return false;
  }
  // One roll per power attack. The test runs again and again while the blow lasts, and repeated
  // rolls would make an evade nearly certain. A target too far away does not use up the roll, so
  // it can still happen once the fighters close in.
  if (m_punchCheckedEvade != 0 || TargetDistanceSq() > 1.0f) return false;
  m_punchCheckedEvade = 1;
  return Unit() <= behavior->m_evadeProbability;
}

bool MeleeStateMachine::MercyCheck() {
  const CombatBehavior* behavior = Behavior();
  const Sentient* target = GetTarget();
  if (behavior == nullptr || target == nullptr || m_pNPC == nullptr) return false;
  const float now = NowSeconds();
  // Within the granted time the answer stays yes without a new roll, which keeps repeated calls
  // from the "mercy" state steady.
  if (now < m_pNPC->m_beMercifulUntilTime) return true;
  const float u = Unit();
  const std::uint32_t flags = target->m_characterFlags.mFlags;
  bool spare = false;
  // Posture is looked at before the character flags and picks the threshold used. A target
  // matching none of the cases is not spared, whatever the roll.
  if (target->m_posture == 1)
    spare = u > behavior->m_mercyProbabilities[1];
  else if (target->m_posture == 2 || target->m_posture == 3 || (flags & 0x4) != 0)
    spare = u > behavior->m_mercyProbabilities[2];
  else if ((flags & 0x2) != 0)
    spare = u > behavior->m_mercyProbabilities[0];
  if (spare) {
    // Kept on the NPC and not in this machine, so it can be reset by the constructor when the next
    // attack starts.
    m_pNPC->m_beMercifulUntilTime = now + 2.5f;
    FightReport(m_pNPC, "mercy until %.2f s\n", static_cast<double>(now + 2.5f));
  }
  return spare;
}

bool MeleeStateMachine::ShouldEquip() {
  // A test with a side effect: it drops the previous choice and stores the new one for
  // EquipSelectedItem. A disarmed NPC or one with an item already drawn gets none.
  m_pItemToEquip = nullptr;
  if (m_pNPC == nullptr) return false;
  if ((m_pNPC->m_flags & NPC::kFlagDisarmed) == 0 && !m_pNPC->GetBehaviorFlag(Sentient::kBehaviorItemDrawn))
    m_pItemToEquip = m_pNPC->HasMeleeWeapon();
  return m_pItemToEquip.Get() != nullptr;
}

void MeleeStateMachine::EquipSelectedItem() {
  Item* item = m_pItemToEquip.Get();
  // Set ahead of the early return, so that kTestAnimDone lets the equip state go at once when
  // there is nothing to draw. Play overwrites it otherwise.
  m_animMissing = true;
  if (m_pNPC == nullptr || item == nullptr || m_pNPC->GetBehaviorFlag(Sentient::kBehaviorItemDrawn)) return;
  Play(kAnimDrawWeapon);
  // Tells the destructor that a draw was begun and may need completing.
  m_attemptingToEquipMeleeItem = 1;
  // The old item has to be put away while it is still the active one, before the next line
  // replaces it.
  if (m_pNPC->m_pActiveItem.Get() != item) m_pNPC->ConcealActiveItem();
  m_pNPC->m_pActiveItem = item;
}

// --- animations ---

void MeleeStateMachine::Play(std::uint32_t hash) {
  m_lastAnim = hash;
  PlayAnim(static_cast<int>(hash), true, true, false, 1.0f);
  // A refused animation would never report its end; recording the refusal lets kTestAnimDone move
  // the state on.
  m_animMissing = AnimRefused();
}

void MeleeStateMachine::PlayAttackAnim(int part) {
  switch (part) {
    case 0: {
      // Draws until the row differs from the current one, so successive blows of a combo do not
      // repeat. A current row above 2 accepts the first draw.
      int variant = PXD::RuntimeRand() % 3;
      while (variant == m_currentAttackType) variant = PXD::RuntimeRand() % 3;
      m_currentAttackType = static_cast<std::int16_t>(variant);
      break;
    }
    case 4:
    case 10:
      // Moves from a swing to its matching follow-up: part 4 takes row 1 to recovery row 5, part
      // 10 takes power row 9 to row 11. It relies on the previous part having left the right kind
      // of row.
      m_currentAttackType = static_cast<std::int16_t>(m_currentAttackType + (part == 4 ? 4 : 2));
      break;
    case 8:
      m_currentAttackType = static_cast<std::int16_t>(8 + PXD::RuntimeRand() % 2);
      break;
    case 3:
    case 7:
      // Parts 3 and 7 name their rows directly: the finishing blow and its recovery.
      m_currentAttackType = static_cast<std::int16_t>(part);
      break;
    default:
      break;
  }
  m_lastAnim = 0;
  // Assumes failure first, so a row out of range leaves a state that ends at once.
  m_animMissing = true;
  if (m_currentAttackType < 0 || m_currentAttackType > 11) return;
  const AttackAnims& a = kAttackAnims[m_currentAttackType];
  ChooseAnimVsTarget(a.standing, a.low, a.crawling, a.weapon);
}

void MeleeStateMachine::ChooseAnimVsTarget(std::uint32_t standing, std::uint32_t low, std::uint32_t crawling,
                                           std::uint32_t weapon) {
  const Sentient* target = GetTarget();
  m_lastAnim = 0;
  m_animMissing = true;
  if (target == nullptr || m_pNPC == nullptr) return;
  // A weapon in hand decides before posture does, so one weapon swing serves against standing, low
  // and crawling targets alike.
  if (HoldsDrawnMelee(*m_pNPC))
    Play(weapon);
  else if (target->m_posture == 0)
    Play(standing);
  else if (target->m_posture == 1 || target->m_posture == 4)
    Play(low);
  else
    Play(crawling);
}

void MeleeStateMachine::PlayCounterAttackAnim() {
  m_lastAnim = 0;
  m_animMissing = true;
  if (m_pNPC == nullptr) return;
  std::uint32_t hash = 0;
  // Goes by the NPC's own posture, unlike ChooseAnimVsTarget, and answers the kind of attack last
  // repeated against it. Several attack types share one counter.
  if (m_pNPC->m_posture == 0) {
    switch (m_pNPC->m_lastConsecutiveIdenticalAttackType) {
      case 0:
        hash = 0x2B6E7777;
        break;
      case 1:
      case 3:
        hash = 0x2B6E7778;
        break;
      case 2:
      case 4:
      case 10:
      case 11:
        hash = 0x2B6E7779;
        break;
      default:
        break;
    }
  } else if (m_pNPC->m_posture == 1) {
    // Either of two animations with equal chance; the last attack type plays no part in this
    // posture.
    hash = (PXD::RuntimeRand() & 1) != 0 ? 0x59D3D68C : 0x083B0137;
  }
  Play(hash);
  FightReport(m_pNPC, "counter %08x\n", hash);
}

void MeleeStateMachine::TrackH2HViolentAct() {
  Sentient* target = GetTarget();
  ViolenceTracking* tracking = ViolenceTracking::GetSingletonPtr();
  // Counts attacks on a player only, filed under the attacker's family. It is reached from the
  // start messages, so a combo counts once.
  if (tracking == nullptr || m_pNPC == nullptr || AsPlayer(target) == nullptr) return;
  tracking->CountHandToHandEngagementFrame(static_cast<int>(m_pNPC->m_familyType));
}

// --- children ---

void MeleeStateMachine::InitializeChild(StateMachineSys::StateMachine& child) {
  Sentient* target = GetTarget();
  switch (child.GetStateMachineID()) {
    case TurnSeekStateMachine::kStateMachineID:
      // The heading child turns the NPC to this target while a swing, a wait or a threat plays.
      static_cast<TurnSeekStateMachine&>(child).m_EOITarget.SetTarget(target);
      break;
    // The child has this class's own id because the punch table is run by another instance of it.
    case kStateMachineID: {
      auto& punch = static_cast<MeleeStateMachine&>(child);
      punch.m_pTarget = target;
      // The nested table branches on this at its first state, so it has to be copied before that
      // state is tested.
      punch.m_attackType = m_attackType;
      punch.m_idleTime = m_idleTime;
      // Raised anew for each attack, since the previous nested machine cleared it in its
      // destructor. An opponent holding a block watches this flag to see whether the fight goes
      // on.
      if (m_pNPC != nullptr) m_pNPC->SetBehaviorFlag(kBehaviorInMelee, true);
      break;
    }
    case ChaseSM::kStateMachineID: {
      auto& chase = static_cast<ChaseSM&>(child);
      chase.m_pNPC = m_pNPC;
      Framework::Entity* vehicle = target != nullptr && target->IsInVehicle()
                                       ? static_cast<Framework::Entity*>(target->GetVehicle())
                                       : nullptr;
      ZwV3d position{0.0f, 0.0f, 0.0f};
      float angle = 0.0f, distanceSq = 0.0f;
      if (vehicle != nullptr && GetClosestAttackPos(position, angle, distanceSq)) {
        const ZwV3d at = vehicle->GetPosition();
        chase.m_pChaseTarget = vehicle;
        // The chase follows the vehicle but aims at a point beside it. The offset is a plain
        // difference of world positions: a point at x 12 by a car at x 10 gives 2, and it does not
        // turn with the car.
        chase.m_flags |= ChaseSM::CHASE_FLAG_TARGET_OFFSET;
        chase.m_ChaseTargetOffset = ZwV3d{position.x - at.x, position.y - at.y, position.z - at.z};
      } else {
        chase.m_pChaseTarget = target;
      }
      break;
    }
    default:
      break;
  }
}

// --- tests ---

bool MeleeStateMachine::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                        const TransitionData* data) {
  // Handled before the range check below because it extends a base test: an animation that never
  // started counts as finished.
  if (transitionId == kTestAnimDone)
    return m_animMissing || AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  if (transitionId < kTestPattern || transitionId > kTestTargetInVehicle)
    return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  NPC* npc = m_pNPC;
  Sentient* target = GetTarget();
  switch (transitionId) {
    // Also stores which pattern to use, so later states rely on this test having been the one that
    // led to them.
    case kTestPattern:
      if (m_attackType == PATTERN1)
        m_whichPattern = 0;
      else if (m_attackType == PATTERN2)
        m_whichPattern = 1;
      else
        return false;
      return true;
    case kTestWaitOver:
      return NowSeconds() > m_waitTime;
    case kTestBlock: {
      if (target == nullptr) return false;
      // Works like the evade test: one roll per blow, with a new one allowed when both attack
      // flags are down.
      if (!target->GetBehaviorFlag(kBehaviorAttacking) && !target->GetBehaviorFlag(kBehaviorPowerAttacking)) {
        m_punchCheckedBlock = 0;
        return false;
      }
      if (m_punchCheckedBlock != 0 || TargetDistanceSq() > 1.0f) return false;
      m_punchCheckedBlock = 1;
      const bool block = ShouldIBlock();
      if (block) FightReport(m_pNPC, "block\n");
      return block;
    }
    case kTestEvade: {
      const bool evade = CheckEvade();
      if (evade) FightReport(m_pNPC, "evade\n");
      return evade;
    }
    case kTestCounter:
      return npc != nullptr && target != nullptr && npc->ShouldICounter();
    case kTestBlockEnds:
      // Ends when the opponent has left melee or when kMsgHoldBlock found the hold time exceeded.
      return target != nullptr && (!target->GetBehaviorFlag(kBehaviorInMelee) || m_shouldBreak != 0);
    case kTestAttackBroken:
      // A power attack carries on even when the opponent has marked it as broken.
      return npc != nullptr && npc->GetBehaviorFlag(kBehaviorAttackBroken) && m_attackType != POWER_ATTACK;
    case kTestMercy:
      return MercyCheck();
    case kTestReadyAndReachable:
      return IsReadyToAttack() && CanReachTargetWithMeleeWeapon();
    case kTestAttackType:
      return static_cast<int>(m_attackType) == IntOf(data);
    case kTestPatternDone:
      // Counts entries read, empty ones included, not attacks carried out.
      return m_patternNumber >= 5;
    case kTestPatternFinished:
      return m_attackType == NUM_ATTACK_PROBABILITIES;
    case kTestGunDrawn: {
      const Item* item = npc != nullptr ? npc->m_pActiveItem.Get() : nullptr;
      // The item must be drawn as well as of one of these categories; a gun in the holster does
      // not hold up the attack.
      return item != nullptr && npc->GetBehaviorFlag(Sentient::kBehaviorItemDrawn) &&
             (item->m_itemCategory == 1 || item->m_itemCategory == 6);
    }
    case kTestShouldEquip:
      return ShouldEquip();
    case kTestNotReady:
      return !IsReadyToAttack();
    case kTestIdleOver:
      return GetTimeInCurrentState() > m_idleTime;
    case kTestEvadeCounter: {
      if (Behavior() == nullptr) return false;
      // While the evade animation still runs and the opponent's power attack lasts, the NPC keeps
      // evading. The counter starts as soon as either is over.
      if (!(m_animMissing || AnimDone()) && target != nullptr &&
          target->GetBehaviorFlag(kBehaviorPowerAttacking))
        return false;
      if (Behavior()->GetMeleePattern(-1) == nullptr) return false;
      m_whichPattern = -1;
      return true;
    }
    case kTestBlockCounter:
      if (m_shouldCounterAttack == 0) return false;
      // Used up by the test, so one blocked blow leads to one counter pattern.
      m_shouldCounterAttack = 0;
      m_whichPattern = -1;
      return true;
    case kTestNoMercy:
      // Asks MercyCheck again, which may make a new roll once the granted 2.5 s have passed and so
      // extend the mercy.
      return !MercyCheck();
    case kTestNoTarget:
      return target == nullptr;
    case kTestTargetInVehicle:
      // The delay limits how often the chase is restarted; without it the state would re-enter
      // itself on every check.
      return target != nullptr && target->IsInVehicle() && GetTimeInCurrentState() > 1.0f;
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

// --- messages ---

bool MeleeStateMachine::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                           std::uint32_t messageId, const StateMessageData* data) {
  // Enter animations set in the table, such as the block and the punch break, arrive this way and
  // not through Play, so their refusal has to be recorded here too.
  if (messageId == kMsgPlayAnimRestart || messageId == kMsgPlayAnim) {
    const bool handled = AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
    m_animMissing = AnimRefused();
    return handled;
  }
  // Ids 18, 26 and 27 lie inside this class's range but are left to the base class.
  if (messageId < kMsgSetAttackType || messageId > kMsgCounterAnim || messageId == 18 || messageId == 26 ||
      messageId == 27)
    return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  // Without an NPC the messages count as handled and nothing happens, so the cases below can use
  // the reference freely.
  if (m_pNPC == nullptr) return true;
  NPC& npc = *m_pNPC;
  Sentient* target = GetTarget();
  const float now = NowSeconds();
  switch (messageId) {
    case kMsgSetAttackType:
      SetAttackType();
      break;
    case kMsgSetWaitTime:
      SetWaitTime(now);
      // Cleared when the wait begins, so a break from the last exchange cannot stop the next
      // attack.
      npc.SetBehaviorFlag(kBehaviorAttackBroken, false);
      break;
    case kMsgSetPatternWaitTime:
      SetPatternWaitTime(now);
      npc.SetBehaviorFlag(kBehaviorAttackBroken, false);
      break;
    case kMsgAttackAnim:
      npc.SetBehaviorFlag(kBehaviorAttackBroken, false);
      PlayAttackAnim(IntOf(data));
      break;
    case kMsgStartBlock:
      npc.SetBehaviorFlag(kBehaviorBlocking, true);
      // A hit from before the block must not count as blocked, since kMsgHoldBlock would roll a
      // counter for it.
      npc.m_blockDamage.m_isHit = 0;
      npc.m_blockDamage.m_numHitsTowardsBlockBreak = 0;
      npc.m_numConsecutiveQuickAttacks = 0;
      m_shouldBreak = 0;
      m_timeBlockStarted = Time::g_simTimeElapsedMSec;
      break;
    case kMsgStopBlock:
      npc.SetBehaviorFlag(kBehaviorBlocking, false);
      npc.SetBehaviorFlag(kBehaviorBlockHit, false);
      break;
    case kMsgHoldBlock: {
      const CombatBehavior* behavior = Behavior();
      if (behavior == nullptr) break;
      // Both the elapsed time and the hold time are in milliseconds here, unlike the waits above.
      m_shouldBreak = Time::g_simTimeElapsedMSec - m_timeBlockStarted > behavior->m_blockHoldTime ? 1 : 0;
      // A failed roll leaves the hit registered, so the chance is taken again on later updates
      // until it succeeds or the hold time is over.
      if (npc.m_blockDamage.m_isHit != 0 && m_shouldBreak == 0 &&
          RandFloat() <= behavior->m_counterProbability) {
        if (Sentient* attacker = AsSentient(npc.m_lastDamageRecord.m_inflictor.Get()))
          attacker->SetBehaviorFlag(kBehaviorAttackBroken, true);
        npc.m_blockDamage.m_isHit = 0;
        // Raised only if the behavior has a counter pattern; otherwise the attacker is still
        // broken but the NPC stays in its block.
        if (behavior->GetMeleePattern(-1) != nullptr) m_shouldCounterAttack = 1;
        FightReport(m_pNPC, "the blocked blow is countered\n");
      }
      break;
    }
    case kMsgPatternStart:
      m_patternNumber = 0;
      break;
    case kMsgSetPatternAttack:
      SetPatternAttack();
      break;
    case kMsgMercyScore:
      // The score concerns mercy shown to a player; sparing another NPC gives none.
      if (target != nullptr && AsPlayer(target) != nullptr) {
        if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) {
          ScoreContext score(0u);
          scores->IssueScoreEvent(kScoreMercy, score.BuildDamageContext(*target, 3));
        }
      }
      break;
    case kMsgFightIdleAnim:
      Play(HoldsDrawnMelee(npc) ? kAnimFightIdleWeapon : kAnimFightIdle);
      break;
    case kMsgStartEvade:
      npc.SetBehaviorFlag(kBehaviorEvading, true);
      npc.m_blockDamage.m_isHit = 0;
      npc.m_numConsecutiveQuickAttacks = 0;
      break;
    case kMsgStopEvade:
      npc.SetBehaviorFlag(kBehaviorEvading, false);
      npc.SetBehaviorFlag(kBehaviorBlockHit, false);
      // Marks the blow just evaded as already checked, so the NPC does not roll a block against
      // the same attack.
      m_punchCheckedBlock = 1;
      break;
    case kMsgEvadeAnim:
      // Picks the first animation in about two of three evades.
      Play(Unit() > 0.33f ? 0x79C997B1 : 0x0F8E72F9);
      break;
    case kMsgEquip:
      EquipSelectedItem();
      break;
    case kMsgIdleBecomesQuick:
      if (m_attackType == IDLE) m_attackType = QUICK_ATTACK;
      break;
    case kMsgTaunt:
      npc.SendMsgWithSelfAsData(npc.m_tauntTarget);
      npc.PlayChatterEvent(eCHATTER_MESSAGE_TAUNT, 0, VoiceoverStatusCallbackFunctor());
      FightReport(m_pNPC, "taunt\n");
      break;
    case kMsgDisableWeaponCollision:
      npc.DisableAllWeaponCollision();
      break;
    case kMsgPowerAttacking:
    // Both starts share this code, and the id decides which flag goes up; the opponent's evade
    // test reacts to the power flag alone, its block test to either.
    case kMsgAttacking:
      npc.SetBehaviorFlag(messageId == kMsgPowerAttacking ? kBehaviorPowerAttacking : kBehaviorAttacking,
                          true);
      TrackH2HViolentAct();
      break;
    case kMsgStopAttacking:
      // Both are cleared without asking which was set, since the exit message does not carry the
      // kind of attack.
      npc.SetBehaviorFlag(kBehaviorAttacking, false);
      npc.SetBehaviorFlag(kBehaviorPowerAttacking, false);
      break;
    case kMsgThreaten:
      // The animation's end, or its refusal, also ends the "mercy" state.
      Play(npc.GetRandomThreateningAnimationName());
      npc.PlayChatterEvent(eCHATTER_MESSAGE_ACT_THREATENING, 0, VoiceoverStatusCallbackFunctor());
      break;
    case kMsgConcealItem:
      npc.ConcealActiveItem();
      break;
    case kMsgStartCounter:
      // Starts the count of identical attacks afresh, so the run that led to this counter is not
      // carried over to the next.
      npc.m_numConsecutiveIdenticalAttacks = 0;
      npc.SetBehaviorFlag(Sentient::kBehaviorCountering, true);
      break;
    case kMsgStopCounter:
      npc.SetBehaviorFlag(Sentient::kBehaviorCountering, false);
      break;
    case kMsgCounterAnim:
      PlayCounterAttackAnim();
      break;
    default:
      break;
  }
  return true;
}

}  // namespace TULM::Modules
