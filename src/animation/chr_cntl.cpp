#include "animation/chr_cntl.h"

namespace {

void SetIdentity(float (*m)[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) (*m)[r][c] = r == c ? 1.0f : 0.0f;
}

}  // namespace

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

void ChrCntl_BoneMod_Register(ChrCntl_AnimViewInfo_s*, BoneMod_Transform*, int, int) {}
void ChrCntl_BoneMod_Unregister(ChrCntl_AnimViewInfo_s*, BoneMod_Transform*) {}
void ChrCntl_BoneMod_SetEnable(ChrCntl_AnimViewInfo_s*, const BoneMod_Transform*, bool) {}

void ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(ChrCntl_AnimViewInfo_s*, float) {}

int ChrCntl_Extensions_BoneIndexFromHashedName(ChrCntl_AnimViewInfo_s*, std::uint32_t) { return -1; }
int ChrCntl_Extensions_BoneIndexFromName(ChrCntl_AnimViewInfo_s*, const char*) { return -1; }

bool ChrCntl_BuildMatrices_GetBoneMatrix(ChrCntl_AnimViewInfo_s*, int, float (*out)[4][4]) {
  if (out != nullptr) SetIdentity(out);
  return false;
}

bool ChrCntl_BuildMatrices_GetBonePos(ChrCntl_AnimViewInfo_s*, int, ZwV3d* out) {
  if (out != nullptr) *out = ZwV3d{0.0f, 0.0f, 0.0f};
  return false;
}

int ChrCntl_Locator_IndexFromHashedName(ChrCntl_AnimViewInfo_s*, std::uint32_t) { return -1; }
int ChrCntl_Locator_IndexFromName(ChrCntl_AnimViewInfo_s*, const char*) { return -1; }
bool ChrCntl_Locator_GetMatrix(ChrCntl_AnimViewInfo_s*, int, ZwMatrixTag*) { return false; }
bool ChrCntl_Locator_GetPosition(ChrCntl_AnimViewInfo_s*, int, float*) { return false; }
