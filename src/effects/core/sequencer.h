#pragma once
// Effect sequences and their running instances. A loaded "VFX" image stays
// where it lies (big-endian, flag and counter words written in place); what
// the patch resolves (each event's head, type and converted parameter block,
// the resource id) lives in a side table beside it, TSFXSequencerInit. A
// running instance, TFXSequencer, fires the events at their times, culls
// them by level of detail, follows its parent and submits its live effects
// to each camera's draw list. All instances live in one list; main thread
// only.
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "effects/core/vfx_name.h"
#include "effects/core/vfx_sequence_format.h"
#include "foundation/guid.h"
#include "foundation/safe_ptr.h"

struct ZwCamera;

namespace KZ::Allocator {
class IAllocator;
}

namespace TULM::Framework {
class Entity;
namespace Animation {
class Animation;
}
}  // namespace TULM::Framework

namespace TULM::Fulgor {

class TEffect;
class TEffectType;
class TFXSequencer;
struct RenderCtx;
// A master's burst handed to its slaves.
struct TSFXBurstMessageParams {
  static constexpr int kAddVelocity = 0x1;
  static constexpr int kPositionValid = 0x2;
  static constexpr int kVelocityValid = 0x4;
  float pos[4];
  float vel[4];
  int flags;
  float velocityScale;
  float dt;
  int nparts;
};

// What the patch resolved for one event.
struct TSFXEventPatch {
  VFXSequenceFormat::Event* pRecord;      // the stored record
  VFXSequenceFormat::EffectHead* pHead;  // null: the event is disabled
  TEffectType* pType;
  void* pEffectInit;  // the type's converted parameter block; null when disabled
  std::uint32_t paramBytes;
};

// A patched sequence: the image and its side table.
struct TSFXSequencerInit {
  VFXSequenceFormat::Header* pImage;  // the buffer (the header at its start)
  std::uint32_t size;
  const TULM::Common::guid128_t* pGuid;  // the resource id (null until registered)
  TULM::Common::guid128_t guid;
  VFXName_ nameID;
  int iNumEvents;
  TSFXEventPatch* pEvents;  // iNumEvents records
  // The resource's memory, given back when the sequence unloads (the data
  // manager's block), or null when the caller keeps it.
  void* pBlock;
  KZ::Allocator::IAllocator* pBlockAllocator;

  std::uint32_t Flags() const { return pImage->bFlags; }
  void SetFlags(std::uint32_t f) { pImage->bFlags = f; }
  float Lifetime() const { return pImage->fLifetime; }
  unsigned Location() const { return pImage->location; }
  std::int16_t Layer() const { return pImage->layer; }
  float MaxRadius() const { return pImage->maxRadius; }
  float Proximity() const { return pImage->proximity; }
  float MinLOD() const { return pImage->minLOD; }
  std::uint32_t BoneNameHash() const { return pImage->boneNameHash; }
};

// Instance flags.
enum : std::uint32_t {
  kSeqStartStopped = 0x1,
  kSeqFinished = 0x10000,
  kSeqStoppedByRequest = 0x20000,
  kSeqVisStopped = 0x40000,
  kSeqSeqStopped = 0x80000,
  kSeqDisabled = 0x100000,
  kSeqKilled = 0x200000,
  kSeqWhilePaused = 0x400000,
  kSeqHidden = 0x20000000,
  kSeqFromInit200 = 0x40000000,
  kSeqIsPersistent = 0x80000000,
};

// Run-time bits of an event record.
enum : std::uint32_t {
  kEvFreed = 0x4000000,
  kEvStopped = 0x8000000,
  kEvExpired = 0x10000000,
  kEvSkippedHidden = 0x20000000,
  kEvFreedByLOD = 0x40000000,
};

struct TFXEvent {
  std::uint32_t bFlags;  // stored flags plus the run-time bits
  TEffect* pEffectInstance;
  TEffectType* pEffectType;
  void* pEffectInit;  // null for a disabled event
  int expirationTicks;
};

struct VisibleSide {
  float depth;
  float lod;
  float dist;
};

// The simulation scratch: the position offset added to every effect while
// its instance simulates, and the event being simulated.
struct TFXScratch {
  float offset[4];
  int event;
  void Reset() {
    offset[0] = offset[1] = offset[2] = 0.0f;
    offset[3] = 1.0f;
    event = 0;
  }
};
extern TFXScratch sc;

// A bone list for an emitter tree's filter.
struct TBoneList {
  const char* const* pBoneName;
  std::int16_t* pBoneIndex;
  int iNumBoneEntries;
};

struct TEmitterNode {
  float pos[3];
  std::int16_t parentNodeIndex;
  std::int16_t boneID;
};

class TEmitterTree {
 public:
  static constexpr int kMaxDefaultBones = 64;
  static constexpr int kMaxChildren = 10;

  static TEmitterTree* Create(int nodes);
  static void Delete(TEmitterTree* tree);
  // Null without an animation or skeleton.
  static TEmitterTree* CreateFromSkeleton(TULM::Framework::Animation::Animation* anim, int rootBone, TBoneList* list);
  void Update();
  // A random point on a random bone segment (w 1).
  void GetPos(float (&out)[4], std::int16_t count) const;

  std::int16_t iMaxNodes;
  std::int16_t iNumNodes;
  TULM::Framework::Animation::Animation* pAnimInfo;
  TEmitterNode* nodeList;
};

// The parent of an instance.
class TFXParenting : public VFXParentToBone {
 public:
  TFXParenting() : VFXParentToBone(nullptr, -1, nullptr) {}
  TEmitterTree* pEmitterTree = nullptr;
  SafePtr<TULM::Framework::Entity> pActor;
  float offset[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  TULM::Framework::Animation::Animation* pAnim = nullptr;  // the entity's animation
};

class TFXSequencer : public VFXBase {
 public:
  using ParentingUpdate = void (TFXSequencer::*)();

  // Patches a freshly loaded image in place: validates the header and the
  // event table against `size` (null when they do not fit, with a report),
  // resolves each event's head and type (events whose head or parameter
  // block leave the buffer, or whose type or version is unknown, are
  // disabled) and builds the side table. Allocated from `allocator` (the
  // effects allocator when null).
  static TSFXSequencerInit* PatchInit(void* data, std::uint32_t size, char* error = nullptr, int errorSize = 0);
  // Frees the side table (and the resource block it holds).
  static void FreeInit(TSFXSequencerInit* init);

  static TFXSequencer* Spawn(TSFXSequencerInit* init, const float (&matrix)[4][4], unsigned location, int flags,
                             const VFXParent& parent, std::uint64_t ownerId);
  static TFXSequencer* Create(TSFXSequencerInit* init);
  static void Destroy(TFXSequencer* seq);

  void Simulate(float dt);
  static void SimulateAll(float dt, bool paused);
  void Submit();
  static void SubmitAll(int uiLayer);
  bool IsVisible();
  bool IsVisible(const RenderCtx& ctx, VisibleSide* out);
  void SetLOD(float lod);
  void SubmitEffects(float depth);
  static int RenderEffectCB(void* event);

  void Start();
  void Stop();
  void Reset();
  void Kill();
  void SoftKill();
  void SeqStart();
  void SeqStop();
  void SeqReset();
  void VisStart();
  void VisStop();
  void RestorePersistency();
  void HandleLostSkeleton();
  void HandleLostEmitter();
  void ReleaseHandle();

  int Burst(TSFXBurstMessageParams& params);
  void Enable(bool on);
  void ScaleAlpha(float a);
  const float (*GetEffectTransform(const VFXName_& name))[4];
  void GetValue(int event, float* in, float& out);
  int ProcessMasterBurst(int master, TSFXBurstMessageParams& params);
  static int GetGlobalWriteRef(TSFXSequencerInit* init, const VFXName_& name);

  static void StopAll(TSFXSequencerInit* init, const VFXParent& parent);
  static void RemoveOwner(const VFXParent& parent);
  static void HideAll(TULM::Framework::Entity* entity);
  static void ShowAll(TULM::Framework::Entity* entity);
  static void DisableAll(TULM::Framework::Entity* entity);
  static void EnableAll(TULM::Framework::Entity* entity);
  static void OnInitUnload(TSFXSequencerInit* init);
  static void KillAll();
  static void KillAllDead();
  static int CountInstances();

  // Parenting.
  static std::uint64_t CreateOwnerID(const VFXParent& parent);
  void Parenting_Init(const VFXParent& parent);
  void Parenting_Switch(VFXParent::TYPE type);
  void Parenting_Drop();
  void Parenting_Update_NONE();
  void Parenting_Update_ACTOR();
  void Parenting_Update_BONE();
  void Parenting_Update_LOCATOR();
  void Parenting_Update_EMITTERTREE();
  void Parenting_Update_CAMERA();
  // The instance position: the matrix position, or the parent matrix applied
  // to the parenting offset.
  void GetPosition(float (&out)[4]) const;

  TFXEvent* Events() { return reinterpret_cast<TFXEvent*>(this + 1); }
  const TFXEvent* Events() const { return reinterpret_cast<const TFXEvent*>(this + 1); }

  std::uint32_t bFlags = 0;
  TSFXSequencerInit* pInit;
  TFXSequencer* pNext = nullptr;
  VFXContextPtr pcontext;
  float matrix[4][4];
  std::uint64_t ownerid = 0;
  ParentingUpdate parenting_update = nullptr;
  float time = 0.0f;
  std::int16_t nevents = 0;
  std::int16_t hiddenTicks = 28;
  std::uint32_t location = 0;
  float rad;
  float lod = 1.0f;
  float currLOD = 1.0f;
  float alpha = 1.0f;
  TFXParenting parenting;
  float fDesiredLifeTime;

  static TFXSequencer* pList;

 private:
  explicit TFXSequencer(TSFXSequencerInit* init);
  ~TFXSequencer();
  void InitEvents();
  void FreeEventEffect(TFXEvent& e, std::uint32_t mark);
  bool PassesContextTests(const RenderCtx& ctx) const;
};

static_assert(sizeof(TFXSequencer) % alignof(TFXEvent) == 0);

}  // namespace TULM::Fulgor
