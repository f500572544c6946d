// The effect-type registry, the making and freeing of effects (pools, type
// limits, the deferred free ring) and the combination of an effect's local
// matrix with its parent's.
#include "effects/core/effect_type.h"

#include <cmath>

#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/glue/game_glue.h"
#include "effects/gx/render_glue.h"
#include "effects/core/vfx_report.h"

namespace TULM::Fulgor {

// Keeps a table of effect type pointers and runs each effect's life through its type.
// InitAllEffectModules fills an empty table before it initialises the entries. TEffect::MakeEffect
// checks the limits, takes memory and has the type build the effect; TEffect::FreeEffect gives the
// pool slot and instance count back, then destroys the effect at once or queues it on its type's
// three-stage free list. SimulateAll moves those lists on by one stage per call.
// ComputeCombinedMatrix places an effect relative to its sequence or the camera, and runs in the
// constructor and before each simulation step.
void AddAllTypes();

namespace {

// Entries 0 to nEffectTypes - 1 are non-null, because AddType refuses null; the loops below rely
// on that and call through them unchecked.
TEffectType* pEffectTypes[TEffectType::kMaxTypes] = {};
int nEffectTypes = 0;

constexpr unsigned kEffectAlignment = 16;

}  // namespace

TEffectType::TEffectType(const char* n, std::uint32_t code, int f, std::uint32_t v, std::uint32_t maxInst)
    : name(n), type(code), flags(f), version(v), maxinstances(maxInst) {}

int TEffectType::GetEffectSize(void*, int& align) {
  align = 8;
  return 0;
}

TEffect* TEffectType::MakeEffect(TEffectCtx&, void*) { return nullptr; }
// Ends the object's lifetime without releasing its block; DestroyEffect and the bail path in
// MakeEffect hand the memory back afterwards.
void TEffectType::FreeEffect(TEffect* effect) { effect->~TEffect(); }
void* TEffectType::PatchInit(void* params, std::uint32_t) { return params; }
void TEffectType::UnpatchInit(void*) {}

// Stores the pointer itself, so the type must outlive its registration. Duplicate codes are not
// refused; GetType finds the one added first.
bool TEffectType::AddType(TEffectType* t) {
  if (t == nullptr) return false;
  if (nEffectTypes >= kMaxTypes) {
    VFXReportChannel().Print("VFX: effect type \"%s\" refused: the registry holds %d types\n",
                          t->name != nullptr ? t->name : "", kMaxTypes);
    return false;
  }
  pEffectTypes[nEffectTypes++] = t;
  return true;
}

TEffectType* TEffectType::GetType(std::uint32_t code) {
  for (int i = 0; i < nEffectTypes; ++i)
    if (pEffectTypes[i]->type == code) return pEffectTypes[i];
  return nullptr;
}

int TEffectType::GetNumTypes() { return nEffectTypes; }
TEffectType* TEffectType::GetTypeAt(int index) {
  return index >= 0 && index < nEffectTypes ? pEffectTypes[index] : nullptr;
}

// With the count back at 0, the next InitAllEffectModules registers the whole set again.
void TEffectType::ResetRegistry() {
  for (TEffectType*& t : pEffectTypes) t = nullptr;
  nEffectTypes = 0;
}

void TEffectType::InitAllEffectModules() {
  if (nEffectTypes == 0) AddAllTypes();
  for (int i = 0; i < nEffectTypes; ++i) pEffectTypes[i]->InitModule();
  Glue_InitModule();
}

void TEffectType::OnOpenAllTypes() {
  for (int i = 0; i < nEffectTypes; ++i) pEffectTypes[i]->OnOpen();
}

void TEffectType::OnCloseAllTypes() {
  for (int i = 0; i < nEffectTypes; ++i) pEffectTypes[i]->OnClose();
}

void TEffectType::SimulateAll(float dt) {
  for (int i = 0; i < nEffectTypes; ++i) {
    // The list moves before Simulate, so an effect queued during this step's Simulate is not
    // touched until the next call.
    pEffectTypes[i]->CycleDeferFreeEffect();
    pEffectTypes[i]->Simulate(dt);
  }
}

void TEffectType::FreeAllInFreeList() {
  for (int i = 0; i < nEffectTypes; ++i) pEffectTypes[i]->CycleDeferFreeEffect();
}

void TEffectType::CleanupEffectFreeLists() {
  // One pass per stage: an effect queued in stage 0 needs two passes to reach stage 2 and a third
  // to be destroyed, so three passes drain everything.
  for (int k = 0; k < 3; ++k) FreeAllInFreeList();
}

int TEffectType::GetEffectTotalSize(void* params, int& align) {
  const int size = GetEffectSize(params, align);
  if (align < 8) align = 8;
  // Rounds up to a multiple of 8: 20 becomes 24, and 24 stays 24.
  return (size + 7) & ~7;
}

void TEffectType::DestroyEffect(TEffect* effect) {
  // Read before FreeEffect, since the effect's fields are gone once its destructor has run. A
  // count of 0 marks an effect that was built without a block from MakeEffect.
  const std::size_t bytes = effect->m_allocBytes;
  FreeEffect(effect);
  if (bytes > 0) VFXManager_MemFree(effect, bytes);
}

void TEffectType::CycleDeferFreeEffect() {
  TEffect* e = pFreeList[2];
  while (e != nullptr) {
    // The link lives inside the effect, so it must be fetched before the effect is destroyed.
    TEffect* next = e->pNext;
    DestroyEffect(e);
    e = next;
  }
  pFreeList[2] = pFreeList[1];
  pFreeList[1] = pFreeList[0];
  pFreeList[0] = nullptr;
}

TEffect::TEffect(const TEffectCtx& ctx) : pSeq(ctx.pSeq), iChannel(static_cast<std::int16_t>(ctx.iChannel)) {
  Mat44Identity(effectToWorld);
  Mat44Identity(combinedMatrix);
  using namespace VFXSequenceFormat;
  const std::uint32_t seqFlags = pSeq != nullptr && pSeq->pInit != nullptr ? pSeq->pInit->Flags() : 0;
  dlayer = static_cast<std::int16_t>(pSeq != nullptr && pSeq->pInit != nullptr ? pSeq->pInit->Layer() & 0x7FF : 0);
  const std::uint32_t evFlags = ctx.pEvent != nullptr ? ctx.pEvent->bFlags : 0;
  // Full transform wins over follow orientation when both are asked for, and either the sequence
  // or the event can ask.
  if ((seqFlags & kSeqFullTransform) != 0 || (evFlags & kEvFullTransform) != 0) {
    effectFlags |= kFullTransform;
  } else if ((seqFlags & kSeqFollowOrientation) != 0 || (evFlags & kEvFollowOrientation) != 0) {
    effectFlags |= kFollowOrientation;
  }
  if ((evFlags & kEvBurstMaster) != 0) effectFlags |= kBurstMaster;
  if ((evFlags & kEvBurstSlave) != 0) effectFlags |= kBurstSlave;
  if ((evFlags & kEvOffsetUnrotated) != 0) effectFlags |= kOffsetUnrotated;
  // Comes last because it reads the effectFlags set above.
  ComputeCombinedMatrix(nullptr);
}

TFXEvent* TEffect::GetEvent() const {
  if (pSeq == nullptr || iChannel < 0 || iChannel >= pSeq->nevents) return nullptr;
  return &pSeq->Events()[iChannel];
}

TEffect* TEffect::MakeEffect(TFXSequencer* seq, TFXEvent* event, int index) {
  if (seq == nullptr || event == nullptr || event->pEffectInit == nullptr || event->pEffectType == nullptr)
    return nullptr;
  TEffectType* type = event->pEffectType;
  VFXSequenceFormat::Event* record =
      seq->pInit != nullptr && index < seq->pInit->iNumEvents ? seq->pInit->pEvents[index].pRecord : nullptr;
  const std::int16_t pool = record != nullptr ? static_cast<std::int16_t>(record->pool) : 0;
  // A pool of 0 means no limit. The population is counted in the event record reached through
  // pInit, so sequencers sharing that pInit share the limit.
  if (pool != 0 && static_cast<std::int16_t>(record->pool_pop) >= pool) return nullptr;
  if ((type->flags & TEffectType::kMakesNoEffects) != 0) return nullptr;
  if (type->instances >= type->maxinstances) return nullptr;
  int align = 8;
  const int size = type->GetEffectTotalSize(event->pEffectInit, align);
  void* memory = nullptr;
  // With a size of 0 no block is taken, and the type's MakeEffect is called with null memory.
  if (size > 0 && size < 0x40000000) {
    memory = VFXManager_MemAlloc(static_cast<std::size_t>(size), kEffectAlignment);
    if (memory == nullptr) return nullptr;
  }
  TEffectCtx ctx{seq, event, index, 0};
  TEffect* effect = type->MakeEffect(ctx, memory);
  // A type can build an object and still report failure through ctx.bailed; the object is then
  // torn down here and its block released below.
  if (ctx.bailed != 0 && effect != nullptr) {
    type->FreeEffect(effect);
    effect = nullptr;
  }
  if (effect == nullptr) {
    if (memory != nullptr) VFXManager_MemFree(memory, static_cast<std::size_t>(size));
    return nullptr;
  }
  effect->m_allocBytes = memory != nullptr ? static_cast<std::uint32_t>(size) : 0;
  // The counters go up only once the effect exists, so the failure returns above have nothing to
  // undo.
  if (pool != 0) {
    effect->effectFlags |= kPooled;
    record->pool_pop = static_cast<std::int16_t>(record->pool_pop + 1);
  }
  ++type->instances;
  return effect;
}

void TEffect::FreeEffect(TEffect* effect) {
  if (effect == nullptr) return;
  TEffectType* type = effect->GetType();
  if ((effect->effectFlags & kPooled) != 0 && effect->pSeq != nullptr && effect->pSeq->pInit != nullptr &&
      effect->iChannel < effect->pSeq->pInit->iNumEvents) {
    VFXSequenceFormat::Event* record = effect->pSeq->pInit->pEvents[effect->iChannel].pRecord;
    record->pool_pop = static_cast<std::int16_t>(record->pool_pop - 1);
    // Clearing the flag keeps the pool slot from being given back twice.
    effect->effectFlags &= ~kPooled;
  }
  // Counted down on release rather than destruction, so effects waiting in the free list don't
  // count against maxinstances.
  if (type->instances > 0) --type->instances;
  DeferFreeEffect(effect);
}

void TEffect::DeferFreeEffect(TEffect* effect) {
  TEffectType* type = effect->GetType();
  if ((effect->effectFlags & kDeferredFree) == 0) {
    type->DestroyEffect(effect);
    return;
  }
  // The sequence may be gone by the time the ring destroys it.
  effect->pNext = type->pFreeList[0];
  type->pFreeList[0] = effect;
}

void TEffect::SimulateEffect(float dt) {
  // A negative step leaves the matrix and the effect untouched; a step of 0 still runs both.
  if (dt < 0.0f) return;
  ComputeCombinedMatrix(nullptr);
  Simulate(dt);
}

namespace {

float RowLength(const float (&r)[4]) { return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]); }

// Divides the three rotation rows by the first row's length unless that
// length lies in [0.999, 1.001].
void RemoveScale(float (&p)[4][4]) {
  // Only the first row is measured, so the scale is taken to be uniform: a first row of length 2
  // halves all three rows. A zero-length row is left alone to avoid dividing by zero.
  const float len = RowLength(p[0]);
  if (len >= 0.999f && len <= 1.001f) return;
  if (len <= 0.0f) return;
  const float inv = 1.0f / len;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) p[r][c] *= inv;
}

}  // namespace

// Builds the local matrix L and the parent matrix P, then joins them as the flags direct.
// Translation sits in row 3. Without a camera, the camera-locked and face-camera flags have no
// effect and the sequence's matrix is the parent.
void TEffect::ComputeCombinedMatrix(const ZwCamera* camera) {
  float L[4][4];
  Mat44Copy(L, effectToWorld);
  for (int c = 0; c < 3; ++c) L[3][c] += sc.offset[c];
  if (pSeq != nullptr && pSeq->parenting.poffset != nullptr) {
    for (int c = 0; c < 3; ++c) L[3][c] += (*pSeq->parenting.poffset)[c];
  }
  float P[4][4];
  const std::uint32_t seqFlags = pSeq != nullptr && pSeq->pInit != nullptr ? pSeq->pInit->Flags() : 0;
  if (camera != nullptr && (seqFlags & VFXSequenceFormat::kSeqCameraLocked) != 0) {
    SFX_RenderCtx_GetView2World(camera, P);
    // Moves the parent's origin along its own third axis by that row's length.
    for (int c = 0; c < 3; ++c) P[3][c] += P[2][c];
  } else if (pSeq != nullptr) {
    Mat44Copy(P, pSeq->matrix);
  } else {
    Mat44Identity(P);
  }
  if (camera != nullptr && (seqFlags & VFXSequenceFormat::kSeqFaceCamera) != 0) {
    float R[4][4];
    GetFaceCameraRotation(camera, R, P[3], false);
    // Only the rotation rows are replaced, so the parent's position survives.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) P[r][c] = R[r][c];
  }
  // Done before P is used, so the parent's scale affects neither the axes nor the rotated offset.
  if ((effectFlags & kRemoveScale) != 0) RemoveScale(P);
  float (&C)[4][4] = combinedMatrix;
  // Without either flag the effect keeps its own axes and only its position follows the parent.
  // Take a parent at (5,0,0) with rows (0,1,0) and (-1,0,0), and an offset of (1,0,0): the result
  // is (5,1,0), or (6,0,0) with kOffsetUnrotated.
  if ((effectFlags & (kFollowOrientation | kFullTransform)) == 0) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) C[r][c] = L[r][c];
    if ((effectFlags & kOffsetUnrotated) != 0) {
      for (int c = 0; c < 3; ++c) C[3][c] = P[3][c] + L[3][c];
    } else {
      for (int c = 0; c < 3; ++c)
        C[3][c] = L[3][0] * P[0][c] + L[3][1] * P[1][c] + L[3][2] * P[2][c] + P[3][c];
    }
    C[3][3] = 1.0f;
    return;
  }
  // The axes turn with the parent here, but the offset is added as it stands.
  if ((effectFlags & kOffsetUnrotated) != 0) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) C[r][c] = L[r][0] * P[0][c] + L[r][1] * P[1][c] + L[r][2] * P[2][c];
      C[r][3] = 0.0f;
    }
    for (int c = 0; c < 3; ++c) C[3][c] = P[3][c] + L[3][c];
    C[3][3] = 1.0f;
    return;
  }
  Mat44Mul(C, L, P);
}

float TEffect::GetLODScale(float lod) const {
  const TFXEvent* e = GetEvent();
  // Without an event or sequence data there is no fade, so the effect keeps full scale.
  if (e == nullptr || pSeq->pInit == nullptr) return 1.0f;
  const VFXSequenceFormat::Event* record = pSeq->pInit->pEvents[iChannel].pRecord;
  return sfx_func_lod(lod, record->lod_end, record->lod_fade);
}

// A ramp clamped to 0..1 that is 0 at `start`; the sign of `slope` picks the side on which it
// rises. With start 100 and slope -0.1, x = 100 gives 0, 95 gives 0.5, and 90 or less gives 1. A
// slope of 0 gives 0 everywhere.
float sfx_func_lod(float x, float start, float slope) {
  const float v = slope * (x - start);
  if (v <= 0.0f) return 0.0f;
  return v >= 1.0f ? 1.0f : v;
}

}  // namespace TULM::Fulgor
