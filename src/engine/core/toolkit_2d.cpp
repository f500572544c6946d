/*
 * Keeps the state for 2D drawing in one static record and derives from it the matrix that takes 2D
 * points into camera space. Opening resets the record and attaches a camera, whose view size then
 * sets a default metric. Setters change an input and clear a validity flag, and the composed
 * matrix and its inverse are rebuilt at the next request. Setting the metric itself uses that
 * request, with the transformation stack and device matrix held at identity, to measure the view.
 */
#include "engine/core/toolkit_2d.h"

#include <cmath>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"

namespace {

Zt2dGlobals g;

// Never null once Reset has run: it takes depth 0 into use, and Zt2dCTMPush does the same for each
// deeper level.
ZwMatrix* CurrentCTM() { return g.ctm[g.ctmDepth]; }

// The matrix at a depth, taken into use if it was not.
ZwMatrix* UseCTM(std::int32_t depth) {
  if (g.ctm[depth] == nullptr) {
    g.ctm[depth] = &g.ctmStorage[depth];
    _zwMatrixSetIdentity(g.ctm[depth]);
  }
  return g.ctm[depth];
}

void InvalidateAll() {
  g.composedValid = 0;
  g.flatValid = 0;
}

// Distance used for the projection terms: 1 for a parallel camera.
float LayerScale() {
  return (g.camera != nullptr && g.camera->projectionType == zwPARALLEL) ? 1.0f : g.layerDepth;
}

// The saved end-update callback survives: a camera that keeps the hook
// still reaches its own callback after a reopen.
void Reset() {
  const auto savedEndUpdate = g.savedEndUpdate;
  // This also nulls the matrix pointers, so UseCTM starts each level from identity again.
  g = Zt2dGlobals{};
  g.savedEndUpdate = savedEndUpdate;
  for (std::uint16_t i = 0; i < 64; ++i) g.indexTable[i] = i;
  _zwMatrixSetIdentity(&g.deviceMatrix);
  g.ctmDepth = 0;
  UseCTM(0);
  g.flat = 0.5f;
  g.layerDepth = 1.0f;
  g.seven = 7;
  g.metric[0] = 0.0f;
  g.metric[1] = 0.0f;
  g.metric[2] = 1.0f;
  g.metric[3] = 1.0f;
}

// Applies, in order, the CTM, the device matrix, the layer depth, the view scale and the shift to
// the view's corner. With a 2 by 1 view, depth 1 and identity matrices, (0, 0) lands on (1, -0.5)
// and (2, 1) on (-1, 0.5), so x is mirrored.
void Compose() {
  const float d = LayerScale();
  ZwMatrixMultiply(&g.composed, CurrentCTM(), &g.deviceMatrix);
  const ZwV3d depthScale{d, d, 1.0f};
  ZwMatrixScale(&g.composed, &depthScale, zwCOMBINEPOSTCONCAT);
  const float s = std::fmin(g.viewSize.x, g.viewSize.y);
  const ZwV3d viewScale{-s, s, 1.0f};
  ZwMatrixScale(&g.composed, &viewScale, zwCOMBINEPOSTCONCAT);
  // Carries the same depth factor as the scale above, so a layer at depth 4 is 4 times larger in
  // both size and offset.
  const ZwV3d centre{0.5f * g.viewSize.x * d, -0.5f * g.viewSize.y * d, 0.0f};
  ZwMatrixTranslate(&g.composed, &centre, zwCOMBINEPOSTCONCAT);
  ZwMatrixInvert(&g.composedInverse, &g.composed);
  g.composedValid = 1;
}

}  // namespace

const Zt2dGlobals* _zt2dGlobals() { return &g; }

ZwCamera* PS2CameraEndUpdate2d(ZwCamera* camera) {
  return g.savedEndUpdate != nullptr ? g.savedEndUpdate(camera) : camera;
}

// The state is reset before the camera is checked, so a refused camera leaves the toolkit without
// one.
std::int32_t Zt2dOpen(ZwCamera* camera) {
  Reset();
  g.pipelineFlags = 0;
  return Zt2dDeviceSetCamera(camera);
}

std::int32_t Zt2dDeviceSetCamera(ZwCamera* camera) {
  if (camera == nullptr) return 0;
  const ZwRaster* raster = camera->frameBuffer;
  // Both refusals come before any state is touched, so the previous camera stays in use.
  if (raster == nullptr) return 0;
  g.rasterSize = {static_cast<float>(raster->width), static_cast<float>(raster->height)};
  g.viewSize = {2.0f * camera->viewWindow.x, 2.0f * camera->viewWindow.y};
  // Installing the hook on a camera that has it would make it call itself.
  if (camera->endUpdate != &PS2CameraEndUpdate2d && camera != g.camera) {
    g.savedEndUpdate = camera->endUpdate;
    camera->endUpdate = &PS2CameraEndUpdate2d;
  }
  g.camera = camera;
  g.composedValid = 0;
  // The default metric gives the shorter side length 1: a 2 by 1 view gets 2 by 1, a 1 by 2 view
  // gets 1 by 2.
  if (g.viewSize.x > g.viewSize.y)
    Zt2dDeviceSetMetric(0.0f, 0.0f, g.viewSize.x / g.viewSize.y, 1.0f);
  else
    Zt2dDeviceSetMetric(0.0f, 0.0f, 1.0f, g.viewSize.y / g.viewSize.x);
  return 1;
}

ZwCamera* Zt2dDeviceGetCamera() { return g.camera; }

std::int32_t Zt2dDeviceSetMetric(float x, float y, float width, float height) {
  _zwMatrixSetIdentity(&g.deviceMatrix);
  // Work on an identity CTM one level up; at the top of the stack the
  // current CTM is kept aside and put back instead.
  const bool pushed = Zt2dCTMPush() != 0;
  const ZwMatrix kept = *CurrentCTM();
  // Also clears composedValid, which the push does not, so Zt2dDeviceGetStep measures with the
  // identity matrices and not with an older product.
  Zt2dCTMSetIdentity();
  ZwV2d xStep, yStep, origin;
  Zt2dDeviceGetStep(&xStep, &yStep, &origin);
  // Turns the step of one pixel into the step of one metric unit. For a 2 by 1 view 640 pixels
  // wide, a pixel is 2/640; a metric width of 4 multiplies it by 160, which gives 0.5 per unit.
  const float sx = g.rasterSize.x / width;
  const float sy = g.rasterSize.y / height;
  xStep.x *= sx;
  xStep.y *= sx;
  yStep.x *= sy;
  yStep.y *= sy;
  const ZwV3d toOrigin{origin.x, origin.y, 0.0f};
  ZwMatrixTranslate(&g.deviceMatrix, &toOrigin, zwCOMBINEPRECONCAT);
  const ZwV3d scale{std::sqrt(xStep.x * xStep.x + xStep.y * xStep.y),
                    std::sqrt(yStep.x * yStep.x + yStep.y * yStep.y), 1.0f};
  ZwMatrixScale(&g.deviceMatrix, &scale, zwCOMBINEPRECONCAT);
  // Each call here puts its transform in front, so a point is first shifted by the metric's
  // corner, then scaled, then moved to the origin.
  const ZwV3d fromCorner{-x, -y, 0.0f};
  ZwMatrixTranslate(&g.deviceMatrix, &fromCorner, zwCOMBINEPRECONCAT);
  g.metric[0] = x;
  g.metric[1] = y;
  g.metric[2] = width;
  g.metric[3] = height;
  if (pushed)
    Zt2dCTMPop();
  else
    *CurrentCTM() = kept;
  // The composed matrix was built from the temporary identity matrices and must not be reused.
  g.composedValid = 0;
  return 1;
}

std::int32_t Zt2dDeviceGetMetric(float* x, float* y, float* width, float* height) {
  *x = g.metric[0];
  *y = g.metric[1];
  *width = g.metric[2];
  *height = g.metric[3];
  return 1;
}

std::int32_t Zt2dDeviceSetLayerDepth(float depth) {
  // Written as a negated test so that NaN is refused too.
  if (!(depth > 0.0f)) return 0;
  g.layerDepth = depth;
  g.composedValid = 0;
  return 1;
}

std::int32_t Zt2dDeviceSetFlat(float flat) {
  if (!(flat > 0.0f)) return 0;
  g.flat = flat;
  // Flatness plays no part in the composed matrix, so that one stays valid.
  g.flatValid = 0;
  return 1;
}

std::int32_t Zt2dSetPipelineFlags(std::uint32_t flags) {
  g.pipelineFlags = flags;
  return 1;
}

std::int32_t Zt2dCTMPush() {
  if (g.ctmDepth >= zt2dCTMSTACKSIZE - 1) return 0;
  const ZwMatrix* below = CurrentCTM();
  // The new top is a copy of the one below, so the composed matrix still holds and no flag is
  // cleared. Storage is a fixed array, which keeps the pointer to the lower matrix good.
  ++g.ctmDepth;
  *UseCTM(g.ctmDepth) = *below;
  return 1;
}

std::int32_t Zt2dCTMPop() {
  if (g.ctmDepth <= 0) return 0;
  --g.ctmDepth;
  InvalidateAll();
  return 1;
}

std::int32_t Zt2dCTMSetIdentity() {
  _zwMatrixSetIdentity(CurrentCTM());
  InvalidateAll();
  return 1;
}

// The frame product is made anew on every call, since the frame can move without clearing
// composedValid. The result points into shared state that the next call overwrites.
ZwMatrix* _zt2dCTMGet() {
  if (!g.composedValid) Compose();
  ZwFrame* frame = g.camera != nullptr ? ZwCameraGetFrame(g.camera) : nullptr;
  if (frame != nullptr)
    ZwMatrixMultiply(&g.cameraSpace, &g.composed, ZwFrameGetLTM(frame));
  else
    g.cameraSpace = g.composed;
  return &g.cameraSpace;
}

// Does not recompose, and leaves out the camera frame's matrix, so it does not invert what
// _zt2dCTMGet returns when the camera has a frame.
ZwMatrix* _zt2dCTMGetInverse() { return &g.composedInverse; }

std::int32_t Zt2dDeviceGetStep(ZwV2d* xStep, ZwV2d* yStep, ZwV2d* origin) {
  _zt2dCTMGet();
  const float d = LayerScale();
  const ZwMatrix* inverse = &g.composedInverse;
  ZwV3d out;
  // The lengths here are in composed space. The depth factor cancels against the one in the
  // inverse, so the steps do not depend on layer depth.
  const ZwV3d across{-d * g.viewSize.x / g.rasterSize.x, 0.0f, 0.0f};
  ZwV3dTransformVector(&out, &across, inverse);
  *xStep = {out.x, out.y};
  const ZwV3d down{0.0f, d * g.viewSize.y / g.rasterSize.y, 0.0f};
  ZwV3dTransformVector(&out, &down, inverse);
  *yStep = {out.x, out.y};
  const ZwV3d corner{0.5f * g.viewSize.x * d, -0.5f * g.viewSize.y * d, 0.0f};
  ZwV3dTransformPoint(&out, &corner, inverse);
  *origin = {out.x, out.y};
  return 1;
}
