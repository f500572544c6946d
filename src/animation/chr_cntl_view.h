#pragma once
// Animation views: the playback state of one animated entity (or of one
// secondary slot chained behind it) over a character record, its set-up and
// tear-down, the mapping of the character's bones onto the render
// hierarchy, the frame counter's advance and the view options.
#include <cstdint>

#include "animation/chr_cntl_data.h"
#include "foundation/managed_array.h"
#include "platform/allocator/allocator.h"

struct ZpClump;
struct ZpAtomic;
struct ChrCntl_AnimFrameRef;
struct ZpHAnimHierarchy;

namespace TULM::Framework {
class Animated;
}
namespace PXD {
class CEventHandler;
}
namespace KZ::WQT {
class DynamicSkeletonFilterRef;
}

enum ChrCntl_MotionOut : std::int32_t { CHRCNTL_PLAY_TILL_LAST = 0, CHRCNTL_LOOP = 1, CHRCNTL_HOLD = 2 };
enum ChrCntl_MotionIn : std::int32_t { CHRCNTL_PLAY_LOOP = 0, CHRCNTL_HOLD_FIRST = 1 };

// Instance variables of an anim tree: floats addressed by small indices;
// reading past the end grows the array with zeros.
class ChrCntl_InstVars {
 public:
  ChrCntl_InstVars();
  explicit ChrCntl_InstVars(KZ::Allocator::IAllocator* allocator);

  float& operator[](unsigned index);
  std::uint32_t Size() const { return mStorage.Size(); }
  std::uint32_t Capacity() const { return mStorage.Capacity(); }
  void Reserve(unsigned capacity) { mStorage.Reserve(capacity); }
  void Clear(bool freeStorage);
  void Copy(const ChrCntl_InstVars* other);

 private:
  ManagedArray<float> mStorage;
};

// Blend parameters of a transition.
struct ChrCntl_TransitionInfo {
  float delay = 0.0f;
  float duration = 0.0f;
  ChrCntl_MotionOut outType = CHRCNTL_PLAY_TILL_LAST;
  ChrCntl_MotionIn inType = CHRCNTL_PLAY_LOOP;
  std::int32_t flags = 0;
};

// An entry of the ring of states a view blends out of.
struct ChrCntl_PrevStateInfo {
  const ChrCntl_AnimNode_s* animTree = nullptr;
  ChrCntl_InstVars* instVars = nullptr;
  float frameNum = 0.0f;
  float numFrames = 0.0f;
  ChrCntl_TransitionInfo transitionInfo;
  float startFrame = 0.0f;
  std::int16_t flagValidTransition = 0;
};

struct ChrCntl_BoneMod_s {
  ChrCntl_Transform* transform;
  std::int16_t boneIndex;
  std::uint16_t flags;
};

struct ChrCntl_BlendVariable_s {
  float setTime;
  float actual;
};

struct ChrCntl_GMCacheEntry_s {
  float m_TimeOfLastUse;
  std::int32_t m_FrameNum;  // -1 empty
  ChrCntl_Transform m_GameMovement;
};

// View flag bits set or read here and by the trees and transitions.
enum : std::int32_t {
  kChrCntlView_EndReached = 0x00000001,
  kChrCntlView_Wrapped = 0x00000002,
  kChrCntlView_ReevaluateFrames = 0x00000004,
  kChrCntlView_Fresh = 0x00000008,
  kChrCntlView_FramesChanged = 0x00000010,
  kChrCntlView_StateStart = 0x00000020,
  kChrCntlView_Backwards = 0x00000040,
  kChrCntlView_Paused = 0x00000080,
  kChrCntlView_NoTransitions = 0x00000200,
  kChrCntlView_StateEntered = 0x00000400,
  kChrCntlView_RootMotionFromDestination = 0x00000800,
  kChrCntlView_RootMotionOnly = 0x00001000,
  kChrCntlView_NoPreviousSelectChild = 0x00002000,
  kChrCntlView_NoFrame = 0x00008000,
  kChrCntlView_NoStateBlending = 0x00100000,
  kChrCntlView_SnapSubFrames = 0x01000000,
  kChrCntlView_UnderscorePrefix = 0x08000000,
};

// The ragdoll node's hooks: its evaluation and its frame count.
struct ChrCntl_AnimViewInfo_s;
using ChrCntl_RagdollAnimFn = ChrCntl_AnimFrameRef* (*)(ChrCntl_AnimViewInfo_s* view,
                                                        const ChrCntl_AnimNode_s* node,
                                                        ChrCntl_InstVars* vars, float frameNum,
                                                        float prevFrameNum, int flags, float frameRateScale);
using ChrCntl_RagdollFramesFn = float (*)(ChrCntl_AnimViewInfo_s* view, const ChrCntl_AnimNode_s* node,
                                          ChrCntl_InstVars* vars);

struct ChrCntl_AnimViewInfo_s {
  // Optimisation bits of the flags word, which the game chooses per view.
  static constexpr std::uint32_t kOptFlagsMask = 0x1000u | 0x4000u | 0x100000u;
  static constexpr std::uint32_t kFlagTransition800 = 0x800u;
  static constexpr int kBoneModSlots = 17;

  std::int32_t flags = 0;
  ChrCntl_ChrInfo_s* character = nullptr;
  std::int16_t modelIndex = -1;
  std::int16_t skeletonIndex = -1;
  const ChrCntl_AnimNode_s* animTree = nullptr;
  std::int32_t stateId = -1;
  float frameNum = 0.0f;
  float prevFrameNum = -1.0f;
  float numFrames = 1.0f;
  float curTime = 0.0f;
  ChrCntl_Transform gameMovement{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
  float scaleGMTranslation[3] = {1.0f, 1.0f, 1.0f};
  ChrCntl_BoneMod_s* boneMods = nullptr;
  std::int16_t numBoneMods = 0;
  std::int16_t maxBones = 0;
  float uniformScale = 1.0f;
  float invUniformScale = 1.0f;
  ZpClump* clump = nullptr;
  ZpHAnimHierarchy* pMappedHierarchy = nullptr;
  std::uint8_t* pSkeletonMapping = nullptr;
  std::int16_t numBlendShapes = 0;
  std::int16_t numBlendShapeAtomics = 0;
  ZpAtomic** blendShapeAtomics = nullptr;
  PXD::CEventHandler* pEventHandler = nullptr;
  float eventHistory[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  TULM::Framework::Animated* parentObject = nullptr;
  ChrCntl_PrevStateInfo prevState[3];
  std::int16_t prevStateHeadIndex = -1;
  const ChrCntl_MotionRef_s* curMotion = nullptr;
  ChrCntl_InstVars* instVars = nullptr;
  KZ::WQT::DynamicSkeletonFilterRef* dynSkelFilt = nullptr;
  std::int32_t loopFlag = 0;
  std::int32_t secBlendDirection = 0;
  float secBlendTimeElapsed = 0.0f;
  float secBlendDuration = 0.0f;
  ChrCntl_MotionIn secBlendInType = CHRCNTL_PLAY_LOOP;
  std::uint8_t secNoFrames = 0;
  ChrCntl_AnimViewInfo_s* next = nullptr;
  ChrCntl_BlendVariable_s* pBlendVariables = nullptr;
  std::int32_t lastSelectChild = -1;
  float lastSelectFrameNum = -1.0f;
  std::uint8_t bLogFlag = 0;
  void* m_Ragdoll = nullptr;
  ChrCntl_RagdollAnimFn m_RagdollAnimFnCallback = nullptr;
  ChrCntl_RagdollFramesFn m_RagdollAnimFramesFnCallback = nullptr;
  float m_AnimSpeed = 1.0f;
  std::int32_t m_NumRelocatedBanks = 0;
  std::uint32_t m_RelocationFlags = 0;
  ChrCntl_GMCacheEntry_s m_GMCache[8] = {};
  const ChrCntl_MotionRef_s* m_MotionRef0 = nullptr;
  const ChrCntl_MotionRef_s* m_MotionRef1 = nullptr;
  const ChrCntl_MotionRef_s* m_LastMotionRef = nullptr;
  std::int32_t m_NumGMCacheHits = 0;
  std::int32_t m_NumGMCacheRequests = 0;
};

// The number of blend variables a view gets at set-up (the registered
// variable functions); 0 until such functions exist.
void ChrCntl_SetNumBlendVariables(int count);

int Character_InitAnimViewInfo(ChrCntl_AnimViewInfo_s* view, TULM::Framework::Animated* animated,
                               ChrCntl_ChrInfo_s* character);
void Character_DeInitAnimViewInfo(ChrCntl_AnimViewInfo_s* view);
void Character_UpdateAnimViewInfoHierarchy(ChrCntl_AnimViewInfo_s* view, ZpClump* clump);
void Character_UpdateAnimViewInfoClump(ChrCntl_AnimViewInfo_s* view, ZpClump* clump);
// 1 and the state id (the name's SDBM hash) when the view's character has the state.
int Character_StateIdFromName(const char* name, ChrCntl_AnimViewInfo_s* view, int* outId);

void ChrCntl_AnimView_Init(ChrCntl_AnimViewInfo_s* view, ChrCntl_ChrInfo_s* character,
                           TULM::Framework::Animated* owner);
int ChrCntl_AnimView_InitInstVars(ChrCntl_AnimViewInfo_s* view, KZ::Allocator::IAllocator* allocator);
bool ChrCntl_AnimView_DeInitInstVars(ChrCntl_AnimViewInfo_s* view, KZ::Allocator::IAllocator* allocator);
void ChrCntl_AnimView_ReserveInstVars(ChrCntl_AnimViewInfo_s* view, std::uint32_t capacity);
// Advances the frame counter; what the transition rules answer, or 0.
int ChrCntl_AnimView_NextFrame(ChrCntl_AnimViewInfo_s* view, float deltaFrameNum);
// Evaluates the view's state, blended with the states it is leaving, into a
// frame of the frame stack, or null; the frame's root motion is copied to
// gameMovement when given.
ChrCntl_AnimFrameRef* ChrCntl_AnimView_CalcFrame(ChrCntl_AnimViewInfo_s* view,
                                                 ChrCntl_Transform* gameMovement);
int ChrCntl_AnimView_GetBoneParent(const ChrCntl_AnimViewInfo_s* view, int bone);
bool ChrCntl_AnimView_IsAnimLooping(const ChrCntl_AnimViewInfo_s* view);
float ChrCntl_GetFPS(const ChrCntl_AnimViewInfo_s* view);
// Replaces the optimisation bits of the view and of each secondary view.
void ChrCntl_AnimView_SetOptFlags(ChrCntl_AnimViewInfo_s* view, std::uint32_t options);
ChrCntl_Skeleton_s* ChrCntl_AnimView_GetCurrentSkeleton(ChrCntl_AnimViewInfo_s* view);
void ChrCntl_AnimView_SetCurrentSkeleton(ChrCntl_AnimViewInfo_s* view, const char* name);

// A loop of n frames repeats every n - 1 frames.
float ChrCntl_AnimTree_WrapFrameNum(float f, float n);
