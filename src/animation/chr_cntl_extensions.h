#pragma once
// The animation runtime's face towards the game: the game's variable
// functions that trees and conditions read, animation events sent to the
// registered handler with per-view exclusion windows, and the state
// changes the game asks for (declared with the playback calls, chr_cntl.h).
#include <cstdint>

#include "animation/chr_cntl_data.h"
#include "animation/chr_cntl_view.h"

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
float ChrCntl_Variable_EvalValue(int index, ChrCntl_AnimViewInfo_s* view);

// Sends one event unless the view is blending out, has no handler object or
// the event's history slot still excludes it; records its exclusion window.
void ChrCntl_EventsOut_ProcessEvent(ChrCntl_AnimViewInfo_s* view, const ChrCntl_EventInfo_s* event);
void ChrCntl_EventsOut_ClearEventHistory(ChrCntl_AnimViewInfo_s* view);
// Sends the events of a motion crossed between prevFrame and curFrame.
void ChrCntl_Motion_ProcessEvents(const ChrCntl_MotionRef_s* ref, ChrCntl_AnimViewInfo_s* view, float curFrame,
                                  float prevFrame, float numFrames, int evalFlags);
float ChrCntl_RandFloatZeroToOne();
