/*
 * Combines animation frames entry by entry into frames taken from a fixed pool, reached through
 * gpAnimFrameBlendStack. A frame holds a transform per bone plus the root motion, and its filter
 * says which of these are present. The combining functions hand back their first input when no
 * slot is free, so a blend stack must be created first and a caller can't assume that the result
 * is a new frame. The last part expands packed frames and picks the two data frames and the factor
 * to interpolate with.
 */
#include "animation/anim_frame.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "animation/chr_cntl_view.h"
#include "foundation/math/quaternion.h"

ChrCntl_AnimFrameBlendStack* gpAnimFrameBlendStack = nullptr;

namespace {

using KZ::WQT::kRootMotionBit;
using KZ::WQT::SkeletonFilter;

constexpr float kIdentityQuat[4] = {0.0f, 0.0f, 0.0f, 1.0f};

void Copy(ChrCntl_Transform* out, const ChrCntl_Transform* a) { *out = *a; }

// Whether entry i of a frame is present; a word of all ones counts at once.
bool Has(const SkeletonFilter& f, int i) {
  return f.m_buffer[i >> 5] == 0xFFFFFFFFu || f.IsConnected(i);
}

ChrCntl_Transform* Entry(ChrCntl_AnimFrameRef* r, int i) {
  return i == kRootMotionBit ? &r->frame.gameMovement : &r->frame.transform[i];
}

void SetConnected(ChrCntl_AnimFrameRef* r, int i, bool on) {
  if (on)
    r->sfRef.m_filter.Connect(i);
  else
    r->sfRef.m_filter.Disconnect(i);
}

// One entry of R from the same entry of A and B: both present combine,
// one present is copied, neither gives identity.
template <typename Both>
void CombineEntry(ChrCntl_AnimFrameRef* r, ChrCntl_AnimFrameRef* a, ChrCntl_AnimFrameRef* b, int i, Both both) {
  const bool hasA = Has(a->sfRef.m_filter, i);
  const bool hasB = Has(b->sfRef.m_filter, i);
  // The presence bit is written even when it is off, because a slot handed out again keeps its old
  // filter.
  SetConnected(r, i, hasA || hasB);
  if (hasA && hasB)
    both(Entry(r, i), Entry(a, i), Entry(b, i));
  else if (hasA)
    Copy(Entry(r, i), Entry(a, i));
  else if (hasB)
    Copy(Entry(r, i), Entry(b, i));
  else
    ChrCntl_Transform_SetIdentity(Entry(r, i));
}

// A frame number's whole part as an int, held within what a float counts
// exactly (a number that is not one gives 0).
int WholeFrame(float x) {
  // The negated test also catches a NaN, which then fails both other comparisons and gives 0. The
  // limits come before the casts, since a float too large for int has no defined conversion; -2.7
  // gives -2.
  if (!(x > 0.0f)) return x <= -16777216.0f ? -16777216 : x < 0.0f ? static_cast<int>(std::trunc(x)) : 0;
  return x >= 16777216.0f ? 16777216 : static_cast<int>(std::trunc(x));
}

// Bone numbers stop below kRootMotionBit, whose filter bit belongs to the root motion.
int BoneRange(const ChrCntl_AnimViewInfo_s* view) { return std::clamp(Character_NumBones(view), 0, kRootMotionBit); }

template <typename Both>
ChrCntl_AnimFrameRef* CombineFrames(const ChrCntl_AnimViewInfo_s* view, ChrCntl_AnimFrameRef* a,
                                    ChrCntl_AnimFrameRef* b, int flags, Both both) {
  if (a == nullptr || b == nullptr) return nullptr;
  ChrCntl_AnimFrameRef* r = ChrCntl_AnimFrame_AllocateFrame();
  // Out of slots: the first input serves as the result, so a chain of blends goes on without this
  // step.
  if (r == nullptr) return a;
  CombineEntry(r, a, b, kRootMotionBit, both);
  if ((flags & kChrCntlFrame_RootMotionOnly) == 0)
    for (int i = 0, n = BoneRange(view); i < n; ++i) CombineEntry(r, a, b, i, both);
  return r;
}

// ChrCntl_Transform_Slerp with the translation's w given: inline, since
// every bone of every blend comes here.
[[gnu::always_inline]] inline void SlerpTransform(ChrCntl_Transform* out, const ChrCntl_Transform* a,
                                                  const ChrCntl_Transform* b, float t, float w) {
  // Built aside so that out may be the same transform as a or b.
  float q[4];
  Quat_Slerp(t, a->rotation, b->rotation, q);
  for (int i = 0; i < 3; ++i) out->translation[i] = a->translation[i] + t * (b->translation[i] - a->translation[i]);
  std::copy(q, q + 4, out->rotation);
  out->translation[3] = w;
}

void SlerpEntryWithTranslationW0(ChrCntl_Transform* out, const ChrCntl_Transform* a, const ChrCntl_Transform* b,
                                 float t) {
  SlerpTransform(out, a, b, t, 0.0f);
}

}  // namespace

// Takes slots in turn from m_index, wrapping round: with 4 slots, m_index 3 and slots 3 and 0 in
// use, it tries 3, 0, 1 and hands out 1, leaving m_index at 2. Only the id is set here; the
// transforms and filter still hold what the last user left.
ChrCntl_AnimFrameRef* ChrCntl_AnimFrameBlendStack::Allocate() {
  if (m_maxBlendFrames <= 0 || m_CurAnimFrameCount >= m_maxBlendFrames) return nullptr;
  // Find a free slot from m_index on; the count says one exists.
  for (int tries = 0; tries < m_maxBlendFrames && m_frames[m_index].id >= 0; ++tries)
    m_index = (m_index + 1) % m_maxBlendFrames;
  if (m_frames[m_index].id >= 0) return nullptr;
  ++m_CurAnimFrameCount;
  m_MaxAnimFrameCount = std::max(m_MaxAnimFrameCount, m_CurAnimFrameCount);
  ChrCntl_AnimFrameRef* slot = &m_frames[m_index];
  slot->id = m_index;
  m_index = (m_index + 1) % m_maxBlendFrames;
  return slot;
}

void ChrCntl_AnimFrameBlendStack::Release(ChrCntl_AnimFrameRef* frame) {
  // A slot that is already free is skipped, so releasing a frame twice in a row doesn't lower the
  // count twice.
  if (frame == nullptr || frame->id < 0) return;
  frame->id = -1;
  --m_CurAnimFrameCount;
}

void ChrCntl_AnimFrame_CreateBlendStack(int count, KZ::Allocator::IAllocator* allocator) {
  ChrCntl_AnimFrame_DestroyBlendStack();
  count = std::max(count, 0);
  void* p = allocator->Alloc(sizeof(ChrCntl_AnimFrameBlendStack), KZ::TagValuePair{});
  auto* stack = new (p) ChrCntl_AnimFrameBlendStack;
  stack->m_maxBlendFrames = count;
  stack->m_pAllocator = allocator;
  // At least one slot is allocated even for a count of 0; destroying uses the same max so that the
  // size passed to Free matches.
  void* frames = allocator->Alloc(sizeof(ChrCntl_AnimFrameRef) * std::max(count, 1), KZ::TagValuePair{});
  stack->m_frames = new (frames) ChrCntl_AnimFrameRef[std::max(count, 1)];
  gpAnimFrameBlendStack = stack;
}

void ChrCntl_AnimFrame_DestroyBlendStack() {
  ChrCntl_AnimFrameBlendStack* stack = gpAnimFrameBlendStack;
  if (stack == nullptr) return;
  // Kept in a local because it is still needed after the stack's own destructor has run. The
  // allocator must outlive the stack.
  KZ::Allocator::IAllocator* allocator = stack->m_pAllocator;
  const int slots = std::max(stack->m_maxBlendFrames, 1);
  for (int i = 0; i < slots; ++i) stack->m_frames[i].~ChrCntl_AnimFrameRef();
  allocator->Free(stack->m_frames, sizeof(ChrCntl_AnimFrameRef) * slots);
  stack->~ChrCntl_AnimFrameBlendStack();
  allocator->Free(stack, sizeof(ChrCntl_AnimFrameBlendStack));
  gpAnimFrameBlendStack = nullptr;
}

void ChrCntl_AnimFrame_ResetStack() {
  ChrCntl_AnimFrameBlendStack* stack = gpAnimFrameBlendStack;
  if (stack == nullptr) return;
  // Frees every slot at once, so frames handed out before must no longer be used. The high-water
  // mark m_MaxAnimFrameCount stays.
  stack->m_index = 0;
  stack->m_CurAnimFrameCount = 0;
  for (int i = 0; i < stack->m_maxBlendFrames; ++i) stack->m_frames[i].id = -1;
}

ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_AllocateFrame() {
  return gpAnimFrameBlendStack == nullptr ? nullptr : gpAnimFrameBlendStack->Allocate();
}

void ChrCntl_AnimFrame_ReleaseFrame(ChrCntl_AnimFrameRef* frameRef) {
  if (gpAnimFrameBlendStack != nullptr) gpAnimFrameBlendStack->Release(frameRef);
}

void ChrCntl_Transform_SetIdentity(ChrCntl_Transform* out) {
  *out = ChrCntl_Transform{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
}

void ChrCntl_Transform_Slerp(ChrCntl_Transform* out, const ChrCntl_Transform* a, const ChrCntl_Transform* b,
                             float t) {
  SlerpTransform(out, a, b, t, 1.0f);
}

void ChrCntl_Transform_Add(ChrCntl_Transform* out, const ChrCntl_Transform* a, const ChrCntl_Transform* b) {
  float q[4];
  // Rotations multiply in the order a, b, which matters since quaternion products don't commute.
  // As q holds the product first, out may be a or b.
  Quat_Multiply(a->rotation, b->rotation, q);
  for (int i = 0; i < 3; ++i) out->translation[i] = a->translation[i] + b->translation[i];
  std::copy(q, q + 4, out->rotation);
  out->translation[3] = 1.0f;
}

void ChrCntl_Transform_Scale(ChrCntl_Transform* out, const ChrCntl_Transform* a, float s) {
  float q[4];
  // Starts from the identity, so a factor of 0.5 turns a 90 degree rotation into 45 degrees, just
  // as it halves the translation.
  Quat_Slerp(s, kIdentityQuat, a->rotation, q);
  for (int i = 0; i < 3; ++i) out->translation[i] = s * a->translation[i];
  std::copy(q, q + 4, out->rotation);
  out->translation[3] = 1.0f;
}

int Character_NumBones(const ChrCntl_AnimViewInfo_s* viewInfo) {
  const ChrCntl_Skeleton_s* s = ChrCntl_AnimView_GetCurrentSkeleton(const_cast<ChrCntl_AnimViewInfo_s*>(viewInfo));
  return s == nullptr ? 0 : static_cast<int>(s->numBones);
}

ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_SlerpFrames(const ChrCntl_AnimViewInfo_s* viewInfo, ChrCntl_AnimFrameRef* a,
                                                    ChrCntl_AnimFrameRef* b, float ratioAB, int flags) {
  if (a == nullptr || b == nullptr) return nullptr;
  ChrCntl_AnimFrameRef* r = ChrCntl_AnimFrame_AllocateFrame();
  if (r == nullptr) return a;
  const auto slerp = [ratioAB](ChrCntl_Transform* o, const ChrCntl_Transform* x, const ChrCntl_Transform* y) {
    SlerpEntryWithTranslationW0(o, x, y, ratioAB);
  };
  // With this flag the root motion comes whole from b, its presence bit too, and ratioAB affects
  // the bones only.
  if ((flags & kChrCntlFrame_RootMotionFromB) != 0) {
    r->frame.gameMovement = b->frame.gameMovement;
    SetConnected(r, kRootMotionBit, Has(b->sfRef.m_filter, kRootMotionBit));
  } else {
    CombineEntry(r, a, b, kRootMotionBit, slerp);
  }
  if ((flags & kChrCntlFrame_RootMotionOnly) != 0) return r;
  const int n = BoneRange(viewInfo);
  if (a->sfRef.m_filter == b->sfRef.m_filter) {
    // Same bones on both sides: no per-entry filter bookkeeping.
    const bool root = r->sfRef.m_filter.IsConnected(kRootMotionBit);
    // The copy also brings a's root motion bit, so the one settled above is put back after it.
    r->sfRef.m_filter = a->sfRef.m_filter;
    SetConnected(r, kRootMotionBit, root);
    for (int i = 0; i < n; ++i) {
      ChrCntl_Transform* o = &r->frame.transform[i];
      if (Has(a->sfRef.m_filter, i)) {
        SlerpEntryWithTranslationW0(o, &a->frame.transform[i], &b->frame.transform[i], ratioAB);
      } else {
        *o = ChrCntl_Transform{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
      }
    }
  } else {
    for (int i = 0; i < n; ++i) CombineEntry(r, a, b, i, slerp);
  }
  return r;
}

ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_AddFrames(const ChrCntl_AnimViewInfo_s* viewInfo, ChrCntl_AnimFrameRef* a,
                                                  ChrCntl_AnimFrameRef* b, int flags) {
  return CombineFrames(viewInfo, a, b, flags, ChrCntl_Transform_Add);
}

ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_SubtractFrames(const ChrCntl_AnimViewInfo_s* viewInfo,
                                                       ChrCntl_AnimFrameRef* a, ChrCntl_AnimFrameRef* b, int flags) {
  // The rotation is inv(b) * a, a difference that ChrCntl_Transform_Add undoes with b as its first
  // operand: b * (inv(b) * a) = a. The translation a - b is undone by either order.
  return CombineFrames(viewInfo, a, b, flags,
                       [](ChrCntl_Transform* o, const ChrCntl_Transform* x, const ChrCntl_Transform* y) {
                         float inv[4];
                         float q[4];
                         Quat_Invert(y->rotation, inv);
                         Quat_Multiply(inv, x->rotation, q);
                         for (int i = 0; i < 3; ++i) o->translation[i] = x->translation[i] - y->translation[i];
                         std::copy(q, q + 4, o->rotation);
                         o->translation[3] = 1.0f;
                       });
}

ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_OverlayFrames(const ChrCntl_AnimViewInfo_s* viewInfo,
                                                      ChrCntl_AnimFrameRef* a, ChrCntl_AnimFrameRef* b, int flags) {
  // b wins where it is present; a shows through where b has no entry.
  return CombineFrames(viewInfo, a, b, flags,
                       [](ChrCntl_Transform* o, const ChrCntl_Transform*, const ChrCntl_Transform* y) { *o = *y; });
}

ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_ScaleFrame(const ChrCntl_AnimViewInfo_s* viewInfo, ChrCntl_AnimFrameRef* a,
                                                   float factor, int flags) {
  if (a == nullptr) return nullptr;
  ChrCntl_AnimFrameRef* r = ChrCntl_AnimFrame_AllocateFrame();
  if (r == nullptr) return a;
  const auto scale = [&](int i) {
    const bool has = Has(a->sfRef.m_filter, i);
    SetConnected(r, i, has);
    if (has)
      ChrCntl_Transform_Scale(Entry(r, i), Entry(a, i), factor);
    else
      ChrCntl_Transform_SetIdentity(Entry(r, i));
  };
  scale(kRootMotionBit);
  if ((flags & kChrCntlFrame_RootMotionOnly) == 0)
    for (int i = 0, n = BoneRange(viewInfo); i < n; ++i) scale(i);
  return r;
}

ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_BlendedOverlayFrames(const ChrCntl_AnimViewInfo_s* viewInfo,
                                                             ChrCntl_AnimFrameRef* a, ChrCntl_AnimFrameRef* b,
                                                             float ratio) {
  if (a == nullptr || b == nullptr) return nullptr;
  ChrCntl_AnimFrameRef* r = ChrCntl_AnimFrame_AllocateFrame();
  if (r == nullptr) return a;
  // ratio acts only on bones present in both frames; a bone present in just one is copied in full.
  for (int i = 0, n = BoneRange(viewInfo); i < n; ++i)
    CombineEntry(r, a, b, i, [ratio](ChrCntl_Transform* o, const ChrCntl_Transform* x, const ChrCntl_Transform* y) {
      SlerpEntryWithTranslationW0(o, x, y, ratio);
    });
  return r;
}

// Changes the frame in place and takes no slot from the stack. The first adjustment with the id is
// applied and the search ends; an unknown id leaves the frame as it is.
ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_AdjustPose(const ChrCntl_AnimViewInfo_s* viewInfo,
                                                   ChrCntl_AnimFrameRef* frameRef, int adjustmentId) {
  if (frameRef == nullptr) return nullptr;
  const ChrCntl_ChrInfo_s* chr = viewInfo == nullptr ? nullptr : viewInfo->character;
  if (chr == nullptr || !chr->poseAdjustments) return frameRef;
  const ChrCntl_PoseAdjustment_s* adjustments = chr->poseAdjustments.get();
  for (int a = 0; a < chr->numPoseAdjustments; ++a) {
    if (adjustments[a].adjustmentId != adjustmentId) continue;
    const ChrCntl_PoseDelta_s* deltas = adjustments[a].poseDeltas.get();
    for (int d = 0; deltas != nullptr && d < adjustments[a].numPoseDeltas; ++d) {
      const int bone = deltas[d].boneIdx;
      if (bone < 0 || bone >= kRootMotionBit) continue;  // the reader refuses these
      ChrCntl_Transform* t = &frameRef->frame.transform[bone];
      const float w = deltas[d].rotation[3];
      // For a unit quaternion w = 1 means no rotation, so the product is skipped. Otherwise the
      // delta is the left factor, and the result is built apart because the bone's rotation is
      // also an input.
      if (w != 1.0f) {
        const float q[4] = {deltas[d].rotation[0], deltas[d].rotation[1], deltas[d].rotation[2], w};
        float out[4];
        Quat_Multiply(q, t->rotation, out);
        std::copy(out, out + 4, t->rotation);
      }
      for (int i = 0; i < 3; ++i) t->translation[i] += deltas[d].translation[i];
    }
    break;
  }
  return frameRef;
}

namespace KZ::WQT {

// Spreads densely packed transforms to their bone numbers: with bones 0 and 2 present out of 3,
// packed entries 0 and 1 go to bones 0 and 2, and bone 1 gets identity. Bones from n on, and the
// root motion, are not written.
void FrameUtil_AssembleAnimationFrame(ChrCntl_AnimFrame* animationFrame, const ChrCntl_AnimFrame* extractedFrame,
                                      const SkeletonFilter* filter, int numEvaluatedBones) {
  const int n = std::clamp(std::min(numEvaluatedBones, filter->m_boneCount), 0, kRootMotionBit);
  int packed = 0;
  // The header has no step, as a full word moves i by 32 and a single bone by 1. packed counts
  // present bones only, so it must advance exactly when a transform is taken.
  for (int i = 0; i < n;) {
    // A word of all ones: its 32 bones are the next 32 packed entries.
    if ((i & 31) == 0 && i + 32 <= n && filter->m_buffer[i >> 5] == 0xFFFFFFFFu) {
      std::copy_n(extractedFrame->transform + packed, 32, animationFrame->transform + i);
      packed += 32;
      i += 32;
      continue;
    }
    if (filter->IsConnected(i))
      animationFrame->transform[i] = extractedFrame->transform[packed++];
    else
      ChrCntl_Transform_SetIdentity(&animationFrame->transform[i]);
    ++i;
  }
}

}  // namespace KZ::WQT

// x is the position in data frames. Past the last one the pair wraps to frame 0, and the factor is
// stretched over the span left to the animation's end: with 10 data frames, animFrameCount 19 and
// scale 2, frame 18.5 gives x = 9.25, t = 0.25, d = 1 + 9.5 - 10 = 0.5 and factor 0.5.
void ChrCntl_FrameSlerp::CalcForRegularBones(float frameNum, float animFrameCount, int dataFrameCount, float scale) {
  const float x = frameNum / scale;
  const float last = static_cast<float>(dataFrameCount - 1);
  if (dataFrameCount > 1 && x >= last) {
    m_left = dataFrameCount - 1;
    m_right = 0;
    const float t = x - last;
    const float d = 1.0f + animFrameCount / scale - static_cast<float>(dataFrameCount);
    // d is 0 when the animation ends right on the last data frame, which leaves no span to divide
    // by.
    m_factor = (t == 0.0f || d == 0.0f) ? 0.0f : t / d;
  } else {
    m_left = std::max(0, WholeFrame(x));
    const int count = WholeFrame(animFrameCount);
    m_right = count > 0 ? (m_left + 1) % count : 0;
    m_factor = x - static_cast<float>(m_left);
  }
  m_wrapped = m_left > m_right;
}

// Root motion doesn't loop: outside the data it extends the first or last pair, with a factor
// outside 0 to 1. With 10 data frames, x = 9.5 gives frames 8 and 9 and factor 1.5; x = -0.5 gives
// frames 0 and 1 and factor -0.5.
void ChrCntl_FrameSlerp::CalcForGameMovement(float frameNum, int dataFrameCount, float scale) {
  const float x = frameNum / scale;
  if (dataFrameCount < 2) {
    m_left = m_right = 0;
    m_factor = 0.0f;
  } else if (x < 0.0f) {
    m_left = 0;
    m_right = 1;
    m_factor = x;
  } else if (x > static_cast<float>(dataFrameCount - 1)) {
    m_left = dataFrameCount - 2;
    m_right = dataFrameCount - 1;
    m_factor = x - static_cast<float>(dataFrameCount - 2);
  } else {
    m_left = WholeFrame(x);
    m_right = m_left + 1;
    m_factor = x - static_cast<float>(m_left);
  }
  m_wrapped = m_left > m_right;
}
