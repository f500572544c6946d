/*
 * Builds, configures and tears down engine cameras together with their frame, colour raster, depth
 * raster and deferred draw list. Both public creators go through the internal Create and then set
 * a sixty-degree view; the sub-raster variant afterwards points its rasters at a rectangle of the
 * main camera's. SetFieldOfView can later replace the view window, and Destroy takes a finished
 * camera apart in dependency order.
 */
#include "framework/core/camera_helper.h"

#include <cmath>
#include <numbers>

#include "console/sc.h"
#include "console/vi.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "framework/core/frame_helper.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/render.h"

namespace PXD::CameraHelper {
namespace {

// Engine raster types (the low bits of the creation flags).
constexpr int kRasterTypeZBuffer = 1;
constexpr int kRasterTypeCamera = 2;

constexpr float kNearClipPlane = 1.0f;
constexpr float kFarClipPlane = 5000.0f;
constexpr float kWideHeightRatio = 0.5625f;  // 9 / 16
constexpr float kPalWidthScale = 1.15f;

// tan 30 degrees: half of a 60-degree horizontal view.
const float kTan30 = static_cast<float>(std::tan(std::numbers::pi / 6.0));

void SetSixtyDegreeView(ZwCamera* camera, int width, int height) {
  if (height == 0) return;
  const ZwV2d window{kTan30, kTan30 / (static_cast<float>(width) / static_cast<float>(height))};
  ZwCameraSetViewWindow(camera, &window);
}

// What Create made so far goes again when a later part fails.
void DestroyParts(ZwCamera* camera) {
  if (ZwFrame* frame = ZwCameraGetFrame(camera)) {
    ZwCameraSetFrame(camera, nullptr);
    ZwFrameDestroy(frame);
  }
  if (ZwRaster* raster = ZwCameraGetRaster(camera)) ZwRasterDestroy(raster);
  if (ZwRaster* raster = ZwCameraGetZRaster(camera)) ZwRasterDestroy(raster);
  ZwCameraDestroy(camera);
}

// The main raster camera's recipe; `rasterFlags` adds to the raster types
// (zwRASTERDONTALLOCATE for rasters that show another raster's pixels).
ZwCamera* Create(int width, int height, int depth, int rasterFlags) {
  ZwCamera* camera = ZwCameraCreate();
  if (camera == nullptr) return nullptr;
  ZwRaster* colour = ZwRasterCreate(width, height, 0, kRasterTypeCamera | rasterFlags);
  // Rasters are attached before being checked, so on failure DestroyParts finds whichever one was
  // made through the camera.
  ZwCameraSetRaster(camera, colour);
  ZwRaster* z = ZwRasterCreate(width, height, depth, kRasterTypeZBuffer | rasterFlags);
  ZwCameraSetZRaster(camera, z);
  ZwFrame* frame = ZwFrameCreate();
  if (colour == nullptr || z == nullptr || frame == nullptr) {
    // The frame is not attached yet, so DestroyParts would not find it.
    if (frame != nullptr) ZwFrameDestroy(frame);
    DestroyParts(camera);
    return nullptr;
  }
  ZwFrameSetIdentity(frame);
  ZwCameraSetFrame(camera, frame);
  ZwCameraSetProjection(camera, zwPERSPECTIVE);
  ZwCameraSetNearClipPlane(camera, kNearClipPlane);
  ZwCameraSetFarClipPlane(camera, kFarClipPlane);
  // The camera draws through its own deferred draw list; without the draw
  // list plug-in it simply has none.
  if (TULM::ZpDisplayList* list = TULM::ZpShaderCreateDisplayList()) {
    // The camera takes the list over only if this succeeds; otherwise nothing else holds it and it
    // must be destroyed here.
    if (!TULM::ZpDisplayListSetCameraDisplayList(camera, list)) TULM::ZpDisplayListDestroy(list);
  }
  return camera;
}

}  // namespace

ZwCamera* CreateMainRasterCamera(int width, int height, int depth) {
  ZwCamera* camera = Create(width, height, depth, 0);
  if (camera != nullptr) SetSixtyDegreeView(camera, width, height);
  return camera;
}

// Needs a main camera with both rasters, and returns null without one.
ZwCamera* CreateSubRasterCamera(const ZwRect& rect) {
  ZwCamera* main = MainLoop::Render::GetCamera();
  if (main == nullptr || ZwCameraGetRaster(main) == nullptr || ZwCameraGetZRaster(main) == nullptr) return nullptr;
  // Created with no size or pixels of its own; ZwRasterSubRaster supplies the area below. The
  // depth value is taken from the main depth raster so that the two match.
  ZwCamera* camera = Create(0, 0, ZwCameraGetZRaster(main)->depth, zwRASTERDONTALLOCATE);
  if (camera == nullptr) return nullptr;
  if (ZwRasterSubRaster(ZwCameraGetRaster(camera), ZwCameraGetRaster(main), &rect) == nullptr ||
      ZwRasterSubRaster(ZwCameraGetZRaster(camera), ZwCameraGetZRaster(main), &rect) == nullptr) {
    // The full Destroy is needed here, as the camera may already own a draw list.
    Destroy(camera);
    return nullptr;
  }
  SetSixtyDegreeView(camera, rect.w, rect.h);
  return camera;
}

// tanHalfAngle is the tangent of half the horizontal angle, and aspect only counts in 16:9 mode. A
// missing or zero-width raster leaves the view unchanged, since the width is a divisor.
void SetFieldOfView(float tanHalfAngle, ZwCamera* camera, float aspect) {
  const ZwRaster* raster = ZwCameraGetRaster(camera);
  if (raster == nullptr || raster->width == 0) return;
  ZwVideoMode mode{};
  const bool fieldRendered = ZwEngineGetVideoModeInfo(&mode, ZwEngineGetCurrentVideoMode()) != nullptr &&
                             (mode.flags & zwVIDEOMODEFFINTERLACE) != 0;
  const float width = static_cast<float>(raster->width);
  // When rendering fields the raster holds half of the picture's lines. A 640 by 240 raster counts
  // as 480 high, so y is 0.75 times x.
  const float height = static_cast<float>(fieldRendered ? raster->height * 2 : raster->height);
  ZwV2d window{tanHalfAngle, tanHalfAngle * height / width};
  // In 16:9 the raster's shape is ignored. With a tangent of 0.5 and aspect 1.2, x is 0.6 and y is
  // 0.3375.
  if (SCGetAspectRatio() == SC_ASPECT_RATIO_16x9) {
    window.x = tanHalfAngle * aspect;
    window.y = kWideHeightRatio * window.x;
  }
  // Applied after y is fixed, so PAL widens x alone: 0.6 becomes 0.69.
  window.x *= VIGetTvFormat() == VI_PAL ? kPalWidthScale : 1.0f;
  ZwCameraSetViewWindow(camera, &window);
}

void Destroy(ZwCamera* camera) {
  if (camera == nullptr) return;
  // Child frames are unlinked first so that destroying this frame does not involve them, and the
  // frame then leaves its own parent. The loop ends only because each call takes the first child
  // off the list.
  if (ZwFrame* frame = ZwCameraGetFrame(camera)) {
    while (frame->child != nullptr) FrameHelper::RemoveChildFrame(frame->child);
    ZwFrameRemoveChild(frame);
    ZwFrameDestroy(frame);  // the camera is left without a frame
  }
  if (ZwRaster* raster = ZwCameraGetRaster(camera)) ZwRasterDestroy(raster);
  if (ZwRaster* raster = ZwCameraGetZRaster(camera)) ZwRasterDestroy(raster);
  // Clears the pointers to the destroyed rasters so that the camera does not keep them into its
  // own destruction.
  ZwCameraSetRaster(camera, nullptr);
  ZwCameraSetZRaster(camera, nullptr);
  if (TULM::ZpDisplayList* list = TULM::ZpDisplayListGetCameraDisplayList(camera)) {
    // Detached before being destroyed, so the camera never refers to a dead list.
    TULM::ZpDisplayListSetCameraDisplayList(camera, nullptr);
    TULM::ZpDisplayListDestroy(list);
  }
  ZwCameraDestroy(camera);
}

}  // namespace PXD::CameraHelper
