/*
 * Turns a spawn packet into drawable city pieces: the packet's first resource becomes a set of
 * atomics tagged with their zone mesh, or a host entity when it is not a mesh. The draw list calls
 * ExecuteDisplayElement with an atomic, the tag leads back to the zone mesh, and its RenderAtomic
 * sets the device state, draws and puts the state back. ComputeDistanceFromCamera must run before
 * Update, because the fade is worked out from the distance it stores. Clumps stay the property of
 * their resource while a host entity belongs to the zone mesh, so teardown clears the tags in both
 * and deletes just the host.
 */
#include "framework/core/graphics/zone_mesh.h"

#include <cmath>
#include <new>

#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "engine/core/material_effects.h"
#include "foundation/hash.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/graphics/device_render_state.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/primitives.h"
#include "framework/core/graphics/zone_packet_format.h"
#include "framework/core/graphics/zone_plugin.h"
#include "framework/core/graphics/zone_world.h"
#include "framework/core/resource_manager.h"
#include "framework/core/scene_manager.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "platform/debug/debug_channel.h"

namespace TULM {

namespace {

constexpr std::uint32_t kMeshResourceType = Common::HashString_SDBM("TULM_MESH");
constexpr std::int32_t kAlphaOpaque = 255;
// Passed as the reference of the greater-or-equal alpha test while a zone fades, so pixels with an
// alpha under 128 are rejected.
constexpr std::uint32_t kFadeAlphaReference = 128;
constexpr std::uint32_t kHostPacketBytes = 1024;    // the host entity's spawn packet
constexpr std::uint32_t kHostModelCommand = 1;      // "Entity" command 1: the model's resource id

PXD::CEventId g_postSpawn;

// Registers the message at first use, so the id is valid whichever caller comes first and nothing
// depends on start-up order.
PXD::CEventId& PostSpawnMsgId() {
  if (g_postSpawn.IsNull()) PXD::CEventHandler::RegisterMsg(g_postSpawn, "iMsgPostSpawnInitialize");
  return g_postSpawn;
}

// Render-state values of the engine's device.
void* State(std::uint32_t value) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value)); }

// The value starts at 0, so a query that writes nothing reads as "off".
std::uint32_t GetState(std::int32_t state) {
  std::uint32_t value = 0;
  ZpDeviceRenderStateGet(state, &value);
  return value;
}

// A null camera, or one without a frame, counts as standing at the world origin, so callers need
// no check of their own.
ZwV3d CameraPosition(ZwCamera* camera) {
  ZwFrame* frame = camera != nullptr ? ZwCameraGetFrame(camera) : nullptr;
  return frame != nullptr ? ZwFrameGetLTM(frame)->pos : ZwV3d{0.0f, 0.0f, 0.0f};
}

float Distance(const ZwV3d& a, const ZwV3d& b) {
  const ZwV3d d{a.x - b.x, a.y - b.y, a.z - b.z};
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Adapter with the callback signature of the clump and metamodel walks. The user pointer must come
// from a ZoneMesh pointer, since it is cast straight back to one.
ZpAtomic* AddAtomic(ZpAtomic* atomic, void* zoneMesh) {
  ZoneMesh::AddAtomicToWorld(atomic, static_cast<ZoneMesh*>(zoneMesh));
  return atomic;
}

// Atomics that still name the zone mesh (data) name none.
ZpAtomic* ForgetZoneMesh(ZpAtomic* atomic, void* zoneMesh) {
  Modules::ZonePluginData* zone = Modules::ZonePlugin_GetData(atomic);
  // Cleared just where the tag is still this zone mesh: an atomic tagged since by another one
  // keeps its new owner.
  if (zone != nullptr && zone->opZoneMesh == zoneMesh) zone->opZoneMesh = nullptr;
  return atomic;
}

// The chunks of a run-time packet, written in order into one buffer.
class HostPacketBuilder {
 public:
  HostPacketBuilder(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t at)
      : m_buffer(buffer), m_capacity(capacity), m_at(at) {}
  // Gives the callback the space that is left and moves on by the bytes it reports. Starting at
  // offset 16 of 1024, a 40-byte chunk moves the offset to 56 and leaves 968 for the next. A
  // result of 0 means failure; it sticks, so later chunks are skipped and the caller needs to test
  // Ok() just once at the end.
  template <typename Build>
  void Add(Build build) {
    if (!m_ok) return;
    const std::uint32_t n = build(m_buffer + m_at, m_capacity - m_at);
    if (n == 0) m_ok = false;
    m_at += n;
  }
  bool Ok() const { return m_ok; }

 private:
  std::uint8_t* m_buffer;
  std::uint32_t m_capacity;
  std::uint32_t m_at;
  bool m_ok = true;
};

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
  // A count below 1 leaves m_bInitialized at 0 and the zone mesh out of the table. A host entity
  // counts as 1, so both kinds of resource pass the same test.
  if (CreateAtomicsInWorldFromResources(packet) < 1) return;
  m_bInitialized = 1;
  ZwV3d centre{0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
  float visible = 0.0f;
  // Asked after the resource step because that step fills in m_GUID, so the lookup receives a mesh
  // that knows its zone. Without a lookup or a match the sphere keeps radius 0 and the visible
  // distance stays unlimited.
  if (s_zdFn != nullptr && s_zdFn(*this, centre, radius, visible)) {
    m_sBoundingSphere = ZwSphere{centre, radius};
    m_fVisibleDistance = visible;
  }
  world->AddZoneMesh(this);
}

ZoneMesh::~ZoneMesh() {
  // Comes first, while this object is still intact: the destructor of a ZoneMeshEntity passes its
  // m_pMesh, which is this zone mesh, to the scene manager.
  DeleteHostEntity();
  // Out of the table even when it was put there by hand: no pointer to it stays.
  if (Modules::ZoneWorld* world = Modules::ZoneWorld::GetSingletonPtr()) world->RemoveZoneMesh(this);
  // A zone mesh shown through a host has no clump of its own and is finished here; the tags of the
  // host's atomics were cleared in DeleteHostEntity.
  if (m_bInitialized == 0 || m_pClump == nullptr) return;
  // A mesh's zone was enabled by this zone mesh; a host entity's by the host.
  if (m_iType == ZONEMESH_TYPE_STANDARD) {
    if (SceneManager* scene = SceneManager::GetSingletonPtr()) scene->EnableZoneRender(m_GUID, false);
  }
  ZpClumpForAllAtomics(m_pClump, &ForgetZoneMesh, this);
}

void ZoneMesh::DeleteHostEntity() {
  Framework::Entity* host = m_pMetaModelHostEntity.Get();
  if (host == nullptr) return;
  // The member is emptied before the delete, so anything that asks for the host during its
  // destruction gets null. The local pointer carries on the work.
  m_pMetaModelHostEntity = nullptr;
  // Image clumps outlive the instance: their atomics must not keep naming this zone mesh.
  Framework::EntityModelServices* services = Framework::Entity::GetModelServices();
  if (services != nullptr && host->GetMetaModelInstance() != nullptr)
    services->ForAllAtomics(*host->GetMetaModelInstance(), &ForgetZoneMesh, this);
  host->DeActivate();
  delete host;
}

// Returns the number of atomics shown, 1 for a host entity, or 0 when there is nothing to show.
std::int32_t ZoneMesh::CreateAtomicsInWorldFromResources(const PXD::CAttributePacket& packet) {
  PXD::CResource* resource = PXD::CSystemCommands::FindFirstResource(packet);
  if (resource == nullptr) return 0;
  // Other resources (metamodels) are shown through a host entity.
  if (resource->GetTypeID() != kMeshResourceType) {
    // m_GUID is still unset while the host is being spawned. The entity therefore registers its
    // zone under its own instance id, not under the zone mesh's m_GUID.
    if (!SpawnHostEntity(packet, *resource)) return 0;
    m_GUID = resource->GetGuid();
    return 1;
  }
  auto* clump = static_cast<ZpClump*>(resource->m_pResData);
  if (clump == nullptr) return 0;
  m_pClump = clump;
  const std::int32_t count = CreateAtomicsInWorldFromClump(clump);
  m_GUID = resource->GetGuid();
  if (m_iType == ZONEMESH_TYPE_STANDARD) {
    if (SceneManager* scene = SceneManager::GetSingletonPtr()) {
      ZpClump* clumps[1] = {clump};
      // The atomics were tagged above and the tree gets its pointers to them here, before
      // rendering of the zone is switched on, so an enabled zone finds its atomics in place.
      scene->ResolveBSPWorldAtomicPtrs(m_GUID, clumps, 1, this);
      scene->EnableZoneRender(m_GUID, true);
    }
  }
  return count;
}

// Builds a small spawn packet in a stack buffer, has the simulation manager spawn it into this
// zone mesh's stream, and keeps the resulting entity. Each failure path returns false with no host
// kept.
bool ZoneMesh::SpawnHostEntity(const PXD::CAttributePacket& packet, const PXD::CResource& resource) {
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr) return false;
  alignas(16) std::uint8_t buffer[kHostPacketBytes];
  std::uint32_t at = 0;
  PXD::CAttributePacket* hostPacket = PXD::CAttributePacket::CreateDynamic(buffer, kHostPacketBytes, &at);
  if (hostPacket == nullptr) return false;
  // A skybox needs a host with a scene object, which TakeHostSceneObject moves among the distant
  // objects. ZoneMeshEntity declines one, so it serves standard zones only.
  const char* className = m_iType == ZONEMESH_TYPE_SKYBOX ? "Entity" : "ZoneMeshEntity";
  const Common::guid128_t instanceId = packet.GetInstanceId();
  // The model's id as the packet stores ids: four big-endian words.
  std::uint8_t resourceId[16];
  for (int i = 0; i < 4; ++i) {
    // The shift runs 24, 16, 8, 0, so the high byte comes first on any processor: 0x11223344 is
    // stored as 11 22 33 44.
    const std::uint32_t w = resource.GetGuid().m_data[i];
    for (int k = 0; k < 4; ++k) resourceId[4 * i + k] = static_cast<std::uint8_t>(w >> (24 - 8 * k));
  }
  HostPacketBuilder b(buffer, kHostPacketBytes, at);
  // Chunk order matters. The first chunk names the class to create; the later class chunk names
  // "Entity" as the receiver of the model command, even when the created class is ZoneMeshEntity.
  b.Add([&](void* out, std::uint32_t cap) { return PXD::CAttributePacket::BuildCreateClassIdChunk(className, out, cap); });
  b.Add([&](void* out, std::uint32_t cap) { return PXD::CAttributePacket::BuildInstanceIdChunk(instanceId, out, cap); });
  b.Add([&](void* out, std::uint32_t cap) { return PXD::CAttributePacket::BuildClassIdChunk("Entity", out, cap); });
  b.Add([&](void* out, std::uint32_t cap) {
    return PXD::CAttributePacket::BuildCommandDataChunk(kHostModelCommand, resourceId, sizeof(resourceId), out,
                                                        nullptr, cap);
  });
  b.Add([&](void* out, std::uint32_t cap) { return PXD::CAttributePacket::BuildTerminatorChunk(out, cap); });
  Framework::Entity* host = nullptr;
  // A chunk that did not fit, or a packet that fails validation, skips the spawn; host stays null
  // and is reported below.
  if (b.Ok() && hostPacket->Validate()) {
    PXD::CAttributeHandler* handler = sim->SpawnEntity(hostPacket, m_hStream);
    host = Framework::_QueryInterface<Framework::Entity>(Framework::Base::SafeCastToBasePtr(handler),
                                                         Framework::Entity::kClassId);
    if (host == nullptr && handler != nullptr) {
      // Made by a factory that gave no entity: nothing would own it.
      handler->DeActivate();
      delete handler;
    }
  }
  // Reached on success and failure alike, and only after the spawn has finished with the packet.
  PXD::CAttributePacket::FreeDynamic(hostPacket);
  if (host == nullptr) {
    Modules::ZoneWorld::ReportChannel().Print("ZoneMesh 0x%08X: no host entity could be spawned for its resource\n",
                                              instanceId.m_data[0]);
    return false;
  }
  // The shared instance id keeps naming the zone mesh.
  sim->HideEntityFromFind(host);
  m_pMetaModelHostEntity = host;
  if (m_iType == ZONEMESH_TYPE_STANDARD) {
    if (auto* entity = Framework::_QueryInterface<Modules::ZoneMeshEntity>(host, Modules::ZoneMeshEntity::kClassId)) {
      Framework::EntityModelServices* services = Framework::Entity::GetModelServices();
      // The atomics are tagged before SetZoneMesh, because that call may hand them to the zone's
      // tree at once.
      if (services != nullptr && entity->GetMetaModelInstance() != nullptr)
        services->ForAllAtomics(*entity->GetMetaModelInstance(), &AddAtomic, this);
      entity->SetZoneMesh(this);
    }
  }
  return true;
}

std::int32_t ZoneMesh::CreateAtomicsInWorldFromClump(ZpClump* clump) {
  ZpClumpForAllAtomics(clump, &AddAtomic, this);
  return ZpClumpGetNumAtomics(clump);
}

// Safe to repeat on the same atomic: each call overwrites the callbacks, the owner and the rest
// position.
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
    // This is the rest position. SkyboxRender adds its camera shift to it on each distance update,
    // so it must be taken before the atomic is moved.
    zone->sTranslation = frame != nullptr ? ZwFrameGetMatrix(frame)->pos : ZwV3d{0.0f, 0.0f, 0.0f};
  }
}

int ZoneMesh::ExecuteDisplayElement(void* atomic) {
  auto* a = static_cast<ZpAtomic*>(atomic);
  Modules::ZonePluginData* zone = Modules::ZonePlugin_GetData(a);
  // The tag is read at draw time, so an atomic whose zone mesh has been forgotten draws nothing.
  if (zone != nullptr && zone->opZoneMesh != nullptr) zone->opZoneMesh->RenderAtomic(a);
  return 1;
}

void ZoneMesh::ReleaseDisplayElement(void*) {}

void ZoneMesh::SetMaterialRenderState(ZpAtomic*) {}
void ZoneMesh::ResetMaterialRenderState(ZpAtomic*) {}

void ZoneMesh::RenderAtomic(ZpAtomic* atomic) {
  // A virtual call, so a subclass's state is set here. The matching reset is not made here;
  // ZoneRender::RenderAtomic adds it after this method returns.
  SetMaterialRenderState(atomic);
  AtomicDefaultRenderCallBack(atomic);
}

// With the camera 100 units from the centre of a sphere of radius 30, it stores 70 and returns
// 100. The stored value is negative while the camera is inside the sphere.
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
  // With a fade-in configured the zone starts invisible, so a draw that comes before the first
  // Update does not show it at full strength.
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
        // Only the id is kept here, as the other zone mesh may not exist yet; the flag tells the
        // zone world that there are links to make.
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
        // The cap keeps the fade band within the last fifth of the visible distance: for a
        // distance of 100 a requested 32 becomes 20. The visible distance was set in the base
        // constructor, before attributes are handled.
        m_fFadeDelta = std::fmin(it->GetAs_f32(), kMaxFadeDeltaShare * m_fVisibleDistance);
        break;
      default:
        break;
    }
  }
  // The host entity is set up at once, not at its stream's post-spawn.
  if (Framework::Entity* host = GetMetaModelHostEntity()) {
    // Sent only while the host is linked to the message. A further post-spawn does no harm to a
    // ZoneMeshEntity, which registers with its zone once.
    if (host->IsLinked(PostSpawnMsgId())) PXD::CEventHandler::SendMsgToEventHandler(PostSpawnMsgId(), host);
  }
}

// Uses m_fDistanceFromCamera as last stored, so the distance must be computed first.
void ZoneRender::Update(float) {
  m_bFaded = false;
  std::int32_t alpha = kAlphaOpaque;
  const float band = GetFadeDelta();
  // x is how far the sphere's surface lies inside the fade band; at or below 0 the zone is fully
  // shown. With no distance limit x stays negative and this fade never starts.
  const float x = m_fDistanceFromCamera - (m_fVisibleDistance - band);
  if (x > 0.0f) {
    const float t = std::fmin(std::fmax(x / band, 0.0f), 1.0f);
    // The square makes the fade fall quickly at first. With a visible distance of 500, a band of
    // 32 and a distance of 484, x is 16, t is 0.5 and alpha is 63.
    alpha = static_cast<std::int32_t>(255.0f * (1.0f - t) * (1.0f - t));
  }
  if (s_fadeTimeMSec != 0) {
    const std::uint32_t elapsed = Time::g_elapsedTimeMSec - m_constructTime;  // safe across the wrap
    if (elapsed < s_fadeTimeMSec) {
      const float u = static_cast<float>(elapsed) / static_cast<float>(s_fadeTimeMSec);
      // Replaces the distance alpha instead of combining with it. Halfway through a 1000 ms fade u
      // is 0.5 and alpha is 64; once the time is up the distance alone decides.
      if (u < 1.0f) alpha = static_cast<std::int32_t>(255.0f * u * u + 0.5f);
    }
  }
  m_AlphaVal = alpha;
}

// Must be paired with ResetMaterialRenderState, which relies on m_bFaded and m_bEnableFog as left
// here.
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
  // The current fog state is saved before it is overwritten. Without a zone world fog is left
  // alone, and the reset writes the same value back.
  m_bEnableFog = static_cast<std::int32_t>(GetState(zwRENDERSTATEFOGENABLE));
  if (const ZoneWorld* world = ZoneWorld::GetSingletonPtr()) {
    ZpDeviceRenderStateSet(zwRENDERSTATEFOGENABLE,
                           State(world->mFogSettings[eFogSet_World].m_eFogType != 0 ? 1 : 0));
  }
}

void ZoneRender::ResetMaterialRenderState(ZpAtomic*) {
  ZpDeviceRenderStateSet(zwRENDERSTATEFOGENABLE, State(static_cast<std::uint32_t>(m_bEnableFog)));
  // Blending and the alpha test go back to fixed values, not saved ones, and only if this draw
  // changed them. Clearing the flag makes a second reset skip them.
  if (m_bFaded) {
    m_bFaded = false;
    ZpDeviceRenderStateSet(zwRENDERSTATESRCBLEND, State(zwBLENDSRCALPHA));
    ZpDeviceRenderStateSet(zwRENDERSTATEDESTBLEND, State(zwBLENDINVSRCALPHA));
    ZpDeviceRenderStateSet(zwRENDERSTATEALPHATESTFUNCTION, State(zwALPHATESTALWAYS));
  }
}

void ZoneRender::RenderAtomic(ZpAtomic* atomic) {
  // The base method calls this class's SetMaterialRenderState and draws; the reset must follow
  // each atomic so that fog and alpha testing do not leak into the next draw.
  ZoneMesh::RenderAtomic(atomic);
  ResetMaterialRenderState(atomic);
}

// --- SkyboxRender ---

SkyboxRender::SkyboxRender(const PXD::CAttributePacket& packet) : ZoneMesh(packet, ZONEMESH_TYPE_SKYBOX) {
  // The base constructor tagged the atomics as zone atomics; this adds the skybox layer and sort
  // key. Attributes come later, so the key is first made from the defaults: 50 + 100 = 150.
  SetupMeshPluginData();
  SceneManager* scene = SceneManager::GetSingletonPtr();
  if (scene == nullptr) return;
  if (GetMetaModelHostEntity() != nullptr) {
    TakeHostSceneObject();
    return;
  }
  if (GetClump() == nullptr) return;
  m_pSceneObj = scene->CreateSceneObject();
  if (m_pSceneObj == nullptr) return;
  m_bIOwnMySceneObj = true;
  m_pSceneObj->m_pObjInterface = static_cast<ISceneLinkableObj*>(this);
  m_pSceneObj->m_typeID = RENDER_OBJ_TYPE_DISTANT_OBJECTS;
  m_pSceneObj->m_flags |= SceneObj::kExcluded;
  // Type, flags and sphere are filled in before the object is added, so the scene places it by its
  // final values.
  Primitives::Convert(GetClump(), m_pSceneObj->m_worldBoundingSphere);
  scene->AddObjToScene(*m_pSceneObj);
}

// Runs before the ZoneMesh destructor, so the scene object, which points back to this skybox, is
// gone before the rest is taken down.
SkyboxRender::~SkyboxRender() { ReleaseOwnSceneObject(); }

void SkyboxRender::ReleaseOwnSceneObject() {
  // Leaves a host's scene object alone. As both members are cleared afterwards, a second call does
  // nothing.
  if (!m_bIOwnMySceneObj || m_pSceneObj == nullptr) return;
  if (SceneManager* scene = SceneManager::GetSingletonPtr()) {
    scene->ReleaseSceneObject(*m_pSceneObj);
  } else {
    delete m_pSceneObj;
  }
  m_pSceneObj = nullptr;
  m_bIOwnMySceneObj = false;
}

SceneObj* SkyboxRender::GetSceneObj() const {
  if (m_bIOwnMySceneObj) return m_pSceneObj;
  const Framework::Entity* host = GetMetaModelHostEntity();
  // The stored pointer belongs to the host and may outlive it, so it is handed out only while the
  // weak host pointer still reads non-null.
  return host != nullptr ? m_pSceneObj : nullptr;
}

void SkyboxRender::TakeHostSceneObject() {
  Framework::Entity* host = GetMetaModelHostEntity();
  m_pSceneObj = host != nullptr ? host->GetSceneObj() : nullptr;
  if (m_pSceneObj == nullptr) return;
  m_pSceneObj->m_typeID = RENDER_OBJ_TYPE_DISTANT_OBJECTS;
  m_pSceneObj->m_flags |= SceneObj::kExcluded;
  // Placed again among the distant objects.
  if (SceneManager* scene = SceneManager::GetSingletonPtr()) {
    scene->RemoveObjFromScene(*m_pSceneObj);
    scene->AddObjToScene(*m_pSceneObj);
  }
}

void SkyboxRender::OnRender() {
  // With a host entity there is no clump, and the entity's own scene object does the drawing.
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
        // A command value of 30 gives layer 50. The sort key is stored with each atomic's
        // geometry, so it has to be written again after the layer changes.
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
        // The first fog pair also sets the final values; the second pair is only stored.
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
  // On layer 50 a skybox that leaves depth alone gets key 50 and one that writes depth gets 150.
  return static_cast<std::uint32_t>(m_iSkyboxLayer + (m_uiZWriteDisable == 0 ? kDepthWritingKeyOffset : 0));
}

void SkyboxRender::SetupMeshPluginData() {
  const auto setup = [](ZpAtomic* atomic, void* self) -> ZpAtomic* {
    // The user pointer has to be made from a SkyboxRender pointer, as both walks below do. The
    // class has two bases, so a pointer to the scene interface could carry a different address.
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
    // SpawnHostEntity tags atomics for standard zones only, so for a skybox's host this is where
    // they get their owner.
    if (ZonePluginData* zone = ZonePlugin_GetData(atomic)) zone->opZoneMesh = sky;
    return atomic;
  };
  if (GetClump() != nullptr) ZpClumpForAllAtomics(GetClump(), setup, this);
  Framework::Entity* host = GetMetaModelHostEntity();
  Framework::EntityModelServices* services = Framework::Entity::GetModelServices();
  if (host != nullptr && host->GetMetaModelInstance() != nullptr && services != nullptr)
    services->ForAllAtomics(*host->GetMetaModelInstance(), setup, this);
}

// Moves the scenery as well as measuring it. An influence of 0 leaves an axis fixed and 1 follows
// the camera fully: at camera x 200 and influence 0.9, an atomic resting at 10 is placed at 190.
float SkyboxRender::ComputeDistanceFromCamera(ZwCamera* camera) {
  const ZwV3d c = CameraPosition(camera);
  const ZwV3d shift{m_fCameraInfluenceX * c.x, m_fCameraInfluenceY * c.y, m_fCameraInfluenceZ * c.z};
  if (Framework::Entity* host = GetMetaModelHostEntity()) {
    // A skybox that still owns a scene object gives it up once a host exists, so that only the
    // host's object remains in the scene.
    if (m_bIOwnMySceneObj) {
      ReleaseOwnSceneObject();
      TakeHostSceneObject();
    }
    host->SetPosition(shift);
    m_eViewTest = 1;
    // A distance of 0 keeps a hosted skybox from being judged too far away; no sphere is tested
    // for it.
    m_fDistanceFromCamera = 0.0f;
    return 0.0f;
  }
  if (GetClump() != nullptr) {
    ZpClumpForAllAtomics(
        GetClump(),
        [](ZpAtomic* atomic, void* data) -> ZpAtomic* {
          const ZwV3d& by = *static_cast<const ZwV3d*>(data);
          ZwFrame* frame = ZpAtomicGetFrame(atomic);
          const ZonePluginData* zone = ZonePlugin_GetData(atomic);
          if (frame != nullptr && zone != nullptr) {
            ZwMatrix* m = ZwFrameGetMatrix(frame);
            // Computed from the rest position, not from the current one, or the shift would pile
            // up with each call.
            m->pos = ZwV3d{zone->sTranslation.x + by.x, zone->sTranslation.y + by.y, zone->sTranslation.z + by.z};
            // The matrix was written in place, so the frame has to be told that it changed.
            ZwFrameUpdateObjects(frame);
          }
          return atomic;
        },
        const_cast<ZwV3d*>(&shift));
  }
  m_eViewTest = 1;
  // No known sphere means nothing to measure or test, so the skybox counts as in view at distance
  // 0. Written as a negation, the test also catches a radius that is not a number.
  if (!(m_sBoundingSphere.radius > 0.0f)) {
    m_fDistanceFromCamera = 0.0f;
    return 0.0f;
  }
  const ZwSphere moved{{m_sBoundingSphere.center.x + shift.x, m_sBoundingSphere.center.y + shift.y,
                        m_sBoundingSphere.center.z + shift.z},
                       m_sBoundingSphere.radius};
  // The sphere is tested where the shift has put it. Without a camera the view test stays at 1.
  if (camera != nullptr) m_eViewTest = ZwCameraFrustumTestSphere(camera, &moved);
  const float d = Distance(c, moved.center);
  m_fDistanceFromCamera = d - moved.radius;
  return d;
}

void SkyboxRender::RenderAtomic(ZpAtomic* atomic) {
  if (m_uiVisible == 0) return;
  const std::uint32_t fogWas = GetState(zwRENDERSTATEFOGENABLE);
  // Both sides are reduced to on or off, so the fog state is touched, and later restored, only
  // when it really differs.
  const bool fogChanged = (fogWas != 0) != (m_uiFoggable != 0);
  if (fogChanged) ZpDeviceRenderStateSet(zwRENDERSTATEFOGENABLE, State(m_uiFoggable != 0 ? 1 : 0));
  if (m_uiZWriteDisable != 0) ZpDeviceRenderStateSet(zwRENDERSTATEZWRITEENABLE, State(0));
  AtomicDefaultRenderCallBack(atomic);
  // Depth writing is switched back on outright, not restored from a saved value.
  if (m_uiZWriteDisable != 0) ZpDeviceRenderStateSet(zwRENDERSTATEZWRITEENABLE, State(1));
  if (fogChanged) ZpDeviceRenderStateSet(zwRENDERSTATEFOGENABLE, State(fogWas));
  if ((m_skyRenderOptions & kClearDepthAfter) != 0) {
    if (ZwCamera* camera = ZoneWorld::MainCamera()) {
      // The clear is made outside the camera's begin/end pair, so the update is closed and
      // reopened around it. Only depth is cleared: the picture stays, and whatever is drawn next
      // covers the skybox whatever its depth. It happens after each atomic drawn, not once per
      // skybox.
      ZwCameraEndUpdate(camera);
      ZwRGBA black{0, 0, 0, 255};
      ZwCameraClear(camera, &black, zwCAMERACLEARZ);
      ZwCameraBeginUpdate(camera);
    }
  }
}

// --- ZoneMeshEntity ---

ZoneMeshEntity::ZoneMeshEntity(const PXD::CAttributePacket& packet, std::uint16_t linkPriority)
    : Entity(packet, linkPriority), m_zoneGuid(packet.GetInstanceId().m_data[0]) {
  SetIsTerrain(true);
}

ZoneMeshEntity::~ZoneMeshEntity() {
  // An entity that never handed over its clumps has nothing to take back from the zone's tree.
  if (!m_bZoneResolved) return;
  // The zone's tree names this entity's atomics; they go with its instance.
  SceneManager* scene = SceneManager::GetSingletonPtr();
  // Rendering is switched off only if the release reports success; otherwise the zone stays as it
  // is.
  if (scene != nullptr && scene->ReleaseBSPWorldAtomicPtrs(GetInstanceId(), m_pMesh))
    scene->EnableZoneRender(GetInstanceId(), false);
}

bool ZoneMeshEntity::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Entity::QueryInterface(interfaceId, out);
}

void ZoneMeshEntity::HandleEvents(PXD::CMsg& msg) {
  // The base class goes first, so its own post-spawn work is done before registration looks for
  // the metamodel instance.
  Entity::HandleEvents(msg);
  if (!msg.IsMsg(PostSpawnMsgId())) return;
  m_bPostSpawned = true;
  RegisterWithZone();
}

void ZoneMeshEntity::SetZoneMesh(ZoneMesh* mesh) {
  m_pMesh = mesh;
  // Spawned into a stream already dispatched, it had its post-spawn before it knew its zone mesh.
  if (m_bPostSpawned) RegisterWithZone();
}

// Needs both the post-spawn and the zone mesh, which may come in either order: HandleEvents and
// SetZoneMesh both lead here, and the later one succeeds. An early return leaves m_bZoneResolved
// false, so another call can still do the work.
void ZoneMeshEntity::RegisterWithZone() {
  Framework::EntityModelServices* services = GetModelServices();
  Framework::MetaModelInstance* instance = GetMetaModelInstance();
  if (services == nullptr || instance == nullptr || m_pMesh == nullptr ||
      m_pMesh->m_iType != ZoneMesh::ZONEMESH_TYPE_STANDARD || m_bZoneResolved)
    return;
  services->CalcWorldBoundingSphere(*instance);
  struct ClumpEnumerator {
    ZpClump* clumps[kMaxClumps];
    std::uint32_t count;
  };
  // Room for 600 pointers is taken from the heap to spare the stack. If memory runs out the zone
  // simply stays unregistered.
  auto* found = new (std::nothrow) ClumpEnumerator;
  if (found == nullptr) return;
  found->count = 0;
  services->ForAllClumps(
      *instance,
      [](ZpClump* clump, void* data) {
        auto* e = static_cast<ClumpEnumerator*>(data);
        // Null clumps are skipped, and those past kMaxClumps are left out instead of overrunning
        // the array.
        if (clump != nullptr && e->count < kMaxClumps) e->clumps[e->count++] = clump;
      },
      found);
  SceneManager* scene = SceneManager::GetSingletonPtr();
  if (found->count > 0 && scene != nullptr) {
    // Applied again because the flag may have been set before the metamodel instance existed, when
    // SetIsExterior could only store it.
    SetIsExterior(m_bIsExterior);
    scene->ResolveBSPWorldAtomicPtrs(GetInstanceId(), found->clumps, found->count, m_pMesh);
    scene->EnableZoneRender(GetInstanceId(), true);
    m_bZoneResolved = true;
  }
  delete found;
}

void ZoneMeshEntity::SetIsExterior(bool exterior) {
  m_bIsExterior = exterior;
  Framework::EntityModelServices* services = GetModelServices();
  if (services == nullptr || GetMetaModelInstance() == nullptr) return;
  services->ForAllAtomics(
      *GetMetaModelInstance(),
      [](ZpAtomic* atomic, void* data) -> ZpAtomic* {
        const bool outdoors = *static_cast<const bool*>(data);
        Framework::TULMAtomicPluginData* game = Framework::TULMAtomicPlugin_GetData(atomic);
        if (game == nullptr) return atomic;
        if (outdoors) {
          game->uiAtomicFlags = static_cast<std::uint16_t>(game->uiAtomicFlags | kAtomicExterior);
          if (game->pLightingContext != nullptr) game->pLightingContext->m_Flags |= LightingContext::kNoInsideTest;
        } else {
          // The operands are widened to int by the mask, so the result is narrowed back
          // explicitly; the other flag bits are kept.
          game->uiAtomicFlags = static_cast<std::uint16_t>(game->uiAtomicFlags & ~kAtomicExterior);
        }
        return atomic;
      },
      &m_bIsExterior);
}

}  // namespace TULM::Modules
