#pragma once
// The character-control animation runtime's interface: the blobs, the
// characters and the views (chr_cntl_data.h, chr_cntl_character.h,
// chr_cntl_view.h), the per-frame advance, states, variables and events
// (chr_cntl_extensions.h), secondary slots (secondary.h), bone matrices,
// overrides and locators (build_matrices.h), and the event receiver.
#include <cstddef>
#include <cstdint>

#include "animation/anim_frame_cache.h"
#include "animation/build_matrices.h"
#include "animation/chr_cntl_character.h"
#include "animation/chr_cntl_data.h"
#include "animation/chr_cntl_extensions.h"
#include "animation/chr_cntl_view.h"
#include "animation/secondary.h"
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
