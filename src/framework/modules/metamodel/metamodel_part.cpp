/*
 * Builds a nested instance from the metamodel bound to an object's asset and passes calls between
 * the two levels. Lifecycle calls, tasks and variables go down to the child instance, while
 * requests for attach points, the entity and the root client go up to the owner's client. The
 * constructor makes the frame before the child, and the destructor removes them in reverse. If the
 * child could not be allocated, m_pInstance stays null and the forwarding methods do nothing or
 * answer false.
 */
#include "framework/modules/metamodel/metamodel_part.h"

#include <new>

#include "engine/core/frame.h"
#include "framework/modules/metamodel/metamodel_mgr.h"

namespace TULM::Framework {

namespace {

constexpr std::uint32_t kAttachPointId = Common::HashString_SDBM("AttachPoint");
constexpr std::uint32_t kXformId = Common::HashString_SDBM("Xform");

// Shows or hides every active part of the child instance.
class VisibilityUpdate : public MetaModelInstance::Part::Task {
 public:
  explicit VisibilityUpdate(bool show) : m_bShow(show) {}
  void Execute(MetaModelInstance::Part& part) override {
    if (m_bShow) {
      part.Show();
    } else {
      part.Hide();
    }
  }
  bool m_bShow;
};

}  // namespace

void* MetaModelPart::Create(const MM_Object& object, MetaModelInstance& instance) {
  MetaModelMgr* mgr = MetaModelMgr::GetSingletonPtr();
  if (mgr == nullptr) return nullptr;
  const MM_Asset* asset = object.GetAsset();
  // The bound data is read as a metamodel only when the asset says it is one.
  if (asset == nullptr || asset->m_typeID != MM_MetaModel::kTypeId) return nullptr;
  auto* child = static_cast<MM_MetaModel*>(mgr->GetAssetResourceData(asset));
  if (child == nullptr) return nullptr;
  // The factory result travels as void* and is read back as Part*. This class has two bases, so
  // the conversion to Part* has to happen before the type is lost.
  return static_cast<MetaModelInstance::Part*>(new (std::nothrow) MetaModelPart(
      object, instance, child,
      static_cast<const MM_InstanceLightingData::MM_InstanceLightingInfo*>(MetaModelInstance::GetCurrentLightingData())));
}

MetaModelPart::MetaModelPart(const MM_Object& object, MetaModelInstance& instance, MM_MetaModel* child,
                             const MM_InstanceLightingData::MM_InstanceLightingInfo* lightingInfo)
    : Part(&object, instance) {
  if (const MM_Attribute* a = GetAttributeByName(kAttachPointId)) {
    if (const char* name = a->GetString()) m_pAttachPoint = Owner().GetAttachPoint(name);
  }
  // Identity stays in force when there is no Xform attribute or it yields no matrix.
  ZwMatrix local;
  _zwMatrixSetIdentity(&local);
  if (const MM_Attribute* a = GetAttributeByName(kXformId)) {
    if (const MM_Matrix* m = a->GetMatrix()) CopyMetaModelMatrix(*m, local);
  }
  m_pFrame = ZwFrameCreate();
  if (m_pFrame != nullptr) {
    ZwFrameTransform(m_pFrame, &local, zwCOMBINEREPLACE);
    if (ZwFrame* parent = Owner().GetFrame()) ZwFrameAddChild(parent, m_pFrame);
  }
  // The child's parts may ask this client for its frame while they are constructed, as ModelPart
  // does, so m_pFrame is already set and parented here. The owner instance is on the context stack
  // just for this construction, and the push needs its matching pop.
  MetaModelInstance::InstanceContextPush(&instance);
  m_pInstance = new (std::nothrow) MetaModelInstance(*this, child, lightingInfo);
  MetaModelInstance::InstanceContextPop();
}

MetaModelPart::~MetaModelPart() {
  // Parts of the child still call this object as their client while they are destroyed (ModelPart
  // calls OnDestroy), and their frames can hang under m_pFrame. The child therefore goes before
  // the frame.
  delete m_pInstance;
  m_pInstance = nullptr;
  if (m_pFrame != nullptr) {
    if (ZwFrameGetParent(m_pFrame) != nullptr) ZwFrameRemoveChild(m_pFrame);
    ZwFrameDestroy(m_pFrame);
    m_pFrame = nullptr;
  }
}

bool MetaModelPart::RequiresSyncs() const {
  // An attach point alone is reason enough to sync, because the frame must follow it even if the
  // child needs no syncs.
  return m_pAttachPoint != nullptr || (m_pInstance != nullptr && m_pInstance->RequiresSyncs());
}
bool MetaModelPart::SyncsRequireAnimation() const {
  return m_pInstance != nullptr && m_pInstance->SyncsRequireAnimation();
}
bool MetaModelPart::AcceptsClumpTasks() const { return m_pInstance != nullptr && m_pInstance->AcceptsClumpTasks(); }
bool MetaModelPart::AcceptsAtomicTasks() const { return m_pInstance != nullptr && m_pInstance->AcceptsAtomicTasks(); }
bool MetaModelPart::HasWorldBoundingSphere() const {
  return m_pInstance != nullptr && m_pInstance->HasWorldBoundingSphere();
}
bool MetaModelPart::RequiresRendering() const { return m_pInstance != nullptr && m_pInstance->RequiresRendering(); }
bool MetaModelPart::AcceptsStateVariables() const {
  return m_pInstance != nullptr && m_pInstance->AcceptsStateVariables();
}

void MetaModelPart::Activate() {
  if (m_pInstance != nullptr) m_pInstance->Activate();
}
void MetaModelPart::Deactivate() {
  if (m_pInstance != nullptr) m_pInstance->Deactivate();
}
void MetaModelPart::Render() {
  if (m_pInstance != nullptr) m_pInstance->Render();
}
void MetaModelPart::Refresh() {
  if (m_pInstance != nullptr) m_pInstance->Refresh();
}
void MetaModelPart::MergeWorldBoundingSphere(ZwSphere& sphere) {
  if (m_pInstance != nullptr) m_pInstance->MergeWorldBoundingSphere(sphere);
}
void MetaModelPart::Perform(MetaModelClumpTask& task) {
  if (m_pInstance != nullptr) m_pInstance->Perform(task);
}
void MetaModelPart::Perform(MetaModelAtomicTask& task) {
  if (m_pInstance != nullptr) m_pInstance->Perform(task);
}
void MetaModelPart::Perform(Task& task) {
  task.Execute(*this);
  if (m_pInstance != nullptr) m_pInstance->Perform(task);
}

void MetaModelPart::SetVariable(std::uint32_t id, float value) {
  if (m_pInstance != nullptr) m_pInstance->SetVariable(id, value);
}
void MetaModelPart::SetVariable(std::uint32_t id, std::uint8_t value) {
  if (m_pInstance != nullptr) m_pInstance->SetVariable(id, value);
}
void MetaModelPart::SetVariable(std::uint32_t id, std::uint32_t value) {
  if (m_pInstance != nullptr) m_pInstance->SetVariable(id, value);
}
void MetaModelPart::SetVariable(std::uint32_t id, void* value) {
  if (m_pInstance != nullptr) m_pInstance->SetVariable(id, value);
}
bool MetaModelPart::HasVariable(std::uint32_t id) const {
  return m_pInstance != nullptr && m_pInstance->HasVariable(id);
}

void MetaModelPart::Sync() {
  // The replace discards the constructor's Xform, so that transform lasts only for a part without
  // an attach point. The frame is moved before the child is queued, so the child syncs under the
  // new position.
  if (m_pAttachPoint != nullptr && m_pFrame != nullptr) ZwFrameTransform(m_pFrame, m_pAttachPoint, zwCOMBINEREPLACE);
  if (m_pInstance != nullptr) m_pInstance->AddToSyncList();
}

void MetaModelPart::Show() {
  VisibilityUpdate task(true);
  if (m_pInstance != nullptr) m_pInstance->Perform(task);
}

void MetaModelPart::Hide() {
  VisibilityUpdate task(false);
  if (m_pInstance != nullptr) m_pInstance->Perform(task);
}

// Each nested level asks its own client, so a request from two levels down takes two hops to reach
// the outer client. ModelPart relies on this when it asks the root-level client for a scene
// object.
const ZwMatrix* MetaModelPart::GetAttachPoint(const char* name) { return Owner().GetAttachPoint(name); }
Entity* MetaModelPart::GetRootLevelEntity() { return Owner().GetRootLevelEntity(); }
MetaModelInstance::Client* MetaModelPart::GetRootLevelClient() { return Owner().GetRootLevelClient(); }

}  // namespace TULM::Framework
