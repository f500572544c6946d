#include "animation/chr_cntl.h"

namespace {

KZ::Allocator::IAllocator* g_characterAllocator = nullptr;

void SetIdentity(float (*m)[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) (*m)[r][c] = r == c ? 1.0f : 0.0f;
}

}  // namespace

void Character_SetAllocator(KZ::Allocator::IAllocator* allocator) {
  if (allocator == g_characterAllocator) return;
  if (allocator != nullptr) allocator->AddRef();
  if (g_characterAllocator != nullptr) g_characterAllocator->Release();
  g_characterAllocator = allocator;
}

int Character_HookUpPointers(void*) { return 1; }
int ChrCntl_Motion_HookUpBankPointers(void*) { return 1; }
void Character_RegisterMotionBank(ChrCntl_MotionBankHeader_s* bank) { Character_ResolveMotionBank(bank); }
void Character_ResolveMotionBank(ChrCntl_MotionBankHeader_s*) {}
void Character_UnregisterMotionBank(ChrCntl_MotionBankHeader_s*) {}
void Character_AttachMotionBank(ChrCntl_MotionBankHeader_s*, ChrCntl_ChrInfo_s*) {}
void Character_DetachMotionBank(ChrCntl_MotionBankHeader_s*, ChrCntl_ChrInfo_s*) {}

int Character_InitAnimViewInfo(ChrCntl_AnimViewInfo_s* view, TULM::Framework::Animated*,
                               ChrCntl_ChrInfo_s* character) {
  if (view == nullptr) return 0;
  *view = ChrCntl_AnimViewInfo_s{};
  view->character = character;
  return 1;
}

void Character_DeInitAnimViewInfo(ChrCntl_AnimViewInfo_s*) {}
void Character_UpdateAnimViewInfoHierarchy(ChrCntl_AnimViewInfo_s*, ZpClump*) {}
void Character_UpdateAnimViewInfoClump(ChrCntl_AnimViewInfo_s*, ZpClump*) {}

int Character_StateIdFromName(const char*, ChrCntl_AnimViewInfo_s*, int*) { return 0; }

void ChrCntl_AnimView_ReserveInstVars(ChrCntl_AnimViewInfo_s*, std::uint32_t) {}

void ChrCntl_AnimView_SetOptFlags(ChrCntl_AnimViewInfo_s* view, std::uint32_t flags) {
  constexpr std::uint32_t mask = ChrCntl_AnimViewInfo_s::kOptFlagsMask;
  for (; view != nullptr; view = view->next) view->flags = (view->flags & ~mask) | (flags & mask);
}

ChrCntl_Skeleton_s* ChrCntl_AnimView_GetCurrentSkeleton(ChrCntl_AnimViewInfo_s*) { return nullptr; }
void ChrCntl_AnimView_SetCurrentSkeleton(ChrCntl_AnimViewInfo_s*, const char*) {}
void ChrCntl_AnimView_InitDynamicSkeletonFilter(ChrCntl_AnimViewInfo_s*, KZ::Allocator::IAllocator*) {}
void ChrCntl_AnimView_DeInitDynamicSkeletonFilter(ChrCntl_AnimViewInfo_s*, KZ::Allocator::IAllocator*) {}
bool ChrCntl_AnimView_IsAnimLooping(const ChrCntl_AnimViewInfo_s*) { return false; }

void ChrCntl_BoneMod_Register(ChrCntl_AnimViewInfo_s*, ChrCntl_Transform*, int, int) {}
void ChrCntl_BoneMod_Unregister(ChrCntl_AnimViewInfo_s*, ChrCntl_Transform*) {}
void ChrCntl_BoneMod_SetEnable(ChrCntl_AnimViewInfo_s*, const ChrCntl_Transform*, bool) {}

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

namespace KZ::WQT {

bool Character_IsValidStateId(const ChrCntl_ChrInfo_s*, int) { return false; }
void Character_Init(ChrCntl_ChrInfo_s*, KZ::Allocator::IAllocator*) {}
void Character_DeInit(ChrCntl_ChrInfo_s*, KZ::Allocator::IAllocator*) {}
void Character_PrepareToRelocateBanks(ChrCntl_ChrInfo_s*) {}
void Character_RelocateBank(ChrCntl_ChrInfo_s*, const void*, const void*, int) {}

AnimFrameCache::AnimFrameCache(KZ::Allocator::IAllocator* allocator, unsigned int, unsigned int, unsigned int)
    : m_pAllocator(allocator) {}
AnimFrameCache::~AnimFrameCache() = default;

SkeletonFilterCache::SkeletonFilterCache(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {}
SkeletonFilterCache::~SkeletonFilterCache() = default;

}  // namespace KZ::WQT
