/*
 * Carries a model's atomics from their render callback into the camera's draw list and draws them
 * when the list executes, and steps the UV animations of their materials. Ownership steers
 * teardown: a clump of the mesh's own is destroyed, while one living in an image only has its
 * atomics notified. ZpShaderSetDisplayListLayer leaves a layer and key in the geometry's plug-in
 * data, and AtomicCallbackRender reads them when it queues, so the choice has to be made before
 * rendering. BindImage enters animated meshes in g_MeshUpdateList, UpdateAllMeshes walks it, and
 * the destructor and EnableManualUpdate take them out.
 */
#include "framework/core/graphics/mesh.h"

#include "console/gx.h"
#include "engine/core/anim_toolkit.h"
#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/dictionary_toolkit.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "engine/core/material_effects.h"
#include "engine/core/resources.h"
#include "engine/core/skin.h"
#include "engine/core/uv_anim.h"
#include "framework/core/clump_helper.h"
#include "framework/core/graphics/device_render_state.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/shader.h"
#include "framework/core/graphics/zone_world.h"

namespace TULM {

std::uint16_t Mesh::s_FrameCounter = 0;
CompressVertexFormat gCompressVertexFormat = {};
StaticArray<Mesh*, kMeshUpdateListSize> g_MeshUpdateList;

namespace {

using namespace Framework;

// Engine render states of the draw-list pass.
constexpr std::int32_t kRSSrcBlend = 10;
constexpr std::int32_t kRSDestBlend = 11;
constexpr std::int32_t kRSFogEnable = 14;
constexpr std::int32_t kRSAlphaTestFunction = 29;
constexpr std::uintptr_t kAlphaTestAlways = 8;
constexpr std::uintptr_t kBlendSrcAlpha = 5;
constexpr std::uintptr_t kBlendInvSrcAlpha = 6;


// Render states are passed as void*, so the integer itself is cast and nothing is pointed to.
void* Value(std::uintptr_t v) { return reinterpret_cast<void*>(v); }

void InitCompressedFormat(ZpGameCubeVtxFmt* fmt, std::uint32_t posType, std::uint32_t posFrac,
                          std::uint32_t texFrac) {
  ZpGameCubeVtxFmtInit(fmt);
  ZpGameCubeVtxFmtSetPosition(fmt, posType, posFrac);
  ZpGameCubeVtxFmtSetNormal(fmt, GX_S8, false);
  for (std::uint32_t set = 1; set <= 8; ++set) ZpGameCubeVtxFmtSetTexCoord(fmt, set, GX_S16, texFrac);
  ZpGameCubeVtxFmtSetPreLight(fmt, GX_RGBA8);
}

MeshPluginClumpData* ClumpData(ZpAtomic* atomic) {
  ZpClump* clump = ZpAtomicGetClump(atomic);
  return clump != nullptr ? MeshPlugin_GetClumpData(clump) : nullptr;
}

bool ClumpLivesInImage(ZpClump* clump) {
  const MeshPluginClumpData* data = MeshPlugin_GetClumpData(clump);
  return data != nullptr && (data->uiFlags & MESHCLUMP_IN_IMAGE) != 0;
}

void NotifyAtomics(ZpClump* clump) {
  ZpClumpForAllAtomics(
      clump,
      [](ZpAtomic* atomic, void*) {
        Mesh::NotifyAtomicDestroy(atomic);
        return atomic;
      },
      nullptr);
}

void RemoveFromUpdateList(Mesh* mesh) {
  // A negative index is normal here: the mesh may have no dictionary, may have found the list
  // full, or may already be under manual update.
  const int at = g_MeshUpdateList.Find(mesh);
  if (at >= 0) g_MeshUpdateList.Delete(static_cast<unsigned int>(at));
}

// Rebuilds the material's two UV matrices from its interpolators: node n of
// every playing animation drives matrix n, pre-concatenated.
void RebuildUVMatrices(ZpMaterial* material, ZpUVAnimMaterialExtension* ext) {
  // The transforms below are combined onto what the matrices hold, so without this reset each tick
  // would pile on top of the last.
  for (ZwMatrix* uv : ext->uv)
    if (uv != nullptr) _zwMatrixSetIdentity(uv);
  for (ZtAnimInterpolator* interp : ext->interp) {
    if (interp == nullptr || interp->pCurrentAnim == nullptr) continue;
    // The extension has two UV matrices, so an interpolator with five nodes still drives them with
    // nodes 0 and 1 only.
    const std::int32_t nodes = interp->numNodes < 2 ? interp->numNodes : 2;
    const std::int32_t type = interp->pCurrentAnim->interpInfo != nullptr ? interp->pCurrentAnim->interpInfo->typeID : 0;
    for (std::int32_t n = 0; n < nodes; ++n) {
      if (ext->uv[n] == nullptr) ext->uv[n] = ZwMatrixCreate();
      if (ext->uv[n] == nullptr) continue;
      void* frame = _ztAnimInterpolatorGetInterpFrame(interp, n);
      ZwMatrix local;
      // If no branch below applies the frame, this stays identity and the combine leaves the UV
      // matrix as it was.
      _zwMatrixSetIdentity(&local);
      if (type == zpUVANIMLINEARKEYFRAME) {
        ZpUVAnimLinearKeyFrameApply(&local, frame);
      } else if (type == zpUVANIMPARAMKEYFRAME) {
        ZpUVAnimParamKeyFrameApply(&local, frame);
      } else if (interp->keyFrameApplyCB != nullptr) {
        interp->keyFrameApplyCB(&local, frame);
      }
      ZwMatrixTransform(ext->uv[n], &local, zwCOMBINEPRECONCAT);
    }
  }
  // Either pointer may still be null here, when no node has driven that matrix yet.
  ZpMatFXMaterialSetUVTransformMatrices(material, ext->uv[0], ext->uv[1]);
}

ZpMaterial* AdvanceMaterial(ZpMaterial* material, void* data) {
  if (ZpMaterialUVAnimExists(material) == 0) return material;
  ZpUVAnimMaterialExtension* ext = _zpUVAnimMaterialExtension(material);
  if (ext == nullptr) return material;
  const float seconds = *static_cast<const float*>(data);
  // Adding and subtracting time are separate engine calls that take a magnitude: a step of -0.5
  // goes to the second one as 0.5.
  if (seconds >= 0.0f) {
    ZpMaterialUVAnimAddAnimTime(material, seconds);
  } else {
    ZpMaterialUVAnimSubAnimTime(material, -seconds);
  }
  RebuildUVMatrices(material, ext);
  return material;
}

const ZwCamera* CurrentCamera() {
  return ZwEngineInstance != nullptr ? static_cast<const ZwCamera*>(ZwEngineInstance->currentCamera) : nullptr;
}

// Alpha test always; source-alpha blending for a translucent clump.
bool SetUpDraw(ZpAtomic* atomic) {
  ZpDeviceRenderStateSet(kRSAlphaTestFunction, Value(kAlphaTestAlways));
  const MeshPluginClumpData* clump = ClumpData(atomic);
  const bool translucent = clump != nullptr && (clump->uiFlags & MESHCLUMP_TRANSLUCENT) != 0;
  if (translucent) {
    ZpDeviceRenderStateSet(kRSSrcBlend, Value(kBlendSrcAlpha));
    ZpDeviceRenderStateSet(kRSDestBlend, Value(kBlendInvSrcAlpha));
  }
  return translucent;
}

void FinishDraw(bool translucent) {
  if (!translucent) return;
  // After a translucent draw the blend pair ends as source alpha over inverse source alpha,
  // whatever the draw itself set. An opaque draw returns above and leaves the blend states alone.
  ZpDeviceRenderStateSet(kRSSrcBlend, Value(kBlendSrcAlpha));
  ZpDeviceRenderStateSet(kRSDestBlend, Value(kBlendInvSrcAlpha));
}

}  // namespace

Mesh::~Mesh() {
  // Leaving the list comes first, so that UpdateAllMeshes cannot reach a mesh whose clump is gone.
  RemoveFromUpdateList(this);
  DestroyObjects();
}

void Mesh::DestroyObjects() {
  if ((m_Flags & kFlagFromImage) == 0) {
    if (m_Clump != nullptr) PXD::ClumpHelper::Destroy(m_Clump);
    if (m_UvAnimDict != nullptr) ZtDictDestroy(m_UvAnimDict);
    // With both pointers cleared, the destructor can follow an explicit DestroyObjects without
    // destroying anything twice.
    m_Clump = nullptr;
    m_UvAnimDict = nullptr;
  }
  // Only an image's clump can still be set here. Its pointer is kept, and a repeated call does no
  // harm because each notification is cleared once it has run.
  if (m_Clump != nullptr) NotifyAtomics(m_Clump);
  _zwFrameSyncDirty();
}

void Mesh::BindImage(ZpClump* clump, ZtDict* dict, const std::uint8_t* image) {
  m_Clump = clump;
  // The mark sits on the clump, not the mesh, so ClumpDestroy can recognise an image clump from
  // its pointer alone.
  if (MeshPluginClumpData* data = MeshPlugin_GetClumpData(clump)) data->uiFlags |= MESHCLUMP_IN_IMAGE;
  m_UvAnimDict = dict;
  if (dict != nullptr) {
    m_Flags |= kFlagUVAnimated;
    // With eight meshes listed, a ninth is left out but keeps its animated flag, so it moves only
    // if someone calls Update on it directly.
    if (g_MeshUpdateList.m_size < kMeshUpdateListSize) g_MeshUpdateList.Add(this);
  }
  m_Flags |= kFlagFromImage;
  m_pImage = image;
}

bool Mesh::ClumpDestroy(ZpClump* clump) {
  if (clump == nullptr) return true;
  if (ClumpLivesInImage(clump)) {
    NotifyAtomics(clump);
    _zwFrameSyncDirty();
    return true;
  }
  return ZpClumpDestroy(clump) != 0;
}

void Mesh::NotifyAtomicDestroy(ZpAtomic* atomic) {
  ZpGeometry* geometry = atomic->geometry;
  if (geometry == nullptr || ZpSkinGeometryGetSkin(geometry) == nullptr) return;
  ZwResEntry* entry = geometry->repEntry;
  if (entry == nullptr || entry->destroyNotify == nullptr) return;
  ZwResEntryDestroyNotify notify = entry->destroyNotify;
  notify(entry);
  // Cleared so that it runs once, even when several atomics share the geometry or the clump is
  // notified again.
  entry->destroyNotify = nullptr;
}

void Mesh::Update(float seconds) {
  if ((m_Flags & kFlagUVAnimated) == 0 || m_Clump == nullptr) return;
  ZpClumpForAllAtomics(
      m_Clump,
      [](ZpAtomic* atomic, void* data) {
        if (atomic->geometry != nullptr) ZpGeometryForAllMaterials(atomic->geometry, &AdvanceMaterial, data);
        return atomic;
      },
      &seconds);
}

void Mesh::UpdateAllMeshes(float seconds) {
  for (std::uint32_t i = 0; i < g_MeshUpdateList.m_size; ++i) g_MeshUpdateList.m_arr[i]->Update(seconds);
}

void Mesh::EnableManualUpdate() {
  m_Flags |= kFlagManualUpdate;
  // Left on the list, the mesh would be advanced twice a tick, by UpdateAllMeshes and by its
  // owner.
  RemoveFromUpdateList(this);
}

void Mesh::InitRvlCompressedFormat() {
  // Filled again, the formats would lose the references geometries hold.
  static bool s_filled = false;
  if (s_filled) return;
  s_filled = true;
  InitCompressedFormat(&gCompressVertexFormat.mStaticFmt, GX_F32, 0, 9);
  // Twelve fraction bits give positions steps of 1/4096 and a range from -8 to just under 8; a
  // skin reaching beyond that needs the float format below.
  InitCompressedFormat(&gCompressVertexFormat.mSmallSkinFmt, GX_S16, 12, 11);
  InitCompressedFormat(&gCompressVertexFormat.mLargeSkinFmt, GX_F32, 0, 11);
}

void Mesh::SetVertexFormat(ZpGeometry* geometry) {
  InitRvlCompressedFormat();
  ZpGameCubeVtxFmt* fmt = &gCompressVertexFormat.mStaticFmt;
  if (ZpSkinGeometryGetSkin(geometry) != nullptr) {
    const auto* data = reinterpret_cast<const MeshPluginGeometryData*>(
        giMeshPluginGeometryDataOffset > 0 ? reinterpret_cast<const char*>(geometry) + giMeshPluginGeometryDataOffset
                                           : nullptr);
    // A skinned geometry without plug-in data falls back to the small format.
    fmt = data != nullptr && (data->uiFlags & MESHGEOM_LARGE_SKIN) != 0 ? &gCompressVertexFormat.mLargeSkinFmt
                                                                        : &gCompressVertexFormat.mSmallSkinFmt;
  }
  ZpGameCubeGeometrySetVtxFmt(geometry, fmt);
}

void Mesh::SetClumpToUseCompressedFormat(ZpClump* clump) {
  ZpClumpForAllAtomics(
      clump,
      [](ZpAtomic* atomic, void*) {
        if (atomic->geometry != nullptr) SetVertexFormat(atomic->geometry);
        return atomic;
      },
      nullptr);
}

std::uint32_t GetSortedAlphaKey(float z, std::uint32_t priority) {
  // Depth 10 gives 256 x 1034 = 264704, and with priority 0 the key is 264704 x 256 = 67764224.
  // Depths at or below -1024 all become 0, and the priority byte separates atomics of equal depth.
  float v = 256.0f * (z + 1024.0f);
  if (!(v > 0.0f)) v = 0.0f;  // NaN counts as nearest
  // 8388607 is 23 bits, so the shift by 8 still fits in 32. Depths beyond about 31744 share this
  // value.
  if (v > 8388607.0f) v = 8388607.0f;
  return (static_cast<std::uint32_t>(v) << 8) | (priority & 0xFF);
}

float GetCameraZ(ZpAtomic* atomic, const ZwCamera* camera) {
  const ZwSphere* sphere = ZpAtomicGetWorldBoundingSphere(atomic);
  ZwFrame* frame = ZwCameraGetFrame(camera);
  if (sphere == nullptr || frame == nullptr) return 0.0f;
  const ZwMatrix* view = ZwFrameGetLTM(frame);
  const ZwV3d d{sphere->center.x - view->pos.x, sphere->center.y - view->pos.y, sphere->center.z - view->pos.z};
  // Projects the offset onto the view direction, so a centre behind the camera gives a negative
  // depth. From (0,0,5) looking along (0,0,1), a centre at (3,0,12) has depth 7.
  return d.x * view->at.x + d.y * view->at.y + d.z * view->at.z;
}

void ZpShaderSetDisplayListLayer(ZpAtomic* atomic, std::uint32_t clumpId) {
  MeshPluginGeometryData* data = MeshPlugin_GetGeometryData(atomic);
  if (data == nullptr) return;
  const bool skinned = ZpSkinGeometryGetSkin(atomic->geometry) != nullptr;
  // The order decides when several flags are set: water wins over sorted alpha, and that over
  // overlay. With none set, the layer already stored stands.
  if ((data->uiFlags & MESHGEOM_WATER) != 0) {
    data->uiLayer = ZpShaderLayer_Water;
    // The priority's low byte moves to the top, above the upper 24 bits of the shader hash:
    // priority 0x02 and hash 0xAABBCCDD give 0x02AABBCC. It relies on uiPriority still holding its
    // initial value.
    data->uiPriority = ((data->uiPriority & 0xFF) << 24) | (ZpShaderGetShaderHash(atomic) >> 8);
  } else if ((data->uiFlags & MESHGEOM_SORTED_ALPHA) != 0) {
    data->uiLayer = ZpShaderLayer_SortedAlpha;
  } else if ((data->uiFlags & MESHGEOM_OVERLAY) != 0) {
    data->uiLayer = ZpShaderLayer_Overlay;
  }
  if (data->uiLayer == ZpShaderLayer_Opaque) {
    // Masking to 24 bits keeps the id clear of the skin bit: a skinned atomic of clump 0x123456
    // gets 0x10123456.
    data->uiPriority = clumpId & 0xFFFFFF;
    if (skinned) {
      data->uiPriority |= kOpaqueSkinKeyBit;
      data->uiLayer = ZpShaderLayer_OpaqueSkins;
    }
  }
  if (data->uiLayer == ZpShaderLayer_Overlay && skinned) data->uiLayer = ZpShaderLayer_OverlaySkins;
}

ZpAtomic* Mesh::AtomicCallbackRender(ZpAtomic* atomic) {
  const ZwCamera* camera = CurrentCamera();
  ZpDisplayList* list = camera != nullptr ? ZpDisplayListGetCameraDisplayList(camera) : nullptr;
  if (list == nullptr) return AtomicDefaultRenderCallBack(atomic);
  MeshPluginGeometryData* geometry = MeshPlugin_GetGeometryData(atomic);
  // Hidden atomics, and those without geometry data, are skipped but still returned as if handled.
  if (geometry == nullptr || (geometry->uiFlags & MESHGEOM_HIDDEN) != 0) return atomic;
  unsigned int layer = geometry->uiLayer;
  if (MeshPluginClumpData* clump = ClumpData(atomic)) {
    clump->uiRenderFrame = s_FrameCounter;
    // Overrides the layer for this queueing only; the geometry's stored layer is untouched.
    if ((clump->uiFlags & MESHCLUMP_TRANSLUCENT) != 0) layer = ZpShaderLayer_SortedAlpha;
  }
  // Depth changes with the camera, so the sorted-alpha key is worked out at each queueing, while
  // other layers reuse the stored one.
  const std::uint32_t key =
      layer == ZpShaderLayer_SortedAlpha ? GetSortedAlphaKey(GetCameraZ(atomic, camera), 0) : geometry->uiPriority;
  ZpDisplayListExecuteCallBack execute = &AtomicCallbackExecute;
  ZpDisplayListReleaseCallBack release = &AtomicCallbackRelease;
  // An atomic can replace either callback on its own; the other keeps its default.
  if (const TULMAtomicPluginData* own = TULMAtomicPlugin_GetData(atomic)) {
    if (own->pExecuteCallback != nullptr) execute = own->pExecuteCallback;
    if (own->pReleaseCallback != nullptr) release = own->pReleaseCallback;
  }
  ZpDisplayListAddElement(list, atomic, execute, release, layer, key);
  return atomic;
}

int AtomicCallbackExecute(void* data) {
  auto* atomic = static_cast<ZpAtomic*>(data);
  const bool translucent = SetUpDraw(atomic);
  std::uint32_t fog = 0;
  ZpDeviceRenderStateGet(kRSFogEnable, &fog);
  const Modules::ZoneWorld* world = Modules::ZoneWorld::GetSingletonPtr();
  const bool worldFog = world != nullptr && world->mFogSettings[Modules::eFogSet_World].m_eFogType != 0;
  // World fog applies to this draw only: the state read above is put back afterwards, so later
  // list elements see what was set before.
  ZpDeviceRenderStateSet(kRSFogEnable, Value(worldFog ? 1 : 0));
  AtomicDefaultRenderCallBack(atomic);
  ZpDeviceRenderStateSet(kRSFogEnable, Value(fog));
  FinishDraw(translucent);
  return 1;
}

bool Mesh::AtomicCallbackExecuteDirect(ZpAtomic* atomic) {
  // Unlike the queued path, this one leaves the fog state as the caller set it.
  const bool translucent = SetUpDraw(atomic);
  const bool drawn = AtomicDefaultRenderCallBack(atomic) != nullptr;
  FinishDraw(translucent);
  return drawn;
}

// Queueing passes just the atomic's pointer and allocates nothing for it here, so there is nothing
// to give back.
void AtomicCallbackRelease(void*) {}

}  // namespace TULM
