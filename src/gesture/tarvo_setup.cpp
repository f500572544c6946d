/*
 * Binds callbacks to gesture names, clears the per-gesture event slots and gives the controller
 * manager a hook that takes a gesture hash. LocalInit drives this in a fixed order, beginning with
 * RegisterCallbacks, which walks the name table. The hash table stands apart from that path and
 * serves the two lookup functions, which translate between 32-bit hashes and GestureIDX values.
 * Hashes are stored unsigned but cross the lookup interface as int, so their bits matter and their
 * sign does not. The slots are the state that changes at run time; both tables are constant.
 */
#include "gesture/tarvo_setup.h"

#include "framework/toolkits/controller_manager.h"
#include "gesture/gesture_callbacks.h"
#include "gesture/tarvo_callbacks.h"
#include "gesture/tarvo_executions.h"
#include "platform/debug/debug_channel.h"

namespace KZ::Tarvo {

// Valid subscripts run from 0 to GESTURE_IDX_LAST - 1. The -1 that getTarvoGestureIndex returns
// for an unknown hash is outside that range, so check it before using it here.
GestureState_t TarvoGestureEvent[GESTURE_IDX_LAST] = {};

// Rows need no sorting, because both lookups scan from the top and take the first match. A
// duplicated hash or index would therefore hide the later row without any error. This table does
// not run parallel to RegisterTheseCB: the three THROW_ITEM indices here face a single
// "Throw_Item" callback there, and the GRAB_CHARGE_ATTACK_RIGHT rows have no entry of their own
// there. Never use a row number from one table in the other.
const GestureIDMapEntry GestureIDMap[] = {
    {0xED1CBA49, GESTURE_IDX_THROW_ITEM_START},
    {0x6D383DD8, GESTURE_IDX_THROW_ITEM_MAINTAIN},
    {0x615AE10C, GESTURE_IDX_THROW_ITEM_FINISH},
    {0x336622D6, GESTURE_IDX_OPEN_DOORS},
    {0x7FD14C2D, GESTURE_IDX_RELOAD_NORMAL},
    {0xD136B6C0, GESTURE_IDX_RELOAD_SHOTGUN},
    {0xA4F046DE, GESTURE_IDX_EXECUTE_GENERIC},
    {0x985C9AA0, GESTURE_IDX_PISTOL_WHIP},
    {0xF917F8B1, GESTURE_IDX_WEAPON_BUTT_ATTACK},
    {0x304EBB7B, GESTURE_IDX_JAB_LEFT},
    {0xF0F2AD48, GESTURE_IDX_JAB_RIGHT},
    {0x7DA22946, GESTURE_IDX_CROSS_LEFT},
    {0x6645B23D, GESTURE_IDX_CROSS_RIGHT},
    {0x171CF486, GESTURE_IDX_UPPERCUT_LEFT},
    {0xF6BDB6FD, GESTURE_IDX_UPPERCUT_RIGHT},
    {0x929CC582, GESTURE_IDX_CHARGE_ATTACK_RIGHT_START},
    {0x6964D45F, GESTURE_IDX_CHARGE_ATTACK_RIGHT_MAINTAIN},
    {0x2716A413, GESTURE_IDX_CHARGE_ATTACK_RIGHT_FINISH},
    {0x82AC65FA, GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_START},
    {0x250D95E7, GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_MAINTAIN},
    {0xDB67219B, GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_FINISH},
    {0x47DD23C0, GESTURE_IDX_OVERHAND_SMASH},
    {0x9388CAA3, GESTURE_IDX_KNEE_LEFT},
    {0x6B646820, GESTURE_IDX_KNEE_RIGHT},
    {0x266F09B2, GESTURE_IDX_HEAD_BUTT},
    {0xA670B486, GESTURE_IDX_KICK},
    {0xCF5B1831, GESTURE_IDX_STOMP},
    {0x2D405DC1, GESTURE_IDX_SWING_NPC_LEFT},
    {0xD2AF9C82, GESTURE_IDX_SWING_NPC_RIGHT},
    {0x553D204D, GESTURE_IDX_TABLE_SLAM_LEFT},
    {0x2A2EE5B8, GESTURE_IDX_TABLE_SLAM_RIGHT},
    {0x1AF85C41, GESTURE_IDX_WALL_SLAM},
    {0x710BDFDE, GESTURE_IDX_THROW_NPC_LEFT},
    {0x03E1A1A5, GESTURE_IDX_THROW_NPC_RIGHT},
    {0xD38D7EAE, GESTURE_IDX_THROW_NPC_FORWARD},
    {0xB67819CC, GESTURE_IDX_PULL_TO_STANDING},
    {0x82EEA6C8, GESTURE_IDX_LEDGE_LEAN_NPC},
    {0x9D329FA8, GESTURE_IDX_LEDGE_UNLEAN_NPC},
    {0x9BBBEB7F, GESTURE_IDX_LEDGE_PUSH_NPC},
    {0x800DA4B3, GESTURE_IDX_STRANGLE_A},
    {0x800DA4B4, GESTURE_IDX_STRANGLE_B},
    {0x464EC2E4, GESTURE_IDX_GARROTE_MAINTAIN},
    {0x74046EEA, GESTURE_IDX_NECK_SNAP},
    {0xA739A148, GESTURE_IDX_SWING_LEFT},
    {0x1A8E3ABB, GESTURE_IDX_SWING_RIGHT},
    {0x4BA7E797, GESTURE_IDX_SWING_OVERHEAD_2HAND},
    {0x07BB8896, GESTURE_IDX_SWING_OVERHEAD_1HAND},
    {0x04E7B7D5, GESTURE_IDX_CLAVICLE_LEFT},
    {0x3EF2C76E, GESTURE_IDX_CLAVICLE_RIGHT},
    {0x8C48C9B2, GESTURE_IDX_JAB_GUT},
    {0x37393BB4, GESTURE_IDX_VEHICLE_SHARPTURN},
    {0x248AC107, GESTURE_IDX_VEHICLE_HORN},
    {0x2D021D52, GESTURE_IDX_VEHICLE_CREW_LEFT},
    {0x82EEC131, GESTURE_IDX_VEHICLE_CREW_RIGHT},
    {0x14ABBCF1, GESTURE_IDX_VEHICLE_GET_INTO_CAR},
    {0xCEC3EB19, GESTURE_IDX_VEHICLE_GET_OUT_OF_CAR},
    {0x1748C5AC, GESTURE_IDX_LEADPIPEKILL_STD},
    {0x13524832, GESTURE_IDX_LEADPIPEKILL_KNL},
    {0x0F65CD26, GESTURE_IDX_LEADPIPEKILL_CRL},
    {0x115E0B22, GESTURE_IDX_LEADPIPEKILL_GRD},
    {0x0F65CD29, GESTURE_IDX_LEADPIPEKILL_CRO},
    {0x28C4ABF2, GESTURE_IDX_TIREIRONKILL_STD},
    {0x24CE2E78, GESTURE_IDX_TIREIRONKILL_KNL},
    {0x20E1B36C, GESTURE_IDX_TIREIRONKILL_CRL},
    {0x22D9F168, GESTURE_IDX_TIREIRONKILL_GRD},
    {0x20E1B36F, GESTURE_IDX_TIREIRONKILL_CRO},
    {0xDA077476, GESTURE_IDX_BATONKILL_STD},
    {0xD610F6FC, GESTURE_IDX_BATONKILL_KNL},
    {0xD2247BF0, GESTURE_IDX_BATONKILL_CRL},
    {0xD41CB9EC, GESTURE_IDX_BATONKILL_GRD},
    {0xD2247BF3, GESTURE_IDX_BATONKILL_CRO},
    {0xB6063659, GESTURE_IDX_POOLCUEKILL_STD},
    {0xB20FB8DF, GESTURE_IDX_POOLCUEKILL_KNL},
    {0xAE233DD3, GESTURE_IDX_POOLCUEKILL_CRL},
    {0xB01B7BCF, GESTURE_IDX_POOLCUEKILL_GRD},
    {0xAE233DD6, GESTURE_IDX_POOLCUEKILL_CRO},
    {0x8B4C8C70, GESTURE_IDX_2X4KILL_STD},
    {0x87560EF6, GESTURE_IDX_2X4KILL_KNL},
    {0x836993EA, GESTURE_IDX_2X4KILL_CRL},
    {0x8561D1E6, GESTURE_IDX_2X4KILL_GRD},
    {0x836993ED, GESTURE_IDX_2X4KILL_CRO},
    {0xB2681145, GESTURE_IDX_REVOLVERKILL_STD},
    {0xAE7193CB, GESTURE_IDX_REVOLVERKILL_KNL},
    {0xAA8518BF, GESTURE_IDX_REVOLVERKILL_CRL},
    {0xAC7D56BB, GESTURE_IDX_REVOLVERKILL_GRD},
    {0xAA8518C2, GESTURE_IDX_REVOLVERKILL_CRO},
    {0x0A0DC835, GESTURE_IDX_MAGNUMKILL_STD},
    {0x06174ABB, GESTURE_IDX_MAGNUMKILL_KNL},
    {0x022ACFAF, GESTURE_IDX_MAGNUMKILL_CRL},
    {0x04230DAB, GESTURE_IDX_MAGNUMKILL_GRD},
    {0x022ACFB2, GESTURE_IDX_MAGNUMKILL_CRO},
    {0xC663D3A4, GESTURE_IDX_TOMMYGUNKILL_STD},
    {0xC26D562A, GESTURE_IDX_TOMMYGUNKILL_KNL},
    {0xBE80DB1E, GESTURE_IDX_TOMMYGUNKILL_CRL},
    {0xC079191A, GESTURE_IDX_TOMMYGUNKILL_GRD},
    {0xBE80DB21, GESTURE_IDX_TOMMYGUNKILL_CRO},
    {0x091E3965, GESTURE_IDX_1HGUNSHOTKILL_STD},
    {0x0527BBEB, GESTURE_IDX_1HGUNSHOTKILL_KNL},
    {0x013B40DF, GESTURE_IDX_1HGUNSHOTKILL_CRL},
    {0x03337EDB, GESTURE_IDX_1HGUNSHOTKILL_GRD},
    {0x013B40E2, GESTURE_IDX_1HGUNSHOTKILL_CRO},
    {0x5855B566, GESTURE_IDX_2HGUNSHOTKILL_STD},
    {0x545F37EC, GESTURE_IDX_2HGUNSHOTKILL_KNL},
    {0x5072BCE0, GESTURE_IDX_2HGUNSHOTKILL_CRL},
    {0x526AFADC, GESTURE_IDX_2HGUNSHOTKILL_GRD},
    {0x5072BCE3, GESTURE_IDX_2HGUNSHOTKILL_CRO},
    {0x1E4BC7FC, GESTURE_IDX_2HMELEEWEAPONKILL_STD},
    {0x1A554A82, GESTURE_IDX_2HMELEEWEAPONKILL_KNL},
    {0x1668CF76, GESTURE_IDX_2HMELEEWEAPONKILL_CRL},
    {0x18610D72, GESTURE_IDX_2HMELEEWEAPONKILL_GRD},
    {0x1668CF79, GESTURE_IDX_2HMELEEWEAPONKILL_CRO},
    {0x10127124, GESTURE_IDX_UNARMEDKILL_STD},
    {0x0C1BF3AA, GESTURE_IDX_UNARMEDKILL_KNL},
    {0x082F789E, GESTURE_IDX_UNARMEDKILL_CRL},
    {0x0A27B69A, GESTURE_IDX_UNARMEDKILL_GRD},
    {0x082F78A1, GESTURE_IDX_UNARMEDKILL_CRO},
    {0x1B05E376, GESTURE_IDX_ANY},
    {0xFCA14223, GESTURE_IDX_SLOPPY_LEFT},
    {0xBFE9D0A0, GESTURE_IDX_SLOPPY_RIGHT},
    {0x00DC8FC6, GESTURE_IDX_ANTI_SLOPPY_LEFT},
    {0x1824EBBD, GESTURE_IDX_ANTI_SLOPPY_RIGHT},
};
// Cast to int so that the lookup loops can compare it with their signed counter.
const int GestureIDMap_size = static_cast<int>(sizeof GestureIDMap / sizeof GestureIDMap[0]);
// Adding or removing a row stops the build until this number is changed too. It checks the count
// only, so a mistyped hash or a repeated index still compiles.
static_assert(sizeof GestureIDMap / sizeof GestureIDMap[0] == 121);

// Each name is the string handed to RegisterCallback, and it need not match the function's own
// name: "Execution_GrabUnarmedKill_STD" goes with CB_Execution_UnarmedKill_STD, and
// "Vehicle_Get_Into_Car" with CB_Vehicle_GetIntoCar. Do not tidy one to fit the other. Two names
// may also share a function, as the forward and backward strangle rows do with
// CB_Strangle_Maintain. The names are string literals, so their pointers stay valid for the whole
// run.
const RegisterCBEntry RegisterTheseCB[] = {
    {"Throw_Item", CB_Throw_Item},
    {"Open_Doors", CB_Open_Doors},
    {"Reload_Normal", CB_Reload_Normal},
    {"Reload_Shotgun", CB_Reload_Shotgun},
    {"Execute_Generic", CB_Execute_Generic},
    {"Pistol_Whip", CB_Pistol_Whip},
    {"Weapon_Butt_Attack", CB_Weapon_Butt_Attack},
    {"Jab_Left", CB_Jab_Left},
    {"Jab_Right", CB_Jab_Right},
    {"Cross_Left", CB_Cross_Left},
    {"Cross_Right", CB_Cross_Right},
    {"Uppercut_Left", CB_Uppercut_Left},
    {"Uppercut_Right", CB_Uppercut_Right},
    {"Charge_Attack_Right_Start", CB_Charge_Attack_Right_Start},
    {"Charge_Attack_Right_Maintain", CB_Charge_Attack_Right_Maintain},
    {"Charge_Attack_Right_Finish", CB_Charge_Attack_Right_Finish},
    {"Overhand_Smash", CB_Overhand_Smash},
    {"Knee_Left", CB_Knee_Left},
    {"Knee_Right", CB_Knee_Right},
    {"Head_Butt", CB_Head_Butt},
    {"Kick", CB_Kick},
    {"Stomp", CB_Stomp},
    {"Swing_Npc_Left", CB_Swing_Npc_Left},
    {"Swing_Npc_Right", CB_Swing_Npc_Right},
    {"Table_Slam_Left", CB_Table_Slam_Left},
    {"Table_Slam_Right", CB_Table_Slam_Right},
    {"Wall_Slam", CB_Wall_Slam},
    {"Throw_Npc_Left", CB_Throw_Npc_Left},
    {"Throw_Npc_Right", CB_Throw_Npc_Right},
    {"Throw_Npc_Forward", CB_Throw_Npc_Forward},
    {"Pull_To_Standing", CB_Pull_To_Standing},
    {"Ledge_Lean_Npc", CB_Ledge_Lean_Npc},
    {"Ledge_Unlean_Npc", CB_Ledge_Unlean_Npc},
    {"Ledge_Push_Npc", CB_Ledge_Push_Npc},
    {"Strangle_Start", CB_Strangle_Start},
    {"Strangle_Maintain_Forward", CB_Strangle_Maintain},
    {"Strangle_Maintain_Backward", CB_Strangle_Maintain},
    {"Garrote_Maintain_Left", CB_Garrote_Maintain},
    {"Garrote_Maintain_Right", CB_Garrote_Maintain},
    {"Neck_Snap", CB_Neck_Snap},
    {"Swing_Start", CB_Swing_Start},
    {"Swing_Left", CB_Swing_Left},
    {"Swing_Right", CB_Swing_Right},
    {"Swing_Overhead_2hand", CB_Swing_Overhead_2hand},
    {"Swing_Overhead_1hand", CB_Swing_Overhead_1hand},
    {"Clavicle_Left", CB_Clavicle_Left},
    {"Clavicle_Right", CB_Clavicle_Right},
    {"Jab_Gut", CB_Jab_Gut},
    {"Vehicle_Sharpturn", CB_Vehicle_Sharpturn},
    {"Vehicle_Horn", CB_Vehicle_Horn},
    {"Vehicle_Crew_Left", CB_Vehicle_Crew_Left},
    {"Vehicle_Crew_Right", CB_Vehicle_Crew_Right},
    {"Vehicle_Get_Into_Car", CB_Vehicle_GetIntoCar},
    {"Vehicle_Get_Out_Of_Car", CB_Vehicle_GetOutOfCar},
    {"Execution_LeadPipeKill_STD", CB_Execution_LeadPipeKill_STD},
    {"Execution_LeadPipeKill_KNL", CB_Execution_LeadPipeKill_KNL},
    {"Execution_LeadPipeKill_CRL", CB_Execution_LeadPipeKill_CRL},
    {"Execution_LeadPipeKill_GRD", CB_Execution_LeadPipeKill_GRD},
    {"Execution_LeadPipeKill_CRO", CB_Execution_LeadPipeKill_CRO},
    {"Execution_TireIronKill_STD", CB_Execution_TireIronKill_STD},
    {"Execution_TireIronKill_KNL", CB_Execution_TireIronKill_KNL},
    {"Execution_TireIronKill_CRL", CB_Execution_TireIronKill_CRL},
    {"Execution_TireIronKill_GRD", CB_Execution_TireIronKill_GRD},
    {"Execution_TireIronKill_CRO", CB_Execution_TireIronKill_CRO},
    {"Execution_BatonKill_STD", CB_Execution_BatonKill_STD},
    {"Execution_BatonKill_KNL", CB_Execution_BatonKill_KNL},
    {"Execution_BatonKill_CRL", CB_Execution_BatonKill_CRL},
    {"Execution_BatonKill_GRD", CB_Execution_BatonKill_GRD},
    {"Execution_BatonKill_CRO", CB_Execution_BatonKill_CRO},
    {"Execution_PoolCueKill_STD", CB_Execution_PoolCueKill_STD},
    {"Execution_PoolCueKill_KNL", CB_Execution_PoolCueKill_KNL},
    {"Execution_PoolCueKill_CRL", CB_Execution_PoolCueKill_CRL},
    {"Execution_PoolCueKill_GRD", CB_Execution_PoolCueKill_GRD},
    {"Execution_PoolCueKill_CRO", CB_Execution_PoolCueKill_CRO},
    {"Execution_2X4Kill_STD", CB_Execution_2X4Kill_STD},
    {"Execution_2X4Kill_KNL", CB_Execution_2X4Kill_KNL},
    {"Execution_2X4Kill_CRL", CB_Execution_2X4Kill_CRL},
    {"Execution_2X4Kill_GRD", CB_Execution_2X4Kill_GRD},
    {"Execution_2X4Kill_CRO", CB_Execution_2X4Kill_CRO},
    {"Execution_RevolverKill_STD", CB_Execution_RevolverKill_STD},
    {"Execution_RevolverKill_KNL", CB_Execution_RevolverKill_KNL},
    {"Execution_RevolverKill_CRL", CB_Execution_RevolverKill_CRL},
    {"Execution_RevolverKill_GRD", CB_Execution_RevolverKill_GRD},
    {"Execution_RevolverKill_CRO", CB_Execution_RevolverKill_CRO},
    {"Execution_MagnumKill_STD", CB_Execution_MagnumKill_STD},
    {"Execution_MagnumKill_KNL", CB_Execution_MagnumKill_KNL},
    {"Execution_MagnumKill_CRL", CB_Execution_MagnumKill_CRL},
    {"Execution_MagnumKill_GRD", CB_Execution_MagnumKill_GRD},
    {"Execution_MagnumKill_CRO", CB_Execution_MagnumKill_CRO},
    {"Execution_TommyGunKill_STD", CB_Execution_TommyGunKill_STD},
    {"Execution_TommyGunKill_KNL", CB_Execution_TommyGunKill_KNL},
    {"Execution_TommyGunKill_CRL", CB_Execution_TommyGunKill_CRL},
    {"Execution_TommyGunKill_GRD", CB_Execution_TommyGunKill_GRD},
    {"Execution_TommyGunKill_CRO", CB_Execution_TommyGunKill_CRO},
    {"Execution_1HGunShotKill_STD", CB_Execution_1HGunShotKill_STD},
    {"Execution_1HGunShotKill_KNL", CB_Execution_1HGunShotKill_KNL},
    {"Execution_1HGunShotKill_CRL", CB_Execution_1HGunShotKill_CRL},
    {"Execution_1HGunShotKill_GRD", CB_Execution_1HGunShotKill_GRD},
    {"Execution_1HGunShotKill_CRO", CB_Execution_1HGunShotKill_CRO},
    {"Execution_2HGunShotKill_STD", CB_Execution_2HGunShotKill_STD},
    {"Execution_2HGunShotKill_KNL", CB_Execution_2HGunShotKill_KNL},
    {"Execution_2HGunShotKill_CRL", CB_Execution_2HGunShotKill_CRL},
    {"Execution_2HGunShotKill_GRD", CB_Execution_2HGunShotKill_GRD},
    {"Execution_2HGunShotKill_CRO", CB_Execution_2HGunShotKill_CRO},
    {"Execution_2HMeleeWeaponKill_STD", CB_Execution_2HMeleeWeaponKill_STD},
    {"Execution_2HMeleeWeaponKill_KNL", CB_Execution_2HMeleeWeaponKill_KNL},
    {"Execution_2HMeleeWeaponKill_CRL", CB_Execution_2HMeleeWeaponKill_CRL},
    {"Execution_2HMeleeWeaponKill_GRD", CB_Execution_2HMeleeWeaponKill_GRD},
    {"Execution_2HMeleeWeaponKill_CRO", CB_Execution_2HMeleeWeaponKill_CRO},
    {"Execution_GrabUnarmedKill_STD", CB_Execution_UnarmedKill_STD},
    {"Execution_GrabUnarmedKill_KNL", CB_Execution_UnarmedKill_KNL},
    {"Execution_GrabUnarmedKill_CRL", CB_Execution_UnarmedKill_CRL},
    {"Execution_GrabUnarmedKill_GRD", CB_Execution_UnarmedKill_GRD},
    {"Execution_GrabUnarmedKill_CRO", CB_Execution_UnarmedKill_CRO},
    {"Any_Gesture", CB_Any},
    {"AtRest_Gesture", CB_AtRest},
    {"Sloppy_Left", CB_SloppyLeft},
    {"Sloppy_Right", CB_SloppyRight},
    {"Anti_Sloppy_Left", CB_Anti_SloppyLeft},
    {"Anti_Sloppy_Right", CB_Anti_SloppyRight},
};
// RegisterCallbacks uses this as its loop bound, so a new row is registered without any change to
// that function.
const int RegisterTheseCB_size = static_cast<int>(sizeof RegisterTheseCB / sizeof RegisterTheseCB[0]);
// Counts names, not distinct functions: CB_Strangle_Maintain and CB_Garrote_Maintain each take up
// two of the 120 rows.
static_assert(sizeof RegisterTheseCB / sizeof RegisterTheseCB[0] == 120);

namespace {
// The controller manager's hook takes the hash unsigned.
bool ControllerGestureHook(std::uint32_t hash) { return IsGestureTriggered(static_cast<int>(hash)); }
}  // namespace

// Overwrites the three fields of one slot and hands the same pointer back, so a call can be
// chained or tested. Whatever tick, ttl and callback the slot held before are lost. LocalInit
// passes 0, 0 and nullptr to bring a slot to its empty state.
GestureState_t* setTarvoGestureEvent(GestureState_t* slot, int tick, int ttl, GestureHook hook) {
  // A null slot is passed through as a null result, with nothing written.
  if (slot == nullptr) return nullptr;
  slot->tick = tick;
  slot->ttl = ttl;
  slot->cb = hook;
  return slot;
}

// Maps a hash to its GestureIDX value, or to -1 when no row has it. The argument is signed, so
// hashes with the top bit set arrive as negative numbers: -316884407 casts back to 0xED1CBA49 and
// matches the first row, giving GESTURE_IDX_THROW_ITEM_START.
int getTarvoGestureIndex(int hash) {
  // The cast on the argument keeps the comparison between two unsigned 32-bit values. A hash that
  // is absent costs a pass over all 121 rows.
  for (int i = 0; i < GestureIDMap_size; ++i)
    if (GestureIDMap[i].hash == static_cast<std::uint32_t>(hash)) return GestureIDMap[i].idx;
  // No row holds hash 0, so the 0 that getTarvoGestureHash returns for a missing index also ends
  // up here as -1.
  return -1;
}

// The reverse of getTarvoGestureIndex. A valid result can be negative, since
// GESTURE_IDX_THROW_ITEM_START yields -316884407, so callers must test for failure with == 0 and
// not with < 0.
int getTarvoGestureHash(GestureIDX idx) {
  for (int i = 0; i < GestureIDMap_size; ++i)
    if (GestureIDMap[i].idx == idx) return static_cast<int>(GestureIDMap[i].hash);
  // 0 can stand for "not found" because no row uses it as a hash; a row added with hash 0 would
  // make the two cases look alike.
  return 0;
}

// Registers each row of RegisterTheseCB under its name, in table order. The result is 0 on both
// paths, and LocalInit reads 0 as leave to carry on.
int RegisterCallbacks() {
  CallbackManager* callbacks = CallbackManager::GetInstance();
  // Without a manager nothing is registered, yet the result is still 0, so LocalInit goes on to
  // clear the slots and install the controller hook.
  if (callbacks == nullptr) return 0;
  // The last argument is null for every row, so no row supplies a value of its own there.
  for (int i = 0; i < RegisterTheseCB_size; ++i)
    callbacks->RegisterCallback(RegisterTheseCB[i].name, RegisterTheseCB[i].fn, nullptr);
  return 0;
}

// Order matters here: callbacks are registered first, then the slots are cleared, then the
// executions are initialised, and the controller hook is handed over last. Calling it again
// repeats all of these steps, including the registration, and wipes whatever the slots hold by
// then.
int LocalInit() {
  const int result = RegisterCallbacks();
  // Any other value would skip the remaining steps and be returned to the caller unchanged.
  if (result == 0) {
    // Iterates by reference, so the array itself is changed and not a copy. The array starts out
    // zeroed, which means this matters when LocalInit runs again and slots still carry an old
    // tick, ttl or callback.
    for (GestureState_t& slot : TarvoGestureEvent) setTarvoGestureEvent(&slot, 0, 0, nullptr);
    // Runs after the slots are cleared, so anything it were to store in them would not be wiped by
    // the loop above.
    GestureLocalInit_Executions();
    // The controller manager is optional: if there is no singleton yet, the hook is not installed
    // and the result stays 0. Nothing here tries again later, so the manager has to exist before
    // LocalInit runs if it is to receive the hook. Coming last, the hook is handed over only once
    // the slots have been cleared.
    if (auto* controllers = TULM::Modules::ControllerManager::GetSingletonPtr())
      controllers->SetGestureCallback(ControllerGestureHook);
  }
  return result;
}

// Returns the same channel on every call. It is built on the first call, so code in other files
// can use it during start-up without depending on the order in which globals are constructed. The
// boot log relies on this when it attaches its device.
KZ::Core::Debug::Channel& GestureReportChannel() {
  static KZ::Core::Debug::Channel channel("Gesture");
  return channel;
}

}  // namespace KZ::Tarvo
