#include "framework/core/light_helper.h"

#include "framework/core/frame_helper.h"

namespace PXD::LightHelper {

void Destroy(ZpLight* light) {
  if (light == nullptr) return;
  if (ZwFrame* frame = ZpLightGetFrame(light)) {
    while (frame->child != nullptr) FrameHelper::RemoveChildFrame(frame->child);
    if (ZwFrameGetParent(frame) != nullptr) ZwFrameRemoveChild(frame);
    ZwFrameDestroy(frame);  // the light is left without a frame
  }
  // A light enters the scene through the lighting manager's light data;
  // until lights carry that data none is in the scene, so there is nothing
  // to take out of it here.
  ZpLightDestroy(light);
}

}  // namespace PXD::LightHelper
