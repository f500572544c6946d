/*
 * Keeps the process's one event handler and makes or frees a view's skeleton filter. The filter
 * pointer itself shows whether one exists, so repeated Init or DeInit calls change nothing
 * further.
 */
#include "animation/chr_cntl.h"

namespace {
ChrCntl_EventHandler g_eventHandler = nullptr;
}  // namespace

void ChrCntl_EventsOut_RegisterEventHandler(ChrCntl_EventHandler handler) { g_eventHandler = handler; }
ChrCntl_EventHandler ChrCntl_EventsOut_GetEventHandler() { return g_eventHandler; }

void ChrCntl_AnimView_InitDynamicSkeletonFilter(ChrCntl_AnimViewInfo_s* view, KZ::Allocator::IAllocator* allocator) {
  if (view == nullptr || allocator == nullptr || view->dynSkelFilt != nullptr) return;
  view->dynSkelFilt = KZ::WQT::DynamicSkeletonFilterRef::Alloc(view->maxBones, allocator);
}
void ChrCntl_AnimView_DeInitDynamicSkeletonFilter(ChrCntl_AnimViewInfo_s* view, KZ::Allocator::IAllocator* allocator) {
  if (view == nullptr || view->dynSkelFilt == nullptr) return;
  KZ::WQT::DynamicSkeletonFilterRef::Free(view->dynSkelFilt, allocator);
  // Clearing the pointer lets a later Init make a new filter.
  view->dynSkelFilt = nullptr;
}
