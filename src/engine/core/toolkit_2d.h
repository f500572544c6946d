#pragma once
// The 2D toolkit's graphics state: the camera 2D graphics use and the metric
// rectangle that covers its view. The transform stack and its matrices come
// with the 2D toolkit itself.
#include <cstdint>

struct ZwCamera;

std::int32_t Zt2dOpen(ZwCamera* camera);
std::int32_t Zt2dDeviceSetCamera(ZwCamera* camera);
ZwCamera* Zt2dDeviceGetCamera();
std::int32_t Zt2dDeviceSetMetric(float x, float y, float width, float height);
std::int32_t Zt2dDeviceGetMetric(float* x, float* y, float* width, float* height);
