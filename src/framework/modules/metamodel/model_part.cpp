/*
 * Instances a clump and shows it in one of two ways, chosen once in the constructor and kept in
 * m_bSceneManagerLinked. A linked part hands its clump to the client and is drawn through Render,
 * which obeys m_bVisible; an unlinked part switches the render flag on its atomics. Work on single
 * atomics goes through small callbacks passed to ZpClumpForAllAtomics, with their state behind the
 * data pointer. A part whose instancing failed has no clump, and its methods check for that before
 * they touch one.
 */
#include "framework/modules/metamodel/model_part.h"

#include <new>

#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "framework/core/graphics/clump_instance.h"
#include "framework/modules/metamodel/metamodel_mgr.h"

namespace TULM::Framework {

namespace {

constexpr std::uint32_t kAttachPointId = Common::HashString_SDBM("AttachPoint");
constexpr std::uint32_t kXformId = Common::HashString_SDBM("Xform");
constexpr std::uint32_t kSkeletonId = Common::HashString_SDBM("Skeleton");
// Geometry flag: the geometry is lit.
constexpr std::uint32_t kGeometryLight = 0x20;

// The clump bound to the object's asset, or null.
ZpClump* ObjectClump(const MM_Object* object) {
  if (object == nullptr) return nullptr;
  const MM_Asset* asset = object->GetAsset();
  MetaModelMgr* mgr = MetaModelMgr::GetSingletonPtr();
  if (asset == nullptr || mgr == nullptr || asset->m_typeID != kClumpResourceTypeId) return nullptr;
  return static_cast<ZpClump*>(mgr->GetAssetResourceData(asset));
}

// Changes only the render bit and keeps the atomic's other flags. Returning the atomic lets the
// walk go on to the next one.
ZpAtomic* SetRender(ZpAtomic* atomic, void* data) {
  const bool on = *static_cast<bool*>(data);
  const std::uint8_t flags = ZpAtomicGetFlags(atomic);
  ZpAtomicSetFlags(atomic, static_cast<std::uint8_t>(on ? flags | zpATOMICRENDER : flags & ~zpATOMICRENDER));
  return atomic;
}

// Calls the callback without looking at the render flag; ModelPart::Render has already decided
// visibility for the whole clump.
ZpAtomic* RenderAtomic(ZpAtomic* atomic, void*) {
  if (ZpAtomicCallBackRender render = ZpAtomicGetRenderCallBack(atomic)) render(atomic);
  return atomic;
}

ZpAtomic* ExecuteAtomicTask(ZpAtomic* atomic, void* data) {
  static_cast<MetaModelAtomicTask*>(data)->Execute(atomic);
  return atomic;
}

// Only ever writes true, so the caller must start the flag at false.
ZpAtomic* FindLit(ZpAtomic* atomic, void* data) {
  const ZpGeometry* geometry = ZpAtomicGetGeometry(atomic);
  if (geometry != nullptr && (geometry->flags & kGeometryLight) != 0) {
    *static_cast<bool*>(data) = true;
    return nullptr;  // found: stop the walk
  }
  return atomic;
}

// The any flag tells an empty result from a real sphere. With one atomic at (10, 0, 0) and radius
// 1, the result is exactly that sphere; without the flag, the zero sphere at the origin would be
// merged in as well.
struct SphereMerge {
  ZwSphere* sphere;
  bool any;
};

ZpAtomic* MergeAtomicSphere(ZpAtomic* atomic, void* data) {
  auto* merge = static_cast<SphereMerge*>(data);
  if (const ZwSphere* s = ZpAtomicGetWorldBoundingSphere(atomic)) {
    if (!merge->any) {
      *merge->sphere = *s;
      merge->any = true;
    } else {
      MergeSpheres(*merge->sphere, *s);
    }
  }
  return atomic;
}

}  // namespace

void* ModelPart::Create(const MM_Object& object, MetaModelInstance& instance) {
  if (ObjectClump(&object) == nullptr) return nullptr;
  // The null clump makes the constructor look up the object's clump again. Part is the only base,
  // so the pointer needs no explicit cast before it becomes void*.
  return new (std::nothrow) ModelPart(&object, instance, nullptr, false);
}

MetaModelInstance::Part* ModelPart::CreateFromClump(MetaModelInstance& instance, ZpClump* clump) {
  if (clump == nullptr) return nullptr;
  return new (std::nothrow) ModelPart(nullptr, instance, clump, false);
}

ModelPart::ModelPart(const MM_Object* object, MetaModelInstance& instance, ZpClump* clump, bool visible)
    : Part(object, instance), m_bVisible(visible), m_bSceneManagerLinked(false) {
  // Must be set before Initialize, which reads it to decide whether the clump starts hidden.
  m_bSceneManagerLinked = instance.GetClient()->GetRootLevelClient()->HasSceneObject();
  if (clump == nullptr) clump = ObjectClump(object);
  if (clump != nullptr) Initialize(clump);
}

ModelPart::~ModelPart() {
  if (mClumpInstance == nullptr) return;
  // The client is told while the clump still exists, so this has to come before Destroy.
  m_MMI->GetClient()->OnDestroy(GetClump());
  mClumpInstance->Destroy();  // detaches the frame from its parent first
  delete mClumpInstance;
  mClumpInstance = nullptr;
}

void ModelPart::Initialize(ZpClump* clump) {
  MetaModelInstance::Client& client = *m_MMI->GetClient();
  mClumpInstance = new (std::nothrow) PartialInstance::ClumpInstance;
  if (mClumpInstance == nullptr) return;
  // A client that needs its own copies gets a forced clone, and the current lighting data is
  // passed only on the other path.
  if (client.ClonedClumpsRequired()) {
    mClumpInstance->CreateInstanceAlwaysClone(clump);
  } else {
    mClumpInstance->CreateInstance(clump, MetaModelInstance::GetCurrentLightingData());
  }
  if (GetClump() == nullptr) return;
  ZpClump* instanced = GetClump();
  client.OnCreate(instanced);
  // A part made from a bare clump has no object, and therefore gets no attach point or Xform.
  if (m_pObject != nullptr) {
    if (const MM_Attribute* a = GetAttributeByName(kAttachPointId)) {
      if (const char* name = a->GetString()) m_pAttachPoint = client.GetAttachPoint(name);
    }
    if (const MM_Attribute* a = GetAttributeByName(kXformId)) {
      if (const MM_Matrix* m = a->GetMatrix(); m != nullptr && ZpClumpGetFrame(instanced) != nullptr) {
        ZwMatrix xform;
        CopyMetaModelMatrix(*m, xform);
        // Sync replaces this same frame matrix, so with an attach point the Xform holds only until
        // the first sync.
        ZwFrameTransform(ZpClumpGetFrame(instanced), &xform, zwCOMBINEREPLACE);
      }
    }
  }
  if (!m_bSceneManagerLinked) SetRenderFlags(false);  // starts hidden
  if (ZwFrame* parent = client.GetFrame(); parent != nullptr && ZpClumpGetFrame(instanced) != nullptr)
    ZwFrameAddChild(parent, ZpClumpGetFrame(instanced));
}

ZpClump* ModelPart::GetClump() const { return mClumpInstance != nullptr ? mClumpInstance->GetClump() : nullptr; }

void ModelPart::SetRenderFlags(bool on) {
  if (ZpClump* clump = GetClump()) ZpClumpForAllAtomics(clump, &SetRender, &on);
}

void ModelPart::Activate() {
  if (m_bSceneManagerLinked) {
    MetaModelInstance::Client& client = *m_MMI->GetClient();
    client.SetClump(GetClump());
    const MM_Attribute* skeleton = GetAttributeByName(kSkeletonId);
    // A missing Skeleton attribute passes null, so the client does not keep the name set by an
    // earlier part.
    client.SetSkeleton(skeleton != nullptr ? skeleton->GetString() : nullptr);
  } else {
    Show();
  }
  m_bVisible = true;
}

void ModelPart::Deactivate() {
  if (m_bSceneManagerLinked) {
    // Takes the clump back from the client but leaves the skeleton name as it was.
    m_MMI->GetClient()->SetClump(nullptr);
  } else {
    Hide();
  }
  m_bVisible = false;
}

void ModelPart::Show() {
  m_bVisible = true;
  // For a linked part only m_bVisible changes, and Render picks it up on its next call.
  if (!m_bSceneManagerLinked) SetRenderFlags(true);
}

void ModelPart::Hide() {
  m_bVisible = false;
  if (!m_bSceneManagerLinked) SetRenderFlags(false);
}

void ModelPart::Sync() {
  ZpClump* clump = GetClump();
  if (m_pAttachPoint == nullptr || clump == nullptr || ZpClumpGetFrame(clump) == nullptr) return;
  ZwFrameTransform(ZpClumpGetFrame(clump), m_pAttachPoint, zwCOMBINEREPLACE);
}

void ModelPart::Render() {
  ZpClump* clump = GetClump();
  if (clump == nullptr || !m_bVisible) return;
  ZpClumpForAllAtomics(clump, &RenderAtomic, nullptr);
}

void ModelPart::Perform(MetaModelClumpTask& task) {
  if (ZpClump* clump = GetClump()) task.Execute(clump);
}

void ModelPart::Perform(MetaModelAtomicTask& task) {
  if (ZpClump* clump = GetClump()) ZpClumpForAllAtomics(clump, &ExecuteAtomicTask, &task);
}

void ModelPart::MergeWorldBoundingSphere(ZwSphere& sphere) {
  ZpClump* clump = GetClump();
  if (clump == nullptr) return;
  ZwSphere own{{0.0f, 0.0f, 0.0f}, 0.0f};
  SphereMerge merge{&own, false};
  ZpClumpForAllAtomics(clump, &MergeAtomicSphere, &merge);
  // The clump's spheres are gathered in a local first, so a clump without any leaves the caller's
  // sphere unchanged.
  if (merge.any) MergeSpheres(sphere, own);
}

bool ModelPart::RequiresLighting() const {
  bool lit = false;
  // FindLit ends the walk at the first lit geometry; without a clump the answer is false.
  if (ZpClump* clump = GetClump()) ZpClumpForAllAtomics(clump, &FindLit, &lit);
  return lit;
}

}  // namespace TULM::Framework
