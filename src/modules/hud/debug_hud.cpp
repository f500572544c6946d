/*
 * Draws the debug overlay in two passes over the camera that arrives with the render message. The
 * first pass uses the camera's own view and marks the target, either with a square projected to
 * raster pixels or with an effect placed in the world. The second swaps in a flat view window and
 * a unit 2D metric for the item texts, then puts the saved window and metric back. Both passes
 * only read the item and target records, so whoever fills those decides what appears.
 */
#include "modules/hud/debug_hud.h"

#include <cstdio>

#include "engine/core/camera.h"
#include "engine/core/device.h"
#include "engine/core/device_render_state.h"
#include "engine/core/engine.h"
#include "engine/core/matrix.h"
#include "engine/core/raster.h"
#include "engine/core/toolkit_2d.h"
#include "engine/driver/dl_im2d.h"
#include "engine/driver/dl_texture.h"
#include "framework/core/render.h"
#include "framework/toolkits/font_manager.h"

namespace TULM::Modules {

namespace {

constexpr std::int32_t kPrimTriStrip = 4;
constexpr std::intptr_t kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6;
constexpr float kItemTextScale = 0.6f;

// Unrotated axes with only the position filled in: the crosshair effect follows the target's
// place, not its facing.
ZwMatrix IdentityAt(const ZwV3d& pos) {
  ZwMatrix m{};
  m.right = {1.0f, 0.0f, 0.0f};
  m.up = {0.0f, 1.0f, 0.0f};
  m.at = {0.0f, 0.0f, 1.0f};
  m.pos = pos;
  return m;
}

}  // namespace

DebugHUD::DebugHUD() {
  RegisterMsg(m_renderEvent, "iMsgDoRender");
  LinkMsg(m_renderEvent);
}

DebugHUD::~DebugHUD() {
  UnLinkMsg(m_renderEvent);
  UnRegisterMsg(m_renderEvent);
  DestroyVFXCrosshair();
}

// The message's data pointer is taken as the camera without a check of its type, so a sender of
// this message has to pass a ZwCamera there.
void DebugHUD::HandleEvents(PXD::CMsg& msg) {
  if (m_renderEvent.IsValid() && msg.IsMsg(m_renderEvent)) Render(static_cast<ZwCamera*>(msg.pData));
}

// A set effect id is the switch between the two markers: Render then updates the effect and does
// not draw the square.
bool DebugHUD::IsUsingVFXCrosshair() const { return !m_crosshairVFXguid.IsClear(); }

void DebugHUD::CreateVFXCrosshair() {
  ++m_numCrosshairCreates;
  m_crosshairVFXHandle =
      Fulgor::Create_ByGuid(m_crosshairVFXguid, IdentityAt(m_TargetInfo.m_TargetPos), 0, 1, Fulgor::kSFXOwnerID_None);
}

void DebugHUD::DestroyVFXCrosshair() { m_crosshairVFXHandle.Kill(); }

// The effect is created on the first frame with an enabled target and moved on later ones.
// Disabling the target kills it, so enabling it again creates a new one.
void DebugHUD::UpdateVFXCrosshair() {
  if (!m_TargetInfo.m_Enabled) {
    DestroyVFXCrosshair();
    return;
  }
  if (m_crosshairVFXHandle.IsEmpty()) CreateVFXCrosshair();
  m_crosshairVFXHandle.SetMatrix(IdentityAt(m_TargetInfo.m_TargetPos));
}

bool DebugHUD::ProjectToRaster(const ZwCamera* camera, const ZwV3d& world, float& x, float& y) {
  if (camera == nullptr) return false;
  ZwV3d p;
  ZwV3dTransformPoint(&p, &world, ZwCameraGetViewMatrix(camera));
  // Written as a negated "inside" test so that a depth that is not a number is rejected too.
  if (!(p.z > ZwCameraGetNearClipPlane(camera) && p.z < ZwCameraGetFarClipPlane(camera))) return false;
  const ZwRaster* raster = ZwCameraGetRaster(camera);
  const float w = raster != nullptr ? static_cast<float>(raster->width) : 1.0f;
  const float h = raster != nullptr ? static_cast<float>(raster->height) : 1.0f;
  const float ox = raster != nullptr ? static_cast<float>(raster->nOffsetX) : 0.0f;
  const float oy = raster != nullptr ? static_cast<float>(raster->nOffsetY) : 0.0f;
  // Dividing by depth gives a fraction of the raster, which is then scaled and shifted. A view
  // position of (2, 1, 4) on a 640 by 480 raster without offset lands on (320, 120). With no
  // raster the size is 1 by 1 and the fraction itself comes back.
  x = p.x / p.z * w + ox;
  y = p.y / p.z * h + oy;
  return true;
}

void DebugHUD::RenderTargetInfo(ZwCamera* camera) {
  if (!m_TargetInfo.m_Enabled) return;
  float x = 0.0f;
  float y = 0.0f;
  if (!ProjectToRaster(camera, m_TargetInfo.m_TargetPos, x, y)) return;
  // Counted before the device check, so the counter and last position also move when there is no
  // device to draw with.
  ++m_numSquaresDrawn;
  m_lastSquareX = x;
  m_lastSquareY = y;
  if (ZwEngineInstance == nullptr || ZwEngineInstance->device.drawPrimitive2D == nullptr) return;
  // The device has no vertex-alpha switch of its own: vertex colours always
  // carry their alpha, so only the texture is taken off and put back.
  const std::intptr_t texture = ZwDeviceGetRenderState(zwDlRSTEXTURERASTER);
  ZwDeviceSetRenderState(zwDlRSTEXTURERASTER, 0);
  ZwDeviceSetRenderState(zwDlRSSRCBLEND, kBlendSrcAlpha);
  ZwDeviceSetRenderState(zwDlRSDESTBLEND, kBlendInvSrcAlpha);
  const float z = ZwEngineInstance->device.depthNear;
  const float d = kSquareHalfPixels;
  // Strip order, two corners on the left and then two on the right, makes two triangles with a
  // shared diagonal. Each side is twice kSquareHalfPixels, 15 pixels.
  ZwIm2DVertex q[4] = {{x - d, y - d, z, 255, 0, 0, kSquareAlpha, 0.0f, 0.0f},
                       {x - d, y + d, z, 255, 0, 0, kSquareAlpha, 0.0f, 0.0f},
                       {x + d, y - d, z, 255, 0, 0, kSquareAlpha, 0.0f, 0.0f},
                       {x + d, y + d, z, 255, 0, 0, kSquareAlpha, 0.0f, 0.0f}};
  ZwEngineInstance->device.drawPrimitive2D(kPrimTriStrip, q, 4);
  ZwDeviceSetRenderState(zwDlRSTEXTURERASTER, texture);
}

void DebugHUD::RenderItemInfo() {
  if (!m_ItemInfo.m_Enabled) return;
  Framework::FontManager* fonts = Framework::FontManager::GetSingletonPtr();
  const char* name = m_ItemInfo.m_ItemName != nullptr ? m_ItemInfo.m_ItemName : "";
  // Two ints of up to 11 characters, the 3-character separator and the terminator need at most 26
  // bytes.
  char ammo[32];
  std::snprintf(ammo, sizeof ammo, "%d / %d", static_cast<int>(m_ItemInfo.m_AmmoInClip),
                static_cast<int>(m_ItemInfo.m_AmmoOutsideClip));
  // As with the square, the texts count as drawn even when no font is there to render them.
  ++m_numTextsDrawn;
  if (m_ItemInfo.m_HasAmmoData) ++m_numTextsDrawn;
  if (fonts == nullptr || fonts->GetCurrentFont() == nullptr) return;
  fonts->SetColor(Framework::Text::LIGHT_GREEN, false);
  fonts->Render(ZwV2d{0.8f, 0.2f}, kItemTextScale, name, Framework::JUSTIFY_HORIZONTAL_LEFT, nullptr, nullptr);
  if (m_ItemInfo.m_HasAmmoData)
    fonts->Render(ZwV2d{0.8f, 0.15f}, kItemTextScale, ammo, Framework::JUSTIFY_HORIZONTAL_LEFT, nullptr, nullptr);
}

void DebugHUD::Render(ZwCamera* camera) {
  if (camera == nullptr) return;
  if (ZwCameraBeginUpdate(camera) != nullptr) {
    if (IsUsingVFXCrosshair()) {
      UpdateVFXCrosshair();
    } else {
      RenderTargetInfo(camera);
    }
    ZwCameraEndUpdate(camera);
  }
  // Held by value, so that setting the flat window below cannot change what is restored at the
  // end.
  const ZwV2d savedWindow = *ZwCameraGetViewWindow(camera);
  float mx = 0.0f, my = 0.0f, mw = 0.0f, mh = 0.0f;
  Zt2dDeviceGetMetric(&mx, &my, &mw, &mh);
  const ZwRaster* raster = ZwCameraGetRaster(camera);
  const float ratio = raster != nullptr && raster->height != 0
                          ? static_cast<float>(raster->width) / static_cast<float>(raster->height)
                          : 1.0f;
  // The width follows the raster's shape: 640 by 480 gives a ratio of about 1.333 and a window of
  // about 0.667 by 1.
  const ZwV2d window = {0.5f * ratio, 1.0f};
  ZwCameraSetViewWindow(camera, &window);
  Zt2dDeviceSetCamera(camera);
  Zt2dDeviceSetMetric(0.0f, 0.0f, 1.0f, 1.0f);
  if (ZwCameraBeginUpdate(camera) != nullptr) {
    // Just beyond the near plane, so the text is not clipped by it and still lies in front of
    // nearly everything.
    Zt2dDeviceSetLayerDepth(1.01f * ZwCameraGetNearClipPlane(camera));
    if (Framework::FontManager* fonts = Framework::FontManager::GetSingletonPtr()) {
      fonts->SetCamera(camera);
      // The font must be chosen before RenderItemInfo, which draws nothing without a current font
      // and sets its own colour.
      fonts->SetFont(Common::HashString_SDBM("debug"));
      fonts->SetColor(Framework::Text::LIGHT_BLUE, false);
    }
    Zt2dCTMPush();
    Zt2dCTMSetIdentity();
    RenderItemInfo();
    Zt2dCTMPop();
    ZwCameraEndUpdate(camera);
  }
  // Outside the block above, so the camera and the 2D device get their old settings back even if
  // the second update could not begin.
  ZwCameraSetViewWindow(camera, &savedWindow);
  Zt2dDeviceSetMetric(mx, my, mw, mh);
}

}  // namespace TULM::Modules
