/*
 * Creates, draws and destroys the 3D controls of UI menus. CustomControlRender finds a control by
 * name, makes it from its text on the first draw, and hands it to the draw method for its type.
 * Effects and models are collected in a private display list that replaces the camera's own for
 * the length of one draw. One point light and lighting context are shared by all models, so a
 * light control affects the models drawn after it. Clump copies whose target is not ready wait in
 * a queue that CustomControlUpdate retries.
 */
#include "system/ui/ui_custom_interface.h"

#include <cmath>
#include <cstring>
#include <new>

#include "console/gx.h"
#include "console/sc.h"
#include "effects/core/vfx_manager.h"
#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/device_render_state.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/light.h"
#include "engine/core/matrix.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_texture.h"
#include "foundation/hash.h"
#include "framework/core/animated_entity.h"
#include "framework/core/camera_helper.h"
#include "framework/core/clump_helper.h"
#include "framework/core/entity.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/render.h"
#include "framework/core/scene_manager.h"
#include "framework/core/simulation_manager.h"
#include "uiplayer/game/render_callbacks.h"
#include "uiplayer/game/render_units.h"

namespace TULM::Vyx {

namespace {

constexpr std::intptr_t kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6;
constexpr std::intptr_t kAddressClamp = 3, kFilterLinear = 2, kAlphaTestAlways = 8, kCullNone = 1,
                        kShadeGouraud = 2;
// The draw-list layers the UI's effects and models fill.
constexpr unsigned int kEffectFirstLayer = 3, kEffectLastLayer = 14;
constexpr unsigned int kModelOpaqueLayer = 5, kModelTranslucentLayer = 9;
constexpr float kNearClip = 0.01f;
constexpr float kCropDepth = 0.3f;
constexpr float kDefaultAtomicRadius = 0.98f;

bool IsWideScreen() { return SCGetAspectRatio() == SC_ASPECT_RATIO_16x9; }

ZwCamera* CurrentCamera() {
  return ZwEngineInstance != nullptr ? static_cast<ZwCamera*>(ZwEngineInstance->currentCamera) : nullptr;
}

ZwV3d Lerp(const ZwV3d& a, const ZwV3d& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

Framework::Entity* EntityOf(PXD::CAttributeHandler* handler) {
  // The cast to Base is unchecked, so handlers passed here must be Base objects. The class query
  // then gives null for those that are not entities.
  auto* base = static_cast<Framework::Base*>(handler);
  return base != nullptr ? Framework::_QueryInterface<Framework::Entity>(base, Framework::Entity::kClassId)
                         : nullptr;
}

Framework::Entity* FindSimEntity(const Common::guid128_t& id) {
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  return sim != nullptr ? EntityOf(sim->Find(id)) : nullptr;
}

// The first atomic of a clump.
ZpAtomic* FirstAtomic(ZpClump* clump) {
  ZpAtomic* first = nullptr;
  if (clump != nullptr) {
    ZpClumpForAllAtomics(
        clump,
        [](ZpAtomic* atomic, void* data) -> ZpAtomic* {
          *static_cast<ZpAtomic**>(data) = atomic;
          // Null ends the walk, so `first` holds the first atomic; it stays null for a null or
          // empty clump.
          return nullptr;
        },
        &first);
  }
  return first;
}

Framework::TULMAtomicPluginData* AtomicData(ZpAtomic* atomic) {
  // The data lies at a fixed offset inside the atomic's memory; an offset of 0 or less counts as
  // no data.
  if (atomic == nullptr || Framework::g_TULMAtomicPluginDataOffset <= 0) return nullptr;
  return reinterpret_cast<Framework::TULMAtomicPluginData*>(reinterpret_cast<std::uint8_t*>(atomic) +
                                                            Framework::g_TULMAtomicPluginDataOffset);
}

void ClearDepth(ZwCamera* camera) {
  ZwRGBA black{0, 0, 0, 0};
  // The clear is made between camera updates, so the caller must be inside an update and is inside
  // one again afterwards. Only depth is cleared; the picture drawn so far stays.
  ZwCameraEndUpdate(camera);
  ZwCameraClear(camera, &black, zwCAMERACLEARZ);
  ZwCameraBeginUpdate(camera);
}

}  // namespace

UICustomInterface::UICustomInterface() {
  // Either allocation here may yield null, and the other methods test for it. The light itself
  // waits for CreateLighting, because it needs a current camera.
  m_plightingContext = new (std::nothrow) LightingContext(LightingContext::kStaticLit);
  m_DisplayList = ZpShaderCreateDisplayList();
}

UICustomInterface::~UICustomInterface() {
  DeleteAllControls();
  // Must run before the context is deleted, since it clears the light entry inside that context.
  DestroyLighting();
  if (m_pRegionCamera != nullptr) PXD::CameraHelper::Destroy(m_pRegionCamera);
  m_pRegionCamera = nullptr;
  delete m_plightingContext;
  m_plightingContext = nullptr;
  if (m_DisplayList != nullptr) ZpDisplayListDestroy(m_DisplayList);
  m_DisplayList = nullptr;
}

// --- Entity table ---

void UICustomInterface::RegisterEntityTable(const void* data, unsigned int size) {
  m_pEntityTable = data;
  // Null data is given size 0 whatever the caller passed, and FindEntityGuidByName then finds
  // nothing.
  m_EntityTable = Vyx::UIEntityTable(data, data != nullptr ? size : 0);
}

void UICustomInterface::DeRegisterEntityTable() {
  m_pEntityTable = nullptr;
  m_EntityTable = Vyx::UIEntityTable();
}

bool UICustomInterface::FindEntityGuidByName(const char* name, Common::guid128_t& out) const {
  if (m_pEntityTable == nullptr || name == nullptr) return false;
  return m_EntityTable.Find(name, out);
}

// --- Rendering ---

void UICustomInterface::CustomControlRender(const char* controlText, CustomControlParms_s& parms) {
  if (controlText == nullptr) controlText = "";
  // CreateLighting leaves m_pLight null when there is no current camera, so it is tried again on
  // each render. This also rebuilds the light after LevelEndCleanup.
  if (m_pLight == nullptr) CreateLighting();
  String name;
  GetCustomControlName(controlText, name);
  UICustomControl* control = GetControl(name);
  // The text defines the control only here. Later draws take just the name from it, so changed
  // settings under the same name have no effect until the control is deleted.
  if (control == nullptr) control = CreateNewControl(name, controlText, parms);
  if (control == nullptr || !control->m_bVisible) return;
  switch (control->m_ControlType) {
    case CONTROL_TYPE_VFX:
      if (control->m_EffectData) DrawEffect(*control->m_EffectData);
      break;
    case CONTROL_TYPE_MODEL:
      if (control->m_ModelData) DrawModel(*control->m_ModelData, parms);
      break;
    case CONTROL_TYPE_LIGHT:
      if (control->m_LightData) DrawLight(*control->m_LightData);
      break;
    case CONTROL_TYPE_GRID_ON:
    case CONTROL_TYPE_GRID_OFF:
      if (VyxAuxRender* render = VyxAuxRender::GetSingletonPtr())
        render->SetRenderWithGrid(control->m_ControlType == CONTROL_TYPE_GRID_ON);
      break;
    default:
      break;
  }
}

int UICustomInterface::CustomControlUpdate(CustomControlParms_s&) {
  ProcessClumpCopyQue();
  return 1;
}

void UICustomInterface::ResetRenderStates() {
  // A fixed starting state for 3D drawing, with depth test and write on and ordinary alpha
  // blending. DrawEffect and DrawModel call it again when done and then switch the depth test off.
  ZwDeviceSetRenderState(zwDlRSZWRITEENABLE, 1);
  ZwDeviceSetRenderState(zwDlRSZTESTENABLE, 1);
  ZwDeviceSetRenderState(zwDlRSCULLMODE, kCullNone);
  ZwDeviceSetRenderState(zwDlRSFOGENABLE, 0);
  ZwDeviceSetRenderState(zwDlRSTEXTUREADDRESS, kAddressClamp);
  ZwDeviceSetRenderState(zwDlRSTEXTUREPERSPECTIVE, 1);
  ZwDeviceSetRenderState(zwDlRSSHADEMODE, kShadeGouraud);
  ZwDeviceSetRenderState(zwDlRSTEXTUREFILTER, kFilterLinear);
  ZwDeviceSetRenderState(zwDlRSSRCBLEND, kBlendSrcAlpha);
  ZwDeviceSetRenderState(zwDlRSDESTBLEND, kBlendInvSrcAlpha);
  ZwDeviceSetRenderState(zwDlRSALPHATESTFUNCTION, kAlphaTestAlways);
}

void UICustomInterface::DrawEffect(UIEffect& effect) {
  ZwCamera* camera = CurrentCamera();
  if (camera == nullptr) return;
  ZpDisplayList* own = ZpDisplayListGetCameraDisplayList(camera);
  // With the private list on the camera, the effect's draws can be run and cleared at once without
  // disturbing what the camera's own list already holds. If the swap is not possible the effect is
  // still rendered through the camera as it stands, and the steps after the early return are
  // skipped.
  const bool swapped =
      own != nullptr && m_DisplayList != nullptr && ZpDisplayListSetCameraDisplayList(camera, m_DisplayList);
  Fulgor::VFXManager::RenderUILayer(effect.m_iLayer);
  if (!swapped) return;
  ZpDisplayListExecuteLayers(m_DisplayList, kEffectFirstLayer, kEffectLastLayer);
  ZpDisplayListClear(m_DisplayList);
  ResetRenderStates();
  // The camera gets its own list back only after the private one has been run and emptied, so the
  // next control starts with an empty list.
  ZpDisplayListSetCameraDisplayList(camera, own);
  ZwDeviceSetRenderState(zwDlRSZTESTENABLE, 0);
  ZwDeviceSetRenderState(zwDlRSTEXTURERASTER, 0);
}

void UICustomInterface::DrawLight(const UILight& light) {
  if (m_pLight == nullptr) return;
  if (m_pLightFrame != nullptr) {
    // Replaces the frame's transform, so the position is relative to the parent, which is the
    // camera's frame, and does not add up from draw to draw.
    ZwFrameTranslate(m_pLightFrame, &light.m_vLightPos, zwCOMBINEREPLACE);
    ZwFrameUpdateObjects(m_pLightFrame);
  }
  ZpLightSetColor(m_pLight, &light.m_cLightColor);
  if (m_plightingContext != nullptr) {
    // These colors stay in the shared context until another light control is drawn or the lighting
    // is rebuilt. A light must therefore be rendered before the models it should affect.
    m_plightingContext->m_lights[0].attenRgb = light.m_cLightColor;
    m_plightingContext->m_ambient = light.m_cAmbientColor;
  }
}

void UICustomInterface::CreateLighting() {
  ZwCamera* camera = CurrentCamera();
  ZwFrame* cameraFrame = camera != nullptr ? ZwCameraGetFrame(camera) : nullptr;
  if (cameraFrame == nullptr) return;
  m_pLight = ZpLightCreate(zpLIGHTPOINT);
  m_pLightFrame = ZwFrameCreate();
  // The light and its frame exist together or not at all; DestroyLighting copes with either one
  // missing.
  if (m_pLight == nullptr || m_pLightFrame == nullptr) {
    DestroyLighting();
    return;
  }
  // As a child of the camera's frame the light moves with the view. DrawModel attaches it anew
  // when the current camera changes.
  ZwFrameAddChild(cameraFrame, m_pLightFrame);
  ZpLightSetFrame(m_pLight, m_pLightFrame);
  ZpLightSetConeAngle(m_pLight, 1.5708f);
  ZpLightSetRadius(m_pLight, 100.0f);
  const ZwRGBAReal white{1.0f, 1.0f, 1.0f, 1.0f};
  ZpLightSetColor(m_pLight, &white);
  m_pLight->object.object.flags = 3;  // lights atomics and the world
  if (SceneManager* scene = SceneManager::GetSingletonPtr()) m_pSceneObj = scene->CreateSceneObject();
  if (m_plightingContext != nullptr) {
    LightingContext::LightInfo& info = m_plightingContext->m_lights[0];
    // Until a light control is drawn, models get white light and black ambient.
    info.attenRgb = white;
    info.falloff = 1.0f;
    info.pLight = m_pLight;
    m_plightingContext->m_LightCount = 1;
    m_plightingContext->m_ambient = ZwRGBAReal{0.0f, 0.0f, 0.0f, 1.0f};
    m_plightingContext->m_Flags |= LightingContext::kAmbientInit;
  }
}

void UICustomInterface::DestroyLighting() {
  if (m_plightingContext != nullptr) {
    // The context refers to the light, so its entry is emptied before the light is destroyed.
    m_plightingContext->m_lights[0].pLight = nullptr;
    m_plightingContext->m_LightCount = 0;
    m_plightingContext->SetBoundingSphere(ZwSphere{{0.0f, 0.0f, 0.0f}, 0.0f});
  }
  if (m_pLight != nullptr) {
    ZpLightSetFrame(m_pLight, nullptr);
    ZpLightDestroy(m_pLight);
  }
  m_pLight = nullptr;
  if (m_pLightFrame != nullptr) {
    // The frame is taken out of the camera's hierarchy before it is destroyed, so the camera is
    // not left with a dead child.
    if (ZwFrameGetParent(m_pLightFrame) != nullptr) ZwFrameRemoveChild(m_pLightFrame);
    ZwFrameDestroy(m_pLightFrame);
  }
  m_pLightFrame = nullptr;
  if (m_pSceneObj != nullptr) {
    // The scene manager made the object and takes it back; it is deleted directly only when the
    // manager has already gone.
    if (SceneManager* scene = SceneManager::GetSingletonPtr()) {
      scene->ReleaseSceneObject(*m_pSceneObj);
    } else {
      delete m_pSceneObj;
    }
  }
  m_pSceneObj = nullptr;
}

// Chooses the lighting context for one entity and writes it into each of its atomics just before
// the entity is rendered. The shared scene object is pointed at this entity first, so the context
// works with the entity's bounds.
void UICustomInterface::UpdateModelLighting(Framework::Entity& entity) {
  Framework::EntityModelServices* services = Framework::Entity::GetModelServices();
  Framework::MetaModelInstance* instance = entity.GetMetaModelInstance();
  if (m_pSceneObj != nullptr) {
    m_pSceneObj->m_typeID = RENDER_OBJ_TYPE_ENTITY;
    m_pSceneObj->m_pObjInterface = &entity;
    if (services != nullptr && instance != nullptr)
      m_pSceneObj->m_worldBoundingSphere = services->CalcWorldBoundingSphere(*instance);
  }
  if (m_plightingContext != nullptr && m_pSceneObj != nullptr) m_plightingContext->SetSceneObj(m_pSceneObj);
  const ZwRGBAReal& c =
      m_plightingContext != nullptr ? m_plightingContext->m_lights[0].attenRgb : ZwRGBAReal{};
  // A light of exactly 0, 0, 0 means the UI light is not wanted, and the entity's own context is
  // used. A color of 0, 0, 0.1 already selects the UI context.
  const bool black = m_plightingContext == nullptr || (c.red == 0.0f && c.green == 0.0f && c.blue == 0.0f);
  LightingContext* context = black ? entity.GetLightingContext() : m_plightingContext;
  auto set = [](ZpAtomic* atomic, void* data) -> ZpAtomic* {
    if (Framework::TULMAtomicPluginData* d = AtomicData(atomic))
      d->pLightingContext = static_cast<LightingContext*>(data);
    // Returning the atomic keeps the walk going, unlike the null in FirstAtomic.
    return atomic;
  };
  if (services != nullptr && instance != nullptr) {
    services->ForAllAtomics(*instance, set, context);
  } else if (entity.GetClump() != nullptr) {
    ZpClumpForAllAtomics(entity.GetClump(), set, context);
  }
  entity.UpdateLighting();
}

float UICustomInterface::MeasureModelRadius(const Framework::Entity& entity) {
  // Only the first atomic is measured. Without a clump the result is 1; with a clump but no
  // atomic, or with a radius that is not positive, it is 0.98. The result is therefore above 0,
  // which matters because DrawModel divides by it.
  ZpAtomic* atomic = FirstAtomic(entity.GetClump());
  if (entity.GetClump() == nullptr) return 1.0f;
  if (atomic == nullptr) return kDefaultAtomicRadius;
  _zpAtomicResyncInterpolatedSphere(atomic);
  const float radius = ZpAtomicGetBoundingSphere(atomic)->radius;
  return radius > 0.0f ? radius : kDefaultAtomicRadius;
}

// Places the entity just behind the near plane under the control's rectangle, scales it by its
// radius, and renders it at once through the private list. The camera must be inside an update;
// its view window is changed here and not put back.
void UICustomInterface::DrawModel(UIModel& model, const CustomControlParms_s& parms) {
  if (!m_renderModel) return;
  ResetRenderStates();
  Framework::Entity* entity = model.m_pEntity.Get();
  ZwCamera* camera = CurrentCamera();
  if (entity == nullptr || camera == nullptr) return;
  ZwFrame* cameraFrame = ZwCameraGetFrame(camera);
  // The current camera can differ from the one the light was created under, so the light frame is
  // moved over to keep the light relative to this view.
  if (m_pLightFrame != nullptr && cameraFrame != nullptr && ZwFrameGetParent(m_pLightFrame) != cameraFrame) {
    if (ZwFrameGetParent(m_pLightFrame) != nullptr) ZwFrameRemoveChild(m_pLightFrame);
    ZwFrameAddChild(cameraFrame, m_pLightFrame);
  }
  const bool wide = IsWideScreen();
  ZwV2d window{parms.viewWindow.x, parms.viewWindow.y};
  // On 16:9 screens the height follows from the width: a window 0.8 wide becomes 0.45 high.
  if (wide) window.y = window.x * 9.0f / 16.0f;
  ZwCameraSetViewWindow(camera, &window);
  // The update is ended and begun again so that the new view window takes effect before the
  // frustum corners are read.
  ZwCameraEndUpdate(camera);
  ZwCameraBeginUpdate(camera);

  const bool crop = (model.m_Flags & UIModel::kFlagCrop) != 0;
  float vx = 0.0f, vy = 0.0f;
  if (!crop) {
    ZwRaster* depth = ZwCameraGetZRaster(camera);
    if (depth == nullptr) return;
    m_ScreenWidth = depth->width;
    m_ScreenHeight = depth->height;
    if (m_ScreenWidth <= 0 || m_ScreenHeight <= 0) return;
    const float halfW = static_cast<float>(m_ScreenWidth) / 2.0f,
                halfH = static_cast<float>(m_ScreenHeight) / 2.0f;
    // The rectangle's centre is mapped to 1 at coordinate 0 and -1 at the far edge. On a raster
    // 640 wide, a control from 400 to 560 has x = 480, so vx = (320 - 480) / 320 = -0.5 and u
    // below is 0.25.
    const float x = (parms.screenPos1.x + parms.screenPos2.x) / 2.0f;
    const float y = (parms.screenPos1.y + parms.screenPos2.y) / 2.0f;
    vx = (halfW - x) / halfW;
    vy = (halfH - y) / halfH;
  }
  const ZwV3d* c = ZwCameraGetFrustumCorners(camera);
  const float u = (1.0f + vx) / 2.0f, v = (1.0f + vy) / 2.0f;
  // Blends the corners of the near plane, and then of the far plane, to the control's point.
  // Screen point 0, 0 gives u = v = 1 and picks c[0]; the opposite corner gives u = v = 0 and
  // picks c[2]. Corners 4 to 7 are the far partners of 0 to 3.
  const ZwV3d nearPoint = Lerp(Lerp(c[2], c[3], u), Lerp(c[1], c[0], u), v);
  const ZwV3d farPoint = Lerp(Lerp(c[6], c[7], u), Lerp(c[5], c[4], u), v);
  const ZwV3d span{c[4].x - c[0].x, c[4].y - c[0].y, c[4].z - c[0].z};
  const float depthLength = std::sqrt(span.x * span.x + span.y * span.y + span.z * span.z);
  // Moves about 0.1 units from the near plane towards the far one: with an edge 10 long the blend
  // is 0.01. A zero length leaves the model on the near plane instead of dividing by zero.
  ZwV3d position = Lerp(nearPoint, farPoint, depthLength > 0.0f ? 0.1f / depthLength : 0.0f);

  const float radius = model.m_fRadius > 0.0f ? model.m_fRadius : 1.0f;
  // Dividing by the radius gives models of different size the same size on screen. Scale 1 and
  // radius 2 give 0.01 / 2 = 0.005, or 0.00375 on a wide screen.
  const float factor = (wide ? 0.0075f : 0.01f) * model.m_fScale / radius;
  // Measured after factor was worked out, so a changed radius shows from the next draw on;
  // LoadModel has measured the one used for the first draw.
  if ((model.m_Flags & UIModel::kFlagBoundingSphere) != 0) model.m_fRadius = MeasureModelRadius(*entity);

  ZwMatrix matrix{};
  matrix.right = {factor, 0.0f, 0.0f};
  matrix.up = {0.0f, factor, 0.0f};
  matrix.at = {0.0f, 0.0f, factor};
  matrix.pos = {0.0f, 0.0f, 0.0f};
  static const ZwV3d kXAxis{1.0f, 0.0f, 0.0f}, kYAxis{0.0f, 1.0f, 0.0f};
  // Each rotation is put in front of what the matrix already holds, so a point is turned about X
  // first, then about Y, and is scaled last.
  ZwMatrixRotate(&matrix, &kYAxis, model.m_fRotateY, zwCOMBINEPRECONCAT);
  ZwMatrixRotate(&matrix, &kXAxis, model.m_fRotateX, zwCOMBINEPRECONCAT);
  entity->SetMatrix(matrix);
  ZwV3d centroid{};
  // The matrix has no translation yet, so this is the centroid's offset from the entity's origin
  // after scaling and turning.
  ZwV3dTransformPoint(&centroid, &model.m_vCentroid, &matrix);

  ZwCameraSetNearClipPlane(camera, kNearClip);
  if ((model.m_Flags & UIModel::kFlagCenterSpin) != 0) {
    // Taking that offset away puts the centroid on the target point, so the model spins about its
    // middle rather than about its origin.
    position = {position.x - centroid.x, position.y - centroid.y, position.z - centroid.z};
  }
  position = {position.x + model.m_fOffsetX, position.y + model.m_fOffsetY,
              position.z + (crop ? kCropDepth : 0.0f)};
  entity->SetPosition(position);
  // ~UIModel hides an entity the UI did not spawn, so a new control for the same entity has to
  // bring it back.
  if (entity->GetHideCount() > 0) entity->ShowModel();

  // Depth is cleared before the draw so that earlier drawing cannot hide the model, and again
  // after it so that the model cannot hide what follows.
  ClearDepth(camera);
  if (crop) {
    // A cropped model gets the control's rectangle as its whole viewport. That is why vx and vy
    // stay 0 above: the centre of the view is already the centre of the control.
    GXSetViewport(parms.screenPos1.x, parms.screenPos1.y, parms.screenPos2.x - parms.screenPos1.x,
                  parms.screenPos2.y - parms.screenPos1.y, 0.0f, 1.0f);
  }
  ZpDisplayList* own = ZpDisplayListGetCameraDisplayList(camera);
  const bool swapped = m_DisplayList != nullptr && ZpDisplayListSetCameraDisplayList(camera, m_DisplayList);
  Framework::EntityModelServices* services = Framework::Entity::GetModelServices();
  // The UI light is applied only to entities with a meta model instance; others render through
  // OnRender with the lighting they have.
  if (services != nullptr && entity->GetMetaModelInstance() != nullptr) {
    UpdateModelLighting(*entity);
    services->Render(*entity->GetMetaModelInstance());
  } else {
    entity->OnRender();
  }
  if (swapped) {
    // Opaque geometry is run before translucent, so the blended parts mix with a finished
    // background and depth.
    ZpDisplayListExecuteLayer(m_DisplayList, kModelOpaqueLayer);
    ZpDisplayListExecuteLayer(m_DisplayList, kModelTranslucentLayer);
    ZpDisplayListClear(m_DisplayList);
    ZpDisplayListSetCameraDisplayList(camera, own);
  }
  ++model.m_drawCount;
  ClearDepth(camera);
  ResetRenderStates();
  ZwDeviceSetRenderState(zwDlRSZTESTENABLE, 0);
}

// --- Controls ---

UICustomControl* UICustomInterface::GetControl(const char* name) const {
  // A null name is looked up as the empty string. The match is exact and case-sensitive.
  if (name == nullptr) name = "";
  for (UICustomControl* control : m_ControlList) {
    if (std::strcmp(control->m_ControlName.c_str(), name) == 0) return control;
  }
  return nullptr;
}

UICustomControl* UICustomInterface::GetControl(const String& name) const { return GetControl(name.c_str()); }

UICustomControl* UICustomInterface::CreateNewControl(const String& name, const char* controlText,
                                                     CustomControlParms_s&) {
  UICustomDefinition definition;
  // Nothing is stored when the text cannot be read, so the same text is parsed again on the next
  // render.
  if (!ReadUICustomDefinition(controlText, definition)) return nullptr;
  auto* control = new (std::nothrow) UICustomControl;
  if (control == nullptr) return nullptr;
  control->m_ControlName.assign(name);
  control->m_ParentMenu.assign(definition.menu);
  control->m_ControlType = definition.type;
  // Listed before its data is loaded, so a control whose load fails still exists. It is found by
  // name from then on and draws nothing, and the load is not tried again until the control is
  // deleted.
  m_ControlList.push_back(control);
  switch (definition.type) {
    case CONTROL_TYPE_VFX:
      LoadEffect(*control, definition);
      break;
    case CONTROL_TYPE_MODEL:
      LoadModel(*control, definition);
      break;
    case CONTROL_TYPE_LIGHT:
      LoadLight(*control, definition);
      break;
    default:
      // Grid controls carry no data; their type alone decides what CustomControlRender does.
      break;
  }
  return control;
}

void UICustomInterface::LoadEffect(UICustomControl& control, const UICustomDefinition& definition) {
  control.m_EffectData.reset(new (std::nothrow) UIEffect);
  if (!control.m_EffectData) return;
  control.m_EffectData->m_VFXName.assign(definition.vfxName);
  control.m_EffectData->m_iLayer = definition.layer;
  CreateEffect(*control.m_EffectData);
}

void UICustomInterface::CreateEffect(UIEffect& effect) {
  // Uses the main loop's render camera, not the engine's current one as the draw methods do,
  // because the effect is parented to it.
  ZwCamera* camera = PXD::MainLoop::Render::GetCamera();
  ZwFrame* frame = camera != nullptr ? ZwCameraGetFrame(camera) : nullptr;
  if (frame == nullptr) return;
  const ZwMatrix* world = ZwFrameGetLTM(frame);
  if (world == nullptr) return;
  // Ends an effect started earlier for this control. It comes after the camera tests, so a missing
  // camera leaves the running effect alone.
  effect.Release();
  static const float kOffset[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  const Fulgor::VFXParentToCamera parent(camera, -1, &kOffset);
  effect.m_VFXHandle = Fulgor::Create_ByName(Fulgor::VFXName(effect.m_VFXName.c_str()), *world, 0, 4, parent);
  ++effect.m_createCount;
  ++m_effectStarts;
  effect.m_VFXContext = UIEffectContext::Create(effect.m_iLayer);
  if (effect.m_VFXContext != nullptr) {
    // This reference belongs to m_VFXContext and is given back in UIEffect::Release. Without a
    // context the effect still runs, but with no UI layer attached.
    effect.m_VFXContext->Ref();
    effect.m_VFXHandle.SetContext(effect.m_VFXContext);
  }
}

void UICustomInterface::LoadModel(UICustomControl& control, const UICustomDefinition& definition) {
  control.m_ModelData.reset(new (std::nothrow) UIModel);
  if (!control.m_ModelData) return;
  UIModel& model = *control.m_ModelData;
  // On failure the record stays with a null entity and default settings, and DrawModel returns
  // early for it.
  if (!FindModelEntity(model, definition.entity)) return;
  Framework::Entity* entity = model.m_pEntity.Get();
  if (definition.centerSpin) model.m_Flags |= UIModel::kFlagCenterSpin;
  if (definition.crop) model.m_Flags |= UIModel::kFlagCrop;
  if (entity != nullptr) {
    ZwV3d centroid{};
    entity->GetCentroid(centroid);
    const ZwV3d at = entity->GetPosition();
    // Stored relative to the entity, because DrawModel moves the entity about. A centroid at x =
    // 12 on an entity at x = 10 is kept as 2.
    model.m_vCentroid = {centroid.x - at.x, centroid.y - at.y, centroid.z - at.z};
  }
  model.m_fOffsetX = definition.offsetX;
  model.m_fOffsetY = definition.offsetY;
  model.m_fRotateX = definition.rotateX;
  model.m_fRotateY = definition.rotateY;
  // Without this flag the radius stays at 1, so the model is drawn by its scale alone.
  if (definition.boundingSphere) {
    model.m_Flags |= UIModel::kFlagBoundingSphere;
    const float radius = entity != nullptr ? MeasureModelRadius(*entity) : 0.0f;
    model.m_fRadius = radius > 0.0f ? radius : 1.0f;
  }
  model.m_fScale = definition.scale;
}

// Resolves the name through the entity table to an id, then prefers an object already living under
// that id and spawns one only if there is none.
bool UICustomInterface::FindModelEntity(UIModel& model, const String& name) {
  if (model.m_pEntity.Get() != nullptr) return true;
  if (name.empty()) return false;
  Common::guid128_t id;
  if (!FindEntityGuidByName(name.c_str(), id)) return false;
  model.m_guid = id;
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr) return false;
  PXD::CAttributeHandler* found = sim->Find(id);
  if (found != nullptr) {
    Framework::Entity* entity = EntityOf(found);
    if (entity == nullptr) return false;  // another kind of object under the id
    model.m_pEntity = entity;
    return true;
  }
  // The flag makes ~UIModel delete the entity instead of hiding it. It is harmless when the spawn
  // fails, since the destructor returns early without an entity.
  model.m_Flags |= UIModel::kFlagSpawned;
  Framework::Entity* spawned = EntityOf(sim->SpawnEntity(id, false));
  if (spawned == nullptr) return false;
  model.m_pEntity = spawned;
  return true;
}

void UICustomInterface::LoadLight(UICustomControl& control, const UICustomDefinition& definition) {
  control.m_LightData.reset(new (std::nothrow) UILight);
  if (!control.m_LightData) return;
  UILight& light = *control.m_LightData;
  light.m_vLightPos = definition.lightPos;
  light.m_cLightColor =
      ZwRGBAReal{definition.lightColor[0], definition.lightColor[1], definition.lightColor[2], 1.0f};
  light.m_cAmbientColor =
      ZwRGBAReal{definition.ambientColor[0], definition.ambientColor[1], definition.ambientColor[2], 1.0f};
}

void UICustomInterface::HideControl(const String& name) {
  if (UICustomControl* control = GetControl(name)) control->m_bVisible = false;
}

void UICustomInterface::ShowControl(const String& name) {
  if (UICustomControl* control = GetControl(name)) control->m_bVisible = true;
}

void UICustomInterface::DestroyControlAt(std::size_t index) {
  UICustomControl* control = m_ControlList[index];
  // Taken out of the list before it is deleted, so the list does not hold a dead pointer while the
  // destructors run.
  m_ControlList.erase(m_ControlList.begin() + static_cast<std::ptrdiff_t>(index));
  delete control;
}

void UICustomInterface::DeleteControl(const String& name) {
  for (std::size_t i = 0; i < m_ControlList.size(); ++i) {
    if (std::strcmp(m_ControlList[i]->m_ControlName.c_str(), name.c_str()) == 0) {
      DestroyControlAt(i);
      return;
    }
  }
}

void UICustomInterface::DeleteAllMenuControls(const String& menu) {
  // Runs backwards because DestroyControlAt shifts later entries down; the entries still to be
  // visited keep their index. The test before the decrement also keeps the unsigned index from
  // wrapping on an empty list.
  for (std::size_t i = m_ControlList.size(); i-- > 0;) {
    if (std::strcmp(m_ControlList[i]->m_ParentMenu.c_str(), menu.c_str()) == 0) DestroyControlAt(i);
  }
}

void UICustomInterface::DeleteAllControls() {
  while (!m_ControlList.empty()) DestroyControlAt(m_ControlList.size() - 1);
}

void UICustomInterface::LevelEndCleanup() {
  ++m_levelEndCleanups;
  // The controls go before the lighting their models were drawn with. The display list and the
  // lighting context survive, so rendering can start again in the next level.
  DeleteAllControls();
  DestroyLighting();
  if (m_pRegionCamera != nullptr) PXD::CameraHelper::Destroy(m_pRegionCamera);
  m_pRegionCamera = nullptr;
  m_ClumpCopyQue.clear();
}

UIModel* UICustomInterface::ModelOf(const String& name) const {
  UICustomControl* control = GetControl(name);
  // Unknown names and controls without a model both give null, and the three setters below then do
  // nothing.
  return control != nullptr ? control->m_ModelData.get() : nullptr;
}

void UICustomInterface::RotateModel(const String& name, float degrees, UIRotateAxis axis) {
  UIModel* model = ModelOf(name);
  // An infinite or NaN step would stay in the sum for good, so it is dropped. Any axis other than
  // ROTATEAXISX turns the model about Y.
  if (model == nullptr || !std::isfinite(degrees)) return;
  (axis == ROTATEAXISX ? model->m_fRotateX : model->m_fRotateY) += degrees;
}

void UICustomInterface::SetModelAngle(const String& name, float degrees, UIRotateAxis axis) {
  UIModel* model = ModelOf(name);
  if (model == nullptr || !std::isfinite(degrees)) return;
  (axis == ROTATEAXISX ? model->m_fRotateX : model->m_fRotateY) = degrees;
}

void UICustomInterface::SetModelScale(const String& name, float scale) {
  UIModel* model = ModelOf(name);
  if (model == nullptr || !std::isfinite(scale)) return;
  // Negative scales become 0, so a model can shrink to nothing but not turn inside out.
  model->m_fScale = scale < 0.0f ? 0.0f : scale;
}

// --- Model copies ---

bool UICustomInterface::SetClumpToEntity(const String& name, ZpClump* clump, Framework::Animated* source,
                                         bool queue) {
  // The copy succeeds only when the name leads to a live entity and some model control shows that
  // entity. In the other cases the request can be queued until both are true.
  Common::guid128_t id;
  Framework::Entity* entity = FindEntityGuidByName(name.c_str(), id) ? FindSimEntity(id) : nullptr;
  bool copied = false;
  if (entity != nullptr && clump != nullptr) {
    ZwSphere sphere{{0.0f, 0.0f, 0.0f}, kDefaultAtomicRadius};
    if (ZpAtomic* atomic = FirstAtomic(clump)) {
      _zpAtomicResyncInterpolatedSphere(atomic);
      sphere = *ZpAtomicGetBoundingSphere(atomic);
      // Written as a negated test so that a NaN radius is replaced as well.
      if (!(sphere.radius > 0.0f)) sphere.radius = kDefaultAtomicRadius;
    }
    for (UICustomControl* control : m_ControlList) {
      UIModel* model = control->m_ModelData.get();
      if (model == nullptr || model->m_pEntity.Get() != entity) continue;
      // The clone is made before the old copy is touched, so when it fails the entity goes on
      // showing what it had.
      ZpClump* copy = PXD::FullClumpClone(clump);
      if (copy == nullptr) break;
      model->m_vCentroid = sphere.center;
      if ((model->m_Flags & UIModel::kFlagBoundingSphere) != 0) model->m_fRadius = sphere.radius;
      // The same order as in ~UIModel: the entity lets go of the old copy before that copy is
      // destroyed.
      if (model->m_pClump != nullptr) {
        entity->DeleteMetaModelInstance();
        if (entity->GetClump() == model->m_pClump) {
          entity->RemoveFromScene();
          entity->SetClump(nullptr);
        }
        PXD::ClumpHelper::Destroy(model->m_pClump);
      }
      model->m_pClump = copy;
      entity->AttachModel(copy);
      auto* animated = Framework::_QueryInterface<Framework::Animated>(entity, Framework::Animated::kClassId);
      if (animated != nullptr) {
        // The source is skipped when it is the target itself, so an entity is not attached to its
        // own data.
        if (source != nullptr && source != animated) animated->AttachRCB(*source);
        int state = 0;
        if (animated->StateIdFromName("idle", state)) animated->SetAnimation(state, false, false);
        animated->UpdateAnim(100.0f, true);
      }
      copied = true;
      // Only the first control that shows the entity owns a copy; a clump cannot be handed to two
      // owners.
      break;
    }
  }
  // The queue's own retry passes false here, so an attempt that fails again does not add a second
  // entry.
  if (!copied && queue) AddClumpCopyToQue(name, clump, source);
  return copied;
}

void UICustomInterface::AddClumpCopyToQue(const String& name, ZpClump* clump, Framework::Animated* source) {
  UIClumpCopyQueEntry entry;
  entry.m_pClumpCopySource = clump;
  entry.m_stringClumpCopyTarget.assign(name);
  entry.m_pRCBCopySource = source;
  // m_pRCBCopySource can become null while the entry waits. The flag lets ProcessClumpCopyQue tell
  // a source that has gone from one that was never given.
  entry.m_bHasRCBCopySource = source != nullptr;
  m_ClumpCopyQue.push_back(entry);
}

void UICustomInterface::ProcessClumpCopyQue() {
  // Backwards, so erasing an entry does not shift those still to be tried.
  for (std::size_t i = m_ClumpCopyQue.size(); i-- > 0;) {
    const UIClumpCopyQueEntry entry = m_ClumpCopyQue[i];
    Framework::Animated* source = entry.m_pRCBCopySource.Get();
    const bool sourceGone = entry.m_bHasRCBCopySource && source == nullptr;
    // An entry leaves the queue when its copy succeeds or its source has gone; otherwise it stays
    // for the next update.
    if (sourceGone ||
        SetClumpToEntity(entry.m_stringClumpCopyTarget, entry.m_pClumpCopySource, source, false))
      m_ClumpCopyQue.erase(m_ClumpCopyQue.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace TULM::Vyx
