/*
 * Runs the player's hand-to-hand fight as a table-driven state machine. BuildStateMachine
 * registers the states with their messages and transition tests; during a fight CheckTransition
 * decides when a state may be left, and HandleStateMessage plays the clip, sets the flags and
 * counts the blow for the state entered. The two halves meet in H2HAnimQueue: a test records input
 * there and the attack's enter message clears it. currentH2HState and lastH2HState hold the
 * history that the alternate combo moves depend on. InitializeH2H has to supply a target first,
 * since without one the target-lost test ends the fight.
 */
#include "modules/player/combat/player_h2h_sm.h"

#include <array>
#include <string>
#include <vector>

#include "engine/core/matrix.h"
#include "engine/core/random.h"
#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "gesture/tarvo_callbacks.h"
#include "modules/dialog/chatter_event.h"
#include "modules/item/item.h"
#include "modules/npc/designer_controls/f2f_pressure_settings.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/track_to_position_sm.h"
#include "modules/player/player.h"
#include "modules/player/player_actionable_target_sm.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;
using Common::HashString_SDBM;

using ClipTable = std::array<std::array<std::array<std::uint32_t, PlayerH2HSM::kNumCombatTypes>,
                                        PlayerH2HSM::kNumPostures>,
                             PlayerH2HSM::kNumAttacks>;

// The clip names of the attack rows; the recoveries of the direction and
// gesture attacks add "_Trans".
constexpr const char* kRowNames[25] = {
    "QuickAttackA", "QuickAttackATrans", "QuickAttackB",   "QuickAttackBTrans",       "QuickAttackC",
    "QuickAttackCTrans", "QuickAttackBAlt", "QuickAttackBAltTrans", "QuickAttackCAlt", "QuickAttackCAltTrans",
    "QuickAttackD", "QuickAttackDTrans", "ChargeAttackRightStart", "ChargeAttackRightHold",
    "ChargeAttackRightFinish", "Jab_Left", "Jab_Right", "Cross_Left", "Cross_Right", "Uppercut_Left",
    "Uppercut_Right", "Overhand_Smash", "Melee_1H_Smash", "Kick", "Stomp"};
// Indexed by combat type. The names become suffixes of hashed clip names, so both their order and
// their spelling matter: 0 is unarmed, 1 and 2 are melee weapons, 3 and 4 are guns.
constexpr const char* kCombatTypeNames[PlayerH2HSM::kNumCombatTypes] = {"Unarmed", "Melee1H", "Melee2H",
                                                                        "Firearm1H", "Firearm2H"};

// Which combat types (bit n: type n) a row offers against a standing or
// kneeling (or crouching) target, and against a crawling one; rows 0 to 14
// have one clip for every type against a crawling target.
struct RowAvailability {
  // Read bit by bit, 0x1D (binary 11101) offers a row to types 0, 2, 3 and 4 and leaves out type
  // 1, while 0x05 offers it to types 0 and 2.
  std::uint8_t upright;
  std::uint8_t crawling;
};
// A recovery shares the mask of its attack, so rows from kJabLeftTrans on are first moved back by
// ten. Rows 23 and 24, the kick and the stomp, reach the last return and so exist against a
// crawling target alone.
RowAvailability Availability(int row) {
  const int attack = row >= PlayerH2HSM::kJabLeftTrans ? row - 10 : row;
  if (attack <= 1) return {0x1D, 0x1F};
  if (attack <= 14) return {0x05, 0x1F};
  if (attack == 15) return {0x1C, 0};
  if (attack == 16 || attack == 22) return {0x04, 0};
  if (attack <= 21) return {0x05, 0};
  return {0, 0x05};
}

// Row 25 takes kRowNames[15] and gives "Jab_Left_Trans"; row 3 is below kJabLeftTrans and gives
// "QuickAttackBTrans" as it stands in the list.
std::string RowName(int row) {
  return row >= PlayerH2HSM::kJabLeftTrans ? std::string(kRowNames[row - 10]) + "_Trans" : kRowNames[row];
}

// The project's clip names fill the table; rows 0 and 15 are the
// character set's own clips.
ClipTable BuildClipTable() {
  // Zero-initialised on purpose: a cell that no mask bit fills stays 0, and 0 is what the callers
  // of AttackClip read as "no such attack".
  ClipTable t{};
  for (int row = 0; row < PlayerH2HSM::kNumAttacks; ++row) {
    const RowAvailability a = Availability(row);
    const std::string base = "H2H_" + RowName(row);
    for (int type = 0; type < PlayerH2HSM::kNumCombatTypes; ++type) {
      const std::string suffix = std::string("_") + kCombatTypeNames[type];
      if ((a.upright & (1u << type)) != 0) {
        t[row][0][type] = HashString_SDBM((base + "_Standing" + suffix).c_str());
        // Posture 4 shares the kneeling clips. Row 2 with type 2 hashes
        // "H2H_QuickAttackB_Standing_Melee2H" for posture 0 and
        // "H2H_QuickAttackB_Kneeling_Melee2H" for postures 1 and 4.
        t[row][1][type] = t[row][4][type] = HashString_SDBM((base + "_Kneeling" + suffix).c_str());
      }
      if ((a.crawling & (1u << type)) != 0) {
        // Up to kChargeFinish the name carries no weapon suffix, so all five types get the same
        // hash, for instance that of "H2H_QuickAttackB_Crawling". The kick keeps the suffix, as in
        // "H2H_Kick_Crawling_Unarmed".
        const std::string name = row <= PlayerH2HSM::kChargeFinish ? base + "_Crawling" : base + "_Crawling" + suffix;
        t[row][2][type] = t[row][3][type] = HashString_SDBM(name.c_str());
      }
    }
  }
  // These assignments have to follow the loop, which has already filled rows 0 and 15 with hashes
  // of built names; run earlier, they would be overwritten.
  t[0][0] = {0x70CCD1DC, 0, 0xCF1EA6F7, 0xD311A803, 0x84686A42};
  t[0][1] = t[0][4] = {0x2ACDB9E0, 0, 0xCF1EA6F7, 0x44A5DEFD, 0xF5FCA13C};
  t[0][2] = t[0][3] = {0x00670180, 0x00670180, 0x00670180, 0x00670180, 0x00670180};
  t[15][0] = {0, 0, 0xDE42F8D4, 0xD311A803, 0x84686A42};
  t[15][1] = t[15][4] = {0, 0, 0xDE42F8D4, 0x44A5DEFD, 0xF5FCA13C};
  // Emptied for both crawling postures, so AttackClip reports no left jab against a crawling
  // target for any combat type.
  t[15][2] = t[15][3] = {};
  return t;
}

// Built at the first call and kept from then on, so the string building and hashing is paid for
// once and the returned reference stays valid between calls.
const ClipTable& Clips() {
  static const ClipTable table = BuildClipTable();
  return table;
}

// [target posture][combat type]: whether the quick-attack combo may go on.
constexpr bool kComboValidity[PlayerH2HSM::kNumPostures][PlayerH2HSM::kNumCombatTypes] = {
    {true, false, true, false, false},
    {true, false, true, false, false},
    {true, true, true, true, true},
    {true, true, true, true, true},
    {false, false, false, false, false}};

// The three unarmed quick attacks A against a standing target: {attack, recovery}.
constexpr std::uint32_t kQuickAttackAStanding[3][2] = {
    {0x70CCD1DC, 0x82365B25}, {0x2228BB6F, 0x88CBB838}, {0x2228BB70, 0x5EF6A6B9}};

// [variant][target posture]: the unarmed jabs and their recoveries.
constexpr std::uint32_t kH2HJabLeft[3][5] = {{0x9F0A8902, 0x109EBFFC, 0, 0, 0x109EBFFC},
                                          {0x9F0A8903, 0x109EBFFD, 0, 0, 0x109EBFFD},
                                          {0x9F0A8904, 0x109EBFFE, 0, 0, 0x109EBFFE}};
// The zeros at postures 2 and 3 mean there is no clip; HandleDirectionAttack gives up on a clip of
// 0 before it counts a blow.
constexpr std::uint32_t kH2HJabRight[3][5] = {{0x2A3CAF05, 0x54B0368B, 0, 0, 0x54B0368B},
                                           {0x2A3CAF06, 0x54B0368C, 0, 0, 0x54B0368C},
                                           {0x2A3CAF07, 0x54B0368D, 0, 0, 0x54B0368D}};
// Indexed by the same variant as the attack tables, so a recovery has to use the number stored
// when the jab was chosen. Another variant would join two clips that do not belong together.
constexpr std::uint32_t kJabTransLeft[3][5] = {{0xFFD0F94B, 0x07A11945, 0, 0, 0x07A11945},
                                               {0xD5FBE7CC, 0xDDCC07C6, 0, 0, 0xDDCC07C6},
                                               {0xAC26D64D, 0xB3F6F647, 0, 0, 0xB3F6F647}};
constexpr std::uint32_t kJabTransRight[3][5] = {{0x81EAEACE, 0x8E1CC954, 0, 0, 0x8E1CC954},
                                                {0x5815D94F, 0x6447B7D5, 0, 0, 0x6447B7D5},
                                                {0x2E40C7D0, 0x3A72A656, 0, 0, 0x3A72A656}};

// Controller events (indices of the player's event table).
constexpr int kEventQuickA = 6, kEventQuickB = 7, kEventQuickC = 8, kEventCombo = 9, kEventChargeStart = 10,
              kEventChargeHold = 11, kEventChargeFinish = 13;

// Gestures, by the name hash the recogniser answers to.
constexpr std::uint32_t G(const char* name) { return HashString_SDBM(name); }
// EngageH2HValid accepts any one of these without looking at the weapon held. Which gesture suits
// which combat type is sorted out later by InputPresent, through kSlotGestures.
constexpr std::uint32_t kEngageGestures[] = {
    G("Jab_Left"),        G("Jab_Right"),          G("Cross_Left"),           G("Cross_Right"),
    G("Uppercut_Left"),   G("Uppercut_Right"),     G("Overhand_Smash"),       G("Swing_Left"),
    G("Swing_Right"),     G("Swing_Overhead_2hand"), G("Swing_Overhead_1hand"), G("Clavicle_Left"),
    G("Clavicle_Right"),  G("Jab_Gut"),            G("ChargeAttackRightStart"), G("Kick"),
    G("Stomp"),           G("Pistol_Whip"),        G("Weapon_Butt_Attack")};
// Per input slot 3 to 12: the unarmed gesture and the two-handed melee one
// (0: none).
constexpr std::uint32_t kSlotGestures[PlayerH2HSM::kNumInputSlots][2] = {
    {0, 0},
    {0, 0},
    {0, 0},
    {G("Jab_Left"), 0},
    {G("Jab_Right"), G("Jab_Gut")},
    {G("Cross_Left"), G("Swing_Left")},
    {G("Cross_Right"), G("Swing_Right")},
    {G("Uppercut_Left"), G("Clavicle_Left")},
    {G("Uppercut_Right"), G("Clavicle_Right")},
    {G("Overhand_Smash"), G("Swing_Overhead_2hand")},
    {0, G("Swing_Overhead_1hand")},
    {G("Kick"), G("Kick")},
    {G("Stomp"), G("Stomp")}};

// Player flags.
constexpr int kPlayerFlagTargetLocked = 4;
// Raised while a charge is being held. The exit messages of both hold states lower it, and so does
// the destructor.
constexpr int kPlayerFlagCharging = 13;
constexpr int kBehaviorItemDrawn = Sentient::kBehaviorItemDrawn;
// Item categories and flags that keep the player from a fist fight.
constexpr std::uint8_t kCategoryFirearm = 1, kCategoryNoH2H = 6;
constexpr std::uint16_t kItemFlagNoH2H = 0x4;
// The upper-body behaviours the fight switches off; the logical bit it clears.
constexpr std::uint32_t kUpperBodyOff = 0x1F;
// The constructor clears this bit in the logical behaviours after saving the whole mask, and the
// destructor puts back what was saved.
constexpr std::uint32_t kLogicalOff = 0x4;
// The unlock bits of quick attack D: standing, then other postures.
constexpr std::uint32_t kUnlockD[2][2] = {{0x4, 0x2}, {0x20, 0x10}};
// The track child's flags, and how far (radians) the target may face away
// and still count as facing the player.
constexpr unsigned kTrackFlags = 12;
// A quarter turn to either side, so the half space the target looks into counts as its front.
constexpr float kFacingAngle = 1.5707963705062866f;
constexpr float kTrackGroundDiff = 0.1f;

// In the builder's lists below a message with an int rides as
// id * 1000 + int + 1.
constexpr std::uint32_t IntMessage(std::uint32_t id, int value) {
  // The added 1 keeps the remainder above zero for a value of 0. Id 50 with value 5 becomes 50006,
  // which AddMessage splits into 50 and 5. Values therefore have to lie between 0 and 998.
  return id * 1000 + static_cast<std::uint32_t>(value + 1);
}
void AddMessage(Framework::SMBuilderState& s, std::uint32_t m, void (Framework::SMBuilderState::*plain)(std::uint32_t),
                void (Framework::SMBuilderState::*withInt)(std::uint32_t, std::uint32_t, std::uint32_t)) {
  // A number from 1000 up is taken as packed, so the id of a plain message has to stay below 1000
  // or it would be split in two.
  if (m >= 1000)
    (s.*withInt)(m / 1000, m % 1000 - 1, 4);
  else
    (s.*plain)(m);
}

// Callers test the result before using it, because the target of a fight need not be an NPC.
NPC* AsNPC(Framework::Entity* e) { return Framework::_QueryInterface<NPC>(e, NPC::kInterfaceId); }

// The value -1 counts as a recovery too, so with no attack recorded HasContactTimeElapsed lets
// queued input through at once.
bool IsRecovery(int attack) {
  return attack == -1 || attack == 1 || attack == 3 || attack == 5 || attack == 7 ||
         (attack >= PlayerH2HSM::kJabLeftTrans && attack <= PlayerH2HSM::kStompTrans);
}

// The test pair of the direction or gesture attack family of an attack.
bool SameFamily(int attack, std::uint32_t transID) {
  // Left and right of one kind form a family: from a left jab (15) tests 38 and 39 match. The
  // single moves match one test by offset, for example the kick, 23 + 23 = 46.
  switch (attack) {
    case 15:
    case 16:
      return transID == 38 || transID == 39;
    case 17:
    case 18:
      return transID == 40 || transID == 41;
    case 19:
    case 20:
      return transID == 42 || transID == 43;
    default:
      return transID == static_cast<std::uint32_t>(attack + 23);
  }
}

}  // namespace

// The table's state names in their order, for the report of state changes.
std::vector<const char*> PlayerH2HSM::s_stateNames;

// Handed to CompileAndRegister, so the state machine system can create this machine from its
// registered id.
StateMachineSys::StateMachine* S_PlayerH2HSM_FactoryFn(std::uint32_t tableId,
                                                       StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerH2HSM>(tableId, params);
}

// An index out of range gives the same 0 as an empty cell, so callers can pass an unchecked
// posture or type and need to test for nothing but 0.
std::uint32_t PlayerH2HSM::AttackClip(int attack, int posture, int combatType) {
  if (attack < 0 || attack >= kNumAttacks || posture < 0 || posture >= kNumPostures || combatType < 0 ||
      combatType >= kNumCombatTypes)
    return 0;
  return Clips()[attack][posture][combatType];
}

// Gates quick attacks B and C and the combo tests, but not quick attack A. Posture 4 refuses every
// type; the crawling postures accept them all.
bool PlayerH2HSM::ComboValid(int posture, int combatType) {
  return posture >= 0 && posture < kNumPostures && combatType >= 0 && combatType < kNumCombatTypes &&
         kComboValidity[posture][combatType];
}

// With no player nothing is saved or changed, and the destructor returns on the same condition, so
// the stored masks are never restored unset.
PlayerH2HSM::PlayerH2HSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  if (m_pPlayer == nullptr) return;
  // Each mask is saved before it is altered. Saved afterwards, it would lack the bits that were
  // just switched off, and the destructor could not bring them back.
  m_storedUpperBodyBehaviors = m_pUpperBodyInfo->m_EnabledBehaviors;
  m_pUpperBodyInfo->Disable(kUpperBodyOff);
  m_storedLogicalBehaviors = m_pLogicalInfo->m_EnabledBehaviors;
  m_pLogicalInfo->m_EnabledBehaviors &= ~kLogicalOff;
  // Clears what an earlier fight may have left set, so no blow counts as running or blocked before
  // the first attack begins.
  for (int flag : {kBehaviorQuickAttack, kBehaviorCombo, kBehaviorChargedAttack, kBehaviorPunchBlocked})
    m_pPlayer->SetBehaviorFlag(flag, false);
}

PlayerH2HSM::~PlayerH2HSM() {
  if (m_pPlayer == nullptr) return;
  m_pUpperBodyInfo->Enable(m_storedUpperBodyBehaviors);
  // Restores by OR: bits that were on before the fight come back, and bits switched on in the
  // meantime are left alone.
  m_pLogicalInfo->m_EnabledBehaviors |= m_storedLogicalBehaviors;
  m_currentTarget = nullptr;
  for (int flag : {kBehaviorQuickAttack, kBehaviorCombo, kBehaviorChargedAttack, kBehaviorPunchBlocked})
    m_pPlayer->SetBehaviorFlag(flag, false);
  // The machine can go away in the middle of a blow or a hold, so weapon collision and the
  // charging flag are taken down here as well as in the exit messages.
  m_pPlayer->DisableAllWeaponCollision();
  m_pPlayer->SetPlayerFlag(kPlayerFlagCharging, false);
}

StateMachineSys::StateMachine* PlayerH2HSM::Update(Context context, float dt, std::uint32_t actorFlags,
                                                  std::uint32_t& changedDepth, std::uint32_t depth) {
  // Passes on the list of names gathered while the table was built, which is what lets a change of
  // state be reported by name.
  return UpdateReportingStates(context, dt, actorFlags, changedDepth, depth, "h2h", s_stateNames, false);
}

void PlayerH2HSM::BuildStateMachine() {
  if (StateTableBuiltOrNoManager(kTableName)) return;
  // Emptied before the build, since add appends to it; old entries would shift the names against
  // the state numbers.
  s_stateNames.clear();
  Framework::SMBuilder builder(kTableName, Common::DefaultIAllocator::GetSingletonPtr());
  using Framework::SMBuilderState;
  struct Trans {
    const char* to;
    std::uint32_t test;
  };
  // Adds one state with its messages and transitions. A false return makes the builder function
  // leave before CompileAndRegister, so an incomplete table is not registered.
  const auto add = [&builder](const char* name, std::initializer_list<std::uint32_t> enter,
                              std::initializer_list<std::uint32_t> update, std::initializer_list<std::uint32_t> exit,
                              const std::vector<Trans>& transitions) -> bool {
    SMBuilderState* s = builder.AddState(name, -1);
    if (s == nullptr) return false;
    // Recorded in the same step as AddState, which keeps the position in this list equal to the
    // state's place in the table.
    s_stateNames.push_back(name);
    for (std::uint32_t m : enter) AddMessage(*s, m, &SMBuilderState::AddEnterMessage, &SMBuilderState::AddIntEnterMessage);
    // Update messages go in as they are, without the unpacking that the enter and exit lists get,
    // so a number made by I() must not be put in an update list.
    for (std::uint32_t m : update) s->AddUpdateMessage(m);
    for (std::uint32_t m : exit) AddMessage(*s, m, &SMBuilderState::AddExitMessage, &SMBuilderState::AddIntExitMessage);
    // The order of a list carries meaning: where two tests read the same input, the narrower one
    // is placed first.
    for (const Trans& t : transitions) s->AddTransition(t.to, t.test);
    return true;
  };
  const auto I = [](std::uint32_t id, int value) { return IntMessage(id, value); };
  constexpr std::uint32_t kAlways = StateMachineSys::kTestAlways;
  constexpr std::uint32_t kDone = Framework::AnimateStateMachine::kTestAnimDone;
  constexpr std::uint32_t kStick = PlayerSM::kTestLeftStickPushed;
  constexpr std::uint32_t kMinor = PlayerSM::kMsgIgnoreMinorVariants;
  constexpr std::uint32_t kWeaponsOff = PlayerSM::kMsgDisableWeaponCollision;
  constexpr std::uint32_t kTerminate = StateMachineSys::kMsgTerminate;

  // Position i ties together four things: this state, the test kTestJabLeft + i, the message
  // kMsgJabLeft + i and the clip row 15 + i. Moving a name means moving all of them.
  static constexpr const char* kAttackStates[10] = {"Jab_Left",      "Jab_Right",      "Cross_Left",
                                                    "Cross_Right",   "Uppercut_Left",  "Uppercut_Right",
                                                    "Overhand_Smash", "Melee_1H_Smash", "Kick", "Stomp"};
  // The builder keeps the names it is given, so they are literals.
  static constexpr const char* kRecoveryStates[10] = {
      "Jab_Left_Trans",      "Jab_Right_Trans",      "Cross_Left_Trans",     "Cross_Right_Trans",
      "Uppercut_Left_Trans", "Uppercut_Right_Trans", "Overhand_Smash_Trans", "Melee_1H_Smash_Trans",
      "Kick_Trans",          "Stomp_Trans"};
  // The ten attacks as a state offers them: all but those in the mask
  // (bit n: attack state n + 1).
  const auto attacks = [](unsigned except) {
    // A mask of 1 << 4 drops entry 4, so the list has every attack but "Uppercut_Left"; a mask of
    // 0 gives all ten.
    std::vector<Trans> t;
    for (int i = 0; i < 10; ++i)
      if ((except & (1u << i)) == 0) t.push_back({kAttackStates[i], static_cast<std::uint32_t>(kTestJabLeft + i)});
    return t;
  };
  // 0: Valid.
  {
    // A lost target is tested first. The firearm test comes before the quick attacks, which sends
    // a player with a drawn gun to the gun butt states instead of the fist combo.
    std::vector<Trans> t = {{"Terminate", kTestTargetLost}, {"PistolWhipValid", kTestFirearm},
                            {"QuickAttackA", kTestQuickA},  {"QuickAttackB", kTestQuickB},
                            {"QuickAttackC", kTestQuickC},  {"ChargeAttackRightStart", kTestCharge}};
    for (const Trans& a : attacks(0)) t.push_back(a);
    // Stands last as the fallback: a fight that was entered but matches no attack ends here
    // instead of waiting.
    t.push_back({"Terminate", kAlways});
    if (!add("Valid", {I(kMinor, 0)}, {}, {}, t)) return;
  }
  // 1 to 10: the direction and gesture attacks. An uppercut and the stomp
  // do not follow themselves; the overhand smash is followed by neither it
  // nor the right uppercut, the kick by neither it nor the one-handed smash.
  static constexpr unsigned kExcept[10] = {0, 0, 0, 0, 1u << 4, 1u << 5, (1u << 5) | (1u << 6), 0,
                                           (1u << 7) | (1u << 8), 1u << 9};
  for (int i = 0; i < 10; ++i) {
    const char* trans = kRecoveryStates[i];
    // The other attacks are offered ahead of the recovery, so a queued follow-up replaces the
    // recovery clip when both could be taken.
    std::vector<Trans> t = {{"Terminate", kTestTargetLost}};
    for (const Trans& a : attacks(kExcept[i])) t.push_back(a);
    t.push_back({trans, kDone});
    t.push_back({trans, kTestCombatOff});
    // The attack message starts the clip before kMsgAttackSpeed has run for this state. The clip
    // therefore begins at the speed held before and is corrected when the speed message arrives.
    if (!add(kAttackStates[i],
             {static_cast<std::uint32_t>(kMsgJabLeft + i), kMsgTrackToPos, I(kMsgAttackStart, 5), I(kMsgAttackSpeed, 5)},
             {}, {}, t))
      return;
  }
  // 11 to 20: their recoveries. The smash's recovery offers neither the
  // kick nor the stomp.
  for (int i = 0; i < 10; ++i) {
    std::vector<Trans> t = {{"Terminate", kTestTargetLost}};
    for (const Trans& a : attacks(i == 6 ? (1u << 8) | (1u << 9) : 0)) t.push_back(a);
    // Offered as an exit from the recoveries but not from the attacks themselves, so a charge
    // cannot cut off a direction or gesture blow.
    t.push_back({"ChargeAttackRightStart", kTestChargeAgain});
    t.push_back({"Terminate", kStick});
    t.push_back({"Terminate", kDone});
    t.push_back({"Terminate", kTestCombatOff});
    if (!add(kRecoveryStates[i], {static_cast<std::uint32_t>(kMsgJabLeftTrans + i), kMsgTrackToPos}, {}, {}, t))
      return;
  }
  // 21 to 32: the quick-attack combo.
  if (!add("QuickAttackA", {I(kMinor, 0), kMsgKeepLastState, I(kMsgAttackSpeed, 0), kMsgQuickA, kMsgTrackToPos,
                            I(kMsgAttackStart, 0)},
           {}, {kWeaponsOff, I(kMsgAttackRecovery, 0)},
           {{"BlockStun", kTestPunchBlocked}, {"QuickAttackB", kTestCombo}, {"QuickAttackC", kTestQuickC},
            {"QuickAttackB", kTestQuickB}, {"ChargeAttackRightStart", kTestChargeAgain},
            {"QuickAttackATrans", kDone}, {"QuickAttackATrans", kTestCombatOff}}))
    return;
  // The recovery repeats the follow-ups of its attack, which gives the player a second window for
  // going on. Pushing the left stick ends the fight early.
  if (!add("QuickAttackATrans", {kMsgQuickATrans}, {}, {},
           {{"QuickAttackB", kTestCombo}, {"QuickAttackC", kTestQuickC}, {"QuickAttackB", kTestQuickB},
            {"ChargeAttackRightStart", kTestChargeAgain}, {"Terminate", kStick}, {"Terminate", kDone},
            {"Terminate", kTestCombatOff}}))
    return;
  // kMsgKeepLastState has to come before kMsgQuickB, which overwrites currentH2HState, and
  // kMsgAttackSpeed before it too, so that the clip starts at the new speed.
  if (!add("QuickAttackB", {I(kMinor, 0), kMsgKeepLastState, I(kMsgAttackSpeed, 1), kMsgQuickB, kMsgTrackToPos,
                            I(kMsgAttackStart, 1)},
           {}, {kWeaponsOff, I(kMsgAttackRecovery, 1)},
           {{"BlockStun", kTestPunchBlocked}, {"QuickAttackB", kTestQuickB}, {"QuickAttackC", kTestCombo},
            {"QuickAttackCAlt", kTestCAlt}, {"QuickAttackC", kTestQuickC},
            {"ChargeAttackRightStart", kTestChargeAgain}, {"QuickAttackBTrans", kDone},
            {"QuickAttackBTrans", kTestCombatOff}}))
    return;
  if (!add("QuickAttackBTrans", {kMsgQuickBTrans}, {}, {},
           {{"QuickAttackB", kTestQuickB}, {"QuickAttackC", kTestCombo}, {"QuickAttackCAlt", kTestCAlt},
            {"QuickAttackC", kTestQuickC}, {"ChargeAttackRightStart", kTestChargeAgain}, {"Terminate", kStick},
            {"Terminate", kDone}, {"Terminate", kTestCombatOff}}))
    return;
  // kTestComboCAlt stands before kTestCombo because both read the same event and queue. With the
  // order turned round, the plain combo would win and the alternate C could not be reached by the
  // combo button.
  if (!add("QuickAttackBAlt", {I(kMinor, 0), kMsgKeepLastState, I(kMsgAttackSpeed, 1), kMsgQuickBAlt,
                               kMsgTrackToPos, I(kMsgAttackStart, 1)},
           {}, {kWeaponsOff, I(kMsgAttackRecovery, 1)},
           {{"BlockStun", kTestPunchBlocked}, {"QuickAttackB", kTestQuickB}, {"QuickAttackCAlt", kTestComboCAlt},
            {"QuickAttackA", kTestCombo}, {"QuickAttackCAlt", kTestCAlt}, {"QuickAttackC", kTestQuickC},
            {"ChargeAttackRightStart", kTestChargeAgain}, {"QuickAttackBAltTrans", kDone},
            {"QuickAttackBAltTrans", kTestCombatOff}}))
    return;
  if (!add("QuickAttackBAltTrans", {kMsgQuickBAltTrans}, {}, {},
           {{"QuickAttackB", kTestQuickB}, {"QuickAttackCAlt", kTestComboCAlt}, {"QuickAttackA", kTestCombo},
            {"QuickAttackCAlt", kTestCAlt}, {"QuickAttackC", kTestQuickC},
            {"ChargeAttackRightStart", kTestChargeAgain}, {"Terminate", kStick}, {"Terminate", kDone},
            {"Terminate", kTestCombatOff}}))
    return;
  // Following kTestCombo alone from A gives B, C, then the alternate B; from there it is the
  // alternate C if the overhead smash setting is 1, otherwise A again. The alternate C also
  // returns to A.
  if (!add("QuickAttackC", {I(kMinor, 0), kMsgKeepLastState, I(kMsgAttackSpeed, 2), kMsgQuickC, kMsgTrackToPos,
                            I(kMsgAttackStart, 2)},
           {}, {kWeaponsOff, I(kMsgAttackRecovery, 2)},
           {{"BlockStun", kTestPunchBlocked}, {"QuickAttackBAlt", kTestBAlt}, {"QuickAttackB", kTestQuickB},
            {"QuickAttackC", kTestQuickC}, {"QuickAttackBAlt", kTestCombo},
            {"ChargeAttackRightStart", kTestChargeAgain}, {"QuickAttackCTrans", kDone},
            {"QuickAttackCTrans", kTestCombatOff}}))
    return;
  // kTestBAlt is listed ahead of kTestQuickB for the same reason as in the attack: both use input
  // slot 1, and only the first also looks at the history.
  if (!add("QuickAttackCTrans", {kMsgQuickCTrans}, {}, {},
           {{"QuickAttackBAlt", kTestBAlt}, {"QuickAttackB", kTestQuickB}, {"QuickAttackC", kTestQuickC},
            {"QuickAttackBAlt", kTestCombo}, {"ChargeAttackRightStart", kTestChargeAgain}, {"Terminate", kStick},
            {"Terminate", kDone}, {"Terminate", kTestCombatOff}}))
    return;
  // Shared by the alternate C and its smash version, so both of them run on into
  // "QuickAttackCAltTrans".
  const std::vector<Trans> cAlt = {{"BlockStun", kTestPunchBlocked}, {"QuickAttackBAlt", kTestBAlt},
                                             {"QuickAttackA", kTestCombo},        {"QuickAttackC", kTestQuickC},
                                             {"ChargeAttackRightStart", kTestChargeAgain},
                                             {"QuickAttackCAltTrans", kDone},
                                             {"QuickAttackCAltTrans", kTestCombatOff}};
  const std::vector<Trans> cAltTrans = {{"QuickAttackBAlt", kTestBAlt}, {"QuickAttackA", kTestCombo},
                                                  {"QuickAttackC", kTestQuickC},
                                                  {"ChargeAttackRightStart", kTestChargeAgain},
                                                  {"Terminate", kStick}, {"Terminate", kDone},
                                                  {"Terminate", kTestCombatOff}};
  if (!add("QuickAttackCAlt", {I(kMinor, 0), kMsgKeepLastState, I(kMsgAttackSpeed, 2), kMsgQuickCAlt,
                               kMsgTrackToPos, I(kMsgAttackStart, 2)},
           {}, {kWeaponsOff, I(kMsgAttackRecovery, 2)}, cAlt))
    return;
  if (!add("QuickAttackCAltTrans", {kMsgQuickCAltTrans}, {}, {}, cAltTrans)) return;
  // Nothing leads to the smash version of C or to D; they keep their places.
  if (!add("QuickAttackCAltSmash", {I(kMinor, 0), kMsgKeepLastState, I(kMsgAttackSpeed, 2), kMsgQuickCAltSmash,
                                    kMsgTrackToPos, I(kMsgAttackStart, 2)},
           {}, {kWeaponsOff, I(kMsgAttackRecovery, 2)}, cAlt))
    return;
  if (!add("QuickAttackCAltSmashTrans", {kMsgQuickCAltSmashTrans}, {}, {}, cAltTrans)) return;
  // 33 to 35: the butt of a drawn gun.
  if (!add("PistolWhipValid", {}, {}, {}, {{"PistolWhip", kTestPistolWhip}, {"Terminate", kAlways}})) return;
  // Uses the message of quick attack A, whose row 0 holds clips for the two gun types. No attack
  // is offered from here, so a gun butt blow stands alone.
  if (!add("PistolWhip", {I(kMinor, 0), I(kMsgAttackSpeed, 0), kMsgQuickA, kMsgTrackToPos, I(kMsgAttackStart, 0)},
           {}, {kWeaponsOff, I(kMsgAttackRecovery, 0)},
           {{"BlockStun", kTestPunchBlocked}, {"PistolWhipTrans", kDone}, {"PistolWhipTrans", kTestCombatOff}}))
    return;
  if (!add("PistolWhipTrans", {kMsgQuickATrans}, {}, {},
           {{"Terminate", kStick}, {"Terminate", kDone}, {"Terminate", kTestCombatOff}}))
    return;
  // 36, 37: quick attack D.
  if (!add("QuickAttackD", {kMsgKeepLastState, I(kMsgAttackSpeed, 3), kMsgQuickD, kMsgTrackToPos,
                            I(kMsgAttackStart, 3)},
           {}, {kWeaponsOff, I(kMsgAttackRecovery, 3)},
           {{"BlockStun", kTestPunchBlocked}, {"QuickAttackA", kTestCombo}, {"QuickAttackB", kTestQuickB},
            {"QuickAttackC", kTestQuickC}, {"ChargeAttackRightStart", kTestCharge}, {"QuickAttackDTrans", kDone},
            {"QuickAttackDTrans", kTestCombatOff}}))
    return;
  if (!add("QuickAttackDTrans", {kMsgQuickDTrans}, {}, {},
           {{"QuickAttackA", kTestCombo}, {"QuickAttackB", kTestQuickB}, {"QuickAttackC", kTestQuickC},
            {"ChargeAttackRightStart", kTestCharge}, {"Terminate", kStick}, {"Terminate", kDone},
            {"Terminate", kTestCombatOff}}))
    return;
  // 38 to 42: the charged right-hand attack and its power version.
  if (!add("ChargeAttackRightStart", {kMsgKeepLastState, I(kMsgAttackSpeed, 4), kMsgChargeStart, I(kMinor, 1)}, {},
           {},
           {{"ChargeAttackRightFinish", kTestChargeFinish}, {"QuickAttackA", kTestQuickA},
            {"QuickAttackB", kTestQuickB}, {"QuickAttackC", kTestQuickC}, {"ChargeAttackRightHold", kDone},
            {"ChargeAttackRightHold", kTestCombatOff}}))
    return;
  // The enter message sets the charge time to zero and the update message adds to it, so the time
  // counts from the start of this hold.
  if (!add("ChargeAttackRightHold", {kMsgKeepLastState, kMsgChargeHold, kMsgWindUpChatter, kMsgChargingOn},
           {kMsgChargeTime, kMsgChargePressure}, {kMsgChargingOff, I(kMinor, 0)},
           {{"ChargeAttackPowerRightHold", kTestPowerCharge}, {"ChargeAttackRightFinish", kTestChargeFinish},
            {"QuickAttackA", kTestQuickA}, {"QuickAttackB", kTestQuickB}, {"QuickAttackC", kTestQuickC},
            {"Terminate", kTestChargeReleased}, {"Terminate", kTestCombatOff}, {"Terminate", kTestTargetLost}}))
    return;
  // Leaving the ordinary hold sends kMinor with 0, so this state has to send 1 again on entry. The
  // charge time is not reset and carries on from the ordinary hold.
  if (!add("ChargeAttackPowerRightHold",
           {I(kMinor, 1), kMsgKeepLastState, kMsgPowerHold, kMsgWindUpChatter, kMsgChargingOn},
           {kMsgChargeTime, kMsgChargePressure}, {kMsgChargingOff, I(kMinor, 0)},
           {{"ChargeAttackPowerRightFinish", kTestChargeFinish}, {"QuickAttackA", kTestQuickA},
            {"QuickAttackB", kTestQuickB}, {"QuickAttackC", kTestQuickC}, {"Terminate", kTestChargeReleased},
            {"Terminate", kTestCombatOff}, {"Terminate", kTestTargetLost}}))
    return;
  // There is no recovery state after a charged blow: when its clip is done, the fight ends unless
  // a follow-up or a new charge was taken.
  const std::vector<Trans> finish = {{"BlockStun", kTestPunchBlocked},  {"QuickAttackB", kTestQuickB},
                                               {"QuickAttackC", kTestQuickC},     {"QuickAttackA", kTestCombo},
                                               {"ChargeAttackRightStart", kTestChargeAgain},
                                               {"Terminate", kDone},              {"Terminate", kTestCombatOff}};
  if (!add("ChargeAttackRightFinish",
           {I(kMinor, 0), kMsgKeepLastState, kMsgChargeFinish, I(kMsgAttackStart, 4), kMsgTrackToPos}, {},
           {kWeaponsOff, I(kMsgAttackRecovery, 4)}, finish))
    return;
  if (!add("ChargeAttackPowerRightFinish",
           {I(kMinor, 0), kMsgKeepLastState, kMsgPowerFinish, I(kMsgAttackStart, 4), kMsgTrackToPos}, {},
           {kWeaponsOff, I(kMsgAttackRecovery, 4)}, finish))
    return;
  // 43, 44.
  if (!add("BlockStun", {kMsgBlockStun}, {}, {}, {{"Terminate", kAlways}})) return;
  if (!add("Terminate", {I(kMinor, 0), kTerminate}, {}, {}, {})) return;
  // Reached after every state has been added. From here on the table can be found by its id, and
  // machines are made through the factory function.
  builder.CompileAndRegister(kStateMachineID, &S_PlayerH2HSM_FactoryFn, "PlayerH2HSM");
}

// Needs a fresh attack input and a target before it looks at what the player holds. Bare hands
// then pass at once; a held item can forbid the fight, and a drawn gun can win it back.
bool PlayerH2HSM::EngageH2HValid(const Player& player, Framework::Entity* pTarget) {
  bool attack = false;
  for (int e : {kEventQuickA, kEventQuickB, kEventQuickC, kEventChargeStart})
    attack = attack || player.IsEventJustTriggered(player.GetEventHash(e));
  for (std::uint32_t g : kEngageGestures)
    attack = attack || KZ::Tarvo::IsGestureTriggered(static_cast<int>(g));
  if (!attack || pTarget == nullptr) return false;
  bool result = true;
  const Item* item = player.m_pActiveItem.Get();
  const bool drawn = item != nullptr && player.GetBehaviorFlag(kBehaviorItemDrawn);
  const bool disposable = player.m_pDisposableAttackItem.Get() != nullptr;
  // Past this line either an item is drawn or a disposable attack item is present, and the next
  // test relies on that.
  if (!drawn && !disposable) return result;
  // The order protects the pointer: if nothing is drawn, disposable is true here and the test ends
  // before item, which may be null, is read.
  if (disposable || item->m_itemCategory == kCategoryFirearm || item->m_itemCategory == kCategoryNoH2H ||
      (item->m_itemFlags & kItemFlagNoH2H) != 0)
    result = false;
  const Sentient* target = Framework::_QueryInterface<Sentient>(pTarget, Sentient::kInterfaceId);
  if (target == nullptr || !drawn || item->m_itemCategory != kCategoryFirearm || disposable) return result;
  const bool inRange = player.CheckEntityRange(pTarget, player.m_trackMaxDistance);
  // Two exceptions allow a drawn gun after all, both within track distance: a target in one of the
  // crawling postures, or a pistol whip setting of exactly 1.
  if ((target->m_posture == 2 || target->m_posture == 3) && inRange) result = true;
  if (player.m_playerSettings.m_pistolWhipTuner == 1.0f && inRange) result = true;
  return result;
}

// Chooses the opponent and arms the input. The face-to-face target takes precedence over the
// player's current target of interest while that behaviour is on.
void PlayerH2HSM::InitializeH2H() {
  if (m_pPlayer == nullptr) return;
  Framework::Entity* target = m_pPlayer->m_EOITarget;
  if (m_pPlayer->GetBehaviorFlag(kBehaviorInF2F)) target = m_pPlayer->F2FTarget();
  // Without a target only the targeting data is brought up to date. No opponent is set, so
  // kTestTargetLost is what ends such a machine.
  if (target == nullptr) {
    m_targetingInfo.m_mode = 0;
    m_targetingInfo.m_inputFlags = 0;
    TargetingManager::FillPositionAndAngles(*m_pPlayer, m_targetingInfo, true);
    TargetingManager::Update(m_targetingInfo);
    return;
  }
  if (const Sentient* s = Framework::_QueryInterface<Sentient>(target, Sentient::kInterfaceId)) {
    m_h2hFlags |= kFlagTargetIsSentient;
    // Noted now so that the first message does not see a change of posture and clear the attack
    // counters for no reason.
    m_lastFrameTargetPosture = s->m_posture;
  } else {
    m_lastFrameTargetPosture = 0;
  }
  // Arms every slot, so input that is already held when the fight starts counts as a new press.
  for (bool& keep : H2HKeepCheckingAttackEvents) keep = true;
  m_currentTarget = target;
  // The copy is compared with m_currentTarget in kTestTargetLost, so a change to another opponent
  // ends the fight just as a vanished one does.
  m_currentTargetBackup = target;
}

// Asks anew at every call and can give null, so callers check the result even when
// kFlagTargetIsSentient is set.
Sentient* PlayerH2HSM::TargetSentient() const {
  return Framework::_QueryInterface<Sentient>(m_currentTarget.Get(), Sentient::kInterfaceId);
}

// targetPosture is not written when the player is armed and there is no sentient target, so
// callers have to set it beforehand. CheckTransition and HandleStateMessage both start it at 0.
void PlayerH2HSM::GetModifiers(int* playerCombatType, signed char* targetPosture) const {
  // Turns the animation system's order into the combat type: 1 and 2 become the guns 3 and 4,
  // while 3 and 4 become the melee types 1 and 2. Anything outside 0 to 4 counts as unarmed.
  static constexpr int kByAnimType[5] = {0, 3, 4, 1, 2};
  const int anim = GetPlayerActiveCombatAnimType();
  *playerCombatType = anim >= 0 && anim < 5 ? kByAnimType[anim] : 0;
  const Sentient* target = (m_h2hFlags & kFlagTargetIsSentient) != 0 ? TargetSentient() : nullptr;
  if (target != nullptr)
    *targetPosture = target->m_posture;
  else if (*playerCombatType == 0)
    *targetPosture = 1;
}

bool PlayerH2HSM::AnimationDone() const { return AnimDone(); }

// Tells whether a queued attack may replace the present one. An ordinary blow has to play to its
// end, a recovery can be cut at any time, and a charged blow is free as soon as its weapon
// collision is off.
bool PlayerH2HSM::HasContactTimeElapsed() const {
  if (AnimationDone() || IsRecovery(currentH2HState)) return true;
  if (currentH2HState == kChargeFinish) return m_pPlayer != nullptr && !m_pPlayer->IsWeaponCollisionEnabled(-1);
  return false;
}

// False means that a blow of another family has landed, and DirectionAttackReady then lets the
// next attack cut in. During a left jab (15), test 40 may pass once damage is dealt, but test 39
// belongs to the same family and has to wait for the clip.
bool PlayerH2HSM::HasContactTimeBegun(std::uint32_t transID) const {
  if (currentH2HState >= kJabLeft && currentH2HState <= kStomp && !SameFamily(currentH2HState, transID))
    return !HasDamageDelt();
  return true;
}

// Tires the player: repeated blows of one group get slower until a pause clears the count. A group
// of 6 or more is ignored, since it would index past the per-group arrays.
void PlayerH2HSM::SetAttackSpeed(std::uint32_t simTime, std::uint32_t group, int playerCombatType) {
  if (m_pPlayer == nullptr || group >= 6) return;
  Player& p = *m_pPlayer;
  // simTime is in milliseconds and the stored limit in seconds, hence the factor. Once the limit
  // has passed, the row of blows is over and the count starts again.
  if (0.001f * static_cast<float>(simTime) > p.m_attackRecoveryPeriod[group]) p.m_attackCounter[group] = 0;
  const float tuner = p.m_playerSettings.m_attackAnimationTuner;
  m_currentAttackSpeed = tuner;
  const int counter = p.m_attackCounter[group];
  // With a tuner of 1.0 and a count of 3 the speed is 1.0 - 0.1 * 2 = 0.8, unless the minimum is
  // higher. Quick attacks read the count before adding their own blow, so the third in a row is
  // the first slowed. Guns keep full speed.
  if (counter > 1 && playerCombatType != 3 && playerCombatType != 4) {
    float speed = tuner - 0.1f * tuner * static_cast<float>(counter - 1);
    const float minimum = tuner * p.m_minAttackSpeedPercent;
    if (speed < minimum) speed = minimum;
    m_currentAttackSpeed = speed;
  }
}

// Moves the player into place only if the target is near enough, within the angle and at about the
// same ground height. If any of these fails, the blow is struck from where the player stands.
void PlayerH2HSM::ConditionalTrackToPos(std::uint32_t simTime, float frameTime) {
  (void)simTime;
  Framework::Entity* target = m_currentTarget.Get();
  if (m_pPlayer == nullptr || target == nullptr || (m_h2hFlags & kFlagTargetIsSentient) == 0) return;
  const Player& p = *m_pPlayer;
  if (!p.CheckEntityRange(target, p.m_trackMaxDistance) || p.CheckEntityAlignment(target, p.m_trackMaxAngle) == 0 ||
      p.CheckEntityGroundDiff(target, kTrackGroundDiff) == 0)
    return;
  // The child gets its destination in InitializeChild, which recognises it by its state machine
  // id.
  SpawnChild(reinterpret_cast<Context>(m_pPlayer), frameTime,
             StateMachineSys::StateMachineManager::GetStateTableIDFromName(TrackToPositionAndDirectionSM::kTableName));
  SetEvaluateTransitions(true);
}

void PlayerH2HSM::InitializeChild(StateMachineSys::StateMachine& child) {
  if (child.GetStateMachineID() != TrackToPositionAndDirectionSM::kStateMachineID || m_pPlayer == nullptr) return;
  const Player& p = *m_pPlayer;
  Framework::Entity* target = m_currentTarget.Get();
  if (target == nullptr) return;
  const Sentient* s = (m_h2hFlags & kFlagTargetIsSentient) != 0 ? TargetSentient() : nullptr;
  const bool armed = p.m_pActiveItem.Get() != nullptr && p.GetBehaviorFlag(kBehaviorItemDrawn);
  const bool kneeling = s != nullptr && s->m_posture == 1;
  const bool crawling = s != nullptr && (s->m_posture == 2 || s->m_posture == 3);
  // The distance kept from the target: near when unarmed, mid when armed, and one step further out
  // in both cases if the target kneels.
  float offset = p.m_trackOffsetNear;
  if (armed)
    offset = kneeling ? p.m_trackOffsetFar : p.m_trackOffsetMid;
  else if (kneeling)
    offset = p.m_trackOffsetMid;
  const ZwMatrix* m = target->GetMatrix();
  // A crawling target is approached along its right axis, so the player ends up at its side. With
  // no matrix a fixed forward direction stands in.
  ZwV3d dir = m == nullptr ? ZwV3d{0.0f, 0.0f, 1.0f} : crawling ? m->right : m->at;
  const ZwV3d pos = target->GetPosition();
  ZwV3d destination, facing;
  // With the target at the origin, dir (0, 0, 1) and an offset of 1.5, a player in front goes to
  // (0, 0, 1.5) and faces (0, 0, -1); one behind goes to (0, 0, -1.5) and faces (0, 0, 1). Either
  // way the player looks at the target.
  if (p.CheckAlignment(p.GetPosition(), pos, dir, kFacingAngle) != 0) {
    destination = ZwV3d{pos.x + dir.x * offset, pos.y + dir.y * offset, pos.z + dir.z * offset};
    facing = ZwV3d{-dir.x, -dir.y, -dir.z};
  } else {
    destination = ZwV3d{pos.x - dir.x * offset, pos.y - dir.y * offset, pos.z - dir.z * offset};
    facing = dir;
  }
  static_cast<TrackToPositionAndDirectionSM&>(child).SetupTrackToPositionAndDirection(
      destination, facing, kTrackFlags, p.m_trackBlendTime, false, true);
}

bool PlayerH2HSM::EventHappening(int eventIndex) const {
  return m_pPlayer != nullptr && m_pPlayer->IsEventHappening(m_pPlayer->GetEventHash(eventIndex));
}

bool PlayerH2HSM::GestureTriggered(std::uint32_t gestureHash) const {
  return KZ::Tarvo::IsGestureTriggered(static_cast<int>(gestureHash));
}

// Turns held input into single presses. Present for three checks in a row, it queues the attack
// once at the first; the slot is armed again when the input is seen to be absent.
void PlayerH2HSM::BufferInput(int slot, bool present, int queueIndex) {
  if (!present) {
    H2HKeepCheckingAttackEvents[slot] = true;
    return;
  }
  // If the attack is queued already, the slot stays armed, so input that is still held can queue
  // it again once the enter message has cleared the queue.
  if (H2HKeepCheckingAttackEvents[slot] && !H2HAnimQueue[queueIndex]) {
    H2HAnimQueue[queueIndex] = true;
    H2HKeepCheckingAttackEvents[slot] = false;
    // A newly queued attack may be reported as waiting again, even though an earlier one with the
    // same index already was.
    m_reportedWaits &= ~(std::uint64_t{1} << queueIndex);
    if (m_pPlayer != nullptr) PlayerReportChannel().Print("Player: h2h queued attack %d\n", queueIndex);
  }
}

void PlayerH2HSM::ReportContactWait(int queueIndex) {
  // One bit per attack row in a 64-bit mask, so the same wait is printed once and not at every
  // check.
  const std::uint64_t bit = std::uint64_t{1} << queueIndex;
  if ((m_reportedWaits & bit) != 0 || m_pPlayer == nullptr) return;
  m_reportedWaits |= bit;
  PlayerReportChannel().Print("Player: h2h attack %d waits for contact\n", queueIndex);
}

bool PlayerH2HSM::InputPresent(int slot, int combatType, std::uint32_t testId) const {
  // The pistol whip borrows slot 3 from the left jab, but with gestures that depend on the gun. It
  // is refused while currentH2HState is kJabLeft.
  if (slot == 3 && testId == kTestPistolWhip) {
    if (currentH2HState == kJabLeft) return false;
    return (combatType == 3 && GestureTriggered(G("Pistol_Whip"))) ||
           (combatType == 4 && GestureTriggered(G("Weapon_Butt_Attack")));
  }
  // The unarmed overhand smash is available only with a setting of exactly 1. m_pPlayer can be
  // read here because CheckTransition has already ruled out null.
  if (slot == 9 && combatType == 0 && m_pPlayer->m_playerSettings.m_overheadSmashTuner != 1.0f) return false;
  if (slot == 10) return combatType == 2 && GestureTriggered(kSlotGestures[slot][1]);
  // Types 1, 3 and 4 come out with gesture 0, which counts as no input, so direction attacks
  // answer to bare hands and two-handed weapons.
  const std::uint32_t gesture = combatType == 0 ? kSlotGestures[slot][0] : combatType == 2 ? kSlotGestures[slot][1] : 0;
  return gesture != 0 && GestureTriggered(gesture);
}

bool PlayerH2HSM::DirectionAttackReady(std::uint32_t testId, int slot, bool present, int attack, bool available) {
  // Left before the input is buffered, so a press for an attack without a clip is not stored and
  // cannot go off later when the posture changes.
  if (!available) return false;
  BufferInput(slot, present, attack);
  if (!H2HAnimQueue[attack] || m_currentTarget.Get() == nullptr) return false;
  // Two ways to start: the present blow is over, or a blow of another family has already dealt its
  // damage. Otherwise the input stays queued and is tried again at the next check.
  if (HasContactTimeElapsed() || !HasContactTimeBegun(testId)) return true;
  ReportContactWait(attack);
  return false;
}

bool PlayerH2HSM::CheckTransition(Context context, float dt, std::uint32_t transitionId, const TransitionData* data) {
  // The ids from kTestTargetLost to kTestStomp belong to this class; the rest, such as the test
  // for a finished clip, go to the base. Below this line m_pPlayer is known to be set.
  if (transitionId < kTestTargetLost || transitionId > kTestStomp || m_pPlayer == nullptr)
    return PlayerSM::CheckTransition(context, dt, transitionId, data);
  int type = 0;
  signed char posture = 0;
  GetModifiers(&type, &posture);
  const bool target = m_currentTarget.Get() != nullptr;
  const bool valid = ComboValid(posture, type);
  // Buffers first and judges afterwards, so a press made in the middle of a blow is remembered and
  // passes once the blow is over. The queue entry is left set here; the enter message of the
  // attack clears it.
  const auto quick = [&](int slot, bool present, int queue) {
    BufferInput(slot, present, queue);
    if (!H2HAnimQueue[queue] || !target) return false;
    if (HasContactTimeElapsed()) return true;
    ReportContactWait(queue);
    return false;
  };
  const bool smashOn = m_pPlayer->m_playerSettings.m_overheadSmashTuner == 1.0f;
  const bool uprightTarget = posture == 0 || posture == 1;
  const auto chargeHeld = [&] {
    return (EventHappening(kEventChargeStart) || GestureTriggered(G("ChargeAttackRightHold"))) &&
           !GestureTriggered(G("ChargeAttackRightFinish")) && target && HasContactTimeElapsed();
  };
  switch (transitionId) {
    case kTestTargetLost:
      return !target || m_currentTarget.Get() != m_currentTargetBackup.Get();
    case kTestQuickA:
      return quick(0, EventHappening(kEventQuickA), kQuickAttackA);
    case kTestQuickB:
      // valid comes first, so while the combo is not allowed the press is not even queued.
      return valid && quick(1, EventHappening(kEventQuickB), kQuickAttackB);
    case kTestQuickC:
      return valid && quick(2, EventHappening(kEventQuickC), kQuickAttackC);
    case kTestCombo:
    // Both tests read one event and store it under quick attack A, whichever attack follows. That
    // is why the enter messages of B and C clear the queue entry of A as well.
    case kTestComboCAlt: {
      if (transitionId == kTestComboCAlt && !smashOn) return false;
      if (!valid || !quick(0, EventHappening(kEventCombo), kQuickAttackA)) return false;
      // A mark left for kMsgAttackStart, which turns it into the combo behaviour flag and clears
      // it again.
      m_h2hFlags |= kFlagCombo;
      return true;
    }
    case kTestCharge:
      return chargeHeld();
    case kTestChargeAgain:
      // The time condition holds the charge back at the moment a state is entered, so a button
      // still held does not skip the state altogether.
      return chargeHeld() && m_timeInCurState > 0.0f;
    case kTestChargeReleased:
      return !EventHappening(kEventChargeHold) && !GestureTriggered(G("ChargeAttackRightStart"));
    case kTestChargeFinish: {
      if (EventHappening(kEventChargeFinish)) return true;
      // The right stick can release the blow as well: (0.2, -0.8) passes, (-0.1, -0.8) does not
      // because x is negative. Unlike the release event, this way also needs a target and some
      // time spent in the state.
      float x = 0.0f, y = 0.0f;
      m_pPlayer->GetRawStickDir(ControllerManager::STICK_RIGHT, x, y);
      return y < -0.5f && x >= 0.0f && target && m_timeInCurState > 0.0f;
    }
    case kTestPowerCharge: {
      const PlayerSettings& s = m_pPlayer->m_playerSettings;
      // The power version is for bare hands against a target that is not crawling, and needs the
      // special attack chance to be full.
      return s.GetSpecialAttackChance() >= 1.0f && type == 0 && posture != 2 && posture != 3;
    }
    case kTestPunchBlocked:
      return target && (m_h2hFlags & kFlagTargetIsSentient) != 0 && TargetSentient() != nullptr &&
             m_pPlayer->GetBehaviorFlag(kBehaviorPunchBlocked) && type == 0;
    case kTestCombatOff:
      return (m_pF2FInfo->m_enabledBehaviors & kF2FCombat) == 0;
    case kTestBAlt:
      // Passes for the sequence B, C, B. The input is buffered before the history is looked at, so
      // a press that does not fit is still there for kTestQuickB, the next test in the list.
      return valid && quick(1, EventHappening(kEventQuickB), kQuickAttackB) &&
             (currentH2HState == kQuickAttackC || currentH2HState == kQuickAttackCTrans) &&
             (lastH2HState == kQuickAttackB || lastH2HState == kQuickAttackBTrans) && uprightTarget;
    case kTestCAlt:
      // The mirror case, C, B, C. Recoveries set currentH2HState but leave lastH2HState alone, so
      // the history also holds during the recovery clip.
      return smashOn && valid && quick(2, EventHappening(kEventQuickC), kQuickAttackC) &&
             (currentH2HState == kQuickAttackB || currentH2HState == kQuickAttackBTrans) &&
             (lastH2HState == kQuickAttackC || lastH2HState == kQuickAttackCTrans) && uprightTarget;
    case kTestFirearm:
      return type == 3 || type == 4;
    case kTestPistolWhip:
    case kTestJabLeft:
    case kTestJabRight:
      // An unarmed player is let through without a table lookup, because the unarmed jabs come
      // from the variant tables and rows 15 and 16 hold 0 for type 0.
      return DirectionAttackReady(transitionId, transitionId == kTestJabRight ? 4 : 3,
                                  InputPresent(transitionId == kTestJabRight ? 4 : 3, type, transitionId),
                                  transitionId == kTestJabRight ? kJabLeft + 1 : kJabLeft,
                                  type == 0 || AttackClip(transitionId == kTestJabRight ? kJabLeft + 1 : kJabLeft,
                                                          posture, type) != 0);
    default:
      if (transitionId >= kTestCrossLeft) {
        // Test 40, the left cross, gives attack 40 - 23 = 17 and input slot 40 - 35 = 5. The test
        // ids, rows and slots have to stay in step for this.
        const int attack = static_cast<int>(transitionId) - 23;
        const int slot = static_cast<int>(transitionId) - 35;
        return DirectionAttackReady(transitionId, slot, InputPresent(slot, type, transitionId), attack,
                                    AttackClip(attack, posture, type) != 0);
      }
      return PlayerSM::CheckTransition(context, dt, transitionId, data);
  }
}

// Takes the speed from m_currentAttackSpeed, so that has to be set before the call or corrected on
// the running clip afterwards.
void PlayerH2HSM::PlayClip(std::uint32_t clip) {
  PlayAnim(static_cast<int>(clip), true, true, false, m_currentAttackSpeed);
  PlayerReportChannel().Print("Player: h2h clip 0x%08X speed %.2f\n", clip, static_cast<double>(m_currentAttackSpeed));
}

// The NPC is passed along only while the target is locked; without a lock the message goes out
// with null.
void PlayerH2HSM::Tutorial(int type) {
  Player& p = *m_pPlayer;
  NPC* npc = p.TestPlayerFlag(kPlayerFlagTargetLocked) ? AsNPC(p.m_EOITarget) : nullptr;
  p.SendTutorialMsgCallback(type, 0, npc);
}

void PlayerH2HSM::SetTargetNPCFlag(std::uint32_t bit) {
  if (NPC* npc = AsNPC(m_currentTarget.Get())) npc->m_flags2 |= bit;
}

// The counter feeds SetAttackSpeed, and its group is not tied to the clip row: both left-hand jabs
// and crosses count in group 0, the right-hand ones in group 1.
void PlayerH2HSM::Count(int group, int consecutiveType) {
  m_pPlayer->m_attackCounter[group] += 1;
  m_pPlayer->m_consequtiveAttackType = consecutiveType;
}

void PlayerH2HSM::ChargeReset() { m_pPlayer->m_playerSettings.m_punchChargeTime = 0.0f; }

void PlayerH2HSM::HandleDirectionAttack(std::uint32_t messageId, int posture, int type) {
  // Message ids and rows differ by 56, so the left jab's message gives 15. The same number indexes
  // the input queue and, at the end, becomes currentH2HState.
  const int k = static_cast<int>(messageId) - 56;
  ChargeReset();
  SetEngageTime();
  // Used up even if no clip is found below; left set, the same input would ask for the attack
  // again.
  H2HAnimQueue[k] = false;
  std::uint32_t clip = 0;
  const bool postureOk = posture >= 0 && posture < kNumPostures;
  if ((messageId == kMsgJabLeft || messageId == kMsgJabLeft + 1) && type == 0) {
    // Gives 0, 1 or 2. The number is kept so that the recovery message can pick the matching clip.
    const int r = static_cast<int>(ZpRandom() % 3u);
    if (messageId == kMsgJabLeft) {
      lastJabLeftAttack = static_cast<std::uint8_t>(r);
      clip = postureOk ? kH2HJabLeft[r][posture] : 0;
    } else {
      lastJabRightAttack = static_cast<std::uint8_t>(r);
      clip = postureOk ? kH2HJabRight[r][posture] : 0;
    }
  } else {
    clip = AttackClip(k, posture, type);
  }
  // Without a clip no blow is counted, no tutorial message is sent and currentH2HState keeps its
  // old value.
  if (clip == 0) return;
  PlayClip(clip);
  // Tells kMsgAttackSpeed, which comes later in the same enter list, that this clip is already
  // running and needs its speed changed.
  m_clipAwaitsSpeed = true;
  const int tutorial = type == 0 ? TUTORIALMSGTYPE_JAB_ATTACK : TUTORIALMSGTYPE_MELEE_ATTACK_ANY;
  const int hook = type == 0 ? TUTORIALMSGTYPE_HOOK_ATTACK : TUTORIALMSGTYPE_MELEE_ATTACK_ANY;
  switch (k) {
    case 15:
      Tutorial(tutorial);
      Count(0, 0);
      break;
    case 16:
      Tutorial(tutorial);
      Count(1, 1);
      break;
    case 17:
      Tutorial(hook);
      Count(0, 0);
      break;
    case 18:
      Tutorial(hook);
      Count(1, 1);
      break;
    case 19:
      Count(0, 0);
      break;
    case 20:
      Count(1, 1);
      break;
    case 21:
      if (posture == 0) SetTargetNPCFlag(kNPCFlagSmashStanding);
      Count(2, 2);
      break;
    case 22:
      if (type == 1 || type == 2) {
        if (posture == 0) SetTargetNPCFlag(kNPCFlagSmashStanding);
        Tutorial(TUTORIALMSGTYPE_MELEE_ATTACK_ANY);
      }
      Count(2, 2);
      break;
    default:
      Count(2, 2);
      break;
  }
  currentH2HState = static_cast<signed char>(k);
}

void PlayerH2HSM::HandleChargePressure(int type) {
  NPC* npc = AsNPC(m_currentTarget.Get());
  const F2FPressureSettings* settings = npc != nullptr ? npc->GetF2FPressureSettings() : nullptr;
  if (settings == nullptr) return;
  // Stays 0 for the two gun types, and for type 2 while the exclude timer is still above zero; the
  // pressure call is then made with no increase.
  float amount = 0.0f;
  if (type == 0) {
    amount = settings->m_F2FPressureUnarmedAttackChargeOverTime;
  } else if (type == 1) {
    amount = settings->m_F2FPressure1HMeleeAttackChargeOverTime;
  } else if (type == 2 && m_pLogicalInfo->m_ExcludeTimer[0] <= 0.0f) {
    amount = settings->m_F2FPressure2HMeleeAttackChargeOverTime;
    npc->TestWeakSpot(WEAK_SPOT_THREATEN_H2H);
  }
  npc->IncreasePressure(amount, true, true);
  if (npc->CanPlayPressureChatter())
    npc->PlayChatterEvent(eCHATTER_MESSAGE_PRESSURE_CHARGING_ATTACK, 0x64, VoiceoverStatusCallbackFunctor());
}

void PlayerH2HSM::HandleWindUpChatter() {
  // The passive pressure NPC is kept by another machine in the player's tree, which may not be
  // running. The line is spoken only if that NPC is the opponent of this fight.
  auto* actionable = static_cast<PlayerActionableTargetSM*>(
      m_pPlayer->m_smTree.FindStateMachine(PlayerActionableTargetSM::kStateMachineID));
  if (actionable == nullptr || m_currentTarget.Get() == nullptr) return;
  const NPC* passive = actionable->GetPassivePressureMeterNPC();
  if (passive == nullptr || static_cast<const Framework::Entity*>(passive) != m_currentTarget.Get()) return;
  m_pPlayer->PlayChatterEvent(eCHATTER_MESSAGE_WINDINGUP_MELEE_ATTACK, 0x40, VoiceoverStatusCallbackFunctor());
  m_pPlayer->SendChatterEventToCrew(eCHATTER_MESSAGE_WINDINGUP_MELEE_ATTACK);
}

bool PlayerH2HSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags, std::uint32_t messageId,
                                     const StateMessageData* data) {
  if (m_pPlayer == nullptr) return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  Player& p = *m_pPlayer;
  int type = 0;
  signed char posture = 0;
  GetModifiers(&type, &posture);
  // When the target changes posture, for example goes down, the counters of all groups start
  // again, so the next blows come at full speed.
  if (posture != m_lastFrameTargetPosture) {
    for (int& c : p.m_attackCounter) c = 0;
    m_lastFrameTargetPosture = posture;
  }
  // Attack messages carry their group as an int. With no data it becomes -1, and the three
  // messages that use a group then do nothing.
  const int group = data != nullptr ? data->m_data.i : -1;
  const bool unarmedStanding = type == 0 && posture == 0;
  bool handled = true;
  switch (messageId) {
    case kMsgQuickA:
      ChargeReset();
      SetEngageTime();
      H2HAnimQueue[kQuickAttackA] = false;
      if ((type == 3 || type == 4) && (posture == 0 || posture == 1)) SetTargetNPCFlag(kNPCFlagPistolWhip);
      // Bare hands against a standing target have three versions of this blow. The chosen one is
      // stored because kMsgQuickATrans has to play the recovery that goes with it.
      if (unarmedStanding) {
        const int r = static_cast<int>(ZpRandom() % 3u);
        lastQuickAStandingAttack = static_cast<signed char>(r);
        PlayClip(kQuickAttackAStanding[r][0]);
      } else {
        PlayRow(kQuickAttackA, posture, type);
      }
      Tutorial(type == 0 ? TUTORIALMSGTYPE_JAB_ATTACK : TUTORIALMSGTYPE_MELEE_ATTACK_ANY);
      currentH2HState = kQuickAttackA;
      Count(0, 0);
      break;
    case kMsgQuickATrans:
      if (unarmedStanding)
        PlayClip(kQuickAttackAStanding[lastQuickAStandingAttack][1]);
      else
        PlayRow(kQuickAttackATrans, posture, type);
      currentH2HState = kQuickAttackATrans;
      break;
    case kMsgQuickB:
    case kMsgQuickBAlt:
      ChargeReset();
      SetEngageTime();
      H2HAnimQueue[kQuickAttackB] = false;
      // The combo button queues under A even when it leads here. Left set, that entry would count
      // as another press and carry the combo on by itself.
      H2HAnimQueue[kQuickAttackA] = false;
      PlayRow(messageId == kMsgQuickB ? kQuickAttackB : 6, posture, type);
      // The alternate version is recorded as an ordinary B, so kTestBAlt and kTestCAlt need to
      // know only one value for each attack.
      currentH2HState = kQuickAttackB;
      Count(1, messageId == kMsgQuickB ? 1 : 3);
      if (messageId == kMsgQuickB) Tutorial(type == 0 ? TUTORIALMSGTYPE_HOOK_ATTACK : TUTORIALMSGTYPE_MELEE_ATTACK_ANY);
      break;
    case kMsgQuickBTrans:
    case kMsgQuickBAltTrans:
      PlayRow(messageId == kMsgQuickBTrans ? kQuickAttackBTrans : 7, posture, type);
      currentH2HState = kQuickAttackBTrans;
      break;
    case kMsgQuickC:
      ChargeReset();
      SetEngageTime();
      H2HAnimQueue[kQuickAttackC] = false;
      H2HAnimQueue[kQuickAttackA] = false;
      PlayRow(kQuickAttackC, posture, type);
      currentH2HState = kQuickAttackC;
      Count(2, 2);
      Tutorial(type == 0 ? TUTORIALMSGTYPE_HOOK_ATTACK : TUTORIALMSGTYPE_MELEE_ATTACK_ANY);
      break;
    case kMsgQuickCTrans:
      PlayRow(kQuickAttackCTrans, posture, type);
      currentH2HState = kQuickAttackCTrans;
      break;
    case kMsgQuickCAlt:
    case kMsgQuickCAltSmash:
      if (type == 0) {
        if (posture == 0) SetTargetNPCFlag(kNPCFlagSmashStanding);
        if (posture == 1 && messageId == kMsgQuickCAlt) SetTargetNPCFlag(kNPCFlagSmashKneeling);
      }
      ChargeReset();
      SetEngageTime();
      H2HAnimQueue[kQuickAttackC] = false;
      H2HAnimQueue[kQuickAttackA] = false;
      // The smash version plays the standing clip whatever the target's posture; the ordinary
      // alternate follows the posture.
      PlayRow(8, messageId == kMsgQuickCAlt ? posture : 0, type);
      currentH2HState = kQuickAttackC;
      Count(2, 4);
      break;
    case kMsgQuickCAltTrans:
    case kMsgQuickCAltSmashTrans:
      PlayRow(9, messageId == kMsgQuickCAltTrans ? posture : 0, type);
      currentH2HState = kQuickAttackCTrans;
      break;
    case kMsgQuickD:
    case kMsgQuickDTrans: {
      const bool enter = messageId == kMsgQuickD;
      const int base = enter ? kQuickAttackD : kQuickAttackDTrans;
      if (enter) {
        SetEngageTime();
        H2HAnimQueue[kQuickAttackD] = false;
      }
      // The first bit of the pair outranks the second: if both moves are unlocked the row is base
      // + 4, with only the second it is base + 2, and with neither it is base.
      const std::uint32_t* unlock = kUnlockD[posture == 0 ? 0 : 1];
      PlayRow(p.IsH2HMoveUnlocked(unlock[0]) ? base + 4 : p.IsH2HMoveUnlocked(unlock[1]) ? base + 2 : base, posture,
              type);
      currentH2HState = static_cast<signed char>(base);
      if (enter) p.m_attackCounter[3] += 1;
      break;
    }
    case kMsgChargeStart:
      SetEngageTime();
      PlayRow(kChargeStart, posture, type);
      currentH2HState = kChargeStart;
      // Quick attacks queued before the charge are dropped, so an old press cannot break off the
      // charge or fire after it.
      for (int q : {kQuickAttackA, kQuickAttackB, kQuickAttackC, kQuickAttackD}) H2HAnimQueue[q] = false;
      break;
    case kMsgChargeHold:
    case kMsgPowerHold:
      SetEngageTime();
      if (messageId == kMsgChargeHold)
        PlayRow(kChargeHold, posture, type);
      else
        PlayClip(kClipPowerHold);
      currentH2HState = kChargeHold;
      // Left out for the power hold, which follows the ordinary hold and keeps adding to the time
      // already gathered.
      if (messageId == kMsgChargeHold) ChargeReset();
      break;
    case kMsgChargeFinish:
    case kMsgPowerFinish:
      SetEngageTime();
      if (messageId == kMsgChargeFinish)
        PlayRow(kChargeFinish, posture, type);
      else
        PlayClip(kClipPowerFinish);
      currentH2HState = kChargeFinish;
      p.m_attackCounter[4] += 1;
      p.m_consequtiveAttackType = 11;
      break;
    case kMsgAttackSpeed:
      if (group < 0) break;
      SetAttackSpeed(Time::g_simTimeElapsedMSec, static_cast<std::uint32_t>(group), type);
      if (m_clipAwaitsSpeed) {
        // The direction attack's clip, started by its enter message at the
        // speed held before, takes this one (else the first blow of a fight
        // would play at 0, the clip's own rate, whatever the tuning).
        if (Framework::Animated* animated = GetAnimated()) animated->SetAnimSpeed(m_currentAttackSpeed);
        PlayerReportChannel().Print("Player: h2h clip speed %.2f\n", static_cast<double>(m_currentAttackSpeed));
        // Cleared at once, because quick attacks send their speed before their own clip; a flag
        // still set would change the speed of the clip that is being left.
        m_clipAwaitsSpeed = false;
      }
      break;
    case kMsgAttackStart:
      if (group < 0) break;
      // A new blow starts unblocked. Still set from the last one, the flag would send the state
      // straight to "BlockStun".
      p.SetBehaviorFlag(kBehaviorPunchBlocked, false);
      if (group == 4) {
        p.SetBehaviorFlag(kBehaviorChargedAttack, true);
      } else {
        p.SetBehaviorFlag(kBehaviorQuickAttack, true);
        if ((m_h2hFlags & kFlagCombo) != 0) {
          p.SetBehaviorFlag(kBehaviorCombo, true);
          m_h2hFlags &= static_cast<std::uint16_t>(~kFlagCombo);
        }
      }
      CountH2HViolence();
      break;
    case kMsgAttackRecovery:
      if (group < 0) break;
      // Starts the period that SetAttackSpeed checks: a blow of the same group within it counts as
      // one more in a row.
      p.StartAttackRecoveryPeriod(static_cast<unsigned>(group));
      // Sent on leaving a quick or charged attack state, so these flags do not outlast the blow,
      // whichever transition was taken.
      for (int flag : {kBehaviorChargedAttack, kBehaviorQuickAttack, kBehaviorCombo}) p.SetBehaviorFlag(flag, false);
      break;
    case kMsgChargingOn:
      p.SetPlayerFlag(kPlayerFlagCharging, true);
      break;
    case kMsgChargingOff:
      p.SetPlayerFlag(kPlayerFlagCharging, false);
      break;
    case kMsgChargePressure:
      HandleChargePressure(type);
      break;
    case kMsgChargeTime:
      // Adds the frame time at each update of a hold state, so the sum is in seconds and does not
      // depend on the frame rate.
      p.m_playerSettings.m_punchChargeTime += Time::g_simFrameTimeInSec;
      break;
    case kMsgTrackToPos:
      ConditionalTrackToPos(Time::g_simTimeElapsedMSec, dt);
      break;
    case kMsgBlockStun:
      SetEngageTime();
      // A blocked punch loses everything the player had queued. The state has no clip of its own
      // and ends through its kAlways transition.
      for (int q : {kQuickAttackA, kQuickAttackB, kQuickAttackC, kQuickAttackD}) H2HAnimQueue[q] = false;
      p.SetBehaviorFlag(kBehaviorPunchBlocked, false);
      break;
    case kMsgWindUpChatter:
      HandleWindUpChatter();
      break;
    case kMsgKeepLastState:
      lastH2HState = currentH2HState;
      break;
    default:
      if (messageId >= kMsgJabLeft && messageId <= kMsgStomp) {
        HandleDirectionAttack(messageId, posture, type);
      } else if (messageId == kMsgJabLeftTrans || messageId == kMsgJabRightTrans) {
        const bool left = messageId == kMsgJabLeftTrans;
        const bool postureOk = posture >= 0 && posture < kNumPostures;
        // Unarmed recoveries come from the variant tables, with the number stored when the jab was
        // struck. The posture is checked first, as it indexes those tables directly.
        if (type == 0)
          PlayClip(!postureOk ? 0 : left ? kJabTransLeft[lastJabLeftAttack][posture]
                                         : kJabTransRight[lastJabRightAttack][posture]);
        else
          PlayRow(left ? kJabLeftTrans : kJabLeftTrans + 1, posture, type);
        currentH2HState = static_cast<signed char>(left ? kJabLeftTrans : kJabLeftTrans + 1);
      } else if (messageId >= kMsgCrossLeftTrans && messageId <= kMsgStompTrans) {
        const int k = static_cast<int>(messageId) - 56;
        // As with the attacks, a clip of 0 leaves currentH2HState as it was, so the tests go on
        // treating the last blow as the present one.
        const std::uint32_t clip = AttackClip(k, posture, type);
        if (clip != 0) {
          PlayClip(clip);
          currentH2HState = static_cast<signed char>(k);
        }
      } else {
        handled = PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
      }
      break;
  }
  // Runs after each message handled here, not just at the start of a blow. The direction attacks
  // have no update messages, so damage they deal stays noted for HasContactTimeBegun; an update
  // message added to them would wipe it at every update.
  setDamageDelt(false);
  return handled;
}

}  // namespace TULM::Modules
