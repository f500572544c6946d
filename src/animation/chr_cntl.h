#pragma once
// The character-control animation runtime's interface: the blobs, the
// characters and the views (chr_cntl_data.h, chr_cntl_character.h,
// chr_cntl_view.h), and the playback, bone and locator operations, which
// until the evaluation arrives answer as a view without a built frame:
// lookups give -1, matrices identity and false, no transition starts,
// animations have ended.
#include <cstddef>
#include <cstdint>

#include "animation/anim_frame_cache.h"
#include "animation/build_matrices.h"
#include "animation/chr_cntl_character.h"
#include "animation/chr_cntl_data.h"
#include "animation/chr_cntl_view.h"
#include "animation/skeleton_filter.h"
#include "engine/core/matrix.h"
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

// An animation event as the receiver gets it: its name and parameter block.
struct ChrCntl_Event_s {
  const char* name;
  void* params;
};

// The single process-wide receiver of animation events; a later call
// replaces it. The runtime calls it with the view an event fired on.
using ChrCntl_EventHandler = void (*)(ChrCntl_AnimViewInfo_s* view, const ChrCntl_Event_s* event);
void ChrCntl_EventsOut_RegisterEventHandler(ChrCntl_EventHandler handler);
ChrCntl_EventHandler ChrCntl_EventsOut_GetEventHandler();

// The view's dynamic skeleton filter, made once for its maxBones, and freed.
void ChrCntl_AnimView_InitDynamicSkeletonFilter(ChrCntl_AnimViewInfo_s* view, KZ::Allocator::IAllocator* allocator);
void ChrCntl_AnimView_DeInitDynamicSkeletonFilter(ChrCntl_AnimViewInfo_s* view,
                                                  KZ::Allocator::IAllocator* allocator);

// A bone override as the game keeps it: the rotation and translation the
// runtime reads (a ChrCntl_Transform), and a scale; the caller keeps the
// record registered.
struct BoneMod_Transform : ChrCntl_Transform {
  float scale[4];
};

// Playback, bones and locators.
void ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(ChrCntl_AnimViewInfo_s* view, float dt);
// Sets view flag 0x800 when `flag800`, else clears it; true when a
// transition started (never without a character's states).
bool ChrCntl_Extensions_TransitionToStateById(ChrCntl_AnimViewInfo_s* view, int stateId, bool withTransition,
                                              bool flag800);
bool ChrCntl_Extensions_TransitionToStateByIdDynamic(ChrCntl_AnimViewInfo_s* view, int stateId, float a, float b,
                                                     ChrCntl_MotionOut out, ChrCntl_MotionIn in);
bool ChrCntl_Extensions_AnimEnd(ChrCntl_AnimViewInfo_s* view);
int ChrCntl_Extensions_BoneIndexFromHashedName(ChrCntl_AnimViewInfo_s* view, std::uint32_t hash);
int ChrCntl_Extensions_BoneIndexFromName(ChrCntl_AnimViewInfo_s* view, const char* name);
