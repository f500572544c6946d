#pragma once
// Effect types and effects. Every effect a sequence event makes belongs to a
// registered type (a singleton that knows its code and version and builds
// its effects from a parameter block); the live effects derive from TEffect,
// which carries the placement matrices and the operations the sequencer
// calls. Main thread only.
#include <cstdint>

#include "effects/core/vfx_name.h"

struct ZwCamera;

namespace TULM::Fulgor {

class TEffect;
class TFXSequencer;
struct TFXEvent;
struct TSFXSequencerInit;
struct TSFXBurstMessageParams;

// What a type's MakeEffect is handed; the type sets `bailed` to refuse.
struct TEffectCtx {
  TFXSequencer* pSeq;
  TFXEvent* pEvent;
  int iChannel;  // the event's index
  int bailed;
};

class TEffectType {
 public:
  static constexpr int kMaxTypes = 32;
  static constexpr std::uint32_t kMaxInstances = 2048;
  // Type flags.
  static constexpr int kNotSubmitted = 0x1;  // never submitted to the display lists
  static constexpr int kMakesNoEffects = static_cast<int>(0x80000000u);

  TEffectType(const char* name, std::uint32_t code, int flags, std::uint32_t version,
              std::uint32_t maxinstances = kMaxInstances);
  virtual ~TEffectType() = default;
  TEffectType(const TEffectType&) = delete;
  TEffectType& operator=(const TEffectType&) = delete;

  // Bytes of the type's parameter block (as stored); a block that does not
  // fit its sequence disables its event.
  virtual std::uint32_t GetParamSize() = 0;
  virtual int GetEffectSize(void* params, int& align);
  virtual TEffect* MakeEffect(TEffectCtx& ctx, void* memory);
  // Destroys the effect (its memory is given back by the caller).
  virtual void FreeEffect(TEffect* effect);
  // Converts the stored block (big-endian, inside the sequence image, which
  // holds `bytes` from the block's start to its end) once, at load: the answer is what the type's effects read later
  // (the base answers the block itself); null refuses the block.
  virtual void* PatchInit(void* params, std::uint32_t bytes);
  // Gives back what PatchInit made when the sequence unloads.
  virtual void UnpatchInit(void* converted);
  virtual void InitModule() {}
  virtual void CloseModule() {}
  virtual void OnOpen() {}
  virtual void OnClose() {}
  virtual void Simulate(float) {}
  virtual void LinkGlobalReadRefs(TSFXSequencerInit*, void*) {}
  virtual int GetGlobalWriteRef(const VFXName_&, void*) { return 0; }

  // Appends to the registry; a type beyond the 32nd is refused with a report.
  static bool AddType(TEffectType* type);
  // The first registered type with that code, or null.
  static TEffectType* GetType(std::uint32_t code);
  // Registers the library's types (once), initialises every registered type
  // in table order, then the render glue.
  static void InitAllEffectModules();
  static void OnOpenAllTypes();
  static void OnCloseAllTypes();
  // Per type in order: advance its deferred free ring, then Simulate(dt).
  static void SimulateAll(float dt);
  static void FreeAllInFreeList();
  static void CleanupEffectFreeLists();
  static int GetNumTypes();
  static TEffectType* GetTypeAt(int index);
  // Unregisters every type (for tests that build registries of their own).
  static void ResetRegistry();

  int GetEffectTotalSize(void* params, int& align);
  void CycleDeferFreeEffect();
  // Destroys an effect and gives its memory back.
  void DestroyEffect(TEffect* effect);

  const char* name;
  std::uint32_t type;
  int flags;
  std::uint32_t version;
  std::uint32_t instances = 0;
  std::uint32_t maxinstances;
  TEffect* pFreeList[3] = {nullptr, nullptr, nullptr};
};

class TEffect {
 public:
  // Effect flags.
  static constexpr int kDone = 0x1;
  static constexpr int kEndless = 0x2;
  static constexpr int kFollowOrientation = 0x4;
  static constexpr int kBurstMaster = 0x8;
  static constexpr int kBurstSlave = 0x10;
  static constexpr int kOffsetUnrotated = 0x20;
  static constexpr int kFullTransform = 0x40;
  static constexpr int kRemoveScale = 0x80;
  static constexpr int kLostEmitter = 0x8000000;
  static constexpr int kPooled = 0x10000000;
  static constexpr int kNotDrawn = 0x20000000;
  static constexpr int kLostSkeleton = 0x40000000;
  static constexpr int kDeferredFree = static_cast<int>(0x80000000u);

  explicit TEffect(const TEffectCtx& ctx);
  virtual ~TEffect() = default;
  TEffect(const TEffect&) = delete;
  TEffect& operator=(const TEffect&) = delete;

  virtual TEffectType* GetType() const = 0;
  virtual void Render() {}
  virtual void Simulate(float) {}
  virtual void Stop() { effectFlags |= kDone; }
  virtual void Reset() { effectFlags &= ~kDone; }
  virtual void HandleLostSkeleton() {}
  virtual void HandleLostEmitter() {}
  virtual void GetValue(float*, float& out) { out = 0.0f; }
  virtual int Burst(TSFXBurstMessageParams&) { return 0; }
  virtual void Enable(bool) {}
  virtual const float (*GetEffectTransform(const VFXName_&))[4] { return nullptr; }
  virtual void ReInstance(TFXEvent*, TSFXSequencerInit*, TSFXSequencerInit*) {}
  virtual void ScaleAlpha(float) {}

  // Makes the effect of event `event` of the instance, or null (no block or
  // type, pool or type limit, the type making nothing, no memory, refused).
  static TEffect* MakeEffect(TFXSequencer* seq, TFXEvent* event, int index);
  // Uncounts and frees the effect (through the deferred ring when flagged);
  // null is ignored.
  static void FreeEffect(TEffect* effect);
  static void DeferFreeEffect(TEffect* effect);

  // With dt >= 0: the combined matrix without a camera, then Simulate(dt).
  void SimulateEffect(float dt);
  void ComputeCombinedMatrix(const ZwCamera* camera);
  float GetLODScale(float lod) const;
  TFXEvent* GetEvent() const;

  int effectFlags = 0;
  TFXSequencer* pSeq;
  TEffect* pNext = nullptr;
  std::int16_t dlayer;
  std::int16_t iChannel;
  float effectToWorld[4][4];
  float combinedMatrix[4][4];
  // Bytes MakeEffect allocated for the effect (0: the type's own memory).
  std::uint32_t m_allocBytes = 0;
};

// clamp(slope x (x - start), 0, 1).
float sfx_func_lod(float x, float start, float slope);

}  // namespace TULM::Fulgor
