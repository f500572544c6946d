/*
 * Sets up, steps, evaluates and releases animation views. Initialisation allocates the view's
 * arrays and walks the clump's frames to record which hierarchy node drives each skeleton bone. In
 * each step ChrCntl_AnimView_NextFrame moves frameNum and detects the end of the animation, then
 * ChrCntl_AnimView_CalcFrame evaluates the tree, corrects frameNum and stores it as prevFrameNum
 * for the next comparison. Array sizes are not stored separately: releasing recomputes them from
 * the view's counts and the global variable count, so these must still match the allocation.
 */
#include "animation/chr_cntl_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "animation/chr_cntl_character.h"
#include "animation/transition.h"
#include "engine/core/clump.h"
#include "engine/core/delta_morph.h"
#include "engine/core/frame.h"
#include "engine/core/hanim.h"
#include "engine/core/skin.h"
#include "engine/core/user_data.h"
#include "foundation/default_allocator.h"
#include "foundation/hash.h"

namespace {

constexpr float kFramesPerSecond = 59.94f;
// With this bit in a hierarchy's flags, the node ids serve directly as bone name hashes and the
// frames' names are not read.
constexpr std::int32_t kHierarchyNodeIdsAreHashes = 0x8000;

int g_numBlendVariables = 0;

// Looked up anew for each allocation and release, so the character allocator must not be exchanged
// while a view holds arrays.
KZ::Allocator::IAllocator* ViewAllocator() {
  KZ::Allocator::IAllocator* a = Character_GetAllocator();
  return a != nullptr ? a : TULM::Common::DefaultIAllocator::GetSingletonPtr();
}

// Gives raw memory without running constructors, so callers fill it themselves. A count of 0 gives
// null, which callers therefore can't tell from a failed allocation.
template <typename T>
T* AllocArray(std::size_t count) {
  if (count == 0) return nullptr;
  return static_cast<T*>(ViewAllocator()->Alloc(sizeof(T) * count, KZ::TagValuePair{}));
}

// The count must be the one used to allocate. The pointer is nulled, so a second call does
// nothing.
template <typename T>
void FreeArray(T*& p, std::size_t count) {
  if (p != nullptr) ViewAllocator()->Free(p, sizeof(T) * count);
  p = nullptr;
}

const ChrCntl_Skeleton_s* SkeletonNumber(const ChrCntl_AnimViewInfo_s* view, int number) {
  const ChrCntl_ChrInfo_s* chr = view->character;
  if (chr == nullptr || number < 0 || number >= chr->numSkeletons || !chr->skeletons) return nullptr;
  return &chr->skeletons.get()[number];
}

// A bone of the skeleton of the view's model, by name hash, or -1.
int BoneOfModel(const ChrCntl_AnimViewInfo_s* view, std::uint32_t hash) {
  const ChrCntl_Skeleton_s* s = SkeletonNumber(view, view->modelIndex);
  if (s == nullptr) return -1;
  return ChrCntl_IndexLookup_IndexFromHashedName(hash, s->boneIndexLookupTable.get(), s->numBones);
}

// The walk that builds a skeleton mapping from the current hierarchy.
struct MappingWalk {
  ChrCntl_AnimViewInfo_s* view;
  ZpHAnimHierarchy* current;
  bool stopped = false;

  // Bones outside the mapping, including the -1 of a failed lookup, are dropped here, so callers
  // may pass a lookup result unchecked.
  void Map(int bone, std::uint8_t node) {
    if (bone >= 0 && bone < view->maxBones) view->pSkeletonMapping[bone] = node;
  }

  void Frame(ZwFrame* frame) {
    if (frame == nullptr || stopped) return;
    // Such a hierarchy describes all its bones at once: the mapping gets each node's position in
    // pNodeInfo, and the whole walk ends, since no further frame can add anything.
    if (current != nullptr && (current->flags & kHierarchyNodeIdsAreHashes) != 0) {
      for (int n = 0; n < current->numNodes; ++n)
        Map(BoneOfModel(view, static_cast<std::uint32_t>(current->pNodeInfo[n].nodeID)),
            static_cast<std::uint8_t>(n));
      view->pMappedHierarchy = current;
      stopped = true;
      return;
    }
    const std::int32_t arrays = ZwFrameGetUserDataArrayCount(frame);
    for (std::int32_t i = 0; i < arrays; ++i) {
      const ZpUserDataArray* a = ZwFrameGetUserDataArray(frame, i);
      // Only an array holding exactly one string is taken as a bone name.
      if (a == nullptr || a->format != zpSTRINGUSERDATA || a->numElements != 1 || a->data == nullptr)
        continue;
      const char* name = static_cast<char* const*>(a->data)[0];
      if (name == nullptr) continue;
      // The name starts after the last bar, and with the flag set also after the first underscore
      // that follows: "set|x_Hips" becomes "x_Hips" and then "Hips". Doing it the other way round
      // could cut at an underscore in front of the bar.
      if (const char* bar = std::strrchr(name, '|')) name = bar + 1;
      if ((view->flags & kChrCntlView_UnderscorePrefix) != 0) {
        if (const char* underscore = std::strchr(name, '_')) name = underscore + 1;
      }
      const int bone = BoneOfModel(view, TULM::Common::HashString_SDBM(name));
      if (bone < 0) continue;
      // Here the frame's own id is stored, cut to a byte, not a position in pNodeInfo. Without a
      // hierarchy a matched bone gets 0xFF, the same value AllocMapping fills in for bones without
      // a node.
      Map(bone, current != nullptr ? static_cast<std::uint8_t>(ZpHAnimFrameGetID(frame)) : 0xFF);
      view->pMappedHierarchy = current;
    }
    for (ZwFrame* child = frame->child; child != nullptr && !stopped; child = child->next) Frame(child);
  }
};

// Adds to the mapping without clearing it; callers that want a new one run AllocMapping first.
// Entries written by an earlier walk stay unless this one matches the same bone.
void BuildMapping(ChrCntl_AnimViewInfo_s* view, ZpHAnimHierarchy* hierarchy) {
  if (view->clump == nullptr || view->pSkeletonMapping == nullptr) return;
  MappingWalk walk{view, hierarchy};
  walk.Frame(ZpClumpGetFrame(view->clump));
}

// The first hierarchy among the frames under frame, depth first.
ZpHAnimHierarchy* FindHierarchy(ZwFrame* frame) {
  for (; frame != nullptr; frame = frame->next) {
    if (ZpHAnimHierarchy* h = ZpHAnimFrameGetHierarchy(frame)) return h;
    if (ZpHAnimHierarchy* h = FindHierarchy(frame->child)) return h;
  }
  return nullptr;
}

// The root is tested on its own and the search goes on from its child, because FindHierarchy also
// visits siblings and would otherwise leave the clump's own tree.
ZpHAnimHierarchy* FirstHierarchy(ZpClump* clump) {
  ZwFrame* root = ZpClumpGetFrame(clump);
  if (root == nullptr) return nullptr;
  if (ZpHAnimHierarchy* h = ZpHAnimFrameGetHierarchy(root)) return h;
  return FindHierarchy(root->child);
}

// The array is made once with maxBones entries and then reused, so maxBones must be set before the
// first call and stay fixed. The fill runs on each call and drops the old mapping.
void AllocMapping(ChrCntl_AnimViewInfo_s* view) {
  if (view->pSkeletonMapping == nullptr)
    view->pSkeletonMapping = AllocArray<std::uint8_t>(static_cast<std::size_t>(view->maxBones));
  if (view->pSkeletonMapping != nullptr)
    std::memset(view->pSkeletonMapping, 0xFF, static_cast<std::size_t>(view->maxBones));
}

ZpAtomic* MapAtomic(ZpAtomic* atomic, void* data) {
  auto* view = static_cast<ChrCntl_AnimViewInfo_s*>(data);
  // A skinned atomic brings its own hierarchy; any other with a frame is matched by names alone.
  // All atomics write to the same mapping, so a later one replaces the entries of an earlier one.
  if (ZpHAnimHierarchy* h = ZpSkinAtomicGetHAnimHierarchy(atomic)) {
    BuildMapping(view, h);
  } else if (ZpAtomicGetFrame(atomic) != nullptr) {
    BuildMapping(view, nullptr);
  }
  return atomic;
}

bool Morphs(const ZpAtomic* atomic) {
  const ZpGeometry* g = ZpAtomicGetGeometry(atomic);
  return g != nullptr && ZpDMorphGeometryGetNumDMorphTargets(g) > 0;
}

ZpAtomic* CountMorphing(ZpAtomic* atomic, void* data) {
  if (Morphs(atomic)) ++*static_cast<int*>(data);
  return atomic;
}

// Carries the write position through the untyped callback argument; capacity keeps the second pass
// within the list.
struct AtomicStore {
  ChrCntl_AnimViewInfo_s* view;
  int at;
  int capacity;
};

ZpAtomic* StoreMorphing(ZpAtomic* atomic, void* data) {
  auto* store = static_cast<AtomicStore*>(data);
  if (!Morphs(atomic) || store->at >= store->capacity) return atomic;
  store->view->blendShapeAtomics[store->at++] = atomic;
  // Counts targets, not atomics: two atomics with 10 and 4 targets make 14 blend shapes.
  store->view->numBlendShapes = static_cast<std::int16_t>(
      store->view->numBlendShapes + ZpDMorphGeometryGetNumDMorphTargets(ZpAtomicGetGeometry(atomic)));
  return atomic;
}

// Stores the clump's morphing atomics in clump order; the list is made anew
// only when it must grow.
void StoreBlendShapeAtomics(ChrCntl_AnimViewInfo_s* view, bool reuse) {
  // The first pass only counts, so that the list can be sized before the second pass fills it.
  int count = 0;
  ZpClumpForAllAtomics(view->clump, CountMorphing, &count);
  if (!reuse || count > view->numBlendShapeAtomics) {
    FreeArray(view->blendShapeAtomics, static_cast<std::size_t>(view->numBlendShapeAtomics));
    view->blendShapeAtomics = AllocArray<ZpAtomic*>(static_cast<std::size_t>(count));
    view->numBlendShapeAtomics = 0;
    // Also taken when the clump has no morphing atomics, as AllocArray returns null for 0.
    if (view->blendShapeAtomics == nullptr) return;
  }
  view->numBlendShapes = 0;
  // The stored count doubles as the allocated size that FreeArray needs, so it does not shrink: a
  // list of 5 reused for 3 atomics stays at 5.
  AtomicStore store{view, 0, std::max(count, static_cast<int>(view->numBlendShapeAtomics))};
  ZpClumpForAllAtomics(view->clump, StoreMorphing, &store);
  view->numBlendShapeAtomics =
      static_cast<std::int16_t>(std::max(count, static_cast<int>(view->numBlendShapeAtomics)));
}

// The event code picks its slot by the same rule; both must agree, or the hold time used to wrap
// frames would differ between advance and events.
const ChrCntl_PrevStateInfo& MostRecentPrevState(const ChrCntl_AnimViewInfo_s* view) {
  const int head = view->prevStateHeadIndex;
  return view->prevState[head <= 0 ? 2 : std::min(head - 1, 2)];
}

}  // namespace

// ---------------------------------------------------------------------------
// Instance variables

ChrCntl_InstVars::ChrCntl_InstVars() : ChrCntl_InstVars(TULM::Common::DefaultIAllocator::GetSingletonPtr()) {}
ChrCntl_InstVars::ChrCntl_InstVars(KZ::Allocator::IAllocator* allocator)
    : mStorage(allocator, KZ::TagValuePair{}) {}

// Reading grows the array too: index 5 on a size of 2 appends four zeros. Growth may move the
// storage, so a returned reference should not be kept across a call with a larger index.
float& ChrCntl_InstVars::operator[](unsigned index) {
  if (index >= mStorage.Size()) mStorage.Append(0.0f, index + 1 - mStorage.Size());
  return mStorage[index];
}

// Either way the size drops to 0, so values read afterwards start again from 0.0.
void ChrCntl_InstVars::Clear(bool freeStorage) {
  if (freeStorage) {
    mStorage.Clear();
  } else {
    mStorage.Resize(0);
  }
}

void ChrCntl_InstVars::Copy(const ChrCntl_InstVars* other) {
  // Copying onto itself must stop here, since emptying the storage below would destroy the source.
  // A null source leaves the values as they are.
  if (other == this || other == nullptr) return;
  mStorage.Resize(0);
  mStorage.Reserve(other->mStorage.Size());
  for (std::uint32_t i = 0; i < other->mStorage.Size(); ++i) mStorage.Add(other->mStorage[i]);
}

// ---------------------------------------------------------------------------
// Views

void ChrCntl_SetNumBlendVariables(int count) { g_numBlendVariables = std::max(count, 0); }

// Overwrites pointers without releasing them, so it is meant for a view that owns nothing yet. The
// clump, the next link and curTime are not set here.
void ChrCntl_AnimView_Init(ChrCntl_AnimViewInfo_s* view, ChrCntl_ChrInfo_s* character,
                           TULM::Framework::Animated* owner) {
  view->flags = kChrCntlView_Fresh;
  view->character = character;
  view->modelIndex = -1;
  view->skeletonIndex = -1;
  view->animTree = nullptr;
  view->stateId = -1;
  view->prevStateHeadIndex = -1;
  view->frameNum = 0.0f;
  // -1 marks that no frame has been evaluated yet; NextFrame has a separate end test for it.
  view->prevFrameNum = -1.0f;
  view->numFrames = 1.0f;
  view->parentObject = owner;
  view->lastSelectChild = -1;
  view->lastSelectFrameNum = -1.0f;
  view->loopFlag = 0;
  std::fill(std::begin(view->scaleGMTranslation), std::end(view->scaleGMTranslation), 1.0f);
  view->instVars = nullptr;
  view->dynSkelFilt = nullptr;
  view->m_Ragdoll = nullptr;
  view->m_RagdollAnimFnCallback = nullptr;
  view->m_RagdollAnimFramesFnCallback = nullptr;
  view->m_AnimSpeed = 1.0f;
  view->pEventHandler = nullptr;
  view->gameMovement = ChrCntl_Transform{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
}

// Makes one variable block for the view and one for each previous-state slot. It returns 0 at the
// first failed allocation and keeps the blocks made so far. The same allocator has to be given to
// ChrCntl_AnimView_DeInitInstVars.
int ChrCntl_AnimView_InitInstVars(ChrCntl_AnimViewInfo_s* view, KZ::Allocator::IAllocator* allocator) {
  if (allocator == nullptr) allocator = ViewAllocator();
  const auto make = [allocator]() -> ChrCntl_InstVars* {
    void* p = allocator->Alloc(sizeof(ChrCntl_InstVars), KZ::TagValuePair{});
    return p != nullptr ? new (p) ChrCntl_InstVars(allocator) : nullptr;
  };
  if ((view->instVars = make()) == nullptr) return 0;
  for (ChrCntl_PrevStateInfo& p : view->prevState)
    if ((p.instVars = make()) == nullptr) return 0;
  return 1;
}

// The blocks were built by placement new, so the destructor is called by hand before the memory
// goes back. The result tells only whether the view's own block existed.
bool ChrCntl_AnimView_DeInitInstVars(ChrCntl_AnimViewInfo_s* view, KZ::Allocator::IAllocator* allocator) {
  if (allocator == nullptr) allocator = ViewAllocator();
  const auto destroy = [allocator](ChrCntl_InstVars*& v) {
    if (v == nullptr) return;
    v->~ChrCntl_InstVars();
    allocator->Free(v, sizeof(ChrCntl_InstVars));
    v = nullptr;
  };
  const bool had = view->instVars != nullptr;
  destroy(view->instVars);
  for (ChrCntl_PrevStateInfo& p : view->prevState) destroy(p.instVars);
  return had;
}

void ChrCntl_AnimView_ReserveInstVars(ChrCntl_AnimViewInfo_s* view, std::uint32_t capacity) {
  if (view == nullptr) return;
  if (view->instVars != nullptr) view->instVars->Reserve(capacity);
  for (ChrCntl_PrevStateInfo& p : view->prevState)
    if (p.instVars != nullptr) p.instVars->Reserve(capacity);
}

// view->clump is read but not set here, so the caller must have set it, to null if there is none.
// Returns 0 for a null view or failed instance variables; other failed allocations leave null
// pointers and do not fail the call.
int Character_InitAnimViewInfo(ChrCntl_AnimViewInfo_s* view, TULM::Framework::Animated* animated,
                               ChrCntl_ChrInfo_s* character) {
  if (view == nullptr) return 0;
  view->next = nullptr;
  view->curTime = 0.0f;
  view->secBlendDirection = 0;
  view->secBlendTimeElapsed = 0.0f;
  view->secBlendDuration = 0.0f;
  view->secBlendInType = CHRCNTL_PLAY_LOOP;
  view->secNoFrames = 0;
  view->curMotion = nullptr;
  view->m_RelocationFlags = 0;
  view->m_NumRelocatedBanks = 0;
  view->m_NumGMCacheHits = 0;
  view->m_NumGMCacheRequests = 0;
  view->m_MotionRef0 = view->m_MotionRef1 = view->m_LastMotionRef = nullptr;
  for (ChrCntl_GMCacheEntry_s& e : view->m_GMCache) {
    e.m_FrameNum = -1;
    e.m_TimeOfLastUse = 0.0f;
  }

  ChrCntl_AnimView_Init(view, character, animated);
  const int made = ChrCntl_AnimView_InitInstVars(view, Character_GetAllocator());
  // The slots are reset only after their variable blocks were made, so each pointer is carried
  // over the reset; otherwise the new blocks would be lost.
  for (ChrCntl_PrevStateInfo& p : view->prevState) {
    ChrCntl_InstVars* keep = p.instVars;
    p = ChrCntl_PrevStateInfo{};
    p.instVars = keep;
  }
  view->prevStateHeadIndex = 0;
  if (made == 0) return 0;

  view->pBlendVariables = AllocArray<ChrCntl_BlendVariable_s>(static_cast<std::size_t>(g_numBlendVariables));
  for (int i = 0; view->pBlendVariables != nullptr && i < g_numBlendVariables; ++i)
    view->pBlendVariables[i] = ChrCntl_BlendVariable_s{0.0f, 0.0f};

  view->boneMods = AllocArray<ChrCntl_BoneMod_s>(ChrCntl_AnimViewInfo_s::kBoneModSlots);
  if (view->boneMods != nullptr)
    std::memset(view->boneMods, 0, sizeof(ChrCntl_BoneMod_s) * ChrCntl_AnimViewInfo_s::kBoneModSlots);
  // Must come before the mapping is built: bone lookups go through modelIndex, and with the -1
  // from ChrCntl_AnimView_Init every one of them would fail.
  view->modelIndex = 0;
  view->skeletonIndex = 0;
  view->numBoneMods = 0;
  view->maxBones = 0;
  const float scale = character != nullptr ? float{character->baseScale} : 1.0f;
  view->uniformScale = scale;
  // baseScale must not be 0; a scale of 2.0 gives an inverse of 0.5.
  view->invUniformScale = 1.0f / scale;
  // Sized for the largest skeleton, so one mapping array fits whichever is chosen: skeletons of 60
  // and 85 bones give 85.
  for (int s = 0; character != nullptr && s < character->numSkeletons; ++s)
    view->maxBones =
        static_cast<std::int16_t>(std::max<int>(view->maxBones, character->skeletons.get()[s].numBones));

  view->numBlendShapeAtomics = 0;
  view->blendShapeAtomics = nullptr;
  view->numBlendShapes = 0;
  view->flags |= kChrCntlView_NoTransitions;

  view->pSkeletonMapping = nullptr;
  if (view->clump != nullptr) {
    view->pMappedHierarchy = nullptr;
    AllocMapping(view);
    // A clump without atomics has no skin to ask, so the hierarchy is searched for among its
    // frames.
    if (ZpClumpGetNumAtomics(view->clump) > 0) {
      ZpClumpForAllAtomics(view->clump, MapAtomic, view);
    } else {
      BuildMapping(view, FirstHierarchy(view->clump));
    }
    StoreBlendShapeAtomics(view, false);
  }

  std::fill(std::begin(view->eventHistory), std::end(view->eventHistory), 0.0f);
  view->bLogFlag = 0;
  return 1;
}

// Releases what initialisation allocated, but not the clump or the view itself. The global
// variable count gives the size of pBlendVariables, so it must not have changed since the view was
// set up.
void Character_DeInitAnimViewInfo(ChrCntl_AnimViewInfo_s* view) {
  if (view == nullptr) return;
  ChrCntl_AnimView_DeInitInstVars(view, Character_GetAllocator());
  FreeArray(view->boneMods, ChrCntl_AnimViewInfo_s::kBoneModSlots);
  FreeArray(view->pBlendVariables, static_cast<std::size_t>(g_numBlendVariables));
  FreeArray(view->pSkeletonMapping, static_cast<std::size_t>(view->maxBones));
  FreeArray(view->blendShapeAtomics, static_cast<std::size_t>(view->numBlendShapeAtomics));
  view->numBlendShapeAtomics = 0;
}

void Character_UpdateAnimViewInfoHierarchy(ChrCntl_AnimViewInfo_s* view, ZpClump* clump) {
  if (view == nullptr) return;
  view->clump = clump;
  view->pMappedHierarchy = nullptr;
  AllocMapping(view);
  if (clump == nullptr) return;
  // Unlike at initialisation, there is no matching by names alone: if the clump has no hierarchy,
  // the bones stay at 0xFF.
  if (ZpHAnimHierarchy* h = FirstHierarchy(clump)) BuildMapping(view, h);
}

void Character_UpdateAnimViewInfoClump(ChrCntl_AnimViewInfo_s* view, ZpClump* clump) {
  if (view == nullptr) return;
  view->clump = clump;
  // Only the hierarchy pointer is exchanged and the bone mapping is kept, so the new clump needs
  // the same node layout. For another layout use Character_UpdateAnimViewInfoHierarchy.
  view->pMappedHierarchy = clump != nullptr ? FirstHierarchy(clump) : nullptr;
  if (clump != nullptr) {
    StoreBlendShapeAtomics(view, true);
  } else {
    // The entries are nulled but the list and its count stay, ready for reuse and for a release
    // with the right size.
    for (int i = 0; view->blendShapeAtomics != nullptr && i < view->numBlendShapeAtomics; ++i)
      view->blendShapeAtomics[i] = nullptr;
  }
}

int Character_StateIdFromName(const char* name, ChrCntl_AnimViewInfo_s* view, int* outId) {
  if (view == nullptr || view->character == nullptr) return 0;
  // A state's id is the hash of its name. outId is written only when the character has that state.
  const auto id = static_cast<int>(TULM::Common::HashString_SDBM(name));
  if (!KZ::WQT::Character_IsValidStateId(view->character, id)) return 0;
  if (outId != nullptr) *outId = id;
  return 1;
}

// A loop of n frames is n - 1 long, its last frame standing for the first of the next round: with
// n = 30, 31.5 becomes 2.5 while 29 stays 29. One frame would mean dividing by 0, so there only
// the fraction is kept, 2.25 giving 0.25. With more frames, a negative f comes back unchanged.
float ChrCntl_AnimTree_WrapFrameNum(float f, float n) {
  if (n == 1.0f) return f - std::trunc(f);
  if (f > n - 1.0f) return f - (n - 1.0f) * std::trunc(f / (n - 1.0f));
  return f;
}

int ChrCntl_AnimView_NextFrame(ChrCntl_AnimViewInfo_s* view, float deltaFrameNum) {
  // A looping view goes on after its end. One that does not loop stops here on later calls until
  // something clears the end flag.
  if (view->loopFlag != 0) view->flags &= ~kChrCntlView_EndReached;
  if ((view->flags & (kChrCntlView_EndReached | kChrCntlView_Paused)) != 0) return 0;
  if (view->animTree == nullptr) {
    view->frameNum += deltaFrameNum;
    return 0;
  }
  view->flags &= ~kChrCntlView_Wrapped;
  // The first call takes no step, so the animation is first shown at its start frame; only
  // transitions are considered.
  if ((view->flags & kChrCntlView_Fresh) != 0) {
    view->flags &= ~kChrCntlView_Fresh;
    return ChrCntl_Transition_ConsiderTransitions(view, ChrCntl_StateTransition_s::kEveryAdvance);
  }
  view->frameNum += deltaFrameNum;
  const ChrCntl_PrevStateInfo& p = MostRecentPrevState(view);
  // A hold-first transition keeps the first frame for its duration, which lengthens the timeline:
  // 30 frames with a hold of 10 make 40.
  const float hold = p.transitionInfo.inType == CHRCNTL_HOLD_FIRST ? p.transitionInfo.duration : 0.0f;
  const float len = view->numFrames + hold;
  const float wrapped = ChrCntl_AnimTree_WrapFrameNum(view->frameNum, len);
  const float wrappedPrev = ChrCntl_AnimTree_WrapFrameNum(view->prevFrameNum, len);
  // Falling behind the previous frame shows a wrap: with a length of 30, going from 28 to 30 wraps
  // to 1. A step as long as the whole animation could land ahead again and is tested by itself,
  // and so is the first step, whose previous frame of -1 can't show a wrap.
  const bool ended = wrappedPrev > wrapped || deltaFrameNum >= view->numFrames ||
                     (view->prevFrameNum == -1.0f && view->frameNum >= view->numFrames - 1.0f);
  if (!ended) return ChrCntl_Transition_ConsiderTransitions(view, ChrCntl_StateTransition_s::kEveryAdvance);
  // A looping view keeps its unwrapped frameNum here; CalcFrame takes off gNumFramesAdjust after
  // evaluating. Otherwise the frame is set to the last one, 39 for 30 frames with a hold of 10.
  if (view->loopFlag != 0) {
    view->flags |= kChrCntlView_EndReached | kChrCntlView_Wrapped | kChrCntlView_ReevaluateFrames;
  } else {
    view->flags |= kChrCntlView_EndReached;
    view->frameNum = view->numFrames - 1.0f + hold;
  }
  return ChrCntl_Transition_ConsiderTransitions(view, ChrCntl_StateTransition_s::kAnimationEnd);
}

ChrCntl_AnimFrameRef* ChrCntl_AnimView_CalcFrame(ChrCntl_AnimViewInfo_s* view,
                                                 ChrCntl_Transform* gameMovement) {
  ChrCntl_AnimFrameRef* frame = nullptr;
  if (view->animTree != nullptr && view->animTree->IsHappy()) {
    // These adjustments are globals read back after the evaluation, so two views must not be
    // evaluated at the same time.
    gNumFramesAdjust = 0.0f;
    gNumFramesFrameRateAdjust = 0.0f;
    int flags = 0;
    if ((view->flags & kChrCntlView_Backwards) != 0) flags |= kChrCntlEval_Backwards;
    if ((view->flags & kChrCntlView_RootMotionFromDestination) != 0) flags |= kChrCntlEval_RootMotionFromB;
    if ((view->flags & kChrCntlView_RootMotionOnly) != 0) flags |= kChrCntlEval_RootMotionOnly;
    if ((view->flags & kChrCntlView_StateStart) != 0) flags |= kChrCntlEval_StateStart;
    // Reset so that the evaluation can choose the model; if it chooses none, the first one is
    // used.
    view->modelIndex = -1;
    std::fill(std::begin(view->scaleGMTranslation), std::end(view->scaleGMTranslation), 1.0f);
    frame = ChrCntl_Transition_EvaluateCurrentTransition(view, view->animTree, view->instVars, view->frameNum,
                                                         view->prevFrameNum, flags, view->prevStateHeadIndex);
    if (view->modelIndex == -1) view->modelIndex = 0;
    if (frame != nullptr && gameMovement != nullptr) *gameMovement = frame->frame.gameMovement;
    ChrCntl_Transition_EvaluateCurrentNumFrames(view, view->animTree, view->instVars);
    // The adjustment applies only when the frame has moved, so evaluating an unchanged frame again
    // does not shift it by this amount.
    if (view->frameNum != view->prevFrameNum) view->frameNum -= gNumFramesAdjust;
    view->frameNum += gNumFramesFrameRateAdjust;
    // Stored after both corrections, so the next step compares two frames on the same timeline.
    // The evaluation above still needed the old value.
    view->prevFrameNum = view->frameNum;
    // The start flag lasts for one evaluation; a caller that evaluates without time passing has to
    // restore it.
    view->flags &= ~kChrCntlView_StateStart;
  }
  if (frame != nullptr) {
    view->flags &= ~kChrCntlView_NoFrame;
  } else {
    view->flags |= kChrCntlView_NoFrame;
  }
  return frame;
}

// Goes by modelIndex; -1 also stands for a missing skeleton or a bone out of range.
int ChrCntl_AnimView_GetBoneParent(const ChrCntl_AnimViewInfo_s* view, int bone) {
  const ChrCntl_Skeleton_s* s = SkeletonNumber(view, view->modelIndex);
  if (s == nullptr || bone < 0 || bone >= s->numBones) return -1;
  return s->bones.get()[bone].parent;
}

bool ChrCntl_AnimView_IsAnimLooping(const ChrCntl_AnimViewInfo_s* view) {
  return view != nullptr && view->loopFlag != 0;
}

float ChrCntl_GetFPS(const ChrCntl_AnimViewInfo_s* view) {
  // A speed of 0 counts as normal speed and does not stop the view; stopping is done by the paused
  // flag. A speed of 0.5 gives 29.97.
  return view->m_AnimSpeed == 0.0f ? kFramesPerSecond : kFramesPerSecond * view->m_AnimSpeed;
}

// Applies to the view and all views linked after it. Bits of options outside the mask are ignored,
// and the other flags of each view stay as they were.
void ChrCntl_AnimView_SetOptFlags(ChrCntl_AnimViewInfo_s* view, std::uint32_t options) {
  constexpr std::uint32_t mask = ChrCntl_AnimViewInfo_s::kOptFlagsMask;
  for (; view != nullptr; view = view->next)
    view->flags =
        static_cast<std::int32_t>((static_cast<std::uint32_t>(view->flags) & ~mask) | (options & mask));
}

ChrCntl_Skeleton_s* ChrCntl_AnimView_GetCurrentSkeleton(ChrCntl_AnimViewInfo_s* view) {
  if (view == nullptr) return nullptr;
  return const_cast<ChrCntl_Skeleton_s*>(SkeletonNumber(view, view->skeletonIndex));
}

// Changes only skeletonIndex, so bone lookups by modelIndex are not affected. An unknown name
// leaves the current choice in place, and of several equal names the first wins.
void ChrCntl_AnimView_SetCurrentSkeleton(ChrCntl_AnimViewInfo_s* view, const char* name) {
  if (view == nullptr || view->character == nullptr || !view->character->skeletons) return;
  const std::uint32_t hash = TULM::Common::HashString_SDBM(name);
  for (int s = 0; s < view->character->numSkeletons; ++s) {
    if (view->character->skeletons.get()[s].nameID == hash) {
      view->skeletonIndex = static_cast<std::int16_t>(s);
      return;
    }
  }
}
