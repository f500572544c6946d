#include "framework/core/graphics/zone_mesh.h"

#include <cmath>

#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "engine/core/material_effects.h"
#include "foundation/hash.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/graphics/device_render_state.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/primitives.h"
#include "framework/core/graphics/zone_packet_format.h"
#include "framework/core/graphics/zone_plugin.h"
#include "framework/core/graphics/zone_world.h"
#include "framework/core/resource_manager.h"
#include "framework/core/scene_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "platform/debug/debug_channel.h"

namespace TULM {

namespace {

constexpr std::uint32_t kMeshResourceType = Common::HashString_SDBM("TULM_MESH");
constexpr std::int32_t kAlphaOpaque = 255;
constexpr std::uint32_t kFadeAlphaReference = 128;

// Render-state values of the engine's device.
void* State(std::uint32_t value) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value)); }

std::uint32_t GetState(std::int32_t state) {
  std::uint32_t value = 0;
  ZpDeviceRenderStateGet(state, &value);
  return value;
}

ZwV3d CameraPosition(ZwCamera* camera) {
  ZwFrame* frame = camera != nullptr ? ZwCameraGetFrame(camera) : nullptr;
  return frame != nullptr ? ZwFrameGetLTM(frame)->pos : ZwV3d{0.0f, 0.0f, 0.0f};
}

float Distance(const ZwV3d& a, const ZwV3d& b) {
  const ZwV3d d{a.x - b.x, a.y - b.y, a.z - b.z};
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

ZpAtomic* AddAtomic(ZpAtomic* atomic, void* zoneMesh) {
  ZoneMesh::AddAtomicToWorld(atomic, static_cast<ZoneMesh*>(zoneMesh));
  return atomic;
}

}  // namespace

ZoneMesh::ZoneMesh(const PXD::CAttributePacket& packet, Type type) : Base(packet), m_iType(type) {
  Modules::ZoneWorld* world = Modules::ZoneWorld::GetSingletonPtr();
  // The zone world keeps the table the zone meshes register in; without it a
  // zone mesh would draw untracked and never be deleted.
  if (world == nullptr || !world->HasZoneMeshTable()) {
    Modules::ZoneWorld::ReportChannel().Print(
        "ZoneMesh 0x%08X: no zone world to register with; the zone mesh is refused\n",
        packet.GetInstanceId().m_data[0]);
    return;
  }
  if (CreateAtomicsInWorldFromResources(packet) < 1) return;
  m_bInitialized = 1;
  ZwV3d centre{0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
  float visible = 0.0f;
  if (s_zdFn != nullptr && s_zdFn(*this, centre, radius, visible)) {
    m_sBoundingSphere = ZwSphere{centre, radius};
    m_fVisibleDistance = visible;
  }
  world->AddZoneMesh(this);
}

ZoneMesh::~ZoneMesh() {
  // Out of the table even when it was put there by hand: no pointer to it stays.
  if (Modules::ZoneWorld* world = Modules::ZoneWorld::GetSingletonPtr()) world->RemoveZoneMesh(this);
  if (m_bInitialized == 0) return;
  if (m_iType == ZONEMESH_TYPE_STANDARD) {
    if (SceneManager* scene = SceneManager::GetSingletonPtr()) scene->EnableZoneRender(m_GUID, false);
  }
  if (m_pClump != nullptr) {
    ZpClumpForAllAtomics(
        m_pClump,
        [](ZpAtomic* atomic, void* self) -> ZpAtomic* {
          Modules::ZonePluginData* zone = Modules::ZonePlugin_GetData(atomic);
          if (zone != nullptr && zone->opZoneMesh == self) zone->opZoneMesh = nullptr;
          return atomic;
        },
        this);
  }
}

std::int32_t ZoneMesh::CreateAtomicsInWorldFromResources(const PXD::CAttributePacket& packet) {
  PXD::CResource* resource = PXD::CSystemCommands::FindFirstResource(packet);
  if (resource == nullptr) return 0;
  // Other resources are metamodels, shown through a zone-mesh entity; this
  // host builds zone meshes from mesh images only.
  if (resource->GetTypeID() != kMeshResourceType) return 0;
  auto* clump = static_cast<ZpClump*>(resource->m_pResData);
  if (clump == nullptr) return 0;
  m_pClump = clump;
  const std::int32_t count = CreateAtomicsInWorldFromClump(clump);
  m_GUID = resource->GetGuid();
  if (m_iType == ZONEMESH_TYPE_STANDARD) {
    if (SceneManager* scene = SceneManager::GetSingletonPtr()) {
      ZpClump* clumps[1] = {clump};
      scene->ResolveBSPWorldAtomicPtrs(m_GUID, clumps, 1, this);
      scene->EnableZoneRender(m_GUID, true);
    }
  }
  return count;
}

std::int32_t ZoneMesh::CreateAtomicsInWorldFromClump(ZpClump* clump) {
  ZpClumpForAllAtomics(clump, &AddAtomic, this);
  return ZpClumpGetNumAtomics(clump);
}

void ZoneMesh::AddAtomicToWorld(ZpAtomic* atomic, ZoneMesh* zoneMesh) {
  if (Framework::TULMAtomicPluginData* data = Framework::TULMAtomicPlugin_GetData(atomic)) {
    data->pLightingContext = nullptr;
    data->pExecuteCallback = &ExecuteDisplayElement;
    data->pReleaseCallback = &ReleaseDisplayElement;
  }
  ZwFrame* frame = ZpAtomicGetFrame(atomic);
  if (frame == nullptr) {
    frame = ZwFrameCreate();
    if (frame != nullptr) ZpAtomicSetFrame(atomic, frame);
  }
  if (Modules::ZonePluginData* zone = Modules::ZonePlugin_GetData(atomic)) {
    zone->opZoneMesh = zoneMesh;
    zone->sTranslation = frame != nullptr ? ZwFrameGetMatrix(frame)->pos : ZwV3d{0.0f, 0.0f, 0.0f};
  }
}

int ZoneMesh::ExecuteDisplayElement(void* atomic) {
  auto* a = static_cast<ZpAtomic*>(atomic);
  Modules::ZonePluginData* zone = Modules::ZonePlugin_GetData(a);
  if (zone != nullptr && zone->opZoneMesh != nullptr) zone->opZoneMesh->RenderAtomic(a);
  return 1;
}

void ZoneMesh::ReleaseDisplayElement(void*) {}

void ZoneMesh::SetMaterialRenderState(ZpAtomic*) {}
void ZoneMesh::ResetMaterialRenderState(ZpAtomic*) {}

void ZoneMesh::RenderAtomic(ZpAtomic* atomic) {
  SetMaterialRenderState(atomic);
  AtomicDefaultRenderCallBack(atomic);
}

float ZoneMesh::ComputeDistanceFromCamera(ZwCamera* camera) {
  const float d = Distance(CameraPosition(camera), m_sBoundingSphere.center);
  m_fDistanceFromCamera = d - m_sBoundingSphere.radius;
  m_eViewTest = 1;
  return d;
}

void ZoneMesh::Update(float) {}

}  // namespace TULM

namespace TULM::Modules {

// --- ZoneRender ---

ZoneRender::ZoneRender(const PXD::CAttributePacket& packet)
    : ZoneMesh(packet, ZONEMESH_TYPE_STANDARD), m_constructTime(Time::g_elapsedTimeMSec) {
  m_AlphaVal = s_fadeTimeMSec != 0 ? 0 : kAlphaOpaque;
}

PXD::CAttributeHandler* ZoneRender::MakeNew(const PXD::CAttributePacket& packet) { return new ZoneRender(packet); }

bool ZoneRender::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return ZoneMesh::QueryInterface(interfaceId, out);
}

void ZoneRender::HandleAttributes(const PXD::CAttributePacket& packet) {
  ZoneMesh::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case ZonePacketFormat::kZoneHigherLod:
        m_oHigherLodGuid = it->GetAs_PXDGUID();
        if (ZoneWorld* world = ZoneWorld::GetSingletonPtr()) world->bLinkZoneMeshLods = true;
        break;
      case ZonePacketFormat::kZoneFoggable:
        m_uiFoggable = it->GetAs_bool() ? 1 : 0;
        break;
      case ZonePacketFormat::kZoneCanFade:
        m_uiCanFade = it->GetAs_bool() ? 1 : 0;
        break;
      case ZonePacketFormat::kZoneForceFade:
        m_uiForceFade = it->GetAs_bool() ? 1 : 0;
        break;
      case ZonePacketFormat::kZoneFadeDelta:
        m_fFadeDelta = std::fmin(it->GetAs_f32(), kMaxFadeDeltaShare * m_fVisibleDistance);
        break;
      default:
        break;
    }
  }
}

void ZoneRender::Update(float) {
  m_bFaded = false;
  std::int32_t alpha = kAlphaOpaque;
  const float band = GetFadeDelta();
  const float x = m_fDistanceFromCamera - (m_fVisibleDistance - band);
  if (x > 0.0f) {
    const float t = std::fmin(std::fmax(x / band, 0.0f), 1.0f);
    alpha = static_cast<std::int32_t>(255.0f * (1.0f - t) * (1.0f - t));
  }
  if (s_fadeTimeMSec != 0) {
    const std::uint32_t elapsed = Time::g_elapsedTimeMSec - m_constructTime;  // safe across the wrap
    if (elapsed < s_fadeTimeMSec) {
      const float u = static_cast<float>(elapsed) / static_cast<float>(s_fadeTimeMSec);
      if (u < 1.0f) alpha = static_cast<std::int32_t>(255.0f * u * u + 0.5f);
    }
  }
  m_AlphaVal = alpha;
}

void ZoneRender::SetMaterialRenderState(ZpAtomic*) {
  m_bEnableFog = 0;
  ZpDeviceRenderStateSet(zwRENDERSTATEALPHATESTFUNCTION, State(zwALPHATESTALWAYS));
  if (m_AlphaVal != kAlphaOpaque) {
    m_bFaded = true;
    ZpDeviceRenderStateSet(zwRENDERSTATESRCBLEND, State(zwBLENDSRCALPHA));
    ZpDeviceRenderStateSet(zwRENDERSTATEDESTBLEND, State(zwBLENDINVSRCALPHA));
    ZpDeviceRenderStateSet(zwRENDERSTATEALPHATESTFUNCTION, State(zwALPHATESTGREATEREQUAL));
    ZpDeviceRenderStateSet(zwRENDERSTATEALPHATESTFUNCTIONREF, State(kFadeAlphaReference));
  }
  m_bEnableFog = static_cast<std::int32_t>(GetState(zwRENDERSTATEFOGENABLE));
  if (const ZoneWorld* world = ZoneWorld::GetSingletonPtr()) {
    ZpDeviceRenderStateSet(zwRENDERSTATEFOGENABLE,
                           State(world->mFogSettings[eFogSet_World].m_eFogType != 0 ? 1 : 0));
  }
}

void ZoneRender::ResetMaterialRenderState(ZpAtomic*) {
  ZpDeviceRenderStateSet(zwRENDERSTATEFOGENABLE, State(static_cast<std::uint32_t>(m_bEnableFog)));
  if (m_bFaded) {
    m_bFaded = false;
    ZpDeviceRenderStateSet(zwRENDERSTATESRCBLEND, State(zwBLENDSRCALPHA));
    ZpDeviceRenderStateSet(zwRENDERSTATEDESTBLEND, State(zwBLENDINVSRCALPHA));
    ZpDeviceRenderStateSet(zwRENDERSTATEALPHATESTFUNCTION, State(zwALPHATESTALWAYS));
  }
}

void ZoneRender::RenderAtomic(ZpAtomic* atomic) {
  ZoneMesh::RenderAtomic(atomic);
  ResetMaterialRenderState(atomic);
}

// --- SkyboxRender ---

SkyboxRender::SkyboxRender(const PXD::CAttributePacket& packet) : ZoneMesh(packet, ZONEMESH_TYPE_SKYBOX) {
  SetupMeshPluginData();
  SceneManager* scene = SceneManager::GetSingletonPtr();
  if (GetClump() == nullptr || scene == nullptr) return;
  m_pSceneObj = scene->CreateSceneObject();
  if (m_pSceneObj == nullptr) return;
  m_pSceneObj->m_pObjInterface = static_cast<ISceneLinkableObj*>(this);
  m_pSceneObj->m_typeID = RENDER_OBJ_TYPE_DISTANT_OBJECTS;
  m_pSceneObj->m_flags |= SceneObj::kExcluded;
  Primitives::Convert(GetClump(), m_pSceneObj->m_worldBoundingSphere);
  scene->AddObjToScene(*m_pSceneObj);
}

SkyboxRender::~SkyboxRender() {
  if (m_pSceneObj == nullptr) return;
  if (SceneManager* scene = SceneManager::GetSingletonPtr()) {
    scene->ReleaseSceneObject(*m_pSceneObj);
  } else {
    delete m_pSceneObj;
  }
  m_pSceneObj = nullptr;
}

void SkyboxRender::OnRender() {
  if (GetClump() == nullptr) return;
  ZpClumpForAllAtomics(
      GetClump(),
      [](ZpAtomic* atomic, void*) -> ZpAtomic* {
        if (ZpAtomicCallBackRender render = ZpAtomicGetRenderCallBack(atomic)) render(atomic);
        return atomic;
      },
      nullptr);
}

PXD::CAttributeHandler* SkyboxRender::MakeNew(const PXD::CAttributePacket& packet) {
  return new SkyboxRender(packet);
}

bool SkyboxRender::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return ZoneMesh::QueryInterface(interfaceId, out);
}

void SkyboxRender::HandleAttributes(const PXD::CAttributePacket& packet) {
  ZoneMesh::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case ZonePacketFormat::kSkyHigherLod:
        m_oHigherLodGuid = it->GetAs_PXDGUID();
        if (ZoneWorld* world = ZoneWorld::GetSingletonPtr()) world->bLinkZoneMeshLods = true;
        break;
      case ZonePacketFormat::kSkyLayer:
        m_iSkyboxLayer = it->GetAs_s32() + kLayerCommandOffset;
        SetupMeshPluginData();
        break;
      case ZonePacketFormat::kSkyInfluenceX:
        m_fCameraInfluenceX = it->GetAs_f32();
        break;
      case ZonePacketFormat::kSkyInfluenceY:
        m_fCameraInfluenceY = it->GetAs_f32();
        break;
      case ZonePacketFormat::kSkyInfluenceZ:
        m_fCameraInfluenceZ = it->GetAs_f32();
        break;
      case ZonePacketFormat::kSkyZWriteDisable:
        m_uiZWriteDisable = it->GetAs_bool() ? 1 : 0;
        break;
      case ZonePacketFormat::kSkyRenderOptions:
        m_skyRenderOptions = it->GetAs_u32();
        break;
      case ZonePacketFormat::kSkyFoggable:
        m_uiFoggable = it->GetAs_bool() ? 1 : 0;
        break;
      case ZonePacketFormat::kSkyFogStart0:
        m_fpFogStart[0] = m_fFogStartFinal = it->GetAs_f32();
        break;
      case ZonePacketFormat::kSkyFogStop0:
        m_fpFogStop[0] = m_fFogStopFinal = it->GetAs_f32();
        break;
      case ZonePacketFormat::kSkyFogStart1:
        m_fpFogStart[1] = it->GetAs_f32();
        break;
      case ZonePacketFormat::kSkyFogStop1:
        m_fpFogStop[1] = it->GetAs_f32();
        break;
      default:
        break;
    }
  }
}

std::uint32_t SkyboxRender::GetSortKey() const {
  return static_cast<std::uint32_t>(m_iSkyboxLayer + (m_uiZWriteDisable == 0 ? kDepthWritingKeyOffset : 0));
}

void SkyboxRender::SetupMeshPluginData() {
  if (GetClump() == nullptr) return;
  ZpClumpForAllAtomics(
      GetClump(),
      [](ZpAtomic* atomic, void* self) -> ZpAtomic* {
        auto* sky = static_cast<SkyboxRender*>(self);
        if (Framework::MeshPluginGeometryData* geometry = Framework::MeshPlugin_GetGeometryData(atomic)) {
          geometry->uiLayer = 0;
          geometry->uiPriority = sky->GetSortKey();
        }
        if (Framework::TULMAtomicPluginData* data = Framework::TULMAtomicPlugin_GetData(atomic)) {
          data->pLightingContext = nullptr;
          data->uiAtomicFlags = static_cast<std::uint16_t>(data->uiAtomicFlags | 0x0001);
          data->pExecuteCallback = &ZoneMesh::ExecuteDisplayElement;
          data->pReleaseCallback = &ZoneMesh::ReleaseDisplayElement;
        }
        if (ZonePluginData* zone = ZonePlugin_GetData(atomic)) zone->opZoneMesh = sky;
        return atomic;
      },
      this);
}

float SkyboxRender::ComputeDistanceFromCamera(ZwCamera* camera) {
  const ZwV3d c = CameraPosition(camera);
  const ZwV3d shift{m_fCameraInfluenceX * c.x, m_fCameraInfluenceY * c.y, m_fCameraInfluenceZ * c.z};
  if (GetClump() != nullptr) {
    ZpClumpForAllAtomics(
        GetClump(),
        [](ZpAtomic* atomic, void* data) -> ZpAtomic* {
          const ZwV3d& by = *static_cast<const ZwV3d*>(data);
          ZwFrame* frame = ZpAtomicGetFrame(atomic);
          const ZonePluginData* zone = ZonePlugin_GetData(atomic);
          if (frame != nullptr && zone != nullptr) {
            ZwMatrix* m = ZwFrameGetMatrix(frame);
            m->pos = ZwV3d{zone->sTranslation.x + by.x, zone->sTranslation.y + by.y, zone->sTranslation.z + by.z};
            ZwFrameUpdateObjects(frame);
          }
          return atomic;
        },
        const_cast<ZwV3d*>(&shift));
  }
  m_eViewTest = 1;
  if (!(m_sBoundingSphere.radius > 0.0f)) {
    m_fDistanceFromCamera = 0.0f;
    return 0.0f;
  }
  const ZwSphere moved{{m_sBoundingSphere.center.x + shift.x, m_sBoundingSphere.center.y + shift.y,
                        m_sBoundingSphere.center.z + shift.z},
                       m_sBoundingSphere.radius};
  if (camera != nullptr) m_eViewTest = ZwCameraFrustumTestSphere(camera, &moved);
  const float d = Distance(c, moved.center);
  m_fDistanceFromCamera = d - moved.radius;
  return d;
}

void SkyboxRender::RenderAtomic(ZpAtomic* atomic) {
  if (m_uiVisible == 0) return;
  const std::uint32_t fogWas = GetState(zwRENDERSTATEFOGENABLE);
  const bool fogChanged = (fogWas != 0) != (m_uiFoggable != 0);
  if (fogChanged) ZpDeviceRenderStateSet(zwRENDERSTATEFOGENABLE, State(m_uiFoggable != 0 ? 1 : 0));
  if (m_uiZWriteDisable != 0) ZpDeviceRenderStateSet(zwRENDERSTATEZWRITEENABLE, State(0));
  AtomicDefaultRenderCallBack(atomic);
  if (m_uiZWriteDisable != 0) ZpDeviceRenderStateSet(zwRENDERSTATEZWRITEENABLE, State(1));
  if (fogChanged) ZpDeviceRenderStateSet(zwRENDERSTATEFOGENABLE, State(fogWas));
  if ((m_skyRenderOptions & kClearDepthAfter) != 0) {
    if (ZwCamera* camera = ZoneWorld::MainCamera()) {
      ZwCameraEndUpdate(camera);
      ZwRGBA black{0, 0, 0, 255};
      ZwCameraClear(camera, &black, zwCAMERACLEARZ);
      ZwCameraBeginUpdate(camera);
    }
  }
}

}  // namespace TULM::Modules
