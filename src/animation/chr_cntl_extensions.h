#pragma once
// The animation runtime's face towards the game: the once-per-frame advance
// that evaluates a view with its secondary slots and builds its bone
// matrices, state changes, bone lookups by name, the game's variable
// functions that trees and conditions read, and animation events sent to
// one registered handler with per-view exclusion windows.
#include <cstdint>

#include "animation/chr_cntl_data.h"
#include "animation/chr_cntl_view.h"

// View flag bits of the advance.
inline constexpr std::int32_t kChrCntlView_BackwardsAdvance = 0x00040000;
inline constexpr std::int32_t kChrCntlView_SuppressEvents = 0x00800000;
inline constexpr std::int32_t kChrCntlView_Advanced = 0x04000000;

// One entry of the game's variable table: a name and the function that
// answers the variable for a view (null: 0.0).
struct ChrCntl_VariableFnTableEntry {
  const char* name;
  float (*evalFn)(ChrCntl_AnimViewInfo_s* view, int index);
};

// The table is held by pointer (not copied); it must be registered before
// any view is set up, since views size their blend variables by its count.
void ChrCntl_RegisterVariableFnTable(ChrCntl_VariableFnTableEntry* table, int count);
int ChrCntl_Variable_GetNumVarFns();
const ChrCntl_VariableFnTableEntry* ChrCntl_Variable_GetTable();
float ChrCntl_Variable_EvalValue(int index, ChrCntl_AnimViewInfo_s* view);

// Sends one event to the registered handler (chr_cntl.h) unless the view
// is blending out, has no handler object or the event's history slot still
// excludes it; records its exclusion window when the event names a float
// parameter for it.
void ChrCntl_EventsOut_ProcessEvent(ChrCntl_AnimViewInfo_s* view, const ChrCntl_EventInfo_s* event);
void ChrCntl_EventsOut_ClearEventHistory(ChrCntl_AnimViewInfo_s* view);
// Sends the events of a motion crossed between prevFrame and curFrame.
void ChrCntl_Motion_ProcessEvents(const ChrCntl_MotionRef_s* ref, ChrCntl_AnimViewInfo_s* view, float curFrame,
                                  float prevFrame, float numFrames, int evalFlags);

// Advances the view and its slots by dt seconds, evaluates the pose and
// builds the matrices; dt 0.0 re-evaluates without time passing or events.
void ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(ChrCntl_AnimViewInfo_s* view, float dt);
// Sets view flag 0x800 when flag800, else clears it; blends to a known
// state with withTransition, else switches at once. True for a known state.
bool ChrCntl_Extensions_TransitionToStateById(ChrCntl_AnimViewInfo_s* view, int stateId, bool withTransition,
                                              bool flag800);
bool ChrCntl_Extensions_TransitionToStateByIdDynamic(ChrCntl_AnimViewInfo_s* view, int stateId, float a, float b,
                                                     ChrCntl_MotionOut out, ChrCntl_MotionIn in);
bool ChrCntl_Extensions_AnimEnd(ChrCntl_AnimViewInfo_s* view);
// Bones of the view's model skeleton (modelIndex) by name hash, or -1.
int ChrCntl_Extensions_BoneIndexFromHashedName(ChrCntl_AnimViewInfo_s* view, std::uint32_t hash);
int ChrCntl_Extensions_BoneIndexFromName(ChrCntl_AnimViewInfo_s* view, const char* name);
int ChrCntl_Extensions_BoneIndexFromHashedNameNoWarning(ChrCntl_AnimViewInfo_s* view, std::uint32_t hash);
int ChrCntl_Extensions_BoneIndexFromNameNoWarning(ChrCntl_AnimViewInfo_s* view, const char* name);
int ChrCntl_Skeleton_GetNumBones(ChrCntl_AnimViewInfo_s* view);
float ChrCntl_RandFloatZeroToOne();
