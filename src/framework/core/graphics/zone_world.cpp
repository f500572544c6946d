/*
 * Turns packet commands into fog, clip and table settings, then updates and draws the registered
 * zone meshes when messages arrive. The running tick advances the meshes; the start message runs
 * DoRender, which refreshes visibility before the scene manager renders, and is followed by the
 * end message if one is set. The static sky callbacks find the world through the singleton and
 * share its fog sets and clip distances with the packet code. Meshes can be added only after
 * HandleAttributes has made the table.
 */
#include "framework/core/graphics/zone_world.h"

#include <cstring>
#include <new>

#include "console/gx.h"
#include "engine/core/camera.h"
#include "engine/core/material_effects.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/graphics/device_render_state.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/graphics/material_pipeline.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/graphics/sky_dome.h"
#include "framework/core/graphics/zone_mesh.h"
#include "framework/core/graphics/zone_packet_format.h"
#include "framework/core/logic.h"
#include "framework/core/msg.h"
#include "framework/core/render.h"
#include "framework/core/scene_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

constexpr std::int32_t kClearAll = zwCAMERACLEARIMAGE | zwCAMERACLEARZ | zwCAMERACLEARSTENCIL;
constexpr std::int32_t kFogTypes = 6;  // 0 none .. 5 inverse exponential squared
constexpr std::uint32_t kCullNone = 1;

// Render states take their value as a pointer-sized argument, so the number itself is widened into
// the pointer; nothing is pointed to.
void* State(std::uint32_t value) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value)); }

struct FogDefault {
  float worldStart, worldStop;
  ZwRGBA colour;
};
// One row per fog entry. The distances serve the world set only, while the colours start off all
// the sets.
constexpr FogDefault kFogDefaults[FogSetData::kNumEntries] = {
    {42.0f, 120.0f, {72, 70, 86, 255}},
    {20.0f, 112.0f, {98, 119, 136, 255}},
    {42.0f, 107.0f, {50, 64, 89, 255}},
    {32.0f, 146.0f, {35, 43, 56, 255}},
};
constexpr float kSkyFogStart = 64.0f;
constexpr float kSkyFogStop = 512.0f;

ZwRGBA Colour(const PXD::CAttributeCommand& command) {
  ZwRGBA c;
  command.GetCommandData(c);
  return c;
}

}  // namespace

ZoneWorld::ZoneWorld(const PXD::CAttributePacket& packet) : Base(packet) { Construct(); }

// Without a packet no table exists yet, so AddZoneMesh adds nothing until HandleAttributes has
// run.
ZoneWorld::ZoneWorld() : Base(nullptr, 0) { Construct(); }

void ZoneWorld::Construct() {
  LinkMsg(PXD::iMsgRunningTick);
  InitializeFogParams();
  // The sky layer draws the sky's way while there is a world to colour it.
  gMaterialPipelineHooks.skyLayerDraw = &SkyLayerDraw;
}

ZoneWorld::~ZoneWorld() {
  if (m_oStartRender.IsValid()) {
    // The link is removed while the id is still registered. The end message is only sent from
    // here, never linked, so it needs no unlinking.
    UnLinkMsg(m_oStartRender);
    PXD::CEventHandler::UnRegisterMsg(m_oStartRender);
  }
  if (m_oEndRender.IsValid()) PXD::CEventHandler::UnRegisterMsg(m_oEndRender);
  UnLinkMsg(PXD::iMsgRunningTick);
  // Cleared only if it is still this function, so a hook installed by someone else since then
  // survives.
  if (gMaterialPipelineHooks.skyLayerDraw == &SkyLayerDraw) gMaterialPipelineHooks.skyLayerDraw = nullptr;
  // Each zone mesh unregisters itself as it goes.
  while (m_opZoneMeshPtr != nullptr && m_iZoneMeshCount > 0) {
    // Working from the last slot means a mesh that removes itself leaves nothing to shift down.
    ZoneMesh* mesh = m_opZoneMeshPtr[m_iZoneMeshCount - 1];
    delete mesh;
    // Covers a mesh that did not take itself out: its slot still holds the old address, so the
    // count is lowered here. Without this the loop would delete the same mesh again. Only the
    // address is compared; the mesh is not read.
    if (m_iZoneMeshCount > 0 && m_opZoneMeshPtr[m_iZoneMeshCount - 1] == mesh) --m_iZoneMeshCount;
  }
  delete[] m_opZoneMeshPtr;
  m_opZoneMeshPtr = nullptr;
  // Done after the meshes are gone, so that the camera's list does not keep entries queued for
  // them.
  if (ZwCamera* camera = MainCamera()) {
    if (ZpDisplayList* list = ZpDisplayListGetCameraDisplayList(camera)) ZpDisplayListClear(list);
  }
}

PXD::CAttributeHandler* ZoneWorld::MakeNew(const PXD::CAttributePacket& packet) { return new ZoneWorld(packet); }

bool ZoneWorld::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

KZ::Core::Debug::Channel& ZoneWorld::ReportChannel() {
  static KZ::Core::Debug::Channel channel("ZoneWorld");
  return channel;
}

ZwCamera* ZoneWorld::MainCamera() { return PXD::MainLoop::Render::GetCamera(); }

void ZoneWorld::InitializeFogParams() {
  for (int set = 0; set < eFogSet_MaxNumber; ++set) {
    FogSetData& fog = mFogSettings[set];
    fog.m_eFogType = 1;
    for (int e = 0; e < FogSetData::kNumEntries; ++e) {
      fog.m_fpFogStart[e] = set == eFogSet_World ? kFogDefaults[e].worldStart : kSkyFogStart;
      fog.m_fpFogStop[e] = set == eFogSet_World ? kFogDefaults[e].worldStop : kSkyFogStop;
      fog.m_fpFogColor[e] = kFogDefaults[e].colour;
    }
  }
}

void ZoneWorld::SetStartRenderMessage(const char* name) {
  int priority = kStartRenderPriority;
  if (m_oStartRender.IsValid()) {
    // The priority must be read before unlinking. A negative result means the old message was not
    // linked, and the default priority stays; otherwise the new message takes over the old one's
    // place in the order.
    const int old = GetLinkedPriority(m_oStartRender);
    if (old >= 0) priority = old;
    UnLinkMsg(m_oStartRender);
    PXD::CEventHandler::UnRegisterMsg(m_oStartRender);
  }
  PXD::CEventHandler::RegisterMsg(m_oStartRender, name);
  LinkMsg(m_oStartRender, static_cast<std::uint16_t>(priority));
}

// Applies the commands in packet order, so a later command for the same value wins. Values with no
// command keep what they had, except that the sky and panorama sets can be replaced as a whole
// after the loop. The table is made last, once its size is known.
void ZoneWorld::HandleAttributes(const PXD::CAttributePacket& packet) {
  namespace F = ZonePacketFormat;
  Base::HandleAttributes(packet);
  FogSetData& world = mFogSettings[eFogSet_World];
  FogSetData& pano = mFogSettings[eFogSet_Pano];
  FogSetData& sky = mFogSettings[eFogSet_Sky];
  bool skyGiven = false;
  bool panoGiven = false;
  const auto fogType = [](FogSetData& set, std::int32_t type) {
    if (type >= 0 && type < kFogTypes) set.m_eFogType = type;
  };
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const PXD::CAttributeCommand& c = *it;
    const std::uint32_t id = c.GetCommandId();
    // Any command from 22 to 34 counts as giving the panorama set, even a fog type that is then
    // ignored as out of range. The sky test below works alike for 35 to 47.
    if (id >= F::kPanoFogType && id < F::kSkyFogType) panoGiven = true;
    if (id >= F::kSkyFogType && id < F::kRingFogStart) skyGiven = true;
    if (id >= F::kWorldFogEntry1 && id < F::kPanoFogType) {
      // World entries 1 to 3: start, stop, density, colour.
      const std::uint32_t at = id - F::kWorldFogEntry1;
      // Id 15 gives at = 5, so the entry is 5 / 4 + 1 = 2 and the remainder 1 selects its stop
      // distance.
      const int entry = static_cast<int>(at / F::kWorldFogCommandsPerEntry) + 1;
      switch (at % F::kWorldFogCommandsPerEntry) {
        case 0: world.m_fpFogStart[entry] = c.GetAs_f32(); break;
        case 1: world.m_fpFogStop[entry] = c.GetAs_f32(); break;
        case 2: world.m_fpFogDensity[entry] = c.GetAs_f32(); break;
        default: world.m_fpFogColor[entry] = Colour(c); break;
      }
    } else if (id >= F::kPanoFogStartStop0 && id < F::kPanoFogColour0) {
      // Starts and stops alternate: id 28 gives at = 5, which is odd, so it sets the stop of entry
      // 2.
      const std::uint32_t at = id - F::kPanoFogStartStop0;
      (at % 2 == 0 ? pano.m_fpFogStart : pano.m_fpFogStop)[at / 2] = c.GetAs_f32();
    } else if (id > F::kPanoFogColour0 && id < F::kSkyFogType) {
      // Entry 0 is kept out by the strict comparison and handled in the switch, because it must
      // also set the final colour.
      pano.m_fpFogColor[id - F::kPanoFogColour0] = Colour(c);
    } else if (id > F::kSkyFogStartStop0 && id < F::kSkyFogColour0) {
      // The start of entry 0 goes to the switch for the same reason; its stop, id 37, gives at = 1
      // and lands here.
      const std::uint32_t at = id - F::kSkyFogStartStop0;
      (at % 2 == 0 ? sky.m_fpFogStart : sky.m_fpFogStop)[at / 2] = c.GetAs_f32();
    } else if (id >= F::kSkyFogColour0 && id < F::kRingFogStart) {
      sky.m_fpFogColor[id - F::kSkyFogColour0] = Colour(c);
    } else if (id >= F::kRingLight0 && id <= F::kWorldLastCommand) {
      m_fpBuildingRingLightIntensitySet[id - F::kRingLight0] = c.GetAs_f32();
    } else {
      switch (id) {
        case F::kWorldStartRender: SetStartRenderMessage(c.GetAs_char_ptr()); break;
        case F::kWorldEndRender:
          if (m_oEndRender.IsValid()) PXD::CEventHandler::UnRegisterMsg(m_oEndRender);
          PXD::CEventHandler::RegisterMsg(m_oEndRender, c.GetAs_char_ptr());
          break;
        case F::kWorldMaxZoneMeshes: m_iMaxManagedZoneMeshes = c.GetAs_s32(); break;
        case F::kWorldBackground: m_sBackgroundColor = Colour(c); break;
        case F::kWorldFarClip: m_fFarClipDistance = c.GetAs_f32(); break;
        case F::kWorldFogType: fogType(world, c.GetAs_s32()); break;
        // Entry 0 of the world set also fills the final values, so there is a current fog before
        // anything else computes one. SetFogRenderingStates takes its colour from these finals,
        // not from the entries.
        case F::kWorldFogEntry0: world.m_fpFogStart[0] = world.m_fFogStartFinal = c.GetAs_f32(); break;
        case F::kWorldFogEntry0 + 1: world.m_fpFogStop[0] = world.m_fFogStopFinal = c.GetAs_f32(); break;
        case F::kWorldFogEntry0 + 2: world.m_fpFogDensity[0] = world.m_fFogDensityFinal = c.GetAs_f32(); break;
        case F::kWorldFogEntry0 + 3: world.m_fpFogColor[0] = world.m_sFogColorFinal = Colour(c); break;
        case F::kPanoFogType: fogType(pano, c.GetAs_s32()); break;
        case F::kPanoFogColour0: pano.m_fpFogColor[0] = pano.m_sFogColorFinal = Colour(c); break;
        case F::kSkyFogType: fogType(sky, c.GetAs_s32()); break;
        case F::kSkyFogStartStop0:
          sky.m_fpFogStart[0] = c.GetAs_f32();
          sky.m_sFogColorFinal = sky.m_fpFogColor[0];  // the colour as it stands now
          break;
        case F::kRingFogStart: m_fpBuildingRingFogStart = c.GetAs_f32(); break;
        case F::kRingFogStop: m_fpBuildingRingFogStop = c.GetAs_f32(); break;
        default: break;
      }
    }
  }
  // A set the packet does not mention becomes a full copy of the world set, finals included. This
  // waits for the end of the loop so that the copy holds all of the packet's world values,
  // whatever their order.
  if (!skyGiven) sky = world;
  if (!panoGiven) pano = world;
  // The table is made once. A later packet may change m_iMaxManagedZoneMeshes, but the slots and
  // m_iTableCapacity stay as they are.
  if (m_opZoneMeshPtr != nullptr) return;
  if (m_iMaxManagedZoneMeshes <= 0 || m_iMaxManagedZoneMeshes > kMaxZoneMeshTable) {
    ReportChannel().Print("ZoneWorld: a table of %d zone meshes is refused\n", m_iMaxManagedZoneMeshes);
  } else {
    // The trailing parentheses set every slot to null. A failed allocation gives null instead of
    // throwing, which leaves the capacity at 0 and the world without a table.
    m_opZoneMeshPtr = new (std::nothrow) ZoneMesh*[static_cast<std::size_t>(m_iMaxManagedZoneMeshes)]();
    if (m_opZoneMeshPtr != nullptr) m_iTableCapacity = m_iMaxManagedZoneMeshes;
    if (m_opZoneMeshPtr == nullptr) {
      ReportChannel().Print("ZoneWorld: no memory for a table of %d zone meshes\n", m_iMaxManagedZoneMeshes);
    }
  }
}

void ZoneWorld::HandleEvents(PXD::CMsg& msg) {
  Base::HandleEvents(msg);
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    const float seconds = Time::g_simFrameTimeInSec;
    for (std::int32_t i = 0; i < m_iZoneMeshCount; ++i) m_opZoneMeshPtr[i]->Update(seconds);
    Mesh::UpdateAllMeshes(seconds);
  } else if (m_oStartRender.IsValid() && msg.IsMsg(m_oStartRender)) {
    // The sender passes the camera in pData, and the end message hands the same pointer on. That
    // message goes out even when DoRender returned early.
    auto* camera = static_cast<ZwCamera*>(msg.pData);
    DoRender(camera);
    if (m_oEndRender.IsValid()) PXD::SendMsg(m_oEndRender, camera, false);
  }
}

std::int32_t ZoneWorld::AddZoneMesh(ZoneMesh* mesh) {
  if (m_opZoneMeshPtr == nullptr || mesh == nullptr) return m_iZoneMeshCount;
  // The table keeps the size it was made with, whatever a later packet says.
  if (GetZoneMeshIndex(mesh) < 0 && m_iZoneMeshCount < m_iTableCapacity) {
    m_opZoneMeshPtr[m_iZoneMeshCount++] = mesh;
  }
  return m_iZoneMeshCount;
}

std::int32_t ZoneWorld::RemoveZoneMesh(ZoneMesh* mesh) {
  const std::int32_t index = GetZoneMeshIndex(mesh);
  if (index >= 0) {
    // Closes the gap: removing index 1 of 4 moves slots 2 and 3 to 1 and 2, and the count becomes
    // 3. The old last slot keeps its pointer but lies beyond the count, so it is not read.
    for (std::int32_t i = index; i + 1 < m_iZoneMeshCount; ++i) m_opZoneMeshPtr[i] = m_opZoneMeshPtr[i + 1];
    --m_iZoneMeshCount;
    // Rebuilds the references of the remaining meshes, so none of them still points to the removed
    // one.
    LinkZoneMeshLods();
  }
  return m_iZoneMeshCount;
}

std::int32_t ZoneWorld::GetZoneMeshIndex(const ZoneMesh* mesh) const {
  for (std::int32_t i = 0; i < m_iZoneMeshCount; ++i)
    if (m_opZoneMeshPtr[i] == mesh) return i;
  return -1;
}

ZoneMesh* ZoneWorld::GetZoneMesh(const Common::guid128_t& guid) const {
  for (std::int32_t i = 0; i < m_iZoneMeshCount; ++i)
    if (m_opZoneMeshPtr[i]->m_GUID == guid) return m_opZoneMeshPtr[i];
  return nullptr;
}

// Two passes are needed: the first clears every lower reference, and a single pass could wipe one
// that an earlier mesh had just set. A higher LOD that is not in the table gives null. If two
// meshes name the same higher LOD, the later one in the table becomes its lower LOD.
void ZoneWorld::LinkZoneMeshLods() {
  const Common::guid128_t none{};
  for (std::int32_t i = 0; i < m_iZoneMeshCount; ++i) {
    ZoneMesh* mesh = m_opZoneMeshPtr[i];
    mesh->m_opHigherLodRef = mesh->m_oHigherLodGuid == none ? nullptr : GetZoneMesh(mesh->m_oHigherLodGuid);
    mesh->m_opLowerLodRef = nullptr;
  }
  for (std::int32_t i = 0; i < m_iZoneMeshCount; ++i) {
    ZoneMesh* mesh = m_opZoneMeshPtr[i];
    if (mesh->m_opHigherLodRef != nullptr) mesh->m_opHigherLodRef->m_opLowerLodRef = mesh;
  }
}

void ZoneWorld::DoRender(ZwCamera* camera) {
  if (camera == nullptr) return;
  // A set flag asks for one relink before the next drawing; it is spent here, so later frames skip
  // the work.
  if (bLinkZoneMeshLods) {
    LinkZoneMeshLods();
    bLinkZoneMeshLods = false;
  }
  ZwCameraSetNearClipPlane(camera, kDefaultNearClip);
  ZwCameraSetFarClipPlane(camera, m_fFarClipDistance);
  ZwRGBA background = m_sBackgroundColor;
  ZwCameraClear(camera, &background, kClearAll);
  // When the update cannot begin, nothing is drawn and there is no ZwCameraEndUpdate to match.
  if (ZwCameraBeginUpdate(camera) == nullptr) return;
  for (std::int32_t i = 0; i < m_iZoneMeshCount; ++i) {
    ZoneMesh* mesh = m_opZoneMeshPtr[i];
    mesh->ComputeDistanceFromCamera(camera);
    // The limit is inclusive: a mesh 150 away with a visible distance of 150 is drawn. The flags
    // must be settled before the scene manager renders below.
    mesh->m_uiVisible = mesh->m_fVisibleDistance >= mesh->m_fDistanceFromCamera ? 1 : 0;
  }
  ZpDeviceRenderStateSet(zwRENDERSTATESRCBLEND, State(zwBLENDSRCALPHA));
  ZpDeviceRenderStateSet(zwRENDERSTATEDESTBLEND, State(zwBLENDINVSRCALPHA));
  ZpDeviceRenderStateSet(zwRENDERSTATEVERTEXALPHAENABLE, State(0));
  ZpDeviceRenderStateSet(zwRENDERSTATEZWRITEENABLE, State(1));
  ZpDeviceRenderStateSet(zwRENDERSTATEZTESTENABLE, State(1));
  ZpDeviceRenderStateSet(zwRENDERSTATECULLMODE, State(kCullNone));
  ZpDeviceRenderStateSet(zwRENDERSTATEALPHATESTFUNCTION, State(zwALPHATESTALWAYS));
  if (SceneManager* scene = SceneManager::GetSingletonPtr()) {
    ZwCameraSync(camera);
    scene->SetupViewAndOcclusionInfoFromCamera(camera, true);
    scene->Render();
  }
  // Closes the update even when there is no scene manager and only the clear took effect.
  ZwCameraEndUpdate(camera);
}

// Type 0 turns fog off and leaves the colour alone. The start, stop and density of the set are not
// sent from here.
void ZoneWorld::SetFogRenderingStates(ZwCamera*, eFogSet set) const {
  const FogSetData& fog = mFogSettings[set];
  if (fog.m_eFogType == 0) {
    ZpDeviceRenderStateSet(zwRENDERSTATEFOGTYPE, State(0));
    ZpDeviceRenderStateSet(zwRENDERSTATEFOGENABLE, State(0));
    return;
  }
  const ZwRGBA& c = fog.m_sFogColorFinal;
  // Packed as alpha, red, green, blue from the high byte down: {72, 70, 86, 255} becomes
  // 0xFF484656.
  const std::uint32_t packed = std::uint32_t{c.alpha} << 24 | std::uint32_t{c.red} << 16 |
                               std::uint32_t{c.green} << 8 | std::uint32_t{c.blue};
  ZpDeviceRenderStateSet(zwRENDERSTATEFOGENABLE, State(0));
  ZpDeviceRenderStateSet(zwRENDERSTATEFOGENABLE, State(1));
  ZpDeviceRenderStateSet(zwRENDERSTATEFOGTYPE, State(static_cast<std::uint32_t>(fog.m_eFogType)));
  ZpDeviceRenderStateSet(zwRENDERSTATEFOGCOLOR, State(packed));
}

// Patches the projection already loaded, leaving its width and height terms as they are. The two
// planes must differ, since their distance is the divisor.
void ZoneWorld::RewriteProjectionDepth(float nearClip, float farClip) {
  float p[7];
  GXGetProjectionv(p);
  // With planes 0.1 and 300 in perspective, p[5] is about -0.000333 and p[6] about -0.1. After the
  // divide by w, the near plane then falls on depth -1 and the far plane on 0, the range the chip
  // clips to.
  p[5] = p[0] == static_cast<float>(GX_PERSPECTIVE) ? -nearClip / (farClip - nearClip) : -1.0f / (farClip - nearClip);
  p[6] = p[5] * farClip;
  GXSetProjectionv(p);
}

int ZoneWorld::SkyboxPreRender(unsigned int, void*) {
  ZwCamera* camera = MainCamera();
  if (camera == nullptr) return 0;
  ZwCameraSetFarClipPlane(camera, kSkyFarClip);
  // The layer runs inside an open camera update, so the loaded projection is changed along with
  // the camera's far plane.
  RewriteProjectionDepth(ZwCameraGetNearClipPlane(camera), kSkyFarClip);
  if (const ZoneWorld* world = GetSingletonPtr()) world->SetFogRenderingStates(camera, eFogSet_Sky);
  return 1;
}

int ZoneWorld::SkyboxPostRender(unsigned int, void*) {
  ZoneWorld* world = GetSingletonPtr();
  ZwCamera* camera = MainCamera();
  if (world == nullptr || camera == nullptr) {
    // Without a world or camera there are no distances to restore, so only fog is switched back
    // on.
    ZpDeviceRenderStateSet(zwRENDERSTATEFOGENABLE, State(1));
    return 1;
  }
  ZwCameraSetFarClipPlane(camera, world->m_fFarClipDistance);
  ZwCameraSetNearClipPlane(camera, world->m_fNearClipDistance);
  // The world draws over the sky.
  ZwCameraEndUpdate(camera);
  ZwRGBA black{0, 0, 0, 255};
  // Only depth is cleared, so the sky's pixels stay and the black is not seen. The sky's depths
  // were made with another far plane and cannot be compared with the world's. The update is closed
  // around the clear and opened again for the layers that follow.
  ZwCameraClear(camera, &black, zwCAMERACLEARZ);
  ZwCameraBeginUpdate(camera);
  // Follows the reopening, so that it works on the projection the world's layers will draw with.
  RewriteProjectionDepth(world->m_fNearClipDistance, world->m_fFarClipDistance);
  world->SetFogRenderingStates(camera, eFogSet_World);
  return 1;
}

}  // namespace TULM::Modules
