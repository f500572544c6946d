#include "engine/core/toolkit_2d.h"

namespace {

struct Toolkit2dState {
  ZwCamera* camera = nullptr;
  float metric[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

Toolkit2dState state;

}  // namespace

std::int32_t Zt2dOpen(ZwCamera* camera) {
  state = Toolkit2dState{};
  return Zt2dDeviceSetCamera(camera);
}

std::int32_t Zt2dDeviceSetCamera(ZwCamera* camera) {
  if (camera == nullptr) return 0;
  state.camera = camera;
  return 1;
}

ZwCamera* Zt2dDeviceGetCamera() { return state.camera; }

std::int32_t Zt2dDeviceSetMetric(float x, float y, float width, float height) {
  state.metric[0] = x;
  state.metric[1] = y;
  state.metric[2] = width;
  state.metric[3] = height;
  return 1;
}

std::int32_t Zt2dDeviceGetMetric(float* x, float* y, float* width, float* height) {
  *x = state.metric[0];
  *y = state.metric[1];
  *width = state.metric[2];
  *height = state.metric[3];
  return 1;
}
