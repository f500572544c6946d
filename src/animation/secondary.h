#pragma once
// Secondary animation slots: further views chained behind the main view
// (slot 0 is the view after it), each playing a state of its own on top of
// the main pose, blended in and out with a sine ease.
#include "animation/chr_cntl_view.h"

// View flag bits of the slots and of the main view.
inline constexpr std::int32_t kChrCntlView_HoldAtEnd = 0x00200000;
inline constexpr std::int32_t kChrCntlView_EndFlag02 = 0x02000000;
inline constexpr std::int32_t kChrCntlView_ResetOnAnimEnd = 0x10000000;

// The blend-out time of a slot in seconds.
inline constexpr float kChrCntlSecondary_BlendOutTime = 0.3f;

bool HasSecondaryAnimSlots(const ChrCntl_AnimViewInfo_s* view);
// The slot's view, or null.
ChrCntl_AnimViewInfo_s* ChrCntl_Secondary_GetSlot(ChrCntl_AnimViewInfo_s* view, int slot);

// Starts the state in the slot; false for a null view, a missing slot or
// state -1 (which still clears the slot's end flags).
bool ChrCntl_Secondary_TransitionToStateById(ChrCntl_AnimViewInfo_s* view, int stateId, int slot, int filterId,
                                             bool blendIn, bool noFrames, bool filterFlag);
bool ChrCntl_Secondary_AnimEnd(ChrCntl_AnimViewInfo_s* view, int slot);
// Starts blending the slot out.
void ChrCntl_Secondary_Reset(ChrCntl_AnimViewInfo_s* view, int slot);
void ChrCntl_Secondary_Reset(ChrCntl_AnimViewInfo_s* slotView);
// Stops the slot at once.
void ChrCntl_Secondary_ForceReset(ChrCntl_AnimViewInfo_s* slotView);
void ChrCntl_Secondary_ForceReset(ChrCntl_AnimViewInfo_s* view, int slot);
void ChrCntl_Secondary_ForceResetAll(ChrCntl_AnimViewInfo_s* view);
int ChrCntl_Secondary_GetCurrStateId(ChrCntl_AnimViewInfo_s* view, int slot);
int ChrCntl_Secondary_ResetOnAnimEnd(ChrCntl_AnimViewInfo_s* view, int slot);
int ChrCntl_Secondary_ClearResetOnAnimEnd(ChrCntl_AnimViewInfo_s* view, int slot);
void ChrCntl_Secondary_SetAnimSpeed(ChrCntl_AnimViewInfo_s* view, int slot, float speed);
float ChrCntl_Secondary_GetAnimSpeed(ChrCntl_AnimViewInfo_s* view, int slot);
// The slot's blend weight for this frame; a slot that has blended out is
// force-reset.
float ChrCntl_Secondary_CalcBlendInfo(ChrCntl_AnimViewInfo_s* slotView, float outTime);
