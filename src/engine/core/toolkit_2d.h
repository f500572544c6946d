#pragma once
// The 2D toolkit's graphics state: the camera 2D graphics are drawn through,
// the metric (a virtual device rectangle) mapped onto that camera's view, the
// depth of the 2D layer, the curve flatness and a stack of current
// transformation matrices. The matrix into camera space, its inverse and the
// size of one pixel in 2D coordinates are derived from them on demand.
#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"

struct ZwCamera;

inline constexpr std::int32_t zt2dCTMSTACKSIZE = 32;

struct Zt2dGlobals {
  std::uint16_t indexTable[64];
  ZwMatrix deviceMatrix;  // metric coordinates into the CTM's 2D space
  ZwMatrix ctmStorage[zt2dCTMSTACKSIZE];
  ZwMatrix* ctm[zt2dCTMSTACKSIZE];  // null until first used
  std::int32_t ctmDepth;            // 0 to 31
  ZwV2d viewSize;                   // twice the camera's view window
  ZwV2d rasterSize;                 // the camera raster's pixels
  ZwMatrix composed;                // CTM x device matrix x projection terms
  ZwMatrix composedInverse;
  ZwMatrix cameraSpace;             // composed x the camera frame's world matrix
  float layerDepth;
  float flat;
  std::int32_t composedValid;
  std::int32_t flatValid;
  std::int32_t seven;
  float metric[4];  // x, y, width, height
  ZwCamera* camera;
  ZwCamera* (*savedEndUpdate)(ZwCamera* camera);
  std::uint32_t pipelineFlags;
};

// The toolkit's state (tests and tools).
const Zt2dGlobals* _zt2dGlobals();

std::int32_t Zt2dOpen(ZwCamera* camera);

std::int32_t Zt2dDeviceSetCamera(ZwCamera* camera);
ZwCamera* Zt2dDeviceGetCamera();
std::int32_t Zt2dDeviceSetMetric(float x, float y, float width, float height);
std::int32_t Zt2dDeviceGetMetric(float* x, float* y, float* width, float* height);
// Values not above 0 are refused with 0.
std::int32_t Zt2dDeviceSetLayerDepth(float depth);
std::int32_t Zt2dDeviceSetFlat(float flat);
std::int32_t Zt2dSetPipelineFlags(std::uint32_t flags);
// One pixel across and down, and the view's top-left corner, in 2D coordinates.
std::int32_t Zt2dDeviceGetStep(ZwV2d* xStep, ZwV2d* yStep, ZwV2d* origin);

std::int32_t Zt2dCTMPush();
std::int32_t Zt2dCTMPop();
std::int32_t Zt2dCTMSetIdentity();

// The matrix from 2D coordinates into camera space, and the inverse of the
// composed matrix (valid after _zt2dCTMGet).
ZwMatrix* _zt2dCTMGet();
ZwMatrix* _zt2dCTMGetInverse();

// The hook installed as the 2D camera's end-update callback: calls the
// callback it replaced.
ZwCamera* PS2CameraEndUpdate2d(ZwCamera* camera);
