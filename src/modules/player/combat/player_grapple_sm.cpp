/*
 * Drives the player's hold on another character through a state table: front and rear grabs, quick
 * attacks, strikes, throws, strangling, executions and break-frees. EngageGrappleValid judges
 * whether a grab may start, InitializeGrapple links the two characters, and BuildStateMachine
 * registers the table. In a running grab CheckTransition answers the table's numbered tests and
 * HandleStateMessage performs the work attached to entering, updating or leaving a state. The two
 * sides share the input queue, the remembered paired states and m_grabFlags: tests set bits there
 * which messages later consume. The destructor undoes what the grab changed on both characters.
 */
#include "modules/player/combat/player_grapple_sm.h"

#include <cmath>
#include <vector>

#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "framework/toolkits/interruptable_state_machine.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "gesture/tarvo_callbacks.h"
#include "gesture/tarvo_executions.h"
#include "gesture/tarvo_setup.h"
#include "modules/dialog/chatter_event.h"
#include "modules/hud/target_panel.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/npc/scripted_sequence.h"
#include "modules/npc/state_machines/stumble_sm.h"
#include "modules/npc/state_machines/track_to_position_sm.h"
#include "modules/player/contextmovement/player_hold_throw_sm.h"
#include "modules/player/contextmovement/player_slam_sm.h"
#include "modules/player/player.h"
#include "modules/player/player_actionable_target_sm.h"
#include "modules/player/player_state_machines.h"
#include "physics/havok_manager.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Modules {

namespace {

using Common::HashString_SDBM;
using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

// Gestures are compared by SDBM hash, so the spelling and case of a name passed here must match
// the gesture's own name exactly.
constexpr std::uint32_t G(const char* name) { return HashString_SDBM(name); }

// Controller events of the hold.
constexpr int kEventGrab = 24, kEventGrabIdle = 25, kEventQuickA = 27, kEventQuickB = 28, kEventQuickC = 29,
              kEventCombo = 30, kEventChargeStart = 31, kEventChargeHold = 32, kEventChargeFinish = 33,
              kEventPullup = 35, kEventPullupAlt = 36, kEventMoveForwardsRight = 37,
              kEventMoveBackwardsRight = 38, kEventMoveBackwardsLeft = 39, kEventMoveForwardsLeft = 40,
              kEventThrowLeft = 41, kEventThrowRight = 42, kEventStrangleA = 43, kEventStrangleB = 44,
              kEventExecuteA = 48, kEventExecuteB = 49;

// Behaviour flags of the sentients.
constexpr int kBehaviorInVehicle = 3, kBehaviorGrabbing = 4, kBehaviorItemDrawn = 9,
              kBehaviorConcealAllowed = 27, kBehaviorConcealing = 28, kBehaviorNoGrab = 31,
              kBehaviorInF2F = 37, kBehaviorSpecialMove = 38, kBehaviorGrabHeld = 39,
              kBehaviorKillMoment = 40, kBehaviorProtected = 44, kBehaviorQuickAttack = 49,
              kBehaviorComboAttack = 50, kBehaviorChargedAttack = 51, kBehaviorNoBreak = 52,
              kBehaviorOnFire = 67, kBehaviorStruck = 70;
// Player flags.
constexpr int kPlayerFlagTargetLocked = 4, kPlayerFlagHolding = 14, kPlayerFlagCharging = 15,
              kPlayerFlagStrangling = 29, kPlayerFlagExecute = 33, kPlayerFlagNoForwardMove = 38,
              kPlayerFlagSupportCheckOff = 42, kPlayerFlagThrown = 43, kPlayerFlagStumble = 53,
              kPlayerFlagGravityPending = 56, kPlayerFlagNeckSnap = 59;
// Character flags.
constexpr std::uint32_t kCharBoxComp = 0x100 | 0x200, kCharExecuted = 0x40, kCharLongSupportCast = 0x40000;

// Payload of the message that Grab sends on entry to switch upper body behaviours off; the
// constructor has stored the earlier set for the destructor to put back.
constexpr std::uint32_t kUpperBodyOff = 31;
constexpr std::uint32_t kLogicalOff = 100;
// The decision result that BreakFree looks for when it marks a breaker as going on to fight.
constexpr int kActionCombat = 3;
// The setting of a scripted sequence that lets its actor be grabbed.
constexpr std::uint32_t kSequenceAllowsGrab = 0x10;
// The designer-flag bit of a thrown character.
constexpr std::uint32_t kPXDThrown = 0x20;

// True when at least one bit of the mask is set, so a two-bit mask such as kCharBoxComp matches
// with either half.
bool Bit(std::uint32_t word, std::uint32_t bit) { return (word & bit) != 0; }
// A sentient need not be an NPC, so the result can be null and callers test it before use.
NPC* AsNPC(Framework::Entity* e) { return Framework::_QueryInterface<NPC>(e, NPC::kInterfaceId); }
Sentient* AsSentient(Framework::Entity* e) {
  return Framework::_QueryInterface<Sentient>(e, Sentient::kInterfaceId);
}
CombatNPC* AsCombatNPC(Framework::Entity* e) {
  return Framework::_QueryInterface<CombatNPC>(e, CombatNPC::kInterfaceId);
}

ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
ZwV3d Add(const ZwV3d& a, const ZwV3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
ZwV3d Scale(const ZwV3d& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The unit vector, or the fallback for a zero vector.
ZwV3d Unit(const ZwV3d& v, const ZwV3d& fallback) {
  // The comparison guards the division. A vector {3, 0, 4} has length 5 and gives {0.6, 0, 0.8},
  // while a zero vector takes the fallback, as when two characters stand on the same spot.
  const float l = std::sqrt(Dot(v, v));
  return l > 0.0f ? Scale(v, 1.0f / l) : fallback;
}
ZwV3d AtOf(const Framework::Entity& e) {
  // An entity without a matrix is treated as facing along +z. RightOf falls back to +x, so the two
  // defaults stay perpendicular.
  const ZwMatrix* m = e.GetMatrix();
  return m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
}
ZwV3d RightOf(const Framework::Entity& e) {
  const ZwMatrix* m = e.GetMatrix();
  return m != nullptr ? m->right : ZwV3d{1.0f, 0.0f, 0.0f};
}
// The vector is taken by value, so the caller's position keeps its height.
ZwV3d Raised(ZwV3d v, float h) {
  v.y += h;
  return v;
}

// A closest-hit ray against the physics world; false without one.
bool RayHits(const ZwV3d& from, const ZwV3d& to, std::uint32_t layerFilter, std::uint32_t materialMask) {
  // Without a physics world the answer is that nothing was hit, so callers treat the way as clear
  // rather than refusing the grab.
  Havok::HavokManager* physics = Havok::HavokManager::GetSingletonPtr();
  if (physics == nullptr || physics->mp_World == nullptr) return false;
  Havok::FilteredWorldRayCastInput input(from, to, layerFilter, materialMask, nullptr, 0);
  hkWorldRayCastOutput output;
  physics->mp_World->castRay(input, output);
  return output.hasHit();
}

// Builder lists: a message with its value kind.
struct Msg {
  // The kind selects which payload is meaningful, i or f; the other one is left at zero by the
  // three makers below.
  std::uint32_t id;
  int kind;  // 0 plain, 1 int, 2 float
  int i;
  float f;
};
constexpr Msg P(std::uint32_t id) { return {id, 0, 0, 0.0f}; }
constexpr Msg I(std::uint32_t id, int v) { return {id, 1, v, 0.0f}; }
constexpr Msg F(std::uint32_t id, float v) { return {id, 2, 0, v}; }
struct Tr {
  // hasInt is kept apart from the value because 0 is a real argument: test 18 with value 0 selects
  // GrabUnarmedKill, which is not the same as a transition without data.
  const char* to;
  std::uint32_t test;
  bool hasInt;
  int value;
};
Tr T(const char* to, std::uint32_t test) { return {to, test, false, 0}; }
Tr TI(const char* to, std::uint32_t test, int v) { return {to, test, true, v}; }
using Trs = std::vector<Tr>;
// Joins the lists in the given order and keeps duplicates. Order is the priority in this table,
// with the unconditional edges placed last, so moving a part changes which state wins when several
// tests hold.
Trs Cat(std::initializer_list<Trs> parts) {
  Trs out;
  for (const Trs& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Sends an int or a float as a 4-byte payload. Float messages appear in enter lists only; the
// update and exit helpers below know just plain and int messages.
void AddEnter(Framework::SMBuilderState& s, const Msg& m) {
  if (m.kind == 1)
    s.AddIntEnterMessage(m.id, static_cast<std::uint32_t>(m.i), 4);
  else if (m.kind == 2)
    s.AddFloatEnterMessage(m.id, m.f, 4);
  else
    s.AddEnterMessage(m.id);
}
void AddUpdate(Framework::SMBuilderState& s, const Msg& m) {
  if (m.kind == 1)
    s.AddIntUpdateMessage(m.id, static_cast<std::uint32_t>(m.i), 4);
  else
    s.AddUpdateMessage(m.id);
}
void AddExit(Framework::SMBuilderState& s, const Msg& m) {
  if (m.kind == 1)
    s.AddIntExitMessage(m.id, static_cast<std::uint32_t>(m.i), 4);
  else
    s.AddExitMessage(m.id);
}

// Missing data reads as 0, which is a valid value for several messages: grab event 0 is the
// ordinary front grab, and 0 for kMsgInvulnerable switches the protection off.
std::int32_t IntOf(const StateMessageData* d) { return d != nullptr ? d->GetIntData() : 0; }
std::int32_t IntOf(const TransitionData* d) { return d != nullptr ? d->GetIntData() : 0; }

}  // namespace

// The table's state names in their order, for the report of state changes.
std::vector<const char*> PlayerGrappleSM::s_stateNames;

StateMachineSys::StateMachine* S_PlayerGrappleSM_FactoryFn(std::uint32_t tableId,
                                                           StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerGrappleSM>(tableId, params);
}

// ---------------------------------------------------------------------------
// Life cycle

PlayerGrappleSM::PlayerGrappleSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  // Without a player nothing is set up. The destructor leaves by the same test, so setup and
  // cleanup stay balanced.
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  for (int f : {kBehaviorQuickAttack, kBehaviorComboAttack, kBehaviorChargedAttack})
    p.SetBehaviorFlag(f, false);
  // Both sets are saved before the table starts, since entering Grab switches behaviours off. The
  // destructor needs these values to restore them.
  m_storedUpperBodyBehaviors = m_pUpperBodyInfo->m_EnabledBehaviors;
  m_storedLogicalBehaviors = m_pLogicalInfo->m_EnabledBehaviors;
  // Both characters carry the grabbing flag for the length of the hold. GrabBegin sets it again,
  // because the grabbee may be linked only after this point.
  p.SetBehaviorFlag(kBehaviorGrabbing, true);
  if (Sentient* grabbee = GetGrabbee()) grabbee->SetBehaviorFlag(kBehaviorGrabbing, true);
  // A cosine of 0.5 is an angle of 60 degrees. It applies while the machine lives, and the
  // destructor resets it.
  p.m_characterProxy.SetCosLedgeAngle(0.5f);
}

// Cleans up whichever state the grab ended in, so it can't count on exit messages having run. Each
// flag that was set conditionally is checked first, which keeps changes made by others intact.
PlayerGrappleSM::~PlayerGrappleSM() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  for (int f : {kBehaviorQuickAttack, kBehaviorComboAttack, kBehaviorChargedAttack})
    p.SetBehaviorFlag(f, false);
  for (int f : {kPlayerFlagStrangling, kPlayerFlagExecute, kPlayerFlagThrown, kPlayerFlagStumble})
    p.ClearPlayerFlag(f);
  if (Bit(p.m_characterFlags.mFlags, kCharBoxComp)) p.StopAllAABBCollComp();
  m_pUpperBodyInfo->Enable(m_storedUpperBodyBehaviors);
  // The stored bits are added to the current ones, not assigned over them, so behaviours enabled
  // during the grab survive. Stored 0x05 with a current 0x02 gives 0x07.
  m_pLogicalInfo->m_EnabledBehaviors |= m_storedLogicalBehaviors;
  if ((m_grabFlags & kGrabTutorialSent) != 0) p.SendTutorialMsgCallback(TUTORIALMSGTYPE_GRAB_RELEASED, 0);
  // The protection is removed only if this grab added it; a player who was already invulnerable
  // stays so.
  if ((m_grabFlags & kGrabMadeInvulnerable) != 0)
    p.m_GameplayFlags &= ~static_cast<std::uint32_t>(SENTIENT_FLAG_ISINVULNERABLE);
  // Bit 0x1 was set on both proxies by GrabBegin for the kills. It is cleared here for the player
  // and further down for the grabbee.
  p.m_characterProxy.m_flags &= ~0x1u;
  p.m_characterFlags.mFlags &= ~kCharLongSupportCast;
  p.SetPlayerFlag(kPlayerFlagSupportCheckOff, true);
  p.SetPlayerFlag(kPlayerFlagGravityPending, true);
  p.m_ReenableGravityAfterGrappleTimer = 5;
  // The pointer is taken now because GetGrabbee reads the player's grab info, which is reset
  // below, and the executed test at the end still needs the grabbee.
  Sentient* grabbee = GetGrabbee();
  if (grabbee != nullptr) {
    if (Bit(grabbee->m_characterFlags.mFlags, kCharBoxComp)) grabbee->StopAllAABBCollComp();
    grabbee->DisableAllWeaponCollision();
    grabbee->SetBehaviorFlag(kBehaviorGrabbing, false);
    grabbee->ResetGrabInfo();
    grabbee->ResetPairedInfo();
    grabbee->ResetPairedExclusions();
    grabbee->m_characterProxy.m_flags &= ~0x1u;
    // A crew member gets player collision while pushing off. Returning to NPC collision here
    // covers a grab that ends without that state's exit message.
    if (grabbee->IsHiredCrew()) grabbee->UseNPCCollision();
  }
  p.ResetGrabInfo();
  p.ResetPairedInfo();
  p.ResetPairedExclusions();
  for (int f : {kBehaviorGrabbing, kBehaviorSpecialMove, kBehaviorGrabHeld}) p.SetBehaviorFlag(f, false);
  p.DisableAllWeaponCollision();
  p.m_characterProxy.ResetCosLedgeAngle();
  p.ClearPlayerFlag(kPlayerFlagHolding);
  p.ClearPlayerFlag(kPlayerFlagCharging);
  // The kill states mark their victim as executed when they are left. The mutual exclusion comes
  // after both ResetPairedExclusions calls, so those resets can't run over it.
  if (grabbee != nullptr && Bit(grabbee->m_characterFlags.mFlags, kCharExecuted)) {
    grabbee->SetExcludeEntity(&p);
    p.SetExcludeEntity(grabbee);
  }
}

StateMachineSys::StateMachine* PlayerGrappleSM::Update(StateMachineSys::Context context, float dt,
                                                       std::uint32_t actorFlags, std::uint32_t& changedDepth,
                                                       std::uint32_t depth) {
  return UpdateReportingStates(context, dt, actorFlags, changedDepth, depth, "grab", s_stateNames, true);
}

// Follows the grab link made by InitializeGrapple. Messages mostly work on GetPlayerPairedSentient
// instead, which comes from the paired animation, so code that needs both must test both for null.
Sentient* PlayerGrappleSM::GetGrabbee() const {
  return m_pPlayer != nullptr ? m_pPlayer->m_pGrabInfo.m_pGrabbedSentient.Get() : nullptr;
}

// ---------------------------------------------------------------------------
// The table

void PlayerGrappleSM::BuildStateMachine() {
  // The table is built once; a second call returns before it can touch the names that go with the
  // registered table.
  if (StateTableBuiltOrNoManager(kTableName)) return;
  s_stateNames.clear();
  Framework::SMBuilder builder(kTableName, Common::DefaultIAllocator::GetSingletonPtr());
  using Framework::SMBuilderState;
  // Set to false by the first state that can't be added. From then on the helpers add nothing, and
  // the incomplete table isn't registered.
  bool ok = true;
  // Adds one state with its three message lists, its optional child table and its transitions.
  // Messages and transitions go in as listed, and several states depend on that order.
  const auto add = [&](const char* name, std::initializer_list<Msg> enter, std::initializer_list<Msg> update,
                       std::initializer_list<Msg> exit, const Trs& transitions, const char* child = nullptr,
                       bool keepTesting = true) {
    if (!ok) return;
    SMBuilderState* s = builder.AddState(name, -1);
    if (s == nullptr) {
      ok = false;
      return;
    }
    // The name is stored straight after its state is added, so the position in s_stateNames is the
    // state's index in the table and the state report prints the right name.
    s_stateNames.push_back(name);
    for (const Msg& m : enter) AddEnter(*s, m);
    for (const Msg& m : update) AddUpdate(*s, m);
    for (const Msg& m : exit) AddExit(*s, m);
    if (child != nullptr) s->AddChild(child, keepTesting);
    for (const Tr& t : transitions) {
      // Choosing by hasInt keeps an argument of 0 as real data instead of dropping it.
      if (t.hasInt)
        s->AddIntTransition(t.to, t.test, static_cast<std::uint32_t>(t.value), 4);
      else
        s->AddTransition(t.to, t.test);
    }
  };
  constexpr std::uint32_t kAlways = StateMachineSys::kTestAlways;
  constexpr std::uint32_t kDone = Framework::AnimateStateMachine::kTestAnimDone;
  constexpr std::uint32_t kNoChildren = StateMachineSys::kTestNoChildren;
  constexpr std::uint32_t kTerminate = StateMachineSys::kMsgTerminate;
  constexpr std::uint32_t kMinor = PlayerSM::kMsgIgnoreMinorVariants;
  constexpr std::uint32_t kState = PlayerSM::kMsgPairedChangeStateSend;
  constexpr std::uint32_t kStateNoSend = PlayerSM::kMsgPairedChangeState;
  constexpr std::uint32_t kPlay = PlayerSM::kMsgPlayPairedAnim;
  constexpr std::uint32_t kUpperOff = PlayerSM::kMsgDisableUpperBody;
  constexpr std::uint32_t kLogicalOffMsg = PlayerSM::kMsgDisableLogical;
  constexpr std::uint32_t kLogicalOn = PlayerSM::kMsgEnableLogical;
  constexpr std::uint32_t kWeaponsOff = PlayerSM::kMsgDisableWeaponCollision;
  constexpr std::uint32_t kSpecialOff = PlayerSM::kMsgClearSpecialMove;
  constexpr std::uint32_t kSpecialOn = PlayerSM::kMsgSetSpecialMove;
  constexpr std::uint32_t kSnapOff = PlayerSM::kMsgClearPairedSnap;
  constexpr std::uint32_t kGrabCompOn = PlayerSM::kMsgGrabCompensationOn;
  constexpr std::uint32_t kGrabCompOff = PlayerSM::kMsgGrabCompensationOff;

  // Weapon executions. Entries with test 19 compare the exact item type and stand before those
  // with test 17, which look only at one- or two-handed use. A drawn gun of type 22 thus gets
  // GrabRevolverKill, and a one-handed gun without an entry of its own falls through to
  // Grab1HGunShotKill.
  const Trs K = {
      TI("GrabLeadPipeKill", 19, 17),  TI("GrabLeadPipeKill", 19, 16), TI("GrabTireIronKill", 19, 11),
      TI("GrabTireIronKill", 19, 12),  TI("GrabBatonKill", 19, 8),     TI("GrabPoolCueKill", 19, 10),
      TI("GrabPoolCueKill", 19, 13),   TI("GrabPoolCueKill", 19, 15),  TI("Grab2X4Kill", 19, 9),
      TI("GrabRevolverKill", 19, 22),  TI("GrabRevolverKill", 19, 23), TI("GrabRevolverKill", 19, 24),
      TI("GrabRevolverKill", 19, 25),  TI("GrabRevolverKill", 19, 26), TI("GrabMagnumKill", 19, 32),
      TI("GrabMagnumKill", 19, 33),    TI("GrabMagnumKill", 19, 34),   TI("GrabMagnumKill", 19, 50),
      TI("GrabTommyGunKill", 19, 36),  TI("GrabTommyGunKill", 19, 35), TI("GrabTommyGunKill", 19, 37),
      TI("GrabTommyGunKill2", 19, 51), TI("Grab1HGunShotKill", 17, 1), TI("Grab2HGunShotKill", 17, 2)};
  // The nine strike gestures, tests 70 to 78. StrikeInput derives its table index and its queue
  // bits from these numbers, so they must stay consecutive and in this order.
  const Trs S = {T("GrabJab_Left", 70),    T("GrabJab_Right", 71),     T("GrabCross_Left", 72),
                 T("GrabCross_Right", 73), T("GrabUppercut_Left", 74), T("GrabUppercut_Right", 75),
                 T("GrabKnee_Left", 76),   T("GrabKnee_Right", 77),    T("GrabHead_Butt", 78)};
  // The shorter list for the knee strikes and their recoveries: from a knee the player can go on
  // with another knee or a head butt, but not with a punch.
  const Trs N = {T("GrabKnee_Left", 76), T("GrabKnee_Right", 77), T("GrabHead_Butt", 78)};
  // Ways out shared by the strike states: a lost or dead grabbee, a break-free, a release, a
  // change of posture, a throw or a strangle.
  const Trs H = {T("GrabEndPaired", 15), T("GrabKilledGrabbee", 41), T("GrabBreak", 62),
                 T("GrabRelease", 26),   T("GrabPullup", 42),        T("GrabDropToKnees", 40),
                 T("GrabThrowLeft", 51), T("GrabThrowRight", 52),    T("GrabStrangle", 55)};
  const Trs killExits = {T("GrabEndPaired", 15), T("GrabEndPaired", kDone)};

  // 0, 1.
  add("Valid", {}, {}, {}, {T("GrabEndPaired", 15), T("Grab", kAlways)});
  // The crossroads of a new grab. Entering computes the location that tests 22 and 23 read.
  // Executions come before GrabConcealWeaponStart, so a weapon asked to kill isn't put away first.
  // If the location stays undecided, the last edge ends the grab.
  add("Grab",
      {I(kUpperOff, static_cast<int>(kUpperBodyOff)), I(kLogicalOffMsg, static_cast<int>(kLogicalOff)),
       I(kMinor, 0), P(kMsgComputeLocation)},
      {}, {},
      Cat({{T("GrabEnd", 15), T("GrabNeckSnapFrontKill", 80)},
           K,
           {TI("Grab2HMeleeWeaponKill", 19, 7), TI("Grab2HMeleeWeaponKill", 18, 4),
            TI("GrabUnarmedKill", 18, 0), T("GrabConcealWeaponStart", 20), T("GrabFront", 22),
            T("GrabBehind", 23), T("GrabEndPaired", kAlways)}}));
  // 2 to 16: the kills.
  struct Kill {
    const char* name;
    int event;
    bool kneelingSnap;
    int killType;
  };
  // Each row holds the state name, the grab event, whether a kneeling victim makes the player snap
  // to it, and the damage type given to ForceKill. The gun kills use 2 and the others 1.
  static constexpr Kill kKills[13] = {
      {"Grab1HGunShotKill", 3, false, 2},     {"Grab2HGunShotKill", 4, true, 2},
      {"Grab2HMeleeWeaponKill", 5, false, 1}, {"GrabLeadPipeKill", 6, false, 1},
      {"GrabTireIronKill", 7, false, 1},      {"GrabBatonKill", 8, false, 1},
      {"GrabPoolCueKill", 9, false, 1},       {"Grab2X4Kill", 10, false, 1},
      {"GrabRevolverKill", 11, false, 2},     {"GrabMagnumKill", 12, false, 2},
      {"GrabTommyGunKill", 13, false, 2},     {"GrabTommyGunKill2", 14, false, 2},
      {"GrabUnarmedKill", 15, true, 1}};
  for (const Kill& k : kKills) {
    // The paired states of these kills lie 30 above their grab events: event 3 plays state 33 and
    // event 15 plays state 45. The neck snaps further down continue with 46 and 47.
    const int master = k.event + 30;
    const bool is2x4 = k.event == 10;
    // The order matters. GrabBegin resets the paired info for these events, so it precedes the new
    // paired state. The partner is brought to its knees before kMsgCorpsePose, which handles
    // standing and kneeling only, and the pose must be chosen before kMsgExecutionRecord turns it
    // into bits.
    std::vector<Msg> enter = {I(kMsgGrabBegin, k.event), P(kMsgPartnerKneels)};
    if (k.kneelingSnap) enter.push_back(P(kMsgKneelingSnap));
    for (const Msg& m : {I(kState, master), P(kPlay), I(kMsgInvulnerable, 1), P(kMsgClearKillMoment),
                         P(kMsgExecutedChatter), P(kMsgConcealPartnerItem), P(kMsgCorpsePose), P(kSpecialOn),
                         P(kMsgExecutionRecord), F(kGrabCompOn, 0.5f)})
      enter.push_back(m);
    if (!ok) return;
    SMBuilderState* s = builder.AddState(k.name, -1);
    if (s == nullptr) return;
    s_stateNames.push_back(k.name);
    for (const Msg& m : enter) AddEnter(*s, m);
    // Sent on each update because the victim dies when the kill moment flag appears on it, not
    // when the state begins. The flag was cleared on entry, so an old one can't kill early.
    AddUpdate(*s, I(kMsgKillAtMoment, k.killType));
    for (const Msg& m : {P(kGrabCompOff), P(kSpecialOff), P(kMsgMarkExecuted), I(kMsgInvulnerable, 0)})
      AddExit(*s, m);
    // Only this kill sets the victim alight, and only on leaving, after the clip has been shown.
    if (is2x4) AddExit(*s, P(kMsgOnFire));
    s->AddTransition("GrabEndPaired", 15);
    // Listed before the end of the clip, so a stumble request ends the pairing on the player's
    // side alone and leaves the victim to its own reaction.
    if (is2x4) s->AddTransition("GrabEndPairedMasterOnly", 69);
    s->AddTransition("GrabEndPaired", kDone);
  }
  // kMsgClearFlag59 consumes the neck snap request that led here from the garrotte state. Grab
  // event 16 keeps the rear position, unlike the front version below with event 17.
  add("GrabNeckSnapBehindKill",
      {I(kMsgGrabBegin, 16), P(kMsgPartnerKneels), P(kMsgClearFlag59), P(kMsgKneelingSnap), I(kState, 46),
       P(kPlay), I(kMsgInvulnerable, 1), P(kMsgClearKillMoment), P(kMsgExecutedChatter),
       P(kMsgConcealPartnerItem), P(kMsgNeckSnapBehindPose), P(kSpecialOn), P(kMsgExecutionRecord),
       F(kGrabCompOn, 0.5f)},
      {I(kMsgKillAtMoment, 1)},
      {P(kGrabCompOff), P(kSpecialOff), P(kMsgMarkExecuted), I(kMsgInvulnerable, 0)}, killExits);
  // Reached by the gesture test 80 from Grab itself and from the idle, walking and strangling
  // states. Its grab event 17 counts as a front kill, so GrabBegin resets the paired info first.
  add("GrabNeckSnapFrontKill",
      {I(kMsgGrabBegin, 17), P(kMsgPartnerKneels), P(kMsgKneelingSnap), I(kState, 47), P(kPlay),
       I(kMsgInvulnerable, 1), P(kMsgClearKillMoment), P(kMsgExecutedChatter), P(kMsgConcealPartnerItem),
       P(kMsgNeckSnapFrontPose), P(kSpecialOn), P(kMsgExecutionRecord), F(kGrabCompOn, 0.5f)},
      {I(kMsgKillAtMoment, 1)},
      {P(kGrabCompOff), P(kSpecialOff), P(kMsgMarkExecuted), I(kMsgInvulnerable, 0)}, killExits);
  // 17 to 26.
  add("GrabConcealWeaponStart", {}, {}, {}, {T("GrabConcealWeapon", 3)});
  // Runs the conceal table as a child. When that child is gone, Grab is entered again, so the
  // location is computed anew and the tests run with empty hands.
  add("GrabConcealWeapon", {}, {}, {}, {T("GrabEnd", 15), T("Grab", kNoChildren)},
      "playerConcealItemStateTable", true);
  // Plays the approach until test 24 finds the hands in place. The compensation switched on here
  // stays on across the change of state; the exit of GrabFrontConnected switches it off.
  add("GrabFront",
      {I(kMsgGrabBegin, 0), I(kState, 0), P(kMsgConcealPartnerItem), P(kMsgGrabEscapeClock),
       P(kMsgFrontApproach), P(kMsgOwnBody), P(kMsgGrabbedChatter), F(kGrabCompOn, 0.05f)},
      {}, {P(kMsgReleaseBody)}, {T("GrabEndPaired", 15), T("GrabFrontConnected", 24)});
  // The hands are connected and the approach clip is still playing. Attacks and throws can already
  // interrupt it, and otherwise its end leads to GrabIdle.
  add("GrabFrontConnected", {P(kMsgOwnBody)}, {}, {P(kMsgReleaseBody), P(kGrabCompOff)},
      {T("GrabEndPaired", 15), T("GrabBreak", 62), T("GrabRelease", 26), T("GrabDropToKnees", 40),
       T("GrabQuickAttackA", 27), T("GrabQuickAttackB", 28), T("GrabQuickAttackC", 30),
       T("GrabChargeAttackStart", 36), T("GrabSlam", 60), T("GrabThrowLeft", 51), T("GrabThrowRight", 52),
       T("GrabStrangle", 55), T("GrabHoldThrow", 59), T("GrabIdle", kDone)});
  // An empty junction that picks the push-off: the crew version first, then the punch, and the
  // plain one when neither applies.
  add("GrabBreak", {}, {}, {},
      {T("GrabEndPaired", 15), T("GrabBreakPushOffCrew", 68), T("GrabBreakPushOffPunch", 66),
       T("GrabBreakPushOff", kAlways)});
  const Trs breakExits = {T("GrabEndPaired", 15), T("GrabEndPaired", kDone)};
  // Differs from the plain push-off in clearing the paired snap during the updates instead of on
  // entry.
  add("GrabBreakPushOffPunch",
      {I(kState, 2), P(kPlay), P(kMsgAttackEntered), P(kMsgOwnBody), I(kLogicalOn, 64)},
      {P(PlayerSM::kMsgClearPairedSnapLater)},
      {P(kMsgReleaseBody), P(kMsgRevealPartnerItem), P(kMsgBrokeGrab)}, breakExits);
  add("GrabBreakPushOff",
      {I(kState, 1), P(kPlay), P(kMsgAttackEntered), P(kMsgOwnBody), P(kSnapOff), I(kLogicalOn, 64)}, {},
      {P(kMsgReleaseBody), P(kMsgRevealPartnerItem), P(kMsgBrokeGrab)}, breakExits);
  // The crew member uses player collision for the length of the push-off and returns to NPC
  // collision on exit.
  add("GrabBreakPushOffCrew",
      {I(kState, 3), P(kPlay), P(kMsgCrewPlayerCollision), P(kMsgAttackEntered), P(kMsgOwnBody), P(kSnapOff),
       I(kLogicalOn, 64)},
      {}, {P(kMsgReleaseBody), P(kMsgRevealPartnerItem), P(kMsgBrokeGrab), P(kMsgCrewNPCCollision)},
      breakExits);
  // The resting state that the recoveries return to. The grabbee's death is tested ahead of the
  // actions, and the weapon executions are repeated here so that one can start from a settled hold
  // as well as at the first contact.
  add("GrabIdle", {I(kState, 4), P(kPlay), P(kMsgAttackEntered), P(kMsgSetFlag14)}, {P(kMsgGrabPressure)},
      {P(kMsgClearFlag14)},
      Cat({{T("GrabEndPaired", 15),
            T("GrabKilledGrabbee", 41),
            T("GrabNeckSnapFrontKill", 80),
            T("GrabPullup", 42),
            T("GrabDropToKnees", 40),
            T("GrabBreak", 62),
            T("GrabRelease", 26),
            T("GrabQuickAttackA", 27),
            T("GrabQuickAttackB", 28),
            T("GrabQuickAttackC", 30),
            T("GrabChargeAttackStart", 36),
            T("GrabMoveForwardsRight", 49),
            T("GrabMoveBackwardsRight", 45),
            T("GrabMoveBackwardsLeft", 47),
            T("GrabMoveForwardsLeft", 43),
            T("GrabSlam", 60),
            T("GrabThrowLeft", 51),
            T("GrabThrowRight", 52),
            T("GrabStrangle", 55),
            T("GrabHoldThrow", 59),
            T("GrabThrowIntoStumble", 65)},
           S,
           K,
           {TI("Grab2HMeleeWeaponKill", 18, 4), TI("GrabUnarmedKill", 18, 0),
            TI("Grab2HMeleeWeaponKill", 19, 7)}}));
  add("GrabRelease",
      {I(kState, 5), P(kPlay), P(kMsgAttackEntered), P(kMsgOwnBody), I(kLogicalOn, 64), P(kSnapOff)}, {},
      {P(kMsgReleaseBody), P(kMsgRevealPartnerItem)}, breakExits);
  // 27 to 44: the strikes and their recoveries.
  static constexpr const char* kStrikes[9] = {"GrabJab_Left",    "GrabJab_Right",     "GrabCross_Left",
                                              "GrabCross_Right", "GrabUppercut_Left", "GrabUppercut_Right",
                                              "GrabKnee_Left",   "GrabKnee_Right",    "GrabHead_Butt"};
  static constexpr const char* kStrikeTrans[9] = {
      "GrabJab_Left_Trans",    "GrabJab_Right_Trans",     "GrabCross_Left_Trans",
      "GrabCross_Right_Trans", "GrabUppercut_Left_Trans", "GrabUppercut_Right_Trans",
      "GrabKnee_Left_Trans",   "GrabKnee_Right_Trans",    "GrabHead_Butt_Trans"};
  // One index gives four numbers: test 70 + k, paired state 74 + k, consecutive attack type 13 + k
  // and recovery state 83 + k. For k = 3, the right cross, these are 73, 77, 16 and 86.
  for (int k = 0; k < 9; ++k) {
    const Trs& follow = (k == 6 || k == 7) ? N : S;
    // For the left jab the end of the clip stands before the common exits, for the other strikes
    // after them, so only there does a finished clip win over a release or a throw.
    const Trs t = k == 0 ? Cat({follow, {T(kStrikeTrans[k], kDone)}, H})
                         : Cat({follow, H, {T(kStrikeTrans[k], kDone)}});
    // kMsgKeepLastAttack must come before kMsgAttackEntered: it copies the current paired state to
    // the backup, and the second message then overwrites the current one.
    add(kStrikes[k],
        {P(kMsgKeepLastAttack), I(kMsgAttackStart, 74 + k), I(kMsgConsecutiveType, 13 + k), I(kState, 74 + k),
         P(kPlay), P(kMsgAttackEntered), P(kMsgCountHit), P(kMsgKneelingFlag70)},
        {}, {P(kWeaponsOff), P(kMsgAttackEnd)}, t);
  }
  for (int k = 0; k < 9; ++k) {
    const Trs& follow = (k == 6 || k == 7) ? N : S;
    // A recovery accepts the same follow-up strikes as its strike. HasContactTimeElapsed treats
    // states 83 to 91 as past contact, so a queued request goes through here at once.
    add(kStrikeTrans[k], {P(kMsgKeepLastAttack), I(kState, 83 + k), P(kPlay), P(kMsgAttackEntered)}, {}, {},
        Cat({follow, H, {T("GrabIdle", kDone)}}));
  }
  // 45 to 56: the quick attacks.
  const auto quickExits = [&](const char* trans, std::initializer_list<Tr> middle) {
    // Frames the state's own follow-ups with the common exits: the end of the pairing, death and
    // break-free in front, posture changes, throws and strangling behind, and the end of the clip
    // last.
    Trs t = {T("GrabEndPaired", 15), T("GrabKilledGrabbee", 41), T("GrabBreak", 62)};
    t.insert(t.end(), middle.begin(), middle.end());
    for (const Tr& x : {T("GrabPullup", 42), T("GrabDropToKnees", 40), T("GrabThrowLeft", 51),
                        T("GrabThrowRight", 52), T("GrabStrangle", 55), T(trans, kDone)})
      t.push_back(x);
    return t;
  };
  // Builds an attack state. A consecutive type below 0 leaves out both that message and the flag
  // for a kneeling victim; withQueue decides whether the previous attack is remembered.
  const auto quick = [&](const char* name, int master, int consecutive, bool standing, bool withQueue,
                         const Trs& transitions) {
    std::vector<Msg> enter;
    if (withQueue) enter.push_back(P(kMsgKeepLastAttack));
    enter.push_back(I(kState, master));
    enter.push_back(P(kPlay));
    enter.push_back(P(kMsgAttackEntered));
    enter.push_back(P(kMsgCountHit));
    enter.push_back(I(kMsgAttackStart, master));
    if (consecutive >= 0) enter.push_back(I(kMsgConsecutiveType, consecutive));
    if (standing) enter.push_back(P(kMsgStandingFlag70));
    if (consecutive >= 0) enter.push_back(P(kMsgKneelingFlag70));
    if (!ok) return;
    SMBuilderState* s = builder.AddState(name, -1);
    if (s == nullptr) {
      ok = false;
      return;
    }
    s_stateNames.push_back(name);
    for (const Msg& m : enter) AddEnter(*s, m);
    AddExit(*s, P(kWeaponsOff));
    AddExit(*s, P(kMsgAttackEnd));
    for (const Tr& t : transitions) s->AddTransition(t.to, t.test);
  };
  // Recoveries send no attack messages, so they neither count as a hit nor raise an attack flag.
  const auto trans = [&](const char* name, int master, const Trs& transitions) {
    add(name, {I(kState, master), P(kPlay), P(kMsgAttackEntered)}, {}, {}, transitions);
  };
  // Attacks have even paired states and their recoveries the odd number after it: 6 and 7, 8 and
  // 9, and so on. Test 27 leads to the next link of a chain, so repeated presses run A, B, C,
  // BAlt, CAlt and back to A.
  quick("GrabQuickAttackA", 6, 5, false, true,
        quickExits("GrabQuickAttackATrans",
                   {T("GrabQuickAttackB", 27), T("GrabQuickAttackC", 30), T("GrabQuickAttackB", 28),
                    T("GrabRelease", 26), T("GrabChargeAttackStart", 36)}));
  trans(
      "GrabQuickAttackATrans", 7,
      quickExits("GrabIdle", {T("GrabQuickAttackB", 27), T("GrabQuickAttackC", 30), T("GrabQuickAttackB", 28),
                              T("GrabChargeAttackStart", 36), T("GrabRelease", 26)}));
  // Test 31 stands before test 30 because both listen to the same button and 31 also asks for a
  // certain attack history; the narrower test needs the first chance.
  quick("GrabQuickAttackB", 8, 6, true, true,
        quickExits("GrabQuickAttackBTrans",
                   {T("GrabQuickAttackC", 27), T("GrabQuickAttackB", 28), T("GrabQuickAttackCAlt", 31),
                    T("GrabQuickAttackC", 30), T("GrabRelease", 26), T("GrabChargeAttackStart", 36)}));
  trans("GrabQuickAttackBTrans", 9,
        quickExits("GrabIdle",
                   {T("GrabQuickAttackC", 27), T("GrabQuickAttackB", 28), T("GrabQuickAttackCAlt", 31),
                    T("GrabQuickAttackC", 30), T("GrabChargeAttackStart", 36), T("GrabRelease", 26)}));
  quick("GrabQuickAttackBAlt", 14, 8, false, true,
        quickExits("GrabQuickAttackBAltTrans",
                   {T("GrabQuickAttackCAlt", 27), T("GrabQuickAttackB", 28), T("GrabQuickAttackCAlt", 31),
                    T("GrabRelease", 26), T("GrabChargeAttackStart", 36)}));
  trans("GrabQuickAttackBAltTrans", 15,
        quickExits("GrabIdle",
                   {T("GrabQuickAttackCAlt", 27), T("GrabQuickAttackB", 28), T("GrabQuickAttackCAlt", 31),
                    T("GrabChargeAttackStart", 36), T("GrabRelease", 26)}));
  // Here test 29 precedes 28 for the same reason: after B and then C, the second button gives the
  // alternative B instead of the plain one.
  quick("GrabQuickAttackC", 10, 7, true, true,
        quickExits("GrabQuickAttackCTrans",
                   {T("GrabQuickAttackBAlt", 27), T("GrabQuickAttackBAlt", 29), T("GrabQuickAttackB", 28),
                    T("GrabQuickAttackC", 30), T("GrabChargeAttackStart", 36), T("GrabRelease", 26)}));
  trans("GrabQuickAttackCTrans", 11,
        quickExits("GrabIdle",
                   {T("GrabQuickAttackBAlt", 27), T("GrabQuickAttackBAlt", 29), T("GrabQuickAttackB", 28),
                    T("GrabQuickAttackC", 30), T("GrabChargeAttackStart", 36), T("GrabRelease", 26)}));
  quick("GrabQuickAttackCAlt", 16, 9, true, true,
        quickExits("GrabQuickAttackCAltTrans",
                   {T("GrabQuickAttackA", 27), T("GrabQuickAttackBAlt", 29), T("GrabQuickAttackC", 30),
                    T("GrabChargeAttackStart", 36), T("GrabRelease", 26)}));
  trans("GrabQuickAttackCAltTrans", 17,
        quickExits("GrabIdle",
                   {T("GrabQuickAttackA", 27), T("GrabQuickAttackBAlt", 29), T("GrabQuickAttackC", 30),
                    T("GrabChargeAttackStart", 36), T("GrabRelease", 26)}));
  quick("GrabQuickAttackD", 12, -1, false, false,
        quickExits("GrabQuickAttackDTrans", {T("GrabQuickAttackB", 28), T("GrabQuickAttackC", 30),
                                             T("GrabChargeAttackStart", 36), T("GrabRelease", 26)}));
  trans("GrabQuickAttackDTrans", 13,
        quickExits("GrabIdle", {T("GrabQuickAttackB", 28), T("GrabQuickAttackC", 30),
                                T("GrabChargeAttackStart", 36), T("GrabRelease", 26)}));
  // 57 to 62.
  add("GrabChargeAttackStart", {I(kState, 18), I(kMinor, 1), P(kPlay), P(kMsgAttackEntered)}, {}, {},
      {T("GrabEndPaired", 15), T("GrabRelease", 26), T("GrabChargeAttackFinish", 39),
       T("GrabQuickAttackA", 27), T("GrabQuickAttackB", 28), T("GrabQuickAttackC", 30), T("GrabIdle", 37),
       T("GrabThrowLeft", 51), T("GrabThrowRight", 52), T("GrabStrangle", 55), T("GrabBreak", 62),
       T("GrabChargeAttackHold", kDone)});
  // The wind-up is held as long as the button is down, so there is no edge for the end of the
  // clip. Flag 15 marks this state and its exit clears the flag on whichever way out is taken.
  add("GrabChargeAttackHold",
      {I(kState, 19), P(kPlay), P(kMsgAttackEntered), P(kMsgWindUpChatter), P(kMsgSetFlag15)},
      {P(kMsgChargePressure)}, {P(kMsgClearFlag15)},
      {T("GrabEndPaired", 15), T("GrabBreak", 62), T("GrabRelease", 26), T("GrabChargeAttackFinish", 39),
       T("GrabQuickAttackA", 27), T("GrabQuickAttackB", 28), T("GrabQuickAttackC", 30), T("GrabIdle", 38),
       T("GrabThrowLeft", 51), T("GrabThrowRight", 52), T("GrabStrangle", 55)});
  // The attack number 20 makes kMsgAttackStart raise the charged flag instead of the quick one. On
  // exit the minor variants, suppressed since the start of the charge, are allowed again.
  add("GrabChargeAttackFinish",
      {I(kState, 20), P(kPlay), P(kMsgAttackEntered), P(kMsgCountHit), I(kMsgAttackStart, 20),
       I(kMsgConsecutiveType, 12), P(kMsgStandingFlag70), P(kMsgKneelingFlag70)},
      {}, {P(kWeaponsOff), P(kMsgAttackEnd), I(kMinor, 0)},
      {T("GrabEndPaired", 15), T("GrabKilledGrabbee", 41), T("GrabRelease", 26), T("GrabPullup", 42),
       T("GrabDropToKnees", 40), T("GrabQuickAttackB", 28), T("GrabQuickAttackC", 30),
       T("GrabQuickAttackA", 32), T("GrabThrowLeft", 51), T("GrabThrowRight", 52), T("GrabStrangle", 55),
       T("GrabIdle", kDone)});
  // The hit counter is reset on exit. Without that, the hits that brought the victim down would
  // count again as soon as it stood up.
  add("GrabDropToKnees", {I(kState, 21), P(kPlay), P(kMsgAttackEntered)}, {}, {P(kMsgResetHits)},
      {T("GrabEndPaired", 15), T("GrabIdle", kDone)});
  add("GrabKilledGrabbee", {}, {}, {}, {T("GrabEndPaired", kAlways)});
  // The tutorial message is sent on update, not on entry, because it waits until the victim's
  // posture has really become standing.
  add("GrabPullup", {I(kState, 23), P(kPlay), P(kMsgAttackEntered), P(kMsgResetHits)},
      {P(kMsgPullupTutorial)}, {},
      {T("GrabEndPaired", 15), T("GrabRelease", 26), T("GrabQuickAttackA", 27), T("GrabQuickAttackB", 28),
       T("GrabQuickAttackC", 30), T("GrabChargeAttackStart", 36), T("GrabIdle", kDone)});
  // 63 to 66: walking with the grabbee.
  struct Move {
    const char* name;
    int master;
    Trs transitions;
  };
  const Trs moveCommon = {T("GrabQuickAttackA", 27), T("GrabQuickAttackB", 28), T("GrabQuickAttackC", 30)};
  // Puts the nine strikes ahead of the given edges, so a strike gesture interrupts walking before
  // a charge, a release or a change of direction is tried.
  const auto afterStrikes = [&](std::initializer_list<Tr> rest) {
    Trs t = S;
    t.insert(t.end(), rest.begin(), rest.end());
    return t;
  };
  // Each direction has edges to the other three and its own end test: 50, 46, 48 and 44 in this
  // order. The two forward moves can also push the victim into a stumble, and each side can throw
  // only towards that side.
  const Move moves[4] = {
      {"GrabMoveForwardsRight", 24,
       Cat({{T("GrabEndPaired", 15), T("GrabNeckSnapFrontKill", 80), T("GrabBreak", 62),
             T("GrabThrowIntoStumble", 65), T("GrabSlam", 60), T("GrabThrowRight", 52)},
            moveCommon,
            afterStrikes({T("GrabChargeAttackStart", 36), T("GrabHoldThrow", 59), T("GrabRelease", 26),
                          T("GrabMoveBackwardsRight", 45), T("GrabMoveBackwardsLeft", 47),
                          T("GrabMoveForwardsLeft", 43), T("GrabIdle", 50), T("GrabIdle", 9)})})},
      {"GrabMoveBackwardsRight", 25,
       Cat({{T("GrabBreak", 62), T("GrabNeckSnapFrontKill", 80), T("GrabSlam", 60), T("GrabThrowRight", 52),
             T("GrabEndPaired", 15)},
            moveCommon,
            afterStrikes({T("GrabChargeAttackStart", 36), T("GrabHoldThrow", 59), T("GrabRelease", 26),
                          T("GrabMoveForwardsRight", 49), T("GrabMoveBackwardsLeft", 47),
                          T("GrabMoveForwardsLeft", 43), T("GrabIdle", 46)})})},
      {"GrabMoveBackwardsLeft", 26,
       Cat({{T("GrabEndPaired", 15), T("GrabNeckSnapFrontKill", 80), T("GrabBreak", 62), T("GrabSlam", 60),
             T("GrabThrowLeft", 51)},
            moveCommon,
            afterStrikes({T("GrabChargeAttackStart", 36), T("GrabHoldThrow", 59), T("GrabRelease", 26),
                          T("GrabMoveForwardsRight", 49), T("GrabMoveBackwardsRight", 45),
                          T("GrabMoveForwardsLeft", 43), T("GrabIdle", 48)})})},
      {"GrabMoveForwardsLeft", 27,
       Cat({{T("GrabEndPaired", 15), T("GrabNeckSnapFrontKill", 80), T("GrabBreak", 62),
             T("GrabThrowIntoStumble", 65), T("GrabSlam", 60), T("GrabThrowLeft", 51)},
            moveCommon,
            afterStrikes({T("GrabChargeAttackStart", 36), T("GrabHoldThrow", 59), T("GrabRelease", 26),
                          T("GrabMoveForwardsRight", 49), T("GrabMoveBackwardsRight", 45),
                          T("GrabMoveBackwardsLeft", 47), T("GrabIdle", 44), T("GrabIdle", 9)})})}};
  // The four walks share their messages. The blend and the turn follow the stick on each update,
  // so the player can steer without changing state.
  for (const Move& m : moves)
    add(m.name, {I(kState, m.master), P(kPlay), P(kMsgAttackEntered), P(kMsgSetFlag14), I(kMsgTutorial, 24)},
        {P(kMsgMoveBlend), P(kMsgGrabPressure)}, {P(kMsgClearFlag14)}, m.transitions);
  // 67 to 71.
  const Trs throwExits = {
      T("GrabEndPaired", 15),         T("GrabThrowIntoStumble", 65), T("GrabBreak", 62),
      T("GrabQuickAttackA", 27),      T("GrabQuickAttackB", 28),     T("GrabQuickAttackC", 30),
      T("GrabChargeAttackStart", 36), T("GrabRelease", 26),          T("GrabIdle", kDone)};
  // The left throw is paired state 28, the right one 29. Those numbers are remembered by test 65
  // and later decide which way the player turns after letting the victim stumble.
  for (int side = 0; side < 2; ++side)
    add(side == 0 ? "GrabThrowLeft" : "GrabThrowRight",
        {I(kState, 28 + side), P(kPlay), P(kMsgAttackEntered), P(kMsgThrowChatter), P(kMsgSwingTutorial),
         P(kMsgSetFlag14), I(kMsgTutorial, 25), P(38)},
        {P(kMsgGrabPressure)}, {P(kMsgClearFlag14), P(kMsgPartnerWeaponsOff)}, throwExits);
  // First of three strangling stages, in which the grip is taken. No health is drained yet and no
  // escape clock runs; both begin in GrabStrangleToKnees.
  add("GrabStrangle",
      {I(kState, 30), P(kPlay), P(kMsgAttackEntered), P(kMsgBeginStrangleChatter), P(kMsgStrangledChatter)},
      {}, {},
      {T("GrabNeckSnapFrontKill", 80), T("GrabEndPaired", 15), T("GrabIdle", 57), T("GrabRelease", 58),
       T("GrabStrangleToKnees", kDone)});
  // The entry starts the escape clock and stores the victim's health, which the drain needs from
  // its first update. Test 63 ends the hold when the time is up, test 64 when the player has taken
  // too much damage.
  add("GrabStrangleToKnees",
      {I(kState, 31), P(kPlay), P(kMsgAttackEntered), P(kMsgStrangleEscapeClock),
       P(kMsgContinueStrangleChatter)},
      {P(kMsgStrangleDrain), P(kMsgStranglePressure)}, {},
      {T("GrabEndPaired", 15), T("GrabNeckSnapFrontKill", 80), T("GrabBreak", 63), T("GrabIdle", 57),
       T("GrabRelease", 58), T("GrabStrangleKill", kDone), T("GrabBreak", 64)});
  // The kill is an exit message, so the victim dies after the last clip. Clearing the special move
  // comes first on that exit.
  add("GrabStrangleKill",
      {I(kState, 32), P(kPlay), P(kMsgAttackEntered), P(kSpecialOn), P(kMsgEndStrangleChatter),
       I(kMsgTutorial, 27)},
      {}, {P(kSpecialOff), P(kMsgStrangleKill)}, {T("GrabEndPaired", 15), T("GrabEndPaired", kDone)});
  // 72 to 83: from behind.
  add("GrabBehind", {}, {}, {},
      {T("GrabEndPairedBehind", 15), T("GrabBehindGarotte", 25), T("GrabEndPairedBehind", kAlways)});
  // The garrotte runs as a child table while this state keeps the grab itself. A neck snap
  // requested through the player's flag ends it with a kill, and a finished child ends the grab.
  add("GrabBehindGarotte",
      {I(kMsgGrabBegin, 2), P(kMsgPartnerKneels), P(kMsgConcealPartnerItem), P(kMsgBehindApproach),
       P(kMsgGrabEscapeClock), P(kMsgOwnBody), P(kMsgGrabbedChatter)},
      {}, {P(kMsgReleaseBody)},
      {T("GrabEndPairedBehind", 15), T("GrabNeckSnapBehindKill", 79), T("GrabEndPairedBehind", kNoChildren)},
      "playerGarotteStateTable", true);
  add("GrabBehindStart",
      {I(kMsgGrabBegin, 1), P(kMsgPartnerKneels), I(kState, 48), P(kMsgConcealPartnerItem),
       P(kMsgBehindApproach), P(kMsgGrabEscapeClock), P(kMsgOwnBody), P(kMsgGrabbedChatter),
       F(kGrabCompOn, 0.05f)},
      {}, {P(kMsgReleaseBody), P(kMsgKneel), P(kGrabCompOff)}, {T("GrabEndPairedBehind", 15)});
  add("GrabBehindIdle", {I(kState, 50), P(kPlay), P(kMsgAttackEntered)}, {}, {},
      {T("GrabEndPairedBehind", 15), T("GrabBehindRelease", 26), T("GrabBehindBreak", 62),
       T("GrabBehindMoveForward", 49), T("GrabBehindMoveBack", 47), T("GrabBehindMoveLeft", 43),
       T("GrabBehindMoveRight", 45), T("GrabBehindQuickAttack", 27), T("GrabBehindKill", 30)});
  add("GrabBehindRelease",
      {I(kState, 55), P(kPlay), P(kMsgAttackEntered), P(kMsgOwnBody), I(kLogicalOn, 64), P(kSnapOff)}, {},
      {P(kMsgReleaseBody)}, {T("GrabEndPairedBehind", 15), T("GrabEndPairedBehind", kDone)});
  add("GrabBehindBreak",
      {I(kState, 49), P(kPlay), P(kMsgAttackEntered), P(kMsgOwnBody), I(kLogicalOn, 64), P(kSnapOff)}, {},
      {P(kMsgReleaseBody), P(kMsgBrokeGrab)},
      {T("GrabEndPairedBehind", 15), T("GrabEndPairedBehind", kDone)});
  add("GrabBehindQuickAttack", {I(kState, 56), P(kPlay), P(kMsgAttackEntered)}, {}, {},
      {T("GrabEndPairedBehind", 15), T("GrabBehindRelease", 26), T("GrabBehindKill", 30),
       T("GrabBehindIdle", kDone)});
  add("GrabBehindKill", {I(kState, 57), P(kPlay), P(kMsgAttackEntered)}, {}, {},
      {T("GrabEndPairedBehind", 15), T("GrabEndPairedBehind", kDone)});
  static constexpr const char* kBehindMoves[4] = {"GrabBehindMoveForward", "GrabBehindMoveBack",
                                                  "GrabBehindMoveLeft", "GrabBehindMoveRight"};
  static constexpr std::uint32_t kBehindMoveEnds[4] = {50, 48, 44, 46};
  for (int k = 0; k < 4; ++k)
    add(kBehindMoves[k], {I(kState, 51 + k), P(kPlay), P(kMsgAttackEntered)}, {}, {},
        {T("GrabEndPairedBehind", 15), T("GrabBehindRelease", 26), T("GrabBehindIdle", kBehindMoveEnds[k])});
  // 84 to 92.
  add("GrabHoldThrow", {P(kMsgLeanTutorial)}, {}, {}, {T("Terminate", 61), T("GrabIdle", kNoChildren)},
      "playerHoldThrowStateTable", false);
  // A slam can fail by losing reach of the victim, which ends the grab, or simply finish, which
  // leads back to the hold.
  add("GrabSlam", {}, {}, {}, {T("GrabEndPaired", 15), T("GrabEndPaired", 61), T("GrabIdle", kNoChildren)},
      "playerSlamStateTable", true);
  // Tracking is spawned first, using the throw state that test 65 stored. The player then plays
  // state 5, the same one GrabRelease uses, and can leave early by moving the stick after half a
  // second.
  add("GrabThrowIntoStumble",
      {P(kMsgTrackAfterThrow), P(kMsgThrownToStumble), I(kMsgTutorial, 26), P(kSnapOff), I(kStateNoSend, 5),
       P(kPlay)},
      {}, {}, {T("GrabEndPaired", 67), T("GrabEndPaired", kDone)});
  // Draws the player's own weapon again after the grab. Test 21 cleared its flag on the way here,
  // so the return to GrabEnd passes on to Terminate instead of looping.
  add("GrabAutoDrawWeapon", {}, {}, {}, {T("GrabEnd", kNoChildren)}, "playerRevealItemStateTable", true);
  add("GrabEndPaired", {I(kMsgGrabEnd, 0)}, {}, {}, {T("GrabEnd", kAlways)});
  // Ends the pairing for the player alone. The partner is made impervious to group 3 before that,
  // while it can still be reached through the pairing.
  add("GrabEndPairedMasterOnly", {P(kMsgImpervious), P(kSnapOff), I(kMsgGrabEndMasterOnly, 0)}, {}, {},
      {T("GrabEnd", kAlways)});
  add("GrabEndPairedBehind", {I(kMsgGrabEnd, 1)}, {}, {}, {T("GrabEnd", kAlways)});
  add("GrabEnd", {}, {}, {}, {T("GrabAutoDrawWeapon", 21), T("Terminate", kAlways)});
  add("Terminate", {I(kMinor, 0), P(kTerminate)}, {}, {}, {});
  // An incomplete table would hold edges to states that don't exist, so it is dropped rather than
  // registered.
  if (!ok) return;
  builder.CompileAndRegister(kStateMachineID, &S_PlayerGrappleSM_FactoryFn, "PlayerGrappleSM");
}

// ---------------------------------------------------------------------------
// Starting a grab

bool PlayerGrappleSM::EngageGrappleValid(Player& player, Framework::Entity* pTarget) {
  // Checks input first, then the target's condition, then whether an execution is wanted, and
  // casts rays last. kPlayerFlagExecute is cleared on each call and may be set before the final
  // collision tests, so it has a meaning only when the result is true.
  const bool grabTriggered = player.IsEventJustTriggered(player.GetEventHash(kEventGrab));
  const bool grabHappening = player.IsEventHappening(player.GetEventHash(kEventGrab));
  bool executeTriggered = player.IsEventJustTriggered(player.GetEventHash(kEventExecuteA)) ||
                          player.IsEventJustTriggered(player.GetEventHash(kEventExecuteB));
  Sentient* target = AsSentient(pTarget);
  // With a target the gesture replaces the two controller events read above; they count only when
  // nothing is targeted.
  if (pTarget != nullptr) {
    const Item* active = player.m_pActiveItem.Get();
    // Depending on the gesture setting, the weapon is identified by its item type or by its combat
    // animation type. 0xFF stands in when no item is active.
    if (KZ::Tarvo::IsGestureExecutionWeapon())
      executeTriggered =
          KZ::Tarvo::IsGestureExecutionTriggered(active != nullptr ? active->m_itemType : 0xFF, target);
    else
      executeTriggered = KZ::Tarvo::IsGestureExecutionTriggered(player.GetActiveCombatAnimType(), target);
  }
  const bool executionEnabled = player.m_ActionableInfo.IsHUDEnabled(ACTION_EXECUTION);
  player.ClearPlayerFlag(kPlayerFlagExecute);
  const Gun* gun = player.GetActiveGun();
  const bool gunDrawn = gun != nullptr && player.GetBehaviorFlag(kBehaviorItemDrawn);
  const std::uint8_t combatType = player.GetActiveCombatAnimType();
  bool grabEvent = grabTriggered;
  if (executionEnabled) {
    // With an automatic gun a grab button that is merely held counts as well, not just a fresh
    // press.
    if (gunDrawn)
      grabEvent = grabTriggered || executeTriggered || (gun->IsAutomatic() && grabHappening);
    else if (combatType == 0 || combatType == 4)
      grabEvent = grabTriggered || executeTriggered;
  }
  // A hold forced by behaviour flag kBehaviorGrabHeld needs no input of its own.
  if (!grabEvent && !player.GetBehaviorFlag(kBehaviorGrabHeld)) return false;
  if (target == nullptr) return false;
  // The target must be alive, free, not protected, outside a vehicle, not burning and within
  // reach, and the player must not be busy hiding an item or barred from grabbing.
  bool valid = target->GetHealth() > 0.0f && !target->IsInGrab() &&
               !target->GetBehaviorFlag(kBehaviorProtected) && !player.GetBehaviorFlag(kBehaviorConcealing) &&
               !player.GetBehaviorFlag(kBehaviorNoGrab) && !target->GetBehaviorFlag(kBehaviorInVehicle) &&
               target->m_burnVFXHandle.Get() == nullptr &&
               player.CheckEntityRange(target, player.GetMaxGrabDistance());
  // A target acting out a scripted sequence may be grabbed only when that
  // sequence allows it.
  if (const ScriptedSequence* seq = target->m_pScriptedSequence.Get();
      seq != nullptr &&
      (target->m_scriptedSequenceTargetFlags.mFlags &
       (Sentient::kSequenceRunning | Sentient::kSequenceStartedThisFrame)) != 0 &&
      (seq->m_settingsFlags & kSequenceAllowsGrab) == 0)
    valid = false;
  // Invulnerable characters are out of bounds unless a second flag explicitly permits grabbing
  // them.
  if ((target->m_GameplayFlags & SENTIENT_FLAG_ISINVULNERABLE) != 0 &&
      (target->m_GameplayFlags & SENTIENT_FLAG_ALLOW_INVULNERABLE_GRABS) == 0)
    valid = false;
  // A character thrown by a fall, a stumble or a hold-throw carries the
  // thrown bit of its designer flags until it is up again.
  if (const NPC* npc = AsNPC(target); npc != nullptr && (npc->m_PXDflags.mFlags & kPXDThrown) != 0)
    valid = false;
  if (!valid) return false;
  const bool canExecute = executionEnabled && target->CanBeExecuted(false);
  // With fists or a melee weapon, types 0 and 4, the grab goes on as an ordinary hold when no
  // execution was requested. With a gun drawn there is no such fallback: a press without the
  // execution gesture is refused.
  if (grabEvent && canExecute) {
    if (combatType == 0 || combatType == 4) {
      if (executeTriggered) player.SetPlayerFlag(kPlayerFlagExecute, true);
    } else if (gunDrawn) {
      if (!executeTriggered) return false;
      player.SetPlayerFlag(kPlayerFlagExecute, true);
    }
  } else if (gunDrawn && !canExecute) {
    return false;
  }
  // For hired crew, bit 0x20000 is left out of the collision mask that both obstacle tests below
  // use.
  const std::uint32_t crewMask = target->IsHiredCrew() ? 0x10000u : 0x30000u;
  if (player.IsCollisionBlockingTarget(target, player.GetMaxGrabDistance(), player.GetMaxGrabFacingAngle(),
                                       crewMask))
    return false;
  ZwV3d from = player.GetPosition();
  player.GetWorldBonePos(from, player.m_grabFrontLocatorInfo);
  // Both ends are lifted by 0.33 so the ray runs above the characters' base positions. Anything it
  // hits between the player's grabbing point and the target refuses the grab.
  if (RayHits(Raised(from, 0.33f), Raised(target->GetPosition(), 0.33f), 0x40102u, crewMask)) return false;
  return true;
}

// Picks the victim and links both characters to each other. An interview target replaces the
// entity of interest, and the targeting manager is asked only when neither gives one.
void PlayerGrappleSM::InitializeGrapple() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  Framework::Entity* target = p.m_EOITarget;
  if (p.GetBehaviorFlag(kBehaviorInF2F)) target = p.F2FTarget();
  if (target == nullptr) {
    m_targetingInfo.m_mode = 1;
    m_targetingInfo.m_inputFlags = 0;
    TargetingManager::FillPositionAndAngles(p, m_targetingInfo, true);
    TargetingManager::Update(m_targetingInfo);
    target = m_targetingInfo.m_pTarget.Get();
  }
  // The comparison with the player prevents a grab of oneself, which would make both ends of the
  // link the same object.
  if (Sentient* s = AsSentient(target); s != nullptr && s != &p) {
    // Arms the three quick attack bits, 0x1, 0x2 and 0x4, so those buttons count at once. The
    // strike bits from 0x0008 to 0x0800 are not armed: a gesture already under way must first be
    // seen at rest.
    m_bKeepCheckingAttackEvents = 0x7;
    s->m_pGrabInfo.m_pGrabbedSentient = &p;
    // Type 2 marks the one who is held and type 1 the one who holds. The victim's side is filled
    // in before TriggerGrabbedTarget is called on it.
    s->m_pGrabInfo.m_grabType = 2;
    s->TriggerGrabbedTarget();
    p.m_pGrabInfo.m_pGrabbedSentient = s;
    p.m_pGrabInfo.m_grabType = 1;
  }
  p.SetMostRecentGrabbeeAndTime(GetGrabbee());
}

bool PlayerGrappleSM::TestPlayerTargetGrabAlignment(Sentient* grabbee) const {
  if (grabbee == nullptr || m_pPlayer == nullptr) return false;
  const Player& p = *m_pPlayer;
  const bool lying = grabbee->m_posture == 2 || grabbee->m_posture == 3;
  // A lying body doesn't face along its forward axis in a useful way, so the side opposite its
  // right axis serves as its heading.
  const ZwV3d heading = lying ? Scale(RightOf(*grabbee), -1.0f) : AtOf(*grabbee);
  // Both directions must fit: the player within the grabbee's own angle, and the grabbee within
  // the player's. Standing in front but looking away is therefore not aligned.
  return grabbee->CheckAlignment(p.GetPosition(), grabbee->GetPosition(), heading,
                                 grabbee->GetMaxGrabFacingAngle()) != 0 &&
         grabbee->CheckAlignment(grabbee->GetPosition(), p.GetPosition(), AtOf(p),
                                 p.GetMaxGrabFacingAngle()) != 0;
}

void PlayerGrappleSM::ComputeGrabLocation() {
  m_grabLocation = GRAB_LOCATION_NONE;
  Sentient* grabbee = GetGrabbee();
  if (grabbee == nullptr || m_pPlayer == nullptr) return;
  const Player& p = *m_pPlayer;
  // Without a strangler a grab counts as a front grab even from behind, since the rear branch of
  // the table needs that item.
  if (TestPlayerTargetGrabAlignment(grabbee) || !p.IsStranglerEquipped()) {
    m_grabLocation = GRAB_LOCATION_FRONT;
    return;
  }
  constexpr float kPi = 3.14159265f;
  const bool upright = grabbee->m_posture == 0 || grabbee->m_posture == 1;
  // The rear cone fills what the front cone leaves. If the grabbee's front limit is 2.0 radians,
  // the limit around its reversed heading is 3.14 - 2.0 = 1.14. When this fails too, the location
  // stays at none and the table ends the grab.
  if (upright &&
      grabbee->CheckAlignment(p.GetPosition(), grabbee->GetPosition(), Scale(AtOf(*grabbee), -1.0f),
                              kPi - grabbee->GetMaxGrabFacingAngle()) != 0 &&
      grabbee->CheckAlignment(grabbee->GetPosition(), p.GetPosition(), AtOf(p), p.GetMaxGrabFacingAngle()) !=
          0 &&
      p.IsStranglerEquipped())
    m_grabLocation = GRAB_LOCATION_BACK;
}

void PlayerGrappleSM::InitializeChild(StateMachineSys::StateMachine& child) {
  // The id is checked before each static_cast, which is what makes the cast valid. A child with
  // another id needs nothing from here.
  const std::uint32_t id = child.GetStateMachineID();
  if (id == PlayerHoldThrowSM::kStateMachineID) {
    if (m_pActionableInfo != nullptr)
      static_cast<PlayerHoldThrowSM&>(child).SetHoldThrowStartData(
          m_pActionableInfo->m_cachedHoldThrowStartData);
  } else if (id == PlayerSlamSM::kStateMachineID) {
    if (m_pActionableInfo == nullptr) return;
    const PlayerActionableInfo& a = *m_pActionableInfo;
    // m_slamDir was filled in by the transition test that led to GrabSlam: 0 is forward, 1 left
    // and any other value right.
    static_cast<PlayerSlamSM&>(child).SetSlamStartData(m_slamDir == 0   ? a.m_cachedSlamForwardStartData
                                                       : m_slamDir == 1 ? a.m_cachedSlamLeftStartData
                                                                        : a.m_cachedSlamRightStartData);
  } else if (id == TrackToPositionAndDirectionSM::kStateMachineID && m_pPlayer != nullptr) {
    // The turn is 20.0 in the axis-angle rotation's radians, as tuned.
    const float angle = m_pairedThrowState == 29 ? -20.0f : 20.0f;
    // The facing is turned about the vertical axis. Cosine and sine drop whole turns, so 20.0 acts
    // as 20.0 - 18.85 = 1.15 radians, about 66 degrees. A facing of {0, 0, 1} becomes roughly
    // {0.91, 0, 0.41}, or {-0.91, 0, 0.41} after a right throw.
    const ZwV3d at = AtOf(*m_pPlayer);
    const float c = std::cos(angle), s = std::sin(angle);
    const ZwV3d direction{at.x * c + at.z * s, at.y, -at.x * s + at.z * c};
    static_cast<TrackToPositionAndDirectionSM&>(child).SetupTrackToPositionAndDirection(
        m_pPlayer->GetPosition(), direction, 1, 0.3f, false, true);
  }
}

// ---------------------------------------------------------------------------
// Transition tests

bool PlayerGrappleSM::EventHappening(int eventIndex) const {
  return m_pPlayer != nullptr && m_pPlayer->IsEventHappening(m_pPlayer->GetEventHash(eventIndex));
}

bool PlayerGrappleSM::GestureTriggered(std::uint32_t gestureHash) const {
  return KZ::Tarvo::IsGestureTriggered(static_cast<int>(gestureHash));
}

bool PlayerGrappleSM::AnimationDone() const { return AnimDone(); }

bool PlayerGrappleSM::IsGrabbeeDead() const {
  // A missing partner counts as dead, so the attack states leave instead of waiting for one. The
  // negated comparison also treats a health that isn't a number as dead.
  const Sentient* partner = GetPlayerPairedSentient();
  return partner == nullptr || !(partner->GetHealth() > 0.0f);
}

// Tells when a follow-up attack may start. A finished clip is enough in any state; otherwise the
// answer depends on the paired state.
bool PlayerGrappleSM::HasContactTimeElapsed() const {
  if (AnimationDone()) return true;
  if (m_pPlayer == nullptr) return false;
  const int s = m_pPlayer->m_pPairedInfo.m_MasterState;
  // Idle, the pull-up and the odd-numbered recoveries accept input at once. The charged blow and
  // the two throws wait until weapon collision is off. A quick attack such as state 8 refuses, so
  // a press made then waits for recovery 9.
  switch (s) {
    case 0:
    case 4:
    case 7:
    case 9:
    case 11:
    case 13:
    case 15:
    case 17:
    case 23:
      return true;
    case 20:
    case 28:
    case 29:
      return !m_pPlayer->IsWeaponCollisionEnabled(-1);
    default:
      return s >= 83 && s <= 91;
  }
}

// Lets a different kind of strike cut in early. During a jab, state 74 or 75, a cross request 72
// gives false and StrikeInput accepts it before contact, while another jab, 70 or 71, gives true
// and has to wait for contact to pass.
bool PlayerGrappleSM::HasContactTimeBegun(std::uint32_t id) const {
  if (m_pPlayer == nullptr) return true;
  const int s = m_pPlayer->m_pPairedInfo.m_MasterState;
  if ((s == 74 || s == 75) && id != 70 && id != 71) return false;
  if ((s == 76 || s == 77) && id != 72 && id != 73) return false;
  if ((s == 78 || s == 79) && id != 74 && id != 75) return false;
  if ((s == 89 || s == 90) && id != 76 && id != 77) return false;
  if (s == 91 && id != 78) return false;
  return true;
}

// Turning with a victim needs one that stands and free space on the chosen side. The cached
// environment query comes first because it is cheaper than the two rays that follow.
bool PlayerGrappleSM::CanRotate(Player* player, RotateDir dir) {
  if (player == nullptr) return false;
  const Sentient* partner = player->m_pPairedInfo.m_pPairedAnimEntity.Get();
  if (partner == nullptr || partner->m_posture != 0) return false;
  const EnvCollisionCache& cache = player->m_envCollisionCache;
  const bool left = dir == ROTATE_LEFT;
  // 0x81 combines directions 0x80 and 0x01, and 0x0C combines 0x08 and 0x04. The loop below casts
  // the same two directions one at a time.
  if (cache.QueryClosestHit(left ? 0x81u : 0x0Cu, 0x30000u, 1.0f, -1.0f, 2, 0) != nullptr) return false;
  ZwV3d start{0.0f, 0.0f, 0.0f};
  cache.GetRayCastsStartPt(start);
  start.y += 0.2f;
  const std::uint32_t dirs[2] = {left ? 0x80u : 0x08u, left ? 0x01u : 0x04u};
  for (std::uint32_t d : dirs) {
    ZwV3d v{0.0f, 0.0f, 0.0f};
    cache.GetDirectionVector(d, v);
    if (RayHits(start, Add(start, v), 0x20u, 0x30000u)) return false;
  }
  return true;
}

// Not a pure query: a successful start is also counted as violence, so it should be called where
// the result is acted on.
bool PlayerGrappleSM::CheckHoldThrowStart() {
  if (m_pPlayer == nullptr || !PlayerHoldThrowSM::CheckHoldThrowStart(*m_pPlayer, m_pActionableInfo))
    return false;
  CountH2HViolence();
  return true;
}

bool PlayerGrappleSM::CheckSlamStart(std::uint32_t* dir) {
  if (m_pPlayer == nullptr || dir == nullptr ||
      !PlayerSlamSM::CheckSlamStart(*m_pPlayer, m_pActionableInfo, *dir))
    return false;
  CountH2HViolence();
  return true;
}

// Turns a held or repeated input into single requests. An input sets its queue bit once and
// disarms itself; it is armed again when it is seen inactive. The result is the queue bit, not the
// input, so a press made during an attack is remembered until kMsgAttackEntered clears it.
bool PlayerGrappleSM::QueuedInput(bool active, std::uint16_t rearmBit, std::uint64_t queueBit) {
  if (active) {
    if ((m_bKeepCheckingAttackEvents & rearmBit) != 0 && (m_grappleAnimQueue & queueBit) == 0) {
      m_grappleAnimQueue |= queueBit;
      m_bKeepCheckingAttackEvents = static_cast<std::uint16_t>(m_bKeepCheckingAttackEvents & ~rearmBit);
    }
  } else {
    // Without this the input would work only once, since the queueing branch takes the arm bit
    // away.
    m_bKeepCheckingAttackEvents = static_cast<std::uint16_t>(m_bKeepCheckingAttackEvents | rearmBit);
  }
  return (m_grappleAnimQueue & queueBit) != 0;
}

bool PlayerGrappleSM::StrikeInput(std::uint32_t id) {
  struct Strike {
    const char* g0;
    const char* g1;
  };
  static constexpr Strike kStrikes[9] = {{"Jab_Left", nullptr},
                                         {"Jab_Right", "Jab_Gut"},
                                         {"Cross_Left", "Swing_Left"},
                                         {"Cross_Right", "Swing_Right"},
                                         {"Uppercut_Left", "Clavicle_Left"},
                                         {"Uppercut_Right", "Clavicle_Right"},
                                         {"Knee_Left", nullptr},
                                         {"Knee_Right", nullptr},
                                         {"Head_Butt", nullptr}};
  // Ids 70 to 78 become table rows 0 to 8. The caller has checked that range, as the row is used
  // without a further test.
  const int k = static_cast<int>(id) - 70;
  const Sentient* partner = GetPlayerPairedSentient();
  // A kneeling partner is too low for a head butt. Returning here also keeps the gesture from
  // being queued for later.
  if (id == kTestHeadButt && partner != nullptr && partner->m_posture == 1) return false;
  const int type = m_pPlayer->GetActivePairedCombatType();
  const bool active = (type == 0 && GestureTriggered(G(kStrikes[k].g0))) ||
                      (type == 1 && kStrikes[k].g1 != nullptr && GestureTriggered(G(kStrikes[k].g1)));
  // The arm bits follow the three of the quick attacks. The queue bits start at bit 15, which is
  // paired state 74 less 59, so the entered strike clears its own request. For k = 2 the bits are
  // 0x0020 and 0x20000, and state 76 clears bit 17.
  const std::uint16_t rearm = static_cast<std::uint16_t>(0x0008u << k);
  const std::uint64_t queue = std::uint64_t{0x8000} << k;
  if (!QueuedInput(active, rearm, queue)) return false;
  // A refusal here leaves the queue bit set, so the strike is tried again on later updates until
  // contact has passed.
  if (!HasContactTimeElapsed() && HasContactTimeBegun(id)) return false;
  Player& p = *m_pPlayer;
  // The target goes with the tutorial message only while it is locked; the armed uppercuts below
  // drop it again.
  Framework::Entity* data = p.TestPlayerFlag(kPlayerFlagTargetLocked) ? p.m_EOITarget : nullptr;
  int tutorial = -1;
  if (id == 70) tutorial = TUTORIALMSGTYPE_JAB_ATTACK;
  if (id == 71) tutorial = type == 0 ? TUTORIALMSGTYPE_JAB_ATTACK : TUTORIALMSGTYPE_MELEE_ATTACK_ANY;
  if (id == 72 || id == 73)
    tutorial = type == 0 ? TUTORIALMSGTYPE_HOOK_ATTACK : TUTORIALMSGTYPE_MELEE_ATTACK_ANY;
  if ((id == 74 || id == 75) && type == 1) {
    tutorial = TUTORIALMSGTYPE_MELEE_ATTACK_ANY;
    data = nullptr;
  }
  if (tutorial >= 0) p.SendTutorialMsgCallback(tutorial, 0, data);
  return true;
}

// Decides whether the victim frees itself and, once its time is up, also records whether it would
// go on to fight. Times are compared in seconds, so the millisecond clock is scaled first.
bool PlayerGrappleSM::BreakFree(std::uint32_t simTime) {
  NPC* npc = AsNPC(GetPlayerPairedSentient());
  if (npc == nullptr) return false;
  Player& p = *m_pPlayer;
  const float now = static_cast<float>(simTime) * 0.001f;
  bool limitUp = now > m_grabEscapeTime;
  // Certain categories get 30 more seconds inside a submission zone. A limit of 12.0 there runs
  // out after 42.0.
  if ((npc->GetF2FCategory() & 0x20218000u) != 0 && npc->IsInSubmissionZone())
    limitUp = now > m_grabEscapeTime + 30.0f;
  bool result = false;
  // kBehaviorNoBreak blocks the escape entirely. Otherwise time, a player who can't be chased or a
  // counter by the victim is each enough.
  if (!p.GetBehaviorFlag(kBehaviorNoBreak) &&
      (limitUp || !npc->ChaseableTarget(p) || npc->ShouldICounter())) {
    npc->m_numConsecutiveIdenticalAttacks = 0;
    result = true;
  }
  // Runs whenever the time is up, even if the escape itself was blocked. kMsgBrokeGrab reads the
  // flag to decide what the breaker does next.
  if (limitUp) {
    NPCDecisionMaking::EntityOrInterestingObject target(&p);
    float timeLimit = 0.0f;
    NPCDecisionMaking::Stimulus stimulus = NPCDecisionMaking::STIMULUS__UNDEFINED;
    if (npc->m_decisionMaking.Decide(npc, target, timeLimit, stimulus, false) == kActionCombat)
      m_grabFlags |= kGrabBreakerCombat;
  }
  return result;
}

bool PlayerGrappleSM::CheckTransition(Context context, float dt, std::uint32_t id,
                                      const TransitionData* data) {
  // The ids 16, 53 and 54 lie inside this class's range but belong to no case here, so they go to
  // the base like those outside it.
  if (id < kTestNoGrabbee || id > kTestNeckSnap || id == 16 || id == 53 || id == 54)
    return PlayerSM::CheckTransition(context, dt, id, data);
  // Without a player just the tests that end a grab hold, which steers the table towards its end
  // instead of keeping it in a state that nobody drives.
  if (m_pPlayer == nullptr)
    return id == kTestNoGrabbee || id == kTestGrabbeeDead || id == kTestGrabbeeOutOfReach;
  Player& p = *m_pPlayer;
  Sentient* grabbee = GetGrabbee();
  Sentient* partner = GetPlayerPairedSentient();
  const auto ev = [this](int e) { return EventHappening(e); };
  const auto partnerPosture = [partner](int posture) {
    return partner != nullptr && partner->m_posture == posture;
  };
  float sx = 0.0f, sy = 0.0f;
  const auto stick = [&] {
    p.GetStickDir(ControllerManager::STICK_LEFT, sx, sy, false, false, -1.0f, -1.0f, -1.0f);
  };
  switch (id) {
    case kTestNoGrabbee:
      return grabbee == nullptr;
    // Compares the drawn gun's hand use with the table's value, 1 or 2. Unlike the next two tests
    // it doesn't ask for the gesture again; the execute flag from EngageGrappleValid is enough.
    case kTestExecuteGun: {
      const Gun* gun = GetPlayerActiveDrawnGun();
      return p.TestPlayerFlag(kPlayerFlagExecute) && gun != nullptr && grabbee != nullptr &&
             gun->m_itemHandUse == IntOf(data);
    }
    case kTestExecuteCombat:
      return p.TestPlayerFlag(kPlayerFlagExecute) && grabbee != nullptr &&
             p.GetActiveCombatAnimType() == IntOf(data) &&
             KZ::Tarvo::IsGestureExecutionTriggered(static_cast<unsigned char>(IntOf(data)), grabbee);
    case kTestExecuteItem:
      return p.TestPlayerFlag(kPlayerFlagExecute) && grabbee != nullptr &&
             p.GetActiveItemType() == IntOf(data) &&
             KZ::Tarvo::IsGestureExecutionTriggered(static_cast<unsigned char>(IntOf(data)), grabbee);
    case kTestConcealWeapon: {
      const Item* drawn = GetPlayerActiveDrawnItem();
      if (drawn == nullptr && !p.GetBehaviorFlag(kBehaviorConcealAllowed)) return false;
      // A grab from behind with the strangler goes on to the garrotte, so nothing is put away
      // first.
      if (m_grabLocation == GRAB_LOCATION_BACK && p.IsStranglerEquipped()) return false;
      if (drawn != nullptr && (drawn->m_itemFlags & 0x8) != 0) return false;
      // Remembers that the weapon was put away for this grab. Test 21 needs it to decide about
      // drawing the weapon again at the end.
      m_grabFlags |= kGrabConcealedOwn;
      return true;
    }
    case kTestRevealWeapon:
      if ((m_grabFlags & kGrabConcealedOwn) == 0 || p.GetBehaviorFlag(kBehaviorInF2F)) return false;
      // Cleared as the test succeeds, so the weapon is drawn again once and GrabEnd can then
      // finish.
      m_grabFlags = static_cast<std::uint16_t>(m_grabFlags & ~kGrabConcealedOwn);
      return true;
    case kTestFront:
      return m_grabLocation == GRAB_LOCATION_FRONT;
    case kTestBack:
      return m_grabLocation == GRAB_LOCATION_BACK;
    case kTestConnected: {
      if (partner == nullptr) return false;
      ZwMatrix grabber, locator;
      p.GetWorldToBoneMatrix(p.m_grabberBoneInfo, grabber);
      partner->GetWorldToBoneMatrix(partner->m_pPairedInfo.m_slaveLocator, locator);
      const ZwV3d d = Sub(grabber.pos, locator.pos);
      // The squared distance avoids a root: 0.05 is a gap of about 0.22. The facing limit of 0.95
      // allows about 18 degrees between the hand and the victim's locator.
      return Dot(d, d) <= 0.05f && Dot(grabber.at, locator.at) >= 0.95f;
    }
    case kTestStrangler:
      return p.IsStranglerEquipped();
    case kTestRelease:
      // Holding the throw gesture keeps the grab alive even when the button is already up, so a
      // forward throw isn't cut off by a release.
      return !ev(kEventGrabIdle) && !p.GetBehaviorFlag(kBehaviorGrabHeld) &&
             !GestureTriggered(G("Throw_Npc_Forward"));
    case kTestQuickA:
    case kTestQuickB:
    case kTestQuickBAlt:
    case kTestQuickC:
    case kTestQuickCAlt: {
      const auto in = [](int s, std::initializer_list<int> set) {
        for (int v : set)
          if (v == s) return true;
        return false;
      };
      // The two alternative attacks depend on history. BAlt needs a C as the current state and a B
      // before it: after states 8 and 9, entering 10 makes the backup 9 and the current state 10,
      // which satisfies it.
      bool extra = true;
      if (id == kTestQuickBAlt)
        extra = in(m_pairedCurrentState, {10, 11, 16, 17}) && in(m_pairedBackupState, {8, 9, 14, 15});
      if (id == kTestQuickCAlt)
        extra = in(m_pairedCurrentState, {8, 9, 14, 15}) && in(m_pairedBackupState, {10, 11, 16, 17});
      const int event = id == kTestQuickA                             ? kEventQuickA
                        : (id == kTestQuickB || id == kTestQuickBAlt) ? kEventQuickB
                                                                      : kEventQuickC;
      const std::uint16_t rearm = id == kTestQuickA                             ? 0x1
                                  : (id == kTestQuickB || id == kTestQuickBAlt) ? 0x2
                                                                                : 0x4;
      // Each bit is 1 shifted by the target's paired state less 6. BAlt is state 14 and so has
      // 0x100, CAlt is state 16 and has 0x400. kMsgAttackEntered clears the same bit when that
      // state is entered.
      static constexpr std::uint64_t kQueue[5] = {0x1, 0x4, 0x100, 0x10, 0x400};
      // QueuedInput stands first so that the press is recorded even when the history or the
      // contact time refuses it.
      return QueuedInput(ev(event), rearm, kQueue[id - kTestQuickA]) && extra && HasContactTimeElapsed();
    }
    case kTestComboA:
    case 33:
    case 34:
    case kTestComboD: {
      // The bits belong to paired states 6, 8, 10 and 12. The combo button shares arm bit 0x1 with
      // the first quick attack, so the two can't both queue without a pause between them.
      static constexpr std::uint64_t kQueue[4] = {0x1, 0x4, 0x10, 0x40};
      if (!QueuedInput(ev(kEventCombo), 0x1, kQueue[id - kTestComboA]) || !HasContactTimeElapsed())
        return false;
      // Consumed by the next kMsgAttackStart, which raises the combo flag on the player.
      m_grabFlags |= kGrabComboAttack;
      return true;
    }
    case kTestChargeStart:
      return (ev(kEventChargeStart) || GestureTriggered(G("GrabChargeAttackHold"))) &&
             HasContactTimeElapsed();
    case kTestChargeReleased:
      return !ev(kEventChargeStart) && !ev(kEventChargeHold);
    case kTestChargeHoldReleased:
      return !ev(kEventChargeHold) && !ev(kEventChargeStart);
    case kTestChargeFinish:
      return ev(kEventChargeFinish);
    case kTestDropToKnees:
      // Three conditions together: at most half the initial health, a victim still standing, and
      // enough hits since the counter was last reset. A victim with 100 initial health qualifies
      // from 50 down.
      return partner != nullptr && partner->GetHealth() <= 0.5f * partner->m_initialHealth &&
             partner->m_posture == 0 && m_FallToKneesCounter >= p.m_playerSettings.m_GrabbedFallDownHitMin;
    case kTestGrabbeeDead:
      return IsGrabbeeDead();
    case kTestPullup:
      // Both strangle buttons pull a kneeling victim up, while the same pair on a standing victim
      // starts strangling; posture keeps the two tests apart.
      return partner != nullptr &&
             (ev(kEventPullup) || ev(kEventPullupAlt) || (ev(kEventStrangleA) && ev(kEventStrangleB))) &&
             partner->m_posture == 1;
    case kTestMoveForwardsLeft:
      // The stick's signs divide the plane among the four walks without overlap: negative y is
      // forwards, negative x is left. Zero x counts as right and zero y as forwards, so a centred
      // stick with both events active still has one answer.
      if (!partnerPosture(0) || !ev(kEventMoveForwardsLeft) || p.TestPlayerFlag(kPlayerFlagNoForwardMove))
        return false;
      stick();
      return sx < 0.0f && sy <= 0.0f;
    case kTestMoveForwardsLeftEnd:
      return !ev(kEventMoveForwardsLeft);
    case kTestMoveBackwardsRight:
      if (!partnerPosture(0) || !ev(kEventMoveBackwardsRight)) return false;
      stick();
      return sx >= 0.0f && sy > 0.0f;
    case kTestMoveBackwardsRightEnd:
      return !ev(kEventMoveBackwardsRight);
    case kTestMoveBackwardsLeft:
      if (!partnerPosture(0) || !ev(kEventMoveBackwardsLeft)) return false;
      stick();
      return sx < 0.0f && sy > 0.0f;
    case kTestMoveBackwardsLeftEnd:
      return !ev(kEventMoveBackwardsLeft);
    case kTestMoveForwardsRight:
      if (!partnerPosture(0) || !ev(kEventMoveForwardsRight) || p.TestPlayerFlag(kPlayerFlagNoForwardMove))
        return false;
      stick();
      return sx >= 0.0f && sy <= 0.0f;
    case kTestMoveForwardsRightEnd:
      return !ev(kEventMoveForwardsRight);
    case kTestThrowLeft:
      // The space check is made only when the button is down, which spares the rays on other
      // updates.
      return ev(kEventThrowLeft) && CanRotate(ROTATE_LEFT);
    case kTestThrowRight:
      return ev(kEventThrowRight) && CanRotate(ROTATE_RIGHT);
    case kTestStrangle:
      // Starting needs both buttons, but the later tests report a release only when both are up,
      // so easing off one of them doesn't break the strangle.
      return partner != nullptr && ev(kEventStrangleA) && ev(kEventStrangleB) && partner->m_posture == 0;
    case kTestStrangleKneeling:
      return partnerPosture(1) && (ev(kEventStrangleA) || ev(kEventStrangleB));
    case kTestStrangleReleased:
      return partner != nullptr && !ev(kEventStrangleA) && !ev(kEventStrangleB);
    case kTestStrangleLetGo:
      return partner != nullptr && !ev(kEventStrangleA) && !ev(kEventStrangleB) && !ev(kEventGrabIdle);
    case kTestHoldThrow:
      return CheckHoldThrowStart();
    case kTestSlam:
      return CheckSlamStart(&m_slamDir);
    case kTestGrabbeeOutOfReach:
      // The victim is out of reach when it is missing, too far away, dead or lying in posture 2 or
      // 3. Hold-throw and slam use this to stop early.
      return !(grabbee != nullptr && p.CheckEntityRange(grabbee, p.GetMaxGrabDistance()) &&
               grabbee->GetHealth() > 0.0f && grabbee->m_posture != 2 && grabbee->m_posture != 3);
    case kTestBreakFree:
      return BreakFree(Time::g_simTimeElapsedMSec);
    case kTestStrangleEscape:
      return static_cast<float>(Time::g_simTimeElapsedMSec) * 0.001f > m_strangleEscapeTime;
    case kTestStrangleBroken:
      // Looks at the damage the player took in a recent time window. The tracking was reset when
      // the drain began, so earlier wounds don't break the grip.
      return p.GetDamageOverTime(p.m_uStrangleBreakerTimeIntervalMS) >= p.m_fStrangleBreakerDamageAmount;
    case kTestThrowIntoStumble: {
      if (!partnerPosture(0)) return false;
      const int state = p.m_pPairedInfo.m_MasterState;
      if (!StumbleSM::CheckStumbleStart(p, GetTimeInCurrentState(), state)) return false;
      // Remembers which state the stumble came from. Only 28 and 29 start the tracking turn;
      // walking states are stored too but lead to none.
      m_pairedThrowState = state;
      return true;
    }
    case kTestPushOffPunch:
      // A victim with almost no escape time left to give, under 0.05, or one ready to counter
      // answers with a punch, provided it stands and isn't under the special permission for
      // invulnerable grabs.
      return partner != nullptr && (partner->GetGrabEscapeTime() < 0.05f || partner->ShouldICounter()) &&
             partner->m_posture == 0 &&
             (partner->m_GameplayFlags & SENTIENT_FLAG_ALLOW_INVULNERABLE_GRABS) == 0;
    case kTestStickMoved:
      return GetTimeInCurrentState() > 0.5f && !p.IsStickCentered(ControllerManager::STICK_LEFT);
    case kTestCrewBreak: {
      if (partner == nullptr) return false;
      const CombatNPC* combat = AsCombatNPC(partner);
      return partner->IsHiredCrew() || partner->m_familyType == FAMILY_TYPE_VANTORRE ||
             (combat != nullptr && combat->IsGuardingPlayer());
    }
    case kTestStumbleRequested:
      if (!partnerPosture(0) || !p.TestPlayerFlag(kPlayerFlagStumble)) return false;
      // The request is consumed here, unlike the neck snap request below, which stays set until
      // the kill state is entered.
      p.ClearPlayerFlag(kPlayerFlagStumble);
      return true;
    case kTestNeckSnapRequested:
      return partnerPosture(0) && p.TestPlayerFlag(kPlayerFlagNeckSnap);
    case kTestNeckSnap:
      // Needs the strangler, a standing or kneeling victim, the gesture and the player's
      // permission. Other postures have no corpse pose for this kill.
      return partner != nullptr && p.IsStranglerEquipped() &&
             (partner->m_posture == 0 || partner->m_posture == 1) && GestureTriggered(G("Neck_Snap")) &&
             p.IsNeckSnapEnabled();
    default:
      if (id >= kTestJabLeft && id <= kTestHeadButt) return StrikeInput(id);
      return PlayerSM::CheckTransition(context, dt, id, data);
  }
}

// ---------------------------------------------------------------------------
// State messages

void PlayerGrappleSM::Chatter(Sentient* who, std::uint32_t event, std::uint32_t flags) {
  if (who != nullptr) who->PlayChatterEvent(event, flags, VoiceoverStatusCallbackFunctor());
}

void PlayerGrappleSM::Tutorial(int type) {
  if (m_pPlayer != nullptr) m_pPlayer->SendTutorialMsgCallback(type, 0);
}

bool PlayerGrappleSM::IsPassivePressureNPC(const Sentient* partner) const {
  if (m_pPlayer == nullptr || partner == nullptr) return false;
  // The lookup by id guarantees the type, so the static_cast holds. The player's tree may lack
  // that machine, in which case nobody counts as the pressure target.
  const auto* actionable = static_cast<const PlayerActionableTargetSM*>(
      m_pPlayer->m_smTree.FindStateMachine(PlayerActionableTargetSM::kStateMachineID));
  if (actionable == nullptr) return false;
  const NPC* passive = actionable->GetPassivePressureMeterNPC();
  return passive != nullptr && static_cast<const Sentient*>(passive) == partner;
}

// The victim's line is played whenever there is a victim; the player answers only when it is the
// one whose pressure is being measured.
void PlayerGrappleSM::StrangleChatter(std::uint32_t partnerEvent, std::uint32_t playerEvent) {
  Sentient* partner = GetPlayerPairedSentient();
  if (partner == nullptr) return;
  Chatter(partner, partnerEvent, 0);
  if (IsPassivePressureNPC(partner)) Chatter(m_pPlayer, playerEvent, 0x40);
}

// Chooses the body pose from weapon and posture. The standing pose is an even number and the
// kneeling one the next odd number, so an item of type 33 used one-handed gives 22 or 23. Other
// postures and unmatched weapons leave the old pose.
void PlayerGrappleSM::ChooseCorpsePose(const Player& player, std::int8_t posture, std::int8_t& pose) {
  if (posture != 0 && posture != 1) return;
  const std::uint8_t type = player.GetActiveItemType();
  const Gun* gun = player.GetBehaviorFlag(kBehaviorItemDrawn) ? player.GetActiveGun() : nullptr;
  int standing = -1;
  if (gun != nullptr) {
    // Specific ranges are tried before the general pose of that hand use: 2 for one-handed and 4
    // for two-handed guns.
    if (gun->m_itemHandUse == 1)
      standing = (type >= 22 && type <= 26) ? 20 : ((type >= 32 && type <= 34) || type == 50) ? 22 : 2;
    else if (gun->m_itemHandUse == 2)
      standing = (type >= 35 && type <= 37) ? 24 : type == 51 ? 26 : 4;
  } else {
    // Without a drawn gun the combat type decides: 4 chooses by item type with 6 as the general
    // pose, and 0 gives 8, the pose of an unarmed kill.
    const std::uint8_t combat = player.GetActiveCombatAnimType();
    if (combat == 4) {
      if (type == 16 || type == 17)
        standing = 10;
      else if (type == 11 || type == 12)
        standing = 12;
      else if (type == 8)
        standing = 14;
      else if (type == 10 || type == 13 || type == 15)
        standing = 16;
      else if (type == 9)
        standing = 18;
      else
        standing = 6;
    } else if (combat == 0) {
      standing = 8;
    }
  }
  if (standing >= 0) pose = static_cast<std::int8_t>(standing + posture);
}

// Maps a corpse pose to one bit of the NPC's record. Pose 2 sets bit 17 of the first word and pose
// 9 its bit 31, pose 10 sets bit 0 of the second word and pose 31 its bit 21. Poses outside 2 to
// 31 set nothing.
void PlayerGrappleSM::RecordExecution(NPC& npc, int pose) {
  // Bits are set word by word; no shift reaches 32.
  if (pose >= 2 && pose <= 5)
    npc.m_executionFlags[0] |= 1u << (17 + pose - 2);
  else if (pose >= 6 && pose <= 9)
    npc.m_executionFlags[0] |= 1u << (28 + pose - 6);
  else if (pose >= 10 && pose <= 31)
    npc.m_executionFlags[1] |= 1u << (pose - 10);
}

// Starts the paired grab for an event number: 0 is the front hold, 1 and 2 are from behind, 3 to
// 15 and 17 are front kills and 16 is the rear neck snap. It then checks the space around the
// victim to decide how the two are brought together.
void PlayerGrappleSM::GrabBegin(int grabEvent) {
  Player& p = *m_pPlayer;
  Sentient* grabbee = GetGrabbee();
  if (grabbee == nullptr) return;
  p.SetBehaviorFlag(kBehaviorGrabbing, true);
  grabbee->SetBehaviorFlag(kBehaviorGrabbing, true);
  float interpTime = 0.0f;
  int forcedInterpType = -1;
  const auto position = [&](signed char where) {
    p.m_pGrabInfo.m_grabPosition = where;
    grabbee->m_pGrabInfo.m_grabPosition = where;
  };
  if (grabEvent == 0) {
    interpTime = 0.5f;
    position(GRAB_LOCATION_FRONT);
  } else if ((grabEvent >= 3 && grabEvent <= 15) || grabEvent == 17) {
    interpTime = 0.5f;
    position(GRAB_LOCATION_FRONT);
    // Kills set this bit on both proxies and drop the earlier pairing, since they can start from a
    // running hold. The destructor clears the bit on both.
    p.m_characterProxy.m_flags |= 0x1u;
    grabbee->m_characterProxy.m_flags |= 0x1u;
    p.ResetPairedInfo();
    grabbee->ResetPairedInfo();
  } else if (grabEvent == 16) {
    interpTime = 0.5f;
    // The rear neck snap follows the garrotte, so the existing paired info is kept here, in
    // contrast to the front kills.
    position(GRAB_LOCATION_BACK);
    p.m_characterProxy.m_flags |= 0x1u;
    grabbee->m_characterProxy.m_flags |= 0x1u;
  } else if (grabEvent == 1 || grabEvent == 2) {
    interpTime = 0.5f;
    position(GRAB_LOCATION_BACK);
  }
  const bool behind = grabEvent == 1 || grabEvent == 2;
  const ZwV3d grabbeePos = grabbee->GetPosition();
  const ZwV3d right = RightOf(*grabbee);
  // If both stand on the same point there is no direction between them, and the player's facing is
  // used instead.
  const ZwV3d delta = Unit(Sub(grabbeePos, p.GetPosition()), AtOf(p));
  // Positive when the player stands on the victim's left, because the direction runs from the
  // player to the victim.
  const float side = Dot(delta, right);
  const bool lying = grabbee->m_posture == 2 || grabbee->m_posture == 3;
  // A lying body takes up more length, so the place where the player would stand is looked for
  // twice as far away.
  float scale = lying ? 2.0f : 1.0f;
  ZwV3d heading = AtOf(*grabbee);
  if (behind) heading = Scale(heading, -1.0f);
  const ZwV3d start1 = Raised(grabbeePos, 0.33f);
  // Probes from the victim towards the player's future place, using the heading before the
  // correction below.
  const bool hit1 = RayHits(start1, Add(start1, Scale(heading, scale)), 0x40122u, 0x80000000u);
  // For a front grab of a lying victim approached from its right, the place is moved diagonally to
  // the victim's left side and brought closer, from 2.0 to 1.7.
  if (lying && grabEvent == 0 && side < 0.0f) {
    heading = Unit(Sub(heading, right), heading);
    scale -= 0.3f;
  }
  const bool hit2 = RayHits(Raised(p.GetPosition(), 0.33f),
                            Raised(Add(grabbeePos, Scale(heading, scale)), 0.33f), 0x40122u, 0x80000000u);
  // -1 leaves the choice open. Once either ray is blocked a type is forced: 2 from behind or when
  // the player is on the victim's left, otherwise 1.
  if (hit1 || hit2) forcedInterpType = behind ? 2 : side > 0.0f ? 2 : 1;
  // Named with its class so that Sentient's version runs, after positions, flags and the paired
  // info have been prepared.
  p.Sentient::GrabBegin(static_cast<signed char>(grabEvent), interpTime,
                        static_cast<signed char>(forcedInterpType));
  CountH2HViolence();
  PlayerReportChannel().Print("Player: grab begin %d interp %d\n", grabEvent, forcedInterpType);
}

// Lets the victim's health fall in step with the clip instead of at a fixed rate, so pausing or
// slowing the clip slows the drain as well.
void PlayerGrappleSM::StrangleDrain() {
  Sentient* partner = GetPlayerPairedSentient();
  if (partner == nullptr) return;
  // A clip without frames counts as played out: nothing more to drain.
  const float frames = partner->GetNumFrames();
  const float progress = frames > 0.0f ? partner->GetFrameNumber() / frames : 1.0f;
  // The health allowed at this point is the starting health times the part of the clip still to
  // come. With 80 at the start and a quarter played, 60 is allowed; a victim at 70 takes 10. One
  // already below the line gives a negative amount and takes nothing.
  m_damageAmount = partner->GetHealth() - m_strangleStartHealth * (1.0f - progress);
  if (frames > 0.0f && m_damageAmount > 0.0f) m_pPlayer->DealStrangleDamage(partner, m_damageAmount);
  // Records a death by strangling in the same bit that kMsgStrangleKill sets, for a victim that
  // dies before the clip ends.
  if (partner->GetHealth() <= 0.0f)
    if (NPC* npc = AsNPC(partner)) npc->m_executionFlags[0] |= 1u << 7;
  ProcessStrangleBlending();
}

void PlayerGrappleSM::ProcessStrangleBlending() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  p.GetStickDir(ControllerManager::STICK_LEFT, x0, y0, false, false, -1.0f, -1.0f, -1.0f);
  p.GetStickDir(ControllerManager::STICK_RIGHT, x1, y1, false, false, -1.0f, -1.0f, -1.0f);
  // Averages the two sticks and reverses the sign, so pushing both the same way shakes hardest.
  // Values of -0.6 and -0.2 give a target of 0.4.
  float target = -(y0 + y1) * 0.5f;
  target = target < -0.99f ? -0.99f : target > 0.99f ? 0.99f : target;
  float& blend = p.m_WQTVariables.m_GrabStrangleBlendAmount;
  const float limit = p.m_StrangleShakeBlendLimit;
  // The blend moves by at most the limit per call and lands exactly on a target within reach, so
  // it doesn't swing around it. From 0.10 towards 0.40 with a limit of 0.05 it becomes 0.15.
  if (std::fabs(target - blend) <= limit)
    blend = target;
  else
    blend += target > blend ? limit : -limit;
}

void PlayerGrappleSM::ProcessGrabMoveBlending() {
  if (m_pPlayer == nullptr) return;
  float x = 0.0f, y = 0.0f;
  m_pPlayer->GetStickDir(ControllerManager::STICK_LEFT, x, y, false, false, -1.0f, -1.0f, -1.0f);
  // Direction is already settled by the state, so only the size of the stick's forward or backward
  // push feeds the walk blend.
  m_pPlayer->m_WQTVariables.m_StrafeBlend = std::fabs(y);
}

void PlayerGrappleSM::ProcessGrabMoveRotation() {
  if (m_pPlayer == nullptr) return;
  float x = 0.0f, y = 0.0f;
  m_pPlayer->GetStickDir(ControllerManager::STICK_LEFT, x, y, false, true, -1.0f, -1.0f, -1.0f);
  // This is 1.75 degrees in radians, applied once per call and not scaled by the frame time.
  // Turning needs both axes beyond 0.4, so pushing straight forwards, backwards or sideways
  // doesn't rotate.
  constexpr float kStep = 0.030543262f;
  const ZwV3d up{0.0f, 1.0f, 0.0f};
  if (x > 0.4f && std::fabs(y) > 0.4f)
    m_pPlayer->Rotate(up, -kStep);
  else if (x < -0.4f && std::fabs(y) > 0.4f)
    m_pPlayer->Rotate(up, kStep);
}

// Chooses the opening clip from posture first: standing, kneeling for 1 and 4, lying for the rest.
// The weapon type matters only for a front grab of a victim that isn't lying.
void PlayerGrappleSM::PlayApproach(bool behind) {
  Sentient* partner = GetPlayerPairedSentient();
  if (partner == nullptr) return;
  const int type = m_pPlayer->GetActivePairedCombatType();
  const int posture = partner->m_posture;
  std::uint32_t clip = 0;
  if (posture == 0)
    clip = behind ? 0x85E17C8D : type == 0 ? 0xDA0AAB76 : 0xD23526B3;
  else if (posture == 1 || posture == 4)
    clip = behind ? 0xBF5ADE49 : type == 0 ? 0xBF5ADE49 : 0xA77CED06;
  else
    clip = behind ? 0x7AC702A7 : 0x5FB81FF0;
  PlayAnim(static_cast<int>(clip), true, true, false, m_pPlayer->m_playerSettings.m_attackAnimationTuner);
  // The tutorial is sent only for victims that can escape in time. The flag makes the destructor
  // send the matching release message, so the two stay paired.
  if (partner->GetGrabEscapeTime() > 0.0f) {
    Tutorial(behind ? TUTORIALMSGTYPE_GRABBED_NPC_BACK : TUTORIALMSGTYPE_GRABBED_NPC_FRONT);
    m_grabFlags |= kGrabTutorialSent;
  }
}

bool PlayerGrappleSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                         std::uint32_t id, const StateMessageData* data) {
  // The ids form one continuous range; everything outside it is the base class's business.
  if (id < kMsgAttackEntered || id > kMsgNeckSnapFrontPose)
    return PlayerSM::HandleStateMessage(context, dt, actorFlags, id, data);
  // Reported as handled, so no other handler tries a message that makes no sense without a player.
  if (m_pPlayer == nullptr) return true;
  Player& p = *m_pPlayer;
  Sentient* partner = GetPlayerPairedSentient();
  NPC* npc = AsNPC(partner);
  const std::uint32_t simTime = Time::g_simTimeElapsedMSec;
  const float now = static_cast<float>(simTime) * 0.001f;
  switch (id) {
    case kMsgAttackEntered: {
      if (partner == nullptr) break;
      SetEngageTime();
      const int st = p.m_pPairedInfo.m_MasterState;
      // Entering a quick attack or its recovery removes the request at bit state - 6, and bit 0x1
      // in any case. State 10 clears 0x10 and 0x1, while a request for another attack stays
      // queued.
      if (st >= 6 && st <= 20) m_grappleAnimQueue &= ~((std::uint64_t{1} << (st - 6)) | 0x1u);
      // Only bits below 32 name requests; higher shifts remove nothing.
      if (st >= 74 && st <= 91 && st - 59 < 32) m_grappleAnimQueue &= ~(std::uint64_t{1} << (st - 59));
      m_pairedCurrentState = st;
      break;
    }
    case kMsgFrontApproach:
    case kMsgBehindApproach:
      PlayApproach(id == kMsgBehindApproach);
      break;
    case kMsgLeanTutorial:
      Tutorial(TUTORIALMSGTYPE_LEAN_OVER_EDGE);
      break;
    case kMsgGrabBegin:
      GrabBegin(IntOf(data));
      break;
    case kMsgGrabEnd:
      // The flags are cleared while the pairing still stands, because GrabEnd follows and the
      // partner was fetched through that pairing.
      p.ClearPlayerFlag(kPlayerFlagThrown);
      p.SetBehaviorFlag(kBehaviorGrabbing, false);
      if (partner != nullptr) partner->SetBehaviorFlag(kBehaviorGrabbing, false);
      p.GrabEnd(static_cast<signed char>(IntOf(data)));
      break;
    case kMsgGrabEndMasterOnly:
      p.ClearPlayerFlag(kPlayerFlagThrown);
      // The partner keeps its grabbing flag here. The destructor removes it through the grab link.
      p.SetBehaviorFlag(kBehaviorGrabbing, false);
      p.GrabEndMasterOnly(static_cast<signed char>(IntOf(data)));
      break;
    case kMsgBrokeGrab:
      if (partner == nullptr) break;
      Chatter(partner, eCHATTER_MESSAGE_BROKE_GRAB, 0);
      // Only a breaker that decided to fight gets these after-effects; BreakFree set the flag when
      // the time limit ran out.
      if ((m_grabFlags & kGrabBreakerCombat) != 0) {
        if (partner->m_posture == 0) {
          p.m_characterFlags.mFlags |= 0x2u;
          // The resistant period starts only for a breaker with the higher value, and not while an
          // earlier period is still running.
          if (partner->m_properties[1] > p.m_properties[1] &&
              Time::g_simTimeElapsedInSec > partner->m_grabResistantPeriod)
            partner->StartGrabResistantPeriod();
        } else if (partner->m_posture == 1 && (partner->m_characterFlags.mFlags & 0x8000u) == 0) {
          partner->m_characterFlags.mFlags |= 0x2000u;
        }
      }
      break;
    case kMsgComputeLocation:
      ComputeGrabLocation();
      break;
    case kMsgConcealPartnerItem:
      if (partner != nullptr && partner->m_pActiveItem.Get() != nullptr &&
          partner->GetBehaviorFlag(kBehaviorItemDrawn)) {
        partner->ConcealActiveItem();
        // Records that the item was hidden by this grab, so that a partner who held nothing
        // doesn't draw something at the end.
        m_grabFlags |= kGrabConcealedPartner;
      }
      break;
    case kMsgRevealPartnerItem:
      if (partner != nullptr && (m_grabFlags & kGrabConcealedPartner) != 0 &&
          !partner->GetBehaviorFlag(kBehaviorInF2F))
        partner->RevealActiveItem();
      break;
    case kMsgKneel:
      // Lifts a lying victim, or one in posture 4, to its knees once the approach is over.
      // Standing and kneeling victims keep their posture.
      if (partner != nullptr && partner->m_posture >= 2 && partner->m_posture <= 4) partner->SetPosture(1);
      break;
    case kMsgStrangleDrain:
      StrangleDrain();
      break;
    case kMsgClearKillMoment:
      // Both marks belong to an earlier moment: a leftover kill flag would kill on the first
      // update, and the execute flag has served its purpose once the kill is entered.
      if (partner != nullptr) partner->SetBehaviorFlag(kBehaviorKillMoment, false);
      p.ClearPlayerFlag(kPlayerFlagExecute);
      break;
    case kMsgKillAtMoment:
      if (partner == nullptr) break;
      // The flag appears at the killing frame and is cleared with the kill, so ForceKill runs once
      // although the message is sent on each update.
      if (partner->GetBehaviorFlag(kBehaviorKillMoment)) {
        partner->ForceKill(static_cast<WeaponUtils::DamageType>(IntOf(data)), &p);
        partner->SetBehaviorFlag(kBehaviorKillMoment, false);
        PlayerReportChannel().Print("Player: grab kill pose %d\n", static_cast<int>(partner->m_corpsePose));
      }
      CountH2HViolence();
      break;
    case kMsgStrangleKill:
      if (partner != nullptr) {
        partner->ForceKill(WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND, &p);
        // The drain may already have recorded this death; setting the same bit twice changes
        // nothing.
        if (npc != nullptr && npc->GetHealth() <= 0.0f) npc->m_executionFlags[0] |= 1u << 7;
        CountH2HViolence();
      }
      p.ClearPlayerFlag(kPlayerFlagStrangling);
      break;
    case kMsgGrabEscapeClock:
      // 0 counts as already over, since the clock is past it. A victim without an escape time
      // therefore meets the limit as soon as the break-free test is asked.
      m_grabEscapeTime = 0.0f;
      if (partner != nullptr && partner->GetGrabEscapeTime() > 0.0f)
        m_grabEscapeTime = partner->GetGrabEscapeTime() + now;
      break;
    case kMsgStrangleEscapeClock:
      if (partner != nullptr) {
        m_strangleEscapeTime = now + partner->GetStrangleEscapeTime();
        // The baseline for StrangleDrain. It must be taken before the first update of the state,
        // or the allowed health would be worked out from an older grab.
        m_strangleStartHealth = partner->GetHealth();
      } else {
        m_strangleEscapeTime = 0.0f;
      }
      p.SetPlayerFlag(kPlayerFlagStrangling, true);
      // Starts the damage window fresh, so test 64 counts only hits taken during the strangling.
      p.ResetDamageOverTimeTracking();
      break;
    case kMsgMoveBlend:
      ProcessGrabMoveBlending();
      ProcessGrabMoveRotation();
      break;
    case kMsgCorpsePose:
      if (partner != nullptr) ChooseCorpsePose(p, partner->m_posture, partner->m_corpsePose);
      break;
    case kMsgMarkExecuted:
      // Read by the destructor, which then makes the player and the body exclude each other.
      if (partner != nullptr) partner->m_characterFlags.mFlags |= kCharExecuted;
      break;
    case kMsgCountHit:
      // Counts blows of any kind from the attack and strike states; test 40 compares the sum with
      // the player's setting.
      ++m_FallToKneesCounter;
      break;
    case kMsgResetHits:
      m_FallToKneesCounter = 0;
      break;
    case kMsgSetFlag14:
    case kMsgClearFlag14:
      p.SetPlayerFlag(kPlayerFlagHolding, id == kMsgSetFlag14);
      break;
    case kMsgSetFlag15:
    case kMsgClearFlag15:
      p.SetPlayerFlag(kPlayerFlagCharging, id == kMsgSetFlag15);
      break;
    case kMsgGrabPressure:
    case kMsgChargePressure:
    case kMsgStranglePressure: {
      const F2FPressureSettings* settings = npc != nullptr ? npc->GetF2FPressureSettings() : nullptr;
      if (settings == nullptr) break;
      if (id == kMsgGrabPressure) {
        // Each kind of pressure waits for its own exclusion timer, index 1 for the hold and 2 for
        // the wind-up. Strangling has none and presses on each update.
        if (m_pLogicalInfo->m_ExcludeTimer[1] > 0.0f) break;
        npc->TestWeakSpot(WEAK_SPOT_GRAB_STRANGLE);
        npc->IncreasePressure(settings->m_F2FPressureGrabOverTime, true, true);
        if (!npc->IsBeingStrangled() && npc->CanPlayPressureChatter())
          Chatter(npc, eCHATTER_MESSAGE_PRESSURE_GRABBED, 100);
      } else if (id == kMsgChargePressure) {
        if (m_pLogicalInfo->m_ExcludeTimer[2] > 0.0f) break;
        npc->TestWeakSpot(WEAK_SPOT_THREATEN_H2H);
        npc->IncreasePressure(settings->m_F2FPressureGrabAttackChargeOverTime, true, true);
        if (npc->CanPlayPressureChatter()) Chatter(npc, eCHATTER_MESSAGE_PRESSURE_CHARGING_ATTACK, 100);
      } else {
        npc->TestWeakSpot(WEAK_SPOT_GRAB_STRANGLE);
        npc->IncreasePressure(settings->m_F2FPressureStrangleOverTime, true, true);
      }
      break;
    }
    case kMsgThrownToStumble:
      if (partner != nullptr) {
        // The cast fails for a partner whose root machine can't be interrupted; the rest of the
        // throw is still counted and reported.
        if (auto* root = dynamic_cast<Framework::InterruptableStateMachine*>(partner->GetRootStateMachine()))
          root->SetInterruptFlag(0x800);
        CountH2HViolence();
        if (npc != nullptr && npc->CanPlayPressureChatter())
          Chatter(npc, eCHATTER_MESSAGE_PRESSURE_THROWN_TO_STUMBLE, 101);
        Tutorial(TUTORIALMSGTYPE_THROW_NPC_ANY);
      }
      p.SetPlayerFlag(kPlayerFlagThrown, true);
      break;
    case kMsgTrackAfterThrow:
      // Only a side throw leaves the player turned away from the victim's path. A stumble out of a
      // walk has another stored state and spawns nothing.
      if (m_pairedThrowState == 28 || m_pairedThrowState == 29) {
        SpawnChild(context, dt,
                   StateMachineSys::StateMachineManager::GetStateTableIDFromName(
                       TrackToPositionAndDirectionSM::kTableName));
        SetEvaluateTransitions(true);
      }
      break;
    case kMsgWindUpChatter:
      if (IsPassivePressureNPC(partner)) {
        Chatter(&p, eCHATTER_MESSAGE_WINDINGUP_MELEE_ATTACK, 0x40);
        p.SendChatterEventToCrew(eCHATTER_MESSAGE_WINDINGUP_MELEE_ATTACK);
      }
      break;
    case kMsgThrowChatter:
      if (partner == nullptr) break;
      if (IsPassivePressureNPC(partner)) {
        Chatter(&p, eCHATTER_MESSAGE_IM_THROWING, 0x40);
        Chatter(partner, eCHATTER_MESSAGE_IVE_BEEN_THROWN, 0);
      }
      CountH2HViolence();
      break;
    case kMsgSwingTutorial:
      Tutorial(TUTORIALMSGTYPE_SWING_NPC);
      break;
    case kMsgBeginStrangleChatter:
      StrangleChatter(eCHATTER_MESSAGE_BEGIN_BEING_STRANGLED, eCHATTER_MESSAGE_BEGIN_STRANGLING);
      break;
    case kMsgContinueStrangleChatter:
      StrangleChatter(eCHATTER_MESSAGE_CONTINUE_BEING_STRANGLED, eCHATTER_MESSAGE_CONTINUE_STRANGLING);
      break;
    case kMsgEndStrangleChatter:
      StrangleChatter(eCHATTER_MESSAGE_END_BEING_STRANGLED, eCHATTER_MESSAGE_END_STRANGLING);
      break;
    case kMsgExecutedChatter:
      Chatter(partner, eCHATTER_MESSAGE_ABOUT_TO_BE_EXECUTED, 0);
      break;
    case kMsgOnFire:
      if (partner != nullptr && partner->m_posture == 0) {
        Chatter(partner, eCHATTER_MESSAGE_IM_ON_FIRE, 1);
        partner->SetBehaviorFlag(kBehaviorOnFire, true);
      }
      break;
    case kMsgStrangledChatter:
      if (partner != nullptr) {
        partner->StopChatter();
        Chatter(partner, eCHATTER_MESSAGE_STRANGLED, 0);
      }
      break;
    case kMsgPartnerWeaponsOff:
      if (partner != nullptr) partner->DisableAllWeaponCollision();
      break;
    case kMsgOwnBody:
      // In an interview the body belongs to someone else, so the special move flag is neither set
      // here nor cleared by kMsgReleaseBody. The grab flag records which case applied.
      if (!p.GetBehaviorFlag(kBehaviorInF2F)) {
        p.SetBehaviorFlag(kBehaviorSpecialMove, true);
        m_grabFlags |= kGrabOwnsBody;
      }
      break;
    case kMsgReleaseBody:
      if ((m_grabFlags & kGrabOwnsBody) != 0) {
        p.SetBehaviorFlag(kBehaviorSpecialMove, false);
        m_grabFlags = static_cast<std::uint16_t>(m_grabFlags & ~kGrabOwnsBody);
      }
      break;
    case kMsgExecutionRecord:
      if (npc != nullptr) {
        // Uses the pose chosen just before by the corpse pose or neck snap message, which is why
        // those come earlier in the enter lists.
        RecordExecution(*npc, npc->m_corpsePose);
        PlayerReportChannel().Print("Player: execution bits 0x%08X 0x%08X\n", npc->m_executionFlags[0],
                                    npc->m_executionFlags[1]);
      }
      break;
    case kMsgGrabbedChatter:
      if (npc == nullptr) break;
      if (!npc->IsBeingStrangled()) Chatter(npc, eCHATTER_MESSAGE_IVE_BEEN_GRABBED, 0);
      if (IsPassivePressureNPC(npc)) {
        Chatter(&p, eCHATTER_MESSAGE_GRAB_PRESSURE, 0x40);
        p.SendChatterEventToCrew(eCHATTER_MESSAGE_GRAB_PRESSURE);
      }
      break;
    case kMsgAttackStart: {
      const int attack = IntOf(data);
      // 20 is the paired state of the charged finish. Other attack numbers count as quick ones,
      // and as combos too if a combo test raised its flag; that flag is used up here.
      if (attack == 20) {
        p.SetBehaviorFlag(kBehaviorChargedAttack, true);
      } else {
        p.SetBehaviorFlag(kBehaviorQuickAttack, true);
        if ((m_grabFlags & kGrabComboAttack) != 0) {
          p.SetBehaviorFlag(kBehaviorComboAttack, true);
          m_grabFlags = static_cast<std::uint16_t>(m_grabFlags & ~kGrabComboAttack);
        }
      }
      CountH2HViolence();
      // 82 is the head butt, strike number 8 counted from 74.
      if (attack == 82) KZ::Tarvo::checkHeadButtSelfSuppression = true;
      PlayerReportChannel().Print("Player: grab attack %d\n", attack);
      break;
    }
    case kMsgAttackEnd:
      // Clears the three kinds together, so the exit message need not know which attack is ending.
      for (int f : {kBehaviorQuickAttack, kBehaviorComboAttack, kBehaviorChargedAttack})
        p.SetBehaviorFlag(f, false);
      break;
    case kMsgTutorial: {
      const int type = IntOf(data);
      static constexpr int kTypes[4] = {TUTORIALMSGTYPE_GRAB_WALK, TUTORIALMSGTYPE_THROW_LEFT_OR_RIGHT,
                                        TUTORIALMSGTYPE_THROW_INTO_STUMBLE,
                                        TUTORIALMSGTYPE_STRANGLED_TO_DEATH};
      // Numbers 24 to 27 index the table from 0, so 25 is the throw to a side. Others are ignored,
      // which also protects the array.
      if (type >= 24 && type <= 27) Tutorial(kTypes[type - 24]);
      break;
    }
    case kMsgInvulnerable:
      if (IntOf(data) != 0) {
        // Ownership is noted only when the player wasn't protected before. Otherwise leaving the
        // kill would take away protection that came from elsewhere.
        if ((p.m_GameplayFlags & SENTIENT_FLAG_ISINVULNERABLE) == 0) {
          p.m_GameplayFlags |= SENTIENT_FLAG_ISINVULNERABLE;
          m_grabFlags |= kGrabMadeInvulnerable;
        }
      } else if ((m_grabFlags & kGrabMadeInvulnerable) != 0) {
        p.m_GameplayFlags &= ~static_cast<std::uint32_t>(SENTIENT_FLAG_ISINVULNERABLE);
        m_grabFlags = static_cast<std::uint16_t>(m_grabFlags & ~kGrabMadeInvulnerable);
      }
      break;
    case kMsgPullupTutorial:
      // Sent on each update of the pull-up, so the flag keeps the tutorial to one message per
      // grab.
      if ((m_grabFlags & kGrabPullupTutorialSent) == 0 && partner != nullptr && partner->m_posture == 0) {
        Tutorial(TUTORIALMSGTYPE_GRABBED_PULLED_UP);
        m_grabFlags |= kGrabPullupTutorialSent;
      }
      break;
    case kMsgPartnerKneels:
      // Kills exist for standing and kneeling victims only, so a victim in another posture is
      // treated as kneeling.
      if (partner != nullptr && partner->m_posture != 0 && partner->m_posture != 1) partner->SetPosture(1);
      break;
    case kMsgKneelingSnap:
      if (partner != nullptr && partner->m_posture == 1) {
        // For a kneeling victim the player moves to fit the victim, which stays where it is.
        p.m_pPairedInfo.m_snapToPaired = 1;
        partner->m_pPairedInfo.m_snapToPaired = 0;
      }
      break;
    case kMsgCrewPlayerCollision:
      if (partner != nullptr && partner->IsHiredCrew()) partner->UsePlayerCollision();
      break;
    case kMsgCrewNPCCollision:
      if (partner != nullptr && partner->IsHiredCrew()) partner->UseNPCCollision();
      break;
    case kMsgKeepLastAttack:
      // Must run before kMsgAttackEntered stores the new state. Recoveries of the quick attacks
      // skip it, so the backup still names the attack before the current one.
      m_pairedBackupState = m_pairedCurrentState;
      break;
    case kMsgImpervious:
      if (partner != nullptr) partner->SetImperviousToGroup(3);
      break;
    case kMsgConsecutiveType:
      p.m_consequtiveAttackType = IntOf(data);
      break;
    case kMsgStandingFlag70:
    case kMsgKneelingFlag70:
      // The two messages share this code and differ in the posture they accept. Attacks that send
      // both mark the victim in either of those postures.
      if (partner != nullptr && partner->m_posture == (id == kMsgStandingFlag70 ? 0 : 1))
        partner->SetBehaviorFlag(kBehaviorStruck, true);
      break;
    case kMsgClearFlag59:
      // Removes the request after it has been acted on; test 79 only reads it.
      p.ClearPlayerFlag(kPlayerFlagNeckSnap);
      break;
    case kMsgNeckSnapBehindPose:
    case kMsgNeckSnapFrontPose:
      // Poses are 28 and 29 from behind, 30 and 31 from the front, the second of each pair for a
      // kneeling victim. RecordExecution turns them into bits 18 to 21 of the second word.
      if (partner != nullptr && (partner->m_posture == 0 || partner->m_posture == 1))
        partner->m_corpsePose =
            static_cast<std::int8_t>((id == kMsgNeckSnapBehindPose ? 28 : 30) + partner->m_posture);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace TULM::Modules
