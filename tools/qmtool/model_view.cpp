/*
 * Draws a picture through a camera and saves it as PNG. Open builds the camera, its raster and a
 * frame aimed from one point at another; Begin clears and starts the update, the caller renders,
 * and End finishes the update and reads the pixels back. Begin and End need an Open that returned
 * true. The destructor copes with a partly finished Open, since the three pointers start as null.
 */
#include "qmtool/model_view.h"

#include <cmath>
#include <cstring>

#include "console/frame_dump.h"
#include "console/gx.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_raster.h"
#include "qmtool/command.h"

namespace qmtool {

bool ModelView::Open(const std::array<float, 3>& eye, const std::array<float, 3>& towards) {
  camera = ZwCameraCreate();
  raster = ZwRasterCreate(static_cast<std::int32_t>(kWidth), static_cast<std::int32_t>(kHeight), 0,
                          zwDlRASTERTYPECAMERA);
  frame = ZwFrameCreate();
  if (camera == nullptr || raster == nullptr || frame == nullptr) return false;
  float at[3] = {towards[0] - eye[0], towards[1] - eye[1], towards[2] - eye[2]};
  const float n = std::sqrt(at[0] * at[0] + at[1] * at[1] + at[2] * at[2]);
  // When eye and target coincide there is no direction to scale; at becomes zero here and is then
  // set to +z.
  for (float& c : at) c = n > 0 ? c / n : 0;
  if (n == 0) at[2] = 1;
  // Right-handed with y up: right = up x at.
  float up[3] = {0, 1, 0};
  // Looking almost straight up or down, the y axis is nearly parallel to at and their cross
  // product nearly zero, which would spoil the division by rn. The z axis stands in for it.
  if (std::fabs(at[1]) > 0.99f) {
    up[1] = 0;
    up[2] = 1;
  }
  float right[3] = {up[1] * at[2] - up[2] * at[1], up[2] * at[0] - up[0] * at[2], up[0] * at[1] - up[1] * at[0]};
  const float rn = std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
  for (float& c : right) c /= rn;
  // The true up is at x right, of unit length because both are unit and perpendicular. For at
  // (0,0,1), right is (1,0,0) and this gives (0,1,0).
  const float u[3] = {at[1] * right[2] - at[2] * right[1], at[2] * right[0] - at[0] * right[2],
                      at[0] * right[1] - at[1] * right[0]};
  ZwMatrix m;
  // Fields of the matrix other than the four vectors set below are left zero.
  std::memset(static_cast<void*>(&m), 0, sizeof m);
  m.right = {right[0], right[1], right[2]};
  m.up = {u[0], u[1], u[2]};
  m.at = {at[0], at[1], at[2]};
  m.pos = {eye[0], eye[1], eye[2]};
  ZwFrameTransform(frame, &m, zwCOMBINEREPLACE);
  ZwCameraSetRaster(camera, raster);
  ZwCameraSetFrame(camera, frame);
  // 0.5 to 0.375 is 4 to 3, the shape of the 320 x 240 raster, so the picture is not stretched.
  const ZwV2d window{0.5f, 0.375f};
  ZwCameraSetViewWindow(camera, &window);
  ZwCameraSetNearClipPlane(camera, 0.1f);
  ZwCameraSetFarClipPlane(camera, 200.0f);
  return true;
}

void ModelView::Begin() {
  ZwRGBA background{24, 32, 72, 255};
  ZwCameraClear(camera, &background, 3);
  ZwCameraBeginUpdate(camera);
}

bool ModelView::End(const char* command, const char* png) {
  ZwCameraEndUpdate(camera);
  // Waits until the graphics chip has finished; pixels read before that could miss part of the
  // drawing.
  GXDrawDone();
  console::host::FrameImage image;
  image.width = kWidth;
  image.height = kHeight;
  image.rgb.resize(kWidth * kHeight * 3);
  console::host::GXReadEfbRgb(0, 0, kWidth, kHeight, image.rgb.data());
  if (!console::host::WritePng(png, image)) {
    Fail(command, "cannot write %s", png);
    return false;
  }
  return true;
}

ModelView::~ModelView() {
  if (camera != nullptr) {
    // The frame is detached first, as it is destroyed on its own below.
    ZwCameraSetFrame(camera, nullptr);
    ZwCameraDestroy(camera);
  }
  if (frame != nullptr) ZwFrameDestroy(frame);
  if (raster != nullptr) ZwRasterDestroy(raster);
}

}  // namespace qmtool
