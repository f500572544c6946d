/*
 * Connects entities to the metamodel system. An EntityModelClient stands for one entity towards
 * its model instances and forwards their requests to the entity's Animated interface where it has
 * one, otherwise to the entity itself or nowhere. The Services object works in the other
 * direction: entities reach it through a static pointer set by InstallEntityModelServices, and it
 * creates, changes and destroys instances for them. Instances refer to their client, so an entity
 * keeps a single client that has to outlive them.
 */
#include "framework/modules/metamodel/entity_model_client.h"

#include <new>

#include "engine/core/hanim.h"
#include "framework/core/animated_entity.h"
#include "framework/core/clump_helper.h"
#include "framework/core/resource_manager.h"
#include "framework/modules/metamodel/collision_part.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "framework/modules/metamodel/model_part.h"

namespace TULM::Framework {

// The interface is queried once and the result kept, so the rest of the class only tests
// m_pAnimated for null. The entity must outlive the client.
EntityModelClient::EntityModelClient(Entity& entity) : m_pEntity(&entity), m_pAnimated(nullptr) {
  void* out = nullptr;
  if (entity.QueryInterface(Animated::kClassId, out)) m_pAnimated = static_cast<Animated*>(out);
}

// Null for a null metamodel or when allocation fails. An instance can also come back refused,
// which the caller has to check; Accepted does that for the services.
MetaModelInstance* EntityModelClient::MakeInstance(MM_MetaModel* metaModel) {
  if (metaModel == nullptr) return nullptr;
  return new (std::nothrow) MetaModelInstance(*this, metaModel, nullptr);
}

MetaModelInstance* EntityModelClient::MakeInstance(ZpClump* clump) {
  if (clump == nullptr) return nullptr;
  return new (std::nothrow) MetaModelInstance(*this, clump);
}

ZwFrame* EntityModelClient::GetFrame() { return m_pEntity->GetZwFrame(); }

// Attach points come from the animated side only; any other entity gives null for every name.
const ZwMatrix* EntityModelClient::GetAttachPoint(const char* name) {
  return m_pAnimated != nullptr ? m_pAnimated->GetAttachPoint(name) : nullptr;
}

void EntityModelClient::SetClump(ZpClump* clump) {
  // Only one of the two is called: an animated entity handles the clump through its own SetClump,
  // including the null that DestroyInstance passes.
  if (m_pAnimated != nullptr) {
    m_pAnimated->SetClump(clump);
  } else {
    m_pEntity->SetClump(clump);
  }
}

void EntityModelClient::SetSkeleton(const char* name) {
  if (m_pAnimated != nullptr) m_pAnimated->SetSkeleton(name);
}

void EntityModelClient::OnCreate(ZpClump* clump) {
  if (m_pAnimated != nullptr) m_pAnimated->OnCreate(clump);
}

void EntityModelClient::OnDestroy(ZpClump* clump) {
  if (m_pAnimated != nullptr) m_pAnimated->OnDestroy(clump);
}

void EntityModelClient::GetCollisionPartCInfo(CollisionPartCInfo& info) {
  if (m_pAnimated != nullptr) {
    // Signed temporaries for the animated query, unsigned ones for the entity query below; both
    // are cast to the same enums.
    std::int32_t type = 0, layer = 0;
    m_pAnimated->GetCollisionPartCInfo(type, layer);
    info.m_creationType = static_cast<CreationType>(type);
    // With type 0 the caller's default layer stays. CollisionPart::Create stops at that type
    // anyway and makes no part.
    if (type != 0) info.m_layer = static_cast<Havok::CollisionLayer>(layer);
    return;
  }
  std::uint32_t type = 0, layer = 0;
  m_pEntity->GetCollisionPartCInfo(type, layer);
  info.m_creationType = static_cast<CreationType>(type);
  info.m_layer = static_cast<Havok::CollisionLayer>(layer);
}

void EntityModelClient::AddLightingReference() { ++m_pEntity->m_uLightingReferences; }

void EntityModelClient::RemoveLightingReference() {
  // An unmatched release leaves the count at 0 instead of taking it below.
  if (m_pEntity->m_uLightingReferences > 0) --m_pEntity->m_uLightingReferences;
}

bool EntityModelClient::IsAnimating() const { return m_pAnimated != nullptr && m_pAnimated->IsAnimating(); }

// ---------------------------------------------------------------------------
// The entities' model services

namespace {

// Carries one show or hide request to the parts that Perform visits.
class VisibilityTask : public MetaModelInstance::Part::Task {
 public:
  explicit VisibilityTask(bool show) : m_bShow(show) {}
  void Execute(MetaModelInstance::Part& part) override {
    if (m_bShow) {
      part.Show();
    } else {
      part.Hide();
    }
  }

 private:
  bool m_bShow;
};

class ClumpWalk : public MetaModelClumpTask {
 public:
  ClumpWalk(void (*fn)(ZpClump*, void*), void* data) : m_fn(fn), m_data(data) {}
  // Inactive parts are included, so a change made through the callback also reaches clumps that
  // are not in use at the moment.
  bool ForActivePartsOnly() const override { return false; }
  // Calls fn without a check; ForAllClumps turns a null callback away beforehand.
  void Execute(ZpClump* clump) override { m_fn(clump, m_data); }

 private:
  void (*m_fn)(ZpClump*, void*);
  void* m_data;
};

class AtomicWalk : public MetaModelAtomicTask {
 public:
  AtomicWalk(ZpAtomicCallBack fn, void* data) : m_fn(fn), m_data(data) {}
  bool ForActivePartsOnly() const override { return false; }
  // Nothing is handed back to the walk, so the callback cannot end it early.
  void Execute(ZpAtomic* atomic) override { m_fn(atomic, m_data); }

 private:
  ZpAtomicCallBack m_fn;
  void* m_data;
};

// The entity's client, made with its first instance and kept until its end.
EntityModelClient* ClientOf(Entity& entity) {
  // If allocation fails the pointer stays null and the next call tries again, so callers must test
  // the result.
  if (entity.m_pModelClient == nullptr) entity.m_pModelClient = new (std::nothrow) EntityModelClient(entity);
  return entity.m_pModelClient;
}

MetaModelInstance* Accepted(MetaModelInstance* instance) {
  // Takes ownership of the instance: a refused one is deleted here, and callers see null just as
  // for a failed allocation.
  if (instance != nullptr && instance->IsRefused()) {
    delete instance;
    return nullptr;
  }
  return instance;
}

// Holds no state of its own; everything lives in the entities, their clients and the instances, so
// one shared object serves all entities.
class Services : public EntityModelServices {
 public:
  MetaModelInstance* MakeInstance(Entity& entity, PXD::CResource& resource) override {
    EntityModelClient* client = ClientOf(entity);
    // The resource's data is cast by its type id below, so it must be loaded before this call.
    if (client == nullptr || resource.m_pResData == nullptr) return nullptr;
    switch (resource.GetTypeID()) {
      case kClumpResourceTypeId: {
        MetaModelInstance* instance = Accepted(client->MakeInstance(static_cast<ZpClump*>(resource.m_pResData)));
        // The guid is set from the resource on this path only; the metamodel path leaves it to the
        // instance.
        if (instance != nullptr) instance->SetMetaModelGuid(resource.GetGuid());
        return instance;
      }
      case MM_MetaModel::kTypeId:
        return Accepted(client->MakeInstance(static_cast<MM_MetaModel*>(resource.m_pResData)));
      default:
        return nullptr;
    }
  }
  ZpClump* LargestHierarchyClump(PXD::CResource& resource) override {
    auto* mgr = MetaModelMgr::GetSingletonPtr();
    if (mgr == nullptr || resource.GetTypeID() != MM_MetaModel::kTypeId || resource.m_pResData == nullptr)
      return nullptr;
    auto* metaModel = static_cast<MM_MetaModel*>(resource.m_pResData);
    // Runs before the loop reads the parts and their assets.
    mgr->PreInstantiationValidate(metaModel);
    ZpClump* largest = nullptr;
    std::int32_t nodes = 0;
    for (std::uint32_t i = 0, n = metaModel->m_nParts; i < n; ++i) {
      const MM_Asset* asset = metaModel->GetPartObject(i)->GetAsset();
      if (asset == nullptr || asset->m_typeID != kClumpResourceTypeId) continue;
      auto* clump = static_cast<ZpClump*>(mgr->GetAssetResourceData(asset));
      const ZpHAnimHierarchy* hierarchy = clump != nullptr ? PXD::FindHAnimHierarchy(clump) : nullptr;
      // Strictly greater, so the first of equals wins and a hierarchy without nodes is never
      // chosen. Node counts of 20, 45 and 45 give the second clump.
      if (hierarchy != nullptr && hierarchy->numNodes > nodes) largest = clump, nodes = hierarchy->numNodes;
    }
    return largest;
  }
  MetaModelInstance* MakeInstance(Entity& entity, ZpClump* clump) override {
    EntityModelClient* client = ClientOf(entity);
    // The clump comes without a resource here, so no guid is set.
    return client != nullptr ? Accepted(client->MakeInstance(clump)) : nullptr;
  }
  void DestroyInstance(MetaModelInstance* instance) override {
    if (instance == nullptr) return;
    // Read before the delete, as the instance is gone afterwards. The client belongs to the entity
    // and is still there to take the call below.
    MetaModelInstance::Client* client = instance->GetClient();
    delete instance;
    // The entity's clump goes with its model (an animated entity takes its
    // default model back).
    if (client != nullptr) client->SetClump(nullptr);
  }
  void DestroyClient(Entity& entity) override {
    // The entity's instances must be gone by now, since they refer to this client. Clearing the
    // pointer lets ClientOf make a new one later.
    delete entity.m_pModelClient;
    entity.m_pModelClient = nullptr;
  }
  void Retarget(MetaModelInstance& instance, Entity& target) override {
    // The target gets a client if it has none. If that fails, the instance stays with its present
    // client.
    if (EntityModelClient* client = ClientOf(target)) instance.Retarget(*client);
  }
  void ResetTints(MetaModelInstance& instance) override {
    instance.ApplyTint(0);
    instance.ApplyTexSwap(0);
  }
  void Refresh(MetaModelInstance& instance) override {
    // Activation comes first, so the refresh works on an active instance.
    instance.Activate();
    instance.Refresh();
  }
  void SetShown(MetaModelInstance& instance, bool shown) override {
    VisibilityTask task(shown);
    instance.Perform(task);
  }
  // Only queues the instance; the sync itself is not done in this call.
  void MarkForSync(MetaModelInstance& instance) override { instance.AddToSyncList(); }
  void Update(MetaModelInstance& instance, ZwCamera* camera) override { instance.Update(camera); }
  void Render(MetaModelInstance& instance) override { instance.Render(); }
  void ForAllClumps(MetaModelInstance& instance, void (*fn)(ZpClump*, void*), void* data) override {
    if (fn == nullptr) return;
    ClumpWalk task(fn, data);
    instance.Perform(task);
  }
  void ForAllAtomics(MetaModelInstance& instance, ZpAtomicCallBack fn, void* data) override {
    if (fn == nullptr) return;
    AtomicWalk task(fn, data);
    instance.Perform(task);
  }
  ZwSphere CalcWorldBoundingSphere(MetaModelInstance& instance) override {
    // Recomputes the stored sphere before returning it, while GetBoundingSphere below returns the
    // last stored one at no such cost.
    instance.CalcWorldBoundingSphere();
    return instance.GetBoundingSphere();
  }
  ZwSphere GetBoundingSphere(const MetaModelInstance& instance) override { return instance.GetBoundingSphere(); }
  void SetWorldBoundingSphere(MetaModelInstance& instance, const ZwSphere& sphere) override {
    // Overwrites the stored sphere, and the value lasts until something computes or sets it again.
    instance.m_boundingSphere = sphere;
  }
};

// Has static lifetime, so the raw pointer that Entity keeps stays valid between install and
// remove.
Services gs_services;

// False when there is no instance, in which case distanceSquared is left untouched; the caller
// must not read it then.
bool LastCameraDistance(const Animated& animated, float& distanceSquared) {
  const MetaModelInstance* instance = animated.GetMetaModelInstance();
  return instance != nullptr && instance->GetLastCameraDistanceSquared(distanceSquared);
}

}  // namespace

void EntityModelClient::InstallEntityModelServices() {
  // Until this has run, entities have no access to the services above, so it belongs before the
  // first model is made.
  Entity::SetModelServices(&gs_services);
  Animated::SetCameraDistanceSource(&LastCameraDistance);
}

void EntityModelClient::RemoveEntityModelServices() {
  // Withdraws the services only if they are still these, so a replacement installed later stays.
  // The camera distance source is cleared in either case.
  if (Entity::GetModelServices() == &gs_services) Entity::SetModelServices(nullptr);
  Animated::SetCameraDistanceSource(nullptr);
}

}  // namespace TULM::Framework
