/*
 * Gives a placed object its own clump, either by taking an image's clump that is still free or by
 * cloning it. Both creation paths first drop the current instance, then reset the new one's
 * per-atomic data and root transform; CreateInstance alone goes on to bind baked lighting. The
 * taken mark lives in the clump's plug-in data and is shared by all instances made from that
 * clump, so Destroy has to clear it before another instance can take the clump.
 */
#include "framework/core/graphics/clump_instance.h"

#include "engine/core/atomic.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "framework/core/clump_helper.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/partial_instance.h"
#include "framework/core/graphics/zone_plugin.h"

namespace TULM::PartialInstance {

namespace {

using Framework::MESHCLUMP_IN_IMAGE;
using Framework::MESHCLUMP_PARTIAL_INSTANCE;

// Render-callback overrides, lighting context, lighting data and zone start
// empty.
ZpAtomic* CleanAtomic(ZpAtomic* atomic, void*) {
  if (Framework::TULMAtomicPluginData* d = Framework::TULMAtomicPlugin_GetData(atomic)) {
    d->pLightingContext = nullptr;
    d->pExecuteCallback = nullptr;
    d->pReleaseCallback = nullptr;
  }
  if (LightingDataAtomic* l = GetLightingDataAtomic(atomic)) l->vertexBuffer = nullptr;
  // Only the per-instance pointers and the zone data are reset; the atomic's lighting index is
  // left as it is because BindAtomic looks up its buffer by it.
  if (Modules::ZonePluginData* zone = Modules::ZonePlugin_GetData(atomic))
    *zone = Modules::ZonePluginData{nullptr, ZwV3d{0.0f, 0.0f, 0.0f}};
  return atomic;
}

ZpAtomic* BindAtomic(ZpAtomic* atomic, void* data) {
  const auto& context = *static_cast<const AttachPartialInstanceData_Context*>(data);
  // An atomic whose index is past the context's array gets no buffer: with maxAtomics 3, indices 0
  // to 2 read the array and index 3 gets null.
  if (LightingDataAtomic* l = GetLightingDataAtomic(atomic))
    l->vertexBuffer = l->index < context.maxAtomics ? context.pInstanceDataArray[l->index] : nullptr;
  return atomic;
}

ZpAtomic* ClearLightingData(ZpAtomic* atomic, void*) {
  if (LightingDataAtomic* l = GetLightingDataAtomic(atomic)) l->vertexBuffer = nullptr;
  return atomic;
}

// A clone of an image clump in use must not look in use itself.
ZpClump* Clone(ZpClump* clump) {
  ZpClump* clone = ZpClumpClone(clump);
  if (Framework::MeshPluginClumpData* data = Framework::MeshPlugin_GetClumpData(clone))
    data->uiFlags = static_cast<std::uint8_t>(data->uiFlags & ~MESHCLUMP_PARTIAL_INSTANCE);
  return clone;
}

void Prepare(ZpClump* instance) {
  ZpClumpForAllAtomics(instance, &CleanAtomic, nullptr);
  if (ZwFrame* root = ZpClumpGetFrame(instance)) {
    ZwMatrix identity;
    _zwMatrixSetIdentity(&identity);
    // Replaces whatever transform the root frame held, so a reused image clump does not keep the
    // placement of its last user.
    ZwFrameTransform(root, &identity, zwCOMBINEREPLACE);
  }
}

}  // namespace

void ClumpInstance::CreateInstance(ZpClump* clump, const void* blindData) {
  // Runs before the flags are read, so an image clump held by this very instance is free again and
  // can be taken anew.
  Destroy();
  if (clump == nullptr) return;
  Framework::MeshPluginClumpData* data = Framework::MeshPlugin_GetClumpData(clump);
  // Only a clump that lies in an image and is not yet taken may be used directly; a clump without
  // plug-in data is cloned.
  if (data != nullptr && (data->uiFlags & MESHCLUMP_IN_IMAGE) != 0 && (data->uiFlags & MESHCLUMP_PARTIAL_INSTANCE) == 0) {
    data->uiFlags = static_cast<std::uint8_t>(data->uiFlags | MESHCLUMP_PARTIAL_INSTANCE);
    mClonedClump = clump;
  } else {
    mClonedClump = Clone(clump);
  }
  if (mClonedClump == nullptr) return;
  // Must precede the binding, as it sets each lighting buffer to null. When the blind data yields
  // no context, the buffers stay that way.
  Prepare(mClonedClump);
  if (const AttachPartialInstanceData_Context* context = BindPartialInstanceData(blindData))
    ZpClumpForAllAtomics(mClonedClump, &BindAtomic, const_cast<AttachPartialInstanceData_Context*>(context));
}

void ClumpInstance::CreateInstanceAlwaysClone(ZpClump* clump) {
  Destroy();
  if (clump == nullptr) return;
  // The source clump's taken mark is neither tested nor set, so the image's clump stays available
  // to CreateInstance.
  mClonedClump = Clone(clump);
  if (mClonedClump != nullptr) Prepare(mClonedClump);
}

void ClumpInstance::Destroy() {
  if (mClonedClump == nullptr) return;
  if (Framework::MeshPluginClumpData* data = Framework::MeshPlugin_GetClumpData(mClonedClump)) {
    // The mark tells an image's clump from a clone, since Clone removes it. Buffers and mark are
    // cleared before the clump is let go, so its next user finds neither.
    if ((data->uiFlags & MESHCLUMP_PARTIAL_INSTANCE) != 0) ZpClumpForAllAtomics(mClonedClump, &ClearLightingData, nullptr);
    data->uiFlags = static_cast<std::uint8_t>(data->uiFlags & ~MESHCLUMP_PARTIAL_INSTANCE);
  }
  PXD::ClumpHelper::Destroy(mClonedClump);
  mClonedClump = nullptr;
}

}  // namespace TULM::PartialInstance
