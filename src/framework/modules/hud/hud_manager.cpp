/*
 * Draws the HUD tree on render messages and updates it on tick messages. A render message only
 * queues RenderCallback on the camera's display list; when that entry runs, Render switches to the
 * safe-zone camera, draws effects, walks the element tree, then draws the model elements in the
 * 3-D array and reopens the camera it was given. m_pCurrCamera carries the target camera to the
 * rectangle primitives, so they draw nothing until it is set. The name maps are globals, but they
 * live only as long as the manager and hold bare element pointers.
 */
#include "framework/modules/hud/hud_manager.h"

#include <cstring>
#include <new>

#include "effects/core/vfx_manager.h"
#include "engine/core/camera.h"
#include "engine/core/device_render_state.h"
#include "engine/core/engine.h"
#include "engine/core/raster.h"
#include "framework/core/camera_helper.h"
#include "engine/core/light.h"
#include "engine/core/frame.h"
#include "engine/core/texture.h"
#include "engine/core/toolkit_2d.h"
#include "engine/driver/dl_im2d.h"
#include "engine/driver/dl_texture.h"
#include "foundation/hash.h"
#include "framework/core/camera_manager.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/logic.h"
#include "framework/core/render.h"
#include "framework/core/scene_manager.h"
#include "framework/core/stream_manager.h"
#include "framework/core/tex_dictionary_manager.h"
#include "framework/modules/hud/hud_model_element.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "framework/toolkits/font_manager.h"

namespace TULM::Modules::HUD {

HudNameMap* g_NameMap[kNumHudViewports] = {};

// An alias, not a copy: a write through either name is seen through the other.
bool& HUDManager::s_useHiDefWideScreen = HUDResourceManager::s_useHiDefWideScreen;

namespace {

constexpr std::intptr_t kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6;
constexpr std::int32_t kPrimLineList = 1, kPrimTriStrip = 4;
// The view window HUD effects are drawn with: tan 30 degrees, and three quarters of it.
constexpr ZwV2d c_VFXViewWindow{0.57735026f, 0.4330127f};

// Depth for the 2-D vertices and the font layer; it falls back to 0 without an engine, so callers
// need no check of their own.
float NearScreenZ() { return ZwEngineInstance != nullptr ? ZwEngineInstance->device.depthNear : 0.0f; }

// Alpha blending with depth test and depth write off, so among 2-D elements the drawing order
// alone decides what ends up on top. Render calls this once per pass, because RestoreRenderState
// undoes most of it in between.
void SetHudStates() {
  ZwDeviceSetRenderState(zwDlRSSRCBLEND, kBlendSrcAlpha);
  ZwDeviceSetRenderState(zwDlRSDESTBLEND, kBlendInvSrcAlpha);
  ZwDeviceSetRenderState(zwDlRSALPHATESTFUNCTIONREF, 0);
  ZwDeviceSetRenderState(zwDlRSZTESTENABLE, 0);
  ZwDeviceSetRenderState(zwDlRSZWRITEENABLE, 0);
  ZwDeviceSetRenderState(zwDlRSFOGENABLE, 0);
}

}  // namespace

std::uint32_t HudNameKey(const char* name) {
  // The length test keeps strlen away from a null name, which is hashed as zero bytes.
  return TULM::Common::HashMem_SDBM(name, name != nullptr ? std::strlen(name) : 0);
}

HUDManager::HUDManager() {
  LinkMsg(PXD::iMsgDoRender);
  LinkMsg(PXD::iMsgRunningTick);
  LinkMsg(PXD::iMsgPausedTick);
  // An allocation may fail and leave a null map, which is why every use of g_NameMap tests the
  // pointer first.
  for (HudNameMap*& map : g_NameMap) map = new (std::nothrow) HudNameMap;
  m_pVFXDisplayList = TULM::ZpShaderCreateDisplayList();
}

// Releases what the manager made itself. The element tree under m_rootElem is not destroyed here.
HUDManager::~HUDManager() {
  UnLinkMsg(PXD::iMsgDoRender);
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PXD::iMsgPausedTick);
  for (HudNameMap*& map : g_NameMap) {
    delete map;
    map = nullptr;
  }
  delete[] m_ppHud3DModelElements;
  m_ppHud3DModelElements = nullptr;
  Destroy3DModelLighting();
  if (m_pVFXDisplayList != nullptr) TULM::ZpDisplayListDestroy(m_pVFXDisplayList);
  m_pVFXDisplayList = nullptr;
}

void HUDManager::Show() {
  // The constructor has already linked these messages, and Show may be called without a Hide
  // before it, hence the once-only form.
  LinkMsgOnce(PXD::iMsgDoRender);
  LinkMsgOnce(PXD::iMsgRunningTick);
  LinkMsgOnce(PXD::iMsgPausedTick);
  m_visible = true;
}

// Hiding stops the ticks as well as the drawing, so the tree gets no Update until Show. Its
// elements stay registered and can still be found by name.
void HUDManager::Hide() {
  UnLinkMsg(PXD::iMsgDoRender);
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PXD::iMsgPausedTick);
  m_visible = false;
}

void HUDManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgDoRender)) {
    // The message carries the camera, which is passed on as the callback's argument. A null
    // camera, or one without a display list, gets no HUD.
    auto* camera = static_cast<ZwCamera*>(msg.pData);
    if (TULM::ZpDisplayList* list = camera != nullptr ? TULM::ZpDisplayListGetCameraDisplayList(camera) : nullptr)
      TULM::ZpDisplayListAddElement(list, camera, &RenderCallback, nullptr, kHudDrawLayer, 0);
  } else if (msg.IsMsg(PXD::iMsgRunningTick) || msg.IsMsg(PXD::iMsgPausedTick)) {
    Update();
  }
}

void HUDManager::RegisterElement(HUDElement* element, std::uint32_t viewport) {
  std::uint32_t key = 0;
  if (element == nullptr || viewport >= kNumHudViewports || g_NameMap[viewport] == nullptr ||
      !element->GetNameKey(key))
    return;
  // The map keeps the bare pointer, so an element has to be unregistered before it is destroyed,
  // or FindElement would hand out a dangling pointer.
  if (HUDElement** slot = g_NameMap[viewport]->Insert(key)) *slot = element;
}

void HUDManager::UnregisterElement(HUDElement* element, std::uint32_t viewport) {
  std::uint32_t key = 0;
  if (element == nullptr || viewport >= kNumHudViewports || g_NameMap[viewport] == nullptr ||
      !element->GetNameKey(key))
    return;
  // Only the element that holds the name gives it up.
  const int index = g_NameMap[viewport]->FindIndex(key);
  if (index >= 0 && g_NameMap[viewport]->mArr.m_arr[index].mData == element) g_NameMap[viewport]->Remove(key);
}

HUDElement* HUDManager::FindElement(const char* name, std::uint32_t viewport) const {
  // Null is turned away here because HudNameKey would still produce a key for it and the lookup
  // would go ahead.
  return name == nullptr ? nullptr : FindElement(HudNameKey(name), viewport);
}

HUDElement* HUDManager::FindElement(std::uint32_t key, std::uint32_t viewport) const {
  if (viewport >= kNumHudViewports || g_NameMap[viewport] == nullptr) return nullptr;
  const int index = g_NameMap[viewport]->FindIndex(key);
  return index < 0 ? nullptr : g_NameMap[viewport]->mArr.m_arr[index].mData;
}

void HUDManager::ResolveTexture(const char* name, ZwTexture** tex) {
  // A texture already in *tex is kept, so repeated calls cost no lookup; to switch to another name
  // the caller must null *tex first.
  if (name == nullptr || name[0] == '\0' || tex == nullptr || *tex != nullptr) return;
  // Stays at kNoStreamId when there is no stream manager or no stream is being dispatched; the
  // lookup still runs with that id.
  std::uint32_t stream = TULM::Framework::kNoStreamId;
  if (auto* sm = TULM::Framework::StreamManager::GetSingletonPtr()) {
    if (const auto* s = sm->GetDispatchState().pStream) stream = s->m_guid.m_data;
  }
  ResolveTexture(stream, name, tex);
}

void HUDManager::ResolveTexture(std::uint32_t streamGuid, const char* name, ZwTexture** tex) {
  if (name == nullptr || name[0] == '\0' || tex == nullptr || *tex != nullptr) return;
  *tex = TULM::Framework::LookupTextureHierarchical(TULM::Common::guid32_t(streamGuid), name);
}

// Scales screen fractions to raster pixels: on a raster 1280 wide, pos.x 0.25 and size.x 0.5 give
// x0 = 320 and x1 = 960. The colour is read unchecked, so rgba must point to four bytes; tex and
// uv may be null.
void HUDManager::DrawRect(const ZwV2d& pos, const ZwV2d& size, const unsigned char* rgba, ZwTexture* tex,
                          const float* uv) {
  if (m_pCurrCamera == nullptr || ZwEngineInstance == nullptr || ZwEngineInstance->device.drawPrimitive2D == nullptr)
    return;
  const ZwRaster* raster = ZwCameraGetRaster(m_pCurrCamera);
  if (raster == nullptr) return;
  // Set even when there is no texture, since otherwise a plain rectangle would be drawn with the
  // raster left by the previous draw.
  ZwDeviceSetRenderState(zwDlRSTEXTURERASTER, reinterpret_cast<std::intptr_t>(tex != nullptr ? tex->raster : nullptr));
  const float wr = static_cast<float>(raster->width), hr = static_cast<float>(raster->height);
  const float z = NearScreenZ();
  const float x0 = pos.x * wr, y0 = pos.y * hr, x1 = (pos.x + size.x) * wr, y1 = (pos.y + size.y) * hr;
  // Strip order: top left, bottom left, top right, bottom right. The uv assignments below depend
  // on it.
  ZwIm2DVertex v[4] = {{x0, y0, z, rgba[0], rgba[1], rgba[2], rgba[3], 0.0f, 0.0f},
                       {x0, y1, z, rgba[0], rgba[1], rgba[2], rgba[3], 0.0f, 0.0f},
                       {x1, y0, z, rgba[0], rgba[1], rgba[2], rgba[3], 0.0f, 0.0f},
                       {x1, y1, z, rgba[0], rgba[1], rgba[2], rgba[3], 0.0f, 0.0f}};
  // uv holds an origin and an extent, not two corners: {0.25, 0, 0.5, 1} maps u from 0.25 to 0.75
  // and v from 0 to 1.
  if (uv != nullptr) {
    v[0].u = uv[0], v[0].v = uv[1];
    v[1].u = uv[0], v[1].v = uv[1] + uv[3];
    v[2].u = uv[0] + uv[2], v[2].v = uv[1];
    v[3].u = uv[0] + uv[2], v[3].v = uv[1] + uv[3];
  }
  ZwEngineInstance->device.drawPrimitive2D(kPrimTriStrip, v, 4);
}

void HUDManager::DrawWireRect(const ZwV2d& pos, const ZwV2d& size, const unsigned char* rgba) {
  if (m_pCurrCamera == nullptr || ZwEngineInstance == nullptr || ZwEngineInstance->device.drawPrimitive2D == nullptr)
    return;
  const ZwRaster* raster = ZwCameraGetRaster(m_pCurrCamera);
  if (raster == nullptr) return;
  ZwDeviceSetRenderState(zwDlRSTEXTURERASTER, 0);
  const float wr = static_cast<float>(raster->width), hr = static_cast<float>(raster->height);
  const float z = NearScreenZ();
  const float x0 = pos.x * wr, y0 = pos.y * hr, x1 = (pos.x + size.x) * wr, y1 = (pos.y + size.y) * hr;
  auto V = [&](float x, float y) { return ZwIm2DVertex{x, y, z, rgba[0], rgba[1], rgba[2], rgba[3], 0.0f, 0.0f}; };
  // Top, right, bottom, left.
  ZwIm2DVertex lines[8] = {V(x0, y0), V(x1, y0), V(x1, y0), V(x1, y1), V(x1, y1), V(x0, y1), V(x0, y1), V(x0, y0)};
  // A line list takes two vertices per line, so the four edges need eight and each corner appears
  // twice.
  ZwEngineInstance->device.drawPrimitive2D(kPrimLineList, lines, 8);
}

// There is one set of saved fields and no stack, so a second save before the restore overwrites
// the first. A null camera leaves the saved view window as it was.
void HUDManager::SaveRenderState(ZwCamera* camera) {
  if (camera != nullptr) m_viewWindowSaved = *ZwCameraGetViewWindow(camera);
  Zt2dDeviceGetMetric(&m_viewportXSaved, &m_viewportYSaved, &m_viewportWSaved, &m_viewportHSaved);
  m_alphaFlagSaved = 0;  // the driver keeps vertex alpha on for 2-D drawing
  m_zFlagSaved = ZwDeviceGetRenderState(zwDlRSZTESTENABLE);
  m_zWriteSaved = ZwDeviceGetRenderState(zwDlRSZWRITEENABLE);
  m_srcBlendSaved = ZwDeviceGetRenderState(zwDlRSSRCBLEND);
  m_dstBlendSaved = ZwDeviceGetRenderState(zwDlRSDESTBLEND);
  m_alphaTestFuncRefSaved = static_cast<std::uint32_t>(ZwDeviceGetRenderState(zwDlRSALPHATESTFUNCTIONREF));
}

// Needs an earlier SaveRenderState. The saved fields are not cleared, so Render can save once and
// restore after both of its passes.
void HUDManager::RestoreRenderState(ZwCamera* camera) {
  ZwDeviceSetRenderState(zwDlRSZTESTENABLE, m_zFlagSaved);
  ZwDeviceSetRenderState(zwDlRSZWRITEENABLE, m_zWriteSaved);
  ZwDeviceSetRenderState(zwDlRSSRCBLEND, m_srcBlendSaved);
  ZwDeviceSetRenderState(zwDlRSDESTBLEND, m_dstBlendSaved);
  ZwDeviceSetRenderState(zwDlRSALPHATESTFUNCTIONREF, m_alphaTestFuncRefSaved);
  if (camera != nullptr) {
    ZwCameraSetViewWindow(camera, &m_viewWindowSaved);
    Zt2dDeviceSetCamera(camera);
  }
  Zt2dDeviceSetMetric(m_viewportXSaved, m_viewportYSaved, m_viewportWSaved, m_viewportHSaved);
}

void HUDManager::SetupViewWindow(ZwCamera* camera) {
  Zt2dDeviceSetCamera(camera);
  // With a unit metric the 2-D toolkit works in screen fractions, like the element coordinates.
  Zt2dDeviceSetMetric(0.0f, 0.0f, 1.0f, 1.0f);
}

// Drops the old array but not the elements it pointed to. A count of zero or less succeeds and
// leaves no array; the maximum is set only after the allocation, so loops bounded by it never
// touch a null array.
bool HUDManager::Create3DModelElementArray(std::int32_t n) {
  delete[] m_ppHud3DModelElements;
  m_ppHud3DModelElements = nullptr;
  m_maxVisible3DModelElements = 0;
  m_numVisible3DModelElements = 0;
  if (n <= 0) return true;
  // The trailing parentheses zero the slots; AddElementTo3DRenderArray takes null to mean free.
  m_ppHud3DModelElements = new (std::nothrow) HUDElement*[static_cast<std::size_t>(n)]();
  if (m_ppHud3DModelElements == nullptr) return false;
  m_maxVisible3DModelElements = n;
  return true;
}

// Takes the first free slot. When the array is full the element is silently left out: with room
// for two, a third one is not drawn in that pass.
void HUDManager::AddElementTo3DRenderArray(HUDElement* element) {
  if (element == nullptr || (element->m_flags & ELEMENT_FLAG_3D_MODEL) == 0) return;
  for (std::int32_t i = 0; i < m_maxVisible3DModelElements; ++i) {
    if (m_ppHud3DModelElements[i] == nullptr) {
      m_ppHud3DModelElements[i] = element;
      ++m_numVisible3DModelElements;
      return;
    }
  }
}

void HUDManager::Clear3DRenderArray() {
  for (std::int32_t i = 0; i < m_maxVisible3DModelElements; ++i) m_ppHud3DModelElements[i] = nullptr;
  m_numVisible3DModelElements = 0;
}

// Builds only what is missing, so a call that returned false can be repeated and carries on from
// there. The order matters: the light is put on the frame, and the context points to the light. A
// missing scene manager is no failure; the scene object just stays null.
bool HUDManager::Create3DModelLighting() {
  if (m_p3DModelLightFrame == nullptr) {
    m_p3DModelLightFrame = ZwFrameCreate();
    if (m_p3DModelLightFrame == nullptr) return false;
    // An offset in the parent's space: once the frame hangs under the model camera, the light
    // keeps this place relative to it.
    const ZwV3d at{2.0f, 2.0f, -2.0f};
    ZwFrameTranslate(m_p3DModelLightFrame, &at, zwCOMBINEREPLACE);
  }
  if (m_p3DModelLight == nullptr) {
    m_p3DModelLight = ZpLightCreate(zpLIGHTPOINT);
    if (m_p3DModelLight == nullptr) return false;
    ZpLightSetFrame(m_p3DModelLight, m_p3DModelLightFrame);
    ZpLightSetConeAngle(m_p3DModelLight, 1.5707964f);
    ZpLightSetRadius(m_p3DModelLight, 100.0f);
    const ZwRGBAReal colour{0.45f, 0.40f, 0.40f, 1.0f};
    ZpLightSetColor(m_p3DModelLight, &colour);
    m_p3DModelLight->object.object.flags = 3;
  }
  if (m_p3DModelSceneObj == nullptr) {
    if (SceneManager* scene = SceneManager::GetSingletonPtr()) m_p3DModelSceneObj = scene->CreateSceneObject();
  }
  if (m_p3DModelLightingContext == nullptr) {
    // Lit by the model light alone, at full strength, over a warm ambient.
    auto* context = new (std::nothrow) LightingContext(LightingContext::kStaticLit);
    if (context == nullptr) return false;
    LightingContext::LightInfo& info = context->m_lights[0];
    info.attenRgb = ZwRGBAReal{0.45f, 0.40f, 0.40f, 1.0f};
    info.falloff = 1.0f;
    info.pLight = m_p3DModelLight;
    context->m_LightCount = 1;
    context->m_ambient = ZwRGBAReal{0.20f, 0.15f, 0.05f, 1.0f};
    context->m_Flags |= LightingContext::kAmbientInit;
    m_p3DModelLightingContext = context;
  }
  return true;
}

// Does nothing until both the camera and the light frame exist. Update3DModelLighting calls it
// only when it makes the camera, so a light frame created later needs another call.
void HUDManager::ParentLightsTo3DModelCamera() {
  ZwFrame* cameraFrame = m_p3DModelCamera != nullptr ? ZwCameraGetFrame(m_p3DModelCamera) : nullptr;
  if (cameraFrame == nullptr || m_p3DModelLightFrame == nullptr) return;
  // The frame leaves its old parent before it joins the camera's frame.
  if (ZwFrameGetParent(m_p3DModelLightFrame) != nullptr) ZwFrameRemoveChild(m_p3DModelLightFrame);
  ZwFrameAddChild(cameraFrame, m_p3DModelLightFrame);
}

void HUDManager::Update3DModelLighting(ZwSphere* sphere) {
  if (m_p3DModelCamera == nullptr) {
    ZwVideoMode mode{};
    // On failure the camera stays null, so the next call tries again.
    if (ZwEngineGetVideoModeInfo(&mode, ZwEngineGetCurrentVideoMode()) == nullptr) return;
    m_p3DModelCamera = PXD::CameraHelper::CreateMainRasterCamera(mode.width, mode.height, 32);
    if (m_p3DModelCamera == nullptr) return;
    ZwCameraSetNearClipPlane(m_p3DModelCamera, 0.5f);
    ZwCameraSetFarClipPlane(m_p3DModelCamera, 5.0f);
    ParentLightsTo3DModelCamera();
  }
  if (m_p3DModelSceneObj == nullptr) return;
  m_p3DModelSceneObj->m_typeID = RENDER_OBJ_TYPE_ENTITY;
  // A null sphere keeps the bounds from the previous call.
  if (sphere != nullptr) m_p3DModelSceneObj->m_worldBoundingSphere = *sphere;
  if (m_p3DModelLightingContext != nullptr) m_p3DModelLightingContext->SetSceneObj(m_p3DModelSceneObj);
}

// Each pointer is nulled after release, so a second call does nothing and Create3DModelLighting
// can build everything anew.
void HUDManager::Destroy3DModelLighting() {
  // The camera's children (the light frame) become roots and stay.
  if (m_p3DModelCamera != nullptr) PXD::CameraHelper::Destroy(m_p3DModelCamera);
  m_p3DModelCamera = nullptr;
  if (m_p3DModelLight != nullptr) {
    // The light lets go of its frame first, as the frame is destroyed separately below.
    ZpLightSetFrame(m_p3DModelLight, nullptr);
    ZpLightDestroy(m_p3DModelLight);
  }
  m_p3DModelLight = nullptr;
  if (m_p3DModelLightFrame != nullptr) {
    if (ZwFrameGetParent(m_p3DModelLightFrame) != nullptr) ZwFrameRemoveChild(m_p3DModelLightFrame);
    ZwFrameDestroy(m_p3DModelLightFrame);
  }
  m_p3DModelLightFrame = nullptr;
  if (m_p3DModelSceneObj != nullptr) {
    // The scene object goes back to the manager that made it; it is deleted directly only when
    // that manager is already gone.
    if (SceneManager* scene = SceneManager::GetSingletonPtr()) {
      scene->ReleaseSceneObject(*m_p3DModelSceneObj);
    } else {
      delete m_p3DModelSceneObj;
    }
  }
  m_p3DModelSceneObj = nullptr;
  delete m_p3DModelLightingContext;
  m_p3DModelLightingContext = nullptr;
}

std::int32_t HUDManager::GetNum3DModels() const { return m_rootElem != nullptr ? m_rootElem->GetNum3DModels() : 0; }

void HUDManager::Update() {
  if (m_rootElem != nullptr) HUDElement::UpdateWalk(m_rootElem, nullptr);
}

int HUDManager::RenderCallback(void* camera) {
  // The queued entry holds no manager pointer, so the singleton is looked up when the entry runs
  // and a manager destroyed meanwhile is simply skipped.
  if (HUDManager* manager = GetSingletonPtr()) manager->Render(static_cast<ZwCamera*>(camera));
  return 1;
}

// The camera must be between its begin and end update on entry, and it is again on return. The
// early return leaves it untouched.
void HUDManager::Render(ZwCamera* camera) {
  if (m_rootElem == nullptr || camera == nullptr) return;
  Clear3DRenderArray();
  auto* cameras = TULM::Framework::CameraManager::GetSingletonPtr();
  ZwCameraEndUpdate(camera);
  // Without a camera manager or a safe-zone camera, the HUD draws into the camera it was given.
  ZwCamera* safe = cameras != nullptr ? cameras->GetSafezoneCameraFromCamera(camera) : nullptr;
  m_pCurrCamera = safe != nullptr ? safe : camera;
  ZwCameraBeginUpdate(m_pCurrCamera);
  // Has to come before the effects block, which changes the view window and puts it back from
  // m_viewWindowSaved.
  SaveRenderState(m_pCurrCamera);
  Zt2dCTMPush();
  Zt2dCTMSetIdentity();

  // HUD effects through the HUD's own list in place of the camera's.
  if (m_pVFXDisplayList != nullptr) {
    // Remembered so that the camera gets its own list back once the effects have been drawn.
    TULM::ZpDisplayList* own = TULM::ZpDisplayListGetCameraDisplayList(m_pCurrCamera);
    const bool swapped = TULM::ZpDisplayListSetCameraDisplayList(m_pCurrCamera, m_pVFXDisplayList);
    ZwCameraSetViewWindow(m_pCurrCamera, &c_VFXViewWindow);
    // The update is closed and reopened so that the camera starts it with the effects view window.
    ZwCameraEndUpdate(m_pCurrCamera);
    ZwCameraBeginUpdate(m_pCurrCamera);
    TULM::Fulgor::VFXManager::RenderUILayer(0);
    TULM::ZpDisplayListExecuteLayers(m_pVFXDisplayList, kHudVfxFirstLayer, kHudVfxLastLayer);
    if (swapped) TULM::ZpDisplayListSetCameraDisplayList(m_pCurrCamera, own);
    ZwCameraSetViewWindow(m_pCurrCamera, &m_viewWindowSaved);
  }

  SetupViewWindow(m_pCurrCamera);
  // Set after the effects, so the tree starts from known states whatever they changed.
  SetHudStates();
  if (auto* fonts = TULM::Framework::FontManager::GetSingletonPtr()) {
    fonts->SetCamera(m_pCurrCamera);
    fonts->m_layerDepth = NearScreenZ();
  }
  // The id comes from the camera passed in, not from the safe-zone camera standing in for it;
  // without a camera manager it is viewport 0.
  const std::uint32_t viewport = cameras != nullptr ? cameras->ViewportIDFromCamera(camera) : 0;
  m_rootElem->RenderWalk(m_offset, viewport);

  if (m_pVFXDisplayList != nullptr) {
    // This layer runs after the tree walk, whereas layers 3 to 12 ran before it. The list is then
    // cleared so that its entries do not carry over into the next Render.
    TULM::ZpDisplayListExecuteLayer(m_pVFXDisplayList, kHudVfxHudLayer);
    TULM::ZpDisplayListClear(m_pVFXDisplayList);
  }
  Zt2dCTMPop();
  RestoreRenderState(m_pCurrCamera);
  ZwCameraEndUpdate(m_pCurrCamera);

  // The array was emptied at the top of Render, so only models added since then count. Nothing is
  // drawn here until Update3DModelLighting has made the model camera.
  if (m_p3DModelCamera != nullptr && m_numVisible3DModelElements > 0) {
    ZwCameraBeginUpdate(m_p3DModelCamera);
    SetupViewWindow(m_pCurrCamera);
    Zt2dCTMPush();
    Zt2dCTMSetIdentity();
    SetHudStates();
    // Each model element turns z-test and z-write on for itself.
    for (std::int32_t i = 0; i < m_maxVisible3DModelElements; ++i) {
      HUDElement* e = m_ppHud3DModelElements[i];
      // The flag is what justifies the unchecked cast: only a HUDModelElement may carry
      // ELEMENT_FLAG_3D_MODEL. It is tested again because it could have been cleared since the
      // element was added.
      if (e != nullptr && (e->m_flags & ELEMENT_FLAG_3D_MODEL) != 0) static_cast<HUDModelElement*>(e)->Render3D();
    }
    Zt2dCTMPop();
    RestoreRenderState(m_pCurrCamera);
    ZwCameraEndUpdate(m_p3DModelCamera);
  }
  // Reopens the caller's camera so that the rest of its display list can go on drawing.
  ZwCameraBeginUpdate(camera);
}

}  // namespace TULM::Modules::HUD
