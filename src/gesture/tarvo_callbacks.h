#pragma once
// The game's gesture callbacks: the library calls them when a sequence
// completes; each decides from the player's situation and the other recent
// gestures whether the motion counts, arms its event slots and cancels
// competing gestures. Game code asks afterwards, by name hash.
#include <cstdint>

#include "gesture/tarvo_setup.h"

namespace TULM::Modules {
class Player;
}

namespace KZ::Tarvo {

enum GestureSuppressType : std::int32_t {
  SUPPRESS_TYPE_OTHER = 0,  // cancel the listed gestures
  SUPPRESS_TYPE_ME = 1,     // drop the gesture being handled
  SUPPRESS_TYPE_MAX = 2,    // invalid
};

// The hash that asks for either reload.
inline constexpr std::uint32_t kAnyReloadHash = 0x483B28C0;

extern const GestureIDX gestureOneHanded[32];
extern const GestureIDX gestureTwoHanded_NotGrabbed[2];
extern const GestureIDX gestureTwoHanded_Grabbed[16];

// Now: the machine manager's next sample number of channel 0.
int GestureNow();
// False without a machine manager; otherwise whether the slot is active at
// now + offset.
bool isGestureActive(GestureIDX idx, int offset);
// Whether the slot is active at now - back (back past sample 0 counts from
// 0) or at now + ahead, or its window opens strictly between the two.
bool isGestureActive_Range(GestureIDX idx, unsigned back, unsigned ahead);
// Looks for the listed gestures in that range, in order: ME answers true at
// the first found; OTHER closes every one found and answers whether any was;
// another type reports "Bad Suppress Type" for each found and drops nothing.
bool GestureSuppression(const GestureIDX* list, int count, unsigned back, unsigned ahead,
                        GestureSuppressType type);
// Whether the gesture named by the hash is active now (its hook runs first).
// Installed as the controller manager's gesture hook.
bool IsGestureTriggered(int hash);
bool IsInTutorialScreen();
bool HasMeleeWeaponOut();

// The player of the gesture tests, or null.
TULM::Modules::Player* GesturePlayer();

// The callbacks, each registered under the name in RegisterTheseCB.
void CB_Throw_Item(const TarvoOutput* out, void* userData);
void CB_Open_Doors(const TarvoOutput* out, void* userData);
void CB_Reload_Normal(const TarvoOutput* out, void* userData);
void CB_Reload_Shotgun(const TarvoOutput* out, void* userData);
void CB_Execute_Generic(const TarvoOutput* out, void* userData);
void CB_Pistol_Whip(const TarvoOutput* out, void* userData);
void CB_Pistol_Whip_Body(const TarvoOutput* out);
void CB_Weapon_Butt_Attack(const TarvoOutput* out, void* userData);
void CB_Weapon_Butt_Attack_Body(const TarvoOutput* out);
void CB_Jab_Left(const TarvoOutput* out, void* userData);
void CB_Jab_Right(const TarvoOutput* out, void* userData);
void CB_Cross_Left(const TarvoOutput* out, void* userData);
void CB_Cross_Right(const TarvoOutput* out, void* userData);
void CB_Uppercut_Left(const TarvoOutput* out, void* userData);
void CB_Uppercut_Right(const TarvoOutput* out, void* userData);
void CB_Charge_Attack_Right_Start(const TarvoOutput* out, void* userData);
void CB_Charge_Attack_Right_Maintain(const TarvoOutput* out, void* userData);
void CB_Charge_Attack_Right_Finish(const TarvoOutput* out, void* userData);
void CB_Overhand_Smash(const TarvoOutput* out, void* userData);
void CB_Knee_Left(const TarvoOutput* out, void* userData);
void CB_Knee_Right(const TarvoOutput* out, void* userData);
void CB_Head_Butt(const TarvoOutput* out, void* userData);
void CB_Kick(const TarvoOutput* out, void* userData);
void CB_Stomp(const TarvoOutput* out, void* userData);
void CB_Swing_Npc_Left(const TarvoOutput* out, void* userData);
void CB_Swing_Npc_Right(const TarvoOutput* out, void* userData);
void CB_Table_Slam_Left(const TarvoOutput* out, void* userData);
void CB_Table_Slam_Right(const TarvoOutput* out, void* userData);
void CB_Wall_Slam(const TarvoOutput* out, void* userData);
void CB_Throw_Npc_Left(const TarvoOutput* out, void* userData);
void CB_Throw_Npc_Right(const TarvoOutput* out, void* userData);
void CB_Throw_Npc_Forward(const TarvoOutput* out, void* userData);
void CB_Pull_To_Standing(const TarvoOutput* out, void* userData);
void CB_Ledge_Lean_Npc(const TarvoOutput* out, void* userData);
void CB_Ledge_Unlean_Npc(const TarvoOutput* out, void* userData);
void CB_Ledge_Push_Npc(const TarvoOutput* out, void* userData);
void CB_Strangle_Start(const TarvoOutput* out, void* userData);
void CB_Strangle_Maintain(const TarvoOutput* out, void* userData);
void CB_Garrote_Maintain(const TarvoOutput* out, void* userData);
void CB_Neck_Snap(const TarvoOutput* out, void* userData);
void CB_Swing_Start(const TarvoOutput* out, void* userData);
void CB_Swing_Left(const TarvoOutput* out, void* userData);
void CB_Swing_Right(const TarvoOutput* out, void* userData);
void CB_Swing_Overhead_2hand(const TarvoOutput* out, void* userData);
void CB_Swing_Overhead_1hand(const TarvoOutput* out, void* userData);
void CB_Clavicle_Left(const TarvoOutput* out, void* userData);
void CB_Clavicle_Right(const TarvoOutput* out, void* userData);
void CB_Jab_Gut(const TarvoOutput* out, void* userData);
void CB_Vehicle_Sharpturn(const TarvoOutput* out, void* userData);
void CB_Vehicle_Horn(const TarvoOutput* out, void* userData);
void CB_Vehicle_Crew_Left(const TarvoOutput* out, void* userData);
void CB_Vehicle_Crew_Right(const TarvoOutput* out, void* userData);
void CB_Vehicle_GetIntoCar(const TarvoOutput* out, void* userData);
void CB_Vehicle_GetOutOfCar(const TarvoOutput* out, void* userData);
void CB_Any(const TarvoOutput* out, void* userData);
void CB_AtRest(const TarvoOutput* out, void* userData);
void CB_SloppyLeft(const TarvoOutput* out, void* userData);
void CB_SloppyRight(const TarvoOutput* out, void* userData);
void CB_Anti_SloppyLeft(const TarvoOutput* out, void* userData);
void CB_Anti_SloppyRight(const TarvoOutput* out, void* userData);

// Window hooks, run when their slot is asked for.
void CB_Strangle_Perpetuating(GestureState_t* slot);
void CB_Garrote_Perpetuating(GestureState_t* slot);
void CB_Charge_Perpetuating(GestureState_t* slot);

// The per-frame update: the execution update, then the grab slams.
void GestureUpdate();

}  // namespace KZ::Tarvo
