#pragma once
// Metamodel instances: the runtime of one metamodel attached to one owner
// (its client). An instance holds the metamodel's variables, builds its
// states and parts, makes the first state whose predicates hold current and
// activates that state's parts, and passes update, sync, render, matrix,
// task and variable traffic to the parts that asked for it (entry flags).
// Two global lists drive it: the update list (walked with the camera by the
// render poll) and the sync list (drained on running post-tick). A camera
// target turns the camera distance into the variable "Distance".
#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "framework/modules/metamodel/metamodel.h"

struct ZwCamera;
struct ZwFrame;
struct ZpClump;
struct ZpAtomic;

namespace TULM::Framework {

class Entity;
class Animated;
class MetaModelInstance;
struct CollisionPartCInfo;

// A task run over the clumps or atomics of an instance's parts.
class MetaModelClumpTask {
 public:
  virtual ~MetaModelClumpTask() = default;
  virtual bool ForActivePartsOnly() const { return true; }
  virtual void Execute(ZpClump* clump) = 0;
};

class MetaModelAtomicTask {
 public:
  virtual ~MetaModelAtomicTask() = default;
  virtual bool ForActivePartsOnly() const { return true; }
  virtual void Execute(ZpAtomic* atomic) = 0;
};

// The operations instances, parts and states share; all defaults do nothing.
class IMetaModelCommonServices {
 public:
  virtual ~IMetaModelCommonServices() = default;
  virtual bool RequiresUpdates() const { return false; }
  virtual bool RequiresSyncs() const { return false; }
  virtual bool SyncsRequireAnimation() const { return false; }
  virtual bool AcceptsClumpTasks() const { return false; }
  virtual bool AcceptsAtomicTasks() const { return false; }
  virtual bool HasWorldBoundingSphere() const { return false; }
  virtual bool RequiresRendering() const { return false; }
  virtual bool AcceptsStateVariables() const { return false; }
  virtual bool AcceptsMatrixUpdates() const { return false; }
  virtual void Activate() {}
  virtual void Deactivate() {}
  virtual void Update(ZwCamera*) {}
  virtual void Sync() {}
  virtual void Perform(MetaModelClumpTask&) {}
  virtual void Perform(MetaModelAtomicTask&) {}
  virtual void MergeWorldBoundingSphere(ZwSphere&) {}
  virtual void Render() {}
  virtual void SetVariable(std::uint32_t, float) {}
  virtual void SetVariable(std::uint32_t, std::uint8_t) {}
  virtual void SetVariable(std::uint32_t, std::uint32_t) {}
  virtual void SetVariable(std::uint32_t, void*) {}
  virtual void SetMatrixAndVelocity(const ZwMatrix*, const ZwV3d*, const ZwV3d*) {}
  virtual void Refresh() {}
};

// Grows `sphere` to enclose `other` (an empty sphere of radius 0 at the
// origin is not special: it is merged like any other).
void MergeSpheres(ZwSphere& sphere, const ZwSphere& other);
// An image matrix (right, up, at and position rows of four floats) as an
// engine matrix, its flags brought up to date.
void CopyMetaModelMatrix(const MM_Matrix& in, ZwMatrix& out);

namespace NS_MetaModel {
class State;
}  // namespace NS_MetaModel

class MetaModelInstance : public IMetaModelCommonServices {
 public:
  static constexpr std::uint32_t kDistanceId = 0x1F32D7D5;  // "Distance"
  static constexpr std::uint32_t kMaxStates = 50;
  static constexpr std::uint32_t kMaxParts = 500;
  static constexpr int kStackDepth = 4;

  // Entry flags.
  static constexpr std::uint16_t kAlwaysActive = 0x1, kActive = 0x2, kEntering = 0x4, kUpdates = 0x8, kSyncs = 0x10,
                                 kSyncsNeedAnimation = 0x20, kClumpTasks = 0x40, kAtomicTasks = 0x80,
                                 kBoundingSphere = 0x100, kRendering = 0x200, kStateVariables = 0x400,
                                 kMatrixUpdates = 0x800, kLighting = 0x1000;
  // Instance flags.
  static constexpr std::uint16_t kAcceptsVariables = 0x1, kSyncEveryPart = 0x2, kRefreshPending = 0x4,
                                 kVariablesChanged = 0x8;

  class Client;

  class Part : public IMetaModelCommonServices {
   public:
    class Task {
     public:
      virtual ~Task() = default;
      virtual bool ForActivePartsOnly() const { return true; }
      virtual void Execute(Part& part) = 0;
    };

    Part(const MM_Object* object, MetaModelInstance& instance) : m_pObject(object), m_MMI(&instance) {}
    virtual void Retarget(Client&) {}
    virtual void Show() {}
    virtual void Hide() {}
    virtual bool IsVisible() const { return false; }
    virtual bool HasVariable(std::uint32_t) const { return false; }
    using IMetaModelCommonServices::Perform;
    virtual void Perform(Task& task) { task.Execute(*this); }
    virtual bool RequiresLighting() const { return false; }

    const MM_Attribute* GetAttributeByName(std::uint32_t id) const {
      return m_pObject != nullptr ? m_pObject->GetAttributeByName(id) : nullptr;
    }
    MetaModelInstance& GetInstance() const { return *m_MMI; }

    const MM_Object* m_pObject;
    MetaModelInstance* m_MMI;
  };

  class Client {
   public:
    virtual ~Client() = default;
    virtual ZwFrame* GetFrame() = 0;
    virtual const ZwMatrix* GetAttachPoint(const char*) { return nullptr; }
    virtual void SetClump(ZpClump*) {}
    virtual void SetSkeleton(const char*) {}
    virtual void OnCreate(ZpClump*) {}
    virtual void OnDestroy(ZpClump*) {}
    virtual Entity* GetRootLevelEntity() { return nullptr; }
    virtual Client* GetRootLevelClient() { return this; }
    virtual Entity* AsEntity() { return nullptr; }
    virtual Animated* AsAnimated() { return nullptr; }
    virtual void GetCollisionPartCInfo(CollisionPartCInfo&) {}
    virtual int OverrideCollisionMotionType(int type) { return type; }
    virtual bool HasSceneObject() const { return true; }
    virtual void AddLightingReference() {}
    virtual void RemoveLightingReference() {}
    virtual bool IsAnimating() const { return false; }
    virtual bool ClonedClumpsRequired() const { return false; }
  };

  union InstanceVarValue {
    std::uint32_t uintVal;
    float floatVal;
    void* ptrVal;
  };
  struct InstanceVar {
    const MM_Variable* var;
    // A bool is the first byte of the value in the image's order: the most
    // significant byte of uintVal, whatever else was stored.
    InstanceVarValue value;
    bool GetBool() const { return (value.uintVal >> 24) != 0; }
    std::uint8_t GetU8() const { return static_cast<std::uint8_t>(value.uintVal >> 24); }
    void SetU8(std::uint8_t v) { value.uintVal = (value.uintVal & 0x00FFFFFFu) | (std::uint32_t{v} << 24); }
  };

  struct PartEntry {
    Part* part;
    std::uint16_t flags;
    std::uint16_t states;
  };

  class CameraTarget {
   public:
    explicit CameraTarget(MetaModelInstance& instance);
    ~CameraTarget();
    void Activate();    // appends to the camera-target list
    void Deactivate();  // removes from it
    void Update(const ZwV3d& cameraPosition);
    static void UpdateAll(const ZwV3d& cameraPosition);

    MetaModelInstance* m_MMI;
    CameraTarget* m_pPrev = nullptr;
    CameraTarget* m_pNext = nullptr;
    float m_ranges[4][2];
    std::uint8_t m_uActive = 0;
    float m_distanceSquared = 1.0f;

    static CameraTarget* s_pHead;
    static CameraTarget* s_pTail;

   private:
    bool m_bListed = false;
  };

  MetaModelInstance(Client& client, MM_MetaModel* metaModel,
                    const MM_InstanceLightingData::MM_InstanceLightingInfo* lightingInfo);
  // An instance of one model part made from the clump (no metamodel).
  MetaModelInstance(Client& client, ZpClump* clump);
  ~MetaModelInstance() override;
  MetaModelInstance(const MetaModelInstance&) = delete;
  MetaModelInstance& operator=(const MetaModelInstance&) = delete;

  // True when the instance could not be built (a fifth nested child).
  bool IsRefused() const { return m_bRefused; }

  void Retarget(Client& client);
  void Activate() override;
  void Deactivate() override;
  void Update(ZwCamera* camera) override;
  void Sync() override;
  void Render() override;
  void Refresh() override;
  void CheckStates();
  void SetState(std::uint32_t index);
  void ClearState();

  void SetVariable(std::uint32_t id, float value) override;
  void SetVariable(std::uint32_t id, std::uint8_t value) override;
  void SetVariable(std::uint32_t id, std::uint32_t value) override;
  void SetVariable(std::uint32_t id, void* value) override;
  bool GetVariable(std::uint32_t id, float& out) const;
  bool GetVariable(std::uint32_t id, std::uint8_t& out) const;
  bool HasVariable(std::uint32_t id) const;
  InstanceVar* GetVar(std::uint32_t id);
  const InstanceVar* GetVar(std::uint32_t id) const;

  void SetMatrixAndVelocity(const ZwMatrix* matrix, const ZwV3d* velocity, const ZwV3d* angular) override;
  void Perform(MetaModelClumpTask& task) override;
  void Perform(MetaModelAtomicTask& task) override;
  void Perform(Part::Task& task);
  void Perform(Part::Task& task, const NS_MetaModel::State& state);

  bool ApplyTint(std::uint32_t groupHash);
  bool ApplyTexSwap(std::uint32_t groupHash);
  bool AddPartAsSibling(Part* existing, Part* part);
  void CalcWorldBoundingSphere();
  void MergeWorldBoundingSphere(ZwSphere& sphere) override;
  void SetMetaModelGuid(const guid128_t& guid);
  guid128_t GetMetaModelGuid() const;
  bool GetLastCameraDistanceSquared(float& out) const;
  std::uint16_t AllocateChildUID();

  bool RequiresUpdates() const override;
  bool RequiresSyncs() const override;
  bool SyncsRequireAnimation() const override;
  bool AcceptsClumpTasks() const override;
  bool AcceptsAtomicTasks() const override;
  bool HasWorldBoundingSphere() const override;
  bool RequiresRendering() const override;
  bool AcceptsStateVariables() const override;
  bool AcceptsMatrixUpdates() const override;

  // The render poll's pass over the update list. The framework core calls
  // it without linking the behaviour modules: the first instance built
  // installs the pass, and before that there is nothing to update.
  static void UpdateAll(ZwCamera* camera) {
    if (s_pUpdateAll != nullptr) s_pUpdateAll(camera);
  }
  static void UpdateAllInstances(ZwCamera* camera);
  static inline void (*s_pUpdateAll)(ZwCamera*) = nullptr;
  static void SyncAll();
  static bool LightingDataPush(const void* data);
  static void LightingDataPop();
  static const void* GetCurrentLightingData();
  static bool InstanceContextPush(MetaModelInstance* instance);
  static void InstanceContextPop();
  static MetaModelInstance* GetInstancingContext();
  // Makes the one part of an instance built from a bare clump (registered
  // by the model part).
  static Part* (*s_pClumpPartFactory)(MetaModelInstance& instance, ZpClump* clump);
  static MetaModelInstance* GetUpdateListHead() { return gs_pULHead; }
  static MetaModelInstance* GetSyncListHead() { return gs_pSLHead; }
  bool IsInUpdateList() const { return m_bInUL; }
  // Queues the instance for the next sync pass (a nested part's sync does).
  void AddToSyncList();
  bool IsInSyncList() const { return m_bInSL; }

  Client* GetClient() const { return m_pClient; }
  MM_MetaModel* GetMetaModel() const { return m_pMetaModel; }
  NS_MetaModel::State* GetCurrentState() const { return m_pCurState; }
  std::uint16_t GetCurrentStateIndex() const { return m_uCurState; }
  std::uint16_t GetFlags() const { return m_flags; }
  // Sets (or clears) the variables-changed flag: the next Update evaluates
  // the states again as if a variable had changed. Marking also refreshes
  // the instance, so that the next render syncs every part.
  void MarkForUpdate(bool on) {
    m_flags = static_cast<std::uint16_t>(on ? m_flags | kVariablesChanged : m_flags & ~kVariablesChanged);
    if (on) Refresh();
  }
  std::uint32_t GetNumParts() const { return m_numParts; }
  const PartEntry& GetPartEntry(std::uint32_t i) const { return m_vParts[i]; }
  std::uint32_t GetNumStates() const { return m_numStates; }
  NS_MetaModel::State* GetState(std::uint32_t i) const { return m_vStates[i]; }
  std::uint32_t GetNumVariables() const { return m_numVars; }
  const ZwSphere& GetBoundingSphere() const { return m_boundingSphere; }
  MetaModelInstance* GetParent() const { return m_pParent; }

  guid128_t* m_pGuidOverride = nullptr;
  Client* m_pClient;
  MetaModelInstance* m_pParent = nullptr;
  MM_MetaModel* m_pMetaModel = nullptr;
  ZwSphere m_boundingSphere{{0.0f, 0.0f, 0.0f}, 0.0f};
  InstanceVar* m_vVars = nullptr;
  NS_MetaModel::State* m_pCurState = nullptr;
  std::uint16_t m_uCurState = 0;
  std::uint16_t m_uChildID = 0;
  NS_MetaModel::State** m_vStates = nullptr;
  PartEntry* m_vParts = nullptr;
  std::uint16_t m_flags = 0;
  MetaModelInstance* m_pULPrev = nullptr;
  MetaModelInstance* m_pULNext = nullptr;
  MetaModelInstance* m_pSLPrev = nullptr;
  MetaModelInstance* m_pSLNext = nullptr;
  CameraTarget* m_pCameraTarget = nullptr;

 private:
  void CreateStates(const MM_InstanceLightingData::MM_InstanceLightingInfo* lightingInfo);
  void CheckRequirements();
  void UpdateFlags(PartEntry& entry);
  void DeactivateEntry(PartEntry& entry);
  void ActivateEntry(PartEntry& entry);
  bool EvalPredicate(const MM_Predicate& predicate) const;
  void AddToUpdateList();
  void RemoveFromUpdateList();
  void RemoveFromSyncList();
  bool AnyState(bool (IMetaModelCommonServices::*query)() const) const;
  bool AnyEntry(std::uint16_t flag) const;
  template <typename T>
  void ForwardVariable(std::uint32_t id, T value, bool partsToo);

  std::uint32_t m_numVars = 0;
  std::uint32_t m_numStates = 0;
  std::uint32_t m_numParts = 0;
  std::uint32_t m_partCapacity = 0;
  bool m_bInUL = false;
  bool m_bInSL = false;
  bool m_bRefused = false;

  static MetaModelInstance* gs_pULHead;
  static MetaModelInstance* gs_pULTail;
  static MetaModelInstance* gs_pSLHead;
  static MetaModelInstance* gs_pSLTail;
};

namespace NS_MetaModel {

class State : public IMetaModelCommonServices {
 public:
  State(const MM_State& state, MetaModelInstance& instance) : m_mmState(&state), m_instance(&instance) {}
  virtual void OnEnter() {}
  virtual void OnExit() {}
  virtual bool HasVariable(std::uint32_t) const { return false; }
  using IMetaModelCommonServices::Perform;
  // Runs the task on the instance's parts of this state.
  void Perform(MetaModelInstance::Part::Task& task);

  static State* Create(const MM_State& state, MetaModelInstance& instance);

  const MM_State* m_mmState;
  MetaModelInstance* m_instance;
};

// A level-of-detail state: a state class of its own without behaviour.
class LodState : public State {
 public:
  using State::State;
  static State* Create(const MM_State& state, MetaModelInstance& instance);
};

}  // namespace NS_MetaModel

}  // namespace TULM::Framework
