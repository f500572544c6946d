// The time-of-day rendering update, the hour-driven mesh animation and the sky dome.
#include "modules/timeofday/time_of_day_rendering.h"

#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/camera_manager.h"
#include "framework/core/graphics/device_render_state.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/scene_manager.h"
#include "framework/core/graphics/zone_mesh.h"
#include "framework/core/graphics/zone_world.h"
#include "framework/core/logic.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/timeofday/time_of_day_manager.h"

namespace TULM::Modules {

namespace {

using GameTime = TimeOfDayManager::GameTime;

static_assert(TimeOfDayUVAnim::kClassId == 0xBAA2C32A);
static_assert(TimeOfDayUVSkyDome::kClassId == 0xD19BCB2B);

constexpr std::uint32_t kSkyDomeBearingCommand = 24;
// Fog density at the start and the end of every period.
constexpr float kFogDensityFrom = 0.85f;
constexpr float kFogDensityTo = 0.65f;

std::uint8_t InterpByte(std::uint8_t a, std::uint8_t b, float t) {
  const int diff = static_cast<int>(b) - static_cast<int>(a);
  return static_cast<std::uint8_t>(static_cast<int>(static_cast<float>(a) + t * static_cast<float>(diff)));
}

struct DomeAtomics {
  float turn;
  std::uint32_t count;
  std::uint32_t index;
};

ZpAtomic* CountAtomic(ZpAtomic* atomic, void* data) {
  ++static_cast<DomeAtomics*>(data)->count;
  return atomic;
}

// Turns the atomic's frame about the vertical axis, gives the atomics draw
// orders from the last (0) to the first (n - 1) on layer 0, and has the draw
// list draw them through the dome's callback.
ZpAtomic* PrepareAtomic(ZpAtomic* atomic, void* data) {
  auto* dome = static_cast<DomeAtomics*>(data);
  if (ZwFrame* frame = ZpAtomicGetFrame(atomic)) {
    const ZwV3d up{0.0f, 1.0f, 0.0f};
    ZwFrameRotate(frame, &up, dome->turn, zwCOMBINEPRECONCAT);
    ZwFrameUpdateObjects(frame);
  }
  if (Framework::MeshPluginGeometryData* geometry = Framework::MeshPlugin_GetGeometryData(atomic)) {
    geometry->uiLayer = 0;
    geometry->uiPriority = dome->count - dome->index - 1;
  }
  if (Framework::TULMAtomicPluginData* game = Framework::TULMAtomicPlugin_GetData(atomic)) {
    game->pLightingContext = nullptr;
    game->pExecuteCallback = &TimeOfDayUVSkyDome::ExecuteDisplayElement;
    game->pReleaseCallback = nullptr;
  }
  ++dome->index;
  return atomic;
}

ZpAtomic* RenderAtomic(ZpAtomic* atomic, void* /*data*/) {
  if (atomic->renderCallBack != nullptr) atomic->renderCallBack(atomic);
  return atomic;
}

}  // namespace

void InterpZwRGBA(ZwRGBA& out, const ZwRGBA& a, const ZwRGBA& b, float t) {
  out.red = InterpByte(a.red, b.red, t);
  out.green = InterpByte(a.green, b.green, t);
  out.blue = InterpByte(a.blue, b.blue, t);
  out.alpha = InterpByte(a.alpha, b.alpha, t);
}

void TimeOfDayRendering_Update(TimeOfDayManager* manager) {
  if (manager == nullptr) return;
  GameTime now;
  manager->GetApparentGameTime(&now);
  const float h = static_cast<float>(now.iHour * 3600 + now.iMin * 60 + now.iSec) / 3600.0f;
  ZoneWorld* world = ZoneWorld::GetSingletonPtr();
  if (world == nullptr) return;
  int a = 2;
  int b = 3;
  float t = (h - 18.0f) / 6.0f;
  if (h <= 6.0f) {
    a = 3;
    b = 0;
    t = h / 6.0f;
  } else if (h <= 12.0f) {
    a = 0;
    b = 1;
    t = (h - 6.0f) / 6.0f;
  } else if (h <= 18.0f) {
    a = 1;
    b = 2;
    t = (h - 12.0f) / 6.0f;
  }
  const auto lerp = [&](const float* x) { return x[a] * (1.0f - t) + x[b] * t; };
  world->m_fpBuildingRingLightIntensity =
      static_cast<std::int32_t>(255.0f * lerp(world->m_fpBuildingRingLightIntensitySet) + 1.0f);
  const TimeOfDayUVSkyDome* dome = TimeOfDayUVSkyDome::GetSingletonPtr();
  for (int i = 0; i < eFogSet_MaxNumber; ++i) {
    FogSetData& set = world->mFogSettings[i];
    ZwRGBA colour;
    if (i == eFogSet_Sky && dome != nullptr) {
      colour = dome->m_currentFogColor;
    } else {
      const ZwRGBA& ca = set.m_fpFogColor[a];
      const ZwRGBA& cb = set.m_fpFogColor[b];
      colour.red = static_cast<std::uint8_t>(ca.red * (1.0f - t) + cb.red * t);
      colour.green = static_cast<std::uint8_t>(ca.green * (1.0f - t) + cb.green * t);
      colour.blue = static_cast<std::uint8_t>(ca.blue * (1.0f - t) + cb.blue * t);
    }
    colour.alpha = 255;
    set.SetFinalFogValues(colour, lerp(set.m_fpFogStart), lerp(set.m_fpFogStop),
                          kFogDensityFrom * (1.0f - t) + kFogDensityTo * t);
  }
  for (std::int32_t i = 0; i < world->m_iZoneMeshCount && world->m_opZoneMeshPtr != nullptr; ++i) {
    ZoneMesh* mesh = world->m_opZoneMeshPtr[i];
    if (mesh == nullptr || mesh->m_iType != ZoneMesh::ZONEMESH_TYPE_SKYBOX) continue;
    SkyboxRender& sky = *static_cast<SkyboxRender*>(mesh);
    sky.m_fFogStartFinal = t * sky.m_fpFogStart[0] + (1.0f - t) * sky.m_fpFogStart[1];
    sky.m_fFogStopFinal = t * sky.m_fpFogStop[0] + (1.0f - t) * sky.m_fpFogStop[1];
  }
}

// --- TimeOfDayUVAnim ---

TimeOfDayUVAnim::TimeOfDayUVAnim(const PXD::CAttributePacket& packet) : MeshBehavior(packet) {}

TimeOfDayUVAnim::~TimeOfDayUVAnim() {
  UnLinkMsg(iMsgGameTimeUpdated);
  Framework::Modules::ReleaseLinkedId(*this, m_postSpawn);
}

PXD::CAttributeHandler* TimeOfDayUVAnim::MakeNew(const PXD::CAttributePacket& packet) {
  return new TimeOfDayUVAnim(packet);
}

void TimeOfDayUVAnim::HandleAttributes(const PXD::CAttributePacket& packet) {
  MeshBehavior::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        m_animationFrames = it->GetAs_s32();
        break;
      case 1:
        m_framesPerSecond = it->GetAs_s32();
        break;
      case 2:
        m_hourBias = it->GetAs_s32();
        break;
      case 3:
        m_hourScale = it->GetAs_s32();
        break;
      case 4:
        m_repeatInReverse = it->GetAs_u32() != 0;
        break;
      default:
        break;
    }
  }
  if (m_framesPerSecond > 0)
    m_totalForwardAnimationTime = static_cast<float>(m_animationFrames) / static_cast<float>(m_framesPerSecond);
  if (m_postSpawn.IsNull()) Framework::Modules::RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
}

float TimeOfDayUVAnim::Ratio(std::int32_t hour, std::int32_t minute) const {
  std::int32_t hours = hour - m_hourBias;
  if (hour < m_hourBias) hours += 24;
  const std::int32_t minutes = hours * 60 + minute;
  const std::int32_t span = m_hourScale * 60;
  // A span of 0 would divide by zero: the animation stays at its start.
  if (span <= 0) return 0.0f;
  float ratio = static_cast<float>(minutes) / static_cast<float>(span);
  if (ratio > 1.0f) ratio = 2.0f - ratio;
  return ratio;
}

void TimeOfDayUVAnim::HandleEvents(PXD::CMsg& msg) {
  MeshBehavior::HandleEvents(msg);
  if (msg.IsMsg(m_postSpawn)) {
    Framework::Modules::ReleaseLinkedId(*this, m_postSpawn);
    UnLinkMsg(PXD::iMsgRunningTick);
    LinkMsgOnce(iMsgGameTimeUpdated);
  } else if (msg.IsMsg(iMsgGameTimeUpdated)) {
    TimeOfDayManager* manager = TimeOfDayManager::GetSingletonPtr();
    if (manager == nullptr) return;
    GameTime now;
    manager->GetApparentGameTime(&now);
    const float target = m_totalForwardAnimationTime * Ratio(now.iHour, now.iMin);
    float delta = target - m_currentTimeInAnimation;
    if (delta < 0.0f) delta += m_totalForwardAnimationTime;
    m_currentTimeInAnimation = target;
    MeshUpdate(delta);
  }
}

// --- TimeOfDayUVSkyDome ---

TimeOfDayUVSkyDome::TimeOfDayUVSkyDome(const PXD::CAttributePacket& packet) : TimeOfDayUVAnim(packet) {
  for (ZwRGBA& c : m_fogColorTable) c = ZwRGBA{128, 128, 128, 255};
}

TimeOfDayUVSkyDome::~TimeOfDayUVSkyDome() {
  if (m_pSceneObj == nullptr) return;
  if (SceneManager* scenes = SceneManager::GetSingletonPtr()) {
    if (m_pSceneObj->IsInScene()) scenes->RemoveObjFromScene(*m_pSceneObj);
    scenes->ReleaseSceneObject(*m_pSceneObj);
  }
  m_pSceneObj = nullptr;
}

PXD::CAttributeHandler* TimeOfDayUVSkyDome::MakeNew(const PXD::CAttributePacket& packet) {
  return new TimeOfDayUVSkyDome(packet);
}

void TimeOfDayUVSkyDome::HandleAttributes(const PXD::CAttributePacket& packet) {
  TimeOfDayUVAnim::HandleAttributes(packet);
  const std::uint16_t previous = m_bearing;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() == kSkyDomeBearingCommand) m_bearing = static_cast<std::uint16_t>(it->GetAs_u32());
  }
  if (m_pMesh == nullptr) return;
  PrepareAtomics(static_cast<float>(m_bearing) - static_cast<float>(previous));
  if (m_pSceneObj != nullptr) return;
  SceneManager* scenes = SceneManager::GetSingletonPtr();
  m_pSceneObj = scenes != nullptr ? scenes->CreateSceneObject() : nullptr;
  if (m_pSceneObj == nullptr) return;
  m_pSceneObj->m_pObjInterface = this;
  m_pSceneObj->m_typeID = RENDER_OBJ_TYPE_DISTANT_OBJECTS;
  m_pSceneObj->m_flags |= 0x1;
  scenes->AddObjToScene(*m_pSceneObj);
}

void TimeOfDayUVSkyDome::PrepareAtomics(float turn) {
  DomeAtomics dome{turn, 0, 0};
  ZpClumpForAllAtomics(m_pMesh->m_Clump, &CountAtomic, &dome);
  ZpClumpForAllAtomics(m_pMesh->m_Clump, &PrepareAtomic, &dome);
}

void TimeOfDayUVSkyDome::OnRender() {
  if (m_pMesh != nullptr) ZpClumpForAllAtomics(m_pMesh->m_Clump, &RenderAtomic, nullptr);
}

int TimeOfDayUVSkyDome::ExecuteDisplayElement(void* data) {
  auto* atomic = static_cast<ZpAtomic*>(data);
  // The dome is always around the eye.
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  ZwCamera* camera = cameras != nullptr ? cameras->GetViewportCamera(0) : nullptr;
  ZwFrame* eye = camera != nullptr ? ZwCameraGetFrame(camera) : nullptr;
  ZwFrame* frame = ZpAtomicGetFrame(atomic);
  if (eye != nullptr && frame != nullptr) {
    ZwFrameGetMatrix(frame)->pos = ZwFrameGetLTM(eye)->pos;
    ZwFrameUpdateObjects(frame);
  }
  constexpr std::int32_t kStates[] = {zwRENDERSTATEFOGENABLE, zwRENDERSTATEZTESTENABLE,
                                      zwRENDERSTATEZWRITEENABLE};
  void* saved[3] = {};
  for (int i = 0; i < 3; ++i) {
    ZpDeviceRenderStateGet(kStates[i], &saved[i]);
    ZpDeviceRenderStateSet(kStates[i], nullptr);
  }
  AtomicDefaultRenderCallBack(atomic);
  for (int i = 0; i < 3; ++i) ZpDeviceRenderStateSet(kStates[i], saved[i]);
  return 1;
}

ZwRGBA TimeOfDayUVSkyDome::FogColorAt(std::int32_t hour, std::int32_t minute) const {
  const std::int32_t m = (hour * 60 + minute) % 1440;
  const float f = static_cast<float>(m) / 1440.0f;
  int k = static_cast<int>(12.0f * f);
  if (k > kNumFogColors - 1) k = kNumFogColors - 1;
  if (k < 0) k = 0;
  const float t = 12.0f * (f - static_cast<float>(k) / 12.0f);
  ZwRGBA out;
  InterpZwRGBA(out, m_fogColorTable[k], m_fogColorTable[(k + 1) % kNumFogColors], t);
  return out;
}

void TimeOfDayUVSkyDome::HandleEvents(PXD::CMsg& msg) {
  TimeOfDayUVAnim::HandleEvents(msg);
  if (!msg.IsMsg(iMsgGameTimeUpdated)) return;
  TimeOfDayManager* manager = TimeOfDayManager::GetSingletonPtr();
  if (manager == nullptr) return;
  GameTime now;
  manager->GetApparentGameTime(&now);
  m_currentFogColor = FogColorAt(now.iHour, now.iMin);
}

}  // namespace TULM::Modules
