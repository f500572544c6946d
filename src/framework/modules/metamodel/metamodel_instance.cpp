/*
 * Builds a metamodel at run time as a set of states and parts, and keeps active the parts that
 * belong to the current state. Variable writes mark the instance as changed; the next update tests
 * the predicates, picks a state, and switches parts on or off. Instances chain themselves into two
 * global lists, one walked to update and one drained to sync. Camera targets run ahead of the
 * update walk and feed a distance variable into the same predicates. Two small stacks hand the
 * parent instance and the lighting data down to children built inside a parent.
 */
#include "framework/modules/metamodel/metamodel_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "framework/core/entity.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {

// Heads and tails of intrusive lists: the links live in the instances themselves, so listing one
// allocates nothing, and the destructor has to unlink it.
MetaModelInstance* MetaModelInstance::gs_pULHead = nullptr;
MetaModelInstance* MetaModelInstance::gs_pULTail = nullptr;
MetaModelInstance* MetaModelInstance::gs_pSLHead = nullptr;
MetaModelInstance* MetaModelInstance::gs_pSLTail = nullptr;
MetaModelInstance::CameraTarget* MetaModelInstance::CameraTarget::s_pHead = nullptr;
MetaModelInstance::CameraTarget* MetaModelInstance::CameraTarget::s_pTail = nullptr;
// While this is null, the clump constructor builds no part and leaves the instance off both lists.
MetaModelInstance::Part* (*MetaModelInstance::s_pClumpPartFactory)(MetaModelInstance&, ZpClump*) = nullptr;

namespace {

// Entries are untyped because one stack holds lighting data and the other holds instances. The two
// count a refused push differently, see LightingDataPush and InstanceContextPush.
struct Stack {
  const void* entries[MetaModelInstance::kStackDepth];
  int depth = 0;
};
Stack gs_LightingDataStack;
Stack gs_InstanceContextStack;

KZ::Allocator::IAllocator* Heap() { return Common::DefaultIAllocator::GetSingletonPtr(); }

// Returns raw memory: no constructor runs, so the caller has to write each element before reading
// it. A count of zero gives null without touching the heap.
template <typename T>
T* AllocArray(std::size_t n) {
  if (n == 0) return nullptr;
  void* p = Heap()->Alloc(n * sizeof(T), KZ::TagValuePair{KZ::kTagAlignment, 16});
  return static_cast<T*>(p);
}

// Runs no destructors, and n must be the count the array was allocated with, because the byte size
// is handed back to the heap.
template <typename T>
void FreeArray(T* p, std::size_t n) {
  if (p != nullptr) Heap()->Free(p, n * sizeof(T));
}

KZ::Core::Debug::Channel& Channel() {
  static KZ::Core::Debug::Channel channel("MetaModel");
  return channel;
}

}  // namespace

// Grows sphere to the smallest one that encloses both. Radius 1 at x=0 merged with radius 1 at x=4
// gives d=4, radius (4+1+1)/2=3 and t=(3-1)/4=0.5, so the centre lands at x=2 and the result spans
// -1 to 5.
void MergeSpheres(ZwSphere& sphere, const ZwSphere& other) {
  const float dx = other.center.x - sphere.center.x, dy = other.center.y - sphere.center.y,
              dz = other.center.z - sphere.center.z;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (d + other.radius <= sphere.radius) return;  // inside already
  if (d + sphere.radius <= other.radius) {
    sphere = other;
    return;
  }
  const float radius = (d + sphere.radius + other.radius) * 0.5f;
  // d is not zero here: with equal centres one sphere contains the other, and one of the returns
  // above has been taken.
  const float t = (radius - sphere.radius) / d;
  sphere.center = {sphere.center.x + dx * t, sphere.center.y + dy * t, sphere.center.z + dz * t};
  sphere.radius = radius;
}

// Takes the first three values of each group of four; elements 3, 7, 11 and 15 are dropped because
// the target rows have three components.
void CopyMetaModelMatrix(const MM_Matrix& in, ZwMatrix& out) {
  float m[16];
  for (int i = 0; i < 16; ++i) m[i] = in.m[i];
  out.right = {m[0], m[1], m[2]};
  out.up = {m[4], m[5], m[6]};
  out.at = {m[8], m[9], m[10]};
  out.pos = {m[12], m[13], m[14]};
  // The rows were written directly, so the matrix has to be told to refresh what it derives from
  // them.
  ZwMatrixUpdate(&out);
}

// ---------------------------------------------------------------------------
// States

namespace NS_MetaModel {

// A state holds no part list of its own. The instance finds the parts through the state's index
// and their state masks.
void State::Perform(MetaModelInstance::Part::Task& task) { m_instance->Perform(task, *this); }

// Gives null when memory runs out; CreateStates skips a null state. The instance owns the result
// and deletes it in its destructor.
State* State::Create(const MM_State& state, MetaModelInstance& instance) {
  return new (std::nothrow) State(state, instance);
}

State* LodState::Create(const MM_State& state, MetaModelInstance& instance) {
  return new (std::nothrow) LodState(state, instance);
}

}  // namespace NS_MetaModel

// ---------------------------------------------------------------------------
// Build stacks

bool MetaModelInstance::LightingDataPush(const void* data) {
  if (gs_LightingDataStack.depth >= kStackDepth) return false;
  gs_LightingDataStack.entries[gs_LightingDataStack.depth++] = data;
  return true;
}

void MetaModelInstance::LightingDataPop() {
  if (gs_LightingDataStack.depth > 0) --gs_LightingDataStack.depth;
}

// Null means either an empty stack or a null entry pushed on purpose; the constructor treats both
// as no lighting given.
const void* MetaModelInstance::GetCurrentLightingData() {
  return gs_LightingDataStack.depth > 0 ? gs_LightingDataStack.entries[gs_LightingDataStack.depth - 1] : nullptr;
}

// A push onto the full stack is refused but still counted, so that pops stay
// paired and an instance built under it knows it nests too deep.
bool MetaModelInstance::InstanceContextPush(MetaModelInstance* instance) {
  // The depth goes up even on refusal. With four entries held, a fifth push makes the depth 5 and
  // stores nothing; the matching pop brings it back to 4 with the fourth parent on top again.
  if (gs_InstanceContextStack.depth++ >= kStackDepth) return false;
  gs_InstanceContextStack.entries[gs_InstanceContextStack.depth - 1] = instance;
  return true;
}

void MetaModelInstance::InstanceContextPop() {
  if (gs_InstanceContextStack.depth > 0) --gs_InstanceContextStack.depth;
}

// Beyond the stack limit there is no entry for the real parent, so null is returned rather than
// the wrong ancestor.
MetaModelInstance* MetaModelInstance::GetInstancingContext() {
  const int depth = gs_InstanceContextStack.depth;
  if (depth == 0 || depth > kStackDepth) return nullptr;
  return static_cast<MetaModelInstance*>(const_cast<void*>(gs_InstanceContextStack.entries[depth - 1]));
}

// ---------------------------------------------------------------------------
// Construction

MetaModelInstance::MetaModelInstance(Client& client, MM_MetaModel* metaModel,
                                     const MM_InstanceLightingData::MM_InstanceLightingInfo* lightingInfo)
    : m_pClient(&client), m_pParent(GetInstancingContext()), m_pMetaModel(metaModel) {
  // The update hook is installed by the constructors, so it is set once the first instance has
  // been built.
  s_pUpdateAll = &UpdateAllInstances;
  // Starting with kVariablesChanged makes the first Update choose a state even if no variable was
  // ever set.
  m_flags = kSyncEveryPart | kVariablesChanged;
  // Children nest through the instance context stack, which holds four
  // parents; a child whose parent could not be pushed would lose its parent
  // link, so it is refused and reported instead.
  if (gs_InstanceContextStack.depth > kStackDepth) {
    Channel().Print("MetaModelInstance: child metamodel nested more than %d deep refused\n", kStackDepth);
    m_bRefused = true;
    return;
  }
  MetaModelMgr* mgr = MetaModelMgr::GetSingletonPtr();
  if (metaModel == nullptr) return;
  if (mgr != nullptr) mgr->PreInstantiationValidate(metaModel);
  // Lighting is looked up in three steps: the argument, then the top of the lighting stack left by
  // a parent under construction, then the manager's entry for this metamodel's GUID.
  if (lightingInfo == nullptr)
    lightingInfo = static_cast<const MM_InstanceLightingData::MM_InstanceLightingInfo*>(GetCurrentLightingData());
  if (lightingInfo == nullptr && mgr != nullptr) lightingInfo = mgr->GetInstanceLighting(metaModel->GetGuid());

  m_numVars = metaModel->m_nVariables;
  m_vVars = AllocArray<InstanceVar>(m_numVars);
  for (std::uint32_t i = 0; i < m_numVars; ++i) {
    // The array is raw memory, so the value is cleared first. A variable for which the manager has
    // no default keeps zero.
    InstanceVar& v = m_vVars[i];
    v.var = metaModel->GetVariable(i);
    v.value.ptrVal = nullptr;
    v.value.uintVal = 0;
    if (mgr == nullptr) continue;
    switch (static_cast<std::uint32_t>(v.var->m_valueType)) {
      case MM_VALUE_TYPE_BOOL: {
        // b is left unset on purpose: it is read only when the manager reports that it filled it
        // in.
        bool b;
        if (mgr->GetVariableDefault(v.var->m_ID, b)) v.SetU8(b ? 1 : 0);
        break;
      }
      case MM_VALUE_TYPE_UINT32: mgr->GetVariableDefault(v.var->m_ID, v.value.uintVal); break;
      case MM_VALUE_TYPE_FLOAT: mgr->GetVariableDefault(v.var->m_ID, v.value.floatVal); break;
      default: break;
    }
  }
  // Order matters: the parts must exist before CheckRequirements can gather their flags, and those
  // flags must be ready before the global lists can reach this instance.
  CreateStates(lightingInfo);
  CheckRequirements();
  AddToUpdateList();
  AddToSyncList();
  // Only a metamodel that declares the distance variable pays for a camera target. It is built
  // last because its constructor reads the metamodel through this instance.
  if (GetVar(kDistanceId) != nullptr) m_pCameraTarget = new (std::nothrow) CameraTarget(*this);
}

// Wraps a single clump with no states. The part gets state mask 0, which UpdateFlags turns into
// kAlwaysActive, so Activate switches it on without any predicate.
MetaModelInstance::MetaModelInstance(Client& client, ZpClump* clump) : m_pClient(&client) {
  s_pUpdateAll = &UpdateAllInstances;
  m_pParent = GetInstancingContext();
  Part* part = s_pClumpPartFactory != nullptr ? s_pClumpPartFactory(*this, clump) : nullptr;
  if (part == nullptr) return;
  m_vParts = AllocArray<PartEntry>(1);
  m_partCapacity = 1;
  m_vParts[0] = PartEntry{part, 0, 0};
  m_numParts = 1;
  CheckRequirements();
  AddToUpdateList();
  AddToSyncList();
}

// ClearState comes first because it calls into the current state and its parts, which are deleted
// right after. The instance owns both, including parts added through AddPartAsSibling.
MetaModelInstance::~MetaModelInstance() {
  ClearState();
  for (std::uint32_t i = 0; i < m_numStates; ++i) delete m_vStates[i];
  for (std::uint32_t i = 0; i < m_numParts; ++i) delete m_vParts[i].part;
  FreeArray(m_vStates, m_numStates);
  // Freed by capacity, not by the number of parts in use, since growth may have left spare entries
  // and the heap needs the allocated size.
  FreeArray(m_vParts, m_partCapacity);
  FreeArray(m_vVars, m_numVars);
  delete m_pCameraTarget;
  delete m_pGuidOverride;
  RemoveFromUpdateList();
  RemoveFromSyncList();
}

// Builds the states in metamodel order and the parts they list, sharing one part between states
// that use the same object with the same lighting. Tables are filled in scratch space first
// because the final counts are known only at the end.
void MetaModelInstance::CreateStates(const MM_InstanceLightingData::MM_InstanceLightingInfo* lightingInfo) {
  MetaModelMgr* mgr = MetaModelMgr::GetSingletonPtr();
  if (mgr == nullptr) return;
  // Fixed scratch tables of the build: the states and the parts with the
  // object and lighting entry each was built for.
  NS_MetaModel::State* states[kMaxStates];
  struct Built {
    Part* part;
    const MM_Object* object;
    const MM_InstanceLightingData::Entry* lighting;
    std::uint16_t mask;
  };
  auto* parts = AllocArray<Built>(kMaxParts);
  if (parts == nullptr) return;
  std::uint32_t nStates = 0, nParts = 0;
  for (std::uint32_t i = 0, n = m_pMetaModel->m_nStates; i < n && nStates < kMaxStates; ++i) {
    const MM_State& mmState = *m_pMetaModel->GetState(i);
    NS_MetaModel::State* state = mgr->Construct(*m_pMetaModel, mmState, *this);
    // A state that fails to build leaves no gap: later ones move down. If metamodel state 1 fails,
    // state 2 is stored at index 1 and its parts get bit 1, while lighting is still looked up
    // under the original index 2.
    if (state == nullptr) continue;
    const std::uint32_t index = nStates;
    states[nStates++] = state;
    for (std::uint32_t j = 0, m = mmState.m_nParts; j < m; ++j) {
      const MM_Object* object = mmState.GetPart(j);
      const MM_InstanceLightingData::Entry* lighting = lightingInfo != nullptr ? lightingInfo->Find(i, j) : nullptr;
      Built* found = nullptr;
      // Object and lighting must both match. The same object lit by two different entries becomes
      // two parts.
      for (std::uint32_t k = 0; k < nParts; ++k) {
        if (parts[k].object == object && parts[k].lighting == lighting) {
          found = &parts[k];
          break;
        }
      }
      if (found == nullptr && nParts < kMaxParts) {
        // A push refused by the full stack is not popped: the entries below stay.
        const bool pushed = LightingDataPush(lighting != nullptr ? lighting->data.get() : nullptr);
        auto* part = static_cast<Part*>(mgr->Construct(*object, *this));
        if (pushed) LightingDataPop();
        if (part != nullptr) {
          found = &parts[nParts++];
          *found = Built{part, object, lighting, 0};
        }
      }
      // One bit per stored state: a part used by states 0 and 2 ends with mask 1 + 4 = 5. The mask
      // has room for states 0 to 15; later ones set no bit.
      if (found != nullptr && index < 16) found->mask = static_cast<std::uint16_t>(found->mask | (1u << index));
    }
  }
  m_vStates = AllocArray<NS_MetaModel::State*>(nStates);
  for (std::uint32_t i = 0; i < nStates; ++i) m_vStates[i] = states[i];
  m_numStates = nStates;
  m_vParts = AllocArray<PartEntry>(nParts);
  m_partCapacity = nParts;
  for (std::uint32_t i = 0; i < nParts; ++i) m_vParts[i] = PartEntry{parts[i].part, 0, parts[i].mask};
  m_numParts = nParts;
  FreeArray(parts, kMaxParts);
}

// Caches a part's answers as bits, so the frequent loops test a flag instead of asking the part
// again. kActive and kEntering are kept because they record progress, not requirements. A change
// in a part's answers goes unnoticed until this runs again.
void MetaModelInstance::UpdateFlags(PartEntry& e) {
  const Part& p = *e.part;
  std::uint16_t f = static_cast<std::uint16_t>(e.flags & (kActive | kEntering));
  if (e.states == 0) f |= kAlwaysActive;
  if (p.RequiresUpdates()) f |= kUpdates;
  if (p.RequiresSyncs()) f |= kSyncs;
  if (p.SyncsRequireAnimation()) f |= kSyncsNeedAnimation;
  if (p.AcceptsClumpTasks()) f |= kClumpTasks;
  if (p.AcceptsAtomicTasks()) f |= kAtomicTasks;
  if (p.HasWorldBoundingSphere()) f |= kBoundingSphere;
  if (p.RequiresRendering()) f |= kRendering;
  if (p.AcceptsStateVariables()) f |= kStateVariables;
  if (p.AcceptsMatrixUpdates()) f |= kMatrixUpdates;
  if (p.RequiresLighting()) f |= kLighting;
  e.flags = f;
}

void MetaModelInstance::CheckRequirements() {
  for (std::uint32_t i = 0; i < m_numParts; ++i) UpdateFlags(m_vParts[i]);
  // Must follow the loop, since AcceptsStateVariables reads the flags just gathered. Without this
  // bit the SetVariable overloads return at once.
  if (AcceptsStateVariables()) m_flags |= kAcceptsVariables;
}

// ---------------------------------------------------------------------------
// States and activation

bool MetaModelInstance::EvalPredicate(const MM_Predicate& predicate) const {
  const MM_Variable* var = predicate.m_pVariable.get();
  const InstanceVar* iv = nullptr;
  for (std::uint32_t i = 0; i < m_numVars; ++i) {
    if (m_vVars[i].var == var) {
      iv = &m_vVars[i];
      break;
    }
  }
  if (iv == nullptr) return false;
  const int op = predicate.m_compareOp;
  switch (static_cast<std::uint32_t>(iv->var->m_valueType)) {
    case MM_VALUE_TYPE_BOOL: return MM_Predicate::EvalCompareOp(op, iv->GetU8(), predicate.m_value.GetU8());
    case MM_VALUE_TYPE_UINT32: return MM_Predicate::EvalCompareOp(op, iv->value.uintVal, predicate.m_value.GetUInt());
    case MM_VALUE_TYPE_FLOAT: return MM_Predicate::EvalCompareOp(op, iv->value.floatVal, predicate.m_value.GetFloat());
    default: return false;
  }
}

// The first state whose predicates all hold wins, so order is priority. A state without predicates
// holds at once: placed last it is the fallback, placed earlier it hides the ones after it. If
// none holds, the instance has no current state.
void MetaModelInstance::CheckStates() {
  if (m_pMetaModel == nullptr) return;
  for (std::uint32_t i = 0; i < m_numStates; ++i) {
    const MM_State& st = *m_vStates[i]->m_mmState;
    bool holds = true;
    for (std::uint32_t j = 0, n = st.m_nPredicates; j < n && holds; ++j) holds = EvalPredicate(*st.GetPredicate(j));
    if (holds) {
      SetState(i);
      return;
    }
  }
  ClearState();
}

// Returns the lighting reference taken in ActivateEntry. Callers test kActive first, so each
// activation is matched by at most one release.
void MetaModelInstance::DeactivateEntry(PartEntry& e) {
  e.part->Deactivate();
  e.flags = static_cast<std::uint16_t>(e.flags & ~kActive);
  if ((e.flags & kLighting) != 0) m_pClient->GetRootLevelClient()->RemoveLightingReference();
}

// Must be called only on an inactive entry; calling it twice would take two lighting references
// from the root client for one part.
void MetaModelInstance::ActivateEntry(PartEntry& e) {
  e.part->Activate();
  e.flags |= kActive;
  if ((e.flags & kLighting) != 0) m_pClient->GetRootLevelClient()->AddLightingReference();
}

// Marks the parts of the next state before leaving the old one, so shared parts are not switched
// off and on. Going from state 0 to state 1, a part with mask 3 stays active, mask 1 is
// deactivated and mask 2 is activated. Choosing the current state again does nothing.
void MetaModelInstance::SetState(std::uint32_t index) {
  NS_MetaModel::State* next = index < m_numStates ? m_vStates[index] : nullptr;
  if (next == m_pCurState) return;
  const std::uint32_t bit = index < 16 ? 1u << index : 0u;
  if (next != nullptr) {
    for (std::uint32_t i = 0; i < m_numParts; ++i)
      if ((m_vParts[i].states & bit) != 0) m_vParts[i].flags |= kEntering;
  }
  if (m_pCurState != nullptr) {
    m_pCurState->OnExit();
    m_pCurState->Deactivate();
    const std::uint32_t curBit = m_uCurState < 16 ? 1u << m_uCurState : 0u;
    for (std::uint32_t i = 0; i < m_numParts; ++i) {
      PartEntry& e = m_vParts[i];
      // Always-active parts have mask 0, so they fail this test and a state change leaves them
      // alone.
      if ((e.states & curBit) == 0 || (e.flags & kActive) == 0) continue;
      if ((e.flags & kEntering) != 0) {
        // Shared with the next state: dropping the mark here keeps the part active and takes it
        // out of the entering loop below.
        e.flags = static_cast<std::uint16_t>(e.flags & ~kEntering);
      } else {
        DeactivateEntry(e);
      }
    }
  }
  // Set between the two loops, so the old state is current while parts are switched off and the
  // new one while parts are switched on.
  m_pCurState = next;
  m_uCurState = static_cast<std::uint16_t>(index);
  if (next != nullptr) {
    for (std::uint32_t i = 0; i < m_numParts; ++i) {
      PartEntry& e = m_vParts[i];
      if ((e.flags & kEntering) == 0) continue;
      e.flags = static_cast<std::uint16_t>(e.flags & ~kEntering);
      // A part already active (shared with the state left) is not activated again.
      if ((e.flags & kActive) == 0) ActivateEntry(e);
    }
    next->Activate();
    next->OnEnter();
  }
  // Parts that have just come in need a sync, so the instance goes back on the sync list.
  AddToSyncList();
}

// Leaves kAlwaysActive parts running, as they depend on no state. m_uCurState keeps its old value,
// so it may be read only after checking that m_pCurState is not null.
void MetaModelInstance::ClearState() {
  if (m_pCurState == nullptr) return;
  m_pCurState->OnExit();
  m_pCurState->Deactivate();
  for (std::uint32_t i = 0; i < m_numParts; ++i) {
    PartEntry& e = m_vParts[i];
    if ((e.flags & kActive) != 0 && (e.flags & kAlwaysActive) == 0) DeactivateEntry(e);
  }
  m_pCurState = nullptr;
}

void MetaModelInstance::Activate() {
  if (m_pCameraTarget != nullptr) m_pCameraTarget->Activate();
  // May already activate the parts of a newly chosen state. If the state is unchanged, SetState
  // returns early, and the loop below brings its parts back.
  if (m_pMetaModel != nullptr) CheckStates();
  const std::uint32_t bit = m_pCurState != nullptr && m_uCurState < 16 ? 1u << m_uCurState : 0u;
  for (std::uint32_t i = 0; i < m_numParts; ++i) {
    PartEntry& e = m_vParts[i];
    if (((e.flags & kAlwaysActive) != 0 || (e.states & bit) != 0) && (e.flags & kActive) == 0) ActivateEntry(e);
  }
  if (m_pCurState != nullptr) m_pCurState->Activate();
  AddToUpdateList();
  AddToSyncList();
}

// Switches off always-active parts too, but keeps the current state and does not call OnExit, so
// this is a pause that Activate can resume.
void MetaModelInstance::Deactivate() {
  if (m_pCameraTarget != nullptr) m_pCameraTarget->Deactivate();
  for (std::uint32_t i = 0; i < m_numParts; ++i)
    if ((m_vParts[i].flags & kActive) != 0) DeactivateEntry(m_vParts[i]);
  if (m_pCurState != nullptr) m_pCurState->Deactivate();
}

void MetaModelInstance::Retarget(Client& client) {
  if (&client == m_pClient) return;
  // Has to run before m_pClient changes: the lighting references were taken from the old client's
  // root and must be returned there.
  Deactivate();
  m_pClient = &client;
  for (std::uint32_t i = 0; i < m_numParts; ++i) m_vParts[i].part->Retarget(client);
  Activate();
  Sync();
}

void MetaModelInstance::Update(ZwCamera* camera) {
  if (m_pMetaModel != nullptr && (m_flags & kVariablesChanged) != 0) {
    // Cleared before the check, so a variable set by a state or part during the switch raises the
    // flag again and is handled in the next Update.
    m_flags = static_cast<std::uint16_t>(m_flags & ~kVariablesChanged);
    CheckStates();
  }
  if (m_pCurState != nullptr) m_pCurState->Update(camera);
  for (std::uint32_t i = 0; i < m_numParts; ++i) {
    const PartEntry& e = m_vParts[i];
    if ((e.flags & kActive) != 0 && (e.flags & kUpdates) != 0) e.part->Update(camera);
  }
}

void MetaModelInstance::Sync() {
  const bool animating = m_pClient->GetRootLevelClient()->IsAnimating();
  for (std::uint32_t i = 0; i < m_numParts; ++i) {
    const PartEntry& e = m_vParts[i];
    if ((e.flags & kSyncs) == 0) continue;
    // When the root client is not animating, parts that sync only for animation are skipped,
    // unless the instance asks for a sync of every part. Inactive parts are not excluded.
    if (animating || (m_flags & kSyncEveryPart) != 0 || (e.flags & kSyncsNeedAnimation) == 0) e.part->Sync();
  }
  if (m_pCurState != nullptr) m_pCurState->Sync();
  if (Entity* entity = m_pClient->AsEntity()) {
    entity->MarkForSceneManagerRelink();
    if (entity->GetZwFrame() != nullptr) ZwFrameUpdateObjects(entity->GetZwFrame());
  }
  // Comes last, so a request to sync made by a part or state during this call is dropped instead
  // of queuing the instance again.
  RemoveFromSyncList();
}

void MetaModelInstance::Render() {
  // Turns a refresh into a sync of every part. It is queued here and carried out when the sync
  // list is next drained, not before the parts are rendered below.
  if ((m_flags & kRefreshPending) != 0) {
    m_flags = static_cast<std::uint16_t>((m_flags & ~kRefreshPending) | kSyncEveryPart);
    AddToSyncList();
  }
  for (std::uint32_t i = 0; i < m_numParts; ++i) {
    const PartEntry& e = m_vParts[i];
    if ((e.flags & kActive) != 0 && (e.flags & kRendering) != 0) e.part->Render();
  }
}

void MetaModelInstance::Refresh() {
  m_flags |= kRefreshPending;
  for (std::uint32_t i = 0; i < m_numParts; ++i)
    if ((m_vParts[i].flags & kSyncs) != 0) m_vParts[i].part->Refresh();
}

// ---------------------------------------------------------------------------
// Variables

MetaModelInstance::InstanceVar* MetaModelInstance::GetVar(std::uint32_t id) {
  for (std::uint32_t i = 0; i < m_numVars; ++i)
    if (m_vVars[i].var->m_ID == id) return &m_vVars[i];
  return nullptr;
}

const MetaModelInstance::InstanceVar* MetaModelInstance::GetVar(std::uint32_t id) const {
  return const_cast<MetaModelInstance*>(this)->GetVar(id);
}

// States get the value in any case, parts only if partsToo is set and they accept variables.
// Inactive parts receive it as well, so they are up to date when activated.
template <typename T>
void MetaModelInstance::ForwardVariable(std::uint32_t id, T value, bool partsToo) {
  for (std::uint32_t i = 0; i < m_numStates; ++i) m_vStates[i]->SetVariable(id, value);
  if (!partsToo) return;
  for (std::uint32_t i = 0; i < m_numParts; ++i)
    if ((m_vParts[i].flags & kStateVariables) != 0) m_vParts[i].part->SetVariable(id, value);
}

// Stores the value and leaves the choice of state to the next Update, so several writes cost one
// check. The caller must use the overload that fits the declared type, because EvalPredicate reads
// the field by that type.
void MetaModelInstance::SetVariable(std::uint32_t id, float value) {
  if ((m_flags & kAcceptsVariables) == 0) return;
  if (InstanceVar* v = GetVar(id); v != nullptr && v->value.floatVal != value) {
    v->value.floatVal = value;
    m_flags |= kVariablesChanged;
  }
  // Forwarded even when the value is unchanged or the ID is unknown here, since a part may have
  // variables of its own. The camera distance goes to the states but not to the parts.
  ForwardVariable(id, value, id != kDistanceId);
}

void MetaModelInstance::SetVariable(std::uint32_t id, std::uint8_t value) {
  if ((m_flags & kAcceptsVariables) == 0) return;
  if (InstanceVar* v = GetVar(id); v != nullptr && v->GetU8() != value) {
    v->SetU8(value);
    m_flags |= kVariablesChanged;
  }
  ForwardVariable(id, value, true);
}

void MetaModelInstance::SetVariable(std::uint32_t id, std::uint32_t value) {
  if ((m_flags & kAcceptsVariables) == 0) return;
  if (InstanceVar* v = GetVar(id); v != nullptr && v->value.uintVal != value) {
    v->value.uintVal = value;
    m_flags |= kVariablesChanged;
  }
  ForwardVariable(id, value, true);
}

void MetaModelInstance::SetVariable(std::uint32_t id, void* value) {
  if ((m_flags & kAcceptsVariables) == 0) return;
  if (InstanceVar* v = GetVar(id); v != nullptr && v->value.ptrVal != value) {
    v->value.ptrVal = value;
    m_flags |= kVariablesChanged;
  }
  ForwardVariable(id, value, true);
}

// Looks only in this instance's own table and leaves out untouched on failure.
bool MetaModelInstance::GetVariable(std::uint32_t id, float& out) const {
  const InstanceVar* v = GetVar(id);
  if (v == nullptr) return false;
  out = v->value.floatVal;
  return true;
}

bool MetaModelInstance::GetVariable(std::uint32_t id, std::uint8_t& out) const {
  const InstanceVar* v = GetVar(id);
  if (v == nullptr) return false;
  out = v->GetU8();
  return true;
}

// Wider than GetVariable: it also asks the parts. A true result therefore does not mean that
// GetVariable will find the ID.
bool MetaModelInstance::HasVariable(std::uint32_t id) const {
  if (GetVar(id) != nullptr) return true;
  for (std::uint32_t i = 0; i < m_numParts; ++i)
    if (m_vParts[i].part->HasVariable(id)) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Traffic to parts

void MetaModelInstance::SetMatrixAndVelocity(const ZwMatrix* matrix, const ZwV3d* velocity, const ZwV3d* angular) {
  for (std::uint32_t i = 0; i < m_numParts; ++i)
    if ((m_vParts[i].flags & kMatrixUpdates) != 0) m_vParts[i].part->SetMatrixAndVelocity(matrix, velocity, angular);
}

void MetaModelInstance::Perform(MetaModelClumpTask& task) {
  const bool activeOnly = task.ForActivePartsOnly();
  for (std::uint32_t i = 0; i < m_numParts; ++i)
    if (!activeOnly || (m_vParts[i].flags & kActive) != 0) m_vParts[i].part->Perform(task);
}

void MetaModelInstance::Perform(MetaModelAtomicTask& task) {
  const bool activeOnly = task.ForActivePartsOnly();
  for (std::uint32_t i = 0; i < m_numParts; ++i)
    if (!activeOnly || (m_vParts[i].flags & kActive) != 0) m_vParts[i].part->Perform(task);
}

void MetaModelInstance::Perform(Part::Task& task) {
  const bool activeOnly = task.ForActivePartsOnly();
  for (std::uint32_t i = 0; i < m_numParts; ++i)
    if (!activeOnly || (m_vParts[i].flags & kActive) != 0) m_vParts[i].part->Perform(task);
}

// Reaches the parts of one given state, active or not, even if that state is not current. States
// at index 16 and above have no mask bit, so the call ends early for them.
void MetaModelInstance::Perform(Part::Task& task, const NS_MetaModel::State& state) {
  std::uint32_t index = 0;
  while (index < m_numStates && m_vStates[index] != &state) ++index;
  if (index >= m_numStates || index >= 16) return;
  for (std::uint32_t i = 0; i < m_numParts; ++i)
    if ((m_vParts[i].states & (1u << index)) != 0) m_vParts[i].part->Perform(task);
}

namespace {

// The tint and texture-swap groups live in the mesh plug-in data of tint-
// capable clumps. Phase 0 applies the group to the first capable clump and
// keeps its three results; phase 1 copies them into every clump.
class GroupTask : public MetaModelClumpTask {
 public:
  GroupTask(std::uint32_t group, bool tint) : m_group(group), m_tint(tint) {
    // White and null are the starting values; phase 1 runs only after phase 0 has replaced them.
    for (auto& c : m_colours) c = ZwRGBA{255, 255, 255, 255};
    for (auto& t : m_textures) t = nullptr;
  }
  // Inactive parts take part too, otherwise a part activated later would show the old tint or
  // texture.
  bool ForActivePartsOnly() const override { return false; }
  void Execute(ZpClump* clump) override {
    MeshPluginClumpData* data = MeshPlugin_GetClumpData(clump);
    if (data == nullptr) return;
    if (m_phase == 0) {
      // Once a source clump is found, the rest are passed over in phase 0. The flag test is
      // missing from phase 1 by design: clumps without a table receive the copied results.
      if (m_found || (data->uiFlags & (m_tint ? MESHCLUMP_TINT_TABLE : MESHCLUMP_TEXSWAP_TABLE)) == 0) return;
      if (m_tint) {
        MeshPlugin_SetClumpTintGroup(clump, m_group);
        for (int i = 0; i < kMeshTintGroups; ++i) m_colours[i] = data->spColorTint[i];
      } else {
        MeshPlugin_SetClumpTexSwapGroup(clump, m_group);
        for (int i = 0; i < kMeshTintGroups; ++i) m_textures[i] = data->spTexSwap[i];
      }
      m_found = true;
      return;
    }
    for (int i = 0; i < kMeshTintGroups; ++i) {
      if (m_tint) {
        data->spColorTint[i] = m_colours[i];
      } else {
        data->spTexSwap[i] = m_textures[i];
      }
    }
  }
  std::uint32_t m_group;
  bool m_tint;
  int m_phase = 0;
  bool m_found = false;
  ZwRGBA m_colours[kMeshTintGroups];
  ZwTexture* m_textures[kMeshTintGroups];
};

// Two passes are needed because the source clump may come after clumps that need its result. True
// means that a clump with the right kind of table was found.
bool ApplyGroup(MetaModelInstance& instance, std::uint32_t group, bool tint) {
  GroupTask task(group, tint);
  instance.Perform(static_cast<MetaModelClumpTask&>(task));
  if (task.m_found) {
    task.m_phase = 1;
    instance.Perform(static_cast<MetaModelClumpTask&>(task));
  }
  return task.m_found;
}

}  // namespace

bool MetaModelInstance::ApplyTint(std::uint32_t groupHash) { return ApplyGroup(*this, groupHash, true); }

bool MetaModelInstance::ApplyTexSwap(std::uint32_t groupHash) { return ApplyGroup(*this, groupHash, false); }

// Adds a part that follows the same states as an existing one. On true the instance owns the part
// and deletes it; on false ownership stays with the caller.
bool MetaModelInstance::AddPartAsSibling(Part* existing, Part* part) {
  if (existing == nullptr || part == nullptr) return false;
  std::uint32_t at = 0;
  while (at < m_numParts && m_vParts[at].part != existing) ++at;
  if (at == m_numParts) return false;
  if (m_numParts == m_partCapacity) {
    // Doubles the table, so 3 entries become 6. The entries move, so a PartEntry reference held
    // across this call can dangle; the index at stays valid.
    const std::uint32_t capacity = m_partCapacity == 0 ? 4 : m_partCapacity * 2;
    PartEntry* grown = AllocArray<PartEntry>(capacity);
    if (grown == nullptr) return false;
    std::copy(m_vParts, m_vParts + m_numParts, grown);
    FreeArray(m_vParts, m_partCapacity);
    m_vParts = grown;
    m_partCapacity = capacity;
  }
  const bool active = (m_vParts[at].flags & kActive) != 0;
  PartEntry& e = m_vParts[m_numParts++];
  e = PartEntry{part, 0, m_vParts[at].states};
  // Must come before ActivateEntry, which reads kLighting to decide whether to take a lighting
  // reference.
  UpdateFlags(e);
  if (active) ActivateEntry(e);
  return true;
}

// Starts from a point at the client's frame, or at the origin without one, and lets the parts
// widen it. Overwrites the stored sphere on each call.
void MetaModelInstance::CalcWorldBoundingSphere() {
  ZwFrame* frame = m_pClient->GetFrame();
  m_boundingSphere.center = frame != nullptr ? ZwFrameGetLTM(frame)->pos : ZwV3d{0.0f, 0.0f, 0.0f};
  m_boundingSphere.radius = 0.0f;
  for (std::uint32_t i = 0; i < m_numParts; ++i)
    if ((m_vParts[i].flags & kBoundingSphere) != 0) m_vParts[i].part->MergeWorldBoundingSphere(m_boundingSphere);
}

void MetaModelInstance::MergeWorldBoundingSphere(ZwSphere& sphere) {
  CalcWorldBoundingSphere();
  MergeSpheres(sphere, m_boundingSphere);
}

// Keeps its own copy. If the allocation fails there is no override, and GetMetaModelGuid falls
// back to the metamodel's GUID.
void MetaModelInstance::SetMetaModelGuid(const guid128_t& guid) {
  delete m_pGuidOverride;
  m_pGuidOverride = new (std::nothrow) guid128_t(guid);
}

guid128_t MetaModelInstance::GetMetaModelGuid() const {
  if (m_pGuidOverride != nullptr) return *m_pGuidOverride;
  return m_pMetaModel != nullptr ? m_pMetaModel->GetGuid() : guid128_t(Common::kClear);
}

// Gives the scaled value worked out in CameraTarget::Update, not the raw squared distance to the
// centre.
bool MetaModelInstance::GetLastCameraDistanceSquared(float& out) const {
  if (m_pCameraTarget == nullptr) {
    out = 0.0f;
    return false;
  }
  out = m_pCameraTarget->m_distanceSquared;
  return true;
}

// Climbs to the outermost instance and uses its counter, so children at different nesting levels
// draw from one sequence.
std::uint16_t MetaModelInstance::AllocateChildUID() {
  MetaModelInstance* root = this;
  while (root->m_pParent != nullptr) root = root->m_pParent;
  return root->m_uChildID++;
}

// ---------------------------------------------------------------------------
// Requirement queries

bool MetaModelInstance::AnyState(bool (IMetaModelCommonServices::*query)() const) const {
  for (std::uint32_t i = 0; i < m_numStates; ++i)
    if ((m_vStates[i]->*query)()) return true;
  return false;
}

bool MetaModelInstance::AnyEntry(std::uint16_t flag) const {
  for (std::uint32_t i = 0; i < m_numParts; ++i)
    if ((m_vParts[i].flags & flag) != 0) return true;
  return false;
}

// Having variables is enough to need updates, because Update is where a changed variable leads to
// a new state.
bool MetaModelInstance::RequiresUpdates() const {
  return m_numVars > 0 || AnyEntry(kUpdates) || AnyState(&IMetaModelCommonServices::RequiresUpdates);
}
bool MetaModelInstance::RequiresSyncs() const {
  return AnyEntry(kSyncs) || AnyState(&IMetaModelCommonServices::RequiresSyncs);
}
bool MetaModelInstance::AcceptsClumpTasks() const {
  return AnyEntry(kClumpTasks) || AnyState(&IMetaModelCommonServices::AcceptsClumpTasks);
}
bool MetaModelInstance::AcceptsAtomicTasks() const {
  return AnyEntry(kAtomicTasks) || AnyState(&IMetaModelCommonServices::AcceptsAtomicTasks);
}
bool MetaModelInstance::HasWorldBoundingSphere() const {
  return AnyEntry(kBoundingSphere) || AnyState(&IMetaModelCommonServices::HasWorldBoundingSphere);
}
bool MetaModelInstance::RequiresRendering() const {
  return AnyEntry(kRendering) || AnyState(&IMetaModelCommonServices::RequiresRendering);
}
bool MetaModelInstance::AcceptsStateVariables() const {
  return m_numVars > 0 || AnyEntry(kStateVariables) || AnyState(&IMetaModelCommonServices::AcceptsStateVariables);
}
bool MetaModelInstance::AcceptsMatrixUpdates() const { return AnyEntry(kMatrixUpdates); }
// True only if no syncing part can do without animation; one that can is enough for false. With no
// syncing parts the answer is true.
bool MetaModelInstance::SyncsRequireAnimation() const {
  for (std::uint32_t i = 0; i < m_numParts; ++i) {
    const std::uint16_t f = m_vParts[i].flags;
    if ((f & kSyncs) != 0 && (f & kSyncsNeedAnimation) == 0) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Global lists

void MetaModelInstance::AddToUpdateList() {
  RemoveFromUpdateList();
  m_pULPrev = gs_pULTail;
  m_pULNext = nullptr;
  (gs_pULTail != nullptr ? gs_pULTail->m_pULNext : gs_pULHead) = this;
  gs_pULTail = this;
  m_bInUL = true;
}

void MetaModelInstance::RemoveFromUpdateList() {
  if (!m_bInUL) return;
  (m_pULPrev != nullptr ? m_pULPrev->m_pULNext : gs_pULHead) = m_pULNext;
  (m_pULNext != nullptr ? m_pULNext->m_pULPrev : gs_pULTail) = m_pULPrev;
  m_pULPrev = m_pULNext = nullptr;
  m_bInUL = false;
}

void MetaModelInstance::AddToSyncList() {
  RemoveFromSyncList();
  m_pSLPrev = gs_pSLTail;
  m_pSLNext = nullptr;
  (gs_pSLTail != nullptr ? gs_pSLTail->m_pSLNext : gs_pSLHead) = this;
  gs_pSLTail = this;
  m_bInSL = true;
}

void MetaModelInstance::RemoveFromSyncList() {
  if (!m_bInSL) return;
  (m_pSLPrev != nullptr ? m_pSLPrev->m_pSLNext : gs_pSLHead) = m_pSLNext;
  (m_pSLNext != nullptr ? m_pSLNext->m_pSLPrev : gs_pSLTail) = m_pSLPrev;
  m_pSLPrev = m_pSLNext = nullptr;
  m_bInSL = false;
}

void MetaModelInstance::UpdateAllInstances(ZwCamera* camera) {
  if (camera != nullptr) {
    // Camera targets go first: the distance they set raises kVariablesChanged, and the loop below
    // acts on it in the same pass.
    if (ZwFrame* frame = ZwCameraGetFrame(camera)) CameraTarget::UpdateAll(ZwFrameGetLTM(frame)->pos);
  }
  for (MetaModelInstance* i = gs_pULHead; i != nullptr;) {
    // Read before the call, since Update may unlink or move the instance and overwrite its links.
    MetaModelInstance* next = i->m_pULNext;
    i->Update(camera);
    i = next;
  }
}

// Takes from the head until the list is empty, so an instance queued by another one's Sync is
// still handled in this pass.
void MetaModelInstance::SyncAll() {
  while (gs_pSLHead != nullptr) {
    MetaModelInstance* head = gs_pSLHead;
    head->Sync();
    head->RemoveFromSyncList();  // a Sync that re-added itself is not synced again in this pass
  }
}

// ---------------------------------------------------------------------------
// Camera target

MetaModelInstance::CameraTarget::CameraTarget(MetaModelInstance& instance) : m_MMI(&instance) {
  // Distances are zero or more, so an unused slot of -1 to -1 can match none.
  for (auto& r : m_ranges) r[0] = r[1] = -1.0f;
  int stored = 0;
  const MM_MetaModel* mm = instance.m_pMetaModel;
  // Collects the distance ranges of the states, squared to avoid a root on each test. A state
  // asking for distance >= 10 and <= 20 is stored as 100 to 400.
  for (std::uint32_t s = 0, n = mm->m_nStates; s < n; ++s) {
    const MM_State& st = *mm->GetState(s);
    float lower = -1.0f, upper = -1.0f;
    for (std::uint32_t j = 0, m = st.m_nPredicates; j < m; ++j) {
      const MM_Predicate& p = *st.GetPredicate(j);
      if (p.m_pVariable.get() == nullptr || p.m_pVariable->m_ID != kDistanceId) continue;
      const float c = p.m_value.GetFloat();
      if (p.m_compareOp == PRED_GE) lower = c * c;
      if (p.m_compareOp == PRED_LE) upper = c * c;
    }
    // Both bounds are required; a state limited on one side, or using another comparison, gives no
    // range.
    if (lower < 0.0f || upper < 0.0f) continue;
    bool known = false;
    // States with the same pair of bounds share a slot, which leaves the four slots for distinct
    // ranges.
    for (int k = 0; k < stored; ++k) known = known || (m_ranges[k][0] == lower && m_ranges[k][1] == upper);
    if (!known && stored < 4) {
      m_ranges[stored][0] = lower;
      m_ranges[stored][1] = upper;
      ++stored;
    }
  }
}

MetaModelInstance::CameraTarget::~CameraTarget() { Deactivate(); }

// Unlinks first, so repeated activation cannot list the target twice.
void MetaModelInstance::CameraTarget::Activate() {
  Deactivate();
  m_pPrev = s_pTail;
  m_pNext = nullptr;
  (s_pTail != nullptr ? s_pTail->m_pNext : s_pHead) = this;
  s_pTail = this;
  m_bListed = true;
}

void MetaModelInstance::CameraTarget::Deactivate() {
  if (!m_bListed) return;
  (m_pPrev != nullptr ? m_pPrev->m_pNext : s_pHead) = m_pNext;
  (m_pNext != nullptr ? m_pNext->m_pPrev : s_pTail) = m_pPrev;
  m_pPrev = m_pNext = nullptr;
  m_bListed = false;
}

// Measures from the bounding sphere and reports only when the set of matching ranges changes. With
// offsets 10 and 9 and radius 10, d=181 and r=9, so (181-81)*0.7225=72.25 and the variable would
// be set to 8.5.
void MetaModelInstance::CameraTarget::Update(const ZwV3d& cam) {
  m_MMI->CalcWorldBoundingSphere();
  const ZwSphere& s = m_MMI->m_boundingSphere;
  const float dx = s.center.x - cam.x, dy = s.center.y - cam.y, dz = s.center.z - cam.z;
  const float d = dx * dx + dy * dy + dz * dz;
  const float r = 0.9f * s.radius;
  // Clamped at zero, because d - r * r turns negative when the camera is well inside the sphere,
  // and the root below needs a value of zero or more.
  m_distanceSquared = std::max(d - r * r, 0.0f) * 0.7225f;
  std::uint8_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    // Both ends are included. With ranges 0 to 100 and 100 to 400, a value of 50 gives mask 1,
    // exactly 100 gives 3, and 225 gives 2.
    if (m_ranges[k][0] <= m_distanceSquared && m_distanceSquared <= m_ranges[k][1])
      mask = static_cast<std::uint8_t>(mask | (1u << k));
  }
  // While the camera moves within the same ranges the variable keeps its last value and no state
  // check is triggered; m_distanceSquared is still fresh.
  if (mask == m_uActive) return;
  m_uActive = mask;
  // The predicates compare against plain distances, so the root is taken here.
  m_MMI->SetVariable(kDistanceId, std::sqrt(m_distanceSquared));
}

void MetaModelInstance::CameraTarget::UpdateAll(const ZwV3d& cameraPosition) {
  for (CameraTarget* t = s_pHead; t != nullptr;) {
    CameraTarget* next = t->m_pNext;
    t->Update(cameraPosition);
    t = next;
  }
}

}  // namespace TULM::Framework
