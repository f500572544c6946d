#pragma once
// Executions: finishing moves, one gesture for each pairing of the player's
// weapon kind with the target's posture, recognised on channel 0 by the
// "EXECUTIONS" machine while the execution button is held, with a
// picture-in-picture tutorial that shows the gesture to make.
#include <cstdint>

#include "gesture/tarvo_setup.h"

namespace PXD {
class CEventId;
}

namespace TULM::Modules {
class Sentient;
}

namespace KZ::Tarvo {

enum GestureExecuteItemIDX : std::int32_t {
  GESTURE_EXECUTION_IDX_NONE = -1,
  GESTURE_EXECUTION_IDX_LEADPIPE = 0,
  GESTURE_EXECUTION_IDX_TIREIRON = 1,
  GESTURE_EXECUTION_IDX_BATON = 2,
  GESTURE_EXECUTION_IDX_POOLCUE = 3,
  GESTURE_EXECUTION_IDX_2X4 = 4,
  GESTURE_EXECUTION_IDX_REVOLVER = 5,
  GESTURE_EXECUTION_IDX_MAGNUM = 6,
  GESTURE_EXECUTION_IDX_TOMMYGUN = 7,
  GESTURE_EXECUTION_IDX_1HGUNSHOT = 8,
  GESTURE_EXECUTION_IDX_2HGUNSHOT = 9,
  GESTURE_EXECUTION_IDX_2HMELEEWEAPON = 10,
  GESTURE_EXECUTION_IDX_UNARMED = 11,
  GESTURE_EXECUTION_IDX_GARROTE = 12,
  GESTURE_EXECUTION_IDX_LAST = 13,
};

// Postures 0 to 4 select the variants STD, KNL, CRL, GRD, CRO.
inline constexpr int kExecutionVariants = 5;

struct GestureExecuteMap_t {
  std::uint8_t itemID;
  GestureExecuteItemIDX executeIDX;
};

struct GestureExecuteMapGesture_t {
  GestureExecuteItemIDX executeIDX;
  GestureIDX gestureIDX[kExecutionVariants];
  PXD::CEventId* iMsgPIP[kExecutionVariants];
};

extern const GestureExecuteMap_t ExecuteMapping_Item[34];
extern const GestureExecuteMap_t ExecuteMapping_Combat[4];
extern const GestureExecuteMapGesture_t ExecuteToGestureMapping[GESTURE_EXECUTION_IDX_LAST];

// The tutorial messages, by kind (in the mapping's order) and variant, and
// the one that takes the picture down.
extern PXD::CEventId iMsgExecutionPiP[GESTURE_EXECUTION_IDX_LAST][kExecutionVariants];
extern PXD::CEventId iMsgDeactivateWiiExecutionPiP;

// The per-frame state: the message waiting to be sent, the posture it was
// chosen for, and whether it went out.
extern PXD::CEventId* pPIPMsg;
extern int targetPoseOld;
extern bool msgSent;

// The player holds an execution weapon (a garrote only in the paired
// strangle states 67 to 73) and is weapon ready.
bool IsGestureExecutionWeapon();
// The kind for an item type (execution weapon) or combat type; -1 for none.
GestureExecuteItemIDX getGestureExecuteIDXFromItemIDX(unsigned char id);
// The execution gesture for the item and the target's posture; 0 for none.
GestureIDX getGestureIDXFromItemIDX(unsigned char id, TULM::Modules::Sentient* target);
// The tutorial message: the kind's STD message at posture 0, its KNL message
// at every other posture; null for none.
PXD::CEventId* getPIPMsgFromItemIDX(unsigned char id, TULM::Modules::Sentient* target);
bool IsGestureExecutionTriggered(unsigned char id, TULM::Modules::Sentient* target);

// Registers the 66 messages by name.
void GestureLocalInit_Executions();
// Switches channel 0 between the machines with the execution button and
// drives the tutorial messages.
void GestureUpdate_Executions();

// Each arms its own gesture for two samples.
void CB_Execution_LeadPipeKill_STD(const TarvoOutput* out, void* userData);
void CB_Execution_LeadPipeKill_KNL(const TarvoOutput* out, void* userData);
void CB_Execution_LeadPipeKill_CRL(const TarvoOutput* out, void* userData);
void CB_Execution_LeadPipeKill_GRD(const TarvoOutput* out, void* userData);
void CB_Execution_LeadPipeKill_CRO(const TarvoOutput* out, void* userData);
void CB_Execution_TireIronKill_STD(const TarvoOutput* out, void* userData);
void CB_Execution_TireIronKill_KNL(const TarvoOutput* out, void* userData);
void CB_Execution_TireIronKill_CRL(const TarvoOutput* out, void* userData);
void CB_Execution_TireIronKill_GRD(const TarvoOutput* out, void* userData);
void CB_Execution_TireIronKill_CRO(const TarvoOutput* out, void* userData);
void CB_Execution_BatonKill_STD(const TarvoOutput* out, void* userData);
void CB_Execution_BatonKill_KNL(const TarvoOutput* out, void* userData);
void CB_Execution_BatonKill_CRL(const TarvoOutput* out, void* userData);
void CB_Execution_BatonKill_GRD(const TarvoOutput* out, void* userData);
void CB_Execution_BatonKill_CRO(const TarvoOutput* out, void* userData);
void CB_Execution_PoolCueKill_STD(const TarvoOutput* out, void* userData);
void CB_Execution_PoolCueKill_KNL(const TarvoOutput* out, void* userData);
void CB_Execution_PoolCueKill_CRL(const TarvoOutput* out, void* userData);
void CB_Execution_PoolCueKill_GRD(const TarvoOutput* out, void* userData);
void CB_Execution_PoolCueKill_CRO(const TarvoOutput* out, void* userData);
void CB_Execution_2X4Kill_STD(const TarvoOutput* out, void* userData);
void CB_Execution_2X4Kill_KNL(const TarvoOutput* out, void* userData);
void CB_Execution_2X4Kill_CRL(const TarvoOutput* out, void* userData);
void CB_Execution_2X4Kill_GRD(const TarvoOutput* out, void* userData);
void CB_Execution_2X4Kill_CRO(const TarvoOutput* out, void* userData);
void CB_Execution_RevolverKill_STD(const TarvoOutput* out, void* userData);
void CB_Execution_RevolverKill_KNL(const TarvoOutput* out, void* userData);
void CB_Execution_RevolverKill_CRL(const TarvoOutput* out, void* userData);
void CB_Execution_RevolverKill_GRD(const TarvoOutput* out, void* userData);
void CB_Execution_RevolverKill_CRO(const TarvoOutput* out, void* userData);
void CB_Execution_MagnumKill_STD(const TarvoOutput* out, void* userData);
void CB_Execution_MagnumKill_KNL(const TarvoOutput* out, void* userData);
void CB_Execution_MagnumKill_CRL(const TarvoOutput* out, void* userData);
void CB_Execution_MagnumKill_GRD(const TarvoOutput* out, void* userData);
void CB_Execution_MagnumKill_CRO(const TarvoOutput* out, void* userData);
void CB_Execution_TommyGunKill_STD(const TarvoOutput* out, void* userData);
void CB_Execution_TommyGunKill_KNL(const TarvoOutput* out, void* userData);
void CB_Execution_TommyGunKill_CRL(const TarvoOutput* out, void* userData);
void CB_Execution_TommyGunKill_GRD(const TarvoOutput* out, void* userData);
void CB_Execution_TommyGunKill_CRO(const TarvoOutput* out, void* userData);
void CB_Execution_1HGunShotKill_STD(const TarvoOutput* out, void* userData);
void CB_Execution_1HGunShotKill_KNL(const TarvoOutput* out, void* userData);
void CB_Execution_1HGunShotKill_CRL(const TarvoOutput* out, void* userData);
void CB_Execution_1HGunShotKill_GRD(const TarvoOutput* out, void* userData);
void CB_Execution_1HGunShotKill_CRO(const TarvoOutput* out, void* userData);
void CB_Execution_2HGunShotKill_STD(const TarvoOutput* out, void* userData);
void CB_Execution_2HGunShotKill_KNL(const TarvoOutput* out, void* userData);
void CB_Execution_2HGunShotKill_CRL(const TarvoOutput* out, void* userData);
void CB_Execution_2HGunShotKill_GRD(const TarvoOutput* out, void* userData);
void CB_Execution_2HGunShotKill_CRO(const TarvoOutput* out, void* userData);
void CB_Execution_2HMeleeWeaponKill_STD(const TarvoOutput* out, void* userData);
void CB_Execution_2HMeleeWeaponKill_KNL(const TarvoOutput* out, void* userData);
void CB_Execution_2HMeleeWeaponKill_CRL(const TarvoOutput* out, void* userData);
void CB_Execution_2HMeleeWeaponKill_GRD(const TarvoOutput* out, void* userData);
void CB_Execution_2HMeleeWeaponKill_CRO(const TarvoOutput* out, void* userData);
void CB_Execution_UnarmedKill_STD(const TarvoOutput* out, void* userData);
void CB_Execution_UnarmedKill_KNL(const TarvoOutput* out, void* userData);
void CB_Execution_UnarmedKill_CRL(const TarvoOutput* out, void* userData);
void CB_Execution_UnarmedKill_GRD(const TarvoOutput* out, void* userData);
void CB_Execution_UnarmedKill_CRO(const TarvoOutput* out, void* userData);

}  // namespace KZ::Tarvo
