// Effect parts of metamodels.
#include "framework/modules/vfx/effect_parts.h"

#include <cmath>
#include <new>

#include "effects/glue/vfx_cull_state_manager.h"
#include "engine/core/frame.h"
#include "framework/core/graphics/occluder_mgr.h"
#include "framework/core/entity.h"
#include "framework/modules/metamodel/metamodel.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "framework/modules/vfx/vfx_effects.h"
#include "framework/toolkits/collision.h"
#include "framework/toolkits/time/time_toolkit.h"

namespace TULM::Framework {

namespace {

// Implements three metamodel parts: one plays an effect at its owner's matrix, one also swaps to
// an on-hit effect when an area event reaches it, and one supplies a culling box for effects. Each
// reads its settings from the object's attributes when built, starts its work in Activate, follows
// the owner in Sync and stops in Deactivate. An area hit takes two steps: Trigger only sets a
// flag, and the next Update consumes it and starts the effect. Matrices are computed afresh from
// the client's frame whenever needed, unless an attach point replaces them.
void Identity(ZwMatrix& m) {
  m.right = ZwV3d{1, 0, 0};
  m.up = ZwV3d{0, 1, 0};
  m.at = ZwV3d{0, 0, 1};
  m.pos = ZwV3d{0, 0, 0};
}

// A missing attribute, another value type or a null asset all give the default id, which
// StartEffect treats as no effect.
TULM::Fulgor::VFXGUID AssetGuid(const MM_Attribute* a) {
  if (a == nullptr || a->m_valueType.get() != MM_VALUE_TYPE_ASSET || a->m_value.GetAsset() == nullptr) return {};
  return TULM::Fulgor::VFXGUID(a->m_value.GetAsset()->m_GUID.Get());
}

// The type tag is checked before the value is read, so an attribute of another type yields the
// fallback instead of a misread value.
float FloatOr(const MM_Attribute* a, float fallback) {
  return a != nullptr && a->m_valueType.get() == MM_VALUE_TYPE_FLOAT ? a->m_value.GetFloat() : fallback;
}

std::uint32_t UIntOr(const MM_Attribute* a, std::uint32_t fallback) {
  return a != nullptr && a->m_valueType.get() == MM_VALUE_TYPE_UINT32 ? a->m_value.GetUInt() : fallback;
}

constexpr std::uint32_t H(const char* s) { return TULM::Common::HashString_SDBM(s); }

}  // namespace

// ---- VFXPart ----

void* VFXPart::Create(const MM_Object& object, MetaModelInstance& instance) {
  return new (std::nothrow) VFXPart(object, instance);
}

// An attach point found here belongs to the client, so m_ownsAttachPoint stays false and the
// destructor leaves it alone. If the offset cannot be allocated, the part works on without one.
VFXPart::VFXPart(const MM_Object& object, MetaModelInstance& instance) : Part(&object, instance) {
  m_vfxguid = AssetGuid(object.GetAttributeByName(kVfxId));
  m_location = UIntOr(object.GetAttributeByName(kEmitterLocationId), 0);
  if (const MM_Attribute* a = object.GetAttributeByName(kAttachPointId)) {
    if (const char* name = a->GetString()) {
      if (MetaModelInstance::Client* client = instance.GetClient()) m_pAttachPoint = client->GetAttachPoint(name);
    }
  }
  if (const MM_Attribute* a = object.GetAttributeByName(kXformId)) {
    if (const MM_Matrix* m = a->GetMatrix()) {
      m_pOffset = new (std::nothrow) ZwMatrix;
      if (m_pOffset != nullptr) CopyMetaModelMatrix(*m, *m_pOffset);
    }
  }
}

VFXPart::VFXPart(MetaModelInstance& instance, const TULM::Fulgor::VFXGUID& guid, const ZwMatrix* matrix,
                 std::uint32_t location, TULM::Fulgor::VFXContext* context)
    : Part(nullptr, instance), m_vfxguid(guid), m_vfxcontext(context), m_location(location) {
  if (matrix != nullptr) {
    // The part keeps its own copy, so the caller's matrix need not outlive the call. The ownership
    // flag is set only if the copy exists.
    auto* copy = new (std::nothrow) ZwMatrix(*matrix);
    m_pAttachPoint = copy;
    m_ownsAttachPoint = copy != nullptr;
  }
}

VFXPart::~VFXPart() {
  delete m_pOffset;
  if (m_ownsAttachPoint) delete m_pAttachPoint;
}

// An attach point wins outright: the offset is not applied to it. Otherwise the result is the
// client's world matrix, or identity without a client, frame or matrix, combined with the offset
// if there is one.
void VFXPart::GetMatrix(ZwMatrix& out) const {
  if (m_pAttachPoint != nullptr) {
    out = *m_pAttachPoint;
    return;
  }
  ZwMatrix world;
  Identity(world);
  if (MetaModelInstance::Client* client = m_MMI->GetClient()) {
    if (ZwFrame* frame = client->GetFrame()) {
      if (const ZwMatrix* ltm = ZwFrameGetLTM(frame)) world = *ltm;
    }
  }
  if (m_pOffset != nullptr)
    ZwMatrixMultiply(&out, &world, m_pOffset);
  else
    out = world;
}

std::uint32_t VFXPart::GetEmitterLocation() const {
  // Stored values are shifted by one so that 0 can mean "ask the owner": a stored 3 gives location
  // 2, and a stored 1 gives location 0.
  if (m_location != 0) return m_location - 1;
  MetaModelInstance::Client* client = m_MMI->GetClient();
  Entity* entity = client != nullptr ? client->AsEntity() : nullptr;
  return entity != nullptr ? entity->GetEmitterLocation() : 0;
}

// Without an id the handle is left untouched. The context is attached only when an effect was
// really created.
void VFXPart::StartEffect(const TULM::Fulgor::VFXGUID& guid, TULM::Fulgor::VFXHandle& handle) {
  if (guid == TULM::Fulgor::VFXGUID()) return;
  ZwMatrix m;
  GetMatrix(m);
  handle = TULM::Modules::VFX::CreateEffect(guid, m, GetEmitterLocation());
  if (!handle.IsEmpty() && m_vfxcontext) handle.SetContext(m_vfxcontext);
}

void VFXPart::Activate() { StartEffect(m_vfxguid, m_vfxhandle); }

void VFXPart::Deactivate() { m_vfxhandle.SoftKill(); }

void VFXPart::Sync() {
  if (m_vfxhandle.IsEmpty()) return;
  ZwMatrix m;
  GetMatrix(m);
  m_vfxhandle.SetMatrix(m);
}

// ---- AreaVfxPart ----

void* AreaVfxPart::Create(const MM_Object& object, MetaModelInstance& instance) {
  return new (std::nothrow) AreaVfxPart(object, instance);
}

AreaVfxPart::AreaVfxPart(const MM_Object& object, MetaModelInstance& instance) : VFXPart(object, instance) {
  m_on_hit_vfxguid = AssetGuid(object.GetAttributeByName(H("On_Hit_VFX")));
  m_activation_flags = UIntOr(object.GetAttributeByName(H("Activation_Flags")), 0);
  m_radius = FloatOr(object.GetAttributeByName(H("Radius")), 1.0f);
  m_half_height = FloatOr(object.GetAttributeByName(H("Half_Height")), 1.0f);
  m_half_width = FloatOr(object.GetAttributeByName(H("Half_Width")), 1.0f);
  m_half_length = FloatOr(object.GetAttributeByName(H("Half_Length")), 1.0f);
  m_duration = FloatOr(object.GetAttributeByName(H("Duration")), -1.0f);
  m_intensity_to_trigger = FloatOr(object.GetAttributeByName(H("Intensity_To_Trigger")), 0.0f);
  m_fade_out_time = FloatOr(object.GetAttributeByName(H("Fade_Out_Time")), 0.0f);
  m_number_spawns = UIntOr(object.GetAttributeByName(H("Number_Spawns")), 1);
  // The grid knows only spheres, so a box is filed with the sphere around it: half extents 2, 3
  // and 6 give sqrt(4 + 9 + 36) = 7. Trigger then applies the tighter box test.
  m_max_radius = (m_activation_flags & kBoxShape) != 0
                     ? std::sqrt(m_half_height * m_half_height + m_half_width * m_half_width +
                                 m_half_length * m_half_length)
                     : m_radius;
  if (AreaEventManager* areas = AreaEventManager::GetSingletonPtr()) {
    ZwMatrix m;
    GetMatrix(m);
    areas->Register(this, m_area_event_rec, m.pos, m_max_radius);
  }
}

AreaVfxPart::~AreaVfxPart() {
  // The record is a member of this part, so it must leave the grid's lists before its memory goes.
  // Unregistering is also fine for a record that was never filed.
  if (AreaEventManager* areas = AreaEventManager::GetSingletonPtr()) areas->Unregister(m_area_event_rec);
}

// Called by the area manager from inside its grid walk, so it only decides and sets a flag;
// effects and the spawn count change later in Update. Several events accepted before that Update
// therefore cost one spawn. The ray cast comes after the cheaper kind, spawn, intensity and box
// tests.
bool AreaVfxPart::Trigger(const ZwSphere& sphere, float intensity, std::uint32_t kind) {
  // The mask keeps the option bits above 0xFF from matching as kinds. Flags 0x105 accept kind 0x04
  // but refuse kind 0x02.
  if ((m_activation_flags & kind & kKindMask) == 0) return false;
  if (m_number_spawns == 0) return false;
  if (intensity < m_intensity_to_trigger) return false;
  ZwMatrix m;
  GetMatrix(m);
  const ZwV3d d{sphere.center.x - m.pos.x, sphere.center.y - m.pos.y, sphere.center.z - m.pos.z};
  if ((m_activation_flags & kBoxShape) != 0) {
    if (std::fabs(d.x) > m_half_width || std::fabs(d.y) > m_half_height || std::fabs(d.z) > m_half_length)
      return false;
  }
  if ((m_activation_flags & kLineOfSight) != 0 && Collision::CastRayCheap(sphere.center, m.pos)) return false;
  // A negative dot product with the part's at axis means the event lies behind it.
  if ((m_activation_flags & kFrontOnly) != 0 && d.x * m.at.x + d.y * m.at.y + d.z * m.at.z < 0.0f) return false;
  m_runtime_flags |= kHitThisFrame;
  return true;
}

void AreaVfxPart::Update(ZwCamera*) {
  // With no flags set Trigger refuses everything, so keeping the record's position current would
  // be wasted work.
  if (m_activation_flags != 0) {
    if (AreaEventManager* areas = AreaEventManager::GetSingletonPtr()) {
      ZwMatrix m;
      GetMatrix(m);
      areas->Update(m_area_event_rec, m.pos, m_max_radius);
    }
  }
  if ((m_runtime_flags & kHitThisFrame) != 0) {
    // The flag is cleared before the early return, so a dropped hit is not replayed once the
    // on-hit effect ends.
    m_runtime_flags &= ~kHitThisFrame;
    if (!m_on_hit_vfxhandle.IsEmpty()) return;  // a hit while the on-hit effect plays is dropped
    // This cannot wrap below zero, because Trigger refuses hits once the count is 0 and at most
    // one spawn is used per Update.
    if (m_number_spawns != kUnlimited) --m_number_spawns;
    StartEffect(m_on_hit_vfxguid, m_on_hit_vfxhandle);
    m_vfxhandle.SoftKill();
    m_time_alive = 0.0f;
    return;
  }
  // Without a positive duration, such as the default -1, the on-hit effect has no timed end and
  // the first effect is not restarted from here.
  if (m_on_hit_vfxhandle.IsEmpty() || !(m_duration > 0.0f)) return;
  m_time_alive += TULM::Time::g_simFrameTimeInSec;
  if (m_time_alive >= m_duration) {
    m_on_hit_vfxhandle.SoftKill();
    // AreaVfxPart does not override Activate, so this starts the part's normal effect again.
    Activate();
  } else if (m_fade_out_time > 0.0f && m_time_alive > m_duration - m_fade_out_time) {
    // The factor falls from 1 towards 0 over the fade time: with duration 5, fade 2 and 4 seconds
    // alive it is (5 - 4) / 2 = 0.5.
    m_on_hit_vfxhandle.ScaleAlpha((m_duration - m_time_alive) / m_fade_out_time);
  }
}

void AreaVfxPart::Sync() {
  // Both effects are moved, as the softly killed one may overlap the other during a swap.
  VFXPart::Sync();
  if (m_on_hit_vfxhandle.IsEmpty()) return;
  ZwMatrix m;
  GetMatrix(m);
  m_on_hit_vfxhandle.SetMatrix(m);
}

void AreaVfxPart::Deactivate() {
  VFXPart::Deactivate();
  m_on_hit_vfxhandle.SoftKill();
}

}  // namespace TULM::Framework

// ---- VFXOcclusionPart ----

namespace TULM::Framework {

void* VFXOcclusionPart::Create(const MM_Object& object, MetaModelInstance& instance) {
  return new (std::nothrow) VFXOcclusionPart(object, instance);
}

VFXOcclusionPart::VFXOcclusionPart(const MM_Object& object, MetaModelInstance& instance) : Part(&object, instance) {
  if (const MM_Attribute* a = object.GetAttributeByName(VFXPart::kXformId)) {
    if (const MM_Matrix* m = a->GetMatrix()) {
      m_pOffset = new (std::nothrow) ZwMatrix;
      if (m_pOffset != nullptr) CopyMetaModelMatrix(*m, *m_pOffset);
    }
  }
  // Holds the matrix the current box was built from, for Sync to compare with. Activate refuses to
  // work if this allocation failed.
  m_pPrevLocalToWorld = new (std::nothrow) ZwMatrix;
  if (m_pPrevLocalToWorld != nullptr) Identity(*m_pPrevLocalToWorld);
}

VFXOcclusionPart::~VFXOcclusionPart() {
  // Removes the box while its handle is still known; nothing else here would remove it after the
  // part is gone.
  Deactivate();
  delete m_pOffset;
  delete m_pPrevLocalToWorld;
}

void VFXOcclusionPart::GetMatrix(ZwMatrix& out) const {
  ZwMatrix world;
  Identity(world);
  if (MetaModelInstance::Client* client = m_MMI->GetClient()) {
    if (ZwFrame* frame = client->GetFrame()) {
      if (const ZwMatrix* ltm = ZwFrameGetLTM(frame)) world = *ltm;
    }
  }
  if (m_pOffset != nullptr)
    ZwMatrixMultiply(&out, &world, m_pOffset);
  else
    out = world;
}

// Each early return leaves the part without a box and with m_bSync false, so Sync then does
// nothing.
void VFXOcclusionPart::Activate() {
  if (m_pObject == nullptr || m_pPrevLocalToWorld == nullptr) return;
  auto* cull = TULM::Fulgor::VfxCullStateManager::GetSingletonPtr();
  auto* metamodels = MetaModelMgr::GetSingletonPtr();
  if (cull == nullptr || metamodels == nullptr) return;
  const auto* occluder = static_cast<const Modules::Occluder*>(metamodels->GetAssetData(m_pObject->GetAsset()));
  // The type must be checked before the cast below, since only type 2 is treated as a mesh
  // occluder.
  if (occluder == nullptr || occluder->type != 2) return;
  const auto* mesh = static_cast<const Modules::MeshOccluder*>(occluder);
  if (mesh->aFacePlanes == nullptr || mesh->numFaces == 0) return;
  GetMatrix(*m_pPrevLocalToWorld);
  ZwMatrix worldToBox;
  // The box carries the inverse matrix, which takes world positions into the occluder's own space,
  // where its face planes are given.
  ZwMatrixInvert(&worldToBox, m_pPrevLocalToWorld);
  TULM::Fulgor::VfxCullStateManager::VFXCullBox box{};
  const ZwV3d* rows[4] = {&worldToBox.right, &worldToBox.up, &worldToBox.at, &worldToBox.pos};
  for (int r = 0; r < 4; ++r) {
    box.transform[r][0] = rows[r]->x;
    box.transform[r][1] = rows[r]->y;
    box.transform[r][2] = rows[r]->z;
    // The fourth column is 0, 0, 0, 1, which completes the affine matrix with the translation in
    // the last row.
    box.transform[r][3] = r == 3 ? 1.0f : 0.0f;
  }
  // The box is filled with six planes at most, so further faces are left out; with fewer, the rest
  // stay zero from the initializer.
  const int faces = mesh->numFaces < 6 ? mesh->numFaces : 6;
  for (int f = 0; f < faces; ++f) {
    for (int c = 0; c < 3; ++c) box.facePlanes[f][c] = mesh->aFacePlanes[f][c];
    // The plane's distance term changes sign while its normal is kept: (0, 1, 0, 2) becomes (0, 1,
    // 0, -2).
    box.facePlanes[f][3] = -mesh->aFacePlanes[f][3];
  }
  m_vfxOcclusionHandle = cull->PushCommand_AddCullBox(box);
  m_bSync = true;
}

void VFXOcclusionPart::Sync() {
  if (!m_bSync || m_pPrevLocalToWorld == nullptr) return;
  ZwMatrix now;
  GetMatrix(now);
  const ZwV3d* a[4] = {&now.right, &now.up, &now.at, &now.pos};
  const ZwV3d* b[4] = {&m_pPrevLocalToWorld->right, &m_pPrevLocalToWorld->up, &m_pPrevLocalToWorld->at,
                       &m_pPrevLocalToWorld->pos};
  for (int r = 0; r < 4; ++r) {
    // The comparison is exact, so even a tiny movement replaces the box.
    if (a[r]->x != b[r]->x || a[r]->y != b[r]->y || a[r]->z != b[r]->z) {
      // The old box must go first, because Activate overwrites the handle. Activate also stores
      // the new matrix, so there is nothing left to compare and the loop returns.
      Deactivate();
      Activate();
      return;
    }
  }
}

void VFXOcclusionPart::Deactivate() {
  if (m_vfxOcclusionHandle != kNoBox) {
    if (auto* cull = TULM::Fulgor::VfxCullStateManager::GetSingletonPtr())
      cull->PushCommand_RemoveCullBox(m_vfxOcclusionHandle);
  }
  // Resetting the handle lets Deactivate run twice, as when the destructor follows a normal stop,
  // without a second remove command.
  m_vfxOcclusionHandle = kNoBox;
  m_bSync = false;
}

}  // namespace TULM::Framework
