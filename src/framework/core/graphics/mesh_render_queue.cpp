/*
 * Sends mesh atomics through a camera's draw list in two phases. At setup, the geometry's flags
 * settle a layer and a key, which are stored in its plug-in record. While rendering, the render
 * callback reads that record, lets a translucent clump override the layer, and queues the atomic
 * with an execute and a release callback. The execute callback later draws it under its own fog
 * and blend states. Setup therefore has to come before the first queuing.
 */
#include "framework/core/graphics/mesh_render_queue.h"

#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/skin.h"
#include "engine/driver/dl_texture.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/shader.h"
#include "framework/core/graphics/zone_world.h"

namespace TULM {
namespace {

using namespace Framework;

// Render states travel as pointer-sized values, so the number is widened to pointer width before
// the cast.
void* Value(std::uint32_t v) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(v)); }

bool Translucent(ZpAtomic* atomic) {
  ZpClump* clump = ZpAtomicGetClump(atomic);
  const MeshPluginClumpData* data = clump != nullptr ? MeshPlugin_GetClumpData(clump) : nullptr;
  return data != nullptr && (data->uiFlags & MESHCLUMP_TRANSLUCENT) != 0;
}

void SourceAlphaBlend() {
  _zwDlSetRenderState(zwDlRSSRCBLEND, Value(5));
  _zwDlSetRenderState(zwDlRSDESTBLEND, Value(6));
}

}  // namespace

// Clamping comes before the cast because converting an out-of-range float to an integer is
// undefined. The depth limit, 2^23 - 1, keeps the shifted key within 31 bits. For example, z = 10
// with priority 3 gives depth 264704 and key 67764227.
std::uint32_t GetSortedAlphaKey(float z, std::uint32_t priority) {
  const float v = 256.0f * (z + 1024.0f);
  // NaN sorts nearest.
  const std::uint32_t depth = !(v > 0.0f) ? 0u : v >= 8388607.0f ? 8388607u : static_cast<std::uint32_t>(v);
  return depth << 8 | (priority & 0xFF);
}

// Projects the camera-to-centre offset on the at vector, so points behind the camera come out
// negative. Without a sphere or a frame the result is 0.
float GetCameraZ(ZpAtomic* atomic, const ZwCamera* camera) {
  const ZwSphere* sphere = ZpAtomicGetWorldBoundingSphere(atomic);
  ZwFrame* frame = ZwCameraGetFrame(camera);
  if (sphere == nullptr || frame == nullptr) return 0.0f;
  const ZwMatrix* m = ZwFrameGetLTM(frame);
  return (sphere->center.x - m->pos.x) * m->at.x + (sphere->center.y - m->pos.y) * m->at.y +
         (sphere->center.z - m->pos.z) * m->at.z;
}

void ZpShaderSetDisplayListLayer(ZpAtomic* atomic, std::uint32_t clumpId) {
  MeshPluginGeometryData* data = MeshPlugin_GetGeometryData(atomic);
  if (data == nullptr) return;
  const bool skinned = ZpSkinGeometryGetSkin(ZpAtomicGetGeometry(atomic)) != nullptr;
  // Water wins over sorted alpha, and sorted alpha over overlay. With none of these flags the
  // layer already in the record stands.
  if ((data->uiFlags & MESHGEOM_WATER) != 0) {
    data->uiLayer = ZpShaderLayer_Water;
    // Priority 2 with hash 0xAABBCCDD gives 0x02AABBCC. This overwrites the low byte it reads, so
    // a second call on the same geometry would yield a different key.
    data->uiPriority = (data->uiPriority & 0xFF) << 24 | ZpShaderGetShaderHash(atomic) >> 8;
  } else if ((data->uiFlags & MESHGEOM_SORTED_ALPHA) != 0) {
    data->uiLayer = ZpShaderLayer_SortedAlpha;
  } else if ((data->uiFlags & MESHGEOM_OVERLAY) != 0) {
    data->uiLayer = ZpShaderLayer_Overlay;
  }
  if (data->uiLayer == ZpShaderLayer_Opaque) {
    data->uiPriority = clumpId & 0xFFFFFF;
    if (skinned) {
      // The bit lies above the 24-bit id: clump 0x123 becomes 0x10000123.
      data->uiPriority |= kOpaqueSkinKeyBit;
      data->uiLayer = ZpShaderLayer_OpaqueSkins;
    }
  } else if (data->uiLayer == ZpShaderLayer_Overlay && skinned) {
    data->uiLayer = ZpShaderLayer_OverlaySkins;
  }
}

ZpAtomic* AtomicCallbackRender(ZpAtomic* atomic) {
  auto* camera = static_cast<ZwCamera*>(ZwEngineInstance->currentCamera);
  ZpDisplayList* list = camera != nullptr ? ZpDisplayListGetCameraDisplayList(camera) : nullptr;
  if (list == nullptr) return AtomicDefaultRenderCallBack(atomic);
  const MeshPluginGeometryData* geometry = MeshPlugin_GetGeometryData(atomic);
  // Leaves before the stamp below, so a hidden geometry does not refresh its clump's render frame.
  if (geometry != nullptr && (geometry->uiFlags & MESHGEOM_HIDDEN) != 0) return atomic;
  unsigned int layer = geometry != nullptr ? geometry->uiLayer : static_cast<unsigned int>(ZpShaderLayer_Opaque);
  if (ZpClump* clump = ZpAtomicGetClump(atomic)) {
    if (MeshPluginClumpData* data = MeshPlugin_GetClumpData(clump)) {
      data->uiRenderFrame = Mesh::s_FrameCounter;
      if ((data->uiFlags & MESHCLUMP_TRANSLUCENT) != 0) layer = ZpShaderLayer_SortedAlpha;
    }
  }
  // Must follow the translucency override: an atomic moved to sorted alpha needs a depth from the
  // current camera, not its stored key.
  const std::uint32_t key = layer == ZpShaderLayer_SortedAlpha ? GetSortedAlphaKey(GetCameraZ(atomic, camera), 0)
                            : geometry != nullptr                ? geometry->uiPriority
                                                                 : 0;
  const TULMAtomicPluginData* data = TULMAtomicPlugin_GetData(atomic);
  // Each callback falls back to its default separately, so a record may replace just one.
  ZpDisplayListExecuteCallBack execute =
      data != nullptr && data->pExecuteCallback != nullptr ? data->pExecuteCallback : &AtomicCallbackExecute;
  ZpDisplayListReleaseCallBack release =
      data != nullptr && data->pReleaseCallback != nullptr ? data->pReleaseCallback : &AtomicCallbackRelease;
  ZpDisplayListAddElement(list, atomic, execute, release, layer, key);
  return atomic;
}

int AtomicCallbackExecute(void* object) {
  auto* atomic = static_cast<ZpAtomic*>(object);
  _zwDlSetRenderState(zwDlRSALPHATESTFUNCTION, Value(8));
  const bool translucent = Translucent(atomic);
  if (translucent) SourceAlphaBlend();
  std::uint32_t fog = 0;
  // Read before it is overwritten, so that the previous fog state can be put back after the draw.
  _zwDlGetRenderState(zwDlRSFOGENABLE, &fog);
  const auto* world = Modules::ZoneWorld::GetSingletonPtr();
  const bool fogged = world != nullptr && world->mFogSettings[Modules::eFogSet_World].m_eFogType != 0;
  _zwDlSetRenderState(zwDlRSFOGENABLE, Value(fogged ? 1 : 0));
  AtomicDefaultRenderCallBack(atomic);
  _zwDlSetRenderState(zwDlRSFOGENABLE, Value(fog));
  if (translucent) SourceAlphaBlend();
  return 1;
}

// Queuing takes no reference on the atomic here, so there is nothing to give back.
void AtomicCallbackRelease(void*) {}

}  // namespace TULM
