/*
 * Draws the movie player's shapes and masks over a camera's picture with 2-D triangles. Render
 * prepares the camera, the 2-D device and the render states, then runs VyxRender; the player
 * answers through the callback slots, setting a colour transform and a vertex matrix before the
 * units that use them are drawn. The slots hold plain functions, so the state they share is
 * static. A running layer number becomes the depth of what is drawn, and masks work by writing
 * depths just in front of or behind that layer. The stage size and then the viewport must be set
 * before rendering, because the stage-to-screen scales come from both.
 */
#include "uiplayer/game/render_callbacks.h"

#include <cmath>
#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/device_render_state.h"
#include "engine/core/engine.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/core/toolkit_2d.h"
#include "engine/driver/dl_im2d.h"
#include "engine/driver/dl_texture.h"
#include "framework/core/graphics/display_list.h"
#include "uiplayer/game/render_fill_records.h"
#include "uiplayer/game/render_units.h"
#include "uiplayer/game/ui_service.h"
#include "uiplayer/vyx_movie_image.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_render_context.h"

namespace TULM::Vyx {

namespace {

constexpr std::int32_t kPrimTriStrip = 4;
constexpr std::intptr_t kBlendZero = 1, kBlendOne = 2, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6;
constexpr std::intptr_t kAddressClamp = 3, kFilterLinear = 2, kAlphaTestAlways = 8, kCullNone = 1;

// The render states the UI pass sets, saved and restored in this order.
constexpr std::int32_t kSavedStates[] = {
    zwDlRSZWRITEENABLE,     zwDlRSZTESTENABLE,  zwDlRSCULLMODE, zwDlRSFOGENABLE,
    zwDlRSTEXTUREADDRESS,   zwDlRSTEXTUREPERSPECTIVE, zwDlRSTEXTUREFILTER, zwDlRSSRCBLEND,
    zwDlRSDESTBLEND,        zwDlRSALPHATESTFUNCTION,  zwDlRSSHADEMODE,     zwDlRSTEXTURERASTER,
};

// Ends a mask draw: colours blend by alpha again, and the depth test goes on so that content is
// cut by the depths the mask wrote. The test then stays on until the next mask or the end of
// Render.
void SetBlendForContent() {
  ZwDeviceSetRenderState(zwDlRSZWRITEENABLE, 1);
  ZwDeviceSetRenderState(zwDlRSZTESTENABLE, 1);
  ZwDeviceSetRenderState(zwDlRSSRCBLEND, kBlendSrcAlpha);
  ZwDeviceSetRenderState(zwDlRSDESTBLEND, kBlendInvSrcAlpha);
}

// A float to a wrapped byte: truncated towards zero; NaN and values outside
// the 64-bit range give 0.
std::uint8_t WrapByte(double value) {
  // Written as a negated comparison so that NaN, which fails every comparison, also returns 0
  // before the integer cast, which would be undefined for it. In range the low byte is kept: 300
  // gives 44 and -1.5 gives 255.
  if (!(std::fabs(value) < 9.2e18)) return 0;
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)) & 0xFFu);
}

// The sign matters: shape coordinates may lie left of or above the shape's origin.
std::int16_t Word(const unsigned char* p) { return static_cast<std::int16_t>(VyxRead16(p)); }

// Copies the bits instead of casting the pointer, so the record data needs no float alignment.
float ReadFloat(const unsigned char* p) {
  const std::uint32_t bits = VyxRead32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

// Fills the drawing slots and resets the static state, which would otherwise carry over from an
// earlier renderer. The vertex matrix starts as all zeros, so points collapse to the origin until
// the player sets one. Slots the game has no use for get functions that do nothing or return zero
// or null.
VyxAuxRender::VyxAuxRender(bool textRenderFlow, UnitsOfFn unitsOf)
    : m_bTextRenderFlowFlag(textRenderFlow), m_unitsOf(unitsOf) {
  _zwMatrixSetIdentity(&m_Im3DMatrix);
  m_pVertexMatrix = ZwMatrix{};
  m_pVertexMatrix.right = m_pVertexMatrix.up = m_pVertexMatrix.at = m_pVertexMatrix.pos = {0.0f, 0.0f, 0.0f};
  m_pTextureMapMatrix = m_pVertexMatrix;
  m_ClipSet = false;
  m_RenderLayer = 0;
  m_ActiveMaskCount = 0;
  gVyxFuncs.pfnSetColourTransform = &VyxCallback_SetColourTransform;
  gVyxFuncs.pfnSetVertexMatrix = &VyxCallback_SetVertexMatrix;
  gVyxFuncs.pfnSetBackgroundColour = [](unsigned int) {};
  gVyxFuncs.pfnLoadRenderingUnit = &VyxCallback_LoadRenderingUnit;
  gVyxFuncs.pfnFreeRenderingUnit = [](void*) {};
  gVyxFuncs.pfnDrawRenderingUnit = &VyxCallback_DrawRenderingUnit;
  gVyxFuncs.pfnCustomControlRender = &VyxCallback_CustomControlRender;
  gVyxFuncs.pfnCustomControlUpdate = &VyxCallback_CustomControlUpdate;
  gVyxFuncs.pfnGetStageWidth = &GetStageWidth;
  gVyxFuncs.pfnGetStageHeight = &GetStageHeight;
  gVyxFuncs.pfnGetBytesTotal = [](const char*, VyxGetBytesEnum) { return 0; };
  gVyxFuncs.pfnGetBytesLoaded = [](const char*, VyxGetBytesEnum) { return 0; };
  gVyxFuncs.pfnLoadTexture = [](void*, int) -> void* { return nullptr; };
  gVyxFuncs.pfnBindTexture = [](void*, int, void*) {};
  gVyxFuncs.pfnFreeTexture = [](void*) {};
}

// Clears the slots whoever filled them, so a second renderer must not be made before the first is
// deleted.
VyxAuxRender::~VyxAuxRender() {
  gVyxFuncs.pfnSetColourTransform = nullptr;
  gVyxFuncs.pfnSetVertexMatrix = nullptr;
  gVyxFuncs.pfnSetBackgroundColour = nullptr;
  gVyxFuncs.pfnLoadRenderingUnit = nullptr;
  gVyxFuncs.pfnFreeRenderingUnit = nullptr;
  gVyxFuncs.pfnDrawRenderingUnit = nullptr;
  gVyxFuncs.pfnCustomControlRender = nullptr;
  gVyxFuncs.pfnCustomControlUpdate = nullptr;
  gVyxFuncs.pfnGetStageWidth = nullptr;
  gVyxFuncs.pfnGetStageHeight = nullptr;
  gVyxFuncs.pfnGetBytesTotal = nullptr;
  gVyxFuncs.pfnGetBytesLoaded = nullptr;
  gVyxFuncs.pfnLoadTexture = nullptr;
  gVyxFuncs.pfnBindTexture = nullptr;
  gVyxFuncs.pfnFreeTexture = nullptr;
}

// Only stores the size; the scales change at the next SetScreenViewport.
void VyxAuxRender::SetStageDimensions(float width, float height) {
  m_StageWidth = width;
  m_StageHeight = height;
}

// Derives the stage-to-screen scales: a 640 pixel raster over a 320 unit stage gives 2. A zero
// stage size gives 1 instead of a division by zero. Call it again when the raster changes size,
// since Render refreshes the width and height but not the scales or the full-screen triangles.
void VyxAuxRender::SetScreenViewport(ZwCamera* camera) {
  const ZwRaster* raster = camera != nullptr ? ZwCameraGetRaster(camera) : nullptr;
  if (raster == nullptr) return;
  m_ScreenWidth = raster->width;
  m_ScreenHeight = raster->height;
  m_StageWidthScale = m_StageWidth != 0.0f ? static_cast<float>(m_ScreenWidth) / m_StageWidth : 1.0f;
  m_StageHeightScale = m_StageHeight != 0.0f ? static_cast<float>(m_ScreenHeight) / m_StageHeight : 1.0f;
  const float w = static_cast<float>(m_ScreenWidth), h = static_cast<float>(m_ScreenHeight);
  auto V = [](float x, float y, float u, float v) {
    return zwGameCube2DVertex{x, y, 0.0f, 255, 255, 255, 255, u, v};
  };
  // Two triangles cover the screen, split along the diagonal from top right to bottom left. The U
  // pair is the same with v flipped.
  m_FullScreenT1[0] = V(0, 0, 0, 0), m_FullScreenT1[1] = V(w, 0, 1, 0), m_FullScreenT1[2] = V(0, h, 0, 1);
  m_FullScreenT2[0] = V(w, 0, 1, 0), m_FullScreenT2[1] = V(w, h, 1, 1), m_FullScreenT2[2] = V(0, h, 0, 1);
  m_FullScreenT1U[0] = V(0, 0, 0, 1), m_FullScreenT1U[1] = V(w, 0, 1, 1), m_FullScreenT1U[2] = V(0, h, 0, 0);
  m_FullScreenT2U[0] = V(w, 0, 1, 1), m_FullScreenT2U[1] = V(w, h, 1, 0), m_FullScreenT2U[2] = V(0, h, 0, 0);
  _zwMatrixSetIdentity(&m_Im3DMatrix);
}

// Expects the camera to be inside an update, since it ends and restarts that update around the
// depth clear, and leaves it inside one. The view window, 2-D device and render states are put
// back at the end.
void VyxAuxRender::Render(ZwCamera* camera) {
  if (camera == nullptr) return;
  // 1-2: remember, then set the 2-D device over the raster.
  m_savedViewWindow = *ZwCameraGetViewWindow(camera);
  ZwCamera* savedCamera = Zt2dDeviceGetCamera();
  float metric[4];
  Zt2dDeviceGetMetric(&metric[0], &metric[1], &metric[2], &metric[3]);
  if (const ZwRaster* raster = ZwCameraGetRaster(camera)) {
    m_ScreenWidth = raster->width;
    m_ScreenHeight = raster->height;
  }
  const ZwV2d unit{1.0f, 1.0f};
  ZwCameraSetViewWindow(camera, &unit);
  Zt2dDeviceSetCamera(camera);
  Zt2dDeviceSetMetric(0.0f, 0.0f, static_cast<float>(m_ScreenWidth), static_cast<float>(m_ScreenHeight));
  // 3: a fresh depth buffer for the layers.
  ZwCameraEndUpdate(camera);
  ZwRGBA black{0, 0, 0, 0};
  // Only depth is cleared, so the picture already drawn stays under the UI.
  ZwCameraClear(camera, &black, zwCAMERACLEARZ);
  ZwCameraBeginUpdate(camera);
  // 4.
  ResetRenderLayer();
  if (auto* fonts = TULM::Framework::FontManager::GetSingletonPtr()) fonts->SetCamera(camera);
  Zt2dCTMPush();
  Zt2dCTMSetIdentity();
  // 5.
  std::intptr_t saved[std::size(kSavedStates)];
  // Read before the sets below; the list also holds states that the mask and unit drawing change
  // later, such as the texture raster.
  for (std::size_t i = 0; i < std::size(kSavedStates); ++i) saved[i] = ZwDeviceGetRenderState(kSavedStates[i]);
  ZwDeviceSetRenderState(zwDlRSZWRITEENABLE, 1);
  // Until a mask is drawn, units cover each other simply in the order they come.
  ZwDeviceSetRenderState(zwDlRSZTESTENABLE, 0);
  ZwDeviceSetRenderState(zwDlRSCULLMODE, kCullNone);
  ZwDeviceSetRenderState(zwDlRSFOGENABLE, 0);
  ZwDeviceSetRenderState(zwDlRSTEXTUREADDRESS, kAddressClamp);
  ZwDeviceSetRenderState(zwDlRSTEXTUREPERSPECTIVE, 1);
  ZwDeviceSetRenderState(zwDlRSTEXTUREFILTER, kFilterLinear);
  ZwDeviceSetRenderState(zwDlRSSRCBLEND, kBlendSrcAlpha);
  ZwDeviceSetRenderState(zwDlRSDESTBLEND, kBlendInvSrcAlpha);
  ZwDeviceSetRenderState(zwDlRSALPHATESTFUNCTION, kAlphaTestAlways);
  // 6.
  VyxRender();
  // 7.
  for (std::size_t i = 0; i < std::size(kSavedStates); ++i) ZwDeviceSetRenderState(kSavedStates[i], saved[i]);
  Zt2dCTMPop();
  ZwCameraSetViewWindow(camera, &m_savedViewWindow);
  // Without an earlier camera the device keeps this one.
  if (savedCamera != nullptr) Zt2dDeviceSetCamera(savedCamera);
  Zt2dDeviceSetMetric(metric[0], metric[1], metric[2], metric[3]);
}

bool VyxAuxRender::QueueRender(ZwCamera* camera) {
  return camera != nullptr && QueueRender(TULM::ZpDisplayListGetCameraDisplayList(camera), camera);
}

// Queues the pass for when the list runs. The renderer is looked up only then, so one deleted in
// the meantime draws nothing; the camera is kept as a bare pointer and must outlive the queued
// element.
bool VyxAuxRender::QueueRender(TULM::ZpDisplayList* list, ZwCamera* camera) {
  if (list == nullptr || camera == nullptr) return false;
  auto run = [](void* data) {
    if (VyxAuxRender* self = GetSingletonPtr()) self->Render(static_cast<ZwCamera*>(data));
    return 1;
  };
  return TULM::ZpDisplayListAddElement(list, camera, run, nullptr, kDrawLayer, 0) == 1;
}

// Each layer lies 0.001 of the depth range nearer than the one before: over a range of 0 to 1,
// layer 0 is at 0.5 and layer 10 at 0.49. Layer 500 reaches 0, so a frame has to stay below that.
float VyxAuxRender::GetRenderLayerZ() {
  const float zNear = ZwEngineInstance != nullptr ? ZwEngineInstance->device.depthNear : 0.0f;
  const float zFar = ZwEngineInstance != nullptr ? ZwEngineInstance->device.depthFar : 1.0f;
  return (0.5f - 0.001f * static_cast<float>(m_RenderLayer)) * (zFar - zNear);
}

// Moves the layer and passes its depth on, so that text and 2-D device drawing land on the same
// layer as the shapes.
void VyxAuxRender::UpdateRenderLayer(std::int32_t delta) {
  m_RenderLayer += delta;
  const float z = GetRenderLayerZ();
  if (auto* fonts = TULM::Framework::FontManager::GetSingletonPtr()) fonts->m_layerDepth = z;
  const auto* camera = ZwEngineInstance != nullptr ? static_cast<const ZwCamera*>(ZwEngineInstance->currentCamera)
                                                   : nullptr;
  // Turns the screen depth back into a camera distance by inverting z = zShift + zScale /
  // distance. At z equal to zShift that has no answer, and the device keeps its old depth.
  if (camera != nullptr && z != camera->zShift) Zt2dDeviceSetLayerDepth(camera->zScale / (z - camera->zShift));
}

void VyxAuxRender::ResetRenderLayer() {
  m_RenderLayer = 0;
  // A step of zero still sends the depth of layer 0 to the fonts and the device, which hold the
  // last layer of the previous frame.
  UpdateRenderLayer(0);
}

// Covers the whole screen at the given layer's depth. It swaps the layer number directly instead
// of calling UpdateRenderLayer, so the font and device depths stay put. The caller must already
// have set the blend that keeps the colours unchanged.
void VyxAuxRender::DrawMask(std::int32_t layer) {
  if (ZwEngineInstance == nullptr || ZwEngineInstance->device.drawTriangle2D == nullptr) return;
  const std::int32_t saved = m_RenderLayer;
  m_RenderLayer = layer;
  const float z = GetRenderLayerZ();
  zwGameCube2DVertex pair[6];
  // Works on copies, as the depth differs from call to call and the shared triangles keep z at 0.
  std::memcpy(pair, m_FullScreenT1, sizeof m_FullScreenT1);
  std::memcpy(pair + 3, m_FullScreenT2, sizeof m_FullScreenT2);
  for (zwGameCube2DVertex& v : pair) v.z = z;
  ZwDeviceSetRenderState(zwDlRSTEXTURERASTER, 0);
  auto* vertices = reinterpret_cast<ZwIm2DVertex*>(pair);
  ZwEngineInstance->device.drawTriangle2D(vertices, 6, 0, 1, 2);
  ZwEngineInstance->device.drawTriangle2D(vertices, 6, 3, 4, 5);
  m_RenderLayer = saved;
}

void VyxAuxRender::VyxCallback_SetColourTransform(VyxCXForm* cx) {
  if (cx == nullptr) return;
  std::memcpy(m_ColourScale, cx->scale, sizeof m_ColourScale);
  std::memcpy(m_ColourTranslate, cx->translate, sizeof m_ColourTranslate);
}

// Scales the player's matrix from stage to screen units: the x parts by the width scale, the y
// parts by the height scale. With a = 1, c = 0, tx = 10 and a width scale of 2, stage x 5 lands on
// screen x 30. Null leaves the identity, without stage scaling.
void VyxAuxRender::VyxCallback_SetVertexMatrix(VyxMatrix* m) {
  _zwMatrixSetIdentity(&m_pVertexMatrix);
  if (m == nullptr) return;
  m_pVertexMatrix.right.x = m->a * m_StageWidthScale;
  m_pVertexMatrix.right.y = m->b * m_StageHeightScale;
  m_pVertexMatrix.up.x = m->c * m_StageWidthScale;
  m_pVertexMatrix.up.y = m->d * m_StageHeightScale;
  m_pVertexMatrix.pos.x = m->tx * m_StageWidthScale;
  m_pVertexMatrix.pos.y = m->ty * m_StageHeightScale;
}

void* VyxAuxRender::VyxCallback_LoadRenderingUnit(void* userData, int characterIndex) {
  VyxAuxRender* self = GetSingletonPtr();
  if (self == nullptr || self->m_unitsOf == nullptr) return nullptr;
  return VyxLookupRenderingUnit(self->m_unitsOf(userData), characterIndex);
}

// Scale first, then an offset in parts of 255: value 200 with scale 0.5 and offset 0.25 gives
// 163.75, stored as 163. A sum beyond 255 wraps instead of saturating, so 382 becomes 126.
std::uint8_t VyxAuxRender::TransformColourByte(int channel, std::uint8_t value) {
  return WrapByte(static_cast<double>(value) * m_ColourScale[channel] + 255.0 * m_ColourTranslate[channel]);
}

// The vertex matrix leaves z alone, so the layer depth passed in reaches the vertex unchanged.
ZwV3d VyxAuxRender::TransformPoint(float x, float y, float z) {
  const ZwV3d in{x, y, z};
  ZwV3d out;
  ZwV3dTransformPoint(&out, &in, &m_pVertexMatrix);
  return out;
}

// Draws content, or adds or removes a mask. An operation that is neither None nor Add counts as a
// removal. Adds and removals must pair up, because the mask count has no floor and both the screen
// cover and the layer steps depend on it.
void VyxAuxRender::VyxCallback_DrawRenderingUnit(void* unit, VyxMaskRenderOperation op) {
  auto* ru = static_cast<VyxRuInfo*>(unit);
  if (ru == nullptr) return;
  if (op == VyxMaskRenderOperation_None) {
    // Content under an active mask stays on one layer, since that layer must remain between the
    // depths the mask wrote.
    if (m_ActiveMaskCount == 0) UpdateRenderLayer(1);
    DrawRenderingUnit(ru);
    return;
  }
  // Masks write depth only.
  ZwDeviceSetRenderState(zwDlRSZWRITEENABLE, 1);
  ZwDeviceSetRenderState(zwDlRSZTESTENABLE, 0);
  ZwDeviceSetRenderState(zwDlRSSRCBLEND, kBlendZero);
  ZwDeviceSetRenderState(zwDlRSDESTBLEND, kBlendOne);
  const std::int32_t w = m_RenderLayer;
  if (op == VyxMaskRenderOperation_Add) {
    // The first mask closes the screen two layers in front, then its shape opens a hole one layer
    // behind. From layer 10, over a depth range of 0 to 1, the cover is at 0.488, the hole at
    // 0.491 and the content at 0.490, so content shows only inside the shape. Further masks add
    // their holes to the same cover.
    if (m_ActiveMaskCount == 0) DrawMask(w + 2);
    ++m_ActiveMaskCount;
    UpdateRenderLayer(-1);
    DrawRenderingUnit(ru);
    UpdateRenderLayer(1);
  } else {
    // Removing the last mask opens the whole screen again by writing the depth behind the current
    // layer. The shape is then drawn two layers up and the layer stays there, so from 10 it ends
    // at 12 and the next unmasked unit goes to 13, in front of everything the mask wrote.
    if (m_ActiveMaskCount == 1) DrawMask(w - 1);
    --m_ActiveMaskCount;
    UpdateRenderLayer(2);
    DrawRenderingUnit(ru);
  }
  SetBlendForContent();
}

// Draws the vertices as one triangle strip; fewer than three make no triangle and are dropped.
void VyxAuxRender::Emit(zwGameCube2DVertex* vertices, int count) {
  if (ZwEngineInstance == nullptr || ZwEngineInstance->device.drawPrimitive2D == nullptr || count < 3) return;
  ZwEngineInstance->device.drawPrimitive2D(kPrimTriStrip, reinterpret_cast<ZwIm2DVertex*>(vertices), count);
}

// Each vertex is four bytes, a signed x word and a signed y word, divided by the command's
// divisor. Unlike DrawQuad, it does not clamp to the clip rectangle.
void VyxAuxRender::DrawStrip(const unsigned char* coords, int count, float divisor, bool textured) {
  const float z = GetRenderLayerZ();
  // Longer strips than the buffer go in pieces that overlap by two vertices
  // (an even start keeps every triangle's winding).
  for (int start = 0; start < count;) {
    const int n = count - start < kVertexBufferSize ? count - start : kVertexBufferSize;
    for (int i = 0; i < n; ++i) {
      const float x = static_cast<float>(Word(coords + 4 * (start + i))) / divisor;
      const float y = static_cast<float>(Word(coords + 4 * (start + i) + 2)) / divisor;
      zwGameCube2DVertex& v = m_VertexBuffer[i];
      const ZwV3d p = TransformPoint(x, y, z);
      v = {p.x, p.y, p.z, m_FillColour[0], m_FillColour[1], m_FillColour[2], m_FillColour[3], 0.0f, 0.0f};
      if (textured) {
        // Texture coordinates come from the shape's own coordinates, before the vertex matrix, so
        // the image moves with the shape.
        const ZwV3d in{x, y, z};
        ZwV3d uv;
        ZwV3dTransformPoint(&uv, &in, &m_pTextureMapMatrix);
        v.u = uv.x, v.v = uv.y;
      }
    }
    Emit(m_VertexBuffer, n);
    if (start + n >= count) break;
    // With a buffer of 8, a strip of 12 goes out as vertices 0 to 7 and then 6 to 11. The buffer
    // size must be even to keep the start even, and above 2 or the loop would not advance.
    start += n - 2;
  }
}

// Reads two opposite corners and builds the other two from them, in strip order: the upper pair,
// then the lower pair when y grows downwards.
void VyxAuxRender::DrawQuad(const unsigned char* coords, float divisor, bool textured) {
  const float z = GetRenderLayerZ();
  const float x0 = static_cast<float>(Word(coords)) / divisor, y0 = static_cast<float>(Word(coords + 2)) / divisor;
  const float x1 = static_cast<float>(Word(coords + 4)) / divisor, y1 = static_cast<float>(Word(coords + 6)) / divisor;
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
  // The right and bottom clip edges are taken from the screen size while none are set, and kept
  // for later quads.
  if (!m_ClipSet) {
    m_ClipSet = true;
    m_ClipRight = static_cast<float>(m_ScreenWidth);
    m_ClipBottom = static_cast<float>(m_ScreenHeight);
  }
  zwGameCube2DVertex* v = m_VertexBuffer;
  for (int i = 0; i < 4; ++i) {
    const ZwV3d p = TransformPoint(corners[i][0], corners[i][1], z);
    v[i] = {p.x, p.y, p.z, m_FillColour[0], m_FillColour[1], m_FillColour[2], m_FillColour[3], 0.0f, 0.0f};
    if (textured) {
      const ZwV3d in{corners[i][0], corners[i][1], z};
      ZwV3d uv;
      ZwV3dTransformPoint(&uv, &in, &m_pTextureMapMatrix);
      v[i].u = uv.x, v[i].v = uv.y;
    }
  }
  // Clamp to the clip rectangle; a textured corner's (u, v) follows its
  // clamped coordinate along the edge to its partner.
  static constexpr int kXPartner[4] = {1, 0, 3, 2};
  // The x partner shares the corner's y and the y partner its x, so each clamp slides along one
  // edge. This fits quads the vertex matrix has not rotated.
  static constexpr int kYPartner[4] = {2, 3, 0, 1};
  zwGameCube2DVertex original[4];
  // The corners are clamped one by one, so the interpolation has to read the unclamped positions
  // of the partners.
  std::memcpy(original, v, sizeof original);
  for (int i = 0; i < 4; ++i) {
    const float cx = std::fmin(std::fmax(original[i].x, kClipTopLeft), m_ClipRight);
    const float cy = std::fmin(std::fmax(original[i].y, kClipTopLeft), m_ClipBottom);
    if (textured && cx != original[i].x) {
      const zwGameCube2DVertex& p = original[kXPartner[i]];
      // For a left edge at 0, a corner at x -10 with u 0 and a partner at x 90 with u 1 moves to x
      // 0 with u 0.1. A quad with no width is skipped to avoid dividing by zero.
      if (p.x != original[i].x) v[i].u = original[i].u + (cx - original[i].x) * (p.u - original[i].u) / (p.x - original[i].x);
    }
    if (textured && cy != original[i].y) {
      const zwGameCube2DVertex& p = original[kYPartner[i]];
      if (p.y != original[i].y) v[i].v = original[i].v + (cy - original[i].y) * (p.v - original[i].v) / (p.y - original[i].y);
    }
    v[i].x = cx;
    v[i].y = cy;
  }
  Emit(v, 4);
}

// Walks the unit's fill records, setting colour and texture for each and then drawing its commands
// at the current layer.
void VyxAuxRender::DrawRenderingUnit(VyxRuInfo* unit) {
  if (unit == nullptr) return;
  VyxFillStyles& styles = unit->m_ruFile.m_FillStyle;
  // The read position lives in the unit itself, so it must be rewound or a second draw would find
  // no records.
  styles.m_Position = 0;
  VyxFillRecordView record;
  std::size_t index = 0;
  while (VyxNextFillRecord(styles.m_RawData, styles.m_Size, &styles.m_Position, &record)) {
    for (int c = 0; c < 4; ++c)  // record bytes red, green, blue, alpha; transform channels a, r, g, b
      m_FillColour[c] = TransformColourByte((c + 1) & 3, record.data[FillRecord::kRed + c]);
    ZwTexture* texture = index < unit->m_Textures.size() ? unit->m_Textures[index] : nullptr;
    // Textures pair with records by position, so the index also moves on past records without one.
    // A record beyond the end of the list is drawn in plain colour.
    ++index;
    const bool textured = texture != nullptr && texture->raster != nullptr;
    ZwDeviceSetRenderState(zwDlRSTEXTURERASTER, reinterpret_cast<std::intptr_t>(textured ? texture->raster : nullptr));
    if (textured) {
      _zwMatrixSetIdentity(&m_pTextureMapMatrix);
      m_pTextureMapMatrix.right = {ReadFloat(record.data + FillRecord::kTextureA),
                                   ReadFloat(record.data + FillRecord::kTextureB), 0.0f};
      m_pTextureMapMatrix.up = {ReadFloat(record.data + FillRecord::kTextureC),
                                ReadFloat(record.data + FillRecord::kTextureD), 0.0f};
      m_pTextureMapMatrix.pos = {ReadFloat(record.data + FillRecord::kTextureTx),
                                 ReadFloat(record.data + FillRecord::kTextureTy), 0.0f};
      // A size of at least 1 keeps the divisions below finite.
      m_TextureWidth = static_cast<float>(texture->raster->width > 0 ? texture->raster->width : 1);
      m_TextureHeight = static_cast<float>(texture->raster->height > 0 ? texture->raster->height : 1);
      const ZwV3d scale{1.0f / m_TextureWidth, 1.0f / m_TextureHeight, 1.0f};
      // The record's matrix gives texels; scaling after it brings them to the 0 to 1 range, so
      // texel 16 of a 64 wide texture becomes 0.25.
      ZwMatrixScale(&m_pTextureMapMatrix, &scale, zwCOMBINEPOSTCONCAT);
    }
    std::uint32_t at = FillRecord::kCommands;
    VyxFillCommand command;
    while (VyxNextFillCommand(record, &at, &command)) {
      // The count doubles as the command's kind: this one value marks a quad given by two corners,
      // others are strip lengths.
      if (command.count == FillRecord::kQuadCount) DrawQuad(command.coords, command.divisor, textured);
      else DrawStrip(command.coords, command.count, command.divisor, textured);
    }
  }
  ZwDeviceSetRenderState(zwDlRSTEXTURERASTER, 0);
}

// Gives the game's handler the control's place on screen, taken from the first two points of the
// first fill command. If there is no such command, the handler is still called, with the positions
// left from before.
void VyxAuxRender::VyxCallback_CustomControlRender(char* type, char*, void* unit, const char*) {
  auto* ru = static_cast<VyxRuInfo*>(unit);
  VyxAuxRender* self = GetSingletonPtr();
  if (ru == nullptr || self == nullptr) return;
  VyxFillStyles& styles = ru->m_ruFile.m_FillStyle;
  styles.m_Position = 0;
  std::uint32_t cursor = 0;
  VyxFillRecordView record;
  if (VyxNextFillRecord(styles.m_RawData, styles.m_Size, &cursor, &record)) {
    std::uint32_t at = FillRecord::kCommands;
    VyxFillCommand command;
    if (VyxNextFillCommand(record, &at, &command) && command.count >= 2) {
      ru->m_custom.screenPos1 =
          TransformPoint(VyxFillCoordinate(command, 0), VyxFillCoordinate(command, 1), 0.001f);
      ru->m_custom.screenPos2 =
          TransformPoint(VyxFillCoordinate(command, 2), VyxFillCoordinate(command, 3), 0.001f);
    }
  }
  // During the pass the camera's own view window is the unit one, so the handler gets the window
  // Render saved.
  ru->m_custom.viewWindow = self->m_savedViewWindow;
  VyxManager* service = VyxManager::GetSingletonPtr();
  if (ICustomHandler* handler = service != nullptr ? service->GetCustomHandler() : nullptr)
    handler->CustomControlRender(type != nullptr ? type : "", ru->m_custom);
}

// Hands over the same custom data that the render callback fills, so the positions are those of
// the last time the control was drawn.
void VyxAuxRender::VyxCallback_CustomControlUpdate(void* unit) {
  auto* ru = static_cast<VyxRuInfo*>(unit);
  VyxManager* service = VyxManager::GetSingletonPtr();
  ICustomHandler* handler = service != nullptr ? service->GetCustomHandler() : nullptr;
  if (ru != nullptr && handler != nullptr) handler->CustomControlUpdate(ru->m_custom);
}

// The result is null with or without a video handler, so the caller cannot tell from it whether a
// video started.
void* VyxAuxRender::VyxCommandVideoPlay(const char* parameters) {
  VyxManager* service = VyxManager::GetSingletonPtr();
  if (IVideoHandler* video = service != nullptr ? service->GetVideoHandler() : nullptr)
    video->VideoPlay(parameters != nullptr ? parameters : "");
  return nullptr;
}

void* VyxAuxRender::VyxCommandVideoEnd(const char*) {
  VyxManager* service = VyxManager::GetSingletonPtr();
  if (IVideoHandler* video = service != nullptr ? service->GetVideoHandler() : nullptr) video->VideoEnd();
  return nullptr;
}

}  // namespace TULM::Vyx
