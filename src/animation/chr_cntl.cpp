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
  view->dynSkelFilt = nullptr;
}

void ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(ChrCntl_AnimViewInfo_s*, float) {}

bool ChrCntl_Extensions_TransitionToStateById(ChrCntl_AnimViewInfo_s* view, int, bool, bool flag800) {
  if (view == nullptr) return false;
  if (flag800) {
    view->flags |= ChrCntl_AnimViewInfo_s::kFlagTransition800;
  } else {
    view->flags &= ~ChrCntl_AnimViewInfo_s::kFlagTransition800;
  }
  return false;
}

bool ChrCntl_Extensions_TransitionToStateByIdDynamic(ChrCntl_AnimViewInfo_s*, int, float, float, ChrCntl_MotionOut,
                                                     ChrCntl_MotionIn) {
  return false;
}

bool ChrCntl_Extensions_AnimEnd(ChrCntl_AnimViewInfo_s*) { return true; }
int ChrCntl_Extensions_BoneIndexFromHashedName(ChrCntl_AnimViewInfo_s*, std::uint32_t) { return -1; }
int ChrCntl_Extensions_BoneIndexFromName(ChrCntl_AnimViewInfo_s*, const char*) { return -1; }

